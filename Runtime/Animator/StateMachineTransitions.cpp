// The transitions of a state machine: parameter reads, conditions, exit
// times, trigger consumption, entry and exit selectors (with their behaviour
// messages), and which transition lists a step searches, in what order.
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
namespace
{
// Turns FindValueIndex's negative result for an unknown ID into null, so callers test one pointer.
// The entry gives the parameter's type and its index within that type's own value array, not the
// value itself.
const ValueConstant* FindParameter(const ValueArrayConstant* constant, uint32_t id)
{
    const int32_t index = FindValueIndex(constant, id);
    return index < 0 ? nullptr : &constant->m_ValueArray.Get()[index];
}

// Checks the index but not the type: callers must first see that the entry is a bool or a trigger,
// which share the bool array. When it returns false, out keeps what it held.
bool ReadBool(const ValueConstant& entry, const ValueArray& values, bool& out)
{
    if (entry.m_Index >= values.m_BoolCount)
        return false;
    out = values.m_BoolValues.Get()[entry.m_Index];
    return true;
}

// Gives ints and floats alike as a float, so one threshold type serves both; another type returns
// false. An int past 2^24 is rounded on the way: 16777217 reads as 16777216.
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

float Fraction(float t)
{
    // floor, not truncation, so a time below 0 still lands at its place within a cycle: -0.25
    // gives 0.75.
    return t - std::floor(t);
}

void ReportDataError(const StateMachineEvaluationInput& input, const char* what)
{
    if (input.m_ReportedDataError != nullptr)
    {
        // With a flag supplied, the first error sets it and later ones stay silent, so bad data
        // met on each step does not flood the log. Without one, each call logs.
        if (*input.m_ReportedDataError)
            return;
        *input.m_ReportedDataError = true;
    }
    ErrorStringFormat("Animator controller '%s': %s; the state machine goes to its first state.", input.m_ControllerName, what);
}
}

namespace state_machine
{
// A float parameter's value; false when the ID is 0 or not a float.
bool FloatParameter(const StateMachineEvaluationInput& input, uint32_t id, float& out)
{
    if (id == 0 || input.m_ValueArray == nullptr)
        return false;
    const ValueConstant* entry = FindParameter(input.m_Values, id);
    return entry != nullptr && entry->m_Type == kFloatType && ReadNumber(*entry, *input.m_ValueArray, out);
}

// A trigger is accepted as well as a bool. It still reads true after MarkConsumedTriggers, which
// notes the use elsewhere and leaves the value alone.
bool BoolParameter(const StateMachineEvaluationInput& input, uint32_t id, bool& out)
{
    if (id == 0 || input.m_ValueArray == nullptr)
        return false;
    const ValueConstant* entry = FindParameter(input.m_Values, id);
    return entry != nullptr && (entry->m_Type == kBoolType || entry->m_Type == kTriggerType) &&
           ReadBool(*entry, *input.m_ValueArray, out);
}

// An empty list holds. A selector's transition without conditions is taken through this, while
// CheckTransition turns away a transition with neither exit time nor conditions before it gets
// here.
bool AllHold(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* constant,
             const ValueArray* values)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!CheckCondition(*conditions[i], constant, values))
            return false;
    return true;
}

// The stored index means nothing without the stored source, which says whether it counts into the
// any-state list or into one state's own list. An index or source out of range gives null instead
// of a read past the array, so callers must handle null even during a transition.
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

bool FixedTransition(const StateMachineConstant& stateMachine, const StateMachineMemoryBlock& memory)
{
    const TransitionConstant* transition = RunningTransition(stateMachine, memory);
    // A flag set in the memory wins. If it is clear, the running transition's own setting decides,
    // and with no such transition the answer stays false.
    return (transition == nullptr || memory.m_FixedTransition) ? memory.m_FixedTransition : transition->m_HasFixedDuration;
}

// Takes the first transition in list order that fires, so the order of the list is its priority.
// kFired leaves the memory describing the new transition and sets overshootOut; kNone changes
// neither. On kAborted the in-transition flags, type and next state are already written, but
// index, source and timing are not.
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
        // The ban on re-entering the current state applies only outside a transition. It compares
        // the destination as stored, before selectors are resolved, so a route through a selector
        // back to the same state passes.
        if (!transition.m_CanTransitionToSelf && !memory.m_InTransition &&
            transition.m_DestinationState == memory.m_CurrentStateIndex)
            continue;
        // Marked before the destination is resolved, yet selectors on the way can still test the
        // same trigger, because marking leaves its value as it is.
        MarkConsumedTriggers(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, input);
        // Must come before the next line: it copies whether a transition was already running,
        // which makes this one an interruption.
        memory.m_InInterruptedTransition = memory.m_InTransition;
        memory.m_InTransition = true;
        // Set before resolving, because the resolver ORs in 2 for an entry selector and 4 for an
        // exit selector. A route through both ends as 1 | 4 | 2 = 7.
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
            // Overshoot is a fraction of the state's length, so multiplying by the duration gives
            // time: 0.1 past the exit time of a state lasting 2 gives 0.2. An infinite duration
            // would give infinity, or NaN for an overshoot of 0, hence the 0.
            request->m_TimeOffset =
                std::isinf(memory.m_CurrentStateDuration) ? 0.0f : check.overshoot * memory.m_CurrentStateDuration;
        }
        graph.nextMessage = kStateMessageEnterCode;
        overshootOut = check.overshoot;
        return ListResult::kFired;
    }
    return ListResult::kNone;
}

// Outside a transition the plan keeps its default passes. During one, the running transition's
// interruption source picks them; source 2 looks at the destination state second, and 4 at the
// destination before the source. A running transition that cannot be found counts as source 0,
// which leaves no passes, so nothing interrupts it.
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
    // Ordering compares positions within one list, so it applies when the running transition came
    // from the current state or from the any-state list.
    plan.ordered = running != nullptr && running->m_OrderedInterruption &&
                   (memory.m_TransitionSourceStateIndex == memory.m_CurrentStateIndex ||
                    memory.m_TransitionSourceStateIndex == kAnyStateSource);
    return plan;
}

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
        // During a destination pass the state being entered supplies the list. An index past the
        // states returns valid = false, which the caller must tell apart from an empty list.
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
        // The pass is tested too, so that a destination pass over the same state is not cut short
        // by the ordering below.
        ownList = memory.m_TransitionSourceStateIndex == stateIndex && pass == Pass::kSource;
    }
    if (ordered && ownList)
    {
        // Keeps just the transitions ahead of the running one: with index 3 running, 0 to 2 may
        // interrupt. min covers an index past the end of the list.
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
        // Steps back by the share of the state this step covered: speed 1, delta 0.1 and duration
        // 2 turn 0.55 into 0.5. A zero or infinite duration leaves both times equal, as an
        // interrupted current state does, and then no exit time counts as crossed.
        previousTime = currentTime - (duration != 0.0f && !std::isinf(duration) ? input.m_Speed * input.m_DeltaTime / duration : 0.0f);
    }
}
}

// Whatever cannot be read makes the condition false, the negated modes included: "not set" and
// "not equal" on a missing or wrongly typed parameter fail too.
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
            // Both comparisons are strict, so a value equal to the threshold satisfies neither
            // mode.
            return condition.m_ConditionMode == 3 ? value > condition.m_EventThreshold : value < condition.m_EventThreshold;
        }
        default: return false;
    }
}

// An exit time, if there is one, must be crossed in this step and the conditions must hold in the
// same step; a crossing while they fail is not remembered.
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
        // An exit time up to 1 is compared by fractions and so comes round in each cycle. A larger
        // one is compared with the whole time and is crossed once as time runs forward.
        if (exit <= 1.0f)
        {
            const float p = Fraction(previousTime);
            const float c = Fraction(currentTime);
            // Open at the previous time and closed at the current one, so two adjoining steps
            // cannot both claim an exit time on their border.
            if (p < exit && exit <= c)
            {
                crossed = true;
                check.overshoot = c - exit;
            }
            else if (p > c)
            {
                // The step passed a cycle's end. From 0.9 to 1.1 the fractions are 0.9 and 0.1:
                // exit 0.05 lies in the new cycle with overshoot 0.05, while exit 0.95 lies in the
                // old one and overshoots by 0.1 + 1 - 0.95 = 0.15.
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
        // The exit time may have been crossed and have set an overshoot, which must not leave with
        // a check that did not fire.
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

// Records the use in a separate array indexed like the bools; the value itself is not cleared
// here. Only mode 1 uses a trigger up: a condition that wants it unset does not.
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

// Destinations below kSelectorStateOffset are state indices, the rest are selector indices shifted
// by it. Selectors are followed until a state is reached. Dead ends and bad data give state 0, and
// so does an abort, so the caller must look at aborted before using the result.
uint32_t ResolveSelectorDestination(const StateMachineConstant& stateMachine, StateMachineMemoryBlock& memory,
                                    const StateMachineEvaluationInput& input, uint32_t destination, bool& aborted)
{
    aborted = false;
    // Each selector at most once, so a cycle of selectors ends.
    const uint32_t hops = stateMachine.m_SelectorStateConstantCount + 1;
    // With 2 selectors the loop runs up to 4 rounds, while a route through both into a state needs
    // 3. Only a route that repeats a selector reaches the report after the loop.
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
            // Asked again because the message runs behaviour code, which may have unbound the
            // target.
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
        // No transition of the selector holds. This is an ordinary outcome, so state 0 is returned
        // without a report.
        if (taken == nullptr)
            return 0;
        MarkConsumedTriggers(taken->m_ConditionConstantArray.Get(), taken->m_ConditionConstantCount, input);
        destination = taken->m_Destination;
    }
    ReportDataError(input, "its selector states lead round in a cycle");
    return 0;
}

// Accepts a name, path or full path ID. Where states share an ID, the one with the lowest index
// wins.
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
}
