#pragma once
// Pool heap over TLSF: requests below the pool size are carved from pools
// of pool-size bytes taken from the system (the most recently successful
// pool first); larger requests become direct system blocks with the
// allocation header. A pool goes back to the system as soon as its last
// block is freed. The manager's fallback heap ("ALLOC_FALLBACK") is one.
// Pools and direct blocks are also kept in a table sorted by address, so
// finding a block's owner is a binary search, not a walk of every list.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Base/Mutex.h"

class LowLevelAllocator;

template<typename LLAlloc>
class DynamicHeapAllocator : public BaseAllocator
{
public:
    // Requests whose rounded size is below splitSize use the small-pool
    // list, the rest the large-pool list (0: everything large). Without
    // locking only list changes and off-main-thread queries lock.
    DynamicHeapAllocator(size_t poolSize, size_t splitSize, bool useLocking, const char* name);
    ~DynamicHeapAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    // A block of no pool and no direct record is reported; null.
    void* Reallocate(void* block, size_t size, int alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    bool CheckIntegrity() override;

    int GetPoolCount() const;
    int GetDirectBlockCount() const;

    // The size request rounding that matches the TLSF size classes: up to
    // the alignment, then above 32 bytes up to a multiple of
    // 2^(floor(log2(rounded)) - 5). False when that overflows 64 bits.
    static bool RoundRequestSize(size_t size, size_t alignment, size_t& rounded);

private:
    struct PoolRecord;
    struct DirectBlock;
    struct PoolList
    {
        PoolRecord* first = nullptr;
        PoolRecord* last = nullptr;
    };

    void* AllocateLocked(size_t size, int alignment, bool& sizeOverflow);
    void* TryPool(PoolRecord* pool, size_t rounded, int alignment);
    PoolRecord* CreatePool(PoolList& list, size_t size);
    PoolRecord* FindPool(const void* block, PoolList** list = nullptr) const;
    DirectBlock* FindDirect(const void* block) const;
    void ReleasePool(PoolList& list, PoolRecord* pool);
    void ReleaseAll();
    bool DeallocateLocked(void* block);
    static void Unlink(PoolList& list, PoolRecord* pool);
    static void PushFront(PoolList& list, PoolRecord* pool);

    struct Range
    {
        uintptr_t begin;
        uintptr_t end;
        void* record; // PoolRecord or DirectBlock
        bool isPool;
    };
    bool AddRange(uintptr_t begin, uintptr_t end, void* record, bool isPool);
    void RemoveRange(uintptr_t begin);
    const Range* FindRange(uintptr_t address) const;

    void Lock() const;
    void Unlock() const;
    bool NeedsQueryLock() const;

    size_t m_SplitSize;
    PoolList m_SmallPools;
    PoolList m_LargePools;
    mutable Mutex m_Mutex;
    bool m_UseLocking;
    size_t m_PoolSize;
    DirectBlock* m_DirectBlocks = nullptr;
    Range* m_Ranges = nullptr;
    size_t m_RangeCount = 0;
    size_t m_RangeCapacity = 0;
};

extern template class DynamicHeapAllocator<LowLevelAllocator>;
