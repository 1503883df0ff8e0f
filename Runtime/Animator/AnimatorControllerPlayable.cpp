/*
 * Plays a controller: it gives the controller's constant data working memory of its own, steps the
 * state machines and feeds the results to a layer mixer with one motion mixer per layer.
 * RebindController rebuilds all of this whenever the constant changes, and the pointers it caches
 * hold until the next rebind. In a frame, PrepareFrame steps the machines, replaying recorded
 * steps while the inputs stay the same, and Evaluate then mixes the layers and carries curve
 * values back into the parameters. Parameter and state calls work on the same memory between
 * steps.
 */
#include "Runtime/Animator/AnimatorControllerPlayable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/RuntimeRecords.h"
#include "Runtime/Animator/StateMachineEvaluation.h"
#include "Runtime/GameObjectUtility/CloneObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"

using namespace kinetra;

namespace
{
// The copies of behaviours an animator owns get these hide flags.
constexpr int kBehaviourCopyHideFlags = 61;
// The automatic weight of a layer without a motion set to play.
constexpr float kNoAutoWeight = 0.0f;

// BindAnimator asks this to decide what to copy and UnbindAnimator to decide what to destroy, so a
// copy must pass the same test as its original. Behaviours without an instance, and those shared
// between animators, fail it and are used directly.
bool IsOwnCopyCandidate(Object* object)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(object);
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
        return false;
    const ScriptAssetCache* cache = behaviour->GetCache();
    return cache != nullptr && cache->IsStateMachineBehaviour() && !cache->IsSharedBetweenAnimators();
}
}

AnimatorControllerPlayable::AnimatorControllerPlayable()
{
    m_OwnPrepareEvaluation = true;
    // StepMachines hands m_Target to the evaluation as the receiver for behaviours. Its animator
    // stays unset until BindAnimator.
    m_Target.m_Playable = this;
    m_Target.m_Sender = this;
}

AnimatorControllerPlayable::~AnimatorControllerPlayable()
{
    UnbindAnimator();
    // Walking from the last input down leaves the indices still to be visited untouched by a
    // disconnect. Each input is disconnected before it is destroyed, so no port is left pointing
    // at a dead playable.
    for (uint32_t i = GetInputCount(); i-- > 0;)
        if (AnimationPlayable* input = GetAnimationInput(i))
        {
            DisconnectAnimationInput(this, int(i));
            DeallocateTree(input);
            input->DestroyTree(m_Allocator);
        }
    FreeControllerMemory();
    FreeStateMachineTable();
}

void AnimatorControllerPlayable::SetController(RuntimeAnimatorController* controller)
{
    // Setting the same controller again keeps the running states. If that controller has loaded a
    // new constant, PrepareFrame notices by comparing the pointers.
    if (controller == m_Controller)
        return;
    m_Controller = controller;
    RebindController();
}

Object* AnimatorControllerPlayable::GetSourceAsset() const
{
    return m_Controller;
}

const ClipBindingSet* AnimatorControllerPlayable::GetClipBindings() const
{
    // Bindings held by this playable go before those of the controller asset.
    if (m_ClipBindings != nullptr)
        return m_ClipBindings;
    return m_Controller != nullptr ? m_Controller->GetClipBindings() : nullptr;
}

const StateMachineBehaviourVectorDescription* AnimatorControllerPlayable::GetBehaviourVectorDescription() const
{
    return m_Controller != nullptr ? &m_Controller->GetBehaviourVectorDescription() : nullptr;
}

AnimationLayerMixerPlayable* AnimatorControllerPlayable::GetLayerMixer() const
{
    // BuildControllerGraph puts the layer mixer at input 0, and the cast relies on that.
    return GetInputCount() > 0 ? static_cast<AnimationLayerMixerPlayable*>(GetInput(0)) : nullptr;
}

AnimationMixerPlayable* AnimatorControllerPlayable::GetMotionSetPlayable(uint32_t stateMachine, uint32_t motionSet) const
{
    if (stateMachine >= m_StateMachineMixerCount || motionSet >= m_StateMachineMixers[stateMachine].count)
        return nullptr;
    return static_cast<AnimationMixerPlayable*>(m_StateMachineMixers[stateMachine].mixers[motionSet]);
}

// The constant is only borrowed from the controller, so its pointer is dropped without a free. The
// behaviour instances in m_Memory are left as they are and survive a rebind.
void AnimatorControllerPlayable::FreeControllerMemory()
{
    DestroyControllerInputBlock(m_Memory.input, m_Allocator);
    DestroyControllerMemoryBlock(m_Memory.controllerMemory, m_Allocator);
    DestroyControllerScratch(m_Memory.scratch, m_Allocator);
    m_Memory.input = nullptr;
    m_Memory.controllerMemory = nullptr;
    m_Memory.scratch = nullptr;
    m_Memory.constant = nullptr;
}

// Frees the pointer arrays, not the mixers they point to, which belong to the playable tree. With
// the count back at 0, a second call has no entries to walk.
void AnimatorControllerPlayable::FreeStateMachineTable()
{
    for (uint32_t i = 0; i < m_StateMachineMixerCount; ++i)
        FreeRuntimeBlock(m_StateMachineMixers[i].mixers, m_Allocator);
    FreeRuntimeBlock(m_StateMachineMixers, m_Allocator);
    m_StateMachineMixers = nullptr;
    m_StateMachineMixerCount = 0;
}

// Everything cached here points into the old memory or was measured from the old constant, so all
// of it is emptied before anything new is made. With no controller, or one without a constant, the
// method is a plain teardown: nothing is bound and BuildControllerGraph just removes the old tree.
void AnimatorControllerPlayable::RebindController()
{
    FreeControllerMemory();
    FreeStateMachineTable();
    m_Clips.clear();
    m_ClipLengths.clear();
    m_BodyMasks.clear();
    m_ReportedDataError = false;
    m_StepCaches.clear();
    m_Machines.clear();
    m_MachineLayers.clear();
    m_MachineLayerStarts.clear();
    m_LayerSources.clear();
    m_LastStepInputs.valid = false;
    m_TimingLayers.clear();
    m_ReplayInput = StateMachineEvaluationInput();
    m_ReplaySlots.clear();
    m_ControllerReplay.valid = false;
    m_StepSources = StepSources();
    // Starting as marked makes the first step clear the consumed-trigger marks in the new scratch
    // memory.
    m_TriggersMarked = true;
    const ControllerConstant* constant = m_Controller != nullptr ? m_Controller->GetControllerConstant() : nullptr;
    if (constant != nullptr)
    {
        m_Memory.constant = constant;
        m_Memory.input = CreateControllerInputBlock(*constant, m_Allocator);
        m_Memory.controllerMemory = CreateControllerMemoryBlock(*constant, m_Allocator);
        m_Memory.scratch = CreateControllerScratch(*constant, m_Allocator);
        // The array gets its final size before m_ReplaySlots takes addresses of its elements.
        // Resizing it later would leave those slots dangling.
        m_StepCaches.resize(constant->m_StateMachineCount);
        for (uint32_t i = 0; i < constant->m_StateMachineCount; ++i)
        {
            MachineRecords machine;
            machine.constant = constant->m_StateMachineArray[i].Get();
            machine.memory = m_Memory.controllerMemory->m_StateMachineMemory[i].Get();
            machine.graph = m_Memory.scratch->m_StateMachineGraphs[i];
            machine.workspace = m_Memory.scratch->m_StateMachineWorkspaces[i];
            // Machine i owns the entries of m_MachineLayers from start i up to start i + 1. If
            // machine 0 has two synced layers and machine 1 has one, the starts are 0, 2 and, from
            // the push after the loop, 3.
            m_MachineLayerStarts.push_back(uint32_t(m_MachineLayers.size()));
            const uint32_t sets = machine.constant->m_MotionSetCount;
            for (uint32_t l = 0; l < constant->m_LayerCount; ++l)
            {
                const LayerConstant& layer = *constant->m_LayerArray[l];
                // Skipping motion sets outside the machine's count lets StepMachines index its
                // weight array by the stored number without another check.
                if (layer.m_StateMachineIndex != i || layer.m_StateMachineMotionSetIndex >= sets)
                    continue;
                // The layer on motion set 0 leads the machine and lends it its goto request and
                // layer index; if two layers claim set 0, the later one counts. Layers on other
                // sets are synced to the machine and can only influence its timing.
                if (layer.m_StateMachineMotionSetIndex == 0)
                {
                    machine.gotoRequest = &m_Memory.input->m_GotoRequests[l];
                    machine.layerIndex = int32_t(l);
                }
                else
                {
                    m_MachineLayers.push_back({l, layer.m_StateMachineMotionSetIndex, layer.m_SyncedLayerAffectsTiming});
                    if (layer.m_SyncedLayerAffectsTiming)
                        m_TimingLayers.push_back(l);
                }
            }
            m_Machines.push_back(machine);
        }
        m_MachineLayerStarts.push_back(uint32_t(m_MachineLayers.size()));
        const ControllerMemoryBlock& memory = *m_Memory.controllerMemory;
        m_ReplayInput.m_Values = constant->m_Values.Get();
        m_ReplayInput.m_ValueArray = memory.m_Values.Get();
        // Keeping direct pointers to the live arrays spares SameStepInputs the way through the
        // memory block. Without a value array they are not read, because SaveStepInputs then
        // leaves its record invalid.
        if (ValueArray* values = m_Memory.controllerMemory->m_Values.Get())
        {
            m_StepSources.values = values;
            m_StepSources.bools = reinterpret_cast<const uint8_t*>(values->m_BoolValues.Get());
            m_StepSources.ints = values->m_IntValues.Get();
            m_StepSources.floats = values->m_FloatValues.Get();
        }
        m_StepSources.layerWeights = memory.m_LayerWeights.Get();
        m_StepSources.speedFactor = &m_Memory.input->m_SpeedFactor;
        m_StepSources.firstEval = &memory.m_FirstEval;
        // This can be fixed once, since m_ReplayInput is used only after SameStepInputs has found
        // the inputs equal.
        m_ReplayInput.m_InputsAsLastStep = true;
        // Slot i must belong to machine i: the number a replay returns is used as the index of the
        // first machine still to be stepped.
        for (uint32_t i = 0; i < constant->m_StateMachineCount; ++i)
            m_ReplaySlots.push_back({&m_StepCaches[i], m_Machines[i].graph, m_Machines[i].memory});
        for (uint32_t l = 0; l < constant->m_LayerCount; ++l)
        {
            const LayerConstant& layer = *constant->m_LayerArray[l];
            const StateMachineMemoryBlock* machine = layer.m_StateMachineIndex < memory.m_StateMachineCount
                                                         ? memory.m_StateMachineMemory[layer.m_StateMachineIndex].Get()
                                                         : nullptr;
            LayerSource source;
            // The default points at a zero, so WriteLayerWeights can multiply without a null
            // check. A layer of weight 0.7 without a valid motion set comes out at 0.7 * 0 = 0.
            source.autoWeight = &kNoAutoWeight;
            if (machine != nullptr && layer.m_StateMachineMotionSetIndex < machine->m_MotionSetCount)
                source.autoWeight = &machine->m_MotionSetAutoWeightArray.Get()[layer.m_StateMachineMotionSetIndex];
            source.additive = layer.m_LayerBlendingMode == kLayerBlendingAdditive;
            m_LayerSources.push_back(source);
        }
        for (const PPtr<AnimationClip>& clip : m_Controller->GetAnimationClips())
        {
            AnimationClip* resolved = clip;
            // Clips and lengths are pushed even when a clip does not resolve, as null and 0, so
            // both arrays keep the controller's clip indices. A clip running from 0.5 to 2.0 gets
            // length 1.5.
            m_Clips.push_back(resolved);
            const ClipMuscleConstant* muscle = resolved != nullptr ? resolved->GetMuscleClip() : nullptr;
            m_ClipLengths.push_back(muscle != nullptr ? muscle->m_StopTime - muscle->m_StartTime : 0.0f);
        }
    }
    BuildControllerGraph();
}

void AnimatorControllerPlayable::BuildControllerGraph()
{
    // The old tree is taken down here rather than in RebindController, so a controller that lost
    // its constant ends up without a graph.
    for (uint32_t i = GetInputCount(); i-- > 0;)
    {
        AnimationPlayable* input = GetAnimationInput(i);
        if (input == nullptr)
            continue;
        DisconnectAnimationInput(this, int(i));
        DeallocateTree(input);
        input->DestroyTree(m_Allocator);
    }
    const ControllerConstant* constant = m_Memory.constant;
    if (constant == nullptr)
        return;
    AnimationLayerMixerPlayable* layerMixer = NewAnimationPlayable<AnimationLayerMixerPlayable>(m_Allocator);
    // If the former graph left a port, port 0 is used again, which keeps the layer mixer where
    // GetLayerMixer looks for it.
    ConnectAnimationPlayables(layerMixer, this, -1, GetInputCount() > 0 ? 0 : -1);

    m_StateMachineMixerCount = constant->m_StateMachineCount;
    m_StateMachineMixers = NewRuntimeArray<StateMachineMixers>(m_StateMachineMixerCount, m_Allocator, 8);
    for (uint32_t i = 0; i < m_StateMachineMixerCount; ++i)
    {
        const uint32_t sets = constant->m_StateMachineArray[i]->m_MotionSetCount;
        m_StateMachineMixers[i].count = sets;
        m_StateMachineMixers[i].mixers = NewRuntimeArray<void*>(sets, m_Allocator, 8);
    }
    for (uint32_t l = 0; l < constant->m_LayerCount; ++l)
    {
        const LayerConstant& layer = *constant->m_LayerArray[l];
        AnimationMixerPlayable* mixer = NewAnimationPlayable<AnimationMixerPlayable>(m_Allocator);
        ConnectAnimationPlayables(mixer, layerMixer, -1, -1);
        mixer->SetInputConnection(nullptr, -1);
        mixer->SetInputConnection(nullptr, -1);
        mixer->ClearInputsChanged();
        // A layer outside the table still gets its mixer, so mixer inputs and layer indices stay
        // equal, but no state machine will find it. If two layers name the same machine and motion
        // set, the later mixer takes the entry.
        if (layer.m_StateMachineIndex < m_StateMachineMixerCount &&
            layer.m_StateMachineMotionSetIndex < m_StateMachineMixers[layer.m_StateMachineIndex].count)
            m_StateMachineMixers[layer.m_StateMachineIndex].mixers[layer.m_StateMachineMotionSetIndex] = mixer;
        HumanPoseMask body;
        body.word0 = layer.m_BodyMask.word0;
        body.word1 = layer.m_BodyMask.word1;
        body.word2 = layer.m_BodyMask.word2;
        // One mask is pushed for each layer, so index i is also the layer mixer's input i.
        // PrepareEvaluation gives out addresses of these elements, so the vector must not grow
        // once the graph is built.
        m_BodyMasks.push_back(body);
    }
    // Clearing the flag after the last connection keeps the set-up itself from showing as a change
    // of inputs.
    layerMixer->ClearInputsChanged();
    // The graphs borrow the table's arrays. Freeing the table therefore has to go together with
    // renewing the scratch memory or with the end of this playable.
    for (uint32_t i = 0; i < m_StateMachineMixerCount; ++i)
        m_Memory.scratch->m_StateMachineGraphs[i]->motionSets = m_StateMachineMixers[i].mixers;
}

void AnimatorControllerPlayable::PrepareFrame(const FrameData& frame)
{
    if (m_Controller == nullptr || GetInputCount() == 0 || GetLayerMixer() == nullptr || !IsControllerBound())
        return;
    // A controller that was read again or cleaned up has another constant or none. The rebind must
    // come before any use of m_Memory, whose blocks were laid out for the old one; afterwards
    // nothing may be bound at all.
    if (m_Controller->GetControllerConstant() != m_Memory.constant)
    {
        RebindController();
        if (!IsControllerBound())
            return;
    }
    // These references are taken after the possible rebind, which would have freed the block
    // behind them.
    ControllerMemoryBlock& memory = *m_Memory.controllerMemory;
    if (memory.m_InPlayback)
        return;
    // An animator culled completely keeps its state machines where they are.
    if (const Animator* animator = ObjectCast<Animator>(m_Target.m_Animator); animator != nullptr && animator->IsFrozenByCulling())
        return;
    const float delta = float(frame.time - frame.lastTime);
    // The mark rises at the first frame in which time moves, so frames with a zero delta still
    // count as coming before it.
    if (memory.m_FirstEval == 0 && delta != 0.0f)
        memory.m_FirstEval = 1;
    UpdateControllerStateMachines(delta);
}

void AnimatorControllerPlayable::SetStepReplay(bool replay)
{
    // A repeated call with the same setting keeps the records, so it costs no replay.
    if (replay == m_StepReplay)
        return;
    m_StepReplay = replay;
    // Steps taken without the records leave them behind the machines.
    for (StateMachineStepCache& cache : m_StepCaches)
        cache.valid = false;
    m_LastStepInputs.valid = false;
    m_ControllerReplay.valid = false;
}

namespace
{
// Or-ed differences of count words at block from those at saved (which moves past them).
inline uint32_t WordDifference(const uint32_t*& saved, const void* block, uint32_t count)
{
    uint32_t difference = 0;
    for (uint32_t i = 0; i < count; ++i, ++saved)
    {
        uint32_t now;
        // Working on raw bits lets one function serve ints and floats. It is stricter than
        // comparing floats: 0.0 and -0.0 count as different, while a NaN equals a NaN with the
        // same bits.
        std::memcpy(&now, static_cast<const uint32_t*>(block) + i, sizeof now);
        difference |= *saved ^ now;
    }
    return difference;
}
}

// (Inline: it runs at every step, ahead of everything else.)
[[gnu::always_inline]] inline bool AnimatorControllerPlayable::SameStepInputs() const
{
    // All differences are or-ed together and tested once at the end, so any single changed bit
    // gives false. Writing a parameter needs no dirty flag, because a new value shows up here.
    const StepInputs& last = m_LastStepInputs;
    if (!last.valid)
        return false;
    const StepSources& sources = m_StepSources;
    // (The value counts are the bound array's, kept with the values: they do not move.)
    uint32_t difference = (std::bit_cast<uint32_t>(*sources.speedFactor) ^ last.speed) | (*sources.firstEval ^ last.firstEval);
    const uint8_t* bools = sources.bools;
    const uint8_t* savedBools = last.bools.data();
    for (uint32_t i = 0; i < last.boolCount; ++i)
        difference |= uint32_t(bools[i] ^ savedBools[i]);
    // The pointer runs through the saved words in the order SaveStepInputs wrote them: ints,
    // floats, then the weights of the timing layers. The two methods must keep the same order.
    const uint32_t* words = last.words.data();
    if (last.intCount != 0)
        difference |= WordDifference(words, sources.ints, last.intCount);
    if (last.floatCount != 0)
        difference |= WordDifference(words, sources.floats, last.floatCount);
    // Only layers that affect timing are compared. The other layer weights reach the machines as
    // 0, and WriteLayerWeights applies them freshly in each step, so a change there does not stop
    // a replay.
    for (uint32_t layer : m_TimingLayers)
        difference |= WordDifference(words, sources.layerWeights + layer, 1);
    return difference == 0;
}

// FinishStep calls this after a step that stayed quiet, when the stored values are still those the
// machines read.
void AnimatorControllerPlayable::SaveStepInputs()
{
    StepInputs& last = m_LastStepInputs;
    const ControllerMemoryBlock& memory = *m_Memory.controllerMemory;
    const ValueArray* values = memory.m_Values.Get();
    // Without a value array the record stays invalid, so each later step takes the full path.
    last.valid = values != nullptr;
    if (!last.valid)
        return;
    last.speed = std::bit_cast<uint32_t>(m_Memory.input->m_SpeedFactor);
    last.firstEval = memory.m_FirstEval;
    // What the replays read while the step's inputs compare equal to these.
    m_ReplayInput.m_Speed = m_Memory.input->m_SpeedFactor;
    m_ReplayInput.m_FirstEval = memory.m_FirstEval;
    last.boolCount = values->m_BoolCount;
    last.intCount = values->m_IntCount;
    last.floatCount = values->m_FloatCount;
    last.bools.resize(last.boolCount);
    if (last.boolCount != 0)
        std::memcpy(last.bools.data(), values->m_BoolValues.Get(), last.boolCount);
    // With 2 ints, 3 floats and 1 timing layer this makes 6 words: the ints at 0, the floats at 2
    // and the layer weight at 5.
    last.words.resize(size_t(last.intCount) + last.floatCount + m_TimingLayers.size());
    uint32_t* words = last.words.data();
    if (last.intCount != 0)
        std::memcpy(words, values->m_IntValues.Get(), last.intCount * sizeof(uint32_t));
    words += last.intCount;
    if (last.floatCount != 0)
        std::memcpy(words, values->m_FloatValues.Get(), last.floatCount * sizeof(uint32_t));
    words += last.floatCount;
    for (uint32_t layer : m_TimingLayers)
        std::memcpy(words++, memory.m_LayerWeights.Get() + layer, sizeof(uint32_t));
}

// Runs the full evaluation from machine first onward; those before it have already been replayed.
// It returns false when the controller came unbound on the way, and the caller must then leave the
// controller memory alone. The quiet flag goes in and out: it turns false at the first machine
// that leaves no valid step record.
bool AnimatorControllerPlayable::StepMachines(uint32_t first, float delta, bool asLastStep, bool& quiet)
{
    const ControllerConstant& constant = *m_Memory.constant;
    ControllerScratch& scratch = *m_Memory.scratch;
    ControllerMemoryBlock& memory = *m_Memory.controllerMemory;
    // One input serves all machines. What is set before the loop is common to them, and the goto
    // request, layer index, step cache and replay mark are set anew for each.
    StateMachineEvaluationInput input;
    input.m_DeltaTime = delta;
    input.m_Speed = m_Memory.input->m_SpeedFactor;
    input.m_Values = constant.m_Values.Get();
    input.m_ValueArray = memory.m_Values.Get();
    input.m_FirstEval = memory.m_FirstEval;
    input.m_TriggerConsumed = scratch.m_TriggerConsumed;
    input.m_Clips = m_Clips.data();
    input.m_ClipLengths = m_ClipLengths.data();
    input.m_ClipCount = uint32_t(m_Clips.size());
    input.m_ClipOverrides = m_Controller->GetClipOverrides();
    input.m_PlayableAllocator = &m_Allocator;
    input.m_Behaviours = &m_Target;
    input.m_ControllerName = m_Controller->GetName();
    input.m_ReportedDataError = &m_ReportedDataError;
    input.m_TriggerMarked = &m_TriggersMarked;
    input.m_MotionSetTimingWeights = scratch.m_MotionSetWeights;
    const float* layerWeights = memory.m_LayerWeights.Get();
    for (uint32_t i = first; i < constant.m_StateMachineCount; ++i)
    {
        const MachineRecords& machine = m_Machines[i];
        const StateMachineConstant& stateMachine = *machine.constant;
        input.m_GotoRequest = machine.gotoRequest;
        input.m_LayerIndex = machine.layerIndex;
        input.m_StepCache = m_StepReplay ? &m_StepCaches[i] : nullptr;
        // As soon as one machine was not quiet, a later one may read something it changed. If
        // machine 0 leaves no record, machines 1 and 2 run without the promise that their inputs
        // are those of the last step.
        input.m_InputsAsLastStep = asLastStep && quiet;
        // (One motion set, the common case, without a fill call.)
        if (stateMachine.m_MotionSetCount == 1)
            scratch.m_MotionSetWeights[0] = 0.0f;
        else
            std::fill_n(scratch.m_MotionSetWeights, stateMachine.m_MotionSetCount, 0.0f);
        // The leading layer's set counts fully. With one synced layer of weight 0.5 on set 1 the
        // weights become 1 and 0.5, or 1 and 0 if that layer does not affect timing. Sets that no
        // layer uses keep the 0 filled in above.
        if (machine.gotoRequest != nullptr)
            scratch.m_MotionSetWeights[0] = 1.0f;
        for (uint32_t k = m_MachineLayerStarts[i]; k < m_MachineLayerStarts[i + 1]; ++k)
        {
            const MachineLayer& slot = m_MachineLayers[k];
            scratch.m_MotionSetWeights[slot.motionSet] = slot.affectsTiming ? layerWeights[slot.layer] : 0.0f;
        }
        StateMachineGraph& graph = *machine.graph;
        EvaluateStateMachineGraph(stateMachine, input, graph, *machine.memory, *machine.workspace);
        // Evaluation can end with the controller unbound. The references taken above then no
        // longer point at live memory, so this check stands before the first read of the graph.
        if (!IsControllerBound())
        {
            m_LastStepInputs.valid = false;
            return false;
        }
        scratch.m_OutputFlags |= graph.ikOnFeet;
        quiet = quiet && m_StepCaches[i].valid;
    }
    return true;
}

void AnimatorControllerPlayable::UpdateControllerStateMachines(float delta)
{
    if (!IsControllerBound())
        return;
    ControllerScratch& scratch = *m_Memory.scratch;
    // The consumed marks are cleared only after a step that set some.
    if (m_TriggersMarked && scratch.m_TriggerConsumed != nullptr && m_StepSources.values != nullptr)
        std::memset(scratch.m_TriggerConsumed, 0, m_StepSources.values->m_BoolCount);
    m_TriggersMarked = false;
    // Each machine, stepped or replayed, adds its flags by or-ing, so they have to start from zero
    // in every step.
    scratch.m_OutputFlags = 0;

    const uint32_t machines = m_Memory.constant->m_StateMachineCount;
    uint32_t i = 0;
    // With the inputs of the last step in which every machine replayed or
    // recorded, the machines replay straight from their records while they
    // can (replays call nothing outside, write no input and leave the
    // motion-set weights as the last full pass left them); the first that
    // cannot, and every later one, goes through StepMachines.
    const bool asLastStep = m_StepReplay && SameStepInputs();
    if (asLastStep)
    {
        StateMachineEvaluationInput& replay = m_ReplayInput;
        replay.m_DeltaTime = delta; // (the speed factor and the mark are those SaveStepInputs gave it)
        if (m_ControllerReplay.valid)
        {
            // The result is the index of the first machine that could not replay. With three
            // machines, 2 means that only the last goes through StepMachines, and 3 means that
            // just the layer weights remain to be written.
            i = ReplayControllerStep(m_ControllerReplay, replay, scratch.m_OutputFlags);
            // Every machine replayed from the record as it stands: no trigger consumed, nothing to keep.
            if (i == machines)
            {
                WriteLayerWeights();
                return;
            }
        }
        else
            i = ReplayStateMachineSteps(replay, m_ReplaySlots.data(), machines, scratch.m_OutputFlags);
    }
    // If the slots replayed all machines, FinishStep evaluates none and builds the combined
    // record, which the next step can then use.
    FinishStep(i, delta, asLastStep);
}

void AnimatorControllerPlayable::FinishStep(uint32_t first, float delta, bool asLastStep)
{
    ControllerScratch& scratch = *m_Memory.scratch;
    ValueArray* values = m_StepSources.values;
    const uint32_t machines = m_Memory.constant->m_StateMachineCount;
    // Every machine so far replayed or recorded (nothing was written that a
    // later machine reads).
    bool quiet = m_StepReplay;
    // When this fails the controller is no longer bound, so neither the records nor the layer
    // weights may be touched.
    if (first < machines && !StepMachines(first, delta, asLastStep, quiet))
        return;
    // A consumed trigger is reset further down, which changes the values the machines have just
    // read. Such a step cannot serve as a record for the next one.
    quiet = quiet && !m_TriggersMarked;
    if (!quiet)
    {
        m_LastStepInputs.valid = false;
        m_ControllerReplay.valid = false;
    }
    else
    {
        // After a step with unchanged inputs the saved ones are still right, so saving is skipped.
        if (!asLastStep)
            SaveStepInputs();
        // The records may have been made again.
        BuildControllerStepReplay(m_ControllerReplay, m_ReplaySlots.data(), machines);
    }

    // Triggers that a transition consumed.
    if (m_TriggersMarked && scratch.m_TriggerConsumed != nullptr && values != nullptr)
        for (uint32_t b = 0; b < values->m_BoolCount; ++b)
            if (scratch.m_TriggerConsumed[b] != 0)
                values->m_BoolValues.Get()[b] = false;
    // This comes after the machines because the automatic weights are read straight from their
    // memory.
    WriteLayerWeights();
}

// Each layer's port weight and blending.
inline void AnimatorControllerPlayable::WriteLayerWeights()
{
    const ControllerConstant& constant = *m_Memory.constant;
    AnimationLayerMixerPlayable* layerMixer = GetLayerMixer();
    if (layerMixer == nullptr)
        return;
    const float* layerWeights = m_StepSources.layerWeights;
    const LayerSource* sources = m_LayerSources.data();
    const uint32_t layerCount = constant.m_LayerCount;
    // SetInputWeight's refusals: a port outside the inputs, a negative or NaN
    // weight. Layer 0 always weighs 1.
    PlayablePortArray& ports = layerMixer->Connections().inputs;
    // The smaller count protects both sides: the mixer may have fewer ports than there are layers,
    // and ports beyond the layers keep their weights.
    const uint32_t weighted = std::min(layerCount, ports.count);
    PlayablePort* const port = ports.ports;
    if (weighted != 0)
        port[0].weight = 1.0f;
    // The port weight is the layer weight times the motion set's automatic weight, such as 0.5 *
    // 0.8 = 0.4. A refused product leaves the port at the weight it had before.
    for (uint32_t l = 1; l < weighted; ++l)
        if (const float weight = layerWeights[l] * *sources[l].autoWeight; weight >= 0.0f)
            port[l].weight = weight;
    // The records lie in one array: with the last layer's there, so are all the others.
    if (AnimationLayerRecord* last = layerCount != 0 ? layerMixer->GetLayerRecord(layerCount - 1) : nullptr)
    {
        // With four layers the record found is number 3, and stepping back 3 gives record 0. This
        // saves a lookup for each layer; if the last record is missing, the other branch asks for
        // them one by one.
        AnimationLayerRecord* const records = last - (layerCount - 1);
        for (uint32_t l = 0; l < layerCount; ++l)
            records[l].m_Additive = sources[l].additive;
    }
    else
    {
        for (uint32_t l = 0; l < layerCount; ++l)
            if (AnimationLayerRecord* record = layerMixer->GetLayerRecord(l))
                record->m_Additive = sources[l].additive;
    }
}

void AnimatorControllerPlayable::Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                          ClipOutputBlock& output)
{
    AnimationLayerMixerPlayable* layerMixer = GetLayerMixer();
    if (layerMixer == nullptr)
    {
        // Without a mixer nothing writes values, so the mask is cleared to keep the block's old
        // contents from counting as output.
        ValueArrayMaskClear(*output.m_ValueMask);
        return;
    }
    layerMixer->Evaluate(constant, input, output);
    const ClipBindingSet* bindings = GetClipBindings();
    // The copy into the parameters follows the layers' evaluation, since it takes the values they
    // have just written. The remap table needs an entry for each parameter, hence the count check.
    // The machines see these values at their next step.
    if (IsControllerBound() && bindings != nullptr && bindings->m_Remap != nullptr && constant.m_Values != nullptr &&
        m_Memory.constant->m_Values.Get() != nullptr && m_Memory.controllerMemory->m_Values.Get() != nullptr &&
        bindings->m_RemapCount >= m_Memory.constant->m_Values->m_Count)
        ValueArrayCopyMapped(*constant.m_Values, *output.m_Values, *m_Memory.constant->m_Values,
                             *m_Memory.controllerMemory->m_Values, bindings->m_Remap);
}

void AnimatorControllerPlayable::CopyDrivenParameterDefaults(const ValueArrayConstant& values, ValueArray& defaults) const
{
    const ClipBindingSet* bindings = GetClipBindings();
    // Works in the other direction from Evaluate: the present parameter values go into the given
    // defaults, through the same remap table and under the same count check.
    if (IsControllerBound() && bindings != nullptr && bindings->m_Remap != nullptr &&
        m_Memory.constant->m_Values.Get() != nullptr && m_Memory.controllerMemory->m_Values.Get() != nullptr &&
        bindings->m_RemapCount >= m_Memory.constant->m_Values->m_Count)
        ValueArrayReverseCopyMapped(*m_Memory.constant->m_Values, *m_Memory.controllerMemory->m_Values, values, defaults,
                                    bindings->m_Remap);
}

void AnimatorControllerPlayable::PrepareEvaluation(const AnimatorEvaluationConstant& constant, ClipOutputBlock& output)
{
    if (m_Controller == nullptr || GetInputCount() == 0)
        return;
    m_InputsChanged = false;
    AnimationLayerMixerPlayable* layerMixer = GetLayerMixer();
    if (layerMixer == nullptr)
        return;
    layerMixer->ClearInputsChanged();
    // While the graph is as the last walk left it and no layer reached a node
    // preparing something of its own, the layers' walks would find every flag
    // clear: only the records are pointed at the masks again (they are open to writes).
    const uint64_t generation = PlayableGraphGeneration();
    // A walk is needed when the graph has changed since the last one, or when that one met a layer
    // whose nodes prepare something of their own.
    const bool walk = generation != m_PreparedGeneration || m_PrepareReachesOwn;
    const uint32_t count = layerMixer->GetInputCount();
    if (!walk)
    {
        // The graph may hold more inputs than there are masks, so the smaller count bounds the
        // loop.
        const uint32_t masks = std::min(count, uint32_t(m_BodyMasks.size()));
        for (uint32_t i = 0; i < masks; ++i)
            if (AnimationLayerRecord* record = layerMixer->GetLayerRecord(i))
                record->m_HumanPoseMask = &m_BodyMasks[i];
        return;
    }
    bool reachesOwn = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (AnimationPlayable* layer = layerMixer->GetAnimationInput(i))
        {
            ClipOutputBlock* block = layerMixer->GetLayerOutput(i);
            // A layer without an output block of its own prepares against the block passed in by
            // the caller.
            layer->PrepareEvaluation(constant, block != nullptr ? *block : output);
            reachesOwn = reachesOwn || layer->PrepareReachesOwn();
        }
        if (AnimationLayerRecord* record = layerMixer->GetLayerRecord(i); record != nullptr && i < m_BodyMasks.size())
            record->m_HumanPoseMask = &m_BodyMasks[i];
    }
    m_PrepareReachesOwn = reachesOwn;
    // The generation stored is the one read before the walk, so a graph that changed during the
    // walk is walked again next time.
    m_PreparedGeneration = generation;
}

void AnimatorControllerPlayable::CollectAnimationClips(std::vector<AnimationClip*>& clips)
{
    if (m_Controller == nullptr || !IsControllerBound())
        return;
    // Clips that do not resolve are left out, so positions in the result are not the controller's
    // clip indices. A clip the controller lists twice is also added twice.
    for (const PPtr<AnimationClip>& clip : m_Controller->GetAnimationClips())
        if (AnimationClip* resolved = clip)
            clips.push_back(resolved);
}

void AnimatorControllerPlayable::CollectControllerPlayables(std::vector<AnimatorControllerPlayable*>& playables)
{
    // This playable goes in before the base class adds those it finds, so an outer controller
    // comes ahead of the ones below it.
    playables.push_back(this);
    AnimationPlayable::CollectControllerPlayables(playables);
}

void AnimatorControllerPlayable::AddObjectUsers(UserList& users)
{
    if (m_Controller != nullptr)
        m_Controller->AddUser(users);
    AnimationPlayable::AddObjectUsers(users);
}

void AnimatorControllerPlayable::ReleaseClipMemory()
{
    // If the controller has dropped or replaced its constant, the rebind is done now rather than
    // at the next PrepareFrame, so the memory laid out for the old constant does not linger.
    if (m_Controller != nullptr && m_Controller->GetControllerConstant() != m_Memory.constant)
        RebindController();
    AnimationPlayable::ReleaseClipMemory();
}

void AnimatorControllerPlayable::DeallocateMemory()
{
    if (m_MemoryAllocated && m_Controller != nullptr)
    {
        // With the controller nulled, RebindController frees the memory and graph and builds
        // nothing. The controller is not remembered, so playing again takes another SetController.
        m_Controller = nullptr;
        RebindController();
    }
    AnimationPlayable::DeallocateMemory();
}

void AnimatorControllerPlayable::DestroySelf(memory::Allocator& allocator)
{
    // The table goes first; after the base call this object is not touched again.
    FreeStateMachineTable();
    AnimationPlayable::DestroySelf(allocator);
}

void AnimatorControllerPlayable::BindAnimator(Object* animator)
{
    // A filled instance list means the behaviours are already bound, and going on would copy them
    // a second time. UnbindAnimator empties the list, which allows a new bind.
    if (m_Controller == nullptr || !m_Memory.behaviourInstances.empty() || m_Controller->GetControllerConstant() == nullptr)
        return;
    for (const PPtr<ScriptBehaviour>& behaviour : m_Controller->GetStateMachineBehaviours())
    {
        const InstanceID id = behaviour.GetInstanceID();
        Object* object = DereferenceInstanceID(id);
        // One entry is pushed for each stored behaviour, so the controller's behaviour indices
        // also fit this list. With a shared behaviour in second place the list holds a copy's ID,
        // the original ID and another copy's ID.
        if (IsOwnCopyCandidate(object))
        {
            Object* copy = InstantiateObject(*object);
            const bool isScript = ObjectCast<ScriptBehaviour>(copy) != nullptr;
            // A copy that did not become a script behaviour is entered as 0 to keep the later
            // entries in place.
            m_Memory.behaviourInstances.push_back(isScript ? copy->GetInstanceID() : 0);
            if (copy != nullptr)
                copy->SetHideFlags(kBehaviourCopyHideFlags);
        }
        else
            m_Memory.behaviourInstances.push_back(id);
    }
    m_Target.m_Animator = animator;
    m_Target.m_Playable = this;
    AnimationPlayable::BindAnimator(animator);
}

void AnimatorControllerPlayable::UnbindAnimator()
{
    // The list holds copies and shared originals mixed, so each entry is tested again here.
    for (InstanceID id : m_Memory.behaviourInstances)
    {
        Object* object = DereferenceInstanceID(id);
        // Only the copies: a shared behaviour is the asset's own.
        if (IsOwnCopyCandidate(object))
            DestroyObjectChecked(object);
    }
    m_Memory.behaviourInstances.clear();
}

// ---- Parameters ---------------------------------------------------------------------

ControllerParameterResult AnimatorControllerPlayable::FindParameter(uint32_t id, uint32_t type, bool setter,
                                                                    const ValueConstant*& entry) const
{
    // The entry is set only on success. The checks run in a fixed order, so setting a curve-driven
    // parameter with the wrong type reports the curve, not the type.
    entry = nullptr;
    if (!IsControllerBound())
        return kAnimatorNotBound;
    const ValueArrayConstant* values = m_Memory.constant->m_Values.Get();
    const int32_t index = FindValueIndex(values, id);
    if (index < 0)
        return kParameterDoesNotExist;
    if (setter)
    {
        const ClipBindingSet* bindings = GetClipBindings();
        // A remap entry other than -1 means a curve writes this parameter, and Evaluate would
        // overwrite a value set by hand. Reading such a parameter stays allowed.
        if (bindings != nullptr && bindings->m_Remap != nullptr && uint32_t(index) < bindings->m_RemapCount &&
            bindings->m_Remap[index] != -1)
            return kParameterIsControlledByCurve;
    }
    const ValueConstant& candidate = values->m_ValueArray.Get()[index];
    // Triggers are stored among the bools, so a bool request accepts them too, and SetBool on a
    // trigger works. Floats and ints must match their type.
    const bool matches = type == kBoolType ? (candidate.m_Type == kBoolType || candidate.m_Type == kTriggerType)
                                           : candidate.m_Type == type;
    if (!matches)
        return kParameterMismatchType;
    entry = &candidate;
    return kParameterSucceeded;
}

// The value of a found parameter inside the controller memory, by type.
void* AnimatorControllerPlayable::ParameterSlot(const ValueConstant& entry) const
{
    ValueArray* values = m_Memory.controllerMemory->m_Values.Get();
    if (values == nullptr)
        return nullptr;
    // m_Index counts within the array of its own type, not over all parameters. With three floats,
    // index 2 gives the last one and index 3 gives null. The default case covers bools and
    // triggers.
    switch (entry.m_Type)
    {
        case kFloatType: return entry.m_Index < values->m_FloatCount ? &values->m_FloatValues.Get()[entry.m_Index] : nullptr;
        case kIntType: return entry.m_Index < values->m_IntCount ? &values->m_IntValues.Get()[entry.m_Index] : nullptr;
        default: return entry.m_Index < values->m_BoolCount ? &values->m_BoolValues.Get()[entry.m_Index] : nullptr;
    }
}

template<class T>
ControllerParameterResult AnimatorControllerPlayable::ReadParameter(uint32_t id, uint32_t type, T& value) const
{
    // The value is reset before anything can fail, so a caller that ignores the result sees 0 or
    // false.
    value = T();
    const ValueConstant* entry = nullptr;
    const ControllerParameterResult result = FindParameter(id, type, false, entry);
    if (result != kParameterSucceeded)
        return result;
    // The slot comes back untyped. The cast holds because FindParameter has matched the stored
    // type, provided T is the C++ type that belongs to the type passed in.
    const T* slot = static_cast<const T*>(ParameterSlot(*entry));
    if (slot == nullptr)
        return kParameterDoesNotExist;
    value = *slot;
    return result;
}

template<class T>
ControllerParameterResult AnimatorControllerPlayable::WriteParameter(uint32_t id, uint32_t type, T value)
{
    const ValueConstant* entry = nullptr;
    const ControllerParameterResult result = FindParameter(id, type, true, entry);
    if (result != kParameterSucceeded)
        return result;
    // The value goes straight into the controller memory and takes effect at the next step.
    // Writing the value already there leaves the inputs equal, so a replay stays possible.
    T* slot = static_cast<T*>(ParameterSlot(*entry));
    if (slot == nullptr)
        return kParameterDoesNotExist;
    *slot = value;
    return result;
}

ControllerParameterResult AnimatorControllerPlayable::GetFloat(uint32_t id, float& value) const
{
    return ReadParameter(id, kFloatType, value);
}

ControllerParameterResult AnimatorControllerPlayable::SetFloat(uint32_t id, float value)
{
    return WriteParameter(id, kFloatType, value);
}

ControllerParameterResult AnimatorControllerPlayable::GetInteger(uint32_t id, int32_t& value) const
{
    return ReadParameter(id, kIntType, value);
}

ControllerParameterResult AnimatorControllerPlayable::SetInteger(uint32_t id, int32_t value)
{
    return WriteParameter(id, kIntType, value);
}

ControllerParameterResult AnimatorControllerPlayable::GetBool(uint32_t id, bool& value) const
{
    return ReadParameter(id, kBoolType, value);
}

ControllerParameterResult AnimatorControllerPlayable::SetBool(uint32_t id, bool value)
{
    return WriteParameter(id, kBoolType, value);
}

// ---- States -------------------------------------------------------------------------

int32_t AnimatorControllerPlayable::FindStateLayer(uint32_t stateID) const
{
    // Needs a bound controller, which GotoState checks first. The lowest layer that knows the
    // state wins.
    const ControllerConstant& constant = *m_Memory.constant;
    for (uint32_t l = 0; l < constant.m_LayerCount; ++l)
    {
        const LayerConstant& layer = *constant.m_LayerArray[l];
        // Synced layers share the state machine of a leading layer and GotoState refuses them, so
        // they are not offered as a result.
        if (layer.m_StateMachineMotionSetIndex != 0 || layer.m_StateMachineIndex >= constant.m_StateMachineCount)
            continue;
        if (FindStateById(*constant.m_StateMachineArray[layer.m_StateMachineIndex], stateID) != kNoIndex)
            return int32_t(l);
    }
    return -1;
}

bool AnimatorControllerPlayable::ValidateLayerIndex(int32_t layer) const
{
    // The sign is tested first because the cast would turn -1 into a huge number. With two layers,
    // 0 and 1 pass, while -1 and 2 give the warning. The constant must be bound.
    if (layer >= 0 && uint32_t(layer) < m_Memory.constant->m_LayerCount)
        return true;
    WarningStringObjectFormat(m_Controller != nullptr ? m_Controller->GetInstanceID() : 0, "Invalid Layer Index '%d'", layer);
    return false;
}

bool AnimatorControllerPlayable::GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration,
                                           float transitionTime)
{
    if (!IsControllerBound())
        return false;
    const ControllerConstant& constant = *m_Memory.constant;
    // Layer -1 asks for a search by state, and state 0 names no state to search for, so it means
    // layer 0. A failed search leaves -1, which ValidateLayerIndex then rejects with a warning of
    // its own.
    if (layer == -1)
    {
        if (stateID == 0)
            layer = 0;
        else
        {
            layer = FindStateLayer(stateID);
            if (layer == -1)
                WarningString("Animator.GotoState: State could not be found");
        }
    }
    if (!ValidateLayerIndex(layer))
        return false;
    const LayerConstant& layerConstant = *constant.m_LayerArray[layer];
    // A layer without a state machine is a normal case and fails silently. Any other index out of
    // range gets a warning.
    if (layerConstant.m_StateMachineIndex == kNoIndex)
        return false;
    if (layerConstant.m_StateMachineIndex >= constant.m_StateMachineCount)
    {
        WarningString("Animator.GotoState: Cannot find statemachine");
        return false;
    }
    if (layerConstant.m_StateMachineMotionSetIndex != 0)
    {
        WarningString("Calling Animator.GotoState on Synchronize layer");
        return false;
    }
    const StateMachineConstant& stateMachine = *constant.m_StateMachineArray[layerConstant.m_StateMachineIndex];
    StateMachineMemoryBlock& memory = *m_Memory.controllerMemory->m_StateMachineMemory[layerConstant.m_StateMachineIndex];
    // A time of minus infinity asks for the state without restarting it. If the current state
    // already matches by any of its three IDs, the call succeeds and leaves no request; otherwise
    // the state is entered at time 0.
    if (std::isinf(normalizedTime) && normalizedTime < 0.0f)
    {
        if (memory.m_CurrentStateIndex < stateMachine.m_StateConstantCount)
        {
            const StateConstant& current = *stateMachine.m_StateConstantArray[memory.m_CurrentStateIndex];
            if (current.m_NameID == stateID || current.m_PathID == stateID || current.m_FullPathID == stateID)
                return true;
        }
        normalizedTime = 0.0f;
    }
    // Nothing moves yet: the request waits in the input block for the machine's next evaluation.
    // Each layer has one request, so a second call before that replaces the first.
    memory.m_ActiveGotoState = true;
    GotoRequest& request = m_Memory.input->m_GotoRequests[layer];
    request.m_StateID = stateID;
    request.m_NormalizedTime = normalizedTime;
    request.m_TransitionDuration = transitionDuration;
    request.m_TransitionTime = transitionTime;
    return true;
}

bool AnimatorControllerPlayable::GetStateInfo(int32_t layer, uint32_t stateIndex, int32_t which, AnimatorStateInfo& out) const
{
    if (!IsControllerBound() || !ValidateLayerIndex(layer))
        return false;
    const ControllerConstant& constant = *m_Memory.constant;
    const LayerConstant& layerConstant = *constant.m_LayerArray[layer];
    if (layerConstant.m_StateMachineIndex >= constant.m_StateMachineCount)
        return false;
    const StateMachineConstant& stateMachine = *constant.m_StateMachineArray[layerConstant.m_StateMachineIndex];
    const StateMachineMemoryBlock& memory = *m_Memory.controllerMemory->m_StateMachineMemory[layerConstant.m_StateMachineIndex];
    // This also turns away indices that name no state, which GetLayerStateInfo passes on
    // unchecked.
    if (stateIndex >= stateMachine.m_StateConstantCount)
        return false;
    const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
    out.shortNameHash = int32_t(state.m_NameID);
    out.nameHash = int32_t(state.m_PathID);
    out.fullPathHash = int32_t(state.m_FullPathID);
    // The names come from stateIndex but the timing from which: 0 for the current state, 1 for the
    // next, anything else for the exit state. The caller has to pass a pair that belongs together.
    switch (which)
    {
        case 0:
            out.normalizedTime = memory.m_CurrentStatePreviousTime;
            out.length = memory.m_CurrentStateDuration;
            out.speedMultiplier = memory.m_CurrentStateSpeedModifier;
            break;
        case 1:
            out.normalizedTime = memory.m_NextStatePreviousTime;
            out.length = memory.m_NextStateDuration;
            out.speedMultiplier = memory.m_NextStateSpeedModifier;
            break;
        default:
            // The exit state has no stored time to report here, so it is given as having played
            // through once.
            out.normalizedTime = 1.0f;
            out.length = memory.m_ExitStateDuration;
            out.speedMultiplier = memory.m_ExitStateSpeedModifier;
            break;
    }
    out.speed = state.m_Speed;
    out.tagHash = int32_t(state.m_TagID);
    out.loop = state.m_Loop ? 1 : 0;
    return true;
}

bool AnimatorControllerPlayable::GetLayerStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& out) const
{
    if (!IsControllerBound() || !ValidateLayerIndex(layer))
        return false;
    const ControllerConstant& constant = *m_Memory.constant;
    const LayerConstant& layerConstant = *constant.m_LayerArray[layer];
    if (layerConstant.m_StateMachineIndex >= constant.m_StateMachineCount)
        return false;
    const StateMachineMemoryBlock& memory = *m_Memory.controllerMemory->m_StateMachineMemory[layerConstant.m_StateMachineIndex];
    uint32_t index = memory.m_CurrentStateIndex;
    if (which == 1)
    {
        // Outside a transition there is no next state to report, so the call fails instead of
        // returning old data.
        if (!memory.m_InTransition)
            return false;
        index = memory.m_NextStateIndex;
    }
    else if (which == 2)
        index = memory.m_ExitStateIndex;
    // The index and which now describe the same state, as GetStateInfo needs. If the machine has
    // no such state, the index is out of range and the result is false.
    return GetStateInfo(layer, index, which, out);
}
