// Script playables under the director: which script callbacks a class has,
// what the director passes them, and their release, on the runtime this
// binary shares (ScriptHostTests.cpp starts it).
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"

namespace
{
// Lets a test keep a player as a local: it goes at the end of the test body, before TearDown
// deletes the manager it played under.
class PlayableTestPlayer : public DirectorPlayer
{
public:
    PlayableTestPlayer() : DirectorPlayer(kMemDirector) {}
    // Runs while the object is still a whole PlayableTestPlayer, before the base destructor
    // starts.
    ~PlayableTestPlayer() override { CleanupDirectorPlayer(); }
};

// Gives each test a director manager of its own, so live nodes and callback indices start afresh,
// while the script runtime and its log are shared by the whole process.
class ScriptPlayables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Previous = GetDirectorManagerPtr();
        m_Manager = new DirectorManager();
        SetDirectorManager(m_Manager);
        // Taking the log also empties it, so entries left by an earlier test cannot show up in
        // this one's first comparison.
        TakeLog();
    }
    void TearDown() override
    {
        // Objects a test has already disposed are disposed again here, so a second Dispose must
        // not throw.
        for (ScriptingObject* object : m_Objects)
            Dispose(object);
        // Dispose only queues the native node; this stage run drains the queue, and without it the
        // live list below would not be empty.
        m_Manager->RunStage(0);
        EXPECT_TRUE(m_Manager->GetLiveScriptPlayables().empty());
        // The global pointer is put back before the delete, so it never names a freed manager.
        SetDirectorManager(m_Previous);
        delete m_Manager;
        // Freed last, because the raw pointers in m_Objects rely on these handles while Dispose
        // runs.
        for (ScriptingGCHandle handle : m_Handles)
            scripting::FreeGCHandle(handle);
    }

    // A new script playable of the probe class, kept alive for the test.
    ScriptingObject* Make(const char* className)
    {
        // Allocation alone runs no script code; the constructor call that follows is what gives
        // the object its node.
        ScriptingObject* object = scripting::NewManagedObject(Probe(className));
        scripting::CallDefaultConstructorLogged(object);
        m_Handles.push_back(scripting::NewGCHandle(object));
        m_Objects.push_back(object);
        return object;
    }
    static Playable* NodeOf(ScriptingObject* object)
    {
        // The native pointer is read as the first field after the object header, so the script
        // class must keep it there. It is null once the object has let go of its node.
        return *reinterpret_cast<Playable**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize);
    }
    static void Dispose(ScriptingObject* object)
    {
        // The lookup climbs the parent classes, so a Dispose declared on a base class is found
        // too.
        ScriptingInvocation invocation(scripting::GetMethodByName(scripting::GetObjectClass(object), "Dispose", 0));
        invocation.object = object;
        invocation.Invoke();
        EXPECT_EQ(invocation.exception, nullptr);
    }
    static core_string TakeLog()
    {
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "PlayableLog", "Take");
        return scripting::ManagedStringToString(invocation.Invoke());
    }

    DirectorManager* m_Manager = nullptr;
    DirectorManager* m_Previous = nullptr;
    // Raw pointers in native memory, which keep nothing alive by themselves; m_Handles does that.
    std::vector<ScriptingObject*> m_Objects;
    std::vector<ScriptingGCHandle> m_Handles;
};

TEST_F(ScriptPlayables, AClassIsLookedUpOnceAndOneWithoutCallbacksIsCachedAsNone)
{
    Playable* plain = NodeOf(Make("PlainPlayable"));
    Playable* frame = NodeOf(Make("FramePlayable"));
    Playable* again = NodeOf(Make("FramePlayable"));
    Playable* derived = NodeOf(Make("DerivedFramePlayable"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetScriptCallbacksIndex(), -1);
    EXPECT_TRUE(plain->IsThreadSafe()) << "no script method to call";
    EXPECT_GE(frame->GetScriptCallbacksIndex(), 1);
    EXPECT_FALSE(frame->IsThreadSafe());
    EXPECT_EQ(again->GetScriptCallbacksIndex(), frame->GetScriptCallbacksIndex()) << "the class map answers";
    EXPECT_GE(derived->GetScriptCallbacksIndex(), 1);
    const PlayableScriptCallbacks* callbacks = m_Manager->GetScriptCallbacks(frame->GetScriptCallbacksIndex());
    ASSERT_NE(callbacks, nullptr);
    EXPECT_NE(callbacks->methods[kPlayableScriptPrepareFrame], nullptr);
    EXPECT_NE(callbacks->methods[kPlayableScriptProcessFrame], nullptr);
    EXPECT_EQ(callbacks->methods[kPlayableScriptOnSetTime], nullptr) << "the base class's empty method is not one";
    // m_Objects[0] is the PlainPlayable made first; asking again for its class must still give -1.
    EXPECT_EQ(m_Manager->LookUpScriptCallbacks(scripting::GetObjectClass(m_Objects[0])), -1);
}

TEST_F(ScriptPlayables, TheDirectorPassesTheFrameDataAndTheCustomData)
{
    ScriptingObject* rootObject = Make("FramePlayable");
    ScriptingObject* childObject = Make("FramePlayable");
    ScriptingField* name = scripting::GetFieldByName(Probe("FramePlayable"), "name");
    ASSERT_NE(name, nullptr);
    // The offset counts from the start of the object, header included, and the store goes through
    // the collector's write barrier.
    scripting::SetManagedFieldReference(rootObject, scripting::GetFieldOffset(name), scripting::NewManagedString("root"));
    scripting::SetManagedFieldReference(childObject, scripting::GetFieldOffset(name), scripting::NewManagedString("child"));
    ASSERT_TRUE(ConnectPlayables(NodeOf(childObject), NodeOf(rootObject), -1, -1));
    PlayableTestPlayer player;
    player.Play(NodeOf(rootObject), scripting::NewManagedString("salon"));
    // Play prepares the graph once by itself, consumer before input, and processes nothing yet.
    EXPECT_EQ(TakeLog(), core_string("prepare root 0 0 0 1;prepare child 0 0 0 1"));
    EXPECT_FALSE(player.GetBinding()->prepareInJob) << "script nodes prepare on the main thread";

    m_Manager->AdvanceFrameTime(0.5, 0.5, 2.0f);
    m_Manager->RunStage(2);
    // Every prepare comes before the first process. The numbers after the name are the count of
    // advances, the time, the time before this advance and the third argument of AdvanceFrameTime.
    EXPECT_EQ(TakeLog(), core_string("prepare root 1 0.5 0 2;prepare child 1 0.5 0 2;process root 1 salon;process child 1 salon"));
    m_Manager->AdvanceFrameTime(0.25, 0.25, 1.0f);
    m_Manager->RunStage(2);
    // The steps add up: 0.5 + 0.25 gives 0.75, with 0.5 now the earlier time, and the last number
    // falls back from 2 to 1.
    EXPECT_EQ(TakeLog(), core_string("prepare root 2 0.75 0.5 1;prepare child 2 0.75 0.5 1;process root 2 salon;process child 2 salon"));
    player.Stop();
}

TEST_F(ScriptPlayables, TimeAndStateReachInputsBehindAClassWithoutThoseCallbacks)
{
    ScriptingObject* root = Make("PrepareOnlyPlayable");
    ScriptingObject* leaf = Make("TimeKeepingPlayable");
    ASSERT_TRUE(ConnectPlayables(NodeOf(leaf), NodeOf(root), -1, -1));
    NodeOf(root)->SetTime(3.0);
    NodeOf(root)->SetPlayState(kPlayStatePaused);
    // Both entries come from the leaf: the root has no callback for either change but still hands
    // them on.
    EXPECT_EQ(TakeLog(), core_string("time 3;state Paused"));
    EXPECT_EQ(NodeOf(leaf)->GetPlayState(), kPlayStatePaused);
}

TEST_F(ScriptPlayables, ANodeMadeFromAScriptClassHoldsItsNewObjectUntilReleased)
{
    // The count covers the whole process, so the test compares against a baseline and not against
    // zero.
    const int handles = scripting::GetLiveGCHandleCount();
    // This node is made from the native side and is not in m_Objects, so the test must release it
    // itself or TearDown finds it still live.
    Playable* node = VELMO_NEW(Playable, kMemDirector)(Probe("FramePlayable"));
    ScriptingObject* object = node->GetScriptObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(scripting::GetObjectClass(object), Probe("FramePlayable"));
    EXPECT_EQ(NodeOf(object), node) << "the script side sees its node";
    EXPECT_GE(node->GetScriptCallbacksIndex(), 1);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), handles + 1);
    m_Manager->RunStage(0);
    ASSERT_EQ(m_Manager->GetLiveScriptPlayables().size(), 1u);
    m_Manager->QueuePlayableRelease(node);
    m_Manager->RunStage(0);
    EXPECT_TRUE(m_Manager->GetLiveScriptPlayables().empty());
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), handles) << "the release frees the strong handle";
    EXPECT_EQ(NodeOf(object), nullptr) << "and the object no longer names the freed node";
}

TEST_F(ScriptPlayables, ADisposedPlayableIsDestroyedAtTheNextStageRun)
{
    ScriptingObject* parent = Make("FramePlayable");
    ScriptingObject* child = Make("PlainPlayable");
    ASSERT_TRUE(ConnectPlayables(NodeOf(child), NodeOf(parent), -1, -1));
    m_Manager->RunStage(2);
    EXPECT_EQ(m_Manager->GetLiveScriptPlayables().size(), 2u);
    Dispose(child);
    EXPECT_EQ(NodeOf(child), nullptr) << "the script side lets go at once";
    EXPECT_NE(NodeOf(parent)->GetInput(0), nullptr) << "destroyed only at the drain";
    m_Manager->RunStage(2);
    EXPECT_EQ(m_Manager->GetLiveScriptPlayables().size(), 1u);
    // The connection made with -1 for both ports had landed at input 0, which is now empty.
    EXPECT_EQ(NodeOf(parent)->GetInput(0), nullptr) << "the destroyed node left its consumer";

    // The director's clean-up releases every script playable and empties their handles.
    m_Manager->CleanUp();
    EXPECT_TRUE(m_Manager->GetLiveScriptPlayables().empty());
    // The parent was never disposed by script, so its pointer was cleared from the native side;
    // TearDown then disposes an object without a node.
    EXPECT_EQ(NodeOf(parent), nullptr);
}
} // namespace
