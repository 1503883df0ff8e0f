// The player on two scenes: a C# behaviour kept across loads makes textures
// at run time, holds one in a static field and one in an instance field,
// drops a third, and replaces the scenes with scene 1. The unused-asset
// collection of that load unloads only the dropped texture; the behaviour
// reads the kept ones afterwards. One player per process.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Player/Tests/ScriptedScenes/ScriptedSceneTestSupport.h"

TEST(ScriptedSceneAssetRoots, TexturesHeldByAStaticAndAFieldOutliveTheSceneLoadsCollection)
{
    RuntimeInitialize();
    ScriptedRunFolders run;
    WriteScriptedRun(run, "TextureKeeper", "");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        StartScriptedPlayer(run);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const char* const done = "Textures read after the unload";
        for (int i = 0; i < 500 && log.CountMessage(done) == 0; ++i)
            RunScriptedFrames(1);
        ASSERT_EQ(log.CountMessage(done), 1u) << "the dropped texture is unloaded by the load's collection";
        EXPECT_EQ(GetRuntimeSceneManager().GetActiveScene()->buildIndex, 1);
        EXPECT_EQ(ScriptedSceneCalls(), "Keeper.Static True 4 20;Keeper.Field True 8 40;");
        const std::vector<std::string> names = LiveObjectNames(kClassTexture2D);
        for (const char* name : {"Kept static", "Kept field"})
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        EXPECT_EQ(std::count(names.begin(), names.end(), "Dropped"), 0);
        StopScriptedPlayer(log);
    }
    EndScriptedRun(run);
}
