// The engine's side of the display surfaces: wrapping the shell's GL objects
// as engine render surfaces, releasing them, detaching them from cameras,
// making them the device's target, and taking over a rebuilt surface (the
// other API's records: DisplaySurfaceEngineMTL).
#include <GLES3/gl3.h>

#include "Classes/ScreenManagerIPhone.h"
#include "Classes/Velmo/DisplaySurface.h"
#include "Classes/VelmoInterface.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"

namespace
{
// The device that owns the GL objects: the real one behind a threaded
// client. Callers hold it (ScopedGfxDeviceOwnership) while they use it.
GfxDeviceGLES* DeviceGLES()
{
    return HasMainThreadGfxDevice() ? dynamic_cast<GfxDeviceGLES*>(&GraphicsDeviceForExecution()) : nullptr;
}
}

RenderSurfaceBase* CreateDisplaySurfaceGLES(RenderSurfaceBase* previous, bool color, uint32_t glObject, bool isTexture,
                                            uint32_t internalFormat, const DisplaySurfaceDesc& desc)
{
    ScopedGfxDeviceOwnership ownership;
    GfxDeviceGLES* device = DeviceGLES();
    if (device == nullptr)
        return previous;
    if (previous != nullptr)
    {
        // The record is reused; the device forgets what it made for the old objects.
        previous->backBuffer = true;
        device->DestroyRenderSurfacePlatform(previous);
        if (previous->textureID != 0)
            device->UnregisterNativeTexture(previous->textureID);
    }
    // A texture keeps its ID across rebuilds; the device's entry takes the new GL name.
    const TextureID texture = isTexture ? device->RegisterExternalTexture(previous, glObject) : 0;
    // Rendered through framebuffers of the device's own; marked as back
    // buffer only when released, so the device keeps the shell's objects.
    return device->WrapExternalSurface(previous, texture, isTexture ? glObject : 0, 2, isTexture ? 0 : glObject,
                                       internalFormat, 0, desc.width, desc.height, desc.samples, color, false);
}

RenderSurfaceBase* ResetDisplaySurface(RenderSurfaceBase* surface, bool color, const DisplaySurfaceDesc& desc)
{
    if (ResetDisplayRecordMTL(surface, color, desc))
        return surface;
    GfxDeviceGLES* device = DeviceGLES();
    if (device == nullptr)
        return surface;
    return CreateDisplaySurfaceGLES(surface, color, 0, false, color ? GL_RGBA8 : GL_DEPTH24_STENCIL8,
                                    {desc.width, desc.height, 1, desc.samples, desc.flag});
}

void ReleaseDisplaySurface(RenderSurfaceBase*& surface)
{
    if (surface == nullptr)
        return;
    if (ReleaseDisplayRecordMTL(surface))
        return;
    ScopedGfxDeviceOwnership ownership;
    if (GfxDeviceGLES* device = DeviceGLES())
    {
        RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
        if (device->GetBackBufferColorSurface() == surface || device->GetBackBufferDepthSurface() == surface)
            device->SetBackBufferColorDepthSurface(device->RenderTargets().DefaultColor(),
                                                   device->RenderTargets().DefaultDepth());
        // Its framebuffers and the record go; the GL objects stay the shell's.
        // Not through DestroyRenderSurface, which keeps back buffers' records.
        s->backBuffer = true;
        if (s->textureID != 0)
            device->UnregisterNativeTexture(s->textureID);
        device->DestroyRenderSurfacePlatform(surface);
        device->DeallocRenderSurface(surface);
    }
    surface = nullptr;
}

void DetachDisplaySurfacesFromCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (HasMainThreadGfxDevice())
        GetGfxDevice().FinishRendering();
    dynamic_array<Camera*, kMemRenderer> cameras;
    GetRenderManager().GetAllCameras(cameras);
    for (Camera* camera : cameras)
    {
        bool uses = camera->GetTargetDepthSurface() != nullptr &&
                    (camera->GetTargetDepthSurface() == color || camera->GetTargetDepthSurface() == depth);
        for (int i = 0; i < camera->GetTargetColorSurfaceCount(); ++i)
            uses = uses || camera->GetTargetColorSurface(i) == color || camera->GetTargetColorSurface(i) == depth;
        if (uses)
            camera->SetTargetBuffers(nullptr, 0, nullptr, nullptr, nullptr);
    }
}

void SetDisplayRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (!HasMainThreadGfxDevice())
        return;
    RenderTargetSetup setup;
    if (color != nullptr)
    {
        setup.color[0] = color;
        setup.colorCount = 1;
    }
    setup.depth = depth;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    // The display's surfaces are the real device's records.
    ScopedGfxDeviceOwnership ownership;
    GraphicsDeviceForExecution().SetRenderTargets(setup);
}

void SetDisplayBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (!HasMainThreadGfxDevice() || color == nullptr)
        return;
    ScopedGfxDeviceOwnership ownership;
    GraphicsDeviceForExecution().SetBackBufferColorDepthSurface(color, depth);
    SetDisplayRenderTarget(color, depth);
}

bool AcquireDisplayGfxOwnership()
{
    // The graphics worker presents through here too: it holds the device already.
    if (GetGfxThreadingMode() != 1 || !HasMainThreadGfxDevice() || IsExecutingGfxDeviceThread())
        return false;
    GetGfxDevice().AcquireThreadOwnership();
    return true;
}

void ReleaseDisplayGfxOwnership()
{
    if (HasMainThreadGfxDevice())
        GetGfxDevice().ReleaseThreadOwnership();
}

void FillPresentFrameStats(VelmoFrameStats& stats)
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForExecution();
    stats.timings = device.GetPresentFrameTimings();
    stats.device = device.GetFrameStats();
}

void AcquireDisplayDeviceContext()
{
    if (HasMainThreadGfxDevice())
        GetGfxDevice().AcquireThreadOwnership();
}

void OnDisplaySurfaceRecreated(VelmoDisplaySurfaceBase* surface)
{
    if (surface->api != apiMetal)
        SetDisplayBackBuffer(surface->engineColorBuffer, surface->engineDepthBuffer);
    else
        SetDisplayBackBufferMTL(surface->engineColorBuffer, surface->engineDepthBuffer);
    SetScreenSize(int(surface->targetWidth), int(surface->targetHeight));
    GetRenderManager().ResetCameraAspects();
}
