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
    Object* object = FindObjectInMap(id);
    if (object == nullptr || !IsDerivedFrom(object->GetClassID(), kClassScriptBehaviour))
        return 0;
    int (*executionOrder)(Object&) = GetLoadingHooks().getScriptExecutionOrder;
    return executionOrder != nullptr ? executionOrder(*object) : 0;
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
    for (int i = 1; i < kBucketCount; ++i)
        m_Buckets[i].reserve(count);
}

void AwakeQueue::Add(Object& object)
{
    const ClassID classID = object.GetClassID();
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
    struct Keyed
    {
        int order;
        Entry entry;
    };
    dynamic_array<Keyed, kMemTempAlloc> keyed;
    keyed.reserve(bucket.size());
    for (const Entry& entry : bucket)
        keyed.push_back(Keyed{GetExecutionOrder(entry.instanceID), entry});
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
    ObjectMapAutoLock lock;
    ReserveObjectsUnlocked(uint32_t(GetCount()));
    for (const Bucket& bucket : m_Buckets)
    {
        for (const Entry& entry : bucket)
            RegisterObjectUnlocked(entry.object);
    }
}

void AwakeQueue::InitializeSortedByID()
{
    for (Bucket& bucket : m_Buckets)
    {
        std::sort(bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
        for (const Entry& entry : bucket)
        {
            // Only the map: an object destroyed meanwhile must not be read again.
            if (Object* object = FindObjectInMap(entry.instanceID))
                object->InitializeAfterLoad(kAwakeFromLoad);
        }
    }
}

void AwakeQueue::AwakeFromLoad(AwakeFromLoadMode mode, bool checkConsistency)
{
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
    for (Bucket& bucket : m_Buckets)
    {
        bucket.clear();
        bucket.shrink_to_fit();
    }
}
