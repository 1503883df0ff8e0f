#include "Runtime/Meshes/SpriteBatch.h"

#include <cstring>

#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/VertexKernels.h"

uint32_t SpriteBatchVertexSize(uint32_t flags)
{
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

VertexDeclaration* GetPackedVertexDeclaration(uint32_t channels, uint32_t requested)
{
    return GetMeshVertexFormatManager().GetVertexFormatForChannels(ShaderChannelMask(channels))->GetVertexDeclaration(
        ShaderChannelMask(requested), nullptr);
}
