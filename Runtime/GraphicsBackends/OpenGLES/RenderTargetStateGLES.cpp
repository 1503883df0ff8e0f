/*
 * Tracks which surfaces a render pass draws into and binds the matching GL framebuffer as late as
 * possible. SetRenderTargets records a setup as pending and picks its framebuffer, usually from a
 * cache keyed by surface ids; ApplyPendingRenderTarget later binds it, makes it the active pass
 * and acts on the surfaces' load actions. Store actions of the active pass are acted on when the
 * next SetRenderTargets call arrives. Viewport and scissor changes are held back while a switch is
 * waiting. Destroying a surface evicts the cached framebuffers that refer to it. The blitter at
 * the end draws a texture with one triangle and goes through the same deferred switch.
 */
#include "Runtime/GraphicsBackends/OpenGLES/RenderTargetStateGLES.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Covers an empty slot as well as a surface whose creation failed, so a caller that gets false may
// dereference the pointer.
bool HasNoStorage(const RenderSurfaceGLES* surface)
{
    return surface == nullptr || (surface->flags & kSurfaceCreateFailed) != 0;
}

// The surface must not be null; LabelLikeAttachments filters with HasNoStorage first. The label
// calls here take 8 for a texture, 9 for a renderbuffer and 10 for a framebuffer.
std::string AttachmentLabel(GfxDeviceGLES& device, ApiWrapperGLES& api, const RenderSurfaceGLES* surface, bool color)
{
    const uint32_t texture = device.GetTextureName(surface->textureID);
    // Attached as a texture exactly when GetOrCreateFramebuffer did so.
    const bool asTexture = texture != 0 && (!color || surface->formatRow != 0);
    if (asTexture)
        return api.GetObjectLabel(8, texture);
    return surface->renderbuffer != 0 ? api.GetObjectLabel(9, surface->renderbuffer) : std::string();
}

// A framebuffer whose attachments all carry one label gets it too.
void LabelLikeAttachments(GfxDeviceGLES& device, ApiWrapperGLES& api, uint32_t framebuffer,
                          const RenderPassSetupGLES& setup)
{
    // The first attachment with storage sets the reference label and later ones must equal it. Two
    // attachments both labelled "Shadow" give the framebuffer "Shadow"; "A" and "B" make the
    // function return without labelling.
    std::string label;
    bool first = true;
    auto agrees = [&](const RenderSurfaceGLES* surface, bool color) {
        std::string own = AttachmentLabel(device, api, surface, color);
        if (first)
        {
            label = std::move(own);
            first = false;
            return true;
        }
        return own == label;
    };
    for (int i = 0; i < setup.colorCount; ++i)
        if (!HasNoStorage(setup.color[i]) && !agrees(setup.color[i], true))
            return;
    if (!HasNoStorage(setup.depth) && !agrees(setup.depth, false))
        return;
    // Attachments that all lack a label also agree, on the empty string, and then there is nothing
    // to copy.
    if (!label.empty())
        api.SetObjectLabel(10, framebuffer, int(label.size()), label.c_str());
}
}

RenderTargetStateGLES::RenderTargetStateGLES(GfxDeviceGLES& device, ApiWrapperGLES& api) : m_Device(device), m_Api(api)
{
    // The ids and flags read as zero until SetDefaultSurfaces fills these two members. They are
    // changed in place from then on, because m_Default and often m_Pending and m_Active hold
    // pointers to them.
    memset(static_cast<void*>(&m_DefaultColor), 0, sizeof(m_DefaultColor));
    memset(static_cast<void*>(&m_DefaultDepth), 0, sizeof(m_DefaultDepth));
}

RenderTargetStateGLES::~RenderTargetStateGLES() = default;

// Layout: colour count, a (textureID, renderbuffer) pair per colour slot, a depth flag, then with
// depth (renderbuffer, textureID, stencilRenderbuffer), then mip level and cube face. One colour
// texture 7 with depth renderbuffer 9 gives {1, 7, 0, 1, 9, 0, 0, 0, 0}. DeleteFramebuffersUsing
// decodes this by position, so both must change together. Load actions are left out: setups
// differing just in those share a framebuffer.
RenderTargetStateGLES::Key RenderTargetStateGLES::MakeKey(const RenderPassSetupGLES& setup) const
{
    Key key;
    key.push_back(uint32_t(setup.colorCount));
    for (int i = 0; i < setup.colorCount; ++i)
    {
        // An empty slot still adds two zeros, which keeps the offsets of everything after it
        // computable from the colour count.
        const RenderSurfaceGLES* c = setup.color[i];
        key.push_back(c ? c->textureID : 0);
        key.push_back(c ? c->renderbuffer : 0);
    }
    key.push_back(setup.depth != nullptr);
    if (setup.depth != nullptr)
    {
        key.push_back(setup.depth->renderbuffer);
        key.push_back(setup.depth->textureID);
        key.push_back(setup.depth->stencilRenderbuffer);
    }
    key.push_back(uint32_t(setup.mipLevel));
    key.push_back(uint32_t(setup.cubeFace));
    return key;
}

// Returns the cached framebuffer for an equal key, or builds one, caches it and returns it. The
// caller's framebuffer binding is the same afterwards in both cases, so this can run while another
// pass is still active.
uint32_t RenderTargetStateGLES::GetOrCreateFramebuffer(const RenderPassSetupGLES& setup)
{
    const Key key = MakeKey(setup);
    auto found = m_Cache.find(key);
    if (found != m_Cache.end())
        return found->second;

    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const uint32_t framebuffer = m_Api.GenFramebufferGL();
    // Attaching needs the new framebuffer bound, so the current binding is remembered here and put
    // back at the end.
    const uint32_t previous = m_Api.GetBoundFramebuffer(0);
    m_Api.BindFramebufferGL(0, framebuffer);
    const uint32_t target = (caps.hasBlitFramebuffer && caps.isVivante) ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;

    uint32_t drawBuffers[kMaxColorTargets];
    for (int i = 0; i < setup.colorCount; ++i)
    {
        const RenderSurfaceGLES* c = setup.color[i];
        // A slot without storage keeps its position but is routed to GL_NONE. With slot 1 empty
        // out of three, the list is attachment 0, none, attachment 2, so shader output 2 still
        // reaches slot 2.
        drawBuffers[i] = GL_NONE;
        if (HasNoStorage(c))
            continue;
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        const uint32_t name = m_Device.GetTextureName(c->textureID);
        // A colour surface is attached as a texture when it has both a GL name and a format row;
        // otherwise its renderbuffer is used. AttachmentLabel repeats this test and has to stay in
        // step with it.
        if (name != 0 && c->formatRow != 0)
        {
            int level = setup.mipLevel;
            // The fallback changes the attached level but not the key, so the warning appears when
            // the framebuffer is built and not on later cache hits.
            if (level != 0 && !caps.hasRenderToMipLevels)
            {
                WarningString("Warning: Rendering to mipmap levels other than zero is not supported on this device");
                level = 0;
            }
            // A dim of 4 selects a cube map face. The six face enums are consecutive, so face 2
            // becomes POSITIVE_X + 2; the clamp keeps an out-of-range face such as -1 from
            // producing an unrelated enum.
            uint32_t texTarget = GL_TEXTURE_2D;
            if (c->dim == 4)
                texTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(std::clamp(setup.cubeFace, 0, 5));
            // Both the capability and the loaded entry point are required. Without either one, a
            // multisampled surface's texture is attached in the ordinary way.
            if (c->samples > 1 && caps.hasMultisampledRenderToTexture && m_Api.Functions().glFramebufferTexture2DMultisample)
                GLES_CALL(m_Api, glFramebufferTexture2DMultisample, GLenum(target), GLenum(GL_COLOR_ATTACHMENT0 + i),
                          GLenum(texTarget), GLuint(name), GLint(level), GLsizei(c->samples));
            else
                m_Api.FramebufferTexture2DGL(target, GL_COLOR_ATTACHMENT0 + i, texTarget, name, level);
        }
        else
            m_Api.FramebufferRenderbufferGL(target, GL_COLOR_ATTACHMENT0 + i, c->renderbuffer);
    }

    const RenderSurfaceGLES* d = setup.depth;
    if (!HasNoStorage(d))
    {
        const uint32_t name = m_Device.GetTextureName(d->textureID);
        // Row 0 stands for no format here, so it is tested before the row is used as an index into
        // the format table.
        const bool depthStencil = d->formatRow != 0 && IsDepthStencilFormat(m_Api.Tables().formats[d->formatRow]);
        if (name != 0)
        {
            m_Api.FramebufferTexture2DGL(target, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
            // A separate stencil renderbuffer wins over the stencil part of the depth texture. In
            // the other branch the stencil attachment is explicitly set to none.
            if (depthStencil && caps.hasStencilAttachment && caps.hasDepthTextures)
            {
                if (d->stencilRenderbuffer != 0)
                    m_Api.FramebufferRenderbufferGL(target, GL_STENCIL_ATTACHMENT, d->stencilRenderbuffer);
                else
                    m_Api.FramebufferTexture2DGL(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name, 0);
            }
            else
                m_Api.FramebufferRenderbufferGL(target, GL_STENCIL_ATTACHMENT, 0);
        }
        else if (d->renderbuffer != 0)
        {
            m_Api.FramebufferRenderbufferGL(target, GL_DEPTH_ATTACHMENT, d->renderbuffer);
            // Picks the separate stencil buffer first, then the depth buffer itself if its format
            // has stencil, then nothing. Depth renderbuffer 9 with a combined format and no
            // separate stencil gives 9; with separate stencil 12 it gives 12; with a depth-only
            // format it gives 0.
            const uint32_t stencil = d->stencilRenderbuffer != 0 ? d->stencilRenderbuffer : depthStencil ? d->renderbuffer : 0;
            m_Api.FramebufferRenderbufferGL(target, GL_STENCIL_ATTACHMENT, stencil);
        }
    }

    if (setup.colorCount > 0 && caps.hasDrawBuffers)
        m_Api.DrawBuffersGL(setup.colorCount, drawBuffers);
    else if (setup.colorCount == 0 && caps.hasDrawBuffers)
    {
        // A depth-only framebuffer has no colour attachment 0, which is what draw buffers point to
        // by default, so colour output is switched off explicitly.
        const uint32_t none = GL_NONE;
        m_Api.DrawBuffersGL(1, &none);
    }

    if (caps.hasDebugLabels)
        LabelLikeAttachments(m_Device, m_Api, framebuffer, setup);

    m_Api.BindFramebufferGL(0, previous);
    m_Cache[key] = framebuffer;
    return framebuffer;
}

// Builds a setup with this surface in colour slot 0 and no depth, so the framebuffer is shared
// through the cache with any pass of the same shape.
uint32_t RenderTargetStateGLES::FramebufferForColor(RenderSurfaceGLES* surface)
{
    RenderPassSetupGLES setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    return GetOrCreateFramebuffer(setup);
}

uint32_t RenderTargetStateGLES::FramebufferForDepth(RenderSurfaceGLES* surface)
{
    RenderPassSetupGLES setup;
    setup.depth = surface;
    return GetOrCreateFramebuffer(setup);
}

// Puts a framebuffer made elsewhere into the cache, so later lookups with an equal key return it
// instead of building one. An existing entry for that key is overwritten.
void RenderTargetStateGLES::RegisterFramebuffer(const RenderPassSetupGLES& setup, uint32_t framebuffer)
{
    m_Cache[MakeKey(setup)] = framebuffer;
}

// Store action 1 means the contents may be dropped and is consumed by ApplyLoadActions; load
// action 2 means the old contents are not needed and is consumed by ApplyPendingRenderTarget.
void RenderTargetStateGLES::UpdateStoreFlags(RenderSurfaceGLES* surface)
{
    // Only the pending pass's surfaces may drop what they hold when it ends:
    // any other surface is still to be drawn into by a pass that needs its result.
    const bool pending = Uses(m_Pending, surface);
    surface->storeAction = pending && GetGraphicsCapsGLES().hasInvalidateFramebuffer ? 1 : 0;
    surface->loadAction = 2;
}

// Works on the store actions of the pass that is ending. It has to run while that pass's
// framebuffer is still bound, because DiscardAttachments invalidates whatever is bound.
void RenderTargetStateGLES::ApplyLoadActions()
{
    uint32_t colorMask = 0;
    bool depth = false, any = false;
    for (int i = 0; i < m_Active.colorCount; ++i)
        if (RenderSurfaceGLES* c = m_Active.color[i]; c != nullptr && c->storeAction == 1)
        {
            // Resetting the action makes the request one-shot: a later pass using this surface
            // keeps its contents unless asked again. Slots 0 and 2 together give the mask 1 + 4 =
            // 5.
            c->storeAction = 0;
            colorMask |= 1u << i;
            any = true;
        }
    if (m_Active.depth != nullptr && m_Active.depth->storeAction == 1)
    {
        m_Active.depth->storeAction = 0;
        depth = any = true;
    }
    if (any)
        DiscardAttachments(colorMask, depth);
}

// Records the new pass and chooses its framebuffer without binding it; the bind waits for
// ApplyPendingRenderTarget. Viewport and scissor are reset here, so a caller wanting other
// rectangles must set them after this call.
uint32_t RenderTargetStateGLES::SetRenderTargets(const RenderPassSetupGLES& setup)
{
    // Must come first, while m_Active and the GL binding still describe the previous pass.
    ApplyLoadActions();
    m_Pending = setup;
    // Back-buffer surfaces are swapped for this object's own copies, so the pointer comparisons
    // below recognise the default target whichever back-buffer surface the caller passed.
    if (m_Pending.color[0] != nullptr && m_Pending.color[0]->backBuffer)
        m_Pending.color[0] = &m_DefaultColor;
    if (m_Pending.depth != nullptr && m_Pending.depth->backBuffer)
        m_Pending.depth = &m_DefaultDepth;
    m_PendingIsRenderTexture = true;
    m_MustApply = true;
    // The size comes from colour slot 0, then from depth, and is 0 by 0 when both are missing.
    const int width = m_Pending.color[0] ? m_Pending.color[0]->width : (m_Pending.depth ? m_Pending.depth->width : 0);
    const int height = m_Pending.color[0] ? m_Pending.color[0]->height : (m_Pending.depth ? m_Pending.depth->height : 0);
    m_Viewport = RectInt{0, 0, width, height};
    m_Scissor = m_Viewport;
    // The display's framebuffer is taken directly when nothing but default surfaces are involved.
    // A missing depth also qualifies, although its cache key would differ from that of m_Default.
    if (m_Pending.color[0] == &m_DefaultColor && m_Pending.colorCount == 1 &&
        (m_Pending.depth == nullptr || m_Pending.depth == &m_DefaultDepth) && m_Pending.mipLevel == 0)
        m_PendingFramebuffer = m_DefaultFramebuffer;
    else
        m_PendingFramebuffer = GetOrCreateFramebuffer(m_Pending);
    return m_PendingFramebuffer;
}

// Selects the default setup for 0, the pending one for 1 and the active one for anything else,
// then makes it pending again.
void RenderTargetStateGLES::ActivateDefaultOrPending(int which, bool dontCareLoad)
{
    // A copy is needed because SetRenderTargets overwrites m_Pending, which may be the source.
    RenderPassSetupGLES setup = which == 0 ? m_Default : which == 1 ? m_Pending : m_Active;
    if (dontCareLoad)
    {
        // The surfaces are marked as well as the setup, since ApplyPendingRenderTarget reads the
        // load action from the surface.
        setup.colorLoad = setup.depthLoad = 2;
        if (setup.color[0] != nullptr)
            setup.color[0]->loadAction = 2;
        if (setup.depth != nullptr)
            setup.depth->loadAction = 2;
    }
    SetRenderTargets(setup);
}

// Makes the default (0) or pending (1) pass active and binds it; another value binds the active
// framebuffer again. It leaves m_MustApply and the load actions alone, which
// ApplyPendingRenderTarget handles itself.
void RenderTargetStateGLES::ApplyFramebuffer(int which)
{
    if (which == 0)
    {
        m_Active = m_Default;
        m_ActiveFramebuffer = m_DefaultFramebuffer;
    }
    else if (which == 1)
    {
        m_Active = m_Pending;
        m_ActiveFramebuffer = m_PendingFramebuffer;
    }
    m_ActiveChanged = true;
    UpdateActiveStorageFlags();
    m_Api.BindFramebufferGL(0, m_ActiveFramebuffer);
    SendViewportAndScissor();
}

// Must be called again whenever m_Active changes. A back-buffer depth is not reported as lacking
// storage even when SetDefaultSurfaces has flagged it as failed.
void RenderTargetStateGLES::UpdateActiveStorageFlags()
{
    const RenderSurfaceGLES* color = m_Active.color[0];
    const RenderSurfaceGLES* depth = m_Active.depth;
    m_ActiveColorNoStorage = color != nullptr && (color->flags & kSurfaceCreateFailed) != 0;
    m_ActiveDepthNoStorage = depth != nullptr && (depth->flags & kSurfaceCreateFailed) != 0 && !depth->backBuffer;
}

void RenderTargetStateGLES::SendViewportAndScissor()
{
    // The last rectangle sent is remembered to skip redundant GL calls. Clearing the Sent flags,
    // as BeginFrame does, forces a resend even if the rectangle is unchanged.
    if (!m_ViewportSent || !(m_SentViewport == m_Viewport))
    {
        m_Api.ViewportGL(m_Viewport.x, m_Viewport.y, m_Viewport.width, m_Viewport.height);
        m_SentViewport = m_Viewport;
        m_ViewportSent = true;
    }
    if (!m_ScissorSent || !(m_SentScissor == m_Scissor))
    {
        m_Api.ScissorGL(m_Scissor.x, m_Scissor.y, m_Scissor.width, m_Scissor.height);
        m_SentScissor = m_Scissor;
        m_ScissorSent = true;
    }
}

void RenderTargetStateGLES::SetViewport(const RectInt& rect)
{
    // While a target switch is waiting, the value is just stored: sending it now would apply it to
    // the old pass, and ApplyFramebuffer sends it after binding the new one.
    m_Viewport = rect;
    if (!m_MustApply)
        SendViewportAndScissor();
}

void RenderTargetStateGLES::SetScissor(const RectInt& rect)
{
    m_Scissor = rect;
    if (!m_MustApply)
        SendViewportAndScissor();
}

// Performs the switch that SetRenderTargets prepared and returns at once when none is waiting, so
// it can be called before every draw or clear.
void RenderTargetStateGLES::ApplyPendingRenderTarget()
{
    if (!m_MustApply)
        return;
    ApplyFramebuffer(1);
    uint32_t mask = 0;
    int depthLoad = 0;
    if (m_Active.depth != nullptr)
    {
        // Load actions are read and reset together, so they affect one switch only. A load action
        // of 2 on colour slot 1 sets bit 1, giving mask 2.
        depthLoad = m_Active.depth->loadAction;
        m_Active.depth->loadAction = 0;
    }
    for (int i = 0; i < m_Active.colorCount; ++i)
        if (RenderSurfaceGLES* c = m_Active.color[i])
        {
            if (c->loadAction == 2)
                mask |= 1u << i;
            c->loadAction = 0;
            // The surface is about to be drawn into, which makes its lower mip levels stale, so it
            // is queued for regeneration.
            if ((c->flags & kSurfaceCreateMipmap) && (c->flags & kSurfaceCreateAutoGenMips))
                m_Device.AddPendingMipmap(c);
        }
    // Cleared before the discard or clear below, so that a call back into this method from there
    // returns immediately instead of switching again.
    m_MustApply = false;
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (caps.isAdreno)
        DiscardAttachments(mask, depthLoad == 2);
    else if ((caps.isMali || caps.isPowerVR) && (mask != 0 || depthLoad == 2))
    {
        // On these GPUs unneeded contents are cleared rather than invalidated; a tile-based GPU
        // then does not have to load the old pixels into its tiles.
        const float black[4] = {0, 0, 0, 1};
        m_Device.ClearWithStates(mask != 0, depthLoad == 2, depthLoad == 2, black, 0, 1.0f);
    }
}

// Applies a waiting switch and then clears, dropping the parts of the request for which the active
// pass has no storage.
void RenderTargetStateGLES::ClearTargets(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if ((caps.isMali || caps.isPowerVR) && m_MustApply && m_PendingIsRenderTexture)
    {
        // With the load actions reset, ApplyPendingRenderTarget does not add its own clear for
        // these surfaces right before the one requested here.
        if (m_Pending.color[0] != nullptr)
        {
            m_Viewport = RectInt{0, 0, m_Pending.color[0]->width, m_Pending.color[0]->height};
            m_Pending.color[0]->loadAction = 0;
        }
        if (m_Pending.depth != nullptr)
            m_Pending.depth->loadAction = 0;
    }
    ApplyPendingRenderTarget();
    // Evaluated after the switch, because m_Active describes the previous pass until then.
    const bool clearColor = (clearFlags & kGfxClearColor) && !HasNoStorage(m_Active.color[0]);
    const bool realDepth = !HasNoStorage(m_Active.depth);
    const bool clearDepth = (clearFlags & kGfxClearDepth) && realDepth;
    // Stencil is cleared for a back-buffer depth, or for a format that really contains stencil.
    // The row 0 test again guards the table lookup.
    const bool clearStencil = (clearFlags & kGfxClearStencil) && realDepth &&
                              (m_Active.depth->backBuffer || m_Active.depth == &m_DefaultDepth ||
                               (m_Active.depth->formatRow != 0 &&
                                IsDepthStencilFormat(m_Api.Tables().formats[m_Active.depth->formatRow])));
    m_Device.ClearWithStates(clearColor, clearDepth, clearStencil, color, stencil, depth);
}

// Invalidates attachments of the currently bound framebuffer, so m_ActiveFramebuffer has to match
// the GL binding. Bit i of the mask selects colour slot i.
void RenderTargetStateGLES::DiscardAttachments(uint32_t colorMask, bool depthToo)
{
    if (!GetGraphicsCapsGLES().hasInvalidateFramebuffer)
        return;
    // Two extra entries leave room for depth and stencil when all colour slots are used.
    uint32_t list[kMaxColorTargets + 2];
    int count = 0;
    // GL names the attachments of framebuffer 0 differently: GL_COLOR instead of
    // GL_COLOR_ATTACHMENT0. The test is for name 0 and not for m_DefaultFramebuffer, since the
    // latter may be a framebuffer object with ordinary attachments.
    const bool isDefault = m_ActiveFramebuffer == 0;
    for (int i = 0; i < kMaxColorTargets; ++i)
        if (colorMask & (1u << i))
            list[count++] = isDefault ? GL_COLOR : GL_COLOR_ATTACHMENT0 + i;
    if (depthToo && (!isDefault || (m_Active.depth != nullptr && m_Active.depth->formatRow != 0)))
    {
        list[count++] = isDefault ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
        list[count++] = isDefault ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
    }
    if (count > 0)
        m_Api.InvalidateFramebufferGL(count, list);
}

void RenderTargetStateGLES::DiscardDefaultDepthIfCurrent()
{
    if (GetGraphicsCapsGLES().hasInvalidateFramebuffer && m_ActiveFramebuffer == m_DefaultFramebuffer)
        DiscardAttachments(0, true);
}

// Copies the display's surfaces into this object and rebuilds m_Default around them. Null stands
// for a missing surface and is replaced by a placeholder. A framebuffer of ~0u asks for one to be
// built from the surfaces; another value is taken as an existing framebuffer.
void RenderTargetStateGLES::SetDefaultSurfaces(const RenderSurfaceGLES* color, const RenderSurfaceGLES* depth,
                                               uint32_t framebuffer)
{
    // RecreateDefault passes these very members back in, in which case their contents are kept as
    // they are.
    if (color != nullptr && color != &m_DefaultColor)
        m_DefaultColor = *color;
    else if (color == nullptr)
    {
        memset(static_cast<void*>(&m_DefaultColor), 0, sizeof(m_DefaultColor));
        m_DefaultColor.samples = 1;
        m_DefaultColor.dim = 2;
        m_DefaultColor.colorSurface = true;
    }
    if (depth != nullptr && depth != &m_DefaultDepth)
        m_DefaultDepth = *depth;
    else if (depth == nullptr)
    {
        memset(static_cast<void*>(&m_DefaultDepth), 0, sizeof(m_DefaultDepth));
        m_DefaultDepth.samples = 1;
        m_DefaultDepth.dim = 2;
        // The display has no depth buffer of its own.
        m_DefaultDepth.flags = kSurfaceCreateFailed;
    }
    // Set after the copies, which would otherwise overwrite it with the value from the source
    // surface.
    m_DefaultColor.backBuffer = m_DefaultDepth.backBuffer = true;
    m_Default = RenderPassSetupGLES();
    m_Default.color[0] = &m_DefaultColor;
    m_Default.depth = &m_DefaultDepth;
    m_Default.colorCount = 1;
    if (framebuffer == ~0u)
        framebuffer = GetOrCreateFramebuffer(m_Default);
    else
        RegisterFramebuffer(m_Default, framebuffer);
    m_DefaultFramebuffer = framebuffer;
}

// Drops assumptions about GL state carried over from earlier: the binding is queried from GL, the
// pending pass is applied again before the next draw, and both rectangles are resent.
void RenderTargetStateGLES::BeginFrame()
{
    m_MustApply = true;
    m_ActiveFramebuffer = m_Api.QueryBoundDrawFramebuffer();
    m_ViewportSent = m_ScissorSent = false;
}

void RenderTargetStateGLES::RecreateDefault()
{
    SetDefaultSurfaces(&m_DefaultColor, &m_DefaultDepth, m_DefaultFramebuffer);
    m_MustApply = true;
    m_ViewportSent = m_ScissorSent = false;
    if (m_Active.colorCount == 0 && m_Active.depth == nullptr)
        m_Active = m_Default;
    UpdateActiveStorageFlags();
    // Works off the names queued by ForgetSurface. Stencil renderbuffers sit in the same list as
    // the others, which works because the renderbuffer argument is compared with the stencil entry
    // of a key too.
    for (uint32_t texture : m_DeferredTextures)
        DeleteFramebuffersUsing(texture, 0, 0);
    for (uint32_t rb : m_DeferredRenderbuffers)
        DeleteFramebuffersUsing(0, rb, 0);
    m_DeferredTextures.clear();
    m_DeferredRenderbuffers.clear();
}

// Compares pointers, so a null surface would match an empty slot or a pass without depth.
bool RenderTargetStateGLES::Uses(const RenderPassSetupGLES& setup, const RenderSurfaceGLES* surface)
{
    for (int i = 0; i < setup.colorCount; ++i)
        if (setup.color[i] == surface)
            return true;
    return setup.depth == surface;
}

// Empties the slot without lowering colorCount, so the remaining colour slots keep their indices.
// The storage flags are refreshed because the setup may be m_Active.
void RenderTargetStateGLES::RemoveFrom(RenderPassSetupGLES& setup, const RenderSurfaceGLES* surface)
{
    for (int i = 0; i < setup.colorCount; ++i)
        if (setup.color[i] == surface)
            setup.color[i] = nullptr;
    if (setup.depth == surface)
        setup.depth = nullptr;
    UpdateActiveStorageFlags();
}

// Deletes each cached framebuffer whose key mentions one of the given ids, except the default one.
// An id of 0 matches nothing, so callers pass 0 for kinds they do not care about.
void RenderTargetStateGLES::DeleteFramebuffersUsing(uint32_t textureID, uint32_t renderbuffer, uint32_t stencilRenderbuffer)
{
    const uint32_t previous = m_Api.GetBoundFramebuffer(0);
    bool previousDeleted = false;
    for (auto it = m_Cache.begin(); it != m_Cache.end();)
    {
        const Key& key = it->first;
        bool uses = false;
        const uint32_t colors = key[0];
        for (uint32_t i = 0; i < colors; ++i)
        {
            const uint32_t tex = key[1 + 2 * i], rb = key[2 + 2 * i];
            uses |= (textureID != 0 && tex == textureID) || (renderbuffer != 0 && rb == renderbuffer);
        }
        // The depth flag follows the count and the colour pairs: with two colours it is at index 1
        // + 2 * 2 = 5, and the three depth ids are at 6 to 8.
        const size_t d = 1 + 2 * colors;
        const bool hasDepth = key[d] != 0;
        if (hasDepth)
        {
            const uint32_t rb = key[d + 1], tex = key[d + 2], srb = key[d + 3];
            uses |= (textureID != 0 && tex == textureID) || (renderbuffer != 0 && rb == renderbuffer) ||
                    (stencilRenderbuffer != 0 && srb == stencilRenderbuffer) ||
                    (renderbuffer != 0 && srb == renderbuffer);
        }
        if (!uses || it->second == m_DefaultFramebuffer)
        {
            ++it;
            continue;
        }
        uint32_t framebuffer = it->second;
        m_Api.BindFramebufferGL(0, framebuffer);
        for (uint32_t i = 0; i < colors; ++i)
            m_Api.FramebufferRenderbufferGL(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, 0);
        if (hasDepth)
        {
            m_Api.FramebufferRenderbufferGL(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, 0);
            m_Api.FramebufferRenderbufferGL(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, 0);
        }
        // If the framebuffer that was bound on entry is deleted here, its name must not be bound
        // again at the end.
        previousDeleted |= framebuffer == previous;
        m_Api.DeleteFramebufferGL(framebuffer, m_DefaultFramebuffer);
        // The key reference dies with the entry, and erase supplies the iterator for the next one.
        it = m_Cache.erase(it);
    }
    if (!previousDeleted)
        m_Api.BindFramebufferGL(0, previous);
}

// Drops the surface from this state without making GL calls. Framebuffer objects are not shared
// between GL contexts and can be deleted only with their own context current, so the ids are
// queued for RecreateDefault.
void RenderTargetStateGLES::ForgetSurface(RenderSurfaceGLES* surface)
{
    RemoveFrom(m_Pending, surface);
    RemoveFrom(m_Active, surface);
    if (surface->textureID != 0)
        m_DeferredTextures.push_back(surface->textureID);
    if (surface->renderbuffer != 0)
        m_DeferredRenderbuffers.push_back(surface->renderbuffer);
    if (surface->stencilRenderbuffer != 0)
        m_DeferredRenderbuffers.push_back(surface->stencilRenderbuffer);
}

// Detaches a surface from passes and framebuffers before its GL objects go away. The ids must stay
// intact until the end, since the steps before that look things up by them.
void RenderTargetStateGLES::OnSurfaceDestroyed(RenderSurfaceGLES* surface)
{
    m_Device.Contexts().ForgetSurfaceInOtherContexts(surface);
    m_Device.RemovePendingMipmap(surface);
    DeleteFramebuffersUsing(surface->textureID, surface->renderbuffer, surface->stencilRenderbuffer);
    // The deletion may have removed the bound framebuffer, so the actual binding is read back.
    m_ActiveFramebuffer = m_Api.GetBoundFramebuffer(0);
    const bool pendingUsed = Uses(m_Pending, surface);
    const bool activeUsed = Uses(m_Active, surface);
    if (pendingUsed)
        WarningString("RenderTexture warning: Destroying active render texture. Switching to main context.");
    if (activeUsed)
    {
        // The pending pass does not use the surface, so it can simply take over as the active one.
        if (!pendingUsed)
            ApplyFramebuffer(1);
        else
        {
            // Both passes use the surface. Making the default active first means the store actions
            // handled inside SetRenderTargets are those of the default surfaces, not of the one
            // being destroyed.
            ApplyFramebuffer(0);
            SetRenderTargets(m_Default);
        }
    }
    else if (pendingUsed)
        SetRenderTargets(m_Default);
    RemoveFrom(m_Active, surface);
    RemoveFrom(m_Pending, surface);
    // Back-buffer surfaces wrap GL objects of the display, which keeps them.
    if (surface->textureID != 0 && !surface->backBuffer)
        m_Device.DeleteTexture(surface->textureID);
    if (!surface->backBuffer)
    {
        m_Api.DeleteRenderbufferGL(surface->renderbuffer);
        m_Api.DeleteRenderbufferGL(surface->stencilRenderbuffer);
    }
    surface->renderbuffer = surface->stencilRenderbuffer = 0;
}

// Forgets the cached framebuffer names without issuing GL deletes for them, while the blitter
// deletes its own objects.
void RenderTargetStateGLES::Reset()
{
    m_Cache.clear();
    m_Blitter.Release(m_Api);
}

BackBufferBlitterGLES& RenderTargetStateGLES::GetBlitter()
{
    // Repeated calls cost little, because Init returns early after its first attempt. Mode 1
    // without sRGB output copies the texel unchanged, alpha included.
    m_Blitter.Init(m_Device, 1, false);
    return m_Blitter;
}

// --- Blitter.

bool BackBufferBlitterGLES::Init(GfxDeviceGLES& device, int alphaMode, bool srgbOutput)
{
    // A failed build is not tried again until Release, which avoids compiling and logging on each
    // use. The alpha and sRGB arguments of later calls have no effect until then.
    if (m_Tried)
        return m_Program != 0;
    m_Tried = true;
    ApiWrapperGLES& api = device.Api();
    const int level = api.GetLevel();
    // GLSL wants the version directive before any other code, so this string starts both shaders.
    // Level 1 uses the older dialect, with attribute, varying and gl_FragColor, and needs no
    // directive.
    const char* version = IsES3Level(level) ? "#version 300 es" : level == 1 ? "" : "#version 150";
    const char* defines =
        level == 1 ? "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n"
                     "#define FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n"
                   : "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n"
                     "#define DECLARE_FRAG_COLOR out vec4 fragColor\n#define FRAG_COLOR fragColor\n"
                     "#define SAMPLE_TEXTURE_2D texture\n";
    std::string vs = std::string(version) + "\n" + defines + "\n" +
                     "precision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\n"
                     "VARYING_OUT vec2 texCoord;\nvoid main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n"
                     "    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n";
    // Alpha mode 0 forces the output opaque; another mode passes the texture's alpha through.
    // Alpha is not converted to sRGB in either case.
    const char* output = srgbOutput ? (alphaMode == 0 ? "vec4(LinearToSRGB(c.rgb), 1.0)" : "vec4(LinearToSRGB(c.rgb), c.a)")
                                    : (alphaMode == 0 ? "vec4(c.rgb, 1.0)" : "c");
    std::string fs = std::string(version) + "\n" + defines +
                     "precision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n"
                     "DECLARE_FRAG_COLOR;\n#endif\nuniform sampler2D tex;\n";
    // The step call picks the curve per channel: 0.002 is below the threshold and becomes 0.002 *
    // 12.92 = 0.02584, while 1.0 takes the power branch and gives 1.055 - 0.055 = 1.0.
    if (srgbOutput)
        fs += "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), "
              "step(vec3(0.003130), c));\n}\n";
    fs += std::string("void main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = ") + output +
          ";\n}\n";

    std::string log;
    uint32_t v = api.CompileShaderGL(GL_VERTEX_SHADER, vs.c_str(), &log);
    // Skipped when the vertex shader failed, as no program could be linked from it.
    uint32_t f = v != 0 ? api.CompileShaderGL(GL_FRAGMENT_SHADER, fs.c_str(), &log) : 0;
    if (v != 0 && f != 0)
        m_Program = api.LinkProgramGL(v, f, "vertex", &log);
    api.DeleteShaderGL(v);
    api.DeleteShaderGL(f);
    if (m_Program == 0)
    {
        ErrorString((std::string("OPENGL LOG: back-buffer blitter program failed: ") + log).c_str());
        return false;
    }
    m_TexLocation = api.GetUniformLocationGL(m_Program, "tex");
    m_UVLocation = api.GetUniformLocationGL(m_Program, "uvOffsetAndScale");
    // Each vertex is position xy followed by texture coordinate zw. The single triangle reaches
    // past the screen to 3, so it covers the whole -1 to 1 square without a diagonal seam. At x =
    // 1, halfway along the edge, u is 1, so the visible part spans exactly 0 to 1.
    const float vertices[12] = {-1, 3, 0, 2, -1, -1, 0, 0, 3, -1, 2, 0};
    const uint16_t indices[3] = {0, 1, 2};
    m_VertexBuffer = api.GenBufferGL();
    api.BufferDataGL(1, m_VertexBuffer, sizeof(vertices), vertices, GL_STATIC_DRAW);
    m_IndexBuffer = api.GenBufferGL();
    api.BufferDataGL(0, m_IndexBuffer, sizeof(indices), indices, GL_STATIC_DRAW);
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = 0;
    m_Depth = device.CreateDepthState(depth);
    GfxStencilState stencil;
    m_Stencil = device.CreateStencilState(stencil);
    GfxBlendState blend;
    m_Blend = device.CreateBlendState(blend);
    // No culling: the triangle's winding must not depend on the device's front face.
    GfxRasterState raster;
    raster.cullMode = 0;
    m_Raster = device.CreateRasterState(raster);
    return true;
}

void BackBufferBlitterGLES::Release(ApiWrapperGLES& api)
{
    api.DeleteProgramGL(m_Program);
    api.DeleteBufferGL(m_VertexBuffer);
    api.DeleteBufferGL(m_IndexBuffer);
    m_Program = m_VertexBuffer = m_IndexBuffer = 0;
    // Lets the next Init build everything again.
    m_Tried = false;
}

void BackBufferBlitterGLES::Blit(GfxDeviceGLES& device, uint32_t textureName)
{
    const float whole[4] = {0, 0, 1, 1};
    Draw(device, textureName, whole);
}

// Draws a pixel region of the texture into a destination rectangle, scaling if the sizes differ,
// and restores viewport and scissor test afterwards. Does nothing unless Init has succeeded.
void BackBufferBlitterGLES::BlitRegion(GfxDeviceGLES& device, uint32_t textureName, int textureWidth, int textureHeight,
                                       const RectInt& region, const RectInt& destination)
{
    if (m_Program == 0 || textureWidth <= 0 || textureHeight <= 0)
        return;
    RenderTargetStateGLES& rt = device.RenderTargets();
    // With the switch done first, both SetViewport calls below reach GL immediately instead of
    // being held back.
    rt.ApplyPendingRenderTarget();
    const RectInt viewport = rt.PendingViewport();
    const bool scissor = device.IsScissorEnabled();
    rt.SetViewport(destination);
    // The scissor rectangle belongs to the caller's drawing and could cut off part of the
    // destination.
    if (scissor)
        device.Api().DisableCap(kGLScissorTest);
    const float w = float(textureWidth), h = float(textureHeight);
    // Offset first, then scale, both as fractions of the texture. Region {50, 25, 100, 50} of a
    // 200 by 100 texture gives {0.25, 0.25, 0.5, 0.5}, so u runs from 0.25 to 0.75.
    const float uv[4] = {float(region.x) / w, float(region.y) / h, float(region.width) / w, float(region.height) / h};
    Draw(device, textureName, uv);
    rt.SetViewport(viewport);
    if (scissor)
        device.Api().EnableCap(kGLScissorTest);
}

void BackBufferBlitterGLES::Draw(GfxDeviceGLES& device, uint32_t textureName, const float uvOffsetAndScale[4])
{
    if (m_Program == 0)
        return;
    ApiWrapperGLES& api = device.Api();
    // Comes before the uniform calls, because GL sets uniforms on the program in use.
    api.UseProgramGL(m_Program, false);
    // The stride of 16 bytes is the four floats of one vertex.
    api.VertexAttribPointerGL(0, m_VertexBuffer, 4, GL_FLOAT, false, 16, 0);
    api.BindBufferGL(0, m_IndexBuffer);
    device.SetTexture(textureName, 2, 0, 4);
    api.Uniform1iGL(m_TexLocation, 0);
    api.Uniform4fvGL(m_UVLocation, uvOffsetAndScale);
    device.SetBlendState(m_Blend);
    device.SetDepthState(m_Depth);
    device.SetStencilState(m_Stencil, 0);
    device.SetRasterState(m_Raster);
    // Blit does not apply a waiting switch itself, so this call makes sure the triangle lands in
    // the requested target.
    device.RenderTargets().ApplyPendingRenderTarget();
    api.DrawElementsGL(kPrimitiveTriangles, 0, 3, 0, 1);
    // Unbinds the three blit indices so that later code does not pick them up by accident.
    api.BindBufferGL(0, 0);
}
