#pragma once
// The engine of the script-host benchmarks: classes registered, the script
// host started on a copy of the engine and probe assemblies in a temporary
// folder of this name, a script manager over both and the delayed-call
// manager that behaviours schedule their Start and invokes on, as in the
// player. Aborts on failure.
// Also the runner of script loops that count their calls.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// The same over the engine's assembly and the given probe assemblies (paths),
// listed in that order. `registerMore` runs after the engine's bindings are
// registered and before the assemblies open, with the folder: more bindings,
// or wrappers of registered ones, bind there.
inline ScriptManager* StartScriptHostBenchEngine(const char* folderName, std::initializer_list<const char*> probes,
                                                 const std::function<void(const std::filesystem::path&)>& registerMore = {})
{
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    for (const char* probe : probes)
    {
        const std::filesystem::path name = std::filesystem::path(probe).filename();
        std::filesystem::copy_file(probe, folder / name, overwrite);
        names.push_back(name.c_str());
    }
    RegisterScriptBindings();
    if (registerMore)
        registerMore(folder);
    if (!InitializeScriptHost(folder.c_str()))
        std::abort();
    ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
    manager->SetAssemblyNames(names);
    manager->InitializeAfterLoad(kAwakeDefault);
    if (GetDelayedCallManagerPtr() == nullptr)
        SetManagerInContext(kDelayedCallManagerSlot, ProduceObject(kClassDelayedCallManager, 0, kMemManager, kCreateObjectDefault));
    return manager;
}

#ifdef SCRIPT_HOST_PROBE_ASSEMBLY
inline ScriptManager* StartScriptHostBenchEngine(const char* folderName)
{
    return StartScriptHostBenchEngine(folderName, {SCRIPT_HOST_PROBE_ASSEMBLY});
}
#endif

// The collector's count of bytes allocated since start.
extern "C" size_t GC_get_total_bytes(void);

// One call of a static script loop method taking its pass count and
// answering the calls it made; aborts on an exception or unless the loop
// made expectedPerPass calls a pass. Returns the bytes the script heap handed
// out per pass.
inline double RunCountingScriptLoop(ScriptingMethod* method, int passes, int expectedPerPass)
{
    ScriptingInvocation run(method);
    run.arguments.AddInt(passes);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    int32_t calls = 0;
    if (run.exception != nullptr || result == nullptr)
        std::abort();
    std::memcpy(&calls, scripting::UnboxValue(result), sizeof(calls));
    if (calls != expectedPerPass * passes)
        std::abort();
    return double(after - before) / passes;
}
