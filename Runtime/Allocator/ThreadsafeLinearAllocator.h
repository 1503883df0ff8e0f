#pragma once
// Job-temporary memory (label 2), shared by all threads without a lock on
// the common path: requests are carved from the current block with two
// atomic additions; a block whose last allocation is freed is recycled.
// Requests that do not fit in a block, or arrive while every block is full,
// go to label 3. Each block handed out has a 16-byte header: the requested
// size and a tag word (block index, overflow bit, distance to the carved
// region, a live marker and the frame slot). Blocks served by label 3 are
// recorded, so ownership questions about them are answered exactly.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Base/Mutex.h"

class MemoryManager;

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    enum { kHeaderSize = 16 };

    // Overflow goes to label 3 of manager (null: the process-wide manager).
    // Its overflow blocks are recorded in sharedIndex under tag, or in an
    // index of its own.
    ThreadsafeLinearAllocator(int blockSize, int maxBlockCount, const char* name, MemoryManager* manager = nullptr,
                              PointerIndex* sharedIndex = nullptr, uint8_t tag = 1);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* block, size_t size, int alignment) override;
    // A block without the live marker (freed before, or foreign) is
    // reported and left alone.
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override
    {
        Deallocate(block);
        return true;
    }
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    int GetNumberOfAllocations() const override;
    // Advances the frame slot; with cleanup, reports blocks still live.
    void FrameMaintenance(bool cleanup) override;

    int GetBlockSize() const { return m_BlockSize; }
    int GetBlockCount() const { return m_BlockCount.load(std::memory_order_acquire); }
    int GetCurrentBlockIndex() const { return m_CurrentBlock.load(std::memory_order_acquire); }
    int GetOverflowCount() const { return m_OverflowCount.load(std::memory_order_acquire); }

private:
    struct BlockEntry
    {
        std::atomic<char*> memory;
        std::atomic<uint32_t> usedOffset;
        std::atomic<uint32_t> liveAllocations;
    };

    bool SwitchBlocks(int fullBlock);
    void SetCurrent(int index);

    BlockEntry* m_Blocks;
    std::atomic<int> m_CurrentBlock{-1};
    std::atomic<int> m_BlockCount{0};
    std::atomic<int> m_OverflowCount{0};
    // Live blocks served by label 3, so Contains knows them exactly.
    OwnedBlocks m_OverflowBlocks;
    int m_BlockSize;
    int m_MaxBlockCount;
    Mutex m_Mutex;
    std::atomic<int> m_FrameSlot{0};
    std::atomic<int> m_FrameLive[4] = {};
    MemoryManager* m_Manager;
};
