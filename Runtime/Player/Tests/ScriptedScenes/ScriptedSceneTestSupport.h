#pragma once
// The two-scene data folder of the scripted scene tests: scene 0 holds "First
// holder" and scene 1 "Second holder", each with the behaviour of
// SceneBehaviours.dll named (none for an empty name); with withCamera, scene 0
// also holds "Main Camera".
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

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

inline void RunScriptedFrames(int count)
{
    for (int i = 0; i < count; ++i)
    {
        PlayerLoop(false, true, nullptr);
        SleepFrameTick();
    }
}
