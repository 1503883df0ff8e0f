// Render passes, frames and presentation: when a command buffer and a render
// encoder exist, what each pass loads, clears and stores, the shell's frame
// entry points, the final blit and the read-backs.
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// The downcast is unchecked: it relies on the pointer coming from this back end, whose records are
// RenderSurfaceMetal. Null stays null, so callers test the result before they touch the textures.
RenderSurfaceMetal* Surface(RenderSurface* surface) { return static_cast<RenderSurfaceMetal*>(surface); }

// Width and height are shifted by the mip level because a pass covers just the level it renders
// to: a 256x128 surface at mip level 2 gives 64x32.
RectInt WholeFirstColor(const RenderTargetSetup& setup)
{
    RectInt rect;
    if (setup.color[0] != nullptr)
    {
        rect.width = setup.color[0]->width >> setup.mipLevel;
        rect.height = setup.color[0]->height >> setup.mipLevel;
    }
    return rect;
}

// Surfaces are compared by pointer, not by content, and every slot counts, including slots at or
// past colorCount. Load actions are left out here; SetRenderTargets checks them through
// LoadActionsDiffer.
bool SameTargets(const RenderTargetSetup& a, const RenderTargetSetup& b)
{
    for (int i = 0; i < kMaxColorTargets; ++i)
        if (a.color[i] != b.color[i])
            return false;
    return a.depth == b.depth && a.colorCount == b.colorCount && a.mipLevel == b.mipLevel &&
           a.cubemapFace == b.cubemapFace && a.flags == b.flags;
}

bool LoadActionsDiffer(const RenderTargetSetup& a, const RenderTargetSetup& b)
{
    for (int i = 0; i < kMaxColorTargets; ++i)
        if (a.colorLoadAction[i] != b.colorLoadAction[i])
            return true;
    return a.depthLoadAction != b.depthLoadAction;
}

// Opens the encoder for the setup held in the context. Metal clears through load actions, so a
// clear that comes before the first draw costs no draw call: Clear passes its flags and values
// here, while EnsureRenderPassMTL passes no flags and the setup's own load actions decide.
// Returning without a command buffer leaves the state unchanged, so the next draw or clear tries
// again.
void BeginRenderPassMTL(uint32_t clearFlags, const float clearColor[4], uint32_t clearStencil, float clearDepth)
{
    MetalContext& context = GetMetalContext();
    RenderPassStateMetal& pass = context.pass;
    const RenderTargetSetup& setup = pass.setup;
    EnsureCommandBufferMTL();
    // Without a queue from the host there is nothing to encode into.
    if (context.commandBuffer == nullptr)
        return;
    // The face becomes the texture slice for colour, depth and stencil alike. It is clamped to
    // 0..5, so -1 gives slice 0 and 7 gives slice 5.
    const int slice = setup.cubemapFace < 0 ? 0 : setup.cubemapFace > 5 ? 5 : setup.cubemapFace;
    MTLRenderPassDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kRenderPassDescriptor);
    for (int i = 0; i < setup.colorCount && i < kMaxColorTargets; ++i)
    {
        // Empty slots and records without a texture are skipped but keep their index, so later
        // attachments still match the fragment outputs with the same number.
        RenderSurfaceMetal* surface = Surface(setup.color[i]);
        if (surface == nullptr || surface->texture == nullptr)
            continue;
        MTLRenderPassColorAttachmentDescriptor& color = descriptor.colorAttachments[i];
        NoteDescriptorMade(MetalContext::kRenderPassColorAttachmentDescriptor);
        color.texture = MTLShared(surface->texture);
        color.slice = slice;
        color.level = setup.mipLevel;
        for (int c = 0; c < 4; ++c)
            color.clearColor[c] = clearColor[c];
        // A requested clear wins over the setup's load action. Without one, action 2 drops the old
        // contents and any other value loads them; with kGfxClearColor set, even an attachment
        // marked 2 is cleared.
        color.loadAction = (clearFlags & kGfxClearColor) != 0  ? MTLLoadActionClear
                           : setup.colorLoadAction[i] == 2      ? MTLLoadActionDontCare
                                                                : MTLLoadActionLoad;
        color.storeAction = setup.colorStoreAction[i] == 1 ? MTLStoreActionDontCare : MTLStoreActionStore;
        // Multisampled surfaces always resolve into their second texture.
        if (surface->samples >= 2)
        {
            // This overrides the store action chosen above: a four-sample surface with store
            // action 1 is still resolved, because read-backs and grabs take the single-sample
            // second texture.
            color.storeAction = MTLStoreActionMultisampleResolve;
            color.resolveTexture = MTLShared(surface->secondTexture);
        }
    }
    // Depth and stencil: load as asked (clear bit 1 or 2), stored unless not
    // needed or multisampled; no level.
    RenderSurfaceMetal* depth = Surface(setup.depth);
    // The lambda reads depth->samples, so it may be called only after depth has been checked for
    // null. Depth and stencil share one load and one store action but have separate clear bits:
    // clearing depth alone still loads or drops the stencil as depthLoadAction says.
    auto depthLike = [&](MTLRenderPassAttachmentDescriptor& d, int descriptorClass, MTLTexture* texture, uint32_t clearBit) {
        NoteDescriptorMade(descriptorClass);
        d.texture = MTLShared(texture);
        d.slice = slice;
        d.loadAction = (clearFlags & clearBit) != 0 ? MTLLoadActionClear
                       : setup.depthLoadAction == 2  ? MTLLoadActionDontCare
                                                     : MTLLoadActionLoad;
        d.storeAction = setup.depthStoreAction == 1 || depth->samples >= 2 ? MTLStoreActionDontCare : MTLStoreActionStore;
    };
    if (depth != nullptr && depth->texture != nullptr)
    {
        depthLike(descriptor.depthAttachment, MetalContext::kRenderPassDepthAttachmentDescriptor, depth->texture,
                  kGfxClearDepth);
        descriptor.depthAttachment.clearDepth = clearDepth;
    }
    // The stencil plane lives in the second texture of the depth record, so a depth surface
    // without stencil leaves this null and gets no stencil attachment.
    if (depth != nullptr && depth->secondTexture != nullptr)
    {
        depthLike(descriptor.stencilAttachment, MetalContext::kRenderPassStencilAttachmentDescriptor,
                  depth->secondTexture, kGfxClearStencil);
        descriptor.stencilAttachment.clearStencil = clearStencil;
    }
    context.encoder = context.commandBuffer->RenderCommandEncoderWithDescriptor(descriptor);
    // The state has to be open before ApplyViewportAndScissor runs, since that method returns
    // early otherwise. A new Metal encoder starts with its own default viewport and scissor, so
    // the rectangles kept in the pass state must be sent again for each encoder.
    pass.state = kPassOpen;
    if (GfxDeviceMetal* device = GetGfxDeviceMetal())
        device->ApplyViewportAndScissor();
}

// Both load actions of the active setup and of its surfaces become Load, so
// the pass after a read-back keeps the contents.
void KeepContentsForNextPass()
{
    // Call this before the next pass is opened, as load actions are read only when its descriptor
    // is built. Just colour slot 0 and depth are changed; the other colour slots keep their
    // actions.
    RenderTargetSetup& setup = GetMetalContext().pass.setup;
    if (setup.color[0] != nullptr)
        setup.color[0]->loadAction = 0;
    if (setup.depth != nullptr)
        setup.depth->loadAction = 0;
    setup.colorLoadAction[0] = 0;
    setup.depthLoadAction = 0;
}

// Ends the encoder but leaves pass.state and the setup alone, unlike EndRenderPassMTL. Callers
// that want drawing to go on in the same targets set the state back to pending themselves.
void EndEncoderOnly()
{
    MetalContext& context = GetMetalContext();
    if (context.encoder != nullptr)
    {
        context.encoder->EndEncoding();
        context.encoder = nullptr;
    }
}

// Picks the image format in which the raw texture bytes are interpreted. The sRGB variant shares
// the format of the plain one, so its encoded bytes are passed on without conversion.
int ImageFormatFor(int pixelFormat)
{
    switch (pixelFormat)
    {
        case MTLPixelFormatRGBA8Unorm:
        case MTLPixelFormatRGBA8Unorm_sRGB: return 4;
        case MTLPixelFormatRGBA16Float: return 17;
        case MTLPixelFormatRGBA32Float: return 20;
        default: return 14;
    }
}
}

void EnsureCommandBufferMTL()
{
    MetalContext& context = GetMetalContext();
    MTLCommandQueueRef queue = GetMetalHostServices().getMetalCommandQueue();
    // An existing buffer is kept, so repeated calls within a frame are harmless. With no queue
    // from the host the buffer stays null, and callers have to test for that.
    if (context.commandBuffer == nullptr && queue != nullptr)
        context.commandBuffer = queue->NewCommandBuffer();
}

MTLCommandBufferRef GetMetalFrameCommandBuffer() { return GetMetalContext().commandBuffer; }

// Called for drawing: it opens a pass from the pending state and also from the ended state, in
// which case EndRenderPassMTL has already pointed the first colour and the depth at the back
// buffer. The clear values are unused because no clear flag is set.
void EnsureRenderPassMTL()
{
    if (GetMetalContext().pass.state == kPassOpen)
        return;
    const float black[4] = {0, 0, 0, 0};
    BeginRenderPassMTL(0, black, 0, 1.0f);
}

// Closes an open pass, builds mipmaps for its first colour target and falls back to the back
// buffer. It does nothing in the other states, so it can be called twice. An open pass has to be
// closed here before EndFrameMTL takes the command buffer, because the mipmap step still encodes
// into it.
void EndRenderPassMTL()
{
    MetalContext& context = GetMetalContext();
    RenderPassStateMetal& pass = context.pass;
    if (pass.state != kPassOpen)
        return;
    // Metal allows one active encoder per command buffer, so the render encoder must end before
    // the blit encoder below is made.
    EndEncoderOnly();
    RenderSurfaceMetal* first = Surface(pass.setup.color[0]);
    // Both flags are needed: the texture must have mip levels and must ask for them to be filled
    // automatically. This happens after the pass because the lower levels are computed from the
    // finished top level.
    if (first != nullptr && first->texture != nullptr && (first->flags & kSurfaceMetalMipmapped) != 0 &&
        (first->flags & kSurfaceMetalAutoMips) != 0)
    {
        MTLBlitCommandEncoderRef blit = context.commandBuffer->BlitCommandEncoder();
        if (blit != nullptr)
        {
            blit->GenerateMipmapsForTexture(MTLShared(first->texture));
            blit->EndEncoding();
        }
    }
    // Ended differs from pending: SetRenderTargets does not skip a matching setup in this state,
    // and Clear draws a quad instead of using load actions.
    pass.state = kPassEnded;
    pass.setup.color[0] = &context.backBufferColor;
    pass.setup.depth = &context.backBufferDepth;
    pass.setup.mipLevel = 0;
    pass.viewport = pass.scissor = RectInt{0, 0, context.backBufferColor.width, context.backBufferColor.height};
}

void SetRenderTargetsMTL(const RenderTargetSetup& setup)
{
    // The old pass must be closed before the new setup is stored, because EndRenderPassMTL
    // overwrites the first colour, the depth and the mip level with the back buffer's. For the
    // same reason the argument must not refer to the context's own setup.
    EndRenderPassMTL();
    RenderPassStateMetal& pass = GetMetalContext().pass;
    pass.setup = setup;
    // No encoder is made yet. It waits for the first draw or clear, so that a clear can still
    // become a load action of the pass.
    pass.state = kPassPending;
    pass.viewport = pass.scissor = WholeFirstColor(setup);
}

void GfxDeviceMetal::SetRenderTargets(const RenderTargetSetup& setup)
{
    RenderPassStateMetal& pass = GetMetalContext().pass;
    // A changed load action matters too: a pass that should clear or drop
    // the contents must not keep drawing into the open one.
    if (SameTargets(setup, pass.setup) && !LoadActionsDiffer(setup, pass.setup) && pass.state != kPassEnded)
        return;
    // Reached for the back buffer too when the last pass has ended: the setup may then compare
    // equal, but the state still has to return to pending.
    ++m_Stats.renderTargetChanges;
    InvalidateState();
    SetRenderTargetsMTL(setup);
    // The device's copies can be taken straight from the pass state, since a rectangle over the
    // whole target is the same in either vertical direction.
    m_Viewport = m_Scissor = GetMetalContext().pass.viewport;
}

RenderSurface* GfxDeviceMetal::GetActiveRenderColorSurface(int index)
{
    return index >= 0 && index < kMaxColorTargets ? GetMetalContext().pass.setup.color[index] : nullptr;
}

RenderSurface* GfxDeviceMetal::GetActiveRenderDepthSurface() { return GetMetalContext().pass.setup.depth; }
int GfxDeviceMetal::GetActiveRenderTargetCount() { return GetMetalContext().pass.setup.colorCount; }

void GfxDeviceMetal::ApplyViewportAndScissor()
{
    MetalContext& context = GetMetalContext();
    // With no open pass the rectangles simply stay in the pass state, and BeginRenderPassMTL
    // applies them once the encoder exists. The encoder is tested as well because its creation can
    // return null.
    if (context.pass.state != kPassOpen || context.encoder == nullptr)
        return;
    const RectInt& v = context.pass.viewport;
    context.encoder->SetViewport(MTLViewport{double(v.x), double(v.y), double(v.width), double(v.height), 0.0, 1.0});
    const RectInt& s = context.pass.scissor;
    context.encoder->SetScissorRect(s.x, s.y, s.width, s.height);
}

namespace
{
// The back buffer's rectangles are given with a bottom-left origin.
RectInt ForActiveTarget(const RectInt& rect)
{
    // Only back-buffer targets are flipped. On a target 600 high, a rectangle at y 0 with height
    // 100 lies at the bottom, which is y 500 counted from the top as Metal does.
    RectInt applied = rect;
    const RenderSurface* first = GetMetalContext().pass.setup.color[0];
    if (first != nullptr && first->backBuffer)
        GfxDevice::FlipRectY(applied, first->height);
    return applied;
}
}

void GfxDeviceMetal::SetViewport(const RectInt& rect)
{
    // The device keeps the rectangle as the caller gave it, so GetViewport returns that value,
    // while the pass state holds the one converted for Metal. The conversion depends on the
    // current first colour target, so set the targets first.
    m_Viewport = rect;
    GetMetalContext().pass.viewport = ForActiveTarget(rect);
    ApplyViewportAndScissor();
}

void GfxDeviceMetal::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    GetMetalContext().pass.scissor = ForActiveTarget(rect);
    ApplyViewportAndScissor();
}

void GfxDeviceMetal::DisableScissor()
{
    // Metal's scissor test cannot be switched off, so the rectangle is widened to the whole target
    // level. m_Scissor is not touched, and GetScissorRect goes on returning the last rectangle
    // that was set.
    GetMetalContext().pass.scissor = WholeFirstColor(GetMetalContext().pass.setup);
    ApplyViewportAndScissor();
}

void GfxDeviceMetal::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    RenderPassStateMetal& pass = GetMetalContext().pass;
    // Only a pass that has not been opened can clear through its load actions. Once an encoder
    // exists, or after a pass has ended, the clear is drawn as a quad.
    if (pass.state == kPassPending)
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        BeginRenderPassMTL(clearFlags, rgba, stencil, depth);
        return;
    }
    ClearWithQuad(clearFlags, color, nullptr);
}

// --- Frames.
void StartFrameMTL(RenderSurface* color, RenderSurface* depth)
{
    MetalContext& context = GetMetalContext();
    // fetch_add returns the old value, hence the extra 1 for the new frame's number. BeginFrame
    // compares this counter with m_FrameSeen to notice a new frame.
    const int32_t frame = context.frameNumber.fetch_add(1, std::memory_order_acq_rel) + 1;
    (void)frame;
    EnsureCommandBufferMTL();
    GfxDevice& device = GraphicsDeviceForExecution();
    if (color != nullptr)
        device.SetBackBufferColorDepthSurface(color, depth);
    // Written after the surface copy, so the value is 1 whatever load action the shell's records
    // brought, and before the targets are set from these records.
    context.backBufferColor.loadAction = 1;
    context.backBufferDepth.loadAction = 1;
    RenderSurfaceBase* colors[1] = {&context.backBufferColor};
    SetRenderTargetsWithSurfaceActions(device, 1, colors, &context.backBufferDepth, 0, -1, 0);
    // The ring advances once for each started frame, which gives the frame its own constant buffer
    // slot while the GPU may still be reading earlier ones.
    if (GfxDeviceMetal* metal = GetGfxDeviceMetal())
        metal->Ring().NextFrame();
}

MTLCommandBufferRef EndFrameMTL()
{
    MetalContext& context = GetMetalContext();
    MTLCommandBufferRef buffer = std::move(context.commandBuffer);
    // The context must let go of the buffer, since the shell is about to commit it; the next
    // EnsureCommandBufferMTL then makes a fresh one. The result is null if the frame had no
    // buffer.
    context.commandBuffer = nullptr;
    if (buffer != nullptr)
    {
        // The number is read now and captured by value, because the counter may have moved on by
        // the time the GPU finishes. Metal requires completion handlers to be added before the
        // commit, so this cannot be left until later.
        const int32_t frame = context.frameNumber.load(std::memory_order_acquire);
        // Runs on the completion thread: it only publishes the frame number.
        buffer->AddCompletedHandler([frame](MTLCommandBuffer*) {
            GetMetalContext().lastCompletedFrame.store(frame, std::memory_order_release);
        });
    }
    return buffer;
}

void SetBackBufferMTL(RenderSurface* color, RenderSurface* depth)
{
    GraphicsDeviceForExecution().SetBackBufferColorDepthSurface(color, depth);
}

void GfxDeviceMetal::SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth)
{
    MetalContext& context = GetMetalContext();
    // A pointer to the context's own record is skipped, which avoids copying a record onto itself,
    // and null leaves the current record in place. The flag is set after the copy because
    // ForActiveTarget uses it to decide whether to flip rectangles.
    if (color != nullptr && color != &context.backBufferColor)
    {
        CopyRenderSurfaceDesc(&context.backBufferColor, color);
        context.backBufferColor.backBuffer = true;
    }
    if (depth != nullptr && depth != &context.backBufferDepth)
    {
        CopyRenderSurfaceDesc(&context.backBufferDepth, depth);
        context.backBufferDepth.backBuffer = true;
    }
}

void GfxDeviceMetal::BeginFrame()
{
    MetalContext& context = GetMetalContext();
    const int32_t frame = context.frameNumber.load(std::memory_order_acquire);
    // Runs the host's frame start and fetches the display records once per frame number, however
    // often BeginFrame is called. m_FrameSeen starts at -1 while the counter starts at 0, so the
    // first call goes through.
    if (frame != m_FrameSeen)
    {
        MetalHostServices& host = GetMetalHostServices();
        host.startFrameRendering();
        SetBackBufferColorDepthSurface(host.getMainDisplayColorBuffer(), host.getMainDisplayDepthBuffer());
        m_FrameSeen = frame;
    }
    m_InsideFrame = true;
    EnsureCommandBufferMTL();
}

void GfxDeviceMetal::EndFrame() { m_InsideFrame = false; }

void GfxDeviceMetal::PresentFrame()
{
    // The shell may encode its own blit in the callback, which needs the current encoder closed
    // and any automatic mipmaps already recorded.
    EndRenderPassMTL();
    // The timings are the copy handed to this device for the present: with
    // the threaded client this runs on the graphics worker.
    VelmoFrameStats stats;
    stats.timings = GetPresentFrameTimings();
    stats.device = m_Stats;
    GetMetalHostServices().presentCallback(stats);
    // The callback may have changed targets and encoder state, so nothing cached from before it
    // can be relied on.
    InvalidateState();
}

void GfxDeviceMetal::NewFrameCommandBuffer()
{
    // A committed Metal command buffer accepts no more encoding. The reference must be cleared
    // first because EnsureCommandBufferMTL keeps any buffer that is not null.
    GetMetalContext().commandBuffer = nullptr;
    EnsureCommandBufferMTL();
}

// --- Read-back.
bool GfxDeviceMetal::ReadPixelsMTL(RenderSurfaceMetal* surface, int x, int y, int w, int h, std::vector<uint8_t>& bytes,
                                   int& rowBytes, TextureFormat& format)
{
    // Flushes the GPU and copies a rectangle to CPU memory. The command buffer is committed even
    // when the rectangle is then rejected, so callers must call NewFrameCommandBuffer and set the
    // pass back to pending whatever the result is.
    MetalContext& context = GetMetalContext();
    KeepContentsForNextPass();
    EndEncoderOnly();
    // A multisampled colour surface is read through its second texture, which holds the resolved
    // single-sample pixels.
    MTLTexture* texture = surface != nullptr ? (surface->secondTexture != nullptr ? surface->secondTexture : surface->texture)
                                             : nullptr;
    if (context.commandBuffer != nullptr)
    {
        m_Ring.Flush();
        context.commandBuffer->Commit();
        // Blocks until the GPU is done; without the wait, GetBytes could copy pixels from before
        // this frame's draws.
        context.commandBuffer->WaitUntilCompleted();
    }
    if (texture == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > surface->width || y + h > surface->height)
        return false;
    format = ImageFormatFor(texture->descriptor.pixelFormat);
    rowBytes = GetRowSize(w, format);
    bytes.assign(size_t(rowBytes) * size_t(h), 0);
    // The rectangle has a bottom-left origin; the texture's rows go down.
    return texture->GetBytes(bytes.data(), size_t(rowBytes), MTLRegionMake2D(x, surface->height - y - h, w, h), 0, 0);
}

bool GfxDeviceMetal::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    std::vector<uint8_t> bytes;
    int rowBytes = 0;
    TextureFormat format = 0;
    const bool read = ReadPixelsMTL(Surface(m_BackBufferColor), left, bottom, width, height, bytes, rowBytes, format);
    if (read && rgba32 != nullptr)
    {
        ImageReference source(width, height, rowBytes, format, bytes.data());
        // After the flip, row 0 of the caller's buffer is the bottom row of the rectangle. The
        // blit then converts to tightly packed rows of four bytes per pixel.
        source.FlipImageY();
        ImageReference destination(width, height, width * 4, 4, rgba32);
        destination.BlitImage(source);
    }
    // Done on failure as well, since the read has already committed the old buffer. Going back to
    // pending makes the next draw open a new encoder with the load actions that keep the contents.
    NewFrameCommandBuffer();
    GetMetalContext().pass.state = kPassPending;
    InvalidateState();
    return read && rgba32 != nullptr;
}

bool GfxDeviceMetal::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                   int destY)
{
    // A rectangle outside the caller's image would be written past it.
    if (destX < 0 || destY < 0 || width <= 0 || height <= 0 || destX + width > image.GetWidth() ||
        destY + height > image.GetHeight())
    {
        ErrorString("Metal: ReadbackImage rectangle outside the destination image");
        return false;
    }
    std::vector<uint8_t> bytes;
    int rowBytes = 0;
    TextureFormat format = 0;
    const bool read = ReadPixelsMTL(Surface(GetMetalContext().pass.setup.color[0]), left, bottom, width, height, bytes,
                                    rowBytes, format);
    if (read)
    {
        ImageReference source(width, height, rowBytes, format, bytes.data());
        source.FlipImageY();
        // The destination is a window into the caller's image that keeps its row pitch. With
        // 64-byte rows and four bytes per pixel, destX 2 and destY 3 start at 3 * 64 + 8 = 200
        // bytes.
        ImageReference destination(width, height, image.GetRowBytes(), image.GetFormat(),
                                   image.GetImageData() + size_t(destY) * size_t(image.GetRowBytes()) +
                                       size_t(GetRowSize(destX, image.GetFormat())));
        destination.BlitImage(source);
    }
    GetMetalContext().pass.state = kPassPending;
    NewFrameCommandBuffer();
    InvalidateState();
    return read;
}

// Copies from the active first colour target and needs an open encoder; otherwise it returns with
// nothing changed. The depth argument is ignored. Equal pixel formats take a GPU copy, different
// ones go through CPU memory.
void GfxDeviceMetal::GrabIntoRenderTexture(RenderSurface* color, RenderSurface*, int x, int y, int width, int height)
{
    MetalContext& context = GetMetalContext();
    RenderSurfaceMetal* destination = Surface(color);
    if (context.encoder == nullptr || destination == nullptr || destination->texture == nullptr)
        return;
    RenderSurfaceMetal* sourceSurface = Surface(context.pass.setup.color[0]);
    MTLTexture* source = sourceSurface != nullptr
                             ? (sourceSurface->secondTexture != nullptr ? sourceSurface->secondTexture : sourceSurface->texture)
                             : nullptr;
    if (source == nullptr)
        return;
    KeepContentsForNextPass();
    if (source->descriptor.pixelFormat == destination->texture->descriptor.pixelFormat)
    {
        // A blit copy needs matching formats but no wait: it is recorded behind the draws in the
        // same command buffer, which therefore stays in use.
        EndEncoderOnly();
        MTLBlitCommandEncoderRef blit = context.commandBuffer->BlitCommandEncoder();
        if (blit != nullptr)
        {
            blit->CopyFromTexture(MTLShared(source), 0, 0, MTLOrigin{x, y, 0}, MTLSize{width, height, 1},
                                  MTLShared(destination->texture), 0, 0, MTLOrigin{0, 0, 0});
            blit->EndEncoding();
        }
    }
    else
    {
        std::vector<uint8_t> bytes;
        int rowBytes = 0;
        TextureFormat format = 0;
        if (ReadPixelsMTL(sourceSurface, x, y, width, height, bytes, rowBytes, format))
        {
            ImageReference read(width, height, rowBytes, format, bytes.data());
            // Format 17 is what ImageFormatFor gives for RGBA16Float, so each pixel takes eight
            // bytes and a row of 100 pixels takes 800.
            std::vector<uint8_t> half(size_t(GetRowSize(width, 17)) * size_t(height));
            ImageReference converted(width, height, GetRowSize(width, 17), 17, half.data());
            converted.BlitImage(read);
            destination->texture->ReplaceRegion(MTLRegionMake2D(0, 0, width, height), 0, 0, half.data(),
                                                size_t(GetRowSize(width, 17)), 0);
        }
        // Needed only on this path, because ReadPixelsMTL has committed the buffer that was being
        // filled.
        NewFrameCommandBuffer();
    }
    context.pass.state = kPassPending;
    InvalidateState();
}

// --- The final blit.
namespace
{
const char kFinalBlitSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct AppData\n{\n    float4 in_pos [[attribute(0)]];\n};\n"
    "struct VProgOutput\n{\n    float4 out_pos [[position]];\n    float2 texcoord;\n};\n"
    "struct FShaderOutput\n{\n    half4 frag_data [[color(0)]];\n};\n"
    "vertex VProgOutput vprog(AppData input [[stage_in]])\n{\n    VProgOutput out = { float4(input.in_pos.xy, 0, 1), "
    "input.in_pos.zw };\n    return out;\n}\n"
    "constexpr sampler blit_tex_sampler(address::clamp_to_edge, filter::linear);\n"
    "fragment FShaderOutput fshader(VProgOutput input [[stage_in]], texture2d<half> tex [[texture(0)]])\n{\n"
    "    FShaderOutput out = { tex.sample(blit_tex_sampler, input.texcoord) };\n    return out;\n}\n";

// Each vertex is x, y, u, v. The top left corner (-1, 1) samples (0, 0), matching Metal's top-left
// texture origin, so the picture stays upright.
const float kBlitVertices[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
const uint16_t kBlitIndices[6] = {0, 1, 2, 2, 3, 0};
}

bool PrepareFinalBlitMTL(FinalBlitMetal& blit, MTLDevice& device, RenderSurfaceMetal* target)
{
    // Functions, buffers and the vertex layout are made once and kept in the blit record. If the
    // library or the vertex function could not be made, vertexFunction stays null and the next
    // call tries again.
    if (blit.vertexFunction == nullptr)
    {
        if (MTLLibraryRef library = CreateLibraryMTL(kFinalBlitSource, sizeof(kFinalBlitSource)))
        {
            blit.vertexFunction = library->NewFunction("vprog");
            blit.fragmentFunction = library->NewFunction("fshader");
        }
        blit.vertexBuffer = device.NewBuffer(kBlitVertices, sizeof(kBlitVertices));
        blit.indexBuffer = device.NewBuffer(kBlitIndices, sizeof(kBlitIndices));
        blit.vertexDescriptor = MTLVertexDescriptor();
        blit.vertexDescriptor.attributes[0] = {MTLVertexFormatFloat4, 0, 0};
        // The stride of 16 bytes is the four floats of one vertex, read by the shader as a single
        // float4.
        blit.vertexDescriptor.layouts[0] = {16, MTLVertexStepFunctionPerVertex, 1};
    }
    // A Metal pipeline is tied to the pixel format of its attachment, so moving to a target of
    // another format needs a new pipeline, while one of the same format can share it.
    const int format = target != nullptr && target->texture != nullptr ? target->texture->descriptor.pixelFormat : 0;
    if (blit.pipeline != nullptr && blit.target != nullptr && blit.target->texture != nullptr &&
        blit.target->texture->descriptor.pixelFormat == format)
    {
        blit.target = target;
        return blit.vertexFunction != nullptr;
    }
    MTLRenderPipelineDescriptor descriptor;
    descriptor.sampleCount = 1;
    descriptor.colorAttachments[0].pixelFormat = format;
    descriptor.vertexFunction = blit.vertexFunction;
    descriptor.fragmentFunction = blit.fragmentFunction;
    descriptor.vertexDescriptor = blit.vertexDescriptor;
    descriptor.hasVertexDescriptor = true;
    descriptor.label = "Final Blit";
    std::shared_ptr<MTLError> error;
    blit.pipeline = device.NewRenderPipelineState(descriptor, &error);
    if (blit.pipeline == nullptr)
        PrintfConsole("Metal: Error creating pipeline state: %s\n%s\n", error != nullptr ? error->localizedDescription.c_str() : "",
                      error != nullptr ? error->localizedFailureReason.c_str() : "");
    blit.target = target;
    // The result reports only the vertex function. A pipeline that could not be made is left null,
    // and DrawFinalBlitMTL draws nothing in that case.
    return blit.vertexFunction != nullptr;
}

void DrawFinalBlitMTL(FinalBlitMetal& blit, MTLDevice&, TextureID source)
{
    MetalContext& context = GetMetalContext();
    EndEncoderOnly();
    EnsureCommandBufferMTL();
    if (blit.target == nullptr || blit.target->texture == nullptr || blit.pipeline == nullptr ||
        context.commandBuffer == nullptr)
        return;
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = MTLShared(blit.target->texture);
    // The quad covers the whole target, so loading its old pixels would be wasted work.
    pass.colorAttachments[0].loadAction = MTLLoadActionDontCare;
    pass.colorAttachments[0].storeAction = MTLStoreActionStore;
    // This encoder is local and never stored in the context, so it has to be ended here before any
    // other encoder can be made on the command buffer.
    MTLRenderCommandEncoderRef encoder = context.commandBuffer->RenderCommandEncoderWithDescriptor(pass);
    if (encoder == nullptr)
        return;
    encoder->SetRenderPipelineState(blit.pipeline);
    encoder->SetCullMode(MTLCullModeNone);
    encoder->SetVertexBuffer(blit.vertexBuffer, 0, 0);
    encoder->SetFragmentTexture(MTLShared(GetNativeTextureMTL(source)), 0);
    encoder->DrawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, blit.indexBuffer, 0);
    encoder->EndEncoding();
}
