#pragma once
// The playable that runs an animator controller for one animator: it owns
// the controller's per-instance memory, builds an internal graph of one layer
// mixer with one motion-set mixer per layer (into which the state machines
// plug their states' clip playables), advances the state machines from its
// PrepareFrame, answers parameter access and state jump requests, describes
// a layer's states, and owns the animator's copies of the controller's
// state-machine behaviours. An animator binds it as the root of its graph:
// SetController, BindAnimator, AllocateTree with the animator's evaluation
// constant, then the director's prepare pass and the animator's evaluation.
#include <cstdint>
#include <vector>

#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/StateMachineBehaviourSender.h"
#include "Runtime/Animator/StateMachineEvaluation.h"

struct AnimatorStateInfo;

// What the parameter operations answer.
enum ControllerParameterResult : int32_t
{
    kParameterSucceeded = 1,
    kParameterMismatchType = 2,
    kParameterDoesNotExist = 4,
    kAnimatorNotBound = 8,
    kParameterIsControlledByCurve = 16,
    kAnimatorHasNoControllerPlayable = 64,
};

class AnimatorControllerPlayable final : public AnimationPlayable, public IStateMachineBehaviourSender
{
public:
    AnimatorControllerPlayable();
    ~AnimatorControllerPlayable() override;

    // Nothing when it is already the asset; else RebindController.
    void SetController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetController() const { return m_Controller; }

    void PrepareFrame(const FrameData& frame) override;
    // One step of every state machine (also called directly by an animator forcing an update).
    void UpdateControllerStateMachines(float delta);
    // Whether a step that only moves time replays the machine's last one
    // (on; off: every step the whole way, the same results slower).
    void SetStepReplay(bool replay);

    void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output) override;
    void PrepareEvaluation(const AnimatorEvaluationConstant& constant, kinetra::ClipOutputBlock& output) override;
    void CollectAnimationClips(std::vector<AnimationClip*>& clips) override;
    void CollectControllerPlayables(std::vector<AnimatorControllerPlayable*>& playables) override;
    void BindAnimator(Object* animator) override;
    void UnbindAnimator() override;
    void ReleaseClipMemory() override;
    void AddObjectUsers(UserList& users) override;
    Object* GetSourceAsset() const override;
    void DeallocateMemory() override;
    void DestroySelf(kinetra::memory::Allocator& allocator) override;

    // Parameters; the getters output 0 (false) on every failure.
    ControllerParameterResult GetFloat(uint32_t id, float& value) const;
    ControllerParameterResult SetFloat(uint32_t id, float value);
    ControllerParameterResult GetInteger(uint32_t id, int32_t& value) const;
    ControllerParameterResult SetInteger(uint32_t id, int32_t value);
    ControllerParameterResult GetBool(uint32_t id, bool& value) const;
    ControllerParameterResult SetBool(uint32_t id, bool value);
    ControllerParameterResult SetTrigger(uint32_t id) { return SetBool(id, true); }
    ControllerParameterResult ResetTrigger(uint32_t id) { return SetBool(id, false); }

    // A jump request the layer's state machine performs at its next update.
    bool GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration, float transitionTime);
    // which: 0 current, 1 next (only during a transition), 2 exit state.
    bool GetLayerStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& out) const;
    // The same description for a state index of a layer's state machine.
    bool GetStateInfo(int32_t layer, uint32_t stateIndex, int32_t which, AnimatorStateInfo& out) const;

    // IStateMachineBehaviourSender.
    bool IsControllerBound() const override { return m_Memory.controllerMemory != nullptr; }
    bool HasBehaviourInstances() const override { return !m_Memory.behaviourInstances.empty(); }
    const std::vector<InstanceID>& GetBehaviourInstances() const override { return m_Memory.behaviourInstances; }
    const StateMachineBehaviourVectorDescription* GetBehaviourVectorDescription() const override;

    // The clip bindings of the animator's controller binding (their
    // parameter map says which parameters clip curves drive); null: the asset's.
    void SetClipBindings(const kinetra::ClipBindingSet* bindings) { m_ClipBindings = bindings; }
    const kinetra::ClipBindingSet* GetClipBindings() const;
    // The parameters clip curves drive, as the controller memory holds them
    // now, into defaults (laid out by values): what such a value falls back
    // to while no playing clip has its curve.
    void CopyDrivenParameterDefaults(const kinetra::ValueArrayConstant& values, kinetra::ValueArray& defaults) const;

    const BehaviourTarget& GetBehaviourTarget() const { return m_Target; }
    const kinetra::ControllerConstant* GetControllerConstant() const { return m_Memory.constant; }
    kinetra::ControllerMemoryBlock* GetControllerMemory() const { return m_Memory.controllerMemory; }
    kinetra::ControllerInputBlock* GetControllerInput() const { return m_Memory.input; }
    kinetra::ControllerScratch* GetControllerScratch() const { return m_Memory.scratch; }
    AnimationLayerMixerPlayable* GetLayerMixer() const;
    // The motion-set playable of a state machine's motion set, or null.
    AnimationMixerPlayable* GetMotionSetPlayable(uint32_t stateMachine, uint32_t motionSet) const;

private:
    void RebindController();
    void BuildControllerGraph();
    void FreeControllerMemory();
    void FreeStateMachineTable();
    int32_t FindStateLayer(uint32_t stateID) const;
    bool ValidateLayerIndex(int32_t layer) const;
    // The value entry of a parameter, or a failure code.
    ControllerParameterResult FindParameter(uint32_t id, uint32_t type, bool setter, const kinetra::ValueConstant*& entry) const;
    void* ParameterSlot(const kinetra::ValueConstant& entry) const;
    template<class T>
    ControllerParameterResult ReadParameter(uint32_t id, uint32_t type, T& value) const;
    template<class T>
    ControllerParameterResult WriteParameter(uint32_t id, uint32_t type, T value);

    RuntimeAnimatorController* m_Controller = nullptr;
    struct Memory
    {
        const kinetra::ControllerConstant* constant = nullptr;
        kinetra::ControllerInputBlock* input = nullptr;
        kinetra::ControllerMemoryBlock* controllerMemory = nullptr;
        kinetra::ControllerScratch* scratch = nullptr;
        uint32_t reserved = 0;
        std::vector<InstanceID> behaviourInstances;
    } m_Memory;
    BehaviourTarget m_Target;
    struct StateMachineMixers
    {
        void** mixers = nullptr; // one per motion set
        uint32_t count = 0;
    };
    StateMachineMixers* m_StateMachineMixers = nullptr;
    uint32_t m_StateMachineMixerCount = 0;

    // Resolved at rebind: the controller's clips and their lengths, and each layer's body mask.
    std::vector<AnimationClip*> m_Clips;
    std::vector<float> m_ClipLengths;
    std::vector<kinetra::HumanPoseMask> m_BodyMasks;
    bool m_ReportedDataError = false;
    const kinetra::ClipBindingSet* m_ClipBindings = nullptr;

    // Per state machine: its last step's record, its records, and the
    // layers that play its other motion sets.
    std::vector<kinetra::StateMachineStepCache> m_StepCaches;
    struct MachineRecords
    {
        const kinetra::StateMachineConstant* constant = nullptr;
        kinetra::StateMachineMemoryBlock* memory = nullptr;
        kinetra::StateMachineGraph* graph = nullptr;
        kinetra::StateMachineWorkspace* workspace = nullptr;
        // Of the (last) layer playing motion set 0, if any.
        kinetra::GotoRequest* gotoRequest = nullptr;
        int32_t layerIndex = 0;
    };
    std::vector<MachineRecords> m_Machines;
    struct MachineLayer
    {
        uint32_t layer = 0;
        uint32_t motionSet = 0;
        bool affectsTiming = false;
    };
    std::vector<MachineLayer> m_MachineLayers;
    std::vector<uint32_t> m_MachineLayerStarts; // per state machine, and one past the last
    // Per layer: where its automatic weight comes from (a zero without a motion set) and its blending.
    struct LayerSource
    {
        const float* autoWeight = nullptr;
        bool additive = false;
    };
    std::vector<LayerSource> m_LayerSources;
    // What every machine's step reads besides its own memory and states, as
    // it stood after the last step in which every machine replayed or
    // recorded (so each record was made for it): the parameter values (bools;
    // integers, floats and then the weights of the timing layers as words),
    // the speed factor and the first-evaluation mark. While it compares
    // equal, bit for bit, the replays are told so and skip their own comparisons.
    struct StepInputs
    {
        bool valid = false;
        uint32_t speed = 0;
        uint32_t firstEval = 0;
        uint32_t boolCount = 0, intCount = 0, floatCount = 0;
        std::vector<uint8_t> bools;
        std::vector<uint32_t> words;
    };
    // Machines first.. the whole way (each replays still, when its record
    // allows); false when the controller stopped being bound.
    bool StepMachines(uint32_t first, float delta, bool asLastStep, bool& quiet);
    // A step's rest from machine first on (out of line: the common step replays every machine and writes the layers only).
    [[gnu::noinline]] void FinishStep(uint32_t first, float delta, bool asLastStep);
    void WriteLayerWeights();
    bool SameStepInputs() const;
    void SaveStepInputs();
    StepInputs m_LastStepInputs;
    // Where the compare reads them, resolved at binding (the live blocks' arrays stay where they were made).
    struct StepSources
    {
        kinetra::ValueArray* values = nullptr;
        const uint8_t* bools = nullptr;
        const void* ints = nullptr;
        const void* floats = nullptr;
        const float* layerWeights = nullptr;
        const float* speedFactor = nullptr;
        const uint32_t* firstEval = nullptr;
    };
    StepSources m_StepSources;
    // The layers whose weights are timing weights of their machines' motion sets.
    std::vector<uint32_t> m_TimingLayers;
    // The input of the replays straight from the records (they call nothing
    // outside while it is in use): the value records, set at binding, and the
    // step's delta, speed factor and first-evaluation mark.
    kinetra::StateMachineEvaluationInput m_ReplayInput;
    std::vector<kinetra::StateMachineReplaySlot> m_ReplaySlots; // per state machine
    // Every machine's record in one pass, made after a quiet step that was not one.
    kinetra::ControllerStepReplay m_ControllerReplay;
    // Whether a transition of the last step consumed a trigger (its marks need clearing).
    bool m_TriggersMarked = true;
    bool m_StepReplay = true;
};
