/*
 * Turns one sprite's 20-byte vertices and 16-bit indices into batch vertices of 24, 36 or 52
 * bytes, where the size alone decides which vertex kernel runs. A small sprite of a 24-byte batch
 * can instead be unpacked once, and the inline append then reuses it for a whole run. No room is
 * checked here: the caller sizes the output from the same stride and counts.
 */
#include "Runtime/Meshes/SpriteBatch.h"

#include <cstring>

#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/VertexKernels.h"

uint32_t SpriteBatchVertexSize(uint32_t flags)
{
    // The tangent bit alone counts for nothing: 1u << 7 without 1u << 1 still gives 24.
    if ((flags & kSpriteBatchNormals) == 0)
        return 24;
    return (flags & kSpriteBatchTangents) != 0 ? 52 : 36;
}

void AppendSpriteToBatch(uint8_t*& vertexCursor, uint16_t*& indexCursor, uint32_t flags, const uint8_t* sourceVertices,
                         const Matrix4x4f& matrix, uint32_t color, uint32_t vertexCount, const uint16_t* sourceIndices,
                         uint32_t indexCount, uint16_t vertexBase)
{
    const uint32_t size = SpriteBatchVertexSize(flags);
    if (vertexCount != 0)
    {
        const uint8_t* end = sourceVertices + size_t(vertexCount) * 20;
        if (size == 24)
            SpriteVerticesColorUV(sourceVertices, end, matrix, vertexCursor, color);
        else if (size == 36)
            SpriteVerticesNormalColorUV(sourceVertices, end, matrix, vertexCursor, color);
        else
            SpriteVerticesNormalColorUVTangent(sourceVertices, end, matrix, vertexCursor, color);
        vertexCursor += size_t(vertexCount) * size;
    }
    if (vertexBase == 0)
        std::memcpy(indexCursor, sourceIndices, size_t(indexCount) * 2);
    else
        for (uint32_t i = 0; i < indexCount; ++i)
            indexCursor[i] = uint16_t(sourceIndices[i] + vertexBase);
    indexCursor += indexCount;
}

bool PrepareSpriteForBatch(PreparedSprite& prepared, uint32_t flags, const uint8_t* sourceVertices, uint32_t vertexCount,
                           const uint16_t* sourceIndices, uint32_t indexCount)
{
    // Tested before the first write, as the arrays of prepared hold no more than these limits.
    if (SpriteBatchVertexSize(flags) != 24 || vertexCount == 0 || vertexCount > kPreparedSpriteMaxVertices ||
        indexCount > kPreparedSpriteMaxIndices)
        return false;
    for (uint32_t v = 0; v < vertexCount; ++v, sourceVertices += 20)
    {
        float position[3];
        std::memcpy(position, sourceVertices, 12);
        PreparedSprite::Vertex& out = prepared.vertices[v];
        for (int lane = 0; lane < 4; ++lane)
        {
            out.x[lane] = position[0];
            out.y[lane] = position[1];
            out.z[lane] = position[2];
        }
        std::memcpy(out.uv, sourceVertices + 12, 8);
        out.padding[0] = out.padding[1] = 0;
    }
    // The append loads eight indices at a time and reads one block past the last whole one: 6
    // indices are read as 8, and 24 indices touch the spare eight. The clear gives those slots a
    // defined value.
    std::memset(prepared.indices, 0, sizeof(prepared.indices));
    std::memcpy(prepared.indices, sourceIndices, size_t(indexCount) * 2);
    prepared.vertexCount = vertexCount;
    prepared.indexCount = indexCount;
    return true;
}

VertexDeclaration* GetPackedVertexDeclaration(uint32_t channels, uint32_t requested)
{
    return GetMeshVertexFormatManager().GetVertexFormatForChannels(ShaderChannelMask(channels))->GetVertexDeclaration(
        ShaderChannelMask(requested), nullptr);
}
