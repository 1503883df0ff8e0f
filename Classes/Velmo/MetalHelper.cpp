// The form of a display surface for the host's second GPU API, over its
// recording stand-in: the layer whose drawable is taken anew every frame,
// the optional target and multisample textures, depth and stencil textures,
// and the engine surface records that stand for them.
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
const char kSourceFile[] = "Classes/Velmo/MetalHelper";
MTLCommandBufferRef s_CommandBuffer;

// The engine's surface records of this API: records with the description
// (no device of this API exists to own storage).
RenderSurfaceBase* InitRecord(RenderSurfaceBase* surface, bool color, const DisplaySurfaceDesc& desc)
{
    if (surface == nullptr)
        surface = new RenderSurfaceBase();
    *surface = RenderSurfaceBase();
    surface->width = desc.width;
    surface->height = desc.height;
    surface->depth = desc.depth;
    surface->samples = desc.samples;
    surface->colorSurface = color;
    surface->backBuffer = true;
    return surface;
}

void DeleteRecord(RenderSurfaceBase*& surface)
{
    delete surface;
    surface = nullptr;
}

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
    if (s_CommandBuffer == nullptr)
        s_CommandBuffer = std::make_shared<MTLCommandBuffer>();
    return s_CommandBuffer;
}

namespace
{
MetalFrameSummary s_Summary;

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
    s_CommandBuffer = nullptr;
}

const MetalFrameSummary& VelmoGetMetalFrameSummary() { return s_Summary; }

// --- The engine device's answers from the main display.
namespace
{
RenderSurfaceMetal s_DisplayColor, s_DisplayDepth;

VelmoDisplaySurfaceMTL* MainSurfaceMTL()
{
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    return main != nullptr && main->Surface() != nullptr && main->Surface()->api == apiMetal ? main->SurfaceMTL() : nullptr;
}

void Hold(MTLTexture*& field, const MTLTextureRef& texture)
{
    MTLTexture* held = MTLRetain(texture);
    MTLRelease(field);
    field = held;
}

// The records the device renders into: the engine colour surface's texture
// (the multisample one with its resolve texture, the target, or the frame's
// drawable) and the depth and stencil textures.
void RefreshDisplayRecords()
{
    VelmoDisplaySurfaceMTL* surface = MainSurfaceMTL();
    if (surface == nullptr)
        return;
    const RenderSurfaceBase* color = surface->engineColorBuffer;
    const RenderSurfaceBase* depth = surface->engineDepthBuffer;
    if (color != nullptr)
        static_cast<RenderSurfaceBase&>(s_DisplayColor) = *color;
    if (depth != nullptr)
        static_cast<RenderSurfaceBase&>(s_DisplayDepth) = *depth;
    s_DisplayColor.colorSurface = true;
    s_DisplayDepth.colorSurface = false;
    const MTLTextureRef& single = surface->targetColorRT != nullptr ? surface->targetColorRT : surface->systemColorTexture;
    Hold(s_DisplayColor.texture, surface->targetAAColorRT != nullptr ? surface->targetAAColorRT : single);
    Hold(s_DisplayColor.secondTexture, surface->targetAAColorRT != nullptr ? single : nullptr);
    Hold(s_DisplayDepth.texture, surface->depthTexture);
    Hold(s_DisplayDepth.secondTexture, surface->stencilTexture);
}

RenderSurfaceMetal* DisplayColorRecord()
{
    RefreshDisplayRecords();
    return MainSurfaceMTL() != nullptr ? &s_DisplayColor : nullptr;
}

RenderSurfaceMetal* DisplayDepthRecord()
{
    RefreshDisplayRecords();
    return MainSurfaceMTL() != nullptr ? &s_DisplayDepth : nullptr;
}

MTLCommandQueueRef ShellQueue()
{
    VelmoDisplaySurfaceMTL* surface = MainSurfaceMTL();
    static MTLCommandQueueRef fallback;
    MTLCommandQueueRef& queue = surface != nullptr ? surface->commandQueue : fallback;
    if (queue == nullptr)
        queue = VelmoGetMetalDevice()->NewCommandQueue();
    return queue;
}

void PresentThroughShell(const GfxDeviceStats&) { VelmoPresentCallback(); }
bool SystemVersion81() { return gOSVersion8_1; }
}

void InstallMetalShellHost()
{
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
    StartFrameMTL(DisplayColorRecord(), DisplayDepthRecord());
}

void InitDisplayRenderingMTL() { DisplayMultisamplingSupported() = true; }

void ReleaseDrawableTextureMTL(VelmoDisplaySurfaceMTL* surface) { surface->systemColorTexture = nullptr; }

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
    layer.framebufferOnly = false;
    layer.drawableWidth = int(surface->systemWidth);
    layer.drawableHeight = int(surface->systemHeight);
    surface->colorFormat = uint32_t(layer.pixelFormat);
}

void ReleaseTargetBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->targetColorRT = surface->targetAAColorRT = nullptr;
    surface->cvTextureCacheTexture = nullptr;
    surface->targetPixelBuffer = nullptr;
    surface->cvTextureCache = nullptr;
}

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
        if (surface->targetColorRT == nullptr)
            surface->targetColorRT = NewTexture(surface, MTLTextureType2D, format, 1, nullptr);
        surface->targetColorRT->label = "targetColorRT";
    }
    if (surface->sampleCount > 1)
        surface->targetAAColorRT =
            NewTexture(surface, MTLTextureType2DMultisample, format, surface->sampleCount, "targetAAColorRT");
}

void ReleaseDepthBufferMTL(VelmoDisplaySurfaceMTL* surface) { surface->depthTexture = surface->stencilTexture = nullptr; }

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
    DeleteRecord(surface->engineColorBuffer);
    DeleteRecord(surface->systemColorBuffer);
    DeleteRecord(surface->engineDepthBuffer);
    DeleteRecord(surface->systemDepthBuffer);
}

void WrapSurfaceBuffersMTL(VelmoDisplaySurfaceMTL* surface)
{
    const DisplaySurfaceDesc target = {int(surface->targetWidth), int(surface->targetHeight), 1, surface->sampleCount, true};
    const DisplaySurfaceDesc system = {int(surface->systemWidth), int(surface->systemHeight), 1, 1, true};
    // Without a target texture the drawable is attached each frame.
    surface->engineColorBuffer =
        InitRecord(surface->engineColorBuffer, true, surface->targetColorRT != nullptr || surface->targetAAColorRT != nullptr ? target : system);
    surface->engineDepthBuffer = InitRecord(surface->engineDepthBuffer, false, target);
    if (surface->targetColorRT != nullptr)
    {
        surface->systemColorBuffer = InitRecord(surface->systemColorBuffer, true, system);
        surface->systemDepthBuffer = InitRecord(surface->systemDepthBuffer, false, system);
    }
    else
    {
        DeleteRecord(surface->systemColorBuffer);
        DeleteRecord(surface->systemDepthBuffer);
    }
}

void BeginDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->drawable = surface->layer->NextDrawable();
    if (surface->drawable == nullptr)
        return;
    surface->systemColorTexture = surface->drawable->texture;
    if (surface->systemColorTexture == nullptr)
    {
        DetachDisplaySurfacesFromCameras(surface->engineColorBuffer, surface->engineDepthBuffer);
        return;
    }
    const DisplaySurfaceDesc system = {int(surface->systemWidth), int(surface->systemHeight), 1, 1, true};
    if (surface->targetColorRT != nullptr)
        surface->systemColorBuffer = InitRecord(surface->systemColorBuffer, true, system);
    else
        surface->engineColorBuffer = InitRecord(surface->engineColorBuffer, true,
                                                {int(surface->targetWidth), int(surface->targetHeight), 1,
                                                 surface->targetAAColorRT != nullptr ? surface->sampleCount : 1, true});
}

void EndDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface)
{
    surface->systemColorTexture = nullptr;
    surface->drawable = nullptr;
}

void PreparePresentMTL(VelmoDisplaySurfaceMTL* surface)
{
    if (surface->allowScreenshot && IsScreenshotRequested())
    {
        // No device of this API exists here to bind the records on: the
        // capture reads the device's current target.
        CaptureRequestedScreenshot();
    }
    if (surface->targetColorRT != nullptr &&
        (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr))
        NSHandleFailureInMethod("PreparePresentMTL", kSourceFile, __LINE__,
                                "surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
    NotifyFrameResolved();
}

void PresentDisplayMTL(VelmoDisplaySurfaceMTL* surface)
{
    if (surface->drawable != nullptr)
        VelmoGetMetalCommandBuffer()->PresentDrawable(surface->drawable);
}
