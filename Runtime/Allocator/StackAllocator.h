#pragma once
// A thread's temporary memory (label 1): a LIFO inside one block. Each block
// handed out has a 16-byte header below it: the previous top (8 bytes) and a
// 32-bit size word (bits 1-31 the size, bit 0 set once freed); a block is at
// least pointer-aligned, whatever the request, so its header is too. Blocks
// freed out of order are reclaimed when everything above them is gone.
// Requests that do not fit go to the overflow label; at a quiet moment the
// block grows to absorb the overflow seen.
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

    // Replaces the block through the system heap; refused while blocks live.
    void SetBlockSize(size_t size);

    // The common paths, inline for the memory manager: a request that fits
    // in the block (null otherwise), and the free of a block inside it
    // (false for any other pointer).
    void* AllocateInBlock(size_t size, int alignment);
    bool DeallocateInBlock(void* block);

    size_t GetBlockSize() const { return m_BlockSize; }
    MemoryLabel GetOverflowLabel() const { return m_OverflowLabel; }
    int64_t GetOverflowBytes() const { return m_OverflowBytes; }
    int64_t GetPeakOverflowBytes() const { return m_PeakOverflowBytes; }
    // The most recent live block, or null.
    const void* GetTop() const { return m_Top; }

private:
    static uint32_t& SizeWord(void* block) { return *reinterpret_cast<uint32_t*>(static_cast<char*>(block) - 8); }
    static char*& PreviousTop(void* block) { return *reinterpret_cast<char**>(static_cast<char*>(block) - 16); }
    static size_t BlockSizeOf(const void* block) { return SizeWord(const_cast<void*>(block)) >> 1; }
    static bool IsFreed(const void* block) { return (SizeWord(const_cast<void*>(block)) & 1u) != 0; }

    bool InBlock(const void* pointer) const
    {
        return uintptr_t(pointer) - uintptr_t(m_Block) < m_BlockSize;
    }
    BaseAllocator* OverflowAllocator() const;
    char* StackEnd() const { return m_Top != nullptr ? m_Top + BlockSizeOf(m_Top) : m_Block; }

    char* m_Block;
    size_t m_BlockSize;
    MemoryLabel m_OverflowLabel;
    char* m_Top = nullptr;
    int64_t m_OverflowBytes = 0;
    int64_t m_PeakOverflowBytes = 0;
    MemoryManager* m_Manager;
};

inline void* StackAllocator::AllocateInBlock(size_t size, int alignment)
{
    uintptr_t mask = uintptr_t(alignment < int(alignof(char*)) ? int(alignof(char*)) : alignment) - 1;
    uintptr_t candidate = (uintptr_t(StackEnd()) + mask) & ~mask;
    if (candidate - uintptr_t(m_Block) >= m_BlockSize || size >= (size_t(1) << 31))
        return nullptr;
    size_t headerSpace = (size_t(mask) + kHeaderSize) & ~size_t(mask);
    size_t needed = (size + headerSpace + mask) & ~size_t(mask);
    if (uintptr_t(m_Block) + m_BlockSize - candidate < needed)
        return nullptr;
    char* block = reinterpret_cast<char*>(candidate + headerSpace);
    SizeWord(block) = uint32_t(size << 1);
    PreviousTop(block) = m_Top;
    m_Top = block;
    RegisterAllocation(int64_t(size), kHeaderSize);
    return block;
}

inline bool StackAllocator::DeallocateInBlock(void* block)
{
    if (!InBlock(block))
        return false;
    RegisterDeallocation(int64_t(BlockSizeOf(block)), kHeaderSize);
    SizeWord(block) |= 1u;
    if (block == m_Top)
    {
        // Blocks freed out of order below go with it.
        m_Top = PreviousTop(m_Top);
        while (m_Top != nullptr && IsFreed(m_Top))
            m_Top = PreviousTop(m_Top);
    }
    return true;
}
