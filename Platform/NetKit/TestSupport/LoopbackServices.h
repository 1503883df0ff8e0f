#pragma once
// Loopback stand-ins of the NAT facilitator, the proxy and the connection
// tester, each a kit peer on 127.0.0.1 served by its own thread.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TestSupport/ServiceIntake.h"

namespace netkit
{
class LoopbackService
{
public:
    LoopbackService() = default;
    virtual ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    // False when the port cannot be bound.
    bool Start(uint16_t port = 0);
    void Stop();
    SystemAddress GetAddress() const { return m_Peer.GetInternalID(); }
    bool SendTo(const SystemAddress& to, const std::vector<uint8_t>& bytes);
    // Every packet received so far (notices included), with its sender.
    std::vector<std::pair<SystemAddress, std::vector<uint8_t>>> Received() const;

protected:
    // On the service's thread, with the peer's packet.
    virtual void Handle(const Packet& packet) { (void)packet; }
    Peer m_Peer;

private:
    void Take(const Packet& packet);

    ServiceIntake m_Intake{[this](const Packet& packet) { Take(packet); }};
    std::thread m_Thread;
    std::atomic<bool> m_Quit{false};
    mutable std::mutex m_Lock;
    std::vector<std::pair<SystemAddress, std::vector<uint8_t>>> m_Received;
};

// Knows every connected peer by GUID and introduces a client to its target.
class FakeFacilitator : public LoopbackService
{
public:
    ~FakeFacilitator() override { Stop(); }

protected:
    void Handle(const Packet& packet) override;

private:
    std::map<Guid, SystemAddress> m_Connected;
};

// Records what it receives; a test scripts its answers with SendTo.
class FakeProxy : public LoopbackService
{
};

// Answers NAT-type detection with a set type and a port test either by
// connecting back to the host's port (from this peer) or with [254].
class FakeConnectionTester : public LoopbackService
{
public:
    ~FakeConnectionTester() override { Stop(); }
    void SetNatType(uint8_t type) { m_NatType = type; }
    void SetConnectBack(bool connect) { m_ConnectBack = connect; }

protected:
    void Handle(const Packet& packet) override;

private:
    std::atomic<uint8_t> m_NatType{0};
    std::atomic<bool> m_ConnectBack{true};
};
} // namespace netkit
