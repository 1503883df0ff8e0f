/*
 * Drives PreloadManager with scripted operations and checks when they are performed, integrated,
 * cancelled and destroyed. An operation is queued by the main thread, performed on the loading
 * thread and integrated back on the main thread during Update, CompleteAll or Stop. Both threads
 * report to a shared, locked event log, which the tests compare with the expected order. Atomic
 * switches on the operations let a test hold either side at a chosen point, and reference counts
 * plus a static destruction counter show who still owns an operation.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Threads/Tests/ThreadStateProbe.h"

namespace
{
// What operations did, in order, across threads.
struct EventLog
{
    // Guards events, since Perform adds from the loading thread while IntegrateMainThread adds
    // from the main thread.
    std::mutex mutex;
    std::vector<std::string> events;
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so callers can walk it while the loading thread keeps
    // adding.
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// The manager's questions are answered from fields that a test sets. Those changed while the
// loading thread may be running are atomic; parallel is a plain bool, so it must be set before
// Enqueue.
class TestOperation : public PreloadManagerOperation
{
public:
    TestOperation(EventLog& log, const char* name, int priority = 0)
        : PreloadManagerOperation(kMemManager), m_Log(log), m_Name(name)
    {
        SetPriority(priority);
    }
    ~TestOperation() override { ++s_Destroyed; }

    void Perform() override
    {
        // Stored before the event is logged, so a test that has seen the perform event can rely on
        // a nonzero thread ID.
        performer = CurrentKernelThreadID();
        m_Log.Add("perform " + m_Name);
        // Blocks while gated is true and returns at once when it is false, so an operation whose
        // gate was never closed passes straight through.
        gated.wait(true);
    }
    bool CanIntegrate(int) override
    {
        // The exchange clears the request as it reads it, so one request opens the gate once,
        // however often the manager polls.
        if (openGateOnCanIntegrate.exchange(false))
            OpenGate();
        return canIntegrate.load();
    }
    void OpenGate()
    {
        // The value must change before the notification: a woken waiter checks it again and would
        // go back to sleep if it still read true.
        gated = false;
        gated.notify_all();
    }
    void IntegrateMainThread() override { m_Log.Add("integrate " + m_Name); }
    bool GetAllowSceneActivation() const override { return allowActivation.load(); }
    bool MustCompleteNextFrame() const override { return mustComplete.load(); }
    bool AllowParallelExecution() const override { return parallel; }

    std::atomic<bool> canIntegrate{true};
    std::atomic<bool> allowActivation{true};
    std::atomic<bool> mustComplete{false};
    std::atomic<bool> gated{false}; // Perform waits while set
    // The next CanIntegrate (a main-thread call) opens the gate.
    std::atomic<bool> openGateOnCanIntegrate{false};
    // Zero until Perform starts, so it also tells whether the operation was taken at all.
    std::atomic<pid_t> performer{0}; // the thread that ran Perform
    bool parallel = true;
    static std::atomic<int> s_Destroyed;

private:
    EventLog& m_Log;
    std::string m_Name;
};
// Shared by all operations in the process, so tests that check it have to start from zero.
std::atomic<int> TestOperation::s_Destroyed{0};

// The main thread's frames until the condition holds (at most ~3 s).
template<class Condition>
bool PumpUntil(PreloadManager& manager, Condition condition)
{
    // Each round is one frame, and the condition is tested before Update: if it already holds, no
    // frame runs and the manager's state is left as it was.
    for (int frame = 0; frame < 3000; ++frame)
    {
        if (condition())
            return true;
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Polls without calling Update, for conditions the loading thread reaches by itself. Use it where
// an extra frame would disturb the state under test.
template<class Condition>
bool WaitFor(Condition condition)
{
    for (int i = 0; i < 3000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

std::vector<std::string> EventsStartingWith(EventLog& log, const char* prefix)
{
    std::vector<std::string> events;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const std::string& event : log.Get())
        if (event.rfind(prefix, 0) == 0)
            events.push_back(event);
    return events;
}

// The log is a fixture member, so it outlives a manager declared in the test body and the
// operations that hold a reference to it.
class PreloadManagerTest : public testing::Test
{
protected:
    void SetUp() override { TestOperation::s_Destroyed = 0; }
    EventLog m_Log;
};

// Passed as the user pointer of a completion callback. Calls and cleanups are counted apart
// because a cancelled callback must still clean up, without being called.
struct CallbackRecord
{
    int calls = 0;
    int cleanups = 0;
    Object* target = nullptr;
};
void CountCall(Object* target, void* user)
{
    static_cast<CallbackRecord*>(user)->calls++;
    static_cast<CallbackRecord*>(user)->target = target;
}
void CountCleanup(void* user)
{
    static_cast<CallbackRecord*>(user)->cleanups++;
}
}

TEST_F(PreloadManagerTest, FreshOperationReportsItsDefaults)
{
    TestOperation* operation = new (VELMO_MALLOC(kMemManager, sizeof(TestOperation))) TestOperation(m_Log, "fresh");
    AsyncOperation* base = operation;
    EXPECT_FALSE(base->IsDone());
    EXPECT_EQ(0.0f, base->GetProgress());
    EXPECT_EQ(0, base->GetPriority());
    // The creator starts with one reference, so the single release at the end destroys the
    // operation.
    EXPECT_EQ(1, base->GetReferenceCount());
    // Only a scene load overrides activation; the plain flag is ignored.
    EXPECT_TRUE(static_cast<PreloadManagerOperation*>(operation)->PreloadManagerOperation::GetAllowSceneActivation());
    operation->PreloadManagerOperation::SetAllowSceneActivation(false);
    // Naming the base class bypasses TestOperation's override, which would answer from
    // allowActivation instead.
    EXPECT_TRUE(operation->PreloadManagerOperation::GetAllowSceneActivation());
    ReleaseAsyncOperation(base);
    EXPECT_EQ(1, TestOperation::s_Destroyed.load());
}

TEST_F(PreloadManagerTest, IntegrationBudgetFollowsTheThreadPriority)
{
    // Indexed by priority: 0 gives 2, 2 gives 10 and 4 gives 50. Values outside 0 to 4, such as 7
    // and -1, get 4, the same as priorities 1 and 3.
    const int expected[] = {2, 4, 10, 4, 50};
    for (int priority = 0; priority < 5; ++priority)
        EXPECT_EQ(expected[priority], PreloadManager::GetIntegrationBudget(priority)) << priority;
    EXPECT_EQ(4, PreloadManager::GetIntegrationBudget(7));
    EXPECT_EQ(4, PreloadManager::GetIntegrationBudget(-1));
    PreloadManager manager;
    EXPECT_EQ(Thread::kBelowNormalPriority, manager.GetThreadPriority());
}

TEST_F(PreloadManagerTest, HigherPriorityRunsFirstAndIntegratesInTakenOrder)
{
    PreloadManager manager;
    // The lowest priority is queued first, so plain queue order would give 0, 5a, 5b. The two
    // operations with priority 5 show that equals keep the order in which they were queued.
    TestOperation* low = VELMO_NEW(TestOperation, kMemManager)(m_Log, "0", 0);
    TestOperation* first = VELMO_NEW(TestOperation, kMemManager)(m_Log, "5a", 5);
    TestOperation* second = VELMO_NEW(TestOperation, kMemManager)(m_Log, "5b", 5);
    for (TestOperation* operation : {low, first, second})
    {
        manager.Enqueue(operation);
        // One reference belongs to the creator and one to the queue.
        EXPECT_EQ(2, operation->GetReferenceCount());
        // Fired and forgotten: the queue's reference keeps it alive.
        ReleaseAsyncOperation(operation);
    }
    // All three are queued before the thread exists, so its first choice is made among all of them
    // and the expected order does not depend on timing.
    EXPECT_FALSE(manager.IsThreadRunning()) << "the thread starts with the first frame that has work";
    ASSERT_TRUE(PumpUntil(manager, [&] { return !manager.HasWork(); }));
    // Performing runs ahead of integrating: each side has its own order.
    const std::vector<std::string> expectedPerforms = {"perform 5a", "perform 5b", "perform 0"};
    const std::vector<std::string> expectedIntegrates = {"integrate 5a", "integrate 5b", "integrate 0"};
    EXPECT_EQ(expectedPerforms, EventsStartingWith(m_Log, "perform"));
    EXPECT_EQ(expectedIntegrates, EventsStartingWith(m_Log, "integrate"));
    // The creator's references are already gone, so the pointers must not be used after the pump;
    // only the log and the counter can still be read.
    EXPECT_EQ(3, TestOperation::s_Destroyed.load()) << "destroyed once each, after integration";
    manager.Stop();
}

TEST_F(PreloadManagerTest, FrontOperationThatMayNotIntegrateHoldsBackTheRest)
{
    // Variant 0 withholds activation and ends with CompleteAll, variant 1 refuses CanIntegrate and
    // later allows it, and variant 2 withholds activation and ends with Stop.
    for (int variant = 0; variant < 3; ++variant)
    {
        SCOPED_TRACE(variant);
        TestOperation::s_Destroyed = 0;
        EventLog log;
        PreloadManager manager;
        TestOperation* blocking = VELMO_NEW(TestOperation, kMemManager)(log, "blocking");
        TestOperation* later = VELMO_NEW(TestOperation, kMemManager)(log, "later");
        if (variant == 1)
            blocking->canIntegrate = false;
        else
            blocking->allowActivation = false;
        manager.Enqueue(blocking);
        manager.Enqueue(later);
        // Once the later operation is performed, the loading thread has moved past the blocked
        // one, so only the integration order can be holding it back.
        ASSERT_TRUE(PumpUntil(manager, [&] { return later->GetState() == PreloadManagerOperation::kPerformed; }));
        for (int frame = 0; frame < 5; ++frame)
            manager.Update();
        EXPECT_FALSE(blocking->IsDone());
        EXPECT_FALSE(later->IsDone()) << "frame after frame";

        if (variant == 0)
            manager.CompleteAll(); // integrates regardless of activation
        else if (variant == 1)
        {
            blocking->canIntegrate = true;
            // Both are already performed, so a single frame is enough to integrate the front
            // operation and the one behind it.
            manager.Update();
        }
        else
            manager.Stop();
        // Stop is held to the same result as the other two endings: operations that were already
        // performed are integrated, not cancelled, even with activation withheld.
        EXPECT_TRUE(blocking->IsDone());
        EXPECT_TRUE(later->IsDone());
        const std::vector<std::string> expected = {"integrate blocking", "integrate later"};
        EXPECT_EQ(expected, EventsStartingWith(log, "integrate"));
        ReleaseAsyncOperation(blocking);
        ReleaseAsyncOperation(later);
        EXPECT_EQ(2, TestOperation::s_Destroyed.load());
    }
}

TEST_F(PreloadManagerTest, OperationThatMayNotRunInParallelKeepsTheThreadWaiting)
{
    PreloadManager manager;
    TestOperation* exclusive = VELMO_NEW(TestOperation, kMemManager)(m_Log, "exclusive");
    // Set before Enqueue, because the loading thread may read this plain field once the operation
    // is queued.
    exclusive->parallel = false;
    exclusive->allowActivation = false; // keeps it waiting for integration for a while
    TestOperation* next = VELMO_NEW(TestOperation, kMemManager)(m_Log, "next");
    manager.Enqueue(exclusive);
    manager.Enqueue(next);
    ASSERT_TRUE(PumpUntil(manager, [&] { return exclusive->GetState() == PreloadManagerOperation::kPerformed; }));
    // The loading thread blocks until the integration instead of taking the next one.
    EXPECT_EQ(kProbedThreadBlocked, WaitUntilThreadBlocks(exclusive->performer.load(), [&] { return next->performer.load() != 0; }));
    EXPECT_EQ((std::vector<std::string>{"perform exclusive"}), m_Log.Get()) << "nothing starts before the integration";
    exclusive->allowActivation = true;
    ASSERT_TRUE(PumpUntil(manager, [&] { return next->IsDone(); }));
    // The whole log can be compared here, not just each side's events: the exclusive operation
    // makes performing and integrating take turns across the two threads.
    EXPECT_EQ((std::vector<std::string>{"perform exclusive", "integrate exclusive", "perform next", "integrate next"}), m_Log.Get());
    ReleaseAsyncOperation(exclusive);
    ReleaseAsyncOperation(next);
}

TEST_F(PreloadManagerTest, AnOperationThatMustCompleteMakesUpdateFinishEverything)
{
    PreloadManager manager;
    TestOperation* ordinary = VELMO_NEW(TestOperation, kMemManager)(m_Log, "ordinary");
    TestOperation* urgent = VELMO_NEW(TestOperation, kMemManager)(m_Log, "urgent");
    // The urgent operation is second in the queue, so finishing it means finishing the ordinary
    // one in front of it too.
    urgent->mustComplete = true;
    manager.Enqueue(ordinary);
    manager.Enqueue(urgent);
    // A single frame has to start the thread, wait for both operations to be performed and
    // integrate them.
    manager.Update();
    EXPECT_FALSE(manager.HasWork());
    EXPECT_TRUE(ordinary->IsDone());
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_EQ(Thread::kBelowNormalPriority, manager.GetThreadPriority()) << "restored after completing";
    ReleaseAsyncOperation(ordinary);
    ReleaseAsyncOperation(urgent);
}

TEST_F(PreloadManagerTest, StopCancelsOperationsNeverTaken)
{
    {
        // The thread never ran: both are cancelled.
        PreloadManager manager;
        // Declared after the manager but read only after Stop, by which time the cleanups that
        // write to the records have run.
        CallbackRecord records[2];
        for (CallbackRecord& record : records)
        {
            TestOperation* operation = VELMO_NEW(TestOperation, kMemManager)(m_Log, "pending");
            operation->SetCompletionCallback(&CountCall, nullptr, &record, &CountCleanup);
            manager.Enqueue(operation);
            ReleaseAsyncOperation(operation);
        }
        manager.Stop();
        EXPECT_FALSE(manager.HasWork());
        for (const CallbackRecord& record : records)
        {
            // Cancelling skips the call but still runs the cleanup, exactly once, so whatever the
            // user pointer owns can be released.
            EXPECT_EQ(0, record.calls);
            EXPECT_EQ(1, record.cleanups);
        }
        // The test gave up its references after queueing, so the release by Stop is the last one.
        EXPECT_EQ(2, TestOperation::s_Destroyed.load());
        EXPECT_TRUE(m_Log.Get().empty());
    }
    {
        // One is being performed when the quit flag rises: it is integrated,
        // the one behind it is not performed.
        TestOperation::s_Destroyed = 0;
        EventLog log;
        PreloadManager manager;
        TestOperation* running = VELMO_NEW(TestOperation, kMemManager)(log, "running");
        // The gate is closed before queueing; otherwise Perform could finish before Stop is
        // reached.
        running->gated = true;
        TestOperation* behind = VELMO_NEW(TestOperation, kMemManager)(log, "behind");
        manager.Enqueue(running);
        manager.Enqueue(behind);
        manager.Update();
        // Waits for the perform event without running more frames. The gate request is made only
        // afterwards, so the polling that answers it comes from Stop and not from an earlier
        // Update.
        ASSERT_TRUE(WaitFor([&] { return !log.Get().empty(); }));
        // Stop raises the quit flag before it polls the front operation for
        // integration, so the gate opens while the flag is up.
        running->openGateOnCanIntegrate = true;
        manager.Stop();
        EXPECT_TRUE(running->IsDone());
        // A cancelled operation does not count as done, which is how a holder of a reference can
        // tell it from an integrated one.
        EXPECT_FALSE(behind->IsDone());
        EXPECT_EQ((std::vector<std::string>{"perform running", "integrate running"}), log.Get());
        EXPECT_EQ(1, behind->GetReferenceCount()) << "the queue's reference is released";
        ReleaseAsyncOperation(running);
        ReleaseAsyncOperation(behind);
        EXPECT_EQ(2, TestOperation::s_Destroyed.load());
    }
}

// Uses the loading fixture because the callback target has to be a real object that can be deleted
// before the callback is due.
TEST_F(LoadingTest, CompletionCallbackRunsOnceAndOnlyForALiveTarget)
{
    EventLog eventLog;
    struct Case
    {
        const char* name;
        bool destroyTarget;
        bool cancel;
        int calls;
    } cases[] = {{"alive", false, false, 1}, {"destroyed", true, false, 0}, {"cancelled", false, true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestOperation* operation = new (VELMO_MALLOC(kMemManager, sizeof(TestOperation))) TestOperation(eventLog, c.name);
        Object* target = Make<LoadProbe>();
        CallbackRecord record;
        operation->SetCompletionCallback(&CountCall, target, &record, &CountCleanup);
        EXPECT_TRUE(operation->HasCompletionCallback());
        if (c.destroyTarget)
            DeleteObject(target);
        if (c.cancel)
            operation->CancelCompletionCallback();
        // The second call and the later cancel must do nothing. In the alive case the first call
        // brings calls and cleanups to 1 and both stay there; in the cancelled case the cleanup
        // has already run and calls stays 0.
        operation->InvokeCompletionCallback();
        operation->InvokeCompletionCallback();
        operation->CancelCompletionCallback();
        EXPECT_EQ(c.calls, record.calls);
        if (c.calls != 0)
        {
            EXPECT_EQ(target, record.target);
        }
        EXPECT_EQ(1, record.cleanups);
        EXPECT_FALSE(operation->HasCompletionCallback());
        // In the destroyed case the target was deleted before the callback was invoked, so
        // deleting it here would be a second time.
        if (!c.destroyTarget)
            DeleteObject(target);
        ReleaseAsyncOperation(operation);
    }
}


// Pinned runs: the frame that finds work waits for the loading thread, so the
// same queue always integrates on the same frame however slow Perform is.
TEST_F(PreloadManagerTest, AwaitingTheLoadingThreadIntegratesOnTheFirstFrameWhateverPerformTakes)
{
    // The setting is static and reaches beyond this test's manager, so the destructor turns it off
    // again before other frames run.
    struct AwaitScope
    {
        AwaitScope() { PreloadManager::SetAwaitsLoadingThread(true); }
        ~AwaitScope() { PreloadManager::SetAwaitsLoadingThread(false); }
    };
    // The same queue runs in both modes, so the difference in results comes from the setting
    // alone.
    for (const bool awaits : {false, true})
    {
        SCOPED_TRACE(awaits);
        EventLog log;
        PreloadManager manager;
        TestOperation* exclusive = VELMO_NEW(TestOperation, kMemManager)(log, "exclusive");
        exclusive->parallel = false;
        exclusive->gated = true;
        TestOperation* next = VELMO_NEW(TestOperation, kMemManager)(log, "next");
        TestOperation* held = VELMO_NEW(TestOperation, kMemManager)(log, "held");
        // Nothing allows activation during the frame, so this operation shows that waiting for the
        // loading thread does not override a withheld activation.
        held->allowActivation = false;
        manager.Enqueue(exclusive);
        manager.Enqueue(next);
        manager.Enqueue(held);
        // The loading thread is slow: its first Perform ends 50 ms after the frame began.
        std::thread opener([exclusive] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            exclusive->OpenGate();
        });
        {
            std::unique_ptr<AwaitScope> scope(awaits ? new AwaitScope : nullptr);
            // With waiting on, this one call lasts until the gate opens after about 50 ms,
            // integrates the exclusive operation, and then waits again for the work which that
            // integration released.
            manager.Update();
        }
        if (awaits)
        {
            EXPECT_TRUE(exclusive->IsDone());
            EXPECT_TRUE(next->IsDone()) << "the operation the integration let through is awaited too";
            EXPECT_EQ(PreloadManagerOperation::kPerformed, held->GetState()) << "performed, waiting for activation";
            EXPECT_FALSE(held->IsDone());
            // Here held is performed before next is integrated: the frame lets the loading thread
            // run out of work before it goes on integrating.
            EXPECT_EQ((std::vector<std::string>{"perform exclusive", "integrate exclusive", "perform next", "perform held",
                                                "integrate next"}),
                      log.Get());
        }
        else
        {
            EXPECT_FALSE(exclusive->IsDone()) << "an ordinary frame never waits";
            EXPECT_FALSE(next->IsDone());
        }
        // The opener still uses the exclusive operation, so it has to finish before the references
        // are released below.
        opener.join();
        manager.Stop();
        for (TestOperation* operation : {exclusive, next, held})
            ReleaseAsyncOperation(operation);
    }
}
