// A state machine's whole step: the mixer swap, goto requests, the
// transition search and interruption, transition progress with the
// cross-fade and completion. The stages it runs live in the other
// StateMachine*.cpp files; a step that can replay its record takes that road.
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include <algorithm>
#include <cmath>

namespace kinetra
{
namespace
{
// The transition's time after this step's progress (started: it does not advance yet).
float TransitionTimeAfter(const StateMachineMemoryBlock& memory, const StateMachineEvaluationInput& input, bool fixed,
                          float currentDuration, bool started, float overshoot)
{
    // The step is in seconds for a fixed transition and in fractions of the current state's length
    // otherwise, the same unit as the duration it is divided by. With speed 1, delta 0.1, a
    // 2-second state and a relative duration of 0.25, the step is 0.05 and progress grows by 0.2.
    const float step = started ? 0.0f : input.m_Speed * input.m_DeltaTime / TransitionUnit(fixed, currentDuration);
    // Adding a whole 1 avoids dividing by zero and takes a transition from time 0 straight to the
    // completion test, so it ends in the step that starts it.
    if (memory.m_TransitionDuration == 0.0f)
        return memory.m_TransitionTime + 1.0f;
    return memory.m_TransitionTime + (step + overshoot * OvershootScale(fixed, currentDuration)) / memory.m_TransitionDuration;
}
}

void EvaluateStateMachineGraph(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                               StateMachineGraph& graph, StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace)
{
    const uint32_t sets = stateMachine.m_MotionSetCount;
    float* autoWeights = memory.m_MotionSetAutoWeightArray.Get();
    graph.interrupted = false;
    // Without states there is no index to fall back on, so the automatic weights are zeroed and
    // neither memory nor mixers are touched further.
    if (stateMachine.m_StateConstantCount == 0)
    {
        for (uint32_t i = 0; i < memory.m_MotionSetCount; ++i)
            autoWeights[i] = 0.0f;
        return;
    }
    StateMachineStepCache* cache = input.m_StepCache;
    // A refused replay has changed nothing, so the whole step can start from the same state.
    if (cache != nullptr && ReplayRecordedStep(*cache, stateMachine, input, graph, memory, workspace))
        return;
    // Dropped before anything is edited, so that a step that returns early or is not steady leaves
    // no record of the old graph behind.
    if (cache != nullptr)
        cache->valid = false;
    // Whether this step only moves time (then it is recorded for the next).
    bool steady = cache != nullptr;
    // The index is used unchecked to read the state array below; with 3 states, a stored 5 becomes
    // 0.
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

    // A transition that completed in the previous step left its target state on input 1 while the
    // memory already calls it current. The mixers must move before anything below reads input 0 as
    // the current state.
    if (memory.mixersSwapPending)
    {
        steady = false;
        for (uint32_t i = 0; i < sets; ++i)
        {
            AnimationMixerPlayable* set = MotionSet(graph, i);
            if (set == nullptr || set->GetInputCount() < 2)
                continue;
            ReleaseSide(graph, i, 0, *input.m_PlayableAllocator);
            // Read before the disconnect, which empties the port; the same mixer is then
            // reconnected as input 0.
            AnimationPlayable* next = set->GetAnimationInput(1);
            DisconnectAnimationInput(set, 1);
            ConnectAnimationPlayables(next, set, 0, 0);
        }
        memory.mixersSwapPending = false;
    }

    AnimationMixerPlayable* first = MotionSet(graph, 0);
    // Only motion set 0 is tested, but the build replaces this side in every set.
    if (first != nullptr && (first->GetInputCount() == 0 || first->GetInput(0) == nullptr))
    {
        BuildStateMixers(stateMachine, input, graph, memory.m_CurrentStateIndex, 0);
        steady = false;
    }
    for (uint32_t i = 0; i < sets; ++i)
        if (AnimationMixerPlayable* set = MotionSet(graph, i))
            SetInputWeight(set, 0, 1.0f);

    // While interrupted, input 0 holds a pose and not the state's clips, so the current state's
    // time stands still. The &= does not short-circuit: the state advances even when steady is
    // already false.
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
    // An ID that matches no state leaves the request active, so it is looked up again next step,
    // and the ordinary search still runs in this one.
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID != 0)
    {
        const uint32_t target = FindStateById(stateMachine, request->m_StateID);
        if (target != kNoIndex)
        {
            // Read before the flag is overwritten below; a goto during a transition counts as an
            // interruption.
            const bool wasInTransition = memory.m_InTransition;
            memory.m_ActiveGotoState = false;
            memory.m_TransitionSourceStateIndex = kNoIndex;
            memory.m_NextStateIndex = target;
            memory.m_InTransition = true;
            memory.m_InDynamicTransition = true;
            // No stored transition stands behind a goto, so index and source are cleared and its
            // duration, offset and unit are kept in memory.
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
        // A goto transition skips this search until it completes, so only another goto can replace
        // it. The flag is read first because a firing transition starts itself in memory.
        const bool wasInTransition = memory.m_InTransition;
        const PassPlan plan = PlanPasses(stateMachine, memory);
        bool stopAfterOwn = false;
        for (uint32_t p = 0; p < plan.count && !fired && !stopAfterOwn; ++p)
        {
            const PassList pass = PassTransitions(stateMachine, memory, plan.passes[p], plan.ordered);
            if (!pass.valid)
                continue;
            // The current list is still searched; the flag only keeps the loop from going on to
            // later passes.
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
            // The binding is tested again even when the list reports a fired transition or none,
            // and the step then ends before any further graph edit.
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

    // The fade now starts from a pose playable put in place of each set's current mixer. The flag
    // set below lasts until completion and keeps later steps from advancing the old state.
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
        // The cache can be dereferenced because steady starts false without one and is never set
        // back to true.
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
    // Only the blend weight is clamped; the stored time may pass 1, which the completion test
    // relies on.
    const float progress = std::clamp(memory.m_TransitionTime, 0.0f, 1.0f);

    const bool dynamicStart = started && memory.m_InDynamicTransition;
    steady &= AdvanceStateTime(stateMachine, memory.m_NextStateIndex, graph, memory, workspace, input, 1, dynamicStart, sides[1]);
    if (memory.m_NextStateIndex < stateMachine.m_StateConstantCount &&
        stateMachine.m_StateConstantArray[memory.m_NextStateIndex]->m_IKOnFeet)
        graph.ikOnFeet |= 1u;
    // Must follow the state step, which writes its own codes to the same clips.
    if (started)
        SetSideCodes(graph, sets, 1, kStateMessageEnterCode);

    for (uint32_t i = 0; i < sets; ++i)
    {
        AnimationMixerPlayable* set = MotionSet(graph, i);
        if (set == nullptr || set->GetInputCount() < 2)
            continue;
        // A pose playable has no weighted inputs of its own, so an interrupted side is counted as
        // present explicitly. At progress 0.25 two present sides get 0.75 and 0.25; if only the
        // next is present it gets 1 and the set's automatic weight becomes 0.25.
        const bool hasCurrent = memory.m_InInterruptedTransition || SideHasWeight(graph, i, 0);
        BlendSides(set, i, hasCurrent, SideHasWeight(graph, i, 1), progress, memory, autoWeights);
    }

    if (memory.m_TransitionTime >= 1.0f)
    {
        // The exit fields must be saved before the next state's values overwrite the current ones
        // below.
        memory.m_ExitStateIndex = memory.m_CurrentStateIndex;
        memory.m_ExitStateDuration = memory.m_CurrentStateDuration;
        memory.m_ExitStateSpeedModifier = memory.m_CurrentStateSpeedModifier;
        graph.currentMessage = kStateMessageExitCode;
        SetSideCodes(graph, sets, 0, kStateMessageExitCode);
        memory.m_InTransition = false;
        // Progress beyond 1 is dropped, not carried over: 1.2 becomes 0.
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
        // The mixers stay where they are for this frame, with the new current state still on input
        // 1, and are moved at the start of the next step.
        memory.mixersSwapPending = true;
        steady = false;
    }
    if (steady)
        RecordStep(*cache, stateMachine, input, graph, memory, workspace, sides);
}
}
