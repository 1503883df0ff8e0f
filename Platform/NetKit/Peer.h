#pragma once
// A networking-kit peer over ENet. One peer is a server, a client or both:
// Startup binds a UDP socket, Connect opens outgoing connections. A network
// thread per started peer services ENet and queues what arrives; every other
// call comes from the owner's thread and may block briefly on the peer's lock.
// Receive with nothing queued services the host itself, and the network
// thread leaves the host to an owner that polls it.
//
// The kit's own first packet on each connection carries the protocol number,
// the caller's GUID and the connect password; the server answers it with
// acceptance or a refusal. That exchange yields the notices the owner reads
// from Receive (identifiers of NetKitTypes.h):
//   client: 14 accepted, 15 attempt failed, 16 already connected,
//           18 server full, 23 wrong password, 25 other protocol
//   server: 17 new incoming connection
//   both:   19 the other side closed the connection, 20 connection lost,
//           28 the answer to this side's Ping
// Application packets travel on channel 0, the kit's own on channel 1.
// Identifiers below the user range (127) belong to the kit: a connection's
// data there reaches the owner only as a call (11) or behind a timestamp
// header (27) naming a call or a user message; a plug-in's own messages
// reach it through the plug-in. Everything else there is dropped, so a
// notice always comes from the kit.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/NetKit/NetKitTypes.h"

namespace netkit
{
class BitStream;
class Peer;

// What connections may make a peer hold while its owner does not call
// Receive (a load, a long frame). One message is at most kMaxMessageBytes:
// a larger one is dropped as it arrives. A connection's messages received
// but not yet handed out are at most kMaxWaitingBytesPerConnection, those of
// all connections together at most kMaxWaitingBytesPerPeer (so a server of
// many players holds 32 MB, not 8 MB for each); each counts its bytes and
// kWaitingMessageCost for the packet that carries it. A message past either
// bound is dropped when unreliable; a reliable one closes its connection
// (20 on both sides), since dropping it would break what reliable promises.
// The library sends the 65536th message of an unbroken unreliable run as
// reliable, so a connection that floods past its bound is closed within
// that many messages.
// Either is logged once per connection until the owner has read what waits.
constexpr size_t kMaxMessageBytes = 4 * 1024 * 1024;
constexpr size_t kMaxWaitingBytesPerConnection = 8 * 1024 * 1024;
constexpr size_t kMaxWaitingBytesPerPeer = 32 * 1024 * 1024;
constexpr size_t kWaitingMessageCost = 128;

// What the network library itself may hold before the kit sees a message:
// the parts of unfinished messages (each counted at the size it declares)
// and finished ones not yet handed over, all connections together. Checked
// each time the library has read datagrams; past it the connection holding
// the most is closed (20 on both sides), so a host of any size holds this
// much, not a share for each of its connections.
constexpr size_t kMaxLibraryWaitingBytesPerPeer = 32 * 1024 * 1024;
// An incoming connection that has not been accepted this long after the
// library connected it (its hello missing, or refused and left open) is
// dropped; until its hello is read the library may hold no more for it than
// the largest hello.
constexpr uint64_t kHelloTimeoutMilliseconds = 5000;

// What a remote procedure's handler receives; valid during the call.
struct RPCParameters
{
    const uint8_t* input;
    uint32_t numberOfBitsOfData;
    SystemAddress sender;
    Peer* recipient;
    const char* functionName;
    // The sender's clock in ms when the call carried a timestamp.
    uint64_t remoteTime;
    bool hasRemoteTime;
};

// The call's parameters as a stream exactly as many bits long.
void CopyParameters(const RPCParameters& parameters, BitStream& out);

// How a call leaves: with the sender's time, and wrapped for a relay
// ([134][final target][call]) when relayTarget is set.
struct RPCSendOptions
{
    bool includeTimestamp = false;
    uint64_t timestamp = 0;
    const SystemAddress* relayTarget = nullptr;
};
constexpr uint8_t kRelayHeaderID = 134;
typedef void (*RPCHandler)(RPCParameters* parameters);

// Attach point for the kit's plug-ins: they see each packet before the owner
// and may consume it. A plug-in hands on a message of its own protocol from
// the peer it talks to by marking it a notice (Packet::notice); the kit
// would otherwise drop it as data in its own range.
class Peer;

// Holds a peer's sends in one batch for its lifetime.
class PeerSendBatch
{
public:
    explicit PeerSendBatch(Peer& peer);
    ~PeerSendBatch();
    PeerSendBatch(const PeerSendBatch&) = delete;
    PeerSendBatch& operator=(const PeerSendBatch&) = delete;

private:
    Peer& m_Peer;
};

class PeerPlugin
{
public:
    virtual ~PeerPlugin() = default;
    virtual void OnAttach(Peer& peer) { (void)peer; }
    virtual void OnDetach(Peer& peer) { (void)peer; }
    // Called from Receive before packets are handed out.
    virtual void Update(Peer& peer) { (void)peer; }
    // True consumes the packet (the kit releases it).
    virtual bool OnReceive(Peer& peer, Packet& packet) { (void)peer; (void)packet; return false; }
};

class Peer
{
public:
    Peer();
    ~Peer(); // shuts down without waiting
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Binds bindAddress:port (port 0 picks a free one) and accepts up to
    // maxIncoming connections. False when the socket cannot be bound or the
    // peer is already started.
    bool Startup(uint16_t maxIncoming, uint16_t port, const char* bindAddress = "127.0.0.1");
    // Closes every connection with notification, waits up to blockMilliseconds
    // for the notices to leave, and releases the socket. Queued packets go.
    void Shutdown(uint32_t blockMilliseconds);
    bool IsActive() const;

    // Starts a connection: 12 attempts 500 ms apart (15 when all fail). False
    // when the peer is not started or host is not an IPv4 address.
    bool Connect(const char* host, uint16_t port, const char* password, int passwordLength);
    // With notification the other side sees 19, otherwise it times out (20).
    void CloseConnection(const SystemAddress& address, bool sendNotification);
    uint32_t GetConnectionCount() const;
    // Connections this peer may hold at once (its incoming limit, at least 1).
    uint32_t GetMaximumNumberOfPeers() const;
    // Whether an accepted connection to the address exists.
    bool IsConnected(const SystemAddress& address) const;

    // Sends to one accepted connection, or with broadcast to every accepted
    // connection except address. False when nothing could be sent.
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, char orderingChannel,
              const SystemAddress& address, bool broadcast);
    bool Send(const uint8_t* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
              char orderingChannel, const SystemAddress& address, bool broadcast);
    // Sends between these two leave together at the end instead of each
    // flushing the host (whose queues every flush walks); batches nest.
    void BeginSendBatch();
    void EndSendBatch();

    // The next queued packet after the plug-ins saw it, or null; with none
    // queued the host is serviced first. Remote procedure calls (11) are
    // handed out too; see HandleRPCPacket.
    Packet* Receive();
    void DeallocatePacket(Packet* packet);

    // Remote procedures by name. A call packet is [11][name][bit count][bits].
    void RegisterAsRemoteProcedureCall(const char* name, RPCHandler handler);
    bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             char orderingChannel, const SystemAddress& address, bool broadcast);
    bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             char orderingChannel, const SystemAddress& address, bool broadcast, const RPCSendOptions& options);
    // Runs the handler of a call packet ([27][ms] may lead it); null when it
    // ran, else what went wrong.
    const char* HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender);

    // The bound address (unassigned when not started).
    SystemAddress GetInternalID() const;
    // This peer's address as the given connection's other side sees it.
    SystemAddress GetExternalID(const SystemAddress& target) const;
    // The GUID of a connection; the own GUID for the unassigned address; 0 unknown.
    Guid GetGuidFromSystemAddress(const SystemAddress& address) const;

    // Password a connecting client must send; empty accepts any.
    void SetIncomingPassword(const char* password, int length);
    bool HasIncomingPassword() const;
    // No encryption is offered, so nothing is ever switched on; kept for the
    // call sites that switch it off.
    void DisableSecurity() {}
    // A ping every few seconds on each connection, for GetAveragePing.
    void SetOccasionalPing(bool enabled);
    // An explicit ping; the answer arrives as a 28 packet [28][time sent, uint64].
    bool Ping(const SystemAddress& address);
    // Round-trip time of a connection in ms, -1 when unknown.
    int GetAveragePing(const SystemAddress& address) const;

    // Queues a notice as if it had arrived from address (plug-ins' results).
    void QueueNotice(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length);
    // Queues data as if the connection from address had sent it: plug-ins
    // and the kit's checks take it as any received packet (replayed traffic).
    void QueueReceived(const SystemAddress& address, Guid guid, const uint8_t* data, uint32_t length);

    void AttachPlugin(PeerPlugin* plugin);
    void DetachPlugin(PeerPlugin* plugin);

    struct State;

private:
    std::unique_ptr<State> m_State;
};

// Resolves a host name or dotted address; false when it does not resolve.
bool ResolveHostAddress(const char* host, uint16_t port, SystemAddress& out);

// Writes the timestamp header [27][now, uint64 ms] a packet may start with.
void WriteTimestamp(BitStream& stream);
} // namespace netkit
