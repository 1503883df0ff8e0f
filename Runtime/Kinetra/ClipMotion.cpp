/*
 * Computes how far and how fast a clip moves its character between two normalized times, and
 * combines such results for mixers. Times become clip fractions, fractions become clip seconds,
 * and seven-curve groups sampled there become transforms. The relative transform between the two
 * samples, extended over loop boundaries, is then stored as velocities per unit of time step.
 * Since velocities and deltas convert through m_TimeStep, it has to be set before either
 * conversion. Weighted mixing is a sequence of clear, accumulate per input, then finish with the
 * total weight; blending two results needs one call.
 */
#include "Runtime/Kinetra/ClipMotion.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Kinetra/Xform.h"

namespace kinetra
{
namespace
{
using V = math::vec4;
using X = math::xformv<V>;

constexpr float kPi = 3.14159265358979f;
// Layout of m_IndexArray: 0-6 motion, 7-13 root, then four goals of seven from 14, so goal 3 takes
// 35-41. Within a group, slots 0-2 are the translation and 3-6 the quaternion, w last.
constexpr int32_t kMotionFirst = 0;
constexpr int32_t kRootFirst = 7;
constexpr int32_t kGoalFirst = 14;
constexpr int32_t kGroupSize = 7;

V Load(const float4& f) { return V::Load(f); }
float4 Store(const V& v)
{
    float4 f;
    v.Store(f);
    return f;
}

xform Identity() { return xform(); }

xform MakeX(const V& t, const V& q)
{
    xform x;
    t.Store(x.t);
    q.Store(x.q);
    return x;
}

// Seven values: t = (v0, v1, v2, 0), q = normalize(v3 .. v6).
xform GroupX(const float* v)
{
    return MakeX(V::Set(v[0], v[1], v[2], 0.0f), math::qnormalize(V::Set(v[3], v[4], v[5], v[6])));
}

// A missing curve gives 0, or 1 for the quaternion's w.
float MissingValue(int32_t slot) { return slot == kGroupSize - 1 ? 1.0f : 0.0f; }

// Evaluates just the slots that have a curve. With no clip or no curves, the values are 0, 0, 0
// and 0, 0, 0, 1, which is the identity.
xform SampleGroupX(const ClipMuscleConstant& constant, ClipMemory& memory, int32_t first, float time)
{
    float v[kGroupSize];
    const Clip* clip = constant.m_Clip.Get();
    for (int32_t i = 0; i < kGroupSize; ++i)
    {
        const int32_t curve = constant.m_IndexArray[first + i];
        v[i] = curve >= 0 && clip != nullptr ? EvaluateClipCurve(*clip, time, memory, uint32_t(curve))
                                             : MissingValue(i);
    }
    return GroupX(v);
}

xform StoredGroupX(const ClipMuscleConstant& constant, int32_t first, bool stop)
{
    float v[kGroupSize];
    const ValueDelta* deltas = constant.m_ValueArrayDelta.Get();
    // Without a delta array the count is 0, so each slot below falls back to its missing value and
    // nothing is dereferenced.
    const uint32_t count = deltas != nullptr ? constant.m_ValueArrayDeltaCount : 0;
    for (int32_t i = 0; i < kGroupSize; ++i)
    {
        const int32_t curve = constant.m_IndexArray[first + i];
        // A stored index past the deltas counts as no curve.
        if (curve >= 0 && uint32_t(curve) < count)
            v[i] = stop ? deltas[curve].m_Stop : deltas[curve].m_Start;
        else
            v[i] = MissingValue(i);
    }
    return GroupX(v);
}

// One curve is enough for the group to count as present; its other slots then take their missing
// values.
bool AnyIndex(const ClipMuscleConstant& constant, int32_t first)
{
    for (int32_t i = first; i < first + kGroupSize; ++i)
    {
        if (constant.m_IndexArray[i] != -1)
            return true;
    }
    return false;
}

// The clip fraction n of a normalized time (loop wrap, negative-time shift,
// reversal) and its integral cycle.
float NormalizedFraction(const ClipMuscleConstant& constant, float normalized, float offset, bool currentNegative,
                         float speed, float& integral)
{
    // Looping, 2.25 gives integral 2 and fraction 0.25. Truncation goes toward zero, so -0.25
    // leaves -0.25, and the added 1 makes it 0.75. Without looping the offset affects the integral
    // but not the fraction, which is the clamped normalized time.
    const float shifted = normalized + offset;
    integral = std::trunc(shifted);
    float n;
    if (constant.m_LoopTime)
        n = (shifted - integral) + (currentNegative ? 1.0f : 0.0f);
    else
        n = std::clamp(normalized, 0.0f, 1.0f);
    return std::signbit(speed) ? 1.0f - n : n;
}

float ClipTimeAt(const ClipMuscleConstant& constant, float n)
{
    // A fraction of 0.25 in a clip from 1 to 3 is time 1.5.
    return constant.m_StartTime + (constant.m_StopTime - constant.m_StartTime) * n;
}

// Rotation of `degrees` about the vertical axis, the angle wrapped into [-pi, pi].
V VerticalRotation(float degrees)
{
    const float a = degrees * 0.017453292f;
    const float wrapped = std::fmod(std::fabs(a) + kPi, 2.0f * kPi) - kPi;
    // The clamp holds the half angle just short of a quarter turn, where the cosine would reach 0
    // and the division s / c below would fail.
    const float half = std::clamp(std::copysign(wrapped, a) * 0.5f, -1.5707954f, 1.5707954f);
    float s, c;
    WholeTurnSinCos(half / (2.0f * kPi), s, c);
    // (0, tan(half), 0, 1) normalized equals (0, sin(half), 0, cos(half)). For 90 degrees the
    // tangent is 1, giving (0, 0.707, 0, 0.707).
    return math::qnormalize(V::Set(0.0f, s / c, 0.0f, 1.0f));
}

// Dropping x and z and normalizing again leaves the part of the rotation that turns about the
// vertical axis.
V YTurn(const float4& q) { return math::qnormalize(V::Set(0.0f, q.y, 0.0f, q.w)); }

V Length3(const V& v)
{
    // The w lane is cleared first so that it can't add to the length.
    const V xyz = v * V::Set(1.0f, 1.0f, 1.0f, 0.0f);
    return V::Splat(std::sqrt(math::dot4(xyz, xyz).x()));
}

// The selection shared by copy, accumulate, finish and blend.
struct Selection
{
    bool rootMotionGroup; // velocities and gravity weight
    bool motionTransforms;
    bool root;
    bool leftFoot;
    bool rightFoot;
    bool human;
};

// Velocities and gravity weight are wanted by either root motion or a human with the root bit,
// while the motion transforms depend on rootMotion alone. The mask has no effect unless human is
// set.
Selection Select(bool rootMotion, bool human, const HumanPoseMask& mask)
{
    const bool rootBit = mask.Test(HumanPoseMask::kRoot);
    return {rootMotion || (human && rootBit), rootMotion, human && rootBit, human && MaskHasLeftFootGoal(mask),
            human && MaskHasRightFootGoal(mask), human};
}

// Calls f on each selected transform pair (the three motion transforms, the
// root pair, the foot goals).
template<class R1, class R2, class F>
void ForSelectedTransforms(const Selection& s, R1& a, R2& b, F f)
{
    // m_PrevMotionX is in none of these groups, so copying, summing and blending leave the
    // destination's value alone.
    if (s.motionTransforms)
    {
        f(a.m_MotionX, b.m_MotionX);
        f(a.m_MotionStartX, b.m_MotionStartX);
        f(a.m_MotionStopX, b.m_MotionStopX);
    }
    if (s.root)
    {
        f(a.m_PrevRootX, b.m_PrevRootX);
        f(a.m_TargetX, b.m_TargetX);
    }
    if (s.leftFoot)
        f(a.m_PrevLeftFootX, b.m_PrevLeftFootX);
    if (s.rightFoot)
        f(a.m_PrevRightFootX, b.m_PrevRightFootX);
}

// Foot speeds are not weighted, the larger one wins: a speed of 2 at weight 0.1 and a speed of 1
// at weight 0.9 give 2.
void MaxFootSpeeds(MotionResult& to, const MotionResult& from)
{
    to.m_LeftFootSpeedT = std::max(to.m_LeftFootSpeedT, from.m_LeftFootSpeedT);
    to.m_LeftFootSpeedQ = std::max(to.m_LeftFootSpeedQ, from.m_LeftFootSpeedQ);
    to.m_RightFootSpeedT = std::max(to.m_RightFootSpeedT, from.m_RightFootSpeedT);
    to.m_RightFootSpeedQ = std::max(to.m_RightFootSpeedQ, from.m_RightFootSpeedQ);
}
}

// Leaves the foot speeds and m_PrevMotionX as they were. Not a start for a weighted sum, since the
// identity rotations would count as an extra input; ClearMotionResultForSum is for that.
void ResetMotionResult(MotionResult& result)
{
    result.m_TimeStep = 0.0f;
    result.m_Velocity = float4();
    result.m_AngularVelocity = float4();
    result.m_MotionX = result.m_MotionStartX = result.m_MotionStopX = Identity();
    result.m_PrevRootX = result.m_PrevLeftFootX = result.m_PrevRightFootX = result.m_TargetX = Identity();
    result.m_GravityWeight = 0.0f;
    result.m_HorizontalMotion = 0.0f;
}

void CopyMotionResult(MotionResult& to, const MotionResult& from, bool rootMotion, bool human,
                      const HumanPoseMask& mask)
{
    const Selection s = Select(rootMotion, human, mask);
    if (s.rootMotionGroup)
    {
        to.m_Velocity = from.m_Velocity;
        to.m_AngularVelocity = from.m_AngularVelocity;
        to.m_GravityWeight = from.m_GravityWeight;
    }
    ForSelectedTransforms(s, to, from, [](xform& a, const xform& b) { a = b; });
    // Horizontal motion and foot speeds depend on human alone, whatever the mask says.
    if (!human)
        return;
    to.m_HorizontalMotion = from.m_HorizontalMotion;
    to.m_LeftFootSpeedT = from.m_LeftFootSpeedT;
    to.m_LeftFootSpeedQ = from.m_LeftFootSpeedQ;
    to.m_RightFootSpeedT = from.m_RightFootSpeedT;
    to.m_RightFootSpeedQ = from.m_RightFootSpeedQ;
}

void ClearMotionResultForSum(MotionResult& result)
{
    result.m_Velocity = float4();
    result.m_AngularVelocity = float4();
    result.m_GravityWeight = 0.0f;
    result.m_HorizontalMotion = 0.0f;
    result.m_LeftFootSpeedT = result.m_LeftFootSpeedQ = 0.0f;
    result.m_RightFootSpeedT = result.m_RightFootSpeedQ = 0.0f;
    xform zero;
    // An all-zero quaternion rather than the identity, so that the accumulated rotations start
    // from nothing. It is no valid rotation until FinishMotionResultSum has normalized it.
    // m_TimeStep is not cleared.
    zero.q = float4();
    result.m_MotionX = result.m_MotionStartX = result.m_MotionStopX = zero;
    result.m_PrevRootX = result.m_PrevLeftFootX = result.m_PrevRightFootX = result.m_TargetX = zero;
}

void AccumulateMotionResult(MotionResult& sum, const MotionResult& in, bool rootMotion, bool human,
                            const HumanPoseMask& mask, float weight)
{
    const Selection s = Select(rootMotion, human, mask);
    // Call once per input after ClearMotionResultForSum, and add up the weights for
    // FinishMotionResultSum. Use the same rootMotion, human and mask throughout, or some groups
    // are summed but never finished.
    const V w = V::Splat(weight);
    if (s.rootMotionGroup)
    {
        sum.m_Velocity = Store(Load(sum.m_Velocity) + w * Load(in.m_Velocity));
        sum.m_AngularVelocity = Store(Load(sum.m_AngularVelocity) + w * Load(in.m_AngularVelocity));
        sum.m_GravityWeight += weight * in.m_GravityWeight;
    }
    ForSelectedTransforms(s, sum, in, [&](xform& a, const xform& b) {
        a.t = Store(Load(a.t) + w * Load(b.t));
        // q and -q are the same rotation, so the input is flipped to the side of the running sum
        // first; otherwise two nearly equal rotations could cancel out. Scale takes no part in the
        // sum.
        const V q = Load(a.q);
        a.q = Store(q + w * math::same_hemisphere(q, Load(b.q)));
    });
    if (!human)
        return;
    sum.m_HorizontalMotion += weight * in.m_HorizontalMotion;
    MaxFootSpeeds(sum, in);
}

void FinishMotionResultSum(MotionResult& sum, bool rootMotion, bool human, const HumanPoseMask& mask,
                           float weightSum)
{
    const Selection s = Select(rootMotion, human, mask);
    // Gravity weight becomes a weighted average: inputs of 1 at weights 0.5 and 0.25 sum to 0.75,
    // and dividing by 0.75 restores 1. Velocities and translations are not divided, so a total
    // below 1 leaves them reduced.
    if (s.rootMotionGroup && weightSum > 0.0f)
        sum.m_GravityWeight /= weightSum;
    // Weight missing from 1 goes to the identity rotation: a total of 0.75 adds 0.25 to w. With no
    // input at all the fill is (0, 0, 0, 1), so the zero quaternions become the identity. Totals
    // of 1 or more add nothing.
    const V fill = V::Set(0.0f, 0.0f, 0.0f, std::clamp(1.0f - weightSum, 0.0f, 1.0f));
    ForSelectedTransforms(s, sum, sum, [&](xform& a, const xform&) { a.q = Store(math::qnormalize(Load(a.q) + fill)); });
    if (human && weightSum > 0.0f)
        sum.m_HorizontalMotion /= weightSum;
}

void BlendMotionResults(MotionResult& a, const MotionResult& b, bool rootMotion, bool human,
                        const HumanPoseMask& mask, float weight)
{
    // Written as a negation so that a NaN weight also takes b whole. On this path b's foot speeds
    // replace a's, while below 1 the larger of each pair is kept, even at weight 0.
    if (!(weight < 1.0f))
    {
        CopyMotionResult(a, b, rootMotion, human, mask);
        return;
    }
    const Selection s = Select(rootMotion, human, mask);
    const V w = V::Splat(weight);
    const auto mix = [weight](float x, float y) { return x + weight * (y - x); };
    if (s.rootMotionGroup)
    {
        a.m_Velocity = Store(math::lerp(Load(a.m_Velocity), Load(b.m_Velocity), w));
        a.m_AngularVelocity = Store(math::lerp(Load(a.m_AngularVelocity), Load(b.m_AngularVelocity), w));
        a.m_GravityWeight = mix(a.m_GravityWeight, b.m_GravityWeight);
    }
    ForSelectedTransforms(s, a, b, [&](xform& x, const xform& y) {
        x.t = Store(math::lerp(Load(x.t), Load(y.t), w));
        x.s = Store(math::lerp(Load(x.s), Load(y.s), w));
        x.q = Store(math::qnlerp(Load(x.q), Load(y.q), w));
    });
    if (!human)
        return;
    a.m_HorizontalMotion = mix(a.m_HorizontalMotion, b.m_HorizontalMotion);
    MaxFootSpeeds(a, b);
}

float4 MotionDeltaTranslation(const MotionResult& result)
{
    return Store(Load(result.m_Velocity) * V::Splat(result.m_TimeStep));
}

float4 MotionDeltaRotation(const MotionResult& result)
{
    // Velocity times time step is an axis scaled by the turn in radians; w is cleared because it
    // is no part of the axis.
    const V a = Load(result.m_AngularVelocity) * V::Set(1.0f, 1.0f, 1.0f, 0.0f) * V::Splat(result.m_TimeStep);
    const float theta = Length3(a).x();
    // No turn means no axis, and dividing by theta below would give NaN.
    if (theta == 0.0f)
        return MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f);
    float s, c;
    // The argument is the half angle in whole turns. An angular velocity of pi about y over a step
    // of 0.5 turns by pi / 2, so the argument is 0.125 and the result (0, 0.707, 0, 0.707).
    WholeTurnSinCos(theta * 0.5f / (2.0f * kPi), s, c);
    float4 q = Store(a / V::Splat(theta) * V::Splat(s));
    q.w = c;
    return q;
}

xform MotionDeltaX(const MotionResult& result)
{
    xform x;
    x.t = MotionDeltaTranslation(result);
    x.q = MotionDeltaRotation(result);
    return x;
}

void SetMotionVelocityFromDelta(MotionResult& result, const float4& deltaTranslation)
{
    // Divides by the time step already in the result, so set m_TimeStep first. A zero step gives
    // zero velocity, and the delta can't be recovered from it.
    result.m_Velocity = result.m_TimeStep != 0.0f
        ? Store(Load(deltaTranslation) / V::Splat(result.m_TimeStep))
        : float4();
}

void SetMotionAngularVelocityFromDelta(MotionResult& result, const float4& deltaRotation)
{
    const V v = math::qnormalize(Load(deltaRotation));
    // Rounding may put a half turn's axis length just past 1.
    const float length = std::min(Length3(v).x(), 1.0f);
    // asin(L) by a fixed polynomial.
    const float asinL = 1.57046f - std::sqrt(1.0f - length) * (1.57046f - 0.202755f * length + 0.0472596f * length * length);
    // The vector part's length is the sine of half the angle, hence the doubling. A quarter turn
    // has length 0.7071, for which the polynomial gives about 0.785 and the angle is about 1.571.
    const float angle = 2.0f * asinL;
    V axisAngle = V::Zero();
    // At length 0 there is no axis to divide out, and the angular velocity stays zero.
    if (length != 0.0f)
        axisAngle = V::Splat(angle) * (v * V::Set(1.0f, 1.0f, 1.0f, 0.0f)) / V::Splat(length);
    result.m_AngularVelocity = result.m_TimeStep != 0.0f ? Store(axisAngle / V::Splat(result.m_TimeStep)) : float4();
}

void SetMotionVelocitiesFromDeltaX(MotionResult& result, const xform& delta)
{
    SetMotionVelocityFromDelta(result, delta.t);
    SetMotionAngularVelocityFromDelta(result, delta.q);
}

xform SampleMotionX(const ClipMuscleConstant& constant, ClipMemory& memory, float time)
{
    return SampleGroupX(constant, memory, kMotionFirst, time);
}

xform SampleRootX(const ClipMuscleConstant& constant, ClipMemory& memory, float time)
{
    return SampleGroupX(constant, memory, kRootFirst, time);
}

xform SampleGoalX(const ClipMuscleConstant& constant, ClipMemory& memory, int32_t goal, float time)
{
    // An out-of-range goal is clamped to the nearest of the four, which keeps the group's indices
    // within 14-41.
    return SampleGroupX(constant, memory, kGoalFirst + kGroupSize * std::clamp(goal, 0, 3), time);
}

xform MotionStartX(const ClipMuscleConstant& constant) { return StoredGroupX(constant, kMotionFirst, false); }
xform MotionStopX(const ClipMuscleConstant& constant) { return StoredGroupX(constant, kMotionFirst, true); }
xform RootStartX(const ClipMuscleConstant& constant) { return StoredGroupX(constant, kRootFirst, false); }
xform RootStopX(const ClipMuscleConstant& constant) { return StoredGroupX(constant, kRootFirst, true); }
bool HasMotionCurves(const ClipMuscleConstant& constant) { return AnyIndex(constant, kMotionFirst); }
bool HasRootCurves(const ClipMuscleConstant& constant) { return AnyIndex(constant, kRootFirst); }

// The transform b as seen from a, so ChainX(a, DeltaX(a, b)) gives b back up to rounding. The
// conjugate is the inverse only for unit quaternions, so a's rotation must be normalized.
xform DeltaX(const xform& a, const xform& b)
{
    const V inv = math::conj(Load(a.q));
    return MakeX(math::qrotate(inv, Load(b.t) - Load(a.t)), math::qnormalize(math::qmul(inv, Load(b.q))));
}

// Applies b in the frame of a: b's translation is turned by a's rotation before it is added. The
// order of the arguments matters.
xform ChainX(const xform& a, const xform& b)
{
    const V q = Load(a.q);
    return MakeX(Load(a.t) + math::qrotate(q, Load(b.t)), math::qnormalize(math::qmul(q, Load(b.q))));
}

xform RepeatCycleX(const xform& cycle, int32_t cycles)
{
    // cycles - 1 whole cycles, by repeated squaring so a long jump stays cheap.
    xform result;
    if (cycles < 2)
        return result;
    xform power = cycle;
    // For 4 cycles n is 3, binary 11: the first pass sets result to one cycle and power to two,
    // the second chains them into three. The test for n > 1 skips a squaring that nothing would
    // use.
    for (uint32_t n = uint32_t(cycles - 1); n != 0; n >>= 1)
    {
        if (n & 1u)
            result = ChainX(result, power);
        if (n > 1)
            power = ChainX(power, power);
    }
    return result;
}

xform LoopedDeltaX(const xform& current, const xform& previous, const xform& start, const xform& stop,
                   int32_t cycles)
{
    // No boundary was crossed, so start and stop play no part.
    if (cycles <= 0)
        return DeltaX(previous, current);
    // After a boundary the motion since start is replayed from stop, as though the clip ran on.
    // Along one axis with start 0, stop 10, previous 9 and current 1, one boundary gives 10 + 1 -
    // 9 = 2. Three boundaries add two whole cycles, giving 22.
    const xform partial = DeltaX(start, current);
    if (cycles == 1)
        return DeltaX(previous, ChainX(stop, partial));
    return DeltaX(previous, ChainX(stop, ChainX(RepeatCycleX(DeltaX(start, stop), cycles), partial)));
}

void ComputeClipMotion(const ClipMuscleConstant& constant, const ClipMuscleInput& input, MotionResult& result,
                       ClipMemory& memory)
{
    result.m_Velocity = float4();
    result.m_AngularVelocity = float4();
    result.m_MotionX = Identity();
    const bool motionCurves = HasMotionCurves(constant);
    const bool rootCurves = HasRootCurves(constant);
    // With neither group, the velocities and m_MotionX are reset but the time step and the start
    // and stop transforms keep their old values.
    if (!motionCurves && !rootCurves)
        return;

    const float offset = constant.m_CycleOffset + input.m_CycleOffset;
    const bool currentNegative = input.m_Time < 0.0f;
    float wp, wc;
    // Both fractions use the sign of the current time, so -1.25 and -0.25 both become 0.75 when
    // looping. The cycle between them shows in the integrals, -1 and 0.
    const float np = NormalizedFraction(constant, input.m_PreviousTime, offset, currentNegative, input.m_Speed, wp);
    const float nc = NormalizedFraction(constant, input.m_Time, offset, currentNegative, input.m_Speed, wc);
    const float previousTime = ClipTimeAt(constant, np);
    const float currentTime = ClipTimeAt(constant, nc);

    xform start, stop, previous, current;
    // Motion curves take precedence; root curves are used, after the adjustments below, when there
    // are none.
    if (motionCurves)
    {
        start = MotionStartX(constant);
        stop = MotionStopX(constant);
        previous = SampleMotionX(constant, memory, previousTime);
        current = SampleMotionX(constant, memory, currentTime);
    }
    else
    {
        start = RootStartX(constant);
        stop = RootStopX(constant);
        previous = SampleRootX(constant, memory, previousTime);
        current = SampleRootX(constant, memory, currentTime);
        // All four get the same turn and shift, so they stay comparable when the delta is formed.
        xform* all[4] = {&start, &stop, &previous, &current};
        // Motion on the ground: only the turn about the vertical axis.
        for (xform* x : all)
            x->q = Store(YTurn(x->q));
        V o = VerticalRotation(constant.m_OrientationOffsetY);
        // Cancels the start's own turn, so the start transform ends up with exactly the offset
        // rotation.
        if (constant.m_KeepOriginalOrientation)
            o = math::qnormalize(math::qmul(o, math::conj(Load(start.q))));
        float4 h = MakeFloat4(0.0f, constant.m_Level, 0.0f, 0.0f);
        // Puts the start at m_Level: with level 0.5 and a start height of 1.25 the shift is -0.75,
        // and a current height of 1.5 becomes 0.75. The horizontal case likewise puts the start at
        // 0 in x and z.
        if (constant.m_KeepOriginalPositionY)
            h.y = constant.m_Level - start.t.y;
        if (constant.m_KeepOriginalPositionXZ)
        {
            h.x = -start.t.x;
            h.z = -start.t.z;
        }
        for (xform* x : all)
        {
            x->t = Store(Load(x->t) + Load(h));
            x->q = Store(math::qnormalize(math::qmul(o, Load(x->q))));
        }
        // Each flag pins its component to the start's value in the other three transforms, so that
        // component doesn't move over the clip.
        for (xform* x : {&stop, &previous, &current})
        {
            if (constant.m_LoopBlendOrientation)
                x->q = start.q;
            if (constant.m_LoopBlendPositionY)
                x->t.y = start.t.y;
            if (constant.m_LoopBlendPositionXZ)
            {
                x->t.x = start.t.x;
                x->t.z = start.t.z;
            }
        }
    }
    result.m_MotionX = current;
    result.m_MotionStartX = start;
    result.m_MotionStopX = stop;

    xform delta;
    if (constant.m_LoopTime)
    {
        // Number of loop boundaries between the two times, signed by the direction of normalized
        // time.
        const float k = wc - wp;
        // True when the clip itself is crossed from stop to start: time runs back at positive
        // speed, or forward at negative speed, where the fractions are reversed. Swapping start
        // and stop then continues the motion beyond the start instead of the stop.
        const bool exchange = (k < 0.0f) != (input.m_Speed < 0.0f);
        // Cycles past int range are as many as fit.
        const float cycles = std::min(std::fabs(k), 2147483520.0f);
        delta = exchange ? LoopedDeltaX(current, previous, stop, start, int32_t(cycles))
                         : LoopedDeltaX(current, previous, start, stop, int32_t(cycles));
    }
    else if (input.m_Time == input.m_PreviousTime)
    {
        delta = Identity();
    }
    else
    {
        delta = DeltaX(previous, current);
    }

    // Dividing by w leaves the axis times the tangent of the half angle, the same for q and -q.
    // Components can be zeroed in this form and the rest is still a proper rotation once w is set
    // to 1 and normalized. The small divisor stands in for a w of 0, a half turn.
    float4 r = Store(Load(delta.q) / V::Splat(delta.q.w != 0.0f ? delta.q.w : 1e-6f));
    r.w = 0.0f;
    // Applies whenever root curves exist, even if the delta came from the motion curves. Those
    // skipped the pinning above, so here the flags take effect for them. Just the turn about the
    // vertical axis is kept.
    if (rootCurves)
    {
        r.x = r.z = 0.0f;
        if (constant.m_LoopBlendPositionY)
            delta.t.y = 0.0f;
        if (constant.m_LoopBlendPositionXZ)
            delta.t.x = delta.t.z = 0.0f;
        if (constant.m_LoopBlendOrientation)
            r = float4();
    }
    const float4 deltaRotation = Store(math::qnormalize(V::Set(r.x, r.y, r.z, 1.0f)));

    const float speed = std::fabs(input.m_Speed);
    // From 0.5 to 0.75 in a clip of length 2 at speed 2, the step is 0.25 * 2 / 2 = 0.25. It is
    // negative when time runs back, and 0 at zero speed, which makes both velocities zero. It has
    // to be stored before the two calls below, which divide by it.
    result.m_TimeStep = speed != 0.0f
        ? (input.m_Time - input.m_PreviousTime) * (constant.m_StopTime - constant.m_StartTime) / speed
        : 0.0f;
    SetMotionVelocityFromDelta(result, delta.t);
    SetMotionAngularVelocityFromDelta(result, deltaRotation);
}

void SamplePreviousMotionPose(const ClipMuscleConstant& constant, const ClipMuscleInput& input, MotionResult& result,
                              ClipMemory& memory)
{
    float integral;
    // Passes the sign of the current time, as ComputeClipMotion does, so both sample the previous
    // pose at the same clip time.
    const float n = NormalizedFraction(constant, input.m_PreviousTime, constant.m_CycleOffset + input.m_CycleOffset,
                                       input.m_Time < 0.0f, input.m_Speed, integral);
    const float time = ClipTimeAt(constant, n);
    result.m_PrevMotionX = SampleMotionX(constant, memory, time);
    // The root is stored as sampled, without the grounding, offsets and pinning that
    // ComputeClipMotion applies. Groups without curves come out as the identity.
    result.m_PrevRootX = SampleRootX(constant, memory, time);
    result.m_PrevLeftFootX = SampleGoalX(constant, memory, kLeftFootGoal, time);
    result.m_PrevRightFootX = SampleGoalX(constant, memory, kRightFootGoal, time);
}
}
