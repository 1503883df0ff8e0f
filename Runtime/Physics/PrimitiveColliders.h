#pragma once
// The primitive colliders: BoxCollider (class 65) and SphereCollider (class
// 135), and the capsule's sizing and pose operations (no capsule class is
// registered; cloth and the module interface use the operations). Each turns
// its stored size and the transform's lossy scale into a kit geometry and
// keeps the shape in step when size, centre or scale change. Main thread only.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/Collider.h"

class BoxCollider : public Collider
{
    VELMO_OBJECT_CLASS(BoxCollider, Collider, kClassBoxCollider, false);

    explicit BoxCollider(MemoryLabel label);

    void ResetToDefaults() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // A box just added to a game object fits its renderer's local bounds,
    // else takes the defaults.
    void Reset() override;

    void Create(Rigidbody* skip) override;
    void ScaleChanged() override;
    Matrix4x4f GetShapeWorldMatrix(const Transform& transform) const override;

    void SetSize(const Vector3f& size);
    void SetCenter(const Vector3f& center);
    const Vector3f& GetSize() const { return m_Size; }
    const Vector3f& GetCenter() const { return m_Center; }
    // Half extents for the scale: |size x scale / 2| per axis, at least 2^-23.
    static Vector3f WorldHalfExtents(const Vector3f& size, const Vector3f& lossyScale);

private:
    Vector3f GetLossyScale() const;
    // The world half extents into the shape, then the body's mass.
    void ApplySize();

    Vector3f m_Center{0.0f, 0.0f, 0.0f};
    Vector3f m_Size{1.0f, 1.0f, 1.0f};
};

class SphereCollider : public Collider
{
    VELMO_OBJECT_CLASS(SphereCollider, Collider, kClassSphereCollider, false);

    explicit SphereCollider(MemoryLabel label);

    void ResetToDefaults() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // A sphere just added to a game object fits its renderer's local bounds,
    // else takes the defaults.
    void Reset() override;

    void Create(Rigidbody* skip) override;
    void ScaleChanged() override;
    Matrix4x4f GetShapeWorldMatrix(const Transform& transform) const override;
    AABB GetBounds() const override;

    void SetRadius(float radius);
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    const Vector3f& GetCenter() const { return m_Center; }
    float GetWorldRadius() const;
    Vector3f GetWorldCenter() const;
    // |radius x the largest absolute scale component|, at least 1e-5.
    static float WorldRadius(float radius, const Vector3f& lossyScale);

private:
    // The world radius into the shape, then the body's mass.
    void ApplyRadius();

    float m_Radius = 0.5f;
    Vector3f m_Center{0.0f, 0.0f, 0.0f};
};

// The capsule record: full height including both caps, along the local axis
// of direction (0 X, 1 Y, 2 Z).
struct CapsuleColliderData
{
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
    Vector3f center{0.0f, 0.0f, 0.0f};
};

namespace CapsuleCollider
{
struct WorldSize
{
    float radius;
    float cylinderLength; // height less both caps, at least 1e-5
};
WorldSize GetWorldSize(const CapsuleColliderData& capsule, const Vector3f& lossyScale,
                       const Vector3f& scaleMultiplier = Vector3f(1.0f, 1.0f, 1.0f));
// The kit capsule lies along its local X axis; this turns it onto the direction.
Quaternionf AxisRotation(int direction);
Matrix4x4f GetWorldMatrix(const CapsuleColliderData& capsule, const Transform& transform);
// Stores the height; with a capsule shape, puts the new half height into it
// (the radius stays as the shape has it) and recomputes the body's mass.
void SetHeight(CapsuleColliderData& capsule, Collider& collider, float height);
} // namespace CapsuleCollider

// Classes 56, 65 and 135 with the collider's message handlers.
void RegisterColliderClassCallbacks();
