// Human IK on the synthetic human: the two-bone solve and its weight, limb
// stretch, hints, look-at, goal rotations and the twist passes.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraHumanFixture.h"
#include "Runtime/Kinetra/HumanIK.h"
#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Kinetra/Xform.h"

using namespace kinetra;
using namespace humanfixture;

namespace
{
using V = math::vec4;

// The result's w is 0 for points and directions alike, and Len below reads just x, y and z.
float4 Sub(const float4& a, const float4& b)
{
    return F4(a.x - b.x, a.y - b.y, a.z - b.z);
}
float Len(const float4& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
float4 Rotated(const float4& q, const float4& v)
{
    float4 out;
    math::qrotate(V::Load(q), V::Set(v.x, v.y, v.z, 0)).Store(out);
    return out;
}
// The right factor acts first: Mul(global, PostQ) takes a vector out of the muscle frame and then
// into the world.
float4 Mul(const float4& a, const float4& b)
{
    float4 out;
    math::qmul(V::Load(a), V::Load(b)).Store(out);
    return out;
}
void ExpectNear3(const float4& a, const float4& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
// Same rotation (either sign).
void ExpectSameRotation(const float4& a, const float4& b, float tolerance, const char* what)
{
    // q and -q are the same rotation, hence the absolute value. The dot product is the cosine of
    // half the angle between the two, so a tolerance of 1e-6 allows about 0.16 degrees and 1e-4
    // about 1.6 degrees.
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, tolerance) << what;
}
// The ASSERT returns from this helper alone, so a bad value ends the scan of this pose while the
// calling test goes on.
void ExpectFinite(const SkeletonPose& pose)
{
    for (uint32_t i = 0; i < pose.m_Count; ++i)
    {
        const xform& x = pose.m_X[i];
        for (float f : {x.t.x, x.t.y, x.t.z, x.q.x, x.q.y, x.q.z, x.q.w, x.s.x})
            ASSERT_TRUE(std::isfinite(f)) << "node " << i;
    }
}

// The human with its elbows and knees bent a little (so no limb is straight).
void Bend(Human& h, float amount)
{
    // Muscles of zero give the identity, as the fixture sets PreQ equal to PostQ; the z muscle
    // alone makes the bend. Just the locals change here, so ToGlobal must follow before a solver
    // or a check reads the globals.
    for (int32_t bone : {kLeftLowerArm, kRightLowerArm, kLeftLowerLeg, kRightLowerLeg})
        MusclesToRotation(h.skeleton, h.local, F4(0, 0, amount), h.Node(bone));
    h.ToGlobal();
}

xform GoalAt(const float4& t)
{
    xform x;
    x.t = t;
    return x;
}
}

// Two equal humans get the same goal at weights 1 and 0.5. The middle joint must bend alike in
// both, while the top joint at half weight stops a sixteenth of the way short, back towards its
// rotation before the solve.
TEST(KinetraHumanIK, HalfPositionWeightBendsFullyAndLeavesTheTopASixteenthBack)
{
    Human full, half;
    Bend(full, 0.3f);
    Bend(half, 0.3f);
    const int32_t top = full.Node(kLeftUpperArm), middle = full.Node(kLeftLowerArm), end = full.Node(kLeftHand);
    const float4 shoulder = full.global.m_X[top].t;
    // The goal lies about 0.39 from the shoulder, and the arm's segments are about 0.30 and 0.25
    // long, so it can be reached without stretch.
    const xform goal = GoalAt(F4(shoulder.x - 0.2f, shoulder.y - 0.3f, shoulder.z + 0.15f));
    // Taken before the solve, which overwrites this rotation.
    const float4 q0 = half.local.m_X[top].q;
    ASSERT_TRUE(SolveTwoBoneLimb(full.skeleton, full.local, full.global, top, middle, end, goal, 1.0f));
    ASSERT_TRUE(SolveTwoBoneLimb(half.skeleton, half.local, half.global, top, middle, end, goal, 0.5f));

    ExpectNear3(full.global.m_X[end].t, goal.t, 1e-3f, "weight 1 reaches the goal");
    ExpectSameRotation(half.local.m_X[middle].q, full.local.m_X[middle].q, 1e-6f, "the bend does not depend on the weight");
    // The distance from shoulder to hand depends on the elbow's bend alone, so the half-weight
    // hand is as far out as the goal although it points elsewhere. The globals are read without
    // ToGlobal, so the solve has to refresh them itself.
    EXPECT_NEAR(Len(Sub(half.global.m_X[end].t, shoulder)), Len(Sub(goal.t, shoulder)), 1e-3f);
    const float4 q = full.local.m_X[top].q;
    // Puts the old rotation in the same hemisphere as the new one; otherwise the blend below would
    // run the long way round.
    const float sign = q.x * q0.x + q.y * q0.y + q.z * q0.z + q.w * q0.w < 0 ? -1.0f : 1.0f;
    float4 expected = F4(q.x + (sign * q0.x - q.x) / 16, q.y + (sign * q0.y - q.y) / 16, q.z + (sign * q0.z - q.z) / 16,
                         q.w + (sign * q0.w - q.w) / 16);
    // A linear blend of two unit quaternions is shorter than 1, so it is normalized before the
    // comparison.
    const float n = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z + expected.w * expected.w);
    expected = F4(expected.x / n, expected.y / n, expected.z / n, expected.w / n);
    ExpectSameRotation(half.local.m_X[top].q, expected, 1e-6f, "top 1/16 of the way back");
    EXPECT_GT(Len(Sub(half.global.m_X[end].t, goal.t)), 1e-2f) << "the pull-back leaves the goal";
}

// The expected factors follow 1 + 0.1 * t * t with t = (reach - 0.9) / 0.2 held to 0..1. Reach
// 1.05 gives t = 0.75 and 1.05625, reach 1 gives t = 0.5 and 1.025, and from 1.1 on the factor
// stays at its limit 1.1.
TEST(KinetraHumanIK, StretchStartsInsideReachAndReachesItsFactorBeyond)
{
    struct Case
    {
        float reach, factor;
    } cases[] = {{0.85f, 1.0f}, {0.9f, 1.0f}, {1.0f, 1.025f}, {1.05f, 1.05625f}, {1.1f, 1.1f}, {1.4f, 1.1f}};
    for (const Case& c : cases)
    {
        // A fresh human for each case, because the stretch scales the local offsets in place and
        // would otherwise build up.
        Human h;
        h.ToGlobal();
        const int32_t top = h.Node(kLeftUpperLeg), middle = h.Node(kLeftLowerLeg), end = h.Node(kLeftFoot);
        const float4 a = h.global.m_X[top].t, b = h.global.m_X[middle].t, e = h.global.m_X[end].t;
        // The sum of the two segments, not the distance from hip to foot, which is a little
        // shorter because the knee sits 0.01 forward.
        const float length = Len(Sub(b, a)) + Len(Sub(e, b));
        const float4 target = F4(a.x, a.y - c.reach * length, a.z);
        const float4 middleT = h.local.m_X[middle].t, endT = h.local.m_X[end].t;
        EXPECT_NEAR(StretchLimb(h.skeleton, h.local, h.global, top, middle, end, target, 0.1f), c.factor, 1e-5f)
            << "reach " << c.reach;
        // Stretching lengthens the limb by scaling the offsets of the middle and end nodes, both
        // by the returned factor.
        ExpectNear3(h.local.m_X[middle].t, F4(middleT.x * c.factor, middleT.y * c.factor, middleT.z * c.factor), 1e-6f,
                    "middle");
        ExpectNear3(h.local.m_X[end].t, F4(endT.x * c.factor, endT.y * c.factor, endT.z * c.factor), 1e-6f, "end");
    }
}

// Runs the stretch through the whole goal solver: a goal at 1.1 leg lengths needs exactly the
// factor 1.1 that a leg stretch of 0.1 allows at that reach.
TEST(KinetraHumanIK, AFootGoalBeyondReachIsReachedByStretching)
{
    Human h;
    Bend(h, 0.2f);
    h.human.m_LegStretch = 0.1f;
    HumanPose pose;
    InitHumanPose(pose);
    const int32_t top = h.Node(kLeftUpperLeg);
    const float4 a = h.global.m_X[top].t;
    // The offsets can stand in for world lengths because the fixture's bones are not scaled.
    const float length = Len(h.local.m_X[h.Node(kLeftLowerLeg)].t) + Len(h.local.m_X[h.Node(kLeftFoot)].t);
    pose.m_GoalArray[kLeftFootGoal].m_X.t = F4(a.x, a.y - 1.1f * length, a.z + 0.0f);
    pose.m_GoalArray[kLeftFootGoal].m_WeightT = 1.0f;
    SolveHumanIKGoals(h.human, pose, h.local, h.global);
    // Rebuilds the globals from the locals, so the check covers the pose that was really written.
    h.ToGlobal();
    ExpectNear3(h.global.m_X[h.Node(kLeftFoot)].t, pose.m_GoalArray[kLeftFootGoal].m_X.t, 2e-3f, "stretched to 1.1");

    // The same pose serves a human whose leg stretch was not set. Its leg straightens towards the
    // goal and ends one leg length from the hip; the hip position a holds for both humans, as a
    // leg's rotation does not move its own root.
    Human rigid;
    Bend(rigid, 0.2f);
    SolveHumanIKGoals(rigid.human, pose, rigid.local, rigid.global);
    rigid.ToGlobal();
    EXPECT_NEAR(Len(Sub(rigid.global.m_X[rigid.Node(kLeftFoot)].t, a)), length, 2e-3f) << "no stretch: full reach only";
}

// A segment can vanish in two ways: the elbow sits on the shoulder joint, or a zero scale on the
// upper arm pulls its children onto it. Directions and ratios along such a segment are undefined,
// so the solver must leave the limb as it was.
TEST(KinetraHumanIK, AZeroLengthSegmentLeavesTheLimbUnsolved)
{
    enum Fault { kCoincidentJoints, kZeroScaledBone };
    for (Fault fault : {kCoincidentJoints, kZeroScaledBone})
    {
        Human h;
        if (fault == kCoincidentJoints)
            h.localEntries[h.Node(kLeftLowerArm)].t = F4(0, 0, 0);
        else
            h.localEntries[h.Node(kLeftUpperArm)].s = F4(0, 0, 0, 1);
        // A non-zero stretch brings the length ratio into play as well as the two-bone solve.
        h.human.m_ArmStretch = 0.2f;
        Bend(h, 0.3f);
        // Copied after Bend, so the bent rotations are the ones that must survive.
        const std::vector<xform> before = h.localEntries;
        HumanPose pose;
        InitHumanPose(pose);
        pose.m_GoalArray[kLeftHandGoal].m_X.t = F4(-0.5f, 1.2f, 0.3f);
        pose.m_GoalArray[kLeftHandGoal].m_WeightT = 1.0f;
        SolveHumanIKGoals(h.human, pose, h.local, h.global);
        ExpectFinite(h.local);
        ExpectFinite(h.global);
        for (int32_t bone : {kLeftUpperArm, kLeftLowerArm, kLeftHand})
        {
            const int32_t node = h.Node(bone);
            // Tolerance 0: a stretch applied before the limb is given up would already show in
            // these offsets.
            ExpectNear3(h.localEntries[node].t, before[node].t, 0.0f, HumanBoneName(bone));
            ExpectSameRotation(h.localEntries[node].q, before[node].q, 1e-6f, HumanBoneName(bone));
        }
    }
}

TEST(KinetraHumanIK, HintsTurnABentLimbAndLeaveAStraightOne)
{
    // Straight: the arm along -x exactly.
    Human straight;
    // The fixture sets the elbow 0.01 back and the hand 0.01 forward again; with both at zero the
    // three joints are in line and there is no bend plane to turn.
    for (int32_t bone : {kLeftLowerArm, kLeftHand})
        straight.localEntries[straight.Node(bone)].t.z = 0.0f;
    straight.ToGlobal();
    // These indices serve the bent human below too, since all fixtures share one node layout.
    const int32_t top = straight.Node(kLeftUpperArm), middle = straight.Node(kLeftLowerArm), end = straight.Node(kLeftHand);
    const float4 q0 = straight.local.m_X[top].q;
    SolveLimbHint(straight.skeleton, straight.local, straight.global, top, middle, end, F4(-0.4f, 1.3f, -0.5f), 1.0f,
                  0.05f);
    ExpectSameRotation(straight.local.m_X[top].q, q0, 1e-6f, "straight limb");

    // Bent: the elbow swings into the plane of the hint.
    Human bent;
    Bend(bent, 0.8f);
    const float4 a = bent.global.m_X[top].t, e = bent.global.m_X[end].t;
    const float4 hint = F4(a.x - 0.2f, a.y - 0.3f, a.z + 0.1f);
    SolveLimbHint(bent.skeleton, bent.local, bent.global, top, middle, end, hint, 1.0f, 0.05f);
    bent.ToGlobal();
    // Turning the limb about the line from shoulder to hand moves the elbow but cannot move the
    // hand.
    ExpectNear3(bent.global.m_X[end].t, e, 1e-4f, "the end stays on the axis");
    const float4 axis = Sub(e, a), m = Sub(bent.global.m_X[middle].t, a), n = Sub(hint, a);
    // The cross product is the normal of the plane through the shoulder, the hand and the hint.
    // The elbow's dot product with it, divided by both lengths, is the sine of its angle off that
    // plane.
    const float4 normal = F4(axis.y * n.z - axis.z * n.y, axis.z * n.x - axis.x * n.z, axis.x * n.y - axis.y * n.x);
    EXPECT_NEAR((m.x * normal.x + m.y * normal.y + m.z * normal.z) / (Len(m) * Len(normal)), 0.0f, 1e-3f)
        << "the elbow lies in the plane of the axis and the hint";
    EXPECT_GT(m.x * n.x + m.y * n.y + m.z * n.z, 0.0f) << "on the hint's side";
}

// Seen from between the eyes, the first target is about 33 degrees off the look ray and the second
// about 155. Without a clamp the head must reach both; with clamp 0.5 the second is out of range.
TEST(KinetraHumanIK, LookAtTurnsTheHeadOntoTheTargetUnlessTheClampHoldsIt)
{
    struct Case
    {
        float clamp;
        float4 target;
        bool reaches;
    } cases[] = {
        // The head's look ray (its muscle frame's -y) runs along +x.
        {0.0f, F4(0.6f, 1.9f, 0.4f), true},    // clamp 0 keeps the target
        {0.0f, F4(-0.5f, 1.75f, 0.3f), true},  // even far off the look ray
        {0.5f, F4(-0.5f, 1.75f, 0.3f), false}, // beyond 90 degrees: clamped
    };
    for (const Case& c : cases)
    {
        Human h;
        h.ToGlobal();
        HumanPose pose;
        InitHumanPose(pose);
        const int32_t head = h.Node(kHead);
        // Reads the globals at the time of the call, so ToGlobal has to run before each use.
        const auto lookRay = [&] {
            const xform& g = h.global.m_X[head];
            return Rotated(Mul(g.q, h.AxesOf(kHead).m_PostQ), F4(0, -1, 0));
        };
        const float4 before = lookRay();
        pose.m_LookAtPosition = c.target;
        pose.m_LookAtWeight = F4(c.clamp, 0.0f, 1.0f, 0.0f);
        SolveHumanIKGoals(h.human, pose, h.local, h.global);
        h.ToGlobal();
        const xform& g = h.global.m_X[head];
        const float4 look = lookRay();
        // The sight line starts between the eyes, not at the head joint, and this offset turns
        // with the head. It is therefore taken from the solved rotation.
        const float4 offset = Rotated(g.q, F4(0, 0.06f, 0.08f)); // the eyes' mean bind offset
        const float4 to = Sub(c.target, F4(g.t.x + offset.x, g.t.y + offset.y, g.t.z + offset.z));
        const float cosine = (look.x * to.x + look.y * to.y + look.z * to.z) / Len(to);
        if (c.reaches)
            EXPECT_GT(cosine, std::cos(Rad(1.0f))) << "clamp " << c.clamp;
        else
        {
            // A target 155 degrees away with a turn of 90 leaves the ray some 65 degrees short,
            // far more than the 30 asked for. The 95 below gives the 90-degree limit 5 degrees of
            // slack.
            EXPECT_LT(cosine, std::cos(Rad(30.0f))) << "the clamp holds the head back";
            EXPECT_GT(look.x * before.x + look.y * before.y + look.z * before.z, std::cos(Rad(95.0f)))
                << "within the clamp's 90 degrees of its own look ray";
        }
    }
}

// Only the rotation weight is raised. The goal describes the hand's muscle frame, so the hand's
// global rotation times PostQ is what must match it.
TEST(KinetraHumanIK, GoalRotationsSetTheEndBoneAndMoveItsTwistIntoTheMiddle)
{
    Human h;
    Bend(h, 0.3f);
    HumanPose pose;
    InitHumanPose(pose);
    // The 50 degrees about x act first, about the muscle frame's twist axis, and so give the goal
    // a twist to pass on to the forearm.
    const float4 target = Mul(AxisQ(0, 1, 0, 30), AxisQ(1, 0, 0, 50));
    pose.m_GoalArray[kLeftHandGoal].m_X.q = target;
    pose.m_GoalArray[kLeftHandGoal].m_WeightR = 1.0f;
    // Read before the solve, so that the check measures the twist gained.
    const float4 elbowBefore = RotationToMuscles(h.skeleton, h.local, h.Node(kLeftLowerArm));
    SolveHumanIKGoals(h.human, pose, h.local, h.global);
    h.ToGlobal();
    const int32_t hand = h.Node(kLeftHand);
    ExpectSameRotation(Mul(h.global.m_X[hand].q, h.AxesOf(kLeftHand).m_PostQ), target, 1e-4f, "muscle frame on the goal");
    const float handTwist = std::fabs(RotationToMuscles(h.skeleton, h.local, hand).x);
    const float elbowTwist = RotationToMuscles(h.skeleton, h.local, h.Node(kLeftLowerArm)).x - elbowBefore.x;
    EXPECT_LT(handTwist, 0.05f) << "the hand keeps little twist";
    EXPECT_GT(std::fabs(elbowTwist), 0.1f) << "the forearm took it";
}

// The weight is the share of its twist that the forearm keeps: 0.6 stays 0.6 at weight 1, becomes
// 0.3 at 0.5 and 0 at 0. The hand's local rotation takes up the rest, so nothing moves in world
// space but the forearm's roll.
TEST(KinetraHumanIK, TwistWeightsMoveTheTwistFromTheLimbIntoTheNextBone)
{
    for (float weight : {1.0f, 0.5f, 0.0f})
    {
        Human h;
        // The fixture gives the forearm, node 19, type 0, so its type is set by hand below.
        const int32_t forearm = h.Node(kLeftLowerArm), hand = h.Node(kLeftHand);
        // A swing-after-twist frame, and the hand on the forearm's twist axis.
        h.axes[h.nodes[forearm].m_AxesId].m_Type = 1;
        // With the fixture's 0.01 left in, the hand would circle the twist axis as the forearm
        // unrolls and miss the position check.
        h.localEntries[hand].t.z = 0.0f;
        MusclesToRotation(h.skeleton, h.local, F4(0.6f, 0.0f, 0.4f), forearm);
        MusclesToRotation(h.skeleton, h.local, F4(0.0f, 0.2f, -0.3f), hand);
        h.ToGlobal();
        const float4 handGlobal = h.global.m_X[hand].q, handPos = h.global.m_X[hand].t;
        // The muscle frame's x axis in world space; losing twist may roll the forearm about this
        // direction but not tilt it.
        const float4 axis = Rotated(Mul(h.global.m_X[forearm].q, h.AxesOf(kLeftLowerArm).m_PostQ), F4(1, 0, 0));
        h.human.m_ForeArmTwist = weight;
        SolveAllTwists(h.human, h.local, h.global);
        const float4 m = RotationToMuscles(h.skeleton, h.local, forearm);
        EXPECT_NEAR(m.x, 0.6f * weight, 2e-3f) << "weight " << weight;
        EXPECT_NEAR(m.z, 0.4f, 2e-3f) << "the bend stays, weight " << weight;
        h.ToGlobal();
        ExpectSameRotation(h.global.m_X[hand].q, handGlobal, 1e-5f, "the hand keeps its global rotation");
        ExpectNear3(h.global.m_X[hand].t, handPos, 1e-5f, "and its position");
        ExpectNear3(Rotated(Mul(h.global.m_X[forearm].q, h.AxesOf(kLeftLowerArm).m_PostQ), F4(1, 0, 0)), axis, 1e-4f,
                    "the forearm's twist axis stays");
    }
}
