/*
 * Turns the sampled curves of one human clip into a pose plus the frame's motion. The attribute
 * table maps curves to pose fields; the evaluation then turns input times into clip fractions,
 * builds a motion transform for start, stop, previous and current, and re-expresses root and feet
 * relative to it. Whatever the motion does not carry stays in the pose. Delta, target, velocities
 * and foot speeds follow from those transforms. The previous root, motion and feet in the result
 * are inputs, and the feet are overwritten in place, so they must be filled in again before
 * another evaluation.
 */
#include "Runtime/Kinetra/HumanClip.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/Kinetra/HumanMath.h"
#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Kinetra/Xform.h"

namespace kinetra
{
namespace
{
using V = math::vec4;

// A transform takes seven consecutive attributes, x y z and then quaternion x y z w. The root
// therefore fills 7-13 and goal g starts at 14 + 7g: goal 3 ends at 41, right before the first
// muscle.
constexpr int32_t kRootFirst = 7;
constexpr int32_t kGoalFirst = 14;
constexpr int32_t kMuscleFirst = 42;
constexpr int32_t kLeftHandFirst = 94;
constexpr int32_t kRightHandFirst = 114;
constexpr int32_t kTDoFFirst = 134;

template<class Source>
void ReadGroupX(const Source& v, int32_t first, xform& x)
{
    // With no curves bound, the fallbacks give a zero translation and the identity quaternion. The
    // scale is not written here, so it is up to the caller.
    x.t = MakeFloat4(v(first, 0.0f), v(first + 1, 0.0f), v(first + 2, 0.0f), 0.0f);
    math::qnormalize(V::Set(v(first + 3, 0.0f), v(first + 4, 0.0f), v(first + 5, 0.0f), v(first + 6, 1.0f))).Store(x.q);
}

template<class Source>
void ReadPose(const Source& v, HumanPose& pose)
{
    // The source is a callable taking an attribute and a fallback, which lets sampled values and
    // stored start values share one attribute layout.
    ReadGroupX(v, kRootFirst, pose.m_RootX);
    pose.m_RootX.s = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f);
    for (uint32_t g = 0; g < HumanPose::kGoalCount; ++g)
    {
        const float4 s = pose.m_GoalArray[g].m_X.s;
        ReadGroupX(v, kGoalFirst + 7 * int32_t(g), pose.m_GoalArray[g].m_X);
        pose.m_GoalArray[g].m_X.s = s;
    }
    for (uint32_t i = 0; i < HumanPose::kDoFCount; ++i)
        pose.m_DoFArray[i] = v(kMuscleFirst + int32_t(i), 0.0f);
    for (uint32_t i = 0; i < HandPose::kDoFCount; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = v(kLeftHandFirst + int32_t(i), 0.0f);
        pose.m_RightHandPose.m_DoFArray[i] = v(kRightHandFirst + int32_t(i), 0.0f);
    }
    for (uint32_t k = 0; k < HumanPose::kTDoFCount; ++k)
    {
        const int32_t first = kTDoFFirst + 3 * int32_t(k);
        pose.m_TDoFArray[k] = MakeFloat4(v(first, 0.0f), v(first + 1, 0.0f), v(first + 2, 0.0f), 0.0f);
    }
}
}

void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, uint32_t count, HumanPose& pose)
{
    ReadPose(
        [&](int32_t attribute, float fallback) {
            // An attribute without a curve (-1), a curve at or past count and a null value array
            // all end in the fallback, so a short sample buffer gives rest values instead of a
            // read past its end.
            const int32_t curve = constant.m_IndexArray[attribute];
            return curve >= 0 && uint32_t(curve) < count && values != nullptr ? values[curve] : fallback;
        },
        pose);
}

void HumanPoseFromValueDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose)
{
    const ValueDelta* deltas = constant.m_ValueArrayDelta.Get();
    ReadPose(
        [&](int32_t attribute, float fallback) {
            const int32_t curve = constant.m_IndexArray[attribute];
            return curve >= 0 && uint32_t(curve) < constant.m_ValueArrayDeltaCount && deltas != nullptr
                ? deltas[curve].m_Start
                : fallback;
        },
        pose);
}
}

namespace kinetra
{
namespace
{
using X = math::xformv<V>;
constexpr float kPi = 3.14159265f;

X L(const xform& x)
{
    return X::Load(x);
}
xform S(const X& x)
{
    xform out;
    x.Store(out);
    return out;
}
V Unit()
{
    return V::Set(1.0f, 1.0f, 1.0f, 1.0f);
}

// The turn about the vertical axis contained in q.
V Yaw(const V& q)
{
    // Rotates up by q, builds the shortest turn f that brings the result back to up, and applies
    // it after q. What remains can only turn about y, so x and z are set to exact zero. Example: a
    // 90 degree tilt about x takes up to (0, 0, 1), f undoes the tilt, and the yaw is the
    // identity.
    const V up = V::Set(0.0f, 1.0f, 0.0f, 0.0f);
    const V u = math::qrotate(q, up);
    const V c = cross3(u, up);
    const V f = math::qnormalize(V::Set(c.x(), c.y(), c.z(), u.y() + human::Length3(u)));
    const V r = math::qmul(f, q);
    return math::qnormalize(V::Set(0.0f, r.y(), 0.0f, r.w()));
}

// A applied to the point p.
V Apply(const X& a, const V& p)
{
    return a.t + math::qrotate(a.q, a.s * p);
}

X Inverse(const X& x)
{
    return math::xrelative(x, L(xform()));
}

// The turn of `degrees` about y, through the whole-turn polynomial.
V VerticalTurn(float degrees)
{
    const float a = degrees * 0.017453292f;
    const float wrapped = std::copysign(std::fmod(std::fabs(a) + kPi, 2.0f * kPi) - kPi, a);
    // The limit lies just under a quarter turn, which keeps the cosine off zero and s / c finite
    // for a half turn.
    const float h = std::clamp(wrapped * 0.5f, -1.5707954f, 1.5707954f);
    // Cosine of p whole turns, computed as the sine of a quarter turn minus the distance to the
    // nearest whole turn. At p = 0, t is 0.25 and the polynomial gives 1; at p = 0.25, t is 0 and
    // so is the result.
    const auto wave = [](float p) {
        const float t = 0.25f - std::fabs(p - std::nearbyint(p));
        const float t2 = t * t;
        return t * (6.2831855f - 41.283184f * t2 + 76.03546f * t2 * t2);
    };
    // The sine is the same wave a quarter turn earlier.
    const float c = wave(h / (2.0f * kPi)), s = wave(h / (2.0f * kPi) - 0.25f);
    // Normalizing (tan h, 1) gives (sin h, cos h). For 90 degrees h is 0.785, the tangent 1, and y
    // and w both become 0.707.
    return math::qnormalize(V::Set(0.0f, s / c, 0.0f, 1.0f));
}

// Normalized clip fraction of x: looped with the offset, or clamped; reversed for negative speeds.
float Fraction(const ClipMuscleConstant& c, float x, float offset, bool negative, float speed)
{
    float n;
    if (c.m_LoopTime)
    {
        // Truncation keeps the sign, hence the added 1 for negative times: with no offset 2.3
        // gives 0.3, and -0.3 gives 0.7. A clip that does not loop ignores the offset.
        const float shifted = x + offset;
        n = (shifted - std::trunc(shifted)) + (negative ? 1.0f : 0.0f);
    }
    else
        n = std::clamp(x, 0.0f, 1.0f);
    return std::signbit(speed) ? 1.0f - n : n;
}

// (w T.t, qweight(T.q, w), 1).
X Scaled(const X& x, float w)
{
    return {x.t * V::Splat(w), math::qweight(x.q, V::Splat(w)), Unit()};
}

// t + rotate(q, w D.t), q qweight(D.q, w).
void Correct(X& x, const X& d, float w)
{
    // The translation must come first: it is turned by x.q as it was before the correction, so
    // both parts of d count in x's own frame.
    x.t = x.t + math::qrotate(x.q, d.t * V::Splat(w));
    x.q = math::qnormalize(math::qmul(x.q, math::qweight(d.q, V::Splat(w))));
}

void MirrorX(xform& x)
{
    // Reflection in the plane x = 0: a turn about x survives, while turns about y and z reverse.
    x.t.x = -x.t.x;
    math::qnormalize(V::Set(x.q.x, -x.q.y, -x.q.z, x.q.w)).Store(x.q);
}

float4 FootSpeeds(const xform& delta, const xform& goal, const xform& previous, float dt)
{
    // The delta carries the current foot into the previous motion's frame, where the previous foot
    // is stored. A foot planted on the ground thus comes out with no speed although the character
    // moves.
    const V newT = human::Load(delta.t) + math::qrotate(human::Load(delta.q), human::Load(delta.s) * human::Load(goal.t));
    const V newQ = math::qmul(human::Load(delta.q), human::Load(goal.q));
    const V inv = math::conj(human::Load(previous.q));
    const float speedT = human::Length3(math::qrotate(inv, newT - human::Load(previous.t)) / human::Load(previous.s)) / dt;
    const V r = math::qmul(inv, newQ);
    const float w = r.w() == 0.0f ? 1e-6f : r.w();
    const V angles = V::Set(2.0f * std::atan(r.x() / w), 2.0f * std::atan(r.y() / w), 2.0f * std::atan(r.z() / w), 0.0f);
    return MakeFloat4(speedT, human::Length3(angles) / dt, 0.0f, 0.0f);
}
}

void EvaluateHumanClip(const ClipMuscleConstant& c, const ClipMuscleInput& input, const float* values, uint32_t count,
                       MotionResult& result, HumanPose& pose, ClipMemory& memory)
{
    // 1. Times.
    const float offset = c.m_CycleOffset + input.m_CycleOffset;
    const bool negative = input.m_Time < 0.0f;
    const float prevN = Fraction(c, input.m_PreviousTime, offset, negative, input.m_Speed);
    const float curN = Fraction(c, input.m_Time, offset, negative, input.m_Speed);
    // Whole loops completed at both times; their difference later tells how often the clip end was
    // crossed. Without an offset, 0.9 to 2.1 crosses it twice.
    const float prevLoop = std::trunc(input.m_PreviousTime + offset), curLoop = std::trunc(input.m_Time + offset);
    const auto clipTime = [&](float n) { return c.m_StartTime + (c.m_StopTime - c.m_StartTime) * n; };
    // 2-3. Flags and the pose.
    const bool motion = HasMotionCurves(c);
    // A mirrored clip played with the mirror input cancels out.
    const bool mirrored = c.m_Mirror != input.m_Mirror;
    HumanPoseFromValues(c, values, count, pose);

    // 4. Start, stop, previous and current motion.
    const X startX = L(c.m_StartX), deltaRoot = L(c.m_DeltaPose.m_RootX);
    // The stored delta is the start seen from the stop, so the stop is the start composed with the
    // delta's inverse. In plain translations, start 0 and delta -2 put the stop at 2.
    const X stopRoot = math::xcompose(startX, Inverse(deltaRoot)); // E
    const X leftStop = math::xcompose(L(c.m_LeftFootStartX), Inverse(L(c.m_DeltaPose.m_GoalArray[0].m_X)));
    const X rightStop = math::xcompose(L(c.m_RightFootStartX), Inverse(L(c.m_DeltaPose.m_GoalArray[1].m_X)));
    const X poseRoot = L(pose.m_RootX), prevRootIn = L(result.m_PrevRootX);
    X start, stop, previous, current;
    if (motion)
    {
        start = L(MotionStartX(c));
        stop = L(MotionStopX(c));
        previous = L(result.m_PrevMotionX);
        current = L(SampleMotionX(c, memory, clipTime(curN)));
    }
    else
    {
        // Without motion curves the motion is derived from the body root: its position, and only
        // the yaw of its rotation, so leaning and tumbling stay in the pose.
        start = {startX.t, Yaw(startX.q), startX.s};
        stop = {stopRoot.t, Yaw(stopRoot.q), startX.s / deltaRoot.s};
        previous = {prevRootIn.t, Yaw(prevRootIn.q), prevRootIn.s};
        current = {poseRoot.t, Yaw(poseRoot.q), poseRoot.s};
        if (c.m_HeightFromFeet)
        {
            // Drops the height to the lowest of root and both feet. The feet are stored relative
            // to their root, so each pair goes through the matching root before the heights can be
            // compared.
            const auto lower = [](X& x, const V& a, const V& b) {
                x.t = V::Set(x.t.x(), std::min({x.t.y(), a.y(), b.y()}), x.t.z(), x.t.w());
            };
            lower(start, Apply(startX, human::Load(c.m_LeftFootStartX.t)), Apply(startX, human::Load(c.m_RightFootStartX.t)));
            lower(stop, Apply(stopRoot, leftStop.t), Apply(stopRoot, rightStop.t));
            lower(previous, Apply(prevRootIn, human::Load(result.m_PrevLeftFootX.t)), Apply(prevRootIn, human::Load(result.m_PrevRightFootX.t)));
            lower(current, Apply(poseRoot, human::Load(pose.m_GoalArray[0].m_X.t)), Apply(poseRoot, human::Load(pose.m_GoalArray[1].m_X.t)));
        }
    }

    // 5. Target.
    const int32_t target = std::clamp(input.m_TargetIndex, 0, 5);
    // Targets 0 and 1 (motion and body root) leave goal negative; 2-5 become goals 0-3, left and
    // right foot, then the hands. Under mirroring the opposite side is read, because the later
    // reflection turns it into the side asked for: target 3, the right foot, reads goal 0.
    int32_t goal = target - 2;
    if (goal >= 0 && mirrored)
        goal ^= 1;
    X targetMotion, targetRoot, targetGoal = L(xform());
    float tn = 1.0f;
    // At exactly 1 the stored stop values serve directly, and only a hand goal needs sampling.
    if (input.m_TargetTime == 1.0f)
    {
        targetMotion = stop;
        targetRoot = stopRoot;
        if (goal == 0 || goal == 1)
            targetGoal = goal == 0 ? leftStop : rightStop;
        else if (goal >= 2) // no stored stop value for the hands
            targetGoal = L(SampleGoalX(c, memory, goal, c.m_StopTime));
        if (!motion && c.m_HeightFromFeet)
            targetMotion.t = V::Set(targetMotion.t.x(),
                                    std::min(targetMotion.t.y(), std::max(Apply(stopRoot, leftStop.t).y(),
                                                                          Apply(stopRoot, rightStop.t).y())),
                                    targetMotion.t.z(), 0.0f);
    }
    else
    {
        tn = Fraction(c, input.m_TargetTime, offset, input.m_TargetTime < 0.0f, input.m_Speed);
        const float ct = clipTime(tn);
        targetRoot = L(SampleRootX(c, memory, ct));
        targetMotion = motion ? L(SampleMotionX(c, memory, ct)) : X{targetRoot.t, Yaw(targetRoot.q), Unit()};
        if (goal >= 0)
            targetGoal = L(SampleGoalX(c, memory, goal, ct));
        if (!motion && c.m_HeightFromFeet)
        {
            const V lf = Apply(targetRoot, human::Load(SampleGoalX(c, memory, 0, ct).t));
            const V rf = Apply(targetRoot, human::Load(SampleGoalX(c, memory, 1, ct).t));
            targetMotion.t = V::Set(targetMotion.t.x(), std::min(targetMotion.t.y(), std::max(lf.y(), rf.y())),
                                    targetMotion.t.z(), 0.0f);
        }
    }

    // 6. Ground adjustments.
    if (!motion)
    {
        // Both offsets are taken from the unadjusted start, before the loop below changes it.
        // Example: level 0.5 and start height 1.2 give -0.7, which puts the start at 0.5 and
        // shifts the others equally.
        float4 o = MakeFloat4(0.0f, c.m_Level, 0.0f, 0.0f);
        if (c.m_KeepOriginalPositionY)
            o.y = c.m_Level - start.t.y();
        if (c.m_KeepOriginalPositionXZ)
            o.x = -start.t.x(), o.z = -start.t.z();
        V r = VerticalTurn(c.m_OrientationOffsetY);
        if (c.m_KeepOriginalOrientation)
            r = math::qnormalize(math::qmul(r, math::conj(start.q)));
        for (X* x : {&start, &stop, &previous, &current, &targetMotion})
        {
            x->t = x->t + human::Load(o);
            x->q = math::qnormalize(math::qmul(r, x->q));
        }
        // The start is left out since it is the value the others are pinned to. A pinned component
        // no longer moves with the motion, so its movement shows up in the relative roots of step
        // 7, which must come after this.
        for (X* x : {&stop, &previous, &current, &targetMotion})
        {
            if (c.m_LoopBlendOrientation)
                x->q = start.q;
            if (c.m_LoopBlendPositionY)
                x->t = V::Set(x->t.x(), start.t.y(), x->t.z(), x->t.w());
            if (c.m_LoopBlendPositionXZ)
                x->t = V::Set(start.t.x(), x->t.y(), start.t.z(), x->t.w());
        }
        result.m_HorizontalMotion = c.m_LoopBlendPositionXZ ? 0.0f : 1.0f;
    }

    // 7. Roots in motion space.
    X curRoot = math::xrelative(current, poseRoot);
    X prevRoot = math::xrelative(previous, prevRootIn);
    X targetRootM = math::xrelative(targetMotion, targetRoot);

    // 8. Loop blend.
    X prevLeft = L(result.m_PrevLeftFootX), prevRight = L(result.m_PrevRightFootX);
    if (c.m_LoopTime && c.m_LoopBlend)
    {
        HumanPose scaled;
        InitHumanPose(scaled);
        // The start-to-stop mismatch is spread over the cycle by weight: nothing at fraction 0,
        // all of it at 1, where the last frame meets the first.
        ScaleHumanPose(scaled, c.m_DeltaPose, curN);
        HumanPose composed = pose;
        ComposeHumanPoses(composed, pose, scaled);
        pose = composed;
        // The previous feet belong to the previous frame and take that frame's weight.
        prevLeft = math::xcompose(prevLeft, Scaled(L(c.m_DeltaPose.m_GoalArray[0].m_X), prevN));
        prevRight = math::xcompose(prevRight, Scaled(L(c.m_DeltaPose.m_GoalArray[1].m_X), prevN));
        // Root offsets from the motion at start and stop; dr leads from the second to the first. A
        // root at the stop with weight 1 therefore lands on the start's offset.
        const X os = math::xrelative(start, startX), oe = math::xrelative(stop, stopRoot);
        const X dr = math::xrelative(oe, os);
        Correct(curRoot, dr, curN);
        Correct(prevRoot, dr, prevN);
        Correct(targetRootM, dr, prevN);
        if (goal >= 0)
            targetGoal = math::xcompose(targetGoal, Scaled(L(c.m_DeltaPose.m_GoalArray[goal].m_X), tn));
        // Whole loops from the current time to the target's: without an offset, 0.5 to 2.5 gives
        // 2. A target in the same loop or an earlier one needs no extra travel.
        const int32_t cycles = int32_t(std::trunc(input.m_TargetTime + offset) - curLoop);
        if (cycles > 0)
        {
            xform cycle;
            // One cycle's travel is expressed in the start's own orientation so that it can be
            // repeated and then turned by the target motion.
            const V inv = math::conj(start.q);
            math::qrotate(inv, stop.t - start.t).Store(cycle.t);
            math::qnormalize(math::qmul(inv, stop.q)).Store(cycle.q);
            const X repeated = L(RepeatCycleX(cycle, cycles + 1));
            targetMotion.t = targetMotion.t + math::qrotate(targetMotion.q, repeated.t);
            targetMotion.q = math::qnormalize(math::qmul(targetMotion.q, repeated.q));
        }
    }

    // 9. Pose and previous feet in motion space.
    pose.m_RootX.t = human::Store(curRoot.t);
    pose.m_RootX.q = human::Store(curRoot.q);
    pose.m_RootX.s = human::Store(Unit());
    // Goals arrive relative to the body root. Moving them to motion space has to wait for the loop
    // correction of curRoot and has to precede mirroring, which reflects in the motion's frame.
    for (HumanGoal& g : pose.m_GoalArray)
    {
        g.m_X.t = human::Store(curRoot.t + math::qrotate(curRoot.q, human::Load(g.m_X.t)));
        g.m_X.q = human::Store(math::qnormalize(math::qmul(curRoot.q, human::Load(g.m_X.q))));
    }
    // These go through the previous root, not the current one.
    for (auto [foot, stored] : {std::pair{&prevLeft, &result.m_PrevLeftFootX}, std::pair{&prevRight, &result.m_PrevRightFootX}})
    {
        stored->t = human::Store(prevRoot.t + math::qrotate(prevRoot.q, foot->t));
        stored->q = human::Store(math::qnormalize(math::qmul(prevRoot.q, foot->q)));
    }

    // 10. Delta between previous and current.
    xform delta;
    if (c.m_LoopTime)
    {
        const float k = curLoop - prevLoop;
        // When the loop count runs against the sign of the speed, start and stop trade places: k =
        // -1 at speed 1 exchanges them, k = -1 at speed -1 does not.
        const bool exchange = (k < 0.0f) != (input.m_Speed < 0.0f);
        // The limit is the largest float below 2^31, so the conversion to int32_t cannot overflow.
        const int32_t cycles = int32_t(std::min(std::fabs(k), 2147483520.0f));
        delta = exchange ? LoopedDeltaX(S(current), S(previous), S(stop), S(start), cycles)
                         : LoopedDeltaX(S(current), S(previous), S(start), S(stop), cycles);
    }
    else if (input.m_PreviousTime != input.m_Time)
        delta = DeltaX(S(previous), S(current));
    // Dividing by w gives half-angle tangents, in which single axes can be cleared; step 10 ends
    // by normalizing with w = 1 to get a quaternion again. A derived motion keeps only its yaw.
    const float dw = delta.q.w != 0.0f ? delta.q.w : 1e-6f;
    float4 v = MakeFloat4(delta.q.x / dw, delta.q.y / dw, delta.q.z / dw, 0.0f);
    if (!motion)
    {
        v.x = v.z = 0.0f;
        if (c.m_LoopBlendPositionY)
            delta.t.y = 0.0f;
        if (c.m_LoopBlendPositionXZ)
            delta.t.x = delta.t.z = 0.0f;
        if (c.m_LoopBlendOrientation)
            v = float4();
    }
    delta.q = human::Store(math::qnormalize(V::Set(v.x, v.y, v.z, 1.0f)));
    delta.s = human::Store(Unit());

    // 11-12. Target X (mirrored parts before they are composed) and mirroring.
    xform targetX;
    // Both parts are relative to the current motion, so the target is what is left to travel from
    // here.
    targetX.t = human::Store(math::qrotate(math::conj(current.q), targetMotion.t - current.t));
    targetX.q = human::Store(math::qnormalize(math::qmul(math::conj(current.q), targetMotion.q)));
    xform rootPart = S(targetRootM), goalPart = S(targetGoal);
    if (mirrored)
    {
        MirrorHumanPose(pose);
        delta.t.x = -delta.t.x;
        delta.q = MakeFloat4(delta.q.x, -delta.q.y, -delta.q.z, delta.q.w);
        // The previous feet are not part of the pose, so the pose's mirroring misses them: they
        // change sides and are reflected here, in step with the mirrored goals they are compared
        // to in step 15.
        std::swap(result.m_PrevLeftFootX, result.m_PrevRightFootX);
        MirrorX(result.m_PrevLeftFootX);
        MirrorX(result.m_PrevRightFootX);
        MirrorX(targetX);
        MirrorX(rootPart);
        MirrorX(goalPart);
        // As a quaternion this is a half turn, about y for the feet and z for the hands, applied
        // in the goal's own axes after the reflection.
        const V axis = target < 4 ? V::Set(0.0f, 1.0f, 0.0f, 0.0f) : V::Set(0.0f, 0.0f, 1.0f, 0.0f);
        goalPart.q = human::Store(math::qnormalize(math::qmul(human::Load(goalPart.q), axis)));
    }
    targetX.s = human::Store(Unit());
    // The parts stack up: target 0 is the motion alone, 1 adds the body root, 2-5 also add the
    // goal and take over its scale.
    if (target >= 1)
        targetX = S(math::xcompose(L(targetX), L(rootPart)));
    if (target >= 2)
    {
        const X tx = L(targetX), g = L(goalPart);
        targetX.t = human::Store(tx.t + math::qrotate(tx.q, g.t));
        targetX.q = human::Store(math::qnormalize(math::qmul(tx.q, g.q)));
        targetX.s = goalPart.s;
    }
    result.m_TargetX = targetX;

    // 13-14. Motion, time step, velocities.
    result.m_MotionX = S(current);
    const float speed = std::fabs(input.m_Speed);
    // Input times are clip fractions, so the step is scaled by the clip length: 0.25 to 0.5 in a
    // clip of 2 seconds at speed 2 gives 0.25 seconds. Speed 0 gives 0.
    result.m_TimeStep = speed != 0.0f ? (input.m_Time - input.m_PreviousTime) * (c.m_StopTime - c.m_StartTime) / speed : 0.0f;
    SetMotionVelocityFromDelta(result, delta.t);
    SetMotionAngularVelocityFromDelta(result, delta.q);

    // 15. Foot speeds.
    const float dt = result.m_TimeStep;
    // The foot speeds divide by the step, so a frame without elapsed time reports zero instead.
    if (dt == 0.0f)
    {
        result.m_LeftFootSpeedT = result.m_LeftFootSpeedQ = result.m_RightFootSpeedT = result.m_RightFootSpeedQ = 0.0f;
        return;
    }
    const float4 left = FootSpeeds(delta, pose.m_GoalArray[0].m_X, result.m_PrevLeftFootX, dt);
    const float4 right = FootSpeeds(delta, pose.m_GoalArray[1].m_X, result.m_PrevRightFootX, dt);
    result.m_LeftFootSpeedT = left.x, result.m_LeftFootSpeedQ = left.y;
    result.m_RightFootSpeedT = right.x, result.m_RightFootSpeedQ = right.y;
}
}
