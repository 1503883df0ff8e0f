#pragma once
// The master-server interface (global manager, context slot 14): a running
// server registers itself as a host row in the master server's table of its
// game type (over the network manager's peer) and keeps the row current; any
// peer may query a game type's hosts (over the interface's own peer). No
// script operation starts either here: the player creates the interface,
// updates it each frame and quits it. Main thread only.
#include <memory>
#include <vector>

#include "Platform/NetKit/DatabaseClient.h"
#include "Platform/NetKit/NetKitTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"

struct EngineMessage;
struct MessageData;

struct HostEntry
{
    int useNat = 0;
    core_string gameType;
    core_string gameName;
    int connectedPlayers = 0;
    int playerLimit = 0;
    std::vector<core_string> ip;
    int port = 0;
    bool passwordProtected = false;
    core_string comment;
    core_string guid;
};

enum MasterServerMessageID : uint8_t
{
    kMsgMasterIdentifier = 200,
    kMsgMasterRedirect = 201,
    kMsgMasterText = 202,
};

class MasterServerInterface : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(MasterServerInterface, GlobalGameManager, kClassMasterServerInterface, false);

    explicit MasterServerInterface(MemoryLabel label);
    ~MasterServerInterface() override;

    void CleanupBeforeDestroy() override;
    void FrameUpdate() override { UpdateMasterServer(); }
    void OnQuit() override { QuitMasterServer(); }

    void RegisterHost(const char* gameType, const char* gameName, const char* comment);
    void SendHostUpdate();
    void QueryHostList(const char* gameType);
    void UnregisterHost();
    void UpdateMasterServer();
    void QuitMasterServer();
    // A packet of the own peer, or one from the master on the network manager's peer.
    void HandleMasterMessage(const netkit::Packet& packet);

    const netkit::SystemAddress& GetMasterAddress() const { return m_MasterAddress; }
    void SetMasterAddress(const netkit::SystemAddress& address) { m_MasterAddress = address; m_MasterPort = address.port; }
    const std::vector<HostEntry>& GetHostList() const { return m_HostList; }
    int GetHostIdentifier() const { return m_HostIdentifier; }
    bool IsRegistered() const { return m_Registered; }
    bool IsRegistrationPending() const { return m_PendingRegistration; }
    double GetLastUpdateTime() const { return m_LastUpdateTime; }
    netkit::Peer& GetPeer() { return *m_Peer; }

    // Seams for tests: where the events go and the clock in seconds.
    typedef void (*EventSink)(const EngineMessage& message, MessageData& data);
    void SetEventSink(EventSink sink) { m_EventSink = sink; }
    typedef double (*RealtimeSource)();
    void SetRealtimeSource(RealtimeSource source) { m_Realtime = source; }

private:
    void SendEvent(const EngineMessage& message, int value);
    bool ResolveMasterAddress();
    // False (and the connection started) while the network manager's peer is
    // not yet connected to the master.
    bool EnsureMasterConnection();
    bool StartOwnPeer();
    // True when any cell changed.
    bool BuildHostRow();
    void ReadHostList(const netkit::Packet& packet);

    std::unique_ptr<netkit::Peer> m_Peer;
    netkit::LightweightDatabaseClient m_QueryClient;
    netkit::LightweightDatabaseClient m_RegistrationClient;
    core_string m_GameType;
    core_string m_GameName;
    core_string m_Comment;
    bool m_PendingRegistration = false;
    bool m_PendingQuery = false;
    bool m_PendingUpdate = false;
    std::vector<HostEntry> m_HostList;
    int m_HostIdentifier = -1;
    bool m_Registered = false;
    double m_LastUpdateTime = 0.0;
    double m_LastQueryTime = 0.0;
    netkit::SystemAddress m_MasterAddress{0, 0};
    uint16_t m_MasterPort = 23466;
    uint8_t m_RequestPrefix[3] = {2, 0, 0};
    int m_UpdateRate = 10;
    netkit::DatabaseCell m_HostRow[8];
    bool m_DedicatedServer = false;
    EventSink m_EventSink;
    RealtimeSource m_Realtime;
};

MasterServerInterface* GetMasterServerInterfacePtr();
