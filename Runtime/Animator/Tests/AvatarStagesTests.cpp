// The avatar evaluation stages on the synthetic human: the feet pivot,
// feet stabilisation limits, generic root motion and the two output forms.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animator/AvatarStages.h"
#include "Runtime/Kinetra/Tests/KinetraHumanFixture.h"
#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Kinetra/Xform.h"

using namespace kinetra;
using namespace humanfixture;

namespace
{
// The synthetic human inside an avatar whose skeleton has one more node on
// top (human node i is avatar node i + 1), with the animator's blocks.
struct AvatarFixture
{
    Human h;
    std::vector<SkeletonNode> avatarNodes;
    std::vector<uint32_t> avatarIds;
    // avatarBind keeps the bind pose, while poseEntries is separate storage for the written
    // result, so writing a pose leaves the bind pose intact.
    std::vector<xform> avatarBind, poseEntries;
    std::vector<float4x4> matrixEntries;
    std::vector<int32_t> map;
    // Backing storage for humanB and humanC, the second and third human poses of the output block.
    // Both start as copies of the human's bind pose.
    std::vector<xform> b, c;
    Skeleton avatarSkeleton;
    SkeletonPose avatarBindPose, humanB, humanC, avatarPose;
    SkeletonMatrixPose avatarMatrixPose;
    AvatarConstant avatar;
    AvatarInputBlock input;
    AvatarMemoryBlock memory;
    AvatarOutputBlock output;
    AvatarStageScratch scratch;

    AvatarFixture()
    {
        avatarNodes.push_back({-1, -1});
        avatarIds.push_back(1);
        xform top;
        // The extra top node is moved and turned by 30 degrees, so code that takes the human's
        // root for the avatar's root gives visibly different bones.
        top.t = F4(0.5f, 0.0f, -0.25f);
        top.q = AxisQ(0, 1, 0, 30);
        avatarBind.push_back(top);
        for (uint32_t i = 0; i < h.skeleton.m_Count; ++i)
        {
            // Every index moves up by one. The human root's parent -1 becomes 0, which hangs it
            // below the extra top node.
            avatarNodes.push_back({h.nodes[i].m_ParentId + 1, -1});
            avatarIds.push_back(h.ids[i]);
            avatarBind.push_back(h.bind[i]);
            // Entry i gives the avatar node of human node i, here i + 1.
            map.push_back(int32_t(i + 1));
        }
        // Pointers are taken only from here on, when the vectors have reached their final size; a
        // later push_back could leave them dangling.
        avatarSkeleton.m_Count = uint32_t(avatarNodes.size());
        avatarSkeleton.m_Node = avatarNodes.data();
        avatarSkeleton.m_ID = avatarIds.data();
        poseEntries = avatarBind;
        matrixEntries.resize(avatarBind.size());
        b = h.bind;
        c = h.bind;
        const auto link = [](SkeletonPose& pose, std::vector<xform>& v) {
            pose.m_Count = uint32_t(v.size());
            pose.m_X = v.data();
        };
        link(avatarBindPose, avatarBind);
        link(avatarPose, poseEntries);
        link(humanB, b);
        link(humanC, c);
        avatarMatrixPose.m_Count = uint32_t(matrixEntries.size());
        avatarMatrixPose.m_X = matrixEntries.data();
        avatar.m_AvatarSkeleton = &avatarSkeleton;
        avatar.m_AvatarSkeletonPose = &avatarBindPose;
        avatar.m_Human = &h.human;
        avatar.m_HumanSkeletonIndexCount = uint32_t(map.size());
        avatar.m_HumanSkeletonIndexArray = map.data();
        output.m_HumanPoses[0] = &h.local;
        output.m_HumanPoses[1] = &humanB;
        output.m_HumanPoses[2] = &humanC;
        InitHumanPose(scratch.m_FirstPose);
        InitHumanPose(scratch.m_SecondPose);
        ResetMotionResult(scratch.m_Motion);
    }
    // The skeletons, poses and blocks point at members of this same object, so a copy would work
    // on the data of its source. Deleting the copy constructor also leaves the fixture without a
    // move.
    AvatarFixture(const AvatarFixture&) = delete;
};

xform At(float x, float y, float z)
{
    xform t;
    t.t = F4(x, y, z);
    return t;
}

// Angle between two unit quaternions. Their dot product is the cosine of half the angle: a quarter
// turn against no turn gives 0.7071, and twice its arc cosine is 90. The absolute value is needed
// because a quaternion and its negative are the same rotation, and the upper limit of 1 keeps
// rounding from pushing acos out of its domain.
float TurnDegrees(const float4& a, const float4& b)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(d, 1.0f)) * 180.0f / 3.14159265f;
}
}

// The weight is the left foot's share of both speeds: moves of 0.3 and 0.1 give 0.3 / 0.4 = 0.75.
// 0 puts the pivot on the left foot and 1 on the right. Without a time step there are no speeds,
// and 0.5 is expected.
TEST(AvatarStages, ThePivotMovesTowardsTheFootThatMovesLess)
{
    struct Case
    {
        const char* what;
        float dt;
        float leftMove, rightMove; // distance each goal moved since the previous frame
        float weight;
    } cases[] = {
        {"no time step", 0.0f, 0.0f, 0.3f, 0.5f},
        {"equal speeds", 0.1f, 0.2f, 0.2f, 0.5f},
        {"left planted", 0.1f, 0.0f, 0.2f, 0.0f},
        {"right planted", 0.1f, 0.3f, 0.0f, 1.0f},
        {"left three times as fast", 0.1f, 0.3f, 0.1f, 0.75f},
    };
    for (const Case& c : cases)
    {
        AvatarFixture f;
        MotionResult& r = f.scratch.m_Motion;
        r.m_TimeStep = c.dt;
        r.m_HorizontalMotion = 1.0f;
        // The feet keep their x from the previous frame to this one, so the moves along z alone
        // decide the speeds.
        r.m_PrevLeftFootX = At(-0.1f, 0, 0);
        r.m_PrevRightFootX = At(0.1f, 0, 0);
        f.scratch.m_SecondPose.m_GoalArray[kLeftFootGoal].m_X = At(-0.1f, 0, c.leftMove);
        f.scratch.m_SecondPose.m_GoalArray[kRightFootGoal].m_X = At(0.1f, 0, c.rightMove);
        ApplyHumanRootMotion(f.avatar, f.input, f.memory, f.output, f.scratch);
        EXPECT_NEAR(f.memory.m_PivotWeight, c.weight, 1e-6f) << c.what;
        // The middle has to be hit exactly here, not just within the tolerance above.
        if (c.dt == 0.0f || c.leftMove == c.rightMove)
        {
            EXPECT_EQ(f.memory.m_PivotWeight, 0.5f) << c.what << ": exactly";
        }
        // The pivot lies on the line from left to right goal. At weight 0.75 with moves 0.3 and
        // 0.1 that is x = -0.1 + 0.15 = 0.05 and z = 0.3 - 0.15 = 0.15.
        const float4 expected = F4(-0.1f + 0.2f * c.weight, 0.0f, c.leftMove + (c.rightMove - c.leftMove) * c.weight);
        EXPECT_NEAR(f.memory.m_Pivot.x, expected.x, 1e-6f) << c.what;
        EXPECT_NEAR(f.memory.m_Pivot.z, expected.z, 1e-6f) << c.what;
    }
}

TEST(AvatarStages, HumanRootMotionIsScaledAndPivotCorrectedAfterTheFirstFrame)
{
    for (bool first : {true, false})
    {
        AvatarFixture f;
        f.h.human.m_Scale = 2.0f;
        MotionResult& r = f.scratch.m_Motion;
        r.m_TimeStep = 0.5f;
        r.m_HorizontalMotion = 1.0f;
        // The delta is the travel of the whole step. With scale 2 the root moves 2 * 0.5 = 1 in x,
        // from 1 to 2, and the time step of 0.5 does not shorten it again.
        SetMotionVelocityFromDelta(r, F4(0.5f, 0, 0));
        r.m_PrevLeftFootX = At(-0.1f, 0, 0);
        r.m_PrevRightFootX = At(0.1f, 0, 0);
        f.memory.m_AvatarX = At(1, 0, 0);
        f.memory.m_FirstEval = first;
        f.memory.m_PivotWeight = 0.5f;
        f.memory.m_Pivot = F4(0, 0, 0.1f); // the planted point moved on by 0.1 in z
        ApplyHumanRootMotion(f.avatar, f.input, f.memory, f.output, f.scratch);
        EXPECT_NEAR(f.output.m_RootX.t.x, 1.0f + 2.0f * 0.5f, 1e-5f) << "first " << first;
        // The pivot correction is scaled as well: 0.1 becomes 0.2. On the first evaluation the
        // stored pivot must be ignored, so z stays 0.
        EXPECT_NEAR(f.output.m_RootX.t.z, first ? 0.0f : 2.0f * 0.1f, 1e-5f) << "first " << first;
    }
}

TEST(AvatarStages, TheFirstEvaluationSetsFootGoalsWithoutStabilising)
{
    for (bool first : {true, false})
    {
        AvatarFixture f;
        f.h.human.m_FeetSpacing = 0.05f;
        f.input.m_StabilizeFeet = true;
        f.input.m_FeetPassRequested = true;
        f.input.m_DeltaTime = 0.1f;
        f.memory.m_FirstEval = first;
        f.memory.m_LeftFootX = At(-0.1f, 0, 0);
        f.memory.m_RightFootX = At(0.1f, 0, 0);
        // The root written by the motion stage equals the avatar's previous placement, so the body
        // adds no speed that would let the feet move.
        f.output.m_RootX = f.memory.m_AvatarX; // the body stands still
        HumanPose& q = f.scratch.m_SecondPose;
        q.m_GoalArray[kLeftFootGoal].m_X = At(-0.1f, 0, 0.05f);
        q.m_GoalArray[kRightFootGoal].m_X = At(0.1f, 0, 0.05f);
        // Index 0 is the left foot and 1 the right. Each call changes its own goal in
        // m_SecondPose.
        StabilizeFoot(0, f.avatar, f.input, f.memory, f.output, f.scratch);
        StabilizeFoot(1, f.avatar, f.input, f.memory, f.output, f.scratch);
        // Still body and slow feet: stabilised, the goals stay on the stored feet
        // (z 0); then the left is pushed by -0.05 along its z, the right by +0.05.
        const float z = first ? 0.05f : 0.0f;
        // The spacing is applied in both runs. The left goal ends at 0 on the first evaluation and
        // at -0.05 afterwards, the right one at 0.1 and 0.05.
        EXPECT_NEAR(q.m_GoalArray[kLeftFootGoal].m_X.t.z, z - 0.05f, 1e-6f) << "first " << first;
        EXPECT_NEAR(q.m_GoalArray[kRightFootGoal].m_X.t.z, z + 0.05f, 1e-6f) << "first " << first;
        for (int32_t g : {kLeftFootGoal, kRightFootGoal})
        {
            EXPECT_EQ(q.m_GoalArray[g].m_WeightT, 1.0f);
            EXPECT_EQ(q.m_GoalArray[g].m_WeightR, 1.0f);
            EXPECT_NEAR(q.m_GoalArray[g].m_X.t.y, 0.0f, 1e-6f);
        }
    }
    // The push follows the foot goal's own z axis, scaled by the human's size, in the horizontal plane.
    AvatarFixture f;
    // Stabilisation is not requested here, so only the spacing is meant to move the goal: 0.05 * 2
    // = 0.1, against the turned z axis for the left foot, which gives x = -0.1.
    f.h.human.m_FeetSpacing = 0.05f;
    f.h.human.m_Scale = 2.0f;
    HumanPose& q = f.scratch.m_SecondPose;
    q.m_GoalArray[kLeftFootGoal].m_X.q = AxisQ(0, 1, 0, 90);   // z turns onto x
    StabilizeFoot(0, f.avatar, f.input, f.memory, f.output, f.scratch);
    EXPECT_NEAR(q.m_GoalArray[kLeftFootGoal].m_X.t.x, -0.1f, 1e-6f);
    EXPECT_NEAR(q.m_GoalArray[kLeftFootGoal].m_X.t.z, 0.0f, 1e-6f);

    AvatarFixture tilted;
    tilted.h.human.m_FeetSpacing = 0.05f;
    HumanPose& t = tilted.scratch.m_SecondPose;
    t.m_GoalArray[kRightFootGoal].m_X.q = AxisQ(1, 0, 0, -90); // z turns onto y
    StabilizeFoot(1, tilted.avatar, tilted.input, tilted.memory, tilted.output, tilted.scratch);
    EXPECT_NEAR(t.m_GoalArray[kRightFootGoal].m_X.t.y, 0.0f, 1e-6f) << "no vertical push";
}

// A foot may cover its pace times the time step. Speed 0.5 over 0.5 allows 0.25, and 1 radian per
// unit of time allows 0.5 radians, or 28.65 degrees. In the fast case the allowance doubles: 2 * 2
// * 0.5 = 2 and 2 radians, or 114.59 degrees. In the slow case the foot does not move at all.
TEST(AvatarStages, StabilisedFeetFollowTheBodysPaceWithinLimits)
{
    struct Case
    {
        const char* what;
        float speedT, speedQ; // the clip's foot speeds
        float moved, turnedDegrees;
    } cases[] = {
        {"slow: the foot stays", 0.05f, 0.1f, 0.0f, 0.0f},
        {"between the limits: at its pace", 0.5f, 1.0f, 0.25f, 28.6479f},
        {"fast: twice its pace", 2.0f, 2.0f, 2.0f, 114.5916f},
    };
    for (const Case& c : cases)
    {
        AvatarFixture f;
        f.input.m_StabilizeFeet = true;
        f.input.m_DeltaTime = 0.5f;
        f.memory.m_FirstEval = false;
        f.memory.m_LeftFootX = At(0, 0, 0);
        // A still body leaves the clip's foot speeds as the only source of the pace.
        f.output.m_RootX = f.memory.m_AvatarX;
        f.scratch.m_Motion.m_LeftFootSpeedT = c.speedT;
        f.scratch.m_Motion.m_LeftFootSpeedQ = c.speedQ;
        HumanGoal& g = f.scratch.m_SecondPose.m_GoalArray[kLeftFootGoal];
        // The goal is 3 units and 150 degrees away, further than any case allows, so it is the
        // limit and not the goal that decides where the foot ends.
        g.m_X = At(3.0f, 0, 0);
        g.m_X.q = AxisQ(0, 1, 0, 150);
        StabilizeFoot(0, f.avatar, f.input, f.memory, f.output, f.scratch);
        EXPECT_NEAR(g.m_X.t.x, c.moved, 1e-4f) << c.what;
        // The limited position is stored too, so the next frame goes on from where the foot was
        // really placed.
        EXPECT_NEAR(f.memory.m_LeftFootX.t.x, c.moved, 1e-4f) << c.what << ": remembered";
        EXPECT_NEAR(TurnDegrees(g.m_X.q, F4(0, 0, 0, 1)), c.turnedDegrees, 0.2f) << c.what;
    }
    // The body's own turn sets the pace too: 20 degrees in 0.5 lets the foot turn 20.
    AvatarFixture f;
    f.input.m_StabilizeFeet = true;
    f.input.m_DeltaTime = 0.5f;
    f.memory.m_FirstEval = false;
    // 20 degrees in 0.5 is about 0.7 radians per unit of time. That lies between the limits, so
    // the foot gets this pace once and not doubled.
    f.output.m_RootX.q = AxisQ(0, 1, 0, 20);
    HumanGoal& g = f.scratch.m_SecondPose.m_GoalArray[kLeftFootGoal];
    g.m_X.q = AxisQ(0, 1, 0, 150);
    StabilizeFoot(0, f.avatar, f.input, f.memory, f.output, f.scratch);
    EXPECT_NEAR(TurnDegrees(g.m_X.q, F4(0, 0, 0, 1)), 20.0f, 0.2f);
}

// Unlike the human stage, which writes its result to the output's m_RootX, this one moves
// m_AvatarX in the memory block directly.
TEST(AvatarStages, GenericRootMotionMovesTheAvatarUnscaled)
{
    for (bool human : {false, true})
    {
        AvatarFixture f;
        f.h.human.m_Scale = 3.0f;
        // Without a human there is no scale to apply, even though the fixture's human has one set.
        if (!human)
            f.avatar.m_Human = nullptr;
        MotionResult& r = f.scratch.m_Motion;
        r.m_TimeStep = 1.0f;
        SetMotionVelocityFromDelta(r, F4(0.5f, 0, 0));
        f.memory.m_AvatarX.q = AxisQ(0, 1, 0, 90);
        f.memory.m_AvatarX.t = F4(1, 0, 0);
        ApplyGenericRootMotion(f.avatar, f.input, f.scratch, f.memory);
        // The delta of 0.5 is multiplied by the human's scale 3 when there is a human. The avatar
        // is turned 90 degrees about y, so its own x axis points along -z and the world x stays at
        // 1.
        const float step = human ? 1.5f : 0.5f;
        EXPECT_NEAR(f.memory.m_AvatarX.t.x, 1.0f, 1e-5f) << "human " << human;
        EXPECT_NEAR(f.memory.m_AvatarX.t.z, -step, 1e-5f) << "human " << human << ": along the avatar's turned x";
    }
}

TEST(AvatarStages, BothOutputFormsGiveTheSameGlobalBones)
{
    // Both fixtures get the same input and run the same stages; they differ only in the form in
    // which the result is written.
    AvatarFixture poses, matrices;
    for (AvatarFixture* f : {&poses, &matrices})
    {
        HumanPose& q = f->scratch.m_SecondPose;
        // Gives the degrees of freedom varied values within 0.4 of zero, so the bones are bent in
        // many ways and a mixed-up bone shows.
        for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
            q.m_DoFArray[i] = 0.4f * std::sin(float(i) * 1.3f);
        q.m_RootX.t = F4(0.1f, 1.0f, 0.2f);
        q.m_RootX.q = AxisQ(0, 1, 0, 25);
        f->memory.m_AvatarX = At(2.0f, 0.0f, -1.0f);
        f->memory.m_AvatarX.q = AxisQ(0, 1, 0, -40);
        f->h.human.m_ForeArmTwist = 0.5f;
        RetargetHumanPose(f->avatar, f->input, f->scratch, f->memory, f->output, true);
        // A goal set after retargeting (in world space, as the IK callback sets them).
        q.m_GoalArray[kLeftHandGoal].m_X.t = F4(1.7f, 1.3f, -0.9f);
        // Full weight, so the hand is expected to reach the goal itself and not a point between
        // the goal and the animated pose.
        q.m_GoalArray[kLeftHandGoal].m_WeightT = 1.0f;
        SolveHumanIK(f->avatar, f->input, f->scratch, f->memory, f->output, true);
    }
    // The pointer that is set in the scratch block chooses the output form: local transforms for
    // the first fixture, matrices for the second. The constructor sets neither of them.
    poses.scratch.m_AvatarPose = &poses.avatarPose;
    matrices.scratch.m_AvatarMatrixPose = &matrices.avatarMatrixPose;
    WriteAvatarSkeletonPose(poses.avatar, poses.input, poses.scratch, poses.memory, poses.output);
    WriteAvatarSkeletonPose(matrices.avatar, matrices.input, matrices.scratch, matrices.memory, matrices.output);

    std::vector<xform> global(poses.poseEntries.size());
    SkeletonPose globalPose;
    globalPose.m_Count = uint32_t(global.size());
    globalPose.m_X = global.data();
    // Each written pose is local to the parent nodes. Each form is made global by its own function
    // before the two are compared.
    LocalToGlobalPose(poses.avatarSkeleton, poses.avatarPose, globalPose);
    std::vector<float4x4> globalMatrices(global.size());
    SkeletonMatrixPose globalMatrixPose;
    globalMatrixPose.m_Count = uint32_t(globalMatrices.size());
    globalMatrixPose.m_X = globalMatrices.data();
    LocalToGlobalMatrixPose(matrices.avatarSkeleton, matrices.avatarMatrixPose, globalMatrixPose);
    for (size_t i = 0; i < global.size(); ++i)
    {
        float4x4 expected;
        // The transforms are turned into matrices so that both forms can be compared column by
        // column. Only x, y and z are checked, not the fourth component.
        math::XformToMatrix<math::vec4>(global[i], expected);
        const float4x4& m = globalMatrices[i];
        for (auto [a, b] : {std::pair{m.m0, expected.m0}, std::pair{m.m1, expected.m1}, std::pair{m.m2, expected.m2},
                            std::pair{m.m3, expected.m3}})
        {
            // A mismatch ends the test at the first wrong node, before the check of the hand.
            ASSERT_NEAR(a.x, b.x, 1e-4f) << "node " << i;
            ASSERT_NEAR(a.y, b.y, 1e-4f) << "node " << i;
            ASSERT_NEAR(a.z, b.z, 1e-4f) << "node " << i;
        }
    }
    // The hand reached its goal.
    const float4 hand = global[poses.h.Node(kLeftHand) + 1].t;
    EXPECT_NEAR(hand.x, 1.7f, 2e-3f);
    EXPECT_NEAR(hand.y, 1.3f, 2e-3f);
    EXPECT_NEAR(hand.z, -0.9f, 2e-3f);
}
