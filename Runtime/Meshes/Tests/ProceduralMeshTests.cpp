/*
 * Builds procedural meshes into fresh Mesh objects and checks the finished geometry through the
 * mesh's own accessors. A table test compares counts, bounds and winding for a range of builders;
 * the other tests look at the light volumes, the spot pyramid and the skinned strand in detail.
 * Faces are judged by the cross product of two edges, so the order of the three indices decides
 * which way a triangle points. A test destroys its mesh at its end, or once per pass where it
 * loops over several shapes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
TEST_F(MeshTest, ProceduralMeshesAreWellFormed)
{
    struct Case
    {
        const char* name;
        void (*build)(Mesh&);
        uint32_t vertices;
        uint32_t primitives;
        uint32_t subMeshes;
        // Half the size of the bounds, not the full size: the quad's 0.5 means an edge of 1.
        Vector3f extent;
    };
    // The counts follow from the shapes. Grid 4 has 5 x 5 = 25 vertices and 4 x 4 x 2 = 32
    // triangles. Sphere 16 x 24 has 17 x 25 = 425 vertices, and 24 x (2 x 16 - 2) = 720 triangles
    // because the two polar bands need only one triangle per segment. Icosphere 2 has 20 x 4 x 4 =
    // 320 faces over 162 shared vertices, while the plain icosahedron has three vertices for each
    // face, 20 x 3 = 60.
    const Case cases[] = {
        {"quad", &BuildQuadMesh, 4, 2, 1, Vector3f(0.5f, 0.5f, 0)},
        {"cube", &BuildCubeMesh, 24, 12, 1, Vector3f(0.5f, 0.5f, 0.5f)},
        {"grid 4", [](Mesh& m) { BuildGridMesh(m, 4); }, 25, 32, 1, Vector3f(2, 0, 2)},
        {"strip and quads", &BuildStripAndQuadsMesh, 8, 6, 2, Vector3f(1.5f, 0.5f, 0)},
        {"strand 3", [](Mesh& m) { BuildStrandMesh(m, 3); }, 8, 6, 1, Vector3f(0.6f, 1.5f, 0)},
        {"sphere 16 x 24", [](Mesh& m) { BuildSphereMesh(m, 16, 24); }, 425, 720, 1, Vector3f(0.5f, 0.5f, 0.5f)},
        {"capsule 24", [](Mesh& m) { BuildCapsuleMesh(m, 24); }, 650, 1152, 1, Vector3f(0.5f, 1.0f, 0.5f)},
        {"cylinder 24", [](Mesh& m) { BuildCylinderMesh(m, 24); }, 150, 96, 1, Vector3f(0.5f, 1.0f, 0.5f)},
        {"icosahedron", [](Mesh& m) { BuildIcosphereMesh(m, 0); }, 60, 20, 1, Vector3f(0.4253254f, 0.4253254f, 0.4253254f)},
        {"icosphere 2", [](Mesh& m) { BuildIcosphereMesh(m, 2); }, 162, 320, 1, Vector3f(0.5f, 0.5f, 0.5f)},
        {"pyramid", &BuildPyramidMesh, 16, 6, 1, Vector3f(1, 1, 0.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = NewMesh();
        // Created before the build so that messages logged while building are caught; a good build
        // logs nothing.
        SerializeLogCapture log;
        c.build(*mesh);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetPrimitiveCount(), c.primitives);
        EXPECT_EQ(mesh->GetSubMeshCount(), c.subMeshes);
        const Vector3f extent = mesh->GetBounds().m_Extent;
        EXPECT_NEAR(extent.x, c.extent.x, 1e-5f);
        EXPECT_NEAR(extent.y, c.extent.y, 1e-5f);
        EXPECT_NEAR(extent.z, c.extent.z, 1e-5f);
        // Every triangle faces the way its vertices' normals point (or normals are absent).
        dynamic_array<uint32_t> triangles;
        mesh->GetTriangles(triangles);
        std::vector<Vector3f> positions(c.vertices);
        mesh->GetVertices(positions.data());
        // Asks for the normals as three floats. A null pointer ends the test, since the loop below
        // reads through it.
        const StrideIterator normals = mesh->GetChannelBegin(ShaderChannel::Normal, VertexChannelFormat::Float32, 3);
        ASSERT_NE(normals.pointer, nullptr);
        for (size_t t = 0; t < triangles.size(); t += 3)
        {
            // The length is twice the triangle's area and is left unnormalized, as only the sign
            // of the dot product counts. A triangle without area gives 0 and fails the strict
            // comparison.
            const Vector3f face = Cross(positions[triangles[t + 1]] - positions[triangles[t]], positions[triangles[t + 2]] - positions[triangles[t]]);
            Vector3f n;
            // Normals are a stride apart, which may be more than 12 bytes when other channels
            // share the stream, so they are copied out by byte offset. The first corner's normal
            // stands for the triangle.
            std::memcpy(&n, normals.pointer + size_t(triangles[t]) * normals.stride, sizeof(n));
            EXPECT_GT(Dot(face, n), 0.0f) << "triangle " << t / 3;
        }
        DestroySingleObject(mesh);
    }
}

// The built-in light volumes, scaled by a light's range, must cover every
// pixel the light reaches: no face may cut into the unit sphere (a volume of
// radius 0.5 lit only half the range), and the fit stays tight.
TEST_F(MeshTest, LightVolumeSpheresEncloseTheUnitSphere)
{
    for (const char* name : {"icosahedron.fbx", "icosphere.fbx"})
    {
        SCOPED_TRACE(name);
        Mesh* mesh = NewMesh();
        ASSERT_TRUE(BuildBuiltinMesh(name, *mesh));
        dynamic_array<uint32_t> triangles;
        mesh->GetTriangles(triangles);
        std::vector<Vector3f> positions(mesh->GetVertexCount());
        mesh->GetVertices(positions.data());
        // Starts far above a possible face distance, so the first triangle replaces it.
        float nearest = 1e9f;
        for (size_t t = 0; t < triangles.size(); t += 3)
        {
            const Vector3f& a = positions[triangles[t]];
            const Vector3f normal =
                Normalize(Cross(positions[triangles[t + 1]] - a, positions[triangles[t + 2]] - a));
            // The dot product of a face's unit normal with one of its corners is the distance from
            // the origin to the face's plane, whichever corner is taken. It turns negative for a
            // face wound inwards, so the lower limit below also catches wrong winding.
            nearest = std::min(nearest, Dot(normal, a));
        }
        EXPECT_GE(nearest, 1.0f - 1e-5f) << "a face cuts into the light's sphere";
        // The closest face must touch the unit sphere almost exactly; a larger volume would still
        // enclose it but cover pixels the light can't reach.
        EXPECT_LE(nearest, 1.0f + 1e-4f);
        DestroySingleObject(mesh);
    }
}

// The spot volume, placed by the light pass's matrix (the light's columns
// scaled by range / cotangent, range / cotangent, range), must be the light's
// pyramid: apex at the light, base at the range along the light's forward
// axis, every face outwards.
TEST_F(MeshTest, PyramidPlacedLikeASpotVolumeIsTheSpotPyramid)
{
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(BuildBuiltinMesh("pyramid.fbx", *mesh));
    dynamic_array<uint32_t> triangles;
    mesh->GetTriangles(triangles);
    std::vector<Vector3f> positions(mesh->GetVertexCount());
    mesh->GetVertices(positions.data());

    Matrix4x4f light;
    // The quaternion has unit length (0.04 + 0.09 + 0.01 + 0.86 = 1), so the matrix rotates
    // without scaling. Position and rotation are uneven so that swapped axes or a lost translation
    // show up.
    light.SetTRS(Vector3f(1, 2, 3), Quaternionf(0.2f, 0.3f, 0.1f, 0.927362f), Vector3f(1, 1, 1));
    const float range = 4.0f, cotangent = 2.0f;
    Vector3f expected[5];
    ComputePyramidPoints(light, range, cotangent, expected);
    Matrix4x4f placed = light;
    // With range 4 and cotangent 2 the scales are 2, 2 and 4: a base half-width of 1 becomes 2 at
    // distance 4, and 4 / 2 gives the cotangent back.
    const float scales[3] = {range / cotangent, range / cotangent, range};
    // Scaling the first three columns applies the scale in the light's own space, before its
    // rotation. The fourth column, the light's position, stays as it is.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            placed.Get(row, c) *= scales[c];

    std::vector<Vector3f> world;
    for (const Vector3f& p : positions)
        world.push_back(placed.MultiplyPoint3(p));
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const bool found = std::any_of(world.begin(), world.end(),
                                       [&](const Vector3f& p) { return Magnitude(p - expected[i]) < 1e-4f; });
        EXPECT_TRUE(found) << "the volume lacks the pyramid's point";
    }
    // The reverse of the loop above. Together they show that both point sets are equal, although
    // the mesh repeats its five points over 16 vertices to keep a separate normal per face.
    for (const Vector3f& p : world)
    {
        const bool known = std::any_of(expected, expected + 5, [&](const Vector3f& e) { return Magnitude(p - e) < 1e-4f; });
        EXPECT_TRUE(known) << "a vertex off the pyramid";
    }
    // The mean of the five corners lies strictly inside the pyramid, so a face points outwards
    // exactly when its normal points away from this point.
    Vector3f inside(0, 0, 0);
    for (const Vector3f& e : expected)
        inside += e / 5.0f;
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        const Vector3f& a = world[triangles[t]];
        const Vector3f face = Cross(world[triangles[t + 1]] - a, world[triangles[t + 2]] - a);
        EXPECT_GT(Dot(face, a - inside), 0.0f) << "triangle " << t / 3 << " faces inwards";
    }
    DestroySingleObject(mesh);
}

// Four segments make five rows with one bone each, hence the five bind poses, bone indices below 5
// and five bone boxes.
TEST_F(MeshTest, StrandCarriesSkinAndBlendShape)
{
    Mesh* mesh = NewMesh();
    BuildStrandMesh(*mesh, 4);
    EXPECT_EQ(mesh->GetBindposes().size(), 5u);
    EXPECT_TRUE(mesh->ValidateBoneIndices(5));
    // These boxes are in bone space. The size is asserted because boxes[4] is read next.
    const dynamic_array<MinMaxAABB, kMemGeometry>& boxes = mesh->GetCachedBoneBounds();
    ASSERT_EQ(boxes.size(), 5u);
    // Bone 4 weighs rows 3 (0.25) and 4: in its space they sit at y = -1 and 0,
    // and the blend shape bends the tip out to x = 1.1.
    EXPECT_FLOAT_EQ(boxes[4].m_Min.y, -1.0f);
    EXPECT_FLOAT_EQ(boxes[4].m_Max.x, 1.1f);
    ASSERT_EQ(mesh->GetBlendShapeData().channels.size(), 1u);
    EXPECT_STREQ(mesh->GetBlendShapeData().channels[0].name.c_str(), "Curl");
    ShaderChannelMask streams[kMaxVertexStreams];
    mesh->GetVertexData().GetStreamMasks(streams);
    // Texture coordinates are alone in stream 1, apart from the channels that skinning rewrites.
    EXPECT_EQ(streams[1], ChannelBit(ShaderChannel::TexCoord0)) << "skinned layout";
    // The mesh bounds have to include the fully bent blend shape as well as the rest pose, or a
    // curled strand could be culled while in view.
    EXPECT_FLOAT_EQ(mesh->GetBounds().GetMax().x, 1.1f);
}
}
