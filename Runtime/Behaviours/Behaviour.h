#pragma once
// Behaviour: a component that can be switched on and off. It is registered
// with its update managers exactly while m_Enabled is set and its game object
// is active in the hierarchy; every transition calls RegisterWithManagers or
// UnregisterFromManagers once. Main thread only.
#include "Runtime/GameObjects/Component.h"

class Behaviour : public Component
{
    VELMO_OBJECT_CLASS(Behaviour, Component, kClassBehaviour, true);

    explicit Behaviour(MemoryLabel label) : Component(label), m_Enabled(1), m_IsRegistered(0) {}

    // Called by the update managers while registered.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Nothing when unchanged; otherwise stores and re-evaluates the registration.
    virtual void SetEnabled(bool enabled);
    // Each derived class registers where it needs to be called.
    virtual void RegisterWithManagers() = 0;
    virtual void UnregisterFromManagers() = 0;

    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsRegistered() const { return m_IsRegistered != 0; }
    // Registers or unregisters to match m_Enabled and the given activity.
    void UpdateEnabledState(bool active);
    bool IsGameObjectActiveInHierarchy() const;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    // Unregisters; m_Enabled stays, so activation registers again.
    void Deactivate(DeactivateMode mode) override;

protected:
    uint8_t m_Enabled;
    uint8_t m_IsRegistered;
};
