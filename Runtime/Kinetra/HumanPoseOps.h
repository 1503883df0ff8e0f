#pragma once
// The human pose algebra (HumanPose, HumanGoal and HandPose are the clip
// records of MuscleClip.h): the fixed bone, muscle, finger and translation
// orders with their names, the 96-bit part mask, and whole-pose operations
// (initialise, copy, compose, difference, weight, mirror, accumulate, the
// layer blends). No operation allocates.
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"

namespace kinetra
{
enum HumanBone : int32_t
{
    kHips, kLeftUpperLeg, kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg, kLeftFoot, kRightFoot, kSpine, kChest,
    kNeck, kHead, kLeftShoulder, kRightShoulder, kLeftUpperArm, kRightUpperArm, kLeftLowerArm, kRightLowerArm,
    kLeftHand, kRightHand, kLeftToes, kRightToes, kLeftEye, kRightEye, kJaw,
    kHumanBoneCount
};

enum HumanGoalIndex : int32_t
{
    kLeftFootGoal, kRightFootGoal, kLeftHandGoal, kRightHandGoal, kHumanGoalCount
};

inline constexpr int32_t kHumanMuscleCount = 52;
inline constexpr int32_t kHumanTDoFCount = 7;
inline constexpr int32_t kFingerCount = 5;
inline constexpr int32_t kFingerDoFCount = 4;  // muscles per finger
inline constexpr int32_t kPhalangeCount = 3;   // bones per finger
inline constexpr int32_t kHandMuscleCount = kFingerCount * kFingerDoFCount;
inline constexpr int32_t kHandBoneCount = kFingerCount * kPhalangeCount;

// Names of the fixed orders; an index outside its table answers "".
const char* HumanBoneName(int32_t bone);
const char* MuscleName(int32_t muscle);
const char* FingerName(int32_t finger);
const char* PhalangeName(int32_t phalange);
const char* FingerDoFName(int32_t fingerDoF);

// The human bone of translation offset `tdof`, -1 outside 0-6.
int32_t TranslationDoFBone(int32_t tdof);
// The constant rotation from a goal's stored frame to its bone; the identity
// (after an assert) for an index outside 0-3.
float4 GoalAxisRotation(int32_t goal);

// One bit per part, bit n in word n / 32: 0 root, 1-52 muscles, 53-56 goals,
// 57 left hand, 58 right hand, 59-65 translation offsets.
struct HumanPoseMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;

    static constexpr uint32_t kRoot = 0;
    static constexpr uint32_t kFirstMuscle = 1;
    static constexpr uint32_t kFirstGoal = 53;
    static constexpr uint32_t kLeftHand = 57;
    static constexpr uint32_t kRightHand = 58;
    static constexpr uint32_t kFirstTDoF = 59;
    static constexpr uint32_t kBitCount = 66;

    bool Test(uint32_t bit) const { return (Word(bit) >> (bit % 32)) & 1u; }
    void Set(uint32_t bit, bool on)
    {
        uint32_t& word = Word(bit);
        word = on ? word | (1u << (bit % 32)) : word & ~(1u << (bit % 32));
    }
    uint32_t& Word(uint32_t bit) { return bit < 32 ? word0 : bit < 64 ? word1 : word2; }
    uint32_t Word(uint32_t bit) const { return bit < 32 ? word0 : bit < 64 ? word1 : word2; }
    bool operator==(const HumanPoseMask&) const = default;
};

HumanPoseMask FullHumanPoseMask();
bool MaskHasLeftFootGoal(const HumanPoseMask& mask);
bool MaskHasRightFootGoal(const HumanPoseMask& mask);

void InitHumanPose(HumanPose& pose);
void InitHandPose(HandPose& hand);
// Root and goal X identity; muscles, hand muscles and offsets zero; the rest kept.
void ResetHumanPose(HumanPose& pose);
// Zero sum for AccumulateHumanPose (rotations (0, 0, 0, 0)).
void ClearHumanPoseForSum(HumanPose& pose);
// Root and goal X (unless skipped), muscles, hand muscles and offsets.
void CopyHumanPose(HumanPose& to, const HumanPose& from, bool skipRootAndGoals);
// Masked parts copied, the others reset; the full mask is CopyHumanPose.
void CopyHumanPoseMasked(HumanPose& to, const HumanPose& from, const HumanPoseMask& mask);
void ComposeHumanPoses(HumanPose& out, const HumanPose& a, const HumanPose& b);
void DiffHumanPoses(HumanPose& out, const HumanPose& a, const HumanPose& b);
void ScaleHumanPose(HumanPose& out, const HumanPose& in, float w);
void MirrorHumanPose(HumanPose& pose);
void AccumulateHumanPose(HumanPose& sum, const HumanPose& in, float w);
// Fills a total weight below 1 with the identity rotation, then normalises.
void FinishHumanPoseSum(HumanPose& pose, float weightSum);
void ApplyHumanPoseMask(HumanPose& pose, const HumanPoseMask& mask);
void BlendHumanPoseOverride(HumanPose& pose, const HumanPose& in, const HumanPoseMask& mask, float w);
void BlendHumanPoseAdditive(HumanPose& pose, const HumanPose& in, const HumanPoseMask& mask, float w);
}
