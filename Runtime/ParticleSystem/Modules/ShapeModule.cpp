// The emission shapes: a point and a start direction per particle, drawn in
// the shape's space from the module's own generator, then scaled and carried
// into simulation space. The mesh shapes wait for the mesh sampling.
#include <algorithm>
#include <cmath>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
const float kTwoPi = 6.28318530717958647692f;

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

struct ShapeSample
{
    Vector3f point;
    Vector3f direction;
    bool randomDirection;
};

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
    const float z = 1.0f - 2.0f * u1;
    const float phi = Phi(u2);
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
} // namespace

void ShapeModule::ResetSeed(const ParticleSystemMainSettings& settings)
{
    random.Seed(settings.randomSeed != 0 ? settings.randomSeed : NextAutoRandomSeed());
}

void ShapeModule::CheckConsistency()
{
    type = std::clamp(type, int32_t(0), int32_t(kShapeSkinnedMeshRenderer));
    placementMode = std::clamp(placementMode, int32_t(0), int32_t(2));
    angle = std::clamp(angle, 0.0f, 90.0f);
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
}

void ShapeModule::Start(const ParticleSystemMainSettings&, const ParticleSystemState& state,
                        ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from, bool setAxis)
{
    // Mesh shapes need a sampled mesh; without one the particles keep the
    // Initial module's start (emitter origin, forward) and nothing is drawn.
    if (type == kShapeMesh || type == kShapeMeshRenderer || type == kShapeSkinnedMeshRenderer || type < 0 ||
        type > kShapeSkinnedMeshRenderer)
        return;

    const float a = angle / 360.0f * kTwoPi;
    const float sA = std::sin(a);
    const float cA = std::cos(a);
    const float arcRad = arc / 360.0f * kTwoPi;
    const Vector3f S = state.shapeScale;
    Draws draw(random);

    const size_t count = ps.GetParticleCount();
    for (size_t i = from; i < count; ++i)
    {
        ShapeSample sample = {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), randomDirection};
        switch (type)
        {
            case kShapeSphereVolume:
            case kShapeHemisphereVolume:
            {
                const float u1 = draw.U();
                const float u2 = draw.U();
                const float u3 = draw.U();
                sample.point = SpherePoint(radius, u1, u2, std::cbrt(u3));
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
                sample.direction = Vector3f(sA * rho * c, sA * rho * s, cA);
                if (randomDirection)
                {
                    // A random direction inside the cone.
                    const float psi = Phi(draw.U());
                    const float kappa = std::sqrt(1.0f - draw.U());
                    sample.direction = Vector3f(sA * kappa * std::cos(psi), sA * kappa * std::sin(psi), cA);
                }
                sample.randomDirection = false;
                break;
            }
            case kShapeBoxVolume:
            {
                const float u1 = draw.U();
                const float u2 = draw.U();
                const float u3 = draw.U();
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
                if (len > 1e-5f)
                {
                    const float k = length * along / len;
                    sample.point = Vector3f(b.x + D.x * k, b.y + D.y * k, b.z + D.z * k);
                }
                sample.direction = D;
                break;
            }
            case kShapeDisc:
            {
                const float theta = arcRad * (1.0f - draw.U());
                const float u2 = draw.U();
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
                sample.point = Vector3f(radius * (1.0f - 2.0f * draw.U()), 0.0f, 0.0f);
                sample.direction = Vector3f(0.0f, 1.0f, 0.0f);
                break;
            default:
                break;
        }

        // Apply the sample.
        Vector3f d = sample.direction;
        if (sample.randomDirection)
        {
            const float z = 1.0f - 2.0f * draw.U();
            const float phi = Phi(draw.U());
            const float k = std::sqrt(std::max(0.0f, 1.0f - z * z));
            d = Vector3f(k * std::cos(phi), k * std::sin(phi), z);
        }
        const float len = Length(d);
        d = len > 1e-5f ? Scale(d, 1.0f / len) : Vector3f(0.0f, 0.0f, 0.0f);
        const Vector3f& p = sample.point;
        const Vector3f o = M.MultiplyVector3(Vector3f(p.x * S.x, p.y * S.y, p.z * S.z));
        Vector3f& position = ps.position[i];
        position = Vector3f(position.x + o.x, position.y + o.y, position.z + o.z);
        ps.velocity[i] = M.MultiplyVector3(Scale(d, Length(ps.velocity[i])));
        if (ps.usesAxisOfRotation && setAxis)
        {
            Vector3f axis(-d.y, d.x, 0.0f);
            if (axis.x * axis.x + axis.y * axis.y <= 0.01f)
                axis = Vector3f(-o.y, o.x, 0.0f);
            if (axis.x * axis.x + axis.y * axis.y <= 0.01f)
                axis = Vector3f(0.0f, 1.0f, 0.0f);
            ps.axisOfRotation[i] = Scale(axis, 1.0f / Length(axis));
        }
    }
}

void ShapeModule::CalculateProceduralBounds(Vector3f& boundsMin, Vector3f& boundsMax, const Vector3f& S,
                                            const Vector2f& travel) const
{
    const float r = radius;
    const float a = angle / 360.0f * kTwoPi;
    const float sA = std::sin(a);
    const float cA = std::cos(a);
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
            const float R = r + length * sA;
            lo = Vector3f(-R, -R, 0.0f);
            hi = Vector3f(R, R, length * cA);
            break;
        }
        case kShapeDisc:
        case kShapeDiscEdge:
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
            // The mesh's bounds come with the mesh sampling.
            lo = hi = Vector3f(0.0f, 0.0f, 0.0f);
            break;
        default:
            break;
    }
    lo = Vector3f(lo.x * S.x, lo.y * S.y, lo.z * S.z);
    hi = Vector3f(hi.x * S.x, hi.y * S.y, hi.z * S.z);

    float t0 = travel.x, t1 = travel.y;
    Vector3f dmin(-1.0f, -1.0f, -1.0f), dmax(1.0f, 1.0f, 1.0f);
    const bool cone = type == kShapeConeBase || type == kShapeConeBaseEdge;
    if (randomDirection)
    {
        if (cone)
        {
            dmin = Vector3f(-sA, -sA, 0.0f);
            dmax = Vector3f(sA, sA, 1.0f);
        }
        t0 = std::fabs(t0);
        t1 = std::fabs(t1);
    }
    else if (type == kShapeHemisphereVolume || type == kShapeHemisphereSurface)
        dmin.z = 0.0f;
    else if (cone || type == kShapeConeVolume || type == kShapeConeVolumeEdge)
    {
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
    auto axis = [&](float mn, float mx, float dn, float dx, float& outMin, float& outMax) {
        outMin = std::min({mn, mn + dn * t1, dx * t0, dn * t0});
        outMax = std::max({mx, mx + dx * t1, dx * t0, dn * t0});
    };
    axis(lo.x, hi.x, dmin.x, dmax.x, boundsMin.x, boundsMax.x);
    axis(lo.y, hi.y, dmin.y, dmax.y, boundsMin.y, boundsMax.y);
    axis(lo.z, hi.z, dmin.z, dmax.z, boundsMin.z, boundsMax.z);
}
