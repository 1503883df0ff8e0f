// The fixed step of the main scene: simulate, write simulated poses back
// parents first, report the step's events; pose restore before the first
// fixed step of a frame and interpolation after the last.
#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/Vehicles.h"

namespace
{
// FixedStep sends the velocity message only to game objects whose notification mask has bit 5 set.
constexpr uint32_t kVelocityChangeReceivers = 1u << 5;
const char kTooDeep[] = "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange";


Transform* BodyTransform(Rigidbody& body)
{
    GameObject* gameObject = body.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
}

// The body's actor when it is awake.
kit::RigidDynamic* AwakeActor(Rigidbody& body)
{
    // Null covers both a missing actor and a sleeping one, so callers skip the two cases with a
    // single test.
    kit::RigidDynamic* actor = body.GetActor();
    return actor != nullptr && !actor->isSleeping() ? actor : nullptr;
}

// Walks a circular list that ends when it comes back to head; an empty list has head.next equal to
// &head and visits nothing. The next entry is read before the visit, so the visitor may unlink the
// record it is given. The cast from link to record holds only because the link is the record's
// first member, which the assertion below enforces.
template<class Visit>
void ForEachInterpolationRecord(PhysicsListEntry& head, Visit visit)
{
    for (PhysicsListEntry* entry = head.next; entry != &head;)
    {
        PhysicsListEntry* next = entry->next;
        visit(*reinterpret_cast<InterpolationRecord*>(entry));
        entry = next;
    }
}
static_assert(offsetof(InterpolationRecord, link) == 0, "records are reached through their link");
} // namespace

// The lists are indexed by nesting depth, and FixedStep relies on that to reach parents before
// children. Depths from kDepthListCount - 1 upwards share the last list, where order between
// parent and child is no longer given, hence the error. A negative depth lands in list 0.
void PhysicsManager::AddToDepthList(int depth, PhysicsListEntry& entry)
{
    if (depth >= kDepthListCount - 1)
        ErrorString(kTooDeep);
    m_DepthLists[std::clamp(depth, 0, kDepthListCount - 1)].PushBack(entry);
}

// New errors go to the front, so FixedStep logs the latest one first.
void PhysicsManager::QueueColliderError(Collider* collider, const char* message, InstanceID mesh)
{
    m_ColliderErrors.insert(m_ColliderErrors.begin(), ColliderError{collider, core_string(message), mesh});
}

// Queued errors hold a raw collider pointer that FixedStep dereferences, so a collider's entries
// must be dropped before it is destroyed.
void PhysicsManager::ForgetColliderErrors(const Collider* collider)
{
    m_ColliderErrors.erase(std::remove_if(m_ColliderErrors.begin(), m_ColliderErrors.end(),
                                          [collider](const ColliderError& e) { return e.collider == collider; }),
                           m_ColliderErrors.end());
}

void PhysicsManager::FixedStep(float dt)
{
    // Queued errors are logged and cleared even when there is no SDK or scene to step. A mesh ID
    // of 0, or one that resolves to nothing, leaves just the hierarchy path as context.
    for (const ColliderError& error : m_ColliderErrors)
    {
        core_string context = GetHierarchyPathForMessage(error.collider);
        if (const Mesh* mesh = error.mesh != 0 ? ResolveMeshID(error.mesh) : nullptr)
            context = JoinMeshDescription(context, core_string(), core_string(mesh->GetName()));
        const core_string text = error.message + " " + context;
        ErrorStringObject(text.c_str(), error.collider != nullptr ? error.collider->GetInstanceID() : 0);
    }
    m_ColliderErrors.clear();
    if (GetPhysicsSDK() == nullptr || GetPhysicsScene() == nullptr)
        return;

    // The start poses must be taken before the simulation moves the actors; InterpolatePoses
    // blends from them in mode 1. Clearing teleported here lets a body that was left out of
    // interpolation take part again after this step.
    ForEachInterpolationRecord(m_InterpolatedBodies, [](InterpolationRecord& record) {
        record.teleported = 0;
        if (record.body->GetInterpolation() == 1)
            if (kit::RigidDynamic* actor = record.body->GetActor())
            {
                const kit::Transform pose = actor->getGlobalPose();
                record.previousPosition = FromKit(pose.p);
                record.previousRotation = FromKit(pose.q);
            }
    });
    UpdateVehicles(dt);
    SimulatePhysicsScene(dt);

    // Messages stay off just for the write-back. The loops below leave a body with continue, never
    // with return, so the matching call that turns them on is reached.
    SetTransformMessages(false);
    // Rising depth writes parents first. A world pose written to a child before its parent moved
    // would be carried along by that later move.
    for (PhysicsListEntry& head : m_DepthLists)
    {
        for (PhysicsListEntry* entry = head.next; entry != &head;)
        {
            PhysicsListEntry* next = entry->next;
            Rigidbody& body = *entry->owner;
            entry = next;
            kit::RigidDynamic* actor = AwakeActor(body);
            if (actor == nullptr)
                continue;
            // Constraints come before the pose check, so a body whose pose was set during this
            // step still gets them, and the pose read further down comes after them.
            if (body.GetConstraints() != 0)
                body.ApplyConstraints();
            if (body.GetPoseSetThisStep())
                continue;
            Transform* transform = BodyTransform(body);
            if (transform == nullptr)
                continue;
            const kit::Transform pose = actor->getGlobalPose();
            transform->SetPositionAndRotation(FromKit(pose.p), FromKit(pose.q));
            GameObject& gameObject = body.GetGameObject();
            if ((gameObject.GetNotificationMask() & kVelocityChangeReceivers) != 0)
            {
                // Receivers get a pointer to this local copy. It is valid only during the send,
                // and nothing here writes it back to the actor.
                Vector3f velocity = FromKit(actor->getLinearVelocity());
                MessageData data = MessageData::FromPointer(&velocity, kMessageParamVelocityPointer);
                gameObject.SendEngineMessage(kOnDidVelocityChange, data);
            }
        }
    }
    SetTransformMessages(true);

    // Events go out after the write-back, so their receivers find the awake bodies' transforms
    // already updated. Removed pairs are purged only once the events have been reported.
    ReportEvents();
    PurgeRemovedPairs();
}

// Puts the actor's own pose back over the one InterpolatePoses displayed, so code in the fixed
// step reads simulated values. The write uses the variant without notification.
void PhysicsManager::RestorePosesBeforeFixedStep()
{
    ForEachInterpolationRecord(m_InterpolatedBodies, [](InterpolationRecord& record) {
        kit::RigidDynamic* actor = AwakeActor(*record.body);
        Transform* transform = BodyTransform(*record.body);
        if (actor == nullptr || transform == nullptr)
            return;
        const kit::Transform pose = actor->getGlobalPose();
        transform->SetPositionAndRotationWithoutNotification(FromKit(pose.p), FromKit(pose.q));
    });
}

void PhysicsManager::InterpolatePoses()
{
    if (!m_RigidbodyClassPresent)
        return;
    const PhysicsFrameTime& time = GetPhysicsFrameTime();
    SetTransformMessages(false);
    m_RigidbodyTransformMessages = false;
    const float delta = float(time.currentTime) - float(time.fixedTime);
    const float fixedDelta = time.fixedDeltaTime;
    // The share of a fixed step that has passed since the last one: with a step of 0.02 and delta
    // 0.005, c is 0.25. A step length of zero gives 1, which selects the current pose and avoids
    // the division.
    const float c = std::clamp(fixedDelta > 0.0f ? delta / fixedDelta : 1.0f, 0.0f, 1.0f);
    ForEachInterpolationRecord(m_InterpolatedBodies, [delta, c](InterpolationRecord& record) {
        // A teleported body keeps its transform until the next FixedStep clears the mark; blending
        // would drag it back towards the old place.
        if (record.teleported != 0)
            return;
        kit::RigidDynamic* actor = AwakeActor(*record.body);
        Transform* transform = BodyTransform(*record.body);
        if (actor == nullptr || transform == nullptr)
            return;
        const kit::Transform pose = actor->getGlobalPose();
        const Vector3f position = FromKit(pose.p);
        const Quaternionf rotation = FromKit(pose.q);
        // Mode 2 predicts ahead from the current velocities using delta itself, not the clamped c.
        // At 4 units per second and delta 0.005 the body is shown 0.02 units ahead of its
        // simulated position.
        if (record.body->GetInterpolation() == 2)
        {
            const Vector3f w = FromKit(actor->getAngularVelocity());
            const float h = Magnitude(w);
            Quaternionf increment = Quaternionf::identity;
            // Below this speed the axis w / h is ill-defined, so the rotation stays as simulated.
            // Otherwise the quaternion takes half the turned angle: 2 rad/s over 0.01 s turns 0.02
            // rad and uses sine and cosine of 0.01.
            if (h > 1e-5f)
            {
                const float s = std::sin(delta * h * 0.5f);
                const Vector3f axis = w / h * s;
                const Quaternionf q(axis.x, axis.y, axis.z, std::cos(delta * h * 0.5f));
                const float length = Magnitude(q);
                if (length >= 1e-5f)
                    increment = q / length;
            }
            transform->SetPositionAndRotation(position + FromKit(actor->getLinearVelocity()) * delta,
                                              increment * rotation);
        }
        else if (record.body->GetInterpolation() == 1)
        {
            // Mode 1 shows a pose between the last two steps, so it trails the simulation: from x
            // = 1 to x = 2 with c = 0.25 it shows 1.25.
            transform->SetPositionAndRotation(position * c + record.previousPosition * (1.0f - c),
                                              QuaternionSlerp(record.previousRotation, rotation, c));
        }
    });
    SetTransformMessages(true);
    m_RigidbodyTransformMessages = true;
}
