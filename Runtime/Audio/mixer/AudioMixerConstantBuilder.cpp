/*
 * Flattens a plain mixer description into one AudioMixerConstant whose arrays come from the
 * caller's allocator. BuildConstant collects groups, GUIDs, names and transitions in temporary
 * vectors, and the fill helpers copy these into allocator arrays and record the counts. Effects
 * and snapshots are allocated first and completed in place, because their elements have nested
 * arrays of their own. Lists that belong together are built in the same loop order, so one index
 * and one count serve them all.
 */
#include "Runtime/Audio/mixer/AudioMixerConstantBuilder.h"

#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Utilities/Hashes.h"

namespace AudioMixerRuntime
{
namespace
{
template<class T>
T* NewArray(kinetra::memory::Allocator& allocator, size_t count)
{
    // An empty list costs no allocation and is stored as a null pointer with count 0.
    if (count == 0)
        return nullptr;
    T* elements = static_cast<T*>(allocator.Allocate(count * sizeof(T), alignof(T)));
    // Value construction zeroes plain types, so no element is left with leftover memory contents.
    for (size_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(elements + i)) T();
    return elements;
}

template<class T, class Source>
void Fill(kinetra::memory::Allocator& allocator, OffsetPtr<T>& array, uint32_t& count, const Source& source)
{
    count = uint32_t(source.size());
    T* elements = NewArray<T>(allocator, source.size());
    for (size_t i = 0; i < source.size(); ++i)
        elements[i] = source[i];
    array.Set(elements);
}

void FillNames(kinetra::memory::Allocator& allocator, OffsetPtr<char>& buffer, uint32_t& size, const std::vector<std::string>& names)
{
    // Each name is followed by its terminator, so "A" and "BG" give 5 bytes. An empty name still
    // takes one byte, which keeps later names at their ordinal.
    std::vector<char> bytes;
    for (const std::string& name : names)
        bytes.insert(bytes.end(), name.c_str(), name.c_str() + name.size() + 1);
    Fill(allocator, buffer, size, bytes);
}
}

uint32_t MixerNameHash(const char* name)
{
    // The terminator is not hashed. The runtime's name lookups call this same function, so stored
    // and searched hashes agree.
    return CRC32Done(CRC32Feed(CRC32Begin(), name, std::strlen(name)));
}

AudioMixerConstant* BuildConstant(const MixerConstantDescription& d, kinetra::memory::Allocator& allocator)
{
    AudioMixerConstant* constant = CreateEmptyConstant(allocator);
    AudioMixerConstant& c = *constant;
    std::vector<GroupConstant> groups(d.groups.size());
    std::vector<GUID> groupGUIDs(d.groups.size());
    std::vector<std::string> groupNames;
    for (size_t i = 0; i < d.groups.size(); ++i)
    {
        const MixerConstantDescription::Group& g = d.groups[i];
        groups[i].parentConstantIndex = g.parent;
        groups[i].volumeIndex = g.volumeIndex;
        groups[i].pitchIndex = g.pitchIndex;
        groups[i].mute = g.mute;
        groups[i].solo = g.solo;
        groups[i].bypassEffects = g.bypassEffects;
        groupGUIDs[i] = g.guid;
        groupNames.push_back(g.name);
    }
    // Takes the count of each array whose length is already recorded by a sibling; its value is
    // not read.
    uint32_t shared = 0;
    Fill(allocator, c.groups, c.groupCount, groups);
    Fill(allocator, c.groupGUIDs, shared, groupGUIDs);
    FillNames(allocator, c.groupNameBuffer, c.groupNameBufferSize, groupNames);

    c.effectCount = uint32_t(d.effects.size());
    c.effects.Set(NewArray<EffectConstant>(allocator, d.effects.size()));
    std::vector<GUID> effectGUIDs(d.effects.size());
    for (size_t i = 0; i < d.effects.size(); ++i)
    {
        const MixerConstantDescription::Effect& e = d.effects[i];
        // A reference into the allocated array, so the nested array below is attached to the
        // element at its final address.
        EffectConstant& target = c.effects[i];
        target.type = e.type;
        target.groupConstantIndex = e.group;
        target.sendTargetEffectIndex = e.sendTarget;
        target.wetMixLevelIndex = e.wetMixLevelIndex;
        target.prevEffectIndex = e.prevEffectIndex;
        target.bypass = e.bypass;
        Fill(allocator, target.parameterIndices, target.parameterCount, e.parameterIndices);
        effectGUIDs[i] = e.guid;
    }
    Fill(allocator, c.effectGUIDs, shared, effectGUIDs);
    c.numSideChainBuffers = d.numSideChainBuffers;

    c.snapshotCount = uint32_t(d.snapshots.size());
    c.snapshots.Set(NewArray<SnapshotConstant>(allocator, d.snapshots.size()));
    std::vector<GUID> snapshotGUIDs(d.snapshots.size());
    std::vector<std::string> snapshotNames;
    for (size_t i = 0; i < d.snapshots.size(); ++i)
    {
        const MixerConstantDescription::Snapshot& s = d.snapshots[i];
        SnapshotConstant& target = c.snapshots[i];
        target.nameHash = MixerNameHash(s.name.c_str());
        Fill(allocator, target.values, target.valueCount, s.values);
        // Transitions are split into two parallel arrays: curve 2 on parameter 7 as entry k
        // becomes transitionTypes[k] = 2 and transitionIndices[k] = 7.
        std::vector<uint32_t> curves, indices;
        for (const MixerConstantDescription::Transition& t : s.transitions)
            curves.push_back(t.curve), indices.push_back(t.parameter);
        Fill(allocator, target.transitionTypes, target.transitionCount, curves);
        Fill(allocator, target.transitionIndices, shared, indices);
        snapshotGUIDs[i] = s.guid;
        snapshotNames.push_back(s.name);
    }
    Fill(allocator, c.snapshotGUIDs, shared, snapshotGUIDs);
    FillNames(allocator, c.snapshotNameBuffer, c.snapshotNameBufferSize, snapshotNames);
    // The order matters here: a plug-in effect's type is kEffectPluginBase plus the position of
    // its name in this buffer.
    FillNames(allocator, c.pluginEffectNameBuffer, c.pluginEffectNameBufferSize, d.pluginNames);

    std::vector<uint32_t> exposedNames, exposedIndices;
    for (const MixerConstantDescription::Exposed& e : d.exposed)
        exposedNames.push_back(MixerNameHash(e.name.c_str())), exposedIndices.push_back(e.parameter);
    Fill(allocator, c.exposedParameterNames, c.exposedCount, exposedNames);
    Fill(allocator, c.exposedParameterIndices, shared, exposedIndices);
    return constant;
}
}
