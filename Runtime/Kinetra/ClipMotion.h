#pragma once
// Root motion of one clip evaluation: the MotionResult record, its algebra
// for mixers and blend trees (copy, accumulate, finish, blend), the
// conversions between velocities and delta transforms, the sampling of the
// motion, root and goal curve groups, and the motion delta over a clip
// evaluation including loop boundaries.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/HumanPoseOps.h"

namespace kinetra
{
struct MotionResult
{
    float m_TimeStep = 0.0f; // clip time elapsed / |speed|
    float4 m_Velocity;
    float4 m_AngularVelocity; // axis times angle (radians) per unit of time step
    xform m_PrevMotionX;      // written only by SamplePreviousMotionPose
    xform m_MotionX;
    xform m_MotionStartX;
    xform m_MotionStopX;
    xform m_PrevRootX;
    xform m_PrevLeftFootX;
    xform m_PrevRightFootX;
    xform m_TargetX;
    float m_GravityWeight = 0.0f;
    float m_HorizontalMotion = 0.0f; // 1 or 0
    float m_LeftFootSpeedT = 0.0f;
    float m_LeftFootSpeedQ = 0.0f;
    float m_RightFootSpeedT = 0.0f;
    float m_RightFootSpeedQ = 0.0f;
};

// One clip evaluation's input.
struct ClipMuscleInput
{
    float m_Time = 0.0f;         // normalized
    float m_PreviousTime = 0.0f; // normalized
    int32_t m_TargetIndex = 0;   // 0-5
    float m_TargetTime = 1.0f;
    float m_Speed = 1.0f; // the sign is the play direction
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f; // added to the clip's
};

void ResetMotionResult(MotionResult& result);
// rootMotion selects the velocities and the motion transforms, human the
// root and foot groups by mask bits 0, 53 and 54. The time step is never copied.
void CopyMotionResult(MotionResult& to, const MotionResult& from, bool rootMotion, bool human,
                      const HumanPoseMask& mask);
void ClearMotionResultForSum(MotionResult& result);
void AccumulateMotionResult(MotionResult& sum, const MotionResult& in, bool rootMotion, bool human,
                            const HumanPoseMask& mask, float weight);
void FinishMotionResultSum(MotionResult& sum, bool rootMotion, bool human, const HumanPoseMask& mask,
                           float weightSum);
// a becomes the blend from a towards b by weight.
void BlendMotionResults(MotionResult& a, const MotionResult& b, bool rootMotion, bool human,
                        const HumanPoseMask& mask, float weight);

float4 MotionDeltaTranslation(const MotionResult& result);
float4 MotionDeltaRotation(const MotionResult& result);
xform MotionDeltaX(const MotionResult& result);
void SetMotionVelocityFromDelta(MotionResult& result, const float4& deltaTranslation);
void SetMotionAngularVelocityFromDelta(MotionResult& result, const float4& deltaRotation);
void SetMotionVelocitiesFromDeltaX(MotionResult& result, const xform& delta);

// The seven-curve groups (translation, rotation) at a clip time, unit scale.
xform SampleMotionX(const ClipMuscleConstant& constant, ClipMemory& memory, float time);
xform SampleRootX(const ClipMuscleConstant& constant, ClipMemory& memory, float time);
xform SampleGoalX(const ClipMuscleConstant& constant, ClipMemory& memory, int32_t goal, float time);
// The same groups from the stored start or stop values.
xform MotionStartX(const ClipMuscleConstant& constant);
xform MotionStopX(const ClipMuscleConstant& constant);
xform RootStartX(const ClipMuscleConstant& constant);
xform RootStopX(const ClipMuscleConstant& constant);
bool HasMotionCurves(const ClipMuscleConstant& constant);
bool HasRootCurves(const ClipMuscleConstant& constant);

struct ClipTime
{
    float time;   // clip seconds
    float length; // stop - start
};
// Inline: the plan samples at this time every evaluation.
inline ClipTime ClipTimeFromNormalizedTime(bool loop, float& normalizedOut, float& integralOut, bool negativeTime,
                                           float normalizedTime, float startTime, float stopTime, float cycleOffset,
                                           float speed)
{
    const float shifted = normalizedTime + cycleOffset;
    integralOut = std::trunc(shifted);
    float n = loop ? (shifted - integralOut) + (negativeTime ? 1.0f : 0.0f) : std::clamp(normalizedTime, 0.0f, 1.0f);
    if (std::signbit(speed))
        n = 1.0f - n;
    normalizedOut = n;
    return {startTime + (stopTime - startTime) * n, stopTime - startTime};
}

// The velocities, the time step and the motion, start and stop transforms.
void ComputeClipMotion(const ClipMuscleConstant& constant, const ClipMuscleInput& input, MotionResult& result,
                       ClipMemory& memory);
// The previous motion, root and foot-goal transforms at the previous time.
void SamplePreviousMotionPose(const ClipMuscleConstant& constant, const ClipMuscleInput& input, MotionResult& result,
                              ClipMemory& memory);

// Scale-free relative transform and composition.
xform DeltaX(const xform& a, const xform& b);
xform ChainX(const xform& a, const xform& b);
// The transform of `cycles` boundaries: cycles - 1 whole cycles chained; identity below 2.
xform RepeatCycleX(const xform& cycle, int32_t cycles);
xform LoopedDeltaX(const xform& current, const xform& previous, const xform& start, const xform& stop,
                   int32_t cycles);
}
