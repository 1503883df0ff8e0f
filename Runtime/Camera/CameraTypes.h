#pragma once
// Plain records of the camera code, and the services it calls in the layers
// that own render textures and displays.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Object;
struct RenderSurfaceBase;

enum
{
    kMaxCameraColorTargets = 8,
};

// Bits of the flags Camera::Render takes.
enum CameraRenderFlags : int
{
    kRenderFlagExplicit = 0x1,       // render even when disabled (script-driven)
    kRenderFlagSetTarget = 0x2,      // choose the target and set the viewport
    kRenderFlagPrepareImageFilters = 0x4,
    kRenderFlagDontRestore = 0x8,
    kRenderFlagSecondTemporary = 0x10,
    kRenderFlagReplacement = 0x20,   // no pre/post-render callbacks, no GUI layer
    kRenderFlagKeepIntermediateRenderers = 0x40,
    kRenderFlagNoTargetCopy = 0x80,
};

// Camera clear flags ("m_ClearFlags").
enum CameraClearFlags : uint32_t
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepth = 3,
    kCameraClearNothing = 4,
};

// The per-camera culling output (CullResults.h).
class CullResults;

// What render loops save and restore around their own camera matrices.
struct CameraMatrixState
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Matrix4x4f nonJitteredProjection;
    bool implicitWorldToCamera;
    bool implicitProjection;
    bool implicitNonJitteredProjection;
};

// The matrices a render uses, so stereo eyes and cube faces can render with
// matrices other than the camera's own.
struct CameraRenderingParams
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Vector3f position;
};

struct CameraRay
{
    Vector3f origin;
    Vector3f direction; // unit length
};

// Render textures (class 84) as cameras use them. Every entry may be null:
// sizes then read 0 and the camera has no surfaces of the texture.
struct CameraRenderTextureServices
{
    bool (*getSize)(Object& renderTexture, int& width, int& height);
    RenderSurfaceBase* (*getColorSurface)(Object& renderTexture);
    RenderSurfaceBase* (*getDepthSurface)(Object& renderTexture);
    // Frees the texture's GPU surfaces (they are made again on use).
    void (*release)(Object& renderTexture);
    // The texture is the active render texture; makeBackBufferActive undoes that.
    bool (*isActive)(Object& renderTexture);
    void (*makeBackBufferActive)();
    // Returns a temporary render texture to its pool.
    void (*releaseTemporary)(Object* renderTexture);
};

VELMO_SERVICE_RECORD(CameraRenderTextureServices,
                     VELMO_SLOT(CameraRenderTextureServices, getSize, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, getColorSurface, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, getDepthSurface, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, release, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, isActive, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, makeBackBufferActive, kSlotEngine),
                     VELMO_SLOT(CameraRenderTextureServices, releaseTemporary, kSlotEngine));
CameraRenderTextureServices& GetCameraRenderTextureServices();

// The host's displays. Null entries: one display (index 0), active, sized by
// the screen manager.
struct CameraDisplayServices
{
    int (*getDisplayCount)();
    // The rendering size of a display other than 0; false when unknown.
    bool (*getRenderingSize)(int display, int& width, int& height);
    bool (*isDisplayActive)(int display);
};

VELMO_SERVICE_RECORD(CameraDisplayServices,
                     VELMO_SLOT(CameraDisplayServices, getDisplayCount, kSlotOptional), // empty: one display
                     VELMO_SLOT(CameraDisplayServices, getRenderingSize, kSlotOptional), // empty: one display
                     VELMO_SLOT(CameraDisplayServices, isDisplayActive, kSlotOptional)); // empty: one display
CameraDisplayServices& GetCameraDisplayServices();
