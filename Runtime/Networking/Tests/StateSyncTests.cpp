#include <gtest/gtest.h>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
struct TransformValues
{
    Vector3f position{0, 0, 0};
    Quaternionf rotation{0, 0, 0, 1};
    Vector3f scale{1, 1, 1};
};

void SerializeValues(StatePacker& packer, TransformValues& values)
{
    packer.Serialize(values.position, 1e-5f);
    packer.Serialize(values.rotation, 1e-4f);
    packer.Serialize(values.scale, 1e-5f);
}

Transform& TransformOf(NetworkView* view)
{
    return *view->GetGameObject().GetTransformComponent();
}

class StateSyncTest : public NetworkingTest
{
protected:
    NetworkManager* StartServer()
    {
        NetworkManager* server = MakeManager(0);
        EXPECT_TRUE(server->InitializeServer(8, 0));
        return server;
    }
    // The values of a received state, read against record (null: plain).
    TransformValues Decode(StateMessage& message, StateRecord* record)
    {
        TransformValues values;
        StateRecord next;
        {
            StatePacker packer = record != nullptr
                                     ? StatePacker(message.values, &next, record->data(), static_cast<int>(record->size()), true)
                                     : StatePacker(message.values, true);
            SerializeValues(packer, values);
            EXPECT_TRUE(packer.ReadOk());
        }
        if (record != nullptr)
            record->swap(next);
        return values;
    }
    StateMessage Receive(netkit::Peer& peer, bool* reliable = nullptr)
    {
        const RawPacket packet = NextRawPacket(peer);
        StateMessage message;
        EXPECT_TRUE(ParseStateMessage(packet.data, message));
        if (reliable != nullptr)
            *reliable = packet.reliable;
        return message;
    }
};

TEST_F(StateSyncTest, NewPlayersGetInitialStatesOthersChangesAndAnUnmovedTransformSendsNothing)
{
    NetworkManager* server = StartServer();
    NetworkView* view = MakeView("Synced", NetworkViewID::Scene(1));
    TransformOf(view).SetLocalPosition(Vector3f(1, 2, 3));
    netkit::Peer first;
    JoinRaw(first, server);
    StatePass(server);
    bool reliable = false;
    StateMessage initial = Receive(first, &reliable);
    EXPECT_EQ(initial.identifier, kMsgStateUpdateInitial);
    EXPECT_TRUE(reliable);
    EXPECT_EQ(initial.viewID, NetworkViewID::Scene(1));
    StateRecord firstRecord;
    EXPECT_EQ(Decode(initial, &firstRecord).position, Vector3f(1, 2, 3));

    // In one pass the second player is new and the first is not.
    netkit::Peer second;
    JoinRaw(second, server);
    TransformOf(view).SetLocalPosition(Vector3f(4, 2, 3));
    StatePass(server);
    StateMessage update = Receive(first, &reliable);
    EXPECT_EQ(update.identifier, kMsgStateUpdate);
    EXPECT_TRUE(reliable);
    EXPECT_EQ(Decode(update, &firstRecord).position, Vector3f(4, 2, 3));
    StateMessage secondInitial = Receive(second);
    EXPECT_EQ(secondInitial.identifier, kMsgStateUpdateInitial);
    StateRecord secondRecord;
    EXPECT_EQ(Decode(secondInitial, &secondRecord).position, Vector3f(4, 2, 3));

    StatePass(server);
    EXPECT_TRUE(NextRawPacket(first, 200).data.empty());
    EXPECT_TRUE(NextRawPacket(second, 200).data.empty());
}

// Each delta view's changes are packed against that view's own last state,
// pass after pass, whichever views moved before it in the same pass.
TEST_F(StateSyncTest, EveryDeltaViewIsPackedAgainstItsOwnLastStateAcrossPasses)
{
    NetworkManager* server = StartServer();
    const int kCount = 3;
    NetworkView* views[kCount];
    for (int i = 0; i < kCount; ++i)
    {
        views[i] = MakeView("Synced", NetworkViewID::Scene(static_cast<uint32_t>(10 + i)));
        TransformOf(views[i]).SetLocalPosition(Vector3f(float(i), 0, 0));
    }
    netkit::Peer raw;
    JoinRaw(raw, server);
    StateRecord records[kCount];
    TransformValues expected[kCount];
    for (int i = 0; i < kCount; ++i)
        expected[i].position = Vector3f(float(i), 0, 0);

    // Which views move in each pass (bit i: view i); the first pass sends the initial states.
    const int kMoves[] = {0, 0b111, 0b010, 0b101, 0b000, 0b100, 0b011};
    for (size_t pass = 0; pass < sizeof(kMoves) / sizeof(kMoves[0]); ++pass)
    {
        SCOPED_TRACE(pass);
        for (int i = 0; i < kCount; ++i)
            if ((kMoves[pass] & (1 << i)) != 0)
            {
                expected[i].position += Vector3f(0, float(pass), float(i + 1) * 0.5f);
                TransformOf(views[i]).SetLocalPosition(expected[i].position);
            }
        StatePass(server);
        const int sent = pass == 0 ? 0b111 : kMoves[pass];
        for (int i = 0; i < kCount; ++i)
        {
            if ((sent & (1 << i)) == 0)
                continue;
            SCOPED_TRACE(i);
            StateMessage message = Receive(raw);
            EXPECT_EQ(message.identifier, pass == 0 ? kMsgStateUpdateInitial : kMsgStateUpdate);
            ASSERT_EQ(message.viewID, NetworkViewID::Scene(static_cast<uint32_t>(10 + i)));
            EXPECT_EQ(Decode(message, &records[i]).position, expected[i].position);
        }
        EXPECT_TRUE(NextRawPacket(raw, 100).data.empty());
    }
}

TEST_F(StateSyncTest, UnreliableSynchronisationSendsFullValuesEveryPassAfterAReliableInitialState)
{
    NetworkManager* server = StartServer();
    NetworkView* view = MakeView("Plain", NetworkViewID::Scene(2), 2);
    TransformOf(view).SetLocalPosition(Vector3f(5, 6, 7));
    netkit::Peer raw;
    JoinRaw(raw, server);
    StatePass(server);
    bool reliable = false;
    StateMessage initial = Receive(raw, &reliable);
    EXPECT_EQ(initial.identifier, kMsgStateUpdateInitial);
    EXPECT_TRUE(reliable);

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        StatePass(server);
        StateMessage update = Receive(raw, &reliable);
        EXPECT_EQ(update.identifier, kMsgStateUpdate);
        EXPECT_FALSE(reliable);
        EXPECT_EQ(Decode(update, nullptr).position, Vector3f(5, 6, 7));
        // Ten plain floats and nothing else: no change bits.
        EXPECT_LT(update.values.GetNumberOfUnreadBits(), 8u);
    }
}

TEST_F(StateSyncTest, AClientAppliesOnlyTheServersStatesForViewsItDoesNotOwn)
{
    NetworkManager* client = MakeManager(0);
    netkit::Peer server;
    ServeRaw(server, client, 1, 1);
    const netkit::SystemAddress clientAddress = client->GetPeer().GetInternalID();
    NetworkView* delta = MakeView("Delta", NetworkViewID::Scene(1), 1);
    NetworkView* plain = MakeView("Plain", NetworkViewID::Scene(2), 2);
    NetworkView* owned = MakeView("Owned", NetworkViewID::Unassigned(), 1);
    client->AssignViewID(*owned, NetworkViewID::Allocated(50));

    struct Case
    {
        const char* name;
        NetworkView* view;
        int identifier;
        bool deltaCoded;
        bool truncated;
        bool applied;
        const char* logged;
    };
    const Case cases[] = {
        {"update before any initial state", delta, kMsgStateUpdate, true, false, false, "no initial state has ever been sent"},
        {"unreliable update without initial state", plain, kMsgStateUpdate, false, false, true, nullptr},
        {"truncated unreliable update", plain, kMsgStateUpdate, false, true, false, "Truncated state update"},
        {"own view", owned, kMsgStateUpdateInitial, true, false, false, "this players owns"},
        {"initial state", delta, kMsgStateUpdateInitial, true, false, true, nullptr},
    };
    float x = 10.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vector3f before = TransformOf(c.view).GetLocalPosition();
        netkit::BitStream message = MakeStateMessage(c.identifier, c.view->GetViewID());
        TransformValues values;
        values.position = Vector3f(x, 0, 0);
        StateRecord record;
        {
            StatePacker packer = c.deltaCoded ? StatePacker(message, &record, nullptr, 0, false) : StatePacker(message, false);
            SerializeValues(packer, values);
        }
        std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed());
        if (c.truncated)
            bytes.resize(bytes.size() - 6);
        LogCapture log;
        ASSERT_TRUE(SendBytes(server, clientAddress, bytes));
        const bool arrived = PumpUntil([&] { return TransformOf(c.view).GetLocalPosition() != before || log.GetCount() > 0; });
        EXPECT_EQ(arrived && TransformOf(c.view).GetLocalPosition() == values.position, c.applied);
        if (c.logged != nullptr)
        {
            EXPECT_EQ(log.CountContaining(c.logged), 1u);
        }
        x += 1.0f;
    }

    // After its initial state the delta view takes updates against it.
    // The record the client kept from that initial state (x was 14).
    TransformValues initial;
    initial.position = Vector3f(14, 0, 0);
    StateRecord base;
    {
        netkit::BitStream scratch;
        StatePacker writer(scratch, &base, nullptr, 0, false);
        SerializeValues(writer, initial);
    }
    netkit::BitStream update = MakeStateMessage(kMsgStateUpdate, delta->GetViewID());
    TransformValues moved = initial;
    moved.position.y = 3.0f;
    StateRecord next;
    {
        StatePacker writer(update, &next, base.data(), static_cast<int>(base.size()), false);
        SerializeValues(writer, moved);
    }
    ASSERT_TRUE(SendBytes(server, clientAddress, update));
    EXPECT_TRUE(PumpUntil([&] { return TransformOf(delta).GetLocalPosition() == moved.position; }));
}

TEST_F(StateSyncTest, AServerAcceptsAStateOnlyFromTheViewsOwner)
{
    NetworkManager* server = StartServer();
    netkit::Peer raw;
    JoinRaw(raw, server); // player 1, batches 1 and 2
    NetworkView* serverView = MakeView("ServerOwned", NetworkViewID::Scene(1), 2);
    NetworkView* playerView = MakeView("PlayerOwned", NetworkViewID::Unassigned(), 2);
    server->AssignViewID(*playerView, NetworkViewID::Allocated(60));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();

    LogCapture log;
    for (NetworkView* view : {serverView, playerView})
    {
        netkit::BitStream message = MakeStateMessage(kMsgStateUpdate, view->GetViewID());
        TransformValues values;
        values.position = Vector3f(9, 9, 9);
        StatePacker packer(message, false);
        SerializeValues(packer, values);
        ASSERT_TRUE(SendBytes(raw, to, message));
    }
    ASSERT_TRUE(PumpUntil([&] { return TransformOf(playerView).GetLocalPosition() == Vector3f(9, 9, 9); }));
    EXPECT_EQ(TransformOf(serverView).GetLocalPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(log.CountContaining("from player 1, who does not own it"), 1u);
}
NetworkRigidBodyState g_BodyRead;
NetworkRigidBodyState g_BodyApplied;
int g_BodyApplies = 0;
void ReadBody(Component&, NetworkRigidBodyState& state)
{
    state = g_BodyRead;
}
void ApplyBody(Component&, const NetworkRigidBodyState& state)
{
    g_BodyApplied = state;
    ++g_BodyApplies;
}

TEST_F(StateSyncTest, RigidBodiesTravelThroughThePhysicsOperationsAndAreUnsupportedWithoutThem)
{
    NetworkStateServices& services = GetNetworkStateServices();
    const NetworkStateServices saved = services;
    services = {&ReadBody, &ApplyBody};
    g_BodyApplies = 0;
    g_BodyRead = {Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(4, 5, 6), Vector3f(7, 8, 9)};

    NetworkManager* server = StartServer();
    netkit::Peer owner, watcher;
    JoinRaw(owner, server); // player 1: 50-149
    JoinRaw(watcher, server);
    NetworkView* view = MakeView("Body", NetworkViewID::Unassigned(), 1);
    GameObject& gameObject = view->GetGameObject();
    AddComponentsByName(&gameObject, "Rigidbody", nullptr);
    view->SetObserved(PPtr<Component>(gameObject.FindComponentDerivedFrom(kClassRigidbody)));
    server->AssignViewID(*view, NetworkViewID::Allocated(60));

    // Sent to everyone but the owner, values in the body's order.
    StatePass(server);
    StateMessage sent = Receive(watcher);
    ASSERT_EQ(sent.identifier, kMsgStateUpdateInitial);
    NetworkRigidBodyState read;
    {
        StateRecord record;
        StatePacker packer(sent.values, &record, nullptr, 0, true);
        packer.Serialize(read.position, 1e-5f);
        packer.Serialize(read.rotation, 1e-4f);
        packer.Serialize(read.velocity, 1e-5f);
        packer.Serialize(read.angularVelocity, 1e-5f);
        EXPECT_TRUE(packer.ReadOk());
    }
    EXPECT_EQ(read.velocity, Vector3f(4, 5, 6));
    EXPECT_EQ(read.angularVelocity, Vector3f(7, 8, 9));
    EXPECT_TRUE(NextRawPacket(owner, 100).data.empty());

    // The owner's state is applied through the physics.
    netkit::BitStream message = MakeStateMessage(kMsgStateUpdateInitial, view->GetViewID());
    NetworkRigidBodyState moved = {Vector3f(9, 9, 9), Quaternionf(0, 0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    {
        StateRecord record;
        StatePacker packer(message, &record, nullptr, 0, false);
        packer.Serialize(moved.position, 1e-5f);
        packer.Serialize(moved.rotation, 1e-4f);
        packer.Serialize(moved.velocity, 1e-5f);
        packer.Serialize(moved.angularVelocity, 1e-5f);
    }
    ASSERT_TRUE(SendBytes(owner, server->GetPeer().GetInternalID(), message));
    ASSERT_TRUE(PumpUntil([] { return g_BodyApplies == 1; }));
    EXPECT_EQ(g_BodyApplied.position, Vector3f(9, 9, 9));
    EXPECT_EQ(g_BodyApplied.angularVelocity, Vector3f(0, 1, 0));

    services = {};
    LogCapture log;
    StatePass(server);
    EXPECT_EQ(log.CountContaining("Network View synchronization of  Rigidbody is not supported"), 1u);
    services = saved;
}
} // namespace
