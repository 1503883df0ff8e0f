/*
 * Serves memory in three ways: from the labelled heap, from a caller's fixed block, or from a
 * growing chain of blocks. The last two advance a cursor, so no piece can be freed alone. The
 * chain cuts from its tail block and appends another when the tail runs short.
 */
#include "Runtime/Allocator/KinetraAllocators.h"

#include "Runtime/Allocator/MemoryManager.h"

namespace kinetra::memory
{
namespace
{
// Header plus the worst gap before the 16-aligned data start.
constexpr size_t kBlockOverhead = sizeof(ChainedAllocator::Block) + 15;
static_assert(sizeof(ChainedAllocator::Block) == 24, "block header layout");

uint8_t* AlignUp(uint8_t* pointer, size_t alignment)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<uint8_t*>((value + alignment - 1) & ~(uintptr_t(alignment) - 1));
}
}

void* KinetraAllocator::Allocate(size_t size, size_t alignment)
{
    return MallocWithLabel(size, alignment, m_Label, kAllocateDefault, "", __LINE__);
}

void KinetraAllocator::Deallocate(void* pointer)
{
    FreeWithLabel(pointer, m_Label);
}

void* InPlaceAllocator::Allocate(size_t size, size_t alignment)
{
    uint8_t* aligned = AlignUp(m_Cursor, alignment == 0 ? 1 : alignment);
    const uint8_t* end = m_Start + m_Size;
    // The first test keeps end - aligned from wrapping; a refusal leaves the cursor unmoved.
    if (aligned > end || size > size_t(end - aligned))
        return nullptr;
    m_Cursor = aligned + size;
    return aligned;
}

ChainedAllocator::Block* ChainedAllocator::NewBlock(size_t capacity)
{
    void* memory = MallocWithLabel(capacity + kBlockOverhead, 16, kMemAnimation, kAllocateDefault, "", __LINE__);
    if (memory == nullptr)
        return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->next = nullptr;
    // From a 16-aligned block the data starts at offset 32 (24 rounded up), within the 39 bytes of
    // overhead.
    block->dataStart = AlignUp(reinterpret_cast<uint8_t*>(block) + sizeof(Block), 16);
    block->capacity = capacity;
    return block;
}

void ChainedAllocator::Append(Block* block)
{
    if (m_Tail == nullptr)
        m_Head = block;
    else
        m_Tail->next = block;
    m_Tail = block;
    m_Cursor = block->dataStart;
}

void* ChainedAllocator::Allocate(size_t size, size_t alignment)
{
    if (m_Head == nullptr)
    {
        Block* first = NewBlock(m_BlockSize);
        if (first == nullptr)
            return nullptr;
        Append(first);
    }
    // Counts the largest possible padding: with 4096-byte blocks, 4090 bytes at alignment 16 count
    // as 4105 and get a block of that capacity.
    const size_t worst = size + alignment - 1;
    if (m_Cursor + worst > m_Tail->dataStart + m_Tail->capacity)
    {
        Block* block = NewBlock(worst > m_BlockSize ? worst : m_BlockSize);
        if (block == nullptr)
            return nullptr;
        Append(block);
    }
    uint8_t* result = AlignUp(m_Cursor, alignment);
    m_Cursor = result + size;
    return result;
}

void ChainedAllocator::Reserve(size_t n)
{
    if (n == 0)
        return;
    // Appending moves the cursor, so space left in the former tail goes unused.
    if (Block* block = NewBlock(n))
        Append(block);
}

void ChainedAllocator::Reset()
{
    Block* block = m_Head;
    while (block != nullptr)
    {
        // Read before the free, since the link lives inside the block.
        Block* next = block->next;
        FreeWithLabel(block, kMemAnimation);
        block = next;
    }
    m_Head = m_Tail = nullptr;
    m_Cursor = nullptr;
}
}
