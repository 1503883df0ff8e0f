/*
 * Decides whether boxes, spheres, rays, triangles and sets of planes meet, mostly by comparing a
 * distance between centres with a reach along an axis. Boxes are a centre plus half-extents, and
 * plane normals point inward, so a negative distance means outside. Plane culling runs in stages:
 * PrepareOptimizedPlanes packs planes into groups of four rows, PrepareBroadcastPlanes spreads
 * such rows out again, and the box and sphere tests read one layout or the other. A change to
 * either layout must therefore reach its readers too.
 */
#include "Runtime/Math/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Math/Matrix3x3.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELMO_MATH_SSE 1
#endif

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        // One separating axis is enough to part the boxes. Centres 3 apart with extents 1 and 2
        // only touch, so 3 < 3 fails. The negated form also makes a NaN count as no overlap.
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    }
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    return CalculateSqrDistance(sphere.center, box) < sphere.radius * sphere.radius;
}

// With equal column lengths a sphere stays a sphere in box space, so the plain box test can be
// reused there. Unequal lengths would turn it into an ellipsoid, so the box is measured in world
// space instead. A wrong scaleKind thus gives wrong answers, not just slow ones.
bool IntersectTransformedAABBSphere(const AABB& box, const Matrix4x4f& m, ScaleKind scaleKind, const Sphere& sphere)
{
    Vector3f columns[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};

    if (scaleKind != kNonUniformScale)
    {
        // Uniform scale: bring the sphere into the box's space instead.
        float s = scaleKind == kUniformScale ? 1.0f / Magnitude(columns[0]) : 1.0f;
        Vector3f v = sphere.center - m.GetPosition();
        // The columns have length 1 / s: one factor s turns each dot product into a distance along
        // a unit axis, the second divides out the scale. For an unrotated scale of 2 and v = (6,
        // 0, 0), the dot product is 12 and 12 * 0.25 gives 3; a radius of 4 becomes 2.
        Vector3f localCenter = Vector3f(Dot(v, columns[0]), Dot(v, columns[1]), Dot(v, columns[2])) * (s * s);
        float localRadius = sphere.radius * s;
        return CalculateSqrDistance(localCenter, box) < localRadius * localRadius;
    }

    // A sphere that contains the box's centre overlaps it, which spares the axis work below.
    Vector3f v = sphere.center - m.MultiplyPoint3(box.m_Center);
    if (SqrMagnitude(v) < sphere.radius * sphere.radius)
        return true;

    Vector3f axes[3];
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        lengths[i] = Magnitude(columns[i]);
        // A flattened axis of length 0 stays a zero vector instead of dividing by zero. Its gap
        // below comes out as 0, so that direction cannot reject the sphere.
        axes[i] = lengths[i] > 0.0f ? columns[i] / lengths[i] : columns[i];
    }
    float skew = 0.0f;
    // Pairs 0-1, 1-2 and 2-0 are checked; the largest absolute cosine tells how far the axes are
    // from perpendicular.
    for (int i = 0; i < 3; ++i)
        skew = std::max(skew, std::fabs(Dot(axes[i], axes[(i + 1) % 3])));

    float halfThickness[3];
    bool skewed = skew > 1e-4f;
    if (skewed)
    {
        // Sheared box: measure against its face normals, the dual basis of
        // the (unit) edge directions.
        Matrix3x3 dual;
        dual.SetColumns(axes[0], axes[1], axes[2]);
        dual.InvertTranspose();
        // Each dual column is perpendicular to the other two edges, hence a face normal. Dotting
        // it with the full-length column gives half the distance between the two faces, which is
        // at most the extent times the edge length. If the inversion fails it leaves zeros, so all
        // normals become zero and no face can reject.
        for (int i = 0; i < 3; ++i)
        {
            Vector3f n = dual.GetColumn(i);
            float len = Magnitude(n);
            axes[i] = len > 1e-5f ? n / len : Vector3f::zero;
            halfThickness[i] = box.m_Extent[i] * Dot(columns[i], axes[i]);
        }
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            halfThickness[i] = box.m_Extent[i] * lengths[i];
    }

    float g[3];
    // The gap is how far the sphere's centre lies beyond a pair of faces, and 0 between them: a
    // projection of -5 with half thickness 2 gives 3.
    for (int i = 0; i < 3; ++i)
        g[i] = std::max(std::fabs(Dot(v, axes[i])) - std::fabs(halfThickness[i]), 0.0f);
    // Skewed normals are not perpendicular, so their gaps cannot be combined as squares. The
    // largest gap alone is a lower bound of the distance: no overlap is missed, but a sphere just
    // off an edge or corner may pass.
    if (skewed)
        return std::max(g[0], std::max(g[1], g[2])) < sphere.radius;
    // Perpendicular gaps add by Pythagoras: 3 and 4 give 25, so a sphere of radius 5 only touches
    // and fails.
    return g[0] * g[0] + g[1] * g[1] + g[2] * g[2] < sphere.radius * sphere.radius;
}

namespace
{
// Distance of the box's most inner corner from the plane; < 0 means the box
// lies wholly behind it.
inline float BoxPlaneReach(const AABB& box, const Plane& p)
{
    // The absolute values pick the corner that matches the normal's signs without branching.
    // Normal (-1, 0, 0), distance 4, centre x 5 and extent 2 give -5 + 4 + 2 = 1, so the box still
    // reaches inside.
    return Dot(p.normal, box.m_Center) + p.distance + std::fabs(p.normal.x) * box.m_Extent.x +
           std::fabs(p.normal.y) * box.m_Extent.y + std::fabs(p.normal.z) * box.m_Extent.z;
}
}

// Planes are judged one by one, so a large box near a corner of the region can pass without
// meeting it. An empty list accepts the box.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (BoxPlaneReach(box, planes[i]) < 0.0f)
            return false;
    }
    return true;
}

// Padding fills the lanes without changing an answer, since testing a plane twice adds no
// condition. Five planes give eight lanes, with plane 4 in all four lanes of the second group. A
// count of 0 writes nothing and returns 0.
int PrepareOptimizedPlanes(const Plane* planes, int count, Vector4f* outRows)
{
    int rounded = RoundUpPlaneCount(count);
    for (int i = 0; i < rounded; ++i)
    {
        const Plane& p = planes[std::min(i, count - 1)];
        // Four planes take four rows, so the group offset counts rows as well as planes: plane 6
        // sits in lane 2 of rows 4 to 7.
        Vector4f* group = outRows + (i / 4) * 4;
        int lane = i & 3;
        group[0][lane] = p.normal.x;
        group[1][lane] = p.normal.y;
        group[2][lane] = p.normal.z;
        group[3][lane] = p.distance;
    }
    return rounded;
}

void PrepareBroadcastPlanes(const Vector4f* rows, int planeCount, BroadcastPlanes& out)
{
    // Planes past the eighth are dropped, which can only let more boxes pass.
    out.count = std::clamp(planeCount, 0, int(kMaxBroadcastPlanes));
    for (int p = 0; p < out.count; ++p)
    {
        const Vector4f* group = rows + (p / 4) * 4;
        const int lane = p & 3;
        const float values[7] = {group[0][lane], group[1][lane], group[2][lane], group[3][lane],
                                 std::fabs(group[0][lane]), std::fabs(group[1][lane]), std::fabs(group[2][lane])};
        // Filling all lanes with one value lets a single load serve four boxes, and the absolute
        // normals are worked out here once instead of per box.
        for (int k = 0; k < 7; ++k)
            out.values[p][k] = Vector4f(values[k], values[k], values[k], values[k]);
    }
}

// Lane i holds box i while the loop steps through the planes. All four boxes are read whatever the
// result, so fewer than four entries must not be passed.
unsigned IntersectFourAABBsBroadcastPlanes(const AABB* boxes, const BroadcastPlanes& planes)
{
    // The sums group as in IntersectAABBOptimizedPlanes, so each lane rounds alike.
#if VELMO_MATH_SSE
    const __m128 cx = _mm_setr_ps(boxes[0].m_Center.x, boxes[1].m_Center.x, boxes[2].m_Center.x, boxes[3].m_Center.x);
    const __m128 cy = _mm_setr_ps(boxes[0].m_Center.y, boxes[1].m_Center.y, boxes[2].m_Center.y, boxes[3].m_Center.y);
    const __m128 cz = _mm_setr_ps(boxes[0].m_Center.z, boxes[1].m_Center.z, boxes[2].m_Center.z, boxes[3].m_Center.z);
    const __m128 ex = _mm_setr_ps(boxes[0].m_Extent.x, boxes[1].m_Extent.x, boxes[2].m_Extent.x, boxes[3].m_Extent.x);
    const __m128 ey = _mm_setr_ps(boxes[0].m_Extent.y, boxes[1].m_Extent.y, boxes[2].m_Extent.y, boxes[3].m_Extent.y);
    const __m128 ez = _mm_setr_ps(boxes[0].m_Extent.z, boxes[1].m_Extent.z, boxes[2].m_Extent.z, boxes[3].m_Extent.z);
    __m128 outside = _mm_setzero_ps();
    for (int p = 0; p < planes.count; ++p)
    {
        const Vector4f* v = planes.values[p];
        const __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v[0].GetPtr()), cx), _mm_mul_ps(_mm_loadu_ps(v[1].GetPtr()), cy)),
                                       _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v[2].GetPtr()), cz), _mm_loadu_ps(v[3].GetPtr())));
        const __m128 reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v[4].GetPtr()), ex), _mm_mul_ps(_mm_loadu_ps(v[5].GetPtr()), ey)),
                                        _mm_mul_ps(_mm_loadu_ps(v[6].GetPtr()), ez));
        // Rejected lanes accumulate and never come back. A NaN compares false and so counts as
        // inside, which the scalar branch matches with its negated test.
        outside = _mm_or_ps(outside, _mm_cmplt_ps(_mm_add_ps(dist, reach), _mm_setzero_ps()));
        // Most groups of a view lie wholly outside one of the first planes.
        if (_mm_movemask_ps(outside) == 0xF)
            return 0;
    }
    // The complement turns rejected lanes into passing ones, and 0xF drops the upper bits it sets:
    // lanes 0 and 2 outside, 0101, become 1010.
    return ~unsigned(_mm_movemask_ps(outside)) & 0xFu;
#else
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& c = boxes[i].m_Center;
        const Vector3f& e = boxes[i].m_Extent;
        bool inside = true;
        for (int p = 0; p < planes.count && inside; ++p)
        {
            const Vector4f* v = planes.values[p];
            const float dist = (v[0].x * c.x + v[1].x * c.y) + (v[2].x * c.z + v[3].x);
            const float reach = (v[4].x * e.x + v[5].x * e.y) + v[6].x * e.z;
            inside = !(dist + reach < 0.0f);
        }
        mask |= inside ? 1u << i : 0u;
    }
    return mask;
#endif
}

bool IntersectAABBOptimizedPlanes(const AABB& box, const Vector4f* rows, int roundedCount)
{
#if VELMO_MATH_SSE
    // -0.0f has only the sign bit set, so andnot with it yields absolute values.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y), cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y), ez = _mm_set1_ps(box.m_Extent.z);
    for (int i = 0; i < roundedCount; i += 4)
    {
        const Vector4f* g = rows + i;
        __m128 nx = _mm_loadu_ps(g[0].GetPtr()), ny = _mm_loadu_ps(g[1].GetPtr());
        __m128 nz = _mm_loadu_ps(g[2].GetPtr()), d = _mm_loadu_ps(g[3].GetPtr());
        __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_add_ps(_mm_mul_ps(nz, cz), d));
        __m128 reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex), _mm_mul_ps(_mm_andnot_ps(signMask, ny), ey)),
                                  _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez));
        __m128 r = _mm_add_ps(dist, reach);
        if (_mm_movemask_ps(_mm_cmplt_ps(r, _mm_setzero_ps())) != 0)
            return false;
    }
    return true;
#else
    for (int i = 0; i < roundedCount; i += 4)
    {
        const Vector4f* g = rows + i;
        for (int lane = 0; lane < 4; ++lane)
        {
            Plane p(g[0][lane], g[1][lane], g[2][lane], g[3][lane]);
            if (BoxPlaneReach(box, p) < 0.0f)
                return false;
        }
    }
    return true;
#endif
}

// Needs unit normals, because the radius is a true length. The box tests look only at the sign of
// a sum in which a scaled plane scales every term.
bool IntersectSphereOptimizedPlanes(const Sphere& sphere, const Vector4f* rows, int roundedCount)
{
#if VELMO_MATH_SSE
    const __m128 cx = _mm_set1_ps(sphere.center.x), cy = _mm_set1_ps(sphere.center.y), cz = _mm_set1_ps(sphere.center.z);
    const __m128 negRadius = _mm_set1_ps(-sphere.radius);
    for (int i = 0; i < roundedCount; i += 4)
    {
        const Vector4f* g = rows + i;
        __m128 nx = _mm_loadu_ps(g[0].GetPtr()), ny = _mm_loadu_ps(g[1].GetPtr());
        __m128 nz = _mm_loadu_ps(g[2].GetPtr()), d = _mm_loadu_ps(g[3].GetPtr());
        __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_add_ps(_mm_mul_ps(nz, cz), d));
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, negRadius)) != 0)
            return false;
    }
    return true;
#else
    for (int i = 0; i < roundedCount; i += 4)
    {
        const Vector4f* g = rows + i;
        for (int lane = 0; lane < 4; ++lane)
        {
            float dist = g[0][lane] * sphere.center.x + g[1][lane] * sphere.center.y + g[2][lane] * sphere.center.z + g[3][lane];
            if (dist < -sphere.radius)
                return false;
        }
    }
    return true;
#endif
}

float PointDistanceOutsidePlanes(const Vector3f& p, const Plane* planes, int count)
{
    // Signed distances of 2, -3 and -5 give 5; with no planes the result is 0.
    float outside = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float d = planes[i].GetDistanceToPoint(p);
        if (d < 0.0f)
            outside = std::max(outside, -d);
    }
    return outside;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tEnter, float* tExit)
{
    // The interval starts as the whole line and each slab narrows it. Its values count in lengths
    // of ray.direction, so they are distances only for a unit direction.
    float entry = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
    {
        float delta = box.m_Center[i] - ray.origin[i];
        float e = box.m_Extent[i];
        float dir = ray.direction[i];
        if (dir == 0.0f)
        {
            // Parallel to this slab: 0 * infinity would poison the bounds.
            if (delta + e < 0.0f || delta - e > 0.0f)
                return false;
            // An origin within this slab leaves the interval as it is. With a zero direction all
            // three axes end here, and the caller receives the infinities.
            continue;
        }
        float q = 1.0f / dir;
        // A negative direction swaps the near and far face, hence the min and max below. Origin 0,
        // direction 2, centre 10 and extent 1 give 5.5 and 4.5: in at 4.5, out at 5.5.
        float t1 = q * (delta + e);
        float t2 = q * (delta - e);
        entry = std::max(entry, std::min(t1, t2));
        exit = std::min(exit, std::max(t1, t2));
        // Crossed bounds mean a miss, and a negative exit means the box is behind the origin.
        // Equal bounds pass, so grazing counts. The outputs stay untouched on a miss.
        if (exit < entry || exit < 0.0f)
            return false;
    }
    if (tEnter)
        *tEnter = entry;
    if (tExit)
        *tExit = exit;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tEnter)
{
    return IntersectRayAABB(ray, box, tEnter, nullptr);
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float* t)
{
    Vector3f e1 = b - a;
    Vector3f e2 = c - a;
    // Solves origin + t * direction = a + u * e1 + v * e2 by Cramer's rule; all three unknowns
    // share the divisor det.
    Vector3f p = Cross(ray.direction, e2);
    float det = Dot(e1, p);
    // det approaches zero when the ray runs along the triangle's plane or the triangle has no
    // area. Its sign only tells which side is hit, so fabs accepts both.
    if (std::fabs(det) < 1e-6f)
        return false;
    Vector3f s = ray.origin - a;
    float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    Vector3f q = Cross(s, e1);
    float v = Dot(ray.direction, q) / det;
    // u is already known to be at least 0, so the limit on u + v also caps v at 1.
    if (v < 0.0f || u + v > 1.0f)
        return false;
    float hit = Dot(e2, q) / det;
    if (hit < 0.0f)
        return false;
    if (t)
        *t = hit;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return IntersectRayTriangle(ray, a, b, c, nullptr);
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float* t)
{
    float s = Dot(plane.normal, ray.direction);
    if (std::fabs(s) <= 1e-6f)
        return false;
    *t = (-Dot(plane.normal, ray.origin) - plane.distance) / s;
    // A ray that starts on the plane has t = 0 and fails. Unlike in the triangle test, t must not
    // be null here.
    return *t > 0.0f;
}

float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // The cross product's length is the area of the parallelogram, twice the triangle's; collinear
    // points give 0.
    return Magnitude(Cross(b - a, c - a)) * 0.5f;
}
