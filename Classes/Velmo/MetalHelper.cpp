// The form of a display surface for the host's second GPU API, over its
// recording stand-in: the layer whose drawable is taken anew every frame,
// the optional target and multisample textures, depth and stencil textures,
// and the device's surface records that wrap them.
#include "Classes/Velmo/DisplaySurface.h"
#include "Classes/DeviceInfo.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Classes/VelmoAppController.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Player/Screenshot.h"

namespace
{
// Prefix for assertion reports: PreparePresentMTL passes it to NSHandleFailureInMethod as the
// source name.
const char kSourceFile[] = "Classes/Velmo/MetalHelper";
// Used only while there is no engine Metal device. VelmoGetMetalCommandBuffer fills it on demand
// and VelmoCommitMetalCommandBuffer empties it.
MTLCommandBufferRef s_CommandBuffer;

// Size and sample count of what the engine draws into. SystemDesc is its counterpart for the
// drawable, whose sample count is fixed at 1 because multisampling happens in a separate texture
// that is resolved into it.
DisplaySurfaceDesc TargetDesc(const VelmoDisplaySurfaceMTL* surface)
{
    return {int(surface->targetWidth), int(surface->targetHeight), 1, surface->sampleCount, true};
}

DisplaySurfaceDesc SystemDesc(const VelmoDisplaySurfaceMTL* surface)
{
    return {int(surface->systemWidth), int(surface->systemHeight), 1, 1, true};
}

// Sizes come from the target fields, not the system ones, so every texture made here matches the
// engine's render size. The type and the sample count must agree: callers pass the multisample
// type together with a count above 1, and the plain 2D type with 1.
MTLTextureRef NewTexture(VelmoDisplaySurfaceMTL* surface, int type, int format, int samples, const char* label)
{
    MTLTextureDescriptor descriptor;
    descriptor.textureType = type;
    descriptor.width = int(surface->targetWidth);
    descriptor.height = int(surface->targetHeight);
    descriptor.pixelFormat = format;
    descriptor.sampleCount = samples;
    MTLTextureRef texture = surface->device->NewTexture(descriptor);
    if (label != nullptr)
        texture->label = label;
    return texture;
}
}

MTLDeviceRef VelmoGetMetalDevice() { return MTLCreateSystemDefaultDevice(); }

MTLCommandBufferRef VelmoGetMetalCommandBuffer()
{
    // With the engine's device the frame's command buffer is the device's.
    if (GetGfxDeviceMetal() != nullptr)
        return GetMetalFrameCommandBuffer();
    // Made on first request and then shared, so calls before the next commit record into the same
    // buffer.
    if (s_CommandBuffer == nullptr)
        s_CommandBuffer = std::make_shared<MTLCommandBuffer>();
    return s_CommandBuffer;
}

namespace
{
// Running totals: CountCommitted only adds to them and nothing here clears them, so a reader who
// wants one frame's figures has to compare two readings.
MetalFrameSummary s_Summary;

// Counts one buffer's passes, draws and presents. Two encoders with 3 and 5 draws add 2 to
// renderPasses and 8 to draws.
void CountCommitted(const MTLCommandBuffer& buffer)
{
    ++s_Summary.commandBuffers;
    s_Summary.presents += int(buffer.presentedDrawables.size());
    for (MTLRenderCommandEncoder* encoder : buffer.RenderEncoders())
    {
        ++s_Summary.renderPasses;
        s_Summary.draws += encoder->DrawCount();
    }
    s_Summary.validationErrors += int(MTLTakeValidationErrors().size());
}
}

// With the engine's device, EndFrameMTL closes the frame and yields the buffer, or null when there
// is nothing to commit. Without it, the shell's own buffer is committed and does not enter the
// summary.
void VelmoCommitMetalCommandBuffer()
{
    if (GetGfxDeviceMetal() != nullptr)
    {
        if (MTLCommandBufferRef buffer = EndFrameMTL())
        {
            buffer->Commit();
            CountCommitted(*buffer);
        }
        return;
    }
    if (s_CommandBuffer != nullptr)
        s_CommandBuffer->Commit();
    // Dropped after the commit because a Metal command buffer cannot be committed twice; the next
    // request makes a new one.
    s_CommandBuffer = nullptr;
}

const MetalFrameSummary& VelmoGetMetalFrameSummary() { return s_Summary; }

// --- The engine device's answers from the main display.
namespace
{
// Null unless the main display exists, has a surface and that surface was made for Metal. The api
// check has to come before SurfaceMTL(), since the surface may belong to the other API. The record
// getters below pass the null on.
VelmoDisplaySurfaceMTL* MainSurfaceMTL()
{
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    return main != nullptr && main->Surface() != nullptr && main->Surface()->api == apiMetal ? main->SurfaceMTL() : nullptr;
}

// The main display's engine surfaces are the device's own records.
RenderSurfaceMetal* DisplayColorRecord()
{
    VelmoDisplaySurfaceMTL* surface = MainSurfaceMTL();
    return surface != nullptr ? static_cast<RenderSurfaceMetal*>(surface->engineColorBuffer) : nullptr;
}

RenderSurfaceMetal* DisplayDepthRecord()
{
    VelmoDisplaySurfaceMTL* surface = MainSurfaceMTL();
    return surface != nullptr ? static_cast<RenderSurfaceMetal*>(surface->engineDepthBuffer) : nullptr;
}

MTLCommandQueueRef ShellQueue()
{
    VelmoDisplaySurfaceMTL* surface = MainSurfaceMTL();
    static MTLCommandQueueRef fallback;
    // Bound by reference, so a queue made below is stored in the surface itself, or in the static
    // fallback while no Metal surface exists. Later calls in the same situation then get the same
    // queue back.
    MTLCommandQueueRef& queue = surface != nullptr ? surface->commandQueue : fallback;
    if (queue == nullptr)
        queue = VelmoGetMetalDevice()->NewCommandQueue();
    return queue;
}

void PresentThroughShell(const VelmoFrameStats& stats) { VelmoPresentCallback(&stats); }
bool SystemVersion81() { return gOSVersion8_1; }
}

void InstallMetalShellHost()
{
    // Value-initialised, so a service that is not assigned below stays a null pointer.
    MetalHostServices host = {};
    host.getMetalDevice = &VelmoGetMetalDevice;
    host.getMetalCommandQueue = &ShellQueue;
    host.initMainDisplayRendering = &VelmoInitMainDisplayRendering;
    host.getPhysicalMemoryMB = &GetPhysicalMemoryMB; // the device's video-memory figure
    host.getMainDisplayColorBuffer = &DisplayColorRecord;
    host.getMainDisplayDepthBuffer = &DisplayDepthRecord;
    host.presentCallback = &PresentThroughShell;
    host.isSystemVersion81OrLater = &SystemVersion81;
    SetMetalHostServices(&host);
    AnswerMetalAsSelectedAPI();
}

void StartMetalFrameFromShell()
{
    // The records are looked up anew for each frame, because BeginDisplayFrameMTL may store a
    // different pointer in the surface.
    StartFrameMTL(DisplayColorRecord(), DisplayDepthRecord());
}

// The accessor returns a writable flag. It is set here without asking the device.
void InitDisplayRenderingMTL() { DisplayMultisamplingSupported() = true; }

void ReleaseDrawableTextureMTL(VelmoDisplaySurfaceMTL* surface) { surface->systemColorTexture = nullptr; }

// Configures the layer from the surface's size and sRGB choice. The old drawable texture is
// dropped first, since it was made with the previous settings.
void BuildSystemLayerMTL(VelmoDisplaySurfaceMTL* surface)
{
    ReleaseDrawableTextureMTL(surface);
    CAMetalLayer& layer = *surface->layer;
    layer.presentsWithTransaction = false;
    layer.drawsAsynchronously = true;
    const float black[4] = {0, 0, 0, 1};
    std::copy(black, black + 4, layer.backgroundColor);
    layer.device = surface->device;
    layer.pixelFormat = surface->srgb ? MTLPixelFormatBGRA8Unorm_sRGB : MTLPixelFormatBGRA8Unorm;
    // Metal lets a framebuffer-only drawable serve just as a render attachment. Turning that off
    // lets its texture be read or copied as well.
    layer.framebufferOnly = false;
    layer.drawableWidth = int(surface->systemWidth);
    layer.drawableHeight = int(surface->systemHeight);
    // Recorded from the layer, so the surface reports the format its drawables really have.
    surface->colorFormat = uint32_t(layer.pixelFormat);
}

// References go from the outside in: the textures first, then the cache's texture and pixel
// buffer, and the cache they came from last.
void ReleaseTargetBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->targetColorRT = surface->targetAAColorRT = nullptr;
    surface->cvTextureCacheTexture = nullptr;
    surface->targetPixelBuffer = nullptr;
    surface->cvTextureCache = nullptr;
}

// Decides whether the engine draws into a texture of its own. A 1024x768 target on a 2048x1536
// system gets a targetColorRT that is blitted at present; with equal sizes and no texture cache
// there is none, and the drawable is the final target. The multisample texture is decided
// separately, so any of the four combinations can occur, and the later steps test both pointers
// for that reason.
void BuildTargetBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    ReleaseTargetBuffersMTL(surface);
    const int format = surface->srgb ? MTLPixelFormatBGRA8Unorm_sRGB : MTLPixelFormatBGRA8Unorm;
    if (surface->targetWidth != surface->systemWidth || surface->targetHeight != surface->systemHeight ||
        surface->useTextureCache)
    {
        if (surface->useTextureCache)
            surface->cvTextureCache = CVTextureCacheCreateForAPI();
        if (surface->cvTextureCache != nullptr)
        {
            surface->cvTextureCacheTexture = CreateTargetTextureFromCVTextureCache(
                surface->cvTextureCache, int(surface->targetWidth), int(surface->targetHeight), &surface->targetPixelBuffer);
            surface->targetColorRT = GetMetalTextureFromCVTextureCache(surface->cvTextureCacheTexture);
        }
        // Also reached when the texture cache was wanted but gave no cache or no texture; an
        // ordinary texture takes its place.
        if (surface->targetColorRT == nullptr)
            surface->targetColorRT = NewTexture(surface, MTLTextureType2D, format, 1, nullptr);
        surface->targetColorRT->label = "targetColorRT";
    }
    if (surface->sampleCount > 1)
        surface->targetAAColorRT =
            NewTexture(surface, MTLTextureType2DMultisample, format, surface->sampleCount, "targetAAColorRT");
}

void ReleaseDepthBufferMTL(VelmoDisplaySurfaceMTL* surface) { surface->depthTexture = surface->stencilTexture = nullptr; }

// Depth and stencil use the sample count of the colour attachment, because Metal requires the
// attachments of one pass to agree. A sampleCount of 0 or 1 gives plain 2D textures with 1 sample.
void BuildDepthBufferMTL(VelmoDisplaySurfaceMTL* surface)
{
    ReleaseDepthBufferMTL(surface);
    const bool multisampled = surface->sampleCount > 1;
    const int type = multisampled ? MTLTextureType2DMultisample : MTLTextureType2D;
    const int samples = multisampled ? surface->sampleCount : 1;
    // Made whatever the depth mode says.
    surface->depthTexture = NewTexture(surface, type, MTLPixelFormatDepth32Float, samples, nullptr);
    surface->stencilTexture = NewTexture(surface, type, MTLPixelFormatStencil8, samples, nullptr);
    surface->depthFormat = MTLPixelFormatDepth32Float;
}

void ReleaseWrappedBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    ReleaseDisplaySurface(surface->engineColorBuffer);
    ReleaseDisplaySurface(surface->systemColorBuffer);
    ReleaseDisplaySurface(surface->engineDepthBuffer);
    ReleaseDisplaySurface(surface->systemDepthBuffer);
}

// Turns the textures into records for the engine, so it needs the target and depth textures to be
// built already. With both colour textures the engine draws into the multisample one and resolves
// into targetColorRT. With the multisample one alone, the resolve texture stays null until
// BeginDisplayFrameMTL supplies the drawable.
void WrapSurfaceBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    const DisplaySurfaceDesc target = TargetDesc(surface);
    const DisplaySurfaceDesc system = SystemDesc(surface);
    // A single-sample texture has no resolve texture beside it.
    if (surface->targetAAColorRT != nullptr || surface->targetColorRT != nullptr)
        surface->engineColorBuffer = CreateDisplayColorSurfaceMTL(
            surface->engineColorBuffer, surface->targetAAColorRT != nullptr ? surface->targetAAColorRT : surface->targetColorRT,
            surface->targetAAColorRT != nullptr ? surface->targetColorRT : nullptr, target);
    else // the drawable is attached each frame
        surface->engineColorBuffer = ResetDisplaySurface(surface->engineColorBuffer, true, system);
    surface->engineDepthBuffer =
        CreateDisplayDepthSurfaceMTL(surface->engineDepthBuffer, surface->depthTexture, surface->stencilTexture, target);
    // System records are needed just for the blit at present. Without a targetColorRT the engine's
    // own record ends in the drawable, so they are released.
    if (surface->targetColorRT != nullptr)
    {
        surface->systemColorBuffer = ResetDisplaySurface(surface->systemColorBuffer, true, system);
        surface->systemDepthBuffer = ResetDisplaySurface(surface->systemDepthBuffer, false, system);
    }
    else
    {
        ReleaseDisplaySurface(surface->systemColorBuffer);
        ReleaseDisplaySurface(surface->systemDepthBuffer);
    }
}

// Takes the frame's drawable and hooks its texture into whichever record ends on screen: the
// system record when a blit follows, the resolve side when only multisampling is used, or the
// engine's colour record itself. If the layer has no drawable, the records stay as they were and
// PresentDisplayMTL does nothing.
void BeginDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->drawable = surface->layer->NextDrawable();
    if (surface->drawable == nullptr)
        return;
    surface->systemColorTexture = surface->drawable->texture;
    if (surface->systemColorTexture == nullptr)
    {
        // The drawable came without a texture, so cameras are taken off the engine's records,
        // which have no valid final target this frame.
        DetachDisplaySurfacesFromCameras(surface->engineColorBuffer, surface->engineDepthBuffer);
        return;
    }
    if (surface->targetColorRT != nullptr)
        surface->systemColorBuffer =
            InitDisplaySurfaceMTL(surface->systemColorBuffer, true, surface->systemColorTexture, SystemDesc(surface));
    else if (surface->targetAAColorRT != nullptr)
        surface->engineColorBuffer = CreateDisplayColorSurfaceMTL(surface->engineColorBuffer, surface->targetAAColorRT,
                                                                  surface->systemColorTexture, TargetDesc(surface));
    else
        surface->engineColorBuffer = CreateDisplayColorSurfaceMTL(surface->engineColorBuffer, surface->systemColorTexture,
                                                                  nullptr, TargetDesc(surface));
}

// Must follow PresentDisplayMTL, which skips a surface whose drawable is null. Letting go here
// also matters because a layer has a small pool of drawables and one still held cannot be reused.
void EndDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->systemColorTexture = nullptr;
    surface->drawable = nullptr;
}

void PreparePresentMTL(VelmoDisplaySurfaceMTL* surface)
{
    if (surface->allowScreenshot && IsScreenshotRequested())
    {
        // The capture reads the engine's buffers before the blit, so the picture has the target
        // size and not the system size.
        SetDisplayRenderTarget(surface->engineColorBuffer, surface->engineDepthBuffer);
        CaptureRequestedScreenshot();
    }
    // Just the case with a separate target needs copying; otherwise the frame has already been
    // drawn or resolved into the drawable. Both system records come from WrapSurfaceBuffersMTL, so
    // a null here means it did not run after the target was built.
    if (surface->targetColorRT != nullptr)
    {
        if (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr)
            NSHandleFailureInMethod("PreparePresentMTL", kSourceFile, __LINE__,
                                    "surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
        else
            BlitTargetToSystemBuffer(surface, surface->engineColorBuffer, surface->systemColorBuffer,
                                     surface->systemDepthBuffer);
    }
    NotifyFrameResolved();
}

// Only records the present; it takes effect when VelmoCommitMetalCommandBuffer or the engine's
// frame end commits the buffer.
void PresentDisplayMTL(VelmoDisplaySurfaceMTL* surface)
{
    if (surface->drawable == nullptr)
        return;
    // Outside the device's frame there is no command buffer to present on.
    if (MTLCommandBufferRef buffer = VelmoGetMetalCommandBuffer())
        buffer->PresentDrawable(surface->drawable);
}
