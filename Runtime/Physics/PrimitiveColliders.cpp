/*
 * Turns stored box, sphere and capsule sizes into world-sized kit geometry and keeps live shapes
 * in step with them. Scale goes into the geometry and into the position of the centre, while the
 * shape's pose carries only translation and rotation. Setters store the value first, then update
 * the shape if there is one; without a shape the value just waits for Create. Size edits also
 * recompute the body's mass, and centre edits travel as a transform change. Box and sphere are
 * collider classes, whereas the capsule functions work on a plain data record passed in by the
 * caller.
 */
#include "Runtime/Physics/PrimitiveColliders.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
constexpr float kMinHalfExtent = 1.1920929e-7f; // 2^-23
// Lower limit for sphere and capsule dimensions, so a zero scale or size still gives a geometry
// with positive measures.
constexpr float kMinWorldSize = 1e-5f;

float LargestAbs(float a, float b)
{
    return std::max(std::fabs(a), std::fabs(b));
}

// The local bounds of the game object's renderer, when it has one.
bool GetLocalRendererBounds(const Component& component, AABB& out)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    Renderer* renderer = gameObject != nullptr ? ObjectCast<Renderer>(gameObject->FindComponentDerivedFrom(kClassRenderer)) : nullptr;
    if (renderer == nullptr)
        return false;
    renderer->GetLocalAABB(out);
    return true;
}

// Without a transform the stored sizes count as world sizes.
Vector3f LossyScaleOf(const Transform* transform)
{
    return transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

// The comparison is exact, with no tolerance, so even the smallest change reaches the shape.
bool Differs(const Vector3f& a, const Vector3f& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// The shape sits at the centre, turned with the transform.
Matrix4x4f PoseAtCenter(const Transform& transform, const Vector3f& center)
{
    // TransformPoint applies the scale to the centre offset; the matrix itself gets no scale,
    // since the geometry is already scaled.
    Matrix4x4f m;
    m.SetTR(transform.TransformPoint(center), transform.GetRotation());
    return m;
}

// A new centre reaches an existing shape as a pose change.
void MoveCenter(Collider& collider, Vector3f& stored, const Vector3f& center)
{
    if (!Differs(center, stored))
        return;
    // GetShapeWorldMatrix reads the stored centre, so it has to be in place before the transform
    // change is announced.
    stored = center;
    if (collider.GetShape() != nullptr)
        collider.TransformChanged(kPositionChanged | kRotationChanged | Collider::kCenterChanged);
}
} // namespace

// --- BoxCollider

BoxCollider::BoxCollider(MemoryLabel label)
    : Collider(label)
{
}

// The absolute value makes mirrored scales work, and the floor keeps flat boxes from reaching zero
// thickness. Size (2, 1, 0) with scale (-3, 1, 1) gives (3, 0.5, 2^-23).
Vector3f BoxCollider::WorldHalfExtents(const Vector3f& size, const Vector3f& s)
{
    return Vector3f(std::max(std::fabs(size.x * s.x * 0.5f), kMinHalfExtent),
                    std::max(std::fabs(size.y * s.y * 0.5f), kMinHalfExtent),
                    std::max(std::fabs(size.z * s.z * 0.5f), kMinHalfExtent));
}

Vector3f BoxCollider::GetLossyScale() const
{
    return LossyScaleOf(GetTransformPtr());
}

void BoxCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
}

void BoxCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (GetLocalRendererBounds(*this, bounds))
    {
        // Bounds hold half sizes, so an extent of 0.5 becomes a size of 1. Going through the
        // setters also updates a shape that already exists.
        SetSize(bounds.m_Extent * 2.0f);
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetSize(Vector3f(1.0f, 1.0f, 1.0f));
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

void BoxCollider::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    // Freshly read values reach an existing shape.
    if (GetShape() != nullptr)
    {
        // Loading has already overwritten m_Size, so SetSize would see no difference and return
        // early; ApplySize pushes the value unconditionally.
        ApplySize();
        TransformChanged(kPositionChanged | kRotationChanged | kCenterChanged);
    }
    Collider::InitializeAfterLoad(mode);
}

void BoxCollider::Create(Rigidbody* skip)
{
    // The old shape goes first, so calling Create again replaces it.
    Cleanup();
    const Vector3f h = WorldHalfExtents(m_Size, GetLossyScale());
    CreateWithGeometry(kit::BoxGeometry(h.x, h.y, h.z), skip);
}

// Rebuilds the half extents from the unchanged m_Size and the new scale. Unlike ApplySize it does
// not call UpdateRigidbodyMass.
void BoxCollider::ScaleChanged()
{
    kit::BoxGeometry box;
    if (GetShape() == nullptr || !GetShape()->getBoxGeometry(box))
        return;
    const Vector3f h = WorldHalfExtents(m_Size, GetLossyScale());
    box.halfExtents = kit::Vec3(h.x, h.y, h.z);
    GetShape()->setGeometry(box);
}

Matrix4x4f BoxCollider::GetShapeWorldMatrix(const Transform& transform) const
{
    return PoseAtCenter(transform, m_Center);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    if (!Differs(size, m_Size))
        return;
    m_Size = size;
    ApplySize();
}

void BoxCollider::ApplySize()
{
    // The present geometry is read first; with no shape, or one that yields no box geometry,
    // neither shape nor mass is touched.
    kit::BoxGeometry box;
    if (GetShape() == nullptr || !GetShape()->getBoxGeometry(box))
        return;
    const Vector3f h = WorldHalfExtents(m_Size, GetLossyScale());
    box.halfExtents = kit::Vec3(h.x, h.y, h.z);
    GetShape()->setGeometry(box);
    UpdateRigidbodyMass();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    MoveCenter(*this, m_Center, center);
}

template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Version 1 data holds half sizes under m_Extents, so a stored 0.5 becomes a size of 1.
        // Extents start from the current size, which therefore survives if the read leaves them
        // untouched. Only the safe-read transfer can meet old data here; the others go straight to
        // m_Size.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            Vector3f extents = m_Size * 0.5f;
            transfer.Transfer(extents, "m_Extents", 0);
            m_Size = extents * 2.0f;
        }
        else
            transfer.Transfer(m_Size, "m_Size", 2048);
    }
    else
        transfer.Transfer(m_Size, "m_Size", 2048);
    transfer.Transfer(m_Center, "m_Center", 0);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(BoxCollider)

// --- SphereCollider

SphereCollider::SphereCollider(MemoryLabel label)
    : Collider(label)
{
}

// A sphere cannot be stretched per axis, so the largest scale component wins: radius 0.5 with
// scale (1, -4, 2) gives 2.
float SphereCollider::WorldRadius(float radius, const Vector3f& s)
{
    const float largest = std::max(LargestAbs(s.x, s.y), std::fabs(s.z));
    return std::max(std::fabs(radius * largest), kMinWorldSize);
}

float SphereCollider::GetWorldRadius() const
{
    return WorldRadius(m_Radius, LossyScaleOf(GetTransformPtr()));
}

Vector3f SphereCollider::GetWorldCenter() const
{
    const Transform* transform = GetTransformPtr();
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

void SphereCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Radius = 0.5f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void SphereCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (GetLocalRendererBounds(*this, bounds))
    {
        // The largest half extent reaches the farthest faces of the bounds, though box corners may
        // stick out: extents (1, 2, 0.5) give radius 2.
        SetRadius(std::max(std::max(bounds.m_Extent.x, bounds.m_Extent.y), bounds.m_Extent.z));
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetRadius(0.5f);
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

void SphereCollider::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    // Freshly read values reach an existing shape.
    if (GetShape() != nullptr)
    {
        // As with the box, the loaded radius is already in m_Radius, so SetRadius would skip the
        // update.
        ApplyRadius();
        TransformChanged(kPositionChanged | kRotationChanged | kCenterChanged);
    }
    Collider::InitializeAfterLoad(mode);
}

void SphereCollider::Create(Rigidbody* skip)
{
    Cleanup();
    CreateWithGeometry(kit::SphereGeometry(GetWorldRadius()), skip);
}

void SphereCollider::ScaleChanged()
{
    kit::SphereGeometry sphere;
    if (GetShape() == nullptr || !GetShape()->getSphereGeometry(sphere))
        return;
    sphere.radius = GetWorldRadius();
    GetShape()->setGeometry(sphere);
}

Matrix4x4f SphereCollider::GetShapeWorldMatrix(const Transform& transform) const
{
    return PoseAtCenter(transform, m_Center);
}

// With a shape, the bounds are worked out from the stored radius and centre as a cube of half side
// r; otherwise the base class answers.
AABB SphereCollider::GetBounds() const
{
    if (GetShape() == nullptr)
        return Collider::GetBounds();
    const float r = GetWorldRadius();
    return AABB(GetWorldCenter(), Vector3f(r, r, r));
}

void SphereCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    ApplyRadius();
}

void SphereCollider::ApplyRadius()
{
    kit::SphereGeometry sphere;
    if (GetShape() == nullptr || !GetShape()->getSphereGeometry(sphere))
        return;
    sphere.radius = GetWorldRadius();
    GetShape()->setGeometry(sphere);
    UpdateRigidbodyMass();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    MoveCenter(*this, m_Center, center);
}

template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", 2048);
    transfer.Transfer(m_Center, "m_Center", 0);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SphereCollider)

// --- Capsule operations

namespace CapsuleCollider
{
// Height scales along the capsule's axis and radius by the larger of the other two. Radius 0.5,
// height 2, direction 1 and scale (1, 2, 3) give height 4, radius 1.5 and a cylinder of 4 - 3 = 1.
// When the caps use up the whole height, the cylinder shrinks to the floor and the capsule is
// nearly a sphere. A direction outside 0 to 2 is sized as Y.
WorldSize GetWorldSize(const CapsuleColliderData& capsule, const Vector3f& lossyScale, const Vector3f& multiplier)
{
    const Vector3f s(lossyScale.x * multiplier.x, lossyScale.y * multiplier.y, lossyScale.z * multiplier.z);
    const int d = capsule.direction >= 0 && capsule.direction <= 2 ? capsule.direction : 1;
    const float h = std::max(std::fabs(capsule.height * s[d]), kMinWorldSize);
    const float r = capsule.radius * LargestAbs(s[(d + 1) % 3], s[(d + 2) % 3]);
    WorldSize size;
    size.radius = std::max(r, kMinWorldSize);
    size.cylinderLength = std::max(h - 2.0f * r, kMinWorldSize);
    return size;
}

// Case 1 is a turn of -90 degrees about Z, taking +X to -Y; case 2 is +90 degrees about Y, taking
// +X to -Z. The negative ends do not matter, because a capsule is the same both ways round.
Quaternionf AxisRotation(int direction)
{
    switch (direction)
    {
    case 1:
        return Quaternionf(0.0f, 0.0f, -0.707107f, 0.707107f);
    case 2:
        return Quaternionf(0.0f, 0.707107f, 0.0f, 0.707107f);
    default:
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

Matrix4x4f GetWorldMatrix(const CapsuleColliderData& capsule, const Transform& transform)
{
    Matrix4x4f m;
    m.SetTR(transform.TransformPoint(capsule.center), transform.GetRotation() * AxisRotation(capsule.direction));
    return m;
}

void SetHeight(CapsuleColliderData& capsule, Collider& collider, float height)
{
    if (height == capsule.height)
        return;
    capsule.height = height;
    kit::Shape* shape = collider.GetShape();
    kit::CapsuleGeometry geometry;
    if (shape == nullptr || !shape->getCapsuleGeometry(geometry))
        return;
    GameObject* gameObject = collider.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    // The kit's half height covers the cylinder without the caps. At unit scale and radius 0.5, a
    // new height of 3 leaves a cylinder of 2 and a half height of 1. The record must already hold
    // the new height, as GetWorldSize reads it from there.
    geometry.halfHeight = GetWorldSize(capsule, LossyScaleOf(transform)).cylinderLength * 0.5f;
    shape->setGeometry(geometry);
    collider.UpdateRigidbodyMass();
}
} // namespace CapsuleCollider

// The message handlers are registered once, with the base collider class; box and sphere pass none
// of their own. The mesh collider registers itself through its own function.
void RegisterColliderClassCallbacks()
{
    RegisterClassCallbacks(kClassCollider, &RegisterObjectClass<Collider>, &RegisterColliderMessageHandlers, nullptr, nullptr);
    RegisterClassCallbacks(kClassBoxCollider, &RegisterObjectClass<BoxCollider>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(kClassSphereCollider, &RegisterObjectClass<SphereCollider>, nullptr, nullptr, nullptr);
    RegisterMeshColliderClass();
}
