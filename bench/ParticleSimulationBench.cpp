// Particle stepping: 100,000 particles of one system under gravity stepped by
// the engine's particle update against a plain structure-of-arrays loop doing
// the same work (velocity, age, kill by swap, position); and 64 systems of
// 2,000 particles updated as jobs against the same updates on one thread.
// Run: ParticleSimulationBench --benchmark_repetitions=9
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Times particle stepping in two settings: one large system against a plain loop over arrays, and
// 64 small systems run as jobs or one after another. MakeSystem brings up the engine on first use
// and returns a filled system, which the benchmark steps in its timed loop and deletes at the end.
// Particles are never refilled between iterations, so velocities and positions keep changing; the
// tiny inverse lifetime keeps the particle count steady meanwhile.
const size_t kParticles = 100000;
const float kStep = 0.02f;
const Vector3f kGravity(0.0f, -9.81f, 0.0f);

// Supplies a constant gravity through the physics interface, so no physics module has to be
// started.
class Gravity : public IParticlePhysics
{
public:
    Vector3f GetGravity() override { return kGravity; }
};

// One-time engine setup. It owns the gravity object whose address is handed to SetParticlePhysics,
// so it has to outlive all particle updates; the static in GetEngine sees to that.
struct Engine
{
    Gravity gravity;
    Engine()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterParticleSystemClassCallbacks();
        // All classes are registered before this call, and the message tables are built last, once
        // the classes are initialized.
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        SetParticlePhysics(&gravity);
        CreateJobQueue("Velmo Job System", "Worker Thread");
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void Fill(ParticleSystemParticles& ps, size_t n)
{
    ps.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        ps.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
        ps.velocity[i] = Vector3f(0.0f, float(i % 7), 1.0f);
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        ps.rotation[i] = 0.0f;
        ps.size[i] = 1.0f;
        ps.color[i] = 0xFFFFFFFFu;
        ps.randomSeed[i] = uint32_t(i);
        ps.relativeAge[i] = 0.0f;
        // A step adds 0.02 * 100 * 1e-6 = 0.000002 to an age that has to pass 100 before the
        // particle dies.
        ps.invStartLifetime[i] = 1e-6f; // lives through the whole run
    }
}

// Returns a playing system with exactly n particles. The caller owns it and has to pass it to
// DeleteObject.
ParticleSystem* MakeSystem(size_t n)
{
    // Must come first, because ProduceObject needs the registered classes. Later calls return the
    // existing engine at once.
    GetEngine();
    ParticleSystem* system = static_cast<ParticleSystem*>(
        ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    // Emission is turned off so that no births change the amount of work per step.
    system->GetEmissionModule().enabled = false;
    system->GetShapeModule().enabled = false;
    system->GetInitialModule().gravityModifier = 1.0f;
    // The limit is set to n, so the particles written by Fill just fit under it.
    system->GetInitialModule().maxNumParticles = int32_t(n);
    system->GetState().playing = true;
    Fill(system->GetParticles(), n);
    return system;
}

void BM_EngineStep100k(benchmark::State& state)
{
    ParticleSystem* system = MakeSystem(kParticles);
    for (auto _ : state)
    {
        system->UpdateParticles(system->GetParticles(), 0, kStep);
        benchmark::DoNotOptimize(system->GetParticles().position.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
    DeleteObject(system);
}

// The peer: the same work as plain arrays and a plain loop.
void BM_PlainLoopStep100k(benchmark::State& state)
{
    std::vector<Vector3f> position(kParticles), velocity(kParticles);
    std::vector<float> age(kParticles), invLifetime(kParticles, 1e-6f);
    // The same starting velocities as in Fill; positions and ages start at zero there as well.
    for (size_t i = 0; i < kParticles; ++i)
        velocity[i] = Vector3f(0.0f, float(i % 7), 1.0f);
    // The velocity change of one step, (0, -0.1962, 0), worked out once because gravity and step
    // are constant.
    const Vector3f dv(kGravity.x * kStep, kGravity.y * kStep, kGravity.z * kStep);
    for (auto _ : state)
    {
        size_t count = position.size();
        for (size_t i = 0; i < count; ++i)
            velocity[i] = Vector3f(velocity[i].x + dv.x, velocity[i].y + dv.y, velocity[i].z + dv.z);
        // i has no increment in the loop header. After a kill the last particle sits in slot i and
        // has not been aged yet, so the slot is visited again. With five particles and a death in
        // slot 1, slot 4 moves to slot 1 and count becomes 4.
        for (size_t i = 0; i < count;)
        {
            age[i] += kStep * 100.0f * invLifetime[i];
            if (age[i] > 100.0f)
            {
                --count;
                position[i] = position[count];
                velocity[i] = velocity[count];
                age[i] = age[count];
                invLifetime[i] = invLifetime[count];
            }
            else
                ++i;
        }
        // Only position shrinks, and its size gives the count for the next pass. The other arrays
        // keep their length, and their entries past count are not read.
        position.resize(count);
        // Runs after the velocity loop, so it uses the new velocity: a particle starting at rest
        // falls 0.1962 * 0.02 = 0.003924 in its first step.
        for (size_t i = 0; i < count; ++i)
            position[i] = Vector3f(position[i].x + velocity[i].x * kStep, position[i].y + velocity[i].y * kStep,
                                   position[i].z + velocity[i].z * kStep);
        benchmark::DoNotOptimize(position.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}

const int kSystems = 64;
const size_t kPerSystem = 2000;

// Has the signature of a job function. The pointer must be a ParticleSystem that stays alive until
// the job has finished.
void UpdateOne(void* data)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(data);
    system->Update(system->GetParticles(), false, false, 0, kStep);
}

// Both modes call the same function on the same kind of entries, so the difference between their
// times is the scheduling and the parallel work.
void RunSystems(benchmark::State& state, bool jobs)
{
    std::vector<ParticleSystem*> systems;
    std::vector<JobFuncAndData> entries;
    for (int i = 0; i < kSystems; ++i)
    {
        systems.push_back(MakeSystem(kPerSystem));
        // Each entry points to a different system, so no two jobs are given the same particle
        // arrays.
        entries.push_back({&UpdateOne, systems.back()});
    }
    for (auto _ : state)
    {
        if (jobs)
        {
            JobFence fence;
            ScheduleDifferentJobsConcurrent(fence, entries.data(), int(entries.size()), kJobModeQueued);
            // Waits for all 64 jobs. Without it the next iteration could update a system that is
            // still being stepped, and the cleanup below could delete one in use.
            SyncFence(fence);
        }
        else
            for (const JobFuncAndData& entry : entries)
                entry.function(entry.userData);
    }
    // Counts particles rather than systems: 64 * 2000 = 128,000 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * int64_t(kPerSystem));
    for (ParticleSystem* system : systems)
        DeleteObject(system);
}

void BM_64SystemsOnJobs(benchmark::State& state)
{
    RunSystems(state, true);
}

void BM_64SystemsOneThread(benchmark::State& state)
{
    RunSystems(state, false);
}
} // namespace

BENCHMARK(BM_EngineStep100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopStep100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_64SystemsOnJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_64SystemsOneThread)->Unit(benchmark::kMicrosecond);
