/*
 * Creates, checks and frees the compiled mixer constant. ValidateConstant stands between stored
 * data and the graph: AudioMixer calls it after reading a constant or being handed one, and later
 * code can then follow the indices without range checks, as UpdateMuteSolo does with parent links.
 * CreateEmptyConstant and DestroyConstant form a pair that must be given the same allocator, which
 * also has to own every array attached in between.
 */
#include "Runtime/Audio/mixer/AudioMixerConstant.h"

#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"

namespace AudioMixerRuntime
{
namespace
{
// Counts terminators, so an unterminated tail is not a name: the bytes a, b, zero, c count as 1.
// With size 0 the buffer is never read and may be null.
uint32_t CountNames(const char* buffer, uint32_t size)
{
    uint32_t names = 0;
    for (uint32_t i = 0; i < size; ++i)
        names += buffer[i] == '\0' ? 1u : 0u;
    return names;
}

bool InRangeOrNone(uint32_t index, uint32_t count)
{
    return index == kNoIndex || index < count;
}

template<class T>
void Free(kinetra::memory::Allocator& allocator, OffsetPtr<T>& array)
{
    if (T* p = array.Get())
        allocator.Deallocate(p);
    array.Set(nullptr);
}
}

// In an 11-byte buffer holding Master and SFX, each with its zero, n = 1 passes the zero at 6,
// sets start to 7 and returns that position on reaching the zero at 10.
const char* GetNameFromBuffer(const char* buffer, uint32_t size, uint32_t n)
{
    if (buffer == nullptr)
        return nullptr;
    uint32_t start = 0;
    for (uint32_t i = 0; i < size; ++i)
    {
        if (buffer[i] != '\0')
            continue;
        if (n == 0)
            return buffer + start;
        --n;
        start = i + 1;
    }
    return nullptr;
}

uint32_t GetParameterCount(const AudioMixerConstant& constant)
{
    return constant.snapshotCount != 0 && constant.snapshots.Get() != nullptr ? constant.snapshots[0].valueCount : 0;
}

// The checks build on each other: array pointers are tested before their elements are read, and
// the parameter count is taken from snapshot 0 only once snapshots are known to exist. The first
// fault ends the check with a string literal in why, so the text stays valid after the constant is
// freed.
bool ValidateConstant(const AudioMixerConstant& c, const char*& why)
{
    why = nullptr;
    if (c.groupCount == 0 || c.groups.IsNull() || c.groupGUIDs.IsNull())
        return (why = "it has no groups"), false;
    if (c.snapshotCount == 0 || c.snapshots.IsNull())
        return (why = "it has no snapshots"), false;
    if ((c.effectCount != 0 && c.effects.IsNull()) || (c.exposedCount != 0 && (c.exposedParameterNames.IsNull() || c.exposedParameterIndices.IsNull())))
        return (why = "an array is missing"), false;
    const uint32_t parameters = GetParameterCount(c);
    for (uint32_t s = 0; s < c.snapshotCount; ++s)
    {
        const SnapshotConstant& snapshot = c.snapshots[s];
        if (snapshot.valueCount != parameters || (parameters != 0 && snapshot.values.IsNull()))
            return (why = "a snapshot does not hold a value for every parameter"), false;
        if (snapshot.transitionCount != 0 && (snapshot.transitionTypes.IsNull() || snapshot.transitionIndices.IsNull()))
            return (why = "a snapshot's transition lists are missing"), false;
        for (uint32_t k = 0; k < snapshot.transitionCount; ++k)
            if (snapshot.transitionIndices[k] >= parameters)
                return (why = "a transition names a parameter out of range"), false;
    }
    for (uint32_t g = 0; g < c.groupCount; ++g)
    {
        const GroupConstant& group = c.groups[g];
        if (!InRangeOrNone(group.volumeIndex, parameters) || !InRangeOrNone(group.pitchIndex, parameters))
            return (why = "a group names a parameter out of range"), false;
        if (g == 0)
            continue;
        // Every parent chain must reach the master within groupCount steps.
        uint32_t at = g;
        // A chain without a loop takes at most groupCount - 1 steps, so exceeding groupCount
        // proves a loop. With 3 groups, where 1 has parent 2 and 2 has parent 1, the fourth step
        // fails the check.
        uint32_t steps = 0;
        while (at != 0)
        {
            const int32_t parent = c.groups[at].parentConstantIndex;
            if (parent < 0 || uint32_t(parent) >= c.groupCount || ++steps > c.groupCount)
                return (why = "the group parents do not form one tree under the master"), false;
            at = uint32_t(parent);
        }
    }
    if (c.groupNameBufferSize != 0 && c.groupNameBuffer.IsNull())
        return (why = "the group names are missing"), false;
    if (CountNames(c.groupNameBuffer.Get(), c.groupNameBufferSize) < c.groupCount)
        return (why = "the group name buffer holds fewer names than groups"), false;
    if (c.snapshotNameBufferSize != 0 && (c.snapshotNameBuffer.IsNull() || c.snapshotNameBuffer[c.snapshotNameBufferSize - 1] != '\0'))
        return (why = "the snapshot name buffer is not terminated"), false;
    if (c.pluginEffectNameBufferSize != 0 && c.pluginEffectNameBuffer.IsNull())
        return (why = "the plug-in names are missing"), false;
    const uint32_t pluginNames = CountNames(c.pluginEffectNameBuffer.Get(), c.pluginEffectNameBufferSize);
    uint32_t sideChainTargets = 0;
    for (uint32_t e = 0; e < c.effectCount; ++e)
    {
        const EffectConstant& effect = c.effects[e];
        if (effect.groupConstantIndex >= c.groupCount)
            return (why = "an effect names a group out of range"), false;
        if (!InRangeOrNone(effect.sendTargetEffectIndex, c.effectCount) || !InRangeOrNone(effect.prevEffectIndex, c.effectCount))
            return (why = "an effect names an effect out of range"), false;
        if (!InRangeOrNone(effect.wetMixLevelIndex, parameters))
            return (why = "an effect names a parameter out of range"), false;
        if (effect.parameterCount != 0 && effect.parameterIndices.IsNull())
            return (why = "an effect's parameter list is missing"), false;
        for (uint32_t j = 0; j < effect.parameterCount; ++j)
            if (!InRangeOrNone(effect.parameterIndices[j], parameters))
                return (why = "an effect names a parameter out of range"), false;
        // Type 1002 asks for name 2, so the plug-in buffer must then hold at least 3 names.
        if (effect.type >= kEffectPluginBase && uint32_t(effect.type - kEffectPluginBase) >= pluginNames)
            return (why = "a plug-in effect has no name"), false;
        sideChainTargets += effect.type == kEffectDuckVolume || effect.type == kEffectReceive ? 1u : 0u;
    }
    // Plug-ins are not counted above, so the number of targets is only a lower bound and the
    // effect count is the upper one: 4 effects with one duck volume and one receive allow 2 to 4
    // blocks.
    if (sideChainTargets > c.numSideChainBuffers)
        return (why = "it has fewer side-chain blocks than side-chain targets"), false;
    // One block per side-chain target at most (plug-ins may be targets too).
    if (c.numSideChainBuffers > c.effectCount)
        return (why = "it asks for more side-chain blocks than it has effects"), false;
    for (uint32_t k = 0; k < c.exposedCount; ++k)
        if (c.exposedParameterIndices[k] >= parameters)
            return (why = "an exposed parameter is out of range"), false;
    return true;
}

// The object sits in allocator memory through placement new, so it must go back through
// DestroyConstant and never through delete.
AudioMixerConstant* CreateEmptyConstant(kinetra::memory::Allocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AudioMixerConstant), alignof(AudioMixerConstant));
    std::memset(memory, 0, sizeof(AudioMixerConstant));
    return ::new (memory) AudioMixerConstant();
}

void DestroyConstant(AudioMixerConstant* constant, kinetra::memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    AudioMixerConstant& c = *constant;
    // Inner arrays go first, because their pointers live in the effect and snapshot arrays freed
    // below. The null tests matter for a constant rejected by ValidateConstant, which can have a
    // count above 0 and no array.
    for (uint32_t e = 0; c.effects.Get() != nullptr && e < c.effectCount; ++e)
        Free(allocator, c.effects[e].parameterIndices);
    for (uint32_t s = 0; c.snapshots.Get() != nullptr && s < c.snapshotCount; ++s)
    {
        Free(allocator, c.snapshots[s].values);
        Free(allocator, c.snapshots[s].transitionTypes);
        Free(allocator, c.snapshots[s].transitionIndices);
    }
    Free(allocator, c.groups);
    Free(allocator, c.effects);
    Free(allocator, c.effectGUIDs);
    Free(allocator, c.groupGUIDs);
    Free(allocator, c.snapshots);
    Free(allocator, c.groupNameBuffer);
    Free(allocator, c.pluginEffectNameBuffer);
    Free(allocator, c.exposedParameterNames);
    Free(allocator, c.exposedParameterIndices);
    Free(allocator, c.snapshotNameBuffer);
    Free(allocator, c.snapshotGUIDs);
    constant->~AudioMixerConstant();
    allocator.Deallocate(constant);
}
}
