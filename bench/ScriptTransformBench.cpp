// Setting a child transform's world position 1,000,000 times from script
// code (Transform.position through its internal call) against calling
// Transform::SetPosition natively the same number of times, in the same run.
// Compare medians of interleaved repetitions:
//   ScriptTransformBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// Whole numbers up to 16,777,216 are exact in a float, so the native loop's x differs at each
// call.
const int kCalls = 1000000;

struct Engine
{
    Transform* child = nullptr;
    ScriptingMethod* loop = nullptr;

    Engine()
    {
        ScriptManager* manager = StartScriptHostBenchEngine("ScriptTransformBench");
        SetManagerInContext(kScriptManagerSlot, manager);

        // The parent sits off the origin, so world and local positions differ: world (5, 1, 2)
        // under a parent at (1, 2, 3) is an offset of (4, -1, -1).
        GameObject* parent = CreateGameObjectWithTransform("Chair");
        GameObject* node = CreateGameObjectWithTransform("Comb");
        parent->GetTransformComponent()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        child = node->GetTransformComponent();
        child->SetParent(parent->GetTransformComponent());
        ScriptingClass* loopClass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "PositionLoop");
        // Without the parent link both rows would time a root transform, so it is checked before
        // anything runs.
        if (loopClass == nullptr || child->GetParent() == nullptr)
            std::abort();
        loop = scripting::GetMethodByName(loopClass, "Run", 2);
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// The wrapper is fetched and the call set up once a pass, inside the timing but spread over
// 1,000,000 sets.
void BM_ScriptSetPosition(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        ScriptingInvocation run(engine.loop);
        run.arguments.AddObject(GetManagedWrapper(engine.child));
        run.arguments.AddInt(kCalls);
        run.Invoke();
        if (run.exception != nullptr)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_NativeSetPosition(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
            engine.child->SetPosition(Vector3f(static_cast<float>(i), 1.0f, 2.0f));
        // Tells the compiler that memory may be read here, so the pass's writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// A pass is a million sets, so 1 ms in the report is 1 ns a set.
BENCHMARK(BM_ScriptSetPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeSetPosition)->Unit(benchmark::kMillisecond);
}

// Outside the unnamed namespace, since it defines main, which must be global.
BENCHMARK_MAIN();
