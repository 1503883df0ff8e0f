#pragma once
// Dynamic batching on the device: small meshes of one material pass are
// transformed on the CPU into one dynamic-VBO chunk and drawn with one call
// (GfxDevice::BeginDynamicBatching, DynamicBatchMesh, EndDynamicBatching).
#include <cstdint>

class Matrix4x4f;

// The vertex side of one mesh in a batch: the mesh code transforms its
// vertices into the batch layout (positions by the world matrix, normals and
// tangents by its rotation part when the flags ask, other channels copied).
class DynamicBatchVertexSource
{
public:
    virtual ~DynamicBatchVertexSource() {}
    virtual void TransformVertices(const Matrix4x4f& world, uint32_t firstVertex, uint32_t vertexCount,
                                   uint32_t channelMask, uint32_t transformFlags, uint8_t* destination,
                                   uint32_t stride) const = 0;
};

// Primitives of an index count by topology (quads count as two triangles).
int PrimitiveCountOfTopology(int topology, int indexCount);
