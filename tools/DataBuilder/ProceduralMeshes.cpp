#include "tools/DataBuilder/ProceduralMeshes.h"

#include <algorithm>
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
    mesh.SetIndices(triangles, 6, 0, kTriangles, true);
    mesh.RecalculateBounds();
}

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
            const Vector3f u = axes[(axis + 1) % 3] * sign;
            const Vector3f v = axes[(axis + 2) % 3];
            const uint32_t base = uint32_t(positions.size());
            for (int corner = 0; corner < 4; ++corner)
            {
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
    frame.firstVertex = uint32_t(shapes.vertices.size());
    for (uint32_t v = 0; v < count; ++v)
    {
        const float t = positions[v].y / float(segments);
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(t * t, 0, 0), Vector3f(), Vector3f(), v});
    }
    frame.vertexCount = count;
    shapes.shapes.push_back(frame);
    MeshBlendShapeChannel channel;
    channel.name = ConstantString("Curl", kMemGeometry);
    channel.nameHash = CRC32Done(CRC32Feed(CRC32Begin(), "Curl", 4));
    channel.frameIndex = int32_t(shapes.shapes.size()) - 1;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    shapes.fullWeights.push_back(100.0f);
    mesh.RecalculateBounds();
}
