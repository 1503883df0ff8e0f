// The collision pass of a system's step (planes or world casts, the voxel
// cache, the response) and the delivery of its collision messages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Marks an empty candidate. It is stored and copied but never computed with, so the exact
// comparison in the resolve step holds.
const float kNoCandidate = std::numeric_limits<float>::max();
// Below this, motion along the normal counts as parallel to the plane. It keeps the divisions in
// the resolve step away from zero.
const float kEpsilon = 1.1920929e-7f;
const float kCollisionTriggerTime = 1e-4f;

// Bit 0 of idBits: the plane came from a cast over the particle's own step;
// bits 1-31: the collider's instance ID.
struct CollisionCandidate
{
    // Normal and distance form a plane: Dot(normal, p) + distance is the signed distance of p from
    // it.
    Vector3f normal;
    float distance;
    int32_t idBits;
    int32_t receiver;

    bool Exact() const { return (idBits & 1) != 0; }
    int32_t Collider() const { return idBits >> 1; }
    // Keeps the exact bit and replaces the rest. ID 5 on an exact candidate gives 5 * 2 + 1 = 11,
    // and 11 >> 1 is 5 again. The shift is done unsigned because IDs may be negative; the top bit
    // is lost, so an ID has to fit in 31 bits.
    void SetCollider(int32_t id) { idBits = int32_t(uint32_t(id) << 1) | (idBits & 1); }
};

CollisionCandidate NoCandidate(bool exact)
{
    // Both start values decode to collider -1, and they differ only in bit 0: -1 has it set
    // (exact), -2 has it clear.
    return CollisionCandidate{Vector3f(0.0f, 0.0f, 0.0f), kNoCandidate, exact ? -1 : -2, -1};
}

// The velocity a particle really moves with. Only the first part is stored by the response, which
// must therefore subtract the animated part again.
Vector3f Combined(const ParticleSystemParticles& ps, size_t i)
{
    return ps.velocity[i] + ps.animatedVelocity[i];
}
} // namespace

// Handles particles from index from on, whose positions have already been moved by this step. It
// first finds at most one candidate plane for each particle, then resolves them together, then
// sorts the recorded events for delivery.
void ParticleSystem::UpdateCollision(ParticleSystemParticles& ps, size_t from, float dt)
{
    CollisionModule& module = *m_CollisionModule;
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    const size_t count = ps.GetParticleCount();
    if (from >= count)
        return;
    if (ps.recordsCollisionEvents != module.collisionMessages || !module.collisionMessages)
        ps.SetRecordsCollisionEvents(module.collisionMessages);

    const bool world = module.type == 1;
    const ParticleCollisionQueries& queries = GetParticleCollisionQueries();
    // At most one of the two casts is set, chosen by the collision mode. Either may also be null
    // when no such query is registered, and a world collision then has nothing to test.
    auto* cast3D = module.collisionMode == 0 ? queries.intersect3D : nullptr;
    auto* cast2D = module.collisionMode == 1 ? queries.intersect2D : nullptr;
    if (world && cast3D == nullptr && cast2D == nullptr)
        return;
    // With quality 0 there is no cache, and each particle casts a ray over its own step.
    CollisionCache* cache = module.quality > 0 ? &module.cache : nullptr;
    const int64_t budget = state.raycastBudget;
    size_t W = size_t(state.raycastStartIndex);
    // The index continues from the last step, but the particle count may have changed since. An
    // index before the range or past the end starts over. The signed test comes first, so a
    // negative index never gets used as a size.
    if (state.raycastStartIndex < int64_t(from) || W >= count)
        W = from;

    // Indexed from the first handled particle, so particle i sits at i - from. The resolve step
    // relies on the same offset.
    dynamic_array<CollisionCandidate, kMemTempAlloc> candidates(count - from, NoCandidate(false));
    auto candidate = [&](size_t i) -> CollisionCandidate& { return candidates[i - from]; };
    bool anything = false;
    size_t cast = 0;

    if (!world)
    {
        for (size_t i = from; i < count; ++i)
        {
            const float r = ps.size[i] * 0.5f * module.radiusScale;
            // The first plane in list order that the particle touches wins, even if a later one is
            // deeper.
            for (const Plane& plane : state.collisionPlanes)
                if (plane.GetDistanceToPoint(ps.position[i]) <= r)
                {
                    // Collider 0 marks a plane of the module: the resolve step records no event
                    // for it.
                    candidate(i) = CollisionCandidate{plane.normal, plane.distance, 0, 0};
                    anything = true;
                    break;
                }
        }
    }
    else
    {
        const size_t windowStart = cache != nullptr ? W : from;
        // The budget limits the casts only when there is a cache to serve the others. With 1000
        // particles, a start of 900 and a budget of 300, the window is 900 to 1000 and 100 rays
        // are cast.
        const size_t windowEnd =
            cache != nullptr ? size_t(std::min<int64_t>(int64_t(count), int64_t(W) + std::max<int64_t>(budget, 0)))
                             : count;
        const size_t n = windowEnd > windowStart ? windowEnd - windowStart : 0;
        dynamic_array<ParticleRay, kMemTempAlloc> rays(n);
        dynamic_array<ParticleRayHit, kMemTempAlloc> hits(n);
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = windowStart + k;
            ParticleRay& ray = rays[k];
            ray.index = int32_t(k);
            // Steps back along the velocity to where the particle was before this step.
            ray.start = ps.position[i] - Combined(ps, i) * dt;
            ray.end = ps.position[i];
            ray.radius = ps.size[i] * 0.5f * module.radiusScale;
            if (cache != nullptr)
            {
                const Vector3f step = ray.end - ray.start;
                const float len = Magnitude(step);
                // With a cache the ray keeps its direction but runs four voxels, 2 units for a
                // voxel size of 0.5, so it can find a plane ahead of the particle. The resolve
                // step then checks that the step really reaches it. A particle at rest gets a ray
                // of no length, which avoids dividing by zero.
                ray.end = len > 0.0f ? ray.start + step * (4.0f * module.voxelSize / len) : ray.start;
            }
            // Casts work in world space, while a system that moves with its transform keeps its
            // particles in local space.
            if (settings.moveWithTransform)
            {
                ray.start = state.localToWorld.MultiplyPoint3(ray.start);
                ray.end = state.localToWorld.MultiplyPoint3(ray.end);
            }
            // Sets the exact bit before the cast; SetCollider keeps it when a hit is written.
            candidate(i) = NoCandidate(cache == nullptr);
        }
        cast = n;
        int hitCount = 0;
        if (n > 0)
        {
            hitCount = cast3D != nullptr ? cast3D(rays.data(), int(n), hits.data(), module.collidesWith,
                                                  module.collidesWithDynamic, module.maxCollisionShapes,
                                                  module.interiorCollisions)
                                         : cast2D(rays.data(), int(n), hits.data(), module.collidesWith,
                                                  module.maxCollisionShapes);
        }
        for (int h = 0; h < hitCount; ++h)
        {
            const ParticleRayHit& hit = hits[size_t(h)];
            // Hits are matched to rays by index, not by order, so a ray without a hit leaves its
            // candidate empty. An index outside the batch is ignored.
            if (hit.rayIndex < 0 || size_t(hit.rayIndex) >= n)
                continue;
            Vector3f point = hit.point;
            Vector3f normal = hit.normal;
            if (settings.moveWithTransform)
            {
                point = state.worldToLocal.MultiplyPoint3(point);
                normal = state.worldToLocal.MultiplyVector3(normal);
            }
            CollisionCandidate& c = candidate(windowStart + size_t(hit.rayIndex));
            c.normal = normal;
            // Plane distance from a point on it: point (0, 2, 0) with normal (0, 1, 0) gives -2,
            // so a particle at height 3 is at +1.
            c.distance = -Dot(point, normal);
            c.SetCollider(hit.colliderInstanceID);
            c.receiver = hit.receiverInstanceID;
            anything = true;
            if (cache != nullptr)
            {
                // World planes under world cells: the emitter may move before
                // the entry is read again.
                const ParticleRay& ray = rays[size_t(hit.rayIndex)];
                CollisionCacheEntry entry;
                entry.plane = Plane(hit.normal, -Dot(hit.point, hit.normal));
                entry.userData[0] = hit.colliderInstanceID;
                entry.userData[1] = hit.receiverInstanceID;
                CollisionCacheInsert(*cache, ray.start, ray.end - ray.start, entry, module.voxelSize);
            }
        }
        if (cache != nullptr)
        {
            for (size_t i = from; i < count; ++i)
            {
                // Particles in the window were just cast, and their result stands even if they hit
                // nothing. Only the rest ask the cache.
                if (i >= windowStart && i < windowEnd)
                    continue;
                Vector3f position = ps.position[i];
                Vector3f previous = position - Combined(ps, i) * dt;
                if (settings.moveWithTransform)
                {
                    position = state.localToWorld.MultiplyPoint3(position);
                    previous = state.localToWorld.MultiplyPoint3(previous);
                }
                CollisionCacheEntry entry;
                if (!CollisionCacheLookup(*cache, previous, position - previous, module.voxelSize, entry))
                    continue;
                // Cached planes are in world space, so they go back through the current transform
                // before they meet local positions.
                const Plane plane =
                    settings.moveWithTransform ? TransformParticlePlane(entry.plane, state.worldToLocal) : entry.plane;
                CollisionCandidate& c = candidate(i);
                c.normal = plane.normal;
                c.distance = plane.distance;
                c.SetCollider(entry.userData[0]);
                c.receiver = entry.userData[1];
                anything = true;
            }
        }
        // Moves on by the whole budget, even past the end. In the example above it becomes 1200,
        // so with an unchanged count the next step starts over, and 200 casts remain in the
        // budget.
        state.raycastStartIndex = budget + int64_t(W);
        state.raycastBudget = std::max<int64_t>(0, budget - int64_t(cast));
    }
    if (anything)
        ResolveCollisionCandidates(ps, from, dt, candidates.data(), world);
    if (ps.recordsCollisionEvents)
    {
        auto& events = ps.collisionEvents[ps.currentEventBuffer];
        // Puts the events of one receiver side by side, so that SendCollisionMessages finds
        // repeats by looking at the previous ID only. Their order within a receiver is not fixed.
        std::sort(events.begin(), events.end(), [](const ParticleCollisionEvent& a, const ParticleCollisionEvent& b) {
            return a.receiverInstanceID < b.receiverInstanceID;
        });
    }
}

// The candidates come as a void pointer because their type is local to this file. There must be
// one for each particle from index from on, and the array is changed as particles die.
void ParticleSystem::ResolveCollisionCandidates(ParticleSystemParticles& ps, size_t from, float dt, void* candidateData,
                                                bool world)
{
    CollisionCandidate* candidates = static_cast<CollisionCandidate*>(candidateData);
    CollisionModule& module = *m_CollisionModule;
    const ParticleSystemState& state = *m_State;
    const bool local = m_Settings->moveWithTransform;
    const float minKill2 = module.minKillSpeed * module.minKillSpeed;
    size_t count = ps.GetParticleCount();
    // No increment here: after a kill, slot i holds another particle that still has to be handled.
    for (size_t i = from; i < count;)
    {
        CollisionCandidate& c = candidates[i - from];
        if (c.distance == kNoCandidate)
        {
            ++i;
            continue;
        }
        const Vector3f n = c.normal;
        const Vector3f p = ps.position[i];
        const Vector3f v = Combined(ps, i);
        Vector3f hitPoint;
        if (world)
        {
            const Vector3f s = v * dt;
            const float h = Dot(n, s);
            // A plane from the cache or a long ray counts only if the particle moves towards its
            // front. A cast over the particle's own step is believed either way.
            if (std::fabs(h) < kEpsilon || (h >= 0.0f && !c.Exact()))
            {
                ++i;
                continue;
            }
            // The fraction of the step at which the plane is met. For the plane y = 0, a step of
            // -4 and an end at y = -1, the start is y = 3 and t = -3 / -4 = 0.75.
            const float t = -(c.distance + Dot(n, p - s)) / h;
            // Written as a negated range so that a NaN is rejected too.
            if (!c.Exact() && !(t >= 0.0f && t <= 1.0f))
            {
                ++i;
                continue;
            }
            // The small push along the normal leaves the particle on the front side rather than
            // exactly on the plane.
            hitPoint = (p - s) + s * t + n * 1e-5f;
        }
        else
        {
            const float r = ps.size[i] * 0.5f * module.radiusScale;
            const float e = c.distance + Dot(n, p);
            const float nv = Dot(n, v);
            if (e > r || std::fabs(nv) < kEpsilon)
            {
                ++i;
                continue;
            }
            // Slides back along the velocity until the centre is one radius from the plane. With
            // radius 0.5, height 0.2 and speed -3, the factor is 0.3 / -3 = -0.1, which gives
            // height 0.5.
            hitPoint = p + v * (-(e - r) / nv);
        }

        // The response, drawn from the module's own generator in this order.
        const float b = module.m_Bounce.Evaluate(0.0f, RandomFloat01(module.random.Next()));
        const float l = module.m_EnergyLossOnCollision.Evaluate(0.0f, RandomFloat01(module.random.Next()));
        const float k = module.m_Dampen.Evaluate(0.0f, RandomFloat01(module.random.Next()));
        // The part of the move that went past the hit is mirrored, damped and has its normal share
        // scaled by the bounce, just as the velocity is below.
        const Vector3f o = p - hitPoint;
        const Vector3f o1 = o - n * (2.0f * Dot(o, n));
        const Vector3f o2 = o1 * (1.0f - k);
        const Vector3f o3 = o2 - n * ((1.0f - b) * Dot(o2, n));
        ps.position[i] = hitPoint + o3;
        const Vector3f w = v - n * (2.0f * Dot(v, n));
        const Vector3f w1 = w * (1.0f - k);
        // With velocity (4, -2, 0), normal (0, 1, 0), dampen 0.5 and bounce 0.5, the mirror gives
        // (4, 2, 0), damping (2, 1, 0) and the bounce (2, 0.5, 0).
        const Vector3f w2 = w1 - n * ((1.0f - b) * Dot(w1, n));
        ps.velocity[i] = w2 - ps.animatedVelocity[i];
        auto& collisions = m_State->subEmitterInfos[SubModule::kCollision];
        for (size_t s = 0; s < collisions.size(); ++s)
        {
            // Fresh for each trigger, so nothing carries over between collisions. This runs before
            // the kill test, so a particle that dies on impact still triggers its sub-emitters.
            float interval = 0.0f, accumulator = 0.0f;
            TriggerSubEmitter(interval, accumulator, collisions[s], ps, SubModule::kCollision, int(s), i,
                              kCollisionTriggerTime, kCollisionTriggerTime, 1.0f);
        }
        // Age is a percentage of the lifetime: a loss of 0.25 adds 25, so a particle at 80 reaches
        // 105 and dies below.
        ps.relativeAge[i] += l * 100.0f;
        const int32_t collider = c.Collider();
        if (ps.recordsCollisionEvents && collider != 0)
        {
            ParticleCollisionEvent event;
            event.intersection = local ? state.localToWorld.MultiplyPoint3(hitPoint) : hitPoint;
            event.normal = local ? state.localToWorld.MultiplyVector3(n) : n;
            // Events are in world space and carry the velocity from before the response.
            event.velocity = local ? state.localToWorld.MultiplyVector3(v) : v;
            event.colliderInstanceID = collider;
            event.receiverInstanceID = c.receiver;
            ps.collisionEvents[ps.currentEventBuffer].push_back(event);
        }
        if (ps.relativeAge[i] > 100.0f || SqrMagnitude(Combined(ps, i)) < minKill2)
        {
            // The last particle takes the place of the dead one, so its candidate must move along.
            // This has to come before the kill, which changes the count.
            candidates[i - from] = candidates[count - 1 - from];
            KillParticle(ps, i, count);
            continue;
        }
        ++i;
    }
    // The arrays are cut only after the loop; until then count alone marks the live range.
    ps.Resize(count);
}

void ParticleSystem::SendCollisionMessages()
{
    ParticleSystemParticles& ps = *m_Particles;
    // Swap first, then read the buffer that is no longer current. The swap happens even without a
    // game object to send from.
    ps.SwapCollisionEvents();
    const auto& events = ps.collisionEvents[(ps.currentEventBuffer + 1) % 2];
    GameObject* self = GetGameObjectPtr();
    if (self == nullptr)
        return;
    // Sends one pair of messages for each run of events with the same receiver, however many
    // particles hit it. Starting at -1 also passes over leading events that have no receiver.
    int32_t last = -1;
    for (const ParticleCollisionEvent& event : events)
    {
        if (event.receiverInstanceID == last)
            continue;
        Object* receiver = FindObjectInMap(event.receiverInstanceID);
        Component* component = receiver != nullptr ? ObjectCast<Component>(receiver) : nullptr;
        // The receiver ID may name a component or a game object; both lead to the game object that
        // gets the message.
        GameObject* other = component != nullptr ? component->GetGameObjectPtr() : ObjectCast<GameObject>(receiver);
        if (other == nullptr)
            continue;
        // Set only once a target is found, so an ID that leads to nothing is looked up again for
        // its next event.
        last = event.receiverInstanceID;
        MessageData toSelf = MessageData::FromObject(other, kClassGameObject);
        self->SendEngineMessage(kOnParticleCollision, toSelf);
        MessageData toOther = MessageData::FromObject(self, kClassGameObject);
        other->SendEngineMessage(kOnParticleCollision, toOther);
    }
}
