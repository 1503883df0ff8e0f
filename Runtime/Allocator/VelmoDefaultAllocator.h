#pragma once
// The heap allocator behind almost every label: an 8-byte header in front of
// each block, whose owner is always known, so ownership questions never
// touch foreign memory. Small 16-byte aligned blocks come from the
// per-thread size-class runs of SmallBlockHeap, which find a block's owner
// from its address; every other block comes from the system heap and is
// recorded in an index of the blocks handed out.
//
// Header (8 bytes just below the block): bits 1-63 the requested size, bit 0
// set when padding was inserted between the raw system block and the header;
// its length is then the 32-bit value just below the header, and the other
// padding bytes hold 0xAA. A block asks the system heap for size + alignment
// bytes: system blocks are 8-byte aligned, so the padding is at most
// alignment - 8 (for 16-byte blocks on a 16-byte aligned heap, 16 bytes in
// all, the least that keeps the block aligned).
//
// Thread-safe without a lock: the small-block runs belong to threads, the
// index is lock-free and the statistics are kept per thread (see
// ThreadStripedStatistics), in the thread's small-block cache when it has
// one, so the common paths update them on a line they touch anyway.
//
// The allocation and free paths are inline so that the memory manager, which
// knows the concrete type behind the default labels, calls them without a
// virtual call.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Allocator/AllocationHeader.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/ThreadStripedStatistics.h"

class LowLevelAllocator;

namespace VelmoDefaultAllocatorReports
{
void Unindexable();
} // namespace VelmoDefaultAllocatorReports

// LLAlloc supplies Malloc, Realloc and Free of the system heap. Heaps over
// another system heap than LowLevelAllocator (tests) use it for every block.
template<typename LLAlloc>
class VelmoDefaultAllocator : public BaseAllocator
{
    static constexpr bool kSmallBlocks = kSmallBlockHeapAvailable && std::is_same_v<LLAlloc, LowLevelAllocator>;

public:
    // Per-block bookkeeping the statistics count: the header and the
    // worst-case padding of a 16-byte aligned block on any system heap.
    enum { kBookKeepingPerBlock = 23 };

    // Blocks are recorded in sharedIndex under tag, or in an index of its own.
    explicit VelmoDefaultAllocator(const char* name, PointerIndex* sharedIndex = nullptr, uint8_t tag = 1);

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* block, size_t size, int alignment) override;
    // A block this allocator does not own is reported and left alone.
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;

    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetPeakAllocatedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    int GetNumberOfAllocations() const override;

    // The common allocation, for callers that know the type: a small
    // 16-byte aligned block from the calling thread's current run, without
    // any call on the way (so the caller's own fast path needs no stack
    // frame). Null when anything else is needed: then AllocateBlock.
    __attribute__((always_inline)) void* TryAllocateSmall(size_t size)
    {
        if constexpr (kSmallBlocks)
        {
            if (__builtin_expect(size <= SmallBlocks::kMaxRequest, 1))
            {
                return m_Small.TryAllocateFromCurrentRun(size, true);
            }
        }
        return nullptr;
    }

    // The bodies of Allocate and TryDeallocate, for callers that know the type.
    void* AllocateBlock(size_t size, int alignment)
    {
        // Size near 2^64 from a direct caller: the manager refuses it earlier.
        if constexpr (kSmallBlocks)
        {
            if (__builtin_expect(alignment == 16 && size <= SmallBlocks::kMaxRequest, 1))
            {
                if (void* block = m_Small.Allocate(size))
                {
                    CountAllocation(size);
                    return block;
                }
            }
        }
        if (__builtin_expect(size > (~size_t(0) >> 1), 0))
            return nullptr;
        void* raw = LLAlloc::Malloc(AllocationHeader::CompactRawSize(size, size_t(alignment)));
        if (__builtin_expect(raw == nullptr || alignment != 16 || (uintptr_t(raw) & 15) != 0, 0))
            return AllocateUnusual(raw, size, alignment);
        void* block = AllocationHeader::PlaceAfterEightBytePadding(raw, size);
        if (__builtin_expect(!m_Index.Insert(block), 0))
            return RefuseUnindexable(raw);
        CountAllocation(size);
        return block;
    }

    // The common free, for callers that know the type: a small block the
    // calling thread's run takes back, without any call on the way. False
    // when nothing was done: then TryDeallocateBlock.
    __attribute__((always_inline)) bool TryDeallocateCommon(void* block)
    {
        if constexpr (kSmallBlocks)
            return m_Small.TryFreeToOwnRun(block, true);
        return false;
    }

    // Gives a recorded system-heap block back once its allocator is gone: the
    // header in front of it still says where the raw block starts. The caller
    // has taken it out of the index.
    static void FreeOrphanedSystemBlock(void* block)
    {
        uint64_t header = AllocationHeader::Read(block);
        LLAlloc::Free((header & 1) != 0 ? AllocationHeader::RawFromBlock(block) : static_cast<char*>(block) - AllocationHeader::kSize);
    }

    bool TryDeallocateBlock(void* block)
    {
        if (block == nullptr)
            return true;
        if constexpr (kSmallBlocks)
        {
            size_t size;
            SmallBlocks::SmallBlockHeap::FreeResult result = m_Small.Free(block, &size);
            if (__builtin_expect(result == SmallBlocks::SmallBlockHeap::kFreed, 1))
            {
                CountFree(size);
                return true;
            }
            if (result == SmallBlocks::SmallBlockHeap::kRefused)
                return false;
        }
        // The block's header line is needed right after the ownership check,
        // and by the system heap's free: fetch it while the index is read.
        // (A prefetch never faults, even for a foreign pointer.)
        __builtin_prefetch(static_cast<char*>(block) - AllocationHeader::kSize);
        if (!m_Index.Remove(block))
            return false;
        uint64_t header = AllocationHeader::Read(block);
        void* raw = (header & 1) != 0 ? AllocationHeader::RawFromBlock(block) : static_cast<char*>(block) - AllocationHeader::kSize;
        CountFree(size_t(header >> 1));
        LLAlloc::Free(raw);
        return true;
    }

private:
    // In the calling thread's counters in its small-block caches, else in
    // its stripe.
    void CountAllocation(size_t size)
    {
        if (ThreadStripedStatistics::Local* counters = m_Small.CallerCounters())
            m_Statistics.AddAllocation(*counters, int64_t(size));
        else
            m_Statistics.AddAllocation(int64_t(size));
    }
    void CountFree(size_t size)
    {
        if (ThreadStripedStatistics::Local* counters = m_Small.CallerCounters())
            m_Statistics.AddFree(*counters, int64_t(size));
        else
            m_Statistics.AddFree(int64_t(size));
    }
    // Bytes and blocks over the stripes and the small-block caches.
    void AddUpStatistics(int64_t* bytes, int64_t* count) const
    {
        *bytes = m_Statistics.GetBytes();
        *count = m_Statistics.GetCount();
        m_Small.AddUpCounters(bytes, count);
    }

    // Null, an alignment above 16, or a raw block that is not 16-byte
    // aligned (another C heap); one not even 8-byte aligned is retried with
    // room for any padding.
    __attribute__((noinline)) void* AllocateUnusual(void* raw, size_t size, int alignment);
    // Frees raw and reports; null.
    __attribute__((noinline, cold)) void* RefuseUnindexable(void* raw);
    // Reallocation of a block inside the small-block segments.
    __attribute__((noinline)) void* ReallocateSmall(void* block, size_t size, int alignment);

    SmallBlocks::SmallBlockHeap m_Small{kSmallBlocks};
    OwnedBlocks m_Index;
    ThreadStripedStatistics m_Statistics;
};

template<typename LLAlloc>
VelmoDefaultAllocator<LLAlloc>::VelmoDefaultAllocator(const char* name, PointerIndex* sharedIndex, uint8_t tag)
    : BaseAllocator(name)
    , m_Index(sharedIndex, tag)
{
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    return AllocateBlock(size, alignment);
}

template<typename LLAlloc>
bool VelmoDefaultAllocator<LLAlloc>::TryDeallocate(void* block)
{
    return TryDeallocateBlock(block);
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::AllocateUnusual(void* raw, size_t size, int alignment)
{
    if (raw == nullptr)
        return nullptr;
    if (!AllocationHeader::FitsCompactSize(raw))
    {
        // The padding may need up to alignment - 1 bytes.
        LLAlloc::Free(raw);
        raw = LLAlloc::Malloc(AllocationHeader::RawSize(size, size_t(alignment)));
        if (raw == nullptr)
            return nullptr;
    }
    void* block = AllocationHeader::Place(raw, size, size_t(alignment));
    if (!m_Index.Insert(block))
        return RefuseUnindexable(raw);
    CountAllocation(size);
    return block;
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::RefuseUnindexable(void* raw)
{
    LLAlloc::Free(raw);
    VelmoDefaultAllocatorReports::Unindexable();
    return nullptr;
}

template<typename LLAlloc>
void VelmoDefaultAllocator<LLAlloc>::Deallocate(void* block)
{
    if (!TryDeallocateBlock(block))
        ReportForeignBlock(m_Name, block);
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::Reallocate(void* block, size_t size, int alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if constexpr (kSmallBlocks)
    {
        if (SmallBlocks::InOurSegments(uintptr_t(block)))
            return ReallocateSmall(block, size, alignment);
    }
    if (!m_Index.Remove(block))
    {
        ReportForeignBlock(m_Name, block);
        return nullptr;
    }
    size_t oldSize = AllocationHeader::RequestedSize(block);
    size_t oldPadding = AllocationHeader::Padding(block);
    void* raw = static_cast<char*>(block) - AllocationHeader::kSize - oldPadding;
    // Rare: room for any padding, whatever the system heap's alignment.
    void* newRaw = size > (~size_t(0) >> 1) ? nullptr : LLAlloc::Realloc(raw, AllocationHeader::RawSize(size, size_t(alignment)));
    if (newRaw == nullptr)
    {
        m_Index.Insert(block); // its tables exist: cannot fail
        return nullptr;
    }
    // The system kept the bytes at the same offset from the raw start; move
    // them when the new raw address needs another padding.
    size_t newPadding = AllocationHeader::PaddingFor(newRaw, size_t(alignment));
    if (newPadding != oldPadding)
    {
        char* bytes = static_cast<char*>(newRaw);
        std::memmove(bytes + newPadding + AllocationHeader::kSize, bytes + oldPadding + AllocationHeader::kSize,
                     std::min(oldSize, size));
    }
    void* newBlock = AllocationHeader::Place(newRaw, size, size_t(alignment));
    CountFree(oldSize);
    if (!m_Index.Insert(newBlock))
    {
        // The old block is gone already: hand the new one out unrecorded (a
        // later free of it is refused and reported) rather than lose it.
        VelmoDefaultAllocatorReports::Unindexable();
        return newBlock;
    }
    CountAllocation(size);
    return newBlock;
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::ReallocateSmall(void* block, size_t size, int alignment)
{
    if (!m_Small.Contains(block))
    {
        ReportForeignBlock(m_Name, block);
        return nullptr;
    }
    size_t oldSize = AllocationHeader::RequestedSize(block);
    void* result = SmallBlocks::ReallocateBlock(
        block, oldSize, size, alignment == 16, [&] { return AllocateBlock(size, alignment); }, [&] { TryDeallocateBlock(block); });
    if (result == block)
    {
        CountFree(oldSize);
        CountAllocation(size);
    }
    return result;
}

template<typename LLAlloc>
bool VelmoDefaultAllocator<LLAlloc>::Contains(const void* pointer) const
{
    if constexpr (kSmallBlocks)
    {
        if (SmallBlocks::InOurSegments(uintptr_t(pointer)))
            return m_Small.Contains(pointer);
    }
    return m_Index.Contains(pointer);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetPtrSize(const void* block) const
{
    return AllocationHeader::RequestedSize(block);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetAllocatedMemorySize() const
{
    int64_t bytes, count;
    AddUpStatistics(&bytes, &count);
    return size_t(bytes);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetReservedMemorySize() const
{
    int64_t bytes, count;
    AddUpStatistics(&bytes, &count);
    return size_t(bytes + kBookKeepingPerBlock * count);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetPeakAllocatedMemorySize() const
{
    int64_t bytes, count;
    AddUpStatistics(&bytes, &count);
    return size_t(m_Statistics.GetPeak(bytes));
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetBookKeepingMemorySize() const
{
    int64_t bytes, count;
    AddUpStatistics(&bytes, &count);
    return size_t(kBookKeepingPerBlock * count) + m_Index.GetPrivateTableBytes();
}

template<typename LLAlloc>
int VelmoDefaultAllocator<LLAlloc>::GetNumberOfAllocations() const
{
    int64_t bytes, count;
    AddUpStatistics(&bytes, &count);
    return int(count);
}

extern template class VelmoDefaultAllocator<LowLevelAllocator>;
