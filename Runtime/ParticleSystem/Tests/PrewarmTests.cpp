/*
 * Plays, culls and replays whole particle systems in a test scene and checks the particles, clock
 * and state flags they end with. Each test gets its systems from MakeSystem, which fixes the
 * random seed, and changes the settings before Play or Simulate starts the run. Tests that need
 * gravity or a renderer answer install them globally, and the fixture takes them out again
 * afterwards. The expected numbers follow from rate times lifetime or from the equations of
 * motion, with slack where emission is not exact.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"

namespace
{
// Pulls down at a round 10, so a fall of t seconds covers 5 t^2 and ends at speed 10 t. The tests
// register a local instance by address.
class FallingPhysics : public IParticlePhysics
{
public:
    Vector3f GetGravity() override { return Vector3f(0.0f, -10.0f, 0.0f); }
};

class ParticlePrewarmTest : public ParticleSceneTest
{
protected:
    void BeforeObjectsDeleted() override
    {
        // The registered physics is a local of the test body and is gone once the body returns, so
        // the global pointer must not stay behind for the next test.
        SetParticlePhysics(nullptr);
        // A default set of hooks drops the isStretched callback, so culling in later tests does
        // not depend on that test's flag.
        SetParticleRendererHooks(ParticleRendererHooks());
    }

    static ParticleSystem* MakeSystem()
    {
        ParticleSystem* system = MakeParticleSystem();
        // A fixed seed gives the same draws on each run, which keeps the thresholds on counts and
        // ages from failing now and then.
        system->GetMainSettings().randomSeed = 99;
        return system;
    }
};
} // namespace

TEST_F(ParticlePrewarmTest, PrewarmedSystemStartsWithEveryAge)
{
    ParticleSystem* system = MakeSystem();
    ParticleSystemMainSettings& main = system->GetMainSettings();
    main.lengthInSec = 5.0f;
    main.looping = true;
    main.prewarm = true;
    system->GetInitialModule().startLifetime.scalar = 2.0f;
    system->GetInitialModule().startLifetime.RebuildFastCurves();
    system->GetEmissionModule().rate.scalar = 50.0f;
    system->Play();
    const ParticleSystemParticles& ps = system->GetParticles();
    // A rate of 50 per second and a life of 2 s keep about 100 particles alive; 80 leaves room for
    // rounding at the ends.
    ASSERT_GT(ps.GetParticleCount(), 80u);
    float oldest = 0.0f, youngest = 2.0f;
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        // relativeAge is a percentage of the lifetime, so 50 becomes 50 * 0.01 * 2 = 1 s.
        const float age = ps.relativeAge[i] * 0.01f * 2.0f;
        oldest = std::max(oldest, age);
        youngest = std::min(youngest, age);
    }
    EXPECT_LE(oldest, 2.0f);
    // Births are 0.02 s apart, so a full population has ages from about 0 to 2 s. The margins of
    // 0.1 s at both ends are five births wide.
    EXPECT_GT(oldest, 1.9f);
    EXPECT_LT(youngest, 0.1f);
    // The prewarm leaves the clock at the start of the loop, although the particles already have
    // their ages.
    EXPECT_EQ(system->GetState().time, 0.0f);
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_GE(system->GetManagerIndex(), 0);
}

TEST_F(ParticlePrewarmTest, LostPrecisionIsReportedAndClears)
{
    ParticleSystem* system = MakeSystem();
    ParticleSystemMainSettings& main = system->GetMainSettings();
    main.lengthInSec = 100000.0f;
    main.looping = true;
    main.prewarm = true;
    // Neighbouring floats near 1e9 are 64 apart, so a time of that size cannot move by a fraction
    // of a second.
    system->GetInitialModule().startLifetime.scalar = 1e9f;
    system->GetInitialModule().startLifetime.RebuildFastCurves();
    LogCapture capture;
    // Zero seconds are asked for, so the prewarm is the only stretch of time left to simulate. The
    // capture has to exist before this call to see the message.
    system->Simulate(true, 0.0f);
    const char* message = "Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely "
                          "a too large value.";
    // Asserted rather than expected, because the next line reads entry 0.
    ASSERT_EQ(capture.CountMessage(message), 1u);
    EXPECT_EQ(capture.GetEntries()[0].instanceID, system->GetInstanceID());
    EXPECT_EQ(system->GetParticleCount(), 0u);
    // The failed prewarm leaves the same flags as a system that has ended: no particles, no
    // emission, and a restart due at the next play.
    EXPECT_TRUE(system->GetState().needRestart);
    EXPECT_TRUE(system->GetState().stopEmitting);
}

TEST_F(ParticlePrewarmTest, OnlyClosedFormSystemsAreCulled)
{
    struct Case
    {
        const char* name;
        std::function<void(ParticleSystem&)> set;
        bool culled;
    };
    // Static, so the lambdas below can use it without a capture.
    static bool stretched = false;
    ParticleRendererHooks hooks;
    hooks.isStretched = [](const ParticleSystem&) { return stretched; };
    SetParticleRendererHooks(hooks);
    // Each row changes one thing on a local-space system that may be culled. The features that
    // forbid it make a particle depend on the scene, on other particles or on the frames already
    // run, so it could not be rebuilt from its age alone.
    const Case cases[] = {
        {"local, plain", [](ParticleSystem&) {}, true},
        {"stretched", [](ParticleSystem&) { stretched = true; }, false},
        {"collision", [](ParticleSystem& s) { s.GetCollisionModule().enabled = true; }, false},
        {"sub-emitters", [](ParticleSystem& s) { s.GetSubModule().enabled = true; }, false},
        {"distance emission", [](ParticleSystem& s) { s.GetEmissionModule().m_Type = kEmissionByDistance; }, false},
        {"world space", [](ParticleSystem& s) { s.GetMainSettings().moveWithTransform = false; }, false},
        {"velocity limit", [](ParticleSystem& s) { s.GetClampVelocityModule().enabled = true; }, false},
        {"force per frame", [](ParticleSystem& s) {
             s.GetForceModule().enabled = true;
             // With this flag the force depends on how many frames have run, which a replay from
             // the age cannot repeat.
             s.GetForceModule().randomizePerFrame = true;
         }, false},
    };
    for (const Case& c : cases)
    {
        // Reset for each row, or the "stretched" row would also forbid culling in the rows after
        // it.
        stretched = false;
        ParticleSystem* system = MakeSystem();
        system->GetMainSettings().moveWithTransform = true;
        c.set(*system);
        system->Play();
        system->RendererBecameInvisible();
        EXPECT_EQ(system->GetState().culled, c.culled) << c.name;
        // A culled system leaves the manager's list, which shows as a negative index.
        EXPECT_EQ(system->GetManagerIndex() < 0, c.culled) << c.name;
    }
}

TEST_F(ParticlePrewarmTest, CulledSystemCatchesUpOrEnds)
{
    ParticleSystemManager& manager = *GetParticleSystemManager();
    for (bool looping : {true, false})
    {
        ParticleSystem* system = MakeSystem();
        system->GetMainSettings().moveWithTransform = true;
        system->GetMainSettings().looping = looping;
        system->GetMainSettings().lengthInSec = 2.0f;
        system->GetInitialModule().startLifetime.scalar = 1.0f;
        system->GetInitialModule().startLifetime.RebuildFastCurves();
        system->GetEmissionModule().rate.scalar = 20.0f;
        // The clock is set by hand before Play and culling, so the time spent culled is exactly 20
        // - 10 = 10 s.
        manager.currentTime = 10.0;
        system->Play();
        system->RendererBecameInvisible();
        ASSERT_TRUE(system->GetState().culled);
        manager.currentTime = 20.0; // 10 s later: past length plus lifetime
        system->LeaveCulledMode();
        EXPECT_FALSE(system->GetState().culled);
        if (looping)
        {
            // At 20 per second and a life of 1 s about 20 particles should be alive again, as if
            // the loop had never paused.
            EXPECT_GT(system->GetParticleCount(), 10u) << "caught up";
            EXPECT_TRUE(system->IsPlaying());
            EXPECT_GE(system->GetManagerIndex(), 0);
        }
        else
        {
            // Without looping, emission ends 2 s after the start and the last particle dies by 3
            // s, so nothing is left after 10 s.
            EXPECT_EQ(system->GetParticleCount(), 0u) << "ended while culled";
            EXPECT_TRUE(system->GetState().needRestart);
            EXPECT_TRUE(system->GetState().stopEmitting);
        }
    }
}

TEST_F(ParticlePrewarmTest, ReplayedParticlesSitOnTheirBallisticPath)
{
    FallingPhysics physics;
    SetParticlePhysics(&physics);
    ParticleSystem* system = MakeSystem();
    system->GetMainSettings().moveWithTransform = true;
    system->GetMainSettings().lengthInSec = 3.0f;
    // Without a shape, particles start at the origin and move along +z, which the formulas below
    // rely on.
    system->GetShapeModule().enabled = false;
    InitialModule& initial = system->GetInitialModule();
    initial.gravityModifier = 1.0f;
    initial.startLifetime.scalar = 2.0f;
    initial.startLifetime.RebuildFastCurves();
    initial.startSpeed.scalar = 4.0f;
    initial.startSpeed.RebuildFastCurves();
    system->GetEmissionModule().rate.scalar = 30.0f;
    ASSERT_TRUE(system->SupportsProceduralMode());
    // 1.5 s is shorter than both the system's 3 s and the particles' 2 s, so there is no loop and
    // no death: about 45 particles are alive.
    system->Simulate(true, 1.5f);
    const ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_GT(ps.GetParticleCount(), 20u);
    EXPECT_FALSE(system->IsPlaying()) << "left paused";
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        // Percentage over inverse lifetime gives seconds: 50 * 0.01 / 0.5 = 1 s.
        const float a = ps.relativeAge[i] * 0.01f / ps.invStartLifetime[i];
        // Born at the origin moving +z at 4: p = v0 a + g a^2 / 2, v = v0 + g a.
        EXPECT_NEAR(ps.position[i].z, 4.0f * a, 1e-3f);
        // Stepping velocity and then position by 0.02 s would miss this by 5 * a * 0.02, or 0.1 at
        // a = 1, so the tolerance tells the closed form from a frame-by-frame run.
        EXPECT_NEAR(ps.position[i].y, -5.0f * a * a, 1e-3f);
        EXPECT_NEAR(ps.velocity[i].y, -10.0f * a, 1e-3f);
    }
}

// Sub-emitter chains lengthen the prewarm; a reference cycle is walked once.
TEST_F(ParticlePrewarmTest, SubEmitterChainsAreWalkedOnce)
{
    ParticleSystem* a = MakeSystem();
    ParticleSystem* b = MakeSystem();
    ParticleSystem* c = MakeSystem();
    auto lifetime = [](ParticleSystem* s, float v) {
        s->GetInitialModule().startLifetime.scalar = v;
        s->GetInitialModule().startLifetime.RebuildFastCurves();
    };
    lifetime(a, 1.0f);
    lifetime(b, 2.0f);
    lifetime(c, 4.0f);
    // The links are instance IDs, and the index is the event kind times two, the first slot of
    // that kind.
    a->GetSubModule().subEmitters[SubModule::kDeath * 2] = b->GetInstanceID();
    b->GetSubModule().subEmitters[SubModule::kBirth * 2] = c->GetInstanceID();
    b->GetSubModule().subEmitters[SubModule::kCollision * 2] = a->GetInstanceID(); // back to the start
    c->GetSubModule().subEmitters[SubModule::kDeath * 2] = b->GetInstanceID();      // and a loop of two
    // a's particles live 1 s, then b's 2 s, then c's 4 s.
    EXPECT_FLOAT_EQ(a->LongestSubEmitterLifetime(1.0f), 7.0f);
    // From c the walk adds b (4 + 2) and then a (+ 1). The links from b to c and from a to b lead
    // to systems already on the path and add nothing, which is also what ends the walk.
    EXPECT_FLOAT_EQ(c->LongestSubEmitterLifetime(4.0f), 7.0f) << "c, b, then a (c not again)";
}

// A system that may be culled gets its box from the settings, particles or not.
TEST_F(ParticlePrewarmTest, CullableSystemsPredictTheirBounds)
{
    FallingPhysics physics;
    SetParticlePhysics(&physics);
    ParticleSystem* system = MakeSystem();
    system->GetMainSettings().moveWithTransform = true;
    system->GetShapeModule().enabled = false;
    InitialModule& initial = system->GetInitialModule();
    initial.startLifetime.scalar = 2.0f;
    initial.startSpeed.scalar = 3.0f;
    initial.startSize.scalar = 1.0f;
    initial.gravityModifier = 1.0f;
    for (MinMaxCurve* c : {&initial.startLifetime, &initial.startSpeed, &initial.startSize})
        c->RebuildFastCurves();
    VelocityModule& velocity = system->GetVelocityModule();
    velocity.enabled = true;
    velocity.x.scalar = 1.0f;
    velocity.y.scalar = 0.0f;
    velocity.z.scalar = 0.0f;
    for (MinMaxCurve* c : {&velocity.x, &velocity.y, &velocity.z})
        c->RebuildFastCurves();
    system->Play();
    ASSERT_TRUE(system->CanBeCulled());
    system->UpdateBounds(system->GetParticles());
    // Just above half the diagonal of a square of size 1, which is 0.7071.
    const float w = 0.71f; // the size margin
    const ParticleSystemState& state = system->GetState();
    // z: the travel 0..6; y: the fall of 20 over 2 s; x: the velocity module's 2.
    EXPECT_NEAR(state.boundsMin.z, -w, 1e-5f);
    // Speed 3 for 2 s gives 6, gravity gives 10 * 2 * 2 / 2 = 20 and the velocity module 1 * 2 =
    // 2. The opposite side of each axis stays at the birth point, so only the margin shows there.
    EXPECT_NEAR(state.boundsMax.z, 6.0f + w, 1e-5f);
    EXPECT_NEAR(state.boundsMin.y, -20.0f - w, 1e-4f);
    EXPECT_NEAR(state.boundsMax.y, w, 1e-5f);
    EXPECT_NEAR(state.boundsMax.x, 2.0f + w, 1e-5f);
    EXPECT_NEAR(state.boundsMin.x, -w, 1e-5f);
}
