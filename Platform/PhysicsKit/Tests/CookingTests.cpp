// Cooking: hulls, triangle meshes and height fields through the kit's byte
// format, and the reader's refusal of damaged bytes.
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/Tests/KitTestSupport.h"

namespace kittest
{
using kit::Vec3;

namespace
{
// Reads what it holds and counts any request past its end.
struct ByteStream : kit::OutputStream, kit::InputStream
{
    std::vector<uint8_t> data;
    size_t at = 0;
    int readsPastEnd = 0;
    uint32_t write(const void* src, uint32_t n) override
    {
        data.insert(data.end(), static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + n);
        return n;
    }
    uint32_t read(void* dst, uint32_t n) override
    {
        if (at + n > data.size())
            ++readsPastEnd;
        n = uint32_t(std::min<size_t>(n, data.size() - at));
        if (n)
            std::memcpy(dst, data.data() + at, n);
        at += n;
        return n;
    }
};
} // namespace

class Cooking : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        cooking = kit::CreateCooking(kit::kKitVersion, *foundation, kit::CookingParams(physics->getTolerancesScale()));
    }
    void TearDown() override
    {
        cooking->release();
        KitFixture::TearDown();
    }
    ByteStream cookedQuad()
    {
        const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
        const uint32_t triangles[] = {0, 2, 1, 1, 2, 3};
        kit::TriangleMeshDesc desc;
        desc.points = {points, 4, sizeof(Vec3)};
        desc.triangles = {triangles, 2, 12};
        ByteStream out;
        EXPECT_TRUE(cooking->cookTriangleMesh(desc, out));
        return out;
    }
    kit::Cooking* cooking = nullptr;
};

TEST_F(Cooking, HullOfACubeWithInnerPointsHasItsEightCorners)
{
    std::vector<Vec3> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(Vec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    points.push_back(Vec3(0, 0, 0));
    points.push_back(Vec3(0.5f, -0.2f, 0.1f));
    kit::ConvexMeshDesc desc;
    desc.points = {points.data(), uint32_t(points.size()), sizeof(Vec3)};
    desc.flags = kit::kConvexComputeConvex;
    ByteStream bytes;
    ASSERT_TRUE(cooking->cookConvexMesh(desc, bytes));
    kit::ConvexMesh* hull = physics->createConvexMesh(bytes);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getNbVertices(), 8u);
    // As a shape: a ray meets the hull's face and a unit-density mass of 8.
    kit::RaycastHit hit;
    ASSERT_EQ(kit::GeometryQuery::raycast(Vec3(-5, 0.3f, 0.2f), Vec3(1, 0, 0), kit::ConvexMeshGeometry(hull),
                                          kit::Transform(), 10, kit::kHitDefault, 1, &hit),
              1u);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    kit::RigidDynamic* body = physics->createRigidDynamic(kit::Transform());
    body->createShape(kit::ConvexMeshGeometry(hull), &material, 1);
    ASSERT_TRUE(kit::RigidBodyExt::setMassAndUpdateInertia(*body, 8.0f));
    // A solid cube of side 2 and mass 8: I = m·(2² + 2²)/12 per axis.
    EXPECT_NEAR(body->getMassSpaceInertiaTensor().x, 8.0f * 8.0f / 12.0f, 1e-3f);
    EXPECT_NEAR(body->getCMassLocalPose().p.x, 0.0f, 1e-5f);
    body->release();
    hull->release();
}

TEST_F(Cooking, HullKeepsAtMostTheVertexLimit)
{
    std::vector<Vec3> points;
    for (int i = 0; i < 2000; ++i)
    {
        float a = i * 2.39996f, z = 1.0f - 2.0f * (i + 0.5f) / 2000.0f, r = std::sqrt(1 - z * z);
        points.push_back(Vec3(r * std::cos(a), r * std::sin(a), z));
    }
    kit::ConvexMeshDesc desc;
    desc.points = {points.data(), uint32_t(points.size()), sizeof(Vec3)};
    desc.flags = kit::kConvexComputeConvex;
    desc.vertexLimit = 64;
    ByteStream bytes;
    ASSERT_TRUE(cooking->cookConvexMesh(desc, bytes));
    kit::ConvexMesh* hull = physics->createConvexMesh(bytes);
    ASSERT_NE(hull, nullptr);
    EXPECT_LE(hull->getNbVertices(), 64u);
    EXPECT_GE(hull->getNbVertices(), 32u);
    hull->release();
}

TEST_F(Cooking, FlippedNormalsReverseTheWindingAndKeepTheRemap)
{
    const Vec3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const uint16_t triangles[] = {0, 2, 1};
    for (bool flip : {false, true})
    {
        kit::TriangleMeshDesc desc;
        desc.points = {points, 3, sizeof(Vec3)};
        desc.triangles = {triangles, 1, 6};
        desc.flags = uint16_t(kit::kMesh16BitIndices | (flip ? kit::kMeshFlipNormals : 0));
        ByteStream bytes;
        ASSERT_TRUE(cooking->cookTriangleMesh(desc, bytes));
        kit::TriangleMesh* mesh = physics->createTriangleMesh(bytes);
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->has16BitTriangleIndices());
        EXPECT_EQ(mesh->getTrianglesRemap()[0], 0u);
        // Only the front face is hit: +Y unflipped, -Y flipped.
        kit::RaycastHit hit;
        uint32_t fromAbove = kit::GeometryQuery::raycast(Vec3(0.2f, 1, 0.2f), Vec3(0, -1, 0),
                                                         kit::TriangleMeshGeometry(mesh), kit::Transform(), 5,
                                                         kit::kHitDefault, 1, &hit);
        EXPECT_EQ(fromAbove, flip ? 0u : 1u);
        mesh->release();
    }
}

TEST_F(Cooking, HeightFieldRoundTripsAndIsHitFromAbove)
{
    std::vector<kit::HeightFieldSample> samples(4 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].height = 2;
    samples[1 * 3 + 1].height = 10; // row 1, column 1
    kit::HeightFieldDesc desc;
    desc.nbRows = 4;
    desc.nbColumns = 3;
    desc.samples = {samples.data(), uint32_t(samples.size()), sizeof(kit::HeightFieldSample)};
    ByteStream bytes;
    ASSERT_TRUE(cooking->cookHeightField(desc, bytes));
    kit::HeightField* field = physics->createHeightField(bytes);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getHeight(1, 1), 10.0f);
    kit::RaycastHit hit;
    kit::HeightFieldGeometry g(field, 0.5f, 2.0f, 3.0f);
    // Row 1 is at x = 2, column 1 at z = 3; height 10 × 0.5 = 5.
    ASSERT_EQ(kit::GeometryQuery::raycast(Vec3(2, 20, 3), Vec3(0, -1, 0), g, kit::Transform(), 50, kit::kHitDefault, 1, &hit), 1u);
    EXPECT_NEAR(hit.position.y, 5.0f, 1e-3f);
    ASSERT_EQ(kit::GeometryQuery::raycast(Vec3(5.5f, 20, 5.5f), Vec3(0, -1, 0), g, kit::Transform(), 50, kit::kHitDefault, 1, &hit), 1u);
    EXPECT_NEAR(hit.position.y, 1.0f, 1e-3f);
    field->release();
}

TEST_F(Cooking, CookedMeshRoundTripsExactly)
{
    ByteStream bytes = cookedQuad();
    kit::TriangleMesh* mesh = physics->createTriangleMesh(bytes);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getNbVertices(), 4u);
    EXPECT_EQ(mesh->getNbTriangles(), 2u);
    const uint32_t* indices = static_cast<const uint32_t*>(mesh->getTriangles());
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + 6), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(bytes.at, bytes.data.size());
    mesh->release();
    EXPECT_EQ(errors.count(), 0u);
}

// Every damaged form is refused with one error and no read past the bytes.
TEST_F(Cooking, ReaderRefusesShortOversizedFlippedAndInconsistentBytes)
{
    const ByteStream good = cookedQuad();
    struct Damage
    {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    for (size_t n : {size_t(0), size_t(3), size_t(15), size_t(16), size_t(20), good.data.size() - 1})
        cases.push_back({"truncated to " + std::to_string(n), std::vector<uint8_t>(good.data.begin(), good.data.begin() + long(n))});
    for (size_t i = 0; i < good.data.size(); i += 7)
    {
        std::vector<uint8_t> b = good.data;
        b[i] ^= 0x40;
        cases.push_back({"flipped byte " + std::to_string(i), b});
    }
    {
        std::vector<uint8_t> b = good.data;
        uint32_t huge = 0x7FFFFFFF;
        std::memcpy(&b[8], &huge, 4);
        cases.push_back({"oversized payload", b});
    }
    {
        // A consistent checksum over an inconsistent payload: an index past
        // the vertex count.
        std::vector<uint8_t> b = good.data;
        uint32_t bad = 99;
        std::memcpy(&b[16 + 16 + 4 * 12], &bad, 4);
        uint32_t h = 2166136261u;
        for (size_t i = 16; i < b.size(); ++i)
            h = (h ^ b[i]) * 16777619u;
        std::memcpy(&b[12], &h, 4);
        cases.push_back({"index out of range", b});
    }
    for (const Damage& d : cases)
    {
        SCOPED_TRACE(d.name);
        errors.clear();
        ByteStream in;
        in.data = d.bytes;
        EXPECT_EQ(physics->createTriangleMesh(in), nullptr);
        EXPECT_EQ(errors.count(), 1u);
        EXPECT_LE(in.at, in.data.size());
    }
    // A convex reader given triangle-mesh bytes refuses them too.
    ByteStream wrongKind = cookedQuad();
    errors.clear();
    EXPECT_EQ(physics->createConvexMesh(wrongKind), nullptr);
    EXPECT_EQ(errors.count(), 1u);
}

TEST_F(Cooking, InvalidCookingInputIsRefused)
{
    const Vec3 flat[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    kit::ConvexMeshDesc convex;
    convex.points = {flat, 4, sizeof(Vec3)};
    convex.flags = kit::kConvexComputeConvex;
    ByteStream out;
    EXPECT_FALSE(cooking->cookConvexMesh(convex, out)) << "a flat point set has no hull";
    const uint16_t badIndex[] = {0, 1, 7};
    kit::TriangleMeshDesc mesh;
    mesh.points = {flat, 4, sizeof(Vec3)};
    mesh.triangles = {badIndex, 1, 6};
    mesh.flags = kit::kMesh16BitIndices;
    EXPECT_FALSE(cooking->cookTriangleMesh(mesh, out));
    EXPECT_EQ(errors.count(), 2u);
    EXPECT_TRUE(out.data.empty());
}
} // namespace kittest
