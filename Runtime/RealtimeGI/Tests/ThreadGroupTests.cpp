/*
 * Checks that a group of worker threads runs work records on its own named threads, and that Stop
 * before Start and a repeated Start both work. NamingTask notes what a worker did, and the tests
 * read those notes once Execute has returned. Execute gets no record count, so the tests pass one
 * record per thread of the group.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RealtimeGI/HLRTThreadGroup.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Records which thread ran it and how often.
class NamingTask : public Enlighten::TaskProcessor
{
public:
    bool ProcessTask(int64_t slot) override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::memcpy(seenName, name, sizeof(seenName));
        lastSlot = slot;
        // True asks for another step: the calls return true, true, false, so a record without a
        // limiter takes exactly three steps.
        return ++steps < 3;
    }
    char seenName[32] = {};
    std::atomic<int> steps{0};
    int64_t lastSlot = -1;
};
} // namespace

TEST(HLRTThreadGroup, OneThreadRunsOneRecordOnAnEnlightenWorker)
{
    HLRTThreadGroup group(1);
    LogCapture log;
    group.Start();
    EXPECT_NE(log.GetConsoleText().find("Setting up 1 worker threads for Enlighten.\n"), core_string::npos);
    ASSERT_EQ(group.GetNumThreads(), 1);
    ASSERT_NE(group.GetThread(0), nullptr);
    EXPECT_STREQ(group.GetThread(0)->GetName(), "EnlightenWorker");
    NamingTask task;
    Enlighten::WorkRecord record{&task, nullptr, 42};
    group.Execute(&record);
    EXPECT_EQ(task.steps.load(), 3); // returned only after the record was done
    // The name has 15 characters, which with the terminator just fills the 16 bytes Linux allows
    // for a thread name.
    EXPECT_STREQ(task.seenName, "EnlightenWorker");
    EXPECT_EQ(task.lastSlot, 42);
    EXPECT_EQ(group.RunningThreads(), 1u);
    group.Stop();
    EXPECT_EQ(group.RunningThreads(), 0u);
    EXPECT_EQ(group.GetThread(0), nullptr);
}

TEST(HLRTThreadGroup, StoppingANeverStartedGroupDoesNothing)
{
    HLRTThreadGroup group(3);
    group.Stop();
    EXPECT_EQ(group.RunningThreads(), 0u);
    EXPECT_EQ(group.GetNumThreads(), 3);
    group.Start();
    EXPECT_EQ(group.RunningThreads(), 3u);
    group.Start(); // restarts cleanly
    EXPECT_EQ(group.RunningThreads(), 3u);
}

TEST(HLRTThreadGroup, LimiterStopsAWorkRecordEarly)
{
    class StopAtOnce : public Enlighten::ILimiter
    {
    public:
        bool ShouldStop() override { return true; }
    } limiter;
    HLRTThreadGroup group(2);
    group.Start();
    NamingTask first, second;
    Enlighten::WorkRecord records[2] = {{&first, &limiter, 0}, {&second, nullptr, 1}};
    group.Execute(records);
    // The limiter wants to stop from the start, yet one step still runs; the second record has no
    // limiter and gets its full three.
    EXPECT_EQ(first.steps.load(), 1);
    EXPECT_EQ(second.steps.load(), 3);
}
