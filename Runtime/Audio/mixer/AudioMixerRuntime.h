#pragma once
// The run-time side of one audio mixer: from its constant, a processing
// graph over the audio kit (a channel group per mixer group, a unit per
// effect, a fader per group, side-chain blocks for sends and ducking), fed
// every frame with the snapshot transition and the exposed overrides, only
// changed values reaching the kit, and suspended while nothing plays and the
// output is quiet. Main thread only; the units run on the kit's mixing thread
// and share with it only the atomic words below and the side-chain blocks.
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/mixer/AudioMixerConstant.h"

namespace AudioMixerRuntime
{
// Single-precision helpers the main thread uses instead of power functions.
// 2^x from a quadratic over the fraction and the exponent bits (x below -127 is -127).
float FastExp2(float x);
// log2(x) for positive finite x from a cubic over the mantissa.
float FastLog2(float x);
// 0 at -80 dB or below, else 10^(dB/20) through FastExp2.
float DecibelsToGain(float decibels);
// Per-sample factor that covers the fraction a of a step in n samples; 1 when n <= 0.
float SmoothingCoefficient(float a, float n);

enum FaderFlags : int32_t
{
    kFaderApplyGain = 1,
    kFaderDetectLevel = 4,
};

// A fader unit's state. The main thread writes targetGain, flags and
// suspendHold and reads levelDetector; the unit owns the rest.
struct AudioMixerFaderState
{
    std::atomic<float> targetGain{0.0f};
    float currentGain = 0.0f;
    float levelCoefficient = 0.0f;
    std::atomic<float> levelDetector{0.0f}; // smoothed power of the per-frame peak
    std::atomic<int32_t> flags{0};
    std::atomic<int32_t> suspendHold{0}; // samples left before suspending; -1 while suspended
};

struct AudioMixerEffectInstance
{
    AudioKit::DSP* dsp = nullptr;
    AudioKit::DSPConnection* wetConnection = nullptr;
    AudioKit::DSPConnection* dryConnection = nullptr;
    std::atomic<float> wetGain{0.0f};   // linear; a send's level
    std::atomic<float> sendLevel{0.0f}; // what a send reached at the end of its last block
    float* sideChainBuffer = nullptr;
};

// One initialised mixer's state; every array from the mixer's blob allocator.
struct AudioMixerMemory
{
    AudioKit::ChannelGroup** groupChannelGroups = nullptr;
    AudioKit::DSP** groupVUFaders = nullptr;
    AudioMixerFaderState* embeddedFaderStates = nullptr;
    AudioMixerFaderState* vuFaderStates = nullptr;
    AudioMixerEffectInstance* effects = nullptr;
    uint32_t parameterCount = 0;
    float* startValues = nullptr;
    float* currentValues = nullptr;
    float* appliedValues = nullptr; // minus infinity until first applied
    uint8_t* changed = nullptr;
    float* exposedValues = nullptr; // minus infinity: not set
    float progress = 1.0f;
    float duration = 0.0f;
    int32_t targetSnapshot = 0;
    uint8_t* groupMuted = nullptr;
    AudioKit::ChannelGroup* muteGroup = nullptr;
    float* sideChainBuffers = nullptr;
    const AudioMixerConstant* constant = nullptr;
};

// Builds the graph and applies the start snapshot at once (a mixer into
// which nothing plays suspends right there when suspend is enabled).
AudioMixerMemory* CreateMemory(const AudioMixerConstant& constant, AudioKit::System* system,
                               kinetra::memory::Allocator& allocator, int32_t startSnapshot, bool enableSuspend);
// Releases every kit object and frees the state.
void DestroyMemory(AudioMixerMemory* memory, const AudioMixerConstant& constant, AudioKit::System* system,
                   kinetra::memory::Allocator& allocator);
// One frame: the transition advanced by dt seconds, overrides, changed values
// to the kit, then suspend. threshold is a power ratio (0: never suspend).
void Update(const AudioMixerConstant& constant, AudioMixerMemory& memory, AudioKit::System* system, float dt,
            float threshold);
// Starts a transition; the snapshot already approached only changes speed.
// An index outside the constant's snapshots is ignored.
void SetTargetSnapshot(AudioMixerMemory& memory, int32_t snapshot, float seconds);

int32_t FindSnapshotIndex(const AudioMixerConstant& constant, const char* name);
int32_t FindExposedParameter(const AudioMixerConstant& constant, const char* name);
// Indices outside the constant's exposed parameters are ignored.
void SetExposedValue(AudioMixerMemory& memory, int32_t index, float value);
void ClearExposedValue(AudioMixerMemory& memory, int32_t index);
void ClearExposedValues(const AudioMixerConstant& constant, AudioMixerMemory& memory);

int32_t FindGroupIndex(const AudioMixerConstant& constant, const GUID& guid);
// The group's channel group, the mute group for a muted group, null for an unknown GUID.
AudioKit::ChannelGroup* GetGroupChannelGroup(const AudioMixerConstant& constant, const AudioMixerMemory& memory,
                                             const GUID& guid);
void ConnectOutput(const AudioMixerConstant& constant, AudioMixerMemory& memory, AudioKit::ChannelGroup* parent);
void SetGroupMuted(const AudioMixerConstant& constant, AudioMixerMemory& memory, uint32_t group, bool muted);
void ApplyEffectBypass(const AudioMixerConstant& constant, AudioMixerMemory& memory);
void SetSuspended(AudioMixerMemory& memory, bool suspend);
bool IsGroupPlaying(AudioKit::ChannelGroup* group);
}
