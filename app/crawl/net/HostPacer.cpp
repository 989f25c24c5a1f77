#include "app/crawl/net/HostPacer.h"

#include <algorithm>

namespace crawl {

namespace {
constexpr qint64 NsPerMs = 1000000;
}

HostPacer::HostPacer(std::function<qint64()> clock)
{
    m_Clock.start();
    // Whole milliseconds would lose up to one of the delay between the end of
    // one request and the start of the next.
    if (clock)
        m_NowNs = [clock = std::move(clock)] { return clock() * NsPerMs; };
    else
        m_NowNs = [this] { return m_Clock.nsecsElapsed(); };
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
    const qint64 now = m_NowNs();
    const qint64 start = std::max(now, m_NextStart.value(key, now));
    m_NextStart.insert(key, start + m_DelayMs * NsPerMs);
    // Rounded up: a wait that ends early would start the request too soon.
    return (start - now + NsPerMs - 1) / NsPerMs;
}

void HostPacer::Done(const QString& host)
{
    if (m_DelayMs == 0)
        return;
    const QString key = host.toLower();
    const qint64 next = m_NowNs() + m_DelayMs * NsPerMs;
    if (next > m_NextStart.value(key, 0))
        m_NextStart.insert(key, next);
}

} // namespace crawl
