// The physics kit against the same Bullet world driven directly.
//
//   PhysicsKitBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
// and compare the medians: BoxesOnPlane (1,000 boxes dropped onto a plane,
// 200 steps) and Raycasts (10,000 closest-hit rays over 1,024 boxes). The
// peer world is set up as the kit sets up its own: four solver iterations,
// the kit's sleep thresholds and damping, and friction combining to 0.5.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "bench/BulletPilePeer.h"

namespace
{
constexpr int kBoxes = 1000;
// With kDt at 1/60 s, 200 steps simulate about 3.3 seconds of falling and settling.
constexpr int kSteps = 200;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kRays = 10000;

class MallocAllocator : public kit::AllocatorCallback
{
public:
    void* allocate(size_t size, const char*, const char*, int) override
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so the request is
        // rounded up to the next 16: 1 becomes 16, 17 becomes 32, 32 stays 32.
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void deallocate(void* ptr) override { std::free(ptr); }
};

class QuietErrors : public kit::ErrorCallback
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
};

// Runs each task to its end on the thread that submits it, so the kit's work stays
// single-threaded. The release comes after run because the task is still in use until then.
class InlineDispatcher : public kit::CpuDispatcher
{
public:
    void submitTask(kit::BaseTask& task) override
    {
        task.run();
        task.release();
    }
    uint32_t getWorkerCount() const override { return 0; }
};

// Layers of 10 by 10 boxes, 1.5 apart sideways and 1.2 apart in height. Box 234 lands at x = 4 *
// 1.5 - 7 = -1, y = 1 + 2 * 1.2 = 3.4, z = 3 * 1.5 - 7 = -2.5. Unit boxes therefore start without
// touching.
kit::Vec3 BoxPosition(int i) { return kit::Vec3(float(i % 10) * 1.5f - 7, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.5f - 7); }

// A 100 by 100 grid of origins at height 20, spanning -24 to 22.53 on both axes. The 0.47 spacing
// is finer than the 1.5 box spacing, so some rays meet boxes and others pass through the gaps.
kit::Vec3 RayOrigin(int i)
{
    return kit::Vec3(float(i % 100) * 0.47f - 24, 20, float(i / 100) * 0.47f - 24);
}

// A kit world with its foundation, kept for the whole process.
struct KitWorld
{
    KitWorld()
    {
        foundation = kit::CreateFoundation(kit::kKitVersion, allocator, errors);
        physics = kit::CreatePhysics(kit::kKitVersion, *foundation, kit::TolerancesScale());
        material = physics->createMaterial(0.5f, 0.5f, 0);
    }
    // The caller owns the scene and releases it; all scenes share this object's dispatcher and
    // physics.
    kit::Scene* makeScene(const kit::Vec3& gravity)
    {
        kit::SceneDesc desc(physics->getTolerancesScale());
        desc.gravity = gravity;
        desc.filterShader = kit::DefaultSimulationFilterShader;
        desc.cpuDispatcher = &dispatcher;
        return physics->createScene(desc);
    }
    MallocAllocator allocator;
    QuietErrors errors;
    InlineDispatcher dispatcher;
    kit::Foundation* foundation;
    kit::Physics* physics;
    kit::Material* material;
};

KitWorld& World()
{
    static KitWorld world;
    return world;
}

void BM_BoxesOnPlane_Kit(benchmark::State& state)
{
    KitWorld& w = World();
    for (auto _ : state)
    {
        state.PauseTiming();
        kit::Scene* scene = w.makeScene(kit::Vec3(0, -9.81f, 0));
        std::vector<kit::RigidActor*> actors;
        // The half height of 0.5 around y = -0.5 puts the top face at y = 0, half a unit below the
        // lowest boxes.
        kit::RigidStatic* ground = w.physics->createRigidStatic(kit::Transform(kit::Vec3(0, -0.5f, 0)));
        ground->createShape(kit::BoxGeometry(50, 0.5f, 50), &w.material, 1);
        scene->addActor(*ground);
        actors.push_back(ground);
        for (int i = 0; i < kBoxes; ++i)
        {
            kit::RigidDynamic* box = w.physics->createRigidDynamic(kit::Transform(BoxPosition(i)));
            box->createShape(kit::BoxGeometry(0.5f, 0.5f, 0.5f), &w.material, 1);
            kit::RigidBodyExt::setMassAndUpdateInertia(*box, 1.0f);
            scene->addActor(*box);
            actors.push_back(box);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
        {
            // Each simulate is paired with its fetchResults before the next step starts, so the
            // timed region covers finished steps.
            scene->simulate(kDt);
            scene->fetchResults(true);
        }
        state.PauseTiming();
        int asleep = 0;
        // The ground is in the same list but is static, so the type check must come before the
        // cast. The counter is overwritten on each iteration and ends up describing the last pile.
        for (kit::RigidActor* a : actors)
            if (a->getConcreteType() == kit::ConcreteType::RigidDynamic)
                asleep += static_cast<kit::RigidDynamic*>(a)->isSleeping();
        state.counters["asleep"] = asleep;
        benchmark::DoNotOptimize(actors.back()->getGlobalPose());
        for (kit::RigidActor* a : actors)
            a->release();
        scene->release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BoxesOnPlane_Kit)->Unit(benchmark::kMillisecond);

void BM_BoxesOnPlane_Bullet(benchmark::State& state)
{
    World(); // the same process-wide Bullet settings as the kit's
    RunBulletPile(state, kBoxes, kSteps, kDt, 0.5f, &BoxPosition);
}
BENCHMARK(BM_BoxesOnPlane_Bullet)->Unit(benchmark::kMillisecond);

// Rows of 32: box 33 sits at x = -22.5, z = -22.5.
kit::Vec3 GridBox(int i) { return kit::Vec3(float(i % 32) * 1.5f - 24, 0, float(i / 32) * 1.5f - 24); }

void BM_Raycasts_Kit(benchmark::State& state)
{
    KitWorld& w = World();
    kit::Scene* scene = w.makeScene(kit::Vec3());
    std::vector<kit::RigidActor*> actors;
    for (int i = 0; i < 1024; ++i)
    {
        kit::RigidStatic* a = w.physics->createRigidStatic(kit::Transform(GridBox(i)));
        a->createShape(kit::BoxGeometry(0.5f, 0.5f, 0.5f), &w.material, 1);
        scene->addActor(*a);
        actors.push_back(a);
    }
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            kit::RaycastBuffer hit;
            // A box top is at y = 0.5, 19.5 below the origin and well inside the reach of 100.
            hits += scene->raycast(RayOrigin(i), kit::Vec3(0, -1, 0), 100, hit);
        }
    }
    state.counters["hits/pass"] = double(hits) / double(state.iterations());
    for (kit::RigidActor* a : actors)
        a->release();
    scene->release();
}
BENCHMARK(BM_Raycasts_Kit)->Unit(benchmark::kMillisecond);

void BM_Raycasts_Bullet(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    // Sized once up front, because the world keeps pointers to the elements and a reallocation
    // would leave them dangling.
    std::vector<btCollisionObject> objects(1024);
    for (int i = 0; i < 1024; ++i)
    {
        kit::Vec3 p = GridBox(i);
        objects[size_t(i)].setCollisionShape(&shape);
        // The position is set before the object is added, since adding computes its broadphase
        // bounds from the transform.
        objects[size_t(i)].getWorldTransform().setOrigin(btVector3(p.x, p.y, p.z));
        world.addCollisionObject(&objects[size_t(i)]);
    }
    world.updateAabbs();
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            kit::Vec3 o = RayOrigin(i);
            // The end point is 100 below the origin, matching the kit's ray length.
            btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 100, o.z);
            // A new callback for each ray, as it remembers the closest hit so far.
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            hits += hit.hasHit();
        }
    }
    state.counters["hits/pass"] = double(hits) / double(state.iterations());
    // The objects are destroyed before the world, whose destructor visits the objects it still
    // holds, so they are taken out first.
    for (btCollisionObject& o : objects)
        world.removeCollisionObject(&o);
}
BENCHMARK(BM_Raycasts_Bullet)->Unit(benchmark::kMillisecond);
} // namespace
