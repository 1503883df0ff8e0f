/*
 * Exercises threads, mutexes, semaphores, the clock, the random state and the processor count as
 * gtest cases. The cases that collect results from another thread hand a probe struct on the
 * test's stack to Run as user data, let the entry function fill it, and read it after WaitForExit
 * has joined the thread, so its plain fields need no lock. The main-thread identity and the forced
 * processor count outlive a case, so the case that changes one puts it back before it ends.
 */
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>

#include "Runtime/Base/MainThreadCheck.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/RandomState.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/Tests/ThreadStateProbe.h"

namespace
{
std::string CurrentThreadName()
{
    // Linux limits a thread name to 16 bytes with its terminator, so 32 always suffice.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

struct NameProbe
{
    std::string name;
    // Starts at the value the test rejects, so an entry function that never ran is noticed.
    bool wasMainThread = true;
};

void* RecordName(void* data)
{
    NameProbe* probe = static_cast<NameProbe*>(data);
    probe->name = CurrentThreadName();
    probe->wasMainThread = IsMainThread();
    return nullptr;
}

// Takes the Thread itself as user data. It returns only once the quit flag is up, so a join
// without a quit signal would wait forever.
void* LoopUntilQuit(void* data)
{
    Thread* self = static_cast<Thread*>(data);
    while (!self->IsQuitSignaled())
        Thread::Sleep(0.001);
    return nullptr;
}
}

TEST(Thread, NamedThreadCarriesItsNameCutToFifteenCharacters)
{
    // SetCurrentThreadName copies at most 15 characters: "BackgroundWorker" has 16 and loses its
    // final "r". Uncut, pthread_setname_np would refuse the longer names and the thread would keep
    // its inherited one.
    struct Case
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Worker Thread", "Worker Thread"},
        {"BackgroundWorker", "BackgroundWorke"},
        {"BatchDeleteObjects", "BatchDeleteObje"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NameProbe probe;
        Thread thread;
        // Must precede Run, because StartThread applies the name just once, before it calls the
        // entry function.
        thread.SetName(c.name);
        thread.Run(&RecordName, &probe);
        thread.WaitForExit(false);
        EXPECT_EQ(c.expected, probe.name);
        EXPECT_FALSE(probe.wasMainThread);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(Thread, UnnamedThreadKeepsTheInheritedName)
{
    NameProbe probe;
    Thread thread;
    thread.Run(&RecordName, &probe);
    thread.WaitForExit(false);
    // A new Linux thread takes over its creator's name, and StartThread sets none when m_Name is
    // null.
    EXPECT_EQ(CurrentThreadName(), probe.name);
}

TEST(Thread, WaitForExitRaisesTheQuitFlagTheLoopPolls)
{
    Thread thread;
    thread.Run(&LoopUntilQuit, &thread);
    // Cannot race with the new thread: Run raises the running flag before creating it, and the
    // loop cannot end before a quit signal.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit(true);
    EXPECT_TRUE(thread.IsQuitSignaled());
    EXPECT_FALSE(thread.IsRunning());
    // Run clears the flag again.
    thread.Run(&LoopUntilQuit, &thread);
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.SignalQuit();
    thread.WaitForExit(false);
}

TEST(Thread, WaitForExitWithoutAThreadOnlyClearsTheRunningFlag)
{
    LogCapture capture;
    Thread never;
    // With no thread there is nothing to join, and the quit request is passed on only while the
    // running flag is up. So even the call with true leaves the quit flag down and logs nothing.
    never.WaitForExit(false);
    never.WaitForExit(true);
    EXPECT_FALSE(never.IsRunning());
    EXPECT_FALSE(never.IsQuitSignaled());
    EXPECT_EQ(0u, capture.GetCount());
}

namespace
{
struct SelfJoin
{
    Thread thread;
    // Orders Run's store of the thread handle before WaitForExit, on the new thread, compares and
    // clears that handle.
    Semaphore go;
};

void* JoinSelf(void* data)
{
    SelfJoin* self = static_cast<SelfJoin*>(data);
    self->go.WaitForSignal(); // until Run has returned on the creating thread
    self->thread.WaitForExit(false);
    return nullptr;
}
}

TEST(Thread, JoiningItselfLogsBothMessagesAndReturns)
{
    LogCapture capture;
    SelfJoin self;
    self.thread.SetName("SelfJoiner");
    self.thread.Run(&JoinSelf, &self);
    self.go.Signal();
    // The thread cleared its own handle and detached; wait until it is done.
    while (self.thread.IsRunning())
        Thread::Sleep(0.001);
    // WaitForExit recognises its own handle, logs this message, then uses EDEADLK as the result
    // without calling pthread_join, which logs the second one.
    EXPECT_EQ(1u, capture.CountMessage("***Thread 'SelfJoiner' tried to join itself!***"));
    EXPECT_EQ(1u, capture.CountContaining("Error joining threads: "));
}

TEST(Thread, PriorityStoredWhileNotRunningAndMappedAroundTheDefault)
{
    Thread thread;
    thread.SetPriority(Thread::kNormalPriority);
    EXPECT_EQ(Thread::kNormalPriority, thread.GetPriority());
    thread.SetPriority(Thread::kLowPriority);
    EXPECT_EQ(Thread::kLowPriority, thread.GetPriority());

    // For range 15 to 47 with default 31, priority 1 gives 15 + (31 - 15) / 2 = 23. Priorities 0
    // and 3 match no named case and fall to the minimum. In the last row the integer division
    // drops the half: 1 + (2 - 1) / 2 = 1.
    struct Case
    {
        int priority, minimum, maximum, defaultPriority, expected;
    } cases[] = {
        {1, 15, 47, 31, 23}, {4, 15, 47, 31, 47}, {2, 15, 47, 31, 31}, {0, 15, 47, 31, 15},
        {3, 15, 47, 31, 15}, {1, 0, 0, 0, 0},     {1, 1, 99, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << " min " << c.minimum << " default "
                                        << c.defaultPriority);
        EXPECT_EQ(c.expected, Thread::ComputeSchedulingPriority(c.priority, c.minimum, c.maximum, c.defaultPriority));
    }
}

TEST(Thread, SleepSplitsIntoWholeSecondsAndMicroseconds)
{
    struct Case
    {
        double seconds;
        time_t whole;
        long micro;
    } cases[] = {
        {1.5, 1, 500000}, {0.0000004, 0, 0}, {2.0, 2, 0}, {0.25, 0, 250000}, {0.0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        // No row expects -7, so an output left unwritten fails the comparison.
        time_t whole = -7;
        long micro = -7;
        Thread::SplitSleepTime(c.seconds, whole, micro);
        EXPECT_EQ(c.whole, whole);
        EXPECT_EQ(c.micro, micro);
    }
}

TEST(Thread, MainThreadIdentity)
{
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(pthread_equal(GetCurrentThreadID(), pthread_self()));
    EXPECT_FALSE(PrefersExitOnFatalError());
}

// The start-up may name another thread the main one: from then on only that
// thread answers yes, and the one that ran the initialisers no longer does.
// The inline test of the hot guards answers as IsMainThread on both.
TEST(Thread, MainThreadIdentityMovesToTheThreadNamedMain)
{
    struct Handover
    {
        // Each field starts at the opposite of its expected value, so a lambda that did not run
        // fails all four checks.
        bool before = true, beforeInline = true, after = false, afterInline = false;
    } handover;
    Thread thread;
    thread.Run(
        [](void* data) -> void* {
            Handover* seen = static_cast<Handover*>(data);
            seen->before = IsMainThread();
            seen->beforeInline = IsMainThreadInline();
            SetCurrentThreadAsMainThread();
            seen->after = IsMainThread();
            seen->afterInline = IsMainThreadInline();
            return nullptr;
        },
        &handover);
    thread.WaitForExit(false);
    EXPECT_FALSE(handover.before);
    EXPECT_FALSE(handover.beforeInline);
    EXPECT_TRUE(handover.after);
    EXPECT_TRUE(handover.afterInline);
    EXPECT_FALSE(IsMainThread());
    EXPECT_FALSE(IsMainThreadInline());
    // Takes the role back, since the named thread has ended and other cases expect the test thread
    // to be the main one.
    SetCurrentThreadAsMainThread();
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(IsMainThreadInline());
}

namespace
{
struct LockProbe
{
    Mutex* mutex;
    bool tookLock;
};

void* TryTakeLock(void* data)
{
    LockProbe* probe = static_cast<LockProbe*>(data);
    probe->tookLock = probe->mutex->TryLock();
    // The thread that took the lock has to release it before it ends, or the mutex would stay
    // owned.
    if (probe->tookLock)
        probe->mutex->Unlock();
    return nullptr;
}

// Needs a second thread because the mutex is recursive: the owner's own TryLock would succeed.
// TryLock does not wait, so the join returns even while the caller holds the mutex.
bool OtherThreadCanLock(Mutex& mutex)
{
    LockProbe probe{&mutex, false};
    Thread thread;
    thread.Run(&TryTakeLock, &probe);
    thread.WaitForExit(false);
    return probe.tookLock;
}
}

TEST(Mutex, IsRecursiveAndHeldUntilUnlockedAsOften)
{
    Mutex mutex;
    {
        Mutex::AutoLock outer(mutex);
        // The hold count goes from 1 to 2 here, to 3 with Lock, and back to 1 after two Unlocks.
        // AutoLock's own hold therefore still keeps the other thread out.
        EXPECT_TRUE(mutex.TryLock()); // same thread again
        mutex.Lock();
        mutex.Unlock();
        mutex.Unlock();
        EXPECT_FALSE(OtherThreadCanLock(mutex));
    }
    EXPECT_TRUE(OtherThreadCanLock(mutex));
}

TEST(Semaphore, KeepsSignalsGivenBeforeWaitingAndTimesOut)
{
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.WaitForSignal(1));
    semaphore.Signal();
    semaphore.Signal();
    // Two signals pay for exactly two waits: this one, which need not block, and the untimed one
    // below. If signals were merged into one, the untimed wait would hang.
    EXPECT_TRUE(semaphore.WaitForSignal(0));
    semaphore.WaitForSignal();
    EXPECT_FALSE(semaphore.WaitForSignal(1));

    semaphore.Signal();
    semaphore.Reset();
    EXPECT_FALSE(semaphore.WaitForSignal(1));
}

namespace
{
struct WakeProbe
{
    Semaphore semaphore;
    pid_t waiter = 0;
};

void* SignalOnceTheWaiterBlocks(void* data)
{
    WakeProbe* probe = static_cast<WakeProbe*>(data);
    // The condition never holds, so the wait ends only when the kernel reports the waiter asleep
    // or gone.
    WaitUntilThreadBlocks(probe->waiter, [] { return false; });
    probe->semaphore.Signal();
    return nullptr;
}
}

TEST(Semaphore, WakesAWaiterFromAnotherThread)
{
    WakeProbe probe;
    // Stored before Run because the new thread reads it at once.
    probe.waiter = CurrentKernelThreadID();
    Thread thread;
    thread.Run(&SignalOnceTheWaiterBlocks, &probe);
    // The time limit turns a lost wake-up into a failed check instead of a hang.
    EXPECT_TRUE(probe.semaphore.WaitForSignal(10000));
    thread.WaitForExit(false);
}

TEST(Clock, TimeSinceStartupFollowsTheMonotonicClock)
{
    EXPECT_EQ(1000000000ull, TicksToNanoseconds(1000000000ull));
    double first = GetTimeSinceStartup();
    EXPECT_GE(first, 0.0);
    uint64_t startTicks = GetCurrentTicks();
    Thread::Sleep(0.02);
    double second = GetTimeSinceStartup();
    uint64_t elapsed = TicksToNanoseconds(GetCurrentTicks() - startTicks);
    // Only lower bounds are checked, as a sleep may last longer than asked. The sleep lies between
    // both pairs of readings, and 0.02 seconds are 20000000 nanoseconds.
    EXPECT_GE(second - first, 0.02);
    EXPECT_GE(elapsed, 20000000ull);
}

TEST(RandomState, SeedAndStepsMatchTheXorshiftDefinition)
{
    RandomState state = MakeRandomState(0);
    EXPECT_EQ(0u, state.x);
    EXPECT_EQ(1u, state.y);
    // Each seed word is the previous one times 1812433253 plus 1, modulo 2^32: 0, 1, 1812433254,
    // 1900727103.
    EXPECT_EQ(1812433254u, state.z);
    EXPECT_EQ(1900727103u, state.w);

    // Reference values computed independently of this code.
    const uint32_t expected[] = {1900725526u, 1900725046u, 559298752u};
    // In the first step x is 0, so only w counts: 1900727103 ^ (1900727103 >> 19) = 1900725526.
    for (uint32_t value : expected)
        EXPECT_EQ(value, AdvanceRandomState(state));
    EXPECT_EQ(1900727103u, state.x); // the words shift down one per step
}

TEST(RandomState, FloatsStayInTheUnitInterval)
{
    RandomState state = MakeRandomState(12345);
    // Start at the opposite ends, so that values drawn from the interval pull them apart. The
    // fixed seed makes every run draw the same sequence.
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 100000; ++i)
    {
        float value = RandomStateGetFloat(state);
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
    }
    EXPECT_LT(lowest, 0.001f);
    EXPECT_GT(highest, 0.999f);

    RandomState& global = GetGlobalRandomState();
    EXPECT_EQ(&global, &GetGlobalRandomState());
}

TEST(ProcessorCount, CanBeForcedAndRestored)
{
    int system = GetProcessorCount();
    EXPECT_GE(system, 1);
    SetForcedProcessorCount(1);
    EXPECT_EQ(1, GetProcessorCount());
    EXPECT_EQ(1, GetProcessorCountForJobs());
    SetForcedProcessorCount(6);
    EXPECT_EQ(6, GetProcessorCountForJobs());
    // Zero lifts the override, and the count read at the start must come back.
    SetForcedProcessorCount(0);
    EXPECT_EQ(system, GetProcessorCount());
}
