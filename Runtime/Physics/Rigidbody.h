#pragma once
// Rigidbody (class 54): makes its game object a simulated body. It owns one
// kit dynamic actor for its active life (userData: the body), pushes its
// stored properties into it, computes mass and inertia from the attached
// shapes unless they were set explicitly, follows the transform when scripts
// or animation move it and enforces the freeze constraints after each step.
// Colliders of its game object and of children without a body of their own
// hang their shapes on its actor.
//
// Main thread only, outside the kit's simulate/fetch window.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/RootMotionData.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace kit
{
class RigidDynamic;
}
class Rigidbody;
class Transform;

// An intrusive doubly linked list entry; a head is an entry whose owner is null.
struct PhysicsListEntry
{
    PhysicsListEntry* prev = this;
    PhysicsListEntry* next = this;
    Rigidbody* owner = nullptr;

    bool IsLinked() const { return next != this; }
    void Unlink()
    {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    // Links entry before this one (at the end of a list headed by this).
    void PushBack(PhysicsListEntry& entry)
    {
        entry.Unlink();
        entry.prev = prev;
        entry.next = this;
        prev->next = &entry;
        prev = &entry;
    }
    void PushFront(PhysicsListEntry& entry)
    {
        entry.Unlink();
        entry.prev = this;
        entry.next = next;
        next->prev = &entry;
        next = &entry;
    }
};

// One per interpolated body in the scene; the list head is the manager's.
struct InterpolationRecord
{
    PhysicsListEntry link;
    Vector3f previousPosition{0.0f, 0.0f, 0.0f};
    Quaternionf previousRotation = Quaternionf::identity;
    Rigidbody* body = nullptr;
    // Non-zero when the pose was set directly since the last step.
    int32_t teleported = 1;
};


class Rigidbody : public Component
{
    VELMO_OBJECT_CLASS(Rigidbody, Component, kClassRigidbody, false);

    // Freeze bits of m_Constraints.
    enum Constraint : int32_t
    {
        kFreezePositionX = 2,
        kFreezePositionY = 4,
        kFreezePositionZ = 8,
        kFreezeRotationX = 16,
        kFreezeRotationY = 32,
        kFreezeRotationZ = 64,
        kFreezeRotation = 112,
    };
    // Engine force modes.
    enum ForceMode : int
    {
        kForce = 0,
        kImpulse = 1,
        kVelocityChange = 2,
        kAcceleration = 5,
    };
    static constexpr float kMinMass = 1e-7f;
    static constexpr float kMaxMass = 1e9f;

    explicit Rigidbody(MemoryLabel label);
    ~Rigidbody() override;

    // --- Object and component operations.
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    void ApplyNotificationMask(uint32_t mask) override;
    void Deactivate(DeactivateMode mode) override;

    // --- Actor life.
    // Makes sure the actor exists and is in the scene exactly when activate.
    void Create(bool activate);
    void ReleaseActor(bool recreateColliders);
    kit::RigidDynamic* GetActor() const { return m_Actor; }
    bool IsInScene() const { return m_IsInScene; }

    // --- Properties.
    void SetMass(float mass);
    float GetMass() const { return m_Mass; }
    void SetDrag(float drag);
    float GetDrag() const { return m_Drag; }
    void SetAngularDrag(float drag);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetConstraints(int32_t bits);
    int32_t GetConstraints() const { return m_Constraints; }
    void SetIsKinematic(bool kinematic);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetUseGravity(bool gravity);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetCollisionDetectionMode(int32_t mode);
    int32_t GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetDetectCollisions(bool detect);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetInterpolation(uint8_t mode);
    uint8_t GetInterpolation() const { return m_Interpolate; }
    void SetCenterOfMass(const Vector3f& centre);
    void SetInertiaTensor(const Vector3f& tensor);
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    bool HasImplicitInertiaTensor() const { return m_ImplicitInertiaTensor; }

    // --- State.
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    Vector3f GetVelocity() const;
    Vector3f GetAngularVelocity() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetVelocity(const Vector3f& velocity);
    void SetAngularVelocity(const Vector3f& velocity);
    void MoveRotation(const Quaternionf& rotation);
    void MoveKinematicPosition(const Vector3f& position);
    void MoveKinematicRotation(const Quaternionf& rotation);
    void AddForce(const Vector3f& force, int mode);
    float GetActorMass() const;
    bool IsSleeping() const;

    void UpdateMassAndInertia();
    void ApplyConstraints();
    void UpdateInterpolationRecord();
    // The pose was set from the engine side since the last write-back.
    bool GetPoseSetThisStep() const { return (m_StateBits & kPoseSetThisStep) != 0; }
    PhysicsListEntry& GetDepthListEntry() { return m_DepthEntry; }

    // --- Message handlers.
    void TransformChanged(int changeMask);
    void AnimatorMove(RootMotionData& motion);

    // Class 54's "OnTransformChanged" and "OnAnimatorMoveBuiltin" handlers.
    static void RegisterMessageHandlers();

private:
    static constexpr int32_t kPoseSetThisStep = 1;

    Transform* GetTransformPtr() const;
    void SyncPoseFromTransform();
    void UpdateDepthListEntry();
    void RecreateAttachedColliders();
    bool HasNonConvexMeshCollider() const;
    void SetTeleported();
    // The inertia tensor the kit should hold: the one set explicitly, or the
    // kit's (computed) one, with the frozen rotation axes zeroed.
    void RestoreUnfrozenTensor();

    PhysicsListEntry m_DepthEntry;
    kit::RigidDynamic* m_Actor = nullptr;
    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_IsInScene = false;
    bool m_ImplicitInertiaTensor = true;
    bool m_ImplicitCenterOfMass = true;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    int32_t m_Constraints = 0;
    int32_t m_CollisionDetection = 0;
    int32_t m_AppliedCollisionDetection = 0;
    bool m_DetectCollisions = true;
    bool m_AppliedDetectCollisions = true;
    uint8_t m_Interpolate = 0;
    int32_t m_StateBits = 0;
    InterpolationRecord* m_InterpolationRecord = nullptr;
    // The tensor set explicitly, kept so that clearing a rotation freeze can
    // put back the components the freeze zeroed in the kit.
    Vector3f m_ExplicitTensor{1.0f, 1.0f, 1.0f};
    bool m_HasExplicitTensor = false;
};

// Every kit call on a rigid dynamic actor that may wake it: only a dynamic,
// non-kinematic actor in a scene is woken.
void WakeUpActor(kit::RigidDynamic* actor);
// Sets the shape's local pose from the matrix and wakes its actor.
void SetShapeLocalPoseAndWake(kit::Shape& shape, kit::RigidDynamic* actor, const class Matrix4x4f& matrix);
// Rotation quaternion check: finite and within 0.01 of unit length.
bool IsUnitQuaternion(const Quaternionf& q);
// Fills the collider binding; called when class 54 registers.
void BindRigidbodyToColliders();
void RegisterRigidbodyClassCallbacks();
