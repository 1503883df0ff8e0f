/*
 * Hands out vertex and index memory for geometry rebuilt each frame, then draws it. GetChunk finds
 * or makes the chunk record behind a handle and maps room at the current offset of the device
 * buffers; ReleaseChunk commits the counts really written, which moves that offset on; DrawChunk
 * turns the stored offsets into a draw call. Offsets move at commit, so a chunk must be released
 * before the next one is asked for. Handles carry a frame number, so a stale one is replaced
 * instead of reaching a reused record. The last functions turn strips and quads into triangle
 * lists.
 */
#include "Runtime/GfxDevice/DynamicVBO.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
std::atomic<uint32_t> s_FrameChunkCounter{0};
uint32_t s_FrameNumber = 0;
uint32_t s_FramelessChunkCounter = 0;

const int32_t kFramelessTag = int32_t(0x80000000u);

// Each thread takes frame chunk ids in small blocks: one atomic step per
// block instead of per chunk (ids stay unique within a frame; a block's
// unused ids are skipped).
const uint32_t kChunkIdBlock = 16;
struct ChunkIdBlock
{
    // A frame other than the current one makes NewChunkHandle fetch a new block, so ids left from
    // the last frame are not mixed with the restarted counter.
    uint32_t frame = 0xFFFFFFFFu;
    uint32_t next = 0;
    uint32_t end = 0;
};
thread_local ChunkIdBlock t_ChunkIds;

bool NeedsQuadIndices(int topology) { return topology == kPrimitiveQuads && !GetGraphicsCapabilities().hasNativeQuads; }
}

// No job may be making handles during the call: s_FrameNumber is a plain variable, and an id taken
// between the two steps would carry the old frame but come from the restarted counter.
uint32_t AdvanceDynamicVBOFrameCounter()
{
    s_FrameChunkCounter.store(0);
    return s_FrameNumber++;
}

uint32_t GetDynamicVBOFrameNumber() { return s_FrameNumber; }

DynamicVBOChunkHandle DynamicVBO::NewChunkHandle(DynamicVBO& vbo)
{
    DynamicVBOChunkHandle handle;
    if (vbo.m_OffMainThread)
    {
        handle.id = int32_t(s_FramelessChunkCounter++);
        handle.frame = kFramelessTag;
    }
    else
    {
        ChunkIdBlock& ids = t_ChunkIds;
        // With blocks of 16, the first thread of a frame gets ids 0 to 15 and the next one 16 to
        // 31; the first thread's seventeenth handle then fetches another block, here starting at
        // 32.
        if (ids.frame != s_FrameNumber || ids.next == ids.end)
        {
            ids.next = s_FrameChunkCounter.fetch_add(kChunkIdBlock);
            ids.end = ids.next + kChunkIdBlock;
            ids.frame = s_FrameNumber;
        }
        handle.id = int32_t(ids.next++);
        handle.frame = int32_t(s_FrameNumber & 0x7FFFFFFFu);
    }
    return handle;
}

bool IsDynamicVBOChunkHandleValid(DynamicVBO& vbo, const DynamicVBOChunkHandle& handle)
{
    if (handle.id == -1)
        return false;
    return vbo.IsOffMainThread() || handle.frame < 0 || uint32_t(handle.frame) == (s_FrameNumber & 0x7FFFFFFFu);
}

// --- DynamicVBO.

DynamicVBO::DynamicVBO() : m_OffMainThread(!IsMainThread()) {}
DynamicVBO::~DynamicVBO() = default;

// A handle of the current frame keeps its id and its record is filled again; a new or stale one
// gets a fresh id. The counts stored here are upper limits until ReleaseChunk replaces them.
bool DynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int topology,
                          DynamicVBOChunkHandle& handle)
{
    if (handle.id == -1 ||
        (!m_OffMainThread && handle.frame >= 0 && uint32_t(handle.frame) != (s_FrameNumber & 0x7FFFFFFFu)))
        handle = NewChunkHandle(*this);
    DynamicVBOChunk* chunk = FindChunk(handle, true);
    bool ok = chunk != nullptr;
    if (ok)
    {
        chunk->hasIndices = maxIndices != 0;
        chunk->quadsToTriangles = NeedsQuadIndices(topology);
        chunk->stride = stride;
        chunk->vertexCount = maxVertices;
        chunk->indexCount = maxIndices;
        chunk->topology = topology;
    }
    uint32_t indexBytes = 2 * maxIndices;
    handle.vbPtr = handle.ibPtr = nullptr;
    // Chunks share this one array, so a second indexed quad chunk before ReleaseChunk would
    // overwrite the first one's indices. With no indices asked for, ibPtr stays null and the call
    // can still succeed; ReleaseChunk then numbers the vertices itself.
    if (ok && chunk->quadsToTriangles)
    {
        // The caller writes quads here; ReleaseChunk turns them into triangles.
        m_QuadIndices.resize(maxIndices);
        handle.ibPtr = maxIndices != 0 ? m_QuadIndices.data() : nullptr;
        ok = maxIndices == 0 || handle.ibPtr != nullptr;
        indexBytes = 0;
    }
    if (ok && stride * maxVertices != 0)
    {
        handle.vbPtr = MapVertexStorage(stride * maxVertices, *chunk);
        ok = handle.vbPtr != nullptr;
    }
    if (ok && indexBytes != 0)
    {
        handle.ibPtr = MapIndexStorage(indexBytes, *chunk);
        ok = handle.ibPtr != nullptr;
    }
    // Vertex memory may already be mapped when the index mapping fails. Committing zero counts
    // ends that write and leaves the offsets where they were.
    if (!ok)
    {
        if (chunk != nullptr)
            CommitChunk(*chunk, 0, 0);
        handle.vbPtr = handle.ibPtr = nullptr;
    }
    return ok;
}

void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    DynamicVBOChunk* chunk = FindChunk(handle, false);
    if (chunk == nullptr)
        return;
    // More than was asked for would commit and draw past the mapped memory.
    if (vertexCount > chunk->vertexCount || indexCount > chunk->indexCount)
    {
        ErrorStringFormat("Dynamic VBO chunk released with %u vertices and %u indices, more than the %u and %u it "
                          "was asked for; clamped.",
                          vertexCount, indexCount, chunk->vertexCount, chunk->indexCount);
        vertexCount = vertexCount < chunk->vertexCount ? vertexCount : chunk->vertexCount;
        indexCount = indexCount < chunk->indexCount ? indexCount : chunk->indexCount;
    }
    chunk->vertexCount = vertexCount;
    chunk->indexCount = indexCount;
    if (chunk->quadsToTriangles)
    {
        // Corners of an unfinished last quad are dropped. 10 vertices without indices give n = 8:
        // two quads, 12 indices, 24 bytes. Index memory is mapped only now, when the real count is
        // known.
        uint32_t n = chunk->hasIndices ? chunk->indexCount : chunk->vertexCount;
        n &= ~3u;
        if (n >= 4)
        {
            uint16_t* out = static_cast<uint16_t*>(MapIndexStorage(n / 4 * 12, *chunk));
            if (out != nullptr)
            {
                handle.ibPtr = out;
                if (chunk->hasIndices)
                    WriteTrianglesOfStripOrQuads(kPrimitiveQuads, m_QuadIndices.data(), n, out);
                else
                    for (uint32_t quad = 0; quad < n / 4; ++quad, out += 6)
                    {
                        // Quad 2 starts at vertex 8 and gives 8, 9, 10 and 8, 10, 11. The numbers
                        // count from the chunk's first vertex; baseVertex moves them to its place
                        // in the buffer.
                        const uint16_t c = uint16_t(quad * 4);
                        const uint16_t triangles[6] = {c, uint16_t(c + 1), uint16_t(c + 2),
                                                       c, uint16_t(c + 2), uint16_t(c + 3)};
                        std::memcpy(out, triangles, sizeof(triangles));
                    }
            }
        }
        chunk->indexCount = n / 4 * 6;
        chunk->topology = kPrimitiveTriangles;
        chunk->hasIndices = true;
        chunk->quadsToTriangles = false;
    }
    CommitChunk(*chunk, chunk->vertexCount, chunk->indexCount);
}

// Emptiness is judged by the chunk's counts, not the range's. A range replaces the stride as well
// as the offsets and counts.
void DynamicVBO::DrawChunk(DynamicVBOChunkHandle& handle, const ChannelAssigns& channels, uint32_t channelMask,
                           VertexDeclaration* declaration, const DynamicVBODrawRange* range)
{
    DynamicVBOChunk* chunk = FindChunk(handle, false);
    if (chunk == nullptr || (chunk->hasIndices && chunk->indexCount == 0) || chunk->vertexCount == 0)
        return;
    DrawBuffersRange draw;
    draw.topology = chunk->topology;
    uint32_t stride = chunk->stride, vertexOffset = 0, vertexCount = chunk->vertexCount, indexOffset = 0,
             indexCount = chunk->indexCount;
    if (range != nullptr)
    {
        stride = range->stride;
        vertexOffset = range->vertexByteOffset;
        vertexCount = range->vertexCount;
        indexOffset = range->indexByteOffset;
        indexCount = range->indexCount;
    }
    // Byte offsets still; DrawChunkBuffers turns them into positions.
    if (chunk->hasIndices)
    {
        draw.firstIndexByte = int32_t(indexOffset);
        draw.indexCount = int32_t(indexCount);
        draw.baseVertex = int32_t(vertexOffset);
        draw.vertexCount = int32_t(vertexCount);
    }
    else
    {
        draw.firstVertex = int32_t(vertexOffset);
        draw.vertexCount = int32_t(vertexCount);
    }
    DrawChunkBuffers(*chunk, channels, channelMask, declaration, draw, stride);
}

void DynamicVBO::NewFrame(uint32_t) { s_FramelessChunkCounter = 0; }

DynamicVBOChunk* DynamicVBO::FindChunk(DynamicVBOChunkHandle&, bool) { return nullptr; }

// --- GenericDynamicVBO.

GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, int bufferMode, uint32_t minVertexBufferBytes,
                                     uint32_t minIndexBufferBytes)
    : m_Device(device), m_BufferMode(bufferMode), m_MinVertexBufferBytes(minVertexBufferBytes),
      m_MinIndexBufferBytes(minIndexBufferBytes)
{
    m_Vertices.minBytes = minVertexBufferBytes;
    m_Indices.minBytes = minIndexBufferBytes;
    m_Vertices.buffers.reserve(8);
    m_Indices.buffers.reserve(8);
    for (ChunkArray& chunks : m_Chunks)
        chunks.reserve(64);
}

GenericDynamicVBO::~GenericDynamicVBO()
{
    for (Storage* storage : {&m_Vertices, &m_Indices})
        for (GfxBuffer* buffer : storage->buffers)
            m_Device.DeleteBuffer(buffer);
}

VertexBuffer* GenericDynamicVBO::GetVertexBuffer(size_t index) const
{
    return static_cast<VertexBuffer*>(m_Vertices.buffers[index]);
}

// Chunks of even frames, odd frames and frameless handles lie in separate arrays, indexed by id.
// Ids can skip ahead when threads take blocks, so the records between are made too: id 16 on an
// empty array makes 17 records. The pointer holds until a later call grows the same array.
DynamicVBOChunk* GenericDynamicVBO::FindChunk(DynamicVBOChunkHandle& handle, bool create)
{
    if (handle.id < 0)
        return nullptr;
    ChunkArray& chunks = m_Chunks[handle.frame < 0 ? 2 : (handle.frame & 1)];
    const size_t id = size_t(handle.id);
    if (id >= chunks.size())
    {
        if (!create)
            return nullptr;
        const size_t wanted = id + 1;
        if (wanted > chunks.capacity())
            chunks.reserve(wanted < 2 * chunks.capacity() ? 2 * chunks.capacity() : wanted);
        if (id == chunks.size())
            chunks.emplace_back(); // the usual case: handles come in order
        else
            chunks.resize(wanted);
    }
    return &chunks[id];
}

void* GenericDynamicVBO::MapStorage(Storage& storage, bool vertices, uint32_t bytes, DynamicVBOChunk& chunk)
{
    // Outside mode 2 each mapping takes the next buffer from its start, so no two chunks of a
    // frame share one.
    if (m_BufferMode != 2)
    {
        ++storage.current;
        storage.offset = 0;
    }
    else if (storage.current < 0)
    {
        storage.current = 0;
        storage.offset = 0;
    }
    else
    {
        // Chunks of one stride leave the offset a multiple of it: align
        // only when the stride changes.
        const uint32_t stride = vertices ? chunk.stride : 2;
        // An offset of 100 with stride 24 moves to 120, the start of vertex 5. Without this the
        // chunk would start between two vertices, and DrawChunkBuffers could not name its first
        // vertex.
        if (stride > 1 && stride != storage.alignedTo)
        {
            storage.offset = (storage.offset + stride - 1) / stride * stride;
            storage.alignedTo = stride;
        }
        // The test is >=, so a chunk that would exactly fill the buffer moves on too: at offset
        // 600 of 1024 bytes, 423 bytes fit and 424 go to the next buffer.
        if (size_t(storage.current) < storage.sizes.size() && storage.offset + bytes >= storage.sizes[storage.current])
        {
            ++storage.current;
            storage.offset = 0;
        }
    }
    if (size_t(storage.current) >= storage.buffers.size())
    {
        GfxBuffer* made = vertices ? static_cast<GfxBuffer*>(m_Device.CreateVertexBuffer())
                                   : static_cast<GfxBuffer*>(m_Device.CreateIndexBuffer());
        if (made == nullptr)
        {
            --storage.current;
            return nullptr;
        }
        storage.buffers.push_back(made);
        storage.sizes.push_back(0);
    }
    GfxBuffer* buffer = storage.buffers[storage.current];
    uint32_t& size = storage.sizes[storage.current];
    const uint32_t required = bytes > storage.minBytes ? bytes : storage.minBytes;
    uint32_t newSize = 0;
    // Modes 1 and 4 resize whenever the size differs, up or down; the others only grow, to a power
    // of two: 5000 bytes give 8192. In mode 2 a buffer already holding chunks of this frame has
    // passed the fit test above, so it is not resized under them.
    if (m_BufferMode == 1 || m_BufferMode == 4)
        newSize = required != size ? required : 0;
    else if (size < required)
        newSize = std::bit_ceil(required);
    if (newSize != 0)
    {
        m_Device.UpdateBuffer(buffer, m_BufferMode, 1, newSize, nullptr, 0);
        size = newSize;
    }
    if (size < required)
        return nullptr;
    if (vertices)
        chunk.vertexBuffer = static_cast<VertexBuffer*>(buffer);
    else
        chunk.indexBuffer = static_cast<IndexBuffer*>(buffer);
    return m_Device.BeginBufferWrite(buffer, storage.offset, bytes);
}

void* GenericDynamicVBO::MapVertexStorage(uint32_t bytes, DynamicVBOChunk& chunk)
{
    return MapStorage(m_Vertices, true, bytes, chunk);
}

void* GenericDynamicVBO::MapIndexStorage(uint32_t bytes, DynamicVBOChunk& chunk)
{
    return MapStorage(m_Indices, false, bytes, chunk);
}

// Offsets are stored before they move, so they mark the chunk's start. Moving by the released
// count and not the mapped one lets the next chunk use the unwritten rest.
void GenericDynamicVBO::CommitChunk(DynamicVBOChunk& chunk, uint32_t vertexCount, uint32_t indexCount)
{
    const uint32_t vertexBytes = chunk.stride * vertexCount;
    chunk.vertexByteOffset = m_Vertices.offset;
    m_Vertices.offset += vertexBytes;
    chunk.indexByteOffset = m_Indices.offset;
    m_Indices.offset += 2 * indexCount;
    if (chunk.vertexBuffer != nullptr)
        m_Device.EndBufferWrite(chunk.vertexBuffer, vertexBytes);
    if (chunk.indexBuffer != nullptr)
        m_Device.EndBufferWrite(chunk.indexBuffer, 2 * indexCount);
}

void GenericDynamicVBO::DrawChunkBuffers(DynamicVBOChunk& chunk, const ChannelAssigns& channels, uint32_t,
                                         VertexDeclaration* declaration, DrawBuffersRange& range, uint32_t stride)
{
    if (stride == 0)
        return;
    VertexStreamSource stream;
    stream.buffer = chunk.vertexBuffer;
    stream.stride = stride;
    // A byte position between vertices moves up to the next whole vertex.
    if (chunk.hasIndices)
    {
        range.firstIndexByte += int32_t(chunk.indexByteOffset);
        // A chunk at byte 96 with a range offset of 40 and stride 24 gives (136 + 23) / 24 =
        // vertex 6, at byte 144. firstIndexByte stays in bytes.
        range.baseVertex = int32_t((chunk.vertexByteOffset + uint32_t(range.baseVertex) + stride - 1) / stride);
    }
    else
        range.firstVertex = int32_t((chunk.vertexByteOffset + uint32_t(range.firstVertex) + stride - 1) / stride);
    m_Device.DrawBuffers(chunk.hasIndices ? chunk.indexBuffer : nullptr, &stream, 1, &range, 1, declaration, channels);
}

void GenericDynamicVBO::NewFrame(uint32_t frame)
{
    DynamicVBO::NewFrame(frame);
    m_Chunks[frame & 1].clear();
    m_Chunks[2].clear();
    for (Storage* storage : {&m_Vertices, &m_Indices})
    {
        // A storage never mapped keeps -1, so its first mapping still takes the first-use path in
        // MapStorage.
        if (storage->current != -1)
            storage->current = 0;
        storage->offset = 0;
    }
}

// --- Strips and quads to triangle lists.

size_t CountTrianglesOfStripOrQuads(int topology, const uint16_t* indices, uint32_t count)
{
    if (topology == kPrimitiveQuads)
        return count > 3 ? count / 4 * 2 : 0;
    if (topology != kPrimitiveTriangleStrip || count <= 2)
        return 0;
    // The output is sized from this count, three indices a triangle, so it must drop the same
    // triangles as WriteTrianglesOfStripOrQuads. The strip 0, 1, 2, 2, 3 counts 1: the two
    // triangles holding 2 twice are dropped.
    size_t triangles = 0;
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        triangles += (a != b && b != c && a != c) ? 1 : 0;
    }
    return triangles;
}

void WriteTrianglesOfStripOrQuads(int topology, const uint16_t* indices, uint32_t count, uint16_t* out)
{
    if (topology == kPrimitiveQuads)
    {
        for (uint32_t q = 0; q + 3 < count; q += 4)
        {
            const uint16_t a = indices[q], b = indices[q + 1], c = indices[q + 2], d = indices[q + 3];
            const uint16_t triangles[6] = {a, b, c, a, c, d};
            for (uint16_t index : triangles)
                *out++ = index;
        }
        return;
    }
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        uint16_t a = indices[i], b = indices[i + 1];
        const uint16_t c = indices[i + 2];
        if (a == b || b == c || a == c)
            continue;
        // Parity follows the position in the strip, not the number of triangles written, so a
        // dropped one does not flip the winding of those after it. The strip 0, 1, 2, 3 gives 0,
        // 1, 2 and 2, 1, 3.
        if ((i & 1) != 0)
        {
            const uint16_t t = a;
            a = b;
            b = t;
        }
        *out++ = a;
        *out++ = b;
        *out++ = c;
    }
}
