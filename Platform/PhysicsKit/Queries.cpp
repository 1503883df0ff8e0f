// Geometry and scene queries. Rays against spheres, boxes, capsules and
// hulls are solved here in closed form (a start inside the solid answers
// distance 0); meshes and height fields go through Bullet's triangle
// walkers. Scene queries take their candidates from Bullet's broad phase.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
namespace
{
// Finds where rays hit and which shapes overlap, for single geometries, whole scenes and queued
// batches. A geometry ray is moved into the geometry's local frame, solved by the helper for its
// type, and its hit moved back to the world. Scene and batch rays both go through CastRay, whose
// broad-phase walk feeds a SceneRay that filters shapes, casts against them and keeps the nearest
// block and a list of touches. That list is the scene's own queryTouches, so callers must use it
// up before the next cast on the scene.
constexpr float kMaxFloat = 3.4028235e38f;

// Slab test of a ray (local frame) against [lo, hi]; tNear < 0 means the
// origin is inside.
bool RaySlabs(const btVector3& o, const btVector3& d, const btVector3& lo, const btVector3& hi, float maxDist,
              float& tHit, btVector3& normal, bool& inside)
{
    // Narrows the interval of t in which the ray is within the slabs seen so far. With lo = -1, hi
    // = 1 on every axis, o = (-3, 0, 0) and d = (1, 0, 0), X gives 2..4 while Y and Z are parallel
    // and contain the origin, so the hit is at 2 with normal (-1, 0, 0).
    float tNear = -kMaxFloat, tFar = kMaxFloat;
    int axisNear = -1;
    float signNear = 0;
    for (int i = 0; i < 3; ++i)
    {
        // A ray parallel to the slab cannot cross its faces: it misses outright or leaves the
        // interval as it is. Dividing by such a component would give huge or infinite values.
        if (std::fabs(d[i]) < 1e-12f)
        {
            if (o[i] < lo[i] || o[i] > hi[i])
                return false;
            continue;
        }
        float inv = 1.0f / d[i];
        float t0 = (lo[i] - o[i]) * inv, t1 = (hi[i] - o[i]) * inv;
        // Sign of the entry face's outward normal. Moving up the axis the ray enters through the
        // low face (-1); when t0 and t1 have to be swapped it moves down and enters through the
        // high face (+1).
        float s = -1;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            s = 1;
        }
        if (t0 > tNear)
        {
            tNear = t0;
            axisNear = i;
            signNear = s;
        }
        tFar = std::min(tFar, t1);
        // Either the slabs' intervals no longer share a point, or the box lies wholly behind the
        // origin.
        if (tNear > tFar || tFar < 0)
            return false;
    }
    inside = tNear < 0;
    if (inside)
    {
        // A start inside has no entry face, so the normal points back along the ray. The sphere,
        // capsule and hull tests answer the same way.
        tHit = 0;
        normal = -d;
        return true;
    }
    if (tNear > maxDist)
        return false;
    tHit = tNear;
    normal = btVector3(0, 0, 0);
    normal[axisNear] = signNear;
    return true;
}

// Solves t² + 2bt + cc = 0, which holds only for a unit d because the factor of t² is taken as 1.
// With c at the origin, r = 1, o = (-3, 0, 0) and d = (1, 0, 0): b = -3, cc = 8, disc = 1, so t =
// 3 - 1 = 2.
bool RaySphere(const btVector3& o, const btVector3& d, const btVector3& c, float r, float maxDist, float& t,
               btVector3& normal)
{
    btVector3 m = o - c;
    float b = m.dot(d);
    float cc = m.length2() - r * r;
    if (cc <= 0)
    {
        t = 0;
        normal = -d;
        return true;
    }
    // The origin is outside by now, so b > 0 means that the ray is moving away. Without this test
    // both roots would be negative and a hit behind the origin would be reported.
    if (b > 0)
        return false;
    float disc = b * b - cc;
    if (disc < 0)
        return false;
    t = -b - std::sqrt(disc);
    if (t > maxDist)
        return false;
    normal = (o + d * t - c).normalized();
    return true;
}

// The capsule is the union of a cylinder and two end spheres. Once the origin is known to be
// outside, the first surface reached is simply the smallest entry t of the three.
bool RayCapsule(const btVector3& o, const btVector3& d, float r, float hh, float maxDist, float& t, btVector3& normal)
{
    // Segment along local X from -hh to +hh: inside test first.
    auto closestOnAxis = [hh](const btVector3& p) { return btVector3(btClamped(p.x(), -hh, hh), 0, 0); };
    if ((o - closestOnAxis(o)).length2() <= r * r)
    {
        t = 0;
        normal = -d;
        return true;
    }
    float best = kMaxFloat;
    btVector3 bestNormal;
    // Infinite cylinder about X.
    float a = d.y() * d.y() + d.z() * d.z();
    // A ray along X never crosses the side wall, and a is the divisor below; such a ray can still
    // hit an end sphere.
    if (a > 1e-12f)
    {
        float b = o.y() * d.y() + o.z() * d.z();
        float c = o.y() * o.y() + o.z() * o.z() - r * r;
        float disc = b * b - a * c;
        if (disc >= 0)
        {
            // Here a is not 1, because the X part of d is left out, so the root is divided by it.
            // The smaller root is the entry; an entry beyond ±hh is not on the wall and is left to
            // the end spheres.
            float tc = (-b - std::sqrt(disc)) / a;
            btVector3 p = o + d * tc;
            if (tc >= 0 && p.x() >= -hh && p.x() <= hh)
            {
                best = tc;
                bestNormal = btVector3(0, p.y(), p.z()).normalized();
            }
        }
    }
    for (float cx : {-hh, hh})
    {
        float ts;
        btVector3 n;
        // The distance limit is applied once, to the best of all candidates, hence kMaxFloat here.
        // The half of an end sphere that lies inside the capsule cannot win, since the ray has
        // crossed the outer surface at a smaller t before reaching it.
        if (RaySphere(o, d, btVector3(cx, 0, 0), r, kMaxFloat, ts, n) && ts < best)
        {
            best = ts;
            bestNormal = n;
        }
    }
    if (best > maxDist)
        return false;
    t = best;
    normal = bestNormal;
    return true;
}

// Clips the ray against the plane of each hull triangle: planes it enters raise tNear, planes it
// leaves lower tFar. This relies on the vertex order giving outward normals. Vertices are scaled
// before the normal is taken, so normals are right for uneven scales and t stays in the ray's own
// units.
bool RayHull(const btVector3& o, const btVector3& d, const ConvexMesh::Data& data, const btVector3& scale,
             float maxDist, float& t, btVector3& normal)
{
    float tNear = -kMaxFloat, tFar = kMaxFloat;
    btVector3 nNear(0, 0, 0);
    for (size_t f = 0; f + 2 < data.triangles.size(); f += 3)
    {
        btVector3 a = ToBt(data.vertices[data.triangles[f]]) * scale;
        btVector3 b = ToBt(data.vertices[data.triangles[f + 1]]) * scale;
        btVector3 c = ToBt(data.vertices[data.triangles[f + 2]]) * scale;
        btVector3 n = (b - a).cross(c - a);
        // A triangle with almost no area has no usable normal, and normalizing it would divide by
        // nearly zero.
        if (n.length2() < 1e-20f)
            continue;
        n.normalize();
        float dist = n.dot(o - a); // > 0: outside this face
        float denom = n.dot(d);
        if (std::fabs(denom) < 1e-12f)
        {
            // Parallel to a face and outside its plane means outside the whole hull; parallel and
            // inside puts no limit on t.
            if (dist > 0)
                return false;
            continue;
        }
        // Solves dist + t * denom = 0. With dist = 2 and denom = -0.5 the plane is reached at t =
        // 4, and the negative denom says that the ray is entering there.
        float tf = -dist / denom;
        if (denom < 0)
        {
            if (tf > tNear)
            {
                tNear = tf;
                nNear = n;
            }
        }
        else
            tFar = std::min(tFar, tf);
        if (tNear > tFar)
            return false;
    }
    // The hull is behind the origin: the ray's line left it at a negative t.
    if (tFar < 0)
        return false;
    // With tFar at or past 0, an entry at or before 0 puts the origin inside the hull or on its
    // surface.
    if (tNear <= 0)
    {
        t = 0;
        normal = -d;
        return true;
    }
    if (tNear > maxDist)
        return false;
    t = tNear;
    normal = nNear;
    return true;
}

// Nearest triangle hit of a ray in a mesh's local frame.
struct NearestTriangle : btTriangleRaycastCallback
{
    NearestTriangle(const btVector3& from, const btVector3& to, unsigned flags) : btTriangleRaycastCallback(from, to, flags) {}
    btScalar reportHit(const btVector3& normal, btScalar fraction, int, int triangleIndex) override
    {
        // Triangles arrive in the order of Bullet's tree, not by distance, so the nearest has to
        // be kept by comparison.
        if (fraction < best)
        {
            best = fraction;
            bestNormal = normal;
            bestTriangle = triangleIndex;
        }
        // Bullet takes the returned fraction as its new limit, so triangles farther along the ray
        // are skipped before they are reported.
        return fraction;
    }
    // Starts just above 1, the end of the segment, so that a reported hit can replace it;
    // bestTriangle staying at -1 is what marks a miss.
    float best = 1.0f + 1e-6f;
    btVector3 bestNormal;
    int bestTriangle = -1;
};

bool RayTriangleMesh(const btVector3& o, const btVector3& d, const TriangleMeshGeometry& g, float maxDist,
                     RaycastHit& hit)
{
    const TriangleMesh::Data& data = *g.triangleMesh->data();
    btVector3 s = ToBt(g.scale.scale);
    // The mesh is walked unscaled; the ray is scaled into it.
    float length = std::min(maxDist, 1e30f);
    // Dividing both ends by the scale keeps fractions along the segment the same, so the fraction
    // found in the mesh applies to the scaled ray too. At scale 2, a hit at x = 6 on a segment
    // 0..10 becomes 3 on 0..5: both are 0.6.
    btVector3 from = o / s, to = (o + d * length) / s;
    // Triangles met from behind are ignored, so which side of a face is solid follows from its
    // index order.
    NearestTriangle cb(from, to, btTriangleRaycastCallback::kF_FilterBackfaces);
    data.shape->performRaycast(&cb, from, to);
    if (cb.bestTriangle < 0)
        return false;
    int tri = cb.bestTriangle;
    // The corners are scaled back up so that they share a frame with p. The normal is then rebuilt
    // from them; the one Bullet reported belongs to the unscaled mesh and would be wrong under
    // uneven scale.
    btVector3 a = ToBt(data.vertices[size_t(data.indices[size_t(tri) * 3])]) * s;
    btVector3 b = ToBt(data.vertices[size_t(data.indices[size_t(tri) * 3 + 1])]) * s;
    btVector3 c = ToBt(data.vertices[size_t(data.indices[size_t(tri) * 3 + 2])]) * s;
    btVector3 p = o + d * (cb.best * length);
    btVector3 n = (b - a).cross(c - a);
    float area2 = n.length2();
    // The barycentric terms divide by area2, so a triangle that collapses under the scale counts
    // as a miss.
    if (area2 < 1e-30f)
        return false;
    // Barycentric (u, v) of the hit: p = (1 - u - v)·a + u·b + v·c.
    float u = (c - a).cross(p - a).dot(n) / area2 * -1.0f;
    // Each term compares a sub-triangle's signed area with the whole; for u the cross product
    // points against n, hence the -1. With a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and p =
    // (0.25, 0.5, 0), this gives u = 0.25 and v = 0.5.
    float v = (b - a).cross(p - a).dot(n) / area2;
    hit.distance = cb.best * length;
    hit.position = FromBt(p);
    hit.normal = FromBt(n.normalized());
    hit.faceIndex = uint32_t(tri);
    hit.u = u;
    hit.v = v;
    return true;
}

// Lets Bullet cast against the holder shape through a temporary collision object. The ray is
// already in the geometry's frame, so both the object and the ray use identity rotations. Face
// index, u and v keep their defaults.
bool RayHeightField(const btVector3& o, const btVector3& d, const btCollisionShape* holder, float maxDist,
                    RaycastHit& hit)
{
    float length = std::min(maxDist, 1e30f);
    btCollisionObject object;
    object.setCollisionShape(const_cast<btCollisionShape*>(holder));
    btVector3 from = o, to = o + d * length;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
                                    &object, holder, btTransform::getIdentity(), cb);
    if (!cb.hasHit())
        return false;
    hit.distance = cb.m_closestHitFraction * length;
    hit.position = FromBt(cb.m_hitPointWorld);
    hit.normal = FromBt(cb.m_hitNormalWorld.normalized());
    return true;
}

// Types that answer true may be cast to btConvexShape and given to the GJK solver; meshes and
// height fields have to be walked triangle by triangle.
bool IsConvexType(GeometryType t)
{
    return t == GeometryType::Sphere || t == GeometryType::Box || t == GeometryType::Capsule ||
           t == GeometryType::ConvexMesh;
}

struct TriangleOverlap : btTriangleCallback
{
    const btConvexShape* convex;
    btTransform convexInMesh;
    bool found = false;
    void processTriangle(btVector3* triangle, int, int) override
    {
        // The walk goes on handing over triangles after the first overlap, so this spares the
        // solver the rest.
        if (found)
            return;
        btTriangleShape tri(triangle[0], triangle[1], triangle[2]);
        tri.setMargin(0);
        btGjkEpaSolver2::sResults results;
        // The last argument makes the solver count margins. Bullet keeps a sphere's radius in its
        // margin, so without it a sphere would be tested as a point. The triangle's own margin is
        // set to 0 above so that it adds no thickness.
        if (btGjkEpaSolver2::Penetration(&tri, btTransform::getIdentity(), convex, convexInMesh, btVector3(1, 0, 0),
                                         results, true))
            found = true;
    }
};
} // namespace

// ---- Geometry queries ---------------------------------------------------------

uint32_t GeometryQuery::raycast(const Vec3& origin, const Vec3& unitDir, const Geometry& geometry, const Transform& pose,
                                float maxDist, uint16_t hitFlags, uint32_t maxHits, RaycastHit* hits, bool)
{
    if (maxHits == 0 || !hits)
        return 0;
    // The negated comparison turns away NaN as well as negative distances, while 0 is accepted.
    // The direction is checked for being finite but not for its length, so callers must pass a
    // unit vector, which the closed forms rely on.
    if (!IsFinite(origin) || !IsFinite(unitDir) || !IsValidPose(pose) || !(maxDist >= 0) || std::isnan(maxDist) ||
        !IsValidGeometry(geometry))
    {
        KIT_ERROR(kErrorInvalidParameter, "GeometryQuery::raycast: invalid ray, pose or geometry");
        return 0;
    }
    btTransform world = ToBt(pose);
    // The pose is rigid, so lengths are the same in both frames and a local t is also the world
    // distance. The origin takes the full inverse; the direction takes its rotation alone.
    btTransform inv = world.inverse();
    btVector3 o = inv * ToBt(origin);
    btVector3 d = inv.getBasis() * ToBt(unitDir);
    float t = 0;
    btVector3 n;
    bool inside = false;
    bool hit = false;
    RaycastHit out;
    out.faceIndex = 0xFFFFFFFFu;
    switch (geometry.type)
    {
    case GeometryType::Sphere:
        hit = RaySphere(o, d, btVector3(0, 0, 0), static_cast<const SphereGeometry&>(geometry).radius, maxDist, t, n);
        break;
    case GeometryType::Box:
    {
        btVector3 h = ToBt(static_cast<const BoxGeometry&>(geometry).halfExtents);
        hit = RaySlabs(o, d, -h, h, maxDist, t, n, inside);
        break;
    }
    case GeometryType::Capsule:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(geometry);
        hit = RayCapsule(o, d, c.radius, c.halfHeight, maxDist, t, n);
        break;
    }
    case GeometryType::ConvexMesh:
    {
        const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(geometry);
        hit = RayHull(o, d, *c.convexMesh->data(), ToBt(c.scale.scale), maxDist, t, n);
        break;
    }
    case GeometryType::TriangleMesh:
    {
        // The mesh and height-field helpers write into out, so t and n are copied back for the
        // shared conversion to world space below. On a miss these copies are not used.
        hit = RayTriangleMesh(o, d, static_cast<const TriangleMeshGeometry&>(geometry), maxDist, out);
        t = out.distance;
        n = ToBt(out.normal);
        break;
    }
    case GeometryType::HeightField:
    {
        btCollisionShape* holder = nullptr;
        btCollisionShape* field = CreateBtShape(geometry, holder);
        // The Bullet shape is built for this one ray and destroyed straight after it, which is
        // possible because the hit has been copied into out by value.
        hit = RayHeightField(o, d, holder, maxDist, out);
        DestroyBtShape(field, holder);
        t = out.distance;
        n = ToBt(out.normal);
        break;
    }
    default: break;
    }
    if (!hit)
        return 0;
    // The position is computed again from t in world space, replacing the local one a mesh or
    // height field wrote. At most one hit is returned, however large maxHits is.
    out.distance = t;
    out.position = FromBt(world * (o + d * t));
    out.normal = FromBt(world.getBasis() * n);
    out.flags = uint16_t(hitFlags & (kHitPosition | kHitNormal | kHitDistance | kHitUV));
    hits[0] = out;
    return 1;
}

bool GeometryQuery::overlap(const Geometry& g0, const Transform& pose0, const Geometry& g1, const Transform& pose1)
{
    if (!IsValidGeometry(g0) || !IsValidGeometry(g1) || !IsValidPose(pose0) || !IsValidPose(pose1))
    {
        KIT_ERROR(kErrorInvalidParameter, "GeometryQuery::overlap: invalid geometry or pose");
        return false;
    }
    bool c0 = IsConvexType(g0.type), c1 = IsConvexType(g1.type);
    if (!c0 && !c1)
    {
        KIT_ERROR(kErrorInvalidParameter, "GeometryQuery::overlap: two meshes cannot be tested");
        return false;
    }
    // Puts a convex geometry first, so the code below has two cases to handle: convex against
    // convex, and convex against triangles. The pairs of poses are swapped in step with the
    // geometries.
    const Geometry& convexG = c0 ? g0 : g1;
    const Geometry& otherG = c0 ? g1 : g0;
    const Transform& convexPose = c0 ? pose0 : pose1;
    const Transform& otherPose = c0 ? pose1 : pose0;
    btCollisionShape *h0 = nullptr, *h1 = nullptr;
    btCollisionShape* s0 = CreateBtShape(convexG, h0);
    btCollisionShape* s1 = CreateBtShape(otherG, h1);
    bool result = false;
    if (IsConvexType(otherG.type))
    {
        btGjkEpaSolver2::sResults r;
        result = btGjkEpaSolver2::Penetration(static_cast<btConvexShape*>(s0), ToBt(convexPose),
                                              static_cast<btConvexShape*>(s1), ToBt(otherPose), btVector3(1, 0, 0), r,
                                              true);
    }
    else
    {
        // The mesh's triangles near the convex, in the mesh's frame (the
        // height field's through its corner offset).
        btTransform meshPose = ToBt(otherPose);
        const btConcaveShape* concave = static_cast<const btConcaveShape*>(s1);
        // A holder wraps the field as child 0 with an offset, and the triangles are expressed in
        // the child's frame, so that offset has to be part of the mesh's pose.
        if (h1)
        {
            const btCompoundShape* wrap = static_cast<const btCompoundShape*>(h1);
            meshPose = meshPose * wrap->getChildTransform(0);
        }
        TriangleOverlap cb;
        cb.convex = static_cast<btConvexShape*>(s0);
        // Moving the convex into the mesh's frame means one transform for the query instead of one
        // per triangle, and its box there selects which triangles are visited.
        cb.convexInMesh = meshPose.inverse() * ToBt(convexPose);
        btVector3 mn, mx;
        cb.convex->getAabb(cb.convexInMesh, mn, mx);
        concave->processAllTriangles(&cb, mn, mx);
        result = cb.found;
    }
    DestroyBtShape(s0, h0);
    DestroyBtShape(s1, h1);
    return result;
}

Bounds3 GeometryQuery::getWorldBounds(const Geometry& geometry, const Transform& pose, float inflation)
{
    Bounds3 b;
    // On invalid input the error is reported and the default bounds, a point at the origin, are
    // returned.
    if (!IsValidGeometry(geometry) || !IsValidPose(pose))
    {
        KIT_ERROR(kErrorInvalidParameter, "GeometryQuery::getWorldBounds: invalid geometry or pose");
        return b;
    }
    btVector3 mn, mx;
    btTransform t = ToBt(pose);
    switch (geometry.type)
    {
    case GeometryType::Sphere:
    {
        float r = static_cast<const SphereGeometry&>(geometry).radius;
        mn = t.getOrigin() - btVector3(r, r, r);
        mx = t.getOrigin() + btVector3(r, r, r);
        break;
    }
    case GeometryType::Box:
    {
        btVector3 h = ToBt(static_cast<const BoxGeometry&>(geometry).halfExtents);
        // The reach of a rotated box along a world axis is the sum of its half extents weighted by
        // the absolute rotation row. Half extents (2, 1, 1) turned 90° about Z give e = (1, 2, 1).
        btMatrix3x3 abs = t.getBasis().absolute();
        btVector3 e(abs[0].dot(h), abs[1].dot(h), abs[2].dot(h));
        mn = t.getOrigin() - e;
        mx = t.getOrigin() + e;
        break;
    }
    default:
    {
        btCollisionShape* holder = nullptr;
        btCollisionShape* s = CreateBtShape(geometry, holder);
        // Bullet's getAabb adds the collision margin to a hull's box, so the margin is set to 0
        // before the call.
        if (geometry.type == GeometryType::ConvexMesh)
            static_cast<btConvexHullShape*>(s)->setMargin(0);
        (holder ? holder : s)->getAabb(t, mn, mx);
        DestroyBtShape(s, holder);
        break;
    }
    }
    // inflation scales the half size about the centre, so 1 leaves the box unchanged. An axis
    // spanning 0..4 with inflation 1.5 has centre 2 and half size 3, and becomes -1..5.
    btVector3 c = (mn + mx) * 0.5f, e = (mx - mn) * 0.5f * inflation;
    b.minimum = FromBt(c - e);
    b.maximum = FromBt(c + e);
    return b;
}

// ---- Scene raycasts -----------------------------------------------------------

namespace
{
// The shape must be attached to an actor with a body, because the body's dynamic flag decides
// which of the two query bits has to be set.
bool ShapeQueryable(const Shape* s, uint16_t queryFlags)
{
    if (!(s->getFlags() & kShapeSceneQuery))
        return false;
    bool dynamic = s->getActor()->body()->dynamic;
    return (queryFlags & (dynamic ? kQueryDynamic : kQueryStatic)) != 0;
}

Transform ShapeGlobalPose(const Shape* s)
{
    // The local pose is applied first, then the actor's; swapping the factors would place the
    // shape wrongly whenever the actor is rotated.
    return FromBt(ToBt(s->getActor()->getGlobalPose()) * ToBt(s->getLocalPose()));
}

// Visits the scene-query shapes of one broad-phase object.
template <class F>
void ForEachQueryShape(const btCollisionObject* o, uint16_t queryFlags, F&& visit)
{
    const ObjectLink* link = static_cast<const ObjectLink*>(o->getUserPointer());
    if (!link)
        return;
    // A broad-phase object stands either for one shape or for a body with a list of simulation
    // shapes. Objects with no link are passed over.
    if (link->shape)
    {
        if (ShapeQueryable(link->shape, queryFlags))
            visit(link->shape);
        return;
    }
    for (Shape* s : link->body->simShapes)
        if (ShapeQueryable(s, queryFlags))
            visit(s);
}

struct SceneRay : btBroadphaseRayCallback
{
    Vec3 origin, dir;
    float maxDist;
    float blockDist;
    uint16_t hitFlags;
    const QueryFilterData* filterData;
    QueryFilterCallback* filter;
    RaycastHit block;
    bool hasBlock = false;
    bool stop = false;
    KitVector<RaycastHit>* touches;

    bool process(const btBroadphaseProxy* proxy) override
    {
        // Tested first so that calls which still come in after an any-hit query has finished do no
        // work.
        if (stop)
            return false;
        ForEachQueryShape(static_cast<const btCollisionObject*>(proxy->m_clientObject), filterData->flags,
                          [this](Shape* s) { test(s); });
        return !stop;
    }

    void test(Shape* s)
    {
        if (stop)
            return;
        QueryHitType type = QueryHitType::Block;
        uint16_t flags = hitFlags;
        RigidActor* actor = s->getActor();
        // The pre-filter runs before the exact test, so a rejected shape costs no geometry work.
        // It receives a copy of the hit flags by reference and can change them for this shape
        // alone.
        if ((filterData->flags & kQueryPreFilter) && filter)
            type = filter->preFilter(filterData->data, s, actor, flags);
        if (type == QueryHitType::None)
            return;
        RaycastHit hit;
        GeometryHolder g = s->getGeometry();
        // Casting no farther than the nearest block drops hits behind it before the post-filter
        // sees them. Touches accepted earlier may still lie beyond a block found later, so the
        // callers filter the list again.
        if (GeometryQuery::raycast(origin, dir, g.any(), ShapeGlobalPose(s), std::min(maxDist, blockDist), flags, 1,
                                   &hit) == 0)
            return;
        // Filled in before the post-filter runs, since the batch's filter reads hit.shape.
        hit.shape = s;
        hit.actor = actor;
        if ((filterData->flags & kQueryPostFilter) && filter)
            type = filter->postFilter(filterData->data, hit);
        if (type == QueryHitType::None)
            return;
        // The first accepted hit ends the query and is stored as the block, even when the filters
        // called it a touch; it need not be the nearest.
        if (filterData->flags & kQueryAnyHit)
        {
            block = hit;
            hasBlock = true;
            blockDist = hit.distance;
            stop = true;
            return;
        }
        if (type == QueryHitType::Block)
        {
            // On equal distances the block found first stays.
            if (!hasBlock || hit.distance < block.distance)
            {
                block = hit;
                hasBlock = true;
                blockDist = hit.distance;
                // Nothing beyond the nearest block matters any more.
                m_lambda_max = std::min(m_lambda_max, blockDist + 1e-4f);
            }
        }
        else
            touches->push_back(hit);
    }
};
} // namespace

// Runs one ray through the broad phase into ray (block) and the scene's
// touch scratch (all accepted touches, in the order found).
namespace
{
bool CastRay(SceneImpl* s, const Vec3& origin, const Vec3& unitDir, float distance, uint16_t hitFlags,
             const QueryFilterData& filterData, QueryFilterCallback* filterCall, SceneRay& ray)
{
    // Compares the squared length with 1: a direction of length 1.0004 gives about 1.0008 and
    // passes, one of length 1.001 gives about 1.002 and is refused.
    float len2 = unitDir.x * unitDir.x + unitDir.y * unitDir.y + unitDir.z * unitDir.z;
    if (!IsFinite(origin) || !IsFinite(unitDir) || std::fabs(len2 - 1) > 1e-3f || !(distance > 0) ||
        std::isnan(distance))
    {
        KIT_ERROR(kErrorInvalidParameter, "Scene::raycast: invalid ray (unit direction and distance > 0 needed)");
        return false;
    }
    if (s->simulating)
    {
        KIT_ERROR(kErrorInvalidOperation, "Scene::raycast: not allowed while the scene simulates");
        return false;
    }
    // Bullet's broad-phase walk needs a finite segment.
    float length = std::min(distance, 1e7f);
    ray.origin = origin;
    ray.dir = unitDir;
    // The exact tests keep the full distance; the cap on length above applies to the broad-phase
    // segment alone.
    ray.maxDist = distance;
    ray.blockDist = distance;
    ray.hitFlags = hitFlags;
    ray.filterData = &filterData;
    ray.filter = filterCall;
    // The touch list belongs to the scene and is cleared for this ray, so filters and
    // processTouches must not start another cast on the same scene while a query is running.
    ray.touches = &s->queryTouches;
    s->queryTouches.clear();
    btVector3 from = ToBt(origin), to = from + ToBt(unitDir) * length;
    btVector3 direction = ToBt(unitDir);
    for (int i = 0; i < 3; ++i)
    {
        // A zero component gets a large finite inverse instead of a division by zero. The signs
        // tell Bullet which side of a box the ray enters: direction (0.6, 0, -0.8) gives signs 0,
        // 0, 1.
        ray.m_rayDirectionInverse[i] = direction[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / direction[i];
        ray.m_signs[i] = ray.m_rayDirectionInverse[i] < 0;
    }
    ray.m_lambda_max = length;
    s->broadphase->rayTest(from, to, ray);
    return true;
}
} // namespace

bool Scene::raycast(const Vec3& origin, const Vec3& unitDir, float distance, RaycastCallback& hits, uint16_t hitFlags,
                    const QueryFilterData& filterData, QueryFilterCallback* filterCall, const void*) const
{
    // Reset before the checks so that a refused query leaves no hits from an earlier one. In that
    // case finalizeQuery is not called.
    hits.hasBlock = false;
    hits.nbTouches = 0;
    SceneImpl* s = m_Impl;
    SceneRay ray;
    if (!CastRay(s, origin, unitDir, distance, hitFlags, filterData, filterCall, ray))
        return false;
    if (ray.hasBlock)
    {
        hits.block = ray.block;
        hits.hasBlock = true;
    }
    // Touches beyond the nearest block are dropped; the rest arrive in
    // batches of the callback's buffer, the last one with the remainder.
    uint32_t capacity = hits.maxNbTouches;
    bool go = true;
    for (const RaycastHit& h : s->queryTouches)
    {
        // A touch at exactly the block's distance is kept.
        if (ray.hasBlock && h.distance > ray.block.distance)
            continue;
        if (!hits.touches || capacity == 0)
            break;
        // A full buffer is handed over only when another touch needs room. With capacity 2 and 5
        // touches the callback gets 2, 2 and finally 1; a HitBuffer answers false at the first
        // call and so keeps its first 2.
        if (hits.nbTouches == capacity)
        {
            if (!hits.processTouches(hits.touches, hits.nbTouches))
            {
                go = false;
                break;
            }
            hits.nbTouches = 0;
        }
        hits.touches[hits.nbTouches++] = h;
    }
    // nbTouches is left as it is after the last batch, because hasAnyHits reads it for the return
    // value.
    if (go && hits.nbTouches > 0)
        hits.processTouches(hits.touches, hits.nbTouches);
    hits.finalizeQuery();
    s->queryTouches.clear();
    return hits.hasAnyHits();
}

bool Scene::overlap(const Geometry& geometry, const Transform& pose, OverlapCallback& hits,
                    const QueryFilterData& filterData, QueryFilterCallback* filterCall) const
{
    hits.hasBlock = false;
    hits.nbTouches = 0;
    if (!IsConvexType(geometry.type) || !IsValidGeometry(geometry) || !IsValidPose(pose))
    {
        KIT_ERROR(kErrorInvalidParameter, "Scene::overlap: invalid geometry or pose");
        return false;
    }
    if (m_Impl->simulating)
    {
        KIT_ERROR(kErrorInvalidOperation, "Scene::overlap: not allowed while the scene simulates");
        return false;
    }
    // These bounds pick the broad-phase candidates; the exact test per shape comes later.
    Bounds3 bounds = GeometryQuery::getWorldBounds(geometry, pose, 1.0f);
    struct Collect : btBroadphaseAabbCallback
    {
        // Candidates are gathered first and filtered afterwards, so user callbacks run once the
        // broad-phase walk is over.
        KitVector<const btCollisionObject*> objects;
        bool process(const btBroadphaseProxy* proxy) override
        {
            objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return true;
        }
    } collect;
    m_Impl->broadphase->aabbTest(ToBt(bounds.minimum), ToBt(bounds.maximum), collect);
    bool go = true;
    for (const btCollisionObject* o : collect.objects)
    {
        if (!go)
            break;
        ForEachQueryShape(o, filterData.flags, [&](Shape* s) {
            if (!go)
                return;
            QueryHitType type = QueryHitType::Block;
            // An overlap has no hit fields to choose, so what the pre-filter writes here is not
            // used. The post-filter is not called, as there is no RaycastHit to give it.
            uint16_t flags = 0;
            if ((filterData.flags & kQueryPreFilter) && filterCall)
                type = filterCall->preFilter(filterData.data, s, s->getActor(), flags);
            if (type == QueryHitType::None)
                return;
            GeometryHolder g = s->getGeometry();
            if (!GeometryQuery::overlap(geometry, pose, g.any(), ShapeGlobalPose(s)))
                return;
            OverlapHit hit;
            hit.actor = s->getActor();
            hit.shape = s;
            // Overlaps have no distance, so the first blocking shape becomes the block and later
            // blocking shapes are stored with the touches.
            if (type == QueryHitType::Block && !hits.hasBlock)
            {
                hits.block = hit;
                hits.hasBlock = true;
                return;
            }
            if (!hits.touches || hits.maxNbTouches == 0)
                return;
            if (hits.nbTouches == hits.maxNbTouches)
            {
                if (!hits.processTouches(hits.touches, hits.nbTouches))
                {
                    // Stops both loops: the outer one tests go before the next object, and this
                    // visitor tests it for the remaining shapes of the current one.
                    go = false;
                    return;
                }
                hits.nbTouches = 0;
            }
            hits.touches[hits.nbTouches++] = hit;
        });
    }
    if (go && hits.nbTouches > 0)
        hits.processTouches(hits.touches, hits.nbTouches);
    hits.finalizeQuery();
    return hits.hasAnyHits();
}

// ---- Batch queries --------------------------------------------------------------

struct BatchQuery::Pending
{
    Vec3 origin, dir;
    float distance;
    uint16_t maxTouchHits, hitFlags;
    QueryFilterData filterData;
    void* userData;
};

bool BatchQueryDesc::isValid() const
{
    // Empty limits need no buffers, but a limit above 0 needs the caller's memory behind it.
    // Execution writes into these buffers, so they must live as long as the batch is being
    // executed.
    if (maxRaycastsPerExecute > 0 && !raycastResultBuffer)
        return false;
    return !(raycastTouchBufferSize > 0 && !raycastTouchBuffer);
}

BatchQuery* Scene::createBatchQuery(const BatchQueryDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(kErrorInvalidParameter, "createBatchQuery: invalid description");
        return nullptr;
    }
    return new BatchQuery(*this, desc);
}

BatchQuery::BatchQuery(Scene& scene, const BatchQueryDesc& desc) : m_Scene(&scene), m_Desc(desc)
{
    // With a limit of 0 nothing is allocated, and raycast refuses all rays because the count has
    // already reached the limit.
    if (desc.maxRaycastsPerExecute > 0)
        m_Pending = static_cast<Pending*>(KitAlloc(sizeof(Pending) * desc.maxRaycastsPerExecute, "batch query"));
}

BatchQuery::~BatchQuery() { KitFree(m_Pending); }

// Matches the new in createBatchQuery; the pointer must not be used afterwards.
void BatchQuery::release() { delete this; }

void BatchQuery::raycast(const Vec3& origin, const Vec3& unitDir, float distance, uint16_t maxTouchHits,
                         uint16_t hitFlags, const QueryFilterData& filterData, void* userData)
{
    // A ray that is refused here takes no slot, so results line up with the rays that were
    // accepted, not with the calls made.
    if (m_PendingCount >= m_Desc.maxRaycastsPerExecute)
        return KIT_ERROR(kErrorInvalidOperation, "BatchQuery::raycast: more than %u raycasts queued",
                         m_Desc.maxRaycastsPerExecute);
    // The direction's length is not tested until execute, where CastRay does it.
    if (!IsFinite(origin) || !IsFinite(unitDir) || !(distance > 0))
        return KIT_ERROR(kErrorInvalidParameter, "BatchQuery::raycast: invalid ray");
    m_Pending[m_PendingCount++] = Pending{origin, unitDir, distance, maxTouchHits, hitFlags, filterData, userData};
}

namespace
{
// Adapts the batch's filter shaders to the scene's per-shape filter.
struct ShaderFilter : QueryFilterCallback
{
    const BatchQueryDesc* desc;
    QueryHitType preFilter(const FilterData& q, const Shape* shape, const RigidActor*, uint16_t& flags) override
    {
        // The caller's own flags can ask for filtering when no shader was given, so a missing
        // shader answers Block, the same result as an unfiltered query.
        if (!desc->preFilterShader)
            return QueryHitType::Block;
        return desc->preFilterShader(q, shape->getQueryFilterData(), desc->filterShaderData, desc->filterShaderDataSize,
                                     flags);
    }
    QueryHitType postFilter(const FilterData& q, const RaycastHit& hit) override
    {
        if (!desc->postFilterShader)
            return QueryHitType::Block;
        return desc->postFilterShader(q, hit.shape->getQueryFilterData(), desc->filterShaderData,
                                      desc->filterShaderDataSize, hit);
    }
};

} // namespace

void BatchQuery::execute()
{
    ShaderFilter filter;
    filter.desc = &m_Desc;
    SceneImpl* s = m_Scene->impl();
    uint32_t touchUsed = 0;
    for (uint32_t i = 0; i < m_PendingCount; ++i)
    {
        const Pending& p = m_Pending[i];
        RaycastQueryResult& result = m_Desc.raycastResultBuffer[i];
        // Clears what an earlier execute left in this slot. If CastRay refuses the ray, the result
        // keeps these defaults and its userData.
        result = RaycastQueryResult();
        result.userData = p.userData;
        // A copy, so that switching on the filter bits for the shaders leaves the queued ray as it
        // was.
        QueryFilterData fd = p.filterData;
        if (m_Desc.preFilterShader)
            fd.flags |= kQueryPreFilter;
        if (m_Desc.postFilterShader)
            fd.flags |= kQueryPostFilter;
        SceneRay ray;
        if (!CastRay(s, p.origin, p.dir, p.distance, p.hitFlags, fd, &filter, ray))
            continue;
        result.hasBlock = ray.hasBlock;
        if (ray.hasBlock)
            result.block = ray.block;
        result.queryStatus = BatchQueryStatus::Success;
        // All rays share one touch buffer, filled from the front. With 10 entries, 7 used and
        // maxTouchHits = 5, room is 3. No ray stores more than its room, so touchUsed stays within
        // the size and the subtraction cannot wrap.
        uint32_t room = std::min<uint32_t>(p.maxTouchHits, m_Desc.raycastTouchBufferSize - touchUsed);
        for (const RaycastHit& h : s->queryTouches)
        {
            if (ray.hasBlock && h.distance > ray.block.distance)
                continue;
            // Reached when a further touch qualifies, so a ray that fills its room exactly still
            // reports Success. The touches stored so far are kept.
            if (result.nbTouches == room)
            {
                result.queryStatus = BatchQueryStatus::Overflow;
                break;
            }
            // Set with the first stored touch, so a ray without touches keeps its default pointer.
            if (result.nbTouches == 0)
                result.touches = m_Desc.raycastTouchBuffer + touchUsed;
            result.touches[result.nbTouches++] = h;
        }
        touchUsed += result.nbTouches;
        s->queryTouches.clear();
    }
    // Empties the queue, including rays that were refused, so the batch can be filled again; the
    // next execute writes results from index 0.
    m_PendingCount = 0;
}
} // namespace kit
