#pragma once
// Human IK on an avatar's skeleton poses: look-at for the spine, chest, neck,
// head and eyes, limb goals (stretch, two-bone solve, hint, goal rotation)
// and the twist passes that spread a limb's roll along it. Goals and hints
// are in the avatar's space (after HumanPoseToSkeleton); local and global
// poses are kept in step. No operation allocates.
#include <cstdint>

#include "Runtime/Kinetra/HumanRetarget.h"

namespace kinetra
{
// A limb whose segment is shorter than this is left unsolved.
inline constexpr float kMinLimbSegment = 1e-6f;

// The weighted rotation that aims the ray from pivot along the frame's
// `axis`-based look direction at target, turning the bone about its position.
float4 LookAtRotation(const xform& bone, const float4& pivot, const float4& frame, const float4& axis,
                      const float4& target, float weight);

// Stretches the middle and end bones' local translations when the target
// lies beyond 1 - stretch of the limb length. Returns the factor applied.
float StretchLimb(const Skeleton& skeleton, SkeletonPose& local, const SkeletonPose& global, int32_t top,
                  int32_t middle, int32_t end, const float4& target, float stretch);
// False (nothing changed) when a segment is shorter than kMinLimbSegment.
bool SolveTwoBoneLimb(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t top,
                      int32_t middle, int32_t end, const xform& goal, float weight);
void SolveLimbHint(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t top, int32_t middle,
                   int32_t end, const float4& hint, float weight, float threshold);

float4 AlignTwistAxis(const Skeleton& skeleton, const float4& reference, const float4& rotation, int32_t node);
void CorrectGoalTwist(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t middle,
                      int32_t end, int32_t iterations, float thresholdDegrees);
void SetGoalRotation(const HumanConstant& human, const float4& target, int32_t goal, SkeletonPose& local,
                     SkeletonPose& global);

void SolveLimbTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& global, int32_t topBone,
                    int32_t endBone, float weight);
void SolveAllTwists(const HumanConstant& human, SkeletonPose& local, SkeletonPose& global);

// True when any look-at lane or any goal weight is above 0.
bool HumanPoseNeedsIK(const HumanPose& pose);
void SolveHumanIKGoals(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global);
}
