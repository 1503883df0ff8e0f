// Coroutines, send-message calls, engine messages to scripts, component
// queries and the GUI, render and audio hooks, on the script runtime this
// binary shares (ScriptHostTests.cpp starts it with the probe assembly).
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/ScriptHost/ScriptComponentQueries.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Runs as the body of a probe script's internal call, so the component that goes away is the one
// whose script is calling. A wrapper that leads to no component, or a component without a game
// object, is left alone.
void DestroyOwnGameObject(ScriptingObject* self)
{
    Component* component = ObjectCast<Component>(GetCachedPtrFromScriptingObject(self));
    if (component != nullptr && component->GetGameObjectPtr() != nullptr)
        DestroyGameObjectHierarchy(*component->GetGameObjectPtr());
}

// Needs a component whose transform has a parent; neither is tested for null. The parent is read
// before SetParent clears the link, and the child is detached first because destroying the parent
// takes its whole hierarchy along.
void DetachAndDestroyParent(ScriptingObject* self)
{
    Component* component = ObjectCast<Component>(GetCachedPtrFromScriptingObject(self));
    Transform* transform = component->GetGameObject().GetTransformComponent();
    Transform* parent = transform->GetParent();
    transform->SetParent(nullptr);
    DestroyGameObjectHierarchy(parent->GetGameObject());
}

// The time that delayed calls see through ReadClock. SetUp resets it and Frame moves it on, so
// waits depend on counted frames and not on real time.
DelayedCallTime g_Clock;
DelayedCallTime ReadClock()
{
    return g_Clock;
}

// The tests add probe scripts to game objects, send them something or run frames, and compare the
// trace the scripts left. TakeCalls returns what was recorded since the last take, so a test also
// calls it just to drop entries it doesn't want to compare.
class ScriptMessages : public ScriptSceneTest
{
protected:
    static void SetUpTestSuite()
    {
        // The suite set-up can run again in one process, for example with repeated test runs,
        // while these registrations are global to the process.
        static bool once = false;
        if (!once)
        {
            once = true;
            // Order matters: the registry comes first, then the script handler, and the handler
            // tables are built last from what is registered. The two internal calls must be in
            // place before a probe script first calls them.
            InitializeMessageRegistry();
            RegisterScriptBehaviourMessageHandler();
            BuildMessageHandlerTables();
            scripting::RegisterInternalCall("VelmoProbe.MessageEngine::DestroyOwnGameObject", reinterpret_cast<const void*>(&DestroyOwnGameObject));
            scripting::RegisterInternalCall("VelmoProbe.MessageEngine::DetachAndDestroyParent", reinterpret_cast<const void*>(&DetachAndDestroyParent));
        }
        ScriptSceneTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        // The clock is reset and installed before the base set-up, so whatever reads the time from
        // there on starts at zero.
        g_Clock = DelayedCallTime();
        GetDelayedCallTimeServices().clocks = &ReadClock;
        ScriptSceneTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the scene is torn down while the clock is still installed, and
        // only then is the pointer cleared.
        ScriptSceneTest::TearDown();
        GetDelayedCallTimeServices().clocks = nullptr;
    }

    // One frame's script steps in the player's order, one fixed step each.
    static void Frame()
    {
        // A frame is 1/60 second, and fixed and active time follow frame time exactly. Six frames
        // therefore move every clock by 0.1 seconds, which the tests on timed waits count on.
        g_Clock.frameCount += 1;
        g_Clock.frameTime += 1.0 / 60.0;
        g_Clock.fixedTime = g_Clock.frameTime;
        g_Clock.activeTime = g_Clock.frameTime;
        // This order is what the traces spell out. A fixed-step wait resumes between F and U, a
        // null yield between U and L, and an end-of-frame wait after L, as in "F;U;e0;L;e1;".
        CallDelayedCalls(kDelayedCallFrameStart);
        CallFixedBehaviourUpdate();
        CallDelayedCalls(kDelayedCallFixedStep);
        CallBehaviourUpdate();
        CallDelayedCalls(kDelayedCallAfterUpdate);
        CallLateBehaviourUpdate();
        // A second pass after the late update. A coroutine that yielded null in the first pass
        // must not resume here: YieldNull expects n0 in one frame and n1 in the next.
        CallDelayedCalls(kDelayedCallAfterUpdate);
        CallDelayedCalls(kDelayedCallEndOfFrame);
    }
    static ScriptingObject* Box(ScriptingClass* klass, void* value) { return scripting::BoxValue(klass, value); }
    static const CoreScriptingClasses& Core() { return GetScriptManagerPtr()->GetCoreClasses(); }
    // Calls a method on the behaviour's script object. The argument decides the look-up as well:
    // null asks for the version without parameters, a string for the one with a single parameter.
    static ScriptingObject* Invoke(ScriptBehaviour* behaviour, const char* method, const char* argument = nullptr)
    {
        ScriptingInvocation invocation(scripting::GetMethodByName(behaviour->GetClass(), method, argument != nullptr ? 1 : 0));
        invocation.object = behaviour->GetScriptObject();
        if (argument != nullptr)
            invocation.arguments.AddString(argument);
        return invocation.Invoke();
    }

};

TEST_F(ScriptMessages, SendMessageConvertsNumbersAndFallsBackToInvokeMember)
{
    GameObject& gameObject = NewGameObject("Basin");
    AddScript(gameObject, "NumberReceiver");
    int32_t seven = 7;
    float half = 2.5f;
    double third = -3.75;
    int64_t big = 40;
    struct Case
    {
        const char* method;
        ScriptingObject* argument;
        // The trace the receiver should leave; empty when no method body is to run.
        const char* calls;
        const char* error; // null: nothing logged
    };
    // Each row sends one boxed value to one method. The trace gives the parameter type and the
    // value that arrived: a boxed double -3.75 sent to TakeInt must show up as "int -3;", not -4.
    const Case cases[] = {
        {"TakeDouble", Box(Core().int32, &seven), "double 7;", nullptr},
        {"TakeDouble", Box(Core().single, &half), "double 2.5;", nullptr},
        {"TakeDouble", Box(Core().doubleClass, &third), "double -3.75;", nullptr},
        {"TakeFloat", Box(Core().doubleClass, &third), "float -3.75;", nullptr},
        {"TakeFloat", Box(Core().int32, &seven), "float 7;", nullptr},
        // Truncated toward zero.
        {"TakeInt", Box(Core().doubleClass, &third), "int -3;", nullptr},
        {"TakeInt", Box(Core().single, &half), "int 2;", nullptr},
        // No rule for a 64-bit integer: the reflection call widens it.
        {"TakeDouble", Box(Core().int64, &big), "double 40/reflection;", nullptr},
        {"TakeString", scripting::NewManagedString("comb"), "string comb;", nullptr},
        {"TakeObject", Box(Core().int32, &seven), "object 7;", nullptr},
        // A string for a double: through "InvokeMember", whose failure is logged.
        {"TakeDouble", scripting::NewManagedString("comb"), "", "MissingMethodException"},
        {"NoParameters", Box(Core().int32, &seven), "none;", nullptr},
        {"TakeInt", nullptr, "",
         "Failed to call function TakeInt of class NumberReceiver\nCalling function TakeInt with no parameters but the function requires 1."},
        {"TwoParameters", Box(Core().int32, &seven), "",
         "Failed to call function TwoParameters of class NumberReceiver\nCalling function TwoParameters with 1 parameter but the function "
         "requires 2."},
        {"Nothing", nullptr, "", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        // A new capture for each row, so the count of zero below speaks for this call alone.
        LogCapture log;
        const bool received = SendMessageToGameObject(gameObject, c.method, c.argument);
        // The result says whether a receiver was found, not whether the call worked. TakeInt
        // without an argument logs an error and still counts as received; just the unknown name
        // "Nothing" gives false.
        EXPECT_EQ(received, std::string(c.method) != "Nothing");
        EXPECT_EQ(TakeCalls(), core_string(c.calls));
        if (c.error != nullptr)
            EXPECT_TRUE(HasMessage(log, c.error)) << (log.GetEntries().empty() ? "" : log.GetEntries()[0].message.c_str());
        else
            EXPECT_EQ(log.GetCount(), 0u);
    }
}

TEST_F(ScriptMessages, SendMessageWalksComponentsAndStopsWhenTheGameObjectIsGone)
{
    GameObject& both = NewGameObject("Both");
    AddScript(both, "NumberReceiver");
    AddScript(both, "SecondReceiver");
    ScriptBehaviour* disabled = AddScript(both, "PingReceiver");
    // Still attached, but disabled, so the Ping below can show that the enabled state plays no
    // part here.
    disabled->SetEnabled(false);
    EXPECT_TRUE(SendMessageToGameObject(both, "NoParameters", nullptr));
    // Both receivers answer in the order they were added, so the walk does not stop at the first
    // match.
    EXPECT_EQ(TakeCalls(), core_string("none;second;"));
    // Disabled behaviours receive the call too.
    EXPECT_TRUE(SendMessageToGameObject(both, "Ping", nullptr));
    // SecondReceiver was added before PingReceiver, hence this order.
    EXPECT_EQ(TakeCalls(), core_string("second ping;ping;"));

    GameObject& doomed = NewGameObject("Doomed");
    AddScript(doomed, "SelfDestroyer");
    AddScript(doomed, "PingReceiver");
    EXPECT_TRUE(SendMessageToGameObject(doomed, "Ping", nullptr));
    // The first receiver destroys the game object during the call. The PingReceiver after it must
    // leave no "ping;", because the walk would otherwise go on over a freed component list. The
    // send still reports true for the call that was made.
    EXPECT_EQ(TakeCalls(), core_string("destroyer;"));

    // Created inactive: the send reaches no component and returns false, although a script with a
    // Ping method is attached.
    GameObject& sleeping = NewGameObject("Sleeping", false);
    AddScript(sleeping, "PingReceiver");
    EXPECT_FALSE(SendMessageToGameObject(sleeping, "Ping", nullptr));
    EXPECT_EQ(TakeCalls(), core_string(""));
}

TEST_F(ScriptMessages, SendMessageUpwardsReResolvesAncestorsAReceiverDestroyed)
{
    GameObject& root = NewGameObject("Root");
    GameObject& middle = NewGameObject("Middle", true, &root);
    GameObject& child = NewGameObject("Child", true, &middle);
    AddScript(root, "PingReceiver");
    AddScript(middle, "PingReceiver");
    AddScript(child, "ParentRemover");
    // The child leaves and destroys its parent; the root is still reached.
    EXPECT_TRUE(SendMessageUpwards(child, "Ping", nullptr));
    // Two ancestors have a PingReceiver but one "ping;" is expected. Middle is destroyed by the
    // child's own receiver, so the entry comes from Root. After that call the child's parent is
    // null, so the walk can't find Root by asking the child again.
    EXPECT_EQ(TakeCalls(), core_string("remover;ping;"));
    EXPECT_EQ(child.GetTransformComponent()->GetParent(), nullptr);
}

TEST_F(ScriptMessages, BroadcastSkipsEverythingBelowAnInactiveGameObject)
{
    GameObject& root = NewGameObject("Root");
    GameObject& off = NewGameObject("Off", false, &root);
    GameObject& below = NewGameObject("Below", true, &off);
    GameObject& on = NewGameObject("On", true, &root);
    AddScript(root, "PingReceiver");
    AddScript(off, "SecondReceiver");
    AddScript(below, "SecondReceiver");
    AddScript(on, "SecondReceiver");
    EXPECT_TRUE(BroadcastMessageToHierarchy(root, "Ping", nullptr));
    // Root gives "ping;" and On gives "second ping;". Below is active itself but hangs under the
    // inactive Off; had the walk gone in there, more "second ping;" entries would follow.
    EXPECT_EQ(TakeCalls(), core_string("ping;second ping;"));
}

TEST_F(ScriptMessages, ScriptCallsReachTheSendMessageFamily)
{
    GameObject& root = NewGameObject("Root");
    GameObject& child = NewGameObject("Child", true, &root);
    AddScript(root, "PingReceiver");
    // The child and the root have different receivers, so the trace tells which game object was
    // reached: "second ping;" is the child, "ping;" the root.
    ScriptBehaviour* sender = AddScript(child, "SecondReceiver");
    ScriptingObject* self = sender->GetScriptObject();
    for (const char* method : {"SendMessage", "SendMessageUpwards", "BroadcastMessage"})
    {
        SCOPED_TRACE(method);
        // The managed methods are looked up by name and parameter count; the version with two
        // parameters takes the message name and a value, here null.
        ScriptingInvocation invocation(scripting::GetMethodByName(FindEngineManagedClassByName("Component"), method, 2));
        invocation.object = self;
        invocation.arguments.AddString("Ping");
        invocation.arguments.AddObject(nullptr);
        invocation.Invoke();
        // The child has no children, so a broadcast from it reaches the same single receiver as a
        // plain send. The upwards form goes on to the root.
        EXPECT_EQ(TakeCalls(), core_string(std::string(method) == "SendMessageUpwards" ? "second ping;ping;" : "second ping;"));
    }
    ScriptingClass* gameObjectClass = FindEngineManagedClassByName("GameObject");
    ScriptingInvocation send(scripting::GetMethodByName(gameObjectClass, "SendMessage", 2));
    send.object = GetManagedWrapper(&root);
    send.arguments.AddString("Ping");
    send.arguments.AddObject(nullptr);
    send.Invoke();
    // A send on the root's game object stays there; the child's receiver adds nothing.
    EXPECT_EQ(TakeCalls(), core_string("ping;"));
    // The script-side finders of the game object.
    ScriptingInvocation find(scripting::GetMethodByName(gameObjectClass, "GetComponentInChildren", 2));
    find.object = GetManagedWrapper(&root);
    find.arguments.AddObject(scripting::GetTypeObjectOfClass(Probe("SecondReceiver")));
    find.arguments.AddBoolean(false);
    // Compares identity: the finder must return the very script object attached to the child, not
    // a second wrapper for it.
    EXPECT_EQ(find.Invoke(), self);
}

TEST_F(ScriptMessages, EngineMessagesReachScriptsThroughTheCatchAll)
{
    GameObject& gameObject = NewGameObject("Mirror");
    ScriptBehaviour* target = AddScript(gameObject, "MessageTarget");
    const MessageRegistry& registry = GetMessageRegistry();
    const int hit = registry.FindMessageIndex("OnControllerColliderHit");
    // The index goes straight into HandleNotification below, so a name the registry doesn't know
    // has to end the test here.
    ASSERT_GE(hit, 0);
    {
        LogCapture log;
        MessageData data;
        data.type = kMessageParamControllerColliderHit;
        data.scriptObject = scripting::NewManagedString("not a component");
        // Called directly on the behaviour to test the argument check by itself. A string is no
        // Component, so the method must not run and the mismatch is logged.
        target->HandleNotification(hit, data);
        EXPECT_EQ(TakeCalls(), core_string(""));
        EXPECT_TRUE(HasMessage(log, "OnControllerColliderHit couldn't be called because the expected parameter Component doesn't match String."));
        // Null fits any reference parameter, so this call goes through and the script sees null.
        data.scriptObject = nullptr;
        target->HandleNotification(hit, data);
        EXPECT_EQ(TakeCalls(), core_string("hit null;"));
        // A behaviour is itself a Component, so its own script object passes the check.
        data.scriptObject = target->GetScriptObject();
        target->HandleNotification(hit, data);
        EXPECT_EQ(TakeCalls(), core_string("hit MessageTarget;"));
    }
    // Through the game object: a message for enabled behaviours only skips a
    // disabled one; others still reach it, and an enumerator runs as a coroutine.
    target->SetEnabled(false);
    MessageData none;
    // The target is disabled, so this message is dropped without a trace.
    gameObject.SendEngineMessage(kOnWillRenderObject, none);
    EXPECT_EQ(TakeCalls(), core_string(""));
    // This one reaches the disabled target. The method's first part runs within the send, and what
    // follows its yield comes with the next Frame.
    gameObject.SendEngineMessage(kOnBecameVisible, none);
    EXPECT_EQ(TakeCalls(), core_string("visible;"));
    Frame();
    EXPECT_EQ(TakeCalls(), core_string("visible again;"));
    target->SetEnabled(true);
    gameObject.SendEngineMessage(kOnWillRenderObject, none);
    EXPECT_EQ(TakeCalls(), core_string("willRender;"));

    // The whole mask is compared, 0x91 in total, so an extra bit fails the test just as a missing
    // one does.
    EXPECT_EQ(target->GetNotificationMask(), 0x1u | 0x10u | 0x80u);
    // The game object answers for its components: the target has a method for the first message
    // and none for the second.
    EXPECT_TRUE(gameObject.WillHandleMessage(kOnBecameVisible));
    EXPECT_FALSE(gameObject.WillHandleMessage(kOnBecameInvisible));
}

TEST_F(ScriptMessages, CoroutineTiming)
{
    struct Case
    {
        const char* coroutine;
        // The full trace of each of the three frames after StartNext. F, U and L mark the fixed,
        // normal and late update; entries between them are coroutine steps.
        const char* frames[3];
        const char* log; // null: nothing logged
    };
    const Case cases[] = {
        // yield null: the next frame, after its Update.
        {"YieldNull", {"F;U;n0;L;", "F;U;n1;L;", "F;U;L;"}, nullptr},
        // the same frame's end-of-frame pass.
        {"EndOfFrame", {"F;U;e0;L;e1;", "F;U;L;", "F;U;L;"}, nullptr},
        // after the next fixed step.
        {"FixedStep", {"F;U;f0;L;", "F;f1;U;L;", "F;U;L;"}, nullptr},
        // a nested enumerator finishing at once: the outer resumes next frame.
        {"NestedQuick", {"F;U;q0;inner;L;", "F;U;q1;L;", "F;U;L;"}, nullptr},
        // a nested one that yields: the outer resumes inside its last step.
        {"NestedYielding", {"F;U;y0;i0;L;", "F;U;i1;y1;L;", "F;U;L;"}, nullptr},
        // a finished handle: resumes at once, in the same step.
        {"WaitForFinished", {"F;U;a0;w0;L;", "F;U;a1;w1;w2;L;", "F;U;L;"}, nullptr},
        // a second waiter logs and never resumes.
        {"TwoWaiters",
         {"F;U;x0;y0;L;", "F;U;L;", "F;U;slow;x1;L;"},
         "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!"},
        // a coroutine that throws ends; its waiter is released without resuming.
        {"WaitOnThrowing", {"F;U;th0;wt0;L;", "F;U;L;", "F;U;L;"}, "step failed"},
        // stopped while its value is read: not scheduled again.
        {"StoppedByCurrent", {"F;U;move0;L;", "F;U;L;", "F;U;L;"}, nullptr},
        // stopping all inside a step: the step finishes, nothing resumes.
        {"StopsAll", {"F;U;t0;t1;L;", "F;U;L;", "F;U;L;"}, nullptr},
    };
    // Other tests can leave records behind, so the check at the end compares with this number and
    // not with zero.
    const int recordsBefore = GetLiveCoroutineRecordCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.coroutine);
        GameObject& gameObject = NewGameObject(c.coroutine);
        ScriptBehaviour* timing = AddScript(gameObject, "Timing");
        // Runs one frame first and drops its trace, so anything that happens just once at the
        // start of a script's life stays out of the compared frames.
        Frame();
        TakeCalls();
        LogCapture log;
        // Nothing runs yet: the coroutine is started from the script's next Update, which is why
        // its first step stands after U in frame one.
        Invoke(timing, "StartNext", c.coroutine);
        for (const char* expected : c.frames)
        {
            Frame();
            EXPECT_EQ(TakeCalls(), core_string(expected));
        }
        if (c.log != nullptr)
            EXPECT_TRUE(HasMessage(log, c.log));
        else
            EXPECT_EQ(log.GetCount(), 0u) << log.GetEntries()[0].message.c_str();
        // Holds for the odd cases too: the second waiter, the one waiting on a throwing coroutine
        // and the stopped ones must all have left the list after three frames.
        EXPECT_TRUE(timing->GetActiveCoroutines().IsEmpty());
        // Removed before the next row, whose frames would otherwise carry this script's F, U and L
        // as well.
        DestroyGameObjectHierarchy(gameObject);
    }
    // What is left is held by script handles not finalized yet.
    ScriptingInvocation collect("ScriptHostProbe.dll", "VelmoProbe", "MessageEngine", "CollectGarbage");
    collect.Invoke();
    // The collection finalizes dead handles, but their records are freed only when the main thread
    // works through the pending releases. Without this step the count below would still include
    // them.
    ProcessPendingCoroutineReleases();
    EXPECT_EQ(GetLiveCoroutineRecordCount(), recordsBefore);
}

TEST_F(ScriptMessages, DeactivationStopsCoroutinesAndDisablingDoesNot)
{
    GameObject& gameObject = NewGameObject("Dryer");
    ScriptBehaviour* timing = AddScript(gameObject, "Timing");
    Frame();
    TakeCalls();
    // Started from native code, the coroutine runs up to its first yield at once: "s0;" is there
    // before any Frame.
    EXPECT_NE(timing->StartCoroutine("Seconds", nullptr), nullptr);
    EXPECT_EQ(TakeCalls(), core_string("s0;"));
    gameObject.SetActive(false);
    // The list is emptied by the deactivation itself, with no frame in between.
    EXPECT_TRUE(timing->GetActiveCoroutines().IsEmpty());
    // Six frames are 0.1 seconds, long enough for the wait to end; the disabled case further down
    // shows "s1;" after the same six.
    for (int i = 0; i < 6; ++i)
        Frame();
    // Activating again must not bring the stopped coroutine back, so six more frames are run and
    // searched for its second step.
    gameObject.SetActive(true);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(TakeCalls().find("s1"), core_string::npos);

    timing->StartCoroutine("Seconds", nullptr);
    // Disabling removes the updates but not the coroutine, so the whole trace is "s0;s1;" without
    // any F, U or L.
    timing->SetEnabled(false);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(TakeCalls(), core_string("s0;s1;"));

    LogCapture log;
    gameObject.SetActive(false);
    // An inactive game object refuses the start: the result is null and the log names both
    // coroutine and object.
    EXPECT_EQ(timing->StartCoroutine("YieldNull", nullptr), nullptr);
    EXPECT_TRUE(HasMessage(log, "Coroutine 'YieldNull' couldn't be started because the the game object 'Dryer' is inactive!"));
    gameObject.SetActive(true);
    // Active again, so the null here comes from the unknown method name, and the message is a
    // different one.
    EXPECT_EQ(timing->StartCoroutine("Missing", nullptr), nullptr);
    EXPECT_TRUE(HasMessage(log, "Coroutine 'Missing' couldn't be started!"));
}

TEST_F(ScriptMessages, StopCoroutineByNameAndByHandle)
{
    GameObject& gameObject = NewGameObject("Sink");
    ScriptBehaviour* timing = AddScript(gameObject, "Timing");
    Frame();
    TakeCalls();
    // Two running coroutines share a name. Stopping by name must end both, or the list checked
    // below would not be empty.
    timing->StartCoroutine("YieldNull", nullptr);
    timing->StartCoroutine("YieldNull", nullptr);
    ScriptingObject* handle = timing->StartCoroutine("EndOfFrame", nullptr);
    ASSERT_NE(handle, nullptr);
    TakeCalls();
    timing->StopCoroutine("YieldNull");
    // The handle is the managed object a script holds; the behaviour needs the native record
    // behind it.
    timing->StopCoroutineByHandle(GetCoroutineFromHandle(handle));
    EXPECT_TRUE(timing->GetActiveCoroutines().IsEmpty());
    Frame();
    Frame();
    // Two bare frames: neither the second step of YieldNull nor that of EndOfFrame appears.
    EXPECT_EQ(TakeCalls(), core_string("F;U;L;F;U;L;"));
}

TEST_F(ScriptMessages, ManyCoroutinesLeaveNoRecordAndNoHandle)
{
    GameObject& gameObject = NewGameObject("Salon");
    ScriptBehaviour* timing = AddScript(gameObject, "Timing");
    Frame();
    TakeCalls();
    ScriptingInvocation collect("ScriptHostProbe.dll", "VelmoProbe", "MessageEngine", "CollectGarbage");
    // The baseline is taken after a full collection and release, so garbage from earlier tests
    // can't vanish later and hide a leak here.
    collect.Invoke();
    ProcessPendingCoroutineReleases();
    const int records = GetLiveCoroutineRecordCount();
    // Garbage-collector handles are counted beside the records, since a coroutine could give back
    // one and leak the other.
    const int handles = scripting::GetLiveGCHandleCount();
    // Started and run in a frame of its own: the collector scans the stack
    // conservatively, and a handle left in a live frame would stay alive.
    [&]() __attribute__((noinline)) {
        // StartMany gets 10000 and 100, and the 100 frames after it must see every coroutine
        // finish.
        ScriptingInvocation start(scripting::GetMethodByName(timing->GetClass(), "StartMany", 2));
        start.object = timing->GetScriptObject();
        start.arguments.AddInt(10000);
        start.arguments.AddInt(100);
        start.Invoke();
        // Proves that the load was real: with more than 9000 extra records alive at this point,
        // the return to the baseline means something.
        EXPECT_GT(GetLiveCoroutineRecordCount(), records + 9000);
        for (int i = 0; i < 100; ++i)
            Frame();
    }();
    EXPECT_TRUE(timing->GetActiveCoroutines().IsEmpty());
    collect.Invoke();
    ProcessPendingCoroutineReleases();
    // Equality, not a limit: a single leaked record among 10000 fails the test.
    EXPECT_EQ(GetLiveCoroutineRecordCount(), records);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), handles);
}

TEST_F(ScriptMessages, FinalizingScriptGarbageFreesTheRecordsOfDeadHandles)
{
    // What the script host does before the runtime goes: finished
    // coroutines whose handles no collection has found yet give their
    // records back.
    GameObject& gameObject = NewGameObject("Comb");
    ScriptBehaviour* timing = AddScript(gameObject, "Timing");
    Frame();
    TakeCalls();
    // Cleans up first, in the same two steps as the final check, so the baseline holds no records
    // that are merely waiting for a collection.
    scripting::FinalizeScriptGarbage();
    ProcessPendingCoroutineReleases();
    const int records = GetLiveCoroutineRecordCount();
    {
        ScriptingInvocation start(scripting::GetMethodByName(timing->GetClass(), "StartMany", 2));
        start.object = timing->GetScriptObject();
        start.arguments.AddInt(1000);
        start.arguments.AddInt(10);
        start.Invoke();
    }
    // Ten frames match the second argument of StartMany, so all coroutines have finished and what
    // remains is kept by their handles.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(timing->GetActiveCoroutines().IsEmpty());
    // The call finds and finalizes the dead handles; the next line then frees the records those
    // finalizers queued.
    scripting::FinalizeScriptGarbage();
    ProcessPendingCoroutineReleases();
    EXPECT_EQ(GetLiveCoroutineRecordCount(), records);
    DestroyGameObjectHierarchy(gameObject);
}

TEST_F(ScriptMessages, AHandleFinalizedOffTheMainThreadIsFreedOnTheMainThread)
{
    GameObject& gameObject = NewGameObject("Towel");
    ScriptBehaviour* timing = AddScript(gameObject, "Timing");
    Frame();
    const int before = GetLiveCoroutineRecordCount();
    ScriptingObject* handle = timing->StartCoroutine("YieldNull", nullptr);
    ASSERT_NE(handle, nullptr);
    Coroutine* record = GetCoroutineFromHandle(handle);
    // The first step ran inside StartCoroutine, so a single frame resumes it and brings it to its
    // end.
    Frame();
    // Finished: kept only for its handle.
    EXPECT_EQ(record->done, 1);
    // Nothing running counts a reference any more, yet the record still exists and can be read,
    // because its handle has not been released.
    EXPECT_EQ(record->refCount, 0);
    EXPECT_EQ(GetLiveCoroutineRecordCount(), before + 1);
    // Plays the part of a finalizer thread. The release is made there and joined, yet the count
    // stays at before + 1: off the main thread it is only queued.
    std::thread finalizer([record] { Coroutine::ReleaseCoroutine(record); });
    finalizer.join();
    EXPECT_EQ(GetLiveCoroutineRecordCount(), before + 1);
    // Here, on the main thread, the queued release is carried out and the count drops back.
    ProcessPendingCoroutineReleases();
    EXPECT_EQ(GetLiveCoroutineRecordCount(), before);
    // The handle's own finalizer must not reach the freed record.
    *reinterpret_cast<Coroutine**>(reinterpret_cast<char*>(handle) + kScriptObjectHeaderSize) = nullptr;

    // Still running when its handle goes: the last release frees it.
    handle = timing->StartCoroutine("YieldNull", nullptr);
    // The second case turns the order round: the handle goes while the coroutine still waits for
    // its next frame.
    record = GetCoroutineFromHandle(handle);
    std::thread early([record] { Coroutine::ReleaseCoroutine(record); });
    early.join();
    *reinterpret_cast<Coroutine**>(reinterpret_cast<char*>(handle) + kScriptObjectHeaderSize) = nullptr;
    ProcessPendingCoroutineReleases();
    // The release has been processed, so the handle's claim is gone, but the record stays valid
    // while the coroutine runs. After the next Frame it is freed and must not be read.
    EXPECT_EQ(record->referencedByHandle, 0);
    Frame();
    EXPECT_EQ(GetLiveCoroutineRecordCount(), before);
}

TEST_F(ScriptMessages, ComponentQueryShapes)
{
    // Root has two children, the inactive Off and the active On; Deep is active itself but sits
    // under Off. The cases below use this to tell an object's own state from the state it gets
    // from its parents.
    GameObject& root = NewGameObject("Root");
    GameObject& off = NewGameObject("Off", false, &root);
    GameObject& deep = NewGameObject("Deep", true, &off);
    GameObject& on = NewGameObject("On", true, &root);
    ScriptBehaviour* rootMarker = AddScript(root, "Marker");
    ScriptBehaviour* rootOnly = AddScript(root, "RootOnly");
    ScriptBehaviour* offMarker = AddScript(off, "Marker");
    ScriptBehaviour* deepMarker = AddScript(deep, "DeepMarker");
    ScriptBehaviour* onMarker = AddScript(on, "OtherMarker");
    auto type = [](const char* nameSpace, const char* name) {
        ScriptingClass* klass = FindManagedClass("", nameSpace, name);
        EXPECT_NE(klass, nullptr) << name;
        return scripting::GetTypeObjectOfClass(klass);
    };
    struct Case
    {
        const char* what;
        GameObject* start;
        ScriptingObject* type;
        bool recursive;
        bool includeInactive;
        // With recursive set, 0 searches down through the children and 1 up through the parents.
        // The cases that aren't recursive pass 0.
        int direction;
        ScriptingObject* expected;
    };
    // Take the last two rows, both starting at Deep and going up. Without inactive objects, Deep
    // and Off are passed over and Root's Marker is found; with them, Deep's own DeepMarker matches
    // first because it derives from Marker.
    const Case cases[] = {
        {"ScriptBehaviour is the engine class 114", &root, type("VelmoEngine", "ScriptBehaviour"), false, true, 0, rootMarker->GetScriptObject()},
        {"Transform", &root, type("VelmoEngine", "Transform"), false, true, 0, GetManagedWrapper(root.GetTransformComponent())},
        {"an interface a behaviour implements", &root, type("VelmoProbe", "IMark"), false, true, 0, rootMarker->GetScriptObject()},
        {"an interface nobody implements", &root, type("VelmoProbe", "IUnused"), false, true, 0, nullptr},
        {"a base script class finds the derived one", &deep, type("VelmoProbe", "Marker"), false, true, 0, deepMarker->GetScriptObject()},
        {"children skip an inactive child's subtree", &root, type("VelmoProbe", "DeepMarker"), true, false, 0, nullptr},
        {"children with inactive ones", &root, type("VelmoProbe", "DeepMarker"), true, true, 0, deepMarker->GetScriptObject()},
        {"an active child", &root, type("VelmoProbe", "OtherMarker"), true, false, 0, onMarker->GetScriptObject()},
        {"an inactive start object is still searched", &off, type("VelmoProbe", "Marker"), true, false, 0, offMarker->GetScriptObject()},
        {"parents skip inactive objects and go on up", &deep, type("VelmoProbe", "Marker"), true, false, 1, rootMarker->GetScriptObject()},
        {"parents with inactive ones", &deep, type("VelmoProbe", "Marker"), true, true, 1, deepMarker->GetScriptObject()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ComponentQuery query;
        query.gameObject = c.start;
        query.type = c.type;
        query.recursive = c.recursive;
        query.includeInactive = c.includeInactive;
        query.direction = c.direction;
        // Expected values are the script objects or wrappers themselves, so a match is the same
        // object and not merely one of the right class.
        EXPECT_EQ(FindComponentsForScript(query), c.expected);
    }

    ComponentQuery all;
    all.gameObject = &root;
    all.type = type("VelmoProbe", "Marker");
    all.firstOnly = false;
    all.recursive = true;
    all.includeInactive = true;
    ScriptingObject* array = FindComponentsForScript(all);
    // Root, Off and Deep give three. On has an OtherMarker, which is no Marker and is left out.
    // Deep comes last since the search visits a parent before its child.
    ASSERT_EQ(scripting::GetManagedArrayLength(array), 3u);
    EXPECT_EQ(scripting::GetObjectClass(array), scripting::GetArrayClass(Probe("Marker"), 1));
    EXPECT_EQ(scripting::GetManagedArrayReference(array, 2), deepMarker->GetScriptObject());
    // The same search with a plain Component array as the result; without this setting the array
    // has the element type that was asked for.
    all.typedArray = false;
    EXPECT_EQ(scripting::GetObjectClass(FindComponentsForScript(all)), scripting::GetArrayClass(FindEngineManagedClassByName("Component"), 1));

    // The fast path must return the same objects as the full query, for an engine class and for a
    // script class.
    EXPECT_EQ(FindComponentFastPath(root, type("VelmoEngine", "Transform")), GetManagedWrapper(root.GetTransformComponent()));
    EXPECT_EQ(FindComponentFastPath(root, type("VelmoProbe", "RootOnly")), rootOnly->GetScriptObject());

    // Refilling a list with a 16-element backing array.
    EXPECT_EQ(scripting::ManagedStringToString(Invoke(rootMarker, "RefillList")),
              core_string("same length 16 count 3 cleared 13 version +1 first Transform"));

    LogCapture log;
    ComponentQuery nullType;
    nullType.gameObject = &root;
    // Starts as a value that isn't null, so the last check can pass only if the invocation really
    // returned null.
    ScriptingObject* result = reinterpret_cast<ScriptingObject*>(1);
    {
        // Raised into a script; from native code it stays pending, so run it through a probe call.
        ScriptingInvocation call(scripting::GetMethodByName(FindEngineManagedClassByName("GameObject"), "GetComponentInParent", 1));
        call.object = GetManagedWrapper(&root);
        call.arguments.AddObject(nullptr);
        // Keeps the exception on the invocation for the checks below.
        call.logException = false;
        result = call.Invoke();
        // The message is read from this object next, so the test can't go on without it.
        ASSERT_NE(call.exception, nullptr);
        ScriptExceptionInfo info;
        ExtractScriptExceptionInfo(call.exception, info);
        EXPECT_NE(info.message.find("Type cannot be null."), core_string::npos) << info.message.c_str();
    }
    EXPECT_EQ(result, nullptr);
}

TEST_F(ScriptMessages, MethodLookUpsByName)
{
    ScriptingClass* child = Probe("ClosedChild");
    ScriptingClass* base = scripting::GetClassParent(child);
    ScriptingClass* behaviour = FindEngineManagedClassByName("ScriptBehaviour");
    ASSERT_NE(base, nullptr);
    // Turns a found method into the class that declares it and passes null through, so a failed
    // look-up shows as a mismatch and not as a crash.
    auto declaredIn = [](ScriptingMethod* method) { return method != nullptr ? scripting::GetMethodClass(method) : nullptr; };
    // The count of -1 leaves the number of parameters open. The child has a Tick with parameters
    // and its base one without: the open search stops at the child, the one for no parameters goes
    // on to the base.
    EXPECT_EQ(declaredIn(scripting::FindMethodWithFlags(child, "Tick", -1, 0)), child);
    EXPECT_EQ(declaredIn(scripting::FindMethodWithFlags(child, "Tick", -1, kSearchNoParameters)), base);
    // Limited to the child class, the search can't reach the base's Tick and finds nothing.
    EXPECT_EQ(scripting::FindMethodWithFlags(child, "Tick", -1, kSearchNoParameters | kSearchThisClassOnly), nullptr);
    // Shared is static, so asking for static methods finds it and asking for instance methods does
    // not.
    EXPECT_EQ(declaredIn(scripting::FindMethodWithFlags(child, "Shared", -1, kSearchStaticOnly)), child);
    EXPECT_EQ(scripting::FindMethodWithFlags(child, "Shared", -1, kSearchInstanceOnly), nullptr);
    EXPECT_EQ(scripting::FindMethodWithFlags(nullptr, "Tick", -1, 0), nullptr);
    // The stop class itself is not searched.
    EXPECT_EQ(declaredIn(FindMethodUpTo("Tick", child, behaviour)), child);
    // Start and stop are the same class, so nothing is searched although that class has a Tick.
    EXPECT_EQ(FindMethodUpTo("Tick", base, base), nullptr);
    EXPECT_EQ(FindMethodUpTo("Invoke", child, behaviour), nullptr);

    // Required components: the class's own first, then its bases'.
    ScriptingObject* required = GetRequiredComponentTypes(Probe("NeedsMore"));
    // The order is part of the result, and the names are compared by position below.
    ASSERT_EQ(scripting::GetManagedArrayLength(required), 3u);
    const char* expected[] = {"RootOnly", "OtherMarker", "Transform"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_STREQ(scripting::GetClassName(scripting::GetClassFromTypeObject(scripting::GetManagedArrayReference(required, i))), expected[i]);
    // A class without requirements gives null and not an empty array, so callers have to test for
    // it.
    EXPECT_EQ(GetRequiredComponentTypes(Probe("Marker")), nullptr);
    // Adding the behaviour adds what it requires (a script class needs its script asset).
    ScriptAsset* script = CreateScriptAssetForClass(Probe("OtherMarker"));
    GameObject& needy = NewGameObject("Needy");
    AddScript(needy, "NeedsOther");
    EXPECT_NE(FindComponentFastPath(needy, scripting::GetTypeObjectOfClass(Probe("OtherMarker"))), nullptr);
    // The game object goes first, while the asset its added component was created from still
    // exists.
    DestroyGameObjectHierarchy(needy);
    DeleteObject(script);
}

TEST_F(ScriptMessages, ComponentByTypeName)
{
    GameObject& gameObject = NewGameObject("Chair");
    ScriptBehaviour* marker = AddScript(gameObject, "Marker");
    ScriptBehaviour* other = AddScript(gameObject, "OtherMarker");
    EXPECT_EQ(GetComponentByTypeName(gameObject, "Transform"), GetManagedWrapper(gameObject.GetTransformComponent()));
    EXPECT_EQ(GetComponentByTypeName(gameObject, ""), nullptr);
    // Without a script asset: matched by the full class name of an attached behaviour.
    EXPECT_EQ(GetComponentByTypeName(gameObject, "VelmoProbe.OtherMarker"), other->GetScriptObject());
    // The bare class name finds nothing while no script asset exists, even though the component is
    // attached; the full name above did find it.
    EXPECT_EQ(GetComponentByTypeName(gameObject, "OtherMarker"), nullptr);
    // With an asset for the class, the bare name works. It is deleted at the end so that later
    // tests don't find it.
    ScriptAsset* script = CreateScriptAssetForClass(Probe("Marker"));
    EXPECT_EQ(GetComponentByTypeName(gameObject, "Marker"), marker->GetScriptObject());
    DeleteObject(script);
}

// The name test matches exactly the name GetScriptFullClassName builds: with
// and without a script asset, near misses in every part refused.
TEST_F(ScriptMessages, FullClassNameTestMatchesTheBuiltName)
{
    GameObject& gameObject = NewGameObject("Chair");
    ScriptBehaviour* other = AddScript(gameObject, "OtherMarker");
    // The right name and near misses: a missing or doubled part, one letter less or more, another
    // separator, another case, a trailing line break.
    const char* const names[] = {"VelmoProbe.OtherMarker", "OtherMarker", "", ".OtherMarker", "VelmoProbe.",
                                 "VelmoProbe.OtherMarke", "VelmoProbe.OtherMarkerX", "VelmoProbeXOtherMarker",
                                 "VelmoProbe..OtherMarker", "velmoProbe.OtherMarker", "VelmoProbe.OtherMarker\n"};
    // Compares with the name built at that moment instead of fixed answers, so one list serves
    // both states. The lambda captures by reference and tests whichever behaviour "other" points
    // to when it is called.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const core_string built = other->GetScriptFullClassName();
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            EXPECT_EQ(other->HasScriptFullClassName(name), built == name);
        }
    };
    // Pins down one answer outright; the comparison in check would also hold if both functions
    // agreed on a wrong name.
    EXPECT_TRUE(other->HasScriptFullClassName("VelmoProbe.OtherMarker"));
    check("class only");
    // A behaviour naming a script asset is named by the asset.
    ScriptAsset* script = CreateScriptAssetForClass(Probe("OtherMarker"));
    GameObject& second = NewGameObject("Stool");
    // From here on, check looks at this second behaviour.
    other = AddScript(second, "OtherMarker");
    // Names the asset while keeping the script object the behaviour already has.
    other->SetScript(script->GetInstanceID(), other->GetScriptObject());
    ASSERT_EQ(other->GetScriptAsset(), script);
    check("script asset");
    // The behaviour refers to the asset, so it is destroyed first.
    DestroyGameObjectHierarchy(second);
    DeleteObject(script);
}

// Test doubles of the modules that call the hooks.
class RecordingGUIModule : public ScriptGUIModule
{
public:
    // The 6 is just a value to recognize: the test expects it back from GetGUIMode.
    int GetGUIModeForClass(ScriptingClass* klass) override { return klass != nullptr ? 6 : 0; }
    void AddGUIListNode(BehaviourListNode& node) override
    {
        // The node leaves any list it is in, then forms a ring with the head. The ring holds one
        // node at a time, which is enough for the single behaviour in the test.
        node.Unlink();
        node.previous = node.next = &m_Head;
        m_Head.previous = m_Head.next = &node;
    }
    int CallOnGUI(int third, void* state, int first, int second, ScriptingMethod* method, uint8_t, InstanceID id) override
    {
        // The third number arrives first in the parameter list, so the text puts them back in
        // order: DoGUI(1, 2, 3) must read "1 2 3 state".
        m_Arguments = FormatString("%d %d %d %s", first, second, third, state != nullptr ? "state" : "none");
        ScriptingInvocationNoArgs invocation(method);
        // The behaviour comes only as an instance ID and must still be alive, since the result of
        // the look-up is used directly.
        invocation.object = FindObjectInMap(id)->GetScriptObject();
        invocation.Invoke();
        return 42;
    }
    core_string m_Arguments;
    // The node of a behaviour points at this head, so the behaviour has to leave the list before
    // the module goes out of scope.
    BehaviourListNode m_Head;
};

class RecordingAudioModule : public ScriptAudioModule
{
public:
    void* CreateScriptFilter(ScriptBehaviour&) override
    {
        ++m_Created;
        // The address of a plain int serves as the filter; the caller just passes it back.
        return &m_Filter;
    }
    // A foreign pointer adds 100, so the expected total of 1 proves both a single release and the
    // right filter.
    void ReleaseScriptFilter(void* filter) override { m_Released += filter == &m_Filter ? 1 : 100; }
    // One byte past the filter, so this pointer and the one from GetFilterDSPSide can be told
    // apart by address.
    void* GetFilterDSP(void* filter) override { return static_cast<char*>(filter) + 1; }
    void* GetFilterDSPSide(void* filter) override { return filter; }
    void SetDSPBypass(void* dsp, bool bypass) override { m_Bypass = dsp == reinterpret_cast<char*>(&m_Filter) + 1 ? (bypass ? 1 : 0) : -2; }
    int m_Filter = 0;
    int m_Created = 0;
    int m_Released = 0;
    // Stays -1 until the first call, then 0 or 1 for the bypass state, or -2 if the wrong pointer
    // came in.
    int m_Bypass = -1;
};

class RecordingRenderModule : public ScriptRenderModule
{
public:
    void AddRenderObjectNode(BehaviourListNode& node) override
    {
        node.Unlink();
        node.previous = node.next = &m_Head;
        m_Head.previous = m_Head.next = &node;
    }
    // Adding counts up and removing counts down, so zero means that no filter is attached.
    void AddImageFilter(Component&, const ScriptImageFilter&) override { ++m_Filters; }
    void RemoveImageFilter(Component&, const ScriptImageFilter&) override { --m_Filters; }
    BehaviourListNode m_Head;
    int m_Filters = 0;
};

TEST_F(ScriptMessages, GUIRenderAndAudioHooks)
{
    RecordingGUIModule gui;
    RecordingAudioModule audio;
    RecordingRenderModule render;
    // Set before the script is added, because the behaviour joins the lists and gets its audio
    // filter as it is added. The modules are locals, so the pointers are cleared again before the
    // test returns.
    SetScriptGUIModule(&gui);
    SetScriptAudioModule(&audio);
    SetScriptRenderModule(&render);
    GameObject& gameObject = NewGameObject("Stage");
    ScriptBehaviour* user = AddScript(gameObject, "GUIUser");
    EXPECT_TRUE(user->IsInGUIList());
    EXPECT_TRUE(user->IsInRenderObjectList());
    EXPECT_EQ(user->GetGUIMode(), 6);
    EXPECT_EQ(audio.m_Created, 1);
    EXPECT_EQ(audio.m_Bypass, 0);
    // No camera on the game object: no image filter.
    EXPECT_EQ(render.m_Filters, 0);
    TakeCalls();

    // The first call of any kind runs Start first.
    EXPECT_EQ(user->DoGUI(1, 2, 3), 42);
    EXPECT_EQ(TakeCalls(), core_string("Start;OnGUI;"));
    EXPECT_EQ(gui.m_Arguments, core_string("1 2 3 state"));
    // Two calls give the same pointer, so the state is kept and not made anew each time.
    EXPECT_EQ(user->GetGUIState(), user->GetGUIState());
    user->CallRenderObject();
    EXPECT_EQ(TakeCalls(), core_string("OnRenderObject;"));
    ScriptBehaviour::RenderImageFilter(user, nullptr, nullptr);
    EXPECT_EQ(TakeCalls(), core_string("OnRenderImage null;"));
    // The expected address is the filter itself, which is what GetFilterDSPSide returns, and not
    // the one-byte offset from GetFilterDSP.
    EXPECT_EQ(user->GetAudioFilterDSP(), &audio.m_Filter);

    // Disabled: out of the lists, the audio filter stays, bypassed.
    user->SetEnabled(false);
    EXPECT_FALSE(user->IsInGUIList());
    EXPECT_FALSE(user->IsInRenderObjectList());
    EXPECT_EQ(audio.m_Bypass, 1);
    EXPECT_EQ(audio.m_Released, 0);
    user->SetEnabled(true);
    gameObject.SetActive(false);
    // Called directly on a behaviour whose game object is inactive: the script must not run, even
    // though it is enabled.
    user->CallRenderObject();
    EXPECT_EQ(TakeCalls(), core_string(""));
    gameObject.SetActive(true);
    // Destroyed while the modules are still installed, so the filter is released through the audio
    // module and the nodes leave both list heads.
    DestroyObjectChecked(user);
    EXPECT_EQ(audio.m_Released, 1);
    // Still one: disabling, enabling and the change of the active state reused the first filter.
    EXPECT_EQ(audio.m_Created, 1);

    SetScriptGUIModule(nullptr);
    SetScriptAudioModule(nullptr);
    SetScriptRenderModule(nullptr);
    LogCapture log;
    // Added with no modules set: it joins no GUI list and the log says why.
    ScriptBehaviour* stripped = AddScript(gameObject, "GUIUser");
    EXPECT_FALSE(stripped->IsInGUIList());
    EXPECT_NE(log.GetConsoleText().find("OnGUI function detected on ScriptBehaviour, but not called, because IMGUI module is stripped.\n"),
              core_string::npos);
    // Without a GUI module the call returns 0 instead of the module's result.
    EXPECT_EQ(stripped->DoGUI(1, 2, 3), 0);
}
}
