// One animator controller evaluation against its floor, in the same run (run
// with --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// and compare the medians; target: at most 1.5x):
// - Controller: two layers; layer 0 cross-fades from a 1D blend tree of three
//   clips into a single-clip state, layer 1 (weight 0.5, override) plays that
//   single clip; every clip has 60 float curves. One iteration is the state
//   machines' step, PrepareEvaluation and Evaluate of the controller playable.
// - Floor: the same four clips sampled with the clip sampler into plain
//   arrays and blended with the same weights in glm (blend tree, cross-fade,
//   layer); the sampling and blending any evaluation must do. The controller
//   samples clips 0 and 1 of the tree (clip 2 weighs 0 at the parameter) and
//   clip 3 once per layer: four samplings, as here.
// - Reported: the controller's graph evaluation without the state machines'
//   step, the same evaluated node by node (no plan), the step alone, and the
//   ratio from bursts of both timed in pairs (steadier on a busy machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <glm/glm.hpp>

#include "bench/AnimationObjectModel.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animator/PlaybackBlocks.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"

using namespace kinetra;

namespace
{
constexpr uint32_t kCurves = 60;
constexpr uint32_t kClips = 4;
constexpr float kLength = 1.0f;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kBlendParameter = 0.3f; // between the first two of the tree's three clips

struct ObjectModel
{
    ObjectModel() { StartAnimationObjectModel(); }
};

// Clip c, curve k: keys every 0.1 s of a wave of its own.
AnimationClip* MakeClip(uint32_t c)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    ClipBuilder builder;
    for (uint32_t k = 0; k < kCurves; ++k)
    {
        std::vector<ClipBuilderKey> keys;
        for (int i = 0; i <= 10; ++i)
        {
            const float t = kLength * float(i) / 10.0f;
            keys.push_back({t, float(c + 1) * std::sin(t * 6.0f + float(k)), 0.5f, 0.5f});
        }
        builder.AddStreamedCurve(keys);
    }
    builder.SetTimeRange(0.0f, kLength);
    ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = true;
    return clip;
}

ControllerDescription Description()
{
    ControllerDescription d;
    d.parameters = {{"Speed", kFloatType, kBlendParameter}, {"Go", kBoolType}};
    LayerDescription upper;
    upper.stateMachine = 1;
    upper.defaultWeight = 0.5f;
    d.layers = {LayerDescription{}, upper};

    BlendNodeDescription root;
    root.blendType = kBlend1d;
    root.parameter = "Speed";
    root.children = {1, 2, 3};
    root.thresholds = {0.0f, 1.0f, 2.0f};
    BlendNodeDescription leaves[3];
    for (uint32_t i = 0; i < 3; ++i)
        leaves[i].clip = i;
    BlendNodeDescription single;
    single.clip = 3;

    StateDescription blend;
    blend.name = "Blend";
    blend.loop = true;
    blend.blendTrees = {{root, leaves[0], leaves[1], leaves[2]}};
    TransitionDescription fade;
    fade.destination = 1;
    fade.duration = 1.0e6f; // stays in the cross-fade for the whole run
    fade.conditions = {{1, "Go"}};
    blend.transitions = {fade};
    StateDescription target;
    target.name = "Single";
    target.loop = true;
    target.blendTrees = {{single}};
    StateMachineDescription base;
    base.name = "Base";
    base.states = {blend, target};
    StateMachineDescription second;
    second.name = "Upper";
    second.states = {target};
    d.stateMachines = {base, second};
    return d;
}

struct Rig
{
    Rig()
    {
        static ObjectModel model;
        for (uint32_t c = 0; c < kClips; ++c)
            clips.push_back(MakeClip(c));
        controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
        controller->SetControllerConstant(BuildControllerConstant(Description(), controller->GetAllocator()), 0);
        for (AnimationClip* clip : clips)
            controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));

        for (uint32_t k = 0; k < kCurves; ++k)
        {
            GenericBinding binding;
            binding.classID = 114;
            binding.attribute = 1000 + k;
            bindings.push_back(binding);
        }
        std::vector<AnimationSetClip> inputs;
        for (AnimationClip* clip : clips)
        {
            AnimationSetClip input;
            input.clip = clip;
            input.bindings = bindings.data();
            input.bindingCount = kCurves;
            input.muscleClip = clip->GetMuscleClip();
            inputs.push_back(input);
        }
        set = CreateAnimationSetBindings(inputs.data(), kClips, 2, controller->GetControllerConstant()->m_Values.Get(), allocator);
        constant.m_Values = set->animationSet->m_Values;
        defaults = CreateValueArray(*constant.m_Values, allocator);
        constant.m_DefaultValues = defaults;
        constant.m_Clips = set->animationSet->m_Clips;
        constant.m_ClipCount = set->animationSet->m_ClipCount;
        output = CreateClipOutputBlock(*constant.m_Values, false, false, true, allocator);

        playable = NewAnimationPlayable<AnimatorControllerPlayable>(allocator);
        playable->SetController(controller);
        playable->BindAnimator(nullptr);
        playable->UpdateControllerStateMachines(kStep);
        playable->SetBool(ControllerNameHash("Go"), true);
        playable->UpdateControllerStateMachines(kStep);
        AllocateTree(playable, constant);
    }

    memory::KinetraAllocator allocator{kMemAnimation};
    std::vector<AnimationClip*> clips;
    std::vector<GenericBinding> bindings;
    AnimatorController* controller = nullptr;
    AnimationSetBindings* set = nullptr;
    ValueArray* defaults = nullptr;
    AnimatorEvaluationConstant constant;
    ClipOutputBlock* output = nullptr;
    AnimatorControllerPlayable* playable = nullptr;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_ControllerEvaluation(benchmark::State& state)
{
    Rig& rig = TheRig();
    AnimationPlayableInput input;
    for (auto _ : state)
    {
        rig.playable->UpdateControllerStateMachines(kStep);
        rig.playable->PrepareEvaluation(rig.constant, *rig.output);
        rig.playable->Evaluate(rig.constant, input, *rig.output);
        benchmark::DoNotOptimize(rig.output->m_Values->m_FloatValues.Get()[0]);
    }
    // A wrong graph would make the comparison meaningless.
    if (!rig.playable->GetControllerMemory()->m_StateMachineMemory[0]->m_InTransition)
        state.SkipWithError("layer 0 is not cross-fading");
}
BENCHMARK(BM_ControllerEvaluation);

// The graph's evaluation alone (the state machines stand still): how much of
// the controller's time the blending takes.
void BM_ControllerGraphOnly(benchmark::State& state)
{
    Rig& rig = TheRig();
    AnimationPlayableInput input;
    for (auto _ : state)
    {
        rig.playable->PrepareEvaluation(rig.constant, *rig.output);
        rig.playable->Evaluate(rig.constant, input, *rig.output);
        benchmark::DoNotOptimize(rig.output->m_Values->m_FloatValues.Get()[0]);
    }
}
BENCHMARK(BM_ControllerGraphOnly);

// The same graph evaluated node by node (the graph's plan off): what the
// plan saves.
void BM_ControllerGraphWalk(benchmark::State& state)
{
    Rig& rig = TheRig();
    AnimationPlayableInput input;
    AnimationEvaluationPlan::SetEnabled(false);
    for (auto _ : state)
    {
        rig.playable->PrepareEvaluation(rig.constant, *rig.output);
        rig.playable->Evaluate(rig.constant, input, *rig.output);
        benchmark::DoNotOptimize(rig.output->m_Values->m_FloatValues.Get()[0]);
    }
    AnimationEvaluationPlan::SetEnabled(true);
}
BENCHMARK(BM_ControllerGraphWalk);

// The state machines' step alone (the graph is not evaluated): the other
// share of the controller's time.
void BM_ControllerStateMachineStep(benchmark::State& state)
{
    Rig& rig = TheRig();
    for (auto _ : state)
    {
        rig.playable->UpdateControllerStateMachines(kStep);
        benchmark::ClobberMemory();
    }
    if (!rig.playable->GetControllerMemory()->m_StateMachineMemory[0]->m_InTransition)
        state.SkipWithError("layer 0 is not cross-fading");
}
BENCHMARK(BM_ControllerStateMachineStep);

// The floor: four clips sampled, blended as the controller's graph blends them.
struct Floor
{
    explicit Floor(Rig& rig) : rig(rig), result(kCurves / 4)
    {
        for (AnimationClip* clip : rig.clips)
        {
            const Clip& data = *clip->GetMuscleClip()->m_Clip;
            memories.push_back(CreateClipMemory(data, int32_t(kCurves), rig.allocator));
            outputs.push_back(CreateClipOutput(data, rig.allocator));
        }
    }
    ~Floor()
    {
        for (uint32_t c = 0; c < kClips; ++c)
        {
            DestroyClipMemory(memories[c], rig.allocator);
            DestroyClipOutput(outputs[c], rig.allocator);
        }
    }
    void Step()
    {
        // The tree's weights at the parameter, the cross-fade and layer weights.
        const float w0 = 1.0f - kBlendParameter, w1 = kBlendParameter;
        const float fade = 0.3f;
        const float layer = 0.5f;
        time += kStep;
        if (time > kLength)
            time -= kLength;
        for (uint32_t c = 0; c < kClips; ++c)
            EvaluateClip(*rig.clips[c]->GetMuscleClip()->m_Clip, time, *memories[c], *outputs[c]);
        for (uint32_t v = 0; v < kCurves / 4; ++v)
        {
            const glm::vec4 a = glm::vec4(outputs[0]->m_Values[v * 4], outputs[0]->m_Values[v * 4 + 1],
                                          outputs[0]->m_Values[v * 4 + 2], outputs[0]->m_Values[v * 4 + 3]);
            const glm::vec4 b = glm::vec4(outputs[1]->m_Values[v * 4], outputs[1]->m_Values[v * 4 + 1],
                                          outputs[1]->m_Values[v * 4 + 2], outputs[1]->m_Values[v * 4 + 3]);
            const glm::vec4 s = glm::vec4(outputs[3]->m_Values[v * 4], outputs[3]->m_Values[v * 4 + 1],
                                          outputs[3]->m_Values[v * 4 + 2], outputs[3]->m_Values[v * 4 + 3]);
            const glm::vec4 tree = a * w0 + b * w1;
            const glm::vec4 base = glm::mix(tree, s, fade);
            result[v] = glm::mix(base, s, layer);
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }

    Rig& rig;
    std::vector<ClipMemory*> memories;
    std::vector<ClipOutput*> outputs;
    std::vector<glm::vec4> result;
    float time = 0.0f;
};

void BM_PlainSampleAndBlend(benchmark::State& state)
{
    Floor floor(TheRig());
    for (auto _ : state)
        floor.Step();
}
BENCHMARK(BM_PlainSampleAndBlend);

// The ratio itself, drift-proof: each iteration times a burst of evaluations
// and a burst of the floor back to back; "ratio" is the median of the bursts'
// ratios (a slow spell of the machine slows both halves of a pair alike).
void BM_EvaluationOverFloorPaired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBurst = 64;
    Rig& rig = TheRig();
    Floor floor(rig);
    AnimationPlayableInput input;
    std::vector<double> ratios;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBurst; ++i)
        {
            rig.playable->UpdateControllerStateMachines(kStep);
            rig.playable->PrepareEvaluation(rig.constant, *rig.output);
            rig.playable->Evaluate(rig.constant, input, *rig.output);
            benchmark::DoNotOptimize(rig.output->m_Values->m_FloatValues.Get()[0]);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBurst; ++i)
            floor.Step();
        const Clock::time_point end = Clock::now();
        ratios.push_back(std::chrono::duration<double>(middle - start).count() / std::chrono::duration<double>(end - middle).count());
    }
    if (!ratios.empty())
    {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
    if (!rig.playable->GetControllerMemory()->m_StateMachineMemory[0]->m_InTransition)
        state.SkipWithError("layer 0 is not cross-fading");
}
BENCHMARK(BM_EvaluationOverFloorPaired);
}
