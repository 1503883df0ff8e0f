#pragma once
// The engine of the script GUI benchmarks: text rendering, the built-in
// resources the player has (the default skin, the clip shaders every GUI draw
// asks for) written into the bench folder, the script host over the engine's
// and the probe assemblies with the GUI's internal calls, and the GUI and
// text modules. Aborts on failure.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "tools/DataBuilder/BuiltinResourcesWriter.h"

// `registerMore` as in StartScriptHostBenchEngine, after the GUI's bindings.
inline ScriptManager* StartGUIScriptBenchEngine(const char* folderName, std::initializer_list<const char*> probes,
                                                const std::function<void()>& registerMore = {})
{
    RegisterTextRenderingModule();
    std::filesystem::path folder;
    ScriptManager* manager = StartScriptHostBenchEngine(folderName, probes, [&](const std::filesystem::path& at) {
        folder = at;
        RegisterIMGUIBindings();
        if (registerMore)
            registerMore();
    });
    // Script assets (the default skin's) find their classes through it.
    SetManagerInContext(kScriptManagerSlot, manager);
    CreateIMGUIModule();
    TextRenderingPrivate::CreateTextRenderingModule();
    // Written with the script runtime up: the skin's styles are filled only then.
    const std::string resources = (folder / "velmo default resources").string();
    core_string error;
    if (GetPersistentManagerPtr() == nullptr)
        InitPersistentManager();
    if (!WriteBuiltinResourcesFile(resources.c_str(), error))
        std::abort();
    GetPersistentManager().SetPathRemap(kBuiltinResourcesPath, resources.c_str());
    InitializeBuiltinResources();
    return manager;
}
