#pragma once
// The per-character mutable blocks of the animation runtime, beside the
// constant data they are made from: the controller's memory (state-machine
// memory, layer weights, parameter values), its evaluation input and
// scratch, the avatar's memory and input, and the per-controller clip
// binding set. The memory blocks keep counts beside OffsetPtrs; input and
// scratch blocks hold plain pointers. Every create operation takes the
// allocator last; every destroy ignores null.
#include <cstddef>
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Animator/BlendTree.h"
#include "Runtime/Animator/ControllerConstant.h"
#include "Runtime/Kinetra/HumanConstant.h"
#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/ValueArray.h"

class AnimationClip;

namespace kinetra
{
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

struct StateMachineMemoryBlock
{
    uint32_t m_MotionSetCount = 0;
    OffsetPtr<float> m_MotionSetAutoWeightArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_ExitStateIndex = 0;
    uint32_t m_TransitionIndex = kNoIndex;
    uint32_t m_TransitionSourceStateIndex = kNoIndex;
    uint32_t m_TransitionType = 1;
    float m_CurrentStatePreviousTime = 0.0f;
    float m_NextStatePreviousTime = 0.0f;
    float m_CurrentStateDuration = 0.0f;
    float m_NextStateDuration = 0.0f;
    float m_ExitStateDuration = 0.0f;
    float m_CurrentStateSpeedModifier = 0.0f;
    float m_NextStateSpeedModifier = 0.0f;
    float m_ExitStateSpeedModifier = 0.0f;
    float m_TransitionStartTime = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InInterruptedTransition = false;
    bool m_InTransition = false;
    bool m_InDynamicTransition = false;
    bool m_ActiveGotoState = false;
    bool m_FixedTransition = false;
    // Run time only.
    bool mixersSwapPending = false;
};

struct ControllerMemoryBlock
{
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineMemoryBlock>> m_StateMachineMemory;
    uint32_t m_LayerCount = 0;
    OffsetPtr<float> m_LayerWeights;
    OffsetPtr<ValueArray> m_Values;
    uint32_t m_FirstEval = 0;
    bool m_InPlayback = false;
};

struct GotoRequest
{
    uint32_t m_StateID = 0;
    float m_NormalizedTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TimeOffset = 0.0f;
    uint8_t m_FixedDuration = 0;
};

struct ControllerInputBlock
{
    float m_SpeedFactor = 1.0f;
    uint64_t m_Reserved[2] = {0, 0};
    GotoRequest* m_GotoRequests = nullptr; // one per layer of the controller
};

// The state-machine output of one evaluation.
struct StateMachineGraph
{
    uint32_t ikOnFeet = 0;
    uint32_t currentMessage = 128;
    uint32_t nextMessage = 128;
    void** motionSets = nullptr;
    bool interrupted = false;
};

struct BlendTreeResultSources
{
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_ValueArray = nullptr;
    const float* m_ClipLengths = nullptr;
    uint32_t m_ClipCount = 0;
    float* m_Floats = nullptr;
    uint32_t m_FloatCount = 0;
    uint32_t m_FloatCapacity = 0;
    bool m_Valid = false;
};

// Per motion set, the blend-tree records of one state machine.
struct StateMachineWorkspace
{
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_ValueArray = nullptr;
    uint32_t m_MotionSetCount = 0;
    BlendTreeInput** m_BlendTreeInputs = nullptr;
    BlendTreeOutput** m_BlendTreeOutputs = nullptr;
    BlendTreeWorkspace** m_BlendTreeWorkspaces = nullptr;
    // The last tree result of each motion set's two state sides (2k current,
    // 2k + 1 next) and the tree it came from: reused while that tree and
    // everything it reads stay the same (null: evaluate again).
    BlendTreeOutput** m_SideOutputs = nullptr;
    const BlendTreeConstant** m_SideTrees = nullptr;
    // What the side results were computed from: the float parameters (a copy,
    // compared every step), the parameter list and the clip lengths.
    BlendTreeResultSources m_ResultSources;
};

struct ControllerScratch
{
    StateMachineWorkspace** m_StateMachineWorkspaces = nullptr;
    StateMachineGraph** m_StateMachineGraphs = nullptr;
    uint8_t* m_TriggerConsumed = nullptr;
    int32_t m_StateMachineCount = 0;
    float* m_MotionSetWeights = nullptr;
    uint32_t m_OutputFlags = 0;
};

// An avatar as the animator assembles it at run time.
struct AvatarConstant
{
    OffsetPtr<Skeleton> m_AvatarSkeleton;
    OffsetPtr<SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<SkeletonPose> m_DefaultPose;
    uint32_t m_SkeletonNameIDCount = 0; // left empty at run time
    OffsetPtr<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<HumanConstant> m_Human; // null for a generic avatar
    // Per human skeleton node, the avatar node with the same ID (or -1).
    uint32_t m_HumanSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonIndexArray;
    // Per avatar node, the human node that maps onto it (or -1).
    uint32_t m_HumanSkeletonReverseIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonReverseIndexArray;
    int32_t m_RootMotionBoneIndex = -1;
    xform m_RootMotionBoneX;
    OffsetPtr<Skeleton> m_RootMotionSkeleton;
    OffsetPtr<SkeletonPose> m_RootMotionSkeletonPose; // left null at run time
    // Per root-motion skeleton node, the avatar node with the same ID (or -1).
    uint32_t m_RootMotionSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_RootMotionSkeletonIndexArray;
};

// A human whose skeleton has nodes.
bool AvatarIsHuman(const AvatarConstant& avatar);

struct AvatarOutputBlock
{
    SkeletonPose* m_HumanPoses[3] = {}; // of the human skeleton, human avatars only
    xform m_RootX;
    bool m_ComputeGoalHints = false;
    bool m_RunFinalStage = false;
    bool m_TransformsToWrite = false;
};

struct AvatarMemoryBlock
{
    xform m_AvatarX;
    xform m_LeftFootX;
    xform m_RightFootX;
    float4 m_Pivot;
    float m_PivotWeight = 0.5f;
    bool m_FirstEval = true;
    bool m_SkeletonPoseOutputReady = false;
};

struct AvatarInputBlock
{
    float m_DeltaTime = 0.0f;
    int32_t m_TargetIndex = -1;
    float m_TargetTime = 1.0f;
    float m_FeetPivotCorrection = 1.0f;
    bool m_StabilizeFeet = false;
    bool m_SkipMotionResult = false;
    bool m_LinearVelocityBlending = false;
    bool m_FeetPassRequested = false;
};

// One bound clip: the clip, its bound-curve count and its curve-index tables.
struct ClipBindingEntry
{
    AnimationClip* m_Clip = nullptr;
    int32_t m_BoundCurveCount = 0;
    int32_t* m_IndexTables[7] = {};
    const int32_t* m_IntegerTable = nullptr;
    const void* m_ObjectReferences = nullptr;
};

struct ClipBindingSet
{
    uint32_t m_MaskCount = 0;
    uint32_t m_ClipCount = 0;
    ClipBindingEntry* m_Clips = nullptr;
    uint32_t m_RemapCount = 0;
    int32_t* m_Remap = nullptr;
    ValueArrayConstant* m_Values = nullptr;
    ValueArrayMask** m_Masks = nullptr;
    int32_t m_Indices[2] = {-1, -1};
    bool m_HasMotionCurves = false;
};

// State machines.
StateMachineMemoryBlock* CreateStateMachineMemory(const StateMachineConstant& stateMachine, memory::Allocator& allocator);
void DestroyStateMachineMemory(StateMachineMemoryBlock* memory, memory::Allocator& allocator);
StateMachineGraph* CreateStateMachineGraph(memory::Allocator& allocator);
void DestroyStateMachineGraph(StateMachineGraph* graph, memory::Allocator& allocator);
// The largest node count over the state machine's blend trees sizes the
// workspaces; parameterCount bounds the float parameters whose values the
// reused tree results are keyed on (more than that: trees evaluate every step).
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& stateMachine, uint32_t leafCapacity,
                                                   memory::Allocator& allocator, uint32_t parameterCount = 0);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator);
// The largest node count of the state machine's blend trees over its states and motion sets.
uint32_t StateMachineLeafCapacity(const StateMachineConstant& stateMachine);

// Controllers.
ControllerMemoryBlock* CreateControllerMemoryBlock(const ControllerConstant& constant, memory::Allocator& allocator);
// A block made by CreateControllerMemoryBlock (separately allocated pieces).
void DestroyControllerMemoryBlock(ControllerMemoryBlock* block, memory::Allocator& allocator);
ControllerInputBlock* CreateControllerInputBlock(const ControllerConstant& constant, memory::Allocator& allocator);
void DestroyControllerInputBlock(ControllerInputBlock* block, memory::Allocator& allocator);
ControllerScratch* CreateControllerScratch(const ControllerConstant& constant, memory::Allocator& allocator);
void DestroyControllerScratch(ControllerScratch* scratch, memory::Allocator& allocator);

// Avatars. Every pointer argument of CreateAvatarConstant may be null.
AvatarConstant* CreateAvatarConstant(const Skeleton* skeleton, const SkeletonPose* skeletonPose, const SkeletonPose* defaultPose,
                                     const HumanConstant* human, const Skeleton* rootMotionSkeleton, int32_t rootMotionIndex,
                                     const xform& rootMotionX, memory::Allocator& allocator);
void DestroyAvatarConstant(AvatarConstant* avatar, memory::Allocator& allocator);
AvatarOutputBlock* CreateAvatarOutputBlock(const AvatarConstant& avatar, memory::Allocator& allocator);
void DestroyAvatarOutputBlock(AvatarOutputBlock* block, memory::Allocator& allocator);
AvatarMemoryBlock* CreateAvatarMemoryBlock(const AvatarConstant& avatar, memory::Allocator& allocator);
AvatarInputBlock* CreateAvatarInputBlock(const AvatarConstant& avatar, memory::Allocator& allocator);
void FreeIfNotNull(void* block, memory::Allocator& allocator);

// Clip tables.
ClipBindingSet* CreateClipBindingSet(uint32_t clipCount, uint32_t maskCount, uint32_t remapCount, memory::Allocator& allocator);
void DestroyClipBindingSet(ClipBindingSet* set, memory::Allocator& allocator);
}
