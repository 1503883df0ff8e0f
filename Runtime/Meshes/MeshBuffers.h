#pragma once
// What one draw of a mesh reads on the device: the buffer set the mesh or a
// render-node record fills, the draw range of a submesh, and the node record
// itself. Free of the device and vertex-layout headers so both sides can use it.
#include <cstdint>

class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
class SharedMeshData;
class SharedMeshRenderingData;
struct SubMesh;

enum { kMeshDrawStreamCount = 4 };

struct MeshBufferStream
{
    VertexBuffer* buffer = nullptr;
    uint32_t stride = 0;
};

// The draw buffer set: index buffer, the bound streams in slot order and the
// declaration that reads them.
struct MeshBuffers
{
    IndexBuffer* indexBuffer;
    int32_t streamCount;
    MeshBufferStream streams[kMeshDrawStreamCount];
    VertexDeclaration* declaration;

    // Member by member: the whole (padding too) may compile to a string
    // store or move, slow for a set every draw makes on the stack.
    MeshBuffers()
        : indexBuffer(nullptr), streamCount(0),
          streams{MeshBufferStream(), MeshBufferStream(), MeshBufferStream(), MeshBufferStream()},
          declaration(nullptr)
    {
    }
    MeshBuffers(const MeshBuffers& other) { *this = other; }
    MeshBuffers& operator=(const MeshBuffers& other)
    {
        indexBuffer = other.indexBuffer;
        streamCount = other.streamCount;
        for (int i = 0; i < kMeshDrawStreamCount; ++i)
            streams[i] = other.streams[i];
        declaration = other.declaration;
        return *this;
    }
    void Clear() { *this = MeshBuffers(); }
};
static_assert(kMeshDrawStreamCount == 4, "the constructor names every stream");

// One range of a draw, laid out as the device's draw range (seven int32).
struct MeshDrawRange
{
    int32_t topology = 0;
    int32_t firstByte = 0;
    int32_t indexCount = 0;
    int32_t baseVertex = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t instanceCount = 0;
};

// A submesh's draw range: its first seven fields, with a strip (when
// replaceStrips) or a quad list (when not) swapped for its triangulated copy.
// Draw code passes replaceStrips when a tessellation stage is bound.
MeshDrawRange GetSubMeshDrawRange(const SubMesh& submesh, bool replaceStrips);

// The record a mesh renderer's render node carries: it holds the mesh's CPU
// and device data (one reference each) until the frame has drawn it.
struct MeshRenderingRecord
{
    SharedMeshData* meshData = nullptr;
    SharedMeshData* additionalData = nullptr;
    SharedMeshRenderingData* meshRendering = nullptr;
    SharedMeshRenderingData* additionalRendering = nullptr;
    int32_t rendererInstanceID = 0;
    VertexBuffer* skinnedVertexBuffer = nullptr;
};

// Fills set from a node record for a pass reading the requested channels;
// false (and an empty set) when there is nothing to draw. Appending adds the
// streams to those already in the set and leaves index buffer, default
// streams and declaration alone. A layout needing more than four streams is
// refused with an error naming the renderer.
bool SetupMeshBuffers(const MeshRenderingRecord& record, uint32_t requestedChannels, MeshBuffers& set, bool append);
// Drops the record's four references (skipping nulls) and clears it.
void ReleaseMeshRenderingRecord(MeshRenderingRecord& record);

// Appends the device's default streams for the requested channels that no
// stream supplies and the device can default; false (nothing appended) when
// they would not fit in the set.
bool AddDefaultChannelStreams(MeshBuffers& set, uint32_t vertexCount, uint32_t requestedChannels,
                              uint32_t availableChannels);
// The same sized for a draw range: base vertex + first vertex + vertex count.
bool AddDefaultChannelStreams(MeshBuffers& set, const MeshDrawRange& range, uint32_t requestedChannels,
                              uint32_t availableChannels);
// The number of default streams AddDefaultChannelStreams would append.
int CountDefaultChannelStreams(uint32_t requestedChannels, uint32_t availableChannels);

// Forgets the device declarations every shared vertex format has cached; run
// when the device that made them is destroyed.
void ClearMeshVertexDeclarationCaches();
// Frees every shared vertex format; run when no mesh is left to use one
// (the engine's clean-up of the mesh class).
void ReleaseMeshVertexFormats();

// Draws the set on the main-thread device; channelAssigns is the pass's
// ChannelAssigns (null: none).
class ChannelAssigns;
void DrawMeshBuffers(const MeshBuffers& set, const MeshDrawRange* ranges, int rangeCount, const ChannelAssigns* channels);
