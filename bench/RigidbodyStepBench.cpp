// The engine's physics step against the same Bullet world stepped directly.
//
//   RigidbodyStepBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
// Rows, each 1,000 unit boxes dropped into a pile on a ground box and 200
// steps of 0.02 s:
// - KitPile_EngineFilter: kit boxes in the engine's main scene (its filter
//   shader reading the layer matrix, its job dispatcher and completion task);
// - KitPile_KitDefaultFilter: the same kit boxes in a kit scene with the kit's
//   own filter shader (the floor of the row above: the kit layer itself);
// - Bodies_FixedStep: game objects with a Rigidbody and a BoxCollider, each
//   step through PhysicsManager::FixedStep (write-back, events);
// - Pile_Bullet: the peer, a btDiscreteDynamicsWorld with its default pair
//   filter and the kit's mappings of the engine's settings (4 solver
//   iterations, sleep threshold 0.005, angular damping 0.05, friction 0.6).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "bench/BulletPilePeer.h"
#include "bench/PhysicsBenchEngine.h"

namespace
{
constexpr int kBoxes = 1000;
constexpr int kSteps = 200;
constexpr float kDt = 0.02f;

kit::Vec3 PilePosition(int i)
{
    return kit::Vec3(float(i % 10) * 1.5f - 7, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.5f - 7);
}

// The engine with its physics world and settings, kept for the process.
struct EngineWorld
{
    EngineWorld()
    {
        manager = StartPhysicsBenchEngine();
        // The kit's own default, as the peer uses.
        manager->m_SolverIterationCount = 4;
        manager->m_LayerCollisionMatrix[8] &= ~(1u << 9);
    }
    PhysicsManager* manager = nullptr;
};

EngineWorld& Engine()
{
    static EngineWorld world;
    return world;
}

void SetFilter(kit::RigidActor& actor, uint32_t kind)
{
    kit::Shape* shape = nullptr;
    actor.getShapes(&shape, 1);
    shape->setSimulationFilterData(kit::FilterData(0, 0, kind, 0));
}

// A kit scene like the engine's main scene but with the kit's own filter
// shader: the floor the engine's filter adds to.
kit::Scene* DefaultFilterScene()
{
    static kit::Scene* scene = nullptr;
    if (scene == nullptr)
    {
        kit::SceneDesc desc = GetPhysicsScene()->getDesc();
        desc.filterShader = kit::DefaultSimulationFilterShader;
        desc.simulationEventCallback = nullptr;
        scene = GetPhysicsSDK()->createScene(desc);
    }
    return scene;
}

void StepKitPile(benchmark::State& state, kit::Scene* scene, bool engineStep)
{
    kit::Physics* physics = GetPhysicsSDK();
    kit::Material* material = GetKitDefaultMaterial();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<kit::RigidActor*> actors;
        kit::RigidStatic* ground = physics->createRigidStatic(kit::Transform(kit::Vec3(0, -0.5f, 0)));
        ground->createShape(kit::BoxGeometry(50, 0.5f, 50), &material, 1);
        SetFilter(*ground, kFilterActorStatic);
        scene->addActor(*ground);
        actors.push_back(ground);
        for (int i = 0; i < kBoxes; ++i)
        {
            kit::RigidDynamic* box = physics->createRigidDynamic(kit::Transform(PilePosition(i)));
            box->createShape(kit::BoxGeometry(0.5f, 0.5f, 0.5f), &material, 1);
            kit::RigidBodyExt::setMassAndUpdateInertia(*box, 1.0f);
            box->setAngularDamping(0.05f);
            box->setSleepThreshold(0.005f);
            SetFilter(*box, kFilterActorDynamic);
            scene->addActor(*box);
            actors.push_back(box);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
        {
            if (engineStep)
                SimulatePhysicsScene(kDt);
            else
            {
                scene->simulate(kDt);
                scene->fetchResults(true);
            }
        }
        state.PauseTiming();
        int asleep = 0;
        for (kit::RigidActor* a : actors)
            if (a->getConcreteType() == kit::ConcreteType::RigidDynamic)
                asleep += static_cast<kit::RigidDynamic*>(a)->isSleeping();
        state.counters["asleep"] = asleep;
        for (kit::RigidActor* a : actors)
        {
            scene->removeActor(*a);
            a->release();
        }
        state.ResumeTiming();
    }
}

void BM_KitPile_EngineFilter(benchmark::State& state)
{
    Engine();
    StepKitPile(state, GetPhysicsScene(), true);
}
BENCHMARK(BM_KitPile_EngineFilter)->Unit(benchmark::kMillisecond);

void BM_KitPile_KitDefaultFilter(benchmark::State& state)
{
    Engine();
    StepKitPile(state, DefaultFilterScene(), false);
}
BENCHMARK(BM_KitPile_KitDefaultFilter)->Unit(benchmark::kMillisecond);

void BM_Bodies_FixedStep(benchmark::State& state)
{
    EngineWorld& engine = Engine();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects;
        GameObject* ground = CreateGameObject("Ground", "Transform", nullptr);
        ground->GetTransformComponent()->SetPosition(Vector3f(0, -0.5f, 0));
        AddComponentsByName(ground, "BoxCollider", nullptr);
        static_cast<BoxCollider*>(ground->FindComponentExactClassID(kClassBoxCollider))->SetSize(Vector3f(100, 1, 100));
        objects.push_back(ground);
        for (int i = 0; i < kBoxes; ++i)
        {
            GameObject* box = CreateGameObject("Box", "Transform", nullptr);
            const kit::Vec3 p = PilePosition(i);
            box->GetTransformComponent()->SetPosition(Vector3f(p.x, p.y, p.z));
            AddComponentsByName(box, "Rigidbody", "BoxCollider", nullptr);
            objects.push_back(box);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            engine.manager->FixedStep(kDt);
        state.PauseTiming();
        int asleep = 0;
        for (GameObject* object : objects)
            if (auto* body = static_cast<Rigidbody*>(object->FindComponentExactClassID(kClassRigidbody)))
                asleep += body->IsSleeping();
        state.counters["asleep"] = asleep;
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Bodies_FixedStep)->Unit(benchmark::kMillisecond);

void BM_Pile_Bullet(benchmark::State& state)
{
    Engine(); // the same process-wide Bullet settings as the kit's
    RunBulletPile(state, kBoxes, kSteps, kDt, 0.6f, &PilePosition);
}
BENCHMARK(BM_Pile_Bullet)->Unit(benchmark::kMillisecond);
} // namespace
