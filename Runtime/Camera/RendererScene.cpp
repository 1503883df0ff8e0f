#include "Runtime/Camera/RendererScene.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
RendererScene* s_Scene = nullptr;

void NotifyVisibleCallback(CullResults& results, const CullingParameters&)
{
    if (s_Scene == nullptr)
        return;
    const VisibleIndices& statics = results.visible[kCullListStatic];
    const VisibleIndices& dynamics = results.visible[kCullListDynamic];
    s_Scene->NotifyVisible(statics.indices, int(statics.count), dynamics.indices, int(dynamics.count));
}

SceneNode MakeNode(BaseRenderer* renderer, uint32_t layer)
{
    SceneNode node = {};
    node.renderer = renderer;
    node.layer = layer;
    node.targetSlot = -1;
    return node;
}

void TellHandle(BaseRenderer* renderer, int handle)
{
    if (renderer != nullptr)
        renderer->SetSceneHandle(handle);
}
}

RendererSceneServices& GetRendererSceneServices()
{
    static RendererSceneServices services = {};
    return services;
}

RendererScene::RendererScene()
{
    GetGlobalEventCallbacks().cullingFinished.Register(&NotifyVisibleCallback);
}

RendererScene::~RendererScene()
{
    GetGlobalEventCallbacks().cullingFinished.Unregister(&NotifyVisibleCallback);
    m_IntermediateRenderers.Clear(0);
    DropOcclusionData();
}

int RendererScene::AddRenderer(BaseRenderer* renderer)
{
    if (m_Lock > 0)
        return -1;
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    const int handle = int(m_Nodes.size());
    m_Nodes.push_back(MakeNode(renderer, uint32_t(renderer->GetLayer())));
    m_Bounds.push_back(bounds);
    m_Visibility.push_back(0);
    return handle;
}

BaseRenderer* RendererScene::RemoveRenderer(int handle)
{
    if (handle < 0 || size_t(handle) >= m_Nodes.size())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    SceneNode& node = m_Nodes[size_t(handle)];
    BaseRenderer* renderer = node.renderer;
    if (m_Lock > 0)
    {
        m_PendingRemovals.push_back(uint32_t(handle));
        node.pendingRemoval = 1;
        return renderer;
    }
    if (handle < m_StaticCount)
    {
        m_Visibility[size_t(handle)] = 0;
        node.renderer = nullptr;
        node.boundsDirty = 0;
        return renderer;
    }
    const size_t last = m_Nodes.size() - 1;
    if (size_t(handle) != last && m_Nodes[last].renderer != nullptr)
    {
        m_Nodes[size_t(handle)] = m_Nodes[last];
        m_Bounds[size_t(handle)] = m_Bounds[last];
        m_Visibility[size_t(handle)] = m_Visibility[last] != 0 ? 1 : 0;
        if (m_Nodes[size_t(handle)].boundsDirty)
            m_DirtyBounds.push_back(uint32_t(handle));
        TellHandle(m_Nodes[size_t(handle)].renderer, handle);
    }
    m_Nodes.pop_back();
    m_Bounds.pop_back();
    m_Visibility.pop_back();
    return renderer;
}

void RendererScene::SetPreventAddRemove(bool prevent)
{
    m_Lock += prevent ? 1 : -1;
}

void RendererScene::ApplyPendingRemovals()
{
    if (m_PendingRemovals.empty())
        return;
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    dynamic_array<uint32_t, kMemDynamicArray> pending;
    pending.swap(m_PendingRemovals);
    for (size_t i = pending.size(); i-- > 0;)
    {
        if (pending[i] < m_Nodes.size())
            m_Nodes[pending[i]].pendingRemoval = 0;
        RemoveRenderer(int(pending[i]));
    }
}

void RendererScene::MarkBoundsDirty(int handle)
{
    if (handle < 0 || size_t(handle) >= m_Nodes.size() || m_Nodes[size_t(handle)].boundsDirty)
        return;
    m_Nodes[size_t(handle)].boundsDirty = 1;
    m_DirtyBounds.push_back(uint32_t(handle));
}

void RendererScene::RefreshMovedBounds(const uint32_t* handles, size_t count)
{
    // The renderers lie apart in memory: ask for each a few ahead, one link
    // nearer each step, so every read finds its line arrived and still in
    // the first-level cache (asking for all first left them in the second).
    enum { kStep = 8, kDepths = BaseRenderer::kTransformInfoPrefetchDepths };
    SceneNode* nodes = m_Nodes.data();
    for (int depth = 0; depth < kDepths; ++depth)
        for (size_t i = 0; i < count && i < size_t(kDepths - depth) * kStep; ++i)
            nodes[handles[i]].renderer->PrefetchTransformInfo(depth);
    for (size_t i = 0; i < count; ++i)
    {
        for (int depth = 0; depth < kDepths; ++depth)
        {
            const size_t ahead = i + size_t(kDepths - depth) * kStep;
            if (ahead < count)
                nodes[handles[ahead]].renderer->PrefetchTransformInfo(depth);
        }
        SceneNode& node = nodes[handles[i]];
        if (node.renderer->RefreshMovedTransformInfo())
        {
            m_Bounds[handles[i]] = node.renderer->GetCachedWorldAABB();
            node.boundsDirty = 0;
        }
    }
}

namespace
{
// Below this many per job the hand-over costs more than it saves.
enum { kMinMovedBoundsPerJob = 64 };

struct MovedBoundsJobData
{
    RendererScene* scene;
    const uint32_t* handles;
    JobRange ranges[kMaxJobRanges];
};

void MovedBoundsJob(void* userData, unsigned index)
{
    MovedBoundsJobData& data = *static_cast<MovedBoundsJobData*>(userData);
    const JobRange& range = data.ranges[index];
    data.scene->RefreshMovedBounds(data.handles + range.start, range.count);
}
}

void RendererScene::UpdateDirtyBounds()
{
    // Pack the live dirty nodes, each once (2 marks a node already taken:
    // removals may have listed a handle twice).
    size_t packed = 0;
    for (size_t k = 0; k < m_DirtyBounds.size(); ++k)
    {
        const uint32_t handle = m_DirtyBounds[k];
        if (handle >= m_Nodes.size() || m_Nodes[handle].boundsDirty != 1)
            continue;
        SceneNode& node = m_Nodes[handle];
        if (node.renderer == nullptr)
        {
            node.boundsDirty = 0;
            continue;
        }
        node.boundsDirty = 2;
        m_DirtyBounds[packed++] = handle;
    }
    m_DirtyBounds.resize(packed);

    // Moved renderers that can, on the job workers when there are enough of
    // them to pay for waking one; nothing else changes the scene or any
    // transform meanwhile. Many small ranges: the main thread takes what the
    // workers have not reached, so a late worker delays the pass by one range
    // at most.
    const int jobs = packed >= kMinMovedBoundsForJobs && GetJobQueue() != nullptr && GetJobQueueThreadCount() > 0
                         ? std::min(int(packed) / kMinMovedBoundsPerJob, int(kMaxJobRanges))
                         : 1;
    if (jobs > 1)
    {
        MovedBoundsJobData data;
        data.scene = this;
        data.handles = m_DirtyBounds.data();
        BuildJobRangesForJobCount(data.ranges, int(packed), jobs);
        JobFence fence;
        ScheduleJobForEach(fence, &MovedBoundsJob, &data, jobs, nullptr);
        SyncFence(fence);
    }
    else
        RefreshMovedBounds(m_DirtyBounds.data(), packed);

    // The rest through their own refresh, which may reach scripts: re-check
    // every handle, and read the list by index (a removal may append).
    for (size_t k = 0; k < m_DirtyBounds.size(); ++k)
    {
        const uint32_t handle = m_DirtyBounds[k];
        if (handle >= m_Nodes.size())
            continue;
        SceneNode& node = m_Nodes[handle];
        if (!node.boundsDirty)
            continue;
        if (node.renderer != nullptr)
            node.renderer->GetWorldAABB(m_Bounds[handle]);
        node.boundsDirty = 0;
    }
    m_DirtyBounds.clear();
}

void RendererScene::NotifyInvisible()
{
    static_assert(kVisibleThisFrame == 1 && kVisibleLastFrame == 2, "the eight-at-a-time ageing below");
    const uint64_t kOnes = 0x0101010101010101ull;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        // Eight nodes at a time while none of them was seen only last frame
        // (no notification, so nothing can change the arrays meanwhile).
        while (i + 8 <= m_Nodes.size() && i + 8 <= m_Visibility.size())
        {
            uint64_t states;
            memcpy(&states, m_Visibility.data() + i, 8);
            const uint64_t lastFrameOnly = states ^ (kOnes * kVisibleLastFrame); // zero bytes where equal
            if (((lastFrameOnly - kOnes) & ~lastFrameOnly & (kOnes << 7)) != 0)
                break;
            states = (states & (kOnes * kVisibleThisFrame)) << 1;
            memcpy(m_Visibility.data() + i, &states, 8);
            i += 8;
        }
        if (i >= m_Nodes.size())
            break;
        uint8_t& visibility = m_Visibility[i];
        if (visibility == kVisibleLastFrame && m_Nodes[i].renderer != nullptr)
            m_Nodes[i].renderer->RendererBecameInvisible();
        // Not locked: a script may remove renderers from the callback.
        if (i < m_Visibility.size())
            m_Visibility[i] = uint8_t((m_Visibility[i] & kVisibleThisFrame) << 1);
    }
}

void RendererScene::NotifyVisible(const uint32_t* staticIndices, int staticCount, const uint32_t* dynamicIndices,
                                  int dynamicCount)
{
    for (int i = 0; i < staticCount; ++i)
        if (staticIndices[i] < m_Visibility.size())
            m_Visibility[staticIndices[i]] |= kVisibleThisFrame;
    for (int i = 0; i < dynamicCount; ++i)
    {
        const size_t index = size_t(m_StaticCount) + dynamicIndices[i];
        if (index < m_Visibility.size())
            m_Visibility[index] |= kVisibleThisFrame;
    }
    // Only nodes listed now can read exactly 1 (one seen by an earlier camera
    // this frame already has its notification bit), and the lists ascend
    // with the static ones first: walking them keeps node order.
    SetPreventAddRemove(true);
    for (int pass = 0; pass < 2; ++pass)
    {
        const uint32_t* indices = pass == 0 ? staticIndices : dynamicIndices;
        const int count = pass == 0 ? staticCount : dynamicCount;
        const size_t offset = pass == 0 ? 0 : size_t(m_StaticCount);
        for (int k = 0; k < count; ++k)
        {
            const size_t i = offset + indices[k];
            if (i < m_Visibility.size() && m_Visibility[i] == kVisibleThisFrame && m_Nodes[i].renderer != nullptr)
            {
                m_Nodes[i].renderer->RendererBecameVisible();
                // A callback may only queue removals: the arrays stay.
                m_Visibility[i] |= kBecameVisibleSent;
            }
        }
    }
    SetPreventAddRemove(false);
}

void RendererScene::SwapNodes(size_t a, size_t b)
{
    std::swap(m_Nodes[a], m_Nodes[b]);
    std::swap(m_Bounds[a], m_Bounds[b]);
    std::swap(m_Visibility[a], m_Visibility[b]);
    TellHandle(m_Nodes[a].renderer, int(a));
    TellHandle(m_Nodes[b].renderer, int(b));
}

void RendererScene::DropOcclusionData()
{
    m_OcclusionData = nullptr;
    m_StaticCount = 0;
    for (SceneNode& node : m_Nodes)
        node.targetSlot = -1;
    for (size_t i = 0; i < m_Nodes.size();)
    {
        if (m_Nodes[i].renderer == nullptr)
            RemoveRenderer(int(i)); // re-examine i: the last node moved in
        else
            ++i;
    }
}

void RendererScene::ApplyPendingOcclusionData()
{
    if (!m_OcclusionDataDirty)
        return;
    m_OcclusionDataDirty = false;
    UpdateDirtyBounds();
    DropOcclusionData();
    const RendererSceneOcclusionData* data =
        GetRendererSceneServices().getOcclusionData != nullptr ? GetRendererSceneServices().getOcclusionData() : nullptr;
    if (data == nullptr)
        return;
    for (int i = 0; i < data->objectCount; ++i)
    {
        if (i >= data->staticRendererIDCount)
            continue;
        int handle = -1;
        BaseRenderer* renderer = GetRendererSceneServices().findRenderer != nullptr
                                     ? GetRendererSceneServices().findRenderer(data->staticRendererIDs[i])
                                     : nullptr;
        if (renderer != nullptr)
            handle = renderer->GetSceneHandle();
        if (handle < 0 || size_t(handle) >= m_Nodes.size())
        {
            handle = int(m_Nodes.size());
            m_Nodes.push_back(MakeNode(nullptr, 0));
            m_Bounds.push_back(AABB());
            m_Visibility.push_back(0);
        }
        m_Nodes[size_t(handle)].targetSlot = i;
    }
    for (size_t j = 0; j < m_Nodes.size(); ++j)
    {
        int32_t target = m_Nodes[j].targetSlot;
        while (target != -1 && size_t(target) != j)
        {
            SwapNodes(j, size_t(target));
            target = m_Nodes[j].targetSlot;
        }
    }
    m_OcclusionData = data;
    m_StaticCount = data->objectCount;
}

RendererScene& GetRendererScene()
{
    return *s_Scene;
}

bool HasRendererScene()
{
    return s_Scene != nullptr;
}

void InitializeRendererScene()
{
    if (s_Scene == nullptr)
        s_Scene = VELMO_NEW(RendererScene, kMemRenderer)();
}

void CleanupRendererScene()
{
    if (s_Scene != nullptr)
        VELMO_DELETE(s_Scene, kMemRenderer);
    s_Scene = nullptr;
}
