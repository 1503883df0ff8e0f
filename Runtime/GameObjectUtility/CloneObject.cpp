/*
 * Clones in phases whose order matters: all clones are produced first, then data is copied and
 * references are remapped object by object, and waking comes last. Producing everything up front
 * lets a reference to any object of the set be resolved, whichever object is copied first. The
 * CloneTable ties the phases together: ProduceGameObjectClone() appends ID pairs,
 * CollectObjectsToClone() sorts them once, and from then on it is searched by source ID and walked
 * in that order. The InstantiateObject functions name and place the root between copying and
 * waking.
 */
#include "Runtime/GameObjectUtility/CloneObject.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
enum : TransferOptions
{
    // Meaning belongs to the read back end; cloning only passes it.
    kCloneReadOption = 1u << 28,
};

enum : int32_t
{
    // The write back end's second setting for in-memory copies.
    kCloneWriteUserData = -2,
};

enum : size_t
{
    kCloneTableReserve = 64,
};

Object* ProduceClone(ClassID classID)
{
    // The variant without locking is used because CollectObjectsToClone() already holds the
    // object-map lock.
    return ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefaultNoLock);
}

// A clone of a script behaviour gets the source's script at once: by its
// script asset when one is loaded, else by its class.
void BindScriptOfClone(Component& source, Component& clone)
{
    ComponentScriptServices* services = GetComponentScriptServices();
    if (services == nullptr || !IsDerivedFrom(source.GetClassID(), kClassScriptBehaviour))
        return;
    ScriptingClass* script = services->GetBehaviourClass(source);
    Object* scriptAsset = script != nullptr ? services->GetScriptAssetOfClass(script) : nullptr;
    if (script != nullptr || scriptAsset != nullptr)
        services->BindScript(clone, scriptAsset, script);
}

// The caller holds the object-map lock.
GameObject* ProduceGameObjectClone(GameObject& source, Transform* sourceTransform, CloneTable& table)
{
    GameObject* clone = static_cast<GameObject*>(ProduceClone(kClassGameObject));
    if (clone == nullptr)
        return nullptr;
    table.push_back(ClonePair(source.GetInstanceID(), clone->GetInstanceID()));
    // CloneObjects() skips game objects in its serialization pass, so their fields have to be
    // copied here.
    source.CopyFieldsForClone(*clone);

    clone->GetComponentContainerInternal().reserve(static_cast<size_t>(source.GetComponentCount()));
    for (int i = 0; i < source.GetComponentCount(); ++i)
    {
        Component* component = source.GetComponentPtrAtIndex(i);
        // An empty slot is dropped, so later components can have a lower index in the clone than
        // in the source.
        if (component == nullptr)
            continue;
        Component* cloneComponent = static_cast<Component*>(ProduceClone(component->GetClassID()));
        if (cloneComponent == nullptr)
            continue;
        clone->AddComponentRaw(cloneComponent);
        table.push_back(ClonePair(component->GetInstanceID(), cloneComponent->GetInstanceID()));
        BindScriptOfClone(*component, *cloneComponent);
    }

    // The clone's transform is one of the components added above, so it can be fetched only after
    // the loop.
    Transform* cloneTransform = clone->GetTransformComponent();
    if (sourceTransform == nullptr || cloneTransform == nullptr)
        return clone;
    // Like the game object's fields, these values are not copied again later, since CloneObjects()
    // skips plain transforms.
    cloneTransform->CopyLocalValues(*sourceTransform);
    for (int i = 0; i < sourceTransform->GetChildCount(); ++i)
    {
        Transform& child = sourceTransform->GetChild(i);
        GameObject* childObject = child.GetGameObjectPtr();
        if (childObject == nullptr)
            continue;
        // Recurses once per hierarchy level. The callee links its own children, and the caller
        // links the callee's root, so the topmost clone is given no parent here.
        GameObject* childClone = ProduceGameObjectClone(*childObject, &child, table);
        if (Transform* childCloneTransform = childClone != nullptr ? childClone->GetTransformComponent() : nullptr)
            childCloneTransform->SetParentRaw(cloneTransform);
    }
    return clone;
}

Transform* FindRootTransform(Object& clone)
{
    if (Component* component = ObjectCast<Component>(&clone))
    {
        // Cloning a component clones its whole game object, so the transform to place is the one
        // on that game object.
        GameObject* gameObject = component->GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    }
    if (GameObject* gameObject = ObjectCast<GameObject>(&clone))
        return gameObject->GetTransformComponent();
    return nullptr;
}

void NameClone(Object& clone)
{
    core_string name(clone.GetName());
    name += "(Clone)";
    clone.SetName(name.c_str());
}
}

InstanceID RemapFunctorTempRemapTable::GenerateInstanceID(InstanceID instanceID, FieldMetaFlags)
{
    // An ID outside the table, and likewise 0 for no reference, comes back unchanged.
    const InstanceID clone = FindCloneInTable(m_Table, instanceID);
    return clone != 0 ? clone : instanceID;
}

InstanceID FindCloneInTable(const CloneTable& table, InstanceID sourceID)
{
    // Needs the table sorted by source ID. With source IDs 10 and 20, a search for 15 stops at the
    // pair of 20, whose ID differs, and gives 0; a search for 20 gives its clone.
    auto found = std::lower_bound(table.begin(), table.end(), sourceID,
                                  [](const ClonePair& pair, InstanceID id) { return pair.first < id; });
    return found != table.end() && found->first == sourceID ? found->second : 0;
}

void CollectObjectsToClone(Object& source, CloneTable& table)
{
    table.reserve(kCloneTableReserve);
    GameObject* root = ObjectCast<GameObject>(&source);
    if (root == nullptr)
    {
        // A component stands for its game object, which is cloned with all its children; a
        // component without one is cloned alone, as is any other object.
        if (Component* component = ObjectCast<Component>(&source))
            root = component->GetGameObjectPtr();
    }
    {
        // No other thread may see a half-registered set of clones.
        ObjectMapAutoLock lock;
        if (root != nullptr)
            ProduceGameObjectClone(*root, root->GetTransformComponent(), table);
        else if (Object* clone = ProduceClone(source.GetClassID()))
            table.push_back(ClonePair(source.GetInstanceID(), clone->GetInstanceID()));
    }
    // The pairs were appended in hierarchy order, which the binary search in FindCloneInTable()
    // cannot use.
    std::sort(table.begin(), table.end(), [](const ClonePair& a, const ClonePair& b) { return a.first < b.first; });
}

Object* CloneObjects(Object& source, CloneTable& table)
{
    CollectObjectsToClone(source, table);

    // One writer for the whole set: each object is written from offset 0 and
    // the writer keeps just the blocks the last write needed.
    BlockMemoryCacheWriter writer(kMemTempAlloc);
    // The functor keeps a reference to the table, so the table must outlive it and stay sorted
    // while objects are remapped.
    RemapFunctorTempRemapTable functor(table);
    RemapTransfer remap(SkipHierarchyLinksOption, functor, true);
    for (const ClonePair& pair : table)
    {
        Object* original = FindObjectInMap(pair.first);
        Object* clone = FindObjectInMap(pair.second);
        // The lock was released after production, so both objects are looked up again by ID and a
        // pair with a missing side is skipped.
        if (original == nullptr || clone == nullptr)
            continue;
        const ClassID classID = original->GetClassID();
        // Their fields and links were copied while they were produced.
        if (classID == kClassGameObject || classID == kClassTransform)
            continue;

        // Write and read must leave out the same hierarchy links: the binary data carries no field
        // names, so a field skipped on one side only would shift all that follow.
        WriteTransfer write(SkipHierarchyLinksOption, kCloneWriteUserData);
        write.Begin(writer);
        original->TransferWrite(write);
        write.End();

        const uint64_t size = writer.GetLength();
        // The reader works directly on the writer's blocks, so it must finish before the next
        // round writes into them.
        MemoryCacherReadBlocks reader(writer.GetBlocks(), static_cast<int32_t>(size), BlockMemoryCacheWriter::kBlockSize);
        ReadTransfer read(TransferOptions(SkipHierarchyLinksOption) | TransferOptions(kCloneReadOption), clone->GetMemoryLabel());
        read.Begin(reader, 0, size);
        clone->TransferRead(read);
        read.End();

        // The read has just filled the clone with the source's references, so remapping can come
        // only now. If objects 10 and 12 are cloned and 12 refers to 10 and 99, the clone of 12
        // refers to the clone of 10 and still to 99.
        clone->TransferRemap(remap);
    }
    // For a component source this is the cloned component, not its game object.
    return FindObjectInMap(FindCloneInTable(table, source.GetInstanceID()));
}

void AwakeClonedObjects(const CloneTable& table)
{
    AwakeQueue queue(kMemTempAlloc);
    queue.Reserve(table.size());
    for (const ClonePair& pair : table)
    {
        // The lookup by ID passes over clones that have been destroyed since, for instance by a
        // beforeAwake callback.
        if (Object* clone = FindObjectInMap(pair.second))
        {
            clone->SetHideFlags(kHideFlagsNone);
            queue.Add(*clone);
        }
    }
    // Waking starts only after the loop, so code run by one clone finds the others already filled
    // and queued.
    queue.AwakeFromLoad(kAwakeCreated, false);
}

Object* InstantiateObject(Object& source)
{
    CloneTable table;
    Object* clone = CloneObjects(source, table);
    // The name is set before waking, so wake-up code already sees it.
    if (clone != nullptr)
        NameClone(*clone);
    AwakeClonedObjects(table);
    return clone;
}

Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    return InstantiateObjectAt(source, position, rotation, nullptr, nullptr);
}

Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation,
                            CloneBeforeAwake beforeAwake, void* user)
{
    CloneTable table;
    Object* clone = CloneObjects(source, table);
    if (clone != nullptr)
    {
        NameClone(*clone);
        // An object without a transform is still cloned; position and rotation are then ignored.
        if (Transform* transform = FindRootTransform(*clone))
        {
            if (transform->GetClassID() == kClassRectTransform)
                transform->InitializeAfterLoad(kAwakeDefault);
            transform->SetPosition(position);
            transform->SetRotation(rotation);
        }
        if (beforeAwake != nullptr)
            beforeAwake(*clone, user);
    }
    // Runs even when the root's clone is null, so other clones in the table are still woken.
    AwakeClonedObjects(table);
    return clone;
}
