#pragma once
// A probe assembly's class of static loops, for the script benchmarks that
// time game code against plain loops: Setup() runs once and answers how many
// items it made, every loop takes a pass count and answers the operations it
// made (checked), and each run reports the script heap's bytes per pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Scripting/ScriptingLookup.h"

struct ScriptProbeLoops
{
    ScriptingClass* loop = nullptr;
    int made = 0;

    ScriptProbeLoops(const char* folder, std::initializer_list<const char*> assemblies, const char* probeAssembly,
                     const char* className)
    {
        SetManagerInContext(kScriptManagerSlot, StartScriptHostBenchEngine(folder, assemblies));
        loop = FindManagedClass(probeAssembly, "VelmoBench", className);
        if (loop == nullptr)
            std::abort();
    }

    // Runs Setup(); its answer is kept in made.
    void Setup()
    {
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        ScriptingObject* result = setup.Invoke();
        if (setup.exception != nullptr || result == nullptr)
            std::abort();
        std::memcpy(&made, scripting::UnboxValue(result), sizeof(made));
    }

    ScriptingMethod* Method(const char* name)
    {
        ScriptingMethod* method = scripting::GetMethodByName(loop, name, 1);
        if (method == nullptr)
            std::abort();
        return method;
    }

    void Run(benchmark::State& state, const char* name, int perPass)
    {
        ScriptingMethod* method = Method(name);
        double bytes = 0;
        for (auto _ : state)
            bytes = RunCountingScriptLoop(method, 1, perPass);
        state.counters["bytes_per_pass"] = bytes;
        state.SetItemsProcessed(state.iterations() * perPass);
    }
};
