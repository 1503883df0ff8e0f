/*
 * Builds and releases the run-time blocks that sit beside the constant controller and avatar data:
 * state machine memory, evaluation workspaces, controller memory, input and scratch, avatar blocks
 * and clip binding sets. Array sizes are taken from the constants, so a block fits only the
 * constant it was created from. The counts stored in a block drive its release and must not change
 * in between. Release runs from the innermost parts outwards, because the pointers to the parts
 * are read from the block itself. Controller memory and scratch are composed from the state
 * machine functions, one per state machine.
 */
#include "Runtime/Animator/RuntimeMemoryBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/RuntimeRecords.h"

namespace kinetra
{
// The block arrives as void*, so no destructor of the pointed-to type runs; anything it owns has
// to be released beforehand.
void FreeIfNotNull(void* block, memory::Allocator& allocator)
{
    FreeRuntimeBlock(block, allocator);
}

StateMachineMemoryBlock* CreateStateMachineMemory(const StateMachineConstant& stateMachine, memory::Allocator& allocator)
{
    StateMachineMemoryBlock* memory = NewRuntimeRecord<StateMachineMemoryBlock>(allocator);
    memory->m_MotionSetCount = stateMachine.m_MotionSetCount;
    memory->m_MotionSetAutoWeightArray = NewRuntimeArray<float>(stateMachine.m_MotionSetCount, allocator, 4);
    // A new state machine starts in its default state. This is an index into the state array, not
    // a name or path id.
    memory->m_CurrentStateIndex = stateMachine.m_DefaultState;
    return memory;
}

void DestroyStateMachineMemory(StateMachineMemoryBlock* memory, memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    // The weight array is reachable only through the record, so it goes first.
    FreeIfNotNull(memory->m_MotionSetAutoWeightArray.Get(), allocator);
    allocator.Deallocate(memory);
}

StateMachineGraph* CreateStateMachineGraph(memory::Allocator& allocator)
{
    return NewRuntimeRecord<StateMachineGraph>(allocator);
}

void DestroyStateMachineGraph(StateMachineGraph* graph, memory::Allocator& allocator)
{
    FreeIfNotNull(graph, allocator);
}

// Finds the largest node count among all blend trees of the state machine. Leaves are nodes, so
// this bounds the leaves that one tree can produce: with trees of 5, 9 and 3 nodes the capacity is
// 9. A state machine without blend trees gives 0.
uint32_t StateMachineLeafCapacity(const StateMachineConstant& stateMachine)
{
    uint32_t capacity = 0;
    for (uint32_t j = 0; j < stateMachine.m_StateConstantCount; ++j)
    {
        const StateConstant* state = stateMachine.m_StateConstantArray[j].Get();
        // The state test sits in the loop condition, so a null state contributes nothing.
        // StateBlendTree answers null for a motion set the state has no tree for, and that set is
        // skipped as well.
        for (uint32_t k = 0; state != nullptr && k < stateMachine.m_MotionSetCount; ++k)
        {
            if (const BlendTreeConstant* tree = StateBlendTree(*state, k))
                capacity = std::max(capacity, tree->m_NodeCount);
        }
    }
    return capacity;
}

// The outputs are sized by the leafCapacity passed in, while the blend tree workspaces use the
// capacity computed here from the state machine. CreateControllerScratch passes the same value for
// both; another caller could give the outputs a different size.
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& stateMachine, uint32_t leafCapacity,
                                                   memory::Allocator& allocator, uint32_t parameterCount)
{
    StateMachineWorkspace* workspace = NewRuntimeRecord<StateMachineWorkspace>(allocator);
    const uint32_t motionSets = stateMachine.m_MotionSetCount;
    const uint32_t length = StateMachineLeafCapacity(stateMachine);
    workspace->m_MotionSetCount = motionSets;
    workspace->m_BlendTreeInputs = NewRuntimeArray<BlendTreeInput*>(motionSets, allocator, 8);
    workspace->m_BlendTreeOutputs = NewRuntimeArray<BlendTreeOutput*>(motionSets, allocator, 8);
    workspace->m_BlendTreeWorkspaces = NewRuntimeArray<BlendTreeWorkspace*>(motionSets, allocator, 8);
    for (uint32_t k = 0; k < motionSets; ++k)
    {
        workspace->m_BlendTreeInputs[k] = CreateBlendTreeInput(nullptr, allocator);
        workspace->m_BlendTreeOutputs[k] = CreateBlendTreeOutput(leafCapacity, allocator);
        workspace->m_BlendTreeWorkspaces[k] = CreateBlendTreeWorkspace(length, allocator);
    }
    // Each motion set owns two neighbouring side slots, 2k and 2k+1. With three motion sets there
    // are six slots, and set 2 uses slots 4 and 5.
    workspace->m_SideOutputs = NewRuntimeArray<BlendTreeOutput*>(2 * motionSets, allocator, 8);
    workspace->m_SideTrees = NewRuntimeArray<const BlendTreeConstant*>(2 * motionSets, allocator, 8);
    for (uint32_t k = 0; k < 2 * motionSets; ++k)
    {
        workspace->m_SideOutputs[k] = CreateBlendTreeOutput(leafCapacity, allocator);
        workspace->m_SideTrees[k] = nullptr;
    }
    workspace->m_ResultSources.m_Floats = NewRuntimeArray<float>(parameterCount, allocator, 4);
    // The capacity follows the allocation: if no float array came back it is 0, so the pair never
    // promises room that is not there.
    workspace->m_ResultSources.m_FloatCapacity = workspace->m_ResultSources.m_Floats != nullptr ? parameterCount : 0;
    return workspace;
}

void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator)
{
    if (workspace == nullptr)
        return;
    // One loop over the motion sets also covers the side outputs, two per set, which matches the 2
    // * motionSets slots made at creation.
    for (uint32_t k = 0; k < workspace->m_MotionSetCount; ++k)
    {
        DestroyBlendTreeInput(workspace->m_BlendTreeInputs[k], allocator);
        DestroyBlendTreeOutput(workspace->m_BlendTreeOutputs[k], allocator);
        DestroyBlendTreeWorkspace(workspace->m_BlendTreeWorkspaces[k], allocator);
        DestroyBlendTreeOutput(workspace->m_SideOutputs[2 * k], allocator);
        DestroyBlendTreeOutput(workspace->m_SideOutputs[2 * k + 1], allocator);
    }
    FreeIfNotNull(workspace->m_SideOutputs, allocator);
    // Only the array of tree pointers is freed. The trees are const data belonging to the
    // controller constant.
    FreeIfNotNull(workspace->m_SideTrees, allocator);
    FreeIfNotNull(workspace->m_ResultSources.m_Floats, allocator);
    FreeIfNotNull(workspace->m_BlendTreeInputs, allocator);
    FreeIfNotNull(workspace->m_BlendTreeOutputs, allocator);
    FreeIfNotNull(workspace->m_BlendTreeWorkspaces, allocator);
    allocator.Deallocate(workspace);
}

// Creates the persistent state of one controller: parameter values, layer weights and a memory for
// each state machine. The layer and state machine entries of the constant are dereferenced without
// a test, so all of them must be set.
ControllerMemoryBlock* CreateControllerMemoryBlock(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerMemoryBlock* block = NewRuntimeRecord<ControllerMemoryBlock>(allocator);
    block->m_LayerCount = constant.m_LayerCount;
    block->m_StateMachineCount = constant.m_StateMachineCount;
    block->m_StateMachineMemory = NewRuntimeArray<OffsetPtr<StateMachineMemoryBlock>>(constant.m_StateMachineCount, allocator, 8);
    block->m_LayerWeights = NewRuntimeArray<float>(constant.m_LayerCount, allocator, 4);
    if (const ValueArrayConstant* values = constant.m_Values.Get())
    {
        ValueArray* array = CreateValueArray(*values, allocator);
        // The array is first laid out from the value constant, then the stored defaults are copied
        // over it. Without stored defaults it keeps the contents CreateValueArray gave it.
        if (const ValueArray* defaults = constant.m_DefaultValues.Get())
            ValueArrayCopy(*defaults, *array);
        // Assigned on both branches, so a controller without parameters still has a value array
        // record, just not one laid out from a constant.
        block->m_Values = array;
    }
    else
        block->m_Values = NewRuntimeRecord<ValueArray>(allocator);
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
        block->m_LayerWeights[i] = constant.m_LayerArray[i]->m_DefaultWeight;
    // Memory i belongs to state machine i. Layers refer to state machines by index, so several
    // layers can share one memory and the two counts may differ.
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
        block->m_StateMachineMemory[i] = CreateStateMachineMemory(*constant.m_StateMachineArray[i], allocator);
    return block;
}

void DestroyControllerMemoryBlock(ControllerMemoryBlock* block, memory::Allocator& allocator)
{
    if (block == nullptr)
        return;
    // The null test in the condition lets a block that has a count but no array pass through
    // without touching an element.
    for (uint32_t i = 0; i < block->m_StateMachineCount && !block->m_StateMachineMemory.IsNull(); ++i)
        DestroyStateMachineMemory(block->m_StateMachineMemory[i].Get(), allocator);
    FreeIfNotNull(block->m_StateMachineMemory.Get(), allocator);
    FreeIfNotNull(block->m_LayerWeights.Get(), allocator);
    DestroyValueArray(block->m_Values.Get(), allocator);
    allocator.Deallocate(block);
}

ControllerInputBlock* CreateControllerInputBlock(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerInputBlock* block = NewRuntimeRecord<ControllerInputBlock>(allocator);
    // Requests are kept per layer, not per state machine, so the array is sized by the layer
    // count.
    block->m_GotoRequests = NewRuntimeArray<GotoRequest>(constant.m_LayerCount, allocator, 4);
    return block;
}

void DestroyControllerInputBlock(ControllerInputBlock* block, memory::Allocator& allocator)
{
    if (block == nullptr)
        return;
    FreeIfNotNull(block->m_GotoRequests, allocator);
    allocator.Deallocate(block);
}

// Creates the working memory for evaluating a controller: a graph and a workspace for each state
// machine, plus a weight array and a consumed-flag array shared by the whole controller.
ControllerScratch* CreateControllerScratch(const ControllerConstant& constant, memory::Allocator& allocator)
{
    ControllerScratch* scratch = NewRuntimeRecord<ControllerScratch>(allocator);
    const uint32_t count = constant.m_StateMachineCount;
    scratch->m_StateMachineCount = int32_t(count);
    scratch->m_StateMachineWorkspaces = NewRuntimeArray<StateMachineWorkspace*>(count, allocator, 8);
    scratch->m_StateMachineGraphs = NewRuntimeArray<StateMachineGraph*>(count, allocator, 8);
    // One weight array serves all state machines, so it takes the largest motion set count: state
    // machines with 1, 3 and 2 motion sets need 3 floats.
    uint32_t motionSets = 0;
    for (uint32_t i = 0; i < count; ++i)
        motionSets = std::max(motionSets, constant.m_StateMachineArray[i]->m_MotionSetCount);
    scratch->m_MotionSetWeights = NewRuntimeArray<float>(motionSets, allocator, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const StateMachineConstant& stateMachine = *constant.m_StateMachineArray[i];
        scratch->m_StateMachineGraphs[i] = CreateStateMachineGraph(allocator);
        // Every workspace gets room for all of the controller's parameters, whatever its state
        // machine reads; without a value constant that count is 0.
        scratch->m_StateMachineWorkspaces[i] =
            CreateStateMachineWorkspace(stateMachine, StateMachineLeafCapacity(stateMachine), allocator,
                                        constant.m_Values.Get() != nullptr ? constant.m_Values->m_Count : 0u);
    }
    uint32_t flags = 0;
    if (const ValueArrayConstant* values = constant.m_Values.Get())
    {
        // The conditional binds more loosely than the || before it, so each bool or trigger adds 1
        // and other types add 0. Two floats, one bool and one trigger give 2 flags. The array is
        // therefore indexed by position among bools and triggers, not by position in the value
        // table.
        for (uint32_t i = 0; i < values->m_Count; ++i)
            flags += values->m_ValueArray[i].m_Type == kBoolType || values->m_ValueArray[i].m_Type == kTriggerType ? 1 : 0;
    }
    scratch->m_TriggerConsumed = NewRuntimeArray<uint8_t>(flags, allocator, 1);
    return scratch;
}

void DestroyControllerScratch(ControllerScratch* scratch, memory::Allocator& allocator)
{
    if (scratch == nullptr)
        return;
    // Graphs and workspaces are released through the two pointer arrays, so those arrays are freed
    // only after this loop.
    for (int32_t i = 0; i < scratch->m_StateMachineCount; ++i)
    {
        DestroyStateMachineGraph(scratch->m_StateMachineGraphs[i], allocator);
        DestroyStateMachineWorkspace(scratch->m_StateMachineWorkspaces[i], allocator);
    }
    FreeIfNotNull(scratch->m_MotionSetWeights, allocator);
    FreeIfNotNull(scratch->m_TriggerConsumed, allocator);
    FreeIfNotNull(scratch->m_StateMachineGraphs, allocator);
    FreeIfNotNull(scratch->m_StateMachineWorkspaces, allocator);
    allocator.Deallocate(scratch);
}

// A human constant is not enough on its own: it must also have a skeleton with at least one node.
bool AvatarIsHuman(const AvatarConstant& avatar)
{
    const HumanConstant* human = avatar.m_Human.Get();
    return human != nullptr && !human->m_Skeleton.IsNull() && human->m_Skeleton->m_Count > 0;
}

// Assembles an avatar around existing skeletons, poses and human data and adds the node maps
// between them. The inputs are referenced, not copied, so they must outlive the avatar. The
// const_casts are there because the fields hold non-const pointers; nothing here writes through
// them.
AvatarConstant* CreateAvatarConstant(const Skeleton* skeleton, const SkeletonPose* skeletonPose, const SkeletonPose* defaultPose,
                                     const HumanConstant* human, const Skeleton* rootMotionSkeleton, int32_t rootMotionIndex,
                                     const xform& rootMotionX, memory::Allocator& allocator)
{
    AvatarConstant* avatar = NewRuntimeRecord<AvatarConstant>(allocator, 16);
    avatar->m_AvatarSkeleton = const_cast<Skeleton*>(skeleton);
    avatar->m_AvatarSkeletonPose = const_cast<SkeletonPose*>(skeletonPose);
    avatar->m_DefaultPose = const_cast<SkeletonPose*>(defaultPose);
    avatar->m_Human = const_cast<HumanConstant*>(human);
    avatar->m_RootMotionBoneIndex = rootMotionIndex;
    avatar->m_RootMotionBoneX = rootMotionX;
    avatar->m_RootMotionSkeleton = const_cast<Skeleton*>(rootMotionSkeleton);
    const Skeleton empty;
    // Lets the mapping calls take a reference even when no avatar skeleton was given. The local
    // empty skeleton lives only for this call and is never stored; the avatar's own skeleton field
    // stays null.
    const Skeleton& target = skeleton != nullptr ? *skeleton : empty;
    if (human != nullptr)
    {
        const Skeleton& humanSkeleton = !human->m_Skeleton.IsNull() ? *human->m_Skeleton : empty;
        // The forward map has one entry per human skeleton node and leads to avatar skeleton
        // nodes.
        avatar->m_HumanSkeletonIndexCount = humanSkeleton.m_Count;
        int32_t* map = NewRuntimeArray<int32_t>(humanSkeleton.m_Count, allocator, 4);
        avatar->m_HumanSkeletonIndexArray = map;
        if (map != nullptr)
            MapSkeletonNodes(map, humanSkeleton, target);
        // The reverse map is sized by the avatar skeleton instead: 20 human nodes in a 60-node
        // avatar give 20 forward and 60 reverse entries. It is derived from the forward map, so
        // that one has to be filled first.
        avatar->m_HumanSkeletonReverseIndexCount = target.m_Count;
        int32_t* inverse = NewRuntimeArray<int32_t>(target.m_Count, allocator, 4);
        avatar->m_HumanSkeletonReverseIndexArray = inverse;
        if (inverse != nullptr)
            InvertNodeMap(inverse, map, humanSkeleton, target);
    }
    else if (rootMotionIndex != -1 && rootMotionSkeleton != nullptr)
    {
        // Reached only without human data, so an avatar has either the human maps or the root
        // motion map, never both. The root motion bone index itself is stored in either case.
        avatar->m_RootMotionSkeletonIndexCount = rootMotionSkeleton->m_Count;
        int32_t* map = NewRuntimeArray<int32_t>(rootMotionSkeleton->m_Count, allocator, 4);
        avatar->m_RootMotionSkeletonIndexArray = map;
        if (map != nullptr)
            MapSkeletonNodes(map, *rootMotionSkeleton, target);
    }
    return avatar;
}

void DestroyAvatarConstant(AvatarConstant* avatar, memory::Allocator& allocator)
{
    if (avatar == nullptr)
        return;
    // Frees just the three index maps made by CreateAvatarConstant. Skeletons, poses and human
    // data are borrowed and stay with their owner.
    FreeIfNotNull(avatar->m_HumanSkeletonIndexArray.Get(), allocator);
    FreeIfNotNull(avatar->m_HumanSkeletonReverseIndexArray.Get(), allocator);
    FreeIfNotNull(avatar->m_RootMotionSkeletonIndexArray.Get(), allocator);
    allocator.Deallocate(avatar);
}

AvatarOutputBlock* CreateAvatarOutputBlock(const AvatarConstant& avatar, memory::Allocator& allocator)
{
    AvatarOutputBlock* block = NewRuntimeRecord<AvatarOutputBlock>(allocator, 16);
    if (!avatar.m_AvatarSkeleton.IsNull() && AvatarIsHuman(avatar))
    {
        // Iterates by reference so that each new pose is stored in the block; a copy of the
        // pointer would leave the slots unset and lose the pose. All poses are laid out on the
        // human skeleton, not the avatar's.
        for (SkeletonPose*& pose : block->m_HumanPoses)
            pose = CreateSkeletonPose(*avatar.m_Human->m_Skeleton, allocator);
    }
    return block;
}

void DestroyAvatarOutputBlock(AvatarOutputBlock* block, memory::Allocator& allocator)
{
    if (block == nullptr)
        return;
    // The slots are visited for non-human avatars too, whose poses were never created.
    for (SkeletonPose* pose : block->m_HumanPoses)
        DestroySkeletonPose(pose, allocator);
    allocator.Deallocate(block);
}

// The avatar parameter is unnamed because the block's size does not depend on the avatar.
AvatarMemoryBlock* CreateAvatarMemoryBlock(const AvatarConstant&, memory::Allocator& allocator)
{
    return NewRuntimeRecord<AvatarMemoryBlock>(allocator, 16);
}

AvatarInputBlock* CreateAvatarInputBlock(const AvatarConstant&, memory::Allocator& allocator)
{
    return NewRuntimeRecord<AvatarInputBlock>(allocator);
}

// Only the arrays are made here. The caller fills in the clips, their index tables, the masks and
// the value constant, and the set then owns the tables, masks and constant.
ClipBindingSet* CreateClipBindingSet(uint32_t clipCount, uint32_t maskCount, uint32_t remapCount, memory::Allocator& allocator)
{
    ClipBindingSet* set = NewRuntimeRecord<ClipBindingSet>(allocator);
    set->m_MaskCount = maskCount;
    set->m_ClipCount = clipCount;
    set->m_Clips = NewRuntimeArray<ClipBindingEntry>(clipCount, allocator, 8);
    set->m_RemapCount = remapCount;
    set->m_Remap = NewRuntimeArray<int32_t>(remapCount, allocator, 4);
    // Marks each entry as unmapped. Index 0 is a real position, so zeroed memory would read as a
    // mapping to the first one.
    for (uint32_t i = 0; i < remapCount; ++i)
        set->m_Remap[i] = -1;
    set->m_Masks = NewRuntimeArray<ValueArrayMask*>(maskCount, allocator, 8);
    return set;
}

void DestroyClipBindingSet(ClipBindingSet* set, memory::Allocator& allocator)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < set->m_MaskCount; ++i)
        DestroyValueArrayMask(set->m_Masks[i], allocator);
    for (uint32_t i = 0; i < set->m_ClipCount; ++i)
    {
        // Each clip entry holds several index tables, each its own allocation, so they are freed
        // before the clip array that points to them. The clips themselves are not released.
        for (int32_t* table : set->m_Clips[i].m_IndexTables)
            FreeIfNotNull(table, allocator);
    }
    FreeIfNotNull(set->m_Clips, allocator);
    FreeIfNotNull(set->m_Remap, allocator);
    FreeIfNotNull(set->m_Masks, allocator);
    DestroyValueArrayConstant(set->m_Values, allocator);
    allocator.Deallocate(set);
}
}
