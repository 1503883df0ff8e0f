#include "Runtime/Animator/StateMachineEvaluation.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/BlendTree.h"
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const ValueConstant* FindParameter(const ValueArrayConstant* constant, uint32_t id)
{
    const int32_t index = FindValueIndex(constant, id);
    return index < 0 ? nullptr : &constant->m_ValueArray.Get()[index];
}

bool ReadBool(const ValueConstant& entry, const ValueArray& values, bool& out)
{
    if (entry.m_Index >= values.m_BoolCount)
        return false;
    out = values.m_BoolValues.Get()[entry.m_Index];
    return true;
}

bool ReadNumber(const ValueConstant& entry, const ValueArray& values, float& out)
{
    if (entry.m_Type == kIntType && entry.m_Index < values.m_IntCount)
        out = float(values.m_IntValues.Get()[entry.m_Index]);
    else if (entry.m_Type == kFloatType && entry.m_Index < values.m_FloatCount)
        out = values.m_FloatValues.Get()[entry.m_Index];
    else
        return false;
    return true;
}

// A float parameter's value; false when the ID is 0 or not a float.
bool FloatParameter(const StateMachineEvaluationInput& input, uint32_t id, float& out)
{
    if (id == 0 || input.m_ValueArray == nullptr)
        return false;
    const ValueConstant* entry = FindParameter(input.m_Values, id);
    return entry != nullptr && entry->m_Type == kFloatType && ReadNumber(*entry, *input.m_ValueArray, out);
}

bool BoolParameter(const StateMachineEvaluationInput& input, uint32_t id, bool& out)
{
    if (id == 0 || input.m_ValueArray == nullptr)
        return false;
    const ValueConstant* entry = FindParameter(input.m_Values, id);
    return entry != nullptr && (entry->m_Type == kBoolType || entry->m_Type == kTriggerType) &&
           ReadBool(*entry, *input.m_ValueArray, out);
}

bool AllHold(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* constant,
             const ValueArray* values)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!CheckCondition(*conditions[i], constant, values))
            return false;
    return true;
}

float Fraction(float t)
{
    return t - std::floor(t);
}

void ReportDataError(const StateMachineEvaluationInput& input, const char* what)
{
    if (input.m_ReportedDataError != nullptr)
    {
        if (*input.m_ReportedDataError)
            return;
        *input.m_ReportedDataError = true;
    }
    ErrorStringFormat("Animator controller '%s': %s; the state machine goes to its first state.", input.m_ControllerName, what);
}

AnimationMixerPlayable* MotionSet(const StateMachineGraph& graph, uint32_t i)
{
    return graph.motionSets != nullptr ? static_cast<AnimationMixerPlayable*>(graph.motionSets[i]) : nullptr;
}

// Input `side` (0 current, 1 next) of motion-set playable i: a state mixer, or
// the pose playable that replaced an interrupted one.
AnimationPlayable* SideMixer(const StateMachineGraph& graph, uint32_t i, uint32_t side)
{
    AnimationMixerPlayable* set = MotionSet(graph, i);
    if (set == nullptr || side >= set->GetInputCount())
        return nullptr;
    return set->GetAnimationInput(side);
}

bool HasWeightedInput(const Playable* mixer)
{
    if (mixer == nullptr)
        return false;
    const PlayablePort* const ports = mixer->Connections().inputs.ports;
    const uint32_t count = mixer->GetInputCount();
    for (uint32_t i = 0; i < count; ++i)
        if (ports[i].playable != nullptr && ports[i].weight != 0.0f)
            return true;
    return false;
}

// Calls visit with every clip playable of one side, motion set by motion set.
template<class Visit>
void ForEachSideClip(const StateMachineGraph& graph, uint32_t motionSetCount, uint32_t side, Visit&& visit)
{
    for (uint32_t i = 0; i < motionSetCount; ++i)
        if (AnimationPlayable* mixer = SideMixer(graph, i, side))
        {
            const PlayablePort* const ports = mixer->Connections().inputs.ports;
            const uint32_t count = mixer->GetInputCount();
            for (uint32_t k = 0; k < count; ++k)
                if (auto* input = static_cast<AnimationPlayable*>(ports[k].playable); input != nullptr && input->AsClipPlayable() != nullptr)
                    visit(*input->AsClipPlayable());
        }
}

void SetSideCodes(const StateMachineGraph& graph, uint32_t motionSetCount, uint32_t side, uint32_t code)
{
    ForEachSideClip(graph, motionSetCount, side, [code](AnimationClipPlayable& clip) { clip.SetStateMessageCode(code); });
}

void ReleaseSubtree(AnimationPlayable* node, memory::Allocator& allocator)
{
    if (node == nullptr)
        return;
    DeallocateTree(node);
    node->DestroyTree(allocator);
}

// Disconnects and releases input `side` of motion-set playable i.
void ReleaseSide(const StateMachineGraph& graph, uint32_t i, uint32_t side, memory::Allocator& allocator)
{
    AnimationMixerPlayable* set = MotionSet(graph, i);
    if (set == nullptr || side >= set->GetInputCount())
        return;
    AnimationPlayable* old = set->GetAnimationInput(side);
    if (old == nullptr)
        return;
    DisconnectAnimationInput(set, int(side));
    ReleaseSubtree(old, allocator);
}

AnimationClip* ResolveClip(const StateMachineEvaluationInput& input, uint32_t clipIndex)
{
    if (input.m_Clips == nullptr || clipIndex >= input.m_ClipCount)
        return nullptr;
    AnimationClip* clip = input.m_Clips[clipIndex];
    if (clip != nullptr && input.m_ClipOverrides != nullptr)
    {
        for (uint32_t i = 0; i < input.m_ClipOverrides->m_Count; ++i)
        {
            const AnimationClipOverride& pair = input.m_ClipOverrides->m_Pairs[i];
            if (pair.m_OriginalClip != clip->GetInstanceID())
                continue;
            if (AnimationClip* replacement = pair.m_Replacement)
                clip = replacement;
            break;
        }
    }
    return clip;
}

AnimationMixerPlayable* BuildStateMixer(const StateConstant& state, uint32_t motionSet, const StateMachineEvaluationInput& input)
{
    memory::Allocator& allocator = *input.m_PlayableAllocator;
    AnimationMixerPlayable* mixer = NewAnimationPlayable<AnimationMixerPlayable>(allocator);
    const BlendTreeConstant* tree = StateBlendTree(state, motionSet);
    if (tree == nullptr)
        return mixer;
    for (uint32_t n = 0; n < tree->m_NodeCount; ++n)
    {
        const BlendTreeNodeConstant& node = *tree->m_NodeArray[n];
        if (node.m_ClipID == kNoClip)
            continue;
        AnimationClipPlayable* clip = NewAnimationPlayable<AnimationClipPlayable>(allocator, ResolveClip(input, node.m_ClipID));
        ConnectAnimationPlayables(clip, mixer, 0, -1);
        clip->SetPlayState(kPlayStatePaused);
    }
    return mixer;
}

void BuildStateMixers(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                      const StateMachineGraph& graph, uint32_t stateIndex, uint32_t side)
{
    if (stateIndex >= stateMachine.m_StateConstantCount)
        return;
    const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
    for (uint32_t i = 0; i < stateMachine.m_MotionSetCount; ++i)
    {
        AnimationMixerPlayable* set = MotionSet(graph, i);
        if (set == nullptr)
            continue;
        if (side == 1)
            ReleaseSide(graph, i, 1, *input.m_PlayableAllocator);
        else
            ReleaseSide(graph, i, 0, *input.m_PlayableAllocator);
        while (set->GetInputCount() <= side)
            set->SetInputConnection(nullptr, -1);
        AnimationMixerPlayable* mixer = BuildStateMixer(state, i, input);
        ConnectAnimationPlayables(mixer, set, 0, int(side));
    }
}

float TimingWeight(const StateMachineEvaluationInput& input, uint32_t motionSet)
{
    if (input.m_MotionSetTimingWeights != nullptr)
        return input.m_MotionSetTimingWeights[motionSet];
    return motionSet == 0 ? 1.0f : 0.0f;
}

// The side results stay while the float parameters, the parameter list and
// the clip lengths are those they were computed from; anything else drops
// them all. (A tree reads only float parameters and the clip lengths.)
void RefreshBlendTreeResults(StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input)
{
    BlendTreeResultSources& sources = workspace.m_ResultSources;
    const ValueArray* values = input.m_ValueArray;
    const uint32_t floats = values != nullptr ? values->m_FloatCount : 0u;
    const uint32_t clipCount = input.m_ClipLengths != nullptr ? input.m_ClipCount : 0u;
    const bool same = sources.m_Valid && sources.m_Values == input.m_Values && sources.m_ValueArray == values &&
                      sources.m_ClipLengths == input.m_ClipLengths && sources.m_ClipCount == clipCount &&
                      sources.m_FloatCount == floats &&
                      (floats == 0 || std::memcmp(sources.m_Floats, values->m_FloatValues.Get(), floats * sizeof(float)) == 0);
    if (same)
        return;
    std::fill_n(workspace.m_SideTrees, 2 * workspace.m_MotionSetCount, nullptr);
    sources.m_Valid = floats <= sources.m_FloatCapacity;
    if (!sources.m_Valid)
        return;
    sources.m_Values = input.m_Values;
    sources.m_ValueArray = values;
    sources.m_ClipLengths = input.m_ClipLengths;
    sources.m_ClipCount = clipCount;
    sources.m_FloatCount = floats;
    if (floats != 0)
        std::memcpy(sources.m_Floats, values->m_FloatValues.Get(), floats * sizeof(float));
}

// Sets the clip playables of one side's state; returns its effective duration.
float UpdateStateClips(const StateMachineConstant& stateMachine, const StateConstant& state, const StateMachineGraph& graph,
                       uint32_t side, StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input)
{
    bool mirror = state.m_Mirror;
    bool mirrorParameter = false;
    if (BoolParameter(input, state.m_MirrorParamID, mirrorParameter))
        mirror = mirrorParameter;
    float cycleOffset = state.m_CycleOffset;
    if (state.m_CycleOffsetParamID != 0)
        FloatParameter(input, state.m_CycleOffsetParamID, cycleOffset);
    cycleOffset = std::clamp(cycleOffset, 0.0f, 1.0f);

    const BlendTreeClipLengths lengths{input.m_ClipLengths, input.m_ClipLengths != nullptr ? input.m_ClipCount : 0u};
    // Only the sets in use are cleared: this runs for every state side of every step.
    float durations[64];
    bool hasTree[64];
    const uint32_t sets = std::min<uint32_t>(stateMachine.m_MotionSetCount, 64);
    std::fill_n(durations, sets, 0.0f);
    std::fill_n(hasTree, sets, false);
    for (uint32_t i = 0; i < sets && i < workspace.m_MotionSetCount; ++i)
    {
        const BlendTreeConstant* tree = StateBlendTree(state, i);
        AnimationPlayable* mixer = SideMixer(graph, i, side);
        if (tree == nullptr || mixer == nullptr)
            continue;
        hasTree[i] = true;
        // The ports once: the stores below would otherwise have every access
        // load the connections again.
        PlayablePort* const ports = mixer->Connections().inputs.ports;
        const uint32_t portCount = mixer->GetInputCount();
        for (uint32_t k = 0; k < portCount; ++k)
            ports[k].weight = 0.0f;
        const uint32_t slot = 2 * i + side;
        BlendTreeOutput& output = *workspace.m_SideOutputs[slot];
        if (workspace.m_SideTrees[slot] != tree)
        {
            BlendTreeInput& treeInput = *workspace.m_BlendTreeInputs[i];
            treeInput.m_Values = input.m_Values;
            treeInput.m_ValueArray = input.m_ValueArray;
            EvaluateBlendTree(*tree, treeInput, output, *workspace.m_BlendTreeWorkspaces[i], lengths);
            workspace.m_SideTrees[slot] = tree;
        }
        durations[i] = output.m_Duration;
        for (uint32_t l = 0; l < output.m_Capacity && output.m_Leaves[l].m_ClipIndex != -1; ++l)
        {
            const BlendTreeLeaf& leaf = output.m_Leaves[l];
            if (leaf.m_LeafOrdinal >= portCount)
                continue;
            // (A leaf's weight is above 0: the weight check of SetInputWeight would pass.)
            ports[leaf.m_LeafOrdinal].weight = leaf.m_Weight;
            auto* node = static_cast<AnimationPlayable*>(ports[leaf.m_LeafOrdinal].playable);
            AnimationClipPlayable* clip = node != nullptr ? node->AsClipPlayable() : nullptr;
            if (clip == nullptr)
                continue;
            clip->SetSpeed(state.m_Speed * leaf.m_SpeedFactor);
            const bool clipMirror = mirror != leaf.m_Mirror;
            clip->SetMirror(clipMirror);
            clip->SetCycleOffset((clipMirror ? 0.5f : 0.0f) + cycleOffset + leaf.m_CycleOffset);
            AnimationClipStateDescription& description = clip->StateDescription();
            description.m_NameID = state.m_NameID;
            description.m_PathID = state.m_PathID;
            description.m_FullPathID = state.m_FullPathID;
            description.m_TagID = state.m_TagID;
            description.m_Loop = state.m_Loop;
        }
    }
    float duration = 0.0f;
    for (uint32_t i = 0; i < sets; ++i)
    {
        if (!hasTree[i])
            continue;
        float later = 1.0f;
        for (uint32_t m = i + 1; m < sets; ++m)
            if (hasTree[m])
                later *= 1.0f - TimingWeight(input, m);
        duration += durations[i] * TimingWeight(input, i) * later;
    }
    return duration;
}

struct SideFields
{
    float& previousTime;
    float& duration;
    float& speedModifier;
    uint32_t& message;
};

SideFields Side(StateMachineMemoryBlock& memory, StateMachineGraph& graph, uint32_t side)
{
    if (side == 0)
        return {memory.m_CurrentStatePreviousTime, memory.m_CurrentStateDuration, memory.m_CurrentStateSpeedModifier,
                graph.currentMessage};
    return {memory.m_NextStatePreviousTime, memory.m_NextStateDuration, memory.m_NextStateSpeedModifier, graph.nextMessage};
}

// One side's step; true when it only moved time (no jump, no graph edit),
// with what a replay needs in record.
bool AdvanceStateTime(const StateMachineConstant& stateMachine, uint32_t stateIndex, StateMachineGraph& graph,
                      StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace,
                      const StateMachineEvaluationInput& input, uint32_t side, bool start, StateMachineStepCache::Side& record)
{
    if (stateIndex >= stateMachine.m_StateConstantCount)
    {
        SetSideCodes(graph, stateMachine.m_MotionSetCount, side, kStateMessageNone);
        return false;
    }
    const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
    SideFields fields = Side(memory, graph, side);

    const float d = UpdateStateClips(stateMachine, state, graph, side, workspace, input);
    float g = 1.0f;
    if (state.m_SpeedParamID != 0)
        FloatParameter(input, state.m_SpeedParamID, g);
    fields.speedModifier = g;
    const float s = g * std::fabs(state.m_Speed) * input.m_Speed;
    const float cycle = d != 0.0f ? d : 1.0f;
    const float duration = s == 0.0f ? kInfinity : cycle / std::fabs(s);
    fields.duration = duration;
    const float step = s * input.m_DeltaTime / cycle;

    record.speed = s;
    record.cycle = cycle;
    record.duration = duration;
    record.speedModifier = g;
    record.stateSpeed = state.m_Speed;
    record.state = &state;
    record.speedParameter = state.m_SpeedParamID;
    bool plain = false;
    GotoRequest* request = input.m_GotoRequest;
    float time;
    float previous;
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID == 0)
    {
        time = request->m_NormalizedTime + (std::isinf(duration) ? 0.0f : request->m_TimeOffset / duration);
        memory.m_ActiveGotoState = false;
        request->m_TimeOffset = 0.0f;
        previous = time - step;
    }
    else if (start && request != nullptr)
    {
        time = fields.previousTime + (std::isinf(duration) ? 0.0f : request->m_TimeOffset / duration);
        request->m_TimeOffset = 0.0f;
        previous = time - step;
    }
    else
    {
        previous = fields.previousTime;
        time = previous + step;
        plain = true;
    }

    // Every clip of the side gets this step's code here (none without weight).
    const uint32_t weightedCode = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    for (uint32_t i = 0; i < stateMachine.m_MotionSetCount; ++i)
    {
        AnimationPlayable* mixer = SideMixer(graph, i, side);
        if (mixer == nullptr)
            continue;
        bool hasClip = false;
        const PlayablePort* const ports = mixer->Connections().inputs.ports;
        const uint32_t portCount = mixer->GetInputCount();
        for (uint32_t k = 0; k < portCount; ++k)
        {
            auto* node = static_cast<AnimationPlayable*>(ports[k].playable);
            AnimationClipPlayable* clip = node != nullptr ? node->AsClipPlayable() : nullptr;
            if (clip == nullptr)
                continue;
            hasClip = true;
            if (clip->GetClip() == nullptr)
            {
                clip->SetStateMessageCode(kStateMessageNone);
                continue;
            }
            clip->SetStateMessageCode(ports[k].weight > 0.0f ? weightedCode : kStateMessageNone);
            const float length = clip->ClipLength();
            clip->SetTimes(time * length, previous * length);
            clip->SetWriteDefaultValues(state.m_WriteDefaultValues);
            AnimationClipStateDescription& description = clip->StateDescription();
            description.m_StateMachineMemory = &memory;
            description.m_NormalizedTime = time;
            description.m_Duration = duration;
            description.m_Speed = state.m_Speed;
            description.m_SpeedModifier = g;
        }
        if (!hasClip && mixer->GetInputCount() == 0 && !state.m_WriteDefaultValues)
        {
            AnimationPosePlayable* pose = NewAnimationPlayable<AnimationPosePlayable>(*input.m_PlayableAllocator);
            pose->SetReplacement(true);
            ConnectAnimationPlayables(pose, mixer, 0, -1);
            plain = false;
        }
    }
    if (fields.message == kStateMessageNone)
        fields.message = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    fields.previousTime = time;
    return plain;
}

const TransitionConstant* RunningTransition(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory)
{
    if (memory.m_TransitionIndex == kNoIndex)
        return nullptr;
    if (memory.m_TransitionSourceStateIndex == kAnyStateSource)
        return memory.m_TransitionIndex < stateMachine.m_AnyStateTransitionConstantCount
                   ? stateMachine.m_AnyStateTransitionConstantArray[memory.m_TransitionIndex].Get()
                   : nullptr;
    if (memory.m_TransitionSourceStateIndex >= stateMachine.m_StateConstantCount)
        return nullptr;
    const StateConstant& source = *stateMachine.m_StateConstantArray[memory.m_TransitionSourceStateIndex];
    return memory.m_TransitionIndex < source.m_TransitionConstantCount
               ? source.m_TransitionConstantArray[memory.m_TransitionIndex].Get()
               : nullptr;
}

enum class ListResult
{
    kNone,
    kFired,
    kAborted,
};

ListResult EvaluateTransitionList(const StateMachineConstant& stateMachine, const OffsetPtr<TransitionConstant>* list,
                                  uint32_t count, float currentTime, float previousTime, uint32_t source,
                                  StateMachineGraph& graph, StateMachineMemoryBlock& memory,
                                  const StateMachineEvaluationInput& input, float& overshootOut)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& transition = *list[i];
        const TransitionCheck check = CheckTransition(transition, previousTime, currentTime, input.m_Values, input.m_ValueArray);
        if (!check.fired)
            continue;
        if (!transition.m_CanTransitionToSelf && !memory.m_InTransition &&
            transition.m_DestinationState == memory.m_CurrentStateIndex)
            continue;
        MarkConsumedTriggers(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, input);
        memory.m_InInterruptedTransition = memory.m_InTransition;
        memory.m_InTransition = true;
        memory.m_TransitionType = 1;
        bool aborted = false;
        memory.m_NextStateIndex = ResolveSelectorDestination(stateMachine, memory, input, transition.m_DestinationState, aborted);
        if (aborted)
            return ListResult::kAborted;
        memory.m_TransitionIndex = i;
        memory.m_TransitionSourceStateIndex = source;
        memory.m_TransitionDuration = transition.m_TransitionDuration;
        memory.m_TransitionOffset = transition.m_TransitionOffset;
        memory.m_TransitionTime = 0.0f;
        memory.m_TransitionStartTime = transition.m_HasExitTime ? transition.m_ExitTime : currentTime;
        memory.m_ActiveGotoState = true;
        memory.m_FixedTransition = transition.m_HasFixedDuration;
        if (GotoRequest* request = input.m_GotoRequest)
        {
            request->m_StateID = 0;
            request->m_NormalizedTime = transition.m_TransitionOffset;
            request->m_TimeOffset =
                std::isinf(memory.m_CurrentStateDuration) ? 0.0f : check.overshoot * memory.m_CurrentStateDuration;
        }
        graph.nextMessage = kStateMessageEnterCode;
        overshootOut = check.overshoot;
        return ListResult::kFired;
    }
    return ListResult::kNone;
}

enum class Pass
{
    kAnyState,
    kSource,
    kDestination,
};

// Which transition lists a step searches, in order, for the machine as it stands.
struct PassPlan
{
    Pass passes[3] = {Pass::kAnyState, Pass::kSource, Pass::kDestination};
    uint32_t count = 2;
    // Ordered interruption limits the pass over the running transition's own list.
    bool ordered = false;
};

PassPlan PlanPasses(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory)
{
    PassPlan plan;
    const TransitionConstant* running = memory.m_InTransition ? RunningTransition(stateMachine, memory) : nullptr;
    if (memory.m_InTransition)
    {
        const int32_t source = running != nullptr ? running->m_InterruptionSource : 0;
        switch (source)
        {
            case 1: plan.count = 2; break;
            case 2: plan.passes[1] = Pass::kDestination; plan.count = 2; break;
            case 3: plan.count = 3; break;
            case 4: plan.passes[1] = Pass::kDestination; plan.passes[2] = Pass::kSource; plan.count = 3; break;
            default: plan.count = 0; break;
        }
    }
    plan.ordered = running != nullptr && running->m_OrderedInterruption &&
                   (memory.m_TransitionSourceStateIndex == memory.m_CurrentStateIndex ||
                    memory.m_TransitionSourceStateIndex == kAnyStateSource);
    return plan;
}

// One pass's list: the transitions, how many are searched, their source.
struct PassList
{
    const OffsetPtr<TransitionConstant>* list = nullptr;
    uint32_t count = 0;
    uint32_t source = 0;
    bool stopAfter = false; // the running transition's own list under ordered interruption
    bool valid = true;
};

PassList PassTransitions(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory, Pass pass, bool ordered)
{
    PassList out;
    bool ownList = false;
    if (pass == Pass::kAnyState)
    {
        out.list = stateMachine.m_AnyStateTransitionConstantArray.Get();
        out.count = stateMachine.m_AnyStateTransitionConstantCount;
        out.source = kAnyStateSource;
        ownList = memory.m_TransitionSourceStateIndex == kAnyStateSource;
    }
    else
    {
        const uint32_t stateIndex = pass == Pass::kSource ? memory.m_CurrentStateIndex : memory.m_NextStateIndex;
        if (stateIndex >= stateMachine.m_StateConstantCount)
        {
            out.valid = false;
            return out;
        }
        const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
        out.list = state.m_TransitionConstantArray.Get();
        out.count = state.m_TransitionConstantCount;
        out.source = stateIndex;
        ownList = memory.m_TransitionSourceStateIndex == stateIndex && pass == Pass::kSource;
    }
    if (ordered && ownList)
    {
        out.count = std::min(out.count, memory.m_TransitionIndex);
        out.stopAfter = true;
    }
    return out;
}

// The times a pass checks exit times between: this step of the current
// state (it does not advance while interrupted) or of the next.
void PassTimes(const StateMachineMemoryBlock& memory, const StateMachineEvaluationInput& input, bool destination,
               float currentStateTime, float& currentTime, float& previousTime)
{
    currentTime = destination ? memory.m_NextStatePreviousTime : currentStateTime;
    previousTime = currentTime;
    if (destination || !memory.m_InInterruptedTransition)
    {
        const float duration = destination ? memory.m_NextStateDuration : memory.m_CurrentStateDuration;
        previousTime = currentTime - (duration != 0.0f && !std::isinf(duration) ? input.m_Speed * input.m_DeltaTime / duration : 0.0f);
    }
}
}

bool CheckCondition(const ConditionConstant& condition, const ValueArrayConstant* constant, const ValueArray* values)
{
    if (values == nullptr)
        return false;
    const ValueConstant* entry = FindParameter(constant, condition.m_EventID);
    if (entry == nullptr)
        return false;
    switch (condition.m_ConditionMode)
    {
        case 1:
        case 2:
        {
            bool value = false;
            if ((entry->m_Type != kBoolType && entry->m_Type != kTriggerType) || !ReadBool(*entry, *values, value))
                return false;
            return condition.m_ConditionMode == 1 ? value : !value;
        }
        case 6:
        case 7:
        {
            float value = 0.0f;
            if (entry->m_Type != kIntType || !ReadNumber(*entry, *values, value))
                return false;
            return condition.m_ConditionMode == 6 ? value == condition.m_EventThreshold : value != condition.m_EventThreshold;
        }
        case 3:
        case 4:
        {
            float value = 0.0f;
            if (!ReadNumber(*entry, *values, value))
                return false;
            return condition.m_ConditionMode == 3 ? value > condition.m_EventThreshold : value < condition.m_EventThreshold;
        }
        default: return false;
    }
}

TransitionCheck CheckTransition(const TransitionConstant& transition, float previousTime, float currentTime,
                                const ValueArrayConstant* constant, const ValueArray* values)
{
    TransitionCheck check;
    if (!transition.m_HasExitTime && transition.m_ConditionConstantCount == 0)
        return check;
    if (transition.m_HasExitTime)
    {
        const float exit = transition.m_ExitTime;
        bool crossed = false;
        if (exit <= 1.0f)
        {
            const float p = Fraction(previousTime);
            const float c = Fraction(currentTime);
            if (p < exit && exit <= c)
            {
                crossed = true;
                check.overshoot = c - exit;
            }
            else if (p > c)
            {
                if (exit <= c)
                {
                    crossed = true;
                    check.overshoot = c - exit;
                }
                else if (p < exit && exit <= c + 1.0f)
                {
                    crossed = true;
                    check.overshoot = c + 1.0f - exit;
                }
            }
        }
        else if (previousTime < exit && exit <= currentTime)
        {
            crossed = true;
            check.overshoot = currentTime - exit;
        }
        if (!crossed)
        {
            check.overshoot = 0.0f;
            return check;
        }
    }
    if (!AllHold(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, constant, values))
    {
        check.overshoot = 0.0f;
        return check;
    }
    check.fired = true;
    return check;
}

bool AllConditionsHold(const SelectorTransitionConstant& transition, const ValueArrayConstant* constant, const ValueArray* values)
{
    return AllHold(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, constant, values);
}

void MarkConsumedTriggers(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const StateMachineEvaluationInput& input)
{
    if (input.m_TriggerConsumed == nullptr || input.m_ValueArray == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ConditionConstant& condition = *conditions[i];
        if (condition.m_ConditionMode != 1)
            continue;
        const ValueConstant* entry = FindParameter(input.m_Values, condition.m_EventID);
        if (entry != nullptr && entry->m_Type == kTriggerType && entry->m_Index < input.m_ValueArray->m_BoolCount)
        {
            input.m_TriggerConsumed[entry->m_Index] = 1;
            if (input.m_TriggerMarked != nullptr)
                *input.m_TriggerMarked = true;
        }
    }
}

bool IsEvaluationAborted(const StateMachineEvaluationInput& input)
{
    return input.m_Behaviours != nullptr && !IsBehaviourTargetBound(*input.m_Behaviours);
}

uint32_t ResolveSelectorDestination(const StateMachineConstant& stateMachine, StateMachineMemoryBlock& memory,
                                    const StateMachineEvaluationInput& input, uint32_t destination, bool& aborted)
{
    aborted = false;
    // Each selector at most once, so a cycle of selectors ends.
    const uint32_t hops = stateMachine.m_SelectorStateConstantCount + 1;
    for (uint32_t hop = 0; hop <= hops; ++hop)
    {
        if (destination == kNoIndex)
            return 0;
        if (IsEvaluationAborted(input))
        {
            aborted = true;
            return 0;
        }
        if (destination < kSelectorStateOffset)
        {
            if (destination < stateMachine.m_StateConstantCount)
                return destination;
            ReportDataError(input, "a transition leads to a state past the state machine's states");
            return 0;
        }
        const uint32_t selectorIndex = destination - kSelectorStateOffset;
        if (selectorIndex >= stateMachine.m_SelectorStateConstantCount)
        {
            ReportDataError(input, "a transition leads to a selector past the state machine's selectors");
            return 0;
        }
        const SelectorStateConstant& selector = *stateMachine.m_SelectorStateConstantArray[selectorIndex];
        memory.m_TransitionType |= selector.m_IsEntry ? 2u : 4u;
        if (input.m_Behaviours != nullptr && input.m_Behaviours->m_Sender != nullptr &&
            input.m_Behaviours->m_Sender->HasBehaviourInstances())
        {
            SendStateMachineBehaviourMessage(*input.m_Behaviours, selector.m_FullPathID, input.m_LayerIndex,
                                             selector.m_IsEntry ? kOnStateMachineEnter : kOnStateMachineExit);
            if (IsEvaluationAborted(input))
            {
                aborted = true;
                return 0;
            }
        }
        const SelectorTransitionConstant* taken = nullptr;
        for (uint32_t t = 0; t < selector.m_TransitionConstantCount; ++t)
        {
            const SelectorTransitionConstant& transition = *selector.m_TransitionConstantArray[t];
            if (AllConditionsHold(transition, input.m_Values, input.m_ValueArray))
            {
                taken = &transition;
                break;
            }
        }
        if (taken == nullptr)
            return 0;
        MarkConsumedTriggers(taken->m_ConditionConstantArray.Get(), taken->m_ConditionConstantCount, input);
        destination = taken->m_Destination;
    }
    ReportDataError(input, "its selector states lead round in a cycle");
    return 0;
}

uint32_t FindStateById(const StateMachineConstant& stateMachine, uint32_t id)
{
    for (uint32_t i = 0; i < stateMachine.m_StateConstantCount; ++i)
    {
        const StateConstant& state = *stateMachine.m_StateConstantArray[i];
        if (state.m_NameID == id || state.m_PathID == id || state.m_FullPathID == id)
            return i;
    }
    return kNoIndex;
}

void ReleaseStateMachineGraph(StateMachineGraph& graph, uint32_t motionSetCount, memory::Allocator& allocator)
{
    for (uint32_t i = 0; i < motionSetCount; ++i)
        for (uint32_t side = 0; side < 2; ++side)
            ReleaseSide(graph, i, side, allocator);
}

namespace
{
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// A side's ports after its step: the weights of its clips and of the motion sets.
bool SideHasWeight(const StateMachineGraph& graph, uint32_t motionSet, uint32_t side)
{
    return HasWeightedInput(SideMixer(graph, motionSet, side));
}

// What a step's transition progress is measured in, and what its overshoot is scaled by.
float TransitionUnit(bool fixed, float currentDuration)
{
    return fixed || currentDuration == 0.0f ? 1.0f : currentDuration;
}

float OvershootScale(bool fixed, float currentDuration)
{
    return fixed ? (std::isinf(currentDuration) ? 1.0f : currentDuration) : 1.0f;
}

// The transition's time after this step's progress (started: it does not advance yet).
float TransitionTimeAfter(const StateMachineMemoryBlock& memory, const StateMachineEvaluationInput& input, bool fixed,
                          float currentDuration, bool started, float overshoot)
{
    const float step = started ? 0.0f : input.m_Speed * input.m_DeltaTime / TransitionUnit(fixed, currentDuration);
    if (memory.m_TransitionDuration == 0.0f)
        return memory.m_TransitionTime + 1.0f;
    return memory.m_TransitionTime + (step + overshoot * OvershootScale(fixed, currentDuration)) / memory.m_TransitionDuration;
}

bool FixedTransition(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory)
{
    const TransitionConstant* transition = RunningTransition(stateMachine, memory);
    return (transition == nullptr || memory.m_FixedTransition) ? memory.m_FixedTransition : transition->m_HasFixedDuration;
}

// A motion set's two sides during a transition: the weights of the sides and
// the set's own automatic weight (a side without weight hands it all over).
inline void BlendSides(AnimationMixerPlayable* set, uint32_t i, bool hasCurrent, bool hasNext, float progress,
                       const StateMachineMemoryBlock& memory, float* autoWeights)
{
    float nextWeight = progress;
    if (!hasCurrent && hasNext)
    {
        if (i < memory.m_MotionSetCount)
            autoWeights[i] = progress;
        nextWeight = 1.0f;
    }
    else if (hasCurrent && !hasNext)
    {
        if (i < memory.m_MotionSetCount)
            autoWeights[i] = 1.0f - progress;
        nextWeight = 0.0f;
    }
    SetInputWeight(set, 0, 1.0f - nextWeight);
    SetInputWeight(set, 1, nextWeight);
}

inline uint64_t Word64(const void* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline StateMachineStepCache::Shape ShapeOf(const StateMachineMemoryBlock& memory)
{
    using M = StateMachineMemoryBlock;
    static_assert(offsetof(M, m_NextStateIndex) == offsetof(M, m_CurrentStateIndex) + 4);
    static_assert(offsetof(M, m_TransitionSourceStateIndex) == offsetof(M, m_TransitionIndex) + 4);
    static_assert(offsetof(M, m_NextStateDuration) == offsetof(M, m_CurrentStateDuration) + 4);
    static_assert(offsetof(M, mixersSwapPending) == offsetof(M, m_InInterruptedTransition) + 5);
    // The six flags as they lie: the first four, then the last two.
    uint32_t flags = 0;
    uint16_t lastFlags = 0;
    std::memcpy(&flags, &memory.m_InInterruptedTransition, sizeof flags);
    std::memcpy(&lastFlags, &memory.m_FixedTransition, sizeof lastFlags);
    return {Word64(&memory.m_CurrentStateIndex), Word64(&memory.m_TransitionIndex), Word64(&memory.m_CurrentStateDuration),
            Bits(memory.m_TransitionDuration) | (uint64_t(lastFlags) << 32), flags};
}

inline StateMachineStepCache::Key KeyOf(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                                 const StateMachineGraph& graph, const StateMachineMemoryBlock& memory,
                                 const StateMachineWorkspace& workspace)
{
    const auto word = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
    return {word(&stateMachine),         word(&memory),          word(&graph),
            word(&workspace),            word(input.m_Values),   word(input.m_ValueArray),
            word(input.m_ClipLengths),   word(input.m_MotionSetTimingWeights),
            word(input.m_GotoRequest),   word(input.m_Behaviours), uintptr_t(input.m_ClipCount),
            uintptr_t(Bits(input.m_Speed)), uintptr_t(input.m_FirstEval)};
}

// Whether the record's key and shape are those of this step, compared in
// straight-line code straight from where the values live (this runs every step).
template<class T, size_t N, size_t... I>
T WordDifference(const std::array<T, N>& saved, const std::array<T, N>& now, std::index_sequence<I...>)
{
    return ((saved[I] ^ now[I]) | ...);
}

template<class T, size_t N>
bool SameWords(const std::array<T, N>& saved, const std::array<T, N>& now)
{
    return WordDifference(saved, now, std::make_index_sequence<N>()) == 0;
}

// Bit for bit (a NaN is the same NaN, -0 is not 0).
template<class T>
bool SameValues(const T* saved, const T* values, uint32_t count)
{
    bool same = true;
    for (uint32_t i = 0; i < count; ++i)
        same &= std::memcmp(&saved[i], &values[i], sizeof(T)) == 0;
    return same;
}

// The parameter values a step reads: bools, integers and floats.
bool SameParameters(const StateMachineStepCache& cache, const ValueArray* values)
{
    if (values == nullptr)
        return cache.boolCount + cache.intCount + cache.floatCount == 0;
    if (values->m_BoolCount != cache.boolCount || values->m_IntCount != cache.intCount || values->m_FloatCount != cache.floatCount)
        return false;
    // One difference word over every value (this runs every step).
    uint32_t difference = 0;
    if (const uint32_t count = cache.boolCount; count != 0)
    {
        const uint8_t* saved = cache.parameterBools.data();
        const uint8_t* now = reinterpret_cast<const uint8_t*>(values->m_BoolValues.Get());
        for (uint32_t i = 0; i < count; ++i)
            difference |= uint32_t(saved[i] ^ now[i]);
    }
    const uint32_t* words = cache.parameterWords.data();
    const auto differenceOf = [&words, &difference](const void* block, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++words)
        {
            uint32_t now;
            std::memcpy(&now, static_cast<const uint32_t*>(block) + i, sizeof now);
            difference |= *words ^ now;
        }
    };
    if (cache.intCount != 0)
        differenceOf(values->m_IntValues.Get(), cache.intCount);
    if (cache.floatCount != 0)
        differenceOf(values->m_FloatValues.Get(), cache.floatCount);
    return difference == 0;
}

void SaveParameters(StateMachineStepCache& cache, const ValueArray* values)
{
    cache.boolCount = values != nullptr ? values->m_BoolCount : 0u;
    cache.intCount = values != nullptr ? values->m_IntCount : 0u;
    cache.floatCount = values != nullptr ? values->m_FloatCount : 0u;
    cache.parameterBools.resize(cache.boolCount);
    cache.parameterWords.resize(cache.intCount + cache.floatCount);
    if (values == nullptr)
        return;
    if (cache.boolCount != 0)
        std::memcpy(cache.parameterBools.data(), values->m_BoolValues.Get(), cache.boolCount);
    if (cache.intCount != 0)
        std::memcpy(cache.parameterWords.data(), values->m_IntValues.Get(), cache.intCount * sizeof(int32_t));
    if (cache.floatCount != 0)
        std::memcpy(cache.parameterWords.data() + cache.intCount, values->m_FloatValues.Get(), cache.floatCount * sizeof(float));
}

bool SameTimingWeights(const std::vector<float>& saved, const float* weights)
{
    return weights == nullptr || SameValues(saved.data(), weights, uint32_t(saved.size()));
}

// The side's clip playables that play a clip (a playable's clip is set once, when it is made).
void RecordSideClips(StateMachineStepCache& cache, const StateMachineGraph& graph, uint32_t sets, uint32_t side)
{
    cache.sides[side].firstClip = uint32_t(cache.clips.size());
    ForEachSideClip(graph, sets, side, [&cache](AnimationClipPlayable& clip) {
        if (clip.GetClip() != nullptr)
            cache.clips.push_back(&clip);
    });
    cache.sides[side].endClip = uint32_t(cache.clips.size());
}

// Records a step that only moved time, as the machine stands after it.
void RecordStep(StateMachineStepCache& cache, const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                const StateMachineGraph& graph, const StateMachineMemoryBlock& memory, const StateMachineWorkspace& workspace,
                const StateMachineStepCache::Side (&sides)[2])
{
    const uint32_t sets = stateMachine.m_MotionSetCount;
    cache.key = KeyOf(stateMachine, input, graph, memory, workspace);
    cache.shape = ShapeOf(memory);
    cache.inTransition = memory.m_InTransition;
    cache.fixed = FixedTransition(stateMachine, memory);
    cache.stepDeltaKnown = false;
    cache.transitionUnit = TransitionUnit(cache.fixed, sides[0].duration);
    cache.overshootTerm = 0.0f * OvershootScale(cache.fixed, sides[0].duration);
    cache.ikOnFeet = graph.ikOnFeet;
    cache.clips.clear();
    for (uint32_t side = 0; side < 2; ++side)
    {
        cache.sides[side] = sides[side];
        cache.sides[side].advanced = side == 0 || memory.m_InTransition;
        cache.sides[side].firstClip = cache.sides[side].endClip = uint32_t(cache.clips.size());
        if (cache.sides[side].advanced)
            RecordSideClips(cache, graph, sets, side);
    }
    cache.motionSets.resize(sets);
    for (uint32_t i = 0; i < sets; ++i)
    {
        StateMachineStepCache::MotionSet& set = cache.motionSets[i];
        set.playable = MotionSet(graph, i);
        set.twoInputs = set.playable != nullptr && set.playable->GetInputCount() >= 2;
        set.hasCurrent = SideHasWeight(graph, i, 0);
        set.hasNext = SideHasWeight(graph, i, 1);
        set.autoWeight = set.hasCurrent ? 1.0f : 0.0f;
    }
    // The transitions that could fire while the parameters stay: those whose
    // conditions hold now (an exit time then decides).
    cache.candidates.clear();
    cache.passCount = 0;
    if (!memory.m_InDynamicTransition)
    {
        const PassPlan plan = PlanPasses(stateMachine, memory);
        for (uint32_t p = 0; p < plan.count; ++p)
        {
            const PassList pass = PassTransitions(stateMachine, memory, plan.passes[p], plan.ordered);
            if (!pass.valid)
                continue;
            StateMachineStepCache::Pass& recorded = cache.passes[cache.passCount++];
            recorded.destination = plan.passes[p] == Pass::kDestination;
            recorded.firstCandidate = uint32_t(cache.candidates.size());
            for (uint32_t t = 0; t < pass.count; ++t)
            {
                const TransitionConstant& transition = *pass.list[t];
                if ((!transition.m_HasExitTime && transition.m_ConditionConstantCount == 0) ||
                    !AllHold(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, input.m_Values,
                             input.m_ValueArray))
                    continue;
                cache.candidates.push_back({&transition});
            }
            recorded.endCandidate = uint32_t(cache.candidates.size());
            if (pass.stopAfter)
                break;
        }
    }
    cache.hasCandidates = !cache.candidates.empty();
    SaveParameters(cache, input.m_ValueArray);
    cache.timingWeights.clear();
    if (input.m_MotionSetTimingWeights != nullptr)
        cache.timingWeights.assign(input.m_MotionSetTimingWeights, input.m_MotionSetTimingWeights + sets);
    cache.valid = true;
}

inline void ReplayClipTimes(AnimationClipPlayable& clip, float length, float time, float previous)
{
    clip.SetTimes(time * length, previous * length);
    clip.StateDescription().m_NormalizedTime = time;
}

// Clips first..end, the first not bound yet (its length comes through the call).
[[gnu::noinline]] void ReplayUnboundSideClips(AnimationClipPlayable* const* clips, uint32_t first, uint32_t end, float time,
                                              float previous)
{
    for (uint32_t c = first; c < end; ++c)
    {
        AnimationClipPlayable* clip = clips[c];
        ReplayClipTimes(*clip, clip->IsMemoryAllocated() ? clip->GetClipLength() : clip->ClipLength(), time, previous);
    }
}

// The recorded step left every clip's code, speed, flags and state
// description as this step would (nothing else writes them): only the times move.
inline void ReplaySideClips(const StateMachineStepCache& cache, uint32_t side, float time, float previous)
{
    const StateMachineStepCache::Side& record = cache.sides[side];
    AnimationClipPlayable* const* const clips = cache.clips.data();
    const uint32_t end = record.endClip;
    // (The loop of bound clips calls nothing, so keeps everything in registers.)
    for (uint32_t c = record.firstClip; c < end; ++c)
    {
        AnimationClipPlayable* clip = clips[c];
        if (!clip->IsMemoryAllocated())
        {
            ReplayUnboundSideClips(clips, c, end, time, previous);
            return;
        }
        ReplayClipTimes(*clip, clip->GetClipLength(), time, previous);
    }
}

// Whether what the record's key names, the parameter values and the timing
// weights are those the record was made for.
bool SameRecordInputs(const StateMachineStepCache& cache, const StateMachineConstant& stateMachine,
                      const StateMachineEvaluationInput& input, const StateMachineGraph& graph,
                      const StateMachineMemoryBlock& memory, const StateMachineWorkspace& workspace)
{
    return SameWords(cache.key, KeyOf(stateMachine, input, graph, memory, workspace)) && SameParameters(cache, input.m_ValueArray) &&
           SameTimingWeights(cache.timingWeights, input.m_MotionSetTimingWeights);
}

// Whether a transition whose conditions held at the record fires at this
// step's exit times (the current state's time after the step is time0).
bool RecordedTransitionFires(const StateMachineStepCache& cache, const StateMachineEvaluationInput& input,
                             const StateMachineMemoryBlock& memory, float time0)
{
    for (uint32_t p = 0; p < cache.passCount; ++p)
    {
        const StateMachineStepCache::Pass& pass = cache.passes[p];
        if (pass.firstCandidate == pass.endCandidate)
            continue;
        float currentTime = 0.0f;
        float previousTime = 0.0f;
        PassTimes(memory, input, pass.destination, time0, currentTime, previousTime);
        for (uint32_t c = pass.firstCandidate; c < pass.endCandidate; ++c)
        {
            const TransitionConstant& transition = *cache.candidates[c].transition;
            if (!CheckTransition(transition, previousTime, currentTime, input.m_Values, input.m_ValueArray).fired)
                continue;
            if (!transition.m_CanTransitionToSelf && !memory.m_InTransition && transition.m_DestinationState == memory.m_CurrentStateIndex)
                continue;
            return true;
        }
    }
    return false;
}

// The recorded step again with this step's delta, when the machine's fields
// and the states' speeds are those it was made for (the rest the caller
// saw to) and no transition fires or ends; false (nothing done) otherwise.
[[gnu::always_inline]] inline bool ReplayStep(StateMachineStepCache& cache, const StateMachineEvaluationInput& input,
                                              StateMachineGraph& graph, StateMachineMemoryBlock& memory)
{
    const StateMachineStepCache::Side& current = cache.sides[0];
    const StateMachineStepCache::Side& next = cache.sides[1];
    const auto speedMoved = [](const StateMachineStepCache::Side& side) {
        return (Bits(side.state->m_Speed) ^ Bits(side.stateSpeed)) | (side.state->m_SpeedParamID ^ side.speedParameter);
    };
    if (!SameWords(cache.shape, ShapeOf(memory)) || speedMoved(current) != 0 || (cache.inTransition && speedMoved(next) != 0))
    {
        cache.valid = false;
        return false;
    }
    const float delta = input.m_DeltaTime;
    if (!cache.stepDeltaKnown || cache.stepDelta != Bits(delta))
    {
        // The step's own expressions: s x delta / cycle, and TransitionTimeAfter's
        // (speed x delta / unit + overshoot term) / duration.
        cache.sideSteps[0] = current.speed * delta / current.cycle;
        cache.sideSteps[1] = next.speed * delta / next.cycle;
        cache.transitionStep = (input.m_Speed * delta / cache.transitionUnit + cache.overshootTerm) / memory.m_TransitionDuration;
        cache.stepDelta = Bits(delta);
        cache.stepDeltaKnown = true;
    }
    const float previous0 = memory.m_CurrentStatePreviousTime;
    const float time0 = previous0 + cache.sideSteps[0];

    // (A caller vouching for its inputs has also seen the behaviour sender bound.)
    if (cache.passCount != 0 && !input.m_InputsAsLastStep && IsEvaluationAborted(input))
        return false;
    if (cache.hasCandidates && RecordedTransitionFires(cache, input, memory, time0))
        return false; // the whole step
    float transitionTime = memory.m_TransitionTime;
    if (cache.inTransition)
    {
        // TransitionTimeAfter with the record's unit and no overshoot.
        transitionTime = memory.m_TransitionDuration == 0.0f ? transitionTime + 1.0f : transitionTime + cache.transitionStep;
        if (transitionTime >= 1.0f)
            return false; // it ends: the whole step
    }

    const uint32_t code = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    graph.interrupted = false;
    graph.currentMessage = code;
    graph.nextMessage = cache.inTransition ? code : kStateMessageNone;
    graph.ikOnFeet = cache.ikOnFeet;
    const StateMachineStepCache::MotionSet* recorded = cache.motionSets.data();
    const uint32_t sets = uint32_t(cache.motionSets.size());
    float* autoWeights = memory.m_MotionSetAutoWeightArray.Get();
    const uint32_t autoCount = std::min(sets, memory.m_MotionSetCount);
    for (uint32_t i = 0; i < sets; ++i)
    {
        if (recorded[i].playable != nullptr)
            SetInputWeight(recorded[i].playable, 0, 1.0f);
        if (i < autoCount)
            autoWeights[i] = recorded[i].autoWeight;
    }
    ReplaySideClips(cache, 0, time0, previous0);
    memory.m_CurrentStatePreviousTime = time0;
    memory.m_CurrentStateDuration = current.duration;
    memory.m_CurrentStateSpeedModifier = current.speedModifier;
    if (!cache.inTransition)
        return true;
    memory.m_TransitionTime = transitionTime;
    const float progress = std::clamp(transitionTime, 0.0f, 1.0f);
    const float previous1 = memory.m_NextStatePreviousTime;
    const float time1 = previous1 + cache.sideSteps[1];
    ReplaySideClips(cache, 1, time1, previous1);
    memory.m_NextStatePreviousTime = time1;
    memory.m_NextStateDuration = next.duration;
    memory.m_NextStateSpeedModifier = next.speedModifier;
    for (uint32_t i = 0; i < sets; ++i)
    {
        const StateMachineStepCache::MotionSet& set = recorded[i];
        if (set.playable != nullptr && set.twoInputs)
            BlendSides(set.playable, i, set.hasCurrent, set.hasNext, progress, memory, autoWeights);
    }
    return true;
}
}

uint32_t ReplayStateMachineSteps(const StateMachineEvaluationInput& input, const StateMachineReplaySlot* slots, uint32_t count,
                                 uint32_t& flags)
{
    if (!input.m_InputsAsLastStep)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const StateMachineReplaySlot& slot = slots[i];
        if (!slot.cache->valid || !ReplayStep(*slot.cache, input, *slot.graph, *slot.memory))
            return i;
        flags |= slot.graph->ikOnFeet;
    }
    return count;
}

void BuildControllerStepReplay(ControllerStepReplay& replay, const StateMachineReplaySlot* slots, uint32_t count)
{
    replay.valid = false;
    replay.stepDelta = ControllerStepReplay::kNoDelta;
    replay.graphsWritten = false;
    replay.ikOnFeet = 0;
    replay.machines.resize(count);
    replay.machineCount = count;
    replay.motionSets.clear();
    replay.clips.clear();
    replay.steps.assign(size_t(count) * 3, 0.0f);
    for (uint32_t i = 0; i < count; ++i)
    {
        const StateMachineStepCache& cache = *slots[i].cache;
        ControllerStepReplay::Machine& machine = replay.machines[i];
        machine.shape = cache.shape;
        machine.memory = slots[i].memory;
        machine.graph = slots[i].graph;
        machine.cache = &cache;
        machine.inTransition = cache.inTransition;
        machine.hasCandidates = cache.hasCandidates;
        machine.transitionUnit = cache.transitionUnit;
        machine.overshootTerm = cache.overshootTerm;
        machine.ikOnFeet = cache.ikOnFeet;
        replay.ikOnFeet |= cache.ikOnFeet;
        machine.transitionDuration = std::bit_cast<float>(uint32_t(cache.shape[3]));
        // The shape holds both durations (current, then next) as they were after the recorded step.
        machine.writeDurations = Bits(cache.sides[0].duration) != uint32_t(cache.shape[2]) ||
                                 (cache.inTransition && Bits(cache.sides[1].duration) != uint32_t(cache.shape[2] >> 32));
        for (uint32_t side = 0; side < 2; ++side)
        {
            const StateMachineStepCache::Side& from = cache.sides[side];
            const StateMachineStepCache::Side& watched = cache.inTransition ? from : cache.sides[0];
            machine.states[side] = watched.state;
            machine.stateSpeeds[side] = Bits(watched.stateSpeed);
            machine.speedParameters[side] = watched.speedParameter;
            machine.speeds[side] = from.speed;
            machine.cycles[side] = from.cycle;
            machine.durations[side] = from.duration;
            machine.speedModifiers[side] = from.speedModifier;
            machine.clipCounts[side] = 0;
            if (side == 0 || cache.inTransition)
            {
                machine.clipCounts[side] = from.endClip - from.firstClip;
                replay.clips.insert(replay.clips.end(), cache.clips.begin() + from.firstClip, cache.clips.begin() + from.endClip);
            }
        }
        machine.setCount = uint32_t(cache.motionSets.size());
        // (A memory block's weights stay where it was made with them.)
        machine.autoWeights = machine.memory->m_MotionSetAutoWeightArray.Get();
        machine.autoCount = std::min(machine.setCount, machine.memory->m_MotionSetCount);
        for (const StateMachineStepCache::MotionSet& recorded : cache.motionSets)
        {
            ControllerStepReplay::MotionSet set;
            set.playable = recorded.playable;
            set.autoWeight = recorded.autoWeight;
            set.blend = cache.inTransition && recorded.playable != nullptr && recorded.twoInputs;
            set.hasCurrent = recorded.hasCurrent;
            set.hasNext = recorded.hasNext;
            replay.motionSets.push_back(set);
        }
    }
    replay.valid = true;
}

namespace
{
// ReplaySideClips over a run of clips.
inline void ReplayClipRun(AnimationClipPlayable* const* clips, uint32_t count, float time, float previous)
{
    for (uint32_t c = 0; c < count; ++c)
    {
        AnimationClipPlayable* clip = clips[c];
        if (!clip->IsMemoryAllocated())
        {
            ReplayUnboundSideClips(clips, c, count, time, previous);
            return;
        }
        ReplayClipTimes(*clip, clip->GetClipLength(), time, previous);
    }
}
}

uint32_t ReplayControllerStep(ControllerStepReplay& replay, const StateMachineEvaluationInput& input, uint32_t& flags)
{
    using Machine = ControllerStepReplay::Machine;
    Machine* const machines = replay.machines.data();
    const uint32_t count = replay.machineCount;
    const float delta = input.m_DeltaTime;
    float* const steps = replay.steps.data();
    if (replay.stepDelta != Bits(delta))
    {
        // ReplayStep's quotients, over the recorded transition duration (the
        // one in memory whenever the fields compare equal).
        for (uint32_t m = 0; m < count; ++m)
        {
            const Machine& machine = machines[m];
            steps[3 * m] = machine.speeds[0] * delta / machine.cycles[0];
            steps[3 * m + 1] = machine.speeds[1] * delta / machine.cycles[1];
            steps[3 * m + 2] = (input.m_Speed * delta / machine.transitionUnit + machine.overshootTerm) / machine.transitionDuration;
        }
        replay.stepDelta = Bits(delta);
    }
    // The graphs' fields take the same values at every replay of the record
    // (only steps write them, and any other step makes the record again).
    const bool writeGraphs = !replay.graphsWritten;
    const ControllerStepReplay::MotionSet* set = replay.motionSets.data();
    AnimationClipPlayable* const* clips = replay.clips.data();
    for (uint32_t m = 0; m < count; ++m)
    {
        const Machine& machine = machines[m];
        StateMachineMemoryBlock& memory = *machine.memory;
        // ReplayStep's comparisons and its checks that no transition fires or ends.
        uint64_t difference = WordDifference(machine.shape, ShapeOf(memory), std::make_index_sequence<5>()) |
                              (Bits(machine.states[0]->m_Speed) ^ machine.stateSpeeds[0]) |
                              (machine.states[0]->m_SpeedParamID ^ machine.speedParameters[0]);
        if (machine.inTransition)
            difference |= (Bits(machine.states[1]->m_Speed) ^ machine.stateSpeeds[1]) |
                          (machine.states[1]->m_SpeedParamID ^ machine.speedParameters[1]);
        if (difference != 0)
            return m;
        if (machine.hasCandidates &&
            RecordedTransitionFires(*machine.cache, input, memory, memory.m_CurrentStatePreviousTime + steps[3 * m]))
            return m;
        float transitionTime = 0.0f;
        if (machine.inTransition)
        {
            transitionTime =
                memory.m_TransitionDuration == 0.0f ? memory.m_TransitionTime + 1.0f : memory.m_TransitionTime + steps[3 * m + 2];
            if (transitionTime >= 1.0f)
                return m;
        }

        flags |= machine.ikOnFeet;
        if (writeGraphs)
        {
            StateMachineGraph& graph = *machine.graph;
            const uint32_t code = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
            graph.interrupted = false;
            graph.currentMessage = code;
            graph.nextMessage = machine.inTransition ? code : kStateMessageNone;
            graph.ikOnFeet = machine.ikOnFeet;
        }
        const float previous0 = memory.m_CurrentStatePreviousTime;
        const float time0 = previous0 + steps[3 * m];
        ReplayClipRun(clips, machine.clipCounts[0], time0, previous0);
        clips += machine.clipCounts[0];
        memory.m_CurrentStatePreviousTime = time0;
        // (The durations compared equal to those recorded.)
        if (machine.writeDurations)
        {
            memory.m_CurrentStateDuration = machine.durations[0];
            if (machine.inTransition)
                memory.m_NextStateDuration = machine.durations[1];
        }
        memory.m_CurrentStateSpeedModifier = machine.speedModifiers[0];
        float* const autoWeights = machine.autoWeights;
        const uint32_t autoCount = machine.autoCount;
        float progress = 0.0f;
        if (machine.inTransition)
        {
            memory.m_TransitionTime = transitionTime;
            progress = std::clamp(transitionTime, 0.0f, 1.0f);
            const float previous1 = memory.m_NextStatePreviousTime;
            const float time1 = previous1 + steps[3 * m + 1];
            ReplayClipRun(clips, machine.clipCounts[1], time1, previous1);
            clips += machine.clipCounts[1];
            memory.m_NextStatePreviousTime = time1;
            memory.m_NextStateSpeedModifier = machine.speedModifiers[1];
        }
        // ReplayStep's two passes over the sets as they leave them: port 0 at
        // 1 and the recorded automatic weight, then the sides' blend.
        for (uint32_t i = 0; i < machine.setCount; ++i, ++set)
        {
            if (i < autoCount)
                autoWeights[i] = set->autoWeight;
            if (!set->blend)
            {
                if (set->playable != nullptr)
                    SetInputWeight(set->playable, 0, 1.0f);
                continue;
            }
            float nextWeight = progress;
            if (!set->hasCurrent && set->hasNext)
            {
                if (i < autoCount)
                    autoWeights[i] = progress;
                nextWeight = 1.0f;
            }
            else if (set->hasCurrent && !set->hasNext)
            {
                if (i < autoCount)
                    autoWeights[i] = 1.0f - progress;
                nextWeight = 0.0f;
            }
            // Port 0 keeps the 1 of the first pass where the blend's weight is refused.
            const float currentWeight = 1.0f - nextWeight;
            SetInputWeight(set->playable, 0, currentWeight >= 0.0f ? currentWeight : 1.0f);
            SetInputWeight(set->playable, 1, nextWeight);
        }
    }
    replay.graphsWritten = true;
    return count;
}

void EvaluateStateMachineGraph(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                               StateMachineGraph& graph, StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace)
{
    const uint32_t sets = stateMachine.m_MotionSetCount;
    float* autoWeights = memory.m_MotionSetAutoWeightArray.Get();
    graph.interrupted = false;
    if (stateMachine.m_StateConstantCount == 0)
    {
        for (uint32_t i = 0; i < memory.m_MotionSetCount; ++i)
            autoWeights[i] = 0.0f;
        return;
    }
    StateMachineStepCache* cache = input.m_StepCache;
    if (cache != nullptr && cache->valid &&
        (input.m_InputsAsLastStep || SameRecordInputs(*cache, stateMachine, input, graph, memory, workspace)) &&
        ReplayStep(*cache, input, graph, memory))
        return;
    if (cache != nullptr)
        cache->valid = false;
    // Whether this step only moves time (then it is recorded for the next).
    bool steady = cache != nullptr;
    if (memory.m_CurrentStateIndex >= stateMachine.m_StateConstantCount)
    {
        memory.m_CurrentStateIndex = 0;
        steady = false;
    }
    RefreshBlendTreeResults(workspace, input);
    StateMachineStepCache::Side sides[2];

    graph.currentMessage = kStateMessageNone;
    graph.nextMessage = kStateMessageNone;
    // The clips' message codes: each side's state step sets them all; a side
    // without one this step is cleared.
    const auto clearNextSide = [&] { SetSideCodes(graph, sets, 1, kStateMessageNone); };

    if (memory.mixersSwapPending)
    {
        steady = false;
        for (uint32_t i = 0; i < sets; ++i)
        {
            AnimationMixerPlayable* set = MotionSet(graph, i);
            if (set == nullptr || set->GetInputCount() < 2)
                continue;
            ReleaseSide(graph, i, 0, *input.m_PlayableAllocator);
            AnimationPlayable* next = set->GetAnimationInput(1);
            DisconnectAnimationInput(set, 1);
            ConnectAnimationPlayables(next, set, 0, 0);
        }
        memory.mixersSwapPending = false;
    }

    AnimationMixerPlayable* first = MotionSet(graph, 0);
    if (first != nullptr && (first->GetInputCount() == 0 || first->GetInput(0) == nullptr))
    {
        BuildStateMixers(stateMachine, input, graph, memory.m_CurrentStateIndex, 0);
        steady = false;
    }
    for (uint32_t i = 0; i < sets; ++i)
        if (AnimationMixerPlayable* set = MotionSet(graph, i))
            SetInputWeight(set, 0, 1.0f);

    if (!memory.m_InInterruptedTransition)
        steady &= AdvanceStateTime(stateMachine, memory.m_CurrentStateIndex, graph, memory, workspace, input, 0, false, sides[0]);
    else
    {
        SetSideCodes(graph, sets, 0, kStateMessageNone);
        steady = false;
    }
    const StateConstant& current = *stateMachine.m_StateConstantArray[memory.m_CurrentStateIndex];
    graph.ikOnFeet = current.m_IKOnFeet ? 1u : 0u;

    for (uint32_t i = 0; i < sets && i < memory.m_MotionSetCount; ++i)
        autoWeights[i] = HasWeightedInput(SideMixer(graph, i, 0)) ? 1.0f : 0.0f;

    // Goto requests.
    bool started = false;
    bool fired = false;
    float overshoot = 0.0f;
    GotoRequest* request = input.m_GotoRequest;
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID != 0)
    {
        const uint32_t target = FindStateById(stateMachine, request->m_StateID);
        if (target != kNoIndex)
        {
            const bool wasInTransition = memory.m_InTransition;
            memory.m_ActiveGotoState = false;
            memory.m_TransitionSourceStateIndex = kNoIndex;
            memory.m_NextStateIndex = target;
            memory.m_InTransition = true;
            memory.m_InDynamicTransition = true;
            memory.m_TransitionIndex = kNoIndex;
            memory.m_TransitionDuration = request->m_TransitionDuration;
            memory.m_TransitionOffset = request->m_NormalizedTime;
            memory.m_TransitionStartTime = memory.m_CurrentStatePreviousTime;
            memory.m_TransitionTime = request->m_TransitionTime;
            memory.m_FixedTransition = request->m_FixedDuration != 0;
            memory.m_NextStatePreviousTime = request->m_NormalizedTime + request->m_TransitionTime;
            graph.interrupted = wasInTransition;
            graph.nextMessage = kStateMessageEnterCode;
            started = true;
        }
    }

    // Transition search.
    if (!started && !memory.m_InDynamicTransition)
    {
        const bool wasInTransition = memory.m_InTransition;
        const PassPlan plan = PlanPasses(stateMachine, memory);
        bool stopAfterOwn = false;
        for (uint32_t p = 0; p < plan.count && !fired && !stopAfterOwn; ++p)
        {
            const PassList pass = PassTransitions(stateMachine, memory, plan.passes[p], plan.ordered);
            if (!pass.valid)
                continue;
            stopAfterOwn = pass.stopAfter;
            float currentTime = 0.0f;
            float previousTime = 0.0f;
            PassTimes(memory, input, plan.passes[p] == Pass::kDestination, memory.m_CurrentStatePreviousTime, currentTime,
                      previousTime);
            const OffsetPtr<TransitionConstant>* list = pass.list;
            const uint32_t count = pass.count;
            const uint32_t source = pass.source;
            const ListResult result = EvaluateTransitionList(stateMachine, list, count, currentTime, previousTime, source,
                                                             graph, memory, input, overshoot);
            if (result == ListResult::kAborted || IsEvaluationAborted(input))
            {
                clearNextSide();
                return;
            }
            fired = result == ListResult::kFired;
        }
        graph.interrupted = fired && wasInTransition;
        started = fired;
    }

    if (graph.interrupted)
    {
        for (uint32_t i = 0; i < sets; ++i)
        {
            AnimationMixerPlayable* set = MotionSet(graph, i);
            if (set == nullptr)
                continue;
            ReleaseSide(graph, i, 0, *input.m_PlayableAllocator);
            AnimationPosePlayable* pose = NewAnimationPlayable<AnimationPosePlayable>(*input.m_PlayableAllocator);
            pose->SetReplacement(true);
            ConnectAnimationPlayables(pose, set, 0, 0);
        }
        memory.m_InInterruptedTransition = true;
    }

    steady &= !started && !graph.interrupted && !memory.m_ActiveGotoState;
    if (!memory.m_InTransition)
    {
        clearNextSide();
        if (steady)
            RecordStep(*cache, stateMachine, input, graph, memory, workspace, sides);
        return;
    }

    if (first != nullptr && (started || first->GetInputCount() < 2 || first->GetInput(1) == nullptr))
    {
        BuildStateMixers(stateMachine, input, graph, memory.m_NextStateIndex, 1);
        steady = false;
    }

    // Transition progress.
    memory.m_TransitionTime = TransitionTimeAfter(memory, input, FixedTransition(stateMachine, memory),
                                                  memory.m_CurrentStateDuration, started, overshoot);
    const float progress = std::clamp(memory.m_TransitionTime, 0.0f, 1.0f);

    const bool dynamicStart = started && memory.m_InDynamicTransition;
    steady &= AdvanceStateTime(stateMachine, memory.m_NextStateIndex, graph, memory, workspace, input, 1, dynamicStart, sides[1]);
    if (memory.m_NextStateIndex < stateMachine.m_StateConstantCount &&
        stateMachine.m_StateConstantArray[memory.m_NextStateIndex]->m_IKOnFeet)
        graph.ikOnFeet |= 1u;
    if (started)
        SetSideCodes(graph, sets, 1, kStateMessageEnterCode);

    for (uint32_t i = 0; i < sets; ++i)
    {
        AnimationMixerPlayable* set = MotionSet(graph, i);
        if (set == nullptr || set->GetInputCount() < 2)
            continue;
        const bool hasCurrent = memory.m_InInterruptedTransition || SideHasWeight(graph, i, 0);
        BlendSides(set, i, hasCurrent, SideHasWeight(graph, i, 1), progress, memory, autoWeights);
    }

    if (memory.m_TransitionTime >= 1.0f)
    {
        memory.m_ExitStateIndex = memory.m_CurrentStateIndex;
        memory.m_ExitStateDuration = memory.m_CurrentStateDuration;
        memory.m_ExitStateSpeedModifier = memory.m_CurrentStateSpeedModifier;
        graph.currentMessage = kStateMessageExitCode;
        SetSideCodes(graph, sets, 0, kStateMessageExitCode);
        memory.m_InTransition = false;
        memory.m_TransitionTime = 0.0f;
        memory.m_TransitionOffset = 0.0f;
        memory.m_InInterruptedTransition = false;
        memory.m_InDynamicTransition = false;
        memory.m_TransitionIndex = kNoIndex;
        memory.m_TransitionSourceStateIndex = kNoIndex;
        memory.m_CurrentStateIndex = memory.m_NextStateIndex;
        memory.m_CurrentStatePreviousTime = memory.m_NextStatePreviousTime;
        memory.m_CurrentStateDuration = memory.m_NextStateDuration;
        memory.m_CurrentStateSpeedModifier = memory.m_NextStateSpeedModifier;
        memory.mixersSwapPending = true;
        steady = false;
    }
    if (steady)
        RecordStep(*cache, stateMachine, input, graph, memory, workspace, sides);
}
}
