// Remote procedure calls of script methods: receiving, relaying and
// buffering on the server, removal from the buffer, invocation.
#include <algorithm>
#include <set>
#include <string>

#include "Platform/NetKit/Peer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScripts.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// A server keeps at most this many calls for later players.
constexpr size_t kMaxBufferedRPCs = 4096;

// The set is built on first use, so a name can be registered before any other setup has run. It
// outlives the managers: RegisterKnownScriptRPCs reads it to give a peer the names that were
// registered earlier.
std::set<std::string>& ScriptRPCNames()
{
    static std::set<std::string> names;
    return names;
}

// The bits of source from its read position on.
void AppendRest(netkit::BitStream& target, netkit::BitStream& source)
{
    // Copies in pieces of at most 512 bits, so the stack buffer stays small whatever the length.
    // With 1000 bits unread the first round moves 512 and the second 488. The source ends up read
    // to its end.
    uint32_t rest = source.GetNumberOfUnreadBits();
    while (rest > 0)
    {
        uint8_t chunk[64];
        const uint32_t bits = rest > sizeof(chunk) * 8 ? static_cast<uint32_t>(sizeof(chunk) * 8) : rest;
        source.ReadBits(chunk, bits, false);
        target.WriteBits(chunk, bits, false);
        rest -= bits;
    }
}
} // namespace

NetworkMessageInfoData NetworkManager::MakeMessageInfo(const netkit::SystemAddress& sender, const NetworkViewID& viewID,
                                                       const uint64_t* remoteTime) const
{
    NetworkMessageInfoData info;
    // The time arrives in milliseconds and scripts get seconds, so 2500 becomes 2.5. A call
    // without a time gets -1.0, which tells it apart from a real time of zero.
    info.timestamp = remoteTime != nullptr ? static_cast<double>(*remoteTime) / 1000.0 : -1.0;
    info.sender = GetPlayerIDForAddress(sender);
    info.viewID = viewID;
    return info;
}

void NetworkManager::RegisterScriptRPCName(const char* name, uint8_t)
{
    // The insert fails for a name already in the set, so a repeated registration ends here and the
    // peers are not told twice.
    if (name == nullptr || !ScriptRPCNames().insert(name).second)
        return;
    // Managers alive now are told at once; one whose peer comes later has to pick the names up
    // through RegisterKnownScriptRPCs.
    for (NetworkManager* manager : LiveManagers())
        manager->m_Peer->RegisterAsRemoteProcedureCall(name, &NetworkManager::ReceiveScriptRPC);
}

void NetworkManager::RegisterKnownScriptRPCs()
{
    for (const std::string& name : ScriptRPCNames())
        m_Peer->RegisterAsRemoteProcedureCall(name.c_str(), &NetworkManager::ReceiveScriptRPC);
}

// The one place that turns a player record into a destination; broadcasts, single relays and
// buffered calls all go through it. A null timestamp sends the call without a time. The result
// only says whether the peer took the call, and logging a failure is left to the caller.
bool NetworkManager::SendCall(const PlayerRecord& player, const char* name, const netkit::BitStream& payload,
                              const uint64_t* timestamp)
{
    netkit::RPCSendOptions options;
    options.includeTimestamp = timestamp != nullptr;
    options.timestamp = timestamp != nullptr ? *timestamp : 0;
    // A relayed player is reached through the proxy: the packet goes to the proxy's address and
    // the player's own address travels along as the relay target. The option points into the
    // record, so the record has to stay alive until RPC returns.
    options.relayTarget = player.relayed ? &player.address : nullptr;
    const netkit::SystemAddress& to = player.relayed ? m_ProxyAddress : player.address;
    return m_Peer->RPC(name, &payload, netkit::kHighPriority, netkit::kReliableOrdered, 0, to, false, options);
}

// Entry point for each registered script call. The stream holds the view ID, three mode bits, for
// target 3 a relay bit (followed by a player ID when set), and then the parameters. The steps are
// to read that header, pass a targeted call on and stop, or else check view and group, relay, and
// invoke on this machine.
void NetworkManager::ReceiveScriptRPC(netkit::RPCParameters* parameters)
{
    NetworkManager* manager = FromPeer(parameters->recipient);
    if (manager == nullptr)
        return;
    const char* name = parameters->functionName;
    const netkit::SystemAddress sender = parameters->sender;
    const uint64_t* remoteTime = parameters->hasRemoteTime ? &parameters->remoteTime : nullptr;
    // One stream serves every call; a call arriving inside another (a script
    // that pumps the network) gets its own.
    netkit::BitStream nested;
    // The depth is tested before the guard below raises it. In the other order even an outermost
    // call would see 1 and would not use the shared stream.
    netkit::BitStream& payload = manager->m_RPCDepth == 0 ? manager->m_RPCPayload : nested;
    netkit::CopyParameters(*parameters, payload);
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        // Lowers the depth on each of the early returns below. A missed decrement would leave the
        // depth above zero, and later calls would no longer use the shared stream.
        ~DepthGuard() { --depth; }
    } guard(manager->m_RPCDepth);

    NetworkViewID id;
    uint64_t modeBits = 0;
    if (!NetworkViewID::Read(payload, id) || !payload.ReadBitRun(modeBits, 3))
    {
        manager->Log(kNetLogDebugError, "Malformed RPC '%s' from %s", name, sender.ToString().c_str());
        return;
    }
    uint8_t mode = static_cast<uint8_t>(modeBits);
    // The low two bits choose the target and the third asks for buffering. Mode 6 (binary 110)
    // gives target 2 with buffering, and mode 3 gives target 3 without.
    const int target = mode & 3;
    if (manager->Logs(kNetLogFull))
        manager->Log(kNetLogFull, "Received RPC '%s'- mode %d - sender %s", name, target, sender.ToString().c_str());

    // Only target 3 carries the extra relay bit. Reading it for another target would shift the
    // parameters by one bit.
    if (target == 3)
    {
        bool relay = false;
        if (!payload.ReadBit(relay))
            return;
        if (relay)
        {
            // Only a server passes calls on, and only for its own players.
            int32_t targetID = -1;
            if (!manager->IsServer() || manager->FindPlayer(sender) == nullptr || !payload.Read(targetID))
            {
                manager->Log(kNetLogDebugError, "Refused to relay RPC '%s' from %s", name, sender.ToString().c_str());
                return;
            }
            manager->Log(kNetLogFull, "Relay RPC to specifc target - player ID %d", targetID);
            // The header is rebuilt with the relay bit cleared and the player ID left out. The
            // receiver then takes the call as meant for itself and does not try to relay it again.
            // This happens before the view lookup, so the server need not know the view.
            netkit::BitStream relayed;
            id.Write(relayed);
            relayed.WriteBits(&mode, 3, true);
            relayed.Write0();
            AppendRest(relayed, payload);
            manager->SendRPCToPlayer(name, relayed, targetID);
            return;
        }
    }
    const uint32_t parameterStart = payload.GetReadOffset();

    NetworkView* view = manager->FindNetworkView(id);
    if (view == nullptr)
    {
        manager->Log(kNetLogDebugError, "Could't invoke RPC function '%s' because the networkView '%s' doesn't exist", name,
                     id.ToString().c_str());
        return;
    }
    // An unknown view or a refused group ends the call before RelayRPC, so such a call is neither
    // passed on, buffered nor invoked.
    if (!manager->MayReceiveGroup(sender, view->GetGroup()))
    {
        manager->Log(kNetLogInfo, "RPC %s is ignored since the group of the network view is disabled.", name);
        return;
    }
    // Relaying comes before the local invocation, so the other players get the call even if the
    // view has no game object here or no script can run it.
    manager->RelayRPC(name, mode, id, view->GetGroup(), remoteTime, sender, payload);
    GameObject* gameObject = view->GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    // InvokeRPC takes the current read position as the start of the parameters, so the stream must
    // stand just behind the header.
    payload.SetReadOffset(parameterStart);
    manager->InvokeRPC(*gameObject, name, payload, sender, id, remoteTime, *view);
}

void NetworkManager::RelayRPC(const char* name, int mode, const NetworkViewID& viewID, int group, const uint64_t* remoteTime,
                              const netkit::SystemAddress& sender, const netkit::BitStream& payload)
{
    if (Logs(kNetLogFull))
        Log(kNetLogFull, "Relay RPC - name: %s - mode %d - sender %s", name, mode & 3, sender.ToString().c_str());
    if (m_PeerType != kServer)
        return;
    // Targets 1 and 2 go to the other players, and bit 4 stores the call independently of that.
    // Mode 5 is broadcast and buffered (5 & 3 is 1, 5 & 4 is set), while mode 4 is only buffered.
    // The payload is handed on whole, header included, so receivers parse it just as this server
    // did.
    const int target = mode & 3;
    if (target == 1 || target == 2)
        BroadcastRPC(name, payload, sender, remoteTime, group);
    if ((mode & 4) != 0)
        BufferRPC(name, GetPlayerIDForAddress(sender), viewID, group, payload);
}

void NetworkManager::BroadcastRPC(const char* name, const netkit::BitStream& payload, const netkit::SystemAddress& exclude,
                                  const uint64_t* remoteTime, int group)
{
    // Groups share 32 bits, so group 33 uses the same bit as group 1. The cast to unsigned and the
    // remainder keep the shift within 0 to 31.
    const uint32_t groupBit = 1u << (static_cast<unsigned>(group) % 32);
    // The loop walks a copy, so it does not depend on m_Players staying unchanged while the sends
    // are made.
    const dynamic_array<PlayerRecord, kMemNetwork> players = m_Players;
    for (const PlayerRecord& player : players)
    {
        // The excluded address is the caller's, which keeps a player from getting its own call
        // back.
        if (player.address == exclude || (player.sendGroups & groupBit) == 0 || player.disconnected)
            continue;
        if (!SendCall(player, name, payload, remoteTime))
            Log(kNetLogDebugError, player.relayed ? "Couldn't send RPC function '%s' through proxy\n" : "Couldn't send RPC function '%s'\n",
                name);
    }
}

void NetworkManager::SendRPCToPlayer(const char* name, const netkit::BitStream& payload, int playerID)
{
    const PlayerRecord* player = FindPlayerByID(playerID);
    if (player == nullptr)
    {
        Log(kNetLogDebugError, "Couldn't relay RPC call '%s' because the player %d is not connected", name, playerID);
        return;
    }
    if (player->relayed)
        Log(kNetLogFull, "Server sending proxied relay specific target RPC '%s' to %s", name, player->address.ToString().c_str());
    // A targeted relay is stamped with this server's current time, whereas a broadcast passes on
    // the time that came with the call.
    const uint64_t now = netkit::GetTimeMS();
    if (!SendCall(*player, name, payload, &now))
        Log(kNetLogDebugError, "Couldn't relay RPC call '%s'", name);
}

void NetworkManager::BufferRPC(const char* name, int playerID, const NetworkViewID& viewID, int group,
                               const netkit::BitStream& payload)
{
    // A full buffer refuses the new call and keeps the older ones, so what later players receive
    // stays the earliest calls in their original order.
    if (m_BufferedRPCs.size() >= kMaxBufferedRPCs)
    {
        Log(kNetLogDebugError, "RPC '%s' was not buffered: the buffer already holds %d calls", name,
            static_cast<int>(m_BufferedRPCs.size()));
        return;
    }
    BufferedRPC call;
    call.name = name;
    call.viewID = viewID;
    call.playerID = playerID;
    call.group = group;
    // The copy starts at the first bit, not at the read position, so the stored call keeps its
    // header and can be sent later as it is. Player, view and group are kept beside it so that
    // RemoveRPCs can match without parsing.
    call.payload.WriteBits(payload.GetData(), payload.GetNumberOfBitsUsed(), false);
    m_BufferedRPCs.push_back(std::move(call));
    Log(kNetLogInfo, "Added RPC '%s' to buffer.", name);
}

void NetworkManager::SendBufferedRPCs(const PlayerRecord& player)
{
    // The stored calls go out in the order they were buffered, and all carry this one time, not
    // the time at which they were first made. A failed send is logged and the rest still follow.
    const uint64_t now = netkit::GetTimeMS();
    for (const BufferedRPC& call : m_BufferedRPCs)
        if (!SendCall(player, call.name.c_str(), call.payload, &now))
            Log(kNetLogError, player.relayed ? "Couldn't send buffered RPCs to proxied client" : "Couldn't send buffered RPCs to client");
}

// The three filters must all match for a call to go. An unassigned view ID stands for any view, -1
// for any player, and the mask has one bit per group. A client only asks the server and leaves its
// own m_BufferedRPCs untouched.
void NetworkManager::RemoveRPCs(int playerID, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (m_PeerType == kClient)
    {
        netkit::BitStream message;
        // HandleRemoveRPCsMessage reads these fields in the same order and with the same widths;
        // change both together.
        message.Write<uint8_t>(kMsgRemoveRPCs);
        message.Write<int32_t>(playerID);
        viewID.Write(message);
        message.Write<uint32_t>(groupMask);
        if (m_Peer->Send(message, netkit::kHighPriority, netkit::kReliableOrdered, 0, m_ServerAddress, false))
            Log(kNetLogInfo, "Sent remove RPCs player command to server");
        else
            Log(kNetLogDebugError, "Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    const bool anyView = viewID == NetworkViewID::Unassigned();
    for (auto it = m_BufferedRPCs.begin(); it != m_BufferedRPCs.end();)
    {
        // A mask of 6 (binary 110) matches groups 1 and 2, and also 33, since 33 % 32 is 1.
        const bool groupMatches = (groupMask & (1u << (static_cast<unsigned>(it->group) % 32))) != 0;
        if (groupMatches && (anyView || it->viewID == viewID) && (playerID == -1 || it->playerID == playerID))
        {
            Log(kNetLogInfo, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", it->name.c_str(),
                it->viewID.ToString().c_str(), it->playerID, it->group);
            // Erasing returns the next element, so the iterator moves by itself here and is
            // advanced only in the other branch.
            it = m_BufferedRPCs.erase(it);
            ++removed;
        }
        else
            ++it;
    }
    Log(kNetLogInfo, "%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::HandleRemoveRPCsMessage()
{
    const netkit::Packet& packet = *m_CurrentPacket;
    netkit::BitStream message(packet.data, packet.length);
    // Skips the one-byte message type that RemoveRPCs wrote in front.
    message.IgnoreBits(8);
    int32_t playerID = -1;
    NetworkViewID viewID;
    uint32_t mask = 0;
    if (m_PeerType != kServer || !message.Read(playerID) || !NetworkViewID::Read(message, viewID) || !message.Read(mask))
    {
        Log(kNetLogDebugError, "Malformed remove RPCs command from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    // A client may only withdraw its own calls; -1 means all of them.
    const int senderID = GetPlayerIDForAddress(packet.systemAddress);
    if (senderID == -1 || (playerID != -1 && playerID != senderID))
    {
        Log(kNetLogDebugError, "Remove RPCs command from %s for player %d refused: only a player's own calls can be removed",
            packet.systemAddress.ToString().c_str(), playerID);
        return;
    }
    // The sender's own ID is passed, not the one from the message. A message with -1 from player 3
    // removes player 3's calls; handing on the -1 would remove those of all players.
    RemoveRPCs(senderID, viewID, mask);
}

// Tries the scripts on the object in component order and stops at the first one whose method ran
// without an exception. A script lacking the method is passed over, but an instance that could not
// be loaded or a method without the attribute ends the search with an error.
void NetworkManager::InvokeRPC(GameObject& gameObject, const char* name, netkit::BitStream& payload,
                               const netkit::SystemAddress& sender, const NetworkViewID& viewID, const uint64_t* remoteTime,
                               NetworkView& view)
{
    const uint32_t parameterStart = payload.GetReadOffset();
    // Made only for a method that takes it.
    NetworkMessageInfoData info;
    bool infoMade = false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // The list's copy of the class ID spares a visit to every other component.
        if (!IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component == nullptr)
            continue;
        ScriptBehaviour& script = *static_cast<ScriptBehaviour*>(component);
        ScriptingMethod* method = FindScriptMethod(script.GetClass(), name);
        if (method == nullptr)
        {
            if (script.GetInstance() == nullptr)
            {
                ErrorStringObjectFormat(view.GetInstanceID(), "RPC call failed because the script couldn't be loaded. The function was '%s'.",
                                        name);
                return;
            }
            continue;
        }
        const RPCMethodTraits traits = GetRPCMethodTraits(method);
        if (!traits.hasAttribute)
        {
            ErrorStringObjectFormat(view.GetInstanceID(),
                                    "RPC call failed because the function '%s' in '%s' does not have the RPC attribute. You need "
                                    "to add the RPC attribute in front of the function declaration",
                                    name, scripting::GetClassName(script.GetClass()));
            return;
        }
        // An earlier script may have read part of the parameters before failing, so each attempt
        // starts again at the first one.
        payload.SetReadOffset(parameterStart);
        if (!infoMade && traits.takesMessageInfo)
        {
            info = MakeMessageInfo(sender, viewID, remoteTime);
            infoMade = true;
        }
        // False means that the parameters did not fit or the method threw an exception; the next
        // script then gets its turn.
        if (InvokeRPCMethod(script, method, payload, info, view.GetInstanceID()))
            return;
    }
    ErrorStringObjectFormat(view.GetInstanceID(), "RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                            name, gameObject.GetName());
}
