/*
 * Checks how rigid bodies and engine transforms follow each other through fixed steps, rendered
 * frames and direct changes. A test builds objects with the base fixture's helpers, advances them
 * with Step or moves a transform by hand, and compares the body's simulated position with the
 * transform's. The two may differ on purpose, as in the interpolation tests, which set a global
 * frame time and call InterpolatePoses without a new step. Others look at body ordering, collider
 * attachment, messages and the interface through which other modules reach physics.
 */
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"

namespace
{
class PhysicsStepTest : public BodyWorldTest
{
protected:
    Transform& TransformOf(Rigidbody* body) { return *body->GetGameObject().GetTransformComponent(); }
    // The frame's time c fixed steps past the last fixed step.
    void SetFrameTime(float c)
    {
        // The frame time is global and is read later by InterpolatePoses, so it must be set before
        // that call. With a fixed step of 0.02, c = 0.5 puts the frame 0.01 after the last step.
        PhysicsFrameTime& time = GetPhysicsFrameTime();
        time.currentTime = fixedTime + c * time.fixedDeltaTime;
    }
};

TEST_F(PhysicsStepTest, TheFallingBoxComesToRestOnTheGroundSleepsAndIsNoLongerWritten)
{
    // The centre at -0.5 and the height of 1 put the top of the ground at 0, so a box one unit
    // high rests with its centre at 0.5.
    MakeStaticBox("Ground", Vector3f(0, -0.5f, 0), Vector3f(10, 1, 10));
    Rigidbody* box = MakeBody("FallingBox", Vector3f(0, 5, 0));
    Step(0.02f, 150);
    EXPECT_NEAR(TransformOf(box).GetPosition().y, 0.5f, 0.01f);
    // Another three seconds at rest give the body time to fall asleep.
    Step(0.02f, 150);
    EXPECT_TRUE(box->IsSleeping());
    // A sleeping body's transform is the engine's again.
    TransformOf(box).SetPositionWithoutNotification(Vector3f(3, 3, 3));
    // The marker was set without notification, so the body knows nothing of it. Had the step
    // written the pose back, the marker would be gone.
    Step();
    EXPECT_EQ(TransformOf(box).GetPosition(), Vector3f(3, 3, 3));
}

TEST_F(PhysicsStepTest, BodiesStepOnWorkerThreadsAndTheirEventsArriveOnTheCallingThread)
{
    CreateJobQueue("Velmo Job System", "Worker Thread");
    MakeStaticBox("Ground", Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    std::vector<PhysicsMessageProbe*> probes;
    for (int i = 0; i < 8; ++i)
    {
        // The boxes stand two units apart, from -8 to 6, so they don't touch each other. Heights
        // alternate between 2 and 3, so they don't all land in the same step.
        Rigidbody* body = MakeBody("Box", Vector3f(float(i) * 2.0f - 8.0f, 2.0f + float(i % 2), 0));
        probes.push_back(AddProbe(&body->GetGameObject(), 2));
    }
    // 1.2 seconds cover the longest fall: 2.5 units take about 0.71 seconds.
    Step(0.02f, 60);
    for (PhysicsMessageProbe* probe : probes)
    {
        // Exactly one, although the box goes on touching the ground in the steps after landing.
        EXPECT_EQ(probe->Count("OnCollisionEnter"), 1u);
        EXPECT_NEAR(probe->GetGameObject().GetTransformComponent()->GetPosition().y, 0.5f, 0.02f);
    }
    DestroyJobQueue();
}

TEST_F(PhysicsStepTest, ANestedBodyGetsItsExactWorldPoseAfterItsParent)
{
    Rigidbody* parent = MakeBody("Parent", Vector3f(0, 10, 0));
    Rigidbody* child = MakeBody("Child", Vector3f(5, 10, 0));
    // Listed child first: the depth lists still write the parent first.
    TransformOf(child).SetParent(&TransformOf(parent));
    parent->SetUseGravity(false);
    // In 0.2 seconds the parent moves about 0.6 along z. If the child's pose were written first,
    // moving the parent would then carry the child along by that much.
    parent->SetVelocity(Vector3f(0, 0, 3));
    child->SetVelocity(Vector3f(0, 1, 0));
    child->SetUseGravity(false);
    Step(0.02f, 10);
    const Vector3f expected = child->GetPosition();
    EXPECT_NEAR(TransformOf(child).GetPosition().x, expected.x, 1e-4f);
    EXPECT_NEAR(TransformOf(child).GetPosition().y, expected.y, 1e-4f);
    EXPECT_NEAR(TransformOf(child).GetPosition().z, expected.z, 1e-4f);
    EXPECT_NEAR(TransformOf(parent).GetPosition().z, parent->GetPosition().z, 1e-4f);
}

TEST_F(PhysicsStepTest, TooDeepAHierarchyIsLoggedAndOrderedAtTheLastDepth)
{
    GameObject* top = MakeObject("Level0", Vector3f(0, 0, 0));
    Transform* parent = top->GetTransformComponent();
    // Level0 and the 62 objects made here give depths 0 to 62, so Deep, hung below the last one,
    // is at 63.
    for (int i = 1; i < 63; ++i)
    {
        GameObject* next = MakeObject("Level", Vector3f(0, 0, 0));
        next->GetTransformComponent()->SetParent(parent);
        parent = next->GetTransformComponent();
    }
    GameObject* deep = MakeObject("Deep", Vector3f(0, 0, 0));
    deep->GetTransformComponent()->SetParent(parent);
    ASSERT_EQ(deep->GetTransformComponent()->GetDepth(), 63);
    const char message[] = "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange";
    // Depth 62 is the last one accepted without a message.
    AddComponentsByName(parent->GetGameObjectPtr(), "Rigidbody", nullptr);
    EXPECT_EQ(log.Count(message), 0u);
    EXPECT_EQ(manager->GetDepthList(62).next, &BodyOf(parent->GetGameObjectPtr())->GetDepthListEntry());
    AddComponentsByName(deep, "Rigidbody", nullptr);
    // Logged at every insertion (adding a component initialises it twice).
    EXPECT_GE(log.Count(message), 1u);
    // The message doesn't mean the body is left out; it still heads the list for depth 63.
    EXPECT_EQ(manager->GetDepthList(63).next, &BodyOf(deep)->GetDepthListEntry());
}

TEST_F(PhysicsStepTest, AChildColliderHangsOnTheBodyWithALocalPoseAndMovingItRecomputesTheMass)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    GameObject* child = MakeObject("Part", Vector3f(2, 0, 0), "BoxCollider");
    child->GetTransformComponent()->SetParent(&TransformOf(body));
    // The parent change rebuilds the shape onto the body's actor.
    BoxCollider* box = BoxOf(child);
    ASSERT_NE(box->GetShape(), nullptr);
    EXPECT_EQ(box->GetShape()->getActor(), body->GetActor());
    EXPECT_NEAR(box->GetShape()->getLocalPose().p.x, 2.0f, 1e-5f);
    // The centre of mass lies on the part itself, so its box is the only shape that counts towards
    // the mass.
    EXPECT_NEAR(body->GetActor()->getCMassLocalPose().p.x, 2.0f, 1e-4f);
    // There is no step between this move and the checks: the local pose and the centre of mass
    // must both be up to date at once.
    child->GetTransformComponent()->SetPosition(Vector3f(-1, 0, 0));
    EXPECT_NEAR(box->GetShape()->getLocalPose().p.x, -1.0f, 1e-5f);
    EXPECT_NEAR(body->GetActor()->getCMassLocalPose().p.x, -1.0f, 1e-4f);
}

TEST_F(PhysicsStepTest, InterpolationRunsFromThePreviousPoseWithTheFrameTime)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    body->SetUseGravity(false);
    body->SetInterpolation(1);
    body->SetVelocity(Vector3f(1, 0, 0));
    Step(); // clears the creation's teleport
    Step();
    // At one unit per second a step covers 0.02, so the last two simulated positions are 0.02 and
    // 0.04.
    const float previous = 0.02f, current = 0.04f;
    ASSERT_NEAR(body->GetPosition().x, current, 1e-5f);
    SetFrameTime(0.0f);
    manager->InterpolatePoses();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, previous, 1e-5f);
    // Frames without a fixed step go on towards the simulated pose.
    SetFrameTime(0.5f);
    manager->InterpolatePoses();
    // Halfway between the two poses: 0.02 + 0.5 * 0.02 = 0.03.
    EXPECT_NEAR(TransformOf(body).GetPosition().x, 0.03f, 1e-5f);
    // The factor is held at 1. Three whole steps would otherwise carry the body past its simulated
    // pose, to 0.08.
    SetFrameTime(3.0f);
    manager->InterpolatePoses();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, current, 1e-5f);
    // The restore before the next fixed step puts the simulated pose back.
    SetFrameTime(0.25f);
    // This shows the body at about 0.025, so the restore has something to undo.
    manager->InterpolatePoses();
    manager->RestorePosesBeforeFixedStep();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, current, 1e-5f);
}

TEST_F(PhysicsStepTest, ExtrapolationWithoutSpinKeepsTheRotationAndATeleportSuppressesIt)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    body->SetUseGravity(false);
    // A turn of 45 degrees about y; the components are the sine and cosine of 22.5 degrees.
    const Quaternionf turned = Normalize(Quaternionf(0, 0.3826834f, 0, 0.9238795f));
    body->SetRotation(turned);
    body->SetInterpolation(2);
    body->SetVelocity(Vector3f(0, 0, 2));
    Step();
    SetFrameTime(0.5f);
    manager->InterpolatePoses();
    // Extrapolation starts from the simulated pose and runs ahead: half a step of 0.01 seconds at
    // speed 2 gives 0.02.
    EXPECT_NEAR(TransformOf(body).GetPosition().z, body->GetPosition().z + 0.02f, 1e-5f);
    EXPECT_TRUE(CompareApproximately(TransformOf(body).GetRotation(), turned, 1e-5f));

    body->SetPosition(Vector3f(7, 0, 0));
    // A marker set behind the body's back. It survives the next call because the teleport has
    // switched extrapolation off for now.
    TransformOf(body).SetPositionWithoutNotification(Vector3f(9, 9, 9));
    manager->InterpolatePoses();
    EXPECT_EQ(TransformOf(body).GetPosition(), Vector3f(9, 9, 9));
    // The next step ends the suppression. With the frame time right on the step, the shown x is
    // the teleported 7.
    Step();
    SetFrameTime(0.0f);
    manager->InterpolatePoses();
    EXPECT_NEAR(TransformOf(body).GetPosition().x, 7.0f, 1e-4f);
}

TEST_F(PhysicsStepTest, AnimatedKinematicChangesSetOnlyTheTargetAndOthersTeleport)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetIsKinematic(true);
    TransformOf(body).SetPositionWithoutNotification(Vector3f(0, 4, 0));
    // The transform was moved without notification, so the change is reported by hand. This call
    // and the later one differ only in the 16: with it the body gets a kinematic target of 4 and
    // stays at 0, without it the body jumps to 4 at once.
    body->TransformChanged(1 | 2 | 16);
    kit::Transform target;
    ASSERT_TRUE(body->GetActor()->getKinematicTarget(target));
    EXPECT_NEAR(target.p.y, 4.0f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().y, 0.0f, 1e-6f);
    EXPECT_TRUE(body->GetPoseSetThisStep());
    body->TransformChanged(1 | 2);
    EXPECT_NEAR(body->GetPosition().y, 4.0f, 1e-6f);
    // A body whose pose the engine set keeps the transform after the step.
    TransformOf(body).SetPositionWithoutNotification(Vector3f(0, 6, 0));
    body->TransformChanged(1 | 2 | 16);
    Step();
    EXPECT_EQ(TransformOf(body).GetPosition().y, 6.0f);
}

TEST_F(PhysicsStepTest, AnAwakeBodyIgnoresItsOwnWriteBackButASleepingOneFollowsTheTransform)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    // Off for both moves below, so the only difference between them is whether the body sleeps.
    manager->SetTransformMessages(false);
    TransformOf(body).SetPosition(Vector3f(0, 5, 0));
    EXPECT_NEAR(body->GetPosition().y, 0.0f, 1e-6f);
    body->GetActor()->putToSleep();
    TransformOf(body).SetPosition(Vector3f(0, 6, 0));
    manager->SetTransformMessages(true);
    EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-6f);
}

TEST_F(PhysicsStepTest, VelocityChangesReachOnlyObjectsThatAskForThem)
{
    Rigidbody* asking = MakeBody("Asking", Vector3f(0, 10, 0), Vector3f(0, 0, 0));
    Rigidbody* quiet = MakeBody("Quiet", Vector3f(5, 10, 0), Vector3f(0, 0, 0));
    // Bit 5 of the probe's mask asks for velocity changes; the other probe asks for nothing.
    PhysicsMessageProbe* wants = AddProbe(&asking->GetGameObject(), 1u << 5);
    PhysicsMessageProbe* silent = AddProbe(&quiet->GetGameObject(), 0);
    Step();
    ASSERT_EQ(wants->Count("OnDidVelocityChange"), 1u);
    // One step of gravity from rest: -9.81 * 0.02 = -0.1962.
    EXPECT_NEAR(wants->messages[0].value, -9.81f * 0.02f, 1e-4f);
    EXPECT_EQ(silent->Count("OnDidVelocityChange"), 0u);
}

TEST_F(PhysicsStepTest, TheModuleInterfaceRoundTripsABodysStateAndAnswersTheSettings)
{
    // The physics start-up made the module object and filled the slots.
    IPhysics* physics = GetIPhysics();
    ASSERT_NE(physics, nullptr);
    // One object serves all three interfaces. The casts matter, as each base class may sit at a
    // different address within it.
    EXPECT_EQ(GetParticlePhysics(), static_cast<IParticlePhysics*>(physics));
    EXPECT_EQ(GetMeshPhysics(), static_cast<IMeshPhysics*>(physics));
    ASSERT_NE(GetIRaycast(), nullptr);
    // A second call must leave the existing module in place.
    CreatePhysicsModule();
    EXPECT_EQ(GetIPhysics(), physics);
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetUseGravity(false);
    RigidBodyState state;
    state.position = Vector3f(1, 2, 3);
    // Normalized because the raw components have a length of about 0.975 and a rotation needs
    // length 1.
    state.rotation = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    state.velocity = Vector3f(4, 5, 6);
    state.angularVelocity = Vector3f(0.5f, 0.25f, 0.125f);
    physics->SetRigidBodyState(*body, state);
    RigidBodyState back;
    physics->GetRigidBodyState(*body, back);
    EXPECT_EQ(back.position, state.position);
    EXPECT_TRUE(CompareApproximately(back.rotation, state.rotation, 1e-6f));
    EXPECT_EQ(back.velocity, state.velocity);
    EXPECT_EQ(back.angularVelocity, state.angularVelocity);
    EXPECT_EQ(physics->GetRigidBodyVelocity(*body), state.velocity);
    // Gravity is answered from the manager's field, so a plain assignment shows up without a step
    // or a reload.
    manager->m_Gravity = Vector3f(0, -20, 0);
    EXPECT_EQ(physics->GetGravity(), Vector3f(0, -20, 0));
    // Without a script runtime no collision object is made.
    CollisionRecord record;
    EXPECT_EQ(physics->ConvertCollisionToScript(record), nullptr);
    physics->FreeMemory(nullptr);
    // Clears all three slots; the local pointer must not be used from here on.
    DestroyPhysicsModule();
    EXPECT_EQ(GetIPhysics(), nullptr);
    EXPECT_EQ(GetParticlePhysics(), nullptr);
    EXPECT_EQ(GetMeshPhysics(), nullptr);
}
} // namespace
