// Scenes: a Bullet dynamics world stepped once per simulate as a kit task,
// with the filter shader run per shape pair in the narrow phase and the
// contact and trigger reports made by diffing each shape pair's contacts
// between steps.
//
// Mappings onto Bullet, written down once:
// - One simulate is one world step of exactly dt (no substeps, no
//   interpolation).
// - Damping c (the kit's v' = v / (1 + c·dt)) becomes Bullet's per-step
//   factor d = 1 - (1 + c·dt)^(-1/dt), recomputed when dt changes.
// - Sleep: the kit's threshold e (mass-normalised kinetic energy) becomes
//   Bullet's linear and angular speed thresholds sqrt(2e); the scene's wake
//   counter reset value becomes Bullet's deactivation time (a process-wide
//   value in Bullet, so the last scene made sets it).
// - Contact offset: contacts count as touching within the sum of the two
//   shapes' contact offsets; the largest offset of an actor's simulated
//   shapes is its Bullet contact processing threshold. Triggers touch only
//   when the shapes overlap.
// - Per-actor solver iteration counts become the scene's largest count.
// - A pair whose flags ask for continuous contact makes no difference: an
//   actor's continuous detection is its own flag (Bullet sweeps bodies).
// - The filter shader runs for every shape pair whose objects the narrow
//   phase meets, each step (not once per pair), so changed filter data
//   takes effect at the next step.
// - Friction: Bullet has one coefficient per contact; the materials'
//   dynamic friction, combined by the stronger of the two combine modes,
//   serves. An actor's first simulated shape names its material.
// - Two triggers never meet; wake and sleep are not reported.
#include <algorithm>
#include <cmath>

#include <LinearMath/btTransformUtil.h>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
// Steps Bullet worlds and turns narrow-phase contacts into found, persisting and lost events.
// simulate prepares the bodies and starts a task; while that task steps the world, the near
// callback asks the filter shader and records candidate shape pairs in the scene. After the step
// the candidates are compared with the table of touching pairs, and the resulting events wait in
// queues until fetchResults delivers them. The dispatcher subclass carries the scene pointer and
// work arrays, because a Bullet near callback is a plain function with no context of its own. A
// step must be fetched before the next simulate or any actor change.
class KitDispatcher : public btCollisionDispatcher
{
public:
    KitDispatcher(btCollisionConfiguration* configuration, SceneImpl* owner)
        : btCollisionDispatcher(configuration), scene(owner)
    {
    }
    SceneImpl* scene;
    // Shared by the near callback and collectEvents. getAllContactManifolds appends, so each use
    // starts with resize(0), and nothing may be expected to survive from one use to the next.
    btManifoldArray scratch;
    // A table of n0 by n1 entries for the object pair in hand, stored row by row: the pair (i, j)
    // is at i * n1 + j, so with n1 = 3 the pair (1, 2) is entry 5. flags has the same layout.
    KitVector<uint8_t> answers;
    KitVector<uint16_t> flags;
};

namespace
{
// The cast is unchecked, so the user pointer of an object that reaches this code must be null or
// an ObjectLink.
ObjectLink* LinkOf(const btCollisionObject* o) { return static_cast<ObjectLink*>(o->getUserPointer()); }

bool IsTriggerShape(const Shape* s) { return s && (s->getFlags() & kShapeTrigger); }

// The shapes an object stands for in the narrow phase.
uint32_t ShapesOf(const ObjectLink* link, Shape* const*& shapes)
{
    if (link->shape)
    {
        // A link with its own shape stands for that shape alone, so the field itself serves as an
        // array of one. The caller borrows the array, here and below, and must not keep it past a
        // change to the link or the body.
        shapes = &link->shape;
        return 1;
    }
    shapes = link->body->simShapes.data();
    return uint32_t(link->body->simShapes.size());
}

// The shape of a contact point's side: the child index in a compound.
Shape* ShapeOfPoint(const btCollisionObject* o, int index)
{
    ObjectLink* link = LinkOf(o);
    if (link->shape)
        return link->shape;
    const KitVector<Shape*>& sim = link->body->simShapes;
    if (sim.empty())
        return nullptr;
    // The index names a child shape only when the body is a compound. Without one, or with an
    // index out of range such as -1, the first simulated shape answers for the whole object.
    if (link->body->compound && index >= 0 && size_t(index) < sim.size())
        return sim[size_t(index)];
    return sim[0];
}

// Returns null when the object has no link, no simulated shape or no material, and the two combine
// callbacks then fall back to Bullet's own coefficients.
Material* MaterialOf(const btCollisionObject* o)
{
    ObjectLink* link = LinkOf(o);
    if (!link)
        return nullptr;
    Shape* s = link->shape;
    if (!s)
        s = link->body->simShapes.empty() ? nullptr : link->body->simShapes[0];
    if (!s)
        return nullptr;
    // Starts as null so that a shape that writes no material is reported as having none.
    Material* m = nullptr;
    s->getMaterials(&m, 1);
    return m;
}

// For 0.2 and 0.6 the modes give 0.2 for Min, 0.12 for Multiply, 0.6 for Max and, by default, the
// average 0.4.
float Combine(float a, float b, CombineMode mode)
{
    switch (mode)
    {
    case CombineMode::Min: return std::min(a, b);
    case CombineMode::Multiply: return a * b;
    case CombineMode::Max: return std::max(a, b);
    default: return 0.5f * (a + b);
    }
}

btScalar CombinedFriction(const btCollisionObject* o0, const btCollisionObject* o1)
{
    Material* m0 = MaterialOf(o0);
    Material* m1 = MaterialOf(o1);
    // Without both materials this is Bullet's standard rule, the product of the two coefficients
    // limited to the range -10 to 10.
    if (!m0 || !m1)
        return btClamped(o0->getFriction() * o1->getFriction(), btScalar(-10), btScalar(10));
    // The larger enum value wins, so the numeric order of CombineMode is the order of priority,
    // and renumbering it would change how surfaces behave.
    CombineMode mode = CombineMode(std::max(int(m0->getFrictionCombineMode()), int(m1->getFrictionCombineMode())));
    return Combine(m0->getDynamicFriction(), m1->getDynamicFriction(), mode);
}

btScalar CombinedRestitution(const btCollisionObject* o0, const btCollisionObject* o1)
{
    Material* m0 = MaterialOf(o0);
    Material* m1 = MaterialOf(o1);
    if (!m0 || !m1)
        return o0->getRestitution() * o1->getRestitution();
    CombineMode mode =
        CombineMode(std::max(int(m0->getRestitutionCombineMode()), int(m1->getRestitutionCombineMode())));
    return Combine(m0->getRestitution(), m1->getRestitution(), mode);
}

// Broad-phase rules: never within one actor, never between two static
// actors, two triggers or a query-only shape and anything.
struct KitOverlapFilter : btOverlapFilterCallback
{
    // Bullet asks this in place of its group and mask test once a filter callback is set, so the
    // groups given when objects are added do not decide pairs. A link's shape is null for an
    // actor's main object and set for a shape that has an object of its own.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        const ObjectLink* l0 = LinkOf(static_cast<btCollisionObject*>(p0->m_clientObject));
        const ObjectLink* l1 = LinkOf(static_cast<btCollisionObject*>(p1->m_clientObject));
        // Comparing bodies rather than objects also keeps an actor's separate shape objects from
        // pairing with its main object.
        if (!l0 || !l1 || l0->body == l1->body)
            return false;
        if (!l0->body->dynamic && !l1->body->dynamic)
            return false;
        bool t0 = IsTriggerShape(l0->shape), t1 = IsTriggerShape(l1->shape);
        if ((l0->shape && !t0) || (l1->shape && !t1))
            return false; // query-only shapes
        return !(t0 && t1);
    }
};

// Empties the contacts cached for a pair but keeps its algorithm, so the pair can collide again at
// once if a later step's filter allows it.
void ClearPairManifolds(btBroadphasePair& pair, KitDispatcher& d)
{
    if (!pair.m_algorithm)
        return;
    d.scratch.resize(0);
    pair.m_algorithm->getAllContactManifolds(d.scratch);
    for (int i = 0; i < d.scratch.size(); ++i)
        d.scratch[i]->clearManifold();
}

// Called by Bullet for each overlapping object pair. It filters every shape combination first,
// lets Bullet find contacts if at least one is kept, records the combinations that need reports,
// and last removes the points the solver must not see.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    KitDispatcher& d = static_cast<KitDispatcher&>(dispatcher);
    SceneImpl& scene = *d.scene;
    btCollisionObject* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    btCollisionObject* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    ObjectLink* l0 = LinkOf(o0);
    ObjectLink* l1 = LinkOf(o1);
    if (!l0 || !l1)
        return;
    // Bullet refuses a pair whose objects are both inactive, so two sleeping objects leave no
    // record for the step. collectEvents allows for that before it calls such a pair separated.
    if (!d.needsCollision(o0, o1))
        return;
    Shape* const* s0;
    Shape* const* s1;
    uint32_t n0 = ShapesOf(l0, s0), n1 = ShapesOf(l1, s1);
    if (n0 == 0 || n1 == 0)
        return;
    d.answers.resize(size_t(n0) * n1);
    d.flags.resize(size_t(n0) * n1);
    bool anyKept = false, allKept = true, anyNoSolve = false;
    for (uint32_t i = 0; i < n0; ++i)
        for (uint32_t j = 0; j < n1; ++j)
        {
            uint16_t pf = 0;
            uint16_t answer = RunFilterShader(scene, *s0[i], *s1[j], pf);
            // Kill and suppress have the same effect here: the pair is dropped for this step and
            // the shader is asked again at the next.
            bool kept = !(answer & (kFilterKill | kFilterSuppress));
            bool trigger = IsTriggerShape(s0[i]) || IsTriggerShape(s1[j]);
            d.answers[i * n1 + j] = kept;
            d.flags[i * n1 + j] = pf;
            anyKept |= kept;
            allKept &= kept;
            // Triggers are left out because a trigger pair without the solve flag is normal and
            // needs no removal of points on that account.
            if (kept && !trigger && !(pf & kPairSolveContact))
                anyNoSolve = true;
        }
    if (!anyKept)
    {
        // Contacts cached while the pair was still allowed would otherwise stay in the manifolds
        // and go on being solved. As nothing is recorded either, a pair that was touching is later
        // treated as separated.
        ClearPairManifolds(pair, d);
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    // The algorithm is created by the default callback at need, and may still be missing if the
    // pair was not processed.
    if (!pair.m_algorithm)
        return;

    for (uint32_t i = 0; i < n0; ++i)
        for (uint32_t j = 0; j < n1; ++j)
        {
            uint16_t pf = d.flags[i * n1 + j];
            bool trigger = IsTriggerShape(s0[i]) || IsTriggerShape(s1[j]);
            // Recording a pair does not mean it touches; collectEvents decides that by distance.
            // Trigger pairs are recorded even without notify flags, while other pairs need at
            // least one of the three touch flags.
            if (!d.answers[i * n1 + j] || (!trigger && !(pf & (kPairNotifyTouchFound | kPairNotifyTouchPersists |
                                                                 kPairNotifyTouchLost))))
                continue;
            StepContact sc;
            // The trigger goes first whichever side Bullet gave it, and the event code relies on
            // that when it fills triggerShape from the first entry.
            bool swap = trigger && !IsTriggerShape(s0[i]);
            sc.shapes[0] = swap ? s1[j] : s0[i];
            sc.shapes[1] = swap ? s0[i] : s1[j];
            sc.algorithm = pair.m_algorithm;
            sc.pairFlags = pf;
            sc.trigger = trigger;
            sc.firstSnapshot = 0;
            // A count of -1 means that no snapshot was started, which differs from one holding
            // zero points. The first saved point below sets both fields.
            sc.snapshotCount = -1;
            scene.stepContacts.push_back(sc);
        }

    // When every combination is kept and none needs its points withheld, the manifolds can go to
    // the solver as they are.
    if (allKept && !anyNoSolve)
        return;
    // Points of suppressed shape pairs, and of pairs that report without
    // solving, leave the manifolds before the solver reads them.
    d.scratch.resize(0);
    pair.m_algorithm->getAllContactManifolds(d.scratch);
    for (int m = 0; m < d.scratch.size(); ++m)
    {
        btPersistentManifold* manifold = d.scratch[m];
        // An algorithm may store the two bodies in the opposite order to the broad-phase pair, so
        // the sides are matched here before the answer table is read.
        bool bodyFirst = manifold->getBody0() == o0;
        // Goes backwards because removeContactPoint moves the last point into the freed slot;
        // counting up would skip the moved point.
        for (int p = manifold->getNumContacts() - 1; p >= 0; --p)
        {
            const btManifoldPoint& pt = manifold->getContactPoint(p);
            Shape* a = ShapeOfPoint(manifold->getBody0(), pt.m_index0);
            Shape* b = ShapeOfPoint(manifold->getBody1(), pt.m_index1);
            Shape* first = bodyFirst ? a : b;
            Shape* second = bodyFirst ? b : a;
            uint32_t i = 0, j = 0;
            while (i < n0 && s0[i] != first)
                ++i;
            while (j < n1 && s1[j] != second)
                ++j;
            // A point whose shapes are not in this pair's lists has no answer in the table and is
            // left alone.
            if (i == n0 || j == n1)
                continue;
            bool kept = d.answers[i * n1 + j];
            uint16_t pf = d.flags[i * n1 + j];
            if (kept && (pf & kPairSolveContact))
                continue;
            if (kept)
            {
                // Reported later from this snapshot, since the solver never sees it.
                for (StepContact& sc : scene.stepContacts)
                    if (sc.algorithm == pair.m_algorithm &&
                        ((sc.shapes[0] == first && sc.shapes[1] == second) ||
                         (sc.shapes[0] == second && sc.shapes[1] == first)))
                    {
                        if (sc.snapshotCount < 0)
                        {
                            sc.firstSnapshot = uint32_t(scene.snapshots.size());
                            sc.snapshotCount = 0;
                        }
                        ContactPairPoint cp;
                        bool firstIsA = (sc.shapes[0] == a);
                        // Bullet's normal points from body B towards body A. Turning it when the
                        // record's first shape is B makes the reported normal point from the
                        // second shape towards the first in either case.
                        btVector3 n = firstIsA ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
                        cp.position = FromBt(pt.getPositionWorldOnB());
                        cp.normal = FromBt(n);
                        cp.separation = pt.getDistance();
                        scene.snapshots.push_back(cp);
                        ++sc.snapshotCount;
                        break;
                    }
            }
            manifold->removeContactPoint(p);
        }
    }
}

// Snapshots must stay contiguous per pair: the near callback above adds all
// points of one algorithm before the next pair is processed.
} // namespace

// The shape must be attached to an actor, as the body is read without a check. A kinematic actor
// gets the kinematic bit on top of the dynamic or static one.
uint16_t FilterAttributes(const Shape& shape)
{
    const ActorBody* body = shape.getActor()->body();
    uint16_t a = body->dynamic ? kFilterObjectRigidDynamic : kFilterObjectRigidStatic;
    if (body->bodyFlags & kRigidBodyKinematic)
        a |= kFilterObjectKinematic;
    if (shape.getFlags() & kShapeTrigger)
        a |= kFilterObjectTrigger;
    return a;
}

uint16_t RunFilterShader(SceneImpl& scene, const Shape& a, const Shape& b, uint16_t& pairFlags)
{
    // Cleared first, so a shader that writes nothing leaves a pair that is neither solved nor
    // reported.
    pairFlags = 0;
    return scene.desc.filterShader(FilterAttributes(a), a.getSimulationFilterData(), FilterAttributes(b),
                                   b.getSimulationFilterData(), pairFlags, scene.desc.filterShaderData,
                                   scene.desc.filterShaderDataSize);
}

// ---- Creation and release ------------------------------------------------------

Scene* Physics::createScene(const SceneDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(kErrorInvalidParameter, "createScene: invalid scene description");
        return nullptr;
    }
    Scene* scene = new Scene();
    SceneImpl* s = KitNew<SceneImpl>();
    scene->m_Impl = s;
    s->owner = scene;
    // The setters below write their new values into this copy as well, which keeps getDesc
    // current.
    s->desc = desc;
    s->callback = desc.simulationEventCallback;
    s->configuration = KitNew<btDefaultCollisionConfiguration>();
    s->dispatcher = KitNew<KitDispatcher>(s->configuration, s);
    s->dispatcher->setNearCallback(NearCallback);
    s->broadphase = KitNew<btDbvtBroadphase>();
    s->overlapFilter = KitNew<KitOverlapFilter>();
    // Must be set before objects are added, because Bullet asks the filter when it creates an
    // overlapping pair.
    s->broadphase->getOverlappingPairCache()->setOverlapFilterCallback(s->overlapFilter);
    s->solver = KitNew<btSequentialImpulseConstraintSolver>();
    s->world = KitNew<btDiscreteDynamicsWorld>(s->dispatcher, s->broadphase, s->solver, s->configuration);
    s->world->setGravity(ToBt(desc.gravity));
    s->world->getSolverInfo().m_restitutionVelocityThreshold = desc.bounceThresholdVelocity;
    // A starting value; beforeStep replaces it at each simulate.
    s->world->getSolverInfo().m_numIterations = 4;
    s->taskManager = new TaskManager(desc.cpuDispatcher);
    s->stepTask.scene = s;
    gDeactivationTime = desc.wakeCounterResetValue;
    // These two hooks are process-wide Bullet globals, so they serve every scene and any other
    // Bullet world in the process.
    gCalculateCombinedFrictionCallback = CombinedFriction;
    gCalculateCombinedRestitutionCallback = CombinedRestitution;
    m_Registry->scenes.push_back(scene);
    return scene;
}

void Scene::release()
{
    SceneImpl* s = m_Impl;
    // The step must be finished first: removeActor refuses to work while simulating is set, and
    // the loop below would then never empty the list.
    if (s->simulating)
        fetchResults(true);
    // Actors outlive their scene, as they were made apart from it.
    while (!s->actors.empty())
        removeActor(*s->actors.back(), false);
    ClothRemoveAll(*s);
    // Removing the actors may have queued lost-touch events. They are dropped here without
    // reaching the callback.
    s->triggerEvents.clear();
    s->headers.clear();
    s->contactPairs.clear();
    s->contactPoints.clear();
    s->freeGraveyard();
    // The world goes before the parts it was built from, since Bullet's world uses them without
    // owning them and still needs the broad phase and dispatcher while it is destroyed.
    KitDelete(s->world);
    KitDelete(s->solver);
    KitDelete(s->broadphase);
    KitDelete(s->overlapFilter);
    KitDelete(s->dispatcher);
    KitDelete(s->configuration);
    delete s->taskManager;
    if (Physics* p = GetPhysics())
    {
        KitVector<Scene*>& list = p->m_Registry->scenes;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    KitDelete(s);
    delete this;
}

const SceneDesc& Scene::getDesc() const { return m_Impl->desc; }
TaskManager* Scene::getTaskManager() const { return m_Impl->taskManager; }

void Scene::setGravity(const Vec3& g)
{
    if (!IsFinite(g))
        return KIT_ERROR(kErrorInvalidParameter, "Scene::setGravity: non-finite gravity");
    if (m_Impl->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::setGravity: not allowed while the scene simulates");
    m_Impl->desc.gravity = g;
    m_Impl->world->setGravity(ToBt(g));
    // addBody marks dynamic bodies with BT_DISABLE_WORLD_GRAVITY, so the world's setGravity passes
    // over them and each one has to be refreshed itself.
    for (RigidActor* a : m_Impl->actors)
        if (a->body()->dynamic)
            a->body()->applyMassProps();
}

Vec3 Scene::getGravity() const { return m_Impl->desc.gravity; }

void Scene::setSimulationEventCallback(SimulationEventCallback* callback, uint32_t client)
{
    if (client != 0)
        return KIT_ERROR(kErrorInvalidParameter, "setSimulationEventCallback: client %u (only 0 exists)", client);
    // Read at delivery and not during the step, so a callback set while a step runs receives that
    // step's events.
    m_Impl->callback = callback;
    m_Impl->desc.simulationEventCallback = callback;
}

SimulationEventCallback* Scene::getSimulationEventCallback(uint32_t client) const
{
    return client == 0 ? m_Impl->callback : nullptr;
}

void Scene::setBounceThresholdVelocity(float v)
{
    // Written as a negated comparison so that NaN is refused too; v <= 0 would let it through.
    if (!(v > 0) || !std::isfinite(v))
        return KIT_ERROR(kErrorInvalidParameter, "setBounceThresholdVelocity: invalid value %g", v);
    m_Impl->desc.bounceThresholdVelocity = v;
    m_Impl->world->getSolverInfo().m_restitutionVelocityThreshold = v;
}

// ---- Actors in the scene ---------------------------------------------------------

void SceneImpl::addBody(ActorBody& body)
{
    if (body.dynamic)
    {
        btRigidBody* rb = body.rigid();
        // Must come before addRigidBody, which otherwise overwrites the body's gravity with the
        // world's.
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        world->addRigidBody(rb, 1, -1);
        body.updateFlags();
    }
    else
        world->addCollisionObject(body.object, 1, -1);
    for (Shape* s : body.shapes)
        if (s->impl()->object)
            addShapeObject(*s);
}

void SceneImpl::removeBody(ActorBody& body)
{
    for (Shape* s : body.shapes)
        if (s->impl()->object)
            removeShapeObject(*s);
    if (body.dynamic)
        world->removeRigidBody(body.rigid());
    else
        world->removeCollisionObject(body.object);
}

void SceneImpl::addShapeObject(Shape& shape) { world->addCollisionObject(shape.impl()->object, 2, -1); }

void SceneImpl::removeShapeObject(Shape& shape)
{
    // No broad-phase handle means that the object is in no world, and there is nothing to take
    // out.
    if (shape.impl()->object->getBroadphaseHandle())
        world->removeCollisionObject(shape.impl()->object);
}

// To be called after a body's collision shape changes. Bullet makes new algorithms for the cleaned
// pairs when it next processes them, and the bounds are recomputed at once. A body outside the
// world has no proxy and needs none of this.
void SceneImpl::refreshBodyShape(ActorBody& body)
{
    btBroadphaseProxy* proxy = body.object->getBroadphaseHandle();
    if (!proxy)
        return;
    // Cached narrow-phase algorithms belong to the old shape.
    broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, dispatcher);
    world->updateSingleAabb(body.object);
    for (Shape* s : body.shapes)
    {
        btCollisionObject* o = s->impl()->object;
        if (o && o->getBroadphaseHandle())
        {
            broadphase->getOverlappingPairCache()->cleanProxyFromPairs(o->getBroadphaseHandle(), dispatcher);
            world->updateSingleAabb(o);
        }
    }
}

void Scene::addActor(Actor& actor)
{
    SceneImpl* s = m_Impl;
    if (s->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::addActor: not allowed while the scene simulates");
    if (actor.m_Scene)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::addActor: the actor is already in a scene");
    RigidActor& ra = static_cast<RigidActor&>(actor);
    actor.m_Scene = this;
    ActorBody& body = *ra.body();
    // The actor's own position in the list, kept so that removeActor finds it without a search.
    body.sceneIndex = uint32_t(s->actors.size());
    s->actors.push_back(&ra);
    (body.dynamic ? s->dynamicCount : s->staticCount)++;
    s->addBody(body);
    body.syncShapeObjects();
}

void Scene::removeActor(Actor& actor, bool)
{
    SceneImpl* s = m_Impl;
    if (s->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Scene::removeActor: not allowed while the scene simulates");
    if (actor.m_Scene != this)
        return KIT_ERROR(kErrorInvalidParameter, "Scene::removeActor: the actor is not in this scene");
    RigidActor& ra = static_cast<RigidActor&>(actor);
    ActorBody& body = *ra.body();
    // Done while the pair states still name this actor. The lost-touch events queued here are
    // delivered by the next fetchResults that completes a step.
    for (Shape* shape : body.shapes)
        s->forgetShape(shape, true, true);
    s->removeBody(body);
    uint32_t index = body.sceneIndex;
    RigidActor* last = s->actors.back();
    // The last actor fills the gap: taking index 1 out of four moves the actor at 3 to 1 and
    // updates its sceneIndex. Removing the last one writes it over itself before the pop. The
    // order of the list is therefore not stable.
    s->actors[index] = last;
    last->body()->sceneIndex = index;
    s->actors.pop_back();
    (body.dynamic ? s->dynamicCount : s->staticCount)--;
    actor.m_Scene = nullptr;
}

uint32_t Scene::getNbActors(uint32_t types) const
{
    uint32_t n = 0;
    if (types & kActorTypeRigidStatic)
        n += m_Impl->staticCount;
    if (types & kActorTypeRigidDynamic)
        n += m_Impl->dynamicCount;
    return n;
}

// ---- Stepping ----------------------------------------------------------------

void SceneImpl::beforeStep()
{
    uint32_t iterations = 1;
    for (RigidActor* a : actors)
    {
        ActorBody& b = *a->body();
        if (!b.dynamic)
            continue;
        btRigidBody* rb = b.rigid();
        iterations = std::max(iterations, b.positionIters);
        if (b.bodyFlags & kRigidBodyKinematic)
        {
            if (b.hasTarget)
            {
                btVector3 lin, ang;
                // The velocity that covers the way to the target in one step: 1 unit with dt =
                // 0.02 gives 50 units per second. The target is an actor pose, and multiplying by
                // cmassLocal turns it into the centre-of-mass pose that Bullet stores.
                btTransformUtil::calculateVelocity(rb->getWorldTransform(), ToBt(b.target) * ToBt(b.cmassLocal), dt,
                                                   lin, ang);
                rb->setLinearVelocity(lin);
                rb->setAngularVelocity(ang);
            }
            else
            {
                // Without a target the body must stand still, so the velocity of an earlier move
                // is cleared.
                rb->setLinearVelocity(btVector3(0, 0, 0));
                rb->setAngularVelocity(btVector3(0, 0, 0));
            }
            continue;
        }
        // Bullet multiplies velocity by (1 - d)^dt, which this d turns into 1 / (1 + c·dt). With c
        // = 0.5 and dt = 0.02, d is 1 - 1.01^-50, about 0.392, and 0.608^0.02 gives about 0.990,
        // which is 1 / 1.01.
        float ld = b.linearDamping > 0 ? 1.0f - std::pow(1.0f + dt * b.linearDamping, -1.0f / dt) : 0.0f;
        float ad = b.angularDamping > 0 ? 1.0f - std::pow(1.0f + dt * b.angularDamping, -1.0f / dt) : 0.0f;
        if (rb->getLinearDamping() != ld || rb->getAngularDamping() != ad)
            rb->setDamping(ld, ad);
        if (b.pendingForce.x != 0 || b.pendingForce.y != 0 || b.pendingForce.z != 0)
        {
            // No mass is applied here, so the pending value acts as an acceleration: 10 over dt =
            // 0.02 adds 0.2 to the velocity. It is cleared after use and so counts for one step.
            rb->setLinearVelocity(rb->getLinearVelocity() + ToBt(b.pendingForce) * dt);
            b.pendingForce = Vec3();
        }
        if (b.pendingTorque.x != 0 || b.pendingTorque.y != 0 || b.pendingTorque.z != 0)
        {
            rb->setAngularVelocity(rb->getAngularVelocity() + ToBt(b.pendingTorque) * dt);
            b.pendingTorque = Vec3();
        }
        btVector3 w = rb->getAngularVelocity();
        float w2 = w.length2();
        // Checked after the pending torque is added, so that the torque cannot pass the limit.
        // Scaling keeps the axis: a limit of 7 and a speed of 14 give a factor of 0.5.
        if (w2 > b.maxAngularVelocity * b.maxAngularVelocity)
            rb->setAngularVelocity(w * (b.maxAngularVelocity / std::sqrt(w2)));
    }
    world->getSolverInfo().m_numIterations = int(iterations);
}

bool Scene::simulate(float dt, LightCpuTask* completionTask, void*, uint32_t, bool)
{
    SceneImpl* s = m_Impl;
    if (s->simulating)
    {
        KIT_ERROR(kErrorInvalidOperation, "Scene::simulate: the previous step has not been fetched");
        return false;
    }
    // The negated test also refuses NaN. A zero step must not get through, because the damping and
    // kinematic velocity divide by dt.
    if (!(dt > 0) || !std::isfinite(dt))
    {
        KIT_ERROR(kErrorInvalidParameter, "Scene::simulate: invalid time step %g", dt);
        return false;
    }
    s->dt = dt;
    s->beforeStep();
    s->simulating = true;
    {
        std::lock_guard<std::mutex> lock(s->stepMutex);
        // Reset before the task can start; a flag left from the previous step would let
        // fetchResults return too early.
        s->stepDone = false;
    }
    s->stepTask.setContinuation(*s->taskManager, completionTask);
    // Comes last, because the step may begin on another thread as soon as this reference is gone,
    // and everything it reads must be in place.
    s->stepTask.removeReference();
    return true;
}

void StepTask::run() { scene->runStep(); }

// The base release runs before the flag is set, so its work is over by the time fetchResults can
// return.
void StepTask::release()
{
    LightCpuTask::release();
    std::lock_guard<std::mutex> lock(scene->stepMutex);
    scene->stepDone = true;
    scene->stepCondition.notify_all();
}

void SceneImpl::runStep()
{
    // The records point at Bullet algorithms that may be gone by the next step, so they are valid
    // for one step and rebuilt each time.
    stepContacts.clear();
    snapshots.clear();
    world->stepSimulation(dt, 0, dt);
    for (RigidActor* a : actors)
    {
        ActorBody& b = *a->body();
        if (!b.dynamic)
            continue;
        if ((b.bodyFlags & kRigidBodyKinematic) && b.hasTarget)
        {
            btTransform t = ToBt(b.target) * ToBt(b.cmassLocal);
            // Puts the body exactly on its target, free of rounding from the velocity. The
            // interpolation transform is set as well, because Bullet derives kinematic motion from
            // the difference between the two.
            b.object->setWorldTransform(t);
            b.object->setInterpolationWorldTransform(t);
            world->updateSingleAabb(b.object);
            b.hasTarget = false;
        }
        // Differing sizes mean that some shapes are not simulated, and their separate objects have
        // to follow the body. A sleeping body has not moved, so it is passed over.
        if (b.shapes.size() != b.simShapes.size() && b.object->isActive())
            b.syncShapeObjects();
    }
    ClothStepAll(*this, dt);
    collectEvents();
}

bool Scene::fetchResults(bool block, uint32_t* errorState)
{
    SceneImpl* s = m_Impl;
    if (errorState)
        *errorState = 0;
    if (!s->simulating)
        return true;
    {
        std::unique_lock<std::mutex> lock(s->stepMutex);
        // A caller that does not block gets false and the step stays unfetched, so it has to call
        // again.
        if (!block && !s->stepDone)
            return false;
        s->stepCondition.wait(lock, [s] { return s->stepDone; });
    }
    // Cleared before delivery, so the scene no longer counts as simulating when the callbacks run.
    s->simulating = false;
    s->deliverEvents();
    return true;
}

// ---- Events --------------------------------------------------------------------

namespace
{
bool Asleep(const Shape* s)
{
    const btCollisionObject* o = s->getActor()->body()->object;
    // A static object counts as asleep whatever its activation state, so a sleeping box on a
    // static floor passes this test for both sides.
    return !o->isActive() || o->isStaticObject();
}
} // namespace

// Decides which recorded pairs touch, updates the touching table and queues events. Queued entries
// refer to each other by index, because the arrays may still move as they grow.
void SceneImpl::collectEvents()
{
    // Raised first, so an entry of the table whose seenStep is lower has not been met in this
    // step.
    ++stepIndex;
    btManifoldArray& manifolds = dispatcher->scratch;
    KitVector<ContactPairPoint> points;
    for (const StepContact& sc : stepContacts)
    {
        Shape* first = sc.shapes[0];
        Shape* second = sc.shapes[1];
        // The comparisons below are strict. With offsets of 0.02 each, a gap of 0.03 touches and
        // one of 0.04 does not; a trigger needs a separation below zero.
        float touchDistance = sc.trigger ? 0.0f : first->getContactOffset() + second->getContactOffset();
        points.clear();
        bool touches = false;
        if (sc.snapshotCount >= 0)
        {
            for (int i = 0; i < sc.snapshotCount; ++i)
            {
                const ContactPairPoint& cp = snapshots[sc.firstSnapshot + uint32_t(i)];
                touches |= cp.separation < touchDistance;
                points.push_back(cp);
            }
        }
        manifolds.resize(0);
        sc.algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& pt = manifold->getContactPoint(p);
                Shape* a = ShapeOfPoint(manifold->getBody0(), pt.m_index0);
                Shape* b = ShapeOfPoint(manifold->getBody1(), pt.m_index1);
                bool firstIsA;
                if (a == first && b == second)
                    firstIsA = true;
                else if (a == second && b == first)
                    firstIsA = false;
                else
                    continue;
                float distance = pt.getDistance();
                touches |= distance < touchDistance;
                ContactPairPoint cp;
                btVector3 n = firstIsA ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
                cp.position = FromBt(pt.getPositionWorldOnB());
                cp.normal = FromBt(n);
                cp.separation = distance;
                // The normal points towards the first shape, so this is the impulse on the first
                // shape along the normal.
                cp.impulse = FromBt(n * pt.getAppliedImpulse());
                cp.internalFaceIndex0 = uint32_t(firstIsA ? pt.m_index0 : pt.m_index1);
                cp.internalFaceIndex1 = uint32_t(firstIsA ? pt.m_index1 : pt.m_index0);
                points.push_back(cp);
            }
        }
        if (!touches)
            continue;
        PairKey key{first, second};
        auto found = touching.find(key);
        uint16_t event = 0;
        if (found == touching.end())
        {
            PairState state;
            state.actors[0] = first->getActor();
            state.actors[1] = second->getActor();
            state.pairFlags = sc.pairFlags;
            state.trigger = sc.trigger;
            state.seenStep = stepIndex;
            // The pair is stored even if no found event is wanted, so that later steps can tell
            // persisting and lost touches apart.
            touching.emplace(key, state);
            if (sc.pairFlags & kPairNotifyTouchFound)
                event = kPairNotifyTouchFound;
        }
        else
        {
            if (found->second.seenStep == stepIndex)
                continue; // the same shape pair met through a second object pair
            found->second.seenStep = stepIndex;
            found->second.pairFlags = sc.pairFlags;
            // A trigger pair that goes on touching gets no event, whatever its flags ask for.
            if (!sc.trigger && (sc.pairFlags & kPairNotifyTouchPersists))
                event = kPairNotifyTouchPersists;
        }
        if (!event)
            continue;
        if (sc.trigger)
        {
            TriggerPair tp;
            tp.triggerShape = first;
            tp.triggerActor = first->getActor();
            tp.otherShape = second;
            tp.otherActor = second->getActor();
            tp.status = event;
            triggerEvents.push_back(tp);
            continue;
        }
        HeaderRecord h;
        h.header.actors[0] = first->getActor();
        h.header.actors[1] = second->getActor();
        h.firstPair = uint32_t(contactPairs.size());
        // Each shape pair gets its own header, so two actors that touch with several shapes cause
        // several onContact calls.
        h.pairCount = 1;
        ContactPair cp;
        cp.shapes[0] = first;
        cp.shapes[1] = second;
        cp.events = event;
        cp.flags = kContactHasImpulses;
        // The points' position in contactPoints is kept in the pointer
        // field until delivery, when the array no longer moves.
        cp.points = reinterpret_cast<const ContactPairPoint*>(uintptr_t(contactPoints.size()));
        if (sc.pairFlags & kPairNotifyContactPoints)
        {
            cp.contactCount = uint32_t(points.size());
            contactPoints.insert(contactPoints.end(), points.begin(), points.end());
        }
        contactPairs.push_back(cp);
        headers.push_back(h);
    }

    // Pairs not met this step have separated, unless both sides sleep.
    for (auto it = touching.begin(); it != touching.end();)
    {
        PairState& state = it->second;
        if (state.seenStep == stepIndex)
        {
            ++it;
            continue;
        }
        Shape* first = const_cast<Shape*>(it->first.a);
        Shape* second = const_cast<Shape*>(it->first.b);
        if (Asleep(first) && Asleep(second))
        {
            // Neither side has moved, so the pair is kept as touching, without an event, until one
            // of them wakes.
            state.seenStep = stepIndex;
            ++it;
            continue;
        }
        // These are the flags from the last step in which the pair was met, as the shader gave no
        // newer answer that was recorded.
        if (state.pairFlags & kPairNotifyTouchLost)
        {
            if (state.trigger)
            {
                TriggerPair tp;
                tp.triggerShape = first;
                tp.triggerActor = state.actors[0];
                tp.otherShape = second;
                tp.otherActor = state.actors[1];
                tp.status = kPairNotifyTouchLost;
                triggerEvents.push_back(tp);
            }
            else
            {
                HeaderRecord h;
                h.header.actors[0] = state.actors[0];
                h.header.actors[1] = state.actors[1];
                h.firstPair = uint32_t(contactPairs.size());
                h.pairCount = 1;
                ContactPair cp;
                cp.shapes[0] = first;
                cp.shapes[1] = second;
                cp.events = kPairNotifyTouchLost;
                cp.points = reinterpret_cast<const ContactPairPoint*>(uintptr_t(contactPoints.size()));
                contactPairs.push_back(cp);
                headers.push_back(h);
            }
        }
        it = touching.erase(it);
    }
}

// Drops every touching entry that names the shape. The table's keys are raw shape pointers, and
// collectEvents follows them to the actor, so this must run before a shape is detached or
// destroyed. With removed false the entries go without an event.
void SceneImpl::forgetShape(Shape* shape, bool removed, bool actorRemoved)
{
    for (auto it = touching.begin(); it != touching.end();)
    {
        bool isFirst = it->first.a == shape;
        if (!isFirst && it->first.b != shape)
        {
            ++it;
            continue;
        }
        const PairState& state = it->second;
        if ((state.pairFlags & kPairNotifyTouchLost) && removed)
        {
            if (state.trigger)
            {
                TriggerPair tp;
                tp.triggerShape = const_cast<Shape*>(it->first.a);
                tp.triggerActor = state.actors[0];
                tp.otherShape = const_cast<Shape*>(it->first.b);
                tp.otherActor = state.actors[1];
                tp.status = kPairNotifyTouchLost;
                // The trigger is the first shape of a trigger pair's key, so isFirst also tells
                // which kind of shape was removed.
                tp.flags = isFirst ? kTriggerRemovedShapeTrigger : kTriggerRemovedShapeOther;
                triggerEvents.push_back(tp);
            }
            else
            {
                HeaderRecord h;
                h.header.actors[0] = state.actors[0];
                h.header.actors[1] = state.actors[1];
                if (actorRemoved)
                    h.header.flags = isFirst ? kContactHeaderRemovedActor0 : kContactHeaderRemovedActor1;
                h.firstPair = uint32_t(contactPairs.size());
                h.pairCount = 1;
                ContactPair cp;
                cp.shapes[0] = const_cast<Shape*>(it->first.a);
                cp.shapes[1] = const_cast<Shape*>(it->first.b);
                cp.events = kPairNotifyTouchLost;
                cp.flags = isFirst ? kContactRemovedShape0 : kContactRemovedShape1;
                cp.points = reinterpret_cast<const ContactPairPoint*>(uintptr_t(contactPoints.size()));
                contactPairs.push_back(cp);
                headers.push_back(h);
            }
        }
        it = touching.erase(it);
    }
}

void SceneImpl::deliverEvents()
{
    if (callback)
    {
        if (!triggerEvents.empty())
            callback->onTrigger(triggerEvents.data(), uint32_t(triggerEvents.size()));
        for (ContactPair& cp : contactPairs)
            cp.points = contactPoints.data() + reinterpret_cast<uintptr_t>(cp.points);
        for (const HeaderRecord& h : headers)
            callback->onContact(h.header, contactPairs.data() + h.firstPair, h.pairCount);
    }
    triggerEvents.clear();
    headers.clear();
    contactPairs.clear();
    contactPoints.clear();
    // Comes after the callbacks, since queued events may still point at objects that wait here to
    // be freed.
    freeGraveyard();
}

// Takes over the object and frees it with the given deleter once pending events are delivered, or
// when the scene is released. The two arrays run in parallel, so both must grow together.
void SceneImpl::buryLater(KitObject* object, void (*deleter)(KitObject*))
{
    graveyard.push_back(object);
    graveyardDeleters.push_back(deleter);
}

void SceneImpl::freeGraveyard()
{
    // The size is read again on each pass, so an object buried by one of the deleters is freed in
    // the same sweep.
    for (size_t i = 0; i < graveyard.size(); ++i)
        graveyardDeleters[i](graveyard[i]);
    graveyard.clear();
    graveyardDeleters.clear();
}
} // namespace kit
