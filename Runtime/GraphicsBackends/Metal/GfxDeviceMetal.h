#pragma once
// The executing graphics device over the host's second GPU API (renderer 16),
// on its recording stand-in. Most frame state is process-wide (MetalContext):
// one command buffer per frame, a render encoder opened lazily at the first
// draw or clear after the targets changed. Render state becomes immutable
// pipeline, depth-stencil and sampler objects made from fixed keys and kept
// for the device's life; each draw's uniforms are one 256-byte-aligned block
// of a four-slot constant ring. Main thread only, except the completion
// handlers, which only store the last completed frame number.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GraphicsBackends/Metal/MetalTypes.h"
#include "Runtime/Math/Matrix4x4.h"

class GpuProgramParameterList;
class ImageReference;

enum
{
    kMetalConstantBufferSize = 524288,
    kMetalTextureStages = 6,
    kMetalTextureUnits = 32,
};

// --- Programs.
class GpuProgramMetal : public GpuProgram
{
public:
    GpuProgramMetal() { m_BackEndValue = 2; }
    // Compiles the source (types 23 vertex, 24 fragment); without a function
    // the program is marked unsupported.
    void CreateFromSource(int programType, const char* source, size_t length);
    void ApplyGpuProgram(const uint8_t* parameterBuffer) override;
    // Writes the first constant buffer's values into the ring's current block
    // and binds the stream's textures; the position after the texture list.
    void ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* parameterBuffer);

    const MTLFunctionRef& GetFunction() const { return m_Function; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    void SetOwnParameters(const GpuProgramParameterList* params) { m_Params = params; }

private:
    std::string m_Name;
    MTLFunctionRef m_Function;
    int m_Stage = 0;
    const GpuProgramParameterList* m_Params = nullptr;
};

// Makes a library from source text; logs the error object's texts (and the
// source line by line when no library came back).
MTLLibraryRef CreateLibraryMTL(const char* source, size_t length);
// Makes the program creation of types 23 and 24 reach this back end (or not).
void InstallMetalProgramMaker(bool install);

// --- The constant ring: four 512 KiB buffers, one per frame in flight.
class ConstantBufferRingMetal
{
public:
    void NextFrame();
    void Acquire();
    void BeginLayout();
    // False (logged, nothing reserved) for a size that cannot fit one buffer.
    bool AddStage(int stage, uint32_t size);
    void EndLayout();
    void Bind(int stage, MTLRenderCommandEncoder& encoder);
    void Commit();
    void Flush() {}
    void Release();

    uint8_t* StageData(int stage) { return m_Contents + m_FrameOffset + m_StageOffsets[stage]; }
    uint32_t GetFrameOffset() const { return m_FrameOffset; }
    uint32_t GetStageOffset(int stage) const { return m_StageOffsets[stage]; }
    // Bytes reserved for the stage in the current block (0: none).
    uint32_t GetStageSize(int stage) const { return m_StageSizes[stage]; }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    int GetSlot() const { return m_Slot; }
    const MTLBufferRef& CurrentBuffer() const { return m_Buffers[m_Slot]; }
    // Bytes Commit copied since the counter was last read (benchmarks).
    uint64_t TakeCopiedBytes()
    {
        const uint64_t bytes = m_CopiedBytes;
        m_CopiedBytes = 0;
        return bytes;
    }

private:
    MTLBufferRef m_Buffers[4];
    int32_t m_LastUse[4] = {};
    int m_Slot = 3;
    uint8_t* m_Contents = nullptr;
    uint32_t m_FrameOffset = 0;
    uint32_t m_StageOffsets[kShaderTypeCount] = {};
    uint32_t m_StageSizes[kShaderTypeCount] = {};
    uint32_t m_BlockSize = 0;
    uint64_t m_CopiedBytes = 0;
};

// --- Buffers: four rotating slots for data rewritten every frame.
struct BufferSlotMetal
{
    MTLBufferRef buffer;
    int64_t mappedOffset = -1;
    int64_t mappedSize = -1;
    int32_t lastUse = 0;
};

class BufferStorageMetal
{
public:
    BufferSlotMetal slots[4];
    int usage = -1;
    int secondValue = 0;
    size_t size = 0;
    bool dynamic = false;
    int current = 0;
    int32_t lastAdvanceFrame = -1;

    const MTLBufferRef& Current() const { return slots[current].buffer; }
};

template<class Base>
class BufferMetalImpl final : public Base, public BufferStorageMetal
{
};
typedef BufferMetalImpl<IndexBuffer> IndexBufferMetal;
typedef BufferMetalImpl<VertexBuffer> VertexBufferMetal;
BufferStorageMetal& StorageOf(GfxBuffer* buffer);

class VertexDeclarationMetal : public VertexDeclaration
{
public:
    explicit VertexDeclarationMetal(const VertexChannelsLayout& layout) : layout(layout) {}
    VertexChannelsLayout layout;
};

class VertexDeclarationCacheMetal final : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheMetal() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

// --- State objects: interned copies of the descriptions.
struct DeviceBlendState
{
    GfxBlendState desc;
};
struct DeviceDepthState
{
    GfxDepthState desc;
};
struct DeviceStencilState
{
    GfxStencilState desc;
};
struct DeviceRasterState
{
    GfxRasterState desc;
};

// The pipeline key; compared byte-wise, zero filler included.
struct PipelineKeyMetal
{
    const void* vertexProgram;
    const void* fragmentProgram;
    const void* declaration;
    const void* blend;
    uint32_t inputSlotMask;
    uint32_t channelMask;
    uint8_t slotChannels[ProgramVertexInputs::kInputSlotCount];
    uint8_t strides[4];
    uint64_t colorFormats[8];
    uint64_t depthFormat;
    uint64_t stencilFormat;
    uint32_t sampleCount;
    uint8_t depthWrite;
    uint8_t hasStencil;
    uint8_t defaultAttributes;
    uint8_t last;
};
typedef std::array<uint8_t, sizeof(PipelineKeyMetal)> PipelineKeyBytesMetal;

struct DepthStencilKeyMetal
{
    const void* depth;
    const void* stencil;
    uint8_t flipped;
    uint8_t hasDepth;
    uint8_t hasStencil;
};
typedef std::array<uint8_t, sizeof(DepthStencilKeyMetal)> DepthStencilKeyBytesMetal;

class GfxDeviceMetal final : public GfxThreadableDevice
{
public:
    explicit GfxDeviceMetal(const MTLDeviceRef& device);
    ~GfxDeviceMetal() override;

    // Return 0 and do nothing.
    virtual int Init() { return 0; }

    // --- Core and state.
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetProjectionFlipY(bool flip) override;
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override { m_Blend = state; }
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override { m_SRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool invert) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetFlippedWinding(bool flipped) override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_ProjectionAsGiven; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }
    bool IsValidState() override { return true; }
    bool ShouldSkipPresentAtFrameStart() override { return true; }
    void FinishRendering() override {}
    void RecreateResources() override {}
    void AcquireThreadOwnership() override {}
    void ReleaseThreadOwnership() override {}
    void ConfigureRenderSurface(RenderSurface*, int, int) override {}
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurface* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void* GetNativeGfxDevice() override { return GetMetalContext().device.get(); }
    int SetActiveDisplay(int) override { return 0; }

    // --- Draw path and state caches.
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     const ChannelAssigns& channels) override;
    MTLRenderPipelineStateRef GetPipelineStateMTL(const PipelineKeyMetal& key);
    MTLDepthStencilStateRef GetDepthStencilStateMTL(const DepthStencilKeyMetal& key);
    MTLSamplerStateRef GetSamplerStateMTL(const SamplerSettingsMetal& settings);
    bool BindTextureMTL(int stage, int unit, int samplerIndex, TextureID texture);
    size_t GetPipelineCacheSize() const { return m_Pipelines.size(); }

    // --- Programs and constants.
    void SetShadersThreadable(const GpuProgramsOfPass& programs) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderType stage) const override;
    void DestroySubProgram(SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferInfo(int, int) override {}
    void BeforeDrawCall() override;
    ConstantBufferRingMetal& Ring() { return m_Ring; }

    // --- Buffers and declarations.
    IndexBuffer* CreateIndexBuffer() override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    DynamicVBO* CreateDynamicVBO() override;

    // --- Textures and surfaces.
    void SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode, int anisoLevel,
                          bool hasMipMap, TextureColorSpace colorSpace, float mipBias) override;
    TextureID GetBoundTexture(int stage, int unit) const { return m_Textures[stage][unit]; }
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
    void* GetNativeTexturePointer(TextureID texture) override;
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurface* surface) override;
    void CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source) override;
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    void DiscardContents(RenderSurface*& surface) override;

    // --- Passes, frames and read-back.
    void SetRenderTargets(const RenderTargetSetup& setup) override;
    RenderSurface* GetActiveRenderColorSurface(int index) override;
    RenderSurface* GetActiveRenderDepthSurface() override;
    int GetActiveRenderTargetCount() override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return false; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth) override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                               int height) override;

    bool IsRasterDirty() const { return m_RasterDirty; }
    bool IsDepthStencilDirty() const { return m_DepthStencilDirty; }
    const MTLRenderPipelineStateRef& CurrentPipeline() const { return m_Pipeline; }
    void ApplyViewportAndScissor();

private:
    friend class GpuProgramMetal;
    void UploadTextureMTL(TextureID id, int kind, TextureFormat format, const uint8_t* data, size_t dataSize,
                          size_t faceSize, int width, int height, int depth, int mipCount, int colorSpace);
    void CreateSurfaceTextureMTL(RenderSurfaceMetal* surface, int pixelFormat);
    bool ReadPixelsMTL(RenderSurfaceMetal* surface, int x, int y, int w, int h, std::vector<uint8_t>& bytes,
                       int& rowBytes, TextureFormat& format);
    void NewFrameCommandBuffer();

    Matrix4x4f m_World, m_View, m_ProjectionAsGiven, m_DeviceProjection;
    mutable Matrix4x4f m_WorldView;
    mutable uint32_t m_MatrixDirty = 7;
    ConstantBufferRingMetal m_Ring;
    GpuProgram* m_Programs[kShaderTypeCount] = {};
    const GpuProgramParameterList* m_Params[kShaderTypeCount] = {};
    std::map<PipelineKeyBytesMetal, MTLRenderPipelineStateRef> m_Pipelines;
    PipelineKeyBytesMetal m_LastPipelineKey = {};
    MTLRenderPipelineStateRef m_LastPipelineState;
    bool m_HasLastPipelineKey = false;
    std::map<DepthStencilKeyBytesMetal, MTLDepthStencilStateRef> m_DepthStencilStates;
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    bool m_RasterDirty = true;
    bool m_DepthStencilDirty = true;
    int m_StencilRef = -1;
    MTLBufferRef m_BoundBuffers[4];
    int64_t m_BoundOffsets[4] = {-1, -1, -1, -1};
    TextureID m_Textures[kMetalTextureStages][kMetalTextureUnits] = {};
    bool m_TexturesDirty = true;
    MTLRenderPipelineStateRef m_Pipeline;
    std::map<std::array<uint8_t, sizeof(GfxBlendState)>, DeviceBlendState> m_BlendStates;
    std::map<std::array<uint8_t, sizeof(GfxDepthState)>, DeviceDepthState> m_DepthStates;
    std::map<std::array<uint8_t, sizeof(GfxStencilState)>, DeviceStencilState> m_StencilStates;
    std::map<std::array<uint8_t, sizeof(GfxRasterState)>, DeviceRasterState> m_RasterStates;
    VertexDeclarationCacheMetal m_Declarations;
    RectInt m_Viewport, m_Scissor;
    std::map<uint32_t, MTLSamplerStateRef> m_Samplers;
    MTLBufferRef m_DefaultAttributes;
    ChannelInfo m_DefaultChannel;
    int32_t m_FrameSeen = -1;
    bool m_OddNegativeScale = false;
    bool m_Wireframe = false;
    bool m_SRGBWrite = false;
};

// The factory of renderer 16: null (nothing made) without a device from the host.
GfxDevice* CreateGfxDeviceMetal();
void RegisterGfxDeviceMetalFactory();
// The graphics host answers rendering API 4 (this one) from now on.
void AnswerMetalAsSelectedAPI();
// Fills the global capabilities with the fixed values of this API.
void InitMetalCapabilities(const MTLDevice& device);
// The executing device when it is this back end's, else null.
GfxDeviceMetal* GetGfxDeviceMetal();

// --- Entry points the shell calls.
void StartFrameMTL(RenderSurface* color, RenderSurface* depth);
// The frame's command buffer (or none) for the shell to commit.
MTLCommandBufferRef EndFrameMTL();
MTLCommandBufferRef GetMetalFrameCommandBuffer();
void SetBackBufferMTL(RenderSurface* color, RenderSurface* depth);
void SetRenderTargetsMTL(const RenderTargetSetup& setup);
void EnsureRenderPassMTL();
void EndRenderPassMTL();
void EnsureCommandBufferMTL();
// Texture registry of the texture-ID map.
void RegisterTextureMTL(TextureID id, MTLTexture* texture);
void UnregisterTextureMTL(TextureID id);
MTLTexture* GetNativeTextureMTL(TextureID id);
TextureRecordMetal* GetTextureRecordMTL(TextureID id);
// Blocks of the texture-record pool in use (tests).
int GetTextureRecordPoolBlockCountMTL();
// Display wrapping: the shell's description of a display buffer.
struct DisplaySurfaceDescMetal
{
    int width = 0, height = 0, depth = 1, samples = 1;
    bool backBuffer = false;
};
// A record without storage (flag 0x40) of the description.
RenderSurface* ResetDisplaySurfaceMTL(bool isColor, const DisplaySurfaceDescMetal& desc);
// Fills (or allocates, when surface is null) a record for a display texture;
// with flag 0x40 as ResetDisplaySurfaceMTL. Samples are clamped to 1..4; the
// shell stores the texture in the record afterwards.
RenderSurface* InitDisplaySurfaceRecordMTL(RenderSurface* surface, bool isColor, TextureDimension dim, TextureID id,
                                           uint32_t flags, const DisplaySurfaceDescMetal& desc);
TextureID RegisterDisplayTextureMTL(RenderSurface* surface, const MTLTextureRef& texture);
void SetDisplayTextureMTL(TextureID id, const MTLTextureRef& texture);

// The final blit from an off-screen target to the system colour buffer.
struct FinalBlitMetal
{
    MTLFunctionRef vertexFunction, fragmentFunction;
    MTLBufferRef vertexBuffer, indexBuffer;
    MTLRenderPipelineStateRef pipeline;
    MTLVertexDescriptor vertexDescriptor;
    RenderSurfaceMetal* target = nullptr;
};
bool PrepareFinalBlitMTL(FinalBlitMetal& blit, MTLDevice& device, RenderSurfaceMetal* target);
void DrawFinalBlitMTL(FinalBlitMetal& blit, MTLDevice& device, TextureID source);
