#pragma once
// Test-only concrete classes over the 2D physics' bases, shared by the tests,
// the script test host and the benchmark: a rigid body (class 50), circle and
// box colliders (classes 58 and 60) and a weld joint (class 233).
#include <box2d/b2_body.h>

#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"

enum : ClassID
{
    kClassTestCircleCollider2D = 58,
    kClassTestBoxCollider2D = 60,
    kClassTestHingeJoint2D = 233,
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

// Registers the four classes and the abstract joint and effector bases;
// Component, Behaviour and Collider2D must be registered already.
void RegisterPhysics2DTestClasses();
