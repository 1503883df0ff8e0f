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

namespace
{
const int kBehaviours = 10000;

struct Behaviours
{
    std::vector<ScriptingObject*> objects;
    std::vector<ScriptingGCHandle> handles;
    ScriptingMethod* update = nullptr;

    Behaviours()
    {
        const char* arguments[] = {""};
        if (!scripting::InitializeScriptRuntime("", VELMO_ENGINE_ASSEMBLY_DIR, 1, arguments))
            std::abort();
        dynamic_array<ScriptingImage*> images;
        images.push_back(scripting::OpenAssemblyImage(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll"));
        images.push_back(scripting::OpenAssemblyImage(SCRIPT_HOST_PROBE_ASSEMBLY));
        SetLoadedScriptImages(images);
        ScriptingClass* klass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "EmptyBehaviour");
        if (klass == nullptr)
            std::abort();
        update = scripting::FindMethodWithFlags(klass, "Update", 0, kSearchInstanceOnly);
        for (int i = 0; i < kBehaviours; ++i)
        {
            ScriptingObject* object = scripting::NewManagedObject(klass);
            objects.push_back(object);
            handles.push_back(scripting::NewGCHandle(object)); // as the engine objects hold them
        }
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
