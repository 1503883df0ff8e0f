/*
 * Binds render targets, looks after the client's surface records and reads pixels back. Each
 * record holds its own description and a pointer to the real surface, which is filled in later
 * when the allocation was recorded. Recorded commands carry the record's address, while direct
 * calls first swap it for the real surface. Tracking values and the list of bound surfaces live on
 * the client, so they change at once on the calling thread. Read-back waits for the worker,
 * because its results land in the caller's memory.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/Logging/LogAssert.h"

using namespace ThreadedClient;
using namespace ThreadedStream;
namespace P = ThreadedPayload;

// --- Render targets.

void GfxDeviceClient::TrackSurfaces(int state)
{
    // With tracking off the records are left alone. Otherwise every bound colour and depth surface
    // gets the same value; empty entries are skipped.
    if (!m_SurfaceTracking)
        return;
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColor[i] != nullptr)
            Surface(m_ActiveColor[i])->tracking = state;
    if (m_ActiveDepth != nullptr)
        Surface(m_ActiveDepth)->tracking = state;
}

void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    // Clamped because the count bounds the loops over fixed arrays below: -1 becomes 0, and
    // anything above kMaxColorTargets becomes that limit.
    const int count = setup.colorCount < 0 ? 0 : setup.colorCount > kMaxColorTargets ? kMaxColorTargets : setup.colorCount;
    if (m_SurfaceTracking)
    {
        // Has to run before the active list is overwritten. A tracked surface that is being
        // unbound moves to 3; one that stays bound, or has tracking 0, keeps its value. With A and
        // B bound at 1 and a new setup of B and C, A becomes 3 and B stays 1.
        for (int i = 0; i < m_ActiveColorCount; ++i)
        {
            RenderSurface* old = m_ActiveColor[i];
            bool again = false;
            for (int j = 0; j < count; ++j)
                again = again || setup.color[j] == old;
            if (old != nullptr && !again && Surface(old)->tracking != 0)
                Surface(old)->tracking = 3;
        }
        if (m_ActiveDepth != nullptr && m_ActiveDepth != setup.depth && Surface(m_ActiveDepth)->tracking != 0)
            Surface(m_ActiveDepth)->tracking = 3;
    }
    // Entries past the count are set to null, so GetActiveRenderColorSurface() does not return
    // surfaces from an earlier setup.
    for (int i = 0; i < kMaxColorTargets; ++i)
        m_ActiveColor[i] = i < count ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    m_ActiveColorCount = count;
    m_LastSetupValue = setup.mipLevel;
    RenderSurface* first = setup.color[0];
    // A mismatch is only logged, and the targets are bound all the same. The back buffer is exempt
    // from the test.
    if (first != nullptr && !first->backBuffer && setup.depth != nullptr &&
        (first->width != setup.depth->width || first->height != setup.depth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (Records())
    {
        WriteCommand(kGfxCmd_SetRenderTargets);
        PutA8(S(), setup);
        Submit();
        return;
    }
    // Works on a copy, since the caller's setup must keep the client records. On this path a null
    // colour entry within the count, or a null depth, stands for the real device's back buffer.
    RenderTargetSetup real = setup;
    for (int i = 0; i < count; ++i)
        real.color[i] = setup.color[i] != nullptr ? RealSurface(setup.color[i]) : Real().GetBackBufferColorSurface();
    real.depth = setup.depth != nullptr ? RealSurface(setup.depth) : Real().GetBackBufferDepthSurface();
    Real().SetRenderTargets(real);
}

RenderSurface* GfxDeviceClient::GetActiveRenderColorSurface(int index)
{
    return index >= 0 && index < kMaxColorTargets ? m_ActiveColor[index] : nullptr;
}

void GfxDeviceClient::ResolveColorSurface(RenderSurface* source, RenderSurface* destination)
{
    Send<kGfxCmd_ResolveColorSurface>(source, destination);
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth)
{
    Send<kGfxCmd_ResolveDepthIntoTexture>(color, depth);
}

void GfxDeviceClient::DiscardContents(RenderSurface*& surface)
{
    if (surface == nullptr)
        return;
    // With 0 here, a later SetRenderTargets() that unbinds the surface will not move it to 3.
    Surface(surface)->tracking = 0;
    if (Records())
    {
        WriteCommand(kGfxCmd_DiscardContents);
        PutA8<void*>(S(), surface);
    }
    else
    {
        // The device takes the pointer by reference, so it gets a local; a change to it does not
        // reach the caller's record.
        RenderSurface* real = RealSurface(surface);
        Real().DiscardContents(real);
    }
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth)
{
    Send<kGfxCmd_SetBackBufferColorDepthSurface>(color, depth);
    if (color != nullptr)
    {
        // Only the description is copied, so pointers to the client's back buffer records stay
        // good. The flag is set after the copy, which could otherwise replace it with the source's
        // value. A null argument leaves its record as it was.
        CopyDescription(m_BackBufferColor, color);
        m_BackBufferColor->backBuffer = true;
    }
    if (depth != nullptr)
    {
        CopyDescription(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

// --- Surface records.

size_t GfxDeviceClient::RenderSurfaceStructMemorySize(bool) { return sizeof(ClientRenderSurface); }

RenderSurface* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    ClientRenderSurface* surface = static_cast<ClientRenderSurface*>(VELMO_MALLOC(kMemGfxDevice, sizeof(ClientRenderSurface)));
    // Zeroing leaves the real surface null and tracking at 0; one sample is then the starting
    // value. Without a real device the record is returned in this state.
    std::memset(static_cast<void*>(surface), 0, sizeof(ClientRenderSurface));
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    if (m_Real == nullptr)
        return surface;
    if (Records())
    {
        // The record is returned before its real surface exists, so the real surface may be relied
        // on only by commands that come later in the stream.
        WriteCommand(kGfxCmd_AllocRenderSurface);
        PutA8<void*>(S(), surface);
        PutFlag(S(), colorSurface);
    }
    else
        surface->real = Real().AllocRenderSurface(colorSurface);
    return surface;
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurface* surface)
{
    if (surface == nullptr)
        return;
    // The record is not freed on this path, since commands already in the stream may still hold
    // its address.
    if (m_Real != nullptr && Records())
    {
        WriteCommand(kGfxCmd_DeallocRenderSurface);
        PutA8<void*>(S(), surface);
        return;
    }
    // The real surface must go first, because the pointer to it is lost with the record. A record
    // that never got one is just freed.
    if (m_Real != nullptr && RealSurface(surface) != nullptr)
        Real().DeallocRenderSurface(RealSurface(surface));
    VELMO_FREE(kMemGfxDevice, surface);
}

bool GfxDeviceClient::CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateColorSurfaceObject);
        PutA8<void*>(S(), surface);
        Put<uint32_t>(S(), uint32_t(format));
        // True means only that the command was written; a later failure on the worker cannot be
        // reported through this result.
        return true;
    }
    RenderSurface* real = RealSurface(surface);
    // The caller filled in the client record, so the real surface needs that description before
    // the device creates anything from it.
    CopyDescription(real, surface);
    const bool ok = Real().CreateColorRenderSurfacePlatform(real, format);
    // The failure is marked on the real surface, not on the client's record; the caller learns of
    // it from the return value.
    if (!ok)
        real->flags |= kSurfaceCreateFailed;
    return ok;
}

bool GfxDeviceClient::CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateDepthSurfaceObject);
        PutA8<void*>(S(), surface);
        Put<uint32_t>(S(), uint32_t(format));
        // As for colour surfaces, this reports a written command and not a created surface.
        return true;
    }
    RenderSurface* real = RealSurface(surface);
    CopyDescription(real, surface);
    const bool ok = Real().CreateDepthRenderSurfacePlatform(real, format);
    if (!ok)
        real->flags |= kSurfaceCreateFailed;
    return ok;
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurface* surface)
{
    Send<kGfxCmd_DestroySurfaceObject>(surface);
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source)
{
    // The client's copy is made at once, so the calling thread sees the new description even while
    // the command is still waiting.
    CopyDescription(destination, source);
    if (m_Real == nullptr)
        return;
    if (Records())
    {
        WriteCommand(kGfxCmd_CopyRenderSurfaceDesc);
        PutA8<void*>(S(), destination);
        PutA8<const void*>(S(), source);
    }
    else if (RealSurface(destination) != nullptr && RealSurface(const_cast<RenderSurface*>(source)) != nullptr)
        Real().CopyRenderSurfaceDesc(RealSurface(destination), RealSurface(const_cast<RenderSurface*>(source)));
}

bool GfxDeviceClient::IsRenderTargetConfigValid(int width, int height, int colorFormat, int depthFormat)
{
    // Asks the real device from the calling thread without using the stream; the base class
    // answers when there is no device.
    return m_Real != nullptr ? m_Real->IsRenderTargetConfigValid(width, height, colorFormat, depthFormat)
                             : GfxDevice::IsRenderTargetConfigValid(width, height, colorFormat, depthFormat);
}

void GfxDeviceClient::ConfigureRenderSurface(RenderSurface* surface, int mode, int value)
{
    Send<kGfxCmd_ConfigureRenderSurface>(surface, mode, value);
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurface* surface, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetRenderSurfaceName(RealSurface(surface), name);
        return;
    }
    WriteCommand(kGfxCmd_SetRenderSurfaceName);
    WriteNamedObject(S(), surface, name);
}

// --- Read-back and copies.

bool GfxDeviceClient::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    if (!Records())
        return m_Real != nullptr && m_Real->CaptureScreenshot(left, bottom, width, height, rgba32);
    bool result = false;
    WriteCommand(kGfxCmd_CaptureScreenshot);
    // The worker writes the pixels and the result through these pointers, and result is a local.
    // The wait must therefore stay before the return, both to keep the stack alive and to make the
    // value final.
    PutA8(S(), P::CaptureScreenshot{left, bottom, width, height, rgba32, &result});
    SubmitAndWait();
    return result;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                    int destY)
{
    if (!Records())
        return m_Real != nullptr && m_Real->ReadbackImage(image, left, bottom, width, height, destX, destY);
    bool result = false;
    WriteCommand(kGfxCmd_ReadbackImage);
    // The image is passed by address as well, so the caller's object must stay in place until the
    // wait below ends.
    PutA8(S(), P::ReadbackImage{&image, left, bottom, width, height, destX, destY, &result});
    SubmitAndWait();
    return result;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                                            int height)
{
    Send<kGfxCmd_GrabIntoRenderTexture>(color, depth, x, y, width, height);
}
