/*
 * Runs a peer's multiplayer session: it starts or joins a server, pumps incoming packets once per
 * frame, tracks the connected players and network views, and shares out view identifiers in
 * batches. UpdateNetwork takes packets from the peer one at a time into m_CurrentPacket, and
 * HandleMessage routes each by its identifier byte to a handler that reads that member. In the
 * handshake, HandleClientInit on the server registers a player and writes a reply that
 * HandleClientInitReply on the client must read in the same field order. Both sides use the one
 * m_ScratchStream, so a handler must finish reading before it starts to write. Remote calls arrive
 * in static functions, which find their manager through LiveManagers. Disconnect returns the
 * session state to its idle values, and the constructor uses it for that too.
 */
#include "Runtime/Networking/NetworkManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Platform/NetKit/NatPlugins.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Serialize/GUIDTransfer.h"

namespace
{
// The default proxy: a name that never resolves, so nothing leaves for the
// internet unless a caller sets the address.
const char* const kDefaultProxyHost = "proxy.velmo.invalid";
// Remote calls are matched by name, so the caller and the registering peer must use the same
// string; changing one breaks batch requests between peers that differ.
const char* const kRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* const kReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
// One bit for each of 32 groups, all set.
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
// The batch size this manager hands out as a server, whatever a former
// server gave it as a client.
constexpr int32_t kOwnBatchSize = 50;

// Erases the first match only, and does nothing when the view is absent, so callers may unlink
// without checking membership. The lists hold plain pointers; the view itself is not freed.
template<class List, class T>
void Unlink(List& list, T* view)
{
    auto found = std::find(list.begin(), list.end(), view);
    if (found != list.end())
        list.erase(found);
}
} // namespace

// The default event sink, installed by the constructor and called through SendEvent.
void SendNetworkEventToActiveGameObjects(const EngineMessage& message, MessageData& data)
{
    SendMessageToAllActiveGameObjects(message, data);
}

double NetworkRealtime()
{
    // The start time is taken on the first call, so the clock begins near zero and counts seconds
    // from there rather than from process start.
    static const uint64_t start = netkit::GetTimeMS();
    return static_cast<double>(netkit::GetTimeMS() - start) / 1000.0;
}

NetworkStateServices& GetNetworkStateServices()
{
    // One instance for the whole process, with its members zeroed at first use.
    static NetworkStateServices services = {};
    return services;
}

dynamic_array<NetworkManager*, kMemNetwork>& NetworkManager::LiveManagers()
{
    // A function-local static exists from its first use, so a manager can register itself whatever
    // the order in which other statics are built.
    static dynamic_array<NetworkManager*, kMemNetwork> managers;
    return managers;
}

// ---- View-ID allocator ---------------------------------------------------------

void ViewIDAllocator::Reset(int32_t batch, int32_t minimum, int32_t serverID, int32_t ownID)
{
    // Everything granted under the earlier batch size has to go, because a batch number only means
    // a range of identifiers together with the size it was granted at.
    batchOwners.clear();
    ownBatches.clear();
    freeRanges.clear();
    batchSize = batch;
    minimumIDs = minimum;
    pendingRequests = 0;
    serverPlayerID = serverID;
    ownerPlayerID = ownID;
}

// Tells whether all identifiers of a batch stay within the limit. It is static so that batch
// numbers received from another peer can be checked before they are stored.
bool ViewIDAllocator::IsWritableBatch(uint32_t batch, int64_t size)
{
    if (size < 0 || size > static_cast<int64_t>(kMaxBatchSize))
        return false;
    // A batch of size 0 holds no identifier; its number stands for the first.
    const uint64_t count = size > 0 ? static_cast<uint64_t>(size) : 1;
    // The last identifier plus one must not pass the limit: batch 3 of size 50 covers 150 to 199,
    // so 200 is compared. The sum is done in 64 bits because the highest 32-bit batch number plus
    // one would wrap to 0 and pass.
    return (static_cast<uint64_t>(batch) + 1) * count <= kMaxBatchSize;
}

bool ViewIDAllocator::CanGrantBatch() const
{
    // The next batch number equals the current count of owners, so this tests exactly the batch
    // GrantBatch would hand out. GrantBatch does not check for itself; call this first where
    // batches may run out.
    return IsWritableBatch(static_cast<uint32_t>(batchOwners.size()), batchSize);
}

uint32_t ViewIDAllocator::GrantBatch(int32_t playerID)
{
    // The batch number is the index of its owner in this table, so entries must not be removed or
    // reordered while the session lasts.
    batchOwners.push_back(playerID);
    return static_cast<uint32_t>(batchOwners.size() - 1);
}

void ViewIDAllocator::AddOwnBatch(uint32_t batch)
{
    ownBatches.push_back(batch);
    // A free range is a first identifier and a count: batch 3 of size 50 becomes 150 and 50. The
    // batch must have passed IsWritableBatch, or the product may not fit.
    freeRanges.push_back({static_cast<int32_t>(batch * static_cast<uint32_t>(batchSize)), batchSize});
}

// Finds the player that owns an identifier. With batch size 50, identifier 120 lies in batch 2. A
// peer without own batches, such as a server, looks the owner up in its grant table and gives -1
// for a batch never granted. A client knows only its own batches, so it counts every other
// identifier as the server's.
int32_t ViewIDAllocator::GetOwner(const NetworkViewID& id) const
{
    if (id.m_Type == 1)
        return serverPlayerID;
    // A client may be given batch size 0 in the initialization reply; the test avoids dividing by
    // it.
    const uint32_t batch = batchSize != 0 ? id.m_ID / static_cast<uint32_t>(batchSize) : 0;
    if (ownBatches.empty())
        return batch < batchOwners.size() ? batchOwners[batch] : -1;
    return std::find(ownBatches.begin(), ownBatches.end(), batch) != ownBatches.end() ? ownerPlayerID : serverPlayerID;
}

// ---- Construction and stored form -----------------------------------------------

NetworkManager::NetworkManager(MemoryLabel label)
    : GlobalGameManager(label), m_Peer(std::make_unique<netkit::Peer>()), m_EventSink(&SendNetworkEventToActiveGameObjects),
      m_Realtime(&NetworkRealtime)
{
    // The static remote-call functions get only a peer and find the manager by searching this
    // list, so it must be listed before calls can arrive.
    LiveManagers().push_back(this);
    m_ProcessIncoming = true;
    m_Peer->RegisterAsRemoteProcedureCall(kReceiveViewIDBatch, &NetworkManager::RPCReceiveViewIDBatch);
    m_Peer->RegisterAsRemoteProcedureCall(kRequestViewIDBatch, &NetworkManager::RPCRequestViewIDBatch);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkInstantiate", &NetworkManager::RPCNetworkInstantiate);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkDestroy", &NetworkManager::RPCNetworkDestroy);
    RegisterKnownScriptRPCs();
    m_Peer->SetOccasionalPing(true);
    m_MinimumAllocatableViewIDs = 100;
    // Puts the session fields into their idle state, among them player ID -1 and no players, so
    // that a new manager and a disconnected one look the same.
    Disconnect(0, true);
    m_Allocator.Reset(kOwnBatchSize, 100, 0, -1);
}

NetworkManager::~NetworkManager()
{
    // The ping thread captures this manager, so it has to end before the members go. Destroying a
    // thread object that is still joinable would also terminate the process.
    StopPingThread();
    Unlink(LiveManagers(), this);
}

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
    // Only these settings are stored; session state such as players and views is not written here.
    Super::Transfer(transfer);
    transfer.Transfer(m_DebugLevel, "m_DebugLevel");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab", FieldMetaFlags(1));
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(NetworkManager)

void NetworkManager::CleanupBeforeDestroy()
{
    // The worker uses this manager, so it is joined before anything is torn down.
    StopPingThread();
    // The plugin is detached while both it and the peer still exist, and before the peer shuts
    // down.
    if (m_Peer && m_NatPunchthrough)
        m_Peer->DetachPlugin(m_NatPunchthrough.get());
    m_Tester.reset();
    if (m_Peer)
        m_Peer->Shutdown(0);
    // QueuePing took a reference for each record; those still waiting never reached a worker, so
    // their references are given back here.
    for (PingTime* record : m_PingQueue)
        record->Release();
    m_PingQueue.clear();
    // The lists do not own the views, so they are emptied without deleting anything. The cached
    // view must go with them, or FindNetworkView would read a pointer that is no longer tracked.
    m_SyncedViews.clear();
    m_UnsyncedViews.clear();
    m_AllViews.clear();
    m_LastFoundView = nullptr;
    Super::CleanupBeforeDestroy();
}

void NetworkManager::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Builds the reverse lookup, from prefab instance ID to GUID, out of the stored map. It is
    // derived data and is rebuilt from scratch at each load, so entries of an earlier load do not
    // linger.
    m_PrefabGUIDs.clear();
    for (const auto& entry : m_AssetToPrefab)
        m_PrefabGUIDs[entry.second.GetInstanceID()] = entry.first;
}

void NetworkManager::ResetToDefaults()
{
    m_DebugLevel = 0;
    m_Sendrate = 15.0f;
    m_AssetToPrefab.clear();
}

void NetworkManager::Log(NetworkLogKind kind, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    WriteLogV(m_DebugLevel, kind, format, args);
    va_end(args);
}

// Filters by kind and debug level. Errors and plain messages are written at any level, debug
// errors from 0, info from 1 and full detail from 2. At level 1, for example, info is written but
// full detail is not, and a negative level silences debug errors as well.
void NetworkManager::WriteLogV(int debugLevel, NetworkLogKind kind, const char* format, va_list args)
{
    const bool write = kind == kNetLogError || kind == kNetLogPlain || (kind == kNetLogDebugError && debugLevel >= 0) ||
                       (kind == kNetLogInfo && debugLevel >= 1) || (kind == kNetLogFull && debugLevel >= 2);
    if (!write)
        return;
    const int mode = kind == kNetLogError || kind == kNetLogDebugError ? kLogModeError : kLogModeLog;
    LogMessageFormatV("", __LINE__, mode, 0, format, args);
}

void NetworkManager::ChangeFacilitator(const netkit::SystemAddress& address)
{
    m_Peer->CloseConnection(m_FacilitatorAddress, true);
    // The old address is kept because a server's disconnect handling ignores a connection loss
    // from it; otherwise the loss would be treated as a departing player.
    m_PreviousFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (m_NatPunchthrough)
        m_NatPunchthrough->SetFacilitator(address);
    // A connection to the new facilitator is opened only if the peer still reports the old one as
    // connected; otherwise just the addresses change.
    if (m_Peer->IsConnected(m_PreviousFacilitatorAddress) &&
        !m_Peer->Connect(address.ToString(false).c_str(), address.port, "", 0))
        Log(kNetLogError, "Internal problem connecting to new facilitator address");
}

// Passes an event to the sink, with an integer payload or with empty data when hasValue is false.
// Handlers run inside this call and may change the manager's state, so callers must not rely on
// iterators into the player list afterwards.
void NetworkManager::SendEvent(const EngineMessage& message, int value, bool hasValue)
{
    MessageData data = hasValue ? MessageData::FromInt(value) : MessageData();
    if (m_EventSink != nullptr)
        m_EventSink(message, data);
}

// ---- Starting, connecting and disconnecting ----------------------------------------

bool NetworkManager::InitializeServer(int maxConnections, uint16_t port, const char* bindAddress)
{
    // Refuses while a session is active. The upper bound keeps the count within the 16 bits it is
    // cast to for Startup.
    if (m_PeerType != kDisconnected || maxConnections < 0 || maxConnections > 0xFFFF)
        return false;
    // A peer that is already active is used as it stands; port and address matter only when it has
    // to be started.
    if (!m_Peer->IsActive() && !m_Peer->Startup(static_cast<uint16_t>(maxConnections), port, bindAddress))
    {
        Log(kNetLogError, "Failed to initialize network interface. Is the listen port already in use?");
        return false;
    }
    m_PeerType = kServer;
    m_OwnPlayerID = 0;
    m_MaxConnections = maxConnections;
    m_SendGroups = kAllGroups;
    // The reset comes before the grant because it empties the owner table. Batch 0 then goes to
    // player 0, the server, which at size 50 gives it identifiers 0 to 49.
    m_Allocator.Reset(kOwnBatchSize, m_MinimumAllocatableViewIDs, 0, 0);
    m_Allocator.GrantBatch(0);
    return true;
}

// A result of 0 means that the request was sent, not that a connection exists; the outcome arrives
// later through HandleMessage. The result is -2 for a proxy problem and -3 when the interface
// cannot start or the direct request fails.
int NetworkManager::Connect(const char* host, uint16_t port, const char* password)
{
    if (!m_Peer->IsActive() && !m_Peer->Startup(0, 0, "127.0.0.1"))
    {
        Log(kNetLogError, "Failed to initialize network interface.");
        return -3;
    }
    return ConnectAsClient(host, port, password);
}

int NetworkManager::ConnectAsClient(const char* host, uint16_t port, const char* password)
{
    // Entered from Connect and also from the pong handling after NAT traversal, where the plugin
    // may still be attached. The flag keeps it from being detached twice.
    if (m_NatPluginAttached && m_NatPunchthrough)
    {
        m_Peer->DetachPlugin(m_NatPunchthrough.get());
        m_NatPluginAttached = false;
    }
    const int length = password != nullptr ? static_cast<int>(std::strlen(password)) : 0;
    // With a proxy the connection goes to the proxy only; the real target and its password are
    // remembered in m_ServerAddress and m_ConnectPassword.
    if (m_UseProxy)
    {
        // A zero address means not resolved yet. The result stays in m_ProxyAddress, so later
        // connects skip the lookup, and an address set beforehand is used instead of the default
        // name.
        if (m_ProxyAddress.binaryAddress == 0 &&
            !netkit::ResolveHostAddress(kDefaultProxyHost, m_ProxyPort, m_ProxyAddress))
        {
            Log(kNetLogError, "Cannot resolve proxy address, make sure you are connected to the internet before connecting to a server.");
            return -2;
        }
        const core_string proxy = m_ProxyAddress.ToString(false).c_str();
        if (!m_Peer->Connect(proxy.c_str(), m_ProxyPort, m_ProxyPassword.c_str(), static_cast<int>(m_ProxyPassword.size())))
        {
            Log(kNetLogError, "Failed to connect to proxy server at %s\n", proxy.c_str());
            return -2;
        }
        Log(kNetLogInfo, "Sent connect request to proxy at %s\n", proxy.c_str());
        m_ServerAddress.FromString(host, port);
        if (length > 0)
            m_ConnectPassword = password;
        Log(kNetLogInfo, "Running as client. No player ID set yet.");
        return 0;
    }
    if (!m_Peer->Connect(host, port, password, length))
    {
        Log(kNetLogError, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                          "existing connections.");
        return -3;
    }
    Log(kNetLogInfo, "Running as client. No player ID set yet.");
    return 0;
}

// Ends the session. blockMilliseconds is handed to the peer's shutdown; resetParameters also drops
// security and the incoming password, which otherwise stay for the next session.
void NetworkManager::Disconnect(uint32_t blockMilliseconds, bool resetParameters)
{
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        master->UnregisterHost();
    if (m_Peer)
        m_Peer->Shutdown(blockMilliseconds);
    // Sent before the fields below are cleared, so a handler still sees the peer type, player ID
    // and player list of the ending session. An idle peer sends nothing.
    if (m_PeerType == kServer || m_PeerType == kClient)
        SendEvent(kOnDisconnectedFromServer, netkit::kIDDisconnectionNotification, true);
    if (resetParameters && m_Peer)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword("", 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    m_ProcessIncoming = true;
    m_SendGroups = 0;
    m_LevelPrefix = 0;
    m_BufferedRPCs.clear();
    m_ServerAddress = netkit::kUnassignedSystemAddress;
    m_ConnectPassword.clear();
    m_InternalConnectPending = false;
    m_OwnPlayerID = -1;
    m_LastPlayerID = 0;
    m_LastSendTime = -1.0;
    // Init indexes start again from 0 in the next session, so the views must forget which indexes
    // have already had their initial state.
    m_InitIndexBits.clear();
    for (NetworkView* view : m_AllViews)
        view->ClearInitialStates();
}

void NetworkManager::QuitNetwork()
{
    Disconnect(100, true);
    // Disconnect leaves this value alone so that it lasts across sessions; only quitting puts it
    // back to 100.
    m_MinimumAllocatableViewIDs = 100;
    QuitRelay();
    StopPingThread();
    m_MaxConnections = 0;
}

// ---- Per-frame update --------------------------------------------------------------

void NetworkManager::UpdateNetwork()
{
    m_CurrentPacket = m_ProcessIncoming ? m_Peer->Receive() : nullptr;
    // Allows five seconds for an answer from the NAT targets: a wait begun at 12.0 fails in the
    // first frame after 17.0. The flag is cleared first, so the event is sent once per attempt.
    if (m_InternalConnectPending && m_Realtime() - m_InternalConnectStart > 5.0)
    {
        m_InternalConnectPending = false;
        Log(kNetLogDebugError, "Unable to connect internally to NAT target(s), no response.");
        SendEvent(kOnFailedToConnect, -5, true);
    }
    if (m_Tester)
        UpdateConnectionTester();
    StartPings();
    while (m_CurrentPacket != nullptr)
    {
        const netkit::Packet& packet = *m_CurrentPacket;
        int identifier = packet.length > 0 ? packet.data[0] : -1;
        // In a timestamped message the real identifier is byte 9, behind the leading byte and
        // eight more. The length test ensures that byte 9 exists.
        if (identifier == netkit::kIDTimestamp && packet.length >= 10)
            identifier = packet.data[9];
        MasterServerInterface* master = GetMasterServerInterfacePtr();
        // Packets from the master server bypass HandleMessage, so their identifiers are not
        // mistaken for session traffic.
        if (master != nullptr && packet.systemAddress == master->GetMasterAddress())
            master->HandleMasterMessage(packet);
        else if (identifier >= 0)
            HandleMessage(identifier);
        // Handlers read m_CurrentPacket, so it is released only after they return. The flag is
        // then tested again, so a handler that clears m_ProcessIncoming stops the loop after its
        // own packet.
        m_Peer->DeallocatePacket(m_CurrentPacket);
        m_CurrentPacket = m_ProcessIncoming ? m_Peer->Receive() : nullptr;
    }

    // A handler may have shut the peer down during the loop.
    if (!m_Peer->IsActive())
        return;
    const double now = m_Realtime();
    // At a rate of 15 a pass is due about 0.067 seconds after the last one. A rate of 0 or less
    // turns passes off, and testing it first also avoids a division by zero. The time is set to
    // now, so passes missed in a slow frame are not made up.
    if (!m_Players.empty() && m_Sendrate > 0.0f && now > m_LastSendTime + 1.0 / m_Sendrate)
    {
        ++m_StatePasses;
        RunStatePass();
        m_LastSendTime = now;
    }
    netkit::SleepMS(0);
}

// ---- Dispatch ----------------------------------------------------------------------

void NetworkManager::HandleMessage(int identifier)
{
    const netkit::Packet& packet = *m_CurrentPacket;
    const core_string sender = packet.systemAddress.ToString().c_str();
    switch (identifier)
    {
    case netkit::kIDInternalPing:
        return;
    case netkit::kIDRemoteProcedureCall:
        // The peer returns an error text, or null when the call went through.
        if (const char* error = m_Peer->HandleRPCPacket(packet.data, packet.length, packet.systemAddress))
            Log(kNetLogDebugError, "%s", error);
        return;
    case netkit::kIDConnectionRequestAccepted:
        HandleConnectionAccepted();
        return;
    case netkit::kIDConnectionAttemptFailed:
        Log(kNetLogError, "The connection request to %s failed. Are you sure the server can be connected to?",
            sender.c_str());
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDAlreadyConnected:
        Log(kNetLogDebugError,
            "Failed to connect to %s because this system is already connected. This can occur when the network "
            "connection is disconnected too quickly for the remote system to receive the disconnect notification, "
            "for example when using Network.Disconnect(0).",
            sender.c_str());
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDNewIncomingConnection:
        if (m_Tester && packet.systemAddress == m_TesterAddress)
        {
            // The tester reached us on our own port: the address is public.
            m_TesterStatus = m_Tester->status = 2;
            m_Tester->testKind = 0;
            m_Tester->peer->Shutdown(200);
            return;
        }
        if (m_PeerType == kServer)
            Log(kNetLogInfo, "New connection established (%s)", sender.c_str());
        else
        {
            // Only a server accepts incoming connections, apart from the tester's above, so any
            // other peer closes them.
            m_Peer->CloseConnection(packet.systemAddress, true);
            Log(kNetLogDebugError, "New incoming connection but not a server.");
        }
        return;
    case netkit::kIDNoFreeIncomingConnections:
        Log(kNetLogError, "The system we attempted to connect to is not accepting new connections.");
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDDisconnectionNotification:
    case netkit::kIDConnectionLost:
        // The server also holds connections to peers that are not players. Losing one of these
        // must not reach RemoveNetworkPlayer, which would report an unknown client.
        if (m_PeerType == kServer &&
            (packet.systemAddress == m_MasterServerSeen || packet.systemAddress == m_PreviousFacilitatorAddress))
            return;
        if (HandleRelayDisconnect(identifier))
            return;
        if (m_PeerType == kServer)
        {
            // The player ID is looked up for the log before the record is removed; afterwards it
            // would come out as -1.
            Log(kNetLogInfo, "A client has disconnected from this server. Player ID %d, IP %s",
                GetPlayerIDForAddress(packet.systemAddress), sender.c_str());
            RemoveNetworkPlayer(packet.systemAddress);
        }
        else
        {
            Log(kNetLogPlain, "The server has disconnected from the client. Most likely the server has shut down.");
            // The event goes out while the peer type and player list are still those of the lost
            // session.
            SendEvent(kOnDisconnectedFromServer, identifier, true);
            m_PeerType = kDisconnected;
            m_Players.clear();
        }
        return;
    case netkit::kIDPublicKeyMismatch:
        Log(kNetLogError, "We preset an RSA public key which does not match what the system we connected to is using.");
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDConnectionBanned:
        Log(kNetLogError, "We are banned from the system we attempted to connect to.");
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDInvalidPassword:
        if (IsProxyAddress(packet.systemAddress))
            Log(kNetLogError, "The proxy server is using a password and has refused our connection because we did not "
                              "set it correctly.");
        else
            Log(kNetLogError, "The remote system is using a password and has refused our connection because we did not "
                              "set the correct password.");
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    case netkit::kIDModifiedPacket:
        Log(kNetLogError, "A packet has been tampered with in transit.");
        return;
    case netkit::kIDPong:
        Log(kNetLogPlain, "Received pong from %s", sender.c_str());
        // The first NAT target to answer is the one connected to. Clearing the flag makes later
        // pongs mere log lines and stops the timeout in UpdateNetwork.
        if (m_InternalConnectPending)
        {
            m_InternalConnectPending = false;
            // A copy is needed because ConnectAsClient may assign m_ConnectPassword from the
            // pointer it is given, which would otherwise point into that same string.
            const core_string password = m_ConnectPassword;
            ConnectAsClient(packet.systemAddress.ToString(false).c_str(), packet.systemAddress.port, password.c_str());
        }
        return;
    case netkit::kIDNatTargetNotConnected:
    case netkit::kIDNatTargetUnresponsive:
    case netkit::kIDNatPunchthroughFailed:
    case netkit::kIDNatPunchthroughSucceeded:
        HandleNatResult(identifier);
        return;
    case kMsgRelayedFromProxy:
        HandleRelayedMessage();
        return;
    case kMsgProxyServerInit:
        HandleProxyReply();
        return;
    case kMsgStateUpdate:
    case kMsgStateUpdateInitial:
        m_ScratchStream.SetData(packet.data, packet.length);
        HandleStateMessage(packet.systemAddress);
        return;
    case kMsgClientInitReply:
        // Only the server this client is connecting to answers its init.
        if (m_PeerType != kDisconnected || m_ServerAddress.IsUnassigned() || packet.systemAddress != ServerSideAddress())
        {
            Log(kNetLogDebugError, "Initialization reply from %s, which is not the server being connected to; ignored",
                sender.c_str());
            return;
        }
        HandleClientInitReply();
        return;
    case kMsgRemoveRPCs:
        HandleRemoveRPCsMessage();
        return;
    case kMsgClientInit:
        if (m_PeerType != kServer)
        {
            Log(kNetLogDebugError, "Client init from %s, but this peer is not a server; ignored", sender.c_str());
            return;
        }
        m_ScratchStream.SetData(packet.data, packet.length);
        // Skips the identifier byte, so that HandleClientInit starts reading at the protocol
        // version. The unassigned address passed to it marks a client that is connected directly.
        m_ScratchStream.IgnoreBits(8);
        HandleClientInit(netkit::kUnassignedSystemAddress);
        return;
    default:
        Log(kNetLogDebugError, "Unhandled message %d from %s", packet.length > 0 ? packet.data[0] : -1, sender.c_str());
        return;
    }
}

// ---- Handshake ---------------------------------------------------------------------

void NetworkManager::HandleClientInit(const netkit::SystemAddress& relayedAddress)
{
    const netkit::Packet& packet = *m_CurrentPacket;
    const bool relayed = !relayedAddress.IsUnassigned();
    const netkit::SystemAddress address = relayed ? relayedAddress : packet.systemAddress;
    // A peer that repeats its init would otherwise become a second player.
    if (FindPlayer(address) != nullptr)
    {
        Log(kNetLogDebugError, "Client init from %s, which is already a connected player; ignored",
            address.ToString().c_str());
        return;
    }
    // Client IDs count up from 1, since 0 is the server. They are not reused after a player
    // leaves; only Disconnect restarts the count.
    const int newID = ++m_LastPlayerID;
    int32_t protocol = 0;
    m_ScratchStream.Read(protocol);
    Log(kNetLogFull, "Network protocol version %d connected", protocol);

    PlayerRecord record;
    record.playerID = newID;
    record.initIndex = AllocateInitIndex();
    record.address = address;
    record.guidText = netkit::GuidToString(packet.guid).c_str();
    // The stream now turns from input to output, so all reading of the request must be done by
    // this point.
    m_ScratchStream.Reset();
    if (relayed)
    {
        record.relayed = true;
        Log(kNetLogInfo, "Registering new proxied client %s", address.ToString().c_str());
        // For a relayed client the header and the client's address precede the normal reply, since
        // the packet itself is sent to the relay.
        m_ScratchStream.Write<uint8_t>(kMsgRelayHeader);
        m_ScratchStream.Write(address);
    }
    m_Players.push_back(record);

    const int32_t batchSize = m_Allocator.batchSize;
    // Rounds up so that the batches cover the minimum: 100 identifiers at size 50 give 99 / 50 + 1
    // = 2 batches, and 101 give 3. A minimum of 0 still gives 1.
    const int32_t wanted = batchSize > 0 ? (m_MinimumAllocatableViewIDs - 1) / batchSize + 1 : 1;
    // Batches run out with the identifiers: the reply carries those granted.
    dynamic_array<uint32_t, kMemNetwork> batches;
    for (int32_t i = 0; i < wanted && m_Allocator.CanGrantBatch(); ++i)
        batches.push_back(m_Allocator.GrantBatch(newID));
    const uint32_t batchCount = static_cast<uint32_t>(batches.size());
    // The field order is the wire format: a number the client skips, the server's ID, the client's
    // ID, batch size, batch count, then the batch numbers. HandleClientInitReply must change along
    // with it.
    m_ScratchStream.Write<uint8_t>(kMsgClientInitReply);
    m_ScratchStream.Write<int32_t>(1);
    m_ScratchStream.Write<int32_t>(m_OwnPlayerID);
    m_ScratchStream.Write<int32_t>(newID);
    m_ScratchStream.Write<uint32_t>(static_cast<uint32_t>(batchSize));
    m_ScratchStream.Write<uint32_t>(batchCount);
    for (uint32_t i = 0; i < batchCount; ++i)
        m_ScratchStream.Write<uint32_t>(batches[i]);
    Log(kNetLogFull, "Allocated %d batches of size %d for player %d", static_cast<int>(batchCount), batchSize, newID);
    if (m_Peer->Send(m_ScratchStream, netkit::kHighPriority, netkit::kReliableOrdered, 0, packet.systemAddress, false))
        Log(kNetLogInfo, "Sent initalization to player %d", newID);
    else
        Log(kNetLogError, "Failed to send initialization message to new client");
    // Buffered calls follow the reply, because the client learns its player ID and batches from
    // the reply. The event comes last, when the player is fully registered.
    SendBufferedRPCs(m_Players.back());
    SendEvent(kOnPlayerConnected, newID, true);
}

void NetworkManager::HandleClientInitReply()
{
    const netkit::Packet& packet = *m_CurrentPacket;
    m_ScratchStream.SetData(packet.data, packet.length);
    m_ScratchStream.IgnoreBits(8);
    int32_t ignored = 0, serverID = 0, ownID = 0;
    uint32_t batchSize = 0, batchCount = 0;
    // All five header fields are read before anything is stored, so a truncated reply leaves the
    // manager unchanged.
    if (!m_ScratchStream.Read(ignored) || !m_ScratchStream.Read(serverID) || !m_ScratchStream.Read(ownID) ||
        !m_ScratchStream.Read(batchSize) || !m_ScratchStream.Read(batchCount))
    {
        Log(kNetLogDebugError, "Malformed initialization reply from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    // Checked while still unsigned, because the value is cast to a signed integer below and a huge
    // one could turn negative.
    if (batchSize > ViewIDAllocator::kMaxBatchSize)
    {
        Log(kNetLogDebugError, "Initialization reply from %s gives batch size %u, more than there are view identifiers; ignored",
            packet.systemAddress.ToString().c_str(), batchSize);
        return;
    }
    m_OwnPlayerID = ownID;
    // Must come before the batches are added: it empties the lists and sets the size that turns
    // batch numbers into identifier ranges.
    m_Allocator.Reset(static_cast<int32_t>(batchSize), m_MinimumAllocatableViewIDs, serverID, ownID);
    // The count comes from the other side: the packet's end is the limit.
    for (uint32_t i = 0; i < batchCount; ++i)
    {
        uint32_t batch = 0;
        if (!m_ScratchStream.Read(batch))
        {
            Log(kNetLogDebugError, "Initialization reply from %s announces %u batches but holds %u",
                packet.systemAddress.ToString().c_str(), batchCount, i);
            // Batches already read are kept and the connection goes ahead; a reply that announces
            // 4 batches but holds 2 leaves the client with 2.
            break;
        }
        if (!ViewIDAllocator::IsWritableBatch(batch, m_Allocator.batchSize))
        {
            Log(kNetLogDebugError, "Initialization reply from %s gives batch %u, whose view identifiers cannot be written; skipped",
                packet.systemAddress.ToString().c_str(), batch);
            continue;
        }
        m_Allocator.AddOwnBatch(batch);
    }
    // A client's player list holds just the server, at init index 0. It and the peer type are set
    // before the event, so handlers see a working connection.
    PlayerRecord server;
    server.playerID = serverID;
    server.initIndex = 0;
    server.address = packet.systemAddress;
    m_Players.push_back(server);
    m_PeerType = kClient;
    m_SendGroups = kAllGroups;
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    SendEvent(kOnConnectedToServer, 0, false);
    Log(kNetLogInfo, "Set player ID to %d\n", ownID);
}

// Gives a player the lowest free slot in the per-view tables of scope and initial state. If slots
// 0 and 2 are taken the result is 1; if all are taken the table grows by one.
int NetworkManager::AllocateInitIndex()
{
    int index = -1;
    for (size_t i = 0; i < m_InitIndexBits.size(); ++i)
        if (!m_InitIndexBits[i])
        {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0)
    {
        m_InitIndexBits.push_back(true);
        index = static_cast<int>(m_InitIndexBits.size() - 1);
    }
    else
    {
        m_InitIndexBits[static_cast<size_t>(index)] = true;
        // A reused slot still carries the marks of the player who had it before; without clearing
        // them the newcomer would be passed over for initial states.
        for (NetworkView* view : m_AllViews)
            view->SetInitialStateSent(index, false);
    }
    // The new player starts with every view in scope, including those its predecessor in the slot
    // had switched off.
    for (NetworkView* view : m_AllViews)
        view->SetScope(index, true);
    return index;
}

void NetworkManager::RemoveNetworkPlayer(const netkit::SystemAddress& address)
{
    auto found = std::find_if(m_Players.begin(), m_Players.end(), [&](const PlayerRecord& r) { return r.address == address; });
    if (found == m_Players.end())
    {
        Log(kNetLogError, "A client which was not in the connected player list disconnected. ???");
        return;
    }
    // The record stays in the list during the event, marked as disconnected, so a handler can
    // still look the player up by ID.
    found->disconnected = true;
    // Copied out because the event handler may change the player list and leave the iterator
    // invalid.
    const int playerID = found->playerID;
    const int initIndex = found->initIndex;
    SendEvent(kOnPlayerDisconnected, playerID, true);
    // The slot is freed after the event, so it cannot be given away while handlers run. The range
    // test matters because a handler that calls Disconnect empties the table.
    if (initIndex >= 0 && initIndex < static_cast<int>(m_InitIndexBits.size()))
        m_InitIndexBits[static_cast<size_t>(initIndex)] = false;
    // The handler may have changed the table: look the record up again.
    found = std::find_if(m_Players.begin(), m_Players.end(), [&](const PlayerRecord& r) { return r.address == address; });
    if (found != m_Players.end())
        m_Players.erase(found);
}

// ---- Player queries ----------------------------------------------------------------

const PlayerRecord* NetworkManager::FindPlayer(const netkit::SystemAddress& address) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.address == address)
            return &record;
    return nullptr;
}

const PlayerRecord* NetworkManager::FindPlayerByID(int playerID) const
{
    for (const PlayerRecord& record : m_Players)
        if (record.playerID == playerID)
            return &record;
    return nullptr;
}

int NetworkManager::GetPlayerIDForAddress(const netkit::SystemAddress& address) const
{
    const PlayerRecord* record = FindPlayer(address);
    return record != nullptr ? record->playerID : -1;
}

// An unknown player gives the unassigned address, which the callers below test for.
netkit::SystemAddress NetworkManager::GetAddressOfPlayer(int playerID) const
{
    const PlayerRecord* record = FindPlayerByID(playerID);
    return record != nullptr ? record->address : netkit::kUnassignedSystemAddress;
}

bool NetworkManager::MayReceiveGroup(const netkit::SystemAddress& address, int group) const
{
    const PlayerRecord* record = FindPlayer(address);
    // Group numbers wrap at 32: group 35 tests bit 3, the same as group 3. An address that is not
    // a player receives nothing.
    return record != nullptr && (record->receiveGroups & (1u << (static_cast<unsigned>(group) % 32))) != 0;
}

core_string NetworkManager::GetIPAddress(int playerIndex) const
{
    const netkit::SystemAddress address = GetAddressOfPlayer(playerIndex);
    return address.IsUnassigned() ? core_string() : core_string(address.ToString(false).c_str());
}

int NetworkManager::GetPort(int playerIndex) const
{
    const netkit::SystemAddress address = GetAddressOfPlayer(playerIndex);
    return address.IsUnassigned() ? 0 : address.port;
}

core_string NetworkManager::GetGUID(int playerIndex) const
{
    const PlayerRecord* record = FindPlayerByID(playerIndex);
    return record != nullptr ? record->guidText : core_string("0");
}

core_string NetworkManager::GetExternalIP() const
{
    // Asks how this peer's address looks from the server's side, so the answer depends on
    // m_ServerAddress.
    const netkit::SystemAddress address = m_Peer->GetExternalID(m_ServerAddress);
    return address.IsUnassigned() ? core_string("UNASSIGNED_SYSTEM_ADDRESS") : core_string(address.ToString(false).c_str());
}

int NetworkManager::GetExternalPort() const
{
    const netkit::SystemAddress address = m_Peer->GetExternalID(m_ServerAddress);
    return address.IsUnassigned() ? 0 : address.port;
}

int NetworkManager::GetLocalPort() const
{
    return m_Peer->IsActive() ? m_Peer->GetInternalID().port : 0;
}

core_string NetworkManager::GetLocalGUID() const
{
    return netkit::GuidToString(m_Peer->GetGuidFromSystemAddress(netkit::kUnassignedSystemAddress)).c_str();
}

// ---- Views -------------------------------------------------------------------------

NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& id) const
{
    // Calls and states come in runs for one view: the last view found is
    // tried first (it leaves the cache with the lists).
    if (m_LastFoundView != nullptr && m_LastFoundView->GetViewID() == id)
        return m_LastFoundView;
    // Synchronised views are searched first. A hit is remembered for the next call, while a miss
    // logs an error and returns null, so callers must check the result.
    for (const auto* list : {&m_SyncedViews, &m_UnsyncedViews})
        for (NetworkView* view : *list)
            if (view->GetViewID() == id)
            {
                m_LastFoundView = view;
                return view;
            }
    Log(kNetLogError, "View ID %s not found during lookup. Strange behaviour may occur", id.ToString().c_str());
    return nullptr;
}

// Gives a view its identifier and derives the owner's address from it. FindNetworkView compares
// the cached view's current identifier, so changing it here needs no cache update.
void NetworkManager::AssignViewID(NetworkView& view, const NetworkViewID& id)
{
    Log(kNetLogFull, "Assigning a view ID: old view ID '%s', new view ID '%s'\n", view.GetViewID().ToString().c_str(),
        id.ToString().c_str());
    // This peer's own views get its own address. The server can look up any player it granted a
    // batch to, whereas a client does not know other clients' addresses and stores zeros.
    if (IsViewIDMine(id))
        view.SetOwnerAddress(m_Peer->GetInternalID());
    else if (m_PeerType == kServer)
        view.SetOwnerAddress(GetAddressOfPlayer(GetViewIDOwner(id)));
    else
        view.SetOwnerAddress(netkit::SystemAddress{0, 0});
    // Scope holds one entry per init slot, so a view created after players joined is brought to
    // the current number of slots.
    if (view.GetScope().size() != m_InitIndexBits.size())
        view.ResizeScope(static_cast<int>(m_InitIndexBits.size()));
    view.SetViewIDRaw(id);
}

void NetworkManager::AddToViewList(NetworkView& view, bool synchronised)
{
    // Taking the view out of both lists first means it is never in both or listed twice, and lets
    // this call switch a view from one list to the other.
    RemoveFromViewList(view);
    (synchronised ? m_SyncedViews : m_UnsyncedViews).push_back(&view);
}

void NetworkManager::RemoveFromViewList(NetworkView& view)
{
    // The cache must not outlive the view's place in the lists, or a lookup could return a
    // destroyed view.
    if (m_LastFoundView == &view)
        m_LastFoundView = nullptr;
    Unlink(m_SyncedViews, &view);
    Unlink(m_UnsyncedViews, &view);
}

void NetworkManager::LinkToAllViews(NetworkView& view)
{
    if (std::find(m_AllViews.begin(), m_AllViews.end(), &view) == m_AllViews.end())
        m_AllViews.push_back(&view);
}

void NetworkManager::UnlinkFromAllViews(NetworkView& view)
{
    // Entries in a running pass are set to null below rather than erased, so the pass keeps its
    // positions and must skip nulls.
    Unlink(m_AllViews, &view);
    // The view is being destroyed: a state pass under way must not reach it.
    for (dynamic_array<NetworkView*, kMemNetwork>* pass : m_RunningStatePasses)
        std::replace(pass->begin(), pass->end(), &view, static_cast<NetworkView*>(nullptr));
    for (SendingView& sending : m_StateSendingViews)
        if (sending.view == &view && !sending.gone)
        {
            sending.gone = true;
            // The last sent state is moved out of the dying view so that the send in progress can
            // still use it. The gone flag makes this happen once; a second move would overwrite
            // the kept state with an emptied one.
            sending.keptLastSent = std::move(view.GetLastSentState());
        }
}

void NetworkManager::AssignSceneViewID(NetworkView&)
{
    // The player is always playing: a scene's stored identifier stands.
}

// ---- View-ID batches ---------------------------------------------------------------

NetworkManager* NetworkManager::FromPeer(netkit::Peer* peer)
{
    // Remote-call functions are static and are handed only the receiving peer, so the manager is
    // found by comparing peers. The result is null once the manager has left the list.
    for (NetworkManager* manager : LiveManagers())
        if (manager->m_Peer.get() == peer)
            return manager;
    return nullptr;
}

void NetworkManager::RPCRequestViewIDBatch(netkit::RPCParameters* parameters)
{
    NetworkManager* manager = FromPeer(parameters->recipient);
    // Batches are the server's to hand out.
    if (manager == nullptr || !manager->IsServer())
        return;
    // The batch is recorded under the sender's player ID, so a sender that is not a registered
    // player gets none.
    const int player = manager->GetPlayerIDForAddress(parameters->sender);
    if (player == -1)
    {
        manager->Log(kNetLogDebugError, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    if (!manager->m_Allocator.CanGrantBatch())
    {
        manager->Log(kNetLogDebugError, "Failed to send RPC batch to client!");
        return;
    }
    const uint32_t batch = manager->m_Allocator.GrantBatch(player);
    netkit::BitStream reply;
    // The reply carries only the batch number; the client already has the batch size from the
    // initialization reply.
    reply.Write<uint32_t>(batch);
    if (manager->m_Peer->RPC(kReceiveViewIDBatch, &reply, netkit::kHighPriority, netkit::kReliableOrdered, 0,
                             parameters->sender, false))
        manager->Log(kNetLogFull, "Sent batch %d of size %d to %d\n", static_cast<int>(batch), manager->m_Allocator.batchSize,
                     player);
    else
        manager->Log(kNetLogDebugError, "Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(netkit::RPCParameters* parameters)
{
    NetworkManager* manager = FromPeer(parameters->recipient);
    if (manager == nullptr)
        return;
    // Rounds bits up to whole bytes: 32 bits give 4 bytes, 33 give 5.
    netkit::BitStream input(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    uint32_t batch = 0;
    // A batch counts only if it is complete, comes from the server and fits the limit at this
    // client's batch size. On refusal the pending count stays as it was.
    if (parameters->numberOfBitsOfData < 32 || !input.Read(batch) || parameters->sender != manager->m_ServerAddress ||
        !ViewIDAllocator::IsWritableBatch(batch, manager->m_Allocator.batchSize))
    {
        manager->Log(kNetLogDebugError, "Failed receiving RPC batch index");
        return;
    }
    manager->m_Allocator.AddOwnBatch(batch);
    manager->m_Allocator.pendingRequests--;
}

// ---- Pings -------------------------------------------------------------------------

void NetworkManager::QueuePing(PingTime* record)
{
    if (record == nullptr)
        return;
    // The queue holds its own reference, so the caller may release the record while it waits.
    record->Retain();
    m_PingQueue.push_back(record);
}

void NetworkManager::StartPings()
{
    // Runs one ping at a time; UpdateNetwork calls this every frame, so the next record starts in
    // a frame after the worker has finished.
    if (m_PingQueue.empty() || m_PingRunning.load())
        return;
    // The earlier worker is done but its thread object is still joinable, and assigning over a
    // joinable thread would terminate the process.
    if (m_PingThread.joinable())
        m_PingThread.join();
    PingTime* record = m_PingQueue.front();
    m_PingQueue.pop_front();
    // Set before the thread starts. If it were set afterwards, a quick worker could clear it first
    // and the flag would stay true, blocking all later pings.
    m_PingRunning = true;
    m_PingThread = std::thread([this, record] {
        PingWorker(record);
        m_PingRunning = false;
    });
}

void NetworkManager::StopPingThread()
{
    // Blocks until the ping under way has finished, as the worker is not told to stop early.
    // Records still queued are left alone.
    if (m_PingThread.joinable())
        m_PingThread.join();
    m_PingRunning = false;
}

NetworkManager* GetNetworkManagerPtr()
{
    // The cast is unchecked, so this slot must hold a NetworkManager or null.
    return static_cast<NetworkManager*>(GetManagerFromContext(kNetworkManagerSlot));
}
