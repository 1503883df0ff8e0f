// EventSystem.RaycastAll over 20 test raycasters of 50 prebuilt hits each
// (one sorting layer) against its floor: a script loop appending the same
// hits and sorting them with List.Sort and a comparison reading the same
// keys, the engine inequality of the raycasters included. Also one
// StandaloneInputModule frame of ten held touches, each raycast through the
// same raycasters (reported, no peer). Each row reports the bytes the script
// heap handed out per call (bytes_per_call). Compare medians of interleaved
// repetitions:
//   taskset -c 2,3 UIRaycastBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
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
const int kCallsPerIteration = 20;
const int kHitsPerPass = 20 * 50;

struct Engine
{
    ScriptingMethod* raycastAll = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* touchFrames = nullptr;

    Engine()
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "UIRaycastBench";
        std::filesystem::create_directories(folder);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", folder / "VelmoEngine.UI.dll", overwrite);
        std::filesystem::copy_file(UI_RAYCAST_BENCH_PROBE_ASSEMBLY, folder / "UIRaycastBenchProbe.dll", overwrite);
        RegisterScriptBindings();
        if (!InitializeScriptHost(folder.c_str()))
            std::abort();
        ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("VelmoEngine.UI.dll");
        names.push_back("UIRaycastBenchProbe.dll");
        manager->SetAssemblyNames(names);
        manager->InitializeAfterLoad(kAwakeDefault);
        SetManagerInContext(kScriptManagerSlot, manager);

        ScriptingClass* loop = FindManagedClass("UIRaycastBenchProbe.dll", "VelmoBench", "UIRaycastLoop");
        if (loop == nullptr)
            std::abort();
        raycastAll = scripting::GetMethodByName(loop, "RaycastAll", 1);
        floor = scripting::GetMethodByName(loop, "Floor", 1);
        touchFrames = scripting::GetMethodByName(loop, "TouchFrames", 1);
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr || raycastAll == nullptr || floor == nullptr || touchFrames == nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// One call of the loop; aborts unless every pass gave the expected count.
// Returns the bytes handed out per pass.
double Run(ScriptingMethod* method, int countPerPass)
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
    if (calls != countPerPass * kCallsPerIteration)
        std::abort();
    return double(after - before) / kCallsPerIteration;
}

void Report(benchmark::State& state, double bytes)
{
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_EventSystemRaycastAll(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.raycastAll, kHitsPerPass);
    Report(state, bytes);
}

void BM_AppendAndSortFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.floor, kHitsPerPass);
    Report(state, bytes);
}

void BM_StandaloneFrameTenTouches(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.touchFrames, 10);
    Report(state, bytes);
}

BENCHMARK(BM_EventSystemRaycastAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendAndSortFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandaloneFrameTenTouches)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
