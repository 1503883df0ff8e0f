#include "Runtime/Networking/NetworkView.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"

NetworkView::NetworkView(MemoryLabel label) : Behaviour(label) {}

template<class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    transfer.Transfer(m_Observed, "m_Observed");
    transfer.Transfer(m_ViewID, "m_ViewID", FieldMetaFlags(16));
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(NetworkView)

void NetworkView::CleanupBeforeDestroy()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        manager->RemoveFromViewList(*this);
        manager->UnlinkFromAllViews(*this);
    }
    m_InManagerList = false;
    m_InAllViews = false;
    Super::CleanupBeforeDestroy();
}

void NetworkView::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr)
    {
        manager->LinkToAllViews(*this);
        m_InAllViews = true;
        if (IsGameObjectActiveInHierarchy())
            manager->AssignSceneViewID(*this);
        if ((static_cast<int>(mode) & 1) != 0 && m_ViewID.m_Type == 1)
            m_ViewID.levelPrefix = static_cast<uint32_t>(manager->GetLevelPrefix());
    }
    Super::InitializeAfterLoad(mode);
}

void NetworkView::Reset()
{
    Super::Reset();
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Observed.Get() == nullptr && gameObject != nullptr)
        m_Observed = PPtr<Component>(gameObject->GetTransformComponent());
}

void NetworkView::RegisterWithManagers()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        manager->AddToViewList(*this, m_StateSynchronization != 0);
        m_InManagerList = true;
    }
}

void NetworkView::UnregisterFromManagers()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->RemoveFromViewList(*this);
    m_InManagerList = false;
}

void NetworkView::SetScope(int index, bool inScope)
{
    if (index < 0)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    const bool inside = index < static_cast<int>(m_Scope.size());
    if (!inside)
        m_Scope.resize(static_cast<size_t>(index) + 1, false);
    m_Scope[static_cast<size_t>(index)] = inScope;
    if (manager != nullptr)
        manager->Log(kNetLogInfo, inside ? "Scope index %d is now %s scope for %s" : "New scope index %d is now %s scope for %s",
                     index, inScope ? "in" : "out of", m_ViewID.ToString().c_str());
}

bool NetworkView::CheckScope(int index)
{
    if (index < 0)
        return false;
    if (index >= static_cast<int>(m_Scope.size()))
    {
        SetScope(index, true);
        return true;
    }
    return m_Scope[static_cast<size_t>(index)];
}

void NetworkView::ResizeScope(int count)
{
    if (count >= 0)
        m_Scope.resize(static_cast<size_t>(count), true);
}

void NetworkView::SetInitialStateSent(int index, bool sent)
{
    if (index < 0)
        return;
    if (index < static_cast<int>(m_InitialStateSent.size()))
    {
        m_InitialStateSent[static_cast<size_t>(index)] = sent;
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->Log(kNetLogInfo, "Initial state being sent to index %d", index);
        return;
    }
    if (sent)
    {
        m_InitialStateSent.resize(static_cast<size_t>(index) + 1, false);
        m_InitialStateSent[static_cast<size_t>(index)] = true;
    }
}

bool NetworkView::GetInitialStateSent(int index) const
{
    return index >= 0 && index < static_cast<int>(m_InitialStateSent.size()) && m_InitialStateSent[static_cast<size_t>(index)];
}

void NetworkView::ClearInitialStates()
{
    m_InitialStateSent.clear();
    m_OwnerAddress = netkit::SystemAddress{0, 0};
}

void RegisterNetworkingClassCallbacks()
{
    // Every script method marked RPC becomes a kit procedure of the managers.
    SetRPCMethodRegistrar(&NetworkManager::RegisterScriptRPCName);
    RegisterClassCallbacks(kClassNetworkView, &RegisterObjectClass<NetworkView>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(kClassNetworkManager, &RegisterObjectClass<NetworkManager>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(kClassMasterServerInterface, &RegisterObjectClass<MasterServerInterface>, nullptr, nullptr, nullptr);
}
