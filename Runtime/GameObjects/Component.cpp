/*
 * Forwards a component's name and messages to the game object that owns it, and serialises the
 * link between them. Naming and messaging look the owner up on each call and accept null, so they
 * also work while detached. CheckConsistency handles a link whose game object no longer lists the
 * component.
 */
#include "Runtime/GameObjects/Component.h"

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

const char* Component::GetName() const
{
    const GameObject* gameObject = m_GameObject.Get();
    return gameObject != nullptr ? gameObject->GetName() : GetClassName();
}

void Component::SetName(const char* name)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SetName(name);
}

void Component::CheckConsistency()
{
    Super::CheckConsistency();
    GameObject* gameObject = m_GameObject.Get();
    // A detached component has no list to be missing from, so only an index of -1 on an existing
    // owner leads to the repair.
    if (gameObject == nullptr || gameObject->GetComponentIndex(this) != -1)
        return;
    core_string message = FormatString("CheckConsistency: GameObject does not reference component %s. Fixing.", GetClassName());
    ErrorStringObject(message.c_str(), gameObject->GetInstanceID());
    gameObject->AddComponentInternal(this);
}

void Component::SendEngineMessage(const EngineMessage& message, MessageData& data)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SendEngineMessage(message, data);
}

template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // With SkipHierarchyLinksOption set, the owner link stays out of the data; the base class's
    // fields are transferred either way.
    if ((transfer.GetFlags() & SkipHierarchyLinksOption) == 0)
        transfer.Transfer(m_GameObject, "m_GameObject", kHierarchyLinkFieldFlags);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Component)
// Derived classes in other files run this body before their own fields.
INSTANTIATE_TEMPLATE_TRANSFER(Component)
