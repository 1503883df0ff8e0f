#pragma once
// Per-frame dynamic geometry. A caller asks for a chunk with room for a
// number of vertices and indices, writes into the memory it gets, releases
// the chunk with the counts actually written and draws it, all within the
// frame. Each device owns one dynamic VBO (GfxDevice::GetDynamicVBO);
// GenericDynamicVBO is the one the real devices make, over device buffers.
// Only the thread that owns the device uses it; chunk handles may be made
// from jobs during the frame (each thread takes ids in blocks from an atomic
// counter: unique within the frame, not always consecutive across threads).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ChannelAssigns;
class GfxBuffer;
class GfxDevice;
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;

// Owned by the caller, kept across calls within a frame. frame holds the
// frame number (bits 0-30), or 0x80000000 for a VBO living off the main thread.
struct DynamicVBOChunkHandle
{
    void* vbPtr = nullptr;
    void* ibPtr = nullptr;
    int32_t id = -1;
    int32_t frame = 0;
};

struct DynamicVBOChunk
{
    bool hasIndices = false;
    bool quadsToTriangles = false; // the caller writes quads, the device draws triangles
    uint32_t stride = 0;
    uint32_t vertexCount = 0; // asked for, then the count released
    uint32_t indexCount = 0;
    int32_t topology = -1;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    uint32_t vertexByteOffset = 0;
    uint32_t indexByteOffset = 0;
};

// A part of a chunk to draw (byte offsets within the chunk, 2 bytes an index).
struct DynamicVBODrawRange
{
    uint32_t stride;
    uint32_t vertexByteOffset;
    uint32_t vertexCount;
    uint32_t indexByteOffset;
    uint32_t indexCount;
};

class DynamicVBO
{
public:
    DynamicVBO();
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Fills the handle's pointers; false (both null) when storage could not
    // be had, and the caller skips the geometry.
    virtual bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int topology,
                          DynamicVBOChunkHandle& handle);
    virtual void ReleaseChunk(DynamicVBOChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount);
    // Draws nothing for an empty chunk.
    virtual void DrawChunk(DynamicVBOChunkHandle& handle, const ChannelAssigns& channels, uint32_t channelMask,
                           VertexDeclaration* declaration, const DynamicVBODrawRange* range);
    virtual void NewFrame(uint32_t frame);
    virtual DynamicVBOChunk* FindChunk(DynamicVBOChunkHandle& handle, bool create);

    static DynamicVBOChunkHandle NewChunkHandle(DynamicVBO& vbo);
    bool IsOffMainThread() const { return m_OffMainThread; }

protected:
    // Storage hooks, given the handle's chunk (found once per public call).
    virtual void* MapVertexStorage(uint32_t bytes, DynamicVBOChunk& chunk) = 0;
    virtual void* MapIndexStorage(uint32_t bytes, DynamicVBOChunk& chunk) = 0;
    virtual void DrawChunkBuffers(DynamicVBOChunk& chunk, const ChannelAssigns& channels, uint32_t channelMask,
                                  VertexDeclaration* declaration, DrawBuffersRange& range, uint32_t stride) = 0;
    virtual void CommitChunk(DynamicVBOChunk& chunk, uint32_t vertexCount, uint32_t indexCount) = 0;

    // Quads written by the caller, devices without quads. Kept across chunks
    // (a long-lived label: the temporary one is a per-thread stack).
    dynamic_array<uint16_t, kMemGfxDevice> m_QuadIndices;
    bool m_OffMainThread = false;
};

// Sets the per-frame chunk counter to 0 and returns the frame number, then
// increments it; the frame loop calls it once at the end of each frame.
uint32_t AdvanceDynamicVBOFrameCounter();
uint32_t GetDynamicVBOFrameNumber();
bool IsDynamicVBOChunkHandleValid(DynamicVBO& vbo, const DynamicVBOChunkHandle& handle);

// Triangles of a strip (topology 1; triangles with two equal indices are
// dropped, odd positions swap their first two indices) or of a quad list
// (topology 2: (a, b, c) and (a, c, d) per whole quad); 0 for other topologies.
size_t CountTrianglesOfStripOrQuads(int topology, const uint16_t* indices, uint32_t count);
void WriteTrianglesOfStripOrQuads(int topology, const uint16_t* indices, uint32_t count, uint16_t* out);

// For every strip sub-mesh of more than 2 indices and quad sub-mesh of more
// than 3, appends its triangles to the index array and points the sub-mesh's
// firstByte and indexCount at them; other sub-meshes stay as they are.
template<class SubMeshArray, class IndexArray>
void TriangulateStripsAndQuads(SubMeshArray& subMeshes, IndexArray& indices)
{
    for (auto& subMesh : subMeshes)
    {
        const bool strip = subMesh.topology == kPrimitiveTriangleStrip && subMesh.indexCount > 2;
        const bool quads = subMesh.topology == kPrimitiveQuads && subMesh.indexCount > 3;
        if (!strip && !quads)
            continue;
        const size_t first = subMesh.firstByte / 2;
        if (first + subMesh.indexCount > indices.size())
            continue;
        const size_t triangles =
            CountTrianglesOfStripOrQuads(subMesh.topology, indices.data() + first, subMesh.indexCount);
        const size_t start = indices.size();
        indices.resize(start + 3 * triangles);
        WriteTrianglesOfStripOrQuads(subMesh.topology, indices.data() + first, subMesh.indexCount,
                                     indices.data() + start);
        subMesh.firstByte = uint32_t(start * 2);
        subMesh.indexCount = uint32_t(3 * triangles);
    }
}

class GenericDynamicVBO : public DynamicVBO
{
public:
    // bufferMode is the usage handed to UpdateBuffer and the allocation
    // policy (2: chunks share growing buffers; 1 and 4: a buffer per chunk,
    // sized exactly); the minimums are the smallest buffer sizes.
    GenericDynamicVBO(GfxDevice& device, int bufferMode, uint32_t minVertexBufferBytes, uint32_t minIndexBufferBytes);
    ~GenericDynamicVBO() override;

    void NewFrame(uint32_t frame) override;
    DynamicVBOChunk* FindChunk(DynamicVBOChunkHandle& handle, bool create) override;

    int GetBufferMode() const { return m_BufferMode; }
    uint32_t GetMinVertexBufferBytes() const { return m_MinVertexBufferBytes; }
    uint32_t GetMinIndexBufferBytes() const { return m_MinIndexBufferBytes; }
    size_t GetVertexBufferCount() const { return m_Vertices.buffers.size(); }
    VertexBuffer* GetVertexBuffer(size_t index) const;

protected:
    void* MapVertexStorage(uint32_t bytes, DynamicVBOChunk& chunk) override;
    void* MapIndexStorage(uint32_t bytes, DynamicVBOChunk& chunk) override;
    void DrawChunkBuffers(DynamicVBOChunk& chunk, const ChannelAssigns& channels, uint32_t channelMask,
                          VertexDeclaration* declaration, DrawBuffersRange& range, uint32_t stride) override;
    void CommitChunk(DynamicVBOChunk& chunk, uint32_t vertexCount, uint32_t indexCount) override;

private:
    struct Storage;
    void* MapStorage(Storage& storage, bool vertices, uint32_t bytes, DynamicVBOChunk& chunk);

    struct Storage
    {
        dynamic_array<GfxBuffer*, kMemGfxDevice> buffers;
        dynamic_array<uint32_t, kMemGfxDevice> sizes;
        int current = -1;
        uint32_t offset = 0;
        uint32_t alignedTo = 0; // offset is a multiple of it (0: not known)
        uint32_t minBytes = 0;
    };
    typedef dynamic_array<DynamicVBOChunk, kMemRenderer> ChunkArray;

    GfxDevice& m_Device;
    int m_BufferMode;
    uint32_t m_MinVertexBufferBytes;
    uint32_t m_MinIndexBufferBytes;
    Storage m_Vertices;
    Storage m_Indices;
    ChunkArray m_Chunks[3]; // frame parity 0, parity 1, frameless
};
