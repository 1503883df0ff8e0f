#pragma once
// The raycast interface engine code outside physics asks for ray tests (the
// player's IRaycast slot; null without physics), and the physics module's
// implementation. Calling thread only (the main thread), never while the
// kit scene simulates.
#include <cstdint>

#include "Runtime/Physics/PhysicsQueries.h"

class GameObject;
struct Ray;

// One segment of a batch; the first word is the caller's.
struct BatchSegment
{
    uint32_t userWord;
    Vector3f start;
    Vector3f end;
};

// One batch hit: the segment's index in the input, where and what was hit.
struct BatchResult
{
    uint32_t segmentIndex;
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceID;
    // The collider's attached body, or the collider when it has none.
    int32_t bodyOrColliderInstanceID;
};

class IRaycast
{
public:
    IRaycast() = default;
    IRaycast(const IRaycast&) = delete;
    IRaycast& operator=(const IRaycast&) = delete;
    virtual ~IRaycast() {}
    // At most one result per segment, in segment order, into results (room
    // for segmentCount records); returns how many were written. Triggers
    // never stop a segment.
    virtual int BatchIntersect(const BatchSegment* segments, int segmentCount, BatchResult* results, uint32_t layerMask,
                               bool includeDynamic, int maxCandidates, int triggerInteraction, bool acceptZeroDistance) = 0;
    // The ray's direction must have unit length.
    virtual bool Raycast(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHit& outHit,
                         float maxDistance) = 0;
    // Appends every hit after what outHits already holds.
    virtual void RaycastAll(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHits& outHits,
                            float maxDistance) = 0;
    // The game object of the collider's body, else of the collider; null without one.
    virtual GameObject* GetHitGameObject(const RaycastHit& hit) = 0;
};

class PhysXRaycast : public IRaycast
{
public:
    int BatchIntersect(const BatchSegment* segments, int segmentCount, BatchResult* results, uint32_t layerMask,
                       bool includeDynamic, int maxCandidates, int triggerInteraction, bool acceptZeroDistance) override;
    bool Raycast(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHit& outHit, float maxDistance) override;
    void RaycastAll(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHits& outHits,
                    float maxDistance) override;
    GameObject* GetHitGameObject(const RaycastHit& hit) override;
};

// Physics start-up makes the module's raycast object; shutdown deletes it.
IRaycast* CreateRaycastInterface();
void DestroyRaycastInterface(IRaycast* raycast);

// The physics' raycast object while the physics runs (its start-up fills the
// slot, its shutdown empties it), or null; callers skip the queries then.
// The slot does not own the object.
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* raycast);

// The particle systems' 3D world-collision cast (ParticleCollisionQueries::
// intersect3D) over the slot's batch intersection; the physics start-up
// installs it and its shutdown takes it back. -1 while the slot is empty.
void InstallParticleRaycasts(bool install);
