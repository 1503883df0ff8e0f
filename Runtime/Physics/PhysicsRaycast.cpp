/*
 * Implements the raycast interface and lends it to particle collision. Single rays are passed on
 * to the scene raycasts, while a batch of segments takes another path: one overlap query with a
 * box around all segments gathers candidate shapes, and each segment is then tested against those
 * candidates directly, with cheap box tests before the exact raycast. This spares a scene query
 * per segment. The particle entry point translates its rays to segments and back, and reaches the
 * interface through a process-wide slot, holding a lock because several jobs may call at once.
 */
#include "Runtime/Physics/PhysicsRaycast.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/PhysicsModule.h"

namespace
{
// Gives boxes some thickness: a segment along an axis has zero extent on the other two, and
// rounding could otherwise separate it from a shape it just touches.
constexpr float kBoxMargin = 1e-5f;

struct Candidate
{
    kit::RigidActor* actor;
    kit::Shape* shape;
    int32_t unused;
};

struct CandidateBox
{
    Vector3f center;
    Vector3f halfExtents;
};

typedef dynamic_array<Candidate, kMemTempAlloc> CandidateList;

// Boxes are apart as soon as one axis separates them. Touching counts as overlap: centres 3 apart
// with half extents 1 and 2 give 3 > 3, which is false.
bool BoxesOverlap(const CandidateBox& a, const CandidateBox& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a.center[i] - b.center[i]) > a.halfExtents[i] + b.halfExtents[i])
            return false;
    return true;
}

Vector3f ToVector(const kit::Vec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

// Gathers the shapes the kit's broad phase offers: height fields in one
// list, the rest straight into the caller's candidates; it answers None so
// the kit itself reports nothing.
class CollectBroadphaseTerrain : public CastFilter
{
public:
    // The collector keeps a raw pointer to the caller's array, which must hold capacity elements
    // and must not be resized while the query runs.
    CollectBroadphaseTerrain(uint32_t layerMask, int triggerInteraction, Candidate* others, size_t capacity)
        : CastFilter(kit::QueryHitType::Touch, layerMask, triggerInteraction)
        , m_Others(others)
        , m_Capacity(capacity)
    {
        m_HeightFields.reserve(capacity);
    }

    kit::QueryHitType preFilter(const kit::FilterData& queryFilterData, const kit::Shape* shape,
                                const kit::RigidActor* actor, uint16_t& hitFlags) override
    {
        // The base filter goes first, so layers, triggers, ignored pairs and bodies without
        // detection are already sorted out when a shape becomes a candidate.
        if (CastFilter::preFilter(queryFilterData, shape, actor, hitFlags) == kit::QueryHitType::None)
            return kit::QueryHitType::None;
        const Candidate candidate = {const_cast<kit::RigidActor*>(actor), const_cast<kit::Shape*>(shape), -1};
        if (shape->getGeometryType() == kit::GeometryType::HeightField)
        {
            // Each list is capped at capacity on its own; shapes offered beyond that are dropped,
            // so which ones remain depends on the kit's order.
            if (m_HeightFields.size() < m_Capacity)
                m_HeightFields.push_back(candidate);
        }
        else if (m_OtherCount < m_Capacity)
            m_Others[m_OtherCount++] = candidate;
        return kit::QueryHitType::None;
    }

    size_t OtherCount() const { return m_OtherCount; }
    const CandidateList& HeightFields() const { return m_HeightFields; }

private:
    Candidate* m_Others;
    size_t m_Capacity;
    size_t m_OtherCount = 0;
    CandidateList m_HeightFields;
};

// The overlap call needs a callback object, but the collector answers None for each shape, so no
// touch buffer is provided.
class NoOverlapReports : public kit::OverlapCallback
{
public:
    NoOverlapReports() : kit::OverlapCallback(nullptr, 0) {}
    bool processTouches(const kit::OverlapHit*, uint32_t) override { return true; }
};

struct SegmentHit
{
    Collider* collider = nullptr;
    Vector3f point;
    Vector3f normal;
};

// The direction must have unit length, as the ray's box and the kit raycast both rely on it.
// boxes[i] belongs to candidates[i]. When nothing is hit, out is left as it was.
bool RaycastClosestCandidate(const Vector3f& origin, const Vector3f& direction, float length, const Candidate* candidates,
                             const CandidateBox* boxes, size_t count, bool acceptZero, SegmentHit& out)
{
    const Vector3f halfRay = direction * (length * 0.5f);
    // From origin 0 along x with length 4, halfRay is (2, 0, 0): the box is centred at x = 2 and
    // reaches 2 plus the margin to either side.
    const CandidateBox rayBox = {origin + halfRay, Abs(halfRay) + Vector3f(kBoxMargin, kBoxMargin, kBoxMargin)};
    float best = INFINITY;
    const uint16_t flags = acceptZero ? uint16_t(kit::kHitPosition | kit::kHitNormal)
                                      : uint16_t(kit::kHitPosition | kit::kHitNormal | kit::kHitDistance);
    for (size_t i = 0; i < count; ++i)
    {
        if (!BoxesOverlap(rayBox, boxes[i]))
            continue;
        kit::RaycastHit hit;
        const kit::Shape& shape = *candidates[i].shape;
        if (kit::GeometryQuery::raycast(ToKit(origin), ToKit(direction), shape.getGeometry().any(), ShapeGlobalPose(shape),
                                        length, flags, 1, &hit) == 0)
            continue;
        // With acceptZero a segment that starts inside a shape may report it at distance 0;
        // otherwise such a hit is dropped, as in the scene queries.
        if (!(acceptZero ? hit.distance > -1.0f : hit.distance > 0.0f))
            continue;
        const Vector3f point = ToVector(hit.position);
        // Nearness is measured from the hit point, because the distance flag is not requested in
        // the acceptZero case. Squared lengths order the same way and need no root. On a tie the
        // earlier candidate stays.
        const float d2 = SqrMagnitude(point - origin);
        if (!(d2 < best))
            continue;
        Collider* collider = GetColliderOfShape(&shape);
        // Triggers are skipped here even if the filter let them through. As best is updated only
        // after this test, a trigger in front does not hide a solid collider behind it.
        if (collider == nullptr || (collider->SupportsIsTrigger() && collider->GetIsTrigger()))
            continue;
        out = SegmentHit{collider, point, ToVector(hit.normal)};
        best = d2;
    }
    return best < INFINITY;
}
} // namespace

// The results array needs room for segmentCount entries, since each segment yields at most its
// closest hit. The return value is the number written.
int PhysXRaycast::BatchIntersect(const BatchSegment* segments, int segmentCount, BatchResult* results, uint32_t layerMask,
                                 bool includeDynamic, int maxCandidates, int triggerInteraction, bool acceptZeroDistance)
{
    kit::Scene* scene = GetPhysicsScene();
    if (maxCandidates < 1 || segmentCount < 1 || scene == nullptr)
        return 0;
    // Starting from a real point, not from zero, keeps the box from stretching to the world origin
    // when all segments lie far from it.
    Vector3f lo = segments[0].start, hi = segments[0].start;
    for (int j = 0; j < segmentCount; ++j)
        for (const Vector3f& p : {segments[j].start, segments[j].end})
            for (int i = 0; i < 3; ++i)
                lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
    const Vector3f margin(kBoxMargin, kBoxMargin, kBoxMargin);
    lo = lo - margin;
    hi = hi + margin;

    const size_t capacity = size_t(maxCandidates);
    // Created at full size, since the collector writes by index through the data pointer.
    CandidateList candidates(capacity);
    CollectBroadphaseTerrain collector(layerMask, triggerInteraction, candidates.data(), capacity);
    NoOverlapReports reports;
    // No post-filter flag is set: an overlap has no hit distance to judge, so the zero-distance
    // rule is applied later for each segment.
    const uint16_t queryFlags = includeDynamic ? uint16_t(kit::kQueryStatic | kit::kQueryDynamic | kit::kQueryPreFilter)
                                               : uint16_t(kit::kQueryStatic | kit::kQueryPreFilter);
    const Vector3f center = (lo + hi) * 0.5f;
    scene->overlap(kit::BoxGeometry(ToKit((hi - lo) * 0.5f)), kit::Transform(ToKit(center)), reports,
                   kit::QueryFilterData(kit::FilterData(), queryFlags), &collector);

    // Height fields take the last places, so they are the ones cut off.
    const size_t total = collector.OtherCount() + collector.HeightFields().size();
    const size_t count = std::min(capacity, total);
    // Height fields are filled in from the end backwards. With capacity 8, three other shapes and
    // two height fields, count is 5 and the height fields go to places 4 and 3, right behind the
    // others.
    size_t place = count;
    for (const Candidate& heightField : collector.HeightFields())
    {
        if (place == 0)
            break;
        candidates[--place] = heightField;
    }

    // World boxes are computed once per candidate and reused for all segments. They carry the
    // margin already, so the segment boxes below need none.
    dynamic_array<CandidateBox, kMemTempAlloc> boxes(count);
    for (size_t i = 0; i < count; ++i)
    {
        const kit::Shape& shape = *candidates[i].shape;
        const kit::Bounds3 b = kit::GeometryQuery::getWorldBounds(shape.getGeometry().any(), ShapeGlobalPose(shape), 1.0f);
        boxes[i] = CandidateBox{(ToVector(b.minimum) + ToVector(b.maximum)) * 0.5f,
                                (ToVector(b.maximum) - ToVector(b.minimum)) * 0.5f + margin};
    }

    int written = 0;
    for (int j = 0; j < segmentCount; ++j)
    {
        const Vector3f& start = segments[j].start;
        const Vector3f& end = segments[j].end;
        const CandidateBox segmentBox = {(start + end) * 0.5f, Abs((end - start) * 0.5f)};
        // One overlapping box is enough to go on; a segment that meets none is dropped before the
        // square root and the exact raycasts.
        bool touches = false;
        for (size_t i = 0; i < count && !touches; ++i)
            touches = BoxesOverlap(segmentBox, boxes[i]);
        if (!touches)
            continue;
        const float length = Magnitude(end - start);
        // A segment this short has no usable direction, and dividing by its length could produce
        // infinities or NaN.
        if (length <= 1e-6f)
            continue;
        SegmentHit hit;
        if (!RaycastClosestCandidate(start, (end - start) / length, length, candidates.data(), boxes.data(), count,
                                     acceptZeroDistance, hit))
            continue;
        Component* body = RigidbodyComponent(hit.collider->GetRigidbody());
        // Results are packed without gaps, so the segment's position in the input array is stored
        // with each. If segments 0 and 2 of three hit, entries 0 and 1 hold the indices 0 and 2.
        // The last ID falls back to the collider's when there is no body.
        results[written++] = BatchResult{uint32_t(j), hit.point, hit.normal, hit.collider->GetInstanceID(),
                                         body != nullptr ? body->GetInstanceID() : hit.collider->GetInstanceID()};
    }
    return written;
}

bool PhysXRaycast::Raycast(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHit& outHit, float maxDistance)
{
    return SceneRaycastClosest(ray.origin, ray.direction, outHit, layerMask, triggerInteraction, maxDistance);
}

// Appends to outHits and keeps what is already there. The hits are copied out because the
// manager's list is overwritten by its next all-hits query; for the same reason outHits must not
// be that list itself.
void PhysXRaycast::RaycastAll(const Ray& ray, uint32_t layerMask, int triggerInteraction, RaycastHits& outHits,
                              float maxDistance)
{
    PhysicsQueryBuffers* buffers = GetPhysicsQueryBuffers();
    if (buffers == nullptr)
        return;
    const RaycastHits& hits = SceneRaycastAll(*buffers, ray.origin, ray.direction, layerMask, triggerInteraction, maxDistance);
    outHits.reserve(outHits.size() + hits.size());
    outHits.insert(outHits.end(), hits.begin(), hits.end());
}

GameObject* PhysXRaycast::GetHitGameObject(const RaycastHit& hit)
{
    if (hit.collider == nullptr)
        return nullptr;
    // A collider attached to a rigid body reports the body's object, which may be a different one
    // from the collider's own.
    if (Component* body = RigidbodyComponent(hit.collider->GetRigidbody()))
        return body->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

// The caller owns the object and gives it back through DestroyRaycastInterface. Setting the slot
// does not transfer ownership.
IRaycast* CreateRaycastInterface()
{
    return new PhysXRaycast();
}

void DestroyRaycastInterface(IRaycast* raycast)
{
    delete raycast;
}

namespace
{
IRaycast* s_RaycastSlot = nullptr;

// World collision's 3D casts through the raycast interface; the batch
// structures differ only in layout. Collision jobs of several systems may
// ask at once: the raycast interface takes one caller at a time.
NonRecursiveMutex s_RaycastLock;

int IntersectParticles3D(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t layerMask,
                         bool includeDynamic, int maxShapes, bool acceptZeroDistance)
{
    IRaycast* raycast = GetIRaycast();
    // -1 tells the caller that no raycast interface is installed, as distinct from 0 for no hits.
    if (raycast == nullptr)
        return -1;
    dynamic_array<BatchSegment, kMemTempAlloc> segments(static_cast<size_t>(count));
    dynamic_array<BatchResult, kMemTempAlloc> results(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        segments[size_t(i)] = BatchSegment{uint32_t(rays[i].index), rays[i].start, rays[i].end};
    int n = 0;
    {
        // The lock covers just the shared call; the arrays are local to this call, so both
        // conversions run outside it. It is not recursive, so the batch call must not lead back
        // here.
        NonRecursiveMutex::AutoLock lock(s_RaycastLock);
        // The 0 is kQueryTriggerUseGlobal. Whatever that setting says, the batch drops trigger
        // colliders when it picks the closest hit.
        n = raycast->BatchIntersect(segments.data(), count, results.data(), layerMask, includeDynamic, maxShapes, 0,
                                    acceptZeroDistance);
    }
    for (int i = 0; i < n; ++i)
    {
        const BatchResult& r = results[size_t(i)];
        hits[i] = ParticleRayHit{int32_t(r.segmentIndex), r.point, r.normal, r.colliderInstanceID,
                                 r.bodyOrColliderInstanceID};
    }
    return n;
}
} // namespace

// Uninstalling stores null in the query table, so the particle code no longer holds a pointer to
// this function.
void InstallParticleRaycasts(bool install)
{
    GetParticleCollisionQueries().intersect3D = install ? &IntersectParticles3D : nullptr;
}

IRaycast* GetIRaycast()
{
    return s_RaycastSlot;
}

// Replaces the pointer without deleting the previous object. The slot has no lock, so it should
// not change while particle jobs may be reading it.
void SetIRaycast(IRaycast* raycast)
{
    s_RaycastSlot = raycast;
}
