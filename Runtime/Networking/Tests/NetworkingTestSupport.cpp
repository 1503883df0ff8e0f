/*
 * Prepares the object model, the network managers and the event lists for each test and takes them
 * down again. SetUp has to run before MakeManager, since it registers and initializes the classes
 * that ProduceObject builds from. MakeManager enters each manager in m_Managers, which is how
 * PumpUntil comes to update it and TearDown to disconnect it.
 */
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

#include "Platform/NetKit/Peer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"

std::vector<std::string>& NetworkEvents(int role)
{
    // Shared by all tests in the process, hence the clearing in SetUp. The role is used as an
    // index unchecked and must be 0 or 1.
    static std::vector<std::string> events[2];
    return events[role];
}

namespace
{
// The sink gets no role passed in, so each role has its own instance of the function.
template<int Role>
void RecordEvent(const EngineMessage& message, MessageData& data)
{
    std::string entry = message.name;
    if (data.type == kMessageParamInt)
        entry += ":" + std::to_string(data.intValue);
    NetworkEvents(Role).push_back(entry);
}

} // namespace

void NetworkingTest::SetUp()
{
    SceneTest::SetUp();
    RegisterNetworkingClassCallbacks();
    InitializeAllClasses();
    NetworkEvents(0).clear();
    NetworkEvents(1).clear();
    g_NetworkTestNow = 0.0;
}

void NetworkingTest::TearDown()
{
    SetManagerInContext(kNetworkManagerSlot, nullptr);
    for (NetworkManager* manager : m_Managers)
        manager->Disconnect(0, true);
    // The pointers are dropped before the scene goes, so no later pump can reach a manager from an
    // ended test.
    m_Managers.clear();
    SceneTest::TearDown();
}

NetworkManager* NetworkingTest::MakeManager(int role)
{
    NetworkManager* manager =
        static_cast<NetworkManager*>(ProduceObject(kClassNetworkManager, 0, kMemNetwork, kCreateObjectDefault));
    manager->SetEventSink(role == 0 ? &RecordEvent<0> : &RecordEvent<1>);
    manager->SetRealtimeSource(&NetworkTestNow);
    if (role == 0)
        SetManagerInContext(kNetworkManagerSlot, manager);
    m_Managers.push_back(manager);
    return manager;
}

NetworkManager* NetworkingTest::StartServer()
{
    NetworkManager* server = MakeManager(0);
    EXPECT_TRUE(server->InitializeServer(8, 0));
    server->SetSendRate(0.0f);
    return server;
}

NetworkView* NetworkingTest::MakeView(const char* name, const NetworkViewID& id, int synchronisation)
{
    GameObject* gameObject = Make(name, {"Transform"});
    AddComponentsByName(gameObject, "NetworkView", nullptr);
    NetworkView* view = static_cast<NetworkView*>(gameObject->FindComponentDerivedFrom(kClassNetworkView));
    view->SetStateSynchronization(synchronisation);
    // Re-register so the list follows the mode.
    view->SetEnabled(false);
    view->SetEnabled(true);
    view->SetViewIDRaw(id);
    return view;
}

