#pragma once
// The lights that affect one camera's view, and light culling: the light
// list turned into one `ActiveLight` record per light, held in the order
// directional (main first), visible spot, visible point, offscreen spot,
// offscreen point. Local lights are culled as spheres against the frustum
// on the job system (at least 16 lights per job); everything else runs on
// the main thread.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Light;
struct SharedLightData;
struct ShadowedLight; // the render loops' shadow record

struct ActiveLight
{
    SharedLightData* lightData = nullptr; // holds one reference
    ShadowedLight* shadowedLight = nullptr;
    bool isShadowCapable = false;
    bool isVisibleInPrepass = false; // the light's volume reaches the screen
    int32_t bakeState = 0;
    uint32_t cullingMask = 0;
    bool intersectsNear = false;
    bool intersectsFar = false;
    AABB boundingBox;
    Rectf screenRect; // fractions of the viewport
    bool hasCookie = false;
    int32_t renderMode = 0;
    int32_t type = 0;
    int32_t lightIndex = -1; // into the local-light arrays
    Vector3f position;
    float range = 0.0f;
    float brightness = 0.0f;
    bool isOffscreen = false;
    float fade = 1.0f;
};

// The camera's active lights and their section counts.
class ActiveLights
{
public:
    ActiveLights() = default;
    ~ActiveLights(); // drops the records' references
    ActiveLights(const ActiveLights&) = delete;
    ActiveLights& operator=(const ActiveLights&) = delete;

    void Clear(); // drops the references, counts zero

    dynamic_array<ActiveLight, kMemDynamicArray> lights;
    bool hasMainLight = false; // lights[0] is the main directional light
    int numDirLights = 0;
    int numSpotLights = 0;
    int numPointLights = 0;
    int numOffScreenSpotLights = 0;
    int numOffScreenPointLights = 0;
    bool hasDirectionalShadowType = false;

    int GetLocalLightCount() const
    {
        return numSpotLights + numPointLights + numOffScreenSpotLights + numOffScreenPointLights;
    }
};

// Everything light culling needs of the camera.
struct CameraLightCullingData
{
    Plane planes[6];
    int planeCount = 0;
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f forward = Vector3f(0.0f, 0.0f, -1.0f);
    float nearDistance = 0.3f;
    float farDistance = 1000.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    float shadowDistance = 0.0f;
    // Optional shadow culling sphere (xyz centre, w radius; w <= 0: none).
    Vector4f shadowCullSphere = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    // The render loops' caster test; null: every light has casters.
    bool (*hasShadowCasters)(const AABB& lightBounds, void* userData) = nullptr;
    void* shadowCasterUserData = nullptr;
};

struct LightScreenRect
{
    Rectf rect;
    bool onScreen = false;
};

// The local lights of one culling with their spheres (centre, radius).
struct LocalLightCullInput
{
    dynamic_array<Light*, kMemTempAlloc> lights;
    dynamic_array<const SharedLightData*, kMemTempAlloc> data; // prepared on the main thread
    dynamic_array<Vector4f, kMemTempAlloc> spheres;
    dynamic_array<uint32_t, kMemTempAlloc> shadowFlags;
};

// What the culling writes: the sphere tests fill the lists in light order,
// then jobs write the visible lights' rectangles, each over its own range of
// the visible list; the jobs' shared state lives here too, so a culling
// allocates nothing beyond the lists (kept when reused).
struct LocalLightCullOutput
{
    dynamic_array<int, kMemTempAlloc> visible;
    dynamic_array<int, kMemTempAlloc> nearby; // near but outside
    dynamic_array<float, kMemTempAlloc> nearbyFades;
    dynamic_array<LightScreenRect, kMemTempAlloc> rects; // one per local light

    const CameraLightCullingData* camera = nullptr;
    const LocalLightCullInput* input = nullptr;
    JobRange ranges[kMaxJobRanges] = {};
    int rangeCount = 0;
};

bool IsLightRelevant(Light& light, uint32_t layerMask);
// Splits the relevant lights of the light list.
void CollectLights(dynamic_array<Light*, kMemTempAlloc>& directional, LocalLightCullInput& local, uint32_t layerMask);
// Index of the heaviest light whose render mode is not 2 (weight:
// brightness, x16 with shadows); the first of equal weights; -1 for none.
int FindBrightestLight(Light* const* lights, int count);
// The brightest directional light of the list (filtered: only relevant ones).
Light* FindMainDirectionalLight(bool filtered);
void SetupDirectionalActiveLights(Light* const* lights, int count, ActiveLights& active);
// The sphere tests alone: the visible and near lists with the near lights'
// fades (rectangles untouched), four lights at a time.
void CullLocalLightSpheres(const CameraLightCullingData& camera, const LocalLightCullInput& input,
                           LocalLightCullOutput& output);
// Schedules the culling of input's local lights into output; the caller
// waits on fence before reading output (and keeps camera, input and output
// in place until then). With dependsOn done, the sphere tests run at once on
// the calling thread and only the rectangles go to jobs (not even they for a
// single range).
void ScheduleLightCullingJobs(JobFence& fence, const JobFence& dependsOn, const CameraLightCullingData& camera,
                              const LocalLightCullInput& input, LocalLightCullOutput& output);
void SetupLocalActiveLights(const CameraLightCullingData& camera, const LocalLightCullInput& input,
                            const LocalLightCullOutput& output, ActiveLights& active);
// The screen rectangle of a spot or point light's volume.
LightScreenRect CalculateLightScreenRect(const CameraLightCullingData& camera, const SharedLightData& light);
// The whole culling of the light list for one camera, main thread.
void CullLights(const CameraLightCullingData& camera, ActiveLights& active);
// The camera's values for light culling (planes and matrix from the results).
class Camera;
class CullResults;
void FillCameraLightCullingData(const CullResults& results, const Camera& camera, CameraLightCullingData& data);
// The culling step the culling results call when they want lights.
void CullLightsForCamera(CullResults& results, Camera& camera);
