#pragma once
// The component that gives a game object a network identity: its view
// identifier, the component whose state it synchronises, the delivery mode,
// a group, and per player (by init index) whether the view is in scope and
// whether its initial state went out. The network manager lists every loaded
// view, and every enabled active one by synchronisation. Main thread only.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Platform/NetKit/NetKitTypes.h"
#include "Runtime/Networking/NetworkViewID.h"
#include "Runtime/Networking/StatePacker.h"

class Component;

// A growable bit set indexed by a player's init index.
typedef dynamic_array<bool, kMemNetwork> NetworkBitSet;

class NetworkView : public Behaviour
{
    VELMO_OBJECT_CLASS(NetworkView, Behaviour, kClassNetworkView, false);

    explicit NetworkView(MemoryLabel label);

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // An unresolved observed component becomes the game object's transform.
    void Reset() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // Raw store; the manager's AssignViewID also sets the owner and scope.
    void SetViewIDRaw(const NetworkViewID& id) { m_ViewID = id; }
    int GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int mode) { m_StateSynchronization = mode; }
    int GetGroup() const { return m_Group; }
    PPtr<Component> GetObserved() const { return m_Observed; }
    void SetObserved(PPtr<Component> observed) { m_Observed = observed; }
    const netkit::SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
    void SetOwnerAddress(const netkit::SystemAddress& address) { m_OwnerAddress = address; }

    // Scope of an init index: beyond the set's size it grows (new bits clear).
    void SetScope(int index, bool inScope);
    // Beyond the size this first puts the index in scope and answers true.
    bool CheckScope(int index);
    const NetworkBitSet& GetScope() const { return m_Scope; }
    // Grows the scope to count bits, the new ones in scope.
    void ResizeScope(int count);

    void SetInitialStateSent(int index, bool sent);
    bool GetInitialStateSent(int index) const;
    // Empties the initial-state set and zeroes the owner address (every Disconnect).
    void ClearInitialStates();

    bool GetInitialStateReceived() const { return m_InitialStateReceived; }
    void SetInitialStateReceived(bool received) { m_InitialStateReceived = received; }
    StateRecord& GetLastSentState() { return m_LastSentState; }
    StateRecord& GetLastReceivedState() { return m_LastReceivedState; }

    bool IsInAllViewsList() const { return m_InAllViews; }

private:
    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    netkit::SystemAddress m_OwnerAddress{0, 0};
    int m_Group = 0;
    int m_StateSynchronization = 1;
    StateRecord m_LastSentState;
    StateRecord m_LastReceivedState;
    NetworkBitSet m_InitialStateSent;
    NetworkBitSet m_Scope;
    bool m_InManagerList = false;
    bool m_InAllViews = false;
    bool m_InitialStateReceived = false;
};

// Registers NetworkView and NetworkManager with the class registry.
void RegisterNetworkingClassCallbacks();
