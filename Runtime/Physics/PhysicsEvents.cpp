// The step's trigger, contact and joint-break events: recorded while the
// kit delivers them inside fetchResults, turned into engine messages after
// the write-back, with the touching trigger pairs kept for stay messages.
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
constexpr uint32_t kTouchFound = kit::kPairNotifyTouchFound;
constexpr uint32_t kTouchPersists = kit::kPairNotifyTouchPersists;
constexpr uint32_t kTouchLost = kit::kPairNotifyTouchLost;
// Bit 9 of a game object's notification mask. It is tested when a pair begins, to choose the set
// that keeps the pair.
constexpr uint32_t kTriggerStayReceivers = 1u << 9;


// Null for a missing or non-dynamic actor. The type is checked first because userData is read as a
// Rigidbody only on dynamic actors.
Rigidbody* DynamicBodyOfActor(const kit::RigidActor* actor)
{
    return actor != nullptr && actor->getConcreteType() == kit::ConcreteType::RigidDynamic
               ? static_cast<Rigidbody*>(actor->userData)
               : nullptr;
}

// Zero for a missing or non-dynamic actor, so a difference of two velocities is still defined when
// one side cannot move.
Vector3f ActorVelocity(const kit::RigidActor* actor)
{
    if (actor == nullptr || actor->getConcreteType() != kit::ConcreteType::RigidDynamic)
        return Vector3f(0, 0, 0);
    return FromKit(static_cast<const kit::RigidDynamic*>(actor)->getLinearVelocity());
}

// The game object of the collider's body, or of the collider without one.
GameObject* BodyGameObject(const Collider* collider)
{
    if (Rigidbody* body = collider->GetRigidbody())
        return body->GetGameObjectPtr();
    return collider->GetGameObjectPtr();
}

bool WantsTriggerStay(const GameObject* gameObject)
{
    return gameObject != nullptr && (gameObject->GetNotificationMask() & kTriggerStayReceivers) != 0;
}

void SendTo(GameObject* gameObject, const EngineMessage& message, Collider* argument)
{
    if (gameObject == nullptr)
        return;
    MessageData data = MessageData::FromObject(argument, kClassCollider);
    gameObject->SendEngineMessage(message, data);
}

// Sends to up to four objects, all looked up before the first send, so a handler that changes a
// collider's body does not change who is told. With a trigger T without a body and a plain
// collider C on a child of body B, T's object is told about C and B's object about T; C's own
// object hears nothing.
void SendTriggerMessage(Collider* trigger, Collider* other, const EngineMessage& message)
{
    GameObject* triggerObject = trigger->GetGameObjectPtr();
    GameObject* otherObject = other->GetGameObjectPtr();
    GameObject* otherBody = BodyGameObject(other);
    GameObject* triggerBody = BodyGameObject(trigger);
    SendTo(triggerObject, message, other);
    SendTo(otherBody, message, trigger);
    // The comparison keeps an object that holds both body and collider from getting the message
    // twice. A child collider's own object is told only when that collider is a trigger too.
    if (otherBody != otherObject && other->GetIsTrigger())
        SendTo(otherObject, message, trigger);
    if (triggerBody != triggerObject)
        SendTo(triggerBody, message, other);
}

void SendCollision(CollisionRecord& record, uint8_t side, const EngineMessage& message)
{
    // Set before the conversion below, which builds the script object from the receiver's side;
    // the same record serves both sides in turn.
    record.receiverSide = side;
    Rigidbody* body = side == 0 ? record.bodyA : record.bodyB;
    Collider* collider = side == 0 ? record.colliderA : record.colliderB;
    GameObject* gameObject = body != nullptr ? body->GetGameObjectPtr()
                                             : (collider != nullptr ? collider->GetGameObjectPtr() : nullptr);
    // Asked before the conversion, so no script object is made for a receiver that would ignore
    // the message.
    if (gameObject == nullptr || !gameObject->WillHandleMessage(message))
        return;
    // The message points at the record itself, which lives in m_CollisionRecords until
    // SendCollisionEvents clears it, so a receiver must not keep the pointer.
    MessageData data = MessageData::FromPointer(&record, kMessageParamCollision);
    data.scriptObject = ConvertCollisionToScript(record);
    gameObject->SendEngineMessage(message, data);
}
} // namespace

// --- Kit callbacks

void PhysicsManager::onTrigger(kit::TriggerPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const kit::TriggerPair& pair = pairs[i];
        // When a shape has been removed, the shape pointers serve only as a lookup key here. The
        // colliders come from the entry stored when the pair began.
        if (pair.flags & (kit::kTriggerRemovedShapeTrigger | kit::kTriggerRemovedShapeOther))
        {
            const TriggerPairKey key(pair.triggerShape, pair.otherShape);
            Collider* trigger = nullptr;
            Collider* other = nullptr;
            bool known = false;
            // A promoted pair can be in both sets, so both are marked, yet only one event is
            // recorded. A pair already marked as removed counts as unknown and gives no event.
            auto take = [&](TriggerPairSet& set, std::vector<TriggerPairKey>& removals) {
                auto found = set.find(key);
                if (found == set.end() || found->second.removed)
                    return;
                trigger = found->second.trigger;
                other = found->second.other;
                found->second.removed = true;
                removals.push_back(key);
                known = true;
            };
            take(m_StaySet, m_StayRemovals);
            take(m_ExitOnlySet, m_ExitOnlyRemovals);
            if (known)
                m_TriggerEvents.push_back(TriggerEvent{pair.status, trigger, other});
            continue;
        }
        // Either collider may be null here; ProcessTriggerEvents skips such events.
        m_TriggerEvents.push_back(
            TriggerEvent{pair.status, GetColliderOfShape(pair.triggerShape), GetColliderOfShape(pair.otherShape)});
    }
}

void PhysicsManager::onContact(const kit::ContactPairHeader& header, const kit::ContactPair* pairs, uint32_t count)
{
    // The whole report is dropped, since bodies and velocities below are read from the actors
    // themselves.
    if (header.flags & (kit::kContactHeaderRemovedActor0 | kit::kContactHeaderRemovedActor1))
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const kit::ContactPair& pair = pairs[i];
        if (pair.flags & (kit::kContactRemovedShape0 | kit::kContactRemovedShape1))
            continue;
        CollisionRecord& record = m_CollisionRecords.emplace_back();
        record.events = pair.events;
        record.bodyA = DynamicBodyOfActor(header.actors[0]);
        record.bodyB = DynamicBodyOfActor(header.actors[1]);
        record.colliderA = GetColliderOfShape(pair.shapes[0]);
        record.colliderB = GetColliderOfShape(pair.shapes[1]);
        // A pair without points still leaves a record, so its enter, stay or exit message is sent
        // all the same.
        if (pair.contactCount > 0 && pair.points != nullptr)
        {
            // Only the first points are read.
            const uint32_t taken = std::min<uint32_t>(pair.contactCount, CollisionRecord::kMaxPoints);
            const bool impulses = (pair.flags & kit::kContactHasImpulses) != 0;
            for (uint32_t p = 0; p < taken; ++p)
            {
                const kit::ContactPairPoint& point = pair.points[p];
                const Vector3f normal = FromKit(point.normal);
                // Sums the lengths of the point impulses along the normals: two points with normal
                // (0, 1, 0) and impulses of length 2 and 3 add (0, 5, 0). Points beyond kMaxPoints
                // are not counted.
                if (impulses)
                    record.impulse += normal * Magnitude(FromKit(point.impulse));
                CollisionContact& contact = record.points[record.pointCount++];
                contact.colliderA = record.colliderA;
                contact.colliderB = record.colliderB;
                contact.point = FromKit(point.position);
                contact.normal = normal;
            }
        }
        // Side 0 minus side 1: (3, 0, 0) against (1, 0, 0) gives (2, 0, 0), and against a static
        // actor (3, 0, 0).
        record.relativeVelocity = ActorVelocity(header.actors[0]) - ActorVelocity(header.actors[1]);
    }
}

void PhysicsManager::onConstraintBreak(kit::ConstraintInfo* constraints, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const BrokenJointReference* joint = static_cast<const BrokenJointReference*>(constraints[i].externalReference);
        if (joint == nullptr || joint->joint == nullptr)
            continue;
        // The ID is kept instead of the pointer, because handlers run before the break is
        // processed and may destroy the joint.
        const InstanceID id = joint->joint->GetInstanceID();
        if (DereferenceInstanceID(id) == nullptr)
            continue;
        m_BrokenJoints.push_back(BrokenJoint{id, Magnitude(joint->linearForce)});
    }
}

// --- Reporting

void PhysicsManager::ReportEvents()
{
    // Immediate destruction stays off while the loops below hold raw collider and body pointers;
    // the earlier value is put back at the end. Trigger events go before stays, so a pair that
    // ended this step gets no stay, and one that began gets enter and then stay in the same
    // report.
    const int saved = IsImmediateDestructionDisallowed();
    SetImmediateDestructionDisallowed(1);
    ProcessTriggerEvents();
    SendTriggerStays();
    SendCollisionEvents();
    ProcessJointBreaks();
    SetImmediateDestructionDisallowed(saved);
}

// Only flags the entry and queues its key, once per removal. The erase waits for
// PurgeRemovedPairs, so ending a pair does not invalidate a loop that is walking the set.
void PhysicsManager::MarkRemoved(TriggerPairSet& set, std::vector<TriggerPairKey>& removals, const TriggerPairKey& key)
{
    auto found = set.find(key);
    if (found == set.end() || found->second.removed)
        return;
    found->second.removed = true;
    removals.push_back(key);
}

void PhysicsManager::ProcessTriggerEvents()
{
    // Handlers may record new events; only this step's are processed.
    std::vector<TriggerEvent> events;
    events.swap(m_TriggerEvents);
    for (const TriggerEvent& event : events)
    {
        Collider* trigger = event.trigger;
        Collider* other = event.other;
        // An earlier handler may have taken a collider's shape away; without both shapes there is
        // no key to look up.
        if (trigger == nullptr || other == nullptr || trigger->GetShape() == nullptr || other->GetShape() == nullptr)
            continue;
        const TriggerPairKey key(trigger->GetShape(), other->GetShape());
        if (event.status == kTouchLost)
        {
            // Both sets are marked because promotion copies a pair and leaves the original. The
            // exit message goes out even if neither set held the pair.
            MarkRemoved(m_StaySet, m_StayRemovals, key);
            MarkRemoved(m_ExitOnlySet, m_ExitOnlyRemovals, key);
            SendTriggerMessage(trigger, other, kOnTriggerExit);
        }
        else if (event.status == kTouchFound)
        {
            // One interested receiver is enough: if only the other collider's body object has the
            // bit, the pair goes to m_StaySet. The choice is made once, at enter; later interest
            // is handled by promotion. The entry is stored before the message, so a handler that
            // forgets the pair finds it.
            const bool stay = WantsTriggerStay(trigger->GetGameObjectPtr()) || WantsTriggerStay(other->GetGameObjectPtr()) ||
                              WantsTriggerStay(BodyGameObject(other)) || WantsTriggerStay(BodyGameObject(trigger));
            (stay ? m_StaySet : m_ExitOnlySet)[key] = TriggerPairEntry{false, trigger, other};
            SendTriggerMessage(trigger, other, kOnTriggerEnter);
        }
    }
}

void PhysicsManager::SendTriggerStays()
{
    for (auto& [key, entry] : m_StaySet)
    {
        if (entry.removed)
            continue;
        const kit::Shape* triggerShape = entry.trigger != nullptr ? entry.trigger->GetShape() : nullptr;
        const kit::Shape* otherShape = entry.other != nullptr ? entry.other->GetShape() : nullptr;
        // A collider whose shape was replaced since the pair was stored no longer matches the key.
        // Such an entry is retired without a message.
        if (triggerShape != nullptr && otherShape != nullptr && triggerShape == key.first && otherShape == key.second)
            SendTriggerMessage(entry.trigger, entry.other, kOnTriggerStay);
        else
        {
            entry.removed = true;
            m_StayRemovals.push_back(key);
        }
    }
}

void PhysicsManager::SendCollisionEvents()
{
    for (CollisionRecord& record : m_CollisionRecords)
    {
        // The three bits are tested independently, so a record with both found and persists sends
        // enter to both sides and then stay to both.
        if (record.events & kTouchFound)
        {
            SendCollision(record, 0, kOnCollisionEnter);
            SendCollision(record, 1, kOnCollisionEnter);
        }
        if (record.events & kTouchLost)
        {
            SendCollision(record, 0, kOnCollisionExit);
            SendCollision(record, 1, kOnCollisionExit);
        }
        if (record.events & kTouchPersists)
        {
            SendCollision(record, 0, kOnCollisionStay);
            SendCollision(record, 1, kOnCollisionStay);
        }
    }
    m_CollisionRecords.clear();
}

void PhysicsManager::ProcessJointBreaks()
{
    for (const BrokenJoint& broken : m_BrokenJoints)
    {
        Component* joint = ObjectCast<Component>(DereferenceInstanceID(broken.joint));
        GameObject* gameObject = joint != nullptr ? joint->GetGameObjectPtr() : nullptr;
        // An inactive object gets no message, but its joint is still destroyed below.
        if (gameObject != nullptr && gameObject->IsActiveInHierarchy())
        {
            MessageData data = MessageData::FromFloat(broken.breakForce);
            gameObject->SendEngineMessage(kOnJointBreak, data);
        }
        // Looked up again because the break handler may have destroyed the joint.
        joint = ObjectCast<Component>(DereferenceInstanceID(broken.joint));
        if (joint != nullptr && joint->GetGameObjectPtr() != nullptr)
        {
            const int saved = IsImmediateDestructionDisallowed();
            // ReportEvents has switched immediate destruction off; it is allowed for this one call
            // and then restored.
            SetImmediateDestructionDisallowed(0);
            DestroyObjectChecked(joint);
            SetImmediateDestructionDisallowed(saved);
        }
    }
    m_BrokenJoints.clear();
}

void PhysicsManager::PurgeRemovedPairs()
{
    auto purge = [](TriggerPairSet& set, std::vector<TriggerPairKey>& removals) {
        for (const TriggerPairKey& key : removals)
        {
            auto found = set.find(key);
            // The flag is tested again because a pair can return before the purge. Lost and then
            // found in one step queues the key, but the new entry has removed = false and is kept.
            if (found != set.end() && found->second.removed)
                set.erase(found);
        }
        removals.clear();
    };
    purge(m_StaySet, m_StayRemovals);
    purge(m_ExitOnlySet, m_ExitOnlyRemovals);
}

// Ends the matching pairs silently: no exit message is sent. The predicate may be given entries
// with null colliders.
template<class Match>
void PhysicsManager::ForgetPairsWhere(Match match)
{
    auto forget = [&](TriggerPairSet& set, std::vector<TriggerPairKey>& removals) {
        for (auto& [key, entry] : set)
        {
            if (entry.removed || !match(entry))
                continue;
            entry.removed = true;
            removals.push_back(key);
        }
    };
    forget(m_ExitOnlySet, m_ExitOnlyRemovals);
    forget(m_StaySet, m_StayRemovals);
}

void PhysicsManager::ForgetPairsOfCollider(const Collider* collider)
{
    ForgetPairsWhere([collider](const TriggerPairEntry& e) { return e.trigger == collider || e.other == collider; });
}

void PhysicsManager::ForgetPairsOfBody(const Rigidbody* body)
{
    ForgetPairsWhere([body](const TriggerPairEntry& e) {
        return (e.trigger != nullptr && e.trigger->GetRigidbody() == body) ||
               (e.other != nullptr && e.other->GetRigidbody() == body);
    });
}

// Copies live exit-only pairs into the stay set under their current shapes, leaving the originals
// in place. Should a collider have no shape, the copy is retired by SendTriggerStays.
template<class Match>
void PhysicsManager::PromotePairsWhere(Match match)
{
    for (const auto& [key, entry] : m_ExitOnlySet)
    {
        if (entry.removed || entry.trigger == nullptr || entry.other == nullptr || !match(entry))
            continue;
        const TriggerPairKey current(entry.trigger->GetShape(), entry.other->GetShape());
        m_StaySet[current] = TriggerPairEntry{false, entry.trigger, entry.other};
    }
}

void PhysicsManager::PromoteTriggerPairsToStay(const Collider* collider)
{
    PromotePairsWhere([collider](const TriggerPairEntry& e) { return e.trigger == collider || e.other == collider; });
}

void PhysicsManager::PromoteTriggerPairsToStayForBody(const Rigidbody* body)
{
    // No null tests are needed here, since PromotePairsWhere skips entries with a missing collider
    // before it calls the predicate.
    PromotePairsWhere([body](const TriggerPairEntry& e) {
        return e.trigger->GetRigidbody() == body || e.other->GetRigidbody() == body;
    });
}

// Drops all pairs at once and without exit messages. Unlike the flagging above, this invalidates
// iterators, so it must not run while a set is being walked.
void PhysicsManager::ClearTriggerPairSets()
{
    m_StaySet.clear();
    m_ExitOnlySet.clear();
    m_StayRemovals.clear();
    m_ExitOnlyRemovals.clear();
}
