#pragma once
// The allocator of label 8: global operator new and delete go straight to
// the system heap. It keeps no statistics. It records the blocks it hands
// out, so that size and ownership questions are answered only for its own
// blocks and never put to the system heap for a foreign pointer.
#include <cstdlib>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    // Blocks are recorded in sharedIndex under tag, or in an index of its own.
    explicit IphoneNewLabelAllocator(const char* name = "IOS new_delete", PointerIndex* sharedIndex = nullptr, uint8_t tag = 1);

    void* Allocate(size_t size, int alignment) override;
    // Size 0 with a small alignment is the system realloc (frees, null).
    void* Reallocate(void* block, size_t size, int alignment) override;
    // A block it did not hand out is reported and left alone.
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    // The system's usable size of one of its blocks; 0 for any other.
    size_t GetPtrSize(const void* block) const override;

    // The bodies of Allocate (for alignments up to 16) and TryDeallocate,
    // inline for the memory manager, which knows the type behind label 8.
    void* AllocateSmallAligned(size_t size)
    {
        void* block = std::malloc(size);
        if (__builtin_expect(block != nullptr && m_Index.Insert(block), 1))
            return block;
        return RefuseUnindexable(block);
    }
    bool TryDeallocateBlock(void* block)
    {
        if (block == nullptr)
            return true;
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

    OwnedBlocks m_Index;
};
