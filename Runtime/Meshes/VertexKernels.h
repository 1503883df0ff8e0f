#pragma once
// The CPU vertex kernels: matrix products, skinning, batch
// transformation and sprite vertices. Leaf routines with fixed layouts and no
// state; any thread may run them.
//
// Vertex loads are 16 bytes wide even for 12-byte channels, so every vertex
// buffer given to the skinning and batch kernels needs 16 readable bytes after
// its last vertex (vertex-data blocks carry them). Skin records, matrices and
// extra-word arrays are never read past their end, and nothing is written past
// the last output vertex. Every kernel processes at least one vertex.
#include <cstddef>
#include <cstdint>

class Matrix4x4f;

// out[i] = (base * a[i]) * b[i] for count >= 1 matrices; out may be a.
// The general product is MultiplyMatrices4x4 (Runtime/Math/Matrix4x4.h).
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);

// Skin records, one per vertex.
struct BoneInfluence2
{
    float weight[2];
    int32_t boneIndex[2];
};
struct BoneInfluence
{
    float weight[4];
    int32_t boneIndex[4];
};

// Skins the vertices in [input, inputEnd) into output (same layout): one,
// two or four bones (skin records int32_t, BoneInfluence2, BoneInfluence);
// P = position (12-byte vertices), PN = + normal (24), PNT = + tangent (40,
// handedness w copied). Weights are used as stored.
//
// Bone indices are trusted: every index, including those of zero weights,
// must be below the bone-matrix count. The mesh's skin check guarantees it
// before any skinning job runs.
typedef void (*SkinVerticesFunction)(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin,
                                     void* output);
void SkinVertices1P(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices1PN(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices1PNT(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices2P(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices2PN(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices2PNT(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices4P(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices4PN(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);
void SkinVertices4PNT(const Matrix4x4f* boneMatrices, const void* input, const void* inputEnd, const void* skin, void* output);

// Batch transformation of one mesh: walks source (the first position) by
// stride until sourceEnd and writes, tightly packed, the transformed position,
// for t >= 1 the normal (which follows the position directly in the source),
// then k extra 4-byte words copied from extra, then for t = 2 the tangent
// (read from tangent, handedness copied). extra and tangent step by stride.
typedef void (*BatchTransformKernel)(const uint8_t* source, const uint8_t* sourceEnd, const uint8_t* extra, const Matrix4x4f& matrix,
                                     uint8_t* destination, size_t stride, const uint8_t* tangent);
constexpr int kBatchExtraWordsMax = 5;
// Entry 6 t + k: t 0 position, 1 + normal, 2 + normal and tangent; k extra words (0-5).
extern const BatchTransformKernel BatchTransformKernels[3 * (kBatchExtraWordsMax + 1)];

// Sprite vertices: source vertices of 20 bytes (position, texture coordinate)
// in [source, sourceEnd); position transformed, colour the given value,
// normal -C2 and tangent (C0, -1) of the matrix.
typedef void (*SpriteVertexKernel)(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                                   uint32_t color);
// Position, colour, uv: 24 bytes.
void SpriteVerticesColorUV(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                           uint32_t color);
// Position, normal, colour, uv: 36 bytes.
void SpriteVerticesNormalColorUV(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                                 uint32_t color);
// Position, normal, colour, uv, tangent: 52 bytes.
void SpriteVerticesNormalColorUVTangent(const uint8_t* source, const uint8_t* sourceEnd, const Matrix4x4f& matrix, uint8_t* destination,
                                        uint32_t color);
