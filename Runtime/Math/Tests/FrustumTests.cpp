#include <gtest/gtest.h>

#include <random>

#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

namespace
{
const Vector3f kClipCorners[8] = {
    Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
    Vector3f(-1, -1, 1), Vector3f(1, -1, 1), Vector3f(1, 1, 1), Vector3f(-1, 1, 1),
};

Vector3f Project(const Matrix4x4f& m, const Vector3f& p)
{
    Vector4f h = m.MultiplyVector4(Vector4f(p, 1.0f));
    return Vector3f(h.x / h.w, h.y / h.w, h.z / h.w);
}
}

TEST(Projection, PerspectiveNinetyDegrees)
{
    Matrix4x4f m;
    m.SetPerspective(90.0f, 1.0f, 1.0f, 3.0f);
    const float expectedRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0};
    EXPECT_TRUE(MatrixNear(MatrixFromRows(expectedRows), m, 1e-6f));

    Matrix4x4f frustum;
    frustum.SetFrustum(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 3.0f);
    EXPECT_EQ(1.0f, frustum.Get(1, 1));
    EXPECT_EQ(0.0f, frustum.Get(1, 2));
    EXPECT_TRUE(MatrixNear(m, frustum, 1e-6f));

    Matrix4x4f cotan;
    cotan.SetPerspectiveCotan(1.0f, 1.0f, 3.0f);
    EXPECT_TRUE(MatrixNear(m, cotan, 1e-6f));
}

TEST(Projection, DepthRangeAndAspect)
{
    Matrix4x4f m;
    m.SetPerspective(60.0f, 2.0f, 0.5f, 100.0f);
    EXPECT_NEAR(-1.0f, Project(m, Vector3f(0, 0, -0.5f)).z, 1e-5f);
    EXPECT_NEAR(1.0f, Project(m, Vector3f(0, 0, -100.0f)).z, 1e-5f);
    // The top edge of a 60 degree view at depth d is d * tan(30 degrees).
    float top = 10.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(1.0f, Project(m, Vector3f(0, top, -10.0f)).y, 1e-5f);
    EXPECT_NEAR(1.0f, Project(m, Vector3f(2.0f * top, 0, -10.0f)).x, 1e-5f);

    Matrix4x4f ortho;
    ortho.SetOrtho(-1, 1, -1, 1, -1, 1);
    Matrix4x4f expected = Matrix4x4f::identity;
    expected.Get(2, 2) = -1.0f;
    EXPECT_TRUE(MatrixNear(expected, ortho, 0.0f));

    ortho.SetOrtho(0, 4, 2, 6, 1, 11);
    EXPECT_TRUE(Vector3Near(Vector3f(-1, -1, -1), Project(ortho, Vector3f(0, 2, -1)), 1e-6f));
    EXPECT_TRUE(Vector3Near(Vector3f(1, 1, 1), Project(ortho, Vector3f(4, 6, -11)), 1e-6f));

    // Off-centre frustum: top before bottom.
    Matrix4x4f off;
    off.SetFrustum(0.0f, 2.0f, 1.0f, -3.0f, 1.0f, 10.0f);
    EXPECT_TRUE(Vector3Near(Vector3f(-1, -1, -1), Project(off, Vector3f(0, -3, -1)), 1e-5f));
    EXPECT_TRUE(Vector3Near(Vector3f(1, 1, -1), Project(off, Vector3f(2, 1, -1)), 1e-5f));
}

TEST(Frustum, ExtractProjectionPlanes)
{
    Matrix4x4f projection, view, viewProjection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    view.SetTRInverse(Vector3f(5, 0, 0), Quaternionf::identity);
    viewProjection = projection * view;
    Plane planes[6];
    ExtractProjectionPlanes(viewProjection, planes);
    for (const Plane& p : planes)
        EXPECT_NEAR(1.0f, Magnitude(p.normal), 1e-6f);

    // Near plane at z = -1 facing -z, far at z = -10 facing +z.
    EXPECT_TRUE(Vector3Near(Vector3f(0, 0, -1), planes[4].normal, 1e-5f));
    EXPECT_NEAR(-1.0f, planes[4].distance, 1e-5f);
    EXPECT_TRUE(Vector3Near(Vector3f(0, 0, 1), planes[5].normal, 1e-5f));
    EXPECT_NEAR(10.0f, planes[5].distance, 1e-4f);

    struct Case
    {
        const char* name;
        Vector3f point;
        int violated; // -1: inside
    };
    const Case cases[] = {
        {"inside", Vector3f(5, 0, -5), -1},
        {"left", Vector3f(5 - 6, 0, -5), 0},
        {"right", Vector3f(5 + 6, 0, -5), 1},
        {"below", Vector3f(5, -6, -5), 2},
        {"above", Vector3f(5, 6, -5), 3},
        {"before near", Vector3f(5, 0, -0.5f), 4},
        {"past far", Vector3f(5, 0, -11), 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(i == c.violated, planes[i].GetDistanceToPoint(c.point) < 0.0f) << "plane " << i;
    }
}

TEST(Frustum, CornersOfViewVolume)
{
    Vector3f corners[8];
    GetFrustumCorners(Matrix4x4f::identity, corners);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kClipCorners[i], corners[i]) << i;

    Matrix4x4f projection, inverse;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 3.0f);
    ASSERT_TRUE(InvertMatrix4x4(projection, inverse));
    GetFrustumCorners(inverse, corners);
    EXPECT_TRUE(Vector3Near(Vector3f(-1, -1, -1), corners[0], 1e-5f));
    EXPECT_TRUE(Vector3Near(Vector3f(1, 1, -1), corners[2], 1e-5f));
    EXPECT_TRUE(Vector3Near(Vector3f(-3, 1 * 3, -3), corners[7], 1e-4f));

    // A degenerate matrix (w = 0 everywhere) puts every corner at the origin.
    Matrix4x4f flat = Matrix4x4f::identity;
    flat.Get(3, 3) = 0.0f;
    GetFrustumCorners(flat, corners);
    for (const Vector3f& c : corners)
        EXPECT_EQ(Vector3f(0, 0, 0), c);

    Vector3f slice[8];
    GetFrustumCorners(inverse, corners);
    InterpolateFrustumCorners(corners, 0.0f, 1.0f, slice);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], slice[i]);
    InterpolateFrustumCorners(corners, 0.5f, 0.5f, slice);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(Vector3Near((corners[i] + corners[i + 4]) * 0.5f, slice[i], 1e-6f));
        EXPECT_EQ(slice[i], slice[i + 4]);
    }
}

TEST(Frustum, BoundingSphereContainsEveryCorner)
{
    struct Case
    {
        const char* name;
        float fov, aspect, zNear, zFar;
        bool ortho;
    };
    const Case cases[] = {
        {"wide", 120.0f, 1.0f, 0.01f, 50.0f, false},
        {"narrow", 10.0f, 1.0f, 1.0f, 500.0f, false},
        {"wide aspect", 60.0f, 3.0f, 0.3f, 20.0f, false},
        {"orthographic", 0.0f, 1.0f, 1.0f, 3.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f projection, inverse;
        if (c.ortho)
            projection.SetOrtho(-1, 1, -1, 1, c.zNear, c.zFar);
        else
            projection.SetPerspective(c.fov, c.aspect, c.zNear, c.zFar);
        ASSERT_TRUE(InvertMatrix4x4(projection, inverse));
        Vector3f corners[8];
        GetFrustumCorners(inverse, corners);
        Sphere s = CalculateFrustumBoundingSphere(corners);
        for (int i = 0; i < 8; ++i)
            EXPECT_LE(Magnitude(corners[i] - s.center), s.radius * (1.0f + 1e-4f) + 1e-4f) << i;
        // Never larger than the sphere around the far face plus the depth.
        EXPECT_LE(s.radius, Magnitude(corners[6] - corners[0]));
    }

    // The wide case is met by the first try: the far diagonal's sphere.
    Matrix4x4f projection, inverse;
    projection.SetPerspective(120.0f, 1.0f, 0.01f, 50.0f);
    ASSERT_TRUE(InvertMatrix4x4(projection, inverse));
    Vector3f corners[8];
    GetFrustumCorners(inverse, corners);
    Sphere s = CalculateFrustumBoundingSphere(corners);
    EXPECT_TRUE(Vector3Near((corners[5] + corners[7]) * 0.5f, s.center, 1e-3f));
}

TEST(Frustum, SphereFromFourPoints)
{
    Vector3f center(1, 2, 3);
    const Vector3f points[4] = {center + Vector3f(5, 0, 0), center + Vector3f(0, -5, 0), center + Vector3f(0, 0, 5),
                                center + Normalize(Vector3f(-1, 1, -1)) * 5.0f};
    Vector3f c;
    float r;
    ASSERT_TRUE(CalculateSphereFrom4Points(points, c, r));
    EXPECT_TRUE(Vector3Near(center, c, 1e-4f));
    EXPECT_NEAR(5.0f, r, 1e-4f);

    const Vector3f coplanar[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(2, 2, 0)};
    EXPECT_FALSE(CalculateSphereFrom4Points(coplanar, c, r));
    for (const Vector3f& p : coplanar)
        EXPECT_LE(Magnitude(p - c), r + 1e-6f);
}

TEST(Frustum, PyramidPoints)
{
    Matrix4x4f m;
    m.SetTR(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0, 3.14159265f / 2, 0)));
    Vector3f p[5];
    ComputePyramidPoints(m, 2.0f, 4.0f, p);
    EXPECT_EQ(Vector3f(1, 2, 3), p[0]);
    // Local (-0.5, -0.5, 2) rotated a quarter turn about y.
    EXPECT_TRUE(Vector3Near(Vector3f(1 + 2, 2 - 0.5f, 3 + 0.5f), p[1], 1e-5f));
    EXPECT_TRUE(Vector3Near(Vector3f(1 + 2, 2 + 0.5f, 3 + 0.5f), p[4], 1e-5f));
}

TEST(Frustum, ClipPolygonByPlane)
{
    const Vector3f square[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    Vector3f out[8], caps[8];
    int outCount = 0, capCount = 0;

    // Wholly kept: the same vertices, shifted one place.
    ASSERT_TRUE(ClipPolygonByPlane(4, square, Plane(Vector3f(0, 0, 1), 5.0f), out, outCount, caps, capCount));
    ASSERT_EQ(4, outCount);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(square[(i + 1) % 4], out[i]);
    EXPECT_EQ(0, capCount);

    // Cut through the middle (keep x >= 0): two old vertices, two new ones.
    ASSERT_TRUE(ClipPolygonByPlane(4, square, Plane(Vector3f(1, 0, 0), 0.0f), out, outCount, caps, capCount));
    ASSERT_EQ(4, outCount);
    ASSERT_EQ(2, capCount);
    EXPECT_EQ(Vector3f(0, -1, 0), out[0]);
    EXPECT_EQ(Vector3f(1, -1, 0), out[1]);
    EXPECT_EQ(Vector3f(1, 1, 0), out[2]);
    EXPECT_EQ(Vector3f(0, 1, 0), out[3]);
    EXPECT_EQ(Vector3f(0, -1, 0), caps[0]);
    EXPECT_EQ(Vector3f(0, 1, 0), caps[1]);

    // Vertices exactly on the plane are inside.
    capCount = 0;
    ASSERT_TRUE(ClipPolygonByPlane(4, square, Plane(Vector3f(1, 0, 0), 1.0f), out, outCount, caps, capCount));
    EXPECT_EQ(4, outCount);
    EXPECT_EQ(0, capCount);

    // Wholly removed, and too few vertices.
    EXPECT_FALSE(ClipPolygonByPlane(4, square, Plane(Vector3f(0, 0, 1), -1.0f), out, outCount, caps, capCount));
    EXPECT_EQ(0, outCount);
    EXPECT_FALSE(ClipPolygonByPlane(2, square, Plane(Vector3f(0, 0, 1), 5.0f), out, outCount, caps, capCount));
}

TEST(Frustum, IntersectSegmentPlane)
{
    Plane p(Vector3f(0, 1, 0), -1.0f); // y = 1
    Vector3f hit;
    ASSERT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 4, 4), p, hit));
    EXPECT_TRUE(Vector3Near(Vector3f(0, 1, 1), hit, 1e-6f));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(5, 0, 0), p, hit));         // parallel
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 2, 0), Vector3f(0, 3, 0), p, hit));         // beyond a
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, -2, 0), Vector3f(0, 0.5f, 0), p, hit));     // beyond b
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 1, 0), Vector3f(0, 3, 0), p, hit));          // at a
}

TEST(Frustum, ClippedPolygonsBounds)
{
    // A quad much larger than the screen in clip space covers it exactly.
    const Vector3f quad[4] = {Vector3f(-5, -5, 0.5f), Vector3f(5, -5, 0.5f), Vector3f(5, 5, 0.5f), Vector3f(-5, 5, 0.5f)};
    const uint8_t sizes[1] = {4};
    MinMaxAABB bounds;
    CalculateClippedPolygonsBounds(quad, sizes, 1, Plane(Vector3f(0, 0, 1), 1.0f), Matrix4x4f::identity, bounds);
    EXPECT_EQ(Vector3f(-1, -1, 0.5f), bounds.m_Min);
    EXPECT_EQ(Vector3f(1, 1, 0.5f), bounds.m_Max);

    // Two triangles, one cut by the plane x >= 0; bounds come from what is left.
    const Vector3f tris[6] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0.5f, 0.5f, 0),
                              Vector3f(0.1f, -0.2f, 0.3f), Vector3f(0.2f, -0.2f, 0.3f), Vector3f(0.2f, -0.1f, 0.3f)};
    const uint8_t triSizes[2] = {3, 3};
    MinMaxAABB cut;
    CalculateClippedPolygonsBounds(tris, triSizes, 2, Plane(Vector3f(1, 0, 0), 0.0f), Matrix4x4f::identity, cut);
    EXPECT_TRUE(Vector3Near(Vector3f(0, -0.2f, 0), cut.m_Min, 1e-6f));
    EXPECT_TRUE(Vector3Near(Vector3f(0.5f, 0.5f, 0.3f), cut.m_Max, 1e-6f));
}

TEST(Frustum, BoxClippedExtrudedPoints)
{
    MinMaxAABB box(Vector3f(-10, -10, -10), Vector3f(10, 10, 10));

    // A volume inside the box: 6 faces of 4 vertices, each followed by its
    // exit point along -lightDirection (here +y, to the box top).
    MinMaxAABB inner(Vector3f(-1, -2, -3), Vector3f(1, 2, 3));
    Vector3f corners[8];
    inner.GetCorners(corners);
    dynamic_array<Vector3f, kMemShadow> points;
    points.push_back(Vector3f(99, 99, 99)); // kept: the function appends
    CalculateBoxClippedExtrudedPoints(corners, Vector3f(0, -1, 0), box, points);
    ASSERT_EQ(1u + 48u, points.size());
    for (size_t i = 1; i < points.size(); i += 2)
    {
        SCOPED_TRACE(i);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_GE(points[i][axis], inner.m_Min[axis]);
            EXPECT_LE(points[i][axis], inner.m_Max[axis]);
        }
        EXPECT_EQ(10.0f, points[i + 1].y);
        EXPECT_EQ(points[i].x, points[i + 1].x);
        EXPECT_EQ(points[i].z, points[i + 1].z);
    }

    // Entirely outside: nothing appended.
    MinMaxAABB outside(Vector3f(20, 20, 20), Vector3f(30, 30, 30));
    outside.GetCorners(corners);
    points.clear();
    CalculateBoxClippedExtrudedPoints(corners, Vector3f(0, -1, 0), box, points);
    EXPECT_TRUE(points.empty());

    // Partly inside a perspective volume: every point stays within the box.
    Matrix4x4f projection, inverse;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 40.0f);
    ASSERT_TRUE(InvertMatrix4x4(projection, inverse));
    GetFrustumCorners(inverse, corners);
    points.clear();
    Vector3f light = Normalize(Vector3f(1, -2, 0.5f));
    CalculateBoxClippedExtrudedPoints(corners, light, box, points);
    ASSERT_FALSE(points.empty());
    for (const Vector3f& p : points)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_GE(p[axis], -10.0f - 1e-3f);
            EXPECT_LE(p[axis], 10.0f + 1e-3f);
        }
    }
}
