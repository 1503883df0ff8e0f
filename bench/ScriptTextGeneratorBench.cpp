// TextGenerator.Populate from script with an unchanged text and settings
// (the cache answers) against a script call of an empty internal call taking
// the generator, in the same run; both report the bytes the script heap
// handed out per call (bytes_per_call: 0 expected). GetVertices of 400
// vertices into a reused list from script is set against copying the same
// records natively. Compare medians of interleaved repetitions:
//   ScriptTextGeneratorBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchFont.h"
#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextBindings.h"
#include "Runtime/TextRendering/TextGenerator.h"

extern "C" size_t GC_get_total_bytes(void);

// A failed set-up stops the run, naming the step.
#define VELMO_BENCH_REQUIRE(condition)                                                   \
    do                                                                                   \
    {                                                                                    \
        if (!(condition))                                                                \
        {                                                                                \
            std::fprintf(stderr, "ScriptTextGeneratorBench: %s failed\n", #condition);  \
            std::abort();                                                                \
        }                                                                                \
    } while (false)

namespace
{
const int kCallsPerIteration = 1000;
// 99 characters, four vertices each, and the four of the text's end: 400 vertices.
const char kText[] = "VelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelmoVelm";

ScriptingBool EmptyCall(ScriptingObject*)
{
    return true;
}

struct Engine
{
    ScriptingClass* loop = nullptr;
    ScriptingObject* text = nullptr;
    ScriptingGCHandle textHandle = 0;
    int vertexCount = 0;
    std::vector<UIVertex> source, destination;

    Engine()
    {
        TextRenderingPrivate::RegisterFontClassCallbacks();
        RegisterTextBindings();
        scripting::RegisterInternalCall("VelmoProbe.TextGeneratorLoop::Empty", reinterpret_cast<const void*>(&EmptyCall));
        ScriptManager* manager = StartScriptHostBenchEngine("ScriptTextGeneratorBench");
        SetManagerInContext(kScriptManagerSlot, manager);

        TextRenderingPrivate::Font* font = MakeBenchFont(VELMO_BENCH_FONT_FILE, "DejaVu Sans", 16);

        loop = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "TextGeneratorLoop");
        VELMO_BENCH_REQUIRE(loop != nullptr);
        text = scripting::NewManagedString(kText);
        textHandle = scripting::NewGCHandle(text);
        ScriptingInvocation prepare(scripting::GetMethodByName(loop, "Prepare", 2));
        prepare.arguments.AddObject(GetManagedWrapper(font));
        prepare.arguments.AddObject(text);
        ScriptingObject* count = prepare.Invoke();
        VELMO_BENCH_REQUIRE(prepare.exception == nullptr && count != nullptr);
        std::memcpy(&vertexCount, scripting::UnboxValue(count), sizeof(vertexCount));
        VELMO_BENCH_REQUIRE(vertexCount == 400);
        source.assign(size_t(vertexCount), MakeDefaultUIVertex());
        destination.resize(source.size());
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// Runs a loop method kCallsPerIteration times; the script heap's growth per call.
double Run(const char* name, bool withText, int expected)
{
    Engine& engine = GetEngine();
    ScriptingInvocation run(scripting::GetMethodByName(engine.loop, name, withText ? 2 : 1));
    if (withText)
        run.arguments.AddObject(engine.text);
    run.arguments.AddInt(kCallsPerIteration);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    int32_t total = 0;
    VELMO_BENCH_REQUIRE(run.exception == nullptr && result != nullptr);
    std::memcpy(&total, scripting::UnboxValue(result), sizeof(total));
    VELMO_BENCH_REQUIRE(total == expected);
    return double(after - before) / kCallsPerIteration;
}

void BM_ScriptPopulateCacheHit(benchmark::State& state)
{
    GetEngine(); // started before the timing
    double bytes = 0;
    for (auto _ : state)
        bytes = Run("Populate", true, kCallsPerIteration);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_ScriptEmptyInternalCall(benchmark::State& state)
{
    GetEngine(); // started before the timing
    double bytes = 0;
    for (auto _ : state)
        bytes = Run("CallEmpty", false, kCallsPerIteration);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_ScriptGetVertices400(benchmark::State& state)
{
    GetEngine(); // started before the timing
    double bytes = 0;
    for (auto _ : state)
        bytes = Run("GetVertices", false, kCallsPerIteration * GetEngine().vertexCount);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_NativeCopy400Vertices(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            std::memcpy(engine.destination.data(), engine.source.data(), engine.source.size() * sizeof(UIVertex));
            benchmark::DoNotOptimize(engine.destination.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
} // namespace

BENCHMARK(BM_ScriptPopulateCacheHit);
BENCHMARK(BM_ScriptEmptyInternalCall);
BENCHMARK(BM_ScriptGetVertices400);
BENCHMARK(BM_NativeCopy400Vertices);
BENCHMARK_MAIN();
