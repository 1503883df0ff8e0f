// The 2D queries: raycasts (starting inside, zero length, infinite
// distance), 3D ray intersections, point overlaps, circle casts and the
// particle batch, with their filters.
#include <cmath>

#include <box2d/b2_world.h>

#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
// Box and Ray share defaults the cases count on: every box has half extents of 1, so one centred
// at x = 3 spans 2 to 4, and most expected numbers below follow from that.
class QueryTest : public Physics2DTest
{
protected:
    // A 2x2 box without a body centred at (x, y) on the depth z.
    TestBoxCollider2D* Box(const char* name, float x, float y, float z = 0.0f, bool trigger = false)
    {
        GameObject* gameObject = MakeObject(name, x, y, z);
        return AddBox(*gameObject, Vector2f(2.0f, 2.0f), trigger);
    }

    // Mask -1 lets all layers through, and the false keeps the force flag off, so a start inside a
    // collider is judged by m_Settings alone. limit must not exceed the room in hits; the default
    // 4 suits the four-element arrays, and a shorter array has to pass its own size.
    int Ray(const Vector2f& start, const Vector2f& direction, float distance, RaycastHit2D* hits, int limit = 4,
            float minDepth = -INFINITY, float maxDepth = INFINITY)
    {
        return Raycast2D(start, direction, -1, false, hits, limit, distance, minDepth, maxDepth);
    }
};

TEST_F(QueryTest, RaysReportEachColliderOnceNearestFirst)
{
    TestBoxCollider2D* near = Box("Near", 3.0f, 0.0f);
    TestBoxCollider2D* far = Box("Far", 7.0f, 0.0f);
    RaycastHit2D hits[4];
    // The direction is two units long on purpose. The near face lies at x = 2, so distance 2 and
    // fraction 2 / 10 = 0.2 come out only if the direction is normalised before the distance is
    // applied.
    ASSERT_EQ(Ray(Vector2f(0.0f, 0.0f), Vector2f(2.0f, 0.0f), 10.0f, hits), 2);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider, far);
    EXPECT_NEAR(hits[0].point.x, 2.0f, 1e-4f);
    EXPECT_NEAR(hits[0].distance, 2.0f, 1e-4f);
    EXPECT_NEAR(hits[0].fraction, 0.2f, 1e-4f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-4f);
    // A ray has no radius, so the centre of the cast shape and the contact point are the same; in
    // the circle cast test they differ by the radius.
    EXPECT_EQ(hits[0].centroid, hits[0].point);
    EXPECT_EQ(Ray(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f, hits, 1), 1) << "the limit";
    EXPECT_EQ(Ray(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), 10.0f, hits, 0), 0);
}

TEST_F(QueryTest, ARayStartingInsideReportsThatColliderFirstWithFractionZero)
{
    TestBoxCollider2D* box = Box("Box", 0.0f, 0.0f);
    RaycastHit2D hits[4];
    for (bool startInColliders : {true, false})
    {
        SCOPED_TRACE(startInColliders);
        m_Settings->m_QueriesStartInColliders = startInColliders;
        // The start lies inside the box and the ray leaves through the top at y = 1. With the
        // setting off the expected count is 0, so the face passed on the way out is not a hit
        // either.
        const int count = Ray(Vector2f(0.5f, 0.0f), Vector2f(0.0f, 1.0f), 5.0f, hits);
        ASSERT_EQ(count, startInColliders ? 1 : 0);
        if (count == 1)
        {
            EXPECT_EQ(hits[0].collider, box);
            EXPECT_EQ(hits[0].fraction, 0.0f);
            EXPECT_EQ(hits[0].distance, 0.0f);
            EXPECT_NEAR(hits[0].normal.y, -1.0f, 1e-6f) << "against the ray";
            EXPECT_EQ(hits[0].point, Vector2f(0.5f, 0.0f));
        }
    }
    // The caller can force it.
    RaycastHit2D forced;
    // The last pass of the loop left the setting false, so this hit can only come from the true
    // argument.
    EXPECT_EQ(Raycast2D(Vector2f(0.5f, 0.0f), Vector2f(0.0f, 1.0f), -1, true, &forced, 1, 5.0f, -INFINITY, INFINITY), 1);
}

TEST_F(QueryTest, AZeroLengthRayFindsOnlyWhatContainsItsStart)
{
    Box("Box", 0.0f, 0.0f);
    Box("Other", 5.0f, 0.0f);
    RaycastHit2D hits[4];
    ASSERT_EQ(Ray(Vector2f(0.5f, 0.0f), Vector2f(1.0f, 0.0f), 0.0f, hits), 1);
    // With no length there is no direction to turn against, so the normal is zero, unlike the
    // longer ray from inside a box, whose normal is the reversed direction.
    EXPECT_EQ(hits[0].normal, Vector2f(0.0f, 0.0f));
    // A zero direction with distance 10 has to behave like a zero length, not divide by the length
    // of the vector.
    EXPECT_EQ(Ray(Vector2f(0.5f, 0.0f), Vector2f(0.0f, 0.0f), 10.0f, hits), 1) << "a zero direction";
    m_Settings->m_QueriesStartInColliders = false;
    EXPECT_EQ(Ray(Vector2f(0.5f, 0.0f), Vector2f(1.0f, 0.0f), 0.0f, hits), 0);
}

TEST_F(QueryTest, InfiniteDistancesReadAsDistancesAlongTheDirection)
{
    Box("Box", 10.0f, 0.0f);
    RaycastHit2D hits[1];
    ASSERT_EQ(Ray(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), INFINITY, hits, 1), 1);
    // The face is at 10 - 1 = 9. A fraction of an infinite length would be meaningless, so
    // fraction is expected to carry the distance itself.
    EXPECT_NEAR(hits[0].fraction, 9.0f, 1e-2f);
    EXPECT_NEAR(hits[0].distance, 9.0f, 1e-3f);
}

TEST_F(QueryTest, FiltersSkipSensorsLayersAndDepths)
{
    // Trigger and Masked lie on depth 0 and Deep on depth 4, all in the path of one ray, so the
    // count alone tells which filter took effect.
    Box("Trigger", 3.0f, 0.0f, 0.0f, true);
    TestBoxCollider2D* deep = Box("Deep", 7.0f, 0.0f, 4.0f);
    TestBoxCollider2D* masked = Box("Masked", 11.0f, 0.0f);
    masked->GetGameObject().SetLayer(9);
    RaycastHit2D hits[4];
    struct Case
    {
        // Each row changes one filter against the first row. Reversed depths are swapped, not
        // rejected: 1 to -1 keeps the two boxes at 0, and the range 4 to 4 still holds Deep
        // because both ends count.
        const char* what;
        bool hitTriggers;
        int mask;
        float minDepth, maxDepth;
        int expected;
    } cases[] = {
        {"everything", true, -1, -INFINITY, INFINITY, 3},
        {"no triggers", false, -1, -INFINITY, INFINITY, 2},
        {"layer 9 masked out", true, ~(1 << 9), -INFINITY, INFINITY, 2},
        {"depth -5..5", true, -1, -5.0f, 5.0f, 3},
        {"depth given the wrong way round", true, -1, 5.0f, -5.0f, 3},
        {"depth 5..10 misses every plane", true, -1, 5.0f, 10.0f, 0},
        {"depth -1..1 leaves the deep box out", true, -1, 1.0f, -1.0f, 2},
        {"depth ends are included", true, -1, 4.0f, 4.0f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Settings->m_QueriesHitTriggers = c.hitTriggers;
        EXPECT_EQ(Raycast2D(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), c.mask, false, hits, 4, 20.0f, c.minDepth, c.maxDepth),
                  c.expected);
    }
    (void)deep;
}

TEST_F(QueryTest, OverlapPointSortsByDepth)
{
    // Both boxes hold (0.2, 0.2): Back spans x from -1 to 1, Front from -0.5 to 1.5. Back is made
    // first, so finding Front first shows that depth -2 before 3 decides, not the order of
    // creation.
    TestBoxCollider2D* back = Box("Back", 0.0f, 0.0f, 3.0f);
    TestBoxCollider2D* front = Box("Front", 0.5f, 0.0f, -2.0f);
    Box("Away", 5.0f, 0.0f);
    Colliders2D found;
    ASSERT_EQ(OverlapPoint2D(Vector2f(0.2f, 0.2f), -1, found, -INFINITY, INFINITY), 2);
    EXPECT_EQ(found[0], front);
    EXPECT_EQ(found[1], back);
}

TEST_F(QueryTest, A3DRayMeetsCollidersWhereItCrossesTheirPlanes)
{
    TestBoxCollider2D* near = Box("Near", 0.0f, 0.0f, 2.0f);
    TestBoxCollider2D* far = Box("Far", 0.0f, 0.0f, 6.0f);
    Box("Aside", 0.0f, 3.5f, 4.0f); // the ray passes its plane outside it
    RaycastHits2D hits;
    // The ray gains 0.1 in x for each unit of z, so it crosses the planes at x = 0.2, 0.4 and 0.6.
    // At z = 4 it is at y = 0, below Aside, which starts at y = 2.5.
    const ::Ray down(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.1f, 0.0f, 1.0f));
    ASSERT_EQ(IntersectRayAll(down, -1, hits, 100.0f), 2);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider, far);
    EXPECT_NEAR(hits[0].point.x, 0.2f, 1e-3f);
    // With a finite length the distance field holds a share of the ray: about 2.01 / 100 = 0.0201.
    // With the infinite ray below it holds the plain distance, 10 - 6 = 4.
    EXPECT_NEAR(hits[0].distance, Magnitude(Vector3f(0.2f, 0.0f, 2.0f)) / 100.0f, 1e-4f);
    // Backwards the planes come in the other order.
    const ::Ray up(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(0.0f, 0.0f, -1.0f));
    ASSERT_EQ(IntersectRayAll(up, -1, hits, INFINITY), 2);
    EXPECT_EQ(hits[0].collider, far);
    EXPECT_NEAR(hits[0].distance, 4.0f, 1e-4f);
    // A ray along the planes crosses none.
    const ::Ray flat(Vector3f(-5.0f, 0.0f, 2.0f), Vector3f(1.0f, 0.0f, 1e-7f));
    // The ray starts on Near's own plane and would run through the box, but a z slope of 1e-7
    // counts as parallel, so no crossing is computed.
    EXPECT_EQ(IntersectRayAll(flat, -1, hits, 100.0f), 0);

    RaycastHit2D first;
    // The manager takes the distance before the mask, while IntersectRayAll takes the mask first;
    // both are numbers, so a swap would still compile.
    ASSERT_TRUE(m_Manager->IntersectRay(down, 100.0f, -1, first));
    EXPECT_EQ(first.collider, near);
    EXPECT_EQ(m_Manager->GetHitGameObject(first), &near->GetGameObject());
    RaycastHit2D untouched{};
    // The marker value shows that a miss leaves the caller's record as it was.
    untouched.distance = 7.0f;
    EXPECT_FALSE(m_Manager->IntersectRay(flat, 100.0f, -1, untouched));
    EXPECT_EQ(untouched.distance, 7.0f);
}

TEST_F(QueryTest, HitGameObjectIsTheBodysWhenThereIsOne)
{
    GameObject* body = MakeObject("Body", 0.0f, 0.0f);
    AddBody(*body, b2_kinematicBody);
    GameObject* arm = MakeObject("Arm", 0.0f, 0.0f);
    // The collider sits on the child and the body on the parent, so the answer differs from the
    // collider's own game object.
    arm->GetTransformComponent()->SetParent(body->GetTransformComponent());
    TestCircleCollider2D* circle = AddCircle(*arm, 1.0f);
    RaycastHit2D hit{};
    EXPECT_EQ(m_Manager->GetHitGameObject(hit), nullptr);
    hit.collider = circle;
    EXPECT_EQ(m_Manager->GetHitGameObject(hit), body);
}

TEST_F(QueryTest, CircleCastsStopWhereTheCircleTouches)
{
    TestBoxCollider2D* wall = Box("Wall", 5.0f, 0.0f);
    RaycastHit2D hit;
    ASSERT_EQ(CircleCast2D(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), -1, &hit, 1, 0.5f, 10.0f, -INFINITY, INFINITY), 1);
    EXPECT_EQ(hit.collider, wall);
    // The wall's face is at x = 4 and the radius is 0.5, so the centre stops at 3.5 while the
    // contact point is on the face; the fraction follows the centre, 3.5 / 10 = 0.35.
    EXPECT_NEAR(hit.centroid.x, 3.5f, 1e-2f);
    EXPECT_NEAR(hit.point.x, 4.0f, 1e-2f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f) << "from the wall toward the circle";
    EXPECT_NEAR(hit.fraction, 0.35f, 1e-3f);
    EXPECT_NEAR(hit.distance, 3.5f, 1e-2f);
    // The smallest radius is exclusive: 0.0001 itself finds nothing, 0.00011 does.
    struct Case
    {
        float radius;
        int expected;
    } cases[] = {{0.0001f, 0}, {0.0f, 0}, {-1.0f, 0}, {0.00011f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(CircleCast2D(Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), -1, &hit, 1, c.radius, 10.0f, -INFINITY, INFINITY),
                  c.expected);
    }
    // Starting on the wall: fraction 0 while queries start in colliders.
    ASSERT_EQ(CircleCast2D(Vector2f(4.2f, 0.0f), Vector2f(1.0f, 0.0f), -1, &hit, 1, 0.5f, 10.0f, -INFINITY, INFINITY), 1);
    EXPECT_EQ(hit.fraction, 0.0f);
}

TEST_F(QueryTest, ParticleCollisionsNeverWritePastTheLastIndex)
{
    Box("Wall", 5.0f, 0.0f);
    ParticleCollisionInput2D inputs[3];
    // Particle indices run 0, 10, 20, so they can't be mistaken for positions in the arrays. All
    // three paths meet the wall, since y stays at or below 0.2.
    for (int i = 0; i < 3; ++i)
        inputs[i] = ParticleCollisionInput2D{i * 10, Vector3f(0.0f, 0.1f * i, 0.0f), Vector3f(6.0f, 0.1f * i, 2.0f), 0.25f};
    struct Case
    {
        // lastIndex is inclusive and counts records, not particle indices: 1 allows two records, 0
        // one, and a negative value none. outputCount limits the result as well, so 10 with room
        // for 2 gives 2.
        int lastIndex, outputCount, expected;
    } cases[] = {{10, 4, 3}, {1, 4, 2}, {0, 4, 1}, {-1, 4, 0}, {-7, 4, 0}, {10, 2, 2}, {10, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "last index " << c.lastIndex << ", room " << c.outputCount);
        // One record more than the largest room passed in, so a write just past the end lands on a
        // marker instead of outside the array.
        ParticleCollisionOutput2D outputs[5];
        for (ParticleCollisionOutput2D& output : outputs)
            output.particleIndex = -99;
        EXPECT_EQ(m_Manager->CollideParticles(inputs, 3, outputs, c.outputCount, -1, c.lastIndex), c.expected);
        for (int i = c.expected; i < 5; ++i)
            EXPECT_EQ(outputs[i].particleIndex, -99) << "record " << i << " was written";
        if (c.expected > 0)
        {
            EXPECT_EQ(outputs[0].particleIndex, 0);
            EXPECT_NEAR(outputs[0].position.x, 3.75f - 0.01f, 1e-2f) << "the centre, moved off the wall by the slop";
            // Depth isn't cut short with x and y: it is the z of the path's end, and the normal
            // stays in the plane.
            EXPECT_EQ(outputs[0].position.z, 2.0f);
            EXPECT_EQ(outputs[0].normal.z, 0.0f);
        }
    }
}
}
