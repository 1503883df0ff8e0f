// The audio mixer against plain peers in the same run:
// - AudioMixerRuntime::Update of a graph with 32 groups, 64 compressor units
//   and 512 parameters, all moving in a transition, against a loop that
//   interpolates the same arrays and calls the same kit setters for the
//   values that changed (goal: at most 1.5x);
// - one 1024-frame stereo block of "Duck Volume" against a reference loop of
//   the same curve written with std::pow (goal: at most 1.1x);
// - FastExp2 against exp2f over the same inputs.
// Run with medians of interleaved repetitions:
//   build/bench/AudioMixerBench --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <atomic>
#include <cmath>
#include <string>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Audio/mixer/AudioMixerConstantBuilder.h"
#include "Runtime/Audio/mixer/AudioMixerEffects.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

using namespace AudioMixerRuntime;

namespace
{
// Measures three pieces of the mixer, each beside a hand-written peer. BigMixer describes a
// synthetic graph, and Graph turns it into a constant, its runtime memory and an initialised kit
// system; MixerUpdate runs Update on that, while PlainLoop only borrows its arrays and setter
// targets. The duck pair processes one Block with the kDuck settings, once through the effect's
// callbacks and once through the curve written out. The exponent pair shares ExponentInputs.
// Paired benchmarks report the same item count per iteration, so their rates can be compared.
constexpr uint32_t kGroups = 32;
constexpr uint32_t kEffects = 64;
// Must equal 2 * kGroups + 7 * kEffects, here 64 + 448 = 512, because PlainLoop sizes its tables
// by it and reads that many snapshot values.
constexpr uint32_t kParameters = 512;

// Two snapshots that differ in every parameter; the transition never ends.
MixerConstantDescription BigMixer()
{
    MixerConstantDescription d;
    MixerConstantDescription::Snapshot a, b;
    a.name = "A";
    b.name = "B";
    for (uint32_t g = 0; g < kGroups; ++g)
    {
        MixerConstantDescription::Group group;
        group.name = "G" + std::to_string(g);
        // Builds a four-way tree in which a parent comes before its children: groups 1 to 4 hang
        // under 0, group 5 under 1, and group 31 under 7.
        group.parent = g == 0 ? -1 : int32_t((g - 1) / 4);
        group.volumeIndex = 2 * g;
        group.pitchIndex = 2 * g + 1;
        group.guid.data[0] = g + 1;
        d.groups.push_back(group);
        // The push order has to match the indices set above: volume lands on the even slot 2 * g,
        // pitch on the odd slot after it.
        a.values.push_back(-20.0f), b.values.push_back(0.0f);
        a.values.push_back(0.5f), b.values.push_back(1.5f);
    }
    for (uint32_t e = 0; e < kEffects; ++e)
    {
        MixerConstantDescription::Effect effect;
        effect.type = kEffectDuckVolume;
        // Two effects per group: effects 0 and 1 go to group 0, 62 and 63 to group 31.
        effect.group = e / 2;
        for (uint32_t j = 0; j < 7; ++j)
        {
            // The size is read before the push, so it is the slot about to be filled. Effect 0
            // gets 64 to 70, and the last effect ends at 511.
            effect.parameterIndices.push_back(uint32_t(a.values.size()));
            a.values.push_back(-30.0f + float(j)), b.values.push_back(-10.0f + float(j));
        }
        d.effects.push_back(effect);
    }
    d.numSideChainBuffers = kEffects;
    d.snapshots = {a, b};
    return d;
}

struct Graph
{
    AudioKit::System* system = nullptr;
    kinetra::memory::KinetraAllocator allocator{kMemAudio};
    AudioMixerConstant* constant = nullptr;
    AudioMixerMemory* memory = nullptr;

    // The order matters: CreateMemory takes both the initialised system and the finished constant.
    // The transition then heads for snapshot 1, the "B" values.
    Graph()
    {
        AudioKit::System_Create(&system);
        system->setOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT);
        system->init(64, 0, nullptr);
        constant = BuildConstant(BigMixer(), allocator);
        memory = CreateMemory(*constant, system, allocator, 0, false);
        SetTargetSnapshot(*memory, 1, 1.0f);
    }
    ~Graph()
    {
        // Tears down in reverse, since destroying the memory still needs the constant and the
        // system.
        DestroyMemory(memory, *constant, system, allocator);
        DestroyConstant(constant, allocator);
        system->release();
    }
};

void MixerUpdate(benchmark::State& state)
{
    Graph graph;
    for (auto _ : state)
    {
        // Kept mid-transition: every value moves in every update.
        if (graph.memory->progress >= 0.99f)
            graph.memory->progress = 0.0f;
        Update(*graph.constant, *graph.memory, graph.system, 0.001f, 0.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParameters);
}

// The same arrays interpolated by a plain loop, with the same kit calls for changed values.
void PlainLoop(benchmark::State& state)
{
    // Update is never called on this graph; it supplies the snapshot values and the objects that
    // the setters act on.
    Graph graph;
    const AudioMixerConstant& c = *graph.constant;
    const float* a = c.snapshots[0].values.Get();
    const float* b = c.snapshots[1].values.Get();
    // Starting applied at minus infinity makes every parameter count as changed in the first pass.
    std::vector<float> current(kParameters), applied(kParameters, -INFINITY);
    // Which setter each parameter drives.
    std::vector<AudioKit::DSP*> unit(kParameters, nullptr);
    std::vector<int> unitIndex(kParameters, -1);
    std::vector<AudioKit::ChannelGroup*> pitchOf(kParameters, nullptr);
    std::vector<std::atomic<float>*> faderOf(kParameters, nullptr);
    for (uint32_t g = 0; g < kGroups; ++g)
    {
        // Volumes have no kit setter here: they are stored as linear gain in the group's atomic
        // fader target.
        faderOf[c.groups[g].volumeIndex] = &graph.memory->vuFaderStates[g].targetGain;
        pitchOf[c.groups[g].pitchIndex] = graph.memory->groupChannelGroups[g];
    }
    for (uint32_t e = 0; e < kEffects; ++e)
        for (uint32_t j = 0; j < c.effects[e].parameterCount; ++j)
        {
            // Maps a graph-wide parameter index to a unit and its local index j; effect 1 with j =
            // 2 is slot 64 + 7 + 2 = 73.
            unit[c.effects[e].parameterIndices[j]] = graph.memory->effects[e].dsp;
            unitIndex[c.effects[e].parameterIndices[j]] = int(j);
        }
    float u = 0.0f;
    for (auto _ : state)
    {
        // Uses the same step and the same 0.99 limit as MixerUpdate, so values keep moving here
        // too.
        u = u >= 0.99f ? 0.0f : u + 0.001f;
        for (uint32_t i = 0; i < kParameters; ++i)
        {
            current[i] = a[i] + u * (b[i] - a[i]);
            if (current[i] == applied[i])
                continue;
            applied[i] = current[i];
            if (faderOf[i] != nullptr)
                faderOf[i]->store(DecibelsToGain(current[i]), std::memory_order_relaxed);
            else if (pitchOf[i] != nullptr)
                pitchOf[i]->setPitch(current[i]);
            else if (unit[i] != nullptr)
                unit[i]->setParameter(unitIndex[i], current[i]);
        }
        benchmark::DoNotOptimize(current.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParameters);
}

constexpr unsigned kFrames = 1024;
constexpr int kChannels = 2;

struct Block
{
    std::vector<float> in, out, sideChain;
    // i counts interleaved floats, so left and right take neighbouring points of one sine.
    Block() : in(kFrames * kChannels), out(kFrames * kChannels), sideChain(kFrames * kChannels)
    {
        for (size_t i = 0; i < in.size(); ++i)
        {
            in[i] = 0.5f * std::sin(0.01f * float(i));
            sideChain[i] = 0.8f * std::sin(0.003f * float(i));
        }
    }
};

// Order is a contract: DuckVolume passes each value by its index, and DuckReference unpacks the
// same positions by hand.
const float kDuck[kDuckParameterCount] = {-30.0f, 4.0f, 0.01f, 0.2f, 2.0f, 10.0f, 0.7f};

void DuckVolume(benchmark::State& state)
{
    Block block;
    const EffectDefinition& definition = GetBuiltinEffectDefinition(kBuiltinDuckVolume);
    EffectState effect{};
    effect.sampleRate = 48000;
    definition.create(&effect);
    for (int i = 0; i < kDuckParameterCount; ++i)
        definition.setFloatParameter(&effect, i, kDuck[i]);
    // The effect gets a bare pointer, so block must outlive the process calls.
    effect.sideChainBuffer = block.sideChain.data();
    for (auto _ : state)
    {
        definition.process(&effect, block.in.data(), block.out.data(), kFrames, kChannels, kChannels);
        benchmark::DoNotOptimize(block.out.data());
    }
    definition.release(&effect);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kChannels);
}

// The compressor's curve as written, with std::pow.
void DuckReference(benchmark::State& state)
{
    Block block;
    // Lives outside the timed loop, so each block continues from the envelope the last one left.
    float envelope = 0.0f;
    const float T = kDuck[0], R = kDuck[1], A = kDuck[2], Rl = kDuck[3], M = kDuck[4], K = kDuck[5], X = kDuck[6];
    const float F = 48000.0f, C = float(kChannels);
    for (auto _ : state)
    {
        // The envelope steps once per interleaved float, hence the factor C. Attack takes 2 * 0.01
        // * 48000 = 960 steps, after which about 1% of a gap remains; release takes 19200.
        const float attack = 1.0f - std::pow(0.00999999f, 1.0f / (C * A * F));
        const float release = 1.0f - std::pow(0.00999999f, 1.0f / (C * Rl * F));
        // Half the knee as a power ratio: K = 10 gives 0.1, so the knee covers levels from 0.1 to
        // 10.
        const float r = std::pow(10.0f, -K / 10.0f);
        for (size_t i = 0; i < block.in.size(); ++i)
        {
            const float x = block.in[i];
            // X blends the detector input: 0.7 means 30% signal and 70% side chain.
            const float d = x + (block.sideChain[i] - x) * X;
            const float p = d * d + 1e-11f;
            envelope += (p - envelope) * (envelope < p ? attack : release) + 1e-16f;
            // Scales power so that 1.0 sits at the threshold: T = -30 multiplies by 1000.
            const float level = envelope * std::pow(10.0f, -T / 10.0f);
            float gain = std::pow(10.0f, M / 20.0f);
            if (level >= r && level < 1.0f / r)
            {
                // w runs from 0 at the bottom of the knee to 2 * K at its top. There the exponent
                // is 400 * -0.75 * 0.0125 / 10 = -0.375, the same as the branch above the knee
                // gives at level 10, so the gain has no jump at either end.
                const float w = 10.0f * std::log10(level) + K;
                gain = std::pow(10.0f, M / 20.0f) * std::pow(10.0f, w * w * (1.0f / R - 1.0f) * 0.0125f / K);
            }
            else if (level >= 1.0f / r)
                gain = std::pow(10.0f, M / 20.0f) * std::pow(level, (1.0f / R - 1.0f) / 2.0f);
            block.out[i] = x * gain;
        }
        benchmark::DoNotOptimize(block.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kChannels);
}

std::vector<float> ExponentInputs()
{
    std::vector<float> x(1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = -13.3f + 0.013f * float(i);
    return x;
}

void FastExponent(benchmark::State& state)
{
    const std::vector<float> x = ExponentInputs();
    std::vector<float> y(x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = FastExp2(x[i]);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
}

void LibraryExponent(benchmark::State& state)
{
    const std::vector<float> x = ExponentInputs();
    std::vector<float> y(x.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = exp2f(x[i]);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
}
}

BENCHMARK(MixerUpdate);
BENCHMARK(PlainLoop);
BENCHMARK(DuckVolume);
BENCHMARK(DuckReference);
BENCHMARK(FastExponent);
BENCHMARK(LibraryExponent);
