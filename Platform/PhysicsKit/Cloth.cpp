// Cloth: a small position-based solver stepped with its scene.
#include "Platform/PhysicsKit/PhysicsKitCloth.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
// Built once by createClothFabric and only read by the solver. Indices stored here refer to
// positions in each cloth's own particle array, so a cloth must have as many particles as its
// fabric.
struct ClothFabric::Data
{
    struct Edge
    {
        uint32_t a, b;
        // Distance between the two particles in the description's positions; ProjectDistance pulls
        // the pair back towards it.
        float rest;
    };
    uint32_t particles = 0;
    KitVector<Edge> stretch; // mesh edges
    KitVector<Edge> bending; // across each shared edge, between the opposite corners
    KitVector<uint32_t> tetherAnchor; // nearest fixed particle, or ~0u
    // Runs parallel to tetherAnchor: the distance from a particle to its anchor in the
    // description. It stays 0 where the anchor is ~0u.
    KitVector<float> tetherRest;
};

// State of one cloth. Particle positions and all constraint and collision spheres are in the
// cloth's local frame; m_Pose places that frame in the world.
struct Cloth::Data
{
    ClothFabric* fabric = nullptr;
    // No velocity is stored. The difference between current and previous is the motion of the last
    // substep, so code that writes one of them also changes the velocity.
    KitVector<ClothParticle> current, previous;
    // motion and separation are either empty or hold one sphere per particle. spheres is the
    // separate collision list, with at most 32 entries.
    KitVector<ClothSphere> motion, separation, spheres;
    // Flattened, so the size stays even. The indices are used unchecked in step() and must stay
    // below spheres.size().
    KitVector<uint32_t> capsules; // pairs of sphere indices
    // Four numbers per virtual particle: three particle indices, then an index into
    // virtualWeights.
    KitVector<uint32_t> virtualIndices;
    KitVector<Vec3> virtualWeights;
    ClothStretchConfig phases[4];
    ClothTetherConfig tether;
    // Read only while hasTarget is set; the next step takes it over as the cloth's pose and clears
    // the flag.
    Transform target;
    bool hasTarget = false;
    uint32_t flags = 0;
    uint8_t actorFlags = 0;
    Vec3 damping, linearInertia{1, 1, 1}, angularInertia{1, 1, 1};
    // frequency is the number of substeps per unit of time, and a sleepVelocity of 0 turns
    // sleeping off.
    float friction = 0, collisionMassScale = 0, frequency = 60, sleepVelocity = 0;
    bool asleep = false;
};

namespace
{
// NaN fails both comparisons, so setters that refuse on !InUnit(v) refuse NaN too.
bool InUnit(float v) { return v >= 0 && v <= 1; }
bool InUnit(const Vec3& v) { return InUnit(v.x) && InUnit(v.y) && InUnit(v.z); }
} // namespace

// ---- Fabric ---------------------------------------------------------------------

ClothFabric* Physics::createClothFabric(const ClothFabricDesc& desc)
{
    if (!desc.particles || desc.nbParticles == 0 || !desc.triangles || desc.nbTriangles == 0 ||
        desc.nbParticles > (1u << 20))
    {
        KIT_ERROR(kErrorInvalidParameter, "createClothFabric: no particles or triangles");
        return nullptr;
    }
    // Every index is checked before anything is built, because the length helper and the edge loop
    // read desc.particles without a check of their own.
    for (uint32_t i = 0; i < desc.nbTriangles * 3; ++i)
        if (desc.triangles[i] >= desc.nbParticles)
        {
            KIT_ERROR(kErrorInvalidParameter, "createClothFabric: index %u past %u particles", desc.triangles[i],
                      desc.nbParticles);
            return nullptr;
        }
    // The weight test is written as !(x >= 0) rather than x < 0 so that NaN is refused as well.
    for (uint32_t i = 0; i < desc.nbParticles; ++i)
        if (!IsFinite(desc.particles[i].pos) || !(desc.particles[i].invWeight >= 0))
        {
            KIT_ERROR(kErrorInvalidParameter, "createClothFabric: particle %u is invalid", i);
            return nullptr;
        }
    // Allocated only after all checks have passed, so the early returns above have nothing to
    // free.
    ClothFabric::Data* d = KitNew<ClothFabric::Data>();
    d->particles = desc.nbParticles;
    auto length = [&](uint32_t a, uint32_t b) {
        return float((ToBt(desc.particles[a].pos) - ToBt(desc.particles[b].pos)).length());
    };
    // Edge → the corner opposite it in the first triangle that had it.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t, std::less<>, KitStlAllocator<std::pair<const std::pair<uint32_t, uint32_t>, uint32_t>>> edges;
    // Triangles (0,1,2) and (2,1,3) give five stretch edges and one bending pair. The first adds
    // 0-1, 1-2 and 0-2; the second finds 1-2 already there with opposite corner 0, so it adds the
    // pair 0-3, and then the new edges 1-3 and 2-3.
    for (uint32_t t = 0; t < desc.nbTriangles; ++t)
    {
        const uint32_t* tri = desc.triangles + t * 3;
        for (int k = 0; k < 3; ++k)
        {
            uint32_t a = tri[k], b = tri[(k + 1) % 3], opposite = tri[(k + 2) % 3];
            // A repeated corner would give an edge of zero length, which holds nothing together.
            if (a == b)
                continue;
            // Neighbouring triangles usually run along a shared edge in opposite directions.
            // Sorting the ends makes (2,1) and (1,2) the same key.
            std::pair<uint32_t, uint32_t> key(std::min(a, b), std::max(a, b));
            // The stored corner is never replaced, so a third triangle on the same edge is paired
            // with the first one. A triangle listed twice has the same opposite corner and adds no
            // bending pair.
            auto found = edges.find(key);
            if (found == edges.end())
            {
                edges.emplace(key, opposite);
                d->stretch.push_back({key.first, key.second, length(key.first, key.second)});
            }
            else if (found->second != opposite)
                d->bending.push_back({found->second, opposite, length(found->second, opposite)});
        }
    }
    // Tethers: each free particle to the nearest fixed one.
    d->tetherAnchor.assign(desc.nbParticles, ~0u);
    d->tetherRest.assign(desc.nbParticles, 0);
    // Compares each free particle with each fixed one, so the cost grows with the product of the
    // two counts. On equal distances the lower index stays, because the comparison is strict.
    for (uint32_t i = 0; i < desc.nbParticles; ++i)
    {
        if (desc.particles[i].invWeight == 0)
            continue;
        float best = 3.4e38f;
        for (uint32_t j = 0; j < desc.nbParticles; ++j)
            if (desc.particles[j].invWeight == 0 && length(i, j) < best)
            {
                best = length(i, j);
                d->tetherAnchor[i] = j;
                d->tetherRest[i] = best;
            }
    }
    ClothFabric* f = new ClothFabric();
    f->m_Data = d;
    return f;
}

void ClothFabric::release()
{
    // Each cloth takes a reference in createCloth and gives it back in its destructor, so the
    // fabric lasts as long as a cloth still uses it.
    if (--m_References == 0)
        delete this;
}
ClothFabric::~ClothFabric() { KitDelete(m_Data); }
uint32_t ClothFabric::getNbParticles() const { return m_Data->particles; }
uint32_t ClothFabric::getNbStretchEdges() const { return uint32_t(m_Data->stretch.size()); }

// ---- Cloth ------------------------------------------------------------------------

Cloth* Physics::createCloth(const Transform& pose, ClothFabric& fabric, const ClothParticle* particles, uint32_t flags)
{
    // The particle count is not passed in: the array must hold fabric.getNbParticles() entries.
    if (!IsValidPose(pose) || !particles)
    {
        KIT_ERROR(kErrorInvalidParameter, "createCloth: invalid pose or no particles");
        return nullptr;
    }
    Cloth* c = new Cloth();
    c->m_Data = KitNew<Cloth::Data>();
    c->m_Data->fabric = &fabric;
    // Paired with the release() in the destructor; step() reads the fabric through a plain
    // pointer.
    fabric.acquire();
    c->m_Data->current.assign(particles, particles + fabric.getNbParticles());
    // Equal positions mean zero velocity, so the cloth starts at rest.
    c->m_Data->previous = c->m_Data->current;
    c->m_Data->flags = flags;
    c->m_Pose = pose;
    return c;
}

Cloth::~Cloth()
{
    m_Data->fabric->release();
    KitDelete(m_Data);
}

void Cloth::release()
{
    if (m_Scene)
        m_Scene->removeCloth(*this);
    delete this;
}

uint32_t Cloth::getNbParticles() const { return uint32_t(m_Data->current.size()); }
const ClothParticle* Cloth::getParticles() const { return m_Data->current.data(); }

void Cloth::setParticles(const ClothParticle* current, const ClothParticle* previous)
{
    if (!current)
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setParticles: no particles");
    // All entries are checked before the first copy, so a refused call leaves the particles as
    // they were.
    for (uint32_t i = 0; i < getNbParticles(); ++i)
        if (!IsFinite(current[i].pos) || (previous && !IsFinite(previous[i].pos)))
            return KIT_ERROR(kErrorInvalidParameter, "Cloth::setParticles: particle %u is not finite", i);
    // With a previous array the caller also sets the velocity, as the motion of one substep.
    // Without one the cloth comes to rest in the new positions.
    std::copy(current, current + getNbParticles(), m_Data->current.begin());
    if (previous)
        std::copy(previous, previous + getNbParticles(), m_Data->previous.begin());
    else
        m_Data->previous = m_Data->current;
    // A sleeping cloth skips its substeps, so without this the new positions would stay frozen.
    m_Data->asleep = false;
}

void Cloth::setGlobalPose(const Transform& pose)
{
    if (!IsValidPose(pose))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setGlobalPose: invalid pose");
    // Moves the frame at once. step() then sees no difference between old and new pose, so the
    // particles are carried along rigidly and no inertia is applied. A pending target is dropped,
    // or it would override this pose.
    m_Pose = pose;
    m_Data->hasTarget = false;
}

void Cloth::setTargetPose(const Transform& pose)
{
    if (!IsValidPose(pose))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setTargetPose: invalid pose");
    // Only recorded here. The next step moves the frame from m_Pose to the target and lets the
    // particles lag behind according to the inertia scale.
    m_Data->target = pose;
    m_Data->hasTarget = true;
    m_Data->asleep = false;
}

// Stops the motion gathered so far by making the implied velocity zero; positions do not change.
void Cloth::clearInertia() { m_Data->previous = m_Data->current; }

namespace
{
// Replaces a sphere list only if every entry is valid. A null array clears the list and counts as
// success. The result lets setCollisionSpheres leave the capsules alone after a refusal.
bool SetSpheres(KitVector<ClothSphere>& into, const ClothSphere* spheres, uint32_t count, const char* what)
{
    if (!spheres)
    {
        into.clear();
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!IsFinite(spheres[i].pos) || !(spheres[i].radius >= 0))
        {
            KIT_ERROR(kErrorInvalidParameter, "%s: sphere %u is invalid", what, i);
            return false;
        }
    into.assign(spheres, spheres + count);
    return true;
}
} // namespace

void Cloth::setMotionConstraints(const ClothSphere* c)
{
    // Passes the particle count as the length, so the caller's array needs one sphere per
    // particle; null removes the constraints.
    SetSpheres(m_Data->motion, c, getNbParticles(), "Cloth::setMotionConstraints");
}
bool Cloth::hasMotionConstraints() const { return !m_Data->motion.empty(); }
const ClothSphere* Cloth::getMotionConstraints() const { return m_Data->motion.empty() ? nullptr : m_Data->motion.data(); }
void Cloth::setSeparationConstraints(const ClothSphere* c)
{
    SetSpheres(m_Data->separation, c, getNbParticles(), "Cloth::setSeparationConstraints");
}
bool Cloth::hasSeparationConstraints() const { return !m_Data->separation.empty(); }

void Cloth::setCollisionSpheres(const ClothSphere* spheres, uint32_t count)
{
    // A count of 0 is a valid way to clear the list, whatever the pointer is; a null pointer with
    // a count above 0 is refused.
    if (count > 32 || (count && !spheres))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setCollisionSpheres: %u spheres (at most 32)", count);
    if (SetSpheres(m_Data->spheres, count ? spheres : nullptr, count, "Cloth::setCollisionSpheres"))
    {
        // Capsules naming spheres that are gone go with them.
        KitVector<uint32_t>& caps = m_Data->capsules;
        // With three spheres left, the capsules (0,1) and (1,3) are reduced to (0,1), since index
        // 3 no longer exists. A capsule whose indices still fit is kept and follows the new
        // spheres at those places.
        KitVector<uint32_t> kept;
        for (size_t i = 0; i + 1 < caps.size(); i += 2)
            if (caps[i] < count && caps[i + 1] < count)
            {
                kept.push_back(caps[i]);
                kept.push_back(caps[i + 1]);
            }
        caps.swap(kept);
    }
}

void Cloth::addCollisionCapsule(uint32_t first, uint32_t second)
{
    uint32_t n = getNbCollisionSpheres();
    // Spheres have to be set before the capsules that name them. Each capsule takes two entries,
    // so 64 entries means 32 capsules.
    if (first >= n || second >= n || first == second || m_Data->capsules.size() >= 64)
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::addCollisionCapsule: spheres (%u, %u) of %u", first, second, n);
    m_Data->capsules.push_back(first);
    m_Data->capsules.push_back(second);
}

uint32_t Cloth::getNbCollisionSpheres() const { return uint32_t(m_Data->spheres.size()); }
uint32_t Cloth::getNbCollisionCapsules() const { return uint32_t(m_Data->capsules.size() / 2); }

void Cloth::setStretchConfig(ClothPhase phase, const ClothStretchConfig& config)
{
    // The phase is used directly as an index into the four entries of phases, so it is
    // range-checked here and in the getter.
    if (int(phase) < 0 || int(phase) > 3 || !InUnit(config.stiffness))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setStretchConfig: phase %d, stiffness %g", int(phase),
                         config.stiffness);
    m_Data->phases[int(phase)] = config;
}

ClothStretchConfig Cloth::getStretchConfig(ClothPhase phase) const
{
    if (int(phase) < 0 || int(phase) > 3)
    {
        KIT_ERROR(kErrorInvalidParameter, "Cloth::getStretchConfig: phase %d", int(phase));
        return ClothStretchConfig();
    }
    return m_Data->phases[int(phase)];
}

void Cloth::setTetherConfig(const ClothTetherConfig& config)
{
    // The limit multiplies a tether's rest distance. A limit of 1 allows no stretch, and 1.1 lets
    // a tether of length 2 reach 2.2. Values below 1 would pull particles in even at rest.
    if (!InUnit(config.stiffness) || !(config.stretchLimit >= 1) || !std::isfinite(config.stretchLimit))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setTetherConfig: stiffness %g, limit %g", config.stiffness,
                         config.stretchLimit);
    m_Data->tether = config;
}

ClothTetherConfig Cloth::getTetherConfig() const { return m_Data->tether; }

void Cloth::setClothFlag(ClothFlag flag, bool value)
{
    m_Data->flags = value ? (m_Data->flags | flag) : (m_Data->flags & ~uint32_t(flag));
}
void Cloth::setActorFlag(ActorFlag flag, bool value)
{
    m_Data->actorFlags = value ? uint8_t(m_Data->actorFlags | flag) : uint8_t(m_Data->actorFlags & ~flag);
}
uint8_t Cloth::getActorFlags() const { return m_Data->actorFlags; }

// Generates one setter per vector. A component outside [0, 1], or NaN, is reported and the old
// value stays.
#define KIT_CLOTH_VECTOR(Name, field)                                                                          \
    void Cloth::Name(const Vec3& v)                                                                            \
    {                                                                                                          \
        if (!InUnit(v))                                                                                        \
            return KIT_ERROR(kErrorInvalidParameter, "Cloth::" #Name ": components must lie in [0, 1]");      \
        m_Data->field = v;                                                                                     \
    }
// Applied per axis and per substep: a damping of 0.1 leaves 0.9 of the motion after one substep
// and 0.81 after two, so its effect over time depends on the solver frequency.
KIT_CLOTH_VECTOR(setDampingCoefficient, damping)
KIT_CLOTH_VECTOR(setLinearInertiaScale, linearInertia)
KIT_CLOTH_VECTOR(setAngularInertiaScale, angularInertia)

void Cloth::setFrictionCoefficient(float f)
{
    if (!InUnit(f))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setFrictionCoefficient: %g outside [0, 1]", f);
    m_Data->friction = f;
}

void Cloth::setCollisionMassScale(float s)
{
    if (!(s >= 0) || !std::isfinite(s))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setCollisionMassScale: %g below 0", s);
    m_Data->collisionMassScale = s;
}

void Cloth::setSolverFrequency(float f)
{
    if (!(f > 0) || !std::isfinite(f))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setSolverFrequency: %g not above 0", f);
    m_Data->frequency = f;
}
float Cloth::getSolverFrequency() const { return m_Data->frequency; }

void Cloth::setSleepLinearVelocity(float v)
{
    if (!(v >= 0) || !std::isfinite(v))
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setSleepLinearVelocity: %g below 0", v);
    m_Data->sleepVelocity = v;
}
bool Cloth::isSleeping() const { return m_Data->asleep; }

void Cloth::setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const Vec3* weights)
{
    if (count == 0)
    {
        m_Data->virtualIndices.clear();
        m_Data->virtualWeights.clear();
        return;
    }
    if (!indices || !weights || weightCount == 0)
        return KIT_ERROR(kErrorInvalidParameter, "Cloth::setVirtualParticles: no indices or weights");
    // Checked up front because step() uses these indices unchecked. The fourth number of an entry
    // is compared with weightCount, not with the particle count.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i * 4] >= getNbParticles() || indices[i * 4 + 1] >= getNbParticles() ||
            indices[i * 4 + 2] >= getNbParticles() || indices[i * 4 + 3] >= weightCount)
            return KIT_ERROR(kErrorInvalidParameter, "Cloth::setVirtualParticles: entry %u names past a count", i);
    m_Data->virtualIndices.assign(indices, indices + count * 4);
    m_Data->virtualWeights.assign(weights, weights + weightCount);
}

uint32_t Cloth::getNbVirtualParticles() const { return uint32_t(m_Data->virtualIndices.size() / 4); }

Bounds3 Cloth::getWorldBounds(float inflation) const
{
    btTransform pose = ToBt(m_Pose);
    // Starts inverted, so that the first particle sets both corners.
    btVector3 mn(3.4e38f, 3.4e38f, 3.4e38f), mx(-3.4e38f, -3.4e38f, -3.4e38f);
    for (const ClothParticle& p : m_Data->current)
    {
        btVector3 w = pose * ToBt(p.pos);
        mn.setMin(w);
        mx.setMax(w);
    }
    Bounds3 b;
    // With no particles the corners are still inverted, so the default box is returned instead.
    if (m_Data->current.empty())
        return b;
    // inflation scales the half extents about the centre: 1 gives the tight box, and 1.1 turns a
    // half extent of 2 into 2.2.
    btVector3 c = (mn + mx) * 0.5f, e = (mx - mn) * 0.5f * inflation;
    b.minimum = FromBt(c - e);
    b.maximum = FromBt(c + e);
    return b;
}

// ---- Solver ------------------------------------------------------------------------

namespace
{
// Moves both ends along their line, shared out by inverse weight. With rest 1, ends at 0 and 3,
// inverse weights of 1 and stiffness 1, the factor is 2 / (3 * 2), the correction is 1, and the
// ends land on 1 and 2.
void ProjectDistance(ClothParticle& a, ClothParticle& b, float rest, float stiffness)
{
    // Two fixed ends give a sum of 0, which would otherwise be divided by below.
    float w = a.invWeight + b.invWeight;
    if (w <= 0 || stiffness <= 0)
        return;
    btVector3 d = ToBt(b.pos) - ToBt(a.pos);
    float len = d.length();
    // Coinciding points have no direction to be pushed apart in.
    if (len < 1e-9f)
        return;
    btVector3 correction = d * ((len - rest) / (len * w) * stiffness);
    a.pos = FromBt(ToBt(a.pos) + correction * a.invWeight);
    b.pos = FromBt(ToBt(b.pos) - correction * b.invWeight);
}

// Pushes a point out of a sphere; answers whether it was inside.
bool PushOut(btVector3& p, const btVector3& centre, float radius)
{
    btVector3 d = p - centre;
    float len2 = d.length2();
    // A point exactly on the surface counts as outside, so a sphere of radius 0 has no effect.
    if (len2 >= radius * radius)
        return false;
    float len = std::sqrt(len2);
    // At the centre there is no direction outwards, so the point leaves along local +y.
    p = centre + (len > 1e-9f ? d / len : btVector3(0, 1, 0)) * radius;
    return true;
}
} // namespace

void Cloth::step(const Vec3& gravity, float dt)
{
    // Each substep predicts positions first and then corrects them in a fixed order: stretch,
    // bending, tether, motion, separation, collision, virtual particles. A later correction can
    // undo part of an earlier one, so the order decides which wins when they conflict.
    Data& d = *m_Data;
    const ClothFabric::Data& f = *d.fabric->data();
    size_t n = d.current.size();
    // The frame's motion over the step: particles keep their world place
    // in proportion to the inertia scale.
    Transform from = m_Pose, to = d.hasTarget ? d.target : m_Pose;
    d.hasTarget = false;
    // Turns a local position in the old frame into the local position in the new frame that has
    // the same place in the world.
    btTransform delta = ToBt(to).inverse() * ToBt(from);
    // A quaternion and its negative are the same rotation, hence the absolute value of w. The test
    // is negated so that a NaN counts as moved.
    bool moved = !(delta.getOrigin().length2() < 1e-12f && std::fabs(std::fabs(delta.getRotation().w()) - 1) < 1e-7f);
    if (moved)
    {
        d.asleep = false;
        btVector3 inertia = ToBt(d.linearInertia);
        // If the frame moves by +2 in x, a particle at local 5 would have to be at 3 to stay put
        // in the world; with a scale of 0.25 it goes to 4.5. Both position sets are shifted,
        // because shifting only current would add the shift to the velocity.
        for (size_t i = 0; i < n; ++i)
            for (KitVector<ClothParticle>* set : {&d.current, &d.previous})
            {
                ClothParticle& p = (*set)[i];
                // Fixed particles keep their local place and so travel with the frame.
                if (p.invWeight == 0)
                    continue;
                btVector3 local = ToBt(p.pos);
                btVector3 kept = delta * local;
                p.pos = FromBt(local + (kept - local) * inertia);
            }
    }
    // Done before the sleep test, so the pose is up to date even when the substeps are skipped.
    m_Pose = to;
    if (d.asleep)
        return;
    // A frequency of 60 and a dt of 1/30 give two substeps of 1/60. The count is at least 1, so
    // very short steps still advance the cloth.
    uint32_t substeps = std::max(1u, uint32_t(std::lround(d.frequency * dt)));
    float h = dt / float(substeps);
    // Gravity comes in world space and the particles are local. The transpose of a rotation matrix
    // is its inverse, so this turns gravity into the new frame.
    btVector3 g = (d.actorFlags & kActorDisableGravity) ? btVector3(0, 0, 0)
                                                         : ToBt(m_Pose).getBasis().transpose() * ToBt(gravity);
    btVector3 keep = btVector3(1, 1, 1) - ToBt(d.damping);
    float maxSpeed = 0;
    for (uint32_t s = 0; s < substeps; ++s)
    {
        for (size_t i = 0; i < n; ++i)
        {
            ClothParticle& p = d.current[i];
            // Verlet integration: the next position is x plus the damped last motion plus g * h *
            // h. The motion has to be read before previous is overwritten.
            ClothParticle& q = d.previous[i];
            btVector3 x = ToBt(p.pos);
            btVector3 v = (x - ToBt(q.pos)) * keep;
            q.pos = p.pos;
            // Skipped only after previous has been updated, so a fixed particle shows no motion in
            // the speed test at the end.
            if (p.invWeight == 0)
                continue;
            p.pos = FromBt(x + v + g * (h * h));
        }
        // Edges are not sorted by direction, so all of them use the mean of the two stiffnesses: 1
        // and 0.5 give 0.75. Each correction is written at once and seen by the next edge.
        for (const ClothFabric::Data::Edge& e : f.stretch)
            ProjectDistance(d.current[e.a], d.current[e.b], e.rest,
                            0.5f * (d.phases[int(ClothPhase::Vertical)].stiffness +
                                    d.phases[int(ClothPhase::Horizontal)].stiffness));
        for (const ClothFabric::Data::Edge& e : f.bending)
            ProjectDistance(d.current[e.a], d.current[e.b], e.rest, d.phases[int(ClothPhase::Bending)].stiffness);
        for (size_t i = 0; i < n; ++i)
        {
            ClothParticle& p = d.current[i];
            if (p.invWeight == 0)
                continue;
            btVector3 x = ToBt(p.pos);
            uint32_t anchor = f.tetherAnchor[i];
            if (d.tether.stiffness > 0 && anchor != ~0u)
            {
                btVector3 a = ToBt(d.current[anchor].pos);
                // A tether only pulls inwards. With rest 2 and a stretch limit of 1.5 the limit is
                // 3; a particle at distance 4 with stiffness 0.5 is moved back by 0.5, to 3.5.
                float limit = f.tetherRest[i] * d.tether.stretchLimit;
                btVector3 dir = x - a;
                float len = dir.length();
                if (len > limit && len > 1e-9f)
                    x -= dir / len * ((len - limit) * d.tether.stiffness);
            }
            if (!d.motion.empty())
            {
                btVector3 c = ToBt(d.motion[i].pos);
                btVector3 dir = x - c;
                float r = d.motion[i].radius;
                // Brings the particle back to the surface of its sphere if it has left it. A
                // radius of 0 pins it to the centre.
                if (dir.length2() > r * r)
                    x = c + (dir.length2() > 1e-18f ? dir.normalized() * r : btVector3(0, 0, 0));
            }
            if (!d.separation.empty())
                PushOut(x, ToBt(d.separation[i].pos), d.separation[i].radius);
            // Only collision spheres and capsules set this; being pushed by a separation sphere
            // causes no friction.
            bool touched = false;
            for (const ClothSphere& sphere : d.spheres)
                touched |= PushOut(x, ToBt(sphere.pos), sphere.radius);
            for (size_t c = 0; c + 1 < d.capsules.size(); c += 2)
            {
                const ClothSphere& s0 = d.spheres[d.capsules[c]];
                const ClothSphere& s1 = d.spheres[d.capsules[c + 1]];
                btVector3 a = ToBt(s0.pos), b = ToBt(s1.pos), ab = b - a;
                // The nearest point on the axis, as a fraction from a to b and held within the
                // segment. If both ends coincide, the first one is used, which avoids a division
                // by zero.
                float t = ab.length2() > 0 ? btClamped(float((x - a).dot(ab) / ab.length2()), 0.0f, 1.0f) : 0.0f;
                // The radius changes linearly along the axis: radii of 1 and 3 give 2 halfway.
                touched |= PushOut(x, a + ab * t, s0.radius + (s1.radius - s0.radius) * t);
            }
            if (touched && d.friction > 0)
            {
                // Friction takes part of the step's motion away.
                btVector3 prev = ToBt(d.previous[i].pos);
                // Moving previous towards x shortens the motion read in the next substep. From 0
                // to 1 with friction 0.25, previous becomes 0.25 and 0.75 of the motion is left; a
                // friction of 1 stops the particle.
                d.previous[i].pos = FromBt(prev + (x - prev) * d.friction);
            }
            p.pos = FromBt(x);
        }
        // Virtual particles push their corners out of collision spheres.
        for (size_t v = 0; v + 3 < d.virtualIndices.size(); v += 4)
        {
            const uint32_t* idx = &d.virtualIndices[v];
            btVector3 w = ToBt(d.virtualWeights[idx[3]]);
            // The weights place the virtual point on the triangle: (1/3, 1/3, 1/3) is its centre.
            btVector3 x = ToBt(d.current[idx[0]].pos) * w.x() + ToBt(d.current[idx[1]].pos) * w.y() +
                          ToBt(d.current[idx[2]].pos) * w.z();
            btVector3 moved2 = x;
            for (const ClothSphere& sphere : d.spheres)
                PushOut(moved2, ToBt(sphere.pos), sphere.radius);
            btVector3 push = moved2 - x;
            if (push.length2() == 0)
                continue;
            // Each free corner gets the whole push. If all three are free and the weights add up
            // to 1, the virtual point itself moves by exactly that push.
            for (int k = 0; k < 3; ++k)
                if (d.current[idx[k]].invWeight > 0)
                    d.current[idx[k]].pos = FromBt(ToBt(d.current[idx[k]].pos) + push);
        }
    }
    // Measures the last substep only, after its corrections: a displacement of 0.01 with h = 1/60
    // is a speed of 0.6.
    for (size_t i = 0; i < n; ++i)
        maxSpeed = std::max(maxSpeed, float((ToBt(d.current[i].pos) - ToBt(d.previous[i].pos)).length() / h));
    // The fastest particle decides. Once asleep, the cloth is left alone until its frame moves or
    // setParticles or setTargetPose wakes it.
    if (d.sleepVelocity > 0 && maxSpeed < d.sleepVelocity)
        d.asleep = true;
}

// ---- Scene ---------------------------------------------------------------------------

void Scene::addCloth(Cloth& cloth)
{
    // ClothStepAll walks this list, so it must not change while the scene simulates.
    if (m_Impl->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::addCloth: not allowed while the scene simulates");
    // A cloth has a single m_Scene pointer, so it can be in one scene at a time.
    if (cloth.m_Scene)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::addCloth: the cloth is already in a scene");
    cloth.m_Scene = this;
    // The scene keeps a plain pointer and does not own the cloth.
    m_Impl->cloths.push_back(&cloth);
}

void Scene::removeCloth(Cloth& cloth)
{
    if (m_Impl->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::removeCloth: not allowed while the scene simulates");
    if (cloth.m_Scene != this)
        return KIT_ERROR(kErrorInvalidParameter, "Scene::removeCloth: the cloth is not in this scene");
    KitVector<Cloth*>& list = m_Impl->cloths;
    list.erase(std::remove(list.begin(), list.end(), &cloth), list.end());
    cloth.m_Scene = nullptr;
}

uint32_t Scene::getNbCloths() const { return uint32_t(m_Impl->cloths.size()); }

uint32_t Scene::getCloths(Cloth** buffer, uint32_t size) const
{
    // Fills at most size entries and returns the number written; getNbCloths() tells how large the
    // buffer has to be for all of them.
    uint32_t n = 0;
    for (Cloth* c : m_Impl->cloths)
    {
        if (n == size)
            break;
        buffer[n++] = c;
    }
    return n;
}

void ClothStepAll(SceneImpl& scene, float dt)
{
    // Cloths are stepped one after another in the order they were added.
    for (Cloth* c : scene.cloths)
        c->step(scene.desc.gravity, dt);
}

void ClothRemoveAll(SceneImpl& scene)
{
    // The cloths are detached, not deleted. With the pointer cleared, a later release() does not
    // call back into this scene.
    for (Cloth* c : scene.cloths)
        c->m_Scene = nullptr;
    scene.cloths.clear();
}
} // namespace kit
