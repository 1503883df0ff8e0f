// Engine effect units against their plain peers, in the same run:
// - a 1024-frame stereo block through a unit made by CreateEffectDSP (the
//   kit's read callback, forwarded to the definition) against the
//   definition's process called directly (goal: at most 1.1x);
// - the audio manager's master unit on a block against memcpy of the block
//   (goal: at most 1.2x). Both sides include the copy of the input the kit
//   makes before every read callback.
// Run with medians of interleaved repetitions:
//   build/bench/AudioEffectsBench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Audio/AudioEffects.h"

namespace
{
constexpr unsigned kFrames = 1024;
constexpr int kChannels = 2;

int Gain(EffectState*, float* in, float* out, unsigned length, int inChannels, int)
{
    for (size_t i = 0; i < size_t(length) * size_t(inChannels); ++i)
        out[i] = in[i] * 0.5f;
    return 0;
}

// The master unit's body, as the audio manager fills its definition.
int MasterProcess(EffectState* state, float* in, float* out, unsigned length, int inChannels, int)
{
    state->host->dspTick.fetch_add(length, std::memory_order_relaxed);
    std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return 0;
}

EffectDefinition Definition(const char* name, EffectProcessCallback process)
{
    EffectDefinition definition{};
    definition.recordSize = sizeof(EffectDefinition);
    definition.parameterRecordSize = sizeof(EffectParameterDefinition);
    std::strncpy(definition.name, name, sizeof(definition.name) - 1);
    definition.process = process;
    return definition;
}

struct Unit
{
    AudioKit::System* system = nullptr;
    EffectHostRecord host;
    EffectWrapper wrapper;
    AudioKit::DSP* dsp = nullptr;
    AudioKit::DSPState kitState{};
    std::vector<float> in, out;

    explicit Unit(const EffectDefinition& definition) : wrapper(definition, true), in(kFrames * kChannels), out(kFrames * kChannels)
    {
        AudioKit::System_Create(&system);
        system->setOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
        system->init(32, 0, nullptr);
        dsp = CreateEffectDSP(wrapper, system, &host, nullptr, nullptr);
        void* state = nullptr;
        dsp->getUserData(&state);
        kitState = {dsp, state};
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(i % 97) / 97.0f;
    }
    ~Unit()
    {
        dsp->release();
        system->release();
    }
    void Read()
    {
        // The kit copies the input to the output before the callback.
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        wrapper.GetDescription()->kitDescription.read(&kitState, in.data(), out.data(), kFrames, kChannels, kChannels);
    }
};

void BM_EffectBlock_Unit(benchmark::State& state)
{
    Unit unit(Definition("Gain", &Gain));
    for (auto _ : state)
    {
        unit.Read();
        benchmark::DoNotOptimize(unit.out.data());
        benchmark::ClobberMemory();
    }
}

void BM_EffectBlock_DirectProcess(benchmark::State& state)
{
    Unit unit(Definition("Gain", &Gain));
    EffectState* effectState = static_cast<EffectState*>(unit.kitState.plugindata);
    for (auto _ : state)
    {
        std::memcpy(unit.out.data(), unit.in.data(), unit.in.size() * sizeof(float));
        Gain(effectState, unit.in.data(), unit.out.data(), kFrames, kChannels, kChannels);
        benchmark::DoNotOptimize(unit.out.data());
        benchmark::ClobberMemory();
    }
}

void BM_MasterBlock_Unit(benchmark::State& state)
{
    Unit unit(Definition("MasterDSP", &MasterProcess));
    for (auto _ : state)
    {
        unit.Read();
        benchmark::DoNotOptimize(unit.out.data());
        benchmark::ClobberMemory();
    }
}

void BM_MasterBlock_Memcpy(benchmark::State& state)
{
    Unit unit(Definition("MasterDSP", &MasterProcess));
    for (auto _ : state)
    {
        std::memcpy(unit.out.data(), unit.in.data(), unit.in.size() * sizeof(float));
        std::memcpy(unit.out.data(), unit.in.data(), unit.in.size() * sizeof(float));
        benchmark::DoNotOptimize(unit.out.data());
        benchmark::ClobberMemory();
    }
}
}

BENCHMARK(BM_EffectBlock_Unit);
BENCHMARK(BM_EffectBlock_DirectProcess);
BENCHMARK(BM_MasterBlock_Unit);
BENCHMARK(BM_MasterBlock_Memcpy);
