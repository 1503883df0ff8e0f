/*
 * Keeps the component side of Box2D bodies and joints matched to the library's objects, which are
 * held by raw pointer and may be absent. Body constraints become a fixed-rotation flag plus up to
 * two wheel joints against the ground body. Velocities wait in the pose record until the manager's
 * step hands them to the body, and the getters answer from there first. User data leads back from
 * library objects to components.
 */
#include "Runtime/Physics2D/Physics2DComponents.h"

#include <cmath>
#include <limits>

#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Physics2D/Physics2DWorld.h"

Rigidbody2D::Rigidbody2D(MemoryLabel label)
    : Component(label)
{
    // A walk over the interpolated list goes from node to pose record to body, so both owner links
    // must be set before the body can be listed.
    m_Pose.owner = this;
    m_Pose.link.owner = &m_Pose;
    m_BodyNode.owner = this;
}

Rigidbody2D::~Rigidbody2D()
{
    // Both nodes are embedded in this object, so a list still holding one would point into freed
    // memory. Unlinking a node that is in no list does nothing.
    m_Pose.link.Unlink();
    m_BodyNode.Unlink();
}

Rigidbody2D* GetRigidbody2DOfBody(const b2Body* body)
{
    return body != nullptr ? reinterpret_cast<Rigidbody2D*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

void Rigidbody2D::UpdateConstraints(Rigidbody2D& rigidbody, bool removeOnly)
{
    b2Body* body = rigidbody.m_Body;
    if (body == nullptr)
        return;
    // Set before the removeOnly exit, so the flag follows the bits even when the joints only go.
    body->SetFixedRotation((rigidbody.m_Constraints & kFreezeRotation) != 0);
    b2World* world = body->GetWorld();
    if (rigidbody.m_XConstraintJoint != nullptr)
        world->DestroyJoint(rigidbody.m_XConstraintJoint);
    rigidbody.m_XConstraintJoint = nullptr;
    if (rigidbody.m_YConstraintJoint != nullptr)
        world->DestroyJoint(rigidbody.m_YConstraintJoint);
    rigidbody.m_YConstraintJoint = nullptr;
    if (removeOnly)
        return;
    b2Body* ground = GetGroundBody();
    if (ground == nullptr)
        return;
    // A wheel joint along one axis leaves the body free on the other; the
    // library's spring is off (stiffness and damping 0).
    auto makeAxisJoint = [&](const b2Vec2& axis) {
        b2WheelJointDef def;
        // The anchor is the centre of mass at this moment. A mass reset can move it, which is why
        // ResetMassData builds the joints again.
        def.Initialize(ground, body, body->GetWorldCenter(), axis);
        def.collideConnected = true;
        def.enableMotor = false;
        def.maxMotorTorque = 0.0f;
        def.motorSpeed = 0.0f;
        def.stiffness = 0.0f;
        def.damping = 0.0f;
        return world->CreateJoint(&def);
    };
    // The axis is the free direction: freezing x gives a joint along y. Constraint bits 5 (1 + 4)
    // make this one joint and fixed rotation; bits 3 make both joints.
    if ((rigidbody.m_Constraints & kFreezePositionX) != 0)
        rigidbody.m_XConstraintJoint = makeAxisJoint(b2Vec2(0.0f, 1.0f));
    if ((rigidbody.m_Constraints & kFreezePositionY) != 0)
        rigidbody.m_YConstraintJoint = makeAxisJoint(b2Vec2(1.0f, 0.0f));
}

void Rigidbody2D::ResetMassData()
{
    if (m_Body == nullptr)
        return;
    m_Body->ResetMassData();
    if (m_Body->GetType() == b2_dynamicBody)
        UpdateConstraints(*this, false);
}

void Rigidbody2D::SetPendingLinearVelocity(const Vector2f& velocity)
{
    m_Pose.pendingLinearVelocity = velocity;
    // A separate flag, so that a pending velocity of zero still counts as set.
    m_Pose.linearVelocityPending = 1;
}

void Rigidbody2D::SetPendingAngularVelocity(float velocity)
{
    m_Pose.pendingAngularVelocity = velocity;
    m_Pose.angularVelocityPending = 1;
}

Vector2f Rigidbody2D::GetLinearVelocity() const
{
    // A value just set reads back at once, though the body still has its old one.
    if (m_Pose.linearVelocityPending)
        return m_Pose.pendingLinearVelocity;
    if (m_Body == nullptr)
        return Vector2f(0.0f, 0.0f);
    const b2Vec2& v = m_Body->GetLinearVelocity();
    return Vector2f(v.x, v.y);
}

float Rigidbody2D::GetAngularVelocity() const
{
    if (m_Pose.angularVelocityPending)
        return m_Pose.pendingAngularVelocity;
    return m_Body != nullptr ? m_Body->GetAngularVelocity() : 0.0f;
}

bool Rigidbody2D::IsAwake() const
{
    return m_Body != nullptr && m_Body->IsAwake();
}

template<class TransferFunction>
void Rigidbody2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Rigidbody2D)

Joint2D::Joint2D(MemoryLabel label)
    : Behaviour(label)
    , m_BreakForce(std::numeric_limits<float>::infinity())
    , m_BreakTorque(std::numeric_limits<float>::infinity())
{
    m_JointNode.owner = this;
}

Joint2D::~Joint2D()
{
    m_JointNode.Unlink();
}

void Joint2D::DestroyJoint()
{
    if (m_Joint == nullptr)
        return;
    if (b2World* world = GetBox2DWorld())
        world->DestroyJoint(m_Joint);
    m_Joint = nullptr;
}

void Joint2D::RecreateJoint()
{
    // Destroying first means an inactive or disabled joint ends with a null m_Joint.
    DestroyJoint();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActiveInHierarchy() && GetEnabled())
    {
        m_Joint = CreateBox2DJoint();
        // The step finds the joints of a body through this.
        if (m_Joint != nullptr)
            m_Joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(this);
    }
}

Vector2f Joint2D::GetReactionForce(float dt) const
{
    if (m_Joint == nullptr || dt < 0.0001f)
        return Vector2f(0.0f, 0.0f);
    // Box2D scales the last step's impulse by this inverse: dt 0.02 gives a factor of 50.
    const b2Vec2 force = m_Joint->GetReactionForce(1.0f / dt);
    return Vector2f(force.x, force.y);
}

float Joint2D::GetReactionTorque(float dt) const
{
    if (m_Joint == nullptr || dt < 0.0001f)
        return 0.0f;
    return m_Joint->GetReactionTorque(1.0f / dt);
}

template<class TransferFunction>
void Joint2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Joint2D)

template<class TransferFunction>
void Effector2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Effector2D)
