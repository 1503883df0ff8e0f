#pragma once
// Renderer culling: the per-renderer tests as pure functions over the
// parallel node and bounds arrays of a renderer list, and the jobs that run
// them over the five lists of a camera. Each "Cull..." call compacts an
// index list in place, keeps the order and answers the new count.
#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Sphere.h"

// Renderer set, not being removed, layer in the mask, and no LOD group or
// a LOD mask sharing a bit with its group's current mask byte.
bool IsVisibleByLayerAndLOD(const SceneCullingParameters& parameters, const SceneNode& node);
// The per-layer distance: spherical (0 = no limit) or planar (the far plane
// moved to the layer's distance).
bool IsWithinLayerCullDistance(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds);
size_t CullIndicesByLayerLODAndDistance(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                        const AABB* bounds, uint32_t* indices, size_t count);

// What the shadow-caster test reads of one light's shadow culling.
struct ShadowCasterCullValues
{
    uint32_t casterCullingMask = ~0u;
    bool skipLightmapped = false;
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    Vector3f eyePosition = Vector3f(0.0f, 0.0f, 0.0f);
    Plane farPlane = Plane(0.0f, 0.0f, 0.0f, 0.0f); // of the shadow planes
    float farPlaneBase = 0.0f;
};
// Renderers below this lightmap index are lightmapped; 0xFFFE and 0xFFFF
// both mean "not lightmapped".
inline bool IsLightmappedIndex(uint16_t index) { return index < 0xFFFEu; }
bool IsShadowCaster(const ShadowCasterCullValues& values, const SceneNode& node, const AABB& bounds);
size_t CullShadowCasters(const ShadowCasterCullValues& values, const SceneNode* nodes, const AABB* bounds,
                         uint32_t* indices, size_t count);
size_t CullShadowCastersInSphere(const ShadowCasterCullValues& values, const Sphere& lightSphere, const SceneNode* nodes,
                                 const AABB* bounds, uint32_t* indices, size_t count);
// planes: the light frustum in world space; lightClip: world to the light's
// clip space, from which each renderer's object-space planes are taken.
size_t CullShadowCastersInSpotFrustum(const ShadowCasterCullValues& values, const Plane planes[6],
                                      const Matrix4x4f& lightClip, const SceneNode* nodes, const AABB* bounds,
                                      uint32_t* indices, size_t count);

// Shadow range of a receiver: the far plane of the shadow planes, or the
// cull sphere when it is used.
struct ShadowRangeValues
{
    bool useCullSphere = false;
    Sphere cullSphere = Sphere(Vector3f(0.0f, 0.0f, 0.0f), 0.0f);
    Plane farPlane = Plane(0.0f, 0.0f, 0.0f, 0.0f);
};
bool IsInShadowRange(const AABB& worldBounds, const ShadowRangeValues& values);

// Sets bit 7 of states[i] for every sphere inside all planes of the
// parameters; clears it for the others when clearOutside is set.
void CullSpheresByPlanes(const SceneCullingParameters& parameters, const Sphere* spheres, uint8_t* states, size_t count,
                         bool clearOutside);

// Minimum renderers per culling job.
enum { kMinRenderersPerCullingJob = 256 };
// The ranges one list of count renderers is split into with workerCount
// workers (ranges needs kMaxJobRanges entries); answers their number.
int BuildRendererCullingRanges(JobRange* ranges, int count, int workerCount);

// Schedules one job group per non-empty renderer list, after dependency;
// fence covers them all. Each list's ranges write their survivors into
// their own part of the list's visible indices; a combine step per list
// packs them in range order and sets the count. Without a job queue the
// work runs on the calling thread.
void ScheduleRendererCulling(JobFence& fence, const JobFence& dependency, const SceneCullingParameters& parameters,
                             VisibleIndices visible[kCullListCount], bool occlusion);
// The scene culling step of a camera (see SetCullSceneFunction).
void CullSceneWithRendererCulling(CullResults& results);

// Makes the player's camera culling use the steps of this module: renderer
// culling jobs, LOD arrays, culling groups and per-renderer light lists.
// deltaTime: the frame's scaled delta time (LOD fades advance by it).
void InstallSceneCulling(float (*deltaTime)());
