/*
 * Ties a Rigidbody component to the simulated actor that the physics kit moves. Settings live in
 * members and are copied to the actor when there is one, so they outlast it when Create swaps in
 * another. Changes to mass, centre, constraints or the kinematic flag meet in
 * UpdateMassAndInertia, which may go on to ApplyConstraints. Pose changes arrive from outside
 * through TransformChanged and AnimatorMove, and colliders reach the body through a table of
 * function pointers. ReleaseActor has to run before destruction, because the destructor asserts
 * that no actor is left.
 */
#include "Runtime/Physics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
constexpr float kMinTensorComponent = 1.1920929e-7f;
const char kRotationNotUnit[] = "Rotation quaternions must be unit length.";
const char kTensorNotPositive[] = "Inertia tensor must be larger then zero in all coordinates.";


// Reads the flag on the actor rather than m_IsKinematic. The two can differ for a while, since
// loading and SetIsKinematic write the member first.
bool IsKitKinematic(const kit::RigidDynamic& actor)
{
    return (actor.getRigidBodyFlags() & uint8_t(kit::kRigidBodyKinematic)) != 0;
}

// The actor's shapes in one fetch; small lists stay on the stack.
class ShapeList
{
public:
    explicit ShapeList(const kit::RigidActor& actor)
    {
        // The count is taken first so that the buffer is known to hold the whole list: 247 shapes
        // fit inline, 248 go to the heap.
        m_Count = actor.getNbShapes();
        m_Shapes = m_Count <= kInline ? m_Inline : new kit::Shape*[m_Count];
        actor.getShapes(m_Shapes, m_Count);
    }
    ~ShapeList()
    {
        // Comparing with the inline array is how the destructor knows whether the heap was used.
        if (m_Shapes != m_Inline)
            delete[] m_Shapes;
    }
    // A copied m_Shapes would point into the other object's inline array, or free the same heap
    // block twice.
    ShapeList(const ShapeList&) = delete;
    ShapeList& operator=(const ShapeList&) = delete;
    uint32_t size() const { return m_Count; }
    kit::Shape* operator[](uint32_t i) const { return m_Shapes[i]; }

private:
    // (count x 8 + 15) below 2000 bytes.
    static constexpr uint32_t kInline = 247;
    kit::Shape* m_Inline[kInline];
    kit::Shape** m_Shapes;
    uint32_t m_Count;
};

void HandleTransformChanged(Object* receiver, int, MessageData& data)
{
    // The registry takes plain function pointers, hence this forwarder. It reads intValue because
    // the handler is registered with an int parameter.
    static_cast<Rigidbody*>(receiver)->TransformChanged(data.intValue);
}

void HandleAnimatorMove(Object* receiver, int, MessageData& data)
{
    // The data is handed on by reference, so the didApply mark set by AnimatorMove gets back to
    // the sender.
    if (data.pointer != nullptr)
        static_cast<Rigidbody*>(receiver)->AnimatorMove(*static_cast<RootMotionData*>(data.pointer));
}

void BroadcastForceRecreate(Transform* transform)
{
    // Accepts null so that callers can pass GetTransformPtr() unchecked.
    if (transform == nullptr)
        return;
    MessageData none;
    transform->BroadcastEngineMessage(kForceRecreateCollider, none);
}
} // namespace

// The tolerance is on the length, not its square: (0, 0, 0, 1.005) is off by 0.005 and passes, (0,
// 0, 0, 1.02) is off by 0.02 and fails. Infinite or NaN components fail first.
bool IsUnitQuaternion(const Quaternionf& q)
{
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    return std::fabs(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) - 1.0f) < 0.01f;
}

// A wake request goes through only for a dynamic actor that is in a scene. Null is accepted, so
// shapes without a body can use the same path.
void WakeUpActor(kit::RigidDynamic* actor)
{
    if (actor != nullptr && !IsKitKinematic(*actor) && actor->getScene() != nullptr)
        actor->wakeUp();
}

void SetShapeLocalPoseAndWake(kit::Shape& shape, kit::RigidDynamic* actor, const Matrix4x4f& matrix)
{
    // A rotation taken from a matrix can drift from unit length, so it is normalized before it
    // becomes a pose.
    const Quaternionf q = Normalize(MatrixToQuaternion(matrix));
    shape.setLocalPose(kit::Transform(ToKit(matrix.GetPosition()), ToKit(q)));
    WakeUpActor(actor);
}

Rigidbody::Rigidbody(MemoryLabel label)
    : Component(label)
{
    // The entry sits in the physics manager's depth list, and the owner pointer leads from there
    // back to this body.
    m_DepthEntry.owner = this;
}

Rigidbody::~Rigidbody()
{
    // CleanupBeforeDestroy has to come first; it is what releases the actor and unlinks the list
    // entries that point here.
    VELMO_ASSERT(m_Actor == nullptr);
}

Transform* Rigidbody::GetTransformPtr() const
{
    // Null when the component has no game object, for which callers test.
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
}

// --- Actor life

void Rigidbody::Create(bool activate)
{
    // Does nothing if the actor already has the wanted scene membership. Otherwise a new actor
    // replaces the old one, even when the body merely enters or leaves the scene.
    if (m_Actor != nullptr && m_IsInScene == activate)
        return;
    kit::Physics* physics = GetPhysicsSDK();
    // The replacement is made before the old actor is touched, so a failure here leaves the body
    // as it was.
    kit::RigidDynamic* actor = physics != nullptr ? GetPhysicsKitCalls().createRigidDynamic(*physics, kit::Transform()) : nullptr;
    if (actor == nullptr)
        return;
    const PhysicsManager* manager = GetPhysicsManager();
    actor->setSolverIterationCounts(manager != nullptr ? uint32_t(manager->m_SolverIterationCount) : 6u, 1);
    actor->setSleepThreshold(manager != nullptr ? manager->GetSleepThreshold() : 0.005f);
    actor->userData = this;

    if (kit::RigidDynamic* old = m_Actor)
    {
        // Everything worth keeping is read now, because ReleaseActor destroys the old actor a few
        // lines below.
        const kit::Transform massFrame = old->getCMassLocalPose();
        const kit::Vec3 tensor = old->getMassSpaceInertiaTensor();
        const kit::Vec3 velocity = old->getLinearVelocity();
        const kit::Vec3 angular = old->getAngularVelocity();
        uint32_t positionIterations = 0, velocityIterations = 0;
        old->getSolverIterationCounts(positionIterations, velocityIterations);
        const float sleep = old->getSleepThreshold();
        const kit::Transform pose = old->getGlobalPose();
        ReleaseActor(true);
        m_IsInScene = activate;
        m_Actor = actor;
        actor->setGlobalPose(pose, false);
        // A computed tensor needs no copy: SetMass below works it out again from the shapes.
        if (!m_ImplicitInertiaTensor)
        {
            SetInertiaTensorRotation(FromKit(massFrame.q));
            // A freeze zeroed components of the kit's tensor; the one set
            // explicitly is what carries over.
            SetInertiaTensor(m_HasExplicitTensor ? m_ExplicitTensor : FromKit(tensor));
        }
        if (!m_ImplicitCenterOfMass)
            SetCenterOfMass(FromKit(massFrame.p));
        // The setters are used instead of direct kit calls so that frozen axes are zeroed on the
        // new actor too.
        SetVelocity(FromKit(velocity));
        SetAngularVelocity(FromKit(angular));
        // The old actor's own values replace the manager defaults set above, so per-body changes
        // survive the swap.
        actor->setSolverIterationCounts(positionIterations, 1);
        actor->setSleepThreshold(sleep);
        // Comes before SetMass because UpdateMassAndInertia sets nothing but the mass on a
        // kinematic actor.
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        SetCollisionDetectionMode(m_CollisionDetection);
        SetDetectCollisions(m_DetectCollisions);
    }
    else
    {
        m_IsInScene = activate;
        m_Actor = actor;
        // A first actor has no shapes yet to derive inertia from, so it starts with a unit tensor.
        // The tensor is worked out once colliders attach and ask for an update.
        actor->setMassSpaceInertiaTensor(kit::Vec3(1, 1, 1));
        actor->setMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        actor->setActorFlag(kit::kActorDisableGravity, !m_UseGravity);
        actor->setRigidBodyFlag(kit::kRigidBodyKinematic, m_IsKinematic);
    }
    if (activate)
    {
        // The actor joins the scene last, with its pose, mass and flags already in place.
        if (kit::Scene* scene = GetPhysicsScene())
            scene->addActor(*actor);
        // Shapes rebuilt on the new actor need their contact bits written again.
        if (GameObject* gameObject = GetGameObjectPtr())
            ApplyNotificationMask(gameObject->GetNotificationMask());
    }
    // ReleaseActor deleted the interpolation record along with the old actor, so one is made here
    // if it is still wanted.
    UpdateInterpolationRecord();
}

void Rigidbody::ReleaseActor(bool recreateColliders)
{
    dynamic_array<Collider*> colliders;
    if (kit::RigidDynamic* actor = m_Actor)
    {
        {
            // Colliders are gathered before any is cleaned up, since Cleanup can change the
            // actor's shape list. The scope drops the shape pointers before they go stale.
            ShapeList shapes(*actor);
            for (uint32_t i = 0; i < shapes.size(); ++i)
                if (Collider* collider = GetColliderOfShape(shapes[i]))
                    colliders.push_back(collider);
        }
        for (Collider* collider : colliders)
            collider->Cleanup();
        if (m_IsInScene)
            if (kit::Scene* scene = actor->getScene())
                scene->removeActor(*actor, true);
        // The member is cleared before the release so that it never holds a released actor.
        m_Actor = nullptr;
        actor->release();
    }
    // Passing false leaves the colliders without shapes, which is what destruction wants. Create
    // passes true to have them built again for this body.
    if (recreateColliders)
        for (Collider* collider : colliders)
            collider->CreateIfActive(this);
    if (m_InterpolationRecord != nullptr)
    {
        // The record is a node in the manager's list, so it must be unlinked before its memory
        // goes.
        m_InterpolationRecord->link.Unlink();
        delete m_InterpolationRecord;
        m_InterpolationRecord = nullptr;
    }
    // Marks the stored values as applied. A later setter call with the same value then returns
    // early instead of rebuilding the colliders again.
    m_AppliedCollisionDetection = m_CollisionDetection;
    m_AppliedDetectCollisions = m_DetectCollisions;
    m_DepthEntry.Unlink();
}

void Rigidbody::CleanupBeforeDestroy()
{
    // No collider is rebuilt, as the body itself is going away.
    ReleaseActor(false);
    Super::CleanupBeforeDestroy();
}

void Rigidbody::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    const bool active = gameObject != nullptr && gameObject->IsActiveInHierarchy();
    // An inactive object still gets an actor, only outside the scene, so its settings and mass
    // data have somewhere to live.
    Create(active);
    if (m_Actor == nullptr)
        return;
    // With bit 0 of the mode clear, the members may have been overwritten while an actor already
    // existed. Create returns early in that case, so the settings are pushed again here.
    if ((mode & 1) == 0)
    {
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        m_Actor->setLinearDamping(m_Drag);
        m_Actor->setAngularDamping(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        // Loading writes m_CollisionDetection but not the applied copy, and that difference is
        // what makes this setter rebuild the colliders.
        SetCollisionDetectionMode(m_CollisionDetection);
        SetDetectCollisions(m_DetectCollisions);
    }
    UpdateInterpolationRecord();
    if (active)
        SyncPoseFromTransform();
    // The bit has meaning for kinematic bodies; one left from an earlier kinematic phase must not
    // linger.
    if (!m_IsKinematic)
        m_StateBits &= ~kPoseSetThisStep;
    // Colliders awake before the body may have been built without it, so on activation they are
    // told to build again.
    if ((mode & kAwakeActivated) != 0)
        BroadcastForceRecreate(GetTransformPtr());
    UpdateDepthListEntry();
}

void Rigidbody::UpdateDepthListEntry()
{
    // Unlinking first makes repeated calls harmless and moves the entry when the transform's depth
    // has changed. A body outside the scene stays unlisted.
    m_DepthEntry.Unlink();
    Transform* transform = GetTransformPtr();
    if (m_IsInScene && transform != nullptr)
        if (PhysicsManager* manager = GetPhysicsManager())
            manager->AddToDepthList(transform->GetDepth(), m_DepthEntry);
}

void Rigidbody::SyncPoseFromTransform()
{
    Transform* transform = GetTransformPtr();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    const kit::Transform pose(ToKit(transform->GetPosition()), ToKit(Normalize(transform->GetRotation())));
    // A kinematic body gets the pose as its target as well, so an older target cannot carry it
    // away from where it was just placed. Targets are given only while in the scene.
    if (m_IsKinematic)
    {
        if (m_IsInScene)
            m_Actor->setKinematicTarget(pose);
        m_StateBits |= kPoseSetThisStep;
    }
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::CheckConsistency()
{
    Super::CheckConsistency();
    // Raises a stored mass that is too small. The upper limit is applied in SetMass.
    m_Mass = std::max(m_Mass, kMinMass);
}

void Rigidbody::ResetToDefaults()
{
    Super::ResetToDefaults();
    if (m_Actor != nullptr)
    {
        // With an actor, the setters are used where a change has side effects: SetConstraints(0),
        // for one, gives back the tensor components that a freeze had zeroed.
        SetMass(1.0f);
        m_AngularDrag = 0.05f;
        m_Actor->setAngularDamping(0.05f);
        m_Drag = 0.0f;
        m_Actor->setLinearDamping(0.0f);
        SetConstraints(0);
        SetIsKinematic(false);
        WakeUpActor(m_Actor);
        m_Actor->setActorFlag(kit::kActorDisableGravity, false);
        m_UseGravity = true;
        SetCollisionDetectionMode(0);
    }
    else
    {
        m_Drag = 0.0f;
        m_Constraints = 0;
        m_Mass = 1.0f;
        m_AngularDrag = 0.05f;
        m_IsKinematic = false;
        m_UseGravity = true;
        // Both copies change together, so the reset does not look like a pending change to the
        // setters.
        m_CollisionDetection = m_AppliedCollisionDetection = 0;
        m_DetectCollisions = m_AppliedDetectCollisions = true;
    }
    m_Interpolate = 0;
}

void Rigidbody::Deactivate(DeactivateMode mode)
{
    // Pairs recorded for this body are dropped while it is still in its active state.
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->ForgetPairsOfBody(this);
    // Swaps in an actor outside the scene, which carries velocity, mass frame and pose over to the
    // next activation. That would be wasted work when the whole game object is being destroyed.
    if (mode != kDeactivateDestroyGameObject)
        Create(false);
    // ReleaseActor also unlinks the entry, but it does not run when Create is skipped or returns
    // early.
    m_DepthEntry.Unlink();
    Super::Deactivate(mode);
}

void Rigidbody::ApplyNotificationMask(uint32_t mask)
{
    if (m_Actor == nullptr)
        return;
    // Bit 0 wins over bit 1, and its value contains the other: 0x21C00 is 0x21400 plus 0x800. A
    // mask with neither bit turns the contact bits off.
    uint32_t contactBits = 0;
    if (mask & 1u)
        contactBits = 0x21C00;
    else if (mask & 2u)
        contactBits = 0x21400;
    if (mask & 0x200u)
        if (PhysicsManager* manager = GetPhysicsManager())
            manager->PromoteTriggerPairsToStayForBody(this);
    // Shapes are fetched eight at a time to avoid an allocation; ten shapes take two rounds, of 8
    // and 2.
    kit::Shape* shapes[8];
    const uint32_t count = m_Actor->getNbShapes();
    for (uint32_t start = 0; start < count; start += 8)
    {
        const uint32_t got = m_Actor->getShapes(shapes, 8, start);
        for (uint32_t i = 0; i < got; ++i)
        {
            kit::FilterData data = shapes[i]->getSimulationFilterData();
            // The low byte belongs to others and is kept, the rest is replaced. With mask 2, a
            // word0 of 0x10405 becomes 0x21405.
            data.word0 = (data.word0 & 0xFFu) | contactBits;
            shapes[i]->setSimulationFilterData(data);
        }
    }
}

void Rigidbody::UpdateInterpolationRecord()
{
    // Keeps the rule that a record exists exactly when interpolation is on and the body is in the
    // scene. An existing record is kept as it is, so calling this again loses no state.
    if (m_Interpolate != 0 && m_IsInScene)
    {
        if (m_InterpolationRecord != nullptr)
            return;
        m_InterpolationRecord = new InterpolationRecord();
        m_InterpolationRecord->body = this;
        if (PhysicsManager* manager = GetPhysicsManager())
            manager->GetInterpolatedBodies().PushFront(m_InterpolationRecord->link);
        return;
    }
    if (m_InterpolationRecord != nullptr)
    {
        m_InterpolationRecord->link.Unlink();
        delete m_InterpolationRecord;
        m_InterpolationRecord = nullptr;
    }
}

void Rigidbody::RecreateAttachedColliders()
{
    if (m_Actor == nullptr)
        return;
    dynamic_array<Collider*> colliders;
    {
        // The list is collected first because Recreate changes the very shapes being walked.
        ShapeList shapes(*m_Actor);
        for (uint32_t i = 0; i < shapes.size(); ++i)
            if (Collider* collider = GetColliderOfShape(shapes[i]))
                colliders.push_back(collider);
    }
    for (Collider* collider : colliders)
        collider->Recreate();
}

bool Rigidbody::HasNonConvexMeshCollider() const
{
    if (m_Actor == nullptr)
        return false;
    ShapeList shapes(*m_Actor);
    for (uint32_t i = 0; i < shapes.size(); ++i)
    {
        // The cast gives null for other collider types and for shapes without a collider, so both
        // are passed over.
        const MeshCollider* collider = dynamic_cast<const MeshCollider*>(GetColliderOfShape(shapes[i]));
        if (collider != nullptr && !collider->GetConvex())
            return true;
    }
    // A concave collider refused on this body has no shape to be found by;
    // it still has to hear the switch to get one.
    if (GameObject* gameObject = GetGameObjectPtr())
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            const MeshCollider* collider = dynamic_cast<const MeshCollider*>(gameObject->GetComponentPtrAtIndex(i));
            // Having no shape is what the loop above could not see. Disabled colliders are left
            // out, because they lack a shape for a different reason.
            if (collider != nullptr && !collider->GetConvex() && collider->GetShape() == nullptr && collider->GetEnabled())
                return true;
        }
    return false;
}

// --- Properties

void Rigidbody::SetMass(float mass)
{
    m_Mass = std::clamp(mass, kMinMass, kMaxMass);
    // Comparisons with NaN are false, so the clamp would let it through; it becomes the minimum
    // mass instead.
    if (std::isnan(mass))
        m_Mass = kMinMass;
    if (m_Actor == nullptr)
        return;
    // A computed tensor depends on the mass and has to be worked out again, while an explicit one
    // stays as set.
    if (m_ImplicitInertiaTensor)
        UpdateMassAndInertia();
    else
        m_Actor->setMass(m_Mass);
}

void Rigidbody::SetDrag(float drag)
{
    // The member is kept so that Create can give the same damping to a later actor.
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    // The test is against the actor's flag, since the member has just been overwritten and would
    // always match.
    if (m_Actor == nullptr || IsKitKinematic(*m_Actor) == kinematic)
        return;
    // Asked once, before the flag changes, because both directions below depend on the answer.
    const bool meshCollider = HasNonConvexMeshCollider();
    // A dynamic body cannot carry a concave mesh shape, so when leaving kinematic mode the
    // colliders hear of it before the flag is cleared. m_IsKinematic already holds the new value
    // for them to read.
    if (meshCollider && !kinematic && m_IsInScene)
        BroadcastForceRecreate(GetTransformPtr());
    m_Actor->setRigidBodyFlag(kit::kRigidBodyKinematic, kinematic);
    // In the other direction the flag must be set first; only then can a concave collider that was
    // refused before get its shape.
    if (meshCollider && kinematic && m_IsInScene)
        BroadcastForceRecreate(GetTransformPtr());
    UpdateInterpolationRecord();
    // A kinematic actor has been given just a mass, so turning dynamic needs centre and tensor
    // computed now.
    UpdateMassAndInertia();
    // Read back from the actor, so the member reflects what the kit accepted.
    m_IsKinematic = IsKitKinematic(*m_Actor);
    m_StateBits &= ~kPoseSetThisStep;
    if (!m_IsKinematic)
        WakeUpActor(m_Actor);
}

void Rigidbody::SetUseGravity(bool gravity)
{
    if (m_Actor != nullptr)
    {
        // A sleeping body would otherwise hang in place when gravity comes on.
        if (gravity)
            WakeUpActor(m_Actor);
        m_Actor->setActorFlag(kit::kActorDisableGravity, !gravity);
    }
    m_UseGravity = gravity;
}

void Rigidbody::SetCollisionDetectionMode(int32_t mode)
{
    // Compares with the applied value, not the stored one, so that a mode written directly by
    // loading still counts as a change. SetDetectCollisions follows the same scheme.
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = m_AppliedCollisionDetection = mode;
    RecreateAttachedColliders();
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (detect == m_AppliedDetectCollisions)
        return;
    m_DetectCollisions = m_AppliedDetectCollisions = detect;
    RecreateAttachedColliders();
}

void Rigidbody::SetInterpolation(uint8_t mode)
{
    m_Interpolate = mode;
    UpdateInterpolationRecord();
}

void Rigidbody::SetCenterOfMass(const Vector3f& centre)
{
    m_ImplicitCenterOfMass = false;
    if (m_Actor == nullptr)
        return;
    // Only the position part of the mass frame is replaced; its rotation stays. If the tensor is
    // computed, the update below works it out about the new centre.
    kit::Transform frame = m_Actor->getCMassLocalPose();
    frame.p = ToKit(centre);
    m_Actor->setCMassLocalPose(frame);
    UpdateMassAndInertia();
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    // Setting the rotation alone also ends automatic computation of the tensor.
    // UpdateMassAndInertia then puts back the actor's current tensor, as there is no explicit one
    // to use.
    m_ImplicitInertiaTensor = false;
    if (m_Actor == nullptr)
        return;
    kit::Transform frame = m_Actor->getCMassLocalPose();
    frame.q = ToKit(rotation);
    m_Actor->setCMassLocalPose(frame);
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
    m_ImplicitInertiaTensor = false;
    // Written as a negated test so that NaN is refused along with zero and negative components.
    if (!(tensor.x > kMinTensorComponent && tensor.y > kMinTensorComponent && tensor.z > kMinTensorComponent))
    {
        ErrorStringObject(kTensorNotPositive, GetInstanceID());
        return;
    }
    // The copy is needed because a rotation freeze writes zeros into the actor's own tensor.
    m_ExplicitTensor = tensor;
    m_HasExplicitTensor = true;
    if (m_Actor != nullptr)
        m_Actor->setMassSpaceInertiaTensor(ToKit(tensor));
}

void Rigidbody::SetConstraints(int32_t bits)
{
    if (bits == m_Constraints)
        return;
    // The axes being released: going from X and Y frozen to X alone leaves Y here.
    const int32_t cleared = m_Constraints & ~bits;
    m_Constraints = bits;
    if (m_Actor == nullptr)
        return;
    // A sleeping body would not start to move along the axis just released.
    if (cleared != 0)
        WakeUpActor(m_Actor);
    // The restore comes first and the update then freezes what is still locked. With a computed
    // centre and a solid shape, an explicit tensor (2, 3, 4) with X and Y frozen reads (0, 0, 4);
    // releasing Y gives (2, 3, 4) and then (0, 3, 4).
    if ((cleared & kFreezeRotation) != 0)
        RestoreUnfrozenTensor();
    UpdateMassAndInertia();
}

void Rigidbody::RestoreUnfrozenTensor()
{
    // A computed tensor is recomputed by UpdateMassAndInertia; an explicit one
    // would stay zeroed on the axes the freeze locked.
    if (!m_ImplicitInertiaTensor && m_HasExplicitTensor)
        m_Actor->setMassSpaceInertiaTensor(ToKit(m_ExplicitTensor));
}

void Rigidbody::UpdateMassAndInertia()
{
    if (m_Actor == nullptr)
        return;
    if (IsKitKinematic(*m_Actor))
    {
        m_Actor->setMass(m_Mass);
        return;
    }
    // With both centre and tensor set explicitly, there is nothing to compute.
    if (!m_ImplicitCenterOfMass && !m_ImplicitInertiaTensor)
        return;
    bool anySolid = false;
    {
        ShapeList shapes(*m_Actor);
        // Triggers add no mass, so one shape that is not a trigger is enough to compute from.
        for (uint32_t i = 0; i < shapes.size(); ++i)
            anySolid = anySolid || (shapes[i]->getFlags() & kit::kShapeTrigger) == 0;
    }
    // With no solid shape there is no volume to derive anything from, so the computed parts fall
    // back to the body origin and a unit tensor. Explicit parts are left alone.
    if (!anySolid)
    {
        if (m_ImplicitCenterOfMass)
        {
            kit::Transform frame = m_Actor->getCMassLocalPose();
            frame.p = kit::Vec3(0, 0, 0);
            m_Actor->setCMassLocalPose(frame);
        }
        if (m_ImplicitInertiaTensor)
        {
            m_Actor->setMass(m_Mass);
            m_Actor->setMassSpaceInertiaTensor(kit::Vec3(1, 1, 1));
            // The unit tensor has just overwritten the zeros of frozen axes.
            if (m_Constraints != 0)
                ApplyConstraints();
        }
        return;
    }
    // Saved because the kit call below writes both the mass frame and the tensor.
    const kit::Transform frame = m_Actor->getCMassLocalPose();
    const kit::Vec3 tensor = m_Actor->getMassSpaceInertiaTensor();
    kit::RigidBodyExt::setMassAndUpdateInertia(*m_Actor, m_Mass, m_ImplicitCenterOfMass ? nullptr : &frame.p, false);
    // Puts the rotation and tensor back but keeps the centre that the call has just set. The
    // explicit copy is preferred, since the saved tensor may hold zeros from a freeze.
    if (!m_ImplicitInertiaTensor)
    {
        kit::Transform restored = m_Actor->getCMassLocalPose();
        restored.q = frame.q;
        m_Actor->setCMassLocalPose(restored);
        m_Actor->setMassSpaceInertiaTensor(m_HasExplicitTensor ? ToKit(m_ExplicitTensor) : tensor);
    }
    if (m_Constraints != 0)
        ApplyConstraints();
}

void Rigidbody::ApplyConstraints()
{
    Transform* transform = GetTransformPtr();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    const kit::Transform frame = m_Actor->getCMassLocalPose();
    const Vector3f c = FromKit(frame.p);
    const Quaternionf r = FromKit(frame.q);
    const Vector3f P = transform->GetPosition();
    const Quaternionf Q = transform->GetRotation();
    const kit::Transform pose = m_Actor->getGlobalPose();
    const Vector3f p = FromKit(pose.p);
    const Quaternionf q = FromKit(pose.q);
    Vector3f v = FromKit(m_Actor->getLinearVelocity());

    // Frozen axes are pinned at the centre of mass, not at the body origin. The held centre comes
    // from the Transform, the simulated one from the actor.
    const Vector3f held = P + RotateVectorByQuat(Q, c);
    const Vector3f simulated = p + RotateVectorByQuat(q, c);
    Vector3f centre = simulated;
    const int32_t positionBits[3] = {kFreezePositionX, kFreezePositionY, kFreezePositionZ};
    for (int axis = 0; axis < 3; ++axis)
    {
        if ((m_Constraints & positionBits[axis]) == 0)
            continue;
        // With Y frozen, the Transform at height 2, the actor sunk to 1.9 and the centre at the
        // origin, the centre returns to 2 and the vertical speed becomes 0.
        centre[axis] = held[axis];
        v[axis] = 0.0f;
    }
    // Velocities are not written to a kinematic body, which moves by its target.
    if (!m_IsKinematic)
        m_Actor->setLinearVelocity(ToKit(v), false);

    if ((m_Constraints & kFreezeRotation) != 0)
    {
        const Vector3f w = FromKit(m_Actor->getAngularVelocity());
        Vector3f tensor = FromKit(m_Actor->getMassSpaceInertiaTensor());
        // Combines the body's rotation with that of the mass frame, because the tensor components
        // lie along the axes of the mass frame. The angular velocity is turned into that frame,
        // zeroed per axis and turned back.
        const Quaternionf m = q * r;
        Vector3f local = RotateVectorByQuat(Conjugate(m), w);
        const int32_t rotationBits[3] = {kFreezeRotationX, kFreezeRotationY, kFreezeRotationZ};
        bool changed = false;
        for (int axis = 0; axis < 3; ++axis)
        {
            // An axis that is already zero is skipped, so repeated calls neither rewrite the
            // tensor nor wake the body.
            if ((m_Constraints & rotationBits[axis]) == 0 || !(tensor[axis] > 0.0f))
                continue;
            tensor[axis] = 0.0f;
            local[axis] = 0.0f;
            changed = true;
        }
        if (changed)
        {
            m_Actor->setMassSpaceInertiaTensor(ToKit(tensor));
            if (!m_IsKinematic)
                m_Actor->setAngularVelocity(ToKit(RotateVectorByQuat(m, local)), true);
        }
    }
    // Steps back from the centre of mass to the body origin. With no position axis frozen, this
    // gives the actor's own position again.
    const Vector3f position = centre - RotateVectorByQuat(q, c);
    m_Actor->setGlobalPose(kit::Transform(ToKit(position), pose.q), false);
}

// --- State

Vector3f Rigidbody::GetPosition() const
{
    // The getters read the live actor and fall back to zero or identity when there is none.
    return m_Actor != nullptr ? FromKit(m_Actor->getGlobalPose().p) : Vector3f(0, 0, 0);
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getGlobalPose().q) : Quaternionf::identity;
}

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getLinearVelocity()) : Vector3f(0, 0, 0);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getAngularVelocity()) : Vector3f(0, 0, 0);
}

float Rigidbody::GetActorMass() const
{
    // The mass held by the actor, which is 0 without one even though m_Mass still has a value.
    return m_Actor != nullptr ? m_Actor->getMass() : 0.0f;
}

bool Rigidbody::IsSleeping() const
{
    return m_Actor != nullptr && m_Actor->isSleeping();
}

void Rigidbody::SetTeleported()
{
    // Marks the move as a jump, so that it can be told apart from simulated motion when poses are
    // interpolated.
    if (m_InterpolationRecord != nullptr)
        m_InterpolationRecord->teleported = 1;
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (m_Actor == nullptr)
        return;
    // Frozen axes are dropped before the value reaches the actor: (3, 4, 5) with Y frozen is set
    // as (3, 0, 5).
    Vector3f v = velocity;
    if (m_Constraints & kFreezePositionX)
        v.x = 0.0f;
    if (m_Constraints & kFreezePositionY)
        v.y = 0.0f;
    if (m_Constraints & kFreezePositionZ)
        v.z = 0.0f;
    m_Actor->setLinearVelocity(ToKit(v), true);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Actor == nullptr)
        return;
    Vector3f w = velocity;
    if (m_Constraints & kFreezeRotationX)
        w.x = 0.0f;
    if (m_Constraints & kFreezeRotationY)
        w.y = 0.0f;
    if (m_Constraints & kFreezeRotationZ)
        w.z = 0.0f;
    m_Actor->setAngularVelocity(ToKit(w), true);
}

void Rigidbody::MoveKinematicPosition(const Vector3f& position)
{
    if (!m_IsInScene || m_Actor == nullptr)
        return;
    kit::Transform base;
    // Starts from a target that is already pending, so a rotation requested earlier in the same
    // step is not lost. Without one, the current pose supplies the rotation.
    if (!m_Actor->getKinematicTarget(base))
        base = m_Actor->getGlobalPose();
    base.p = ToKit(position);
    m_Actor->setKinematicTarget(base);
}

void Rigidbody::MoveKinematicRotation(const Quaternionf& rotation)
{
    if (!m_IsInScene || m_Actor == nullptr)
        return;
    kit::Transform base;
    // The mirror case: a pending position is kept while the rotation changes.
    if (!m_Actor->getKinematicTarget(base))
        base = m_Actor->getGlobalPose();
    base.q = ToKit(rotation);
    m_Actor->setKinematicTarget(base);
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    kit::Transform pose = m_Actor->getGlobalPose();
    pose.p = ToKit(position);
    if (m_IsKinematic)
    {
        // The target moves along with the pose, so that one set earlier cannot pull the body back.
        MoveKinematicPosition(position);
        m_StateBits &= ~kPoseSetThisStep;
    }
    else
        SetTeleported();
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    // Checked before the actor, so a bad rotation is reported even when there is none. The body is
    // left unchanged.
    if (!IsUnitQuaternion(rotation))
    {
        ErrorStringObject(kRotationNotUnit, GetInstanceID());
        return;
    }
    if (m_Actor == nullptr)
        return;
    kit::Transform pose = m_Actor->getGlobalPose();
    pose.q = ToKit(rotation);
    if (m_IsKinematic)
    {
        MoveKinematicRotation(rotation);
        m_StateBits &= ~kPoseSetThisStep;
    }
    else
        SetTeleported();
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (!IsUnitQuaternion(rotation))
    {
        ErrorStringObject(kRotationNotUnit, GetInstanceID());
        return;
    }
    if (m_Actor == nullptr)
        return;
    // A kinematic body turns through its target alone, without the immediate pose change that
    // SetRotation makes.
    if (m_IsKinematic)
    {
        MoveKinematicRotation(rotation);
        m_StateBits &= ~kPoseSetThisStep;
        return;
    }
    kit::Transform pose = m_Actor->getGlobalPose();
    pose.q = ToKit(rotation);
    // Unlike SetRotation, a dynamic body is not marked as teleported here.
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    // A zero force returns early, since adding it would still wake the body.
    if (!m_IsInScene || m_Actor == nullptr || (force.x == 0.0f && force.y == 0.0f && force.z == 0.0f) ||
        IsKitKinematic(*m_Actor))
        return;
    kit::ForceMode kitMode = kit::ForceMode::Force;
    Vector3f vector = force;
    switch (mode)
    {
        case kImpulse:
            kitMode = kit::ForceMode::Impulse;
            break;
        case kVelocityChange:
            // Multiplying by the mass cancels the division the solver makes: a change of 3 on mass
            // 2 is sent as an impulse of 6 and yields 3. Acceleration works the same way as a
            // continuous force.
            kitMode = kit::ForceMode::Impulse;
            vector = force * m_Mass;
            break;
        case kAcceleration:
            vector = force * m_Mass;
            break;
        // An unlisted mode acts as a plain force.
        default:
            break;
    }
    m_Actor->addForce(ToKit(vector), kitMode, true);
}

// --- Message handlers

void Rigidbody::TransformChanged(int changeMask)
{
    if (m_Actor == nullptr)
        return;
    const PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && !manager->GetRigidbodyTransformMessages())
        return;
    const bool switchOn = manager == nullptr || manager->m_TransformMessagesEnabled;
    // With the switch off, an awake dynamic body ignores the Transform and stays under the
    // simulation's control. Kinematic and sleeping bodies still follow it.
    if (!m_IsKinematic && !switchOn && !m_Actor->isSleeping())
        return;
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
        return;
    const bool animated = (changeMask & 16) != 0;
    kit::Transform pose = m_Actor->getGlobalPose();
    // A kinematic body animated with physics moves through its target only;
    // every other change teleports the actor.
    auto apply = [&](auto moveTarget) {
        if (m_IsKinematic)
        {
            if (!animated)
                m_Actor->setGlobalPose(pose, true);
            moveTarget();
            m_StateBits |= kPoseSetThisStep;
        }
        else
        {
            m_Actor->setGlobalPose(pose, true);
            SetTeleported();
        }
    };
    // Bit 1 stands for position, 2 for rotation, and 8 is handled as both. So 3 and 8 take the
    // whole pose, 17 is an animated position change, and 4 alone matches no branch.
    if (((changeMask & 1) && (changeMask & 2)) || (changeMask & 8))
    {
        // The pose must be filled in before apply runs, because the lambdas capture it by
        // reference.
        pose = kit::Transform(ToKit(transform->GetPosition()), ToKit(Normalize(transform->GetRotation())));
        apply([&] {
            if (m_IsInScene)
                m_Actor->setKinematicTarget(pose);
        });
    }
    else if (changeMask & 2)
    {
        const Quaternionf rotation = Normalize(transform->GetRotation());
        // Only the changed half comes from the Transform; the other half stays as the actor has
        // it.
        pose.q = ToKit(rotation);
        apply([&] { MoveKinematicRotation(rotation); });
    }
    else if (changeMask & 1)
    {
        const Vector3f position = transform->GetPosition();
        pose.p = ToKit(position);
        apply([&] { MoveKinematicPosition(position); });
    }
}

void Rigidbody::AnimatorMove(RootMotionData& motion)
{
    // The didApply mark lets one receiver consume the motion; a second would move the object
    // twice.
    if (m_Actor == nullptr || motion.didApply)
        return;
    if (m_IsKinematic)
    {
        // The position is relative to the actor, whereas the rotation is an absolute target.
        SetPosition(GetPosition() + motion.deltaPosition);
        SetRotation(motion.targetRotation);
    }
    else
    {
        const Quaternionf q = GetRotation();
        const Quaternionf toLocal = Conjugate(q);
        // Speeds are blended in the body's own frame, so vertical here means along the body's up
        // axis.
        const float verticalSpeed = RotateVectorByQuat(toLocal, GetVelocity()).y;
        const float inverseDelta = GetPhysicsFrameTime().inverseDeltaTime;
        // Turns the step into a speed: 0.1 units at 50 steps per second is 5 units per second.
        const Vector3f a = RotateVectorByQuat(toLocal, motion.deltaPosition * inverseDelta);
        const float weight = motion.gravityWeight;
        // A weight of 1 keeps the body's own vertical speed and 0 takes the animation's. With
        // 0.25, own speed -4 and animated speed 2, the result is -1 + 1.5 = 0.5.
        const Vector3f local(a.x, weight * verticalSpeed + (1.0f - weight) * a.y, a.z);
        if ((m_Actor->getActorFlags() & kit::kActorDisableGravity) == 0)
        {
            const PhysicsManager* manager = GetPhysicsManager();
            const Vector3f gravity = manager != nullptr ? manager->m_Gravity : Vector3f(0, -9.81f, 0);
            // Cancels the share of gravity the animation replaces; a force, so
            // it scales with the mass for every body to follow the animation.
            AddForce(gravity * (-(1.0f - weight) * m_Mass), kForce);
        }
        // Goes through the setter, so frozen position axes stay at rest even under animation.
        SetVelocity(RotateVectorByQuat(q, local));
        MoveRotation(motion.targetRotation);
    }
    motion.didApply = true;
}

void Rigidbody::RegisterMessageHandlers()
{
    // The parameter kind has to match the field the handler reads: intValue for the first, pointer
    // for the second.
    RegisterMessageHandler(kClassRigidbody, kOnTransformChanged, &HandleTransformChanged, kMessageParamInt);
    RegisterMessageHandler(kClassRigidbody, kOnAnimatorMoveBuiltin, &HandleAnimatorMove, kMessageParamRootMotion);
}

// --- Stored form

template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 1 stored a single freeze flag in place of the constraint bits. The order and names
    // of the calls below form the stored layout.
    transfer.SetVersion(2);
    transfer.Transfer(m_Mass, "m_Mass", 0x800);
    transfer.Transfer(m_Drag, "m_Drag", 0x800);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", 0x800);
    transfer.Transfer(m_UseGravity, "m_UseGravity", 0x800);
    transfer.Transfer(m_IsKinematic, "m_IsKinematic", 0);
    transfer.Transfer(m_Interpolate, "m_Interpolate", 0);
    // Pads after the small fields above, so that the 32-bit constraints start aligned.
    transfer.Align();
    // Only the transfer type that can meet older data compiles the conversion.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        if (transfer.IsOldVersion(1))
        {
            bool freezeRotation = false;
            transfer.Transfer(freezeRotation, "m_FreezeRotation", 0);
            // The old flag froze all rotation or none, so true becomes the three rotation bits
            // together.
            m_Constraints = freezeRotation ? kFreezeRotation : 0;
        }
        else
            transfer.Transfer(m_Constraints, "m_Constraints", 0x400001);
    }
    else
        transfer.Transfer(m_Constraints, "m_Constraints", 0x400001);
    // Writes the stored mode alone; InitializeAfterLoad later compares it with the applied one and
    // rebuilds the colliders if they differ.
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection", 0);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Rigidbody)

// --- The colliders' view of a body

namespace
{
Rigidbody* FindBodyOnGameObject(GameObject& gameObject)
{
    // The lookup matches the exact class ID, which is what makes the static cast valid.
    return static_cast<Rigidbody*>(gameObject.FindComponentExactClassID(kClassRigidbody));
}

kit::RigidActor* CreateBodyActor(Rigidbody& body)
{
    // Returns null if no actor could be made, so the caller has to test the result.
    body.Create(true);
    return body.GetActor();
}

// Plain functions, because the binding table holds function pointers and not member functions.
Component* BodyAsComponent(Rigidbody& body) { return &body; }
int BodyCollisionDetection(Rigidbody& body) { return body.GetCollisionDetectionMode(); }
bool BodyDetectCollisions(Rigidbody& body) { return body.GetDetectCollisions(); }
void BodyUpdateMass(Rigidbody& body) { body.UpdateMassAndInertia(); }
uint32_t BodyNotificationMask(Rigidbody& body)
{
    GameObject* gameObject = body.GetGameObjectPtr();
    // Without a game object nobody listens, so no notification bits are asked for.
    return gameObject != nullptr ? gameObject->GetNotificationMask() : 0;
}

void InitializeRigidbodyClass()
{
    RegisterObjectClass<Rigidbody>();
    BindRigidbodyToColliders();
}
} // namespace

void BindRigidbodyToColliders()
{
    // The table must be filled before colliders look for a body through it, so this runs as part
    // of class initialization.
    RigidbodyBinding& binding = GetRigidbodyBinding();
    binding.findOnGameObject = &FindBodyOnGameObject;
    binding.create = &CreateBodyActor;
    binding.asComponent = &BodyAsComponent;
    binding.getCollisionDetection = &BodyCollisionDetection;
    binding.getDetectCollisions = &BodyDetectCollisions;
    binding.updateMassAndInertia = &BodyUpdateMass;
    binding.getNotificationMask = &BodyNotificationMask;
}

void RegisterRigidbodyClassCallbacks()
{
    // Only hands over the callbacks; the class itself is registered when the initializer runs.
    RegisterClassCallbacks(kClassRigidbody, &InitializeRigidbodyClass, &Rigidbody::RegisterMessageHandlers, nullptr,
                           nullptr);
}
