#pragma once
// Retargeting between a human pose and one avatar's skeleton: the muscle
// frames (Axes), muscle values to bone rotations and back, folding of absent
// bones' muscles, the body's mass centre and orientation (m_RootX),
// translation offsets, HumanPoseToSkeleton and the default limb hints. The
// fixed sine, arc-tangent and arc-sine approximations the conversions use
// live here too. No operation allocates.
#include <cstdint>

#include "Runtime/Kinetra/HumanConstant.h"
#include "Runtime/Kinetra/Vector4.h"

namespace kinetra
{
// One muscle frame of a skeleton node.
struct Axes
{
    float4 m_PreQ = MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f);
    float4 m_PostQ = MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f);
    float4 m_Sgn = MakeFloat4(1.0f, 1.0f, 1.0f, 1.0f); // only the sign of x, y, z is read
    float4 m_LimitMin;                                  // angles at muscle value -1
    float4 m_LimitMax;                                  // angles at muscle value +1
    float m_Length = 0.0f;
    uint32_t m_Type = 0; // 0-3
};

// The fixed approximations: sine and cosine by whole-turn folding, tangent as
// their ratio, arc sine and arc cosine by the three-term root polynomial.
float ApproxSin(float radians);
float ApproxCos(float radians);
float ApproxTan(float radians);
float ApproxAsin(float x);
float ApproxAcos(float x);

// The muscle frame of a node, or null.
const Axes* NodeAxes(const Skeleton& skeleton, int32_t node);

// values.xyz -> the node's local rotation; without a muscle frame
// normalize(x, y, z, 1).
void MusclesToRotation(const Skeleton& skeleton, SkeletonPose& pose, const float4& values, int32_t node);
float4 MusclesToQuaternion(const Skeleton& skeleton, const float4& values, int32_t node);
// The inverse: the node's local rotation -> its three muscle values (w 0).
float4 RotationToMuscles(const Skeleton& skeleton, const SkeletonPose& pose, int32_t node);
float4 QuaternionToMuscles(const Skeleton& skeleton, const float4& q, int32_t node);

// Muscle index driving a human bone's x, y, z (-1 for none).
int32_t BoneMuscleIndex(int32_t bone, int32_t axis);

void ApplyBoneMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& skeletonPose, int32_t bone);
void ApplyFingerMuscles(const HandConstant& hand, const Skeleton& skeleton, const HandPose& handPose,
                        SkeletonPose& skeletonPose);
void ApplyAllMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& skeletonPose);
void FoldMissingBoneMuscles(const HumanConstant& human, HumanPose& pose);

// Skeleton node of a human bone, -1 when absent.
inline int32_t HumanNode(const HumanConstant& human, int32_t bone)
{
    return bone >= 0 && bone < kHumanBoneCount ? human.m_HumanBoneIndex[bone] : -1;
}

// Every skeleton index the human description holds (bones, hands, axes
// links) that lies outside the skeleton becomes -1 (an absent bone); one
// error names the count. Call once when a human is bound. Returns the count.
uint32_t CheckHumanIndices(HumanConstant& human, const char* name);

float4 ComputeBodyPartCenter(const HumanConstant& human, const SkeletonPose& global, int32_t bone);
float4 ComputeBodyOrientation(const HumanConstant& human, const SkeletonPose& global);
xform ComputeBodyX(const HumanConstant& human, const SkeletonPose& global);

void ApplyTranslationDoF(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global);

// The avatar's skeleton pose for a human pose. `second` (may be null) gives
// the goals and, after the hips are placed, the muscles. `global` holds the
// global pose of the result on return.
void HumanPoseToSkeleton(const HumanConstant& human, const HumanPose& pose, const HumanPose* second,
                         const xform& avatarX, HumanPose& work, SkeletonPose& local, SkeletonPose& global);

// The goal's default hint position (elbow; knee pushed forward for feet).
float4 DefaultGoalHint(const HumanConstant& human, const SkeletonPose& global, int32_t goal);

// Top, middle and end human bones of a limb goal.
int32_t LimbBone(int32_t goal, int32_t joint);
}
