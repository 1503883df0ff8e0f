#include "Runtime/Camera/CullResults.h"

#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"

namespace
{
CullSceneFunction s_CullScene = nullptr;

enum { kMinRenderersPerMergeJob = 500 };

// Runs on the calling thread when the engine has no job queue (tools, tests).
void ForEach(JobFence& fence, JobForEachFunc function, void* data, int count, JobFence dependsOn = JobFence())
{
    if (count <= 0)
        return;
    if (GetJobQueue() == nullptr)
    {
        for (int i = 0; i < count; ++i)
            function(data, unsigned(i));
        return;
    }
    if (dependsOn.HasGroup())
        ScheduleJobForEachDepends(fence, function, data, count, dependsOn, nullptr);
    else
        ScheduleJobForEach(fence, function, data, count, nullptr);
}

void Wait(JobFence& fence)
{
    if (fence.HasGroup() || fence.HoldsFenceList())
        SyncFence(fence);
}

void FreeVisible(VisibleIndices& list)
{
    if (list.indices != nullptr)
        FreeWithLabel(list.indices, kMemTempJobAlloc);
    list = VisibleIndices();
}

// --- The stand-in scene cull: one job per renderer list.
struct StandInCullData
{
    CullResults* results;
};

void StandInCullJob(void* userData, unsigned list)
{
    CullResults& results = *static_cast<StandInCullData*>(userData)->results;
    const SceneCullingParameters& parameters = results.sceneCullParameters;
    const RendererCullData& input = parameters.renderers[list];
    VisibleIndices& output = results.visible[list];
    size_t count = 0;
    for (size_t i = 0; i < input.count; ++i)
        if (IsNodeVisibleStandIn(parameters, input.nodes[i], input.bounds[i]))
            output.indices[count++] = uint32_t(i);
    output.count = count;
}

StandInCullData s_StandInData; // main thread: one culling at a time

// --- The merge step.
struct MergeData
{
    CullResults* results;
    bool typeHasCallbacks[kRendererTypeCount];
    size_t listOffset[kCullListCount];
    JobRange ranges[kCullListCount][kMaxJobRanges];
    int rangeCount[kCullListCount];
    // Per range: the indices that need a notification.
    dynamic_array<uint32_t, kMemTempJobAlloc> recorded[kCullListCount][kMaxJobRanges];
    int currentList;
};

void MergeRangeJob(void* userData, unsigned rangeIndex)
{
    MergeData& data = *static_cast<MergeData*>(userData);
    const int list = data.currentList;
    CullResults& results = *data.results;
    const RendererCullData& input = results.sceneCullParameters.renderers[list];
    const VisibleIndices& visible = results.visible[list];
    const JobRange& range = data.ranges[list][rangeIndex];
    auto& recorded = data.recorded[list][rangeIndex];
    for (size_t k = range.start; k < range.start + range.count; ++k)
    {
        const SceneNode& node = input.nodes[visible.indices[k]];
        BaseRenderer* renderer = node.renderer;
        const uint32_t type = renderer->GetRendererType();
        if (node.needsWillRenderObject || (type < kRendererTypeCount && data.typeHasCallbacks[type]))
            recorded.push_back(uint32_t(k));
        VisibleNode& out = results.nodes[data.listOffset[list] + k];
        out.renderer = renderer;
        out.lodFade = 0.0f; // no LOD groups: no fade
    }
}

void RunMerge(MergeData& data)
{
    CullResults& results = *data.results;
    size_t total = 0;
    for (int list = 0; list < kCullListCount; ++list)
    {
        data.listOffset[list] = total;
        total += results.visible[list].count;
    }
    results.nodes.resize(total);
    GlobalEventCallbacks& callbacks = GetGlobalEventCallbacks();
    for (int t = 0; t < kRendererTypeCount; ++t)
        data.typeHasCallbacks[t] = callbacks.visibleRenderers[t].GetNumRegistered() > 0;
    for (int list = 0; list < kCullListCount; ++list)
    {
        const size_t count = results.visible[list].count;
        data.rangeCount[list] = 0;
        if (count == 0)
            continue;
        data.rangeCount[list] = BuildJobRanges(data.ranges[list], int(count), kMinRenderersPerMergeJob);
        data.currentList = list;
        JobFence fence;
        ForEach(fence, &MergeRangeJob, &data, data.rangeCount[list]);
        Wait(fence);
        results.mergeRangeJobCount += data.rangeCount[list];
        const RendererCullData& input = results.sceneCullParameters.renderers[list];
        for (int r = 0; r < data.rangeCount[list]; ++r)
        {
            for (uint32_t k : data.recorded[list][r])
            {
                const SceneNode& node = input.nodes[results.visible[list].indices[k]];
                if (node.needsWillRenderObject)
                    results.willRenderObject.push_back(node.renderer);
                const uint32_t type = node.renderer->GetRendererType();
                if (type < kRendererTypeCount && data.typeHasCallbacks[type])
                    results.rendererTypes[type].push_back(node.renderer);
            }
            data.recorded[list][r].clear();
            data.recorded[list][r].shrink_to_fit();
        }
    }
}
}

CullResults::CullResults() = default;

CullResults::~CullResults()
{
    WaitForJobs();
    for (VisibleIndices& list : visible)
        FreeVisible(list);
}

void CullResults::WaitForJobs()
{
    Wait(cullJobs);
    Wait(mergeJob);
    Wait(lightCullJobs);
    Wait(shadowSetupJobs);
}

void SetCullingPlanes(SceneCullingParameters& parameters, const Plane* planes, int count)
{
    parameters.planeCount = count;
    for (int i = 0; i < count && i < 6; ++i)
        parameters.planes[i] = planes[i];
    for (int block = 0; block < 2; ++block)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            int index = block * 4 + lane;
            if (index >= count)
                index = count - 1;
            const Plane& plane = planes[index < 0 ? 0 : index];
            parameters.planesSoA[block][lane] = plane.normal.x;
            parameters.planesSoA[block][4 + lane] = plane.normal.y;
            parameters.planesSoA[block][8 + lane] = plane.normal.z;
            parameters.planesSoA[block][12 + lane] = plane.distance;
        }
    }
}

void AllocateVisibleBuffers(CullResults& results)
{
    for (int list = 0; list < kCullListCount; ++list)
    {
        FreeVisible(results.visible[list]);
        const size_t count = results.sceneCullParameters.renderers[list].count;
        results.visible[list].capacity = count;
        if (count > 0)
            results.visible[list].indices =
                static_cast<uint32_t*>(MallocWithLabel(count * sizeof(uint32_t), 16, kMemTempJobAlloc, kAllocateDefault, "", __LINE__));
    }
}

bool IsNodeVisibleStandIn(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds)
{
    if (node.renderer == nullptr || (parameters.cullingMask & (1u << (node.layer & 31u))) == 0)
        return false;
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    for (int p = 0; p < parameters.planeCount; ++p)
    {
        const Plane& plane = parameters.planes[p];
        const float distance = Dot(plane.normal, c) + plane.distance;
        const float radius = std::fabs(plane.normal.x) * e.x + std::fabs(plane.normal.y) * e.y +
                             std::fabs(plane.normal.z) * e.z;
        if (distance + radius < 0.0f)
            return false;
    }
    const float far = parameters.layerFarDistances[node.layer & 31u];
    if (parameters.layerCull == kLayerCullSpherical && far > 0.0f)
    {
        const float reach = far + Magnitude(e);
        if (SqrMagnitude(c - parameters.position) > reach * reach)
            return false;
    }
    else if (parameters.layerCull == kLayerCullPlanar && parameters.planeCount >= 6)
    {
        // The far plane moved to the layer's own distance.
        const Plane& farPlane = parameters.planes[5];
        const float radius = std::fabs(farPlane.normal.x) * e.x + std::fabs(farPlane.normal.y) * e.y +
                             std::fabs(farPlane.normal.z) * e.z;
        if (Dot(farPlane.normal, c) + far + radius < 0.0f)
            return false;
    }
    return true;
}

void CullSceneStandIn(CullResults& results)
{
    s_StandInData.results = &results;
    ForEach(results.cullJobs, &StandInCullJob, &s_StandInData, kCullListCount);
}

void SetCullSceneFunction(CullSceneFunction function)
{
    s_CullScene = function;
}

CullingLightServices& GetCullingLightServices()
{
    static CullingLightServices services = {};
    return services;
}

void SendOnWillRenderObject(BaseRenderer* const* renderers, size_t count)
{
    if (count == 0)
        return;
    const bool hasScene = HasRendererScene();
    if (hasScene)
        GetRendererScene().SetPreventAddRemove(true);
    for (size_t i = 0; i < count; ++i)
    {
        Component* component = renderers[i]->GetRendererComponent();
        if (component != nullptr)
        {
            MessageData data;
            component->SendEngineMessage(kOnWillRenderObject, data);
        }
    }
    if (hasScene)
        GetRendererScene().SetPreventAddRemove(false);
}

void CompleteCulling(CullResults& results, Camera& camera)
{
    // 1-4: the renderer culling jobs, waited for before the notifications.
    if (s_CullScene != nullptr)
        s_CullScene(results);
    else
        CullSceneStandIn(results);
    Wait(results.cullJobs);

    // 5: the renderer scene learns what is visible.
    GetGlobalEventCallbacks().cullingFinished.Invoke(results, results.cullingParameters);

    // 2, 6: merge into visible nodes.
    MergeData* merge = VELMO_NEW(MergeData, kMemTempJobAlloc)();
    merge->results = &results;
    RunMerge(*merge);
    VELMO_DELETE(merge, kMemTempJobAlloc);

    // 3: lights (the lighting code fills them; none without it).
    if (results.sceneCullParameters.cullLights && GetCullingLightServices().cullLights != nullptr)
        GetCullingLightServices().cullLights(results, camera);

    // 7: the per-type lists.
    GlobalEventCallbacks& callbacks = GetGlobalEventCallbacks();
    for (int t = 0; t < kRendererTypeCount; ++t)
        if (!results.rendererTypes[t].empty())
            callbacks.visibleRenderers[t].Invoke(results.rendererTypes[t].data(), int(results.rendererTypes[t].size()),
                                                 camera);

    // 8
    SendOnWillRenderObject(results.willRenderObject.data(), results.willRenderObject.size());

    // 9: transform info into the start of every node.
    for (VisibleNode& node : results.nodes)
    {
        BaseRenderer* renderer = node.renderer;
        renderer->RefreshTransformInfoIfDirty();
        node.worldMatrix = renderer->GetWorldMatrix();
        node.worldAABB = renderer->GetCachedWorldAABB();
        node.localAABB = renderer->GetCachedLocalAABB();
        node.transformType = renderer->GetTransformType();
    }
}

const CameraShadowMapRecord* CameraShadowMapCache::Find(InstanceID light) const
{
    auto found = m_Records.find(light);
    return found != m_Records.end() ? &found->second : nullptr;
}

bool CameraShadowMapCache::Insert(InstanceID light, const CameraShadowMapRecord& record)
{
    return m_Records.emplace(light, record).second;
}

void CameraShadowMapCache::Clear(void (*release)(Object* renderTexture))
{
    if (release != nullptr)
        for (auto& entry : m_Records)
            if (entry.second.shadowMap != nullptr)
                release(entry.second.shadowMap);
    m_Records.clear();
}
