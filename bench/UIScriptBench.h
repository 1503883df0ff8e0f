#pragma once
// The engine of the UI library's script benchmarks: the script-host bench
// engine over the UI library and a probe assembly, and the probe's loop
// class. A loop method takes a pass count and returns a count it checks.
// Aborts on failure.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// `probePath` is the probe assembly, named `probeName`; returns the class
// `loopClass` of namespace "VelmoBench" in it. `registerMore` as in
// StartScriptHostBenchEngine.
inline ScriptingClass* StartUIScriptBenchEngine(const char* folderName, const char* probePath, const char* probeName,
                                                const char* loopClass,
                                                const std::function<void(const std::filesystem::path&)>& registerMore = {})
{
    SetManagerInContext(kScriptManagerSlot,
                        StartScriptHostBenchEngine(folderName, {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", probePath},
                                                   registerMore));
    ScriptingClass* loop = FindManagedClass(probeName, "VelmoBench", loopClass);
    if (loop == nullptr)
        std::abort();
    return loop;
}

// The loop's static method of one int argument; aborts when it is missing.
inline ScriptingMethod* UIScriptBenchMethod(ScriptingClass* loop, const char* name)
{
    ScriptingMethod* method = scripting::GetMethodByName(loop, name, 1);
    if (method == nullptr)
        std::abort();
    return method;
}

// One call of `passes` passes; aborts unless it returned countPerPass for
// each. Returns the bytes the script heap handed out per pass.
inline double RunUIScriptBenchLoop(ScriptingMethod* method, int passes, int countPerPass)
{
    return RunCountingScriptLoop(method, passes, countPerPass);
}

inline void ReportUIScriptBench(benchmark::State& state, double bytes, int passes)
{
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * passes);
}
