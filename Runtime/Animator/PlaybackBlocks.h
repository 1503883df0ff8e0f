#pragma once
// The per-animator and per-evaluation working blocks that need clip
// sampling and root motion: the avatar scratch, the clip output block of an
// animation playable's evaluation and the clip memory set of a controller
// binding. Creation takes the allocator last; release takes the block and the
// allocator, ignores null and frees the block's parts before the block.
#include <cstdint>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/ValueArray.h"

namespace kinetra
{
struct AvatarScratch
{
    // Laid out by the bound controller's value constant; null until one is bound.
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_ValueMask = nullptr;
    SkeletonPose* m_SkeletonPose = nullptr;             // hierarchy, human avatars
    SkeletonMatrixPose* m_SkeletonMatrixPose = nullptr; // no hierarchy
    MotionResult* m_MotionResult = nullptr;
    HumanPose* m_HumanPose = nullptr;          // the retargeting copy
    HumanPose* m_HumanPoseWithGoals = nullptr; // handed to IK
};

struct ClipOutputBlock
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_ValueMask = nullptr;
    MotionResult* m_MotionResult = nullptr; // root motion or a human avatar
    HumanPose* m_HumanPose = nullptr;       // human only
    HumanPose* m_HumanPoseBase = nullptr;   // human only, unless asked for none
};

struct ClipMemorySet
{
    int32_t m_Count = 0;
    ClipMemory** m_Memories = nullptr; // null for a clip without muscle data
    ClipOutput* m_Output = nullptr;    // holds the largest curve count of the clips
};

// A new motion result with every transform identity and every scalar 0.
MotionResult* CreateMotionResult(memory::Allocator& allocator);

AvatarScratch* CreateAvatarScratch(const AvatarConstant& avatar, bool hasTransformHierarchy, bool applyRootMotion,
                                   memory::Allocator& allocator);
void DestroyAvatarScratch(AvatarScratch* scratch, memory::Allocator& allocator);

ClipOutputBlock* CreateClipOutputBlock(const ValueArrayConstant& values, bool rootMotion, bool human, bool noSecondPose,
                                       memory::Allocator& allocator);
void DestroyClipOutputBlock(ClipOutputBlock* block, memory::Allocator& allocator);
// Values, mask and the motion result by the two flags and the mask; the
// human poses masked when human is set (the second only when the source
// has one).
void CopyClipOutputBlock(const ClipOutputBlock& source, ClipOutputBlock& destination, bool rootMotion, bool human,
                         const HumanPoseMask& mask);

// One clip memory per bound clip with muscle data (the entry's bound-curve
// count, or all the clip's curves); other entries are null and every user
// skips them.
ClipMemorySet* CreateClipMemorySet(const ClipBindingSet& bindings, bool useBoundCounts, memory::Allocator& allocator);
void DestroyClipMemorySet(ClipMemorySet* set, memory::Allocator& allocator);
}
