/*
 * Tests the delayed-call queue against a time manager that advances in set amounts, through whole
 * frames or single passes. Recording callbacks add the label of their user data and the pass they
 * ran in to gRuns, and clean-ups add theirs to gCleanups, so a test can compare both order and
 * moment. The fixture gives each test a live owner object, since a pass runs a call only while its
 * object exists. User data is a raw pointer and must outlive its last use, which can be the
 * clearing done in TearDown.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Settings/TimeManager.h"

namespace
{
typedef std::vector<std::string> Lines;

// User data of the recording callbacks: a label.
struct Tag
{
    const char* label;
};

std::vector<std::string> gRuns;
std::vector<std::string> gCleanups;

// Records the label together with the pass that was running (the last
// "pass:" entry of the call log).
void RecordRun(Object*, void* userData)
{
    // Searched from the back for the newest marker: "pass:1:fixed" gives "1:fixed". It stays empty
    // when a test calls CallDelayedCalls directly and no marker was logged.
    std::string pass;
    for (auto it = CallLog().rbegin(); it != CallLog().rend(); ++it)
    {
        if (it->compare(0, 5, "pass:") == 0)
        {
            pass = it->substr(5);
            break;
        }
    }
    gRuns.push_back(std::string(static_cast<Tag*>(userData)->label) + "@" + pass);
}

void RecordCleanup(void* userData)
{
    gCleanups.push_back(static_cast<Tag*>(userData)->label);
}

void CountRun(Object*, void* userData)
{
    ++*static_cast<int*>(userData);
}

DelayedCallManager* gManagerForCancel = nullptr;
void CancelSelf(Object* object, void* userData)
{
    ++*static_cast<int*>(userData);
    // For a repeating call this finds the copy that Update inserted before the callback, not the
    // run in progress, which has already left the map.
    gManagerForCancel->CancelCalls(object->GetInstanceID(), &CancelSelf);
}

void DestroyTarget(Object* object, void*)
{
    DeleteObject(object);
}

class DelayedCallTest : public BehaviourTest
{
protected:
    void SetUp() override
    {
        BehaviourTest::SetUp();
        // Needed even though TearDown clears too: the manager is destroyed after that, and
        // clean-ups run by its clearing can add entries again.
        gRuns.clear();
        gCleanups.clear();
        m_Owner = Make("Owner");
    }
    void TearDown() override
    {
        gRuns.clear();
        gCleanups.clear();
        BehaviourTest::TearDown();
    }
    GameObject* m_Owner = nullptr;
};

// Where a call first runs when scheduled from inside a behaviour's update in
// frame 1 (active time 0.25): "<frame>:<pass>".
struct ScheduleCase
{
    int flags;
    float delay;
    float fixedStep;
    const char* expected;
};

// Readable parameters in the test names.
void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << "flags " << c.flags << ", delay " << c.delay << ", fixed step " << c.fixedStep;
}

class DelayedCallPassTest : public DelayedCallTest, public testing::WithParamInterface<ScheduleCase>
{
};

TEST_P(DelayedCallPassTest, ACallScheduledDuringTheUpdateRunsAtItsFramePoint)
{
    const ScheduleCase& param = GetParam();
    m_Time->SetFixedDeltaTime(param.fixedStep);
    static Tag tag = {"call"};
    UpdatingBehaviour* scheduler = MakeBehaviour("Scheduler");
    // Scheduling from inside the update of frame 1 places the call after that frame's fixed passes
    // and just before its update pass.
    scheduler->action = [&](UpdatingBehaviour& self, const char* call) {
        if (std::string(call) != "update" || Frame() != 1)
            return;
        ScheduleDelayedCall(&RecordRun, self.GetInstanceID(), &tag, nullptr, param.flags, param.delay, 0.0f);
    };
    // Stops at the first run; the limit of five frames is one more than the latest expected frame,
    // 4.
    for (int i = 0; i < 5 && gRuns.empty(); ++i)
        RunFrame();
    EXPECT_EQ(gRuns, (Lines{std::string("call@") + param.expected}));
}

// In the last case, 0.5 s after a base of 0.25 is 0.75, the time of frame 3; flags 67 include mode
// 1, and the fixed pass comes before the update pass, hence "3:fixed".
INSTANTIATE_TEST_SUITE_P(FlagCases, DelayedCallPassTest,
                         testing::Values(
                             // Invoke: the pass right after the behaviour updates.
                             ScheduleCase{3, 0.0f, 0.25f, "1:update"},
                             // Coroutine wait: not before the next frame.
                             ScheduleCase{10, 0.0f, 0.25f, "2:update"},
                             // Next fixed step; frames 2 and 3 have none with a 1 s step.
                             ScheduleCase{1, 0.0f, 1.0f, "4:fixed"},
                             // End of this frame.
                             ScheduleCase{32, -1.0f, 0.25f, "1:end"},
                             // A behaviour's first start: the earliest pass of mode 1, 2 or 4.
                             ScheduleCase{7, -10.0f, 0.25f, "1:update"},
                             // Delayed destruction: after the updates, 0.5 s later.
                             ScheduleCase{67, 0.5f, 0.25f, "3:fixed"}));

TEST_F(DelayedCallTest, ARepeatingCallCatchesUpMissedPeriodsUnlessItWaitsForTheNextFrame)
{
    // Due at 0.1, the pass at 2.0: 1.9 s behind with a 0.5 s rate.
    struct Case
    {
        int flags;
        int runsInFirstPass;
    };
    // With invoke flags the call runs for 0.1, 0.6, 1.1 and 1.6, and the next is due at 2.1. With
    // coroutine flags the copy due at 0.6 must wait for the next frame, which leaves one run.
    const Case cases[] = {{kDelayedCallInvokeFlags, 4}, {kDelayedCallCoroutineFlags, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        m_Time->ResetTime(true);
        m_Time->SetCaptureFramerate(1);
        int runs = 0;
        ScheduleDelayedCall(&CountRun, m_Owner->GetInstanceID(), &runs, nullptr, c.flags, 0.1f, 0.5f);
        m_Time->Update();
        m_Time->Update();
        ASSERT_DOUBLE_EQ(m_Time->GetCurTime(), 2.0);
        CallDelayedCalls(kDelayedCallAfterUpdate);
        EXPECT_EQ(runs, c.runsInFirstPass);
        // A second pass of the same frame does not run the waiting copy again.
        CallDelayedCalls(kDelayedCallAfterUpdate);
        EXPECT_EQ(runs, c.runsInFirstPass);
        // The repeating copy still points at runs, which ends with this iteration, so it has to go
        // before the next case makes a pass.
        m_Calls->CancelCalls(m_Owner->GetInstanceID(), &CountRun);
    }
}

TEST_F(DelayedCallTest, CallsDueAtTheSameTimeRunInSchedulingOrder)
{
    static Tag tags[] = {{"a"}, {"b"}, {"c"}, {"early"}};
    for (int i = 0; i < 3; ++i)
        ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &tags[i], nullptr, kDelayedCallInvokeFlags, 0.5f, 0.0f);
    ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &tags[3], nullptr, kDelayedCallInvokeFlags, 0.25f, 0.0f);
    m_Time->Update();
    m_Time->Update();
    CallDelayedCalls(kDelayedCallAfterUpdate);
    // Two updates of 0.25 s reach 0.5, and a call due exactly now runs. Nothing follows the @
    // because no pass marker was logged.
    EXPECT_EQ(gRuns, (Lines{"early@", "a@", "b@", "c@"}));
}

TEST_F(DelayedCallTest, CancellingARepeatingCallFromItsOwnCallbackRemovesTheCopy)
{
    gManagerForCancel = m_Calls;
    int runs = 0;
    ScheduleDelayedCall(&CancelSelf, m_Owner->GetInstanceID(), &runs, nullptr, kDelayedCallInvokeFlags, 0.0f, 0.25f);
    // Time reaches 1.0, so runs for 0, 0.25, 0.5, 0.75 and 1.0 would all be due: the first and
    // four to catch up.
    for (int i = 0; i < 4; ++i)
        m_Time->Update();
    CallDelayedCalls(kDelayedCallAfterUpdate);
    RunFrame();
    EXPECT_EQ(runs, 1) << "it would have caught up four periods";
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, EveryEndingButARepeatRunsTheCleanUpOnce)
{
    // Static because repeat is still queued when the test body ends; its clean-up reads the tag
    // during TearDown.
    static Tag gone = {"gone"}, once = {"once"}, repeat = {"repeat"}, cancelled = {"cancelled"}, matched = {"matched"};
    GameObject* doomed = Make("Doomed");
    ScheduleDelayedCall(&RecordRun, doomed->GetInstanceID(), &gone, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 0.0f);
    ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &once, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 0.0f);
    ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &repeat, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 1.0f);
    // CountRun only sets these two apart from the RecordRun calls. Both are cancelled before a
    // pass, so it never gets to treat a Tag as an int.
    ScheduleDelayedCall(&CountRun, m_Owner->GetInstanceID(), &cancelled, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 0.0f);
    ScheduleDelayedCall(&CountRun, m_Owner->GetInstanceID(), &matched, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 0.0f);
    DeleteObject(doomed);

    // Only the call whose user data matches is cancelled by a match function.
    auto isMatched = [](void* callData, void* matchData) { return callData == matchData; };
    EXPECT_TRUE(m_Calls->HasDelayedCall(m_Owner->GetInstanceID(), &CountRun, isMatched, &matched));
    m_Calls->CancelCalls(m_Owner->GetInstanceID(), &CountRun, isMatched, &matched);
    EXPECT_FALSE(m_Calls->HasDelayedCall(m_Owner->GetInstanceID(), &CountRun, isMatched, &matched));
    EXPECT_TRUE(m_Calls->HasDelayedCall(m_Owner->GetInstanceID(), &CountRun));
    m_Calls->CancelCalls(m_Owner->GetInstanceID(), &DestroyTarget);
    m_Calls->CancelCalls(m_Owner->GetInstanceID(), &CountRun);
    EXPECT_EQ(gCleanups, (Lines{"matched", "cancelled"}));

    gCleanups.clear();
    // The three remaining calls are due at the same time and fall to the first fixed pass. The
    // repeat, next due at 1.0, does not run again in this frame.
    RunFrame();
    EXPECT_EQ(gRuns, (Lines{"once@1:fixed", "repeat@1:fixed"})) << "no callback for a destroyed object";
    EXPECT_EQ(gCleanups, (Lines{"gone", "once"}));
    EXPECT_TRUE(m_Calls->HasDelayedCall(m_Owner->GetInstanceID(), &RecordRun)) << "the repeat stays";
}

TEST_F(DelayedCallTest, ClearingRunsPendingDestructionsAndEveryCleanUp)
{
    static Tag plain = {"plain"};
    GameObject* target = Make("Target");
    const InstanceID targetID = target->GetInstanceID();
    // Flags 67 contain the clear flag (64), so this runs on clearing, long before its 100 s are
    // up; the plain call has flags 3 and only gets its clean-up.
    ScheduleDelayedCall(&DestroyTarget, targetID, nullptr, nullptr, kDelayedCallDestroyFlags, 100.0f, 0.0f);
    ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &plain, &RecordCleanup, kDelayedCallInvokeFlags, 100.0f, 0.0f);

    DeleteObject(m_Calls);
    // TearDown deletes m_Calls too, so the stale pointer must not stay.
    m_Calls = nullptr;
    EXPECT_EQ(FindObjectInMap(targetID), nullptr) << "the pending destruction was carried out";
    EXPECT_TRUE(gRuns.empty()) << "a call without the clear flag does not run";
    EXPECT_EQ(gCleanups, (Lines{"plain"}));
}

TEST_F(DelayedCallTest, WithoutAManagerACallIsDroppedWithItsCleanUp)
{
    DeleteObject(m_Calls);
    m_Calls = nullptr;
    static Tag tag = {"dropped"};
    LogCapture capture;
    ScheduleDelayedCall(&RecordRun, m_Owner->GetInstanceID(), &tag, &RecordCleanup, kDelayedCallInvokeFlags, 0.0f, 0.0f);
    EXPECT_EQ(capture.CountContaining("no DelayedCallManager"), 1u);
    EXPECT_EQ(gCleanups, (Lines{"dropped"}));
    CallDelayedCalls(kDelayedCallAfterUpdate); // nothing to run, nothing to crash
}
}
