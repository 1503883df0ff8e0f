#pragma once
// Loopback pumping for the networking tests: managers updated until a
// condition holds, raw kit peers standing in for remote engines, and state
// messages built and parsed by hand. Needs no object-model fixture.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/Networking/NetworkManager.h"

extern double g_NetworkTestNow;
// g_NetworkTestNow, for the managers' real-time seam.
double NetworkTestNow();

class NetworkPump
{
public:
    // Runs UpdateNetwork on every listed manager until done() or the time-out.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
    // Receives packets of a raw peer while pumping the managers.
    std::vector<uint8_t> NextPacket(netkit::Peer& peer, int timeoutMs = 3000);

    struct RawPacket
    {
        std::vector<uint8_t> data; // empty: nothing arrived
        bool reliable = false;
        netkit::SystemAddress from;
    };
    RawPacket NextRawPacket(netkit::Peer& peer, int timeoutMs = 3000);
    bool SendBytes(netkit::Peer& raw, const netkit::SystemAddress& to, const std::vector<uint8_t>& bytes);
    bool SendBytes(netkit::Peer& raw, const netkit::SystemAddress& to, const netkit::BitStream& bytes);
    // Connects raw to the server manager and completes its handshake: the
    // raw peer becomes the server's next player.
    void JoinRaw(netkit::Peer& raw, NetworkManager* server);
    // The client manager connects to a raw server that answers its init with
    // player ID ownID and the one batch given.
    void ServeRaw(netkit::Peer& rawServer, NetworkManager* client, int ownID, uint32_t batch);
    // Runs one state pass of the manager (the clock moves a second on).
    void StatePass(NetworkManager* manager);

    std::vector<NetworkManager*> m_Managers;
};

// A received state message: [27][ms][identifier][view ID], then the values.
struct StateMessage
{
    uint64_t time = 0;
    int identifier = -1;
    NetworkViewID viewID;
    netkit::BitStream values; // read position at the first value
};
bool ParseStateMessage(const std::vector<uint8_t>& bytes, StateMessage& out);
// [27][time, now when 0][identifier][view ID]; the caller writes the values.
netkit::BitStream MakeStateMessage(int identifier, const NetworkViewID& id, uint64_t time = 0);
// The same with a transform's values as a first state: the position, no
// rotation, unit scale.
netkit::BitStream MakeTransformState(int identifier, const NetworkViewID& id, const Vector3f& position, uint64_t time = 0);
