#pragma once
// The allocator of label 8: global operator new and delete. It keeps no
// statistics. Small 16-byte aligned blocks come from per-thread size-class
// runs (SmallBlockHeap), which know their blocks from their addresses;
// every other block comes from the system heap and is recorded, so that
// size and ownership questions are answered only for its own blocks and
// never put to the system heap for a foreign pointer.
//
// Objects made with new may outlive the engine (the process's static
// destructors run after its shutdown): runs still holding blocks stay
// mapped when the allocator is destroyed.
#include <cstdlib>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/SmallBlockHeap.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    // Blocks are recorded in sharedIndex under tag, or in an index of its own.
    explicit IphoneNewLabelAllocator(const char* name = "IOS new_delete", PointerIndex* sharedIndex = nullptr, uint8_t tag = 1);

    void* Allocate(size_t size, int alignment) override;
    // Size 0 with a small alignment frees the block and answers null.
    void* Reallocate(void* block, size_t size, int alignment) override;
    // A block it did not hand out is reported and left alone.
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    // At least the requested size of one of its blocks; 0 for any other.
    size_t GetPtrSize(const void* block) const override;

    // The paths the memory manager, which knows the type behind label 8,
    // takes without a virtual call.
    //
    // The common allocation: a small block from the calling thread's
    // current run, without any call on the way. Null when anything else is
    // needed: then AllocateSmallAligned.
    __attribute__((always_inline)) void* TryAllocateSmall(size_t size)
    {
        if (kSmallBlockHeapAvailable && __builtin_expect(size <= SmallBlocks::kMaxRequest, 1))
            return m_Small.TryAllocateFromCurrentRun(size);
        return nullptr;
    }
    // Allocate for alignments up to 16.
    void* AllocateSmallAligned(size_t size)
    {
        if (kSmallBlockHeapAvailable && size <= SmallBlocks::kMaxRequest)
        {
            if (void* block = m_Small.Allocate(size))
                return block;
        }
        void* block = std::malloc(size);
        if (__builtin_expect(block != nullptr && m_Index.Insert(block), 1))
            return block;
        return RefuseUnindexable(block);
    }
    // The common free: a small block the calling thread's run takes back,
    // without any call on the way. False when nothing was done: then
    // TryDeallocateBlock.
    __attribute__((always_inline)) bool TryDeallocateCommon(void* block)
    {
        return kSmallBlockHeapAvailable && m_Small.TryFreeToOwnRun(block);
    }
    // TryDeallocate.
    bool TryDeallocateBlock(void* block)
    {
        if (block == nullptr)
            return true;
        if (kSmallBlockHeapAvailable)
        {
            size_t size;
            SmallBlocks::SmallBlockHeap::FreeResult result = m_Small.Free(block, &size);
            if (result != SmallBlocks::SmallBlockHeap::kNotInSegments)
                return result == SmallBlocks::SmallBlockHeap::kFreed;
        }
        // The system heap's free reads just below the block: fetch that line
        // while the index is read (a prefetch never faults).
        __builtin_prefetch(static_cast<char*>(block) - 8);
        if (!m_Index.Remove(block))
            return false;
        std::free(block);
        return true;
    }

private:
    // Null stays null; a block the index cannot record is freed and reported.
    void* RefuseUnindexable(void* block);
    // Reallocation of a block inside the small-block segments.
    void* ReallocateSmall(void* block, size_t size, int alignment);

    SmallBlocks::SmallBlockHeap m_Small{kSmallBlockHeapAvailable, true};
    OwnedBlocks m_Index;
};
