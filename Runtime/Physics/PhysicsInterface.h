#pragma once
// The 3D physics' module interface: IPhysics, what other modules ask of the
// rigid bodies, colliders, collision meshes, cloth and script conversion,
// and its slot. The physics start-up makes a stateless object forwarding to
// the physics module and puts it in the slot (and in the mesh's and the
// particles' slots); its shutdown empties them. Null while no physics runs.
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"

class Collider;
class Mesh;
class Rigidbody;
struct CollisionRecord;
class Matrix4x4f;
struct ScriptingObject;

// A rigid body's pose and velocities, as networking reads and writes them.
struct RigidBodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};

// The 3D physics as other modules reach it, operations in slot order. The
// mesh's collision calls (CreateCollisionMesh, ReleaseTriangleMesh,
// ReleaseConvexMesh and CreateMeshFromBakedData, which is
// CreateMeshFromCookedData) come from IMeshPhysics, GetGravity (the physics
// settings' gravity) from IParticlePhysics.
class IPhysics : public IMeshPhysics, public IParticlePhysics
{
public:
    ~IPhysics() override {}
    // Position, rotation, velocity, angular velocity, in this order.
    virtual void SetRigidBodyState(Rigidbody& body, const RigidBodyState& state) = 0;
    virtual void GetRigidBodyState(Rigidbody& body, RigidBodyState& state) = 0;
    virtual Vector3f GetRigidBodyVelocity(Rigidbody& body) = 0;
    Vector3f GetGravity() override = 0;
    virtual void SetCapsuleColliderHeight(Collider& collider, float height) = 0;
    // The script Collision of a record seen from its receiver side; null
    // while no script runtime runs.
    virtual ScriptingObject* ConvertCollisionToScript(CollisionRecord& record) = 0;
    virtual int32_t GetColliderMaterialID(Collider& collider) = 0;
    virtual int32_t GetMeshColliderMeshID(Collider& collider) = 0;
    void* CreateCollisionMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform, int flags) override = 0;
    // outBytes is a dynamic_array<uint8_t>, emptied when nothing was cooked
    // (the answer is false then).
    virtual bool CookCollisionMeshData(Mesh& mesh, bool convex, int targetPlatform, void* outBytes) = 0;
    // cloth is a Cloth (Runtime/Physics/Cloth.h); positions and normals are
    // the renderer's skinned data, which a finishing call writes back into.
    virtual void UpdateSkinnedCloth(void* cloth, const void* vertexData, const Vector3f* positions,
                                    const Vector3f* normals, int stride, bool finish) = 0;
    virtual void ReleaseKitObject(void* kitObject) = 0;
    virtual void* CreateHeightField(void* kitInputStream) = 0;
    void ReleaseTriangleMesh(void* triangleMesh) override = 0;
    void ReleaseConvexMesh(void* convexMesh) override = 0;
    virtual void* CreateMeshFromCookedData(bool convex, const void* bytes, size_t byteCount) = 0;
    void* CreateMeshFromBakedData(bool convex, const void* bytes, size_t byteCount) override
    {
        return CreateMeshFromCookedData(convex, bytes, byteCount);
    }
    // Nothing for null.
    virtual void FreeMemory(void* pointer) = 0;
};

// The slot; it does not own the object. Setting it fills the mesh's and the
// particles' slots with the same object (null clears all three).
IPhysics* GetIPhysics();
void SetIPhysics(IPhysics* module);

// The physics start-up's and shutdown's: the module object made and put in
// the slot, then taken out and freed. Repeated calls do nothing.
void CreatePhysicsModule();
void DestroyPhysicsModule();
