/*
 * Runs a mixer on the audio kit. CreateMemory builds the kit's groups, effect units and faders
 * from a read-only constant, Update moves the live values, and DestroyMemory takes everything
 * down. Arrays in the memory use the constant's group, effect and parameter indices, and the
 * memory keeps a pointer to the constant, which must outlive it. Setters for snapshots and exposed
 * values record a request; the next Update blends, finds what changed and passes it to the kit or
 * to atomics that the effect callbacks read.
 */
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/mixer/AudioMixerConstantBuilder.h"
#include "Runtime/Audio/mixer/AudioMixerEffects.h"
#include "Runtime/Logging/LogAssert.h"

namespace AudioMixerRuntime
{
namespace
{
const char* const kSourcePath = "Runtime/Audio/mixer/audiomixerruntime";
// Marks an exposed value without an override and an applied value not yet sent. Setting an exposed
// value to minus infinity therefore acts like clearing it.
constexpr float kUnset = -std::numeric_limits<float>::infinity();

// A failing kit call is printed and the work goes on.
#define MIXER_KIT(call)                                                                                              \
    do                                                                                                               \
    {                                                                                                                \
        const AudioKit::Result mixerResult_ = (call);                                                                \
        if (mixerResult_ != AudioKit::OK)                                                                            \
            PrintfConsole("FMOD error in %s line %d: code=%s (%d)\n", kSourcePath, __LINE__,                        \
                          AudioKit::ResultText(mixerResult_), int(mixerResult_));                                 \
    } while (0)

template<class T>
T* NewArray(kinetra::memory::Allocator& allocator, size_t count)
{
    if (count == 0)
        return nullptr;
    // Alignment is at least 8, even for bytes and floats.
    T* elements = static_cast<T*>(allocator.Allocate(count * sizeof(T), alignof(T) < 8 ? 8 : alignof(T)));
    for (size_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(elements + i)) T();
    return elements;
}

// The count only decides how many destructors run; the block is freed whole. The caller's pointer
// is cleared, so a second call does nothing.
template<class T>
void DeleteArray(kinetra::memory::Allocator& allocator, T*& elements, size_t count)
{
    if (elements == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        elements[i].~T();
    allocator.Deallocate(elements);
    elements = nullptr;
}

bool IsSideChainTargetType(int32_t type)
{
    return type == kEffectDuckVolume || type == kEffectReceive;
}

// The registered plug-in definition of that name, or null.
EffectWrapper* FindPluginDefinition(const char* name)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || name == nullptr)
        return nullptr;
    int count = 0;
    EffectWrapper** wrappers = manager->GetAudioEffectDefinitions(count);
    // The comparison is bounded by the size of the name field, and the first match wins.
    for (int i = 0; i < count; ++i)
        if (std::strncmp(wrappers[i]->GetDefinition().name, name, sizeof(EffectDefinition::name)) == 0)
            return wrappers[i];
    return nullptr;
}

const char* PluginName(const AudioMixerConstant& c, int32_t type)
{
    if (type < kEffectPluginBase)
        return nullptr;
    // Plug-in types are numbered from kEffectPluginBase: the base plus 2 selects the third name in
    // the buffer.
    return GetNameFromBuffer(c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferSize, uint32_t(type - kEffectPluginBase));
}

void ReportPluginMissing(const char* name)
{
    ErrorStringFormat("Audio effect %s could not be found. Check that the project contains the correct native audio "
                      "plugin libraries and that the importer settings are set up correctly.",
                      name != nullptr ? name : "");
}

// Blends from a to b, with u the linear progress and s its smoothed form. From -80 to 0 at u =
// 0.25, curve 1 gives -67.5, curve 2 gives -75, curve 3 gives -40 and linear gives -60. Curve 4
// jumps at the start and curve 5 at the end.
float Curve(uint32_t curve, float a, float b, float u, float s)
{
    switch (curve)
    {
    case 1: return a + s * (b - a);
    case 2: return a + u * u * (b - a);
    case 3: return a + std::sqrt(u) * (b - a);
    case 4: return u > 0.000000001f ? b : a;
    case 5: return u < 1.0f ? a : b;
    default: return a + u * (b - a); // linear, also for curves this engine does not know
    }
}

void ApplyBypass(const AudioMixerConstant& c, const AudioMixerEffectInstance& instance, const EffectConstant& effect)
{
    if (instance.dsp == nullptr)
        return;
    const float wet = instance.wetGain.load(std::memory_order_relaxed);
    const bool off = wet == 0.0f || c.groups[effect.groupConstantIndex].bypassEffects || effect.bypass;
    // Units with a type below zero keep running even when their group or effect is bypassed; the
    // one exception is a send whose wet gain is 0.
    const bool bypass = off && (effect.type >= 0 || (effect.type == kEffectSend && wet == 0.0f));
    bool current = false;
    AudioKit::Result result = instance.dsp->getBypass(&current);
    MIXER_KIT(result);
    // The kit is told only of a change, or when the present state could not be read.
    if (result != AudioKit::OK || current != bypass)
        MIXER_KIT(instance.dsp->setBypass(bypass));
}

AudioKit::DSP* CreateBuiltin(BuiltinEffect kind, AudioKit::System* system, void* userState, float* sideChain)
{
    return CreateEffectDSP(GetBuiltinEffectWrapper(kind), system, &AudioManager::GetHostRecord(), userState, sideChain);
}
}

float FastExp2(float x)
{
    // Clamped on both sides so the integer part fits (above 128 the result is infinite anyway).
    const float y = x < -127.0f ? -127.0f : x > 129.0f ? 129.0f : x;
    // floor without a library call: truncate, then step down for negatives.
    int32_t i = int32_t(y);
    // Truncation rounds towards zero: -1.5 becomes -1, and this step makes it -2, which leaves f =
    // 0.5 in the range from 0 up to 1.
    i -= y < float(i) ? 1 : 0;
    const float f = y - float(i);
    // 2^i straight into the exponent bits.
    const int32_t exponent = i + 127;
    // An exponent field of 0 makes the result 0, so inputs below -126 give silence and not a
    // denormal; 255 and above become infinity.
    const uint32_t bits = exponent >= 255 ? 0x7F800000u : uint32_t(exponent) << 23;
    float power;
    std::memcpy(&power, &bits, sizeof(power));
    // The coefficients add up to 2 at f = 1, so the curve joins the next power of two without a
    // step. For -1.5 the result is about 0.3551, against an exact 0.3536.
    return (1.0f + 0.6822701f * f + 0.31772992f * f * f) * power;
}

// Splits the float into exponent and mantissa and fits a cubic to the mantissa: 8 gives exactly 3,
// and 10 gives about 3.3230. The sign bit is ignored and 0 gives -127, so the input should be
// positive.
float FastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const int32_t e = int32_t((bits >> 23) & 0xFFu) - 127;
    const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float one;
    std::memcpy(&one, &mantissaBits, sizeof(one));
    const float m = one - 1.0f;
    return float(e) + 1.4379071f * m + m * m * (0.19438113f * m - 0.6322882f);
}

float DecibelsToGain(float decibels)
{
    // The floor returns an exact 0, which ApplyBypass relies on when it compares the wet gain with
    // 0.
    if (decibels <= -80.0f)
        return 0.0f;
    // The last factor is what FastLog2 gives for 10, turning a power of ten into a power of two. 0
    // dB gives exactly 1 and -20 dB about 0.1.
    return FastExp2(decibels * 0.05f * 3.3229959f);
}

float SmoothingCoefficient(float a, float n)
{
    if (n <= 0.0f)
        return 1.0f;
    // The share to move per step so that the fraction a of a distance is covered after n steps.
    // With a = 0.99 and n = 14400 it is roughly 0.0003; with n at or below 0 the value jumps at
    // once.
    return 1.0f - FastExp2(FastLog2(1.0f - a) / n);
}

// Builds in a fixed order: groups, side-chain blocks, effects, faders, dry paths, then start
// values. Later stages look up what earlier ones made, and units that could not be created stay
// null and are skipped from then on. The constant must have a snapshot, since the first one
// supplies the start values.
AudioMixerMemory* CreateMemory(const AudioMixerConstant& c, AudioKit::System* system, kinetra::memory::Allocator& allocator,
                               int32_t startSnapshot, bool enableSuspend)
{
    const int32_t lastSnapshot = c.snapshotCount != 0 ? int32_t(c.snapshotCount) - 1 : 0;
    // Clamps to the existing snapshots: with 3 of them, 7 becomes 2 and -1 becomes 0.
    const int32_t start = startSnapshot < 0 ? 0 : startSnapshot > lastSnapshot ? lastSnapshot : startSnapshot;
    const uint32_t groups = c.groupCount;
    AudioMixerMemory* memory = NewArray<AudioMixerMemory>(allocator, 1);
    AudioMixerMemory& m = *memory;
    m.constant = &c;
    m.parameterCount = GetParameterCount(c);
    m.groupChannelGroups = NewArray<AudioKit::ChannelGroup*>(allocator, groups);
    m.groupVUFaders = NewArray<AudioKit::DSP*>(allocator, groups);
    m.embeddedFaderStates = NewArray<AudioMixerFaderState>(allocator, groups);
    m.vuFaderStates = NewArray<AudioMixerFaderState>(allocator, groups);
    m.effects = NewArray<AudioMixerEffectInstance>(allocator, c.effectCount);
    m.groupMuted = NewArray<uint8_t>(allocator, groups);
    m.startValues = NewArray<float>(allocator, m.parameterCount);
    m.currentValues = NewArray<float>(allocator, m.parameterCount);
    m.appliedValues = NewArray<float>(allocator, m.parameterCount);
    m.changed = NewArray<uint8_t>(allocator, m.parameterCount);
    m.exposedValues = NewArray<float>(allocator, c.exposedCount);

    MIXER_KIT(system->createChannelGroup("MuteGroup", &m.muteGroup));
    // GetGroupChannelGroup hands this group out in place of a muted one, so sounds routed through
    // it are silent.
    if (m.muteGroup != nullptr)
        MIXER_KIT(m.muteGroup->setMute(true));

    // These values stand if the kit cannot report its format.
    int sampleRate = 48000;
    int outputChannels = 8;
    MIXER_KIT(system->getSoftwareFormat(&sampleRate, nullptr, &outputChannels, nullptr, nullptr, nullptr));
    unsigned bufferLength = 0;
    MIXER_KIT(system->getDSPBufferSize(&bufferLength, nullptr));

    for (uint32_t i = 0; i < groups; ++i)
    {
        if (i == 0)
            m.vuFaderStates[0].levelCoefficient = SmoothingCoefficient(0.99f, 0.3f * float(sampleRate));
        // Each group starts with its gain on the VU fader; an embedded fader takes that over
        // below.
        m.vuFaderStates[i].flags.store(kFaderApplyGain, std::memory_order_relaxed);
        const char* name = GetNameFromBuffer(c.groupNameBuffer.Get(), c.groupNameBufferSize, i);
        MIXER_KIT(system->createChannelGroup(name != nullptr ? name : "", &m.groupChannelGroups[i]));
    }
    // Until ConnectOutput gives it another parent, the first group sits under the muted group and
    // the whole mixer is silent.
    if (m.muteGroup != nullptr && m.groupChannelGroups[0] != nullptr)
        MIXER_KIT(m.muteGroup->addGroup(m.groupChannelGroups[0]));
    // Linking waits until all groups exist, so a parent may come later in the list than its child.
    // Group 0 is the root and its parent index is not read.
    for (uint32_t i = 1; i < groups; ++i)
    {
        AudioKit::ChannelGroup* parent = m.groupChannelGroups[c.groups[i].parentConstantIndex];
        if (parent != nullptr && m.groupChannelGroups[i] != nullptr)
            MIXER_KIT(parent->addGroup(m.groupChannelGroups[i]));
    }

    // Side-chain blocks, one per target in effect order.
    const size_t blockFloats = size_t(bufferLength) * size_t(outputChannels > 0 ? outputChannels : 0);
    // With 1024 frames and 8 channels a block is 8192 floats. The blocks start zeroed.
    m.sideChainBuffers = NewArray<float>(allocator, size_t(c.numSideChainBuffers) * blockFloats);
    uint32_t nextBlock = 0;
    // Blocks are handed out in a pass of their own, before any unit is made, so that a send can
    // feed a target that comes after it.
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const int32_t type = c.effects[e].type;
        bool target = IsSideChainTargetType(type);
        if (type >= kEffectPluginBase)
            if (EffectWrapper* plugin = FindPluginDefinition(PluginName(c, type)))
                target = (plugin->GetDefinition().flags & kEffectSideChainTarget) != 0;
        // Once the constant's number of blocks is used up, further targets keep a null pointer.
        if (target && nextBlock < c.numSideChainBuffers && m.sideChainBuffers != nullptr)
            m.effects[e].sideChainBuffer = m.sideChainBuffers + size_t(nextBlock++) * blockFloats;
    }

    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        AudioMixerEffectInstance& instance = m.effects[e];
        AudioKit::ChannelGroup* group = m.groupChannelGroups[effect.groupConstantIndex];
        int failedType = 1;
        switch (effect.type)
        {
        case kEffectDuckVolume:
            instance.dsp = CreateBuiltin(kBuiltinDuckVolume, system, &instance, instance.sideChainBuffer);
            break;
        case kEffectReceive:
            instance.dsp = CreateBuiltin(kBuiltinReceive, system, &instance, instance.sideChainBuffer);
            break;
        case kEffectSend:
        {
            // A send without a block to feed is left out, without a word.
            const uint32_t target = effect.sendTargetEffectIndex;
            if (target == kNoIndex || target >= c.effectCount || m.effects[target].sideChainBuffer == nullptr)
                continue;
            instance.sideChainBuffer = m.effects[target].sideChainBuffer;
            instance.dsp = CreateBuiltin(kBuiltinSend, system, &instance, instance.sideChainBuffer);
            break;
        }
        case kEffectEmbeddedFader:
        {
            AudioMixerFaderState& fader = m.embeddedFaderStates[effect.groupConstantIndex];
            instance.dsp = CreateBuiltin(kBuiltinEmbeddedFader, system, &fader, nullptr);
            fader.levelCoefficient = SmoothingCoefficient(0.99f, 0.3f * float(sampleRate));
            fader.flags.fetch_or(kFaderApplyGain, std::memory_order_relaxed);
            // Just one of a group's two faders may apply the gain, or the volume would count
            // twice. This also makes the fader loop below leave out the VU fader, except for group
            // 0.
            m.vuFaderStates[effect.groupConstantIndex].flags.fetch_and(~kFaderApplyGain, std::memory_order_relaxed);
            break;
        }
        default:
            // Types from 1 up to the plug-in base go to the kit as they are, while -1 and those
            // below kEffectDuckVolume are created as kit type 1.
            if (effect.type < kEffectDuckVolume || effect.type == -1 || (effect.type >= 1 && effect.type < kEffectPluginBase))
            {
                const AudioKit::DSPType kitType = AudioKit::DSPType(effect.type > 0 ? effect.type : 1);
                const AudioKit::Result result = system->createDSPByType(kitType, &instance.dsp);
                MIXER_KIT(result);
                if (result != AudioKit::OK)
                {
                    ErrorString("Could not initialise internal audio effect");
                    instance.dsp = nullptr;
                }
                failedType = int(kitType);
            }
            else
            {
                failedType = 0;
                const char* name = PluginName(c, effect.type);
                EffectWrapper* plugin = name != nullptr ? FindPluginDefinition(name) : nullptr;
                // A name that matches no plug-in is reported by name; without a name the unit
                // stays null and the general message below reports type 0.
                if (plugin == nullptr && name != nullptr)
                {
                    ReportPluginMissing(name);
                    continue;
                }
                if (plugin != nullptr)
                {
                    instance.dsp = CreateEffectDSP(*plugin, system, &AudioManager::GetHostRecord(), nullptr, instance.sideChainBuffer);
                    if (instance.dsp == nullptr)
                    {
                        ReportPluginMissing(plugin->GetDefinition().name);
                        continue;
                    }
                }
            }
            break;
        }
        if (instance.dsp == nullptr)
        {
            ErrorStringFormat("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does not seem to support it.\n", failedType);
            continue;
        }
        // Units stay bypassed while the graph is being built and are switched on together near the
        // end.
        MIXER_KIT(instance.dsp->setBypass(true));
        if (group != nullptr)
            MIXER_KIT(group->addDSP(instance.dsp, nullptr));
    }

    for (uint32_t k = 0; k < groups; ++k)
    {
        AudioMixerFaderState& fader = m.vuFaderStates[k];
        // Group 0 keeps a VU fader even when an embedded one applies its gain, because the level
        // that decides on suspension is measured there.
        if ((fader.flags.load(std::memory_order_relaxed) & kFaderApplyGain) == 0 && k != 0)
            continue;
        m.groupVUFaders[k] = CreateBuiltin(kBuiltinVUFader, system, &fader, nullptr);
        if (m.groupVUFaders[k] == nullptr)
            continue;
        MIXER_KIT(m.groupVUFaders[k]->setBypass(true));
        if (m.groupChannelGroups[k] != nullptr)
            MIXER_KIT(m.groupChannelGroups[k]->addDSP(m.groupVUFaders[k], nullptr));
    }

    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        AudioMixerEffectInstance& instance = m.effects[e];
        instance.wetGain.store(instance.dsp != nullptr ? 1.0f : 0.0f, std::memory_order_relaxed);
        // These three get no parallel dry path; a send applies its wet gain itself, in
        // SendProcess.
        if (instance.dsp == nullptr || effect.wetMixLevelIndex == kNoIndex || effect.type == kEffectDuckVolume ||
            effect.type == kEffectReceive || effect.type == kEffectSend)
            continue;
        AudioKit::DSP* input = nullptr;
        AudioKit::DSP* output = nullptr;
        // Neighbours are looked up only now, because adding another unit to the chain could change
        // them.
        MIXER_KIT(instance.dsp->getInput(0, &input, nullptr));
        MIXER_KIT(instance.dsp->getOutput(0, &output, &instance.wetConnection));
        // A second connection leads around the effect from its input to its output. Update sets
        // the mix of both, which gives the wet and dry balance.
        if (input != nullptr && output != nullptr)
            MIXER_KIT(output->addInput(input, &instance.dryConnection));
    }

    m.targetSnapshot = start;
    for (uint32_t i = 0; i < m.parameterCount; ++i)
    {
        m.startValues[i] = c.snapshots[0].values[i];
        m.currentValues[i] = 0.0f;
        // No ordinary value equals this mark, so the first Update sends each one to the kit.
        m.appliedValues[i] = kUnset;
    }
    for (uint32_t k = 0; k < c.exposedCount; ++k)
        m.exposedValues[k] = kUnset;
    // Progress is complete and the duration is zero, so the first Update lands directly on the
    // start snapshot instead of fading from the first one.
    m.progress = 1.0f;
    m.duration = 0.0f;

    for (uint32_t e = 0; e < c.effectCount; ++e)
        if (m.effects[e].dsp != nullptr)
            MIXER_KIT(m.effects[e].dsp->setBypass(false));
    for (uint32_t k = 0; k < groups; ++k)
        if (m.groupVUFaders[k] != nullptr)
            MIXER_KIT(m.groupVUFaders[k]->setBypass(false));
    if (enableSuspend && groups != 0)
        m.vuFaderStates[0].flags.fetch_or(kFaderDetectLevel, std::memory_order_relaxed);
    // Applies the start values before the mixer is used. The high threshold lets a mixer with
    // detection on and nothing playing suspend straight away.
    Update(c, m, system, 0.0f, 10000.0f);
    return memory;
}

// Releases the kit's units and groups before the arrays, since the callbacks work on fader states
// and side-chain blocks stored there. The constant and allocator must be the ones given to
// CreateMemory, because array lengths come from the constant.
void DestroyMemory(AudioMixerMemory* memory, const AudioMixerConstant& c, AudioKit::System* system,
                   kinetra::memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    AudioMixerMemory& m = *memory;
    for (uint32_t e = 0; e < c.effectCount; ++e)
        if (m.effects[e].dsp != nullptr)
            MIXER_KIT(m.effects[e].dsp->release());
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        if (m.groupVUFaders[g] != nullptr)
            MIXER_KIT(m.groupVUFaders[g]->release());
        if (m.groupChannelGroups[g] != nullptr)
            MIXER_KIT(m.groupChannelGroups[g]->release());
    }
    if (m.muteGroup != nullptr)
        MIXER_KIT(m.muteGroup->release());
    // Runs after the releases and before any array is freed, so the kit can act on them while the
    // memory still exists.
    if (system != nullptr)
        MIXER_KIT(system->update());
    DeleteArray(allocator, m.groupChannelGroups, c.groupCount);
    DeleteArray(allocator, m.groupVUFaders, c.groupCount);
    DeleteArray(allocator, m.embeddedFaderStates, c.groupCount);
    DeleteArray(allocator, m.vuFaderStates, c.groupCount);
    DeleteArray(allocator, m.effects, c.effectCount);
    DeleteArray(allocator, m.groupMuted, c.groupCount);
    DeleteArray(allocator, m.startValues, m.parameterCount);
    DeleteArray(allocator, m.currentValues, m.parameterCount);
    DeleteArray(allocator, m.appliedValues, m.parameterCount);
    DeleteArray(allocator, m.changed, m.parameterCount);
    DeleteArray(allocator, m.exposedValues, c.exposedCount);
    // Floats have no destructors to run, so the length is not needed to free the block.
    DeleteArray(allocator, m.sideChainBuffers, 0);
    // Must come last, since m refers to this block and the array pointers are stored in it.
    DeleteArray(allocator, memory, 1);
}

// Works in layers: linear blend, the snapshot's own curves, exposed overrides, then a comparison
// with what was last applied. Only differences are sent on, which keeps kit calls few when nothing
// moves. Suspension is decided at the end.
void Update(const AudioMixerConstant& c, AudioMixerMemory& m, AudioKit::System*, float dt, float threshold)
{
    // A duration of zero or less completes the fade at once; otherwise a dt of 0.5 in a fade of 2
    // seconds adds 0.25.
    if (m.duration <= 0.0f)
        m.progress = 1.0f;
    else
        m.progress += dt / m.duration;
    m.progress = m.progress < 1.0f ? m.progress : 1.0f;
    const float u = m.progress;
    const float v = u < 0.0f ? 0.0f : u;
    const float s = 3.0f * v * v - 2.0f * v * v * v;

    const SnapshotConstant& target = c.snapshots[m.targetSnapshot];
    const float* targetValues = target.values.Get();
    const uint32_t n = m.parameterCount;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float a = m.startValues[i];
        const float b = targetValues[i];
        // Equal ends are copied, not computed, which also keeps two equal infinities from giving
        // NaN.
        m.currentValues[i] = a == b ? b : a + u * (b - a);
    }
    // Parameters with a curve of their own overwrite the linear result; if one is listed twice,
    // the later entry wins.
    for (uint32_t k = 0; k < target.transitionCount; ++k)
    {
        const uint32_t p = target.transitionIndices[k];
        const float a = m.startValues[p];
        const float b = targetValues[p];
        if (a != b)
            m.currentValues[p] = Curve(target.transitionTypes[k], a, b, u, s);
    }
    // Overrides come last and so beat the snapshot. Once one is cleared, the parameter takes the
    // blended value at the next Update, without a fade of its own.
    for (uint32_t k = 0; k < c.exposedCount; ++k)
        if (m.exposedValues[k] != kUnset)
            m.currentValues[c.exposedParameterIndices[k]] = m.exposedValues[k];
    for (uint32_t i = 0; i < n; ++i)
        m.changed[i] = m.currentValues[i] != m.appliedValues[i] ? 1 : 0;

    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        const GroupConstant& group = c.groups[g];
        if (group.volumeIndex != kNoIndex && m.changed[group.volumeIndex])
        {
            // The fader carries the group's gain; the kit group's own volume
            // stays at 1 so the gain is not applied twice.
            const float gain = DecibelsToGain(m.currentValues[group.volumeIndex]);
            // The flags pick the fader that applies this group's gain, so the other one's target
            // is left alone.
            if ((m.vuFaderStates[g].flags.load(std::memory_order_relaxed) & kFaderApplyGain) != 0)
                m.vuFaderStates[g].targetGain.store(gain, std::memory_order_relaxed);
            if ((m.embeddedFaderStates[g].flags.load(std::memory_order_relaxed) & kFaderApplyGain) != 0)
                m.embeddedFaderStates[g].targetGain.store(gain, std::memory_order_relaxed);
        }
        if (group.pitchIndex != kNoIndex && m.changed[group.pitchIndex] && m.groupChannelGroups[g] != nullptr)
            MIXER_KIT(m.groupChannelGroups[g]->setPitch(m.currentValues[group.pitchIndex]));
    }

    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        AudioMixerEffectInstance& instance = m.effects[e];
        if (instance.dsp == nullptr)
            continue;
        if (effect.wetMixLevelIndex != kNoIndex && m.changed[effect.wetMixLevelIndex])
        {
            const float gain = DecibelsToGain(m.currentValues[effect.wetMixLevelIndex]);
            instance.wetGain.store(gain, std::memory_order_relaxed);
            if (instance.wetConnection != nullptr)
                MIXER_KIT(instance.wetConnection->setMix(gain));
            if (instance.dryConnection != nullptr)
            {
                // After an effect that keeps a dry path of its own, the dry
                // share scales by that effect's wet gain.
                float factor = 1.0f;
                if (effect.prevEffectIndex != kNoIndex && m.effects[effect.prevEffectIndex].dryConnection != nullptr)
                    factor = m.effects[effect.prevEffectIndex].wetGain.load(std::memory_order_relaxed);
                // A wet gain of 0.25 leaves 0.75 for the dry path; after an effect with a dry path
                // and a wet gain of 0.5 that becomes 0.375.
                MIXER_KIT(instance.dryConnection->setMix((1.0f - gain) * factor));
            }
            // The wet gain may have reached or left 0, which decides whether the unit can be
            // bypassed.
            ApplyBypass(c, instance, effect);
        }
        for (uint32_t j = 0; j < effect.parameterCount; ++j)
        {
            // The position j is the unit's parameter number and p the mixer value that drives it;
            // kNoIndex leaves that parameter untouched.
            const uint32_t p = effect.parameterIndices[j];
            if (p != kNoIndex && m.changed[p])
                MIXER_KIT(instance.dsp->setParameter(int(j), m.currentValues[p]));
        }
    }
    // Recorded even for kit calls that failed, so such a value is not sent again until it changes.
    std::memcpy(m.appliedValues, m.currentValues, size_t(n) * sizeof(float));

    if (c.groupCount == 0)
        return;
    AudioMixerFaderState& master = m.vuFaderStates[0];
    // A playing sound wakes the mixer at once. Without one, it waits until the hold has run out
    // and the smoothed power is below the threshold, so that echo or reverb tails can finish.
    if (IsGroupPlaying(m.groupChannelGroups[0]))
        SetSuspended(m, false);
    else if ((master.flags.load(std::memory_order_relaxed) & kFaderDetectLevel) != 0 &&
             master.levelDetector.load(std::memory_order_relaxed) < threshold &&
             master.suspendHold.load(std::memory_order_relaxed) == 0)
    {
        // With -1 the test above fails from now on, so suspending is not repeated at each Update;
        // FaderProcess does not count it down either.
        master.suspendHold.store(-1, std::memory_order_relaxed);
        SetSuspended(m, true);
    }
}

void SetTargetSnapshot(AudioMixerMemory& m, int32_t snapshot, float seconds)
{
    // An index the constant does not have would be read past its snapshots.
    if (snapshot < 0 || m.constant == nullptr || uint32_t(snapshot) >= m.constant->snapshotCount)
        return;
    if (snapshot != m.targetSnapshot)
    {
        // The new fade starts from the values heard now, even halfway through another fade, so
        // nothing jumps.
        std::memcpy(m.startValues, m.currentValues, size_t(m.parameterCount) * sizeof(float));
        m.progress = 0.0f;
        m.targetSnapshot = snapshot;
    }
    // Choosing the current target again changes only the speed of what is left of the fade.
    m.duration = seconds;
}

int32_t FindSnapshotIndex(const AudioMixerConstant& c, const char* name)
{
    // A null name is looked up as an empty one. Only hashes are compared, so the first snapshot
    // with a matching hash is returned, or -1.
    const uint32_t hash = MixerNameHash(name != nullptr ? name : "");
    for (uint32_t s = 0; s < c.snapshotCount; ++s)
        if (c.snapshots[s].nameHash == hash)
            return int32_t(s);
    return -1;
}

// Returns the position in the exposed list, which the exposed value setters expect, and not the
// index of the parameter behind it.
int32_t FindExposedParameter(const AudioMixerConstant& c, const char* name)
{
    const uint32_t hash = MixerNameHash(name != nullptr ? name : "");
    for (uint32_t k = 0; k < c.exposedCount; ++k)
        if (c.exposedParameterNames[k] == hash)
            return int32_t(k);
    return -1;
}

namespace
{
bool IsExposedIndex(const AudioMixerMemory& m, int32_t index)
{
    return index >= 0 && m.constant != nullptr && uint32_t(index) < m.constant->exposedCount;
}
}

void SetExposedValue(AudioMixerMemory& m, int32_t index, float value)
{
    // An unknown index, such as the -1 of a failed search, is ignored. The value is heard after
    // the next Update.
    if (IsExposedIndex(m, index))
        m.exposedValues[index] = value;
}

void ClearExposedValue(AudioMixerMemory& m, int32_t index)
{
    if (IsExposedIndex(m, index))
        m.exposedValues[index] = kUnset;
}

void ClearExposedValues(const AudioMixerConstant& c, AudioMixerMemory& m)
{
    for (uint32_t k = 0; k < c.exposedCount; ++k)
        m.exposedValues[k] = kUnset;
}

int32_t FindGroupIndex(const AudioMixerConstant& c, const GUID& guid)
{
    for (uint32_t g = 0; g < c.groupCount; ++g)
        if (c.groupGUIDs[g] == guid)
            return int32_t(g);
    return -1;
}

AudioKit::ChannelGroup* GetGroupChannelGroup(const AudioMixerConstant& c, const AudioMixerMemory& m, const GUID& guid)
{
    const int32_t g = FindGroupIndex(c, guid);
    if (g < 0)
        return nullptr;
    // The answer depends on the mute state at the time of the call; a group fetched earlier is not
    // updated when SetGroupMuted changes it.
    return m.groupMuted[g] != 0 ? m.muteGroup : m.groupChannelGroups[g];
}

void ConnectOutput(const AudioMixerConstant& c, AudioMixerMemory& m, AudioKit::ChannelGroup* parent)
{
    // Moves the root group from the silent group, where CreateMemory put it, to the given parent.
    if (parent != nullptr && c.groupCount != 0 && m.groupChannelGroups[0] != nullptr)
        MIXER_KIT(parent->addGroup(m.groupChannelGroups[0]));
}

// Records the state for GetGroupChannelGroup and marks the group's kit and plug-in effects. The
// group index must be in range, as it is not checked.
void SetGroupMuted(const AudioMixerConstant& c, AudioMixerMemory& m, uint32_t group, bool muted)
{
    m.groupMuted[group] = muted ? 1 : 0;
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        if (effect.groupConstantIndex != group || effect.type < 0 || m.effects[e].dsp == nullptr)
            continue;
        void* data = nullptr;
        MIXER_KIT(m.effects[e].dsp->getUserData(&data));
        // The mixing thread rewrites the word's low bits each block.
        if (EffectState* state = static_cast<EffectState*>(data))
        {
            // Atomic operations change just this one bit; a plain read and write could undo what
            // the mixing thread stores in between.
            std::atomic_ref<uint32_t> flags(state->flags);
            if (muted)
                flags.fetch_or(4u, std::memory_order_relaxed);
            else
                flags.fetch_and(~4u, std::memory_order_relaxed);
        }
    }
}

// Update looks at bypass only when a wet level changes, so this covers changes of the group or
// effect bypass flags.
void ApplyEffectBypass(const AudioMixerConstant& c, AudioMixerMemory& m)
{
    for (uint32_t e = 0; e < c.effectCount; ++e)
        ApplyBypass(c, m.effects[e], c.effects[e]);
}

void SetSuspended(AudioMixerMemory& m, bool suspend)
{
    AudioKit::ChannelGroup* master = m.groupChannelGroups != nullptr ? m.groupChannelGroups[0] : nullptr;
    AudioKit::DSP* head = nullptr;
    // Without a root group or its head unit there is nothing to switch, and the hold stays as it
    // was.
    if (master == nullptr || master->getDSPHead(&head) != AudioKit::OK || head == nullptr)
        return;
    bool active = false;
    MIXER_KIT(head->getActive(&active));
    // Applies to a head that is already active, so each Update with a sound playing renews the
    // hold. A suspended head is first activated and gets its hold at the next such call.
    if (active && !suspend)
    {
        // One second of samples before the mixer may suspend again.
        AudioKit::System* system = nullptr;
        int rate = 0;
        MIXER_KIT(head->getSystemObject(&system));
        if (system != nullptr)
            MIXER_KIT(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
        m.vuFaderStates[0].suspendHold.store(rate, std::memory_order_relaxed);
    }
    MIXER_KIT(head->setActive(!suspend));
}

// True as soon as one channel plays in the group or in a child group at any depth. A kit query
// that fails counts as not playing.
bool IsGroupPlaying(AudioKit::ChannelGroup* group)
{
    if (group == nullptr)
        return false;
    int channels = 0;
    if (group->getNumChannels(&channels) == AudioKit::OK)
        for (int i = 0; i < channels; ++i)
        {
            AudioKit::Channel* channel = nullptr;
            bool playing = false;
            if (group->getChannel(i, &channel) == AudioKit::OK && channel != nullptr &&
                channel->isPlaying(&playing) == AudioKit::OK && playing)
                return true;
        }
    int groups = 0;
    if (group->getNumGroups(&groups) == AudioKit::OK)
        for (int i = 0; i < groups; ++i)
        {
            AudioKit::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == AudioKit::OK && IsGroupPlaying(child))
                return true;
        }
    return false;
}
}
