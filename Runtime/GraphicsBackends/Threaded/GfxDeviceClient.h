/*
 * Declares the client, the records it hands out in place of the real device's objects, and the
 * state it keeps to answer callers without asking the worker. A setter updates that state and
 * either records or forwards, as m_Recording and the command's rule decide; many getters just
 * return the stored value. All writing goes to the stream of the current slot, and only the thread
 * that made the client may write in threaded mode. Client records carry a pointer to the real
 * object, which is followed when the real device is called.
 */
#pragma once
// The device client: a complete device that stands in front of the real one.
// Each operation either calls the real device at once or appends a command to
// the current stream, which the graphics worker replays on the real device.
// Everything callers read back (matrices, viewport, scissor, bound targets,
// state objects, flags) is kept here on the main thread; the few operations
// that need an answer of the real device are synchronous round trips.
//
// Per operation one rule decides: R records while recording, else forwards;
// T records whenever threaded; S waits for the worker afterwards; C is
// answered here alone; F always asks the real device. The recorded commands
// and their rules are listed in GfxCommands.def; the operations are defined
// by area in GfxDeviceClient*.cpp.
#include <cstdint>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDisplayList.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedProxies.h"
#include "Runtime/Math/Matrix4x4.h"

// Named only through pointers and references in this header, so the declarations suffice.
class CommandStreamBuffer;
class GfxDeviceWorker;

// The state objects the client hands out: the description and the real
// device's object, filled by the worker or at once.
struct ClientBlendState
{
    GfxBlendState desc;
    // Null until the real device has made its object. For the predefined records that happens in
    // AttachRealDevice, so they must not be used on the real device before it.
    const DeviceBlendState* real = nullptr;
};
struct ClientDepthState
{
    GfxDepthState desc;
    // Filled like the blend state's pointer; the client's predefined depth records cover each
    // pairing of write 0 or 1 with function 0 to 8.
    const DeviceDepthState* real = nullptr;
};
struct ClientStencilState
{
    GfxStencilState desc;
    const DeviceStencilState* real = nullptr;
};
struct ClientRasterState
{
    GfxRasterState desc;
    const DeviceRasterState* real = nullptr;
};

// The client's render-surface record: the base description, the real
// device's record and the content-tracking state (1 cleared, 2 drawn to,
// 3 stored after being unbound, 0 nothing to keep).
struct ClientRenderSurface : RenderSurfaceBase
{
    // The real device's counterpart. It has no default value here; the client's constructor sets
    // it to null for the two back-buffer records, and AttachRealDevice links them.
    RenderSurface* real;
    int32_t tracking;
};

// Turns a client record into the real device's surface, and passes null through. The cast is
// unchecked, so the argument must be a ClientRenderSurface; handing in a surface that came from
// the real device would read past its end or return garbage. Surface fields of commands are
// decoded through this function, so the real pointer is looked up at decoding and not when the
// command is written.
inline RenderSurface* RealSurface(RenderSurface* surface)
{
    return surface != nullptr ? static_cast<ClientRenderSurface*>(surface)->real : nullptr;
}

// Works in several set-ups: threaded with a worker on its own thread, with a worker that has no
// thread and is run by RunQueuedCommands, or with no worker at all. Code in this class therefore
// checks m_Worker and m_Real for null where either may be missing, and asks Records() rather than
// m_Threaded to choose between stream and direct call, since the answer changes during the
// client's life.
class GfxDeviceClient : public GfxThreadableDevice
{
public:
    enum
    {
        kRingSize = 8 * 1024 * 1024,
        // Passed to the worker as the limit for lists that play inside one another. Recording does
        // not nest: BeginRecordingDisplayList refuses while a list is open.
        kMaxDisplayListDepth = 4,
    };

    // ringSize 0 takes kRingSize (tests pass small rings).
    GfxDeviceClient(bool threaded, uint32_t flags, uint32_t ringSize = 0);
    ~GfxDeviceClient() override;

    // --- Set-up (device creation).
    // Copies the real device's identity, links the back-buffer records and
    // fills the predefined state records while holding the device.
    void AttachRealDevice(GfxDevice* real);
    void SetClientOnlyIdentity();
    // Null when the client was created with kGfxCreateClientOnly or kGfxCreateNoWait.
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    // Null until AttachRealDevice has run.
    GfxDevice* GetRealDevice() const { return m_Real; }
    bool IsRecording() const { return m_Recording; }
    // The main stream, or the list's own stream between BeginRecordingDisplayList and
    // EndRecordingDisplayList. Fetch it anew after either call instead of keeping the reference.
    CommandStreamBuffer& GetCurrentStream() { return *m_CurrentStream; }
    // Slot 0 even while a list is being recorded, so what is written here does not become part of
    // that list.
    CommandStreamBuffer& GetMainStream() { return *m_Slots[0].stream; }
    // With a worker that has no thread: runs what was written so far.
    void RunQueuedCommands();

    // --- Display lists.
    void BeginRecordingDisplayList();
    // The recorded list, or null (and false) when the recording held an
    // operation a list cannot replay.
    bool EndRecordingDisplayList(ThreadedDisplayList*& list);
    // A patchable value inside what is being recorded (the shader value
    // packer's seam): the record's dataOffset is relative to the list start.
    void AddDisplayListPatch(int kind, const PatchRecord& record);
    void CallDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet* sheet);
    // Called by CallDisplayList after a list that set shaders, with the flags the list was
    // recorded with.
    void RestoreShaderStageFlags(const bool* stageActive);

    // --- The device interface.
    void InvalidateState() override;
    // This and AfterPluginRender do nothing: no command is recorded and the real device is not
    // called.
    void BeforePluginRender() override {}
    void AfterPluginRender() override {}
    int GetDeviceLevel() const override;
    void SetDeviceParameter(int value) override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetProjectionFlipY(bool flip) override;
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetStencilRefExtraBits(int bits) override;
    void SetSRGBWrite(bool enable) override;
    // Answers with the client's own value. The real device may still be behind, as the command
    // that sets it can be waiting in the stream.
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool invert) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    // Const, yet able to refresh its result, because m_WorldView and m_MatrixDirty are mutable.
    const Matrix4x4f& GetWorldViewMatrix() const override;
    // The matrix getters return references into the client, so a later change of the matrix,
    // ResetMatrices included, shows through them. A caller that wants to restore a matrix
    // afterwards must copy it first.
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }
    void SetLODFade(float value) override;
    void SetFlippedWinding(bool flipped) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    // Only state 1 counts as enabled; the starting value -1 therefore reads as disabled, as would
    // 0.
    bool IsScissorEnabled() const override { return m_ScissorState == 1; }
    // Returns the stored rectangle whether or not the scissor is enabled; ask IsScissorEnabled for
    // that.
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode, int anisoLevel,
                          bool hasMipMap, TextureColorSpace colorSpace, float mipBias) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShaderPropertiesShared(const ShaderPropertySheet& properties) override;
    GpuProgram* CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                 CreateGpuProgramOutput& output) override;
    void SetShadersMainThread(const GpuProgramsOfPass& programs) override;
    void SetShadersThreadable(const GpuProgramsOfPass& programs) override;
    bool IsShaderActive(ShaderType stage) const override;
    void DestroySubProgram(SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferInfo(int id, int size) override;
    IndexBuffer* CreateIndexBuffer() override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    // Also reached from the destructor, which deletes the base's buffers through it, so it must
    // still work during teardown for as long as the worker runs.
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     const ChannelAssigns& channels) override;
    void ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count) override;
    void ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count, int primitiveType,
                                        DynamicVBOChunkHandle* chunk) override;
    void EndGeometryJob(GeometryJobHandle handle) override;
    void EndGeometryJobFrame() override;
    void AddBatchStats(int primitives, int vertices, int extra) override;
    void BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                              VertexDeclaration* declaration, int maxVertices, int maxIndices,
                              GfxPrimitiveType topology) override;
    void DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices, uint32_t firstVertex,
                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                          uint32_t transformFlags) override;
    void EndDynamicBatching(uint32_t transformType) override;
    void AddDrawCallStats(int primitives, int vertices, int extra) override;
    void AddSetPassStats() override;
    void ReleaseVertexData(ThreadSharedObject* data) override;
    void ReleaseSharedTextureData(ThreadSharedObject* data) override;
    void ReleaseAsyncCommandArg(ThreadSharedObject* arg) override;
    GPUSkinPoseBuffer CreateGPUSkinningPoseBuffer() override;
    void DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount) override;
    void SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination) override;
    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    void ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth) override;
    void DiscardContents(RenderSurface*& surface) override;
    RenderSurface* GetActiveRenderColorSurface(int index) override;
    // Null until a depth surface is bound, and again after CopyBuiltinParamsFrom.
    RenderSurface* GetActiveRenderDepthSurface() override { return m_ActiveDepth; }
    int GetActiveRenderTargetCount() override { return m_ActiveColorCount; }
    void SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth) override;
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    RenderSurface* AllocRenderSurface(bool colorSurface) override;
    void DeallocRenderSurface(RenderSurface* surface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurface* surface) override;
    void CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source) override;
    bool IsRenderTargetConfigValid(int width, int height, int colorFormat, int depthFormat) override;
    void ConfigureRenderSurface(RenderSurface* surface, int mode, int value) override;
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim) override;
    void UnregisterNativeTexture(TextureID texture) override;
    // The pixels travel in the stream, since kTextureDataByPointer is false, so the caller need
    // not keep data alive until the worker has run the upload.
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
    SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                          int mipCount, TextureColorSpace colorSpace) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
                                 int rowBytes) override;
    bool ShouldSkipPresentAtFrameStart() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameWithParams(const GfxPresentParams* params) override;
    void AdvanceDynamicVBOFrame(uint16_t frame) override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void ResetExecutingDevice() override;
    void FinishRendering() override;
    uint32_t InsertCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    // Calls may nest, as m_OwnershipCount shows, and each needs its ReleaseThreadOwnership. While
    // the count is above zero a threaded client does not record, unless a display list is open, so
    // operations that follow the recording state go straight to the real device.
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs) override;
    void ImmediateEnd() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                       int destY) override;
    void GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void SetActiveContext(void* nativeContext) override;
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveStats() override;
    void RestoreStats() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurface* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void RecreateResources() override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    void* GetNativeGfxDevice() override;
    void* GetNativeTexturePointer(TextureID texture) override;
    void InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId) override;
    void SetComputeBufferData(ComputeBufferID id, const void* data, size_t size) override;
    void GetComputeBufferData(ComputeBufferID id, void* destination, size_t size) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination,
                                uint32_t destinationOffset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() override;
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t size) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers) override;
    void DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers) override;
    void CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags) override;
    void DestroyComputeBuffer(ComputeBufferID id) override;
    void UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                      const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                      const int* bindPoints) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                        bool preResolved) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void PrepareComputeProgram(ComputeProgramHandle& program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void SetStereoTarget(int eye) override;
    uint64_t GetDeviceIdentityKey() override { return m_FrameValue; }
    int SetActiveDisplay(int display) override;
    void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB) override;
    void SyncAsyncResourceUpload(void* request, int fence, int bufferSizeMB) override;
    void CopyBuiltinParamsFrom(const GfxDevice& other) override;
    DynamicVBO* CreateDynamicVBO() override;
    void OnDeviceCreated() override {}

    // The client's own statistics, with the worker's last copy (threaded)
    // or the real device's.

private:
    // CreateDynamicVBO hands the client to a ThreadedDynamicVBO, which needs the private writing
    // functions below.
    friend class ThreadedDynamicVBO;

    // Writing.
    CommandStreamBuffer& S() { return *m_CurrentStream; }
    // Writes only the id. The caller must put the whole payload right after it, with no other
    // command in between, because the worker finds the next id just where the payload ends. Queued
    // calls of other threads are run before the id is put, since running them later would split
    // the command.
    void WriteCommand(uint32_t id);
    // Commands of the table (GfxCommands.def; GfxDeviceClientInternal.h):
    // Write records one with its fields; Send records it or calls the real
    // device, as the command's rule says.
    template<uint32_t Id, class... Args>
    void Write(const Args&... args);
    // The two roads can differ while a threaded client holds the device: m_Recording is then
    // false, so a command of rule R goes to the real device, but one of rule T is still written.
    // In an unthreaded client that records a display list it is the other way round: R is written
    // and T is called directly.
    template<uint32_t Id, class... Args>
    void Send(const Args&... args);
    void Submit();
    void SubmitAndWait();
    // Does not submit anything when the worker has a thread, so what it should reach must be
    // submitted first, as SubmitAndWait does; otherwise the worker may never see the command being
    // waited for. Without a thread, the queued commands run here before the signal is awaited.
    // Returns at once if there is no worker.
    void WaitForWorker();
    // With byPointer the data itself may stay with the caller, so it must outlive the worker's use
    // of it. The block's writer is also told whether a display list is open.
    void WriteBufferData(const void* data, uint32_t size, bool byPointer);
    // The recording is not cut short: commands keep going to the slot, and EndRecordingDisplayList
    // then builds no list and returns false.
    void MarkUnrecordable() { m_CurrentSlot->unrecordable = true; }
    // True while a display list is open, and in a threaded client also whenever nobody holds the
    // device.
    bool Records() const { return m_Recording; }
    // With a real device only: the direct road.
    GfxDevice& Real() { return *m_Real; }
    void SetPredefinedStates();
    // The ring has one writer, the thread that made the client. Texture calls
    // from other threads (a texture made or destroyed there) are queued and
    // written by that thread just before its next command on the main stream.
    bool IsOwnerThread() const { return pthread_equal(GetCurrentThreadID(), m_OwnerThread) != 0; }
    // False in an unthreaded client whatever the calling thread, so there the call proceeds
    // directly and is not queued.
    bool IsOtherThreadCall() const { return m_Threaded && !IsOwnerThread(); }
    // The call runs later on the owner thread, after the caller has moved on. Whatever it captures
    // must still be valid then, so data on the caller's stack has to be captured by value.
    void QueueOtherThreadCall(std::function<void()> call);
    void RunOtherThreadCalls();
    // Kept out of line so that the usual path of WriteCommand is just a load and a branch.
    [[gnu::noinline]] void RunOtherThreadCallsBeforeCommand();
    // Meant for the byte-keyed maps below; depth states have no such map.
    template<class Record, class Map, class Desc, class Create>
    Record* FindOrCreateState(Map& map, const Desc& desc, uint32_t command, Create create);
    void ResetMatrices();
    void TrackSurfaces(int state);
    void ReleaseOwnershipRecording();

    bool m_Threaded;
    // Holds m_ListDepth > 0 || (m_Threaded && m_OwnershipCount == 0). Code that changes the depth
    // or the count must work this out again, as EndRecordingDisplayList does, or commands take the
    // wrong road.
    bool m_Recording;
    // Read in the constructor to decide on a worker, and in the destructor, where kGfxCreateNoWait
    // skips the wait after the quit.
    uint32_t m_Flags;
    ThreadID m_OwnerThread;
    // Guards m_OtherThreadCalls and the changes of its flag. It is not held while the calls run.
    NonRecursiveMutex m_OtherThreadLock;
    std::vector<std::function<void()>> m_OtherThreadCalls;
    // Lets WriteCommand look for queued calls without taking the lock. It is stored with release
    // and read with acquire, but the vector itself is still touched only under the lock.
    std::atomic<bool> m_HasOtherThreadCalls{false};
    bool m_RunningOtherThreadCalls = false;
    // Not deleted by the client: the worker destroys the device, and the destructor just clears
    // this pointer.
    GfxDevice* m_Real = nullptr;
    // Owned by the client and deleted in its destructor.
    GfxDeviceWorker* m_Worker = nullptr;
    // Slot 0 is the main stream, slot 1 the display list being recorded. The array must stay
    // declared ahead of m_CurrentStream, whose initialiser reads m_Slots[0].stream; members are
    // initialised in declaration order.
    RecordingSlot m_Slots[2];
    RecordingSlot* m_CurrentSlot;
    // Equal to m_CurrentSlot->stream, kept apart to save a step on each write. The two must change
    // together.
    CommandStreamBuffer* m_CurrentStream;
    // 0 or 1, because a second recording is refused while one is open.
    int m_ListDepth = 0;
    // References to lists called while a list was recorded: the list that
    // is recorded keeps them.
    dynamic_array<ThreadedDisplayList*, kMemGfxThread> m_HeldLists;

    ClientBlendState m_PredefinedBlend[16];
    // Indexed by write * 9 + func: write 0 with func 4 is entry 4, write 1 with func 4 is entry
    // 13, and the last, write 1 with func 8, is 17.
    ClientDepthState m_PredefinedDepth[18];
    // Indexed by cull mode, 0 to 2.
    ClientRasterState m_PredefinedRaster[3];
    // The key is the description's raw bytes, so equal descriptions share a record only if any
    // padding bytes match as well. The maps own their records, which stay at a fixed address until
    // the destructor deletes them, so pointers to them can be kept in commands.
    std::map<std::array<uint8_t, sizeof(GfxBlendState)>, ClientBlendState*> m_BlendStates;
    std::map<std::array<uint8_t, sizeof(GfxStencilState)>, ClientStencilState*> m_StencilStates;
    std::map<std::array<uint8_t, sizeof(GfxRasterState)>, ClientRasterState*> m_RasterStates;

    Matrix4x4f m_World, m_View, m_Projection, m_DeviceProjection;
    mutable Matrix4x4f m_WorldView;
    // Starts out, and is set by ResetMatrices, with the same value, so a fresh client and a reset
    // one behave alike.
    mutable uint32_t m_MatrixDirty = 7;
    RectInt m_Viewport, m_Scissor;
    int m_ScissorState = -1;
    RenderSurface* m_ActiveColor[kMaxColorTargets] = {};
    RenderSurface* m_ActiveDepth = nullptr;
    int m_ActiveColorCount = 0;
    int m_LastSetupValue = -1;

    bool m_RandomWriteTargets = false;
    // A count and not a flag, so that an inner release leaves the outer holder's direct access in
    // place.
    int m_OwnershipCount = 0;
    uint32_t m_CPUFence = 0;
    // Holds the device identity key that GetDeviceIdentityKey returns: copied from the real device
    // in AttachRealDevice, 0 before that or for a client-only device.
    uint64_t m_FrameValue = 0;
    int m_PresentCount = 0;
    bool m_PresentPending = false;
    bool m_Wireframe = false;
    bool m_SRGBWrite = false;
    bool m_SurfaceTracking = false; // nothing switches content tracking on
    // Cleared explicitly in the destructor, before the worker is deleted, instead of being left to
    // member destruction.
    ThreadedVertexDeclarationCache m_DeclarationCache;
    double m_WriterWaitAtFrameStart = 0.0;
    // The open dynamic batch's layout, and its meshes' vertices as sent.
    uint32_t m_BatchChannelMask = 0;
    uint32_t m_BatchStride = 0;
    dynamic_array<uint8_t, kMemGfxThread> m_BatchVertices;
};
