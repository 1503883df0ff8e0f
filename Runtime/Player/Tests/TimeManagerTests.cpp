/*
 * Feeds the player's time manager made-up real times and checks the game time it derives from
 * them, so no test depends on the machine's clock. The clock tests reset at a fixed real time, run
 * a series of updates and read the active values. Update moves the dynamic time; StepFixedTime
 * then works off the fixed steps due up to it and brings the dynamic values back when it returns
 * false. Other tests cover setting limits, the stored layout and the script binding.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
const double kStart = 100.0;
const double kEpsilon = 1e-6;
// Divided in float and then widened, so it is the value that the float setting for the maximum
// step holds, about 0.33333334.
const double kMaxStep = double(1.0f / 3.0f);

class TimeManagerTest : public PlayerTest
{
protected:
    // Reset at real time kStart, then the given settings.
    void Reset(float timeScale, int captureFramerate = 0)
    {
        Time().SetTimeScale(timeScale);
        Time().ResetTime(true, kStart);
        Time().SetCaptureFramerate(captureFramerate);
    }

    int CountFixedSteps()
    {
        // StepFixedTime has to be called until it returns false: that last call makes the dynamic
        // values active again, so a loop that stopped early would leave GetCurTime and
        // GetDeltaTime on the fixed ones.
        int steps = 0;
        while (Time().StepFixedTime())
            ++steps;
        return steps;
    }
};

struct AdvanceCase
{
    const char* name;
    float timeScale;
    int captureFramerate;
    std::vector<double> realTimes;    // of the updates after the reset
    std::vector<double> dynamicTimes; // expected after each update
};

TEST_F(TimeManagerTest, DynamicTimeAdvancesByTheRulesOfEachFrame)
{
    // After the default step, zero time is 100.04 - 0.02: game time follows real
    // time from there; a gap of 2 s is clamped to the maximum step.
    const AdvanceCase cases[] = {
        {"first update does not advance, then the default step", 1.0f, 0, {100.02, 100.04}, {0.0, 0.02}},
        {"default step is scaled", 0.5f, 0, {100.02, 100.04}, {0.0, 0.01}},
        {"real time followed at scale 1", 1.0f, 0, {100.02, 100.04, 100.07}, {0.0, 0.02, 0.05}},
        {"a 2 s frame is clamped to 1/3", 1.0f, 0, {100.02, 100.04, 102.04}, {0.0, 0.02, 0.02 + kMaxStep}},
        {"the clamp is scaled", 0.5f, 0, {100.02, 100.04, 102.04}, {0.0, 0.01, 0.01 + kMaxStep * 0.5}},
        {"a frame without real time advances by the minimum", 1.0f, 0, {100.02, 100.04, 100.04}, {0.0, 0.02, 0.02001}},
        {"time scale 0 stands still", 0.0f, 0, {100.02, 100.04, 102.0}, {0.0, 0.0, 0.0}},
        {"capture frame rate 25 ignores real time and the first frame", 1.0f, 25, {100.0, 150.0}, {0.04, 0.08}},
        {"capture frame rate is scaled", 2.0f, 25, {100.0}, {0.08}},
    };
    for (const AdvanceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset(c.timeScale, c.captureFramerate);
        for (size_t i = 0; i < c.realTimes.size(); ++i)
        {
            Time().Update(c.realTimes[i]);
            EXPECT_NEAR(Time().GetDynamicTime(), c.dynamicTimes[i], kEpsilon) << "update " << i;
            EXPECT_NEAR(Time().GetCurTime(), c.dynamicTimes[i], kEpsilon) << "update " << i;
        }
        // Updates that do not move the time count as frames too: the first case has two updates
        // but one advance, and expects 2.
        EXPECT_EQ(Time().GetFrameCount(), int(c.realTimes.size()));
    }
}

TEST_F(TimeManagerTest, DeltaAndInverseFollowTheLastAdvance)
{
    Reset(1.0f);
    Time().Update(100.02);
    // The first frame keeps the first-frame defaults.
    EXPECT_FLOAT_EQ(Time().GetDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(Time().GetInvDeltaTime(), 50.0f);
    Time().Update(100.04);
    Time().Update(100.09);
    EXPECT_NEAR(Time().GetDeltaTime(), 0.05, 1e-5);
    EXPECT_NEAR(Time().GetInvDeltaTime(), 20.0, 1e-2);
    // Unscaled time counts from the reset at 100.0 and reads 0.09, while the dynamic time, whose
    // zero lies at 100.02, is at 0.07.
    EXPECT_NEAR(Time().GetUnscaledTime(), 0.09, kEpsilon);
    EXPECT_NEAR(Time().GetUnscaledDeltaTime(), 0.05, kEpsilon);

    // No advance at all (time scale 0): the inverse falls back to 1.
    Time().SetTimeScale(0.0f);
    Time().Update(100.2);
    EXPECT_FLOAT_EQ(Time().GetDeltaTime(), 0.0f);
    EXPECT_FLOAT_EQ(Time().GetInvDeltaTime(), 1.0f);
}

TEST_F(TimeManagerTest, SmoothDeltaRestartsAfterTheDefaultStep)
{
    Reset(1.0f);
    Time().Update(100.02);
    Time().Update(100.04); // default step: weight goes back to 0 afterwards
    Time().Update(100.14); // delta 0.1, weight 0.2: smooth delta takes it whole
    EXPECT_NEAR(Time().GetSmoothDeltaTime(), 0.1, 1e-5);
    Time().Update(100.16); // delta 0.02, weight 0.36: share 5/9
    // The share is 0.2 / 0.36 = 5/9, so the result is about 0.0444 + 0.0111 = 0.0556.
    EXPECT_NEAR(Time().GetSmoothDeltaTime(), 0.1 * 4.0 / 9.0 + 0.02 * 5.0 / 9.0, 1e-5);
}

TEST_F(TimeManagerTest, FirstFixedStepRunsAtTimeZeroAndStepsCatchUpToTheClampedTime)
{
    Reset(1.0f);
    Time().Update(100.02);
    ASSERT_TRUE(Time().StepFixedTime());
    EXPECT_EQ(Time().GetFixedTime(), 0.0);
    EXPECT_EQ(Time().GetCurTime(), 0.0);
    EXPECT_TRUE(Time().IsInFixedStep());
    EXPECT_FLOAT_EQ(Time().GetDeltaTime(), 0.02f); // the fixed group is active
    EXPECT_FALSE(Time().StepFixedTime());
    EXPECT_FALSE(Time().IsInFixedStep());

    Time().Update(100.04);
    EXPECT_EQ(CountFixedSteps(), 1);

    // 2 s of real time: 1/3 s of game time, 16 fixed steps of 0.02 fit in it.
    Time().Update(102.04);
    // The dynamic time is now 0.02 + 1/3 = 0.3533. The last step ran at 0.02, so the steps from
    // 0.04 to 0.34 are due: (0.34 - 0.02) / 0.02 = 16.
    EXPECT_EQ(CountFixedSteps(), 16);
    // This holds once the steps have caught up: the fixed time is not past the dynamic time, but
    // one more step would be. Here 0.34 <= 0.3533 < 0.36.
    EXPECT_LE(Time().GetFixedTime(), Time().GetDynamicTime());
    EXPECT_GT(Time().GetFixedTime() + Time().GetFixedDeltaTime(), Time().GetDynamicTime());
    // After the last answer the dynamic values are active again.
    EXPECT_EQ(Time().GetCurTime(), Time().GetDynamicTime());
}

TEST_F(TimeManagerTest, NoFixedStepBecomesDueAtTimeScaleZero)
{
    Reset(0.0f);
    Time().Update(100.02);
    EXPECT_EQ(CountFixedSteps(), 1); // the one at time 0
    for (double now : {100.04, 100.5, 103.0})
    {
        // The dynamic time stays at 0 however much real time passes, and the next step is due only
        // at 0.02.
        Time().Update(now);
        EXPECT_EQ(CountFixedSteps(), 0);
    }
}

TEST_F(TimeManagerTest, SetFixedDeltaTimeClampsAndRaisesTheMaximumStep)
{
    struct Case
    {
        float requested;
        float stored;
        float maximumStep;
    };
    // NaN fails every ordered comparison, so a clamp made of plain less-than and greater-than
    // tests could let it through. It has to end at the lower limit, as zero and negative values
    // do.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0001f, 1.0f / 3.0f},
        {-1.0f, 0.0001f, 1.0f / 3.0f},
        {nan, 0.0001f, 1.0f / 3.0f},
        {0.05f, 0.05f, 1.0f / 3.0f},
        {0.5f, 0.5f, 0.5f},
        {20.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        // A maximum step raised by one case would still be there in the next, so each case starts
        // from the defaults.
        Time().ResetToDefaults();
        Time().SetFixedDeltaTime(c.requested);
        EXPECT_FLOAT_EQ(Time().GetFixedDeltaTime(), c.stored);
        EXPECT_FLOAT_EQ(Time().GetMaximumDeltaTime(), c.maximumStep);
        Time().ResetTime(true, kStart);
        // A step is due right after a reset, without any update. While it is active GetDeltaTime
        // gives the fixed step, which is what the next two checks read.
        ASSERT_TRUE(Time().StepFixedTime());
        EXPECT_FLOAT_EQ(Time().GetDeltaTime(), c.stored);
        EXPECT_FLOAT_EQ(Time().GetInvDeltaTime(), 1.0f / c.stored);
    }
}

TEST_F(TimeManagerTest, DidLoadSceneRestartsTimeSinceLevelLoad)
{
    Reset(1.0f);
    Time().Update(100.02);
    Time().Update(100.04);
    Time().Update(100.5);
    // The update to 100.5 spans 0.46 s and is clamped, so the time here is 0.02 + 1/3. Loading a
    // scene keeps this time and only moves the point from which the level's time is counted.
    const double before = Time().GetDynamicTime();
    Time().DidLoadScene();
    EXPECT_NEAR(Time().GetTimeSinceLevelLoad(), 0.0, kEpsilon);
    Time().Update(100.6); // first frame again: no advance
    EXPECT_EQ(Time().GetDynamicTime(), before);
    Time().Update(100.7); // default step
    EXPECT_NEAR(Time().GetTimeSinceLevelLoad(), 0.02, kEpsilon);
}

// The three stored floats, in file order.
struct StoredTimeSettings
{
    // The members must keep this order and type, because the tests copy the stored bytes to and
    // from this struct with memcpy.
    float fixedTimestep;
    float maximumTimestep;
    float timeScale;
};

std::vector<uint8_t> WriteTimeManager(TimeManager& manager)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache);
    manager.TransferWrite(transfer);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());
    return bytes;
}

void ReadTimeManager(TimeManager& manager, const std::vector<uint8_t>& bytes)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, 0, bytes.size());
    manager.TransferRead(transfer);
    // The end position must match the size, so a read that leaves some of the bytes unread fails
    // here.
    EXPECT_EQ(transfer.End(), bytes.size());
}

TEST_F(TimeManagerTest, StoresThreeFloatsUnderTheirFileNames)
{
    TypeTree tree;
    GenerateTypeTree(Time(), int32_t(sizeof(TimeManager)), tree, kNoTransferOptions);
    std::vector<std::string> names;
    // Node 0 is the root, and the loop walks its direct children until a negative index ends the
    // list. Their order is checked as well as their names.
    for (int child = tree.FirstChild(0); child >= 0; child = tree.NextSibling(child))
        names.push_back(std::string(tree.TypeName(child)) + " " + tree.FieldName(child));
    EXPECT_EQ(names, (std::vector<std::string>{"float Fixed Timestep", "float Maximum Allowed Timestep", "float m_TimeScale"}));

    Time().SetFixedDeltaTime(0.04f);
    Time().SetTimeScale(0.5f);
    const std::vector<uint8_t> bytes = WriteTimeManager(Time());
    ASSERT_EQ(bytes.size(), sizeof(StoredTimeSettings));
    StoredTimeSettings stored;
    std::memcpy(&stored, bytes.data(), sizeof(stored));
    EXPECT_FLOAT_EQ(stored.fixedTimestep, 0.04f);
    EXPECT_FLOAT_EQ(stored.maximumTimestep, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(stored.timeScale, 0.5f);
}

TEST_F(TimeManagerTest, LoadedSettingsAreMadeConsistent)
{
    struct Case
    {
        StoredTimeSettings stored;
        float fixedStep;
        float maximumStep;
    };
    const Case cases[] = {
        {{0.01f, 0.2f, 1.0f}, 0.01f, 0.2f},
        {{50.0f, 0.2f, 1.0f}, 10.0f, 10.0f},     // fixed step above 10
        {{0.00001f, 0.2f, 1.0f}, 0.0001f, 0.2f}, // below the minimum
        {{0.5f, 0.2f, 1.0f}, 0.5f, 0.5f},        // maximum raised to the fixed step
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored.fixedTimestep);
        std::vector<uint8_t> bytes(sizeof(StoredTimeSettings));
        std::memcpy(bytes.data(), &c.stored, sizeof(StoredTimeSettings));
        ReadTimeManager(Time(), bytes);
        // The read does not go through the setters, so the limits have to be in place after these
        // two calls.
        Time().CheckConsistency();
        Time().InitializeAfterLoad(kAwakeFromLoad);
        EXPECT_FLOAT_EQ(Time().GetFixedDeltaTime(), c.fixedStep);
        EXPECT_FLOAT_EQ(Time().GetMaximumDeltaTime(), c.maximumStep);
        Time().ResetTime(true, kStart);
        ASSERT_TRUE(Time().StepFixedTime());
        EXPECT_FLOAT_EQ(Time().GetSmoothDeltaTime(), c.fixedStep);
        EXPECT_FLOAT_EQ(Time().GetInvDeltaTime(), 1.0f / c.fixedStep);
    }
}

TEST_F(TimeManagerTest, IsRegisteredAsAGlobalManagerOfSlot7)
{
    EXPECT_STREQ(GetClassNameByID(kClassTimeManager), "TimeManager");
    EXPECT_TRUE(IsDerivedFrom(kClassTimeManager, kClassGlobalGameManager));
    EXPECT_EQ(GetTimeManagerPtr(), &Time());
    EXPECT_STREQ(Time().GetName(), "TimeManager");
}
}

// Far into a run, a level loaded half a frame ago: the clock and the load
// offset cancel in 64 bits, so the script reads 0.5 where a sum in 32 bits
// would lose the half.
TEST_F(TimeManagerTest, ScriptTimeSinceLevelLoadIsSummedInDoublesThenNarrowed)
{
    RegisterScriptTimeBindings();
    // The cast states the signature by hand, so it must match the registered function; the
    // compiler cannot check it.
    auto since = reinterpret_cast<float (*)()>(scripting::ResolveInternalCall("VelmoEngine.Time::get_timeSinceLevelLoad()"));
    ASSERT_NE(since, nullptr);
    // A capture frame rate of 1 makes an update one second long and the scale stretches it to 2^24
    // seconds, so a single update gets there.
    Reset(16777216.0f, 1);
    Time().Update(kStart + 1.0);
    ASSERT_EQ(Time().GetCurTime(), 16777216.0) << "fixture: 2^24 seconds in";
    Time().DidLoadScene();
    // Scale 1 at a capture rate of 2 gives a step of 0.5, so the clock reaches 16777216.5. Floats
    // above 2^24 are 2 apart, so that value narrows back to 16777216.
    Time().SetTimeScale(1.0f);
    Time().SetCaptureFramerate(2);
    Time().Update(kStart + 2.0);
    EXPECT_EQ(since(), 0.5f);
    EXPECT_EQ(float(Time().GetCurTime()) - 16777216.0f, 0.0f) << "the narrowed clock alone has lost the half";
}
