#pragma once
// The playables that produce animation: the AnimationPlayable base with its
// evaluation operations, a clip playable sampling one clip, a mixer blending
// its inputs by weight, a layer mixer blending layers with masks and additive
// layers, and a pose playable replaying a captured pose. Nodes are built in
// place from their creator's allocator and released with DestroyTree
// through the same allocator. Evaluation runs in the animator's job (one
// thread per graph); graph edits and memory allocation on the main thread.
#include <cstdint>
#include <new>
#include <vector>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/AnimationEvaluationPlan.h"
#include "Runtime/Animator/PlaybackBlocks.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Director/Playable.h"

class AnimationClip;
class AnimationClipPlayable;
class AnimatorControllerPlayable;
class Object;
class UserList;

// What an animator hands down its graph: its bound values, the avatar and
// the clip table of its controller's clip bindings.
struct AnimatorEvaluationConstant
{
    const kinetra::ValueArrayConstant* m_Values = nullptr;
    const kinetra::ValueArray* m_DefaultValues = nullptr;
    const kinetra::AvatarConstant* m_Avatar = nullptr;
    const kinetra::TransformValueBinding* m_SkeletonBindings = nullptr; // per avatar skeleton node
    const kinetra::ClipBindingEntry* m_Clips = nullptr;
    uint32_t m_ClipCount = 0;
    // The value layout the clip tables were made for (the tables are sized by
    // its per-type counts); null: m_Values.
    const kinetra::ValueArrayConstant* m_ClipTableValues = nullptr;
    int32_t m_GravityWeightIndex = -1; // float value index, or -1
    uint32_t m_IntegerStride = 0;
    bool m_ClipsCarryCurveCounts = true;
    bool m_GenericRootMotion = false;
    bool m_IsHuman = false;
    bool m_SkipMotion = false;
};

// The input of one evaluation; every mixer hands its inputs a copy.
struct AnimationPlayableInput
{
    const kinetra::AvatarInputBlock* m_AvatarInput = nullptr;
    bool m_Additive = false;
    kinetra::HumanPoseMask m_HumanPoseMask = kinetra::FullHumanPoseMask();
    const kinetra::ValueArray* m_DefaultValues = nullptr;
};

// The state a clip playable plays for, as the state machine fills it.
struct AnimationClipStateDescription
{
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    float m_NormalizedTime = 0.0f;
    float m_Duration = 0.0f;
    float m_Speed = 0.0f;
    float m_SpeedModifier = 0.0f;
    bool m_Loop = false;
    const kinetra::StateMachineMemoryBlock* m_StateMachineMemory = nullptr;
};

// One clip's swept time range of an evaluation, for event firing.
struct AnimationEventRange
{
    AnimationClip* m_Clip = nullptr;
    float m_Time = 0.0f;         // clip seconds
    float m_PreviousTime = 0.0f; // clip seconds
    AnimationClipStateDescription m_State;
    int32_t m_ClipInstanceID = 0;
    float m_Weight = 0.0f;
    float m_Speed = 0.0f;
};

// Behaviour-message codes the state machine gives clip playables.
enum StateMessageCode : uint32_t
{
    kStateMessageEnter = 1,
    kStateMessageExit = 2,
    kStateMessageUpdate = 4,
    kStateMessageMove = 8,
    kStateMessageIK = 16,
    kStateMessageEnterCode = 25,
    kStateMessageExitCode = 26,
    kStateMessageUpdateCode = 28,
    kStateMessageNone = 128,
};

class AnimationPlayable : public Playable
{
public:
    AnimationPlayable() = default;
    ~AnimationPlayable() override = default;

    bool IsThreadSafe() const override { return false; }
    bool SetInputConnection(Playable* playable, int port) override;
    // Frees the evaluation memory, then the script handle.
    void ReleaseScriptHandle() override { DeallocateMemory(); }

    virtual void AllocateMemory(const AnimatorEvaluationConstant& constant);
    virtual void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                          kinetra::ClipOutputBlock& output) = 0;
    virtual void CollectAnimationClips(std::vector<AnimationClip*>& clips);
    virtual void PrepareEvaluation(const AnimatorEvaluationConstant& constant, kinetra::ClipOutputBlock& output);
    virtual void CollectAnimationEvents(std::vector<AnimationEventRange>& ranges, float weight);
    virtual void CollectControllerPlayables(std::vector<AnimatorControllerPlayable*>& playables);
    virtual void BindAnimator(Object* animator);
    virtual void UnbindAnimator();
    virtual void ReleaseClipMemory();
    virtual void AddObjectUsers(UserList& users);
    virtual bool HasStructureChanged() const;
    virtual Object* GetSourceAsset() const { return nullptr; }
    virtual void SetStateMessageCode(uint32_t) {}
    // This node as a clip playable, or null (no call: the state steps and mixers ask it of every input).
    AnimationClipPlayable* AsClipPlayable() const { return m_AsClip; }
    // The one input whose evaluation this node's evaluation is, unchanged (a
    // mixer with a single input at full weight), or null.
    virtual AnimationPlayable* FullWeightInput() { return nullptr; }
    // Every non-empty input's tree, then DestroySelf.
    virtual void DestroyTree(kinetra::memory::Allocator& allocator);
    // Runs the destructor and gives the node's memory to the allocator.
    virtual void DestroySelf(kinetra::memory::Allocator& allocator);
    // Frees the evaluation memory (each class its own) and clears the flag.
    virtual void DeallocateMemory();

    void ClearInputsChanged() { m_InputsChanged = false; }
    bool IsMemoryAllocated() const { return m_MemoryAllocated; }
    // Whether preparing this node prepares something of its own, here or
    // below (as its last whole walk found).
    bool PrepareReachesOwn() const { return m_OwnPrepareEvaluation || m_PrepareReachesOwn; }
    AnimationPlayable* GetAnimationInput(uint32_t port) const
    {
        return port < GetInputCount() ? static_cast<AnimationPlayable*>(GetInput(port)) : nullptr;
    }
    kinetra::memory::KinetraAllocator& GetAllocator() { return m_Allocator; }

protected:
    bool m_InputsChanged = false;
    kinetra::memory::KinetraAllocator m_Allocator{kMemAnimation};
    bool m_MemoryAllocated = false;
    // Set by every class that overrides PrepareEvaluation: the walk over the
    // inputs calls theirs, and steps the others' base version directly.
    bool m_OwnPrepareEvaluation = false;
    // The graph generation of this node's last whole preparation walk, and
    // whether that walk reached a node preparing something of its own: while
    // the graph is unchanged and it did not, every flag below is still clear.
    bool m_PrepareReachesOwn = false;
    uint64_t m_PreparedGeneration = 0;
    AnimationClipPlayable* m_AsClip = nullptr; // set by the clip playable
};

// The clips of every clip playable in root's tree, root included (each
// once, in walk order): the clips the event walk can reach.
void CollectClipPlayableClips(const AnimationPlayable& root, std::vector<AnimationClip*>& clips);

// A node of type T built in place from the allocator (null when it has no room).
template<class T, class... Args>
T* NewAnimationPlayable(kinetra::memory::Allocator& allocator, Args&&... args)
{
    void* memory = allocator.Allocate(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    if (memory == nullptr)
        return nullptr;
    return ::new (memory) T(static_cast<Args&&>(args)...);
}

// ConnectPlayables, then both nodes' inputs-changed flags are cleared.
bool ConnectAnimationPlayables(Playable* source, Playable* target, int sourceOutputPort, int targetInputPort);
// DisconnectInput, then the node's flag is cleared.
void DisconnectAnimationInput(Playable* node, int port);
// AllocateMemory on the node, then on its inputs, recursively.
void AllocateTree(AnimationPlayable* node, const AnimatorEvaluationConstant& constant);
// The inputs first, then the node.
void DeallocateTree(AnimationPlayable* node);

class AnimationClipPlayable final : public AnimationPlayable
{
public:
    explicit AnimationClipPlayable(AnimationClip* clip);
    ~AnimationClipPlayable() override;

    void PrepareFrame(const FrameData& frame) override;
    void SetTime(double time) override;
    double GetTime() const override { return m_Time; }

    void AllocateMemory(const AnimatorEvaluationConstant& constant) override;
    // A mixer's weighted add of this clip's evaluation, straight from the
    // samples into its accumulator (weights and touched mask): the same sums
    // as Evaluate into a scratch block and ValueArrayBlendAdd. Only for the
    // plain case (values only, default values written, not additive, no loop
    // blend, no avatar root-motion node); false otherwise, with nothing done.
    bool BlendAddInto(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input, kinetra::ValueArray& sum,
                      kinetra::ValueArrayWeight& weights, kinetra::ValueArrayMask& touched, float weight);
    // Whether BlendAddInto would take this evaluation (the plain case).
    bool TakesDirectAdd(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                        const kinetra::ValueArray& sum) const;
    // Evaluate writes every value of this layout and sets every flag of its
    // mask (the clip binds them all, there is no integer, defaults are given).
    bool WritesEveryValue(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                          const kinetra::ValueArray& values) const;
    // The same add into a dense sum, for a clip that binds every value of
    // the sum's layout; false otherwise, with nothing done.
    bool DenseBlendAddInto(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                           kinetra::ValueArray& sum, kinetra::DenseBlendSum& dense, float weight);
    // DenseBlendAddInto once TakesDirectAdd said yes.
    bool DenseBlendAddTaken(kinetra::ValueArray& sum, kinetra::DenseBlendSum& dense, float weight);
    // DenseBlendAddTaken after an earlier input's add into the same floats
    // that was put off (before, its weight, whether it was the first; dense
    // already counts it): both in one pass, for a clip whose samples are the
    // sum's values. False otherwise, with nothing done.
    bool DenseBlendAddAfter(kinetra::ValueArray& sum, kinetra::DenseBlendSum& dense, float weight, const float* before,
                            float beforeWeight, bool beforeFirst);
    void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output) override;
    // The evaluation plan's view of this clip for a layout (its ClipFact
    // bits): what the checks above answer, less the live inputs (the
    // additive flag, write-default-values, the default values given).
    uint8_t PlanFacts(const AnimatorEvaluationConstant& constant, const kinetra::ValueArray& layout) const;
    // DenseBlendAddTaken of a clip whose facts for sum's layout bind every value.
    void PlanDenseAdd(kinetra::ValueArray& sum, kinetra::DenseBlendSum& dense, float weight, uint8_t facts);
    // DenseBlendAddAfter of a clip whose samples are sum's values and bind them all.
    void PlanDenseAddAfter(kinetra::ValueArray& sum, kinetra::DenseBlendSum& dense, float weight, const float* before,
                           float beforeWeight, bool beforeFirst);
    // Evaluate of a clip whose facts say plain values, for an output without
    // motion, an input that is not additive, default values given and no loop blend.
    void PlanEvaluateValues(kinetra::ClipOutputBlock& output);
    // The same for a clip whose facts say plain quaternions.
    void PlanEvaluateQuaternions(kinetra::ClipOutputBlock& output);
    // The clip loops with loop blending (its constant's flags, read live: they may be edited).
    bool LoopBlends() const { return m_ClipConstant != nullptr && m_ClipConstant->m_LoopTime && m_ClipConstant->m_LoopBlend; }
    void CollectAnimationClips(std::vector<AnimationClip*>& clips) override;
    void CollectAnimationEvents(std::vector<AnimationEventRange>& ranges, float weight) override;
    void ReleaseClipMemory() override;
    void DeallocateMemory() override;
    Object* GetSourceAsset() const override;
    void SetStateMessageCode(uint32_t code) override { m_StateMessageCode = code; }

    AnimationClip* GetClip() const { return m_Clip; }
    uint32_t GetStateMessageCode() const { return m_StateMessageCode; }
    float GetPreviousTime() const { return m_PreviousTime; }
    void SetTimes(float time, float previousTime)
    {
        m_Time = time;
        m_PreviousTime = previousTime;
    }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = speed; }
    bool GetMirror() const { return m_Mirror != 0; }
    void SetMirror(bool mirror) { m_Mirror = mirror ? 1 : 0; }
    float GetCycleOffset() const { return m_CycleOffset; }
    void SetCycleOffset(float offset) { m_CycleOffset = offset; }
    bool GetWriteDefaultValues() const { return m_WriteDefaultValues; }
    void SetWriteDefaultValues(bool write) { m_WriteDefaultValues = write; }
    void SetPlaybackSpeed(float speed) { m_PlaybackSpeed = speed; }
    AnimationClipStateDescription& StateDescription() { return m_State; }
    const AnimationClipStateDescription& StateDescription() const { return m_State; }
    // The clip's length as bound (0 before AllocateMemory).
    float GetClipLength() const { return m_ClipLength; }
    // The bound length, or the clip's own before binding.
    float ClipLength() const;

private:
    friend class AnimationEvaluationPlan; // its ops sample the clip directly
    // Clip time of a normalized time, with the clip's loop and range.
    // This evaluation's normalized times into muscleInput, and the clip time to sample.
    kinetra::ClipTime SampleTime(const AnimationPlayableInput& input, kinetra::ClipMuscleInput& muscleInput, float& cycles) const;
    float ClipTimeOf(float normalizedTime, bool loop) const;
    // The plain case of the mixers' direct add: this evaluation's samples, or null.
    const float* SampleForDirectAdd(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                    const kinetra::ValueArray& sum);
    // This evaluation's samples, the plain case taken.
    const float* SampleTaken();
    // The clip time to sample at a normalized time, with the clip's loop and range.
    kinetra::ClipTime ClipTimeAt(float normalizedTime, float& cycles) const;
    // The clip time the Plan* roads sample at: ClipTimeAt's time at this
    // evaluation's time (inline: the plan's ops sample through it).
    [[gnu::always_inline]] float PlanSampleTime(const kinetra::ClipMuscleConstant& muscle) const
    {
        const float normalizedTime = m_ClipLength != 0.0f ? m_Time / m_ClipLength : 0.0f;
        float normalized = 0.0f;
        float cycles = 0.0f;
        return kinetra::ClipTimeFromNormalizedTime(muscle.m_LoopTime, normalized, cycles, normalizedTime < 0.0f, normalizedTime,
                                                   muscle.m_StartTime, muscle.m_StopTime, muscle.m_CycleOffset + m_CycleOffset,
                                                   m_Speed)
            .time;
    }
    float PlanSampleTime() const { return PlanSampleTime(*m_ClipConstant); }
    bool BindsEveryValueOf(const kinetra::ValueArray& values) const;
    // values is a layout whose floats the samples are (m_SampleFloats).
    bool SamplesAreValuesOf(const kinetra::ValueArray& values) const;
    // values is a layout whose quaternions the samples are (m_SampleQuaternions).
    bool SamplesAreQuaternionsOf(const kinetra::ValueArray& values) const;
    // The root-motion node's chain in values re-expressed relative to the motion transform.
    void ToRootMotionSpace(const AnimatorEvaluationConstant& constant, kinetra::ValueArray& values, const kinetra::xform& motion);

    const kinetra::ClipMuscleConstant* m_ClipConstant = nullptr;
    const kinetra::ClipBindingEntry* m_Binding = nullptr;
    kinetra::ClipOutput* m_Samples = nullptr;
    // Start, stop and reference values of a loop-blended clip.
    kinetra::ValueArray* m_DeltaValues[3] = {};
    // A generic avatar's root-motion chain: its local and global pose, and the node.
    kinetra::SkeletonPose* m_ChainPoses[2] = {};
    int32_t m_ChainNode = -1;
    kinetra::ClipMemory* m_ClipMemory = nullptr;
    // The entry's tables as the value filler reads them (one block).
    int16_t* m_TableBlock = nullptr;
    kinetra::ClipCurveBindingTables m_Tables;
    kinetra::ClipCurveRun* m_RunBlock = nullptr; // the tables' runs
    // The tables' positions, quaternions, scales and floats, when every one is bound.
    uint32_t m_EveryValueBound[4] = {};
    bool m_BindsEveryValue = false;
    // The samples are the layout's values as they stand: floats only, value
    // i from curve i, one per sample (their count), or 0.
    uint32_t m_SampleFloats = 0;
    // The samples are the layout's quaternions, and nothing else: the slot of
    // each four-curve group (their count), or 0.
    uint32_t m_SampleQuaternions = 0;
    uint16_t* m_QuaternionSlots = nullptr;
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    float m_Speed = 1.0f;
    int32_t m_Mirror = 0;
    float m_CycleOffset = 0.0f;
    bool m_WriteDefaultValues = true;
    uint32_t m_StateMessageCode = kStateMessageNone;
    AnimationClipStateDescription m_State;
    AnimationClip* m_Clip = nullptr;
    float m_PlaybackSpeed = 1.0f;
    int32_t m_UpdateId = 0;
    float m_ClipLength = 0.0f;
    int32_t m_ClipInstanceID = 0;
};

class AnimationMixerPlayable final : public AnimationPlayable
{
public:
    ~AnimationMixerPlayable() override;
    AnimationPlayable* FullWeightInput() override;

    // Also makes the blending scratch, so evaluations allocate nothing.
    void AllocateMemory(const AnimatorEvaluationConstant& constant) override;
    void DeallocateMemory() override;
    // From the graph's evaluation plan, or the walk where it does not apply.
    void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output) override;
    // The node-by-node evaluation: every input through its own Evaluate.
    void EvaluateWalk(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                      kinetra::ClipOutputBlock& output);
    const AnimationEvaluationPlan& GetPlan() const { return m_Plan; }

private:
    friend class AnimationEvaluationPlan;
    void FreeScratch();

    AnimationEvaluationPlan m_Plan;

    kinetra::ClipOutputBlock* m_Scratch = nullptr;
    kinetra::ValueArrayWeight* m_Weights = nullptr;
};

// The blend of one layer.
struct AnimationLayerRecord
{
    uint8_t m_Flag = 0;
    bool m_Additive = false;
    const kinetra::ValueArrayMask* m_ValueMask = nullptr;
    const kinetra::HumanPoseMask* m_HumanPoseMask = nullptr; // null: the evaluation's own
};

class AnimationLayerMixerPlayable final : public AnimationPlayable
{
public:
    ~AnimationLayerMixerPlayable() override;

    bool SetInputConnection(Playable* playable, int port) override;
    void AllocateMemory(const AnimatorEvaluationConstant& constant) override;
    void DeallocateMemory() override;
    // From the graph's evaluation plan, or the walk where it does not apply.
    void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output) override;
    // The node-by-node evaluation: every input through its own Evaluate.
    void EvaluateWalk(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                      kinetra::ClipOutputBlock& output);
    const AnimationEvaluationPlan& GetPlan() const { return m_Plan; }

    // Null for an index outside the inputs.
    AnimationLayerRecord* GetLayerRecord(uint32_t input) { return input < m_Layers.size() ? &m_Layers[input] : nullptr; }
    // The block input i was last evaluated into (null before AllocateMemory).
    kinetra::ClipOutputBlock* GetLayerOutput(uint32_t input) { return input < m_Outputs.size() ? m_Outputs[input] : nullptr; }

private:
    friend class AnimationEvaluationPlan;

    // What the layers blended so far wrote: no value, every value (the
    // output's mask not kept), or some (the mask marks the untouched ones).
    enum class LayerCoverage
    {
        kNone,
        kAll,
        kPerValue,
    };
    // The layers' blend so far. A dense layer at full weight is not copied
    // into the output: its block stands for the output until the next layer
    // blends over it or the blend finishes.
    struct LayerBlend
    {
        LayerCoverage coverage = LayerCoverage::kNone;
        const kinetra::ValueArray* pending = nullptr; // the values the output stands for
        const kinetra::ValueArray* defaults = nullptr;
        bool deferFull = false; // the plan's blend; the walk copies each layer as it goes
    };
    // The input a layer's evaluation gets: its additive flag and pose mask.
    static AnimationPlayableInput LayerInput(const AnimationLayerRecord& layer, const AnimationPlayableInput& input);
    // One evaluated layer's values into the output, densely while every layer
    // so far carried every value. blockWritesEveryValue: the block's mask is
    // known to be all set (its flags are not read).
    static void BlendLayerValues(const kinetra::ValueArray& defaults, const kinetra::ClipOutputBlock& block, bool additive,
                                 bool blockWritesEveryValue, kinetra::ClipOutputBlock& output, LayerBlend& blend, float w);
    // BlendLayerValues once its checks passed: the blend so far is dense and
    // the block, its mask and the defaults carry every value of the output.
    static void BlendDenseLayerValues(const kinetra::ValueArray& defaults, const kinetra::ValueArray& block, bool additive,
                                      kinetra::ClipOutputBlock& output, LayerBlend& blend, float w);
    // What a dense layer blends over: the pending layer, else the defaults
    // while nothing was written, else the output.
    static const kinetra::ValueArray& DenseLayerBase(const kinetra::ValueArray& defaults, const kinetra::ClipOutputBlock& output,
                                                     const LayerBlend& blend)
    {
        return blend.pending != nullptr ? *blend.pending : blend.coverage == LayerCoverage::kNone ? defaults : *output.m_Values;
    }
    // The output's values as the blend left them (a pending layer copied in).
    static void FinishLayerValues(LayerBlend& blend, kinetra::ClipOutputBlock& output);

    std::vector<kinetra::ClipOutputBlock*> m_Outputs;
    std::vector<AnimationLayerRecord> m_Layers;
    AnimationEvaluationPlan m_Plan;
};

// Inline: the plan's layer ops call it for every layer.
inline void AnimationLayerMixerPlayable::BlendDenseLayerValues(const kinetra::ValueArray& defaults,
                                                               const kinetra::ValueArray& block, bool additive,
                                                               kinetra::ClipOutputBlock& output, LayerBlend& blend, float w)
{
    if (!additive && w >= 1.0f && blend.deferFull)
    {
        // The block is the output from here on, until a layer blends over it.
        blend.pending = &block;
        blend.defaults = &defaults;
    }
    else
    {
        kinetra::BlendDenseValueArrayLayerOver(defaults, DenseLayerBase(defaults, output, blend), block, additive,
                                               *output.m_Values, w);
        blend.pending = nullptr;
    }
    blend.coverage = LayerCoverage::kAll;
}

class AnimationPosePlayable final : public AnimationPlayable
{
public:
    AnimationPosePlayable() { m_OwnPrepareEvaluation = true; }
    ~AnimationPosePlayable() override;

    void AllocateMemory(const AnimatorEvaluationConstant& constant) override;
    void DeallocateMemory() override;
    void PrepareEvaluation(const AnimatorEvaluationConstant& constant, kinetra::ClipOutputBlock& output) override;
    void Evaluate(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output) override;

    // Set by its creator: the next PrepareEvaluation captures the pose.
    void SetReplacement(bool replacement) { m_Replacement = replacement; }
    bool GetReplacement() const { return m_Replacement; }

private:
    kinetra::ClipOutputBlock* m_Pose = nullptr;
    bool m_Replacement = false;
    bool m_RootMotion = false;
    bool m_Human = false;
};
