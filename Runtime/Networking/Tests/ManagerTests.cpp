/*
 * Tests the network manager over loopback, either manager against manager or against a raw kit
 * peer that sends and reads exact bytes. Most connection tests start a server, connect, send a
 * client init and pump until the player count or client state changes, then compare events, log
 * lines and packets. Events are looked up by the number passed to MakeManager, 0 for servers and 1
 * for clients in these tests. The later tests cover view identifiers, lookup and scope, several of
 * them without any connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// Serves both ways: raw peers send these bytes to a server, and a fake server expects exactly them
// from a real client.
std::vector<uint8_t> ClientInit()
{
    return {kMsgClientInit, 0, 0, 0, 1};
}


// Managers come from the base fixture; the helpers here add a started server and raw peers. A raw
// peer does no handshake of its own, so after ConnectRaw the server has a connection but no player
// until ClientInit is sent.
class NetworkManagerTest : public NetworkingTest
{
protected:
    // A server manager on a free loopback port.
    NetworkManager* StartServer()
    {
        // Because the port is picked at start-up, tests have to ask PortOf for it and cannot
        // assume a number.
        NetworkManager* server = MakeManager(0);
        EXPECT_TRUE(server->InitializeServer(8, 0));
        return server;
    }
    uint16_t PortOf(NetworkManager* manager) { return manager->GetPeer().GetInternalID().port; }
    // A raw kit peer connected to the manager's server.
    void ConnectRaw(netkit::Peer& raw, NetworkManager* server)
    {
        // A failing ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(raw.Startup(0, 0));
        ASSERT_TRUE(raw.Connect("127.0.0.1", PortOf(server), "", 0));
        // Takes the kit's acceptance packet off the queue, so the next packet a test reads is the
        // manager's own reply.
        ASSERT_EQ(NextPacket(raw), std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted});
    }
    bool SendRaw(netkit::Peer& raw, NetworkManager* server, const std::vector<uint8_t>& bytes)
    {
        return raw.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), netkit::kHighPriority,
                        netkit::kReliableOrdered, 0, server->GetPeer().GetInternalID(), false);
    }
};

// Follows one client from connecting to the server's departure, looking at both ends after each
// stage.
TEST_F(NetworkManagerTest, HandshakeOverLoopbackGivesPlayersBatchesAndEvents)
{
    NetworkManager* server = StartServer();
    NetworkManager* client = MakeManager(1);
    ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server), ""), 0);
    // Both ends are awaited, since client and server finish the handshake at different moments.
    ASSERT_TRUE(PumpUntil([&] { return client->IsClient() && server->GetPlayerCount() == 1; }));

    EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnConnectedToServer"});
    EXPECT_EQ(NetworkEvents(0), std::vector<std::string>{"OnPlayerConnected:1"});
    EXPECT_EQ(client->GetOwnPlayerID(), 1);
    EXPECT_EQ(client->GetSendGroups(), 0xFFFFFFFFu);
    ASSERT_EQ(client->GetPlayerCount(), 1);
    // The client's only player entry is the server, under number 0.
    EXPECT_EQ(client->GetPlayers()[0].playerID, 0);
    EXPECT_EQ(client->GetPlayers()[0].address, server->GetPeer().GetInternalID());

    const PlayerRecord& player = server->GetPlayers()[0];
    EXPECT_EQ(player.playerID, 1);
    EXPECT_EQ(player.initIndex, 0);
    EXPECT_EQ(player.guidText, client->GetLocalGUID());
    EXPECT_EQ(server->GetGUID(1), client->GetLocalGUID());
    EXPECT_EQ(server->GetIPAddress(1), "127.0.0.1");
    EXPECT_EQ(server->GetPort(1), client->GetLocalPort());
    // Player 9 never joined: an unknown number gives "0" as GUID and "" as address.
    EXPECT_EQ(server->GetGUID(9), "0");
    EXPECT_EQ(server->GetIPAddress(9), "");
    EXPECT_EQ(client->GetExternalIP(), "127.0.0.1");
    EXPECT_EQ(client->GetExternalPort(), client->GetLocalPort());

    // The client's two batches follow the server's own batch 0.
    EXPECT_TRUE(client->IsViewIDMine(NetworkViewID::Allocated(50)));
    // With 50 identifiers to a batch, batches 1 and 2 cover 50 to 149. 150 falls in batch 3, which
    // the client does not hold yet, so it counts as the server's.
    EXPECT_TRUE(client->IsViewIDMine(NetworkViewID::Allocated(149)));
    EXPECT_EQ(client->GetViewIDOwner(NetworkViewID::Allocated(150)), 0);
    EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(120)), 1);
    EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(10)), 0);

    // A further batch on request, from the server only.
    ASSERT_TRUE(client->GetPeer().RPC("__RPCRequestViewIDBatch", nullptr, netkit::kHighPriority,
                                      netkit::kReliableOrdered, 0, client->GetServerAddress(), false));
    // Batches 0 to 2 are taken, so the request yields batch 3, covering 150 to 199; that is why
    // 170 now belongs to player 1.
    ASSERT_TRUE(PumpUntil([&] { return client->GetAllocator().ownBatches.size() == 3; }));
    EXPECT_EQ(client->GetAllocator().ownBatches.back(), 3u);
    EXPECT_EQ(server->GetViewIDOwner(NetworkViewID::Allocated(170)), 1);

    // The server leaving tells the client.
    server->Disconnect(200, true);
    // The server's event is there as soon as Disconnect returns, while the client learns of it
    // only by pumping.
    EXPECT_EQ(NetworkEvents(0).back(), "OnDisconnectedFromServer:19");
    ASSERT_TRUE(PumpUntil([&] { return !client->IsClient(); }));
    EXPECT_EQ(NetworkEvents(1).back(), "OnDisconnectedFromServer:19");
    EXPECT_EQ(client->GetPlayerCount(), 0);
}

// Checks the reply byte for byte, then that a second init from the same address adds neither
// player nor event nor reply.
TEST_F(NetworkManagerTest, InitReplyCarriesIDsAndBatchesAndARepeatedInitIsIgnored)
{
    NetworkManager* server = StartServer();
    netkit::Peer raw;
    ConnectRaw(raw, server);
    ASSERT_TRUE(SendRaw(raw, server, ClientInit()));
    const std::vector<uint8_t> reply = NextPacket(raw);
    netkit::BitStream expected;
    expected.Write<uint8_t>(kMsgClientInitReply);
    // From the third word on: player 1, 50 identifiers per batch, 2 batches, and their numbers 1
    // and 2.
    for (uint32_t word : {1u, 0u, 1u, 50u, 2u, 1u, 2u})
        expected.Write<uint32_t>(word);
    EXPECT_EQ(reply, std::vector<uint8_t>(expected.GetData(), expected.GetData() + expected.GetNumberOfBytesUsed()));
    EXPECT_EQ(NetworkEvents(0), std::vector<std::string>{"OnPlayerConnected:1"});

    LogCapture log;
    ASSERT_TRUE(SendRaw(raw, server, ClientInit()));
    // The log line shows that the repeat was processed, which gives the unchanged counts below
    // their meaning.
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("already a connected player") == 1; }));
    EXPECT_EQ(server->GetPlayerCount(), 1);
    EXPECT_EQ(NetworkEvents(0).size(), 1u);
    EXPECT_TRUE(NextPacket(raw, 200).empty());

    raw.CloseConnection(server->GetPeer().GetInternalID(), true);
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 0; }));
    EXPECT_EQ(NetworkEvents(0).back(), "OnPlayerDisconnected:1");
}

// A raw peer plays the server so that it can send a reply whose announced count does not fit its
// length. The client must keep the batches that are present and still become connected.
TEST_F(NetworkManagerTest, AnInitReplyIsReadOnlyToThePacketsEnd)
{
    netkit::Peer fakeServer;
    ASSERT_TRUE(fakeServer.Startup(4, 0));
    NetworkManager* client = MakeManager(1);
    ASSERT_EQ(client->Connect("127.0.0.1", fakeServer.GetInternalID().port, ""), 0);
    // The kit's connection notice comes first and has to be taken before the client's init can be
    // read.
    ASSERT_EQ(NextPacket(fakeServer), std::vector<uint8_t>{netkit::kIDNewIncomingConnection});
    netkit::SystemAddress from;
    ASSERT_EQ(NextPacket(fakeServer), ClientInit());

    // Announces 1000 batches, carries two.
    netkit::BitStream reply;
    reply.Write<uint8_t>(kMsgClientInitReply);
    // Player 7, batch size 50, a count of 1000, but only the batch numbers 4 and 9 behind it.
    for (uint32_t word : {1u, 0u, 7u, 50u, 1000u, 4u, 9u})
        reply.Write<uint32_t>(word);
    LogCapture log;
    ASSERT_TRUE(fakeServer.Send(reply, netkit::kHighPriority, netkit::kReliableOrdered, 0, client->GetPeer().GetInternalID(), false));
    ASSERT_TRUE(PumpUntil([&] { return client->IsClient(); }));
    EXPECT_EQ(client->GetOwnPlayerID(), 7);
    EXPECT_EQ(client->GetAllocator().ownBatches, (dynamic_array<uint32_t, kMemNetwork>{4, 9}));
    EXPECT_EQ(log.CountContaining("announces 1000 batches but holds 2"), 1u);
    EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnConnectedToServer"});
}

// A stamped packet needs its identifier, 8 bytes of time and one more byte to dispatch on. Four
// bytes are too few, so the packet is reported under its first byte, 27.
TEST_F(NetworkManagerTest, ShortTimestampedPacketsAreUnhandled)
{
    NetworkManager* server = StartServer();
    netkit::Peer raw;
    ConnectRaw(raw, server);
    LogCapture log;
    ASSERT_TRUE(SendRaw(raw, server, {netkit::kIDTimestamp, 1, 2, 3}));
    const std::string line = "Unhandled message 27 from 127.0.0.1:" + std::to_string(raw.GetInternalID().port);
    ASSERT_TRUE(PumpUntil([&] { return log.CountMessage(line.c_str()) == 1; }));

    // A full timestamp header dispatches on byte 9: a client init behind it.
    std::vector<uint8_t> stamped = {netkit::kIDTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, kMsgClientInit, 0, 0, 0, 1};
    ASSERT_TRUE(SendRaw(raw, server, stamped));
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 1; }));
}

// A manager that was never connected is reset without raising an event; a server starts numbering
// its players from 1 again after each restart.
TEST_F(NetworkManagerTest, DisconnectResetsEverythingAndNumberingRestarts)
{
    NetworkManager* idle = MakeManager(1);
    // Set to a nonzero value so that the reset to 0 can be seen.
    idle->SetLevelPrefix(4);
    idle->Disconnect(0, true);
    EXPECT_TRUE(NetworkEvents(1).empty());
    EXPECT_EQ(idle->GetLevelPrefix(), 0);
    EXPECT_EQ(idle->GetOwnPlayerID(), -1);
    EXPECT_EQ(idle->GetPeerType(), kDisconnected);

    NetworkManager* server = StartServer();
    // Two rounds are needed: if numbering went on after Disconnect, the second round's player
    // would be 2.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        netkit::Peer raw;
        // The port is asked for again in each round, as the restarted server may have a different
        // one.
        ConnectRaw(raw, server);
        ASSERT_TRUE(SendRaw(raw, server, ClientInit()));
        ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 1; }));
        EXPECT_EQ(server->GetPlayers()[0].playerID, 1);
        server->Disconnect(0, true);
        EXPECT_EQ(server->GetPlayerCount(), 0);
        EXPECT_EQ(server->GetSendGroups(), 0u);
        // Restarted inside the loop, because the next round connects to this same manager.
        ASSERT_TRUE(server->InitializeServer(8, 0));
    }
}

// At 15 passes a second and 60 frames a second a pass is due every 4 frames. The 120 frames cover
// two seconds, so about 30 passes are expected, and at least 20 are demanded.
TEST_F(NetworkManagerTest, StatePassesFollowTheSendRate)
{
    NetworkManager* server = StartServer();
    netkit::Peer raw;
    ConnectRaw(raw, server);
    ASSERT_TRUE(SendRaw(raw, server, ClientInit()));
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 1; }));
    server->SetSendRate(15.0f);
    std::vector<int> passFrames;
    for (int frame = 1; frame <= 120; ++frame)
    {
        // The test moves the clock itself, 1/60 second per frame, so the result does not depend on
        // the machine's speed.
        g_NetworkTestNow = 10.0 + frame / 60.0;
        // The counter is compared around the update to learn whether this very frame made a pass.
        const int before = server->GetStatePassCount();
        server->UpdateNetwork();
        if (server->GetStatePassCount() != before)
            passFrames.push_back(frame);
    }
    ASSERT_GE(passFrames.size(), 20u);
    // Only gaps between two passes are judged, not the frame of the first one. A gap of 5 is
    // allowed since rounding can leave frame 4 just short of the interval.
    for (size_t i = 1; i < passFrames.size(); ++i)
    {
        const int gap = passFrames[i] - passFrames[i - 1];
        EXPECT_TRUE(gap == 4 || gap == 5) << "gap " << gap << " before frame " << passFrames[i];
    }
}

// Plain lines and errors appear at every level tested; level 0 adds debug errors, 1 adds
// information and 2 adds the full output.
TEST_F(NetworkManagerTest, DebugLevelChoosesWhichLinesAppear)
{
    NetworkManager* manager = MakeManager(1);
    struct Case
    {
        int level;
        std::vector<bool> written; // E, e, I, F, L
    };
    const Case cases[] = {
        {-1, {true, false, false, false, true}},
        {0, {true, true, false, false, true}},
        {1, {true, true, true, false, true}},
        {2, {true, true, true, true, true}},
    };
    // The order must match the columns of written, and the two error kinds must stay first for the
    // k < 2 check below.
    const NetworkLogKind kinds[] = {kNetLogError, kNetLogDebugError, kNetLogInfo, kNetLogFull, kNetLogPlain};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        manager->SetDebugLevel(c.level);
        for (size_t k = 0; k < 5; ++k)
        {
            // A fresh capture for each line keeps the count at 0 or 1.
            LogCapture log;
            manager->Log(kinds[k], "line %d", static_cast<int>(k));
            EXPECT_EQ(log.GetCount(), c.written[k] ? 1u : 0u) << "kind " << k;
            if (log.GetCount() == 1)
            {
                EXPECT_EQ(log.GetEntries()[0].logType == kLogTypeError, k < 2);
            }
        }
    }

    // At level 0 a whole handshake writes no informational line.
    manager->SetDebugLevel(0);
    NetworkManager* server = StartServer();
    LogCapture log;
    ASSERT_EQ(manager->Connect("127.0.0.1", PortOf(server), ""), 0);
    ASSERT_TRUE(PumpUntil([&] { return manager->IsClient(); }));
    EXPECT_EQ(log.CountContaining("Connected to"), 0u);
    EXPECT_EQ(log.CountContaining("Set player ID"), 0u);
    EXPECT_EQ(log.CountContaining("Running as client"), 0u);
}

// Connect returns 0 even with a wrong password, because the refusal arrives later as an event. An
// address that cannot be parsed fails at once with -3.
TEST_F(NetworkManagerTest, RefusedConnectionsRaiseTheirErrors)
{
    NetworkManager* server = StartServer();
    server->GetPeer().SetIncomingPassword("pw", 2);
    NetworkManager* client = MakeManager(1);
    LogCapture log;
    ASSERT_EQ(client->Connect("127.0.0.1", PortOf(server), "nope"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !NetworkEvents(1).empty(); }));
    EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnFailedToConnect:23"});
    EXPECT_EQ(log.CountContaining("did not set the correct password"), 1u);
    EXPECT_EQ(client->ConnectAsClient("not-an-address", 1, ""), -3);
}

// ---- Views ----------------------------------------------------------------

class NetworkViewTest : public NetworkManagerTest
{
};

// The batch is the number divided by 50, rounded down. Player 3 holds batches 2 and 5, so 149
// (batch 2) and 250 (batch 5) are its own, while 150 (batch 3) and 99 (batch 1) go to the server.
// Scene identifiers are the server's whatever their number.
TEST_F(NetworkViewTest, OwnershipFollowsBatches)
{
    NetworkManager* manager = MakeManager(0);
    ViewIDAllocator& allocator = manager->GetAllocator();
    allocator.Reset(50, 100, 0, 3);
    allocator.AddOwnBatch(2);
    allocator.AddOwnBatch(5);
    struct Case
    {
        NetworkViewID id;
        int owner;
    };
    const Case client[] = {
        {NetworkViewID::Allocated(149), 3}, {NetworkViewID::Allocated(150), 0}, {NetworkViewID::Allocated(250), 3},
        {NetworkViewID::Scene(149, 7), 0},  {NetworkViewID::Allocated(99), 0},
    };
    for (const Case& c : client)
        EXPECT_EQ(allocator.GetOwner(c.id), c.owner) << c.id.ToString().c_str();
    EXPECT_EQ(allocator.freeRanges.size(), 2u);
    // Each own batch adds one free range; that of batch 5 starts at 5 * 50 = 250.
    EXPECT_EQ(allocator.freeRanges[1].first, 250);

    allocator.Reset(50, 100, 0, 0);
    // Grants are numbered in order: batch 0 goes to player 0 and batch 1 to player 4. Batch 2 is
    // not granted, so the server reports -1 for 100, where a client would answer 0.
    allocator.GrantBatch(0);
    allocator.GrantBatch(4);
    const Case server[] = {
        {NetworkViewID::Allocated(49), 0}, {NetworkViewID::Allocated(50), 4}, {NetworkViewID::Allocated(100), -1},
        {NetworkViewID::Scene(900, 3), 0},
    };
    for (const Case& c : server)
        EXPECT_EQ(allocator.GetOwner(c.id), c.owner) << c.id.ToString().c_str();
}

// A view that does not synchronise is still found by its identifier, but one on an inactive object
// is not.
TEST_F(NetworkViewTest, LookupFindsUnsynchronisedViewsAndLogsMisses)
{
    NetworkManager* manager = MakeManager(0);
    NetworkView* synced = MakeView("a", NetworkViewID::Scene(1));
    NetworkView* unsynced = MakeView("b", NetworkViewID::Scene(2), 0);
    EXPECT_EQ(manager->FindNetworkView(NetworkViewID::Scene(1)), synced);
    EXPECT_EQ(manager->FindNetworkView(NetworkViewID::Scene(2)), unsynced);
    EXPECT_TRUE(synced->IsInAllViewsList());
    // A new view observes its own object's transform unless told otherwise.
    EXPECT_EQ(synced->GetObserved().GetInstanceID(), synced->GetGameObjectPtr()->GetTransformComponent()->GetInstanceID());

    LogCapture log;
    // The level prefix is part of the identifier: scene number 2 exists, but not with prefix 1.
    EXPECT_EQ(manager->FindNetworkView(NetworkViewID::Scene(2, 1)), nullptr);
    EXPECT_EQ(log.CountMessage("View ID SceneID: 2 Level Prefix: 1 not found during lookup. Strange behaviour may occur"), 1u);

    unsynced->GetGameObjectPtr()->SetActive(false);
    EXPECT_EQ(manager->FindNetworkView(NetworkViewID::Scene(2)), nullptr);
}

// Asking about an index beyond the end enlarges the set and brings that index into scope.
TEST_F(NetworkViewTest, ScopeGrowsOnDemand)
{
    MakeManager(0);
    NetworkView* view = MakeView("a", NetworkViewID::Scene(1));
    view->ResizeScope(3);
    view->SetScope(1, false);
    EXPECT_TRUE(view->CheckScope(7));
    // Resizing to 3 put 0 to 2 in scope and 1 was then taken out. Asking for 7 grew the set to 8
    // entries, setting 7 but leaving the gap 3 to 6 false.
    const NetworkBitSet expected = {true, false, true, false, false, false, false, true};
    EXPECT_EQ(view->GetScope(), expected);
    // An index already in the set keeps its value; asking does not switch it back on.
    EXPECT_FALSE(view->CheckScope(1));

    view->SetInitialStateSent(4, true);
    EXPECT_TRUE(view->GetInitialStateSent(4));
    EXPECT_FALSE(view->GetInitialStateSent(3));
    view->ClearInitialStates();
    EXPECT_FALSE(view->GetInitialStateSent(4));
}

// The view exists before the player joins, so its scope entry must come from the join itself.
TEST_F(NetworkViewTest, NewPlayersComeIntoScopeAndAssignedIDsTakeTheirOwner)
{
    NetworkManager* server = StartServer();
    NetworkView* view = MakeView("a", NetworkViewID::Scene(1));
    netkit::Peer raw;
    ConnectRaw(raw, server);
    ASSERT_TRUE(SendRaw(raw, server, ClientInit()));
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 1; }));
    // The first player has index 0, so the set holds just that one entry.
    EXPECT_EQ(view->GetScope(), NetworkBitSet{true});

    // 60 lies in player 1's range 50 to 149, so the view takes the raw peer's address as owner; 3
    // is in the server's batch 0 and gives the view back to the server.
    server->AssignViewID(*view, NetworkViewID::Allocated(60));
    EXPECT_EQ(view->GetViewID(), NetworkViewID::Allocated(60));
    EXPECT_EQ(view->GetOwnerAddress(), raw.GetInternalID());
    server->AssignViewID(*view, NetworkViewID::Allocated(3));
    EXPECT_EQ(view->GetOwnerAddress(), server->GetPeer().GetInternalID());
}
} // namespace
