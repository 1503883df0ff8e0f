#include "Runtime/Camera/EnlightenSceneMapping.h"

#include <algorithm>

#include "Runtime/Logging/LogAssert.h"

namespace
{
bool SystemInRange(const EnlightenSceneMapping& mapping, int64_t index)
{
    return index >= 0 && index < int64_t(mapping.m_Systems.size());
}

bool RenderersInRange(const EnlightenSceneMapping& mapping, const EnlightenSystemInformation& system)
{
    return uint64_t(system.rendererIndex) + system.rendererSize <= mapping.m_Renderers.size();
}

// True when every index the mapping holds points inside its arrays.
bool IndicesInRange(const EnlightenSceneMapping& mapping)
{
    for (const EnlightenRendererInformation& info : mapping.m_Renderers)
        if (!SystemInRange(mapping, info.systemId))
            return false;
    for (const EnlightenSystemInformation& system : mapping.m_Systems)
        if (!RenderersInRange(mapping, system) || system.atlasIndex < 0 ||
            size_t(system.atlasIndex) >= mapping.m_SystemAtlases.size())
            return false;
    for (const EnlightenSystemAtlasInformation& atlas : mapping.m_SystemAtlases)
        if (!SystemInRange(mapping, atlas.firstSystemId))
            return false;
    for (const EnlightenTerrainChunksInformation& chunks : mapping.m_TerrainChunks)
        if (!SystemInRange(mapping, chunks.firstSystemId))
            return false;
    return true;
}
}

void EnlightenSceneMapping::RebuildRendererIndex()
{
    m_RendererIndex.clear();
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererIndex.push_back({m_Renderers[i].renderer, int32_t(i)});
    std::stable_sort(m_RendererIndex.begin(), m_RendererIndex.end(),
                     [](const RendererIndexEntry& a, const RendererIndexEntry& b) { return a.renderer < b.renderer; });
    auto end = std::unique(m_RendererIndex.begin(), m_RendererIndex.end(),
                           [](const RendererIndexEntry& a, const RendererIndexEntry& b) { return a.renderer == b.renderer; });
    m_RendererIndex.erase(end, m_RendererIndex.end());
    if (!IndicesInRange(*this))
        ErrorString("Realtime GI scene mapping holds indices outside its arrays; those entries are ignored");
}

const EnlightenRendererInformation* EnlightenSceneMapping::FindRendererInformation(InstanceID renderer) const
{
    auto found = std::lower_bound(m_RendererIndex.begin(), m_RendererIndex.end(), renderer,
                                  [](const RendererIndexEntry& entry, InstanceID id) { return entry.renderer < id; });
    if (found == m_RendererIndex.end() || found->renderer != renderer)
        return nullptr;
    return &m_Renderers[size_t(found->index)];
}

int EnlightenSceneMapping::FindSceneRange(int sceneHandle) const { return ::FindSceneRange(m_SceneRanges, sceneHandle); }

void EnlightenSceneMapping::SetSingleSceneRange(int sceneHandle)
{
    ::SetSingleSceneRange(sceneHandle, int(m_Systems.size()), m_SceneRanges);
}

SceneMappingOperations& GetSceneMappingOperations()
{
    static SceneMappingOperations operations;
    return operations;
}

void InstallSceneMappingOperations(bool install)
{
    GetSceneMappingOperations().appendScene = install ? &AppendSceneMapping : nullptr;
    GetSceneMappingOperations().removeScene = install ? &RemoveSceneMapping : nullptr;
}

const EnlightenRendererInformation* GetSystemRenderers(const EnlightenSceneMapping& mapping, int systemIndex)
{
    if (!SystemInRange(mapping, systemIndex))
        return nullptr;
    const EnlightenSystemInformation& system = mapping.m_Systems[size_t(systemIndex)];
    if (!RenderersInRange(mapping, system) || system.rendererIndex >= mapping.m_Renderers.size())
        return nullptr;
    return &mapping.m_Renderers[system.rendererIndex];
}

int GetSystemRendererCount(const EnlightenSceneMapping& mapping, int systemIndex)
{
    if (!SystemInRange(mapping, systemIndex) || !RenderersInRange(mapping, mapping.m_Systems[size_t(systemIndex)]))
        return 0;
    return int(mapping.m_Systems[size_t(systemIndex)].rendererSize);
}

int FindSceneRange(const dynamic_array<SceneRange, kMemRenderer>& ranges, int sceneHandle)
{
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].sceneHandle == sceneHandle)
            return int(i);
    return -1;
}

int FindSystemIndex(const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash)
{
    for (size_t i = 0; i < mapping.m_Systems.size(); ++i)
        if (mapping.m_Systems[i].inputSystemHash == inputSystemHash)
            return int(i);
    return -1;
}

const EnlightenSystemInformation* FindSystem(const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash)
{
    const int index = FindSystemIndex(mapping, inputSystemHash);
    return index < 0 ? nullptr : &mapping.m_Systems[size_t(index)];
}

const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSceneMapping& mapping,
                                                      const EnlightenSystemInformation* system)
{
    if (system == nullptr || system->atlasIndex < 0 || size_t(system->atlasIndex) >= mapping.m_SystemAtlases.size())
        return nullptr;
    return &mapping.m_SystemAtlases[size_t(system->atlasIndex)];
}

void SetSingleSceneRange(int sceneHandle, int systemCount, dynamic_array<SceneRange, kMemRenderer>& ranges)
{
    ranges.clear();
    if (systemCount > 0)
        AddSceneRange(sceneHandle, 0, systemCount, ranges);
}

void AddSceneRange(int sceneHandle, int firstSystem, int systemCount, dynamic_array<SceneRange, kMemRenderer>& ranges)
{
    SceneRange range;
    range.sceneHandle = sceneHandle;
    range.firstIndex = firstSystem;
    range.count = systemCount;
    ranges.push_back(range);
}

void AppendSceneMapping(EnlightenSceneMapping& mapping, int sceneHandle, const EnlightenSceneMapping& other)
{
    const size_t r = mapping.m_Renderers.size(), s = mapping.m_Systems.size(), a = mapping.m_SystemAtlases.size(),
                 t = mapping.m_TerrainChunks.size();
    AddSceneRange(sceneHandle, int(s), int(other.m_Systems.size()), mapping.m_SceneRanges);
    mapping.m_Renderers.insert(mapping.m_Renderers.end(), other.m_Renderers.begin(), other.m_Renderers.end());
    mapping.m_Systems.insert(mapping.m_Systems.end(), other.m_Systems.begin(), other.m_Systems.end());
    mapping.m_SystemAtlases.insert(mapping.m_SystemAtlases.end(), other.m_SystemAtlases.begin(), other.m_SystemAtlases.end());
    mapping.m_TerrainChunks.insert(mapping.m_TerrainChunks.end(), other.m_TerrainChunks.begin(), other.m_TerrainChunks.end());
    for (size_t i = r; i < mapping.m_Renderers.size(); ++i)
        mapping.m_Renderers[i].systemId += int32_t(s);
    for (size_t i = s; i < mapping.m_Systems.size(); ++i)
    {
        mapping.m_Systems[i].rendererIndex += uint32_t(r);
        mapping.m_Systems[i].atlasIndex += int32_t(a);
    }
    for (size_t i = a; i < mapping.m_SystemAtlases.size(); ++i)
        mapping.m_SystemAtlases[i].firstSystemId += int32_t(s);
    for (size_t i = t; i < mapping.m_TerrainChunks.size(); ++i)
        mapping.m_TerrainChunks[i].firstSystemId += int32_t(s);
    mapping.RebuildRendererIndex();
}

IndexShift RemoveSceneMapping(EnlightenSceneMapping& mapping, int rangeIndex)
{
    if (rangeIndex < 0 || size_t(rangeIndex) >= mapping.m_SceneRanges.size())
        return IndexShift{};
    const bool wasLast = size_t(rangeIndex) + 1 == mapping.m_SceneRanges.size();
    const SceneRange range = mapping.m_SceneRanges[size_t(rangeIndex)];
    // Spans are clamped to the arrays: scene data may hold bad indices.
    const int64_t systemCount = int64_t(mapping.m_Systems.size());
    const int64_t s = std::clamp<int64_t>(range.firstIndex, 0, systemCount);
    const int64_t n = std::clamp<int64_t>(range.count, 0, systemCount - s);
    const int64_t rendererCount = int64_t(mapping.m_Renderers.size()), atlasCount = int64_t(mapping.m_SystemAtlases.size());
    int64_t rendererBegin = rendererCount, rendererEnd = rendererCount, atlasBegin = atlasCount, atlasEnd = 0;
    if (n > 0)
    {
        const EnlightenSystemInformation& last = mapping.m_Systems[size_t(s + n - 1)];
        rendererBegin = std::min<int64_t>(mapping.m_Systems[size_t(s)].rendererIndex, rendererCount);
        rendererEnd = std::clamp<int64_t>(int64_t(last.rendererIndex) + last.rendererSize, rendererBegin, rendererCount);
        for (int64_t i = s; i < s + n; ++i)
        {
            atlasBegin = std::min<int64_t>(atlasBegin, mapping.m_Systems[size_t(i)].atlasIndex);
            atlasEnd = std::max<int64_t>(atlasEnd, int64_t(mapping.m_Systems[size_t(i)].atlasIndex) + 1);
        }
    }
    atlasBegin = std::clamp<int64_t>(atlasBegin, 0, atlasCount);
    atlasEnd = std::clamp<int64_t>(atlasEnd, atlasBegin, atlasCount);
    const int64_t rendererLength = rendererEnd - rendererBegin, atlasLength = atlasEnd - atlasBegin;

    mapping.m_Renderers.erase(mapping.m_Renderers.begin() + rendererBegin, mapping.m_Renderers.begin() + rendererEnd);
    mapping.m_Systems.erase(mapping.m_Systems.begin() + s, mapping.m_Systems.begin() + s + n);
    mapping.m_SceneRanges.erase(mapping.m_SceneRanges.begin() + rangeIndex);
    mapping.m_SystemAtlases.erase(mapping.m_SystemAtlases.begin() + atlasBegin, mapping.m_SystemAtlases.begin() + atlasEnd);

    for (size_t i = size_t(rendererBegin); i < mapping.m_Renderers.size(); ++i)
        mapping.m_Renderers[i].systemId -= int32_t(n);
    for (size_t i = size_t(s); i < mapping.m_Systems.size(); ++i)
    {
        mapping.m_Systems[i].rendererIndex -= uint32_t(rendererLength);
        mapping.m_Systems[i].atlasIndex -= int32_t(atlasLength);
    }
    for (size_t i = size_t(rangeIndex); i < mapping.m_SceneRanges.size(); ++i)
        mapping.m_SceneRanges[i].firstIndex -= int32_t(n);
    for (size_t i = size_t(atlasBegin); i < mapping.m_SystemAtlases.size(); ++i)
        mapping.m_SystemAtlases[i].firstSystemId -= int32_t(n);
    auto& chunks = mapping.m_TerrainChunks;
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                [&](const EnlightenTerrainChunksInformation& c) {
                                    return c.firstSystemId >= s && c.firstSystemId < s + n;
                                }),
                 chunks.end());
    for (EnlightenTerrainChunksInformation& c : chunks)
        if (c.firstSystemId >= s + n)
            c.firstSystemId -= int32_t(n);
    mapping.RebuildRendererIndex();
    if (wasLast)
        return IndexShift{};
    IndexShift shift;
    shift.firstIndex = uint32_t(atlasEnd);
    shift.change = -int32_t(atlasLength);
    return shift;
}
