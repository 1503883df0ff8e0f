/*
 * Sorts objects by class into ten buckets and wakes them later, one bucket after another. Freshly
 * loaded objects go through Add, RegisterObjectsInIDMap and InitializeSortedByID; AwakeFromLoad
 * instead wakes what was added in one call and empties the queue. Waking one object may destroy
 * another that is still queued, so the stored pointer is not used by itself: the instance ID is
 * looked up again, unless the map is known to have lost nothing since registration.
 */
#include "Runtime/Loading/AwakeQueue.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Loading/LoadingHooks.h"

namespace
{
int GetExecutionOrder(InstanceID id)
{
    // An object that is gone, one that is no script behaviour and a missing hook all give 0, which
    // sorts between negative and positive orders.
    Object* object = FindObjectInMap(id);
    if (object == nullptr || !IsDerivedFrom(object->GetClassID(), kClassScriptBehaviour))
        return 0;
    int (*executionOrder)(Object&) = GetLoadingHooks().getScriptExecutionOrder;
    return executionOrder != nullptr ? executionOrder(*object) : 0;
}

bool ByID(const AwakeQueue::Entry& a, const AwakeQueue::Entry& b)
{
    return a.instanceID < b.instanceID;
}

// A loader's table hands its objects over in slot order, which for a batch of
// consecutive IDs is one ascending run, or two when the run wrapped round the
// table's end: those need a rotation, not a sort.
void SortByID(AwakeQueue::Bucket& bucket)
{
    auto split = std::is_sorted_until(bucket.begin(), bucket.end(), ByID);
    // An empty bucket also leaves here, so back and front below have an element to read.
    if (split == bucket.end())
        return;
    // The last ID must also be below the first for a rotation to be enough. 6 8 2 4 splits at 2,
    // and 4 is below 6, so rotating gives 2 4 6 8. 2 6 4 8 splits at 4, but 8 is above 2, so it is
    // sorted.
    if (std::is_sorted(split, bucket.end(), ByID) && ByID(bucket.back(), bucket.front()))
        std::rotate(bucket.begin(), split, bucket.end());
    else
        std::sort(bucket.begin(), bucket.end(), ByID);
}
}

AwakeQueue::AwakeQueue(MemoryLabel label)
    : m_Buckets{Bucket(Bucket::allocator_type(label)), Bucket(Bucket::allocator_type(label)),
                Bucket(Bucket::allocator_type(label)), Bucket(Bucket::allocator_type(label)),
                Bucket(Bucket::allocator_type(label)), Bucket(Bucket::allocator_type(label)),
                Bucket(Bucket::allocator_type(label)), Bucket(Bucket::allocator_type(label)),
                Bucket(Bucket::allocator_type(label)), Bucket(Bucket::allocator_type(label))}
{
    static_assert(kBucketCount == 10, "one initialiser per bucket");
}

// The order of the tests matters: the special kinds are tested before the general component test,
// which would otherwise claim those that are components too and put them in bucket 7. A class that
// matches nothing goes to bucket 2.
int AwakeQueue::GetBucketIndex(ClassID classID)
{
    if (classID == kClassAnimator)
        return 8;
    if (classID == kClassScriptBehaviour)
        return 9;
    if (classID == kClassEarlyAwakeAsset)
        return 1;
    if (classID == kClassRigidbody2D || classID == kClassRigidbody)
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

void AwakeQueue::Reserve(size_t count)
{
    // The mix of kinds is not known yet, so each of these buckets gets room for the full count;
    // Clear gives the memory back.
    for (int i = 1; i < kBucketCount; ++i)
        m_Buckets[i].reserve(count);
}

void AwakeQueue::Add(Object& object)
{
    const ClassID classID = object.GetClassID();
    // The new entry has not been through the map, so its pointer may not stand in for a look-up.
    m_RegisteredAsIs = false;
    m_Buckets[GetBucketIndex(classID)].push_back(Entry{&object, object.GetInstanceID(), classID});
}

size_t AwakeQueue::GetCount() const
{
    size_t count = 0;
    for (const Bucket& bucket : m_Buckets)
        count += bucket.size();
    return count;
}

void AwakeQueue::SortScriptBehaviours()
{
    Bucket& bucket = m_Buckets[9];
    if (bucket.size() < 2)
        return;
    // The execution order is fetched once per entry and kept beside it, since asking inside the
    // comparison would repeat the map look-up and the hook call many times.
    struct Keyed
    {
        int order;
        Entry entry;
    };
    dynamic_array<Keyed, kMemTempAlloc> keyed;
    keyed.reserve(bucket.size());
    for (const Entry& entry : bucket)
        keyed.push_back(Keyed{GetExecutionOrder(entry.instanceID), entry});
    // With order 0 for IDs 10 and 14 and order -5 for ID 12, the result is 12, 14, 10.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.entry.instanceID > b.entry.instanceID;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        bucket[i] = keyed[i].entry;
}

void AwakeQueue::RegisterObjectsInIDMap()
{
    // Each insert is a cache miss in a large map: the slot of an entry a
    // little further on is fetched while this one is inserted.
    const size_t kAhead = 16;
    ObjectMapAutoLock lock;
    ReserveObjectsUnlocked(uint32_t(GetCount()));
    bool asIs = true;
    for (const Bucket& bucket : m_Buckets)
    {
        const size_t count = bucket.size();
        for (size_t i = 0; i < count; ++i)
        {
            if (i + kAhead < count)
                PrefetchObjectSlotUnlocked(bucket[i + kAhead].instanceID);
            // Another object coming back means the entry's pointer is not what the map holds for
            // that ID. One such entry turns the shortcut off for the whole queue.
            if (RegisterObjectUnlocked(bucket[i].object) != bucket[i].object)
                asIs = false;
        }
    }
    m_RegisteredAsIs = asIs;
    // Read while the lock is still held, so a removal after registration shows up as a changed
    // count.
    m_RemovalsWhenRegistered = GetObjectMapRemovalCount();
}

void AwakeQueue::InitializeSortedByID()
{
    for (Bucket& bucket : m_Buckets)
    {
        SortByID(bucket);
        // The removal count is compared again for each entry, because the object woken just before
        // may have destroyed others. Nothing may be added to this bucket during the loop, as
        // growth would invalidate its iterators.
        for (const Entry& entry : bucket)
        {
            // Only the map: an object destroyed meanwhile must not be read
            // again. Nothing left the map since the entries were registered
            // as they are: the look-up would give the entry's object.
            Object* object = m_RegisteredAsIs && GetObjectMapRemovalCount() == m_RemovalsWhenRegistered ? entry.object
                                                                                                       : FindObjectInMap(entry.instanceID);
            if (object != nullptr)
                object->InitializeAfterLoad(kAwakeFromLoad);
        }
    }
}

void AwakeQueue::AwakeFromLoad(AwakeFromLoadMode mode, bool checkConsistency)
{
    // Script orders are read before the first object wakes, so nothing done while waking changes
    // the sequence of bucket 9.
    SortScriptBehaviours();
    for (int i = 0; i < kBucketCount; ++i)
    {
        const Bucket& bucket = m_Buckets[i];
        if (checkConsistency)
        {
            for (size_t j = 0; j < bucket.size(); ++j)
            {
                if (Object* object = FindObjectInMap(bucket[j].instanceID))
                    object->CheckConsistency();
            }
        }
        for (size_t j = 0; j < bucket.size(); ++j)
        {
            // An object destroyed since it was queued is skipped.
            if (Object* object = FindObjectInMap(bucket[j].instanceID))
                object->InitializeAfterLoad(mode);
        }
    }
    Clear();
}

void AwakeQueue::Clear()
{
    m_RegisteredAsIs = false;
    for (Bucket& bucket : m_Buckets)
    {
        bucket.clear();
        // clear alone would keep the capacity that Reserve set aside.
        bucket.shrink_to_fit();
    }
}
