#pragma once
// A thread's temporary memory (label 1): a LIFO inside one block. Each block
// handed out has a 16-byte header below it: the previous top (8 bytes) and a
// 32-bit size word (bits 1-31 the size, bit 0 set once freed). Blocks freed
// out of order are reclaimed when everything above them is gone. Requests
// that do not fit go to the overflow label; at a quiet moment the block
// grows to absorb the overflow seen.
//
// Used by its own thread only; takes no lock.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

class StackAllocator : public BaseAllocator
{
public:
    enum { kHeaderSize = 16 };

    // Overflow requests go to the overflow label's allocator of manager
    // (null: the process-wide manager).
    StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name, MemoryManager* manager = nullptr);
    ~StackAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* block, size_t size, int alignment) override;
    void Deallocate(void* block) override { TryDeallocate(block); }
    // Always true for a non-null block: one outside the stack block goes to
    // the overflow label.
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    // Grows the block when nothing is live and overflow happened.
    void FrameMaintenance(bool cleanup) override;

    // Resizes the (empty or not) block in place through the system heap.
    void SetBlockSize(size_t size);

    size_t GetBlockSize() const { return m_BlockSize; }
    MemoryLabel GetOverflowLabel() const { return m_OverflowLabel; }
    int64_t GetOverflowBytes() const { return m_OverflowBytes; }
    int64_t GetPeakOverflowBytes() const { return m_PeakOverflowBytes; }
    // The most recent live block, or null.
    const void* GetTop() const { return m_Top; }

private:
    bool InBlock(const void* pointer) const;
    BaseAllocator* OverflowAllocator() const;
    char* StackEnd() const;

    char* m_Block;
    size_t m_BlockSize;
    MemoryLabel m_OverflowLabel;
    char* m_Top = nullptr;
    int64_t m_OverflowBytes = 0;
    int64_t m_PeakOverflowBytes = 0;
    MemoryManager* m_Manager;
};
