/*
 * Builds the sky's cube and sphere on the CPU and uploads each to a vertex buffer the first time
 * its getter runs. The cube comes from a constant corner table; the sphere starts as an
 * octahedron, is subdivided and is then split further near the horizon. Both buffers stay in two
 * static pointers until they are released. The vertex structs, channel offsets and fixed sphere
 * vertex count have to change together with the geometry.
 */
#include "Runtime/RenderLoops/SkyboxMeshes.h"

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

namespace
{
VertexBuffer* s_CubeBuffer = nullptr;
VertexBuffer* s_SphereBuffer = nullptr;

// Faces +Z, -Z, +X, -X, +Y, -Y by corners top-left, top-right, bottom-right,
// bottom-left.
const float kFaceCorners[6][4][3] = {
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},     {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},     {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
};

struct CubeTable
{
    SkyboxCubeVertex vertices[kSkyboxCubeVertexCount];
    CubeTable()
    {
        // Triangles (tl, tr, br) and (tl, br, bl).
        static const int kCorners[6] = {0, 1, 2, 0, 2, 3};
        static const float kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < 6; ++i)
            {
                // Corner c picks the position and the texture coordinate alike: face 2 with i = 4
                // gives c = 2, so vertex 16 is (1, -1, -1) with uv (1, 0).
                const int c = kCorners[i];
                const float* p = kFaceCorners[face][c];
                vertices[face * 6 + i] = SkyboxCubeVertex{p[0], p[1], p[2], 0xFFFFFFFFu, kUV[c][0], kUV[c][1]};
            }
    }
};

// Normalising puts the midpoint back on the unit sphere: (1, 0, 0) and (0, 1, 0) give about
// (0.707, 0.707, 0). Opposite points would average to zero, which has no direction.
Vector3f Mid(const Vector3f& a, const Vector3f& b)
{
    return Normalize((a + b) * 0.5f);
}

void Emit(dynamic_array<Vector3f>& out, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Splits the triangles near the horizon (largest |y| at most t) along their
// flattest edge so the horizon gets more rows of vertices.
void RefineHorizon(const dynamic_array<Vector3f>& in, float t, dynamic_array<Vector3f>& out)
{
    // The two arrays must be different ones: out is emptied first, and a, b and c refer into in
    // while out grows.
    out.clear();
    for (size_t i = 0; i + 2 < in.size(); i += 3)
    {
        const Vector3f& a = in[i];
        const Vector3f& b = in[i + 1];
        const Vector3f& c = in[i + 2];
        // One corner beyond t is enough to keep a triangle whole: with t = 0.5, heights 0.1, 0.4
        // and 0.6 copy it unchanged.
        if (std::fmax(std::fabs(a.y), std::fmax(std::fabs(b.y), std::fabs(c.y))) > t)
        {
            Emit(out, a, b, c);
            continue;
        }
        const float dAB = std::fabs(a.y - b.y);
        const float dBC = std::fabs(b.y - c.y);
        const float dAC = std::fabs(a.y - c.y);
        // Edge p2-p stays whole and q is the corner opposite it. The branches only rotate a, b, c,
        // so the winding is kept; a tie for the smallest difference falls to the last branch.
        Vector3f p2, p, q;
        if (dAB < dBC && dAB < dAC)
            p2 = a, p = b, q = c;
        else if (dAB > dBC && dBC < dAC)
            p2 = b, p = c, q = a;
        else
            p2 = c, p = a, q = b;
        const Vector3f qp2 = Mid(q, p2);
        const Vector3f qp = Mid(q, p);
        Emit(out, q, qp2, qp);
        // Cutting off q leaves the quad p2, p, qp, qp2. It is split along its shorter diagonal,
        // which avoids the thinner pair of triangles.
        if (Magnitude(qp - p2) > Magnitude(qp2 - p))
        {
            Emit(out, qp2, p2, p);
            Emit(out, qp, qp2, p);
        }
        else
        {
            Emit(out, qp, qp2, p2);
            Emit(out, qp, p2, p);
        }
    }
}

// Position fills bytes 0 to 11, colour 12 to 15, and the texture coordinate starts at 16 in both
// vertex structs. Channels 0, 2 and 3 are the bits 1 + 4 + 8 = 13 of kSkyboxChannelMask.
VertexChannelsLayout MakeLayout(uint8_t texCoordDimension)
{
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};                  // position
    layout.channels[2] = ChannelInfo{0, 12, 2, 1};                 // colour, 32-bit
    layout.channels[3] = ChannelInfo{0, 16, 0, texCoordDimension}; // first texture coordinate
    return layout;
}

// Returns null when the device gives no buffer. The getters store that null, so their next call
// tries again.
VertexBuffer* MakeBuffer(const void* data, size_t size)
{
    GfxDevice& device = GetGfxDevice();
    VertexBuffer* buffer = device.CreateVertexBuffer();
    if (buffer != nullptr)
        device.UpdateBuffer(buffer, 0, 0, size, data, 0);
    return buffer;
}
} // namespace

const SkyboxCubeVertex* GetSkyboxCubeVertices()
{
    static const CubeTable table;
    return table.vertices;
}

void BuildSkyboxSphere(int horizonPasses, dynamic_array<Vector3f>& out)
{
    const Vector3f px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    const Vector3f octahedron[8][3] = {{py, nz, px}, {py, px, pz}, {py, pz, nx}, {py, nx, nz},
                                       {ny, px, nz}, {ny, pz, px}, {ny, nx, pz}, {ny, nz, nx}};
    dynamic_array<Vector3f> current, next;
    for (const auto& t : octahedron)
        Emit(current, t[0], t[1], t[2]);
    // Each level turns a triangle into four of the same winding: 8 x 4 x 4 x 4 = 512 triangles, or
    // 1536 vertices.
    for (int level = 0; level < 3; ++level)
    {
        next.clear();
        for (size_t i = 0; i + 2 < current.size(); i += 3)
        {
            const Vector3f &a = current[i], &b = current[i + 1], &c = current[i + 2];
            const Vector3f ab = Mid(a, b), bc = Mid(b, c), ac = Mid(a, c);
            Emit(next, a, ab, ac);
            Emit(next, ab, b, bc);
            Emit(next, bc, ac, ab);
            Emit(next, c, ac, bc);
        }
        current.swap(next);
    }
    static const float kThresholds[2] = {0.5f, 0.25f};
    // A split triangle becomes three and so adds six vertices. The first pass splits 224 (1536 +
    // 1344 = 2880), the second 360 of its output (2880 + 2160 = 5040).
    for (int pass = 0; pass < horizonPasses && pass < 2; ++pass)
    {
        RefineHorizon(current, kThresholds[pass], next);
        current.swap(next);
    }
    out.swap(current);
}

VertexBuffer* GetSkyboxCubeBuffer()
{
    if (s_CubeBuffer == nullptr)
        s_CubeBuffer = MakeBuffer(GetSkyboxCubeVertices(), sizeof(SkyboxCubeVertex) * kSkyboxCubeVertexCount);
    return s_CubeBuffer;
}

VertexBuffer* GetSkyboxSphereBuffer()
{
    if (s_SphereBuffer == nullptr)
    {
        dynamic_array<Vector3f> directions;
        BuildSkyboxSphere(2, directions);
        dynamic_array<SkyboxSphereVertex> vertices;
        vertices.reserve(directions.size());
        for (const Vector3f& d : directions)
            vertices.push_back(SkyboxSphereVertex{d, 0xFFFFFFFFu, d});
        s_SphereBuffer = MakeBuffer(vertices.data(), vertices.size() * sizeof(SkyboxSphereVertex));
    }
    return s_SphereBuffer;
}

int GetSkyboxSphereVertexCount()
{
    // Does not look at the buffer, so it must equal what BuildSkyboxSphere(2) produces; new
    // thresholds or levels need a new constant.
    return kSkyboxSphereVertexCount;
}

const VertexChannelsLayout& GetSkyboxCubeVertexFormat()
{
    static const VertexChannelsLayout layout = MakeLayout(2);
    return layout;
}

const VertexChannelsLayout& GetSkyboxSphereVertexFormat()
{
    static const VertexChannelsLayout layout = MakeLayout(3);
    return layout;
}

void ReleaseSkyboxBuffers()
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    if (s_CubeBuffer != nullptr)
        device.DeleteBuffer(s_CubeBuffer);
    if (s_SphereBuffer != nullptr)
        device.DeleteBuffer(s_SphereBuffer);
    // Cleared so that the getters' null tests build new buffers instead of returning deleted ones.
    s_CubeBuffer = nullptr;
    s_SphereBuffer = nullptr;
}
