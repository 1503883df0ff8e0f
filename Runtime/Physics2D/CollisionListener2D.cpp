/*
 * Turns the library's fixture contacts into messages per collider pair and lets effectors take
 * part on the way. During the step ShouldCollide filters fixture pairs, BeginContact opens or
 * extends a record in m_Contacts, PreSolve refreshes its geometry and EndContact closes it.
 * ReportContacts then copies the records that are due into m_Queue, advances or erases the map
 * entries, and sends from the copies. Every lookup builds its key with MakeCollider2DPair, so both
 * fixture orders find the same record. MarkColliderRemoved edits the map and the queue alike,
 * which lets a removal reach a send pass already under way.
 */
#include "Runtime/Physics2D/CollisionListener2D.h"

#include <algorithm>

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"

namespace
{
bool IsActiveAndEnabled(const Collider2D* collider)
{
    GameObject* gameObject = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr && gameObject->IsActiveInHierarchy() && collider->GetEnabled();
}

// The effector may itself be disabled: only the collider's use of it is tested here, and callers
// that need an enabled one ask GetEnabled themselves.
Effector2D* ActiveEffectorOf(Collider2D* collider)
{
    return collider != nullptr && collider->IsUsedByEffector() ? collider->GetEffector() : nullptr;
}

// Describes one contact as seen from one side. Fixtures and child indices must swap together: with
// ownIsA false, the own side takes fixture B and child index B, the other side fixture A and child
// index A.
EffectorContact2D MakeEffectorContact(b2Contact* contact, bool ownIsA)
{
    b2Fixture* own = ownIsA ? contact->GetFixtureA() : contact->GetFixtureB();
    b2Fixture* other = ownIsA ? contact->GetFixtureB() : contact->GetFixtureA();
    EffectorContact2D record;
    record.ownBody = own->GetBody();
    record.ownCollider = GetCollider2DOfFixture(own);
    record.ownFixture = own;
    record.ownChildIndex = ownIsA ? contact->GetChildIndexA() : contact->GetChildIndexB();
    record.otherBody = other->GetBody();
    record.otherCollider = GetCollider2DOfFixture(other);
    record.otherFixture = other;
    record.otherChildIndex = ownIsA ? contact->GetChildIndexB() : contact->GetChildIndexA();
    record.contact = contact;
    record.ownIsFixtureA = ownIsA;
    return record;
}

// The effector side of the collider-mask decision: a side whose collider is
// not used by an effector accepts.
bool SideAccepts(Collider2D* own, Collider2D* other)
{
    if (!own->IsUsedByEffector())
        return true;
    Effector2D* effector = own->GetEffector();
    if (effector == nullptr || effector->RefusesCollision(*other))
        return false;
    GameObject* otherObject = other->GetGameObjectPtr();
    // The mask holds one bit per layer: an object on layer 8 is accepted only if bit 256 is set.
    if (otherObject == nullptr || (effector->m_ColliderMask & (1 << otherObject->GetLayer())) == 0)
        return false;
    b2Body* otherBody = other->GetFirstShapeBody();
    return otherBody != nullptr && otherBody->GetType() != b2_staticBody;
}

bool UsesColliderMask(Collider2D* collider)
{
    return collider->IsUsedByEffector() && collider->GetEffector() != nullptr && collider->GetEffector()->m_UseColliderMask != 0;
}

// Runs at begin and again at each pre-solve, so a changed setting also reaches contacts that
// already exist. Without settings the contact keeps the threshold it has.
void SetRestitutionThreshold(b2Contact* contact)
{
    if (const Physics2DSettings* settings = GetPhysics2DSettingsPtr())
        contact->SetRestitutionThreshold(settings->GetEffectiveVelocityThreshold());
}
}

bool ContactFilter2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    // Two bodies that are both not dynamic pass only if a sensor is involved: a solid kinematic
    // fixture against a solid static one stops here, while a kinematic sensor goes on to the
    // checks below.
    if (fixtureA->GetBody()->GetType() != b2_dynamicBody && fixtureB->GetBody()->GetType() != b2_dynamicBody &&
        !fixtureA->IsSensor() && !fixtureB->IsSensor())
        return false;
    Collider2D* a = GetCollider2DOfFixture(fixtureA);
    Collider2D* b = GetCollider2DOfFixture(fixtureB);
    if (a == nullptr || b == nullptr || !a->GetEnabled() || !b->GetEnabled())
        return false;
    // One collider with a mask is enough to ask both sides, and both must accept; a pair without
    // any mask skips the question.
    if (UsesColliderMask(a) || UsesColliderMask(b))
    {
        if (!SideAccepts(a, b) || !SideAccepts(b, a))
            return false;
    }
    GameObject* objectA = a->GetGameObjectPtr();
    GameObject* objectB = b->GetGameObjectPtr();
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    // The layer matrix can only be consulted with settings and both game objects at hand; if one
    // is missing, the pair goes on to the ignored-pair check.
    if (settings != nullptr && objectA != nullptr && objectB != nullptr &&
        GetIgnoreLayerCollision2D(*settings, static_cast<int>(objectA->GetLayer()), static_cast<int>(objectB->GetLayer())))
        return false;
    Physics2DManager* manager = GetPhysics2DManager();
    // The ignored set is searched by the ordered key, so it matters that pairs are stored in the
    // order MakeCollider2DPair gives. Without a manager no pair counts as ignored.
    return manager == nullptr || !manager->GetIgnoredPairs().Contains(MakeCollider2DPair(a, b));
}

void CollisionListener2D::BeginContact(b2Contact* contact)
{
    // Effector notifications, fixture A's side first.
    for (bool ownIsA : {true, false})
    {
        Collider2D* own = GetCollider2DOfFixture(ownIsA ? contact->GetFixtureA() : contact->GetFixtureB());
        if (Effector2D* effector = ActiveEffectorOf(own))
        {
            EffectorContact2D record = MakeEffectorContact(contact, ownIsA);
            // A disabled effector still collects the contact and only misses the OnContactBegin
            // call, so its list already holds the contact if it is enabled while the touch lasts.
            if (effector->AcceptsContact(record))
                effector->m_Contacts.push_back(record);
            if (effector->GetEnabled())
                effector->OnContactBegin(record);
        }
    }
    SetRestitutionThreshold(contact);

    Collider2D* colliderA = GetCollider2DOfFixture(contact->GetFixtureA());
    Collider2D* colliderB = GetCollider2DOfFixture(contact->GetFixtureB());
    if (colliderA == nullptr || colliderB == nullptr)
        return;
    bool inserted = false;
    // The reference points into the map's value array and would dangle after a rebuild, so nothing
    // may be inserted into m_Contacts while it is in use.
    ContactRecord2D& record = m_Contacts.FindOrInsert(MakeCollider2DPair(colliderA, colliderB), &inserted);
    bool continues = false;
    if (!inserted)
    {
        record.enabled = contact->IsEnabled() ? 1 : 0;
        if (record.state == kContactEnter || record.state == kContactStay)
        {
            // Counts fixture contacts, not steps. If two fixtures of one collider touch the other
            // collider, the count goes 1, 2; the first EndContact brings it back to 1 and the pair
            // goes on, the second to 0 and the pair ends.
            ++record.touchCount;
            return;
        }
        // Rebuilt shapes touching again continue the pair without an exit.
        continues = record.state == kContactRemoved;
    }
    // A continuing pair keeps its flag, because its enter message may already be out and
    // EndContact uses the flag to choose between an exit alone and an enter with an exit.
    if (!continues)
        record.reported = 0;
    record.enabled = contact->IsEnabled() ? 1 : 0;
    record.touchCount = 1;
    record.rigidbodyA = colliderA->FindAttachedRigidbody(false);
    record.rigidbodyB = colliderB->FindAttachedRigidbody(false);
    // The key may name the colliders the other way round: it sorts by instance ID, while the
    // record takes the fixture order of the contact that opens or resumes it.
    record.colliderA = colliderA;
    record.colliderB = colliderB;
    record.viewFromA = 0;
    record.state = continues ? kContactStay : kContactEnter;
    record.trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    // Stays zero until a pre-solve supplies points. The library runs no pre-solve for a sensor
    // contact, so such a contact adds none.
    record.pointCount = 0;
    record.relativeVelocity = Vector2f(0.0f, 0.0f);
}

// Runs for each touching solid contact before the solver. When a pair has several fixture
// contacts, each call overwrites the same record, so the last one supplies the normal, points and
// velocity that get reported.
void CollisionListener2D::PreSolve(b2Contact* contact, const b2Manifold*)
{
    Collider2D* colliderA = GetCollider2DOfFixture(contact->GetFixtureA());
    Collider2D* colliderB = GetCollider2DOfFixture(contact->GetFixtureB());
    if (colliderA == nullptr || colliderB == nullptr)
        return;
    if (IsContactDisabledMarked(contact))
        contact->SetEnabled(false);
    else
    {
        for (bool ownIsA : {true, false})
        {
            Effector2D* effector = ActiveEffectorOf(ownIsA ? colliderA : colliderB);
            if (effector != nullptr && effector->GetEnabled())
            {
                EffectorContact2D record = MakeEffectorContact(contact, ownIsA);
                effector->OnContactPreSolve(record);
            }
        }
    }
    SetRestitutionThreshold(contact);
    ContactRecord2D* record = m_Contacts.Find(MakeCollider2DPair(colliderA, colliderB));
    if (record == nullptr)
        return;
    // Read after the mark and the effectors have had their turn, so the record carries the flag as
    // they left it.
    record->enabled = contact->IsEnabled() ? 1 : 0;
    if (record->state != kContactEnter && record->state != kContactStay && record->state != kContactRemoved)
        return;
    const b2Manifold* manifold = contact->GetManifold();
    record->pointCount = manifold->pointCount;
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    record->normal = Vector2f(world.normal.x, world.normal.y);
    // Both slots are copied, but only the first pointCount of them describe contact points;
    // readers must stop at that count.
    for (int i = 0; i < 2; ++i)
    {
        record->points[i] = Vector2f(world.points[i].x, world.points[i].y);
        record->separations[i] = world.separations[i];
    }
    // The fixtures' own bodies: the record's rigid bodies are those bodies'
    // owners (static ones left out, at rest like the ground), and the library
    // has just touched them, so no component is read here.
    auto velocityAt = [](const b2Body* body, const b2Vec2& p) {
        const b2Vec2 v = body->GetLinearVelocity();
        const float w = body->GetAngularVelocity();
        const b2Vec2 c = body->GetWorldCenter();
        // The planar form of v + w x r, with r measured from the centre of mass. A body with v =
        // (0, 0), w = 2 and r = (1, 3) moves at (-6, 2) there.
        return b2Vec2(v.x - w * (p.y - c.y), v.y + w * (p.x - c.x));
    };
    // Both velocities are taken at the first contact point, before the solver acts on this
    // contact, so the difference is the speed of approach and not the speed after the impact.
    const b2Vec2 vA = velocityAt(contact->GetFixtureA()->GetBody(), world.points[0]);
    const b2Vec2 vB = velocityAt(contact->GetFixtureB()->GetBody(), world.points[0]);
    record->relativeVelocity = Vector2f(vB.x - vA.x, vB.y - vA.y);
}

void CollisionListener2D::EndContact(b2Contact* contact)
{
    for (bool ownIsA : {true, false})
    {
        Collider2D* own = GetCollider2DOfFixture(ownIsA ? contact->GetFixtureA() : contact->GetFixtureB());
        if (Effector2D* effector = ActiveEffectorOf(own))
        {
            auto& list = effector->m_Contacts;
            auto found = std::find_if(list.begin(), list.end(), [&](const EffectorContact2D& c) { return c.contact == contact; });
            // The entry is missing when AcceptsContact turned the contact down at its begin, so
            // not finding it is normal.
            if (found != list.end())
                list.erase(found);
        }
    }
    // The library recycles the memory of destroyed contacts. A mark left behind would apply to an
    // unrelated contact that later gets the same address.
    ClearDisabledMark(contact);
    contact->SetEnabled(true);

    Collider2D* colliderA = GetCollider2DOfFixture(contact->GetFixtureA());
    Collider2D* colliderB = GetCollider2DOfFixture(contact->GetFixtureB());
    if (colliderA == nullptr || colliderB == nullptr)
        return;
    ContactRecord2D* record = m_Contacts.Find(MakeCollider2DPair(colliderA, colliderB));
    if (record == nullptr)
        return;
    if (--record->touchCount > 0)
        return;
    if (IsActiveAndEnabled(record->colliderA) && IsActiveAndEnabled(record->colliderB))
    {
        // A pair that begins and ends before any report has reported at 0 and becomes
        // kContactEnterExit, so its enter is not lost; a pair already reported becomes
        // kContactExit. States none and removed are left alone, as MarkColliderRemoved has already
        // settled them.
        if (record->state != kContactNone && record->state != kContactRemoved)
            record->state = record->reported ? kContactExit : kContactEnterExit;
    }
    else
        record->state = kContactNone; // a deactivated or disabled collider reports no exit
}

void CollisionListener2D::MarkColliderRemoved(Collider2D* collider, ContactState2D state)
{
    m_Contacts.ForEach([&](const Collider2DPair& key, ContactRecord2D& record) {
        if (key.Contains(collider) && record.state != kContactNone)
            record.state = state;
        // Entries are kept here even with state none; the queue pass of ReportContacts erases
        // them.
        return false;
    });
    // A handler can lead here while ReportContacts is walking the queue, so the records are
    // changed in place and none is removed.
    for (ContactRecord2D& queued : m_Queue)
        if (queued.colliderA == collider || queued.colliderB == collider)
            queued.state = kContactNone;
}

bool CollisionListener2D::IsContactDisabledMarked(const b2Contact* contact) const
{
    return std::find(m_DisabledContacts.begin(), m_DisabledContacts.end(), contact) != m_DisabledContacts.end();
}

void CollisionListener2D::ClearDisabledMark(const b2Contact* contact)
{
    auto found = std::find(m_DisabledContacts.begin(), m_DisabledContacts.end(), contact);
    if (found != m_DisabledContacts.end())
    {
        *found = m_DisabledContacts.back();
        m_DisabledContacts.pop_back();
    }
}

namespace
{
bool IsPresentAndAwake(const Rigidbody2D* rigidbody)
{
    return rigidbody != nullptr && rigidbody->IsAwake();
}

GameObject* GameObjectOf(const Component* component)
{
    return component != nullptr ? component->GetGameObjectPtr() : nullptr;
}

// A collider on its rigid body's own game object hears through the body.
Collider2D* TargetOf(Collider2D* collider, Rigidbody2D* rigidbody)
{
    // Without this the shared game object would get each message twice, once for the body and once
    // for the collider.
    if (rigidbody != nullptr && GameObjectOf(rigidbody) == GameObjectOf(collider))
        return nullptr;
    return collider;
}

const EngineMessage& MessageFor(int state, bool trigger)
{
    if (trigger)
        return state == kContactEnter ? kOnTriggerEnter2D : (state == kContactExit ? kOnTriggerExit2D : kOnTriggerStay2D);
    return state == kContactEnter ? kOnCollisionEnter2D : (state == kContactExit ? kOnCollisionExit2D : kOnCollisionStay2D);
}
}

// Works in two passes because handlers run arbitrary code: sending from inside ForEach would let
// them change the map during iteration, where inserting is not allowed. The queued copies also
// outlive the map entries erased in the first pass.
void CollisionListener2D::ReportContacts()
{
    // Queue pass.
    m_Contacts.ForEach([&](const Collider2DPair&, ContactRecord2D& record) {
        switch (record.state)
        {
            case kContactEnterExit:
                // Two copies of the one record go out in order, enter before exit, so receivers
                // see a matched pair although the touch fell between two reports.
                record.state = kContactEnter;
                m_Queue.push_back(record);
                record.state = kContactExit;
                m_Queue.push_back(record);
                return true;
            case kContactRemoved:
                record.state = kContactExit;
                m_Queue.push_back(record);
                return true;
            case kContactExit:
                m_Queue.push_back(record);
                return true;
            case kContactNone:
                return true;
            default:
                record.reported = 1;
                // An enter is always queued, a stay only while one of the bodies is awake. A crate
                // asleep on ground without a rigid body sends no stay, yet its entry remains, so
                // the stays resume when it wakes.
                if (record.state == kContactEnter || IsPresentAndAwake(record.rigidbodyA) || IsPresentAndAwake(record.rigidbodyB))
                    m_Queue.push_back(record);
                // Set after the copy was queued: the copy still says enter while the map entry
                // moves on to stay for the next report.
                record.state = kContactStay;
                return false;
        }
    });

    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    Physics2DManager* manager = GetPhysics2DManager();
    // Send pass: handlers may change the queue's records (never its length),
    // so each record is read through its index.
    for (size_t i = 0; i < m_Queue.size(); ++i)
    {
        // Trigger flag, message and receivers are fixed before the first send; a state changed by
        // a handler matters only to the check at the end of the inner loop.
        const bool trigger = m_Queue[i].trigger != 0;
        const EngineMessage& message = MessageFor(m_Queue[i].state, trigger);
        Rigidbody2D* bodyA = m_Queue[i].rigidbodyA;
        Rigidbody2D* bodyB = m_Queue[i].rigidbodyB;
        Collider2D* colliderA = m_Queue[i].colliderA;
        Collider2D* colliderB = m_Queue[i].colliderB;
        struct Send
        {
            Component* receiver;
            Collider2D* other; // the trigger message's argument
            bool viewFromA;
        };
        // Side A is told before side B, and a body before its collider. A collider on a child
        // object of its body gives two receivers; a collider without a body leaves the body entry
        // null, which is skipped.
        const Send sends[4] = {{bodyA, colliderB, true},
                               {TargetOf(colliderA, bodyA), colliderB, true},
                               {bodyB, colliderA, false},
                               {TargetOf(colliderB, bodyB), colliderA, false}};
        for (int s = 0; s < 4; ++s)
        {
            if (GameObject* gameObject = GameObjectOf(sends[s].receiver))
            {
                // Asking first avoids building a script collision object that no one would read.
                if (gameObject->WillHandleMessage(message))
                {
                    if (trigger)
                    {
                        MessageData data = MessageData::FromObject(sends[s].other, kClassCollider2D);
                        gameObject->SendEngineMessage(message, data);
                    }
                    else
                    {
                        ContactRecord2D& record = m_Queue[i];
                        // Must be set before MakeCollision2D, which uses it to decide which side
                        // is the other one and which way the normal points.
                        record.viewFromA = sends[s].viewFromA ? 1 : 0;
                        MessageData data = MessageData::FromPointer(&record, kMessageParamCollision2D);
                        if (manager != nullptr)
                            data.scriptObject = manager->MakeCollision2D(record);
                        gameObject->SendEngineMessage(message, data);
                        m_Queue[i].viewFromA = 0;
                    }
                }
            }
            // Reads the state again after each receiver, since a handler may have caused
            // MarkColliderRemoved to change it. The remaining receivers are then skipped; after
            // the fourth there is nothing left to skip.
            if (s < 3 && settings != nullptr && settings->m_ChangeStopsCallbacks &&
                (m_Queue[i].state == kContactNone || m_Queue[i].state == kContactRemoved))
                break;
        }
    }
    // The capacity stays for the next step's pass.
    m_Queue.clear();
}
