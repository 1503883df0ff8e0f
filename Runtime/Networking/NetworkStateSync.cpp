// State synchronisation: what a view's state pass sends to whom, and how a
// received state is applied to the observed component.
#include "Platform/NetKit/Peer.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScripts.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"

namespace
{
enum ObservedKind
{
    kObservedMissing,
    kObservedRigidBody,
    kObservedTransform,
    kObservedAnimation,
    kObservedScript,
    kObservedUnsupported,
};

bool HasRigidBodyServices()
{
    const NetworkStateServices& services = GetNetworkStateServices();
    return services.readRigidBody != nullptr && services.applyRigidBody != nullptr;
}

// Rigid bodies count as unsupported while no physics fills their operations.
ObservedKind KindOf(Object* observed)
{
    if (observed == nullptr)
        return kObservedMissing;
    const ClassID id = observed->GetClassID();
    if (IsDerivedFrom(id, kClassRigidbody))
        return HasRigidBodyServices() ? kObservedRigidBody : kObservedUnsupported;
    if (IsDerivedFrom(id, kClassTransform))
        return kObservedTransform;
    if (IsDerivedFrom(id, kClassAnimation))
        return kObservedAnimation;
    if (IsDerivedFrom(id, kClassScriptBehaviour))
        return kObservedScript;
    return kObservedUnsupported;
}

void SerializeRigidBody(StatePacker& packer, NetworkRigidBodyState& state)
{
    packer.Serialize(state.position, 1e-5f);
    packer.Serialize(state.rotation, 1e-4f);
    packer.Serialize(state.velocity, 1e-5f);
    packer.Serialize(state.angularVelocity, 1e-5f);
}

void SerializeTransform(StatePacker& packer, Vector3f& position, Quaternionf& rotation, Vector3f& scale)
{
    packer.Serialize(position, 1e-5f);
    packer.Serialize(rotation, 1e-4f);
    packer.Serialize(scale, 1e-5f);
}

// False without the animation's network provider.
bool SerializeAnimation(StatePacker& packer, Animation& animation)
{
    AnimationStateNetworkProvider* provider = GetAnimationStateNetworkProvider();
    if (provider == nullptr)
        return false;
    const int count = provider->CountStates(animation);
    dynamic_array<AnimationStateNetworkRecord, kMemTempAlloc> states(static_cast<size_t>(count));
    if (packer.IsWriting() && count > 0)
        provider->ReadStates(animation, states.data(), count);
    for (AnimationStateNetworkRecord& state : states)
    {
        bool enabled = state.enabled != 0;
        packer.Serialize(enabled);
        state.enabled = enabled ? 1 : 0;
        packer.Serialize(state.weight, 0.01f);
        packer.Serialize(state.time, 0.01f);
    }
    // A short message applies nothing: the states keep their values.
    if (packer.IsReading() && packer.ReadOk() && count > 0)
        provider->WriteStates(animation, states.data(), count);
    return true;
}

bool ScriptSerializes(ScriptBehaviour& script)
{
    GameObject* gameObject = script.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy() && script.GetInstance() != nullptr &&
           script.GetMethodInSlot(kSlotOnSerializeNetworkView) != nullptr;
}
// Both directions: the values are taken from the component, serialized, and
// when reading applied only when they arrived whole. False when nothing of
// that kind can be serialized here.
bool SerializeObserved(ObservedKind kind, Object& observed, StatePacker& packer, const NetworkMessageInfoData& info)
{
    switch (kind)
    {
    case kObservedRigidBody:
    {
        Component& body = static_cast<Component&>(observed);
        NetworkRigidBodyState state;
        GetNetworkStateServices().readRigidBody(body, state);
        SerializeRigidBody(packer, state);
        if (packer.IsReading() && packer.ReadOk())
            GetNetworkStateServices().applyRigidBody(body, state);
        return true;
    }
    case kObservedTransform:
    {
        Transform& transform = static_cast<Transform&>(observed);
        Vector3f position = transform.GetLocalPosition();
        Quaternionf rotation = transform.GetLocalRotation();
        Vector3f scale = transform.GetLocalScale();
        SerializeTransform(packer, position, rotation, scale);
        if (packer.IsReading() && packer.ReadOk())
            transform.SetLocalTRS(position, rotation, scale);
        return true;
    }
    case kObservedAnimation:
        return SerializeAnimation(packer, static_cast<Animation&>(observed));
    case kObservedScript:
    {
        ScriptBehaviour& script = static_cast<ScriptBehaviour&>(observed);
        if (!ScriptSerializes(script))
            return false;
        CallSerializeNetworkView(script, packer, info);
        return true;
    }
    default:
        return false;
    }
}
} // namespace

netkit::SystemAddress NetworkManager::ServerSideAddress() const
{
    return m_UseProxy ? m_ProxyAddress : m_ServerAddress;
}

bool NetworkManager::SendToPlayer(const StateTarget& player, const netkit::BitStream& message,
                                  netkit::PacketReliability reliability)
{
    if (!player.relayed)
        return m_Peer->Send(message, netkit::kHighPriority, reliability, 0, player.address, false);
    netkit::BitStream wrapped;
    wrapped.Write<uint8_t>(kMsgRelayHeader);
    wrapped.Write(player.address);
    wrapped.WriteBits(message.GetData(), message.GetNumberOfBitsUsed(), false);
    if (Logs(kNetLogFull))
        Log(kNetLogFull, "Sending state relay message through proxy, destination is %s", player.address.ToString().c_str());
    return m_Peer->Send(wrapped, netkit::kHighPriority, reliability, 0, m_ProxyAddress, false);
}

void NetworkManager::RunStatePass()
{
    const netkit::SystemAddress own = m_Peer->GetInternalID();
    // A copy: a script's serialization may change the lists. Its memory is
    // kept for the next pass; a pass nested in a script makes its own.
    dynamic_array<NetworkView*, kMemNetwork> views = std::move(m_StatePassViews);
    views.assign(m_SyncedViews.begin(), m_SyncedViews.end());
    // The pass's states leave in one flush at its end.
    netkit::PeerSendBatch batch(*m_Peer);
    m_RunningStatePasses.push_back(&views);
    for (NetworkView* view : views)
    {
        if (view == nullptr) // destroyed by a script earlier in this pass
            continue;
        if ((m_SendGroups & (1u << (static_cast<unsigned>(view->GetGroup()) % 32))) == 0)
            continue;
        if (m_PeerType == kClient)
        {
            if (view->GetOwnerAddress() == own)
                SendState(*view, m_ServerAddress, false);
        }
        else if (m_PeerType == kServer)
            SendState(*view, view->GetOwnerAddress(), true);
    }
    m_RunningStatePasses.pop_back();
    m_StatePassViews = std::move(views);
}

void NetworkManager::SendState(NetworkView& view, const netkit::SystemAddress& address, bool broadcast)
{
    const int group = view.GetGroup();
    const uint32_t groupBit = 1u << (static_cast<unsigned>(group) % 32);
    // The targets are copied out of the player list, which a script's
    // serialization may change; the lists are reused from view to view, and a
    // pass nested in a script's serialization finds them taken and makes its own.
    dynamic_array<StateTarget, kMemNetwork> updates = std::move(m_StateUpdateTargets);
    dynamic_array<StateTarget, kMemNetwork> initials = std::move(m_StateInitialTargets);
    updates.clear();
    initials.clear();
    for (const PlayerRecord& player : m_Players)
    {
        const bool matches = broadcast ? player.address != address : player.address == address;
        const bool target = ((matches && (player.sendGroups & groupBit) != 0) || (m_PeerType == kClient && matches)) &&
                            view.CheckScope(player.initIndex);
        if (!target)
            continue;
        if (view.GetInitialStateSent(player.initIndex))
            updates.push_back(StateTarget{player.address, player.relayed});
        else
        {
            initials.push_back(StateTarget{player.address, player.relayed});
            view.SetInitialStateSent(player.initIndex, true);
        }
    }
    const bool delta = view.GetStateSynchronization() == 1;
    const char* const broadcastText = broadcast ? "on" : "off";
    // A script packing this view's state may destroy it: nothing of the
    // view is read once that happened. A nested pass keeps its own.
    const size_t sendingIndex = m_StateSendingViews.size();
    m_StateSendingViews.push_back(SendingView{&view, false, {}});
    const auto viewGone = [this, sendingIndex] { return m_StateSendingViews[sendingIndex].gone; };

    // The record being packed; after a swap it holds the one replaced, whose
    // memory the next view reuses.
    StateRecord newState = std::move(m_StateScratch);
    if (!updates.empty())
    {
        newState.clear();
        StateRecord& previous = view.GetLastSentState();
        if (PackState(view, m_StateStream, delta ? &newState : nullptr, delta ? previous.data() : nullptr,
                      delta ? static_cast<int>(previous.size()) : 0, kMsgStateUpdate) &&
            !viewGone())
        {
            const netkit::PacketReliability reliability = delta ? netkit::kReliableOrdered : netkit::kUnreliableSequenced;
            bool allSent = true;
            for (const StateTarget& player : updates)
                if (!SendToPlayer(player, m_StateStream, reliability))
                {
                    allSent = false;
                    Log(kNetLogDebugError, player.relayed ? "Failed to send relayed state update" : "Failed to send state update");
                }
            if (Logs(kNetLogFull))
                Log(kNetLogFull, "Sending generic state update, broadcast %s, view ID '%s'\n", broadcastText,
                    view.GetViewID().ToString().c_str());
            // A base nobody received would make every later delta wrong.
            if (allSent)
                previous.swap(newState);
        }
    }

    if (!initials.empty() && !viewGone())
    {
        newState.clear();
        PackState(view, m_StateStream, delta ? &newState : nullptr, nullptr, 0, kMsgStateUpdateInitial);
        if (!viewGone())
        {
            bool allSent = true;
            for (const StateTarget& player : initials)
                if (!SendToPlayer(player, m_StateStream, netkit::kReliableOrdered))
                {
                    allSent = false;
                    Log(kNetLogDebugError,
                        player.relayed ? "Failed to send relayed initial update" : "Failed to send initial update");
                }
            if (Logs(kNetLogFull))
                Log(kNetLogFull, "Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcastText,
                    view.GetViewID().ToString().c_str());
            if (allSent && delta)
                view.GetLastSentState().swap(newState);
        }
    }
    m_StateSendingViews.pop_back();
    m_StateScratch = std::move(newState);
    m_StateUpdateTargets = std::move(updates);
    m_StateInitialTargets = std::move(initials);
}

bool NetworkManager::PackState(NetworkView& view, netkit::BitStream& stream, StateRecord* newState,
                               const uint8_t* previousState, int previousSize, int identifier)
{
    stream.Reset();
    if (m_PeerType == kClient && m_UseProxy)
        stream.Write<uint8_t>(kMsgToServerViaProxy);
    netkit::WriteTimestamp(stream);
    stream.Write<uint8_t>(static_cast<uint8_t>(identifier));
    view.GetViewID().Write(stream);

    Object* observed = view.GetObserved().Get();
    const ObservedKind kind = KindOf(observed);
    if (kind == kObservedMissing)
        return false;
    if (kind == kObservedUnsupported)
    {
        Log(kNetLogDebugError,
            "Network View synchronization of  %s is not supported. Pack the state manually from a script.",
            observed->GetClassName());
        return false;
    }

    StatePacker packer = newState != nullptr ? StatePacker(stream, newState, previousState, previousSize, false)
                                             : StatePacker(stream, false);
    NetworkMessageInfoData info;
    info.viewID = view.GetViewID();
    if (!SerializeObserved(kind, *observed, packer, info))
        return false;
    return packer.HasChanged();
}

void NetworkManager::HandleStateMessage(const netkit::SystemAddress& sender)
{
    netkit::BitStream& stream = m_ScratchStream;
    uint8_t identifier = 0;
    uint64_t time = 0;
    bool timestamped = false;
    stream.Read(identifier);
    if (identifier == netkit::kIDTimestamp)
    {
        timestamped = stream.Read(time);
        stream.Read(identifier);
    }
    NetworkViewID id;
    NetworkViewID::Read(stream, id);
    NetworkView* view = FindNetworkView(id);
    if (view == nullptr)
    {
        Log(kNetLogDebugError, "Received state update for view id' %s' but the NetworkView doesn't exist",
            id.ToString().c_str());
        return;
    }
    const PlayerRecord* player = FindPlayer(sender);
    if (player == nullptr || !MayReceiveGroup(sender, view->GetGroup()))
    {
        Log(kNetLogInfo, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
            id.ToString().c_str(), view->GetGroup());
        return;
    }
    if (m_PeerType == kClient)
    {
        if (!(view->GetOwnerAddress() == netkit::SystemAddress{0, 0}))
        {
            Log(kNetLogDebugError, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (sender != ServerSideAddress())
        {
            Log(kNetLogDebugError, "State update was received from someone else than the server. Packet was ignored. Sender was %s",
                sender.ToString().c_str());
            return;
        }
    }
    else if (m_PeerType == kServer && GetViewIDOwner(id) != player->playerID)
    {
        // Only a view's owner speaks for it.
        Log(kNetLogDebugError, "State update for view ID %s from player %d, who does not own it. Packet was ignored.",
            id.ToString().c_str(), player->playerID);
        return;
    }
    NetworkMessageInfoData info;
    info.timestamp = timestamped ? static_cast<double>(time) / 1000.0 : -1.0;
    info.sender = player->playerID;
    info.viewID = id;
    UnpackState(*view, stream, info, identifier);
}

void NetworkManager::UnpackState(NetworkView& view, netkit::BitStream& stream, const NetworkMessageInfoData& info, int identifier)
{
    const bool delta = view.GetStateSynchronization() == 1;
    if (identifier == kMsgStateUpdateInitial)
    {
        view.SetInitialStateReceived(true);
        view.GetLastReceivedState().clear();
    }
    else if (delta && !view.GetInitialStateReceived())
    {
        Log(kNetLogDebugError, "Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
            view.GetViewID().ToString().c_str());
        return;
    }

    StateRecord newState;
    StateRecord& previous = view.GetLastReceivedState();
    bool applied = true;
    {
        StatePacker packer = delta ? StatePacker(stream, &newState, previous.data(), static_cast<int>(previous.size()), true)
                                   : StatePacker(stream, true);
        Object* observed = view.GetObserved().Get();
        const ObservedKind kind = KindOf(observed);
        switch (kind)
        {
        case kObservedMissing:
            Log(kNetLogPlain, "Receiving state for an object whose network view exists but the observed object no longer exists");
            return;
        case kObservedUnsupported:
            Log(kNetLogError, "Network View synchronization error. Received packet but the observed class is not supported "
                              "as a synchronization type");
            return;
        default:
            SerializeObserved(kind, *observed, packer, info);
            break;
        }
        applied = packer.ReadOk();
    }
    if (!applied)
    {
        // The record stays: the next delta is against what was last applied.
        Log(kNetLogDebugError, "Truncated state update for view ID %s dropped", view.GetViewID().ToString().c_str());
        return;
    }
    if (Logs(kNetLogFull))
        Log(kNetLogFull, "Received state update for view ID %s\n", view.GetViewID().ToString().c_str());
    previous.swap(newState);
}
