/*
 * Checks how a mesh is edited: vertices, indices, channels and bone weights are set, and bounds,
 * normals, cleared and transformed meshes are compared with worked values. A refused call is known
 * by its exact message and by data that stays as it was. Indices have to fit the vertex count, so
 * vertices are set first and the indices that name them after. Topologies are passed as numbers,
 * where 0 is triangles, 1 a strip, 2 quads and 3 lines. Cases in tables each get a new mesh,
 * destroyed at the end of the pass.
 */
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
const char* const kTooLarge = "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.";
const char* const kTooSmall =
    "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.";
const char* const kNotMultipleOf3 = "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.";
const char* const kLinesOrPoints = "Failed getting triangles. Submesh topology is lines or points.";

Mesh* MakeRow(Mesh* mesh, uint32_t n)
{
    const std::vector<Vector3f> positions = RowOfVertices(n);
    mesh->SetVertices(positions.data(), n);
    return mesh;
}

TEST_F(MeshTest, SetVerticesAndIndicesRefuseBadInput)
{
    // prepare runs before messages are recorded and act afterwards, so only act is judged. The
    // vertex count shows whether act took effect: 65535 vertices are taken, while 65536 leave the
    // 3 from before.
    struct Case
    {
        const char* name;
        std::function<void(Mesh&)> prepare;
        std::function<void(Mesh&)> act;
        const char* message;    // null: no message
        uint32_t vertexCount;   // afterwards
    };
    const Case cases[] = {
        {"65536 vertices", [](Mesh& m) { MakeRow(&m, 3); }, [](Mesh& m) { std::vector<Vector3f> p(65536); m.SetVertices(p.data(), 65536); },
         kTooLarge, 3},
        {"65535 vertices pass", [](Mesh&) {}, [](Mesh& m) { std::vector<Vector3f> p(65535); m.SetVertices(p.data(), 65535); }, nullptr,
         65535},
        {"10 -> 4 with index 7",
         [](Mesh& m) {
             MakeRow(&m, 10);
             // Index 7 needs at least 8 vertices. Going from 10 to 4 is refused and all 10 stay.
             const uint32_t t[] = {0, 7, 2};
             m.SetIndices(t, 3, 0, 0, false);
         },
         [](Mesh& m) { MakeRow(&m, 4); }, kTooSmall, 10},
        {"10 -> 8 with index 7",
         [](Mesh& m) {
             MakeRow(&m, 10);
             // Eight is the smallest count that still has a vertex 7.
             const uint32_t t[] = {0, 7, 2};
             m.SetIndices(t, 3, 0, 0, false);
         },
         [](Mesh& m) { MakeRow(&m, 8); }, nullptr, 8},
        {"7 triangle indices", [](Mesh& m) { MakeRow(&m, 8); },
         [](Mesh& m) {
             const uint32_t t[] = {0, 1, 2, 3, 4, 5, 6};
             EXPECT_FALSE(m.SetIndices(t, 7, 0, 0, false));
         },
         kNotMultipleOf3, 8},
        {"7 line indices", [](Mesh& m) { MakeRow(&m, 8); },
         [](Mesh& m) {
             // Lines are not held to a multiple of 3, nor even to whole pairs, so 7 are taken.
             const uint32_t t[] = {0, 1, 2, 3, 4, 5, 6};
             EXPECT_TRUE(m.SetIndices(t, 7, 0, 3, false));
         },
         nullptr, 8},
        {"index past the vertices", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             const uint32_t t[] = {0, 1, 3};
             EXPECT_FALSE(m.SetIndices(t, 3, 0, 0, false));
         },
         "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: 3, VertexCount: 3", 3},
        {"null indices", [](Mesh& m) { MakeRow(&m, 3); }, [](Mesh& m) { EXPECT_FALSE(m.SetIndices(nullptr, 3, 0, 0, false)); },
         "failed setting triangles. triangles is NULL", 3},
        {"submesh out of range", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             // A new mesh has one submesh, so 1 is the first number out of range.
             const uint32_t t[] = {0, 1, 2};
             EXPECT_FALSE(m.SetIndices(t, 3, 1, 0, false));
         },
         "Failed setting triangles. Submesh index is out of bounds.", 3},
        {"normals of the wrong length", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             const Vector3f n[2] = {};
             m.SetNormals(n, 2);
         },
         "Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", 3},
        {"uv3 of the wrong length", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             // Channel numbers start at 0, so 2 is named uv3. Two components for two vertices are
             // one vertex short.
             const float uv[4] = {};
             m.SetUVs(2, uv, 2, 2);
         },
         "Mesh.uv3 is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", 3},
        {"uv with 5 components is ignored", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             // 15 floats are 5 for each of 3 vertices, so the length fits and it is the component
             // count that is turned down, without a message.
             const float uv[15] = {};
             m.SetUVs(0, uv, 5, 3);
             EXPECT_FALSE(m.HasChannel(ShaderChannel::TexCoord0));
         },
         nullptr, 3},
        {"bone weights of the wrong length", [](Mesh& m) { MakeRow(&m, 3); },
         [](Mesh& m) {
             const BoneInfluence w[2] = {};
             EXPECT_FALSE(m.SetBoneWeights(w, 2));
         },
         "Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = NewMesh();
        c.prepare(*mesh);
        // A copy, not a reference, so that a change made by act can be seen.
        const dynamic_array<uint8_t, kMemVertexData> indices = mesh->GetSharedData().m_IndexBuffer;
        SerializeLogCapture log;
        c.act(*mesh);
        if (c.message != nullptr)
        {
            ASSERT_EQ(log.Messages().size(), 1u);
            EXPECT_EQ(log.Messages()[0], c.message);
            EXPECT_EQ(mesh->GetSharedData().m_IndexBuffer, indices) << "a refused call changes nothing";
        }
        else
        {
            EXPECT_TRUE(log.Messages().empty());
        }
        EXPECT_EQ(mesh->GetVertexCount(), c.vertexCount);
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, GrowingGivesNewVerticesWhiteColoursAndZeroCoordinates)
{
    Mesh* mesh = MakeRow(NewMesh(), 3);
    const std::vector<ColorRGBA32> colors(3, ColorRGBA32(10, 20, 30, 40));
    mesh->SetColors32(colors.data(), 3);
    const float uv[6] = {1, 1, 1, 1, 1, 1};
    mesh->SetUVs(0, uv, 2, 3);
    MakeRow(mesh, 5);
    std::vector<ColorRGBA32> back(5);
    mesh->GetColors32(back.data());
    EXPECT_EQ(back[2].r, 10);
    for (int i : {3, 4})
        EXPECT_TRUE(back[i].r == 255 && back[i].g == 255 && back[i].b == 255 && back[i].a == 255) << i;
    std::vector<float> uvBack(10);
    mesh->GetUVs(0, uvBack.data(), 2);
    // Two floats per vertex: places 4 and 5 belong to vertex 2 and keep their value, 6 to 9 belong
    // to the new vertices 3 and 4.
    EXPECT_EQ(uvBack[5], 1.0f);
    EXPECT_EQ(uvBack[6], 0.0f);
    EXPECT_EQ(uvBack[9], 0.0f);
    std::vector<ColorRGBAf> floats(5);
    mesh->GetColors(floats.data());
    // Bytes come back as fractions of 255, so a new vertex has alpha 255 / 255 = 1.
    EXPECT_FLOAT_EQ(floats[0].g, 20 / 255.0f);
    EXPECT_FLOAT_EQ(floats[4].a, 1.0f);
}

TEST_F(MeshTest, SameVertexCountKeepsStorageAndBounds)
{
    Mesh* mesh = MakeRow(NewMesh(), 3);
    // x runs from 0 to 2, so half the width is 1. Setting vertices on the empty mesh has worked
    // out these bounds.
    EXPECT_EQ(mesh->GetBounds().m_Extent, Vector3f(1, 0, 0));
    const uint8_t* storage = mesh->GetVertexData().GetDataPtr();
    const std::vector<Vector3f> far = RowOfVertices(3, 100.0f);
    // With the count unchanged, positions are written into the same storage and the bounds stay at
    // y = 0. A caller that moves vertices this way has to recalculate them.
    mesh->SetVertices(far.data(), 3);
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), storage);
    EXPECT_EQ(mesh->GetBounds().m_Center.y, 0.0f);
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds().m_Center.y, 100.0f);
}

TEST_F(MeshTest, EmptyNormalsRemoveTheChannelAndTellUsers)
{
    Mesh* mesh = MakeRow(NewMesh(), 3);
    const Vector3f normals[3] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
    mesh->SetNormals(normals, 3);
    ASSERT_TRUE(mesh->HasChannel(ShaderChannel::Normal));
    TestProbe* user = NewProbe();
    MeshUserNode node(user);
    // Added after the first SetNormals, so the one record counted comes from the removal.
    mesh->AddUser(node);
    // No array and a length of 0 mean removal and are not held to the vertex count.
    mesh->SetNormals(nullptr, 0);
    EXPECT_FALSE(mesh->HasChannel(ShaderChannel::Normal));
    EXPECT_EQ(CountRecords(user, "OnDidModifyMesh"), 1u);
}

TEST_F(MeshTest, SetIndicesMovesLaterSubMeshes)
{
    Mesh* mesh = MakeRow(NewMesh(), 12);
    mesh->SetSubMeshCount(3, false);
    const uint32_t six[] = {0, 1, 2, 3, 4, 5};
    const uint32_t three[] = {6, 7, 8};
    ASSERT_TRUE(mesh->SetIndices(six, 6, 0, 0, false));
    ASSERT_TRUE(mesh->SetIndices(three, 3, 1, 0, false));
    ASSERT_TRUE(mesh->SetIndices(three, 3, 2, 0, false));
    const uint32_t before1 = mesh->GetSubMesh(1).firstByte, before2 = mesh->GetSubMesh(2).firstByte;
    const uint32_t twelve[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_TRUE(mesh->SetIndices(twelve, 12, 0, 0, false));
    // Submesh 0 grows from 6 to 12 indices. Six more at two bytes each push the later ones back by
    // 12 bytes.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, before1 + 12);
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, before2 + 12);
    dynamic_array<uint32_t> indices;
    // Reads through the moved start and must still find the old indices.
    mesh->GetIndices(indices, 2);
    EXPECT_EQ(indices, (dynamic_array<uint32_t>{6, 7, 8}));
    EXPECT_EQ(mesh->GetSubMesh(0).firstVertex, 0u);
    EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 12u);

    // The script setter: one submesh with the new triangles.
    mesh->SetSubMeshCount(1, true);
    ASSERT_TRUE(mesh->SetIndices(three, 3, 0, 0, false));
    EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetIndexCount(), 3u);
    // These bounds cover only the vertices named: 6, 7 and 8, with the middle at x = 7.
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Center, Vector3f(7, 0, 0));
}

TEST_F(MeshTest, TrianglesOfEachTopology)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, std::vector<uint32_t>>> subMeshes;
        std::vector<uint32_t> triangles;
        const char* message;
    };
    // A quad 4, 5, 6, 7 is split into 4, 5, 6 and 4, 6, 7. In a strip each second triangle is
    // turned to keep its facing: 0, 1, 2 is followed by 2, 1, 3 and not 1, 2, 3. The strip 0, 1,
    // 1, 2 repeats an index in both of its triangles, so nothing is left. Lines are reported and
    // passed over, and the triangles behind them still come out.
    const Case cases[] = {
        {"triangles then quad", {{0, {0, 1, 2, 2, 1, 3}}, {2, {4, 5, 6, 7}}}, {0, 1, 2, 2, 1, 3, 4, 5, 6, 4, 6, 7}, nullptr},
        {"strip", {{1, {0, 1, 2, 3}}}, {0, 1, 2, 2, 1, 3}, nullptr},
        {"degenerate strip", {{1, {0, 1, 1, 2}}}, {}, nullptr},
        {"lines are refused", {{3, {0, 1}}, {0, {1, 2, 3}}}, {1, 2, 3}, kLinesOrPoints},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeRow(NewMesh(), 8);
        mesh->SetSubMeshCount(uint32_t(c.subMeshes.size()), false);
        for (uint32_t s = 0; s < c.subMeshes.size(); ++s)
            ASSERT_TRUE(mesh->SetIndices(c.subMeshes[s].second.data(), uint32_t(c.subMeshes[s].second.size()), s, c.subMeshes[s].first, false));
        SerializeLogCapture log;
        dynamic_array<uint32_t> triangles;
        mesh->GetTriangles(triangles);
        EXPECT_EQ(std::vector<uint32_t>(triangles.begin(), triangles.end()), c.triangles);
        EXPECT_EQ(log.Messages().size(), c.message ? 1u : 0u);
        if (c.message)
        {
            EXPECT_EQ(log.Messages()[0], c.message);
        }
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, RecalculateNormalsSkipsLinesAndLeavesUnusedVerticesZero)
{
    // A unit square in the xy plane as two triangles, plus a line and a lone vertex.
    Mesh* mesh = NewMesh();
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(5, 5, 5)};
    mesh->SetVertices(positions, 5);
    mesh->SetSubMeshCount(2, false);
    // Both triangles wind the same way, so each gives (0, 0, 1): for the first, (1, 0, 0) x (0, 1,
    // 0).
    const uint32_t triangles[] = {0, 1, 2, 2, 1, 3};
    // Vertex 3 is also in a triangle and keeps that normal. Vertex 4 is named by the line alone
    // and ends up zero.
    const uint32_t line[] = {3, 4};
    ASSERT_TRUE(mesh->SetIndices(triangles, 6, 0, 0, false));
    ASSERT_TRUE(mesh->SetIndices(line, 2, 1, 3, false));
    SerializeLogCapture log;
    mesh->RecalculateNormals();
    EXPECT_EQ(log.Count(kLinesOrPoints), 1u);
    const StrideIterator normals = mesh->GetChannelBegin(ShaderChannel::Normal, VertexChannelFormat::Float32, 3);
    ASSERT_NE(normals.pointer, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        Vector3f n;
        // Steps by the stride, because other channels may lie between two normals.
        std::memcpy(&n, normals.pointer + i * normals.stride, sizeof(n));
        EXPECT_EQ(n, i < 4 ? Vector3f(0, 0, 1) : Vector3f(0, 0, 0)) << i;
    }
}

TEST_F(MeshTest, BoundsIncludeBlendShapeOffsetsAndAreZeroWithoutVertices)
{
    Mesh* empty = NewMesh();
    // With no vertices there is nothing to widen the box, which must come out as zero and not as
    // an inverted or infinite one.
    empty->RecalculateBounds();
    EXPECT_EQ(empty->GetBounds().m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(empty->GetBounds().m_Extent, Vector3f(0, 0, 0));

    Mesh* mesh = NewMesh();
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    mesh->SetVertices(positions, 2);
    mesh->GetBlendShapeData().vertices.push_back(BlendShapeVertex{Vector3f(0, 10, 0), Vector3f(), Vector3f(), 0});
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds().GetMax().y, 10.0f);
    // The vertex counts both at rest and moved, so y runs from 0 to 10.
    EXPECT_EQ(mesh->GetBounds().GetMin().y, 0.0f);
}

TEST_F(MeshTest, BoundsWithoutFloatPositionsAreZero)
{
    Mesh* mesh = MakeRow(NewMesh(), 4);
    // Takes the positions away while the vertex count stays 4, so the bounds have vertices to
    // count but nothing to read. They were not zero before, so the zeros come from the
    // recalculation.
    mesh->RemoveChannel(ShaderChannel::Position);
    const std::vector<ColorRGBA32> colors(4, ColorRGBA32(1, 1, 1, 1));
    mesh->SetColors32(colors.data(), 4);
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds().m_Extent, Vector3f(0, 0, 0));
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3f(0, 0, 0));
}

TEST_F(MeshTest, BoneWeightsMoveColoursToTheSecondStreamForGood)
{
    Mesh* mesh = MakeRow(NewMesh(), 4);
    const std::vector<ColorRGBA32> colors(4, ColorRGBA32(9, 8, 7, 6));
    mesh->SetColors32(colors.data(), 4);
    EXPECT_EQ(mesh->GetVertexData().GetChannel(int(ShaderChannel::Color)).stream, 0);
    const std::vector<BoneInfluence> weights(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), 4));
    EXPECT_EQ(mesh->GetVertexData().GetChannel(int(ShaderChannel::Color)).stream, 1);
    // Removing the weights does not move the colours back, and their values survive the move.
    ASSERT_TRUE(mesh->SetBoneWeights(nullptr, 0));
    EXPECT_EQ(mesh->GetVertexData().GetChannel(int(ShaderChannel::Color)).stream, 1);
    std::vector<ColorRGBA32> back(4);
    mesh->GetColors32(back.data());
    EXPECT_EQ(back[3].g, 8);
}

TEST_F(MeshTest, ClearKeepingLayoutLeavesChannelsDeclared)
{
    for (bool keep : {true, false})
    {
        SCOPED_TRACE(keep ? "keep layout" : "drop layout");
        Mesh* mesh = MakeRow(NewMesh(), 3);
        const std::vector<ColorRGBA32> colors(3, ColorRGBA32(1, 2, 3, 4));
        mesh->SetColors32(colors.data(), 3);
        const uint32_t t[] = {0, 1, 2};
        mesh->SetIndices(t, 3, 0, 0, false);
        mesh->GetBlendShapeData().vertices.push_back(BlendShapeVertex{});
        mesh->Clear(keep);
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        // Position and colour stay declared for zero vertices, or nothing stays. In both cases one
        // empty submesh remains.
        EXPECT_EQ(mesh->GetChannelMask(), keep ? (ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Color)) : 0u);
        EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 0u);
        EXPECT_EQ(mesh->GetIndexCount(), 0u);
        EXPECT_TRUE(mesh->GetBlendShapeData().vertices.empty());
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, CopyTransformedMovesPointsAndTurnsNormals)
{
    Mesh* source = NewMesh();
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    source->SetVertices(positions, 3);
    const Vector3f normals[] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    source->SetNormals(normals, 3);
    const uint32_t t[] = {0, 1, 2};
    source->SetIndices(t, 3, 0, 0, false);

    // Scale x by 2, z by 4, then move by (10, 0, 0).
    Matrix4x4f m;
    m.SetIdentity();
    // Get takes row and column, so the move goes in the last column.
    m.Get(0, 0) = 2;
    m.Get(2, 2) = 4;
    m.Get(0, 3) = 10;
    Mesh* copy = NewMesh();
    copy->CopyTransformed(*source, m);
    std::vector<Vector3f> out(3);
    copy->GetVertices(out.data());
    // x is 1 * 2 + 10 = 12.
    EXPECT_EQ(out[1], Vector3f(12, 0, 0));
    const StrideIterator n = copy->GetChannelBegin(ShaderChannel::Normal, VertexChannelFormat::Float32, 3);
    ASSERT_NE(n.pointer, nullptr);
    Vector3f normal;
    std::memcpy(&normal, n.pointer, sizeof(normal));
    // The stretch of 4 along z must not lengthen the normal, and the move must not shift it; it
    // comes out with length 1.
    EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
    dynamic_array<uint32_t> indices;
    copy->GetIndices(indices, 0);
    EXPECT_EQ(indices.size(), 3u);
    std::vector<Vector3f> original(3);
    source->GetVertices(original.data());
    EXPECT_EQ(original[1], Vector3f(1, 0, 0));
}
}
