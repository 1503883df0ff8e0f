/*
 * Treats a human pose as two groups of parts: root and goal transforms, and plain floats (muscles,
 * hand muscles, offset lanes). Apart from mirroring, the whole-pose operations pass small lambdas
 * to ForEachX for the first group and to ForEachValue or ForEachMaskedValue for the second, so
 * walking order and mask bits are settled in those helpers. A weighted average needs three steps
 * in order: ClearHumanPoseForSum, AccumulateHumanPose for each input, then FinishHumanPoseSum with
 * the total weight. Goal weights, hints, look-at and grab fields are written here only by the two
 * Init functions.
 */
#include "Runtime/Kinetra/HumanPoseOps.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

#include "Runtime/Kinetra/Xform.h"
#include "Runtime/Base/Assert.h"

namespace kinetra
{
namespace
{
using V = math::vec4;
using X = math::xformv<V>;

// Indexed by HumanBone, so the order must follow that enum. A count raised without adding a name
// would leave a null pointer here, and NameAt would return it as it is.
const char* const kBoneNames[kHumanBoneCount] = {
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine",
    "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
    "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw"};

// Body muscles take 0-17, the left leg 18-25, the right leg 26-33, the left arm 34-42 and the
// right arm 43-51. MirrorHumanPose and the muscle tables of HumanRetarget.cpp index by these
// ranges, so a reordering must change them too.
const char* const kMuscleNames[kHumanMuscleCount] = {
    "Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "Neck Nod Down-Up", "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up",
    "Head Tilt Left-Right", "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up",
    "Right Eye In-Out", "Jaw Close", "Jaw Left-Right",
    "Left Upper Leg Front-Back", "Left Upper Leg In-Out", "Left Upper Leg Twist In-Out", "Left Lower Leg Stretch",
    "Left Lower Leg Twist In-Out", "Left Foot Up-Down", "Left Foot Twist In-Out", "Left Toes Up-Down",
    "Right Upper Leg Front-Back", "Right Upper Leg In-Out", "Right Upper Leg Twist In-Out", "Right Lower Leg Stretch",
    "Right Lower Leg Twist In-Out", "Right Foot Up-Down", "Right Foot Twist In-Out", "Right Toes Up-Down",
    "Left Shoulder Down-Up", "Left Shoulder Front-Back", "Left Arm Down-Up", "Left Arm Front-Back",
    "Left Arm Twist In-Out", "Left Forearm Stretch", "Left Forearm Twist In-Out", "Left Hand Down-Up",
    "Left Hand In-Out",
    "Right Shoulder Down-Up", "Right Shoulder Front-Back", "Right Arm Down-Up", "Right Arm Front-Back",
    "Right Arm Twist In-Out", "Right Forearm Stretch", "Right Forearm Twist In-Out", "Right Hand Down-Up",
    "Right Hand In-Out"};

const char* const kFingerNames[kFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kPhalangeNames[kPhalangeCount] = {"Proximal", "Intermediate", "Distal"};
const char* const kFingerDoFNames[kFingerDoFCount] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};

// The upper legs sit at 3 and 4 and the shoulders at 5 and 6, the pairs MirrorHumanPose swaps. The
// moved bones of kTDoFFrame in HumanRetarget.cpp must keep the same order.
const int32_t kTDoFBones[kHumanTDoFCount] = {kSpine, kChest, kNeck, kLeftUpperLeg, kRightUpperLeg, kLeftShoulder,
                                             kRightShoulder};

template<size_t N>
const char* NameAt(const char* const (&names)[N], int32_t index)
{
    return index >= 0 && size_t(index) < N ? names[index] : "";
}

xform Identity()
{
    return xform();
}

// Root first, then the four goals: the xforms every pose operation treats alike.
template<class Pose, class F>
void ForEachX(Pose& pose, F&& f)
{
    f(pose.m_RootX, HumanPoseMask::kRoot);
    for (uint32_t g = 0; g < HumanPose::kGoalCount; ++g)
        f(pose.m_GoalArray[g].m_X, HumanPoseMask::kFirstGoal + g);
}

// Muscles, both hands' muscles and the offsets of out from those of a and b.
template<class F>
void ForEachValue(HumanPose& out, const HumanPose& a, const HumanPose& b, F&& f)
{
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        out.m_DoFArray[i] = f(a.m_DoFArray[i], b.m_DoFArray[i]);
    for (uint32_t i = 0; i < HandPose::kDoFCount; ++i)
    {
        out.m_LeftHandPose.m_DoFArray[i] = f(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i]);
        out.m_RightHandPose.m_DoFArray[i] = f(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i]);
    }
    // Lanes are reached by indexing from x, which relies on float4 being four consecutive floats.
    // Lane w is processed along with the other three.
    for (uint32_t i = 0; i < HumanPose::kTDoFCount; ++i)
        for (int lane = 0; lane < 4; ++lane)
            (&out.m_TDoFArray[i].x)[lane] = f((&a.m_TDoFArray[i].x)[lane], (&b.m_TDoFArray[i].x)[lane]);
}

void ZeroValues(HumanPose& pose)
{
    std::fill(std::begin(pose.m_DoFArray), std::end(pose.m_DoFArray), 0.0f);
    std::fill(std::begin(pose.m_LeftHandPose.m_DoFArray), std::end(pose.m_LeftHandPose.m_DoFArray), 0.0f);
    std::fill(std::begin(pose.m_RightHandPose.m_DoFArray), std::end(pose.m_RightHandPose.m_DoFArray), 0.0f);
    std::fill(std::begin(pose.m_TDoFArray), std::end(pose.m_TDoFArray), float4());
}

// Any bit other than kLeftHand selects the right hand, so callers pass only the two hand bits.
HandPose& Hand(HumanPose& pose, uint32_t bit)
{
    return bit == HumanPoseMask::kLeftHand ? pose.m_LeftHandPose : pose.m_RightHandPose;
}
const HandPose& Hand(const HumanPose& pose, uint32_t bit)
{
    return bit == HumanPoseMask::kLeftHand ? pose.m_LeftHandPose : pose.m_RightHandPose;
}

// Calls f(destination, source) for every value part (muscle, hand muscle,
// offset lane) under its mask bit, and clear(destination) for the others.
template<class F, class C>
void ForEachMaskedValue(HumanPose& to, const HumanPose& from, const HumanPoseMask& mask, F&& f, C&& clear)
{
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        mask.Test(HumanPoseMask::kFirstMuscle + i) ? f(to.m_DoFArray[i], from.m_DoFArray[i]) : clear(to.m_DoFArray[i]);
    // A single mask bit governs all muscles of a hand; fingers cannot be masked one by one.
    for (uint32_t bit : {HumanPoseMask::kLeftHand, HumanPoseMask::kRightHand})
        for (uint32_t i = 0; i < HandPose::kDoFCount; ++i)
            mask.Test(bit) ? f(Hand(to, bit).m_DoFArray[i], Hand(from, bit).m_DoFArray[i])
                           : clear(Hand(to, bit).m_DoFArray[i]);
    for (uint32_t i = 0; i < HumanPose::kTDoFCount; ++i)
        for (int lane = 0; lane < 4; ++lane)
            mask.Test(HumanPoseMask::kFirstTDoF + i) ? f((&to.m_TDoFArray[i].x)[lane], (&from.m_TDoFArray[i].x)[lane])
                                                     : clear((&to.m_TDoFArray[i].x)[lane]);
}

// The bit must be kRoot or one of the four goal bits, as ForEachX supplies them. Nothing checks
// it, and a muscle bit would index outside the goal array.
const xform& GoalOrRoot(const HumanPose& pose, uint32_t bit)
{
    return bit == HumanPoseMask::kRoot ? pose.m_RootX : pose.m_GoalArray[bit - HumanPoseMask::kFirstGoal].m_X;
}

// A mirror across the x = 0 plane keeps a rotation's x and w and negates y and z: a turn of +30
// degrees about y becomes -30, while a turn about x is unchanged.
V Reflect(const V& q)
{
    return q * V::Set(1.0f, -1.0f, -1.0f, 1.0f);
}
}

const char* HumanBoneName(int32_t bone) { return NameAt(kBoneNames, bone); }
const char* MuscleName(int32_t muscle) { return NameAt(kMuscleNames, muscle); }
const char* FingerName(int32_t finger) { return NameAt(kFingerNames, finger); }
const char* PhalangeName(int32_t phalange) { return NameAt(kPhalangeNames, phalange); }
const char* FingerDoFName(int32_t fingerDoF) { return NameAt(kFingerDoFNames, fingerDoF); }

int32_t TranslationDoFBone(int32_t tdof)
{
    return tdof >= 0 && tdof < kHumanTDoFCount ? kTDoFBones[tdof] : -1;
}

float4 GoalAxisRotation(int32_t goal)
{
    // The bit pattern pins the exact float. std::sqrt(0.5f) gives 0x3F3504F3, so swapping it in
    // would change results in the last bits.
    const float h = std::bit_cast<float>(0x3F3504F7u); // 0.707107
    switch (goal)
    {
        case kLeftFootGoal:
        case kRightFootGoal: return MakeFloat4(0.5f, -0.5f, 0.5f, 0.5f);
        case kLeftHandGoal: return MakeFloat4(h, 0.0f, h, 0.0f);
        case kRightHandGoal: return MakeFloat4(0.0f, h, 0.0f, h);
        default: VELMO_ASSERT(goal >= 0 && goal < kHumanGoalCount); return Identity().q;
    }
}

HumanPoseMask FullHumanPoseMask()
{
    // Word 2 holds just bits 64 and 65, the last two translation offsets. The value matters
    // because CopyHumanPoseMasked compares whole masks: with further bits set, a mask copies the
    // same parts but misses the shortcut.
    return HumanPoseMask{0xFFFFFFFFu, 0xFFFFFFFFu, 3u};
}

bool MaskHasLeftFootGoal(const HumanPoseMask& mask) { return mask.Test(HumanPoseMask::kFirstGoal + kLeftFootGoal); }
bool MaskHasRightFootGoal(const HumanPoseMask& mask) { return mask.Test(HumanPoseMask::kFirstGoal + kRightFootGoal); }

void InitHandPose(HandPose& hand)
{
    hand.m_GrabX = Identity();
    std::fill(std::begin(hand.m_DoFArray), std::end(hand.m_DoFArray), 0.0f);
    hand.m_Override = hand.m_CloseOpen = hand.m_InOut = hand.m_Grab = 0.0f;
}

void InitHumanPose(HumanPose& pose)
{
    pose.m_RootX = Identity();
    pose.m_LookAtPosition = float4();
    pose.m_LookAtWeight = float4();
    for (HumanGoal& goal : pose.m_GoalArray)
    {
        goal.m_X = Identity();
        goal.m_WeightT = goal.m_WeightR = goal.m_HintWeightT = 0.0f;
        goal.m_HintT = float4();
    }
    InitHandPose(pose.m_LeftHandPose);
    InitHandPose(pose.m_RightHandPose);
    ZeroValues(pose);
}

void ResetHumanPose(HumanPose& pose)
{
    ForEachX(pose, [](xform& x, uint32_t) { x = Identity(); });
    ZeroValues(pose);
}

// Rotations start at four zeros, not at the identity, which would count as an extra input of
// weight 1. Scale starts at 1 because AccumulateHumanPose never writes it.
void ClearHumanPoseForSum(HumanPose& pose)
{
    ForEachX(pose, [](xform& x, uint32_t) {
        x.t = float4();
        x.q = float4();
        x.s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    });
    ZeroValues(pose);
}

void CopyHumanPose(HumanPose& to, const HumanPose& from, bool skipRootAndGoals)
{
    if (!skipRootAndGoals)
        ForEachX(to, [&](xform& x, uint32_t bit) { x = GoalOrRoot(from, bit); });
    // ForEachValue wants two inputs, so the source is passed twice and the second value is
    // ignored.
    ForEachValue(to, from, from, [](float a, float) { return a; });
}

void CopyHumanPoseMasked(HumanPose& to, const HumanPose& from, const HumanPoseMask& mask)
{
    if (mask == FullHumanPoseMask())
    {
        CopyHumanPose(to, from, false);
        return;
    }
    ForEachMaskedValue(to, from, mask, [](float& d, float s) { d = s; }, [](float& d) { d = 0.0f; });
    ForEachX(to, [&](xform& x, uint32_t bit) { x = mask.Test(bit) ? GoalOrRoot(from, bit) : Identity(); });
}

void ComposeHumanPoses(HumanPose& out, const HumanPose& a, const HumanPose& b)
{
    ForEachX(out, [&](xform& x, uint32_t bit) {
        math::xcompose(X::Load(GoalOrRoot(a, bit)), X::Load(GoalOrRoot(b, bit))).Store(x);
    });
    ForEachValue(out, a, b, [](float x, float y) { return x + y; });
}

// Computes b inverse times a, so the offset is expressed in b's frame. BlendHumanPoseAdditive with
// weight 1 puts it back on top of b and gives a again, as long as b's scale is 1. The scales of a
// and b are not compared.
void DiffHumanPoses(HumanPose& out, const HumanPose& a, const HumanPose& b)
{
    ForEachX(out, [&](xform& x, uint32_t bit) {
        // Both transforms are loaded before anything is stored, so out may be the same pose as a
        // or b.
        const X xa = X::Load(GoalOrRoot(a, bit)), xb = X::Load(GoalOrRoot(b, bit));
        const V inv = math::conj(xb.q);
        math::qrotate(inv, xa.t - xb.t).Store(x.t);
        math::qnormalize(math::qmul(inv, xa.q)).Store(x.q);
        x.s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    });
    ForEachValue(out, a, b, [](float x, float y) { return x - y; });
}

void ScaleHumanPose(HumanPose& out, const HumanPose& in, float w)
{
    const V wv = V::Splat(w);
    ForEachX(out, [&](xform& x, uint32_t bit) {
        const X xi = X::Load(GoalOrRoot(in, bit));
        (xi.t * wv).Store(x.t);
        math::qweight(xi.q, wv).Store(x.q);
        x.s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    });
    ForEachValue(out, in, in, [w](float x, float) { return x * w; });
}

void MirrorHumanPose(HumanPose& pose)
{
    // Signs for muscles 0-17, which have no partner on the other side here: front-back, nod and
    // open-close values stay, while left-right and twist values flip.
    static const float kBodySigns[18] = {1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
    for (int i = 0; i < 18; ++i)
        pose.m_DoFArray[i] *= kBodySigns[i];
    // Arms (34-42 with 43-51) and legs (18-25 with 26-33) trade places without a sign change. The
    // ranges do not overlap, as swap_ranges requires.
    std::swap_ranges(pose.m_DoFArray + 34, pose.m_DoFArray + 43, pose.m_DoFArray + 43);
    std::swap_ranges(pose.m_DoFArray + 18, pose.m_DoFArray + 26, pose.m_DoFArray + 26);

    // Only the transforms change sides; each goal keeps its own weights and hint.
    std::swap(pose.m_GoalArray[kLeftFootGoal].m_X, pose.m_GoalArray[kRightFootGoal].m_X);
    std::swap(pose.m_GoalArray[kLeftHandGoal].m_X, pose.m_GoalArray[kRightHandGoal].m_X);
    for (int32_t g = 0; g < kHumanGoalCount; ++g)
    {
        xform& x = pose.m_GoalArray[g].m_X;
        x.t.x = -x.t.x;
        // Multiplying on the right adds a half turn about the goal's own axis, y for feet and z
        // for hands. Mirroring a second time cancels it and gives back the first rotation.
        const V axis = g < kLeftHandGoal ? V::Set(0.0f, 1.0f, 0.0f, 0.0f) : V::Set(0.0f, 0.0f, 1.0f, 0.0f);
        math::qnormalize(math::qmul(Reflect(V::Load(x.q)), axis)).Store(x.q);
    }
    pose.m_RootX.t.x = -pose.m_RootX.t.x;
    Reflect(V::Load(pose.m_RootX.q)).Store(pose.m_RootX.q);

    std::swap(pose.m_LeftHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray);
    for (float4& offset : pose.m_TDoFArray)
        offset.x = -offset.x;
    std::swap(pose.m_TDoFArray[3], pose.m_TDoFArray[4]);
    std::swap(pose.m_TDoFArray[5], pose.m_TDoFArray[6]);
}

void AccumulateHumanPose(HumanPose& sum, const HumanPose& in, float w)
{
    const V wv = V::Splat(w);
    ForEachX(sum, [&](xform& x, uint32_t bit) {
        const xform& xi = GoalOrRoot(in, bit);
        (V::Load(x.t) + V::Load(xi.t) * wv).Store(x.t);
        // q and -q are the same rotation, so the input is brought to the sum's side first.
        // Otherwise two nearly equal rotations of opposite sign would cancel out.
        const V q = V::Load(x.q);
        (q + math::same_hemisphere(q, V::Load(xi.q) * wv)).Store(x.q);
    });
    ForEachValue(sum, sum, in, [w](float s, float x) { return s + w * x; });
}

// With a total weight of 0.25 each rotation gets (0, 0, 0, 0.75) added before normalising.
// Translations and muscles need no such fill, since missing weight already counts as zero for
// them. A total of 1 or more adds nothing.
void FinishHumanPoseSum(HumanPose& pose, float weightSum)
{
    const float r = std::clamp(1.0f - weightSum, 0.0f, 1.0f);
    const V fill = V::Set(0.0f, 0.0f, 0.0f, r);
    ForEachX(pose, [&](xform& x, uint32_t) { math::qnormalize(V::Load(x.q) + fill).Store(x.q); });
}

void ApplyHumanPoseMask(HumanPose& pose, const HumanPoseMask& mask)
{
    // The pose is both source and destination, so kept parts need no work and only the others are
    // cleared.
    ForEachMaskedValue(pose, pose, mask, [](float&, float) {}, [](float& d) { d = 0.0f; });
    ForEachX(pose, [&](xform& x, uint32_t bit) {
        if (!mask.Test(bit))
            x = Identity();
    });
}

void BlendHumanPoseOverride(HumanPose& pose, const HumanPose& in, const HumanPoseMask& mask, float w)
{
    // Written as a negated test so that a NaN weight returns too, along with zero and negative
    // ones.
    if (!(w > 0.0f))
        return;
    // From weight 1 up, parts are copied exactly, so no rounding creeps in and no extrapolation
    // happens. Below that, a weight of 0.25 takes a muscle from 0.8 towards 0.4 as far as 0.7.
    const bool full = w >= 1.0f;
    const float rest = 1.0f - w;
    ForEachMaskedValue(
        pose, in, mask, [&](float& d, float s) { d = full ? s : rest * d + w * s; }, [](float&) {});
    const V wv = V::Splat(w);
    ForEachX(pose, [&](xform& x, uint32_t bit) {
        if (!mask.Test(bit))
            return;
        const xform& xi = GoalOrRoot(in, bit);
        if (full)
        {
            x = xi;
            return;
        }
        const X a = X::Load(x), b = X::Load(xi);
        math::lerp(a.t, b.t, wv).Store(x.t);
        math::qnlerp(a.q, b.q, wv).Store(x.q);
        math::lerp(a.s, b.s, wv).Store(x.s);
    });
}

// Adds a difference such as DiffHumanPoses produces. The weight has no upper limit, so 2 adds
// muscle offsets twice over. The pose's scale is left alone.
void BlendHumanPoseAdditive(HumanPose& pose, const HumanPose& in, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    ForEachMaskedValue(
        pose, in, mask, [w](float& d, float s) { d += w * s; }, [](float&) {});
    const V wv = V::Splat(w);
    ForEachX(pose, [&](xform& x, uint32_t bit) {
        if (!mask.Test(bit))
            return;
        // The offset lies in the pose's own frame, so it is scaled and rotated by the pose before
        // it is added. The translation is stored first, but a was loaded beforehand, so both lines
        // see the old transform.
        const X a = X::Load(x), b = X::Load(GoalOrRoot(in, bit));
        (a.t + math::qrotate(a.q, wv * b.t * a.s)).Store(x.t);
        math::qnormalize(math::qmul(a.q, math::qweight(b.q, wv))).Store(x.q);
    });
}
}
