/*
 * Builds projection matrices, recovers planes and corners from such matrices, and cuts polygons by
 * planes. The builders and ExtractProjectionPlanes share one convention: the view looks down
 * negative z, and clip x, y and z run from -w to w. The two polygon routines at the end both rest
 * on ClipPolygonByPlane, one to grow projected bounds and the other to collect points for a light
 * direction. Inputs such as equal near and far distances are not checked, so callers must pass a
 * volume with some extent.
 */
#include "Runtime/Math/Frustum.h"

#include <algorithm>
#include <cmath>

// Projection builders live here with the other view-volume code.
Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    // Half the field of view, from degrees to radians: 90 gives 0.785, whose cotangent is 1.
    float angle = ((fovY * 0.5f) / 360.0f) * 2.0f * 3.14159274f;
    float cotan = std::cos(angle) / std::sin(angle);
    SetZero();
    Get(0, 0) = cotan / aspect;
    Get(1, 1) = cotan;
    // These two terms send -zNear to -1 and -zFar to +1 after the division by w. With near 1 and
    // far 3 they are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    Get(2, 2) = (zNear + zFar) / (zNear - zFar);
    Get(2, 3) = 2.0f * zNear * zFar / (zNear - zFar);
    // Makes w equal to -z, so the later division by w shrinks distant points.
    Get(3, 2) = -1.0f;
    return *this;
}

// Same depth mapping as SetPerspective, but the caller supplies the cotangent and both axes share
// it, which gives a square view.
Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotan, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = cotan;
    Get(1, 1) = cotan;
    Get(2, 2) = (zNear + zFar) / (zNear - zFar);
    Get(2, 3) = 2.0f * zNear * zFar / (zNear - zFar);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    // The off-centre terms sit in the z column, so they scale with depth and survive the division
    // by w. They are zero when left equals -right.
    Get(0, 2) = (left + right) / (right - left);
    Get(1, 1) = 2.0f * zNear / (top - bottom);
    Get(1, 2) = (top + bottom) / (top - bottom);
    Get(2, 2) = -(zNear + zFar) / (zFar - zNear);
    Get(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(left + right) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(bottom + top) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    // Keeps w at 1, so size does not depend on depth and the offsets belong in the last column,
    // not the z column as in SetFrustum.
    Get(3, 3) = 1.0f;
    return *this;
}

void ExtractProjectionPlanes(const Matrix4x4f& m, Plane out[6])
{
    Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    // A point is inside when -w <= x <= w, and likewise for y and z. Since x is row 0 times the
    // point and w is row 3 times it, each half of the test is already a plane equation, and no
    // inverse matrix is needed.
    const Vector4f rows[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
    {
        out[i] = Plane(rows[i].x, rows[i].y, rows[i].z, rows[i].w);
        float len = Magnitude(out[i].normal);
        // A plane can have no direction, such as the far plane of a projection with infinite
        // depth. It is stored unscaled to avoid dividing by zero.
        if (len > 0.0f)
            out[i].Normalize();
    }
}

namespace
{
// Entries i and i + 4 differ only in z. InterpolateFrustumCorners relies on this to pair near and
// far corners.
const float kClipCorners[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
    {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// Homogeneous division; a point at (or near) infinity becomes the origin.
Vector3f ProjectPoint(const Matrix4x4f& m, const Vector3f& p)
{
    Vector4f h = m.MultiplyVector4(Vector4f(p, 1.0f));
    if (std::fabs(h.w) > 1e-7f)
        return Vector3f(h.x / h.w, h.y / h.w, h.z / h.w);
    return Vector3f::zero;
}
}

void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = ProjectPoint(clipToWorld, Vector3f(kClipCorners[i]));
}

void InterpolateFrustumCorners(const Vector3f in[8], float a, float b, Vector3f out[8])
{
    for (int i = 0; i < 4; ++i)
    {
        // Both corners are copied before either output is written, so in and out may be the same
        // array.
        Vector3f nearCorner = in[i];
        Vector3f farCorner = in[4 + i];
        out[i] = nearCorner * (1.0f - a) + farCorner * a;
        out[4 + i] = nearCorner * (1.0f - b) + farCorner * b;
    }
}

Sphere CalculateFrustumBoundingSphere(const Vector3f corners[8])
{
    const Vector3f& c0 = corners[0];
    const Vector3f& c3 = corners[3];
    const Vector3f& c5 = corners[5];
    const Vector3f& c7 = corners[7];

    // Cheap tries first: the sphere on the far diagonal, then the near edge.
    Vector3f center = (c5 + c7) * 0.5f;
    // A quarter of the squared diameter is the squared radius. With far corners at (±4, ±4, -4) it
    // is 128 / 4 = 32, and a near corner at (-1, -1, -1) is 11 from the centre, so the first try
    // succeeds.
    float sqrRadius = SqrMagnitude(c5 - c7) * 0.25f;
    if (SqrMagnitude(c0 - center) <= sqrRadius && SqrMagnitude(c3 - center) <= sqrRadius)
        return Sphere(center, std::sqrt(sqrRadius));

    center = (c0 + c3) * 0.5f;
    sqrRadius = SqrMagnitude(c0 - c3) * 0.25f;
    if (SqrMagnitude(c5 - center) <= sqrRadius && SqrMagnitude(c7 - center) <= sqrRadius)
        return Sphere(center, std::sqrt(sqrRadius));

    // The return value is not needed: for coplanar points the function still fills in an enclosing
    // sphere.
    const Vector3f points[4] = {c0, c3, c5, c7};
    Sphere result;
    CalculateSphereFrom4Points(points, result.center, result.radius);
    return result;
}

// Each point satisfies |p|² = 2 c · p - k, where k = |c|² - r². That is linear in c and k, so the
// four points form a 4x4 system solved by Cramer's rule. Matrix a holds the coefficients, and dx,
// dy and dz replace one column each with the squared lengths.
bool CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& center, float& radius)
{
    Matrix4x4f a, dx, dy, dz, c;
    for (int r = 0; r < 4; ++r)
    {
        const Vector3f& p = points[r];
        float sq = SqrMagnitude(p);
        const float rowA[4] = {p.x, p.y, p.z, 1.0f};
        const float rowDx[4] = {sq, p.y, p.z, 1.0f};
        const float rowDy[4] = {p.x, sq, p.z, 1.0f};
        const float rowDz[4] = {p.x, p.y, sq, 1.0f};
        const float rowC[4] = {sq, p.x, p.y, p.z};
        for (int col = 0; col < 4; ++col)
        {
            a.Get(r, col) = rowA[col];
            dx.Get(r, col) = rowDx[col];
            dy.Get(r, col) = rowDy[col];
            dz.Get(r, col) = rowDz[col];
            c.Get(r, col) = rowC[col];
        }
    }
    double detA = a.GetDeterminant();
    if (detA == 0.0)
    {
        // Coplanar: no unique sphere. Enclose the points instead.
        center = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
        float farthest = 0.0f;
        for (int i = 0; i < 4; ++i)
            farthest = std::max(farthest, SqrMagnitude(points[i] - center));
        radius = std::sqrt(farthest);
        return false;
    }
    // The 0.5 removes the factor 2 in 2 c · p.
    double k = 0.5 / detA;
    center = Vector3f((float)(dx.GetDeterminant() * k), (float)(dy.GetDeterminant() * k), (float)(dz.GetDeterminant() * k));
    // The determinant ratio is k, so this is r² = |c|² - k. Rounding can push it slightly below
    // zero, hence the clamp before the square root.
    double sqr = (double)SqrMagnitude(center) - (double)c.GetDeterminant() / detA;
    radius = (float)std::sqrt(std::max(sqr, 0.0));
    return true;
}

void ComputePyramidPoints(const Matrix4x4f& m, float a, float b, Vector3f out[5])
{
    // b acts as the cotangent of the half angle: depth 10 with b = 2 gives a half-size of 5.
    float h = a / b;
    out[0] = m.GetPosition();
    out[1] = m.MultiplyPoint3(Vector3f(-h, -h, a));
    out[2] = m.MultiplyPoint3(Vector3f(h, -h, a));
    out[3] = m.MultiplyPoint3(Vector3f(h, h, a));
    out[4] = m.MultiplyPoint3(Vector3f(-h, h, a));
}

// Walks the edges in order, emitting the crossing point if there is one and then the end vertex if
// it is inside. An edge therefore adds at most two vertices, and the winding is kept. Only
// outCount is reset; capCount carries on, so a caller can gather crossings from several polygons.
bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, Vector3f* out, int& outCount,
                        Vector3f* caps, int& capCount)
{
    outCount = 0;
    if (vertexCount <= 2)
        return false;

    float prevDistance = plane.GetDistanceToPoint(vertices[0]);
    for (int k = 0; k < vertexCount; ++k)
    {
        const Vector3f& from = vertices[k];
        const Vector3f& to = vertices[(k + 1) % vertexCount];
        float fromDistance = prevDistance;
        float toDistance = plane.GetDistanceToPoint(to);
        prevDistance = toDistance;
        // A vertex exactly on the plane counts as inside.
        bool fromInside = fromDistance >= 0.0f;
        bool toInside = toDistance >= 0.0f;

        if (fromInside != toInside)
        {
            // The distances have opposite signs, so the division is safe.
            float t = fromDistance / (fromDistance - toDistance);
            // With distances 3 and -1, t is 3 / 4, three quarters of the way along the edge.
            Vector3f hit = from + (to - from) * t;
            out[outCount++] = hit;
            caps[capCount++] = hit;
        }
        if (toInside)
            out[outCount++] = to;
    }
    return outCount != 0;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& out)
{
    Vector3f ab = b - a;
    float s = Dot(plane.normal, ab);
    // s grows with the segment's length, so a very short segment is rejected too. out is untouched
    // whenever the result is false.
    if (std::fabs(s) <= 1e-6f)
        return false;
    float t = (-Dot(plane.normal, a) - plane.distance) / s;
    if (t < 0.0f || t > 1.0f)
        return false;
    out = a + ab * t;
    return true;
}

namespace
{
// Working storage for clipping, kept on the stack.
const int kMaxClipVertices = 128;
const int kMaxClipPolygons = 32;
const int kMaxClipTotalVertices = 512;

// Polygons packed end to end. No offsets are stored, so a reader finds polygon i by adding up the
// sizes before it.
struct PolygonSet
{
    Vector3f vertices[kMaxClipTotalVertices];
    int sizes[kMaxClipPolygons];
    int polygonCount = 0;
    int vertexCount = 0;

    bool CanAdd(int count) const
    {
        return polygonCount < kMaxClipPolygons && vertexCount + count <= kMaxClipTotalVertices;
    }
    void Add(const Vector3f* v, int count)
    {
        // A polygon that does not fit is skipped whole, so sizes and vertices stay in step.
        if (count <= 0 || count > kMaxClipVertices || !CanAdd(count))
            return;
        std::copy(v, v + count, vertices + vertexCount);
        sizes[polygonCount++] = count;
        vertexCount += count;
    }
};
}

void CalculateClippedPolygonsBounds(const Vector3f* vertices, const uint8_t* polygonSizes, int polygonCount,
                                    const Plane& plane, const Matrix4x4f& m, MinMaxAABB& bounds)
{
    // Sizes are bytes, so a polygon has at most 255 vertices and its clipped form at most 510.
    Vector3f clipped[2 * 255];
    Vector3f caps[255];
    const Vector3f* polygon = vertices;
    for (int i = 0; i < polygonCount; ++i)
    {
        int count = polygonSizes[i];
        int clippedCount = 0, capCount = 0;
        // Clipping comes before projection, so points behind the plane never reach the division by
        // w. The caps are required by the call but not used here.
        if (ClipPolygonByPlane(count, polygon, plane, clipped, clippedCount, caps, capCount))
        {
            for (int v = 0; v < clippedCount; ++v)
                bounds.Encapsulate(ProjectPoint(m, clipped[v]));
        }
        // Advances by the original count even when nothing survived, or the next polygon would
        // start at the wrong vertex.
        polygon += count;
    }
    bounds.m_Min.x = std::max(bounds.m_Min.x, -1.0f);
    bounds.m_Min.y = std::max(bounds.m_Min.y, -1.0f);
    bounds.m_Max.x = std::min(bounds.m_Max.x, 1.0f);
    bounds.m_Max.y = std::min(bounds.m_Max.y, 1.0f);
}

// Cuts the six faces of the volume by the six box planes in turn, then runs a slab test from each
// remaining vertex. A vertex shared by several faces is stored once per face, so out can hold
// duplicates.
void CalculateBoxClippedExtrudedPoints(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box,
                                       dynamic_array<Vector3f, kMemShadow>& out)
{
    static const int kFaces[6][4] = {
        {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2},
    };
    // The planes face inwards: a minimum y of -2 gives y + 2 >= 0.
    const Plane boxPlanes[6] = {
        Plane(0.0f, 1.0f, 0.0f, -box.m_Min.y), Plane(0.0f, -1.0f, 0.0f, box.m_Max.y),
        Plane(1.0f, 0.0f, 0.0f, -box.m_Min.x), Plane(-1.0f, 0.0f, 0.0f, box.m_Max.x),
        Plane(0.0f, 0.0f, 1.0f, -box.m_Min.z), Plane(0.0f, 0.0f, -1.0f, box.m_Max.z),
    };

    PolygonSet sets[2];
    PolygonSet* current = &sets[0];
    PolygonSet* next = &sets[1];
    for (const int* face : kFaces)
    {
        Vector3f quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        current->Add(quad, 4);
    }

    Vector3f clipped[2 * kMaxClipVertices];
    Vector3f caps[kMaxClipVertices];
    for (int p = 0; p < 6; ++p)
    {
        // next still holds the result of an earlier pass and must be emptied first.
        next->polygonCount = 0;
        next->vertexCount = 0;
        int capCount = 0;
        const Vector3f* polygon = current->vertices;
        for (int i = 0; i < current->polygonCount; ++i)
        {
            int count = current->sizes[i];
            int clippedCount = 0;
            // Polygons too large for the scratch buffers are dropped whole;
            // a clipped hexahedron never comes close.
            if (count <= kMaxClipVertices && capCount + count <= kMaxClipVertices &&
                ClipPolygonByPlane(count, polygon, boxPlanes[p], clipped, clippedCount, caps, capCount))
                next->Add(clipped, clippedCount);
            polygon += count;
        }
        // The crossings form a polygon of their own, so later planes can cut the section opened
        // here. After the last plane nothing more is cut, and its crossings are already in the
        // clipped faces.
        if (p < 5 && capCount > 0)
            next->Add(caps, capCount);
        std::swap(current, next);
    }

    if (current->vertexCount == 0)
        return;

    out.reserve(out.size() + 2 * (size_t)current->vertexCount);
    const float kUnbounded = 1e30f;
    const Vector3f direction = -lightDirection;
    for (int v = 0; v < current->vertexCount; ++v)
    {
        const Vector3f& q = current->vertices[v];
        out.push_back(q);

        // entry and exit bound the stretch of the line that lies inside the box, narrowed by each
        // axis.
        float entry = -kUnbounded;
        float exit = kUnbounded;
        bool dropped = false;
        for (int axis = 2; axis >= 0 && !dropped; --axis)
        {
            float d = direction[axis];
            // Movement along this axis is negligible, so dividing by d is avoided: the vertex is
            // either within the slab throughout or never.
            if (std::fabs(d) <= 1e-10f)
            {
                if (q[axis] < box.m_Min[axis] || q[axis] > box.m_Max[axis])
                    dropped = true;
                continue;
            }
            float t1 = (box.m_Min[axis] - q[axis]) / d;
            float t2 = (box.m_Max[axis] - q[axis]) / d;
            // min and max put the two crossings in order whatever the sign of d. For q = 2, slab 0
            // to 10 and d = -0.5 they are 4 and -16, giving the range -16 to 4.
            entry = std::max(entry, std::min(t1, t2));
            exit = std::min(exit, std::max(t1, t2));
        }
        if (dropped || entry > exit)
            continue;
        if (exit >= 0.0f)
            out.push_back(q + direction * exit);
        else if (entry >= 0.0f)
            out.push_back(q + direction * entry);
    }
}
