// The engine's side of the other API's display surfaces: the shell's
// textures wrapped as that device's records through its display entry
// points, their reset and release, the rebuilt records made the device's
// back buffer, and the final blit of an intermediate target into the
// drawable.
#include "Classes/Velmo/DisplaySurface.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

namespace
{
DisplaySurfaceDescMetal DescMTL(const DisplaySurfaceDesc& desc)
{
    DisplaySurfaceDescMetal metal;
    metal.width = desc.width;
    metal.height = desc.height;
    metal.depth = desc.depth;
    metal.samples = desc.samples;
    metal.backBuffer = desc.flag;
    return metal;
}

void HoldTexture(MTLTexture*& field, const MTLTextureRef& texture)
{
    MTLTexture* held = MTLRetain(texture);
    MTLRelease(field);
    field = held;
}

// The blit from an intermediate target into the drawable, made once and kept.
FinalBlitMetal s_FinalBlit;

RenderSurfaceBase* WrapTextureMTL(RenderSurfaceBase* surface, bool color, const MTLTextureRef& texture,
                                  const MTLTextureRef& second, const DisplaySurfaceDesc& desc)
{
    if (GetGfxDeviceMetal() == nullptr)
        return surface;
    ScopedGfxDeviceOwnership ownership;
    RenderSurfaceMetal* record = static_cast<RenderSurfaceMetal*>(InitDisplaySurfaceMTL(surface, color, texture, desc));
    HoldTexture(record->secondTexture, second);
    return record;
}
}

RenderSurfaceBase* InitDisplaySurfaceMTL(RenderSurfaceBase* surface, bool color, const MTLTextureRef& texture,
                                         const DisplaySurfaceDesc& desc)
{
    if (GetGfxDeviceMetal() == nullptr)
        return surface;
    ScopedGfxDeviceOwnership ownership;
    // The texture carries the pixel format; the record keeps the texture.
    const TextureID id = RegisterDisplayTextureMTL(surface, texture);
    RenderSurfaceMetal* record =
        static_cast<RenderSurfaceMetal*>(InitDisplaySurfaceRecordMTL(surface, color, kTexDim2D, id, 0, DescMTL(desc)));
    HoldTexture(record->texture, texture);
    return record;
}

RenderSurfaceBase* CreateDisplayColorSurfaceMTL(RenderSurfaceBase* surface, const MTLTextureRef& texture,
                                                const MTLTextureRef& resolveTexture, const DisplaySurfaceDesc& desc)
{
    return WrapTextureMTL(surface, true, texture, resolveTexture, desc);
}

RenderSurfaceBase* CreateDisplayDepthSurfaceMTL(RenderSurfaceBase* surface, const MTLTextureRef& texture,
                                                const MTLTextureRef& stencilTexture, const DisplaySurfaceDesc& desc)
{
    return WrapTextureMTL(surface, false, texture, stencilTexture, desc);
}

void BlitTargetToSystemBuffer(VelmoDisplaySurfaceMTL* surface, RenderSurfaceBase* target, RenderSurfaceBase* systemColor,
                              RenderSurfaceBase* systemDepth)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr || surface == nullptr || surface->device == nullptr || target == nullptr ||
        systemColor == nullptr)
        return;
    ScopedGfxDeviceOwnership ownership;
    RenderSurfaceMetal* source = static_cast<RenderSurfaceMetal*>(target);
    // A multisampled target is sampled from the texture it resolved into.
    if (source->secondTexture != nullptr && source->textureID != 0)
        SetDisplayTextureMTL(source->textureID, MTLShared(source->secondTexture));
    RenderTargetSetup setup;
    setup.color[0] = systemColor;
    setup.colorCount = 1;
    setup.depth = systemDepth;
    setup.colorLoadAction[0] = 2; // the blit covers every pixel
    setup.depthLoadAction = 2;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    device->SetRenderTargets(setup);
    if (PrepareFinalBlitMTL(s_FinalBlit, *surface->device, static_cast<RenderSurfaceMetal*>(systemColor)))
        DrawFinalBlitMTL(s_FinalBlit, *surface->device, source->textureID);
}


bool ResetDisplayRecordMTL(RenderSurfaceBase*& surface, bool color, const DisplaySurfaceDesc& desc)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr)
        return false;
    ScopedGfxDeviceOwnership ownership;
    if (surface == nullptr)
        surface = ResetDisplaySurfaceMTL(color, DescMTL(desc));
    else
    {
        // Its textures and their texture ID go; the record stays the caller's.
        device->DestroyRenderSurfacePlatform(surface);
        surface = InitDisplaySurfaceRecordMTL(surface, color, kTexDim2D, 0, kSurfaceMetalNoStorage, DescMTL(desc));
    }
    return true;
}

bool ReleaseDisplayRecordMTL(RenderSurfaceBase*& surface)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr)
        return false;
    ScopedGfxDeviceOwnership ownership;
    // Neither the active target nor the blit may go on pointing at it.
    if (device->GetActiveRenderColorSurface(0) == surface || device->GetActiveRenderDepthSurface() == surface)
        SetDisplayRenderTarget(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface());
    if (s_FinalBlit.target == surface)
        s_FinalBlit.target = nullptr;
    device->DestroyRenderSurfacePlatform(surface);
    device->DeallocRenderSurface(surface);
    surface = nullptr;
    return true;
}

void SetDisplayBackBufferMTL(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GetGfxDeviceMetal() == nullptr || color == nullptr)
        return;
    ScopedGfxDeviceOwnership ownership;
    SetBackBufferMTL(color, depth);
}
