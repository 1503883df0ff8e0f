/*
 * Supplies the rigid-body fixture and the probe that its tests attach to game objects. The probe
 * class is registered before start-up, one handler turns each incoming message into a
 * ProbeMessage, and tests read the list or count by name. Time moves only through Step, which
 * writes the shared frame times and then runs the manager, so the manager made in SetUp must exist
 * before the first step.
 */
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/PhysicsModule.h"

// Transfers the base class fields alone; the mask and the recorded messages belong to the running
// test and are not stored.
template<class TransferFunction>
void PhysicsMessageProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(PhysicsMessageProbe)

size_t PhysicsMessageProbe::Count(const std::string& name) const
{
    size_t n = 0;
    for (const ProbeMessage& message : messages)
        n += message.name == name ? 1 : 0;
    return n;
}

namespace
{
// One handler serves all the probe's messages, and the index gives the name to record. The cast
// holds because the handler is registered for the probe's class ID alone.
void RecordMessage(Object* receiver, int index, MessageData& data)
{
    PhysicsMessageProbe& probe = *static_cast<PhysicsMessageProbe*>(receiver);
    ProbeMessage message{GetMessageRegistry().GetMessageName(index), nullptr, {}, 0, 0.0f};
    // The type decides which member of data is read. A collision record is copied by value, so the
    // entry outlives the call; a velocity message keeps only y. A type without a branch leaves the
    // null argument, side 0 and value 0 set above.
    if (data.type == kMessageParamCollision)
    {
        message.collision = *static_cast<CollisionRecord*>(data.pointer);
        message.side = message.collision.receiverSide;
    }
    else if (data.type == kMessageParamFloat)
        message.value = data.floatValue;
    else if (data.type == kMessageParamVelocityPointer)
        message.value = static_cast<Vector3f*>(data.pointer)->y;
    else if (data.type > 0 && data.type < kMessageParamInt)
        message.argument = data.object;
    probe.messages.push_back(message);
}

void RegisterProbeHandlers()
{
    const EngineMessage* const messages[] = {&kOnTriggerEnter,   &kOnTriggerExit,    &kOnTriggerStay,
                                             &kOnCollisionEnter, &kOnCollisionExit,  &kOnCollisionStay,
                                             &kOnJointBreak,     &kOnDidVelocityChange, &kOnControllerColliderHit};
    for (const EngineMessage* message : messages)
        RegisterMessageHandler(PhysicsMessageProbe::kClassID, *message, &RecordMessage, message->parameterClass);
}
} // namespace

Rigidbody* BodyOf(GameObject* gameObject)
{
    return static_cast<Rigidbody*>(gameObject->FindComponentExactClassID(kClassRigidbody));
}

BoxCollider* BoxOf(GameObject* gameObject)
{
    return static_cast<BoxCollider*>(gameObject->FindComponentExactClassID(kClassBoxCollider));
}

// Runs inside the base SetUp ahead of StartUp, so the probe class takes part in class
// initialization and its handlers are there when the message tables are built.
void BodyWorldTest::BeforeStartUp()
{
    RegisterClassCallbacks(PhysicsMessageProbe::kClassID, &RegisterObjectClass<PhysicsMessageProbe>,
                           &RegisterProbeHandlers, nullptr, nullptr);
}

void BodyWorldTest::SetUp()
{
    PhysicsWorldTest::SetUp();
    MakeManager();
    // The frame times are global state reached by reference. They are reset here and in TearDown,
    // so no test starts with the times of another.
    GetPhysicsFrameTime() = PhysicsFrameTime{};
}

void BodyWorldTest::TearDown()
{
    // Bodies and colliders first: their kit objects go while the scene exists.
    // Sorted before anything is deleted: a deleted collider is not asked again.
    dynamic_array<Object*> colliders, bodies;
    // The base sweep deletes in map order, so the order of colliders before bodies has to be
    // imposed here, ahead of the base TearDown.
    GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) {
        if (ObjectCast<Collider>(object) != nullptr)
            colliders.push_back(object);
        else if (ObjectCast<Rigidbody>(object) != nullptr)
            bodies.push_back(object);
    });
    for (Object* object : colliders)
        DeleteObject(object);
    for (Object* object : bodies)
        DeleteObject(object);
    GetPhysicsFrameTime() = PhysicsFrameTime{};
    PhysicsWorldTest::TearDown();
}

Rigidbody* BodyWorldTest::MakeBody(const char* name, const Vector3f& position, const Vector3f& boxSize)
{
    GameObject* gameObject = MakeObject(name, position, "Rigidbody");
    // Only x is tested: any size with x equal to 0 gives a body without a collider.
    if (boxSize.x != 0.0f)
    {
        AddComponentsByName(gameObject, "BoxCollider", nullptr);
        BoxOf(gameObject)->SetSize(boxSize);
    }
    return BodyOf(gameObject);
}

BoxCollider* BodyWorldTest::MakeStaticBox(const char* name, const Vector3f& position, const Vector3f& size)
{
    GameObject* gameObject = MakeObject(name, position, "BoxCollider");
    BoxOf(gameObject)->SetSize(size);
    return BoxOf(gameObject);
}

PhysicsMessageProbe* BodyWorldTest::AddProbe(GameObject* gameObject, uint32_t mask)
{
    PhysicsMessageProbe* probe = static_cast<PhysicsMessageProbe*>(
        ProduceObject(PhysicsMessageProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Set before the component is attached, so the game object can take the mask into its own when
    // the probe joins.
    probe->mask = mask;
    gameObject->AddComponentInternal(probe);
    return probe;
}

// The clock is advanced before the manager steps, so the step sees the time it ends at. fixedTime
// carries on over calls: two calls with 0.02 end at 0.04. dt must not be zero because its inverse
// is stored, 50 for 0.02.
void BodyWorldTest::Step(float dt, int count)
{
    for (int i = 0; i < count; ++i)
    {
        fixedTime += dt;
        PhysicsFrameTime& time = GetPhysicsFrameTime();
        time.fixedTime = fixedTime;
        time.currentTime = fixedTime;
        time.fixedDeltaTime = dt;
        time.inverseDeltaTime = 1.0f / dt;
        manager->FixedStep(dt);
    }
}
