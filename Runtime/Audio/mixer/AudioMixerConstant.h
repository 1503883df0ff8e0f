#pragma once
// The compiled description of one audio mixer: its group tree, the effects
// of every group, the snapshots (a value for every mixer parameter each), the
// exposed parameters and the names the graph needs. One relocatable blob of
// plain records linked by OffsetPtr, every array allocated from the owning
// mixer's blob allocator; it is only ever read from stored data.
//
// Mixer parameters form one flat float space numbered from 0; snapshot 0's
// value count is the parameter count. Volumes and wet levels are decibels
// (-80 or less is silence), pitches factors. kNoIndex (all bits set) means
// "none" in every index field.
#include <cstdint>

#include "Runtime/Serialize/OffsetPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Serialize/GUIDTransfer.h"
#include "Runtime/Utilities/GUID.h"

namespace kinetra::memory
{
class Allocator;
}

namespace AudioMixerRuntime
{
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Built-in effect kinds; 1 to 999 are the kit's own unit types, 1000 + k the
// k-th name of the plug-in name buffer.
enum EffectType : int32_t
{
    kEffectDuckVolume = -5,
    kEffectReceive = -4,
    kEffectSend = -3,
    kEffectEmbeddedFader = -2,
    kEffectPluginBase = 1000,
};

struct GroupConstant
{
    int32_t parentConstantIndex = -1; // never read for group 0, the master
    uint32_t volumeIndex = 0;
    uint32_t pitchIndex = 0;
    bool mute = false;
    bool solo = false;
    bool bypassEffects = false;
    DECLARE_SERIALIZE(GroupConstant)
    static constexpr bool kMightContainPPtr = false;
};

struct EffectConstant
{
    int32_t type = -1;
    uint32_t groupConstantIndex = kNoIndex;
    uint32_t sendTargetEffectIndex = kNoIndex;
    uint32_t wetMixLevelIndex = kNoIndex; // none: the unit has no dry path
    uint32_t prevEffectIndex = kNoIndex;
    bool bypass = false;
    uint32_t parameterCount = 0;
    OffsetPtr<uint32_t> parameterIndices; // unit parameter j -> mixer parameter
    DECLARE_SERIALIZE(EffectConstant)
    static constexpr bool kMightContainPPtr = false;
};

struct SnapshotConstant
{
    uint32_t nameHash = 0; // CRC-32 of the snapshot's name
    uint32_t valueCount = 0;
    OffsetPtr<float> values;
    uint32_t transitionCount = 0;
    OffsetPtr<uint32_t> transitionTypes;   // curve of each listed parameter
    OffsetPtr<uint32_t> transitionIndices; // the listed parameters; the rest move linearly
    DECLARE_SERIALIZE(SnapshotConstant)
    static constexpr bool kMightContainPPtr = false;
};

struct AudioMixerConstant
{
    uint32_t groupCount = 0;
    OffsetPtr<GroupConstant> groups;
    OffsetPtr<GUID> groupGUIDs;
    uint32_t effectCount = 0;
    OffsetPtr<EffectConstant> effects;
    OffsetPtr<GUID> effectGUIDs;
    uint32_t numSideChainBuffers = 0;
    uint32_t snapshotCount = 0;
    OffsetPtr<SnapshotConstant> snapshots;
    OffsetPtr<GUID> snapshotGUIDs;
    uint32_t groupNameBufferSize = 0;
    OffsetPtr<char> groupNameBuffer; // zero-terminated names in group order
    uint32_t snapshotNameBufferSize = 0;
    OffsetPtr<char> snapshotNameBuffer;
    uint32_t pluginEffectNameBufferSize = 0;
    OffsetPtr<char> pluginEffectNameBuffer;
    uint32_t exposedCount = 0;
    OffsetPtr<uint32_t> exposedParameterNames; // CRC-32 of each exposed name
    OffsetPtr<uint32_t> exposedParameterIndices;
    DECLARE_SERIALIZE(AudioMixerConstant)
    static constexpr bool kMightContainPPtr = false;
};

// The n-th zero-terminated name of a name buffer, or null when it has fewer.
const char* GetNameFromBuffer(const char* buffer, uint32_t size, uint32_t n);
// The parameter count the runtime uses: snapshot 0's value count (0 without snapshots).
uint32_t GetParameterCount(const AudioMixerConstant& constant);

// Checks what the runtime relies on: at least one group and one snapshot,
// every snapshot with the full value count, parent links that form one tree
// under group 0, every index in range, names for every group and plug-in
// effect, a side-chain block for every built-in side-chain target. False
// with the first fault in `why`.
bool ValidateConstant(const AudioMixerConstant& constant, const char*& why);

// A new empty constant (every count 0) from the allocator.
AudioMixerConstant* CreateEmptyConstant(kinetra::memory::Allocator& allocator);
// Frees every array of the constant, then the constant itself.
void DestroyConstant(AudioMixerConstant* constant, kinetra::memory::Allocator& allocator);
}

