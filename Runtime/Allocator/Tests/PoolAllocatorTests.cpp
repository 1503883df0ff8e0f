#include "Runtime/Allocator/PoolAllocator.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Logging/LogCapture.h"

TEST(PoolAllocator, BlockAndChunkRounding)
{
    const struct { int blockSize, chunkSize, expectedBlock, expectedChunk, expectedPerChunk; } cases[] = {
        {4, 5000, 8, 8192, 1024},
        {24, 4096, 24, 4096, 170}, // the last 16 bytes of each chunk stay unused
        {264, 65536, 264, 65536, 248},
        {1904, 38080, 1904, 40960, 21},
        {8, 1, 8, 4096, 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << "/" << c.chunkSize);
        PoolAllocator pool(false, "test", c.blockSize, c.chunkSize, kMemPoolAlloc);
        EXPECT_EQ(pool.GetBlockSize(), c.expectedBlock);
        EXPECT_EQ(pool.GetChunkSize(), c.expectedChunk);
        EXPECT_EQ(pool.GetBlocksPerChunk(), c.expectedPerChunk);
        EXPECT_EQ(pool.GetChunkCount(), 0u); // nothing until the first request
    }
}

TEST(PoolAllocator, ChunksFillInAddressOrderAndGrowOneAtATime)
{
    PoolAllocator pool(false, "test", 24, 4096, kMemPoolAlloc);
    std::vector<char*> blocks;
    for (int i = 0; i < 170; ++i)
        blocks.push_back(static_cast<char*>(pool.Allocate()));
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    for (int i = 1; i < 170; ++i)
        ASSERT_EQ(blocks[i] - blocks[i - 1], 24);
    EXPECT_EQ(uintptr_t(blocks[0]) % 16, 0u);
    char* next = static_cast<char*>(pool.Allocate());
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_TRUE(next < blocks[0] || next >= blocks[0] + 4096);
    // Every block distinct and writable end to end.
    std::set<char*> distinct(blocks.begin(), blocks.end());
    distinct.insert(next);
    EXPECT_EQ(distinct.size(), 171u);
    for (char* block : distinct)
        std::fill(block, block + 24, char(0x5C));
}

TEST(PoolAllocator, FreedBlocksComeBackLastInFirstOut)
{
    PoolAllocator pool(false, "test", 32, 4096, kMemPoolAlloc);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Deallocate(a);
    pool.Deallocate(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
}

TEST(PoolAllocator, OversizeRequestIsLoggedAndRefused)
{
    PoolAllocator pool(false, "test", 24, 4096, kMemPoolAlloc);
    LogCapture capture;
    EXPECT_EQ(pool.Allocate(25), nullptr);
    EXPECT_EQ(capture.CountMessage("requested larger amount than block size! requested: 25, blocksize: 24"), 1u);
    EXPECT_EQ(capture.GetEntries()[0].mode, 1);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_NE(pool.Allocate(24), nullptr);
    EXPECT_NE(pool.Allocate(1), nullptr);
    EXPECT_EQ(capture.GetCount(), 1u);
}

TEST(PoolAllocator, ChunksUseThePoolsLabelAndGoWithThePool)
{
    // This test program never starts the manager, so every label is served
    // by the fallback heap; its allocation count shows the chunk traffic.
    BaseAllocator* heap = GetMemoryManager().GetFallbackAllocator();
    int before = heap->GetNumberOfAllocations();
    {
        PoolAllocator pool(false, "test", 64, 4096, kMemTerrain, 16);
        for (int i = 0; i < 200; ++i)
            pool.Allocate();
        EXPECT_EQ(pool.GetChunkCount(), 4u);
        EXPECT_GT(heap->GetNumberOfAllocations(), before + 3);
    }
    EXPECT_EQ(heap->GetNumberOfAllocations(), before);
}
