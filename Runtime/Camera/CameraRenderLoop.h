#pragma once

#include "Runtime/Base/ServiceSlots.h"

// The render loop as cameras see it. Each camera owns one RenderLoop record
// for its whole life; the record is opaque here: the render-loop code (a
// layer above cameras) installs the hooks that make, run and free it. Until
// it does, a stand-in draws the visible renderers of the culling results in
// render-queue order, each with pass 0 of its material.
//
// Main thread only.
#include <cstdint>

class Camera;
class CullResults;
class CameraShadowMapCache;
class ImageFilters;
class RenderTexture;
struct RenderLoop;

// Rendering paths as culling results carry them.
enum RenderingPath : int
{
    kRenderPathVertexLit = 0,
    kRenderPathForward = 1,
    kRenderPathLegacyDeferred = 2,
    kRenderPathDeferredShading = 3,
};

// Built-in target slots a render loop answers (GetBuiltinTarget).
enum
{
    kBuiltinTargetCurrent = 1,     // the texture behind the device's colour target
    kBuiltinTargetCameraTarget = 2, // answered by the camera itself
    kBuiltinTargetSlotCount = 15,
};

struct RenderLoopHooks
{
    // A new record for the camera, kept until destroy.
    RenderLoop* (*create)(Camera& camera);
    void (*destroy)(RenderLoop* loop);
    // Draws the culled camera with the rendering path of its results.
    void (*doRenderLoop)(RenderLoop& loop, int renderingPath, CullResults& results,
                         CameraShadowMapCache* shadowCache, bool skipCustomRenderables);
    // One image-effect stage (the opaque one after the opaque geometry, the
    // final one at the camera's end) with its command-buffer hook points.
    void (*renderImageEffects)(RenderLoop& loop, RenderTexture* cameraTarget, bool opaqueStage);
    // The camera's image filters, kept in the record.
    ImageFilters& (*getImageFilters)(RenderLoop& loop);
    // A built-in target texture by slot (null when empty).
    RenderTexture* (*getBuiltinTarget)(RenderLoop& loop, int slot);
    // Returns every filled slot to the temporary pool and empties it.
    void (*releaseTemporaryTargets)(RenderLoop& loop);
};

VELMO_SERVICE_RECORD(RenderLoopHooks,
                     VELMO_SLOT(RenderLoopHooks, create, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, destroy, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, doRenderLoop, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, renderImageEffects, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, getImageFilters, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, getBuiltinTarget, kSlotEngine),
                     VELMO_SLOT(RenderLoopHooks, releaseTemporaryTargets, kSlotEngine));

// Installs the loop's hooks; null goes back to the stand-in. Cameras that
// already hold a record keep using the hooks that made it until they are
// destroyed, so install before any camera exists.
void SetRenderLoopHooks(const RenderLoopHooks* hooks);
const RenderLoopHooks& GetRenderLoopHooks();
// The stand-in's hooks (tests and the real loop may fall back on them).
const RenderLoopHooks& GetStandInRenderLoopHooks();
