// The player on a scene with a camera and a C# behaviour that has
// OnRenderObject: the camera calls it after each frame it renders, only while
// the behaviour's game object is active and the behaviour enabled. One player
// per process.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Player/Tests/ScriptedScenes/ScriptedSceneTestSupport.h"

namespace
{
// Returns what was recorded since the previous call. The record only grows, so the length seen
// last time is where the new part starts; with no new calls the result is empty.
std::string TakeRecordedCalls()
{
    static size_t seen = 0;
    const std::string all = ScriptedSceneCalls();
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
}

// Answers the first live game object of that name, or null. The cast holds because the search is
// limited to the game object class.
GameObject* FindGameObject(const char* name)
{
    dynamic_array<Object*> gameObjects;
    FindObjectsOfClassID(kClassGameObject, gameObjects, false);
    for (Object* gameObject : gameObjects)
        if (gameObject->GetName() == core_string(name))
            return static_cast<GameObject*>(gameObject);
    return nullptr;
}
}

TEST(ScriptedSceneRenderHook, TheCameraCallsOnRenderObjectOncePerFrameWhileTheBehaviourRuns)
{
    RuntimeInitialize();
    ScriptedRunFolders run;
    WriteScriptedRun(run, "RenderObjectRecorder", "", true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        LogCapture log;
        StartScriptedPlayer(run);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        RunScriptedFrames(3);
        // Three frames give three render calls, and Start comes once, ahead of the first of them.
        EXPECT_EQ(TakeRecordedCalls(), "Render.Start;Render.OnRenderObject;Render.OnRenderObject;Render.OnRenderObject;");

        GameObject* holder = FindGameObject("First holder");
        ASSERT_NE(holder, nullptr);
        ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(holder->FindComponentExactClassID(kClassScriptBehaviour));
        ASSERT_NE(behaviour, nullptr);
        struct Case
        {
            const char* what;
            bool active;
            bool enabled;
            const char* calls;
        };
        // The cases build on each other, as they change the same object. Each sets both switches,
        // so the second case has the object active again and only the behaviour off. The last
        // expects two calls for two frames and no second Start.
        const Case cases[] = {
            {"game object inactive", false, true, ""},
            {"behaviour disabled", true, false, ""},
            {"running again", true, true, "Render.OnRenderObject;Render.OnRenderObject;"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            holder->SetActive(c.active);
            behaviour->SetEnabled(c.enabled);
            // Two frames run in each case, so an empty result means the hook was held back while
            // the player kept running.
            RunScriptedFrames(2);
            EXPECT_EQ(TakeRecordedCalls(), c.calls);
        }
        StopScriptedPlayer(log);
    }
    EndScriptedRun(run);
}
