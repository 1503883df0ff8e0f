#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/PointerIndex.h"
#include "Runtime/Allocator/ThreadStripedStatistics.h"
#include "Runtime/Allocator/VelmoDefaultAllocator.h"
#include "Runtime/Logging/LogCapture.h"

// Both heaps take the system layer as a template argument, which is what lets a later test put
// ShiftedHeap underneath the default heap.
typedef VelmoDefaultAllocator<LowLevelAllocator> DefaultHeap;
typedef DynamicHeapAllocator<LowLevelAllocator> PoolHeap;

TEST(PointerIndex, RecordsBlocksInEveryAddressRegion)
{
    // Far more than five 4 GiB regions, up to the top of the 48-bit space.
    // Only the index is touched: the addresses are never dereferenced.
    PointerIndex index;
    std::vector<uintptr_t> addresses;
    // A neighbour can itself be one of the recorded addresses: 0x10 in region 0 plus 4 GiB is 0x10
    // in region 1. The expected answer is therefore looked up and not assumed to be empty.
    auto recorded = [&](uintptr_t address) { return std::find(addresses.begin(), addresses.end(), address) != addresses.end(); };
    // Nine regions with three offsets each give 27 addresses. The offsets sit at the start, inside
    // and in the last granule of a region, so adding 16 to the last one carries into the next
    // region.
    for (uint64_t region : {0x0ull, 0x1ull, 0x2ull, 0x3ull, 0x55ull, 0x5555ull, 0x7f12ull, 0x7fffull, 0xffffull})
        for (uint64_t offset : {0x10ull, 0x1230ull, 0xfffffff0ull})
            addresses.push_back(uintptr_t((region << 32) | offset));
    // Tags run 1, 2, 3 in step with the offsets, so blocks of one region carry different tags. Tag
    // 4 is left unused, to stand for an owner that holds nothing.
    for (size_t i = 0; i < addresses.size(); ++i)
        ASSERT_TRUE(index.Insert(reinterpret_cast<void*>(addresses[i]), uint8_t(1 + i % 3)));
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        uintptr_t address = addresses[i];
        SCOPED_TRACE(address);
        // For region 0xffff the neighbours tried below lie past the 48-bit space, where Find has
        // to answer 0 and not wrap round to a low region.
        EXPECT_EQ(index.Find(reinterpret_cast<void*>(address)), 1 + i % 3);
        EXPECT_FALSE(index.Contains(reinterpret_cast<void*>(address), uint8_t(4)));
        // Neighbouring granules and regions hold nothing unless recorded.
        for (uintptr_t neighbour : {address + 16, address + (uintptr_t(1) << 32), address + (uintptr_t(1) << 40)})
            EXPECT_EQ(index.Find(reinterpret_cast<void*>(neighbour)) != 0, recorded(neighbour));
    }
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        // The refused removal must leave the entry as it was; the removal with the right tag on
        // the next line would fail otherwise.
        EXPECT_FALSE(index.Remove(reinterpret_cast<void*>(addresses[i]), uint8_t(4))); // another owner's tag
        EXPECT_TRUE(index.Remove(reinterpret_cast<void*>(addresses[i]), uint8_t(1 + i % 3)));
    }
    for (uintptr_t address : addresses)
    {
        EXPECT_EQ(index.Find(reinterpret_cast<void*>(address)), 0);
        EXPECT_FALSE(index.Remove(reinterpret_cast<void*>(address), 1)); // a second removal loses
    }
    // Bit 50 lies above the 48 address bits that the index covers, so the insert is refused.
    EXPECT_FALSE(index.Insert(reinterpret_cast<void*>(uintptr_t(1) << 50), 1));
    // The index is empty again by now, yet its tables remain: removing entries does not give their
    // memory back.
    EXPECT_GT(index.GetTableBytes(), 0u);
}

TEST(PointerIndex, AFreshIndexHoldsNothing)
{
    PointerIndex index;
    int onStack = 0;
    void* onHeap = std::malloc(32);
    // A stack address, a heap address and null are all looked up before anything is inserted, so
    // each lookup meets a region without tables.
    for (const void* pointer : {static_cast<const void*>(&onStack), static_cast<const void*>(onHeap), static_cast<const void*>(nullptr)})
    {
        EXPECT_EQ(index.Find(pointer), 0);
        EXPECT_FALSE(index.Remove(pointer, 1));
    }
    // Find and Remove must not create tables on their way; the first Insert does that.
    EXPECT_EQ(index.GetTableBytes(), 0u);
    ASSERT_TRUE(index.Insert(onHeap, 7));
    EXPECT_EQ(index.Find(onHeap), 7);
    EXPECT_EQ(index.Find(&onStack), 0);
    EXPECT_TRUE(index.Remove(onHeap, 7));
    std::free(onHeap);
}

TEST(OwnedBlocks, TheThreadsLastRegionServesOnlyItsOwnIndexAndTag)
{
    // Addresses are only recorded, never dereferenced.
    const uintptr_t nearBlock = uintptr_t(0x5a5aull << 32) | 0x1230;
    // Lies in region 0x7a7a while the near block lies in 0x5a5a, so going from one to the other
    // changes the region a thread remembers.
    const uintptr_t farBlock = uintptr_t(0x7a7aull << 32) | 0x4560;
    auto at = [](uintptr_t address) { return reinterpret_cast<const void*>(address); };

    PointerIndex shared;
    // Two owners share one index and differ only in their tag, so a remembered region must not be
    // taken as proof of ownership.
    OwnedBlocks first(&shared, 1);
    OwnedBlocks second(&shared, 2);
    ASSERT_TRUE(first.Insert(at(nearBlock)));
    // The next 16-byte granule of the same region, held by the other owner.
    ASSERT_TRUE(second.Insert(at(nearBlock + 16)));
    ASSERT_TRUE(first.Insert(at(farBlock))); // the thread now remembers another region
    EXPECT_FALSE(second.Remove(at(nearBlock))) << "another owner's block";
    EXPECT_FALSE(first.Remove(at(nearBlock + 16))) << "another owner's block";
    // Succeeds only if the refused removal by the second owner left the entry in place.
    EXPECT_TRUE(first.Remove(at(nearBlock)));
    EXPECT_FALSE(first.Remove(at(nearBlock))) << "a second removal";
    EXPECT_TRUE(second.Contains(at(nearBlock + 16)));
    EXPECT_TRUE(second.Remove(at(nearBlock + 16)));
    EXPECT_TRUE(first.Remove(at(farBlock)));

    // An index made where an earlier one lived must not find the earlier
    // one's region map through what this thread remembers of it.
    alignas(PointerIndex) unsigned char storage[sizeof(PointerIndex)];
    // Placement new puts both indexes at the same address, so memory of a region keyed by the
    // index's address alone would match the wrong one.
    PointerIndex* earlier = new (storage) PointerIndex();
    {
        OwnedBlocks owner(earlier, 3);
        // Left in the index on purpose when it is destroyed. If the thread's remembered region
        // survived, the later index would seem to contain this block.
        ASSERT_TRUE(owner.Insert(at(nearBlock)));
    }
    // The storage is a local array, so the destructor is called by hand and nothing is freed.
    earlier->~PointerIndex();
    PointerIndex* later = new (storage) PointerIndex();
    {
        OwnedBlocks owner(later, 3);
        EXPECT_FALSE(owner.Contains(at(nearBlock)));
        EXPECT_FALSE(owner.Remove(at(nearBlock)));
        EXPECT_TRUE(owner.Insert(at(nearBlock)));
        EXPECT_TRUE(owner.Remove(at(nearBlock)));
    }
    later->~PointerIndex();
}

namespace
{
// A system heap whose blocks start at a chosen offset from 16-byte
// alignment; it checks that every free names a block it handed out and
// records how many bytes each block has.
struct ShiftedHeap
{
    // May be at most 16, because Malloc asks for 32 spare bytes and 16 of them go in front. It
    // must stay the same while blocks are live: Realloc keeps the bytes at their old distance from
    // the start but computes the new address from the current offset.
    static inline size_t s_Offset = 0;
    // Ordered by address, which Holds needs for its search. There is no lock, so the heap is for
    // tests on one thread.
    static inline std::map<uintptr_t, size_t> s_Live; // raw -> bytes

    static void* Malloc(size_t size)
    {
        char* real = static_cast<char*>(std::malloc(size + 32));
        if (real == nullptr)
            return nullptr;
        // With offset 8 and size 100, 132 bytes are requested, the block starts at byte 24 and
        // ends at byte 124. The pointer to the real start is kept 16 bytes below the block, at
        // byte 8.
        char* raw = real + 16 + s_Offset;
        // Copied with memcpy because an odd offset leaves this spot unaligned for a pointer.
        std::memcpy(raw - 16, &real, sizeof(real));
        s_Live[uintptr_t(raw)] = size;
        return raw;
    }
    static void* Realloc(void* block, size_t size)
    {
        char* raw = static_cast<char*>(block);
        if (s_Live.erase(uintptr_t(raw)) != 1)
            ADD_FAILURE() << "realloc of a block never handed out";
        char* real;
        std::memcpy(&real, raw - 16, sizeof(real));
        real = static_cast<char*>(std::realloc(real, size + 32));
        raw = real + 16 + s_Offset; // the bytes keep their offset from the start
        std::memcpy(raw - 16, &real, sizeof(real));
        s_Live[uintptr_t(raw)] = size;
        return raw;
    }
    static void Free(void* block)
    {
        char* raw = static_cast<char*>(block);
        if (raw == nullptr)
            return;
        // Catches a second free as well as a foreign pointer. It returns before reading the stored
        // start, since the bytes in front of an unknown pointer mean nothing.
        if (s_Live.erase(uintptr_t(raw)) != 1)
        {
            ADD_FAILURE() << "free of a block never handed out";
            return;
        }
        char* real;
        std::memcpy(&real, raw - 16, sizeof(real));
        std::free(real);
    }
    // The handed-out block that holds [block, block + size), if any.
    static bool Holds(const void* block, size_t size)
    {
        // Finds the first block that starts after the address; the one before it is the only
        // candidate. With 50 bytes live at 1000 and another block at 2000, a range of 40 bytes
        // from 1010 steps back to 1000 and just fits, while 41 bytes would not.
        auto it = s_Live.upper_bound(uintptr_t(block));
        if (it == s_Live.begin())
            return false;
        --it;
        return uintptr_t(block) + size <= it->first + it->second;
    }
};
} // namespace

TEST(VelmoDefaultAllocator, LaysOutBlocksOnWhateverTheSystemHeapReturns)
{
    // 16-aligned is the usual case; 8 means no padding for 16-byte blocks;
    // 4 and 1 make the allocator ask again with room for any padding.
    const struct { size_t offset; int alignment; } cases[] = {{0, 16}, {8, 16}, {4, 16}, {1, 16}, {0, 64}, {8, 64}, {1, 64}, {8, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " alignment " << c.alignment);
        // Set before the heap exists, so that all its blocks share one offset.
        ShiftedHeap::s_Offset = c.offset;
        {
            // The heap lives in an inner scope, so that the leak check after it also covers
            // whatever its destructor gives back.
            VelmoDefaultAllocator<ShiftedHeap> heap("shifted");
            std::vector<char*> blocks;
            for (size_t size : {1u, 24u, 100u, 4000u})
            {
                char* block = static_cast<char*>(heap.Allocate(size, c.alignment));
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(uintptr_t(block) % c.alignment, 0u);
                // The 8 bytes in front of the block hold its header, so they have to lie inside
                // the system block too.
                EXPECT_TRUE(ShiftedHeap::Holds(block - 8, size + 8)) << "header and block run past the system block";
                EXPECT_EQ(heap.GetPtrSize(block), size);
                // Writes the full requested size; the same pattern is looked for again after the
                // reallocation.
                std::memset(block, 0x5A, size);
                blocks.push_back(block);
            }
            EXPECT_EQ(heap.GetAllocatedMemorySize(), 1u + 24u + 100u + 4000u);
            // Growing moves the bytes when the new system block needs other padding.
            char* grown = static_cast<char*>(heap.Reallocate(blocks[2], 3000, c.alignment));
            ASSERT_NE(grown, nullptr);
            EXPECT_EQ(uintptr_t(grown) % c.alignment, 0u);
            EXPECT_TRUE(ShiftedHeap::Holds(grown - 8, 3000 + 8));
            // Only the first 100 bytes come from the old block; the rest of the 3000 has no
            // defined content.
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(grown[i], 0x5A);
            blocks[2] = grown;
            for (char* block : blocks)
                EXPECT_TRUE(heap.TryDeallocate(block));
            EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
            EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
        }
        EXPECT_TRUE(ShiftedHeap::s_Live.empty()) << "system blocks leaked";
    }
    // The offset is static and would otherwise carry over into later users of ShiftedHeap.
    ShiftedHeap::s_Offset = 0;
}

TEST(ThreadStripedStatistics, OneThreadSeesExactTotalsAndPeak)
{
    constexpr int64_t kMiB = 1024 * 1024;
    // Each step allocates (positive) or frees (negative) that many bytes in
    // blocks of at most 4 KiB; the peak must be exact on one thread, also
    // across the batches in which threads publish their bytes.
    const struct { const char* name; std::vector<int64_t> steps; int64_t peak; } cases[] = {
        {"one block", {100, -100}, 100},
        {"rise and fall", {100, 200, -200, 50}, 300},
        {"past the batch size", {3 * kMiB, -3 * kMiB, kMiB}, 3 * kMiB},
        {"falls then climbs above the old peak", {5 * kMiB, -4 * kMiB, 4 * kMiB + 7}, 5 * kMiB + 7},
        {"falls then climbs just below it", {5 * kMiB, -4 * kMiB, 4 * kMiB - 7}, 5 * kMiB},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadStripedStatistics statistics;
        int64_t bytes = 0, count = 0;
        // Sizes of the live blocks, used as a stack: a falling step frees the newest blocks first.
        std::vector<int64_t> live;
        for (int64_t step : c.steps)
        {
            // A negative step skips this loop and a positive one skips the next. A rise of 4 MiB +
            // 7 becomes 1024 blocks of 4096 bytes and one of 7.
            for (int64_t left = step; left > 0;)
            {
                int64_t block = std::min<int64_t>(left, 4096);
                statistics.AddAllocation(block);
                live.push_back(block);
                bytes += block;
                ++count;
                left -= block;
            }
            for (int64_t left = -step; left > 0;)
            {
                // A step has to end on a block boundary. In the second case the fall of 200 takes
                // exactly the block of 200 that was added last; a fall of 150 would stop at the
                // assertion.
                int64_t block = std::min(left, live.back());
                ASSERT_EQ(block, live.back()) << "the table frees whole blocks";
                statistics.AddFree(block);
                live.pop_back();
                bytes -= block;
                --count;
                left -= block;
            }
        }
        // Totals need not end at zero: the second case goes 100, 300, 100, 150 and leaves two
        // blocks live with a peak of 300.
        EXPECT_EQ(statistics.GetBytes(), bytes);
        EXPECT_EQ(statistics.GetCount(), count);
        EXPECT_EQ(statistics.GetPeak(), c.peak);
    }
}

TEST(ThreadStripedStatistics, ManyThreadsKeepExactTotalsAndANearPeak)
{
    // Threads beyond the stripe count share one stripe.
    const struct { int threads; int64_t blockBytes; int blocks; } cases[] = {{4, 4096, 4096}, {ThreadStripedStatistics::kStripeCount + 6, 64, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.threads);
        ThreadStripedStatistics statistics;
        // Counts the workers plus the main thread. The first barrier tells the main thread that
        // all allocations are done, the second tells the workers that it has finished reading;
        // without the second, frees would change the totals under the checks.
        std::barrier allHold(c.threads + 1);
        std::barrier checked(c.threads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t)
        {
            // Captures by reference are valid because the threads are joined before this round's
            // locals go out of scope.
            threads.emplace_back([&] {
                for (int i = 0; i < c.blocks; ++i)
                    statistics.AddAllocation(c.blockBytes);
                allHold.arrive_and_wait();
                checked.arrive_and_wait();
                for (int i = 0; i < c.blocks; ++i)
                    statistics.AddFree(c.blockBytes);
            });
        }
        allHold.arrive_and_wait();
        // The first case holds 4 * 4096 * 4096 bytes, which is 64 MiB.
        const int64_t held = int64_t(c.threads) * c.blocks * c.blockBytes;
        EXPECT_EQ(statistics.GetBytes(), held);
        EXPECT_EQ(statistics.GetCount(), int64_t(c.threads) * c.blocks);
        checked.arrive_and_wait();
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(statistics.GetBytes(), 0);
        EXPECT_EQ(statistics.GetCount(), 0);
        // Each thread's unpublished share is under one batch.
        int64_t slack = int64_t(std::min(c.threads, int(ThreadStripedStatistics::kStripeCount))) * ThreadStripedStatistics::kPublishBytes;
        // The peak is read after everything has been freed, so it must have been recorded while
        // the blocks were held. The tolerance counts stripes, not threads, once there are more
        // threads than stripes.
        EXPECT_GE(statistics.GetPeak(), held - slack);
        EXPECT_LE(statistics.GetPeak(), held + slack);
    }
}

TEST(ThreadStripedStatistics, ALocalAddsUpWithTheStripesAndKeepsThePeakExact)
{
    constexpr int64_t kMiB = 1024 * 1024;
    // A thread counts in its stripe until it has counters of its own (a
    // Local), then only there; blocks counted in one may be freed through
    // the other. Steps as in the one-thread test, each through the stripe
    // or the Local.
    struct Step { bool local; int64_t bytes; };
    // In the last row the live bytes run 1000, 1600, 1000, 1300, 1800, 1300, 1700, so the peak of
    // 1800 comes in the middle and must outlast the final climb. In the third row the stripe's
    // 3000 bytes have to count towards a peak reached through the Local.
    const struct { const char* name; std::vector<Step> steps; int64_t peak; } cases[] = {
        {"stripe then local", {{false, 100}, {true, 200}, {true, -200}, {false, -100}}, 300},
        {"the local frees what the stripe counted", {{false, 3 * kMiB}, {true, -3 * kMiB}, {true, 1000}}, 3 * kMiB},
        {"the local climbs on the stripe's unpublished bytes", {{false, 3000}, {true, 2 * kMiB}, {true, -2 * kMiB}, {true, kMiB + 7}}, 2 * kMiB + 3000},
        {"past the batch size either way", {{false, 5 * kMiB}, {true, -4 * kMiB}, {true, 4 * kMiB + 9}}, 5 * kMiB + 9},
        // Frees between the checks: the next climb is still caught at the peak.
        {"falls and climbs in turns", {{true, 2 * kMiB}, {true, -kMiB}, {true, kMiB}, {true, -kMiB}, {true, kMiB + 5}}, 2 * kMiB + 5},
        {"small steps around the peak", {{true, 1000}, {true, 600}, {true, -600}, {true, 300}, {true, 500}, {true, -500}, {true, 400}}, 1800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadStripedStatistics statistics;
        ThreadStripedStatistics::Local local;
        int64_t bytes = 0, count = 0;
        // Does not note which counter took a block, so a fall can free through the Local what the
        // stripe counted.
        std::vector<int64_t> live;
        for (const Step& step : c.steps)
        {
            for (int64_t left = step.bytes; left > 0;)
            {
                int64_t block = std::min<int64_t>(left, 4096);
                step.local ? statistics.AddAllocation(local, block) : statistics.AddAllocation(block);
                live.push_back(block);
                bytes += block;
                ++count;
                left -= block;
            }
            for (int64_t left = -step.bytes; left > 0;)
            {
                int64_t block = live.back();
                ASSERT_LE(block, left) << "the table frees whole blocks";
                step.local ? statistics.AddFree(local, block) : statistics.AddFree(block);
                live.pop_back();
                bytes -= block;
                --count;
                left -= block;
            }
        }
        // Only the sum is meaningful, because an allocation and its free may have gone through
        // different counters.
        EXPECT_EQ(statistics.GetBytes() + local.GetBytes(), bytes);
        EXPECT_EQ(statistics.GetCount() + local.GetCount(), count);
        // Passes the live total that the test kept itself, where the one-thread test calls GetPeak
        // without an argument.
        EXPECT_EQ(statistics.GetPeak(bytes), c.peak);
    }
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
        // The 8-byte header directly before the block holds the size shifted left by one, with a
        // flag in the lowest bit: 100 bytes give 200, or 201 when padding precedes the header.
        uint64_t header;
        std::memcpy(&header, block - 8, 8);
        EXPECT_EQ(header >> 1, 100u);
        if (header & 1)
        {
            // With the flag set, the 4 bytes below the header give the padding length, and that
            // length includes these 4 bytes.
            uint32_t padding;
            std::memcpy(&padding, block - 12, 4);
            ASSERT_GE(padding, 8u);
            // For alignment 16 the padding thus lies between 8 and 23 bytes.
            ASSERT_LT(padding, uint32_t(alignment) + 8);
            // Every padding byte below the length word is 0xAA.
            const unsigned char* raw = reinterpret_cast<unsigned char*>(block - 8 - padding);
            // Stops before the length word. With padding 8 the system block starts 16 bytes below
            // the user block: four bytes of 0xAA, the length word, then the header.
            for (uint32_t i = 0; i + 4 < padding; ++i)
                ASSERT_EQ(raw[i], 0xAA);
        }
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 100u);
        EXPECT_EQ(heap.GetNumberOfAllocations(), 1);
        // The same 23 is expected for alignments 16, 64 and 256, so the reserved figure does not
        // follow the padding a block really has.
        EXPECT_EQ(heap.GetReservedMemorySize(), 100u + 23u);
        heap.Deallocate(block);
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
        EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
        // The heap is shared by all three rounds, but each frees its block before the next begins,
        // so the peak stays at 100.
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
    // The address lies inside the 64-byte block. Contains recognises the start of a block, not
    // addresses within it.
    EXPECT_FALSE(heap.Contains(block + 32));   // a granule never handed out
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.Contains(&onStack));     // a region without tables
    EXPECT_FALSE(other.Contains(block));
    EXPECT_FALSE(heap.TryDeallocate(foreign));
    {
        LogCapture capture;
        // Deallocate has no result, so the refusal shows in the log; the capture is scoped to this
        // one call.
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
    // Two sizes grow the block and the last one shrinks it. All stay above the 32 bytes filled at
    // the start, so the whole pattern must survive each move.
    for (size_t size : {4096u, 1u << 20, 48u})
    {
        SCOPED_TRACE(size);
        block = static_cast<char*>(heap.Reallocate(block, size, 64));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uintptr_t(block) % 64, 0u);
        EXPECT_EQ(heap.GetPtrSize(block), size);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(block[i], char(i));
        // A reallocation replaces the old size in the statistics and leaves the count at one.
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
            // A fixed seed per thread makes its sizes and picks repeatable, though not the way the
            // threads interleave.
            std::mt19937 random(t);
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i)
            {
                size_t size = 1 + random() % 512;
                char* block = static_cast<char*>(heap.Allocate(size, 16));
                // A failed assertion inside the lambda ends this thread's work only; the main
                // thread carries on to the join.
                ASSERT_NE(block, nullptr);
                // Touches both ends of the block; for size 1 they are the same byte.
                block[0] = block[size - 1] = char(t);
                mine.push_back(block);
                // From the 65th block on, each round frees one again, so a thread finishes with 64
                // blocks and the main thread is left with 256 to free.
                if (mine.size() > 64)
                {
                    size_t pick = random() % mine.size();
                    ASSERT_TRUE(heap.TryDeallocate(mine[pick]));
                    // Fills the gap with the last entry, which is cheap and leaves the vector's
                    // order free to change.
                    mine[pick] = mine.back();
                    mine.pop_back();
                }
            }
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed; the join makes the result visible to the main thread.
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
    // Every test gets a fresh heap, so its counts start at zero. Pools are 1 MiB, which puts the
    // quarter that separates the two kinds of request at 256 KiB.
    PoolHeap m_Heap{1024 * 1024, 0, true, "ALLOC_FALLBACK"};
};

TEST_F(DynamicHeapTest, RequestsAreRoundedToTheSizeClasses)
{
    // The steps widen with the size. 33 goes to the next multiple of 16, which is 48, but 70000,
    // already a multiple of 16, is raised to 35 * 2048 = 71680.
    const struct { size_t request, taken; } cases[] = {{100, 112}, {5000, 5120}, {33, 48}, {1, 16}, {300, 304}, {70000, 71680}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        void* block = m_Heap.Allocate(c.request, 16);
        ASSERT_NE(block, nullptr);
        // The heap reports and counts the rounded size, not the requested one, unlike the default
        // heap above.
        EXPECT_EQ(m_Heap.GetPtrSize(block), c.taken);
        EXPECT_EQ(m_Heap.GetAllocatedMemorySize(), c.taken);
        m_Heap.Deallocate(block);
    }
    size_t rounded = 0;
    // A request this close to the top of size_t has to be refused, not wrapped round to a small
    // size.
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
    // Three blocks of 300 KiB and the 1000 bytes come to about 901 KiB, which one pool of 1024 KiB
    // can hold.
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 0);
    // About 123 KiB are left in the pool, too little for this block, and at 300 KiB it is too
    // large to justify a new pool.
    void* fourth = m_Heap.Allocate(300 * 1024, 16);
    EXPECT_EQ(m_Heap.GetPoolCount(), 1);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 1);
    EXPECT_EQ(m_Heap.GetPtrSize(fourth), 300u * 1024u);
    // Twice the size of a pool, so it cannot come from one.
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
    // The second pool held just the 200 KiB block and went with it; the first stays because the
    // small block is still in it.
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
    // Equality shows that the old 64-byte block is no longer counted.
    EXPECT_EQ(m_Heap.GetAllocatedMemorySize(), m_Heap.GetPtrSize(grown));
    // 3 MiB does not fit a 1 MiB pool, so the bytes are copied out to a direct block. The pool
    // loses its last block by this and disappears.
    char* direct = static_cast<char*>(m_Heap.Reallocate(grown, 3 * 1024 * 1024, 16));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(m_Heap.GetDirectBlockCount(), 1);
    EXPECT_EQ(m_Heap.GetPoolCount(), 0);
    // Only these 64 bytes were written; they have been through both moves.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(direct[i], 0x42);
    // Size 0 frees the block and returns null, so null is not a sign of failure here.
    EXPECT_EQ(m_Heap.Reallocate(direct, 0, 16), nullptr);
    EXPECT_EQ(m_Heap.GetNumberOfAllocations(), 0);

    int onStack = 0;
    LogCapture capture;
    EXPECT_EQ(m_Heap.Reallocate(&onStack, 100, 16), nullptr);
    EXPECT_FALSE(m_Heap.TryDeallocate(&onStack));
    // Both calls were given a foreign pointer, yet just one message with this text is expected
    // from the two together.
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
                // Allocates about two times in three while under 100 blocks; at 100 it has to
                // free. With no live blocks and an unlucky draw the round does nothing.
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
    // Emptied pools are released at once, so after all threads have freed their blocks none may
    // remain.
    EXPECT_EQ(m_Heap.GetPoolCount(), 0);
}

TEST(IphoneNewLabelAllocator, AnswersOnlyForItsOwnBlocks)
{
    IphoneNewLabelAllocator allocator;
    EXPECT_STREQ(allocator.GetName(), "IOS new_delete");
    void* block = allocator.Allocate(100, 16);
    void* foreign = std::malloc(100);
    EXPECT_TRUE(allocator.Contains(block));
    // At least, not exactly: the size reported may be larger than the one requested.
    EXPECT_GE(allocator.GetPtrSize(block), 100u);
    EXPECT_FALSE(allocator.Contains(foreign));
    // A block that is not its own has size 0 and is not measured.
    EXPECT_EQ(allocator.GetPtrSize(foreign), 0u);
    EXPECT_FALSE(allocator.TryDeallocate(foreign));
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0); // keeps no statistics

    // Raising the alignment from 16 to 64 must yield a new block, and the old address must drop
    // out of the allocator's record.
    char* wide = static_cast<char*>(allocator.Reallocate(block, 300, 64));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(uintptr_t(wide) % 64, 0u);
    EXPECT_NE(wide, block);
    EXPECT_FALSE(allocator.Contains(block));
    EXPECT_TRUE(allocator.Contains(wide));
    // Size 0 with a small alignment is the system realloc: freed, null.
    EXPECT_EQ(allocator.Reallocate(wide, 0, 16), nullptr);
    EXPECT_FALSE(allocator.Contains(wide));
    // The allocator refused this block earlier, so it still belongs to the test and goes back to
    // the heap it came from.
    std::free(foreign);
}
