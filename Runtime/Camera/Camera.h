#pragma once
// Camera (class 20): the component that looks at the scene. It holds its
// projection settings, the part of its target it fills, what it clears with,
// the layers it sees and its order among cameras, and keeps four cached
// matrices (world-to-camera, projection, world-to-clip and the non-jittered
// projection), each with a dirty flag and, for three of them, an implicit
// flag: an explicit matrix is never rebuilt.
//
// A camera is in the render manager's lists exactly while it is registered
// with its managers (enabled, on an active game object). Main thread only.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Screen/ScreenManager.h"

struct RenderSurfaceBase;
typedef RenderSurfaceBase RenderSurface;
struct ShaderPassContext;
struct MessageData;
class CullingParameters;
struct SceneCullingParameters;
class CameraShadowMapCache;
class ImageFilters;
class RenderTexture;
class Texture;
struct ImageFilter;
struct RenderLoop;
struct RenderLoopHooks;

class Camera : public Behaviour
{
    VELMO_OBJECT_CLASS(Camera, Behaviour, kClassCamera, false);

    explicit Camera(MemoryLabel label);
    ~Camera() override;

    // --- Lifecycle.
    void ResetToDefaults() override;
    void CheckConsistency() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void RegisterWithManagers() override;   // AddToManager
    void UnregisterFromManagers() override; // RemoveFromManager
    // "OnTransformChanged": the view and world-to-clip matrices go stale.
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageData& data);
    // Destroys the one-frame renderers given to this camera.
    void ClearIntermediateRenderers();
    // Returns what this render borrowed from the temporary pools.
    void CleanupAfterRendering();

    // --- Culling and rendering. The render manager calls them each frame.
    // Cull culls the renderer scene (a cull hook, when installed, replaces
    // it); what Render does is installed through SetCameraRenderingHooks.
    void Cull(CullResults& results);
    // Script-driven renders: culls even an inactive or disabled camera; an
    // empty tag is no tag (-1).
    void CullWithReplacement(Object* replacementShader, const char* replacementTag, CullResults& results);
    void CustomCull(const CullingParameters& parameters, CullResults& results);
    // The camera values the culling jobs read.
    void CalculateCullingParameters(SceneCullingParameters& parameters) const;
    // The path actually used: the stored one (the player setting's for -1),
    // with the deferred paths 2 and 3 falling back to 1 where unsupported.
    int GetRenderingPath() const;
    // Renders the culled camera (an installed render hook replaces it).
    void Render(CullResults& results, ShaderPassContext& passContext, int renderFlags);
    // A render from script code (flags as for Render; kRenderFlagDontRestore
    // keeps what the render changed): updates the renderers, culls even when
    // disabled, begins a device frame when none is open, and afterwards gives
    // back the current camera, the active render texture, the viewport, the
    // backface mode and the device matrices.
    void RenderFromScript(int renderFlags, Object* replacementShader, const char* replacementTag);
    // What a camera rendered by itself runs before it culls: the frame's
    // canvas placement and will-render steps, then the camera-render list.
    void RunStandaloneRenderSteps();
    // The camera's render with the given matrices (null: its own).
    void RenderWithParams(CullResults& results, ShaderPassContext& passContext, const CameraRenderingParams* params,
                          int renderFlags);
    // Chooses the target, sets viewport, matrices and shader parameters.
    void SetupRender(ShaderPassContext& passContext, const CameraRenderingParams& params, int renderFlags);
    void SetupRenderWithOwnParams(ShaderPassContext& passContext, int renderFlags);
    // Runs the render loop (or the custom function) and the after-render steps.
    typedef void (*CustomRenderFunction)(Camera& camera, CullResults& results);
    void DoRender(CullResults& results, CustomRenderFunction custom, int renderFlags);
    // Clears the render rectangle as the clear flags say.
    void Clear(bool colorOnly = false);
    static uint32_t GetClearMask(uint32_t clearFlags);
    bool GetUsesHDR() const;
    bool IsUsingHDRThisFrame() const { return m_UsingHDR; }
    bool NeedsImageEffectTexture() const;
    bool RendersToDisplayDirectly(bool needsImageEffectTexture) const;
    int GetTargetAntialiasing() const;
    // Binds the current target; true when the back buffer is bound.
    bool ActivateTarget();
    Rectf GetRenderRectangle() const;
    // The texture this render draws into (null: the back buffer).
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }
    // The camera's render-loop record (made on first use) and its filters.
    RenderLoop& GetRenderLoop();
    ImageFilters& GetImageFilters();
    void AddImageEffect(const ImageFilter& filter);
    void RemoveImageEffect(const ImageFilter& filter);
    // Slot 2: the current target; others: the render loop's.
    RenderTexture* GetCommandBufferTexture(int slot);
    // Renders the faces in faceMask (bit i: face i) into a cube render
    // texture from the camera's position; false when it cannot.
    bool RenderToCubemap(Texture* cube, int faceMask);
    // Renders the chosen eyes of the head-mounted display interface; returns
    // at once without one (none is registered in the player).
    void StereoRender(CullResults& results, ShaderPassContext& passContext, int renderFlags);
    // Renders through StereoRender: a camera without a target texture, with a
    // display interface and an eye to render, or on a stereoscopic screen.
    bool IsStereoEnabled() const;
    bool IsRendering() const { return m_IsRendering; }
    // How often Cull and Render ran (each call is recorded).
    int GetCullCallCount() const { return m_CullCallCount; }
    int GetRenderCallCount() const { return m_RenderCallCount; }

    // --- Settings. Near, far, size, orthographic and aspect mark the
    // projection and world-to-clip matrices dirty.
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    void SetNear(float value);
    void SetFar(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value);
    // Degrees; the stored value (no head-mounted display here).
    float GetFov() const { return m_FieldOfView; }
    void SetFov(float value);
    float GetAspect() const { return m_Aspect; }
    // Makes the aspect explicit: viewport changes no longer touch it.
    void SetAspect(float value);
    // Aspect follows the pixel rectangle again (1 for a zero height).
    void ResetAspect();
    void ResetAspectIfAutomatic();
    float GetDepth() const { return m_Depth; }
    // Stored only; the render manager re-sorts on the next add.
    void SetDepth(float depth) { m_Depth = depth; }
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    uint32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(uint32_t mask) { m_EventMask = mask; }
    // "m_RenderingPath" as stored (-1: the player setting's).
    int GetStoredRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    int GetTargetDisplay() const { return m_TargetDisplay; }
    void SetTargetDisplay(int display) { m_TargetDisplay = display; }
    void SetTargetEye(int eye) { m_TargetEye = eye; }
    void SetHDR(bool hdr) { m_HDR = hdr; }
    void SetOcclusionCulling(bool value) { m_OcclusionCulling = value; }
    // Per-layer far distances (0: the far plane) and spherical layer culling.
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool value) { m_LayerCullSpherical = value; }
    int GetOpaqueSortMode() const { return m_OpaqueSortMode; }
    int GetTransparencySortMode() const { return m_TransparencySortMode; }
    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }
    const Vector3f& GetVelocity() const { return m_Velocity; }

    // --- Targets. A null target texture is the device's back buffer.
    // The target render texture when it resolves, else null.
    Object* GetTargetTexture() const;
    void SetTargetTexture(Object* renderTexture);
    // Refuses (with an error, target unchanged) more colour surfaces than
    // kMaxCameraColorTargets.
    bool SetTargetBuffers(Object* renderTexture, int count, RenderSurface* const* colorSurfaces,
                          RenderSurface* depthSurface, Object* const* colorTextures);
    int GetTargetColorSurfaceCount() const { return m_TargetColorBufferCount; }
    RenderSurface* GetTargetColorSurface(int index) const { return m_TargetColorBuffer[index]; }
    RenderSurface* GetTargetDepthSurface() const { return m_TargetDepthBuffer; }
    // A render texture released its surfaces: forget them, or drop the target
    // with an error when the camera renders into them.
    void CheckReleasedRenderTexture(RenderSurface* surface, Object* renderTexture);

    // --- Matrices.
    const Matrix4x4f& GetWorldToViewMatrix() const;
    const Matrix4x4f& GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    Vector3f GetPosition() const;
    // Explicit matrices; world-to-clip is marked dirty.
    void SetWorldToViewMatrix(const Matrix4x4f& matrix);
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    // Back to the projection derived from the camera's settings.
    void ResetProjectionMatrix();
    bool IsProjectionImplicit() const { return m_ImplicitProjection; }
    // The planes the projection really uses (read from an explicit matrix).
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    void CalculateProjectionWithNear(float newNear, Matrix4x4f& out) const;
    void GetMatrixState(CameraMatrixState& state) const;
    void SetMatrixState(const CameraMatrixState& state);
    CameraRenderingParams GetRenderingParams() const;
    // Per-eye matrices (eye 0 or 1) as stored; with no head-mounted display
    // nothing replaces them.
    const Matrix4x4f& GetStereoViewMatrix(int eye) const { return m_StereoViewMatrices[eye & 1]; }
    const Matrix4x4f& GetStereoProjectionMatrix(int eye) const { return m_StereoProjectionMatrices[eye & 1]; }
    void SetStereoViewMatrix(int eye, const Matrix4x4f& matrix) { m_StereoViewMatrices[eye & 1] = matrix; }
    void SetStereoProjectionMatrix(int eye, const Matrix4x4f& matrix) { m_StereoProjectionMatrices[eye & 1] = matrix; }
    // Makes the eye's matrices the camera's explicit ones; the position is
    // that of the inverted eye view.
    CameraRenderingParams SetupStereoEye(int eye);
    // Writes the camera's built-in shader parameters once viewport and device
    // matrices are set.
    void SetupShaderParams(ShaderPassContext& passContext, const CameraRenderingParams& params) const;

    // --- Viewport and conversions (screen: pixels of the target; viewport:
    // 0..1 across the camera's rectangle).
    Vector2f GetTargetSize() const;
    Rectf GetPixelRect() const;
    RectInt GetScreenViewportRect() const;
    bool IsValidToRender() const;
    Vector3f WorldToScreenPoint(const Vector3f& point, bool* canProject = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& point, bool* ok = nullptr) const;
    Vector3f WorldToViewportPoint(const Vector3f& point) const;
    Vector3f ScreenToViewportPoint(const Vector3f& point) const;
    Vector3f ViewportToWorldPoint(const Vector3f& point) const;
    CameraRay ScreenPointToRay(const Vector2f& point) const;
    // The camera-space point (looking down -z) of a viewport position at a
    // view depth, for the deferred passes' screen quads.
    Vector3f ViewportPointInCameraSpace(float x, float y, float depth) const;
    float GetFarPlaneWidth() const;

private:
    void DestroyRenderLoop();
    void MarkProjectionDirty();
    void SetTargetBuffersUnchecked(Object* renderTexture, int count, RenderSurface* const* colorSurfaces,
                                   RenderSurface* depthSurface, Object* const* colorTextures);
    void ReAddToManager();
    void BuildImplicitProjection(Matrix4x4f& out, float nearPlane) const;
    // No texture, buffers or other display: the target is the screen.
    bool TargetsScreen() const { return m_TargetTexture == 0 && m_TargetColorBuffer[0] == nullptr && m_TargetDisplay == 0; }
    // Screen-point conversions of a camera that draws to the screen and has
    // not moved read the kept viewport and matrices without a call; any other
    // state refreshes them first.
    bool IsScreenPointCacheCurrent() const;
    void UpdateScreenPointCache() const;

    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable Matrix4x4f m_NonJitteredProjectionMatrix;
    mutable Matrix4x4f m_CameraToWorldMatrix; // inverse of world-to-camera, kept with it
    mutable Vector2f m_ScreenViewportSize = Vector2f(-1.0f, -1.0f);
    mutable Rectf m_ScreenViewportSource = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    mutable RectInt m_ScreenViewport;
    // The screen size and viewport the point conversion's viewport was made
    // for (width -1: not for the screen), and that viewport.
    mutable int m_ScreenPointWidth = -1;
    mutable int m_ScreenPointHeight = -1;
    mutable Rectf m_ScreenPointSource = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    mutable float m_ScreenPointX = 0.0f;
    mutable float m_ScreenPointY = 0.0f;
    mutable float m_ScreenPointHalfWidth = 0.0f;
    mutable float m_ScreenPointHalfHeight = 0.0f;
    float m_FieldOfView;
    Matrix4x4f m_StereoViewMatrices[2];
    Matrix4x4f m_StereoProjectionMatrices[2];

    InstanceID m_TargetTexture;
    RenderSurface* m_TargetColorBuffer[kMaxCameraColorTargets];
    int32_t m_TargetColorBufferCount;
    RenderSurface* m_TargetDepthBuffer;
    Object* m_TargetColorTextures[kMaxCameraColorTargets];
    int32_t m_TargetDisplay;
    int32_t m_TargetEye;

    uint32_t m_ClearFlags;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    uint32_t m_CullingMask;
    uint32_t m_EventMask;
    float m_Depth;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize;
    float m_NearClip;
    float m_FarClip;
    int32_t m_RenderingPath;
    float m_LayerCullDistances[32];
    float m_Aspect;
    int32_t m_OpaqueSortMode;
    int32_t m_TransparencySortMode;
    int32_t m_DepthTextureMode;

    mutable bool m_DirtyWorldToCamera;
    mutable bool m_DirtyProjection;
    mutable bool m_DirtyWorldToClip;
    mutable bool m_DirtyNonJitteredProjection;
    mutable bool m_DirtyCameraToWorld;
    bool m_ImplicitWorldToCamera;
    bool m_ImplicitProjection;
    bool m_ImplicitNonJitteredProjection;
    bool m_ImplicitAspect;
    bool m_Orthographic;
    bool m_OcclusionCulling;
    bool m_LayerCullSpherical;
    bool m_HDR;
    bool m_IsRendering;
    bool m_IsCulling;
    float m_StereoSeparation;
    float m_StereoConvergence;
    bool m_StereoMirrorMode;
    int32_t m_CullCallCount = 0;
    int32_t m_RenderCallCount = 0;
    InstanceID m_ReplacementShader = 0;
    int32_t m_ReplacementTag = -1;
    CameraShadowMapCache* m_ShadowMapCache;
    RenderLoop* m_RenderLoop = nullptr;
    const RenderLoopHooks* m_RenderLoopHooks = nullptr; // the hooks that made m_RenderLoop
    RenderTexture* m_CurrentTargetTexture = nullptr;
    bool m_UsingHDR = false;
};

// Below this |w| a point lies in the camera's plane and cannot be projected.
inline constexpr float kCameraProjectionMinW = 0.0000001f;

inline bool Camera::IsScreenPointCacheCurrent() const
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return TargetsScreen() && screen != nullptr && screen->GetWidth() == m_ScreenPointWidth &&
           screen->GetHeight() == m_ScreenPointHeight &&
           std::memcmp(&m_NormalizedViewPortRect, &m_ScreenPointSource, sizeof(Rectf)) == 0 &&
           !m_DirtyWorldToClip && !m_DirtyCameraToWorld && !(m_DirtyWorldToCamera && m_ImplicitWorldToCamera);
}

inline Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* canProject) const
{
    if (!IsScreenPointCacheCurrent())
        UpdateScreenPointCache();
    const Vector4f clip = m_WorldToClipMatrix.MultiplyVector4(Vector4f(p.x, p.y, p.z, 1.0f));
    if (!(std::fabs(clip.w) > kCameraProjectionMinW))
    {
        if (canProject != nullptr)
            *canProject = false;
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (canProject != nullptr)
        *canProject = true;
    return Vector3f(m_ScreenPointX + (clip.x / clip.w + 1.0f) * m_ScreenPointHalfWidth,
                    m_ScreenPointY + (clip.y / clip.w + 1.0f) * m_ScreenPointHalfHeight,
                    -Dot(p - m_CameraToWorldMatrix.GetPosition(), m_CameraToWorldMatrix.GetAxisZ()));
}

// What camera culling reaches in the script runtime; null: no scripts.
struct CameraScriptServices
{
    // The script class "Camera"'s "FireOnPreCull" with the camera.
    void (*fireOnPreCull)(Camera& camera);
};

VELMO_SERVICE_RECORD(CameraScriptServices,
                     VELMO_SLOT(CameraScriptServices, fireOnPreCull, kSlotEngine));
CameraScriptServices& GetCameraScriptServices();

// What Cull and Render do. Until the culling and camera-rendering code is
// installed a camera only records the call (IsCulling/IsRendering hold
// during it); null entries are skipped.
struct CameraRenderingHooks
{
    void (*cull)(Camera& camera, CullResults& results);
    void (*render)(Camera& camera, CullResults& results, ShaderPassContext& passContext, int renderFlags);
};

VELMO_SERVICE_RECORD(CameraRenderingHooks,
                     VELMO_SLOT(CameraRenderingHooks, cull, kSlotOptional), // a replacement culling; empty: the camera culls itself
                     VELMO_SLOT(CameraRenderingHooks, render, kSlotOptional)); // a replacement render; empty: the camera renders itself
void SetCameraRenderingHooks(const CameraRenderingHooks* hooks); // null: none
const CameraRenderingHooks& GetCameraRenderingHooks();

// A head-mounted display as stereo rendering uses it; null entries are skipped.
struct StereoDisplayInterface
{
    void (*getEyeMatrices)(int eye, Matrix4x4f& view, Matrix4x4f& projection);
    void (*beginCamera)(Camera& camera);
    void (*selectEye)(int eye);
    void (*endEye)(int eye);
    void (*endCamera)(Camera& camera);
};
VELMO_SERVICE_RECORD(StereoDisplayInterface,
                     VELMO_SLOT(StereoDisplayInterface, getEyeMatrices, kSlotOptional), // no head-mounted display
                     VELMO_SLOT(StereoDisplayInterface, beginCamera, kSlotOptional), // no head-mounted display
                     VELMO_SLOT(StereoDisplayInterface, selectEye, kSlotOptional), // no head-mounted display
                     VELMO_SLOT(StereoDisplayInterface, endEye, kSlotOptional), // no head-mounted display
                     VELMO_SLOT(StereoDisplayInterface, endCamera, kSlotOptional)); // no head-mounted display
// Null: no display (StereoRender returns at once).
void SetStereoDisplayInterface(StereoDisplayInterface* display);
const StereoDisplayInterface* GetStereoDisplayInterface();
// The view matrix of cube face 0-5 (+X, -X, +Y, -Y, +Z, -Z) at position.
Matrix4x4f GetCubemapFaceViewMatrix(int face, const Vector3f& position);
