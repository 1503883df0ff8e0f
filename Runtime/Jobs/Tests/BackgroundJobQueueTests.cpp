/*
 * Tests the background queue from the main thread: work runs on background workers, while
 * callbacks run only when the main thread drains them with ExecuteMainThreadJobs. A background job
 * records where it ran, schedules its callback and signals, and the test then drains and checks
 * counts and threads. The fixture forces three processors before a test first asks for the queue
 * and cleans the queue up afterwards, so no workers are left for the next test.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/Tests/ThreadNameProbe.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

namespace
{
class BackgroundJobQueueTest : public testing::Test
{
protected:
    void SetUp() override { SetForcedProcessorCount(3); }
    void TearDown() override
    {
        CleanupBackgroundJobQueue();
        SetForcedProcessorCount(0);
    }
};

struct Work
{
    Semaphore finished;
    // Starts true, the failing value, so the check passes only if the job ran and stored false.
    std::atomic<bool> ranOnMainThread{true};
    std::atomic<int> callbacks{0};
    std::atomic<bool> callbackOnMainThread{false};
};

void Callback(void* data)
{
    Work* work = static_cast<Work*>(data);
    work->callbackOnMainThread = IsMainThread();
    work->callbacks.fetch_add(1);
}

void BackgroundWork(void* data)
{
    Work* work = static_cast<Work*>(data);
    work->ranOnMainThread = IsMainThread();
    // Scheduled before the signal, so once the test has seen the signal the callback is sure to be
    // waiting for a drain.
    GetBackgroundJobQueue().ScheduleMainThreadJob(&Callback, work);
    work->finished.Signal();
}
}

TEST_F(BackgroundJobQueueTest, OneLowPriorityWorkerPerProcessor)
{
    BackgroundJobQueue& queue = GetBackgroundJobQueue();
    // Asking twice answers the same object, whose workers already exist, so CreateWorkers refuses.
    EXPECT_EQ(&queue, &GetBackgroundJobQueue());
    EXPECT_TRUE(queue.IsCreated());
    EXPECT_FALSE(queue.CreateWorkers());
    // Linux cuts "BackgroundWorker" to 15 characters.
    EXPECT_EQ(3, WaitForThreadsNamed("BackgroundWorke", 3));
    CleanupBackgroundJobQueue();
    EXPECT_EQ(0, WaitForThreadsNamed("BackgroundWorke", 0));
}

TEST_F(BackgroundJobQueueTest, CompletionRunsOnTheMainThreadAtTheNextDrainNotBefore)
{
    BackgroundJobQueue& queue = GetBackgroundJobQueue();
    Work work;
    queue.ScheduleJob(&BackgroundWork, &work);
    ASSERT_TRUE(work.finished.WaitForSignal(10000));
    EXPECT_FALSE(work.ranOnMainThread.load());
    // Leaves time for a callback run by the wrong thread to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(0, work.callbacks.load());

    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, work.callbacks.load());
    EXPECT_TRUE(work.callbackOnMainThread.load());
    // A drained callback is gone: the second drain must leave the count at 1.
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, work.callbacks.load());
}

namespace
{
struct Chain
{
    // Plain ints are enough, since both callbacks run on the draining thread.
    int firstRuns = 0;
    int secondRuns = 0;
};

void SecondCallback(void* data)
{
    static_cast<Chain*>(data)->secondRuns++;
}

void FirstCallback(void* data)
{
    static_cast<Chain*>(data)->firstRuns++;
    // Adds to the queue from inside a drain; if the same drain took it, secondRuns would be 1
    // after the first one.
    GetBackgroundJobQueue().ScheduleMainThreadJob(&SecondCallback, data);
}
}

TEST_F(BackgroundJobQueueTest, CallbackAddedDuringADrainRunsInTheNextOne)
{
    BackgroundJobQueue& queue = GetBackgroundJobQueue();
    Chain chain;
    queue.ScheduleMainThreadJob(&FirstCallback, &chain);
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, chain.firstRuns);
    EXPECT_EQ(0, chain.secondRuns);
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, chain.secondRuns);
}

TEST_F(BackgroundJobQueueTest, ShutdownTwiceIsHarmlessAndStopsDrainsAndWork)
{
    BackgroundJobQueue& queue = GetBackgroundJobQueue();
    Chain chain;
    // Still pending at the shutdown, and dropped by it: the later drain must not run it.
    queue.ScheduleMainThreadJob(&FirstCallback, &chain);
    queue.Shutdown();
    queue.Shutdown();
    EXPECT_FALSE(queue.IsCreated());
    EXPECT_EQ(0, WaitForThreadsNamed("BackgroundWorke", 0));
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(0, chain.firstRuns);

    LogCapture capture;
    Work work;
    queue.ScheduleJob(&BackgroundWork, &work);
    // The work is refused with a log line, so the signal never comes and the short wait has to
    // time out.
    EXPECT_FALSE(work.finished.WaitForSignal(5));
    EXPECT_EQ(1u, capture.CountContaining("background workers are shut down"));
}
