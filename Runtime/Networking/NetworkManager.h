#pragma once
// The network manager (global manager, context slot 13): the kit peer, the
// connected players, the client-init handshake that hands every client its
// player ID and view-ID batches, the dispatch of every received message, the
// network events sent to every active game object, the per-frame update that
// paces state passes, the three view lists and the ping queue. Main thread
// only; the kit's network thread and the ping thread stay behind their calls.
//
// Log lines come in five kinds: errors always written, errors written unless
// m_DebugLevel is negative, information from level 1, full detail from level
// 2, and ordinary lines always written.
#include <atomic>
#include <cstdarg>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Platform/NetKit/NetKitTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Networking/Ping.h"
#include "Runtime/Utilities/GUID.h"

namespace netkit
{
class Peer;
class NatPunchthroughClient;
class NatTypeDetectionClient;
struct RPCParameters;
}
struct EngineMessage;
struct MessageData;
class GameObject;
class Object;

enum NetworkLogKind
{
    kNetLogError,      // always, as an error
    kNetLogDebugError, // unless m_DebugLevel < 0, as an error
    kNetLogInfo,       // m_DebugLevel >= 1
    kNetLogFull,       // m_DebugLevel >= 2
    kNetLogPlain,      // always
};

enum NetworkPeerType
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

// Message identifiers of the engine's own messages.
enum NetworkMessageID : uint8_t
{
    kMsgStateUpdate = 127,
    kMsgStateUpdateInitial = 128,
    kMsgClientInitReply = 129,
    kMsgRemoveRPCs = 130,
    kMsgClientInit = 131,
    kMsgProxiedClientInit = 132,
    kMsgToServerViaProxy = 133,
    kMsgRelayHeader = 134,
    kMsgRelayedFromProxy = 135,
    kMsgProxyServerInit = 136,
    kMsgTesterRequest = 253,
    kMsgTesterNoReply = 254,
};

// What a script receives with a state or a call (the script struct's layout).
struct NetworkMessageInfoData
{
    double timestamp = -1.0; // seconds of the sender's kit clock, -1 without one
    int32_t sender = -1;     // player ID, -1 when not a listed player
    NetworkViewID viewID;
};
static_assert(sizeof(NetworkMessageInfoData) == 24, "script NetworkMessageInfo is 24 bytes");

// A call the server keeps for players that join later.
struct BufferedRPC
{
    core_string name;
    NetworkViewID viewID;
    int32_t playerID = -1;
    int32_t group = 0;
    netkit::BitStream payload;
};

// Reading and applying a rigid body's network state is the 3D physics': the
// player fills these (empty: rigid bodies are not synchronised).
class Component;
struct NetworkRigidBodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};
struct NetworkStateServices
{
    void (*readRigidBody)(Component& body, NetworkRigidBodyState& state);
    void (*applyRigidBody)(Component& body, const NetworkRigidBodyState& state);
};
VELMO_SERVICE_RECORD(NetworkStateServices,
                     VELMO_SLOT(NetworkStateServices, readRigidBody, kSlotEngine),
                     VELMO_SLOT(NetworkStateServices, applyRigidBody, kSlotEngine));
NetworkStateServices& GetNetworkStateServices();

struct GUIDLess
{
    bool operator()(const GUID& a, const GUID& b) const
    {
        for (int i = 0; i < 4; ++i)
            if (a.data[i] != b.data[i])
                return a.data[i] < b.data[i];
        return false;
    }
};

struct PlayerRecord
{
    int playerID = -1;
    int initIndex = -1;
    netkit::SystemAddress address;
    uint32_t receiveGroups = 0xFFFFFFFFu;
    uint32_t sendGroups = 0xFFFFFFFFu;
    bool disconnected = false;
    bool relayed = false;
    core_string guidText;
};

// Hands out view identifiers in batches and answers who owns one.
struct ViewIDAllocator
{
    struct Range
    {
        int32_t first;
        int32_t count;
    };
    dynamic_array<int32_t, kMemNetwork> batchOwners; // server: owner per batch
    dynamic_array<uint32_t, kMemNetwork> ownBatches; // client: batches granted here
    dynamic_array<Range, kMemNetwork> freeRanges;
    int32_t batchSize = 50;
    int32_t minimumIDs = 100;
    int32_t pendingRequests = 0;
    int32_t ownerPlayerID = -1;
    int32_t serverPlayerID = 0;

    // The largest batch size: one batch then holds every allocated identifier.
    static constexpr uint32_t kMaxBatchSize = NetworkViewID::kMaxAllocatedID + 1;

    void Reset(int32_t batch, int32_t minimum, int32_t serverID, int32_t ownID);
    // Whether every identifier of the batch can be written (batch sizes
    // above kMaxBatchSize hold none that can).
    static bool IsWritableBatch(uint32_t batch, int64_t size);
    // Server: whether the next batch is still writable.
    bool CanGrantBatch() const;
    // Server: the new batch's number.
    uint32_t GrantBatch(int32_t playerID);
    void AddOwnBatch(uint32_t batch);
    // Scene identifiers belong to the server; a batch never granted to -1.
    int32_t GetOwner(const NetworkViewID& id) const;
};

// A test of the local network against a connection tester: its own peer
// and NAT-type detection plug-in, one test at a time.
struct ConnectionTester
{
    int status = -1;
    int testKind = 0; // 1 the NAT-type test, other positive values the port test, 0 none running
    std::unique_ptr<netkit::Peer> peer;
    std::unique_ptr<netkit::NatPunchthroughClient> punchthrough;
    std::unique_ptr<netkit::NatTypeDetectionClient> natTypeDetection;
    netkit::SystemAddress address;
    double startTime = 0.0;

    ~ConnectionTester();
};

class NetworkManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(NetworkManager, GlobalGameManager, kClassNetworkManager, false);

    explicit NetworkManager(MemoryLabel label);
    ~NetworkManager() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;
    bool ClassTrait() const override { return true; }
    void OnQuit() override { QuitNetwork(); }
    void FrameUpdate() override { UpdateNetwork(); }

    void QuitNetwork();
    void UpdateNetwork();
    void Disconnect(uint32_t blockMilliseconds, bool resetParameters);

    // Starting a peer is not a script operation here; these serve the
    // engine's own callers and tests. A server takes player ID 0 and keeps
    // batch 0 (whose first identifier would read as unassigned).
    bool InitializeServer(int maxConnections, uint16_t port, const char* bindAddress = "127.0.0.1");
    // Starts a client peer on a free port when none runs, then ConnectAsClient.
    int Connect(const char* host, uint16_t port, const char* password);
    // 0, -2 (proxy connect failed) or -3 (connect failed). The peer must run.
    int ConnectAsClient(const char* host, uint16_t port, const char* password);

    void HandleMessage(int identifier);
    void HandleClientInit(const netkit::SystemAddress& relayedAddress);
    void HandleClientInitReply();
    void RemoveNetworkPlayer(const netkit::SystemAddress& address);
    int AllocateInitIndex();

    // Players.
    int GetPlayerIDForAddress(const netkit::SystemAddress& address) const; // -1 when absent
    const PlayerRecord* FindPlayer(const netkit::SystemAddress& address) const;
    const PlayerRecord* FindPlayerByID(int playerID) const;
    netkit::SystemAddress GetAddressOfPlayer(int playerID) const;
    int GetPlayerCount() const { return static_cast<int>(m_Players.size()); }
    const dynamic_array<PlayerRecord, kMemNetwork>& GetPlayers() const { return m_Players; }
    bool MayReceiveGroup(const netkit::SystemAddress& address, int group) const;
    bool IsServer() const { return m_PeerType == kServer; }
    bool IsClient() const { return m_PeerType == kClient; }
    int GetPeerType() const { return m_PeerType; }
    int GetOwnPlayerID() const { return m_OwnPlayerID; }
    int GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int level) { m_DebugLevel = level; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int GetMaxConnections() const { return m_MaxConnections; }
    int GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    uint32_t GetSendGroups() const { return m_SendGroups; }
    const netkit::SystemAddress& GetServerAddress() const { return m_ServerAddress; }
    netkit::Peer& GetPeer() { return *m_Peer; }

    // NAT punchthrough, proxy relay and the connection tester
    // (NetworkRelay.cpp). What sets them up is outside this system; these
    // are its callers' (and the tests') entry points.
    bool IsNatPluginAttached() const { return m_NatPluginAttached; }
    // Attaches the punchthrough plug-in; a connect to the facilitator then
    // asks it for the target.
    void SetNatTarget(netkit::Guid target);
    void SetFacilitator(const netkit::SystemAddress& address);
    void SetProxy(const netkit::SystemAddress& address, bool useProxy, const char* password);
    uint16_t GetRelayPort() const { return m_RelayPort; }
    // Starts a tester peer connected to the tester at address; testKind 1
    // asks for the NAT type, others for a port test.
    bool CreateConnectionTester(const netkit::SystemAddress& address, int testKind);
    int UpdateConnectionTester();
    void StartConnectionTest();
    int GetTesterStatus() const { return m_TesterStatus; }
    // A pong from the target then connects to it; 5 s without one fail (-5).
    void SetInternalConnectPending();
    // Moves to a new facilitator, reconnecting when the old one was connected.
    void ChangeFacilitator(const netkit::SystemAddress& address);
    // A master server that redirected elsewhere: its disconnect notices are ignored.
    void SetMasterServerSeen(const netkit::SystemAddress& address) { m_MasterServerSeen = address; }

    // Script-facing answers (texts without port unless noted).
    core_string GetIPAddress(int playerIndex) const;
    int GetPort(int playerIndex) const;
    core_string GetGUID(int playerIndex) const;
    core_string GetExternalIP() const;
    int GetExternalPort() const;
    int GetLocalPort() const;
    core_string GetLocalGUID() const;

    // Views.
    NetworkView* FindNetworkView(const NetworkViewID& id) const;
    void AssignViewID(NetworkView& view, const NetworkViewID& id);
    int GetViewIDOwner(const NetworkViewID& id) const { return m_Allocator.GetOwner(id); }
    bool IsViewIDMine(const NetworkViewID& id) const { return GetViewIDOwner(id) == m_OwnPlayerID; }
    ViewIDAllocator& GetAllocator() { return m_Allocator; }
    void AddToViewList(NetworkView& view, bool synchronised);
    void RemoveFromViewList(NetworkView& view);
    void LinkToAllViews(NetworkView& view);
    void UnlinkFromAllViews(NetworkView& view);
    // Scene identifier of a freshly loaded view: kept unchanged while playing.
    void AssignSceneViewID(NetworkView& view);

    // Pings: queued records start one at a time from UpdateNetwork.
    void QueuePing(PingTime* record);

    // Number of state passes run so far.
    int GetStatePassCount() const { return m_StatePasses; }

    // State synchronisation (NetworkStateSync.cpp). SendState serves the
    // players at address, or with broadcast everyone else.
    void SendState(NetworkView& view, const netkit::SystemAddress& address, bool broadcast);
    // True when the packed state differs from the previous record.
    bool PackState(NetworkView& view, netkit::BitStream& stream, StateRecord* newState, const uint8_t* previousState,
                   int previousSize, int identifier);
    // The message is in the scratch stream, read position at its identifier.
    void HandleStateMessage(const netkit::SystemAddress& sender);
    void UnpackState(NetworkView& view, netkit::BitStream& stream, const NetworkMessageInfoData& info, int identifier);

    // Remote procedure calls (NetworkRemoteCalls.cpp).
    static void ReceiveScriptRPC(netkit::RPCParameters* parameters);
    // Registers a script method name as a kit procedure of every manager.
    static void RegisterScriptRPCName(const char* name, uint8_t flags);
    void RelayRPC(const char* name, int mode, const NetworkViewID& viewID, int group, const uint64_t* remoteTime,
                  const netkit::SystemAddress& sender, const netkit::BitStream& payload);
    void BroadcastRPC(const char* name, const netkit::BitStream& payload, const netkit::SystemAddress& exclude,
                      const uint64_t* remoteTime, int group);
    void SendRPCToPlayer(const char* name, const netkit::BitStream& payload, int playerID);
    void BufferRPC(const char* name, int playerID, const NetworkViewID& viewID, int group, const netkit::BitStream& payload);
    void SendBufferedRPCs(const PlayerRecord& player);
    void RemoveRPCs(int playerID, const NetworkViewID& viewID, uint32_t groupMask);
    // payload's read position is at the call's parameters.
    void InvokeRPC(GameObject& gameObject, const char* name, netkit::BitStream& payload, const netkit::SystemAddress& sender,
                   const NetworkViewID& viewID, const uint64_t* remoteTime, NetworkView& view);
    const std::vector<BufferedRPC>& GetBufferedRPCs() const { return m_BufferedRPCs; }
    NetworkMessageInfoData MakeMessageInfo(const netkit::SystemAddress& sender, const NetworkViewID& viewID,
                                           const uint64_t* remoteTime) const;

    // Network instantiation and destruction (NetworkInstantiate.cpp).
    static void RPCNetworkInstantiate(netkit::RPCParameters* parameters);
    static void RPCNetworkDestroy(netkit::RPCParameters* parameters);
    // payload's read position at its start; the clone or null.
    Object* InstantiateFromNetwork(netkit::BitStream& payload, const netkit::SystemAddress& sender, const uint64_t* remoteTime);

    // Seams for tests and the player: where network events go (default: to
    // every active game object) and the real time in seconds since start-up.
    typedef void (*EventSink)(const EngineMessage& message, MessageData& data);
    void SetEventSink(EventSink sink) { m_EventSink = sink; }
    typedef double (*RealtimeSource)();
    void SetRealtimeSource(RealtimeSource source) { m_Realtime = source; }

    void Log(NetworkLogKind kind, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Whether a line of that kind is written (spares building its arguments).
    bool Logs(NetworkLogKind kind) const { return kind != kNetLogInfo && kind != kNetLogFull ? m_DebugLevel >= 0 || kind != kNetLogDebugError : m_DebugLevel >= (kind == kNetLogInfo ? 1 : 2); }
    // The same for a given debug level (callers without a manager use 0).
    static void WriteLogV(int debugLevel, NetworkLogKind kind, const char* format, va_list args);

    // Handlers of the kit procedures.
    static void RPCRequestViewIDBatch(netkit::RPCParameters* parameters);
    static void RPCReceiveViewIDBatch(netkit::RPCParameters* parameters);

    core_map<GUID, PPtr<GameObject>, kMemNetwork, GUIDLess>& GetAssetToPrefab() { return m_AssetToPrefab; }

private:
    void SendEvent(const EngineMessage& message, int value, bool hasValue);
    void HandleConnectionAccepted();
    void HandleRelayedMessage();
    void HandleProxyReply();
    void HandleNatResult(int identifier);
    // Disconnect notices the relay side takes (true) before the players'.
    bool HandleRelayDisconnect(int identifier);
    bool IsProxyAddress(const netkit::SystemAddress& address) const;
    void QuitRelay();
    void RunStatePass();
    void HandleRemoveRPCsMessage();
    // Where a view's state goes: a player's address and whether it is relayed.
    struct StateTarget
    {
        netkit::SystemAddress address;
        bool relayed = false;
    };
    bool SendToPlayer(const StateTarget& player, const netkit::BitStream& message, netkit::PacketReliability reliability);
    netkit::SystemAddress ServerSideAddress() const;
    void StartPings();
    void StopPingThread();
    static NetworkManager* FromPeer(netkit::Peer* peer);
    // Every live manager, so a kit procedure finds the one whose peer it ran on.
    static dynamic_array<NetworkManager*, kMemNetwork>& LiveManagers();
    void RegisterKnownScriptRPCs();
    // A call to one player, through the proxy when the player is relayed.
    bool SendCall(const PlayerRecord& player, const char* name, const netkit::BitStream& payload, const uint64_t* timestamp);

    // Serialized.
    int m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    core_map<GUID, PPtr<GameObject>, kMemNetwork, GUIDLess> m_AssetToPrefab;

    // Run time.
    std::unique_ptr<netkit::Peer> m_Peer;
    int m_PeerType = kDisconnected;
    int m_OwnPlayerID = -1;
    int m_LastPlayerID = 0;
    int m_MinimumAllocatableViewIDs = 100;
    bool m_ProcessIncoming = true;
    netkit::Packet* m_CurrentPacket = nullptr;
    netkit::BitStream m_ScratchStream;
    netkit::SystemAddress m_ServerAddress;
    core_string m_ConnectPassword;
    uint32_t m_SendGroups = 0;
    int m_LevelPrefix = 0;
    double m_LastSendTime = -1.0;
    dynamic_array<PlayerRecord, kMemNetwork> m_Players;
    NetworkBitSet m_InitIndexBits;
    int m_MaxConnections = 0;
    core_map<int, GUID, kMemNetwork> m_PrefabGUIDs;
    dynamic_array<NetworkView*, kMemNetwork> m_SyncedViews;
    dynamic_array<NetworkView*, kMemNetwork> m_UnsyncedViews;
    dynamic_array<NetworkView*, kMemNetwork> m_AllViews;
    mutable NetworkView* m_LastFoundView = nullptr;
    ViewIDAllocator m_Allocator;
    int m_StatePasses = 0;
    std::vector<BufferedRPC> m_BufferedRPCs;
    netkit::BitStream m_RPCPayload;
    int m_RPCDepth = 0;
    netkit::BitStream m_StateStream;
    // SendState's target lists, kept between views so a pass allocates none.
    dynamic_array<StateTarget, kMemNetwork> m_StateUpdateTargets;
    dynamic_array<StateTarget, kMemNetwork> m_StateInitialTargets;
    StateRecord m_StateScratch;
    dynamic_array<NetworkView*, kMemNetwork> m_StatePassViews;
    // The view lists of the state passes running (a script's serialization
    // may start another) and the view being sent: a view destroyed by a
    // script during a pass is blanked in them, so no pass reaches it after.
    std::vector<dynamic_array<NetworkView*, kMemNetwork>*> m_RunningStatePasses;
    struct SendingView
    {
        NetworkView* view;
        bool gone;
        // A view destroyed while its delta is packed leaves its last sent
        // state here: the packer still reads it until the packing ends.
        StateRecord keptLastSent;
    };
    std::vector<SendingView> m_StateSendingViews;

    bool m_NatPluginAttached = false;
    std::unique_ptr<netkit::NatPunchthroughClient> m_NatPunchthrough;
    netkit::Guid m_NatTargetGUID = 0;
    bool m_InternalConnectPending = false;
    double m_InternalConnectStart = 0.0;
    std::unique_ptr<ConnectionTester> m_Tester;
    netkit::SystemAddress m_TesterAddress{0, 0};
    uint16_t m_TesterPort = 10737;
    int m_TesterStatus = -1;
    core_string m_ProxyPassword;
    uint16_t m_RelayPort = 0;
    netkit::SystemAddress m_FacilitatorAddress{0, 0};
    uint16_t m_FacilitatorPort = 50005;
    netkit::SystemAddress m_PreviousFacilitatorAddress{0, 0};
    netkit::SystemAddress m_MasterServerSeen{0, 0};

    // Proxy relay (set up by callers outside this system).
    bool m_UseProxy = false;
    netkit::SystemAddress m_ProxyAddress{0, 0};
    uint16_t m_ProxyPort = 10746;

    std::deque<PingTime*> m_PingQueue;
    std::thread m_PingThread;
    std::atomic<bool> m_PingRunning{false};

    EventSink m_EventSink;
    RealtimeSource m_Realtime;
};

NetworkManager* GetNetworkManagerPtr();
// The default destination of network events: every active game object.
void SendNetworkEventToActiveGameObjects(const EngineMessage& message, MessageData& data);
// Seconds of the kit's clock since the first call: the managers' real time.
double NetworkRealtime();
