/*
 * Drives MeshColliders through a live physics world and checks which kit mesh a shape uses, when
 * it is rebuilt and who holds references to it. A collider either shares the kit mesh kept by its
 * Mesh, with the scale put in the shape's geometry, or bakes a private one whose vertices already
 * hold the scale. The tests change a collider, transform, body or mesh and look at the shape at
 * once, but the messages about shapes that could not be made are queued and need a Step to reach
 * the log. Log counts add up within a test, so later checks expect running totals.
 */
#include <cmath>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/PhysicsQueries.h"
#include "Runtime/Physics/Tests/MeshWorldTestSupport.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Expected log texts. For this one and kTriangleTrigger the tests append the scene path and mesh
// name before counting; the other two are counted as they stand.
const char kNonKinematic[] = "Non-convex MeshCollider with non-kinematic Rigidbody is no longer supported in Velmo 5.\n"
                             "If you want to use a non-convex mesh either make the Rigidbody kinematic or remove the "
                             "Rigidbody component.";
const char kTriangleTrigger[] = "Non-convex MeshCollider cannot be used as a trigger in Velmo 5.\nIf you want to use "
                                "this mesh as a trigger you have to make the MeshCollider convex.";
const char kConcaveTrigger[] = "Triggers on concave MeshColliders are not supported";
const char kScaleFailed[] = "Setting scale failed, ignoring request. Please check all scaling axes are non-zero.";

// Works on kit meshes through untyped pointers, as GetShapeKitMesh gives them, so the convex flag
// passed to a helper has to match the real type behind the pointer.
class MeshColliderTest : public MeshWorldTest
{
protected:
    // Spans -0.5 to 0.5 on each axis, which the bounds checks below rely on. The fixture owns the
    // mesh and destroys it in TearDown.
    Mesh* Cube() { return NewMesh("Cube", [](Mesh& m) { BuildCubeMesh(m); }); }
    // Tries the hull geometry first and falls back to triangles. The second query's result is not
    // checked, so the collider must have a shape and it must be one of these two kinds.
    static kit::MeshScale ShapeScale(const MeshCollider& collider)
    {
        kit::ConvexMeshGeometry convex;
        if (collider.GetShape()->getConvexMeshGeometry(convex))
            return convex.scale;
        kit::TriangleMeshGeometry triangles;
        collider.GetShape()->getTriangleMeshGeometry(triangles);
        return triangles.scale;
    }
    static uint32_t References(void* kitMesh, bool convex)
    {
        return convex ? static_cast<kit::ConvexMesh*>(kitMesh)->getReferenceCount()
                      : static_cast<kit::TriangleMesh*>(kitMesh)->getReferenceCount();
    }
    // An extra reference keeps a kit mesh readable after the collider has dropped its own, so that
    // the remaining count can be checked.
    static void Acquire(void* kitMesh, bool convex)
    {
        if (convex)
            static_cast<kit::ConvexMesh*>(kitMesh)->acquire();
        else
            static_cast<kit::TriangleMesh*>(kitMesh)->acquire();
    }
    // Gives back what Acquire took. It may be the last reference, so the pointer must not be used
    // afterwards.
    static void Release(void* kitMesh, bool convex)
    {
        if (convex)
            static_cast<kit::ConvexMesh*>(kitMesh)->release();
        else
            static_cast<kit::TriangleMesh*>(kitMesh)->release();
    }
};

// A positive scale along the object's own axes fits in the shape's geometry, so one cooked mesh
// serves many colliders. A mirrored or skewed scale has to be baked into the vertices, which
// leaves the geometry's scale at 1.
TEST_F(MeshColliderTest, PlainScalesShareTheMeshesKitMeshAndOthersBakeAPrivateOne)
{
    const struct
    {
        const char* name;
        Vector3f scale;
        // When set, the skew comes from the parent and the row's own scale is not applied.
        bool skewedByParent;
        bool shares;
    } cases[] = {
        {"unscaled", Vector3f(1, 1, 1), false, true},
        {"uniform", Vector3f(2, 2, 2), false, true},
        {"per axis", Vector3f(1, 2, 3), false, true},
        {"a negative axis", Vector3f(-1, 2, 1), false, false},
        {"rotated under a stretched parent", Vector3f(1, 1, 1), true, false},
    };
    for (bool convex : {true, false})
        for (const auto& c : cases)
        {
            const std::string what = std::string(c.name) + (convex ? " hull" : " triangles");
            // A new mesh for each of the ten combinations, so no kit mesh cooked for an earlier
            // one can make a later one pass.
            Mesh* mesh = Cube();
            GameObject* parent = nullptr;
            MeshCollider* collider = nullptr;
            if (c.skewedByParent)
            {
                // Made under its parent before the collider is added.
                parent = MakeObject("Parent", Vector3f(0, 0, 0));
                // Stretching x by 3 above a child turned 45 degrees about z shears the child: the
                // stretch no longer lies along its own axes, so three scale factors cannot
                // describe it.
                parent->GetTransformComponent()->SetLocalScale(Vector3f(3, 1, 1));
                GameObject* child = MakeObject("Mesh", Vector3f(0, 0, 0));
                child->GetTransformComponent()->SetParent(parent->GetTransformComponent());
                child->GetTransformComponent()->SetLocalEulerAngles(Vector3f(0, 0, 45));
                AddComponentsByName(child, "MeshCollider", nullptr);
                collider = MeshColliderOf(child);
                collider->SetConvex(convex);
                collider->SetSharedMesh(mesh->GetInstanceID());
            }
            else
                collider = MakeMeshCollider("Mesh", Vector3f(0, 0, 0), mesh, convex, c.scale);
            // Has to be an ASSERT, because ShapeScale below dereferences the shape.
            ASSERT_NE(collider->GetShape(), nullptr) << what;
            EXPECT_EQ(collider->GetSharesKitMesh(), c.shares) << what;
            void* kitMesh = collider->GetShapeKitMesh();
            void* shared = convex ? mesh->GetCollisionData().PeekConvex() : mesh->GetCollisionData().PeekTriangle();
            const kit::MeshScale scale = ShapeScale(*collider);
            if (c.shares)
            {
                // Same pointer as the mesh's own, so nothing was cooked for this collider, and the
                // row's scale is found in the geometry instead.
                EXPECT_EQ(kitMesh, shared) << what;
                EXPECT_FLOAT_EQ(scale.scale.x, c.scale.x) << what;
                EXPECT_FLOAT_EQ(scale.scale.y, c.scale.y) << what;
                EXPECT_FLOAT_EQ(scale.scale.z, c.scale.z) << what;
                DestroyObjectChecked(&collider->GetGameObject());
            }
            else
            {
                EXPECT_NE(kitMesh, shared) << what;
                // A scale other than 1 here would be applied a second time, on top of the baked
                // vertices.
                EXPECT_FLOAT_EQ(scale.scale.x, 1.0f) << what;
                EXPECT_FLOAT_EQ(scale.scale.y, 1.0f) << what;
                // The private mesh holds the scale: one reference for the
                // shape, one for the collider; the collider's goes with it.
                EXPECT_EQ(References(kitMesh, convex), 2u) << what;
                // Raises the count from 2 to 3. Destroying the object drops the shape's and the
                // collider's references, which leaves exactly this one; without it the next check
                // would read a freed mesh.
                Acquire(kitMesh, convex);
                DestroyObjectChecked(&collider->GetGameObject());
                EXPECT_EQ(References(kitMesh, convex), 1u) << what;
                Release(kitMesh, convex);
            }
            if (parent != nullptr)
                DestroyObjectChecked(parent);
        }
    // Mirrored and skewed scales are accepted silently; baking them is normal work and not a
    // warning.
    EXPECT_TRUE(log.Entries().empty());
}

// Concave meshes may be neither triggers nor parts of a moving body. The setters refuse a bad
// change at once and log it, while a bad state that already exists yields no shape and a message
// at the next step.
TEST_F(MeshColliderTest, ConcaveRulesRefuseTriggersAndNonKinematicBodies)
{
    Mesh* mesh = Cube();
    // Convex off on a trigger is refused; the collider stays convex.
    MeshCollider* trigger = MakeMeshCollider("Trigger", Vector3f(0, 0, 0), mesh, true);
    // Accepted without a message, since the collider is convex at this point.
    trigger->SetIsTrigger(true);
    trigger->SetConvex(false);
    EXPECT_EQ(log.Count(kConcaveTrigger), 1u);
    EXPECT_TRUE(trigger->GetConvex());
    ASSERT_NE(trigger->GetShape(), nullptr);
    EXPECT_EQ(trigger->GetShape()->getGeometryType(), kit::GeometryType::ConvexMesh);
    // A concave collider cannot become a trigger.
    MeshCollider* concave = MakeMeshCollider("Concave", Vector3f(5, 0, 0), mesh, false);
    concave->SetIsTrigger(true);
    // The second entry of the same text: one from the refused SetConvex above, one from this
    // refused SetIsTrigger.
    EXPECT_EQ(log.Count(kConcaveTrigger), 2u);
    EXPECT_FALSE(concave->GetIsTrigger());

    // A concave trigger read from a stored collider gets no shape either;
    // its message names the trigger rule.
    MeshCollider* stored = MakeMeshCollider("Stored", Vector3f(-5, 0, 0), mesh, false);
    // Sets the flag without the check that SetIsTrigger makes, which is how the forbidden pair of
    // concave and trigger can come about here. ForceRecreate then has to refuse it while building
    // the shape.
    stored->SetIsTriggerFlag(true);
    stored->ForceRecreate();
    EXPECT_EQ(stored->GetShape(), nullptr);
    Step();
    EXPECT_EQ(log.Count(std::string(kTriangleTrigger) + " Scene hierarchy path \"Stored\" Mesh name \"Cube\""), 1u);

    // A concave collider on a non-kinematic body: no shape, and the message
    // with the path and the mesh at the next step, once.
    Rigidbody* body = MakeBody("Body", Vector3f(10, 0, 0), Vector3f(0, 0, 0));
    AddComponentsByName(&body->GetGameObject(), "MeshCollider", nullptr);
    MeshCollider* onBody = MeshColliderOf(&body->GetGameObject());
    // SetConvex is not called on this collider, so it is concave as created, and the body is not
    // kinematic yet.
    onBody->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_EQ(onBody->GetShape(), nullptr);
    const std::string expected = std::string(kNonKinematic) + " Scene hierarchy path \"Body\" Mesh name \"Cube\"";
    // Zero before the step, one after it, and still one after a second step: the message waits in
    // a queue that is emptied when printed, and a collider left without a shape does not queue it
    // again.
    EXPECT_EQ(log.Count(expected), 0u);
    Step();
    EXPECT_EQ(log.Count(expected), 1u);
    Step();
    EXPECT_EQ(log.Count(expected), 1u);
    // Made kinematic, the body gets its triangle shape.
    body->SetIsKinematic(true);
    // No Step lies between the change and this check: the body makes its colliders rebuild as part
    // of SetIsKinematic.
    ASSERT_NE(onBody->GetShape(), nullptr);
    EXPECT_EQ(onBody->GetShape()->getGeometryType(), kit::GeometryType::TriangleMesh);
    EXPECT_EQ(onBody->GetRigidbody(), body);
    // A message queued and then made moot is not printed.
    body->SetIsKinematic(false);
    // The shape goes at once when the body stops being kinematic. Turning the collider convex
    // before the next step gives it a hull, so the total stays at the one message printed earlier.
    EXPECT_EQ(onBody->GetShape(), nullptr);
    onBody->SetConvex(true);
    ASSERT_NE(onBody->GetShape(), nullptr);
    Step();
    EXPECT_EQ(log.Count(expected), 1u);
}

// Assigning a mesh the collider already has is cheap unless the mesh has changed since, and that
// is tracked by GetMeshModified.
TEST_F(MeshColliderTest, TheSameMeshRebuildsOnlyAfterAChangeAndADestroyedMeshDropsTheShape)
{
    Mesh* mesh = Cube();
    MeshCollider* collider = MakeMeshCollider("Mesh", Vector3f(0, 0, 0), mesh, false);
    ASSERT_NE(collider->GetShape(), nullptr);
    kit::Shape* first = collider->GetShape();
    collider->SetSharedMesh(mesh->GetInstanceID());
    // The same pointer shows that the shape was kept and not replaced by an equal one.
    EXPECT_EQ(collider->GetShape(), first);
    EXPECT_FALSE(collider->GetMeshModified());

    // Moving the vertices makes the shared meshes stale: the rebuild cooks
    // the new positions privately.
    std::vector<Vector3f> moved(mesh->GetVertexCount());
    mesh->GetVertices(moved.data());
    for (Vector3f& v : moved)
        v = v * 4.0f;
    mesh->SetVertices(moved.data(), uint32_t(moved.size()));
    // Changing the vertices marks the collider. Without this mark the call below would see the
    // same mesh ID and keep the old shape, as it did above.
    EXPECT_TRUE(collider->GetMeshModified());
    collider->SetSharedMesh(mesh->GetInstanceID());
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->GetSharesKitMesh());
    const kit::Bounds3 bounds = static_cast<kit::TriangleMesh*>(collider->GetShapeKitMesh())->getLocalBounds();
    // The cube's half size of 0.5 times 4 gives 2. These are the cooked mesh's own bounds, so they
    // prove that the new positions were used.
    EXPECT_FLOAT_EQ(bounds.maximum.x, 2.0f);

    // Read while the mesh still exists; the pointer must not be touched after DestroyMesh.
    const InstanceID id = mesh->GetInstanceID();
    DestroyMesh(mesh);
    EXPECT_EQ(collider->GetShape(), nullptr);
    // The collider loses its shape but keeps the ID of the destroyed mesh.
    EXPECT_EQ(collider->GetMeshID(), id);
    EXPECT_FALSE(collider->GetMeshModified());
    EXPECT_TRUE(log.Entries().empty());
}

// A scale that cannot be baked must not cost the collider its working geometry. It starts from a
// private hull, so that keeping and later releasing that hull can both be seen.
TEST_F(MeshColliderTest, AScaleWithoutAHullIsRefusedAndTheOldGeometryKept)
{
    Mesh* mesh = Cube();
    MeshCollider* collider = MakeMeshCollider("Mesh", Vector3f(0, 0, 0), mesh, true, Vector3f(-1, 2, 1));
    ASSERT_NE(collider->GetShape(), nullptr);
    void* before = collider->GetShapeKitMesh();
    const float maxY = static_cast<kit::ConvexMesh*>(before)->getLocalBounds().maximum.y;
    // Half size 0.5 times the y scale of 2, read from the baked hull itself.
    EXPECT_FLOAT_EQ(maxY, 1.0f);
    // A zero on y flattens the cube to a sheet, from which no hull can be made. The request is
    // logged once and the previous hull stays in use.
    collider->GetGameObject().GetTransformComponent()->SetLocalScale(Vector3f(-1, 0, 1));
    EXPECT_EQ(log.Count(kScaleFailed), 1u);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetShapeKitMesh(), before);
    EXPECT_FALSE(collider->GetSharesKitMesh());

    // A later good scale replaces the private mesh; the old one is let go.
    Acquire(before, true);
    collider->GetGameObject().GetTransformComponent()->SetLocalScale(Vector3f(1, 3, 1));
    EXPECT_TRUE(collider->GetSharesKitMesh());
    // With all axes positive again the collider goes back to the shared mesh. The shape and the
    // collider have both let go of the private hull, so only the reference taken above is left.
    EXPECT_EQ(References(before, true), 1u);
    Release(before, true);
    EXPECT_FLOAT_EQ(ShapeScale(*collider).scale.y, 3.0f);
}

// Covers two things on one mesh: ray hits must report triangle numbers as the source index list
// counts them, and a rolling ball must neither gain energy nor slip through the surface.
TEST_F(MeshColliderTest, ABallRollsDownATriangleRampNoFasterThanFreeFallAndRaysNameTheSourceTriangle)
{
    // The first source triangle is degenerate, so kit and source numbers differ.
    Mesh* ramp = NewEmptyMesh("Ramp");
    {
        const std::vector<Vector3f> p = {Vector3f(0, 2, -1), Vector3f(0, 2, 1), Vector3f(6, 0, -1),
                                         Vector3f(6, 0, 1), Vector3f(12, 0, -1), Vector3f(12, 0, 1)};
        // Five triangles: number 0 (0, 0, 1) has no area, 1 and 2 form the slope from y 2 at x 0
        // down to y 0 at x 6, and 3 and 4 form the flat run from x 6 to 12.
        const std::vector<uint32_t> t = {0, 0, 1, 0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
        ramp->SetVertices(p.data(), uint32_t(p.size()));
        ramp->SetSubMeshCount(1, false);
        ramp->SetIndices(t.data(), uint32_t(t.size()), 0, 0, false);
        ramp->RecalculateBounds();
    }
    MeshCollider* collider = MakeMeshCollider("Ramp", Vector3f(0, 0, 0), ramp, false);
    ASSERT_NE(collider->GetShape(), nullptr);

    RaycastHit hit;
    ASSERT_TRUE(SceneRaycastClosest(Vector3f(9, 5, 0), Vector3f(0, -1, 0), hit, 0xFFFFFFFFu, 0, 100.0f));
    EXPECT_EQ(hit.collider, collider);
    // Number 3 (2, 3, 4) counts the triangle without area too; a number that skipped it would come
    // out one too low.
    EXPECT_EQ(hit.faceID, 3u);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
    ASSERT_TRUE(SceneRaycastClosest(Vector3f(1, 5, 0.5f), Vector3f(0, -1, 0), hit, 0xFFFFFFFFu, 0, 100.0f));
    EXPECT_TRUE(hit.faceID == 1u || hit.faceID == 2u) << hit.faceID;
    // The slope falls 2 over 6 units of x, so its upward normal points along (2, 6, 0) and leans
    // towards +x.
    EXPECT_GT(hit.normal.x, 0.0f);

    // At x 0.3 the slope lies at y 1.9, so a ball of radius 0.25 centred at 2.25 starts clear of
    // it and drops on.
    Rigidbody* ball = MakeBody("Ball", Vector3f(0.3f, 2.25f, 0), Vector3f(0, 0, 0));
    AddComponentsByName(&ball->GetGameObject(), "SphereCollider", nullptr);
    static_cast<SphereCollider*>(ball->GetGameObject().FindComponentExactClassID(kClassSphereCollider))->SetRadius(0.25f);
    const float startY = ball->GetPosition().y;
    bool reachedFoot = false;
    // The limit of 400 steps ends the test if the ball gets stuck; reachedFoot then stays false
    // and fails below.
    for (int step = 0; step < 400 && !reachedFoot; ++step)
    {
        Step();
        const Vector3f p = ball->GetPosition();
        if (p.x < 6.0f)
            continue;
        reachedFoot = true;
        const float drop = startY - p.y;
        const float speed = Magnitude(ball->GetVelocity());
        EXPECT_GT(drop, 1.5f);
        // The body's spin limit (7 rad/s) holds a rolling ball of radius
        // 0.25 near 1.75 m/s; a stuck or sliding-free ball would not match.
        EXPECT_GT(speed, 1.5f);
        // Energy bound: a body that falls by drop cannot exceed sqrt(2 * g * drop). With a drop
        // near 2 that is about 6.3, and the factor 1.02 allows for the error of the stepping.
        EXPECT_LE(speed, std::sqrt(2.0f * 9.81f * drop) * 1.02f);
    }
    EXPECT_TRUE(reachedFoot);
    // It stays on the surface, never falling through it.
    EXPECT_GT(ball->GetPosition().y, 0.0f);
}

// Kit meshes belong to the physics SDK and must be gone before it is, even though the Mesh objects
// that point to them live on.
TEST_F(MeshColliderTest, MeshesGiveTheirSharedKitMeshesBackWhenThePhysicsStops)
{
    Mesh* mesh = Cube();
    // Asks for both kinds, so that there is one of each to give back.
    ASSERT_NE(mesh->GetSharedTriangleCollisionMesh(), nullptr);
    ASSERT_NE(mesh->GetSharedConvexCollisionMesh(), nullptr);
    // The player destroys its remaining objects after the physics has gone.
    CleanupPhysics();
    EXPECT_EQ(mesh->GetCollisionData().PeekTriangle(), nullptr);
    EXPECT_EQ(mesh->GetCollisionData().PeekConvex(), nullptr);
    // Has to be read before InitializePhysics, which allocates again.
    EXPECT_EQ(GetPhysicsAllocator().GetOutstanding(), 0) << "label 35 allocations must balance";
    // Started again so that the fixture's TearDown finds the physics running, as it does after the
    // other tests.
    InitializePhysics();
    ASSERT_NE(GetPhysicsSDK(), nullptr);
}

// Writes a collider once and reads it back in two ways; the convex flag and the mesh ID must
// survive both.
TEST_F(MeshColliderTest, TheStoredFormHoldsConvexAndTheMesh)
{
    Mesh* mesh = Cube();
    MeshCollider* collider = MakeMeshCollider("Mesh", Vector3f(0, 0, 0), mesh, true);
    TypeTree tree;
    BuildTypeTree(*collider, tree);
    // The lookup yields an index, so zero or more means that the field is in the tree.
    EXPECT_GE(tree.FindChildByPath(0, "m_Convex"), 0);
    EXPECT_GE(tree.FindChildByPath(0, "m_Mesh"), 0);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*collider, kNoTransferOptions);
    // Reader 0 takes the bytes in the current layout; reader 1 is also given the type tree to find
    // the fields by.
    for (int reader = 0; reader < 2; ++reader)
    {
        MeshCollider& copy = *static_cast<MeshCollider*>(ProduceObject(kClassMeshCollider, 0, kMemBaseObject, kCreateObjectDefault));
        if (reader == 0)
            ReadObjectBytes(copy, bytes, kNoTransferOptions);
        else
            ReadObjectBytesSafe(copy, bytes, tree, kNoTransferOptions);
        EXPECT_TRUE(copy.GetConvex()) << reader;
        EXPECT_EQ(copy.GetMeshID(), mesh->GetInstanceID()) << reader;
        // The copy was produced on its own, with no GameObject to destroy it, so each round
        // deletes it directly.
        DeleteObject(&copy);
    }
}
} // namespace
