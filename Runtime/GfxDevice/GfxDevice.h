#pragma once
// The graphics device interface: the one road from the engine to the graphics
// API. Everything that renders calls these virtual operations; a back end (the
// OpenGL ES device, the Metal device, the recording client, the test fake)
// overrides what it supports and inherits the rest. The operations keep a
// fixed order (the number beside each is its slot); "pure" slots every device
// implements, the others have a base body: a neutral default or behaviour
// shared by all back ends (base state, texture IDs, render surfaces, stats).
//
// Which device a caller reaches is settled by GfxDeviceSetup.h. All slots are
// called from one thread at a time; CreateTextureID and CreateComputeBufferID
// are safe from any thread.
//
// The back-end documents name some slots differently; both names, by slot:
//   0 ~GfxDevice = Destructor                1 DeleteGfxDevice = DeletingDestructor
//   3 BeforePluginRender = FlushPendingState 4 AfterPluginRender = ReapplyAllState
//   6 SetDeviceParameter = SetDeviceIntSetting
//   18 SetStencilRefExtraBits = SetStateTag  21 SetUserBackfaceMode = SetUserWindingFlip
//   22 SetForceCullMode = SetCullModeOverride 36 SetFlippedWinding = SetOddNegativeScale
//   45 SetShaderPropertiesCopied = SetShaderPropertySheet
//   46 SetShaderPropertiesShared = SetShaderPropertySheetCopied (the back-end list swaps which of the
//      two copies; here 45 copies and 46 may keep a counted reference)
//   61 ScheduleGeometryJobs = AddGeometryJobs 62 ScheduleDynamicVBOGeometryJobs = AddDynamicVBOGeometryJobs
//   63 EndGeometryJob = SyncGeometryJobFence  64 EndGeometryJobFrame = SyncAllGeometryJobs
//   65 AddBatchStats = AddBatchingStats       69 AddDrawCallStats = AddStaticBatchStats
//   70 AddSetPassStats = IncrementDrawCalls   71 ReleaseVertexData = ReleaseSharedMeshData
//   73 ReleaseAsyncCommandArg = ReleaseSharedData
//   74 CreateGPUSkinningPoseBuffer = CreateGPUSkinPoseBuffer 75 DeleteGPUSkinningPoseBuffer = DeleteGPUSkinPoseBuffer
//   85 IgnoreActiveSurfaceContents = ForgetBoundSurfaceLoadStore 86 IgnoreSurfaceContents = ForgetSurfaceLoadStore
//   95 RenderSurfaceStructMemorySize = GetRenderSurfaceRecordSize
//   98 CreateColorRenderSurfacePlatform = CreateColorSurfaceObject
//   99 CreateDepthRenderSurfacePlatform = CreateDepthSurfaceObject
//   100 DestroyRenderSurfacePlatform = DestroySurfaceObject 101 CopyRenderSurfaceDesc = CopyRenderSurfaceRecord
//   102 IsRenderTargetConfigValid = CanUseRenderTargetCount 103 ConfigureRenderSurface = SetSurfaceValues
//   114 UploadSparseTextureTile = UploadSparseTexturePage 115 ShouldSkipPresentAtFrameStart = IsValidState (*)
//   116-118 BeginFrame, EndFrame, PresentFrame  119 PresentFrameWithParams = PresentFrameWithRect
//   120 AdvanceDynamicVBOFrame = SetDynamicVBOFrame 121 IsValidState = IsReadyToBeginFrame (*)
//   123 ReservedHook123 = ResetExecutingDevice
//   130 DrawImmediateShape = ImmediateShape   134 ImmediateTexCoordAll = ImmediateTexCoordAllUnits
//   138 CaptureScreenshot = ReadbackImage (*) 139 ReadbackImage = ReadbackTexture (*)
//   140 GrabIntoRenderTexture = CopyTargetIntoSurface 142 ReservedHook142 = AfterDrawCall
//   147 SaveStats = SaveDrawStats 148 RestoreStats = RestoreDrawStats 149 SyncStats = SynchronizeStats
//   155 RecreateResources = ResetDevice 156 SignalWorker = KickWorker
//   157 GetDefaultRTFormat = GetDefaultRenderTextureFormat 158 GetDefaultHDRRTFormat = GetDefaultHDRRenderTextureFormat
//   161 InsertPluginEvent = ExecuteCommandBuffer (*) 162 InsertPluginEventCallback = RunCallbackOnDeviceThread
//   171 HasRandomWriteTargets = HasActiveRandomWriteTarget
//   174 ResolveComputeProgramResources = CreateComputeConstantBuffers (*)
//   175 CreateComputeConstantBuffers = CreateComputeConstantBuffersFromSizes
//   182 ReservedComputeHook182 = PrepareComputeProgram
//   184 DrawNullGeometry = DrawWithoutBuffers 185 DrawNullGeometryIndirect = DrawWithoutBuffersIndirect
//   187 StereoNotifyFirst = NotifyDisplayModuleA 188 StereoNotifyThird = NotifyDisplayModuleB
//   189 StereoNotifySecond = NotifyDisplayModuleC 190 ReservedQueryTrue190 = QueryDeviceFlag
//   191 GetDeviceIdentityKey = GetCachedFrameValue 192 ReservedQueryFalse192 = GetDeviceValue
//   193 SetActiveDisplay = SetDeviceValue 196 CopyBuiltinParamsFrom = CopyDeviceState
//   197 ExecuteAsync = CallAfterJobFence
//   (*) the two lists disagree by one place around these slots; the numbers of
//   this header are the ones the base bodies are written against.
//   GfxThreadableDevice: 199 OnDeviceCreated, 200 SetShadersThreadable; the
//   OpenGL ES device continues with Init (201), GetCurrentContextObject,
//   SetLineSmoothing.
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
    virtual ~GfxDevice();                                                               // 0, 1
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    virtual void InvalidateState();                                                     // 2
    virtual void BeforePluginRender();                                                  // 3
    virtual void AfterPluginRender();                                                   // 4
    virtual int GetDeviceLevel() const;                                                 // 5
    virtual void SetDeviceParameter(int value);                                         // 6
    virtual void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) = 0; // 7
    virtual void SetProjectionFlipY(bool flip);                                         // 8
    virtual void BlendBarrier();                                                        // 9
    virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;   // 10
    virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;   // 11
    virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0; // 12
    virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0; // 13
    virtual void SetBlendState(const DeviceBlendState* state) = 0;                      // 14
    virtual void SetRasterState(const DeviceRasterState* state) = 0;                    // 15
    virtual void SetDepthState(const DeviceDepthState* state) = 0;                      // 16
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;  // 17
    virtual void SetStencilRefExtraBits(int bits);                                      // 18
    virtual void SetSRGBWrite(bool enable) = 0;                                         // 19
    virtual bool GetSRGBWrite() = 0;                                                    // 20
    virtual void SetUserBackfaceMode(bool invert) = 0;                                  // 21
    virtual void SetForceCullMode(int cullMode) = 0;                                    // 22
    virtual void SetWireframe(bool wire) = 0;                                           // 23
    virtual bool GetWireframe() const = 0;                                              // 24
    virtual void SetWorldMatrixAndType(const Matrix4x4f& world, uint32_t transformType); // 25
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;                          // 26
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;                           // 27
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;                     // 28
    virtual const Matrix4x4f& GetWorldViewMatrix() const = 0;                           // 29
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;                               // 30
    virtual const Matrix4x4f& GetViewMatrix() const = 0;                                // 31
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;                          // 32
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const = 0;                    // 33
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool glConvention, bool invertY) const; // 34
    virtual void SetLODFade(float value);                                               // 35
    virtual void SetFlippedWinding(bool flipped) = 0;                                   // 36
    virtual void SetViewport(const RectInt& rect) = 0;                                  // 37
    virtual RectInt GetViewport() const = 0;                                            // 38
    virtual void SetScissorRect(const RectInt& rect) = 0;                               // 39
    virtual void DisableScissor() = 0;                                                  // 40
    virtual bool IsScissorEnabled() const = 0;                                          // 41
    virtual RectInt GetScissorRect() const = 0;                                         // 42
    virtual void SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings) = 0; // 43
    virtual void SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode,
                                  int anisoLevel, bool hasMipMap, TextureColorSpace colorSpace, float mipBias) = 0; // 44
    virtual void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) = 0; // 45
    virtual void SetShaderPropertiesShared(const ShaderPropertySheet& properties);      // 46
    virtual GpuProgram* CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                         CreateGpuProgramOutput& output);              // 47
    virtual void SetShadersMainThread(const GpuProgramsOfPass& programs) = 0;           // 48
    virtual bool IsShaderActive(ShaderType stage) const = 0;                            // 49
    virtual void DestroySubProgram(SubProgram* subProgram) = 0;                         // 50
    virtual void DestroyGpuProgram(GpuProgram* program);                                // 51
    virtual void SetConstantBufferInfo(int id, int size);                               // 52
    virtual IndexBuffer* CreateIndexBuffer();                                           // 53
    virtual VertexBuffer* CreateVertexBuffer();                                         // 54
    virtual void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data,
                              uint32_t flags);                                          // 55
    virtual void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size);      // 56
    virtual void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten);                // 57
    virtual void DeleteBuffer(GfxBuffer* buffer);                                       // 58
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout); // 59
    virtual void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                             const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                             const ChannelAssigns& channels);                           // 60
    virtual void ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count); // 61
    virtual void ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count,
                                                int primitiveType, DynamicVBOChunkHandle* chunk); // 62
    virtual void EndGeometryJob(GeometryJobHandle handle);                              // 63
    virtual void EndGeometryJobFrame();                                                 // 64
    virtual void AddBatchStats(int primitives, int vertices, int extra);                // 65
    virtual void BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                                      VertexDeclaration* declaration, int maxVertices, int maxIndices,
                                      GfxPrimitiveType topology);                       // 66
    virtual void DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices,
                                  uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                  uint32_t indexCount, uint32_t transformFlags);        // 67
    virtual void EndDynamicBatching(uint32_t transformType);                            // 68
    virtual void AddDrawCallStats(int primitives, int vertices, int extra);             // 69
    virtual void AddSetPassStats();                                                     // 70
    virtual void ReleaseVertexData(ThreadSharedObject* data);                           // 71
    virtual void ReleaseSharedTextureData(ThreadSharedObject* data);                    // 72
    virtual void ReleaseAsyncCommandArg(ThreadSharedObject* arg);                       // 73
    virtual GPUSkinPoseBuffer CreateGPUSkinningPoseBuffer();                            // 74
    virtual void DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer);             // 75
    virtual void UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount); // 76
    virtual void SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination); // 77
    virtual void SetRenderTargets(const RenderTargetSetup& setup) = 0;                  // 78
    virtual RenderSurface* CreateRenderColorSurface(TextureID texture, int width, int height, int samples,
                                                    int depth, TextureDimension dim, RenderTextureFormat format,
                                                    uint32_t createFlags);              // 79
    virtual RenderSurface* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                    TextureDimension dim, DepthBufferFormat format,
                                                    uint32_t createFlags);              // 80
    virtual void DestroyRenderSurface(RenderSurface*& surface);                         // 81
    virtual void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) = 0; // 82
    virtual void ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth);    // 83
    virtual void DiscardContents(RenderSurface*& surface) = 0;                          // 84
    virtual void IgnoreActiveSurfaceContents();                                         // 85
    virtual void IgnoreSurfaceContents(RenderSurface* surface);                         // 86
    virtual RenderSurface* GetActiveRenderColorSurface(int index) = 0;                  // 87
    virtual RenderSurface* GetActiveRenderDepthSurface() = 0;                           // 88
    virtual int GetActiveRenderTargetCount() = 0;                                       // 89
    virtual int GetCurrentTargetWidth();                                                // 90
    virtual int GetCurrentTargetHeight();                                               // 91
    virtual RenderSurface* GetBackBufferColorSurface();                                 // 92
    virtual RenderSurface* GetBackBufferDepthSurface();                                 // 93
    virtual void SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth); // 94
    virtual size_t RenderSurfaceStructMemorySize(bool colorSurface) = 0;               // 95
    virtual RenderSurface* AllocRenderSurface(bool colorSurface);                       // 96
    virtual void DeallocRenderSurface(RenderSurface* surface);                          // 97
    virtual bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) = 0; // 98
    virtual bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) = 0; // 99
    virtual void DestroyRenderSurfacePlatform(RenderSurface* surface) = 0;              // 100
    virtual void CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source); // 101
    virtual bool IsRenderTargetConfigValid(int width, int height, int colorFormat, int depthFormat); // 102
    virtual void ConfigureRenderSurface(RenderSurface* surface, int mode, int value) = 0; // 103
    virtual TextureID CreateTextureID();                                                // 104
    virtual void FreeTextureID(TextureID texture);                                      // 105
    virtual void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim); // 106
    virtual void UnregisterNativeTexture(TextureID texture);                            // 107
    virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size,
                                 int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                 TextureUsageMode usage, TextureColorSpace colorSpace) = 0; // 108
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x,
                                        int y, int width, int height, TextureFormat format,
                                        TextureColorSpace colorSpace) = 0;              // 109
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize,
                                   int side, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                   TextureColorSpace colorSpace) = 0;                   // 110
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                 int depth, TextureFormat format, int mipCount, uint32_t uploadFlags) = 0; // 111
    virtual void DeleteTexture(TextureID texture) = 0;                                  // 112
    virtual SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                  int mipCount, TextureColorSpace colorSpace); // 113
    virtual void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                         size_t size, int rowBytes);                    // 114
    virtual bool ShouldSkipPresentAtFrameStart() = 0;                                   // 115
    virtual void BeginFrame() = 0;                                                      // 116
    virtual void EndFrame() = 0;                                                        // 117
    virtual void PresentFrame() = 0;                                                    // 118
    virtual void PresentFrameWithParams(const GfxPresentParams* params);                // 119
    virtual void AdvanceDynamicVBOFrame(uint16_t frame);                                // 120
    virtual bool IsValidState() = 0;                                                    // 121
    virtual bool HandleInvalidState();                                                  // 122
    virtual void ReservedHook123();                                                     // 123
    virtual void FinishRendering() = 0;                                                 // 124
    virtual uint32_t InsertCPUFence();                                                  // 125
    virtual uint32_t GetNextCPUFence();                                                 // 126
    virtual void WaitOnCPUFence(uint32_t fence);                                        // 127
    virtual void AcquireThreadOwnership() = 0;                                          // 128
    virtual void ReleaseThreadOwnership() = 0;                                          // 129
    virtual void DrawImmediateShape(ImmediateShape shape, const Vector3f& center, float size); // 130
    virtual void ImmediateVertex(float x, float y, float z);                            // 131
    virtual void ImmediateNormal(float x, float y, float z);                            // 132
    virtual void ImmediateColor(float r, float g, float b, float a);                    // 133
    virtual void ImmediateTexCoordAll(float x, float y, float z);                       // 134
    virtual void ImmediateTexCoord(int unit, float x, float y, float z);                // 135
    virtual void ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs); // 136
    virtual void ImmediateEnd();                                                        // 137
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) = 0; // 138
    virtual bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                               int destY) = 0;                                          // 139
    virtual void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                                       int height) = 0;                                 // 140
    virtual void BeforeDrawCall() = 0;                                                  // 141
    virtual void ReservedHook142();                                                     // 142
    virtual void SetActiveContext(void* nativeContext);                                 // 143
    virtual void ResetFrameStats();                                                     // 144
    virtual void BeginFrameStats();                                                     // 145
    virtual void EndFrameStats();                                                       // 146
    virtual void SaveStats();                                                           // 147
    virtual void RestoreStats();                                                        // 148
    virtual void SyncStats();                                                           // 149
    virtual void SetGlobalDepthBias(float bias, float slopeBias);                       // 150
    virtual void SetTextureName(TextureID texture, const char* name);                   // 151
    virtual void SetRenderSurfaceName(RenderSurface* surface, const char* name);        // 152
    virtual void SetBufferName(GfxBuffer* buffer, const char* name);                    // 153
    virtual void SetGpuProgramName(GpuProgram* program, const char* name);              // 154
    virtual void RecreateResources() = 0;                                               // 155
    virtual void SignalWorker();                                                        // 156
    virtual RenderTextureFormat GetDefaultRTFormat() const;                             // 157
    virtual RenderTextureFormat GetDefaultHDRRTFormat() const;                          // 158
    virtual void* GetNativeGfxDevice();                                                 // 159
    virtual void* GetNativeTexturePointer(TextureID texture);                           // 160
    virtual void InsertPluginEvent(int eventId);                                        // 161
    virtual void InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId); // 162
    virtual ComputeBufferID CreateComputeBufferID();                                    // 163
    virtual void FreeComputeBufferID(ComputeBufferID id);                               // 164
    virtual void SetComputeBufferData(ComputeBufferID id, const void* data, size_t size); // 165
    virtual void GetComputeBufferData(ComputeBufferID id, void* destination, size_t size); // 166
    virtual void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination,
                                        uint32_t destinationOffset);                    // 167
    virtual void SetRandomWriteTargetTexture(int index, TextureID texture);             // 168
    virtual void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer);         // 169
    virtual void ClearRandomWriteTargets();                                             // 170
    virtual bool HasRandomWriteTargets();                                               // 171
    virtual ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t size); // 172
    virtual void DestroyComputeProgram(ComputeProgramHandle& program);                  // 173
    virtual void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                                bool preResolved);                      // 174
    virtual void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers); // 175
    virtual void DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers); // 176
    virtual void CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags); // 177
    virtual void DestroyComputeBuffer(ComputeBufferID id);                              // 178
    virtual void SetComputeUniform(ComputeProgramHandle program, int parameter, size_t count, const void* data); // 179
    virtual void UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                              const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                              const int* bindPoints);                   // 180
    virtual void UpdateComputeResources(const ComputeResourceBindings& bindings);       // 181
    virtual void ReservedComputeHook182(ComputeProgramHandle& program);                 // 182
    virtual void DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z); // 183
    virtual void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount); // 184
    virtual void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                          uint32_t argsOffset);                         // 185
    virtual void SetStereoTarget(int eye);                                              // 186
    virtual void StereoNotifyFirst(int value);                                          // 187
    virtual void StereoNotifyThird(int value);                                          // 188
    virtual void StereoNotifySecond(int value);                                         // 189
    virtual bool ReservedQueryTrue190();                                                // 190
    virtual uint64_t GetDeviceIdentityKey();                                            // 191
    virtual bool ReservedQueryFalse192();                                               // 192
    virtual int SetActiveDisplay(int display);                                          // 193
    virtual void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB);                // 194
    virtual void SyncAsyncResourceUpload(void* request, int fence, int bufferSizeMB);   // 195
    virtual void CopyBuiltinParamsFrom(const GfxDevice& other);                         // 196
    virtual void ExecuteAsync(void (*callback)(void* userData), void* userData, JobFence& fence); // 197
    virtual DynamicVBO* CreateDynamicVBO() = 0;                                         // 198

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
    const GfxDeviceStats& GetSavedFrameStats() const { return m_SavedStats; }
    // The immediate-mode current attributes (normal, colour, texture coordinates).
    const float* GetImmediateCurrentNormal() const;
    const float* GetImmediateCurrentColor() const;
    ImmediateModeState& Immediate();
    bool IsDynamicBatchActive() const;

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
    virtual void OnDeviceCreated();                                                     // 199: empty in both back ends
    // Binds the programs of a pass from what GraphicsHelper prepared.
    virtual void SetShadersThreadable(const GpuProgramsOfPass& programs) = 0;           // 200
    // Threadable devices refuse the main-thread road with an error.
    void SetShadersMainThread(const GpuProgramsOfPass& programs) override;
};
