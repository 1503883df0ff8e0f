#pragma once
// The two-scene data folder of the scripted scene tests: scene 0 holds "First
// holder" and scene 1 "Second holder", each with the behaviour of
// SceneBehaviours.dll named (none for an empty name); with withCamera, scene 0
// also holds "Main Camera". And the start and stop of the player on it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "Runtime/Threads/Thread.h"

inline void WriteScriptedTwoSceneData(const char* dataFolder, const char* firstBehaviour, const char* secondBehaviour,
                                      bool withCamera = false)
{
    core_string error;
    dynamic_array<PlayerDataGameObject> first(1);
    first[0].name = "First holder";
    first[0].scripts.push_back({firstBehaviour, "VelmoSceneTests", "SceneBehaviours.dll", {}});
    if (withCamera)
        first.push_back(PlayerDataGameObject{"Main Camera", {kClassTransform, kClassCamera}, {}});
    PlayerDataOptions options;
    options.scenePaths = {core_string("Assets/Scenes/First.velmo"), core_string("Assets/Scenes/Second.velmo")};
    options.laterScenes.resize(1);
    options.laterScenes[0].push_back(PlayerDataGameObject{"Second holder", {}, {}});
    if (secondBehaviour[0] != '\0')
        options.laterScenes[0][0].scripts.push_back({secondBehaviour, "VelmoSceneTests", "SceneBehaviours.dll", {}});
    options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
    options.scriptAssemblies.push_back(SCENE_BEHAVIOURS_ASSEMBLY);
    ASSERT_TRUE(WritePlayerDataFolder(dataFolder, error, first, options)) << error.c_str();
}

// Everything SceneCalls recorded so far, "<behaviour>.<call>;" in order.
inline std::string ScriptedSceneCalls()
{
    ScriptingInvocation invocation("SceneBehaviours.dll", "VelmoSceneTests", "SceneCalls", "Calls");
    return scripting::ManagedStringToString(invocation.Invoke()).c_str();
}

// The names of the live objects of the class (and derived classes).
inline std::vector<std::string> LiveObjectNames(ClassID classID)
{
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(classID, objects, false);
    std::vector<std::string> names;
    for (Object* object : objects)
        names.push_back(object->GetName());
    return names;
}

inline void RunScriptedFrames(int count)
{
    for (int i = 0; i < count; ++i)
    {
        PlayerLoop(false, true, nullptr);
        Thread::Sleep(0.01);
    }
}

// The folders of one run; the player keeps reading the data folder's path.
struct ScriptedRunFolders
{
    std::filesystem::path folder;
    std::filesystem::path data;
};

// After RuntimeInitialize: writes the data into a new folder under /tmp (its
// writer logs what it cannot fill: before any log capture).
inline void WriteScriptedRun(ScriptedRunFolders& run, const char* firstBehaviour, const char* secondBehaviour,
                             bool withCamera = false)
{
    char folderTemplate[] = "/tmp/ScriptedScene.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    run.folder = folderTemplate;
    run.data = run.folder / "Data";
    WriteScriptedTwoSceneData(run.data.c_str(), firstBehaviour, secondBehaviour, withCamera);
}

// Starts the player on the written data and loads scene 0.
inline void StartScriptedPlayer(const ScriptedRunFolders& run)
{
    ASSERT_TRUE(PlayerInitEngineNoGraphics(run.data.c_str(), run.folder.c_str()));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    ASSERT_TRUE(IsScriptHostRunning());
    PlayerLoadFirstScene();
}

// Fails on every error, warning or exception logged, then shuts the player down.
inline void StopScriptedPlayer(const LogCapture& log)
{
    for (const LogCapture::Entry& entry : log.GetEntries())
        if (entry.logType == kLogTypeError || entry.logType == kLogTypeWarning || entry.logType == kLogTypeException)
            ADD_FAILURE() << "logged: " << entry.message.c_str();
    ASSERT_TRUE(PlayerCleanup(true));
}

// Once the log capture is gone: the runtime ends and the folder goes.
inline void EndScriptedRun(const ScriptedRunFolders& run)
{
    EXPECT_FALSE(IsScriptHostRunning());
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(run.folder, ignored);
}
