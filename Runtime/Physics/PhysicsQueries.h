#pragma once
// Scene queries against the 3D kit scene: the query filter every raycast
// uses (layer mask, triggers, bodies that detect nothing, ignored pairs, hits
// that start inside a shape), the hit callback that turns kit hits into the
// engine's RaycastHit, and the closest-hit and all-hits scene raycasts.
// Main thread only, between simulation steps.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider;

// The engine's hit record; the script value RaycastHit has the same layout
// (the collider there is its script object).
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceID; // source triangle of a mesh shape; all bits set otherwise
    float distance;
    Vector2f uv;
    Collider* collider;
};
static_assert(sizeof(RaycastHit) == 48 && offsetof(RaycastHit, collider) == 40, "the script value's layout");

// QueryTriggerInteraction.
enum QueryTriggerInteraction : int
{
    kQueryTriggerUseGlobal = 0,
    kQueryTriggerIgnore = 1,
    kQueryTriggerCollide = 2,
};

// Kit values every raycast passes.
constexpr uint16_t kRaycastHitFlags = kit::kHitPosition | kit::kHitNormal | kit::kHitDistance | kit::kHitUV;
constexpr uint16_t kRaycastQueryFlags = kit::kQueryStatic | kit::kQueryDynamic | kit::kQueryPreFilter | kit::kQueryPostFilter;
constexpr float kLargestFloat = 3.4028235e38f;

// The query filter: accepts shapes on the mask's layers, triggers only when
// asked to, never shapes of bodies with detection off or of ignored pairs,
// and drops hits at distance 0 or less.
class CastFilter : public kit::QueryFilterCallback
{
public:
    // hitType: Block for closest-hit queries, Touch for all-hits ones.
    CastFilter(kit::QueryHitType hitType, uint32_t layerMask, int triggerInteraction);
    kit::QueryHitType preFilter(const kit::FilterData& queryFilterData, const kit::Shape* shape,
                                const kit::RigidActor* actor, uint16_t& hitFlags) override;
    kit::QueryHitType postFilter(const kit::FilterData& queryFilterData, const kit::RaycastHit& hit) override;


protected:
    kit::QueryHitType m_HitType;
    const kit::RigidActor* m_ActorToSkip = nullptr;
    uint32_t m_LayerMask;
    bool m_HitTriggers = false;
};

typedef dynamic_array<RaycastHit, kMemPhysics> RaycastHits;

// Each physics manager's buffers: a kit touch buffer and the all-hits result
// list, 128 entries each, reused by every query. The list is valid until the
// next all-hits raycast of that manager.
struct PhysicsQueryBuffers
{
    static constexpr uint32_t kCapacity = 128;
    PhysicsQueryBuffers();
    dynamic_array<kit::RaycastHit, kMemPhysics> touches;
    RaycastHits results;
};

// Appends every kit touch, converted with u and v, to the result list; the
// list's capacity grows to fit each batch before it is appended.
class RaycastCallback : public kit::RaycastCallback
{
public:
    RaycastCallback(kit::RaycastHit* touchBuffer, uint32_t capacity, RaycastHits& results)
        : kit::RaycastCallback(touchBuffer, capacity), m_Results(results)
    {
    }
    bool processTouches(const kit::RaycastHit* hits, uint32_t count) override;

private:
    RaycastHits& m_Results;
};

// Point, normal, distance, collider and face ID (the source triangle for a
// mesh shape, else all bits set); the WithUV form also copies u and v.
RaycastHit ConvertRaycastHit(const kit::RaycastHit& hit);
RaycastHit ConvertRaycastHitWithUV(const kit::RaycastHit& hit);

// The direction must have unit length. +inf distance is the largest float.
// False (outHit untouched) when nothing accepted is hit.
bool SceneRaycastClosest(const Vector3f& origin, const Vector3f& direction, RaycastHit& outHit, uint32_t layerMask,
                         int triggerInteraction, float maxDistance);
// Every accepted hit in the kit's order (not sorted), in the buffers' list.
const RaycastHits& SceneRaycastAll(PhysicsQueryBuffers& buffers, const Vector3f& origin, const Vector3f& direction,
                                   uint32_t layerMask, int triggerInteraction, float maxDistance);
void SceneRaycastWithCallback(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                              int triggerInteraction, kit::RaycastCallback& callback, float maxDistance);
// The physics manager's buffers; null without a manager.
PhysicsQueryBuffers* GetPhysicsQueryBuffers();
