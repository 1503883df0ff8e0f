/*
 * Checks the scene queries against small sets of boxes at known places: closest ray, all hits, a
 * ray against one collider, and batches of segments. The fixture adds a manager to the physics
 * world and builds colliders through Box; nothing is stepped, so queries see shapes where they
 * were placed. Expected distances follow from the faces, for example a unit box centred at 2 is
 * met at 1.5.
 */
#include <cmath>
#include <limits>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsQueries.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

class SceneQueryTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        // The base fixture does not make a manager on its own; the queries' global trigger setting
        // lives on it, and ShutDown deletes it.
        MakeManager();
    }
    // A unit box collider at the position on the layer.
    BoxCollider* Box(const char* name, const Vector3f& position, uint32_t layer = 0, bool trigger = false,
                     const Vector3f& size = Vector3f(1, 1, 1))
    {
        // Made without a component, so that the layer is already set when the collider is added.
        GameObject* object = MakeObject(name, position);
        object->SetLayer(layer);
        AddComponentsByName(object, "BoxCollider", nullptr);
        BoxCollider* box = static_cast<BoxCollider*>(object->FindComponentDerivedFrom(kClassBoxCollider));
        box->SetSize(size);
        box->SetIsTrigger(trigger);
        return box;
    }
    // Turns a query into a name that can be compared, so colliders in one test need distinct
    // names. A miss gives "none" and leaves out untouched. The returned name belongs to the game
    // object and is valid as long as that lives.
    const char* Closest(const Vector3f& origin, const Vector3f& direction, uint32_t mask, int interaction,
                        float distance = kInfinity, RaycastHit* out = nullptr)
    {
        RaycastHit hit;
        if (!SceneRaycastClosest(origin, direction, hit, mask, interaction, distance))
            return "none";
        if (out != nullptr)
            *out = hit;
        return hit.collider->GetGameObject().GetName();
    }
};

TEST_F(SceneQueryTest, ClosestRaycastFollowsLayersTriggersAndStartsInsideShapes)
{
    Box("Near", Vector3f(0, 0, 2));
    Box("Far", Vector3f(0, 0, 6));
    Box("Trigger", Vector3f(0, 0, -2), 0, true);
    Box("Layer31", Vector3f(4, 0, 0), 31);
    Box("Distant", Vector3f(0, 0, -5e6f));
    const Vector3f forward(0, 0, 1), back(0, 0, -1), right(1, 0, 0);
    // Turned off for the table, then on again below, so the one case that follows the setting is
    // seen with both values.
    manager->m_QueriesHitTriggers = false;
    struct Case
    {
        const char* name;
        Vector3f origin, direction;
        uint32_t mask;
        int interaction;
        float distance;
        const char* expected;
    };
    // Backward rays from the origin are cut at 10, or they would run on to the distant box and
    // hide the missing trigger. The forward ray of length 1 ends before the face at 1.5. The last
    // case starts at -3, behind the trigger, and must reach 5e6 with an infinite length.
    const Case cases[] = {
        {"nearest first", Vector3f(0, 0, 0), forward, ~0u, 0, kInfinity, "Near"},
        {"from inside a box: the one behind", Vector3f(0, 0, 2), forward, ~0u, 0, kInfinity, "Far"},
        {"settings say no triggers", Vector3f(0, 0, 0), back, ~0u, kQueryTriggerUseGlobal, 10.0f, "none"},
        {"never triggers", Vector3f(0, 0, 0), back, ~0u, kQueryTriggerIgnore, 10.0f, "none"},
        {"always triggers", Vector3f(0, 0, 0), back, ~0u, kQueryTriggerCollide, 10.0f, "Trigger"},
        {"mask 0", Vector3f(0, 0, 0), forward, 0u, 0, kInfinity, "none"},
        {"layer 31 by bit 31", Vector3f(0, 0, 0), right, 1u << 31, 0, kInfinity, "Layer31"},
        {"layer 31 refused without bit 31", Vector3f(0, 0, 0), right, ~(1u << 31), 0, kInfinity, "none"},
        {"too short", Vector3f(0, 0, 0), forward, ~0u, 0, 1.0f, "none"},
        {"infinite is the largest float", Vector3f(0, 0, -3), back, ~0u, kQueryTriggerIgnore, kInfinity, "Distant"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.expected, Closest(c.origin, c.direction, c.mask, c.interaction, c.distance));
    }
    manager->m_QueriesHitTriggers = true;
    EXPECT_STREQ("Trigger", Closest(Vector3f(0, 0, 0), back, ~0u, kQueryTriggerUseGlobal, 10.0f));

    RaycastHit hit;
    ASSERT_STREQ("Near", Closest(Vector3f(0, 0, 0), forward, ~0u, 0, kInfinity, &hit));
    EXPECT_EQ(0xFFFFFFFFu, hit.faceID) << "boxes have no face";
    EXPECT_NEAR(1.5f, hit.distance, 1e-4f);
    EXPECT_NEAR(1.5f, hit.point.z, 1e-4f);
    EXPECT_NEAR(-1.0f, hit.normal.z, 1e-4f);
}

TEST_F(SceneQueryTest, AllHitsReportsEveryColliderAndAppendsAfterEarlierEntries)
{
    // More than the 128-entry touch buffer holds at once.
    for (int i = 0; i < 200; ++i)
        Box("Row", Vector3f(0, 0, 2.0f + 2.0f * float(i)));
    PhysicsQueryBuffers* buffers = GetPhysicsQueryBuffers();
    ASSERT_NE(nullptr, buffers);
    const RaycastHits& hits = SceneRaycastAll(*buffers, Vector3f(0, 0, 0), Vector3f(0, 0, 1), ~0u, 0, kInfinity);
    EXPECT_EQ(200u, hits.size());
    for (const RaycastHit& hit : hits)
        ASSERT_NE(nullptr, hit.collider);

    IRaycast* raycast = CreateRaycastInterface();
    RaycastHits out;
    // Zeroed apart from the distance, so its collider is null, which GetHitGameObject must answer
    // with null. No ray yields -7, so the value shows whether the entry was overwritten.
    RaycastHit earlier = {};
    earlier.distance = -7.0f;
    out.push_back(earlier);
    // The front faces lie at 1.5, 3.5 and 5.5, so a length of 5 reaches two boxes.
    raycast->RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), ~0u, 0, out, 5.0f);
    ASSERT_EQ(3u, out.size()) << "the earlier entry and the two boxes within 5";
    EXPECT_EQ(-7.0f, out[0].distance);
    EXPECT_EQ(&out[1].collider->GetGameObject(), raycast->GetHitGameObject(out[1]));
    EXPECT_EQ(nullptr, raycast->GetHitGameObject(earlier));
    DestroyRaycastInterface(raycast);
}

TEST_F(SceneQueryTest, ColliderRaycastTestsOneShapeAndIgnoresRaysStartingInside)
{
    GameObject* object = MakeObject("Ball", Vector3f(0, 0, 5), "SphereCollider");
    SphereCollider* sphere = static_cast<SphereCollider*>(object->FindComponentDerivedFrom(kClassSphereCollider));
    // Stands between the origin and the ball; a query of the whole scene would return it first.
    Box("Blocker", Vector3f(0, 0, 2));
    RaycastHit hit = {};
    ASSERT_TRUE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, kInfinity)) << "other colliders do not block";
    EXPECT_EQ(sphere, hit.collider);
    EXPECT_NEAR(4.5f, hit.distance, 1e-4f);

    // A marker that the three misses below must leave in place; the final check reads it back.
    hit.distance = 99.0f;
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 5), Vector3f(0, 0, 1)), hit, kInfinity)) << "starts inside";
    // The ball's surface is 4.5 away, just beyond the limit of 4.
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, 4.0f)) << "too short";
    sphere->SetEnabled(false);
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, kInfinity)) << "no shape";
    EXPECT_EQ(99.0f, hit.distance) << "a miss leaves the hit alone";
}

TEST_F(SceneQueryTest, BatchIntersectTakesTheClosestSolidHitPerSegment)
{
    Box("Wall", Vector3f(0, 0, 5), 0, false, Vector3f(10, 10, 1));
    Box("Veil", Vector3f(0, 0, 2), 0, true, Vector3f(10, 10, 1));
    Box("Hidden", Vector3f(20, 0, 3), 0, true);
    IRaycast* raycast = CreateRaycastInterface();
    // The wall fills z from 4.5 to 5.5 and the veil from 1.5 to 2.5. The first segment meets the
    // wall at 4.5 and the last, coming from z = 8, at 5.5; the other three give no result.
    const BatchSegment segments[] = {
        {0, Vector3f(0, 0, 0), Vector3f(0, 0, 10)},   // through the veil to the wall
        {0, Vector3f(1, 1, 1), Vector3f(1, 1, 1)},    // zero length
        {0, Vector3f(20, 0, 0), Vector3f(20, 0, 10)}, // only a trigger
        {0, Vector3f(3, 0, 0), Vector3f(3, 0, 1)},    // short of everything
        {0, Vector3f(-2, 0, 8), Vector3f(-2, 0, 0)},  // from behind
    };
    BatchResult results[5] = {};
    // Both interaction values must lead to the same two solid hits, with the triggers passed
    // through.
    for (int interaction : {0, 2})
    {
        SCOPED_TRACE(interaction);
        const int count = raycast->BatchIntersect(segments, 5, results, ~0u, true, 16, interaction, false);
        ASSERT_EQ(2, count);
        // Results are packed: segments without a hit take no entry, so segmentIndex is what leads
        // back to the input. The second result belongs to segment 4.
        EXPECT_EQ(0u, results[0].segmentIndex);
        EXPECT_NEAR(4.5f, results[0].point.z, 1e-4f);
        EXPECT_EQ(4u, results[1].segmentIndex);
        EXPECT_NEAR(5.5f, results[1].point.z, 1e-4f);
        EXPECT_EQ(results[1].colliderInstanceID, results[1].bodyOrColliderInstanceID) << "no body: the collider";
    }
    EXPECT_EQ(0, raycast->BatchIntersect(segments, 5, results, ~0u, true, 0, 0, false)) << "M < 1";
    EXPECT_EQ(0, raycast->BatchIntersect(segments, 5, results, 0u, true, 16, 0, false)) << "mask 0";
    DestroyRaycastInterface(raycast);
}
TEST_F(SceneQueryTest, WithMoreCandidatesThanAllowedHeightFieldsTakeTheLastPlaces)
{
    // A flat 4x4 height field at y = 0 over x, z in [0, 3], and a box above it.
    kit::HeightFieldSample samples[16];
    kit::HeightFieldDesc desc;
    // Four samples a side make three cells, which is why the field spans 0 to 3.
    desc.nbRows = 4;
    desc.nbColumns = 4;
    desc.samples = {samples, 16, sizeof(kit::HeightFieldSample)};
    kit::HeightField* field = GetPhysicsSDK()->createHeightField(desc);
    ASSERT_NE(nullptr, field);
    kit::RigidStatic* ground = GetPhysicsSDK()->createRigidStatic(kit::Transform());
    kit::Material* material = GetKitDefaultMaterial();
    kit::Shape* shape = ground->createShape(kit::HeightFieldGeometry(field, 1, 1, 1), &material, 1);
    ASSERT_NE(nullptr, shape);
    // The ground is built directly in the kit, so it has no collider of its own. The shape's
    // userData is given one, whose instance ID the batch result is then compared with.
    Collider& groundCollider = NewDetachedCollider();
    shape->userData = &groundCollider;
    GetPhysicsScene()->addActor(*ground);
    // Listed so that ShutDown removes and releases it with the other raw actors.
    actors.push_back(ground);
    BoxCollider* box = Box("Box", Vector3f(1.5f, 2, 1.5f));

    IRaycast* raycast = CreateRaycastInterface();
    // Runs from y = 5 down to -1 and so crosses the top of the box at 2.5 before the ground at 0.
    const BatchSegment segment = {0, Vector3f(1.5f, 5, 1.5f), Vector3f(1.5f, -1, 1.5f)};
    BatchResult result = {};
    ASSERT_EQ(1, raycast->BatchIntersect(&segment, 1, &result, ~0u, true, 2, 0, false));
    EXPECT_EQ(box->GetInstanceID(), result.colliderInstanceID) << "room for both: the box is closer";
    // The limit drops from 2 candidates to 1. The height field takes that place although the box
    // is closer, so the hit moves from the box to the ground at y = 0.
    ASSERT_EQ(1, raycast->BatchIntersect(&segment, 1, &result, ~0u, true, 1, 0, false));
    EXPECT_EQ(groundCollider.GetInstanceID(), result.colliderInstanceID) << "one place: the height field takes it";
    EXPECT_NEAR(0.0f, result.point.y, 1e-4f);
    DestroyRaycastInterface(raycast);
    field->release();
}
} // namespace
