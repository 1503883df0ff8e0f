// The emission shapes: a point and a start direction per particle, drawn in
// the shape's space from the module's own generator, then scaled and carried
// into simulation space. The mesh shapes sample a table of the mesh's
// triangles, kept in step with the mesh by its change notifications.
#include <algorithm>
#include <cmath>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/SkinDeformation.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/TriangleStrip.h"
#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
const float kTwoPi = 6.28318530717958647692f;

// Maps a draw to an angle running backwards: 0 gives a full turn and 0.25 gives three quarters of
// one. Using u directly would spread the angles as evenly but change what a given seed produces.
float Phi(float u)
{
    return (1.0f - u) * kTwoPi;
}

float Length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3f Scale(const Vector3f& v, float s)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}

// One drawn start in the shape's own space, before scale and matrix. The direction need not have
// unit length, because ApplySample normalizes it; randomDirection asks ApplySample to replace it
// with a draw over the whole sphere.
struct ShapeSample
{
    Vector3f point;
    Vector3f direction;
    bool randomDirection;
};

// Wraps the module's generator by reference, so draws advance the module's own state and the next
// emission carries on from there. The order of U() calls decides which value lands where, so
// reordering them changes the particles a seed gives.
class Draws
{
public:
    explicit Draws(XorShiftRandom& random) : m_Random(random) {}
    float U() { return RandomFloat01(m_Random.Next()); }

private:
    XorShiftRandom& m_Random;
};

// Point on (or in, with rho < 1) a sphere of radius r from z and phi draws.
Vector3f SpherePoint(float r, float u1, float u2, float rho)
{
    // An even draw of z, with an even angle around it, covers the sphere's surface evenly instead
    // of crowding the poles. u1 = 0.25 gives z = 0.5 and a ring radius k of about 0.866.
    const float z = 1.0f - 2.0f * u1;
    const float phi = Phi(u2);
    // Rounding can push 1 - z * z slightly below zero near the poles; the max keeps the square
    // root from returning NaN.
    const float k = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return Scale(Vector3f(k * std::cos(phi), k * std::sin(phi), z), r * rho);
}

// The unit vector of (c, s), or zero when too short.
void NormalizedRim(float phi, float& c, float& s)
{
    c = std::cos(phi);
    s = std::sin(phi);
    const float len = std::sqrt(c * c + s * s);
    if (len > 1e-5f)
    {
        c /= len;
        s /= len;
    }
    else
        c = s = 0.0f;
}
// Turns a sample into particle i's position offset and direction.
void ApplySample(Draws& draw, const ShapeSample& sample, ParticleSystemParticles& ps, size_t i, const Matrix4x4f& M,
                 const Vector3f& S, bool setAxis)
{
    Vector3f d = sample.direction;
    // These two draws come after the shape's own draws and happen only when asked for, so toggling
    // the flag shifts the random sequence of the particles that follow.
    if (sample.randomDirection)
    {
        const float z = 1.0f - 2.0f * draw.U();
        const float phi = Phi(draw.U());
        const float k = std::sqrt(std::max(0.0f, 1.0f - z * z));
        d = Vector3f(k * std::cos(phi), k * std::sin(phi), z);
    }
    const float len = Length(d);
    // A direction too short to normalize becomes zero, which leaves the particle with zero
    // velocity rather than a division by almost nothing.
    d = len > 1e-5f ? Scale(d, 1.0f / len) : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f& p = sample.point;
    // The shape scale stretches the point but not the direction. The result is an offset, added to
    // the position the particle already has, so that position must be set before this runs.
    const Vector3f o = M.MultiplyVector3(Vector3f(p.x * S.x, p.y * S.y, p.z * S.z));
    Vector3f& position = ps.position[i];
    position = Vector3f(position.x + o.x, position.y + o.y, position.z + o.z);
    // Only the length of the existing velocity is kept, as the start speed; its direction is
    // replaced. A speed written after this step would miss the shape's direction.
    ps.velocity[i] = M.MultiplyVector3(Scale(d, Length(ps.velocity[i])));
    if (ps.usesAxisOfRotation && setAxis)
    {
        // A quarter turn of the direction in the xy plane gives an axis perpendicular to it. When
        // the direction runs almost along z, the offset is turned the same way instead, and the y
        // axis is the last resort. For d = (0, 0, 1) and o = (2, 0, 0) the axis is (0, 2, 0),
        // normalized to (0, 1, 0).
        Vector3f axis(-d.y, d.x, 0.0f);
        if (axis.x * axis.x + axis.y * axis.y <= 0.01f)
            axis = Vector3f(-o.y, o.x, 0.0f);
        if (axis.x * axis.x + axis.y * axis.y <= 0.01f)
            axis = Vector3f(0.0f, 1.0f, 0.0f);
        // The tests above leave an axis longer than 0.1, so this division is well defined.
        ps.axisOfRotation[i] = Scale(axis, 1.0f / Length(axis));
    }
}

// The vertex channels a mesh shape reads; positions must be three floats,
// normals and colours are optional.
struct MeshVertexReader
{
    // Raw pointers into the vertex data given to Open; the reader owns nothing and must not
    // outlive that data.
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    const uint8_t* normals = nullptr;
    uint32_t normalStride = 0;
    const uint8_t* colors = nullptr;
    uint32_t colorStride = 0;
    uint32_t vertexCount = 0;
    // Null means positions and normals are read as stored, without bones.
    const SkinMeshInfo* skin = nullptr;

    // Fails when there is no data or no usable position channel. An unsuitable normal or colour
    // channel just leaves its pointer null: Normal then returns zero, and SampleMesh takes the
    // triangle's colour.
    bool Open(const VertexData& data, bool useColors, const SkinMeshInfo* skinning = nullptr)
    {
        // Influences are indexed by mesh vertex, so a skinning record is taken only if its vertex
        // count matches the data; otherwise the unskinned vertices are used.
        skin = skinning != nullptr && skinning->boneCount > 0 && skinning->influences != nullptr &&
                       skinning->cachedPose != nullptr && uint32_t(skinning->vertexCount) == data.GetVertexCount()
                   ? skinning
                   : nullptr;
        vertexCount = data.GetVertexCount();
        const uint8_t* base = data.GetDataPtr();
        if (base == nullptr)
            return false;
        auto channel = [&](ShaderChannel c, VertexChannelFormat format, int dimension, const uint8_t*& out,
                           uint32_t& stride) {
            const ChannelInfo& info = data.GetChannel(int(c));
            // More components than asked for are fine, since the readers take just the first ones;
            // a different format is refused because the bytes are reinterpreted directly.
            if (!info.IsValid() || info.format != uint8_t(format) || info.dimension < dimension)
                return;
            out = base + data.GetStream(info.stream).offset + info.offset;
            stride = data.GetStream(info.stream).stride;
        };
        channel(ShaderChannel::Position, VertexChannelFormat::Float32, 3, positions, positionStride);
        channel(ShaderChannel::Normal, VertexChannelFormat::Float32, 3, normals, normalStride);
        if (useColors)
            channel(ShaderChannel::Color, VertexChannelFormat::UNorm8, 4, colors, colorStride);
        return positions != nullptr;
    }
    // Does not check v: the caller must pass an index below vertexCount, after Open has succeeded.
    // The triangle table holds only indices tested that way.
    Vector3f Position(uint32_t v) const
    {
        const float* f = reinterpret_cast<const float*>(positions + size_t(v) * positionStride);
        const Vector3f p(f[0], f[1], f[2]);
        return skin != nullptr ? Skinned(v, p, true) : p;
    }
    Vector3f Normal(uint32_t v) const
    {
        if (normals == nullptr)
            return Vector3f(0.0f, 0.0f, 0.0f);
        const float* f = reinterpret_cast<const float*>(normals + size_t(v) * normalStride);
        const Vector3f n(f[0], f[1], f[2]);
        return skin != nullptr ? Skinned(v, n, false) : n;
    }
    // The weighted bone matrices of vertex v applied to a point or a direction.
    Vector3f Skinned(uint32_t v, const Vector3f& value, bool point) const
    {
        const Matrix4x4f* bones = skin->cachedPose;
        // A bone index outside the pose is skipped, and its weight is not shared among the others.
        auto apply = [&](int32_t bone, float weight, Vector3f& sum) {
            if (bone < 0 || bone >= skin->boneCount)
                return;
            const Vector3f moved = point ? bones[bone].MultiplyPoint3(value) : bones[bone].MultiplyVector3(value);
            sum = Vector3f(sum.x + moved.x * weight, sum.y + moved.y * weight, sum.z + moved.z * weight);
        };
        Vector3f sum(0.0f, 0.0f, 0.0f);
        // The layout of influences depends on bonesPerVertex: with one bone it is a plain array of
        // indices with an implied weight of 1, with two it is index and weight pairs, and other
        // values are read as four of each.
        if (skin->bonesPerVertex == 1)
            apply(static_cast<const int32_t*>(skin->influences)[v], 1.0f, sum);
        else if (skin->bonesPerVertex == 2)
        {
            const BoneInfluence2& b = static_cast<const BoneInfluence2*>(skin->influences)[v];
            apply(b.boneIndex[0], b.weight[0], sum);
            apply(b.boneIndex[1], b.weight[1], sum);
        }
        else
        {
            const BoneInfluence& b = static_cast<const BoneInfluence*>(skin->influences)[v];
            for (int k = 0; k < 4; ++k)
                apply(b.boneIndex[k], b.weight[k], sum);
        }
        return sum;
    }
    // Call this only when colors is not null; it does not test the pointer.
    const uint8_t* Color(uint32_t v) const { return colors + size_t(v) * colorStride; }
};

// Red goes in the lowest byte, the order SampleMesh uses for vertex colours and StartOnMesh walks
// by channel. Red 255, green 128, blue 0, alpha 255 packs to 0xFF0080FF.
uint32_t PackColor(const ColorRGBA32& c)
{
    return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16) | (uint32_t(c.a) << 24);
}

// Adding 0.5 rounds to the nearest byte instead of down: 0.5 gives 128, and 1.0 gives 255.5, cut
// to 255.
uint8_t ColorByte(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Draws a point, normal and colour on the mesh (table not empty).
void SampleMesh(const ShapeModule& shape, const MeshVertexReader& mesh, Draws& draw, XorShiftRandom& random,
                Vector3f& point, Vector3f& normal, uint32_t& color)
{
    const auto& table = shape.triangleTable;
    const size_t n = table.size();
    if (shape.placementMode == kMeshPlacementVertex)
    {
        const uint32_t q = random.Next();
        // Picks one of the 3n triangle corners, ignoring area, so a vertex shared by many
        // triangles comes up more often. With 2 triangles and q = 11, k is 5: triangle 1, corner
        // 2. The 64-bit product keeps 3n from overflowing.
        const uint64_t k = uint64_t(q) % (3u * uint64_t(n));
        const ShapeTriangle& entry = table[size_t(k / 3)];
        const uint32_t v = entry.indices[k % 3];
        point = mesh.Position(v);
        normal = mesh.Normal(v);
        if (mesh.colors != nullptr)
        {
            const uint8_t* c = mesh.Color(v);
            color = uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24);
        }
        else
            color = entry.color;
        return;
    }
    const float u0 = draw.U();
    // Picks a triangle with a chance in proportion to its area by walking the running sum up to
    // target. Areas 4, 3 and 1 with u0 = 0.25 give target 6; the sums go 4, 7, so entry 1 is
    // taken. The table is sorted largest first, which keeps the walk short.
    const float target = (1.0f - u0) * shape.totalArea;
    // The fallback is the largest triangle. totalArea was summed in another order than this walk,
    // so rounding may leave the sum just short of target.
    size_t chosen = 0;
    float sum = 0.0f;
    for (size_t e = 0; e < n; ++e)
    {
        sum += table[e].area;
        if (sum >= target)
        {
            chosen = e;
            break;
        }
    }
    const ShapeTriangle& entry = table[chosen];
    float u1 = draw.U();
    float u2 = draw.U();
    // Two free draws cover a square, and half of it lies outside the triangle. Folding that half
    // back keeps the spread even without drawing again: 0.8 and 0.6 become 0.2 and 0.4, leaving u3
    // = 0.4.
    if (u1 + u2 > 1.0f)
    {
        u1 = 1.0f - u1;
        u2 = 1.0f - u2;
    }
    float u3 = 1.0f - u1 - u2;
    if (shape.placementMode == kMeshPlacementEdge)
    {
        // Bit 0 picks the edge from vertex 0 to 2; otherwise bit 1 picks
        // between the other two.
        const uint32_t q = random.Next();
        // The point is moved onto an edge by giving half of the dropped corner's weight to each of
        // the other two, so the weights still add up to 1. Weights 0.2, 0.4, 0.4 on the edge from
        // 0 to 2 become 0.4, 0, 0.6.
        float w0, w1, w2;
        if (q & 1u)
        {
            w0 = u1 + u2 / 2.0f;
            w1 = 0.0f;
            w2 = u3 + u2 / 2.0f;
        }
        else if (q & 2u)
        {
            w0 = 0.0f;
            w1 = u2 + u1 / 2.0f;
            w2 = u3 + u1 / 2.0f;
        }
        else
        {
            w0 = u1 + u3 / 2.0f;
            w1 = u2 + u3 / 2.0f;
            w2 = 0.0f;
        }
        u1 = w0;
        u2 = w1;
        u3 = w2;
    }
    const uint32_t i0 = entry.indices[0], i1 = entry.indices[1], i2 = entry.indices[2];
    const Vector3f P0 = mesh.Position(i0), P1 = mesh.Position(i1), P2 = mesh.Position(i2);
    const Vector3f N0 = mesh.Normal(i0), N1 = mesh.Normal(i1), N2 = mesh.Normal(i2);
    point = Vector3f(u1 * P0.x + u2 * P1.x + u3 * P2.x, u1 * P0.y + u2 * P1.y + u3 * P2.y,
                     u1 * P0.z + u2 * P1.z + u3 * P2.z);
    // The blended normal is not normalized here; ApplySample does that for the direction.
    normal = Vector3f(u1 * N0.x + u2 * N1.x + u3 * N2.x, u1 * N0.y + u2 * N1.y + u3 * N2.y,
                      u1 * N0.z + u2 * N1.z + u3 * N2.z);
    if (mesh.colors != nullptr)
    {
        const uint8_t* c0 = mesh.Color(i0);
        const uint8_t* c1 = mesh.Color(i1);
        const uint8_t* c2 = mesh.Color(i2);
        // Cleared first because the channels are merged in with OR, and the caller passes in
        // white.
        color = 0;
        for (int ch = 0; ch < 4; ++ch)
        {
            const float v = u1 * (float(c0[ch]) / 255.0f) + u2 * (float(c1[ch]) / 255.0f) + u3 * (float(c2[ch]) / 255.0f);
            color |= uint32_t(ColorByte(v)) << (8 * ch);
        }
    }
    else
        color = entry.color;
}

// Starts zeroed, so materialColor is null until something fills it in; BuildTriangleTable then
// leaves the triangles white.
ParticleMaterialServices s_MaterialServices = {};

} // namespace

// Hands out the shared table itself for the caller to fill. Material colours are stored in the
// triangle table as it is built, so a service set later does not reach tables that already exist.
ParticleMaterialServices& GetParticleMaterialServices()
{
    return s_MaterialServices;
}

// A nonzero seed in the settings makes the shape's draws repeatable. Zero means automatic, so it
// cannot be used as a fixed seed.
void ShapeModule::ResetSeed(const ParticleSystemMainSettings& settings)
{
    random.Seed(settings.randomSeed != 0 ? settings.randomSeed : NextAutoRandomSeed());
}

void ShapeModule::CheckConsistency()
{
    type = std::clamp(type, int32_t(0), int32_t(kShapeSkinnedMeshRenderer));
    placementMode = std::clamp(placementMode, int32_t(0), int32_t(2));
    angle = std::clamp(angle, 0.0f, 90.0f);
    // The test is negated so that a NaN fails it and is replaced too; the length and box sizes
    // below use the same form.
    if (!(radius > 0.01f))
        radius = 0.01f;
    if (!(length > 0.0f))
        length = 0.0f;
    if (!(boxX > 0.0f))
        boxX = 0.0f;
    if (!(boxY > 0.0f))
        boxY = 0.0f;
    if (!(boxZ > 0.0f))
        boxZ = 0.0f;
    arc = std::clamp(arc, 0.0f, 360.0f);
    // The upper limit is known only once a mesh is cached. UpdateCachedMesh applies the same clamp
    // when it finds one, and a mesh with no submeshes gives index 0.
    if (cachedMesh != nullptr)
        m_MeshMaterialIndex =
            std::clamp(m_MeshMaterialIndex, int32_t(0), std::max(int32_t(cachedMesh->GetSubMeshCount()) - 1, int32_t(0)));
}

// Places the particles from index from up to the end. They must already have a position, which is
// added to, and a velocity, whose length becomes the speed. An unknown type leaves them untouched.
void ShapeModule::Start(const ParticleSystemMainSettings&, const ParticleSystemState& state,
                        ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from, bool setAxis)
{
    if (type < 0 || type > kShapeSkinnedMeshRenderer)
        return;
    if (IsMeshShape())
    {
        StartOnMesh(state, ps, M, from, setAxis);
        return;
    }

    // Degrees to radians: an angle of 30 gives sA = 0.5 and cA of about 0.866.
    const float a = angle / 360.0f * kTwoPi;
    const float sA = std::sin(a);
    const float cA = std::cos(a);
    const float arcRad = arc / 360.0f * kTwoPi;
    const Vector3f S = state.shapeScale;
    Draws draw(random);

    const size_t count = ps.GetParticleCount();
    for (size_t i = from; i < count; ++i)
    {
        // Starts from the origin facing forward, so a case that sets nothing still gives a valid
        // sample.
        ShapeSample sample = {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), randomDirection};
        switch (type)
        {
            case kShapeSphereVolume:
            case kShapeHemisphereVolume:
            {
                // The draws go into named values one statement at a time, because C++ does not fix
                // the order in which function arguments are evaluated.
                const float u1 = draw.U();
                const float u2 = draw.U();
                const float u3 = draw.U();
                // The cube root spreads points evenly through the volume: u3 = 0.125 gives half
                // the radius, and that inner ball holds an eighth of the volume. Using u3 directly
                // would crowd the centre.
                sample.point = SpherePoint(radius, u1, u2, std::cbrt(u3));
                // The lower half is mirrored up rather than drawn again, so a hemisphere uses as
                // many draws as a sphere.
                if (type == kShapeHemisphereVolume)
                    sample.point.z = std::fabs(sample.point.z);
                sample.direction = sample.point;
                break;
            }
            case kShapeSphereSurface:
            case kShapeHemisphereSurface:
            {
                const float u1 = draw.U();
                const float u2 = draw.U();
                sample.point = SpherePoint(radius, u1, u2, 1.0f);
                if (type == kShapeHemisphereSurface)
                    sample.point.z = std::fabs(sample.point.z);
                sample.direction = sample.point;
                break;
            }
            case kShapeConeBase:
            case kShapeConeBaseEdge:
            {
                float c, s, rho;
                if (type == kShapeConeBase)
                {
                    const float phi = Phi(draw.U());
                    // The square root does for a disc what the cube root does for a ball: a draw
                    // of 0.75 gives 0.5, half the radius, which encloses a quarter of the area.
                    rho = std::sqrt(1.0f - draw.U());
                    c = std::cos(phi);
                    s = std::sin(phi);
                }
                else
                {
                    NormalizedRim(Phi(draw.U()), c, s);
                    rho = 1.0f;
                }
                sample.point = Vector3f(radius * rho * c, radius * rho * s, 0.0f);
                // The lean grows with the distance from the centre: the middle goes straight along
                // z, and the rim leans out by the full angle.
                sample.direction = Vector3f(sA * rho * c, sA * rho * s, cA);
                if (randomDirection)
                {
                    // A random direction inside the cone.
                    const float psi = Phi(draw.U());
                    // Drawn apart from the point's own angle and radius, so a particle at the rim
                    // may lean inwards.
                    const float kappa = std::sqrt(1.0f - draw.U());
                    sample.direction = Vector3f(sA * kappa * std::cos(psi), sA * kappa * std::sin(psi), cA);
                }
                // The cone has dealt with the flag itself. Left set, ApplySample would overwrite
                // the direction with one from the whole sphere.
                sample.randomDirection = false;
                break;
            }
            case kShapeBoxVolume:
            {
                const float u1 = draw.U();
                const float u2 = draw.U();
                const float u3 = draw.U();
                // Centres the box on the origin: boxX = 2 and u1 = 0.25 give x = 0.5.
                sample.point = Vector3f(boxX * (0.5f - u1), boxY * (0.5f - u2), boxZ * (0.5f - u3));
                sample.direction = Vector3f(0.0f, 0.0f, 1.0f);
                break;
            }
            case kShapeConeVolume:
            case kShapeConeVolumeEdge:
            {
                float c, s, rho, along;
                if (type == kShapeConeVolume)
                {
                    const float phi = Phi(draw.U());
                    rho = std::sqrt(1.0f - draw.U());
                    along = draw.U();
                    c = std::cos(phi);
                    s = std::sin(phi);
                }
                else
                {
                    NormalizedRim(Phi(draw.U()), c, s);
                    rho = 1.0f;
                    along = draw.U();
                }
                const Vector3f b(radius * rho * c, radius * rho * s, 0.0f);
                const Vector3f D(sA * rho * c, sA * rho * s, cA);
                const float len = Length(D);
                sample.point = b;
                // At an angle of 90 the centre of the cone has almost no direction left, so its
                // point stays on the base instead of being divided by a tiny length.
                if (len > 1e-5f)
                {
                    // Moves the point from the base along its own direction by a share of length,
                    // measured along the slanted line and not along z.
                    const float k = length * along / len;
                    sample.point = Vector3f(b.x + D.x * k, b.y + D.y * k, b.z + D.z * k);
                }
                sample.direction = D;
                break;
            }
            case kShapeDisc:
            {
                // The arc narrows only the two disc shapes; an arc of 90 keeps the points in the
                // first quarter turn.
                const float theta = arcRad * (1.0f - draw.U());
                const float u2 = draw.U();
                // Blends straight from radius down to nearly zero without a square root, so points
                // lie denser towards the centre than on the cone's base.
                const float rho = 1e-5f * u2 + radius * (1.0f - u2);
                sample.point = Vector3f(rho * std::cos(theta), rho * std::sin(theta), 0.0f);
                sample.direction = sample.point;
                break;
            }
            case kShapeDiscEdge:
            {
                const float theta = arcRad * (1.0f - draw.U());
                sample.point = Vector3f(radius * std::cos(theta), radius * std::sin(theta), 0.0f);
                sample.direction = sample.point;
                break;
            }
            case kShapeLine:
                // Runs along x from -radius to radius, with the particles leaving along y.
                sample.point = Vector3f(radius * (1.0f - 2.0f * draw.U()), 0.0f, 0.0f);
                sample.direction = Vector3f(0.0f, 1.0f, 0.0f);
                break;
            default:
                break;
        }

        ApplySample(draw, sample, ps, i, M, S, setAxis);
    }
}

// Samples the mesh data that PrepareMesh acquired, so PrepareMesh must come first. SampleMesh
// receives both the generator and its wrapper; they share one state, so their draws form a single
// sequence.
void ShapeModule::StartOnMesh(const ParticleSystemState& state, ParticleSystemParticles& ps, const Matrix4x4f& M,
                              size_t from, bool setAxis)
{
    // Without a sampled mesh the particles keep the Initial module's start
    // (emitter origin, forward) and nothing is drawn.
    if (cachedMesh == nullptr || sharedMeshData == nullptr || triangleTable.empty())
        return;
    MeshVertexReader mesh;
    if (!mesh.Open(sharedMeshData->m_VertexData, m_UseMeshColors, skinningRecord))
        return;
    Draws draw(random);
    const size_t count = ps.GetParticleCount();
    for (size_t i = from; i < count; ++i)
    {
        Vector3f point, normal;
        uint32_t color = 0xFFFFFFFFu;
        SampleMesh(*this, mesh, draw, random, point, normal, color);
        // The push along the normal is applied in mesh space, so the shape scale and the matrix
        // act on it too.
        const Vector3f offset = Scale(normal, m_MeshNormalOffset);
        const ShapeSample sample = {Vector3f(point.x + offset.x, point.y + offset.y, point.z + offset.z), normal,
                                    randomDirection};
        ApplySample(draw, sample, ps, i, M, state.shapeScale, setAxis);
        uint32_t& c = ps.color[i];
        uint32_t tinted = 0;
        for (int ch = 0; ch < 4; ++ch)
        {
            const uint32_t a = (c >> (8 * ch)) & 0xFFu;
            const uint32_t m = (color >> (8 * ch)) & 0xFFu;
            // Multiplies two bytes without a division. Adding 1 to m makes 255 leave the channel
            // unchanged: 200 with 255 stays 200, 200 with 127 gives 100, and 0 gives 0.
            tinted |= ((a * (m + 1)) >> 8) << (8 * ch);
        }
        c = tinted;
    }
}

// ---- Mesh bookkeeping

ShapeModule::~ShapeModule()
{
    ReleaseMesh();
}

// Looks the renderer up by id on each call, so one that no longer resolves gives null. A skinned
// renderer answers with its root bone, not with its game object's transform.
Transform* ShapeModule::GetRendererEmitterTransform() const
{
    if (!enabled)
        return nullptr;
    if (type == kShapeMeshRenderer)
    {
        MeshRenderer* renderer = PPtr<MeshRenderer>::FromInstanceID(m_MeshRenderer).Get();
        GameObject* gameObject = renderer != nullptr ? renderer->GetGameObjectPtr() : nullptr;
        return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    }
    if (type == kShapeSkinnedMeshRenderer)
    {
        SkinnedMeshRenderer* renderer = PPtr<SkinnedMeshRenderer>::FromInstanceID(m_SkinnedMeshRenderer).Get();
        return renderer != nullptr ? renderer->GetActualRootBone() : nullptr;
    }
    return nullptr;
}

// Finds the mesh afresh for the current type, then refreshes the bounds, the material index and
// the triangle table that depend on it. cachedMesh may be null again afterwards, since
// BuildTriangleTable rejects some meshes.
void ShapeModule::UpdateCachedMesh()
{
    cachedMesh = nullptr;
    cachedBounds = AABB::zero;
    if (type == kShapeMeshRenderer)
    {
        if (MeshRenderer* renderer = PPtr<MeshRenderer>::FromInstanceID(m_MeshRenderer).Get())
        {
            // The renderer refreshes its own cached mesh first, so that the next line does not
            // pick up an old one.
            renderer->UpdateCachedMesh();
            cachedMesh = renderer->GetCachedMesh();
            renderer->GetWorldAABB(cachedBounds);
        }
    }
    else if (type == kShapeSkinnedMeshRenderer)
    {
        if (SkinnedMeshRenderer* renderer = PPtr<SkinnedMeshRenderer>::FromInstanceID(m_SkinnedMeshRenderer).Get())
        {
            cachedMesh = renderer->GetMesh();
            renderer->GetWorldAABB(cachedBounds);
        }
    }
    else if ((cachedMesh = PPtr<Mesh>::FromInstanceID(m_Mesh).Get()) != nullptr)
        cachedBounds = cachedMesh->GetBounds();
    if (cachedMesh != nullptr)
    {
        // Registers for the mesh's change notifications, which keep the table in step; a module
        // without an owner does not register.
        if (owner != nullptr)
            cachedMesh->AddUser(meshUserNode);
        const int32_t last = int32_t(cachedMesh->GetSubMeshCount()) - 1;
        m_MeshMaterialIndex = std::clamp(m_MeshMaterialIndex, int32_t(0), std::max(last, int32_t(0)));
    }
    BuildTriangleTable();
}

void ShapeModule::BuildTriangleTable()
{
    // Emptied before any early return, so a failed build leaves an empty table, which StartOnMesh
    // takes as nothing to sample.
    triangleTable.clear();
    totalArea = 0.0f;
    if (cachedMesh == nullptr)
        return;
    const uint32_t submeshCount = cachedMesh->GetSubMeshCount();
    uint32_t first = 0, end = submeshCount;
    if (m_UseMeshMaterialIndex)
    {
        first = uint32_t(std::max(m_MeshMaterialIndex, int32_t(0)));
        // An index past the last submesh gives an empty range: index 3 with 2 submeshes yields
        // first 3 and end 2, and neither loop runs.
        end = std::min(first + 1, submeshCount);
    }
    // First pass: every considered submesh must be triangles or a strip with indices.
    size_t total = 0;
    for (uint32_t i = first; i < end; ++i)
    {
        const SubMesh& sub = cachedMesh->GetSubMesh(i);
        const uint16_t* indices = cachedMesh->GetSubMeshIndices(i);
        if (indices == nullptr || (sub.topology != kPrimitiveTriangles && sub.topology != kPrimitiveTriangleStrip))
        {
            // One unusable submesh rejects the whole mesh, before a single triangle has been
            // added.
            cachedMesh = nullptr;
            return;
        }
        total += sub.topology == kPrimitiveTriangles ? sub.indexCount / 3 : CountStripTriangles(indices, sub.indexCount);
    }
    MeshVertexReader vertices;
    // Opened without skinning, so areas are measured on the stored vertices. A pose that stretches
    // a triangle does not change how often it is picked.
    if (!vertices.Open(cachedMesh->GetVertexData(), false))
        return;
    const Renderer* renderer = nullptr;
    if (m_UseMeshColors && type == kShapeMeshRenderer)
        renderer = PPtr<MeshRenderer>::FromInstanceID(m_MeshRenderer).Get();
    else if (m_UseMeshColors && type == kShapeSkinnedMeshRenderer)
        renderer = PPtr<SkinnedMeshRenderer>::FromInstanceID(m_SkinnedMeshRenderer).Get();
    // total is an upper bound, as triangles with bad indices are skipped below.
    triangleTable.reserve(total);
    dynamic_array<uint16_t, kMemTempAlloc> strip;
    for (uint32_t i = first; i < end; ++i)
    {
        // White stays if there is no renderer, no material slot for this submesh, no service or no
        // colour from it. In StartOnMesh white leaves the particle's colour as it was.
        uint32_t color = 0xFFFFFFFFu;
        ColorRGBAf materialColor;
        if (renderer != nullptr && int(i) < renderer->GetMaterialCount() && s_MaterialServices.materialColor != nullptr &&
            s_MaterialServices.materialColor(renderer->GetMaterial(int(i)), materialColor))
            color = PackColor(ColorRGBAfToColorRGBA32(materialColor));
        const SubMesh& sub = cachedMesh->GetSubMesh(i);
        const uint16_t* indices = cachedMesh->GetSubMeshIndices(i);
        // Drops a trailing partial triangle: 11 indices are cut to 9.
        size_t indexCount = sub.indexCount - sub.indexCount % 3;
        if (sub.topology == kPrimitiveTriangleStrip)
        {
            // A strip is expanded into a plain triangle list, so the loop below handles both
            // layouts. The buffer is reused, and indices points into it until the next strip.
            strip.resize(3 * CountStripTriangles(indices, sub.indexCount));
            StripToTriangles(indices, sub.indexCount, strip.data());
            indices = strip.data();
            indexCount = strip.size();
        }
        for (size_t k = 0; k + 2 < indexCount; k += 3)
        {
            const uint16_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
            // A triangle naming a vertex the mesh lacks would be read out of bounds.
            if (i0 >= vertices.vertexCount || i1 >= vertices.vertexCount || i2 >= vertices.vertexCount)
                continue;
            const Vector3f P0 = vertices.Position(i0), P1 = vertices.Position(i1), P2 = vertices.Position(i2);
            const Vector3f a(P1.x - P0.x, P1.y - P0.y, P1.z - P0.z);
            const Vector3f b(P2.x - P0.x, P2.y - P0.y, P2.z - P0.z);
            const Vector3f c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            // The cross product's length is twice the area: edges (2, 0, 0) and (0, 3, 0) give (0,
            // 0, 6), so the area is 3.
            ShapeTriangle entry = {color, Length(c) / 2.0f, {i0, i1, i2}, 0};
            triangleTable.push_back(entry);
            totalArea += entry.area;
        }
    }
    // Largest first, for the area walk in SampleMesh.
    std::sort(triangleTable.begin(), triangleTable.end(),
              [](const ShapeTriangle& x, const ShapeTriangle& y) { return x.area > y.area; });
}

// Acquires what StartOnMesh reads and holds it until ReleaseMesh. While it is held, further calls
// return at once, so a changed mesh or pose is picked up only after a release.
void ShapeModule::PrepareMesh(const Matrix4x4f& worldToLocal)
{
    if (!IsMeshShape() || sharedMeshData != nullptr)
        return;
    // If the renderer is gone, its mesh must not be sampled any longer, even if the mesh itself
    // still exists.
    if ((type == kShapeMeshRenderer && PPtr<MeshRenderer>::FromInstanceID(m_MeshRenderer).Get() == nullptr) ||
        (type == kShapeSkinnedMeshRenderer &&
         PPtr<SkinnedMeshRenderer>::FromInstanceID(m_SkinnedMeshRenderer).Get() == nullptr))
    {
        cachedMesh = nullptr;
        cachedBounds = AABB::zero;
    }
    if (cachedMesh == nullptr)
        UpdateCachedMesh();
    // Tested again because UpdateCachedMesh may have found no mesh or rejected it. The search is
    // then repeated on the next call.
    if (cachedMesh == nullptr)
        return;
    // This reference is given back in ReleaseMesh.
    sharedMeshData = cachedMesh->AcquireSharedMeshData();
    if (type == kShapeSkinnedMeshRenderer)
        if (SkinnedMeshRenderer* renderer = PPtr<SkinnedMeshRenderer>::FromInstanceID(m_SkinnedMeshRenderer).Get())
        {
            skinningRecord = renderer->PrepareSkinForSampling(worldToLocal);
            // The bone matrices may come from a job: ready before the update job reads them.
            if (skinningRecord != nullptr)
                SyncFence(skinningRecord->dependsOn);
        }
}

// Gives back the vertex data and the skinning record together. Clearing both pointers lets the
// next PrepareMesh acquire again and keeps the destructor from releasing twice.
void ShapeModule::ReleaseMesh()
{
    if (sharedMeshData != nullptr)
        ThreadSharedObject::Release(sharedMeshData, kMemVertexData);
    sharedMeshData = nullptr;
    FreeSkinMeshInfo(skinningRecord);
    skinningRecord = nullptr;
}

// Indices, areas and their order may all have changed, so the table is rebuilt as a whole.
void ShapeModule::OnMeshModified()
{
    BuildTriangleTable();
}

// Lets go of the mesh entirely: the held data, the notification link, the bounds and the table.
// With cachedMesh null, StartOnMesh returns early until PrepareMesh finds another mesh.
void ShapeModule::OnMeshDeleted()
{
    ReleaseMesh();
    meshUserNode.Unlink();
    cachedMesh = nullptr;
    cachedBounds = AABB::zero;
    triangleTable.clear();
    totalArea = 0.0f;
}

// The same teardown for a mesh that may still exist; a later PrepareMesh can find it again through
// the stored id.
void ShapeModule::DetachFromMesh()
{
    OnMeshDeleted();
}

template<class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(type, "type");
    transfer.Transfer(radius, "radius");
    transfer.Transfer(angle, "angle");
    transfer.Transfer(length, "length");
    transfer.Transfer(boxX, "boxX");
    transfer.Transfer(boxY, "boxY");
    transfer.Transfer(boxZ, "boxZ");
    transfer.Transfer(arc, "arc");
    transfer.Transfer(placementMode, "placementMode");
    TransferModuleReference<MeshReferenceTag>(m_Mesh, "m_Mesh", transfer);
    TransferModuleReference<MeshRendererReferenceTag>(m_MeshRenderer, "m_MeshRenderer", transfer);
    TransferModuleReference<SkinnedMeshRendererReferenceTag>(m_SkinnedMeshRenderer, "m_SkinnedMeshRenderer", transfer);
    transfer.Transfer(m_MeshMaterialIndex, "m_MeshMaterialIndex");
    transfer.Transfer(m_MeshNormalOffset, "m_MeshNormalOffset");
    transfer.Transfer(m_UseMeshMaterialIndex, "m_UseMeshMaterialIndex");
    transfer.Transfer(m_UseMeshColors, "m_UseMeshColors");
    // Must be read before the version step below; otherwise the stored value would overwrite the
    // one set there for old cones.
    transfer.Transfer(randomDirection, "randomDirection");
    transfer.Align();
    // Old data had no random direction flag: its cone always scattered.
    if (transfer.IsVersionSmallerOrEqual(1) && type == kShapeConeBase)
        randomDirection = true;
}

VELMO_INSTANTIATE_MODULE_TRANSFERS(ShapeModule)

void ShapeModule::CalculateProceduralBounds(Vector3f& boundsMin, Vector3f& boundsMax, const Vector3f& S,
                                            const Vector2f& travel) const
{
    // Builds a box around the start points, scales it, then widens it by the least and greatest
    // travel along the directions the shape can give.
    const float r = radius;
    const float a = angle / 360.0f * kTwoPi;
    const float sA = std::sin(a);
    const float cA = std::cos(a);
    // The cube around a full sphere; the cases below tighten or replace it.
    Vector3f lo(-r, -r, -r), hi(r, r, r);
    switch (type)
    {
        case kShapeHemisphereVolume:
        case kShapeHemisphereSurface:
            lo.z = 0.0f;
            break;
        case kShapeConeBase:
        case kShapeConeBaseEdge:
            lo.z = 0.0f;
            hi.z = 0.0f;
            break;
        case kShapeBoxVolume:
            hi = Vector3f(boxX * 0.5f, boxY * 0.5f, boxZ * 0.5f);
            lo = Scale(hi, -1.0f);
            break;
        case kShapeConeVolume:
        case kShapeConeVolumeEdge:
        {
            // The widest reach is the rim at the far end: radius 1, length 4 and angle 30 give R =
            // 3 and a height of about 3.46.
            const float R = r + length * sA;
            lo = Vector3f(-R, -R, 0.0f);
            hi = Vector3f(R, R, length * cA);
            break;
        }
        case kShapeDisc:
        case kShapeDiscEdge:
            // A little thickness keeps the flat disc's box from having no depth.
            lo.z = -0.1f;
            hi.z = 0.1f;
            break;
        case kShapeLine:
            lo = Vector3f(-r, -0.1f, -0.1f);
            hi = Vector3f(r, 0.1f, 0.1f);
            break;
        case kShapeMesh:
        case kShapeMeshRenderer:
        case kShapeSkinnedMeshRenderer:
            lo = cachedBounds.GetMin();
            hi = cachedBounds.GetMax();
            break;
        default:
            break;
    }
    lo = Vector3f(lo.x * S.x, lo.y * S.y, lo.z * S.z);
    hi = Vector3f(hi.x * S.x, hi.y * S.y, hi.z * S.z);

    float t0 = travel.x, t1 = travel.y;
    Vector3f dmin(-1.0f, -1.0f, -1.0f), dmax(1.0f, 1.0f, 1.0f);
    // The cone volumes are left out on purpose: Start scatters them over the whole sphere when
    // randomDirection is set, while the base shapes stay inside the cone.
    const bool cone = type == kShapeConeBase || type == kShapeConeBaseEdge;
    if (randomDirection)
    {
        if (cone)
        {
            dmin = Vector3f(-sA, -sA, 0.0f);
            dmax = Vector3f(sA, sA, 1.0f);
        }
        // A random direction can point either way, so negative travel reaches as far as positive
        // travel of the same size.
        t0 = std::fabs(t0);
        t1 = std::fabs(t1);
    }
    else if (type == kShapeHemisphereVolume || type == kShapeHemisphereSurface)
        dmin.z = 0.0f;
    else if (cone || type == kShapeConeVolume || type == kShapeConeVolumeEdge)
    {
        // Sideways, a normalized cone direction reaches at most sA, at the rim; towards the centre
        // it nears 1 along z.
        dmin = Vector3f(-sA, -sA, 0.0f);
        dmax = Vector3f(sA, sA, 1.0f);
    }
    else if (type == kShapeBoxVolume)
    {
        dmin = Vector3f(0.0f, 0.0f, 0.0f);
        dmax = Vector3f(0.0f, 0.0f, 1.0f);
    }
    else if (type == kShapeLine)
    {
        dmin = Vector3f(0.0f, 0.0f, 0.0f);
        dmax = Vector3f(0.0f, 1.0f, 0.0f);
    }
    // Works out one axis at a time. For starts from -1 to 1, directions from -1 to 1 and travel
    // from 0 to 5, the result is -6 to 6.
    auto axis = [&](float mn, float mx, float dn, float dx, float& outMin, float& outMax) {
        outMin = std::min({mn, mn + dn * t1, dx * t0, dn * t0});
        outMax = std::max({mx, mx + dx * t1, dx * t0, dn * t0});
    };
    axis(lo.x, hi.x, dmin.x, dmax.x, boundsMin.x, boundsMax.x);
    axis(lo.y, hi.y, dmin.y, dmax.y, boundsMin.y, boundsMax.y);
    axis(lo.z, hi.z, dmin.z, dmax.z, boundsMin.z, boundsMax.z);
}
