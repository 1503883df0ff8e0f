// NAT punchthrough, the proxy relay and the connection tester: the network
// manager's side of the three outside services.
#include "Platform/NetKit/NatPlugins.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Networking/NetworkManager.h"

namespace
{
// Seconds from CreateConnectionTester until UpdateConnectionTester gives up with status -2,
// measured on the manager's replaceable real-time source. The comparison is strict, so a test at
// exactly 60.0 s still runs.
constexpr double kTesterTimeout = 60.0;
constexpr uint32_t kProxyProtocol = 1;

// Byte 0 is 135, bytes 1-6 the relayed sender; the inner message follows.
constexpr uint32_t kRelayedPayloadOffset = 7;
} // namespace

// The peer was given natTypeDetection as a raw pointer, and members are destroyed in reverse order
// of declaration, so the plug-in goes before the peer. Detaching it here keeps the peer from
// holding a pointer to a destroyed plug-in. Both tests allow for a tester that was only partly
// built.
ConnectionTester::~ConnectionTester()
{
    if (peer && natTypeDetection)
        peer->DetachPlugin(natTypeDetection.get());
    if (peer)
        peer->Shutdown(0);
}

// Needs a live m_Peer. The plug-in object is created on the first call and reused later, because
// QuitRelay detaches it without destroying it. Nothing is punched yet: the target is only stored,
// and HandleConnectionAccepted passes it to OpenNAT once the facilitator accepts the connection.
void NetworkManager::SetNatTarget(netkit::Guid target)
{
    m_NatTargetGUID = target;
    if (!m_NatPunchthrough)
        m_NatPunchthrough = std::make_unique<netkit::NatPunchthroughClient>();
    // Hands over whatever facilitator is known now. SetFacilitator forwards later changes to an
    // existing plug-in, so the two setters may be called in either order.
    m_NatPunchthrough->SetFacilitator(m_FacilitatorAddress);
    m_Peer->AttachPlugin(m_NatPunchthrough.get());
    m_NatPluginAttached = true;
}

// The port is kept twice: inside the address, for comparing senders, and in m_FacilitatorPort, for
// the reconnect in HandleRelayDisconnect. Both must change together.
void NetworkManager::SetFacilitator(const netkit::SystemAddress& address)
{
    m_FacilitatorAddress = address;
    m_FacilitatorPort = address.port;
    if (m_NatPunchthrough)
        m_NatPunchthrough->SetFacilitator(address);
}

// m_ProxyAddress and m_ProxyPort must be set together, since IsProxyAddress takes the IP from one
// and the port from the other. A null password is stored as an empty one.
void NetworkManager::SetProxy(const netkit::SystemAddress& address, bool useProxy, const char* password)
{
    m_ProxyAddress = address;
    m_ProxyPort = address.port;
    m_UseProxy = useProxy;
    m_ProxyPassword = password != nullptr ? password : "";
}

void NetworkManager::SetInternalConnectPending()
{
    m_InternalConnectPending = true;
    m_InternalConnectStart = m_Realtime();
}

// Compares with m_ProxyPort rather than the port inside m_ProxyAddress. With no proxy set the two
// differ: the address is 0:0 while m_ProxyPort is 10746. Callers therefore also check m_UseProxy
// or a nonzero IP where an unset proxy must not match.
bool NetworkManager::IsProxyAddress(const netkit::SystemAddress& address) const
{
    return address.binaryAddress == m_ProxyAddress.binaryAddress && address.port == m_ProxyPort;
}

// Sorts an accepted connection by who accepted it. The facilitator comes first, then a server's
// proxy; whatever remains is taken as the way to a game server and gets the client-init request,
// directly or wrapped for the proxy.
void NetworkManager::HandleConnectionAccepted()
{
    const netkit::Packet& packet = *m_CurrentPacket;
    const netkit::SystemAddress sender = packet.systemAddress;
    const core_string senderText = sender.ToString().c_str();
    if (sender == m_FacilitatorAddress)
    {
        Log(kNetLogInfo, "Connected to facilitator at %s\n", senderText.c_str());
        // Only a peer that is not a server starts a punch; a server just stays connected to the
        // facilitator. The outcome arrives later as a message for HandleNatResult.
        if (m_NatPluginAttached && m_PeerType != kServer && m_NatPunchthrough)
        {
            Log(kNetLogInfo, "Doing NAT punch through to %s using %s\n", netkit::GuidToString(m_NatTargetGUID).c_str(),
                m_FacilitatorAddress.ToString().c_str());
            m_NatPunchthrough->OpenNAT(m_NatTargetGUID, m_FacilitatorAddress);
        }
        return;
    }
    if (m_PeerType == kServer && IsProxyAddress(sender))
    {
        if (!m_UseProxy)
        {
            Log(kNetLogError, "Connected to proxy server but proxy support not enabled.");
            return;
        }
        // Asks the proxy for a relay port: identifier 136, then the 32-bit value 1.
        // HandleProxyReply handles the answer and raises the server-initialized event.
        netkit::BitStream init;
        init.Write<uint8_t>(kMsgProxyServerInit);
        init.Write<int32_t>(1);
        if (m_Peer->Send(init, netkit::kHighPriority, netkit::kReliableOrdered, 0, sender, false))
            Log(kNetLogInfo, "Sending init req. to proxy server at %s", m_ProxyAddress.ToString().c_str());
        else
            Log(kNetLogError, "Failed to send server init to proxy server.");
        return;
    }
    m_ScratchStream.Reset();
    // The request goes to the peer that accepted the connection. Through a proxy that is the proxy
    // itself, while m_ServerAddress keeps naming the real server and travels inside the message.
    netkit::SystemAddress to = sender;
    if (m_UseProxy)
    {
        Log(kNetLogInfo, "Sending init req. to %s, relayed through proxy", m_ServerAddress.ToString().c_str());
        // The proxy needs the password to open the server's connection: it
        // travels in the clear, as the proxy's message layout has it.
        m_ScratchStream.Write<uint8_t>(kMsgProxiedClientInit);
        m_ScratchStream.Write<int32_t>(1);
        m_ScratchStream.Write(m_ServerAddress);
        // One bit says whether a password follows, so an empty one costs a single 0 bit. A
        // password of four characters is written as a 1 bit, the 64-bit length 4 and then four
        // bytes without a terminator. The field order is part of the message layout and cannot
        // change on one side alone.
        m_ScratchStream.WriteBit(!m_ConnectPassword.empty());
        if (!m_ConnectPassword.empty())
        {
            m_ScratchStream.Write<uint64_t>(m_ConnectPassword.size());
            m_ScratchStream.WriteBytes(m_ConnectPassword.data(), m_ConnectPassword.size());
        }
        m_ScratchStream.WriteBit(m_NatPluginAttached);
        m_ScratchStream.Write<int32_t>(1);
    }
    else
    {
        // On a direct connection the accepting peer is the server, so its address replaces the one
        // stored before.
        m_ServerAddress = sender;
        m_ScratchStream.Write<uint8_t>(kMsgClientInit);
        m_ScratchStream.Write<int32_t>(1);
    }
    if (!m_Peer->Send(m_ScratchStream, netkit::kHighPriority, netkit::kReliableOrdered, 0, to, false))
        Log(kNetLogError, "Failed to send client init to server.");
    Log(kNetLogInfo, "Connected to %s\n", senderText.c_str());
}

// Returning true means the notice is used up and must not be treated as the loss of a player or
// server. The tester is checked first, then the facilitator, then the proxy.
bool NetworkManager::HandleRelayDisconnect(int identifier)
{
    const netkit::SystemAddress sender = m_CurrentPacket->systemAddress;
    if (m_Tester && sender == m_TesterAddress)
        return true;
    // The comparison with 0:0 keeps an unset facilitator from matching a sender with an empty
    // address. Only a server reconnects here; on a client a lost facilitator falls through to the
    // later checks.
    if (m_PeerType == kServer && sender == m_FacilitatorAddress && !(m_FacilitatorAddress == netkit::SystemAddress{0, 0}))
    {
        const core_string facilitator = m_FacilitatorAddress.ToString(false).c_str();
        if (m_Peer->Connect(facilitator.c_str(), m_FacilitatorPort, "", 0))
            Log(kNetLogPlain, "Connection lost to NAT facilitator, reconnecting.\n");
        else
            Log(kNetLogError, "Failed to reconnect to NAT facilitator at %s\n", m_FacilitatorAddress.ToString().c_str());
        return true;
    }
    // The nonzero IP test is needed because IsProxyAddress could match a zero IP on port 10746
    // while no proxy is set.
    if (IsProxyAddress(sender) && m_ProxyAddress.binaryAddress != 0)
    {
        Log(kNetLogFull, "Lost connection to proxy server at %s", sender.ToString().c_str());
        // For a client the proxy was its path to the game server, so losing it ends the session.
        // The event is sent before the peer type and player list are cleared, so its receivers
        // still see the client state.
        if (m_PeerType == kClient)
        {
            SendEvent(kOnDisconnectedFromServer, identifier, true);
            m_PeerType = kDisconnected;
            m_Players.clear();
        }
        return true;
    }
    return false;
}

// Unwraps a message the proxy forwards and runs it as if the relayed peer had sent it. Each
// handler gets the relayed address instead of the packet's own, because otherwise all proxied
// clients would look like one sender, the proxy.
void NetworkManager::HandleRelayedMessage()
{
    const netkit::Packet& packet = *m_CurrentPacket;
    // Only the proxy this server uses may speak for other peers.
    if (!m_UseProxy || !IsProxyAddress(packet.systemAddress))
    {
        Log(kNetLogDebugError, "Relayed message from %s, which is not the configured proxy, ignored",
            packet.systemAddress.ToString().c_str());
        return;
    }
    // The proxy relays for a server; a client's proxy has no players to speak for.
    if (m_PeerType != kServer)
    {
        Log(kNetLogDebugError, "Relayed message from %s, but this peer is not a server; ignored",
            packet.systemAddress.ToString().c_str());
        return;
    }
    m_ProxyAddress = packet.systemAddress;
    netkit::BitStream header(packet.data, packet.length);
    header.IgnoreBits(8);
    netkit::SystemAddress relayed;
    // The length must exceed 7, not just reach it, so that at least the inner identifier at byte 7
    // exists before it is read below.
    if (packet.length <= kRelayedPayloadOffset || !header.Read(relayed))
    {
        Log(kNetLogDebugError, "Relayed message from %s is too short", packet.systemAddress.ToString().c_str());
        return;
    }
    int inner = packet.data[kRelayedPayloadOffset];
    // A timestamped message has the timestamp identifier at byte 7 and an 8-byte time at bytes 8
    // to 15, which puts the real identifier at byte 16. Reading it takes at least 17 bytes; a
    // shorter packet yields -1 and ends in the default case.
    if (inner == netkit::kIDTimestamp)
        inner = packet.length > 16 ? packet.data[16] : -1;
    // The payload starts at the inner message's first byte, so a timestamp stays in front for the
    // handlers to read. A 20-byte packet leaves 13 payload bytes.
    const uint8_t* payload = packet.data + kRelayedPayloadOffset;
    const uint32_t payloadLength = packet.length - kRelayedPayloadOffset;
    switch (inner)
    {
    case netkit::kIDRemoteProcedureCall:
        if (const char* error = m_Peer->HandleRPCPacket(payload, payloadLength, relayed))
            Log(kNetLogDebugError, "Error receiving proxy RPC: %s", error);
        return;
    case netkit::kIDDisconnectionNotification:
        // The log line comes before the removal because the player ID can only be looked up while
        // the record is still listed.
        Log(kNetLogInfo, "A proxied client has disconnected from this server. Player ID %d, IP %s",
            GetPlayerIDForAddress(relayed), relayed.ToString().c_str());
        RemoveNetworkPlayer(relayed);
        return;
    case kMsgStateUpdate:
    case kMsgStateUpdateInitial:
        Log(kNetLogFull, "State update from client %s, through proxy", relayed.ToString().c_str());
        m_ScratchStream.SetData(payload, payloadLength);
        HandleStateMessage(relayed);
        return;
    case kMsgClientInit:
    {
        m_ScratchStream.SetData(payload, payloadLength);
        // The identifier and version are consumed here, leaving the read position just past them
        // when HandleClientInit is called.
        m_ScratchStream.IgnoreBits(8);
        uint32_t version = 0;
        m_ScratchStream.Read(version);
        Log(kNetLogFull, "Proxy version %d", static_cast<int>(version));
        HandleClientInit(relayed);
        return;
    }
    default:
        Log(kNetLogDebugError, "Unhandled relayed message %d from %s", inner, relayed.ToString().c_str());
        return;
    }
}

// Completes the request sent from HandleConnectionAccepted. The reply is the identifier, a 32-bit
// version and a 16-bit port; if either value is missing, no event is sent.
void NetworkManager::HandleProxyReply()
{
    const netkit::Packet& packet = *m_CurrentPacket;
    if (!m_UseProxy || !IsProxyAddress(packet.systemAddress))
    {
        Log(kNetLogDebugError, "Proxy reply from %s, which is not the configured proxy, ignored",
            packet.systemAddress.ToString().c_str());
        return;
    }
    // The relay service is a server's.
    if (m_PeerType != kServer)
    {
        Log(kNetLogDebugError, "Proxy reply from %s, but this peer is not a server; ignored",
            packet.systemAddress.ToString().c_str());
        return;
    }
    netkit::BitStream reply(packet.data, packet.length);
    reply.IgnoreBits(8);
    uint32_t version = 0;
    uint16_t port = 0;
    if (!reply.Read(version) || !reply.Read(port))
    {
        Log(kNetLogDebugError, "Malformed proxy reply from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    Log(kNetLogFull, "Proxy version %d", static_cast<int>(version));
    // Port 0 means the proxy had none to give. Both outcomes raise the same event, and only its
    // value tells them apart: -2 with a relay port, -1 without.
    if (port > 0)
    {
        m_RelayPort = port;
        Log(kNetLogFull, "Successfully initialized relay service from proxy server. Using port %u.", static_cast<unsigned>(port));
        SendEvent(kOnServerInitialized, -2, true);
    }
    else
    {
        Log(kNetLogFull, "Failed to initialize relay service from proxy server. No available ports reported.");
        SendEvent(kOnServerInitialized, -1, true);
    }
}

void NetworkManager::HandleNatResult(int identifier)
{
    const netkit::Packet& packet = *m_CurrentPacket;
    netkit::BitStream in(packet.data, packet.length);
    in.IgnoreBits(8);
    switch (identifier)
    {
    case netkit::kIDNatTargetNotConnected:
    {
        uint64_t guid = 0;
        in.Read(guid);
        Log(kNetLogError, "NAT target %s not connected to NAT facilitator %s\n", netkit::GuidToString(guid).c_str(),
            m_FacilitatorAddress.ToString().c_str());
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    }
    case netkit::kIDNatTargetUnresponsive:
    {
        uint64_t guid = 0;
        in.Read(guid);
        Log(kNetLogError, "Connection to target %s lost\n", netkit::GuidToString(guid).c_str());
        SendEvent(kOnFailedToConnect, identifier, true);
        return;
    }
    case netkit::kIDNatPunchthroughFailed:
    {
        bool initiator = false;
        in.ReadBit(initiator);
        // Both ends are told of a failed punch, but only the side that started it was trying to
        // connect, so only that side raises the failure event.
        if (initiator)
        {
            Log(kNetLogError, "Initiating NAT punchthrough attempt to target %s failed\n", netkit::GuidToString(packet.guid).c_str());
            SendEvent(kOnFailedToConnect, identifier, true);
        }
        else
            Log(kNetLogError, "Receiving NAT punchthrough attempt from target %s failed\n", netkit::GuidToString(packet.guid).c_str());
        return;
    }
    default:
        // Byte 1 equal to 1 marks this side as the initiator. The initiator now opens the real
        // connection to the punched address with the stored password, and its acceptance leads
        // back to HandleConnectionAccepted. The other side only logs.
        if (packet.length > 1 && packet.data[1] == 1)
        {
            Log(kNetLogInfo, "Successfully performed NAT punchthrough to %s\n", packet.systemAddress.ToString().c_str());
            m_ServerAddress = packet.systemAddress;
            const core_string host = packet.systemAddress.ToString(false).c_str();
            if (!m_Peer->Connect(host.c_str(), packet.systemAddress.port, m_ConnectPassword.c_str(),
                                 static_cast<int>(m_ConnectPassword.size())))
                Log(kNetLogError, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                                  "existing connections.");
        }
        else
            Log(kNetLogInfo, "Successfully accepted NAT punchthrough connection from %s\n", packet.systemAddress.ToString().c_str());
        return;
    }
}

// Replacing m_Tester destroys an earlier tester, whose destructor shuts its peer down, so a new
// test cancels a running one. True means only that the connect was started; the result comes from
// polling UpdateConnectionTester.
bool NetworkManager::CreateConnectionTester(const netkit::SystemAddress& address, int testKind)
{
    m_Tester = std::make_unique<ConnectionTester>();
    m_Tester->peer = std::make_unique<netkit::Peer>();
    m_Tester->natTypeDetection = std::make_unique<netkit::NatTypeDetectionClient>();
    m_Tester->address = address;
    m_Tester->testKind = testKind;
    m_Tester->startTime = m_Realtime();
    m_TesterAddress = address;
    m_TesterPort = address.port;
    m_TesterStatus = -1;
    if (!m_Tester->peer->Startup(1, 0, "127.0.0.1"))
        return false;
    // Attached before connecting, so the plug-in is in place when the acceptance triggers
    // StartConnectionTest.
    m_Tester->peer->AttachPlugin(m_Tester->natTypeDetection.get());
    return m_Tester->peer->Connect(address.ToString(false).c_str(), address.port, "", 0);
}

void NetworkManager::StartConnectionTest()
{
    if (!m_Tester)
        return;
    if (m_Tester->testKind == 1)
    {
        Log(kNetLogInfo, "Starting NAT connection test.");
        m_Tester->natTypeDetection->DetectNATType(m_Tester->address);
        return;
    }
    // The port under test is the one the game's own peer uses, not the tester peer's, although the
    // request travels over the tester peer.
    const int32_t port = m_Peer->GetInternalID().port;
    netkit::BitStream request;
    request.Write<uint8_t>(kMsgTesterRequest);
    request.Write<int32_t>(port);
    m_Tester->peer->Send(request, netkit::kHighPriority, netkit::kReliableOrdered, 0, m_Tester->address, false);
    Log(kNetLogInfo, "Connection Tester requesting test on external IP and port %d", port);
}

// Requires an existing m_Tester. Call it repeatedly: each call drains the waiting packets and
// returns the current status, which stays -1 until a result or failure is known. A test kind of 0
// marks a finished test, after which calls return the stored status.
int NetworkManager::UpdateConnectionTester()
{
    ConnectionTester& tester = *m_Tester;
    // Checked before the activity test, so a tester whose peer never started also times out.
    if (tester.testKind > 0 && m_Realtime() - tester.startTime > kTesterTimeout)
    {
        Log(kNetLogPlain, "Timeout during connection test");
        tester.testKind = 0;
        m_TesterStatus = tester.status = -2;
        return -2;
    }
    if (!tester.peer->IsActive() || tester.testKind <= 0)
        return tester.status;
    while (netkit::Packet* packet = tester.peer->Receive())
    {
        const int identifier = packet->length > 0 ? packet->data[0] : -1;
        const core_string from = packet->systemAddress.ToString().c_str();
        // Cleared by the cases that leave the test running: an accepted or existing connection,
        // which starts the test, and an unknown message, which is ignored.
        bool ends = true;
        switch (identifier)
        {
        case netkit::kIDConnectionRequestAccepted:
            StartConnectionTest();
            ends = false;
            break;
        case netkit::kIDAlreadyConnected:
            Log(kNetLogInfo, "Already connected to connection tester, attempting to trigger new test.");
            StartConnectionTest();
            ends = false;
            break;
        case netkit::kIDConnectionAttemptFailed:
            Log(kNetLogInfo, "Failed to connect to connection tester at %s", from.c_str());
            tester.status = -2;
            break;
        case netkit::kIDNoFreeIncomingConnections:
            Log(kNetLogDebugError, "The connection tester is not accepting new connections, test finished.");
            tester.status = -2;
            break;
        case netkit::kIDDisconnectionNotification:
            Log(kNetLogInfo, "Disconnected from connection tester.");
            tester.status = -2;
            break;
        case netkit::kIDConnectionLost:
            Log(kNetLogDebugError, "Lost connection to connection tester.");
            tester.status = -2;
            break;
        case netkit::kIDConnectionBanned:
            Log(kNetLogInfo, "The connection tester has banned this connection.");
            tester.status = -2;
            break;
        case netkit::kIDNatTypeDetectionResult:
        {
            // Indexed by the reported NAT type, for example type 3 gives status 5. The range check
            // relies on kNatSymmetric being the last index, so a new type needs a new entry here.
            static const int kStatusByType[] = {2, 7, 8, 5, 6};
            const int type = packet->length > 1 ? packet->data[1] : -1;
            if (type >= 0 && type <= netkit::kNatSymmetric)
                tester.status = kStatusByType[type];
            else
            {
                Log(kNetLogDebugError, "Connection Tester returned invalid NAT type.");
                tester.status = -2;
            }
            break;
        }
        case kMsgTesterNoReply:
            tester.status = 3;
            break;
        default:
            Log(kNetLogInfo, "Received invalid message type %d from connection tester at %s", identifier, from.c_str());
            ends = false;
            break;
        }
        // The packet goes back to its peer before that peer may be shut down. The loop then ends,
        // so nothing is received from a stopped peer.
        tester.peer->DeallocatePacket(packet);
        if (ends)
        {
            tester.testKind = 0;
            tester.peer->Shutdown(200);
            break;
        }
    }
    m_TesterStatus = tester.status;
    return tester.status;
}

// Returns the relay settings to the initial values in the class declaration; the default ports are
// repeated here and must match it. The plug-in is detached but kept, with its target, for a later
// SetNatTarget.
void NetworkManager::QuitRelay()
{
    if (m_NatPluginAttached && m_NatPunchthrough)
        m_Peer->DetachPlugin(m_NatPunchthrough.get());
    m_NatPluginAttached = false;
    m_FacilitatorAddress = netkit::SystemAddress{0, 0};
    m_FacilitatorPort = 50005;
    m_TesterAddress = netkit::SystemAddress{0, 0};
    m_TesterPort = 10737;
    // Runs the ConnectionTester destructor, which detaches the detection plug-in and shuts the
    // tester's peer down, even in the middle of a test.
    m_Tester.reset();
    m_TesterStatus = -1;
    m_ProxyAddress = netkit::SystemAddress{0, 0};
    m_ProxyPort = 10746;
    m_UseProxy = false;
    m_ProxyPassword.clear();
}
