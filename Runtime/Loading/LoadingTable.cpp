/*
 * Implements an open-addressing hash map from instance ID to LoadingRecord in one flat array.
 * Lookups, insertions and removals share Probe; a removal leaves a marker so that longer probe
 * chains stay connected, and Rebuild copies the live records into a fresh array to resize it or
 * shed the markers. The bucket count stays a power of two and at least half the slots stay empty,
 * which lets a probe for an absent ID end.
 */
#include "Runtime/Loading/LoadingTable.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"

namespace
{
const uint32_t kNotFound = 0xFFFFFFFFu;

// A batch loads runs of consecutive even IDs: halving (a right rotation)
// keeps a run in neighbouring slots, so the probes of a batch and the walks
// over the table stay in cache instead of missing once per object.
inline uint32_t SlotHash(InstanceID id)
{
    // With 32 buckets, IDs 100, 102 and 104 halve to 50, 51 and 52 and land in slots 18, 19 and
    // 20.
    const uint32_t u = uint32_t(id);
    return (u >> 1) | (u << 31);
}

LoadingRecord* AllocateSlots(uint32_t count)
{
    LoadingRecord* slots = static_cast<LoadingRecord*>(VELMO_MALLOC(kMemManager, sizeof(LoadingRecord) * count));
    for (uint32_t i = 0; i < count; ++i)
        slots[i] = LoadingRecord{LoadingTable::kEmptyKey, nullptr, false, false};
    return slots;
}
}

LoadingTable::LoadingTable()
    : m_Slots(AllocateSlots(kMinBuckets))
    , m_BucketCount(kMinBuckets)
    , m_Count(0)
    , m_Used(0)
{
}

LoadingTable::~LoadingTable()
{
    VELMO_FREE(kMemManager, m_Slots);
}

uint32_t LoadingTable::Probe(InstanceID id, uint32_t* insertPos) const
{
    const uint32_t mask = m_BucketCount - 1;
    uint32_t index = SlotHash(id) & mask;
    uint32_t firstDeleted = kNotFound;
    for (uint32_t step = 1;; ++step)
    {
        const InstanceID key = m_Slots[index].instanceID;
        if (key == kEmptyKey)
        {
            // A marker is reused only after an empty slot has proved the ID absent; stopping at
            // the marker could store the ID twice.
            if (insertPos != nullptr)
                *insertPos = firstDeleted != kNotFound ? firstDeleted : index;
            return kNotFound;
        }
        if (key == kDeletedKey)
        {
            if (firstDeleted == kNotFound)
                firstDeleted = index;
        }
        else if (key == id)
            return index;
        // From slot 5 the probe visits 6, 8, 11, 15 and so on; in a power-of-two table these
        // growing steps reach every slot.
        index = (index + step) & mask;
    }
}

LoadingRecord* LoadingTable::Find(InstanceID id)
{
    if (m_Count == 0 || id == kEmptyKey || id == kDeletedKey)
        return nullptr;
    const uint32_t index = Probe(id, nullptr);
    return index != kNotFound ? &m_Slots[index] : nullptr;
}

LoadingRecord* LoadingTable::Insert(const LoadingRecord& record)
{
    // A live record under a reserved key would read as a free slot.
    if (record.instanceID == kEmptyKey || record.instanceID == kDeletedKey)
        return nullptr;
    uint32_t insertPos = 0;
    const uint32_t existing = Probe(record.instanceID, &insertPos);
    if (existing != kNotFound)
    {
        m_Slots[existing] = record;
        return &m_Slots[existing];
    }
    // Grown past half full (deleted markers count: they lengthen probes).
    if (2 * (m_Used + 1) > m_BucketCount)
    {
        // With 32 buckets and 16 used slots, 16 live records double the table, while 10 live ones
        // (2 * 11 = 22) keep 32 and only lose the 6 markers. The slots move, so the insert
        // position is probed again.
        uint32_t size = m_BucketCount;
        while (2 * (m_Count + 1) > size)
            size *= 2;
        if (size != m_BucketCount || m_Used != m_Count)
        {
            Rebuild(size); // larger, or the same size without the deleted markers
            Probe(record.instanceID, &insertPos);
        }
    }
    ++m_Changes;
    if (m_Slots[insertPos].instanceID != kDeletedKey)
        ++m_Used;
    m_Slots[insertPos] = record;
    ++m_Count;
    return &m_Slots[insertPos];
}

void LoadingTable::Remove(InstanceID id)
{
    LoadingRecord* record = Find(id);
    if (record == nullptr)
        return;
    *record = LoadingRecord{kDeletedKey, nullptr, false, false};
    --m_Count;
    ++m_Changes;
    // At 64 buckets, dropping to 12 records (60 < 64) shrinks to 32. This can also undo an earlier
    // Reserve.
    if (m_BucketCount > kMinBuckets && 5 * m_Count < m_BucketCount)
    {
        uint32_t size = m_BucketCount;
        while (size > kMinBuckets && 5 * m_Count < size)
            size /= 2;
        Rebuild(size);
    }
}

void LoadingTable::Reserve(uint32_t count)
{
    // An empty table asked for 100 records needs 2 * 101 = 202 slots and goes from 32 straight to
    // 256.
    uint32_t size = m_BucketCount;
    while (2 * (m_Count + count + 1) > size)
        size *= 2;
    if (size != m_BucketCount)
        Rebuild(size);
}

void LoadingTable::Clear()
{
    ++m_Changes;
    VELMO_FREE(kMemManager, m_Slots);
    m_Slots = AllocateSlots(kMinBuckets);
    m_BucketCount = kMinBuckets;
    m_Count = 0;
    m_Used = 0;
}

void LoadingTable::Rebuild(uint32_t bucketCount)
{
    ++m_Changes;
    LoadingRecord* oldSlots = m_Slots;
    const uint32_t oldCount = m_BucketCount;
    m_Slots = AllocateSlots(bucketCount);
    m_BucketCount = bucketCount;
    const uint32_t mask = bucketCount - 1;
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        const LoadingRecord& record = oldSlots[i];
        if (record.instanceID == kEmptyKey || record.instanceID == kDeletedKey)
            continue;
        uint32_t index = SlotHash(record.instanceID) & mask;
        for (uint32_t step = 1; m_Slots[index].instanceID != kEmptyKey; ++step)
            index = (index + step) & mask;
        m_Slots[index] = record;
    }
    VELMO_FREE(kMemManager, oldSlots);
    m_Used = m_Count;
}
