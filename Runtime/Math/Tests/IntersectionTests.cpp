/*
 * Checks the bounds, plane and ray functions in two ways: small cases worked out by hand, which
 * fix what happens exactly on a boundary, and random cases whose answer is computed again by a
 * slower or plainer route. Random tests draw from generators with fixed seeds, and table cases
 * carry their name into the failure text through SCOPED_TRACE. The boundary rules differ by
 * function, so a change to one comparison shows up in the touching cases: box against box and
 * sphere against box need real overlap, while plane, ray and triangle tests count contact as a
 * hit. Plane tests first convert planes into packed rows and then hold the packed result against
 * the one-plane-at-a-time answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

namespace
{
// The second argument is a half-size, so the box reaches 1 to either side of the centre and is 2
// units wide, not 1.
AABB UnitBox(const Vector3f& center)
{
    return AABB(center, Vector3f(1, 1, 1));
}
}

TEST(Bounds, TouchingBoxes)
{
    AABB a = UnitBox(Vector3f(0, 0, 0));
    AABB b = UnitBox(Vector3f(2, 0, 0));
    // Box a ends at x = 1 and box b starts there. The centre gap of 2 equals the sum of the
    // extents, 1 + 1, and equality must not count as overlap.
    EXPECT_FALSE(IntersectAABBAABB(a, b));

    // The centre gaps are 1.5, 0.5 and 0.5, all below the extent sum of 2, so the boxes overlap on
    // every axis.
    AABB c = UnitBox(Vector3f(1.5f, 0.5f, -0.5f));
    EXPECT_TRUE(IntersectAABBAABB(a, c));
    // Overlap is complete on x and y, but the z gap of 2.5 exceeds 2. One separated axis is enough
    // to reject.
    AABB far = UnitBox(Vector3f(0, 0, 2.5f));
    EXPECT_FALSE(IntersectAABBAABB(a, far));
}

TEST(Bounds, PointsAndDistances)
{
    // Centre and extent are equal, so the box runs from the origin to (2, 4, 6), which makes the
    // expected closest points easy to read off.
    AABB box(Vector3f(1, 2, 3), Vector3f(1, 2, 3));
    struct Case
    {
        Vector3f point;
        bool inside;
        float sqrDistance;
        Vector3f closest;
    };
    // Distances are squared and add up over the axes that lie outside. (4, 2, 3) is 2 past the
    // face x = 2, giving 4; (-1, -1, 3) is 1 short on both x and y, giving 1 + 1.
    const Case cases[] = {
        {Vector3f(1, 2, 3), true, 0.0f, Vector3f(1, 2, 3)},
        {Vector3f(2, 2, 3), true, 0.0f, Vector3f(2, 2, 3)}, // on a face
        {Vector3f(2, 4, 6), true, 0.0f, Vector3f(2, 4, 6)}, // a corner
        {Vector3f(4, 2, 3), false, 4.0f, Vector3f(2, 2, 3)},
        {Vector3f(-1, -1, 3), false, 1.0f + 1.0f, Vector3f(0, 0, 3)},
        {Vector3f(3, 5, 7), false, 1.0f + 1.0f + 1.0f, Vector3f(2, 4, 6)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        // Points on a face or corner count as inside, unlike contact between two boxes, which does
        // not count as overlap.
        EXPECT_EQ(c.inside, box.IsInside(c.point));
        EXPECT_FLOAT_EQ(c.sqrDistance, CalculateSqrDistance(c.point, box));
        Vector3f closest;
        // Left unset on purpose of the check below: the call has to store a distance for inside
        // points too, where it is zero and the closest point is the query point itself.
        float sqr;
        CalculateClosestPoint(c.point, box, closest, sqr);
        EXPECT_FLOAT_EQ(c.sqrDistance, sqr);
        EXPECT_TRUE(Vector3Near(c.closest, closest, 1e-6f));
    }
}

TEST(Bounds, CornerOrders)
{
    AABB box(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    Vector3f bits[8];
    // The checked entries follow the index bits: bit 0 selects +x, bit 1 selects +y and bit 2
    // selects +z. Index 2 is binary 010, hence (-1, 2, -3), and index 7 has every sign positive.
    box.GetCorners(bits);
    EXPECT_EQ(Vector3f(-1, -2, -3), bits[0]);
    EXPECT_EQ(Vector3f(1, -2, -3), bits[1]);
    EXPECT_EQ(Vector3f(-1, 2, -3), bits[2]);
    EXPECT_EQ(Vector3f(1, 2, 3), bits[7]);
    Vector3f view[8];
    // The min/max form walks around the face instead, so entries 2 and 3 are swapped compared with
    // the order above. Code that indexes corners cannot switch between the two box types without
    // remapping.
    MinMaxAABB(box).GetCorners(view);
    EXPECT_EQ(Vector3f(1, 2, -3), view[2]);
    EXPECT_EQ(Vector3f(-1, 2, -3), view[3]);
    EXPECT_EQ(Vector3f(-1, 2, 3), view[7]);
}

TEST(Bounds, TransformsAgree)
{
    std::mt19937 rng(8);
    for (int iteration = 0; iteration < 50; ++iteration)
    {
        SCOPED_TRACE(iteration);
        // Three different extents and an off-origin centre are used so that swapped axes or a
        // dropped translation would change the result.
        AABB box(Vector3f(1, -2, 0.5f), Vector3f(0.5f, 2, 1));
        Quaternionf q = RandomRotation(rng);
        Vector3f position(3, 4, -5);
        Matrix4x4f m;
        m.SetTRS(position, q, Vector3f(2, 0.5f, 3));
        AABB fast = TransformAABB(box, m);
        AABB slow = TransformAABBSlow(box, m);
        // The two routes add the same terms in different orders, so they are compared with a
        // tolerance and not bit for bit.
        EXPECT_TRUE(Vector3Near(slow.m_Center, fast.m_Center, 1e-4f));
        EXPECT_TRUE(Vector3Near(slow.m_Extent, fast.m_Extent, 1e-4f));

        MinMaxAABB corners = TransformAABBCorners(MinMaxAABB(box), m);
        EXPECT_TRUE(Vector3Near(slow.GetMin(), corners.m_Min, 1e-4f));

        // TransformAABBWithRotation takes no scale, so its reference needs a matrix built from
        // position and rotation alone; m would bring in the (2, 0.5, 3) scale.
        Matrix4x4f tr;
        tr.SetTR(position, q);
        AABB rotated = TransformAABBWithRotation(box, position, q);
        AABB reference = TransformAABB(box, tr);
        EXPECT_TRUE(Vector3Near(reference.m_Center, rotated.m_Center, 1e-4f));
        EXPECT_TRUE(Vector3Near(reference.m_Extent, rotated.m_Extent, 1e-4f));

        // Back into the pose's space: the same centre, a box that holds the original.
        AABB back = InverseTransformAABB(rotated, position, q);
        EXPECT_TRUE(Vector3Near(box.m_Center, back.m_Center, 1e-4f));
        // Both the forward and the inverse transform return an axis-aligned box around a turned
        // one, so the extents may grow on the round trip but not shrink. The factor 0.999 absorbs
        // rounding when they come back almost unchanged.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_GE(back.m_Extent[axis], box.m_Extent[axis] * 0.999f) << "the back box holds the original";
    }
}

namespace
{
// The plain form of the centre-and-extent transform, one float at a time.
AABB ScalarTransformAABB(const AABB& box, const Matrix4x4f& m)
{
    // The centre moves like a point, translation included. The extent is a size, so it skips the
    // translation and sums absolute matrix entries, which keeps opposite signs from cancelling.
    // For a quarter turn about z the first row is (0, -1, 0), and the new x extent is |-1| times
    // the old y extent.
    Vector3f center, extent;
    for (int i = 0; i < 3; ++i)
    {
        center[i] = m.Get(i, 0) * box.m_Center.x + m.Get(i, 1) * box.m_Center.y + m.Get(i, 2) * box.m_Center.z +
                    m.Get(i, 3);
        extent[i] = std::fabs(m.Get(i, 0)) * box.m_Extent.x + std::fabs(m.Get(i, 1)) * box.m_Extent.y +
                    std::fabs(m.Get(i, 2)) * box.m_Extent.z;
    }
    return AABB(center, extent);
}
}

// Equality is exact here, unlike in TransformsAgree. Reordering the sums, or fusing a multiply and
// add in only one of the two forms, can change the last bit of a result and fail this test.
TEST(Bounds, TransformAABBGivesTheScalarFormsBits)
{
    std::mt19937 rng(21);
    Matrix4x4f rotated, mirrored, far, tiny, projective, sheared;
    rotated.SetTRS(Vector3f(3, 4, -5), RandomRotation(rng), Vector3f(2, 0.5f, 3));
    mirrored.SetTRS(Vector3f(-1, 0, 2), RandomRotation(rng), Vector3f(-1, 1, -0.25f));
    far.SetTRS(Vector3f(1e6f, -3e5f, 7e4f), RandomRotation(rng), Vector3f(1, 1, 1));
    tiny.SetTRS(Vector3f(1e-6f, 0, -1e-7f), RandomRotation(rng), Vector3f(1e-5f, 1e-5f, 1e-5f));
    // The bottom row takes no part.
    projective = rotated;
    // Using this row would visibly change the answer. For the case's centre (2, 2, -2) it gives w
    // = 0.5 * 2 + 2 + 0 = 3, so a perspective divide would shrink the centre to a third.
    projective.Get(3, 0) = 0.5f;
    projective.Get(3, 2) = -1.0f;
    projective.Get(3, 3) = 0.0f;
    // The formula gives a matrix with mixed signs and no special structure: element 0 is -1.75,
    // element 4 is 2.65 and element 5 is -1.25. Negative entries matter because the extent uses
    // their absolute values.
    for (int k = 0; k < 16; ++k)
        sheared[k] = float(k % 5) - 1.75f + 0.1f * float(k);
    struct Case
    {
        const char* name;
        AABB box;
        // Only a reference is kept, so the matrices above have to be filled in before use and must
        // outlive the table.
        const Matrix4x4f& m;
    };
    const Case cases[] = {
        {"identity", AABB(Vector3f(1, -2, 0.5f), Vector3f(0.5f, 2, 1)), Matrix4x4f::identity},
        {"rotated and scaled", AABB(Vector3f(1, -2, 0.5f), Vector3f(0.5f, 2, 1)), rotated},
        {"mirrored", AABB(Vector3f(-3, 0.25f, 8), Vector3f(1, 0, 4)), mirrored},
        {"far away", AABB(Vector3f(0.1f, 0.2f, 0.3f), Vector3f(0.5f, 0.5f, 0.5f)), far},
        {"tiny", AABB(Vector3f(3e-3f, -1e-4f, 2), Vector3f(1e-3f, 2e-3f, 0)), tiny},
        {"bottom row ignored", AABB(Vector3f(2, 2, -2), Vector3f(3, 1, 2)), projective},
        {"general", AABB(Vector3f(-7, 5, 0.125f), Vector3f(0.75f, 6, 0.5f)), sheared},
        {"empty box", AABB::zero, sheared},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const AABB got = TransformAABB(c.box, c.m);
        const AABB want = ScalarTransformAABB(c.box, c.m);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(got.m_Center[i], want.m_Center[i]) << i;
            EXPECT_EQ(got.m_Extent[i], want.m_Extent[i]) << i;
        }
    }
}

TEST(Bounds, SphereTests)
{
    AABB box = UnitBox(Vector3f(0, 0, 0));
    // The face x = 1 is 2 away from the centre at x = 3. A radius of exactly 2 is not a hit, and
    // the next line shows that 2.001 is.
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere(Vector3f(3, 0, 0), 2.0f))); // touching
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere(Vector3f(3, 0, 0), 2.001f)));
    // The centre lies inside the box, so the distance is zero and even a small radius overlaps.
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere(Vector3f(0.5f, 0, 0), 0.1f)));
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere(Vector3f(2, 2, 2), 1.7f))); // corner gap: sqrt(3) > 1.7
}

TEST(Bounds, TransformedBoxSphereAgainstSamples)
{
    // Reference: a sphere holding any point of the transformed box must be
    // reported; a sphere farther than the box's reach must not.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.3f, 3.0f);
    AABB box(Vector3f(0.5f, -0.25f, 1), Vector3f(1, 0.5f, 2));
    // The kinds are 0 for rotation and translation, 1 for added uniform scale, 2 for a separate
    // scale per axis, and 3 for kind 2 with shear on top.
    for (int kind = 0; kind < 4; ++kind)
    {
        for (int iteration = 0; iteration < 100; ++iteration)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " iteration " << iteration);
            Matrix4x4f m;
            Quaternionf q = RandomRotation(rng);
            Vector3f position(unit(rng) * 4, unit(rng) * 4, unit(rng) * 4);
            if (kind == 0)
                m.SetTR(position, q);
            else if (kind == 1)
            {
                float s = scale(rng);
                m.SetTRS(position, q, Vector3f(s, s, s));
            }
            else
                m.SetTRS(position, q, Vector3f(scale(rng), scale(rng), scale(rng)));
            if (kind == 3)
            {
                // Shear: the box's axes are no longer perpendicular.
                Matrix4x4f shear = Matrix4x4f::identity;
                shear.Get(0, 1) = 0.8f;
                shear.Get(2, 0) = -0.5f;
                // Multiplying on the right applies the shear in the box's own space, before scale
                // and rotation.
                m = m * shear;
            }
            // The test under examination takes the scale kind as an argument, so it has to
            // describe this same matrix. The asserts for kinds 0 and 1 confirm that those
            // iterations really pass the value they are meant to cover.
            ScaleKind scaleKind = ComputeScaleKind(m, 1e-5f);
            if (kind == 0)
            {
                ASSERT_EQ(kNoScale, scaleKind);
            }
            if (kind == 1)
            {
                ASSERT_EQ(kUniformScale, scaleKind);
            }

            // The radius runs from 0.5 to 4.5, and centres fall within 8 units per axis, which
            // gives a mixture of hits and misses.
            Sphere sphere(Vector3f(unit(rng) * 8, unit(rng) * 8, unit(rng) * 8), 0.5f + 2.0f * (unit(rng) + 1.0f));
            bool result = IntersectTransformedAABBSphere(box, m, scaleKind, sphere);

            bool sampledInside = false;
            // Sampling proves only one direction. A sampled box point inside the sphere shows that
            // they overlap, while 400 points outside show nothing, so no miss is expected from
            // this loop.
            for (int s = 0; s < 400 && !sampledInside; ++s)
            {
                Vector3f local = box.m_Center + Scale(box.m_Extent, Vector3f(unit(rng), unit(rng), unit(rng)));
                // The factor 0.999 ignores points right at the sphere's surface, where rounding
                // could decide the outcome.
                sampledInside = SqrMagnitude(m.MultiplyPoint3(local) - sphere.center) < sphere.radius * sphere.radius * 0.999f;
            }
            if (sampledInside)
            {
                EXPECT_TRUE(result);
            }

            // Sheared boxes are tested slab by slab, which may also accept a
            // sphere off a corner; the others must reject a distant sphere.
            AABB world = TransformAABBSlow(box, m);
            // The length of the world extents is the half diagonal of a box enclosing the
            // transformed one. If the centres are farther apart than that plus the radius, no
            // contact is possible.
            if (kind <= 2 && Magnitude(sphere.center - world.m_Center) > sphere.radius + Magnitude(world.m_Extent) + 1e-3f)
            {
                EXPECT_FALSE(result);
            }

            // Orthogonal axes make the test exact: compare with the distance
            // to the box measured in its own frame.
            if (kind <= 2)
            {
                Vector3f v = sphere.center - m.MultiplyPoint3(box.m_Center);
                float sqr = 0.0f;
                for (int i = 0; i < 3; ++i)
                {
                    // Each column is a box axis in world space, and its length is the scale along
                    // that axis. The dot product measures the sphere centre along the unit axis;
                    // subtracting extent times length leaves the part beyond the face. An extent
                    // of 0.5 under a scale of 3 reaches 1.5, so a centre at 2 contributes 0.5
                    // squared.
                    Vector3f column = i == 0 ? m.GetAxisX() : (i == 1 ? m.GetAxisY() : m.GetAxisZ());
                    float along = std::fabs(Dot(v, Normalize(column))) - box.m_Extent[i] * Magnitude(column);
                    if (along > 0.0f)
                        sqr += along * along;
                }
                float margin = std::fabs(sqr - sphere.radius * sphere.radius);
                // Near contact the two computations may round to opposite sides, so cases whose
                // squared values differ by 0.01 or less are left out.
                if (margin > 1e-2f)
                {
                    EXPECT_EQ(sqr < sphere.radius * sphere.radius, result);
                }
            }
        }
    }
}

TEST(Bounds, ShearedBoxRejectsSphereBeyondAFace)
{
    Matrix4x4f shear = Matrix4x4f::identity;
    shear.Get(0, 1) = 1.0f; // y axis leans towards x by 45 degrees
    AABB box = UnitBox(Vector3f(0, 0, 0));
    // The calls below pass the constant directly, so this assert ties it to what the matrix is
    // really classified as.
    ASSERT_EQ(kNonUniformScale, ComputeScaleKind(shear, 1e-5f));
    // The slanted faces lie along x = y +- 1; (3, 0, 0) is sqrt(2) from the
    // nearer one.
    EXPECT_FALSE(IntersectTransformedAABBSphere(box, shear, kNonUniformScale, Sphere(Vector3f(3, 0, 0), 1.3f)));
    // The distance of about 1.414 lies between the two radii, 1.3 and 1.5, so the pair brackets
    // the slanted face from both sides.
    EXPECT_TRUE(IntersectTransformedAABBSphere(box, shear, kNonUniformScale, Sphere(Vector3f(3, 0, 0), 1.5f)));
    // The shear leaves z alone, so the top face stays at z = 1 and is 2 away from the sphere
    // centre; 1.9 misses and 2.1 hits.
    EXPECT_FALSE(IntersectTransformedAABBSphere(box, shear, kNonUniformScale, Sphere(Vector3f(0, 0, 3), 1.9f)));
    EXPECT_TRUE(IntersectTransformedAABBSphere(box, shear, kNonUniformScale, Sphere(Vector3f(0, 0, 3), 2.1f)));
}

TEST(Planes, BoxAgainstPlanes)
{
    // A plane keeps the side where dot(normal, point) + distance is at least zero, so a normal of
    // +y with distance 5 means y >= -5.
    const Plane planes[3] = {
        Plane(Vector3f(1, 0, 0), 0.0f),  // x >= 0
        Plane(Vector3f(0, 1, 0), 5.0f),  // y >= -5
        Plane(Vector3f(0, 0, -1), 1.0f), // z <= 1
    };
    struct Case
    {
        const char* name;
        AABB box;
        bool all;
    };
    // A box passes unless it lies wholly behind some plane, and contact passes too. For the centre
    // x = -1 the farthest reach is -1 + 1 = 0, which is accepted, while -1.001 + 1 is negative and
    // is rejected. The last case passes x and y but fails z: -3 + 1 + 1 = -1.
    const Case cases[] = {
        {"inside", UnitBox(Vector3f(2, 0, -2)), true},
        {"touching x = 0 from inside", UnitBox(Vector3f(1, 0, 0)), true},
        {"touching x = 0 from outside", UnitBox(Vector3f(-1, 0, 0)), true},
        {"just behind x = 0", UnitBox(Vector3f(-1.001f, 0, 0)), false},
        {"straddling", UnitBox(Vector3f(0, 0, 0)), true},
        {"behind z", UnitBox(Vector3f(5, 0, 3)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.all, IntersectAABBPlanes(c.box, planes, 3));
    }

    const Plane distances[2] = {Plane(Vector3f(1, 0, 0), 0.0f), Plane(Vector3f(0, 1, 0), 0.0f)};
    // The result is the largest single violation, clamped to zero inside. It is not the distance
    // to the corner region: (-3, -2, 0) gives 3, not the square root of 13.
    EXPECT_EQ(0.0f, PointDistanceOutsidePlanes(Vector3f(1, 1, 0), distances, 2));
    EXPECT_EQ(3.0f, PointDistanceOutsidePlanes(Vector3f(-3, 1, 0), distances, 2));
    EXPECT_EQ(3.0f, PointDistanceOutsidePlanes(Vector3f(-3, -2, 0), distances, 2)); // the plane violated most
}

// Four boxes at a time give each box the answer of the one-box test, boxes
// touching a plane (reach exactly zero) and degenerate boxes included.
TEST(Planes, FourBoxesAtATimeMatchTheOneBoxTest)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Starting at zero covers the empty plane set, where the two versions must still agree.
    for (int count = 0; count <= kMaxBroadcastPlanes; ++count)
    {
        Plane planes[kMaxBroadcastPlanes];
        for (int i = 0; i < count; ++i)
            planes[i] = Plane(Normalize(Vector3f(u(rng), u(rng), u(rng))), 3.0f * u(rng));
        // Axis planes x >= -2 and x <= 2 first: boxes on them touch exactly.
        if (count >= 2)
        {
            // These overwrite two random planes, so they exist only when count is at least 2;
            // below that the special boxes further down are ordinary input.
            planes[0] = Plane(1.0f, 0.0f, 0.0f, 2.0f);
            planes[1] = Plane(-1.0f, 0.0f, 0.0f, 2.0f);
        }
        Vector4f rows[kMaxBroadcastPlanes];
        // The one-box test reads the padded rows and needs the rounded count, whereas
        // PrepareBroadcastPlanes is given the true count.
        const int rounded = PrepareOptimizedPlanes(planes, count, rows);
        BroadcastPlanes broadcast;
        PrepareBroadcastPlanes(rows, count, broadcast);
        for (int iteration = 0; iteration < 100; ++iteration)
        {
            SCOPED_TRACE(testing::Message() << count << " planes, iteration " << iteration);
            AABB boxes[4];
            for (AABB& box : boxes)
                box = AABB(Vector3f(u(rng) * 5, u(rng) * 5, u(rng) * 5), Vector3f(u(rng) + 1, u(rng) + 1, u(rng) + 1));
            // The right side is at -3 + 1 = -2, so its reach past x >= -2 is exactly zero and must
            // be accepted by that plane. Moving the slot with the iteration puts this box in each
            // of the four positions.
            boxes[iteration % 4] = AABB(Vector3f(-3.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)); // touches x = -2
            // A zero extent at x = 2.5 lies 0.5 behind x <= 2, so this one is rejected whenever
            // the axis planes are present.
            boxes[(iteration + 1) % 4] = AABB(Vector3f(2.5f, u(rng), 0.0f), Vector3f(0.0f, 0.0f, 0.0f)); // a point
            // Bit i of the mask answers for boxes[i]. The assert after the loop requires the bits
            // above the fourth to be clear.
            const unsigned mask = IntersectFourAABBsBroadcastPlanes(boxes, broadcast);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ((mask >> i) & 1u, IntersectAABBOptimizedPlanes(boxes[i], rows, rounded) ? 1u : 0u) << i;
            ASSERT_EQ(mask >> 4, 0u);
        }
    }
}

TEST(Planes, OptimizedPlanesMatchScalarTests)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Counts 1 to 9 cover partly filled groups of four, full groups at 4 and 8, and a third group
    // started by a single plane.
    for (int count = 1; count <= 9; ++count)
    {
        Plane planes[9];
        for (int i = 0; i < count; ++i)
        {
            planes[i] = Plane(Normalize(Vector3f(u(rng), u(rng), u(rng))), 3.0f * u(rng));
        }
        // Rows are written for the rounded count, so nine planes need room for twelve.
        Vector4f rows[12];
        int rounded = PrepareOptimizedPlanes(planes, count, rows);
        ASSERT_EQ(RoundUpPlaneCount(count), rounded);
        for (int iteration = 0; iteration < 200; ++iteration)
        {
            SCOPED_TRACE(testing::Message() << count << " planes, iteration " << iteration);
            AABB box(Vector3f(u(rng) * 5, u(rng) * 5, u(rng) * 5), Vector3f(u(rng) + 1, u(rng) + 1, u(rng) + 1));
            ASSERT_EQ(IntersectAABBPlanes(box, planes, count), IntersectAABBOptimizedPlanes(box, rows, rounded));
            // Reusing the box's centre and x extent gives a radius from 0 up to 2. The centre may
            // lie up to one radius behind a plane, and exactly one radius still counts.
            Sphere sphere(box.m_Center, box.m_Extent.x);
            bool scalar = true;
            for (int i = 0; i < count; ++i)
                scalar = scalar && planes[i].GetDistanceToPoint(sphere.center) >= -sphere.radius;
            ASSERT_EQ(scalar, IntersectSphereOptimizedPlanes(sphere, rows, rounded));
        }
    }
}

TEST(Planes, PrepareSixPlanesRepeatsTheLast)
{
    Plane planes[6];
    // The values are tags, not real planes: the tens digit tells the component and the units digit
    // the plane, so a misplaced number is recognisable in a failure.
    for (int i = 0; i < 6; ++i)
        planes[i] = Plane(Vector3f((float)i, (float)i + 10, (float)i + 20), (float)i + 30);
    Vector4f rows[8];
    ASSERT_EQ(8, PrepareOptimizedPlanes(planes, 6, rows));
    // Each group of four planes fills four rows: all x values, then all y, all z and all
    // distances. Rows 0 to 3 hold planes 0 to 3.
    EXPECT_EQ(Vector4f(0, 1, 2, 3), rows[0]);
    EXPECT_EQ(Vector4f(30, 31, 32, 33), rows[3]);
    // Planes 4 and 5 fill two lanes of the second group, and plane 5 is repeated in the others.
    // Testing the same plane again cannot change an answer that requires all planes to pass.
    EXPECT_EQ(Vector4f(4, 5, 5, 5), rows[4]);
    EXPECT_EQ(Vector4f(14, 15, 15, 15), rows[5]);
    EXPECT_EQ(Vector4f(24, 25, 25, 25), rows[6]);
    EXPECT_EQ(Vector4f(34, 35, 35, 35), rows[7]);
}

TEST(Rays, RayAgainstBox)
{
    AABB box = UnitBox(Vector3f(0, 0, 0));
    struct Case
    {
        const char* name;
        Ray ray;
        bool hit;
        float entry, exit;
    };
    // Entry and exit are multiples of the direction, not lengths: doubling the direction halves 4
    // and 6 to 2 and 3. A start inside gives a negative entry. The diagonal miss is inside x for t
    // from 2 to 4 but inside y only from -0.5 to 1.5, and those ranges never meet.
    const Case cases[] = {
        {"from outside", Ray(Vector3f(-5, 0, 0), Vector3f(1, 0, 0)), true, 4.0f, 6.0f},
        {"unnormalised direction", Ray(Vector3f(-5, 0, 0), Vector3f(2, 0, 0)), true, 2.0f, 3.0f},
        {"from inside", Ray(Vector3f(0, 0, 0), Vector3f(0, 1, 0)), true, -1.0f, 1.0f},
        {"pointing away", Ray(Vector3f(-5, 0, 0), Vector3f(-1, 0, 0)), false, 0, 0},
        {"passing beside", Ray(Vector3f(-5, 2, 0), Vector3f(1, 0, 0)), false, 0, 0},
        {"diagonal", Ray(Vector3f(-3, -3, 0), Vector3f(1, 1, 0)), true, 2.0f, 4.0f},
        {"diagonal miss", Ray(Vector3f(-3, -0.5f, 0), Vector3f(1, 1, 0)), false, 0, 0},
        {"along a face", Ray(Vector3f(-5, 1, 0), Vector3f(1, 0, 0)), true, 4.0f, 6.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float entry = 99.0f, exit = 99.0f;
        EXPECT_EQ(c.hit, IntersectRayAABB(c.ray, box, &entry, &exit));
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(c.entry, entry);
            EXPECT_FLOAT_EQ(c.exit, exit);
            float entryOnly = 99.0f;
            // Leaving out the exit pointer must not alter the entry value, so the two are compared
            // exactly.
            EXPECT_TRUE(IntersectRayAABB(c.ray, box, &entryOnly));
            EXPECT_EQ(entry, entryOnly);
        }
    }
}

TEST(Rays, RayAgainstTriangle)
{
    // A right triangle in the plane z = 0, so a ray along z hits at its own x and y, and the
    // limits read x >= 0, y >= 0 and x + y <= 1.
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case
    {
        const char* name;
        Ray ray;
        bool hit;
        float t;
    };
    // Both faces, all edges and the vertices count as hits, and t is again in units of the
    // direction: from z = -3 with a step of 2 it is 1.5. A start on the triangle hits at 0, yet a
    // ray lying in the plane is a miss.
    const Case cases[] = {
        {"centre", Ray(Vector3f(0.25f, 0.25f, 2), Vector3f(0, 0, -1)), true, 2.0f},
        {"back face", Ray(Vector3f(0.25f, 0.25f, -3), Vector3f(0, 0, 2)), true, 1.5f},
        {"vertex a exactly", Ray(Vector3f(0, 0, 1), Vector3f(0, 0, -1)), true, 1.0f},
        {"vertex b", Ray(Vector3f(1, 0, 1), Vector3f(0, 0, -1)), true, 1.0f},
        {"edge u + v = 1", Ray(Vector3f(0.5f, 0.5f, 1), Vector3f(0, 0, -1)), true, 1.0f},
        {"edge v = 0", Ray(Vector3f(0.5f, 0, 1), Vector3f(0, 0, -1)), true, 1.0f},
        {"outside past the hypotenuse", Ray(Vector3f(0.6f, 0.6f, 1), Vector3f(0, 0, -1)), false, 0},
        {"outside u < 0", Ray(Vector3f(-0.1f, 0.5f, 1), Vector3f(0, 0, -1)), false, 0},
        {"triangle behind the origin", Ray(Vector3f(0.25f, 0.25f, 1), Vector3f(0, 0, 1)), false, 0},
        {"parallel in the plane", Ray(Vector3f(-1, 0.25f, 0), Vector3f(1, 0, 0)), false, 0},
        {"parallel above", Ray(Vector3f(-1, 0.25f, 1), Vector3f(1, 0, 0)), false, 0},
        {"origin on the triangle", Ray(Vector3f(0.25f, 0.25f, 0), Vector3f(0, 0, 1)), true, 0.0f},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.name);
        // The start value cannot come from a hit, so finding it unchanged after a miss proves that
        // t was not written.
        float t = -7.0f;
        EXPECT_EQ(cs.hit, IntersectRayTriangle(cs.ray, a, b, c, &t));
        EXPECT_EQ(cs.hit, IntersectRayTriangle(cs.ray, a, b, c));
        if (cs.hit)
        {
            EXPECT_FLOAT_EQ(cs.t, t);
        }
        else
        {
            EXPECT_EQ(-7.0f, t);
        }
    }
}

TEST(Rays, RayAgainstPlaneAndArea)
{
    Plane ground(Vector3f(0, 1, 0), 0.0f);
    float t = -1.0f;
    // The origin is 5 above the plane and falls 2 per unit of t, hence 2.5.
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3f(0, 5, 0), Vector3f(0, -2, 0)), ground, &t));
    EXPECT_FLOAT_EQ(2.5f, t);
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 0, 0), Vector3f(0, -1, 0)), ground, &t));
    EXPECT_EQ(0.0f, t); // stored, but a hit at the origin does not count
    // A plane behind the origin also returns false but stores its negative t. Callers must go by
    // the return value, since t may have been overwritten.
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 5, 0), Vector3f(0, 1, 0)), ground, &t));
    EXPECT_FLOAT_EQ(-5.0f, t);
    // A parallel ray has no crossing to report, so this time t keeps its earlier value.
    t = 42.0f;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 5, 0), Vector3f(1, 0, 0)), ground, &t));
    EXPECT_EQ(42.0f, t);

    EXPECT_FLOAT_EQ(0.5f, TriangleArea(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)));
    // The legs are 3 and 4, so the area is half of 12. Points on one line, as in the next check,
    // give exactly zero.
    EXPECT_FLOAT_EQ(6.0f, TriangleArea(Vector3f(0, 0, 1), Vector3f(0, 3, 1), Vector3f(4, 0, 1)));
    EXPECT_EQ(0.0f, TriangleArea(Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
}
