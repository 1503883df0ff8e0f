/*
 * Fades a UI subtree by multiplying group alphas from a game object upwards, and broadcasts a
 * message down the subtree when a group's effect may have changed. No product is cached:
 * MultiplyGroupAlphas reads the live groups on each call, while SetAlpha, loading and hierarchy
 * changes go through Notify so that listeners can read again. Alpha is clamped to 0 to 1 both when
 * set and when checked for consistency.
 */
#include "Runtime/UI/CanvasGroup.h"

#include <algorithm>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"

namespace UI
{
float MultiplyGroupAlphas(GameObject& start, const GameObject* stopAt, bool& endedByIgnore)
{
    endedByIgnore = false;
    float alpha = 1.0f;
    Transform* transform = start.GetTransformComponent();
    for (GameObject* gameObject = &start; gameObject != nullptr && gameObject != stopAt;)
    {
        // A game object may carry several groups; each enabled one counts.
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            CanvasGroup* group = ObjectCast<CanvasGroup>(static_cast<Object*>(&gameObject->GetComponentAtIndex(i)));
            if (group == nullptr || !group->GetEnabled())
                continue;
            alpha *= group->GetAlpha();
            // Only noted here, so that groups later on the same object still multiply in; the walk
            // stops after this object. With 0.5 here and 0.8 on the parent, the result is 0.5 if
            // this group ignores its parents, otherwise 0.4.
            if (group->GetIgnoreParentGroups())
                endedByIgnore = true;
        }
        if (endedByIgnore)
            break;
        transform = transform != nullptr ? transform->GetParent() : nullptr;
        gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    }
    return alpha;
}

CanvasGroup::CanvasGroup(MemoryLabel label) : Behaviour(label) {}

CanvasGroup::~CanvasGroup() = default;

void CanvasGroup::SetAlpha(float alpha)
{
    if (alpha == m_Alpha)
        return;
    m_Alpha = std::clamp(alpha, 0.0f, 1.0f);
    Notify();
}

void CanvasGroup::Notify()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
        return;
    if (Transform* transform = gameObject->GetTransformComponent())
    {
        MessageData none;
        transform->BroadcastEngineMessage(kOnCanvasGroupChanged, none);
    }
}

void CanvasGroup::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Skipped only when the lowest bit and kAwakeCreated are both set in mode; any other load may
    // have changed the fields and is announced.
    if ((mode & 1) == 0 || (mode & kAwakeCreated) == 0)
        Notify();
}

void CanvasGroup::CheckConsistency()
{
    Super::CheckConsistency();
    m_Alpha = std::clamp(m_Alpha, 0.0f, 1.0f);
}

void CanvasGroup::OnParentOrChildrenChanged(Object* receiver, int, MessageData&)
{
    static_cast<CanvasGroup*>(receiver)->Notify();
}

template<class TransferFunction>
void CanvasGroup::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Alpha, "m_Alpha", 0x800);
    transfer.Transfer(m_Interactable, "m_Interactable", 0x800);
    transfer.Transfer(m_BlocksRaycasts, "m_BlocksRaycasts", 0x800);
    transfer.Transfer(m_IgnoreParentGroups, "m_IgnoreParentGroups", 0x800);
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(CanvasGroup)
}
