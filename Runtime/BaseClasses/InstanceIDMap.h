#pragma once
// The instance-ID map that resolves every live object by its InstanceID, the
// issue of run-time IDs, the object-map lock and the deletion routine.
//
// Locking: insertions, removals, run-time ID assignment with registration and
// the locked lookup take the object-map lock (recursive). Main-thread
// dereferences read the map without it: only the main thread changes the map.
#include "Runtime/BaseClasses/BaseClassesTypes.h"

// Jenkins' 32-bit integer hash; the home slot is the hash masked by the
// bucket count.
inline uint32_t HashInstanceID(InstanceID id)
{
    uint32_t h = static_cast<uint32_t>(id);
    h = (h + 0x7ED55D16u) + (h << 12);
    h = (h ^ 0xC761C23Cu) ^ (h >> 19);
    h = (h + 0x165667B1u) + (h << 5);
    h = (h + 0xD3A2646Cu) ^ (h << 9);
    h = (h + 0xFD7046C5u) + (h << 3);
    h = (h ^ 0xB55A4F09u) ^ (h >> 16);
    return h;
}

// Open-addressing hash table from InstanceID to Object*, probed with
// triangular steps. Keys -1 (empty) and -2 (deleted) are reserved; real IDs
// never take them. Not thread-safe by itself.
class InstanceIDMap
{
public:
    enum : InstanceID
    {
        kEmptyKey = -1,
        kDeletedKey = -2,
    };
    enum : uint32_t
    {
        kMinBuckets = 32,
        kInitialBuckets = 1u << 17,
    };

    struct Slot
    {
        InstanceID key;
        Object* object;
    };

    explicit InstanceIDMap(uint32_t bucketCount = kInitialBuckets);
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // An ID that is already present keeps its earlier object. Returns the
    // object the map holds for the ID afterwards (null when none).
    Object* Insert(InstanceID id, Object* object);
    // Starts loading the ID's home slot into the cache, ahead of an insert or
    // look-up in a batch (those are cache misses in a large table).
    void Prefetch(InstanceID id) const { __builtin_prefetch(&m_Slots[HashInstanceID(id) & (m_BucketCount - 1)]); }
    // Grows once for count more entries, instead of doubling repeatedly
    // while a batch is inserted.
    void Reserve(uint32_t count) { MakeRoom(count); }
    // Removing an unknown ID does nothing.
    void Remove(InstanceID id);
    Object* Find(InstanceID id) const;

    uint32_t GetBucketCount() const { return m_BucketCount; }
    uint32_t GetLiveCount() const { return m_ElementCount - m_DeletedCount; }
    uint32_t GetDeletedCount() const { return m_DeletedCount; }

    // Visits live entries in slot order. The callback must not change the map.
    template<class Visitor>
    void ForEach(Visitor&& visit) const
    {
        for (uint32_t i = 0; i < m_BucketCount; ++i)
        {
            if (m_Slots[i].key != kEmptyKey && m_Slots[i].key != kDeletedKey)
                visit(m_Slots[i].key, m_Slots[i].object);
        }
    }

private:
    // Slot of the key, or kNotFound; insertPos receives where it would go.
    uint32_t Probe(InstanceID id, uint32_t* insertPos) const;
    void MakeRoom(uint32_t delta);
    void Rebuild(uint32_t bucketCount);
    void SetThresholds();

    Slot* m_Slots;
    uint32_t m_BucketCount;
    uint32_t m_ElementCount; // live entries plus deleted markers
    uint32_t m_DeletedCount;
    uint32_t m_EnlargeThreshold;
    uint32_t m_ShrinkThreshold;
    bool m_ConsiderShrink;
};

// The process-wide map, created with the class registry.
InstanceIDMap* GetInstanceIDMap();
void CreateInstanceIDMap();
void DestroyInstanceIDMap();

// Object-map lock.
void LockObjectMap();
void UnlockObjectMap();
class ObjectMapAutoLock
{
public:
    ObjectMapAutoLock() { LockObjectMap(); }
    ~ObjectMapAutoLock() { UnlockObjectMap(); }
    ObjectMapAutoLock(const ObjectMapAutoLock&) = delete;
    ObjectMapAutoLock& operator=(const ObjectMapAutoLock&) = delete;
};

// Run-time IDs: -12, -14, -16, ... Takes no lock.
InstanceID GetNextRuntimeInstanceID();
// Lowers the run-time counter to floor when it is still above it (used once
// the global managers have loaded, with -10000).
void LowerRuntimeInstanceIDCounter(InstanceID floor);
// Restarts the counter at its process-start value. Only for the static
// initialiser that creates the map.
void ResetRuntimeInstanceIDCounter();

// Registering. Both return the object the map holds for the object's ID
// afterwards: the object itself, an earlier one under that ID, or null.
Object* RegisterObjectUnlocked(Object* object); // caller holds the lock
Object* InsertObject(Object* object);           // caller holds the lock
// The ID's map slot fetched into the cache ahead of a registration (caller holds the lock).
void PrefetchObjectSlotUnlocked(InstanceID id);
void InsertObjectLocked(Object* object);
// Room for count more objects, before a batch is registered (caller holds the lock).
void ReserveObjectsUnlocked(uint32_t count);

// Counts every removal from the process-wide map (and its destruction): while
// it stands still, every object found in the map earlier is still there.
uint64_t GetObjectMapRemovalCount();

// Looking up. Main-thread lookup without the lock; null for 0 and unknown IDs.
Object* FindObjectInMap(InstanceID id);
enum : int
{
    kFindObjectLockedLookup = 1,
};
// Bit 0 set: locked map lookup, then the persistence layer's read but not yet
// integrated objects; never loads. Bit 0 clear: the ordinary dereference.
Object* FindObjectThreadSafe(InstanceID id, int flags);
// The map holds an object for the ID, or the persistence layer can load one.
bool IsObjectAvailable(InstanceID id);
// Sets to 0 every ID the map already holds.
void ClearLoadedInstanceIDs(InstanceID* ids, int count);

// Deleting. Null does nothing.
void DeleteObject(Object* object);
void DestroySingleObject(Object* object); // makes a persistent object unpersistent first
void UnloadObjectByInstanceID(InstanceID id);
void DeleteObjectUnlocked(Object* object); // caller holds the lock
// First half of deletion, with the lock held: kind-2 callbacks, removal from
// the map, CleanupBeforeDestroy, instance ID 0, script object detached.
void PrepareObjectForDeletion(Object* object);
// Second half: destructor, then the memory freed under the header's label.
void DestroyObjectMemory(Object* object);

// While set, immediate destruction is refused (physics contacts, animation
// events and similar callbacks set it around their calls).
void SetImmediateDestructionDisallowed(int value);
int IsImmediateDestructionDisallowed();
