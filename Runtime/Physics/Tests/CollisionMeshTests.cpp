/*
 * Checks how collision geometry is prepared for the physics kit, from the byte stream that carries
 * cooked data to the kit objects made from it. The plain tests drive the memory stream and vertex
 * welding on hand-made arrays. The fixture tests need a physics world: they extract triangle lists
 * from engine meshes, cook them into triangle meshes or convex hulls under a scale, and turn
 * cooked bytes back into kit objects. They read captured log entries to check failures, so a test
 * that provokes several clears the log between them. Kit objects made here belong to the test and
 * are released by it.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/MemoryStream.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Tests/MeshWorldTestSupport.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// --- Memory stream

TEST(MemoryStreamTest, GrowsInStepsAndReadsOnlyWhatIsThere)
{
    // One repeated byte value makes the content check independent of offsets: each write copies
    // from the start of this array, yet the stream should still hold a plain run of 0xAB.
    const std::vector<uint8_t> source(5000, 0xAB);
    struct Write
    {
        uint32_t count;
        uint32_t capacity; // after the write
        uint32_t length;
    };
    // Growth happens as soon as the length reaches the capacity, not only when it passes it: 16
    // bytes into 16 grow the buffer to 4112, while 63 into 64 leave it alone. A large write grows
    // by more than the 4096 step: 5000 bytes on top of 10 take it from 4096 to 14096.
    const struct
    {
        const char* name;
        uint32_t initial;
        std::vector<Write> writes;
    } cases[] = {
        {"small then large", 0, {{10, 4096, 10}, {5000, 14096, 5010}}},
        {"an exact fill still grows", 16, {{16, 16 + 4096, 16}}},
        {"below the capacity stays", 64, {{63, 64, 63}}},
    };
    for (const auto& c : cases)
    {
        MemoryStream stream(nullptr, c.initial);
        EXPECT_TRUE(stream.OwnsBuffer()) << c.name;
        for (const Write& w : c.writes)
        {
            EXPECT_EQ(stream.write(source.data(), w.count), w.count) << c.name;
            EXPECT_EQ(stream.GetCapacity(), w.capacity) << c.name;
            EXPECT_EQ(stream.GetLength(), w.length) << c.name;
        }
        // The written bytes survive every growth.
        const uint32_t length = stream.GetLength();
        // The first case ends at length 5010, longer than the source array, so the comparison
        // stops at 5000 bytes to stay inside it.
        EXPECT_EQ(std::memcmp(stream.GetBuffer(), source.data(), std::min<uint32_t>(length, 5000)), 0) << c.name;
    }

    // Reads: a wrapped stream up to its size, an owned one up to its length.
    std::vector<uint8_t> wrappedBytes(60);
    // Each byte holds its own index, so out[59] being 59 proves the order of the bytes as well as
    // their number.
    for (size_t i = 0; i < wrappedBytes.size(); ++i)
        wrappedBytes[i] = uint8_t(i);
    MemoryStream wrapped(wrappedBytes.data(), 60);
    EXPECT_FALSE(wrapped.OwnsBuffer());
    // The target is larger than the stream and filled with 0xEE. Finding that value still at index
    // 60 shows the read stopped after 60 bytes instead of filling the request.
    std::vector<uint8_t> out(100, 0xEE);
    EXPECT_EQ(wrapped.read(out.data(), 100), 60u);
    EXPECT_EQ(out[59], 59);
    EXPECT_EQ(out[60], 0xEE);
    // The first read left the position at the end, so a repeated read gives 0 bytes rather than
    // starting over.
    EXPECT_EQ(wrapped.read(out.data(), 100), 0u);
    // Nothing is written into the caller's bytes.
    EXPECT_EQ(wrapped.write(source.data(), 4), 0u);
    EXPECT_EQ(wrappedBytes[0], 0);

    MemoryStream owned(nullptr, 0);
    // Ten bytes leave a capacity of 4096, as in the first case above, so a read of 100 would fit
    // the buffer. Getting 10 shows that the length is the limit, and that writing does not move
    // the read position.
    owned.write(source.data(), 10);
    EXPECT_EQ(owned.read(out.data(), 100), 10u);
    EXPECT_EQ(owned.read(out.data(), 100), 0u);
}

// --- Welding

CollisionVertices CubeCorners24()
{
    // Each pair of faces shares an axis, and the parity of the face picks the side. Face 3, corner
    // 2 gives axis 1 at -0.5, then z = -0.5 and x = 0.5, so (0.5, -0.5, -0.5). Each cube corner
    // comes up three times, once for each axis, with identical float values, which exact welding
    // relies on.
    CollisionVertices positions;
    for (int face = 0; face < 6; ++face)
        for (int corner = 0; corner < 4; ++corner)
        {
            const int axis = face / 2;
            const float side = face % 2 ? -0.5f : 0.5f;
            float p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = corner & 1 ? 0.5f : -0.5f;
            p[(axis + 2) % 3] = corner & 2 ? 0.5f : -0.5f;
            positions.push_back(Vector3f(p[0], p[1], p[2]));
        }
    return positions;
}

// Welding rewrites positions and indices in place and fills the remap, which has one entry for
// each old vertex giving its new index. The 24 vertices shrink to 8, while the 36 indices keep
// their number and order.
TEST(WeldVerticesTest, ACubeOfFourVerticesAFaceWeldsToItsEightCorners)
{
    CollisionVertices positions = CubeCorners24();
    const CollisionVertices original = positions;
    CollisionIndices indices;
    // Two triangles a face, sharing the edge between corners 1 and 2. Face 5 starts at vertex 20,
    // so the highest index is 23.
    for (uint16_t face = 0; face < 6; ++face)
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            indices.push_back(uint16_t(face * 4 + i));
    // The originals are copied because the call overwrites both arrays, and the checks below
    // compare old with new corner by corner.
    const CollisionIndices before = indices;
    // An empty weight array means that positions alone decide what merges.
    CollisionBoneWeights noWeights;
    CollisionRemap remap;
    EXPECT_TRUE(WeldVertices(positions, noWeights, indices, remap));
    ASSERT_EQ(positions.size(), 8u);
    ASSERT_EQ(indices.size(), 36u);
    ASSERT_EQ(remap.size(), 24u);
    for (size_t k = 0; k < indices.size(); ++k)
    {
        ASSERT_LT(indices[k], 8u);
        // Every corner of every triangle is where it was.
        EXPECT_EQ(positions[indices[k]], original[before[k]]) << k;
        EXPECT_EQ(indices[k], remap[before[k]]);
    }
    // No two kept vertices may be equal, so the weld is complete and not merely correct for the
    // indices in use.
    for (size_t a = 0; a < positions.size(); ++a)
        for (size_t b = a + 1; b < positions.size(); ++b)
            EXPECT_NE(positions[a], positions[b]);
}

// Each case welds three vertices, of which only the second varies. Positions must match exactly,
// down to the sign of a zero, while bone weights have a small tolerance and bone indices have
// none.
TEST(WeldVerticesTest, MergesOnlyExactPositionsAndMatchingWeights)
{
    BoneInfluence a{{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}};
    // Both weights are off by 5e-7, half of the 1e-6 tolerance, so this influence still counts as
    // equal to the first.
    BoneInfluence nearA{{0.5f + 5e-7f, 0.5f - 5e-7f, 0, 0}, {1, 2, 0, 0}};
    BoneInfluence otherBone{{0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}};
    BoneInfluence farWeight{{0.6f, 0.4f, 0, 0}, {1, 2, 0, 0}};
    const struct
    {
        const char* name;
        Vector3f second;
        bool useWeights;
        BoneInfluence secondWeight;
        size_t kept;
    } cases[] = {
        {"the same point", Vector3f(1, 2, 3), false, a, 1},
        {"a signed zero", Vector3f(-0.0f, 2, 3), false, a, 2},
        {"a bit apart", Vector3f(std::nextafter(1.0f, 2.0f), 2, 3), false, a, 2},
        {"weights within 1e-6", Vector3f(1, 2, 3), true, nearA, 1},
        {"another bone", Vector3f(1, 2, 3), true, otherBone, 2},
        {"other weights", Vector3f(1, 2, 3), true, farWeight, 2},
    };
    for (const auto& c : cases)
    {
        // The signed zero case needs a first vertex with x = +0.0, so that the pair differs in the
        // sign bit alone. Since -0.0f == 0.0f is true, the comparison cannot tell them apart and
        // signbit has to.
        const Vector3f first = c.second.x == -0.0f && std::signbit(c.second.x) ? Vector3f(0.0f, 2, 3) : Vector3f(1, 2, 3);
        CollisionVertices positions;
        positions.push_back(first);
        positions.push_back(c.second);
        // The third vertex matches neither of the others. It shows the renumbering: after a merge
        // it moves from index 2 to 1, otherwise it stays at 2, which is the kept count in both
        // cases.
        positions.push_back(Vector3f(7, 7, 7));
        CollisionBoneWeights weights;
        if (c.useWeights)
        {
            weights.push_back(a);
            weights.push_back(c.secondWeight);
            weights.push_back(a);
        }
        CollisionIndices indices;
        for (uint16_t i : {0, 1, 2})
            indices.push_back(i);
        CollisionRemap remap;
        // The return value tells whether anything was merged, not whether the call succeeded.
        EXPECT_EQ(WeldVertices(positions, weights, indices, remap), c.kept == 1) << c.name;
        EXPECT_EQ(positions.size(), c.kept + 1) << c.name;
        EXPECT_EQ(indices[1], c.kept == 1 ? 0u : 1u) << c.name;
        EXPECT_EQ(indices[2], c.kept) << c.name;
        if (c.useWeights)
        {
            // Weights are compacted together with the positions, so the two arrays stay parallel.
            EXPECT_EQ(weights.size(), c.kept + 1) << c.name;
        }
    }
}

// --- Extraction and cooking, with a physics world

class CollisionMeshTest : public MeshWorldTest
{
protected:
    // The kit triangle mesh cooked from the mesh with the scale (kind from the matrix).
    kit::TriangleMesh* CookTriangles(Mesh& mesh, const Matrix4x4f& scale, int kind)
    {
        // The cook returns an untyped pointer, and the cast holds because the convex argument is
        // false. The caller must check for null and release the mesh. The kind has to describe the
        // matrix, as it is passed on unchecked.
        return static_cast<kit::TriangleMesh*>(CreateCollisionMesh(mesh, false, scale, kind));
    }
    // The normal follows the winding order and is not normalised, so its sign is meaningful but
    // its length depends on the triangle's area.
    static Vector3f FaceNormal(const kit::TriangleMesh& mesh, uint32_t triangle)
    {
        const uint32_t* t = static_cast<const uint32_t*>(mesh.getTriangles()) + 3 * triangle;
        const kit::Vec3* v = mesh.getVertices();
        const Vector3f a(v[t[0]].x, v[t[0]].y, v[t[0]].z), b(v[t[1]].x, v[t[1]].y, v[t[1]].z),
            c(v[t[2]].x, v[t[2]].y, v[t[2]].z);
        return Cross(b - a, c - a);
    }
};

TEST_F(CollisionMeshTest, StripsBecomeTriangleListsWithoutDegenerates)
{
    // Two strips joined by a repeated index (two degenerate triangles).
    const std::vector<Vector3f> positions = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0),
                                             Vector3f(1, 1, 0), Vector3f(2, 0, 0), Vector3f(2, 1, 0)};
    Mesh* mesh = NewMesh("Strip", positions, {0, 1, 2, 3, 3, 4, 4, 5}, 1);
    CollisionVertices vertices;
    CollisionIndices indices;
    CollisionRemap remap;
    ASSERT_TRUE(ExtractCollisionMeshData(*mesh, vertices, indices, remap));
    ASSERT_EQ(indices.size() % 3, 0u);
    // The eight strip indices form six windows of three. Only (0, 1, 2) and (1, 2, 3) have three
    // different indices, which leaves two triangles, or 6 indices.
    EXPECT_GE(indices.size(), 6u);
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        EXPECT_NE(indices[t], indices[t + 1]);
        EXPECT_NE(indices[t + 1], indices[t + 2]);
        EXPECT_NE(indices[t], indices[t + 2]);
        // Every other strip triangle is turned round: all face the same way.
        const Vector3f n = Cross(vertices[indices[t + 1]] - vertices[indices[t]], vertices[indices[t + 2]] - vertices[indices[t]]);
        // Triangle (0, 1, 2) has a normal with z = -1. Taken as it stands, (1, 2, 3) would give
        // +1, so this fails if the alternate turn is lost.
        EXPECT_LT(n.z, 0.0f) << t;
    }
    // Dropping degenerate triangles is normal for strips and must not be logged.
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(CollisionMeshTest, UnusableMeshesFailWithOneErrorNamingTheMesh)
{
    Mesh* quads = NewMesh("Quads", [](Mesh& m) { BuildStripAndQuadsMesh(m); });
    Mesh* lines = NewMesh("Lines", {Vector3f(0, 0, 0), Vector3f(1, 0, 0)}, {0, 1}, 3);
    Mesh* hidden = NewMesh("Hidden", [](Mesh& m) { BuildCubeMesh(m); });
    // The same cube builder cooks without trouble in other tests, so the cleared readable flag is
    // the only reason for this mesh to fail.
    hidden->SetIsReadable(false);
    Mesh* empty = NewEmptyMesh("Empty");
    const struct
    {
        Mesh* mesh;
        const char* message; // empty: no message
    } cases[] = {
        {quads, "Failed to extract collision data: Submesh 1 uses unsupported primitive type \"Quads\". Please use "
                "either \"TriangleStrip\" or \"Triangles\". Please make sure you have unchecked \"Keep Quads\" on your "
                "model's Import Settings. Mesh name \"Quads\""},
        {lines, "Failed to extract collision data: Submesh 0 uses unsupported primitive type \"Lines\". Please use "
                "either \"TriangleStrip\" or \"Triangles\". Mesh name \"Lines\""},
        {hidden, "CollisionMeshData couldn't be created because the mesh has been marked as non-accessible. Mesh name "
                 "\"Hidden\""},
        {empty, ""},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        CollisionVertices vertices;
        CollisionIndices indices;
        CollisionRemap remap;
        // Extraction and cooking are both tried, because the cook has to pass the extraction's
        // failure on as a null result and log the same error.
        EXPECT_FALSE(ExtractCollisionMeshData(*c.mesh, vertices, indices, remap)) << c.message;
        Matrix4x4f identity;
        identity.SetIdentity();
        EXPECT_EQ(CreateCollisionMesh(*c.mesh, true, identity, 0), nullptr) << c.message;
        const std::vector<CapturedLog> entries = log.Entries();
        // A mesh without geometry is refused as well, but silently, in both calls.
        if (*c.message == '\0')
        {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // Once for the extraction, once for the cook.
        ASSERT_EQ(entries.size(), 2u) << c.message;
        EXPECT_EQ(entries[0].message, c.message);
    }
}

// Welding also filters triangles: one with an index out of range is removed whole, the others keep
// their order, and the given mesh supplies the name in the error.
TEST_F(CollisionMeshTest, TrianglesNamingMissingVerticesAreLeftOutWithOneError)
{
    // Meshes refuse such indices when set; cooked input from elsewhere may
    // still carry them. Triangle 1 names vertex 9 of 5; vertex 4 repeats 0.
    Mesh* named = NewEmptyMesh("Broken");
    CollisionVertices positions;
    for (const Vector3f& p : {Vector3f(0, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(1, 0, 1), Vector3f(0, 0, 0)})
        positions.push_back(p);
    for (bool welds : {true, false})
    {
        log.Clear();
        CollisionVertices vertices = positions;
        // Moving vertex 4 away from vertex 0 leaves nothing to merge, so the second pass shows
        // that the filtering does not depend on a weld.
        if (!welds)
            vertices[4] = Vector3f(5, 5, 5);
        CollisionIndices indices;
        for (uint16_t i : {0, 1, 2, 2, 1, 9, 2, 1, 3, 4, 3, 1})
            indices.push_back(i);
        CollisionBoneWeights noWeights;
        CollisionRemap remap;
        // The result is false in the second pass although a triangle was removed, since it reports
        // merging alone.
        EXPECT_EQ(WeldVertices(vertices, noWeights, indices, remap, named), welds);
        // Triangle (2, 1, 9) is gone. In the last one, vertex 4 becomes 0 when it was welded and
        // stays 4 otherwise.
        const std::vector<uint16_t> expected = {0, 1, 2, 2, 1, 3, uint16_t(welds ? 0 : 4), 3, 1};
        EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), expected) << welds;
        const std::vector<CapturedLog> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].message.find("Mesh name \"Broken\""), std::string::npos) << entries[0].message;
    }
}

// Negating x reverses the winding of every triangle, which would turn the normals inward. The
// mirrored flag makes the cook swap the winding back.
TEST_F(CollisionMeshTest, AMirroredScaleFlipsTriangleNormalsAndHullsStayOutward)
{
    Mesh* cube = NewMesh("Cube", [](Mesh& m) { BuildCubeMesh(m); });
    Matrix4x4f identity, mirror;
    identity.SetIdentity();
    mirror.SetScale(Vector3f(-1, 1, 1));
    kit::TriangleMesh* plain = CookTriangles(*cube, identity, 0);
    kit::TriangleMesh* mirrored = CookTriangles(*cube, mirror, kCollisionScaleNonUniform | kCollisionScaleMirrored);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_EQ(plain->getNbTriangles(), 12u);
    ASSERT_EQ(mirrored->getNbTriangles(), 12u);
    for (uint32_t t = 0; t < 12; ++t)
    {
        // Outward before, and outward again after the mirror with the flip.
        const kit::Vec3* v = plain->getVertices();
        const uint32_t* tri = static_cast<const uint32_t*>(plain->getTriangles()) + 3 * t;
        const Vector3f centre(v[tri[0]].x + v[tri[1]].x + v[tri[2]].x, v[tri[0]].y + v[tri[1]].y + v[tri[2]].y,
                              v[tri[0]].z + v[tri[1]].z + v[tri[2]].z);
        // The cube is centred on the origin, so a normal points outward when its dot product with
        // the triangle's centre is positive. The centre is left as a sum of three corners, since
        // dividing by 3 would not change the sign.
        EXPECT_GT(Dot(FaceNormal(*plain, t), centre), 0.0f) << t;
        const kit::Vec3* w = mirrored->getVertices();
        const uint32_t* mtri = static_cast<const uint32_t*>(mirrored->getTriangles()) + 3 * t;
        const Vector3f mcentre(w[mtri[0]].x + w[mtri[1]].x + w[mtri[2]].x, w[mtri[0]].y + w[mtri[1]].y + w[mtri[2]].y,
                               w[mtri[0]].z + w[mtri[1]].z + w[mtri[2]].z);
        EXPECT_GT(Dot(FaceNormal(*mirrored, t), mcentre), 0.0f) << t;
        // Flipping changes the order within a triangle only: triangle t of the cooked mesh is
        // still triangle t of the source.
        EXPECT_EQ(mirrored->getTrianglesRemap()[t], t);
    }
    kit::ConvexMesh* hull = static_cast<kit::ConvexMesh*>(
        CreateCollisionMesh(*cube, true, mirror, kCollisionScaleNonUniform | kCollisionScaleMirrored));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getNbVertices(), 8u);
    const kit::Bounds3 bounds = hull->getLocalBounds();
    // The cube is symmetric in x, so mirroring swaps its sides and the bounds stay at -0.5 and
    // 0.5.
    EXPECT_FLOAT_EQ(bounds.minimum.x, -0.5f);
    EXPECT_FLOAT_EQ(bounds.maximum.x, 0.5f);
    plain->release();
    mirrored->release();
    hull->release();
}

TEST_F(CollisionMeshTest, HullsKeepAtMost256VerticesAndFlatOnesAreRefused)
{
    // 22 rings of 24 segments: more than 500 distinct points on the sphere.
    Mesh* sphere = NewMesh("Sphere", [](Mesh& m) { BuildSphereMesh(m, 22, 24); });
    CollisionVertices vertices;
    CollisionIndices indices;
    CollisionRemap remap;
    ASSERT_TRUE(ExtractCollisionMeshData(*sphere, vertices, indices, remap));
    // The input has to exceed 256 points by far, or the hull limit below would not be put to the
    // test.
    ASSERT_GE(vertices.size(), 500u);
    Matrix4x4f identity, flat;
    identity.SetIdentity();
    kit::ConvexMesh* hull = static_cast<kit::ConvexMesh*>(CreateCollisionMesh(*sphere, true, identity, 0));
    ASSERT_NE(hull, nullptr);
    EXPECT_LE(hull->getNbVertices(), 256u);
    // The lower bound catches a hull that respects the limit by throwing away far more points than
    // needed.
    EXPECT_GE(hull->getNbVertices(), 200u);
    // The kept hull still spans the sphere.
    EXPECT_NEAR(hull->getLocalBounds().maximum.y, 0.5f, 1e-3f);
    EXPECT_NEAR(hull->getLocalBounds().minimum.y, -0.5f, 1e-3f);
    hull->release();

    // A y scale of 0 presses all points into one plane. A hull without volume cannot be made, so
    // the cook returns null.
    flat.SetScale(Vector3f(1, 0, 1));
    EXPECT_EQ(CreateCollisionMesh(*sphere, true, flat, kCollisionScaleNonUniform), nullptr);
}

// The physics interface makes the kit's height field from cooked bytes, and
// refuses cut bytes and a missing stream. The stream goes through as a
// kit::InputStream pointer (a MemoryStream's address is not one).
TEST_F(CollisionMeshTest, TheInterfaceMakesHeightFieldsFromCookedBytes)
{
    // Three rows of two columns, stored row by row with height 3 * i. Row 2, column 1 is sample 2
    // * 2 + 1 = 5 with height 15, and row 1, column 0 is sample 2 with height 6.
    std::vector<kit::HeightFieldSample> samples(3 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].height = int16_t(i * 3);
    kit::HeightFieldDesc desc;
    desc.nbRows = 3;
    desc.nbColumns = 2;
    desc.samples = {samples.data(), uint32_t(samples.size()), sizeof(kit::HeightFieldSample)};
    MemoryStream cooked(nullptr, 0);
    ASSERT_TRUE(GetPhysicsCooking()->cookHeightField(desc, cooked));
    ASSERT_NE(GetIPhysics(), nullptr);

    // Wrapping the cooked bytes gives a stream that reads from the start without copying, so the
    // cooked stream must outlive it. The const_cast only satisfies the constructor, as a wrapped
    // stream refuses writes.
    MemoryStream whole(const_cast<uint8_t*>(cooked.GetBuffer()), cooked.GetLength());
    kit::HeightField* field = static_cast<kit::HeightField*>(GetIPhysics()->CreateHeightField(static_cast<kit::InputStream*>(&whole)));
    ASSERT_NE(field, nullptr) << (log.Entries().empty() ? std::string() : log.Entries().front().message);
    EXPECT_EQ(field->getHeight(2, 1), 15.0f);
    EXPECT_EQ(field->getHeight(1, 0), 6.0f);
    field->release();

    log.Clear();
    // One missing byte is enough: the field must be refused with a log entry rather than built
    // from partial data.
    MemoryStream cut(const_cast<uint8_t*>(cooked.GetBuffer()), cooked.GetLength() - 1);
    EXPECT_EQ(GetIPhysics()->CreateHeightField(static_cast<kit::InputStream*>(&cut)), nullptr);
    EXPECT_FALSE(log.Entries().empty());
    EXPECT_EQ(GetIPhysics()->CreateHeightField(nullptr), nullptr);
}

TEST_F(CollisionMeshTest, CookedBytesComeBackAsTheSameMeshAndTheCookerKeepsItsTarget)
{
    Mesh* cube = NewMesh("Cube", [](Mesh& m) { BuildCubeMesh(m); });
    // The cook works through this shared cooking object. Its target platform is noted first,
    // because a cook that left it changed would affect later ones.
    const uint32_t targetBefore = GetPhysicsCooking()->getParams().targetPlatform;
    for (bool convex : {false, true})
    {
        dynamic_array<uint8_t> bytes;
        ASSERT_TRUE(CookCollisionMeshData(*cube, convex, 3, bytes)) << convex;
        EXPECT_EQ(GetPhysicsCooking()->getParams().targetPlatform, targetBefore);
        ASSERT_FALSE(bytes.empty());
        // The convex flag must match the one used for the cook. It also decides the real type
        // behind the returned pointer, and so which cast and which release function are right.
        void* made = CreateMeshFromCookedData(convex, bytes.data(), bytes.size());
        ASSERT_NE(made, nullptr) << convex;
        if (convex)
        {
            EXPECT_EQ(static_cast<kit::ConvexMesh*>(made)->getNbVertices(), 8u);
            ReleaseConvexCollisionMesh(made);
        }
        else
        {
            EXPECT_EQ(static_cast<kit::TriangleMesh*>(made)->getNbTriangles(), 12u);
            ReleaseTriangleCollisionMesh(made);
        }
        // Cut bytes are refused, never read past.
        log.Clear();
        EXPECT_EQ(CreateMeshFromCookedData(convex, bytes.data(), bytes.size() - 1), nullptr);
        EXPECT_FALSE(log.Entries().empty());
    }
    Mesh* quads = NewMesh("Quads", [](Mesh& m) { BuildStripAndQuadsMesh(m); });
    // The output starts with 16 bytes in it, so finding it empty shows that a failed cook clears
    // it instead of leaving old data behind.
    dynamic_array<uint8_t> bytes(16, 0xFF);
    EXPECT_FALSE(CookCollisionMeshData(*quads, false, 0, bytes));
    EXPECT_TRUE(bytes.empty());
}
} // namespace
