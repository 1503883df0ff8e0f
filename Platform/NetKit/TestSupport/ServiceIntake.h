#pragma once
// The far side of the kit's plug-in protocols: an outside service (master
// server, facilitator, tester) takes its requests, which lie in the kit's
// range, through a plug-in of its own, as the kit drops such data otherwise.
// This one hands every packet, notices included, to the service and
// consumes it.
#include <functional>

#include "Platform/NetKit/Peer.h"

namespace netkit
{
class ServiceIntake : public PeerPlugin
{
public:
    explicit ServiceIntake(std::function<void(const Packet&)> take) : m_Take(std::move(take)) {}
    bool OnReceive(Peer&, Packet& packet) override
    {
        m_Take(packet);
        return true;
    }

private:
    std::function<void(const Packet&)> m_Take;
};

// Runs the peer's plug-ins over everything queued.
inline void ServiceQueued(Peer& peer)
{
    while (Packet* packet = peer.Receive())
        peer.DeallocatePacket(packet);
}
} // namespace netkit
