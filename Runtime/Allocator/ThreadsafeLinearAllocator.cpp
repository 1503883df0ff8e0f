/*
 * Hands out short-lived memory by advancing an offset in a current fixed-size block, and turns to
 * the memory manager when no block can serve. Allocate counts itself into the block, carves a
 * region and writes size and tag in front of the result; Deallocate reads the tag to learn which
 * block or overflow region to release. A block is reused from offset 0 once its live count is
 * zero, not piecemeal. Carving uses atomics alone, while switching blocks takes m_Mutex; an
 * m_CurrentBlock of -1 sends requests to overflow.
 */
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/BaseLog.h"

namespace
{
constexpr uint64_t kLiveMarker = 0xD06F00D;
constexpr uint64_t kFreedMarker = 0xDCDCDCD;
constexpr uint64_t kOverflowBit = 1u << 8;
// The distance from the carved region to the block has 23 bits.
constexpr size_t kMaxAlignment = size_t(1) << 22;

// Bits 0-7 hold the block index, 8 the overflow flag, 9-31 the distance, 32-59 the marker and
// 60-61 the frame slot. An overflow block passes index -1, stored as 255 and ignored because the
// flag is tested first. The largest distance is alignment + 15, so a kMaxAlignment of 2^22 keeps
// it below 2^23.
uint64_t MakeTag(int blockIndex, bool overflow, size_t distance, int frameSlot)
{
    return uint64_t(blockIndex & 0xFF) | (overflow ? kOverflowBit : 0) | (uint64_t(distance) << 9) | (kLiveMarker << 32) |
        (uint64_t(frameSlot) << 60);
}

std::atomic_ref<uint64_t> TagOf(void* block)
{
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(static_cast<char*>(block) - 8));
}

uint64_t& SizeOf(void* block)
{
    return *reinterpret_cast<uint64_t*>(static_cast<char*>(block) - 16);
}
} // namespace

// Capped at 256 blocks, since the tag has 8 bits for the index. If the first block cannot be had,
// m_CurrentBlock stays -1 and requests go to overflow.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int blockSize, int maxBlockCount, const char* name, MemoryManager* manager,
                                                     PointerIndex* sharedIndex, uint8_t tag)
    : BaseAllocator(name)
    , m_OverflowBlocks(sharedIndex, tag)
    , m_BlockSize(blockSize)
    , m_MaxBlockCount(std::min(maxBlockCount, 256))
    , m_Manager(manager != nullptr ? manager : &GetMemoryManager())
{
    m_Blocks = static_cast<BlockEntry*>(LowLevelAllocator::Calloc(size_t(m_MaxBlockCount), sizeof(BlockEntry)));
    if (m_Blocks == nullptr)
    {
        m_MaxBlockCount = 0;
        return;
    }
    for (int i = 0; i < m_MaxBlockCount; ++i)
        new (&m_Blocks[i]) BlockEntry{};
    char* first = static_cast<char*>(LowLevelAllocator::Malloc(size_t(blockSize)));
    if (first != nullptr)
    {
        m_Blocks[0].memory.store(first, std::memory_order_relaxed);
        m_BlockCount.store(1, std::memory_order_relaxed);
        m_CurrentBlock.store(0, std::memory_order_release);
    }
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    Mutex::AutoLock lock(m_Mutex);
    for (int i = 0; i < m_BlockCount.load(); ++i)
        LowLevelAllocator::Free(m_Blocks[i].memory.load());
    LowLevelAllocator::Free(m_Blocks);
}

void ThreadsafeLinearAllocator::SetCurrent(int index)
{
    int current = m_CurrentBlock.load();
    while (!m_CurrentBlock.compare_exchange_weak(current, index))
    {
    }
}

// Call with m_Mutex held. An empty block is preferred to a new one; false means there is neither.
// The offset is zeroed before SetCurrent, because other threads carve from a block the moment its
// index shows.
bool ThreadsafeLinearAllocator::SwitchBlocks(int fullBlock)
{
    int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
    {
        if (i != fullBlock && m_Blocks[i].liveAllocations.load() == 0)
        {
            m_Blocks[i].usedOffset.store(0);
            SetCurrent(i);
            return true;
        }
    }
    if (count < m_MaxBlockCount)
    {
        char* memory = static_cast<char*>(LowLevelAllocator::Malloc(size_t(m_BlockSize)));
        if (memory != nullptr)
        {
            m_Blocks[count].memory.store(memory);
            m_Blocks[count].usedOffset.store(0);
            m_Blocks[count].liveAllocations.store(0);
            m_BlockCount.store(count + 1);
            SetCurrent(count);
            return true;
        }
    }
    return false;
}

void* ThreadsafeLinearAllocator::Allocate(size_t size, int alignment)
{
    if (size_t(alignment) > kMaxAlignment)
        return nullptr;
    size_t needed = size + size_t(alignment) + 15;
    char* region = nullptr;
    int blockIndex = -1;
    if (needed < size_t(m_BlockSize))
    {
        int index = m_CurrentBlock.load(std::memory_order_acquire);
        while (index >= 0)
        {
            BlockEntry& entry = m_Blocks[index];
            // Raised before the offset moves, so that a SwitchBlocks scan from here on finds the
            // block occupied and passes it over.
            entry.liveAllocations.fetch_add(1);
            uint32_t end = entry.usedOffset.fetch_add(uint32_t(needed)) + uint32_t(needed);
            // With 1000-byte blocks and an offset of 900, a need of 131 ends at 1031 and is
            // refused. The offset stays past the end, which turns other threads away too.
            if (end <= uint32_t(m_BlockSize))
            {
                region = entry.memory.load(std::memory_order_acquire) + end - needed;
                blockIndex = index;
                break;
            }
            entry.liveAllocations.fetch_sub(1);
            bool exhausted = false;
            {
                Mutex::AutoLock lock(m_Mutex);
                // Another thread may have switched blocks while this one waited for the mutex;
                // then the loop just retries with the new index.
                if (m_CurrentBlock.load() == index && !SwitchBlocks(index))
                {
                    int expected = index;
                    m_CurrentBlock.compare_exchange_strong(expected, -1);
                    exhausted = true;
                }
            }
            if (exhausted)
                break;
            index = m_CurrentBlock.load(std::memory_order_acquire);
        }
    }
    bool overflow = region == nullptr;
    if (overflow)
    {
        // Counted before Insert and, on free, uncounted after Remove, so Contains can skip the
        // index when the count is zero.
        m_OverflowCount.fetch_add(1);
        region = static_cast<char*>(m_Manager->Allocate(needed, 16, kMemTempOverflow, kAllocateDefault, "", 170));
        if (region == nullptr)
        {
            m_OverflowCount.fetch_sub(1);
            return nullptr;
        }
    }
    // Leaves 16 to alignment + 15 bytes in front for the header; alignment must be a power of two.
    // Size 100 at alignment 16 needs 131 bytes: a region at 131 gives (131 + 31) & ~15 = 160, a
    // distance of 29, and the block ends at 260, within the region's end at 262.
    char* block = reinterpret_cast<char*>((uintptr_t(region) + size_t(alignment) + 15) & ~uintptr_t(alignment - 1));
    if (overflow && !m_OverflowBlocks.Insert(block))
    {
        m_Manager->Deallocate(region, kMemTempOverflow);
        m_OverflowCount.fetch_sub(1);
        return nullptr;
    }
    int frameSlot = m_FrameSlot.load(std::memory_order_relaxed);
    SizeOf(block) = size;
    TagOf(block).store(MakeTag(blockIndex, overflow, size_t(block - region), frameSlot), std::memory_order_release);
    m_FrameLive[frameSlot].fetch_add(1, std::memory_order_relaxed);
    return block;
}

void ThreadsafeLinearAllocator::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    std::atomic_ref<uint64_t> tagRef = TagOf(block);
    uint64_t tag = tagRef.load(std::memory_order_acquire);
    uint64_t freed = (tag & ~(uint64_t(0xFFFFFFF) << 32)) | (kFreedMarker << 32);
    // Swapping the marker atomically makes exactly one of two racing frees win.
    if (((tag >> 32) & 0xFFFFFFF) != kLiveMarker || !tagRef.compare_exchange_strong(tag, freed))
    {
        BaseLogMessage("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!", "", __LINE__, kLogModeError);
        return;
    }
    m_FrameLive[(tag >> 60) & 0x3].fetch_sub(1, std::memory_order_relaxed);
    if (tag & kOverflowBit)
    {
        size_t distance = size_t((tag >> 9) & 0x7FFFFF);
        // Removed before the memory goes back: the manager may hand the same address to another
        // thread, whose Insert would then meet this entry.
        m_OverflowBlocks.Remove(block);
        m_Manager->Deallocate(static_cast<char*>(block) - distance, kMemTempOverflow);
        m_OverflowCount.fetch_sub(1);
        return;
    }
    int index = int(tag & 0xFF);
    // Allocate does not look for blocks while the index is -1, so the free that empties one must
    // restart carving. Otherwise the emptied block simply waits for SwitchBlocks.
    if (m_Blocks[index].liveAllocations.fetch_sub(1) == 1 && m_CurrentBlock.load() < 0)
    {
        // Every block had filled up: the first one to empty takes over.
        Mutex::AutoLock lock(m_Mutex);
        if (m_CurrentBlock.load() < 0)
        {
            m_Blocks[index].usedOffset.store(0);
            SetCurrent(index);
        }
    }
}

void* ThreadsafeLinearAllocator::Reallocate(void* block, size_t size, int alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    size_t recorded = size_t(SizeOf(block));
    // Staying in place keeps the recorded size: 100 shrunk to 40 still records 100, so growing to
    // 90 stays put as well.
    if (recorded >= size && uintptr_t(block) % size_t(alignment) == 0)
        return block;
    void* result = Allocate(size, alignment);
    if (result == nullptr)
        return nullptr;
    std::memcpy(result, block, std::min(recorded, size));
    Deallocate(block);
    return result;
}

bool ThreadsafeLinearAllocator::Contains(const void* pointer) const
{
    int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        const char* memory = m_Blocks[i].memory.load(std::memory_order_acquire);
        if (pointer >= memory && pointer < memory + m_BlockSize)
            return true;
    }
    return m_OverflowCount.load() > 0 && m_OverflowBlocks.Contains(pointer);
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* block) const
{
    return size_t(SizeOf(const_cast<void*>(block)));
}

// Counts carved bytes, including headers, gaps and freed regions, of blocks with something live;
// overflow is left out. The clamp is needed because refused requests push usedOffset past the
// block size.
size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_Blocks[i].liveAllocations.load() > 0)
            total += std::min<size_t>(m_Blocks[i].usedOffset.load(), size_t(m_BlockSize));
    return total;
}

size_t ThreadsafeLinearAllocator::GetReservedMemorySize() const
{
    return size_t(m_BlockCount.load()) * size_t(m_BlockSize);
}

int ThreadsafeLinearAllocator::GetNumberOfAllocations() const
{
    int total = m_OverflowCount.load();
    int count = m_BlockCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        total += int(m_Blocks[i].liveAllocations.load());
    return total;
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    int slot = m_FrameSlot.load();
    // From slot 1 this clears slot 0's counter and moves to 2. Masking with 3 wraps 3 to 0 and
    // fits the tag's two bits.
    m_FrameLive[(slot + 3) & 3].store(0);
    m_FrameSlot.store((slot + 1) & 3);
    int64_t used = int64_t(GetAllocatedMemorySize());
    if (used > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
        m_PeakAllocatedBytes.store(used, std::memory_order_relaxed);
    if (!cleanup)
        return;
    int count = m_BlockCount.load();
    for (int i = 0; i < count; ++i)
    {
        if (m_Blocks[i].liveAllocations.load() > 0)
        {
            BaseLogMessage("There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance", "",
                             __LINE__, kLogModeError);
            return;
        }
    }
}
