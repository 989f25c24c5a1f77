// The thumbnail work queue: the cells nearest the visible part first, the
// order following the visible part, a new display replacing the waiting
// jobs and cancelling the running one, and work that waits until no job does.
#include "app/library/ThumbnailQueue.h"

#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using library::ThumbnailQueue;

namespace {

// Records the order jobs ran in, and lets a test hold a job.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    QList<int> ran;
    QList<int> cancelled;
    bool held = false;
    bool started = false; // a held job has begun

    void Add(int id, bool wasCancelled)
    {
        std::lock_guard lock(mutex);
        (wasCancelled ? cancelled : ran).append(id);
        changed.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return ran.size() + cancelled.size() >= count; });
    }
    void Hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    // Called by the held job: tells the test it runs, then waits for Release().
    void WaitReleased()
    {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
    }
    void WaitStarted()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
};

// A 10 x 10 grid of 10-pixel cells; job `id` is cell (id % 10, id / 10).
QRectF Cell(int id)
{
    return QRectF((id % 10) * 10, (id / 10) * 10, 10, 10);
}

// `count` jobs in cells 0, 1, ... that record their id; with `firstWaits`
// the first one holds its worker until the recorder releases it.
QList<ThumbnailQueue::Job> RecordingJobs(Recorder& recorder, int count, bool firstWaits)
{
    QList<ThumbnailQueue::Job> jobs;
    for (int id = 0; id < count; ++id)
        jobs.append({Cell(id), [&recorder, id, firstWaits](const ThumbnailQueue::Cancelled& cancelled) {
                         if (firstWaits && id == 0)
                             recorder.WaitReleased();
                         recorder.Add(id, cancelled());
                     }});
    return jobs;
}

TEST(ThumbnailQueueTest, CellsNearestTheVisiblePartComeFirst)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    const QList<ThumbnailQueue::Job> jobs = RecordingJobs(recorder, 100, false);
    const QRectF focus(70, 70, 30, 30); // the bottom-right 3 x 3 cells are in view
    queue.Replace(jobs, focus);
    ASSERT_TRUE(recorder.WaitFor(100));
    ASSERT_EQ(recorder.ran.size(), 100);
    EXPECT_EQ(recorder.ran.mid(0, 9), (QList<int>{77, 78, 79, 87, 88, 89, 97, 98, 99}))
        << "in view, in tree order";
    auto distance = [&](int id) {
        const QPointF c = Cell(id).center();
        const double dx = std::max({focus.left() - c.x(), 0.0, c.x() - focus.right()});
        const double dy = std::max({focus.top() - c.y(), 0.0, c.y() - focus.bottom()});
        return dx * dx + dy * dy;
    };
    for (int i = 1; i < 100; ++i)
        EXPECT_LE(distance(recorder.ran[i - 1]), distance(recorder.ran[i])) << i;
}

TEST(ThumbnailQueueTest, TheOrderFollowsTheVisiblePartWhenItMoves)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    // The view moves while the first job runs.
    const QList<ThumbnailQueue::Job> jobs = RecordingJobs(recorder, 100, true);
    recorder.Hold();
    queue.Replace(jobs, QRectF(0, 0, 10, 10));
    recorder.WaitStarted();
    queue.SetFocus(QRectF(90, 90, 10, 10));
    EXPECT_EQ(queue.Focus(), QRectF(90, 90, 10, 10));
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFor(100));
    ASSERT_GE(recorder.ran.size(), 3);
    EXPECT_EQ(recorder.ran.mid(0, 3), (QList<int>{0, 99, 89}))
        << "the new view's cell next, then its neighbours";
}

TEST(ThumbnailQueueTest, ANewDisplayDropsTheWaitingJobsAndCancelsTheRunningOne)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    auto jobsOf = [&](int first, int count, bool holdFirst) {
        QList<ThumbnailQueue::Job> jobs;
        for (int id = first; id < first + count; ++id)
            jobs.append({Cell(id % 100),
                         [&recorder, id, first, holdFirst](const ThumbnailQueue::Cancelled& cancelled) {
                             if (holdFirst && id == first)
                                 recorder.WaitReleased();
                             recorder.Add(id, cancelled());
                         }});
        return jobs;
    };
    recorder.Hold();
    queue.Replace(jobsOf(0, 50, true), QRectF());
    recorder.WaitStarted(); // job 0 runs, held; the other 49 wait
    queue.Replace(jobsOf(1000, 20, false), QRectF());
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFor(21));
    queue.Stop();
    std::lock_guard lock(recorder.mutex);
    QList<int> fresh;
    for (int id = 1000; id < 1020; ++id)
        fresh << id;
    EXPECT_EQ(recorder.ran, fresh) << "only the new display's jobs ran, in their order";
    EXPECT_EQ(recorder.cancelled, QList<int>{0}) << "the old display's running job was told it is cancelled";
}

TEST(ThumbnailQueueTest, LaterWorkRunsWhenNoJobWaits)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    auto jobsOf = [&](int first, int count) {
        QList<ThumbnailQueue::Job> jobs;
        for (int id = first; id < first + count; ++id)
            jobs.append({Cell(id % 100), [&recorder, id, first](const ThumbnailQueue::Cancelled& cancelled) {
                             if (id == 0 && first == 0)
                                 recorder.WaitReleased();
                             recorder.Add(id, cancelled());
                         }});
        return jobs;
    };
    EXPECT_TRUE(queue.Idle());
    recorder.Hold();
    queue.Replace(jobsOf(0, 5), QRectF());
    recorder.WaitStarted();
    EXPECT_FALSE(queue.Idle());
    queue.Later([&recorder] { recorder.Add(-1, false); });
    queue.Replace(jobsOf(100, 3), QRectF()); // a new display keeps the later work
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFor(5));
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.ran, (QList<int>{100, 101, 102, -1})) << "after every waiting job";
        EXPECT_EQ(recorder.cancelled, QList<int>{0});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }));

    queue.Stop();
    queue.Later([&recorder] { recorder.Add(-2, false); });
    EXPECT_TRUE(queue.Idle()) << "a stopped queue takes no later work";
}

// Later work gathers up to a small batch while the jobs run; past it, the
// one who adds the work runs it at once.
TEST(ThumbnailQueueTest, LaterWorkWaitsInABoundedBatch)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    recorder.Hold();
    queue.Replace(RecordingJobs(recorder, 2, true), QRectF());
    recorder.WaitStarted();
    const int extra = 3;
    std::atomic<int> ranAtOnce{0};
    for (int i = 0; i < int(ThumbnailQueue::kLaterBound) + extra; ++i)
        queue.Later([&ranAtOnce, &recorder, i] {
            if (i >= int(ThumbnailQueue::kLaterBound))
                ++ranAtOnce;
            recorder.Add(-1 - i, false);
        });
    EXPECT_EQ(ranAtOnce.load(), extra) << "run by the caller while the worker was held";
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFor(2 + int(ThumbnailQueue::kLaterBound) + extra));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }));
}

TEST(ThumbnailQueueTest, ClearAndStopDropTheWaitingJobs)
{
    Recorder recorder;
    ThumbnailQueue queue(1);
    const QList<ThumbnailQueue::Job> jobs = RecordingJobs(recorder, 10, true);
    recorder.Hold();
    queue.Replace(jobs, QRectF());
    recorder.WaitStarted();
    EXPECT_EQ(queue.Waiting(), 9);
    queue.Clear();
    EXPECT_EQ(queue.Waiting(), 0);
    recorder.Release();
    queue.Stop(); // waits for a running job
    queue.Stop();
    std::lock_guard lock(recorder.mutex);
    EXPECT_TRUE(recorder.ran.isEmpty()) << "nothing ran as current after Clear";
    EXPECT_EQ(recorder.cancelled, QList<int>{0});
    queue.Replace(jobs, QRectF());
    EXPECT_EQ(queue.Waiting(), 0) << "a stopped queue takes no more jobs";
}

} // namespace
