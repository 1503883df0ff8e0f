#pragma once
// The CPU data of a mesh as renderers, jobs and the graphics device share it
// (copy on write: only a block with one reference is ever changed), and the
// mesh's device buffers. Both are released with the VertexData label.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Meshes/VertexKernels.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class IndexBuffer;
class VertexBuffer;
class MeshVertexFormat;

// The first seven fields are the device's draw range (DrawBuffersRange).
struct SubMesh
{
    int32_t topology = 0;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t triangulatedFirstByte = 0;
    uint32_t triangulatedIndexCount = 0;
    AABB localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
};

static_assert(offsetof(SubMesh, triangulatedFirstByte) == 28, "the draw range is seven 32-bit fields");

// The largest of count 16-bit indices (0 for none); the data checks of the
// reads run it over whole index buffers.
uint16_t MaxIndexValue(const uint16_t* indices, size_t count);
// Copies count 16-bit indices (no alignment needed on either side) and
// answers the largest, as MaxIndexValue does.
uint16_t CopyIndicesFindingMax(const void* indices, size_t count, void* copy);

class SharedMeshData : public ThreadSharedObject
{
public:
    SharedMeshData() = default;
    // A private copy of everything (the vertex bytes included).
    explicit SharedMeshData(const SharedMeshData& source);

    VertexData m_VertexData;
    dynamic_array<uint8_t, kMemVertexData> m_IndexBuffer;
    dynamic_array<SubMesh, kMemGeometry> m_SubMeshes;
    dynamic_array<Matrix4x4f, kMemGeometry> m_Bindposes;
    dynamic_array<BoneInfluence, kMemGeometry> m_BoneInfluences;
    dynamic_array<BoneInfluence2, kMemGeometry> m_TwoBoneInfluences;
    dynamic_array<int32_t, kMemGeometry> m_OneBoneInfluences;

    uint32_t GetIndexCount() const { return uint32_t(m_IndexBuffer.size() / 2); }
    const uint16_t* GetIndices() const { return reinterpret_cast<const uint16_t*>(m_IndexBuffer.data()); }
};

// The device side of one mesh; render-node records keep a reference so a
// frame can finish drawing a mesh that changes or dies meanwhile.
class SharedMeshRenderingData : public ThreadSharedObject
{
public:
    struct Stream
    {
        VertexBuffer* buffer = nullptr;
        int32_t stride = 0;
    };

    SharedMeshRenderingData() = default;
    ~SharedMeshRenderingData() override { ReleaseBuffers(); }

    void CreateIndexBuffer();
    void DeleteIndexBuffer();
    void DeleteVertexStream(int stream);
    // Index buffer, then streams 0-3, then the format is forgotten.
    void ReleaseBuffers();

    IndexBuffer* m_IndexBuffer = nullptr;
    Stream m_Streams[kMaxVertexStreams];
    MeshVertexFormat* m_VertexFormat = nullptr;

    // The last set SetupMeshBuffers made from this data alone for a pass
    // reading only channels the mesh has (no default streams, second mesh or
    // skinned buffer). The buffer changes above forget it, and so must any
    // other writer of the fields above; a new declaration epoch outdates it.
    struct KeptSet
    {
        MeshBuffers set;
        uint32_t requested = 0;
        uint32_t meshChannels = 0;
        uint32_t epoch = 0;
        bool valid = false;
    };
    KeptSet m_KeptSet;
    void ForgetKeptSet() { m_KeptSet.valid = false; }
};
