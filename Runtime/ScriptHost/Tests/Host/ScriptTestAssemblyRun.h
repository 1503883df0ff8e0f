#pragma once
// Runs a script-side test assembly in a started script host, as the test
// hosts do: a script manager over "VelmoEngine.dll" and the test assembly, as
// the player has one (engine objects get their script wrappers and log
// messages reach the scripts), then VelmoEngineTests.TestRunner.Run, which
// prints one line per test and ends with "N passed, N failed".
#include <cstdio>
#include <initializer_list>
#include <unordered_set>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// Engine assets the tests made and left (textures, meshes, script objects made
// with CreateInstance) are deleted, as the player's shutdown deletes every
// object; game objects, their components and managers are the host's to take down.
inline void DeleteAssetsMadeSince(const std::unordered_set<InstanceID>& before)
{
    dynamic_array<InstanceID> left;
    LockObjectMap();
    GetInstanceIDMap()->ForEach([&](InstanceID id, Object* object) {
        if (before.count(id) != 0 || object == nullptr)
            return;
        // Script objects made with CreateInstance are components on no game object.
        const int classID = object->GetClassID();
        if (classID == kClassGameObject)
            return;
        if (IsDerivedFrom(classID, kClassComponent) && static_cast<Component*>(object)->GetGameObjectPtr() != nullptr)
            return;
        for (int slot = 0; slot < kManagerContextSlotCount; ++slot)
            if (GetManagerFromContext(slot) == object)
                return;
        left.push_back(id);
    });
    UnlockObjectMap();
    // One deletion can take others with it (a material's textures are not,
    // but a script object's OnDestroy may delete what it made).
    for (InstanceID id : left)
        if (Object* object = FindObjectInMap(id); object != nullptr && !object->IsPersistent())
            DeleteObject(object);
}

// 0 when every test passed; the script manager is gone again afterwards, and
// with it the script assets made at run time (AddComponent of a script type
// makes one per class), which no scene unload reaches here, and the assets the
// tests left.
// `libraries` are opened between "VelmoEngine.dll" and the test assembly.
inline int RunScriptTestAssembly(const char* host, const char* folder, const char* testAssembly,
                                 std::initializer_list<const char*> libraries = {})
{
    int status = 1;
    std::unordered_set<InstanceID> before;
    LockObjectMap();
    GetInstanceIDMap()->ForEach([&](InstanceID id, Object*) { before.insert(id); });
    UnlockObjectMap();
    ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    for (const char* library : libraries)
        names.push_back(library);
    names.push_back(testAssembly);
    manager->SetAssemblyNames(names);
    manager->InitializeAfterLoad(kAwakeDefault);
    SetManagerInContext(kScriptManagerSlot, manager);
    if (ScriptingMethod* run = FindManagedMethod(testAssembly, "VelmoEngineTests", "TestRunner", "Run"))
    {
        ScriptingInvocation invocation(run);
        const int failed = invocation.InvokeInt();
        status = invocation.exception == nullptr && failed == 0 ? 0 : 1;
    }
    else
    {
        std::fprintf(stderr, "%s: cannot open the assemblies in %s\n", host, folder);
    }
    DeleteAssetsMadeSince(before);
    dynamic_array<InstanceID> scripts;
    for (const ScriptAssetPPtr& script : manager->GetScripts())
        scripts.push_back(script.GetInstanceID());
    for (InstanceID id : scripts)
        if (Object* script = FindObjectInMap(id); script != nullptr && !script->IsPersistent())
            DeleteObject(script);
    SetManagerInContext(kScriptManagerSlot, nullptr);
    DeleteObject(manager);
    return status;
}

// The test host's main: "<host> <assembly folder> <test assembly>"; the engine
// starts without graphics around runTests(folder, test assembly).
inline int ScriptTestHostMain(int argc, char** argv, int (*runTests)(const char* folder, const char* testAssembly))
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <assembly folder> <test assembly>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const int status = runTests(argv[1], argv[2]);
    RuntimeCleanup();
    return status;
}
