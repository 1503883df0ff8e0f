#pragma once
// Appending one sprite to a sprite batch.
#include <cstdint>

class Matrix4x4f;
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

// The declaration of the packed single-stream layout of channels (default
// formats) for a pass reading requested; sprites and trails draw their
// dynamic-buffer vertices with it.
VertexDeclaration* GetPackedVertexDeclaration(uint32_t channels, uint32_t requested);
