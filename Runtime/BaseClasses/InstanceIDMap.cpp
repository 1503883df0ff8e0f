/*
 * Implements the table that turns an instance ID into a live object, and builds registration,
 * lookup and deletion on it. Objects enter through InsertObject and leave through
 * PrepareObjectForDeletion, which unlinks an object before DestroyObjectMemory frees it. The table
 * counts deleted markers as occupied until an insert reuses them or a rebuild drops them, and
 * resizes in MakeRoom, ahead of inserts, not while removing. The map, its mutex, the run-time ID
 * counter and the removal count are process-wide, and changes to the map belong under the
 * object-map lock.
 */
#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <atomic>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/ObjectEventsInternal.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Cannot clash with a slot index, since the largest power of two a uint32_t bucket count can hold
// is 2^31.
const uint32_t kNotFound = 0xFFFFFFFFu;

// Removals from any map; read by the main thread without the lock.
std::atomic<uint64_t> gRemovalCount{0};

// Smallest power of two, at least the minimum, with count < size * 0.5.
uint32_t SmallestSizeHolding(uint32_t count)
{
    uint32_t size = InstanceIDMap::kMinBuckets;
    // The comparison is strict: a count of 15 gives 32 buckets, but 16 gives 64, as 16 is not
    // below 16.
    while (!(static_cast<double>(count) < static_cast<double>(size) * 0.5))
        size *= 2;
    return size;
}

InstanceIDMap::Slot* AllocateSlots(uint32_t count)
{
    InstanceIDMap::Slot* slots = static_cast<InstanceIDMap::Slot*>(VELMO_MALLOC(kMemSTL, sizeof(InstanceIDMap::Slot) * count));
    if (slots == nullptr)
        return nullptr;
    // Every key has to be written: the empty key is -1, so even zero-filled memory would read as
    // entries for ID 0.
    for (uint32_t i = 0; i < count; ++i)
        slots[i] = InstanceIDMap::Slot{InstanceIDMap::kEmptyKey, nullptr};
    return slots;
}
}

InstanceIDMap::InstanceIDMap(uint32_t bucketCount)
    : m_Slots(nullptr)
    , m_BucketCount(kMinBuckets)
    , m_ElementCount(0)
    , m_DeletedCount(0)
    , m_ConsiderShrink(false)
{
    // Rounds up to a power of two, which the index mask in Probe relies on: 100 becomes 128, and
    // 10 stays at 32.
    while (m_BucketCount < bucketCount)
        m_BucketCount *= 2;
    m_Slots = AllocateSlots(m_BucketCount);
    if (m_Slots == nullptr)
    {
        // Out of memory (reported): start with the smallest table instead.
        m_BucketCount = kMinBuckets;
        m_Slots = AllocateSlots(m_BucketCount);
    }
    SetThresholds();
}

InstanceIDMap::~InstanceIDMap()
{
    VELMO_FREE(kMemSTL, m_Slots);
}

void InstanceIDMap::SetThresholds()
{
    // For 32 buckets the limits are 16 and 6 (6.4 truncated); for the initial 131072 they are
    // 65536 and 26214.
    m_EnlargeThreshold = static_cast<uint32_t>(static_cast<float>(m_BucketCount) * 0.5f);
    m_ShrinkThreshold = static_cast<uint32_t>(static_cast<float>(m_BucketCount) * 0.2f);
}

uint32_t InstanceIDMap::Probe(InstanceID id, uint32_t* insertPos) const
{
    const uint32_t mask = m_BucketCount - 1;
    uint32_t index = HashInstanceID(id) & mask;
    // A deleted marker does not end the search, since the ID may sit further along the chain. The
    // first one is remembered so that an insert can reuse it.
    uint32_t firstDeleted = kNotFound;
    // Triangular steps (1, 3, 6, 10, ... from home) visit every slot of a
    // power-of-two table, and the load limit keeps empty slots around.
    for (uint32_t step = 1;; ++step)
    {
        const InstanceID key = m_Slots[index].key;
        if (key == kEmptyKey)
        {
            if (insertPos != nullptr)
                *insertPos = firstDeleted != kNotFound ? firstDeleted : index;
            return kNotFound;
        }
        if (m_DeletedCount != 0 && key == kDeletedKey)
        {
            if (firstDeleted == kNotFound)
                firstDeleted = index;
        }
        else if (key == id)
        {
            return index;
        }
        // The step grows after each move, so with 32 buckets and home slot 5 the probe looks at 5,
        // 6, 8, 11, 15 and so on, wrapping through the mask.
        index = (index + step) & mask;
    }
}

Object* InstanceIDMap::Find(InstanceID id) const
{
    if (m_ElementCount == m_DeletedCount)
        return nullptr;
    const uint32_t index = Probe(id, nullptr);
    return index != kNotFound ? m_Slots[index].object : nullptr;
}

Object* InstanceIDMap::Insert(InstanceID id, Object* object)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return nullptr;
    // Has to come before the probe: a rebuild replaces the slot array and would make a position
    // found earlier meaningless.
    MakeRoom(1);
    // Only when growing failed for lack of memory: a full table has no
    // empty slot to end a probe.
    if (m_ElementCount + 1 >= m_BucketCount)
    {
        ErrorString("InstanceIDMap: out of memory, object not registered");
        // An ID registered earlier still yields its object here; a new one yields null.
        return Find(id);
    }
    uint32_t insertPos = 0;
    const uint32_t found = Probe(id, &insertPos);
    if (found != kNotFound)
        return m_Slots[found].object;
    // A reused marker is already part of m_ElementCount, so just the deleted count drops. The live
    // count, their difference, rises by one in both branches.
    if (m_Slots[insertPos].key == kDeletedKey)
        --m_DeletedCount;
    else
        ++m_ElementCount;
    m_Slots[insertPos] = Slot{id, object};
    return object;
}

void InstanceIDMap::Remove(InstanceID id)
{
    if (m_ElementCount == m_DeletedCount)
        return;
    const uint32_t index = Probe(id, nullptr);
    if (index == kNotFound)
        return;
    // Marked deleted rather than empty, because an empty slot would end the probe for other IDs
    // that were placed beyond this one. m_ElementCount stays as it is, since it includes markers.
    m_Slots[index] = Slot{kDeletedKey, nullptr};
    ++m_DeletedCount;
    gRemovalCount.fetch_add(1, std::memory_order_relaxed);
    m_ConsiderShrink = true;
}

void InstanceIDMap::MakeRoom(uint32_t delta)
{
    if (m_ConsiderShrink)
    {
        const uint32_t live = GetLiveCount();
        if (live < m_ShrinkThreshold && m_BucketCount > kMinBuckets)
        {
            // With 50 live entries in 1024 buckets, below the limit of 204, the size goes 512,
            // 256, 128 and stops there, as 50 is not below 25.6.
            uint32_t size = m_BucketCount / 2;
            while (size > kMinBuckets && static_cast<float>(live) < static_cast<float>(size) * 0.2f)
                size /= 2;
            Rebuild(size);
        }
        m_ConsiderShrink = false;
    }
    if (m_ElementCount + delta <= m_EnlargeThreshold)
        return;
    if (SmallestSizeHolding(m_ElementCount + delta) <= m_BucketCount)
        return;
    // Sized by live entries alone, so the rebuild may keep the present size and just drop markers:
    // in 32 buckets with 6 live entries and 10 markers, one more makes 17, above the limit of 16,
    // yet 7 entries still fit 32.
    Rebuild(SmallestSizeHolding(GetLiveCount() + delta));
}

void InstanceIDMap::Rebuild(uint32_t bucketCount)
{
    Slot* newSlots = AllocateSlots(bucketCount);
    if (newSlots == nullptr)
        return; // out of memory (reported): keep the current table
    Slot* oldSlots = m_Slots;
    const uint32_t oldCount = m_BucketCount;
    m_Slots = newSlots;
    m_BucketCount = bucketCount;
    SetThresholds();

    const uint32_t mask = bucketCount - 1;
    uint32_t live = 0;
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        const Slot& slot = oldSlots[i];
        if (slot.key == kEmptyKey || slot.key == kDeletedKey)
            continue;
        // The new table has no markers and the old keys are unique, so the first empty slot is
        // right without comparing keys.
        uint32_t index = HashInstanceID(slot.key) & mask;
        for (uint32_t step = 1; m_Slots[index].key != kEmptyKey; ++step)
            index = (index + step) & mask;
        m_Slots[index] = slot;
        ++live;
    }
    VELMO_FREE(kMemSTL, oldSlots);
    m_ElementCount = live;
    m_DeletedCount = 0;
}

// ---------------------------------------------------------------------------
// Process-wide map, lock and ID counter

namespace
{
InstanceIDMap* gInstanceIDMap = nullptr;

// Run-time IDs count down from here in steps of 2; the first one is -12.
const InstanceID kRuntimeCounterStart = -10;
std::atomic<InstanceID> gRuntimeCounter{kRuntimeCounterStart};

int gImmediateDestructionDisallowed = 0;

// Built on first use, which is before any object exists, and never destroyed:
// objects may be deleted from static clean-ups late in shutdown.
Mutex& ObjectMapMutex()
{
    static Mutex* mutex = new (VELMO_MALLOC(kMemManager, sizeof(Mutex))) Mutex();
    return *mutex;
}

InstanceIDMap& Map()
{
    if (gInstanceIDMap == nullptr)
        CreateInstanceIDMap();
    return *gInstanceIDMap;
}

bool IsValidKey(InstanceID id, const char* caller)
{
    // 0 is refused here because the map itself rejects just its two reserved keys.
    VELMO_CHECK_OR_RETURN(id != 0 && id != InstanceIDMap::kEmptyKey && id != InstanceIDMap::kDeletedKey, false,
                          "%s: an object cannot be registered under instance ID %d", caller, id);
    return true;
}
}

InstanceIDMap* GetInstanceIDMap()
{
    return gInstanceIDMap;
}

void CreateInstanceIDMap()
{
    if (gInstanceIDMap == nullptr)
        gInstanceIDMap = VELMO_NEW(InstanceIDMap, kMemBaseObject)();
}

void DestroyInstanceIDMap()
{
    // Counted like a removal, so a caller that compares the count before reusing a found pointer
    // sees a change.
    gRemovalCount.fetch_add(1, std::memory_order_relaxed);
    VELMO_DELETE(gInstanceIDMap, kMemBaseObject);
    gInstanceIDMap = nullptr;
}

void LockObjectMap()
{
    ObjectMapMutex().Lock();
}

void UnlockObjectMap()
{
    ObjectMapMutex().Unlock();
}

InstanceID GetNextRuntimeInstanceID()
{
    // fetch_sub returns the old value, so the first call reads -10 and yields -12. The step is
    // atomic, so concurrent callers get different IDs.
    return gRuntimeCounter.fetch_sub(2, std::memory_order_relaxed) - 2;
}

void LowerRuntimeInstanceIDCounter(InstanceID floor)
{
    InstanceID current = gRuntimeCounter.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the test is repeated on the newest value. With floor
    // -10000 the next ID is -10002, while a counter already at -12000 is left alone.
    while (current > floor && !gRuntimeCounter.compare_exchange_weak(current, floor, std::memory_order_relaxed))
    {
    }
}

void ResetRuntimeInstanceIDCounter()
{
    gRuntimeCounter.store(kRuntimeCounterStart, std::memory_order_relaxed);
}

Object* RegisterObjectUnlocked(Object* object)
{
    // Stored before the insert, so an object found through the map already carries its class ID.
    object->SetClassIDInternal(object->GetClassIDVirtual());
    return InsertObject(object);
}

Object* InsertObject(Object* object)
{
    if (!IsValidKey(object->GetInstanceID(), "InsertObject"))
        return nullptr;
    return Map().Insert(object->GetInstanceID(), object);
}

void PrefetchObjectSlotUnlocked(InstanceID id)
{
    // The home slot depends on the current bucket count, so reserve first; a rebuild after the
    // prefetch makes it useless.
    if (gInstanceIDMap != nullptr)
        gInstanceIDMap->Prefetch(id);
}

uint64_t GetObjectMapRemovalCount()
{
    return gRemovalCount.load(std::memory_order_relaxed);
}

void ReserveObjectsUnlocked(uint32_t count)
{
    Map().Reserve(count);
}

void InsertObjectLocked(Object* object)
{
    ObjectMapAutoLock lock;
    // The result is dropped, so a caller that must know whether an earlier object kept the ID
    // needs InsertObject under its own lock.
    InsertObject(object);
}

Object* FindObjectInMap(InstanceID id)
{
    if (id == 0 || gInstanceIDMap == nullptr)
        return nullptr;
    return gInstanceIDMap->Find(id);
}

Object* FindObjectThreadSafe(InstanceID id, int flags)
{
    if ((flags & kFindObjectLockedLookup) == 0)
        return DereferenceInstanceID(id);
    if (id == 0)
        return nullptr;
    Object* object;
    {
        ObjectMapAutoLock lock;
        object = FindObjectInMap(id);
    }
    // Asked after the map lock is released: the persistence lock comes first
    // in the lock order.
    PersistentObjectServices* services = GetPersistentObjectServices();
    if (object == nullptr && services != nullptr)
        object = services->FindReadButNotIntegrated(id);
    return object;
}

bool IsObjectAvailable(InstanceID id)
{
    if (FindObjectInMap(id) != nullptr)
        return true;
    PersistentObjectServices* services = GetPersistentObjectServices();
    return id != 0 && services != nullptr && services->IsInstanceIDLoadable(id);
}

void ClearLoadedInstanceIDs(InstanceID* ids, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (FindObjectInMap(ids[i]) != nullptr)
            ids[i] = 0;
    }
}

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    ObjectMapAutoLock lock;
    DeleteObjectUnlocked(object);
}

void DestroySingleObject(Object* object)
{
    if (object == nullptr)
        return;
    PersistentObjectServices* services = GetPersistentObjectServices();
    // Done while the object still has its ID; deletion resets that to 0.
    if (object->IsPersistent() && services != nullptr)
        services->MakeObjectUnpersistent(object->GetInstanceID(), true);
    DeleteObject(object);
}

void UnloadObjectByInstanceID(InstanceID id)
{
    PersistentObjectServices* services = GetPersistentObjectServices();
    if (services != nullptr)
        services->MakeObjectUnpersistent(id, false);
    // An ID with no object in memory gives null here, which DeleteObject ignores.
    DeleteObject(FindObjectInMap(id));
}

void DeleteObjectUnlocked(Object* object)
{
    if (object == nullptr)
        return;
    PrepareObjectForDeletion(object);
    DestroyObjectMemory(object);
}

void PrepareObjectForDeletion(Object* object)
{
    // The lock is recursive, so this is fine when DeleteObject already holds it.
    ObjectMapAutoLock lock;
    if (object->m_EventList != nullptr)
    {
        // Callbacks run first, while the object can still be found under its ID.
        Object::InvokeEventCallbacks(object, kWillDestroyEvent);
        object->ReleaseEventCallbacks();
    }
    if (gInstanceIDMap != nullptr)
        gInstanceIDMap->Remove(object->GetInstanceID());
    object->CleanupBeforeDestroy();
    object->SetInstanceIDInternal(0);
    if (ScriptingObject* scriptObject = object->GetScriptObject())
    {
        const ObjectScriptingHooks& hooks = GetObjectScriptingHooks();
        if (hooks.setInstanceID != nullptr)
            hooks.setInstanceID(scriptObject, 0);
        object->SetScriptObject(nullptr);
    }
}

void DestroyObjectMemory(Object* object)
{
    if (object == nullptr)
        return;
    // Read before the destructor runs, because the object cannot be asked for it afterwards.
    const MemoryLabel label = object->GetMemoryLabel();
    object->~Object();
    FreeWithLabel(object, label);
}

void SetImmediateDestructionDisallowed(int value)
{
    // Overwrites rather than counts, so nested users have to save the earlier value and put it
    // back.
    gImmediateDestructionDisallowed = value;
}

int IsImmediateDestructionDisallowed()
{
    return gImmediateDestructionDisallowed;
}
