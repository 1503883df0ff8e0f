/*
 * Gives other modules access to physics through one interface pointer, forwarding calls to bodies,
 * colliders, cloth and the mesh cooking functions. CreatePhysicsModule makes the single module and
 * publishes it through SetIPhysics; DestroyPhysicsModule withdraws it before deleting it. Several
 * objects cross the interface as void pointers and are cast back without a check, so callers must
 * pass exactly the expected type.
 */
#include "Runtime/Physics/PhysicsInterface.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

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
        // Without a manager, callers still get a downward gravity of 9.81.
        return manager != nullptr ? manager->m_Gravity : Vector3f(0.0f, -9.81f, 0.0f);
    }
    // No capsule collider class is registered, so no collider is a capsule.
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToScript(CollisionRecord& record) override
    {
        // The leading :: is needed: the plain name would find this method and call it without end.
        return ::ConvertCollisionToScript(record);
    }
    int32_t GetColliderMaterialID(Collider& collider) override { return collider.GetMaterial(); }
    int32_t GetMeshColliderMeshID(Collider& collider) override
    {
        const MeshCollider* meshCollider = dynamic_cast<MeshCollider*>(&collider);
        // A collider that is not a MeshCollider gives 0.
        return meshCollider != nullptr ? meshCollider->GetMeshID() : 0;
    }
    void* CreateCollisionMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform, int flags) override
    {
        return ::CreateCollisionMesh(mesh, convex, transform, flags);
    }
    // outBytes is a dynamic_array<uint8_t>.
    bool CookCollisionMeshData(Mesh& mesh, bool convex, int targetPlatform, void* outBytes) override
    {
        if (outBytes == nullptr)
            return false;
        return ::CookCollisionMeshData(mesh, convex, targetPlatform, *static_cast<dynamic_array<uint8_t>*>(outBytes));
    }
    // cloth is a Cloth; the vertex data is the renderer's, read through positions and normals.
    void UpdateSkinnedCloth(void* cloth, const void*, const Vector3f* positions, const Vector3f* normals, int stride,
                            bool finish) override
    {
        if (cloth == nullptr)
            return;
        Cloth& simulated = *static_cast<Cloth*>(cloth);
        // The new skinning data goes in before the optional read-back.
        simulated.UpdateFromSkinning(positions, normals, stride);
        if (finish)
            simulated.ReadBack();
    }
    void ReleaseKitObject(void*) override {}
    // kitInputStream is a kit::InputStream over cooked height-field bytes.
    void* CreateHeightField(void* kitInputStream) override
    {
        kit::Physics* sdk = GetPhysicsSDK();
        if (sdk == nullptr || kitInputStream == nullptr)
            return nullptr;
        return sdk->createHeightField(*static_cast<kit::InputStream*>(kitInputStream));
    }
    void ReleaseTriangleMesh(void* triangleMesh) override { ReleaseTriangleCollisionMesh(triangleMesh); }
    void ReleaseConvexMesh(void* convexMesh) override { ReleaseConvexCollisionMesh(convexMesh); }
    void* CreateMeshFromCookedData(bool convex, const void* bytes, size_t byteCount) override
    {
        return ::CreateMeshFromCookedData(convex, bytes, byteCount);
    }
    void FreeMemory(void* pointer) override
    {
        // Only for memory from the global operator new. No destructor runs, as the type is unknown
        // here.
        if (pointer != nullptr)
            ::operator delete(pointer);
    }
};

// The owning pointer; s_Slot is merely what callers see, and may be set to another implementation
// without changing what DestroyPhysicsModule deletes.
PhysicsModule* s_PhysicsModule = nullptr;
IPhysics* s_Slot = nullptr;
} // namespace

IPhysics* GetIPhysics()
{
    return s_Slot;
}

// Takes no ownership. The slot and the mesh and particle hooks are set together, so they agree;
// null unhooks all three.
void SetIPhysics(IPhysics* module)
{
    s_Slot = module;
    SetMeshPhysics(module);
    SetParticlePhysics(module);
}

// A second call does nothing while the module exists.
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
    // Unhooked before the delete, so that neither the slot nor the hooks keep a dangling pointer.
    SetIPhysics(nullptr);
    VELMO_DELETE(s_PhysicsModule, kMemPhysics);
    // Reset so that CreatePhysicsModule can build a new module later.
    s_PhysicsModule = nullptr;
}
