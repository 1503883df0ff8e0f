/*
 * Keeps a camera's settings, saves and loads them, and drives its culling and rendering through
 * function tables that other modules install. Setters store a value and mark the matrices that
 * depend on it as dirty, and a change of viewport or target also recomputes the aspect while that
 * is automatic. Target changes funnel into SetTargetBuffersUnchecked, which re-registers the
 * camera with the render manager. Cull fills a CullResults that Render then draws from and, when
 * it finishes, waits on before it drops the camera's one-frame renderers and temporary textures.
 * An installed cull or render hook replaces the built-in path for that step.
 */
#include "Runtime/Camera/Camera.h"

#include <algorithm>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraTransfers.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Utilities/CommonStrings.h"

namespace
{
// All three tables start with null entries, so code here tests an entry before calling it and
// carries on without the service when it is null.
CameraRenderingHooks gRenderingHooks = {};
CameraRenderTextureServices gRenderTextureServices = {};
CameraDisplayServices gDisplayServices = {};

// Written in 8-bit steps, about (0.19, 0.30, 0.47) with alpha 5/255. The constructor and
// ResetToDefaults share it so that both give the same colour.
const ColorRGBAf kDefaultBackgroundColor(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);

bool IsRenderTexture(const Object* object)
{
    return object != nullptr && object->GetClassIDVirtual() == kClassRenderTexture;
}
}

// Copies the table, so the caller's struct need not outlive the call. Null empties every entry,
// which puts Cull and Render back on their built-in paths.
void SetCameraRenderingHooks(const CameraRenderingHooks* hooks)
{
    gRenderingHooks = hooks != nullptr ? *hooks : CameraRenderingHooks{};
}

const CameraRenderingHooks& GetCameraRenderingHooks()
{
    return gRenderingHooks;
}

CameraRenderTextureServices& GetCameraRenderTextureServices()
{
    return gRenderTextureServices;
}

CameraDisplayServices& GetCameraDisplayServices()
{
    return gDisplayServices;
}

// The viewport rectangle starts empty here and becomes the full 0 to 1 range only in
// ResetToDefaults or through loaded data. The dirty flags start set because the identity matrices
// are placeholders. The shadow map cache is owned by the camera and exists for its whole life, so
// other methods use it without a null test.
Camera::Camera(MemoryLabel label)
    : Behaviour(label), m_WorldToCameraMatrix(Matrix4x4f::identity), m_ProjectionMatrix(Matrix4x4f::identity),
      m_WorldToClipMatrix(Matrix4x4f::identity), m_NonJitteredProjectionMatrix(Matrix4x4f::identity),
      m_CameraToWorldMatrix(Matrix4x4f::identity),
      m_FieldOfView(60.0f), m_StereoViewMatrices{Matrix4x4f::identity, Matrix4x4f::identity},
      m_StereoProjectionMatrices{Matrix4x4f::identity, Matrix4x4f::identity}, m_TargetTexture(0), m_TargetColorBuffer(), m_TargetColorBufferCount(1),
      m_TargetDepthBuffer(nullptr), m_TargetColorTextures(), m_TargetDisplay(0), m_TargetEye(3), m_ClearFlags(1),
      m_BackGroundColor(kDefaultBackgroundColor), m_NormalizedViewPortRect(0.0f, 0.0f, 0.0f, 0.0f),
      m_CullingMask(0xFFFFFFFFu), m_EventMask(0xFFFFFFFFu), m_Depth(0.0f), m_Velocity(0.0f, 0.0f, 0.0f),
      m_LastPosition(0.0f, 0.0f, 0.0f), m_OrthographicSize(5.0f), m_NearClip(0.3f), m_FarClip(1000.0f),
      m_RenderingPath(-1), m_LayerCullDistances(), m_Aspect(1.0f), m_OpaqueSortMode(0), m_TransparencySortMode(0),
      m_DepthTextureMode(0), m_DirtyWorldToCamera(true), m_DirtyProjection(true), m_DirtyWorldToClip(true),
      m_DirtyNonJitteredProjection(true),
      m_DirtyCameraToWorld(true), m_ImplicitWorldToCamera(true), m_ImplicitProjection(true),
      m_ImplicitNonJitteredProjection(true), m_ImplicitAspect(true), m_Orthographic(false), m_OcclusionCulling(true),
      m_LayerCullSpherical(false), m_HDR(false), m_IsRendering(false), m_IsCulling(false), m_StereoSeparation(0.022f),
      m_StereoConvergence(10.0f), m_StereoMirrorMode(false),
      m_ShadowMapCache(VELMO_NEW(CameraShadowMapCache, kMemShadow)())
{
}

Camera::~Camera()
{
    // The label has to match the one the constructor allocated with.
    VELMO_DELETE(m_ShadowMapCache, kMemShadow);
}

// One body serves every kind of transfer, reading as well as writing. The name strings, including
// those with spaces, identify the fields in saved data, and the order of the calls is the order of
// the data, so changing either breaks existing files.
template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The wrapper holds a copy of the ID to give the reference its own type in the data; the
    // member changes only when the copy is stored back.
    TypedReferenceField<RenderTextureReferenceTag> target = {m_TargetTexture};
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // A pass that remaps object references needs nothing but the target texture, so the plain
        // values are skipped and the remapped ID is stored before the early return.
        transfer.Transfer(target, "m_TargetTexture");
        m_TargetTexture = target.id;
        return;
    }
    CullingMaskField cullingMask = {m_CullingMask};
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", 0x800);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x200800);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", 0x800);
    transfer.Transfer(m_Orthographic, "orthographic");
    // The bool before this takes less than a full word, so padding is needed before the float that
    // follows. The two bools ahead of the second Align need the same.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(cullingMask, "m_CullingMask");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(target, "m_TargetTexture");
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay");
    transfer.Transfer(m_TargetEye, "m_TargetEye");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation");
    transfer.Transfer(m_StereoMirrorMode, "m_StereoMirrorMode");
    // Both wrappers are copied back after the last transfer. Without this, values just read would
    // be lost; when writing, it stores the same values again.
    m_CullingMask = cullingMask.bits;
    m_TargetTexture = target.id;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Camera)

void Camera::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_BackGroundColor = kDefaultBackgroundColor;
    m_Depth = 0.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_FieldOfView = 60.0f;
    m_OrthographicSize = 5.0f;
    m_Orthographic = false;
    m_RenderingPath = -1;
    m_Aspect = 1.0f;
    m_HDR = false;
    m_OpaqueSortMode = 0;
    m_TransparencySortMode = 0;
    m_ClearFlags = kCameraClearSkybox;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = true;
}

// Near is corrected before far, because the far limit is computed from it. A perspective camera
// with near 0 and far 0 ends with near 0.01 and far 0.02. An orthographic camera may keep a zero
// or negative near plane, and a rendering path of 7 becomes 3.
void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    m_RenderingPath = std::clamp(m_RenderingPath, -1, 3);
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // A loaded depth or target re-sorts a registered camera.
    if ((int(mode) & 1) == 0 && IsRegistered())
        ReAddToManager();
    // Loading writes the fields directly, past the setters that would have marked the matrices, so
    // they are marked here.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = true;
    // The loaded viewport or target can change the automatic aspect; one set through SetAspect is
    // kept.
    ResetAspectIfAutomatic();
}

// Starts the velocity from rest: the last position is set to the current one, so the distance from
// an earlier position does not count as movement.
void Camera::RegisterWithManagers()
{
    GetRenderManager().AddCamera(this);
    ResetAspectIfAutomatic();
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    // A camera for a display that is not connected switches itself off.
    const int displayCount =
        gDisplayServices.getDisplayCount != nullptr ? gDisplayServices.getDisplayCount() : 1;
    // Display indices start at 0. With one display, which is also assumed when no service is
    // installed, target 0 passes and target 1 switches the camera off.
    if (m_TargetDisplay >= displayCount)
        SetEnabled(false);
}

void Camera::UnregisterFromManagers()
{
    GetRenderManager().RemoveCamera(this);
}

// The manager places a camera when it is added, so a changed depth or target takes effect only by
// removing and adding again. Callers check IsRegistered first, otherwise this would register a
// camera that should not be.
void Camera::ReAddToManager()
{
    RenderManager& manager = GetRenderManager();
    manager.RemoveCamera(this);
    manager.AddCamera(this);
}

// The receiver is cast unchecked, so this handler may be registered for Camera objects only. The
// projection does not depend on the transform and keeps its state.
void Camera::OnTransformChanged(Object* receiver, int, MessageData&)
{
    Camera& camera = *static_cast<Camera*>(receiver);
    camera.m_DirtyWorldToCamera = true;
    camera.m_DirtyWorldToClip = true;
}

// The order matters. An active target is replaced by the back buffer before its release, and
// temporary targets are handed back while the render loop that holds them still exists. The base
// class goes last, since the steps before it still use this camera and its instance ID.
void Camera::CleanupBeforeDestroy()
{
    if (Object* texture = GetTargetTexture())
    {
        if (gRenderTextureServices.isActive != nullptr && gRenderTextureServices.isActive(*texture))
        {
            ErrorStringObject("Releasing render texture that is set to be RenderTexture.active!", texture->GetInstanceID());
            if (gRenderTextureServices.makeBackBufferActive != nullptr)
                gRenderTextureServices.makeBackBufferActive();
        }
        if (gRenderTextureServices.release != nullptr)
            gRenderTextureServices.release(*texture);
    }
    CleanupAfterRendering();
    DestroyRenderLoop();
    DestroyCameraIntermediateRendererList(GetInstanceID());
    if (GetSceneCullingHooks().cameraDestroyed != nullptr)
        GetSceneCullingHooks().cameraDestroyed(*this);
    Super::CleanupBeforeDestroy();
}

// Runs after each completed render and once more on destruction, so it has to cope with a camera
// that never rendered and has no render loop. The loop itself survives; only its temporary targets
// are released.
void Camera::CleanupAfterRendering()
{
    // Depth, depth-normals and command-buffer textures come with the camera
    // rendering code; shadow maps go back with the cache.
    m_ShadowMapCache->Clear(GetCameraRenderTextureServices().releaseTemporary);
    // Relies on the loop's hooks being set whenever the loop is.
    if (m_RenderLoop != nullptr)
        m_RenderLoopHooks->releaseTemporaryTargets(*m_RenderLoop);
    ReleaseGrabTextures();
}

void Camera::Cull(CullResults& results)
{
    ++m_CullCallCount;
    // An installed cull hook replaces culling (render-pass tests use it).
    if (gRenderingHooks.cull != nullptr)
    {
        // A hook that culls the same camera again gets its results back untouched instead of
        // recursing. The call counter has already gone up by then.
        if (m_IsCulling)
            return;
        m_IsCulling = true;
        gRenderingHooks.cull(*this, results);
        m_IsCulling = false;
        return;
    }
    // Shadow casters are requested on every cull; the occlusion bit is added only when the camera
    // has occlusion culling switched on.
    CullingParameters parameters;
    parameters.camera = this;
    parameters.cullFlags = kCullFlagNeedsShadowCasters | (m_OcclusionCulling ? uint32_t(kCullFlagOcclusionCull) : 0u);
    CustomCull(parameters, results);
}

// Takes the results filled by Cull. A call made while this camera is already rendering returns
// early on both paths, before the cleanup at the end, so it cannot release textures or renderers
// the outer render is still using.
void Camera::Render(CullResults& results, ShaderPassContext& passContext, int renderFlags)
{
    ++m_RenderCallCount;
    if (gRenderingHooks.render != nullptr)
    {
        if (m_IsRendering)
            return;
        m_IsRendering = true;
        gRenderingHooks.render(*this, results, passContext, renderFlags);
        m_IsRendering = false;
    }
    else
    {
        // Read before the call, because this level needs to know whether an outer render was
        // already running when it started.
        const bool nested = m_IsRendering;
        RenderWithParams(results, passContext, nullptr, renderFlags);
        // A nested render was refused: the outer render still owns the
        // results and the camera's one-frame renderers.
        if (nested)
            return;
    }
    // The culling jobs end before the results go; the camera's one-frame
    // renderers end with its render unless the caller keeps them.
    results.WaitForJobs();
    if ((renderFlags & kRenderFlagKeepIntermediateRenderers) == 0)
        ClearIntermediateRenderers();
    CleanupAfterRendering();
}

// --- Settings.

void Camera::MarkProjectionDirty()
{
    m_DirtyProjection = true;
    m_DirtyWorldToClip = true;
}

void Camera::SetNear(float value)
{
    m_NearClip = value;
    MarkProjectionDirty();
}

void Camera::SetFar(float value)
{
    m_FarClip = value;
    MarkProjectionDirty();
}

void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MarkProjectionDirty();
}

void Camera::SetOrthographic(bool value)
{
    m_Orthographic = value;
    MarkProjectionDirty();
}

void Camera::SetFov(float value)
{
    m_FieldOfView = value;
    MarkProjectionDirty();
}

// Turns the automatic aspect off, so later viewport or target changes leave this value alone until
// ResetAspect is called.
void Camera::SetAspect(float value)
{
    m_Aspect = value;
    MarkProjectionDirty();
    m_ImplicitAspect = false;
}

void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect();
    // A 1920 by 1080 rectangle gives about 1.78. A rectangle of zero height gives 1 instead of a
    // division by zero.
    m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    MarkProjectionDirty();
    m_ImplicitAspect = true;
}

void Camera::ResetAspectIfAutomatic()
{
    if (m_ImplicitAspect)
        ResetAspect();
}

// The rectangle is stored first so that the aspect is worked out with the new one in place.
void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    ResetAspectIfAutomatic();
}

// --- Targets.

Object* Camera::GetTargetTexture() const
{
    // The camera keeps an instance ID, not a pointer, and resolves it on every call. An ID that
    // leads to no object, or to one of another class, gives null while m_TargetTexture keeps its
    // value.
    Object* object = m_TargetTexture != 0 ? DereferenceInstanceID(m_TargetTexture) : nullptr;
    return IsRenderTexture(object) ? object : nullptr;
}

// Null selects the back buffer. Without a main-thread graphics device, or when the surface
// services are not installed, the surfaces stay null but the target ID is still set.
void Camera::SetTargetTexture(Object* renderTexture)
{
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    if (renderTexture != nullptr)
    {
        if (gRenderTextureServices.getColorSurface != nullptr)
            color = gRenderTextureServices.getColorSurface(*renderTexture);
        if (gRenderTextureServices.getDepthSurface != nullptr)
            depth = gRenderTextureServices.getDepthSurface(*renderTexture);
    }
    else if (HasMainThreadGfxDevice())
    {
        GfxDevice& device = GetGfxDevice();
        color = device.GetBackBufferColorSurface();
        depth = device.GetBackBufferDepthSurface();
    }
    // The addresses of the locals serve as arrays of one element; the callee copies the entries,
    // so they need not live on.
    SetTargetBuffersUnchecked(renderTexture, 1, &color, depth, &renderTexture);
}

// Returns false only for a count out of range, with the camera unchanged. Zero is accepted and
// empties every colour slot, and setting the buffers already in place also returns true.
bool Camera::SetTargetBuffers(Object* renderTexture, int count, RenderSurface* const* colorSurfaces,
                              RenderSurface* depthSurface, Object* const* colorTextures)
{
    // The count comes from a script array; the camera keeps at most eight.
    if (count < 0 || count > kMaxCameraColorTargets)
    {
        ErrorStringObjectFormat(GetInstanceID(), "Camera.SetTargetBuffers: %d colour buffers given, at most %d are supported",
                                count, int(kMaxCameraColorTargets));
        return false;
    }
    SetTargetBuffersUnchecked(renderTexture, count, colorSurfaces, depthSurface, colorTextures);
    return true;
}

// Expects a count between 0 and kMaxCameraColorTargets and at least that many entries in
// colorSurfaces; colorTextures may be null.
void Camera::SetTargetBuffersUnchecked(Object* renderTexture, int count, RenderSurface* const* colorSurfaces,
                                       RenderSurface* depthSurface, Object* const* colorTextures)
{
    const InstanceID id = renderTexture != nullptr ? renderTexture->GetInstanceID() : 0;
    if (id == m_TargetTexture)
    {
        // With an unchanged texture ID there is usually nothing to do, and a non-null texture
        // returns here whatever its surfaces are. With no texture the ID is 0 both before and
        // after, so the surfaces decide: this lets SetTargetTexture(nullptr) replace loose
        // surfaces that were set without a texture.
        bool same = count == m_TargetColorBufferCount && depthSurface == m_TargetDepthBuffer;
        for (int i = 0; same && i < count; ++i)
            same = colorSurfaces[i] == m_TargetColorBuffer[i];
        if (same || renderTexture != nullptr)
            return;
    }
    // The old target and the current-camera state are read now, since the assignments and the
    // re-registration below can change them.
    const bool hadTarget = m_TargetTexture != 0 || m_TargetColorTextures[0] != nullptr;
    RenderManager& manager = GetRenderManager();
    const bool wasCurrent = manager.GetCurrentCameraID() == GetInstanceID();

    m_TargetTexture = id;
    // Runs over every slot, not just the given ones, so that a switch from four buffers to two
    // leaves no old pointers in slots 2 and 3.
    for (int i = 0; i < kMaxCameraColorTargets; ++i)
    {
        m_TargetColorBuffer[i] = i < count ? colorSurfaces[i] : nullptr;
        m_TargetColorTextures[i] = i < count && colorTextures != nullptr ? colorTextures[i] : nullptr;
    }
    m_TargetColorBufferCount = count;
    m_TargetDepthBuffer = depthSurface;

    ResetAspectIfAutomatic();
    if (IsRegistered())
        ReAddToManager();
    const bool hasTarget = m_TargetTexture != 0 || m_TargetColorTextures[0] != nullptr;
    // The camera is made current again only if it was current and had a texture target both before
    // and after. A switch to or from the back buffer does not restore it.
    if (wasCurrent && hadTarget && hasTarget)
        manager.SetCurrentCamera(GetInstanceID());
}

// Called with a surface or texture that is being released, so that the camera does not keep
// pointers to it. A persistent target keeps its ID and loses only its surface pointers; otherwise
// the camera falls back to the back buffer and logs an error.
void Camera::CheckReleasedRenderTexture(RenderSurface* surface, Object* renderTexture)
{
    const bool isTarget = renderTexture != nullptr && renderTexture->GetInstanceID() == m_TargetTexture;
    if (isTarget && renderTexture->IsPersistent())
    {
        // An asset target stays; its surfaces are made again on use.
        m_TargetColorBufferCount = 1;
        for (int i = 0; i < kMaxCameraColorTargets; ++i)
            m_TargetColorBuffer[i] = nullptr;
        m_TargetDepthBuffer = nullptr;
        return;
    }
    // A null surface is excluded first, because it would otherwise match an empty colour or depth
    // slot.
    if (isTarget || (surface != nullptr && (surface == m_TargetColorBuffer[0] || surface == m_TargetDepthBuffer)))
    {
        SetTargetTexture(nullptr);
        ErrorStringObject("Releasing render texture that is set as Camera.targetTexture!", GetInstanceID());
    }
}

// Gives the origin when the camera has no game object or no transform, so callers such as
// RegisterWithManagers need no check.
Vector3f Camera::GetPosition() const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}
