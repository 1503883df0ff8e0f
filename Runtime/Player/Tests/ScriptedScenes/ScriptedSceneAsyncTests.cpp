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
// Runs the player on the two scenes with their behaviours until the line
// `done` is logged, checks the recorded calls and the number of scenes left,
// and fails on any error or warning logged.
void RunTwoScenesUntil(const char* firstBehaviour, const char* secondBehaviour, const char* done, const char* calls, int scenes)
{
    RuntimeInitialize();
    ScriptedRunFolders run;
    WriteScriptedRun(run, firstBehaviour, secondBehaviour);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        StartScriptedPlayer(run);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (int i = 0; i < 500 && log.CountMessage(done) == 0; ++i)
            RunScriptedFrames(1);
        EXPECT_EQ(log.CountMessage(done), 1u);
        EXPECT_EQ(ScriptedSceneCalls(), calls);
        EXPECT_EQ(GetRuntimeSceneManager().GetSceneCount(), scenes);
        StopScriptedPlayer(log);
    }
    EndScriptedRun(run);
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
