/*
 * Supplies the signal processing of the built-in mixer effects and the tables that describe them.
 * The callbacks work on interleaved float samples and find their state through effectData. Faders
 * and sends read atomics that the runtime's Update stores, while the compressor owns a
 * DuckVolumeState from its create callback. A send adds into a side-chain block that a receive or
 * compressor reads. The parameter table, definitions and wrappers are local statics, each built on
 * first use from the one before it.
 */
#include "Runtime/Audio/mixer/AudioMixerEffects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

namespace AudioMixerRuntime
{
namespace
{
size_t SampleCount(unsigned length, int channels)
{
    // A negative channel count is taken as zero, since converting it to size_t would give a huge
    // length.
    return size_t(length) * size_t(channels > 0 ? channels : 0);
}

void PassOn(const float* in, float* out, size_t n)
{
    // For in-place processing there is nothing to move, and memcpy must not be given overlapping
    // ranges.
    if (in != out)
        std::memcpy(out, in, n * sizeof(float));
}

// Ramps from the gain reached in the last block to the target, then optionally measures the
// result. The flags and target are read once, so a change made during the block takes effect in
// the next one.
int FaderProcess(EffectState* state, float* in, float* out, unsigned length, int channels, int)
{
    AudioMixerFaderState& fader = *static_cast<AudioMixerFaderState*>(state->effectData);
    const size_t n = SampleCount(length, channels);
    const int32_t flags = fader.flags.load(std::memory_order_relaxed);
    const float target = fader.targetGain.load(std::memory_order_relaxed);
    const float current = fader.currentGain;
    // At unity, already reached, the block passes untouched.
    const bool unity = std::fabs(target - 1.0f) < 0.001f && std::fabs(current - 1.0f) < 0.001f;
    if ((flags & kFaderApplyGain) != 0 && !unity)
    {
        // The ramp is per frame, so all channels of a frame share a gain. From 0 to 1 over 4
        // frames it gives 0, 0.25, 0.5 and 0.75, and the next block starts at 1.
        const float step = length != 0 ? (target - current) / float(length) : 0.0f;
        for (unsigned frame = 0; frame < length; ++frame)
        {
            const float gain = current + float(frame) * step;
            for (int c = 0; c < channels; ++c)
                out[size_t(frame) * size_t(channels) + size_t(c)] = in[size_t(frame) * size_t(channels) + size_t(c)] * gain;
        }
        fader.currentGain = target;
    }
    else
    {
        PassOn(in, out, n);
        // Drops the remaining difference of under 0.001 so that it cannot build up over blocks.
        if ((flags & kFaderApplyGain) != 0)
            fader.currentGain = target;
    }
    // Measures the output, after the gain, so a group faded to silence also reads as silent.
    if ((flags & kFaderDetectLevel) != 0)
    {
        float level = fader.levelDetector.load(std::memory_order_relaxed);
        const float coefficient = fader.levelCoefficient;
        for (unsigned frame = 0; frame < length; ++frame)
        {
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::fmax(peak, std::fabs(out[size_t(frame) * size_t(channels) + size_t(c)]));
            // The level is a smoothed power (peak squared), not an amplitude. The tiny addend
            // keeps it from decaying into denormals during silence.
            level += (peak * peak - level) * coefficient + 1e-16f;
        }
        fader.levelDetector.store(level, std::memory_order_relaxed);
        const int32_t hold = fader.suspendHold.load(std::memory_order_relaxed);
        // The hold counts down in frames: 48000 less a block of 1024 leaves 46976. Zero and the -1
        // that Update stores on suspending stay as they are.
        if (hold >= 1)
            fader.suspendHold.store(hold > int32_t(length) ? hold - int32_t(length) : 0, std::memory_order_relaxed);
    }
    return 0;
}

int SendProcess(EffectState* state, float* in, float* out, unsigned length, int channels, int)
{
    AudioMixerEffectInstance& send = *static_cast<AudioMixerEffectInstance*>(state->effectData);
    const size_t n = SampleCount(length, channels);
    PassOn(in, out, n);
    const float start = send.sendLevel.load(std::memory_order_relaxed);
    const float target = send.wetGain.load(std::memory_order_relaxed);
    float* sideChain = state->sideChainBuffer;
    // Without a block to feed, sendLevel keeps its value, and an empty block must not reach the
    // division below.
    if (sideChain == nullptr || n == 0)
        return 0;
    // The ramp moves per interleaved sample and ends on the target: from 0 to 1 over 4 samples it
    // uses 0.25, 0.5, 0.75 and 1. It adds to the block, so several sends can feed one target.
    const float step = (target - start) / float(n);
    for (size_t i = 0; i < n; ++i)
        sideChain[i] += (start + float(i + 1) * step) * in[i];
    send.sendLevel.store(target, std::memory_order_relaxed);
    return 0;
}

int ReceiveProcess(EffectState* state, float* in, float* out, unsigned length, int channels, int)
{
    const size_t n = SampleCount(length, channels);
    const float* sideChain = state->sideChainBuffer;
    if (sideChain == nullptr)
    {
        PassOn(in, out, n);
        return 0;
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i] + sideChain[i];
    return 0;
}

EffectParameterDefinition DuckParameter(const char* name, const char* unit, float minimum, float maximum,
                                        float defaultValue, float scale, float exponent, const char* description)
{
    // The record starts zeroed and each copy stops one byte short, so the names stay terminated.
    // The description is kept as a pointer and must therefore outlive the table.
    EffectParameterDefinition p{};
    std::strncpy(p.name, name, sizeof(p.name) - 1);
    std::strncpy(p.unit, unit, sizeof(p.unit) - 1);
    p.description = description;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
    p.displayScale = scale;
    p.displayExponent = exponent;
    return p;
}

EffectParameterDefinition* DuckParameters()
{
    // The rows must follow the order of DuckVolumeParameter, because callbacks index both this
    // table and the state by it.
    static EffectParameterDefinition parameters[kDuckParameterCount] = {
        DuckParameter("Threshold", "dB", -80.0f, 0.0f, -10.0f, 1.0f, 1.0f, "Sidechain threshold above which ducking is applied"),
        DuckParameter("Ratio", "%", 0.2f, 10.0f, 2.0f, 1.0f, 1.0f, "Ducking ratio"),
        DuckParameter("Attack Time", "s", 0.0f, 10.0f, 0.1f, 1.0f, 3.0f, "Attack time for sidechain level detector"),
        DuckParameter("Release Time", "s", 0.0f, 10.0f, 0.3f, 1.0f, 3.0f, "Release time for sidechain level detector"),
        DuckParameter("Make-up Gain", "dB", -80.0f, 40.0f, 0.0f, 1.0f, 1.0f, "Make-up gain"),
        DuckParameter("Knee", "dB", 0.0f, 50.0f, 10.0f, 1.0f, 1.0f, "Sharpness of compression curve knee"),
        DuckParameter("Sidechain Mix", "%", 0.0f, 1.0f, 1.0f, 100.0f, 1.0f,
                      "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal."),
    };
    return parameters;
}

int DuckCreate(EffectState* state)
{
    void* memory = MallocWithLabel(sizeof(DuckVolumeState), alignof(DuckVolumeState), kMemAudio, kAllocateDefault, "", __LINE__);
    std::memset(memory, 0, sizeof(DuckVolumeState));
    DuckVolumeState* duck = ::new (memory) DuckVolumeState();
    const EffectParameterDefinition* parameters = DuckParameters();
    // The memory starts zeroed, so only the parameters need values; the envelope and gain stay 0
    // until the first block.
    for (int i = 0; i < kDuckParameterCount; ++i)
        duck->parameters[i] = parameters[i].defaultValue;
    state->effectData = duck;
    return 0;
}

int DuckRelease(EffectState* state)
{
    if (state->effectData != nullptr)
        FreeWithLabel(state->effectData, kMemAudio);
    // Clearing the pointer makes a second release harmless.
    state->effectData = nullptr;
    return 0;
}

int DuckSetFloat(EffectState* state, int index, float value)
{
    // An index out of range is ignored but still reported as success.
    if (index >= 0 && index < kDuckParameterCount)
        static_cast<DuckVolumeState*>(state->effectData)->parameters[index] = value;
    return 0;
}

int DuckGetFloatBuffer(EffectState* state, const char*, float* buffer, int count)
{
    const DuckVolumeState& duck = *static_cast<const DuckVolumeState*>(state->effectData);
    // The envelope is a power and takes factor 10, the gain an amplitude and takes 20: 0.01 reads
    // as -20 dB, and a gain of 0.5 as about -6 dB.
    if (count >= 1)
        buffer[0] = 10.0f * std::log10(duck.envelope);
    if (count >= 2)
        buffer[1] = 20.0f * std::log10(duck.currentGain);
    return 0;
}

float ReleaseFactor(float samples)
{
    // The share of the distance covered per step so that about 1% is left after that many steps.
    // For 9600 steps it is near 0.00048; a time of zero gives 1, an immediate jump.
    return samples <= 0.0f ? 1.0f : 1.0f - std::pow(0.00999999f, 1.0f / samples);
}

int DuckProcess(EffectState* state, float* in, float* out, unsigned length, int channels, int)
{
    DuckVolumeState& duck = *static_cast<DuckVolumeState*>(state->effectData);
    const size_t n = SampleCount(length, channels);
    const float* p = duck.parameters;
    // The loop below steps once per interleaved sample, so times in seconds are scaled by the
    // channel count too.
    const float rate = float(channels) * float(state->sampleRate);
    const float attack = ReleaseFactor(rate * p[kDuckAttackTime]);
    const float release = ReleaseFactor(rate * p[kDuckReleaseTime]);
    const float mix = p[kDuckSidechainMix];
    // Scales power so that 1 means exactly at the threshold: -10 dB gives a factor of 10, which
    // takes a power of 0.1 to 1.
    const float thresholdScale = std::pow(10.0f, -p[kDuckThreshold] / 10.0f);
    const float makeUp = std::pow(10.0f, p[kDuckMakeUpGain] / 20.0f);
    const float knee = p[kDuckKnee];
    // The knee reaches this far to either side of the threshold: 10 dB gives levels from 0.1 to
    // 10.
    const float r = std::pow(10.0f, -knee / 10.0f);
    const float kneeTop = 1.0f / r;
    // Ratio 2 gives -0.5. A level of 100, 20 dB over, then gets 100^-0.25, or -10 dB, which leaves
    // it 10 dB over.
    const float slope = 1.0f / p[kDuckRatio] - 1.0f;
    // Chosen so that both curves meet at the knee's top, where each has the exponent 0.05 * slope
    // * knee. With a knee of 0 the middle branch cannot be reached, and the 1 just avoids a
    // division by zero.
    const float kneeScale = slope * 0.0125f / (knee > 0.0f ? knee : 1.0f);
    const float* sideChain = state->sideChainBuffer;
    float envelope = duck.envelope;
    float gain = duck.currentGain;
    for (size_t i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float s = sideChain != nullptr ? sideChain[i] : 0.0f;
        const float d = x + (s - x) * mix;
        const float power = d * d + 1e-11f;
        // A rising signal uses the attack factor, a falling one the release factor.
        envelope += (power - envelope) * (envelope < power ? attack : release) + 1e-16f;
        const float level = envelope * thresholdScale;
        gain = makeUp;
        if (level >= kneeTop)
            gain = makeUp * std::pow(level, slope * 0.5f);
        else if (level >= r)
        {
            const float w = 10.0f * std::log10(level) + knee;
            gain = makeUp * std::pow(10.0f, w * w * kneeScale);
        }
        out[i] = x * gain;
    }
    // Carried into the next block; the gain of the last sample is also what DuckGetFloatBuffer
    // reports.
    duck.envelope = envelope;
    duck.currentGain = gain;
    return 0;
}

EffectDefinition MakeDefinition(const char* name, uint64_t flags, EffectProcessCallback process)
{
    EffectDefinition d{};
    d.recordSize = sizeof(EffectDefinition);
    d.parameterRecordSize = sizeof(EffectParameterDefinition);
    d.flags = flags;
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.process = process;
    return d;
}

const EffectDefinition* Definitions()
{
    // Indexed by BuiltinEffect, so the rows must keep that order. The two faders share one
    // callback and differ only in the state and flags they are given.
    static const EffectDefinition definitions[kBuiltinEffectCount] = {
        [] {
            EffectDefinition d = MakeDefinition("Duck Volume", kEffectSideChainTarget, &DuckProcess);
            d.parameterCount = kDuckParameterCount;
            d.parameters = DuckParameters();
            d.create = &DuckCreate;
            d.release = &DuckRelease;
            d.setFloatParameter = &DuckSetFloat;
            // Stored untyped; a caller must cast it back to EffectGetFloatBufferCallback, whose
            // signature it has.
            d.getFloatBuffer = reinterpret_cast<void*>(&DuckGetFloatBuffer);
            return d;
        }(),
        MakeDefinition("Receive", kEffectSideChainTarget, &ReceiveProcess),
        MakeDefinition("Send", 0, &SendProcess),
        MakeDefinition("EmbeddedFader", 0, &FaderProcess),
        MakeDefinition("VUFader", 0, &FaderProcess),
    };
    return definitions;
}
}

const EffectDefinition& GetBuiltinEffectDefinition(BuiltinEffect effect)
{
    return Definitions()[effect];
}

EffectWrapper& GetBuiltinEffectWrapper(BuiltinEffect effect)
{
    static EffectWrapper duck(Definitions()[kBuiltinDuckVolume], false);
    static EffectWrapper receive(Definitions()[kBuiltinReceive], false);
    static EffectWrapper send(Definitions()[kBuiltinSend], false);
    static EffectWrapper embedded(Definitions()[kBuiltinEmbeddedFader], false);
    static EffectWrapper vu(Definitions()[kBuiltinVUFader], false);
    EffectWrapper* wrappers[kBuiltinEffectCount] = {&duck, &receive, &send, &embedded, &vu};
    return *wrappers[effect];
}
}
