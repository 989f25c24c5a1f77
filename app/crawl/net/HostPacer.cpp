/*
 * Keeps, for each lower-cased host, the earliest time its next request may start. Reserve books a
 * turn and moves that time on; Done pushes it further when a request ends.
 */
#include "app/crawl/net/HostPacer.h"

#include <algorithm>

namespace crawl {

HostPacer::HostPacer(std::function<qint64()> clock) : m_Now(std::move(clock))
{
    m_Clock.start();
    if (!m_Now)
        m_Now = [this] { return m_Clock.elapsed(); };
}

void HostPacer::SetDelay(int milliseconds)
{
    m_DelayMs = std::max(0, milliseconds);
    if (m_DelayMs == 0)
        m_NextStart.clear();
}

qint64 HostPacer::Reserve(const QString& host)
{
    if (m_DelayMs == 0)
        return 0;
    const QString key = host.toLower();
    const qint64 now = m_Now();
    // With a delay of 1000, two first calls at time 5000 return 0 and 1000.
    const qint64 start = std::max(now, m_NextStart.value(key, now));
    m_NextStart.insert(key, start + m_DelayMs);
    return start - now;
}

void HostPacer::Done(const QString& host)
{
    if (m_DelayMs == 0)
        return;
    const QString key = host.toLower();
    const qint64 next = m_Now() + m_DelayMs;
    // Turns already booked are never moved earlier.
    if (next > m_NextStart.value(key, 0))
        m_NextStart.insert(key, next);
}

} // namespace crawl
