/*
 * Moves controller constants to and from serialized data, checks a finished constant and releases
 * constants that were allocated piece by piece. Each record's Transfer hands its fields over in a
 * fixed order, which is also the field order of a streamed form, so the calls cannot be shuffled
 * freely. When the safe-read transfer meets data of a lower version, the same methods then adapt
 * what they read: thresholds go into a record of their own and leaf clip ids are renumbered.
 * ValidateControllerConstant is a separate pass that checks arrays, pointers and indices, first
 * for state machines, then layers, then parameters. The destroy functions free contents before the
 * arrays that lead to them.
 */
#include "Runtime/Animator/ControllerConstant.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace kinetra
{
// An offset array stored under a name of its own.
template<class TransferFunction, class T>
void TransferNamedOffsetArray(TransferFunction& transfer, OffsetPtr<T>& data, uint32_t& count, const char* name)
{
    // The wrapper ties pointer and count together so that reading fills both, with storage from
    // the transfer's allocator. It serves callers whose stored name cannot simply be the spelling
    // of the member expression, such as data->m_ChildThresholdArray.
    auto array = MakeOffsetPtrArray(data, count, transfer.GetAllocator());
    transfer.Transfer(array, name);
}

template<class TransferFunction>
void ConditionConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ConditionMode);
    TRANSFER(m_EventID);
    TRANSFER(m_EventThreshold);
    TRANSFER(m_ExitTime);
}

template<class TransferFunction>
void TransitionConstant::Transfer(TransferFunction& transfer)
{
    // The conditions are an array of pointers to records, so both the array and each of its
    // entries can be null; ConditionsPresent tests the two levels separately.
    TRANSFER_OFFSET_ARRAY(m_ConditionConstantArray, m_ConditionConstantCount);
    TRANSFER(m_DestinationState);
    TRANSFER(m_FullPathID);
    TRANSFER(m_ID);
    TRANSFER(m_UserID);
    TRANSFER(m_TransitionDuration);
    TRANSFER(m_TransitionOffset);
    TRANSFER(m_ExitTime);
    TRANSFER(m_HasExitTime);
    TRANSFER(m_HasFixedDuration);
    // The two flags can leave the stream off a four-byte boundary. The padding puts
    // m_InterruptionSource back on one, and the second Align below does the same for whatever
    // follows the record.
    transfer.Align();
    TRANSFER(m_InterruptionSource);
    TRANSFER(m_OrderedInterruption);
    TRANSFER(m_CanTransitionToSelf);
    transfer.Align();
}

template<class TransferFunction>
void SelectorTransitionConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Destination);
    TRANSFER_OFFSET_ARRAY(m_ConditionConstantArray, m_ConditionConstantCount);
}

template<class TransferFunction>
void SelectorStateConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_TransitionConstantArray, m_TransitionConstantCount);
    TRANSFER(m_FullPathID);
    TRANSFER(m_IsEntry);
    transfer.Align();
}

template<class TransferFunction>
void Blend1dDataConstant::Transfer(TransferFunction& transfer)
{
    // This count belongs to the data record and is stored apart from the node's own m_ChildCount.
    // Nothing here forces the two to agree; BlendDataValid later requires this one to be at least
    // as large.
    TRANSFER_OFFSET_ARRAY(m_ChildThresholdArray, m_ChildCount);
}

template<class TransferFunction>
void MotionNeighborList::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_NeighborArray, m_Count);
}

template<class TransferFunction>
void Blend2dDataConstant::Transfer(TransferFunction& transfer)
{
    // Five arrays with five independent counts. For a node with n children the pair arrays need n
    // * n entries, while positions, magnitudes and neighbor lists need n; which of them must be
    // there depends on the blend type and is decided in BlendDataValid.
    TRANSFER_OFFSET_ARRAY(m_ChildPositionArray, m_ChildCount);
    TRANSFER_OFFSET_ARRAY(m_ChildMagnitudeArray, m_ChildMagnitudeCount);
    TRANSFER_OFFSET_ARRAY(m_ChildPairVectorArray, m_ChildPairVectorCount);
    TRANSFER_OFFSET_ARRAY(m_ChildPairAvgMagInvArray, m_ChildPairAvgMagInvCount);
    TRANSFER_OFFSET_ARRAY(m_ChildNeighborListArray, m_ChildNeighborListCount);
}

template<class TransferFunction>
void BlendDirectDataConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_ChildBlendEventIDArray, m_ChildCount);
    TRANSFER(m_NormalizedBlendValues);
    transfer.Align();
}

template<class TransferFunction>
void BlendTreeNodeConstant::Transfer(TransferFunction& transfer)
{
    // Tied to the version test at the end of this method. If the layout changes again, raise the
    // number and add a branch for the versions below it, or data written earlier will be read as
    // if it had the new layout.
    transfer.SetVersion(2);
    TRANSFER(m_BlendType);
    TRANSFER(m_BlendEventID);
    TRANSFER(m_BlendEventYID);
    TRANSFER_OFFSET_ARRAY(m_ChildIndices, m_ChildCount);
    TRANSFER(m_Blend1dData);
    TRANSFER(m_Blend2dData);
    TRANSFER(m_BlendDirectData);
    TRANSFER(m_ClipID);
    TRANSFER(m_Duration);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_Mirror);
    transfer.Align();
    // Only the safe-read transfer gets this code; for other transfers the branch is discarded at
    // compile time. It can ask for the stored version and pick up a field by name, which is why
    // the thresholds can still be fetched after the node's other fields.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Version 1 kept the thresholds in the node itself.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            // Version 1 data has no separate threshold record, so m_Blend1dData is normally still
            // null here and needs a target before the array can be read into it. This happens
            // whatever the node's blend type is, so a non-null m_Blend1dData does not by itself
            // mean a 1D node.
            if (m_Blend1dData.IsNull())
                m_Blend1dData.Set(BlobTransferDetail::NewBlobRecord<Blend1dDataConstant>(transfer.GetAllocator(), 8));
            if (Blend1dDataConstant* data = m_Blend1dData.Get())
                TransferNamedOffsetArray(transfer, data->m_ChildThresholdArray, data->m_ChildCount, "m_ChildThresholdArray");
        }
    }
}

template<class TransferFunction>
void BlendTreeConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_NodeArray, m_NodeCount);
}

template<class TransferFunction>
void LeafInfoConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_IDArray, m_IDCount);
    TRANSFER(m_IndexOffset);
}

namespace
{
// Renumbers leaf clip ids through the leaf tables of an old state: an id
// found at position l of an entry becomes that entry's offset plus l; the
// last match wins.
void RenumberLeafClips(StateConstant& state, const LeafInfoConstant* leaves, uint32_t leafCount)
{
    // Example: entry 0 holds ids {7, 9} with offset 0 and entry 1 holds {4} with offset 2. A leaf
    // with clip id 9 becomes 0 + 1 = 1 and one with id 4 becomes 2 + 0 = 2. An id found in no
    // entry keeps its value. Runs before validation, so missing trees, nodes and id arrays are
    // skipped here instead of being assumed present.
    for (uint32_t t = 0; t < state.m_BlendTreeCount; ++t)
    {
        BlendTreeConstant* tree = state.m_BlendTreeConstantArray[t].Get();
        for (uint32_t n = 0; tree != nullptr && n < tree->m_NodeCount; ++n)
        {
            BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
            if (node == nullptr)
                continue;
            // The search compares with the id as it was read, not with the running result.
            // Otherwise an id already renumbered could match a later entry and be renumbered a
            // second time.
            const uint32_t original = node->m_ClipID;
            uint32_t renumbered = original;
            for (uint32_t e = 0; e < leafCount; ++e)
            {
                const uint32_t* ids = leaves[e].m_IDArray.Get();
                for (uint32_t l = 0; ids != nullptr && l < leaves[e].m_IDCount; ++l)
                {
                    if (ids[l] == original)
                        renumbered = leaves[e].m_IndexOffset + l;
                }
            }
            node->m_ClipID = renumbered;
        }
    }
}
}

template<class TransferFunction>
void StateConstant::Transfer(TransferFunction& transfer)
{
    // The version tests below are cumulative: version 1 data takes both branches, version 2 data
    // only the second, and version 3 data neither.
    transfer.SetVersion(3);
    TRANSFER_OFFSET_ARRAY(m_TransitionConstantArray, m_TransitionConstantCount);
    TRANSFER_OFFSET_ARRAY(m_BlendTreeConstantIndexArray, m_BlendTreeConstantIndexCount);
    // The trees have to be read before the renumbering at the end of this method, which walks them
    // through this array and rewrites their nodes in place.
    TRANSFER_OFFSET_ARRAY(m_BlendTreeConstantArray, m_BlendTreeCount);
    TRANSFER(m_NameID);
    TRANSFER(m_PathID);
    TRANSFER(m_FullPathID);
    TRANSFER(m_TagID);
    TRANSFER(m_SpeedParamID);
    TRANSFER(m_MirrorParamID);
    TRANSFER(m_CycleOffsetParamID);
    TRANSFER(m_Speed);
    TRANSFER(m_CycleOffset);
    TRANSFER(m_IKOnFeet);
    TRANSFER(m_WriteDefaultValues);
    TRANSFER(m_Loop);
    TRANSFER(m_Mirror);
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Overrides whatever the transfer above left in the field, so a state from version 1 data
        // starts without an offset.
        if (transfer.IsVersionSmallerOrEqual(1))
            m_CycleOffset = 0.0f;
        if (transfer.IsVersionSmallerOrEqual(2))
        {
            // A temporary list in the controller's allocator, not kept.
            uint32_t leafCount = 0;
            OffsetPtr<LeafInfoConstant> leaves;
            TransferNamedOffsetArray(transfer, leaves, leafCount, "m_LeafInfoArray");
            // The pointer is tested as well as the count, so a missing table gives zero entries
            // and every clip id stays as it was read.
            RenumberLeafClips(*this, leaves.Get(), leaves.IsNull() ? 0 : leafCount);
        }
    }
}

template<class TransferFunction>
void StateMachineConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_StateConstantArray, m_StateConstantCount);
    TRANSFER_OFFSET_ARRAY(m_AnyStateTransitionConstantArray, m_AnyStateTransitionConstantCount);
    TRANSFER_OFFSET_ARRAY(m_SelectorStateConstantArray, m_SelectorStateConstantCount);
    // An index into m_StateConstantArray. A machine without states is valid only if this is 0.
    TRANSFER(m_DefaultState);
    TRANSFER(m_MotionSetCount);
}

template<class TransferFunction>
void SkeletonMaskElement::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_PathHash);
    TRANSFER(m_Weight);
}

template<class TransferFunction>
void SkeletonMask::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_Data, m_Count);
}

template<class TransferFunction>
void LayerBodyMask::Transfer(TransferFunction& transfer)
{
    TRANSFER(word0);
    TRANSFER(word1);
    TRANSFER(word2);
}

template<class TransferFunction>
void LayerConstant::Transfer(TransferFunction& transfer)
{
    // Layers refer to state machines by index, so several can share one machine and pick different
    // blend trees from its states through the motion set index on the next line.
    TRANSFER(m_StateMachineIndex);
    TRANSFER(m_StateMachineMotionSetIndex);
    TRANSFER(m_BodyMask);
    TRANSFER(m_SkeletonMask);
    TRANSFER(m_Binding);
    // The cast is part of the stored field name. Writing plain TRANSFER here would change the
    // name, and a transfer that matches fields by name would no longer find the value.
    transfer.Transfer(m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
    TRANSFER(m_DefaultWeight);
    TRANSFER(m_IKPass);
    TRANSFER(m_SyncedLayerAffectsTiming);
    transfer.Align();
}

template<class TransferFunction>
void ControllerConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER_OFFSET_ARRAY(m_LayerArray, m_LayerCount);
    TRANSFER_OFFSET_ARRAY(m_StateMachineArray, m_StateMachineCount);
    TRANSFER(m_Values);
    TRANSFER(m_DefaultValues);
}

ControllerConstant* CreateEmptyControllerConstant(memory::Allocator& allocator)
{
    // The record comes from the given allocator and has to be released through the same one.
    return NewRuntimeRecord<ControllerConstant>(allocator);
}

const BlendTreeConstant* StateBlendTree(const StateConstant& state, uint32_t motionSet)
{
    // Looks the tree up in two steps: motion set to index, then index to tree. With an index array
    // of {0, -1}, motion set 0 gives tree 0 and motion set 1 gives null, meaning nothing to play.
    // A state may list fewer entries than its machine has motion sets, because validation does not
    // compare the two counts; the missing ones give null here too.
    if (motionSet >= state.m_BlendTreeConstantIndexCount || state.m_BlendTreeConstantIndexArray.IsNull())
        return nullptr;
    const int32_t index = state.m_BlendTreeConstantIndexArray[motionSet];
    // The sign is tested before the cast, since -1 as an unsigned number would be a huge index.
    if (index < 0 || uint32_t(index) >= state.m_BlendTreeCount || state.m_BlendTreeConstantArray.IsNull())
        return nullptr;
    return state.m_BlendTreeConstantArray[uint32_t(index)].Get();
}

namespace
{
// An array with a count must have its elements.
template<class T>
bool ArrayPresent(const OffsetPtr<T>& data, uint32_t count)
{
    return count == 0 || !data.IsNull();
}

bool DestinationValid(uint32_t destination, const StateMachineConstant& stateMachine)
{
    // Destinations share one number range: small values are state indices, values from
    // kSelectorStateOffset up are selector indices, and 0xFFFFFFFF is accepted as it is. With
    // three states and two selectors, 0 to 2 pass, as do kSelectorStateOffset and
    // kSelectorStateOffset + 1, while 3 fails.
    if (destination == 0xFFFFFFFFu || destination < stateMachine.m_StateConstantCount)
        return true;
    // The first comparison guards the subtraction, which would wrap around for a smaller value.
    return destination >= kSelectorStateOffset && destination - kSelectorStateOffset < stateMachine.m_SelectorStateConstantCount;
}

bool ConditionsPresent(const OffsetPtr<OffsetPtr<ConditionConstant>>& array, uint32_t count)
{
    // Checks presence only: condition modes and parameter ids are not looked at. The array itself
    // must be tested first because the loop indexes it.
    if (!ArrayPresent(array, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (array[i].IsNull())
            return false;
    }
    return true;
}

bool TransitionsValid(const OffsetPtr<OffsetPtr<TransitionConstant>>& array, uint32_t count, const StateMachineConstant& stateMachine)
{
    if (!ArrayPresent(array, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant* transition = array[i].Get();
        // The null test has to stay first; the two checks after it read through the pointer.
        if (transition == nullptr || !DestinationValid(transition->m_DestinationState, stateMachine) ||
            !ConditionsPresent(transition->m_ConditionConstantArray, transition->m_ConditionConstantCount))
            return false;
    }
    return true;
}

bool BlendDataValid(const BlendTreeNodeConstant& node)
{
    // The node's child count is the measure for everything below. A data record may hold more
    // entries than there are children but not fewer, and a node without children needs no data at
    // all.
    const uint32_t n = node.m_ChildCount;
    if (n == 0)
        return true;
    switch (node.m_BlendType)
    {
        case kBlend1d:
        {
            const Blend1dDataConstant* data = node.m_Blend1dData.Get();
            return data != nullptr && data->m_ChildCount >= n && !data->m_ChildThresholdArray.IsNull();
        }
        case kBlendSimpleDirectional2d:
        case kBlendFreeformDirectional2d:
        case kBlendFreeformCartesian2d:
        {
            const Blend2dDataConstant* data = node.m_Blend2dData.Get();
            if (data == nullptr || data->m_ChildCount < n || data->m_ChildPositionArray.IsNull())
                return false;
            // The simple directional type needs positions and nothing more, so it leaves before
            // the pair, magnitude and neighbor checks that apply to the freeform types.
            if (node.m_BlendType == kBlendSimpleDirectional2d)
                return true;
            // Multiplied in 64 bits because the product can exceed 32: with 65536 children, a
            // 32-bit result would be 0 and any pair array would appear large enough.
            const uint64_t pairs = uint64_t(n) * n;
            if (data->m_ChildPairVectorCount < pairs || data->m_ChildPairAvgMagInvCount < pairs ||
                data->m_ChildPairVectorArray.IsNull() || data->m_ChildPairAvgMagInvArray.IsNull() ||
                data->m_ChildNeighborListCount < n || data->m_ChildNeighborListArray.IsNull())
                return false;
            // Only the directional freeform type needs magnitudes; a cartesian node passes without
            // them.
            if (node.m_BlendType == kBlendFreeformDirectional2d &&
                (data->m_ChildMagnitudeCount < n || data->m_ChildMagnitudeArray.IsNull()))
                return false;
            for (uint32_t i = 0; i < n; ++i)
            {
                const MotionNeighborList& list = data->m_ChildNeighborListArray[i];
                if (!ArrayPresent(list.m_NeighborArray, list.m_Count))
                    return false;
                for (uint32_t k = 0; k < list.m_Count; ++k)
                {
                    // Neighbors are positions among this node's children, not node indices in the
                    // tree: with three children, 0 to 2 are allowed. An empty list is valid.
                    if (list.m_NeighborArray[k] >= n)
                        return false;
                }
            }
            return true;
        }
        case kBlendDirect:
        {
            const BlendDirectDataConstant* data = node.m_BlendDirectData.Get();
            return data != nullptr && data->m_ChildCount >= n && !data->m_ChildBlendEventIDArray.IsNull();
        }
        default:
            return true;
    }
}

bool BlendTreeValid(const BlendTreeConstant& tree, uint32_t clipCount, const char** reason)
{
    // The pattern used for failures from here on: the comma expression stores the message and then
    // yields false. The messages are string literals, so the caller may keep the pointer and must
    // not free it.
    if (!ArrayPresent(tree.m_NodeArray, tree.m_NodeCount))
        return (*reason = "a blend tree has no node array"), false;
    for (uint32_t n = 0; n < tree.m_NodeCount; ++n)
    {
        const BlendTreeNodeConstant* node = tree.m_NodeArray[n].Get();
        if (node == nullptr)
            return (*reason = "a blend tree node is missing"), false;
        if (!ArrayPresent(node->m_ChildIndices, node->m_ChildCount))
            return (*reason = "a blend tree node has no child array"), false;
        // Children come after their parent, so every node's weight is
        // written before the walk reaches it.
        for (uint32_t k = 0; k < node->m_ChildCount; ++k)
        {
            const uint32_t child = node->m_ChildIndices[k];
            // Requiring a larger index than the parent's also rules out cycles. In a tree of three
            // nodes, node 0 may name 1 and 2 and node 1 may name 2, but node 2 can have no
            // children.
            if (child <= n || child >= tree.m_NodeCount)
                return (*reason = "a blend tree child index is out of range"), false;
        }
        // Applies to nodes with children too, not just leaves. With two clips, ids 0 and 1 and the
        // marker kNoClip pass.
        if (node->m_ClipID != kNoClip && node->m_ClipID >= clipCount)
            return (*reason = "a blend tree leaf names a clip past the clip list"), false;
        if (!BlendDataValid(*node))
            return (*reason = "a blend node's data does not cover its children"), false;
    }
    return true;
}

bool ValuesValid(const ValueArrayConstant* values, const ValueArray* defaults, const char** reason)
{
    // A controller without a parameter table is accepted as it is.
    if (values == nullptr)
        return true;
    if (!ArrayPresent(values->m_ValueArray, values->m_Count))
        return (*reason = "the parameter table has no entries"), false;
    // Value arrays made from the table hold one entry per parameter of a
    // kind: an index must fit those as well as the stored defaults.
    uint32_t kinds[10] = {};
    // Counting has to finish before any index is checked, since a parameter may use an index
    // larger than the number of its kind seen so far. Triggers are counted as bools because both
    // live in the bool array: one bool and one trigger give a count of 2, so indices 0 and 1 are
    // valid for either.
    for (uint32_t i = 0; i < values->m_Count; ++i)
    {
        const uint32_t type = values->m_ValueArray[i].m_Type == kTriggerType ? uint32_t(kBoolType) : values->m_ValueArray[i].m_Type;
        // Type numbers come from the data, so they are bounded before being used as an index into
        // kinds.
        if (type < 10)
            ++kinds[type];
    }
    for (uint32_t i = 0; i < values->m_Count; ++i)
    {
        const ValueConstant& value = values->m_ValueArray[i];
        const uint32_t kind = value.m_Type == kTriggerType ? uint32_t(kBoolType) : value.m_Type;
        const bool stored = kind == kFloatType || kind == kIntType || kind == kBoolType || kind == kPositionType ||
                            kind == kQuaternionType || kind == kScaleType;
        // The stored test comes first so that kinds is never indexed with an unknown type number.
        // This relies on every kind listed above being below 10; a new kind with storage needs an
        // entry in that list, in the switch below and, if its number is larger, a bigger array.
        if (stored && value.m_Index >= kinds[kind])
            return (*reason = "a parameter's value index is past its typed array"), false;
        uint32_t size = 0;
        // The second limit is the size of the matching default array. Two float parameters but one
        // stored float default means index 1 passes the count above and fails here. Without a
        // default record every size is 0, so any parameter with storage is rejected.
        switch (value.m_Type)
        {
            case kBoolType:
            case kTriggerType: size = defaults != nullptr ? defaults->m_BoolCount : 0; break;
            case kIntType: size = defaults != nullptr ? defaults->m_IntCount : 0; break;
            case kFloatType: size = defaults != nullptr ? defaults->m_FloatCount : 0; break;
            case kPositionType: size = defaults != nullptr ? defaults->m_PositionCount : 0; break;
            case kQuaternionType: size = defaults != nullptr ? defaults->m_QuaternionCount : 0; break;
            case kScaleType: size = defaults != nullptr ? defaults->m_ScaleCount : 0; break;
            default: continue; // kinds without storage
        }
        if (value.m_Index >= size)
            return (*reason = "a parameter's value index is past its typed array"), false;
    }
    // The checks above used the default counts as plain numbers; this makes sure that each nonzero
    // count has an array behind it.
    if (defaults != nullptr &&
        (!ArrayPresent(defaults->m_BoolValues, defaults->m_BoolCount) || !ArrayPresent(defaults->m_IntValues, defaults->m_IntCount) ||
         !ArrayPresent(defaults->m_FloatValues, defaults->m_FloatCount) ||
         !ArrayPresent(defaults->m_PositionValues, defaults->m_PositionCount) ||
         !ArrayPresent(defaults->m_QuaternionValues, defaults->m_QuaternionCount) ||
         !ArrayPresent(defaults->m_ScaleValues, defaults->m_ScaleCount)))
        return (*reason = "a default value array is missing"), false;
    return true;
}
}

bool ValidateControllerConstant(const ControllerConstant& constant, uint32_t clipCount, const char** reason)
{
    const char* unused = nullptr;
    // Lets the helpers write a message without testing for null. On success the caller's pointer
    // is left as it was, so it means something only when the result is false.
    if (reason == nullptr)
        reason = &unused;
    if (!ArrayPresent(constant.m_LayerArray, constant.m_LayerCount) ||
        !ArrayPresent(constant.m_StateMachineArray, constant.m_StateMachineCount))
        return (*reason = "the layer or state machine array is missing"), false;
    // State machines come before layers because the layer loop dereferences the machine a layer
    // names and depends on it having been found present here.
    for (uint32_t s = 0; s < constant.m_StateMachineCount; ++s)
    {
        const StateMachineConstant* stateMachine = constant.m_StateMachineArray[s].Get();
        if (stateMachine == nullptr)
            return (*reason = "a state machine is missing"), false;
        if (!ArrayPresent(stateMachine->m_StateConstantArray, stateMachine->m_StateConstantCount) ||
            !ArrayPresent(stateMachine->m_SelectorStateConstantArray, stateMachine->m_SelectorStateConstantCount))
            return (*reason = "a state machine's arrays are missing"), false;
        // Each motion set is played by a layer: a larger count is not data
        // but a size the per-instance blocks would allocate without bound.
        if (stateMachine->m_MotionSetCount > std::max<uint32_t>(constant.m_LayerCount, 1))
            return (*reason = "a state machine has more motion sets than the controller has layers"), false;
        // The index must name an existing state, except that a machine with no states is accepted
        // with the value 0.
        if (stateMachine->m_DefaultState >= stateMachine->m_StateConstantCount &&
            !(stateMachine->m_StateConstantCount == 0 && stateMachine->m_DefaultState == 0))
            return (*reason = "a default state is out of range"), false;
        if (!TransitionsValid(stateMachine->m_AnyStateTransitionConstantArray, stateMachine->m_AnyStateTransitionConstantCount, *stateMachine))
            return (*reason = "an any-state transition is invalid or leads out of range"), false;
        for (uint32_t i = 0; i < stateMachine->m_SelectorStateConstantCount; ++i)
        {
            const SelectorStateConstant* selector = stateMachine->m_SelectorStateConstantArray[i].Get();
            if (selector == nullptr || !ArrayPresent(selector->m_TransitionConstantArray, selector->m_TransitionConstantCount))
                return (*reason = "a selector state is missing"), false;
            for (uint32_t t = 0; t < selector->m_TransitionConstantCount; ++t)
            {
                const SelectorTransitionConstant* transition = selector->m_TransitionConstantArray[t].Get();
                if (transition == nullptr || !DestinationValid(transition->m_Destination, *stateMachine) ||
                    !ConditionsPresent(transition->m_ConditionConstantArray, transition->m_ConditionConstantCount))
                    return (*reason = "a selector transition leads out of range"), false;
            }
        }
        for (uint32_t i = 0; i < stateMachine->m_StateConstantCount; ++i)
        {
            const StateConstant* state = stateMachine->m_StateConstantArray[i].Get();
            if (state == nullptr)
                return (*reason = "a state is missing"), false;
            if (!TransitionsValid(state->m_TransitionConstantArray, state->m_TransitionConstantCount, *stateMachine))
                return (*reason = "a state's transition is invalid or leads out of range"), false;
            if (!ArrayPresent(state->m_BlendTreeConstantIndexArray, state->m_BlendTreeConstantIndexCount) ||
                !ArrayPresent(state->m_BlendTreeConstantArray, state->m_BlendTreeCount))
                return (*reason = "a state's blend tree arrays are missing"), false;
            for (uint32_t k = 0; k < state->m_BlendTreeConstantIndexCount; ++k)
            {
                const int32_t index = state->m_BlendTreeConstantIndexArray[k];
                // The only negative value allowed is -1, which StateBlendTree turns into a null
                // tree.
                if (index < -1 || (index >= 0 && uint32_t(index) >= state->m_BlendTreeCount))
                    return (*reason = "a state's blend tree index is out of range"), false;
            }
            for (uint32_t k = 0; k < state->m_BlendTreeCount; ++k)
            {
                const BlendTreeConstant* tree = state->m_BlendTreeConstantArray[k].Get();
                if (tree == nullptr)
                    return (*reason = "a blend tree is missing"), false;
                // The helper has already set the reason, so it is passed on unchanged.
                if (!BlendTreeValid(*tree, clipCount, reason))
                    return false;
            }
        }
    }
    for (uint32_t l = 0; l < constant.m_LayerCount; ++l)
    {
        const LayerConstant* layer = constant.m_LayerArray[l].Get();
        if (layer == nullptr)
            return (*reason = "a layer is missing"), false;
        if (layer->m_StateMachineIndex >= constant.m_StateMachineCount)
            return (*reason = "a layer's state machine index is out of range"), false;
        const StateMachineConstant& stateMachine = *constant.m_StateMachineArray[layer->m_StateMachineIndex];
        // A machine that declares no motion sets is still accepted for a layer that uses index 0.
        if (layer->m_StateMachineMotionSetIndex >= stateMachine.m_MotionSetCount &&
            !(stateMachine.m_MotionSetCount == 0 && layer->m_StateMachineMotionSetIndex == 0))
            return (*reason = "a layer's motion set index is out of range"), false;
        if (const SkeletonMask* mask = layer->m_SkeletonMask.Get(); mask != nullptr && !ArrayPresent(mask->m_Data, mask->m_Count))
            return (*reason = "a skeleton mask has no elements"), false;
    }
    return ValuesValid(constant.m_Values.Get(), constant.m_DefaultValues.Get(), reason);
}

void DestroyStateConstantParts(StateConstant* state, memory::Allocator& allocator)
{
    if (state == nullptr)
        return;
    // Frees the pointer arrays and the state record, but not the transitions and blend trees the
    // arrays lead to. The caller releases those first, while the arrays can still be read. The
    // record goes last because its fields supply the addresses.
    if (!state->m_TransitionConstantArray.IsNull())
        allocator.Deallocate(state->m_TransitionConstantArray.Get());
    if (!state->m_BlendTreeConstantIndexArray.IsNull())
        allocator.Deallocate(state->m_BlendTreeConstantIndexArray.Get());
    if (!state->m_BlendTreeConstantArray.IsNull())
        allocator.Deallocate(state->m_BlendTreeConstantArray.Get());
    allocator.Deallocate(state);
}

void DestroyStateMachineConstantParts(StateMachineConstant* stateMachine, memory::Allocator& allocator)
{
    if (stateMachine == nullptr)
        return;
    // The same division of work as for a state: states, any-state transitions and selectors are
    // left to the caller, and only the arrays that point to them go here.
    if (!stateMachine->m_StateConstantArray.IsNull())
        allocator.Deallocate(stateMachine->m_StateConstantArray.Get());
    if (!stateMachine->m_AnyStateTransitionConstantArray.IsNull())
        allocator.Deallocate(stateMachine->m_AnyStateTransitionConstantArray.Get());
    if (!stateMachine->m_SelectorStateConstantArray.IsNull())
        allocator.Deallocate(stateMachine->m_SelectorStateConstantArray.Get());
    allocator.Deallocate(stateMachine);
}

void DestroyControllerConstantParts(ControllerConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    // Leaves layers, state machines and both value records alone; DestroyRuntimeControllerConstant
    // shows the order in which they are released before this call.
    if (!constant->m_LayerArray.IsNull())
        allocator.Deallocate(constant->m_LayerArray.Get());
    if (!constant->m_StateMachineArray.IsNull())
        allocator.Deallocate(constant->m_StateMachineArray.Get());
    allocator.Deallocate(constant);
}
}

// Defined in BlendTree.cpp.
namespace kinetra
{
void DestroyBlendTreeConstant(BlendTreeConstant* tree, memory::Allocator& allocator);

void DestroyRuntimeControllerConstant(ControllerConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    // Follows only the first state machine, its first state and that state's first blend tree, so
    // this fits only the single-clip form. All pointers are fetched before anything is freed,
    // because the arrays holding them disappear further down.
    StateMachineConstant* stateMachine = constant->m_StateMachineCount != 0 ? constant->m_StateMachineArray[0].Get() : nullptr;
    StateConstant* state = stateMachine != nullptr && stateMachine->m_StateConstantCount != 0
        ? stateMachine->m_StateConstantArray[0].Get()
        : nullptr;
    if (state != nullptr && state->m_BlendTreeCount != 0)
        DestroyBlendTreeConstant(state->m_BlendTreeConstantArray[0].Get(), allocator);
    // State and machine may be null here when the constant is incomplete; both functions return at
    // once in that case.
    DestroyStateConstantParts(state, allocator);
    DestroyStateMachineConstantParts(stateMachine, allocator);
    // The layer's address is stored in m_LayerArray, which DestroyControllerConstantParts frees,
    // so the layer has to go before that call.
    if (constant->m_LayerCount != 0 && !constant->m_LayerArray[0].IsNull())
        allocator.Deallocate(constant->m_LayerArray[0].Get());
    DestroyValueArray(constant->m_DefaultValues.Get(), allocator);
    DestroyValueArrayConstant(constant->m_Values.Get(), allocator);
    DestroyControllerConstantParts(constant, allocator);
}

void RegisterKinetraFieldRenames()
{
    // Each entry gives a type, a field name as found in data and the name the code transfers now.
    // The layer count and the layer array are both renamed, since an array read under a new name
    // is of no use without its count.
    RegisterFieldRename("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterFieldRename("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
    RegisterFieldRename("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterFieldRename("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}

void RegisterStateConstantRename()
{
    // The rename is bound to the type name, so m_ID in TransitionConstant, which is a field in its
    // own right, is not affected.
    RegisterFieldRename("StateConstant", "m_ID", "m_PathID");
}

// The Transfer bodies are templates defined in this source file, so other translation units can
// link only against the instantiations listed here. A new record type with its own Transfer needs
// a line as well.
INSTANTIATE_TEMPLATE_TRANSFER(ConditionConstant)
INSTANTIATE_TEMPLATE_TRANSFER(TransitionConstant)
INSTANTIATE_TEMPLATE_TRANSFER(SelectorTransitionConstant)
INSTANTIATE_TEMPLATE_TRANSFER(SelectorStateConstant)
INSTANTIATE_TEMPLATE_TRANSFER(Blend1dDataConstant)
INSTANTIATE_TEMPLATE_TRANSFER(MotionNeighborList)
INSTANTIATE_TEMPLATE_TRANSFER(Blend2dDataConstant)
INSTANTIATE_TEMPLATE_TRANSFER(BlendDirectDataConstant)
INSTANTIATE_TEMPLATE_TRANSFER(BlendTreeNodeConstant)
INSTANTIATE_TEMPLATE_TRANSFER(BlendTreeConstant)
INSTANTIATE_TEMPLATE_TRANSFER(LeafInfoConstant)
INSTANTIATE_TEMPLATE_TRANSFER(StateConstant)
INSTANTIATE_TEMPLATE_TRANSFER(StateMachineConstant)
INSTANTIATE_TEMPLATE_TRANSFER(SkeletonMaskElement)
INSTANTIATE_TEMPLATE_TRANSFER(SkeletonMask)
INSTANTIATE_TEMPLATE_TRANSFER(LayerBodyMask)
INSTANTIATE_TEMPLATE_TRANSFER(LayerConstant)
INSTANTIATE_TEMPLATE_TRANSFER(ControllerConstant)
}

template<class TransferFunction>
void SerializeExternal<kinetra::ValueArray>::Transfer(kinetra::ValueArray& values, TransferFunction& transfer)
{
    kinetra::TransferNamedOffsetArray(transfer, values.m_BoolValues, values.m_BoolCount, "m_BoolValues");
    // Bools take one byte each, so an odd number of them would leave the int count that follows
    // off its boundary. The other arrays are made of four-byte parts and need no padding between
    // them.
    transfer.Align();
    kinetra::TransferNamedOffsetArray(transfer, values.m_IntValues, values.m_IntCount, "m_IntValues");
    kinetra::TransferNamedOffsetArray(transfer, values.m_FloatValues, values.m_FloatCount, "m_FloatValues");
    kinetra::TransferNamedOffsetArray(transfer, values.m_PositionValues, values.m_PositionCount, "m_PositionValues");
    kinetra::TransferNamedOffsetArray(transfer, values.m_QuaternionValues, values.m_QuaternionCount, "m_QuaternionValues");
    kinetra::TransferNamedOffsetArray(transfer, values.m_ScaleValues, values.m_ScaleCount, "m_ScaleValues");
}
