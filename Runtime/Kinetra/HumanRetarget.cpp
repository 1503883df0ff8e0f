/*
 * Converts between normalised muscle values and joint rotations, and builds a skeleton's local and
 * global poses from a human pose. HumanPoseToSkeleton drives the main path: it scales the root and
 * goals to the avatar, folds the muscles of absent bones, writes joint rotations, recentres the
 * hips on the body's centre of mass, adds translation offsets and places the root last. The
 * conversion rests on each node's Axes record (limits, signs, pre and post rotations), which
 * NodeAxes looks up. CheckHumanIndices repairs bad indices in the avatar and should run before the
 * other functions, since several index the pose by bone without a test.
 */
#include "Runtime/Kinetra/HumanRetarget.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Kinetra/HumanMath.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
using namespace human;
namespace
{
using X = math::xformv<V>;

constexpr float kPi = 3.14159265f;
// Just under pi / 2, where the tangent of the half angle would run to infinity.
constexpr float kHalfAngleClamp = 1.5707954f;

// Muscle of each human bone about x (twist), y and z.
const int8_t kBoneMuscles[kHumanBoneCount][3] = {
    {-1, -1, -1}, {20, 19, 18}, {28, 27, 26}, {22, -1, 21}, {30, -1, 29}, {-1, 24, 23}, {-1, 32, 31},
    {2, 1, 0},    {5, 4, 3},    {8, 7, 6},    {11, 10, 9},  {-1, 35, 34}, {-1, 44, 43}, {38, 37, 36},
    {47, 46, 45}, {40, -1, 39}, {49, -1, 48}, {-1, 42, 41}, {-1, 51, 50}, {-1, -1, 25}, {-1, -1, 33},
    {-1, 13, 12}, {-1, 15, 14}, {-1, 17, 16}};

// Finger value (1 Stretched 0, Spread 1, 2 Stretched 2, 3 Stretched 3) of each phalange's x, y, z.
const int8_t kPhalangeMuscles[kPhalangeCount][3] = {{-1, 1, 0}, {-1, -1, 2}, {-1, -1, 3}};

// Moved bone and frame bone of each translation offset.
const int32_t kTDoFFrame[kHumanTDoFCount][2] = {{kSpine, kHips},         {kChest, kSpine},        {kNeck, kChest},
                                                {kLeftUpperLeg, kHips},  {kRightUpperLeg, kHips}, {kLeftShoulder, kChest},
                                                {kRightShoulder, kChest}};

// Top, middle and end bone of each goal's limb, in HumanGoalIndex order.
const int32_t kLimbs[kHumanGoalCount][3] = {{kLeftUpperLeg, kLeftLowerLeg, kLeftFoot},
                                            {kRightUpperLeg, kRightLowerLeg, kRightFoot},
                                            {kLeftUpperArm, kLeftLowerArm, kLeftHand},
                                            {kRightUpperArm, kRightLowerArm, kRightHand}};

float Lane(const float4& f, int axis)
{
    return axis == 0 ? f.x : axis == 1 ? f.y : f.z;
}

// A value of 1 reaches the upper limit and -1 the lower one, each side scaled on its own: with
// limits -0.5 and 1, a value of -0.5 gives -0.25 radians. Values beyond 1 go past the limit. A
// limit of 0 locks that direction, and a limit on the far side of zero passes the value through as
// radians.
float ValueToAngle(float v, float lower, float upper)
{
    if (v >= 0.0f)
        return upper > 0.0f ? v * upper : upper < 0.0f ? v : 0.0f;
    return lower < 0.0f ? -v * lower : lower > 0.0f ? v : 0.0f;
}

// Inverse of ValueToAngle with the same choice of cases. On a locked side the angle cannot be
// recovered and the answer is 0.
float AngleToValue(float angle, float lower, float upper)
{
    if (angle >= 0.0f)
        return upper > 0.0f ? angle / upper : upper < 0.0f ? angle : 0.0f;
    return lower < 0.0f ? angle / -lower : lower > 0.0f ? angle : 0.0f;
}

float WrapPi(float a)
{
    a = std::fmod(a + kPi, 2.0f * kPi);
    // fmod keeps the sign of its first argument, so negative remainders need one more turn. An
    // angle of 4 becomes 0.858 after the modulo and comes out as -2.283.
    if (a < 0.0f)
        a += 2.0f * kPi;
    return a - kPi;
}

// The product qz * qy * qx turns about x first, then y, then z. EulerOf undoes exactly this order.
V EulerXYZ(float x, float y, float z)
{
    const V qx = V::Set(ApproxSin(0.5f * x), 0.0f, 0.0f, ApproxCos(0.5f * x));
    const V qy = V::Set(0.0f, ApproxSin(0.5f * y), 0.0f, ApproxCos(0.5f * y));
    const V qz = V::Set(0.0f, 0.0f, ApproxSin(0.5f * z), ApproxCos(0.5f * z));
    return math::qmul(math::qmul(qz, qy), qx);
}

float4 EulerOf(const V& r)
{
    const float x = r.x(), y = r.y(), z = r.z(), w = r.w();
    const float sy = std::clamp(2.0f * (w * y - x * z), -1.0f, 1.0f);
    // Close to a quarter turn about y, the x and z turns share one axis and cannot be told apart.
    // x is then set to 0 and z takes the whole turn.
    if (sy * sy >= 0.99999595f)
        return MakeFloat4(0.0f, sy > 0.0f ? kPi * 0.5f : -kPi * 0.5f,
                          std::atan2(-2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z)), 0.0f);
    return MakeFloat4(std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y)), ApproxAsin(sy),
                      std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z)), 0.0f);
}

bool ValidNode(const Skeleton& skeleton, int32_t node)
{
    return node >= 0 && uint32_t(node) < skeleton.m_Count;
}

// The bone must be mapped to a node: a missing one gives a negative index into the pose. Callers
// test with Has where a bone is optional.
V GlobalPos(const HumanConstant& human, const SkeletonPose& global, int32_t bone)
{
    return Vec3(Load(global.m_X[HumanNode(human, bone)].t));
}

bool Has(const HumanConstant& human, int32_t bone)
{
    return HumanNode(human, bone) >= 0;
}

V PostQ(const Skeleton& skeleton, int32_t node)
{
    const Axes* axes = NodeAxes(skeleton, node);
    return axes != nullptr ? Load(axes->m_PostQ) : Identity();
}
}

float ApproxSin(float radians)
{
    // Radians become turns, and whole turns are dropped, which leaves u between -0.5 and 0.5.
    float u = radians * 0.15915494f;
    u -= std::nearbyint(u);
    // sin(pi - x) = sin(x) folds the outer quarters back, so the polynomial serves only a quarter
    // turn each way. For 3 pi / 4, u goes from 0.375 to 0.125 and the result is about 0.70709.
    if (u > 0.25f)
        u = 0.5f - u;
    else if (u < -0.25f)
        u = -0.5f - u;
    const float u2 = u * u;
    return u * (6.2831855f - 41.283184f * u2 + 76.03546f * u2 * u2);
}

float ApproxCos(float radians)
{
    return ApproxSin(radians + 0.5f * kPi);
}

// There is no guard against a zero cosine; MusclesToQuaternion clamps the half angle before
// calling.
float ApproxTan(float radians)
{
    return ApproxSin(radians) / ApproxCos(radians);
}

float ApproxAsin(float x)
{
    // Taking at most 1 keeps the square root real when rounding pushes the input slightly past the
    // domain. The sign is put back at the end.
    const float a = std::min(std::fabs(x), 1.0f);
    const float r = 0.5f * kPi - std::sqrt(1.0f - a) * (1.57046f - 0.202755f * a + 0.0472596f * a * a);
    return x < 0.0f ? -r : r;
}

float ApproxAcos(float x)
{
    return 0.5f * kPi - ApproxAsin(x);
}

// Null means the node has no muscle frame, whether the node is invalid, the skeleton has no frames
// or its id is out of range. The pointer refers into the skeleton and lives no longer than it.
const Axes* NodeAxes(const Skeleton& skeleton, int32_t node)
{
    if (!ValidNode(skeleton, node) || skeleton.m_AxesArray.IsNull())
        return nullptr;
    const int32_t id = skeleton.m_Node[node].m_AxesId;
    return id >= 0 && uint32_t(id) < skeleton.m_AxesCount ? &skeleton.m_AxesArray[id] : nullptr;
}

float4 MusclesToQuaternion(const Skeleton& skeleton, const float4& values, int32_t node)
{
    const Axes* axes = NodeAxes(skeleton, node);
    // Without a frame, the values are read as the x, y, z of a quaternion with w = 1, so zeros
    // give the identity. QuaternionToMuscles divides by w to get them back.
    if (axes == nullptr)
        return Store(math::qnormalize(V::Set(values.x, values.y, values.z, 1.0f)));
    V r;
    // Type 3 takes the values directly as radians, bypassing limits and signs.
    if (axes->m_Type == 3)
        r = EulerXYZ(values.x, values.y, values.z);
    else
    {
        float t[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            const float angle = ValueToAngle(Lane(values, axis), Lane(axes->m_LimitMin, axis), Lane(axes->m_LimitMax, axis));
            const float half = std::clamp(0.5f * WrapPi(angle), -kHalfAngleClamp, kHalfAngleClamp);
            t[axis] = Lane(axes->m_Sgn, axis) < 0.0f ? -ApproxTan(half) : ApproxTan(half);
        }
        // With w kept at 1, the lanes are tangents of half angles. Type 1 is the swing (0, t1, t2,
        // 1) times the twist (t0, 0, 0, 1), so the twist acts first; type 2 is the reverse
        // product, and the last case drops the cross terms. Tangents (1, 0.5, 0.25) of type 1 give
        // (1, 0.75, -0.25, 1).
        if (axes->m_Type == 1)
            r = V::Set(t[0], t[1] + t[0] * t[2], t[2] - t[0] * t[1], 1.0f);
        else if (axes->m_Type == 2)
            r = V::Set(t[0], t[1] - t[0] * t[2], t[2] + t[0] * t[1], 1.0f);
        else
            r = V::Set(t[0], t[1], t[2], 1.0f);
        r = math::qnormalize(r);
    }
    return Store(math::qnormalize(math::qmul(math::qmul(Load(axes->m_PreQ), r), math::conj(Load(axes->m_PostQ)))));
}

// Writes the rotation alone, so translation and scale stay as the pose had them. The node must be
// a valid index.
void MusclesToRotation(const Skeleton& skeleton, SkeletonPose& pose, const float4& values, int32_t node)
{
    pose.m_X[node].q = MusclesToQuaternion(skeleton, values, node);
}

float4 QuaternionToMuscles(const Skeleton& skeleton, const float4& q, int32_t node)
{
    const Axes* axes = NodeAxes(skeleton, node);
    if (axes == nullptr)
    {
        const float w = q.w == 0.0f ? 1e-6f : q.w;
        return MakeFloat4(q.x / w, q.y / w, q.z / w, 0.0f);
    }
    // Removes the pre and post rotations that MusclesToQuaternion wrapped around the joint's own
    // rotation.
    const V r = math::qmul(math::qmul(math::conj(Load(axes->m_PreQ)), Load(q)), Load(axes->m_PostQ));
    if (axes->m_Type == 3)
        return EulerOf(r);
    const float w = r.w() == 0.0f ? 1e-6f : r.w();
    const float a = r.x() / w, b = r.y() / w, c = r.z() / w;
    float t[3] = {a, b, c};
    // Solves the two mixed lanes for the separate swing tangents. For type 1, (1, 0.75, -0.25)
    // gives (0.75 + 0.25) / 2 = 0.5 and (-0.25 + 0.75) / 2 = 0.25. Both lines read the saved b and
    // c, not the entries of t being overwritten.
    if (axes->m_Type == 1)
        t[1] = (b - a * c) / (1.0f + a * a), t[2] = (c + a * b) / (1.0f + a * a);
    else if (axes->m_Type == 2)
        t[1] = (b + a * c) / (1.0f + a * a), t[2] = (c - a * b) / (1.0f + a * a);
    float out[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float ti = Lane(axes->m_Sgn, axis) < 0.0f ? -t[axis] : t[axis];
        out[axis] = AngleToValue(2.0f * std::atan(ti), Lane(axes->m_LimitMin, axis), Lane(axes->m_LimitMax, axis));
    }
    return MakeFloat4(out[0], out[1], out[2], 0.0f);
}

float4 RotationToMuscles(const Skeleton& skeleton, const SkeletonPose& pose, int32_t node)
{
    return QuaternionToMuscles(skeleton, pose.m_X[node].q, node);
}

int32_t BoneMuscleIndex(int32_t bone, int32_t axis)
{
    return bone >= 0 && bone < kHumanBoneCount && axis >= 0 && axis < 3 ? kBoneMuscles[bone][axis] : -1;
}

int32_t LimbBone(int32_t goal, int32_t joint)
{
    return goal >= 0 && goal < kHumanGoalCount && joint >= 0 && joint < 3 ? kLimbs[goal][joint] : -1;
}

// Absent bones are skipped, and an axis without a muscle is set to 0 rather than left at its
// default rotation. The table is indexed by bone unchecked, so it must be a HumanBone value.
void ApplyBoneMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& skeletonPose, int32_t bone)
{
    const int32_t node = HumanNode(human, bone);
    if (node < 0)
        return;
    float v[3];
    for (int axis = 0; axis < 3; ++axis)
        v[axis] = kBoneMuscles[bone][axis] >= 0 ? pose.m_DoFArray[kBoneMuscles[bone][axis]] : 0.0f;
    MusclesToRotation(*human.m_Skeleton, skeletonPose, MakeFloat4(v[0], v[1], v[2], 0.0f), node);
}

void ApplyFingerMuscles(const HandConstant& hand, const Skeleton& skeleton, const HandPose& handPose,
                        SkeletonPose& skeletonPose)
{
    for (int32_t finger = 0; finger < kFingerCount; ++finger)
        for (int32_t phalange = 0; phalange < kPhalangeCount; ++phalange)
        {
            // Nodes are stored three to a finger but muscles four to a finger. The ring finger's
            // (3) intermediate phalange (1) reads node slot 10 and muscle 14.
            const int32_t node = hand.m_HandBoneIndex[finger * kPhalangeCount + phalange];
            if (node < 0)
                continue;
            float v[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                const int32_t m = kPhalangeMuscles[phalange][axis];
                v[axis] = m >= 0 ? handPose.m_DoFArray[finger * kFingerDoFCount + m] : 0.0f;
            }
            MusclesToRotation(skeleton, skeletonPose, MakeFloat4(v[0], v[1], v[2], 0.0f), node);
        }
}

void ApplyAllMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& skeletonPose)
{
    // Starts after the hips, which have no muscles; applying zeros to them would overwrite the
    // rotation they already have.
    for (int32_t bone = 1; bone < kHumanBoneCount; ++bone)
        ApplyBoneMuscles(human, pose, skeletonPose, bone);
    if (human.m_HasLeftHand && !human.m_LeftHand.IsNull())
        ApplyFingerMuscles(*human.m_LeftHand, *human.m_Skeleton, pose.m_LeftHandPose, skeletonPose);
    if (human.m_HasRightHand && !human.m_RightHand.IsNull())
        ApplyFingerMuscles(*human.m_RightHand, *human.m_Skeleton, pose.m_RightHandPose, skeletonPose);
}

// Passes the motion of an absent bone to the next one that can show it: neck to head, chest to
// spine, shoulder to upper arm. Sources are zeroed, so nothing counts twice and a second call
// changes nothing. The pose is edited in place, which is why HumanPoseToSkeleton hands in its work
// copy.
void FoldMissingBoneMuscles(const HumanConstant& human, HumanPose& pose)
{
    float* m = pose.m_DoFArray;
    const auto fold = [m](int32_t from, int32_t to) {
        for (int32_t i = 0; i < 3; ++i)
            m[to + i] += m[from + i], m[from + i] = 0.0f;
    };
    if (!Has(human, kNeck))
        fold(6, 9);
    if (!Has(human, kChest))
        fold(3, 0);
    const auto shoulder = [m](int32_t down, int32_t arm) {
        // Only a share carries over: a shoulder Down-Up of 0.4 adds 0.06 to the arm.
        m[arm] += 0.15f * m[down];
        m[arm + 1] += 0.28125f * m[down + 1];
        m[down] = m[down + 1] = 0.0f;
    };
    if (!Has(human, kLeftShoulder))
        shoulder(34, 36);
    if (!Has(human, kRightShoulder))
        shoulder(43, 45);
}

uint32_t CheckHumanIndices(HumanConstant& human, const char* name)
{
    if (human.m_Skeleton.IsNull())
        return 0;
    Skeleton& skeleton = *human.m_Skeleton;
    uint32_t bad = 0;
    const auto check = [&](int32_t& index) {
        // -1 is the regular mark of an absent bone and is not counted as bad.
        if (index != -1 && !ValidNode(skeleton, index))
            index = -1, ++bad;
    };
    for (int32_t& index : human.m_HumanBoneIndex)
        check(index);
    for (HandConstant* hand : {human.m_LeftHand.Get(), human.m_RightHand.Get()})
        if (hand != nullptr)
            for (int32_t& index : hand->m_HandBoneIndex)
                check(index);
    if (!skeleton.m_Node.IsNull())
        for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        {
            SkeletonNode& node = skeleton.m_Node[i];
            if (node.m_AxesId != -1 && (node.m_AxesId < 0 || uint32_t(node.m_AxesId) >= skeleton.m_AxesCount))
                node.m_AxesId = -1, ++bad;
        }
    if (bad > 0)
        ErrorStringFormat("Avatar '%s': %u skeleton index(es) of its human description lie outside its %u node(s) "
                          "or muscle frames; those bones count as absent",
                          name != nullptr ? name : "", bad, skeleton.m_Count);
    return bad;
}

float4 ComputeBodyPartCenter(const HumanConstant& human, const SkeletonPose& global, int32_t bone)
{
    const auto p = [&](int32_t b) { return GlobalPos(human, global, b); };
    const auto mean2 = [&](int32_t a, int32_t b) { return Store((p(a) + p(b)) * V::Splat(0.5f)); };
    switch (bone)
    {
    case kHips:
        return Store((p(kLeftUpperLeg) + p(kRightUpperLeg) + p(kSpine)) * V::Splat(1.0f / 3.0f));
    case kLeftUpperLeg: return mean2(kLeftUpperLeg, kLeftLowerLeg);
    case kRightUpperLeg: return mean2(kRightUpperLeg, kRightLowerLeg);
    case kLeftLowerLeg: return mean2(kLeftLowerLeg, kLeftFoot);
    case kRightLowerLeg: return mean2(kRightLowerLeg, kRightFoot);
    case kSpine:
        // Without a chest, the spine's centre leans towards the arms; the weights 0.1, 0.45 and
        // 0.45 add up to 1.
        if (!Has(human, kChest))
            return Store(p(kSpine) * V::Splat(0.1f) + (p(kLeftUpperArm) + p(kRightUpperArm)) * V::Splat(0.45f));
        return mean2(kSpine, kChest);
    case kChest:
        if (Has(human, kNeck) && Has(human, kLeftShoulder) && Has(human, kRightShoulder))
            return Store((p(kChest) + p(kNeck) + p(kLeftShoulder) + p(kRightShoulder)) * V::Splat(0.25f));
        return Store((p(kChest) + p(kLeftUpperArm) + p(kRightUpperArm)) * V::Splat(1.0f / 3.0f));
    case kNeck: return mean2(kNeck, kHead);
    case kLeftShoulder: return mean2(kLeftShoulder, kLeftUpperArm);
    case kRightShoulder: return mean2(kRightShoulder, kRightUpperArm);
    case kLeftUpperArm: return mean2(kLeftUpperArm, kLeftLowerArm);
    case kRightUpperArm: return mean2(kRightUpperArm, kRightLowerArm);
    case kLeftLowerArm: return mean2(kLeftUpperArm, kLeftHand);
    case kRightLowerArm: return mean2(kRightLowerArm, kRightHand);
    default: return Store(p(bone));
    }
}

float4 ComputeBodyOrientation(const HumanConstant& human, const SkeletonPose& global)
{
    const auto p = [&](int32_t b) { return GlobalPos(human, global, b); };
    // Up runs from the middle of the upper legs to the middle of the upper arms, and x from left
    // to right. Subtracting x's part along y makes the two perpendicular, as FrameToQuaternion
    // needs. The small floors avoid dividing by zero when joints coincide.
    V y = (p(kLeftUpperArm) + p(kRightUpperArm) - p(kLeftUpperLeg) - p(kRightUpperLeg)) * V::Splat(0.5f);
    y = y * V::Splat(1.0f / std::max(Length3(y), 1e-12f));
    V x = (p(kRightUpperLeg) - p(kLeftUpperLeg)) + (p(kRightUpperArm) - p(kLeftUpperArm));
    x = x - y * V::Splat(Dot3(x, y));
    x = x * V::Splat(1.0f / std::max(Length3(x), 1e-12f));
    const V z = cross3(x, y);
    // Multiplying by the conjugate of m_RootX.q measures the turn against it: a body frame equal
    // to m_RootX.q gives the identity.
    return Store(math::qnormalize(math::qmul(FrameToQuaternion(x, y, z), math::conj(Load(human.m_RootX.q)))));
}

xform ComputeBodyX(const HumanConstant& human, const SkeletonPose& global)
{
    V sum = V::Zero();
    float mass = 0.0f;
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone)
        if (Has(human, bone))
        {
            sum = sum + Load(ComputeBodyPartCenter(human, global, bone)) * V::Splat(human.m_HumanBoneMass[bone]);
            mass += human.m_HumanBoneMass[bone];
        }
    xform x;
    // Dividing by the mass of the bones present keeps absent ones from pulling the centre towards
    // the origin. With no mass at all, the centre is the origin.
    x.t = Store(mass > 0.0f ? Vec3(sum * V::Splat(1.0f / mass)) : V::Zero());
    x.q = ComputeBodyOrientation(human, global);
    return x;
}

void ApplyTranslationDoF(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    if (!human.m_HasTDoF)
        return;
    const Skeleton& skeleton = *human.m_Skeleton;
    for (int32_t i = 0; i < kHumanTDoFCount; ++i)
    {
        const int32_t moved = HumanNode(human, kTDoFFrame[i][0]);
        const int32_t frame = HumanNode(human, kTDoFFrame[i][1]);
        // Both bones are needed. An avatar without a chest therefore loses the chest, neck and
        // both shoulder offsets.
        if (moved < 0 || frame < 0)
            continue;
        const int32_t frameParent = skeleton.m_Node[frame].m_ParentId;
        // With its parent at the identity, the frame bone's local pose is also its global one, so
        // the offset can be worked out near the joint. This leaves the global pose inconsistent,
        // and the caller must rebuild it afterwards.
        if (frameParent >= 0)
            global.m_X[frameParent] = xform();
        global.m_X[frame] = local.m_X[frame];
        LocalToGlobalChain(skeleton, local, global, moved, frame);
        const xform& f = global.m_X[frame];
        const V dir = math::qnormalize(math::qmul(Load(f.q), PostQ(skeleton, frame)));
        const V offset = Vec3(Load(pose.m_TDoFArray[i])) * V::Splat(human.m_Scale) * Load(f.s);
        global.m_X[moved].t = Store(Load(global.m_X[moved].t) + Rotate(dir, offset));
        GlobalToLocalChain(skeleton, global, local, moved, moved);
    }
}

// Both poses, when second is given, share the result: pose supplies the root and the body centre,
// second the goals, final muscles and offsets. work receives the folded muscles and the root and
// goals in avatar space. It must not be second, which would be overwritten before it is read.
void HumanPoseToSkeleton(const HumanConstant& human, const HumanPose& pose, const HumanPose* second,
                         const xform& avatarX, HumanPose& work, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const X avatar = X::Load(avatarX);
    CopyHumanPose(work, pose, false);
    const V scale = V::Set(human.m_Scale, human.m_Scale, human.m_Scale, 1.0f);
    {
        X root = X::Load(work.m_RootX);
        root.t = root.t * scale;
        math::xcompose(avatar, root).Store(work.m_RootX);
    }
    const HumanPose& goals = second != nullptr ? *second : pose;
    for (int32_t goal = 0; goal < kHumanGoalCount; ++goal)
    {
        // CopyHumanPose left out the goal's weights and hint, so the whole record is copied before
        // its transform is replaced.
        work.m_GoalArray[goal] = goals.m_GoalArray[goal];
        X x = X::Load(goals.m_GoalArray[goal].m_X);
        x.t = x.t * scale;
        x = math::xcompose(avatar, x);
        if (goal == kLeftFootGoal || goal == kRightFootGoal)
        {
            const Axes* foot = NodeAxes(skeleton, HumanNode(human, LimbBone(goal, 2)));
            if (foot != nullptr)
                x.t = x.t - math::qrotate(x.q, V::Set(foot->m_Length * x.s.x(), 0.0f, 0.0f, 0.0f));
        }
        x.Store(work.m_GoalArray[goal].m_X);
    }
    CopySkeletonPose(*human.m_SkeletonPose, local);
    FoldMissingBoneMuscles(human, work);
    ApplyAllMuscles(human, work, local);
    LocalToGlobalPose(skeleton, local, global);
    // Expresses the hips relative to the body frame. For hips directly below node 0, the root then
    // places the centre of mass rather than the hips.
    const int32_t hips = HumanNode(human, kHips);
    if (hips >= 0)
    {
        const xform body = ComputeBodyX(human, global);
        const V inv = math::conj(Load(body.q));
        const xform& g = global.m_X[hips];
        local.m_X[hips].t = Store(Rotate(inv, Load(g.t) - Load(body.t)));
        local.m_X[hips].q = Store(math::qnormalize(math::qmul(inv, Load(g.q))));
        local.m_X[hips].s = g.s;
    }
    if (second != nullptr)
    {
        // Root and goals are skipped because work already holds them in avatar space. The hips
        // also keep the offset computed from the first pose.
        CopyHumanPose(work, *second, true);
        FoldMissingBoneMuscles(human, work);
        ApplyAllMuscles(human, work, local);
    }
    if (human.m_HasTDoF)
    {
        LocalToGlobalPose(skeleton, local, global);
        ApplyTranslationDoF(human, work, local, global);
    }
    // The root goes in last, since the body centre and offsets above were computed without it. The
    // rebuild that follows also repairs what ApplyTranslationDoF left in the global pose.
    local.m_X[0] = work.m_RootX;
    LocalToGlobalPose(skeleton, local, global);
}

// Hands use the elbow itself as the hint. Legs move the knee by half of m_Scale along the negative
// y of the foot's muscle frame, or keep the knee when the foot is absent. Without a middle bone
// the result is all zeros.
float4 DefaultGoalHint(const HumanConstant& human, const SkeletonPose& global, int32_t goal)
{
    const int32_t middle = HumanNode(human, LimbBone(goal, 1));
    if (middle < 0)
        return float4();
    const V knee = Vec3(Load(global.m_X[middle].t));
    if (goal == kLeftHandGoal || goal == kRightHandGoal)
        return Store(knee);
    const int32_t foot = HumanNode(human, LimbBone(goal, 2));
    if (foot < 0)
        return Store(knee);
    const V frame = math::qmul(Load(global.m_X[foot].q), PostQ(*human.m_Skeleton, foot));
    return Store(knee - Rotate(frame, V::Set(0.0f, 0.5f * human.m_Scale, 0.0f, 0.0f)));
}
}
