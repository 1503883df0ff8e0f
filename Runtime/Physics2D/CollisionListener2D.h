#pragma once
// The contact filter and listener of the 2D world. The filter decides from
// the collider flags, effectors, the layer matrix and the ignored pairs
// whether two fixtures may collide. The listener folds the fixture contacts
// of every collider pair into one ContactRecord2D, follows its state across
// steps and, after each step, sends the six collision and trigger messages.
// The library calls both from inside the world step; the report pass runs
// after it. Main thread only.
#include <box2d/b2_world_callbacks.h>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Physics2D/Collider2DPairMap.h"
#include "Runtime/Physics2D/Physics2DTypes.h"

class Rigidbody2D;

// One collider pair's contact; the report queue holds copies.
struct ContactRecord2D
{
    Rigidbody2D* rigidbodyA;
    Rigidbody2D* rigidbodyB;
    Collider2D* colliderA; // of the library contact's first fixture
    Collider2D* colliderB;
    int32_t pointCount;
    int32_t touchCount;
    Vector2f normal;
    Vector2f points[2];
    float separations[2];
    Vector2f relativeVelocity;
    int32_t state; // ContactState2D
    uint8_t viewFromA; // 1 while messages go to side A
    uint8_t trigger;
    uint8_t reported;
    uint8_t enabled;
};

class ContactFilter2D : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

class CollisionListener2D : public b2ContactListener
{
public:
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;

    // Queues and sends the messages of every pair, then empties the queue.
    void ReportContacts();
    // Every entry naming the collider takes the state (unless it is none);
    // queued reports naming it become none.
    void MarkColliderRemoved(Collider2D* collider, ContactState2D state);
    ContactRecord2D* FindRecord(const Collider2DPair& pair) { return m_Contacts.Find(pair); }
    size_t GetRecordCount() const { return m_Contacts.Size(); }

    // The persistent disabled mark: a marked contact stays disabled through
    // every pre-solve until it ends.
    bool IsContactDisabledMarked(const b2Contact* contact) const;

private:
    void ClearDisabledMark(const b2Contact* contact);

    Collider2DPairMap<ContactRecord2D> m_Contacts;
    dynamic_array<ContactRecord2D, kMemPhysics2D> m_Queue;
    dynamic_array<const b2Contact*, kMemPhysics2D> m_DisabledContacts;
};
