/*
 * Keeps the kit shape of a collider in step with its game object, hierarchy and settings. Shapes
 * are made in CreateWithGeometry, which picks a body's actor or makes a static one, and
 * CreateShape then fills in material, filter data and flags. Later changes of layer, pose, trigger
 * state or notification mask edit the live shape in place, while a change of owning body rebuilds
 * it. An actor's userData is the body, or null for a static actor, and that test decides who owns
 * the actor and how poses are written. Rigid-body code is called through one shared function
 * table.
 */
#include "Runtime/Physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
// Zero-initialised, so each entry is null until someone fills the table through
// GetRigidbodyBinding. The code below tests an entry before calling it.
RigidbodyBinding s_RigidbodyBinding = {};

// Only a starting set: CreateShape calls ApplyShapeFlags before it returns, and that settles the
// simulation, query and trigger bits.
constexpr uint8_t kShapeFlagsAtCreation = kit::kShapeSimulation | kit::kShapeSceneQuery | kit::kShapeVisualization;
const char* const kCouldNotCreateActor =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

// Takes only rotation and translation, as a kit pose has no place for scale. The quaternion is
// normalised because matrix products leave small rounding errors and a pose needs a unit rotation.
kit::Transform ToKitPose(const Matrix4x4f& m)
{
    const Quaternionf q = Normalize(MatrixToQuaternion(m));
    const Vector3f p = m.GetPosition();
    return kit::Transform(kit::Vec3(p.x, p.y, p.z), kit::Quat(q.x, q.y, q.z, q.w));
}

// Null covers both a missing actor and a static one. The cast from void* adjusts nothing, so
// userData must have been stored as a Rigidbody pointer and not as one of its bases.
Rigidbody* BodyOfActor(const kit::RigidActor* actor)
{
    return actor != nullptr ? static_cast<Rigidbody*>(actor->userData) : nullptr;
}

// The material the shape gets: no physics-material class is registered, so
// no reference can resolve to one with a kit material and every shape takes
// the kit's default material.
kit::Material* ResolveKitMaterial(InstanceID material)
{
    (void)material;
    return GetKitDefaultMaterial();
}

void HandleLayersChanged(Object* receiver, int, MessageData&)
{
    static_cast<Collider*>(receiver)->LayersChanged();
}

void HandleForceRecreate(Object* receiver, int, MessageData&)
{
    static_cast<Collider*>(receiver)->ForceRecreate();
}

void HandleTransformChanged(Object* receiver, int, MessageData& data)
{
    // Poses the physics writes itself are not pushed back into the shapes.
    const PhysicsManager* manager = GetPhysicsManager();
    // While the flag is off the whole message is dropped, including its parent and scale bits.
    // Without a manager it goes through.
    if (manager != nullptr && !manager->m_TransformMessagesEnabled)
        return;
    static_cast<Collider*>(receiver)->TransformChanged(data.intValue);
}

} // namespace

// The handlers cast their receiver to Collider unchecked, so they may be registered only for this
// class and those derived from it. The transform handler alone reads a parameter, the change mask
// in intValue, hence its extra argument.
void RegisterColliderMessageHandlers()
{
    RegisterMessageHandler(kClassCollider, kOnLayersChanged, &HandleLayersChanged);
    RegisterMessageHandler(kClassCollider, kForceRecreateCollider, &HandleForceRecreate);
    RegisterMessageHandler(kClassCollider, kOnTransformChanged, &HandleTransformChanged, kMessageParamInt);
}

RigidbodyBinding& GetRigidbodyBinding()
{
    return s_RigidbodyBinding;
}

Component* RigidbodyComponent(Rigidbody* body)
{
    return body != nullptr && s_RigidbodyBinding.asComponent != nullptr ? s_RigidbodyBinding.asComponent(*body) : nullptr;
}

// Any missing link gives null: no body, an unfilled table entry or no game object. Callers then
// leave the shape's local pose alone.
Transform* RigidbodyTransform(Rigidbody* body)
{
    Component* component = RigidbodyComponent(body);
    GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
}

Collider* GetColliderOfShape(const kit::Shape* shape)
{
    return shape != nullptr ? static_cast<Collider*>(shape->userData) : nullptr;
}

Collider::Collider(MemoryLabel label)
    : Component(label)
{
    const PhysicsManager* manager = GetPhysicsManager();
    // Copied once and given to each shape made later. Nothing below refreshes it from the manager,
    // and it is not part of the stored form.
    m_ContactOffset = manager != nullptr ? manager->GetDefaultContactOffset() : kDefaultContactOffset;
}

Collider::~Collider()
{
    // Cleanup runs before destruction; a shape left here would name a dead collider.
    VELMO_ASSERT(m_Shape == nullptr);
}

Transform* Collider::GetTransformPtr() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
}

// --- Ignore list

bool Collider::IsIgnoring(const Collider* other) const
{
    return std::binary_search(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
}

// The lower bound is the place that keeps the pointer order IsIgnoring's binary search relies on.
// With A < B < C, adding B to {A, C} gives {A, B, C}, and adding B again finds it there and does
// nothing. Having no duplicates lets Deactivate erase a single entry.
void Collider::AddIgnoredCollider(const Collider* other)
{
    if (other == nullptr)
        return;
    auto at = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
    if (at == m_IgnoredColliders.end() || *at != other)
        m_IgnoredColliders.insert(at, other);
}

// --- Binding to a body or a static actor

Rigidbody* Collider::FindAttachedRigidbody(Rigidbody* skip) const
{
    const RigidbodyBinding& binding = s_RigidbodyBinding;
    if (binding.findOnGameObject == nullptr)
        return nullptr;
    // The walk starts at the collider's own transform, so a body on the same object wins over one
    // on an ancestor.
    for (Transform* transform = GetTransformPtr(); transform != nullptr; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        if (owner == nullptr)
            continue;
        Rigidbody* body = binding.findOnGameObject(*owner);
        // An inactive or skipped body does not end the search. If the parent has body B and the
        // grandparent has body A, skipping B yields A, so a caller can rehang the shape as if B
        // were gone.
        if (body != nullptr && body != skip && owner->IsActiveInHierarchy())
            return body;
    }
    return nullptr;
}

// Asks the shape's actor, not the hierarchy, so it names the body the shape really hangs on. After
// a change of parent the two can differ until TransformChanged has run.
Rigidbody* Collider::GetRigidbody() const
{
    return m_Shape != nullptr ? BodyOfActor(m_Shape->getActor()) : nullptr;
}

// Any old shape must be gone by now, as CreateShape overwrites m_Shape without releasing it.
void Collider::CreateWithGeometry(const kit::Geometry& geometry, Rigidbody* skip)
{
    const RigidbodyBinding& binding = s_RigidbodyBinding;
    if (Rigidbody* body = FindAttachedRigidbody(skip))
    {
        // When a body is found but has no actor, the collider does not fall back to a static one:
        // it logs and stays without a shape.
        kit::RigidActor* actor = binding.create != nullptr ? binding.create(*body) : nullptr;
        if (actor == nullptr)
        {
            ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
            return;
        }
        // A missing entry counts as mode 0. Modes 1 and 2 switch on continuous detection for the
        // whole actor and others switch it off; CreateShape also turns 1 and 2 into filter bits
        // for this shape.
        const int mode = binding.getCollisionDetection != nullptr ? binding.getCollisionDetection(*body) : 0;
        if (actor->getConcreteType() == kit::ConcreteType::RigidDynamic)
            static_cast<kit::RigidDynamic*>(actor)->setRigidBodyFlag(kit::kRigidBodyEnableCCD, mode == 1 || mode == 2);
        // Without the entry, detection counts as on.
        const bool detect = binding.getDetectCollisions == nullptr || binding.getDetectCollisions(*body);
        CreateShape(geometry, *actor, mode, !detect);
        Matrix4x4f local;
        if (Transform* bodyTransform = RigidbodyTransform(body); bodyTransform != nullptr && ComputeLocalPose(*bodyTransform, local))
            m_Shape->setLocalPose(ToKitPose(local));
        // Comes after the local pose is set, because mass properties depend on where the shape
        // sits on the body.
        UpdateRigidbodyMass();
        return;
    }

    kit::Physics* physics = GetPhysicsSDK();
    kit::RigidStatic* actor = physics != nullptr ? GetPhysicsKitCalls().createRigidStatic(*physics, kit::Transform()) : nullptr;
    if (actor == nullptr)
    {
        ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
        return;
    }
    // Must precede CreateShape, which reads userData to choose between the static and dynamic
    // filter bits.
    actor->userData = nullptr;
    CreateShape(geometry, *actor, 0, false);
    if (m_Shape == nullptr)
    {
        // The collider reaches its static actor only through m_Shape, so without a shape Cleanup
        // could never find this actor and it would leak.
        actor->release();
        return;
    }
    // The pose is written before the actor joins the scene, so the scene first sees it in its
    // final place and not at the default pose. It needs the shape, through which it finds the
    // actor.
    MoveStaticActor();
    if (kit::Scene* scene = GetPhysicsScene())
        scene->addActor(*actor);
    if (GameObject* gameObject = GetGameObjectPtr())
        ApplyNotificationMask(gameObject->GetNotificationMask());
}

void Collider::CreateShape(const kit::Geometry& geometry, kit::RigidActor& actor, int detectionMode, bool detectionOff)
{
    kit::Material* material = ResolveKitMaterial(m_Material);
    kit::Shape* shape = actor.createShape(geometry, &material, 1, kShapeFlagsAtCreation);
    if (shape == nullptr)
        return;
    shape->userData = this;
    // Set before ApplyShapeFlags below, which works on m_Shape.
    m_Shape = shape;

    GameObject* gameObject = GetGameObjectPtr();
    const uint32_t layer = gameObject != nullptr ? gameObject->GetLayer() : 0;
    uint32_t mask = gameObject != nullptr ? gameObject->GetNotificationMask() : 0;
    Rigidbody* body = BodyOfActor(&actor);
    // The masks are joined, so a report wanted by either the collider's object or the body is
    // asked for.
    if (body != nullptr && s_RigidbodyBinding.getNotificationMask != nullptr)
        mask |= s_RigidbodyBinding.getNotificationMask(*body);
    // The layer fills the low byte and the report bits lie above it. ApplyNotificationMask and
    // LayersChanged each replace one part and keep the other, so a layer must stay below 256.
    const uint32_t word0 = layer | ContactReportBits(mask);
    uint32_t word2 = body != nullptr ? kFilterActorDynamic : kFilterActorStatic;
    if (detectionMode == 1)
        word2 |= kFilterContinuous;
    else if (detectionMode == 2)
        word2 |= kFilterContinuousDynamic;
    kit::FilterData simulation(word0, 0, word2, 0);
    SetColliderPointer(simulation, this);
    // Queries get the same layer word but no actor kind or detection bits.
    kit::FilterData query(word0, 0, 0, 0);
    SetColliderPointer(query, this);
    shape->setSimulationFilterData(simulation);
    shape->setQueryFilterData(query);
    ApplyShapeFlags();
    shape->setRestOffset(0.0f);
    shape->setContactOffset(m_ContactOffset);
    kit::FilterData data = shape->getSimulationFilterData();
    // Only this one bit changes; the actor kind and continuous bits written above are kept.
    data.word2 = detectionOff ? (data.word2 | kFilterDetectionOff) : (data.word2 & ~uint32_t(kFilterDetectionOff));
    shape->setSimulationFilterData(data);
}

// Works out the flags from the trigger setting, the actor type and the geometry, so the shape must
// already be attached. They are gathered in a local and written with one call, so the kit sees
// only the finished set.
void Collider::ApplyShapeFlags()
{
    uint8_t flags = m_Shape->getFlags();
    if (m_IsTrigger)
        flags = uint8_t((flags & ~7u) | kit::kShapeSceneQuery | kit::kShapeTrigger);
    else
    {
        // Meshes and height fields on a moving body take no part in the simulation.
        const kit::RigidActor* actor = m_Shape->getActor();
        const kit::GeometryType type = m_Shape->getGeometryType();
        const bool dynamic = actor != nullptr && actor->getConcreteType() == kit::ConcreteType::RigidDynamic;
        // The cast is valid only because dynamic is tested first. The kinematic flag is read at
        // this moment, so a mesh shape on a body that changes it later keeps its old flags until
        // this runs again.
        const bool kinematic =
            dynamic && (static_cast<const kit::RigidDynamic*>(actor)->getRigidBodyFlags() & uint8_t(kit::kRigidBodyKinematic));
        const bool meshLike = type == kit::GeometryType::TriangleMesh || type == kit::GeometryType::HeightField;
        if (dynamic && meshLike && !kinematic)
            flags = uint8_t(flags & ~kit::kShapeSimulation);
        else
            flags = uint8_t(flags | kit::kShapeSimulation);
        flags = uint8_t((flags & ~kit::kShapeTrigger) | kit::kShapeSceneQuery);
    }
    m_Shape->setFlags(flags);
}

// Leaves the body's scale out, since the shape's size already holds world scale. For a body at the
// origin with scale 2 and a child at local x = 2, the child is at world x = 4 and the pose gets 4,
// not 2.
bool Collider::ComputeLocalPose(const Transform& bodyTransform, Matrix4x4f& out) const
{
    const Transform* own = GetTransformPtr();
    if (own == nullptr)
        return false;
    const Matrix4x4f local = bodyTransform.GetWorldToLocalMatrixNoScale() * GetShapeWorldMatrix(*own);
    bool finite = true;
    // The rotation part is checked here and the translation column below. The first three entries
    // of the bottom row are not tested.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            finite = finite && std::isfinite(local.Get(row, column));
    for (int row = 0; row < 4; ++row)
        finite = finite && std::isfinite(local.Get(row, 3));
    if (!finite)
    {
        const core_string path = GetHierarchyPathForMessage(const_cast<Collider*>(this));
        const core_string message =
            core_string("Infinity or NaN floating point numbers appear when calculating the transform matrix for a Collider. ") + path;
        ErrorStringObject(message.c_str(), GetInstanceID());
        return false;
    }
    out = local;
    return true;
}

// Both the local pose on a body and the global pose of a static actor come from this matrix, so an
// override moves the shape in both cases.
Matrix4x4f Collider::GetShapeWorldMatrix(const Transform& transform) const
{
    Matrix4x4f m;
    m.SetTR(transform.GetPosition(), transform.GetRotation());
    return m;
}

// The actor's pose serves as the shape's world pose, because the static path sets no local pose.
// It does not check the actor's kind: called for a shape on a body, it would move the whole body.
void Collider::MoveStaticActor()
{
    const Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    m_Shape->getActor()->setGlobalPose(ToKitPose(GetShapeWorldMatrix(*transform)), true);
}

// --- Life cycle

void Collider::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    // Loaded data may have switched the collider off, so a shape it still has must go.
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy() || !m_Enabled)
    {
        Cleanup();
        return;
    }
    // Loading writes the members directly, past the setters, so a shape that already exists still
    // has the old values. The setters do not return early on an equal value, which is what lets
    // them push the loaded ones through. Asking SupportsMaterial first avoids the error
    // SetMaterial logs.
    if (m_Shape != nullptr)
    {
        if (SupportsMaterial())
            SetMaterial(m_Material);
        SetIsTrigger(m_IsTrigger);
    }
    CreateIfNeeded();
    UpdateRigidbodyMass();
}

void Collider::CleanupBeforeDestroy()
{
    Cleanup();
    // Here, not in the destructor: that may run on the deleting thread.
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->ForgetColliderErrors(this);
    Super::CleanupBeforeDestroy();
}

// Does nothing when a shape exists, so it can be called repeatedly.
void Collider::CreateIfNeeded()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Shape == nullptr && m_Enabled && gameObject != nullptr && gameObject->IsActiveInHierarchy())
        Create(nullptr);
}

// Does not ask whether a shape exists, so Create replaces one or makes the first. Recreate
// differs: it acts only on a collider that has a shape.
void Collider::CreateIfActive(Rigidbody* skip)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Enabled && gameObject != nullptr && gameObject->IsActiveInHierarchy())
        Create(skip);
}

void Collider::Recreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

void Collider::ForceRecreate()
{
    CreateIfActive(nullptr);
}

// Returns at once without a shape, so the repeated calls from deactivation and destruction do no
// harm. Afterwards m_Shape is null, which the rest of the code reads as no shape.
void Collider::Cleanup()
{
    if (m_Shape == nullptr)
        return;
    // A shape that goes sends no trigger exit for the pairs it was in.
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->ForgetPairsOfCollider(this);
    // Done while the shape pointer is still valid, as it is the key for the search.
    ClearWheelContactsWith(m_Shape);
    kit::RigidActor* actor = m_Shape->getActor();
    // A body's actor carries on and only loses this shape. A static actor belongs to this
    // collider, so it leaves its scene, if it is in one, and is released together with the shape.
    if (BodyOfActor(actor) != nullptr)
        actor->detachShape(*m_Shape, true);
    else
    {
        if (kit::Scene* scene = actor->getScene())
            scene->removeActor(*actor);
        actor->release();
    }
    m_Shape = nullptr;
}

void Collider::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    // Stored first because CreateIfNeeded reads it. On enabling, Cleanup finds nothing and a shape
    // is made; on disabling, Cleanup drops the shape and CreateIfNeeded does nothing.
    m_Enabled = enabled;
    Cleanup();
    CreateIfNeeded();
}

void Collider::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    Cleanup();
    // The ignore list does not survive deactivation. This collider is also taken out of each
    // partner's list, so none keeps a pointer to a collider that may soon be destroyed. That works
    // only if pairs were added on both sides.
    for (const Collider* other : m_IgnoredColliders)
    {
        // Erasing from the own list here would invalidate the running loop; the clear at the end
        // handles such an entry.
        if (other == this)
            continue;
        dynamic_array<const Collider*>& list = const_cast<Collider*>(other)->m_IgnoredColliders;
        auto at = std::lower_bound(list.begin(), list.end(), static_cast<const Collider*>(this));
        if (at != list.end() && *at == this)
            list.erase(at);
    }
    m_IgnoredColliders.clear();
}

void Collider::SetMaterial(InstanceID material)
{
    if (!SupportsMaterial())
        ErrorStringObjectFormat(GetInstanceID(), "Setting the Material property is not supported for Colliders of type %s.",
                                GetClassStringStatic());
    m_Material = material;
    // Without a shape the reference is just stored, and the next CreateShape picks it up.
    if (m_Shape != nullptr)
    {
        kit::Material* kitMaterial = ResolveKitMaterial(m_Material);
        m_Shape->setMaterials(&kitMaterial, 1);
    }
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    // Flags go first, so the mass update sees the shape in its new role.
    ApplyShapeFlags();
    UpdateRigidbodyMass();
}

void Collider::ApplyNotificationMask(uint32_t mask)
{
    if (m_Shape != nullptr && (mask & (1u << 9)) != 0)
        if (PhysicsManager* manager = GetPhysicsManager())
            manager->PromoteTriggerPairsToStay(this);
    // On a body the report bits also include the body's own mask, joined in by CreateShape.
    // Writing this mask alone would lose them, so only static shapes are changed here.
    if (m_Shape == nullptr || BodyOfActor(m_Shape->getActor()) != nullptr)
        return;
    kit::FilterData data = m_Shape->getSimulationFilterData();
    data.word0 = (data.word0 & 0xFFu) | ContactReportBits(mask);
    m_Shape->setSimulationFilterData(data);
}

void Collider::LayersChanged()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Shape == nullptr || gameObject == nullptr)
        return;
    kit::FilterData simulation = m_Shape->getSimulationFilterData();
    // Swaps the low byte and keeps the report bits: with word0 at 0x1203, a move from layer 3 to 5
    // gives 0x1205. The same word goes into the query data.
    const uint32_t word0 = (simulation.word0 & ~0xFFu) | (gameObject->GetLayer() & 0xFFu);
    simulation.word0 = word0;
    SetColliderPointer(simulation, this);
    kit::FilterData query = m_Shape->getQueryFilterData();
    query.word0 = word0;
    SetColliderPointer(query, this);
    m_Shape->setSimulationFilterData(simulation);
    m_Shape->setQueryFilterData(query);
}

// The order matters: a new parent may put the shape on another actor, scale then resizes the
// geometry, and the pose is written last.
void Collider::TransformChanged(int changeMask)
{
    // Moving to a parent under the same body keeps the shape. Recreate can end without one, hence
    // the second null test.
    if ((changeMask & kParentChanged) != 0 && m_Shape != nullptr &&
        BodyOfActor(m_Shape->getActor()) != FindAttachedRigidbody(nullptr))
        Recreate();
    if (m_Shape == nullptr)
        return;
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
    // Looked up again because Recreate may have changed the actor.
    Rigidbody* body = BodyOfActor(m_Shape->getActor());
    if (body == nullptr)
    {
        MoveStaticActor();
        return;
    }
    Transform* bodyTransform = RigidbodyTransform(body);
    Matrix4x4f local;
    if (bodyTransform != nullptr && ComputeLocalPose(*bodyTransform, local))
    {
        kit::RigidActor* actor = m_Shape->getActor();
        const bool dynamic = actor->getConcreteType() == kit::ConcreteType::RigidDynamic;
        SetShapeLocalPoseAndWake(*m_Shape, dynamic ? static_cast<kit::RigidDynamic*>(actor) : nullptr, local);
    }
    // When the collider sits on the body's own object, a plain move carries both along and the
    // local pose stays the same. On a child object, a move shifts the shape relative to the body,
    // which changes the inertia.
    const bool otherObject = bodyTransform == nullptr || bodyTransform->GetGameObjectPtr() != GetGameObjectPtr();
    if ((changeMask & (kScaleChanged | kCenterChanged)) != 0 || otherObject)
        UpdateRigidbodyMass();
}

// Finds the body through the live shape, so without a shape or on a static actor it does nothing.
void Collider::UpdateRigidbodyMass()
{
    Rigidbody* body = GetRigidbody();
    if (body != nullptr && s_RigidbodyBinding.updateMassAndInertia != nullptr)
        s_RigidbodyBinding.updateMassAndInertia(*body);
}

AABB Collider::GetBounds() const
{
    const Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr)
        return AABB(transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    const kit::Transform pose = ShapeGlobalPose(*m_Shape);
    const kit::Bounds3 box = kit::GeometryQuery::getWorldBounds(m_Shape->getGeometry().any(), pose, 1.0f);
    const Vector3f min(box.minimum.x, box.minimum.y, box.minimum.z);
    const Vector3f max(box.maximum.x, box.maximum.y, box.maximum.z);
    // AABB takes a centre and half sizes: min (1, 0, 0) and max (3, 2, 2) give centre (2, 1, 1)
    // and extent (1, 1, 1).
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

kit::Transform ShapeGlobalPose(const kit::Shape& shape)
{
    const kit::Transform actor = shape.getActor()->getGlobalPose();
    const kit::Transform local = shape.getLocalPose();
    const Quaternionf qa(actor.q.x, actor.q.y, actor.q.z, actor.q.w);
    const Quaternionf ql(local.q.x, local.q.y, local.q.z, local.q.w);
    // The local offset is turned by the actor's rotation before the actor's position is added.
    // With the actor at (5, 0, 0) turned 180 degrees about y, a local offset of (1, 0, 0) becomes
    // (-1, 0, 0) and lands at (4, 0, 0).
    const Vector3f p = RotateVectorByQuat(qa, Vector3f(local.p.x, local.p.y, local.p.z)) + Vector3f(actor.p.x, actor.p.y, actor.p.z);
    const Quaternionf q = qa * ql;
    return kit::Transform(kit::Vec3(p.x, p.y, p.z), kit::Quat(q.x, q.y, q.z, q.w));
}

// --- Stored form

template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The remap back end visits only the material reference.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // The id is wrapped for the transfer and read back afterwards, so the same code serves
        // reading and writing.
        PPtr<PhysicMaterialReference> material = PPtr<PhysicMaterialReference>::FromInstanceID(m_Material);
        transfer.Transfer(material, "m_Material", 2048);
        m_Material = material.GetInstanceID();
        return;
    }
    // The two Supports answers decide which fields exist in the stored form, so changing one for a
    // class, or the order here, changes its data layout.
    if (SupportsMaterial())
    {
        PPtr<PhysicMaterialReference> material = PPtr<PhysicMaterialReference>::FromInstanceID(m_Material);
        transfer.Transfer(material, "m_Material", 2048);
        m_Material = material.GetInstanceID();
    }
    if (SupportsIsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger", 2048);
    transfer.Transfer(m_Enabled, "m_Enabled", 257);
    // Pads after the single-byte flags so that what a derived class transfers next starts aligned.
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Collider)

// The concrete colliders' transfers call the base body from their own files.
template void Collider::Transfer(WriteTransfer&);
// The template's body is visible only here. A new transfer type needs its own line, or calls from
// other files fail to link.
template void Collider::Transfer(ReadTransfer&);
template void Collider::Transfer(RemapTransfer&);
template void Collider::Transfer(TypeTreeTransfer&);
template void Collider::Transfer(ReadSwappedTransfer&);
template void Collider::Transfer(SafeReadTransfer&);
