/*
 * These tests run a real server or client manager over loopback against fake services: a proxy, a
 * connection tester and a facilitator. The tests build messages byte by byte, have a service or a
 * raw peer send them, and pump the network until an event, a log line or a player count shows the
 * effect. Delivery takes time, so a check on manager state follows a wait for something the
 * message causes. The helpers wrap an inner message in the proxy's relay envelope, which lets one
 * fake proxy stand in for several remote players.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TestSupport/LoopbackServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// Flattens a stream into a vector that can be compared with what a service received or handed to a
// send helper.
std::vector<uint8_t> Bytes(const netkit::BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

netkit::SystemAddress Endpoint(const char* dotted, uint16_t port)
{
    netkit::SystemAddress address;
    address.FromString(dotted, port);
    return address;
}

// [135][relayed sender] and the inner message.
std::vector<uint8_t> Relayed(const netkit::SystemAddress& from, const netkit::BitStream& inner)
{
    netkit::BitStream message;
    message.Write<uint8_t>(kMsgRelayedFromProxy);
    message.Write(from);
    // The length is given in bits, so an inner message that ends inside a byte is copied without
    // adding padding to its length.
    message.WriteBits(inner.GetData(), inner.GetNumberOfBitsUsed(), false);
    return Bytes(message);
}

// The first message of a player who joins through the proxy. It has to be wrapped by Relayed
// before sending, since the envelope is what tells the server which player it comes from.
netkit::BitStream RelayedInit()
{
    netkit::BitStream init;
    init.Write<uint8_t>(kMsgClientInit);
    init.Write<uint32_t>(3); // proxy version
    init.Write<int32_t>(1);
    return init;
}

class RelayTest : public NetworkingTest
{
protected:
    // Whether the service received exactly these bytes.
    bool Got(const netkit::LoopbackService& service, const std::vector<uint8_t>& bytes)
    {
        // The copy is taken once so that both iterators below belong to the same container.
        const auto received = service.Received();
        return std::any_of(received.begin(), received.end(), [&](const auto& entry) { return entry.second == bytes; });
    }
};

// Checks which sender the server believes. The same kinds of message are sent first by the
// configured proxy, where they take effect, and then by an ordinary player, where they must change
// nothing.
TEST_F(RelayTest, AServerTakesRelayedPlayersAndRelayPortsOnlyFromItsProxy)
{
    NetworkManager* server = StartServer();
    netkit::FakeProxy proxy;
    ASSERT_TRUE(proxy.Start());
    server->SetProxy(proxy.GetAddress(), true, "");
    ASSERT_TRUE(server->GetPeer().Connect("127.0.0.1", proxy.GetAddress().port, "", 0));
    // The literal is the identifier followed by a 32-bit 1, high byte first. Receiving it shows
    // that the server has announced itself, so the proxy's replies below come after that step.
    ASSERT_TRUE(PumpUntil([&] { return Got(proxy, {kMsgProxyServerInit, 0, 0, 0, 1}); }));
    const netkit::SystemAddress serverAddress = server->GetPeer().GetInternalID();

    // Port 0 leaves the relay port as it was.
    struct Reply
    {
        uint16_t port;
        const char* event;
        uint16_t relayPort;
    };
    // The order of the rows matters. The first expects port 0 to leave 0 in place, the second sets
    // 4000, and the third sends 0 again and expects 4000 to remain. The event carries -1 when no
    // port came and -2 when one did.
    for (const Reply& reply : {Reply{0, "OnServerInitialized:-1", 0}, Reply{4000, "OnServerInitialized:-2", 4000},
                               Reply{0, "OnServerInitialized:-1", 4000}})
    {
        SCOPED_TRACE(reply.port);
        // Events are cleared before sending; otherwise an event from the previous row would end
        // the wait at once and be compared with this row's expectation.
        NetworkEvents(0).clear();
        netkit::BitStream message;
        message.Write<uint8_t>(kMsgProxyServerInit);
        message.Write<uint32_t>(3);
        message.Write<uint16_t>(reply.port);
        ASSERT_TRUE(proxy.SendTo(serverAddress, Bytes(message)));
        ASSERT_TRUE(PumpUntil([&] { return !NetworkEvents(0).empty(); }));
        EXPECT_EQ(NetworkEvents(0), std::vector<std::string>{reply.event});
        EXPECT_EQ(server->GetRelayPort(), reply.relayPort);
    }

    // Two relayed players; the reply to each goes back through the proxy.
    const netkit::SystemAddress first = Endpoint("10.1.1.1", 1000), second = Endpoint("10.1.1.2", 1001);
    // The players are sent in this order because the checks below expect index 0 to be the first
    // one.
    for (const netkit::SystemAddress& player : {first, second})
        ASSERT_TRUE(proxy.SendTo(serverAddress, Relayed(player, RelayedInit())));
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 2; }));
    EXPECT_TRUE(server->GetPlayers()[0].relayed);
    EXPECT_EQ(server->GetPlayers()[0].address, first);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& entry : proxy.Received())
            if (entry.second.size() > 8 && entry.second[0] == kMsgRelayHeader && entry.second[7] == kMsgClientInitReply)
                return true;
        return false;
    }));

    // A timestamped state: the identifier sits at byte 16.
    NetworkView* view = MakeView("Relayed", NetworkViewID::Unassigned(), 1);
    // The view gets an identifier of the first player because the state below is relayed under
    // that player's address.
    server->AssignViewID(*view, NetworkViewID::Allocated(60)); // the first player's batch
    const netkit::BitStream state = MakeTransformState(kMsgStateUpdateInitial, view->GetViewID(), Vector3f(3, 2, 1));
    const std::vector<uint8_t> relayedState = Relayed(first, state);
    // Index 7 follows from 1 identifier byte plus 6 address bytes. The timestamp identifier there
    // and the 8 bytes of time after it put the state identifier at 7 + 1 + 8 = 16.
    ASSERT_EQ(relayedState[7], netkit::kIDTimestamp);
    ASSERT_EQ(relayedState[16], kMsgStateUpdateInitial);
    ASSERT_TRUE(proxy.SendTo(serverAddress, relayedState));
    Transform& transform = *view->GetGameObject().GetTransformComponent();
    EXPECT_TRUE(PumpUntil([&] { return transform.GetLocalPosition() == Vector3f(3, 2, 1); }));

    // Another peer cannot speak for the proxy.
    netkit::Peer impostor;
    // The impostor joins properly, so it is a listed player and the third record. Its messages are
    // refused for not coming from the proxy, not for coming from an unknown connection.
    JoinRaw(impostor, server);
    netkit::BitStream disconnect;
    disconnect.Write<uint8_t>(netkit::kIDDisconnectionNotification);
    LogCapture log;
    ASSERT_TRUE(SendBytes(impostor, serverAddress, Relayed(second, disconnect)));
    ASSERT_TRUE(SendBytes(impostor, serverAddress, std::vector<uint8_t>{kMsgProxyServerInit, 0, 0, 0, 3, 0, 9}));
    // Both messages have to be logged before the checks run, as the values expected below are the
    // ones that already held before sending. Acting on them would have left 2 players and relay
    // port 9.
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("which is not the configured proxy") == 2; }));
    EXPECT_EQ(server->GetPlayerCount(), 3);
    EXPECT_EQ(server->GetRelayPort(), 4000);

    // The proxied disconnect removes only its own record.
    ASSERT_TRUE(proxy.SendTo(serverAddress, Relayed(first, disconnect)));
    // The count drops from 3 to 2, leaving the second relayed player and the impostor.
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 2; }));
    EXPECT_EQ(server->FindPlayer(first), nullptr);
    EXPECT_NE(server->FindPlayer(second), nullptr);
}

// Brings a client up through the proxy, then has that same proxy send the two messages that only a
// server accepts from it.
TEST_F(RelayTest, AProxiedClientTakesNoRelayedMessagesOrRelayPorts)
{
    netkit::FakeProxy proxy;
    ASSERT_TRUE(proxy.Start());
    NetworkManager* client = MakeManager(1);
    client->SetProxy(proxy.GetAddress(), true, "");
    ASSERT_EQ(client->Connect("10.1.1.9", 2000, ""), 0);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& entry : proxy.Received())
            if (!entry.second.empty() && entry.second[0] == kMsgProxiedClientInit)
                return true;
        return false;
    }));
    const netkit::SystemAddress clientAddress = client->GetPeer().GetInternalID();
    netkit::BitStream reply;
    reply.Write<uint8_t>(kMsgClientInitReply);
    for (uint32_t word : {1u, 0u, 3u, 50u, 1u, 1u})
        reply.Write<uint32_t>(word);
    ASSERT_TRUE(proxy.SendTo(clientAddress, Bytes(reply)));
    ASSERT_TRUE(PumpUntil([&] { return client->IsClient(); }));
    // The client's one player record carries the proxy's address. The relayed disconnect below
    // names that address, so acting on it would remove a record that exists.
    ASSERT_EQ(client->GetPlayers()[0].address, proxy.GetAddress());

    // The proxy speaking for its own address, as a relayed disconnect, and
    // offering a relay port: both are a server's business.
    netkit::BitStream disconnect;
    disconnect.Write<uint8_t>(netkit::kIDDisconnectionNotification);
    LogCapture log;
    ASSERT_TRUE(proxy.SendTo(clientAddress, Relayed(proxy.GetAddress(), disconnect)));
    // The last two bytes are 0x0FA0, which is 4000, so a client that took the offer would no
    // longer report relay port 0.
    ASSERT_TRUE(proxy.SendTo(clientAddress, std::vector<uint8_t>{kMsgProxyServerInit, 0, 0, 0, 3, 0x0F, 0xA0}));
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("but this peer is not a server; ignored") == 2; }));
    EXPECT_EQ(client->GetPlayerCount(), 1);
    EXPECT_EQ(client->GetRelayPort(), 0);
    // Exactly one event is expected, so a disconnect or a server initialization event raised by
    // either message would fail here.
    EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{"OnConnectedToServer"});
}

// The last sent state is the base for later deltas. If a failed send were recorded there, later
// updates would be packed against values the player does not have.
TEST_F(RelayTest, AStateThatCouldNotBeSentLeavesTheLastSentRecordAlone)
{
    NetworkManager* server = StartServer();
    netkit::FakeProxy proxy;
    ASSERT_TRUE(proxy.Start());
    server->SetProxy(proxy.GetAddress(), true, "");
    ASSERT_TRUE(server->GetPeer().Connect("127.0.0.1", proxy.GetAddress().port, "", 0));
    ASSERT_TRUE(PumpUntil([&] { return Got(proxy, {kMsgProxyServerInit, 0, 0, 0, 1}); }));
    ASSERT_TRUE(proxy.SendTo(server->GetPeer().GetInternalID(), Relayed(Endpoint("10.1.1.1", 1000), RelayedInit())));
    ASSERT_TRUE(PumpUntil([&] { return server->GetPlayerCount() == 1; }));
    NetworkView* view = MakeView("Synced", NetworkViewID::Scene(1), 1);

    // The relayed player's messages go through a proxy that is gone.
    const netkit::SystemAddress proxyAddress = proxy.GetAddress();
    proxy.Stop();
    // The server has to notice the lost connection first, because the passes below are meant to
    // fail at the send itself.
    ASSERT_TRUE(PumpUntil([&] { return !server->GetPeer().IsConnected(proxyAddress); }));
    LogCapture log;
    server->SetSendRate(15.0f);
    StatePass(server);
    EXPECT_EQ(log.CountMessage("Failed to send relayed initial update"), 1u);
    EXPECT_TRUE(view->GetLastSentState().empty());
    // Moving the object gives the second pass a changed value. That pass goes through the ordinary
    // update instead of the initial one, and it too must leave the record empty.
    view->GetGameObject().GetTransformComponent()->SetLocalPosition(Vector3f(1, 0, 0));
    StatePass(server);
    EXPECT_EQ(log.CountMessage("Failed to send relayed state update"), 1u);
    EXPECT_TRUE(view->GetLastSentState().empty());
}

TEST_F(RelayTest, TheTesterReportsTheNatKindOrWhetherItReachedUs)
{
    netkit::FakeConnectionTester tester;
    ASSERT_TRUE(tester.Start());
    NetworkManager* host = StartServer();
    struct Case
    {
        int kind;
        uint8_t natType;
        bool connectBack;
        int status;
        const char* logged;
    };
    // Kind 1 maps the reported NAT type to a status, and the unknown type 9 gives -2 with a log
    // line. Kind 2 depends on whether the tester connected back: 3 if not, 2 if so. Neighbouring
    // rows expect different statuses, so a value left from the previous row cannot pass.
    const Case cases[] = {
        {1, 0, false, 2, nullptr},  {1, 1, false, 7, nullptr}, {1, 2, false, 8, nullptr},
        {1, 3, false, 5, nullptr},  {1, 4, false, 6, nullptr}, {1, 9, false, -2, "Connection Tester returned invalid NAT type."},
        {2, 0, false, 3, nullptr},  {2, 0, true, 2, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << int(c.natType) << " back " << c.connectBack);
        tester.SetNatType(c.natType);
        tester.SetConnectBack(c.connectBack);
        LogCapture log;
        ASSERT_TRUE(host->CreateConnectionTester(tester.GetAddress(), c.kind));
        // A status of -1 means no result yet, so the wait ends at the first real outcome, the
        // error -2 included.
        ASSERT_TRUE(PumpUntil([&] { return host->GetTesterStatus() != -1; }));
        EXPECT_EQ(host->GetTesterStatus(), c.status);
        if (c.logged != nullptr)
        {
            EXPECT_EQ(log.CountMessage(c.logged), 1u);
        }
    }
}

TEST_F(RelayTest, TheFacilitatorIntroducesAClientToItsTargetOrReportsItMissing)
{
    netkit::FakeFacilitator facilitator;
    ASSERT_TRUE(facilitator.Start());
    NetworkManager* server = StartServer();
    server->SetFacilitator(facilitator.GetAddress());
    ASSERT_TRUE(server->GetPeer().Connect("127.0.0.1", facilitator.GetAddress().port, "", 0));
    // Asking for the unassigned address gives the peer's own identifier, which the second case
    // uses as its target.
    const netkit::Guid serverGuid = server->GetPeer().GetGuidFromSystemAddress(netkit::kUnassignedSystemAddress);

    struct Case
    {
        netkit::Guid target;
        const char* event;
    };
    // The target 12345 belongs to no peer here and must end in failure 69. The second target is
    // the server connected above and must end in a connection.
    for (const Case& c : {Case{12345, "OnFailedToConnect:69"}, Case{serverGuid, "OnConnectedToServer"}})
    {
        SCOPED_TRACE(c.event);
        NetworkEvents(1).clear();
        NetworkManager* client = MakeManager(1);
        ASSERT_EQ(client->Connect("127.0.0.1", facilitator.GetAddress().port, ""), 0);
        // Connect has just begun the connection and nothing is pumped before the wait, so the
        // facilitator and the target are both set by the time the answer is handled.
        client->SetFacilitator(facilitator.GetAddress());
        client->SetNatTarget(c.target);
        ASSERT_TRUE(PumpUntil([&] { return !NetworkEvents(1).empty(); }, 5000));
        EXPECT_EQ(NetworkEvents(1), std::vector<std::string>{c.event});
    }
    // The one player is the client of the second case. Neither the failed client nor the
    // facilitator, which the server is connected to, counts as a player.
    EXPECT_EQ(server->GetPlayerCount(), 1);
}
} // namespace
