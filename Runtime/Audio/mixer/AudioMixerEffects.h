#pragma once
// The mixer's own effect units, as effect definitions the definition wrapper
// turns into kit units: the group faders "EmbeddedFader" and "VUFader", the
// side-chain pair "Send" and "Receive", and the side-chain compressor
// "Duck Volume". Their callbacks run on the kit's mixing thread, allocate
// nothing (but the compressor's create) and take no lock.
#include <cstdint>

#include "Runtime/Audio/AudioEffects.h"

namespace AudioMixerRuntime
{
enum BuiltinEffect : int
{
    kBuiltinDuckVolume,
    kBuiltinReceive,
    kBuiltinSend,
    kBuiltinEmbeddedFader,
    kBuiltinVUFader,
    kBuiltinEffectCount,
};

// The definition records, and one process-wide wrapper for each.
const EffectDefinition& GetBuiltinEffectDefinition(BuiltinEffect effect);
EffectWrapper& GetBuiltinEffectWrapper(BuiltinEffect effect);

// "Duck Volume" parameters in index order.
enum DuckVolumeParameter : int
{
    kDuckThreshold,
    kDuckRatio,
    kDuckAttackTime,
    kDuckReleaseTime,
    kDuckMakeUpGain,
    kDuckKnee,
    kDuckSidechainMix,
    kDuckParameterCount,
};

// The compressor's state, made by its create callback.
struct DuckVolumeState
{
    float envelope;
    float currentGain;
    float parameters[kDuckParameterCount];
};

// The compressor's level query: whatever buffer is named, two values, the
// envelope and the current gain in decibels (minus infinity before any block).
typedef int (*EffectGetFloatBufferCallback)(EffectState* state, const char* name, float* buffer, int count);
}
