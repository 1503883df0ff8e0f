#include "Runtime/Camera/EnlightenSceneMapping.h"

#include <algorithm>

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
}

const EnlightenRendererInformation* EnlightenSceneMapping::FindRendererInformation(InstanceID renderer) const
{
    auto found = std::lower_bound(m_RendererIndex.begin(), m_RendererIndex.end(), renderer,
                                  [](const RendererIndexEntry& entry, InstanceID id) { return entry.renderer < id; });
    if (found == m_RendererIndex.end() || found->renderer != renderer)
        return nullptr;
    return &m_Renderers[size_t(found->index)];
}

int EnlightenSceneMapping::FindSceneRange(int sceneHandle) const
{
    for (size_t i = 0; i < m_SceneRanges.size(); ++i)
    {
        if (m_SceneRanges[i].sceneHandle == sceneHandle)
            return int(i);
    }
    return -1;
}

void EnlightenSceneMapping::SetSingleSceneRange(int sceneHandle)
{
    m_SceneRanges.clear();
    if (m_Systems.empty())
        return;
    SceneRange range;
    range.sceneHandle = sceneHandle;
    range.firstIndex = 0;
    range.count = int32_t(m_Systems.size());
    m_SceneRanges.push_back(range);
}

SceneMappingOperations& GetSceneMappingOperations()
{
    static SceneMappingOperations operations;
    return operations;
}
