// Bindings, time advances, the seven stages and the deferred add/release of
// nodes, on a director of the test's own.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/Tests/DirectorTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
class DirectorManagerTest : public DirectorTest
{
protected:
    // One frame as the player loop runs the director: time, then every stage.
    void Frame(double delta)
    {
        // The second argument is twice the first so that scaled and unscaled time can be told
        // apart: Frame(0.1) moves a scaled player by 0.1 and an unscaled one by 0.2. The 0.5f is
        // the time scale that reaches the nodes in their frame data.
        Manager().AdvanceFrameTime(delta, delta * 2.0, 0.5f);
        for (uint32_t s = 0; s < kDirectorStageCount; ++s)
            Manager().RunStage(s);
    }

    // Matches by address and returns a count, so a player listed twice fails an expectation of 1,
    // and a player that has already dropped its binding can still be looked for.
    static size_t EntriesNaming(const StageEntryList& list, const DirectorPlayer& player)
    {
        size_t count = 0;
        for (const StageEntry& entry : list)
            count += entry.player == &player;
        return count;
    }
};

TEST_F(DirectorManagerTest, PlayPreparesOnceAndEveryFrameAdvancesPreparesAndProcesses)
{
    Node root("root"), child("child");
    ASSERT_TRUE(ConnectPlayables(&child, &root, -1, -1));
    TestPlayer player;
    player.Play(&root, nullptr);
    // Play itself walks the graph once, before any frame is run; this is also the walk that
    // settles the list the entry goes to.
    EXPECT_EQ(Joined(), "prepare:root prepare:child");
    // A bound root's output 0 holds a marker in place of a consumer node, so it must not be
    // followed as a playable.
    EXPECT_EQ(root.GetOutput(0), kPlayablePlayerMarker);
    DirectorBinding* binding = player.GetBinding();
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(binding->registered);
    EXPECT_EQ(binding->stage, 2u);
    ASSERT_EQ(binding->outputPorts.size(), 1u);
    EXPECT_EQ(binding->outputPorts[0], 0);
    EXPECT_EQ(EntriesNaming(Manager().GetJobStageList(2), player), 1u) << "a graph of thread-safe nodes prepares in jobs";
    ASSERT_EQ(Manager().GetStageCallbacks(2).size(), 1u);
    EXPECT_EQ(Manager().GetStageCallbacks(2)[0].callback, &DirectorPlayer::ProcessFrameStage);

    // Drops the prepares recorded by Play, leaving only what the frame does.
    Trace().clear();
    Frame(0.25);
    EXPECT_EQ(Joined(), "prepare:root prepare:child process:root process:child");
    EXPECT_EQ(child.lastProcessed.updateId, 1);
    // Steps of 0.25 add up exactly in binary, so the times here can be compared with plain
    // equality.
    EXPECT_EQ(child.lastProcessed.time, 0.25);
    EXPECT_EQ(child.lastProcessed.lastTime, 0.0);
    EXPECT_EQ(child.lastProcessed.timeScale, 0.5f);
    Frame(0.25);
    EXPECT_EQ(root.lastPrepared.updateId, 2);
    EXPECT_EQ(root.lastPrepared.time, 0.5);
    EXPECT_EQ(root.lastPrepared.lastTime, 0.25);
    EXPECT_EQ(player.GetTime(), 0.5);
    // Setting the time replaces what two frames of 0.25 had built up, it does not add to it.
    EXPECT_EQ(player.SetTime(4.0), 4.0);
    EXPECT_EQ(player.GetTime(), 4.0);
    EXPECT_TRUE(player.topologyChanges.empty()) << "the graph never changed after Play";
}

TEST_F(DirectorManagerTest, TimeModesPickTheirDelta)
{
    struct Case
    {
        uint32_t mode;
        double time;
        // Counts the binding's own advances, not the director's: the unscaled case runs the third
        // frame of this director and still expects 1.
        int32_t updateId;
        bool evaluated;
    };
    // The unscaled row expects 0.2 rounded to float and widened again, which differs from the
    // double 0.2; the comparison is exact, so the rounding has to be spelled out. The manual row
    // keeps time and update id at 0 and is neither prepared nor processed.
    const Case cases[] = {
        {kDirectorTimeScaled, 0.1, 1, true},
        {kDirectorTimeScaledToo, 0.1, 1, true},
        {kDirectorTimeUnscaled, double(0.2f), 1, true},
        {kDirectorTimeManual, 0.0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Node root("root");
        TestPlayer player(c.mode);
        player.Play(&root, nullptr);
        Trace().clear();
        Frame(0.1);
        EXPECT_EQ(player.GetBinding()->frame.time, c.time);
        EXPECT_EQ(player.GetBinding()->frame.updateId, c.updateId);
        EXPECT_EQ(Joined(), c.evaluated ? "prepare:root process:root" : "");
        // All cases share one director, so this player has to stop before the next case plays, or
        // its nodes would show up in that case's trace.
        player.Stop();
    }
}

TEST_F(DirectorManagerTest, AStoppedBindingStaysListedUntilTheNextStageRunWhichDoesNotPrepareIt)
{
    Node root("root");
    TestPlayer player;
    player.Play(&root, nullptr);
    player.Stop();
    EXPECT_EQ(player.GetBinding(), nullptr);
    // Stop takes the binding from the player at once but leaves the lists alone; the entry goes
    // when a stage run drains the pending changes.
    EXPECT_EQ(EntriesNaming(Manager().GetJobStageList(2), player), 1u);
    EXPECT_EQ(Manager().GetFrameTimeBindings().size(), 1u);
    Trace().clear();
    Manager().RunStage(2);
    // The drain comes before the walk within the same run, otherwise the stopped graph would be
    // prepared one last time.
    EXPECT_EQ(Joined(), "");
    EXPECT_EQ(EntriesNaming(Manager().GetJobStageList(2), player), 0u);
    EXPECT_TRUE(Manager().GetFrameTimeBindings().empty());
    // Only the entries go. The callback's own record stays registered, which is why index 0 is
    // still valid here.
    EXPECT_TRUE(Manager().GetStageCallbacks(2)[0].entries.empty());
}

TEST_F(DirectorManagerTest, ATopologyChangeTellsThePlayerOnce)
{
    Node root("root"), a("a"), b("b");
    ASSERT_TRUE(ConnectPlayables(&a, &root, -1, -1));
    TestPlayer player;
    player.Play(&root, nullptr);
    Frame(0.1);
    Frame(0.1);
    EXPECT_TRUE(player.topologyChanges.empty());
    // Two frames have passed, so the third frame's walk is the first to see the new input, and the
    // player is told with update id 3.
    ASSERT_TRUE(ConnectPlayables(&b, &root, -1, -1));
    Frame(0.1);
    ASSERT_EQ(player.topologyChanges.size(), 1u);
    EXPECT_EQ(player.topologyChanges[0], 3);
    EXPECT_EQ(player.lastRoot, &root);
    EXPECT_EQ(player.lastOutputPort, 0);
    EXPECT_TRUE(player.GetBinding()->frameFlags & kDirectorTopologyChanged);
    Frame(0.1);
    Frame(0.1);
    EXPECT_EQ(player.topologyChanges.size(), 1u) << "an unchanged graph never";
    EXPECT_FALSE(player.GetBinding()->frameFlags & kDirectorTopologyChanged) << "cleared at each advance";
}

TEST_F(DirectorManagerTest, AGraphWithAMainThreadNodePreparesOnTheMainList)
{
    Node root("root"), child("child");
    // Has to be set before Play, whose walk decides between the job list and the main list. The
    // root stays thread-safe: one node below it is enough to move the whole graph.
    child.threadSafe = false;
    ASSERT_TRUE(ConnectPlayables(&child, &root, -1, -1));
    TestPlayer player;
    player.Play(&root, nullptr);
    EXPECT_FALSE(player.GetBinding()->prepareInJob);
    EXPECT_EQ(EntriesNaming(Manager().GetMainStageList(2), player), 1u);
    EXPECT_EQ(EntriesNaming(Manager().GetJobStageList(2), player), 0u);
}

TEST_F(DirectorManagerTest, BindingNothingLogsAndADestroyedPlayerLeavesAtOnce)
{
    {
        LogCapture log;
        TestPlayer player;
        player.Play(nullptr, nullptr);
        EXPECT_EQ(log.CountMessage("The playable you are trying to bind is null."), 1u);
        // A null root is logged but still yields a binding, one without players.
        ASSERT_NE(player.GetBinding(), nullptr);
        EXPECT_TRUE(player.GetBinding()->players.empty());
    }
    Node root("root");
    {
        TestPlayer player;
        player.Play(&root, nullptr);
        // No stage has run since the first block, so the empty binding made there is still listed;
        // with this player's own that makes 2.
        ASSERT_EQ(Manager().GetFrameTimeBindings().size(), 2u);
    }
    // The destroyed player's binding left the lists before the next drain.
    for (DirectorBinding* binding : Manager().GetFrameTimeBindings())
        EXPECT_TRUE(binding->players.empty());
    Trace().clear();
    Frame(0.1);
    EXPECT_EQ(Joined(), "");
}

TEST_F(DirectorManagerTest, ADestroyedBoundRootLeavesTheStageLists)
{
    TestPlayer player;
    auto root = std::make_unique<Node>("root");
    player.Play(root.get(), nullptr);
    // The node dies while the player is still bound to it. Its entries must go at once and not at
    // the next drain, because they hold a pointer to the freed root.
    root.reset();
    EXPECT_EQ(EntriesNaming(Manager().GetJobStageList(2), player), 0u);
    EXPECT_TRUE(Manager().GetStageCallbacks(2)[0].entries.empty());
    Trace().clear();
    Frame(0.1); // nothing walks the freed node
    EXPECT_EQ(Joined(), "");
}

// Script-created nodes are queued for the live list when made and destroyed
// at the next drain, whichever thread released them.
class QueuedNode : public Node
{
public:
    explicit QueuedNode(std::atomic<int>& destroyed) : Node("queued"), m_Destroyed(destroyed) {}
    ~QueuedNode() override { m_Destroyed.fetch_add(1); }

private:
    // Refers to a counter owned by the test, since the node itself is gone by the time the count
    // is checked.
    std::atomic<int>& m_Destroyed;
};

TEST_F(DirectorManagerTest, NodesReleasedFromAnotherThreadDieAtTheNextDrainOutsideAnyWalk)
{
    enum { kNodes = 1000 };
    std::atomic<int> destroyed{0};
    Node root("root");
    std::vector<QueuedNode*> nodes;
    for (int i = 0; i < kNodes; ++i)
    {
        // The test does not free these nodes: once released they are destroyed by the director, so
        // they are allocated under the director's own label.
        QueuedNode* node = VELMO_NEW(QueuedNode, kMemDirector)(destroyed);
        nodes.push_back(node);
        Manager().QueuePlayableAdd(node);
        // Builds a chain 1000 nodes deep: node 0 feeds the root, node 1 feeds node 0, and so on.
        ASSERT_TRUE(ConnectPlayables(node, i == 0 ? static_cast<Playable*>(&root) : nodes[size_t(i) - 1], -1, -1));
    }
    TestPlayer player;
    player.Play(&root, nullptr);
    // The adds are only queued until a stage run drains them; this frame moves all 1000 to the
    // live list.
    Frame(0.01);
    EXPECT_EQ(Manager().GetLiveScriptPlayables().size(), size_t(kNodes));

    // A finalizer thread releases them while the main thread runs frames.
    std::atomic<bool> done{false};
    std::thread finalizer([&]() {
        // Releases from the deep end of the chain, so a frame that runs in between finds a shorter
        // but still connected chain.
        for (int i = kNodes - 1; i >= 0; --i)
        {
            // Detaching must come before queueing: once the release is queued, the main thread may
            // destroy the node at its next drain, and this thread may not touch it again.
            nodes[size_t(i)]->DetachScriptObject();
            Manager().QueuePlayableRelease(nodes[size_t(i)]);
        }
        done.store(true);
    });
    while (!done.load())
        Frame(0.01);
    finalizer.join();
    // The loop may end with releases queued after its last drain; this frame picks them up.
    Frame(0.01);
    EXPECT_EQ(destroyed.load(), kNodes);
    EXPECT_TRUE(Manager().GetLiveScriptPlayables().empty());
    // A destroyed child empties its parent's port but does not remove it, so the count stays 1 and
    // the walk has to cope with a null input.
    ASSERT_EQ(root.GetInputCount(), 1u);
    EXPECT_EQ(root.GetInput(0), nullptr);
    Trace().clear();
    Frame(0.01);
    EXPECT_EQ(Joined(), "prepare:root process:root");
}

TEST_F(DirectorManagerTest, AReleaseThatOvertakesItsAddWaitsForIt)
{
    std::atomic<int> destroyed{0};
    QueuedNode* node = VELMO_NEW(QueuedNode, kMemDirector)(destroyed);
    Manager().QueuePlayableRelease(node);
    Manager().RunStage(0);
    EXPECT_EQ(destroyed.load(), 0) << "not yet listed: kept for a later drain";
    Manager().QueuePlayableAdd(node);
    // This single drain both lists the node and carries out the release that was waiting for it,
    // so the live list ends up empty.
    Manager().RunStage(0);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(Manager().GetLiveScriptPlayables().empty());
}
} // namespace

namespace
{
// A player whose stage-2 pass takes the prepare hooks; each call is traced.
class HookedPlayer : public TestPlayer
{
public:
    // Does not call the base version, so the usual process callback is not requested and the trace
    // shows pass where a plain player shows process.
    void CollectStageCallbacks(StageCallbackRequests& requests) override
    {
        // Static because the request carries the address of the hooks out of this function.
        static const StagePrepareHooks hooks{&Starts, &Prepared};
        requests.push_back(StageCallbackRequest{&Pass, 2, &hooks});
    }
    // The cast holds because the roots bound in these tests are Node objects.
    static std::string RootName(const StageEntry& entry) { return static_cast<Node*>(entry.root)->name; }
    static void Starts(StageEntryList& entries) { Trace().push_back("starts:" + std::to_string(entries.size())); }
    static void Prepared(StageEntry& entry) { Trace().push_back("hooked:" + RootName(entry)); }
    static void Pass(StageEntryList& entries) { Trace().push_back("pass:" + std::to_string(entries.size())); }
};

// A player with no stage callback at all (its graph may prepare in a job).
class SilentPlayer : public TestPlayer
{
public:
    void CollectStageCallbacks(StageCallbackRequests&) override {}
};
}

// The hooks run around the walks only while every main-thread walk of the
// stage belongs to the hooked pass and that pass comes first: any other
// main-thread walk, or an earlier pass, may run code that reaches entries
// whose work has started.
TEST_F(DirectorManagerTest, PrepareHooksRunOnlyWhileEveryMainThreadWalkIsTheFirstPasses)
{
    struct Case
    {
        const char* name;
        const char* players; // in play order: h hooked (main thread), p plain (main thread), j silent (job)
        const char* expected;
    };
    // In hp the hooked pass comes first, but p1 is also walked on the main thread, so the hooks
    // are left out and both prepares precede both passes. In jh the other walk is a job, so the
    // hooks still run, with starts counting only the one hooked entry. In ph the plain player
    // registered first, so its process precedes the hooked pass.
    const Case cases[] = {
        {"hooked only", "hh", "starts:2 prepare:h0 hooked:h0 prepare:h1 hooked:h1 pass:2"},
        {"a job walk besides", "jh", "prepare:j0 starts:1 prepare:h1 hooked:h1 pass:1"},
        {"another main-thread walk", "hp", "prepare:h0 prepare:p1 pass:1 process:p1"},
        {"an earlier pass", "ph", "prepare:p0 prepare:h1 process:p0 pass:1"},
    };
    for (const Case& c : cases)
    {
        // A director of the case's own: callbacks stay listed once registered.
        DirectorManager director;
        SetDirectorManager(&director);
        std::vector<std::unique_ptr<Node>> roots;
        std::vector<std::unique_ptr<TestPlayer>> players;
        for (size_t i = 0; c.players[i] != 0; ++i)
        {
            const char kind = c.players[i];
            roots.push_back(std::make_unique<Node>((std::string(1, kind) + std::to_string(i)).c_str()));
            // Only the silent player's root may prepare in a job. The other kinds are forced onto
            // the main thread, and this has to be known before Play.
            roots.back()->threadSafe = kind == 'j';
            if (kind == 'h')
                players.push_back(std::make_unique<HookedPlayer>());
            else if (kind == 'j')
                players.push_back(std::make_unique<SilentPlayer>());
            else
                players.push_back(std::make_unique<TestPlayer>());
            // Play order fixes the order of the passes within the stage, which is what the hp and
            // ph cases differ in. The prepares Play records are cleared below.
            players.back()->Play(roots.back().get(), nullptr);
        }
        Trace().clear();
        director.AdvanceFrameTime(0.1, 0.1, 1.0f);
        director.RunStage(2);
        EXPECT_EQ(Joined(), c.expected) << c.name;
        // The players go first, while their roots and the case's director still exist.
        players.clear();
        director.RunStage(2); // drains the removals
        // The global pointer must leave the local director before that goes out of scope.
        SetDirectorManager(&Manager());
    }
}
