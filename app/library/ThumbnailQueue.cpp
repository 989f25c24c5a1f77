/*
 * Worker threads share two lists under one mutex: display jobs, picked by distance to the focus,
 * and later work, taken oldest first once no display job waits. Replace() and Later() add work and
 * start threads as needed, and each thread runs Work(), which gives up the lock while a piece
 * runs. A generation counter, raised whenever the display's jobs are replaced or dropped, tells a
 * running job that it is out of date. Stop() joins the threads, so it must not be called from work
 * that runs on one of them.
 */
#include "ThumbnailQueue.h"

#include <QThread>

#include <algorithm>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace library {

namespace {

constexpr int kWorkerNice = 5;

// Squared distance from the cell's centre to the focus; 0 inside it.
double Distance(const QRectF& place, const QRectF& focus)
{
    // With equal distances for all jobs, Next() falls back to their order numbers.
    if (focus.isEmpty())
        return 0;
    const QPointF c = place.center();
    // At most one of the two differences is positive: for a focus from 0 to 100, a centre at 130
    // gives max(-130, 0, 30) = 30, and one at 40 gives 0.
    const double dx = std::max({focus.left() - c.x(), 0.0, c.x() - focus.right()});
    const double dy = std::max({focus.top() - c.y(), 0.0, c.y() - focus.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

ThumbnailQueue::ThumbnailQueue(int threads)
    : m_Threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
}

ThumbnailQueue::~ThumbnailQueue()
{
    Stop();
}

void ThumbnailQueue::Replace(QList<Job> jobs, const QRectF& focus)
{
    std::lock_guard lock(m_Mutex);
    ++m_Generation;
    m_Pending.clear();
    m_Focus = focus;
    if (m_Stopping)
        return;
    m_Pending.reserve(size_t(jobs.size()));
    for (Job& job : jobs)
        m_Pending.push_back({job.place, m_Order++, std::move(job.run)});
    StartWorkers();
    m_Wake.notify_all();
}

void ThumbnailQueue::StartWorkers()
{
    const size_t work = m_Pending.size() + m_Later.size();
    // Busy workers count too: with 8 threads allowed, 3 waiting pieces bring the pool to 3
    // workers, and 2 more pieces add none.
    while (int(m_Workers.size()) < m_Threads && m_Workers.size() < work)
        m_Workers.emplace_back([this] { Work(); });
}

void ThumbnailQueue::Later(std::function<void()> work)
{
    std::unique_lock lock(m_Mutex);
    if (m_Stopping)
        return;
    if (m_Later.size() >= kLaterBound) {
        // The work runs on the caller's thread; with the mutex held it would stall the workers,
        // and deadlock if it called this queue.
        lock.unlock();
        work();
        return;
    }
    m_Later.push_back(std::move(work));
    StartWorkers();
    m_Wake.notify_one();
}

bool ThumbnailQueue::Idle() const
{
    std::lock_guard lock(m_Mutex);
    return m_Pending.empty() && m_Later.empty() && m_Running == 0;
}

void ThumbnailQueue::SetFocus(const QRectF& focus)
{
    std::lock_guard lock(m_Mutex);
    m_Focus = focus;
}

QRectF ThumbnailQueue::Focus() const
{
    std::lock_guard lock(m_Mutex);
    return m_Focus;
}

void ThumbnailQueue::Clear()
{
    std::lock_guard lock(m_Mutex);
    ++m_Generation;
    m_Pending.clear();
}

void ThumbnailQueue::Stop()
{
    {
        std::lock_guard lock(m_Mutex);
        ++m_Generation;
        m_Pending.clear();
        m_Later.clear();
        m_Stopping = true;
        m_Wake.notify_all();
    }
    // Joined without the lock, because each worker has to take it again to see m_Stopping and
    // return.
    for (std::thread& worker : m_Workers)
        worker.join();
    m_Workers.clear();
}

int ThumbnailQueue::Waiting() const
{
    std::lock_guard lock(m_Mutex);
    return int(m_Pending.size());
}

size_t ThumbnailQueue::Next() const
{
    size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m_Pending.size(); ++i) {
        const double d = Distance(m_Pending[i].place, m_Focus);
        // Work() fills a gap with the last job, so a job's position says nothing about its age and
        // the order number settles ties.
        if (d < bestDistance || (d == bestDistance && m_Pending[i].order < m_Pending[best].order)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void ThumbnailQueue::Work()
{
    // A little nicer than the window's thread, which then gets a core at
    // once when it has something to do while every worker decodes.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), kWorkerNice);
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [this] { return m_Stopping || !m_Pending.empty() || !m_Later.empty(); });
        if (m_Stopping)
            return;
        ++m_Running;
        if (!m_Pending.empty()) {
            const size_t next = Next();
            Pending job = std::move(m_Pending[next]);
            m_Pending[next] = std::move(m_Pending.back());
            m_Pending.pop_back();
            // Read before the lock is released, so the number belongs to the display the job came
            // from and a later Replace() makes the two differ.
            const quint64 generation = m_Generation.load();
            lock.unlock();
            job.run([this, generation] { return m_Generation.load() != generation; });
            job.run = nullptr; // what the job holds goes before the lock is taken again
        } else {
            std::function<void()> work = std::move(m_Later.front());
            m_Later.erase(m_Later.begin());
            lock.unlock();
            work();
            work = nullptr;
        }
        lock.lock();
        // Lowered only after the piece has finished, so Idle() stays false while it runs although
        // it has left its list.
        --m_Running;
    }
}

} // namespace library
