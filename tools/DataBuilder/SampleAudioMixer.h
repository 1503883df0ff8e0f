#pragma once
// The sample mixer: a master group with "Music" and "SFX" below it; a "Send"
// on "SFX" feeds the side chain of a "Duck Volume" on "Music", so effects
// duck the music; snapshots "Day" (the start) and "Night" (music and effects
// lower, the music along the smooth curve); "MusicVolume" exposed.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Audio/mixer/AudioMixerConstantBuilder.h"

class Object;

enum SampleMixerParameter : uint32_t
{
    kSampleMasterVolume,
    kSampleMasterPitch,
    kSampleMusicVolume,
    kSampleMusicPitch,
    kSampleSFXVolume,
    kSampleSFXPitch,
    kSampleSendLevel,
    kSampleDuckFirst, // the compressor's seven parameters follow
    kSampleParameterCount = kSampleDuckFirst + 7,
};

// Group indices in the constant.
constexpr uint32_t kSampleMusicGroup = 1;
constexpr uint32_t kSampleSFXGroup = 2;
// Effects play at half level by day (what the player's sample tone shows).
constexpr float kSampleDaySFXDecibels = -6.0206f;
constexpr float kSampleNightMusicDecibels = -12.0f;
constexpr float kSampleNightSFXDecibels = -12.0f;

AudioMixerRuntime::MixerConstantDescription MakeSampleMixerDescription();

// The mixer, its three groups and two snapshots, appended to assets (when
// the mixer classes are registered); the group "SFX" is what the sample
// source plays into.
void MakeSampleMixerAssets(dynamic_array<Object*>& assets);
InstanceID GetSampleSFXGroup();
