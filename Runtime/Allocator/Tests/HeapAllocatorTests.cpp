#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/VelmoDefaultAllocator.h"
#include "Runtime/Logging/LogCapture.h"

typedef VelmoDefaultAllocator<LowLevelAllocator> DefaultHeap;
typedef DynamicHeapAllocator<LowLevelAllocator> PoolHeap;

TEST(PointerIndex, RecordsBlocksInEveryAddressRegion)
{
    // Far more than five 4 GiB regions, up to the top of the 48-bit space.
    // Only the index is touched: the addresses are never dereferenced.
    PointerIndex index;
    std::vector<uintptr_t> addresses;
    auto recorded = [&](uintptr_t address) { return std::find(addresses.begin(), addresses.end(), address) != addresses.end(); };
    for (uint64_t region : {0x0ull, 0x1ull, 0x2ull, 0x3ull, 0x55ull, 0x5555ull, 0x7f12ull, 0x7fffull, 0xffffull})
        for (uint64_t offset : {0x10ull, 0x1230ull, 0xfffffff0ull})
            addresses.push_back(uintptr_t((region << 32) | offset));
    for (size_t i = 0; i < addresses.size(); ++i)
        ASSERT_TRUE(index.Insert(reinterpret_cast<void*>(addresses[i]), uint8_t(1 + i % 3)));
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        uintptr_t address = addresses[i];
        SCOPED_TRACE(address);
        EXPECT_EQ(index.Find(reinterpret_cast<void*>(address)), 1 + i % 3);
        EXPECT_FALSE(index.Contains(reinterpret_cast<void*>(address), uint8_t(4)));
        // Neighbouring granules and regions hold nothing unless recorded.
        for (uintptr_t neighbour : {address + 16, address + (uintptr_t(1) << 32), address + (uintptr_t(1) << 40)})
            EXPECT_EQ(index.Find(reinterpret_cast<void*>(neighbour)) != 0, recorded(neighbour));
    }
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        EXPECT_FALSE(index.Remove(reinterpret_cast<void*>(addresses[i]), uint8_t(4))); // another owner's tag
        EXPECT_TRUE(index.Remove(reinterpret_cast<void*>(addresses[i]), uint8_t(1 + i % 3)));
    }
    for (uintptr_t address : addresses)
    {
        EXPECT_EQ(index.Find(reinterpret_cast<void*>(address)), 0);
        EXPECT_FALSE(index.Remove(reinterpret_cast<void*>(address), 1)); // a second removal loses
    }
    EXPECT_FALSE(index.Insert(reinterpret_cast<void*>(uintptr_t(1) << 50), 1));
    EXPECT_GT(index.GetTableBytes(), 0u);
}

TEST(VelmoDefaultAllocator, HeaderPaddingAndStatistics)
{
    DefaultHeap heap("test");
    for (int alignment : {16, 64, 256})
    {
        SCOPED_TRACE(alignment);
        char* block = static_cast<char*>(heap.Allocate(100, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % alignment, 0u);
        EXPECT_EQ(heap.GetPtrSize(block), 100u);
        uint64_t header;
        std::memcpy(&header, block - 8, 8);
        EXPECT_EQ(header >> 1, 100u);
        if (header & 1)
        {
            uint32_t padding;
            std::memcpy(&padding, block - 12, 4);
            ASSERT_GE(padding, 8u);
            ASSERT_LT(padding, uint32_t(alignment) + 8);
            // Every padding byte below the length word is 0xAA.
            const unsigned char* raw = reinterpret_cast<unsigned char*>(block - 8 - padding);
            for (uint32_t i = 0; i + 4 < padding; ++i)
                ASSERT_EQ(raw[i], 0xAA);
        }
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 100u);
        EXPECT_EQ(heap.GetNumberOfAllocations(), 1);
        EXPECT_EQ(heap.GetReservedMemorySize(), 100u + 23u);
        heap.Deallocate(block);
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
        EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
        EXPECT_EQ(heap.GetPeakAllocatedMemorySize(), 100u);
    }
}

TEST(VelmoDefaultAllocator, ContainsOnlyItsOwnBlocks)
{
    DefaultHeap heap("test");
    DefaultHeap other("other");
    char* block = static_cast<char*>(heap.Allocate(64, 16));
    void* foreign = std::malloc(64);
    int onStack = 0;
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_FALSE(heap.Contains(block + 32));   // a granule never handed out
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.Contains(&onStack));     // a region without tables
    EXPECT_FALSE(other.Contains(block));
    EXPECT_FALSE(heap.TryDeallocate(foreign));
    {
        LogCapture capture;
        other.Deallocate(block); // not its block: refused
        EXPECT_EQ(capture.CountContaining("refusing to free"), 1u);
    }
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_TRUE(heap.TryDeallocate(block));
    EXPECT_FALSE(heap.Contains(block));
    std::free(foreign);
}

TEST(VelmoDefaultAllocator, ReallocateKeepsBytesAndSurvivesRefusal)
{
    DefaultHeap heap("test");
    char* block = static_cast<char*>(heap.Allocate(32, 64));
    for (int i = 0; i < 32; ++i)
        block[i] = char(i);
    for (size_t size : {4096u, 1u << 20, 48u})
    {
        SCOPED_TRACE(size);
        block = static_cast<char*>(heap.Reallocate(block, size, 64));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % 64, 0u);
        EXPECT_EQ(heap.GetPtrSize(block), size);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(block[i], char(i));
        EXPECT_EQ(heap.GetAllocatedMemorySize(), size);
        EXPECT_EQ(heap.GetNumberOfAllocations(), 1);
    }
    // The system refuses: null, and the old block is still recorded and intact.
    EXPECT_EQ(heap.Reallocate(block, size_t(1) << 62, 16), nullptr);
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_EQ(block[31], char(31));
    heap.Deallocate(block);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
}

TEST(VelmoDefaultAllocator, ManyThreadsAllocateAndFreeEachOthersBlocks)
{
    DefaultHeap heap("shared");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::vector<void*>> handoff(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&heap, &handoff, t] {
            std::mt19937 random(t);
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i)
            {
                size_t size = 1 + random() % 512;
                char* block = static_cast<char*>(heap.Allocate(size, 16));
                ASSERT_NE(block, nullptr);
                block[0] = block[size - 1] = char(t);
                mine.push_back(block);
                if (mine.size() > 64)
                {
                    size_t pick = random() % mine.size();
                    ASSERT_TRUE(heap.TryDeallocate(mine[pick]));
                    mine[pick] = mine.back();
                    mine.pop_back();
                }
            }
            handoff[t] = std::move(mine);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Blocks of every thread freed here, on another thread.
    for (auto& blocks : handoff)
        for (void* block : blocks)
            ASSERT_TRUE(heap.TryDeallocate(block));
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    EXPECT_GT(heap.GetPeakAllocatedMemorySize(), 0u);
}

class DynamicHeapTest : public ::testing::Test
{
protected:
    PoolHeap m_Heap{1024 * 1024, 0, true, "ALLOC_FALLBACK"};
};

TEST_F(DynamicHeapTest, RequestsAreRoundedToTheSizeClasses)
{
    const struct { size_t request, taken; } cases[] = {{100, 112}, {5000, 5120}, {33, 48}, {1, 16}, {300, 304}, {70000, 71680}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        void* block = m_Heap.Allocate(c.request, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(m_Heap.GetPtrSize(block), c.taken);
        EXPECT_EQ(m_Heap.GetAllocatedMemorySize(), c.taken);
        m_Heap.Deallocate(block);
    }
    size_t rounded = 0;
    EXPECT_FALSE(PoolHeap::RoundRequestSize(~size_t(0) - 40, 16, rounded));
}

TEST_F(DynamicHeapTest, PoolsComeAndGoWithTheirBlocks)
{
    void* small = m_Heap.Allocate(1000, 16);
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    EXPECT_EQ(m_Heap.GetReservedMemorySize(), 1024u * 1024u);
    // 300 KiB is not under a quarter of the pool: from the front pool while
    // it has room, otherwise a direct block; never a new pool.
    void* first = m_Heap.Allocate(300 * 1024, 16);
    void* second = m_Heap.Allocate(300 * 1024, 16);
    void* third = m_Heap.Allocate(300 * 1024, 16);
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 0);
    void* fourth = m_Heap.Allocate(300 * 1024, 16);
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 1);
    EXPECT_EQ(m_Heap.GetPtrSize(fourth), 300u * 1024u);
    void* huge = m_Heap.Allocate(2 * 1024 * 1024, 16);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 2);
    // Under a quarter of the pool with the front pool full: a new pool.
    void* more = m_Heap.Allocate(200 * 1024, 16);
    EXPECT_EQ(m_Heap.GetPoolCount(), 2);
    EXPECT_TRUE(m_Heap.CheckIntegrity());

    for (void* block : {first, second, third, fourth, huge, more})
        EXPECT_TRUE(m_Heap.Contains(block));
    for (void* block : {first, second, third, fourth, huge, more})
        m_Heap.Deallocate(block);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 0);
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    m_Heap.Deallocate(small); // its pool's last block: the pool goes at once
    EXPECT_EQ(m_Heap.GetPoolCount(), 0);
    EXPECT_EQ(m_Heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(m_Heap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(m_Heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(m_Heap.GetBookKeepingMemorySize(), 0u);
}

TEST_F(DynamicHeapTest, ReallocateInPoolAndAcrossToADirectBlock)
{
    char* block = static_cast<char*>(m_Heap.Allocate(64, 16));
    std::memset(block, 0x42, 64);
    char* grown = static_cast<char*>(m_Heap.Reallocate(block, 1000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(m_Heap.GetAllocatedMemorySize(), m_Heap.GetPtrSize(grown));
    char* direct = static_cast<char*>(m_Heap.Reallocate(grown, 3 * 1024 * 1024, 16));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 1);
    EXPECT_EQ(m_Heap.GetPoolCount(), 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(direct[i], 0x42);
    EXPECT_EQ(m_Heap.Reallocate(direct, 0, 16), nullptr);
    EXPECT_EQ(m_Heap.GetNumberOfAllocations(), 0);

    int onStack = 0;
    LogCapture capture;
    EXPECT_EQ(m_Heap.Reallocate(&onStack, 100, 16), nullptr);
    EXPECT_FALSE(m_Heap.TryDeallocate(&onStack));
    EXPECT_EQ(capture.CountContaining("refusing to free"), 1u);
}

TEST_F(DynamicHeapTest, ConcurrentUseKeepsPoolsConsistent)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([this, t] {
            std::mt19937 random(100 + t);
            std::vector<void*> live;
            for (int i = 0; i < 5000; ++i)
            {
                if (live.size() < 100 && random() % 3 != 0)
                    live.push_back(m_Heap.Allocate(1 + random() % 4000, 16));
                else if (!live.empty())
                {
                    m_Heap.Deallocate(live.back());
                    live.pop_back();
                }
            }
            for (void* block : live)
                m_Heap.Deallocate(block);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(m_Heap.CheckIntegrity());
    EXPECT_EQ(m_Heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(m_Heap.GetPoolCount(), 0);
}

TEST(IphoneNewLabelAllocator, AnswersOnlyForItsOwnBlocks)
{
    IphoneNewLabelAllocator allocator;
    EXPECT_STREQ(allocator.GetName(), "IOS new_delete");
    void* block = allocator.Allocate(100, 16);
    void* foreign = std::malloc(100);
    EXPECT_TRUE(allocator.Contains(block));
    EXPECT_GE(allocator.GetPtrSize(block), 100u);
    EXPECT_FALSE(allocator.Contains(foreign));
    EXPECT_EQ(allocator.GetPtrSize(foreign), 0u);
    EXPECT_FALSE(allocator.TryDeallocate(foreign));
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0); // keeps no statistics

    char* wide = static_cast<char*>(allocator.Reallocate(block, 300, 64));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(uintptr_t(wide) % 64, 0u);
    EXPECT_NE(wide, block);
    EXPECT_FALSE(allocator.Contains(block));
    EXPECT_TRUE(allocator.Contains(wide));
    // Size 0 with a small alignment is the system realloc: freed, null.
    EXPECT_EQ(allocator.Reallocate(wide, 0, 16), nullptr);
    EXPECT_FALSE(allocator.Contains(wide));
    std::free(foreign);
}
