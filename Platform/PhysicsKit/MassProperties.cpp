// Mass, centre of mass and principal inertia of a body from its shapes, at
// uniform density scaled to the requested mass.
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
namespace
{
// Computes a body's mass frame in two stages. ShapeMass gives each solid shape's volume, centroid
// and inertia at unit density in the shape's own frame; setMassAndUpdateInertia then carries these
// into the actor's frame, sums them about a common centre, scales the sum to the requested mass
// and diagonalises it. Since density is uniform, volume stands in for mass until that scaling. The
// small matrix helpers build the tensors, and ParallelAxis moves them between centres.
struct MassProps
{
    float volume = 0;
    btVector3 centre{0, 0, 0};
    btMatrix3x3 inertia{0, 0, 0, 0, 0, 0, 0, 0, 0}; // about centre, unit density
};

btMatrix3x3 Diagonal(float x, float y, float z) { return btMatrix3x3(x, 0, 0, 0, y, 0, 0, 0, z); }

btMatrix3x3 Outer(const btVector3& a, const btVector3& b)
{
    return btMatrix3x3(a.x() * b.x(), a.x() * b.y(), a.x() * b.z(), a.y() * b.x(), a.y() * b.y(), a.y() * b.z(),
                       a.z() * b.x(), a.z() * b.y(), a.z() * b.z());
}

btMatrix3x3 Scaled(const btMatrix3x3& m, float s)
{
    return btMatrix3x3(m[0][0] * s, m[0][1] * s, m[0][2] * s, m[1][0] * s, m[1][1] * s, m[1][2] * s, m[2][0] * s,
                       m[2][1] * s, m[2][2] * s);
}

btMatrix3x3 Add(const btMatrix3x3& a, const btMatrix3x3& b)
{
    return btMatrix3x3(a[0][0] + b[0][0], a[0][1] + b[0][1], a[0][2] + b[0][2], a[1][0] + b[1][0], a[1][1] + b[1][1],
                       a[1][2] + b[1][2], a[2][0] + b[2][0], a[2][1] + b[2][1], a[2][2] + b[2][2]);
}

// Moves an inertia about a body's centre to a point offset by d from it.
btMatrix3x3 ParallelAxis(float volume, const btVector3& d)
{
    // The result is volume * (d2 * identity - d * d^T). For volume 2 and d = (3, 0, 0) it is the
    // diagonal (0, 18, 18): an offset along x adds nothing to rotation about x.
    float d2 = d.length2();
    return Add(Diagonal(volume * d2, volume * d2, volume * d2), Scaled(Outer(d, d), -volume));
}

bool ShapeMass(const Shape& s, MassProps& out)
{
    GeometryHolder g = s.getGeometry();
    const float pi = 3.14159265358979f;
    switch (g.getType())
    {
    case GeometryType::Sphere:
    {
        float r = g.sphere().radius;
        out.volume = 4.0f / 3.0f * pi * r * r * r;
        float i = 0.4f * out.volume * r * r;
        out.inertia = Diagonal(i, i, i);
        return true;
    }
    case GeometryType::Box:
    {
        Vec3 h = g.box().halfExtents;
        out.volume = 8 * h.x * h.y * h.z;
        // With half extents the usual 1/12 becomes 1/3. Half extents (1, 2, 3) give volume 48, k =
        // 16 and moments (208, 160, 80).
        float k = out.volume / 3.0f;
        out.inertia = Diagonal(k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z), k * (h.x * h.x + h.y * h.y));
        return true;
    }
    case GeometryType::Capsule:
    {
        // The capsule's axis is x, so the first moment is the axial one and the other two are
        // equal. The two end caps together count as one sphere.
        float r = g.capsule().radius, length = 2 * g.capsule().halfHeight;
        float cylinder = pi * r * r * length, sphere = 4.0f / 3.0f * pi * r * r * r;
        out.volume = cylinder + sphere;
        float ixx = cylinder * r * r * 0.5f + 0.4f * sphere * r * r;
        // Each cap's centroid lies 3r/8 beyond the cylinder's end, which yields the mixed r *
        // length term. For r = 1 and length = 2 the cylinder adds about 3.67 and the caps about
        // 9.01.
        float iyy = cylinder * (3 * r * r + length * length) / 12.0f +
                    sphere * (0.4f * r * r + length * length * 0.25f + 0.375f * r * length);
        out.inertia = Diagonal(ixx, iyy, iyy);
        return true;
    }
    case GeometryType::ConvexMesh:
    {
        const ConvexMesh::Data& d = *g.convexMesh().convexMesh->data();
        btVector3 scale = ToBt(g.convexMesh().scale.scale);
        float volume = 0;
        btVector3 moment(0, 0, 0);
        btMatrix3x3 covariance(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (size_t t = 0; t + 2 < d.triangles.size(); t += 3)
        {
            btVector3 a = ToBt(d.vertices[d.triangles[t]]) * scale;
            btVector3 b = ToBt(d.vertices[d.triangles[t + 1]]) * scale;
            btVector3 c = ToBt(d.vertices[d.triangles[t + 2]]) * scale;
            // Six times the signed volume of the tetrahedron from the origin to this triangle.
            // Triangles facing the origin count negative, so the parts outside the hull cancel and
            // the origin may lie anywhere; this needs consistent outward winding.
            float det = a.dot(b.cross(c));
            volume += det / 6.0f;
            // A tetrahedron's centroid is (a + b + c) / 4, as its fourth corner is the origin;
            // times det / 6 this gives det / 24.
            moment += (a + b + c) * (det / 24.0f);
            btVector3 sum = a + b + c;
            btMatrix3x3 m = Add(Add(Outer(a, a), Outer(b, b)), Add(Outer(c, c), Outer(sum, sum)));
            covariance = Add(covariance, Scaled(m, det / 120.0f));
        }
        // Refuses a flat or inward-wound mesh, and NaN, before the division below.
        if (!(volume > 0))
            return false;
        out.volume = volume;
        out.centre = moment / volume;
        float trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
        // The covariance holds integrals of products such as x * x and x * y; the trace minus the
        // matrix turns them into moments, such as y * y + z * z about x.
        btMatrix3x3 aboutOrigin = Add(Diagonal(trace, trace, trace), Scaled(covariance, -1));
        // The parallel-axis term is subtracted here because the tensor moves from the origin to
        // the centroid, where it is smallest.
        out.inertia = Add(aboutOrigin, Scaled(ParallelAxis(volume, out.centre), -1));
        return true;
    }
    default: return false; // meshes and height fields have no volume
    }
}
} // namespace

bool RigidBodyExt::setMassAndUpdateInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose,
                                           bool includeNonSimShapes)
{
    if (!(mass >= 0) || !std::isfinite(mass) || (massLocalPose && !IsFinite(*massLocalPose)))
    {
        KIT_ERROR(kErrorInvalidParameter, "setMassAndUpdateInertia: invalid mass %g or centre", mass);
        return false;
    }
    float volume = 0;
    btVector3 moment(0, 0, 0);
    struct Part
    {
        MassProps props;
        btMatrix3x3 rotation;
        btVector3 centre;
    };
    KitVector<Part> parts;
    for (Shape* s : body.body()->shapes)
    {
        uint8_t f = s->getFlags();
        if (f & kShapeTrigger)
            continue;
        // Triggers were skipped above, so includeNonSimShapes does not bring them back.
        if (!(f & kShapeSimulation) && !includeNonSimShapes)
            continue;
        Part p;
        if (!ShapeMass(*s, p.props))
            continue;
        btTransform local = ToBt(s->getLocalPose());
        p.rotation = local.getBasis();
        // The centroid takes the full local pose, while the inertia needs only the rotation, as it
        // is already about that centroid.
        p.centre = local * p.props.centre;
        volume += p.props.volume;
        moment += p.centre * p.props.volume;
        parts.push_back(p);
    }
    // A given centre replaces the computed one, and the tensor below is then taken about that
    // point.
    btVector3 centre = massLocalPose ? ToBt(*massLocalPose) : (volume > 0 ? moment / volume : btVector3(0, 0, 0));
    // With no solid shape there is nothing to derive a tensor from, so the body gets unit moments
    // and the call still succeeds.
    if (parts.empty() || !(volume > 0))
    {
        body.setCMassLocalPose(Transform(FromBt(centre)));
        body.setMass(mass);
        body.setMassSpaceInertiaTensor(Vec3(1, 1, 1));
        return true;
    }
    btMatrix3x3 total(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Part& p : parts)
    {
        // R * I * R^T expresses the shape's tensor in the actor's axes; only then can tensors of
        // differently turned shapes be added.
        btMatrix3x3 rotated = p.rotation * p.props.inertia * p.rotation.transpose();
        total = Add(total, Add(rotated, ParallelAxis(p.props.volume, p.centre - centre)));
    }
    // Turns unit density into the real one: a volume of 2 and a mass of 10 multiply every entry by
    // 5. A mass of 0 gives zero moments.
    total = Scaled(total, mass / volume);
    btMatrix3x3 axes = total;
    btMatrix3x3 rotation;
    // Works in place: axes ends up with the principal moments on its diagonal, and rotation maps
    // the principal axes to the actor's. That rotation must be stored with the moments, which mean
    // nothing in other axes.
    axes.diagonalize(rotation, 1e-9f, 32);
    btQuaternion q;
    rotation.getRotation(q);
    q.normalize();
    body.setCMassLocalPose(Transform(FromBt(centre), FromBt(q)));
    body.setMass(mass);
    // Rounding can leave a tiny negative moment for a very thin shape, so each is clamped to 0.
    body.setMassSpaceInertiaTensor(Vec3(std::max(0.0f, float(axes[0][0])), std::max(0.0f, float(axes[1][1])),
                                        std::max(0.0f, float(axes[2][2]))));
    return true;
}
} // namespace kit
