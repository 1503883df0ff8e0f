/*
 * Keeps a behaviour's registration in step with its enabled flag and its game object's activity.
 * Enabling, loading and activity changes lead to UpdateEnabledState, which compares m_IsRegistered
 * with the wanted state and calls the derived class's register or unregister hook only on a
 * difference.
 */
#include "Runtime/Behaviours/Behaviour.h"

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"

void Behaviour::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateEnabledState(IsGameObjectActiveInHierarchy());
}

bool Behaviour::IsGameObjectActiveInHierarchy() const
{
    // A behaviour without a game object counts as inactive and so is not registered.
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

void Behaviour::UpdateEnabledState(bool active)
{
    if (active)
    {
        if ((m_IsRegistered != 0) == (m_Enabled != 0))
            return;
        if (m_Enabled)
        {
            // The flag changes before the hook runs, so a nested call from the hook sees the new
            // state and does not register twice.
            m_IsRegistered = 1;
            RegisterWithManagers();
        }
        else
        {
            m_IsRegistered = 0;
            UnregisterFromManagers();
        }
    }
    else if (m_IsRegistered)
    {
        m_IsRegistered = 0;
        UnregisterFromManagers();
    }
}

void Behaviour::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    UpdateEnabledState(IsGameObjectActiveInHierarchy());
}

void Behaviour::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    // Unregisters without asking about the hierarchy.
    if (m_IsRegistered)
    {
        m_IsRegistered = 0;
        UnregisterFromManagers();
    }
}

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    // Pads after the single byte before derived fields follow.
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Behaviour)
// Derived classes in other files run this body before their own fields.
INSTANTIATE_TEMPLATE_TRANSFER(Behaviour)
