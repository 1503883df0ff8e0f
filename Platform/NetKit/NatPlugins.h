#pragma once
// The kit's plug-ins for reaching peers behind address translation, over our
// own messages:
//   punchthrough: the client asks the facilitator for a connected target
//     [64][target GUID u64]; the facilitator answers an unknown target with
//     [69][GUID] and otherwise tells both sides about each other
//     [65][the other side's address][initiator u8][the other side's GUID u64].
//     The plug-in turns that into the notice [74][initiator u8] from the other
//     side's address. No hole-punching datagrams are sent: the owner connects
//     (and on loopback nothing translates addresses). The facilitator's
//     results (69, 71, 72, 73) are handed on as they are.
//   NAT-type detection: [66] to the tester, answered with [108][type].
// Each plug-in takes its messages only from the peer it talks to (the
// facilitator, the tester); the kit drops them from anyone else.
#include <cstdint>

#include "Platform/NetKit/Peer.h"

namespace netkit
{
enum NatMessageID : uint8_t
{
    kIDNatPunchthroughRequest = 64,
    kIDNatPunchthroughPeer = 65,
    kIDNatTypeDetectionRequest = 66,
    kIDNatTargetNotConnected = 69,
    kIDNatTargetUnresponsive = 71,
    kIDNatConnectionToTargetLost = 72,
    kIDNatPunchthroughFailed = 73,
    kIDNatPunchthroughSucceeded = 74,
    kIDNatTypeDetectionResult = 108,
};

// The kit's NAT kinds, as the detection reports them.
enum NatType : uint8_t
{
    kNatNone = 0,
    kNatFullCone = 1,
    kNatAddressRestricted = 2,
    kNatPortRestricted = 3,
    kNatSymmetric = 4,
};

class NatPunchthroughClient : public PeerPlugin
{
public:
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override;
    bool OnReceive(Peer& peer, Packet& packet) override;
    // The facilitator whose messages count (OpenNAT sets it too).
    void SetFacilitator(const SystemAddress& facilitator) { m_Facilitator = facilitator; }
    // False when not attached or the facilitator is not connected.
    bool OpenNAT(Guid target, const SystemAddress& facilitator);

private:
    Peer* m_Peer = nullptr;
    SystemAddress m_Facilitator;
};

class NatTypeDetectionClient : public PeerPlugin
{
public:
    void OnAttach(Peer& peer) override { m_Peer = &peer; }
    void OnDetach(Peer& peer) override;
    bool OnReceive(Peer& peer, Packet& packet) override;
    bool DetectNATType(const SystemAddress& tester);

private:
    Peer* m_Peer = nullptr;
    SystemAddress m_Tester;
};
} // namespace netkit
