#pragma once
// Component: an engine object that lives on exactly one game object
// (transforms, renderers, colliders, cameras, script behaviours...).
//
// A component is attached while its m_GameObject is set and the game object's
// list holds it; GameObject::AddComponentInternal and
// GameObject::RemoveComponentAtIndex keep both sides together. Main thread only.
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"

class GameObject;
class GarbageCollectorMarker;
struct EngineMessage;
struct MessageData;

class Component : public EditorExtension
{
    VELMO_OBJECT_CLASS(Component, EditorExtension, kClassComponent, false);

    explicit Component(MemoryLabel label) : EditorExtension(label) {}

    // The owning game object; null while detached.
    GameObject* GetGameObjectPtr() const { return m_GameObject.Get(); }
    GameObject& GetGameObject() const { return *m_GameObject.Get(); }

    // The game object's name when attached, else the class name.
    const char* GetName() const override;
    // Renames the game object; does nothing while detached.
    void SetName(const char* name) override;
    // Re-lists the component in its game object when the list lost it.
    void CheckConsistency() override;

    // Bits this component needs its game object to deliver (default none).
    virtual uint32_t GetNotificationMask() { return 0; }
    // The game object's new combined mask.
    virtual void ApplyNotificationMask(uint32_t mask) { (void)mask; }
    // Called once right before the component is destroyed.
    virtual void WillDestroyComponent() {}
    // The component stops being active, for the given DeactivateMode.
    virtual void Deactivate(DeactivateMode mode) { (void)mode; }

    // Delivers to the components of the owning game object; nothing when detached.
    void SendEngineMessage(const EngineMessage& message, MessageData& data);

    // Unused-asset collection: a persistent component reports its game object
    // (scene components reach theirs through the hierarchy, which is not scanned).
    void MarkGameObjectReachable(GarbageCollectorMarker& marker) const;

    // Written only by the game object's list operations and the repair pass.
    void SetGameObjectInternal(GameObject* gameObject) { m_GameObject = ImmediatePtr<GameObject>(gameObject); }

protected:
    ImmediatePtr<GameObject> m_GameObject;
};
