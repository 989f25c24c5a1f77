#pragma once
// The work queue behind a thumbnail grid: worker threads take the waiting
// job whose cell lies nearest the visible part of the grid (the "focus")
// first, so what the user sees fills in before what lies outside the view;
// the order follows the focus when it moves. A new display replaces the
// waiting jobs of the last one, and jobs already running are told they are
// cancelled so they can stop early and deliver nothing. Work that can wait
// runs once nothing of the display is left, or at once when a small batch of
// it is waiting already.
#include <QList>
#include <QRectF>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace library {

class ThumbnailQueue {
public:
    // True once the job's display has been replaced or cleared.
    using Cancelled = std::function<bool()>;
    struct Job {
        QRectF place; // the cell, in the same coordinates as the focus
        std::function<void(const Cancelled&)> run;
    };

    // `threads` workers, one per core when 0; started with the first jobs.
    explicit ThumbnailQueue(int threads = 0);
    // Drops the waiting jobs and waits for the running ones.
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // The jobs of a new display, ordered about `focus`. The waiting jobs of
    // the last display are dropped and its running ones cancelled.
    void Replace(QList<Job> jobs, const QRectF& focus);
    // The visible part moved: the waiting jobs are taken in the new order.
    // An empty focus keeps the order the jobs were given in.
    void SetFocus(const QRectF& focus);
    QRectF Focus() const;
    // Drops the waiting jobs and cancels the running ones.
    void Clear();
    // Clear(), then waits until no job runs and ends the workers; later jobs
    // are dropped. Safe to call twice.
    void Stop();

    // Work that can wait (writing the cache): run when no job waits, kept
    // by Replace() and Clear(), dropped by Stop(). At most kLaterBound pieces
    // wait; one more is run at once by the caller, so that what they hold
    // (a new thumbnail each) never gathers past a small batch.
    static constexpr size_t kLaterBound = 16;
    void Later(std::function<void()> work);

    int Waiting() const;
    // No job waits or runs, and no later work is left.
    bool Idle() const;

private:
    struct Pending {
        QRectF place;
        qint64 order = 0;
        std::function<void(const Cancelled&)> run;
    };
    void Work();
    // Enough workers for the work there is, up to the thread count; the lock is held.
    void StartWorkers();
    // Index of the waiting job to run next; the lock is held.
    size_t Next() const;

    int m_Threads;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::vector<Pending> m_Pending;
    std::vector<std::function<void()>> m_Later;
    int m_Running = 0;
    std::vector<std::thread> m_Workers;
    QRectF m_Focus;
    qint64 m_Order = 0;
    bool m_Stopping = false;
    std::atomic<quint64> m_Generation{0};
};

} // namespace library
