#pragma once
// The engine of the script-host benchmarks: classes registered, the script
// host started on a copy of the engine and probe assemblies in a temporary
// folder of this name, and a script manager over both. Aborts on failure.
#include <cstdlib>
#include <filesystem>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"

inline ScriptManager* StartScriptHostBenchEngine(const char* folderName)
{
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
    std::filesystem::copy_file(SCRIPT_HOST_PROBE_ASSEMBLY, folder / "ScriptHostProbe.dll", overwrite);
    RegisterScriptBindings();
    if (!InitializeScriptHost(folder.c_str()))
        std::abort();
    ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    names.push_back("ScriptHostProbe.dll");
    manager->SetAssemblyNames(names);
    manager->InitializeAfterLoad(kAwakeDefault);
    return manager;
}
