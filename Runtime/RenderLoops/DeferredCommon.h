#pragma once
// What the two deferred paths share: the per-pixel stencil code the geometry
// passes write and the light and reflection passes test, the layer stencil
// table, the draw-state comparison between consecutive nodes, the node
// order, the kept materials, the temporary targets (with one error per cause
// when the pool gives nothing), the left-over depth, the depth copy of
// OpenGL ES 3 class devices, the combined depth-normals texture and the
// screen quad of lights and probes. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/RenderLoop.h"

struct ActiveLight;
class ActiveLights;
class GfxDevice;
struct RenderSurfaceBase;
typedef RenderSurfaceBase RenderSurface;
class Material;
class Mesh;
class Object;
class RenderTexture;
class Texture;

// Stencil code bits.
enum DeferredStencilBits : uint32_t
{
    kStencilDeferredObject = 128,
    kStencilNotLightmapped = 64,
    kStencilBeyondShadowDistance = 32,
    kStencilVolumeMark = 16,
    kStencilLayerBits = 15,
    kGBufferStencilWriteMask = 0xEF,
};

// Built-in target slots the deferred paths fill.
enum DeferredTargetSlot
{
    kTargetSlotCameraDepthNormals = 4,
    kTargetSlotDeferredDepth = 5,
    kTargetSlotBasePassDepth = 6,
    kTargetSlotNormalsSpec = 7,
    kTargetSlotLightBuffer = 8,
    kTargetSlotGBuffer0 = 10,
    kTargetSlotReflections = 14,
};

// Camera hook points of the deferred paths.
enum DeferredHookPoint
{
    kCameraHookGBufferBegin = 4,
    kCameraHookGBufferEnd = 5,
    kCameraHookLightingBegin = 6,
    kCameraHookLightingEnd = 7,
    kCameraHookFinalPassBegin = 8,
    kCameraHookFinalPassEnd = 9,
    kCameraHookReflectionsBegin = 21,
    kCameraHookReflectionsEnd = 22,
};

// The layers some light excludes, with a stencil bit for each of the first four.
struct LayerStencilBits
{
    uint32_t excludedMask = 0;
    int32_t bits[32];
    int32_t excludedCount = 0;
};
// Complement of the AND of every light's non-zero culling mask (0 without lights).
uint32_t GetLayersExcludedByLights();
// Warns once, naming the layers, when more than four are excluded: lights
// would light the fifth and later ones.
void BuildLayerStencilBits(LayerStencilBits& table, uint32_t mask);
uint32_t GetLightStencilExcludeBits(uint32_t lightMask, const LayerStencilBits& table);

// What a geometry pass needs to know of one node to write its stencil code.
struct StencilCodeInput
{
    bool lightmapped;       // static lightmap index below 0xFFFE
    bool usesLightProbes;
    bool beyondShadowDistance;
    int layer;
};
uint32_t ComputeDeferredStencilCode(const StencilCodeInput& input, const LayerStencilBits& table);
// d < z and d < z - e, e the bounds' extent along the view axis.
bool IsBeyondShadowDistance(float shadowDistance, const RenderLoopNode& node, const Matrix4x4f& worldToCamera);
// Renderer's light probe usage: usage 1 reads both probe flags, 2 the first.
bool RendererUsesLightProbes(int usage, bool hasLightProbes, bool hasLightProbeCells);

struct GBufferDrawState
{
    const Material* material = nullptr;
    const void* shader = nullptr;
    uint32_t propertiesHash = 0;
    int32_t subShader = -1;
    uint32_t lightmapIndices = 0xFFFFFFFFu;
    float lodFade = -1.0f;
    bool reset = true;

    static GBufferDrawState FromNode(const RenderLoopNode& node);
    static bool Differs(const GBufferDrawState& a, const GBufferDrawState& b);
};

bool CompareRenderNodesDeferred(bool opaqueOrdering, const RenderLoopNode& a, const RenderLoopNode& b);
// Opaque sort mode 1 true, 2 false, 0 true unless the device turns it off.
bool DeferredOpaqueOrdering(const Camera& camera);
// Sorts the queue in place (parallel introsort, up to four jobs); wait on fence.
void SortRenderNodesParallel(JobFence& fence, RenderLoopNodeQueue& queue, bool deferredOrder, bool opaqueOrdering);

// Render-path shader materials, kept for the process (kind as in the
// graphics settings). Null when the setting names no usable shader.
Material* GetDeferredShadingMaterial();
Material* GetDeferredReflectionsMaterial();
Material* GetLightPrePassMaterial();
// Drops the kept materials (shutdown and tests).
void ReleaseDeferredMaterials();

// A temporary texture named, point-filtered and created; null (one error
// per name) when the pool gives none.
RenderTexture* TakeDeferredTarget(const char* name, int width, int height, int depthFormat, int format,
                                  uint32_t flags, int readWrite, int antiAliasing);
// Format 8 when the device supports it, else 0.
int DeferredFormat8OrDefault();

// The seams the deferred paths reach through; null entries are skipped.
struct DeferredServices
{
    // Depth pass over a queue without replacement (the camera's depth pass).
    void (*renderDepthForQueue)(RenderLoop& loop, const RenderLoopNodeQueue& queue) = nullptr;
    // Built-in meshes and shaders by class and name; null: the built-in
    // resources.
    Object* (*findBuiltin)(ClassID classID, const char* name) = nullptr;
};

VELMO_SERVICE_RECORD(DeferredServices,
                     VELMO_SLOT(DeferredServices, renderDepthForQueue, kSlotEngine),
                     VELMO_SLOT(DeferredServices, findBuiltin, kSlotOptional)); // empty: the built-in resources
DeferredServices& GetDeferredServices();
Object* FindDeferredBuiltin(ClassID classID, const char* name);

void RenderLeftoverDepth(RenderLoop& loop, RenderTexture* cameraTarget, const RenderLoopNodeQueue* leftOvers,
                         RenderSurface* color, RenderSurface* depth, bool cameraWantsDepth);
// Renderer types 11 and 17 only: "Deferred Depth" in slot 5, own-depth 1.
void ResolveDeferredDepth(GfxDevice& device, RenderLoop& loop, int depthFormat, RenderTexture*& depthTexture,
                          TextureID& depthTextureID, bool& ownDepth);
RenderTexture* RenderCombinedDepthNormals(RenderLoop& loop);

// Light and probe quads: viewport fractions at view depth z.
void DrawLightScreenQuad(RenderLoop& loop, const ProgramVertexInputs* channels, float x0, float x1, float y0,
                         float y1, float z);
// Volume marking: default material pass 0, stencil bit 4 inverted on depth-fail.
const ProgramVertexInputs* SetupLightVolumeMark(GfxDevice& device, uint32_t layerBits, uint32_t referenceBase);
// Applies a pass of the material's active subshader with the global state.
const ProgramVertexInputs* ApplyMaterialPass(Material& material, int pass);
// Runs the camera's command buffers of a hook point.
void RunDeferredHook(Camera& camera, int hookPoint);

// Device state shorthands.
const DeviceStencilState* CreateStencil(GfxDevice& device, bool on, uint8_t readMask, uint8_t writeMask,
                                        uint8_t compare, uint8_t pass, uint8_t fail, uint8_t depthFail);
// Geometry passes: always, replace, write mask 0xEF.
const DeviceStencilState* CreateGBufferStencil(GfxDevice& device);
void SetStencilOff(GfxDevice& device);
void SetBlendOneZero(GfxDevice& device);
void SetRasterAndDepth(GfxDevice& device, int cullMode, uint8_t depthCompare);

// Gamma-to-linear of the ambient colour (alpha unchanged).
float DeferredGammaToLinear(float c);

// Property names used across the deferred code.
struct DeferredPropertyNames
{
    int32_t lightPos, lightDir, lightColor, lightTexture0, lightTextureB0, lightBuffer, lightAsQuad,
        stencilNonBackground, shadowMapTexture, cameraDepthTexture, cameraNormalsTexture, lastCameraDepthTexture,
        lastCameraNormalsTexture, cameraReflectionsTexture, gbuffer[4], srcBlend, dstBlend, lightMatrix0,
        world2Shadow, lightPositionRange, lightmapFade, lightShadowData, shadowOffsets[4], ambient,
        shadowFadeCenterAndType, cameraDepthNormalsTexture, lastCameraDepthNormalsTexture, specCube0, specCube0HDR,
        specCube0BoxMin, specCube0BoxMax, specCube0ProbePosition, specCube1, specCube1HDR, specCube1BoxMin,
        specCube1BoxMax, specCube1ProbePosition;
    int keywordSpot, keywordDirectional, keywordDirectionalCookie, keywordPoint, keywordPointCookie;
    DeferredPropertyNames();
};
const DeferredPropertyNames& GetDeferredPropertyNames();
