/*
 * Checks that meshes packed into a CompressedMesh come back as expected, and that records which
 * contradict themselves are refused. Some tests compress a built mesh and decode it into a fresh
 * one; others fill the packed vectors by hand, so that the decoder alone is under test with values
 * chosen to hit one rule. The fixture owns the meshes made through it and deletes them when a test
 * ends, while small helpers turn packed vectors and vertex channels into plain arrays to compare.
 * The final test needs no mesh and covers the scans that find the largest index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
class CompressedMeshTest : public MeshTest
{
protected:
    void TearDown() override
    {
        // Meshes go before the base fixture is torn down, so they are deleted while what it set up
        // still stands.
        for (Mesh* mesh : m_Meshes)
            DeleteObject(mesh);
        MeshTest::TearDown();
    }
    Mesh* Make()
    {
        // The vector holds pointers, so a mesh returned earlier stays valid when a later call
        // makes the vector grow.
        m_Meshes.push_back(NewMesh());
        return m_Meshes.back();
    }
    // n vertices in a row with the given influences.
    Mesh* Skinned(const std::vector<BoneInfluence>& influences)
    {
        Mesh* mesh = Make();
        const std::vector<Vector3f> positions = RowOfVertices(uint32_t(influences.size()));
        // The vertices go in first, so that the weights, one influence for each vertex, meet a
        // matching vertex count.
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        EXPECT_TRUE(mesh->SetBoneWeights(influences.data(), uint32_t(influences.size())));
        return mesh;
    }
    std::vector<Mesh*> m_Meshes;
};

std::vector<uint32_t> Ints(const PackedBitVector& v)
{
    std::vector<uint32_t> out(v.m_NumItems);
    EXPECT_TRUE(v.UnpackInts(out.data()));
    return out;
}

std::vector<float> Floats(Mesh& mesh, ShaderChannel channel, int dimension)
{
    // Starts as zeros and stays so when the mesh gives no pointer for the channel. A result of
    // zeros therefore does not prove that the channel exists; tests that care also check the mask
    // or HasChannel.
    std::vector<float> out(size_t(mesh.GetVertexCount()) * dimension);
    StrideIterator it = mesh.GetChannelBegin(channel, VertexChannelFormat::Float32, dimension);
    // Steps by the stride, since the channel's values may lie between those of other channels in
    // the vertex data.
    for (uint32_t i = 0; it.pointer != nullptr && i < mesh.GetVertexCount(); ++i)
        std::memcpy(&out[size_t(i) * dimension], it.pointer + size_t(it.stride) * i, size_t(dimension) * 4);
    return out;
}

BoneInfluence Influence(std::initializer_list<float> weights, std::initializer_list<int> bones)
{
    // Slots not named in the lists stay zero. Each list may have at most four entries, as nothing
    // bounds the index.
    BoneInfluence b{};
    int i = 0;
    for (float w : weights)
        b.weight[i++] = w;
    i = 0;
    for (int bone : bones)
        b.boneIndex[i++] = bone;
    return b;
}
}

// Weight codes of 5 bits adding up to 31, with an implied fourth weight.
TEST_F(CompressedMeshTest, BoneWeightsEncodeAsCodesThatAddUpTo31)
{
    // A vertex's codes end once they add up to 31. Weights of 0.5 and 0.5 give 15 and 16, so no
    // third code follows and two bones are stored. 0.4, 0.3 and 0.2 give 12, 9 and 6, which is 27;
    // the missing 4 is the fourth weight, and only then is a fourth bone stored. Bones behind a
    // finished sum are dropped and decode as 0. Weights that are all zero turn into full weight on
    // the first bone.
    struct Case
    {
        BoneInfluence in;
        std::vector<uint32_t> codes;
        std::vector<uint32_t> bones;
        float weights[4];
        int boneIndices[4];
    } cases[] = {
        {Influence({1, 0, 0, 0}, {5, 6, 7, 8}), {31}, {5}, {1, 0, 0, 0}, {5, 0, 0, 0}},
        {Influence({0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}), {15, 16}, {1, 2}, {15 / 31.0f, 16 / 31.0f, 0, 0}, {1, 2, 0, 0}},
        {Influence({0.4f, 0.3f, 0.2f, 0.1f}, {1, 2, 3, 4}), {12, 9, 6}, {1, 2, 3, 4}, {12 / 31.0f, 9 / 31.0f, 6 / 31.0f, 4 / 31.0f}, {1, 2, 3, 4}},
        {Influence({0, 0, 0, 0}, {9, 1, 1, 1}), {31}, {9}, {1, 0, 0, 0}, {9, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codes.size());
        Mesh* mesh = Skinned({c.in});
        CompressedMesh compressed;
        compressed.Compress(*mesh, kMeshCompressionBits[1]);
        EXPECT_EQ(c.codes, Ints(compressed.m_Weights));
        EXPECT_EQ(c.bones, Ints(compressed.m_BoneIndices));

        Mesh* decoded = Make();
        ASSERT_TRUE(compressed.Decompress(*decoded));
        ASSERT_EQ(1u, decoded->GetBoneWeights().size());
        const BoneInfluence& out = decoded->GetBoneWeights()[0];
        for (int i = 0; i < 4; ++i)
        {
            // A decoded weight is its code over 31, so 0.4 comes back as 12 / 31, about 0.387, and
            // not as the value put in.
            EXPECT_FLOAT_EQ(c.weights[i], out.weight[i]);
            EXPECT_EQ(c.boneIndices[i], out.boneIndex[i]);
        }
    }
}

TEST_F(CompressedMeshTest, TextureCoordinateChannelsShareOneRun)
{
    Mesh* mesh = Make();
    const std::vector<Vector3f> positions = RowOfVertices(3);
    mesh->SetVertices(positions.data(), 3);
    const float uv0[] = {0, 0, 0.5f, 0.25f, 1, 1};
    const float uv2[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    mesh->SetUVs(0, uv0, 2, 3);
    mesh->SetUVs(2, uv2, 3, 3);
    CompressedMesh compressed;
    compressed.Compress(*mesh, kMeshCompressionBits[1]);
    // Each channel has four bits, channel 0 lowest. 5 is a present bit (4) plus dimension less one
    // (1), so two floats; 0 is the absent channel 1; 6 is 4 + 2, so three floats in channel 2.
    EXPECT_EQ(0x605u, compressed.m_UVInfo);
    // Three vertices of two floats and three of three: 6 + 9 = 15 values in one run.
    EXPECT_EQ(15u, compressed.m_UV.m_NumItems);

    Mesh* decoded = Make();
    ASSERT_TRUE(compressed.Decompress(*decoded));
    EXPECT_EQ(ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::TexCoord0) | ChannelBit(ShaderChannel::TexCoord2),
              decoded->GetChannelMask());
    const std::vector<float> back0 = Floats(*decoded, ShaderChannel::TexCoord0, 2);
    const std::vector<float> back2 = Floats(*decoded, ShaderChannel::TexCoord2, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(uv0[i], back0[i], 1e-3f);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(uv2[i], back2[i], 1e-3f);

    // Older data without m_UVInfo: 4v values are two channels of two.
    CompressedMesh older;
    // The positions supply the vertex count of 3, against which the 12 values count as four a
    // vertex.
    older.m_Vertices = compressed.m_Vertices;
    const float run[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    older.m_UV.PackFloats(run, 1, 4, 12, 16, true);
    Mesh* fromOlder = Make();
    ASSERT_TRUE(older.Decompress(*fromOlder));
    EXPECT_TRUE(fromOlder->HasChannel(ShaderChannel::TexCoord0));
    EXPECT_TRUE(fromOlder->HasChannel(ShaderChannel::TexCoord1));
    // Channels follow one another in the run: channel 0 takes values 0 to 5 and channel 1 starts
    // at 6. Values interleaved by vertex would give 2 here.
    EXPECT_NEAR(6.0f, Floats(*fromOlder, ShaderChannel::TexCoord1, 2)[0], 1e-3f);
}

TEST_F(CompressedMeshTest, ColoursDecodeToBytesUnlessTheirRangeLeavesZeroToOne)
{
    for (float start : {0.0f, -0.5f})
    {
        SCOPED_TRACE(start);
        CompressedMesh compressed;
        const float xyz[] = {0, 0, 0, 1, 1, 1};
        // Two positions fix the vertex count that the colour record has to match.
        compressed.m_Vertices.PackFloats(xyz, 3, 12, 2, 20, false);
        // The start value is the lowest of all eight, so it alone decides whether the packed range
        // begins at 0 or below it.
        const float colors[] = {start, 0.5f, 1, 1, 1, 0.25f, 0, 1};
        compressed.m_FloatColors.PackFloats(colors, 4, 16, 2, 8, false);
        Mesh* mesh = Make();
        ASSERT_TRUE(compressed.Decompress(*mesh));
        const ChannelInfo& color = mesh->GetVertexData().GetChannel(int(ShaderChannel::Color));
        if (start < 0.0f)
        {
            EXPECT_EQ(uint8_t(VertexChannelFormat::Float32), color.format);
            // The lowest value packs to code 0 and decodes to the range's start, hence the tight
            // tolerance in spite of 8 bits.
            EXPECT_NEAR(-0.5f, Floats(*mesh, ShaderChannel::Color, 4)[0], 1e-6f);
        }
        else
        {
            EXPECT_EQ(uint8_t(VertexChannelFormat::UNorm8), color.format);
            std::vector<ColorRGBA32> bytes(2);
            mesh->GetColors32(bytes.data());
            // 0.5 x 255 is 127.5, which rounds to code 128 and comes out as byte 128.
            EXPECT_EQ(ColorRGBA32(0, 128, 255, 255), bytes[0]);
        }
    }
}

TEST_F(CompressedMeshTest, NormalsOutsideTheUnitCircleAreRescaled)
{
    CompressedMesh compressed;
    const float xyz[] = {0, 0, 0, 1, 1, 1};
    compressed.m_Vertices.PackFloats(xyz, 3, 12, 2, 20, false);
    // The first pair has a squared length of 1.62, so no real z exists: z becomes 0 and x and y
    // shrink to length 1. The second leaves 1 - 0.36 = 0.64, so z is 0.8 in size.
    const float xy[] = {0.9f, 0.9f, 0.6f, 0.0f};
    compressed.m_Normals.PackFloats(xy, 2, 8, 2, 8, false);
    // 1 stands for a positive z and 0 for a negative one, which makes the second normal's z -0.8.
    const uint32_t signs[] = {1, 0};
    compressed.m_NormalSigns.PackInts(signs, 2);
    Mesh* mesh = Make();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    const std::vector<float> n = Floats(*mesh, ShaderChannel::Normal, 3);
    EXPECT_EQ(0.0f, n[2]);
    EXPECT_NEAR(1.0f, n[0] * n[0] + n[1] * n[1], 1e-5f);
    EXPECT_NEAR(-0.8f, n[5], 1e-2f);
}

// Normals go four at a time where a group lies inside the unit circle; a
// group with one pair outside, and the tail, go one by one. Every vector must
// come out as the one-by-one rule gives it, with its own sign.
TEST_F(CompressedMeshTest, NormalsInGroupsAndAloneFollowOneRule)
{
    // Three groups of four and a tail of one.
    const uint32_t kCount = 13;
    std::vector<float> xyz(kCount * 3);
    for (uint32_t i = 0; i < kCount * 3; ++i)
        xyz[i] = float(i);
    // Groups 0-3 and 8-11 lie inside the unit circle; vertex 5 (group 4-7)
    // and vertex 12 (the tail) outside.
    const float xy[kCount * 2] = {-0.9f, 0.3f, 0.1f, 0.2f, 0.3f, -0.4f, 0.0f, 0.5f, 0.6f, 0.1f, 0.9f, 0.9f, -0.2f,
                                  -0.3f, 0.4f, 0.4f, 0.0f, 0.0f, 0.7f, -0.6f, 0.25f, -0.5f, -0.1f, 0.8f, 0.95f, 0.6f};
    // Each group mixes both signs, so a sign given to the wrong vertex of a group shows up.
    const uint32_t signs[kCount] = {1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1};
    CompressedMesh compressed;
    compressed.m_Vertices.PackFloats(xyz.data(), 3, 12, kCount, 20, false);
    compressed.m_Normals.PackFloats(xy, 2, 8, kCount, 8, false);
    compressed.m_NormalSigns.PackInts(signs, kCount);
    Mesh* mesh = Make();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    const std::vector<float> n = Floats(*mesh, ShaderChannel::Normal, 3);
    ASSERT_EQ(size_t(kCount) * 3, n.size());
    for (uint32_t i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(i);
        const float x = n[3 * i], y = n[3 * i + 1], z = n[3 * i + 2];
        if (i == 5 || i == 12)
        {
            EXPECT_EQ(0.0f, std::fabs(z));
            EXPECT_NEAR(1.0f, x * x + y * y, 1e-5f);
            continue;
        }
        // The pairs span -0.9 to 0.95, so one 8-bit step is 1.85 / 255, about 0.0073, and the
        // rounding error of half a step stays below 1 / 127.
        EXPECT_NEAR(xy[2 * i], x, 1.0f / 127.0f);
        EXPECT_NEAR(xy[2 * i + 1], y, 1.0f / 127.0f);
        // Computed from the decoded x and y, so quantisation plays no part and z can be compared
        // exactly. Both the grouped and the single path have to add the squares before subtracting
        // from 1; another order could differ in the last bit.
        const float expected = std::sqrt(1.0f - (x * x + y * y));
        EXPECT_EQ(signs[i] == 0 ? -expected : expected, z);
    }
}

// Records whose counts do not fit log "Corrupt compressed mesh" once and
// leave the mesh as it was.
TEST_F(CompressedMeshTest, InconsistentRecordsLeaveTheMeshUnchanged)
{
    Mesh* source = Make();
    BuildStrandMesh(*source, 3);
    CompressedMesh good;
    good.Compress(*source, kMeshCompressionBits[1]);
    const uint32_t v = good.m_Vertices.m_NumItems / 3;

    // Each case spoils its own copy of a good record, so whatever the decoder refuses is due to
    // that damage alone.
    struct Case
    {
        const char* name;
        std::function<void(CompressedMesh&)> damage;
    } cases[] = {
        {"normal signs for v - 1 vertices",
         [&](CompressedMesh& c) {
             std::vector<uint32_t> signs(v - 1, 1);
             c.m_NormalSigns.PackInts(signs.data(), v - 1);
         }},
        {"weight codes for more than v vertices",
         [&](CompressedMesh& c) {
             // A code of 31 finishes a vertex by itself, so v + 1 of them describe one vertex too
             // many. The bone indices are made to match, which leaves the vertex count as the only
             // contradiction.
             std::vector<uint32_t> codes(v + 1, 31);
             c.m_Weights.PackInts(codes.data(), v + 1);
             std::vector<uint32_t> bones(v + 1, 0);
             c.m_BoneIndices.PackInts(bones.data(), v + 1);
         }},
        {"too few bone indices",
         [&](CompressedMesh& c) {
             // Every vertex needs at least one bone index, so a single one runs out at the second
             // vertex.
             const uint32_t one[] = {0};
             c.m_BoneIndices.PackInts(one, 1);
         }},
        {"a short texture-coordinate run",
         [&](CompressedMesh& c) {
             const float two[] = {0, 1};
             c.m_UV.PackFloats(two, 1, 4, 2, 16, true);
         }},
        {"an index not below v",
         [&](CompressedMesh& c) {
             // Valid indices end at v - 1, so v is the smallest one that must be refused.
             const uint16_t indices[] = {0, 1, uint16_t(v)};
             c.m_Triangles.PackInts(indices, 3);
         }},
        {"packed bytes shorter than the counts", [&](CompressedMesh& c) { c.m_Vertices.m_Data.resize(c.m_Vertices.m_Data.size() / 2); }},
        {"a bit size above 32", [&](CompressedMesh& c) { c.m_Tangents.m_BitSize = 40; }},
        {"positions not a multiple of 3", [&](CompressedMesh& c) { c.m_Vertices.m_NumItems -= 1; }},
        // Values of 0 bits take no bytes: only the counts bound what is made.
        {"more vertices than a mesh may have",
         [&](CompressedMesh& c) {
             // Starts from an empty record so that no other run disagrees with the new vertex
             // count of 65536.
             c = CompressedMesh();
             c.m_Vertices.m_NumItems = 3 * 65536;
         }},
        {"more weight codes than three a vertex",
         [&](CompressedMesh& c) {
             c.m_Weights.Clear();
             c.m_Weights.m_NumItems = 3 * v + 1;
         }},
        // 2 GB of zero indices from no bytes at all.
        {"a 0-bit index run longer than any mesh's",
         [&](CompressedMesh& c) {
             // The count is 1073741823, a multiple of 3, so it still makes whole triangles and
             // only its length can be refused.
             c.m_Triangles.Clear();
             c.m_Triangles.m_NumItems = (1u << 30) - 1;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompressedMesh damaged = good;
        c.damage(damaged);
        Mesh* mesh = Make();
        // The target already holds a quad of 4 vertices and 6 indices without bone weights. A
        // decoder that wrote anything before finishing its checks would leave a trace in one of
        // the comparisons below.
        BuildQuadMesh(*mesh);
        const std::vector<float> before = Floats(*mesh, ShaderChannel::Position, 3);
        SerializeLogCapture log;
        EXPECT_FALSE(damaged.Decompress(*mesh));
        EXPECT_EQ(1u, log.Count("Corrupt compressed mesh"));
        EXPECT_EQ(4u, mesh->GetVertexCount());
        EXPECT_EQ(6u, mesh->GetIndexCount());
        EXPECT_EQ(before, Floats(*mesh, ShaderChannel::Position, 3));
        EXPECT_TRUE(mesh->GetBoneWeights().empty());
    }
}

// A whole mesh at each level comes back within the level's quantisation.
TEST_F(CompressedMeshTest, LevelsRoundTripWithinTheirQuantisation)
{
    Mesh* source = Make();
    BuildStrandMesh(*source, 4);
    const std::vector<float> positions = Floats(*source, ShaderChannel::Position, 3);
    for (int level = 1; level <= 3; ++level)
    {
        SCOPED_TRACE(level);
        CompressedMesh compressed;
        compressed.Compress(*source, kMeshCompressionBits[level]);
        ASSERT_TRUE(compressed.IsValid());
        Mesh* decoded = Make();
        ASSERT_TRUE(compressed.Decompress(*decoded));
        EXPECT_EQ(source->GetVertexCount(), decoded->GetVertexCount());
        EXPECT_EQ(source->GetChannelMask(), decoded->GetChannelMask());
        ASSERT_EQ(source->GetIndexCount(), decoded->GetIndexCount());
        // Indices are 16 bits wide and are packed without loss at every level, so they have to
        // match byte for byte.
        EXPECT_EQ(0, std::memcmp(source->GetSharedData().GetIndices(), decoded->GetSharedData().GetIndices(), source->GetIndexCount() * 2));
        const std::vector<float> back = Floats(*decoded, ShaderChannel::Position, 3);
        const float range = compressed.m_Vertices.m_Range;
        // All coordinates share one range, cut into 2^bits - 1 steps. Rounding to the nearest step
        // is off by at most half of one: a range of 1 in 8 bits would give 1 / 255 and an error up
        // to about 0.002. The added 1e-6 allows for float rounding.
        const float step = range / float((1u << kMeshCompressionBits[level].positions) - 1);
        for (size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(positions[i], back[i], step * 0.5f + 1e-6f);
        ASSERT_EQ(source->GetBoneWeights().size(), decoded->GetBoneWeights().size());
        for (size_t i = 0; i < decoded->GetBoneWeights().size(); ++i)
        {
            const BoneInfluence& a = source->GetBoneWeights()[i];
            const BoneInfluence& b = decoded->GetBoneWeights()[i];
            // One 5-bit code is worth 1 / 31. Only the first influence is compared, since slots
            // without weight lose their bone index and come back as 0.
            EXPECT_NEAR(a.weight[0], b.weight[0], 1.0f / 31.0f);
            EXPECT_EQ(a.boneIndex[0], b.boneIndex[0]);
        }
    }
}

// The index scans answer the largest index over whole SSE blocks and the
// tail, top-bit values included (SSE2 compares signed), and the copying form
// leaves an exact copy whatever the alignment of either side.
TEST(MeshIndexScan, CopyAndMaximumCoverBlocksTailAndTopBitValues)
{
    struct Case
    {
        size_t count;
        size_t at;       // where the largest value sits
        uint16_t largest;
    };
    // An SSE register holds eight 16-bit indices, so the counts give a tail alone (1, 7), whole
    // blocks alone (8, 64) and both (9, 23), with the largest value in either part. Compared as
    // signed, 0x8000 would be -32768 and lose to every small index.
    const Case cases[] = {
        {1, 0, 5}, {7, 6, 0x7FFF}, {8, 7, 0x8000}, {9, 8, 0xFFFF}, {23, 3, 0x8001}, {23, 17, 300}, {64, 63, 0xFFFE}, {64, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " indices, largest " << c.largest << " at " << c.at);
        std::vector<uint16_t> indices(c.count);
        // The remainder keeps each filler value below the largest, so the one written next is the
        // only maximum and missing it changes the answer.
        for (size_t i = 0; i < c.count; ++i)
            indices[i] = uint16_t(i % (c.largest == 0 ? 1 : c.largest));
        indices[c.at] = c.largest;
        EXPECT_EQ(c.largest, MaxIndexValue(indices.data(), c.count));
        // Both sides one byte off an even address.
        std::vector<uint8_t> source(c.count * 2 + 1), copy(c.count * 2 + 3, 0xEE);
        std::memcpy(source.data() + 1, indices.data(), c.count * 2);
        EXPECT_EQ(c.largest, CopyIndicesFindingMax(source.data() + 1, c.count, copy.data() + 1));
        EXPECT_EQ(0, std::memcmp(copy.data() + 1, indices.data(), c.count * 2));
        // The bytes on both sides of the copy still have to hold 0xEE. Nine indices fill bytes 1
        // to 18, so a tail written as a full block would spoil byte 19.
        EXPECT_EQ(0xEE, copy[0]);
        EXPECT_EQ(0xEE, copy[c.count * 2 + 1]);
    }
    // An empty run answers 0, and with a count of zero the null pointer must not be read.
    EXPECT_EQ(0, MaxIndexValue(nullptr, 0));
}
