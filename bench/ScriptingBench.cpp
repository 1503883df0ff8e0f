// Per-frame calls of an empty "Update" on 10,000 script behaviours: through
// the engine's invocation layer (ScriptingInvocationNoArgs with target and
// context instance ID, exception checked) against raw mono_runtime_invoke on
// the same methods and objects, in one run. Target: within 10%. On a shared
// machine compare medians of interleaved repetitions:
//   ScriptingBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "bench/ScriptBenchRuntime.h"

namespace
{
const int kBehaviours = BenchScriptObjects::kCount;

// The probe's behaviours, made without their constructors.
struct Behaviours : BenchScriptObjects
{
    ScriptingMethod* update = nullptr;

    Behaviours() : BenchScriptObjects("EmptyBehaviour", false)
    {
        update = scripting::FindMethodWithFlags(klass, "Update", 0, kSearchInstanceOnly);
    }
};

Behaviours& GetBehaviours()
{
    static Behaviours behaviours;
    return behaviours;
}

void BM_UpdateThroughInvocation(benchmark::State& state)
{
    Behaviours& b = GetBehaviours();
    for (auto _ : state)
    {
        for (int i = 0; i < kBehaviours; ++i)
        {
            ScriptingInvocationNoArgs invocation(b.update);
            invocation.object = b.objects[static_cast<size_t>(i)];
            invocation.objectInstanceIDContextForException = -2 * (i + 1);
            ScriptingObject* exception = nullptr;
            benchmark::DoNotOptimize(invocation.Invoke(&exception));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}

void BM_UpdateRawRuntimeInvoke(benchmark::State& state)
{
    Behaviours& b = GetBehaviours();
    MonoMethod* method = reinterpret_cast<MonoMethod*>(b.update);
    for (auto _ : state)
    {
        for (int i = 0; i < kBehaviours; ++i)
        {
            MonoObject* exception = nullptr;
            benchmark::DoNotOptimize(mono_runtime_invoke(method, b.objects[static_cast<size_t>(i)], nullptr, &exception));
            if (exception != nullptr)
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
}

BENCHMARK(BM_UpdateThroughInvocation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRawRuntimeInvoke)->Unit(benchmark::kMillisecond);
