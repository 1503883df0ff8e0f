#pragma once
// Appending one sprite to a sprite batch.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "Runtime/Math/Matrix4x4.h"

class VertexDeclaration;

enum : uint32_t
{
    kSpriteBatchNormals = 1u << 1,  // the batch has normals (36-byte vertices)
    kSpriteBatchTangents = 1u << 7, // with normals: and tangents (52-byte vertices)
};

// Bytes per batch vertex for the flags: 52 with both bits, 36 with normals only, else 24.
uint32_t SpriteBatchVertexSize(uint32_t flags);

// Transforms the sprite's 20-byte source vertices (position, texture
// coordinate) by the matrix into the batch at vertexCursor, in the layout the
// flags choose, with the given colour; appends its indices at indexCursor,
// each raised by vertexBase when that is non-zero. Both cursors advance.
void AppendSpriteToBatch(uint8_t*& vertexCursor, uint16_t*& indexCursor, uint32_t flags, const uint8_t* sourceVertices,
                         const Matrix4x4f& matrix, uint32_t color, uint32_t vertexCount, const uint16_t* sourceIndices,
                         uint32_t indexCount, uint16_t vertexBase);

enum : uint32_t
{
    kPreparedSpriteMaxVertices = 8,
    kPreparedSpriteMaxIndices = 24,
};

// A small sprite's geometry prepared once for a run of 24-byte batch
// vertices: each position coordinate in all four lanes, so that a sprite of
// the run costs only its matrix.
struct PreparedSprite
{
    struct alignas(16) Vertex
    {
        float x[4], y[4], z[4];
        float uv[2];
        float padding[2];
    };
    Vertex vertices[kPreparedSpriteMaxVertices];
    alignas(16) uint16_t indices[kPreparedSpriteMaxIndices + 8]; // whole 8-index loads
    uint32_t vertexCount;
    uint32_t indexCount;
};

// False, leaving the sprite to AppendSpriteToBatch, unless the flags choose
// 24-byte vertices and the sprite has 1 to kPreparedSpriteMaxVertices
// vertices and at most kPreparedSpriteMaxIndices indices.
bool PrepareSpriteForBatch(PreparedSprite& prepared, uint32_t flags, const uint8_t* sourceVertices, uint32_t vertexCount,
                           const uint16_t* sourceIndices, uint32_t indexCount);

// What AppendSpriteToBatch writes for the prepared sprite, with the matrix's
// first column negated when flipX is set and its second when flipY is.
// Inline: a run calls it once per sprite.
inline void AppendPreparedSpriteToBatch(uint8_t*& vertexCursor, uint16_t*& indexCursor, const PreparedSprite& sprite,
                                        const Matrix4x4f& matrix, bool flipX, bool flipY, uint32_t color,
                                        uint16_t vertexBase)
{
    // A flip toggles its column's sign bits: the same products as negating
    // the matrix first.
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
    __m128 c0 = _mm_loadu_ps(matrix.m_Data);
    __m128 c1 = _mm_loadu_ps(matrix.m_Data + 4);
    if (flipX)
        c0 = _mm_xor_ps(c0, sign);
    if (flipY)
        c1 = _mm_xor_ps(c1, sign);
    const __m128 c2 = _mm_loadu_ps(matrix.m_Data + 8);
    const __m128 c3 = _mm_loadu_ps(matrix.m_Data + 12);
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 colorW = _mm_castsi128_ps(_mm_set_epi32(int(color), 0, 0, 0));
    // Position and colour of a vertex; the sums in the order of the vertex
    // kernels, so the bits are theirs.
    auto positionColor = [&](const PreparedSprite::Vertex& source) {
        const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_load_ps(source.x)),
                                                          _mm_mul_ps(c1, _mm_load_ps(source.y))),
                                               _mm_mul_ps(c2, _mm_load_ps(source.z))),
                                    c3);
        return _mm_or_ps(_mm_and_ps(p, xyz), colorW);
    };
    uint8_t* out = vertexCursor;
    float* outFloats = reinterpret_cast<float*>(out);
    const PreparedSprite::Vertex* source = sprite.vertices;
    const PreparedSprite::Vertex* end = source + sprite.vertexCount;
    // Two vertices (48 bytes) in three stores: the uv loads bring zeros
    // from the padding, which the shuffles drop.
    for (; source + 2 <= end; source += 2, outFloats += 12)
    {
        const __m128 a = positionColor(source[0]);
        const __m128 b = positionColor(source[1]);
        _mm_storeu_ps(outFloats, a);
        _mm_storeu_ps(outFloats + 4, _mm_movelh_ps(_mm_load_ps(source[0].uv), b));
        _mm_storeu_ps(outFloats + 8, _mm_shuffle_ps(b, _mm_load_ps(source[1].uv), _MM_SHUFFLE(1, 0, 3, 2)));
    }
    out = reinterpret_cast<uint8_t*>(outFloats);
    if (source != end)
    {
        _mm_storeu_ps(outFloats, positionColor(*source));
        std::memcpy(out + 16, source->uv, 8);
        out += 24;
    }
    vertexCursor = out;

    // Eight indices a step; the tail is stored exactly, as another job may
    // be writing right after it.
    const __m128i base = _mm_set1_epi16(int16_t(vertexBase));
    const uint32_t count = sprite.indexCount;
    uint8_t* index = reinterpret_cast<uint8_t*>(indexCursor);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8, index += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index),
                         _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(sprite.indices + i)), base));
    __m128i rest = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(sprite.indices + i)), base);
    const uint32_t left = count - i;
    if (left & 4)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(index), rest);
        rest = _mm_srli_si128(rest, 8);
        index += 8;
    }
    if (left & 2)
    {
        const uint32_t pair = uint32_t(_mm_cvtsi128_si32(rest));
        std::memcpy(index, &pair, 4);
        rest = _mm_srli_si128(rest, 4);
        index += 4;
    }
    if (left & 1)
    {
        const uint16_t last = uint16_t(_mm_cvtsi128_si32(rest));
        std::memcpy(index, &last, 2);
    }
    indexCursor += count;
}

// The declaration of the packed single-stream layout of channels (default
// formats) for a pass reading requested; sprites and trails draw their
// dynamic-buffer vertices with it.
VertexDeclaration* GetPackedVertexDeclaration(uint32_t channels, uint32_t requested);
