/*
 * Sorts loaded objects into ten queues by class and then initialises them queue by queue, so a
 * lower queue number means earlier initialisation. Add files each object under its pointer,
 * instance ID and class ID. Registration works from the pointer, while the later passes look the
 * object up again by ID, so an object not yet in the ID map has to be registered before they run.
 * Entries stay queued after a pass until Clear drops them.
 */
#include "Runtime/Loading/AfterLoadQueue.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Loading/LoadingHooks.h"

namespace
{
enum : ClassID
{
    kClassAfterLoadFirst = 156, // a class of its own queue, absent from this build
    kClassOldRigidbody = 50,
};

// Entries are run by instance ID: the object may have been destroyed since it
// was queued, and then it is skipped.
Object* EntryObject(const AfterLoadQueue::Entry& entry)
{
    return DereferenceInstanceID(entry.instanceID);
}
}

// The first matching test wins, so the exact IDs and the narrower bases must stay above the
// kClassComponent test, which would send them to 7. A class that matches nothing gets 2 and so
// runs after the managers in 0 but before the components.
int GetAfterLoadQueueIndex(ClassID classID)
{
    if (classID == kClassAnimator)
        return 8;
    if (classID == kClassScriptBehaviour)
        return 9;
    if (classID == kClassAfterLoadFirst)
        return 1;
    if (classID == kClassOldRigidbody || classID == kClassRigidbody)
        return 5;
    if (IsDerivedFrom(classID, kClassCollider2D))
        return 6;
    if (classID == kClassGameObject)
        return 7;
    if (classID == kClassCanvas)
        return 3;
    if (classID == kClassRectTransform)
        return 4;
    if (IsDerivedFrom(classID, kClassComponent))
        return 7;
    if (IsDerivedFrom(classID, kClassGameManager))
        return 0;
    return 2;
}

// An ID that no longer resolves, an object that is not a script behaviour and an unset hook all
// give 0, so such entries sort between negative and positive orders.
int GetScriptExecutionOrder(InstanceID behaviourID)
{
    Object* object = DereferenceInstanceID(behaviourID);
    if (object == nullptr || !IsDerivedFrom(object->GetClassID(), kClassScriptBehaviour))
        return 0;
    LoadingHooks& hooks = GetLoadingHooks();
    return hooks.scriptExecutionOrder != nullptr ? hooks.scriptExecutionOrder(*object) : 0;
}

AfterLoadQueue::AfterLoadQueue(MemoryLabel label)
    : m_Queues{EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)), EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)),
               EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)), EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)),
               EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)), EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)),
               EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)), EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)),
               EntryArray(stl_allocator<Entry, kMemDynamicArray>(label)), EntryArray(stl_allocator<Entry, kMemDynamicArray>(label))}
{
}

void AfterLoadQueue::Reserve(size_t count)
{
    // Any one queue may receive all the objects, so each gets room for the full count; queue 0 is
    // left to grow on demand.
    for (int queue = 1; queue < kQueueCount; ++queue)
        m_Queues[queue].reserve(count);
}

void AfterLoadQueue::Add(Object& object)
{
    const ClassID classID = object.GetClassID();
    m_Queues[GetAfterLoadQueueIndex(classID)].push_back(Entry{&object, object.GetInstanceID(), classID});
}

void AfterLoadQueue::RegisterObjectsInIDMap()
{
    // One lock spans all the queues, because the call in the loop is the unlocked variant.
    ObjectMapAutoLock lock;
    for (EntryArray& queue : m_Queues)
    {
        for (Entry& entry : queue)
            RegisterObjectUnlocked(entry.object);
    }
}

void AfterLoadQueue::InitializeSortedByID()
{
    for (EntryArray& queue : m_Queues)
    {
        // This reorders the queue itself, by ascending ID and without regard to script execution
        // order.
        std::sort(queue.begin(), queue.end(), [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
        for (const Entry& entry : queue)
        {
            if (Object* object = EntryObject(entry))
                object->InitializeAfterLoad(3);
        }
    }
}

void AfterLoadQueue::InitializeAll(int mode, bool checkConsistency)
{
    for (int index = 0; index < kQueueCount; ++index)
    {
        EntryArray& queue = m_Queues[index];
        if (index == 9 && queue.size() > 1)
        {
            struct Keyed
            {
                int order;
                Entry entry;
            };
            // Each order is fetched once, before sorting, so the comparator never calls the hook.
            dynamic_array<Keyed, kMemTempAlloc> keyed;
            keyed.reserve(queue.size());
            for (const Entry& entry : queue)
                keyed.push_back(Keyed{GetScriptExecutionOrder(entry.instanceID), entry});
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                if (a.order != b.order)
                    return a.order < b.order;
                // Equal orders run the higher ID first: (order 0, ID 10), (-5, 4), (0, 12) becomes
                // (-5, 4), (0, 12), (0, 10).
                return a.entry.instanceID > b.entry.instanceID;
            });
            for (size_t i = 0; i < keyed.size(); ++i)
                queue[i] = keyed[i].entry;
        }
        // The whole queue is checked before its first entry is initialised, but after all lower
        // queues have been.
        if (checkConsistency)
        {
            for (const Entry& entry : queue)
            {
                if (Object* object = EntryObject(entry))
                    object->CheckConsistency();
            }
        }
        for (const Entry& entry : queue)
        {
            if (Object* object = EntryObject(entry))
                object->InitializeAfterLoad(mode);
        }
    }
}

void AfterLoadQueue::Clear()
{
    for (int queue = 0; queue < kQueueCount; ++queue)
        Clear(queue);
}

void AfterLoadQueue::Clear(int queue)
{
    // Swapping with an empty array on the same allocator gives up the capacity as well as the
    // entries, so an earlier Reserve no longer holds.
    EntryArray empty(m_Queues[queue].get_allocator());
    m_Queues[queue].swap(empty);
}

size_t AfterLoadQueue::GetTotalCount() const
{
    // Entries whose object has since been destroyed still count.
    size_t total = 0;
    for (const EntryArray& queue : m_Queues)
        total += queue.size();
    return total;
}
