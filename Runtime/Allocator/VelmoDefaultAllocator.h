#pragma once
// The heap allocator behind almost every label: the system heap with an
// 8-byte header in front of each block and an index of the blocks it handed
// out, so ownership questions never touch foreign memory.
//
// Header (8 bytes just below the block): bits 1-63 the requested size, bit 0
// set when padding was inserted between the raw system block and the header;
// its length is then the 32-bit value just below the header, and the other
// padding bytes hold 0xAA.
//
// Thread-safe without a lock: the index is lock-free and the statistics are
// kept per thread (see ThreadStripedStatistics).
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/ThreadStripedStatistics.h"

class LowLevelAllocator;

template<typename LLAlloc>
class VelmoDefaultAllocator : public BaseAllocator
{
public:
    // Per-block bookkeeping the statistics count: the header and padding.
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

private:
    void Release(void* block);

    OwnedBlocks m_Index;
    ThreadStripedStatistics m_Statistics;
};

extern template class VelmoDefaultAllocator<LowLevelAllocator>;
