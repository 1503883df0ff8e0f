// Setting a child transform's world position 1,000,000 times from script
// code (Transform.position through its internal call) against calling
// Transform::SetPosition natively the same number of times, in the same run.
// Compare medians of interleaved repetitions:
//   ScriptTransformBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "artifacts/generated/common/runtime/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const int kCalls = 1000000;

struct Engine
{
    Transform* child = nullptr;
    ScriptingMethod* loop = nullptr;

    Engine()
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ScriptTransformBench";
        std::filesystem::create_directories(folder);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
        std::filesystem::copy_file(SCRIPT_HOST_PROBE_ASSEMBLY, folder / "ScriptHostProbe.dll", overwrite);
        RegisterScriptBindings();
        if (!InitializeScriptHost(folder.c_str()))
            std::abort();
        ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("ScriptHostProbe.dll");
        manager->SetAssemblyNames(names);
        manager->InitializeAfterLoad(kAwakeDefault);
        SetManagerInContext(kScriptManagerSlot, manager);

        GameObject* parent = CreateGameObjectWithTransform("Chair");
        GameObject* node = CreateGameObjectWithTransform("Comb");
        parent->GetTransformComponent()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        child = node->GetTransformComponent();
        child->SetParent(parent->GetTransformComponent());
        ScriptingClass* loopClass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "PositionLoop");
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
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_ScriptSetPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeSetPosition)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
