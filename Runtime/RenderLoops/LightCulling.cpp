/*
 * Builds, for the renderers that survived culling, flat lists of the lights that touch each one,
 * sorted by falling weight. ScheduleRendererLights turns the camera's active lights into light
 * sources and hands them to ScheduleRendererLightAssignment, which copies them into one heap block
 * and splits the renderers into ranges. Each range's job fills its own entry list and its own
 * slice of the shared offsets, so the jobs need no lock. CombineRendererLights then runs once,
 * joins the lists into the culling results and frees the block. The nodes and the output arrays
 * must stay alive and unmoved until the fence has completed.
 */
#include "Runtime/RenderLoops/LightCulling.h"

#include <algorithm>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/RenderLoops/SceneCulling.h"

RendererLightServices& GetRendererLightServices()
{
    // Zeroed on first use, so an entry that nobody has installed reads as null; the callers here
    // test for that before they call.
    static RendererLightServices services = {};
    return services;
}

float LightWeight(const RendererLightSource& light, const Vector3f& centre)
{
    float weight = light.weight;
    if (light.directional)
    {
        if (light.castsShadows)
            weight *= 16.0f;
    }
    else
    {
        const float range = light.range;
        const float d2 = SqrMagnitude(light.position - centre);
        // Falls with the squared distance relative to the range: full weight at the light, one
        // half at a fifth of the range (25 * 0.04 = 1) and 1/26 at the full range.
        weight *= 1.0f / (1.0f + 25.0f * d2 / (range * range));
    }
    // The offset outranks the brightness as long as ordinary weights stay far below 1000: a weight
    // of 2 becomes 1002 when important and -998 when not important.
    if (light.renderMode == kLightRenderModeImportant)
        weight += 1000.0f;
    else if (light.renderMode == kLightRenderModeNotImportant)
        weight -= 1000.0f;
    return weight;
}

bool CollectActiveLightSources(const CullResults& results, dynamic_array<RendererLightSource, kMemTempJobAlloc>& lights,
                               int sectionSizes[kLightSectionCount])
{
    const ActiveLights& active = results.activeLights;
    sectionSizes[kLightSectionDirectional] = active.numDirLights;
    sectionSizes[kLightSectionSpot] = active.numSpotLights;
    sectionSizes[kLightSectionPoint] = active.numPointLights;
    sectionSizes[kLightSectionSpotSecondClass] = active.numOffScreenSpotLights;
    sectionSizes[kLightSectionPointSecondClass] = active.numOffScreenPointLights;
    lights.clear();
    // The order of the active lights is kept, because the section sizes later cut this array into
    // runs; sorting or skipping a light here would move others into the wrong section.
    for (const ActiveLight& entry : active.lights)
    {
        RendererLightSource light;
        light.directional = entry.type == kLightDirectional;
        light.range = entry.range;
        light.position = entry.position;
        light.lightmappingMode = entry.bakeState;
        light.cullingMask = entry.cullingMask;
        light.worldBounds = entry.boundingBox;
        light.boundingSphere = Sphere(entry.position, entry.range);
        light.renderMode = entry.renderMode;
        light.weight = entry.brightness;
        // Without shared data the light keeps its declared defaults: no shadows, a cotangent of 1
        // and an identity matrix.
        if (const SharedLightData* data = entry.lightData)
        {
            light.castsShadows = data->shadowType != kLightShadowsNone;
            light.spotCotangent = data->cotanHalfSpotAngle;
            light.worldToLight = data->worldToLight;
        }
        lights.push_back(light);
    }
    // A count that disagrees with the directional plus local lights also answers false, so the
    // caller schedules nothing instead of cutting the array in the wrong places.
    return !lights.empty() && int(lights.size()) == active.numDirLights + active.GetLocalLightCount();
}

int CalculateRendererLightJobMinimum(uint64_t lightCount, uint64_t rendererCount)
{
    // 10 lights and 1000 renderers make 10000 pairs, so 20 jobs of at least 50 renderers. 600
    // lights and 10 renderers would want 12 jobs, which gives a minimum of 0 and is raised to 1.
    const uint64_t jobs = (lightCount * rendererCount + 499) / 500;
    const uint64_t minimum = jobs != 0 ? rendererCount / jobs : 0;
    return minimum == 0 ? 1 : int(std::min<uint64_t>(minimum, uint64_t(INT32_MAX)));
}

namespace
{
// Shared by the jobs of one assignment. It is deleted by the combine step, since it must outlive
// the function that schedules it. The jobs write only to jobEntries at their own index and to
// offsets and nodes inside their own range; outEntries and outOffsets belong to the caller.
struct LightAssignmentJobData
{
    VisibleNode* renderers;
    size_t rendererCount;
    dynamic_array<RendererLightSource, kMemTempJobAlloc> lights;
    int sectionStart[kLightSectionCount + 1];
    int renderingPath;
    RendererLightServices services;
    dynamic_array<uint8_t, kMemTempJobAlloc> needsList; // one per renderer
    JobRange ranges[kMaxJobRanges];
    int rangeCount;
    dynamic_array<RendererLightEntry, kMemTempJobAlloc> jobEntries[kMaxJobRanges];
    dynamic_array<int32_t, kMemTempJobAlloc> offsets; // per renderer, within its job
    dynamic_array<RendererLightEntry, kMemTempJobAlloc>* outEntries;
    dynamic_array<int32_t, kMemTempJobAlloc>* outOffsets;
};

// Rejects on the world boxes first, then tests the renderer's local box against the spot's
// frustum. The matrix ends in the node's world matrix, so the planes come out in the renderer's
// own space and a rotated renderer is not judged by its looser world box.
bool SpotTouches(const RendererLightSource& light, const VisibleNode& node)
{
    if (!IntersectAABBAABB(light.worldBounds, node.worldAABB))
        return false;
    Matrix4x4f projection;
    // The near distance scales with the range but stays above zero: a range of 5 gives 0.0001, a
    // range of 100 gives 0.001.
    projection.SetPerspectiveCotan(light.spotCotangent, std::max(light.range * 0.00001f, 0.0001f), light.range);
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Plane planes[6];
    ExtractProjectionPlanes(projection * flip * light.worldToLight * node.worldMatrix, planes);
    return IntersectAABBPlanes(node.localAABB, planes, 6);
}

// The cheap world box test runs first and spares most of the cost of the transformed test when it
// fails.
bool PointTouches(const RendererLightSource& light, const VisibleNode& node)
{
    return IntersectAABBSphere(node.worldAABB, light.boundingSphere) &&
           IntersectTransformedAABBSphere(node.localAABB, node.worldMatrix, ComputeScaleKind(node.worldMatrix, 1e-5f),
                                          light.boundingSphere);
}

void AssignRendererLights(void* userData, unsigned jobIndex)
{
    LightAssignmentJobData& data = *static_cast<LightAssignmentJobData*>(userData);
    const JobRange& range = data.ranges[jobIndex];
    auto& entries = data.jobEntries[jobIndex];
    for (size_t i = range.start; i < range.start + range.count; ++i)
    {
        // Written before the skip below, so a renderer that needs no list still gets a valid,
        // empty run.
        data.offsets[i] = int32_t(entries.size());
        VisibleNode& node = data.renderers[i];
        if (data.needsList[i] == 0)
        {
            node.extraLights = 0;
            continue;
        }
        const BaseRenderer& renderer = *node.renderer;
        const uint32_t layerBit = 1u << (uint32_t(renderer.GetLayer()) & 31u);
        // Lightmap indices from 0xFFFE upwards do not count as lightmapped. The probe callback
        // runs inside the jobs, so it must bear being called from several threads at once.
        const bool bakedLit = renderer.GetLightmapIndex() < 0xFFFEu ||
                              (data.renderingPath != 0 && data.services.usesBakedProbeLighting != nullptr &&
                               data.services.usesBakedProbeLighting(renderer));
        const size_t first = entries.size();
        bool extra = false;
        for (int section = 0; section < kLightSectionCount; ++section)
        {
            for (int l = data.sectionStart[section]; l < data.sectionStart[section + 1]; ++l)
            {
                const RendererLightSource& light = data.lights[size_t(l)];
                if ((bakedLit && light.lightmappingMode == 1) || (light.cullingMask & layerBit) == 0)
                    continue;
                // Directional lights have no bounds to test and keep this value.
                bool touches = true;
                if (section == kLightSectionSpot || section == kLightSectionSpotSecondClass)
                    touches = SpotTouches(light, node);
                else if (section == kLightSectionPoint || section == kLightSectionPointSecondClass)
                    touches = PointTouches(light, node);
                if (!touches)
                    continue;
                // The stored index counts through the whole light array, not from the start of the
                // section.
                entries.push_back({int32_t(l), LightWeight(light, node.worldAABB.m_Center)});
                extra |= section >= kLightSectionSpotSecondClass;
            }
        }
        // Sorts only this renderer's tail of the job's list. The sort is not stable, so lights of
        // equal weight have no fixed order.
        if (entries.size() > first)
            std::sort(entries.begin() + first, entries.end(),
                      [](const RendererLightEntry& a, const RendererLightEntry& b) { return a.weight > b.weight; });
        node.extraLights = extra ? 1 : 0;
    }
}

void CombineRendererLights(void* userData)
{
    LightAssignmentJobData* data = static_cast<LightAssignmentJobData*>(userData);
    size_t total = 0;
    for (int j = 0; j < data->rangeCount; ++j)
        total += data->jobEntries[j].size();
    auto& entries = *data->outEntries;
    auto& offsets = *data->outOffsets;
    entries.clear();
    entries.reserve(total);
    offsets.resize(data->rendererCount + 1);
    for (int j = 0; j < data->rangeCount; ++j)
    {
        const JobRange& range = data->ranges[j];
        // Offsets count from the start of their job's list. If job 0 produced 7 entries, offsets 0
        // and 2 of job 1 become 7 and 9.
        const int32_t shift = int32_t(entries.size());
        for (size_t i = range.start; i < range.start + range.count; ++i)
            offsets[i] = data->offsets[i] + shift;
        entries.insert(entries.end(), data->jobEntries[j].begin(), data->jobEntries[j].end());
    }
    // The extra last offset closes the final list, so the lights of renderer i run from offsets[i]
    // up to offsets[i + 1].
    offsets[data->rendererCount] = int32_t(entries.size());
    VELMO_DELETE(data, kMemTempJobAlloc);
}
}

void ScheduleRendererLightAssignment(JobFence& fence, int renderingPath, VisibleNode* renderers, size_t rendererCount,
                                     const RendererLightSources& lights,
                                     dynamic_array<RendererLightEntry, kMemTempJobAlloc>& entries,
                                     dynamic_array<int32_t, kMemTempJobAlloc>& offsets)
{
    int lightCount = 0;
    for (int size : lights.sectionSizes)
        lightCount += size;
    if (rendererCount == 0 || lightCount == 0)
        return;
    LightAssignmentJobData* data = VELMO_NEW(LightAssignmentJobData, kMemTempJobAlloc)();
    data->renderers = renderers;
    data->rendererCount = rendererCount;
    data->lights.assign(lights.lights, lights.lights + lightCount);
    // Running sums of the sizes: 1, 2, 3, 0, 1 give starts 0, 1, 3, 6, 6, 7, and an empty section
    // is an empty loop.
    data->sectionStart[0] = 0;
    for (int s = 0; s < kLightSectionCount; ++s)
        data->sectionStart[s + 1] = data->sectionStart[s] + lights.sectionSizes[s];
    data->renderingPath = renderingPath;
    data->services = GetRendererLightServices();
    data->needsList.resize(rendererCount, 1);
    // Asked here on the scheduling thread, so the jobs read just one byte per renderer.
    if ((renderingPath == 2 || renderingPath == 3) && data->services.drawnByDeferredPassAlone != nullptr)
        for (size_t i = 0; i < rendererCount; ++i)
            data->needsList[i] = data->services.drawnByDeferredPassAlone(*renderers[i].renderer, renderingPath) ? 0 : 1;
    const int minimum = CalculateRendererLightJobMinimum(uint64_t(lightCount), uint64_t(rendererCount));
    data->rangeCount = BuildJobRanges(data->ranges, int(rendererCount), minimum);
    // Five lights per renderer is only a starting capacity; the lists grow beyond it when needed.
    for (int j = 0; j < data->rangeCount; ++j)
        data->jobEntries[j].reserve(5 * data->ranges[j].count);
    data->offsets.resize(rendererCount);
    data->outEntries = &entries;
    data->outOffsets = &offsets;
    if (GetJobQueue() == nullptr)
    {
        for (int j = 0; j < data->rangeCount; ++j)
            AssignRendererLights(data, unsigned(j));
        // Deletes data, which must not be touched afterwards.
        CombineRendererLights(data);
        return;
    }
    ScheduleJobForEach(fence, &AssignRendererLights, data, data->rangeCount, &CombineRendererLights);
}

void ScheduleRendererLights(CullResults& results)
{
    RendererLightServices& services = GetRendererLightServices();
    if (services.collectLightSources == nullptr || results.nodes.empty())
        return;
    dynamic_array<RendererLightSource, kMemTempJobAlloc> lights;
    RendererLightSources sources;
    if (!services.collectLightSources(results, lights, sources.sectionSizes))
        return;
    // The local array dies when this function returns, which works because the assignment copies
    // the lights before it schedules.
    sources.lights = lights.data();
    ScheduleRendererLightAssignment(results.rendererLightJobs, results.renderingPath, results.nodes.data(),
                                    results.nodes.size(), sources, results.rendererLights, results.rendererLightOffsets);
}
