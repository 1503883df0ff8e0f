// Remote calls, state serialization and network instantiation into C#
// scripts, with the script runtime running: a process of its own, since the
// runtime starts once.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScripts.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Networking/Tests/NetworkPump.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/Tests/ScriptTestRuntime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
constexpr uint64_t kRemoteTime = 123456789; // seconds 123456.789
// The same time as the text scripts report, because the probe's record is compared as a string. It
// has to change together with kRemoteTime.
const char* const kRemoteSeconds = "123456.789";

// Brings up the engine's classes and the script runtime once for the whole process. The order is
// fixed: classes are registered, then initialized, then post-initialized, and the script runtime
// starts last, on top of them.
class NetworkScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        // The animation's network provider is made here, as at engine start.
        PostInitializeAllClasses();
        InitializeManagerContextClassIDs();
        ASSERT_TRUE(m_Runtime.Start("NetworkScriptTests", VELMO_ENGINE_ASSEMBLY_DIR, NETWORK_SCRIPT_PROBE_ASSEMBLY, nullptr));
    }
    void TearDown() override { m_Runtime.Stop(); }

private:
    ScriptTestRuntime m_Runtime;
};
// Registered while globals are initialized, so it is in place before the tests run. The test
// framework takes ownership of the environment, which is why nothing here deletes it.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new NetworkScriptEnvironment);

// An event sink that drops what it is given. The tests here watch scripts through Seen() and the
// server through its own state, so the manager's events are not recorded.
void NoEvents(const EngineMessage&, MessageData&) {}

// Returns the text the probe's scripts have recorded so far, empty if none has run since the last
// reset. This is how the tests learn that a script method was invoked and with which values.
std::string Seen()
{
    ScriptingInvocation invocation("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Seen", "All");
    return scripting::ManagedStringToString(invocation.Invoke()).c_str();
}

// The record lives on the script side and the runtime outlasts each test, so text from an earlier
// test or case would otherwise satisfy a wait at once.
void ResetSeen()
{
    ScriptingInvocation invocation("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Seen", "Reset");
    invocation.Invoke();
}

// A call payload: the view identifier and the mode bits.
netkit::BitStream CallHeader(const NetworkViewID& id, uint8_t mode)
{
    netkit::BitStream payload;
    id.Write(payload);
    // The mode sits in the low three bits of the byte, so 6 is written as 110. What follows need
    // not start on a byte boundary, and for that reason the tests compare the length in bits as
    // well as the bytes.
    payload.WriteBits(&mode, 3, true);
    return payload;
}

// Writes the arguments in the order the script method reads them: an integer, a float, a text and
// three vector components. The text "Move 7 2.5 hi 1" expected by the tests depends on these
// values.
void WriteMoveParameters(netkit::BitStream& payload)
{
    payload.Write<int32_t>(7);
    payload.Write<float>(2.5f);
    netkit::EncodeText("hi", netkit::kMaxTextLength, payload);
    for (float component : {1.0f, 0.0f, 0.0f})
        payload.Write<float>(component);
}

std::vector<uint8_t> Bytes(const netkit::BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// What the last call a raw peer ran carried.
struct CapturedCall
{
    std::vector<uint8_t> payload;
    // The exact length. The payload vector is rounded up to whole bytes and cannot show a
    // difference of a few bits.
    uint32_t bits = 0;
    bool hasTime = false;
    uint64_t time = 0;
};
// A global because the handler is registered as a plain function and has no fixture to write to. A
// test that captures twice has to reset it in between, or the second check could pass on the first
// call's data.
CapturedCall g_Captured;
void Capture(netkit::RPCParameters* parameters)
{
    g_Captured.bits = parameters->numberOfBitsOfData;
    // Rounds up to whole bytes: 35 bits give (35 + 7) / 8 = 5. The bytes are copied so the test
    // can examine them after the handler has returned.
    g_Captured.payload.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    g_Captured.hasTime = parameters->hasRemoteTime;
    g_Captured.time = parameters->remoteTime;
}

// Owns the game objects and managers of one test. Raw peers play the other machines, with the pump
// moving packets between them and the managers, whose list is inherited from NetworkPump.
class NetworkScriptTest : public testing::Test, public NetworkPump
{
protected:
    void SetUp() override
    {
        ResetSeen();
        g_Captured = CapturedCall();
        // Managers read their time from this clock, so each test starts from zero whatever the
        // previous one left.
        g_NetworkTestNow = 0.0;
    }
    void TearDown() override
    {
        // Objects go first, while the managers still exist. Each pointer must still be alive here,
        // so a test in which a script or a parent destroys an object has to take it out of the
        // list.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectChecked(gameObject);
        // The slot is emptied before the managers are destroyed, so the context does not keep a
        // pointer to one that is gone.
        SetManagerInContext(kNetworkManagerSlot, nullptr);
        for (NetworkManager* manager : m_Managers)
        {
            manager->Disconnect(0, true);
            DestroySingleObject(manager);
        }
        m_Managers.clear();
    }

    NetworkManager* MakeManager()
    {
        NetworkManager* manager =
            static_cast<NetworkManager*>(ProduceObject(kClassNetworkManager, 0, kMemNetwork, kCreateObjectDefault));
        manager->SetEventSink(&NoEvents);
        manager->SetRealtimeSource(&NetworkTestNow);
        // The newest manager becomes the one in the context, replacing any made earlier in the
        // same test.
        SetManagerInContext(kNetworkManagerSlot, manager);
        m_Managers.push_back(manager);
        return manager;
    }
    NetworkManager* StartServer()
    {
        NetworkManager* server = MakeManager();
        EXPECT_TRUE(server->InitializeServer(8, 0));
        // No state passes unless a test runs one.
        server->SetSendRate(0.0f);
        return server;
    }

    // A game object with a network view (identifier id) and the probe's scripts.
    NetworkView* MakeScripted(const char* name, std::initializer_list<const char*> classes, const NetworkViewID& id)
    {
        // The component names end with a null pointer, which the variadic call needs to find the
        // end of its list.
        GameObject* gameObject = CreateGameObject(name, "Transform", "NetworkView", nullptr);
        m_Objects.push_back(gameObject);
        // Scripts are attached in list order. The test with "First" and "Second" relies on this to
        // know which of them is tried first.
        for (const char* className : classes)
        {
            ScriptingClass* klass = FindManagedClass("NetworkScriptProbe.dll", "VelmoNetworkProbe", className);
            EXPECT_NE(klass, nullptr) << className;
            core_string error;
            EXPECT_NE(AddComponentWithRules(*gameObject, kClassScriptBehaviour, klass, &error), nullptr) << error.c_str();
        }
        NetworkView* view = static_cast<NetworkView*>(gameObject->FindComponentDerivedFrom(kClassNetworkView));
        // Sets the identifier directly, without going through the manager. Tests that pass an
        // unassigned one call AssignViewID on the server afterwards.
        view->SetViewIDRaw(id);
        return view;
    }

    // Sends a call from a raw peer with the fixed time attached. That makes the sender's time
    // predictable, so it can be checked exactly both in a relayed packet and in what a script
    // reports.
    bool Call(netkit::Peer& raw, const netkit::SystemAddress& to, const char* name, const netkit::BitStream& payload)
    {
        netkit::RPCSendOptions options;
        options.includeTimestamp = true;
        options.timestamp = kRemoteTime;
        return raw.RPC(name, &payload, netkit::kHighPriority, netkit::kReliableOrdered, 0, to, false, options);
    }

    // The next call packet a raw peer receives, run through its handlers.
    bool RunNextCall(netkit::Peer& raw)
    {
        const RawPacket packet = NextRawPacket(raw);
        // An empty packet means that nothing arrived, and it is ruled out before its data is used.
        // A null result from the handler counts as success, so the peer must have registered the
        // call's name beforehand.
        return !packet.data.empty() &&
               raw.HandleRPCPacket(packet.data.data(), static_cast<uint32_t>(packet.data.size()), packet.from) == nullptr;
    }

    // A new player joins and the server runs a state pass: the first state
    // message the player receives.
    bool JoinAndReadTheFirstPassState(NetworkManager* server, netkit::Peer& player, StateMessage& sent)
    {
        // The player joins before the pass so that the pass has someone to send to. The rate is
        // raised because StartServer set it to 0.
        JoinRaw(player, server);
        server->SetSendRate(15.0f);
        StatePass(server);
        return ParseStateMessage(NextRawPacket(player).data, sent);
    }

    // Destroyed by TearDown in the order they were added.
    std::vector<GameObject*> m_Objects;
};

// Follows one call through its four effects: it runs on the server, reaches the other player
// unchanged, does not return to its caller, and is kept for players who join later.
TEST_F(NetworkScriptTest, ABufferedCallToOthersIsRelayedBufferedUnderItsCallerAndInvokedOnTheServer)
{
    NetworkManager* server = StartServer();
    server->SetDebugLevel(1);
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();
    netkit::Peer caller, other;
    JoinRaw(caller, server);
    JoinRaw(other, server);
    other.RegisterAsRemoteProcedureCall("Move", &Capture);

    // Mode 6 is the buffered call to others. The same mode is used by the removal test to fill the
    // buffer.
    netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 6);
    WriteMoveParameters(payload);
    ASSERT_TRUE(Call(caller, to, "Move", payload));
    ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
    EXPECT_EQ(Seen(), "Move 7 2.5 hi 1");

    ASSERT_TRUE(RunNextCall(other));
    // The relayed call must match bit for bit and keep the caller's time, not the time at which
    // the server passed it on.
    EXPECT_EQ(g_Captured.bits, payload.GetNumberOfBitsUsed());
    EXPECT_EQ(g_Captured.payload, Bytes(payload));
    EXPECT_TRUE(g_Captured.hasTime);
    EXPECT_EQ(g_Captured.time, kRemoteTime);
    // An empty result after a short wait is the expected outcome: the caller is not among the
    // others.
    EXPECT_TRUE(NextRawPacket(caller, 200).data.empty());

    ASSERT_EQ(server->GetBufferedRPCs().size(), 1u);
    // The caller joined first and is therefore player 1. The buffer names it as the owner although
    // the server did the relaying, and removal by player depends on that.
    EXPECT_EQ(server->GetBufferedRPCs()[0].playerID, 1);
    EXPECT_EQ(server->GetBufferedRPCs()[0].name, "Move");
    EXPECT_EQ(server->GetBufferedRPCs()[0].viewID, NetworkViewID::Scene(1));

    // A later player gets the buffered call after its init reply.
    netkit::Peer late;
    // The handler is registered before joining because the buffered call follows directly after
    // the init reply.
    late.RegisterAsRemoteProcedureCall("Move", &Capture);
    g_Captured = CapturedCall();
    JoinRaw(late, server);
    ASSERT_TRUE(RunNextCall(late));
    EXPECT_EQ(g_Captured.payload, Bytes(payload));
}

// Tries removal from three sides: another player, who is refused; the server, which clears
// everything; and the caller, who may remove its own calls.
TEST_F(NetworkScriptTest, BufferedCallsAreRemovedByTheServerOrByTheirOwnCallerOnly)
{
    NetworkManager* server = StartServer();
    server->SetDebugLevel(1);
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();
    netkit::Peer caller, other;
    JoinRaw(caller, server);
    JoinRaw(other, server);
    // An ASSERT in here leaves the lambda and not the test. A failed send is still noticed,
    // because each use is followed by a wait for the buffer to reach the expected size.
    auto buffer = [&](int calls) {
        for (int i = 0; i < calls; ++i)
        {
            netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 6);
            WriteMoveParameters(payload);
            ASSERT_TRUE(Call(caller, to, "Move", payload));
        }
    };
    auto removeMessage = [](int32_t player) {
        netkit::BitStream message;
        message.Write<uint8_t>(kMsgRemoveRPCs);
        message.Write<int32_t>(player);
        // An unassigned view and a mask with all bits set do not narrow the request: the server's
        // own removal below passes the same values and clears calls buffered under scene view 1.
        NetworkViewID::Unassigned().Write(message);
        message.Write<uint32_t>(0xFFFFFFFFu);
        return message;
    };
    buffer(2);
    ASSERT_TRUE(PumpUntil([&] { return server->GetBufferedRPCs().size() == 2; }));

    LogCapture log;
    // The other player names player 1, whose calls these are. Both must still be buffered once the
    // refusal has been logged.
    ASSERT_TRUE(SendBytes(other, to, removeMessage(1)));
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("only a player's own calls can be removed") == 1; }));
    EXPECT_EQ(server->GetBufferedRPCs().size(), 2u);

    server->RemoveRPCs(-1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    EXPECT_TRUE(server->GetBufferedRPCs().empty());
    EXPECT_EQ(log.CountMessage("2 RPC function were removed with RemoveRPC"), 1u);

    buffer(1);
    ASSERT_TRUE(PumpUntil([&] { return server->GetBufferedRPCs().size() == 1; }));
    // Sent by a player this time, with -1 in place of a player number. The one buffered call is
    // the sender's own, so the request is granted.
    ASSERT_TRUE(SendBytes(caller, to, removeMessage(-1)));
    ASSERT_TRUE(PumpUntil([&] { return server->GetBufferedRPCs().empty(); }));
    EXPECT_EQ(log.CountMessage("1 RPC function were removed with RemoveRPC"), 1u);
}

// Two scripts on one object share a method name but declare different parameters. A mismatch in
// the first must not end the call.
TEST_F(NetworkScriptTest, AServerOnlyCallRunsOnTheServerAndASecondScriptRunsWhenTheFirstCannotReadIt)
{
    NetworkManager* server = StartServer();
    MakeScripted("Pair", {"First", "Second"}, NetworkViewID::Scene(2));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();
    netkit::Peer caller, other;
    JoinRaw(caller, server);
    JoinRaw(other, server);
    other.RegisterAsRemoteProcedureCall("Both", &Capture);

    // Mode 0 is the call meant for the server alone, here with a single integer as its argument.
    netkit::BitStream payload = CallHeader(NetworkViewID::Scene(2), 0);
    payload.Write<int32_t>(5);
    LogCapture log;
    ASSERT_TRUE(Call(caller, to, "Both", payload));
    ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
    // The second script still reads 5, so the failed attempt on the first must not have used up
    // the arguments.
    EXPECT_EQ(Seen(), "Second 5");
    EXPECT_EQ(log.CountContaining("parameters didn't match the function declaration. 'Both' of 'First'"), 1u);
    // The other player has registered the name and would receive a relayed call, so silence here
    // means that none was sent.
    EXPECT_TRUE(NextRawPacket(other, 200).data.empty());
    EXPECT_TRUE(server->GetBufferedRPCs().empty());
}

// A targeted call carries a set bit and a player number after the mode. The server consumes both
// and forwards the rest, and the receiver knows from the clear bit that the call is its own to
// run.
TEST_F(NetworkScriptTest, ATargetedCallIsPassedOnWithItsTargetBitClearAndOnlyFromAListedPlayer)
{
    NetworkManager* server = StartServer();
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();
    netkit::Peer caller, target, stranger;
    JoinRaw(caller, server);
    JoinRaw(target, server); // player 2
    target.RegisterAsRemoteProcedureCall("Move", &Capture);

    netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 3);
    payload.Write1();
    // The number of the player meant to run the call, here the second to join.
    payload.Write<int32_t>(2);
    WriteMoveParameters(payload);
    ASSERT_TRUE(Call(caller, to, "Move", payload));
    ASSERT_TRUE(RunNextCall(target));
    // The forwarded form keeps the mode, has a 0 bit in place of the 1 and no player number, so it
    // is 32 bits shorter than what the caller sent.
    netkit::BitStream expected = CallHeader(NetworkViewID::Scene(1), 3);
    expected.Write0();
    WriteMoveParameters(expected);
    EXPECT_EQ(g_Captured.bits, expected.GetNumberOfBitsUsed());
    EXPECT_EQ(g_Captured.payload, Bytes(expected));
    // The server passes the call on without running it, although it has the same view and script.
    EXPECT_EQ(Seen(), "");

    // A connection that never joined cannot have calls passed on.
    ASSERT_TRUE(stranger.Startup(0, 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.1", to.port, "", 0));
    // The acceptance has to arrive before the call is sent. Being connected is as far as this peer
    // gets: it sends no init message and so is not a listed player.
    ASSERT_EQ(NextRawPacket(stranger).data, std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted});
    LogCapture log;
    // The payload is the one that was relayed for the caller, so the refusal depends on the sender
    // and not on the content.
    ASSERT_TRUE(Call(stranger, to, "Move", payload));
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("Refused to relay RPC 'Move'") == 1; }));
    EXPECT_TRUE(NextRawPacket(target, 200).data.empty());
}

// The receiving half of the previous test: a raw peer plays the server and sends the form a server
// forwards, with the bit clear and no player number.
TEST_F(NetworkScriptTest, ACallWithItsTargetBitClearIsInvokedOnTheClient)
{
    NetworkManager* client = MakeManager();
    netkit::Peer server;
    ServeRaw(server, client, 1, 1);
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 3);
    payload.Write0();
    WriteMoveParameters(payload);
    ASSERT_TRUE(Call(server, client->GetPeer().GetInternalID(), "Move", payload));
    ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
    EXPECT_EQ(Seen(), "Move 7 2.5 hi 1");
}

// Each case sends one call whose arguments either fit the script method, and then show up in
// Seen(), or do not fit, and then give one log line and no invocation.
TEST_F(NetworkScriptTest, ParametersAreReadByTheirDeclaredTypes)
{
    NetworkManager* server = StartServer();
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();
    netkit::Peer caller;
    JoinRaw(caller, server);
    // The expected text for an empty array: 0 elements, sent by player 1, at the fixed time in
    // seconds.
    const std::string takeSeen = std::string("Take 0 from 1 at ") + kRemoteSeconds;
    struct Case
    {
        const char* name;
        const char* method;
        std::function<void(netkit::BitStream&)> write;
        std::string seen;
        // Null for a case that should run. Otherwise a part of the log line expected, in which
        // case Seen() must stay empty.
        const char* logged;
    };
    // An array is its element count followed by the elements. A count of 0 is valid. A count of
    // -1, or of 1000 with a single integer behind it, has to be rejected because the payload
    // cannot supply the elements.
    const Case cases[] = {
        {"empty array", "Take", [](netkit::BitStream& s) { s.Write<int32_t>(0); }, takeSeen, nullptr},
        {"negative count", "Take", [](netkit::BitStream& s) { s.Write<int32_t>(-1); }, "", "parameters didn't match"},
        {"count beyond the payload", "Take", [](netkit::BitStream& s) { s.Write<int32_t>(1000); s.Write<int32_t>(1); }, "",
         "parameters didn't match"},
        {"bools, quaternion and player", "Flags",
         [](netkit::BitStream& s) {
             s.Write<int32_t>(2);
             const uint8_t flags[2] = {1, 0};
             // The booleans of the array take one byte each, after the 32-bit count.
             s.WriteBytes(flags, 2);
             for (float component : {0.0f, 0.0f, 0.0f, 1.0f})
                 s.Write<float>(component);
             s.Write<int32_t>(3);
         },
         "Flags 2 1 3", nullptr},
        {"method without the attribute", "Unmarked", [](netkit::BitStream& s) { s.Write<int32_t>(1); }, "",
         "does not have the RPC attribute"},
        {"no script has the method", "Missing", [](netkit::BitStream& s) { s.Write<int32_t>(1); }, "",
         "does not exist in any script attached to'Target'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetSeen();
        // The name is registered even for "Missing", which no script has, so that the failure
        // examined is the search through the scripts and not an unknown call name.
        NetworkManager::RegisterScriptRPCName(c.method, 0);
        netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 0);
        c.write(payload);
        LogCapture log;
        ASSERT_TRUE(Call(caller, to, c.method, payload));
        if (c.logged != nullptr)
        {
            // Waiting for the log line first shows that the call has been dealt with. An empty
            // record before that point would prove nothing.
            EXPECT_TRUE(PumpUntil([&] { return log.CountContaining(c.logged) == 1; }));
            EXPECT_EQ(Seen(), "");
        }
        else
            EXPECT_TRUE(PumpUntil([&] { return Seen() == c.seen; })) << Seen();
    }
}

// What the calls found in the loaded assemblies goes with them: a method
// first looked at while the engine assembly was not loaded (no RPC attribute
// class, no NetworkPlayer) is read again once the assemblies are back.
TEST_F(NetworkScriptTest, MethodsLookedUpBeforeAnAssemblyLoadAreLookedUpAgainAfterIt)
{
    ScriptingClass* callerClass = FindClassInLoadedAssemblies("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Caller");
    ASSERT_NE(callerClass, nullptr);
    // A copy of the list, needed to put the images back after the list has been emptied below.
    const dynamic_array<ScriptingImage*> images = GetLoadedScriptImages();
    // As the script manager does before it loads assemblies again.
    RunScriptingClassReleaseCallbacks();
    // Only the list of images is emptied. The class pointer found above is still used for the
    // lookup that follows.
    SetLoadedScriptImages(dynamic_array<ScriptingImage*>());
    ScriptingMethod* later = FindScriptMethod(callerClass, "Later");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(GetRPCMethodTraits(later).hasAttribute) << "the attribute's class is not loaded";
    // Drops what was remembered while the list was empty. Without this, the answer that the method
    // has no attribute could survive the return of the images.
    RunScriptingClassReleaseCallbacks();
    SetLoadedScriptImages(images);
    RunScriptingClassAfterLoadCallbacks();

    // The same method pointer comes back, so the different traits below come from reading the
    // method again and not from looking at another method.
    EXPECT_EQ(FindScriptMethod(callerClass, "Later"), later);
    const RPCMethodTraits traits = GetRPCMethodTraits(later);
    EXPECT_TRUE(traits.hasAttribute);
    EXPECT_TRUE(traits.takesMessageInfo);
    NetworkManager* server = StartServer();
    MakeScripted("Target", {"Caller"}, NetworkViewID::Scene(1));
    netkit::Peer caller;
    JoinRaw(caller, server);
    // The rest is an end-to-end check: with the traits read again, a real call must reach the
    // method and deliver its argument.
    NetworkManager::RegisterScriptRPCName("Later", 0);
    netkit::BitStream payload = CallHeader(NetworkViewID::Scene(1), 0);
    payload.Write<int32_t>(3);
    ASSERT_TRUE(Call(caller, server->GetPeer().GetInternalID(), "Later", payload));
    EXPECT_TRUE(PumpUntil([] { return Seen() == "Later 3"; })) << Seen();
}

// Sends a state from the owning player into a script, then checks that the server's own pass sends
// the value the script kept.
TEST_F(NetworkScriptTest, AScriptsStateCarriesTheSendersTimeInSeconds)
{
    NetworkManager* server = StartServer();
    NetworkView* view = MakeScripted("Synced", {"Synced"}, NetworkViewID::Unassigned());
    GameObject& gameObject = view->GetGameObject();
    view->SetObserved(PPtr<Component>(gameObject.FindComponentDerivedFrom(kClassScriptBehaviour)));
    netkit::Peer owner;
    JoinRaw(owner, server); // player 1, batches 1 and 2
    // Identifier 60 lies in player 1's batches, which makes the sender below the owner whose
    // states the server accepts.
    server->AssignViewID(*view, NetworkViewID::Allocated(60));

    netkit::BitStream message = MakeStateMessage(kMsgStateUpdateInitial, view->GetViewID(), kRemoteTime);
    StateRecord record;
    {
        // The last argument selects the direction, false to write and true to read. The null base
        // means the state is packed whole and not as a delta.
        StatePacker packer(message, &record, nullptr, 0, false);
        int32_t value = 42;
        packer.Serialize(value);
    }
    ASSERT_TRUE(SendBytes(owner, server->GetPeer().GetInternalID(), message));
    ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
    EXPECT_EQ(Seen(), std::string("state 42 at ") + kRemoteSeconds + " from 1");

    // The server's own pass serializes the script's value for the owner's peers.
    netkit::Peer watcher;
    StateMessage sent;
    ASSERT_TRUE(JoinAndReadTheFirstPassState(server, watcher, sent));
    EXPECT_EQ(sent.identifier, kMsgStateUpdateInitial);
    StateRecord received;
    StatePacker reader(sent.values, &received, nullptr, 0, true);
    // Starts at 0, so 42 can come only from the message.
    int32_t value = 0;
    reader.Serialize(value);
    EXPECT_EQ(value, 42);
}

TEST_F(NetworkScriptTest, AViewDestroyedByAScriptDuringAStatePassIsLeftOutOfIt)
{
    NetworkManager* server = StartServer();
    NetworkView* destroyer = MakeScripted("Destroyer", {"ChildDestroyer"}, NetworkViewID::Unassigned());
    NetworkView* victim = MakeScripted("Victim", {"Synced"}, NetworkViewID::Unassigned());
    // Each view observes its script, so a state pass runs script code, and that code can destroy
    // objects while the pass is under way.
    for (NetworkView* view : {destroyer, victim})
        view->SetObserved(PPtr<Component>(view->GetGameObject().FindComponentDerivedFrom(kClassScriptBehaviour)));
    // The victim goes with its parent at the end, unless the script takes it first.
    victim->GetGameObject().GetTransformComponent()->SetParent(destroyer->GetGameObject().GetTransformComponent());
    // Removes the victim, which was added last. Its parent now destroys it, and leaving it in the
    // list would destroy it twice.
    m_Objects.pop_back();
    server->AssignViewID(*destroyer, NetworkViewID::Allocated(60));
    server->AssignViewID(*victim, NetworkViewID::Allocated(61));
    // The destroyer's view comes first: its script destroys the victim before
    // the pass reaches it, and only the destroyer's state leaves.
    netkit::Peer watcher;
    StateMessage sent;
    ASSERT_TRUE(JoinAndReadTheFirstPassState(server, watcher, sent));
    EXPECT_EQ(sent.viewID, NetworkViewID::Allocated(60));
    EXPECT_TRUE(NextRawPacket(watcher, 200).data.empty());
    // Confirms that the script did destroy the child, so the missing second message is not simply
    // a view with nothing to send.
    EXPECT_EQ(destroyer->GetGameObject().GetTransformComponent()->GetChildCount(), 0);

    // The next pass runs over the views left.
    StatePass(server);
    EXPECT_TRUE(NextRawPacket(watcher, 200).data.empty()); // unchanged: nothing to send
}

// Packing a delta against the last state sent reads that state while the
// script writes: a script destroying its own view midway leaves the rest of
// the packing reading a record that still exists, and nothing of the view leaves.
TEST_F(NetworkScriptTest, AViewDestroyingItselfWhileItsDeltaIsPackedSendsNothing)
{
    NetworkManager* server = StartServer();
    NetworkView* view = MakeScripted("Self", {"SelfDestroyer"}, NetworkViewID::Unassigned());
    view->SetObserved(PPtr<Component>(view->GetGameObject().FindComponentDerivedFrom(kClassScriptBehaviour)));
    ASSERT_EQ(view->GetStateSynchronization(), 1) << "delta states against the last one sent";
    server->AssignViewID(*view, NetworkViewID::Allocated(60));
    netkit::Peer watcher;
    StateMessage sent;
    // The first pass sends a full state and stores it. The script's destruction is wanted in the
    // second pass, when that stored state is the base being read.
    ASSERT_TRUE(JoinAndReadTheFirstPassState(server, watcher, sent));
    EXPECT_EQ(sent.identifier, kMsgStateUpdateInitial);
    ASSERT_FALSE(view->GetLastSentState().empty()) << "the base the next delta is packed against";
    // The number is taken now because the object's pointer must not be used after the script has
    // destroyed it. Looking the number up later tells whether the object still exists.
    const InstanceID gameObject = view->GetGameObject().GetInstanceID();
    m_Objects.pop_back(); // the script takes it

    StatePass(server);
    EXPECT_EQ(DereferenceInstanceID(gameObject), nullptr);
    EXPECT_TRUE(NextRawPacket(watcher, 200).data.empty());
    // The views left (none) run the next pass as usual.
    StatePass(server);
    EXPECT_TRUE(NextRawPacket(watcher, 200).data.empty());
}

// A legacy clip of the given name with one position curve.
AnimationClip* MakeClip(const char* name)
{
    // The caller owns the clip and has to destroy it, since it is not entered in the fixture's
    // lists.
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    Vector3Curve curve;
    // Two keys move x from 0 to 2 over two seconds.
    KeyframeVector3 first(0.0f, Vector3f(0, 0, 0)), last(2.0f, Vector3f(2, 0, 0));
    curve.curve.m_Curve.push_back(first);
    curve.curve.m_Curve.push_back(last);
    clip->GetPositionCurves().push_back(curve);
    clip->SetName(name);
    clip->SetLegacy(true);
    // Done after the keys are added, so that a range worked out earlier is not kept for the new
    // curve.
    clip->ClearCachedRange();
    return clip;
}

// Here the view observes an animation and not a script. A state goes in from the owner, is applied
// to the animation, and is read back from what the server sends to a second player.
TEST_F(NetworkScriptTest, LegacyAnimationStatesTravelThroughTheAnimationsProvider)
{
    NetworkManager* server = StartServer();
    GameObject* gameObject = CreateGameObject("Animated", "Transform", "NetworkView", "Animation", nullptr);
    m_Objects.push_back(gameObject);
    Animation& animation = *static_cast<Animation*>(gameObject->FindComponentExactClassID(kClassAnimation));
    AnimationClip* clips[2] = {MakeClip("B"), MakeClip("A")};
    for (AnimationClip* clip : clips)
        animation.AddClip(clip);
    auto* view = static_cast<NetworkView*>(gameObject->FindComponentDerivedFrom(kClassNetworkView));
    view->SetObserved(PPtr<Component>(&animation));
    netkit::Peer owner, watcher;
    JoinRaw(owner, server); // player 1: 50-149
    server->AssignViewID(*view, NetworkViewID::Allocated(60));

    // The owner's states, in the animation's state order.
    netkit::BitStream message = MakeStateMessage(kMsgStateUpdateInitial, view->GetViewID());
    {
        StateRecord record;
        StatePacker packer(message, &record, nullptr, 0, false);
        bool enabled[2] = {false, true};
        float weights[2] = {0.5f, 1.0f}, times[2] = {0.0f, 0.25f};
        // For each state the order is enabled, weight, time. The reading loop further down has to
        // make the same calls in the same order, since the values are told apart by position
        // alone.
        for (int i = 0; i < 2; ++i)
        {
            packer.Serialize(enabled[i]);
            packer.Serialize(weights[i], 0.01f);
            packer.Serialize(times[i], 0.01f);
        }
    }
    ASSERT_TRUE(SendBytes(owner, server->GetPeer().GetInternalID(), message));
    // State 1 becoming enabled is the sign that the message was applied. The null test covers the
    // time before the state exists.
    ASSERT_TRUE(PumpUntil([&] { return animation.GetStateAtIndex(1) != nullptr && animation.GetStateAtIndex(1)->GetEnabled(); }));
    EXPECT_FALSE(animation.GetStateAtIndex(0)->GetEnabled());
    // The value 0.5 has an exact float form, so plain equality holds here and again after the
    // second trip.
    EXPECT_EQ(animation.GetStateAtIndex(0)->GetWeight(), 0.5f);

    // Passed on to the other players as the provider reads them.
    JoinRaw(watcher, server);
    server->SetSendRate(15.0f);
    StatePass(server);
    StateMessage sent;
    ASSERT_TRUE(ParseStateMessage(NextRawPacket(watcher).data, sent));
    StateRecord received;
    StatePacker reader(sent.values, &received, nullptr, 0, true);
    // The starting values are the opposite of those expected, so a read that leaves them untouched
    // fails the checks.
    bool enabled[2] = {true, false};
    float weight[2] = {0, 0}, time[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
        reader.Serialize(enabled[i]);
        reader.Serialize(weight[i], 0.01f);
        reader.Serialize(time[i], 0.01f);
    }
    EXPECT_TRUE(reader.ReadOk());
    EXPECT_FALSE(enabled[0]);
    EXPECT_TRUE(enabled[1]);
    EXPECT_EQ(weight[0], 0.5f);
    // TearDown destroys the game object but not the clips, which are not in its list.
    for (AnimationClip* clip : clips)
        DestroySingleObject(clip);
}

// Sends the built-in instantiate call by hand and checks that the script on the new object is told
// the sender and the sending time.
TEST_F(NetworkScriptTest, ANetworkInstantiatedScriptHearsWhoSentItAndWhen)
{
    NetworkManager* server = StartServer();
    GameObject* prefab = CreateGameObject("Prefab", "Transform", "NetworkView", nullptr);
    m_Objects.push_back(prefab);
    ScriptingClass* spawned = FindManagedClass("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Spawned");
    ASSERT_NE(AddComponentWithRules(*prefab, kClassScriptBehaviour, spawned, nullptr), nullptr);
    GUID guid;
    guid.data[0] = 1;
    guid.data[1] = 2;
    guid.data[2] = 3;
    guid.data[3] = 4;
    // The server finds the prefab through this map. The payload below repeats the same four words,
    // 1 to 4, and a different word would leave the call without a prefab.
    server->GetAssetToPrefab()[guid] = PPtr<GameObject>(prefab);
    netkit::Peer owner;
    JoinRaw(owner, server);

    netkit::BitStream payload;
    payload.Write<int32_t>(0);
    for (uint32_t word : guid.data)
        payload.Write<uint32_t>(word);
    payload.Write<uint8_t>(255);
    // Seven floats: three zeros, then 0, 0, 0, 1, the identity rotation.
    for (float component : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        payload.Write<float>(component);
    // The number of view identifiers that follow. The prefab has one NetworkView, so there is one,
    // and 70 lies in the range of player 1, the sender.
    payload.Write<int32_t>(1);
    NetworkViewID::Allocated(70).Write(payload);
    ASSERT_TRUE(Call(owner, server->GetPeer().GetInternalID(), "__RPCNetworkInstantiate", payload));
    ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
    EXPECT_EQ(Seen(), std::string("spawned from 1 at ") + kRemoteSeconds);
    NetworkView* clone = server->FindNetworkView(NetworkViewID::Allocated(70));
    ASSERT_NE(clone, nullptr);
    // The server made this object, so the test has to add it to the list for TearDown to destroy
    // it.
    m_Objects.push_back(clone->GetGameObjectPtr());
}
} // namespace
