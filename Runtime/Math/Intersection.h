#pragma once
// Containment and overlap tests between boxes, spheres, rays, triangles and
// planes. Each test states its own threshold and whether touching counts;
// there is no shared epsilon. All are pure and safe on any thread.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Math/Vector4.h"

// Touching boxes do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Strict: a sphere just touching the box does not intersect.
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
// box in the local space of m; sphere in world space; scaleKind from
// ComputeScaleKind(m).
bool IntersectTransformedAABBSphere(const AABB& box, const Matrix4x4f& m, ScaleKind scaleKind, const Sphere& sphere);

// False when the box lies wholly behind one of the planes; touching passes.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count);

// Regroups planes four at a time into rows (normals x, normals y, normals z,
// distances) for four-lane tests. out needs RoundUpPlaneCount(count) rows;
// the last group repeats the last plane. Returns the rounded count.
inline int RoundUpPlaneCount(int count) { return (count + 3) & ~3; }
int PrepareOptimizedPlanes(const Plane* planes, int count, Vector4f* outRows);
bool IntersectAABBOptimizedPlanes(const AABB& box, const Vector4f* rows, int roundedCount);
// The first planes of such rows spread over four lanes each (normal,
// distance, absolute normal), for testing four boxes at a time.
enum { kMaxBroadcastPlanes = 8 };
struct BroadcastPlanes
{
    Vector4f values[kMaxBroadcastPlanes][7]; // nx, ny, nz, d, |nx|, |ny|, |nz|
    int count = 0;
};
// planeCount at most kMaxBroadcastPlanes (and within the rows).
void PrepareBroadcastPlanes(const Vector4f* rows, int planeCount, BroadcastPlanes& out);
// Bit i set when boxes[i] (i < 4) passes IntersectAABBOptimizedPlanes for
// the same planes; every lane computes exactly as that test does.
unsigned IntersectFourAABBsBroadcastPlanes(const AABB* boxes, const BroadcastPlanes& planes);
// Calls visit(i) for each box of [begin, end) that passes the planes, taking
// whole groups of four; answers where the groups stop (the rest is left to
// the caller's one-box test).
template<class Visit>
size_t ForEachFourAABBsInsideBroadcastPlanes(const AABB* boxes, size_t begin, size_t end, const BroadcastPlanes& planes,
                                             Visit visit)
{
    size_t i = begin;
    for (; i + 4 <= end; i += 4)
        for (unsigned mask = IntersectFourAABBsBroadcastPlanes(boxes + i, planes); mask != 0; mask &= mask - 1)
            visit(i + size_t(__builtin_ctz(mask)));
    return i;
}
// Fails when any plane has n . centre + d < -radius.
bool IntersectSphereOptimizedPlanes(const Sphere& sphere, const Vector4f* rows, int roundedCount);

// How far the point lies past the plane it violates most: no point that far
// outside any one plane can be closer to the region they bound. 0 when it is
// on the inner side of every plane.
float PointDistanceOutsidePlanes(const Vector3f& p, const Plane* planes, int count);

// Slab test. Entry is negative when the origin is inside the box.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tEnter, float* tExit);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tEnter);
// Two-sided triangle test; hits on edges and vertices count, hits behind
// the origin do not.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float* t);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c);
// Stores t whenever the ray is not parallel; true only for t > 0.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float* t);

float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c);
