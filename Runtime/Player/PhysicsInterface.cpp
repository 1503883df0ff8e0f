/*
 * Puts a single object without data of its own in the physics slot, through which other code
 * reaches rigid bodies, gravity and collision records. Calls go on to the body or collider passed
 * in, or to the physics manager, and the mesh and cloth operations give empty answers. Creating
 * twice or destroying twice does nothing the second time.
 */
#include "Runtime/Player/PhysicsInterface.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
class PhysicsModule final : public IPhysics
{
public:
    void SetRigidBodyState(Rigidbody& body, const RigidBodyState& state) override
    {
        body.SetPosition(state.position);
        body.SetRotation(state.rotation);
        body.SetVelocity(state.velocity);
        body.SetAngularVelocity(state.angularVelocity);
    }
    // Fills all four fields, so the result can be handed to SetRigidBodyState as it is.
    void GetRigidBodyState(Rigidbody& body, RigidBodyState& state) override
    {
        state.position = body.GetPosition();
        state.rotation = body.GetRotation();
        state.velocity = body.GetVelocity();
        state.angularVelocity = body.GetAngularVelocity();
    }
    Vector3f GetRigidBodyVelocity(Rigidbody& body) override { return body.GetVelocity(); }
    Vector3f GetGravity() override
    {
        const PhysicsManager* manager = GetPhysicsManager();
        // Without a manager, callers still get a usable vector: half a second of fall gives a
        // speed of 4.905 downwards.
        return manager != nullptr ? manager->m_Gravity : Vector3f(0.0f, -9.81f, 0.0f);
    }
    // No capsule collider class is registered, so no collider is a capsule.
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToScript(CollisionRecord& record) override
    {
        // The leading :: selects the free function; without it the name would find this method,
        // which would call itself without end.
        return ::ConvertCollisionToScript(record);
    }
    int32_t GetColliderMaterialID(Collider& collider) override { return collider.GetMaterial(); }
    // Mesh colliders, cooking and cloth come with their own module work;
    // until then these answer nothing.
    int32_t GetMeshColliderMeshID(Collider&) override { return 0; }
    void* CreateCollisionMesh(Mesh&, bool, const Matrix4x4f&, int) override { return nullptr; }
    bool CookCollisionMeshData(Mesh&, bool, int, void*) override { return false; }
    void UpdateSkinnedCloth(void*, const void*, const Vector3f*, const Vector3f*, int, bool) override {}
    void ReleaseKitObject(void*) override {}
    void* CreateHeightField(void*) override { return nullptr; }
    void ReleaseTriangleMesh(void*) override {}
    void ReleaseConvexMesh(void*) override {}
    void* CreateMeshFromCookedData(bool, const void*, size_t) override { return nullptr; }
    // Runs no destructor, and the block must come from the global operator new.
    void FreeMemory(void* pointer) override
    {
        if (pointer != nullptr)
            ::operator delete(pointer);
    }
};

PhysicsModule* s_PhysicsModule = nullptr;
} // namespace

void CreatePhysicsModule()
{
    if (s_PhysicsModule != nullptr)
        return;
    s_PhysicsModule = VELMO_NEW(PhysicsModule, kMemPhysics)();
    SetIPhysics(s_PhysicsModule);
}

void DestroyPhysicsModule()
{
    if (s_PhysicsModule == nullptr)
        return;
    // The slot is emptied before the object is freed, so the getter cannot hand out a dead
    // pointer.
    SetIPhysics(nullptr);
    VELMO_DELETE(s_PhysicsModule, kMemPhysics);
    s_PhysicsModule = nullptr;
}
