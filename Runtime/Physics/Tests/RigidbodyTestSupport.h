#pragma once
// Rigid-body worlds for the step and event tests: a manager, bodies with
// box colliders, a fixed step driven by hand, and a probe component that
// records the physics messages its game object receives.
#include <string>
#include <vector>

#include "Runtime/GameObjects/Component.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

struct ProbeMessage
{
    std::string name;
    Object* argument; // the collider of trigger messages
    CollisionRecord collision;
    uint8_t side;
    float value;
};

// Receives the trigger, collision, joint-break and velocity messages; its
// mask is what the game object's message-support mask takes from it.
class PhysicsMessageProbe : public Component
{
    VELMO_OBJECT_CLASS(PhysicsMessageProbe, Component, 321, false);
    explicit PhysicsMessageProbe(MemoryLabel label) : Component(label) {}
    uint32_t GetNotificationMask() override { return mask; }
    // How many messages of the name arrived.
    size_t Count(const std::string& name) const;

    uint32_t mask = 0;
    std::vector<ProbeMessage> messages;
};

class BodyWorldTest : public PhysicsWorldTest
{
protected:
    void BeforeStartUp() override;
    void SetUp() override;
    void TearDown() override;

    // An active object at the position with a body and, when size is not
    // zero, a box collider of that size.
    Rigidbody* MakeBody(const char* name, const Vector3f& position, const Vector3f& boxSize = Vector3f(1, 1, 1));
    // A static box collider.
    BoxCollider* MakeStaticBox(const char* name, const Vector3f& position, const Vector3f& size);
    PhysicsMessageProbe* AddProbe(GameObject* gameObject, uint32_t mask = 0);
    // One fixed step of dt with the frame times the player would hand over.
    void Step(float dt = 0.02f, int count = 1);

    double fixedTime = 0.0;
};

Rigidbody* BodyOf(GameObject* gameObject);
BoxCollider* BoxOf(GameObject* gameObject);
