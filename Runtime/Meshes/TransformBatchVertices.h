#pragma once
// Dynamic batching's per-mesh vertex step: transforms one mesh's vertices into
// the batch's common layout.
#include <cstddef>
#include <cstdint>

class Matrix4x4f;

enum : uint32_t
{
    kBatchAddNormal = 1 << 0,   // the batch has normals, the mesh not: (0, 0, 1)
    kBatchAddColor = 1 << 1,    // white
    kBatchAddTexCoord = 1 << 2, // (0, 0)
    kBatchAddTangent = 1 << 3,  // (1, 0, 0, 1)
    kBatchNormalInverseTranspose = 1 << 4, // normals by the inverse transpose of the upper 3x3
};

// Writes vertexCount (>= 1) vertices contiguously from destination: position,
// normal (the mesh's, transformed, or added), colour (added), texture
// coordinate (added), the extra block's words, tangent (the mesh's or added).
// source is the first position; normalOffset and tangentOffset are byte
// offsets from it, -1 when the mesh has none; extra (may be null) is the
// first vertex's block of other channels, extraSize bytes (a multiple of 4)
// every extraStride bytes. Source vertex buffers need 16 readable bytes after
// the last vertex (VertexKernels.h).
void TransformBatchVertices(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const uint8_t* source, int normalOffset,
                            int tangentOffset, size_t sourceStride, const uint8_t* extra, uint32_t extraSize, size_t extraStride,
                            uint32_t flags);
