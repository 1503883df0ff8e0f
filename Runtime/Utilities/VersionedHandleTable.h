#pragma once
// Hands out 32-bit handles of a 24-bit index and an 8-bit version; a stale
// handle to a freed or reused entry fails IsValid. Handle 0 is never valid.
// No lock: each table belongs to one thread. Allocation, release and checks
// are constant time; the table grows by one entry when none is free and never
// shrinks.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class VersionedHandleTable
{
public:
    enum : uint32_t
    {
        kIndexMask = 0x00FFFFFF,
        kVersionShift = 24,
        kMaxEntries = 0x01000000, // entry 0 reserved: 16,777,215 usable
    };

    explicit VersionedHandleTable(MemoryLabel label = kMemDynamicArray);

    // 0 (and an error) only when every index is in use or retired.
    uint32_t AllocateHandle();
    uint32_t AllocateIndex() { return AllocateHandle() & kIndexMask; }

    // Refuse (false, with an error) a handle or index that is not allocated,
    // so a double or stale free cannot corrupt the free list.
    bool FreeHandle(uint32_t handle);
    bool FreeIndex(uint32_t index);
    // Frees every allocated entry; entries freed last are reused first.
    void FreeAll();

    bool IsValid(uint32_t handle) const;
    bool IsIndexAllocated(uint32_t index) const;

    static uint32_t GetIndex(uint32_t handle) { return handle & kIndexMask; }
    static uint32_t GetVersion(uint32_t handle) { return handle >> kVersionShift; }
    uint32_t GetEntryCount() const { return uint32_t(m_Entries.size()); }

private:
    void Release(uint32_t index);

    // Allocated: low 24 bits hold the entry's own index. Free: the next free
    // index (the entry count ends the list). Retired: index 0, never reused.
    dynamic_array<uint32_t, kMemDynamicArray> m_Entries;
    uint32_t m_FreeHead;
};
