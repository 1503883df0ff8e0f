/*
 * Checks the rigid body component against the kit actor behind it. A test sets state through the
 * component, steps the world where motion matters, and compares the stored value, the actor's
 * value and the transform. Other tests cover serialized data, both the present layout and a
 * version 1 layout, an actor the kit refuses to create, and collider errors that wait in the
 * manager until a step logs them.
 */
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Both texts are compared whole by the log's Count, so they must match the logged wording letter
// for letter.
const char kTensorMessage[] = "Inertia tensor must be larger then zero in all coordinates.";
const char kRotationMessage[] = "Rotation quaternions must be unit length.";

class RigidbodyTest : public BodyWorldTest
{
};

// Gives kit vectors a type that can be compared with the engine's vectors in one expectation.
Vector3f KitVector(const kit::Vec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

TEST_F(RigidbodyTest, AFreeFallFollowsTheIntegratorAndIsWrittenToTheTransform)
{
    Rigidbody* body = MakeBody("Falling", Vector3f(0, 10, 0), Vector3f(0, 0, 0));
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_TRUE(body->IsInScene());
    // With g = 9.81 the fall is 9.81 * 0.0004 * 1275 = 5.0031. The exact parabola for one second
    // would end at 5.095, so the tolerance tells the two apart.
    Step(0.02f, 50);
    const Vector3f position = body->GetGameObject().GetTransformComponent()->GetPosition();
    // 10 - g dt^2 n (n + 1) / 2 for n = 50 semi-implicit steps.
    EXPECT_NEAR(position.y, 4.9969f, 1e-3f);
    EXPECT_NEAR(position.x, 0.0f, 1e-6f);
}

TEST_F(RigidbodyTest, MassIsClampedIntoItsRange)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    // Zero and negative masses both go to the lower bound, 2e9 to the upper one. Stored and actor
    // mass are both checked, as the clamped value has to reach the kit too.
    const struct
    {
        float given, stored;
    } cases[] = {{0.0f, 1e-7f}, {-3.0f, 1e-7f}, {2e9f, 1e9f}, {3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        body->SetMass(c.given);
        EXPECT_EQ(body->GetMass(), c.stored) << c.given;
        EXPECT_FLOAT_EQ(body->GetActorMass(), c.stored) << c.given;
    }
}

TEST_F(RigidbodyTest, ARefusedTensorIsLoggedKeepsTheKitTensorAndStaysExplicit)
{
    // Three different edges give three different moments, so a tensor that was reset or had its
    // axes swapped would not compare equal.
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    const Vector3f before = KitVector(body->GetActor()->getMassSpaceInertiaTensor());
    // A single zero coordinate is enough for the refusal.
    body->SetInertiaTensor(Vector3f(1, 0, 1));
    EXPECT_EQ(log.Count(kTensorMessage), 1u);
    EXPECT_EQ(KitVector(body->GetActor()->getMassSpaceInertiaTensor()), before);
    // The refused call still switches automatic computation off, although its values were not
    // used.
    EXPECT_FALSE(body->HasImplicitInertiaTensor());
    // Automatic computation stays off: a new mass keeps the tensor.
    body->SetMass(10.0f);
    EXPECT_EQ(KitVector(body->GetActor()->getMassSpaceInertiaTensor()), before);
    EXPECT_FLOAT_EQ(body->GetActorMass(), 10.0f);
}

TEST_F(RigidbodyTest, ANonUnitRotationIsLoggedAndLeavesThePose)
{
    Rigidbody* body = MakeBody("Body", Vector3f(1, 2, 3));
    const Quaternionf before = body->GetRotation();
    body->SetRotation(Quaternionf(0, 0, 0, 2));
    // A NaN makes every ordered comparison false, so a length check has to be written to reject
    // it; this case and the length of 2 above must each log once.
    body->MoveRotation(Quaternionf(0, 0, std::nanf(""), 1));
    EXPECT_EQ(log.Count(kRotationMessage), 2u);
    EXPECT_TRUE(CompareApproximately(body->GetRotation(), before));
    EXPECT_EQ(body->GetPosition(), Vector3f(1, 2, 3));
}

TEST_F(RigidbodyTest, ForceModesReachTheKitScaledByTheStoredMass)
{
    const float dt = 0.02f;
    const Vector3f f(3, 0, 0);
    // Force 3 on mass 3 gives an acceleration of 1, so dividing by mass and multiplying by dt each
    // change the result visibly: 3, 0.06, 0.02 and 1. The unnamed modes 3 and 4 are expected to
    // act like kForce.
    const struct
    {
        int mode;
        float dv;
    } cases[] = {
        {Rigidbody::kVelocityChange, 3.0f},   // f
        {Rigidbody::kAcceleration, 3.0f * dt}, // f dt
        {Rigidbody::kForce, 1.0f * dt},        // f dt / 3
        {3, 1.0f * dt},
        {4, 1.0f * dt},
        {Rigidbody::kImpulse, 1.0f}, // f / 3
    };
    for (const auto& c : cases)
    {
        // Each case adds another body at the same point. They have no colliders, so earlier bodies
        // cannot push the new one.
        Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        body->SetMass(3.0f);
        body->SetUseGravity(false);
        body->AddForce(f, c.mode);
        Step(dt);
        EXPECT_NEAR(body->GetVelocity().x, c.dv, 1e-4f) << "mode " << c.mode;
    }
}

TEST_F(RigidbodyTest, ClearingConstraintsWakesAndSettingTheSameDoesNothing)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetConstraints(Rigidbody::kFreezeRotation);
    // Put to sleep through the actor, so the next call is the only thing that could wake it.
    // Setting equal constraints must return early; a changed value must wake the body.
    body->GetActor()->putToSleep();
    body->SetConstraints(Rigidbody::kFreezeRotation);
    EXPECT_TRUE(body->IsSleeping());
    body->SetConstraints(0);
    EXPECT_FALSE(body->IsSleeping());
}

TEST_F(RigidbodyTest, AFrozenHeightKeepsTheCentreHeightAndNoVerticalSpeed)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 3, 0));
    body->SetConstraints(Rigidbody::kFreezePositionY);
    // The upward speed of 5 is given after the freeze and gravity stays on, so both have to be
    // cancelled on y while x is left free.
    body->SetVelocity(Vector3f(1, 5, 0));
    for (int i = 0; i < 10; ++i)
    {
        Step();
        EXPECT_NEAR(body->GetGameObject().GetTransformComponent()->GetPosition().y, 3.0f, 1e-5f);
        EXPECT_EQ(body->GetVelocity().y, 0.0f);
    }
    // Ten steps at speed 1 cover about 0.2, so the limit of 0.1 shows that the free axis still
    // moves.
    EXPECT_GT(body->GetGameObject().GetTransformComponent()->GetPosition().x, 0.1f);
}

TEST_F(RigidbodyTest, AnExplicitTensorComesBackWhenARotationFreezeIsCleared)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetUseGravity(false);
    body->SetInertiaTensor(Vector3f(2, 3, 4));
    body->SetConstraints(Rigidbody::kFreezeRotationX);
    // A zero in the kit's tensor stands for infinite inertia, which is how the frozen axis is
    // locked.
    EXPECT_EQ(body->GetActor()->getMassSpaceInertiaTensor().x, 0.0f);
    body->SetConstraints(0);
    // The explicit values must return, not a tensor computed from the unit box.
    EXPECT_EQ(KitVector(body->GetActor()->getMassSpaceInertiaTensor()), Vector3f(2, 3, 4));
    // Torque 10 over inertia 2 for 0.02 seconds gives a spin of about 0.1, well over the limit; an
    // axis still locked would stay at 0.
    body->GetActor()->addTorque(kit::Vec3(10, 0, 0));
    Step();
    EXPECT_GT(std::fabs(body->GetAngularVelocity().x), 0.01f);
}

TEST_F(RigidbodyTest, LevelRootMotionWithoutGravityWeightDoesNotDriftForAnyMass)
{
    Rigidbody* body = MakeBody("Walker", Vector3f(0, 2, 0));
    // A mass other than 1 exposes a gravity compensation that scales wrongly with mass. With no
    // compensation, 25 steps would lower the body by about 1.28.
    body->SetMass(5.0f);
    for (int i = 0; i < 25; ++i)
    {
        // The first AnimatorMove comes before any Step, when the frame times are still reset, so
        // the inverse is set by hand. A delta of 0.02 times 50 is speed 1, and 25 steps of 0.02 at
        // that speed give the 0.5 expected below.
        GetPhysicsFrameTime().inverseDeltaTime = 50.0f;
        RootMotionData motion;
        motion.deltaPosition = Vector3f(0.02f, 0, 0);
        motion.gravityWeight = 0.0f;
        body->AnimatorMove(motion);
        EXPECT_TRUE(motion.didApply);
        Step();
    }
    const Vector3f position = body->GetGameObject().GetTransformComponent()->GetPosition();
    EXPECT_NEAR(position.y, 2.0f, 1e-3f);
    EXPECT_NEAR(position.x, 0.5f, 0.03f);
}

// Writes the version 1 layout, where the rotation freeze is one bool. The member names become the
// field names in the type tree, so they must stay as they are.
struct OldRigidbody
{
    float m_Mass = 4.0f;
    bool m_FreezeRotation = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Mass);
        TRANSFER(m_FreezeRotation);
    }
};

TEST_F(RigidbodyTest, AnOldFreezeRotationLoadsAsTheThreeRotationBits)
{
    for (bool frozen : {true, false})
    {
        OldRigidbody old;
        old.m_FreezeRotation = frozen;
        TypeTree tree;
        // The tree is built from the old struct but carries the name Rigidbody, so the reader
        // takes the data for that class.
        BuildTypeTree(old, tree, "Rigidbody");
        Rigidbody& body = *static_cast<Rigidbody*>(ProduceObject(kClassRigidbody, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectBytesSafe(body, WriteFields(old), tree, kNoTransferOptions);
        // 112 is 16 + 32 + 64, the three rotation bits together.
        EXPECT_EQ(body.GetConstraints(), frozen ? 112 : 0);
        EXPECT_EQ(body.GetMass(), 4.0f);
        DeleteObject(&body);
    }
}

kit::RigidDynamic* RefuseDynamic(kit::Physics&, const kit::Transform&)
{
    return nullptr;
}

TEST_F(RigidbodyTest, ARefusedActorLeavesTheBodyWithoutOne)
{
    // Replaced before the object is made, because the actor is created along with the component.
    // ShutDown puts the kit calls back.
    GetPhysicsKitCalls().createRigidDynamic = &RefuseDynamic;
    GameObject* gameObject = MakeObject("Body", Vector3f(0, 0, 0), "Rigidbody");
    AddComponentsByName(gameObject, "BoxCollider", nullptr);
    EXPECT_EQ(BodyOf(gameObject)->GetActor(), nullptr);
    EXPECT_EQ(BoxOf(gameObject)->GetShape(), nullptr);
    // A lower bound, since the number of attempts to create the actor is not what is tested.
    EXPECT_GE(log.Count("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?"),
              1u);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(kit::kActorTypeRigidDynamic), 0u);
    // Without an actor the state operations answer and change nothing.
    BodyOf(gameObject)->SetVelocity(Vector3f(1, 1, 1));
    BodyOf(gameObject)->AddForce(Vector3f(1, 0, 0), 0);
    Step();
}

TEST_F(RigidbodyTest, AnInactiveObjectsBodyKeepsItsVelocityOutsideTheSceneAndComesBack)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetUseGravity(false);
    body->SetVelocity(Vector3f(0, 0, 2));
    GameObject& gameObject = body->GetGameObject();
    gameObject.SetActive(false);
    EXPECT_FALSE(body->IsInScene());
    // Leaving the scene does not destroy the actor, which is where the velocity survives; the
    // collider, in contrast, gives up its shape.
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_EQ(body->GetActor()->getScene(), nullptr);
    EXPECT_EQ(BoxOf(&gameObject)->GetShape(), nullptr);
    EXPECT_FALSE(body->GetDepthListEntry().IsLinked());
    gameObject.SetActive(true);
    EXPECT_TRUE(body->IsInScene());
    EXPECT_EQ(body->GetVelocity(), Vector3f(0, 0, 2));
    ASSERT_NE(BoxOf(&gameObject)->GetShape(), nullptr);
    // The new shape must hang on the body's actor again, not on a static actor of its own.
    EXPECT_EQ(BoxOf(&gameObject)->GetShape()->getActor(), body->GetActor());
}
} // namespace

namespace
{
TEST_F(RigidbodyTest, TheStoredFormRoundTripsWithItsFlagsAndAlignment)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    // The values differ from those a reset body has, for instance mass 1 and gravity on, so a
    // field that is skipped shows up. The fractions are exact in binary, which allows exact
    // comparison.
    body->SetMass(2.5f);
    body->SetDrag(0.25f);
    body->SetAngularDrag(0.5f);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetInterpolation(2);
    body->SetConstraints(Rigidbody::kFreezePositionY | Rigidbody::kFreezeRotationZ);
    body->SetCollisionDetectionMode(1);

    TypeTree tree;
    BuildTypeTree(*body, tree);
    const struct
    {
        const char* name;
        uint32_t flags;
    } fields[] = {{"m_Mass", 0x800},       {"m_Drag", 0x800},        {"m_AngularDrag", 0x800},
                  {"m_UseGravity", 0x800}, {"m_IsKinematic", 0},     {"m_Interpolate", 0},
                  {"m_Constraints", 0x400001}, {"m_CollisionDetection", 0}};
    for (const auto& field : fields)
    {
        const int node = tree.FindChildByPath(0, field.name);
        ASSERT_GE(node, 0) << field.name;
        // The mask keeps the bits 0x400000, 0x800 and 0x1; other flags on a node are ignored.
        EXPECT_EQ(tree.NodeAt(node).m_MetaFlag & 0x400801u, field.flags) << field.name;
    }
    const std::vector<uint8_t> bytes = WriteObjectBytes(*body, kNoTransferOptions);
    // The same bytes are read once directly and once through the type tree, and both ways must
    // restore every field.
    for (int reader = 0; reader < 2; ++reader)
    {
        Rigidbody& copy = *static_cast<Rigidbody*>(ProduceObject(kClassRigidbody, 0, kMemBaseObject, kCreateObjectDefault));
        if (reader == 0)
            ReadObjectBytes(copy, bytes, kNoTransferOptions);
        else
            ReadObjectBytesSafe(copy, bytes, tree, kNoTransferOptions);
        EXPECT_EQ(copy.GetMass(), 2.5f);
        EXPECT_EQ(copy.GetDrag(), 0.25f);
        EXPECT_EQ(copy.GetAngularDrag(), 0.5f);
        EXPECT_FALSE(copy.GetUseGravity());
        EXPECT_TRUE(copy.GetIsKinematic());
        EXPECT_EQ(copy.GetInterpolation(), 2);
        EXPECT_EQ(copy.GetConstraints(), Rigidbody::kFreezePositionY | Rigidbody::kFreezeRotationZ);
        EXPECT_EQ(copy.GetCollisionDetectionMode(), 1);
        DeleteObject(&copy);
    }
}

TEST_F(RigidbodyTest, WithOnlyTriggerShapesTheMassPropertiesAreTheDefaults)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    GameObject& gameObject = body->GetGameObject();
    AddComponentsByName(&gameObject, "BoxCollider", nullptr);
    BoxCollider* box = BoxOf(&gameObject);
    // The box is moved off the origin so that a trigger counted into the mass would pull the
    // centre to x = 3.
    box->SetCenter(Vector3f(3, 0, 0));
    box->SetIsTrigger(true);
    body->SetMass(4.0f);
    EXPECT_EQ(KitVector(body->GetActor()->getCMassLocalPose().p), Vector3f(0, 0, 0));
    // The default tensor is not scaled by the mass of 4 set above.
    EXPECT_EQ(KitVector(body->GetActor()->getMassSpaceInertiaTensor()), Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(body->GetActorMass(), 4.0f);
    // A solid shape moves the centre onto it.
    box->SetIsTrigger(false);
    // Switching the trigger flag must recompute the mass properties by itself; nothing is called
    // on the body in between.
    EXPECT_NEAR(body->GetActor()->getCMassLocalPose().p.x, 3.0f, 1e-4f);
}

TEST_F(RigidbodyTest, ResetKeepsDetectCollisionsAndClearsTheRest)
{
    Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0));
    body->SetDetectCollisions(false);
    body->SetMass(7.0f);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetConstraints(Rigidbody::kFreezeRotation);
    body->SetInterpolation(1);
    body->ResetToDefaults();
    EXPECT_FALSE(body->GetDetectCollisions());
    EXPECT_EQ(body->GetMass(), 1.0f);
    EXPECT_TRUE(body->GetUseGravity());
    EXPECT_FALSE(body->GetIsKinematic());
    EXPECT_EQ(body->GetConstraints(), 0);
    EXPECT_EQ(body->GetInterpolation(), 0);
    // The actor's own flag is checked as well, since resetting only the stored field would leave
    // the body floating.
    EXPECT_EQ(body->GetActor()->getActorFlags() & kit::kActorDisableGravity, 0);
}

TEST_F(RigidbodyTest, QueuedColliderErrorsAreLoggedWithThePathAtTheNextStepEvenWithoutABody)
{
    BoxCollider* box = static_cast<BoxCollider*>(
        MakeObject("Wall", Vector3f(0, 0, 0), "BoxCollider")->FindComponentExactClassID(kClassBoxCollider));
    manager->QueueColliderError(box, "The mesh is broken.");
    Step();
    EXPECT_EQ(log.Count("The mesh is broken. Scene hierarchy path \"Wall\""), 1u);
    // The count stays at 1 because the first step emptied the queue.
    Step();
    EXPECT_EQ(log.Count("The mesh is broken. Scene hierarchy path \"Wall\""), 1u);
    // Forgotten errors are not logged; a collider going takes only its own.
    manager->QueueColliderError(box, "Gone.");
    // Queued twice, so that forgetting has to remove every entry of the collider and not just one.
    manager->QueueColliderError(box, "Gone.");
    manager->ForgetColliderErrors(box);
    Step();
    EXPECT_EQ(log.Count("Gone. Scene hierarchy path \"Wall\""), 0u);
    BoxCollider* other = static_cast<BoxCollider*>(
        MakeObject("Other", Vector3f(5, 0, 0), "BoxCollider")->FindComponentExactClassID(kClassBoxCollider));
    manager->QueueColliderError(other, "Kept.");
    // Destroyed while the other collider's error is still waiting, which must survive until the
    // step.
    DestroyObjectChecked(&box->GetGameObject());
    Step();
    EXPECT_EQ(log.Count("Kept. Scene hierarchy path \"Other\""), 1u);
}
} // namespace

namespace
{
TEST_F(RigidbodyTest, AFrozenRotationLocksThePrincipalAxisOfARotatedTensor)
{
    // The tensor's x axis lies along world Y.
    const Quaternionf quarterAboutZ(0, 0, 0.70710678f, 0.70710678f);
    // The quarter turn carries the tensor's x axis onto world Y. Freezing rotation X therefore
    // stops the spin about Y and leaves the one about X; a lock on the body's own axes would give
    // the opposite result.
    const struct
    {
        kit::Vec3 spin;
        bool kept;
    } cases[] = {{kit::Vec3(5, 0, 0), true}, {kit::Vec3(0, 5, 0), false}};
    for (const auto& c : cases)
    {
        Rigidbody* body = MakeBody("Body", Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        body->SetUseGravity(false);
        // Without this, drag would take a little off the spin of 5 and exceed the tolerance.
        body->SetAngularDrag(0.0f);
        body->SetInertiaTensorRotation(quarterAboutZ);
        body->SetInertiaTensor(Vector3f(1, 1, 1));
        body->SetConstraints(Rigidbody::kFreezeRotationX);
        body->GetActor()->setAngularVelocity(c.spin);
        Step();
        const float spun = Magnitude(body->GetAngularVelocity());
        if (c.kept)
            EXPECT_NEAR(spun, 5.0f, 1e-3f);
        else
            EXPECT_NEAR(spun, 0.0f, 1e-4f);
    }
}
} // namespace
