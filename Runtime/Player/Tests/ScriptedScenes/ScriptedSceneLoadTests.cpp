// The player on a data folder with two scenes, each holding a C# behaviour:
// static methods listed for the first scene run around its wake-up; while
// frames run, the second scene loads additively and then replaces
// everything through the runtime scene manager's script entry point. One
// player per process: the script runtime cannot start twice.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Player/Tests/ScriptedScenes/ScriptedSceneTestSupport.h"

namespace
{
// One recorded entry, cut at its first dot: "Second3.OnLevelWasLoaded 1" gives the behaviour
// "Second3" and the call "OnLevelWasLoaded 1".
struct Call
{
    std::string behaviour;
    std::string what;
};

// "<behaviour>.<call>;" entries, in order.
std::vector<Call> RecordedCalls()
{
    // The record lives in a static class on the script side, so it can be read only while the
    // script host runs: the test takes its last copy before PlayerCleanup.
    ScriptingInvocation invocation("SceneBehaviours.dll", "VelmoSceneTests", "SceneCalls", "Calls");
    const std::string text = scripting::ManagedStringToString(invocation.Invoke()).c_str();
    std::vector<Call> calls;
    size_t start = 0;
    // For "Load.Before;First1.Awake;" the first semicolon is at 11, giving "Load.Before"; the
    // search goes on from 12, finds the next at 24, and from 25 finds none and stops. Text after
    // the last semicolon is left out, and an empty record gives an empty list.
    for (size_t end = text.find(';'); end != std::string::npos; start = end + 1, end = text.find(';', start))
    {
        const std::string entry = text.substr(start, end - start);
        const size_t dot = entry.find('.');
        // An entry without a dot becomes a behaviour name with an empty call.
        calls.push_back(Call{entry.substr(0, dot), dot == std::string::npos ? "" : entry.substr(dot + 1)});
    }
    return calls;
}

// Keeps the recorded order, which the checks on the first, second and last call of a behaviour
// rely on.
std::vector<std::string> CallsOf(const std::vector<Call>& calls, const std::string& behaviour)
{
    std::vector<std::string> own;
    for (const Call& call : calls)
        if (call.behaviour == behaviour)
            own.push_back(call.what);
    return own;
}

void RunFrames(int count)
{
    for (int i = 0; i < count; ++i)
    {
        PlayerLoop(false, true, nullptr);
        Thread::Sleep(0.01);
    }
}

// Gives up after 500 frames, so a load that never completes fails the test and does not hang it. A
// null operation answers false without running a frame.
bool RunFramesUntilDone(AsyncOperation* operation)
{
    for (int i = 0; i < 500 && operation != nullptr && !operation->IsDone(); ++i)
        RunFrames(1);
    return operation != nullptr && operation->IsDone();
}
}

TEST(ScriptedSceneLoad, SecondSceneLoadsAdditivelyThenReplacesTheFirstWhileFramesRun)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedSceneLoad.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    WriteScriptedTwoSceneData(dataFolder.c_str(), "FirstSceneBehaviour", "SecondSceneBehaviour");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(std::filesystem::exists(dataFolder / "level1"));
    ASSERT_TRUE(std::filesystem::exists(dataFolder / "Managed" / "SceneBehaviours.dll"));

    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        ASSERT_TRUE(IsScriptHostRunning());
        RuntimeSceneManager& scenes = GetRuntimeSceneManager();
        // Methods to run around the first scene's wake-up, as a build lists them.
        RuntimeInitializeOnLoadManager* onLoad =
            ObjectCast<RuntimeInitializeOnLoadManager>(GetManagerFromContext(kRuntimeInitializeOnLoadManagerSlot));
        ASSERT_NE(onLoad, nullptr);
        onLoad->m_AssemblyNames = {core_string("SceneBehaviours.dll")};
        onLoad->m_NamespaceNames = {core_string("VelmoSceneTests")};
        onLoad->m_ClassInfos.resize(1);
        onLoad->m_ClassInfos[0].m_ClassName = "SceneCalls";
        // The execution orders below refer to methods by their place in this list: 0
        // BeforeFirstScene, 1 AfterFirstScene, 2 WithParameter, 3 Throws. All of it has to be in
        // place before PlayerLoadFirstScene. Throws stands ahead of BeforeFirstScene, so a
        // recorded "Load.Before" shows that the exception did not end the run of methods.
        for (const char* name : {"BeforeFirstScene", "AfterFirstScene", "WithParameter", "Throws"})
            onLoad->m_ClassMethodInfos.push_back(InitializeOnLoadMethodInfo{0, name, 0});
        // An exception is logged and the next method still runs.
        onLoad->m_BeforeVelmoMethodExecutionOrders = {3, 0};
        onLoad->m_BeforeMethodExecutionOrders = {2};
        onLoad->m_AfterMethodExecutionOrders = {1};
        PlayerLoadFirstScene();
        RunFrames(3);

        // This load picks the scene by name with index -1, the later one by index 1 with a null
        // name, so both ways of naming a scene are covered.
        AsyncOperation* additive = LoadSceneAsyncNameIndexInternal("Second", -1, true, false);
        EXPECT_TRUE(RunFramesUntilDone(additive)) << "the additive load completes";
        ReleaseAsyncOperation(additive);
        // Loading done means the behaviours are awake; these extra frames let them reach Start and
        // Update, which the checks below demand.
        RunFrames(3);
        EXPECT_EQ(scenes.GetSceneCount(), 2);
        // Used as a position in the later, longer list: entries before it were recorded before the
        // single load was asked for.
        const size_t callsBeforeSingle = RecordedCalls().size();

        AsyncOperation* single = LoadSceneAsyncNameIndexInternal(nullptr, 1, false, false);
        EXPECT_TRUE(RunFramesUntilDone(single)) << "the single load completes";
        ReleaseAsyncOperation(single);
        RunFrames(3);

        const std::vector<Call> calls = RecordedCalls();
        std::string all;
        for (const Call& call : calls)
            all += call.behaviour + "." + call.what + ";";
        // Adds the whole record to any failure below, since a single mismatch says little without
        // the calls around it.
        SCOPED_TRACE(all);
        // First1 woke with the first scene, Second2 with the additive load,
        // Second3 with the single load.
        std::vector<std::string> woken;
        for (const Call& call : calls)
            if (call.what == "Awake")
                woken.push_back(call.behaviour);
        EXPECT_EQ(woken, (std::vector<std::string>{"First1", "Second2", "Second3"}));
        // Stops the test here if the list is too short for the three indexes read next.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].behaviour + "." + calls[0].what, "Load.Before");
        EXPECT_EQ(calls[1].behaviour + "." + calls[1].what, "First1.Awake");
        EXPECT_EQ(calls[2].behaviour + "." + calls[2].what, "Load.After");
        EXPECT_EQ(CallsOf(calls, "Load").size(), 2u) << "once, for the first scene only";
        for (const std::string& behaviour : woken)
        {
            const std::vector<std::string> own = CallsOf(calls, behaviour);
            std::vector<std::string> start(own.begin(), own.begin() + std::min<size_t>(own.size(), 3));
            // Second3 also hears of the level between Awake and Start, so its first three calls
            // are Awake, OnLevelWasLoaded 1, Start. Dropping the second and adding the fourth
            // gives Awake, Start, Update, the same list as for the others. If there is no fourth
            // call, the empty string makes the comparison fail without reading past the end.
            if (behaviour == "Second3" && own.size() > 1 && own[1] == "OnLevelWasLoaded 1")
                start.erase(start.begin() + 1), start.push_back(own.size() > 3 ? own[3] : "");
            EXPECT_EQ(start, (std::vector<std::string>{"Awake", "Start", "Update"})) << behaviour;
        }
        size_t levelMessages = 0;
        // Searching backwards from position 0 can match only at the start, so this counts calls
        // that begin with the name, whatever level number follows.
        for (const Call& call : calls)
            levelMessages += call.what.rfind("OnLevelWasLoaded", 0) == 0 ? 1 : 0;
        EXPECT_EQ(levelMessages, 1u) << "only the single load sends it";
        const std::vector<std::string> newest = CallsOf(calls, "Second3");
        ASSERT_GE(newest.size(), 2u);
        EXPECT_EQ(newest[1], "OnLevelWasLoaded 1") << "the new scene's behaviour hears it right after waking";
        // The single load destroys the old scenes' behaviours before the new one wakes.
        size_t newestAwake = 0;
        // The place of Second3's Awake splits the record in two: the replaced behaviours may
        // appear before it and not from there on.
        while (newestAwake < calls.size() && !(calls[newestAwake].behaviour == "Second3" && calls[newestAwake].what == "Awake"))
            ++newestAwake;
        for (const char* replaced : {"First1", "Second2"})
        {
            const std::vector<std::string> own = CallsOf(calls, replaced);
            EXPECT_EQ(own.back(), "OnDestroy") << replaced;
            EXPECT_EQ(std::count(own.begin(), own.end(), "OnDestroy"), 1) << replaced;
            for (size_t i = newestAwake; i < calls.size(); ++i)
                EXPECT_NE(calls[i].behaviour, replaced) << "nothing of " << replaced << " after the new scene woke";
        }
        // Strictly less, because the OnDestroy calls of First1 and Second2 have to lie between the
        // count taken before the single load and the new behaviour's Awake.
        EXPECT_LT(callsBeforeSingle, newestAwake);

        // Nothing of the first scene (nor of the additive copy) is left.
        ASSERT_EQ(scenes.GetSceneCount(), 1);
        SceneRecord* active = scenes.GetActiveScene();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->buildIndex, 1);
        EXPECT_EQ(active->roots.Count(), 1u);
        // Exactly one name: a second "Second holder" would be the additive copy still alive, a
        // "First holder" the first scene.
        EXPECT_EQ(LiveObjectNames(kClassGameObject), std::vector<std::string>{"Second holder"});
        dynamic_array<Object*> behaviours;
        FindObjectsOfClassID(kClassScriptBehaviour, behaviours, false);
        EXPECT_EQ(behaviours.size(), 1u);

        // Shut down while the log capture is still in place, so that messages logged during
        // shutdown are checked as well.
        ASSERT_TRUE(PlayerCleanup(true));
        const char* const skipped = "The method SceneCalls.WithParameter runs when the game loads but takes parameters; it is not called.";
        EXPECT_EQ(log.CountMessage(skipped), 1u);
        EXPECT_EQ(log.CountContaining("listed method fails"), 1u);
        // The two expected messages were each counted once above; any other entry that is not a
        // plain log fails the test, and the loop names each of them.
        for (const LogCapture::Entry& entry : log.GetEntries())
            if (entry.logType != kLogTypeLog && entry.message != skipped && !std::strstr(entry.message.c_str(), "listed method fails"))
                ADD_FAILURE() << "logged: " << entry.message.c_str();
    }
    EXPECT_FALSE(IsScriptHostRunning());
    dynamic_array<Object*> left;
    // Asked for the base class, the search also finds objects of derived classes, so one engine
    // object of any kind that outlived the cleanup shows up. It has to come before RuntimeCleanup
    // ends the runtime.
    FindObjectsOfClassID(kClassObject, left, false);
    EXPECT_TRUE(left.empty()) << left.size() << " engine objects left";
    RuntimeCleanup();
    std::error_code ignored;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::filesystem::remove_all(folder, ignored);
}
