/*
 * Turns controller descriptions made of vectors and strings into the linked constant records the
 * runtime evaluates. BuildControllerConstant works from the outside in: layers, then state
 * machines with their states, transitions and blend trees, and last the parameter list with its
 * defaults. Records and arrays are separate allocations from the allocator passed down through the
 * calls. Names become hashes on the way, so a condition or blend node finds its parameter only if
 * both were spelled alike. A second entry point builds the smallest such controller, for one clip
 * and no parameters.
 */
#include "Runtime/Animator/ControllerBuilder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Utilities/Hashes.h"

namespace kinetra
{
namespace
{
// Sets pointer and count together so that they agree, converting each element to T. An empty
// source gives a count of 0.
template<class T, class Source>
void FillArray(OffsetPtr<T>& data, uint32_t& count, const std::vector<Source>& source, memory::Allocator& allocator)
{
    count = uint32_t(source.size());
    T* elements = NewRuntimeArray<T>(source.size(), allocator);
    for (size_t i = 0; i < source.size(); ++i)
        elements[i] = T(source[i]);
    data = elements;
}

// An empty name means no parameter. It maps to kNoBlendEvent, which BlendParameterValue answers
// with 0 without searching the value list.
uint32_t HashOrNone(const std::string& name) { return name.empty() ? kNoBlendEvent : ControllerNameHash(name); }

OffsetPtr<ConditionConstant>* BuildConditions(const std::vector<ConditionDescription>& conditions, memory::Allocator& allocator)
{
    auto* array = NewRuntimeArray<OffsetPtr<ConditionConstant>>(conditions.size(), allocator);
    for (size_t i = 0; i < conditions.size(); ++i)
    {
        ConditionConstant* condition = NewRuntimeRecord<ConditionConstant>(allocator);
        condition->m_ConditionMode = conditions[i].mode;
        condition->m_EventID = ControllerNameHash(conditions[i].parameter);
        condition->m_EventThreshold = conditions[i].threshold;
        condition->m_ExitTime = conditions[i].exitTime;
        array[i] = condition;
    }
    return array;
}

// Serves both a state's own transitions and a state machine's any-state list. m_ID is the position
// within that one list, so IDs repeat between lists and identify a transition only together with
// its owner.
OffsetPtr<TransitionConstant>* BuildTransitions(const std::vector<TransitionDescription>& transitions, memory::Allocator& allocator)
{
    auto* array = NewRuntimeArray<OffsetPtr<TransitionConstant>>(transitions.size(), allocator);
    for (size_t i = 0; i < transitions.size(); ++i)
    {
        const TransitionDescription& source = transitions[i];
        TransitionConstant* transition = NewRuntimeRecord<TransitionConstant>(allocator);
        transition->m_ConditionConstantCount = uint32_t(source.conditions.size());
        transition->m_ConditionConstantArray = BuildConditions(source.conditions, allocator);
        transition->m_DestinationState = source.destination;
        transition->m_ID = uint32_t(i);
        transition->m_TransitionDuration = source.duration;
        transition->m_TransitionOffset = source.offset;
        transition->m_ExitTime = source.exitTime;
        transition->m_HasExitTime = source.hasExitTime;
        transition->m_HasFixedDuration = source.hasFixedDuration;
        transition->m_InterruptionSource = source.interruptionSource;
        transition->m_OrderedInterruption = source.orderedInterruption;
        transition->m_CanTransitionToSelf = source.canTransitionToSelf;
        array[i] = transition;
    }
    return array;
}

// Signed angle between -pi and pi, positive counter-clockwise. Cross and dot product carry the
// same length factor, which atan2 cancels, so the inputs need no normalising: (2, 0) to (0, 3)
// gives atan2(6, 0), a quarter turn.
float Angle(const Vector2f& from, const Vector2f& to)
{
    return std::atan2(from.x * to.y - from.y * to.x, from.x * to.x + from.y * to.y);
}

// Gradient-band pair data: entry j * n + i relates child i to child j.
void BuildPairData(Blend2dDataConstant& data, const std::vector<Vector2f>& p, bool polar, memory::Allocator& allocator)
{
    // The weight functions in BlendTree.cpp read these tables with the same index, so a change of
    // layout must be made on both sides. With 3 children, the entry from child 1 to child 2 is 2 *
    // 3 + 1 = 7. Entries of a child with itself stay 0.
    const uint32_t n = uint32_t(p.size());
    std::vector<float> magnitudes(n);
    for (uint32_t i = 0; i < n; ++i)
        magnitudes[i] = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
    std::vector<Vector2f> pairs(size_t(n) * n, Vector2f(0.0f, 0.0f));
    std::vector<float> factors(size_t(n) * n, 0.0f);
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            if (i == j)
                continue;
            const size_t k = size_t(j) * n + i;
            if (polar)
            {
                // Dividing by the average magnitude makes the radial step relative: magnitudes 1
                // and 3 average 2, so the step is (3 - 1) * 0.5 = 1. The evaluator scales the
                // parameter's distance by the same stored factor, which keeps the two comparable.
                const float average = 0.5f * (magnitudes[i] + magnitudes[j]);
                const float factor = average > 0.0f ? 1.0f / average : 0.0f;
                // The origin has no direction, so the stored angle is 0 and DirectionalPairWeight
                // puts the parameter's own angle in its place.
                const bool withCentre = magnitudes[i] == 0.0f || magnitudes[j] == 0.0f;
                pairs[k] = Vector2f(withCentre ? 0.0f : Angle(p[i], p[j]), (magnitudes[j] - magnitudes[i]) * factor);
                factors[k] = factor;
            }
            else
            {
                const Vector2f v(p[j].x - p[i].x, p[j].y - p[i].y);
                // The inverse square turns the evaluator's dot product into the fraction of the
                // way from i to j; for a step of (2, 0) it is 0.25. Children at the same spot get
                // 0, so neither limits the other.
                const float square = v.x * v.x + v.y * v.y;
                pairs[k] = v;
                factors[k] = square > 0.0f ? 1.0f / square : 0.0f;
            }
        }
    }
    FillArray(data.m_ChildMagnitudeArray, data.m_ChildMagnitudeCount, magnitudes, allocator);
    FillArray(data.m_ChildPairVectorArray, data.m_ChildPairVectorCount, pairs, allocator);
    FillArray(data.m_ChildPairAvgMagInvArray, data.m_ChildPairAvgMagInvCount, factors, allocator);
    // Every other child is a neighbour.
    data.m_ChildNeighborListCount = n;
    data.m_ChildNeighborListArray = NewRuntimeArray<MotionNeighborList>(n, allocator);
    // A child is left out of its own list: with 3 children, child 1 lists 0 and 2. One evaluation
    // thus compares up to n * (n - 1) pairs.
    for (uint32_t i = 0; i < n; ++i)
    {
        std::vector<uint32_t> others;
        for (uint32_t j = 0; j < n; ++j)
        {
            if (j != i)
                others.push_back(j);
        }
        FillArray(data.m_ChildNeighborListArray[i].m_NeighborArray, data.m_ChildNeighborListArray[i].m_Count, others, allocator);
    }
}

// Keeps the nodes in the order given, because child indices are positions in that array. The
// description must put the root first and parents before their children, as EvaluateBlendTree
// passes weights down in one forward pass.
BlendTreeConstant* BuildBlendTree(const std::vector<BlendNodeDescription>& nodes, memory::Allocator& allocator)
{
    BlendTreeConstant* tree = NewRuntimeRecord<BlendTreeConstant>(allocator);
    tree->m_NodeCount = uint32_t(nodes.size());
    tree->m_NodeArray = NewRuntimeArray<OffsetPtr<BlendTreeNodeConstant>>(nodes.size(), allocator);
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        const BlendNodeDescription& source = nodes[n];
        BlendTreeNodeConstant* node = NewRuntimeRecord<BlendTreeNodeConstant>(allocator);
        node->m_BlendType = source.blendType;
        node->m_BlendEventID = HashOrNone(source.parameter);
        node->m_BlendEventYID = HashOrNone(source.parameterY);
        // This count comes from the children list, while a data block takes its count from its own
        // list. The freeform evaluators use the node's count as the row length of tables built
        // from positions, so those two lists must be equally long.
        FillArray(node->m_ChildIndices, node->m_ChildCount, source.children, allocator);
        node->m_ClipID = source.clip;
        node->m_Duration = source.duration;
        node->m_CycleOffset = source.cycleOffset;
        node->m_Mirror = source.mirror;
        // Data blocks depend on which lists are filled, not on the blend type. A node whose type
        // has no matching block gives its children weight 0.
        if (!source.thresholds.empty())
        {
            Blend1dDataConstant* data = NewRuntimeRecord<Blend1dDataConstant>(allocator);
            FillArray(data->m_ChildThresholdArray, data->m_ChildCount, source.thresholds, allocator);
            node->m_Blend1dData = data;
        }
        if (!source.positions.empty())
        {
            Blend2dDataConstant* data = NewRuntimeRecord<Blend2dDataConstant>(allocator);
            FillArray(data->m_ChildPositionArray, data->m_ChildCount, source.positions, allocator);
            // The simple directional type works from positions alone, so the tables, which grow
            // with the square of the child count, are built only for the freeform types.
            if (source.blendType == kBlendFreeformDirectional2d || source.blendType == kBlendFreeformCartesian2d)
                BuildPairData(*data, source.positions, source.blendType == kBlendFreeformDirectional2d, allocator);
            node->m_Blend2dData = data;
        }
        if (!source.directParameters.empty())
        {
            BlendDirectDataConstant* data = NewRuntimeRecord<BlendDirectDataConstant>(allocator);
            std::vector<uint32_t> ids;
            // An empty name stays in the list as kNoBlendEvent, so the remaining IDs keep lining
            // up with their children.
            for (const std::string& name : source.directParameters)
                ids.push_back(HashOrNone(name));
            FillArray(data->m_ChildBlendEventIDArray, data->m_ChildCount, ids, allocator);
            data->m_NormalizedBlendValues = source.normalizedBlendValues;
            node->m_BlendDirectData = data;
        }
        tree->m_NodeArray[n] = node;
    }
    return tree;
}

StateConstant* BuildState(const StateDescription& source, const std::string& machineName, memory::Allocator& allocator)
{
    StateConstant* state = NewRuntimeRecord<StateConstant>(allocator);
    state->m_TransitionConstantCount = uint32_t(source.transitions.size());
    state->m_TransitionConstantArray = BuildTransitions(source.transitions, allocator);
    std::vector<int32_t> indices;
    // An empty tree is marked -1 but still gets a record without nodes below, which keeps index k
    // and tree k in step: filled, empty, filled gives 0, -1, 2.
    for (size_t k = 0; k < source.blendTrees.size(); ++k)
        indices.push_back(source.blendTrees[k].empty() ? -1 : int32_t(k));
    FillArray(state->m_BlendTreeConstantIndexArray, state->m_BlendTreeConstantIndexCount, indices, allocator);
    state->m_BlendTreeCount = uint32_t(source.blendTrees.size());
    state->m_BlendTreeConstantArray = NewRuntimeArray<OffsetPtr<BlendTreeConstant>>(source.blendTrees.size(), allocator);
    for (size_t k = 0; k < source.blendTrees.size(); ++k)
        state->m_BlendTreeConstantArray[k] = BuildBlendTree(source.blendTrees[k], allocator);
    state->m_NameID = ControllerNameHash(source.name);
    // State Run in machine Base is hashed as "Base.Run", so states of the same name in different
    // machines share m_NameID but are hashed from different paths.
    state->m_PathID = ControllerNameHash(machineName + "." + source.name);
    state->m_FullPathID = state->m_PathID;
    state->m_Speed = source.speed;
    state->m_CycleOffset = source.cycleOffset;
    state->m_Loop = source.loop;
    state->m_Mirror = source.mirror;
    return state;
}

// Numbers the parameters separately per type, with triggers counted among the bools because they
// share that array: float, trigger, bool, float get indices 0, 0, 1, 1. Evaluation uses these
// indices to read the typed arrays.
void BuildValues(ControllerConstant& constant, const std::vector<ParameterDescription>& parameters, memory::Allocator& allocator)
{
    ValueArrayConstant* values = NewRuntimeRecord<ValueArrayConstant>(allocator);
    values->m_Count = uint32_t(parameters.size());
    values->m_ValueArray = NewRuntimeArray<ValueConstant>(parameters.size(), allocator);
    uint32_t next[10] = {};
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const uint32_t type = parameters[i].type;
        const uint32_t slot = type == kTriggerType ? kBoolType : type;
        ValueConstant& value = values->m_ValueArray[i];
        value.m_ID = ControllerNameHash(parameters[i].name);
        value.m_TypeID = 0;
        value.m_Type = type;
        // The bound keeps an unexpected type from counting past the end of next.
        value.m_Index = slot < 10 ? next[slot]++ : 0;
    }
    // Created only now because it takes the finished type list as its input; m_Index then says
    // where in the typed arrays each default belongs.
    ValueArray* defaults = CreateValueArray(*values, allocator);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const ValueConstant& value = values->m_ValueArray[i];
        switch (value.m_Type)
        {
            case kFloatType: defaults->m_FloatValues[value.m_Index] = parameters[i].defaultFloat; break;
            case kIntType: defaults->m_IntValues[value.m_Index] = parameters[i].defaultInt; break;
            case kBoolType:
            case kTriggerType: defaults->m_BoolValues[value.m_Index] = parameters[i].defaultBool; break;
            default: break;
        }
    }
    constant.m_Values = values;
    constant.m_DefaultValues = defaults;
}
}

// Passes on the name's bytes unaltered and without a terminator. Parameters, conditions and blend
// nodes are matched through this value alone, so code that looks something up by name must hash it
// the same way.
uint32_t ControllerNameHash(const std::string& name)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), name.data(), name.size()));
}

ControllerConstant* BuildControllerConstant(const ControllerDescription& description, memory::Allocator& allocator)
{
    ControllerConstant* constant = CreateEmptyControllerConstant(allocator);
    constant->m_LayerCount = uint32_t(description.layers.size());
    constant->m_LayerArray = NewRuntimeArray<OffsetPtr<LayerConstant>>(description.layers.size(), allocator);
    for (size_t i = 0; i < description.layers.size(); ++i)
    {
        const LayerDescription& source = description.layers[i];
        LayerConstant* layer = NewRuntimeRecord<LayerConstant>(allocator);
        // The index is copied without a check, so the description has to keep it within its own
        // list of state machines.
        layer->m_StateMachineIndex = source.stateMachine;
        layer->m_StateMachineMotionSetIndex = source.motionSet;
        layer->m_SkeletonMask = NewRuntimeRecord<SkeletonMask>(allocator);
        layer->m_LayerBlendingMode = source.blendingMode;
        layer->m_DefaultWeight = source.defaultWeight;
        layer->m_IKPass = source.ikPass;
        constant->m_LayerArray[i] = layer;
    }
    constant->m_StateMachineCount = uint32_t(description.stateMachines.size());
    constant->m_StateMachineArray = NewRuntimeArray<OffsetPtr<StateMachineConstant>>(description.stateMachines.size(), allocator);
    for (size_t s = 0; s < description.stateMachines.size(); ++s)
    {
        const StateMachineDescription& source = description.stateMachines[s];
        StateMachineConstant* stateMachine = NewRuntimeRecord<StateMachineConstant>(allocator);
        stateMachine->m_StateConstantCount = uint32_t(source.states.size());
        stateMachine->m_StateConstantArray = NewRuntimeArray<OffsetPtr<StateConstant>>(source.states.size(), allocator);
        // The machine's name goes along because the state's path ID is hashed from both names.
        for (size_t i = 0; i < source.states.size(); ++i)
            stateMachine->m_StateConstantArray[i] = BuildState(source.states[i], source.name, allocator);
        stateMachine->m_AnyStateTransitionConstantCount = uint32_t(source.anyStateTransitions.size());
        stateMachine->m_AnyStateTransitionConstantArray = BuildTransitions(source.anyStateTransitions, allocator);
        stateMachine->m_DefaultState = source.defaultState;
        stateMachine->m_MotionSetCount = source.motionSetCount;
        constant->m_StateMachineArray[s] = stateMachine;
    }
    BuildValues(*constant, description.parameters, allocator);
    return constant;
}

ControllerConstant* BuildSingleClipControllerConstant(float clipDuration, memory::Allocator& allocator)
{
    // Only the pieces DestroyRuntimeControllerConstant releases.
    BlendTreeConstant* tree = NewRuntimeRecord<BlendTreeConstant>(allocator);
    // The only node is both root and leaf, so EvaluateBlendTree gives it weight 1 and emits clip 0
    // without reading a parameter.
    BlendTreeNodeConstant* leaf = NewRuntimeRecord<BlendTreeNodeConstant>(allocator);
    leaf->m_ClipID = 0;
    leaf->m_Duration = clipDuration;
    tree->m_NodeCount = 1;
    tree->m_NodeArray = NewRuntimeArray<OffsetPtr<BlendTreeNodeConstant>>(1, allocator);
    tree->m_NodeArray[0] = leaf;

    StateConstant* state = NewRuntimeRecord<StateConstant>(allocator);
    state->m_BlendTreeConstantIndexCount = 1;
    state->m_BlendTreeConstantIndexArray = NewRuntimeArray<int32_t>(1, allocator);
    state->m_BlendTreeCount = 1;
    state->m_BlendTreeConstantArray = NewRuntimeArray<OffsetPtr<BlendTreeConstant>>(1, allocator);
    state->m_BlendTreeConstantArray[0] = tree;
    state->m_Loop = true;

    StateMachineConstant* stateMachine = NewRuntimeRecord<StateMachineConstant>(allocator);
    stateMachine->m_StateConstantCount = 1;
    stateMachine->m_StateConstantArray = NewRuntimeArray<OffsetPtr<StateConstant>>(1, allocator);
    stateMachine->m_StateConstantArray[0] = state;
    stateMachine->m_MotionSetCount = 1;

    LayerConstant* layer = NewRuntimeRecord<LayerConstant>(allocator);
    layer->m_DefaultWeight = 1.0f;

    ControllerConstant* constant = CreateEmptyControllerConstant(allocator);
    constant->m_LayerCount = 1;
    constant->m_LayerArray = NewRuntimeArray<OffsetPtr<LayerConstant>>(1, allocator);
    constant->m_LayerArray[0] = layer;
    constant->m_StateMachineCount = 1;
    constant->m_StateMachineArray = NewRuntimeArray<OffsetPtr<StateMachineConstant>>(1, allocator);
    constant->m_StateMachineArray[0] = stateMachine;
    // The list has no entries but must exist, since CreateValueArray takes it by reference.
    ValueArrayConstant* values = CreateValueArrayConstant(kFloatType, 0, allocator);
    constant->m_Values = values;
    constant->m_DefaultValues = CreateValueArray(*values, allocator);
    return constant;
}
}
