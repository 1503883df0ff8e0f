#pragma once
// The records of the 2D components the world steps: rigid bodies (class 50),
// joints (class 230), effectors (class 248) and fixed-step components. This
// module registers none of these classes; a concrete class derives from the
// base here and plugs into the manager's lists and the operations below.
// Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/Physics2DList.h"

class b2Body;
class b2Contact;
class b2Fixture;
class b2Joint;
class Collider2D;
class Rigidbody2D;

enum : ClassID
{
    kClassJoint2D = 230,
    kClassEffector2D = 248,
};

enum RigidbodyInterpolation2D : uint8_t
{
    kInterpolateNone = 0,
    kInterpolate = 1,
    kExtrapolate = 2,
};

// The poses the manager keeps for a rigid body with interpolation.
struct PoseRecord2D
{
    Physics2DListNode<PoseRecord2D> link;
    Rigidbody2D* owner = nullptr;
    Vector3f previousPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf previousRotation = Quaternionf::identity;
    Vector3f lastWrittenPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf lastWrittenRotation = Quaternionf::identity;
    Vector3f currentPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf currentRotation = Quaternionf::identity;
    Vector2f pendingLinearVelocity = Vector2f(0.0f, 0.0f);
    float pendingAngularVelocity = 0.0f;
    uint8_t writing = 0; // 1 while the manager itself writes the transform
    uint8_t hasPreviousPose = 0;
    uint8_t linearVelocityPending = 0;
    uint8_t angularVelocityPending = 0;
};

enum RigidbodyConstraints2D : int32_t
{
    kFreezePositionX = 1,
    kFreezePositionY = 2,
    kFreezeRotation = 4,
};

class Rigidbody2D : public Component
{
    VELMO_OBJECT_CLASS(Rigidbody2D, Component, kClassRigidbody2D, true);

    explicit Rigidbody2D(MemoryLabel label);
    ~Rigidbody2D() override;

    // Replaces the constraint joints and the fixed-rotation flag to match the
    // constraint bits; with removeOnly the joints only go. Nothing without a
    // body. Call after every mass reset of a dynamic body (the library does
    // not call back).
    static void UpdateConstraints(Rigidbody2D& body, bool removeOnly);
    // The body's mass reset followed by the constraint update.
    void ResetMassData();

    // Velocities set between steps reach the body at the next step's end.
    void SetPendingLinearVelocity(const Vector2f& velocity);
    void SetPendingAngularVelocity(float velocity);
    Vector2f GetLinearVelocity() const;
    float GetAngularVelocity() const;

    // Awake unless the body sleeps (no body counts as asleep).
    bool IsAwake() const;

    b2Body* m_Body = nullptr;
    int32_t m_Constraints = 0;
    b2Joint* m_XConstraintJoint = nullptr;
    b2Joint* m_YConstraintJoint = nullptr;
    uint8_t m_Interpolate = kInterpolateNone;
    float m_LinearDrag = 0.0f;
    float m_AngularDrag = 0.05f;
    PoseRecord2D m_Pose;
    Physics2DListNode<Rigidbody2D> m_BodyNode;
};

// The rigid body a Box2D body carries as user data, or null.
Rigidbody2D* GetRigidbody2DOfBody(const b2Body* body);

class Joint2D : public Behaviour
{
    VELMO_OBJECT_CLASS(Joint2D, Behaviour, kClassJoint2D, true);

    explicit Joint2D(MemoryLabel label);
    ~Joint2D() override;

    // Destroys the Box2D joint and creates it again when the game object is
    // active and the joint enabled.
    void RecreateJoint();
    void DestroyJoint();
    // Box2D's reaction for the inverse step 1/dt; zero for dt below 1e-4 or
    // without a Box2D joint.
    Vector2f GetReactionForce(float dt) const;
    float GetReactionTorque(float dt) const;

    b2Joint* m_Joint = nullptr;
    float m_BreakForce;  // +infinity: never breaks by force
    float m_BreakTorque; // +infinity: never breaks by torque
    Physics2DListNode<Joint2D> m_JointNode;

protected:
    // The concrete class builds its Box2D joint (null when it cannot).
    virtual b2Joint* CreateBox2DJoint() = 0;
};

// A contact as an effector sees it from its own side.
struct EffectorContact2D
{
    b2Body* ownBody;
    Collider2D* ownCollider;
    b2Fixture* ownFixture;
    int32_t ownChildIndex;
    b2Body* otherBody;
    Collider2D* otherCollider;
    b2Fixture* otherFixture;
    int32_t otherChildIndex;
    b2Contact* contact;
    bool ownIsFixtureA;
};

class Effector2D : public Behaviour
{
    VELMO_OBJECT_CLASS(Effector2D, Behaviour, kClassEffector2D, true);

    explicit Effector2D(MemoryLabel label) : Behaviour(label) {}

    // Refusal test of the collider-mask decision.
    virtual bool RefusesCollision(Collider2D& other) { (void)other; return false; }
    // Whether a beginning contact joins the contact list.
    virtual bool AcceptsContact(const EffectorContact2D& contact) { (void)contact; return true; }
    virtual void OnContactBegin(EffectorContact2D& contact) { (void)contact; }
    virtual void OnContactPreSolve(EffectorContact2D& contact) { (void)contact; }

    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    uint8_t m_UseColliderMask = 0;
    int32_t m_ColliderMask = -1;
    dynamic_array<EffectorContact2D, kMemPhysics2D> m_Contacts;
};

// A component called with the fixed time step before every world step while
// its rigid-body reference is set.
class FixedStepComponent2D
{
public:
    FixedStepComponent2D() { m_FixedStepNode.owner = this; }
    virtual ~FixedStepComponent2D() { m_FixedStepNode.Unlink(); }
    virtual void FixedStep(float dt) = 0;

    Rigidbody2D* m_Rigidbody = nullptr;
    Physics2DListNode<FixedStepComponent2D> m_FixedStepNode;
};
