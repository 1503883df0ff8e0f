/*
 * Turns live particles into vertices for a camera view and draws them as camera-facing, stretched
 * or flat quads or as copies of meshes. PrepareRenderers comes first: it captures camera and
 * transform values in one ParticleGeometryJob per renderer, assigns buffer offsets and schedules
 * GeometryJob. The job sorts the particles, runs the render modules, derives the shared
 * parameters, writes the vertices and then releases what it holds. Render and RenderMultiple draw
 * later from the chunk handle and offsets kept on the renderer. A CPU fence separates passes,
 * because the jobs reorder the particle arrays in place.
 */
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/TriangleStrip.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
constexpr FieldMetaFlags kPivotFlags = 0x200000;
constexpr uint32_t kMeshChoiceOffset = 0xBC524E5Fu;
// SetupMeshParticles and WriteMeshParticles both start a new chunk when the next particle would
// bring the current one to this count. Their tests must stay equivalent, or the indices written
// would not fit the ranges drawn.
constexpr uint32_t kMaxChunkVertices = 32768;
const char* const kTooManyMeshVertices = "Mesh particle system has too many vertices - some particles will be ignored";

// ---- Small 3x3 helpers (columns).

struct Frame3
{
    // The columns are the images of the x, y and z axes, so Apply is matrix times column vector
    // and Multiply(a, b) applies b first, then a.
    Vector3f c0, c1, c2;
    Vector3f Apply(const Vector3f& v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
};

Frame3 Upper3x3(const Matrix4x4f& m)
{
    return Frame3{Vector3f(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0)), Vector3f(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1)),
                  Vector3f(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2))};
}

Frame3 Multiply(const Frame3& a, const Frame3& b)
{
    return Frame3{a.Apply(b.c0), a.Apply(b.c1), a.Apply(b.c2)};
}

// diag(sx, sz, sy) * B: the render scale on the finished world offset.
Frame3 ScaleRows(const Frame3& b, const Vector3f& s)
{
    const Vector3f d(s.x, s.z, s.y);
    auto scale = [&d](const Vector3f& c) { return Vector3f(c.x * d.x, c.y * d.y, c.z * d.z); };
    return Frame3{scale(b.c0), scale(b.c1), scale(b.c2)};
}

// A zero vector stays zero instead of dividing by zero. Collapsed quads and stretched particles at
// rest depend on this to get finite offsets and normals.
Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.0f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Row3(const Matrix4x4f& m, int row)
{
    return Vector3f(m.Get(row, 0), m.Get(row, 1), m.Get(row, 2));
}

// ---- Vertex writing.

struct BillboardVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
    float tangent[4];
};
// The struct is laid straight over the vertex buffer, so its members are the vertex format: 12 +
// 12 + 4 + 8 + 16 = 52 bytes. The tangent holds no direction here: x and y carry the next tile's
// uv and z the blend between the two tiles.
static_assert(sizeof(BillboardVertex) == kParticleBillboardStride, "billboard vertices are 52 bytes");

struct SheetRects
{
    float uL, vB, uR, vT;   // current tile
    float nL, nB, nR, nT;   // next tile
    float blend;
};

void TileRect(const ParticleRenderParams& p, uint32_t k, float& uL, float& vB, float& uR, float& vT)
{
    // Tiles count from the top left, row by row, while v grows upwards. On a 4 by 4 sheet tile 5
    // is column 1, row 1: uL = 0.25, vB = 1 - 0.25 - 0.25 = 0.5, uR = 0.5 and vT = 0.75. k / tx is
    // an integer division on purpose; it yields the row.
    const uint32_t tx = p.tilesX;
    uL = float(k % tx) * p.invTilesX;
    vB = 1.0f - p.invTilesY - float(k / tx) * p.invTilesY;
    uR = uL + p.invTilesX;
    vT = vB + p.invTilesY;
}

// The frame value as tiles: a value of 1 (or rounding just above) would
// address the tile after the last, so both tiles stay within the sheet.
void SheetTiles(const ParticleRenderParams& p, float frame, uint32_t& current, uint32_t& next, float& blend)
{
    // With 16 tiles a frame of 0.3 gives f = 4.8: tile 4, next tile 5, blend 0.8. A frame of 1
    // gives f = 16, which is past tile 15, so both tiles become 15 and the blend 0.
    const float f = frame * p.tileCount;
    const uint32_t last = uint32_t(p.tileCount) - 1u;
    uint32_t i = f > 0.0f ? uint32_t(f) : 0u;
    blend = f - float(i);
    if (i > last)
    {
        i = last;
        blend = 0.0f;
    }
    current = i;
    next = std::min(i + 1u, last);
}

[[gnu::always_inline]] inline SheetRects ComputeSheet(const ParticleRenderParams& p, const float* frames, size_t i)
{
    // Without a sheet both rectangles cover the whole texture and the blend is 0, so the writers
    // need no separate path for plain textures.
    SheetRects r = {0, 0, 1, 1, 0, 0, 1, 1, 0};
    if (!p.HasSheet() || frames == nullptr)
        return r;
    uint32_t current, next;
    SheetTiles(p, frames[i], current, next, r.blend);
    TileRect(p, current, r.uL, r.vB, r.uR, r.vT);
    TileRect(p, next, r.nL, r.nB, r.nR, r.nT);
    return r;
}

// Inlined into the per-mode loops: it is their whole inner body.
[[gnu::always_inline]] inline void WriteQuad(BillboardVertex* v, const Vector3f& centre, const Vector3f offsets[4], const Vector3f normals[4],
               uint32_t color, const SheetRects& s)
{
    // Corners run left top, right top, right bottom, left bottom, and offsets and normals have to
    // come in the same order. GeometryJob splits a quad into corners 0, 1, 2 and 0, 2, 3, which
    // covers it only if the corners go round its edge.
    const float u[4] = {s.uL, s.uR, s.uR, s.uL}, vv[4] = {s.vT, s.vT, s.vB, s.vB};
    const float nu[4] = {s.nL, s.nR, s.nR, s.nL}, nv[4] = {s.nT, s.nT, s.nB, s.nB};
    for (int k = 0; k < 4; ++k)
    {
        v[k].position = centre + offsets[k];
        v[k].normal = normals[k];
        v[k].color = color;
        v[k].uv[0] = u[k];
        v[k].uv[1] = vv[k];
        v[k].tangent[0] = nu[k];
        v[k].tangent[1] = nv[k];
        v[k].tangent[2] = s.blend;
        v[k].tangent[3] = 0.0f;
    }
}

[[gnu::always_inline]] inline float HalfSize(const ParticleRenderParams& p, float size, float z)
{
    // Both limits are linear in the view depth z, which is negative in front of the camera. With
    // kmin = -0.2, kmax = -1, both constants 0 and z = -10, the limits are 2 and 10: size 1 is
    // raised to 2 and gives 1, size 20 is cut to 10 and gives 5. Behind the camera these limits
    // turn negative and the half size becomes 0, which collapses the quad to a point.
    const float m0 = p.kmin * z + p.cmin;
    const float m1 = p.kmax * z + p.cmax;
    float h = m0 >= 0.0f ? std::max(size, m0) * 0.5f : 0.0f;
    if (m1 >= 0.0f && m1 * 0.5f < h)
        h = m1 * 0.5f;
    return h;
}

// Rz(a) as a frame.
Frame3 RotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return Frame3{Vector3f(c, s, 0), Vector3f(-s, c, 0), Vector3f(0, 0, 1)};
}

Frame3 RotationX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return Frame3{Vector3f(1, 0, 0), Vector3f(0, c, s), Vector3f(0, -s, c)};
}

Frame3 RotationY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return Frame3{Vector3f(c, 0, -s), Vector3f(0, 1, 0), Vector3f(s, 0, c)};
}

Frame3 ParticleRotation(const ParticleSystemParticles& ps, size_t i)
{
    // The stored angles are negated, so a positive rotation turns the quad clockwise in its own
    // x-y plane. With three axes z is applied first, then x, then y, the same order
    // MeshParticleRotation uses.
    if (ps.uses3DRotation)
        return Multiply(Multiply(RotationY(-ps.rotationY[i]), RotationX(-ps.rotationX[i])), RotationZ(-ps.rotation[i]));
    return RotationZ(-ps.rotation[i]);
}

// The four corner coordinates (X, Y) and Z of a quad of half size h.
void Corners(const Vector3f& pivot, bool usePivot, float s, float h, Vector3f out[4])
{
    // The pivot scales with the particle's own size s, not with the clamped half size h. With s =
    // 2, h = 1 and pivot.x = 0.5 the shift is 1, so x runs from 0 to 2 instead of from -1 to 1.
    const float px = usePivot ? pivot.x * s : 0.0f, py = usePivot ? pivot.y * s : 0.0f;
    const float pz = usePivot ? pivot.z * s : 0.0f;
    out[0] = Vector3f(px - h, h - py, pz);
    out[1] = Vector3f(px + h, h - py, pz);
    out[2] = Vector3f(px + h, -h - py, pz);
    out[3] = Vector3f(px - h, -h - py, pz);
}

void CornerNormals(const ParticleRenderParams& p, const Vector3f offsets[4], Vector3f normals[4])
{
    // Leans the base normal outwards, towards each corner, by cornerWeight. The sum is not
    // normalized here, and a zero offset leaves just the base normal.
    for (int k = 0; k < 4; ++k)
        normals[k] = p.baseNormal + NormalizeOrZero(offsets[k]) * p.cornerWeight;
}

// One frame for all: the corners are the particle's half size times four
// fixed vectors, and their normals' directions are fixed too. The sheet test
// is hoisted out of the loop, and the quad is written member by member so the
// loop keeps everything in registers.
template <bool kSheet>
void WriteSharedFrameQuads(const ParticleGeometryJob& job, const Frame3& Fi, const Vector3f& depthRow, float depthOffset, size_t n,
                           BillboardVertex* out)
{
    const ParticleRenderParams& p = job.params;
    const ParticleSystemParticles& ps = *job.particles;
    // Half size times one of these vectors is the same offset that Corners followed by Fi.Apply
    // gives without a pivot. That leaves one scale and one add per corner in the loop.
    const Vector3f units[4] = {Fi.Apply(Vector3f(-1, 1, 0)), Fi.Apply(Vector3f(1, 1, 0)), Fi.Apply(Vector3f(1, -1, 0)),
                               Fi.Apply(Vector3f(-1, -1, 0))};
    Vector3f spread[4];
    for (int k = 0; k < 4; ++k)
        spread[k] = p.baseNormal + NormalizeOrZero(units[k]) * p.cornerWeight;
    // Matches what CornerNormals does for zero offsets, so this path and the general one give a
    // collapsed particle the same normals.
    const Vector3f flatNormals[4] = {p.baseNormal, p.baseNormal, p.baseNormal, p.baseNormal};
    const Vector3f* positions = ps.position.data();
    const float* sizes = job.sizes;
    const uint32_t* colors = job.colors;
    const Matrix4x4f& L = p.L;
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f pos = positions[i];
        const float z = Dot(depthRow, pos) + depthOffset;
        const float h = HalfSize(p, sizes[i], z);
        const Vector3f c = L.MultiplyPoint3(pos);
        const uint32_t color = colors[i];
        // A collapsed quad keeps the plain normal on every corner.
        const Vector3f* normals = h == 0.0f ? flatNormals : spread;
        SheetRects sr = {0, 0, 1, 1, 0, 0, 1, 1, 0};
        if constexpr (kSheet)
            sr = ComputeSheet(p, job.frames, i);
        const float u[4] = {sr.uL, sr.uR, sr.uR, sr.uL}, vv[4] = {sr.vT, sr.vT, sr.vB, sr.vB};
        const float nu[4] = {sr.nL, sr.nR, sr.nR, sr.nL}, nv[4] = {sr.nT, sr.nT, sr.nB, sr.nB};
        BillboardVertex* v = out + i * 4;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            v[k].position = c + units[k] * h;
            v[k].normal = normals[k];
            v[k].color = color;
            v[k].uv[0] = u[k];
            v[k].uv[1] = vv[k];
            v[k].tangent[0] = nu[k];
            v[k].tangent[1] = nv[k];
            v[k].tangent[2] = sr.blend;
            v[k].tangent[3] = 0.0f;
        }
    }
}

void WriteCameraFacing(const ParticleGeometryJob& job, BillboardVertex* out)
{
    const ParticleRenderParams& p = job.params;
    const ParticleSystemParticles& ps = *job.particles;
    const ParticleRendererSettings& st = job.settings;
    // The quad's axes come from the camera by default, from the world for alignment 1 and from the
    // rotation of the system's transform for alignment 2.
    Frame3 B = Upper3x3(p.Vinv);
    if (st.renderAlignment == 1)
        B = Frame3{Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    else if (st.renderAlignment == 2)
        B = Upper3x3(p.Rsys);
    const Frame3 F = ScaleRows(B, p.renderScale);
    // The test is on the squared length, so a pivot shorter than about 0.003 counts as none.
    const bool usePivot = SqrMagnitude(st.pivot) > 1e-5f;
    const Vector3f depthRow = Row3(p.VL, 2);
    const float depthOffset = p.VL.Get(2, 3);
    // The output buffers were sized for job.count when the job was scheduled; writing more
    // particles than that would overrun them.
    const size_t n = std::min(job.count, ps.GetParticleCount());
    Frame3 Fi = F;
    // Particle 0 stands for all of them here, so it must exist; with n = 0 there is no rotation to
    // read.
    if (p.allRotationsEqual && n > 0)
        Fi = Multiply(F, ParticleRotation(ps, 0));
    // The fast path needs a zero pivot: a pivot shift grows with the unclamped size, so the
    // corners would no longer be plain multiples of the half size.
    if (p.allRotationsEqual && !usePivot)
    {
        if (p.HasSheet() && job.frames != nullptr)
            WriteSharedFrameQuads<true>(job, Fi, depthRow, depthOffset, n, out);
        else
            WriteSharedFrameQuads<false>(job, Fi, depthRow, depthOffset, n, out);
        return;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f& pos = ps.position[i];
        const float z = Dot(depthRow, pos) + depthOffset;
        const float s = job.sizes[i];
        const float h = HalfSize(p, s, z);
        const Vector3f c = p.L.MultiplyPoint3(pos);
        // When all rotations are equal but a pivot is set, Fi keeps the value computed before the
        // loop.
        if (!p.allRotationsEqual)
            Fi = Multiply(F, ParticleRotation(ps, i));
        Vector3f corners[4], offsets[4], normals[4];
        Corners(st.pivot, usePivot, s, h, corners);
        for (int k = 0; k < 4; ++k)
            offsets[k] = Fi.Apply(corners[k]);
        CornerNormals(p, offsets, normals);
        WriteQuad(out + i * 4, c, offsets, normals, job.colors[i], ComputeSheet(p, job.frames, i));
    }
}

void WriteStretched(const ParticleGeometryJob& job, BillboardVertex* out)
{
    const ParticleRenderParams& p = job.params;
    const ParticleSystemParticles& ps = *job.particles;
    const ParticleRendererSettings& st = job.settings;
    const Frame3 B = Upper3x3(p.Vinv);
    const Frame3 F = ScaleRows(B, p.renderScale);
    const Frame3 VL3 = Upper3x3(p.VL);
    const bool usePivot = SqrMagnitude(st.pivot) > 1e-5f;
    const Vector3f depthRow = Row3(p.VL, 2);
    const float depthOffset = p.VL.Get(2, 3);
    const size_t n = std::min(job.count, ps.GetParticleCount());
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f& pos = ps.position[i];
        const float z = Dot(depthRow, pos) + depthOffset;
        const float s = job.sizes[i];
        const float h = HalfSize(p, s, z);
        const Vector3f c = p.L.MultiplyPoint3(pos);
        // Velocity relative to the camera, in view space. PrepareParticlesForRendering has already
        // rotated cameraVelocity into view space, so the two can be subtracted directly.
        const Vector3f vc = VL3.Apply(ps.velocity[i] + ps.animatedVelocity[i]) - p.cameraVelocity * st.cameraVelocityScale;
        const float speed2 = SqrMagnitude(vc);
        // r is 1 / speed, or 0 for a particle that hardly moves, which avoids a division by zero
        // and drops the length term below.
        const float r = speed2 <= 1e-5f ? 0.0f : 1.0f / std::sqrt(speed2);
        const Vector3f hc = p.V.MultiplyPoint3(c);
        // The tail lies behind the head, against the velocity. The first term grows with speed; in
        // the second, r cancels the speed, so it adds lengthScale * s. With speed 4, velocityScale
        // 0.1, lengthScale 2 and s = 0.5 the trail is 0.4 + 1 = 1.4 long.
        const Vector3f tc = hc - vc * (st.velocityScale + st.lengthScale * s * r);
        // Head and tail are view-space points seen from the eye at the origin, so their cross
        // product is perpendicular to the plane through the eye and the trail. Its x and y give
        // the direction of the quad's width on screen. If head and tail coincide the product is
        // zero and the quad has no width.
        const Vector3f cross = Cross(tc, hc);
        Vector3f d(cross.x, cross.y, 0.0f);
        d = NormalizeOrZero(d);
        const Vector3f sw = F.Apply(d * h);
        const Vector3f tw = p.Vinv.MultiplyPoint3(tc);
        // Offsets are relative to the head c: corners 0 and 3 sit on either side of the head,
        // corners 1 and 2 on either side of the tail. The tail is taken back to world space first,
        // because c is already there.
        Vector3f offsets[4] = {sw, tw - c + sw, tw - c - sw, -sw};
        if (usePivot)
        {
            // e is the direction of motion on screen and d the width direction, so pivot.x shifts
            // the quad sideways and pivot.y along its travel.
            const Vector3f e = NormalizeOrZero(Vector3f(vc.x, vc.y, 0.0f));
            const Vector3f shift = F.Apply(Vector3f(st.pivot.x * s * d.x + st.pivot.y * s * e.x,
                                                    st.pivot.x * s * d.y + st.pivot.y * s * e.y, st.pivot.z * s));
            for (Vector3f& o : offsets)
                o = o + shift;
        }
        const Vector3f side = NormalizeOrZero(sw) * p.cornerWeight;
        const Vector3f normals[4] = {p.baseNormal + side, p.baseNormal + side, p.baseNormal - side,
                                     p.baseNormal - side};
        WriteQuad(out + i * 4, c, offsets, normals, job.colors[i], ComputeSheet(p, job.frames, i));
    }
}

void WriteFlat(const ParticleGeometryJob& job, BillboardVertex* out)
{
    const ParticleRenderParams& p = job.params;
    const ParticleSystemParticles& ps = *job.particles;
    const ParticleRendererSettings& st = job.settings;
    const Frame3 F = ScaleRows(Upper3x3(p.Vinv), p.renderScale);
    const bool usePivot = SqrMagnitude(st.pivot) > 1e-5f;
    const Vector3f depthRow = Row3(p.VL, 2);
    const float depthOffset = p.VL.Get(2, 3);
    const size_t n = std::min(job.count, ps.GetParticleCount());
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f& pos = ps.position[i];
        const float z = Dot(depthRow, pos) + depthOffset;
        const float s = job.sizes[i];
        const float h = HalfSize(p, s, z);
        const Vector3f c = p.L.MultiplyPoint3(pos);
        // The added eighth of a turn aims the first corner at a diagonal, so an unrotated particle
        // has its edges along Rc and Uc.
        const float a = ps.rotation[i] + 0.7853981f;
        const float ca = std::cos(a), sa = std::sin(a);
        Vector3f camera[4];
        if (!usePivot)
        {
            // A and Bv are a quarter turn apart and the other two corners are their opposites.
            // Here h is the distance from centre to corner: at rotation 0 the first corner is
            // about 0.707 h along both Rc and Uc.
            const Vector3f A = p.Rc * (h * ca) + p.Uc * (h * sa);
            const Vector3f Bv = p.Uc * (h * ca) - p.Rc * (h * sa);
            camera[0] = A, camera[1] = Bv, camera[2] = -A, camera[3] = -Bv;
        }
        else
        {
            Vector3f corners[4];
            Corners(st.pivot, true, s, h, corners);
            for (int k = 0; k < 4; ++k)
                camera[k] = p.Rc * (ca * corners[k].x) - p.Uc * (sa * corners[k].y) +
                            Vector3f(0.0f, 0.0f, st.pivot.z * s);
        }
        Vector3f offsets[4], normals[4];
        for (int k = 0; k < 4; ++k)
            offsets[k] = F.Apply(camera[k]);
        CornerNormals(p, offsets, normals);
        WriteQuad(out + i * 4, c, offsets, normals, job.colors[i], ComputeSheet(p, job.frames, i));
    }
}

// ---- Mesh particles.

// Reads up to 4 float components of a channel (Float32 or UNorm8; other
// formats read as zero); the number read.
int ReadChannel(const VertexData& data, int channel, uint32_t vertex, float out[4])
{
    const ChannelInfo& info = data.GetChannel(channel);
    // Zeroing all four first lets callers use components the channel does not have. A mesh without
    // normals, for instance, yields a zero normal rather than stale buffer contents.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!info.IsValid())
        return 0;
    const StreamInfo& stream = data.GetStream(info.stream);
    const uint8_t* p = data.GetDataPtr() + stream.offset + size_t(vertex) * stream.stride + info.offset;
    const int n = std::min<int>(info.dimension, 4);
    if (info.format == uint8_t(VertexChannelFormat::Float32))
        std::memcpy(out, p, size_t(n) * 4);
    else if (info.format == uint8_t(VertexChannelFormat::UNorm8))
        for (int k = 0; k < n; ++k)
            out[k] = float(p[k]) / 255.0f;
    else
        return 0;
    return n;
}

uint32_t ReadColor(const VertexData& data, uint32_t vertex)
{
    const ChannelInfo& info = data.GetChannel(int(ShaderChannel::Color));
    // White is the neutral factor: WriteMeshParticles multiplies by this colour, and with 255 in
    // each byte the particle's colour comes through unchanged.
    if (!info.IsValid())
        return 0xFFFFFFFFu;
    const StreamInfo& stream = data.GetStream(info.stream);
    const uint8_t* p = data.GetDataPtr() + stream.offset + size_t(vertex) * stream.stride + info.offset;
    // Four packed bytes are copied as they stand, which keeps their order in memory for the output
    // vertex.
    if (info.format == uint8_t(VertexChannelFormat::UNorm8) && info.dimension == 4)
    {
        uint32_t c;
        std::memcpy(&c, p, 4);
        return c;
    }
    float f[4];
    ReadChannel(data, int(ShaderChannel::Color), vertex, f);
    uint32_t c = 0;
    // Rounds to the nearest byte, component 0 in the lowest bits: 0.5 becomes 127.5 + 0.5 = 128.
    // The clamp keeps values outside 0 to 1 from spilling into the neighbouring bytes.
    for (int k = 0; k < 4; ++k)
        c |= uint32_t(std::clamp(f[k], 0.0f, 1.0f) * 255.0f + 0.5f) << (8 * k);
    return c;
}

int ChooseMesh(uint32_t seed, int meshCount)
{
    if (meshCount <= 1)
        return 0;
    // The choice depends on the seed and the mesh count alone, so counting in SetupMeshParticles
    // and writing in WriteMeshParticles pick the same mesh for a seed. The range is cut into equal
    // parts, and a value on a border goes to the lower one: with 4 meshes, 0.5 gives mesh 1.
    const float r = RandomFloat01(ParticleRandomValue(seed, kMeshChoiceOffset));
    for (int t = 0; t < meshCount; ++t)
        if (float(t) / float(meshCount) <= r && r <= float(t + 1) / float(meshCount))
            return t;
    return 0;
}

Quaternionf MeshParticleRotation(const ParticleSystemParticles& ps, size_t i)
{
    if (ps.uses3DRotation)
    {
        // z first, then x, then y.
        return EulerToQuaternion(Vector3f(ps.rotationX[i], ps.rotationY[i], ps.rotation[i]), kRotationOrderZXY);
    }
    // A single angle turns the mesh about its own axis of rotation. The y axis is the fallback
    // when there is no axis array or the stored axis is too short to be normalized reliably.
    Vector3f axis(0, 1, 0);
    if (!ps.axisOfRotation.empty())
    {
        const float length = Magnitude(ps.axisOfRotation[i]);
        if (length > 1e-5f)
            axis = ps.axisOfRotation[i] / length;
    }
    // A unit quaternion for angle a holds axis * sin(a / 2) and cos(a / 2), hence the halving.
    const float half = ps.rotation[i] * 0.5f;
    const float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

void* AllocateJobOutputs(ParticleGeometryJob& job, size_t n, bool frames)
{
    // All outputs share one block, 4 bytes per particle and array. With 100 particles and frames
    // it is 1200 bytes: colours at 0, sizes at 400, frames at 800. Colours must stay first,
    // because GeometryJob frees the whole block through job.colors.
    const size_t bytes = n * (frames ? 3 : 2) * 4;
    uint8_t* block = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, std::max<size_t>(bytes, 16), 16));
    job.colors = reinterpret_cast<uint32_t*>(block);
    job.sizes = reinterpret_cast<float*>(block + n * 4);
    job.frames = frames ? reinterpret_cast<float*>(block + n * 8) : nullptr;
    return block;
}

// ---- Class set-up.

void InitializeParticleSystemRendererClass()
{
    RegisterObjectClass<ParticleSystemRenderer>();
}

void PostInitializeParticleSystemRendererClass()
{
    // Cached mesh pointers are raw, so the class listens for mesh deletion in order to drop them
    // in time.
    RegisterMessageHandler(kClassParticleSystemRenderer, kOnDidModifyMeshDelete, &ParticleSystemRenderer::OnMeshDeleted);
    ParticleRendererHooks hooks;
    hooks.prepareRenderers = &ParticleSystemRenderer::PrepareRenderers;
    hooks.boundsChanged = [](ParticleSystem& system) {
        GameObject* gameObject = system.GetGameObjectPtr();
        if (gameObject == nullptr)
            return;
        auto* renderer = static_cast<ParticleSystemRenderer*>(
            gameObject->FindComponentExactClassID(kClassParticleSystemRenderer));
        if (renderer != nullptr)
            renderer->SetWorldAABB(ParticleSystemRenderer::ComputeBoundsFromSystem(system));
    };
    hooks.isStretched = [](const ParticleSystem& system) {
        GameObject* gameObject = system.GetGameObjectPtr();
        auto* renderer = gameObject != nullptr ? static_cast<ParticleSystemRenderer*>(
                                                     gameObject->FindComponentExactClassID(kClassParticleSystemRenderer))
                                               : nullptr;
        return renderer != nullptr && renderer->GetSettings().renderMode == kParticleRenderStretched;
    };
    SetParticleRendererHooks(hooks);
}

void CleanupParticleSystemRendererClass()
{
    // Installing empty hooks takes the callbacks into this class away again when the class is
    // cleaned up.
    SetParticleRendererHooks(ParticleRendererHooks());
}
} // namespace

// ---- Counted index lists.

ParticleMeshIndices* ParticleMeshIndices::Create()
{
    return VELMO_NEW(ParticleMeshIndices, kMemParticles)();
}

void ParticleMeshIndices::Release(ParticleMeshIndices* indices)
{
    // fetch_add returns the count before the decrement, so 1 means this was the last holder. The
    // atomic step lets jobs and the main thread release without a lock, and exactly one of them
    // sees the 1.
    if (indices != nullptr && indices->refCount.fetch_add(-1, std::memory_order_seq_cst) == 1)
        VELMO_DELETE(indices, kMemParticles);
}

void ParticleMeshLayout::ReleaseReferences()
{
    // Clearing the pointers after the release makes a second call harmless, as both release calls
    // then get null, just as they do for slots that were never filled.
    for (int m = 0; m < kParticleMaxMeshes; ++m)
    {
        ThreadSharedObject::Release(meshData[m], kMemVertexData);
        ParticleMeshIndices::Release(indices[m]);
        meshData[m] = nullptr;
        indices[m] = nullptr;
    }
}

// ---- Component.

ParticleSystemRenderer::ParticleSystemRenderer(MemoryLabel label)
    : Renderer(label, kRendererTypeParticleSystem),
      m_MeshUserNodes{MeshUserNode(this), MeshUserNode(this), MeshUserNode(this), MeshUserNode(this)},
      m_StoredWorldAABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), m_ParticleToWorld(Matrix4x4f::identity),
      m_BuiltForView(Matrix4x4f::identity)
{
    // Drawn only once a particle system has been seen on the game object.
    m_Renderable = 0;
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    for (int m = 0; m < kParticleMaxMeshes; ++m)
        ParticleMeshIndices::Release(m_CachedIndices[m]);
}

template<class TransferFunction>
void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A pass that only remaps object references has no use for plain numbers, so it sees just the
    // mesh references below.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Settings.renderMode, "m_RenderMode");
        transfer.Transfer(m_Settings.sortMode, "m_SortMode");
        transfer.Transfer(m_Settings.minParticleSize, "m_MinParticleSize");
        transfer.Transfer(m_Settings.maxParticleSize, "m_MaxParticleSize");
        transfer.Transfer(m_Settings.cameraVelocityScale, "m_CameraVelocityScale");
        transfer.Transfer(m_Settings.velocityScale, "m_VelocityScale");
        transfer.Transfer(m_Settings.lengthScale, "m_LengthScale");
        transfer.Transfer(m_Settings.sortingFudge, "m_SortingFudge");
        transfer.Transfer(m_Settings.normalDirection, "m_NormalDirection");
        transfer.Transfer(m_Settings.renderAlignment, "m_RenderAlignment");
        transfer.Transfer(m_Settings.pivot, "m_Pivot", kPivotFlags);
    }
    // These names, like those above, are the keys in the serialized data; changing one would lose
    // the stored value.
    static const char* const kNames[kParticleMaxMeshes] = {"m_Mesh", "m_Mesh1", "m_Mesh2", "m_Mesh3"};
    for (int m = 0; m < kParticleMaxMeshes; ++m)
    {
        // The id is copied into a MeshReference and back, so the same lines serve writing, reading
        // and remapping.
        MeshReference mesh = {m_MeshRefs[m]};
        transfer.Transfer(mesh, kNames[m]);
        m_MeshRefs[m] = mesh.id;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ParticleSystemRenderer)

void ParticleSystemRenderer::CleanupBeforeDestroy()
{
    // The nodes are members of this object, so they must leave the meshes' user lists before it
    // goes away; otherwise those lists would point into freed memory.
    for (MeshUserNode& node : m_MeshUserNodes)
        node.Unlink();
    Super::CleanupBeforeDestroy();
}

void ParticleSystemRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // The cache is derived from m_MeshRefs, so it can be built only after the references have been
    // loaded.
    UpdateMeshCache();
}

void ParticleSystemRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    ParticleRendererSettings& s = m_Settings;
    // Written as a negated comparison so that NaN fails it too and becomes 0, just like a negative
    // size. The maximum is then raised to at least the minimum, which the clamping in HalfSize
    // expects.
    if (!(s.minParticleSize > 0.0f))
        s.minParticleSize = 0.0f;
    if (!(s.maxParticleSize > s.minParticleSize))
        s.maxParticleSize = s.minParticleSize;
    if (s.normalDirection < 0.0f)
        s.normalDirection = 0.0f;
    if (s.normalDirection > 1.0f)
        s.normalDirection = 1.0f;
}

void ParticleSystemRenderer::ResetToDefaults()
{
    m_Settings = ParticleRendererSettings();
    for (InstanceID& mesh : m_MeshRefs)
        mesh = 0;
    m_LargestMeshExtent = 0.0f;
    m_StoredWorldAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void ParticleSystemRenderer::ClearMeshCache()
{
    for (int m = 0; m < kParticleMaxMeshes; ++m)
    {
        // Unlink, forget the mesh and give up the index list together. A running job is not
        // disturbed, since its layout holds its own reference to the list.
        m_MeshUserNodes[m].Unlink();
        m_CachedMeshes[m] = nullptr;
        ParticleMeshIndices::Release(m_CachedIndices[m]);
        m_CachedIndices[m] = nullptr;
    }
}

void ParticleSystemRenderer::UpdateMeshCache()
{
    ClearMeshCache();
    int slot = 0;
    for (int m = 0; m < kParticleMaxMeshes; ++m)
    {
        Mesh* mesh = ResolveMeshID(m_MeshRefs[m]);
        // Only meshes with exactly one submesh are used. The rest are skipped without leaving a
        // gap: references A, none, B fill slots 0 and 1, so a slot number need not equal its
        // reference number.
        if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
            continue;
        m_CachedMeshes[slot] = mesh;
        ParticleMeshIndices* list = ParticleMeshIndices::Create();
        const SubMesh& sub = mesh->GetSubMesh(0);
        const SharedMeshData& shared = *mesh->PeekSharedMeshData();
        const uint16_t* all = shared.GetIndices();
        // firstByte is a byte offset and indices are 16 bits wide, so halving it gives the
        // position in the index array.
        const uint32_t first = sub.firstByte / 2;
        // A range that runs past the index array is not read; the slot then keeps an empty list
        // and contributes no indices.
        if (first + sub.indexCount <= shared.GetIndexCount())
        {
            if (sub.topology == kPrimitiveTriangles)
                list->indices.assign(all + first, all + first + sub.indexCount);
            else if (sub.topology == kPrimitiveTriangleStrip)
            {
                // A strip is expanded into a plain triangle list, because mesh particles are all
                // drawn as triangles. The list is sized first, since StripToTriangles writes
                // through a raw pointer.
                list->indices.resize(3 * CountStripTriangles(all + first, sub.indexCount));
                StripToTriangles(all + first, sub.indexCount, list->indices.data());
            }
        }
        m_CachedIndices[slot] = list;
        if (!m_MeshUserNodes[slot].IsLinked())
            mesh->AddUser(m_MeshUserNodes[slot]);
        m_LargestMeshExtent = std::max(m_LargestMeshExtent, Magnitude(mesh->GetBounds().m_Extent));
        ++slot;
    }
}

int ParticleSystemRenderer::GetCachedMeshCount() const
{
    int n = 0;
    // Slots are filled from the front, so the first empty one ends the count.
    while (n < kParticleMaxMeshes && m_CachedMeshes[n] != nullptr)
        ++n;
    return n;
}

void ParticleSystemRenderer::OnMeshDeleted(Object* receiver, int, MessageData& data)
{
    auto* self = static_cast<ParticleSystemRenderer*>(receiver);
    Object* deleted = data.object;
    // A null object in the message drops all cached meshes. Slots are not repacked here; the
    // readers stop at the first empty slot until UpdateMeshCache runs again.
    for (int m = 0; m < kParticleMaxMeshes; ++m)
        if (self->m_CachedMeshes[m] != nullptr && (deleted == nullptr || self->m_CachedMeshes[m] == deleted))
        {
            self->m_CachedMeshes[m] = nullptr;
            self->m_MeshUserNodes[m].Unlink();
        }
}

void ParticleSystemRenderer::RendererBecameVisible()
{
    Super::RendererBecameVisible();
    GameObject* gameObject = GetGameObjectPtr();
    if (auto* system = gameObject != nullptr ? static_cast<ParticleSystem*>(
                                                   gameObject->FindComponentExactClassID(kClassParticleSystem))
                                             : nullptr)
        system->LeaveCulledMode();
}

void ParticleSystemRenderer::RendererBecameInvisible()
{
    Super::RendererBecameInvisible();
    GameObject* gameObject = GetGameObjectPtr();
    if (auto* system = gameObject != nullptr ? static_cast<ParticleSystem*>(
                                                   gameObject->FindComponentExactClassID(kClassParticleSystem))
                                             : nullptr)
        system->RendererBecameInvisible();
}

void ParticleSystemRenderer::UpdateTransformInfo()
{
    // The world box comes from the particle system, not from the local box and the transform, so
    // the stored one is put in place after the base update.
    UpdateMatrixAndLocalBounds();
    m_WorldAABB = m_StoredWorldAABB;
}

void ParticleSystemRenderer::UpdateLocalAABB()
{
    Transform* transform = GetRenderTransform();
    if (transform == nullptr)
    {
        m_LocalAABB = m_StoredWorldAABB;
        return;
    }
    // The reverse of the usual direction: the local box is derived from the world box. Without a
    // transform the two spaces are the same.
    m_LocalAABB = TransformAABBSlow(m_StoredWorldAABB, transform->GetWorldToLocalMatrix());
}

void ParticleSystemRenderer::RefreshSceneRegistration()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->FindComponentExactClassID(kClassParticleSystem) != nullptr)
    {
        // The constructor left this at 0; finding a particle system on the same game object turns
        // drawing on.
        m_Renderable = 1;
        SetDirty();
    }
    else
        SetPendingUpdate(false);
    Super::RefreshSceneRegistration();
}

AABB ParticleSystemRenderer::ComputeBoundsFromSystem(ParticleSystem& system)
{
    const ParticleSystemState& state = system.GetState();
    // Converts corners to centre and half extent: bounds from 0 to 4 on an axis give centre 2 and
    // extent 2.
    AABB box((state.boundsMin + state.boundsMax) * 0.5f, (state.boundsMax - state.boundsMin) * 0.5f);
    // Particles that move with the transform are simulated in its local space, so their box still
    // has to be taken to world space.
    if (system.GetMainSettings().moveWithTransform)
        box = TransformAABB(box, state.localToWorld);
    return box;
}

void ParticleSystemRenderer::SetWorldAABB(const AABB& box)
{
    m_StoredWorldAABB = box;
    // The box is only stored here; marking an update lets UpdateTransformInfo copy it into
    // m_WorldAABB.
    SetPendingUpdate(true);
}

// ---- Sorting.

void SortParticles(ParticleSystemParticles& particles, const Matrix4x4f& VL, const Matrix4x4f& Vinv, int sortMode)
{
    struct Key
    {
        uint32_t index;
        float key;
    };
    const size_t n = particles.GetParticleCount();
    if (n < 2 || sortMode == kParticleSortNone)
        return;
    // A key takes 8 bytes, so 250 fit on the stack. The test below is >=, so up to 249 particles
    // avoid an allocation.
    Key stackKeys[2000 / sizeof(Key)];
    dynamic_array<Key, kMemTempJobAlloc> heapKeys;
    Key* keys = stackKeys;
    if (n * sizeof(Key) >= sizeof(stackKeys))
    {
        heapKeys.resize(n);
        keys = heapKeys.data();
    }
    if (sortMode == kParticleSortDistance)
    {
        const Vector3f normal = NormalizeOrZero(Row3(VL, 2));
        const Vector3f camera(Vinv.Get(0, 3), Vinv.Get(1, 3), Vinv.Get(2, 3));
        const float d = -Dot(normal, camera);
        // The clamp keeps every key just below zero at most, because the comparison below orders
        // keys correctly only when they all have the same sign.
        for (size_t i = 0; i < n; ++i)
            keys[i] = Key{uint32_t(i), std::min(Dot(normal, particles.position[i]) + d, -1.1920929e-7f)};
    }
    else if (sortMode == kParticleSortOldestInFront)
        for (size_t i = 0; i < n; ++i)
            keys[i] = Key{uint32_t(i), 100.0f - particles.relativeAge[i]};
    else
        for (size_t i = 0; i < n; ++i)
            keys[i] = Key{uint32_t(i), particles.relativeAge[i]};
    // Compares the raw float bits as unsigned integers, largest first. For positive keys that is
    // descending order. For negative keys larger bits mean a larger magnitude, so -10 comes before
    // -2 and the more distant particle is drawn first.
    std::sort(keys, keys + n, [](const Key& a, const Key& b) {
        uint32_t ka, kb;
        std::memcpy(&ka, &a.key, 4);
        std::memcpy(&kb, &b.key, 4);
        return ka > kb;
    });
    // keys[i].index becomes the destination slot array: dest[particle] = position.
    dynamic_array<uint32_t, kMemTempJobAlloc> dest(n);
    for (size_t i = 0; i < n; ++i)
        dest[keys[i].index] = uint32_t(i);
    // Applies the order in place by following cycles; each swap puts one particle into its final
    // slot j. With dest = {2, 0, 1}, swapping 0 and 2 gives {1, 0, 2}, then swapping 0 and 1 gives
    // {0, 1, 2}. A particle is never copied out to a second array.
    for (size_t i = 0; i < n; ++i)
        while (dest[i] != i)
        {
            const uint32_t j = dest[i];
            particles.SwapParticles(i, j);
            std::swap(dest[i], dest[j]);
        }
}

// ---- Geometry.

void ParticleSystemRenderer::FillRenderParameters(ParticleSystemRenderer& renderer, ParticleSystem& system,
                                                  Camera& camera, ParticleGeometryJob& job, float farPlaneWidth)
{
    const ParticleRendererSettings& st = renderer.m_Settings;
    ParticleRenderParams& p = job.params;
    // Mesh rotation reads an axis per particle, so the system is told to provide it before the job
    // runs.
    if (st.renderMode == kParticleRenderMesh)
        system.SetUsesAxisOfRotation();
    GameObject* gameObject = system.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    Matrix4x4f emitter = Matrix4x4f::identity;
    if (transform != nullptr)
        system.UpdateEmitterTransform(*transform, emitter);
    // Particles that do not move with the transform already have world positions, so L is the
    // identity for them.
    p.L = system.GetMainSettings().moveWithTransform ? emitter : Matrix4x4f::identity;
    const float W = farPlaneWidth;
    // Size limits are fractions of the view width. In an orthographic view that width is constant,
    // so the c terms hold it; in perspective it grows with distance, so the k terms are slopes per
    // unit of view depth, negative because depth is negative in front of the camera.
    if (camera.GetOrthographic())
    {
        p.cmin = st.minParticleSize * W;
        p.cmax = st.maxParticleSize * W;
    }
    else
    {
        const float far = camera.GetFar();
        p.kmin = st.minParticleSize * -W / far;
        p.kmax = st.maxParticleSize * -W / far;
    }
    p.V = camera.GetWorldToViewMatrix();
    p.Rsys = Matrix4x4f::identity;
    if (transform != nullptr)
        QuaternionToMatrix4x4(transform->GetRotation(), p.Rsys);
    p.cameraVelocity = camera.GetVelocity();
    p.renderScale = system.GetState().renderScale;
    int tilesX = 1, tilesY = 1;
    system.GetUVTiles(tilesX, tilesY);
    // Tile counts are kept within 1 and 0x7FFF: zero would divide by zero later, and the top bit
    // of tilesY is a flag that PrepareParticlesForRendering sets.
    p.tilesX = uint16_t(std::clamp(tilesX, 1, 0x7FFF));
    p.tilesY = uint16_t((p.tilesY & 0x8000u) | uint16_t(std::clamp(tilesY, 1, 0x7FFF)));
}

void ParticleSystemRenderer::PrepareParticlesForRendering(ParticleGeometryJob& job)
{
    ParticleRenderParams& p = job.params;
    ParticleSystemParticles& ps = *job.particles;
    const ParticleRendererSettings& st = job.settings;
    // VL and Vinv come first, as the sort and all that follows read them.
    MultiplyAffineMatrices(p.V, p.L, p.VL);
    InvertAffineMatrix4x4(p.V, p.Vinv);
    const Frame3 V3 = Upper3x3(p.V);
    // Replaces the world-space velocity with its view-space form, so this must run once per job; a
    // second pass would rotate it again.
    p.cameraVelocity = V3.Apply(p.cameraVelocity);
    // Sorting has to precede the render modules: colours, sizes and frames are written by particle
    // index, and reordering the particles afterwards would pair them with the wrong values.
    if (st.sortMode != kParticleSortNone)
        SortParticles(ps, p.VL, p.Vinv, st.sortMode);
    ParticleRenderOutputs outputs = {job.colors, job.sizes, job.frames};
    ParticleSystem::UpdateRenderModules(*ps.renderModules, ps, outputs, 0, std::min(job.count, ps.GetParticleCount()));
    const int tilesY = p.TilesY();
    // The reciprocals are computed once here, so that the per-vertex code multiplies instead of
    // dividing.
    p.tileCount = float(int(p.tilesX) * tilesY);
    p.invTilesX = 1.0f / float(p.tilesX);
    p.invTilesY = 1.0f / float(tilesY);
    if (st.renderMode == kParticleRenderVertical)
    {
        const Vector3f k0 = Cross(Vector3f(0, 1, 0), V3.Apply(Vector3f(0, 0, 1)));
        const Vector3f k = Magnitude(k0) > 1e-5f ? k0 / Magnitude(k0) : Vector3f(0, 0, 0);
        p.Rc = V3.Apply(k);
        p.Uc = V3.Apply(Vector3f(0, 1, 0));
    }
    else
    {
        // These are world axes expressed in view space. WriteFlat takes its offsets back to world
        // space, so the quad ends up lying in the world's x-z plane.
        p.Rc = V3.Apply(Vector3f(-1, 0, 0));
        p.Uc = V3.Apply(Vector3f(0, 0, 1));
    }
    // The top bit of tilesY records that frames exist; the low 15 bits keep the count.
    p.tilesY = uint16_t((p.tilesY & 0x7FFFu) | (job.frames != nullptr ? 0x8000u : 0u));
    // normalDirection blends between two looks through an angle from 0 to 90 degrees. At 1 the
    // sine is 1 and the cosine about 0, so all corners share the base normal; at 0 only the
    // outward corner part is left.
    const float a = 90.0f * st.normalDirection * 0.017453292f;
    p.cornerWeight = std::cos(a) * (st.renderMode == kParticleRenderBillboard ? 0.70710677f : 1.0f);
    Vector3f c(0, 0, 1);
    if (st.renderMode == kParticleRenderHorizontal || st.renderMode == kParticleRenderVertical)
    {
        const Vector3f cross = Cross(p.Rc, p.Uc);
        c = Magnitude(cross) > 1e-5f ? V3.Apply(cross / Magnitude(cross)) : Vector3f(0, 0, 0);
    }
    p.baseNormal = Upper3x3(p.Vinv).Apply(c) * std::sin(a);

    // Every particle the same rotation: the frame is built once.
    const ParticleRenderModules& modules = *ps.renderModules;
    // The settings are a cheap first test: random or animated rotation rules equality out at once.
    // The loop then compares the actual values and stops at the first that differs, because
    // particles may still hold different angles under constant settings.
    const InitialModule& initial = *modules.initial;
    bool equal = initial.startRotation.minMaxState == kMinMaxCurveConstant &&
                 (!initial.rotation3D || (initial.startRotationX.minMaxState == kMinMaxCurveConstant &&
                                          initial.startRotationY.minMaxState == kMinMaxCurveConstant)) &&
                 !modules.rotation->enabled && !modules.rotationBySpeed->enabled;
    const size_t n = std::min(job.count, ps.GetParticleCount());
    for (size_t i = 1; equal && i < n; ++i)
    {
        equal = ps.rotation[i] == ps.rotation[0];
        if (equal && ps.uses3DRotation)
            equal = ps.rotationX[i] == ps.rotationX[0] && ps.rotationY[i] == ps.rotationY[0];
    }
    p.allRotationsEqual = equal;
}

void ParticleSystemRenderer::WriteBillboardVertices(const ParticleGeometryJob& job, uint8_t* out)
{
    BillboardVertex* vertices = reinterpret_cast<BillboardVertex*>(out);
    switch (job.settings.renderMode)
    {
        case kParticleRenderBillboard: WriteCameraFacing(job, vertices); break;
        case kParticleRenderStretched: WriteStretched(job, vertices); break;
        case kParticleRenderHorizontal:
        case kParticleRenderVertical: WriteFlat(job, vertices); break;
        default: break;
    }
}

bool ParticleSystemRenderer::SetupMeshParticles(ParticleMeshLayout& layout, ParticleSystemParticles& particles)
{
    layout = ParticleMeshLayout();
    int m = 0;
    // Counts the usable meshes from the front, ending at the first empty slot or mesh without
    // vertices. PrepareRenderers has already checked slot 0, so on that path at least one is
    // found.
    while (m < kParticleMaxMeshes && m_CachedMeshes[m] != nullptr && m_CachedMeshes[m]->GetVertexCount() != 0)
        ++m;
    if (m == 0)
        return false;
    layout.meshCount = uint16_t(m);
    uint32_t vertexCounts[kParticleMaxMeshes] = {};
    int highestSet = -1;
    for (int k = 0; k < m; ++k)
    {
        Mesh& mesh = *m_CachedMeshes[k];
        // The layout takes its own references to the vertex data and index list, so the job can
        // read them even if the renderer's cache is rebuilt meanwhile. GeometryJob gives them back
        // through ReleaseReferences.
        layout.meshData[k] = mesh.AcquireSharedMeshData();
        layout.indices[k] = m_CachedIndices[k];
        if (layout.indices[k] != nullptr)
            layout.indices[k]->Retain();
        const VertexData& data = layout.meshData[k]->m_VertexData;
        for (int set = 0; set < 4; ++set)
        {
            const ChannelInfo& info = data.GetChannel(int(ShaderChannel::TexCoord0) + set);
            layout.uvDimensions[k][set] = info.IsValid() ? std::min<uint8_t>(info.dimension, 4) : 0;
            if (layout.uvDimensions[k][set] != 0)
                highestSet = std::max(highestSet, set);
            // All meshes share one output format, so each uv set gets the widest dimension found
            // in any of them.
            layout.outputUVDimensions[set] = std::max(layout.outputUVDimensions[set], layout.uvDimensions[k][set]);
        }
        layout.indexCount[k] = layout.indices[k] != nullptr ? uint32_t(layout.indices[k]->indices.size()) : 0;
        vertexCounts[k] = data.GetVertexCount();
        layout.maxVertexCount = std::max(layout.maxVertexCount, vertexCounts[k]);
    }
    // Sets are counted up to the highest used one, gaps included. If only set 1 has data, two sets
    // are written, and set 0 gets two components that stay zero.
    layout.uvSetCount = uint16_t(highestSet + 1);
    for (int set = 0; set < 4; ++set)
        layout.outputUVDimensions[set] = set < layout.uvSetCount ? std::max<uint8_t>(2, layout.outputUVDimensions[set]) : 0;

    // Chunks of at most 32768 vertices each (16-bit indices), at most eight.
    const size_t n = particles.GetParticleCount();
    uint32_t T = 0, T0 = 0, I = 0;
    int chunk = 0;
    bool warned = false;
    for (size_t i = 0; i < n; ++i)
    {
        const int mesh = ChooseMesh(particles.randomSeed[i], m);
        const uint32_t V = vertexCounts[mesh];
        // With 10000 vertices per particle, particles 0 to 2 make 30000; particle 3 would make
        // 40000, so chunk 0 ends at particle 3 and vertex 30000, and the next chunk counts from
        // there.
        if (T + V >= T0 + kMaxChunkVertices)
        {
            layout.chunkParticleEnd[chunk] = uint32_t(i);
            layout.chunkVertexEnd[chunk] = T;
            layout.chunkIndexEnd[chunk] = I;
            ++chunk;
            T0 = T;
            if (chunk == kParticleMaxMeshChunks)
            {
                warned = true;
                break;
            }
        }
        T += V;
        I += layout.indexCount[mesh];
    }
    // When the chunks run out the last end has already been stored and the remaining particles are
    // dropped. Otherwise the open chunk is closed here, so there is at least one chunk in either
    // case.
    if (warned)
        WarningString(kTooManyMeshVertices);
    else
    {
        layout.chunkParticleEnd[chunk] = uint32_t(n);
        layout.chunkVertexEnd[chunk] = T;
        layout.chunkIndexEnd[chunk] = I;
        ++chunk;
    }
    layout.chunkCount = uint16_t(chunk);

    // The first mesh decides whether normals and tangents are written. Later meshes that lack them
    // supply zeros through ReadChannel. Bit 1 stands for normals and bit 7 for tangents, so 130
    // means both.
    const VertexData& first = layout.meshData[0]->m_VertexData;
    if (first.HasChannel(ShaderChannel::Tangent))
        layout.normalTangentMask = 130;
    else if (first.HasChannel(ShaderChannel::Normal))
        layout.normalTangentMask = 2;
    // Position and colour are always present (5), and uv sets start at bit 3. With two sets the
    // middle term is 32 - 8 = 24, so without normals the mask is 29.
    layout.channelMask = 5u | ((8u << layout.uvSetCount) - 8u) | layout.normalTangentMask;

    ChannelInfoArray channels = {};
    uint32_t offset = 0;
    auto add = [&](int channel, uint8_t format, uint8_t dimension) {
        channels[channel].stream = 0;
        channels[channel].offset = uint8_t(offset);
        channels[channel].format = format;
        channels[channel].dimension = dimension;
        offset += uint32_t(GetChannelFormatSize(format)) * dimension;
    };
    // The order of these calls fixes the byte layout, and WriteMeshParticles writes its fields in
    // the same order without consulting the offsets. Position, normal, colour and one set of two
    // uvs take 12 + 12 + 4 + 8 = 36 bytes.
    add(int(ShaderChannel::Position), uint8_t(VertexChannelFormat::Float32), 3);
    if (layout.normalTangentMask & 2u)
        add(int(ShaderChannel::Normal), uint8_t(VertexChannelFormat::Float32), 3);
    add(int(ShaderChannel::Color), uint8_t(VertexChannelFormat::UNorm8), 4);
    for (int set = 0; set < layout.uvSetCount; ++set)
        add(int(ShaderChannel::TexCoord0) + set, uint8_t(VertexChannelFormat::Float32), layout.outputUVDimensions[set]);
    if (layout.normalTangentMask & 128u)
        add(int(ShaderChannel::Tangent), uint8_t(VertexChannelFormat::Float32), 4);
    layout.vertexStride = uint16_t(offset);
    layout.format = GetMeshVertexFormatManager().GetVertexFormat(channels);
    return true;
}

void ParticleSystemRenderer::WriteMeshParticles(const ParticleGeometryJob& job, uint8_t* vertices, uint16_t* indices)
{
    const ParticleMeshLayout& layout = job.mesh;
    const ParticleSystemParticles& ps = *job.particles;
    const ParticleRenderParams& p = job.params;
    const Vector3f pivot = job.settings.pivot;
    const size_t n = std::min(job.count, ps.GetParticleCount());
    const uint32_t stride = layout.vertexStride;
    const bool sheet = p.HasSheet() && job.frames != nullptr;
    const uint32_t nt = layout.normalTangentMask;
    if (nt != 0 && nt != 2 && nt != 130)
    {
        ErrorString("Invalid normalTangentMask");
        return;
    }
    const uint32_t tx = p.tilesX;
    const uint32_t uvSets = layout.uvSetCount;
    uint8_t* out = vertices;
    uint16_t* outIndices = indices;
    uint32_t running = 0; // vertices in the current chunk
    int chunk = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const int mesh = ChooseMesh(ps.randomSeed[i], layout.meshCount);
        const VertexData& data = layout.meshData[mesh]->m_VertexData;
        const uint32_t vcount = data.GetVertexCount();
        // The same limit as in SetupMeshParticles, written for a count that restarts with each
        // chunk. If no chunk is left, the remaining particles are skipped.
        if (running + vcount > kMaxChunkVertices - 1)
        {
            if (chunk + 1 >= layout.chunkCount)
                break;
            ++chunk;
            running = 0;
        }
        const float s = job.sizes[i];
        Matrix4x4f N;
        N.SetTR(ps.position[i], MeshParticleRotation(ps, i));
        // M carries the scale and is used for positions; N stays free of it, so normals and
        // tangents are only rotated and keep their length.
        Matrix4x4f M = N;
        const float scales[3] = {s * p.renderScale.x, s * p.renderScale.y, s * p.renderScale.z};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                M.Get(row, col) *= scales[col];
        const Vector3f o(s * pivot.x, -s * pivot.z, s * pivot.y);
        const uint32_t color = job.colors[i];
        uint32_t current = 0, next = 0;
        float blend = 0.0f;
        if (sheet)
            SheetTiles(p, job.frames[i], current, next, blend);
        const float tileU = float(current % tx) * p.invTilesX;
        const float tileV = 1.0f - p.invTilesY - float(current / tx) * p.invTilesY;
        for (uint32_t v = 0; v < vcount; ++v)
        {
            float buffer[4];
            ReadChannel(data, int(ShaderChannel::Position), v, buffer);
            const Vector3f position = M.MultiplyPoint3(Vector3f(buffer[0], buffer[1], buffer[2]) + o);
            std::memcpy(out, &position, 12);
            uint8_t* w = out + 12;
            if (nt & 2u)
            {
                ReadChannel(data, int(ShaderChannel::Normal), v, buffer);
                const Vector3f normal = N.MultiplyVector3(Vector3f(buffer[0], buffer[1], buffer[2]));
                std::memcpy(w, &normal, 12);
                w += 12;
            }
            const uint32_t meshColor = ReadColor(data, v);
            uint32_t c = 0;
            // Multiplies two bytes without a division. Adding 1 to the mesh colour makes 255 an
            // exact factor of one: 255 * 256 >> 8 = 255, while a mesh value of 127 gives 255 * 128
            // >> 8 = 127 and 0 gives 0.
            for (int shift = 0; shift < 32; shift += 8)
                c |= ((((color >> shift) & 0xFFu) * (((meshColor >> shift) & 0xFFu) + 1u)) >> 8) << shift;
            std::memcpy(w, &c, 4);
            w += 4;
            for (uint32_t set = 0; set < uvSets; ++set)
            {
                float uv[4] = {0, 0, 0, 0};
                const int have = ReadChannel(data, int(ShaderChannel::TexCoord0) + int(set), v, buffer);
                // Without a sheet the mesh's uvs pass straight through. With one they are shrunk
                // into the current tile, and a third component, where the mesh has one, is
                // replaced by the blend. Components the mesh lacks stay zero up to the output
                // dimension.
                if (!sheet)
                    for (int k = 0; k < have; ++k)
                        uv[k] = buffer[k];
                else if (have > 0)
                {
                    uv[0] = buffer[0] * p.invTilesX + tileU;
                    uv[1] = buffer[1] * p.invTilesY + tileV;
                    if (have >= 3)
                        uv[2] = blend;
                }
                const uint32_t dims = layout.outputUVDimensions[set];
                std::memcpy(w, uv, dims * 4);
                w += dims * 4;
            }
            if (nt & 128u)
            {
                ReadChannel(data, int(ShaderChannel::Tangent), v, buffer);
                const Vector3f t = N.MultiplyVector3(Vector3f(buffer[0], buffer[1], buffer[2]));
                // The fourth component is copied unrotated, as it is not part of the direction.
                const float tangent[4] = {t.x, t.y, t.z, buffer[3]};
                std::memcpy(w, tangent, 16);
            }
            out += stride;
        }
        if (outIndices != nullptr && layout.indices[mesh] != nullptr)
        {
            const dynamic_array<uint16_t, kMemParticles>& list = layout.indices[mesh]->indices;
            // Only whole triangles are copied. Indices are shifted by the vertices already in this
            // chunk, not by the overall total, because each chunk is drawn from its own vertex
            // offset; this also keeps them within 16 bits.
            const size_t whole = list.size() / 3 * 3;
            for (size_t k = 0; k < whole; ++k)
                outIndices[k] = uint16_t(list[k] + running);
            outIndices += layout.indexCount[mesh];
        }
        running += vcount;
    }
}

void ParticleSystemRenderer::GeometryJob(GeometryJobData* data)
{
    ParticleGeometryJob* job = static_cast<ParticleGeometryJob*>(data->userData);
    // Three kinds of job come through here: mesh particles, billboards, and the shared quad index
    // list, which has no particles. If the output has no buffer nothing is written, but the
    // clean-up below still runs.
    if (job->particles != nullptr && job->output.vertices != nullptr)
    {
        PrepareParticlesForRendering(*job);
        if (job->mesh.meshCount > 0)
            WriteMeshParticles(*job, static_cast<uint8_t*>(job->output.vertices), job->output.indices);
        else
            WriteBillboardVertices(*job, static_cast<uint8_t*>(job->output.vertices));
    }
    else if (job->particles == nullptr && job->output.indices != nullptr)
    {
        uint16_t* out = job->output.indices;
        // Each quad takes 6 indices and 4 vertices: quad 1 becomes 4, 5, 6 and 4, 6, 7.
        const uint32_t quads = job->output.indexCount / 6;
        for (uint32_t q = 0; q < quads * 4; q += 4)
        {
            *out++ = uint16_t(q), *out++ = uint16_t(q + 1), *out++ = uint16_t(q + 2);
            *out++ = uint16_t(q), *out++ = uint16_t(q + 2), *out++ = uint16_t(q + 3);
        }
    }
    // The job owns its references, its hold on the particles and its output block, and frees
    // itself last. The explicit destructor call matches the placement new in PrepareRenderers.
    job->mesh.ReleaseReferences();
    if (job->particles != nullptr)
        ParticleSystem::ReleaseParticles(job->particles);
    if (job->colors != nullptr)
        VELMO_FREE(kMemTempJobAlloc, job->colors);
    job->~ParticleGeometryJob();
    VELMO_FREE(kMemTempJobAlloc, job);
}

void ParticleSystemRenderer::PrepareRenderers(BaseRenderer** renderers, int count, Camera& camera)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    // The jobs sort and read the systems' live particle arrays: an earlier
    // pass's jobs (another camera's, still queued on a threaded device) must
    // be done before this pass's may start on the same arrays.
    ParticleSystem::WaitForRenderFence();
    GfxDevice& device = GraphicsDeviceForMainThread();
    DynamicVBO& vbo = device.GetDynamicVBO();
    const Matrix4x4f V = camera.GetWorldToViewMatrix();
    const float W = camera.GetFarPlaneWidth();
    const bool nativeQuads = GetGraphicsCapabilities().hasNativeQuads;

    dynamic_array<GeometryJobData, kMemTempAlloc> meshJobs, billboardJobs;
    dynamic_array<ParticleSystemRenderer*, kMemTempAlloc> meshRenderers, billboardRenderers;
    const GeometryJobHandle meshHandle = device.AllocateGeometryJobHandle();
    const GeometryJobHandle billboardHandle = device.AllocateGeometryJobHandle();
    uint32_t meshVertexBytes = 0, meshIndexBytes = 0, billboardBytes = 0;
    size_t largest = 0;

    for (int r = 0; r < count; ++r)
    {
        auto* renderer = static_cast<ParticleSystemRenderer*>(renderers[r]);
        GameObject* gameObject = renderer->GetGameObjectPtr();
        auto* system = gameObject != nullptr
                           ? static_cast<ParticleSystem*>(gameObject->FindComponentExactClassID(kClassParticleSystem))
                           : nullptr;
        // The geometry is reused only while its chunk is valid and the view matrix is equal bit
        // for bit, so asking again for the same view schedules nothing.
        if (IsDynamicVBOChunkHandleValid(vbo, renderer->m_Chunk) &&
            std::memcmp(renderer->m_BuiltForView.GetPtr(), V.GetPtr(), sizeof(float) * 16) == 0)
            continue; // built for this view already
        const size_t n = system != nullptr ? system->GetParticleCount() : 0;
        renderer->m_ParticleCount = uint32_t(n);
        renderer->m_BuiltForView = V;
        // Dropping the old handle before the early exits below keeps a renderer that gets no
        // geometry from holding on to an earlier chunk.
        renderer->m_Chunk = DynamicVBOChunkHandle();
        const uint16_t mode = renderer->m_Settings.renderMode;
        if (mode == kParticleRenderMesh &&
            (renderer->m_CachedMeshes[0] == nullptr || renderer->m_CachedMeshes[0]->GetVertexCount() == 0))
        {
            // A mesh count of 0 makes DrawMeshParticles return at once.
            renderer->m_MeshDraw.meshCount = 0;
            continue;
        }
        // Modes past the mesh mode have no geometry: nothing is scheduled.
        if (n == 0 || mode > kParticleRenderMesh)
            continue;

        void* memory = VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ParticleGeometryJob), 16);
        ParticleGeometryJob* job = new (memory) ParticleGeometryJob();
        // Held until GeometryJob calls ReleaseParticles, so the arrays outlive the job's use of
        // them.
        job->particles = system->RetainParticlesForRender();
        job->count = n;
        job->settings = renderer->m_Settings;
        job->largestMeshExtent = renderer->m_LargestMeshExtent;
        AllocateJobOutputs(*job, n, system->GetUVModule().enabled);
        FillRenderParameters(*renderer, *system, camera, *job, W);
        // Mesh vertices are written in particle space, so the matrix is kept as the world matrix
        // for DrawMeshParticles. Billboard vertices already include it.
        renderer->m_ParticleToWorld = job->params.L;

        GeometryJobData entry;
        entry.output = &job->output;
        entry.userData = job;
        if (mode == kParticleRenderMesh)
        {
            renderer->SetupMeshParticles(job->mesh, *job->particles);
            const ParticleMeshLayout& layout = job->mesh;
            const uint32_t stride = layout.vertexStride;
            const uint32_t vertices = layout.chunkVertexEnd[layout.chunkCount - 1];
            const uint32_t indices = layout.chunkIndexEnd[layout.chunkCount - 1];
            entry.handle = meshHandle;
            entry.vertexStride = stride;
            entry.vertexCount = vertices;
            entry.indexCount = indices;
            // Renderers with different strides share one buffer, so the offset is rounded up to a
            // whole number of this renderer's vertices: 100 bytes used and a stride of 36 give
            // 108. Billboards all have the same stride and need no rounding.
            meshVertexBytes = (meshVertexBytes + stride - 1) / stride * stride;
            renderer->m_VertexByteOffset = meshVertexBytes;
            renderer->m_IndexByteOffset = meshIndexBytes;
            renderer->m_MeshDraw = layout;
            // The renderer keeps the counts and the format for drawing but not the pointers: those
            // references belong to the job, which may release them at any time.
            for (int m = 0; m < kParticleMaxMeshes; ++m)
            {
                renderer->m_MeshDraw.meshData[m] = nullptr;
                renderer->m_MeshDraw.indices[m] = nullptr;
            }
            meshVertexBytes += vertices * stride;
            meshIndexBytes += indices * 2;
            meshJobs.push_back(entry);
            meshRenderers.push_back(renderer);
        }
        else
        {
            entry.handle = billboardHandle;
            entry.vertexStride = kParticleBillboardStride;
            entry.vertexCount = uint32_t(4 * n);
            entry.indexCount = 0;
            renderer->m_VertexByteOffset = billboardBytes;
            renderer->m_IndexByteOffset = 0;
            renderer->m_MeshDraw.meshCount = 0;
            billboardBytes += uint32_t(4 * kParticleBillboardStride * n);
            largest = std::max(largest, n);
            billboardJobs.push_back(entry);
            billboardRenderers.push_back(renderer);
        }
    }

    // Devices without native quads need triangle indices. Each draw starts at its own vertex
    // offset, so one list beginning at 0 serves all billboard renderers, long enough for the
    // largest of them up to the limit per draw.
    if (!billboardJobs.empty() && !nativeQuads)
    {
        void* memory = VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ParticleGeometryJob), 16);
        ParticleGeometryJob* job = new (memory) ParticleGeometryJob();
        GeometryJobData entry;
        entry.handle = billboardHandle;
        entry.output = &job->output;
        entry.userData = job;
        entry.vertexStride = 1;
        entry.vertexCount = 0;
        entry.indexCount = uint32_t(6 * std::min<size_t>(largest, kParticleMaxQuadsPerDraw));
        billboardJobs.push_back(entry);
    }

    bool scheduled = false;
    if (!meshJobs.empty())
    {
        DynamicVBOChunkHandle chunk;
        device.ScheduleDynamicVBOGeometryJobs(&GeometryJob, meshJobs.data(), int(meshJobs.size()), kPrimitiveTriangles,
                                              &chunk);
        // Jobs scheduled together share one chunk; the byte offsets stored above tell each
        // renderer its part.
        for (ParticleSystemRenderer* renderer : meshRenderers)
            renderer->m_Chunk = chunk;
        scheduled = true;
    }
    device.EndGeometryJob(meshHandle);
    if (!billboardJobs.empty())
    {
        DynamicVBOChunkHandle chunk;
        device.ScheduleDynamicVBOGeometryJobs(&GeometryJob, billboardJobs.data(), int(billboardJobs.size()),
                                              nativeQuads ? kPrimitiveQuads : kPrimitiveTriangles, &chunk);
        for (ParticleSystemRenderer* renderer : billboardRenderers)
            renderer->m_Chunk = chunk;
        scheduled = true;
    }
    device.EndGeometryJob(billboardHandle);
    // The next call waits on this fence before it schedules new jobs on the particle arrays.
    if (scheduled)
        ParticleSystem::SetRenderFence(device.InsertCPUFence());
}

// ---- Drawing.

void ParticleSystemRenderer::DrawMeshParticles(const ChannelAssigns& channels)
{
    const ParticleMeshLayout& layout = m_MeshDraw;
    if (layout.meshCount == 0 || layout.chunkCount == 0 || m_ParticleCount == 0 || layout.format == nullptr)
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    // Mesh particles take the renderer's properties as billboards do.
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    device.SetWorldMatrixAndType(m_ParticleToWorld, 0);
    VertexDeclaration* declaration =
        layout.format->GetVertexDeclaration(ShaderChannelMask(GetPassChannelMask(channels)), nullptr);
    uint32_t vertexStart = 0, indexStart = 0;
    for (int c = 0; c < layout.chunkCount; ++c)
    {
        // The ends are cumulative, so each range is the difference from the previous end: vertex
        // ends 30000 and 50000 make the second draw start at 30000 and cover 20000. Empty ranges
        // are not drawn, but the starts still advance.
        const DynamicVBODrawRange range = {layout.vertexStride, m_VertexByteOffset + vertexStart * layout.vertexStride,
                                           layout.chunkVertexEnd[c] - vertexStart, m_IndexByteOffset + 2 * indexStart,
                                           layout.chunkIndexEnd[c] - indexStart};
        if (range.indexCount != 0)
            device.GetDynamicVBO().DrawChunk(m_Chunk, channels, layout.channelMask, declaration, &range);
        vertexStart = layout.chunkVertexEnd[c];
        indexStart = layout.chunkIndexEnd[c];
    }
}

void ParticleSystemRenderer::DrawBillboards(const ChannelAssigns& channels)
{
    if (m_ParticleCount == 0 || m_Settings.renderMode > kParticleRenderVertical)
        return;
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    const bool nativeQuads = GetGraphicsCapabilities().hasNativeQuads;
    VertexDeclaration* declaration =
        GetMeshVertexFormatManager()
            .GetVertexFormatForChannels(kParticleBillboardChannels)
            ->GetVertexDeclaration(ShaderChannelMask(GetPassChannelMask(channels)), nullptr);
    DynamicVBO& vbo = GraphicsDeviceForMainThread().GetDynamicVBO();
    // Large systems are drawn in parts of at most kParticleMaxQuadsPerDraw quads. Each part moves
    // the vertex offset by 4 vertices per quad and reuses the index list from its beginning.
    for (uint32_t done = 0; done < m_ParticleCount; done += kParticleMaxQuadsPerDraw)
    {
        const uint32_t quads = std::min<uint32_t>(m_ParticleCount - done, kParticleMaxQuadsPerDraw);
        const DynamicVBODrawRange range = {kParticleBillboardStride,
                                           m_VertexByteOffset + done * 4 * kParticleBillboardStride, quads * 4, 0,
                                           nativeQuads ? 0 : quads * 6};
        vbo.DrawChunk(m_Chunk, channels, kParticleBillboardChannels, declaration, &range);
    }
}

void ParticleSystemRenderer::Render(int, const ChannelAssigns& channels)
{
    if (!HasMainThreadGfxDevice())
        return;
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
    {
        BaseRenderer* self = this;
        // Announces this single renderer as visible to the current camera before anything is
        // drawn, so that listeners can act on it first.
        GetGlobalEventCallbacks().visibleRenderers[m_RendererType].Invoke(&self, 1, *camera);
    }
    if (m_Settings.renderMode == kParticleRenderMesh)
        DrawMeshParticles(channels);
    else
    {
        // Billboard corners are already in world space, hence the identity.
        GraphicsDeviceForMainThread().SetWorldMatrixAndType(Matrix4x4f::identity, 0);
        DrawBillboards(channels);
    }
}

void ParticleSystemRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                            const ChannelAssigns& channels)
{
    if (count <= 0 || !HasMainThreadGfxDevice())
        return;
    // Mesh particles go first because each of them sets its own world matrix. The identity is then
    // set once for all billboards, so the two kinds are not drawn in the order of the node list.
    for (int i = 0; i < count; ++i)
    {
        auto* renderer = static_cast<ParticleSystemRenderer*>(queue.GetNode(nodeIndices[i]).renderer);
        if (renderer->m_Settings.renderMode == kParticleRenderMesh)
            renderer->DrawMeshParticles(channels);
    }
    GraphicsDeviceForMainThread().SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    for (int i = 0; i < count; ++i)
    {
        auto* renderer = static_cast<ParticleSystemRenderer*>(queue.GetNode(nodeIndices[i]).renderer);
        if (renderer->m_Settings.renderMode != kParticleRenderMesh)
            renderer->DrawBillboards(channels);
    }
}

void RegisterParticleSystemRendererClassCallbacks()
{
    RegisterClassCallbacks(ParticleSystemRenderer::kClassID, &InitializeParticleSystemRendererClass,
                           &PostInitializeParticleSystemRendererClass, nullptr, &CleanupParticleSystemRendererClass);
}
