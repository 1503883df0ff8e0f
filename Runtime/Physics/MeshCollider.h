#pragma once
// MeshCollider (class 64): the collision shape of a Mesh, as its convex hull
// or as its triangles. Under a plain per-axis scale it shares the kit mesh the
// Mesh caches and hands the kit the scale; under skew or a negative axis (or
// when the mesh's shared meshes are stale) it cooks a private kit mesh with
// the scale baked in, released when the shape goes. Triangle meshes are never
// triggers and never ride a non-kinematic body: such a request leaves no
// shape and a message printed at the next step. Main thread only.
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/Collider.h"

namespace kit
{
struct MeshScale;
}

class MeshCollider : public Collider
{
    VELMO_OBJECT_CLASS(MeshCollider, Collider, kClassMeshCollider, false);

    explicit MeshCollider(MemoryLabel label);
    ~MeshCollider() override;

    void ResetToDefaults() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    void SetIsTrigger(bool trigger) override;
    void Create(Rigidbody* skip) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(int changeMask) override;

    void SetConvex(bool convex);
    bool GetConvex() const { return m_Convex; }
    // Rebuilds only for another mesh, or the same one after it reported a change.
    void SetSharedMesh(InstanceID mesh);
    InstanceID GetMeshID() const { return m_Mesh; }
    Mesh* GetSharedMesh() const;
    bool GetSharesKitMesh() const { return m_SharesKitMesh; }
    bool GetMeshModified() const { return m_MeshModified; }
    // The shape's kit mesh (ConvexMesh or TriangleMesh), or null.
    void* GetShapeKitMesh() const;

    // True when the scale matrix cannot be handed to the kit as a per-axis
    // scale (skew above 0.01, or a negative axis, under non-uniform scale).
    static bool NeedsBakedScale(const Matrix4x4f& scale, int kind);

    // The "OnDidModifyMesh" and "OnDidModifyMeshDelete" handlers.
    void MeshModified() { m_MeshModified = true; }
    void MeshDeleted();

private:
    // The kit mesh for the current scale, or null; scale gets the kit's scale.
    void* GetKitMesh(kit::Vec3& scale);
    void CreateMeshShape(void* kitMesh, Rigidbody* skip, const kit::Vec3& scale);
    void LeavePendingMessages();

    bool m_Convex = false;
    bool m_SharesKitMesh = false;
    bool m_MeshModified = true;
    InstanceID m_Mesh = 0;
    InstanceID m_CreatedMesh = 0;
    MeshUserNode m_MeshUser;
};

// Class 64 with its two mesh message handlers.
void RegisterMeshColliderClass();
