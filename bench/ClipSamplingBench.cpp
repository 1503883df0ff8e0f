// EvaluateClip on a built clip of 256 streamed curves (a key every 0.25 s
// over 10 s) and 64 dense curves (30 frames a second), against a plain loop
// over the same keys stored per curve: a cursor for each curve, the same
// cubic, the same dense interpolation. The plain loop is the floor: every
// curve is evaluated once per call and nothing else is done.
//   - Forward: the time steps 1/60 s per call (wrapping at the end);
//   - Backward: every call is 1/60 s earlier than the one before, so the
//     stream is replayed from its first frame each time (the plain loop's
//     cursors restart too).
// Run with medians of interleaved repetitions:
//   ClipSamplingBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Kinetra/ClipSampling.h"

using namespace kinetra;

namespace
{
constexpr uint32_t kStreamedCurves = 256;
constexpr uint32_t kDenseCurves = 64;
constexpr float kLength = 10.0f;
constexpr float kKeyStep = 0.25f;
constexpr float kFrameRate = 30.0f;
constexpr float kStep = 1.0f / 60.0f;

class BenchAllocator final : public memory::Allocator
{
public:
    void* Allocate(size_t size, size_t alignment) override
    {
        return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment));
    }
    void Deallocate(void*) override {} // the benchmark's records live to the end
};

struct Source
{
    std::vector<std::vector<ClipBuilderKey>> keys;
    std::vector<std::vector<float>> dense;
};

const Source& Curves()
{
    static const Source source = [] {
        Source s;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (uint32_t c = 0; c < kStreamedCurves; ++c)
        {
            std::vector<ClipBuilderKey> keys;
            for (float t = 0.0f; t <= kLength + 1e-3f; t += kKeyStep)
                keys.push_back({t, u(rng), u(rng), u(rng)});
            s.keys.push_back(std::move(keys));
        }
        const int frames = int(kLength * kFrameRate) + 1;
        for (uint32_t c = 0; c < kDenseCurves; ++c)
        {
            std::vector<float> samples;
            for (int f = 0; f < frames; ++f)
                samples.push_back(u(rng));
            s.dense.push_back(std::move(samples));
        }
        return s;
    }();
    return source;
}

BenchAllocator g_Allocator;

const ClipMuscleConstant& BuiltClip()
{
    static const ClipMuscleConstant* constant = [] {
        ClipBuilder builder;
        for (const auto& keys : Curves().keys)
            builder.AddStreamedCurve(keys);
        for (const auto& samples : Curves().dense)
            builder.AddDenseCurve(samples);
        builder.SetDenseSampling(kFrameRate, 0.0f);
        builder.SetTimeRange(0.0f, kLength);
        return builder.Build(g_Allocator);
    }();
    return *constant;
}

// The peer: per curve its keys as cubics and a cursor.
struct PlainKey
{
    float time, a, b, c, d;
};

struct PlainClip
{
    std::vector<std::vector<PlainKey>> curves;
    std::vector<uint32_t> cursor;
    std::vector<float> dense; // frame-major
    int32_t frames = 0;
    float last = -INFINITY;

    PlainClip()
    {
        // The same cubics as the clip's stream, read back from it.
        const Clip& clip = *BuiltClip().m_Clip;
        curves.resize(kStreamedCurves);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(clip.m_StreamedClip.data.Get());
        const uint8_t* end = data + 4u * clip.m_StreamedClip.dataSize;
        while (data + 8 <= end)
        {
            float time;
            uint32_t count;
            std::memcpy(&time, data, 4);
            std::memcpy(&count, data + 4, 4);
            data += 8;
            for (uint32_t k = 0; k < count; ++k, data += 20)
            {
                uint32_t curve;
                PlainKey key;
                std::memcpy(&curve, data, 4);
                std::memcpy(&key.a, data + 4, 16);
                key.time = time;
                if (time <= kLength * 2.0f)
                    curves[curve].push_back(key);
            }
        }
        cursor.assign(kStreamedCurves, 0);
        frames = clip.m_DenseClip.m_FrameCount;
        dense.assign(clip.m_DenseClip.m_SampleArray.Get(),
                     clip.m_DenseClip.m_SampleArray.Get() + clip.m_DenseClip.m_SampleArraySize);
    }

    void Evaluate(float t, float* out)
    {
        if (t < last)
            std::fill(cursor.begin(), cursor.end(), 0u);
        last = t;
        for (uint32_t c = 0; c < kStreamedCurves; ++c)
        {
            const std::vector<PlainKey>& keys = curves[c];
            uint32_t i = cursor[c];
            while (i + 1 < keys.size() && keys[i + 1].time <= t)
                ++i;
            cursor[c] = i;
            const PlainKey& k = keys[i];
            const float dt = t - k.time;
            out[c] = k.d + dt * (k.c + dt * (k.b + dt * k.a));
        }
        const float f = t * kFrameRate;
        const float whole = std::trunc(f);
        const float u = f - whole;
        const int32_t a = std::clamp(int32_t(whole), 0, frames - 1);
        const int32_t b = std::min(a + 1, frames - 1);
        const float* fa = dense.data() + size_t(a) * kDenseCurves;
        const float* fb = dense.data() + size_t(b) * kDenseCurves;
        float* o = out + kStreamedCurves;
        for (uint32_t c = 0; c < kDenseCurves; ++c)
            o[c] = fa[c] + u * (fb[c] - fa[c]);
    }
};

float NextForward(float t)
{
    t += kStep;
    return t >= kLength ? 0.0f : t;
}

float NextBackward(float t)
{
    t -= kStep;
    return t < 0.0f ? kLength - kStep : t;
}

template<float (*Next)(float)>
void BM_EvaluateClip(benchmark::State& state)
{
    const Clip& clip = *BuiltClip().m_Clip;
    ClipMemory* memory = CreateClipMemory(clip, int32_t(ClipCurveCount(clip)), g_Allocator);
    ClipOutput* output = CreateClipOutput(clip, g_Allocator);
    float t = 0.0f;
    for (auto _ : state)
    {
        EvaluateClip(clip, t, *memory, *output);
        benchmark::DoNotOptimize(output->m_Values[0]);
        benchmark::ClobberMemory();
        t = Next(t);
    }
    DestroyClipOutput(output, g_Allocator);
    DestroyClipMemory(memory, g_Allocator);
}

// The peer computes what the engine does, or its figures mean nothing.
bool PeerAgrees()
{
    const Clip& clip = *BuiltClip().m_Clip;
    ClipMemory* memory = CreateClipMemory(clip, int32_t(ClipCurveCount(clip)), g_Allocator);
    ClipOutput* output = CreateClipOutput(clip, g_Allocator);
    PlainClip plain;
    std::vector<float> out(kStreamedCurves + kDenseCurves);
    bool same = true;
    for (float t : {0.0f, 0.1f, 3.3f, 9.99f, 1.7f})
    {
        EvaluateClip(clip, t, *memory, *output);
        plain.Evaluate(t, out.data());
        same = same && std::memcmp(out.data(), output->m_Values, out.size() * sizeof(float)) == 0;
    }
    DestroyClipOutput(output, g_Allocator);
    DestroyClipMemory(memory, g_Allocator);
    return same;
}

template<float (*Next)(float)>
void BM_PlainLoop(benchmark::State& state)
{
    if (!PeerAgrees())
    {
        state.SkipWithError("the plain loop's values differ from EvaluateClip's");
        return;
    }
    PlainClip plain;
    std::vector<float> out(kStreamedCurves + kDenseCurves);
    float t = 0.0f;
    for (auto _ : state)
    {
        plain.Evaluate(t, out.data());
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
        t = Next(t);
    }
}

BENCHMARK(BM_EvaluateClip<NextForward>)->Name("Forward/EvaluateClip");
BENCHMARK(BM_PlainLoop<NextForward>)->Name("Forward/PlainLoop");
BENCHMARK(BM_EvaluateClip<NextBackward>)->Name("Backward/EvaluateClip");
BENCHMARK(BM_PlainLoop<NextBackward>)->Name("Backward/PlainLoop");
}
