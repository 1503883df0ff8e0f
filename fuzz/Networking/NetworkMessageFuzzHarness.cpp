/*
 * Turns a byte string into one simulated networking session and reports any broken rule in the
 * resulting state. The first byte chooses server or client and the extras, and the rest is a list
 * of records, each a message from one of a few fixed senders. Run builds the managers, queues the
 * records directly into their peers, updates on a test clock, checks the state and destroys the
 * objects again. The underlying session is created on first use and shared by later inputs until
 * it is ended. The seed builders at the end write the same record format that Run reads.
 */
#include "fuzz/Networking/NetworkMessageFuzzHarness.h"

#include <algorithm>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/DatabaseClient.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// A record's sender byte modulo kRoleCount (6) selects the role, so the order and number of
// entries are part of the input format. Adding or moving a role changes what stored inputs mean.
enum Role
{
    kFirst,
    kSecond,
    kMaster,
    kStranger,
    kFacilitator,
    kProxy,
    kRoleCount
};
// This bit is not masked off before the remainder is taken, so it shifts the role too: 0x80 alone
// is 128, and 128 % 6 = 2 names kMaster.
constexpr uint8_t kNoticeBit = 0x80;
// Privileged ports nobody listens on here: what a manager sends to a peer
// reaches no other process's test (ephemeral ports start far above).
constexpr uint16_t kFirstRolePort = 901;
constexpr uint32_t kFirstBatchID = 50; // batch 1, the first player's or the client's own

netkit::SystemAddress RoleAddress(int role)
{
    netkit::SystemAddress address;
    address.FromString("127.0.0.1", static_cast<uint16_t>(kFirstRolePort + role));
    return address;
}

// Starts at 1, so no role has the identifier 0.
netkit::Guid RoleGuid(int role)
{
    return static_cast<netkit::Guid>(role) + 1;
}

void IgnoreEvent(const EngineMessage&, MessageData&)
{
}

// Returns an owned copy, which may outlive the stream. SetUpClient depends on that, as it passes a
// temporary.
std::vector<uint8_t> Bytes(const netkit::BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// Builds the answer a server gives to a client's init. The fields have no names on the wire, so
// their order and widths must match what the manager reads; the batch count comes before the
// batches, so {1, 2} is written as 2, 1, 2.
netkit::BitStream InitReply(int ownID, std::initializer_list<uint32_t> batches)
{
    netkit::BitStream reply;
    reply.Write<uint8_t>(kMsgClientInitReply);
    reply.Write<int32_t>(1);
    reply.Write<int32_t>(0);
    reply.Write<int32_t>(ownID);
    reply.Write<uint32_t>(50);
    reply.Write<uint32_t>(static_cast<uint32_t>(batches.size()));
    for (uint32_t batch : batches)
        reply.Write<uint32_t>(batch);
    return reply;
}

// The object model as the networking tests build it, once; each input's
// managers and views are made and destroyed again.
class NetworkFuzzSession : public NetworkingTest
{
public:
    void TestBody() override {}
    // No test runner drives this fixture, so Begin and End expose its SetUp and TearDown. They run
    // once per session, not once per input.
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    NetworkFuzzOutcome Run(const uint8_t* data, size_t size);

private:
    void DestroyEverything();
    bool SetUpServer();
    bool SetUpClient(bool proxy);
    void Check(NetworkFuzzOutcome& outcome, bool proxy) const;

    // Both pointers are set anew by each Run and are good only until its DestroyEverything call.
    NetworkManager* m_Manager = nullptr;
    MasterServerInterface* m_Master = nullptr;
};

// Only queues the message. The manager handles it in its next UpdateNetwork, the master interface
// in UpdateMasterServer.
void Deliver(netkit::Peer& peer, int role, bool notice, const uint8_t* bytes, uint32_t length)
{
    if (notice)
        peer.QueueNotice(RoleAddress(role), RoleGuid(role), bytes, length);
    else
        peer.QueueReceived(RoleAddress(role), RoleGuid(role), bytes, length);
}

// Two players join by queued init messages, without any real connection. The update has to run
// before the count at the end, because that is when the queued messages become players.
bool NetworkFuzzSession::SetUpServer()
{
    if (!m_Manager->InitializeServer(8, 0))
        return false;
    const uint8_t init[] = {kMsgClientInit, 0, 0, 0, 1};
    for (int role : {kFirst, kSecond})
        Deliver(m_Manager->GetPeer(), role, false, init, sizeof(init));
    m_Manager->UpdateNetwork();
    MakeView("SceneView", NetworkViewID::Scene(1));
    // The seeds' state updates name this identifier (50 + 10 = 60) and scene identifier 1, so they
    // reach existing views instead of being about unknown ones.
    m_Manager->AssignViewID(*MakeView("PlayerView", NetworkViewID::Unassigned()), NetworkViewID::Allocated(kFirstBatchID + 10));
    MakeView("Unsynchronised", NetworkViewID::Scene(2), 0);
    return m_Manager->GetPlayerCount() == 2;
}

// Plays the server's side of a connect: the acceptance notice is queued first, then the init
// reply, and a single update handles both. The result is true only if the manager ended up as a
// client.
bool NetworkFuzzSession::SetUpClient(bool proxy)
{
    const netkit::SystemAddress first = RoleAddress(kFirst);
    if (m_Manager->Connect(first.ToString(false).c_str(), first.port, "") != 0)
        return false;
    // The server (through the proxy when one is used) accepts and answers the init.
    const int server = proxy ? kProxy : kFirst;
    const uint8_t accepted = netkit::kIDConnectionRequestAccepted;
    Deliver(m_Manager->GetPeer(), server, true, &accepted, 1);
    const std::vector<uint8_t> reply = Bytes(InitReply(1, {1, 2}));
    Deliver(m_Manager->GetPeer(), server, false, reply.data(), static_cast<uint32_t>(reply.size()));
    m_Manager->UpdateNetwork();
    MakeView("SceneView", NetworkViewID::Scene(1));
    m_Manager->AssignViewID(*MakeView("OwnView", NetworkViewID::Unassigned()), NetworkViewID::Allocated(kFirstBatchID + 10));
    MakeView("Unsynchronised", NetworkViewID::Scene(2), 0);
    return m_Manager->IsClient();
}

// Empty input counts as setup byte 0, a plain server with no records. A failed set-up is itself
// reported as a violation; the records and checks are then skipped, but the clean-up still runs,
// so the next input starts from nothing.
NetworkFuzzOutcome NetworkFuzzSession::Run(const uint8_t* data, size_t size)
{
    NetworkFuzzOutcome outcome;
    // Bit 0 makes a client, bit 1 adds the proxy, bit 2 the facilitator and NAT target, bit 3 a
    // pending internal connect; higher bits are ignored. The value 13 = 1 + 4 + 8 is a client with
    // everything but the proxy.
    const uint8_t setup = size > 0 ? data[0] : 0;
    outcome.client = (setup & 1) != 0;
    const bool proxy = (setup & 2) != 0;
    // The clock is reset for each input and moves only by the fixed steps below, so an input sees
    // the same times on every replay.
    g_NetworkTestNow = 10.0;
    m_Manager = MakeManager(0);
    m_Manager->SetEventSink(&IgnoreEvent);
    m_Master = static_cast<MasterServerInterface*>(ProduceObject(kClassMasterServerInterface, 0, kMemNetwork, kCreateObjectDefault));
    m_Master->SetEventSink(&IgnoreEvent);
    m_Master->SetRealtimeSource(&NetworkTestNow);
    m_Master->SetMasterAddress(RoleAddress(kMaster));
    SetManagerInContext(kMasterServerInterfaceSlot, m_Master);
    if (proxy)
        m_Manager->SetProxy(RoleAddress(kProxy), true, "");
    // The query peer takes the master's answers; it connects nowhere.
    const bool ready = (outcome.client ? SetUpClient(proxy) : SetUpServer()) && m_Master->GetPeer().Startup(0, 0);
    if (!ready)
        outcome.violation = "the set-up did not complete";
    if (ready && (setup & 4) != 0)
    {
        m_Manager->SetFacilitator(RoleAddress(kFacilitator));
        m_Manager->SetNatTarget(RoleGuid(kFirst));
    }
    if (ready && (setup & 8) != 0)
        m_Manager->SetInternalConnectPending();

    // Each record is a sender byte, a two-byte length with the high byte first, and the payload.
    // Fewer than three bytes left over at the end cannot form a header and are ignored.
    for (size_t at = 1; ready && at + 3 <= size;)
    {
        const uint8_t sender = data[at];
        // Cut to the bytes that remain, so a false length shortens the last record instead of
        // reading past the input. With size 10, at = 1 and a stated length of 256, the payload is
        // 10 - 1 - 3 = 6 bytes. The loop condition keeps this subtraction from wrapping.
        const size_t length = std::min<size_t>((size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
        at += 3;
        const int role = sender % kRoleCount;
        const uint32_t count = static_cast<uint32_t>(length);
        // The master's messages go to the interface's own peer and are queued as notices whatever
        // bit 7 says.
        if (role == kMaster)
            Deliver(m_Master->GetPeer(), role, true, data + at, count);
        else
            Deliver(m_Manager->GetPeer(), role, (sender & kNoticeBit) != 0, data + at, count);
        at += length;
        ++outcome.records;
    }
    if (ready)
    {
        // No update runs while records are being queued, so the first pass starts with the whole
        // input waiting. The second runs a second later on the test clock and gives work left by
        // the first, or due by time, a chance to run.
        for (int update = 0; update < 2; ++update)
        {
            g_NetworkTestNow += 1.0;
            m_Manager->UpdateNetwork();
        }
        m_Master->UpdateMasterServer();
        // Must come before the clean-up, since it reads the live manager and master interface.
        Check(outcome, proxy);
    }

    // The interface leaves first, so the manager's disconnect waits for no peer of it.
    SetManagerInContext(kMasterServerInterfaceSlot, nullptr);
    m_Master->GetPeer().Shutdown(0);
    DestroyEverything();
    return outcome;
}

// Takes down all that one input created. Managers are disconnected while they still exist, then
// every object still in the instance map is deleted, and the recorded events are emptied so that
// they do not leak into the next input.
void NetworkFuzzSession::DestroyEverything()
{
    SetManagerInContext(kNetworkManagerSlot, nullptr);
    for (NetworkManager* manager : m_Managers)
        manager->Disconnect(0, true);
    m_Managers.clear();
    // The objects are collected first and deleted afterwards, because deleting them inside ForEach
    // would change the map during the walk.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    NetworkEvents(0).clear();
    NetworkEvents(1).clear();
}

// Returns a reference to the pointer, so callers can create the session and also reset it. Null
// means that no session is running.
NetworkFuzzSession*& Session()
{
    static NetworkFuzzSession* session = nullptr;
    return session;
}

// Copies the final state into the outcome, then tests rules that no message may break. Each failed
// test overwrites the text, so the last one found is reported.
void NetworkFuzzSession::Check(NetworkFuzzOutcome& outcome, bool proxy) const
{
    outcome.peerType = m_Manager->GetPeerType();
    outcome.players = m_Manager->GetPlayerCount();
    outcome.hosts = m_Master->GetHostList().size();
    std::string& violation = outcome.violation;
    if (!outcome.client && outcome.peerType != kServer)
        violation = "the server is no longer a server";
    // A client's only player record is its server.
    if (outcome.peerType == kClient && outcome.players != 1)
        violation = "a client holds players besides its server";
    for (const PlayerRecord& player : m_Manager->GetPlayers())
    {
        bool known = false;
        for (int role = 0; role < kRoleCount; ++role)
            known = known || player.address == RoleAddress(role);
        // A direct player must have one of the role addresses, as no other sender exists here. A
        // relayed player's address comes out of the message itself and can be anything, so the
        // only test is that a proxy is in use.
        if (player.relayed ? !proxy : !known)
            violation = "a player came from nowhere: " + player.address.ToString();
    }
    ViewIDAllocator& allocator = m_Manager->GetAllocator();
    if (allocator.batchSize < 0 || static_cast<uint32_t>(allocator.batchSize) > ViewIDAllocator::kMaxBatchSize)
        violation = "batch size " + std::to_string(allocator.batchSize);
    for (uint32_t batch : allocator.ownBatches)
        if (!ViewIDAllocator::IsWritableBatch(batch, allocator.batchSize))
            violation = "own batch " + std::to_string(batch) + " holds identifiers that cannot be written";
    // The index in batchOwners is the batch number, so the last index is the highest batch and
    // stands for the lower ones. The empty test comes first because size() - 1 would wrap around.
    if (!allocator.batchOwners.empty() &&
        !ViewIDAllocator::IsWritableBatch(static_cast<uint32_t>(allocator.batchOwners.size() - 1), allocator.batchSize))
        violation = "granted batches hold identifiers that cannot be written";
    for (const HostEntry& host : m_Master->GetHostList())
        if (host.port < 1 || host.port > 0xFFFF)
            violation = "host port " + std::to_string(host.port);
}

// Seed inputs: [setup] then records.
class SeedWriter
{
public:
    // The setup byte has to be first, where Run looks for it, so it is written before any record
    // can be added.
    explicit SeedWriter(uint8_t setup) { m_Bytes.push_back(setup); }
    SeedWriter& Add(int role, bool notice, const std::vector<uint8_t>& bytes)
    {
        // The sender byte names the role by its remainder and the notice by bit 7.
        uint8_t sender = notice ? kNoticeBit : 0;
        // Searches upwards for the first byte with the right remainder, at most five steps, so bit
        // 7 keeps its value. A notice from kFirst goes from 128 to 132, as 132 % 6 = 0.
        while (sender % kRoleCount != role)
            ++sender;
        m_Bytes.push_back(sender);
        // High byte first, as Run reads it: 300 bytes become 1 and 44. Two bytes hold at most
        // 65,535, so a payload must not be longer.
        m_Bytes.push_back(static_cast<uint8_t>(bytes.size() >> 8));
        m_Bytes.push_back(static_cast<uint8_t>(bytes.size()));
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    SeedWriter& Add(int role, bool notice, const netkit::BitStream& stream) { return Add(role, notice, Bytes(stream)); }
    // Moves the bytes out, so it has to be the last call on a writer.
    std::vector<uint8_t> Take() { return std::move(m_Bytes); }

private:
    std::vector<uint8_t> m_Bytes;
};

netkit::BitStream StateOf(int identifier, const NetworkViewID& id)
{
    return MakeTransformState(identifier, id, Vector3f(1, 2, 3), 1000);
}

// Wraps a message as the proxy passes it on: the message type, the original sender's address, then
// the inner message. The inner part is copied by its bit count, so it gains no padding at its end.
netkit::BitStream Relayed(const netkit::SystemAddress& from, const netkit::BitStream& inner)
{
    netkit::BitStream message;
    message.Write<uint8_t>(kMsgRelayedFromProxy);
    message.Write(from);
    message.WriteBits(inner.GetData(), inner.GetNumberOfBitsUsed(), false);
    return message;
}

// The parameter length is written in bits, ahead of the parameters. A call without parameters has
// a length of 0 and nothing after it.
netkit::BitStream Call(const char* name, const netkit::BitStream& parameters)
{
    netkit::BitStream call;
    call.Write<uint8_t>(netkit::kIDRemoteProcedureCall);
    netkit::EncodeText(name, netkit::kMaxTextLength, call);
    call.Write<uint32_t>(parameters.GetNumberOfBitsUsed());
    call.WriteBits(parameters.GetData(), parameters.GetNumberOfBitsUsed(), false);
    return call;
}

netkit::BitStream HostList()
{
    netkit::DatabaseTable table;
    table.name = "velmo-fuzz";
    const char* names[13] = {"__rowID", "__lastPing", "__systemAddress", "__port", "NAT", "Game name", "Connected players",
                             "Player limit", "Password protected", "IP address", "Port", "Comment", "guid"};
    // Runs parallel to the names above. As the cells filled below show, 0 is a number, 1 is text
    // and 2 is binary.
    const uint8_t types[13] = {0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 1, 1};
    for (int i = 0; i < 13; ++i)
    {
        table.columnNames.push_back(names[i]);
        table.columnTypes.push_back(types[i]);
    }
    netkit::DatabaseTable::Row row;
    row.rowID = 1;
    // One cell per column, each given its column's type. Cells 0 to 4, 8 and 11 receive no value,
    // so the row also carries typed cells that were never set.
    row.cells.resize(13);
    for (int i = 0; i < 13; ++i)
        row.cells[i].columnType = types[i];
    row.cells[5].SetText("Salon");
    row.cells[6].SetNumeric(2);
    row.cells[7].SetNumeric(9);
    char address[16] = "10.0.0.1";
    // Sends the full 16-byte array, including the zeros after the text, not just the characters.
    row.cells[9].SetBinary(address, sizeof(address));
    row.cells[10].SetNumeric(25000);
    row.cells[12].SetText("77");
    table.rows.push_back(row);
    netkit::BitStream out;
    netkit::EncodeResultTable(table, out);
    return out;
}
} // namespace

// The first call creates the session and later calls reuse it, so the object model is built once
// while managers and views are new for each input. The session is shared and unlocked, so calls
// must not overlap.
NetworkFuzzOutcome RunNetworkMessages(const uint8_t* data, size_t size)
{
    LogCapture log;
    if (Session() == nullptr)
    {
        Session() = new NetworkFuzzSession();
        Session()->Begin();
    }
    return Session()->Run(data, size);
}

// Does nothing when no session exists, so it may be called twice. Clearing the pointer lets a
// later RunNetworkMessages start a new session.
void EndNetworkMessageFuzzing()
{
    if (Session() == nullptr)
        return;
    Session()->End();
    delete Session();
    Session() = nullptr;
}

// Gives the fuzzer well-formed starting inputs: a server, a server behind a proxy and a client.
// The messages must keep matching the views and batches made in the set-up, or they stop reaching
// the deeper handling.
std::vector<std::vector<uint8_t>> MakeNetworkMessageSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    const netkit::BitStream noParameters;
    netkit::BitStream batch;
    batch.Write<uint32_t>(3);
    netkit::BitStream relayedInit;
    relayedInit.Write<uint8_t>(kMsgClientInit);
    relayedInit.Write<uint32_t>(3);
    relayedInit.Write<int32_t>(1);
    netkit::BitStream disconnect;
    disconnect.Write<uint8_t>(netkit::kIDDisconnectionNotification);
    // Not one of the role addresses. Check accepts such a player only as a relayed one with the
    // proxy bit set, which the second seed's setup byte 2 does.
    netkit::SystemAddress relayedPlayer;
    relayedPlayer.FromString("10.1.1.1", 1000);
    netkit::BitStream removeCalls;
    removeCalls.Write<uint8_t>(kMsgRemoveRPCs);
    removeCalls.Write<int32_t>(1);
    NetworkViewID::Allocated(kFirstBatchID + 10).Write(removeCalls);
    removeCalls.Write<uint32_t>(0xFFFFFFFFu);
    netkit::BitStream proxyReply;
    proxyReply.Write<uint8_t>(kMsgProxyServerInit);
    proxyReply.Write<uint32_t>(3);
    proxyReply.Write<uint16_t>(4000);
    netkit::BitStream identifier;
    identifier.Write<uint8_t>(kMsgMasterIdentifier);
    identifier.Write<uint32_t>(12);

    // A server: its players' states, calls and batch requests; a third peer
    // joining; a player leaving.
    seeds.push_back(SeedWriter(0)
                        .Add(kFirst, false, StateOf(kMsgStateUpdateInitial, NetworkViewID::Allocated(kFirstBatchID + 10)))
                        .Add(kFirst, false, StateOf(kMsgStateUpdate, NetworkViewID::Allocated(kFirstBatchID + 10)))
                        .Add(kSecond, false, StateOf(kMsgStateUpdate, NetworkViewID::Scene(1)))
                        .Add(kFirst, false, Call("__RPCRequestViewIDBatch", noParameters))
                        .Add(kFirst, false, removeCalls)
                        .Add(kStranger, false, std::vector<uint8_t>{kMsgClientInit, 0, 0, 0, 1})
                        .Add(kSecond, true, std::vector<uint8_t>{netkit::kIDDisconnectionNotification})
                        .Take());
    // A server through the proxy: relayed players, states and leaving, the relay port.
    seeds.push_back(SeedWriter(2)
                        .Add(kProxy, true, std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted})
                        .Add(kProxy, false, proxyReply)
                        .Add(kProxy, false, Relayed(relayedPlayer, relayedInit))
                        .Add(kProxy, false, Relayed(relayedPlayer, StateOf(kMsgStateUpdate, NetworkViewID::Scene(1))))
                        .Add(kProxy, false, Relayed(relayedPlayer, disconnect))
                        .Take());
    // A client: its server's states and batches, a NAT facilitator's answers,
    // a pong during an internal connect, the master's answers.
    seeds.push_back(SeedWriter(1 | 4 | 8)
                        .Add(kFirst, false, StateOf(kMsgStateUpdateInitial, NetworkViewID::Scene(1)))
                        .Add(kFirst, false, Call("__RPCReceiveViewIDBatch", batch))
                        .Add(kFacilitator, true, std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted})
                        .Add(kFacilitator, true, std::vector<uint8_t>{69, 0, 0, 0, 0, 0, 0, 0, 1})
                        .Add(kSecond, true, std::vector<uint8_t>{netkit::kIDPong, 0, 0, 0, 0, 0, 0, 0, 1})
                        .Add(kMaster, true, HostList())
                        .Add(kMaster, true, identifier)
                        .Add(kMaster, true, std::vector<uint8_t>{kMsgMasterText, 0, 0, 0, 2, 'h', 'i'})
                        .Add(kFirst, true, std::vector<uint8_t>{netkit::kIDConnectionLost})
                        .Take());
    return seeds;
}
