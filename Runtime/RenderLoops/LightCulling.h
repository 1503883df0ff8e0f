#pragma once
// Per-renderer light lists: after renderer culling, each visible renderer
// that is lit per object gets the active lights that touch it, most
// important first. Jobs build the lists of their ranges side by side; one
// combine step joins them into the culling results.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Sphere.h"

// The sections of the active lights, in order.
enum ActiveLightSection
{
    kLightSectionDirectional = 0,
    kLightSectionSpot = 1,
    kLightSectionPoint = 2,
    kLightSectionSpotSecondClass = 3,
    kLightSectionPointSecondClass = 4,
    kLightSectionCount = 5,
};

// What the assignment reads of one active light.
struct RendererLightSource
{
    bool directional = false;
    bool castsShadows = false;   // shadow type not none
    float range = 0.0f;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float spotCotangent = 1.0f;  // of the half angle
    Matrix4x4f worldToLight = Matrix4x4f::identity;
    int32_t lightmappingMode = 0; // 1: baked only for lightmapped renderers
    uint32_t cullingMask = ~0u;
    AABB worldBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    Sphere boundingSphere = Sphere(Vector3f(0.0f, 0.0f, 0.0f), 0.0f);
    int32_t renderMode = kLightRenderModeAuto;
    float weight = 0.0f; // set by the light set-up
};

// The active lights of one camera, section after section.
struct RendererLightSources
{
    const RendererLightSource* lights = nullptr;
    int sectionSizes[kLightSectionCount] = {};
};

// The light's weight for a renderer whose bounds centre is centre.
float LightWeight(const RendererLightSource& light, const Vector3f& centre);

// The answers of the material and probe code the assignment asks; null
// entries: the renderer needs a list on every path, and takes no baked
// lighting from probes.
struct RendererLightServices
{
    // Deferred paths (2, 3): true when every material of the renderer draws
    // through the path's deferred pass, so it needs no list.
    bool (*drawnByDeferredPassAlone)(const BaseRenderer& renderer, int renderingPath);
    // The renderer's baked lighting comes from light probes.
    bool (*usesBakedProbeLighting)(const BaseRenderer& renderer);
    // Fills the light sources of a culled camera from its active lights;
    // answers false when there are none.
    bool (*collectLightSources)(const CullResults& results, dynamic_array<RendererLightSource, kMemTempJobAlloc>& lights,
                                int sectionSizes[kLightSectionCount]);
};

VELMO_SERVICE_RECORD(RendererLightServices,
                     VELMO_SLOT(RendererLightServices, drawnByDeferredPassAlone, kSlotEngine),
                     VELMO_SLOT(RendererLightServices, usesBakedProbeLighting, kSlotOptional), // no baked probe lighting yet: every renderer gets its lights
                     VELMO_SLOT(RendererLightServices, collectLightSources, kSlotEngine));
RendererLightServices& GetRendererLightServices();

// The camera's active lights as light sources (the default the player
// installs as collectLightSources): weight is the light's brightness, the
// lightmapping mode its bake state.
bool CollectActiveLightSources(const CullResults& results, dynamic_array<RendererLightSource, kMemTempJobAlloc>& lights,
                               int sectionSizes[kLightSectionCount]);

// About 500 light-renderer pairs per job: the minimum renderers per job for
// the given counts (64-bit products, so large scenes do not wrap).
int CalculateRendererLightJobMinimum(uint64_t lightCount, uint64_t rendererCount);

// Schedules the jobs and their combine on fence; nothing when there are no
// renderers or no lights (the outputs stay empty). The lights are copied.
// Without a job queue the work runs on the calling thread.
void ScheduleRendererLightAssignment(JobFence& fence, int renderingPath, VisibleNode* renderers, size_t rendererCount,
                                     const RendererLightSources& lights,
                                     dynamic_array<RendererLightEntry, kMemTempJobAlloc>& entries,
                                     dynamic_array<int32_t, kMemTempJobAlloc>& offsets);
// The step culling runs for a lit camera (see SceneCullingHooks).
void ScheduleRendererLights(CullResults& results);
