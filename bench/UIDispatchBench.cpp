// EventDispatch.Execute of a click on an object of six components, two of
// them receiving, against a plain script loop making the engine calls any
// delivery needs (the object's active test, the component query into a
// reused list, each receiver's active-and-enabled test) and calling both
// handlers: the floor. Also ExecuteUpChain from a leaf with ten ancestors,
// the top one receiving. Each row reports the bytes the script heap handed
// out per call (bytes_per_call, the collector's running total). Compare
// medians of interleaved repetitions:
//   taskset -c 2,3 UIDispatchBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The collector's count of bytes allocated since start.
extern "C" size_t GC_get_total_bytes(void);

namespace
{
const int kCallsPerIteration = 1000;

struct Engine
{
    ScriptingMethod* execute = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* upChain = nullptr;

    Engine()
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "UIDispatchBench";
        std::filesystem::create_directories(folder);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", folder / "VelmoEngine.UI.dll", overwrite);
        std::filesystem::copy_file(UI_DISPATCH_BENCH_PROBE_ASSEMBLY, folder / "UIDispatchBenchProbe.dll", overwrite);
        RegisterScriptBindings();
        if (!InitializeScriptHost(folder.c_str()))
            std::abort();
        ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("VelmoEngine.UI.dll");
        names.push_back("UIDispatchBenchProbe.dll");
        manager->SetAssemblyNames(names);
        manager->InitializeAfterLoad(kAwakeDefault);
        SetManagerInContext(kScriptManagerSlot, manager);

        ScriptingClass* loop = FindManagedClass("UIDispatchBenchProbe.dll", "VelmoBench", "UIDispatchLoop");
        if (loop == nullptr)
            std::abort();
        execute = scripting::GetMethodByName(loop, "Execute", 1);
        floor = scripting::GetMethodByName(loop, "Floor", 1);
        upChain = scripting::GetMethodByName(loop, "UpChain", 1);
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr || execute == nullptr || floor == nullptr || upChain == nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// One call of the loop; aborts unless every pass reached the expected
// number of receivers. Returns the bytes handed out per pass.
double Run(ScriptingMethod* method, int receiversPerPass)
{
    ScriptingInvocation run(method);
    run.arguments.AddInt(kCallsPerIteration);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    int32_t calls = 0;
    if (run.exception != nullptr || result == nullptr)
        std::abort();
    std::memcpy(&calls, scripting::UnboxValue(result), sizeof(calls));
    if (calls != receiversPerPass * kCallsPerIteration)
        std::abort();
    return double(after - before) / kCallsPerIteration;
}

void Report(benchmark::State& state, double bytes)
{
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_UIExecuteClick(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.execute, 2);
    Report(state, bytes);
}

void BM_PlainLoopFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.floor, 2);
    Report(state, bytes);
}

void BM_UIExecuteUpChainTenAncestors(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.upChain, 1);
    Report(state, bytes);
}

BENCHMARK(BM_UIExecuteClick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UIExecuteUpChainTenAncestors)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
