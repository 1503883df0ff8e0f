/*
 * Generates meshes from formulas and hands them to Mesh: simple shapes with fixed tables, round
 * ones by revolving a profile or subdividing an icosahedron. Builders fill vertex arrays first,
 * then set the submesh count, then the indices, and recalculate normals and bounds last, since
 * those depend on the rest. The revolved, icosahedral and pyramid shapes collect their data in
 * ShapeBuffers, whose Apply performs that sequence. Two tables at the end choose a builder by name
 * or list the samples.
 */
#include "tools/DataBuilder/ProceduralMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// The device's topology numbers.
constexpr int kTriangles = 0;
constexpr int kTriangleStrip = 1;
constexpr int kQuads = 2;
}

// A unit square centred on the origin. Corner numbers use bit 0 for x and bit 1 for y, and both
// triangles run counter-clockwise seen from +z, matching the normals.
void BuildQuadMesh(Mesh& mesh)
{
    const Vector3f positions[] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(-0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)};
    const Vector3f normals[] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t triangles[] = {0, 1, 2, 2, 1, 3};
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetUVs(0, uv, 2, 4);
    mesh.SetSubMeshCount(1, false);
    // The last argument goes with the index type: true for the 16-bit arrays in these builders,
    // false for the 32-bit ones.
    mesh.SetIndices(triangles, 6, 0, kTriangles, true);
    mesh.RecalculateBounds();
}

// Each face has four vertices of its own, 24 in all with 36 indices, because a corner shared
// between faces could hold only one normal and one texture coordinate.
void BuildCubeMesh(Mesh& mesh)
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<float> uv;
    std::vector<uint32_t> triangles;
    const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float sign : {1.0f, -1.0f})
        {
            const Vector3f n = axes[axis] * sign;
            // The sign is applied to u as well as n, so u x v equals n on both faces of an axis.
            // Without it the three negative faces would be wound inwards.
            const Vector3f u = axes[(axis + 1) % 3] * sign;
            const Vector3f v = axes[(axis + 2) % 3];
            const uint32_t base = uint32_t(positions.size());
            for (int corner = 0; corner < 4; ++corner)
            {
                // Bit 0 of corner picks the side along u and bit 1 the side along v, which is the
                // numbering the index pattern below expects.
                const float a = (corner & 1) ? 0.5f : -0.5f;
                const float b = (corner & 2) ? 0.5f : -0.5f;
                positions.push_back(n * 0.5f + u * a + v * b);
                normals.push_back(n);
                uv.push_back(a + 0.5f);
                uv.push_back(b + 0.5f);
            }
            for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
                triangles.push_back(base + i);
        }
    }
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetNormals(normals.data(), uint32_t(normals.size()));
    mesh.SetUVs(0, uv.data(), 2, uint32_t(positions.size()));
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kTriangles, false);
    mesh.RecalculateBounds();
}

// A slope falling along +x, followed by a level run. With length 4, height 2 and runLength 3 it
// drops from y = 2 at x = 0 to y = 0 at x = 4 and stays level to x = 7. Vertices 2 and 3 belong to
// both parts, so they carry a single normal at the crease.
void BuildRampMesh(Mesh& mesh, float length, float height, float runLength, float width)
{
    const float z = width * 0.5f;
    const Vector3f positions[6] = {Vector3f(0, height, -z),     Vector3f(0, height, z),
                                   Vector3f(length, 0, -z),     Vector3f(length, 0, z),
                                   Vector3f(length + runLength, 0, -z), Vector3f(length + runLength, 0, z)};
    // Counter-clockwise seen from above.
    const uint32_t triangles[12] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    mesh.SetVertices(positions, 6);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles, 12, 0, kTriangles, false);
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

// A flat grid of unit cells with one corner at the origin, not centred. It has one more vertex
// than cells per side: 10 cells give 121 vertices and 600 indices.
void BuildGridMesh(Mesh& mesh, uint32_t cells)
{
    const uint32_t side = cells + 1;
    std::vector<Vector3f> positions(size_t(side) * side);
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x)
            positions[size_t(z) * side + x] = Vector3f(float(x), 0, float(z));
    std::vector<uint32_t> triangles;
    triangles.reserve(size_t(cells) * cells * 6);
    for (uint32_t z = 0; z < cells; ++z)
    {
        for (uint32_t x = 0; x < cells; ++x)
        {
            const uint32_t i = z * side + x;
            // The order i, i + side, i + 1 goes along +z and then +x, which turns the faces
            // towards +y.
            for (uint32_t k : {i, i + side, i + 1, i + 1, i + side, i + side + 1})
                triangles.push_back(k);
        }
    }
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kTriangles, false);
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

// Covers two topologies in one mesh. The strip's six indices make four triangles from x = 0 to 2,
// and the quad continues from there through the shared vertices 4 and 5. Both face +z.
void BuildStripAndQuadsMesh(Mesh& mesh)
{
    const std::vector<Vector3f> positions = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0),
                                             Vector3f(2, 0, 0), Vector3f(2, 1, 0), Vector3f(3, 0, 0), Vector3f(3, 1, 0)};
    const uint16_t strip[] = {1, 0, 3, 2, 5, 4};
    const uint16_t quads[] = {4, 6, 7, 5};
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetSubMeshCount(2, false);
    mesh.SetIndices(strip, 6, 0, kTriangleStrip, true);
    mesh.SetIndices(quads, 4, 1, kQuads, true);
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
}

// A ribbon in the xy plane with two vertices and one bone per row, rows one unit apart. Eight
// segments give 9 rows, 18 vertices, 9 bones and 48 indices. segments must be at least 1, as
// heights are divided by it.
void BuildStrandMesh(Mesh& mesh, uint32_t segments)
{
    const uint32_t rows = segments + 1;
    const float width = 0.1f;
    std::vector<Vector3f> positions;
    std::vector<float> uv;
    std::vector<BoneInfluence> weights;
    for (uint32_t r = 0; r < rows; ++r)
    {
        const float y = float(r);
        for (float x : {-width, width})
        {
            positions.push_back(Vector3f(x, y, 0));
            uv.push_back(x < 0 ? 0.0f : 1.0f);
            uv.push_back(y / float(segments));
            // Between this row's bone and the next; the tip row belongs to its own bone.
            const int32_t next = int32_t(std::min(r + 1, segments));
            weights.push_back(BoneInfluence{{r == segments ? 1.0f : 0.75f, r == segments ? 0.0f : 0.25f, 0, 0},
                                            {int32_t(r), next, 0, 0}});
        }
    }
    std::vector<uint32_t> triangles;
    for (uint32_t s = 0; s < segments; ++s)
    {
        const uint32_t i = s * 2;
        for (uint32_t k : {i, i + 2, i + 1, i + 1, i + 2, i + 3})
            triangles.push_back(k);
    }
    std::vector<Matrix4x4f> bindposes(rows);
    for (uint32_t b = 0; b < rows; ++b)
    {
        bindposes[b].SetIdentity();
        // Row 1, column 3 is the y translation: a vertex at y = 3 lands at y = 0 in the space of
        // bone 3.
        bindposes[b].Get(1, 3) = -float(b); // into the space of a bone at y = b
    }
    const uint32_t count = uint32_t(positions.size());
    mesh.SetVertices(positions.data(), count);
    mesh.SetUVs(0, uv.data(), 2, count);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kTriangles, false);
    mesh.RecalculateNormals();
    mesh.SetBindposes(bindposes.data(), rows);
    mesh.SetBoneWeights(weights.data(), count);

    // One blend shape with one full-weight frame: every vertex bends along
    // +x by the square of its height.
    BlendShapeData& shapes = mesh.GetBlendShapeData();
    MeshBlendShape frame;
    // Read before the vertices are appended, so that it marks where this frame's run begins.
    frame.firstVertex = uint32_t(shapes.vertices.size());
    for (uint32_t v = 0; v < count; ++v)
    {
        // t goes from 0 at the root to 1 at the tip: with eight segments, row 4 has t = 0.5 and
        // moves by 0.25, while the tip moves by 1.
        const float t = positions[v].y / float(segments);
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(t * t, 0, 0), Vector3f(), Vector3f(), v});
    }
    frame.vertexCount = count;
    shapes.shapes.push_back(frame);
    MeshBlendShapeChannel channel;
    channel.name = ConstantString("Curl", kMemGeometry);
    // The hash covers the same four characters as the name; changing the name means changing this
    // string and its length too.
    channel.nameHash = CRC32Done(CRC32Feed(CRC32Begin(), "Curl", 4));
    // Taken after the frame was appended, so it is the index of that frame. The full weight pushed
    // below must keep the same position in its own list.
    channel.frameIndex = int32_t(shapes.shapes.size()) - 1;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    shapes.fullWeights.push_back(100.0f);
    mesh.RecalculateBounds();
}

namespace
{
constexpr float kPi = 3.14159265358979f;

// One revolved strip: profile points (radius, height) with their profile
// normals, turned around y in `segments` steps (the seam vertex repeated
// for its texture coordinate).
struct ProfilePoint
{
    float radius;
    float y;
    float normalRadial;
    float normalY;
};

// Vertex data under construction, with two uv floats per position. Indices are absolute, so a
// builder adding a second part must offset them by the positions already there.
struct ShapeBuffers
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<float> uv;
    std::vector<uint32_t> triangles;

    // With recalculateNormals false, normals must hold one entry per position. With true they may
    // stay empty, and the calculation waits until the indices are set, since it needs the
    // triangles.
    void Apply(Mesh& mesh, bool recalculateNormals) const
    {
        const uint32_t count = uint32_t(positions.size());
        mesh.SetVertices(positions.data(), count);
        if (!recalculateNormals)
            mesh.SetNormals(normals.data(), count);
        mesh.SetUVs(0, uv.data(), 2, count);
        mesh.SetSubMeshCount(1, false);
        mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kTriangles, false);
        if (recalculateNormals)
            mesh.RecalculateNormals();
        mesh.RecalculateBounds();
    }
};

// Appends to out, so several strips can form one shape. The profile must run so that its outside
// lies to the right hand of the winding used here: from top to bottom for a side wall, centre to
// rim for a top cap, rim to centre for a bottom cap. segments must not be 0.
void Revolve(ShapeBuffers& out, const std::vector<ProfilePoint>& profile, uint32_t segments)
{
    const uint32_t base = uint32_t(out.positions.size());
    const uint32_t columns = segments + 1;
    for (size_t row = 0; row < profile.size(); ++row)
    {
        const ProfilePoint& p = profile[row];
        for (uint32_t s = 0; s <= segments; ++s)
        {
            const float angle = 2.0f * kPi * float(s) / float(segments);
            const float c = std::cos(angle);
            const float n = std::sin(angle);
            out.positions.push_back(Vector3f(p.radius * c, p.y, p.radius * n));
            out.normals.push_back(Normalize(Vector3f(p.normalRadial * c, p.normalY, p.normalRadial * n)));
            out.uv.push_back(float(s) / float(segments));
            // The first row gets 1 and the last 0, in even steps by row rather than by height. The
            // size test avoids dividing by zero for a single point.
            out.uv.push_back(profile.size() > 1 ? 1.0f - float(row) / float(profile.size() - 1) : 0.0f);
        }
    }
    for (uint32_t row = 0; row + 1 < profile.size(); ++row)
    {
        for (uint32_t s = 0; s < segments; ++s)
        {
            const uint32_t a = base + row * columns + s;
            const uint32_t b = a + columns;
            // Rows of radius 0 (poles, cap centres) would give empty triangles.
            if (profile[row].radius != 0.0f)
                out.triangles.insert(out.triangles.end(), {a, a + 1, b});
            if (profile[row + 1].radius != 0.0f)
                out.triangles.insert(out.triangles.end(), {b, a + 1, b + 1});
        }
    }
}

// Angles are measured from +y, so 0 is the top pole and pi the bottom one. It returns rings + 1
// points: four rings from 0 to pi give radii 0, 0.354, 0.5, 0.354, 0. rings must be at least 1.
std::vector<ProfilePoint> HalfCircle(uint32_t rings, float firstAngle, float lastAngle, float yOffset)
{
    std::vector<ProfilePoint> profile;
    for (uint32_t r = 0; r <= rings; ++r)
    {
        const float angle = firstAngle + (lastAngle - firstAngle) * float(r) / float(rings);
        // Exactly 0 at the poles, where sin(pi) would leave a sliver.
        const float sine = std::fabs(std::sin(angle)) < 1e-6f ? 0.0f : std::sin(angle);
        profile.push_back({0.5f * sine, 0.5f * std::cos(angle) + yOffset, sine, std::cos(angle)});
    }
    return profile;
}
}

void BuildSphereMesh(Mesh& mesh, uint32_t rings, uint32_t segments)
{
    ShapeBuffers buffers;
    Revolve(buffers, HalfCircle(rings, 0.0f, kPi, 0.0f), segments);
    buffers.Apply(mesh, false);
}

// Total height is 2, from y = -1 to 1, with radius 0.5. segments / 2 becomes the ring count of
// each half, so segments must be at least 2.
void BuildCapsuleMesh(Mesh& mesh, uint32_t segments)
{
    // Two hemispheres whose equator rows are one unit apart; the quads
    // between them are the straight part.
    std::vector<ProfilePoint> profile = HalfCircle(segments / 2, 0.0f, kPi / 2, 0.5f);
    const std::vector<ProfilePoint> lower = HalfCircle(segments / 2, kPi / 2, kPi, -0.5f);
    profile.insert(profile.end(), lower.begin(), lower.end());
    ShapeBuffers buffers;
    Revolve(buffers, profile, segments);
    buffers.Apply(mesh, false);
}

// Cap and wall are revolved separately, so each rim exists twice: once with the cap's vertical
// normal and once with the wall's radial one. This keeps the edge sharp.
void BuildCylinderMesh(Mesh& mesh, uint32_t segments)
{
    ShapeBuffers buffers;
    Revolve(buffers, {{0.0f, 1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 1.0f}}, segments);
    Revolve(buffers, {{0.5f, 1.0f, 1.0f, 0.0f}, {0.5f, -1.0f, 1.0f, 0.0f}}, segments);
    Revolve(buffers, {{0.5f, -1.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f, -1.0f}}, segments);
    buffers.Apply(mesh, false);
}

// Starts from the 12 corners and 20 faces of an icosahedron and splits each face into four per
// level, so two levels give 320 faces on 162 corners. Without enclosing the corners lie on a
// sphere of radius 0.5.
void BuildIcosphereMesh(Mesh& mesh, uint32_t levels, bool enclosing)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector3f> corners = {Vector3f(-1, t, 0), Vector3f(1, t, 0), Vector3f(-1, -t, 0), Vector3f(1, -t, 0),
                                     Vector3f(0, -1, t), Vector3f(0, 1, t), Vector3f(0, -1, -t), Vector3f(0, 1, -t),
                                     Vector3f(t, 0, -1), Vector3f(t, 0, 1), Vector3f(-t, 0, -1), Vector3f(-t, 0, 1)};
    std::vector<uint32_t> faces = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                                   3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (Vector3f& c : corners)
        c = Normalize(c) * 0.5f;
    for (uint32_t level = 0; level < levels; ++level)
    {
        std::vector<uint32_t> finer;
        std::vector<std::pair<uint64_t, uint32_t>> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            // Ordering the two ends makes edge (5, 1) and edge (1, 5) the same key, so
            // neighbouring faces share one midpoint. The list is searched linearly, which grows
            // costly with many levels.
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            for (const auto& m : midpoints)
                if (m.first == key)
                    return m.second;
            corners.push_back(Normalize(corners[a] + corners[b]) * 0.5f);
            midpoints.push_back({key, uint32_t(corners.size() - 1)});
            return uint32_t(corners.size() - 1);
        };
        for (size_t f = 0; f < faces.size(); f += 3)
        {
            const uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // Three corner triangles and the middle one, all wound like the parent face.
            for (uint32_t k : {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca})
                finer.push_back(k);
        }
        faces.swap(finer);
    }
    if (enclosing)
    {
        // Finds the face plane closest to the centre. Dividing by that distance moves it to 1, so
        // the flat faces contain the whole unit sphere; at level 0 the distance is about 0.397 and
        // the corners end up about 1.26 out.
        float nearest = 0.5f;
        for (size_t f = 0; f < faces.size(); f += 3)
        {
            const Vector3f& a = corners[faces[f]];
            const Vector3f normal = Normalize(Cross(corners[faces[f + 1]] - a, corners[faces[f + 2]] - a));
            nearest = std::min(nearest, std::fabs(Dot(normal, a)));
        }
        for (Vector3f& c : corners)
            c = c / nearest;
    }
    ShapeBuffers buffers;
    if (levels == 0)
    {
        // Flat faces: three vertices of their own each.
        for (uint32_t k : faces)
        {
            buffers.triangles.push_back(uint32_t(buffers.positions.size()));
            buffers.positions.push_back(corners[k]);
        }
    }
    else
    {
        buffers.positions = corners;
        buffers.triangles = faces;
    }
    for (const Vector3f& p : buffers.positions)
    {
        buffers.uv.push_back(0.5f + std::atan2(p.z, p.x) / (2.0f * kPi));
        // An enclosing mesh reaches beyond radius 0.5, so p.y * 2 can pass 1, where asin has no
        // result; the clamp keeps it in range.
        buffers.uv.push_back(0.5f + std::asin(std::clamp(p.y * 2.0f, -1.0f, 1.0f)) / kPi);
    }
    buffers.Apply(mesh, true);
}

// Side faces and base share no vertices, which gives 16 vertices and keeps the recalculated
// normals flat.
void BuildPyramidMesh(Mesh& mesh)
{
    // The unit spot volume: apex at the light, base of half width 1 one unit
    // along +z, so the light's matrix scaled by (range / cotangent,
    // range / cotangent, range) gives the lit pyramid.
    const Vector3f apex(0, 0, 0);
    const Vector3f base[4] = {Vector3f(-1, -1, 1), Vector3f(1, -1, 1), Vector3f(1, 1, 1), Vector3f(-1, 1, 1)};
    ShapeBuffers buffers;
    for (int side = 0; side < 4; ++side)
    {
        const uint32_t first = uint32_t(buffers.positions.size());
        // Taking the next base corner before the current one turns each side outwards.
        for (const Vector3f& p : {base[(side + 1) % 4], base[side], apex})
            buffers.positions.push_back(p);
        for (float u : {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f})
            buffers.uv.push_back(u);
        for (uint32_t k = 0; k < 3; ++k)
            buffers.triangles.push_back(first + k);
    }
    const uint32_t first = uint32_t(buffers.positions.size());
    for (int corner = 0; corner < 4; ++corner)
    {
        buffers.positions.push_back(base[corner]);
        buffers.uv.push_back(corner == 1 || corner == 2 ? 1.0f : 0.0f);
        buffers.uv.push_back(corner >= 2 ? 1.0f : 0.0f);
    }
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
        buffers.triangles.push_back(first + k);
    buffers.Apply(mesh, true);
}

namespace
{
struct BuiltinMeshBuilder
{
    const char* name;
    void (*build)(Mesh& mesh);
};

// Lambdas without captures convert to plain function pointers, which lets an entry fix a builder's
// size arguments here.
const BuiltinMeshBuilder kBuiltinMeshBuilders[] = {
    {"Cube.fbx", &BuildCubeMesh},
    {"Quad.fbx", &BuildQuadMesh},
    {"New-Plane.fbx", [](Mesh& mesh) { BuildGridMesh(mesh, 10); }},
    {"Sphere.fbx", [](Mesh& mesh) { BuildSphereMesh(mesh, 16, 24); }},
    {"New-Sphere.fbx", [](Mesh& mesh) { BuildSphereMesh(mesh, 16, 24); }},
    {"New-Capsule.fbx", [](Mesh& mesh) { BuildCapsuleMesh(mesh, 24); }},
    {"New-Cylinder.fbx", [](Mesh& mesh) { BuildCylinderMesh(mesh, 24); }},
    {"icosahedron.fbx", [](Mesh& mesh) { BuildIcosphereMesh(mesh, 0, true); }},
    {"icosphere.fbx", [](Mesh& mesh) { BuildIcosphereMesh(mesh, 2, true); }},
    {"pyramid.fbx", &BuildPyramidMesh},
};

// Fixes the segment count, so the builder fits a table of functions taking only a mesh.
void BuildSampleStrand(Mesh& mesh)
{
    BuildStrandMesh(mesh, 8);
}
void BuildSampleGrid(Mesh& mesh)
{
    BuildGridMesh(mesh, 16);
}
}

// The name must match exactly, including case and the .fbx ending. An unknown name returns false
// and leaves the mesh untouched.
bool BuildBuiltinMesh(const char* name, Mesh& mesh)
{
    for (const BuiltinMeshBuilder& builder : kBuiltinMeshBuilders)
    {
        if (std::strcmp(builder.name, name) == 0)
        {
            builder.build(mesh);
            return true;
        }
    }
    return false;
}

const SampleMesh kSampleMeshes[] = {
    {"Quad", &BuildQuadMesh, 0},
    {"Cube", &BuildCubeMesh, 0},
    {"Strand", &BuildSampleStrand, 0},
    {"Cube (level 1)", &BuildCubeMesh, 1},
    {"Strand (level 1)", &BuildSampleStrand, 1},
    {"Grid (level 1)", &BuildSampleGrid, 1},
};
// Derived from the array, so adding a sample needs no second edit.
const size_t kSampleMeshCount = sizeof(kSampleMeshes) / sizeof(kSampleMeshes[0]);
