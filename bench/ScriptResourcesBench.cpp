// Resources.Load<Mesh>(path) from script code over 1,000 loaded resources,
// against the resource manager's path lookup and the script wrapper called
// natively for the same paths, in the same run. Compare medians of
// interleaved repetitions:
//   ScriptResourcesBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// Entries in the container, strings in the script's array and items per pass; both rows abort
// unless a pass finds exactly this many.
const int kResources = 1000;

struct Engine
{
    std::vector<std::string> paths;
    ScriptingMethod* run = nullptr;
    ScriptingObject* scriptPaths = nullptr;

    Engine()
    {
        ScriptManager* scripts = StartScriptHostBenchEngine("ScriptResourcesBench");
        SetManagerInContext(kScriptManagerSlot, scripts);
        ResourceManager* resources =
            static_cast<ResourceManager*>(ProduceObject(kClassResourceManager, 0, kMemResource, kCreateObjectDefault));
        if (resources == nullptr)
            std::abort();
        // FindResourceByPath is handed no manager, so the container filled below has to belong to
        // the one in this slot.
        SetManagerInContext(kResourceManagerSlot, resources);
        for (int i = 0; i < kResources; ++i)
        {
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            mesh->Reset();
            mesh->InitializeAfterLoad(kAwakeCreated);
            // The index keeps the keys distinct, so each path names one mesh: i = 7 gives
            // salon/chairs/chair_7.
            paths.push_back("salon/chairs/chair_" + std::to_string(i));
            resources->GetContainer().emplace(core_string(paths.back().c_str()), PPtr<Object>(mesh));
        }
        ScriptingClass* loop = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "ResourceLoadLoop");
        if (loop == nullptr)
            std::abort();
        run = scripting::GetMethodByName(loop, "Run", 1);
        scriptPaths = scripting::NewManagedArray(scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", "String"), kResources);
        // Taken before the fill: each new string is an allocation that may start a collection, and
        // the array is needed until the last pass.
        scripting::NewGCHandle(scriptPaths);
        for (int i = 0; i < kResources; ++i)
            scripting::SetManagedArrayReference(scriptPaths, size_t(i), scripting::NewManagedString(paths[i].c_str()));
    }
};

Engine& GetEngine()
{
    // Constructed at the first call, which both rows make ahead of their timed loop, so the set-up
    // is not measured.
    static Engine engine;
    return engine;
}

// Filter for the path lookup: handing the candidate back accepts it and null refuses it, so an
// object that is not a Mesh does not count.
Object* FirstMesh(Object& candidate, void*)
{
    return ObjectCast<Mesh>(&candidate) != nullptr ? &candidate : nullptr;
}

void BM_ScriptResourcesLoad(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        ScriptingInvocation invocation(engine.run);
        invocation.arguments.AddObject(engine.scriptPaths);
        ScriptingObject* result = invocation.Invoke();
        // Stays 0 when the call gives no result, so the check below stops the run and null is not
        // unboxed.
        int32_t found = 0;
        if (result != nullptr)
            std::memcpy(&found, scripting::UnboxValue(result), sizeof(found));
        if (invocation.exception != nullptr || found != kResources)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kResources);
}

void BM_NativeLookupAndWrapper(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        int found = 0;
        for (const std::string& path : engine.paths)
        {
            Object* object = FindResourceByPath(path.c_str(), &FirstMesh, nullptr);
            // The null test comes first, so a missed path never reaches GetManagedWrapper; it adds
            // 0 and the count check then aborts.
            found += object != nullptr && GetManagedWrapper(object) != nullptr ? 1 : 0;
        }
        if (found != kResources)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kResources);
}

// Times are for a pass, not for one load: 250 microseconds here would be 250 ns a load.
BENCHMARK(BM_ScriptResourcesLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeLookupAndWrapper)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
