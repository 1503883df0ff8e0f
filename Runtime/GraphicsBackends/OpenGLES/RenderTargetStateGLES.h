#pragma once
// Render targets of one GL context: framebuffer objects made once per
// attachment combination and found again by key, the default, active and
// pending passes with their viewport and scissor, load and store hints, the
// deletion of framebuffers whose surfaces die, and the back-buffer blitter.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"

class ApiWrapperGLES;
class GfxDeviceGLES;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;

// The device's surface record: the base part and the GL objects behind it.
struct RenderSurfaceGLES : RenderSurfaceBase
{
    uint32_t renderbuffer;        // 0 when the surface renders into its texture
    uint32_t stencilRenderbuffer; // separate stencil, 0 for none
    int32_t formatRow;
};

struct RenderPassSetupGLES
{
    RenderSurfaceGLES* color[kMaxColorTargets] = {};
    RenderSurfaceGLES* depth = nullptr;
    int colorCount = 0;
    int mipLevel = 0;
    int cubeFace = -1;
    int colorLoad = 0;
    int depthLoad = 0;
};

// Copies a texture into the current target with one triangle.
class BackBufferBlitterGLES
{
public:
    bool Init(GfxDeviceGLES& device, int alphaMode, bool srgbOutput);
    void Release(ApiWrapperGLES& api);
    // The whole texture over the current viewport.
    void Blit(GfxDeviceGLES& device, uint32_t textureName);
    // The region (in texels) of a texture onto the destination rectangle of
    // the bound draw framebuffer, unscissored; viewport and scissor are kept.
    // A pending target is applied first, so a caller binding its own
    // framebuffer applies it before.
    void BlitRegion(GfxDeviceGLES& device, uint32_t textureName, int textureWidth, int textureHeight,
                    const RectInt& region, const RectInt& destination);

private:
    void Draw(GfxDeviceGLES& device, uint32_t textureName, const float uvOffsetAndScale[4]);

    bool m_Tried = false;
    uint32_t m_Program = 0;
    uint32_t m_VertexBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    int m_TexLocation = -1;
    int m_UVLocation = -1;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
};

class RenderTargetStateGLES
{
public:
    RenderTargetStateGLES(GfxDeviceGLES& device, ApiWrapperGLES& api);
    ~RenderTargetStateGLES();

    uint32_t GetOrCreateFramebuffer(const RenderPassSetupGLES& setup);
    uint32_t SetRenderTargets(const RenderPassSetupGLES& setup);
    void ActivateDefaultOrPending(int which, bool dontCareLoad);
    void ApplyFramebuffer(int which);
    void ApplyPendingRenderTarget();
    void ApplyLoadActions();
    // A surface whose contents are not needed: its next pass does not load
    // them, and the pending pass may drop them when it ends.
    void UpdateStoreFlags(RenderSurfaceGLES* surface);
    uint32_t FramebufferForColor(RenderSurfaceGLES* surface);
    uint32_t FramebufferForDepth(RenderSurfaceGLES* surface);
    // Enters a framebuffer made elsewhere (the display's) into the cache.
    void RegisterFramebuffer(const RenderPassSetupGLES& setup, uint32_t framebuffer);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void ClearTargets(uint32_t clearFlags, const float color[4], float depth, int stencil);
    void DiscardAttachments(uint32_t colorMask, bool depthToo);
    void DiscardDefaultDepthIfCurrent();
    void SetDefaultSurfaces(const RenderSurfaceGLES* color, const RenderSurfaceGLES* depth, uint32_t framebuffer);
    void BeginFrame();
    void RecreateDefault();
    void OnSurfaceDestroyed(RenderSurfaceGLES* surface);
    void ForgetSurface(RenderSurfaceGLES* surface);
    void Reset();
    BackBufferBlitterGLES& GetBlitter();

    RenderSurfaceGLES* DefaultColor() { return &m_DefaultColor; }
    RenderSurfaceGLES* DefaultDepth() { return &m_DefaultDepth; }
    const RenderPassSetupGLES& Active() const { return m_Active; }
    // Whether the active colour 0 / depth surface has no storage (state sets ask per call).
    bool ActiveColorHasNoStorage() const { return m_ActiveColorNoStorage; }
    bool ActiveDepthHasNoStorage() const { return m_ActiveDepthNoStorage; }
    const RenderPassSetupGLES& Pending() const { return m_Pending; }
    uint32_t DefaultFramebuffer() const { return m_DefaultFramebuffer; }
    uint32_t ActiveFramebuffer() const { return m_ActiveFramebuffer; }
    RectInt PendingViewport() const { return m_Viewport; }

private:
    typedef std::vector<uint32_t> Key;
    Key MakeKey(const RenderPassSetupGLES& setup) const;
    void SendViewportAndScissor();
    void DeleteFramebuffersUsing(uint32_t textureName, uint32_t renderbuffer, uint32_t stencilRenderbuffer);
    static bool Uses(const RenderPassSetupGLES& setup, const RenderSurfaceGLES* surface);
    void RemoveFrom(RenderPassSetupGLES& setup, const RenderSurfaceGLES* surface);

    GfxDeviceGLES& m_Device;
    ApiWrapperGLES& m_Api;
    std::map<Key, uint32_t> m_Cache;
    RenderSurfaceGLES m_DefaultColor;
    RenderSurfaceGLES m_DefaultDepth;
    RenderPassSetupGLES m_Default, m_Active, m_Pending;
    uint32_t m_ActiveFramebuffer = 0, m_PendingFramebuffer = 0, m_DefaultFramebuffer = 0;
    RectInt m_Viewport, m_Scissor, m_SentViewport, m_SentScissor;
    bool m_ViewportSent = false, m_ScissorSent = false;
    void UpdateActiveStorageFlags();
    bool m_ActiveColorNoStorage = false, m_ActiveDepthNoStorage = false;
    bool m_MustApply = false, m_PendingIsRenderTexture = false, m_ActiveChanged = false;
    std::vector<uint32_t> m_DeferredTextures, m_DeferredRenderbuffers;
    BackBufferBlitterGLES m_Blitter;
};
