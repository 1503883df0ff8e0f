// Sprites appended to a batch: vertex size by flags, transformed positions,
// colour and indices raised by the vertex base; prepared sprites write the
// same bytes.
#include "Runtime/Meshes/SpriteBatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"

// Checks two ways of writing a sprite into vertex and index memory, one against fixed numbers and
// the other against the first. Both take their cursors by reference and move them past what they
// wrote, so successive sprites pack without gaps. The plain append takes a finished matrix. The
// prepared path first converts the source into a PreparedSprite, which can be refused, and applies
// matrix and flips only when writing.
TEST(SpriteBatch, AppendsVerticesInTheFlagsLayoutAndRebasesIndices)
{
    struct Case
    {
        uint32_t flags, size;
    };
    // Position, colour and UV take 12 + 4 + 8 = 24 bytes, normals add 12 and tangents 16. Tangents
    // without normals add nothing, hence 24 again in the last case.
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
        // Zero vertices with three indices: the vertex cursor must stay put while the index cursor
        // moves on, and base 5 turns 0, 1, 1 into 5, 6, 6.
        AppendSpriteToBatch(vertexCursor, indexCursor, c.flags, reinterpret_cast<const uint8_t*>(source), matrix,
                            0xFF00FF00u, 0, indices, 3, 5);
        EXPECT_EQ(vertexCursor - vertices.data(), std::ptrdiff_t(2 * c.size)) << c.flags;
        EXPECT_EQ(indexCursor - out.data(), 6);
        EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 1, 5, 6, 6}));
        float position[3];
        // Reads the second vertex, one stride in: x is 4 + 10 = 14 and z stays 6.
        std::memcpy(position, vertices.data() + c.size, sizeof(position));
        EXPECT_EQ(position[0], 14.0f) << "moved by the matrix";
        EXPECT_EQ(position[2], 6.0f);
    }
}

// A prepared sprite writes exactly the bytes of the plain append with the
// mirrored matrix, for every vertex and index count it takes (odd counts end
// in a single vertex, index tails of every length), and nothing past them:
// the next job may be writing there.
TEST(SpriteBatch, PreparedSpritesWriteThePlainBytesAndNoMore)
{
    Matrix4x4f matrix;
    // Listed column by column: the fourth group is the translation, and the first two are what a
    // flip negates below.
    const float columns[16] = {0.8f, 0.6f, 0.1f, 0, -1.2f, 1.6f, 0.3f, 0, 0.2f, -0.4f, 1.5f, 0, 7.25f, -3.5f, 0.125f, 1};
    std::memcpy(matrix.m_Data, columns, sizeof(columns));
    float source[kPreparedSpriteMaxVertices][5];
    uint16_t sourceIndices[kPreparedSpriteMaxIndices];
    for (uint32_t v = 0; v < kPreparedSpriteMaxVertices; ++v)
    {
        const float row[5] = {float(v) * 0.37f - 1.0f, 2.5f - float(v), float(v % 3) * 0.5f - 0.25f, float(v) / 8, 1 - float(v) / 8};
        std::memcpy(source[v], row, sizeof(row));
    }
    // Indices may exceed the vertex count of a given round; they are only raised by the base and
    // copied, never used to look up a vertex here.
    for (uint32_t i = 0; i < kPreparedSpriteMaxIndices; ++i)
        sourceIndices[i] = uint16_t((i * 5) % kPreparedSpriteMaxVertices);
    const uint8_t guard = 0xAB;
    // Starts at 1 because a sprite without vertices is refused, as the next test shows.
    for (uint32_t vertexCount = 1; vertexCount <= kPreparedSpriteMaxVertices; ++vertexCount)
        for (uint32_t indexCount : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 13u, 24u})
            for (int flips = 0; flips < 4; ++flips)
                for (uint16_t base : {uint16_t(0), uint16_t(4), uint16_t(65533)})
                {
                    // Bit 0 of the counter mirrors x and bit 1 mirrors y, so 0 to 3 covers none,
                    // x, y and both.
                    const bool flipX = (flips & 1) != 0, flipY = (flips & 2) != 0;
                    Matrix4x4f mirrored = matrix;
                    // Negating a matrix column gives the same result as negating that coordinate
                    // of the vertex before the transform, which is what the flip arguments must
                    // achieve.
                    for (int row = 0; row < 4; ++row)
                    {
                        if (flipX)
                            mirrored.Get(row, 0) = -mirrored.Get(row, 0);
                        if (flipY)
                            mirrored.Get(row, 1) = -mirrored.Get(row, 1);
                    }
                    // The buffers start out identical and have 32 spare bytes, so the later
                    // whole-vector comparison also catches a write past the last vertex.
                    std::vector<uint8_t> expectedVertices(vertexCount * 24 + 32, guard), vertices = expectedVertices;
                    std::vector<uint16_t> expectedIndices(indexCount + 16, 0xABAB), indices = expectedIndices;
                    uint8_t* expectedVertexCursor = expectedVertices.data();
                    uint16_t* expectedIndexCursor = expectedIndices.data();
                    AppendSpriteToBatch(expectedVertexCursor, expectedIndexCursor, 0,
                                        reinterpret_cast<const uint8_t*>(source), mirrored, 0x80FF4020u, vertexCount,
                                        sourceIndices, indexCount, base);

                    PreparedSprite prepared;
                    ASSERT_TRUE(PrepareSpriteForBatch(prepared, 0, reinterpret_cast<const uint8_t*>(source), vertexCount,
                                                      sourceIndices, indexCount));
                    uint8_t* vertexCursor = vertices.data();
                    uint16_t* indexCursor = indices.data();
                    // Gets the unmirrored matrix plus the flips, where the plain append got the
                    // mirrored one. With base 65533 an index of 3 reaches 65536 and must wrap to 0
                    // in 16 bits on both paths.
                    AppendPreparedSpriteToBatch(vertexCursor, indexCursor, prepared, matrix, flipX, flipY, 0x80FF4020u,
                                                base);
                    const std::string where = std::to_string(vertexCount) + " vertices, " + std::to_string(indexCount) +
                                              " indices, flips " + std::to_string(flips) + ", base " +
                                              std::to_string(base);
                    EXPECT_EQ(vertexCursor - vertices.data(), expectedVertexCursor - expectedVertices.data()) << where;
                    EXPECT_EQ(indexCursor - indices.data(), expectedIndexCursor - expectedIndices.data()) << where;
                    EXPECT_EQ(vertices, expectedVertices) << where;
                    EXPECT_EQ(indices, expectedIndices) << where;
                }
}

TEST(SpriteBatch, OnlySmallSpritesInTheColourAndUVLayoutArePrepared)
{
    // One element longer than the limits, so the cases just over them still describe memory that
    // exists.
    const float source[kPreparedSpriteMaxVertices + 1][5] = {};
    const uint16_t indices[kPreparedSpriteMaxIndices + 1] = {};
    struct Case
    {
        uint32_t flags, vertexCount, indexCount;
        bool prepared;
    };
    // Tangents alone keep the 24-byte layout and are accepted; normals change the layout and are
    // refused. Counts exactly at the limits pass, and one more or none at all fails.
    for (const Case& c : {Case{0, 4, 6, true}, Case{kSpriteBatchTangents, 4, 6, true},
                          Case{0, kPreparedSpriteMaxVertices, kPreparedSpriteMaxIndices, true},
                          Case{kSpriteBatchNormals, 4, 6, false},
                          Case{kSpriteBatchNormals | kSpriteBatchTangents, 4, 6, false}, Case{0, 0, 0, false},
                          Case{0, kPreparedSpriteMaxVertices + 1, 6, false},
                          Case{0, 4, kPreparedSpriteMaxIndices + 1, false}})
    {
        PreparedSprite prepared;
        EXPECT_EQ(PrepareSpriteForBatch(prepared, c.flags, reinterpret_cast<const uint8_t*>(source), c.vertexCount,
                                        indices, c.indexCount),
                  c.prepared)
            << c.flags << " " << c.vertexCount << " " << c.indexCount;
    }
}
