/*
 * Drives the collision step directly, against planes and against a fake world of one wall or
 * floor. Tests write particles straight into the storage, call UpdateCollision with a chosen time
 * step and read back velocity, age, events and cache. World queries reach the fixture's FakeWorld
 * through the global query table, and messages come back through a registered handler into a
 * shared list. The fixture installs these hooks before a test and resets the query table before
 * the objects are deleted, since the fake world belongs to the fixture.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"

namespace
{
struct CollisionMessage
{
    // The game object whose component got the message, and the object passed along with it.
    GameObject* receiver;
    Object* argument;
};

// The handler is a plain function with no context of its own, so the list it fills has to be
// static. It outlives a test, which is why the fixture clears it.
std::vector<CollisionMessage>& CollisionMessages()
{
    static std::vector<CollisionMessage> messages;
    return messages;
}

void RecordCollisionMessage(Object* receiver, int, MessageData& data)
{
    // The cast holds because the handler is registered for the particle system class, whose
    // instances are components.
    CollisionMessages().push_back({static_cast<Component*>(receiver)->GetGameObjectPtr(), data.object});
}

// A fake world of one wall: the plane x = wallX facing -x, or the floor
// y = 0 facing +y. Records what it was asked.
struct FakeWorld
{
    // Returns the pointer by reference so that the fixture can set and clear it. The query table
    // holds a plain function, which finds its world here, so a world must be set before a query
    // runs.
    static FakeWorld*& Current()
    {
        static FakeWorld* world = nullptr;
        return world;
    }
    bool wall = false;
    float wallX = 1.0f;
    int32_t collider = 0;
    int32_t receiver = 0;
    int calls = 0;
    // Starts at -1, so a limit of 0 passed by a caller can be told from no call at all.
    int lastMaxShapes = -1;
    size_t rays = 0;

    static int Intersect(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t, bool, int maxShapes, bool)
    {
        FakeWorld& world = *Current();
        ++world.calls;
        world.lastMaxShapes = maxShapes;
        // Counted before the shape limit is looked at, so rays show up here even when nothing can
        // be hit.
        world.rays += size_t(count);
        if (maxShapes <= 0)
            return 0;
        int n = 0;
        for (int i = 0; i < count; ++i)
        {
            const ParticleRay& ray = rays[i];
            // Signed distances of the ray's ends from the surface. The front is negative for the
            // wall, which faces -x, and positive for the floor, which faces +y.
            const float a = world.wall ? ray.start.x - world.wallX : ray.start.y;
            const float b = world.wall ? ray.end.x - world.wallX : ray.end.y;
            // Only a crossing from front to back is a hit. Ending exactly on the surface counts
            // and starting on it does not, so a and b always differ and the division below cannot
            // be by zero.
            if (!((world.wall ? a < 0.0f && b >= 0.0f : a > 0.0f && b <= 0.0f)))
                continue;
            // For the wall at x = 1, a ray from 0.3 to 1.3 gives a = -0.7 and b = 0.3, so t = 0.7
            // and the point is at x = 1.
            const float t = a / (a - b);
            // Hits are packed from the front of the array, so the third hit may belong to the
            // tenth ray. The caller matches them by rayIndex, and the array needs room for one hit
            // per ray.
            ParticleRayHit& hit = hits[n++];
            hit.rayIndex = ray.index;
            hit.point = ray.start + (ray.end - ray.start) * t;
            hit.normal = world.wall ? Vector3f(-1.0f, 0.0f, 0.0f) : Vector3f(0.0f, 1.0f, 0.0f);
            hit.colliderInstanceID = world.collider;
            hit.receiverInstanceID = world.receiver;
        }
        return n;
    }
};

class ParticleCollisionTest : public ParticleSceneTest
{
protected:
    void RegisterMoreHandlers() override
    {
        RegisterMessageHandler(kClassParticleSystem, kOnParticleCollision, &RecordCollisionMessage);
        CollisionMessages().clear();
        FakeWorld::Current() = &m_World;
        GetParticleCollisionQueries().intersect3D = &FakeWorld::Intersect;
    }

    void BeforeObjectsDeleted() override
    {
        // Both globals outlive the fixture, and its world is a member, so neither may keep
        // pointing at it.
        GetParticleCollisionQueries() = ParticleCollisionQueries();
        FakeWorld::Current() = nullptr;
    }

    static ParticleSystem* MakeSystem(const char* name = "Emitter")
    {
        // Only collision is switched on. The type keeps its default, under which planes are used;
        // tests of the world set type to 1.
        ParticleSystem* system = MakeParticleSystem(name);
        system->GetCollisionModule().enabled = true;
        return system;
    }

    static void AddParticle(ParticleSystem& system, const Vector3f& position, const Vector3f& velocity,
                            float relativeAge = 0.0f)
    {
        ParticleSystemParticles& ps = system.GetParticles();
        const size_t i = ps.GetParticleCount();
        ps.Resize(i + 1);
        ps.position[i] = position;
        ps.velocity[i] = velocity;
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        // Size 1 gives a radius of 0.5 at the default radius scale, so a particle touches a plane
        // when its center is 0.5 away. The plane cases below are built on that.
        ps.size[i] = 1.0f;
        ps.color[i] = 0xFFFFFFFFu;
        ps.randomSeed[i] = uint32_t(i + 1);
        ps.relativeAge[i] = relativeAge;
        ps.invStartLifetime[i] = 0.1f;
    }

    // A plane transform at the origin turned by angle degrees about z.
    static InstanceID MakePlane(float angleDegrees)
    {
        GameObject* plane = CreateGameObject("Plane", "Transform", nullptr);
        Transform* transform = plane->GetTransformComponent();
        // A quaternion takes half the angle, in radians, hence the 360. At 90 degrees the plane's
        // normal turns from +y to -x.
        const float half = angleDegrees * 3.14159265f / 360.0f;
        transform->SetRotation(Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half)));
        return transform->GetInstanceID();
    }

    // The order matters: the planes are gathered into the state, moved into the system's space,
    // used by the collision step and freed last.
    static void CollidePlanes(ParticleSystem& system, float dt)
    {
        system.GetCollisionModule().PreparePlanes(system.GetState());
        system.GetCollisionModule().TransformPlanesToLocal(system.GetMainSettings(), system.GetState());
        system.UpdateCollision(system.GetParticles(), 0, dt);
        CollisionModule::FreePlanes(system.GetState());
    }

    FakeWorld m_World;
};

// Allows a small error, because a turned plane gets its normal from sine and cosine and is not
// exact.
void ExpectNear3(const Vector3f& v, const Vector3f& e, const std::string& what)
{
    EXPECT_NEAR(v.x, e.x, 1e-4f) << what;
    EXPECT_NEAR(v.y, e.y, 1e-4f) << what;
    EXPECT_NEAR(v.z, e.z, 1e-4f) << what;
}
} // namespace

TEST_F(ParticleCollisionTest, PlanesMirrorDampBounceAndAge)
{
    struct Case
    {
        const char* name;
        float planeAngle;
        std::function<void(CollisionModule&)> set;
        // The position is where the particle stands at the end of its move, before the collision
        // is resolved. At 0.3 with velocity -10 and a step of 0.02 it came from 0.5, just touching
        // the plane.
        Vector3f position, velocity;
        float age;
        bool alive;
        Vector3f endPosition, endVelocity;
        float endAge;
    };
    // With contact at 0.5, a particle at 0.3 is 0.2 too deep and is mirrored to 0.7; without
    // bounce it stops at 0.5 and keeps its sideways speed. A lifetime loss of 0.5 adds 50 to the
    // age: 60 becomes 110 and kills, while 50 becomes exactly 100 and survives. At height 0.6
    // there is no contact, although the particle moves down.
    const Case cases[] = {
        {"bounce 1 mirrors about the contact height", 0.0f, [](CollisionModule&) {}, {0, 0.3f, 0}, {0, -10, 0}, 0.0f,
         true, {0, 0.7f, 0}, {0, 10, 0}, 0.0f},
        {"bounce 0 slides", 0.0f, [](CollisionModule& m) { m.m_Bounce.scalar = 0.0f; }, {0, 0.3f, 0}, {3, -10, 0},
         0.0f, true, {0, 0.5f, 0}, {3, 0, 0}, 0.0f},
        {"lifetime loss 0.5 kills at age 60", 0.0f, [](CollisionModule& m) { m.m_EnergyLossOnCollision.scalar = 0.5f; },
         {0, 0.3f, 0}, {0, -10, 0}, 60.0f, false, {}, {}, 0.0f},
        {"lifetime loss 0.5 leaves 100 at age 50", 0.0f,
         [](CollisionModule& m) { m.m_EnergyLossOnCollision.scalar = 0.5f; }, {0, 0.3f, 0}, {0, -10, 0}, 50.0f, true,
         {0, 0.7f, 0}, {0, 10, 0}, 100.0f},
        {"dampen 1 stops; min kill speed kills", 0.0f,
         [](CollisionModule& m) {
             m.m_Dampen.scalar = 1.0f;
             m.minKillSpeed = 0.1f;
         },
         {0, 0.3f, 0}, {0, -10, 0}, 0.0f, false, {}, {}, 0.0f},
        {"a plane turned 90 degrees about z faces -x", 90.0f, [](CollisionModule&) {}, {-0.3f, 0, 0}, {10, 0, 0},
         0.0f, true, {-0.7f, 0, 0}, {-10, 0, 0}, 0.0f},
        {"a particle above the radius is left alone", 0.0f, [](CollisionModule&) {}, {0, 0.6f, 0}, {0, -10, 0}, 0.0f,
         true, {0, 0.6f, 0}, {0, -10, 0}, 0.0f},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* system = MakeSystem();
        CollisionModule& module = system->GetCollisionModule();
        module.planes[0] = MakePlane(c.planeAngle);
        c.set(module);
        module.CheckConsistency();
        AddParticle(*system, c.position, c.velocity, c.age);
        CollidePlanes(*system, 0.02f);
        const ParticleSystemParticles& ps = system->GetParticles();
        // A killed particle is gone from the storage right after the step, so the count tells its
        // fate. Slot 0 may be read only if it survived.
        ASSERT_EQ(ps.GetParticleCount(), c.alive ? 1u : 0u) << c.name;
        if (!c.alive)
            continue;
        ExpectNear3(ps.position[0], c.endPosition, c.name);
        ExpectNear3(ps.velocity[0], c.endVelocity, c.name);
        EXPECT_FLOAT_EQ(ps.relativeAge[0], c.endAge) << c.name;
    }
}

TEST_F(ParticleCollisionTest, StoredSettingsAreClampedAndPlanesSendNoMessages)
{
    CollisionModule module;
    module.radiusScale = 0.0f;
    module.m_Bounce.scalar = 3.0f;
    module.m_Dampen.scalar = -1.0f;
    module.CheckConsistency();
    EXPECT_EQ(module.radiusScale, 0.01f);
    EXPECT_EQ(module.m_Bounce.scalar, 2.0f);
    EXPECT_EQ(module.m_Dampen.scalar, 0.0f);

    ParticleSystem* system = MakeSystem();
    system->GetCollisionModule().planes[0] = MakePlane(0.0f);
    system->GetCollisionModule().collisionMessages = true;
    AddParticle(*system, Vector3f(0, 0.3f, 0), Vector3f(0, -10, 0));
    CollidePlanes(*system, 0.02f);
    // Proves that there was a hit, so the empty event list below comes from the planes sending
    // nothing and not from a miss.
    EXPECT_EQ(system->GetParticles().velocity[0].y, 10.0f) << "it collided";
    EXPECT_TRUE(system->GetParticles().collisionEvents[system->GetParticles().currentEventBuffer].empty());
    system->SendCollisionMessages();
    EXPECT_TRUE(CollisionMessages().empty());
}

TEST_F(ParticleCollisionTest, WorldHitsGiveEventsAndOneMessagePairPerReceiver)
{
    ParticleSystem* system = MakeSystem();
    CollisionModule& module = system->GetCollisionModule();
    module.type = 1;
    module.collisionMessages = true;
    // The wall carries a particle system just to be able to receive: the recording handler is
    // registered for that class alone.
    GameObject* wall = CreateGameObject("Wall", "Transform", "ParticleSystem", nullptr);
    m_World.collider = wall->GetTransformComponent()->GetInstanceID();
    m_World.receiver = wall->FindComponentExactClassID(kClassParticleSystem)->GetInstanceID();
    // Each particle ends its step at y = -0.05, having come from -0.05 + 10 * 0.02 = 0.15, so it
    // has passed through the floor.
    for (int i = 0; i < 10; ++i)
        AddParticle(*system, Vector3f(float(i), -0.05f, 0.0f), Vector3f(0.0f, -10.0f, 0.0f));
    system->UpdateCollision(system->GetParticles(), 0, 0.02f);
    const ParticleSystemParticles& ps = system->GetParticles();
    EXPECT_EQ(ps.collisionEvents[ps.currentEventBuffer].size(), 10u);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        EXPECT_GT(ps.velocity[i].y, 0.0f) << "bounced off the floor";
    system->SendCollisionMessages();
    // Ten events but two messages: all hits share one receiver, so the system and the wall are
    // each told once about the other.
    ASSERT_EQ(CollisionMessages().size(), 2u);
    EXPECT_EQ(CollisionMessages()[0].receiver, system->GetGameObjectPtr()) << "the system's object first";
    EXPECT_EQ(CollisionMessages()[0].argument, wall);
    EXPECT_EQ(CollisionMessages()[1].receiver, wall);
    EXPECT_EQ(CollisionMessages()[1].argument, system->GetGameObjectPtr());

    // No shapes considered: the batch finds nothing and nothing collides.
    ParticleSystem* limited = MakeSystem();
    limited->GetCollisionModule().type = 1;
    // The limit is handed through to the query, which still runs but returns no hits, so the
    // velocity stays as it was.
    limited->GetCollisionModule().maxCollisionShapes = 0;
    AddParticle(*limited, Vector3f(0.0f, -0.05f, 0.0f), Vector3f(0.0f, -10.0f, 0.0f));
    limited->UpdateCollision(limited->GetParticles(), 0, 0.02f);
    EXPECT_EQ(m_World.lastMaxShapes, 0);
    EXPECT_EQ(limited->GetParticles().velocity[0].y, -10.0f);
}

TEST_F(ParticleCollisionTest, BudgetedCastsFillTheCacheThatServesTheRest)
{
    ParticleSystem* system = MakeSystem();
    CollisionModule& module = system->GetCollisionModule();
    module.type = 1;
    // With this quality, casts are limited by raycastBudget, and what they find is cached by cell
    // and direction. The tests set the budget by hand before a step.
    module.quality = 1;
    module.voxelSize = 4.0f;
    m_World.wall = true;
    ParticleSystemState& state = system->GetState();

    // Budget 0 and an empty cache: no cast, nothing collides.
    AddParticle(*system, Vector3f(1.05f, 0.1f, 0.1f), Vector3f(1.0f, 0.0f, 0.0f));
    state.raycastBudget = 0;
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    EXPECT_EQ(m_World.rays, 0u);
    EXPECT_EQ(system->GetParticles().velocity[0].x, 1.0f);
    EXPECT_EQ(module.cache.GetSize(), 0u);

    // A cast from cell (0, 0, 0) moving +x stores the wall ...
    system->GetParticles().position[0] = Vector3f(0.3f, 0.1f, 0.1f);
    state.raycastBudget = 1;
    state.raycastStartIndex = 0;
    // The step goes only from 0.2 to 0.3, but the wall at 1 gets cached, so the cast reaches well
    // beyond the step. It uses up the single unit of budget.
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    EXPECT_EQ(m_World.rays, 1u);
    EXPECT_EQ(state.raycastBudget, 0);
    EXPECT_EQ(module.cache.GetSize(), 1u);
    EXPECT_EQ(system->GetParticles().velocity[0].x, 1.0f) << "the wall is beyond this step";

    // ... which a later particle of the same cell and direction meets uncast.
    system->GetParticles().position[0] = Vector3f(1.05f, 0.1f, 0.1f);
    state.raycastBudget = 0;
    // Same crossing as in the first step, but now the cached wall answers. The ray total stays at
    // 1, which shows that nothing new was cast.
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    EXPECT_EQ(m_World.rays, 1u);
    EXPECT_NEAR(system->GetParticles().velocity[0].x, -1.0f, 1e-5f);
}

// A local-space system caches planes under world cells: once the emitter
// has moved, a cached entry must still be the wall where it is in the world.
TEST_F(ParticleCollisionTest, MovedEmitterMeetsNoPhantomPlane)
{
    ParticleSystem* system = MakeSystem();
    system->GetMainSettings().moveWithTransform = true;
    CollisionModule& module = system->GetCollisionModule();
    module.type = 1;
    module.quality = 1;
    // The cell is large enough that the particle falls in the same one before and after the move,
    // at world x of 0.3 and 6.05. It therefore finds the cached entry, and what counts is where
    // that entry places the wall.
    module.voxelSize = 16.0f;
    m_World.wall = true;
    ParticleSystemState& state = system->GetState();
    AddParticle(*system, Vector3f(0.3f, 0.1f, 0.1f), Vector3f(1.0f, 0.0f, 0.0f));
    state.raycastBudget = 1;
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    ASSERT_EQ(module.cache.GetSize(), 1u);

    // The emitter moves 5 units along +x: the wall is now behind the particle.
    state.localToWorld.SetTranslate(Vector3f(5.0f, 0.0f, 0.0f));
    // Both matrices are written by hand and have to match, since the particle is stored in local
    // space and the cache works in world space.
    InvertAffineMatrix4x4(state.localToWorld, state.worldToLocal);
    // Local 1.05 is now world 6.05, well past the wall at 1. A wall remembered in local space
    // would still seem to lie at 1, right in the particle's path from 0.95.
    system->GetParticles().position[0] = Vector3f(1.05f, 0.1f, 0.1f);
    // With no budget, only the cache can produce a collision.
    state.raycastBudget = 0;
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    EXPECT_EQ(system->GetParticles().velocity[0].x, 1.0f) << "no collision with the wall's old place";

    // Back where it was, the cached wall is met where it stands.
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    system->UpdateCollision(system->GetParticles(), 0, 0.1f);
    EXPECT_NEAR(system->GetParticles().velocity[0].x, -1.0f, 1e-5f);
}
