// The OpenGL ES form of a display surface on the host's EGL context: the
// layer's renderbuffer, the optional target texture and multisample buffers,
// the depth buffer, their engine surfaces, and the resolve, capture, copy and
// discard steps of present.
#include <EGL/egl.h>
#include <GLES3/gl3.h>
// After gl3.h, which defines what it needs.
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Classes/Velmo/DisplaySurface.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/Player/Screenshot.h"

namespace
{
// The file name that GLES_CHK and the failed-condition reports in this file print.
const char kSourceFile[] = "Classes/Velmo/GlesHelper";
bool s_DiscardSupported = false;
bool s_PackedDepthStencilSupported = false;
// Set by InitRenderingGLES; Discard and MultisampleStorage choose between core calls and extension
// calls by it.
int s_ContextAPI = 3;
// The frame being read back; only the presenting thread touches it.
std::vector<uint8_t> s_PresentScratch;

// Walks the indexed extension list of the current context and compares whole names, so a name that
// is merely a prefix of another does not match.
bool QueryExtensionList(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}
GLESExtensionQuery s_ExtensionQuery = &QueryExtensionList;

}

void CheckGLError(const char* file, int line)
{
    // glGetError hands back one recorded error and clears it. An error left by an unchecked call
    // is therefore reported at the next checked line, not where it arose.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::printf("OpenGLES error 0x%04X in %s:%i\n", unsigned(error), file, line);
}

namespace
{
#define GLES_CHK(call)                                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        call;                                                                                                          \
        CheckGLError(kSourceFile, __LINE__);                                                                           \
    } while (0)

// Framebuffer binds go through the device's binding cache when a device runs.
void BindFramebuffer(bool read, GLuint framebuffer)
{
    // Binding behind the device's back would leave its cache naming the wrong framebuffer, and a
    // later bind could be skipped as redundant. The first argument is 1 for the read target and 0
    // for the draw target.
    if (ApiWrapperGLES* api = GetCurrentApiWrapperGLES())
        api->BindFramebufferGL(read ? 1 : 0, framebuffer);
    else
        glBindFramebuffer(read ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER, framebuffer);
    CheckGLError(kSourceFile, __LINE__);
}

// Takes the name by reference and zeroes it. Zero means "not built" throughout this file, so
// releasing twice is harmless and later code sees that the buffer is gone.
void DeleteFramebuffer(uint32_t& name)
{
    if (name == 0)
        return;
    GLES_CHK(glDeleteFramebuffers(1, &name));
    name = 0;
}

void DeleteRenderbuffer(uint32_t& name)
{
    if (name == 0)
        return;
    GLES_CHK(glDeleteRenderbuffers(1, &name));
    name = 0;
}

// glInvalidateFramebuffer above API 2, the discard extension's call otherwise.
void Discard(GLenum target, int count, const GLenum* attachments)
{
    if (s_ContextAPI > 2)
        GLES_CHK(glInvalidateFramebuffer(target, count, attachments));
    else if (s_DiscardSupported)
    {
        // The entry point is looked up on first use and kept for later calls.
        static auto discard = reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
        if (discard != nullptr)
            GLES_CHK(discard(target, count, attachments));
    }
}

// Allocates storage for whichever renderbuffer is bound to GL_RENDERBUFFER, so the caller must
// bind its own first.
void MultisampleStorage(int samples, GLenum format, int width, int height)
{
    if (s_ContextAPI > 2)
        GLES_CHK(glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height));
    else
    {
        typedef void (*StorageProc)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
        static auto storage = reinterpret_cast<StorageProc>(eglGetProcAddress("glRenderbufferStorageMultisampleAPPLE"));
        if (storage != nullptr)
            GLES_CHK(storage(GL_RENDERBUFFER, samples, format, width, height));
    }
}

// Describes what the engine draws into: target size, with the surface's sample count.
DisplaySurfaceDesc TargetDesc(const VelmoDisplaySurfaceBase* s)
{
    return {int(s->targetWidth), int(s->targetHeight), 1, s->sampleCount, true};
}
// Describes the layer's own buffer, which has a single sample whatever the target's sample count
// is.
DisplaySurfaceDesc SystemDesc(const VelmoDisplaySurfaceBase* s)
{
    return {int(s->systemWidth), int(s->systemHeight), 1, 1, true};
}
}

// Returns a reference to one shared flag, so InitRenderingGLES can assign through it. It reads
// false until then, and the build functions make no multisample buffers while it is false.
bool& DisplayMultisamplingSupported()
{
    static bool supported = false;
    return supported;
}

// Null restores the built-in lookup. A replacement has to be set before InitRenderingGLES, which
// is where the query is used.
void SetGLESExtensionQuery(GLESExtensionQuery query) { s_ExtensionQuery = query != nullptr ? query : &QueryExtensionList; }
bool GLESDiscardSupported() { return s_DiscardSupported; }

// Run this before building any surface, since the buffer functions read the flags it sets. Any
// other API value is reported and leaves the current settings as they were.
void InitRenderingGLES(int api)
{
    if (api != apiOpenGLES2 && api != apiOpenGLES3)
    {
        NSHandleFailureInMethod("InitRenderingGLES", kSourceFile, __LINE__, "api == apiOpenGLES2 || api == apiOpenGLES3");
        return;
    }
    s_ContextAPI = api;
    if (api == apiOpenGLES2)
    {
        // On API 2 these features are optional and each is asked for by name; on API 3 they are
        // taken as present without a query.
        s_DiscardSupported = s_ExtensionQuery("GL_EXT_discard_framebuffer");
        DisplayMultisamplingSupported() = s_ExtensionQuery("GL_APPLE_framebuffer_multisample");
        s_PackedDepthStencilSupported = s_ExtensionQuery("GL_OES_packed_depth_stencil");
    }
    else
        s_DiscardSupported = DisplayMultisamplingSupported() = s_PackedDepthStencilSupported = true;
}

// --- Contexts. The host's display has one EGL display and surface; a
// context is made current on them.
void* VelmoGetCurrentEAGLContext() { return eglGetCurrentContext(); }

void VelmoSetCurrentEAGLContext(void* context)
{
    // Making no context current also drops the surfaces, so the display and surfaces last seen
    // with a current context are remembered here. They are needed to make a context current again
    // later.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static EGLSurface draw = EGL_NO_SURFACE, read = EGL_NO_SURFACE;
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    {
        display = eglGetCurrentDisplay();
        draw = eglGetCurrentSurface(EGL_DRAW);
        read = eglGetCurrentSurface(EGL_READ);
    }
    // If no context has been current during an earlier or this call, the display is unknown and
    // the request does nothing. A null context unbinds, which EGL accepts only together with no
    // surfaces.
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, context ? draw : EGL_NO_SURFACE, context ? read : EGL_NO_SURFACE,
                       static_cast<EGLContext>(context));
}

// Takes graphics ownership and switches context only if the requested one is not already current,
// so nested scopes on the same surface cost no switch. A null context means ownership alone.
EAGLContextScope::EAGLContextScope(void* context) : m_Owned(AcquireDisplayGfxOwnership()), m_Previous(VelmoGetCurrentEAGLContext())
{
    if (context != nullptr && context != m_Previous)
    {
        VelmoSetCurrentEAGLContext(context);
        m_Changed = true;
    }
}

// A null surface or a Metal one has no EGL context to switch to, so the scope then covers
// ownership only. The API check must come before the cast.
EAGLContextScope::EAGLContextScope(VelmoDisplaySurfaceBase* surface)
    : EAGLContextScope(surface != nullptr && surface->api != apiMetal
                           ? static_cast<VelmoDisplaySurfaceGLES*>(surface)->context
                           : nullptr)
{
}

EAGLContextScope::~EAGLContextScope()
{
    // The previous context is put back while ownership is still held; only then may another thread
    // take over.
    if (m_Changed)
        VelmoSetCurrentEAGLContext(m_Previous);
    if (m_Owned)
        ReleaseDisplayGfxOwnership();
}

// --- Buffers.
void ReleaseSystemBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, 0));
    BindFramebuffer(false, 0);
    // The layer's storage goes with the renderbuffer.
    DeleteRenderbuffer(surface->systemColorRenderbuffer);
    // With no target or multisample framebuffer, the depth buffer is attached to the system
    // framebuffer and goes with it. Otherwise it belongs to the intermediate framebuffer and is
    // left for ReleaseDepthBufferGLES.
    if (surface->targetFramebuffer == 0 && surface->msaaFramebuffer == 0)
        DeleteRenderbuffer(surface->depthRenderbuffer);
    DeleteFramebuffer(surface->systemFramebuffer);
}

void BuildSystemBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    // Releasing first lets this be called again, for instance after a size change, without leaking
    // the earlier names.
    ReleaseSystemBuffersGLES(surface);
    surface->layer->opaque = true;
    surface->layer->retainedBacking = false;
    // BuildTargetBuffersGLES and WrapSurfaceBuffersGLES read this format, so the system buffers
    // have to be built before them.
    surface->colorFormat = GL_RGBA8;
    GLES_CHK(glGenRenderbuffers(1, &surface->systemColorRenderbuffer));
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRenderbuffer));
    // The layer's drawable storage.
    GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, surface->layer->width, surface->layer->height));
    GLES_CHK(glGenFramebuffers(1, &surface->systemFramebuffer));
    BindFramebuffer(false, surface->systemFramebuffer);
    GLES_CHK(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                       surface->systemColorRenderbuffer));
}

void ReleaseTargetBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    // A texture that came from the texture cache is not deleted by name; it is let go through the
    // cache fields cleared below. This test must therefore run before cvTextureCacheTexture is
    // cleared.
    if (surface->targetColorTexture != 0 && surface->cvTextureCacheTexture == nullptr)
        GLES_CHK(glDeleteTextures(1, &surface->targetColorTexture));
    surface->targetColorTexture = 0;
    BindFramebuffer(false, 0);
    BindFramebuffer(true, 0);
    surface->cvTextureCacheTexture = nullptr;
    surface->targetPixelBuffer = nullptr;
    surface->cvTextureCache = nullptr;
    DeleteFramebuffer(surface->targetFramebuffer);
    DeleteRenderbuffer(surface->msaaColorRenderbuffer);
    DeleteFramebuffer(surface->msaaFramebuffer);
}

void BuildTargetBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    ReleaseTargetBuffersGLES(surface);
    const int width = int(surface->targetWidth), height = int(surface->targetHeight);
    // A separate target is needed only when its size differs from the system's or the texture
    // cache is wanted. For example, a 1024x768 target on a 2048x1536 system gets a texture; with
    // equal sizes and no cache, targetFramebuffer stays 0 and drawing goes to the multisample or
    // system framebuffer.
    if (surface->targetWidth != surface->systemWidth || surface->targetHeight != surface->systemHeight ||
        surface->useTextureCache)
    {
        if (surface->useTextureCache)
            surface->cvTextureCache = CVTextureCacheCreateForAPI();
        if (surface->cvTextureCache != nullptr)
        {
            surface->cvTextureCacheTexture =
                CreateTargetTextureFromCVTextureCache(surface->cvTextureCache, width, height, &surface->targetPixelBuffer);
            surface->targetColorTexture = GetGLTextureFromCVTextureCache(surface->cvTextureCacheTexture);
        }
        // Still zero when the cache was not asked for, could not be created or gave no texture.
        if (surface->targetColorTexture == 0)
        {
            // No cache (or no cache texture): a plain texture.
            surface->cvTextureCacheTexture = nullptr;
            surface->targetPixelBuffer = nullptr;
            GLES_CHK(glGenTextures(1, &surface->targetColorTexture));
        }
        // The 2D texture binding is saved and put back at the end of this block, so code that had
        // a texture bound on this unit still finds it.
        GLint previous = 0;
        GLES_CHK(glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous));
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, surface->targetColorTexture));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        // A cache texture already has its storage; only the plain one needs allocating.
        if (surface->cvTextureCacheTexture == nullptr)
            GLES_CHK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
        GLES_CHK(glGenFramebuffers(1, &surface->targetFramebuffer));
        BindFramebuffer(false, surface->targetFramebuffer);
        GLES_CHK(glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                        surface->targetColorTexture, 0));
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, GLuint(previous)));
    }
    // Independent of the block above: a surface can have a multisample buffer, a target texture,
    // both or neither. With both, the texture receives the resolve.
    if (DisplayMultisamplingSupported() && surface->sampleCount > 1)
    {
        GLES_CHK(glGenRenderbuffers(1, &surface->msaaColorRenderbuffer));
        GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->msaaColorRenderbuffer));
        GLES_CHK(glGenFramebuffers(1, &surface->msaaFramebuffer));
        BindFramebuffer(false, surface->msaaFramebuffer);
        // Works on the renderbuffer bound a few lines earlier, so no other renderbuffer may be
        // bound in between.
        MultisampleStorage(surface->sampleCount, surface->colorFormat, width, height);
        GLES_CHK(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                           surface->msaaColorRenderbuffer));
    }
}

void ReleaseDepthBufferGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    DeleteRenderbuffer(surface->depthRenderbuffer);
}

// Call after the system and target buffers are built, because the depth buffer is attached to
// whichever framebuffer the engine will draw into.
void BuildDepthBufferGLES(VelmoDisplaySurfaceGLES* surface)
{
    EAGLContextScope scope(surface->context);
    ReleaseDepthBufferGLES(surface);
    // The old buffer is already gone, so depthRenderbuffer stays 0 and WrapSurfaceBuffersGLES
    // makes a depth record without storage behind it.
    if (surface->noDepthAndStencil)
        return;
    surface->depthFormat = s_PackedDepthStencilSupported ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    const int width = int(surface->targetWidth), height = int(surface->targetHeight);
    GLES_CHK(glGenRenderbuffers(1, &surface->depthRenderbuffer));
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->depthRenderbuffer));
    // The same condition as for the colour buffer: all attachments of a framebuffer must have the
    // same sample count, or it is incomplete.
    if (!DisplayMultisamplingSupported() || surface->sampleCount <= 1)
        GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, surface->depthFormat, width, height));
    else
        MultisampleStorage(surface->sampleCount, surface->depthFormat, width, height);
    // The order matters: the multisample framebuffer is drawn into first if it exists, then the
    // target, then the system one.
    BindFramebuffer(false, surface->msaaFramebuffer != 0     ? surface->msaaFramebuffer
                           : surface->targetFramebuffer != 0 ? surface->targetFramebuffer
                                                             : surface->systemFramebuffer);
    GLES_CHK(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                       surface->depthRenderbuffer));
    // One packed renderbuffer serves both attachments. Without packed support the format is depth
    // only and there is no stencil.
    if (s_PackedDepthStencilSupported)
        GLES_CHK(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           surface->depthRenderbuffer));
}

void ReleaseWrappedBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    ReleaseDisplaySurface(surface->engineColorBuffer);
    ReleaseDisplaySurface(surface->systemColorBuffer);
    ReleaseDisplaySurface(surface->engineDepthBuffer);
    ReleaseDisplaySurface(surface->systemDepthBuffer);
    ReleaseDisplaySurface(surface->resolvedColorBuffer);
}

// Turns the GL names into engine surfaces, so it runs after the build functions. The engine's
// colour buffer follows the same choice as the depth attachment: multisample, then target, then
// system.
void WrapSurfaceBuffersGLES(VelmoDisplaySurfaceGLES* surface)
{
    const DisplaySurfaceDesc target = TargetDesc(surface);
    if (surface->msaaFramebuffer != 0)
        surface->engineColorBuffer = CreateDisplaySurfaceGLES(surface->engineColorBuffer, true, surface->msaaColorRenderbuffer,
                                                              false, surface->colorFormat, target);
    else if (surface->targetFramebuffer != 0)
        surface->engineColorBuffer = CreateDisplaySurfaceGLES(surface->engineColorBuffer, true, surface->targetColorTexture,
                                                              true, surface->colorFormat, target);
    else
        surface->engineColorBuffer = CreateDisplaySurfaceGLES(surface->engineColorBuffer, true,
                                                              surface->systemColorRenderbuffer, false,
                                                              surface->colorFormat, target);
    if (surface->depthRenderbuffer != 0)
        surface->engineDepthBuffer = CreateDisplaySurfaceGLES(surface->engineDepthBuffer, false, surface->depthRenderbuffer,
                                                              false, surface->depthFormat, target);
    else
        surface->engineDepthBuffer = ResetDisplaySurface(surface->engineDepthBuffer, false, target);

    // These three exist only for some layouts, so they are dropped first; a layout that no longer
    // needs one is left with null.
    ReleaseDisplaySurface(surface->systemColorBuffer);
    ReleaseDisplaySurface(surface->systemDepthBuffer);
    ReleaseDisplaySurface(surface->resolvedColorBuffer);
    // When the engine draws straight into the system buffer, engineColorBuffer already stands for
    // it and no separate system records are made.
    if (surface->msaaFramebuffer != 0 || surface->targetFramebuffer != 0)
    {
        const DisplaySurfaceDesc system = SystemDesc(surface);
        surface->systemColorBuffer = CreateDisplaySurfaceGLES(nullptr, true, surface->systemColorRenderbuffer, false,
                                                              surface->colorFormat, system);
        surface->systemDepthBuffer = ResetDisplaySurface(nullptr, false, system);
        // With only one of the two framebuffers there is no separate resolve texture, and the null
        // tells PreparePresentGLES to read another buffer.
        if (surface->msaaFramebuffer != 0 && surface->targetFramebuffer != 0)
            surface->resolvedColorBuffer = CreateDisplaySurfaceGLES(nullptr, true, surface->targetColorTexture, true,
                                                                    surface->colorFormat, {target.width, target.height, 1, 1, true});
    }
}

void PreparePresentGLES(VelmoDisplaySurfaceGLES* surface)
{
    // The frame is read and blitted here on the main thread.
    EAGLContextScope ownership(static_cast<void*>(nullptr));
    {
        EAGLContextScope scope(surface->context);
        // This inner scope ends before the screenshot, so the device does its capture with the
        // earlier context current again.
        if (DisplayMultisamplingSupported() && surface->sampleCount > 1 && surface->msaaFramebuffer != 0)
        {
            // For a 1024x768 target with 4 samples on a 2048x1536 system, the samples resolve into
            // the 1024x768 texture here and are scaled up further down. Without a target
            // framebuffer the resolve goes straight to the system one.
            const GLuint destination = surface->targetFramebuffer != 0 ? surface->targetFramebuffer : surface->systemFramebuffer;
            BindFramebuffer(true, surface->msaaFramebuffer);
            BindFramebuffer(false, destination);
            const GLenum depthStencil[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
            // Only colour is resolved, so the depth and stencil samples can be dropped before the
            // blit instead of being written out to memory.
            Discard(GL_READ_FRAMEBUFFER, 2, depthStencil);
            const int w = int(surface->targetWidth), h = int(surface->targetHeight);
            // Both rectangles are the same because OpenGL ES does not allow a multisample resolve
            // to scale or shift.
            GLES_CHK(glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
        }
    }
    // Capture has to happen after the resolve and before the discards below, which leave the
    // intermediate colour undefined. With a separate target, the picture has the target's size,
    // not the system's.
    if (surface->allowScreenshot && IsScreenshotRequested())
    {
        // The resolved frame becomes the device's read target.
        RenderSurfaceBase* read = surface->resolvedColorBuffer != nullptr ? surface->resolvedColorBuffer
                                  : surface->msaaFramebuffer != 0        ? surface->systemColorBuffer
                                                                         : surface->engineColorBuffer;
        SetDisplayRenderTarget(read, nullptr);
        CaptureRequestedScreenshot();
    }
    NotifyFrameResolved();
    if (surface->targetColorTexture != 0)
    {
        // Both records come from WrapSurfaceBuffersGLES whenever a target framebuffer exists, so a
        // null means wrapping has not been done. Returning here leaves out the discards too.
        if (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr)
        {
            NSHandleFailureInMethod("PreparePresentGLES", kSourceFile, __LINE__,
                                      "surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
            return;
        }
        // The target (resolved) is scaled into the layer's renderbuffer.
        EAGLContextScope scope(surface->context);
        BindFramebuffer(true, surface->targetFramebuffer);
        BindFramebuffer(false, surface->systemFramebuffer);
        GLES_CHK(glBlitFramebuffer(0, 0, int(surface->targetWidth), int(surface->targetHeight), 0, 0,
                                   int(surface->systemWidth), int(surface->systemHeight), GL_COLOR_BUFFER_BIT, GL_LINEAR));
    }
    if (s_DiscardSupported)
    {
        // The frame has reached the system buffer by now, so the contents of the intermediate
        // buffers need not be kept for the next one.
        EAGLContextScope scope(surface->context);
        const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        if (surface->msaaFramebuffer != 0)
        {
            BindFramebuffer(false, surface->msaaFramebuffer);
            Discard(GL_DRAW_FRAMEBUFFER, 3, all);
        }
        if (surface->targetFramebuffer != 0)
        {
            BindFramebuffer(false, surface->targetFramebuffer);
            Discard(GL_DRAW_FRAMEBUFFER, 3, all);
        }
        BindFramebuffer(false, surface->systemFramebuffer);
        // Starting at the second entry skips the colour attachment: PresentDisplayGLES still has
        // to read it. Only depth and stencil are dropped.
        Discard(GL_DRAW_FRAMEBUFFER, 2, all + 1);
    }
}

void PresentDisplayGLES(VelmoDisplaySurfaceGLES* surface)
{
    // Nothing to show before the context and the system buffers exist.
    if (surface->context == nullptr || surface->systemColorRenderbuffer == 0)
        return;
    EAGLContextScope scope(surface->context);
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRenderbuffer));
    // Presenting shows the renderbuffer: its pixels become the layer's
    // contents. They are read aside and swapped in, so a window copying the
    // frame before waits for the swap only, not for the read.
    VelmoGLESLayer& layer = *surface->layer;
    const int width = int(surface->systemWidth), height = int(surface->systemHeight);
    // Four bytes per pixel, so 1024x768 takes 3,145,728 bytes. After the swap below this vector
    // holds the layer's previous contents, whose memory is reused for the next frame when large
    // enough.
    s_PresentScratch.resize(size_t(width) * height * 4);
    BindFramebuffer(true, surface->systemFramebuffer);
    // OpenGL reads rows from the bottom up, so the first row stored is the lowest row of the
    // frame.
    GLES_CHK(glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, s_PresentScratch.data()));
    // Pixels, size and count change under one lock, so CopyPresentedLayerContents cannot see a new
    // size with old pixels.
    std::lock_guard<std::mutex> lock(layer.contentsMutex);
    layer.contents.swap(s_PresentScratch);
    layer.contentsWidth = width;
    layer.contentsHeight = height;
    ++layer.presents;
}

// Copies the last presented frame as RGBA. On false the output arguments are left untouched.
bool CopyPresentedLayerContents(VelmoGLESLayer& layer, std::vector<uint8_t>& rgba, int& width, int& height)
{
    std::lock_guard<std::mutex> lock(layer.contentsMutex);
    // Refuses before the first present, and when the stored bytes do not match the stored size.
    if (layer.presents == 0 || layer.contents.size() != size_t(layer.contentsWidth) * size_t(layer.contentsHeight) * 4)
        return false;
    // The copy is made under the lock, so a present that finishes its read meanwhile waits here
    // before swapping.
    rgba.assign(layer.contents.begin(), layer.contents.end());
    width = layer.contentsWidth;
    height = layer.contentsHeight;
    return true;
}

// The OpenGL ES path has no work at the start or end of a frame; its steps are in
// PreparePresentGLES and PresentDisplayGLES.
void BeginDisplayFrameGLES(VelmoDisplaySurfaceGLES*) {}
void EndDisplayFrameGLES(VelmoDisplaySurfaceGLES*) {}
