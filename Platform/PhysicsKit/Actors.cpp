// Rigid actors and their exclusive shapes over Bullet collision objects.
//
// A dynamic actor is one btRigidBody whose transform is the centre-of-mass
// frame (actor pose × mass-frame pose); its simulated shapes form its
// collision shape (a compound when there are several or one is offset).
// Trigger and query-only shapes get a collision object of their own that
// never responds and is moved with the actor.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
namespace
{
// Wraps the member call so that pose products read left to right at the call sites.
btTransform Inverse(const btTransform& t) { return t.inverse(); }

// Tolerant test: the offset must be under 1e-6 long and the rotation under roughly 0.16 degrees,
// since |w| is the cosine of half the angle. The outer fabs matters because q and -q are the same
// rotation, so w = -1 counts as identity too.
bool IsIdentity(const btTransform& t)
{
    const btVector3& o = t.getOrigin();
    btQuaternion q = t.getRotation();
    return o.length2() < 1e-12f && std::fabs(std::fabs(q.w()) - 1.0f) < 1e-6f;
}

// Simulated shapes live inside the actor's body and need no object of their own. A trigger needs
// one whatever its query flag says; any other shape that does not simulate needs one only if
// queries must find it. With none of the three flags set, a shape has no Bullet presence at all.
bool OwnObjectNeeded(uint8_t flags)
{
    if (flags & kShapeTrigger)
        return true;
    return !(flags & kShapeSimulation) && (flags & kShapeSceneQuery);
}

// Only scales along the mesh's own axes are accepted, because CreateBtShape applies the three
// factors and ignores the scale's rotation. Negative factors pass and zero does not. A NaN
// rotation fails too, since comparing it with the tolerance yields false.
bool ValidMeshScale(const MeshScale& s)
{
    return IsFinite(s.scale) && s.scale.x != 0 && s.scale.y != 0 && s.scale.z != 0 &&
           std::fabs(s.rotation.x) + std::fabs(s.rotation.y) + std::fabs(s.rotation.z) < 1e-5f;
}
} // namespace

// Gatekeeper for createShape and setGeometry. CreateBtShape repeats none of these checks and
// dereferences mesh pointers directly, so geometry must pass here first.
bool IsValidGeometry(const Geometry& g)
{
    switch (g.type)
    {
    case GeometryType::Sphere:
    {
        float r = static_cast<const SphereGeometry&>(g).radius;
        return std::isfinite(r) && r > 0;
    }
    case GeometryType::Box:
    {
        const Vec3& h = static_cast<const BoxGeometry&>(g).halfExtents;
        return IsFinite(h) && h.x > 0 && h.y > 0 && h.z > 0;
    }
    case GeometryType::Capsule:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(g);
        // A half height of zero is allowed and leaves just the two end caps, which is a ball.
        return std::isfinite(c.radius) && std::isfinite(c.halfHeight) && c.radius > 0 && c.halfHeight >= 0;
    }
    case GeometryType::ConvexMesh:
    {
        const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(g);
        return c.convexMesh && ValidMeshScale(c.scale);
    }
    case GeometryType::TriangleMesh:
    {
        const TriangleMeshGeometry& t = static_cast<const TriangleMeshGeometry&>(g);
        return t.triangleMesh && ValidMeshScale(t.scale);
    }
    case GeometryType::HeightField:
    {
        const HeightFieldGeometry& h = static_cast<const HeightFieldGeometry&>(g);
        return h.heightField && std::isfinite(h.heightScale) && h.heightScale > 0 && std::isfinite(h.rowScale) &&
               h.rowScale > 0 && std::isfinite(h.columnScale) && h.columnScale > 0;
    }
    default: return false;
    }
}

// Builds the Bullet shape for a geometry that has passed IsValidGeometry. When holder comes back
// non-null it wraps the returned shape, and collision objects must be given the holder instead;
// hence the "holder ? holder : bt" choice wherever a shape is attached. The caller owns both and
// frees them through DestroyBtShape.
btCollisionShape* CreateBtShape(const Geometry& g, btCollisionShape*& holder)
{
    holder = nullptr;
    switch (g.type)
    {
    case GeometryType::Sphere: return KitNew<btSphereShape>(static_cast<const SphereGeometry&>(g).radius);
    case GeometryType::Box:
    {
        const Vec3& h = static_cast<const BoxGeometry&>(g).halfExtents;
        btBoxShape* box = KitNew<btBoxShape>(ToBt(h));
        // Bullet keeps the margin inside the box; a thin box needs a thin one.
        float smallest = std::min(h.x, std::min(h.y, h.z));
        // The margin is 0.04 until the smallest half extent drops below 0.16. A half extent of 0.5
        // gives min(0.04, 0.125) = 0.04; a plate with 0.1 gives 0.025.
        box->setMargin(std::min(0.04f, smallest * 0.25f));
        return box;
    }
    case GeometryType::Capsule:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(g);
        // The capsule lies along X. Bullet's height is the distance between the cap centres, so
        // radius 0.5 and half height 1 give height 2 and a total length of 3.
        return KitNew<btCapsuleShapeX>(c.radius, 2 * c.halfHeight);
    }
    case GeometryType::ConvexMesh:
    {
        const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(g);
        const ConvexMesh::Data& d = *c.convexMesh->data();
        btConvexHullShape* hull = KitNew<btConvexHullShape>();
        // Scaled vertices are baked into the hull. Passing false puts off the bounds update for
        // each point, so recalcLocalAabb must run once after the loop or the hull keeps stale
        // bounds.
        for (const Vec3& v : d.vertices)
            hull->addPoint(btVector3(v.x * c.scale.scale.x, v.y * c.scale.scale.y, v.z * c.scale.scale.z), false);
        hull->recalcLocalAabb();
        // Bullet grows a hull by its margin; keep it thin so resting
        // contacts sit close to the hull's faces.
        hull->setMargin(0.005f);
        return hull;
    }
    case GeometryType::TriangleMesh:
    {
        const TriangleMeshGeometry& t = static_cast<const TriangleMeshGeometry&>(g);
        // The scaled shape only refers to the mesh's shared BVH shape, so several shapes can use
        // one mesh at different scales. The mesh must outlive this shape, which the acquire and
        // release calls in createShape, setGeometry and the Shape destructor ensure.
        return KitNew<btScaledBvhTriangleMeshShape>(t.triangleMesh->data()->shape, ToBt(t.scale.scale));
    }
    case GeometryType::HeightField:
    {
        const HeightFieldGeometry& h = static_cast<const HeightFieldGeometry&>(g);
        // Bullet reads the height samples in place and does not copy them, so the height field's
        // data must stay alive and unmoved as long as this shape exists.
        const HeightField::Data& d = *h.heightField->data();
        // Bullet centres a height field on its bounds; the kit's starts at
        // its first sample, so a compound shifts it back.
        btHeightfieldTerrainShape* field = KitNew<btHeightfieldTerrainShape>(
            int(d.rows), int(d.columns), static_cast<const void*>(d.btHeights.data()), btScalar(1),
            btScalar(d.minHeight), btScalar(d.maxHeight), 1, PHY_FLOAT, false);
        // Heights are passed with a unit scale and scaled here along with the grid spacing: rows
        // run along X, heights along Y and columns along Z.
        field->setLocalScaling(btVector3(h.rowScale, h.heightScale, h.columnScale));
        btCompoundShape* wrap = KitNew<btCompoundShape>(false, 1);
        btTransform offset = btTransform::getIdentity();
        // Moves the centre of the bounds to where it lies when the first sample is at X = Z = 0.
        // With 5 rows at a row scale of 2 the field spans X 0 to 8, so the shift is 4 * 0.5 * 2 =
        // 4. Heights from -1 to 3 at a height scale of 0.5 give a Y shift of 0.5.
        offset.setOrigin(btVector3((d.rows - 1) * 0.5f * h.rowScale, (d.minHeight + d.maxHeight) * 0.5f * h.heightScale,
                                   (d.columns - 1) * 0.5f * h.columnScale));
        wrap->addChildShape(offset, field);
        holder = wrap;
        return field;
    }
    default: return nullptr;
    }
}

// The wrapper goes first because it points at the shape as its child; a compound does not delete
// its children, so both need freeing. No collision object or other compound may still use either
// one.
void DestroyBtShape(btCollisionShape* shape, btCollisionShape* holder)
{
    KitDelete(holder);
    KitDelete(shape);
}

// ---- ActorBody -------------------------------------------------------------

Transform ActorBody::globalPose() const
{
    btTransform t = object->getWorldTransform();
    if (dynamic)
        t = t * Inverse(ToBt(cmassLocal));
    return FromBt(t);
}

// The inverse of globalPose: stores actor * cmassLocal for a dynamic body, then brings along the
// shapes that have objects of their own.
void ActorBody::setGlobalPose(const Transform& pose)
{
    btTransform t = ToBt(pose);
    if (dynamic)
        t = t * ToBt(cmassLocal);
    object->setWorldTransform(t);
    // Bullet keeps a separate transform for interpolation. Setting both makes this a teleport,
    // with no old pose left to blend from.
    object->setInterpolationWorldTransform(t);
    syncShapeObjects();
    Scene* scene = actor->getScene();
    // An object has a broadphase handle only while it is in a world, and updateSingleAabb needs
    // one. Refreshing the bounds at once lets queries find the actor at its new place before the
    // next step.
    if (scene && object->getBroadphaseHandle())
        scene->impl()->world->updateSingleAabb(object);
}

// Own objects are placed at actor pose * local pose. The mass frame plays no part here, unlike for
// the children of the body's compound. Call this after each change to the actor pose or to a
// shape's local pose.
void ActorBody::syncShapeObjects()
{
    btTransform actorPose = ToBt(globalPose());
    Scene* scene = actor->getScene();
    for (Shape* s : shapes)
    {
        ShapeImpl* si = s->impl();
        if (!si->object)
            continue;
        btTransform t = actorPose * ToBt(s->getLocalPose());
        si->object->setWorldTransform(t);
        si->object->setInterpolationWorldTransform(t);
        if (scene && si->object->getBroadphaseHandle())
            scene->impl()->world->updateSingleAabb(si->object);
    }
}

// Pushes mass, inertia, the static and kinematic flags and gravity from the stored settings to
// Bullet. It does nothing for a static actor. The stored mass and inertia are never overwritten,
// so leaving kinematic mode restores them.
void ActorBody::applyMassProps()
{
    btRigidBody* rb = rigid();
    if (!rb)
        return;
    // Read before setMassProps, which changes the flags itself: Bullet marks a body of zero mass
    // as static. Both branches write the flags back afterwards to undo that.
    int flags = rb->getCollisionFlags();
    if (bodyFlags & kRigidBodyKinematic)
    {
        // Bullet's solver reads a kinematic body's inverse mass; zero keeps
        // it from being pushed.
        rb->setMassProps(0, btVector3(0, 0, 0));
        rb->setCollisionFlags((flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT);
    }
    else
    {
        rb->setMassProps(mass, ToBt(inertia));
        // Mass 0 is infinite mass on a body that stays dynamic.
        rb->setCollisionFlags(flags & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT));
    }
    bool gravity = !(actor->getActorFlags() & kActorDisableGravity);
    Scene* scene = actor->getScene();
    btVector3 g = scene ? scene->impl()->world->getGravity() : btVector3(0, 0, 0);
    // Must follow setMassProps, because Bullet turns this acceleration into a force using the
    // body's current mass. Outside a scene there is no gravity to copy, so the body gets zero.
    rb->setGravity(gravity ? g : btVector3(0, 0, 0));
    // The world-space inverse inertia is cached from the local values and the current orientation,
    // so it has to be recomputed after either changes.
    rb->updateInertiaTensor();
}

// Applies everything that depends on bodyFlags, mass properties included. The body's collision
// shape must already be in place, because the CCD sizes are measured from it.
void ActorBody::updateFlags()
{
    applyMassProps();
    btRigidBody* rb = rigid();
    if (!rb)
        return;
    // A kinematic body must never fall asleep. The forced setter is needed on the way back, since
    // Bullet's plain setActivationState ignores requests while the state is DISABLE_DEACTIVATION.
    // Other states are left alone, so a sleeping dynamic body stays asleep.
    if (bodyFlags & kRigidBodyKinematic)
        rb->forceActivationState(DISABLE_DEACTIVATION);
    else if (rb->getActivationState() == DISABLE_DEACTIVATION)
        rb->forceActivationState(ACTIVE_TAG);
    if (bodyFlags & kRigidBodyEnableCCD)
    {
        // Sweep the body when it moves more than a fraction of its size in a step.
        btVector3 mn, mx;
        rb->getCollisionShape()->getAabb(btTransform::getIdentity(), mn, mx);
        // Half the diagonal of the bounds. A unit cube has a diagonal of about 1.73, so extent is
        // 0.87, the motion threshold 0.43 and the swept radius 0.17. The floor of 1e-4 matters
        // because a threshold of zero switches CCD off in Bullet.
        float extent = (mx - mn).length() * 0.5f;
        rb->setCcdMotionThreshold(std::max(1e-4f, extent * 0.5f));
        rb->setCcdSweptSphereRadius(std::max(1e-4f, extent * 0.2f));
    }
    else
    {
        rb->setCcdMotionThreshold(0);
        rb->setCcdSweptSphereRadius(0);
    }
}

// Rederives all Bullet state that depends on the shape list, and must run after any change to the
// list or to a shape's flags, geometry or local pose, and after a change of the mass frame. It
// chooses the body's collision shape, hands it to the object and the scene, then creates or
// removes the shapes' own objects.
void ActorBody::rebuildShapes()
{
    simShapes.clear();
    float contactOffset = 0;
    for (Shape* s : shapes)
    {
        uint8_t f = s->getFlags();
        if ((f & kShapeSimulation) && !(f & kShapeTrigger))
        {
            simShapes.push_back(s);
            contactOffset = std::max(contactOffset, s->getContactOffset());
        }
    }
    // The object still points at the old compound, so it is only set aside here. It is deleted
    // once the object and the scene have moved to the new shape.
    btCompoundShape* oldCompound = compound;
    compound = nullptr;
    // With no simulated shapes the body keeps the empty shape, so that its object always has a
    // valid collision shape.
    btCollisionShape* shape = empty;
    // Bullet places a dynamic body's shapes relative to its centre of mass. With the mass frame at
    // (0, 1, 0), a shape at the actor's origin becomes a child at (0, -1, 0), and a shape at (0,
    // 1, 0) has no offset left.
    btTransform comInverse = Inverse(ToBt(dynamic ? cmassLocal : Transform()));
    // -1 means the shape is not a compound child. This clears stale indices of shapes that no
    // longer simulate or that now serve directly as the body's shape.
    for (Shape* s : shapes)
        s->impl()->childIndex = -1;
    // A lone shape with no offset from the mass frame is used directly, which saves the compound.
    // All other cases need child transforms.
    if (simShapes.size() == 1 && IsIdentity(comInverse * ToBt(simShapes[0]->getLocalPose())))
        shape = simShapes[0]->impl()->holder ? simShapes[0]->impl()->holder : simShapes[0]->impl()->bt;
    else if (!simShapes.empty())
    {
        compound = KitNew<btCompoundShape>(true, int(simShapes.size()));
        for (size_t i = 0; i < simShapes.size(); ++i)
        {
            ShapeImpl* si = simShapes[i]->impl();
            compound->addChildShape(comInverse * ToBt(simShapes[i]->getLocalPose()), si->holder ? si->holder : si->bt);
            // Children are added in simShapes order, so a child index in the compound is also an
            // index into simShapes. Keep the two in step.
            si->childIndex = int(i);
        }
        shape = compound;
    }
    object->setCollisionShape(shape);
    // The largest contact offset among the simulated shapes wins, as Bullet has one threshold per
    // object. 0.02 stands in when there is no simulated shape or the largest offset is zero.
    object->setContactProcessingThreshold(contactOffset > 0 ? contactOffset : 0.02f);
    Scene* scene = actor->getScene();
    if (scene)
        scene->impl()->refreshBodyShape(*this);
    KitDelete(oldCompound);
    // Switching shapes can change the body's size, so the CCD values are refreshed along with the
    // mass properties.
    if (dynamic)
        updateFlags();

    // Own objects of trigger and query-only shapes.
    for (Shape* s : shapes)
    {
        ShapeImpl* si = s->impl();
        bool need = OwnObjectNeeded(s->getFlags());
        if (need && !si->object)
        {
            si->object = KitNew<btCollisionObject>();
            si->object->setCollisionShape(si->holder ? si->holder : si->bt);
            // The object detects overlaps but never pushes anything. On a dynamic actor it is
            // marked kinematic, as it is moved by hand, and is kept from deactivating; on a static
            // actor it is static and starts asleep.
            int f = btCollisionObject::CF_NO_CONTACT_RESPONSE |
                    (dynamic ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT);
            si->object->setCollisionFlags(f);
            si->object->setUserPointer(&si->link);
            si->object->forceActivationState(dynamic ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
            if (scene)
                scene->impl()->addShapeObject(*s);
        }
        else if (!need && si->object)
        {
            // The scene must let go of the object before it is freed. A shape that still needs its
            // object keeps the same one.
            if (scene)
                scene->impl()->removeShapeObject(*s);
            KitDelete(si->object);
            si->object = nullptr;
        }
    }
    // Runs last so that objects created just above, which start at the identity transform, also
    // get their pose.
    syncShapeObjects();
}

// ---- Physics: actor creation -------------------------------------------------

namespace
{
// Fills a fresh ActorBody. The actor must already hold the body in m_Body. The back pointers come
// first because setGlobalPose reads the actor's scene, and the pose comes before updateFlags
// because the world inertia depends on orientation.
void InitBody(ActorBody* body, RigidActor* actor, bool dynamic, const Transform& pose)
{
    body->actor = actor;
    body->dynamic = dynamic;
    body->link.body = body;
    body->empty = KitNew<btEmptyShape>();
    if (dynamic)
    {
        // The mass and inertia of 1 only serve construction; updateFlags below replaces them with
        // the body's own values. No motion state is attached, so the pose lives solely in the
        // object's world transform.
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, body->empty, btVector3(1, 1, 1));
        info.m_friction = 0.5f;
        btRigidBody* rb = KitNew<btRigidBody>(info);
        rb->setSleepingThresholds(std::sqrt(2 * body->sleepThreshold), std::sqrt(2 * body->sleepThreshold));
        body->object = rb;
    }
    else
    {
        body->object = KitNew<btCollisionObject>();
        body->object->setCollisionShape(body->empty);
        body->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        body->object->forceActivationState(ISLAND_SLEEPING);
    }
    // The user pointer leads from a Bullet object back to the kit. The link is stored inside the
    // ActorBody, so the body must stay at one address while the object exists.
    body->object->setUserPointer(&body->link);
    body->setGlobalPose(pose);
    if (dynamic)
        body->updateFlags();
}
} // namespace

RigidStatic* Physics::createRigidStatic(const Transform& pose)
{
    if (!IsValidPose(pose))
    {
        KIT_ERROR(kErrorInvalidParameter, "createRigidStatic: invalid pose");
        return nullptr;
    }
    RigidStatic* a = new RigidStatic();
    a->m_Body = KitNew<ActorBody>();
    InitBody(a->m_Body, a, false, pose);
    return a;
}

RigidDynamic* Physics::createRigidDynamic(const Transform& pose)
{
    if (!IsValidPose(pose))
    {
        KIT_ERROR(kErrorInvalidParameter, "createRigidDynamic: invalid pose");
        return nullptr;
    }
    RigidDynamic* a = new RigidDynamic();
    a->m_Body = KitNew<ActorBody>();
    InitBody(a->m_Body, a, true, pose);
    return a;
}

// ---- Actor -----------------------------------------------------------------

void Actor::setActorFlag(ActorFlag flag, bool value)
{
    m_ActorFlags = value ? uint8_t(m_ActorFlags | flag) : uint8_t(m_ActorFlags & ~flag);
    if (flag == kActorDisableGravity)
    {
        // The cast is unchecked, so an actor given this flag must be a RigidActor. Gravity is
        // written in applyMassProps, so that is all that needs to run again; static actors have
        // none.
        RigidActor* ra = static_cast<RigidActor*>(this);
        if (ra->body()->dynamic)
            ra->body()->applyMassProps();
    }
}

RigidActor::~RigidActor() {}

// Shared first half of both release methods: takes the actor out of its scene, disposes of its
// shapes and frees the body. Afterwards m_Body is null, so an actor waiting for burial must not be
// asked for its pose, shapes or body state.
void RigidActor::releaseShapes()
{
    ActorBody* b = m_Body;
    Scene* scene = getScene();
    if (scene)
        scene->removeActor(*this, true);
    for (Shape* s : b->shapes)
    {
        s->m_Actor = nullptr;
        // The link behind this pointer names the body that is about to be freed, while a buried
        // shape keeps its collision object until it is deleted itself.
        if (s->m_Impl->object)
            s->m_Impl->object->setUserPointer(nullptr);
        if (scene)
            scene->impl()->buryLater(s, [](KitObject* o) { delete static_cast<Shape*>(o); });
        else
            delete s;
    }
    b->shapes.clear();
    b->simShapes.clear();
    // Teardown goes from user to used: the object drops the compound before the compound is freed,
    // and the object itself goes before the empty shape.
    b->object->setCollisionShape(b->empty);
    KitDelete(b->compound);
    KitDelete(b->object);
    KitDelete(b->empty);
    KitDelete(b);
    m_Body = nullptr;
}

void RigidStatic::release()
{
    // Fetched before releaseShapes, which removes the actor from the scene; the pointer is still
    // needed afterwards to choose between burial and immediate deletion.
    Scene* scene = getScene();
    releaseShapes();
    // Buffered events may still name the actor; it goes after their delivery.
    if (scene)
        scene->impl()->buryLater(this, [](KitObject* o) { delete static_cast<RigidStatic*>(o); });
    else
        delete this;
}

void RigidDynamic::release()
{
    Scene* scene = getScene();
    releaseShapes();
    // The callback casts back to the concrete type, so that the right object is destroyed when the
    // scene gets to it.
    if (scene)
        scene->impl()->buryLater(this, [](KitObject* o) { delete static_cast<RigidDynamic*>(o); });
    else
        delete this;
}

Transform RigidActor::getGlobalPose() const { return m_Body->globalPose(); }

// Teleports the actor. Kinematic bodies are not woken, because updateFlags already keeps them from
// deactivating.
void RigidActor::setGlobalPose(const Transform& pose, bool autowake)
{
    if (!IsValidPose(pose))
        return KIT_ERROR(kErrorInvalidParameter, "setGlobalPose: invalid pose");
    if (getScene() && getScene()->impl()->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "setGlobalPose: not allowed while the scene simulates");
    m_Body->setGlobalPose(pose);
    if (autowake && m_Body->dynamic && !(m_Body->bodyFlags & kRigidBodyKinematic))
        m_Body->object->activate(true);
}

// All checks run before anything is allocated, so a failure returns null and leaves the actor
// unchanged. The new shape belongs to the actor: detachShape or the actor's release destroys it.
Shape* RigidActor::createShape(const Geometry& geometry, Material* const* materials, uint16_t materialCount,
                               uint8_t shapeFlags)
{
    if (!IsValidGeometry(geometry))
    {
        KIT_ERROR(kErrorInvalidParameter, "createShape: invalid geometry (type %d)", int(geometry.type));
        return nullptr;
    }
    if (materialCount == 0 || materialCount > 4 || !materials)
    {
        KIT_ERROR(kErrorInvalidParameter, "createShape: %u materials (1 to 4 allowed)", unsigned(materialCount));
        return nullptr;
    }
    for (uint16_t i = 0; i < materialCount; ++i)
        if (!materials[i])
        {
            KIT_ERROR(kErrorInvalidParameter, "createShape: material %u is null", unsigned(i));
            return nullptr;
        }
    if ((shapeFlags & kShapeTrigger) && (shapeFlags & kShapeSimulation))
    {
        KIT_ERROR(kErrorInvalidParameter, "createShape: a shape cannot both simulate and be a trigger");
        return nullptr;
    }
    if (getScene() && getScene()->impl()->simulating)
    {
        KIT_ERROR(kErrorInvalidOperation, "createShape: not allowed while the scene simulates");
        return nullptr;
    }
    Shape* s = new Shape();
    s->m_Actor = this;
    s->m_Geometry.Store(geometry);
    s->m_Flags = shapeFlags;
    s->m_Impl = KitNew<ShapeImpl>();
    s->m_Impl->link.body = m_Body;
    s->m_Impl->link.shape = s;
    s->m_Impl->bt = CreateBtShape(geometry, s->m_Impl->holder);
    s->setMaterials(materials, materialCount);
    // Meshes and height fields are shared, and the Bullet shape reads their data, so the shape
    // holds a reference until its destructor or a later setGeometry gives it up.
    switch (geometry.type)
    {
    case GeometryType::ConvexMesh: static_cast<const ConvexMeshGeometry&>(geometry).convexMesh->acquire(); break;
    case GeometryType::TriangleMesh:
        static_cast<const TriangleMeshGeometry&>(geometry).triangleMesh->acquire();
        break;
    case GeometryType::HeightField: static_cast<const HeightFieldGeometry&>(geometry).heightField->acquire(); break;
    default: break;
    }
    m_Body->shapes.push_back(s);
    m_Body->rebuildShapes();
    return s;
}

// Detaching also destroys the shape: at once when the actor has no scene, otherwise when the scene
// buries it. The caller's reference must not be used afterwards. The second argument is ignored.
void RigidActor::detachShape(Shape& shape, bool)
{
    if (shape.m_Actor != this)
        return KIT_ERROR(kErrorInvalidParameter, "detachShape: the shape is not on this actor");
    Scene* scene = getScene();
    if (scene && scene->impl()->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "detachShape: not allowed while the scene simulates");
    KitVector<Shape*>& list = m_Body->shapes;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == &shape)
        {
            list.erase(list.begin() + long(i));
            break;
        }
    // The shape has left the list, so rebuildShapes will not visit it and its own object has to be
    // taken out of the scene here.
    if (scene)
    {
        scene->impl()->forgetShape(&shape, true);
        if (shape.m_Impl->object)
            scene->impl()->removeShapeObject(shape);
    }
    // The body must stop using the shape's Bullet geometry before the shape can be deleted, so the
    // rebuild comes before the disposal below.
    m_Body->rebuildShapes();
    shape.m_Actor = nullptr;
    if (scene)
        scene->impl()->buryLater(&shape, [](KitObject* o) { delete static_cast<Shape*>(o); });
    else
        delete &shape;
}

uint32_t RigidActor::getNbShapes() const { return uint32_t(m_Body->shapes.size()); }

// Copies one page of the list and returns the number written. With 5 shapes, a size of 2 and a
// start of 4 it writes one. A start equal to the count is valid and yields 0; only a larger one is
// an error.
uint32_t RigidActor::getShapes(Shape** buffer, uint32_t size, uint32_t startIndex) const
{
    uint32_t total = uint32_t(m_Body->shapes.size());
    if (startIndex > total)
    {
        KIT_ERROR(kErrorInvalidParameter, "getShapes: start index %u past the count %u", startIndex, total);
        return 0;
    }
    uint32_t n = 0;
    for (uint32_t i = startIndex; i < total && n < size; ++i)
        buffer[n++] = m_Body->shapes[i];
    return n;
}

// ---- RigidDynamic ------------------------------------------------------------

namespace
{
bool Simulating(const Actor& a) { return a.getScene() && a.getScene()->impl()->simulating; }
} // namespace

// For void members of Actor types only, as it returns from the calling method. The name must be a
// string literal because it is joined to the message at compile time.
#define KIT_CHECK_NOT_SIMULATING(name)                                                                          \
    if (Simulating(*this))                                                                                       \
    return KIT_ERROR(kErrorInvalidOperation, name ": not allowed while the scene simulates")

// Moves the mass frame while the actor stays put. With the actor at x = 10 and the mass frame
// going from 0 to 1, Bullet's transform goes from 10 to 11 and globalPose still gives 10.
void RigidDynamic::setCMassLocalPose(const Transform& pose)
{
    if (!IsValidPose(pose))
        return KIT_ERROR(kErrorInvalidParameter, "setCMassLocalPose: invalid pose");
    KIT_CHECK_NOT_SIMULATING("setCMassLocalPose");
    // Must be read before cmassLocal changes, since globalPose uses it to undo the old offset. The
    // rebuild then re-expresses the compound's children relative to the new frame.
    Transform actorPose = m_Body->globalPose();
    m_Body->cmassLocal = pose;
    m_Body->setGlobalPose(actorPose);
    m_Body->rebuildShapes();
}

Transform RigidDynamic::getCMassLocalPose() const { return m_Body->cmassLocal; }

void RigidDynamic::setMass(float mass)
{
    // Written as !(mass >= 0) so that NaN is refused too. Zero is legal and means infinite mass.
    // The inertia is not adjusted to match; it has to be set separately.
    if (!(mass >= 0) || !std::isfinite(mass))
        return KIT_ERROR(kErrorInvalidParameter, "setMass: invalid mass %g", mass);
    KIT_CHECK_NOT_SIMULATING("setMass");
    m_Body->mass = mass;
    m_Body->applyMassProps();
}

float RigidDynamic::getMass() const { return m_Body->mass; }

// Holds the diagonal of the tensor along the axes of the mass frame. A zero component makes Bullet
// use an inverse of zero, so torques cannot turn the body about that axis.
void RigidDynamic::setMassSpaceInertiaTensor(const Vec3& inertia)
{
    if (!IsFinite(inertia) || inertia.x < 0 || inertia.y < 0 || inertia.z < 0)
        return KIT_ERROR(kErrorInvalidParameter, "setMassSpaceInertiaTensor: invalid tensor (%g, %g, %g)", inertia.x,
                         inertia.y, inertia.z);
    KIT_CHECK_NOT_SIMULATING("setMassSpaceInertiaTensor");
    m_Body->inertia = inertia;
    m_Body->applyMassProps();
}

Vec3 RigidDynamic::getMassSpaceInertiaTensor() const { return m_Body->inertia; }

// Bullet's body origin is the centre of mass, so this is the velocity of that point, not of the
// actor's origin.
Vec3 RigidDynamic::getLinearVelocity() const { return FromBt(m_Body->rigid()->getLinearVelocity()); }

void RigidDynamic::setLinearVelocity(const Vec3& v, bool autowake)
{
    if (!IsFinite(v))
        return KIT_ERROR(kErrorInvalidParameter, "setLinearVelocity: non-finite velocity");
    KIT_CHECK_NOT_SIMULATING("setLinearVelocity");
    m_Body->rigid()->setLinearVelocity(ToBt(v));
    // Setting a zero velocity does not wake a sleeping body, even with autowake.
    if (autowake && !(m_Body->bodyFlags & kRigidBodyKinematic) && (v.x != 0 || v.y != 0 || v.z != 0))
        m_Body->object->activate(true);
}

Vec3 RigidDynamic::getAngularVelocity() const { return FromBt(m_Body->rigid()->getAngularVelocity()); }

void RigidDynamic::setAngularVelocity(const Vec3& w, bool autowake)
{
    if (!IsFinite(w))
        return KIT_ERROR(kErrorInvalidParameter, "setAngularVelocity: non-finite velocity");
    KIT_CHECK_NOT_SIMULATING("setAngularVelocity");
    m_Body->rigid()->setAngularVelocity(ToBt(w));
    if (autowake && !(m_Body->bodyFlags & kRigidBodyKinematic) && (w.x != 0 || w.y != 0 || w.z != 0))
        m_Body->object->activate(true);
}

// The modes differ in how mass enters. For mass 2 and a vector of length 6, Impulse changes the
// speed by 3 at once, VelocityChange by 6, and Force pushes with 6 over the step.
void RigidDynamic::addForce(const Vec3& force, ForceMode mode, bool autowake)
{
    if (!IsFinite(force) || int(mode) < 0 || int(mode) > 3)
        return KIT_ERROR(kErrorInvalidParameter, "addForce: invalid force or mode %d", int(mode));
    KIT_CHECK_NOT_SIMULATING("addForce");
    if (m_Body->bodyFlags & kRigidBodyKinematic)
        return KIT_ERROR(kErrorInvalidOperation, "addForce: the body is kinematic");
    btRigidBody* rb = m_Body->rigid();
    btVector3 f = ToBt(force);
    switch (mode)
    {
    case ForceMode::Force: rb->applyCentralForce(f); break;
    case ForceMode::Impulse: rb->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: rb->setLinearVelocity(rb->getLinearVelocity() + f); break;
    // Accelerations are only summed here, so several calls before a step add up; nothing reaches
    // the Bullet body in this method.
    case ForceMode::Acceleration:
        m_Body->pendingForce = Vec3(m_Body->pendingForce.x + force.x, m_Body->pendingForce.y + force.y,
                                    m_Body->pendingForce.z + force.z);
        break;
    }
    // Unlike the velocity setters, this wakes the body even when the vector is zero.
    if (autowake)
        rb->activate(true);
}

// The rotational twin of addForce, with the inertia tensor in the place of mass. VelocityChange
// bypasses the tensor and adds straight to the angular velocity, and Acceleration collects in
// pendingTorque.
void RigidDynamic::addTorque(const Vec3& torque, ForceMode mode, bool autowake)
{
    if (!IsFinite(torque) || int(mode) < 0 || int(mode) > 3)
        return KIT_ERROR(kErrorInvalidParameter, "addTorque: invalid torque or mode %d", int(mode));
    KIT_CHECK_NOT_SIMULATING("addTorque");
    if (m_Body->bodyFlags & kRigidBodyKinematic)
        return KIT_ERROR(kErrorInvalidOperation, "addTorque: the body is kinematic");
    btRigidBody* rb = m_Body->rigid();
    btVector3 t = ToBt(torque);
    switch (mode)
    {
    case ForceMode::Force: rb->applyTorque(t); break;
    case ForceMode::Impulse: rb->applyTorqueImpulse(t); break;
    case ForceMode::VelocityChange: rb->setAngularVelocity(rb->getAngularVelocity() + t); break;
    case ForceMode::Acceleration:
        m_Body->pendingTorque = Vec3(m_Body->pendingTorque.x + torque.x, m_Body->pendingTorque.y + torque.y,
                                     m_Body->pendingTorque.z + torque.z);
        break;
    }
    if (autowake)
        rb->activate(true);
}

// Takes one flag per call; a combination of flags is refused as unknown.
void RigidDynamic::setRigidBodyFlag(RigidBodyFlag flag, bool value)
{
    if (flag != kRigidBodyKinematic && flag != kRigidBodyKinematicTargetForQueries && flag != kRigidBodyEnableCCD)
        return KIT_ERROR(kErrorInvalidParameter, "setRigidBodyFlag: unknown flag %d", int(flag));
    KIT_CHECK_NOT_SIMULATING("setRigidBodyFlag");
    uint8_t old = m_Body->bodyFlags;
    m_Body->bodyFlags = value ? uint8_t(old | flag) : uint8_t(old & ~flag);
    // Only a real switch into or out of kinematic mode drops the target and stops the body.
    // Setting the flag to the value it already has keeps a pending target.
    if (flag == kRigidBodyKinematic && value != bool(old & flag))
    {
        m_Body->hasTarget = false;
        m_Body->rigid()->setLinearVelocity(btVector3(0, 0, 0));
        m_Body->rigid()->setAngularVelocity(btVector3(0, 0, 0));
    }
    m_Body->updateFlags();
}

uint8_t RigidDynamic::getRigidBodyFlags() const { return m_Body->bodyFlags; }

// Records the target and does not move the body. A later call replaces an earlier target, and a
// switch of kinematic mode discards it.
void RigidDynamic::setKinematicTarget(const Transform& target)
{
    if (!IsValidPose(target))
        return KIT_ERROR(kErrorInvalidParameter, "setKinematicTarget: invalid pose");
    KIT_CHECK_NOT_SIMULATING("setKinematicTarget");
    if (!(m_Body->bodyFlags & kRigidBodyKinematic) || !getScene())
        return KIT_ERROR(kErrorInvalidOperation, "setKinematicTarget: the body is not kinematic or not in a scene");
    m_Body->hasTarget = true;
    m_Body->target = target;
}

// Leaves the output untouched when there is no target, so check the result before reading it.
bool RigidDynamic::getKinematicTarget(Transform& target) const
{
    if (!m_Body->hasTarget)
        return false;
    target = m_Body->target;
    return true;
}

// The value is stored on the ActorBody only; Bullet's own damping is not changed by this call. The
// angular setter works the same way.
void RigidDynamic::setLinearDamping(float d)
{
    if (!(d >= 0) || !std::isfinite(d))
        return KIT_ERROR(kErrorInvalidParameter, "setLinearDamping: invalid value %g", d);
    m_Body->linearDamping = d;
}

float RigidDynamic::getLinearDamping() const { return m_Body->linearDamping; }

void RigidDynamic::setAngularDamping(float d)
{
    if (!(d >= 0) || !std::isfinite(d))
        return KIT_ERROR(kErrorInvalidParameter, "setAngularDamping: invalid value %g", d);
    m_Body->angularDamping = d;
}

float RigidDynamic::getAngularDamping() const { return m_Body->angularDamping; }

// An actor outside a scene counts as asleep. Inside one, only ISLAND_SLEEPING counts, so a body
// that merely wants to deactivate is still awake.
bool RigidDynamic::isSleeping() const
{
    return getScene() == nullptr || m_Body->object->getActivationState() == ISLAND_SLEEPING;
}

void RigidDynamic::wakeUp()
{
    KIT_CHECK_NOT_SIMULATING("wakeUp");
    if (!(m_Body->bodyFlags & kRigidBodyKinematic))
        m_Body->object->activate(true);
}

void RigidDynamic::putToSleep()
{
    KIT_CHECK_NOT_SIMULATING("putToSleep");
    if (m_Body->bodyFlags & kRigidBodyKinematic)
        return;
    // Cleared so that the body does not resume its old motion when it is woken later.
    m_Body->rigid()->setLinearVelocity(btVector3(0, 0, 0));
    m_Body->rigid()->setAngularVelocity(btVector3(0, 0, 0));
    m_Body->object->setActivationState(ISLAND_SLEEPING);
}

void RigidDynamic::setSleepThreshold(float threshold)
{
    if (!(threshold >= 0) || !std::isfinite(threshold))
        return KIT_ERROR(kErrorInvalidParameter, "setSleepThreshold: invalid value %g", threshold);
    m_Body->sleepThreshold = threshold;
    // The kit's threshold is a mass-normalised kinetic energy (v²/2); Bullet
    // compares speeds.
    float speed = std::sqrt(2 * threshold);
    m_Body->rigid()->setSleepingThresholds(speed, speed);
}

float RigidDynamic::getSleepThreshold() const { return m_Body->sleepThreshold; }

void RigidDynamic::setSolverIterationCounts(uint32_t positionIters, uint32_t velocityIters)
{
    if (positionIters < 1 || positionIters > 255 || velocityIters < 1 || velocityIters > 255)
        return KIT_ERROR(kErrorInvalidParameter, "setSolverIterationCounts: counts (%u, %u) outside 1..255",
                         positionIters, velocityIters);
    m_Body->positionIters = positionIters;
    m_Body->velocityIters = velocityIters;
}

void RigidDynamic::getSolverIterationCounts(uint32_t& positionIters, uint32_t& velocityIters) const
{
    positionIters = m_Body->positionIters;
    velocityIters = m_Body->velocityIters;
}

// ---- Shape -------------------------------------------------------------------

Shape::~Shape()
{
    for (uint16_t i = 0; i < m_MaterialCount; ++i)
        m_Materials[i]->release();
    if (m_Impl)
    {
        KitDelete(m_Impl->object);
        DestroyBtShape(m_Impl->bt, m_Impl->holder);
        KitDelete(m_Impl);
    }
    switch (m_Geometry.getType())
    {
    case GeometryType::ConvexMesh: m_Geometry.convexMesh().convexMesh->release(); break;
    case GeometryType::TriangleMesh: m_Geometry.triangleMesh().triangleMesh->release(); break;
    case GeometryType::HeightField: m_Geometry.heightField().heightField->release(); break;
    default: break;
    }
}

// Generates one typed getter per geometry. On a type mismatch it returns false and leaves g as it
// was. A mesh pointer copied out this way carries no extra reference.
#define KIT_GET_GEOMETRY(Name, Type, Enum, accessor)                                                             \
    bool Shape::Name(Type& g) const                                                                             \
    {                                                                                                           \
        if (m_Geometry.getType() != GeometryType::Enum)                                                         \
            return false;                                                                                       \
        g = m_Geometry.accessor();                                                                              \
        return true;                                                                                            \
    }

KIT_GET_GEOMETRY(getSphereGeometry, SphereGeometry, Sphere, sphere)
KIT_GET_GEOMETRY(getBoxGeometry, BoxGeometry, Box, box)
KIT_GET_GEOMETRY(getCapsuleGeometry, CapsuleGeometry, Capsule, capsule)
KIT_GET_GEOMETRY(getConvexMeshGeometry, ConvexMeshGeometry, ConvexMesh, convexMesh)
KIT_GET_GEOMETRY(getTriangleMeshGeometry, TriangleMeshGeometry, TriangleMesh, triangleMesh)
KIT_GET_GEOMETRY(getHeightFieldGeometry, HeightFieldGeometry, HeightField, heightField)

void Shape::setGeometry(const Geometry& g)
{
    if (g.type != m_Geometry.getType() || !IsValidGeometry(g))
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setGeometry: invalid geometry or a change of type");
    if (m_Actor && m_Actor->getScene() && m_Actor->getScene()->impl()->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Shape::setGeometry: not allowed while the scene simulates");
    GeometryHolder old = m_Geometry;
    // The new mesh is acquired before the old one is released at the end. When only the scale
    // changes both are the same mesh, and releasing first could destroy it.
    switch (g.type)
    {
    case GeometryType::ConvexMesh: static_cast<const ConvexMeshGeometry&>(g).convexMesh->acquire(); break;
    case GeometryType::TriangleMesh: static_cast<const TriangleMeshGeometry&>(g).triangleMesh->acquire(); break;
    case GeometryType::HeightField: static_cast<const HeightFieldGeometry&>(g).heightField->acquire(); break;
    default: break;
    }
    m_Geometry.Store(g);
    // Saved first because CreateBtShape overwrites the holder.
    btCollisionShape* oldBt = m_Impl->bt;
    btCollisionShape* oldHolder = m_Impl->holder;
    m_Impl->bt = CreateBtShape(g, m_Impl->holder);
    // rebuildShapes sets the collision shape of an own object only when it creates one, so an
    // existing object has to be switched here.
    if (m_Impl->object)
        m_Impl->object->setCollisionShape(m_Impl->holder ? m_Impl->holder : m_Impl->bt);
    if (m_Actor)
        m_Actor->body()->rebuildShapes();
    if (m_Impl->object && m_Actor && m_Actor->getScene())
        m_Actor->getScene()->impl()->refreshBodyShape(*m_Actor->body());
    DestroyBtShape(oldBt, oldHolder);
    switch (old.getType())
    {
    case GeometryType::ConvexMesh: old.convexMesh().convexMesh->release(); break;
    case GeometryType::TriangleMesh: old.triangleMesh().triangleMesh->release(); break;
    case GeometryType::HeightField: old.heightField().heightField->release(); break;
    default: break;
    }
}

// A full rebuild is needed because the new offset can decide whether a lone shape needs a
// compound. It also moves the shape's own object, if it has one.
void Shape::setLocalPose(const Transform& pose)
{
    if (!IsValidPose(pose))
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setLocalPose: invalid pose");
    if (m_Actor && m_Actor->getScene() && m_Actor->getScene()->impl()->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Shape::setLocalPose: not allowed while the scene simulates");
    m_LocalPose = pose;
    if (m_Actor)
        m_Actor->body()->rebuildShapes();
}

// Validates the whole list first, so a null entry leaves the old materials in place.
void Shape::setMaterials(Material* const* materials, uint16_t count)
{
    if (!materials || count == 0 || count > 4)
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setMaterials: %u materials (1 to 4 allowed)", unsigned(count));
    for (uint16_t i = 0; i < count; ++i)
        if (!materials[i])
            return KIT_ERROR(kErrorInvalidParameter, "Shape::setMaterials: material %u is null", unsigned(i));
    // New references are taken before old ones are dropped. Going from {A, B} to {B}, B's count
    // rises by one and then falls by one, so it never touches zero on the way. A material listed
    // twice is counted twice.
    for (uint16_t i = 0; i < count; ++i)
        ++materials[i]->m_References;
    for (uint16_t i = 0; i < m_MaterialCount; ++i)
        m_Materials[i]->release();
    // Slots past the new count keep old pointers, so read only the first m_MaterialCount entries.
    for (uint16_t i = 0; i < count; ++i)
        m_Materials[i] = materials[i];
    m_MaterialCount = count;
}

// Returns how many were written, not how many exist, and takes no references for the caller.
uint32_t Shape::getMaterials(Material** buffer, uint32_t size) const
{
    uint32_t n = 0;
    for (; n < m_MaterialCount && n < size; ++n)
        buffer[n] = m_Materials[n];
    return n;
}

void Shape::setFlags(uint8_t flags)
{
    if ((flags & kShapeTrigger) && (flags & kShapeSimulation))
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setFlags: a shape cannot both simulate and be a trigger");
    if (m_Actor && m_Actor->getScene() && m_Actor->getScene()->impl()->simulating)
        return KIT_ERROR(kErrorInvalidOperation, "Shape::setFlags: not allowed while the scene simulates");
    // Unchanged flags skip the rebuild. A change of the query flag alone does rebuild, but leaves
    // the shape's existing pairs standing.
    if (flags == m_Flags)
        return;
    // Pairs of the shape's old role end here; its new role starts afresh.
    if (m_Actor && m_Actor->getScene() && ((flags ^ m_Flags) & (kShapeSimulation | kShapeTrigger)))
        m_Actor->getScene()->impl()->forgetShape(this, false);
    m_Flags = flags;
    if (m_Actor)
        m_Actor->body()->rebuildShapes();
}

// The contact offset must stay above the rest offset, so the order of calls matters. To go from
// contact 0.02 and rest 0 to 0.1 and 0.05, raise the contact offset first; to go back, lower the
// rest offset first.
void Shape::setContactOffset(float offset)
{
    if (!std::isfinite(offset) || offset < 0 || offset <= m_RestOffset)
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setContactOffset: %g must exceed the rest offset %g", offset,
                         m_RestOffset);
    m_ContactOffset = offset;
    if (!m_Actor)
        return;
    // The actor's Bullet threshold is the largest offset of its simulated shapes.
    float largest = 0;
    for (Shape* s : m_Actor->body()->simShapes)
        largest = std::max(largest, s->getContactOffset());
    // With no simulated shapes the threshold that rebuildShapes chose stays in force.
    if (largest > 0)
        m_Actor->body()->object->setContactProcessingThreshold(largest);
}

// Negative values are allowed, as only the upper bound is checked. The value is stored on the
// shape and no Bullet state changes here.
void Shape::setRestOffset(float offset)
{
    if (!std::isfinite(offset) || offset >= m_ContactOffset)
        return KIT_ERROR(kErrorInvalidParameter, "Shape::setRestOffset: %g must be below the contact offset %g", offset,
                         m_ContactOffset);
    m_RestOffset = offset;
}
} // namespace kit
