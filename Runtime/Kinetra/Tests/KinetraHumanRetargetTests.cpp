// Muscle values to bone rotations and back, folding of absent bones, the
// body's mass centre, translation offsets, HumanPoseToSkeleton and the
// default hints, on a synthetic human.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraHumanFixture.h"
#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Kinetra/HumanRetarget.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;
using namespace humanfixture;

namespace
{
using V = math::vec4;

// One node with one muscle frame of the given type and limits.
struct OneNode
{
    // Parent -1 makes the node a root, and axes index 0 picks the one muscle frame below.
    std::vector<SkeletonNode> nodes{{-1, 0}};
    std::vector<Axes> axes{Axes()};
    std::vector<xform> entries{xform()};
    Skeleton skeleton;
    SkeletonPose pose;
    // The skeleton and the pose point into the three vectors, so the vectors must not grow or be
    // replaced after construction.
    OneNode(uint32_t type, float4 lower, float4 upper, float4 sgn = F4(1, 1, 1, 1))
    {
        axes[0].m_Type = type;
        axes[0].m_LimitMin = lower;
        axes[0].m_LimitMax = upper;
        axes[0].m_Sgn = sgn;
        skeleton.m_Count = 1;
        skeleton.m_Node = nodes.data();
        skeleton.m_AxesCount = 1;
        skeleton.m_AxesArray = axes.data();
        pose.m_Count = 1;
        pose.m_X = entries.data();
    }
};

// Turning a known vector shows a quaternion by its effect, so a test need not care whether the
// code produced q or -q.
float4 Rotated(const float4& q, float x, float y, float z)
{
    float4 out;
    math::qrotate(V::Load(q), V::Set(x, y, z, 0)).Store(out);
    return out;
}

// The w lane is left out, so two values that differ only there count as equal.
void ExpectNear3(const float4& a, const float4& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Signed angle in degrees of a rotation about x.
float AngleAboutX(const float4& q)
{
    // The angle formula below reads x and w alone. It gives the whole turn only if y and z are
    // zero, so that is checked first.
    EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    EXPECT_NEAR(q.z, 0.0f, 1e-5f);
    // A turn by a about x stores sin(a/2) in x and cos(a/2) in w. For 60 degrees that is 0.5 and
    // 0.866: atan2 gives 30 and doubling restores 60.
    return 2.0f * std::atan2(q.x, q.w) * 180.0f / 3.14159265f;
}
}

// A positive value is a fraction of the upper limit and a negative one a fraction of the lower,
// with the axis sign applied to the result. So 0.5 of 60 gives 30, and -0.25 with lower limit -40
// gives -10, which sign -1 turns into 10.
TEST(KinetraHumanRetarget, MuscleValuesMapThroughTheLimitsOfTheirAxis)
{
    struct Case
    {
        float value, lowerDegrees, upperDegrees, sign, expectedDegrees;
    } cases[] = {
        {1.0f, -40, 60, 1, 60},   {-1.0f, -40, 60, 1, -40}, {0.5f, -40, 60, 1, 30},  {-0.5f, 0, 60, 1, 0},
        {-1.0f, 0, 60, 1, 0},     {1.0f, -40, 0, 1, 0},     {1.0f, -40, 60, -1, -60}, {-0.25f, -40, 60, -1, 10},
    };
    for (const Case& c : cases)
    {
        // The y and z limits are zero, which keeps the rotation purely about x as AngleAboutX
        // requires.
        OneNode node(0, F4(Rad(c.lowerDegrees), 0, 0), F4(Rad(c.upperDegrees), 0, 0), F4(c.sign, 1, 1, 1));
        MusclesToRotation(node.skeleton, node.pose, F4(c.value, 0, 0), 0);
        EXPECT_NEAR(AngleAboutX(node.pose.m_X[0].q), c.expectedDegrees, 0.02f)
            << "value " << c.value << " limits " << c.lowerDegrees << ".." << c.upperDegrees << " sign " << c.sign;
    }
}

TEST(KinetraHumanRetarget, EulerFramesIgnoreLimitsAndSigns)
{
    // With zero limits a frame of the limit-driven kind could not turn at all, and the signs of -1
    // would reverse the turn. The full positive quarter turn below therefore shows that type 3
    // takes its input directly as radians.
    OneNode node(3, F4(0, 0, 0), F4(0, 0, 0), F4(-1, -1, -1, 1));
    MusclesToRotation(node.skeleton, node.pose, F4(0, 0, 1.5708f), 0);
    ExpectNear3(Rotated(node.pose.m_X[0].q, 1, 0, 0), F4(0, 1, 0), 1e-4f, "x turns onto y");
    ExpectNear3(Rotated(node.pose.m_X[0].q, 0, 0, 1), F4(0, 0, 1), 1e-4f, "z stays");

    // x first, then y, then z.
    MusclesToRotation(node.skeleton, node.pose, F4(1.5708f, 1.5708f, 0), 0);
    // In the opposite order the turn about y would leave the y axis where it is and the turn about
    // x would then send it to z, giving (0, 0, 1). The expected (1, 0, 0) thus pins the order.
    ExpectNear3(Rotated(node.pose.m_X[0].q, 0, 1, 0), F4(1, 0, 0), 1e-4f, "y to z (about x) then to x (about y)");
}

TEST(KinetraHumanRetarget, RotationToMusclesInvertsMusclesToRotationForEveryFrameType)
{
    for (uint32_t type = 0; type < 4; ++type)
    {
        // The limits differ on the two sides of each axis and the y sign is negative, so an
        // inverse that picks the wrong side or forgets the sign fails.
        OneNode node(type, F4(-Rad(40), -Rad(70), -Rad(30)), F4(Rad(60), Rad(50), Rad(90)), F4(1, -1, 1, 1));
        // Both fixed rotations are away from identity and about different axes, so the inverse has
        // to undo each of them on its proper side.
        node.axes[0].m_PreQ = AxisQ(0.6f, 0.8f, 0, 35);
        node.axes[0].m_PostQ = AxisQ(0, 0.6f, 0.8f, -20);
        // Type 3 reads radians, and 1.2 stays short of the quarter turn (about 1.571) at which
        // Euler angles stop being unique. For the other types 1 is the value that reaches a limit.
        const float range = type == 3 ? 1.2f : 1.0f;
        // Steps of range / 4 give nine values per axis, 729 poses for each type. The added 1e-4
        // keeps the last step in the loop despite rounding in the running sum.
        for (float x = -range; x <= range + 1e-4f; x += range / 4)
            for (float y = -range; y <= range + 1e-4f; y += range / 4)
                for (float z = -range; z <= range + 1e-4f; z += range / 4)
                {
                    MusclesToRotation(node.skeleton, node.pose, F4(x, y, z), 0);
                    const float4 back = RotationToMuscles(node.skeleton, node.pose, 0);
                    // ASSERT ends the test at the first pose that fails, which avoids hundreds of
                    // repeated messages from the grid.
                    ASSERT_NEAR(back.x, x, 1e-3f) << "type " << type << " at " << x << ", " << y << ", " << z;
                    ASSERT_NEAR(back.y, y, 1e-3f) << "type " << type << " at " << x << ", " << y << ", " << z;
                    ASSERT_NEAR(back.z, z, 1e-3f) << "type " << type << " at " << x << ", " << y << ", " << z;
                }
    }
}

TEST(KinetraHumanRetarget, NodesWithoutAMuscleFrameUseTheTangentForm)
{
    OneNode node(0, F4(0, 0, 0), F4(0, 0, 0));
    // An axes index of -1 marks the node as having no muscle frame, although the skeleton still
    // holds one.
    node.nodes[0].m_AxesId = -1;
    MusclesToRotation(node.skeleton, node.pose, F4(0.2f, -0.4f, 0.1f), 0);
    const float4 q = node.pose.m_X[0].q;
    // Dividing by w cancels any common factor of the four lanes, so the check holds however the
    // quaternion was scaled to unit length.
    EXPECT_NEAR(q.x / q.w, 0.2f, 1e-5f);
    EXPECT_NEAR(q.y / q.w, -0.4f, 1e-5f);
    ExpectNear3(RotationToMuscles(node.skeleton, node.pose, 0), F4(0.2f, -0.4f, 0.1f), 1e-5f, "inverse");
}

TEST(KinetraHumanRetarget, ApproximationsStayCloseToTheExactFunctions)
{
    // The range passes 2 pi (about 6.283) on both sides, so angles that need wrapping are covered
    // too.
    for (float a = -7.0f; a <= 7.0f; a += 0.01f)
    {
        ASSERT_NEAR(ApproxSin(a), std::sin(a), 5e-4f) << a;
        ASSERT_NEAR(ApproxCos(a), std::cos(a), 5e-4f) << a;
    }
    // The loop condition keeps x within the domain of asin and acos; past 1 the standard functions
    // return NaN and the comparison would fail.
    for (float x = -1.0f; x <= 1.0f; x += 0.005f)
    {
        ASSERT_NEAR(ApproxAsin(x), std::asin(x), 7e-4f) << x;
        ASSERT_NEAR(ApproxAcos(x), std::acos(x), 7e-4f) << x;
    }
}

TEST(KinetraHumanRetarget, AbsentBonesFoldTheirMusclesOntoTheNextBone)
{
    Human h;
    h.Remove(kNeck);
    h.Remove(kChest);
    h.Remove(kLeftShoulder);
    HumanPose pose;
    InitHumanPose(pose);
    // Each muscle gets its own value, 0.01 for muscle 0, 0.02 for muscle 1 and so on, so a value
    // that lands in the wrong slot is noticed.
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        pose.m_DoFArray[i] = 0.01f * float(i + 1);
    // Folding edits its pose in place, so the original is kept for working out the expected sums.
    HumanPose folded = pose;
    FoldMissingBoneMuscles(h.human, folded);
    const float* m = pose.m_DoFArray;
    // Neck and chest muscles are added whole, while the shoulder passes on a fraction. Muscle 9
    // becomes 0.10 + 0.07 = 0.17, and muscle 36 becomes 0.37 + 0.15 * 0.35 = 0.4225. Each folded
    // source ends at zero so that it does not count twice.
    struct Expect
    {
        int32_t muscle;
        float value;
    } expected[] = {
        {9, m[9] + m[6]},  {10, m[10] + m[7]}, {11, m[11] + m[8]}, {6, 0}, {7, 0}, {8, 0},
        {0, m[0] + m[3]},  {1, m[1] + m[4]},   {2, m[2] + m[5]},   {3, 0}, {4, 0}, {5, 0},
        {36, m[36] + 0.15f * m[34]}, {37, m[37] + 0.28125f * m[35]}, {34, 0}, {35, 0},
        {45, m[45]}, {43, m[43]}, {44, m[44]}, // the right shoulder is present
    };
    for (const Expect& e : expected)
        EXPECT_NEAR(folded.m_DoFArray[e.muscle], e.value, 1e-6f) << "muscle " << e.muscle;
}

TEST(KinetraHumanRetarget, WithoutANeckTheHeadTakesTheNeckNod)
{
    Human h;
    h.Remove(kNeck);
    HumanPose pose, work;
    InitHumanPose(pose);
    pose.m_DoFArray[6] = 0.2f; // neck nod
    pose.m_DoFArray[9] = 0.1f; // head nod
    // The null argument means there is no second pose; `work` receives the pose as it was actually
    // applied, with the folding done.
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    // The nod is the z lane of the head's muscles, and the skeleton must show the sum 0.1 + 0.2.
    EXPECT_NEAR(RotationToMuscles(h.skeleton, h.local, h.Node(kHead)).z, 0.3f, 1e-3f);
    EXPECT_NEAR(work.m_DoFArray[6], 0.0f, 1e-6f);
}

TEST(KinetraHumanRetarget, SpineCentreWithoutAChestLeansOnTheUpperArms)
{
    Human h;
    h.ToGlobal();
    // The lambda looks the node up at each call, so it must not be asked for the chest once that
    // bone has been removed.
    const auto p = [&](int32_t bone) { return h.global.m_X[h.Node(bone)].t; };
    const float4 withChest = ComputeBodyPartCenter(h.human, h.global, kSpine);
    ExpectNear3(withChest, F4(0.5f * (p(kSpine).x + p(kChest).x), 0.5f * (p(kSpine).y + p(kChest).y),
                              0.5f * (p(kSpine).z + p(kChest).z)),
                1e-6f, "mean of spine and chest");
    // The global pose is left as it was: only the bone's entry in the human goes, so both centres
    // come from the same positions.
    h.Remove(kChest);
    const float4 centre = ComputeBodyPartCenter(h.human, h.global, kSpine);
    const float4 s = p(kSpine), l = p(kLeftUpperArm), r = p(kRightUpperArm);
    // The weights 0.1, 0.45 and 0.45 add up to 1, so the result is still a mean of positions.
    ExpectNear3(centre, F4(0.1f * s.x + 0.45f * (l.x + r.x), 0.1f * s.y + 0.45f * (l.y + r.y), 0.1f * s.z + 0.45f * (l.z + r.z)),
                1e-6f, "0.1 spine + 0.45 upper arms");
}

TEST(KinetraHumanRetarget, PoseToSkeletonPutsTheBodyMassCentreOnTheRoot)
{
    Human h;
    HumanPose pose, work;
    InitHumanPose(pose);
    // The sine gives the muscles mixed signs and sizes, all within 0.3 of rest and so well inside
    // the limits.
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        pose.m_DoFArray[i] = 0.3f * std::sin(float(i));
    pose.m_RootX.t = F4(0.3f, 0.9f, -0.2f);
    pose.m_RootX.q = AxisQ(0, 1, 0, 40);
    h.human.m_Scale = 1.5f;
    xform avatar;
    avatar.t = F4(2, 0, 1);
    avatar.q = AxisQ(0, 1, 0, -90);
    HumanPoseToSkeleton(h.human, pose, nullptr, avatar, work, h.local, h.global);

    // Relative to the avatar, the body sits at the scaled root.
    SkeletonPose& g = h.global;
    // The identity expressed relative to the avatar is the avatar's inverse.
    const xform inv = [&] {
        xform x;
        math::xrelative(math::xformv<V>::Load(avatar), math::xformv<V>::Load(xform())).Store(x);
        return x;
    }();
    // Composing with that inverse on the left takes the avatar's placement out of each global
    // transform, in place.
    for (uint32_t i = 0; i < g.m_Count; ++i)
        math::xcompose(math::xformv<V>::Load(inv), math::xformv<V>::Load(g.m_X[i])).Store(g.m_X[i]);
    const xform body = ComputeBodyX(h.human, g);
    // The root position (0.3, 0.9, -0.2) times the human scale 1.5.
    ExpectNear3(body.t, F4(0.45f, 1.35f, -0.3f), 1e-4f, "centre");
    const float dot = body.q.x * pose.m_RootX.q.x + body.q.y * pose.m_RootX.q.y + body.q.z * pose.m_RootX.q.z +
                      body.q.w * pose.m_RootX.q.w;
    // q and -q are the same rotation, so the dot product may come out as 1 or -1.
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << "orientation";
    // The muscles reached the bones.
    for (int32_t bone : {kLeftUpperLeg, kSpine, kHead, kRightLowerArm})
    {
        // The local pose was not touched by the removal of the avatar above, so the muscles can be
        // read from it directly.
        const float4 m = RotationToMuscles(h.skeleton, h.local, h.Node(bone));
        EXPECT_NEAR(m.z, pose.m_DoFArray[BoneMuscleIndex(bone, 2)], 1e-3f) << HumanBoneName(bone);
    }
}

TEST(KinetraHumanRetarget, GoalsAreScaledPlacedAndFeetMovedToTheAnkle)
{
    Human h;
    h.human.m_Scale = 2.0f;
    HumanPose pose, second, work;
    InitHumanPose(pose);
    InitHumanPose(second);
    // Doubled by the scale this is (0.2, 0.1, 0.4), and the avatar adds 3 in z: 3.4 before the
    // shift to the ankle.
    second.m_GoalArray[kLeftFootGoal].m_X.t = F4(0.1f, 0.05f, 0.2f);
    second.m_GoalArray[kLeftFootGoal].m_X.q = AxisQ(0, 1, 0, 90);
    second.m_GoalArray[kLeftHandGoal].m_X.t = F4(-0.5f, 1.2f, 0.1f);
    second.m_GoalArray[kLeftHandGoal].m_WeightT = 0.7f;
    second.m_DoFArray[BoneMuscleIndex(kHead, 2)] = 0.4f;
    // A goal in the first pose that must not show up, because the second pose supplies the goals.
    pose.m_GoalArray[kLeftHandGoal].m_X.t = F4(9, 9, 9);
    xform avatar;
    avatar.t = F4(0, 0, 3);
    HumanPoseToSkeleton(h.human, pose, &second, avatar, work, h.local, h.global);
    // The foot goal's x axis is (0, 0, -1) after the turn: the ankle lies 0.08 behind it.
    ExpectNear3(work.m_GoalArray[kLeftFootGoal].m_X.t, F4(0.2f, 0.1f, 3.4f + 0.08f), 1e-5f, "foot goal");
    // Hands get scale and placement but no shift: 2 * (-0.5, 1.2, 0.1) + (0, 0, 3).
    ExpectNear3(work.m_GoalArray[kLeftHandGoal].m_X.t, F4(-1.0f, 2.4f, 3.2f), 1e-5f, "hand goal");
    EXPECT_FLOAT_EQ(work.m_GoalArray[kLeftHandGoal].m_WeightT, 0.7f);
    EXPECT_NEAR(RotationToMuscles(h.skeleton, h.local, h.Node(kHead)).z, 0.4f, 1e-3f) << "second pose's muscles";
}

TEST(KinetraHumanRetarget, TranslationOffsetsMoveBonesInTheirFrameBonesMuscleFrame)
{
    Human h;
    HumanPose pose, work;
    InitHumanPose(pose);
    pose.m_TDoFArray[0] = F4(0.02f, 0.01f, 0); // spine, in the hips' muscle frame (x up, y -x)
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    // Baseline: the offset is already in the pose, but it has no effect until the human's flag is
    // set below.
    const float4 without = h.local.m_X[h.Node(kSpine)].t;
    h.human.m_HasTDoF = 1;
    h.human.m_Scale = 2.0f;
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    const float4 with = h.local.m_X[h.Node(kSpine)].t;
    // Along the frame's axes 0.02 goes up and 0.01 goes to -x, which is (-0.01, 0.02, 0); the
    // scale of 2 doubles it.
    ExpectNear3(F4(with.x - without.x, with.y - without.y, with.z - without.z), F4(-0.02f, 0.04f, 0), 1e-5f,
                "offset rotated by the hips' frame and scaled");
}

TEST(KinetraHumanRetarget, FingerMusclesDriveThePhalanges)
{
    Human h;
    HumanPose pose, work;
    InitHumanPose(pose);
    // The array holds one block of kFingerDoFCount values per finger, so block 1 is the index
    // finger and the added number picks the value inside it.
    pose.m_LeftHandPose.m_DoFArray[kFingerDoFCount * 1 + 0] = 0.5f; // index 1 Stretched
    pose.m_LeftHandPose.m_DoFArray[kFingerDoFCount * 1 + 1] = -0.3f; // spread
    pose.m_LeftHandPose.m_DoFArray[kFingerDoFCount * 1 + 3] = 0.8f; // 3 Stretched
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    // Nodes 25 to 27 are the three phalanges of that finger. Spread arrives in the y lane of the
    // first and stretch in the z lanes.
    ExpectNear3(RotationToMuscles(h.skeleton, h.local, 25), F4(0, -0.3f, 0.5f), 1e-3f, "proximal");
    ExpectNear3(RotationToMuscles(h.skeleton, h.local, 26), F4(0, 0, 0), 1e-3f, "intermediate");
    ExpectNear3(RotationToMuscles(h.skeleton, h.local, 27), F4(0, 0, 0.8f), 1e-3f, "distal");
    // The same pose is applied again with the hand switched off, so the fingers must go back to
    // rest instead of keeping the first run's rotations.
    h.human.m_HasLeftHand = 0;
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    ExpectNear3(RotationToMuscles(h.skeleton, h.local, 25), F4(0, 0, 0), 1e-6f, "no hand: bind pose");
}

TEST(KinetraHumanRetarget, DefaultHintsSitAtTheElbowAndInFrontOfTheKnee)
{
    Human h;
    h.human.m_Scale = 1.2f;
    h.ToGlobal();
    const float4 elbow = h.global.m_X[h.Node(kLeftLowerArm)].t;
    ExpectNear3(DefaultGoalHint(h.human, h.global, kLeftHandGoal), elbow, 1e-6f, "hand");
    // Unlike the hand's hint, the foot's does not lie on the joint. At scale 1.2 it is 0.6 away
    // along -x, against the frame axis named below.
    const float4 knee = h.global.m_X[h.Node(kRightLowerLeg)].t;
    // The foot's muscle frame y axis is +x (x runs down the leg).
    ExpectNear3(DefaultGoalHint(h.human, h.global, kRightFootGoal), F4(knee.x - 0.6f, knee.y, knee.z), 1e-5f, "foot");
}

TEST(KinetraHumanRetarget, IndicesOutsideTheSkeletonCountAsAbsentBones)
{
    Human h;
    h.human.m_HumanBoneIndex[kJaw] = 99;
    h.human.m_HumanBoneIndex[kLeftEye] = -7;
    // One past node 27, the last finger node that the finger test reads, so this value probes the
    // upper boundary.
    h.leftHand.m_HandBoneIndex[0] = 28;
    h.nodes[5].m_AxesId = 400;
    {
        LogCapture log;
        // The return value counts the indices that were reset, one for each of the four planted
        // above, while the log gets a single message for the lot.
        EXPECT_EQ(CheckHumanIndices(h.human, "Synthetic"), 4u);
        EXPECT_EQ(log.GetCount(), 1u);
        EXPECT_EQ(log.CountContaining("Synthetic"), 1u);
    }
    // A bad index becomes -1, the value that already means an absent bone, so later code needs no
    // separate case for it.
    EXPECT_EQ(h.human.m_HumanBoneIndex[kJaw], -1);
    EXPECT_EQ(h.human.m_HumanBoneIndex[kLeftEye], -1);
    EXPECT_EQ(h.leftHand.m_HandBoneIndex[0], -1);
    EXPECT_EQ(h.nodes[5].m_AxesId, -1);
    EXPECT_EQ(h.human.m_HumanBoneIndex[kHead], 13) << "valid indices stay";
    {
        LogCapture log;
        EXPECT_EQ(CheckHumanIndices(h.human, "Synthetic"), 0u);
        EXPECT_EQ(log.GetCount(), 0u) << "checked once: nothing more to report";
    }
    HumanPose pose, work;
    InitHumanPose(pose);
    // The muscle of a bone that has just become absent is given a value, so the evaluation has to
    // cope with a muscle that has no node.
    pose.m_DoFArray[16] = 1.0f; // jaw
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local, h.global);
    for (uint32_t i = 0; i < h.global.m_Count; ++i)
        ASSERT_TRUE(std::isfinite(h.global.m_X[i].t.x) && std::isfinite(h.global.m_X[i].q.w)) << i;
}
