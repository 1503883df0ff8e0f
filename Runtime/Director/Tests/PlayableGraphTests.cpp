// Playable nodes and their connections: pooled records, port checks, weights
// and the graph walk.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/Playable.h"
#include "Runtime/Director/Tests/DirectorTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
class PlayableGraph : public DirectorTest
{
};

TEST_F(PlayableGraph, ANewNodeHasNoInputsAndOneOutputAndTheFourthAppendMovesToAnEightPortRecord)
{
    Node parent("parent");
    EXPECT_EQ(parent.GetInputCount(), 0u);
    ASSERT_EQ(parent.GetOutputCount(), 1u);
    EXPECT_EQ(parent.GetOutput(0), nullptr);
    EXPECT_EQ(parent.Connections().sizeClass, 0u);
    EXPECT_EQ(parent.Connections().inputs.capacity, 4u);

    Node a("a"), b("b"), c("c"), d("d");
    Node* children[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(ConnectPlayables(children[i], &parent, -1, -1));
        // Gives the first three ports distinct weights of 0.25, 0.5 and 0.75, so a value lost or
        // shifted by the move shows up. The fourth port is left at the default of 1.0.
        ASSERT_TRUE(SetInputWeight(&parent, i, 0.25f * float(i + 1)));
    }
    // Kept only to compare addresses; it must not be read through after the fourth append, when
    // the node no longer uses that record.
    const PlayableConnections* before = &parent.Connections();
    EXPECT_EQ(before->sizeClass, 0u);
    // Three inputs sit in a record with room for four, yet this append already moves: the node
    // grows when an append would fill the array, not when it would overflow it.
    ASSERT_TRUE(ConnectPlayables(&d, &parent, -1, -1));
    EXPECT_NE(&parent.Connections(), before);
    EXPECT_EQ(parent.Connections().sizeClass, 1u);
    EXPECT_EQ(parent.Connections().inputs.capacity, 8u);
    ASSERT_EQ(parent.GetInputCount(), 4u);
    const Node* expected[] = {&a, &b, &c, &d};
    const float weights[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(parent.GetInput(i), expected[i]) << i;
        EXPECT_EQ(GetInputWeight(&parent, int(i)), weights[i]) << i;
    }
    ASSERT_EQ(parent.GetOutputCount(), 1u) << "the outputs move with the record";
    // The child's output names the parent node and not its record, so moving the record leaves it
    // valid.
    EXPECT_EQ(a.GetOutput(0), &parent);
}

// The largest record class doubles its arrays in place, the first time out
// of the record's own block: nothing connected so far may move or get lost.
TEST_F(PlayableGraph, ANodeGrownPastTheLargestRecordKeepsEveryInputWeightAndOutput)
{
    Node parent("parent"), reader("reader");
    // Gives the parent an output before it grows, to check that enlarging the inputs leaves the
    // outputs where they are.
    ASSERT_TRUE(ConnectPlayables(&parent, &reader, 0, -1));
    constexpr int kInputs = 300; // past 64 ports, then 128 and 256
    std::vector<std::unique_ptr<Node>> children;
    for (int i = 0; i < kInputs; ++i)
    {
        children.push_back(std::make_unique<Node>("child"));
        ASSERT_TRUE(ConnectPlayables(children.back().get(), &parent, -1, -1)) << i;
        // A different weight for each port, such as 0.5 at port 150, exposes a value copied to the
        // wrong place. The check below repeats the same expression, so exact comparison holds.
        ASSERT_TRUE(SetInputWeight(&parent, i, float(i) / kInputs)) << i;
    }
    // There is no larger class to move to, so from here on only the arrays grow and the class
    // stays the last one.
    EXPECT_EQ(parent.Connections().sizeClass, uint32_t(kPlayableConnectionClassCount - 1));
    EXPECT_GE(parent.Connections().inputs.capacity, uint32_t(kInputs));
    ASSERT_EQ(parent.GetInputCount(), uint32_t(kInputs));
    for (int i = 0; i < kInputs; ++i)
    {
        EXPECT_EQ(parent.GetInput(uint32_t(i)), children[size_t(i)].get()) << i;
        EXPECT_EQ(GetInputWeight(&parent, i), float(i) / kInputs) << i;
        EXPECT_EQ(children[size_t(i)]->GetOutput(0), &parent) << i;
    }
    ASSERT_EQ(parent.GetOutputCount(), 1u);
    EXPECT_EQ(parent.GetOutput(0), &reader) << "the outputs stay while the inputs move out";
    EXPECT_EQ(reader.GetInput(0), &parent);
    // Cleared, the grown record goes back to the pool; a second node growing
    // as far takes it again with its arrays of their own.
    ClearPlayableInputs(&parent);
    EXPECT_EQ(parent.GetInputCount(), 0u);
    Node second("second");
    for (int i = 0; i < kInputs; ++i)
    {
        // Clearing must have freed the child's output, or the next connect would be refused as
        // already connected.
        EXPECT_EQ(children[size_t(i)]->GetOutput(0), nullptr) << i;
        ASSERT_TRUE(ConnectPlayables(children[size_t(i)].get(), &second, -1, -1)) << i;
    }
    ASSERT_EQ(second.GetInputCount(), uint32_t(kInputs));
    for (int i = 0; i < kInputs; ++i)
        EXPECT_EQ(second.GetInput(uint32_t(i)), children[size_t(i)].get()) << i;
}

TEST_F(PlayableGraph, AfterAWarmUpFrameConnectingAndDisconnectingAllocateNothing)
{
    Node parent("parent");
    std::vector<std::unique_ptr<Node>> children;
    // Six children take the parent past the four-port record, so each round covers the change to a
    // larger record and the return to a small one.
    for (int i = 0; i < 6; ++i)
        children.push_back(std::make_unique<Node>("child"));
    auto round = [&]() {
        for (auto& child : children)
            ASSERT_TRUE(ConnectPlayables(child.get(), &parent, -1, -1));
        // Leaves a hole at port 2, so the clear that follows also meets an empty input.
        DisconnectInput(&parent, 2);
        ClearPlayableInputs(&parent);
    };
    // The warm-up round may allocate; the rounds counted below may not.
    round();
    PlayableConnectionPool::Refill(); // the director's time hook, once a frame
    BaseAllocator* heap = GetMemoryManager().GetAllocatorForLabel(kMemDirector);
    ASSERT_NE(heap, nullptr);
    const int allocations = heap->GetNumberOfAllocations();
    // There is no refill between these rounds, so they have to manage with the records the pool
    // already holds and get back.
    for (int i = 0; i < 50; ++i)
        round();
    EXPECT_EQ(heap->GetNumberOfAllocations(), allocations);
    for (auto& child : children)
        EXPECT_EQ(child->GetOutput(0), nullptr);
}

struct ConnectCase
{
    const char* name;
    int sourcePort;
    int targetPort;
    // Connects the source to another node first, so that its output 0 is taken.
    bool occupySourceOutput;
    // Puts the player marker in output 0, as playing the source would.
    bool markSourceOutput;
    bool result;
    const char* error; // logged exactly once, or null for no log at all
};

TEST_F(PlayableGraph, ConnectChecksBothEndsAndNeverLeavesAOneSidedLink)
{
    // Port -1 appends on the target side and picks output 0 on the source side; other negative
    // ports are errors. A missing target port fails without a log, while a bad source port logs.
    // The row that replaces input 0 checks that the refused connect does not first throw out the
    // node already there. The marker does not count as a connection, so it is overwritten.
    const ConnectCase cases[] = {
        {"missing target input port", 0, 3, false, false, false, nullptr},
        {"negative target input port", 0, -2, false, false, false, nullptr},
        {"occupied output 0", -1, -1, true, false, false,
         "Cannot connect output 0, it is already connected, the tree topology will be invalid. Disconnect it first"},
        {"occupied output, replacing an input", 0, 0, true, false, false,
         "Cannot connect output 0, it is already connected, the tree topology will be invalid. Disconnect it first"},
        {"output past the end", 1, -1, false, false, false,
         "attempting to explicitely set an output connection to a non-existing port"},
        {"output below -1", -2, -1, false, false, false,
         "attempting to explicitely set an output connection to a non-existing port"},
        {"output holding the player marker", -1, -1, false, true, true, nullptr},
        {"free output, appended input", -1, -1, false, false, true, nullptr},
    };
    for (const ConnectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node source("source"), target("target"), other("other"), previous("previous");
        // The target starts with one input, so a successful append lands at port 1 and a failed
        // one must leave the count at 1.
        ASSERT_TRUE(ConnectPlayables(&previous, &target, -1, -1));
        if (c.occupySourceOutput)
        {
            ASSERT_TRUE(ConnectPlayables(&source, &other, -1, -1));
        }
        if (c.markSourceOutput)
        {
            // With the marker as target only the source's side is written, there being no node to
            // receive an input.
            ASSERT_TRUE(ConnectPlayables(&source, kPlayablePlayerMarker, -1, -1));
        }
        // Null, or the other node when the output is taken; a refused connect must put back or
        // keep exactly this.
        Playable* sourceOutputBefore = source.GetOutput(0);
        // Capturing starts after the setup, so only the connect under test can add messages.
        LogCapture log;
        EXPECT_EQ(ConnectPlayables(&source, &target, c.sourcePort, c.targetPort), c.result);
        if (c.error != nullptr)
        {
            EXPECT_EQ(log.CountMessage(c.error), 1u);
            // The total is checked too, so that a second, different message also fails.
            EXPECT_EQ(log.GetCount(), 1u);
        }
        else
        {
            EXPECT_EQ(log.GetCount(), 0u);
        }
        if (c.result)
        {
            EXPECT_EQ(source.GetOutput(0), &target);
            ASSERT_EQ(target.GetInputCount(), 2u);
            EXPECT_EQ(target.GetInput(1), &source);
        }
        else
        {
            EXPECT_EQ(source.GetOutput(0), sourceOutputBefore);
            ASSERT_EQ(target.GetInputCount(), 1u) << "the target's input is given back";
            EXPECT_EQ(target.GetInput(0), &previous);
            EXPECT_EQ(GetInputWeight(&target, 0), 1.0f);
        }
        if (c.occupySourceOutput)
        {
            // The link that caused the refusal must itself survive it.
            EXPECT_EQ(other.GetInput(0), &source);
        }
    }
}

TEST_F(PlayableGraph, AConnectionClosingACycleIsRefused)
{
    // top <- middle <- bottom; bottom's free output is what a cycle would use.
    Node top("top"), middle("middle"), bottom("bottom"), loner("loner");
    ASSERT_TRUE(ConnectPlayables(&middle, &top, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&bottom, &middle, -1, -1));
    struct Case
    {
        Node* source;
        Node* target;
    };
    // Covers a node fed into itself, a cycle across two levels and one across a single edge. Both
    // sources have a free output, so the cycle is the only reason left to refuse.
    const Case cases[] = {{&loner, &loner}, {&top, &bottom}, {&top, &middle}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source->name + " into " + c.target->name);
        LogCapture log;
        const uint32_t inputs = c.target->GetInputCount();
        Playable* output = c.source->GetOutput(0);
        EXPECT_FALSE(ConnectPlayables(c.source, c.target, -1, -1));
        EXPECT_EQ(log.CountMessage("Cannot connect the playables: the graph would contain a cycle"), 1u);
        EXPECT_EQ(c.target->GetInputCount(), inputs);
        // Together with the input count this shows that the refusal left neither end changed.
        EXPECT_EQ(c.source->GetOutput(0), output);
    }
    // The same nodes in the other direction are a plain tree edge.
    EXPECT_TRUE(ConnectPlayables(&loner, &bottom, -1, -1));
}

TEST_F(PlayableGraph, InvalidDisconnectsAndWeightsChangeNothing)
{
    Node parent("parent"), a("a"), b("b");
    ASSERT_TRUE(ConnectPlayables(&a, &parent, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&b, &parent, -1, -1));
    // Port 0 stays at 1.0 and port 1 gets 0.5, so a write to the wrong port is noticed.
    ASSERT_TRUE(SetInputWeight(&parent, 1, 0.5f));
    // One below the range, the first port past the end and one far beyond it.
    for (int port : {-1, 2, 7})
    {
        LogCapture log;
        DisconnectInput(&parent, port);
        EXPECT_EQ(log.CountMessage(("Attempt to disconnect invalid input (" + std::to_string(port) + ")").c_str()), 1u);
        ASSERT_EQ(parent.GetInputCount(), 2u);
        EXPECT_EQ(parent.GetInput(0), &a);
        EXPECT_EQ(parent.GetInput(1), &b);
        EXPECT_EQ(a.GetOutput(0), &parent);
    }
    // A negative result cannot be mistaken for a real weight, because setting a negative weight is
    // refused.
    for (int port : {-1, 2})
        EXPECT_EQ(GetInputWeight(&parent, port), -1.0f) << port;

    struct WeightCase
    {
        int port;
        float weight;
        bool result;
        float after;
    };
    // The rows run in order on one node: five refusals keep port 0 at 1.0, then it becomes 0.0 and
    // finally 2.5, so weights are not capped at 1. NaN has its own row because it compares false
    // with everything and would slip through a plain test for less than zero. The bad ports carry
    // a valid 0.3, leaving the port as the only reason to refuse.
    const WeightCase weights[] = {
        {0, -0.5f, false, 1.0f},
        {0, std::numeric_limits<float>::quiet_NaN(), false, 1.0f},
        {0, -std::numeric_limits<float>::infinity(), false, 1.0f},
        {2, 0.3f, false, 1.0f},
        {-1, 0.3f, false, 1.0f},
        {0, 0.0f, true, 0.0f},
        {0, 2.5f, true, 2.5f},
    };
    for (const WeightCase& w : weights)
    {
        EXPECT_EQ(SetInputWeight(&parent, w.port, w.weight), w.result) << w.port << " " << w.weight;
        EXPECT_EQ(GetInputWeight(&parent, 0), w.after);
        EXPECT_EQ(GetInputWeight(&parent, 1), 0.5f);
    }

    // A valid disconnect empties the port (its weight stays) and the child's output.
    DisconnectInput(&parent, 1);
    // Disconnecting does not close the gap, so the ports after a removed input keep their numbers.
    ASSERT_EQ(parent.GetInputCount(), 2u);
    EXPECT_EQ(parent.GetInput(1), nullptr);
    EXPECT_EQ(GetInputWeight(&parent, 1), 0.5f);
    EXPECT_EQ(b.GetOutput(0), nullptr);
}

TEST_F(PlayableGraph, ClearingInputsKeepsTheOutputsAndFreesTheChildren)
{
    Node consumer("consumer"), node("node"), a("a"), b("b"), c("c"), d("d");
    ASSERT_TRUE(ConnectPlayables(&node, &consumer, -1, -1));
    for (Node* child : {&a, &b, &c, &d})
        ASSERT_TRUE(ConnectPlayables(child, &node, -1, -1));
    ClearPlayableInputs(&node);
    EXPECT_EQ(node.GetInputCount(), 0u);
    // Four inputs had moved the node to the eight-port record; clearing returns it to the smallest
    // class, and its output has to be carried over.
    EXPECT_EQ(node.Connections().sizeClass, 0u);
    ASSERT_EQ(node.GetOutputCount(), 1u);
    EXPECT_EQ(node.GetOutput(0), &consumer);
    EXPECT_EQ(consumer.GetInput(0), &node);
    for (Node* child : {&a, &b, &c, &d})
        EXPECT_EQ(child->GetOutput(0), nullptr);
    // Connecting again works from the fresh record.
    EXPECT_TRUE(ConnectPlayables(&a, &node, -1, -1));
    EXPECT_EQ(node.GetInput(0), &a);
}

TEST_F(PlayableGraph, ADestroyedNodeLeavesNoLinkBehind)
{
    Node parent("parent"), child("child");
    auto middle = std::make_unique<Node>("middle");
    ASSERT_TRUE(ConnectPlayables(middle.get(), &parent, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&child, middle.get(), -1, -1));
    // The node has a link on each side. Both neighbours must forget it, or they would keep a
    // pointer to freed memory.
    middle.reset();
    ASSERT_EQ(parent.GetInputCount(), 1u);
    // The parent keeps the port and only its content becomes null.
    EXPECT_EQ(parent.GetInput(0), nullptr);
    EXPECT_EQ(child.GetOutput(0), nullptr);
}

TEST_F(PlayableGraph, TimeAndPlayStateReachEveryInput)
{
    Node root("root"), a("a"), b("b"), leaf("leaf");
    ASSERT_TRUE(ConnectPlayables(&a, &root, -1, -1));
    // A null source appends a port without a child. Time and play state must step over it and
    // still reach b behind it.
    ASSERT_TRUE(ConnectPlayables(nullptr, &root, -1, -1)); // an empty port in between
    ASSERT_TRUE(ConnectPlayables(&b, &root, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&leaf, &a, -1, -1));
    root.SetTime(2.5);
    root.SetPlayState(kPlayStatePaused);
    for (Node* node : {&root, &a, &b, &leaf})
    {
        // The recorded time starts at -1, so 2.5 proves that the call arrived, even at the leaf
        // two levels down.
        EXPECT_EQ(node->lastSetTime, 2.5) << node->name;
        EXPECT_EQ(node->GetPlayState(), kPlayStatePaused) << node->name;
    }
    EXPECT_EQ(root.GetTime(), 0.0) << "a base node keeps no time";
}

TEST_F(PlayableGraph, TheWalkReachesWeightedNodesAndPreparesPlayingZeroWeightInputs)
{
    // root -> heavy (1.0) -> heavyLeaf (0.5)
    //      -> silent (0.0, playing) -> silentLeaf (1.0)
    //      -> paused (0.0, paused) -> pausedLeaf (1.0)
    Node root("root"), heavy("heavy"), heavyLeaf("heavyLeaf"), silent("silent"), silentLeaf("silentLeaf"), paused("paused"),
        pausedLeaf("pausedLeaf");
    ASSERT_TRUE(ConnectPlayables(&heavy, &root, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&silent, &root, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&paused, &root, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&heavyLeaf, &heavy, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&silentLeaf, &silent, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&pausedLeaf, &paused, -1, -1));
    ASSERT_TRUE(SetInputWeight(&heavy, 0, 0.5f));
    ASSERT_TRUE(SetInputWeight(&root, 1, 0.0f));
    ASSERT_TRUE(SetInputWeight(&root, 2, 0.0f));
    // Pausing spreads to the inputs, so the leaf is paused as well and has to be set playing again
    // on the next line. That leaves a playing leaf behind a paused input of weight 0.
    paused.SetPlayState(kPlayStatePaused);
    pausedLeaf.SetPlayState(kPlayStatePlaying);

    FrameData frame;
    Trace().clear();
    PlayableWalk prepare;
    prepare.callback = &PlayablePrepareCallback;
    // Lets the walk pass through an input of weight 0 as long as it is playing; the process walk
    // below leaves this unset.
    prepare.followPlaying = true;
    prepare.frame = &frame;
    prepare.Run(&root);
    // The silent node is reached with weight 0: not called, but its playing
    // leaf is still walked (with weight 0 as well).
    EXPECT_EQ(Joined(), "prepare:root prepare:heavy prepare:heavyLeaf");
    EXPECT_TRUE(prepare.threadSafe);

    Trace().clear();
    PlayableWalk process;
    process.callback = &PlayableProcessCallback;
    process.frame = &frame;
    process.Run(&root);
    EXPECT_EQ(Joined(), "process:root process:heavy process:heavyLeaf");

    // The silent input at full weight is called in both.
    ASSERT_TRUE(SetInputWeight(&root, 1, 1.0f));
    Trace().clear();
    prepare.Run(&root);
    // The walk is depth first in port order: the heavy leaf comes before the silent node, although
    // that is a direct input of the root.
    EXPECT_EQ(Joined(), "prepare:root prepare:heavy prepare:heavyLeaf prepare:silent prepare:silentLeaf");

    // A node that is not thread-safe makes the whole walk main-thread.
    silentLeaf.threadSafe = false;
    // One such leaf two levels down is enough. The same walk object reported true before, so the
    // result is worked out again on each run.
    prepare.Run(&root);
    EXPECT_FALSE(prepare.threadSafe);
}

TEST_F(PlayableGraph, TheTopologyHashFollowsPortsNotWeights)
{
    Node root("root"), a("a"), b("b");
    ASSERT_TRUE(ConnectPlayables(&a, &root, -1, -1));
    ASSERT_TRUE(ConnectPlayables(&b, &root, -1, -1));
    FrameData frame;
    PlayableWalk walk;
    walk.callback = &PlayablePrepareCallback;
    walk.followPlaying = true;
    walk.frame = &frame;
    walk.Run(&root);
    const uint64_t original = walk.hash;
    EXPECT_NE(original, 0u);
    // The weight changes but stays above zero, so the walk still reaches the same nodes.
    ASSERT_TRUE(SetInputWeight(&root, 0, 0.3f));
    // Run starts the hash afresh; were it carried over from the first run, the two values could
    // not be expected to match.
    walk.Run(&root);
    EXPECT_EQ(walk.hash, original) << "a weight is not topology";

    // The same inputs in the other order hash differently.
    Node swapped("swapped");
    // Both children already have their output on root, so connecting them here would be refused.
    // Two empty ports are appended instead and the children are written into the record directly,
    // in reverse order.
    ASSERT_TRUE(ConnectPlayables(nullptr, &swapped, -1, -1));
    ASSERT_TRUE(ConnectPlayables(nullptr, &swapped, -1, -1));
    swapped.Connections().inputs[0].playable = &b;
    swapped.Connections().inputs[1].playable = &a;
    walk.Run(&swapped);
    EXPECT_NE(walk.hash, original);

    // The port stays, now empty, so the hash has to reflect what a port holds and not just how
    // many ports there are.
    DisconnectInput(&root, 1);
    walk.Run(&root);
    EXPECT_NE(walk.hash, original);
}

TEST_F(PlayableGraph, UniqueIdsAreConsecutive)
{
    // Ids come from a counter shared by the whole process and other tests may have drawn from it,
    // so only the lower bound and the step of one are checked.
    const int32_t first = GeneratePlayableUniqueId();
    EXPECT_GE(first, 1);
    EXPECT_EQ(GeneratePlayableUniqueId(), first + 1);
}
} // namespace
