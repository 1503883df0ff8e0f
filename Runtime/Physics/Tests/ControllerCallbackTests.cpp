/*
 * Checks the two callbacks the kit uses for character controllers: the filter that decides whether
 * two controllers collide, and the report that records hits for script messages. No controller is
 * really moved; the tests fill in kit structures by hand and call the callbacks directly. Both
 * callbacks find the engine side through the collider in a controller's user data.
 */
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Physics/CharacterControllerCallbacks.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"

namespace
{
// Controllers as the kit would hand them: the owner component in the user
// data and a kinematic actor carrying the owner's collider shape.
class ControllerCallbackTest : public BodyWorldTest
{
protected:
    kit::Controller MakeController(const char* name, uint32_t layer)
    {
        // The counter places each body 10 units further along x, so the boxes of several
        // controllers do not overlap.
        Rigidbody* body = MakeBody(name, Vector3f(float(controllers++) * 10.0f, 0, 0));
        body->GetGameObject().SetLayer(layer);
        body->SetIsKinematic(true);
        kit::Controller controller;
        controller.userData = BoxOf(&body->GetGameObject());
        controller.actor = body->GetActor();
        return controller;
    }
    int controllers = 0;
};

TEST_F(ControllerCallbackTest, ControllersCollideUnlessTheMatrixLayersOrTheCollidersSayOtherwise)
{
    kit::Controller a = MakeController("A", 8);
    kit::Controller b = MakeController("B", 9);
    ControllerFilterCallback& filter = GetControllerFilterCallback();
    EXPECT_TRUE(filter.filter(a, b));

    manager->m_LayerCollisionMatrix[8] &= ~(1u << 9);
    EXPECT_FALSE(filter.filter(a, b));
    // The layer bit is restored so that the next refusal can only come from the ignored pair.
    manager->m_LayerCollisionMatrix[8] |= 1u << 9;

    Collider* colliderA = static_cast<Collider*>(a.userData);
    Collider* colliderB = static_cast<Collider*>(b.userData);
    colliderA->AddIgnoredCollider(colliderB);
    EXPECT_FALSE(filter.filter(a, b));
}

TEST_F(ControllerCallbackTest, AHitIsRecordedOnlyWhereTheMessageIsHandled)
{
    kit::Controller mover = MakeController("Mover", 0);
    BoxCollider* wall = MakeStaticBox("Wall", Vector3f(0, 0, 30), Vector3f(1, 1, 1));
    ControllerHitReport& report = GetControllerHitReport();
    // The report is reached through a global accessor, so hits are cleared before and after to
    // keep tests independent.
    report.ClearHits();

    kit::ControllerShapeHit hit;
    hit.controller = &mover;
    hit.shape = wall->GetShape();
    hit.worldPos.x = 1.25;
    hit.worldPos.z = 29.5;
    hit.worldNormal = kit::Vec3(0, 0, -1);
    hit.dir = kit::Vec3(0, 0, 1);
    hit.length = 0.5f;
    report.onShapeHit(hit);
    EXPECT_TRUE(report.GetHits().empty());

    // The same hit is reported twice, and only the probe added in between makes it count.
    AddProbe(&static_cast<Collider*>(mover.userData)->GetGameObject());
    report.onShapeHit(hit);
    ASSERT_EQ(report.GetHits().size(), 1u);
    const ControllerColliderHitRecord& record = report.GetHits()[0];
    EXPECT_EQ(record.other, wall);
    // Both coordinates are exact in binary, so they can be compared for equality as floats.
    EXPECT_EQ(record.point, Vector3f(1.25f, 0, 29.5f));
    EXPECT_EQ(record.normal, Vector3f(0, 0, -1));
    EXPECT_EQ(record.moveLength, 0.5f);

    kit::Controller other = MakeController("Other", 0);
    kit::ControllersHit controllersHit;
    controllersHit.controller = &mover;
    controllersHit.other = &other;
    report.onControllerHit(controllersHit);
    ASSERT_EQ(report.GetHits().size(), 2u);
    // For a hit between controllers, the recorded collider comes from the other controller's user
    // data, not from a shape.
    EXPECT_EQ(report.GetHits()[1].other, other.userData);
    report.ClearHits();
}
} // namespace
