#pragma once
// The engine of the UI library's script benchmarks: classes registered, the
// script host started on copies of the engine's, the UI library's and a
// probe assembly, a script manager over the three, and the probe's loop
// class. A loop method takes a pass count and returns a count it checks.
// Aborts on failure.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// `probePath` is copied as `probeName`; returns the class `loopClass` of
// namespace "VelmoBench" in it.
inline ScriptingClass* StartUIScriptBenchEngine(const char* folderName, const char* probePath, const char* probeName,
                                                const char* loopClass)
{
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
    std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", folder / "VelmoEngine.UI.dll", overwrite);
    std::filesystem::copy_file(probePath, folder / probeName, overwrite);
    RegisterScriptBindings();
    if (!InitializeScriptHost(folder.c_str()))
        std::abort();
    ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    names.push_back("VelmoEngine.UI.dll");
    names.push_back(probeName);
    manager->SetAssemblyNames(names);
    manager->InitializeAfterLoad(kAwakeDefault);
    SetManagerInContext(kScriptManagerSlot, manager);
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
    ScriptingInvocation run(method);
    run.arguments.AddInt(passes);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    int32_t count = 0;
    if (run.exception != nullptr || result == nullptr)
        std::abort();
    std::memcpy(&count, scripting::UnboxValue(result), sizeof(count));
    if (count != countPerPass * passes)
        std::abort();
    return double(after - before) / passes;
}

inline void ReportUIScriptBench(benchmark::State& state, double bytes, int passes)
{
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * passes);
}
