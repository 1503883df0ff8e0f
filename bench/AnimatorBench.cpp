// Animators through the director's stages 3 and 4 against a plain loop, in
// the same run (run with --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true and compare the medians):
// - Animators: 100 of a 20-bone generic rig, each with a controller of two
//   layers: layer 0 cross-fades from "Idle" to "Wave" (for the whole run),
//   layer 1 (weight 0.5, override) plays "Upper"; every clip turns all 20
//   bones. One iteration is one frame: the director's time step, stage 3
//   (state machines, evaluation jobs, messages) and stage 4 (pose writes), on
//   one job worker (target: at most 2x the loop) and on four (reported), and
//   without workers (what the workers save).
// - Loop (the floor): for each rig the same three clips sampled with the clip
//   sampler, blended in glm as the graph blends them (cross-fade, then the
//   layer) and written with the same 20 Transform setter calls: 2,000 setter
//   calls a frame any animator must make.
// - Reported: the same animators in culling mode 2 with nothing visible; the
//   pose pass (stage 4) of the one-worker frame alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/AnimationObjectModel.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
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

// The floor: per rig three clips sampled, blended as the graph blends them and
// written through the transform's setter.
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
}
