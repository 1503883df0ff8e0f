#pragma once
// The script runtime of a test binary: the engine's assembly and one probe
// assembly copied into a temporary folder, the script host started over it and
// a script manager loading both. The runtime starts once per process, so a
// global test environment owns it; the engine classes are the caller's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

class ScriptTestRuntime
{
public:
    // name: the temporary folder's prefix; registerMore runs after the core
    // bindings, before the host starts (null: nothing more). False when the
    // folder or the host could not be made.
    bool Start(const char* name, const char* engineFolder, const char* probeAssembly, void (*registerMore)())
    {
        std::string folderTemplate = std::string("/tmp/") + name + ".XXXXXX";
        if (mkdtemp(folderTemplate.data()) == nullptr)
            return false;
        m_Folder = folderTemplate;
        const std::filesystem::path probe(probeAssembly);
        std::filesystem::copy_file(std::filesystem::path(engineFolder) / "VelmoEngine.dll", m_Folder / "VelmoEngine.dll");
        std::filesystem::copy_file(probe, m_Folder / probe.filename());
        RegisterScriptBindings();
        if (registerMore != nullptr)
            registerMore();
        if (!InitializeScriptHost(m_Folder.c_str()))
            return false;
        m_Manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back(probe.filename().c_str());
        m_Manager->SetAssemblyNames(names);
        m_Manager->InitializeAfterLoad(kAwakeDefault);
        return true;
    }

    // The runtime's own clean-up is left to the process exit (it waits for
    // threads); what the host would give back at its shutdown goes here.
    void Stop()
    {
        DeleteObject(m_Manager);
        m_Manager = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        scripting::FinalizeScriptGarbage();
        ProcessPendingCoroutineReleases();
        ReleaseScriptFormerFieldNames();
    }

    ScriptManager* GetManager() const { return m_Manager; }

private:
    std::filesystem::path m_Folder;
    ScriptManager* m_Manager = nullptr;
};
