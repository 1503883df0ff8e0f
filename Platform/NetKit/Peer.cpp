#include "Platform/NetKit/Peer.h"

#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/Base/BaseLog.h"

namespace netkit
{
namespace
{
// The kit's own messages, on channel 1.
enum KitMessage : uint8_t
{
    kKitHello = 0xC0,   // [protocol u32][guid u64][password text]
    kKitAccept = 0xC1,  // [guid u64][the client's address as the server sees it]
    kKitRefuse = 0xC2,  // [notice identifier u8]
    kKitPing = 0xC3,    // [time u64][explicit u8]
    kKitPong = 0xC4,    // same as the ping
};
constexpr enet_uint8 kAppChannel = 0;
constexpr enet_uint8 kKitChannel = 1;
// Disconnect data that marks a deliberate close (19); a time-out carries 0 (20).
constexpr enet_uint32 kCloseNotice = 1;
constexpr int kConnectAttempts = 12;
constexpr enet_uint32 kConnectAttemptInterval = 500;
constexpr uint64_t kOccasionalPingInterval = 5000;
// Explicit pings awaiting their answer per connection; older ones are forgotten.
constexpr size_t kMaxPendingPings = 16;
// Microseconds: the network thread leaves the host to an owner that
// serviced it within the interval, and services on a timer of that interval
// rather than waiting on the socket for the window after.
constexpr uint64_t kOwnerServiceInterval = 250;
constexpr uint64_t kOwnerPollWindow = 2000;
// The library's own bounds for one connection (its defaults are 32 MB each):
// a message, and what it has taken in but not yet handed to the kit. A
// message over the first is dropped as it arrives (its sender cannot finish
// sending it); each service pass empties the second into the kit's queue,
// whose bounds are kMaxWaitingBytesPerConnection and kMaxWaitingBytesPerPeer.
constexpr size_t kLibraryWaitingBytes = 8 * 1024 * 1024;
// The largest hello: its identifier, protocol, GUID and a password text of
// at most kMaxTextLength - 1 bytes behind its 16-bit count.
constexpr size_t kMaxHelloBytes = 1 + 4 + 8 + 2 + kMaxTextLength - 1;

uint64_t MicrosecondsNow()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void InitializeENetOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0)
            std::atexit(enet_deinitialize);
    });
}

SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

Guid NewGuid()
{
    std::random_device device;
    std::mt19937_64 generator((static_cast<uint64_t>(device()) << 32) ^ device() ^ GetTimeMS());
    Guid guid = 0;
    while (guid == 0)
        guid = generator();
    return guid;
}

template<uint32_t Bytes>
uint64_t BigEndianAt(const uint8_t* data)
{
    uint64_t value = 0;
#pragma GCC unroll 8
    for (uint32_t i = 0; i < Bytes; ++i)
        value = (value << 8) | data[i];
    return value;
}

Packet* MakePacket(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length, bool notice)
{
    Packet* packet = new Packet();
    packet->systemAddress = address;
    packet->guid = guid;
    packet->length = length;
    packet->bitSize = length * 8;
    packet->notice = notice;
    packet->data = new uint8_t[length > 0 ? length : 1];
    if (length > 0)
        std::memcpy(packet->data, data, length);
    return packet;
}

// Whether a connection's data may reach the owner. The identifiers below the
// user range are the kit's: the other side writes only calls and timestamp
// headers there (a whole header counts by the identifier behind it, byte 9),
// and a plug-in hands on its own protocol's messages as notices. Anything
// else there would pass for a notice of the kit's.
bool IsOwnersData(const Packet& packet)
{
    if (packet.length == 0)
        return false;
    uint8_t identifier = packet.data[0];
    if (identifier == kIDTimestamp)
    {
        // Too short to name a message: the owner reports it as it is.
        if (packet.length < 10)
            return true;
        identifier = packet.data[9];
    }
    return identifier == kIDRemoteProcedureCall || identifier >= kIDUserPacketEnum;
}
} // namespace

std::string SystemAddress::ToString(bool withPort) const
{
    if (IsUnassigned())
        return "UNASSIGNED_SYSTEM_ADDRESS";
    uint8_t bytes[4];
    std::memcpy(bytes, &binaryAddress, 4);
    char text[32];
    if (withPort)
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], port);
    else
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool SystemAddress::FromString(const char* dotted, uint16_t portNumber)
{
    ENetAddress address;
    if (dotted == nullptr || enet_address_set_host_ip(&address, dotted) != 0)
        return false;
    binaryAddress = address.host;
    port = portNumber;
    return true;
}

std::string GuidToString(Guid guid)
{
    return std::to_string(guid);
}

uint64_t GetTimeMS()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMS(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CopyParameters(const RPCParameters& parameters, BitStream& out)
{
    out.Reset();
    if (parameters.numberOfBitsOfData > 0)
        out.WriteBits(parameters.input, parameters.numberOfBitsOfData, false);
}

void WriteTimestamp(BitStream& stream)
{
    stream.Write<uint8_t>(kIDTimestamp);
    stream.Write<uint64_t>(GetTimeMS());
}

// A connection's messages waiting in the kit's queue; shared with the
// queued messages, which may outlive their connection.
struct Backlog
{
    size_t bytes = 0;
    // Its messages past a bound were dropped and logged; cleared when one
    // is queued again after the owner took every waiting one.
    bool reported = false;
};

// A received message in the kit's queue and what it counts against.
struct Waiting
{
    Packet* packet = nullptr;
    std::shared_ptr<Backlog> backlog; // null for notices and replayed data
    size_t cost = 0;
};

struct Connection
{
    ENetPeer* peer = nullptr;
    std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
    SystemAddress address;
    Guid guid = 0;
    bool outgoing = false;
    bool accepted = false;
    // The other side refused this connection, or this side refused it.
    bool refused = false;
    // When an incoming connection is dropped unless accepted by then (GetTimeMS); 0 once accepted.
    uint64_t helloDeadline = 0;
    SystemAddress seenAs;
    std::string password;
    int ping = -1;
    uint64_t lastPing = 0;
    // Send times of explicit pings not yet answered: only their answers are 28 notices.
    std::vector<uint64_t> explicitPings;
};

struct Peer::State
{
    mutable std::mutex lock;
    ENetHost* host = nullptr;
    std::thread thread;
    std::atomic<bool> quit{false};
    // Signalled by Shutdown: the network thread's waits end at once, so a
    // peer stops in the time its thread takes to notice rather than a wait's.
    int wake = -1;
    Guid guid = 0;
    SystemAddress bound;
    uint16_t maxIncoming = 0;
    std::string incomingPassword;
    bool occasionalPing = false;
    std::vector<Connection*> connections;
    std::deque<Waiting> incoming;
    // What the connections' messages in incoming count together.
    size_t waitingBytes = 0;
    // The library's count of datagrams read when what it holds was last checked.
    enet_uint32 checkedReceivedPackets = 0;
    // No hello deadline falls before this (GetTimeMS), so passes until then skip the walk.
    uint64_t nextHelloCheck = UINT64_MAX;
    // Lines to log once the lock is released.
    std::vector<std::string> pendingLog;
    // Lets the owner poll Receive without contending for the lock with the
    // network thread while nothing is queued.
    std::atomic<size_t> queued{0};
    std::atomic<size_t> pluginCount{0};
    // When the owner last serviced the host in Receive (MicrosecondsNow).
    std::atomic<uint64_t> ownerServicedAt{0};
    // Open send batches and whether a send in them awaits the flush.
    int sendBatchDepth = 0;
    bool flushPending = false;
    // Its own lock: the network thread never touches the procedures, so a
    // call's look-up does not wait for a service pass.
    std::mutex procedureLock;
    std::map<std::string, RPCHandler, std::less<>> procedures;
    std::string lastProcedureName;
    RPCHandler lastProcedure = nullptr;
    std::vector<PeerPlugin*> plugins;
    std::string rpcError;

    Connection* Find(const SystemAddress& address) const
    {
        for (Connection* connection : connections)
            if (connection->address == address)
                return connection;
        return nullptr;
    }
    void Queue(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length, bool notice)
    {
        incoming.push_back(Waiting{MakePacket(address, guid, data, length, notice), nullptr, 0});
        queued.fetch_add(1, std::memory_order_release);
    }
    // A connection's message, within the bounds of what may wait (Peer.h).
    void QueueFromConnection(Connection& from, const ENetPacket& packet);
    // The oldest waiting message, or null; its cost leaves the bounds.
    Packet* TakeWaiting()
    {
        if (incoming.empty())
            return nullptr;
        Waiting waiting = std::move(incoming.front());
        incoming.pop_front();
        queued.fetch_sub(1, std::memory_order_release);
        if (waiting.backlog != nullptr)
        {
            waitingBytes -= waiting.cost;
            waiting.backlog->bytes -= waiting.cost;
        }
        return waiting.packet;
    }
    // Unlocks, then logs what the locked calls left to log: a log sink never
    // runs under the peer's lock.
    void UnlockAndLog()
    {
        if (pendingLog.empty())
        {
            lock.unlock();
            return;
        }
        std::vector<std::string> lines;
        lines.swap(pendingLog);
        lock.unlock();
        for (const std::string& line : lines)
            BaseLogMessage(line.c_str(), __FILE__, __LINE__, kLogModeError);
    }
    void QueueNotice(const Connection& from, uint8_t identifier) { Queue(from.address, from.guid, &identifier, 1, true); }
    void SendKit(Connection& to, const BitStream& stream)
    {
        ENetPacket* packet = enet_packet_create(stream.GetData(), stream.GetNumberOfBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(to.peer, kKitChannel, packet) != 0)
            enet_packet_destroy(packet);
    }
    void Refuse(Connection& connection, uint8_t identifier)
    {
        BitStream stream;
        stream.Write<uint8_t>(kKitRefuse);
        stream.Write<uint8_t>(identifier);
        SendKit(connection, stream);
        enet_peer_disconnect_later(connection.peer, 0);
        connection.refused = true;
    }
    void Forget(Connection* connection)
    {
        connections.erase(std::find(connections.begin(), connections.end(), connection));
        delete connection;
    }
    // Ends a connection at once (the other side sees 20) and forgets it;
    // the owner hears 20 of an accepted one, 15 of its own unanswered attempt.
    void DropNow(Connection* connection)
    {
        if (connection->accepted)
            QueueNotice(*connection, kIDConnectionLost);
        else if (connection->outgoing && !connection->refused)
            QueueNotice(*connection, kIDConnectionAttemptFailed);
        connection->peer->data = nullptr;
        enet_peer_disconnect_now(connection->peer, 0);
        Forget(connection);
    }
    // Keeps what the library holds within kMaxLibraryWaitingBytesPerPeer,
    // and a connection not yet accepted within a hello.
    void BoundLibraryHeld();
    // Drops the incoming connections past their hello deadline.
    void DropSilentConnections();

    void HandleKitMessage(Connection& connection, BitStream& stream);
    void HandleEvent(ENetEvent& event);
    // With stopAtPacket the pass ends once a packet is queued; ENet keeps
    // the events it already read for the next pass.
    void ServiceLocked(bool stopAtPacket = false);
    // Waits up to the microseconds for Shutdown, and with withSocket for a datagram too.
    void Wait(uint64_t microseconds, bool withSocket);
    void Run();
};

void Peer::State::HandleKitMessage(Connection& connection, BitStream& stream)
{
    uint8_t kind = 0;
    stream.Read(kind);
    switch (kind)
    {
    case kKitHello:
    {
        uint32_t protocol = 0;
        Guid remote = 0;
        char password[kMaxTextLength];
        if (connection.outgoing || connection.accepted || !stream.Read(protocol) || !stream.Read(remote) ||
            !DecodeText(password, sizeof(password), stream))
            return;
        if (protocol != kProtocolVersion)
            return Refuse(connection, kIDIncompatibleProtocolVersion);
        if (!incomingPassword.empty() && incomingPassword != password)
            return Refuse(connection, kIDInvalidPassword);
        uint32_t accepted = 0;
        for (Connection* other : connections)
            accepted += (!other->outgoing && other->accepted) ? 1 : 0;
        if (accepted >= maxIncoming)
            return Refuse(connection, kIDNoFreeIncomingConnections);
        connection.accepted = true;
        connection.helloDeadline = 0;
        connection.guid = remote;
        BitStream reply;
        reply.Write<uint8_t>(kKitAccept);
        reply.Write<uint64_t>(guid);
        reply.Write(connection.address);
        SendKit(connection, reply);
        QueueNotice(connection, kIDNewIncomingConnection);
        return;
    }
    case kKitAccept:
        if (!connection.outgoing || connection.accepted || !stream.Read(connection.guid) || !stream.Read(connection.seenAs))
            return;
        connection.accepted = true;
        QueueNotice(connection, kIDConnectionRequestAccepted);
        return;
    case kKitRefuse:
    {
        uint8_t notice = 0;
        if (!connection.outgoing || connection.accepted || !stream.Read(notice))
            return;
        connection.refused = true;
        QueueNotice(connection, notice);
        return;
    }
    case kKitPing:
    {
        uint64_t sent = 0;
        uint8_t explicitPing = 0;
        if (!stream.Read(sent) || !stream.Read(explicitPing))
            return;
        BitStream reply;
        reply.Write<uint8_t>(kKitPong);
        reply.Write<uint64_t>(sent);
        reply.Write<uint8_t>(explicitPing);
        SendKit(connection, reply);
        return;
    }
    case kKitPong:
    {
        uint64_t sent = 0;
        uint8_t explicitPing = 0;
        if (!stream.Read(sent) || !stream.Read(explicitPing))
            return;
        // Only the answer to a ping this side sent counts: the time is ours.
        if (explicitPing == 0)
        {
            if (sent != connection.lastPing)
                return;
        }
        else
        {
            auto found = std::find(connection.explicitPings.begin(), connection.explicitPings.end(), sent);
            if (found == connection.explicitPings.end())
                return;
            connection.explicitPings.erase(found);
        }
        const uint64_t now = GetTimeMS();
        connection.ping = static_cast<int>(now - std::min(sent, now));
        if (explicitPing != 0)
        {
            BitStream pong;
            pong.Write<uint8_t>(kIDPong);
            pong.Write<uint64_t>(sent);
            Queue(connection.address, connection.guid, pong.GetData(), pong.GetNumberOfBytesUsed(), true);
        }
        return;
    }
    default:
        return;
    }
}

void Peer::State::HandleEvent(ENetEvent& event)
{
    Connection* connection = static_cast<Connection*>(event.peer->data);
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (connection == nullptr)
        {
            connection = new Connection();
            connection->peer = event.peer;
            connection->address = FromENet(event.peer->address);
            event.peer->data = connection;
            connections.push_back(connection);
        }
        if (!connection->outgoing)
        {
            connection->helloDeadline = GetTimeMS() + kHelloTimeoutMilliseconds;
            nextHelloCheck = std::min(nextHelloCheck, connection->helloDeadline);
        }
        if (connection->outgoing)
        {
            BitStream hello;
            hello.Write<uint8_t>(kKitHello);
            hello.Write<uint32_t>(kProtocolVersion);
            hello.Write<uint64_t>(guid);
            EncodeText(connection->password.c_str(), kMaxTextLength, hello);
            SendKit(*connection, hello);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (connection != nullptr)
        {
            if (event.channelID == kKitChannel)
            {
                BitStream stream(event.packet->data, event.packet->dataLength);
                HandleKitMessage(*connection, stream);
            }
            else if (connection->accepted)
                QueueFromConnection(*connection, *event.packet);
        }
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (connection != nullptr)
        {
            if (connection->accepted)
                QueueNotice(*connection, event.data == kCloseNotice ? kIDDisconnectionNotification : kIDConnectionLost);
            else if (connection->outgoing && !connection->refused)
                QueueNotice(*connection, kIDConnectionAttemptFailed);
            event.peer->data = nullptr;
            Forget(connection);
        }
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void Peer::State::QueueFromConnection(Connection& from, const ENetPacket& packet)
{
    const size_t cost = packet.dataLength + kWaitingMessageCost;
    Backlog& backlog = *from.backlog;
    const bool connectionFull = backlog.bytes + cost > kMaxWaitingBytesPerConnection;
    if (connectionFull || waitingBytes + cost > kMaxWaitingBytesPerPeer)
    {
        char line[320];
        const char* bound = connectionFull ? "one connection" : "all connections together";
        const size_t limit = connectionFull ? kMaxWaitingBytesPerConnection : kMaxWaitingBytesPerPeer;
        if ((packet.flags & ENET_PACKET_FLAG_RELIABLE) != 0)
        {
            // Dropping it would break the order reliable promises: the connection ends instead.
            std::snprintf(line, sizeof(line),
                          "Network connection %s closed: a reliable message from it would pass the bound of %s "
                          "(%zu bytes waiting to be received)",
                          from.address.ToString().c_str(), bound, limit);
            pendingLog.emplace_back(line);
            enet_peer_disconnect(from.peer, 0);
            QueueNotice(from, kIDConnectionLost);
            // The disconnect event will come; nothing more of this connection is queued.
            from.accepted = false;
            from.outgoing = false;
            return;
        }
        if (!backlog.reported)
        {
            backlog.reported = true;
            std::snprintf(line, sizeof(line),
                          "Network connection %s: its unreliable messages are dropped until the owner reads what "
                          "waits (the bound of %s, %zu bytes waiting to be received, is reached)",
                          from.address.ToString().c_str(), bound, limit);
            pendingLog.emplace_back(line);
        }
        return;
    }
    if (backlog.bytes == 0)
        backlog.reported = false;
    Packet* made = MakePacket(from.address, from.guid, packet.data, static_cast<uint32_t>(packet.dataLength), false);
    made->reliable = (packet.flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    incoming.push_back(Waiting{made, from.backlog, cost});
    backlog.bytes += cost;
    waitingBytes += cost;
    queued.fetch_add(1, std::memory_order_release);
}

namespace
{
// What the library holds for a connection: parts of unfinished messages at
// their whole size, and finished ones not yet handed out. It takes data only
// in these two states; a disconnect frees the queues without the count.
size_t LibraryHeld(const ENetPeer& peer)
{
    const bool taking = peer.state == ENET_PEER_STATE_CONNECTED || peer.state == ENET_PEER_STATE_DISCONNECT_LATER;
    return taking ? peer.totalWaitingData : 0;
}
} // namespace

void Peer::State::BoundLibraryHeld()
{
    checkedReceivedPackets = host->totalReceivedPackets;
    char line[320];
    size_t total = 0;
    for (size_t i = 0; i < connections.size();)
    {
        Connection* connection = connections[i];
        const size_t held = LibraryHeld(*connection->peer);
        // A client sends nothing but its hello before it is accepted.
        if (connection->helloDeadline != 0 && held > kMaxHelloBytes)
        {
            std::snprintf(line, sizeof(line),
                          "Network connection %s dropped: it sent %zu bytes before it was accepted (a hello is at most "
                          "%zu)",
                          connection->address.ToString().c_str(), held, kMaxHelloBytes);
            pendingLog.emplace_back(line);
            DropNow(connection);
            continue;
        }
        total += held;
        ++i;
    }
    while (total > kMaxLibraryWaitingBytesPerPeer)
    {
        Connection* largest = nullptr;
        for (Connection* connection : connections)
            if (largest == nullptr || LibraryHeld(*connection->peer) > LibraryHeld(*largest->peer))
                largest = connection;
        const size_t held = LibraryHeld(*largest->peer);
        std::snprintf(line, sizeof(line),
                      "Network connection %s closed: the network library held %zu bytes of its unfinished messages, "
                      "and all connections together %zu, past the bound of %zu bytes",
                      largest->address.ToString().c_str(), held, total, kMaxLibraryWaitingBytesPerPeer);
        pendingLog.emplace_back(line);
        total -= held;
        DropNow(largest);
    }
}

void Peer::State::DropSilentConnections()
{
    if (nextHelloCheck == UINT64_MAX)
        return;
    const uint64_t now = GetTimeMS();
    if (now < nextHelloCheck)
        return;
    nextHelloCheck = UINT64_MAX;
    for (size_t i = 0; i < connections.size();)
    {
        Connection* connection = connections[i];
        if (connection->helloDeadline == 0 || now < connection->helloDeadline)
        {
            if (connection->helloDeadline != 0)
                nextHelloCheck = std::min(nextHelloCheck, connection->helloDeadline);
            ++i;
            continue;
        }
        // A refused one had the time to hear its refusal.
        if (!connection->refused)
        {
            char line[200];
            std::snprintf(line, sizeof(line), "Network connection %s dropped: no hello was accepted within %llu ms",
                          connection->address.ToString().c_str(),
                          static_cast<unsigned long long>(kHelloTimeoutMilliseconds));
            pendingLog.emplace_back(line);
        }
        DropNow(connection);
    }
}

void Peer::State::ServiceLocked(bool stopAtPacket)
{
    ENetEvent event;
    const size_t queuedBefore = incoming.size();
    for (;;)
    {
        const int serviced = enet_host_service(host, &event, 0);
        if (serviced > 0)
            HandleEvent(event);
        // A read of datagrams may have begun messages: check before the
        // next read, so the library passes the bound by one read at most.
        if (host->totalReceivedPackets != checkedReceivedPackets)
            BoundLibraryHeld();
        if (serviced <= 0 || (stopAtPacket && incoming.size() > queuedBefore))
            break;
    }
    DropSilentConnections();
    if (occasionalPing)
    {
        const uint64_t now = GetTimeMS();
        for (Connection* connection : connections)
        {
            if (!connection->accepted || now - connection->lastPing < kOccasionalPingInterval)
                continue;
            connection->lastPing = now;
            BitStream ping;
            ping.Write<uint8_t>(kKitPing);
            ping.Write<uint64_t>(now);
            ping.Write<uint8_t>(0);
            SendKit(*connection, ping);
        }
    }
    enet_host_flush(host);
}

void Peer::State::Wait(uint64_t microseconds, bool withSocket)
{
    pollfd waits[2] = {{wake, POLLIN, 0}, {static_cast<int>(host->socket), POLLIN, 0}};
    const timespec timeout = {static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    ppoll(waits, withSocket ? 2 : 1, &timeout, nullptr);
}

void Peer::State::Run()
{
    while (!quit.load())
    {
        const uint64_t owner = ownerServicedAt.load(std::memory_order_relaxed);
        const uint64_t now = MicrosecondsNow();
        const uint64_t sinceOwner = now > owner ? now - owner : 0;
        // The owner serviced the host a moment ago and will again: leave the
        // host to it, so neither waits for the other's lock.
        if (sinceOwner < kOwnerServiceInterval)
        {
            Wait(kOwnerServiceInterval, false);
            continue;
        }
        // A held lock means the owner is sending; the next pass comes soon.
        // An open send batch is the owner's too: servicing would send its
        // first part early, in small datagrams, while the owner waits here.
        bool serviced = lock.try_lock();
        if (serviced && sendBatchDepth > 0)
        {
            lock.unlock();
            serviced = false;
        }
        else if (serviced)
        {
            ServiceLocked();
            UnlockAndLog();
        }
        // Shortly after the owner polled, this thread stays off the socket's
        // wait queue: a datagram arriving would otherwise wake it from inside
        // the sender's call. It services on a short timer instead.
        if (!serviced || sinceOwner < kOwnerPollWindow)
        {
            Wait(kOwnerServiceInterval, false);
            continue;
        }
        // Waiting outside the lock lets the owner send meanwhile.
        Wait(1000, true);
    }
}

Peer::Peer() : m_State(std::make_unique<State>())
{
    InitializeENetOnce();
}

Peer::~Peer()
{
    Shutdown(0);
}

bool Peer::Startup(uint16_t maxIncoming, uint16_t port, const char* bindAddress)
{
    State& state = *m_State;
    if (state.host != nullptr)
        return false;
    ENetAddress address;
    address.port = port;
    if (enet_address_set_host_ip(&address, bindAddress != nullptr ? bindAddress : "127.0.0.1") != 0)
        return false;
    // Room beyond the accepted limit so a surplus client hears why it is refused.
    const size_t slots = static_cast<size_t>(maxIncoming) + 16;
    state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake < 0)
        return false;
    state.host = enet_host_create(&address, slots, 2, 0, 0);
    if (state.host == nullptr)
    {
        close(state.wake);
        state.wake = -1;
        return false;
    }
    state.host->maximumPacketSize = kMaxMessageBytes;
    state.host->maximumWaitingData = kLibraryWaitingBytes;
    state.bound = FromENet(state.host->address);
    if (state.bound.port == 0)
    {
        ENetAddress actual;
        if (enet_socket_get_address(state.host->socket, &actual) == 0)
            state.bound.port = actual.port;
    }
    state.maxIncoming = maxIncoming;
    state.checkedReceivedPackets = 0;
    state.nextHelloCheck = UINT64_MAX;
    state.guid = NewGuid();
    state.quit = false;
    state.thread = std::thread([&state] { state.Run(); });
    return true;
}

void Peer::Shutdown(uint32_t blockMilliseconds)
{
    State& state = *m_State;
    if (state.host == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The network thread finishes the disconnects below, so batches open
        // around this call no longer hold it off; their sends leave now.
        state.sendBatchDepth = 0;
        state.flushPending = false;
        for (Connection* connection : state.connections)
            enet_peer_disconnect(connection->peer, kCloseNotice);
        enet_host_flush(state.host);
    }
    const uint64_t end = GetTimeMS() + blockMilliseconds;
    while (GetTimeMS() < end)
    {
        {
            std::lock_guard<std::mutex> guard(state.lock);
            if (state.connections.empty())
                break;
        }
        SleepMS(1);
    }
    state.quit = true;
    // Should the signal fail, the thread's waits still end within a millisecond.
    const uint64_t signal = 1;
    [[maybe_unused]] const ssize_t signalled = write(state.wake, &signal, sizeof(signal));
    state.thread.join();
    close(state.wake);
    state.wake = -1;
    std::lock_guard<std::mutex> guard(state.lock);
    for (Connection* connection : state.connections)
    {
        connection->peer->data = nullptr;
        delete connection;
    }
    state.connections.clear();
    enet_host_destroy(state.host);
    state.host = nullptr;
    state.bound = kUnassignedSystemAddress;
    while (Packet* packet = state.TakeWaiting())
        DeallocatePacket(packet);
    state.pendingLog.clear();
}

bool Peer::IsActive() const
{
    return m_State->host != nullptr;
}

bool Peer::Connect(const char* host, uint16_t port, const char* password, int passwordLength)
{
    State& state = *m_State;
    SystemAddress target;
    if (state.host == nullptr || !target.FromString(host, port))
        return false;
    std::lock_guard<std::mutex> guard(state.lock);
    if (Connection* existing = state.Find(target))
    {
        state.QueueNotice(*existing, kIDAlreadyConnected);
        return true;
    }
    ENetAddress address;
    address.host = target.binaryAddress;
    address.port = target.port;
    ENetPeer* peer = enet_host_connect(state.host, &address, 2, 0);
    if (peer == nullptr)
        return false;
    const enet_uint32 giveUp = kConnectAttempts * kConnectAttemptInterval;
    enet_peer_timeout(peer, kConnectAttempts, giveUp, giveUp);
    Connection* connection = new Connection();
    connection->peer = peer;
    connection->address = target;
    connection->outgoing = true;
    if (password != nullptr && passwordLength > 0)
        connection->password.assign(password, static_cast<size_t>(passwordLength));
    peer->data = connection;
    state.connections.push_back(connection);
    return true;
}

void Peer::CloseConnection(const SystemAddress& address, bool sendNotification)
{
    State& state = *m_State;
    std::lock_guard<std::mutex> guard(state.lock);
    Connection* connection = state.host != nullptr ? state.Find(address) : nullptr;
    if (connection == nullptr)
        return;
    if (sendNotification)
    {
        enet_peer_disconnect(connection->peer, kCloseNotice);
        // The disconnect event will come; forget it now so no notice is queued here.
        connection->accepted = false;
        connection->outgoing = false;
        return;
    }
    connection->peer->data = nullptr;
    enet_peer_reset(connection->peer);
    state.Forget(connection);
}

uint32_t Peer::GetConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    uint32_t count = 0;
    for (Connection* connection : m_State->connections)
        count += connection->accepted ? 1 : 0;
    return count;
}

uint32_t Peer::GetMaximumNumberOfPeers() const
{
    return m_State->maxIncoming > 0 ? m_State->maxIncoming : 1;
}

bool Peer::IsConnected(const SystemAddress& address) const
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    const Connection* connection = m_State->Find(address);
    return connection != nullptr && connection->accepted;
}

bool ResolveHostAddress(const char* host, uint16_t port, SystemAddress& out)
{
    InitializeENetOnce();
    ENetAddress address;
    if (host == nullptr || enet_address_set_host(&address, host) != 0)
        return false;
    out.binaryAddress = address.host;
    out.port = port;
    return true;
}

bool Peer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, char orderingChannel,
                const SystemAddress& address, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, orderingChannel, address,
                broadcast);
}

// ENet has one priority; every send goes out at the next service.
bool Peer::Send(const uint8_t* data, uint32_t length, PacketPriority, PacketReliability reliability, char,
                const SystemAddress& address, bool broadcast)
{
    State& state = *m_State;
    if (length == 0)
        return false;
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.host == nullptr)
        return false;
    const enet_uint32 flags = reliability == kReliableOrdered ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(data, length, flags);
    bool sent = false;
    for (Connection* connection : state.connections)
    {
        if (!connection->accepted)
            continue;
        const bool target = broadcast ? connection->address != address : connection->address == address;
        if (target && enet_peer_send(connection->peer, kAppChannel, packet) == 0)
            sent = true;
    }
    if (!sent)
        enet_packet_destroy(packet);
    else if (state.sendBatchDepth > 0)
        state.flushPending = true;
    else
        enet_host_flush(state.host);
    return sent;
}

void Peer::BeginSendBatch()
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    m_State->sendBatchDepth++;
}

void Peer::EndSendBatch()
{
    State& state = *m_State;
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.sendBatchDepth > 0)
        state.sendBatchDepth--;
    if (state.sendBatchDepth > 0 || !state.flushPending)
        return;
    state.flushPending = false;
    if (state.host != nullptr)
        enet_host_flush(state.host);
}

PeerSendBatch::PeerSendBatch(Peer& peer) : m_Peer(peer)
{
    m_Peer.BeginSendBatch();
}

PeerSendBatch::~PeerSendBatch()
{
    m_Peer.EndSendBatch();
}

Packet* Peer::Receive()
{
    State& state = *m_State;
    // With nothing queued the owner services the host itself: what already
    // waits on the socket is handed out without a round through the network
    // thread. When that thread holds the lock it is servicing right now.
    if (state.queued.load(std::memory_order_acquire) == 0 && state.host != nullptr && state.lock.try_lock())
    {
        state.ServiceLocked(true);
        state.UnlockAndLog();
        state.ownerServicedAt.store(MicrosecondsNow(), std::memory_order_relaxed);
    }
    if (state.pluginCount.load(std::memory_order_acquire) == 0 && state.queued.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::vector<PeerPlugin*> plugins;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        plugins = state.plugins;
    }
    for (PeerPlugin* plugin : plugins)
        plugin->Update(*this);
    for (;;)
    {
        Packet* packet = nullptr;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            packet = state.TakeWaiting();
            if (packet == nullptr)
                return nullptr;
        }
        bool consumed = false;
        for (PeerPlugin* plugin : plugins)
            if (!consumed && plugin->OnReceive(*this, *packet))
                consumed = true;
        if (!consumed && (packet->notice || IsOwnersData(*packet)))
            return packet;
        DeallocatePacket(packet);
    }
}

void Peer::DeallocatePacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    delete[] packet->data;
    delete packet;
}

void Peer::RegisterAsRemoteProcedureCall(const char* name, RPCHandler handler)
{
    std::lock_guard<std::mutex> guard(m_State->procedureLock);
    m_State->procedures[name] = handler;
    m_State->lastProcedure = nullptr;
}

bool Peer::RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
               char orderingChannel, const SystemAddress& address, bool broadcast)
{
    return RPC(name, parameters, priority, reliability, orderingChannel, address, broadcast, RPCSendOptions());
}

bool Peer::RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
               char orderingChannel, const SystemAddress& address, bool broadcast, const RPCSendOptions& options)
{
    BitStream call;
    if (options.relayTarget != nullptr)
    {
        call.Write<uint8_t>(kRelayHeaderID);
        call.Write(*options.relayTarget);
    }
    if (options.includeTimestamp)
    {
        call.Write<uint8_t>(kIDTimestamp);
        call.Write<uint64_t>(options.timestamp);
    }
    call.Write<uint8_t>(kIDRemoteProcedureCall);
    EncodeText(name, kMaxTextLength, call);
    const uint32_t bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    call.Write<uint32_t>(bits);
    if (bits > 0)
        call.WriteBits(parameters->GetData(), bits, false);
    return Send(call, priority, reliability, orderingChannel, address, broadcast);
}

const char* Peer::HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender)
{
    State& state = *m_State;
    // The header is whole bytes: read in place, [27][ms] first when present.
    uint32_t at = 0;
    uint64_t remoteTime = 0;
    const bool timestamped = length >= 9 && data[0] == kIDTimestamp;
    if (timestamped)
    {
        remoteTime = BigEndianAt<8>(data + 1);
        at = 9;
    }
    uint32_t nameLength = 0, bits = 0;
    const bool framed = length >= at + 3 && data[at] == kIDRemoteProcedureCall &&
                        (nameLength = static_cast<uint32_t>(BigEndianAt<2>(data + at + 1))) < kMaxTextLength &&
                        length >= at + 3 + nameLength + 4;
    if (framed)
    {
        bits = static_cast<uint32_t>(BigEndianAt<4>(data + at + 3 + nameLength));
        at += 3 + nameLength + 4;
    }
    if (!framed || static_cast<uint64_t>(length - at) * 8 < bits)
    {
        state.rpcError = "Malformed remote procedure call packet";
        return state.rpcError.c_str();
    }
    char name[kMaxTextLength];
    std::memcpy(name, data + at - 4 - nameLength, nameLength);
    name[nameLength] = '\0';
    RPCHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.procedureLock);
        // Calls come in runs of one procedure: the last one found is tried first.
        if (state.lastProcedure != nullptr && state.lastProcedureName == std::string_view(name, nameLength))
            handler = state.lastProcedure;
        else
        {
            auto found = state.procedures.find(std::string_view(name, nameLength));
            if (found != state.procedures.end())
            {
                handler = found->second;
                state.lastProcedureName.assign(name, nameLength);
                state.lastProcedure = handler;
            }
        }
    }
    if (handler == nullptr)
    {
        state.rpcError = std::string("Remote procedure call to unknown function ") + name;
        return state.rpcError.c_str();
    }
    // The parameters start on a byte: the handler reads them where they lie.
    RPCParameters parameters{data + at, bits, sender, this, name, remoteTime, timestamped};
    handler(&parameters);
    return nullptr;
}

SystemAddress Peer::GetInternalID() const
{
    return m_State->bound;
}

SystemAddress Peer::GetExternalID(const SystemAddress& target) const
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    const Connection* connection = m_State->Find(target);
    return connection != nullptr && connection->accepted ? connection->seenAs : kUnassignedSystemAddress;
}

Guid Peer::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    if (address.IsUnassigned())
        return m_State->guid;
    std::lock_guard<std::mutex> guard(m_State->lock);
    const Connection* connection = m_State->Find(address);
    return connection != nullptr ? connection->guid : 0;
}

void Peer::SetIncomingPassword(const char* password, int length)
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    m_State->incomingPassword.assign(password != nullptr && length > 0 ? password : "",
                                     password != nullptr && length > 0 ? static_cast<size_t>(length) : 0);
}

bool Peer::HasIncomingPassword() const
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    return !m_State->incomingPassword.empty();
}

void Peer::SetOccasionalPing(bool enabled)
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    m_State->occasionalPing = enabled;
}

bool Peer::Ping(const SystemAddress& address)
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    Connection* connection = m_State->host != nullptr ? m_State->Find(address) : nullptr;
    if (connection == nullptr || !connection->accepted)
        return false;
    const uint64_t now = GetTimeMS();
    connection->explicitPings.push_back(now);
    if (connection->explicitPings.size() > kMaxPendingPings)
        connection->explicitPings.erase(connection->explicitPings.begin());
    BitStream ping;
    ping.Write<uint8_t>(kKitPing);
    ping.Write<uint64_t>(now);
    ping.Write<uint8_t>(1);
    m_State->SendKit(*connection, ping);
    enet_host_flush(m_State->host);
    return true;
}

int Peer::GetAveragePing(const SystemAddress& address) const
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    const Connection* connection = m_State->Find(address);
    return connection != nullptr ? connection->ping : -1;
}

void Peer::QueueNotice(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    m_State->Queue(address, guid, data, length, true);
}

void Peer::QueueReceived(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_State->lock);
    m_State->Queue(address, guid, data, length, false);
}

void Peer::AttachPlugin(PeerPlugin* plugin)
{
    {
        std::lock_guard<std::mutex> guard(m_State->lock);
        if (std::find(m_State->plugins.begin(), m_State->plugins.end(), plugin) != m_State->plugins.end())
            return;
        m_State->plugins.push_back(plugin);
        m_State->pluginCount = m_State->plugins.size();
    }
    plugin->OnAttach(*this);
}

void Peer::DetachPlugin(PeerPlugin* plugin)
{
    {
        std::lock_guard<std::mutex> guard(m_State->lock);
        auto found = std::find(m_State->plugins.begin(), m_State->plugins.end(), plugin);
        if (found == m_State->plugins.end())
            return;
        m_State->plugins.erase(found);
        m_State->pluginCount = m_State->plugins.size();
    }
    plugin->OnDetach(*this);
}
} // namespace netkit
