#pragma once
// The avatar's human description as the runtime reads it: the human
// skeleton and its bind pose, the hands, the bone map into the skeleton and
// the retargeting and IK settings. Read-only once built.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Kinetra/Skeleton.h"

namespace kinetra
{
// Skeleton node of each finger bone, finger-major; -1 when absent.
struct HandConstant
{
    HandConstant() { std::fill(std::begin(m_HandBoneIndex), std::end(m_HandBoneIndex), -1); }
    int32_t m_HandBoneIndex[kHandBoneCount];
};

struct HumanConstant
{
    HumanConstant()
    {
        std::fill(std::begin(m_HumanBoneIndex), std::end(m_HumanBoneIndex), -1);
        std::fill(std::begin(m_HumanBoneMass), std::end(m_HumanBoneMass), 0.0f);
    }
    xform m_RootX;
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_SkeletonPose; // local bind pose
    OffsetPtr<HandConstant> m_LeftHand;
    OffsetPtr<HandConstant> m_RightHand;
    int32_t m_HumanBoneIndex[kHumanBoneCount]; // -1 for an absent bone
    float m_HumanBoneMass[kHumanBoneCount];
    float m_Scale = 1.0f;
    float m_ArmTwist = 0.0f;
    float m_ForeArmTwist = 0.0f;
    float m_UpperLegTwist = 0.0f;
    float m_LegTwist = 0.0f;
    float m_ArmStretch = 0.0f;
    float m_LegStretch = 0.0f;
    float m_FeetSpacing = 0.0f;
    uint8_t m_HasLeftHand = 0;
    uint8_t m_HasRightHand = 0;
    uint8_t m_HasTDoF = 0;
};
}
