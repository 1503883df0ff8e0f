#pragma once
// Shared set-up of the 2D physics tests: the behaviour fixture (scene, time
// manager, frames) with the 2D settings, world and manager, and test-only
// concrete classes over the module's bases: a rigid body (class 50), circle
// and box colliders (classes 58 and 60) and a weld joint (class 233). A
// recorder component logs the 2D messages its game object receives.
#include <functional>
#include <string>
#include <vector>

#include <box2d/b2_body.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"

class Physics2DManager;
class Physics2DSettings;
struct ContactRecord2D;

enum : ClassID
{
    kClassTestCircleCollider2D = 58,
    kClassTestBoxCollider2D = 60,
    kClassTestHingeJoint2D = 233,
    kClassContactRecorder2D = 307,
};

class TestRigidbody2D final : public Rigidbody2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestRigidbody2D(MemoryLabel label) : Rigidbody2D(label) {}
    ~TestRigidbody2D() override;
    ClassID GetClassIDVirtual() const override { return kClassRigidbody2D; }

    // Makes the Box2D body at the transform's pose and joins body list 0.
    void CreateBody(b2BodyType type);
};

class TestCircleCollider2D final : public Collider2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestCircleCollider2D(MemoryLabel label) : Collider2D(label) {}
    ClassID GetClassIDVirtual() const override { return kClassTestCircleCollider2D; }

    float radius = 0.5f;
    bool isTrigger = false;
    int createCount = 0; // how often shapes were built

protected:
    void CreateShapes(Rigidbody2D* leftOut) override;
};

class TestBoxCollider2D final : public Collider2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestBoxCollider2D(MemoryLabel label) : Collider2D(label) {}
    ClassID GetClassIDVirtual() const override { return kClassTestBoxCollider2D; }

    Vector2f size = Vector2f(1.0f, 1.0f);
    bool isTrigger = false;
    int createCount = 0;

protected:
    void CreateShapes(Rigidbody2D* leftOut) override;
};

// A weld of its game object's body to the ground at the anchor (class 233).
class TestHingeJoint2D final : public Joint2D
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestHingeJoint2D(MemoryLabel label) : Joint2D(label) {}
    ClassID GetClassIDVirtual() const override { return kClassTestHingeJoint2D; }
    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    Vector2f anchor = Vector2f(0.0f, 0.0f);

protected:
    b2Joint* CreateBox2DJoint() override;
};

// "<game object>:<message>:<other collider's game object>" per message.
std::vector<std::string>& Messages2D();
// Runs after each logged message with its receiver; reset for every test.
std::function<void(Component& receiver)>& OnMessage2D();

class Physics2DTest : public BehaviourTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A game object at (x, y, z) with a rigid body of the type (none for
    // b2_staticBody without body) and a collider.
    GameObject* MakeObject(const char* name, float x, float y, float z = 0.0f);
    TestRigidbody2D* AddBody(GameObject& gameObject, b2BodyType type);
    TestCircleCollider2D* AddCircle(GameObject& gameObject, float radius, bool trigger = false);
    TestBoxCollider2D* AddBox(GameObject& gameObject, const Vector2f& size, bool trigger = false);
    // Logs the 2D messages of its game object into Messages2D.
    void AddRecorder(GameObject& gameObject);

    // One fixed step through the manager.
    void Step(float dt = 0.02f);

    Physics2DSettings* m_Settings = nullptr;
    Physics2DManager* m_Manager = nullptr;
};
