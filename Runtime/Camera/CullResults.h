#pragma once
// CullResults: what culling one camera produces and the render loops consume:
// the culling values of the camera, the visible renderers of each of the five
// renderer lists, one visible node per visible renderer, the renderers that
// want OnWillRenderObject and per renderer type, the lights, and the fences
// of the jobs still running. The caller owns it, waits for its jobs and
// destroys it after rendering.
#include <cstdint>
#include <map>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Object;

// The five renderer lists, in culling order.
enum CullingListIndex
{
    kCullListStatic = 0,           // the first S nodes of the renderer scene
    kCullListDynamic = 1,          // the rest of the scene
    kCullListSceneIntermediate = 2,
    kCullListCameraIntermediate = 3,
    kCullListModule = 4,           // the optional terrain-like module (none here)
    kCullListCount = 5,
};

enum CullFlags : uint32_t
{
    kCullFlagForceEvenIfCameraIsNotActive = 1 << 0,
    kCullFlagOcclusionCull = 1 << 1,
    kCullFlagNeedsShadowCasters = 1 << 2,
};

enum LayerCullMode
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

// One renderer list as culling sees it.
struct RendererCullData
{
    const SceneNode* nodes = nullptr;
    const AABB* bounds = nullptr;
    size_t count = 0;
};

// One LOD manager's per-camera arrays: a mask byte and a fade value per
// group record (record 0 stands for "no group").
struct LODDataArray
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    size_t count = 0;
};

// A further filter the renderer (and shadow-caster) range jobs call last:
// it may drop indices from the survivors of one range and answers their
// new count.
struct CustomCullHook
{
    size_t (*function)(const SceneNode* nodes, const AABB* bounds, uint32_t* indices, size_t count, void* userData) = nullptr;
    void* userData = nullptr;
};

// The camera values the culling jobs read.
struct SceneCullingParameters
{
    Matrix4x4f worldToClip;
    Vector3f position;
    Plane planes[6];
    int planeCount = 0;
    // The planes in blocks of four (x of four planes, then y, z, distance)
    // for four-wide tests, the last plane repeated to fill the block.
    float planesSoA[2][16];
    bool orthographic = false;
    float fieldOfView = 0.0f;
    float orthographicSize = 0.0f;
    int pixelHeight = 0;
    uint32_t cullingMask = 0;
    float layerFarDistances[32] = {};
    int layerCull = kLayerCullNone;
    RendererCullData renderers[kCullListCount];
    // Indexed by a node's LOD manager index; filled at the start of culling.
    const LODDataArray* lodArrays = nullptr;
    size_t lodArrayCount = 0;
    bool excludeLightmappedShadowCasters = false;
    CustomCullHook customCull;
    bool useOcclusionCulling = false;
    bool cullLights = true;
    bool cullShadowCasters = false;
    bool isMainCamera = true;
    int renderingPath = 1;
};

// The parameters of one culling call.
class CullingParameters
{
public:
    Camera* camera = nullptr;
    Object* replacementShader = nullptr;
    int32_t replacementTag = -1;
    uint32_t cullFlags = 0;
};

// Visible indices of one renderer list (temporary memory).
struct VisibleIndices
{
    uint32_t* indices = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

// One visible renderer: its transform info, then what the render loops add.
struct VisibleNode
{
    Matrix4x4f worldMatrix;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType;
    BaseRenderer* renderer;
    float lodFade;
    uint8_t extraLights; // a light of the second class touches it
};

// One entry of a visible renderer's light list.
struct RendererLightEntry
{
    int32_t lightIndex; // into the camera's active lights
    float weight;
};

class CullResults
{
public:
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    // Waits for every job fence still set.
    void WaitForJobs();

    SceneCullingParameters sceneCullParameters;
    CullingParameters cullingParameters;
    VisibleIndices visible[kCullListCount];
    dynamic_array<VisibleNode, kMemDynamicArray> nodes;
    dynamic_array<BaseRenderer*, kMemDynamicArray> willRenderObject;
    dynamic_array<BaseRenderer*, kMemDynamicArray> rendererTypes[kRendererTypeCount];
    // The lights that affect the view (directional first, main at 0).
    ActiveLights activeLights;
    int shadowedLightCount = 0;

    // Per visible node, its lights in descending weight: node i owns
    // rendererLights[rendererLightOffsets[i] .. rendererLightOffsets[i + 1]).
    dynamic_array<RendererLightEntry, kMemTempJobAlloc> rendererLights;
    dynamic_array<int32_t, kMemTempJobAlloc> rendererLightOffsets;
    JobFence rendererLightJobs;

    // The arrays sceneCullParameters.lodArrays points to.
    dynamic_array<LODDataArray, kMemDynamicArray> lodArrays;

    JobFence occlusionJobs; // the culling groups and renderer culling follow it
    JobFence cullJobs;
    JobFence mergeJob;
    JobFence lightCullJobs;
    JobFence shadowSetupJobs;
    // The shadow records of the shadow-casting lights (the render loops'
    // shadow code owns them; given back through the culling hooks).
    void* shadowedLights = nullptr;

    Object* replacementShader = nullptr;
    int32_t replacementTag = -1;
    int renderingPath = 1;
    bool isComplete = false;
    // Jobs the merge step ran (for inspection).
    int mergeRangeJobCount = 0;
};

// Planes (and their four-wide copy) into the parameters.
void SetCullingPlanes(SceneCullingParameters& parameters, const Plane* planes, int count);
// One buffer per list, sized to the list.
void AllocateVisibleBuffers(CullResults& results);
// The completion stage of culling: renderer culling, merge, light culling,
// notifications and OnWillRenderObject.
void CompleteCulling(CullResults& results, Camera& camera);
// Sends "OnWillRenderObject" with the renderer scene locked.
void SendOnWillRenderObject(BaseRenderer* const* renderers, size_t count);

// The scene culling step; returns with jobs scheduled into results.cullJobs.
// The player installs the render loops' renderer culling; without it (tools,
// tests of this module) the stand-in tests bounds against the planes and the
// layer mask (and the layer distances), ignoring LOD groups.
typedef void (*CullSceneFunction)(CullResults& results);
void SetCullSceneFunction(CullSceneFunction function); // null: the stand-in
void CullSceneStandIn(CullResults& results);
// The fade value of a visible renderer from its LOD mask and its group's
// current mask byte and fade: 0 outside a fade; the percentage fade as a
// value in [-1, 0]; in a cross-fade between two levels, a value kept off 0,
// 0.5 and 1 whose half tells which of the two levels the renderer is.
float ComputeLODFadeValue(uint32_t groupIndex, uint32_t rendererMask, const uint8_t* masks, const float* fades);
float ComputeLODFadeValue(const SceneCullingParameters& parameters, const SceneNode& node);

// The steps of culling the render loops own: null entries are skipped.
struct SceneCullingHooks
{
    // Before the renderer lists are read: the script culling groups.
    void (*cullCullingGroups)(CullResults& results, Camera& camera);
    // After the lists are filled: the LOD arrays of every LOD manager.
    void (*prepareLODArrays)(CullResults& results, Camera& camera);
    // After the visible nodes are built: the per-renderer light lists.
    void (*scheduleRendererLights)(CullResults& results);
    // A camera is being destroyed: drop what culling kept for it.
    void (*cameraDestroyed)(Camera& camera);
    // After the light lists: the shadow cull data and, per shadow-casting
    // light, its caster culling; and their release with the results.
    void (*prepareShadows)(CullResults& results, Camera& camera);
    void (*releaseShadows)(CullResults& results);
};

VELMO_SERVICE_RECORD(SceneCullingHooks,
                     VELMO_SLOT(SceneCullingHooks, cullCullingGroups, kSlotEngine),
                     VELMO_SLOT(SceneCullingHooks, prepareLODArrays, kSlotEngine),
                     VELMO_SLOT(SceneCullingHooks, scheduleRendererLights, kSlotEngine),
                     VELMO_SLOT(SceneCullingHooks, cameraDestroyed, kSlotEngine),
                     VELMO_SLOT(SceneCullingHooks, prepareShadows, kSlotEngine),
                     VELMO_SLOT(SceneCullingHooks, releaseShadows, kSlotEngine));
SceneCullingHooks& GetSceneCullingHooks();

// The same visibility test for one node, used by the stand-in jobs.
bool IsNodeVisibleStandIn(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& bounds);

// The lights of the lighting code; null: no lights.
struct CullingLightServices
{
    // Fills the active-light part of the results.
    void (*cullLights)(CullResults& results, Camera& camera);
};

VELMO_SERVICE_RECORD(CullingLightServices,
                     VELMO_SLOT(CullingLightServices, cullLights, kSlotEngine));
CullingLightServices& GetCullingLightServices();

// What a lighting pass keeps of a light's rendered shadow map, and the
// per-camera map from a light to it while the camera renders. Keys are
// unique: a second insert keeps the first.
struct ShadowMapData
{
    Object* shadowMap = nullptr; // a temporary render texture
    uint8_t parameters[64] = {};
    Matrix4x4f shadowMatrix;
    uint32_t value = 0;
};
class CameraShadowMapCache
{
public:
    const ShadowMapData* Find(InstanceID light) const;
    // False when the light already has a record (kept).
    bool Insert(InstanceID light, const ShadowMapData& record);
    // Returns every shadow map through release, then empties the map.
    void Clear(void (*release)(Object* renderTexture));
    size_t GetCount() const { return m_Records.size(); }

private:
    std::map<InstanceID, ShadowMapData> m_Records;
};
