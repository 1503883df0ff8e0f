// Human poses read from clip curve values through the humanoid index array,
// and the human clip evaluation: root motion, target, loop blend, mirroring.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/HumanClip.h"
#include "Runtime/Kinetra/HumanPoseOps.h"

using namespace kinetra;

namespace
{
// A constant animating the attributes of `attributes`, attribute k on curve
// `curves[k]`, the curve's value being 0.5 + curve / 10.
struct Fixture
{
    ClipMuscleConstant constant;
    std::vector<float> values;
    // `constant` points into this vector, so it must not grow once the constructor is done, and a
    // copied Fixture would still refer to the original's deltas.
    std::vector<ValueDelta> deltas;
    Fixture(const std::vector<std::pair<int32_t, int32_t>>& map, uint32_t curveCount)
    {
        for (auto [attribute, curve] : map)
            constant.m_IndexArray[attribute] = curve;
        for (uint32_t i = 0; i < curveCount; ++i)
        {
            values.push_back(0.5f + float(i) / 10.0f);
            ValueDelta d;
            // Start, stop and sampled value differ for each curve, so a reader that takes the
            // wrong one gives a visibly wrong number.
            d.m_Start = -float(i);
            d.m_Stop = 100.0f;
            deltas.push_back(d);
        }
        constant.m_ValueArrayDeltaCount = curveCount;
        // Taken after the loop, since push_back may move the storage while the vector grows.
        constant.m_ValueArrayDelta = deltas.data();
    }
};
}

TEST(HumanClipTest, PoseReadersTakeEachAttributeFromItsCurveOrItsDefault)
{
    // root t.y on curve 0, root q.x on 1 (w missing: 1), left hand goal t.z on
    // 2, muscle 5 on 3, right hand muscle 7 on 4, offset 6's y on 5, the jaw
    // muscle on curve 40 (past the values), a stale goal weight kept.
    Fixture f({{8, 0}, {10, 1}, {14 + 7 * 2 + 2, 2}, {42 + 5, 3}, {114 + 7, 4}, {134 + 18 + 1, 5}, {42 + 16, 40}}, 6);
    // Attribute numbers count up from block starts. Goals start at 14 with seven numbers each, so
    // 14 + 7 * 2 + 2 is t.z of the third goal. Body muscles start at 42, the right hand's at 114,
    // and the offsets at 134 with three each, so 134 + 18 + 1 is y of offset 6.
    HumanPose pose;
    InitHumanPose(pose);
    // The reader writes a goal's position and rotation but not its weight or scale, so both get
    // values that have to survive.
    pose.m_GoalArray[kLeftHandGoal].m_WeightT = 0.4f;
    pose.m_GoalArray[kLeftHandGoal].m_X.s = MakeFloat4(2, 2, 2, 1);
    pose.m_DoFArray[20] = 9.0f; // not animated: reset to 0
    HumanPoseFromValues(f.constant, f.values.data(), uint32_t(f.values.size()), pose);
    // The rows copy numbers out of the pose, so the table has to come after the read. Muscle 5 on
    // curve 3 gives 0.5 + 0.3 = 0.8. The root rotation is read as (0.6, 0, 0, 1) and divided by
    // its length sqrt(1.36), giving about 0.514 and 0.857.
    struct Expect
    {
        const char* what;
        float actual, expected;
    } table[] = {
        {"root t.y", pose.m_RootX.t.y, 0.5f},
        {"root t.x", pose.m_RootX.t.x, 0.0f},
        {"root q.x", pose.m_RootX.q.x, 0.6f / std::sqrt(0.36f + 1.0f)},
        {"root q.w", pose.m_RootX.q.w, 1.0f / std::sqrt(0.36f + 1.0f)},
        {"hand goal t.z", pose.m_GoalArray[kLeftHandGoal].m_X.t.z, 0.7f},
        {"hand goal weight", pose.m_GoalArray[kLeftHandGoal].m_WeightT, 0.4f},
        {"hand goal scale", pose.m_GoalArray[kLeftHandGoal].m_X.s.x, 2.0f},
        {"muscle 5", pose.m_DoFArray[5], 0.8f},
        {"muscle 20", pose.m_DoFArray[20], 0.0f},
        {"jaw: curve outside the values", pose.m_DoFArray[16], 0.0f},
        {"right hand 7", pose.m_RightHandPose.m_DoFArray[7], 0.9f},
        {"left hand 7", pose.m_LeftHandPose.m_DoFArray[7], 0.0f},
        {"offset 6 y", pose.m_TDoFArray[6].y, 1.0f},
        {"offset 6 w", pose.m_TDoFArray[6].w, 0.0f},
    };
    for (const Expect& e : table)
        EXPECT_NEAR(e.actual, e.expected, 1e-6f) << e.what;

    HumanPose start;
    InitHumanPose(start);
    // Uses the same index array on the deltas: muscle 5 on curve 3 gives -3. Curve 40 lies beyond
    // the six deltas, so the jaw falls back to 0.
    HumanPoseFromValueDeltaStart(f.constant, start);
    EXPECT_FLOAT_EQ(start.m_DoFArray[5], -3.0f) << "the start values, not the stop ones";
    EXPECT_FLOAT_EQ(start.m_RightHandPose.m_DoFArray[7], -4.0f);
    EXPECT_FLOAT_EQ(start.m_DoFArray[16], 0.0f) << "a delta index past the deltas";
}

namespace
{
std::vector<ClipBuilderKey> Linear(float from, float to)
{
    const float slope = to - from;
    return {{0.0f, from, slope, slope}, {1.0f, to, slope, slope}};
}

// A human clip over [0, 1]: the root walks 1 along x at height 0.9, the left
// foot goal moves from 0.1 to 0.3 along z, the spine leans (muscle 1) and
// the left upper leg lifts (muscle 18).
class HumanClipEvaluation : public testing::Test
{
protected:
    CheckingAllocator allocator;
    ClipMuscleConstant* clip = nullptr;
    ClipMemory* memory = nullptr;
    ClipOutput* output = nullptr;

    void SetUp() override
    {
        ClipBuilder b;
        b.SetHumanCurve("RootT.x", b.AddStreamedCurve(Linear(0.0f, 1.0f)));
        b.SetHumanCurve("RootT.y", b.AddConstantCurve(0.9f));
        b.SetHumanCurve("RootQ.w", b.AddConstantCurve(1.0f));
        b.SetHumanCurve("LeftFootT.x", b.AddConstantCurve(-0.1f));
        b.SetHumanCurve("LeftFootT.z", b.AddStreamedCurve(Linear(0.1f, 0.3f)));
        b.SetHumanCurve("RightFootT.x", b.AddConstantCurve(0.1f));
        b.SetHumanCurve(MuscleName(1), b.AddStreamedCurve(Linear(0.2f, 0.4f)));
        b.SetHumanCurve(MuscleName(18), b.AddConstantCurve(0.5f));
        b.SetTimeRange(0.0f, 1.0f);
        clip = b.Build(allocator);
        // The stored start root and the root at the stop, one unit on along x.
        clip->m_StartX.t = MakeFloat4(0.0f, 0.9f, 0.0f, 0.0f);
        // The sign is start minus stop: 0 - 1 = -1. These stored transforms have to agree with the
        // RootT curves, because a target time of 1 is answered from them and not from the curves.
        clip->m_DeltaPose.m_RootX.t = MakeFloat4(-1.0f, 0.0f, 0.0f, 0.0f);
        memory = CreateClipMemory(*clip->m_Clip, int32_t(ClipCurveCount(*clip)), allocator);
        output = CreateClipOutput(*clip->m_Clip, allocator);
    }
    void TearDown() override
    {
        // The output and the memory were created from the clip, so the clip goes last.
        DestroyClipOutput(output, allocator);
        DestroyClipMemory(memory, allocator);
        DestroyBuiltClip(clip, allocator);
    }

    static ClipMuscleInput Input(float previous, float time, float speed = 1.0f)
    {
        ClipMuscleInput input;
        input.m_PreviousTime = previous;
        input.m_Time = time;
        input.m_Speed = speed;
        input.m_TargetTime = 0.5f;
        return input;
    }

    // The clip playable's order: previous transforms, curves, the human clip.
    void Evaluate(const ClipMuscleInput& input, MotionResult& result, HumanPose& pose)
    {
        // The previous pose is sampled first and the clip at the current time second, through the
        // same memory, so the output that EvaluateHumanClip reads belongs to the current time and
        // the previous transforms are already in the result.
        InitHumanPose(pose);
        SamplePreviousMotionPose(*clip, input, result, *memory);
        float n, integral;
        // Input times are normalized while EvaluateClip takes clip seconds; looping, both cycle
        // offsets and reverse play are resolved here.
        const ClipTime t = ClipTimeFromNormalizedTime(clip->m_LoopTime, n, integral, input.m_Time < 0.0f, input.m_Time,
                                                      clip->m_StartTime, clip->m_StopTime,
                                                      clip->m_CycleOffset + input.m_CycleOffset, input.m_Speed);
        EvaluateClip(*clip->m_Clip, t.time, *memory, *output);
        EvaluateHumanClip(*clip, input, output->m_Values, ClipCurveCount(*clip), result, pose, *memory);
    }
};
}

TEST_F(HumanClipEvaluation, TheDeltaFollowsTheTimesAcrossLoopsAndDirections)
{
    struct Case
    {
        const char* what;
        bool loop;
        float previous, time, speed;
        // The velocity is the delta over the time step. Reverse maps 0.2 to 0.8 and 0.3 to 0.7, so
        // -0.1 over 0.1 s is -1. At half speed a delta of 0.2 takes 0.2 / 0.5 = 0.4 s, so 0.5. Two
        // crossed loops give 0.1 + 1 + 0.1 = 1.2 over 1.2 s.
        float velocityX, motionX, timeStep;
    } cases[] = {
        {"equal times, no loop: identity delta", false, 0.4f, 0.4f, 1.0f, 0.0f, 0.4f, 0.0f},
        {"forwards", false, 0.2f, 0.4f, 1.0f, 1.0f, 0.4f, 0.2f},
        {"a loop crossed goes on past the end", true, 0.9f, 1.1f, 1.0f, 1.0f, 0.1f, 0.2f},
        {"two loops crossed", true, 0.9f, 2.1f, 1.0f, 1.0f, 0.1f, 1.2f},
        {"reverse: times map to 1 - n", false, 0.2f, 0.3f, -1.0f, -1.0f, 0.7f, 0.1f},
        {"half speed doubles the time step", false, 0.2f, 0.4f, 0.5f, 0.5f, 0.4f, 0.4f},
    };
    for (const Case& c : cases)
    {
        clip->m_LoopTime = c.loop;
        MotionResult result;
        HumanPose pose;
        Evaluate(Input(c.previous, c.time, c.speed), result, pose);
        EXPECT_NEAR(result.m_TimeStep, c.timeStep, 1e-5f) << c.what;
        EXPECT_NEAR(result.m_Velocity.x, c.velocityX, 1e-3f) << c.what;
        EXPECT_NEAR(result.m_AngularVelocity.y, 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(result.m_MotionX.t.x, c.motionX, 1e-4f) << c.what;
        EXPECT_NEAR(pose.m_RootX.t.x, 0.0f, 1e-4f) << c.what << ": the root rides on the motion";
        if (c.timeStep == 0.0f)
        {
            // Without a time step there is no rate to form, so the foot speeds have to be 0 and
            // not the outcome of a division by zero.
            EXPECT_EQ(result.m_LeftFootSpeedT, 0.0f) << c.what;
            EXPECT_EQ(result.m_RightFootSpeedQ, 0.0f) << c.what;
        }
    }
}

TEST_F(HumanClipEvaluation, ReversePlayTakesTheTargetAtOneMinusItsTime)
{
    MotionResult result;
    HumanPose pose;
    ClipMuscleInput input = Input(0.2f, 0.3f, -1.0f);
    input.m_TargetTime = 0.25f;
    Evaluate(input, result, pose);
    // Current motion at 0.7, target at 0.75.
    EXPECT_NEAR(result.m_TargetX.t.x, 0.05f, 1e-4f);
    // The target is relative to the current motion, so its sign changes with the direction of play
    // although both times stay the same.
    input.m_Speed = 1.0f;
    Evaluate(input, result, pose);
    EXPECT_NEAR(result.m_TargetX.t.x, -0.05f, 1e-4f) << "forwards: 0.25 - 0.3";
}

TEST_F(HumanClipEvaluation, LoopBlendXZLeavesNoHorizontalMotion)
{
    clip->m_LoopTime = true;
    for (bool blendXZ : {false, true})
    {
        // With the blend on, the root's horizontal travel is kept out of the motion, so the
        // velocity and the horizontal motion value both drop to 0.
        clip->m_LoopBlendPositionXZ = blendXZ;
        MotionResult result;
        HumanPose pose;
        Evaluate(Input(0.2f, 0.4f), result, pose);
        EXPECT_EQ(result.m_HorizontalMotion, blendXZ ? 0.0f : 1.0f);
        EXPECT_NEAR(result.m_Velocity.x, blendXZ ? 0.0f : 1.0f, 1e-3f);
        EXPECT_EQ(result.m_Velocity.z, 0.0f);
    }
}

TEST_F(HumanClipEvaluation, TargetTimeOneUsesTheStopTransformsWithoutStreamWork)
{
    MotionResult sampled, stored;
    HumanPose pose;
    ClipMuscleInput input = Input(0.3f, 0.4f);
    input.m_TargetIndex = 1;
    // Just short of 1, so this run samples the curves, while the next one takes the stored stop.
    input.m_TargetTime = 0.99999f;
    Evaluate(input, sampled, pose);

    InitHumanPose(pose);
    input.m_TargetTime = 1.0f;
    SamplePreviousMotionPose(*clip, input, stored, *memory);
    // The steps of Evaluate are written out so that the memory's state can be noted between the
    // clip's sampling and the human evaluation. 0.4 can be passed as seconds because the clip
    // spans 0 to 1 s.
    EvaluateClip(*clip->m_Clip, 0.4f, *memory, *output);
    const uint32_t readOffset = memory->m_ReadOffset;
    const float lastTime = memory->m_LastTime;
    EvaluateHumanClip(*clip, input, output->m_Values, ClipCurveCount(*clip), stored, pose, *memory);
    EXPECT_EQ(memory->m_ReadOffset, readOffset) << "no sample taken";
    EXPECT_EQ(memory->m_LastTime, lastTime);
    // The stop root is at 0 - (-1) = 1 and the current motion at 0.4, which leaves 0.6.
    EXPECT_NEAR(stored.m_TargetX.t.x, 0.6f, 1e-4f);
    EXPECT_NEAR(stored.m_TargetX.t.x, sampled.m_TargetX.t.x, 1e-3f) << "the stored stop matches the curves' end";
    EXPECT_NEAR(stored.m_TargetX.t.y, sampled.m_TargetX.t.y, 1e-4f);
}

TEST_F(HumanClipEvaluation, MirroringTwiceRestoresThePose)
{
    MotionResult plainResult, mirroredResult;
    HumanPose plain, mirrored;
    ClipMuscleInput input = Input(0.3f, 0.5f);
    Evaluate(input, plainResult, plain);
    input.m_Mirror = true;
    Evaluate(input, mirroredResult, mirrored);
    // At 0.5 the lean is 0.3, so the mirrored pose has -0.3; the 0.5 of muscle 18 turns up on
    // muscle 26, its counterpart on the other leg.
    EXPECT_NEAR(mirrored.m_DoFArray[1], -plain.m_DoFArray[1], 1e-6f) << "the lean changes side";
    EXPECT_NEAR(mirrored.m_DoFArray[26], plain.m_DoFArray[18], 1e-6f) << "the legs swap";
    // Mirroring is its own inverse, so a second pass must bring back the plain pose.
    MirrorHumanPose(mirrored);
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        EXPECT_NEAR(mirrored.m_DoFArray[i], plain.m_DoFArray[i], 1e-6f) << "muscle " << i;
    for (uint32_t g = 0; g < HumanPose::kGoalCount; ++g)
    {
        const xform& a = mirrored.m_GoalArray[g].m_X;
        const xform& b = plain.m_GoalArray[g].m_X;
        EXPECT_NEAR(a.t.x, b.t.x, 1e-5f) << "goal " << g;
        EXPECT_NEAR(a.t.z, b.t.z, 1e-5f) << "goal " << g;
        // A dot product of 1 or -1 between unit quaternions means the same rotation, so the
        // absolute value accepts either sign.
        EXPECT_NEAR(std::fabs(a.q.x * b.q.x + a.q.y * b.q.y + a.q.z * b.q.z + a.q.w * b.q.w), 1.0f, 1e-5f) << "goal " << g;
    }
    EXPECT_NEAR(mirroredResult.m_PrevRightFootX.t.x, -plainResult.m_PrevLeftFootX.t.x, 1e-5f) << "previous feet swap";
    EXPECT_NEAR(mirroredResult.m_PrevRightFootX.t.z, plainResult.m_PrevLeftFootX.t.z, 1e-5f);
}

TEST_F(HumanClipEvaluation, FeetMovingAgainstTheRootHaveSpeed)
{
    MotionResult result;
    HumanPose pose;
    Evaluate(Input(0.2f, 0.4f), result, pose);
    // Over 0.2 both feet travel 0.2 along x with the root; the left one also 0.04 along z.
    EXPECT_NEAR(result.m_LeftFootSpeedT, std::sqrt(1.0f + 0.04f), 1e-3f);
    // The left foot's z covers 0.04 in 0.2 s, or 0.2 per second, so its speed is sqrt(1 + 0.04),
    // about 1.02. The right foot has no z curve and keeps the root's 1.
    EXPECT_NEAR(result.m_RightFootSpeedT, 1.0f, 1e-3f);
    EXPECT_NEAR(result.m_LeftFootSpeedQ, 0.0f, 1e-4f);
}
