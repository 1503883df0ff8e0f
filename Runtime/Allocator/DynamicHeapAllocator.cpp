/*
 * Serves blocks from TLSF pools or straight from the system, and finds a block's owner again from
 * its address alone. The public calls take the mutex when locking is on and leave the work to
 * AllocateLocked and DeallocateLocked; Reallocate combines the two when a block has to move. Pool
 * and direct records hang on linked lists and also in one sorted range table, and both must change
 * together under the mutex. Helpers lock again while a caller may already hold the mutex, so it
 * has to be recursive. Errors are reported after unlocking, because the log may allocate here.
 */
#include "Runtime/Allocator/DynamicHeapAllocator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/AllocationHeader.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Base/BaseConsole.h"
#include "Runtime/Base/BaseLog.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/TLSF/Tlsf.h"

// Describes one pool. The record is a separate system allocation, so it stays readable after the
// pool memory is freed and must be freed itself.
template<typename LLAlloc>
struct DynamicHeapAllocator<LLAlloc>::PoolRecord
{
    PoolRecord* previous;
    PoolRecord* next;
    tlsf::Handle tlsf;
    char* memory;
    // Bytes really obtained, which can be less than m_PoolSize when CreatePool had to settle for a
    // smaller pool.
    size_t size;
    // Raised by AllocateLocked and lowered by DeallocateLocked, which releases the pool at zero. A
    // reallocation inside the pool leaves it alone.
    uint32_t liveAllocations;
    bool small; // on the small-pool list
};

// Describes one block taken directly from the system. The caller holds the aligned address in
// block, while raw is the address that must go back to the system.
template<typename LLAlloc>
struct DynamicHeapAllocator<LLAlloc>::DirectBlock
{
    DirectBlock* next;
    DirectBlock* previous;
    void* raw;
    void* block;
    size_t bytes; // obtained from the system
    size_t size;  // requested
};

namespace
{

void ReportHeapSizeOverflow()
{
    BaseLogMessage("Size overflow in allocator.", "", __LINE__, kLogModeError | kLogModeFatal);
}
} // namespace

template<typename LLAlloc>
DynamicHeapAllocator<LLAlloc>::DynamicHeapAllocator(size_t poolSize, size_t splitSize, bool useLocking, const char* name)
    : BaseAllocator(name)
    , m_SplitSize(splitSize)
    , m_UseLocking(useLocking)
    , m_PoolSize(poolSize)
{
}

template<typename LLAlloc>
DynamicHeapAllocator<LLAlloc>::~DynamicHeapAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    ReleaseAll();
}

// Frees pools whole, without looking at blocks still in use, so pointers into them are dead
// afterwards. Each next link is read before the record holding it is freed.
template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::ReleaseAll()
{
    for (PoolList* list : {&m_SmallPools, &m_LargePools})
    {
        while (PoolRecord* pool = list->first)
        {
            list->first = pool->next;
            tlsf::Destroy(pool->tlsf);
            LLAlloc::Free(pool->memory);
            LLAlloc::Free(pool);
        }
        list->last = nullptr;
    }
    while (DirectBlock* direct = m_DirectBlocks)
    {
        m_DirectBlocks = direct->next;
        LLAlloc::Free(direct->raw);
        LLAlloc::Free(direct);
    }
    LLAlloc::Free(m_Ranges);
    m_Ranges = nullptr;
    m_RangeCount = m_RangeCapacity = 0;
}

// Inserts a range so that the table stays sorted by begin, which the binary search relies on;
// ranges must not overlap. The table starts at 64 entries and doubles when full. On false nothing
// has been recorded, and the caller must give up the memory it wanted to register.
template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::AddRange(uintptr_t begin, uintptr_t end, void* record, bool isPool)
{
    if (m_RangeCount == m_RangeCapacity)
    {
        size_t capacity = m_RangeCapacity == 0 ? 64 : m_RangeCapacity * 2;
        Range* grown = static_cast<Range*>(LLAlloc::Realloc(m_Ranges, capacity * sizeof(Range)));
        if (grown == nullptr)
            return false;
        m_Ranges = grown;
        m_RangeCapacity = capacity;
    }
    size_t at = m_RangeCount;
    while (at > 0 && m_Ranges[at - 1].begin > begin)
        --at;
    std::memmove(m_Ranges + at + 1, m_Ranges + at, (m_RangeCount - at) * sizeof(Range));
    m_Ranges[at] = Range{begin, end, record, isPool};
    ++m_RangeCount;
    return true;
}

// Removes only a range that starts exactly at the address. An address in the middle of a range
// changes nothing.
template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::RemoveRange(uintptr_t begin)
{
    const Range* found = FindRange(begin);
    if (found == nullptr || found->begin != begin)
        return;
    size_t at = size_t(found - m_Ranges);
    std::memmove(m_Ranges + at, m_Ranges + at + 1, (m_RangeCount - at - 1) * sizeof(Range));
    --m_RangeCount;
}

template<typename LLAlloc>
const typename DynamicHeapAllocator<LLAlloc>::Range* DynamicHeapAllocator<LLAlloc>::FindRange(uintptr_t address) const
{
    // The last range starting at or below the address.
    size_t low = 0;
    // Afterwards low is the number of ranges starting at or below the address, so the candidate is
    // low - 1. With ranges 100-200 and 300-400, address 250 ends with low = 1 and is refused
    // because 250 is past the first range's end. The end itself is outside the range.
    size_t high = m_RangeCount;
    while (low < high)
    {
        size_t middle = (low + high) / 2;
        if (m_Ranges[middle].begin <= address)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0 || address >= m_Ranges[low - 1].end)
        return nullptr;
    return &m_Ranges[low - 1];
}

template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Lock() const
{
    m_Mutex.Lock();
}

template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Unlock() const
{
    m_Mutex.Unlock();
}

// Without locking, the main thread may read the table unlocked only because it is expected to be
// the one changing it. Other threads lock, which is why list and table changes lock in both modes.
template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::NeedsQueryLock() const
{
    return m_UseLocking || !IsMainThread();
}

template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::RoundRequestSize(size_t size, size_t alignment, size_t& rounded)
{
    if (__builtin_add_overflow(size, alignment - 1, &rounded))
        return false;
    rounded &= ~(alignment - 1);
    // Worked example: 5000 bytes at alignment 16 first become 5008. The highest set bit is 12, so
    // the mask is 127 and the result is 5120, the next multiple of 128. Above 32 the bit is at
    // least 5, so the shift cannot go negative.
    if (rounded > 32)
    {
        int bit = 63 - __builtin_clzll(rounded);
        size_t mask = (size_t(1) << (bit - 5)) - 1;
        if (__builtin_add_overflow(rounded, mask, &rounded))
            return false;
        rounded &= ~mask;
    }
    return true;
}

// A null previous or next marks an end of the list, in which case the list's own first or last is
// moved instead of a neighbour's link. The caller holds the mutex.
template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Unlink(PoolList& list, PoolRecord* pool)
{
    (pool->previous ? pool->previous->next : list.first) = pool->next;
    (pool->next ? pool->next->previous : list.last) = pool->previous;
    pool->previous = pool->next = nullptr;
}

// The front pool is the one AllocateLocked tries first. In an empty list the pool becomes last as
// well.
template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::PushFront(PoolList& list, PoolRecord* pool)
{
    pool->previous = nullptr;
    pool->next = list.first;
    (list.first ? list.first->previous : list.last) = pool;
    list.first = pool;
}

template<typename LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::TryPool(PoolRecord* pool, size_t rounded, int alignment)
{
    return tlsf::Memalign(pool->tlsf, size_t(alignment), rounded);
}

template<typename LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::PoolRecord* DynamicHeapAllocator<LLAlloc>::CreatePool(PoolList& list, size_t size)
{
    size_t bytes = m_PoolSize;
    char* memory = nullptr;
    // Halves the pool size while the system refuses, but stops once a pool would be no more than
    // twice the request. With 16 MB pools and a 1 MB request it tries 16, 8 and 4 MB, then gives
    // up.
    while ((memory = static_cast<char*>(LLAlloc::Malloc(bytes))) == nullptr)
    {
        bytes /= 2;
        if (bytes <= 2 * size)
            return nullptr;
    }
    PoolRecord* pool = static_cast<PoolRecord*>(LLAlloc::Malloc(sizeof(PoolRecord)));
    tlsf::Handle handle = pool != nullptr ? tlsf::CreateWithPool(memory, bytes) : nullptr;
    Mutex::AutoLock lock(m_Mutex);
    if (handle == nullptr || !AddRange(uintptr_t(memory), uintptr_t(memory) + bytes, pool, true))
    {
        LLAlloc::Free(pool);
        LLAlloc::Free(memory);
        return nullptr;
    }
    pool->tlsf = handle;
    pool->memory = memory;
    pool->size = bytes;
    pool->liveAllocations = 0;
    // FindPool reads this to name the list a pool must be unlinked from.
    pool->small = &list == &m_SmallPools;
    Bump(m_ReservedBytes, int64_t(bytes));
    PushFront(list, pool);
    return pool;
}

template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::ReleasePool(PoolList& list, PoolRecord* pool)
{
    {
        // The pool leaves the list and the table before its memory is freed, so a locked query
        // from another thread cannot find a pool that is being destroyed.
        Mutex::AutoLock lock(m_Mutex);
        Unlink(list, pool);
        RemoveRange(uintptr_t(pool->memory));
    }
    tlsf::Destroy(pool->tlsf);
    LLAlloc::Free(pool->memory);
    Bump(m_ReservedBytes, -int64_t(pool->size));
    LLAlloc::Free(pool);
}

// An address anywhere inside the pool matches, whether or not it lies in a block in use.
template<typename LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::PoolRecord* DynamicHeapAllocator<LLAlloc>::FindPool(const void* block, PoolList** list) const
{
    const Range* range = FindRange(uintptr_t(block));
    if (range == nullptr || !range->isPool)
        return nullptr;
    PoolRecord* pool = static_cast<PoolRecord*>(range->record);
    if (list != nullptr)
        *list = const_cast<PoolList*>(pool->small ? &m_SmallPools : &m_LargePools);
    return pool;
}

// Unlike a pool, a direct block is found only by its exact start address.
template<typename LLAlloc>
typename DynamicHeapAllocator<LLAlloc>::DirectBlock* DynamicHeapAllocator<LLAlloc>::FindDirect(const void* block) const
{
    const Range* range = FindRange(uintptr_t(block));
    if (range == nullptr || range->isPool || range->begin != uintptr_t(block))
        return nullptr;
    return static_cast<DirectBlock*>(range->record);
}

template<typename LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::AllocateLocked(size_t size, int alignment, bool& sizeOverflow)
{
    size_t rounded;
    if (!RoundRequestSize(size, size_t(alignment), rounded))
    {
        sizeOverflow = true;
        return nullptr;
    }
    // The list is chosen by the rounded size, while the limits below compare the requested size.
    PoolList& list = rounded < m_SplitSize ? m_SmallPools : m_LargePools;
    PoolRecord* pool = nullptr;
    void* block = nullptr;
    if (size < m_PoolSize)
    {
        // With 16 MB pools, a 1 MB request tries the front pool, then the others, then a new pool.
        // A 6 MB request tries only the front pool and otherwise becomes a direct block, as do
        // requests of 16 MB and more.
        if (list.first != nullptr && (block = TryPool(list.first, rounded, alignment)) != nullptr)
            pool = list.first;
        else if (size < m_PoolSize / 4)
        {
            // Walks from the back and stops before the front pool, which has just failed. The pool
            // that succeeds moves to the front, so the next request finds it at once.
            for (PoolRecord* candidate = list.last; candidate != nullptr && candidate != list.first; candidate = candidate->previous)
            {
                if ((block = TryPool(candidate, rounded, alignment)) != nullptr)
                {
                    pool = candidate;
                    Mutex::AutoLock lock(m_Mutex);
                    Unlink(list, pool);
                    PushFront(list, pool);
                    break;
                }
            }
            if (block == nullptr && 2 * size < m_PoolSize)
            {
                pool = CreatePool(list, size);
                if (pool != nullptr)
                    block = TryPool(pool, rounded, alignment);
            }
        }
    }
    if (block != nullptr)
    {
        ++pool->liveAllocations;
        // Pool blocks are counted by their TLSF size, not the requested one; DeallocateLocked
        // subtracts the same measure.
        Bump(m_AllocatedBytes, int64_t(tlsf::BlockSize(block)));
        Bump(m_NumAllocations, 1);
        UpdatePeak();
        return block;
    }

    // Direct system block, retried a few times while the system is short.
    size_t bytes;
    // Leaves room for the header and for moving the block up to the alignment, at most 15 bytes at
    // alignment 16. The sum can wrap for huge sizes, which is reported as an overflow and not as
    // lack of memory.
    if (__builtin_add_overflow(size, size_t(alignment) - 1 + AllocationHeader::kSize, &bytes))
    {
        sizeOverflow = true;
        return nullptr;
    }
    void* raw = nullptr;
    // Five attempts, with waits of 0.05, 0.10, 0.15 and 0.20 between them. The lock is taken again
    // on both ways out of a failed attempt because the caller will unlock, and no pool or block
    // looked up before the wait is used after it.
    for (int attempt = 1;; ++attempt)
    {
        raw = LLAlloc::Malloc(bytes);
        if (raw != nullptr)
            break;
        // The console writer may allocate from this heap on another thread:
        // print and wait without holding the lock.
        if (m_UseLocking)
            Unlock();
        if (attempt == 5)
        {
            char line[160];
            std::snprintf(line, sizeof(line),
                          "DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n",
                          (unsigned long long)size);
            BaseConsolePrint(line);
            if (m_UseLocking)
                Lock();
            return nullptr;
        }
        char line[160];
        std::snprintf(line, sizeof(line),
                      "DynamicHeapAllocator allocation probe %d failed - Could not get memory for large allocation %llu.\n",
                      attempt, (unsigned long long)size);
        BaseConsolePrint(line);
        SleepCurrentThread(attempt * 0.05);
        if (m_UseLocking)
            Lock();
    }
    DirectBlock* direct = static_cast<DirectBlock*>(LLAlloc::Malloc(sizeof(DirectBlock)));
    if (direct == nullptr)
    {
        LLAlloc::Free(raw);
        return nullptr;
    }
    direct->raw = raw;
    direct->bytes = bytes;
    direct->size = size;
    direct->block = AllocationHeader::Place(raw, size, size_t(alignment));
    {
        Mutex::AutoLock lock(m_Mutex);
        // A block of size 0 gets a one-byte range, since FindRange could never match an empty one.
        if (!AddRange(uintptr_t(direct->block), uintptr_t(direct->block) + (size != 0 ? size : 1), direct, false))
        {
            LLAlloc::Free(raw);
            LLAlloc::Free(direct);
            return nullptr;
        }
        direct->previous = nullptr;
        direct->next = m_DirectBlocks;
        if (m_DirectBlocks != nullptr)
            m_DirectBlocks->previous = direct;
        m_DirectBlocks = direct;
    }
    // Reserved memory counts only the requested size of a direct block; header and alignment
    // padding go to bookkeeping. DeallocateLocked must undo exactly these amounts.
    Bump(m_ReservedBytes, int64_t(size));
    Bump(m_AllocatedBytes, int64_t(size));
    Bump(m_BookKeepingBytes, int64_t(bytes - size));
    UpdatePeak();
    Bump(m_NumAllocations, 1);
    return direct->block;
}

template<typename LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    bool sizeOverflow = false;
    if (m_UseLocking)
        Lock();
    void* block = AllocateLocked(size, alignment, sizeOverflow);
    if (m_UseLocking)
        Unlock();
    // Logged outside the lock: the log writer may allocate from this heap.
    if (sizeOverflow)
        ReportHeapSizeOverflow();
    return block;
}

// Looks the owner up by address, so the caller needs no record. False means neither table lookup
// matched and nothing was changed. For a pool, the pointer must be the start of a live block.
template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::DeallocateLocked(void* block)
{
    PoolList* list = nullptr;
    if (PoolRecord* pool = FindPool(block, &list))
    {
        // The block size has to be read before the block is freed.
        Bump(m_AllocatedBytes, -int64_t(tlsf::BlockSize(block)));
        Bump(m_NumAllocations, -1);
        tlsf::Free(pool->tlsf, block);
        // This may free the pool record, so pool must not be touched afterwards.
        if (--pool->liveAllocations == 0)
            ReleasePool(*list, pool);
        return true;
    }
    DirectBlock* direct = FindDirect(block);
    if (direct == nullptr)
        return false;
    Bump(m_AllocatedBytes, -int64_t(direct->size));
    Bump(m_BookKeepingBytes, -int64_t(direct->bytes - direct->size));
    Bump(m_NumAllocations, -1);
    {
        Mutex::AutoLock lock(m_Mutex);
        RemoveRange(uintptr_t(block));
        (direct->previous ? direct->previous->next : m_DirectBlocks) = direct->next;
        if (direct->next != nullptr)
            direct->next->previous = direct->previous;
    }
    Bump(m_ReservedBytes, -int64_t(direct->size));
    LLAlloc::Free(direct->raw);
    LLAlloc::Free(direct);
    return true;
}

template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::TryDeallocate(void* block)
{
    // Null counts as handled, so Deallocate does not report it as foreign.
    if (block == nullptr)
        return true;
    if (m_UseLocking)
        Lock();
    bool owned = DeallocateLocked(block);
    if (m_UseLocking)
        Unlock();
    return owned;
}

template<typename LLAlloc>
void DynamicHeapAllocator<LLAlloc>::Deallocate(void* block)
{
    if (!TryDeallocate(block))
        ReportForeignBlock(m_Name, block);
}

// Tries to resize within the block's own pool first, and otherwise allocates, copies and frees.
// Direct blocks take the second way even when shrinking. If no memory is found, the old block
// stays valid and null is returned.
template<typename LLAlloc>
void* DynamicHeapAllocator<LLAlloc>::Reallocate(void* block, size_t size, int alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(block);
        return nullptr;
    }
    bool sizeOverflow = false;
    bool foreign = false;
    void* result = nullptr;
    if (m_UseLocking)
        Lock();
    size_t oldSize = 0;
    if (PoolRecord* pool = FindPool(block))
    {
        oldSize = tlsf::BlockSize(block);
        size_t rounded = (size + size_t(alignment) - 1) & ~(size_t(alignment) - 1);
        // A rounded size below the request means the addition wrapped. The resize is then skipped,
        // and AllocateLocked detects the overflow and reports it.
        if (rounded >= size)
            result = tlsf::Realloc(pool->tlsf, block, size_t(alignment), rounded);
        if (result != nullptr)
        {
            // The new size is added before the old one is taken off, so the peak counts both, as
            // it does when a block moves. Growing a lone block from 1000 to 1500 bytes records a
            // peak of 2500.
            Bump(m_AllocatedBytes, int64_t(tlsf::BlockSize(result)));
            UpdatePeak();
            Bump(m_AllocatedBytes, -int64_t(oldSize));
        }
    }
    else if (DirectBlock* direct = FindDirect(block))
        oldSize = direct->size;
    else
        foreign = true;

    if (result == nullptr && !foreign)
    {
        result = AllocateLocked(size, alignment, sizeOverflow);
        if (result != nullptr)
        {
            // Copies no more than the smaller block holds. The old block is freed only now, with
            // its owner looked up again, because AllocateLocked may have dropped the lock
            // meanwhile.
            std::memcpy(result, block, std::min(oldSize, size));
            DeallocateLocked(block);
        }
    }
    if (m_UseLocking)
        Unlock();
    if (sizeOverflow)
        ReportHeapSizeOverflow();
    if (foreign)
        ReportForeignBlock(m_Name, block);
    return result;
}

template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::Contains(const void* pointer) const
{
    bool locked = NeedsQueryLock();
    if (locked)
        Lock();
    bool contained = FindPool(pointer) != nullptr || FindDirect(pointer) != nullptr;
    if (locked)
        Unlock();
    return contained;
}

// Answers the TLSF size for a pool block, the requested size for a direct block and 0 for an
// address it does not own.
template<typename LLAlloc>
size_t DynamicHeapAllocator<LLAlloc>::GetPtrSize(const void* block) const
{
    bool locked = NeedsQueryLock();
    if (locked)
        Lock();
    size_t size = 0;
    if (FindPool(block) != nullptr)
        size = tlsf::BlockSize(block);
    else if (DirectBlock* direct = FindDirect(block))
        size = direct->size;
    if (locked)
        Unlock();
    return size;
}

template<typename LLAlloc>
bool DynamicHeapAllocator<LLAlloc>::CheckIntegrity()
{
    Mutex::AutoLock lock(m_Mutex);
    bool intact = true;
    for (const PoolList* list : {&m_SmallPools, &m_LargePools})
    {
        for (PoolRecord* pool = list->first; pool != nullptr; pool = pool->next)
        {
            // Check stands on the left so that it still runs for the remaining pools after one has
            // failed.
            intact = tlsf::Check(pool->tlsf) && intact;
            size_t used = 0;
            // Counts the blocks TLSF marks as used, which must equal the pool's own live count.
            tlsf::WalkPool(pool->tlsf, [](void*, size_t, bool isUsed, void* user) { *static_cast<size_t*>(user) += isUsed; }, &used);
            intact = intact && used == pool->liveAllocations;
        }
    }
    return intact;
}

template<typename LLAlloc>
int DynamicHeapAllocator<LLAlloc>::GetPoolCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    int count = 0;
    for (const PoolList* list : {&m_SmallPools, &m_LargePools})
        for (PoolRecord* pool = list->first; pool != nullptr; pool = pool->next)
            ++count;
    return count;
}

template<typename LLAlloc>
int DynamicHeapAllocator<LLAlloc>::GetDirectBlockCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    int count = 0;
    for (DirectBlock* direct = m_DirectBlocks; direct != nullptr; direct = direct->next)
        ++count;
    return count;
}

// The member definitions are in this source file and the header declares the instantiation extern,
// so another low-level allocator type needs its own line here.
template class DynamicHeapAllocator<LowLevelAllocator>;
