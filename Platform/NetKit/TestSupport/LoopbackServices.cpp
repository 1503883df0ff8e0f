/*
 * Runs small NAT services on a kit peer, each drained by its own thread. A packet goes from the
 * peer through the intake to Take, which records it and then calls the service's Handle for an
 * answer. The record is shared with the test's thread under m_Lock, while settings a test may
 * change during a run are atomics.
 */
#include "Platform/NetKit/TestSupport/LoopbackServices.h"

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/NatPlugins.h"

namespace netkit
{
LoopbackService::~LoopbackService()
{
    // The derived services that override Handle stop in their own destructors, because their
    // fields are gone by the time this runs; the call then finds no thread and returns.
    Stop();
}

bool LoopbackService::Start(uint16_t port)
{
    if (!m_Peer.Startup(32, port, "127.0.0.1"))
        return false;
    m_Peer.AttachPlugin(&m_Intake);
    m_Quit = false;
    m_Thread = std::thread([this] {
        while (!m_Quit.load())
        {
            ServiceQueued(m_Peer);
            SleepMS(1);
        }
    });
    return true;
}

void LoopbackService::Take(const Packet& packet)
{
    {
        // The lock covers only the record and is released before Handle runs. As recording comes
        // first, a test that has seen an answer also finds its request in Received.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Received.emplace_back(packet.systemAddress, std::vector<uint8_t>(packet.data, packet.data + packet.length));
    }
    Handle(packet);
}

void LoopbackService::Stop()
{
    if (!m_Thread.joinable())
        return;
    m_Quit = true;
    m_Thread.join();
    m_Peer.DetachPlugin(&m_Intake);
    m_Peer.Shutdown(0);
}

bool LoopbackService::SendTo(const SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    return m_Peer.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), kHighPriority, kReliableOrdered, 0, to, false);
}

std::vector<std::pair<SystemAddress, std::vector<uint8_t>>> LoopbackService::Received() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Received;
}

void FakeFacilitator::Handle(const Packet& packet)
{
    if (packet.length == 0)
        return;
    if (packet.data[0] == kIDNewIncomingConnection)
    {
        // Only the service's thread uses this map, so it needs no lock. A later connection with
        // the same GUID replaces the address.
        m_Connected[packet.guid] = packet.systemAddress;
        return;
    }
    if (packet.data[0] != kIDNatPunchthroughRequest)
        return;
    BitStream in(packet.data, packet.length);
    in.IgnoreBits(8);
    Guid target = 0;
    in.Read(target);
    auto found = m_Connected.find(target);
    BitStream reply;
    if (found == m_Connected.end())
    {
        reply.Write<uint8_t>(kIDNatTargetNotConnected);
        reply.Write<uint64_t>(target);
        m_Peer.Send(reply, kHighPriority, kReliableOrdered, 0, packet.systemAddress, false);
        return;
    }
    // Both sides get the same layout: the other's address, a flag, the other's GUID. If A asks for
    // B, A receives B's details with 1 and B receives A's with 0.
    const auto introduce = [&](const SystemAddress& to, const SystemAddress& other, bool initiator, Guid otherGuid) {
        BitStream message;
        message.Write<uint8_t>(kIDNatPunchthroughPeer);
        message.Write(other);
        message.Write<uint8_t>(initiator ? 1 : 0);
        message.Write<uint64_t>(otherGuid);
        m_Peer.Send(message, kHighPriority, kReliableOrdered, 0, to, false);
    };
    introduce(packet.systemAddress, found->second, true, target);
    introduce(found->second, packet.systemAddress, false, packet.guid);
}

void FakeConnectionTester::Handle(const Packet& packet)
{
    if (packet.length == 0)
        return;
    if (packet.data[0] == kIDNatTypeDetectionRequest)
    {
        SendTo(packet.systemAddress, {kIDNatTypeDetectionResult, m_NatType.load()});
        return;
    }
    if (packet.data[0] != 253)
        return;
    BitStream in(packet.data, packet.length);
    in.IgnoreBits(8);
    int32_t port = 0;
    in.Read(port);
    // Connecting back only starts the attempt and sends the requester no message; the [254] answer
    // belongs to the other setting alone.
    if (m_ConnectBack.load())
        m_Peer.Connect("127.0.0.1", static_cast<uint16_t>(port), "", 0);
    else
        SendTo(packet.systemAddress, {254});
}
} // namespace netkit
