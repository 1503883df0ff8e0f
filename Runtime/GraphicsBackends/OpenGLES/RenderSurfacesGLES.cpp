// The GL objects behind render surfaces, resolves of multisampled surfaces,
// copies of the current target into textures and pixel read-back.
#include <algorithm>
#include <cstdio>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/TexturesGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Bit in the surface flags. It picks the sRGB variant of the colour format at creation and later
// rules out the sampling blitter in GrabIntoRenderTexture.
const uint32_t kSurfaceSRGB = 1u << 2;
const uint32_t kSurfaceDepthCompare = 1u << 3;

// Channel count by GL format, used to test whether a source can supply what a destination stores.
// A format not listed counts as one channel.
int ComponentCount(const FormatDescGLES& row)
{
    switch (row.format)
    {
    case GL_RGBA: case GL_RGBA_INTEGER: case GL_BGRA_EXT: return 4;
    case GL_RGB: case GL_RGB_INTEGER: return 3;
    case GL_RG: case GL_RG_INTEGER: return 2;
    default: return 1;
    }
}
}

// --- Render targets.

bool GfxDeviceGLES::SameRenderTargets(const RenderPassSetupGLES& a, const RenderPassSetupGLES& b)
{
    // A lone colour surface flagged as failed counts as no colour at all, so a pass holding just
    // that placeholder compares equal in colour to a depth-only pass: counts 1 and 0 both become
    // 0.
    auto colorCount = [](const RenderPassSetupGLES& pass) {
        const bool lone = pass.colorCount == 1 && pass.color[0] != nullptr && (pass.color[0]->flags & kSurfaceCreateFailed) != 0;
        return lone ? 0 : pass.colorCount;
    };
    const int count = colorCount(a);
    if (count != colorCount(b) || a.mipLevel != b.mipLevel || a.cubeFace != b.cubeFace)
        return false;
    for (int i = 0; i < count; ++i)
    {
        const RenderSurfaceGLES* x = a.color[i];
        const RenderSurfaceGLES* y = b.color[i];
        // Covers the same object on both sides and also two empty slots; past this line at most
        // one of the two is null.
        if (x == y)
            continue;
        // Two distinct surface records still match when they name the same GL storage, so the
        // comparison goes by texture, renderbuffer and back-buffer state rather than by pointer.
        if (x == nullptr || y == nullptr || x->textureID != y->textureID || x->renderbuffer != y->renderbuffer ||
            x->backBuffer != y->backBuffer)
            return false;
    }
    // A failed depth surface is treated like a missing one, so a pass with a placeholder depth
    // equals a pass with none.
    auto depthWithStorage = [](const RenderSurfaceGLES* depth) {
        return depth != nullptr && (depth->flags & kSurfaceCreateFailed) == 0 ? depth : nullptr;
    };
    const RenderSurfaceGLES* x = depthWithStorage(a.depth);
    const RenderSurfaceGLES* y = depthWithStorage(b.depth);
    if (x == y)
        return true;
    // The pointers differ here, so a null on either side means a mismatch. Depth also compares the
    // stencil renderbuffer, which may be a separate object.
    return x != nullptr && y != nullptr && x->textureID == y->textureID && x->renderbuffer == y->renderbuffer &&
           x->stencilRenderbuffer == y->stencilRenderbuffer && x->backBuffer == y->backBuffer;
}

// --- Creation.

void GfxDeviceGLES::EnsureSurfaceTextureName(RenderSurfaceGLES* surface)
{
    // No texture name is made for a surface without a texture ID or for one that already lives in
    // a renderbuffer. CreateSurfaceObjects reads a missing name as the request for a renderbuffer.
    if (surface->textureID == 0 || surface->renderbuffer != 0)
        return;
    // Dimensions 3 and 4 keep their own kind; any other value is handled as kind 2.
    const int kind = surface->dim == 3 || surface->dim == 4 ? surface->dim : 2;
    TextureEntryGLES* entry = GetOrCreateTextureEntryGLES(surface->textureID, kind);
    // Zero marks an entry with no GL name yet. An existing name is kept, so calling this again for
    // the same texture ID does not generate another.
    if (entry->name == 0)
    {
        entry->name = m_Api.GenTextureGL();
        entry->targetKind = kind;
    }
}

// Allocates storage in one of two forms: a renderbuffer when the surface has no GL texture name,
// otherwise levels of that texture. EnsureSurfaceTextureName has to run first, because the name
// decides the form.
void GfxDeviceGLES::CreateSurfaceObjects(RenderSurfaceGLES* surface)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const TextureEntryGLES* entry = FindTextureEntryGLES(surface->textureID);
    if (entry == nullptr || entry->name == 0)
    {
        // The zero checks here and on the stencil buffer keep objects that already exist, so a
        // repeated call does not replace them and lose their names.
        if (surface->renderbuffer == 0)
            surface->renderbuffer = m_Api.CreateRenderbufferGL(surface->formatRow, surface->width, surface->height,
                                                               surface->samples);
        // Without a packed depth-stencil format, stencil needs a second renderbuffer with the same
        // size and sample count as the depth one. The 31 is a row index into the format table, so
        // it has to follow any reordering of that table.
        const FormatDescGLES& row = m_Api.Tables().formats[surface->formatRow];
        if (IsDepthStencilFormat(row) && caps.hasStencilAttachment && !caps.hasPackedDepthStencil &&
            surface->stencilRenderbuffer == 0)
            surface->stencilRenderbuffer = m_Api.CreateRenderbufferGL(31, surface->width, surface->height, surface->samples);
        return;
    }
    SetTexture(entry->name, entry->targetKind, 0, 4);
    const bool mipmapped = (surface->flags & kSurfaceCreateMipmap) != 0;
    // Depth counts for kind 3 alone and is raised to at least 1; other kinds allocate with depth 1
    // whatever the surface says.
    const int depth = entry->targetKind == 3 ? std::max(1, surface->depth) : 1;
    const int levels = mipmapped ? CalculateMipMapCountGLES(surface->width, surface->height, depth) : 1;
    m_Api.AllocateTextureLevels(entry->name, entry->targetKind, surface->formatRow, levels, surface->width,
                                surface->height, depth);
    if (entry->targetKind == 2)
        m_Api.SetTextureSampling(2, 1, 1, 0, mipmapped, 2, 0.0f, 2);
}

// Shared by colour and depth creation. Row 0 means the format has no usable entry: the result is
// false and no GL object has been made, so callers have nothing to undo.
bool GfxDeviceGLES::SetRenderSurfaceBuffer(RenderSurfaceGLES* surface, int formatIndex)
{
    surface->formatRow = formatIndex;
    // Keeps the sample count between 1 and the detected maximum: with a maximum of 4, a request
    // for 8 becomes 4 and 0 becomes 1. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow.
    surface->samples = std::clamp(surface->samples, 1, std::max(1, GetGraphicsCapsGLES().maxAASamples));
    if (formatIndex == 0)
        return false;
    EnsureSurfaceTextureName(surface);
    // A surface flagged as failed still gets its texture name above, but no storage.
    if ((surface->flags & kSurfaceCreateFailed) == 0)
        CreateSurfaceObjects(surface);
    return true;
}

namespace
{
// The surface is usable: no GL error since the creation began and its
// framebuffer is complete.
bool SurfaceCreated(GfxDeviceGLES& device, RenderSurfaceGLES* surface, int errorsBefore)
{
    ApiWrapperGLES& api = device.Api();
    // Two tests are needed: errors still pending in GL, and errors already counted since the
    // caller took its snapshot. Either one ends the check before a framebuffer is built.
    if (api.TakeErrorsGL() || api.GetErrorCount() != errorsBefore)
        return false;
    // Completeness is tested with the surface as the sole attachment, so the answer does not
    // depend on what it is later combined with.
    RenderPassSetupGLES pass;
    if (surface->colorSurface)
    {
        pass.color[0] = surface;
        pass.colorCount = 1;
    }
    else
        pass.depth = surface;
    return api.CheckFramebufferGL(device.RenderTargets().GetOrCreateFramebuffer(pass));
}
}

bool GfxDeviceGLES::CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    s->format = format;
    // Drains errors left by earlier calls before the snapshot, so they are not blamed on this
    // surface.
    m_Api.TakeErrorsGL();
    const int errorsBefore = m_Api.GetErrorCount();
    if (!SetRenderSurfaceBuffer(s, m_Api.Tables().GetRenderTextureFormatIndex(format, (s->flags & kSurfaceSRGB) != 0)))
        return false;
    // A surface flagged as failed is accepted without a check, since it has no storage to test. A
    // true result therefore does not prove that storage exists; callers look at the flag, as
    // ResolveIntoTemporary does.
    if ((s->flags & kSurfaceCreateFailed) != 0 || SurfaceCreated(*this, s, errorsBefore))
        return true;
    // SurfaceCreated may have requested a framebuffer for this surface, so the render-target state
    // is told to let go of it before failure is reported.
    RenderTargets().OnSurfaceDestroyed(s);
    return false;
}

bool GfxDeviceGLES::CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    m_Api.TakeErrorsGL();
    const int errorsBefore = m_Api.GetErrorCount();
    if (!SetRenderSurfaceBuffer(s, m_Api.Tables().GetDepthFormatIndex(format)))
        return false;
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const TextureEntryGLES* entry = FindTextureEntryGLES(s->textureID);
    if (entry != nullptr && entry->name != 0 && (s->flags & kSurfaceDepthCompare) != 0 &&
        (s->samples < 2 || caps.hasMultisampleTextures))
    {
        const GLenum target = GLenum(m_Api.Tables().textureTargets[entry->targetKind]);
        // Turns sampling into a depth comparison. With LEQUAL, a reference of 0.4 against a stored
        // 0.5 passes and yields 1, while 0.6 fails and yields 0.
        GLES_CALL(m_Api, glTexParameteri, target, GLenum(GL_TEXTURE_COMPARE_MODE), GLint(GL_COMPARE_REF_TO_TEXTURE));
        GLES_CALL(m_Api, glTexParameteri, target, GLenum(GL_TEXTURE_COMPARE_FUNC), GLint(GL_LEQUAL));
    }
    // The error snapshot was taken before the compare parameters were set, so an error from those
    // calls fails the surface as well.
    if ((s->flags & kSurfaceCreateFailed) != 0 || SurfaceCreated(*this, s, errorsBefore))
        return true;
    RenderTargets().OnSurfaceDestroyed(s);
    return false;
}

void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurface* surface)
{
    RenderTargets().OnSurfaceDestroyed(static_cast<RenderSurfaceGLES*>(surface));
}

void GfxDeviceGLES::GenerateQueuedMipmaps()
{
    // The queue holds plain pointers that are dereferenced here, so a queued surface has to stay
    // alive until this runs. Surfaces without a texture name are skipped and, as the whole queue
    // is cleared, not retried.
    for (RenderSurfaceGLES* surface : m_PendingMipmaps)
        if (const TextureEntryGLES* entry = FindTextureEntryGLES(surface->textureID); entry != nullptr && entry->name != 0)
            m_Api.GenerateMipmapsGL(entry->name, entry->targetKind);
    m_PendingMipmaps.clear();
}

// --- Resolves.

void GfxDeviceGLES::ResolveColor(RenderSurfaceGLES* destination, RenderSurfaceGLES* source)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    // With multisampled render-to-texture the driver resolves by itself.
    if (!caps.hasMultisampleRenderTargets || caps.hasMultisampledRenderToTexture)
        return;
    RenderTargetStateGLES& rt = RenderTargets();
    const RenderPassSetupGLES& active = rt.Active();
    // Looks for the source among the active colour attachments, matching by renderbuffer if it has
    // one and by texture ID otherwise. The first match wins, and -1 means it is not attached.
    int index = -1;
    for (int i = 0; i < active.colorCount && index < 0; ++i)
        if (active.color[i] != nullptr && ((source->renderbuffer != 0 && active.color[i]->renderbuffer == source->renderbuffer) ||
                                           (source->renderbuffer == 0 && active.color[i]->textureID == source->textureID)))
            index = i;
    // An attached source is read through the active framebuffer at its own slot; any other gets a
    // framebuffer of its own, where it sits in slot 0. A source at index 2 is read with selector
    // 5, a detached one with selector 3. The reset to 0 must follow this choice, which depends on
    // -1.
    const uint32_t readFramebuffer = index >= 0 ? rt.ActiveFramebuffer() : rt.FramebufferForColor(source);
    if (index < 0)
        index = 0;
    const uint32_t drawFramebuffer = rt.FramebufferForColor(destination);
    if (m_Level == 1 && source->samples > 1 && m_Api.Functions().glResolveMultisampleFramebufferAPPLE != nullptr)
    {
        // The Apple resolve takes no arguments and works from the bound read framebuffer to the
        // bound draw framebuffer, so both bindings are saved, replaced and put back.
        const uint32_t draw = m_Api.GetBoundFramebuffer(0), read = m_Api.GetBoundFramebuffer(1);
        m_Api.BindFramebufferGL(1, readFramebuffer);
        m_Api.BindFramebufferGL(0, drawFramebuffer);
        GLES_CALL(m_Api, glResolveMultisampleFramebufferAPPLE);
        m_Api.BindFramebufferGL(1, read);
        m_Api.BindFramebufferGL(0, draw);
    }
    else
        m_Api.BlitIfSupported(readFramebuffer, 3 + index, drawFramebuffer, destination->width, destination->height, 0);
    rt.ApplyLoadActions();
}

void GfxDeviceGLES::ResolveColorSurface(RenderSurface* source, RenderSurface* destination)
{
    RenderSurfaceGLES* from = static_cast<RenderSurfaceGLES*>(source);
    RenderSurfaceGLES* to = static_cast<RenderSurfaceGLES*>(destination);
    if (from == nullptr || to == nullptr || !from->colorSurface || !to->colorSurface)
    {
        ErrorString("RenderTexture: Resolving non-color surfaces.");
        return;
    }
    // The source must be a renderbuffer and the destination must have a GL texture name; otherwise
    // an error is logged and nothing is copied.
    if (from->renderbuffer == 0 || GetTextureName(to->textureID) == 0)
    {
        ErrorString("RenderTexture: Resolving NULL buffers.");
        return;
    }
    // ResolveColor searches the active pass for the source, so a pending target change has to take
    // effect first.
    RenderTargets().ApplyPendingRenderTarget();
    ResolveColor(to, from);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurface*, RenderSurface* depth)
{
    RenderSurfaceGLES* target = static_cast<RenderSurfaceGLES*>(depth);
    RenderTargetStateGLES& rt = RenderTargets();
    // Applied before the early return, so a pending target takes effect even when no resolve
    // follows. The depth is then read from the active framebuffer; the first parameter is ignored.
    rt.ApplyPendingRenderTarget();
    if (target == nullptr || !GetGraphicsCapsGLES().hasBlitFramebuffer)
        return;
    m_Api.BlitIfSupported(rt.ActiveFramebuffer(), 1, rt.FramebufferForDepth(target), target->width, target->height, 1);
    rt.ApplyFramebuffer(2);
}

RenderSurfaceGLES* GfxDeviceGLES::ResolveIntoTemporary(RenderSurfaceGLES* source, uint32_t readFramebuffer)
{
    // A surface without a positive size takes that of the default colour surface, and a back
    // buffer takes the default format in place of its recorded one. The caller owns the result and
    // hands it to ReleaseTemporary.
    const int width = source->width > 0 ? source->width : RenderTargets().DefaultColor()->width;
    const int height = source->height > 0 ? source->height : RenderTargets().DefaultColor()->height;
    const RenderTextureFormat format = source->backBuffer ? GetDefaultRTFormat() : source->format;
    RenderSurfaceGLES* temporary = static_cast<RenderSurfaceGLES*>(
        CreateRenderColorSurface(CreateTextureID(), width, height, 1, 1, 2, format, 0));
    // Failure shows in the flag. The failed surface is released here, so a null result leaves the
    // caller nothing to clean up.
    if ((temporary->flags & kSurfaceCreateFailed) != 0)
    {
        ReleaseTemporary(temporary);
        return nullptr;
    }
    m_Api.BlitIfSupported(readFramebuffer, 3, RenderTargets().FramebufferForColor(temporary), width, height, 0);
    return temporary;
}

void GfxDeviceGLES::ReleaseTemporary(RenderSurfaceGLES* surface)
{
    // Null is accepted, so callers can release unconditionally whether or not a temporary was
    // made.
    if (surface == nullptr)
        return;
    RenderSurface* base = surface;
    DestroyRenderSurface(base);
}

namespace
{
bool IsMultisampled(ApiWrapperGLES& api, const RenderSurfaceGLES* source, uint32_t framebuffer)
{
    if (source == nullptr)
        return false;
    if (!source->backBuffer)
        return source->samples > 1;
    const uint32_t read = api.GetBoundFramebuffer(1);
    api.BindFramebufferGL(1, framebuffer);
    const int samples = api.GetInteger(GL_SAMPLES);
    api.BindFramebufferGL(1, read);
    return samples > 0;
}
}

// --- Copies and read-back.

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurface* color, RenderSurface*, int x, int y, int width, int height)
{
    // Copies a rectangle of the active colour target to the origin of the destination, trying in
    // turn a direct resolve, the sampling blitter, a GL texture copy, a framebuffer blit and a
    // round trip through memory. A missing destination or a back buffer is ignored.
    RenderSurfaceGLES* destination = static_cast<RenderSurfaceGLES*>(color);
    if (destination == nullptr || destination->backBuffer)
        return;
    RenderTargetStateGLES& rt = RenderTargets();
    rt.ApplyPendingRenderTarget();
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    // Saved after the pending target is applied, so the bindings restored at the end belong to the
    // new target.
    const uint32_t previousDraw = m_Api.GetBoundFramebuffer(0), previousRead = m_Api.GetBoundFramebuffer(1);
    uint32_t readFramebuffer = rt.ActiveFramebuffer();
    RenderSurfaceGLES* source = rt.Active().color[0];
    int sourceRow = source != nullptr && source->formatRow != 0 ? source->formatRow : 3;
    const int destinationRow = destination->formatRow != 0 ? destination->formatRow : 3;
    const FormatDescGLES* rows = m_Api.Tables().formats;

    RenderSurfaceGLES* temporary = nullptr;
    const bool floatMismatch = IsFloatFormat(rows[sourceRow]) != IsFloatFormat(rows[destinationRow]);
    if (caps.hasMultisampleRenderTargets && !caps.hasMultisampledRenderToTexture &&
        ((caps.hasBlitFramebuffer && floatMismatch) || IsMultisampled(m_Api, source, readFramebuffer)))
    {
        // The direct resolve handles the full surface, so it is taken when the rectangle spans the
        // whole source and the source has every channel needed. Four channels into two qualify;
        // two into four do not.
        const bool whole = source != nullptr && x == 0 && y == 0 && width == source->width && height == source->height;
        const bool covers = sourceRow == destinationRow ||
                            (ComponentCount(rows[sourceRow]) >= ComponentCount(rows[destinationRow]) && !floatMismatch);
        if (whole && covers && source != nullptr && source->renderbuffer != 0)
        {
            ResolveColor(destination, source);
            m_Api.BindFramebufferGL(1, previousRead);
            m_Api.BindFramebufferGL(0, previousDraw);
            return;
        }
        temporary = source != nullptr ? ResolveIntoTemporary(source, readFramebuffer) : nullptr;
        if (temporary != nullptr)
        {
            // Source, framebuffer and format row must change together, as the later choices mix
            // all three. The temporary has the full source size, so x and y stay valid. If none
            // could be made, the copy goes on from the original source.
            source = temporary;
            readFramebuffer = rt.FramebufferForColor(temporary);
            sourceRow = temporary->formatRow;
        }
    }

    const uint32_t destinationName = GetTextureName(destination->textureID);
    m_Api.BindFramebufferGL(1, readFramebuffer);
    SetTexture(destinationName, 2, 0, 4);
    const FormatDescGLES& from = rows[sourceRow];
    const FormatDescGLES& to = rows[destinationRow];
    // GL does not convert between integer and non-integer colour in copies or blits, so both sides
    // must be of one kind.
    const bool sameKind = IsIntegerFormat(from) == IsIntegerFormat(to);
    // A source the blitter can sample whole (a 2D texture drawn at level 0)
    // and copy unchanged (no sRGB decode or encode on either side).
    const bool sampleable = source != nullptr && source->dim == 2 && !IsIntegerFormat(from) &&
                            (source == temporary || rt.Active().mipLevel == 0) &&
                            ((source->flags | destination->flags) & kSurfaceSRGB) == 0;
    const uint32_t sourceTexture = sampleable ? GetTextureName(source->textureID) : 0;
    // Equal rows can be copied directly. Different rows of one kind pass on desktop levels; on ES
    // neither side may be float and the source needs at least as many channels as the destination.
    const bool copyable = sourceRow == destinationRow ||
                          (sameKind && (IsDesktopLevel(m_Level) ||
                                        (!IsFloatFormat(from) && !IsFloatFormat(to) && ComponentCount(from) >= ComponentCount(to))));
    if (sourceTexture != 0)
    {
        // Sampling a texture attached to the current draw framebuffer is undefined in GL, so the
        // destination's framebuffer is bound before the source texture is drawn from.
        const uint32_t destinationFramebuffer = rt.FramebufferForColor(destination);
        m_Api.BindFramebufferGL(0, destinationFramebuffer);
        m_Api.BindFramebufferGL(1, destinationFramebuffer);
        rt.GetBlitter().BlitRegion(*this, sourceTexture, source->width, source->height, RectInt{x, y, width, height},
                                   RectInt{0, 0, width, height});
    }
    else if (copyable)
        GLES_CALL(m_Api, glCopyTexSubImage2D, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(x), GLint(y),
                  GLsizei(width), GLsizei(height));
    else if (caps.hasBlitFramebuffer && sameKind)
        m_Api.BlitFramebufferGL(readFramebuffer, 3, rt.FramebufferForColor(destination), kNoFramebufferGL, x, y, width,
                                height, 0, 0, width, height, 0);
    else if (destinationRow == 3)
    {
        // Last resort, for destination row 3, through a buffer of four bytes per pixel: 64 by 32
        // pixels take 8192 bytes.
        uint8_t* pixels = static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(width) * height * 4));
        m_Api.ReadPixelsGL(x, y, width, height, pixels);
        m_Api.UploadTextureLevel(2, -1, 3, 0, width, height, 1, width * height * 4, pixels);
        VELMO_FREE(kMemTempAlloc, pixels);
    }
    else
    {
        char text[64];
        snprintf(text, sizeof(text), "Unsupported render texture format :%d", destination->format);
        ErrorString(text);
    }
    // The read binding moves off the temporary's framebuffer before the temporary is destroyed,
    // and the draw binding is restored last so that nothing done during the release can disturb
    // it.
    m_Api.BindFramebufferGL(1, previousRead);
    ReleaseTemporary(temporary);
    m_Api.BindFramebufferGL(0, previousDraw);
}

bool GfxDeviceGLES::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    RenderTargets().ApplyPendingRenderTarget();
    const uint32_t previousRead = m_Api.GetBoundFramebuffer(1);
    m_Api.BindFramebufferGL(1, RenderTargets().ActiveFramebuffer());
    // Clearing old errors just before the read ties the result to this read alone. The output
    // buffer needs four bytes per pixel, so 1920 by 1080 takes 8294400 bytes.
    m_Api.TakeErrorsGL();
    const int errorsBefore = m_Api.GetErrorCount();
    m_Api.ReadPixelsGL(left, bottom, width, height, rgba32);
    const bool ok = !m_Api.TakeErrorsGL() && m_Api.GetErrorCount() == errorsBefore;
    m_Api.BindFramebufferGL(1, previousRead);
    return ok;
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY)
{
    RenderTargetStateGLES& rt = RenderTargets();
    rt.ApplyPendingRenderTarget();
    const uint32_t previousRead = m_Api.GetBoundFramebuffer(1);
    uint32_t readFramebuffer = rt.ActiveFramebuffer();
    RenderSurfaceGLES* source = rt.Active().color[0];
    RenderSurfaceGLES* temporary = nullptr;
    if (IsMultisampled(m_Api, source, readFramebuffer))
    {
        // glReadPixels fails on a multisampled framebuffer, so the pixels are resolved first. If
        // the temporary cannot be made, the read is still tried on the original and its result is
        // returned.
        temporary = ResolveIntoTemporary(source, readFramebuffer);
        if (temporary != nullptr)
        {
            source = temporary;
            readFramebuffer = RenderTargets().FramebufferForColor(temporary);
        }
    }
    // Looked up after the possible switch to the temporary, so the float choice below matches the
    // surface really read. An unknown source or row 0 falls back to row 3.
    const int row = source != nullptr && source->formatRow != 0 ? source->formatRow : 3;
    m_Api.BindFramebufferGL(1, readFramebuffer);
    const bool ok = ReadPixelsIntoImageGLES(m_Api, image, left, bottom, width, height, destX, destY,
                                            IsFloatFormat(m_Api.Tables().formats[row]));
    m_Api.BindFramebufferGL(1, previousRead);
    ReleaseTemporary(temporary);
    return ok;
}
