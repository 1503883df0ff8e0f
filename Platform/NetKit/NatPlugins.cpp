/*
 * Two plug-ins that ask a server for help and pass its answers to the owner as notices. Each
 * remembers the server's address when asking, and its OnReceive ignores packets from elsewhere.
 * Failures and detection results are marked in place, while a punchthrough introduction is
 * consumed and replaced by a new notice.
 */
#include "Platform/NetKit/NatPlugins.h"

#include "Platform/NetKit/BitStream.h"

namespace netkit
{
void NatPunchthroughClient::OnDetach(Peer& peer)
{
    if (m_Peer == &peer)
        m_Peer = nullptr;
}

bool NatPunchthroughClient::OpenNAT(Guid target, const SystemAddress& facilitator)
{
    if (m_Peer == nullptr)
        return false;
    // Stored before sending, so it changes even if the send fails; a previous facilitator's
    // messages stop counting.
    m_Facilitator = facilitator;
    BitStream request;
    request.Write<uint8_t>(kIDNatPunchthroughRequest);
    request.Write<uint64_t>(target);
    return m_Peer->Send(request, kHighPriority, kReliableOrdered, 0, facilitator, false);
}

bool NatPunchthroughClient::OnReceive(Peer& peer, Packet& packet)
{
    if (packet.notice || packet.length == 0 || packet.systemAddress != m_Facilitator)
        return false;
    switch (packet.data[0])
    {
    case kIDNatTargetNotConnected:
    case kIDNatTargetUnresponsive:
    case kIDNatConnectionToTargetLost:
    case kIDNatPunchthroughFailed:
        // Without the mark Peer::Receive would free the packet, its identifier being below the
        // user range.
        packet.notice = true;
        return false;
    case kIDNatPunchthroughPeer:
        break;
    default:
        return false;
    }
    BitStream in(packet.data, packet.length);
    in.IgnoreBits(8);
    SystemAddress other;
    uint8_t initiator = 0;
    Guid guid = 0;
    // A truncated introduction is consumed without a notice.
    if (!in.Read(other) || !in.Read(initiator) || !in.Read(guid))
        return true;
    // Handed out as a notice from the other side, as if it had arrived from there.
    const uint8_t notice[2] = {kIDNatPunchthroughSucceeded, initiator};
    // Receive calls plug-ins without holding the peer's lock, which QueueNotice takes. The new
    // packet passes through OnReceive again and is left alone as a notice.
    peer.QueueNotice(other, guid, notice, sizeof(notice));
    return true;
}

void NatTypeDetectionClient::OnDetach(Peer& peer)
{
    if (m_Peer == &peer)
        m_Peer = nullptr;
}

bool NatTypeDetectionClient::OnReceive(Peer&, Packet& packet)
{
    if (!packet.notice && packet.length > 0 && packet.data[0] == kIDNatTypeDetectionResult &&
        packet.systemAddress == m_Tester)
        packet.notice = true;
    return false;
}

bool NatTypeDetectionClient::DetectNATType(const SystemAddress& tester)
{
    if (m_Peer == nullptr)
        return false;
    m_Tester = tester;
    const uint8_t request = kIDNatTypeDetectionRequest;
    return m_Peer->Send(&request, 1, kHighPriority, kReliableOrdered, 0, tester, false);
}
} // namespace netkit
