/*
 * Turns engine raycast requests into kit queries and kit hits back into engine hit records. A
 * scene raycast builds a CastFilter on the stack and hands it to the kit, which asks it about
 * shapes before testing them and about hits afterwards; accepted hits then go through the convert
 * functions. Closest-hit queries ask for blocking hits and read one block, while all-hits queries
 * ask for touches that a callback collects in batches into the manager's reused list. The raycast
 * against a single collider bypasses scene and filter and tests that shape's geometry directly.
 */
#include "Runtime/Physics/PhysicsQueries.h"

#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"

namespace
{
// Only positive infinity is replaced, so the kit gets a finite length; other values, negative ones
// included, pass through unchanged.
float KitDistance(float maxDistance)
{
    return std::isinf(maxDistance) && maxDistance > 0.0f ? kLargestFloat : maxDistance;
}

// The global setting is read once, when the filter is built, so one query sees one answer
// throughout. Without a manager, and for values outside the enum, triggers are not hit.
bool HitTriggersFor(int triggerInteraction)
{
    switch (triggerInteraction)
    {
    case kQueryTriggerUseGlobal:
    {
        const PhysicsManager* manager = GetPhysicsManager();
        return manager != nullptr && manager->m_QueriesHitTriggers;
    }
    case kQueryTriggerCollide:
        return true;
    default:
        return false;
    }
}

// False for an actor without a body, such as the static one, and while the rigid-body binding has
// no getter installed.
bool BodyDetectsNothing(const kit::RigidActor* actor)
{
    Rigidbody* body = actor != nullptr ? static_cast<Rigidbody*>(actor->userData) : nullptr;
    const RigidbodyBinding& binding = GetRigidbodyBinding();
    return body != nullptr && binding.getDetectCollisions != nullptr && !binding.getDetectCollisions(*body);
}
} // namespace

CastFilter::CastFilter(kit::QueryHitType hitType, uint32_t layerMask, int triggerInteraction)
    : m_HitType(hitType)
    , m_LayerMask(layerMask)
    , m_HitTriggers(HitTriggersFor(triggerInteraction))
{
}

kit::QueryHitType CastFilter::preFilter(const kit::FilterData& queryFilterData, const kit::Shape* shape,
                                        const kit::RigidActor* actor, uint16_t&)
{
    // m_ActorToSkip is null by default, so the second test keeps a null actor from counting as the
    // one to skip.
    if (actor == m_ActorToSkip && actor != nullptr)
        return kit::QueryHitType::None;
    if ((shape->getFlags() & kit::kShapeTrigger) != 0 && !m_HitTriggers)
        return kit::QueryHitType::None;
    if (BodyDetectsNothing(actor))
        return kit::QueryHitType::None;
    if (CollidersIgnoreEachOther(queryFilterData, shape->getQueryFilterData()))
        return kit::QueryHitType::None;
    // The layer sits in the low byte of word0. Layer 8 with mask 0x100 passes, since 1 << 8 is
    // 0x100; the test against 32 comes first because a wider shift is undefined.
    const uint32_t layer = shape->getQueryFilterData().word0 & 0xFFu;
    if (layer < 32 && (m_LayerMask & (1u << layer)) != 0)
        return m_HitType;
    return kit::QueryHitType::None;
}

kit::QueryHitType CastFilter::postFilter(const kit::FilterData&, const kit::RaycastHit& hit)
{
    // A ray that starts inside a shape meets it at distance 0: not a hit.
    return hit.distance > 0.0f ? m_HitType : kit::QueryHitType::None;
}

PhysicsQueryBuffers::PhysicsQueryBuffers()
    : touches(kCapacity)
{
    // The touch buffer needs real elements for the kit to write into, whereas the result list gets
    // capacity but stays empty.
    results.reserve(kCapacity);
}

bool RaycastCallback::processTouches(const kit::RaycastHit* hits, uint32_t count)
{
    m_Results.reserve(m_Results.size() + count);
    for (uint32_t i = 0; i < count; ++i)
        m_Results.push_back(ConvertRaycastHitWithUV(hits[i]));
    // True lets the query go on after a full buffer, so more hits than the buffer holds still
    // arrive, batch by batch.
    return true;
}

RaycastHit ConvertRaycastHit(const kit::RaycastHit& hit)
{
    RaycastHit out;
    out.point = Vector3f(hit.position.x, hit.position.y, hit.position.z);
    out.normal = Vector3f(hit.normal.x, hit.normal.y, hit.normal.z);
    out.distance = hit.distance;
    out.uv = Vector2f(0.0f, 0.0f);
    out.collider = GetColliderOfShape(hit.shape);
    out.faceID = 0xFFFFFFFFu;
    kit::TriangleMeshGeometry mesh;
    if (hit.shape != nullptr && hit.shape->getTriangleMeshGeometry(mesh) && mesh.triangleMesh != nullptr)
    {
        // Mesh cooking may reorder triangles, so the kit's face index is mapped back to the source
        // triangle; without a remap table the index is used as it is.
        const uint32_t* remap = mesh.triangleMesh->getTrianglesRemap();
        out.faceID = remap != nullptr ? remap[hit.faceIndex] : hit.faceIndex;
    }
    return out;
}

RaycastHit ConvertRaycastHitWithUV(const kit::RaycastHit& hit)
{
    RaycastHit out = ConvertRaycastHit(hit);
    out.uv = Vector2f(hit.u, hit.v);
    return out;
}

bool SceneRaycastClosest(const Vector3f& origin, const Vector3f& direction, RaycastHit& outHit, uint32_t layerMask,
                         int triggerInteraction, float maxDistance)
{
    kit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return false;
    CastFilter filter(kit::QueryHitType::Block, layerMask, triggerInteraction);
    kit::RaycastBuffer buffer;
    scene->raycast(kit::Vec3(origin.x, origin.y, origin.z), kit::Vec3(direction.x, direction.y, direction.z),
                   KitDistance(maxDistance), buffer, kRaycastHitFlags,
                   kit::QueryFilterData(kit::FilterData(), kRaycastQueryFlags), &filter);
    if (!buffer.hasBlock)
        return false;
    outHit = ConvertRaycastHitWithUV(buffer.block);
    return true;
}

void SceneRaycastWithCallback(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                              int triggerInteraction, kit::RaycastCallback& callback, float maxDistance)
{
    kit::Scene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    CastFilter filter(kit::QueryHitType::Touch, layerMask, triggerInteraction);
    scene->raycast(kit::Vec3(origin.x, origin.y, origin.z), kit::Vec3(direction.x, direction.y, direction.z),
                   KitDistance(maxDistance), callback, kRaycastHitFlags,
                   kit::QueryFilterData(kit::FilterData(), kRaycastQueryFlags), &filter);
}

const RaycastHits& SceneRaycastAll(PhysicsQueryBuffers& buffers, const Vector3f& origin, const Vector3f& direction,
                                   uint32_t layerMask, int triggerInteraction, float maxDistance)
{
    // Clearing comes first, so without a scene the caller gets an empty list and not the previous
    // query's hits.
    buffers.results.clear();
    RaycastCallback callback(buffers.touches.data(), uint32_t(buffers.touches.size()), buffers.results);
    SceneRaycastWithCallback(origin, direction, layerMask, triggerInteraction, callback, maxDistance);
    return buffers.results;
}

PhysicsQueryBuffers* GetPhysicsQueryBuffers()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? &manager->GetQueryBuffers() : nullptr;
}

bool Collider::Raycast(const Ray& ray, RaycastHit& outHit, float maxDistance) const
{
    kit::Shape* shape = GetShape();
    if (shape == nullptr)
        return false;
    const kit::Transform pose = ShapeGlobalPose(*shape);
    kit::RaycastHit hit;
    const uint32_t count = kit::GeometryQuery::raycast(
        kit::Vec3(ray.origin.x, ray.origin.y, ray.origin.z), kit::Vec3(ray.direction.x, ray.direction.y, ray.direction.z),
        shape->getGeometry().any(), pose, KitDistance(maxDistance), kRaycastHitFlags, 1, &hit, false);
    // Repeats the filter's rule by hand, since no CastFilter takes part here: a ray starting
    // inside the shape does not hit it.
    if (count == 0 || !(hit.distance > 0.0f))
        return false;
    // The geometry query was given no shape, and the conversion needs one to find the collider and
    // the face ID.
    hit.shape = shape;
    outHit = ConvertRaycastHitWithUV(hit);
    return true;
}
