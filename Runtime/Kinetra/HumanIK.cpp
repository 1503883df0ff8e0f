/*
 * Adjusts an already posed human skeleton so that the head looks at a target and the hands and
 * feet reach their goals, and shares twist out along the limbs. SolveHumanIKGoals runs the look-at
 * first, then stretch, bend and hint limb by limb, and the end rotations last; SolveAllTwists is a
 * separate pass. The steps work on a local and a global pose of the same skeleton: a step changes
 * one and must refresh the chain in the other before the next step reads it. A negative node means
 * an absent bone, and steps that cannot do without it are skipped.
 */
#include "Runtime/Kinetra/HumanIK.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Kinetra/HumanMath.h"

namespace kinetra
{
using namespace human;
namespace
{
// Degrees per radian; CorrectGoalTwist takes its threshold in degrees.
constexpr float kDegrees = 57.2957795f;

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

V Pos(const SkeletonPose& pose, int32_t node)
{
    return Vec3(Load(pose.m_X[node].t));
}

V PostQ(const Skeleton& skeleton, int32_t node)
{
    // A node without axes falls back to the identity, so its frame is its plain global rotation.
    const Axes* axes = NodeAxes(skeleton, node);
    return axes != nullptr ? Load(axes->m_PostQ) : Identity();
}

// Turns a bone's global rotation and refreshes its local one.
void TurnBone(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t node, const V& turn)
{
    // The turn is in global space, so it multiplies from the left. Globals of the nodes below stay
    // stale until the caller runs LocalToGlobalChain.
    global.m_X[node].q = Store(math::qnormalize(math::qmul(turn, Load(global.m_X[node].q))));
    LocalRotationChain(skeleton, global, local, node, node);
}

V HeadFrame(const Skeleton& skeleton, const SkeletonPose& global, int32_t head)
{
    return math::qmul(Load(global.m_X[head].q), PostQ(skeleton, head));
}

// The Head's position plus, with both eyes, the mean of their default offsets.
V EyePivot(const HumanConstant& human, const SkeletonPose& global)
{
    const int32_t head = HumanNode(human, kHead);
    V p = Pos(global, head);
    const int32_t left = HumanNode(human, kLeftEye), right = HumanNode(human, kRightEye);
    if (left >= 0 && right >= 0)
    {
        const SkeletonPose& bind = *human.m_SkeletonPose;
        // The eyes' local bind translations serve as offsets in the Head's space, so turning the
        // eyes does not move the pivot.
        const V mean = (Pos(bind, left) + Pos(bind, right)) * V::Splat(0.5f);
        p = p + Rotate(Load(global.m_X[head].q), Load(global.m_X[head].s) * mean);
    }
    return p;
}

void LookAtTurn(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t node, const V& pivot,
                const V& frame, const V& axis, const V& target, float weight)
{
    const float4 turn = LookAtRotation(global.m_X[node], Store(pivot), Store(frame), Store(axis), Store(target), weight);
    TurnBone(skeleton, local, global, node, Load(turn));
}

// Spreads the look-at from the spine up to the eyes, each stage turning what the earlier ones left
// over. Without a Head or Spine nothing happens, not even for the eyes.
void SolveLookAt(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t head = HumanNode(human, kHead), neck = HumanNode(human, kNeck);
    const int32_t spine = HumanNode(human, kSpine), chest = HumanNode(human, kChest);
    if (head < 0 || spine < 0)
        return;
    const float clampWeight = Clamp01(pose.m_LookAtWeight.x), body = Clamp01(pose.m_LookAtWeight.y);
    const float headWeight = Clamp01(pose.m_LookAtWeight.z), eyes = Clamp01(pose.m_LookAtWeight.w);
    const V up = V::Set(0.0f, 1.0f, 0.0f, 0.0f);
    V target = Vec3(Load(pose.m_LookAtPosition));
    const V pivot = EyePivot(human, global);
    if (clampWeight > 0.0f)
    {
        // The head looks along -Y of its frame. The ray is as long as the target is far, so a
        // limited target keeps its distance.
        const V ray = Rotate(HeadFrame(skeleton, global, head), V::Set(0.0f, -Length3(target - pivot), 0.0f, 0.0f));
        V m = ShortestArc(ray, target - pivot);
        // q and -q are the same rotation; with w not negative, w is the cosine of half the angle
        // between ray and target.
        if (m.w() < 0.0f)
            m = -m;
        // Cosine of half the allowed angle: clamp weight 0.5 allows 90 degrees off the ray, so c =
        // cos 45 = 0.707.
        const float c = std::cos((1.0f - clampWeight) * 0.5f * 3.14159265f);
        if (c > m.w())
        {
            // k runs from 0 at the limit to 1 for a target right behind, where m becomes the
            // identity. The further a target lies past the limit, the more it is drawn back to
            // straight ahead, without a jump at the limit.
            const float k = (c - m.w()) / c;
            m = V::Set(m.x() * (1.0f - k), m.y() * (1.0f - k), m.z() * (1.0f - k), c + (1.0f - c) * k);
            target = pivot + math::qrotate(m, ray);
        }
    }
    if (body > 0.0f)
    {
        // With a chest the spine takes half the weight and the chest then turns at full body
        // weight; without one the spine takes it all.
        LookAtTurn(skeleton, local, global, spine, Pos(global, head), HeadFrame(skeleton, global, head), up, target,
                   chest >= 0 ? body * 0.5f : body);
        // The head's position and frame feed the next turn, so they must follow the spine first.
        LocalToGlobalChain(skeleton, local, global, head, spine);
        if (chest >= 0)
        {
            LookAtTurn(skeleton, local, global, chest, Pos(global, head), HeadFrame(skeleton, global, head), up,
                       target, body);
            LocalToGlobalChain(skeleton, local, global, head, spine);
        }
    }
    if (headWeight > 0.0f)
    {
        LocalToGlobalChain(skeleton, local, global, head, spine);
        if (neck >= 0)
        {
            LookAtTurn(skeleton, local, global, neck, EyePivot(human, global), HeadFrame(skeleton, global, head), up,
                       target, headWeight * 0.5f);
            LocalToGlobalChain(skeleton, local, global, head, spine);
        }
        // The eye pivot moves as the head turns about its own joint, so one turn can leave an
        // error; each pass measures again from the new pivot.
        for (int i = 0; i < 3; ++i)
        {
            LookAtTurn(skeleton, local, global, head, EyePivot(human, global), HeadFrame(skeleton, global, head), up,
                       target, headWeight * headWeight);
            LocalToGlobalChain(skeleton, local, global, head, head);
        }
    }
    if (eyes > 0.0f)
        for (int32_t bone : {kLeftEye, kRightEye})
        {
            const int32_t eye = HumanNode(human, bone);
            if (eye < 0)
                continue;
            LocalToGlobalChain(skeleton, local, global, eye, spine);
            // An eye looks along +X of its frame (the axis passed is the opposite of the view
            // direction) and pivots on its own position.
            LookAtTurn(skeleton, local, global, eye, Pos(global, eye), HeadFrame(skeleton, global, eye),
                       V::Set(-1.0f, 0.0f, 0.0f, 0.0f), target, eyes);
        }
}

// Guards the divisions by segment lengths in StretchLimb and SolveTwoBoneLimb.
bool SegmentsUsable(const SkeletonPose& global, int32_t top, int32_t middle, int32_t end)
{
    return Length3(Pos(global, middle) - Pos(global, top)) >= kMinLimbSegment &&
           Length3(Pos(global, end) - Pos(global, middle)) >= kMinLimbSegment;
}

// The parent's global rotation replaced by the identity while a twist pass
// works in its frame, and put back (with the chain's globals) afterwards.
struct ParentFrame
{
    // With the parent at identity, the node's global rotation equals its local one. There is no
    // destructor: Restore must be called, and the globals below rebuilt after it.
    ParentFrame(const Skeleton& skeleton, SkeletonPose& global, int32_t node)
        : m_Global(global), m_Parent(skeleton.m_Node[node].m_ParentId)
    {
        if (m_Parent >= 0)
        {
            m_Saved = global.m_X[m_Parent].q;
            global.m_X[m_Parent].q = Store(Identity());
        }
    }
    void Restore()
    {
        if (m_Parent >= 0)
            m_Global.m_X[m_Parent].q = m_Saved;
    }
    SkeletonPose& m_Global;
    int32_t m_Parent;
    float4 m_Saved;
};
}

float4 LookAtRotation(const xform& bone, const float4& pivot, const float4& frame, const float4& axis,
                      const float4& target, float weight)
{
    const V p = Vec3(Load(pivot)), t = Vec3(Load(target)), b = Vec3(Load(bone.t));
    // The point now looked at, as far from the pivot as the target. The bone turns about its own
    // position, which need not be the pivot, to bring that point into the target's direction.
    const V aim = p - Rotate(Load(frame), Vec3(Load(axis)) * V::Splat(Length3(t - p)));
    return Store(math::qweight(ShortestArc(aim - b, t - b), V::Splat(weight)));
}

// Lengthens the limb smoothly as the target nears full reach and returns the factor, 1 when
// unchanged. Only local translations change; the caller must refresh the globals.
float StretchLimb(const Skeleton& skeleton, SkeletonPose& local, const SkeletonPose& global, int32_t top,
                  int32_t middle, int32_t end, const float4& target, float stretch)
{
    (void)skeleton;
    if (!(stretch > 0.0f) || !SegmentsUsable(global, top, middle, end))
        return 1.0f;
    const V a = Pos(global, top);
    const float length = Length3(Pos(global, middle) - a) + Length3(Pos(global, end) - Pos(global, middle));
    const float r = Length3(Vec3(Load(target)) - a) / length;
    if (!(r > 1.0f - stretch))
        return 1.0f;
    // With stretch 0.1, a target at exactly the limb's length gives u = 0.5 and factor 1.025; from
    // 1.1 lengths on, u = 1 and the factor stays at 1.1.
    const float u = Clamp01((r - (1.0f - stretch)) / (2.0f * stretch));
    const float factor = 1.0f + stretch * u * u;
    for (int32_t node : {middle, end})
        local.m_X[node].t = Store(Load(local.m_X[node].t) * V::Set(factor, factor, factor, 1.0f));
    return factor;
}

bool SolveTwoBoneLimb(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t top,
                      int32_t middle, int32_t end, const xform& goal, float weight)
{
    if (!SegmentsUsable(global, top, middle, end))
        return false;
    // Kept from before the solve, for the blend by weight at the end.
    const V q0 = Load(local.m_X[top].q);
    const float4 m = RotationToMuscles(skeleton, local, middle);
    MusclesToRotation(skeleton, local, MakeFloat4(m.x, 0.0f, 0.9f * m.z, 0.0f), middle);
    // The positions measured next must come from the changed middle joint.
    LocalToGlobalChain(skeleton, local, global, end, middle);

    const V a = Pos(global, top), b = Pos(global, middle), c = Pos(global, end), g = Vec3(Load(goal.t));
    const float l1 = Length3(b - a), l2 = Length3(c - b), d = Length3(c - a), D = Length3(g - a);
    // Law of cosines for the angle at the middle joint. With segments of 1, a goal at 1.414 wants
    // cosine 0, a right angle; one at 2.5 gives -2.1, clamped to -1, a straight limb.
    const float cosNow = std::clamp((l1 * l1 + l2 * l2 - d * d) / (2.0f * l1 * l2), -1.0f, 1.0f);
    const float cosWant = std::clamp((l1 * l1 + l2 * l2 - D * D) / (2.0f * l1 * l2), -1.0f, 1.0f);
    V axis = cross3(a - b, c - b);
    // A straight limb has no bend plane, so the middle joint's own Z axis is used.
    if (Length3(axis) < kMinLimbSegment * kMinLimbSegment)
        axis = Rotate(math::qmul(Load(global.m_X[middle].q), PostQ(skeleton, middle)), V::Set(0.0f, 0.0f, 1.0f, 0.0f));
    axis = axis * V::Splat(1.0f / Length3(axis));
    // About this axis a positive angle opens the joint: from 120 degrees to a wanted 90 it turns
    // by -30.
    TurnBone(skeleton, local, global, middle, AxisAngle(axis, ApproxAcos(cosWant) - ApproxAcos(cosNow)));
    LocalToGlobalChain(skeleton, local, global, end, end);

    TurnBone(skeleton, local, global, top, ShortestArc(Pos(global, end) - a, g - a));
    const V q = Load(local.m_X[top].q);
    const V back = same_hemisphere(q, q0);
    // The share of the old top rotation fades fast: weight 0.5 leaves 0.0625 of it, weight 1 none.
    const float k = (1.0f - weight) * (1.0f - weight) * (1.0f - weight) * (1.0f - weight);
    local.m_X[top].q = Store(math::qnormalize(q + (back - q) * V::Splat(k)));
    LocalToGlobalChain(skeleton, local, global, end, top);
    return true;
}

// Swings the middle joint about the line from top to end toward the hint, so the end keeps its
// place and a solved goal is not disturbed.
void SolveLimbHint(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t top, int32_t middle,
                   int32_t end, const float4& hint, float weight, float threshold)
{
    const V a = Pos(global, top);
    const V l = Pos(global, end) - a;
    const float length = Length3(l);
    if (length == 0.0f)
        return;
    const V axis = l * V::Splat(1.0f / length);
    const V mid = Pos(global, middle) - a, h = Vec3(Load(hint)) - a;
    // Only the parts perpendicular to that line say which way the limb bends and where the hint
    // lies.
    const V m = mid - axis * V::Splat(Dot3(mid, axis));
    const V n = h - axis * V::Splat(Dot3(h, axis));
    const float lm = Length3(m);
    if (lm == 0.0f || Length3(n) == 0.0f)
        return;
    const float e = threshold * (Length3(mid) + Length3(Pos(global, end) - Pos(global, middle)));
    // A nearly straight limb has no steady bend direction, and small changes would make it spin.
    if (!(lm > e))
        return;
    // Fades in between e and 2e: for a limb of length 1 and threshold 0.05, an offset of 0.075
    // gets half the weight.
    const float k = lm > 2.0f * e ? weight : weight * (1.0f - (2.0f * e - lm) / e);
    TurnBone(skeleton, local, global, top, math::qweight(ShortestArc(m, n), V::Splat(k)));
    LocalToGlobalChain(skeleton, local, global, end, top);
}

// Swings the rotation so that its X axis points where the reference's does; the bone keeps its
// direction and only the twist about it may differ.
float4 AlignTwistAxis(const Skeleton& skeleton, const float4& reference, const float4& rotation, int32_t node)
{
    const V post = PostQ(skeleton, node), x = V::Set(1.0f, 0.0f, 0.0f, 0.0f);
    const V was = Rotate(math::qmul(Load(reference), post), x);
    const V now = Rotate(math::qmul(Load(rotation), post), x);
    return Store(math::qnormalize(math::qmul(ShortestArc(now, was), Load(rotation))));
}

// Moves twist from the end joint into the middle one, keeping the end's global rotation and the
// middle's X axis.
void CorrectGoalTwist(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t middle,
                      int32_t end, int32_t iterations, float thresholdDegrees)
{
    const Axes* midAxes = NodeAxes(skeleton, middle);
    const Axes* endAxes = NodeAxes(skeleton, end);
    if (midAxes == nullptr || endAxes == nullptr)
        return;
    ParentFrame frame(skeleton, global, middle);
    GlobalRotationChain(skeleton, local, global, end, middle);
    const float4 m0 = local.m_X[middle].q;
    const V g0 = Load(global.m_X[end].q);
    const V preE = Load(endAxes->m_PreQ), postE = Load(endAxes->m_PostQ);
    // Local rotation at zero muscles: pre times the inverse of post.
    const V zMid = math::qnormalize(math::qmul(Load(midAxes->m_PreQ), math::conj(Load(midAxes->m_PostQ))));
    const V zEnd = math::qnormalize(math::qmul(preE, math::conj(postE)));
    float previous = 0.0f;
    for (int32_t i = 0; i < iterations; ++i)
    {
        // The end's rotation in its axes' space, where X is the twist. For example x = 0.5 and w =
        // 0.866 give 60 degrees.
        const V r = math::qmul(math::qmul(math::conj(preE), Load(local.m_X[end].q)), postE);
        const float w = r.w() == 0.0f ? 1e-6f : r.w();
        const float angle = std::fabs(2.0f * std::atan(r.x() / w)) * kDegrees;
        // From the third pass on, a growing angle also ends the loop. SetGoalRotation asks for one
        // pass, so there only the neutral start below runs.
        if (angle < thresholdDegrees || (i >= 2 && angle > previous))
            break;
        previous = angle;
        if (i == 0)
        {
            local.m_X[middle].q = Store(zMid);
            local.m_X[end].q = Store(zEnd);
        }
        else
        {
            // Drops the twist and keeps the swing of the end.
            const V swing = math::qnormalize(V::Set(0.0f, r.y() / w, r.z() / w, 1.0f));
            local.m_X[end].q = Store(math::qnormalize(math::qmul(math::qmul(preE, swing), math::conj(postE))));
        }
        GlobalRotationChain(skeleton, local, global, end, middle);
        // What the middle must turn by to bring the end back to g0. It applies to the local
        // rotation directly because the parent is at identity.
        const V x = math::qmul(g0, math::conj(Load(global.m_X[end].q)));
        local.m_X[middle].q = Store(math::qnormalize(math::qmul(x, Load(local.m_X[middle].q))));
        local.m_X[middle].q = AlignTwistAxis(skeleton, m0, local.m_X[middle].q, middle);
        GlobalRotationChain(skeleton, local, global, end, middle);
        // The end is pinned to its global rotation, and its local one takes up whatever remains.
        global.m_X[end].q = Store(g0);
        LocalRotationChain(skeleton, global, local, end, end);
    }
    frame.Restore();
    LocalToGlobalChain(skeleton, local, global, end, middle);
}

void SetGoalRotation(const HumanConstant& human, const float4& target, int32_t goal, SkeletonPose& local,
                     SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t middle = HumanNode(human, LimbBone(goal, 1)), end = HumanNode(human, LimbBone(goal, 2));
    if (middle < 0 || end < 0)
        return;
    const int32_t parent = skeleton.m_Node[end].m_ParentId;
    const V parentQ = parent >= 0 ? Load(global.m_X[parent].q) : Identity();
    // The target is global, so the parent's global rotation must be current here.
    local.m_X[end].q = Store(math::qnormalize(math::qmul(math::conj(parentQ), Load(target))));
    CorrectGoalTwist(skeleton, local, global, middle, end, 1, 0.05f);
}

// Keeps the given share of the top bone's twist and hands the rest to the end bone, whose global
// rotation stays the same.
void SolveLimbTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& global, int32_t topBone,
                    int32_t endBone, float weight)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t top = HumanNode(human, topBone), end = HumanNode(human, endBone);
    if (top < 0 || end < 0)
        return;
    ParentFrame frame(skeleton, global, top);
    GlobalRotationChain(skeleton, local, global, end, top);
    const float4 endQ = global.m_X[end].q;
    const float4 before = local.m_X[top].q;
    float4 m = RotationToMuscles(skeleton, local, top);
    // A twist of 0.4 at weight 0.5 leaves 0.2 on the top bone; weight 1 leaves it all.
    m.x *= weight;
    MusclesToRotation(skeleton, local, m, top);
    local.m_X[top].q = AlignTwistAxis(skeleton, before, local.m_X[top].q, top);
    GlobalRotationChain(skeleton, local, global, end, top);
    global.m_X[end].q = endQ;
    LocalRotationChain(skeleton, global, local, end, end);
    frame.Restore();
    LocalToGlobalChain(skeleton, local, global, end, top);
}

// The lower bone goes before the upper one in each limb. The other way round, twist handed down by
// the upper bone would be scaled again and partly passed on to the hand or foot.
void SolveAllTwists(const HumanConstant& human, SkeletonPose& local, SkeletonPose& global)
{
    SolveLimbTwist(human, local, global, kLeftLowerArm, kLeftHand, human.m_ForeArmTwist);
    SolveLimbTwist(human, local, global, kLeftUpperArm, kLeftLowerArm, human.m_ArmTwist);
    SolveLimbTwist(human, local, global, kRightLowerArm, kRightHand, human.m_ForeArmTwist);
    SolveLimbTwist(human, local, global, kRightUpperArm, kRightLowerArm, human.m_ArmTwist);
    SolveLimbTwist(human, local, global, kLeftLowerLeg, kLeftFoot, human.m_LegTwist);
    SolveLimbTwist(human, local, global, kLeftUpperLeg, kLeftLowerLeg, human.m_UpperLegTwist);
    SolveLimbTwist(human, local, global, kRightLowerLeg, kRightFoot, human.m_LegTwist);
    SolveLimbTwist(human, local, global, kRightUpperLeg, kRightLowerLeg, human.m_UpperLegTwist);
}

bool HumanPoseNeedsIK(const HumanPose& pose)
{
    const float4& look = pose.m_LookAtWeight;
    bool any = look.x > 0.0f || look.y > 0.0f || look.z > 0.0f || look.w > 0.0f;
    for (const HumanGoal& goal : pose.m_GoalArray)
        any = any || goal.m_WeightT > 0.0f || goal.m_WeightR > 0.0f || goal.m_HintWeightT > 0.0f;
    return any;
}

// Expects both poses filled. The look-at comes first because turning the spine and chest carries
// the arms along.
void SolveHumanIKGoals(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    SolveLookAt(human, pose, local, global);
    // Without hips the refresh starts from node 0.
    const int32_t hips = std::max(HumanNode(human, kHips), 0);
    for (int32_t goal = 0; goal < kHumanGoalCount; ++goal)
    {
        const int32_t top = HumanNode(human, LimbBone(goal, 0)), middle = HumanNode(human, LimbBone(goal, 1));
        const int32_t end = HumanNode(human, LimbBone(goal, 2));
        const HumanGoal& g = pose.m_GoalArray[goal];
        if (top < 0 || middle < 0 || end < 0)
            continue;
        if (g.m_WeightT > 0.0f)
        {
            // The look-at refreshed only the chains to the head and eyes, so this limb's globals
            // may be stale.
            LocalToGlobalChain(skeleton, local, global, end, hips);
            if (SegmentsUsable(global, top, middle, end))
            {
                const float w = Clamp01(g.m_WeightT);
                const V endPos = Pos(global, end);
                const V target = endPos + (Vec3(Load(g.m_X.t)) - endPos) * V::Splat(w);
                const float stretch = w * (goal < kLeftHandGoal ? human.m_LegStretch : human.m_ArmStretch);
                StretchLimb(skeleton, local, global, top, middle, end, Store(target), stretch);
                // StretchLimb changed only local translations; the solver measures global
                // positions.
                LocalToGlobalChain(skeleton, local, global, end, top);
                SolveTwoBoneLimb(skeleton, local, global, top, middle, end, g.m_X, w);
            }
        }
        if (g.m_HintWeightT > 0.0f)
        {
            LocalToGlobalChain(skeleton, local, global, end, top);
            SolveLimbHint(skeleton, local, global, top, middle, end, g.m_HintT, Clamp01(g.m_HintWeightT), 0.05f);
        }
    }
    // Rotations wait until the limbs are placed, since bending a limb also turns its hand or foot.
    for (int32_t goal = 0; goal < kHumanGoalCount; ++goal)
    {
        const HumanGoal& g = pose.m_GoalArray[goal];
        const int32_t end = HumanNode(human, LimbBone(goal, 2));
        if (!(g.m_WeightR > 0.0f) || end < 0 || HumanNode(human, LimbBone(goal, 1)) < 0)
            continue;
        LocalToGlobalChain(skeleton, local, global, end, hips);
        const V post = PostQ(skeleton, end);
        // Goal rotations are given in the end's post-rotated frame: blend there, then take the
        // post rotation off again to get the node's global rotation.
        V f = math::qnormalize(math::qmul(Load(global.m_X[end].q), post));
        f = math::qnlerp(f, Load(g.m_X.q), V::Splat(Clamp01(g.m_WeightR)));
        SetGoalRotation(human, Store(math::qnormalize(math::qmul(f, math::conj(post)))), goal, local, global);
    }
}
}
