#pragma once
// The constant data of an animator controller: layers, state machines,
// states, transitions, conditions, selector states and blend trees over the
// parameter table, as one graph of plain records linked by OffsetPtr and
// counted OffsetPtr arrays (count first), built once from the controller's
// chained allocator and read in place. Records hold their fields in stored
// order; defaults are the values a reader gives a record it creates.
#include <cstdint>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/ValueArray.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/OffsetPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"

namespace kinetra
{
constexpr uint32_t kNoBlendEvent = 0xFFFFFFFFu;
constexpr uint32_t kNoClip = 0xFFFFFFFFu;
// A transition destination at or above this names a selector state.
constexpr uint32_t kSelectorStateOffset = 30000;

#define KINETRA_RECORD(TypeName)    \
    DECLARE_SERIALIZE(TypeName)     \
    static constexpr bool kMightContainPPtr = false;

struct ConditionConstant
{
    uint32_t m_ConditionMode = 1;
    uint32_t m_EventID = 0;
    float m_EventThreshold = 0.0f;
    float m_ExitTime = 0.0f;
    KINETRA_RECORD(ConditionConstant)
};

struct TransitionConstant
{
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    uint32_t m_DestinationState = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_ID = 0;
    uint32_t m_UserID = 0;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    float m_ExitTime = 0.9f;
    bool m_HasExitTime = false;
    bool m_HasFixedDuration = false;
    int32_t m_InterruptionSource = 0;
    bool m_OrderedInterruption = true;
    bool m_CanTransitionToSelf = false;
    KINETRA_RECORD(TransitionConstant)
};

struct SelectorTransitionConstant
{
    uint32_t m_Destination = 0;
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    KINETRA_RECORD(SelectorTransitionConstant)
};

struct SelectorStateConstant
{
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorTransitionConstant>> m_TransitionConstantArray;
    uint32_t m_FullPathID = 0;
    bool m_IsEntry = false;
    KINETRA_RECORD(SelectorStateConstant)
};

struct Blend1dDataConstant
{
    uint32_t m_ChildCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;
    KINETRA_RECORD(Blend1dDataConstant)
};

struct MotionNeighborList
{
    uint32_t m_Count = 0;
    OffsetPtr<uint32_t> m_NeighborArray;
    KINETRA_RECORD(MotionNeighborList)
};

struct Blend2dDataConstant
{
    uint32_t m_ChildCount = 0;
    OffsetPtr<Vector2f> m_ChildPositionArray;
    uint32_t m_ChildMagnitudeCount = 0;
    OffsetPtr<float> m_ChildMagnitudeArray;
    uint32_t m_ChildPairVectorCount = 0;
    OffsetPtr<Vector2f> m_ChildPairVectorArray;
    uint32_t m_ChildPairAvgMagInvCount = 0;
    OffsetPtr<float> m_ChildPairAvgMagInvArray;
    uint32_t m_ChildNeighborListCount = 0;
    OffsetPtr<MotionNeighborList> m_ChildNeighborListArray;
    KINETRA_RECORD(Blend2dDataConstant)
};

struct BlendDirectDataConstant
{
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildBlendEventIDArray;
    bool m_NormalizedBlendValues = false;
    KINETRA_RECORD(BlendDirectDataConstant)
};

// Blend types.
enum BlendType : uint32_t
{
    kBlend1d = 0,
    kBlendSimpleDirectional2d = 1,
    kBlendFreeformDirectional2d = 2,
    kBlendFreeformCartesian2d = 3,
    kBlendDirect = 4,
};

// Serialized version 2 (version 1 kept the thresholds in the node).
struct BlendTreeNodeConstant
{
    uint32_t m_BlendType = 0;
    uint32_t m_BlendEventID = kNoBlendEvent;
    uint32_t m_BlendEventYID = kNoBlendEvent;
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    OffsetPtr<BlendDirectDataConstant> m_BlendDirectData;
    uint32_t m_ClipID = kNoClip;
    float m_Duration = 0.0f;
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;
    KINETRA_RECORD(BlendTreeNodeConstant)
};

struct BlendTreeConstant
{
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray;
    KINETRA_RECORD(BlendTreeConstant)
};

// Only while converting data stored at state version 2 or lower.
struct LeafInfoConstant
{
    uint32_t m_IDCount = 0;
    OffsetPtr<uint32_t> m_IDArray;
    uint32_t m_IndexOffset = 0;
    KINETRA_RECORD(LeafInfoConstant)
};

// Serialized version 3.
struct StateConstant
{
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;
    uint32_t m_BlendTreeConstantIndexCount = 0;
    OffsetPtr<int32_t> m_BlendTreeConstantIndexArray;
    uint32_t m_BlendTreeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    uint32_t m_SpeedParamID = 0;
    uint32_t m_MirrorParamID = 0;
    uint32_t m_CycleOffsetParamID = 0;
    float m_Speed = 1.0f;
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = true;
    bool m_WriteDefaultValues = true;
    bool m_Loop = false;
    bool m_Mirror = false;
    KINETRA_RECORD(StateConstant)
};

struct StateMachineConstant
{
    uint32_t m_StateConstantCount = 0;
    OffsetPtr<OffsetPtr<StateConstant>> m_StateConstantArray;
    uint32_t m_AnyStateTransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    uint32_t m_SelectorStateConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorStateConstant>> m_SelectorStateConstantArray;
    uint32_t m_DefaultState = 0;
    uint32_t m_MotionSetCount = 0;
    KINETRA_RECORD(StateMachineConstant)
};

struct SkeletonMaskElement
{
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;
    KINETRA_RECORD(SkeletonMaskElement)
};

struct SkeletonMask
{
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonMaskElement> m_Data;
    KINETRA_RECORD(SkeletonMask)
};

// 96 bits over the parts of a humanoid pose, as the layer stores them.
struct LayerBodyMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    static const char* GetTypeString() { return "HumanPoseMask"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static constexpr bool kMightContainPPtr = false;
};

// Layer blending modes; any value but additive overrides.
constexpr int32_t kLayerBlendingAdditive = 1;

struct LayerConstant
{
    uint32_t m_StateMachineIndex = 0;
    uint32_t m_StateMachineMotionSetIndex = 0;
    LayerBodyMask m_BodyMask;
    OffsetPtr<SkeletonMask> m_SkeletonMask;
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = 0;
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;
    KINETRA_RECORD(LayerConstant)
};

struct ControllerConstant
{
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineConstant>> m_StateMachineArray;
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<ValueArray> m_DefaultValues;
    KINETRA_RECORD(ControllerConstant)
};

#undef KINETRA_RECORD

// An empty root (all counts 0, all pointers null) from the allocator.
ControllerConstant* CreateEmptyControllerConstant(memory::Allocator& allocator);

// The blend tree a state plays for a motion set, or null when it has none
// (or the index is outside its arrays).
const BlendTreeConstant* StateBlendTree(const StateConstant& state, uint32_t motionSet);

// Checks every index the constant holds against the arrays it indexes
// (layers to state machines and motion sets, default states, transition and
// selector destinations, blend-tree indices, child and clip indices, value
// indices). clipCount bounds leaf clip indices. False with *reason set (a
// static text) on the first bad index.
bool ValidateControllerConstant(const ControllerConstant& constant, uint32_t clipCount, const char** reason);

// Releases a constant assembled at run time from separately allocated
// pieces (one layer, one state machine with one state and one blend tree);
// null is ignored.
void DestroyRuntimeControllerConstant(ControllerConstant* constant, memory::Allocator& allocator);
// The root's two pointer arrays, then the root.
void DestroyControllerConstantParts(ControllerConstant* constant, memory::Allocator& allocator);
// States, any-state transitions and selector states arrays, then the record.
void DestroyStateMachineConstantParts(StateMachineConstant* stateMachine, memory::Allocator& allocator);
// Transitions, blend-tree indices and blend trees arrays, then the record.
void DestroyStateConstantParts(StateConstant* state, memory::Allocator& allocator);

// Field renames of stored constants, registered once at start-up.
void RegisterKinetraFieldRenames();
void RegisterStateConstantRename();
}

// Stored blend positions: their Vector2f nodes carry meta flag 0x200000.
template<>
struct BlobElementFlags<Vector2f>
{
    static constexpr FieldMetaFlags value = 0x200000;
};

// The typed value store as stored: six counted arrays, the bools padded to 4.
template<>
struct SerializeExternal<kinetra::ValueArray>
{
    static const char* GetTypeString() { return "ValueArray"; }
    template<class TransferFunction>
    static void Transfer(kinetra::ValueArray& values, TransferFunction& transfer);
};
