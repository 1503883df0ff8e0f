// Each message from the peer that may send it, in the state where it is
// expected: init replies only from the server being connected to, client
// inits only on a server, batch values the view identifiers can hold, kit
// notices never from a connection's data. Raw kit peers on loopback play the
// hostile side; a sentinel message shows that what came before was handled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

// Named: the unity build compiles this file with the module's other tests.
namespace network_trust_tests
{
constexpr uint8_t kSentinel = 200;

std::string Lines(const LogCapture& log)
{
    std::string lines;
    for (const LogCapture::Entry& entry : log.GetEntries())
        lines += std::string(entry.message.c_str()) + "\n";
    return lines;
}

std::vector<uint8_t> InitReply(int32_t serverID, int32_t ownID, uint32_t batchSize, const std::vector<uint32_t>& batches,
                               uint32_t announced)
{
    netkit::BitStream reply;
    reply.Write<uint8_t>(kMsgClientInitReply);
    reply.Write<int32_t>(1);
    reply.Write<int32_t>(serverID);
    reply.Write<int32_t>(ownID);
    reply.Write<uint32_t>(batchSize);
    reply.Write<uint32_t>(announced);
    for (uint32_t batch : batches)
        reply.Write<uint32_t>(batch);
    return std::vector<uint8_t>(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed());
}

std::vector<uint8_t> InitReply(int32_t serverID, int32_t ownID, uint32_t batchSize, const std::vector<uint32_t>& batches)
{
    return InitReply(serverID, ownID, batchSize, batches, static_cast<uint32_t>(batches.size()));
}

class NetworkTrustTest : public NetworkingTest
{
protected:
    // Connects the manager to the raw peer: the init the manager sent.
    RawPacket ConnectTo(netkit::Peer& raw, NetworkManager* manager)
    {
        EXPECT_TRUE(raw.Startup(8, 0));
        EXPECT_EQ(manager->Connect("127.0.0.1", raw.GetInternalID().port, ""), 0);
        EXPECT_EQ(NextRawPacket(raw).data, std::vector<uint8_t>{netkit::kIDNewIncomingConnection});
        const RawPacket init = NextRawPacket(raw);
        EXPECT_EQ(init.data, (std::vector<uint8_t>{kMsgClientInit, 0, 0, 0, 1}));
        return init;
    }
    // Sends the messages, then the sentinel, and pumps until the receiver has
    // logged the sentinel as unhandled: everything before it was handled.
    void SendAndSettle(netkit::Peer& from, const netkit::SystemAddress& to, const std::vector<std::vector<uint8_t>>& messages,
                       LogCapture& log)
    {
        for (const std::vector<uint8_t>& message : messages)
            ASSERT_TRUE(SendBytes(from, to, message));
        const size_t before = log.CountContaining("Unhandled message 200 from");
        ASSERT_TRUE(SendBytes(from, to, std::vector<uint8_t>{kSentinel}));
        ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("Unhandled message 200 from") == before + 1; }));
    }
    // The init reply a freshly joined raw peer received.
    std::vector<uint8_t> Join(netkit::Peer& raw, NetworkManager* server)
    {
        const netkit::SystemAddress address = server->GetPeer().GetInternalID();
        EXPECT_TRUE(raw.Startup(0, 0));
        EXPECT_TRUE(raw.Connect("127.0.0.1", address.port, "", 0));
        EXPECT_EQ(NextPacket(raw), std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted});
        EXPECT_TRUE(SendBytes(raw, address, std::vector<uint8_t>{kMsgClientInit, 0, 0, 0, 1}));
        return NextPacket(raw);
    }
};

TEST_F(NetworkTrustTest, AServerTakesNoInitReplyFromItsPlayers)
{
    NetworkManager* server = StartServer();
    netkit::Peer player;
    ASSERT_EQ(Join(player, server), InitReply(0, 1, 50, {1, 2}));
    const netkit::SystemAddress to = server->GetPeer().GetInternalID();

    // The 21 bytes that turned a server into a client, and a reply with
    // batch size -1 after which the next client init looped 2^32 - 98 times.
    LogCapture log;
    SendAndSettle(player, to, {InitReply(0, 5, 50, {}), InitReply(0, 5, 0xFFFFFFFFu, {})}, log);
    EXPECT_EQ(log.CountContaining("which is not the server being connected to; ignored"), 2u);
    EXPECT_TRUE(server->IsServer());
    EXPECT_EQ(server->GetOwnPlayerID(), 0);
    EXPECT_EQ(server->GetPlayerCount(), 1);
    EXPECT_EQ(NetworkEvents(0), std::vector<std::string>{"OnPlayerConnected:1"});

    // The next player still gets two batches of the server's size.
    netkit::Peer next;
    EXPECT_EQ(Join(next, server), InitReply(0, 2, 50, {3, 4}));
    EXPECT_EQ(server->GetPlayerCount(), 2);
}

TEST_F(NetworkTrustTest, AClientTakesOneInitReplyAndOnlyFromItsServer)
{
    netkit::Peer rawServer;
    NetworkManager* client = MakeManager(1);
    ServeRaw(rawServer, client, 5, 1);
    LogCapture log;
    SendAndSettle(rawServer, client->GetPeer().GetInternalID(), {InitReply(0, 9, 50, {7})}, log);
    EXPECT_EQ(log.CountContaining("which is not the server being connected to; ignored"), 1u);
    EXPECT_EQ(client->GetOwnPlayerID(), 5);
    EXPECT_EQ(client->GetAllocator().ownBatches, (dynamic_array<uint32_t, kMemNetwork>{1}));
    EXPECT_EQ(client->GetPlayerCount(), 1);
    EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnConnectedToServer"});
}

TEST_F(NetworkTrustTest, AClientTakesOnlyBatchValuesTheIdentifiersCanHoldAndServesWithItsOwnSize)
{
    netkit::Peer rawServer;
    NetworkManager* client = MakeManager(1);
    const RawPacket init = ConnectTo(rawServer, client);

    LogCapture log;
    SendAndSettle(rawServer, init.from, {InitReply(0, 3, 0xFFFFFFFFu, {1})}, log);
    EXPECT_EQ(log.CountContaining("more than there are view identifiers; ignored"), 1u);
    EXPECT_FALSE(client->IsClient());
    EXPECT_TRUE(NetworkEvents(1).empty());

    // With batch size 7 the last writable batch is 76695843 (its last
    // identifier 536870907); 76695844 would reach past the largest.
    SendAndSettle(rawServer, init.from, {InitReply(0, 3, 7, {1, 0xFFFFFFFFu, 76695844, 76695843})}, log);
    ASSERT_TRUE(client->IsClient());
    EXPECT_EQ(client->GetAllocator().ownBatches, (dynamic_array<uint32_t, kMemNetwork>{1, 76695843}));
    EXPECT_EQ(client->GetAllocator().freeRanges.back().first, 536870901);
    EXPECT_EQ(log.CountContaining("whose view identifiers cannot be written; skipped"), 2u);

    // Served from this manager, batches take its own size, not the last server's.
    client->Disconnect(0, true);
    ASSERT_TRUE(client->InitializeServer(8, 0));
    client->SetSendRate(0.0f);
    netkit::Peer player;
    EXPECT_EQ(Join(player, client), InitReply(0, 1, 50, {1, 2}));
}

TEST_F(NetworkTrustTest, OnlyAServerTakesClientInitsAndHandsOutBatches)
{
    // A manager that is no server but connected out to a raw peer.
    netkit::Peer raw;
    NetworkManager* manager = MakeManager(1);
    const RawPacket init = ConnectTo(raw, manager);
    LogCapture log;
    SendAndSettle(raw, init.from, {{kMsgClientInit, 0, 0, 0, 1}}, log);
    EXPECT_EQ(log.CountContaining("but this peer is not a server; ignored"), 1u);
    EXPECT_EQ(manager->GetPlayerCount(), 0);
    EXPECT_TRUE(NetworkEvents(1).empty());

    // Connected as a client, a batch request from its server grants nothing.
    netkit::BitStream empty;
    ASSERT_TRUE(raw.RPC("__RPCRequestViewIDBatch", &empty, netkit::kHighPriority, netkit::kReliableOrdered, 0, init.from, false));
    SendAndSettle(raw, init.from, {InitReply(0, 4, 50, {2})}, log);
    ASSERT_TRUE(manager->IsClient());
    ASSERT_TRUE(raw.RPC("__RPCRequestViewIDBatch", &empty, netkit::kHighPriority, netkit::kReliableOrdered, 0, init.from, false));
    SendAndSettle(raw, init.from, {}, log);
    EXPECT_TRUE(manager->GetAllocator().batchOwners.empty());
    EXPECT_TRUE(NextPacket(raw, 100).empty());
}

TEST_F(NetworkTrustTest, ServerBatchesRunOutWithTheIdentifiers)
{
    NetworkManager* server = StartServer();
    // One batch holds every identifier, and it is the server's.
    ViewIDAllocator& allocator = server->GetAllocator();
    allocator.Reset(static_cast<int32_t>(ViewIDAllocator::kMaxBatchSize), 100, 0, 0);
    allocator.GrantBatch(0);
    netkit::Peer player;
    EXPECT_EQ(Join(player, server), InitReply(0, 1, ViewIDAllocator::kMaxBatchSize, {}));
    LogCapture log;
    netkit::BitStream empty;
    ASSERT_TRUE(player.RPC("__RPCRequestViewIDBatch", &empty, netkit::kHighPriority, netkit::kReliableOrdered, 0,
                           server->GetPeer().GetInternalID(), false));
    SendAndSettle(player, server->GetPeer().GetInternalID(), {}, log);
    EXPECT_EQ(log.CountMessage("Failed to send RPC batch to client!"), 1u);
    EXPECT_EQ(allocator.batchOwners.size(), 1u);
}

TEST_F(NetworkTrustTest, NoticesFromAConnectionsDataAreDropped)
{
    const std::vector<std::vector<uint8_t>> forged = {
        {netkit::kIDConnectionRequestAccepted},
        {netkit::kIDConnectionAttemptFailed},
        {netkit::kIDAlreadyConnected},
        {netkit::kIDNewIncomingConnection},
        {netkit::kIDNoFreeIncomingConnections},
        {netkit::kIDDisconnectionNotification},
        {netkit::kIDConnectionLost},
        {netkit::kIDInvalidPassword},
        {netkit::kIDPong, 0, 0, 0, 0, 0, 0, 0, 1},
        {69, 0, 0, 0, 0, 0, 0, 0, 5},
        {73, 0x80},
        {74, 1},
        {netkit::kIDTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, netkit::kIDDisconnectionNotification},
        {netkit::kIDTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, 74, 1},
    };

    // From a player to its server.
    NetworkManager* server = StartServer();
    netkit::Peer player;
    JoinRaw(player, server);
    {
        LogCapture log;
        SendAndSettle(player, server->GetPeer().GetInternalID(), forged, log);
        EXPECT_EQ(log.GetCount(), 1u) << Lines(log);
        EXPECT_EQ(server->GetPlayerCount(), 1);
        EXPECT_TRUE(server->GetServerAddress().IsUnassigned());
        EXPECT_EQ(NetworkEvents(0), std::vector<std::string>{"OnPlayerConnected:1"});
    }

    // From a server to its client waiting for an internal connect: neither a
    // pong nor a punchthrough success makes it connect anywhere.
    netkit::Peer rawServer;
    NetworkManager* client = MakeManager(1);
    ServeRaw(rawServer, client, 1, 1);
    client->SetInternalConnectPending();
    {
        LogCapture log;
        SendAndSettle(rawServer, client->GetPeer().GetInternalID(), forged, log);
        EXPECT_EQ(log.GetCount(), 1u) << Lines(log);
        EXPECT_TRUE(client->IsClient());
        EXPECT_EQ(client->GetPlayerCount(), 1);
        EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnConnectedToServer"});
    }
}
} // namespace network_trust_tests
