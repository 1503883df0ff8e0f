// The record of a step that only moved time and its replays: one machine's
// (StateMachineStepCache) and a controller's machines laid out for one pass
// (ControllerStepReplay).
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kinetra
{
namespace
{
// The bits of a float as an integer, so values can be compared by XOR: a NaN equals the same NaN,
// and 0 differs from -0.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Reads two neighbouring 32-bit fields as one word; memcpy keeps this valid whatever the fields'
// types and alignment.
inline uint64_t Word64(const void* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Packs the fields that decide what a step does into five words: both state indices, the
// transition and its source, both state durations, the transition duration with the last two
// flags, and the first four flags. The times are left out because a replay moves them.
// BuildControllerStepReplay takes words 2 and 3 apart again, so a change of layout here has to be
// made there too.
inline StateMachineStepCache::Shape ShapeOf(const StateMachineMemoryBlock& memory)
{
    using M = StateMachineMemoryBlock;
    // The copies below read past the first field of each pair, so these asserts stop the build if
    // a field is moved or inserted between them.
    static_assert(offsetof(M, m_NextStateIndex) == offsetof(M, m_CurrentStateIndex) + 4);
    static_assert(offsetof(M, m_TransitionSourceStateIndex) == offsetof(M, m_TransitionIndex) + 4);
    static_assert(offsetof(M, m_NextStateDuration) == offsetof(M, m_CurrentStateDuration) + 4);
    static_assert(offsetof(M, mixersSwapPending) == offsetof(M, m_InInterruptedTransition) + 5);
    // The six flags as they lie: the first four, then the last two.
    uint32_t flags = 0;
    uint16_t lastFlags = 0;
    std::memcpy(&flags, &memory.m_InInterruptedTransition, sizeof flags);
    std::memcpy(&lastFlags, &memory.m_FixedTransition, sizeof lastFlags);
    // The transition duration fills the low 32 bits of the fourth word and the two flags lie above
    // it, at bits 32 to 47.
    return {Word64(&memory.m_CurrentStateIndex), Word64(&memory.m_TransitionIndex), Word64(&memory.m_CurrentStateDuration),
            Bits(memory.m_TransitionDuration) | (uint64_t(lastFlags) << 32), flags};
}

// Identifies a step's inputs mostly by address. What lies behind the value and timing weight
// pointers can change while the address stays, so SameParameters and SameTimingWeights compare
// those contents. The delta is left out on purpose: ReplayStep works its quotients out again when
// it changes.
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
    // Without a value array only a record that saved no values can match.
    if (values == nullptr)
        return cache.boolCount + cache.intCount + cache.floatCount == 0;
    // The counts have to agree before the loops run, since the saved buffers hold exactly as many
    // values as were recorded.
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
    // This pointer moves on through both calls below, so integers must be compared before floats,
    // in the order SaveParameters stored them.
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

// Copies the values that SameParameters will compare. Integers and floats share one word array,
// integers first: with 2 integers and 3 floats, words 0 and 1 are the integers and words 2 to 4
// the floats.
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

// Null weights pass here without a look at the saved ones. That holds because SameRecordInputs
// compares the key first, and the key contains the weights' pointer: a change between null and not
// null is caught there.
bool SameTimingWeights(const std::vector<float>& saved, const float* weights)
{
    return weights == nullptr || SameValues(saved.data(), weights, uint32_t(saved.size()));
}

// The side's clip playables that play a clip (a playable's clip is set once, when it is made).
void RecordSideClips(StateMachineStepCache& cache, const StateMachineGraph& graph, uint32_t sets, uint32_t side)
{
    // The side's clips are the half-open range from firstClip to endClip in the shared list; an
    // empty side has both equal.
    cache.sides[side].firstClip = uint32_t(cache.clips.size());
    ForEachSideClip(graph, sets, side, [&cache](AnimationClipPlayable& clip) {
        if (clip.GetClip() != nullptr)
            cache.clips.push_back(&clip);
    });
    cache.sides[side].endClip = uint32_t(cache.clips.size());
}
}

namespace state_machine
{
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
    // Makes the first replay compute its quotients, whatever delta an earlier record was used
    // with.
    cache.stepDeltaKnown = false;
    cache.transitionUnit = TransitionUnit(cache.fixed, sides[0].duration);
    // The overshoot part of the transition step with an overshoot of zero. It is kept as a product
    // so that it gives what the full expression would: zero for a finite scale, NaN for an
    // infinite one.
    cache.overshootTerm = 0.0f * OvershootScale(cache.fixed, sides[0].duration);
    cache.ikOnFeet = graph.ikOnFeet;
    cache.clips.clear();
    for (uint32_t side = 0; side < 2; ++side)
    {
        cache.sides[side] = sides[side];
        cache.sides[side].advanced = side == 0 || memory.m_InTransition;
        // Starts each side with an empty range, which is what side 1 keeps when no transition is
        // running.
        cache.sides[side].firstClip = cache.sides[side].endClip = uint32_t(cache.clips.size());
        if (cache.sides[side].advanced)
            RecordSideClips(cache, graph, sets, side);
    }
    cache.motionSets.resize(sets);
    for (uint32_t i = 0; i < sets; ++i)
    {
        StateMachineStepCache::MotionSet& set = cache.motionSets[i];
        set.playable = MotionSet(graph, i);
        // Blending writes ports 0 and 1, so a set with fewer than two inputs must be left out of
        // it.
        set.twoInputs = set.playable != nullptr && set.playable->GetInputCount() >= 2;
        set.hasCurrent = SideHasWeight(graph, i, 0);
        set.hasNext = SideHasWeight(graph, i, 1);
        // The automatic weight before blending: full when the current side has weight, otherwise
        // zero. During a transition the blend may replace it.
        set.autoWeight = set.hasCurrent ? 1.0f : 0.0f;
    }
    // The transitions that could fire while the parameters stay: those whose
    // conditions hold now (an exit time then decides).
    cache.candidates.clear();
    cache.passCount = 0;
    // In a dynamic transition no pass is recorded, so a replay then looks for no transitions at
    // all.
    if (!memory.m_InDynamicTransition)
    {
        const PassPlan plan = PlanPasses(stateMachine, memory);
        for (uint32_t p = 0; p < plan.count; ++p)
        {
            const PassList pass = PassTransitions(stateMachine, memory, plan.passes[p], plan.ordered);
            // Invalid passes get no entry, so passCount can be lower than the plan's count.
            if (!pass.valid)
                continue;
            StateMachineStepCache::Pass& recorded = cache.passes[cache.passCount++];
            recorded.destination = plan.passes[p] == Pass::kDestination;
            recorded.firstCandidate = uint32_t(cache.candidates.size());
            for (uint32_t t = 0; t < pass.count; ++t)
            {
                const TransitionConstant& transition = *pass.list[t];
                // A transition with neither exit time nor conditions is left out, as is one with a
                // condition that fails now. The failing one cannot start to hold while the
                // parameters stay, and changed parameters make SameParameters reject the record.
                // One that holds and waits for its exit time is kept and tested again at each
                // replay.
                if ((!transition.m_HasExitTime && transition.m_ConditionConstantCount == 0) ||
                    !AllHold(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, input.m_Values,
                             input.m_ValueArray))
                    continue;
                cache.candidates.push_back({&transition});
            }
            recorded.endCandidate = uint32_t(cache.candidates.size());
            // Passes after this one are not recorded, so a replay does not search them either.
            if (pass.stopAfter)
                break;
        }
    }
    cache.hasCandidates = !cache.candidates.empty();
    // The candidates above were chosen with these very values, so both have to be saved from the
    // same step.
    SaveParameters(cache, input.m_ValueArray);
    cache.timingWeights.clear();
    if (input.m_MotionSetTimingWeights != nullptr)
        cache.timingWeights.assign(input.m_MotionSetTimingWeights, input.m_MotionSetTimingWeights + sets);
    // Set last, once every part of the record has been filled.
    cache.valid = true;
}
}

namespace
{
// Moves a clip as AdvanceStateTime does: both normalized times are scaled by the clip's length,
// and the state description gets the normalized time after the step.
inline void ReplayClipTimes(AnimationClipPlayable& clip, float length, float time, float previous)
{
    clip.SetTimes(time * length, previous * length);
    clip.StateDescription().m_NormalizedTime = time;
}

// Clips first..end, the first not bound yet (its length comes through the call).
[[gnu::noinline]] void ReplayUnboundSideClips(AnimationClipPlayable* const* clips, uint32_t first, uint32_t end, float time,
                                              float previous)
{
    // Each clip is asked again whether it is bound, because bound clips may follow the first
    // unbound one.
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
            // Hands over the rest of the range from this clip on; the clips before it have already
            // been moved, so none is done twice.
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
    // The key goes first: it is the shortest comparison, and the timing weight test relies on the
    // pointers having matched.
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
        // Spares the work of finding the pass's times when no transition could fire in it.
        if (pass.firstCandidate == pass.endCandidate)
            continue;
        float currentTime = 0.0f;
        float previousTime = 0.0f;
        // The exit times are tested against the times this pass looks at, worked out from the
        // current state's time after the step. Nothing has been stored yet at this point.
        PassTimes(memory, input, pass.destination, time0, currentTime, previousTime);
        for (uint32_t c = pass.firstCandidate; c < pass.endCandidate; ++c)
        {
            const TransitionConstant& transition = *cache.candidates[c].transition;
            if (!CheckTransition(transition, previousTime, currentTime, input.m_Values, input.m_ValueArray).fired)
                continue;
            // Outside a transition, a transition back to the current state that may not target
            // itself is passed over. With current state 2, such a transition to state 2 does not
            // stop the replay, and the search goes on.
            if (!transition.m_CanTransitionToSelf && !memory.m_InTransition && transition.m_DestinationState == memory.m_CurrentStateIndex)
                continue;
            return true;
        }
    }
    // The result only says whether some transition fires; which one is left to the whole step,
    // which searches again.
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
    // Nonzero when the state's speed or speed parameter in the constant data is no longer the
    // recorded one. Neither is part of the key or the shape.
    const auto speedMoved = [](const StateMachineStepCache::Side& side) {
        return (Bits(side.state->m_Speed) ^ Bits(side.stateSpeed)) | (side.state->m_SpeedParamID ^ side.speedParameter);
    };
    // The next state is looked at only during a transition, as only then was that side stepped and
    // recorded.
    if (!SameWords(cache.shape, ShapeOf(memory)) || speedMoved(current) != 0 || (cache.inTransition && speedMoved(next) != 0))
    {
        // The record no longer fits the machine, so it is dropped. The later returns of false keep
        // it: there only this one step cannot be replayed.
        cache.valid = false;
        return false;
    }
    const float delta = input.m_DeltaTime;
    // The quotients depend on the delta, so at a steady frame rate they are computed once and
    // reused. The flag is needed beside the saved bits because, before the first replay, those
    // bits belong to no quotient of this record.
    if (!cache.stepDeltaKnown || cache.stepDelta != Bits(delta))
    {
        // The step's own expressions: s x delta / cycle, and TransitionTimeAfter's
        // (speed x delta / unit + overshoot term) / duration.
        cache.sideSteps[0] = current.speed * delta / current.cycle;
        cache.sideSteps[1] = next.speed * delta / next.cycle;
        // With speed 1, delta 0.02, unit 1, no overshoot and a duration of 0.25, the step is 0.08.
        // For a zero duration the quotient is of no use, and the code below adds 1 instead.
        cache.transitionStep = (input.m_Speed * delta / cache.transitionUnit + cache.overshootTerm) / memory.m_TransitionDuration;
        cache.stepDelta = Bits(delta);
        cache.stepDeltaKnown = true;
    }
    // From here to the last return of false, the memory block and the graph are only read. The
    // whole step can then start from the same state, as if no replay had been tried.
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
        // A transition at 0.95 with a step of 0.08 would reach 1.03. Ending it changes which state
        // is current, which a replay cannot do.
        if (transitionTime >= 1.0f)
            return false; // it ends: the whole step
    }

    // The first writes begin below; from this point on the replay runs to its end.
    const uint32_t code = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    graph.interrupted = false;
    graph.currentMessage = code;
    graph.nextMessage = cache.inTransition ? code : kStateMessageNone;
    graph.ikOnFeet = cache.ikOnFeet;
    const StateMachineStepCache::MotionSet* recorded = cache.motionSets.data();
    const uint32_t sets = uint32_t(cache.motionSets.size());
    float* autoWeights = memory.m_MotionSetAutoWeightArray.Get();
    // The memory block can have fewer sets than the record, so weights are written only up to the
    // smaller count.
    const uint32_t autoCount = std::min(sets, memory.m_MotionSetCount);
    for (uint32_t i = 0; i < sets; ++i)
    {
        // Puts port 0 back to full weight for every set. Sets that take part in a transition get
        // their blended weights afterwards.
        if (recorded[i].playable != nullptr)
            SetInputWeight(recorded[i].playable, 0, 1.0f);
        if (i < autoCount)
            autoWeights[i] = recorded[i].autoWeight;
    }
    // The clips get the interval from the old time to the new one; only then is the new time
    // stored as the start of the next step.
    ReplaySideClips(cache, 0, time0, previous0);
    memory.m_CurrentStatePreviousTime = time0;
    memory.m_CurrentStateDuration = current.duration;
    memory.m_CurrentStateSpeedModifier = current.speedModifier;
    if (!cache.inTransition)
        return true;
    memory.m_TransitionTime = transitionTime;
    // The blend needs a share from 0 to 1, while the memory keeps the unclamped time.
    const float progress = std::clamp(transitionTime, 0.0f, 1.0f);
    const float previous1 = memory.m_NextStatePreviousTime;
    const float time1 = previous1 + cache.sideSteps[1];
    ReplaySideClips(cache, 1, time1, previous1);
    memory.m_NextStatePreviousTime = time1;
    memory.m_NextStateDuration = next.duration;
    memory.m_NextStateSpeedModifier = next.speedModifier;
    // Has to follow the first loop over the sets, which would otherwise overwrite the weights of
    // the blend with the recorded ones.
    for (uint32_t i = 0; i < sets; ++i)
    {
        const StateMachineStepCache::MotionSet& set = recorded[i];
        if (set.playable != nullptr && set.twoInputs)
            BlendSides(set.playable, i, set.hasCurrent, set.hasNext, progress, memory, autoWeights);
    }
    return true;
}
}

namespace state_machine
{
// Replays one machine's step, or returns false with the machine unchanged so that the caller can
// run the whole step. When the caller vouches for the inputs, the key, parameters and timing
// weights are not compared; the machine's shape and the states' speeds are checked in both cases.
bool ReplayRecordedStep(StateMachineStepCache& cache, const StateMachineConstant& stateMachine,
                        const StateMachineEvaluationInput& input, StateMachineGraph& graph, StateMachineMemoryBlock& memory,
                        const StateMachineWorkspace& workspace)
{
    return cache.valid && (input.m_InputsAsLastStep || SameRecordInputs(cache, stateMachine, input, graph, memory, workspace)) &&
           ReplayStep(cache, input, graph, memory);
}
}

// Replays machines in order and returns how many were done. If slot 2 of 4 cannot be replayed the
// result is 2: machines 0 and 1 have already moved and must not be stepped again, while 2 and 3
// are still to do. Without the caller's word that the inputs are unchanged, nothing is replayed.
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

// Lays the records of several machines out in flat arrays. Clips lie in order of machine and then
// side, sets in order of machine; ReplayControllerStep walks both with running pointers, so this
// order and the counts stored per machine must agree. The result points into the slots' caches,
// memory blocks and graphs, and has to be built again when one of them is recorded anew.
void BuildControllerStepReplay(ControllerStepReplay& replay, const StateMachineReplaySlot* slots, uint32_t count)
{
    // Stays false until the arrays are complete, since they are rebuilt in place.
    replay.valid = false;
    replay.stepDelta = ControllerStepReplay::kNoDelta;
    replay.graphsWritten = false;
    replay.ikOnFeet = 0;
    replay.machines.resize(count);
    replay.machineCount = count;
    replay.motionSets.clear();
    replay.clips.clear();
    // Three quotients per machine: the current state's step, the next state's step and the
    // transition's step, at 3 * m, 3 * m + 1 and 3 * m + 2.
    replay.steps.assign(size_t(count) * 3, 0.0f);
    for (uint32_t i = 0; i < count; ++i)
    {
        const StateMachineStepCache& cache = *slots[i].cache;
        ControllerStepReplay::Machine& machine = replay.machines[i];
        machine.shape = cache.shape;
        machine.memory = slots[i].memory;
        machine.graph = slots[i].graph;
        // Kept for the candidate transitions, which are not copied and are read from the cache at
        // each replay.
        machine.cache = &cache;
        machine.inTransition = cache.inTransition;
        machine.hasCandidates = cache.hasCandidates;
        machine.transitionUnit = cache.transitionUnit;
        machine.overshootTerm = cache.overshootTerm;
        machine.ikOnFeet = cache.ikOnFeet;
        replay.ikOnFeet |= cache.ikOnFeet;
        // Takes the transition duration back out of the low half of the word where ShapeOf put it.
        machine.transitionDuration = std::bit_cast<float>(uint32_t(cache.shape[3]));
        // The shape holds both durations (current, then next) as they were after the recorded step.
        machine.writeDurations = Bits(cache.sides[0].duration) != uint32_t(cache.shape[2]) ||
                                 (cache.inTransition && Bits(cache.sides[1].duration) != uint32_t(cache.shape[2] >> 32));
        for (uint32_t side = 0; side < 2; ++side)
        {
            const StateMachineStepCache::Side& from = cache.sides[side];
            // Outside a transition side 1 watches the current state too, so both entries name a
            // state that was really stepped.
            const StateMachineStepCache::Side& watched = cache.inTransition ? from : cache.sides[0];
            machine.states[side] = watched.state;
            machine.stateSpeeds[side] = Bits(watched.stateSpeed);
            machine.speedParameters[side] = watched.speedParameter;
            machine.speeds[side] = from.speed;
            machine.cycles[side] = from.cycle;
            machine.durations[side] = from.duration;
            machine.speedModifiers[side] = from.speedModifier;
            // Stays zero for side 1 outside a transition, in step with no clips being added to the
            // list for it.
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
            // Gathers in one flag the conditions under which ReplayStep blends a set: a running
            // transition, a playable and two inputs.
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
        // As in ReplaySideClips, the first unbound clip passes the rest of the run to the slower
        // loop.
        if (!clip->IsMemoryAllocated())
        {
            ReplayUnboundSideClips(clips, c, count, time, previous);
            return;
        }
        ReplayClipTimes(*clip, clip->GetClipLength(), time, previous);
    }
}
}

// Steps all machines of a controller in one pass and returns the index of the first that needs a
// whole step, or the count when all were replayed. It tests neither replay.valid nor the key, the
// parameters or the timing weights, so the caller must have settled those before the call.
uint32_t ReplayControllerStep(ControllerStepReplay& replay, const StateMachineEvaluationInput& input, uint32_t& flags)
{
    using Machine = ControllerStepReplay::Machine;
    Machine* const machines = replay.machines.data();
    const uint32_t count = replay.machineCount;
    const float delta = input.m_DeltaTime;
    float* const steps = replay.steps.data();
    // BuildControllerStepReplay sets a delta that stands for none, so the quotients are worked out
    // on the first call and again whenever the delta's bits change.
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
    // Both pointers run on across machines and start over with each call, so an early return
    // leaves no position behind.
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
        // The next state's constants join the comparison only while a transition makes them
        // matter.
        if (machine.inTransition)
            difference |= (Bits(machine.states[1]->m_Speed) ^ machine.stateSpeeds[1]) |
                          (machine.states[1]->m_SpeedParamID ^ machine.speedParameters[1]);
        // Machines before this one have already moved; this one has not been written to, because
        // all its checks come before its first store.
        if (difference != 0)
            return m;
        if (machine.hasCandidates &&
            RecordedTransitionFires(*machine.cache, input, memory, memory.m_CurrentStatePreviousTime + steps[3 * m]))
            return m;
        float transitionTime = 0.0f;
        if (machine.inTransition)
        {
            // The same rule as in ReplayStep: a zero duration adds a full 1, which ends the
            // transition unless its time is below 0.
            transitionTime =
                memory.m_TransitionDuration == 0.0f ? memory.m_TransitionTime + 1.0f : memory.m_TransitionTime + steps[3 * m + 2];
            if (transitionTime >= 1.0f)
                return m;
        }

        // Added only after the machine's checks have passed, so a machine left to the whole step
        // contributes nothing here.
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
        // Moves on to this machine's next side, or to the next machine when no transition is
        // running.
        clips += machine.clipCounts[0];
        memory.m_CurrentStatePreviousTime = time0;
        // (The durations compared equal to those recorded.)
        if (machine.writeDurations)
        {
            memory.m_CurrentStateDuration = machine.durations[0];
            // The next state's duration was compared only for a machine in transition, so it is
            // written only then.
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
            // Like ReplayStep, clamps only the share used for blending; the stored transition time
            // stays as computed.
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
            // Sets without a blend get port 0 at full weight. The loop header moves the set
            // pointer, so skipping the rest keeps it in step with i.
            if (!set->blend)
            {
                if (set->playable != nullptr)
                    SetInputWeight(set->playable, 0, 1.0f);
                continue;
            }
            // With weight on both sides and a progress of 0.25, the ports get 0.75 and 0.25 while
            // the automatic weight stays at the recorded 1.
            float nextWeight = progress;
            if (!set->hasCurrent && set->hasNext)
            {
                // Only the next side has motion: it plays at full weight on port 1, and the set as
                // a whole fades in. At progress 0.25 the automatic weight is 0.25 and the ports
                // are 0 and 1.
                if (i < autoCount)
                    autoWeights[i] = progress;
                nextWeight = 1.0f;
            }
            else if (set->hasCurrent && !set->hasNext)
            {
                // The mirrored case, where only the current side has motion: the set fades out. At
                // progress 0.25 the automatic weight is 0.75 and the ports stay at 1 and 0.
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
    // Reached only when every machine was replayed. After an early return the flag stays as it
    // was, so graph fields not yet written for all machines are written again next time.
    replay.graphsWritten = true;
    return count;
}
}
