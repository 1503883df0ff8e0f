/*
 * Tests renderers against a camera's planes, layers, LOD masks and distances, and turns each
 * renderer list into a packed array of visible indices. The predicates judge a single node and its
 * bounds, and the index-list functions apply them through one in-place compaction.
 * ScheduleRendererCulling splits each non-empty list into ranges: a job per range writes survivors
 * into its own window, then a combine closes the gaps, sets the count and frees the job data.
 * InstallSceneCulling must run first for camera culling to reach this code, since it registers the
 * entry points and the delta time source.
 */
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/RenderLoops/ShadowedLights.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/RenderLoops/CullingGroup.h"
#include "Runtime/RenderLoops/LODGroupManager.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Threads/Clock.h"

namespace
{
// The grouped planes of the parameters as the four-lane rows of Math.
const Vector4f* GroupedPlanes(const SceneCullingParameters& parameters)
{
    // The cast below reads the plane floats as eight Vector4f rows, so a change in the array's
    // size has to stop the build here.
    static_assert(sizeof(parameters.planesSoA) == 8 * sizeof(Vector4f), "two groups of four rows");
    return reinterpret_cast<const Vector4f*>(&parameters.planesSoA[0][0]);
}

// Filters in place. The write position never passes the read position, so no unread index is
// overwritten, and order is kept. Example: {4, 7, 9} with 7 rejected becomes {4, 9, 9} and the
// answer is 2; entries past the answer are stale.
template <typename Keep>
size_t Compact(uint32_t* indices, size_t count, Keep keep)
{
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (keep(indices[i]))
            indices[kept++] = indices[i];
    return kept;
}

// True only when the box lies wholly outside the plane; a box that straddles it still counts as in
// front.
bool IsBehindPlane(const AABB& bounds, const Plane& plane)
{
    return !IntersectAABBPlanes(bounds, &plane, 1);
}
}

bool IsVisibleByLayerAndLOD(const SceneCullingParameters& parameters, const SceneNode& node)
{
    // Masking with 31 keeps the shift inside 32 bits, where a larger shift would be undefined.
    if ((parameters.cullingMask & (1u << (node.layer & 31u))) == 0)
        return false;
    if (node.renderer == nullptr || node.pendingRemoval != 0)
        return false;
    // A zero mask means the node belongs to no LOD group, so the manager and group indices below
    // are not read for it.
    if (node.lodMask == 0)
        return true;
    // Both indices are checked before the mask is read, so a node whose manager or group has no
    // entry in these arrays is hidden rather than read out of bounds.
    if (node.lodManagerIndex >= parameters.lodArrayCount)
        return false;
    const LODDataArray& lod = parameters.lodArrays[node.lodManagerIndex];
    // One shared bit is enough. With a group mask of 0x02, a node mask of 0x06 passes and 0x04
    // fails.
    return node.lodGroupIndex < lod.count && (lod.masks[node.lodGroupIndex] & node.lodMask) != 0;
}

bool IsWithinLayerCullDistance(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds)
{
    const float distance = parameters.layerFarDistances[node.layer & 31u];
    // Measures to the centre of the box, not its nearest point, and compares squares to avoid a
    // root. With a limit of 50, a centre 60 away gives 3600 > 2500 and is culled, even if the box
    // reaches closer.
    if (parameters.layerCull == kLayerCullSpherical)
        return distance == 0.0f || SqrMagnitude(bounds.m_Center - parameters.position) <= distance * distance;
    // Plane 5 is read here, so at least six planes are needed; with fewer the distance test is
    // skipped. Only the plane's offset is replaced, its direction stays.
    if (parameters.layerCull == kLayerCullPlanar && parameters.planeCount >= 6)
        return !IsBehindPlane(bounds, Plane(parameters.planes[5].normal, distance));
    return true;
}

size_t CullIndicesByLayerLODAndDistance(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                        const AABB* bounds, uint32_t* indices, size_t count)
{
    return Compact(indices, count, [&](uint32_t i) {
        // The layer and LOD test goes first because it rejects null renderers and needs no bounds.
        return IsVisibleByLayerAndLOD(parameters, nodes[i]) && IsWithinLayerCullDistance(parameters, nodes[i], bounds[i]);
    });
}

bool IsShadowCaster(const ShadowCasterCullValues& values, const SceneNode& node, const AABB& bounds)
{
    // The renderer is checked for null before its shadow mode and lightmap index are read.
    const BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || renderer->GetShadowCastingMode() == kShadowCastingOff)
        return false;
    // Both markers (0xFFFE realtime only, 0xFFFF none) are unlit by lightmaps.
    if (values.skipLightmapped && IsLightmappedIndex(renderer->GetLightmapIndex()))
        return false;
    const uint32_t layer = node.layer & 31u;
    if ((values.casterCullingMask & (1u << layer)) == 0)
        return false;
    // Zero means no limit in both the spherical and the planar mode, so the return below must come
    // before either test.
    const float distance = values.layerCullDistances[layer];
    if (distance == 0.0f)
        return true;
    if (values.layerCullSpherical)
        return SqrMagnitude(bounds.m_Center - values.eyePosition) <= distance * distance;
    // The layer distance is added to the base offset, which moves the far plane along its own
    // normal for this layer.
    return !IsBehindPlane(bounds, Plane(values.farPlane.normal, values.farPlaneBase + distance));
}

size_t CullShadowCasters(const ShadowCasterCullValues& values, const SceneNode* nodes, const AABB* bounds,
                         uint32_t* indices, size_t count)
{
    return Compact(indices, count, [&](uint32_t i) { return IsShadowCaster(values, nodes[i], bounds[i]); });
}

size_t CullShadowCastersInSphere(const ShadowCasterCullValues& values, const Sphere& lightSphere, const SceneNode* nodes,
                                 const AABB* bounds, uint32_t* indices, size_t count)
{
    return Compact(indices, count, [&](uint32_t i) {
        // The caster test runs first, so the sphere test is spent only on renderers that can cast.
        return IsShadowCaster(values, nodes[i], bounds[i]) && IntersectAABBSphere(bounds[i], lightSphere);
    });
}

size_t CullShadowCastersInSpotFrustum(const ShadowCasterCullValues& values, const Plane planes[6],
                                      const Matrix4x4f& lightClip, const SceneNode* nodes, const AABB* bounds,
                                      uint32_t* indices, size_t count)
{
    return Compact(indices, count, [&](uint32_t i) {
        // The world-space box gives a cheap rejection before a matrix product and six plane
        // extractions are spent on the renderer.
        if (!IsShadowCaster(values, nodes[i], bounds[i]) || !IntersectAABBPlanes(bounds[i], planes, 6))
            return false;
        // The same frustum in the renderer's object space, against its
        // local box: rotated renderers get a tighter test.
        const BaseRenderer* renderer = nodes[i].renderer;
        Plane local[6];
        // Planes taken from the light clip matrix times the world matrix are already in object
        // space, so the local box is tested without being transformed.
        ExtractProjectionPlanes(lightClip * renderer->GetWorldMatrix(), local);
        return IntersectAABBPlanes(renderer->GetCachedLocalAABB(), local, 6);
    });
}

bool IsInShadowRange(const AABB& worldBounds, const ShadowRangeValues& values)
{
    if (!values.useCullSphere)
        return IntersectAABBPlanes(worldBounds, &values.farPlane, 1);
    // A centre inside the sphere accepts at once. Otherwise the box may still reach in, which the
    // full test below decides.
    const float radius = values.cullSphere.radius;
    if (SqrMagnitude(worldBounds.m_Center - values.cullSphere.center) < radius * radius)
        return true;
    return IntersectAABBSphere(worldBounds, values.cullSphere);
}

void CullSpheresByPlanes(const SceneCullingParameters& parameters, const Sphere* spheres, uint8_t* states, size_t count,
                         bool clearOutside)
{
    const Vector4f* rows = GroupedPlanes(parameters);
    // The planes are stored in groups of four, so the grouped test takes a rounded count.
    const int rounded = RoundUpPlaneCount(parameters.planeCount);
    for (size_t i = 0; i < count; ++i)
    {
        // Only bit 7 changes: 0x03 becomes 0x83 when inside, and 0x83 goes back to 0x03 when
        // cleared. Without clearOutside, a bit set by an earlier call survives.
        if (IntersectSphereOptimizedPlanes(spheres[i], rows, rounded))
            states[i] |= 0x80u;
        else if (clearOutside)
            states[i] &= 0x7Fu;
    }
}

int BuildRendererCullingRanges(JobRange* ranges, int count, int workerCount)
{
    return BuildJobRangesForJobCount(ranges, count,
                                     CalculateJobCountForRange(count, kMinRenderersPerCullingJob, workerCount));
}

namespace
{
// One list's jobs: each range writes its survivors into its own window of
// the list's visible indices; the combine packs the windows.
struct ListCullingJobData
{
    // Held by pointer, so the parameters and the visible indices must outlive the jobs.
    const SceneCullingParameters* parameters;
    VisibleIndices* visible;
    int list;
    bool occlusion;
    int rangeCount;
    JobRange ranges[kMaxJobRanges];
    // One slot per range, written only by that range's job, so the jobs need no lock.
    size_t survivors[kMaxJobRanges];
};

void RendererCullingJob(void* userData, unsigned index)
{
    ListCullingJobData& data = *static_cast<ListCullingJobData*>(userData);
    // The occlusion module fills the static list itself (none here).
    if (data.occlusion && data.list == kCullListStatic)
        return;
    const SceneCullingParameters& parameters = *data.parameters;
    const RendererCullData& input = parameters.renderers[data.list];
    const JobRange& range = data.ranges[index];
    // The window starts at the range's own offset. A range yields at most as many survivors as it
    // has renderers, so neighbouring windows stay apart.
    uint32_t* out = data.visible->indices + range.start;
    // The layer and LOD, plane and layer-distance tests in one pass over the range.
    const Vector4f* rows = GroupedPlanes(parameters);
    const int rounded = RoundUpPlaneCount(parameters.planeCount);
    const bool distances = parameters.layerCull == kLayerCullSpherical || parameters.layerCull == kLayerCullPlanar;
    auto passesNodeTests = [&](size_t i) {
        return IsVisibleByLayerAndLOD(parameters, input.nodes[i]) &&
               (!distances || IsWithinLayerCullDistance(parameters, input.nodes[i], input.bounds[i]));
    };
    size_t count = 0;
    // Shared by both loops below: the four-wide pass answers where it stopped and the single loop
    // goes on from there. In a range of 10, two groups of four leave the last two to the single
    // loop. With too many planes to broadcast, the single loop does the whole range.
    size_t i = range.start;
    const size_t end = range.start + range.count;
    // Four boxes at a time against the planes first; only their survivors'
    // nodes are read.
    if (parameters.planeCount <= kMaxBroadcastPlanes)
    {
        BroadcastPlanes planes;
        PrepareBroadcastPlanes(rows, parameters.planeCount, planes);
        i = ForEachFourAABBsInsideBroadcastPlanes(input.bounds, i, end, planes, [&](size_t k) {
            if (passesNodeTests(k))
                out[count++] = uint32_t(k);
        });
    }
    for (; i < end; ++i)
    {
        if (IntersectAABBOptimizedPlanes(input.bounds[i], rows, rounded) && passesNodeTests(i))
            out[count++] = uint32_t(i);
    }
    // The callback sees only this range's survivors and edits them in place. Its answer becomes
    // the range's count, so it must not exceed the count passed in. It may run on several workers
    // at once with the same user data.
    if (parameters.customCull.function != nullptr)
        count = parameters.customCull.function(input.nodes, input.bounds, out, count, parameters.customCull.userData);
    data.survivors[index] = count;
}

// Runs once per list, after all of its ranges, because it reads every survivor count.
void RendererCullingCombine(void* userData)
{
    ListCullingJobData* data = static_cast<ListCullingJobData*>(userData);
    VisibleIndices& visible = *data->visible;
    if (data->occlusion && data->list == kCullListStatic)
    {
        const RendererCullData& input = data->parameters->renderers[data->list];
        // For this list the count on entry is an input: the indices must already be filled, and
        // only the layer, LOD and distance tests are applied to them.
        visible.count = CullIndicesByLayerLODAndDistance(*data->parameters, input.nodes, input.bounds, visible.indices,
                                                         visible.count);
    }
    else
    {
        size_t total = 0;
        for (int r = 0; r < data->rangeCount; ++r)
        {
            const size_t start = data->ranges[r].start;
            // Ranges are packed in ascending order, so data only moves down. Ranges starting at 0
            // and 256 with 100 and 50 survivors copy 50 indices from 256 to 100, for a count of
            // 150. Source and target can overlap, hence memmove. A window already in place is left
            // alone.
            if (start != total && data->survivors[r] != 0)
                memmove(visible.indices + total, visible.indices + start, data->survivors[r] * sizeof(uint32_t));
            total += data->survivors[r];
        }
        visible.count = total;
    }
    // The combine owns the job data at this point, so nothing may use it afterwards.
    VELMO_DELETE(data, kMemTempJobAlloc);
}
}

void ScheduleRendererCulling(JobFence& fence, const JobFence& dependency, const SceneCullingParameters& parameters,
                             VisibleIndices visible[kCullListCount], bool occlusion)
{
    JobQueue* queue = GetJobQueue();
    const int workers = queue != nullptr ? GetJobQueueThreadCount() : 0;
    ListCullingJobData* lists[kCullListCount];
    int listCount = 0;
    for (int list = 0; list < kCullListCount; ++list)
    {
        const size_t count = parameters.renderers[list].count;
        if (count == 0 || visible[list].indices == nullptr)
        {
            // Clears the count left from an earlier cull, since no combine will run for this list.
            visible[list].count = 0;
            continue;
        }
        ListCullingJobData* data = VELMO_NEW(ListCullingJobData, kMemTempJobAlloc)();
        data->parameters = &parameters;
        data->visible = &visible[list];
        data->list = list;
        data->occlusion = occlusion;
        // The occluded static list gets a single range because its job returns at once and the
        // combine does the filtering.
        data->rangeCount = occlusion && list == kCullListStatic
                               ? BuildJobRangesForJobCount(data->ranges, int(count), 1)
                               : BuildRendererCullingRanges(data->ranges, int(count), workers);
        lists[listCount++] = data;
    }
    // Nothing was scheduled, so the fence is left as the caller passed it.
    if (listCount == 0)
        return;
    if (queue == nullptr)
    {
        // Tools and tests without workers: the same steps in place.
        for (int i = 0; i < listCount; ++i)
        {
            for (int r = 0; r < lists[i]->rangeCount; ++r)
                RendererCullingJob(lists[i], unsigned(r));
            // Deletes lists[i], so it has to follow the last range.
            RendererCullingCombine(lists[i]);
        }
        return;
    }
    if (listCount == 1)
    {
        // One group needs no list and no job waiting for it.
        ScheduleJobForEachDepends(fence, &RendererCullingJob, lists[0], lists[0]->rangeCount, dependency,
                                  &RendererCullingCombine);
        return;
    }
    // The group count is given up front, so exactly listCount groups must be added before the list
    // is closed.
    CreateFenceList(fence, listCount);
    for (int i = 0; i < listCount; ++i)
        AddToFenceList(fence, &RendererCullingJob, lists[i], lists[i]->rangeCount, dependency, &RendererCullingCombine);
    CloseFenceList(fence);
}

void CullSceneWithRendererCulling(CullResults& results)
{
    // No occlusion module exists, so the occlusion path stays off.
    ScheduleRendererCulling(results.cullJobs, results.occlusionJobs, results.sceneCullParameters, results.visible, false);
}

namespace
{
// Null until InstallSceneCulling sets it; LOD preparation then gets a delta of 0.
float (*s_DeltaTime)() = nullptr;

void PrepareCameraLODArrays(CullResults& results, Camera& camera)
{
    PrepareLODArrays(results, camera, s_DeltaTime != nullptr ? s_DeltaTime() : 0.0f, GetTimeSinceStartup());
}

void CullCameraCullingGroups(CullResults& results, Camera& camera)
{
    // Without a manager there are no groups to cull, and the results stay untouched.
    if (CullingGroupManager* manager = GetCullingGroupManagerPtr())
        CullCullingGroups(*manager, results.sceneCullParameters, camera.GetInstanceID(), results);
}

void ForgetCamera(Camera& camera)
{
    // Drops the LOD state kept under this camera's address when the camera is destroyed.
    if (LODGroupManager* manager = GetLODGroupManagerPtr())
        manager->RemoveCameraLOD(&camera);
}
}

void InstallSceneCulling(float (*deltaTime)())
{
    s_DeltaTime = deltaTime;
    SetCullSceneFunction(&CullSceneWithRendererCulling);
    SceneCullingHooks& hooks = GetSceneCullingHooks();
    hooks.prepareLODArrays = &PrepareCameraLODArrays;
    hooks.cameraDestroyed = &ForgetCamera;
    hooks.scheduleRendererLights = &ScheduleRendererLights;
    hooks.cullCullingGroups = &CullCameraCullingGroups;
    hooks.prepareShadows = &PrepareCameraShadows;
    hooks.releaseShadows = &ReleaseCameraShadows;
    // This service and the script event one are filled only when empty, so a function set earlier
    // stays. The hooks above are overwritten every time.
    if (GetRendererLightServices().collectLightSources == nullptr)
        GetRendererLightServices().collectLightSources = &CollectActiveLightSources;
    if (GetCullingGroupScriptServices().sendEvents == nullptr)
        GetCullingGroupScriptServices().sendEvents = &SendCullingGroupEventsToScript;
    // Quality levels set the LOD bias and the maximum level.
    SettingsServices& settings = GetSettingsServices();
    // The manager is looked up on each call rather than captured, so it may be created or
    // destroyed after installation; the setters do nothing while there is none.
    settings.hasLODManager = []() { return GetLODGroupManagerPtr() != nullptr; };
    settings.setLODBias = [](float bias) {
        if (LODGroupManager* manager = GetLODGroupManagerPtr())
            manager->SetLODBias(bias);
    };
    settings.setMaximumLODLevel = [](int level) {
        if (LODGroupManager* manager = GetLODGroupManagerPtr())
            manager->SetMaximumLODLevel(level);
    };
}
