#pragma once
// Lays out a mixer constant from a plain description: what the data builder
// and the tests store (the engine itself only reads constants).
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Audio/mixer/AudioMixerConstant.h"

namespace AudioMixerRuntime
{
struct MixerConstantDescription
{
    struct Group
    {
        std::string name;
        int32_t parent = -1;
        uint32_t volumeIndex = kNoIndex;
        uint32_t pitchIndex = kNoIndex;
        bool mute = false;
        bool solo = false;
        bool bypassEffects = false;
        GUID guid;
    };
    struct Effect
    {
        int32_t type = -1;
        uint32_t group = 0;
        uint32_t sendTarget = kNoIndex;
        uint32_t wetMixLevelIndex = kNoIndex;
        uint32_t prevEffectIndex = kNoIndex;
        bool bypass = false;
        std::vector<uint32_t> parameterIndices;
        GUID guid;
    };
    struct Transition
    {
        uint32_t curve;
        uint32_t parameter;
    };
    struct Snapshot
    {
        std::string name;
        std::vector<float> values;
        std::vector<Transition> transitions;
        GUID guid;
    };
    struct Exposed
    {
        std::string name;
        uint32_t parameter;
    };
    std::vector<Group> groups;
    std::vector<Effect> effects;
    std::vector<Snapshot> snapshots;
    std::vector<std::string> pluginNames;
    std::vector<Exposed> exposed;
    uint32_t numSideChainBuffers = 0;
};

// CRC-32 of a name, as snapshots and exposed parameters store it.
uint32_t MixerNameHash(const char* name);
// A constant in the allocator holding the description; free it with DestroyConstant.
AudioMixerConstant* BuildConstant(const MixerConstantDescription& description, kinetra::memory::Allocator& allocator);
}
