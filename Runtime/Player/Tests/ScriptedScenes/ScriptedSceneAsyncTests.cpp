// The player on a data folder with two scenes; the first holds a C# behaviour
// whose Start coroutine loads scene 1 additively through the script API,
// holds its activation for a few frames, yields the operation and logs when it is done; another
// replaces the scenes with scene 1 through LoadLevel. One player per process.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Player/Tests/ScriptedScenes/ScriptedSceneTestSupport.h"

namespace
{
std::string RecordedCalls()
{
    ScriptingInvocation invocation("SceneBehaviours.dll", "VelmoSceneTests", "SceneCalls", "Calls");
    return scripting::ManagedStringToString(invocation.Invoke()).c_str();
}

// Runs the player on the two scenes with their behaviours until the line
// `done` is logged, checks the recorded calls and the number of scenes left,
// and fails on any error or warning logged.
void RunTwoScenesUntil(const char* firstBehaviour, const char* secondBehaviour, const char* done, const char* calls, int scenes)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedSceneAsync.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    WriteScriptedTwoSceneData(dataFolder.c_str(), firstBehaviour, secondBehaviour);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        ASSERT_TRUE(IsScriptHostRunning());
        PlayerLoadFirstScene();
        for (int i = 0; i < 500 && log.CountMessage(done) == 0; ++i)
        {
            PlayerLoop(false, true, nullptr);
            SleepFrameTick();
        }
        EXPECT_EQ(log.CountMessage(done), 1u);
        EXPECT_EQ(RecordedCalls(), calls);
        EXPECT_EQ(GetRuntimeSceneManager().GetSceneCount(), scenes);
        for (const LogCapture::Entry& entry : log.GetEntries())
            if (entry.logType == kLogTypeError || entry.logType == kLogTypeWarning || entry.logType == kLogTypeException)
                ADD_FAILURE() << "logged: " << entry.message.c_str();
        ASSERT_TRUE(PlayerCleanup(true));
    }
    EXPECT_FALSE(IsScriptHostRunning());
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
}

// Loaded beside the first scene; an index past the build's scenes gives null
// without a log.
TEST(ScriptedSceneAsync, BehaviourLoadsTheSecondSceneAdditivelyAndResumesWhenItIsDone)
{
    RunTwoScenesUntil("AdditiveSceneLoader", "", "Scene 1 loaded additively",
                      "Loader.Started True;Loader.Missing True;Loader.Held True;Loader.Done True 1;", 2);
}

// Scene 1 replaces scene 0; each behaviour reads the level it runs in.
TEST(ScriptedSceneAsync, LoadLevelReplacesTheScenesAndLoadedLevelFollowsTheActiveScene)
{
    RunTwoScenesUntil("LevelLoader", "LevelReporter", "Level 1 started", "Loader.Level 0;Loader.OnDestroy;Reporter.Level 1;", 1);
}
