// Camera rendering: target choice, set-up, clearing, the render loop run and
// the image-effect stages around it, cube-map renders.
#include <algorithm>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// All slots start null, and each is tested before it is called, so rendering works with none of
// them installed.
CameraRenderingServices gServices = {};

// Missing settings and an empty level list both count as 0, no anti-aliasing; GetCurrent is
// reached only when there is a level to return.
int QualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && !quality->GetLevels().empty() ? quality->GetCurrent().antiAliasing : 0;
}

// Without an installed hook the colour space counts as gamma.
bool IsLinearColorSpace()
{
    int (*active)() = GetGfxDeviceHooks().getActiveColorSpace;
    return active != nullptr && active() == 1;
}

// Gives null both for a null object and for an object of another type, so callers need only one
// test.
RenderTexture* AsRenderTexture(Object* object)
{
    return dynamic_cast<RenderTexture*>(object);
}

// Render-texture side of the camera services.
bool RenderTextureSize(Object& texture, int& width, int& height)
{
    RenderTexture* rt = AsRenderTexture(&texture);
    if (rt == nullptr)
        return false;
    width = rt->GetWidth();
    height = rt->GetHeight();
    return true;
}

RenderSurfaceBase* RenderTextureColorSurface(Object& texture)
{
    // Goes through CreateIfNeeded, so asking for a surface can be what creates the texture.
    RenderTexture* rt = RenderTexture::CreateIfNeeded(AsRenderTexture(&texture));
    return rt != nullptr ? rt->GetColorSurface() : nullptr;
}

RenderSurfaceBase* RenderTextureDepthSurface(Object& texture)
{
    RenderTexture* rt = RenderTexture::CreateIfNeeded(AsRenderTexture(&texture));
    return rt != nullptr ? rt->GetDepthSurface() : nullptr;
}

void ReleaseRenderTexture(Object& texture)
{
    if (RenderTexture* rt = AsRenderTexture(&texture))
        rt->Release();
}

bool IsActiveRenderTexture(Object& texture)
{
    // The device test comes first so that the active target is not queried before a main-thread
    // device exists.
    return HasMainThreadGfxDevice() && RenderTexture::GetActive(0) == &texture;
}

void MakeBackBufferActive()
{
    RenderTexture::MakeCurrentTarget(nullptr);
}

void ReleaseTemporary(Object* texture)
{
    // A texture may be handed back after the pool has been destroyed; the call then does nothing.
    if (GetTempRenderTextureManagerPtr() != nullptr)
        GetTempRenderTextureManager().ReleaseTempBuffer(AsRenderTexture(texture));
}

void OnSurfaceReleased(RenderSurface* surface, Object* texture)
{
    GetRenderManager().OnRenderTextureReleased(surface, texture);
}

// Answers only while the current camera is rendering, as its pixel rectangle says nothing about
// the back buffer at other times.
bool BackBufferViewport(RectInt& viewport)
{
    Camera* camera = GetRenderManager().GetCurrentCamera();
    if (camera == nullptr || !camera->IsRendering())
        return false;
    viewport = AdjustViewportForDevice(RoundRectToPixels(camera->GetPixelRect()));
    return true;
}

// Unlike BackBufferViewport, this also answers when the current camera is not rendering at the
// moment.
bool CurrentCameraViewportSize(int& width, int& height)
{
    Camera* camera = GetRenderManager().GetCurrentCamera();
    if (camera == nullptr)
        return false;
    const RectInt rect = camera->GetScreenViewportRect();
    width = rect.width;
    height = rect.height;
    return true;
}

// The grab pass reaches the pool and the current camera through this.
class CameraGrabPassHost : public GrabPassHost
{
public:
    bool GetCurrentCamera(GrabPassCamera& out) override
    {
        Camera* camera = GetRenderManager().GetCurrentCamera();
        if (camera == nullptr || !camera->IsRendering())
            return false;
        out.pixelRect = camera->GetPixelRect();
        // pixelRect is the camera's area on its final target, while grabRect is its area on the
        // target now being drawn to. The two differ while an image-effect texture is in use.
        out.grabRect = AdjustViewportForDevice(RoundRectToPixels(camera->GetRenderRectangle()));
        out.hdr = camera->IsUsingHDRThisFrame();
        return true;
    }
    bool GetActiveRenderTextureSize(int& width, int& height) override
    {
        RenderTexture* active = RenderTexture::GetActive(0);
        if (active == nullptr)
            return false;
        width = active->GetWidth();
        height = active->GetHeight();
        return true;
    }
    Texture* GetTempBuffer(int width, int height, int depth, int format, uint32_t flags, int colorSpace,
                           int antiAliasing) override
    {
        return GetTempRenderTextureManager().GetTempBuffer(width, height, DepthBufferFormatFromBits(depth), format,
                                                           flags, RenderTextureReadWrite(colorSpace), antiAliasing);
    }
    void ReleaseTempBuffer(Texture* texture) override { ReleaseTemporary(texture); }
    void SetTextureName(Texture* texture, const char* name) override { texture->SetName(name); }
    void GrabPixels(Texture* texture, int x, int y, int width, int height) override
    {
        if (RenderTexture* rt = AsRenderTexture(texture))
            rt->GrabPixels(x, y, width, height);
    }
    void CorrectVerticalTexelSize(Texture* texture, bool flipped) override
    {
        if (RenderTexture* rt = AsRenderTexture(texture))
            rt->CorrectVerticalTexelSize(flipped);
    }
};
// SetGrabPassHost receives the address of this object, so it has static lifetime.
CameraGrabPassHost gGrabPassHost;

int KeywordIndex(const char* name)
{
    return GetOrCreateShaderKeyword(name);
}
}

CameraRenderingServices& GetCameraRenderingServices()
{
    return gServices;
}

// Connects the camera and render-texture code through function tables. Slots already filled are
// left alone, so calling this again changes nothing.
void InstallCameraRenderTextureHooks()
{
    CameraRenderTextureServices& services = GetCameraRenderTextureServices();
    FillEmptySlot(services.getSize, &RenderTextureSize);
    FillEmptySlot(services.getColorSurface, &RenderTextureColorSurface);
    FillEmptySlot(services.getDepthSurface, &RenderTextureDepthSurface);
    FillEmptySlot(services.release, &ReleaseRenderTexture);
    FillEmptySlot(services.isActive, &IsActiveRenderTexture);
    FillEmptySlot(services.makeBackBufferActive, &MakeBackBufferActive);
    FillEmptySlot(services.releaseTemporary, &ReleaseTemporary);
    RenderTextureHooks& hooks = GetRenderTextureHooks();
    FillEmptySlot(hooks.onSurfaceReleased, &OnSurfaceReleased);
    FillEmptySlot(hooks.getBackBufferViewport, &BackBufferViewport);
    FillEmptySlot(hooks.currentViewportSize, &CurrentCameraViewportSize);
    if (GetGrabPassHost() == nullptr)
        SetGrabPassHost(&gGrabPassHost);
}

// --- The render-loop record.

RenderLoop& Camera::GetRenderLoop()
{
    // The loop is created on first use, so a camera that never renders or asks for filters has
    // none. Code that must not create one tests m_RenderLoop directly.
    if (m_RenderLoop == nullptr)
    {
        // The camera keeps its own copy of the hook table, so a loop is used and destroyed by the
        // same functions that created it, even if the global table changes later.
        m_RenderLoopHooks = new RenderLoopHooks(GetRenderLoopHooks());
        m_RenderLoop = m_RenderLoopHooks->create(*this);
    }
    return *m_RenderLoop;
}

// Does nothing when no loop exists. Both pointers end up null, so GetRenderLoop can build a fresh
// loop afterwards.
void Camera::DestroyRenderLoop()
{
    if (m_RenderLoop == nullptr)
        return;
    // Temporaries are reached through the loop, so they are released before it is destroyed; the
    // hook table holds the destroy function and is deleted last.
    m_RenderLoopHooks->getImageFilters(*m_RenderLoop).ReleaseTemporaries();
    m_RenderLoopHooks->releaseTemporaryTargets(*m_RenderLoop);
    m_RenderLoopHooks->destroy(m_RenderLoop);
    delete m_RenderLoopHooks;
    m_RenderLoop = nullptr;
    m_RenderLoopHooks = nullptr;
}

ImageFilters& Camera::GetImageFilters()
{
    // Must run before the hooks are used, since m_RenderLoopHooks is null until the loop exists.
    RenderLoop& loop = GetRenderLoop();
    return m_RenderLoopHooks->getImageFilters(loop);
}

void Camera::AddImageEffect(const ImageFilter& filter)
{
    GetImageFilters().AddImageFilter(filter);
}

void Camera::RemoveImageEffect(const ImageFilter& filter)
{
    GetImageFilters().RemoveImageFilter(filter);
}

RenderTexture* Camera::GetCommandBufferTexture(int slot)
{
    // The camera target is whatever is being drawn to now, which may be an image-effect texture,
    // or null when drawing to the display. Other slots are looked up in the render loop.
    if (slot == kBuiltinTargetCameraTarget)
        return m_CurrentTargetTexture;
    RenderLoop& loop = GetRenderLoop();
    return m_RenderLoopHooks->getBuiltinTarget(loop, slot);
}

// --- Decisions.

bool Camera::GetUsesHDR() const
{
    if (!m_HDR || !HasMainThreadGfxDevice())
        return false;
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    const int format = GetGfxDevice().GetDefaultHDRRTFormat();
    // The format is checked against the range of the table before it is used as an index.
    if (!caps.supportsRenderTextures || format < 0 || format >= kRenderTextureFormatCount ||
        !caps.supportsRenderTextureFormat[format])
        return false;
    const int path = GetRenderingPath();
    if (path == kRenderPathDeferredShading && !caps.supportsRenderingPath3)
        return false;
    // Multisampling and HDR exclude each other except on the deferred paths. At 4x anti-aliasing a
    // forward camera gets false, while a deferred one still gets true.
    return QualityAntiAliasing() == 0 || path == kRenderPathLegacyDeferred || path == kRenderPathDeferredShading;
}

// Tells whether the scene has to be drawn into an intermediate texture first. The deferred paths
// always need one; otherwise it depends on opaque image filters, unless multisampling is on.
bool Camera::NeedsImageEffectTexture() const
{
    const int path = GetRenderingPath();
    if (path == kRenderPathLegacyDeferred || path == kRenderPathDeferredShading)
        return true;
    if (QualityAntiAliasing() > 1 && GetGraphicsCapabilities().supportsMultisampledRenderTextures)
        return false;
    // Without a loop no filter can have been added, so there is no need to create one just to ask.
    if (m_RenderLoop == nullptr)
        return false;
    return !m_RenderLoopHooks->getImageFilters(*m_RenderLoop).GetOpaqueFilters().empty();
}

// Decides whether SetupRender may skip the intermediate texture. A target texture, or a first
// colour buffer that is not the back buffer, rules that out.
bool Camera::RendersToDisplayDirectly(bool needsImageEffectTexture) const
{
    if (needsImageEffectTexture || GetTargetTexture() != nullptr)
        return false;
    if (m_TargetColorBuffer[0] != nullptr && !m_TargetColorBuffer[0]->backBuffer)
        return false;
    if (QualityAntiAliasing() >= 2 && GetGraphicsCapabilities().supportsMultisampledRenderTextures)
        return true;
    // Without multisampling, only the clear modes that keep the existing colour draw directly. A
    // skybox or solid-colour camera returns false, and a depth-only camera returns true.
    return m_ClearFlags != kCameraClearSkybox && m_ClearFlags != kCameraClearSolidColor;
}

// Only a target texture on a non-deferred path passes on its sample count; all other cases give 1.
int Camera::GetTargetAntialiasing() const
{
    RenderTexture* target = AsRenderTexture(GetTargetTexture());
    const int path = GetRenderingPath();
    if (target != nullptr && GetGraphicsCapabilities().supportsMultisampledRenderTextures &&
        path != kRenderPathLegacyDeferred && path != kRenderPathDeferredShading)
        return target->GetAntiAliasing();
    return 1;
}

// --- Targets.

bool Camera::ActivateTarget()
{
    GfxDevice& device = GetGfxDevice();
    // An unset first colour buffer means the back buffer. The surface is stored, so slot 0 is
    // valid for the rest of this method and for later calls.
    if (m_TargetColorBuffer[0] == nullptr)
        m_TargetColorBuffer[0] = device.GetBackBufferColorSurface();
    RenderSurface* depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer : device.GetBackBufferDepthSurface();
    RenderSurface* first;
    // The texture chosen by SetupRender takes precedence; the camera's own colour and depth
    // buffers are bound only when there is none.
    if (RenderTexture* target = RenderTexture::CreateIfNeeded(m_CurrentTargetTexture))
    {
        RenderSurface* color = target->GetColorSurface();
        SetRenderTargetsWithSurfaceActions(device, 1, &color, target->GetDepthSurface(), 0, -1, 0);
        first = color;
    }
    else
    {
        // At least one buffer is bound even if the count is still 0, since slot 0 was filled
        // above.
        const int count = std::max(m_TargetColorBufferCount, 1);
        SetRenderTargetsWithSurfaceActions(device, count, m_TargetColorBuffer, depth, 0, -1, 0);
        first = m_TargetColorBuffer[0];
        // Records the texture behind the first colour buffer, so later queries of the current
        // target see what was bound.
        m_CurrentTargetTexture = AsRenderTexture(m_TargetColorTextures[0]);
    }
    // SetupRender picks its viewport rectangle by this result.
    return first != nullptr && first->backBuffer;
}

// On its final target a camera covers its pixel rectangle; on an intermediate texture it covers
// the whole texture. A camera on the right half of a 1920 x 1080 display has (960, 0, 960, 1080),
// but on a 960 x 1080 temporary it draws to (0, 0, 960, 1080).
Rectf Camera::GetRenderRectangle() const
{
    if (m_CurrentTargetTexture == nullptr || m_CurrentTargetTexture == GetTargetTexture())
        return GetPixelRect();
    return Rectf(0.0f, 0.0f, float(m_CurrentTargetTexture->GetWidth()), float(m_CurrentTargetTexture->GetHeight()));
}

// Maps the camera's clear setting to device bits. Clearing depth also clears the stencil, and an
// unknown value clears everything.
uint32_t Camera::GetClearMask(uint32_t clearFlags)
{
    switch (clearFlags)
    {
        case kCameraClearSkybox:
        case kCameraClearSolidColor:
            return kGfxClearAll;
        case kCameraClearDepth:
            return kGfxClearDepth | kGfxClearStencil;
        case kCameraClearNothing:
            return 0;
        default:
            return kGfxClearAll;
    }
}

void Camera::Clear(bool colorOnly)
{
    uint32_t mask = GetClearMask(m_ClearFlags);
    // A camera that clears only depth has no colour bit, so a colour-only request leaves an empty
    // mask and returns below without touching the device.
    if (colorOnly)
        mask &= kGfxClearColor;
    if (mask == 0)
        return;
    ColorRGBAf color = m_BackGroundColor;
    if (IsLinearColorSpace())
    {
        // The background is stored as a gamma value, so it is converted for linear rendering.
        // Alpha is not a colour and keeps its value.
        color.r = GammaToLinearSpace(color.r);
        color.g = GammaToLinearSpace(color.g);
        color.b = GammaToLinearSpace(color.b);
    }
    GfxDevice& device = GetGfxDevice();
    const RectInt rect = RoundRectToPixels(GetRenderRectangle());
    // Viewport and scissor limit the clear to this camera's area, leaving the rest of a shared
    // target alone. The scissor is switched off again below so that it does not cut off later
    // draws.
    device.SetViewport(rect);
    device.SetScissorRect(rect);

    GraphicsClear(mask, color, 1.0f, 0, nullptr);
    device.DisableScissor();
}

// --- Rendering.

void Camera::SetupRender(ShaderPassContext& passContext, const CameraRenderingParams& params, int renderFlags)
{
    GfxDevice& device = GetGfxDevice();
    // Decided once per set-up and stored, so the grab pass and the filters see the same answer for
    // the whole frame.
    m_UsingHDR = GetUsesHDR();
    static const int hdrKeyword = KeywordIndex("VELMO_HDR_ON");
    static const int gammaKeyword = KeywordIndex("VELMO_COLORSPACE_GAMMA");
    // Both keywords are switched explicitly on or off each time, because the pass context may
    // still hold the state left by another camera.
    if (m_UsingHDR)
        passContext.keywords.Enable(hdrKeyword);
    else
        passContext.keywords.Disable(hdrKeyword);
    if (IsLinearColorSpace())
        passContext.keywords.Disable(gammaKeyword);
    else
        passContext.keywords.Enable(gammaKeyword);

    const bool needsTexture = NeedsImageEffectTexture();
    const int antiAliasing = GetTargetAntialiasing();
    ImageFilters* filters = nullptr;
    // Only a set-up with this flag creates the loop if needed and prepares its filters;
    // RenderWithParams always adds the flag.
    if ((renderFlags & kRenderFlagPrepareImageFilters) != 0)
    {
        filters = &GetImageFilters();
        filters->Prepare(needsTexture, m_UsingHDR, antiAliasing);
    }
    // Null stays in place when drawing goes straight to the display, and ActivateTarget then uses
    // the camera's colour buffers.
    m_CurrentTargetTexture = nullptr;
    RenderTexture* target = AsRenderTexture(GetTargetTexture());
    if (!RendersToDisplayDirectly(needsTexture))
    {
        // A later set-up without the prepare flag picks up the filters of an existing loop, and so
        // its temporaries, but does not create a loop.
        if (filters == nullptr && m_RenderLoop != nullptr)
            filters = &m_RenderLoopHooks->getImageFilters(*m_RenderLoop);
        if (filters != nullptr)
        {
            if ((renderFlags & kRenderFlagSecondTemporary) != 0)
                m_CurrentTargetTexture = filters->GetSecondTemporary();
            else
            {
                m_CurrentTargetTexture = filters->GetFirstTemporary();
                // These clear modes keep the colour already in the target. The temporary does not
                // contain it, so it is copied in first; otherwise the earlier image would be
                // missing under this camera's output.
                if (m_CurrentTargetTexture != nullptr && target != nullptr &&
                    (m_ClearFlags == kCameraClearDepth || m_ClearFlags == kCameraClearNothing) &&
                    (renderFlags & kRenderFlagNoTargetCopy) == 0)
                    BlitToTarget(target, m_CurrentTargetTexture);
            }
        }
        // With no filters, or no temporary from them, the camera draws straight into its own
        // target texture, if it has one.
        if (m_CurrentTargetTexture == nullptr)
            m_CurrentTargetTexture = target;
    }
    if ((renderFlags & kRenderFlagSetTarget) != 0)
    {
        RenderTexture::CreateIfNeeded(m_CurrentTargetTexture);
        const bool backBuffer = ActivateTarget();
        // The back buffer is addressed by the camera's pixel rectangle, a texture by the rectangle
        // GetRenderRectangle gives for it.
        const RectInt viewport = RoundRectToPixels(backBuffer ? GetPixelRect() : GetRenderRectangle());
        device.SetViewport(AdjustViewportForDevice(viewport));
    }
    // Target and matrices go to the device first, because SetupShaderParams updates the device's
    // clip planes and reads its projection flip.
    device.SetProjectionMatrix(params.projection);
    device.SetViewMatrix(params.worldToCamera);
    SetupShaderParams(passContext, params);
    if (gServices.setBillboardCameraParams != nullptr)
    {
        const QualitySettings* quality = GetQualitySettingsPtr();
        gServices.setBillboardCameraParams(passContext.keywords, device.GetBuiltinParamValues(),
                                           quality != nullptr && quality->GetCurrent().billboardsFaceCameraPosition,
                                           params.worldToCamera, params.position);
    }
}

void Camera::SetupRenderWithOwnParams(ShaderPassContext& passContext, int renderFlags)
{
    SetupRender(passContext, GetRenderingParams(), renderFlags);
}

// Runs the render loop, or the custom function in its place. The post-render message and callback
// follow in both cases, except for replacement renders.
void Camera::DoRender(CullResults& results, CustomRenderFunction custom, int renderFlags)
{
    // Tested again here because pre-render scripts have run since the caller's own test and may
    // have changed the camera.
    if (!IsValidToRender())
        return;
    if (custom != nullptr)
        custom(*this, results);
    else
    {
        RenderLoop& loop = GetRenderLoop();
        // Uses the path stored at culling time, as the lists in the results were made for it.
        m_RenderLoopHooks->doRenderLoop(loop, results.renderingPath, results, m_ShadowMapCache, false);
    }
    if ((renderFlags & kRenderFlagReplacement) == 0)
    {
        MessageData data;
        SendEngineMessage(kOnPostRender, data);
        if (gServices.fireOnPostRender != nullptr)
            gServices.fireOnPostRender(*this);
    }
    if ((renderFlags & kRenderFlagExplicit) != 0 && gServices.drawGIVisualisation != nullptr)
        gServices.drawGIVisualisation(*this);
}

// Draws one culled frame: marks the camera as rendering, fires the pre-render callbacks, sets up,
// runs the loop, then draws flares, image effects and the GUI layer. CustomCull must have
// completed these results first.
void Camera::RenderWithParams(CullResults& results, ShaderPassContext& passContext, const CameraRenderingParams* params,
                              int renderFlags)
{
    if (!IsValidToRender() || !results.isComplete)
        return;
    // A callback fired below may ask this same camera to render again; that would overwrite the
    // current target and the loop's state, so the inner call is refused with a warning.
    if (m_IsRendering)
    {
        WarningStringObject("Attempting to render from a camera that is currently rendering. Create a copy of the "
                            "camera (Camera.CopyFrom) if you wish to do this.",
                            GetInstanceID());
        return;
    }
    GfxDevice& device = GetGfxDevice();
    // Rendering outside the regular frame opens a frame itself.
    if (!device.IsInsideFrame())
        device.BeginFrame();
    m_IsRendering = true;
    const Vector3f position = GetPosition();
    const float inverseDelta = gServices.getInverseDeltaTime != nullptr ? gServices.getInverseDeltaTime() : 1.0f;
    // Movement since the last render times the inverse frame time: 0.5 units at 60 frames a second
    // is 30 units a second. Without the service the factor is 1, and the result is the plain
    // offset.
    m_Velocity = (position - m_LastPosition) * inverseDelta;
    m_LastPosition = position;
    // Set before any callback runs, because the viewport and grab-pass hooks look the camera up
    // through the render manager.
    GetRenderManager().SetCurrentCamera(GetInstanceID());
    GetGlobalEventCallbacks().cameraWillRender.Invoke(*this);
    if ((renderFlags & kRenderFlagReplacement) == 0)
    {
        MessageData data;
        SendEngineMessage(kOnPreRender, data);
        if (gServices.fireOnPreRender != nullptr)
            gServices.fireOnPreRender(*this);
    }
    // Read after the pre-render callbacks, so a camera moved by them is drawn from its new place.
    // Parameters passed by the caller are used as they are.
    const CameraRenderingParams ownParams = params != nullptr ? *params : GetRenderingParams();
    SetupRender(passContext, ownParams, renderFlags | kRenderFlagPrepareImageFilters);
    DoRender(results, nullptr, renderFlags);
    RenderTexture* target = AsRenderTexture(GetTargetTexture());
    // A script may have disabled the camera during the render; the closing steps then run only for
    // an explicit request.
    const bool runsAfterSteps = (renderFlags & kRenderFlagExplicit) != 0 || GetEnabled();
    if (runsAfterSteps)
    {
        // Flares and render-object callbacks do not go through the replacement shader, so they are
        // left out when one is in use.
        if (results.replacementShader == nullptr)
        {
            if (HasFlareLayer(*this))
                GetFlareManager().RenderFlares();
            GetRenderManager().InvokeOnRenderObjectCallbacks();
        }
        RenderLoop& loop = GetRenderLoop();
        // The image effects take the picture on to the camera's final target; a null target stands
        // for no target texture.
        m_RenderLoopHooks->renderImageEffects(loop, target, false);
    }
    if ((renderFlags & kRenderFlagReplacement) == 0 && gServices.renderGUILayer != nullptr)
        gServices.renderGUILayer(*this);
    // The current target may still be one of the filters' temporaries, so it is pointed back at
    // the camera's own target before the camera stops counting as rendering.
    m_CurrentTargetTexture = target;
    m_IsRendering = false;
}
