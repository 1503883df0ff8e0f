/*
 * Builds a collider shape from a mesh and keeps it up to date. Create asks GetKitMesh for a kit
 * mesh and its scale, then CreateMeshShape turns them into a shape or queues the reason it could
 * not. m_SharesKitMesh records whether the current kit mesh belongs to the Mesh or to this
 * collider, and CreateMeshShape, ScaleChanged and Cleanup rely on it to decide what to release.
 * m_CreatedMesh and m_MeshModified let SetSharedMesh skip a rebuild that would change nothing. A
 * mesh's modify message only sets the flag; its delete message drops the shape.
 */
#include "Runtime/Physics/MeshCollider.h"

#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
const char kConcaveTrigger[] = "Triggers on concave MeshColliders are not supported";
const char kScaleFailed[] = "Setting scale failed, ignoring request. Please check all scaling axes are non-zero.";
const char kTriangleTrigger[] = "Non-convex MeshCollider cannot be used as a trigger in Velmo 5.\nIf you want to use "
                                "this mesh as a trigger you have to make the MeshCollider convex.";
const char kTriangleDynamic[] = "Non-convex MeshCollider with non-kinematic Rigidbody is no longer supported in Velmo "
                                "5.\nIf you want to use a non-convex mesh either make the Rigidbody kinematic or "
                                "remove the Rigidbody component.";

bool ActiveInHierarchy(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

// Tries the convex geometry and then the triangle one, since each getter reports failure for a
// shape of another kind; a shape of neither kind gives null.
void* ShapeMesh(const kit::Shape& shape)
{
    kit::ConvexMeshGeometry convex;
    if (shape.getConvexMeshGeometry(convex))
        return convex.convexMesh;
    kit::TriangleMeshGeometry triangles;
    if (shape.getTriangleMeshGeometry(triangles))
        return triangles.triangleMesh;
    return nullptr;
}

void ReleaseKitMesh(void* mesh, bool convex)
{
    if (convex)
        ReleaseConvexCollisionMesh(mesh);
    else
        ReleaseTriangleCollisionMesh(mesh);
}

void HandleMeshModified(Object* receiver, int, MessageData&)
{
    static_cast<MeshCollider*>(receiver)->MeshModified();
}

void HandleMeshDeleted(Object* receiver, int, MessageData&)
{
    static_cast<MeshCollider*>(receiver)->MeshDeleted();
}

void RegisterMeshColliderMessages()
{
    RegisterMessageHandler(kClassMeshCollider, kOnDidModifyMeshDelete, &HandleMeshDeleted);
    RegisterMessageHandler(kClassMeshCollider, kOnDidModifyMesh, &HandleMeshModified);
}
} // namespace

MeshCollider::MeshCollider(MemoryLabel label)
    : Collider(label)
    , m_MeshUser(this)
{
}

MeshCollider::~MeshCollider() = default;

Mesh* MeshCollider::GetSharedMesh() const
{
    return ResolveMeshID(m_Mesh);
}

// Called before a shape is built or dropped and before destruction: queued errors are recorded
// under this collider's pointer, so they must not outlast it.
void MeshCollider::LeavePendingMessages()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->ForgetColliderErrors(this);
}

void MeshCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    // A collider that has no mesh yet takes the one from a MeshFilter on the same object; a mesh
    // already chosen is kept.
    if (m_Mesh == 0)
        if (GameObject* gameObject = GetGameObjectPtr())
            if (MeshFilter* filter = static_cast<MeshFilter*>(gameObject->FindComponentDerivedFrom(kClassMeshFilter)))
            {
                const InstanceID mesh = filter->GetSharedMeshID();
                const bool changed = mesh != m_Mesh;
                m_Mesh = mesh;
                if (changed && gameObject->IsActiveInHierarchy())
                    Create(nullptr);
            }
    m_Convex = false;
    // Set last, because a successful Create clears it; the next SetSharedMesh then does not return
    // early for the same mesh.
    m_MeshModified = true;
}

void MeshCollider::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    if (kit::Shape* shape = GetShape())
    {
        // Loading writes m_Convex directly, so the live shape may be of the other kind. If it
        // holds triangles and true was loaded, SetConvex rebuilds it as a hull on an active
        // object, and SetSharedMesh below then finds the mesh already created and returns early.
        if (m_Convex != (shape->getGeometryType() == kit::GeometryType::ConvexMesh))
            SetConvex(m_Convex);
        if (GetShape() != nullptr)
            SetSharedMesh(m_Mesh);
    }
    Collider::InitializeAfterLoad(mode);
}

void MeshCollider::CleanupBeforeDestroy()
{
    m_MeshUser.Unlink();
    LeavePendingMessages();
    Collider::CleanupBeforeDestroy();
}

void MeshCollider::SetIsTrigger(bool trigger)
{
    // With the matching test in SetConvex this keeps the two setters from producing a concave
    // trigger in either order. CreateMeshShape tests once more, because Transfer sets m_Convex
    // without going through them.
    if (trigger && !m_Convex)
    {
        ErrorStringObject(kConcaveTrigger, GetInstanceID());
        return;
    }
    Collider::SetIsTrigger(trigger);
}

void MeshCollider::SetConvex(bool convex)
{
    if (!convex && GetIsTrigger())
    {
        ErrorStringObject(kConcaveTrigger, GetInstanceID());
        return;
    }
    m_Convex = convex;
    if (ActiveInHierarchy(*this))
        Create(nullptr);
}

void MeshCollider::SetSharedMesh(InstanceID mesh)
{
    if (mesh == m_CreatedMesh && !m_MeshModified)
        return;
    m_Mesh = mesh;
    if (ActiveInHierarchy(*this))
        Create(nullptr);
}

bool MeshCollider::NeedsBakedScale(const Matrix4x4f& s, int kind)
{
    // Without the non-uniform bit the matrix is not looked at. With it, a diagonal of 2, 1, 1 and
    // zeros elsewhere gives false, while an off-diagonal 0.02 or a diagonal -1 gives true.
    if ((kind & kNonUniformScaleTransform) == 0)
        return false;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            const float value = s.Get(row, column);
            if (row != column ? std::fabs(value) > 0.01f : value < 0.0f)
                return true;
        }
    return false;
}

void* MeshCollider::GetKitMesh(kit::Vec3& scale)
{
    Mesh* mesh = GetSharedMesh();
    if (mesh == nullptr || mesh->GetVertexCount() == 0 || mesh->GetPrimitiveCount() == 0)
        return nullptr;
    Matrix4x4f s;
    s.SetIdentity();
    int kind = 0;
    if (Transform* transform = GetTransformPtr())
        kind = transform->GetWorldScaleMatrix(s);
    if (NeedsBakedScale(s, kind) || mesh->GetCollisionData().IsStale())
    {
        m_SharesKitMesh = false;
        // The cooked vertices already carry the scale, so the kit gets 1, 1, 1; passing the real
        // scale on would apply it twice.
        scale = kit::Vec3(1.0f, 1.0f, 1.0f);
        return CreateCollisionMesh(*mesh, m_Convex, s, kind);
    }
    scale = kit::Vec3(s.Get(0, 0), s.Get(1, 1), s.Get(2, 2));
    m_SharesKitMesh = true;
    return m_Convex ? mesh->GetSharedConvexCollisionMesh() : mesh->GetSharedTriangleCollisionMesh();
}

void MeshCollider::Create(Rigidbody* skip)
{
    if (GetShape() != nullptr)
        Cleanup();
    m_CreatedMesh = m_Mesh;
    kit::Vec3 scale;
    void* kitMesh = GetKitMesh(scale);
    if (kitMesh == nullptr)
        return;
    // Cleanup unlinks this node, so a rebuild has to join the mesh's users again, even for the
    // same mesh.
    if (Mesh* mesh = GetSharedMesh())
        mesh->AddUser(m_MeshUser);
    CreateMeshShape(kitMesh, skip, scale);
    m_MeshModified = false;
}

void MeshCollider::CreateMeshShape(void* kitMesh, Rigidbody* skip, const kit::Vec3& scale)
{
    LeavePendingMessages();
    kit::MeshScale meshScale;
    meshScale.scale = scale;
    if (m_Convex)
    {
        CreateWithGeometry(kit::ConvexMeshGeometry(static_cast<kit::ConvexMesh*>(kitMesh), meshScale), skip);
    }
    else
    {
        Rigidbody* body = FindAttachedRigidbody(skip);
        const char* message = nullptr;
        // Triangles need no body or a kinematic one, and no trigger. The body is tested first, so
        // a trigger on a non-kinematic body reports the body and not the trigger.
        if (body == nullptr || body->GetIsKinematic())
        {
            if (!GetIsTrigger())
                CreateWithGeometry(kit::TriangleMeshGeometry(static_cast<kit::TriangleMesh*>(kitMesh), meshScale), skip);
            else
                message = kTriangleTrigger;
        }
        else
            message = kTriangleDynamic;
        if (message != nullptr)
            if (PhysicsManager* manager = GetPhysicsManager())
                manager->QueueColliderError(this, message, m_Mesh);
    }
    // The shape holds its own reference; a private mesh no shape took is ours to drop.
    if (GetShape() == nullptr && !m_SharesKitMesh)
        ReleaseKitMesh(kitMesh, m_Convex);
}

void MeshCollider::ScaleChanged()
{
    kit::Shape* shape = GetShape();
    if (shape == nullptr)
        return;
    // GetKitMesh overwrites m_SharesKitMesh, so the old flag and the old mesh are taken first. The
    // failure path puts the flag back to match the mesh the shape still uses.
    const bool sharedBefore = m_SharesKitMesh;
    void* previous = ShapeMesh(*shape);
    kit::Vec3 scale;
    void* kitMesh = GetKitMesh(scale);
    if (kitMesh == nullptr)
    {
        m_SharesKitMesh = sharedBefore;
        WarningStringObject(kScaleFailed, GetInstanceID());
        return;
    }
    if (m_Convex)
    {
        kit::ConvexMeshGeometry geometry;
        // Reading the current geometry first keeps its other settings; only the mesh and the scale
        // change.
        shape->getConvexMeshGeometry(geometry);
        geometry.convexMesh = static_cast<kit::ConvexMesh*>(kitMesh);
        geometry.scale.scale = scale;
        shape->setGeometry(geometry);
    }
    else
    {
        kit::TriangleMeshGeometry geometry;
        shape->getTriangleMeshGeometry(geometry);
        geometry.triangleMesh = static_cast<kit::TriangleMesh*>(kitMesh);
        geometry.scale.scale = scale;
        shape->setGeometry(geometry);
    }
    // The private mesh the shape let go of would otherwise stay alive.
    if (!sharedBefore && previous != kitMesh)
        ReleaseKitMesh(previous, m_Convex);
}

void MeshCollider::Cleanup()
{
    m_MeshUser.Unlink();
    LeavePendingMessages();
    if (kit::Shape* shape = GetShape())
    {
        // The kind comes from the shape and not from m_Convex: SetConvex stores the new value
        // before Create gets here, and the old mesh must go to the release function of its own
        // kind.
        const bool convex = shape->getGeometryType() == kit::GeometryType::ConvexMesh;
        void* kitMesh = ShapeMesh(*shape);
        Collider::Cleanup();
        if (!m_SharesKitMesh)
            ReleaseKitMesh(kitMesh, convex);
    }
    m_MeshModified = false;
}

void MeshCollider::MeshDeleted()
{
    Cleanup();
}

void MeshCollider::TransformChanged(int changeMask)
{
    // A collider without a shape, for example one refused because of a non-kinematic body, gets
    // another try when its transform changes, as long as it is active and enabled.
    if (GetShape() == nullptr)
    {
        if (ActiveInHierarchy(*this) && GetEnabled())
            Create(nullptr);
        return;
    }
    Collider::TransformChanged(changeMask);
}

void* MeshCollider::GetShapeKitMesh() const
{
    return GetShape() != nullptr ? ShapeMesh(*GetShape()) : nullptr;
}

template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    PPtr<Mesh> mesh = PPtr<Mesh>::FromInstanceID(m_Mesh);
    // A pass that only remaps object references needs just the mesh; m_Convex takes no part in it.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(mesh, "m_Mesh", 0);
        m_Mesh = mesh.GetInstanceID();
        return;
    }
    transfer.Transfer(m_Convex, "m_Convex", 0);
    // Pads after the flag so that the mesh reference starts aligned; without it everything that
    // follows would shift in the stored data.
    transfer.Align();
    transfer.Transfer(mesh, "m_Mesh", 0);
    m_Mesh = mesh.GetInstanceID();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(MeshCollider)

void RegisterMeshColliderClass()
{
    RegisterClassCallbacks(kClassMeshCollider, &RegisterObjectClass<MeshCollider>, &RegisterMeshColliderMessages, nullptr,
                           nullptr);
}
