#pragma once
// The allocators of relocatable data blobs (muscle clips, mixer constants):
// an interface of two operations, a labelled allocator over it, and a
// chained allocator that carves a blob's records out of a few big blocks and
// releases them all at once.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"

namespace kinetra::memory
{
class Allocator
{
public:
    virtual ~Allocator() = default;
    // size bytes at a power-of-two alignment.
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void Deallocate(void* pointer) = 0;
};

// Each allocation is its own labelled allocation; Deallocate frees it.
class KinetraAllocator final : public Allocator
{
public:
    explicit KinetraAllocator(MemoryLabel label) : m_Label(label) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;
    MemoryLabel GetLabel() const { return m_Label; }

private:
    MemoryLabel m_Label;
};

// Hands out consecutive pieces of one caller-owned block: each piece starts
// at the next multiple of its alignment; a piece that would pass the block's
// end answers null. Nothing is given back one piece at a time.
class InPlaceAllocator final : public Allocator
{
public:
    InPlaceAllocator(void* block, size_t size)
        : m_Cursor(static_cast<uint8_t*>(block)), m_Start(static_cast<uint8_t*>(block)), m_Size(size) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void*) override {}

private:
    uint8_t* m_Cursor;
    uint8_t* m_Start;
    size_t m_Size;
};

// Allocations are cut from a chain of blocks (label Animation); nothing is
// handed back one piece at a time, Reset frees every block.
class ChainedAllocator final : public Allocator
{
public:
    static constexpr size_t kDefaultBlockSize = 4096;

    explicit ChainedAllocator(size_t blockSize = kDefaultBlockSize) : m_BlockSize(blockSize) {}
    ~ChainedAllocator() override { Reset(); }
    ChainedAllocator(const ChainedAllocator&) = delete;
    ChainedAllocator& operator=(const ChainedAllocator&) = delete;

    void* Allocate(size_t size, size_t alignment) override;
    // Does nothing: blocks are freed whole by Reset.
    void Deallocate(void*) override {}
    // Starts a block with room for exactly n bytes (nothing for 0).
    void Reserve(size_t n);
    void Reset();

    // Header of every block; the data area starts at the first 16-byte
    // boundary after it.
    struct Block
    {
        Block* next;
        uint8_t* dataStart;
        size_t capacity;
    };
    const Block* GetHead() const { return m_Head; }
    const Block* GetTail() const { return m_Tail; }
    const uint8_t* GetCursor() const { return m_Cursor; }
    size_t GetBlockSize() const { return m_BlockSize; }

private:
    Block* NewBlock(size_t capacity);
    void Append(Block* block);

    Block* m_Head = nullptr;
    Block* m_Tail = nullptr;
    uint8_t* m_Cursor = nullptr;
    size_t m_BlockSize;
};
}
