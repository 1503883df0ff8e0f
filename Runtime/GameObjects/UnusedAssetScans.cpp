// How game objects, components and transforms report what they reach to the
// unused-asset collection.
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"

// A persistent component holds its game object, which in turn holds its other components, so
// marking one component of a prefab keeps them all. A component that is not persistent marks
// nothing here.
void Component::MarkGameObjectReachable(GarbageCollectorMarker& marker) const
{
    if (IsPersistent())
        marker.MarkReachable(m_GameObject.GetInstanceID());
}

void GameObject::MarkComponentsReachable(GarbageCollectorMarker& marker) const
{
    // The components of open scenes are roots themselves, so a scene game object has nothing to
    // add.
    if (!IsPersistent())
        return;
    for (const ComponentPair& entry : m_Component)
        marker.MarkReachable(entry.second.GetInstanceID());
}

namespace
{
void ScanGameObject(Object& object, GarbageCollectorMarker& marker)
{
    static_cast<GameObject&>(object).MarkComponentsReachable(marker);
}

void ScanTransform(Object& object, GarbageCollectorMarker& marker)
{
    const Transform& transform = static_cast<Transform&>(object);
    transform.MarkGameObjectReachable(marker);
    // Children and parent are both marked, so reaching one transform reaches its whole hierarchy,
    // upwards as well as downwards.
    for (const ImmediatePtr<Transform>& child : transform.GetChildrenInternal())
        marker.MarkReachable(child.GetInstanceID());
    // A root transform has no parent to mark.
    if (const Transform* parent = transform.GetParent())
        marker.MarkReachable(parent->GetInstanceID());
}
}

void RegisterGameObjectUnusedAssetScans()
{
    // Exact classes: a RectTransform is visited through its remap transfer.
    RegisterUnusedAssetScan(kClassGameObject, &ScanGameObject);
    RegisterUnusedAssetScan(kClassTransform, &ScanTransform);
}
