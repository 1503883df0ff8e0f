/*
 * Drives the job system through its public functions, mostly from the main thread, and checks that
 * work runs exactly once, in order and on the right threads. JobSystemTest repeats its tests with
 * no workers and with three; the other suites force their own processor count, or use no queue at
 * all. Jobs write to atomic records on the test's stack, so each test waits for its fences before
 * those records go. The idle policy and the range splitting are also tested as plain calculations,
 * with made-up clocks and worker counts.
 */
#include <atomic>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Base/Assert.h"
#include "Runtime/Jobs/JobBatchDispatcher.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Jobs/JobsInternal.h"
#include "Runtime/Jobs/Tests/ThreadNameProbe.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Runs every test with a forced processor count: 1 (no workers: waiting
// threads do all the work) and 4 (three workers).
class JobSystemTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Set before the queue is created, because CreateJobQueue reads the count once to choose
        // its workers.
        SetForcedProcessorCount(GetParam());
        CreateJobQueue("Velmo Job System", "Worker Thread");
    }
    void TearDown() override
    {
        // Without this the next CreateJobQueue would be refused and its test would run with the
        // old worker count.
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
    bool HasWorkers() const { return GetJobQueueThreadCount() > 0; }
};

struct ForEachRecord
{
    // Only indices below 8 have a counter; a higher one shows up in total alone.
    std::atomic<int> calls[8];
    std::atomic<int> total{0};
    std::atomic<int> completions{0};
    // -1 tells a completion that never ran from one that ran before any job.
    std::atomic<int> totalAtCompletion{-1};
    ForEachRecord()
    {
        // Set by hand because atomics in an array without initializers hold no defined value
        // before C++20.
        for (std::atomic<int>& call : calls)
            call = 0;
    }
};

void RecordIndex(void* data, unsigned index)
{
    ForEachRecord* record = static_cast<ForEachRecord*>(data);
    if (index < 8)
        record->calls[index].fetch_add(1);
    record->total.fetch_add(1);
}

void RecordCompletion(void* data)
{
    ForEachRecord* record = static_cast<ForEachRecord*>(data);
    // Taken first, so the test can compare it with the number of jobs: a smaller value means the
    // completion ran too early.
    record->totalAtCompletion = record->total.load();
    record->completions.fetch_add(1);
}

void Increment(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}
}

INSTANTIATE_TEST_SUITE_P(Processors, JobSystemTest, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(JobSystemTest, WorkerCountIsOneFewerThanTheProcessorsAndThreadsAreNamed)
{
    EXPECT_EQ(GetParam() - 1, GetJobQueueThreadCount());
    // With one processor the expected number of named threads is 0, so the probe also shows that
    // no worker was started.
    EXPECT_EQ(GetParam() - 1, WaitForThreadsNamed("Worker Thread", GetParam() - 1));
    EXPECT_STREQ("Velmo Job System", GetJobQueue()->GetGroupName());
}

namespace
{
// Jobs that each wait until all of them run at once, so that every worker
// runs one, and note the index their thread reports.
struct WorkerIndexRecord
{
    std::atomic<int> arrived{0};
    // Written before the jobs are scheduled and only read by them, so it needs no atomic.
    int expected = 0;
    std::mutex lock;
    std::vector<std::pair<pthread_t, int>> seen;
};

void RecordWorkerIndex(void* data, unsigned)
{
    WorkerIndexRecord* record = static_cast<WorkerIndexRecord*>(data);
    record->arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A thread held here cannot take a second job, so three jobs must land on three workers. The
    // deadline lets a failing run go on to the checks instead of hanging.
    while (record->arrived.load() < record->expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::lock_guard<std::mutex> guard(record->lock);
    record->seen.emplace_back(pthread_self(), GetCurrentJobWorkerIndex());
}
}

TEST_P(JobSystemTest, EachWorkerKeepsItsOwnIndexAndOtherThreadsHaveNone)
{
    EXPECT_EQ(GetCurrentJobWorkerIndex(), -1);
    const int workers = GetJobQueueThreadCount();
    WorkerIndexRecord record;
    // Without workers the waiting thread runs the jobs one after another, so a second expected
    // arrival would only come after the deadline.
    record.expected = workers > 0 ? workers : 1;
    for (int round = 0; round < 3; ++round)
    {
        // No job of the previous round is left to count here, as its fence was waited for.
        record.arrived = 0;
        JobFence fence;
        ScheduleJobForEach(fence, &RecordWorkerIndex, &record, record.expected, nullptr);
        if (workers > 0)
        {
            // Waiting without helping: the workers alone run the jobs.
            while (!IsFenceDone(fence))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            // The fence already reads as done, so it is only emptied; SyncFence might have let
            // this thread run a job.
            ClearFence(fence);
        }
        else
            SyncFence(fence);
    }
    std::map<pthread_t, int> indexOfThread;
    std::set<int> indices;
    for (const auto& [thread, index] : record.seen)
    {
        // emplace keeps an existing entry, so from a thread's second job on, at->second is the
        // index it reported first.
        const auto [at, added] = indexOfThread.emplace(thread, index);
        EXPECT_EQ(at->second, index) << "a thread's index never changes";
        if (added)
            indices.insert(index);
    }
    if (workers == 0)
    {
        EXPECT_EQ(indices, std::set<int>{-1}) << "the waiting thread ran them";
        return;
    }
    std::set<int> expected;
    for (int i = 0; i < workers; ++i)
        expected.insert(i);
    EXPECT_EQ(indices, expected) << "one index per worker, 0 to workers - 1";
    // Three rounds on three workers note nine entries, which must come from only three threads.
    EXPECT_EQ(indexOfThread.size(), size_t(workers));
}

TEST_P(JobSystemTest, ForEachRunsEveryIndexOnceThenTheCompletionOnce)
{
    ForEachRecord record;
    JobFence fence;
    ScheduleJobForEach(fence, &RecordIndex, &record, 5, &RecordCompletion);
    EXPECT_TRUE(fence.HasGroup());
    SyncFence(fence);
    EXPECT_FALSE(fence.group);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(1, record.calls[i].load()) << "index " << i;
    // The index after the last one must not have been called.
    EXPECT_EQ(0, record.calls[5].load());
    EXPECT_EQ(1, record.completions.load());
    // All five jobs were counted when the completion ran, so it did not overlap any of them.
    EXPECT_EQ(5, record.totalAtCompletion.load());
}

namespace
{
// Jobs that hold a worker until released (or until a deadline, so a fault
// fails the test instead of hanging it).
struct WorkerBlocker
{
    // Tells the test how many workers are really held, which a scheduled fence alone does not
    // show.
    std::atomic<int> entered{0};
    std::atomic<bool> released{false};
    std::atomic<int> timedOut{0};
};

void BlockWorker(void* data)
{
    WorkerBlocker* blocker = static_cast<WorkerBlocker*>(data);
    blocker->entered.fetch_add(1);
    // Far longer than the test needs, so running into it means that something waited for the
    // blocked worker.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!blocker->released.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            blocker->timedOut.fetch_add(1);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

const int kBlockedForEachCount = 200;

struct IndexVisits
{
    // One counter per index, so a skipped index (0) and a repeated one (2) are told apart, which a
    // total would not do.
    std::atomic<int> visits[kBlockedForEachCount];
    std::atomic<int> completions{0};
    IndexVisits()
    {
        for (std::atomic<int>& visit : visits)
            visit = 0;
    }
};

void VisitIndex(void* data, unsigned index)
{
    static_cast<IndexVisits*>(data)->visits[index].fetch_add(1);
}

void CountCompletion(void* data)
{
    static_cast<IndexVisits*>(data)->completions.fetch_add(1);
}

// Three workers, of which the parameter's count are held by other jobs
// for the whole ForEach.
class ForEachWithBlockedWorkersTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The count is fixed here, because the parameter is the number of workers to block, not
        // the number of processors.
        SetForcedProcessorCount(4);
        CreateJobQueue("Velmo Job System", "Worker Thread");
    }
    void TearDown() override
    {
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
    // Holds the parameter's count of workers in blocking jobs.
    void BlockWorkers()
    {
        // Each blocker has its own fence: scheduling a second one into a busy fence would first
        // wait for the first, which is not released yet.
        for (int i = 0; i < GetParam(); ++i)
            ScheduleJob(m_Blockers[i], &BlockWorker, &m_Blocker);
        // Polls instead of waiting on a fence, so this thread does not pick up a blocking job
        // itself. A held worker cannot enter twice, so the count equals the number of workers
        // held.
        while (m_Blocker.entered.load() < GetParam())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Lets them go; answers whether they were still held until then.
    bool ReleaseWorkers()
    {
        // Read before the release: a blocker that timed out earlier was no longer holding its
        // worker.
        const bool stillBlocked = m_Blocker.timedOut.load() == 0;
        m_Blocker.released = true;
        // Fences beyond the parameter's count were never used and are clear, so waiting on them
        // returns at once.
        for (JobFence& held : m_Blockers)
            SyncFence(held);
        return stillBlocked;
    }
    WorkerBlocker m_Blocker;
    JobFence m_Blockers[3];
};
}

INSTANTIATE_TEST_SUITE_P(BlockedWorkers, ForEachWithBlockedWorkersTest, testing::Values(1, 2, 3));

// The ForEach must not wait for a busy worker: the other workers and the
// waiting thread take every index, each exactly once.
TEST_P(ForEachWithBlockedWorkersTest, OtherThreadsRunEveryIndexOnce)
{
    ASSERT_EQ(3, GetJobQueueThreadCount());
    BlockWorkers();

    IndexVisits visits;
    JobFence fence;
    ScheduleJobForEach(fence, &VisitIndex, &visits, kBlockedForEachCount, &CountCompletion);
    // With 3 blocked workers only this thread is left, and it has to run all 200 indices and the
    // completion from inside the wait.
    SyncFence(fence);
    // Released only after the wait has returned; the other way round a ForEach that depends on a
    // blocked worker would pass too.
    const bool stillBlocked = ReleaseWorkers();

    EXPECT_TRUE(stillBlocked) << "the ForEach finished only after the blocked workers were released";
    EXPECT_EQ(0, m_Blocker.timedOut.load());
    for (int i = 0; i < kBlockedForEachCount; ++i)
        EXPECT_EQ(1, visits.visits[i].load()) << "index " << i;
    EXPECT_EQ(1, visits.completions.load());
}

// Nor must the shared form: the waiting thread takes every chunk itself.
TEST_P(ForEachWithBlockedWorkersTest, SharedForEachFinishesWithoutTheBusyWorkers)
{
    BlockWorkers();
    IndexVisits visits;
    // 200 items at a grain of 3 make 66 full chunks and a last one of 2.
    RunJobForEachShared(&VisitIndex, &visits, kBlockedForEachCount, 3);
    const bool stillBlocked = ReleaseWorkers();

    EXPECT_TRUE(stillBlocked) << "the shared ForEach finished only after the blocked workers were released";
    for (int i = 0; i < kBlockedForEachCount; ++i)
        EXPECT_EQ(1, visits.visits[i].load()) << "index " << i;
}

namespace
{
double ProcessCpuSeconds()
{
    timespec now = {};
    // This clock adds up the processor time of all threads of the process, so a spinning worker
    // shows in it and a sleeping one does not.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct SleepingJob
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

void SleepInJob(void* data)
{
    SleepingJob* job = static_cast<SleepingJob*>(data);
    job->started = true;
    // Sleeps rather than computes, so the job adds next to nothing to the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    job->finished = true;
}
}

// A worker that took a queued group and runs its one long job must not keep
// the idle workers spinning: on a loaded machine their spinning takes the
// processors the busy threads wait for. Idle workers sleep, so the process
// uses little processor time while the job sleeps.
TEST(JobSystemIdleWorkers, SleepWhileAnotherRunsAQueuedGroup)
{
    SetForcedProcessorCount(4);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    SleepingJob job;
    JobFence fence;
    ScheduleJob(fence, &SleepInJob, &job);
    // SyncFence would let this thread take the job itself; polling leaves it to a worker, so that
    // the other two are the idle ones.
    while (!job.started.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Measured from the job's start, so creating the queue and its threads does not count.
    const double before = ProcessCpuSeconds();
    while (!job.finished.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before SyncFence and DestroyJobQueue, so that neither adds to the time used.
    const double used = ProcessCpuSeconds() - before;
    SyncFence(fence);
    DestroyJobQueue();
    SetForcedProcessorCount(0);
    // Two spinning workers would use up to 0.4 s here.
    EXPECT_LT(used, 0.05);
}

// The window starts at round 1 and is looked at only every few rounds, so
// the clock is read rarely; it expires once its time has passed.
TEST(JobSystemIdleWorkers, SpinWindowExpiresAfterItsTimeAtAClockRound)
{
    using Clock = WorkerIdlePolicy::Clock;
    using us = std::chrono::microseconds;
    const int every = WorkerIdlePolicy::kClockRounds;
    const us window{250};
    struct Case
    {
        const char* name;
        int round;
        long elapsed; // us since round 1
        bool expired;
        // Whether the round reads the clock a second time, after the reading at round 1.
        bool readsClock;
    };
    // With a clock round every 64 rounds: round 64 reads the clock and compares 249 or 250 with
    // the window of 250, where reaching it is enough. Rounds 63 and 65 do not look, so even 10000
    // us do not expire there, and round 192 is a clock round again.
    const Case cases[] = {
        {"inside the window", every, 249, false, true},
        {"at its end", every, 250, true, true},
        {"past it, between clock rounds", every + 1, 10000, false, false},
        {"past it, at a later clock round", 3 * every, 10000, true, true},
        {"never before the first clock round", every - 1, 10000, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpinWindow spin;
        const Clock::time_point start{};
        int reads = 0;
        // Round 1 only stores the start time; each lambda counts its calls, so the test sees every
        // clock reading.
        EXPECT_FALSE(spin.Expired(1, window, [&] { ++reads; return start; }));
        EXPECT_EQ(1, reads);
        const Clock::time_point now = start + us(c.elapsed);
        EXPECT_EQ(c.expired, spin.Expired(c.round, window, [&] { ++reads; return now; }));
        // One reading from round 1, plus one if the asked round is a multiple of 64.
        EXPECT_EQ(c.readsClock ? 2 : 1, reads);
    }
}

// An idle worker looks a few rounds, then sleeps; after a short idle spell
// it looks on through the linger window, after a long one it does not. The
// clock is the test's.
TEST(JobSystemIdleWorkers, LookOnAfterAShortIdleSpellOnlyThroughTheWindow)
{
    using Clock = WorkerIdlePolicy::Clock;
    using us = std::chrono::microseconds;
    struct Case
    {
        const char* name;
        // Decides whether the worker lingers in its next spell: 100 is below the window of 250,
        // while a spell equal to the window already counts as long.
        long lastSpell;   // us (-1: no spell yet)
        long idleFor;     // us since this spell began, at the round asked
        int round;
        bool sleeps;
    };
    const int spin = 32;
    const long window = long(WorkerIdlePolicy::kLingerWindow.count());
    // Rounds up to 32 never sleep. At round 33 a worker that does not linger sleeps, while a
    // lingering one is asked at round 128, where the clock is read: 249 us keep it looking and 250
    // let it sleep. Round 129 reads no clock, so it stays awake although the window has passed.
    const Case cases[] = {
        {"a fresh worker looks", -1, 0, spin, false},
        {"a fresh worker then sleeps", -1, 0, spin + 1, true},
        {"after a short spell it looks on", 100, window - 1, 2 * WorkerIdlePolicy::kClockRounds, false},
        {"until the window has passed", 100, window, 2 * WorkerIdlePolicy::kClockRounds, true},
        {"reading the clock every few rounds", 100, window, 2 * WorkerIdlePolicy::kClockRounds + 1, false},
        {"after a long spell it sleeps early", window, 0, spin + 1, true},
    };
    for (const Case& c : cases)
    {
        WorkerIdlePolicy policy;
        Clock::time_point now{};
        if (c.lastSpell >= 0)
        {
            // Round 1 starts the spell at the current time; FoundWork then ends it lastSpell
            // later, and that length sets the lingering.
            EXPECT_FALSE(policy.ShouldSleep(1, spin, [&] { return now; })) << c.name;
            now += us(c.lastSpell);
            policy.FoundWork(now);
        }
        // A fresh worker does not linger: without an earlier spell there is no sign that work
        // comes back soon.
        EXPECT_EQ(c.lastSpell >= 0 && c.lastSpell < window, policy.IsLingering()) << c.name;
        const Clock::time_point begins = now;
        // Starts the spell under test at begins, so idleFor below is measured from there.
        EXPECT_FALSE(policy.ShouldSleep(1, spin, [&] { return begins; })) << c.name;
        now = begins + us(c.idleFor);
        EXPECT_EQ(c.sleeps, policy.ShouldSleep(c.round, spin, [&] { return now; })) << c.name;
    }
}

// A spell that ends in a sleep lasts until the wake-up is asked for: the
// wake-up's delay (long on a busy virtual machine) does not count, and a
// worker woken for work that others took first looks on from its wake-up.
TEST(JobSystemIdleWorkers, ASleepCountsUntilTheWakeUpIsAskedFor)
{
    using Clock = WorkerIdlePolicy::Clock;
    using us = std::chrono::microseconds;
    const long window = long(WorkerIdlePolicy::kLingerWindow.count());
    const int spin = 32;
    // A round above the 32 looking rounds and a multiple of 64, so a lingering worker reads the
    // clock in it.
    const int late = 2 * WorkerIdlePolicy::kClockRounds;
    struct Case
    {
        const char* name;
        // This time, not the one in woke, is compared with the window to decide on lingering.
        long asked;     // us after the spell began
        long woke;      // us after the spell began
        bool findsWork; // right at the wake-up
        long idleFor;   // us after the wake-up, at the round asked
        bool lingering;
        bool sleeps;
    };
    // In the first case the wake-up is asked for after 100 us and comes after 850. Counting to 850
    // would make the spell long; counting to 100 makes it short, so the worker lingers for another
    // 250 us from the wake-up. Asked at 250 the spell is long, and the worker sleeps again after
    // the short look.
    const Case cases[] = {
        {"asked soon, woken late: it looks on after its job", 100, 100 + 3 * window, true, window - 1, true, false},
        {"and then sleeps once the window has passed", 100, 100 + 3 * window, true, window, true, true},
        {"asked after the window: it sleeps early", window, window + 10, true, 0, false, true},
        {"woken with nothing left: it looks on from the wake-up", 100, 100 + 3 * window, false, window - 1, true, false},
        {"through the window only", 100, 100 + 3 * window, false, window, true, true},
        {"woken for nothing after a long spell: it sleeps early", 2 * window, 2 * window + 10, false, 0, false, true},
    };
    for (const Case& c : cases)
    {
        WorkerIdlePolicy policy;
        const Clock::time_point begins{};
        EXPECT_FALSE(policy.ShouldSleep(1, spin, [&] { return begins; })) << c.name;
        // A fresh worker does not linger, so the first round after the 32 sends it to sleep and
        // the spell ends in a sleep.
        EXPECT_TRUE(policy.ShouldSleep(spin + 1, spin, [&] { return begins; })) << c.name;
        const Clock::time_point woke = begins + us(c.woke);
        policy.Woke(begins + us(c.asked), woke);
        if (c.findsWork)
        {
            // After a wake-up FoundWork leaves the lingering as Woke set it; measuring again from
            // the wake-up would give a spell of 0 and always make the worker linger.
            policy.FoundWork(woke);
            // Finding work ended the spell, so a new one is started here. Without work the spell
            // began in Woke, and either way idleFor counts from the wake-up.
            EXPECT_FALSE(policy.ShouldSleep(1, spin, [&] { return woke; })) << c.name;
        }
        EXPECT_EQ(c.lingering, policy.IsLingering()) << c.name;
        const Clock::time_point now = woke + us(c.idleFor);
        // Past the short look; a round that reads the clock.
        EXPECT_EQ(c.sleeps, policy.ShouldSleep(late, spin, [&] { return now; })) << c.name;
    }
}

namespace
{
// Global because the assert handler is a plain function without a user pointer.
std::atomic<int> g_FailedAsserts{0};

void CountFailedAssert(const char*, const char*, int)
{
    // Returns, so the code behind the failed assert goes on and the test sees how the wait ends.
    g_FailedAsserts.fetch_add(1);
}

struct SelfWait
{
    JobFence fence;
    // A worker can start the job before ScheduleJob has stored the fence, so the job waits for
    // this flag before it reads the fence.
    std::atomic<bool> fenceStored{false};
    std::atomic<bool> returned{false};
};

void WaitForOwnFence(void* data)
{
    SelfWait* wait = static_cast<SelfWait*>(data);
    while (!wait->fenceStored.load())
        std::this_thread::yield();
    // Waits on a copy, because SyncFence clears the fence it is given.
    JobFence own = wait->fence;
    SyncFence(own);
    wait->returned = true;
}
}

// A job that waits for its own group could never finish: where asserts are
// checked, that is reported and the wait returns instead of hanging.
TEST_P(JobSystemTest, JobWaitingForItsOwnGroupAssertsAndReturns)
{
#if !VELMO_ASSERTS_ENABLED
    GTEST_SKIP() << "asserts are compiled out in this build";
#endif
    AssertHandler previous = SetAssertHandler(&CountFailedAssert);
    g_FailedAsserts = 0;
    SelfWait wait;
    ScheduleJob(wait.fence, &WaitForOwnFence, &wait);
    // Copied before the flag is set, so from then on the job reads wait.fence and this thread uses
    // only its copy.
    JobFence fence = wait.fence;
    // Must come before SyncFence: without workers the job runs inside that call on this thread,
    // and would wait for the flag forever.
    wait.fenceStored = true;
    SyncFence(fence);
    // Restored before the checks, so a failing one cannot leave the counting handler in place.
    SetAssertHandler(previous);
    EXPECT_TRUE(wait.returned.load());
    EXPECT_EQ(1, g_FailedAsserts.load());
}

TEST_P(JobSystemTest, ScheduleModesAllComplete)
{
    const int modes[] = {kJobModeQueued, kJobModeImmediate, kJobModeQueued | kJobNoDefaultDependency,
                         kJobModeImmediate | kJobNoDefaultDependency};
    for (int flags : modes)
    {
        SCOPED_TRACE(flags);
        std::atomic<int> counter{0};
        JobFence single, many;
        ScheduleJob(single, &Increment, &counter, flags);
        JobFuncAndData jobs[3] = {{&Increment, &counter}, {&Increment, &counter}, {&Increment, &counter}};
        ScheduleDifferentJobsConcurrent(many, jobs, 3, flags);
        SyncFence(single);
        SyncFence(many);
        // One single job and a group of three, all on the same counter.
        EXPECT_EQ(4, counter.load());
    }
}

TEST_P(JobSystemTest, ClearFenceIsDoneAndEmptyWorkKeepsOrClearsTheFence)
{
    JobFence fence;
    EXPECT_TRUE(IsFenceDone(fence));
    SyncFence(fence);
    // The root fence stands for "no dependency": done, and waiting returns.
    JobFence root = GetJobQueue()->GetRootFence();
    EXPECT_TRUE(IsFenceDone(root));
    SyncFence(root);

    std::atomic<int> counter{0};
    ScheduleJob(fence, &Increment, &counter);
    // Waiting or rescheduling would change group or version, so comparing both shows that the call
    // with count 0 left the fence alone.
    JobFence kept = fence;
    ScheduleDifferentJobsConcurrent(fence, nullptr, 0); // count 0: nothing, fence kept
    EXPECT_EQ(kept.group, fence.group);
    EXPECT_EQ(kept.version, fence.version);

    ForEachRecord record;
    ScheduleJobForEach(fence, &RecordIndex, &record, 0, &RecordCompletion); // waits, then clear
    // The call with count 0 scheduled nothing but still waited for the job the fence named, so the
    // counter is 1 and the fence clear.
    EXPECT_EQ(1, counter.load());
    EXPECT_FALSE(fence.group);
    EXPECT_EQ(0, record.completions.load());
}

namespace
{
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
};

void WaitAtGate(void* data)
{
    Gate* gate = static_cast<Gate*>(data);
    gate->entered = true;
    // Yields instead of sleeping, so the job ends soon after the gate opens; whoever runs it is
    // held until then.
    while (!gate->open.load())
        std::this_thread::yield();
    gate->finished = true;
}
}

TEST_P(JobSystemTest, FenceIsNotDoneUntilItsLastJobFinished)
{
    Gate gate;
    JobFence fence;
    ScheduleJob(fence, &WaitAtGate, &gate);
    EXPECT_FALSE(IsFenceDone(fence));
    // Without workers nothing enters the gate until this thread waits for the fence, so waiting
    // for entered would never end.
    if (HasWorkers())
    {
        while (!gate.entered.load())
            std::this_thread::yield();
        EXPECT_FALSE(IsFenceDone(fence));
    }
    // Opened before the wait, because without workers this thread runs the job inside SyncFence
    // and would be stuck at a closed gate.
    gate.open = true;
    // SyncFence clears the fence it waits for; the copy still names the finished group and must
    // read as done.
    JobFence copy = fence;
    SyncFence(fence);
    EXPECT_TRUE(gate.finished.load());
    EXPECT_TRUE(IsFenceDone(copy));
}

TEST_P(JobSystemTest, SyncFenceRunsTheWorkOnTheWaitingThreadWithoutWorkers)
{
    std::thread::id runner;
    JobFence fence;
    ScheduleJob(
        fence, [](void* data) { *static_cast<std::thread::id*>(data) = std::this_thread::get_id(); }, &runner);
    SyncFence(fence);
    // With workers either a worker or this thread may have run the job, so only the fact that it
    // ran is checked: a default id names no thread.
    if (!HasWorkers())
        EXPECT_EQ(std::this_thread::get_id(), runner);
    else
        EXPECT_NE(std::thread::id(), runner);
}

namespace
{
struct DependencyRecord
{
    std::atomic<int> firstJobs{0};
    std::atomic<bool> firstCompleted{false};
    std::atomic<int> violations{0};
    std::atomic<int> secondJobs{0};
};

void FirstJob(void* data, unsigned)
{
    DependencyRecord* record = static_cast<DependencyRecord*>(data);
    // Makes the first group last long enough that a second group ignoring its dependency would
    // start in the middle of it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    record->firstJobs.fetch_add(1);
}

void FirstCompletion(void* data)
{
    static_cast<DependencyRecord*>(data)->firstCompleted = true;
}

void SecondJob(void* data, unsigned)
{
    DependencyRecord* record = static_cast<DependencyRecord*>(data);
    // Both conditions are needed: the four jobs must have run, and the completion after them as
    // well.
    if (!record->firstCompleted.load() || record->firstJobs.load() != 4)
        record->violations.fetch_add(1);
    record->secondJobs.fetch_add(1);
}
}

TEST_P(JobSystemTest, DependentGroupsRunAfterTheirDependencyCompleted)
{
    const int modes[] = {kJobModeQueued, kJobModeImmediate};
    for (int flags : modes)
    {
        // Waiting on the dependent fence alone shows that its wait also gets the first group done;
        // waiting on both shows that a dependency already completed does no harm.
        for (bool waitOnDependentOnly : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " wait on dependent only " << waitOnDependentOnly);
            DependencyRecord record;
            JobFence first, second;
            ScheduleJobForEach(first, &FirstJob, &record, 4, &FirstCompletion, kJobModeQueued);
            ScheduleJobForEachDepends(second, &SecondJob, &record, 3, first, nullptr, flags);
            if (!waitOnDependentOnly)
                SyncFence(first);
            SyncFence(second);
            EXPECT_EQ(0, record.violations.load());
            EXPECT_EQ(3, record.secondJobs.load());
            // Holds without a wait on first, because the second group could not start before it
            // was complete.
            EXPECT_TRUE(IsFenceDone(first));
            ClearFence(first);
        }
    }
}

TEST_P(JobSystemTest, ReschedulingIntoABusyFenceWaitsForItsWorkFirst)
{
    Gate gate;
    JobFence fence;
    ScheduleJob(fence, &WaitAtGate, &gate);
    // The gate has to be opened by another thread: this one is inside ScheduleJob below, waiting
    // for the gated job or, without workers, running it.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gate.open = true;
    });
    std::atomic<int> counter{0};
    ScheduleJob(fence, &Increment, &counter);
    // Checked right after ScheduleJob returns: the new job was scheduled only once the gated one
    // had ended.
    EXPECT_TRUE(gate.finished.load());
    SyncFence(fence);
    EXPECT_EQ(1, counter.load());
    opener.join();
}

TEST_P(JobSystemTest, RecycledGroupAnswersOldFencesAsComplete)
{
    std::atomic<int> counter{0};
    JobFence fence;
    ScheduleJob(fence, &Increment, &counter);
    JobFence old = fence;
    SyncFence(fence);

    // Gated jobs hold their groups, so the free list hands out the old
    // group again within a few schedules (a worker pushes it back shortly
    // after the fence read as done).
    Gate gate;
    // Kept so that each gated job can be waited for at the end.
    std::vector<JobFence> later;
    bool reused = false;
    for (int i = 0; i < 2000 && !reused; ++i)
    {
        later.emplace_back();
        ScheduleJob(later.back(), &WaitAtGate, &gate);
        // The address is the same, but the version differs, and that is what lets the old fence
        // read as done.
        reused = later.back().group == old.group;
        if (!reused)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(reused);
    // The same record answers both ways: not done for the new use, whose gate is still closed, and
    // done for the old version.
    EXPECT_FALSE(IsFenceDone(later.back()));
    EXPECT_TRUE(IsFenceDone(old));
    SyncFence(old); // returns at once
    // Opened before the waits, since this thread may run the gated jobs itself.
    gate.open = true;
    for (JobFence& next : later)
        SyncFence(next);
}

namespace
{
struct MainThreadProbe
{
    std::atomic<int> runs{0};
    std::atomic<bool> onMainThread{false};
};

void RecordMainThread(void* data)
{
    MainThreadProbe* probe = static_cast<MainThreadProbe*>(data);
    probe->onMainThread = IsMainThread();
    probe->runs.fetch_add(1);
}
}

TEST_P(JobSystemTest, MainThreadGroupsRunOnlyOnTheMainThread)
{
    MainThreadProbe probe;
    JobFence fence;
    ScheduleJob(fence, &RecordMainThread, &probe, kJobModeMainThread);
    // Workers never take it, and a fence wait from elsewhere does not either.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(0, probe.runs.load());
    EXPECT_FALSE(IsFenceDone(fence));
    // The test body runs on the main thread, so the group is taken here, and the fence is done as
    // soon as the call returns.
    EXPECT_TRUE(ExecuteOneMainThreadJobGroup());
    EXPECT_EQ(1, probe.runs.load());
    EXPECT_TRUE(probe.onMainThread.load());
    EXPECT_TRUE(IsFenceDone(fence));
    // The group was taken from the queue, so a second call finds none.
    EXPECT_FALSE(ExecuteOneMainThreadJobGroup());

    // A main-thread wait runs it too.
    ScheduleJob(fence, &RecordMainThread, &probe, kJobModeMainThread);
    SyncFence(fence);
    EXPECT_EQ(2, probe.runs.load());
}

TEST_P(JobSystemTest, JobsMayScheduleAndWaitForJobs)
{
    struct Outer
    {
        ForEachRecord inner;
    } outer;
    JobFence fence;
    ScheduleJobForEach(
        fence,
        [](void* data, unsigned) {
            Outer* self = static_cast<Outer*>(data);
            JobFence innerFence;
            ScheduleJobForEach(innerFence, &RecordIndex, &self->inner, 2, nullptr);
            // The wait runs inside a job. Without workers the one waiting thread has to run the
            // inner jobs from within the outer one, or nothing would ever finish.
            SyncFence(innerFence);
        },
        &outer, 4, nullptr);
    SyncFence(fence);
    // Four outer jobs with two inner ones each.
    EXPECT_EQ(8, outer.inner.total.load());
}

TEST_P(JobSystemTest, FenceListCoversEveryEntry)
{
    ForEachRecord a, b, c;
    JobFence fence;
    // The capacity matches the three entries, so none of them has to be waited for early.
    CreateFenceList(fence, 3);
    EXPECT_TRUE(fence.HoldsFenceList());
    AddToFenceList(fence, &RecordIndex, &a, 3, JobFence(), &RecordCompletion);
    AddToFenceList(fence, &RecordIndex, &b, 2, JobFence(), &RecordCompletion);
    AddToFenceList(fence, &RecordIndex, &c, 1, JobFence(), nullptr);
    // An open list never reads as done, even if its entries have all run.
    EXPECT_FALSE(IsFenceDone(fence));
    CloseFenceList(fence);
    // The list's odd version is gone: the fence now names the job that waits for the entries.
    EXPECT_TRUE(fence.HasGroup());
    SyncFence(fence);
    EXPECT_EQ(3, a.total.load());
    EXPECT_EQ(1, a.completions.load());
    EXPECT_EQ(2, b.total.load());
    EXPECT_EQ(1, c.total.load());

    // Closing a fence without a list does nothing.
    CloseFenceList(fence);
    // SyncFence had cleared the fence, and closing it again must not put a group into it.
    EXPECT_FALSE(fence.group);
}

TEST_P(JobSystemTest, FullFenceListRunsTheExtraWorkAtOnce)
{
    LogCapture capture;
    ForEachRecord a, b;
    JobFence fence;
    CreateFenceList(fence, 1);
    AddToFenceList(fence, &RecordIndex, &a, 2, JobFence(), nullptr);
    AddToFenceList(fence, &RecordIndex, &b, 2, JobFence(), nullptr);
    // The second group is already scheduled when the list turns out to be full, so AddToFenceList
    // waits for it before returning.
    EXPECT_EQ(2, b.total.load()); // waited for at once
    EXPECT_EQ(1u, capture.CountContaining("fence list is full (capacity 1)"));
    CloseFenceList(fence);
    SyncFence(fence);
    EXPECT_EQ(2, a.total.load());
}

namespace
{
struct ChainRecord
{
    // Guards order, so a chain that wrongly ran in parallel would give a wrong order rather than a
    // broken vector.
    std::mutex lock;
    std::vector<int> order;
};

struct ChainLink
{
    ChainRecord* record;
    int index;
};

void AppendLink(void* data)
{
    ChainLink* link = static_cast<ChainLink*>(data);
    std::lock_guard<std::mutex> guard(link->record->lock);
    link->record->order.push_back(link->index);
}
}

TEST_P(JobSystemTest, BatchDispatcherKeepsADependencyChainInOrder)
{
    const int batchSizes[] = {JobBatchDispatcher::kBatchWorkerCount, 8, JobBatchDispatcher::kBatchExplicitKick};
    for (int batchSize : batchSizes)
    {
        SCOPED_TRACE(batchSize);
        const int kLinks = 100;
        ChainRecord record;
        // Sized up front, because the jobs keep pointers to the elements and growing the vector
        // would move them.
        std::vector<ChainLink> links(kLinks);
        std::vector<JobFence> fences(kLinks);
        {
            JobBatchDispatcher batch(0, batchSize);
            for (int i = 0; i < kLinks; ++i)
            {
                links[i] = ChainLink{&record, i};
                // Each link depends on the one before it, whose fence must therefore be usable
                // even while its batch is still pending.
                batch.ScheduleJobDepends(fences[i], &AppendLink, &links[i], i > 0 ? fences[i - 1] : JobFence());
            }
            if (batchSize == JobBatchDispatcher::kBatchExplicitKick)
            {
                // Nothing has been kicked yet, so every scheduled link is still pending.
                EXPECT_EQ(kLinks, batch.GetPendingCount());
                // A fence may be waited for before its batch was kicked.
                SyncFence(fences[9]);
                // Links 0 to 9 and no more: the wait runs what fence 9 depends on and leaves the
                // later links alone.
                EXPECT_EQ(10u, record.order.size());
            }
        }
        // The last link can only run after the 99 before it, so this one wait covers the chain and
        // the order can be read without the lock.
        SyncFence(fences[kLinks - 1]);
        ASSERT_EQ((size_t)kLinks, record.order.size());
        for (int i = 0; i < kLinks; ++i)
            EXPECT_EQ(i, record.order[i]);
        for (JobFence& fence : fences)
            SyncFence(fence);
    }
}

// Several threads schedule dependent groups at once; every job runs once,
// every completion after its own jobs and after its dependency's completion.
TEST_P(JobSystemTest, ConcurrentSchedulersWithDependenciesStress)
{
    const int kThreads = 3;
    const int kGroups = 3000;
    struct GroupRecord
    {
        std::atomic<int> jobs{0};
        std::atomic<int> completions{0};
        std::atomic<bool> done{false};
        int count = 0;
        GroupRecord* dependency = nullptr;
        // The jobs are passed as plain function pointers and so cannot capture the counter; each
        // record carries its address.
        std::atomic<int>* errors = nullptr;
    };
    std::atomic<int> errors{0};
    std::vector<std::vector<GroupRecord>> records(kThreads);
    // Whole vectors are built and moved in, since records with atomics can be neither copied nor
    // moved one by one.
    for (std::vector<GroupRecord>& list : records)
        list = std::vector<GroupRecord>(kGroups);

    auto job = [](void* data, unsigned) {
        GroupRecord* group = static_cast<GroupRecord*>(data);
        // done is set last in the dependency's completion, so a job that finds it false started
        // too early.
        if (group->dependency != nullptr && !group->dependency->done.load())
            group->errors->fetch_add(1);
        group->jobs.fetch_add(1);
    };
    auto completion = [](void* data) {
        GroupRecord* group = static_cast<GroupRecord*>(data);
        if (group->jobs.load() != group->count)
            group->errors->fetch_add(1);
        group->completions.fetch_add(1);
        group->done = true;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            std::vector<JobFence> fences(kGroups);
            for (int i = 0; i < kGroups; ++i)
            {
                GroupRecord& group = records[t][i];
                // Between 1 and 6 jobs, mixed by group and thread: group 4 of thread 1 gets 1 + 29
                // % 6 = 6.
                group.count = 1 + (i * 7 + t) % 6;
                group.errors = &errors;
                // Groups in threes share one dependency, the last group of the three before: 3, 4
                // and 5 depend on 2, and 6 on 5. The first three depend on nothing.
                int dependsOn = i >= 3 ? i - 1 - (i % 3) : -1;
                group.dependency = dependsOn >= 0 ? &records[t][dependsOn] : nullptr;
                JobFence dependency = dependsOn >= 0 ? fences[dependsOn] : JobFence();
                int flags = i % 4 == 0 ? kJobModeImmediate : kJobModeQueued;
                ScheduleJobForEachDepends(fences[i], job, &group, group.count, dependency, completion, flags);
                // Waits now and then while scheduling goes on, for group 39 at i = 49. A later
                // group depends on one at most three before it, so a fence cleared here is not
                // needed as a dependency again.
                if (i % 50 == 49)
                    SyncFence(fences[i - 10]);
            }
            for (JobFence& fence : fences)
                SyncFence(fence);
        });
    }
    // The records are plain to read only after every scheduling thread has waited for its fences
    // and ended.
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(0, errors.load());
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kGroups; ++i)
        {
            ASSERT_EQ(records[t][i].count, records[t][i].jobs.load()) << t << "/" << i;
            ASSERT_EQ(1, records[t][i].completions.load()) << t << "/" << i;
        }
    }
}

TEST(JobRanges, JobCountFollowsWorkersSizeAndCap)
{
    struct Case
    {
        // The expected values follow min(2 × workers + 2, ceil(count / minimum), 16): 1000 items
        // at 50 with 3 workers give min(8, 20, 16) = 8. 10 items at 50 give 1, and 100 workers run
        // into the cap of 16. The largest int with 7 workers gives 2 × 7 + 2 = 16.
        int count, minimum, workers, expected;
    } cases[] = {
        {1000, 50, 3, 8}, {10, 50, 3, 1},     {1000, 50, 0, 1}, {1000, 0, 3, 0},
        {100000, 1, 3, 8}, {100000, 1, 100, 16}, {0, 50, 3, 0},   {2147483647, 1000, 7, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " items, minimum " << c.minimum << ", " << c.workers << " workers");
        EXPECT_EQ(c.expected, CalculateJobCountForRange(c.count, c.minimum, c.workers));
    }
}

TEST(JobRanges, RangesCoverTheCountWithTheLastTakingTheRest)
{
    JobRange ranges[kMaxJobRanges];
    // ceil(10 / 4) = 3 items per range, so the last one gets the single item left over.
    ASSERT_EQ(4, BuildJobRangesForJobCount(ranges, 10, 4));
    const size_t expected[4][2] = {{0, 3}, {3, 3}, {6, 3}, {9, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i][0], ranges[i].start);
        EXPECT_EQ(expected[i][1], ranges[i].count);
        EXPECT_EQ(4u, ranges[i].rangeCount);
    }
    // Fewer ranges than jobs when the items run out.
    ASSERT_EQ(3, BuildJobRangesForJobCount(ranges, 9, 4));
    EXPECT_EQ(3u, ranges[2].count);
    EXPECT_EQ(0, BuildJobRangesForJobCount(ranges, 10, 0));
    EXPECT_EQ(0, BuildJobRangesForJobCount(ranges, 0, 4));
}

TEST(JobRanges, GlobalSplitUsesTheQueueWorkers)
{
    SetForcedProcessorCount(4);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    JobRange ranges[kMaxJobRanges];
    // Three workers allow 2 × 3 + 2 = 8 jobs, fewer than the 20 that 50 items per job would allow,
    // and 1000 / 8 is 125 each.
    ASSERT_EQ(8, BuildJobRanges(ranges, 1000, 50));
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ((size_t)i * 125, ranges[i].start);
        EXPECT_EQ(125u, ranges[i].count);
    }
    DestroyJobQueue();
    SetForcedProcessorCount(0);
    EXPECT_EQ(1, BuildJobRanges(ranges, 1000, 50)); // no queue: no workers
    EXPECT_EQ(1000u, ranges[0].count);
}

TEST_P(JobSystemTest, BatchedForEachRunsEveryIndexOnceInFewJobs)
{
    // Counts below, at and above one job's minimum; with workers the larger
    // ones are split, every index still runs exactly once.
    for (int count : {0, 1, 7, 8, 200})
    {
        IndexVisits visits;
        JobFence fence;
        JobForEachBatches batches;
        ScheduleJobForEachBatched(fence, batches, &VisitIndex, &visits, count, 8);
        // Up to 8 items make a single range, which runs on the caller and leaves the fence clear,
        // as does any count without workers; 200 items with three workers are split into 8 ranges.
        EXPECT_EQ(count > 8 && HasWorkers(), fence.HasGroup()) << count;
        // Waited for inside the loop, because the jobs read batches, which ends with this pass.
        SyncFence(fence);
        // Looks at all 200 counters, so an index run beyond a smaller count is found as well.
        for (int i = 0; i < kBlockedForEachCount; ++i)
            ASSERT_EQ(i < count ? 1 : 0, visits.visits[i].load()) << "count " << count << ", index " << i;
        if (count > 8 && HasWorkers())
        {
            EXPECT_EQ(CalculateJobCountForRange(count, 8), batches.rangeCount) << count;
        }

        IndexVisits waited;
        RunJobForEachBatched(&VisitIndex, &waited, count, 8);
        for (int i = 0; i < kBlockedForEachCount; ++i)
            ASSERT_EQ(i < count ? 1 : 0, waited.visits[i].load()) << "count " << count << ", index " << i;
    }
}

TEST_P(JobSystemTest, SharedForEachRunsEveryIndexOnceWhateverTheGrain)
{
    // Grains that divide the count, leave a short last chunk, exceed the
    // count, and a grain of 0 (taken as 1).
    for (int count : {0, 1, 5, kBlockedForEachCount})
    {
        for (int grain : {0, 1, 2, 7, 500})
        {
            IndexVisits visits;
            // 200 items at a grain of 7 end with a chunk of 4, and at 500 one job takes them all.
            RunJobForEachShared(&VisitIndex, &visits, count, grain);
            for (int i = 0; i < kBlockedForEachCount; ++i)
                ASSERT_EQ(i < count ? 1 : 0, visits.visits[i].load()) << "count " << count << ", grain " << grain << ", index " << i;
        }
    }
}

namespace
{
// Items of a stream: the producer marks one ready before publishing it; an
// item run before its mark counts as run early.
struct StreamItems
{
    static constexpr int kCount = 240;
    std::atomic<bool> ready[kCount];
    std::atomic<int> visits[kCount];
    std::atomic<int> early{0};
    StreamItems()
    {
        for (int i = 0; i < kCount; ++i)
        {
            ready[i] = false;
            visits[i] = 0;
        }
    }
};

void RunStreamItem(void* data, unsigned index)
{
    StreamItems& items = *static_cast<StreamItems*>(data);
    // Relaxed here and where the producer sets the mark, so seeing it depends on the order that
    // Publish and Finish give; the test brings none of its own.
    if (!items.ready[index].load(std::memory_order_relaxed))
        items.early.fetch_add(1);
    items.visits[index].fetch_add(1);
    // Long enough that the helpers overlap the producer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    while (std::chrono::steady_clock::now() < until)
    {
    }
}
}

// Items published one by one run once each, never before they are
// published, whether the helpers keep up, leave while the producer stalls
// (longer than they wait) or the last items (or all) come only with Finish.
TEST_P(JobSystemTest, AStreamRunsEachPublishedItemOnceAndNoneBeforeItsPublication)
{
    struct Case
    {
        const char* name;
        // At 61 the items 0 to 60 are published, so with a grain of 2 item 60 stands alone when
        // the stall begins.
        int stallAt;          // item before which the producer stalls (-1: never)
        int stallMilliseconds;
        int publishedBeforeFinish;
        int grain;
    };
    const Case cases[] = {
        {"steady", -1, 0, StreamItems::kCount, 2},
        {"a stall the helpers outwait", 61, 3, StreamItems::kCount, 2}, // odd: mid-grain
        {"the rest given by Finish", -1, 0, 100, 3},
        {"grain 0 means 1", -1, 0, StreamItems::kCount, 0},
        // The caller and the helpers meet from both ends of the whole range.
        {"everything given by Finish", -1, 0, 0, 1},
        {"everything given by Finish, grain 7", -1, 0, 0, 7},
    };
    for (const Case& c : cases)
    {
        StreamItems items;
        // Declared after items and so destroyed first: its destructor waits for the helpers while
        // the items still exist.
        JobItemStream stream;
        stream.Open(&RunStreamItem, &items, c.grain);
        EXPECT_TRUE(stream.IsOpen()) << c.name;
        for (int i = 0; i < StreamItems::kCount; ++i)
        {
            if (i == c.stallAt)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMilliseconds));
            // The mark is set before the item is published; the other way round a helper could run
            // it unmarked and count it as early.
            items.ready[i].store(true, std::memory_order_relaxed);
            // The value is a count, not an index: i + 1 lets item i run.
            if (i < c.publishedBeforeFinish)
                stream.Publish(i + 1);
        }
        // Names the full count, so it also hands over the items that were never published, such as
        // 100 to 239 in the third case.
        stream.Finish(StreamItems::kCount);
        EXPECT_FALSE(stream.IsOpen()) << c.name;
        EXPECT_EQ(0, items.early.load()) << c.name;
        for (int i = 0; i < StreamItems::kCount; ++i)
            ASSERT_EQ(1, items.visits[i].load()) << c.name << ", item " << i;
    }
}

namespace
{
// Items of one run of a reused stream: some take long, so that a helper is
// still inside one when the producer finishes.
struct RunItems
{
    static constexpr int kCount = 40;
    std::atomic<int> visits[kCount];
    // visits is counted at an item's start and ended set at its end, so an item still running
    // shows as visited but not ended.
    std::atomic<bool> ended[kCount];
    void Reset()
    {
        for (int i = 0; i < kCount; ++i)
        {
            visits[i] = 0;
            ended[i] = false;
        }
    }
};

void RunRunItem(void* data, unsigned index)
{
    RunItems& items = *static_cast<RunItems*>(data);
    items.visits[index].fetch_add(1);
    // Every fifth item, so eight of the 40 are long and spread over the whole run.
    if (index % 5 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    items.ended[index].store(true, std::memory_order_relaxed);
}
}

// Finish leaves the helpers behind but not their items: each item taken has
// ended (and its writes are seen) when it returns, run after run of one
// stream, whose next run takes other items.
TEST_P(JobSystemTest, AStreamFinishesOnlyOnceEveryTakenItemHasEnded)
{
    // Two sets in turn, so a helper left from the previous run that touched an item would change a
    // set this run does not use.
    RunItems runs[2];
    JobItemStream stream;
    for (int run = 0; run < 24; ++run)
    {
        RunItems& items = runs[run % 2];
        // This set was last used two runs ago, and that run's items had all ended when its Finish
        // returned.
        items.Reset();
        // Between 34 and 40 items, so the counters past the count must stay 0.
        const int count = RunItems::kCount - run % 7;
        stream.Open(&RunRunItem, &items, 1 + run % 3);
        for (int i = 0; i < count; ++i)
            stream.Publish(i + 1);
        stream.Finish(count);
        RunItems& other = runs[(run + 1) % 2];
        for (int i = 0; i < RunItems::kCount; ++i)
        {
            const bool taken = i < count;
            ASSERT_EQ(taken ? 1 : 0, items.visits[i].load()) << "run " << run << ", item " << i;
            // A relaxed read: that the helper's writes are visible here has to come from Finish.
            ASSERT_EQ(taken, items.ended[i].load(std::memory_order_relaxed)) << "run " << run << ", item " << i;
            // In the first run the other set has not been reset yet and holds nothing to compare.
            if (run > 0)
            {
                // The previous run had its own count, 40 - (run - 1) % 7, and its counters must
                // still be as that run left them.
                ASSERT_EQ(i < RunItems::kCount - (run - 1) % 7 ? 1 : 0, other.visits[i].load()) << "run " << run << ", item " << i;
            }
        }
    }
}

TEST(JobRanges, BlockBuilderFillsBlocksAcrossArrays)
{
    BlockRangeBuilder builder(10);
    std::pair<size_t, size_t> first = builder.AddArray(4);
    EXPECT_EQ(0u, first.first);
    EXPECT_EQ(1u, first.second);
    // Block 0 has room for 6 more after the first 4 items, so 23 splits into 6, 10 and 7, starting
    // at 0, 6 and 16 within the array.
    std::pair<size_t, size_t> second = builder.AddArray(23);
    EXPECT_EQ(1u, second.first);
    EXPECT_EQ(3u, second.second); // 6 fill block 0, then 10, then 7
    std::pair<size_t, size_t> empty = builder.AddArray(0);
    EXPECT_EQ(0u, empty.second);
    EXPECT_EQ(3, builder.GetBlockCount());
    // The empty array adds no range but still takes an array index.
    EXPECT_EQ(3, builder.GetArrayCount());

    struct Expected
    {
        size_t start, count;
        int array, block;
    } expected[] = {{0, 4, 0, 0}, {0, 6, 1, 0}, {6, 10, 1, 1}, {16, 7, 1, 2}};
    ASSERT_EQ(4u, builder.GetRanges().size());
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const BlockRangeBuilder::Range& range = builder.GetRanges()[i];
        EXPECT_EQ(expected[i].start, range.start);
        EXPECT_EQ(expected[i].count, range.count);
        EXPECT_EQ(expected[i].array, range.arrayIndex);
        EXPECT_EQ(expected[i].block, range.blockIndex);
    }
}

TEST(JobSystemWithoutQueue, SchedulingRunsTheWorkOnTheCallerWithAnAssert)
{
    // Holds only because the tests with a queue destroy it at their end.
    ASSERT_EQ(nullptr, GetJobQueue());
    LogCapture capture;
    std::atomic<int> counter{0};
    JobFence fence;
    ScheduleJob(fence, &Increment, &counter);
    // Read without a wait: the job ran inside ScheduleJob on this thread, and the fence never
    // received a group.
    EXPECT_EQ(1, counter.load());
    EXPECT_FALSE(fence.group);
    EXPECT_EQ(1u, capture.CountContaining("no job queue exists"));
    EXPECT_FALSE(ExecuteOneJobOrGroup());
    EXPECT_EQ(0, GetJobQueueThreadCount());
}

TEST(JobSystemLifecycle, CreatingTwiceIsRefusedAndDestroyIsRepeatable)
{
    SetForcedProcessorCount(2);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    JobQueue* queue = GetJobQueue();
    {
        LogCapture capture;
        CreateJobQueue("Velmo Job System", "Worker Thread");
        EXPECT_EQ(1u, capture.CountContaining("already exists"));
    }
    // The refused call must leave the first queue in place, not replace it.
    EXPECT_EQ(queue, GetJobQueue());
    DestroyJobQueue();
    // The second call finds the pointer already null and returns.
    DestroyJobQueue();
    EXPECT_EQ(nullptr, GetJobQueue());
    // The worker threads are gone too, not just the pointer to their queue.
    EXPECT_EQ(0, WaitForThreadsNamed("Worker Thread", 0));
    SetForcedProcessorCount(0);
}
