// The director in the running player: its manager is made at start-up, the
// frame loop advances its bindings and runs its stages every frame.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Plays a two-node graph in the running player and reads the nodes' counters to see how often the
// director prepared and processed them. Play prepares the graph once by itself, and every
// PlayerLoop call until Stop adds one prepare and one process. The nodes and their player live in
// a block that ends before PlayerCleanup, while the director manager lasts from RuntimeInitialize
// to RuntimeCleanup.
class CountingNode : public Playable
{
public:
    void PrepareFrame(const FrameData&) override { ++prepared; }
    void ProcessFrame(const FrameData& frame, ScriptingObject*) override
    {
        ++processed;
        lastUpdateId = frame.updateId;
    }
    int prepared = 0;
    int processed = 0;
    // Starts at -1, so a node that was never processed cannot pass the check on the last id.
    int lastUpdateId = -1;
};

class StandInPlayer : public DirectorPlayer
{
public:
    StandInPlayer() : DirectorPlayer(kMemDirector) {}
    // Cleans up while the object is still a StandInPlayer; the base destructor runs after this.
    ~StandInPlayer() override { CleanupDirectorPlayer(); }
};

int RunABoundGraphThroughFrames()
{
    RuntimeInitialize();
    ProcessCheck(GetDirectorManagerPtr() != nullptr, "the director is made at start-up");
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    core_string error;
    ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
    ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
    ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
    const PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    // Compared one by one, because two swapped stages could still give the right counts in the
    // frames below.
    ProcessCheck(hooks.directorBeginFrame == &DirectorTimeHook && hooks.directorFixedStep == &DirectorFixedTimeHook &&
                     hooks.directorAfterFixedBehaviour == &DirectorStage0 && hooks.directorAfterFixedPhysics == &DirectorStage1 &&
                     hooks.directorAfterUpdate == &DirectorStage2 && hooks.directorBeforeAnimation == &DirectorStage3 &&
                     hooks.directorAfterAnimation == &DirectorStage4 && hooks.directorAfterLateUpdate == &DirectorStage5 &&
                     hooks.directorBeforeRender == &DirectorStage6,
                 "the player loop's nine director hooks are the director's");
    PlayerLoadFirstScene();
    {
        // Declared before the player, so they are destroyed after it and the player never outlives
        // the graph it was given.
        CountingNode root, child;
        // Play is given only the root, so the child's counters can rise only through this
        // connection.
        ConnectPlayables(&child, &root, -1, -1);
        StandInPlayer player;
        player.Play(&root, nullptr);
        ProcessCheck(root.prepared == 1 && root.processed == 0, "Play prepares once");
        const int frames = 5;
        for (int i = 0; i < frames; ++i)
            PlayerLoop(false, true, nullptr);
        // Five frames give 1 + 5 = 6 prepares, the first from Play, and 5 processes.
        ProcessCheck(child.prepared == 1 + frames && child.processed == frames, "every frame prepares and processes once");
        ProcessCheck(child.lastUpdateId == frames, "every frame advances the binding once");
        ProcessCheck(player.GetTime() > 0.0, "the binding's time follows the frames' deltas");
        player.Stop();
        PlayerLoop(false, true, nullptr);
        ProcessCheck(child.processed == frames, "a stopped binding is not evaluated");
        // Looked at after one more frame has run, so this does not show whether Stop itself or
        // that frame removed the binding.
        ProcessCheck(GetDirectorManager().GetFrameTimeBindings().empty(), "and has left the director");
    }
    ProcessCheck(PlayerCleanup(true), "shutdown");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RuntimeCleanup();
    // Asks through the pointer getter, which can answer null once the manager is gone.
    ProcessCheck(GetDirectorManagerPtr() == nullptr, "the director is gone after the runtime's clean-up");
    return FinishProcessChecks();
}

TEST(PlayerDirector, ABoundGraphIsAdvancedPreparedAndProcessedEveryFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunABoundGraphThroughFrames()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
} // namespace
