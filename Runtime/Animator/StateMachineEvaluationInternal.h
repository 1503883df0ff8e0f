#pragma once
// Helpers private to the state-machine sources of this module (the
// evaluation is split by stage across StateMachine*.cpp): the motion sets'
// sides in the graph, the parameter reads, the transition passes, and the
// calls one stage makes into another. Not for other modules.
#include <cstdint>

#include "Runtime/Animator/StateMachineEvaluation.h"

namespace kinetra
{
namespace state_machine
{
inline AnimationMixerPlayable* MotionSet(const StateMachineGraph& graph, uint32_t i)
{
    return graph.motionSets != nullptr ? static_cast<AnimationMixerPlayable*>(graph.motionSets[i]) : nullptr;
}

// Input `side` (0 current, 1 next) of motion-set playable i: a state mixer, or
// the pose playable that replaced an interrupted one.
inline AnimationPlayable* SideMixer(const StateMachineGraph& graph, uint32_t i, uint32_t side)
{
    AnimationMixerPlayable* set = MotionSet(graph, i);
    if (set == nullptr || side >= set->GetInputCount())
        return nullptr;
    return set->GetAnimationInput(side);
}

inline bool HasWeightedInput(const Playable* mixer)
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

// A side's ports after its step: the weights of its clips and of the motion sets.
inline bool SideHasWeight(const StateMachineGraph& graph, uint32_t motionSet, uint32_t side)
{
    return HasWeightedInput(SideMixer(graph, motionSet, side));
}

// What a step's transition progress is measured in, and what its overshoot is scaled by.
inline float TransitionUnit(bool fixed, float currentDuration)
{
    return fixed || currentDuration == 0.0f ? 1.0f : currentDuration;
}

inline float OvershootScale(bool fixed, float currentDuration)
{
    return fixed ? (std::isinf(currentDuration) ? 1.0f : currentDuration) : 1.0f;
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

// Parameter reads and conditions (StateMachineTransitions.cpp).
// A float parameter's value; false when the ID is 0 or not a float.
bool FloatParameter(const StateMachineEvaluationInput& input, uint32_t id, float& out);
bool BoolParameter(const StateMachineEvaluationInput& input, uint32_t id, bool& out);
bool AllHold(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* constant,
             const ValueArray* values);

// The transition passes (StateMachineTransitions.cpp).
const TransitionConstant* RunningTransition(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory);
bool FixedTransition(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory);

enum class ListResult
{
    kNone,
    kFired,
    kAborted,
};

// Searches one list for the first transition that fires and starts it.
ListResult EvaluateTransitionList(const StateMachineConstant& stateMachine, const OffsetPtr<TransitionConstant>* list,
                                  uint32_t count, float currentTime, float previousTime, uint32_t source,
                                  StateMachineGraph& graph, StateMachineMemoryBlock& memory,
                                  const StateMachineEvaluationInput& input, float& overshootOut);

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

PassPlan PlanPasses(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory);

// One pass's list: the transitions, how many are searched, their source.
struct PassList
{
    const OffsetPtr<TransitionConstant>* list = nullptr;
    uint32_t count = 0;
    uint32_t source = 0;
    bool stopAfter = false; // the running transition's own list under ordered interruption
    bool valid = true;
};

PassList PassTransitions(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory, Pass pass, bool ordered);

// The times a pass checks exit times between: this step of the current
// state (it does not advance while interrupted) or of the next.
void PassTimes(const StateMachineMemoryBlock& memory, const StateMachineEvaluationInput& input, bool destination,
               float currentStateTime, float& currentTime, float& previousTime);

// The state mixers (StateMachineStateMixers.cpp).
void SetSideCodes(const StateMachineGraph& graph, uint32_t motionSetCount, uint32_t side, uint32_t code);
// Disconnects and releases input `side` of motion-set playable i.
void ReleaseSide(const StateMachineGraph& graph, uint32_t i, uint32_t side, memory::Allocator& allocator);
// Replaces input `side` of every motion set with a new mixer of the state's clips.
void BuildStateMixers(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                      const StateMachineGraph& graph, uint32_t stateIndex, uint32_t side);

// The blend trees' weights onto the clips (StateMachineMotionWeights.cpp).
// The side results stay while the float parameters, the parameter list and
// the clip lengths are those they were computed from; anything else drops
// them all. (A tree reads only float parameters and the clip lengths.)
void RefreshBlendTreeResults(StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input);
// Sets the clip playables of one side's state; returns its effective duration.
float UpdateStateClips(const StateMachineConstant& stateMachine, const StateConstant& state, const StateMachineGraph& graph,
                       uint32_t side, StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input);

// The states' time step (StateMachineStateTime.cpp).
// One side's step; true when it only moved time (no jump, no graph edit),
// with what a replay needs in record.
bool AdvanceStateTime(const StateMachineConstant& stateMachine, uint32_t stateIndex, StateMachineGraph& graph,
                      StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace,
                      const StateMachineEvaluationInput& input, uint32_t side, bool start, StateMachineStepCache::Side& record);

// The step record and its replay (StateMachineStepReplay.cpp).
// Records a step that only moved time, as the machine stands after it.
void RecordStep(StateMachineStepCache& cache, const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                const StateMachineGraph& graph, const StateMachineMemoryBlock& memory, const StateMachineWorkspace& workspace,
                const StateMachineStepCache::Side (&sides)[2]);
// The recorded step again with this step's delta when the record holds for
// this step (its inputs the same, or vouched for); false (nothing done) otherwise.
bool ReplayRecordedStep(StateMachineStepCache& cache, const StateMachineConstant& stateMachine,
                        const StateMachineEvaluationInput& input, StateMachineGraph& graph, StateMachineMemoryBlock& memory,
                        const StateMachineWorkspace& workspace);
}

// The sources that include this use the helpers above unqualified.
using namespace state_machine;
}
