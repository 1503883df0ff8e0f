// Sprites appended to a batch: vertex size by flags, transformed positions,
// colour and indices raised by the vertex base.
#include "Runtime/Meshes/SpriteBatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

TEST(SpriteBatch, AppendsVerticesInTheFlagsLayoutAndRebasesIndices)
{
    struct Case
    {
        uint32_t flags, size;
    };
    for (const Case& c : {Case{0, 24}, Case{kSpriteBatchNormals, 36}, Case{kSpriteBatchNormals | kSpriteBatchTangents, 52},
                          Case{kSpriteBatchTangents, 24}})
    {
        EXPECT_EQ(SpriteBatchVertexSize(c.flags), c.size) << c.flags;
        const float source[2][5] = {{1, 2, 3, 0.25f, 0.5f}, {4, 5, 6, 0.75f, 1.0f}};
        const uint16_t indices[3] = {0, 1, 1};
        Matrix4x4f matrix = Matrix4x4f::identity;
        matrix.Get(0, 3) = 10.0f;
        std::vector<uint8_t> vertices(2 * 52 + 16, 0);
        std::vector<uint16_t> out(6, 0xFFFF);
        uint8_t* vertexCursor = vertices.data();
        uint16_t* indexCursor = out.data();
        AppendSpriteToBatch(vertexCursor, indexCursor, c.flags, reinterpret_cast<const uint8_t*>(source), matrix,
                            0xFF00FF00u, 2, indices, 3, 0);
        AppendSpriteToBatch(vertexCursor, indexCursor, c.flags, reinterpret_cast<const uint8_t*>(source), matrix,
                            0xFF00FF00u, 0, indices, 3, 5);
        EXPECT_EQ(vertexCursor - vertices.data(), std::ptrdiff_t(2 * c.size)) << c.flags;
        EXPECT_EQ(indexCursor - out.data(), 6);
        EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 1, 5, 6, 6}));
        float position[3];
        std::memcpy(position, vertices.data() + c.size, sizeof(position));
        EXPECT_EQ(position[0], 14.0f) << "moved by the matrix";
        EXPECT_EQ(position[2], 6.0f);
    }
}
