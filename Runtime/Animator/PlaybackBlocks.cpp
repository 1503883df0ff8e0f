/*
 * Allocates and releases the working blocks used around clip evaluation: the avatar scratch, the
 * clip output block and the clip memory set. Each creator allocates just the parts that the avatar
 * or the flags call for and leaves the other pointers null. Those null pointers are how the copy
 * and release functions later learn what a block contains, so no separate flags are stored. Every
 * block must go back to the allocator it came from.
 */
#include "Runtime/Animator/PlaybackBlocks.h"

#include <algorithm>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/RuntimeRecords.h"

namespace kinetra
{
namespace
{
// All human poses made here pass through InitHumanPose, so no block holds one in its bare
// allocated state.
HumanPose* CreateHumanPose(memory::Allocator& allocator)
{
    HumanPose* pose = NewRuntimeRecord<HumanPose>(allocator, 16);
    InitHumanPose(*pose);
    return pose;
}

// Takes the pointer by reference so that the owner's field is null afterwards and a second call
// does nothing. Blocks such as AvatarScratch hold raw pointers that their destructors do not
// follow, so their parts have to be released before this is called on the block.
template<class T>
void Destroy(T*& record, memory::Allocator& allocator)
{
    if (record == nullptr)
        return;
    record->~T();
    allocator.Deallocate(record);
    record = nullptr;
}

// Follows entry, clip, muscle constant and sampled data, and gives null as soon as one link is
// missing.
const Clip* MuscleDataOf(const ClipBindingEntry& entry)
{
    const ClipMuscleConstant* muscle = entry.m_Clip != nullptr ? entry.m_Clip->GetMuscleClip() : nullptr;
    return muscle != nullptr ? muscle->m_Clip.Get() : nullptr;
}
}

MotionResult* CreateMotionResult(memory::Allocator& allocator)
{
    // Transforms start as identity (xform's own default), scalars as 0.
    return NewRuntimeRecord<MotionResult>(allocator, 16);
}

AvatarScratch* CreateAvatarScratch(const AvatarConstant& avatar, bool hasTransformHierarchy, bool applyRootMotion,
                                   memory::Allocator& allocator)
{
    AvatarScratch* scratch = NewRuntimeRecord<AvatarScratch>(allocator);
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.Get();
    const bool hasNodes = skeleton != nullptr && skeleton->m_Count > 0;
    const bool hasHuman = !avatar.m_Human.IsNull();
    // At most one of the two poses is created. An avatar with nodes but no transform hierarchy
    // gets the matrix pose, human or not; with a hierarchy, only a human avatar gets the skeleton
    // pose, and a non-human one gets neither.
    if (hasNodes && !hasTransformHierarchy)
        scratch->m_SkeletonMatrixPose = CreateSkeletonMatrixPose(*skeleton, allocator);
    else if (hasNodes && hasHuman)
        scratch->m_SkeletonPose = CreateSkeletonPose(*skeleton, allocator);
    // An index of -1 means no root motion bone. The avatar alone can require the motion result,
    // even when applyRootMotion is false.
    if (hasHuman || avatar.m_RootMotionBoneIndex != -1 || applyRootMotion)
        scratch->m_MotionResult = CreateMotionResult(allocator);
    if (hasHuman)
    {
        scratch->m_HumanPose = CreateHumanPose(allocator);
        scratch->m_HumanPoseWithGoals = CreateHumanPose(allocator);
    }
    return scratch;
}

void DestroyAvatarScratch(AvatarScratch* scratch, memory::Allocator& allocator)
{
    if (scratch == nullptr)
        return;
    // The value array and mask are not made by CreateAvatarScratch, yet the scratch owns them once
    // they are attached, so they are released with it.
    DestroyValueArray(scratch->m_Values, allocator);
    DestroyValueArrayMask(scratch->m_ValueMask, allocator);
    DestroySkeletonPose(scratch->m_SkeletonPose, allocator);
    DestroySkeletonPose(scratch->m_SkeletonMatrixPose, allocator);
    Destroy(scratch->m_MotionResult, allocator);
    Destroy(scratch->m_HumanPose, allocator);
    Destroy(scratch->m_HumanPoseWithGoals, allocator);
    Destroy(scratch, allocator);
}

ClipOutputBlock* CreateClipOutputBlock(const ValueArrayConstant& values, bool rootMotion, bool human, bool noSecondPose,
                                       memory::Allocator& allocator)
{
    ClipOutputBlock* block = NewRuntimeRecord<ClipOutputBlock>(allocator);
    block->m_Values = CreateValueArray(values, allocator);
    block->m_ValueMask = CreateValueArrayMask(values, allocator);
    if (rootMotion || human)
        block->m_MotionResult = CreateMotionResult(allocator);
    if (human)
    {
        block->m_HumanPose = CreateHumanPose(allocator);
        if (!noSecondPose)
            block->m_HumanPoseBase = CreateHumanPose(allocator);
    }
    return block;
}

void DestroyClipOutputBlock(ClipOutputBlock* block, memory::Allocator& allocator)
{
    if (block == nullptr)
        return;
    DestroyValueArray(block->m_Values, allocator);
    DestroyValueArrayMask(block->m_ValueMask, allocator);
    Destroy(block->m_MotionResult, allocator);
    Destroy(block->m_HumanPose, allocator);
    Destroy(block->m_HumanPoseBase, allocator);
    Destroy(block, allocator);
}

void CopyClipOutputBlock(const ClipOutputBlock& source, ClipOutputBlock& destination, bool rootMotion, bool human,
                         const HumanPoseMask& mask)
{
    // Values and masks are dereferenced unchecked, so both blocks need them. Mind the argument
    // order: ValueArrayCopy takes the source first, the other copies here take the destination
    // first.
    ValueArrayCopy(*source.m_Values, *destination.m_Values);
    ValueArrayMaskCopy(*destination.m_ValueMask, *source.m_ValueMask);
    if (source.m_MotionResult != nullptr && destination.m_MotionResult != nullptr)
        CopyMotionResult(*destination.m_MotionResult, *source.m_MotionResult, rootMotion, human, mask);
    if (!human)
        return;
    if (source.m_HumanPose != nullptr && destination.m_HumanPose != nullptr)
        CopyHumanPoseMasked(*destination.m_HumanPose, *source.m_HumanPose, mask);
    if (source.m_HumanPoseBase != nullptr && destination.m_HumanPoseBase != nullptr)
        CopyHumanPoseMasked(*destination.m_HumanPoseBase, *source.m_HumanPoseBase, mask);
}

ClipMemorySet* CreateClipMemorySet(const ClipBindingSet& bindings, bool useBoundCounts, memory::Allocator& allocator)
{
    ClipMemorySet* set = NewRuntimeRecord<ClipMemorySet>(allocator);
    set->m_Count = int32_t(bindings.m_ClipCount);
    set->m_Memories = NewRuntimeArray<ClipMemory*>(bindings.m_ClipCount, allocator, 8);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < bindings.m_ClipCount; ++i)
    {
        // The index i is kept even for skipped clips, so a memory always sits at the same position
        // as its clip in the binding set.
        const ClipBindingEntry& entry = bindings.m_Clips[i];
        const Clip* clip = MuscleDataOf(entry);
        if (clip == nullptr)
            continue;
        const uint32_t all = ClipCurveCount(*clip);
        // A negative bound count is treated as 0 before the conversion to unsigned, which would
        // otherwise turn -1 into a huge curve count.
        const uint32_t count = useBoundCounts ? uint32_t(std::max(entry.m_BoundCurveCount, 0)) : all;
        set->m_Memories[i] = CreateClipMemory(*clip, int32_t(count), allocator);
        // Sizes the one output shared by the whole set. With bound counts 12 and 5 on clips of 30
        // and 8 curves, the result is 12; the min keeps a bound count above the clip's own total
        // from enlarging the buffer.
        largest = std::max(largest, std::min(count, all));
    }
    set->m_Output = NewRuntimeRecord<ClipOutput>(allocator);
    set->m_Output->m_Values = NewRuntimeArray<float>(largest, allocator);
    return set;
}

void DestroyClipMemorySet(ClipMemorySet* set, memory::Allocator& allocator)
{
    if (set == nullptr)
        return;
    // Walks all m_Count slots, including the null ones left for clips without muscle data, so the
    // count must stay as it was at creation.
    for (int32_t i = 0; i < set->m_Count; ++i)
        DestroyClipMemory(set->m_Memories[i], allocator);
    FreeRuntimeBlock(set->m_Memories, allocator);
    DestroyClipOutput(set->m_Output, allocator);
    Destroy(set, allocator);
}
}
