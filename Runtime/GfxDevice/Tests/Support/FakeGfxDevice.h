#pragma once
// A recording graphics device for tests: no graphics API, every state-changing
// call appended to a call list, buffers and textures held in CPU memory,
// shared state objects cached by description, a switch for a lost device,
// settable renderer and capabilities, and fake GPU programs whose support is
// configurable. Tests of everything that draws build on it.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/Math/Matrix4x4.h"

// The numeric arguments of one recorded call. The common short lists live in
// place, so recording a call allocates nothing (frames of tens of thousands
// of calls are recorded in benchmarks); longer lists spill to the heap.
class FakeGfxCallArgs
{
public:
    typedef double value_type;
    typedef const double* const_iterator;
    typedef const double* iterator;

    FakeGfxCallArgs() = default;
    FakeGfxCallArgs(std::initializer_list<double> values)
    {
        for (double value : values)
            push_back(value);
    }

    void push_back(double value)
    {
        if (m_Size < kInline)
            m_Inline[m_Size] = value;
        else
        {
            if (m_Size == kInline)
                m_Spill.assign(m_Inline, m_Inline + kInline);
            m_Spill.push_back(value);
        }
        ++m_Size;
    }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    const double* data() const { return m_Size <= kInline ? m_Inline : m_Spill.data(); }
    const double* begin() const { return data(); }
    const double* end() const { return data() + m_Size; }
    double operator[](size_t index) const { return data()[index]; }
    double at(size_t index) const
    {
        if (index >= m_Size)
            throw std::out_of_range("FakeGfxCallArgs::at");
        return data()[index];
    }
    operator std::vector<double>() const { return std::vector<double>(begin(), end()); }

    friend bool operator==(const FakeGfxCallArgs& a, const FakeGfxCallArgs& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const FakeGfxCallArgs& a, const std::vector<double>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<double>& a, const FakeGfxCallArgs& b) { return b == a; }

private:
    static const size_t kInline = 6;
    double m_Inline[kInline] = {};
    size_t m_Size = 0;
    std::vector<double> m_Spill;
};

// One recorded call: its slot name (a literal of the fake) and its numeric
// arguments in order.
struct FakeGfxCall
{
    std::string_view name;
    FakeGfxCallArgs args;
};

// Buffers live in CPU memory; UpdateBuffer copies, BeginBufferWrite maps.
class FakeVertexBuffer : public VertexBuffer
{
public:
    std::vector<uint8_t> data;
    int usage = -1;
    int mode = -1;
    int updates = 0;
    std::string name;
};

class FakeIndexBuffer : public IndexBuffer
{
public:
    std::vector<uint8_t> data;
    int usage = -1;
    int mode = -1;
    int updates = 0;
    std::string name;
};

struct FakeTexture
{
    int width = 0;
    int height = 0;
    int depth = 1;
    TextureFormat format = 0;
    int mipCount = 0;
    std::vector<uint8_t> data;
    std::string name;
};

// The fake's surface record: the base part plus a marker the fake checks.
struct FakeRenderSurface : RenderSurfaceBase
{
    uint32_t platformCreated;
    RenderTextureFormat platformFormat;
};

class FakeDynamicVBO : public DynamicVBO
{
public:
    void NewFrame(uint32_t frame) override { frames.push_back(frame); }
    std::vector<uint32_t> frames;

protected:
    // Gives no storage: chunks fail and draw nothing.
    void* MapVertexStorage(uint32_t, DynamicVBOChunk&) override { return nullptr; }
    void* MapIndexStorage(uint32_t, DynamicVBOChunk&) override { return nullptr; }
    void DrawChunkBuffers(DynamicVBOChunk&, const ChannelAssigns&, uint32_t, VertexDeclaration*,
                          DrawBuffersRange&, uint32_t) override {}
    void CommitChunk(DynamicVBOChunk&, uint32_t, uint32_t) override {}
};

class FakeGfxDevice : public GfxThreadableDevice
{
public:
    explicit FakeGfxDevice(int renderer = kGfxRendererOpenGLES3x);
    ~FakeGfxDevice() override;

    // --- Test controls.
    const std::vector<FakeGfxCall>& GetCalls() const
    {
        SyncCalls();
        return m_Calls;
    }
    void ClearCalls()
    {
        m_LogCount = m_LogArgCount = 0;
        m_Calls.clear();
        m_SyncedArgs = 0;
        m_AllRanges.clear();
    }
    int CountCalls(const char* name) const;
    // The names of the recorded calls joined with ',' (e.g. "BeginFrame,Clear").
    std::string CallNames() const;
    const FakeGfxCall* FindLastCall(const char* name) const;

    void SetValidState(bool valid) { m_Valid = valid; }
    // What HandleInvalidState answers; true also makes the device valid again.
    void SetRecoverable(bool recoverable) { m_Recoverable = recoverable; }
    void SetRenderer(int renderer) { m_Renderer = renderer; }
    void SetThreadable(bool threadable) { m_IsThreadable = threadable; }
    // Answers as a device whose asynchronous commands run later (they still run at once).
    void SetDefersAsyncCommands(bool defers) { m_DefersAsyncCommands = defers; }
    void SetPlatformSurfaceCreation(bool succeeds) { m_PlatformSurfacesSucceed = succeeds; }
    void SetSkipPresentAtFrameStart(bool skip) { m_SkipPresent = skip; }
    void SetDeviceLevel(int level) { m_DeviceLevel = level; }
    // CreateDynamicVBO makes a GenericDynamicVBO over the fake's buffers
    // (buffer mode 2, 1 MiB and 64 KiB minimums) in place of the failing fake.
    void SetGenericDynamicVBO(bool generic) { m_GenericDynamicVBO = generic; }

    // --- Inspection.
    int GetCreatedStateCount() const;
    const GfxBlendState* GetCurrentBlend() const;
    const GfxDepthState* GetCurrentDepth() const;
    const GfxStencilState* GetCurrentStencil() const;
    const GfxRasterState* GetCurrentRaster() const;
    int GetCurrentStencilRef() const { return m_StencilRef; }
    bool GetFlippedWinding() const { return m_FlippedWinding; }
    // Front faces are clockwise when the winding flag equals the user
    // backface flag.
    bool IsFrontFaceClockwise() const { return m_FlippedWinding == m_UserBackface; }
    const FakeTexture* FindTexture(TextureID id) const;
    int GetTextureCount() const { return int(m_Textures.size()); }
    int GetLiveBufferCount() const { return m_LiveBuffers; }
    int GetDeclarationCreateCount() const;
    FakeDynamicVBO* GetFakeDynamicVBO() const { return m_LastDynamicVBO; }
    const std::vector<DrawBuffersRange>& GetLastDrawRanges() const { return m_LastRanges; }
    int GetLastDrawStreamCount() const { return m_LastStreamCount; }
    // Every range of every DrawBuffers call, in order, and what the last call bound.
    const std::vector<DrawBuffersRange>& GetAllDrawRanges() const { return m_AllRanges; }
    const VertexStreamSource& GetLastDrawStream() const { return m_LastStream; }
    IndexBuffer* GetLastDrawIndexBuffer() const { return m_LastIndexBuffer; }
    VertexDeclaration* GetLastDrawDeclaration() const { return m_LastDeclaration; }
    const RenderTargetSetup& GetRenderTargets() const { return m_Targets; }
    // What the last SetShadersThreadable or SetShadersMainThread received.
    const GpuProgramsOfPass& GetLastShaders() const { return m_LastShaders; }

    // --- The interface.
    int GetDeviceLevel() const override { return m_DeviceLevel; }
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool invert) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }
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
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShadersThreadable(const GpuProgramsOfPass& programs) override;
    // Not threadable: recorded (the programs are kept for inspection);
    // threadable: the base's refusal.
    void SetShadersMainThread(const GpuProgramsOfPass& programs) override;
    bool IsShaderActive(ShaderType stage) const override;
    void DestroySubProgram(SubProgram* subProgram) override;
    IndexBuffer* CreateIndexBuffer() override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     const ChannelAssigns& channels) override;
    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    void DiscardContents(RenderSurface*& surface) override;
    RenderSurface* GetActiveRenderColorSurface(int index) override;
    RenderSurface* GetActiveRenderDepthSurface() override;
    int GetActiveRenderTargetCount() override;
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurface* surface) override;
    void ConfigureRenderSurface(RenderSurface* surface, int mode, int value) override;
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
    bool ShouldSkipPresentAtFrameStart() override { return m_SkipPresent; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return m_Valid; }
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void RecreateResources() override;
    void SetStereoTarget(int eye) override;
    int SetActiveDisplay(int display) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    DynamicVBO* CreateDynamicVBO() override;

private:
    struct StateCache;
    class DeclarationCache;

    // Names are literals: their length is known where they are written.
    void Record(std::string_view name, std::initializer_list<double> args = {});
    void Record(std::string_view name, const double* args, size_t count);
    // Brings m_Calls up to date with the log.
    void SyncCalls() const;

    // Calls are logged compactly (frames of tens of thousands of calls are
    // recorded in benchmarks) and turned into FakeGfxCall records when read.
    struct LoggedCall
    {
        const char* name;
        uint32_t nameLength;
        uint32_t argCount;
    };
    std::vector<LoggedCall> m_Log;
    std::vector<double> m_LogArgs;
    size_t m_LogCount = 0;
    size_t m_LogArgCount = 0;
    mutable std::vector<FakeGfxCall> m_Calls;
    mutable size_t m_SyncedArgs = 0;
    std::unique_ptr<StateCache> m_States;
    std::unique_ptr<DeclarationCache> m_Declarations;
    std::map<TextureID, FakeTexture> m_Textures;
    bool m_Valid = true;
    bool m_Recoverable = true;
    bool m_PlatformSurfacesSucceed = true;
    bool m_SkipPresent = true;
    bool m_SRGBWrite = false;
    bool m_Wireframe = false;
    bool m_FlippedWinding = false;
    bool m_ScissorEnabled = false;
    int m_DeviceLevel = 0;
    int m_StencilRef = 0;
    int m_LiveBuffers = 0;
    bool m_ShaderActive[kShaderTypeCount] = {};
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    Matrix4x4f m_DeviceProjection;
    mutable Matrix4x4f m_WorldView;
    RectInt m_Viewport;
    RectInt m_Scissor;
    RenderTargetSetup m_Targets;
    GpuProgramsOfPass m_LastShaders;
    std::vector<DrawBuffersRange> m_LastRanges;
    int m_LastStreamCount = 0;
    std::vector<DrawBuffersRange> m_AllRanges;
    VertexStreamSource m_LastStream;
    IndexBuffer* m_LastIndexBuffer = nullptr;
    VertexDeclaration* m_LastDeclaration = nullptr;
    FakeDynamicVBO* m_LastDynamicVBO = nullptr;
    bool m_GenericDynamicVBO = false;
    const void* m_CurrentBlend = nullptr;
    const void* m_CurrentDepth = nullptr;
    const void* m_CurrentStencil = nullptr;
    const void* m_CurrentRaster = nullptr;
};

// Capabilities of an OpenGL ES 3 device of the given level and version.
void FillFakeGraphicsCapabilities(GraphicsCapabilities& caps, int level, int major, int minor);

// --- Fake GPU programs: the factories a back end would register, making
// programs whose support the test chooses.
class FakeGpuProgram : public GpuProgram
{
public:
    FakeGpuProgram(int kind, int programType) : m_Kind(kind), m_ProgramType(programType) {}
    void ApplyGpuProgram(const uint8_t*) override { ++applyCount; }
    int GetKind() const { return m_Kind; } // 0 GLSL, 1 Metal
    int GetProgramType() const { return m_ProgramType; }
    int applyCount = 0;

private:
    int m_Kind;
    int m_ProgramType;
};
// Installs the GLSL and Metal factories; programs made afterwards are
// supported or not as set, and fill the output's vertex inputs with channel 0
// at slot 0.
void InstallFakeGpuProgramFactories(bool supported);
void SetFakeGpuProgramSupport(bool supported);
int GetFakeGpuProgramCreateCount();
void RemoveFakeGpuProgramFactories();

// Forgets the calls recorded so far (for code that cannot see the class).
void ClearFakeGfxDeviceCalls(GfxDevice& device);

// Registers a factory for the renderer that makes FakeGfxDevices (allocated
// under kMemGfxDevice); the last one made is kept for inspection.
void RegisterFakeGfxDeviceFactory(int renderer);
FakeGfxDevice* GetLastCreatedFakeGfxDevice();

// Makes a fake device, installs it as the main-thread device with fresh
// capabilities and a texture-ID map, and undoes all of it at the end.
class ScopedFakeGfxDevice
{
public:
    explicit ScopedFakeGfxDevice(int renderer = kGfxRendererOpenGLES3x);
    ~ScopedFakeGfxDevice();
    FakeGfxDevice& operator*() { return *m_Device; }
    FakeGfxDevice* operator->() { return m_Device; }
    FakeGfxDevice& Get() { return *m_Device; }

private:
    FakeGfxDevice* m_Device;
};
