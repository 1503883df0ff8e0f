// Animators through the director's stages 3 and 4 against a plain loop and
// against the floor of the calls each frame requires, in the same run (run
// with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and compare the medians):
// - Animators: 100 of a 20-bone generic rig, each with a controller of two
//   layers: layer 0 cross-fades from "Idle" to "Wave" (for the whole run),
//   layer 1 (weight 0.5, override) plays "Upper"; every clip turns all 20
//   bones. One iteration is one frame: the director's time step, stage 3
//   (state machines, evaluation jobs, messages) and stage 4 (pose writes), on
//   one job worker (target: at most 2x the loop) and on four (reported), and
//   without workers (what the workers save).
// - Loop: for each rig the same three clips sampled with the clip sampler,
//   blended in glm as the graph blends them (cross-fade, then the layer) and
//   written with the same 20 Transform setter calls: 2,000 setter calls a
//   frame any animator must make.
// - Required calls (the floor of the one-worker frame), in a straight loop
//   on the same one-worker queue, without the director's walks and the
//   evaluation plan: per animator its controller playable's state-machine
//   step for the frame's time step; one job group of one evaluation per
//   animator (the helpers taking two at a time), each sampling the three
//   clips with the clip sampler straight into the rotations (the layout is
//   rotations alone): the cross-fade's two into the mixer's dense sum at
//   1 - P and P, layer 1's into its block, blended over the sum at the
//   layer's weight, then unwritten values refilled from the defaults;
//   then per animator the state-machine pass's checks (clip events,
//   behaviours, an "OnAnimatorMove" handler), the root's own values and its
//   place, and the pose written through the same bindings the animator
//   makes (WriteBoundTransformsToSend, then SendBoundTransformChanges when
//   something is pending). Its set-up checks that a frame of it writes the
//   rotations a frame of the animators writes for the same time.
// - Reported: the same animators in culling mode 2 with nothing visible; the
//   pose pass (stage 4) of the one-worker frame alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/AnimationObjectModel.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Kinetra/ValueArray.h"
#include "Runtime/Animator/PlaybackBlocks.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Utilities/Hashes.h"

using namespace kinetra;

namespace
{
constexpr int kAnimators = 100;
constexpr int kBones = 20;
constexpr float kLength = 1.0f;
constexpr double kStep = 1.0 / 60.0;
constexpr float kLayerWeight = 0.5f;

uint32_t Crc(const std::string& text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text.data(), text.size()));
}

std::string BoneName(int b)
{
    return "Bone" + std::to_string(b);
}

// Clip c turns bone b about z by a wave of its own: keys every 0.1 s of the
// quaternion (0, 0, sin(a/2), cos(a/2)).
AnimationClip* MakeClip(int c)
{
    auto* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    ClipBuilder builder;
    for (int b = 0; b < kBones; ++b)
    {
        std::vector<ClipBuilderKey> z, w;
        for (int i = 0; i <= 10; ++i)
        {
            const float t = kLength * float(i) / 10.0f;
            const float a = 0.3f * float(c + 1) * std::sin(t * 6.0f + float(b));
            z.push_back({t, std::sin(0.5f * a), 0.0f, 0.0f});
            w.push_back({t, std::cos(0.5f * a), 0.0f, 0.0f});
        }
        const std::vector<ClipBuilderKey> zero = {{0.0f, 0.0f, 0.0f, 0.0f}, {kLength, 0.0f, 0.0f, 0.0f}};
        builder.AddStreamedCurve(zero);
        builder.AddStreamedCurve(zero);
        builder.AddStreamedCurve(z);
        builder.AddStreamedCurve(w);
        GenericBinding rotation;
        rotation.path = Crc(BoneName(b));
        rotation.classID = 4;
        rotation.attribute = 2;
        clip->GetBindingConstant().genericBindings.push_back(rotation);
    }
    builder.SetTimeRange(0.0f, kLength);
    ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(4096);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = true;
    return clip;
}

ControllerDescription Description()
{
    ControllerDescription d;
    d.parameters = {{"Go", kBoolType}};
    LayerDescription upper;
    upper.stateMachine = 1;
    upper.defaultWeight = kLayerWeight;
    d.layers = {LayerDescription{}, upper};
    StateDescription idle;
    idle.name = "Idle";
    idle.loop = true;
    BlendNodeDescription leaf;
    leaf.clip = 0;
    idle.blendTrees = {{leaf}};
    TransitionDescription fade;
    fade.destination = 1;
    fade.duration = 1.0e6f; // stays in the cross-fade for the whole run
    fade.conditions = {{1, "Go"}};
    idle.transitions = {fade};
    StateDescription wave = idle;
    wave.name = "Wave";
    wave.transitions.clear();
    wave.blendTrees[0][0].clip = 1;
    StateDescription single = wave;
    single.name = "Upper";
    single.blendTrees[0][0].clip = 2;
    StateMachineDescription base;
    base.name = "Base";
    base.states = {idle, wave};
    StateMachineDescription second;
    second.name = "Second";
    second.states = {single};
    d.stateMachines = {base, second};
    return d;
}

struct Scene
{
    Scene()
    {
        StartAnimationObjectModel([] { RegisterDirectorClassCallbacks(); });
        CurveBindingCache::Create();
        SetDirectorManager(&director);
        for (int c = 0; c < 3; ++c)
            clips.push_back(MakeClip(c));
        controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
        controller->SetName("Bench");
        controller->SetControllerConstant(BuildControllerConstant(Description(), controller->GetAllocator()), 0);
        for (AnimationClip* clip : clips)
            controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
        for (int a = 0; a < kAnimators; ++a)
        {
            GameObject* root = CreateGameObject(("Rig" + std::to_string(a)).c_str(), "Transform", "Animator", nullptr);
            std::vector<Transform*> bones;
            for (int b = 0; b < kBones; ++b)
            {
                GameObject* bone = CreateGameObject(BoneName(b).c_str(), "Transform", nullptr);
                bone->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
                bones.push_back(bone->GetTransformComponent());
            }
            rigBones.push_back(bones);
            auto* animator = static_cast<Animator*>(root->FindComponentExactClassID(Animator::kClassID));
            animator->SetController(controller);
            animators.push_back(animator);
        }
        // Into the cross-fade.
        SetCulling(Animator::kCullAlwaysAnimate);
        for (Animator* animator : animators)
            animator->GetControllerPlayable()->SetBool(ControllerNameHash("Go"), true);
        Frame();
        Frame();
    }

    void SetCulling(int32_t mode)
    {
        for (Animator* animator : animators)
            animator->SetCullingMode(mode);
    }

    void Frame()
    {
        director.AdvanceFrameTime(kStep, kStep, 1.0f);
        director.RunStage(3);
        director.RunStage(4);
    }

    bool AllCrossFading() const
    {
        for (Animator* animator : animators)
            if (!animator->GetControllerPlayable()->GetControllerMemory()->m_StateMachineMemory[0]->m_InTransition)
                return false;
        return true;
    }

    DirectorManager director;
    std::vector<AnimationClip*> clips;
    AnimatorController* controller = nullptr;
    std::vector<Animator*> animators;
    std::vector<std::vector<Transform*>> rigBones;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// The job queue with `workers` workers (the processor count forced to one more).
void UseWorkers(int workers)
{
    static int current = -1;
    if (current == workers)
        return;
    if (GetJobQueue() != nullptr)
        DestroyJobQueue();
    SetForcedProcessorCount(workers + 1);
    CreateJobQueue("Bench Job System", "Bench Worker");
    current = workers;
}

void AnimatorFrames(benchmark::State& state, int workers, int32_t culling)
{
    Scene& scene = TheScene();
    UseWorkers(workers);
    scene.SetCulling(culling);
    for (auto _ : state)
        scene.Frame();
    state.counters["workers"] = double(GetJobQueueThreadCount());
    if (culling == Animator::kCullAlwaysAnimate && !scene.AllCrossFading())
        state.SkipWithError("layer 0 is not cross-fading");
    scene.SetCulling(Animator::kCullAlwaysAnimate);
}

void BM_AnimatorsOneWorker(benchmark::State& state)
{
    AnimatorFrames(state, 1, Animator::kCullAlwaysAnimate);
}
BENCHMARK(BM_AnimatorsOneWorker)->Unit(benchmark::kMicrosecond);

void BM_AnimatorsFourWorkers(benchmark::State& state)
{
    AnimatorFrames(state, 4, Animator::kCullAlwaysAnimate);
}
BENCHMARK(BM_AnimatorsFourWorkers)->Unit(benchmark::kMicrosecond);

// Without workers: every evaluation on the calling thread (what the workers save).
void BM_AnimatorsNoWorkers(benchmark::State& state)
{
    AnimatorFrames(state, 0, Animator::kCullAlwaysAnimate);
}
BENCHMARK(BM_AnimatorsNoWorkers)->Unit(benchmark::kMicrosecond);

// Stage 4 alone (the pose writes after one worker's evaluations), the rest
// of the frame untimed.
void BM_AnimatorsPosePassOneWorker(benchmark::State& state)
{
    Scene& scene = TheScene();
    UseWorkers(1);
    scene.SetCulling(Animator::kCullAlwaysAnimate);
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.director.AdvanceFrameTime(kStep, kStep, 1.0f);
        scene.director.RunStage(3);
        state.ResumeTiming();
        scene.director.RunStage(4);
    }
    if (!scene.AllCrossFading())
        state.SkipWithError("layer 0 is not cross-fading");
}
BENCHMARK(BM_AnimatorsPosePassOneWorker)->Unit(benchmark::kMicrosecond);

void BM_AnimatorsCulledInvisible(benchmark::State& state)
{
    AnimatorFrames(state, 1, Animator::kCullCompletely);
}
BENCHMARK(BM_AnimatorsCulledInvisible)->Unit(benchmark::kMicrosecond);

glm::quat Rotation(const ClipOutput& output, int bone)
{
    const float* v = output.m_Values + bone * 4;
    return glm::quat(v[3], v[0], v[1], v[2]);
}

// The plain loop: per rig three clips sampled, blended as the graph blends
// them and written through the transform's setter.
void BM_PlainLoop(benchmark::State& state)
{
    Scene& scene = TheScene();
    memory::KinetraAllocator allocator{kMemAnimation};
    std::vector<ClipMemory*> memories;
    std::vector<ClipOutput*> outputs;
    for (int r = 0; r < kAnimators; ++r)
    {
        for (AnimationClip* clip : scene.clips)
        {
            const Clip& data = *clip->GetMuscleClip()->m_Clip;
            memories.push_back(CreateClipMemory(data, kBones * 4, allocator));
            outputs.push_back(CreateClipOutput(data, allocator));
        }
    }
    const float fade = 0.3f;
    float time = 0.0f;
    for (auto _ : state)
    {
        time += float(kStep);
        if (time > kLength)
            time -= kLength;
        for (int r = 0; r < kAnimators; ++r)
        {
            ClipOutput* const* out = &outputs[size_t(r) * 3];
            for (int c = 0; c < 3; ++c)
                EvaluateClip(*scene.clips[size_t(c)]->GetMuscleClip()->m_Clip, time, *memories[size_t(r) * 3 + size_t(c)], *out[c]);
            const std::vector<Transform*>& bones = scene.rigBones[size_t(r)];
            for (int b = 0; b < kBones; ++b)
            {
                const glm::quat base = glm::normalize(glm::lerp(Rotation(*out[0], b), Rotation(*out[1], b), fade));
                const glm::quat q = glm::normalize(glm::lerp(base, Rotation(*out[2], b), kLayerWeight));
                bones[size_t(b)]->SetLocalRotation(Quaternionf(q.x, q.y, q.z, q.w));
            }
        }
        benchmark::ClobberMemory();
    }
    for (size_t i = 0; i < memories.size(); ++i)
    {
        DestroyClipMemory(memories[i], allocator);
        DestroyClipOutput(outputs[i], allocator);
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);
// ---- The floor of the calls each frame requires

// One rig as the floor drives it: its animator's controller playable, game
// object and root, the same bindings the animator makes (built again with the
// module's builders: the animator keeps its own private), each clip's curve
// tables over the bound layout with its sampling memory, and the
// evaluation's value blocks.
struct FloorRig
{
    AnimatorControllerPlayable* playable = nullptr;
    GameObject* gameObject = nullptr;
    Transform* root = nullptr;
    AnimationSetBindings* set = nullptr;
    AnimatorBindings* bindings = nullptr;
    AnimationClip* clips[3] = {};
    const ClipMuscleConstant* muscles[3] = {};
    ClipCurveBindingTables tables[3];
    std::vector<int16_t> tableBlocks[3];
    // Per group of four samples (one whole quaternion) its quaternion slot.
    std::vector<uint16_t> quaternionSlots[3];
    ClipMemory* memories[3] = {};
    ClipOutputBlock* crossFade = nullptr; // layer 0's mixer
    ClipOutputBlock* upper = nullptr;     // layer 1's block
    ClipOutputBlock* output = nullptr;    // what the pose is written from
    Vector3f avatarPosition{0.0f, 0.0f, 0.0f};
    Quaternionf avatarRotation = Quaternionf::identity;
    // What the last evaluation took from the state machines.
    float clipTimes[3] = {};
    float crossFadeWeight = 0.0f;
    float layerWeight = 0.0f;
};

// The clip's curve tables over the layout, 16-bit as the clip playable reads them.
void BuildClipTables(const ClipBindingEntry& entry, const ValueArray& layout, std::vector<int16_t>& block,
                     ClipCurveBindingTables& tables)
{
    const uint32_t slots[kClipIndexTableCount] = {layout.m_PositionCount,   layout.m_QuaternionCount, layout.m_QuaternionCount,
                                                  layout.m_QuaternionCount, layout.m_ScaleCount,      layout.m_FloatCount,
                                                  layout.m_IntCount};
    block.assign(ClipCurveTableSlotCount(slots), int16_t(-1));
    tables = ClipCurveBindingTables();
    FillClipCurveTables(entry, slots, block.data(), tables);
}

// The quaternion slot of each whole group of four samples, as the clip
// playable maps a rotations-only layout; false when the clip's samples are
// not whole quaternions, one per slot.
bool BuildQuaternionSlots(const Clip& clip, const ClipMemory& memory, const ClipCurveBindingTables& tables,
                          const ValueArray& layout, std::vector<uint16_t>& slots)
{
    if (layout.m_FloatCount != 0 || layout.m_PositionCount != 0 || layout.m_ScaleCount != 0 || layout.m_IntCount != 0)
        return false;
    slots.assign(layout.m_QuaternionCount, uint16_t(UINT16_MAX));
    return MapWholeQuaternionGroups(clip, memory, tables.m_QuaternionCurveIndex, layout.m_QuaternionCount, slots.data());
}

// The clip time a clip playable of a state samples at the state's normalized
// time (state and leaf speed 1, no cycle offset of its own).
float StateClipTime(const ClipMuscleConstant& muscle, float normalizedTime)
{
    float normalized = 0.0f;
    float cycles = 0.0f;
    return ClipTimeFromNormalizedTime(muscle.m_LoopTime, normalized, cycles, normalizedTime < 0.0f, normalizedTime,
                                      muscle.m_StartTime, muscle.m_StopTime, muscle.m_CycleOffset, 1.0f)
        .time;
}

class Floor
{
public:
    explicit Floor(Scene& scene);
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // The set-up's failure, or empty.
    const std::string& Error() const { return m_Error; }
    // Where the last frame's clip times and weights differ from those of the
    // animators' graphs (their clip playables and mixers), or empty.
    std::string CompareWithGraphs() const;
    // One frame of delta seconds; false when a check after the evaluations
    // asks for work the floor does not do (event ranges to fire, behaviour
    // messages, an "OnAnimatorMove" handler).
    bool Frame(float delta);

private:
    static void EvaluateJob(void* userData, unsigned index);

    memory::KinetraAllocator m_Allocator{kMemAnimation};
    std::vector<FloorRig> m_Rigs;
    std::string m_Error;
};

Floor::Floor(Scene& scene)
{
    const ControllerConstant& constant = *scene.controller->GetControllerConstant();
    std::vector<InstanceID> clipIDs;
    for (AnimationClip* clip : scene.clips)
        clipIDs.push_back(clip->GetInstanceID());
    m_Rigs.resize(scene.animators.size());
    for (size_t a = 0; a < m_Rigs.size(); ++a)
    {
        FloorRig& rig = m_Rigs[a];
        rig.playable = scene.animators[a]->GetControllerPlayable();
        rig.gameObject = scene.animators[a]->GetGameObjectPtr();
        rig.root = rig.gameObject->GetTransformComponent();
        // As the animator binds: the controller's clips below its root, constants trimmed.
        rig.set = CreateControllerAnimationSet(constant, clipIDs.data(), uint32_t(clipIDs.size()), m_Allocator);
        rig.bindings = CreateAnimatorBindings(*rig.set, *rig.root, nullptr, true, m_Allocator);
        rig.crossFade = CreateClipOutputBlock(*rig.bindings->valueConstant, false, false, true, m_Allocator);
        rig.upper = CreateClipOutputBlock(*rig.bindings->valueConstant, false, false, true, m_Allocator);
        rig.output = CreateClipOutputBlock(*rig.bindings->valueConstant, false, false, true, m_Allocator);
        const ClipBindingSet& clipSet = *rig.set->animationSet;
        if (clipSet.m_ClipCount != 3)
        {
            m_Error = "the rig's set does not hold the three clips";
            continue;
        }
        ValueArray* layout = CreateValueArray(*clipSet.m_Values, m_Allocator);
        for (uint32_t c = 0; c < 3; ++c)
        {
            const ClipBindingEntry& entry = clipSet.m_Clips[c];
            if (entry.m_Clip != scene.clips[c] || entry.m_Clip->GetMuscleClip() == nullptr)
            {
                m_Error = "the rig's set does not hold the controller's clips in order";
                break;
            }
            rig.clips[c] = entry.m_Clip;
            rig.muscles[c] = entry.m_Clip->GetMuscleClip();
            const Clip& data = *rig.muscles[c]->m_Clip;
            rig.memories[c] = CreateClipMemory(data, entry.m_BoundCurveCount, m_Allocator);
            BuildClipTables(entry, *layout, rig.tableBlocks[c], rig.tables[c]);
            // The layout is the bones' rotations alone, every one from one
            // whole group of each clip's samples: the clips sample straight
            // into the mixer's dense sum and into the layer's block.
            if (!TablesBindEveryValue(rig.tables[c], layout->m_PositionCount, layout->m_QuaternionCount, layout->m_ScaleCount,
                                      layout->m_FloatCount) ||
                !BuildQuaternionSlots(data, *rig.memories[c], rig.tables[c], *layout, rig.quaternionSlots[c]))
                m_Error = "a clip's samples are not the layout's rotations";
        }
        DestroyValueArray(layout, m_Allocator);
    }
}

Floor::~Floor()
{
    for (FloorRig& rig : m_Rigs)
    {
        for (int c = 0; c < 3; ++c)
        {
            DestroyClipMemory(rig.memories[c], m_Allocator);
        }
        DestroyClipOutputBlock(rig.crossFade, m_Allocator);
        DestroyClipOutputBlock(rig.upper, m_Allocator);
        DestroyClipOutputBlock(rig.output, m_Allocator);
        DestroyAnimatorBindings(rig.bindings);
        DestroyAnimationSetBindings(rig.set, m_Allocator);
    }
}

// One animator's evaluation: the three clips sampled, layer 0's cross-fade
// and layer 1 over it at its weight, unwritten values from the defaults.
void Floor::EvaluateJob(void* userData, unsigned index)
{
    Floor& floor = *static_cast<Floor*>(userData);
    FloorRig& rig = floor.m_Rigs[index];
    const ControllerMemoryBlock& memory = *rig.playable->GetControllerMemory();
    const StateMachineMemoryBlock& base = *memory.m_StateMachineMemory.Get()[0];
    const StateMachineMemoryBlock& second = *memory.m_StateMachineMemory.Get()[1];
    const ValueArray& defaults = *rig.bindings->defaultValues;
    // The states' clips at their states' times: "Idle" (current) and "Wave"
    // (next) on layer 0, "Upper" on layer 1.
    rig.clipTimes[0] = StateClipTime(*rig.muscles[0], base.m_CurrentStatePreviousTime);
    rig.clipTimes[1] = StateClipTime(*rig.muscles[1], base.m_NextStatePreviousTime);
    rig.clipTimes[2] = StateClipTime(*rig.muscles[2], second.m_CurrentStatePreviousTime);
    // Layer 0: the cross-fade's mixer, its two clips sampled into its dense
    // sum at 1 - P and P.
    const float next = std::clamp(base.m_TransitionTime, 0.0f, 1.0f);
    rig.crossFadeWeight = next;
    rig.layerWeight = memory.m_LayerWeights.Get()[1];
    ValueArray& sum = *rig.crossFade->m_Values;
    EvaluateClipQuaternionsWeightedAdd(*rig.muscles[0]->m_Clip, rig.clipTimes[0], *rig.memories[0], sum.m_QuaternionValues.Get(),
                                       rig.quaternionSlots[0].data(), 1.0f - next, true);
    EvaluateClipQuaternionsWeightedAdd(*rig.muscles[1]->m_Clip, rig.clipTimes[1], *rig.memories[1], sum.m_QuaternionValues.Get(),
                                       rig.quaternionSlots[1].data(), next, false);
    DenseBlendSum dense;
    dense.m_Empty = false;
    dense.m_Weight = (1.0f - next) + next;
    ValueArrayDenseBlendFinish(sum, dense, &defaults);
    // Layer 1: its one clip sampled into its block, blended over layer 0 at the layer's weight.
    EvaluateClipQuaternions(*rig.muscles[2]->m_Clip, rig.clipTimes[2], *rig.memories[2],
                            rig.upper->m_Values->m_QuaternionValues.Get(), rig.quaternionSlots[2].data());
    BlendDenseValueArrayLayerOver(defaults, sum, *rig.upper->m_Values, false, *rig.output->m_Values, rig.layerWeight);
    // Both layers carry every value: all written, and what is not comes from the defaults.
    ValueArrayMaskSet(*rig.output->m_ValueMask, true);
    ValueArrayCopyUnmasked(defaults, *rig.output->m_Values, *rig.output->m_ValueMask);
}

std::string Floor::CompareWithGraphs() const
{
    // A state's clip playable: the state mixer at the motion set's port, its first input.
    const auto clipAt = [](const AnimationMixerPlayable* motionSet, uint32_t port) -> const AnimationClipPlayable* {
        if (motionSet == nullptr || port >= motionSet->GetInputCount() || motionSet->GetAnimationInput(port) == nullptr)
            return nullptr;
        const AnimationPlayable* state = motionSet->GetAnimationInput(port);
        return state->GetInputCount() != 0 && state->GetAnimationInput(0) != nullptr ? state->GetAnimationInput(0)->AsClipPlayable()
                                                                                     : nullptr;
    };
    for (const FloorRig& rig : m_Rigs)
    {
        const AnimationMixerPlayable* base = rig.playable->GetMotionSetPlayable(0, 0);
        const AnimationClipPlayable* clips[3] = {clipAt(base, 0), clipAt(base, 1),
                                                 clipAt(rig.playable->GetMotionSetPlayable(1, 0), 0)};
        for (int c = 0; c < 3; ++c)
        {
            const AnimationClipPlayable* clip = clips[c];
            if (clip == nullptr || clip->GetSourceAsset() != rig.clips[c] || clip->GetClipLength() == 0.0f)
                return "a state's clip is not where the floor reads it";
            const float time = StateClipTime(*rig.muscles[c], float(clip->GetTime()) / clip->GetClipLength());
            if (std::fabs(time - rig.clipTimes[c]) > 1e-5f)
                return "a clip time differs from its clip playable's";
        }
        if (std::fabs(base->GetInputWeightAt(1) - rig.crossFadeWeight) > 1e-6f ||
            std::fabs(base->GetInputWeightAt(0) - (1.0f - rig.crossFadeWeight)) > 1e-6f)
            return "the cross-fade's weights differ from the mixer's";
        if (std::fabs(rig.playable->GetLayerMixer()->GetInputWeightAt(1) - rig.layerWeight) > 1e-6f)
            return "layer 1's weight differs from the layer mixer's";
    }
    return std::string();
}

bool Floor::Frame(float delta)
{
    // The controllers' state-machine steps, as their prepare makes them.
    for (FloorRig& rig : m_Rigs)
        rig.playable->UpdateControllerStateMachines(delta);
    // One job group: one evaluation per animator, the helpers taking two at a time.
    RunJobForEachShared(&Floor::EvaluateJob, this, int(m_Rigs.size()), 2);
    bool plain = true;
    for (FloorRig& rig : m_Rigs)
    {
        // The state-machine pass's checks: event ranges to fire, behaviour
        // messages, a handler of "OnAnimatorMove".
        bool events = false;
        for (AnimationClip* clip : rig.clips)
            events |= !clip->GetEvents().empty();
        const bool behaviours = rig.playable->HasBehaviourInstances();
        const bool handler = rig.gameObject->WillHandleMessage(kOnAnimatorMove);
        if (events || behaviours || handler)
            plain = false;
        // The root's own values, and where it stands for the next step.
        WriteRootTransform(*rig.bindings, *rig.output->m_Values, *rig.root, false);
        rig.avatarPosition = rig.root->GetPosition();
        rig.avatarRotation = rig.root->GetRotation();
    }
    // The pose writes.
    for (FloorRig& rig : m_Rigs)
        if (!WriteBoundTransformsToSend(*rig.bindings, *rig.output->m_Values, rig.root))
            SendBoundTransformChanges(*rig.bindings);
    return plain;
}

// The rigs' bone rotations, x y z w per bone.
std::vector<float> BoneRotations(const Scene& scene)
{
    std::vector<float> out;
    for (const std::vector<Transform*>& bones : scene.rigBones)
        for (const Transform* bone : bones)
        {
            const Quaternionf& q = bone->GetLocalRotation();
            out.insert(out.end(), {q.x, q.y, q.z, q.w});
        }
    return out;
}

float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? largest : INFINITY;
}

// The floor of "100 animators, one worker": the calls each frame requires,
// in a straight loop, on the same one-worker job queue.
void BM_RequiredCallsOneWorker(benchmark::State& state)
{
    Scene& scene = TheScene();
    UseWorkers(1);
    scene.SetCulling(Animator::kCullAlwaysAnimate);
    Floor floor(scene);
    if (!floor.Error().empty())
    {
        state.SkipWithError(floor.Error().c_str());
        return;
    }
    // The same work: a frame of the floor writes the rotations a frame of
    // the animators writes for the same time (the animators' frame takes no
    // time, so it evaluates where the floor's step left the state machines).
    const std::vector<float> before = BoneRotations(scene);
    if (!floor.Frame(float(kStep)))
    {
        state.SkipWithError("the floor's checks ask for more than the floor does");
        return;
    }
    const std::vector<float> fromFloor = BoneRotations(scene);
    scene.director.AdvanceFrameTime(0.0, 0.0, 1.0f);
    scene.director.RunStage(3);
    scene.director.RunStage(4);
    const std::vector<float> fromAnimators = BoneRotations(scene);
    // The cross-fade's second clip weighs next to nothing in the rotations:
    // its time and the weights are held to the graphs' own.
    const std::string graphs = floor.CompareWithGraphs();
    if (!graphs.empty())
    {
        state.SkipWithError(graphs.c_str());
        return;
    }
    if (LargestDifference(before, fromFloor) < 1e-4f)
    {
        state.SkipWithError("the floor's frame moved no bone");
        return;
    }
    if (LargestDifference(fromFloor, fromAnimators) > 1e-5f)
    {
        state.SkipWithError("the floor's rotations differ from the animators'");
        return;
    }
    bool plain = true;
    for (auto _ : state)
        plain = floor.Frame(float(kStep)) && plain;
    state.counters["workers"] = double(GetJobQueueThreadCount());
    if (!plain)
        state.SkipWithError("the floor's checks ask for more than the floor does");
    else if (!scene.AllCrossFading())
        state.SkipWithError("layer 0 is not cross-fading");
}
BENCHMARK(BM_RequiredCallsOneWorker)->Unit(benchmark::kMicrosecond);
}
