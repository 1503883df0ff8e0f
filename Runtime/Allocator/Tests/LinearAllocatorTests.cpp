/*
 * Tests the job allocator through a manager built for each test: how it carves requests out of 256
 * KiB blocks, when it passes one on to the overflow label, and how freeing brings a block back
 * into use. Requests and frees go through the manager, while block, overflow and size counts are
 * read from the allocator itself. SetUp has to initialise the manager before looking the
 * allocators up, and TearDown cleans up the thread before destroying it. The last test shares one
 * allocator between four threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Has to match the job allocator's own block size: the requests below are sized just under and
// over it. The first test checks the match.
constexpr int kBlockSize = 256 * 1024;

// The job allocator of a manager of the test's own, so its label-3
// overflow lands in that manager's default heap.
class LinearAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager = std::make_unique<MemoryManager>();
        m_Manager->InitializeThread(0);
        // Looked up after InitializeThread, which sets up the allocators behind the labels.
        m_Jobs = static_cast<ThreadsafeLinearAllocator*>(m_Manager->GetAllocatorForLabel(kMemTempJobAlloc));
        m_Overflow = m_Manager->GetAllocatorForLabel(kMemTempOverflow);
    }
    void TearDown() override
    {
        m_Manager->CleanupThread();
        m_Manager.reset();
    }

    std::unique_ptr<MemoryManager> m_Manager;
    ThreadsafeLinearAllocator* m_Jobs = nullptr;
    BaseAllocator* m_Overflow = nullptr;
};
} // namespace

TEST_F(LinearAllocatorTest, CarvesAlignedBlocksWithTheirSize)
{
    EXPECT_EQ(m_Jobs->GetBlockCount(), 1);
    EXPECT_EQ(m_Jobs->GetReservedMemorySize(), size_t(kBlockSize));
    for (int alignment : {16, 64, 4096})
    {
        SCOPED_TRACE(alignment);
        void* block = m_Manager->Allocate(100, alignment, kMemTempJobAlloc);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % alignment, 0u);
        EXPECT_EQ(m_Jobs->GetPtrSize(block), 100u);
        EXPECT_TRUE(m_Jobs->Contains(block));
        EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(block), m_Jobs);
        m_Manager->Deallocate(block, kMemTempJobAlloc);
    }
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 0);
    EXPECT_EQ(m_Jobs->GetAllocatedMemorySize(), 0u); // no live block counts
}

TEST_F(LinearAllocatorTest, RequestNearTheBlockSizeGoesToTheOverflowLabel)
{
    int overflowBefore = m_Overflow->GetNumberOfAllocations();
    void* near = m_Manager->Allocate(kBlockSize - 30, 16, kMemTempJobAlloc); // needed = size + 31 >= block size
    void* fits = m_Manager->Allocate(kBlockSize - 32, 16, kMemTempJobAlloc);  // needed = block size - 1
    ASSERT_NE(near, nullptr);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 1);
    EXPECT_EQ(m_Overflow->GetNumberOfAllocations(), overflowBefore + 1);
    // The memory comes from the overflow heap, yet the job allocator still claims the block, which
    // lets it be freed under the job label.
    EXPECT_TRUE(m_Jobs->Contains(near));
    EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(near), m_Jobs);
    std::memset(near, 0, kBlockSize - 30);
    m_Manager->Deallocate(near, kMemTempJobAlloc);
    m_Manager->Deallocate(fits, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 0);
    EXPECT_EQ(m_Overflow->GetNumberOfAllocations(), overflowBefore);
}

TEST_F(LinearAllocatorTest, DoubleFreeIsDetected)
{
    void* keep = m_Manager->Allocate(64, 16, kMemTempJobAlloc);
    void* block = m_Manager->Allocate(64, 16, kMemTempJobAlloc);
    void* overflow = m_Manager->Allocate(kBlockSize, 16, kMemTempJobAlloc);
    LogCapture capture;
    m_Manager->Deallocate(block, kMemTempJobAlloc);
    m_Manager->Deallocate(overflow, kMemTempJobAlloc);
    EXPECT_EQ(capture.GetCount(), 0u);
    m_Manager->Deallocate(block, kMemTempJobAlloc);
    EXPECT_EQ(capture.CountMessage("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!"), 1u);
    // keep is still live, so a second free that was counted would bring this to 0.
    EXPECT_EQ(m_Jobs->GetNumberOfAllocations(), 1); // only keep, counted once
    m_Manager->Deallocate(keep, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetNumberOfAllocations(), 0);
}

TEST_F(LinearAllocatorTest, FullBlocksOverflowAndTheFirstToEmptyBecomesCurrent)
{
    // One allocation fills each block: 64 of them use every block.
    constexpr size_t kLarge = 200 * 1024;
    std::vector<void*> blocks;
    // Two requests of 200 KiB need 400 KiB, more than a 256 KiB block holds, so each opens a block
    // of its own.
    for (int i = 0; i < 64; ++i)
        blocks.push_back(m_Manager->Allocate(kLarge, 16, kMemTempJobAlloc));
    EXPECT_EQ(m_Jobs->GetBlockCount(), 64);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 0);
    void* spilled = m_Manager->Allocate(kLarge, 16, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 1);
    // -1 means that no block is current: all 64 are full.
    EXPECT_EQ(m_Jobs->GetCurrentBlockIndex(), -1);
    EXPECT_GE(m_Jobs->GetAllocatedMemorySize(), 64 * kLarge);

    m_Manager->Deallocate(blocks[10], kMemTempJobAlloc);
    // The blocks were filled in order, so blocks[10] was the one allocation in block 10 and its
    // free empties it.
    EXPECT_EQ(m_Jobs->GetCurrentBlockIndex(), 10);
    void* reused = m_Manager->Allocate(kLarge, 16, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 1);
    // The old pointer is stale; replacing it lets the loop below free each live block once.
    blocks[10] = reused;
    blocks.push_back(spilled);
    for (void* block : blocks)
        m_Manager->Deallocate(block, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetNumberOfAllocations(), 0);
    EXPECT_EQ(m_Jobs->GetAllocatedMemorySize(), 0u);
}

TEST_F(LinearAllocatorTest, ShutdownReportsLeftoverAllocations)
{
    void* leaked = m_Manager->Allocate(64, 16, kMemTempJobAlloc);
    {
        LogCapture capture;
        // With false the live allocation is passed over in silence; with true it is reported as a
        // leak.
        m_Manager->RunFrameMaintenance(false);
        EXPECT_EQ(capture.GetCount(), 0u);
        m_Manager->RunFrameMaintenance(true);
        EXPECT_EQ(capture.CountMessage("There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance"), 1u);
    }
    m_Manager->Deallocate(leaked, kMemTempJobAlloc);
    LogCapture capture;
    m_Manager->RunFrameMaintenance(true);
    EXPECT_EQ(capture.GetCount(), 0u);
}

TEST_F(LinearAllocatorTest, ThreadsAllocateAndFreeAcrossEachOther)
{
    constexpr int kThreads = 4;
    std::vector<std::vector<void*>> produced(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> corrupt{0};
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i)
            {
                // Sizes run from 16 to 3015 bytes, so the first and the last byte marked below are
                // different ones.
                size_t size = 16 + (i * 37 + t) % 3000;
                unsigned char* block = static_cast<unsigned char*>(m_Manager->Allocate(size, 16, kMemTempJobAlloc));
                block[0] = block[size - 1] = (unsigned char)t;
                produced[t].push_back(block);
                // A thread keeps its newest 32 blocks and frees the oldest, so frees and
                // allocations of all four interleave in the shared blocks.
                if (produced[t].size() > 32)
                {
                    unsigned char* old = static_cast<unsigned char*>(produced[t].front());
                    if (old[0] != (unsigned char)t)
                        ++corrupt;
                    m_Manager->Deallocate(old, kMemTempJobAlloc);
                    produced[t].erase(produced[t].begin());
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(corrupt.load(), 0);
    // What the workers left, 32 blocks each, is freed from the main thread.
    for (auto& blocks : produced)
        for (void* block : blocks)
            m_Manager->Deallocate(block, kMemTempJobAlloc);
    EXPECT_EQ(m_Jobs->GetNumberOfAllocations(), 0);
    EXPECT_EQ(m_Jobs->GetOverflowCount(), 0);
}
