#pragma once
// Cloth: the mesh of a game object's skinned mesh renderer simulated as kit
// cloth particles in the physics manager's cloth scene. The particles stay
// near the skinned pose through per-particle motion and separation spheres,
// collide with sphere colliders (and capsules between pairs of them), and
// are written back into the skinned positions and normals once per rendered
// frame. No registered component carries a Cloth; a component that wants one
// owns it and hands it its game object. Main thread only.
#include <cstdint>
#include <limits>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"

namespace kit
{
class Cloth;
class Scene;
struct ClothSphere;
}
class Component;
class Mesh;
class SkinnedMeshRenderer;
class SphereCollider;

struct ClothCoefficient
{
    float maxDistance = std::numeric_limits<float>::max();
    float collisionSphereDistance = std::numeric_limits<float>::max();
};

// Two sphere colliders forming a capsule when both live and differ.
struct ClothSphereColliderPair
{
    InstanceID first = 0;
    InstanceID second = 0;
};

class Cloth
{
public:
    explicit Cloth(Component& owner);
    ~Cloth();
    Cloth(const Cloth&) = delete;
    Cloth& operator=(const Cloth&) = delete;

    // Makes the kit cloth from the renderer's mesh; logs and leaves none when
    // it cannot.
    void Create();
    void Release();
    // Skinned positions and normals (normals may be null), one per vertex of
    // the mesh, stride bytes apart.
    void UpdateFromSkinning(const Vector3f* positions, const Vector3f* normals, int stride);
    // The simulated positions (and fresh normals) into the skinned data.
    void ReadBack();
    void ApplyParameters();

    // Out-of-range values are logged and replaced (see the table of checks).
    void SetBendingStiffness(float value);
    void SetStretchingStiffness(float value);
    void SetUseTethers(bool value);
    void SetUseGravity(bool value);
    void SetDamping(float value);
    void SetInertiaScale(float value);
    void SetFriction(float value);
    void SetCollisionMassScale(float value);
    void SetUseContinuousCollision(bool value);
    void SetUseVirtualParticles(bool value);
    void SetSolverFrequency(uint32_t value);
    void SetSleepThreshold(float value);

    float GetBendingStiffness() const { return m_BendingStiffness; }
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    float GetDamping() const { return m_Damping; }
    float GetFriction() const { return m_Friction; }
    float GetCollisionMassScale() const { return m_CollisionMassScale; }
    uint32_t GetSolverFrequency() const { return m_SolverFrequency; }
    float GetSleepThreshold() const { return m_SleepThreshold; }

    // One per particle once made; set them before Create to fix particles.
    dynamic_array<ClothCoefficient>& GetCoefficients() { return m_Coefficients; }
    dynamic_array<ClothSphereColliderPair>& GetSphereColliders() { return m_SphereColliders; }
    const dynamic_array<Vector3f>& GetParticlePositions() const { return m_ParticlePositions; }
    const dynamic_array<uint16_t>& GetTriangles() const { return m_Triangles; }
    bool GetFabricHasFixedParticles() const { return m_FabricHasFixedParticles; }
    kit::Cloth* GetKitCloth() const { return m_KitCloth; }
    const AABB& GetBounds() const { return m_Bounds; }
    Component& GetOwner() const { return m_Owner; }

private:
    SkinnedMeshRenderer* FindRenderer() const;
    void ComputeParticleNormals();
    // Unique spheres and capsules from the colliders, then the spheres.
    void SetUpCollisionShapes();
    void UpdateCollisionSpheres();
    void StoreBounds();

    Component& m_Owner;
    float m_BendingStiffness = 0.0f;
    float m_StretchingStiffness = 1.0f;
    bool m_UseTethers = true;
    bool m_UseGravity = true;
    float m_Damping = 0.0f;
    float m_InertiaScale = 1.0f;
    float m_Friction = 0.5f;
    float m_CollisionMassScale = 0.0f;
    bool m_UseContinuousCollision = false;
    bool m_UseVirtualParticles = false;
    uint32_t m_SolverFrequency = 300;
    float m_SleepThreshold = 0.1f;
    float m_SimulationWeight = 1.0f;
    bool m_ResetPending = false;

    dynamic_array<ClothCoefficient> m_Coefficients;
    dynamic_array<ClothSphereColliderPair> m_SphereColliders;
    InstanceID m_Mesh = 0;
    uint32_t m_MeshVertexCount = 0;
    dynamic_array<Vector3f> m_ParticlePositions;
    dynamic_array<Vector3f> m_ParticleNormals;
    dynamic_array<uint16_t> m_Triangles;
    dynamic_array<uint32_t> m_VertexRemap;
    bool m_FabricHasFixedParticles = false;
    Vector3f m_RootPosition{0.0f, 0.0f, 0.0f};
    AABB m_Bounds;
    kit::Cloth* m_KitCloth = nullptr;

    const uint8_t* m_SkinnedPositions = nullptr;
    const uint8_t* m_SkinnedNormals = nullptr;
    int m_SkinnedStride = 0;
    dynamic_array<SphereCollider*> m_UniqueSpheres;
    dynamic_array<uint32_t> m_CapsulePairs;
};

// The cloth scene: made on first use with the settings' gravity; null
// without physics.
kit::Scene* GetClothScene();
// The cloth scene when it exists, without making one.
kit::Scene* PeekClothScene();
void ReleaseClothScene();
