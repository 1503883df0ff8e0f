// Closest-hit scene raycasts through the engine's colliders against the
// same boxes in a Bullet collision world queried directly.
//
//   PhysicsQueryBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
// and compare the medians: 10,000 closest raycasts among 1,000 unit box
// colliders (a 32-wide grid, 1.5 apart), straight down from above the grid.
// SceneRaycasts_Engine goes through SceneRaycastClosest (query filter, kit
// scene, hit conversion); SceneRaycasts_InternalCall through the body of
// "VelmoEngine.Physics::INTERNAL_CALL_Internal_Raycast", looked up by name
// as the script runtime binds it (without the runtime's own transition:
// no script runtime runs, so the hit's collider stays null); Raycasts_Bullet
// is btCollisionWorld::rayTest with a closest-hit callback.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include "Runtime/Player/Player.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Physics/PhysicsBindings.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsQueries.h"
#include "bench/PhysicsBenchEngine.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
constexpr int kBoxes = 1000;
constexpr int kRays = 10000;

Vector3f GridBox(int i)
{
    return Vector3f(float(i % 32) * 1.5f - 24, 0, float(i / 32) * 1.5f - 24);
}

Vector3f RayOrigin(int i)
{
    return Vector3f(float(i % 100) * 0.47f - 24, 20, float(i / 100) * 0.47f - 24);
}

// The engine with its physics world and 1,000 box colliders, kept for the
// whole process.
struct EngineWorld
{
    EngineWorld()
    {
        manager = StartPhysicsBenchEngine();
        for (int i = 0; i < kBoxes; ++i)
        {
            GameObject* box = CreateGameObject("Box", "Transform", nullptr);
            box->GetTransformComponent()->SetPosition(GridBox(i));
            AddComponentsByName(box, "BoxCollider", nullptr);
        }
        RegisterPhysicsBindings();
    }
    PhysicsManager* manager = nullptr;
};

EngineWorld& Engine()
{
    static EngineWorld world;
    return world;
}

void BM_SceneRaycasts_Engine(benchmark::State& state)
{
    Engine();
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            RaycastHit hit;
            hits += SceneRaycastClosest(RayOrigin(i), Vector3f(0, -1, 0), hit, ~0u, kQueryTriggerUseGlobal, 100.0f);
        }
    }
    state.counters["hits/pass"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_SceneRaycasts_Engine)->Unit(benchmark::kMillisecond);

// The script value RaycastHit, as the internal call writes it.
struct ScriptHit
{
    Vector3f point, normal;
    uint32_t faceID;
    float distance;
    float u, v;
    void* collider;
};

void BM_SceneRaycasts_InternalCall(benchmark::State& state)
{
    Engine();
    typedef uint8_t (*RaycastBody)(const Vector3f*, const Vector3f*, ScriptHit*, float, int32_t, int32_t);
    const RaycastBody body = reinterpret_cast<RaycastBody>(
        scripting::ResolveInternalCall("VelmoEngine.Physics::INTERNAL_CALL_Internal_Raycast"));
    if (body == nullptr)
    {
        state.SkipWithError("the internal call is not registered");
        return;
    }
    const Vector3f down(0, -1, 0);
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            ScriptHit hit;
            const Vector3f origin = RayOrigin(i);
            hits += body(&origin, &down, &hit, 100.0f, -1, 0);
        }
    }
    state.counters["hits/pass"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_SceneRaycasts_InternalCall)->Unit(benchmark::kMillisecond);

void BM_Raycasts_Bullet(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<btCollisionObject> objects(kBoxes);
    for (int i = 0; i < kBoxes; ++i)
    {
        const Vector3f p = GridBox(i);
        objects[size_t(i)].setCollisionShape(&shape);
        objects[size_t(i)].getWorldTransform().setOrigin(btVector3(p.x, p.y, p.z));
        world.addCollisionObject(&objects[size_t(i)]);
    }
    world.updateAabbs();
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            const Vector3f o = RayOrigin(i);
            btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 100, o.z);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            hits += hit.hasHit();
        }
    }
    state.counters["hits/pass"] = double(hits) / double(state.iterations());
    for (btCollisionObject& object : objects)
        world.removeCollisionObject(&object);
}
BENCHMARK(BM_Raycasts_Bullet)->Unit(benchmark::kMillisecond);
} // namespace

