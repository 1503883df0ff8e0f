/*
 * Checks what a Mesh derives from its vertices: collision meshes cooked through the physics
 * interface, and bone influences and per-bone boxes built from bone weights and bind poses. The
 * collision tests install a recording physics object before the test body and compare its list of
 * cooks and releases as strings. Derived data is cached in the mesh, so tests change an input, ask
 * again and look whether the old answer was kept. The last tests write ranges and vertex numbers
 * straight into the mesh data, to see that those out of range are left out.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Records the physics calls; cooks answer distinct fake handles, or null
// while failing.
class FakeMeshPhysics : public IMeshPhysics
{
public:
    void* CreateCollisionMesh(Mesh& mesh, bool convex, const Matrix4x4f&, int flags) override
    {
        calls.push_back(std::string(convex ? "cook convex" : "cook triangle") + " flags " + std::to_string(flags));
        lastVertexCount = mesh.GetVertexCount();
        if (failCooks > 0)
        {
            --failCooks;
            return nullptr;
        }
        // The counter goes up before use, so handles run 16, 32, 48 and none is null. A failed
        // cook leaves it alone.
        return reinterpret_cast<void*>(uintptr_t(++next * 16));
    }
    void* CreateMeshFromBakedData(bool, const void*, size_t) override { return nullptr; }
    void ReleaseTriangleMesh(void* m) override { calls.push_back("release triangle " + std::to_string(uintptr_t(m))); }
    void ReleaseConvexMesh(void* m) override { calls.push_back("release convex " + std::to_string(uintptr_t(m))); }

    std::vector<std::string> calls;
    int failCooks = 0;
    uintptr_t next = 0;
    uint32_t lastVertexCount = 0;
};

class MeshCollisionTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        SetMeshPhysics(&physics);
    }
    void TearDown() override
    {
        // The base teardown comes first, so releases it causes still reach the fake. Null is then
        // put back because the fake dies with the fixture.
        MeshTest::TearDown();
        SetMeshPhysics(nullptr);
    }
    FakeMeshPhysics physics;
};

// Lays n vertices along x one unit apart, vertex i at (i, 0, 0), and hands the mesh back for use
// in one expression.
Mesh* Fill(Mesh* mesh, uint32_t n)
{
    const std::vector<Vector3f> positions = RowOfVertices(n);
    mesh->SetVertices(positions.data(), n);
    return mesh;
}

TEST_F(MeshCollisionTest, UsageFlagsCookAtLoad)
{
    struct Case
    {
        int flags;
        bool triangle, convex;
    };
    // The bit worth 4 asks for a triangle mesh and the bit worth 2 for a convex one, so 6 asks for
    // both and 1 for neither.
    for (const Case& c : {Case{6, true, true}, Case{4, true, false}, Case{2, false, true}, Case{0, false, false}, Case{1, false, false}})
    {
        SCOPED_TRACE(c.flags);
        Mesh* mesh = Fill(NewMesh(), 3);
        mesh->SetMeshUsageFlags(c.flags);
        mesh->InitializeAfterLoadThreaded();
        EXPECT_EQ(mesh->GetCollisionData().PeekTriangle() != nullptr, c.triangle);
        EXPECT_EQ(mesh->GetCollisionData().PeekConvex() != nullptr, c.convex);
        DestroySingleObject(mesh);
    }
    // The list is not cleared between cases, so its first two entries come from flags 6. Triangle
    // is cooked before convex, and the usage flags are not passed on: the cook flags are 0.
    EXPECT_EQ(physics.calls[0], "cook triangle flags 0");
    EXPECT_EQ(physics.calls[1], "cook convex flags 0");
}

TEST_F(MeshCollisionTest, OnlyPositionOrIndexChangesAfterACookMakeItStale)
{
    Mesh* mesh = Fill(NewMesh(), 3);
    Fill(mesh, 4); // no collision mesh yet: nothing to be stale
    EXPECT_FALSE(mesh->GetCollisionData().IsStale());
    ASSERT_NE(mesh->GetSharedTriangleCollisionMesh(), nullptr);
    EXPECT_EQ(physics.lastVertexCount, 4u) << "the first cook sees the changed data";

    const std::vector<ColorRGBA32> colors(4, ColorRGBA32(1, 2, 3, 4));
    mesh->SetColors32(colors.data(), 4);
    const Vector3f normals[4] = {};
    mesh->SetNormals(normals, 4);
    EXPECT_FALSE(mesh->GetCollisionData().IsStale());
    // The count stays 4, so it is the writing of positions that makes the cook stale, not a change
    // of size.
    Fill(mesh, 4);
    EXPECT_TRUE(mesh->GetCollisionData().IsStale());
    // Shared cook is kept and answered again.
    const size_t cooks = physics.calls.size();
    EXPECT_NE(mesh->GetSharedTriangleCollisionMesh(), nullptr);
    EXPECT_EQ(physics.calls.size(), cooks);
}

TEST_F(MeshCollisionTest, DestroyReleasesTriangleThenConvexAndFailedCooksRetry)
{
    Mesh* mesh = Fill(NewMesh(), 3);
    physics.failCooks = 1;
    EXPECT_EQ(mesh->GetSharedConvexCollisionMesh(), nullptr);
    void* convex = mesh->GetSharedConvexCollisionMesh();
    EXPECT_NE(convex, nullptr) << "a failed cook is tried again";
    void* triangle = mesh->GetSharedTriangleCollisionMesh();
    ASSERT_NE(triangle, nullptr);
    // Leaves only the releases in the list. The convex mesh was cooked first and has handle 16,
    // the triangle mesh 32, so the expected order shows that release goes by kind and not by age.
    physics.calls.clear();
    DestroySingleObject(mesh);
    ASSERT_EQ(physics.calls.size(), 2u);
    EXPECT_EQ(physics.calls[0], "release triangle " + std::to_string(uintptr_t(triangle)));
    EXPECT_EQ(physics.calls[1], "release convex " + std::to_string(uintptr_t(convex)));
}

// Uses MeshTest, so the fake of MeshCollisionTest is not installed. Flags 6 ask for both cooks,
// and the load step must get through without physics too.
TEST_F(MeshTest, WithoutPhysicsCollisionCallsAnswerNull)
{
    Mesh* mesh = Fill(NewMesh(), 3);
    mesh->SetMeshUsageFlags(6);
    mesh->InitializeAfterLoadThreaded();
    EXPECT_EQ(mesh->GetSharedConvexCollisionMesh(), nullptr);
    EXPECT_EQ(mesh->GetSharedTriangleCollisionMesh(), nullptr);
}

// Makes one vertex per influence, since SetBoneWeights wants arrays of equal length. EXPECT is
// used because an ASSERT can only stand in a function that returns void.
Mesh* SkinnedStrip(Mesh* mesh, const std::vector<BoneInfluence>& influences, uint32_t poses)
{
    Fill(mesh, uint32_t(influences.size()));
    EXPECT_TRUE(mesh->SetBoneWeights(influences.data(), uint32_t(influences.size())));
    std::vector<Matrix4x4f> bindposes(poses);
    for (uint32_t i = 0; i < poses; ++i)
    {
        bindposes[i].SetIdentity();
        bindposes[i].Get(1, 3) = float(i); // bone i is i units down: y + i in its space
    }
    mesh->SetBindposes(bindposes.data(), poses);
    return mesh;
}

TEST_F(MeshTest, SkinInfluenceShapes)
{
    Mesh* mesh = NewMesh();
    EXPECT_EQ(mesh->GetSkinInfluences(4), nullptr) << "no influences";
    const std::vector<BoneInfluence> influences = {
        {{0.6f, 0.2f, 0.2f, 0.0f}, {3, 1, 2, 0}},
        {{0.0f, 0.0f, 1.0f, 0.0f}, {2, 1, 0, 0}}, // first two weights add up to 0
    };
    SkinnedStrip(mesh, influences, 4);
    const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetSkinInfluences(2));
    ASSERT_NE(two, nullptr);
    // The first two weights are kept and scaled to add up to 1: 0.6 / (0.6 + 0.2) = 0.75 and 0.2 /
    // 0.8 = 0.25. Where their sum is 0 this division is impossible, so the first bone gets the
    // full weight.
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[0], 3);
    EXPECT_EQ(two[0].boneIndex[1], 1);
    EXPECT_EQ(two[1].weight[0], 1.0f) << "no NaN for zero weights";
    EXPECT_EQ(two[1].weight[1], 0.0f);
    const int32_t* one = static_cast<const int32_t*>(mesh->GetSkinInfluences(1));
    ASSERT_NE(one, nullptr);
    // One bone per vertex is a plain list of indices. Vertex 1 gives 2, its first index, even
    // though the full weight sits in the third place.
    EXPECT_EQ(one[1], 2);
    EXPECT_EQ(mesh->GetSkinInfluences(4), mesh->GetBoneWeights().data());
    for (int b : {0, 3, 5})
        EXPECT_EQ(mesh->GetSkinInfluences(b), nullptr) << b;
}

TEST_F(MeshTest, BoneBoundsNeedEveryIndexBelowThePoseCount)
{
    const std::vector<BoneInfluence> influences = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    Mesh* mesh = SkinnedStrip(NewMesh(), influences, 3);
    {
        SerializeLogCapture log;
        EXPECT_TRUE(mesh->GetCachedBoneBounds().empty());
        EXPECT_EQ(log.Count("Bone influences index is not within the number of bones."), 1u);
    }
    std::vector<Matrix4x4f> four(4);
    for (Matrix4x4f& m : four)
        m.SetIdentity();
    // The fourth pose makes index 3 valid. No cache is dropped by hand here, so the earlier empty
    // answer must not persist.
    mesh->SetBindposes(four.data(), 4);
    const dynamic_array<MinMaxAABB, kMemGeometry>& boxes = mesh->GetCachedBoneBounds();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].m_Min, Vector3f(0, 0, 0));
    // Bone 1 holds vertices 1 and 2, so x runs from 1 to 2. Vertex 1 counts in full although its
    // weight is 0.5, and it makes up the box of bone 3 too.
    EXPECT_EQ(boxes[1].m_Min, Vector3f(1, 0, 0));
    EXPECT_EQ(boxes[1].m_Max, Vector3f(2, 0, 0));
    EXPECT_EQ(boxes[2].m_Min.x, std::numeric_limits<float>::infinity()) << "a bone no vertex weighs stays empty";
    EXPECT_EQ(boxes[3].m_Max, Vector3f(1, 0, 0));
}

TEST_F(MeshTest, NegativeBoneIndexStaysInvalidUntilCachesAreDropped)
{
    const std::vector<BoneInfluence> influences = {{{1, 0, 0, 0}, {0, -1, 0, 0}}};
    Mesh* mesh = SkinnedStrip(NewMesh(), influences, 2);
    EXPECT_FALSE(mesh->ValidateBoneIndices(2));
    // -2 stands for a walk that met a negative index and -1 for no walk done yet. With -2 stored,
    // even 100 poses are refused.
    EXPECT_EQ(mesh->GetCachedMaxBoneIndex(), -2);
    EXPECT_FALSE(mesh->ValidateBoneIndices(100));
    mesh->InvalidateSkinCaches();
    EXPECT_EQ(mesh->GetCachedMaxBoneIndex(), -1);
    EXPECT_FALSE(mesh->ValidateBoneIndices(2)) << "the walk runs again and finds it again";

    Mesh* plain = Fill(NewMesh(), 2);
    EXPECT_TRUE(plain->ValidateBoneIndices(1));
    EXPECT_FALSE(plain->ValidateBoneIndices(0));
}

TEST_F(MeshTest, BlendShapeWidensBoneBoxes)
{
    const std::vector<BoneInfluence> influences = {{{1, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
    Mesh* mesh = SkinnedStrip(NewMesh(), influences, 2);
    mesh->GetBlendShapeData().vertices.push_back(BlendShapeVertex{Vector3f(0, 2, 0), Vector3f(), Vector3f(), 1});
    mesh->InvalidateSkinCaches();
    const dynamic_array<MinMaxAABB, kMemGeometry>& boxes = mesh->GetCachedBoneBounds();
    ASSERT_EQ(boxes.size(), 2u);
    // Bone 1's pose lifts y by 1: the vertex at (1, 0, 0) reaches (1, 3, 0).
    EXPECT_EQ(boxes[1].m_Min, Vector3f(1, 1, 0));
    EXPECT_EQ(boxes[1].m_Max, Vector3f(1, 3, 0));
    EXPECT_EQ(boxes[0].m_Max, Vector3f(0, 0, 0));
}

// --- Faults mended.

TEST_F(MeshTest, SubMeshRunningPastTheIndexBufferIsNotRead)
{
    Mesh* mesh = Fill(NewMesh(), 4);
    const uint32_t t[] = {0, 1, 2, 1, 2, 3};
    ASSERT_TRUE(mesh->SetIndices(t, 6, 0, 0, false));
    // As a damaged file could store it: the range claims 9 more indices than exist.
    SharedMeshData& data = mesh->GetWritableSharedData();
    // 15 indices of two bytes need 30 bytes, while the buffer holds 12.
    data.m_SubMeshes[0].indexCount = 15;
    // Without spare capacity, a read beyond the sixth index would leave the allocation.
    data.m_IndexBuffer.shrink_to_fit();
    EXPECT_EQ(mesh->GetSubMeshIndices(0), nullptr);
    dynamic_array<uint32_t> triangles;
    mesh->GetTriangles(triangles);
    EXPECT_TRUE(triangles.empty());
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Extent, Vector3f(0, 0, 0));
    mesh->RecalculateNormals();

    // In range but naming vertices past the count: those indices are skipped.
    data.m_SubMeshes[0].indexCount = 6;
    uint16_t* raw = reinterpret_cast<uint16_t*>(data.m_IndexBuffer.data());
    raw[5] = 4000;
    mesh->RecalculateBounds();
    // The indices are now 0, 1, 2, 1, 2 and 4000. Vertex 3 is no longer named, so the largest x is
    // 2 and not 3.
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.GetMax().x, 2.0f);
    mesh->RecalculateNormals();
}

TEST_F(MeshTest, BlendShapeVertexPastTheCountIsSkipped)
{
    const std::vector<BoneInfluence> influences = {{{1, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {0, 0, 0, 0}}};
    Mesh* mesh = SkinnedStrip(NewMesh(), influences, 1);
    // Index 2 is the first one past vertices 0 and 1. A lift of 50 would show at once in y.
    mesh->GetBlendShapeData().vertices.push_back(BlendShapeVertex{Vector3f(0, 50, 0), Vector3f(), Vector3f(), 2});
    mesh->GetBlendShapeData().vertices.push_back(BlendShapeVertex{Vector3f(0, 50, 0), Vector3f(), Vector3f(), 100000});
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetBounds().GetMax().y, 0.0f);
    mesh->InvalidateSkinCaches();
    const dynamic_array<MinMaxAABB, kMemGeometry>& boxes = mesh->GetCachedBoneBounds();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_Max, Vector3f(1, 0, 0));
}
}
