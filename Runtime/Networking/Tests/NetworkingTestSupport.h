#pragma once
// A fresh object model with the networking classes, network managers made
// through the class registry, recorded network events, a settable clock and
// loopback pumping until a condition holds.
#include <functional>
#include <string>
#include <vector>

#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Networking/NetworkManager.h"

namespace netkit
{
class Peer;
}

// "<event>" or "<event>:<int>", per sink role (0 server, 1 client).
std::vector<std::string>& NetworkEvents(int role);
extern double g_NetworkTestNow;

class NetworkingTest : public SceneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // role 0 goes into the context slot; each records into NetworkEvents(role).
    NetworkManager* MakeManager(int role);
    // Runs UpdateNetwork on every made manager until done() or the time-out.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
    // Receives packets of a raw peer while pumping the managers.
    std::vector<uint8_t> NextPacket(netkit::Peer& peer, int timeoutMs = 3000);

    std::vector<NetworkManager*> m_Managers;
};
