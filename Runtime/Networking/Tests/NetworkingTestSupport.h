#pragma once
// A fresh object model with the networking classes, network managers made
// through the class registry, recorded network events, a settable clock and
// loopback pumping until a condition holds.
#include <functional>
#include <string>
#include <vector>

#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/Tests/NetworkPump.h"


// "<event>" or "<event>:<int>", per sink role (0 server, 1 client).
std::vector<std::string>& NetworkEvents(int role);

class NetworkingTest : public SceneTest, public NetworkPump
{
protected:
    void SetUp() override;
    void TearDown() override;

    // role 0 goes into the context slot; each records into NetworkEvents(role).
    NetworkManager* MakeManager(int role);
    // A role 0 manager serving on a free loopback port, state passes only
    // from StatePass.
    NetworkManager* StartServer();
    // A game object with a transform and a network view observing it.
    NetworkView* MakeView(const char* name, const NetworkViewID& id, int synchronisation = 1);
};

