#pragma once
// A byte queue with one writer thread and one reader thread and no lock,
// made of linked blocks. Each block is a ring of a power-of-two size whose
// read and write offsets only grow (the position is the offset masked by the
// size). When the writer's block has no room for an item, a new block as
// large as the queue's whole capacity is linked behind it, so capacity
// doubles; the reader frees a block once it has read it empty and a
// successor exists. An item never straddles a block's end: the writer
// consumes the room left there as filler and the reader skips it, so both
// sides must use the same item size for a queue.
//
// Contract: Write only from the writer thread; Peek, Pop and Read only from
// the reader thread; FreeAll and destruction only when neither is active.
// The first block is made by the first write; an unused queue allocates
// nothing.
#include <atomic>
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

class SingleProducerBlockQueue
{
public:
    SingleProducerBlockQueue(uint32_t firstBlockSize, MemoryLabel label);
    ~SingleProducerBlockQueue();
    SingleProducerBlockQueue(const SingleProducerBlockQueue&) = delete;
    SingleProducerBlockQueue& operator=(const SingleProducerBlockQueue&) = delete;

    // Writer. size must be at least 1 and the same for every item.
    void Write(const void* item, uint32_t size);
    template<class T>
    void Push(const T& item) { Write(&item, sizeof(T)); }

    // Reader. Peek copies the next item and leaves it; Pop drops it; Read does
    // both. False when nothing is queued.
    bool Peek(void* item, uint32_t size);
    bool Pop(uint32_t size);
    bool Read(void* item, uint32_t size);
    template<class T>
    bool Read(T& item) { return Read(&item, sizeof(T)); }
    // Reader: nothing to read right now.
    bool IsEmpty();

    // Frees every block; the queue is as new.
    void FreeAll();

    uint32_t GetCapacity() const { return m_Capacity.load(std::memory_order_relaxed); }
    uint32_t GetBytesInUse() const { return m_BytesInUse.load(std::memory_order_relaxed); }
    int GetBlockCount();

private:
    struct Block
    {
        uint8_t* storage;
        uint32_t size; // power of two
        std::atomic<uint64_t> readOffset;
        std::atomic<uint64_t> writeOffset;
        std::atomic<Block*> next;
    };

    Block* NewBlock(uint32_t size);
    void FreeBlock(Block* block);
    // Reader: the block holding the next item at its read offset (filler
    // skipped), or null when the queue is empty.
    Block* FrontBlock(uint32_t size);

    std::atomic<Block*> m_Head{nullptr}; // set by the writer once, then moved by the reader
    Block* m_Tail = nullptr;             // the writer's
    uint32_t m_FirstBlockSize;
    MemoryLabel m_Label;
    std::atomic<uint32_t> m_Capacity{0};
    std::atomic<uint32_t> m_BytesInUse{0};
};
