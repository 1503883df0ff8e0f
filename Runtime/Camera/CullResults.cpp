#include "Runtime/Camera/CullResults.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Intersection.h"

namespace
{
// Null selects CullSceneStandIn; CompleteCulling tests this on each run, so a change takes effect
// at the next culling.
CullSceneFunction s_CullScene = nullptr;

enum { kMinRenderersPerMergeJob = 500 };

// Runs on the calling thread when the engine has no job queue (tools, tests).
void ForEach(JobFence& fence, JobForEachFunc function, void* data, int count, JobFunc completion = nullptr)
{
    // With no work the completion does not run either, so a caller must already have left its
    // results in a valid empty state, as CullSceneStandIn does by zeroing the counts.
    if (count <= 0)
        return;
    if (GetJobQueue() == nullptr)
    {
        for (int i = 0; i < count; ++i)
            function(data, unsigned(i));
        // The inline path keeps the order of the job path: the completion sees the output of every
        // index. The fence stays untouched, so a later Wait on it has nothing to do.
        if (completion != nullptr)
            completion(data);
        return;
    }
    ScheduleJobForEach(fence, function, data, count, completion);
}

void Wait(JobFence& fence)
{
    // A fence that was never scheduled, for instance after an inline run or an empty count, is
    // skipped.
    if (fence.HasGroup() || fence.HoldsFenceList())
        SyncFence(fence);
}

void FreeVisible(VisibleIndices& list)
{
    if (list.indices != nullptr)
        FreeWithLabel(list.indices, kMemTempJobAlloc);
    // Resetting the pointer together with count and capacity lets the list be freed again or
    // refilled without a stale buffer or count.
    list = VisibleIndices();
}

// --- The stand-in scene cull: each renderer list split into ranges that
// run as jobs; every range writes its visible indices into its own part of
// the list's buffer, and the completion packs the parts in order.
enum { kMinRenderersPerCullJob = 1000 };

// A slice of one renderer list. The first three fields are set before scheduling; visible is
// written by the slice's own job and read by the pack step.
struct StandInRange
{
    int list;
    size_t start;
    size_t count;
    size_t visible;
};

struct StandInCullData
{
    CullResults* results;
    // Sized for every list being split into the maximum number of ranges, so appending the ranges
    // of all lists cannot run past the end.
    StandInRange ranges[int(kCullListCount) * int(kMaxJobRanges)];
    int rangeCount;
};

// The tests of IsNodeVisibleStandIn other than the frustum planes.
bool PassesStandInNodeTests(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds)
{
    // The layer is reduced to 0..31 before the shift, which keeps the shift defined and the index
    // into the 32 layer distances in bounds.
    if (node.renderer == nullptr || (parameters.cullingMask & (1u << (node.layer & 31u))) == 0)
        return false;
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    const float far = parameters.layerFarDistances[node.layer & 31u];
    if (parameters.layerCull == kLayerCullSpherical && far > 0.0f)
    {
        // The box is treated as the sphere around it, so a box partly within range is kept. With a
        // distance of 100 and an extent of (3, 4, 0) the reach is 105: a centre 104 away stays,
        // one 106 away goes. Comparing squares avoids a root, and in this mode a distance of 0
        // means no limit.
        const float reach = far + Magnitude(e);
        if (SqrMagnitude(c - parameters.position) > reach * reach)
            return false;
    }
    else if (parameters.layerCull == kLayerCullPlanar && parameters.planeCount >= 6 &&
             far < parameters.planes[5].distance)
    {
        // The far plane moved nearer, to the layer's own distance.
        const Plane& farPlane = parameters.planes[5];
        const float radius = std::fabs(farPlane.normal.x) * e.x + std::fabs(farPlane.normal.y) * e.y +
                             std::fabs(farPlane.normal.z) * e.z;
        if (Dot(farPlane.normal, c) + far + radius < 0.0f)
            return false;
    }
    return true;
}

void StandInCullJob(void* userData, unsigned index)
{
    StandInCullData& data = *static_cast<StandInCullData*>(userData);
    StandInRange& range = data.ranges[index];
    const SceneCullingParameters& parameters = data.results->sceneCullParameters;
    const RendererCullData& input = parameters.renderers[range.list];
    // The output slice begins at the same offset as the input slice. A range can never yield more
    // indices than it has renderers, so neighbouring jobs cannot overwrite each other.
    uint32_t* out = data.results->visible[range.list].indices + range.start;
    size_t count = 0;
    // Carries over between the two paths: the four-wide pass moves it to the first index it did
    // not test, and the plain loop at the end finishes from there. With too many planes for the
    // four-wide pass it stays at the start and the plain loop does the whole range.
    size_t i = range.start;
    const size_t end = range.start + range.count;
    // Four boxes at a time against the planes; only survivors' nodes are read.
    if (parameters.planeCount <= kMaxBroadcastPlanes)
    {
        BroadcastPlanes planes;
        PrepareBroadcastPlanes(reinterpret_cast<const Vector4f*>(&parameters.planesSoA[0][0]), parameters.planeCount,
                               planes);
        size_t survivors = 0;
        i = ForEachFourAABBsInsideBroadcastPlanes(input.bounds, i, end, planes,
                                                  [&](size_t k) { out[survivors++] = uint32_t(k); });
        // Then the node tests of the survivors, in place, asking for their
        // nodes (apart in memory) a few ahead.
        enum { kAhead = 8 };
        for (size_t s = 0; s < survivors && s < kAhead; ++s)
            __builtin_prefetch(&input.nodes[out[s]]);
        // Filtering in place works because count never exceeds s: a write lands on an entry
        // already read, and the prefetch looks only at later entries.
        for (size_t s = 0; s < survivors; ++s)
        {
            if (s + kAhead < survivors)
                __builtin_prefetch(&input.nodes[out[s + kAhead]]);
            const uint32_t k = out[s];
            // The planes were already tested for these boxes, so only the remaining node tests run
            // here; the tail loop needs the full test.
            if (PassesStandInNodeTests(parameters, input.nodes[k], input.bounds[k]))
                out[count++] = k;
        }
    }
    for (; i < end; ++i)
        if (IsNodeVisibleStandIn(parameters, input.nodes[i], input.bounds[i]))
            out[count++] = uint32_t(i);
    range.visible = count;
}

void StandInCullPack(void* userData)
{
    StandInCullData& data = *static_cast<StandInCullData*>(userData);
    for (int r = 0; r < data.rangeCount; ++r)
    {
        const StandInRange& range = data.ranges[r];
        VisibleIndices& visible = data.results->visible[range.list];
        // Closes the gaps between slices. If range 0 starts at 0 with 300 visible and range 1
        // starts at 1000 with 200, the second block moves down to 300 and the count becomes 500.
        // Source and target may overlap, hence memmove; a block already in place is left alone.
        // This relies on a list's ranges coming in ascending order of start.
        if (visible.count != range.start)
            memmove(visible.indices + visible.count, visible.indices + range.start, range.visible * sizeof(uint32_t));
        visible.count += range.visible;
    }
}

StandInCullData s_StandInData; // main thread: one culling at a time

// --- The merge step.
struct MergeData
{
    // Borrowed for the length of RunMerge; the merge data does not own the results.
    CullResults* results;
    // Taken once before the jobs start, so they read plain flags and not the callback registry.
    bool typeHasCallbacks[kRendererTypeCount];
    // Index in the node array where each list's visible nodes begin.
    size_t listOffset[kCullListCount];
    JobRange ranges[kCullListCount][kMaxJobRanges];
    int rangeCount[kCullListCount];
    // Per range: the indices that need a notification.
    dynamic_array<uint32_t, kMemTempJobAlloc> recorded[kCullListCount][kMaxJobRanges];
    // Shared by all jobs of a run, so it may change only after the previous list's fence has been
    // waited for.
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
    const size_t end = range.start + range.count;
    // The renderers lie apart in memory: ask for each a few ahead, also for
    // the transform information the main thread copies next.
    enum { kAhead = 8 };
    // Primes the first eight renderers; the main loop then stays eight ahead, so each renderer in
    // the range is requested once.
    for (size_t k = range.start; k < end && k < range.start + kAhead; ++k)
        input.nodes[visible.indices[k]].renderer->PrefetchVisibleNodeInfo();
    for (size_t k = range.start; k < end; ++k)
    {
        if (k + kAhead < end)
            input.nodes[visible.indices[k + kAhead]].renderer->PrefetchVisibleNodeInfo();
        const SceneNode& node = input.nodes[visible.indices[k]];
        BaseRenderer* renderer = node.renderer;
        const uint32_t type = renderer->GetRendererType();
        // Stores the position in the visible list, not the scene index. Pushing to the range's own
        // array needs no lock, and the type is checked against the count before it indexes the
        // flags.
        if (node.needsWillRenderObject || (type < kRendererTypeCount && data.typeHasCallbacks[type]))
            recorded.push_back(uint32_t(k));
        // List offset plus position gives every job a distinct slot. Only these three fields are
        // filled here; matrix, bounds and transform type stay unset until the end of
        // CompleteCulling.
        VisibleNode& out = results.nodes[data.listOffset[list] + k];
        out.renderer = renderer;
        out.lodFade = ComputeLODFadeValue(results.sceneCullParameters, node);
        out.extraLights = 0;
    }
}

void RunMerge(MergeData& data)
{
    CullResults& results = *data.results;
    size_t total = 0;
    for (int list = 0; list < kCullListCount; ++list)
    {
        // Running sum of the counts: lists with 3, 0 and 5 visible renderers get offsets 0, 3 and
        // 3, and the total is 8.
        data.listOffset[list] = total;
        total += results.visible[list].count;
    }
    // The array must reach its final size before any job runs, since the jobs write into its
    // elements and a later resize could move them.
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
        // A single range is not worth a job hand-over.
        if (data.rangeCount[list] == 1)
            MergeRangeJob(&data, 0);
        else
        {
            JobFence fence;
            ForEach(fence, &MergeRangeJob, &data, data.rangeCount[list]);
            // The recorded arrays are read just below and currentList changes on the next pass, so
            // all ranges of this list must be finished here.
            Wait(fence);
        }
        results.mergeRangeJobCount += data.rangeCount[list];
        const RendererCullData& input = results.sceneCullParameters.renderers[list];
        // Walking the ranges in order on the calling thread keeps the notification lists in
        // visible order, however the jobs were timed. A renderer can land in both the
        // OnWillRenderObject list and its type's list.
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
    // Running jobs may still read the parameters and write the index buffers, so they must end
    // before anything is released.
    WaitForJobs();
    // The hook gets the whole results object, so it runs while the buffers and members still
    // exist.
    if (shadowedLights != nullptr && GetSceneCullingHooks().releaseShadows != nullptr)
        GetSceneCullingHooks().releaseShadows(*this);
    for (VisibleIndices& list : visible)
        FreeVisible(list);
}

void CullResults::WaitForJobs()
{
    Wait(occlusionJobs);
    Wait(cullJobs);
    Wait(mergeJob);
    Wait(lightCullJobs);
    Wait(rendererLightJobs);
    Wait(shadowSetupJobs);
}

void SetCullingPlanes(SceneCullingParameters& parameters, const Plane* planes, int count)
{
    parameters.planeCount = count;
    // Only the first six planes are kept singly, and the distance tests read index 5 as the far
    // plane, so the caller's order matters. The transposed copy takes up to eight.
    for (int i = 0; i < count && i < 6; ++i)
        parameters.planes[i] = planes[i];
    static_assert(sizeof(parameters.planesSoA) == 8 * sizeof(Vector4f), "two groups of four rows");
    PrepareOptimizedPlanes(planes, std::min(count, 8), reinterpret_cast<Vector4f*>(&parameters.planesSoA[0][0]));
}

void AllocateVisibleBuffers(CullResults& results)
{
    for (int list = 0; list < kCullListCount; ++list)
    {
        FreeVisible(results.visible[list]);
        const size_t count = results.sceneCullParameters.renderers[list].count;
        // Room for every renderer being visible. The range jobs need this full size even when
        // little is visible, because each writes at its own start offset.
        results.visible[list].capacity = count;
        if (count > 0)
            results.visible[list].indices =
                static_cast<uint32_t*>(MallocWithLabel(count * sizeof(uint32_t), 16, kMemTempJobAlloc, kAllocateDefault, "", __LINE__));
    }
}

bool IsNodeVisibleStandIn(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds)
{
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    // Four planes at a time over the transposed copy (the last block repeats
    // the last plane, which changes nothing).
    const int blocks = (parameters.planeCount + 3) / 4;
#if defined(__SSE2__)
    const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
    const __m128 ex = _mm_set1_ps(e.x), ey = _mm_set1_ps(e.y), ez = _mm_set1_ps(e.z);
    // Clears the sign bit of each lane, which gives the absolute value of the plane normals.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int block = 0; block < blocks; ++block)
    {
        const float* p = parameters.planesSoA[block];
        const __m128 nx = _mm_loadu_ps(p), ny = _mm_loadu_ps(p + 4), nz = _mm_loadu_ps(p + 8);
        const __m128 distance = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_add_ps(_mm_mul_ps(nz, cz), _mm_loadu_ps(p + 12)));
        const __m128 radius = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, absMask), ex), _mm_mul_ps(_mm_and_ps(ny, absMask), ey)),
                                         _mm_mul_ps(_mm_and_ps(nz, absMask), ez));
        // One lane below zero is enough to reject, since the box then lies wholly outside that
        // plane. For normal (1, 0, 0), plane distance 0 and centre x = -3, an extent of 2 gives -1
        // and is culled, while 4 gives 1 and is kept. A box that just touches the plane gives 0
        // and is kept.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(distance, radius), _mm_setzero_ps())) != 0)
            return false;
    }
#else
    for (int block = 0; block < blocks; ++block)
    {
        const float* p = parameters.planesSoA[block];
        for (int lane = 0; lane < 4; ++lane)
        {
            const float distance = p[lane] * c.x + p[4 + lane] * c.y + p[8 + lane] * c.z + p[12 + lane];
            const float radius = std::fabs(p[lane]) * e.x + std::fabs(p[4 + lane]) * e.y + std::fabs(p[8 + lane]) * e.z;
            if (distance + radius < 0.0f)
                return false;
        }
    }
#endif
    return PassesStandInNodeTests(parameters, node, bounds);
}

void CullSceneStandIn(CullResults& results)
{
    StandInCullData& data = s_StandInData;
    // The job data is static because the jobs outlive this call. It must not be refilled before
    // results.cullJobs has been waited for.
    data.results = &results;
    data.rangeCount = 0;
    for (int list = 0; list < kCullListCount; ++list)
    {
        // The pack step adds to this count, so it has to start from zero.
        results.visible[list].count = 0;
        const size_t count = results.sceneCullParameters.renderers[list].count;
        // A list without a buffer counts as having nothing visible, so AllocateVisibleBuffers has
        // to come first.
        if (count == 0 || results.visible[list].indices == nullptr)
            continue;
        JobRange ranges[kMaxJobRanges];
        const int n = BuildJobRanges(ranges, int(count), kMinRenderersPerCullJob);
        for (int r = 0; r < n; ++r)
            data.ranges[data.rangeCount++] = {list, ranges[r].start, ranges[r].count, 0};
    }
    ForEach(results.cullJobs, &StandInCullJob, &data, data.rangeCount, &StandInCullPack);
}

float ComputeLODFadeValue(uint32_t groupIndex, uint32_t rendererMask, const uint8_t* masks, const float* fades)
{
    if (rendererMask == 0)
        return 0.0f;
    const uint32_t mask = masks[groupIndex];
    const int bits = __builtin_popcount(mask);
    const float fade = fades[groupIndex];
    // With a single current level the fade is a percentage, passed on negated to tell it from a
    // cross-fade: 0.25 becomes -0.25. A negative stored fade means none and gives 0.
    if (bits == 1)
        return fade >= 0.0f ? -fade : 0.0f;
    // A renderer that belongs to both fading levels is drawn in full throughout, so it gets no
    // fade.
    if (bits != 2 || (mask & rendererMask) == mask)
        return 0.0f;
    // A cross-fade between the two levels: the finer one takes the fade as
    // it is, the coarser its complement; the halves never meet.
    const uint32_t finer = mask & (0u - mask);
    float value = (rendererMask & finer) != 0 ? fade : 1.0f - fade;
    // Keeps the ends away from 0, which means no fade, and from 1: a fade of 0 gives 0.0001 for
    // the finer level and 0.9999 for the coarser one. Exactly 0.5 falls in the lower branch and
    // becomes 0.4999.
    if (value <= 0.5f)
        value = value < 0.0001f ? 0.0001f : (value > 0.4999f ? 0.4999f : value);
    else
        value = value < 0.5001f ? 0.5001f : (value > 0.9999f ? 0.9999f : value);
    return value;
}

float ComputeLODFadeValue(const SceneCullingParameters& parameters, const SceneNode& node)
{
    // Both the manager index and the group index are checked before use, so a node without LOD
    // data, or one pointing past the arrays, gets no fade.
    if (node.lodMask == 0 || node.lodManagerIndex >= parameters.lodArrayCount)
        return 0.0f;
    const LODDataArray& lod = parameters.lodArrays[node.lodManagerIndex];
    if (node.lodGroupIndex >= lod.count)
        return 0.0f;
    return ComputeLODFadeValue(node.lodGroupIndex, node.lodMask, lod.masks, lod.fades);
}

SceneCullingHooks& GetSceneCullingHooks()
{
    // Created zeroed on first use, so every hook starts as null. Callers get a reference to the
    // one table and install hooks by writing to it.
    static SceneCullingHooks hooks = {};
    return hooks;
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
    // Read once, so the unlock below always matches the lock even if a handler changes whether a
    // scene exists.
    const bool hasScene = HasRendererScene();
    // Message handlers can run arbitrary component code; blocking additions and removals keeps the
    // scene's renderer list stable while the raw pointers are walked.
    if (hasScene)
        GetRendererScene().SetPreventAddRemove(true);
    for (size_t i = 0; i < count; ++i)
    {
        Component* component = renderers[i]->GetRendererComponent();
        // A renderer without a component has no one to receive the message and is skipped.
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
    // Indices and counts are final only after the pack step, and both the cullingFinished
    // callbacks and the merge depend on them.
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
    // The lists were filled from the flags taken in RunMerge, so a type whose first callback is
    // registered after that has an empty list and is skipped in this culling.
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
        // Runs after the callbacks and OnWillRenderObject so that transforms changed by their
        // handlers reach the nodes. The refresh has to precede the cached reads below. Visibility
        // is not tested again.
        renderer->RefreshTransformInfoIfDirty();
        node.worldMatrix = renderer->GetWorldMatrix();
        node.worldAABB = renderer->GetCachedWorldAABB();
        node.localAABB = renderer->GetCachedLocalAABB();
        node.transformType = renderer->GetTransformType();
    }

    // The per-renderer light lists, when the camera is lit.
    if (results.sceneCullParameters.cullLights && GetSceneCullingHooks().scheduleRendererLights != nullptr)
        GetSceneCullingHooks().scheduleRendererLights(results);
    // Comes after the light list hook, as the shadow hook is meant to follow those lists.
    if (results.sceneCullParameters.cullLights && GetSceneCullingHooks().prepareShadows != nullptr)
        GetSceneCullingHooks().prepareShadows(results, camera);
}

const ShadowMapData* CameraShadowMapCache::Find(InstanceID light) const
{
    auto found = m_Records.find(light);
    // The pointer refers to the stored record and stays valid across later inserts, since map
    // entries do not move; Clear ends its life.
    return found != m_Records.end() ? &found->second : nullptr;
}

bool CameraShadowMapCache::Insert(InstanceID light, const ShadowMapData& record)
{
    // For a light that already has a record nothing is stored, so the shadow map in the rejected
    // record stays with the caller.
    return m_Records.emplace(light, record).second;
}

void CameraShadowMapCache::Clear(void (*release)(Object* renderTexture))
{
    // With a null release function the records are dropped without handing back their textures.
    // Records without a shadow map are passed over, so release is never called with null.
    if (release != nullptr)
        for (auto& entry : m_Records)
            if (entry.second.shadowMap != nullptr)
                release(entry.second.shadowMap);
    m_Records.clear();
}
