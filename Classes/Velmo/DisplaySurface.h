#pragma once
// One display's rendering-surface record: a shared head and the fields of
// its API (OpenGL ES or the recording stand-in of the other GPU API), the
// parameters it is built with, and the API forms' operations. A zero GL name
// or a null reference means "not created". Main thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/VelmoInterface.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/Metal/Metal.h"

struct RenderSurfaceBase;
struct VelmoFrameStats;

struct VelmoDisplaySurfaceBase
{
    RenderSurfaceBase* engineColorBuffer = nullptr;
    RenderSurfaceBase* engineDepthBuffer = nullptr;
    RenderSurfaceBase* systemColorBuffer = nullptr; // only with an intermediate target
    RenderSurfaceBase* systemDepthBuffer = nullptr;
    CVTextureCacheRef cvTextureCache;
    CVCacheTextureRef cvTextureCacheTexture;
    CVPixelBufferRef targetPixelBuffer;
    uint32_t targetWidth = 0, targetHeight = 0; // rendering size
    uint32_t systemWidth = 0, systemHeight = 0; // drawable size
    int sampleCount = 0;
    int useTextureCache = 0;
    int srgb = 0;
    int noDepthAndStencil = 0;
    int allowScreenshot = 0;
    int api = 0;
    virtual ~VelmoDisplaySurfaceBase() = default;
};

// The view's layer on OpenGL ES: the drawable whose storage the system
// colour renderbuffer takes; present copies the renderbuffer into its
// contents (RGBA8, bottom row first, contentsWidth x contentsHeight), which
// is what the display shows. With the threaded device the graphics worker
// presents while the main thread's window shows the frame before: both hold
// contentsMutex while they touch contents, its size and presents.
struct VelmoGLESLayer
{
    int width = 0, height = 0;
    bool opaque = false;
    bool retainedBacking = true;
    int presents = 0;
    int contentsWidth = 0, contentsHeight = 0;
    std::vector<uint8_t> contents;
    std::mutex contentsMutex;
};
// The frame the layer presented last, copied under its lock; false before
// the first present.
bool CopyPresentedLayerContents(VelmoGLESLayer& layer, std::vector<uint8_t>& rgba, int& width, int& height);

struct VelmoDisplaySurfaceGLES : VelmoDisplaySurfaceBase
{
    std::shared_ptr<VelmoGLESLayer> layer;
    void* context = nullptr;
    uint32_t systemFramebuffer = 0, systemColorRenderbuffer = 0;
    uint32_t targetFramebuffer = 0, targetColorTexture = 0;
    uint32_t msaaFramebuffer = 0, msaaColorRenderbuffer = 0;
    RenderSurfaceBase* resolvedColorBuffer = nullptr;
    uint32_t depthRenderbuffer = 0, colorFormat = 0, depthFormat = 0;
};

struct VelmoDisplaySurfaceMTL : VelmoDisplaySurfaceBase
{
    CAMetalLayerRef layer;
    MTLDeviceRef device;
    MTLCommandQueueRef commandQueue;
    MTLDrawableRef drawable;
    MTLTextureRef systemColorTexture, targetColorRT, targetAAColorRT, depthTexture, stencilTexture;
    uint32_t colorFormat = 0, depthFormat = 0;
};

// The render delegate's frame-resolved call, when it answers it.
void NotifyFrameResolved();

// Whether multisample buffers can be made (set at graphics start).
bool& DisplayMultisamplingSupported();

// --- OpenGL ES form.
// The extension query the graphics start reads (API 2); tests replace it.
typedef bool (*GLESExtensionQuery)(const char* name);
void SetGLESExtensionQuery(GLESExtensionQuery query);
void InitRenderingGLES(int api);
bool GLESDiscardSupported();
void* VelmoGetCurrentEAGLContext();
void VelmoSetCurrentEAGLContext(void* context);
class EAGLContextScope
{
public:
    explicit EAGLContextScope(void* context);
    explicit EAGLContextScope(VelmoDisplaySurfaceBase* surface); // nothing for the other API
    ~EAGLContextScope();
    EAGLContextScope(const EAGLContextScope&) = delete;
    EAGLContextScope& operator=(const EAGLContextScope&) = delete;

private:
    // With the threaded device the main thread takes the API context from
    // the graphics worker for the scope's time (first, before m_Previous).
    bool m_Owned;
    void* m_Previous = nullptr;
    bool m_Changed = false;
};
// With the threaded device: the main thread takes the real device (and its
// API context) from the graphics worker; true when it must give it back.
bool AcquireDisplayGfxOwnership();
void ReleaseDisplayGfxOwnership();
// The two above for a scope.
class DisplayGfxOwnershipScope
{
public:
    DisplayGfxOwnershipScope() : m_Owned(AcquireDisplayGfxOwnership()) {}
    ~DisplayGfxOwnershipScope()
    {
        if (m_Owned)
            ReleaseDisplayGfxOwnership();
    }
    DisplayGfxOwnershipScope(const DisplayGfxOwnershipScope&) = delete;
    DisplayGfxOwnershipScope& operator=(const DisplayGfxOwnershipScope&) = delete;

private:
    bool m_Owned;
};
void BuildSystemBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void ReleaseSystemBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void BuildTargetBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void ReleaseTargetBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void BuildDepthBufferGLES(VelmoDisplaySurfaceGLES* surface);
void ReleaseDepthBufferGLES(VelmoDisplaySurfaceGLES* surface);
void WrapSurfaceBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void ReleaseWrappedBuffersGLES(VelmoDisplaySurfaceGLES* surface);
void PreparePresentGLES(VelmoDisplaySurfaceGLES* surface);
void PresentDisplayGLES(VelmoDisplaySurfaceGLES* surface);
void BeginDisplayFrameGLES(VelmoDisplaySurfaceGLES* surface);
void EndDisplayFrameGLES(VelmoDisplaySurfaceGLES* surface);

// --- The other API's form (recording stand-in).
void InitDisplayRenderingMTL();
void BuildSystemLayerMTL(VelmoDisplaySurfaceMTL* surface);
void ReleaseDrawableTextureMTL(VelmoDisplaySurfaceMTL* surface);
void BuildTargetBuffersMTL(VelmoDisplaySurfaceMTL* surface);
void ReleaseTargetBuffersMTL(VelmoDisplaySurfaceMTL* surface);
void BuildDepthBufferMTL(VelmoDisplaySurfaceMTL* surface);
void ReleaseDepthBufferMTL(VelmoDisplaySurfaceMTL* surface);
void WrapSurfaceBuffersMTL(VelmoDisplaySurfaceMTL* surface);
void ReleaseWrappedBuffersMTL(VelmoDisplaySurfaceMTL* surface);
void PreparePresentMTL(VelmoDisplaySurfaceMTL* surface);
void PresentDisplayMTL(VelmoDisplaySurfaceMTL* surface);
void BeginDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface);
void EndDisplayFrameMTL(VelmoDisplaySurfaceMTL* surface);
// The frame's command buffer (made on first use, committed by VelmoEndFrame).
MTLCommandBufferRef VelmoGetMetalCommandBuffer();
void VelmoCommitMetalCommandBuffer();
// What the frames committed through the engine's device held.
struct MetalFrameSummary
{
    int commandBuffers = 0;
    int renderPasses = 0;
    int draws = 0;
    int presents = 0;
    int validationErrors = 0; // calls the stand-in refused
};
const MetalFrameSummary& VelmoGetMetalFrameSummary();
// The engine's device of this API reaches the shell through these answers
// (selected API, device, queue, the main display's records, present).
void InstallMetalShellHost();
// The device's frame start with the main display's records.
void StartMetalFrameFromShell();
MTLDeviceRef VelmoGetMetalDevice();

// Prints "OpenGLES error 0x%04X in %s:%i" when the last GL call failed, and goes on.
void CheckGLError(const char* file, int line);

// --- Texture caches over shared pixel buffers.
CVTextureCacheRef CVTextureCacheCreateForAPI();
void CVTextureCacheFlushForAPI(const CVTextureCacheRef& cache);
CVCacheTextureRef CVTextureCacheTextureFromImage(const CVTextureCacheRef& cache, const CVPixelBufferRef& image,
                                                 int width, int height);
uint32_t GetGLTextureFromCVTextureCache(const CVCacheTextureRef& texture);
MTLTextureRef GetMetalTextureFromCVTextureCache(const CVCacheTextureRef& texture);
CVPixelBufferRef CreateBGRAPixelBuffer(int width, int height);
CVCacheTextureRef CreateTargetTextureFromCVTextureCache(const CVTextureCacheRef& cache, int width, int height,
                                                        CVPixelBufferRef* pixelBuffer);

// --- Engine surface calls the surfaces make (the engine's side).
struct DisplaySurfaceDesc
{
    int width, height, depth, samples;
    bool flag;
};
// Wraps a GL renderbuffer (isTexture false) or texture as an engine surface,
// reusing `previous` when given; null without an OpenGL ES device.
RenderSurfaceBase* CreateDisplaySurfaceGLES(RenderSurfaceBase* previous, bool color, uint32_t glObject,
                                            bool isTexture, uint32_t internalFormat, const DisplaySurfaceDesc& desc);
// The other API's device records: a texture wrapped as an engine surface
// (the record reused when given, its texture ID kept and pointed at the new
// texture); the colour and depth forms also hold the second texture (the
// resolve texture, or the stencil texture). Without a device of that API the
// record is returned unchanged.
RenderSurfaceBase* InitDisplaySurfaceMTL(RenderSurfaceBase* surface, bool color, const MTLTextureRef& texture,
                                         const DisplaySurfaceDesc& desc);
RenderSurfaceBase* CreateDisplayColorSurfaceMTL(RenderSurfaceBase* surface, const MTLTextureRef& texture,
                                                const MTLTextureRef& resolveTexture, const DisplaySurfaceDesc& desc);
RenderSurfaceBase* CreateDisplayDepthSurfaceMTL(RenderSurfaceBase* surface, const MTLTextureRef& texture,
                                                const MTLTextureRef& stencilTexture, const DisplaySurfaceDesc& desc);
// Copies the rendering target into the system buffers: the system surfaces
// become the target (contents not loaded) and the final blit draws the
// target's texture (the resolved one when multisampled) into them.
void BlitTargetToSystemBuffer(VelmoDisplaySurfaceMTL* surface, RenderSurfaceBase* target, RenderSurfaceBase* systemColor,
                              RenderSurfaceBase* systemDepth);
// The other API's forms of the reset, the release and the back-buffer
// binding below; false (nothing done) without a device of that API.
bool ResetDisplayRecordMTL(RenderSurfaceBase*& surface, bool color, const DisplaySurfaceDesc& desc);
bool ReleaseDisplayRecordMTL(RenderSurfaceBase*& surface);
void SetDisplayBackBufferMTL(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// An empty surface record of the description (no storage): null allocates
// one, a given record loses what the device made for it.
RenderSurfaceBase* ResetDisplaySurface(RenderSurfaceBase* surface, bool color, const DisplaySurfaceDesc& desc);
void ReleaseDisplaySurface(RenderSurfaceBase*& surface);
void DetachDisplaySurfacesFromCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth);
void SetDisplayRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// OpenGL ES: the pair becomes the device's back buffer and current target.
void SetDisplayBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// What the executing device's present hands the shell: the timings it was
// given for the frame (on the graphics worker with the threaded device) and
// its draw statistics; left as they are without a device.
void FillPresentFrameStats(VelmoFrameStats& stats);
// Makes the device's context current (before the surfaces' clean-up).
void AcquireDisplayDeviceContext();
// Binds the new colour and depth surfaces as back buffer, takes the target
// size as the screen size and lets cameras with an automatic aspect follow.
void OnDisplaySurfaceRecreated(VelmoDisplaySurfaceBase* surface);
