#pragma once
// UI::CanvasGroup (class 225): fades a whole subtree (alpha) and carries the
// interactable and blocks-raycasts flags the UI library reads. The engine
// reads only the alpha and ignore-parent-groups (the alpha walks of the
// canvas and the renderers); every change that can alter what the subtree
// sees is announced with "OnCanvasGroupChanged". Main thread only.
#include "Runtime/Behaviours/Behaviour.h"

namespace UI
{
class CanvasGroup : public Behaviour
{
    VELMO_OBJECT_CLASS(CanvasGroup, Behaviour, kClassCanvasGroup, false);

    explicit CanvasGroup(MemoryLabel label);
    ~CanvasGroup() override;

    float GetAlpha() const { return m_Alpha; }
    // A differing value is stored clamped to [0, 1] and announced.
    void SetAlpha(float alpha);
    bool GetInteractable() const { return m_Interactable; }
    bool GetBlocksRaycasts() const { return m_BlocksRaycasts; }
    bool GetIgnoreParentGroups() const { return m_IgnoreParentGroups; }
    // Stored fields as a load writes them (no announcement).
    void SetIgnoreParentGroupsField(bool value) { m_IgnoreParentGroups = value; }
    void SetBlocksRaycastsField(bool value) { m_BlocksRaycasts = value; }
    void SetInteractableField(bool value) { m_Interactable = value; }

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void RegisterWithManagers() override { Notify(); }
    void UnregisterFromManagers() override { Notify(); }

    static void OnParentOrChildrenChanged(Object* receiver, int messageIndex, struct MessageData& data);
    // "OnCanvasGroupChanged" to the game object and its descendants, when active.
    void Notify();

private:
    float m_Alpha = 1.0f;
    bool m_Interactable = true;
    bool m_BlocksRaycasts = true;
    bool m_IgnoreParentGroups = false;
};

// Product of the enabled group alphas from the game object up to (not
// including) stopAt (null: the top); a group ignoring parent groups ends the
// walk after its own alpha, and endedByIgnore tells whether one did.
float MultiplyGroupAlphas(GameObject& start, const GameObject* stopAt, bool& endedByIgnore);
}
