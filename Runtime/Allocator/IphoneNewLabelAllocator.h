#pragma once
// The allocator of label 8: global operator new and delete go straight to
// the system heap. It keeps no statistics. It records the blocks it hands
// out, so that size and ownership questions are answered only for its own
// blocks and never put to the system heap for a foreign pointer.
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

private:
    OwnedBlocks m_Index;
};
