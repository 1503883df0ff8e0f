#pragma once
// The per-camera render loop: one RenderLoop record per camera keeps the node
// queues, the image-filter record and the built-in target slots between
// frames; DoRenderLoop turns a culled camera's visible renderers into one
// node per material, splits them at render queue 2500 and runs the opaque
// pass, the skybox, the opaque-stage image effects, the transparent pass and
// the depth-texture completion in that order.
//
// Two node records exist: the camera's RenderNode (Runtime/Camera/RenderNode.h)
// is the snapshot of a renderer; RenderLoopNode here is one renderer with one
// of its materials, the record the design notes call the render loop's
// RenderNode, kept in a RenderLoopNodeQueue (their RenderNodeQueue).
//
// Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class CameraShadowMapCache;
class CommandBufferLists;
class CullResults;
class Material;
class Object;
class RenderTexture;
class Shader;
struct ShaderPassContext;
struct VisibleNode;

enum
{
    kRenderQueueOpaqueLast = 2500,      // queues up to this one are opaque
    kRenderQueueTransparentEnd = 5000,  // end of the transparent pass's range
    kSubShaderUnchosen = 0x7FFF,
    kSubShaderMirrorBit = 0x8000,
    kRenderLoopTargetSlotCount = 15,
};

// Camera hook points the loop fires (command-buffer lists run at them).
enum CameraHookPoint
{
    kCameraHookForwardOpaqueBegin = 10,
    kCameraHookForwardOpaqueEnd = 11,
    kCameraHookOpaqueEffectsBegin = 12,
    kCameraHookOpaqueEffectsEnd = 13,
    kCameraHookSkyboxBegin = 14,
    kCameraHookSkyboxEnd = 15,
    kCameraHookForwardTransparentBegin = 16,
    kCameraHookForwardTransparentEnd = 17,
    kCameraHookImageEffectsBegin = 18,
    kCameraHookImageEffectsEnd = 19,
};

// One renderer with one material: 14 plain fields, no owned memory.
struct RenderLoopNode
{
    Material* material;
    int16_t renderQueue;
    int16_t subsetIndex;
    uint16_t subShader;        // low 15 bits: index (kSubShaderUnchosen), bit 15: mirrored
    uint16_t materialIndex;
    uint32_t lightmapIndices;  // static index low 16 bits, realtime index high 16 bits
    int32_t batchKey;          // static batch key, 0 when none
    float sortDistance;        // larger is nearer (see RenderLoop::sortByDepth)
    float viewDepth;           // positive in front of the camera
    const VisibleNode* visibleRenderer;
    Shader* shader;            // the replacement shader while one is active
    uint16_t meshKey;
    uint32_t sortingKey;
};

typedef dynamic_array<RenderLoopNode, kMemRenderer> RenderLoopNodeQueue;

struct RenderLoop
{
    Camera* camera;                   // fixed for the record's life
    CullResults* cullResults;         // null outside a run
    const void* shadowCullData;       // null outside a run (shadows come later)
    CameraShadowMapCache* shadowCache; // null outside a run
    Matrix4x4f worldToCamera;
    Vector3f cameraPosition;
    uint8_t sortByDepth;              // 1: camera-space depth; 0: negated squared distance
    uint8_t skipCustomRenderables;
    uint8_t replacementActive;
    RenderLoopNodeQueue opaqueQueue;
    RenderLoopNodeQueue transparentQueue;
    ImageFilters imageFilters;        // the camera's image filters
    RenderTexture* builtinTargets[kRenderLoopTargetSlotCount];
    CommandBufferLists* commandBuffers = nullptr; // the camera's hook lists, made on first use
    RenderTexture* depthTexture = nullptr;        // the camera's depth textures until it finishes
    RenderTexture* depthNormalsTexture = nullptr;

    explicit RenderLoop(Camera& owner);
};

RenderLoop* CreateRenderLoop(Camera& camera);
void DeleteRenderLoop(RenderLoop* loop);

// Draws one culled camera. renderingPath: 0 vertex lit, 1 forward, 2 light
// pre-pass, 3 deferred shading (their left-overs drawn forward).
void DoRenderLoop(RenderLoop& loop, int renderingPath, CullResults& results, CameraShadowMapCache* shadowCache,
                  bool skipCustomRenderables);

// Copies the camera's matrix and position, picks the sort mode, empties both
// queues and the target slots.
void PrepareRenderLoop(RenderLoop& loop, bool skipCustomRenderables, bool replacementActive);
// Fills the two queues from the results (the first step of DoRenderLoop).
void BuildRenderLoopNodeQueues(RenderLoop& loop, CullResults& results);
// One image-effect stage with its hook points (12/13 or 18/19).
void RenderLoopRenderImageEffects(RenderLoop& loop, RenderTexture* cameraTarget, bool opaqueStage);

// The replacement subshader for a material: 0 without a replacement tag, the
// first subshader whose tag value equals the material's (material override
// first, then its own shader's), -1 when none does.
namespace Prismal
{
class RuntimeShader;
}
int ChooseReplacementSubShader(const Prismal::RuntimeShader& replacement, int32_t tag, const Material& material,
                               const Prismal::RuntimeShader* own);

// Slot 1 answers the device's current colour target texture; slots 0, 3 and
// 9 read null; null for slots out of range.
RenderTexture* GetRenderLoopBuiltinTarget(RenderLoop& loop, int slot);
void SetRenderLoopBuiltinTarget(RenderLoop& loop, int slot, RenderTexture* texture);
// Every filled slot back to the temporary pool, then empty; the camera's
// command buffers give back their temporaries too.
void ReleaseRenderLoopTemporaryTargets(RenderLoop& loop);

// What the loop calls in layers that are built elsewhere; null entries are
// skipped (no command buffers, no skybox, gamma colour space).
struct RenderLoopServices
{
    // Runs the camera's command buffers of a hook point.
    void (*executeCameraHook)(Camera& camera, int hookPoint);
    // The skybox material (camera's skybox component, else the render
    // settings'), or null; and the drawing of it.
    Material* (*findSkyboxMaterial)(Camera& camera);
    void (*drawSkybox)(Camera& camera, Material& material);
    // Whether the player writes linear colour (sRGB writes on).
    bool (*isLinearColorSpace)();
};

VELMO_SERVICE_RECORD(RenderLoopServices,
                     VELMO_SLOT(RenderLoopServices, executeCameraHook, kSlotEngine),
                     VELMO_SLOT(RenderLoopServices, findSkyboxMaterial, kSlotEngine),
                     VELMO_SLOT(RenderLoopServices, drawSkybox, kSlotEngine),
                     VELMO_SLOT(RenderLoopServices, isLinearColorSpace, kSlotEngine));
RenderLoopServices& GetRenderLoopServices();

// The hooks cameras run their loop through (Runtime/Camera/CameraRenderLoop.h).
struct RenderLoopHooks;
const RenderLoopHooks& GetForwardRenderLoopHooks();
