/*
 * Exercises the allocator through its public calls on a pool carved from a vector. The fixture
 * records the size of the single free block of a fresh pool, and the tests compare against it
 * after freeing everything to prove that all neighbours were merged. Check is called between steps
 * to verify the internal links and lists. The last test runs a long random sequence and compares
 * it with a map of the blocks that should be live.
 */
#include "Runtime/TLSF/Tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{
struct WalkSummary
{
    int freeBlocks = 0;
    int usedBlocks = 0;
    size_t largestFree = 0;
};

// Walker callback: user points to the WalkSummary being filled. The largest size is taken over
// free blocks only.
void Summarise(void*, size_t size, bool used, void* user)
{
    WalkSummary* summary = static_cast<WalkSummary*>(user);
    if (used)
        ++summary->usedBlocks;
    else
    {
        ++summary->freeBlocks;
        if (size > summary->largestFree)
            summary->largestFree = size;
    }
}

class TlsfPool : public ::testing::Test
{
protected:
    void Make(size_t bytes)
    {
        // The 64 spare bytes lie behind the range given to the allocator. The vector must keep its
        // storage while the handle is in use, because the control record lives inside it.
        m_Memory.assign(bytes + 64, 0);
        m_Handle = tlsf::CreateWithPool(m_Memory.data(), bytes);
        ASSERT_NE(m_Handle, nullptr);
        // A fresh pool is one free block, so this is the size that complete coalescing must
        // restore.
        m_InitialFree = Walk().largestFree;
    }
    WalkSummary Walk()
    {
        WalkSummary summary;
        tlsf::WalkPool(m_Handle, &Summarise, &summary);
        return summary;
    }

    std::vector<char> m_Memory;
    tlsf::Handle m_Handle = nullptr;
    size_t m_InitialFree = 0;
};
} // namespace

TEST(Tlsf, RefusesRangesTooSmallForOneBlock)
{
    char tiny[64];
    EXPECT_EQ(tlsf::CreateWithPool(tiny, sizeof(tiny)), nullptr);
    EXPECT_EQ(tlsf::CreateWithPool(nullptr, 1 << 20), nullptr);
}

TEST_F(TlsfPool, BlockSizesFollowTheSizeClasses)
{
    Make(1 << 20);
    // Requests already rounded to their class come back exactly that size;
    // odd sizes round up to the 16-byte granule.
    const struct { size_t request, expected; } cases[] = {
        {1, 16}, {16, 16}, {17, 32}, {100, 112}, {112, 112}, {48, 48}, {5120, 5120}, {4000, 4000},
    };
    // Each block is freed before the next request, so every case starts from one large free block.
    // A request of 100 becomes 7 * 16 = 112, and the rest is split off again.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        void* block = tlsf::Memalign(m_Handle, 16, c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % 16, 0u);
        EXPECT_EQ(tlsf::BlockSize(block), c.expected);
        tlsf::Free(m_Handle, block);
    }
    EXPECT_TRUE(tlsf::Check(m_Handle));
    EXPECT_EQ(Walk().freeBlocks, 1);
}

TEST_F(TlsfPool, LargeAlignmentsLeaveAFreeGapThatCoalescesBack)
{
    Make(64 * 1024);
    void* filler = tlsf::Malloc(m_Handle, 16); // makes the next payload misaligned for 256
    for (size_t alignment : {32u, 64u, 256u, 4096u})
    {
        SCOPED_TRACE(alignment);
        void* block = tlsf::Memalign(m_Handle, alignment, 100);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % alignment, 0u);
        EXPECT_GE(tlsf::BlockSize(block), 100u);
        EXPECT_TRUE(tlsf::Check(m_Handle));
        tlsf::Free(m_Handle, block);
    }
    tlsf::Free(m_Handle, filler);
    EXPECT_TRUE(tlsf::Check(m_Handle));
    WalkSummary summary = Walk();
    EXPECT_EQ(summary.freeBlocks, 1);
    EXPECT_EQ(summary.largestFree, m_InitialFree);
}

TEST_F(TlsfPool, ExhaustionAnswersNullAndFreeingRestoresTheWholePool)
{
    Make(16 * 1024);
    EXPECT_EQ(tlsf::Malloc(m_Handle, 1 << 20), nullptr);
    // Each block takes 256 + 16 = 272 bytes of the pool. The initial free size leaves out the
    // header of the first block, which is why the expected count adds one header back.
    std::vector<void*> blocks;
    while (void* block = tlsf::Malloc(m_Handle, 256))
        blocks.push_back(block);
    // Everything but a remainder smaller than one more block was handed out.
    EXPECT_EQ(blocks.size(), (m_InitialFree + tlsf::kBlockHeaderSize) / (256 + tlsf::kBlockHeaderSize));
    EXPECT_TRUE(tlsf::Check(m_Handle));
    // Free every other block first: no two free neighbours may survive.
    for (size_t i = 0; i < blocks.size(); i += 2)
        tlsf::Free(m_Handle, blocks[i]);
    EXPECT_TRUE(tlsf::Check(m_Handle));
    // Each of these blocks now lies between free ones, so Free has to merge on both sides.
    for (size_t i = 1; i < blocks.size(); i += 2)
        tlsf::Free(m_Handle, blocks[i]);
    EXPECT_TRUE(tlsf::Check(m_Handle));
    EXPECT_EQ(Walk().freeBlocks, 1);
    EXPECT_EQ(Walk().largestFree, m_InitialFree);
}

TEST_F(TlsfPool, ReallocGrowsInPlaceIntoAFreeNeighbourAndKeepsTheBytes)
{
    Make(64 * 1024);
    char* a = static_cast<char*>(tlsf::Malloc(m_Handle, 64));
    void* b = tlsf::Malloc(m_Handle, 256);
    void* c = tlsf::Malloc(m_Handle, 64);
    std::memset(a, 0x5A, 64);
    // Leaves a gap of 256 bytes between a and c. Growing a can reach 64 + 16 + 256 = 336 bytes;
    // cut to 128, that leaves a free block of 192.
    tlsf::Free(m_Handle, b);
    char* grown = static_cast<char*>(tlsf::Realloc(m_Handle, a, 16, 128));
    EXPECT_EQ(grown, a);
    EXPECT_EQ(tlsf::BlockSize(grown), 128u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(grown[i], 0x5A);
    // No room after it now (c is in the way): the block moves.
    char* moved = static_cast<char*>(tlsf::Realloc(m_Handle, grown, 16, 4096));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, grown);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(moved[i], 0x5A);
    // Shrinking stays at the same address, and the tail returns to the pool.
    char* shrunk = static_cast<char*>(tlsf::Realloc(m_Handle, moved, 16, 32));
    EXPECT_EQ(shrunk, moved);
    EXPECT_EQ(tlsf::BlockSize(shrunk), 32u);
    EXPECT_EQ(tlsf::Realloc(m_Handle, shrunk, 16, 1 << 20), nullptr); // too big: old block kept
    EXPECT_EQ(shrunk[0], 0x5A);
    EXPECT_TRUE(tlsf::Check(m_Handle));
    tlsf::Free(m_Handle, shrunk);
    tlsf::Free(m_Handle, c);
    EXPECT_EQ(Walk().freeBlocks, 1);
}

TEST_F(TlsfPool, CheckDetectsACorruptedHeader)
{
    Make(16 * 1024);
    // 64 is already a multiple of 16, so the header of b begins exactly at a + 64.
    char* a = static_cast<char*>(tlsf::Malloc(m_Handle, 64));
    void* b = tlsf::Malloc(m_Handle, 64);
    ASSERT_TRUE(tlsf::Check(m_Handle));
    // Overrun a's payload into b's header (its back link).
    std::memset(a + 64, 0xFF, 8);
    // Nothing is freed after this point, since Free would follow the overwritten link.
    EXPECT_FALSE(tlsf::Check(m_Handle));
    (void)b;
}

// Random allocate, resize and free against a shadow map of live blocks:
// no two blocks overlap, every byte of a block keeps what was written to
// it, and freeing everything coalesces the pool back into one block.
TEST_F(TlsfPool, RandomSequenceAgainstShadowMap)
{
    Make(512 * 1024);
    // The fixed seed repeats the same sequence on each run, so the step printed by a failure can
    // be reached again.
    std::mt19937 random(12345);
    struct Live
    {
        size_t size;
        uint8_t fill;
    };
    std::map<uintptr_t, Live> live;
    const size_t alignments[] = {8, 16, 16, 16, 32, 64, 128, 1024};

    auto verifyAndFill = [](void* block, size_t size, uint8_t fill) {
        std::memset(block, fill, size);
    };
    auto bytesIntact = [](const void* block, size_t size, uint8_t fill) {
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != fill)
                return false;
        return true;
    };
    // Live blocks are disjoint and sorted by address, so testing the nearest one on each side is
    // enough. The block being tested must not be in the map, or it would count as overlapping
    // itself.
    auto noOverlap = [&](uintptr_t begin, size_t size) {
        auto next = live.lower_bound(begin);
        if (next != live.end() && next->first < begin + size)
            return false;
        if (next != live.begin())
        {
            auto prev = std::prev(next);
            if (prev->first + tlsf::BlockSize(reinterpret_cast<void*>(prev->first)) > begin)
                return false;
        }
        return true;
    };

    for (int step = 0; step < 20000; ++step)
    {
        // 0 to 4 allocate, 5 to 7 free and 8 or 9 resize. An empty map forces an allocation, which
        // also keeps the modulo by live.size() below from dividing by zero.
        int action = random() % 10;
        if (action < 5 || live.empty())
        {
            // About one request in eight may reach 20000 bytes; the others stay within 600, which
            // mixes large and small classes.
            size_t size = (random() % 8 == 0) ? 1 + random() % 20000 : 1 + random() % 600;
            size_t alignment = alignments[random() % 8];
            void* block = tlsf::Memalign(m_Handle, alignment, size);
            if (block == nullptr)
                continue; // pool full is fine; it must just stay consistent
            ASSERT_EQ(uintptr_t(block) % alignment, 0u);
            ASSERT_GE(tlsf::BlockSize(block), size);
            ASSERT_TRUE(noOverlap(uintptr_t(block), tlsf::BlockSize(block)));
            uint8_t fill = uint8_t(random());
            // Fills the rounded payload and not just the requested bytes, so a stray write into
            // the padding is noticed too.
            verifyAndFill(block, tlsf::BlockSize(block), fill);
            live[uintptr_t(block)] = {tlsf::BlockSize(block), fill};
        }
        else
        {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            void* block = reinterpret_cast<void*>(it->first);
            // Checked before the block is released or moved, while its content must still be what
            // was written.
            ASSERT_TRUE(bytesIntact(block, it->second.size, it->second.fill)) << "step " << step;
            if (action < 8)
            {
                live.erase(it);
                tlsf::Free(m_Handle, block);
            }
            else
            {
                size_t oldSize = it->second.size;
                uint8_t fill = it->second.fill;
                // Never 0, because Realloc would then free the block and its null answer would no
                // longer mean failure.
                size_t size = 1 + random() % 3000;
                void* resized = tlsf::Realloc(m_Handle, block, 16, size);
                if (resized == nullptr)
                    continue; // old block untouched, still in the map
                live.erase(it);
                // Only the smaller of both sizes is preserved: growing from 112 to 500 keeps 112
                // bytes, shrinking from 500 to 40 keeps 40.
                size_t kept = oldSize < size ? oldSize : size;
                ASSERT_TRUE(bytesIntact(resized, kept, fill));
                ASSERT_TRUE(noOverlap(uintptr_t(resized), tlsf::BlockSize(resized)));
                verifyAndFill(resized, tlsf::BlockSize(resized), fill);
                live[uintptr_t(resized)] = {tlsf::BlockSize(resized), fill};
            }
        }
        if (step % 500 == 0)
        {
            ASSERT_TRUE(tlsf::Check(m_Handle)) << "step " << step;
        }
    }
    ASSERT_TRUE(tlsf::Check(m_Handle));
    // The loop only reads the map, so its iterators stay valid while the blocks themselves are
    // freed.
    for (const auto& entry : live)
    {
        ASSERT_TRUE(bytesIntact(reinterpret_cast<void*>(entry.first), entry.second.size, entry.second.fill));
        tlsf::Free(m_Handle, reinterpret_cast<void*>(entry.first));
    }
    EXPECT_TRUE(tlsf::Check(m_Handle));
    WalkSummary summary = Walk();
    EXPECT_EQ(summary.usedBlocks, 0);
    EXPECT_EQ(summary.freeBlocks, 1);
    EXPECT_EQ(summary.largestFree, m_InitialFree);
}
