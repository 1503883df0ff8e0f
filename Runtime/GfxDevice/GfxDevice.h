#pragma once
// The graphics device interface: the one road from the engine to the graphics
// API. Everything that renders calls these virtual operations; a back end (the
// OpenGL ES device, the Metal device, the recording client, the test fake)
// overrides what it supports and inherits the rest. Every device implements
// the pure operations; the others have a base body: a neutral default or
// behaviour shared by all back ends (base state, texture IDs, render
// surfaces, stats).
//
// Which device a caller reaches is settled by GfxDeviceSetup.h. All
// operations are called from one thread at a time; CreateTextureID and
// CreateComputeBufferID are safe from any thread. Matrices are column-major;
// rectangles are {x, y, width, height} in pixels.
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct ColorRGBAf;
class ShaderPropertySheet;
class GpuProgram;
class GpuProgramParameterList;
class SubProgram;
class CreateGpuProgramOutput;
class ChannelAssigns;
class VertexDeclaration;
class ThreadSharedObject;
class ImageReference;
class ImmediateModeState;
class DynamicBatchVertexSource;
struct JobFence;
struct GeometryJobData;
struct GfxPresentParams;
struct GpuProgramsOfPass;
struct ComputeProgramResources;
struct ComputeResourceBindings;
struct GpuSkinningInfo;

typedef void* ComputeProgramHandle;
typedef void* ConstantBufferHandle;
typedef void* GPUSkinPoseBuffer;
typedef void (*GeometryJobFunc)(GeometryJobData* data);

// Render plug-in callback run on the executing device.
typedef void (*RenderPluginEventCallback)(int eventId);

// --- Device buffers. The base keeps every buffer a back end creates in the
// list of its kind (LinkBuffer/UnlinkBuffer) so the back end can walk them.

enum GfxBufferKind : int32_t
{
    kGfxBufferVertex = 0,
    kGfxBufferIndex = 1,
};

class GfxBuffer;

struct GfxBufferListNode
{
    GfxBufferListNode* prev;
    GfxBufferListNode* next;
    GfxBuffer* owner; // null in a list head
};

class GfxBuffer
{
public:
    explicit GfxBuffer(GfxBufferKind kind) : m_Kind(kind)
    {
        m_Link.prev = m_Link.next = &m_Link;
        m_Link.owner = this;
    }
    virtual ~GfxBuffer() {}
    GfxBufferKind GetKind() const { return m_Kind; }
    bool IsLinked() const { return m_Link.next != &m_Link; }

private:
    friend class GfxDevice;
    GfxBufferKind m_Kind;
    GfxBufferListNode m_Link;
};

class VertexBuffer : public GfxBuffer
{
public:
    VertexBuffer() : GfxBuffer(kGfxBufferVertex) {}
};

class IndexBuffer : public GfxBuffer
{
public:
    IndexBuffer() : GfxBuffer(kGfxBufferIndex) {}
};

// --- Render surfaces: the part of a back end's surface record the base reads.
// A back end's record starts with this and is RenderSurfaceStructMemorySize
// bytes long; records are plain data, allocated zero-filled.

enum RenderSurfaceFlags : uint32_t
{
    kSurfaceCreateMipmap = 1u << 1,
    kSurfaceCreateFailed = 1u << 6, // the platform part could not be made
    kSurfaceCreateAutoGenMips = 1u << 7,
};

struct RenderSurfaceBase
{
    TextureID textureID;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t samples;
    uint32_t flags;
    TextureDimension dim;
    int32_t loadAction;
    int32_t storeAction;
    bool colorSurface;
    bool backBuffer;
    RenderTextureFormat format;
};
typedef RenderSurfaceBase RenderSurface;

struct RenderTargetSetup
{
    RenderSurface* color[kMaxColorTargets] = {};
    RenderSurface* depth = nullptr;
    // Load and store actions per colour slot and for depth (the surfaces'
    // pending actions, moved here when they are bound).
    int32_t colorLoadAction[kMaxColorTargets] = {};
    int32_t colorStoreAction[kMaxColorTargets] = {};
    int32_t depthLoadAction = 0;
    int32_t depthStoreAction = 0;
    int32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubemapFace = -1;
    uint32_t flags = 0;
};

// --- Per-frame dynamic geometry (DynamicVBO.h): created once per device by
// CreateDynamicVBO.

// Default vertex stream (GetDefaultVertexStream): a buffer of 8-byte vertices.
struct DefaultVertexStream
{
    VertexBuffer* buffer;
    uint32_t stride;
};

struct SparseTextureInfo
{
    int32_t tileWidth;
    int32_t tileHeight;
};

class GfxDevice
{
public:
    GfxDevice();
    // Ends all geometry jobs and deletes the dynamic VBO; buffers still listed
    // belong to the back end and are only unhooked.
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // --- Device state. InvalidateState forgets every cached state so the next
    // set of each kind reaches the API; the plug-in pair brackets native
    // drawing by outside code (the base invalidates on both).
    virtual void InvalidateState();
    virtual void BeforePluginRender();
    virtual void AfterPluginRender();
    // The back end's capability level (0 in the base).
    virtual int GetDeviceLevel() const;
    virtual void SetDeviceParameter(int value);
    // clearFlags: bit 0 colour, bit 1 depth, bit 2 stencil.
    virtual void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) = 0;
    virtual void SetProjectionFlipY(bool flip);
    // State objects are owned and cached by the device: equal descriptions
    // give the same pointer, which callers keep and set as often as they like.
    virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    // Bits the deferred lighting passes OR into every stencil reference.
    virtual void SetStencilRefExtraBits(int bits);
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    // The user's request to invert culling, combined with SetFlippedWinding.
    virtual void SetUserBackfaceMode(bool invert) = 0;
    // -1 lets each raster state choose; otherwise overrides its cull mode.
    virtual void SetForceCullMode(int cullMode) = 0;
    virtual void SetWireframe(bool wire) = 0;
    virtual bool GetWireframe() const = 0;

    // --- Transforms (column-major). SetViewMatrix also resets the world
    // matrix to identity; the device projection is what the API receives.
    // SetWorldMatrixAndType sets the world matrix, then the winding from bit 2
    // of the transform type.
    virtual void SetWorldMatrixAndType(const Matrix4x4f& world, uint32_t transformType);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    virtual const Matrix4x4f& GetWorldViewMatrix() const = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual const Matrix4x4f& GetViewMatrix() const = 0;
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const = 0;
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool glConvention, bool invertY) const;
    virtual void SetLODFade(float value);
    // The world matrix mirrors geometry (negative scale).
    virtual void SetFlippedWinding(bool flipped) = 0;

    // --- Viewport and scissor, in pixels; SetScissorRect enables scissoring.
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    // --- Texture bindings, shader properties and programs.
    virtual void SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings) = 0;
    virtual void SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode,
                                  int anisoLevel, bool hasMipMap, TextureColorSpace colorSpace, float mipBias) = 0;
    // Applies a sheet. A recording device copies it for the Copied form and
    // may keep a counted reference for the Shared form (the base forwards
    // Shared to Copied).
    virtual void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) = 0;
    virtual void SetShaderPropertiesShared(const ShaderPropertySheet& properties);
    virtual GpuProgram* CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                         CreateGpuProgramOutput& output);
    // Binds the programs of a pass on a device that is not threadable.
    virtual void SetShadersMainThread(const GpuProgramsOfPass& programs) = 0;
    virtual bool IsShaderActive(ShaderType stage) const = 0;
    // Both destroy and free; null is ignored.
    virtual void DestroySubProgram(SubProgram* subProgram) = 0;
    virtual void DestroyGpuProgram(GpuProgram* program);
    virtual void SetConstantBufferInfo(int id, int size);

    // --- Buffers and draws. BeginBufferWrite answers writable memory for the
    // range, or null when unavailable.
    virtual IndexBuffer* CreateIndexBuffer();
    virtual VertexBuffer* CreateVertexBuffer();
    virtual void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data,
                              uint32_t flags);
    virtual void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size);
    virtual void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten);
    virtual void DeleteBuffer(GfxBuffer* buffer);
    // One declaration per distinct layout, cached by the back end.
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout);
    virtual void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                             const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                             const ChannelAssigns& channels);

    // --- Geometry jobs (GeometryJobs.h), dynamic batching (DynamicBatching.h)
    // and batch statistics.
    virtual void ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count);
    virtual void ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count,
                                                int primitiveType, DynamicVBOChunkHandle* chunk);
    virtual void EndGeometryJob(GeometryJobHandle handle);
    virtual void EndGeometryJobFrame();
    virtual void AddBatchStats(int primitives, int vertices, int extra);
    virtual void BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                                      VertexDeclaration* declaration, int maxVertices, int maxIndices,
                                      GfxPrimitiveType topology);
    virtual void DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices,
                                  uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                  uint32_t indexCount, uint32_t transformFlags);
    virtual void EndDynamicBatching(uint32_t transformType);
    virtual void AddDrawCallStats(int primitives, int vertices, int extra);
    virtual void AddSetPassStats();

    // --- Thread-shared data: each drops one reference, destroying the object
    // at zero.
    virtual void ReleaseVertexData(ThreadSharedObject* data);
    virtual void ReleaseSharedTextureData(ThreadSharedObject* data);
    virtual void ReleaseAsyncCommandArg(ThreadSharedObject* arg);

    // --- GPU skinning (the base makes no pose buffers).
    virtual GPUSkinPoseBuffer CreateGPUSkinningPoseBuffer();
    virtual void DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer);
    virtual void UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount);
    virtual void SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination);

    // --- Render targets and surfaces. The base makes a surface record with
    // AllocRenderSurface and its platform part with the Create*Platform
    // operations; the Ignore* operations tell surface tracking that contents
    // need not be kept.
    virtual void SetRenderTargets(const RenderTargetSetup& setup) = 0;
    virtual RenderSurface* CreateRenderColorSurface(TextureID texture, int width, int height, int samples,
                                                    int depth, TextureDimension dim, RenderTextureFormat format,
                                                    uint32_t createFlags);
    virtual RenderSurface* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                    TextureDimension dim, DepthBufferFormat format,
                                                    uint32_t createFlags);
    virtual void DestroyRenderSurface(RenderSurface*& surface);
    // Multisample resolve.
    virtual void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) = 0;
    virtual void ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth);
    virtual void DiscardContents(RenderSurface*& surface) = 0;
    virtual RenderSurface* GetActiveRenderColorSurface(int index) = 0;
    virtual RenderSurface* GetActiveRenderDepthSurface() = 0;
    virtual int GetActiveRenderTargetCount() = 0;
    // The size of active colour surface 0.
    virtual int GetCurrentTargetWidth();
    virtual int GetCurrentTargetHeight();
    virtual RenderSurface* GetBackBufferColorSurface();
    virtual RenderSurface* GetBackBufferDepthSurface();
    virtual void SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth);
    // Bytes of the back end's surface record (RenderSurfaceBase first).
    virtual size_t RenderSurfaceStructMemorySize(bool colorSurface) = 0;
    virtual RenderSurface* AllocRenderSurface(bool colorSurface);
    virtual void DeallocRenderSurface(RenderSurface* surface);
    virtual bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) = 0;
    virtual bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) = 0;
    virtual void DestroyRenderSurfacePlatform(RenderSurface* surface) = 0;
    // Copies the whole record (RenderSurfaceStructMemorySize bytes).
    virtual void CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source);
    // True when both sides are at most the maximum render-texture size.
    virtual bool IsRenderTargetConfigValid(int width, int height, int colorFormat, int depthFormat);
    virtual void ConfigureRenderSurface(RenderSurface* surface, int mode, int value) = 0;

    // --- Textures. IDs come from a process-wide counter (first value 1,
    // 0 means none) and are safe to create from any thread.
    virtual TextureID CreateTextureID();
    virtual void FreeTextureID(TextureID texture);
    virtual void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim);
    virtual void UnregisterNativeTexture(TextureID texture);
    virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size,
                                 int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                 TextureUsageMode usage, TextureColorSpace colorSpace) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x,
                                        int y, int width, int height, TextureFormat format,
                                        TextureColorSpace colorSpace) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize,
                                   int side, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                   TextureColorSpace colorSpace) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                 int depth, TextureFormat format, int mipCount, uint32_t uploadFlags) = 0;
    virtual void DeleteTexture(TextureID texture) = 0;
    // The base answers a 1x1 tile and ignores tile uploads.
    virtual SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                  int mipCount, TextureColorSpace colorSpace);
    virtual void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                         size_t size, int rowBytes);

    // --- Frames and the device's life. The frame loop presents a frame left
    // unpresented at the start of the next one unless
    // ShouldSkipPresentAtFrameStart answers true. IsValidState is false while
    // the device is lost; HandleInvalidState tries to recover and answers
    // whether the device is usable again.
    virtual bool ShouldSkipPresentAtFrameStart() = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    // The base presents with PresentFrame whatever params say.
    virtual void PresentFrameWithParams(const GfxPresentParams* params);
    // The player's timings of the frame the next present shows, set on the
    // main thread before it presents; the threaded client carries its copy
    // to the worker with the present, so the worker's device never reads the
    // record the main thread goes on writing.
    void SetPresentFrameTimings(const PlayerFrameTimings& timings) { m_PresentFrameTimings = timings; }
    const PlayerFrameTimings& GetPresentFrameTimings() const { return m_PresentFrameTimings; }
    // Creates the dynamic VBO if needed and moves it to the frame.
    virtual void AdvanceDynamicVBOFrame(uint16_t frame);
    virtual bool IsValidState() = 0;
    virtual bool HandleInvalidState();
    // Resets the device executing the API calls; a recording device forwards
    // it at once to that device. The base has nothing to reset.
    virtual void ResetExecutingDevice();
    // Returns when the GPU has finished all submitted work.
    virtual void FinishRendering() = 0;
    // CPU fences order main-thread work against the executing device; the
    // base has none (0) and never waits.
    virtual uint32_t InsertCPUFence();
    virtual void WaitOnCPUFence(uint32_t fence);
    // Between the two, the calling thread may use the native context.
    virtual void AcquireThreadOwnership() = 0;
    virtual void ReleaseThreadOwnership() = 0;

    // --- Immediate mode (ImmediateMode.h).
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int unit, float x, float y, float z);
    virtual void ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs);
    virtual void ImmediateEnd();

    // --- Read-back and copies; the bool answers are true on success.
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) = 0;
    virtual bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                               int destY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                                       int height) = 0;

    // --- Around each draw: BeforeDrawCall applies everything pending
    // (matrices, built-in parameters, state).
    virtual void BeforeDrawCall() = 0;
    virtual void SetActiveContext(void* nativeContext);

    // --- Frame statistics (GfxDeviceStats.h).
    virtual void ResetFrameStats();
    virtual void BeginFrameStats();
    virtual void EndFrameStats();
    virtual void SaveStats();
    virtual void RestoreStats();
    virtual void SetGlobalDepthBias(float bias, float slopeBias);

    // --- Debug names of API objects (no effect in the base).
    virtual void SetTextureName(TextureID texture, const char* name);
    virtual void SetRenderSurfaceName(RenderSurface* surface, const char* name);
    virtual void SetBufferName(GfxBuffer* buffer, const char* name);
    virtual void SetGpuProgramName(GpuProgram* program, const char* name);

    // --- Native objects and plug-in events.
    // Rebuilds device objects after the native context was lost.
    virtual void RecreateResources() = 0;
    virtual RenderTextureFormat GetDefaultRTFormat() const;
    virtual RenderTextureFormat GetDefaultHDRRTFormat() const;
    virtual void* GetNativeGfxDevice();
    virtual void* GetNativeTexturePointer(TextureID texture);
    // A render plug-in event runs on the executing device, bracketed by
    // BeforePluginRender and AfterPluginRender.
    virtual void InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId);

    // --- Compute, random-write targets and draws without buffers (neutral in
    // the base). Compute buffer IDs come from a second process-wide counter,
    // safe from any thread.
    virtual ComputeBufferID CreateComputeBufferID();
    virtual void FreeComputeBufferID(ComputeBufferID id);
    virtual void SetComputeBufferData(ComputeBufferID id, const void* data, size_t size);
    virtual void GetComputeBufferData(ComputeBufferID id, void* destination, size_t size);
    virtual void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination,
                                        uint32_t destinationOffset);
    virtual void SetRandomWriteTargetTexture(int index, TextureID texture);
    virtual void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer);
    virtual void ClearRandomWriteTargets();
    virtual bool HasRandomWriteTargets();
    virtual ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t size);
    virtual void DestroyComputeProgram(ComputeProgramHandle& program);
    virtual void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                                bool preResolved);
    virtual void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers);
    virtual void DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers);
    virtual void CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags);
    virtual void DestroyComputeBuffer(ComputeBufferID id);
    virtual void SetComputeUniform(ComputeProgramHandle program, int parameter, size_t count, const void* data);
    virtual void UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                              const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                              const int* bindPoints);
    virtual void UpdateComputeResources(const ComputeResourceBindings& bindings);
    // Readies a program for dispatch; a device may replace the handle.
    virtual void PrepareComputeProgram(ComputeProgramHandle& program);
    virtual void DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z);
    virtual void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount);
    virtual void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                          uint32_t argsOffset);

    // --- Stereo and displays. eye: 0 left or mono, 1 right.
    virtual void SetStereoTarget(int eye);
    // A value callers mix into cache keys; a recording device answers what
    // its executing device gave when the client was made.
    virtual uint64_t GetDeviceIdentityKey();
    virtual int SetActiveDisplay(int display);

    // --- Asynchronous upload (AsyncUploadManager.h) and work after a fence.
    virtual void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB);
    virtual void SyncAsyncResourceUpload(void* request, int fence, int bufferSizeMB);
    // Copies the whole built-in parameter block.
    virtual void CopyBuiltinParamsFrom(const GfxDevice& other);
    // Waits for the fence if set, then calls callback(userData); see
    // RunsAsyncCommandsAtOnce.
    virtual void ExecuteAsync(void (*callback)(void* userData), void* userData, JobFence& fence);
    virtual DynamicVBO* CreateDynamicVBO() = 0;

    // --- Non-virtual members shared by every back end.

    // Creates the dynamic VBO with CreateDynamicVBO on first use.
    DynamicVBO& GetDynamicVBO();
    bool HasDynamicVBO() const { return m_DynamicVBO != nullptr; }
    // Deletes it; back ends call this before their context goes away.
    void ReleaseDynamicVBO();
    // Moves a buffer to the head of its kind's list; UnlinkBuffer removes it.
    void LinkBuffer(GfxBuffer* buffer);
    void UnlinkBuffer(GfxBuffer* buffer);
    // Calls visit for every linked buffer of a kind, most recently linked first.
    template<class Visit>
    void ForEachBuffer(GfxBufferKind kind, Visit visit)
    {
        GfxBufferListNode* head = &m_BufferLists[kind];
        for (GfxBufferListNode* node = head->next; node != head;)
        {
            GfxBufferListNode* next = node->next;
            visit(node->owner);
            node = next;
        }
    }
    // Deletes both default streams through DeleteBuffer and resets the
    // immediate-mode state (back ends call it from their destructors).
    void DestroyImmediateModeAndDefaultStreams();
    // kind 0: {0xFFFFFFFF, 0} per vertex, kind 1: {0x00FF0000, 0x000000FF};
    // holds at least max(vertexCount, 1) vertices (refilled with the next
    // power of two when short). The buffer is null when the device makes none.
    DefaultVertexStream GetDefaultVertexStream(int kind, int vertexCount);
    // Bit 2 reloads textures, bit 1 logs that shaders cannot be reloaded,
    // bit 0 recreates render textures (the hooks in GfxDeviceSetup.h).
    void ReloadResourcesAfterContextLoss(uint32_t flags);
    // Geometry-job handles of this frame (the scheduling code allocates them).
    GeometryJobHandle AllocateGeometryJobHandle();
    bool IsGeometryJobHandleLive(GeometryJobHandle handle) const;

    // Between bottom-left and top-left origin inside a target of that height.
    static void FlipRectY(RectInt& rect, int height);

    // --- Base state.
    int GetRenderer() const { return m_Renderer; }
    bool IsInsideFrame() const { return m_InsideFrame; }
    bool IsThreadable() const { return m_IsThreadable; }
    // Whether ExecuteAsync calls its callback before it returns, on the
    // calling thread (the base does): what the callback reads cannot change
    // under it, so callers may hand it live objects instead of copies.
    bool RunsAsyncCommandsAtOnce() const { return !m_DefersAsyncCommands; }
    int GetDeviceParameter() const { return m_DeviceParameter; }
    int GetStencilRefExtraBits() const { return m_StencilRefExtraBits; }
    bool GetProjectionFlipY() const { return m_ProjectionFlipped; }
    bool GetUserBackface() const { return m_UserBackface; }
    int GetForcedCullMode() const { return m_ForcedCullMode; }
    float GetGlobalDepthBias() const { return m_GlobalDepthBias; }
    float GetGlobalSlopeDepthBias() const { return m_GlobalSlopeDepthBias; }
    BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParams; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParams; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    // The immediate-mode current attributes (normal, colour, texture coordinates).
    const float* GetImmediateCurrentNormal() const;
    const float* GetImmediateCurrentColor() const;
    ImmediateModeState& Immediate();

protected:
    // Program records the back ends use for their bound programs.
    struct ProgramRecord
    {
        int32_t id = -1;
        int16_t first = 0;
        int16_t second = 0;
        int32_t value = 0;
    };

    BuiltinShaderParamValues m_BuiltinParams;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    PlayerFrameTimings m_PresentFrameTimings = {};
    bool m_InsideFrame = false;
    bool m_RecordingFlag = false;
    bool m_IsThreadable = false;
    bool m_DefersAsyncCommands = false; // set by a device whose ExecuteAsync runs later
    int32_t m_BackEndState = -1;
    VertexBuffer* m_DefaultStreams[2] = {};
    size_t m_DefaultStreamBytes[2] = {};
    ProgramRecord m_ProgramRecords[kShaderTypeCount];
    ProgramRecord* m_ActivePrograms[kShaderTypeCount];
    float m_GlobalDepthBias = 0.0f;
    float m_GlobalSlopeDepthBias = 0.0f;
    int32_t m_StencilRefExtraBits = 0;
    bool m_ProjectionFlipped = false;
    bool m_UserBackface = false;
    int32_t m_ForcedCullMode = -1;
    int32_t m_Renderer = 0;
    int32_t m_DeviceParameter = 0;
    int32_t m_BackEndValue = 0;
    RenderSurface* m_BackBufferColor = nullptr;
    RenderSurface* m_BackBufferDepth = nullptr;

private:
    struct Internal; // immediate-mode state and the geometry-job table
    Internal* m_Internal;
    DynamicVBO* m_DynamicVBO = nullptr;
    GfxBufferListNode m_BufferLists[2];
};

// A device that may execute on the graphics worker thread: the OpenGL ES and
// Metal devices derive from it.
class GfxThreadableDevice : public GfxDevice
{
public:
    GfxThreadableDevice();
    // Called once the device exists; nothing to do in either back end.
    virtual void OnDeviceCreated();
    // Binds the programs of a pass from what GraphicsHelper prepared.
    virtual void SetShadersThreadable(const GpuProgramsOfPass& programs) = 0;
    // Threadable devices refuse the main-thread road with an error.
    void SetShadersMainThread(const GpuProgramsOfPass& programs) override;
};
