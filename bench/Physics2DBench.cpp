// The 2D physics' fixed step against the bare library in one run: 500 balls
// dropped into a walled box, 300 steps of 1/50 s. The engine side steps
// through Physics2DManager (contact filter and listener, poses written to
// transforms, the report pass); the peer is a Box2D world with the same
// bodies and fixtures and no listener or filter; the middle line steps the
// engine's world alone (listener and filter, no poses or messages). Both
// sides start each repetition on a fresh world. The goal: at most 1.3x.
// Compare medians of interleaved repetitions:
//   Physics2DBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                  --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Support/Physics2DTestClasses.h"

namespace
{
const int kBalls = 500;
const int kSteps = 300;
const float kStep = 0.02f;
const float kBallRadius = 0.25f;

// The walls: centre and half size of four boxes around [-10, 10] x [0, 40].
struct Wall
{
    float x, y, halfWidth, halfHeight;
};
const Wall kWalls[4] = {{0.0f, -0.5f, 11.0f, 0.5f}, {-10.5f, 20.0f, 0.5f, 21.0f}, {10.5f, 20.0f, 0.5f, 21.0f}, {0.0f, 40.5f, 11.0f, 0.5f}};

Vector2f BallPosition(int i)
{
    return Vector2f(-9.0f + 0.6f * static_cast<float>(i % 30), 1.0f + 0.6f * static_cast<float>(i / 30));
}

void StartEngineOnce()
{
    static bool started = [] {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        RegisterPhysics2DSettingsClassCallbacks();
        RegisterCollider2DClassCallbacks();
        RegisterClassCallbacks(kClassTestHingeJoint2D, &RegisterPhysics2DTestClasses, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        CreatePhysics2DManager();
        return true;
    }();
    (void)started;
}

std::vector<GameObject*> BuildEngineScene()
{
    std::vector<GameObject*> objects;
    for (const Wall& wall : kWalls)
    {
        GameObject* gameObject = CreateGameObjectWithTransform("Wall");
        gameObject->GetTransformComponent()->SetPosition(Vector3f(wall.x, wall.y, 0.0f));
        auto* box = static_cast<TestBoxCollider2D*>(AddComponentWithRules(*gameObject, kClassTestBoxCollider2D, nullptr));
        box->size = Vector2f(wall.halfWidth * 2.0f, wall.halfHeight * 2.0f);
        box->RecreateShapes(false, nullptr);
        objects.push_back(gameObject);
    }
    for (int i = 0; i < kBalls; ++i)
    {
        const Vector2f p = BallPosition(i);
        GameObject* gameObject = CreateGameObjectWithTransform("Ball");
        gameObject->GetTransformComponent()->SetPosition(Vector3f(p.x, p.y, 0.0f));
        static_cast<TestRigidbody2D*>(AddComponentWithRules(*gameObject, kClassRigidbody2D, nullptr))->CreateBody(b2_dynamicBody);
        auto* circle = static_cast<TestCircleCollider2D*>(AddComponentWithRules(*gameObject, kClassTestCircleCollider2D, nullptr));
        circle->radius = kBallRadius;
        circle->RecreateShapes(false, nullptr);
        objects.push_back(gameObject);
    }
    return objects;
}

void BuildPeerScene(b2World& world)
{
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    for (const Wall& wall : kWalls)
    {
        b2PolygonShape box;
        box.SetAsBox(wall.halfWidth, wall.halfHeight, b2Vec2(wall.x, wall.y), 0.0f);
        b2FixtureDef def;
        def.shape = &box;
        def.density = 1.0f;
        ground->CreateFixture(&def);
    }
    for (int i = 0; i < kBalls; ++i)
    {
        const Vector2f p = BallPosition(i);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(p.x, p.y);
        b2Body* body = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = kBallRadius;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.density = 1.0f;
        body->CreateFixture(&fixture);
    }
}

void BM_EngineStepSimulation(benchmark::State& state)
{
    StartEngineOnce();
    Physics2DManager* manager = GetPhysics2DManager();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects = BuildEngineScene();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            manager->StepSimulationWith(kStep);
        state.PauseTiming();
        benchmark::DoNotOptimize(objects.back()->GetTransformComponent()->GetPosition());
        for (GameObject* gameObject : objects)
            DestroyGameObjectHierarchy(*gameObject);
        // A fresh world for the next scene, as after a scene unload.
        Physics2DWorld::RecreateIfEmpty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineStepSimulation)->Unit(benchmark::kMillisecond);

void BM_EngineWorldOnly(benchmark::State& state)
{
    StartEngineOnce();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects = BuildEngineScene();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            GetBox2DWorld()->Step(kStep, 8, 3);
        state.PauseTiming();
        for (GameObject* gameObject : objects)
            DestroyGameObjectHierarchy(*gameObject);
        // A fresh world for the next scene, as after a scene unload.
        Physics2DWorld::RecreateIfEmpty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineWorldOnly)->Unit(benchmark::kMillisecond);

void BM_Box2DWorldStep(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* world = new b2World(b2Vec2(0.0f, -9.81f));
        BuildPeerScene(*world);
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->Step(kStep, 8, 3);
        state.PauseTiming();
        benchmark::DoNotOptimize(world->GetBodyList()->GetPosition());
        delete world;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Box2DWorldStep)->Unit(benchmark::kMillisecond);
}
