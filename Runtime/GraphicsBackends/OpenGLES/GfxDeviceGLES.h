#pragma once
// The executing graphics device over OpenGL ES 2.0/3.x (and desktop GL core
// levels): the call layer, the device state, the per-context render targets,
// state objects applied with the fewest GL calls, frames and resets.
#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/OpenGLES/RenderTargetStateGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/StateObjectsGLES.h"
#include "Runtime/Math/Matrix4x4.h"

class GfxDeviceGLES;
struct DrawPathStateGLES;
class GlslGpuProgramGLES;

// One record per GL context: its render targets and vertex array object.
struct ContextRecordGLES
{
    ContextRecordGLES(GfxDeviceGLES& device, ApiWrapperGLES& api);
    RenderTargetStateGLES renderTargets;
    uint32_t vertexArray = 0;
};

class ContextTableGLES
{
public:
    ContextTableGLES(GfxDeviceGLES& device, ApiWrapperGLES& api) : m_Device(device), m_Api(api) {}
    ~ContextTableGLES();
    ContextRecordGLES& Activate(void* contextHandle);
    void ResetAll();
    uint32_t CurrentVertexArray();
    uint32_t DefaultFramebuffer() const { return m_Current ? m_Current->renderTargets.DefaultFramebuffer() : 0; }
    void ForgetSurfaceInOtherContexts(RenderSurfaceGLES* surface);
    bool HasCurrent() const { return m_Current != nullptr; }
    size_t Count() const { return m_Records.size(); }

private:
    GfxDeviceGLES& m_Device;
    ApiWrapperGLES& m_Api;
    std::map<void*, std::unique_ptr<ContextRecordGLES>> m_Records;
    void* m_CurrentHandle = nullptr;
    ContextRecordGLES* m_Current = nullptr;
    void* m_MainHandle = nullptr;
    ContextRecordGLES* m_Main = nullptr;
};

struct TextureUnitGLES
{
    uint32_t texture = ~0u;
    int samplerKind = 4;
    int dimension = 0;
};

class GfxDeviceGLES final : public GfxThreadableDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    virtual bool Init(int level);                                                       // 201

    ApiWrapperGLES& Api() { return m_Api; }
    ContextTableGLES& Contexts() { return *m_Contexts; }
    RenderTargetStateGLES& RenderTargets() { return *m_RenderTargets; }
    const std::string& GetInitError() const { return m_InitError; }
    int GetTextureUnitsInUse() const { return m_UnitsInUse; }
    const TextureUnitGLES& GetTextureUnit(int unit) const { return m_Units[unit]; }
    uint32_t GetTextureName(TextureID texture) const;

    // Clears with temporarily widened write masks; the widened objects stay current.
    void ClearWithStates(bool color, bool depth, bool stencil, const float rgba[4], int stencilValue, float depthValue);
    // The GL layer's texture binding with the unit records (built-in samplers need compute support).
    void SetTexture(uint32_t texture, int dimension, int unit, int samplerKind);
    void ResetTextureUnits();
    void ResetDefaultStates();
    void AddPendingMipmap(RenderSurfaceGLES* surface);
    void RemovePendingMipmap(RenderSurfaceGLES* surface);
    // Copies a registered texture over the current target.
    void BlitTexture(TextureID texture);

    // --- GfxDevice.
    void InvalidateState() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    int GetDeviceLevel() const override { return m_Level; }
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetProjectionFlipY(bool) override {}
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    // Redundant sets return here, inline; changes go on out of line.
    void SetBlendState(const DeviceBlendState* state) override
    {
        if (state == m_CurrentBlend && state->key.writeMask != 0 && !ActiveColorHasNoStorage()) [[likely]]
            return;
        SetBlendStateChanged(state);
    }
    void SetRasterState(const DeviceRasterState* state) override
    {
        if (state == m_CurrentRaster && m_ForcedCullMode == -1 && m_GlobalDepthBias == 0.0f &&
            m_GlobalSlopeDepthBias == 0.0f) [[likely]]
            return;
        ApplyRaster(state);
    }
    void SetDepthState(const DeviceDepthState* state) override
    {
        m_RequestedDepth = state;
        if (state == m_CurrentDepth && !ActiveDepthHasNoStorage()) [[likely]]
            return;
        SetDepthStateChanged(state);
    }
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override
    {
        if (state == m_CurrentStencil && stencilRef == m_StencilRef) [[likely]]
            return;
        SetStencilStateChanged(state, stencilRef);
    }
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetUserBackfaceMode(bool invert) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override { return m_WorldView; }
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_Projection; }
    void SetFlippedWinding(bool flipped) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode, int anisoLevel,
                          bool hasMipMap, TextureColorSpace colorSpace, float mipBias) override;
    void DestroySubProgram(SubProgram* subProgram) override { DestroySubProgramObject(subProgram); }
    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void DiscardContents(RenderSurface*& surface) override;
    RenderSurface* GetActiveRenderColorSurface(int index) override;
    RenderSurface* GetActiveRenderDepthSurface() override;
    int GetActiveRenderTargetCount() override;
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    void ConfigureRenderSurface(RenderSurface*, int, int) override {}
    bool ShouldSkipPresentAtFrameStart() override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return true; }
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void SetActiveContext(void* nativeContext) override;
    // The display's surfaces become what binding the back buffer binds.
    void SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurface* surface, const char* name) override;
    void RecreateResources() override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    void SetStereoTarget(int eye) override;

    // --- Buffers, textures, render surfaces, resolves and read-back
    // (DrawBufferGLES.cpp, TexturesGLES.cpp, RenderSurfacesGLES.cpp).
    IndexBuffer* CreateIndexBuffer() override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // Kind 2 (chunks share 1 MiB / 64 KiB buffers) with buffer mapping, else kind 1.
    DynamicVBO* CreateDynamicVBO() override;
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim) override;
    void UnregisterNativeTexture(TextureID texture) override;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size, int width,
                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags, TextureUsageMode usage,
                         TextureColorSpace colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y,
                                int width, int height, TextureFormat format, TextureColorSpace colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize, int side,
                           TextureFormat format, int mipCount, uint32_t uploadFlags,
                           TextureColorSpace colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID texture) override;
    // (1, 1) when sparse storage cannot be made.
    SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format, int mipCount,
                                          TextureColorSpace colorSpace) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
                                 int rowBytes) override;
    void* GetNativeTexturePointer(TextureID texture) override;
    // False, with the surface's GL objects released, on a GL error or an
    // incomplete framebuffer.
    bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurface* surface) override;
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    void ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth) override;
    // Bottom row first; false on a GL error.
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    // False (image untouched) for a rectangle outside the image, an image
    // format without a read path or a GL error.
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                               int height) override;
    // The display stand-in's surfaces: fills (or allocates) a surface from an
    // existing GL texture or renderbuffer.
    RenderSurface* WrapExternalSurface(RenderSurface* surface, TextureID texture, uint32_t nativeTexture, int dimension,
                                       uint32_t renderbuffer, uint32_t internalFormat, uint32_t flags, int width,
                                       int height, int samples, bool colorSurface, bool backBuffer);
    // The surface's texture ID, or a new one, whose entry takes the GL name.
    TextureID RegisterExternalTexture(RenderSurface* surface, uint32_t nativeTexture);
    // Surfaces whose mips are generated when their pass ends.
    void GenerateQueuedMipmaps();

    // --- Programs, built-in parameters, draws, GPU skinning and compute
    // (GlslGpuProgramGLES.cpp, ShaderBindingGLES.cpp, DrawPathGLES.cpp,
    // SkinningGLES.cpp, ComputeGLES.cpp).
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShadersThreadable(const GpuProgramsOfPass& programs) override;
    bool IsShaderActive(ShaderType stage) const override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferInfo(int id, int size) override;
    void BeforeDrawCall() override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     const ChannelAssigns& channels) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    GPUSkinPoseBuffer CreateGPUSkinningPoseBuffer() override;
    void DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount) override;
    void SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination) override;
    void SetComputeBufferData(ComputeBufferID id, const void* data, size_t size) override;
    void GetComputeBufferData(ComputeBufferID id, void* destination, size_t size) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() override;
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t size) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                        bool update) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers) override;
    void DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers) override;
    void CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags) override;
    void DestroyComputeBuffer(ComputeBufferID id) override;
    void UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask, const uint8_t* data,
                                      const uint32_t* sizes, const uint32_t* offsets, const int* bindPoints) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z) override;
    // The uniform of a compute program described by param; data holds byteSize bytes.
    void SetComputeUniform(ComputeProgramHandle program, const ComputeUniformParam& param, size_t byteSize,
                           const void* data);

    // Makes a program current; a change marks the projection dirty so the
    // next draw uploads the built-in matrices of the new program.
    void SetProgram(uint32_t program, bool hasTessellation, int patchVertices);
    GlslGpuProgramGLES* GetCurrentProgram() const;
    // A written compute buffer's shader-storage binding before a draw or dispatch.
    void BindComputeBufferForDispatch(ComputeBufferID id, int binding, int counterBinding, int counterOffset,
                                      bool resetCounter, bool markUsed, bool written);
    DrawPathStateGLES& DrawState() { return *m_DrawState; }
    // The random-write stamp of a texture the device made (null when unknown).
    uint64_t* GetTextureWriteStamp(TextureID texture);

private:
    void SetBlendStateChanged(const DeviceBlendState* state);
    void SetDepthStateChanged(const DeviceDepthState* state);
    void SetStencilStateChanged(const DeviceStencilState* state, int stencilRef);
    bool ActiveColorHasNoStorage() const { return m_RenderTargets->ActiveColorHasNoStorage(); }
    bool ActiveDepthHasNoStorage() const { return m_RenderTargets->ActiveDepthHasNoStorage(); }
    void ApplyBlend(const DeviceBlendState* state);
    void ApplyDepth(const DeviceDepthState* state);
    void ApplyRaster(const DeviceRasterState* state);
    void ApplyFrontFace();
    const DeviceBlendState* BlendWithMask(const DeviceBlendState* state, uint32_t mask);
    RenderPassSetupGLES ToPassSetup(const RenderTargetSetup& setup);
    // The same GL objects, mip level and face (a lone colour surface without
    // storage counts as none).
    static bool SameRenderTargets(const RenderPassSetupGLES& a, const RenderPassSetupGLES& b);
    bool SetRenderSurfaceBuffer(RenderSurfaceGLES* surface, int formatIndex);
    void EnsureSurfaceTextureName(RenderSurfaceGLES* surface);
    void CreateSurfaceObjects(RenderSurfaceGLES* surface);
    void ResolveColor(RenderSurfaceGLES* destination, RenderSurfaceGLES* source);
    RenderSurfaceGLES* ResolveIntoTemporary(RenderSurfaceGLES* source, uint32_t readFramebuffer);
    void ReleaseTemporary(RenderSurfaceGLES* surface);
    void UploadTextureCommon(TextureID texture, int targetKind, const uint8_t* data, size_t faceStride, int width,
                             int height, int depth, TextureFormat format, int mipCount, bool srgb);

    ContextTableGLES* m_Contexts = nullptr;
    RenderTargetStateGLES* m_RenderTargets = nullptr; // the current context's
    ApiWrapperGLES m_Api;
    int m_Level = 0;
    std::string m_InitError;

    Matrix4x4f m_World, m_View, m_Projection, m_WorldView;
    uint32_t m_MatrixDirty = 7;

    TextureUnitGLES m_Units[32];
    int m_UnitsInUse = 0;
    int m_ActiveUnit = -1;
    uint32_t m_Samplers[4] = {};

    std::map<std::array<uint8_t, 12>, DeviceBlendState> m_BlendStates;
    std::map<std::array<uint8_t, 4>, DeviceDepthState> m_DepthStates;
    std::map<std::array<uint8_t, 12>, DeviceStencilState> m_StencilStates;
    std::map<std::array<uint8_t, 12>, DeviceRasterState> m_RasterStates;
    const DeviceBlendState* m_CurrentBlend = nullptr;
    const DeviceDepthState* m_CurrentDepth = nullptr;
    // The caller's depth state: a target without depth storage draws with
    // the default one meanwhile, and the next target with storage gets it
    // back at its first draw.
    const DeviceDepthState* m_RequestedDepth = nullptr;
    const DeviceStencilState* m_CurrentStencil = nullptr;
    const DeviceRasterState* m_CurrentRaster = nullptr;
    const DeviceRasterState* m_RequestedRaster = nullptr; // before global bias and forced culling
    int m_StencilRef = -1;
    const DeviceBlendState* m_DefaultBlend = nullptr;
    const DeviceDepthState* m_DefaultDepth = nullptr;

    RectInt m_Viewport, m_Scissor;
    bool m_ScissorEnabled = false;
    bool m_OddNegativeScale = false;
    bool m_SRGBWriteRequested = false;
    int m_FramebufferSRGB = -1;
    std::vector<RenderSurfaceGLES*> m_PendingMipmaps;

    void InitDrawPath();
    void ReleaseDrawPath();
    DrawPathStateGLES* m_DrawState = nullptr;
};

// The factory of renderers 8, 11 and 17: reads the selected API from the host
// answers, makes the device and initialises it at the level the renderer asks;
// null (with the reason logged) when Init fails.
GfxDevice* CreateGfxDeviceGLES(int renderer);
// The level renderer type and selected API ask for (11 with API 3: 2, no API: 4).
int GetGLESLevelForRenderer(int renderer, int selectedAPI);
