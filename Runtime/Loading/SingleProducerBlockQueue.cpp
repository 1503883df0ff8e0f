/*
 * Moves fixed-size items from one writer thread to one reader thread through a chain of ring
 * blocks. The writer copies an item in and then publishes it by a release store of writeOffset;
 * the reader acquires that offset, copies the item out and gives the room back by a release store
 * of readOffset. The writer adds blocks at m_Tail, while the reader moves m_Head on and frees what
 * it leaves behind.
 */
#include "Runtime/Loading/SingleProducerBlockQueue.h"

#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
// Rounds by doubling from 1, so 5 gives 8, 64 stays 64 and 0 gives 1. Block sizes must come from
// here, because offsets are turned into positions by masking with size - 1.
uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size *= 2;
    return size;
}
}

SingleProducerBlockQueue::SingleProducerBlockQueue(uint32_t firstBlockSize, MemoryLabel label)
    : m_FirstBlockSize(RoundUpToPowerOfTwo(firstBlockSize < 4 ? 4 : firstBlockSize))
    , m_Label(label)
{
}

SingleProducerBlockQueue::~SingleProducerBlockQueue()
{
    FreeAll();
}

SingleProducerBlockQueue::Block* SingleProducerBlockQueue::NewBlock(uint32_t size)
{
    Block* block = new (VELMO_MALLOC(m_Label, sizeof(Block))) Block();
    block->storage = static_cast<uint8_t*>(VELMO_MALLOC(m_Label, size));
    block->size = size;
    block->readOffset.store(0, std::memory_order_relaxed);
    block->writeOffset.store(0, std::memory_order_relaxed);
    block->next.store(nullptr, std::memory_order_relaxed);
    m_Capacity.fetch_add(size, std::memory_order_relaxed);
    return block;
}

// Undoes NewBlock: the Block was built by placement new, so its destructor is called by hand
// before its memory goes back.
void SingleProducerBlockQueue::FreeBlock(Block* block)
{
    m_Capacity.fetch_sub(block->size, std::memory_order_relaxed);
    VELMO_FREE(m_Label, block->storage);
    block->~Block();
    VELMO_FREE(m_Label, block);
}

void SingleProducerBlockQueue::Write(const void* item, uint32_t size)
{
    if (size == 0)
        return;
    if (m_Tail == nullptr)
    {
        m_Tail = NewBlock(RoundUpToPowerOfTwo(size > m_FirstBlockSize ? size : m_FirstBlockSize));
        // Release, so a reader that acquires the head also sees the block's fields.
        m_Head.store(m_Tail, std::memory_order_release);
    }
    Block* block = m_Tail;
    uint64_t write = block->writeOffset.load(std::memory_order_relaxed);
    // Pairs with the release in Pop. An outdated value only makes the ring look fuller, which can
    // link a block early but cannot overwrite unread bytes.
    uint64_t read = block->readOffset.load(std::memory_order_acquire);
    uint32_t position = static_cast<uint32_t>(write & (block->size - 1));
    // With 64-byte blocks and 12-byte items, offset 60 leaves 4 bytes, so filler is 4 and the item
    // starts at offset 64, position 0.
    uint32_t filler = block->size - position < size ? block->size - position : 0;
    if (write - read + filler + size > block->size)
    {
        // Full: link a block as large as the whole queue. Everything written
        // to the old block is published before the link.
        uint32_t capacity = m_Capacity.load(std::memory_order_relaxed);
        uint32_t newSize = RoundUpToPowerOfTwo(capacity > size ? capacity : size);
        Block* next = NewBlock(newSize);
        block->next.store(next, std::memory_order_release);
        m_Tail = next;
        block = next;
        write = 0;
        filler = 0;
    }
    if (filler != 0)
    {
        m_BytesInUse.fetch_add(filler, std::memory_order_relaxed);
        write += filler;
    }
    std::memcpy(block->storage + (write & (block->size - 1)), item, size);
    // Counted before the offset is published, so the reader cannot subtract bytes that were not
    // yet added.
    m_BytesInUse.fetch_add(size, std::memory_order_relaxed);
    block->writeOffset.store(write + size, std::memory_order_release);
}

SingleProducerBlockQueue::Block* SingleProducerBlockQueue::FrontBlock(uint32_t size)
{
    Block* block = m_Head.load(std::memory_order_acquire);
    while (block != nullptr)
    {
        uint64_t read = block->readOffset.load(std::memory_order_relaxed);
        uint64_t write = block->writeOffset.load(std::memory_order_acquire);
        if (read == write)
        {
            // The writer links the next block only after its last write to
            // this one, so once a successor is seen this block's offset is final.
            Block* next = block->next.load(std::memory_order_acquire);
            if (next == nullptr)
                return nullptr;
            // The first load may predate a last write made just before the link, so the offset is
            // read again; freeing on the old value would lose that item.
            write = block->writeOffset.load(std::memory_order_acquire);
            if (read == write)
            {
                m_Head.store(next, std::memory_order_release);
                FreeBlock(block);
                block = next;
                continue;
            }
        }
        uint32_t position = static_cast<uint32_t>(read & (block->size - 1));
        if (block->size - position < size)
        {
            // Filler the writer left at the ring's end.
            uint32_t filler = block->size - position;
            block->readOffset.store(read + filler, std::memory_order_release);
            m_BytesInUse.fetch_sub(filler, std::memory_order_relaxed);
            continue;
        }
        return block;
    }
    return nullptr;
}

bool SingleProducerBlockQueue::Peek(void* item, uint32_t size)
{
    Block* block = FrontBlock(size);
    if (block == nullptr)
        return false;
    uint64_t read = block->readOffset.load(std::memory_order_relaxed);
    std::memcpy(item, block->storage + (read & (block->size - 1)), size);
    return true;
}

bool SingleProducerBlockQueue::Pop(uint32_t size)
{
    Block* block = FrontBlock(size);
    if (block == nullptr)
        return false;
    uint64_t read = block->readOffset.load(std::memory_order_relaxed);
    // Release: the writer may reuse the bytes only after they were copied out.
    block->readOffset.store(read + size, std::memory_order_release);
    m_BytesInUse.fetch_sub(size, std::memory_order_relaxed);
    return true;
}

bool SingleProducerBlockQueue::Read(void* item, uint32_t size)
{
    return Peek(item, size) && Pop(size);
}

bool SingleProducerBlockQueue::IsEmpty()
{
    Block* block = m_Head.load(std::memory_order_acquire);
    while (block != nullptr)
    {
        if (block->readOffset.load(std::memory_order_relaxed) != block->writeOffset.load(std::memory_order_acquire))
            return false;
        // A drained block may still be the head, so its successors have to be checked too.
        block = block->next.load(std::memory_order_acquire);
    }
    return true;
}

void SingleProducerBlockQueue::FreeAll()
{
    Block* block = m_Head.load(std::memory_order_acquire);
    while (block != nullptr)
    {
        Block* next = block->next.load(std::memory_order_relaxed);
        FreeBlock(block);
        block = next;
    }
    // Relaxed is enough because neither thread is active. FreeBlock has already brought the
    // capacity back to 0, and the null tail makes the next write start with a first block again.
    m_Head.store(nullptr, std::memory_order_relaxed);
    m_Tail = nullptr;
    m_BytesInUse.store(0, std::memory_order_relaxed);
}

int SingleProducerBlockQueue::GetBlockCount()
{
    int count = 0;
    for (Block* block = m_Head.load(std::memory_order_acquire); block != nullptr; block = block->next.load(std::memory_order_acquire))
        ++count;
    return count;
}
