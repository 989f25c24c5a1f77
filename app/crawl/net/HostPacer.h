#pragma once
// Politeness towards the sites a crawl takes from: a request to a host starts
// at least a set delay after the previous request to that host ended (and
// after it started, for requests that overlap), whichever client of the
// crawl (page host, picture fetcher) sent either.
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>

namespace crawl {

class HostPacer {
public:
    // `clock` gives the time in milliseconds; by default a monotonic clock
    // read to the nanosecond, so that a turn is never cut short by rounding.
    explicit HostPacer(std::function<qint64()> clock = {});

    // Milliseconds between two requests to one host; 0 (the default) keeps
    // no distance. Negative values count as 0.
    void SetDelay(int milliseconds);
    int Delay() const { return m_DelayMs; }

    // Books the start of a request to `host` (a host name, letter case
    // ignored) and returns how many milliseconds to wait for it; 0 to start
    // now. Each call books a turn, so callers must start when told.
    qint64 Reserve(const QString& host);
    // A request to `host` has ended (answered, failed or given up): the next
    // one waits the delay from now.
    void Done(const QString& host);

private:
    std::function<qint64()> m_NowNs;
    QElapsedTimer m_Clock;
    QHash<QString, qint64> m_NextStart; // per host, in nanoseconds of m_NowNs
    int m_DelayMs = 0;
};

} // namespace crawl
