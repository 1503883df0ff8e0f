/*
 * Runs particle systems through single steps or whole frames and checks step lengths, emission,
 * stopping, job timing, the raycast budget and sub-emitters against numbers worked out by hand.
 * The fixtures build systems and place particles directly in the particle arrays, so a test can
 * choose state that normal emission would make random. A simulated frame sets the manager's delta
 * time, then calls UpdateAll and EndFrame, and results are read after that. The manager, the
 * physics hook, the job queue and the forced processor count are shared between systems, so tests
 * take finished systems off the manager's list and teardown resets the rest.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Gravity straight down; counts the asks, one per velocity-module pass.
class CountingPhysics : public IParticlePhysics
{
public:
    Vector3f GetGravity() override
    {
        calls.fetch_add(1);
        return Vector3f(0.0f, -10.0f, 0.0f);
    }
    // Atomic so that the count stays exact if steps ask for gravity from several job threads at
    // once.
    std::atomic<int> calls{0};
};

// Helpers are static and work on the shared manager; the counting physics is a member, so it lives
// as long as one test and has to be unhooked before the fixture goes away.
class ParticleSimulationTest : public ParticleSceneTest
{
protected:
    void BeforeObjectsDeleted() override
    {
        // The hook may still point at m_Physics, a member of this fixture. Clearing it here keeps
        // the global pointer from outliving the object.
        SetParticlePhysics(nullptr);
        // A queue is present only if the test made one and did not destroy it itself, as the
        // worker count test does.
        if (GetJobQueue() != nullptr)
        {
            // The forced count goes back to 0 along with the queue, so that a test's chosen
            // processor count does not carry over to the next one.
            DestroyJobQueue();
            SetForcedProcessorCount(0);
        }
    }

    static ParticleSystem* MakeSystem(const char* name = "Emitter") { return MakeParticleSystem(name); }

    // A system that emits nothing by itself, with one resting particle.
    static ParticleSystem* MakeQuietSystemWithParticle(float lifetime)
    {
        // The particle is written straight into the arrays, so with emission off the count changes
        // only through its death or through what a test adds.
        ParticleSystem* system = MakeSystem();
        system->GetEmissionModule().enabled = false;
        AddParticle(*system, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), lifetime);
        return system;
    }

    // Appends one particle by growing the parallel arrays and filling the new last index in each
    // one. The lifetime must not be zero, because its inverse is stored: 0.01 s becomes 100. Age
    // is kept as a percentage of the lifetime, so 0 means newborn and 100 means used up.
    static void AddParticle(ParticleSystem& system, const Vector3f& position, const Vector3f& velocity, float lifetime)
    {
        ParticleSystemParticles& ps = system.GetParticles();
        // The old count is the index of the new particle, so it has to be read before Resize.
        const size_t i = ps.GetParticleCount();
        ps.Resize(i + 1);
        ps.position[i] = position;
        ps.velocity[i] = velocity;
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        ps.rotation[i] = 0.0f;
        ps.size[i] = 1.0f;
        ps.color[i] = 0xFFFFFFFFu;
        // Index plus one gives neighbouring particles different seeds and keeps the first one from
        // being zero.
        ps.randomSeed[i] = uint32_t(i + 1);
        ps.relativeAge[i] = 0.0f;
        ps.invStartLifetime[i] = 1.0f / lifetime;
    }

    // UpdateAll may return while simulation jobs are still running, so EndFrame has to follow
    // before a test reads particles or state. The delta time stays set in the manager after the
    // call.
    static void RunFrame(float dt)
    {
        GetParticleSystemManager()->frameDeltaTime = dt;
        ParticleSystem::UpdateAll();
        ParticleSystem::EndFrame();
    }

    static ParticleSystemManager& Manager() { return *GetParticleSystemManager(); }

    CountingPhysics m_Physics;
};

TEST_F(ParticleSimulationTest, StepLengthFollowsFrameTime)
{
    // Only the fixed-step case uses this value; the other rows depend on the frame time alone.
    Manager().fixedDeltaTime = 0.02f;
    struct Case
    {
        bool fixedStep;
        float dt;
        float step;
    };
    // Without fixed steps, a frame is split into equal parts no longer than 0.03 s in these rows:
    // 0.1 s needs four parts, since three would be 0.033 s each, which gives 0.025 s. A frame of
    // 0.03 s or less stays whole.
    const Case cases[] = {
        {false, 0.05f, 0.025f}, {false, 0.03f, 0.03f}, {false, 0.01f, 0.01f},
        {false, 0.1f, 0.025f},  {true, 0.05f, 0.02f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ParticleSystem::GetSimulationStep(c.fixedStep, c.dt), c.step) << c.dt << " " << c.fixedStep;
}

// One gravity ask per step while a particle lives: the ask count is the step count.
TEST_F(ParticleSimulationTest, FrameIsCutIntoSteps)
{
    SetParticlePhysics(&m_Physics);
    struct Case
    {
        float dt;
        float speed;
        int steps;
    };
    // Speed scales the time to simulate: 0.02 s at speed 2 is 0.04 s, done in two steps, while
    // speed 0 leaves nothing to step through.
    const Case cases[] = {{0.05f, 1.0f, 2}, {0.03f, 1.0f, 1}, {0.1f, 1.0f, 4}, {0.05f, 0.0f, 0}, {0.02f, 2.0f, 2}};
    for (const Case& c : cases)
    {
        // The 100 s lifetime keeps the particle alive through every step, which the count relies
        // on, as a system without particles may not ask for gravity.
        ParticleSystem* system = MakeQuietSystemWithParticle(100.0f);
        system->GetInitialModule().gravityModifier = 1.0f;
        system->GetMainSettings().speed = c.speed;
        // World space: the bounds come from the particles, not from the
        // settings' prediction (which asks for gravity too).
        system->GetMainSettings().moveWithTransform = false;
        // Reset just before the frame, so that asks made during setup do not count as steps.
        m_Physics.calls = 0;
        RunFrame(c.dt);
        EXPECT_EQ(m_Physics.calls.load(), c.steps) << c.dt << " at speed " << c.speed;
        // The bounds are refreshed even when nothing was simulated.
        EXPECT_LT(system->GetState().boundsMin.x, 0.0f) << c.dt;
        EXPECT_GT(system->GetState().boundsMax.x, 0.0f) << c.dt;
        // A system left in the list would be simulated again in the next case and add its own asks
        // to that count.
        system->RemoveFromManager();
    }
}

TEST_F(ParticleSimulationTest, FrameWithoutTimePreparesNothing)
{
    ParticleSystem* system = MakeQuietSystemWithParticle(100.0f);
    // With a speed of 1 along x, any simulated time would show up as a changed position in the
    // check below.
    system->GetParticles().velocity[0] = Vector3f(1.0f, 0.0f, 0.0f);
    GetParticleSystemManager()->frameDeltaTime = 0.0f;
    ParticleSystem::UpdateAll();
    EXPECT_FALSE(Manager().jobsRunning);
    EXPECT_FALSE(system->GetState().collectSubEmissions);
    // EndFrame still closes the frame although UpdateAll started no jobs, and it has to leave time
    // and particle as they were.
    ParticleSystem::EndFrame();
    EXPECT_EQ(system->GetParticles().position[0].x, 0.0f);
    EXPECT_EQ(system->GetState().time, 0.0f);
}

TEST_F(ParticleSimulationTest, LongCatchUpUsesCoarseSteps)
{
    SetParticlePhysics(&m_Physics);
    struct Case
    {
        float length;
        float coarse;
    };
    // The coarse step is 1 s for a 5 s system but only 0.5 s for one that is 0.5 s long, so it
    // does not exceed the system's length here.
    for (const Case c : {Case{5.0f, 1.0f}, Case{0.5f, 0.5f}})
    {
        // The lifetime is far beyond the 150 s of catch-up, so the particle is there to be counted
        // in the last step too.
        ParticleSystem* system = MakeQuietSystemWithParticle(100000.0f);
        system->GetInitialModule().gravityModifier = 1.0f;
        system->GetMainSettings().lengthInSec = c.length;
        system->GetState().accumulatedTime = 150.0f;
        m_Physics.calls = 0;
        RunFrame(0.03f);
        // Coarse steps while more than 100 s are pending, then 0.03 s steps.
        const double pending = 150.03;
        // For a length of 5 s: 50.03 s over the threshold takes 51 coarse steps of 1 s, and the
        // remaining 99.03 s takes 3301 fine steps, 3352 in all. For 0.5 s it is 101 coarse and
        // 3317 fine steps.
        const int coarse = int(std::ceil((pending - 100.0) / c.coarse));
        const int fine = int((pending - coarse * c.coarse) / 0.03);
        // Repeated float subtraction can shift either boundary by a step, hence the tolerance of
        // two.
        EXPECT_NEAR(m_Physics.calls.load(), coarse + fine, 2) << c.length;
        // Less than one fine step may be left over; it waits for the next frame.
        EXPECT_LT(system->GetState().accumulatedTime, 0.03f);
        // Coarse and fine steps together must cover the full time: gravity of 10 over 150.03 s
        // gives about -1500.3, with some room for rounding over thousands of additions.
        EXPECT_NEAR(system->GetParticles().velocity[0].y, -10.0f * 150.03f, 0.5f) << c.length;
        system->RemoveFromManager();
    }
}

TEST_F(ParticleSimulationTest, RateParticlesArePreAgedWithinTheirStep)
{
    ParticleSystem* system = MakeSystem();
    system->GetEmissionModule().rate.scalar = 25.0f;
    system->GetInitialModule().startLifetime.scalar = 2.0f;
    system->GetInitialModule().startSpeed.scalar = 3.0f;
    system->GetShapeModule().enabled = false;
    system->CheckModulesConsistency();
    ParticleSystemState& state = system->GetState();
    state.accumulatedTime = 0.1f;
    // Stepped directly, because a frame of 0.1 s would be cut into four steps of 0.025 s and the
    // ages within one long step could not be seen.
    system->StepSimulation(system->GetParticles(), 0, false, 0.1f);

    ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_EQ(ps.GetParticleCount(), 2u);
    // 25 per second over 0.1 s is 2.5 particles: two are born and the half is carried over to the
    // next step.
    EXPECT_NEAR(state.emissionAccumulator, 0.5f, 1e-5f);
    // Births are 0.04 s apart, and the carried half means the latest one was 0.02 s before the end
    // of the step. The newest particle comes first in the array.
    const float ages[] = {0.02f, 0.06f};
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_NEAR(ps.relativeAge[i], ages[i] * 100.0f / 2.0f, 1e-4f) << i;
        // Moved along the emitter's forward axis at the start speed for its age.
        EXPECT_NEAR(ps.position[i].z, 3.0f * ages[i], 1e-5f) << i;
        EXPECT_NEAR(ps.velocity[i].z, 3.0f, 1e-6f) << i;
    }
}

TEST_F(ParticleSimulationTest, EmissionStopsAtTheParticleLimit)
{
    ParticleSystem* system = MakeSystem();
    system->GetInitialModule().maxNumParticles = 10;
    // At 0.02 s per frame this asks for 20 particles, twice the limit, so the cap is reached in
    // the first frame.
    system->GetEmissionModule().rate.scalar = 1000.0f;
    system->CheckModulesConsistency();
    for (int frame = 0; frame < 3; ++frame)
        RunFrame(0.02f);
    EXPECT_EQ(system->GetParticleCount(), 10u);

    // Lowering the limit below the live count drops the particles at the end.
    ParticleSystemParticles& ps = system->GetParticles();
    // A full system gets no room for the five requested, and the returned value is the live count.
    EXPECT_EQ(system->ReserveParticles(ps, 5), 10u);
    system->GetInitialModule().maxNumParticles = 4;
    EXPECT_EQ(system->ReserveParticles(ps, 5), 4u);
    EXPECT_EQ(ps.GetParticleCount(), 4u);
}

TEST_F(ParticleSimulationTest, NonLoopingSystemStopsAndLeavesWithItsLastParticle)
{
    ParticleSystem* system = MakeSystem();
    ParticleSystemMainSettings& settings = system->GetMainSettings();
    settings.looping = false;
    settings.lengthInSec = 1.0f;
    system->GetEmissionModule().rate.scalar = 20.0f;
    system->GetInitialModule().startLifetime.scalar = 0.5f;
    system->CheckModulesConsistency();
    ParticleSystemState& state = system->GetState();

    size_t countAtEnd = 0;
    int frame = 0;
    // One second takes 50 frames of 0.02 s. The cap of 60 leaves slack for rounding and ends the
    // loop even if the system fails to stop.
    for (; frame < 60; ++frame)
    {
        RunFrame(0.02f);
        if (state.stopEmitting)
            break;
    }
    EXPECT_TRUE(state.stopEmitting);
    // Time is held at the system's length and does not run past it or wrap to zero.
    EXPECT_FLOAT_EQ(state.time, 1.0f);
    countAtEnd = system->GetParticleCount();
    EXPECT_GT(countAtEnd, 0u);
    // Particles are still alive, so the system has to stay in the list to be simulated; a negative
    // index would mean it has left.
    EXPECT_GE(system->GetManagerIndex(), 0);

    size_t last = countAtEnd;
    // The last particles live 0.5 s, about 25 frames, so 40 frames are enough for the system to
    // empty and leave.
    for (int more = 0; more < 40 && system->GetManagerIndex() >= 0; ++more)
    {
        RunFrame(0.02f);
        EXPECT_LE(system->GetParticleCount(), last) << "emitted after its length";
        last = system->GetParticleCount();
    }
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_LT(system->GetManagerIndex(), 0);
    EXPECT_FALSE(system->IsPlaying());
}

TEST_F(ParticleSimulationTest, LoopingTimeWrapsOncePerStep)
{
    ParticleSystem* system = MakeQuietSystemWithParticle(100.0f);
    system->GetMainSettings().lengthInSec = 0.1f;
    ParticleSystemState& state = system->GetState();
    state.time = 0.09f;
    state.accumulatedTime = 0.2f;
    system->StepSimulation(system->GetParticles(), 0, false, 0.2f);
    // 0.09 + 0.2 - 0.1 = 0.19: the length is subtracted once, so after a step longer than the loop
    // the time can lie beyond the 0.1 s length.
    EXPECT_NEAR(state.time, 0.19f, 1e-6f);
    EXPECT_EQ(state.loopCount, 1);
}

TEST_F(ParticleSimulationTest, StartDelayHoldsBackTheSimulation)
{
    ParticleSystem* system = MakeSystem();
    system->GetMainSettings().startDelay.scalar = 0.05f;
    system->GetEmissionModule().rate.scalar = 100.0f;
    system->CheckModulesConsistency();
    // The restart comes after the delay is set, so the frames below begin with the full 0.05 s
    // still to wait.
    system->Stop();
    system->Clear(false, true);
    system->Play();
    RunFrame(0.03f);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_EQ(system->GetState().time, 0.0f);
    RunFrame(0.03f);
    // 0.01 s past the delay waits for a whole step.
    EXPECT_EQ(system->GetState().time, 0.0f);
    EXPECT_NEAR(system->GetState().accumulatedTime, 0.01f, 1e-5f);
    RunFrame(0.03f);
    // The third frame brings the waiting time to 0.04 s: one 0.03 s step runs, giving three
    // particles at 100 per second, and 0.01 s stays pending.
    EXPECT_NEAR(system->GetState().time, 0.03f, 1e-6f);
    EXPECT_EQ(system->GetParticleCount(), 3u);
}

TEST_F(ParticleSimulationTest, InactiveSystemLeavingTheListSkipsNoOther)
{
    ParticleSystem* a = MakeQuietSystemWithParticle(100.0f);
    ParticleSystem* b = MakeQuietSystemWithParticle(100.0f);
    ParticleSystem* c = MakeQuietSystemWithParticle(100.0f);
    a->GetGameObject().SetActive(false);
    // Taking the three out and adding them back in order puts the inactive system at the front
    // with two active ones behind it, whatever SetActive did to the list.
    for (ParticleSystem* s : {a, b, c})
        s->RemoveFromManager();
    for (ParticleSystem* s : {a, b, c})
        s->AddToManager();
    ASSERT_EQ(Manager().systems[0], a);
    RunFrame(0.02f);
    EXPECT_LT(a->GetManagerIndex(), 0);
    // If the loop moved on past the slot that a vacated, the system moved into that slot would
    // miss the frame and its time would still be 0.
    EXPECT_NEAR(b->GetState().time, 0.02f, 1e-6f);
    EXPECT_NEAR(c->GetState().time, 0.02f, 1e-6f);
}

TEST_F(ParticleSimulationTest, CollisionJobsFinishInsideTheUpdateHook)
{
    // The forced count has to be set before the queue is created, so that the queue is built with
    // it.
    SetForcedProcessorCount(4);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    ParticleSystem* colliding = MakeQuietSystemWithParticle(100.0f);
    colliding->GetCollisionModule().enabled = true;
    ParticleSystem* plain = MakeQuietSystemWithParticle(100.0f);
    GetParticleSystemManager()->frameDeltaTime = 0.02f;
    ParticleSystem::UpdateAll();
    // Systems with collision are finished when UpdateAll returns, so their state can be read at
    // once. The plain system may still be in a job and is read only after SyncJobs.
    EXPECT_TRUE(IsFenceDone(Manager().collisionJobs));
    EXPECT_NEAR(colliding->GetState().time, 0.02f, 1e-6f);
    EXPECT_TRUE(Manager().jobsRunning);
    // A camera's particle preparation (or any script call) finishes the others.
    ParticleSystem::SyncJobs();
    EXPECT_FALSE(Manager().jobsRunning);
    EXPECT_NEAR(plain->GetState().time, 0.02f, 1e-6f);
    EXPECT_FALSE(plain->GetState().collectSubEmissions);
    ParticleSystem::EndFrame();
}

// Each job touches only its own system: the worker count cannot change a bit.
TEST_F(ParticleSimulationTest, SeededSystemsMatchBitForBitAcrossWorkerCounts)
{
    // Builds six systems with fixed seeds, runs 40 frames on a queue made for the given processor
    // count, and returns five floats per particle in system order. It removes its systems and
    // destroys its queue, so the second run starts from the same setup.
    auto run = [this](int processors) {
        SetForcedProcessorCount(processors);
        CreateJobQueue("Velmo Job System", "Worker Thread");
        std::vector<ParticleSystem*> systems;
        for (uint32_t seed = 1; seed <= 6; ++seed)
        {
            ParticleSystem* system = MakeSystem();
            system->GetMainSettings().randomSeed = seed * 7919u;
            system->GetEmissionModule().rate.scalar = 200.0f;
            // A random start speed makes the result depend on the random sequence, not just on the
            // emission times.
            system->GetInitialModule().startSpeed.minMaxState = kMinMaxCurveRandomConstants;
            system->GetInitialModule().startLifetime.scalar = 0.3f;
            system->CheckModulesConsistency();
            // The modules draw from their own random state, so they are reseeded after randomSeed
            // has been changed.
            system->GetInitialModule().ResetSeed(system->GetMainSettings());
            system->GetEmissionModule().ResetSeed(system->GetMainSettings());
            system->GetShapeModule().ResetSeed(system->GetMainSettings());
            systems.push_back(system);
        }
        for (int frame = 0; frame < 40; ++frame)
            RunFrame(0.016f);
        std::vector<float> values;
        for (ParticleSystem* system : systems)
        {
            const ParticleSystemParticles& ps = system->GetParticles();
            for (size_t i = 0; i < ps.GetParticleCount(); ++i)
            {
                values.insert(values.end(), {ps.position[i].x, ps.position[i].y, ps.position[i].z,
                                             ps.velocity[i].z, ps.relativeAge[i]});
            }
            system->RemoveFromManager();
        }
        DestroyJobQueue();
        return values;
    };
    const std::vector<float> one = run(2);
    const std::vector<float> four = run(5);
    SetForcedProcessorCount(0);
    ASSERT_FALSE(one.empty());
    // Equal sizes are required first, since memcmp reads the first run's byte count from both
    // buffers. The check before it stops two empty runs from passing as a match.
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(float)), 0);
}

TEST_F(ParticleSimulationTest, RaycastBudgetIsSharedAmongWorldCollisionSystems)
{
    Manager().particleRaycastBudget = 256;
    const size_t counts[] = {200, 50, 10};
    std::vector<ParticleSystem*> systems;
    for (size_t n : counts)
    {
        ParticleSystem* system = MakeQuietSystemWithParticle(100.0f);
        // Resize sets the total, replacing the single particle. Only the counts matter here,
        // because the test plans budgets without simulating a frame.
        system->GetParticles().Resize(n);
        CollisionModule& collision = system->GetCollisionModule();
        collision.enabled = true;
        collision.type = 1;
        collision.quality = 1;
        systems.push_back(system);
    }
    ParticleSystem::PlanCollisionBudget();
    // The requests add up to 260 against a budget of 256. The two small systems get what they ask
    // for and the largest gets what is left: 256 - 50 - 10 = 196.
    const int64_t expected[] = {196, 50, 10};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(systems[i]->GetRaycastBudget(), expected[i]) << i;

    // Plane collision and high quality stay out of the shared budget.
    systems[1]->GetCollisionModule().type = 0;
    systems[2]->GetCollisionModule().quality = 0;
    ParticleSystem::PlanCollisionBudget();
    // With the other two out of the sharing, 200 fits within 256 and is granted in full. The high
    // quality system still gets a count of its own, equal to its 10 particles.
    EXPECT_EQ(systems[0]->GetRaycastBudget(), 200);
    EXPECT_EQ(systems[1]->GetRaycastBudget(), 0);
    EXPECT_EQ(systems[2]->GetRaycastBudget(), 10);

    // Low quality casts in one frame of five.
    systems[0]->GetCollisionModule().quality = 2;
    std::vector<int> frames;
    for (int frame = 0; frame < 15; ++frame)
    {
        ParticleSystem::PlanCollisionBudget();
        if (systems[0]->GetRaycastBudget() > 0)
            frames.push_back(frame);
    }
    // Four plans give a budget of zero and the fifth gives a positive one, and the pattern then
    // repeats.
    EXPECT_EQ(frames, (std::vector<int>{4, 9, 14}));
}

TEST_F(ParticleSimulationTest, EmitAddsParticlesAtTheCurrentPose)
{
    ParticleSystem* system = MakeSystem();
    system->Stop();
    system->Clear(false, false);
    ASSERT_FALSE(system->IsPlaying());
    // In world space the stored position includes the emitter's place, so with the shape off the
    // particles must sit exactly at x = 3.
    system->GetMainSettings().moveWithTransform = false;
    system->GetShapeModule().enabled = false;
    system->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(3.0f, 0.0f, 0.0f));

    // A zero or negative count has to return without side effects: the stopped system must not
    // start playing or enter the list.
    for (int nothing : {0, -3})
    {
        system->Emit(nothing);
        EXPECT_EQ(system->GetParticleCount(), 0u) << nothing;
        EXPECT_FALSE(system->IsPlaying()) << nothing;
        EXPECT_LT(system->GetManagerIndex(), 0) << nothing;
    }

    system->Emit(5);
    ASSERT_EQ(system->GetParticleCount(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(system->GetParticles().position[i].x, 3.0f) << i;
        // Manually emitted particles start at age zero, unlike rate emission, which ages them by
        // their birth time within the step.
        EXPECT_EQ(system->GetParticles().relativeAge[i], 0.0f) << i;
    }
    EXPECT_TRUE(system->IsPlaying());
    // Playing and stopEmitting are both set: the system is simulated so that its particles can age
    // and die, but its own rate adds nothing.
    EXPECT_TRUE(system->GetState().stopEmitting);
    EXPECT_GE(system->GetManagerIndex(), 0);
    // No emission of its own; it leaves the list when the five have died.
    for (int frame = 0; frame < 60 && system->GetManagerIndex() >= 0; ++frame)
    {
        RunFrame(0.02f);
        EXPECT_LE(system->GetParticleCount(), 5u);
    }
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_LT(system->GetManagerIndex(), 0);
    EXPECT_FALSE(system->IsPlaying());
}

TEST_F(ParticleSimulationTest, EmitWithParamsUsesGivenValuesAndShapeOtherwise)
{
    ParticleSystem* system = MakeSystem();
    system->GetEmissionModule().enabled = false;
    system->GetShapeModule().type = kShapeSphereVolume;
    ParticleEmitParams params = {};
    params.position = Vector3f(1.0f, 2.0f, 3.0f);
    params.positionSet = true;
    params.startLifetime = 2.0f;
    // Remaining time is deliberately larger than the 2 s lifetime; taken literally, 2 - 5 would
    // give a negative age.
    params.remainingLifetime = 5.0f;
    params.startLifetimeSet = true;
    system->EmitWithParams(params, 4);
    ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_EQ(ps.GetParticleCount(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ps.position[i].x, 1.0f);
        EXPECT_EQ(ps.position[i].z, 3.0f);
        // Remaining above the start lifetime is cut: a new particle.
        EXPECT_EQ(ps.relativeAge[i], 0.0f);
    }

    // The position values stay in params; the flag alone decides whether they are used.
    params.positionSet = false;
    system->EmitWithParams(params, 4);
    ASSERT_EQ(ps.GetParticleCount(), 8u);
    int atOrigin = 0;
    // The second batch is appended after the first, so only indices 4 to 7 are checked. A sphere
    // volume practically does not yield a point exactly at the origin.
    for (size_t i = 4; i < 8; ++i)
        atOrigin += ps.position[i].x == 0.0f && ps.position[i].y == 0.0f && ps.position[i].z == 0.0f;
    EXPECT_EQ(atOrigin, 0) << "the shape places particles without a given position";
}

TEST_F(ParticleSimulationTest, EmitWithParamsCutsHugeCountsAndFloorsLifetime)
{
    ParticleSystem* system = MakeSystem();
    system->GetEmissionModule().enabled = false;
    system->GetInitialModule().maxNumParticles = 100;
    // This long-lived particle takes index 0 and one of the 100 places, so 99 can be added. It is
    // also the one that remains after the frame below.
    AddParticle(*system, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 100.0f);
    ParticleEmitParams params = {};
    params.startLifetimeSet = true;
    for (float lifetime : {0.0f, -2.0f})
    {
        params.startLifetime = lifetime;
        // The largest 32-bit int: adding it to the live count in int arithmetic would overflow, so
        // the request has to be cut to the free room.
        system->EmitWithParams(params, 2147483647);
        EXPECT_EQ(system->GetParticleCount(), 100u) << lifetime;
        for (size_t i = 1; i < 100; ++i)
        {
            // A lifetime of zero used as it stands would make the stored inverse infinite, and a
            // negative one would make it negative.
            ASSERT_TRUE(std::isfinite(system->GetParticles().relativeAge[i])) << lifetime;
            ASSERT_GT(system->GetParticles().invStartLifetime[i], 0.0f) << lifetime;
        }
        // The floored lifetime ends within one frame.
        RunFrame(0.02f);
        EXPECT_EQ(system->GetParticleCount(), 1u) << lifetime;
    }
    system->EmitWithParams(params, 0);
    system->EmitWithParams(params, -5);
    EXPECT_EQ(system->GetParticleCount(), 1u);
}

// Adds parent and child systems linked through the sub-emitter slots. The tests use slots 0 and 1
// for birth and slot 4 for death.
class SubEmitterTest : public ParticleSimulationTest
{
protected:
    // A child that emits only when triggered: bursts of burst at time 0, no rate.
    static ParticleSystem* MakeChild(uint16_t burst, float rate = 0.0f)
    {
        ParticleSystem* child = MakeSystem("Child");
        child->GetShapeModule().enabled = false;
        EmissionModule& emission = child->GetEmissionModule();
        emission.rate.scalar = rate;
        // A burst of 0 means no burst entry at all, so a child can be driven by its rate alone.
        emission.m_BurstCount = burst > 0 ? 1 : 0;
        emission.time[0] = 0.0f;
        // Equal lower and upper counts give a fixed burst size, which lets tests expect exact
        // totals.
        emission.cnt[0] = emission.cntmax[0] = burst;
        // Long life and a high limit mean that children neither die nor get cut during a test, so
        // the child count is the total emitted so far.
        child->GetInitialModule().startLifetime.scalar = 100.0f;
        child->GetInitialModule().maxNumParticles = 100000;
        child->CheckModulesConsistency();
        return child;
    }

    static ParticleSystem* MakeParent(ParticleSystem* child, int slot)
    {
        ParticleSystem* parent = MakeSystem("Parent");
        parent->GetEmissionModule().enabled = false;
        parent->GetSubModule().enabled = true;
        // The slot holds the child's instance ID, not a pointer, and the child is looked up
        // through it.
        parent->GetSubModule().subEmitters[slot] = child->GetInstanceID();
        return parent;
    }
};

TEST_F(SubEmitterTest, LiveListsCloseUpAroundEmptySlots)
{
    ParticleSystem* child = MakeChild(0, 10.0f);
    ParticleSystem* parent = MakeParent(child, 1); // subEmitterBirth1 only
    ParticleSystem* list[SubModule::kMaxPerKind] = {};
    // The child sits in slot 1 but appears at index 0 of the list: empty slots are skipped, not
    // returned as gaps.
    EXPECT_EQ(parent->GetSubModule().GetSubEmitters(SubModule::kBirth, list), 1);
    EXPECT_EQ(list[0], child);
    EXPECT_EQ(parent->GetSubModule().CountSubEmitters(SubModule::kDeath), 0);
    // A kind outside the known ones counts as having no sub-emitters.
    EXPECT_EQ(parent->GetSubModule().CountSubEmitters(7), 0);
    ParticleSystem* all[SubModule::kSlotCount];
    EXPECT_EQ(parent->GetSubModule().GetAllSubEmitters(all), 1);

    AddParticle(*parent, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 5.0f);
    for (int frame = 0; frame < 10; ++frame)
        RunFrame(0.05f);
    // One emission accumulator is kept for the single live birth emitter, so its number follows
    // the closed-up list and not the slot position.
    EXPECT_EQ(parent->GetParticles().numEmitAccumulators, 1);
    EXPECT_TRUE(child->GetState().isSubEmitter);
    // 10 per second for half a second.
    EXPECT_NEAR(double(child->GetParticleCount()), 5.0, 1.0);
}

TEST_F(SubEmitterTest, DeathBurstEmitsPerDyingParticleAtItsLastPosition)
{
    ParticleSystem* child = MakeChild(10);
    ParticleSystem* parent = MakeParent(child, 4); // subEmitterDeath
    // A lifetime of 0.01 s ends within the 0.02 s frame, so the three parents die together and
    // trigger 3 bursts of 10.
    for (int i = 0; i < 3; ++i)
        AddParticle(*parent, Vector3f(1.0f, 2.0f, 3.0f), Vector3f(0.0f, 0.0f, 0.0f), 0.01f);
    RunFrame(0.02f);
    EXPECT_EQ(parent->GetParticleCount(), 0u);
    ASSERT_EQ(child->GetParticleCount(), 30u);
    for (size_t i = 0; i < 30; ++i)
    {
        EXPECT_EQ(child->GetParticles().position[i].x, 1.0f) << i;
        EXPECT_EQ(child->GetParticles().position[i].z, 3.0f) << i;
    }
    EXPECT_TRUE(child->IsPlaying());
}

TEST_F(SubEmitterTest, BirthEmitterFollowsItsDelayAndCycle)
{
    ParticleSystem* child = MakeChild(0, 10.0f);
    child->GetMainSettings().looping = false;
    child->GetMainSettings().lengthInSec = 2.0f;
    child->GetMainSettings().startDelay.scalar = 1.0f;
    child->CheckModulesConsistency();
    ParticleSystem* parent = MakeParent(child, 0);
    AddParticle(*parent, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 5.0f);

    std::vector<size_t> countAt; // child count after each 0.1 s of parent life
    // 48 frames are 4.8 s, less than the parent particle's 5 s, so emission that ends at 3 s is
    // due to the child's delay plus length and not to the parent's death.
    for (int frame = 0; frame < 48; ++frame)
    {
        RunFrame(0.1f);
        countAt.push_back(child->GetParticleCount());
    }
    // Entry i is taken after (i + 1) * 0.1 s, so index 8 is 0.9 s, just before the 1 s delay ends.
    EXPECT_EQ(countAt[8], 0u);                      // parent 0.9 s old
    EXPECT_GT(countAt[14], 0u);                     // 1.5 s
    EXPECT_NEAR(double(countAt[30]), 20.0, 2.0);    // 3.1 s: two seconds at 10 per second
    EXPECT_EQ(countAt[47], countAt[30]);            // nothing after 3 s
}

TEST_F(SubEmitterTest, EarlyTriggerCatchesUpWithFixedSteps)
{
    Manager().fixedDeltaTime = 0.02f;
    ParticleSystem* child = MakeChild(1);
    child->GetInitialModule().startSpeed.scalar = 1.0f;
    SubEmission record = {};
    // Only the direction of this velocity shows in the result: the child moves at its own start
    // speed of 1, giving 0.04, where a speed of 5 would give 0.2.
    record.velocity = Vector3f(0.0f, 0.0f, 5.0f);
    record.count = 1;
    record.step = 1e-4f;
    // Recorded in the first of three 0.02 s steps: two steps followed it.
    record.remainingTime = 0.02f + 0.02f;
    child->EmitSubEmission(record, false);
    ASSERT_EQ(child->GetParticleCount(), 1u);
    // Born along the trigger's velocity at start speed 1, then moved 0.04 s.
    EXPECT_NEAR(child->GetParticles().position[0].z, 0.04f, 1e-6f);
    EXPECT_NEAR(child->GetParticles().relativeAge[0], 0.04f * 100.0f / 100.0f, 1e-6f);

    // The same record with a count of 0 must add nothing, even though time remains to catch up.
    SubEmission none = record;
    none.count = 0;
    child->EmitSubEmission(none, false);
    EXPECT_EQ(child->GetParticleCount(), 1u);
}

TEST_F(SubEmitterTest, TriggersBeyondTheQueueAreDropped)
{
    SetForcedProcessorCount(4);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    ParticleSystem* child = MakeChild(1);
    ParticleSystem* parent = MakeParent(child, 4);
    // Room for all 1500 parents, so that the parent's own limit cannot be what reduces the number
    // of triggers.
    parent->GetInitialModule().maxNumParticles = 5000;
    for (int i = 0; i < 1500; ++i)
        AddParticle(*parent, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 0.01f);
    RunFrame(0.02f);
    EXPECT_EQ(parent->GetParticleCount(), 0u);
    // With a burst of one, the child count equals the triggers that were kept: 1024 of 1500, so
    // 476 deaths emit nothing.
    EXPECT_EQ(child->GetParticleCount(), 1024u);
    // The queue is emptied within the frame, so the surplus is not carried over to the next one.
    EXPECT_TRUE(parent->GetState().subEmissions.empty());
}
} // namespace
