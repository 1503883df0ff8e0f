// Particle values: a million evaluations of a three-key random-curves value
// through its two-piece fast random form against the same value through
// AnimationCurve::Evaluate of its two curves, at the same random times, and the Initial module's birth of 100,000 particles against a
// plain loop that fills the same nine arrays.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
const int kEvaluations = 1000000;
const size_t kParticles = 100000;

struct CurveInputs
{
    MinMaxCurve curve;
    std::vector<float> times, randoms;

    CurveInputs()
    {
        Keyframe a(0.0f, 1.0f), b(0.4f, 3.0f), c(1.0f, 0.5f);
        a.outSlope = 2.0f;
        b.inSlope = b.outSlope = -1.0f;
        c.inSlope = 0.5f;
        curve.maxCurve.m_Curve.assign({a, b, c});
        Keyframe d(0.0f, 0.0f), e(0.6f, 1.0f), f(1.0f, 0.25f);
        curve.minCurve.m_Curve.assign({d, e, f});
        curve.minMaxState = kMinMaxCurveRandomCurves;
        curve.scalar = 2.0f;
        curve.RebuildFastCurves();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < kEvaluations; ++i)
        {
            times.push_back(u(rng));
            randoms.push_back(u(rng));
        }
    }
};

CurveInputs& Inputs()
{
    static CurveInputs inputs;
    return inputs;
}

void BM_CurveFastRandomForm(benchmark::State& state)
{
    CurveInputs& in = Inputs();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kEvaluations; ++i)
            sum += in.curve.EvaluateFastRandom(in.times[size_t(i)], in.randoms[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}

// The peer: the same value through AnimationCurve::Evaluate of both curves
// (the value's general rule without its fast form).
void BM_CurveAnimationCurveEvaluate(benchmark::State& state)
{
    CurveInputs& in = Inputs();
    MinMaxCurve curve = in.curve;
    curve.hasFastCurves = false;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kEvaluations; ++i)
            sum += curve.Evaluate(in.times[size_t(i)], in.randoms[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}

// One curve alone through AnimationCurve::Evaluate, for scale.
void BM_CurveAnimationCurveEvaluateMaxOnly(benchmark::State& state)
{
    CurveInputs& in = Inputs();
    AnimationCurve curve = in.curve.maxCurve;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kEvaluations; ++i)
            sum += curve.Evaluate(in.times[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}

void BM_InitialModuleStart(benchmark::State& state)
{
    ParticleSystemMainSettings settings;
    settings.randomSeed = 3;
    ParticleSystemState systemState;
    InitialModule module;
    module.ResetSeed(settings);
    Matrix4x4f M;
    M.SetIdentity();
    ParticleSystemParticles ps;
    ps.Resize(kParticles);
    for (auto _ : state)
    {
        module.Start(settings, systemState, ps, M, 0, 1.0f);
        benchmark::DoNotOptimize(ps.randomSeed.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}

// The peer: the nine arrays filled with constants and one generator draw per
// particle for the seed.
void BM_PlainNineArrayFill(benchmark::State& state)
{
    ParticleSystemParticles ps;
    ps.Resize(kParticles);
    XorShiftRandom random(3);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            ps.position[i] = Vector3f(0, 0, 0);
            ps.velocity[i] = Vector3f(0, 0, 1);
            ps.animatedVelocity[i] = Vector3f(0, 0, 0);
            ps.rotation[i] = 1.0f;
            ps.size[i] = 1.0f;
            ps.color[i] = 0xFFFFFFFFu;
            ps.randomSeed[i] = random.Next();
            ps.relativeAge[i] = 0.0f;
            ps.invStartLifetime[i] = 1.0f;
        }
        benchmark::DoNotOptimize(ps.randomSeed.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}
} // namespace

BENCHMARK(BM_CurveFastRandomForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveAnimationCurveEvaluate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveAnimationCurveEvaluateMaxOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitialModuleStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainNineArrayFill)->Unit(benchmark::kMicrosecond);
