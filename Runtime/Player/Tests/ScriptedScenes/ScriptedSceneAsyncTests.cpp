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
}

TEST(ScriptedSceneAsync, BehaviourLoadsTheSecondSceneAdditivelyAndResumesWhenItIsDone)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedSceneAsync.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    WriteScriptedTwoSceneData(dataFolder.c_str(), "AdditiveSceneLoader", "");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        ASSERT_TRUE(IsScriptHostRunning());
        PlayerLoadFirstScene();
        const char* const done = "Scene 1 loaded additively";
        for (int i = 0; i < 500 && log.CountMessage(done) == 0; ++i)
        {
            PlayerLoop(false, true, nullptr);
            SleepFrameTick();
        }
        EXPECT_EQ(log.CountMessage(done), 1u);
        EXPECT_EQ(RecordedCalls(), "Loader.Started True;Loader.Missing True;Loader.Held True;Loader.Done True 1;");
        EXPECT_EQ(GetRuntimeSceneManager().GetSceneCount(), 2) << "loaded beside the first scene";
        // An index past the build's scenes gives null without a log; nothing
        // else may log an error or warning.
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

TEST(ScriptedSceneAsync, LoadLevelReplacesTheScenesAndLoadedLevelFollowsTheActiveScene)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedSceneLevel.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    WriteScriptedTwoSceneData(dataFolder.c_str(), "LevelLoader", "LevelReporter");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        ASSERT_TRUE(IsScriptHostRunning());
        PlayerLoadFirstScene();
        const char* const started = "Level 1 started";
        for (int i = 0; i < 500 && log.CountMessage(started) == 0; ++i)
        {
            PlayerLoop(false, true, nullptr);
            SleepFrameTick();
        }
        EXPECT_EQ(log.CountMessage(started), 1u);
        EXPECT_EQ(RecordedCalls(), "Loader.Level 0;Loader.OnDestroy;Reporter.Level 1;");
        EXPECT_EQ(GetRuntimeSceneManager().GetSceneCount(), 1) << "scene 1 replaced scene 0";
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
