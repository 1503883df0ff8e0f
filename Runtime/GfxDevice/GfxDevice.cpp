/*
 * Supplies the base behaviour of a graphics device: many calls do nothing or return null, while
 * state that does not depend on the back end is kept and computed here. Geometry jobs, the open
 * dynamic batch and immediate mode live in one Internal record that the constructor makes and the
 * destructor frees. A dynamic batch is a strict sequence: begin takes a chunk, each mesh appends
 * to it, and end releases and draws it. Buffers hang in circular lists by kind, and the dynamic
 * VBO and the immediate state are made on first use. Surface creation fills a record here and then
 * passes it to the platform functions.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Utilities/ThreadSharedObject.h"
#include "Runtime/Utilities/VersionedHandleTable.h"

namespace
{
// Process-wide counters; the first ID handed out is 1.
std::atomic<uint32_t> s_TextureIDCounter{0};
std::atomic<uint32_t> s_ComputeBufferIDCounter{0};

// Doubles from 1 until the value is reached, so 5 gives 8, 8 stays 8, and both 0 and 1 give 1. The
// value must be at most 2^31, the largest power of two that 32 bits hold.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}
}

struct GfxDevice::Internal
{
    Internal() : geometryJobHandles(kMemDynamicArray) {}

    // DestroyImmediateModeAndDefaultStreams sets the pointer to null after its own delete, so the
    // state is not deleted a second time here.
    ~Internal() { VELMO_DELETE(immediate, kMemGfxDevice); }
    // Made on first use, so it sees the capabilities the back end filled.
    ImmediateModeState* immediate = nullptr;
    // The handles come from this table, and the index bits of a handle select the entry in
    // geometryJobs, so the two must be ended and freed together.
    VersionedHandleTable geometryJobHandles;
    GeometryJobTable geometryJobs;

    // The open dynamic batch.
    struct DynamicBatch
    {
        double startTime = 0.0;
        ChannelAssigns channels;
        uint32_t channelMask = 0;
        uint32_t stride = 0;
        // Limits fixed at begin. For quads maxIndices is already converted to triangle indices,
        // the form in which they are written.
        uint32_t maxVertices = 0;
        uint32_t maxIndices = 0;
        GfxPrimitiveType topology = kPrimitiveTriangles;
        VertexDeclaration* declaration = nullptr;
        DynamicVBOChunkHandle chunk;
        // Both pointers stay at the start of the chunk; the counts below tell where the next mesh
        // goes.
        uint8_t* vertices = nullptr;
        uint16_t* indices = nullptr;
        // Also the number that the next mesh's first vertex gets in the batch, which is why
        // indices are rebased by it.
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        uint32_t meshCount = 0;
        // False when no chunk could be had as well as when no batch is open; adding meshes and
        // ending then return at once.
        bool active = false;
    } batch;
};

GfxDevice::GfxDevice()
    : m_Internal(VELMO_NEW(Internal, kMemGfxDevice)())
{
    // Every shader type starts out on record 0, so the pointers are valid before any program is
    // set.
    for (int i = 0; i < kShaderTypeCount; ++i)
        m_ActivePrograms[i] = &m_ProgramRecords[0];
    for (GfxBufferListNode& head : m_BufferLists)
    {
        // The head is a node of its own ring. An empty list is a head that points to itself, so
        // linking and unlinking need no null checks.
        head.prev = head.next = &head;
        head.owner = nullptr;
    }
}

ImmediateModeState& GfxDevice::Immediate()
{
    // Created here rather than in the constructor because the constructor runs before a derived
    // back end has been built.
    if (m_Internal->immediate == nullptr)
        m_Internal->immediate = VELMO_NEW(ImmediateModeState, kMemGfxDevice)(
            *this, GetGraphicsCapabilities().immediateUsesDynamicVBO);
    return *m_Internal->immediate;
}

GfxDevice::~GfxDevice()
{
    // Not through the virtual call: a back end's part is gone already.
    GfxDevice::EndGeometryJobFrame();
    // Jobs may still be writing into chunks of the dynamic VBO, so it goes only after they have
    // been ended above.
    ReleaseDynamicVBO();
    for (GfxBufferListNode& head : m_BufferLists)
    {
        // Buffers still listed belong to the back end; only unhook them.
        while (head.next != &head)
        {
            // The next pointer is taken from the node before the node is reset to point to itself,
            // or the walk would lose the rest of the list.
            GfxBufferListNode* node = head.next;
            head.next = node->next;
            // A self-linked node makes a later UnlinkBuffer touch only the buffer itself, not the
            // list heads, which are gone by then.
            node->prev = node->next = node;
        }
        head.prev = &head;
    }
    VELMO_DELETE(m_Internal, kMemGfxDevice);
}

// Plug-in brackets and state reset.
void GfxDevice::InvalidateState()
{
    m_UserBackface = false;
    m_ForcedCullMode = -1;
    // Immediate state that was never used is not created just to be reset.
    if (m_Internal->immediate != nullptr)
        m_Internal->immediate->ResetAttributes();
}

void GfxDevice::BeforePluginRender()
{
    InvalidateState();
}

void GfxDevice::AfterPluginRender()
{
    InvalidateState();
}

int GfxDevice::GetDeviceLevel() const
{
    return 0;
}

void GfxDevice::SetDeviceParameter(int value)
{
    m_DeviceParameter = value;
}

void GfxDevice::SetProjectionFlipY(bool flip)
{
    // Each change negates the two projection elements below in place, and a second negation
    // restores them. Without this test, a repeated call with the same value would undo the flip.
    if (flip == m_ProjectionFlipped)
        return;
    m_ProjectionFlipped = flip;
    m_BuiltinParams.vectors[kBuiltinVectorProjectionParams].x = flip ? -1.0f : 1.0f;
    Matrix4x4f& projection = m_BuiltinParams.matrices[kBuiltinMatrixProjection];
    projection[5] = -projection[5];
    projection[13] = -projection[13];
}

void GfxDevice::SetStencilRefExtraBits(int bits)
{
    m_StencilRefExtraBits = bits;
}

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& world, uint32_t transformType)
{
    SetWorldMatrix(world);
    // Bit 2 of the transform type (value 4) marks a transform that turns the winding round; other
    // bits are ignored here.
    SetFlippedWinding((transformType & 4u) != 0);
}

void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool glConvention, bool invertY) const
{
    // A GL-style matrix is left wholly as it is, so invertY has no effect in that case.
    if (glConvention)
        return;
    if (invertY)
    {
        // Elements 1, 5, 9 and 13 produce clip-space y, so negating all four turns the image
        // upside down whatever the matrix holds.
        m[1] = -m[1];
        m[5] = -m[5];
        m[9] = -m[9];
        m[13] = -m[13];
    }
    // Clip depth -w..w becomes 0..w.
    for (int i = 2; i <= 14; i += 4)
        m[i] = 0.5f * m[i] + 0.5f * m[i + 1];
}

void GfxDevice::SetLODFade(float value)
{
    // The fade is sent twice: x as given, y rounded down to sixteenths. For example 0.53 gives
    // floor(8.48) = 8 and y = 0.5. A value of 1 would give 16 and is held at 15, so y ends at
    // 0.9375.
    float quantized = std::floor(16.0f * value);
    if (quantized > 15.0f)
        quantized = 15.0f;
    m_BuiltinParams.vectors[kBuiltinVectorLODFade] = Vector4f(value, quantized / 16.0f, 0.0f, 0.0f);
}

void GfxDevice::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    // The base has no sharing and treats the sheet like one to be copied.
    SetShaderPropertiesCopied(properties);
}

GpuProgram* GfxDevice::CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                        CreateGpuProgramOutput& output)
{
    return CreateGpuProgramForType(programType, source, sourceLength, output);
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    delete program;
}

// From here to DrawBuffers the creators and getters return null and the rest do nothing, so code
// in this class that uses their results, such as GetDefaultVertexStream, has to accept a null
// buffer.
void GfxDevice::SetConstantBufferInfo(int, int) {}
IndexBuffer* GfxDevice::CreateIndexBuffer() { return nullptr; }
VertexBuffer* GfxDevice::CreateVertexBuffer() { return nullptr; }
void GfxDevice::UpdateBuffer(GfxBuffer*, int, int, size_t, const void*, uint32_t) {}
void* GfxDevice::BeginBufferWrite(GfxBuffer*, size_t, size_t) { return nullptr; }
void GfxDevice::EndBufferWrite(GfxBuffer*, size_t) {}
void GfxDevice::DeleteBuffer(GfxBuffer*) {}
VertexDeclaration* GfxDevice::GetVertexDeclaration(const VertexChannelsLayout&) { return nullptr; }
void GfxDevice::DrawBuffers(IndexBuffer*, const VertexStreamSource*, int, const DrawBuffersRange*, int,
                            VertexDeclaration*, const ChannelAssigns&)
{
}

// Geometry jobs (GeometryJobs.h); the handle table numbers them.
void GfxDevice::ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count)
{
    m_Internal->geometryJobs.Schedule(*this, function, jobs, count);
}

void GfxDevice::ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count,
                                               int primitiveType, DynamicVBOChunkHandle* chunk)
{
    // Takes the chunk when the caller does not ask for it; it is gone when this call returns, so
    // such a caller has no chunk handle to draw with.
    DynamicVBOChunkHandle scratch;
    m_Internal->geometryJobs.ScheduleDynamicVBO(*this, function, jobs, count, primitiveType,
                                                chunk != nullptr ? *chunk : scratch);
}

void GfxDevice::EndGeometryJob(GeometryJobHandle handle)
{
    // The table entry is ended before the handle is given back, so the handle stays live for as
    // long as its job is open.
    m_Internal->geometryJobs.End(*this, handle & VersionedHandleTable::kIndexMask);
    // A handle that has already been given back, for example by EndGeometryJobFrame, is not freed
    // twice.
    if (m_Internal->geometryJobHandles.IsValid(handle))
        m_Internal->geometryJobHandles.FreeHandle(handle);
}

void GfxDevice::EndGeometryJobFrame()
{
    // Jobs first, handles second: after this call no handle given out earlier counts as live, and
    // no job may still be running under one.
    m_Internal->geometryJobs.EndAll(*this);
    m_Internal->geometryJobHandles.FreeAll();
}

GeometryJobHandle GfxDevice::AllocateGeometryJobHandle()
{
    return m_Internal->geometryJobHandles.AllocateHandle();
}

bool GfxDevice::IsGeometryJobHandleLive(GeometryJobHandle handle) const
{
    return m_Internal->geometryJobHandles.IsValid(handle);
}

void GfxDevice::AddBatchStats(int primitives, int vertices, int extra)
{
    m_Stats.AddBatch(primitives, vertices, extra);
}

// Dynamic batching (DynamicBatching.h).
void GfxDevice::BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                                     VertexDeclaration* declaration, int maxVertices, int maxIndices,
                                     GfxPrimitiveType topology)
{
    Internal::DynamicBatch& batch = m_Internal->batch;
    // Starts from a fresh record, so counts and pointers of the previous batch cannot leak into
    // this one.
    batch = Internal::DynamicBatch();
    batch.startTime = GetTimeSinceStartup();
    // Only the ProgramVertexInputs part is taken over; whatever else batch.channels holds keeps
    // its default.
    static_cast<ProgramVertexInputs&>(batch.channels) = channels;
    batch.channelMask = channelMask;
    batch.stride = stride;
    batch.declaration = declaration;
    batch.topology = topology;
    // Negative limits become 0; cast directly they would turn into huge unsigned counts and defeat
    // the fit test in DynamicBatchMesh.
    batch.maxVertices = uint32_t(maxVertices > 0 ? maxVertices : 0);
    batch.maxIndices = uint32_t(maxIndices > 0 ? maxIndices : 0);
    // Each quad of 4 indices is written as 2 triangles of 6. Dividing first drops an incomplete
    // quad: 10 indices give 10 / 4 * 6 = 12.
    if (topology == kPrimitiveQuads)
        batch.maxIndices = batch.maxIndices / 4 * 6;
    // The chunk must be asked for as triangles, because that is what the quads are turned into.
    const int chunkTopology = topology == kPrimitiveQuads ? kPrimitiveTriangles : topology;
    batch.active = GetDynamicVBO().GetChunk(stride, batch.maxVertices, batch.maxIndices, chunkTopology, batch.chunk);
    batch.vertices = static_cast<uint8_t*>(batch.chunk.vbPtr);
    batch.indices = static_cast<uint16_t*>(batch.chunk.ibPtr);
}

// Appends one mesh behind those already in the batch: the indices are renumbered for their new
// place and the vertices are transformed by the world matrix while being written. This is what
// lets meshes with different transforms share a single draw.
void GfxDevice::DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices,
                                 uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                 uint32_t indexCount, uint32_t transformFlags)
{
    Internal::DynamicBatch& batch = m_Internal->batch;
    if (!batch.active)
        return;
    const bool strip = batch.topology == kPrimitiveTriangleStrip;
    const bool quads = batch.topology == kPrimitiveQuads;
    // A strip that follows another mesh needs two extra indices, the last one written and its own
    // first one. They form triangles without area that connect the two strips.
    const uint32_t joins = strip && batch.meshCount > 0 ? 2 : 0;
    // Works out the most that can be written before anything is. A second strip of 5 indices needs
    // 5 + 2 joins + 1 for the odd length = 8; 8 quad indices need 12.
    const uint32_t written = quads ? indexCount / 4 * 6 : indexCount + joins + (strip && (indexCount & 1) != 0 ? 1 : 0);
    // A mesh that does not fit what was asked for is left out rather than
    // written past the chunk.
    if (batch.vertexCount + vertexCount > batch.maxVertices || batch.indexCount + written > batch.maxIndices)
    {
        ErrorString("Dynamic batch mesh does not fit the batch; skipped.");
        return;
    }
    // Mesh indices count from firstVertex in the source, batch indices from the start of the
    // chunk. With 10 vertices in the batch and firstVertex 100 the shift is -90, so index 103
    // becomes 13. It is signed because it is often negative.
    const int32_t rebase = int32_t(batch.vertexCount) - int32_t(firstVertex);
    uint16_t* out = batch.indices + batch.indexCount;
    if (quads)
    {
        // Stops before an incomplete last quad, in step with the count worked out above.
        for (uint32_t q = 0; q + 3 < indexCount; q += 4)
        {
            const uint16_t a = uint16_t(indices[q] + rebase), b = uint16_t(indices[q + 1] + rebase),
                           c = uint16_t(indices[q + 2] + rebase), d = uint16_t(indices[q + 3] + rebase);
            // Splits the quad along the diagonal from a to c; both triangles run round in the same
            // direction as the quad.
            const uint16_t triangles[6] = {a, b, c, a, c, d};
            for (uint16_t index : triangles)
                *out++ = index;
        }
    }
    else
    {
        if (joins != 0 && indexCount != 0)
        {
            *out++ = batch.indices[batch.indexCount - 1];
            *out++ = uint16_t(indices[0] + rebase);
        }
        // Two strips of 3 indices and 3 vertices each end up as 0 1 2 2, 2 3, 3 4 5 5. The second
        // strip starts at position 6, an even one, so its triangles face as they did alone.
        for (uint32_t i = 0; i < indexCount; ++i)
            *out++ = uint16_t(indices[i] + rebase);
        // An odd strip repeats its last index so the next mesh keeps the winding.
        if (strip && (indexCount & 1) != 0)
        {
            *out = out[-1];
            ++out;
        }
    }
    if (vertexCount != 0)
        vertices.TransformVertices(world, firstVertex, vertexCount, batch.channelMask, transformFlags,
                                   batch.vertices + size_t(batch.vertexCount) * batch.stride, batch.stride);
    // Taken from the write pointer and not from the estimate, which also counts joins that an
    // empty mesh does not write.
    batch.indexCount = uint32_t(out - batch.indices);
    batch.vertexCount += vertexCount;
    ++batch.meshCount;
}

// Closes the batch and draws it in one call. Without an active batch nothing is drawn or counted,
// and the world matrix stays as it was.
void GfxDevice::EndDynamicBatching(uint32_t transformType)
{
    Internal::DynamicBatch& batch = m_Internal->batch;
    if (!batch.active)
        return;
    DynamicVBO& vbo = GetDynamicVBO();
    // The chunk is handed back before the draw, with the counts really written, which may be well
    // below what was reserved.
    vbo.ReleaseChunk(batch.chunk, batch.vertexCount, batch.indexCount);
    // The vertices were transformed when they were added, so the draw needs the identity matrix;
    // applying a world matrix again would move them twice. The transform type still decides the
    // winding.
    SetWorldMatrixAndType(Matrix4x4f::identity, transformType);
    vbo.DrawChunk(batch.chunk, batch.channels, batch.channelMask, batch.declaration, nullptr);
    batch.chunk = DynamicVBOChunkHandle();
    GfxDeviceStats::DrawCounters& group = m_Stats.groups[0];
    // However many meshes went in, this is one draw; the number of meshes goes into extra.
    group.count += 1;
    group.extra += int32_t(batch.meshCount);
    // Quads were written as triangles: count those.
    const int topology = batch.topology == kPrimitiveQuads ? kPrimitiveTriangles : batch.topology;
    // Two quads, written as 12 indices, count as 4 triangles. For strips the areless triangles
    // that join meshes are counted too.
    group.primitives += PrimitiveCountOfTopology(topology, int(batch.indexCount));
    group.vertices += int32_t(batch.vertexCount);
    batch.active = false;
}


// Derives the primitive count from an index or vertex count. Incomplete primitives are dropped,
// and quads count as two triangles each: 9 indices give 9 / 4 * 2 = 4. An unknown topology gives
// 0.
int PrimitiveCountOfTopology(int topology, int n)
{
    switch (topology)
    {
        case kPrimitiveTriangles: return n / 3;
        case kPrimitiveTriangleStrip: return n > 2 ? n - 2 : 0;
        case kPrimitiveQuads: return n / 4 * 2;
        case kPrimitiveLines: return n / 2;
        case kPrimitiveLineStrip: return n > 1 ? n - 1 : 0;
        case kPrimitivePoints: return n;
    }
    return 0;
}

void GfxDevice::AddDrawCallStats(int primitives, int vertices, int extra)
{
    m_Stats.AddDrawCall(primitives, vertices, extra);
}

void GfxDevice::AddSetPassStats()
{
    m_Stats.AddSetPass();
}

void GfxDevice::ReleaseVertexData(ThreadSharedObject* data)
{
    ThreadSharedObject::Release(data, kMemVertexData);
}

void GfxDevice::ReleaseSharedTextureData(ThreadSharedObject* data)
{
    ThreadSharedObject::Release(data, kMemTexture);
}

void GfxDevice::ReleaseAsyncCommandArg(ThreadSharedObject* arg)
{
    ThreadSharedObject::Release(arg, kMemTempJobAlloc);
}

GPUSkinPoseBuffer GfxDevice::CreateGPUSkinningPoseBuffer() { return nullptr; }
void GfxDevice::DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer) {}
void GfxDevice::UpdateSkinPoseBuffer(GPUSkinPoseBuffer, const Matrix4x4f*, int) {}
void GfxDevice::SkinOnGPU(const GpuSkinningInfo&, GPUSkinPoseBuffer, VertexBuffer*) {}

// Render surfaces.
RenderSurface* GfxDevice::CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth,
                                                   TextureDimension dim, RenderTextureFormat format,
                                                   uint32_t createFlags)
{
    // The record is returned even when the platform part fails. Callers must test
    // kSurfaceCreateFailed in the flags, as the pointer does not tell them.
    RenderSurface* surface = AllocRenderSurface(true);
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->depth = depth;
    surface->dim = dim;
    surface->flags = createFlags;
    surface->backBuffer = false;
    // The description is filled in before this call, so the platform function can read the size,
    // samples and flags from the record.
    if (!CreateColorRenderSurfacePlatform(surface, format))
        surface->flags |= kSurfaceCreateFailed;
    return surface;
}

RenderSurface* GfxDevice::CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                   TextureDimension dim, DepthBufferFormat format,
                                                   uint32_t createFlags)
{
    RenderSurface* surface = AllocRenderSurface(false);
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    // The caller passes no depth for this kind of surface, so it is recorded as 1.
    surface->depth = 1;
    surface->dim = dim;
    surface->flags = createFlags;
    surface->backBuffer = false;
    if (!CreateDepthRenderSurfacePlatform(surface, format))
        surface->flags |= kSurfaceCreateFailed;
    return surface;
}

void GfxDevice::DestroyRenderSurface(RenderSurface*& surface)
{
    // Back-buffer records belong to the device and are refused here; the caller's pointer is then
    // left unchanged.
    if (surface == nullptr || surface->backBuffer)
        return;
    // The platform part goes first because it still needs the record, which the next call frees.
    // Only the pointer passed in is set to null, so other copies of it must not be used
    // afterwards.
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
    surface = nullptr;
}

void GfxDevice::ResolveDepthIntoTexture(RenderSurface*, RenderSurface*) {}

int GfxDevice::GetCurrentTargetWidth()
{
    // Only colour target 0 is asked; with none active the size is reported as 0.
    RenderSurface* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->width : 0;
}

int GfxDevice::GetCurrentTargetHeight()
{
    RenderSurface* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->height : 0;
}

RenderSurface* GfxDevice::GetBackBufferColorSurface()
{
    return m_BackBufferColor;
}

RenderSurface* GfxDevice::GetBackBufferDepthSurface()
{
    return m_BackBufferDepth;
}

void GfxDevice::SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth)
{
    // The device keeps its own record and copies the description into it. Pointers from
    // GetBackBufferColorSurface therefore stay the same when the back buffer changes. A null
    // argument leaves that half as it was.
    if (color != nullptr)
    {
        if (m_BackBufferColor == nullptr)
            m_BackBufferColor = AllocRenderSurface(true);
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
        // Set after the copy, which overwrites the whole record. DestroyRenderSurface relies on
        // this flag to leave the record alone.
        m_BackBufferColor->backBuffer = true;
    }
    if (depth != nullptr)
    {
        if (m_BackBufferDepth == nullptr)
            m_BackBufferDepth = AllocRenderSurface(false);
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

RenderSurface* GfxDevice::AllocRenderSurface(bool colorSurface)
{
    // A back end may keep a larger structure that begins with RenderSurface, so it names the size;
    // less than the base structure is never allocated.
    size_t size = RenderSurfaceStructMemorySize(colorSurface);
    if (size < sizeof(RenderSurface))
        size = sizeof(RenderSurface);
    void* memory = VELMO_MALLOC(kMemGfxDevice, size);
    // No constructor runs on this memory, so a back end's own fields start as zero bytes and must
    // be meaningful that way.
    std::memset(memory, 0, size);
    RenderSurface* surface = static_cast<RenderSurface*>(memory);
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    return surface;
}

void GfxDevice::DeallocRenderSurface(RenderSurface* surface)
{
    VELMO_FREE(kMemGfxDevice, surface);
}

void GfxDevice::CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source)
{
    // Copies the back end's fields byte for byte as well. The size follows the source's kind, so
    // the destination must have been allocated for the same kind, colour or depth.
    std::memcpy(destination, source, RenderSurfaceStructMemorySize(source->colorSurface));
}

bool GfxDevice::IsRenderTargetConfigValid(int width, int height, int, int)
{
    const int maxSize = GetGraphicsCapabilities().maxRenderTextureSize;
    // Only the upper limit is tested here; the other two arguments play no part in the base.
    return width <= maxSize && height <= maxSize;
}

// Texture IDs and the texture-ID map.
TextureID GfxDevice::CreateTextureID()
{
    // fetch_add returns the value before the addition, hence the + 1, which keeps 0 from being the
    // first ID. Relaxed order is enough, since IDs need only be distinct and guard no other data.
    return s_TextureIDCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// IDs are not reused in the base, so there is nothing to give back.
void GfxDevice::FreeTextureID(TextureID) {}

void GfxDevice::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int)
{
    // A device without a map ignores the registration, and likewise the removal below.
    if (TextureIdMap* map = GetTextureIDMap())
        map->Insert(texture, reinterpret_cast<void*>(nativeTexture));
}

void GfxDevice::UnregisterNativeTexture(TextureID texture)
{
    if (TextureIdMap* map = GetTextureIDMap())
        map->Erase(texture);
}

SparseTextureInfo GfxDevice::CreateSparseTexture(TextureID, int, int, TextureFormat, int, TextureColorSpace)
{
    return SparseTextureInfo{1, 1};
}

void GfxDevice::UploadSparseTextureTile(TextureID, int, int, int, const uint8_t*, size_t, int) {}

// Frames.
void GfxDevice::PresentFrameWithParams(const GfxPresentParams*)
{
    PresentFrame();
}

void GfxDevice::AdvanceDynamicVBOFrame(uint16_t frame)
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = CreateDynamicVBO();
    // CreateDynamicVBO may return null here; the frame then simply passes without one.
    if (m_DynamicVBO != nullptr)
        m_DynamicVBO->NewFrame(frame);
}

bool GfxDevice::HandleInvalidState() { return true; }
void GfxDevice::ResetExecutingDevice() {}
uint32_t GfxDevice::InsertCPUFence() { return 0; }
void GfxDevice::WaitOnCPUFence(uint32_t) {}

// Immediate mode (ImmediateMode.h).
void GfxDevice::ImmediateVertex(float x, float y, float z) { Immediate().Vertex(x, y, z); }
void GfxDevice::ImmediateNormal(float x, float y, float z) { Immediate().Normal(x, y, z); }
void GfxDevice::ImmediateColor(float r, float g, float b, float a) { Immediate().Color(r, g, b, a); }

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    for (int unit = 0; unit < 4; ++unit)
        ImmediateTexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z) { Immediate().TexCoord(unit, x, y, z); }

void GfxDevice::ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs)
{
    Immediate().Begin(type, inputs);
}

void GfxDevice::ImmediateEnd() { Immediate().End(); }

const float* GfxDevice::GetImmediateCurrentNormal() const
{
    // Reading the current value may have to create the immediate state first, which is why const
    // is cast away.
    return const_cast<GfxDevice*>(this)->Immediate().GetCurrentVertex().normal;
}

const float* GfxDevice::GetImmediateCurrentColor() const
{
    return const_cast<GfxDevice*>(this)->Immediate().GetCurrentVertex().color;
}

void GfxDevice::SetActiveContext(void*) {}

// Statistics.
void GfxDevice::ResetFrameStats()
{
    m_Stats.ResetFrameStats();
}

void GfxDevice::BeginFrameStats()
{
    m_Stats.BeginTiming();
}

void GfxDevice::EndFrameStats()
{
    m_Stats.EndTiming();
}

void GfxDevice::SaveStats()
{
    // There is a single saved copy, so pairs of SaveStats and RestoreStats do not nest: a second
    // save replaces the first.
    GfxDeviceStats::CopyDeviceStats(m_SavedStats, m_Stats);
    GfxDeviceStats::CopyClientStats(m_SavedStats, m_Stats);
}

void GfxDevice::RestoreStats()
{
    GfxDeviceStats::CopyDeviceStats(m_Stats, m_SavedStats);
    GfxDeviceStats::CopyClientStats(m_Stats, m_SavedStats);
}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_GlobalDepthBias = bias;
    m_GlobalSlopeDepthBias = slopeBias;
}

void GfxDevice::SetTextureName(TextureID, const char*) {}
void GfxDevice::SetRenderSurfaceName(RenderSurface*, const char*) {}
void GfxDevice::SetBufferName(GfxBuffer*, const char*) {}
void GfxDevice::SetGpuProgramName(GpuProgram*, const char*) {}
RenderTextureFormat GfxDevice::GetDefaultRTFormat() const { return 0; }
RenderTextureFormat GfxDevice::GetDefaultHDRRTFormat() const { return 2; }
void* GfxDevice::GetNativeGfxDevice() { return nullptr; }
void* GfxDevice::GetNativeTexturePointer(TextureID) { return nullptr; }

// Render-plug-in events run on the executing device.
void GfxDevice::InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId)
{
    // The callback can change graphics state without the device noticing, so the cached state is
    // reset on both sides of it. The brackets run even when the callback is null.
    BeforePluginRender();
    if (callback != nullptr)
        callback(eventId);
    AfterPluginRender();
}

// Compute, random-write targets and buffer-less draws do nothing in
// the base.
ComputeBufferID GfxDevice::CreateComputeBufferID()
{
    return s_ComputeBufferIDCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void GfxDevice::FreeComputeBufferID(ComputeBufferID) {}
void GfxDevice::SetComputeBufferData(ComputeBufferID, const void*, size_t) {}
void GfxDevice::GetComputeBufferData(ComputeBufferID, void*, size_t) {}
void GfxDevice::CopyComputeBufferCount(ComputeBufferID, ComputeBufferID, uint32_t) {}
void GfxDevice::SetRandomWriteTargetTexture(int, TextureID) {}
void GfxDevice::SetRandomWriteTargetBuffer(int, ComputeBufferID) {}
void GfxDevice::ClearRandomWriteTargets() {}
bool GfxDevice::HasRandomWriteTargets() { return false; }
ComputeProgramHandle GfxDevice::CreateComputeProgram(const uint8_t*, size_t) { return nullptr; }
void GfxDevice::DestroyComputeProgram(ComputeProgramHandle&) {}
void GfxDevice::ResolveComputeProgramResources(ComputeProgramHandle, ComputeProgramResources&, bool) {}
void GfxDevice::CreateComputeConstantBuffers(int, const uint32_t*, ConstantBufferHandle*) {}
void GfxDevice::DestroyComputeConstantBuffers(int, ConstantBufferHandle*) {}
void GfxDevice::CreateComputeBuffer(ComputeBufferID, size_t, size_t, uint32_t) {}
void GfxDevice::DestroyComputeBuffer(ComputeBufferID) {}
void GfxDevice::SetComputeUniform(ComputeProgramHandle, int, size_t, const void*) {}
void GfxDevice::UpdateComputeConstantBuffers(int, ConstantBufferHandle*, uint32_t, const uint8_t*, const uint32_t*,
                                             const uint32_t*, const int*)
{
}
void GfxDevice::UpdateComputeResources(const ComputeResourceBindings&) {}
void GfxDevice::PrepareComputeProgram(ComputeProgramHandle&) {}
void GfxDevice::DispatchComputeProgram(ComputeProgramHandle, int, int, int) {}
void GfxDevice::DrawNullGeometry(GfxPrimitiveType, int, int) {}
void GfxDevice::DrawNullGeometryIndirect(GfxPrimitiveType, ComputeBufferID, uint32_t) {}

// Stereo and displays.
void GfxDevice::SetStereoTarget(int) {}

uint64_t GfxDevice::GetDeviceIdentityKey() { return 0; }
int GfxDevice::SetActiveDisplay(int) { return 0; }

// Asynchronous texture upload (AsyncUploadManager.h).
void GfxDevice::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB)
{
    GetAsyncUploadManager().TimeSlice(*this, timeSliceMs, bufferSizeMB);
}

void GfxDevice::SyncAsyncResourceUpload(void* request, int fence, int bufferSizeMB)
{
    AsyncUploadManager& manager = GetAsyncUploadManager();
    const AsyncUploadRequest* waited = static_cast<const AsyncUploadRequest*>(request);
    // An idle manager cannot complete the request any more.
    while (!IsAsyncUploadComplete(waited, uint32_t(fence)) && !manager.IsIdle())
    {
        manager.TimeSlice(*this, 2, bufferSizeMB);
        // Sleeps half a millisecond between slices so that other threads can get on with their
        // work, but not once the request has completed.
        if (!IsAsyncUploadComplete(waited, uint32_t(fence)))
            SleepCurrentThread(0.0005);
    }
}

void GfxDevice::CopyBuiltinParamsFrom(const GfxDevice& other)
{
    m_BuiltinParams = other.m_BuiltinParams;
}

void GfxDevice::ExecuteAsync(void (*callback)(void* userData), void* userData, JobFence& fence)
{
    // The base is not asynchronous: it waits for the fence, if there is one to wait for, and runs
    // the callback on the calling thread before returning.
    if (fence.group != nullptr)
        SyncFence(fence);
    if (callback != nullptr)
        callback(userData);
}

// --- Non-virtual members.

DynamicVBO& GfxDevice::GetDynamicVBO()
{
    // Unlike AdvanceDynamicVBOFrame this returns a reference, so a device that gets here must have
    // a CreateDynamicVBO that does not return null.
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = CreateDynamicVBO();
    return *m_DynamicVBO;
}

void GfxDevice::ReleaseDynamicVBO()
{
    delete m_DynamicVBO;
    // With the pointer cleared, the next GetDynamicVBO makes a new one.
    m_DynamicVBO = nullptr;
}

void GfxDevice::LinkBuffer(GfxBuffer* buffer)
{
    // Lets a buffer be linked again, even under another kind, without staying in its old list. The
    // node must be in a valid ring already, if only its own.
    UnlinkBuffer(buffer);
    GfxBufferListNode& head = m_BufferLists[buffer->GetKind()];
    GfxBufferListNode& node = buffer->m_Link;
    node.next = head.next;
    node.prev = &head;
    head.next->prev = &node;
    head.next = &node;
}

void GfxDevice::UnlinkBuffer(GfxBuffer* buffer)
{
    GfxBufferListNode& node = buffer->m_Link;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    // The node becomes a ring of its own, so unlinking it again changes nothing.
    node.prev = node.next = &node;
}

void GfxDevice::DestroyImmediateModeAndDefaultStreams()
{
    if (m_Internal->immediate != nullptr)
    {
        // The state's buffers are given up while the device can still delete them, before the
        // state itself goes.
        m_Internal->immediate->DestroyBuffers();
        VELMO_DELETE(m_Internal->immediate, kMemGfxDevice);
        m_Internal->immediate = nullptr;
    }
    for (int kind = 0; kind < 2; ++kind)
    {
        // The base destructor does not delete these streams; this call is what gives them back.
        // Clearing the size makes a later GetDefaultVertexStream fill a new buffer.
        if (m_DefaultStreams[kind] != nullptr)
            DeleteBuffer(m_DefaultStreams[kind]);
        m_DefaultStreams[kind] = nullptr;
        m_DefaultStreamBytes[kind] = 0;
    }
}

DefaultVertexStream GfxDevice::GetDefaultVertexStream(int kind, int vertexCount)
{
    // Any kind other than 1 is treated as 0, which keeps the array index in range.
    kind = kind == 1 ? 1 : 0;
    if (m_DefaultStreams[kind] == nullptr)
    {
        m_DefaultStreams[kind] = CreateVertexBuffer();
        m_DefaultStreamBytes[kind] = 0;
    }
    VertexBuffer* buffer = m_DefaultStreams[kind];
    const uint32_t needed = vertexCount > 1 ? uint32_t(vertexCount) : 1u;
    // The stream holds the same 8 bytes for each vertex, so a buffer that is large enough serves
    // any smaller request. For 100 vertices 800 bytes are needed; 128 entries, 1024 bytes, are
    // made, and requests up to 128 then reuse them.
    if (buffer != nullptr && m_DefaultStreamBytes[kind] < size_t(needed) * 8)
    {
        const uint32_t count = NextPowerOfTwo(needed);
        uint32_t* words = static_cast<uint32_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(count) * 8));
        const uint32_t first = kind == 0 ? 0xFFFFFFFFu : 0x00FF0000u;
        const uint32_t second = kind == 0 ? 0u : 0x000000FFu;
        for (uint32_t i = 0; i < count; ++i)
        {
            words[2 * i] = first;
            words[2 * i + 1] = second;
        }
        UpdateBuffer(buffer, 0, 1, size_t(count) * 8, words, 0);
        VELMO_FREE(kMemTempAlloc, words);
        m_DefaultStreamBytes[kind] = size_t(count) * 8;
    }
    // The buffer is null when the device could not create one; the stride is given all the same,
    // and the next call tries again.
    return DefaultVertexStream{buffer, 8};
}

void GfxDevice::ReloadResourcesAfterContextLoss(uint32_t flags)
{
    const GfxDeviceHooks& hooks = GetGfxDeviceHooks();
    // The flags are independent bits: 4 reloads textures, 1 recreates render textures, and 2 only
    // reports that shaders cannot be reloaded. A hook that is not set is skipped.
    if ((flags & 4u) != 0 && hooks.reloadAllTextures != nullptr)
        hooks.reloadAllTextures();
    if ((flags & 2u) != 0)
        ErrorString("Cannot reload shaders on this platform");
    if ((flags & 1u) != 0 && hooks.recreateRenderTextures != nullptr)
        hooks.recreateRenderTextures();
}

void GfxDevice::FlipRectY(RectInt& rect, int height)
{
    // Measures both edges from the opposite side. In a height of 100, y = 10 with height 20 gives
    // the edges 70 and 90, so y = 70 and the height stays 20.
    const int a = height - rect.y - rect.height;
    const int b = height - rect.y;
    // Sorting the edges makes a rectangle with negative height come out positive: y = 30 with
    // height -20 gives 90 and 70, so y = 70 and height 20.
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    // The part below 0 is cut off: edges -10 and 10 become y = 0 with height 10. A rectangle
    // wholly below 0 ends with height 0.
    const int y = low > 0 ? low : 0;
    const int h = high - y;
    rect.y = y;
    rect.height = h > 0 ? h : 0;
}

void ResetGfxDeviceIDCountersForTests()
{
    // The next IDs start at 1 again and repeat earlier ones, so nothing may still hold an ID from
    // before.
    s_TextureIDCounter.store(0);
    s_ComputeBufferIDCounter.store(0);
}

// --- Threadable devices.

GfxThreadableDevice::GfxThreadableDevice()
{
    m_IsThreadable = true;
}

void GfxThreadableDevice::OnDeviceCreated() {}

void GfxThreadableDevice::SetShadersMainThread(const GpuProgramsOfPass&)
{
    // Only reports the call; no shaders are set.
    ErrorString("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}
