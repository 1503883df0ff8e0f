// Network instantiation and destruction: the receiving side of the two kit
// procedures the manager registers, and the server's relay of both.
#include "Platform/NetKit/Peer.h"
#include "Runtime/GameObjectUtility/CloneObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScripts.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"

namespace
{
// Compact view identifiers take at least this many bits.
constexpr uint32_t kSmallestViewIDBits = 16;

// The game object's components in order, then each child's, depth first.
template<class Function>
void WalkHierarchy(GameObject& gameObject, Function& visit)
{
    // This order is part of the protocol: view identifiers come as a plain list and are matched to
    // views by position, so another order would give views the wrong identifiers. The visitor is
    // passed by reference and keeps its state through the recursion.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentPtrAtIndex(i))
            visit(*component);
    Transform* transform = gameObject.GetTransformComponent();
    if (transform == nullptr)
        return;
    for (int i = 0; i < transform->GetChildCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            WalkHierarchy(*child, visit);
}

// A clone is either a game object or a component, depending on what was instantiated. For a
// component the owning game object is returned, which may be null, so callers check.
GameObject* RootOf(Object& clone)
{
    if (IsDerivedFrom(clone.GetClassID(), kClassGameObject))
        return static_cast<GameObject*>(&clone);
    return static_cast<Component&>(clone).GetGameObjectPtr();
}

// Carries state through the untyped user pointer of InstantiateObjectAt. It borrows the identifier
// list, so both must live until that call returns; next counts the identifiers handed out.
struct IdentifierAssignment
{
    NetworkManager* manager;
    const dynamic_array<NetworkViewID, kMemTempAlloc>* ids;
    size_t next = 0;
    bool tooFew = false;
};

// Before the clones wake, so no view takes a scene identifier of its own.
void AssignIdentifiers(Object& clone, void* user)
{
    IdentifierAssignment& assignment = *static_cast<IdentifierAssignment*>(user);
    GameObject* root = RootOf(clone);
    if (root == nullptr)
        return;
    auto visit = [&](Component& component) {
        if (!IsDerivedFrom(component.GetClassID(), kClassNetworkView))
            return;
        // With 2 identifiers and 3 views, the third view gets none and tooFew is set. With 2
        // identifiers and 1 view, next stays at 1. InstantiateFromNetwork checks for both cases
        // afterwards.
        if (assignment.next >= assignment.ids->size())
        {
            assignment.tooFew = true;
            return;
        }
        assignment.manager->AssignViewID(static_cast<NetworkView&>(component), (*assignment.ids)[assignment.next++]);
    };
    WalkHierarchy(*root, visit);
}

const char* const kInstantiateName = "__RPCNetworkInstantiate";
const char* const kDestroyName = "__RPCNetworkDestroy";
} // namespace

// Checks the group, instantiates locally and, only if that worked, relays the same payload. The
// payload is read three times, so it is rewound between the steps.
void NetworkManager::RPCNetworkInstantiate(netkit::RPCParameters* parameters)
{
    NetworkManager* manager = FromPeer(parameters->recipient);
    if (manager == nullptr)
        return;
    const uint64_t* remoteTime = parameters->hasRemoteTime ? &parameters->remoteTime : nullptr;
    netkit::BitStream payload;
    netkit::CopyParameters(*parameters, payload);
    int32_t group = 0;
    // The group is the first field and is read ahead here, so that a disabled group is turned away
    // before any object is created.
    if (!payload.Read(group) || !manager->MayReceiveGroup(parameters->sender, group))
    {
        manager->Log(kNetLogInfo, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // InstantiateFromNetwork reads the whole message, the group included, so it must start from
    // the beginning.
    payload.ResetReadPointer();
    // What failed here is not passed on.
    if (manager->InstantiateFromNetwork(payload, parameters->sender, remoteTime) == nullptr)
        return;
    payload.ResetReadPointer();
    manager->RelayRPC(kInstantiateName, 6, NetworkViewID::Unassigned(), group, remoteTime, parameters->sender, payload);
}

// Reads the header and the view identifiers, checks the sender, finds the prefab and clones it,
// then notifies the scripts. A null result means that nothing was created, and the caller then
// does not relay. The checks come before the clone, so a refused message leaves no objects behind.
Object* NetworkManager::InstantiateFromNetwork(netkit::BitStream& payload, const netkit::SystemAddress& sender,
                                               const uint64_t* remoteTime)
{
    int32_t group = 0;
    GUID guid;
    uint8_t componentIndex = 0;
    Vector3f position;
    Quaternionf rotation;
    int32_t count = 0;
    // The fields must be read in the order they were written: group, four guid words, component
    // index, position, rotation, count. After the first failed read the rest are skipped.
    bool ok = payload.Read(group);
    for (int i = 0; i < 4 && ok; ++i)
        ok = payload.Read(guid.data[i]);
    ok = ok && payload.Read(componentIndex) && payload.Read(position.x) && payload.Read(position.y) &&
         payload.Read(position.z) && payload.Read(rotation.x) && payload.Read(rotation.y) && payload.Read(rotation.z) &&
         payload.Read(rotation.w) && payload.Read(count);
    if (!ok)
    {
        Log(kNetLogDebugError, "Network.Instantiate from %s is missing its header fields", sender.ToString().c_str());
        return nullptr;
    }
    // Bounded by what the message can hold before anything is reserved.
    if (count < 0 || static_cast<uint64_t>(count) * kSmallestViewIDBits > payload.GetNumberOfUnreadBits())
    {
        // At 16 bits each, 5 identifiers need 80 bits, so a message with 64 bits left is refused.
        // The negative test comes first and the product is 64 bits wide, so a huge count cannot
        // wrap around to a small one.
        Log(kNetLogDebugError, "Network.Instantiate from %s announces %d view IDs, more than the message holds",
            sender.ToString().c_str(), count);
        return nullptr;
    }
    dynamic_array<NetworkViewID, kMemTempAlloc> ids(static_cast<size_t>(count));
    for (NetworkViewID& id : ids)
        NetworkViewID::Read(payload, id);

    // A client takes instantiations from its server only; a server only with
    // identifiers of the sender's own batches.
    const int senderID = GetPlayerIDForAddress(sender);
    if (m_PeerType == kClient && sender != ServerSideAddress())
    {
        Log(kNetLogDebugError, "Network.Instantiate from %s, which is not the server, was refused", sender.ToString().c_str());
        return nullptr;
    }
    // One foreign identifier refuses the whole message: if player 3 sends two identifiers and one
    // belongs to player 2, nothing is instantiated.
    if (m_PeerType == kServer)
        for (const NetworkViewID& id : ids)
            if (senderID == -1 || GetViewIDOwner(id) != senderID)
            {
                Log(kNetLogDebugError, "Network.Instantiate from player %d refused: view ID %s is not its own", senderID,
                    id.ToString().c_str());
                return nullptr;
            }

    auto found = m_AssetToPrefab.find(guid);
    if (found == m_AssetToPrefab.end())
    {
        Log(kNetLogDebugError, "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    // The map entry may exist while its object does not, so the pointer is checked apart from the
    // lookup.
    GameObject* prefab = found->second.Get();
    if (prefab == nullptr)
    {
        Log(kNetLogDebugError, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    // 255 selects the whole prefab; other values pick one of its components as the source. A
    // prefab with 3 components accepts 0 to 2.
    if (componentIndex != 255)
    {
        if (componentIndex >= prefab->GetComponentCount())
        {
            Log(kNetLogDebugError, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentPtrAtIndex(componentIndex);
    }

    IdentifierAssignment assignment{this, &ids};
    // AssignIdentifiers runs inside this call, while the clones are not yet awake.
    Object* clone = InstantiateObjectAt(*source, position, rotation, &AssignIdentifiers, &assignment);
    if (clone == nullptr)
        return nullptr;
    // A mismatch is only logged. The clone stays and is returned, so the message is still relayed.
    if (assignment.tooFew || assignment.next != ids.size())
        Log(kNetLogDebugError, "Network.Instantiate received non-matching number of view id's as contained in prefab");

    GameObject* root = RootOf(*clone);
    if (root != nullptr)
    {
        // Built once and shared by all notified scripts. The notification belongs to no single
        // view, hence the unassigned identifier.
        const NetworkMessageInfoData info = MakeMessageInfo(sender, NetworkViewID::Unassigned(), remoteTime);
        netkit::BitStream empty;
        auto notify = [&](Component& component) {
            if (!IsDerivedFrom(component.GetClassID(), kClassScriptBehaviour))
                return;
            ScriptBehaviour& script = static_cast<ScriptBehaviour&>(component);
            GameObject* owner = script.GetGameObjectPtr();
            // A script component without an instance is reported with its owner's name and
            // skipped; the walk goes on to the other components.
            if (script.GetInstance() == nullptr)
            {
                ErrorStringObjectFormat(owner != nullptr ? owner->GetInstanceID() : 0,
                                        "Network instantiated object, %s, has a missing script component attached",
                                        owner != nullptr ? owner->GetName() : "");
                return;
            }
            if (ScriptingMethod* method = script.GetMethodInSlot(kSlotOnNetworkInstantiate))
            {
                // The same empty stream serves each call, so it is rewound in case an earlier
                // invocation moved its read position.
                empty.ResetReadPointer();
                InvokeRPCMethod(script, method, empty, info, script.GetInstanceID());
            }
        };
        // Runs after the identifiers were assigned, so a script's handler can already use the
        // views of the new objects.
        WalkHierarchy(*root, notify);
    }
    return clone;
}

// Checks who asks, destroys the game object that owns the view, and on a server passes the request
// on to the others.
void NetworkManager::RPCNetworkDestroy(netkit::RPCParameters* parameters)
{
    NetworkManager* manager = FromPeer(parameters->recipient);
    if (manager == nullptr)
        return;
    const netkit::SystemAddress sender = parameters->sender;
    netkit::BitStream payload;
    netkit::CopyParameters(*parameters, payload);
    NetworkViewID id;
    NetworkViewID::Read(payload, id);
    manager->Log(kNetLogFull, "Network destroying view ID '%s'", id.ToString().c_str());

    // Only the server, or on the server the view's owner, may destroy it.
    const bool fromServer = manager->IsClient() && sender == manager->ServerSideAddress();
    const int senderID = manager->GetPlayerIDForAddress(sender);
    // On a server, player 3 may destroy a view whose identifier belongs to player 3 but not one of
    // player 2. A sender with no player number is refused, even if the owner lookup also gives -1.
    const bool fromOwner = manager->IsServer() && senderID != -1 && manager->GetViewIDOwner(id) == senderID;
    if (!fromServer && !fromOwner)
    {
        manager->Log(kNetLogDebugError, "Network.Destroy of view ID %s from %s refused: only its owner or the server may destroy it",
                     id.ToString().c_str(), sender.ToString().c_str());
        return;
    }

    // Stays 0 when the view is not found; the broadcast below then uses that group.
    int group = 0;
    NetworkView* view = manager->FindNetworkView(id);
    if (view != nullptr)
    {
        // Read before the destruction, because the view goes with its game object.
        group = view->GetGroup();
        DestroyObjectChecked(view->GetGameObjectPtr());
    }
    else
        manager->Log(kNetLogDebugError, "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                     id.ToString().c_str());
    // Reading the identifier moved the position, so the payload is rewound for the broadcast to
    // carry it whole.
    payload.ResetReadPointer();
    // Only a server passes the request on, and it does so even if it had no such view itself.
    if (manager->IsServer())
        manager->BroadcastRPC(kDestroyName, payload, sender, nullptr, group);
}
