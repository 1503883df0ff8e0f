#pragma once
// Plain types of the networking kit: message identifiers, system addresses,
// GUIDs, packets and the send options. No ENet type appears here.
#include <cstddef>
#include <cstdint>
#include <string>

namespace netkit
{
// First byte of a packet the kit hands out. The numbers are this kit's; the
// engine keys its dispatch table on them.
enum MessageID : uint8_t
{
    kIDInternalPing = 1,
    kIDRemoteProcedureCall = 11,
    kIDConnectionRequestAccepted = 14,
    kIDConnectionAttemptFailed = 15,
    kIDAlreadyConnected = 16,
    kIDNewIncomingConnection = 17,
    kIDNoFreeIncomingConnections = 18,
    kIDDisconnectionNotification = 19,
    kIDConnectionLost = 20,
    kIDPublicKeyMismatch = 21,
    kIDConnectionBanned = 22,
    kIDInvalidPassword = 23,
    kIDIncompatibleProtocolVersion = 25,
    kIDModifiedPacket = 26,
    kIDTimestamp = 27,
    kIDPong = 28,
    // The first identifier free for the user's own messages. Everything
    // below is the kit's: a connection's data there reaches the owner only
    // as a call (11), behind a timestamp header (27), or through the
    // plug-in whose protocol it is.
    kIDUserPacketEnum = 127,
};

// The protocol number a peer's first packet carries; a different one is refused.
constexpr uint32_t kProtocolVersion = 1;

// An IPv4 endpoint. binaryAddress is in network byte order, as in sockaddr_in.
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool IsUnassigned() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }
    // "a.b.c.d" or "a.b.c.d:port"; "UNASSIGNED_SYSTEM_ADDRESS" when unassigned.
    std::string ToString(bool withPort = true) const;
    // False (and the address unchanged) for text that is not a dotted IPv4 address.
    bool FromString(const char* dotted, uint16_t portNumber);
};
const SystemAddress kUnassignedSystemAddress{};

// A peer's 64-bit identity, random per started peer; 0 means none.
typedef uint64_t Guid;
std::string GuidToString(Guid guid);

struct Packet
{
    SystemAddress systemAddress;
    Guid guid = 0;
    uint32_t length = 0;     // bytes
    uint32_t bitSize = 0;    // length * 8
    bool reliable = false;   // it travelled reliable ordered
    // Made by this kit or one of its plug-ins (a connection notice, a
    // plug-in's result) rather than sent by the other side.
    bool notice = false;
    uint8_t* data = nullptr; // owned by the packet; release with Peer::DeallocatePacket
};

enum PacketPriority
{
    kHighPriority,
    kMediumPriority,
    kLowPriority,
};

enum PacketReliability
{
    kUnreliableSequenced,
    kReliableOrdered,
};

// Milliseconds of a monotonic clock, shared by every peer of the process.
uint64_t GetTimeMS();
void SleepMS(uint32_t milliseconds);
} // namespace netkit
