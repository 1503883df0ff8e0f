#pragma once
// Collider (class 56): the abstract base of the 3D colliders. While it is
// enabled and its game object is active in the hierarchy it owns exactly one
// kit shape, hung on the actor of the nearest active rigid body (its own game
// object or an ancestor) or on a static actor the collider makes and owns
// alone. The shape's userData is the collider; its filter data carry the
// layer, the contact-report bits and the collider pointer (PhysicsFilter.h).
//
// Main thread only, outside the kit's simulate/fetch window; the pair filter
// reads the trigger flag and the ignore list from kit threads while a step
// runs, when nothing may change them.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

namespace kit
{
class Shape;
class RigidActor;
}
class Rigidbody;
class Transform;
struct RaycastHit;
struct Ray;

class Collider : public Component
{
    VELMO_OBJECT_CLASS(Collider, Component, kClassCollider, true);

    explicit Collider(MemoryLabel label);
    ~Collider() override;

    // --- Object and component operations.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Releases the shape (and a static actor) before the collider goes.
    void CleanupBeforeDestroy() override;
    void ApplyNotificationMask(uint32_t mask) override;
    void Deactivate(DeactivateMode mode) override;

    // --- Collider operations.
    virtual void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsIsTrigger() const { return true; }
    virtual void SetIsTrigger(bool trigger);
    bool GetIsTrigger() const { return m_IsTrigger; }
    // The body the shape hangs on; null without a shape or on a static actor.
    Rigidbody* GetRigidbody() const;
    // World box of the shape; without one a zero box at the transform.
    virtual AABB GetBounds() const;
    // Releases any shape, then builds one for the current size and pose.
    virtual void Create(Rigidbody* skip) = 0;
    // Puts the world size for the current scale into the shape.
    virtual void ScaleChanged() = 0;
    virtual void Cleanup();
    void Recreate();
    void CreateIfNeeded();
    void CreateIfActive(Rigidbody* skip);
    virtual Matrix4x4f GetShapeWorldMatrix(const Transform& transform) const;
    virtual void TransformChanged(int changeMask);
    virtual void MoveStaticActor();
    void ForceRecreate();
    void LayersChanged();

    // The nearest active body of the own game object or its ancestors that is
    // not skip; null until a rigid-body class is bound (RigidbodyBinding).
    Rigidbody* FindAttachedRigidbody(Rigidbody* skip) const;
    void SetMaterial(InstanceID material);
    InstanceID GetMaterial() const { return m_Material; }
    // The shape's pose relative to the body transform; false (logged, out
    // untouched) when it holds an infinity or NaN.
    bool ComputeLocalPose(const Transform& bodyTransform, Matrix4x4f& out) const;
    void UpdateRigidbodyMass();
    // This collider's shape alone against a unit ray; a hit at distance 0 (the
    // ray starts on or inside the shape) does not count. False without a
    // shape; the hit is written only on a hit.
    bool Raycast(const Ray& ray, RaycastHit& outHit, float maxDistance) const;

    // The ignore list, sorted by pointer; only this list is searched, so
    // whoever adds a pair keeps the relation symmetric.
    bool IsIgnoring(const Collider* other) const;
    void AddIgnoredCollider(const Collider* other);

    kit::Shape* GetShape() const { return m_Shape; }
    // Tests of the pair filter set the flag without a shape.
    void SetIsTriggerFlag(bool trigger) { m_IsTrigger = trigger; }

    // The marker of a changed centre in a transform-change mask.
    static constexpr int kCenterChanged = int(0x80000000u);

protected:
    // The one place where shapes are made.
    void CreateWithGeometry(const kit::Geometry& geometry, Rigidbody* skip);
    Transform* GetTransformPtr() const;

private:
    void CreateShape(const kit::Geometry& geometry, kit::RigidActor& actor, int detectionMode, bool detectionOff);
    void ApplyShapeFlags();

    InstanceID m_Material = 0;
    kit::Shape* m_Shape = nullptr;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
    dynamic_array<const Collider*> m_IgnoredColliders;
    float m_ContactOffset = 0.0f;
};

// The rigid-body operations colliders call. The rigid-body component fills
// it when it registers; until then every collider hangs on its own static
// actor. Main thread only.
struct RigidbodyBinding
{
    // The body of exactly class 54 on the game object, or null.
    Rigidbody* (*findOnGameObject)(GameObject& gameObject);
    // Makes the body's dynamic actor (in the scene) when missing; its actor or null.
    kit::RigidActor* (*create)(Rigidbody& body);
    // The body as the component it is.
    Component* (*asComponent)(Rigidbody& body);
    int (*getCollisionDetection)(Rigidbody& body);
    bool (*getDetectCollisions)(Rigidbody& body);
    void (*updateMassAndInertia)(Rigidbody& body);
    uint32_t (*getNotificationMask)(Rigidbody& body);
};
RigidbodyBinding& GetRigidbodyBinding();
// The body's component and its transform through the binding; null when unbound.
Component* RigidbodyComponent(Rigidbody* body);
Transform* RigidbodyTransform(Rigidbody* body);

// Class 56's "OnLayersChanged", "ForceRecreateCollider" and
// "OnTransformChanged" handlers (its post-initialisation).
void RegisterColliderMessageHandlers();

// The shape's world pose: its actor's global pose times its local pose.
kit::Transform ShapeGlobalPose(const kit::Shape& shape);
// The collider of a shape (its userData), or null.
Collider* GetColliderOfShape(const kit::Shape* shape);

