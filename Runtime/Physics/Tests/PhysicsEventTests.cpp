/*
 * Feeds hand-made kit reports to the physics manager and checks which objects get which messages.
 * Reports go in through onTrigger, onContact or onConstraintBreak, and EndStep then delivers the
 * messages and drops finished pairs; probes on the objects record what arrives. Known trigger
 * pairs sit in one of two sets, a stay set and an exit-only set, depending on whether somebody
 * listens for stay messages. One test runs real steps instead, to show that the kit's own contacts
 * take the same path.
 */
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"

namespace
{
constexpr uint32_t kStayReceivers = 1u << 9;

// Holds one trigger and one other collider 50 units apart, so that the reports a test makes by
// hand are the only trigger events.
class PhysicsEventTest : public BodyWorldTest
{
protected:
    // A trigger box and an other box, far apart so the kit reports nothing.
    void MakePair(bool otherOnBody = false)
    {
        trigger = MakeStaticBox("Trigger", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        trigger->SetIsTrigger(true);
        if (otherOnBody)
        {
            // Puts the other box on a child of the body, so the collider's object and the body's
            // object differ and it can be told which of them is sent a message.
            body = MakeBody("Body", Vector3f(50, 0, 0), Vector3f(0, 0, 0));
            // Gravity is off, so the body would not drift even if a test did step.
            body->SetUseGravity(false);
            GameObject* child = MakeObject("Child", Vector3f(50, 0, 0));
            child->GetTransformComponent()->SetParent(body->GetGameObject().GetTransformComponent());
            AddComponentsByName(child, "BoxCollider", nullptr);
            other = BoxOf(child);
        }
        else
            other = MakeStaticBox("Other", Vector3f(50, 0, 0), Vector3f(1, 1, 1));
        triggerProbe = AddProbe(&trigger->GetGameObject());
        otherProbe = AddProbe(&other->GetGameObject());
    }
    // Takes the shapes from the colliders anew on each call, so it stays right after a change that
    // replaces a shape. A collider without a shape gives a null shape and a null actor.
    void Report(uint32_t status, uint8_t flags = 0)
    {
        kit::TriggerPair pair;
        pair.triggerShape = trigger->GetShape();
        pair.otherShape = other->GetShape();
        pair.triggerActor = pair.triggerShape != nullptr ? pair.triggerShape->getActor() : nullptr;
        pair.otherActor = pair.otherShape != nullptr ? pair.otherShape->getActor() : nullptr;
        pair.status = status;
        pair.flags = flags;
        manager->onTrigger(&pair, 1);
    }
    // Does the event part of a step without simulating. The messages go out before the removed
    // pairs are purged.
    void EndStep()
    {
        manager->ReportEvents();
        manager->PurgeRemovedPairs();
    }

    BoxCollider* trigger = nullptr;
    BoxCollider* other = nullptr;
    Rigidbody* body = nullptr;
    PhysicsMessageProbe* triggerProbe = nullptr;
    PhysicsMessageProbe* otherProbe = nullptr;
};

// Stay messages cost work at each step, so a pair nobody listens to is kept only for its exit. A
// listener that arrives later must still get stay messages for a touch that began before it came.
TEST_F(PhysicsEventTest, WithoutStayReceiversAPairGetsEnterAndExitButNoStayUntilOneIsAdded)
{
    MakePair();
    Report(kit::kPairNotifyTouchFound);
    EndStep();
    // A second step with no new report: a stay message would show up here, and the enter must not
    // be repeated.
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerEnter"), 1u);
    EXPECT_EQ(otherProbe->Count("OnTriggerEnter"), 1u);
    // Each side is given the collider of the other side as its argument.
    EXPECT_EQ(triggerProbe->messages[0].argument, other);
    EXPECT_EQ(otherProbe->messages[0].argument, trigger);
    EXPECT_EQ(triggerProbe->Count("OnTriggerStay"), 0u);
    EXPECT_EQ(manager->GetExitOnlySet().size(), 1u);

    // A stay receiver appears: the known pair moves into the stay set at once.
    AddProbe(&other->GetGameObject(), kStayReceivers);
    // Checked before EndStep, so it is adding the probe that moves the pair and not the next step.
    EXPECT_EQ(manager->GetStaySet().size(), 1u);
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerStay"), 1u);

    Report(kit::kPairNotifyTouchLost);
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerExit"), 1u);
    EXPECT_EQ(otherProbe->Count("OnTriggerExit"), 1u);
    EXPECT_TRUE(manager->GetStaySet().empty());
    EXPECT_TRUE(manager->GetExitOnlySet().empty());
    // One more step after the exit; the stay count remaining at 1 shows that the pair is really
    // forgotten.
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerStay"), 1u);
}

TEST_F(PhysicsEventTest, DisablingAColliderInsideATriggerSendsNoExit)
{
    MakePair();
    Report(kit::kPairNotifyTouchFound);
    EndStep();
    // Fetched before the collider is disabled. The report below needs this shape, while Report
    // would ask the disabled collider for one.
    const kit::Shape* shape = other->GetShape();
    other->SetEnabled(false);
    // The kit's report of the removed shape finds the pair already forgotten.
    kit::TriggerPair pair;
    pair.triggerShape = trigger->GetShape();
    pair.otherShape = const_cast<kit::Shape*>(shape);
    pair.status = kit::kPairNotifyTouchLost;
    // Marks the loss as caused by the other shape being removed, not by the two moving apart.
    pair.flags = kit::kTriggerRemovedShapeOther;
    manager->onTrigger(&pair, 1);
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerExit"), 0u);
    EXPECT_EQ(otherProbe->Count("OnTriggerExit"), 0u);
    EXPECT_TRUE(manager->GetExitOnlySet().empty());
}

// For a collider on a body, the body's object is told. The collider's own object is told too only
// when that collider is a trigger.
TEST_F(PhysicsEventTest, AChildColliderEnteringATriggerReportsToTheTriggerAndTheBodyNotTheChild)
{
    MakePair(true);
    PhysicsMessageProbe* bodyProbe = AddProbe(&body->GetGameObject());
    ASSERT_EQ(other->GetRigidbody(), body);
    Report(kit::kPairNotifyTouchFound);
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerEnter"), 1u);
    EXPECT_EQ(bodyProbe->Count("OnTriggerEnter"), 1u);
    EXPECT_EQ(otherProbe->Count("OnTriggerEnter"), 0u);
    // Were the child a trigger itself, it would hear it as well.
    other->SetIsTrigger(true);
    // The pair was recorded while the child was no trigger; the receivers of the exit follow its
    // state now.
    Report(kit::kPairNotifyTouchLost);
    EndStep();
    EXPECT_EQ(otherProbe->Count("OnTriggerExit"), 1u);
    EXPECT_EQ(bodyProbe->Count("OnTriggerExit"), 1u);
}

// No touch was reported first, yet the exit goes out. Unlike the report for the disabled collider
// above, this one has no removed-shape flag and both colliders are enabled.
TEST_F(PhysicsEventTest, AnUnrecordedTouchLostStillSendsExit)
{
    MakePair();
    Report(kit::kPairNotifyTouchLost);
    EndStep();
    EXPECT_EQ(triggerProbe->Count("OnTriggerExit"), 1u);
    EXPECT_EQ(triggerProbe->Count("OnTriggerEnter"), 0u);
}

// The boxes are 55 units apart, so the contact exists only in the report built here. It passes 20
// points, more than a record can hold.
TEST_F(PhysicsEventTest, ContactRecordsKeepSixteenPointsAndAStaticSideHasNoBody)
{
    Rigidbody* moving = MakeBody("Moving", Vector3f(0, 5, 0));
    BoxCollider* ground = MakeStaticBox("Ground", Vector3f(0, -50, 0), Vector3f(1, 1, 1));
    PhysicsMessageProbe* bodyProbe = AddProbe(&moving->GetGameObject());
    PhysicsMessageProbe* groundProbe = AddProbe(&ground->GetGameObject());
    moving->SetVelocity(Vector3f(0, -2, 0));

    kit::ContactPairPoint points[20];
    for (int i = 0; i < 20; ++i)
    {
        points[i].position = kit::Vec3(float(i), 0, 0);
        points[i].normal = kit::Vec3(0, 1, 0);
        points[i].impulse = kit::Vec3(0, 0.5f, 0);
    }
    kit::ContactPairHeader header;
    // The order of the actors decides the sides: index 0 becomes side A of the record and side 0
    // in the messages, index 1 becomes side B and side 1.
    header.actors[0] = BoxOf(&moving->GetGameObject())->GetShape()->getActor();
    header.actors[1] = ground->GetShape()->getActor();
    kit::ContactPair pair;
    pair.shapes[0] = BoxOf(&moving->GetGameObject())->GetShape();
    pair.shapes[1] = ground->GetShape();
    pair.points = points;
    pair.contactCount = 20;
    pair.flags = kit::kContactHasImpulses;
    pair.events = kit::kPairNotifyTouchFound;
    manager->onContact(header, &pair, 1);
    ASSERT_EQ(manager->GetCollisionRecords().size(), 1u);
    // Refers into the manager's own list, so it must not be read after EndStep, which empties that
    // list.
    const CollisionRecord& record = manager->GetCollisionRecords()[0];
    EXPECT_EQ(record.pointCount, 16u);
    EXPECT_EQ(record.bodyA, moving);
    EXPECT_EQ(record.bodyB, nullptr);
    // Only the stored points are summed; all 20 would give 10.
    EXPECT_NEAR(record.impulse.y, 8.0f, 1e-5f); // 16 points of 0.5
    // The static side adds no velocity, so the difference is just that of the moving body.
    EXPECT_EQ(record.relativeVelocity, Vector3f(0, -2, 0));
    EndStep();
    ASSERT_EQ(bodyProbe->Count("OnCollisionEnter"), 1u);
    ASSERT_EQ(groundProbe->Count("OnCollisionEnter"), 1u);
    EXPECT_EQ(bodyProbe->messages[0].side, 0);
    EXPECT_EQ(groundProbe->messages[0].side, 1);
    EXPECT_TRUE(manager->GetCollisionRecords().empty());
}

// The upper body falls onto the lower one, which has no gravity and waits at the origin.
TEST_F(PhysicsEventTest, ARealStepReportsEnterToBothBodies)
{
    Rigidbody* lower = MakeBody("Lower", Vector3f(0, 0, 0));
    Rigidbody* upper = MakeBody("Upper", Vector3f(0, 1.5f, 0));
    lower->SetUseGravity(false);
    PhysicsMessageProbe* lowerProbe = AddProbe(&lower->GetGameObject(), 2);
    PhysicsMessageProbe* upperProbe = AddProbe(&upper->GetGameObject(), 2);
    // Stops at the first step that brings an enter, and gives up after 40 steps so that a missing
    // contact fails the test instead of hanging it.
    for (int i = 0; i < 40 && upperProbe->Count("OnCollisionEnter") == 0; ++i)
        Step();
    ASSERT_EQ(upperProbe->Count("OnCollisionEnter"), 1u);
    ASSERT_EQ(lowerProbe->Count("OnCollisionEnter"), 1u);
    const ProbeMessage& a = lowerProbe->messages[0];
    EXPECT_GT(a.collision.pointCount, 0u);
}

// A joint stand-in: a component whose break the kit reports.
TEST_F(PhysicsEventTest, BrokenJointsAreReportedWhereActiveAndDestroyedEitherWay)
{
    GameObject* active = MakeObject("Active", Vector3f(0, 0, 0));
    GameObject* inactive = MakeObject("Inactive", Vector3f(0, 0, 0));
    PhysicsMessageProbe* activeJoint = AddProbe(active);
    PhysicsMessageProbe* inactiveJoint = AddProbe(inactive);
    // Decides the difference between the two joints: only a joint on an active object is reported,
    // but both are destroyed.
    inactive->SetActive(false);
    // IDs are noted while the joints live; after EndStep their pointers are dangling and only a
    // map lookup can show that they are gone.
    const InstanceID activeID = activeJoint->GetInstanceID();
    const InstanceID inactiveID = inactiveJoint->GetInstanceID();

    BrokenJointReference references[2];
    references[0].joint = activeJoint;
    // Length 5, from sqrt(9 + 16), which is the single value the message carries.
    references[0].linearForce = Vector3f(3, 4, 0);
    references[1].joint = inactiveJoint;
    kit::ConstraintInfo infos[2];
    infos[0].externalReference = &references[0];
    infos[1].externalReference = &references[1];
    manager->onConstraintBreak(infos, 2);
    // The report reaches the active joint's object, then the joints go.
    PhysicsMessageProbe* listener = AddProbe(active);
    EndStep();
    ASSERT_EQ(listener->Count("OnJointBreak"), 1u);
    EXPECT_FLOAT_EQ(listener->messages[0].value, 5.0f);
    EXPECT_EQ(FindObjectInMap(activeID), nullptr);
    EXPECT_EQ(FindObjectInMap(inactiveID), nullptr);
}
} // namespace
