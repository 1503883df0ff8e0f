#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/VelmoDefaultAllocator.h"

using namespace SmallBlocks;

typedef VelmoDefaultAllocator<LowLevelAllocator> DefaultHeap;

namespace
{
// Every byte of every block holds a value of its own block.
void Fill(void* block, size_t size, uint8_t value)
{
    std::memset(block, value, size);
}

bool Holds(const void* block, size_t size, uint8_t value)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    return std::all_of(bytes, bytes + size, [value](uint8_t b) { return b == value; });
}

void FreeAll(SmallBlockHeap& heap, std::vector<void*>& blocks)
{
    size_t size;
    for (void* block : blocks)
        ASSERT_EQ(heap.Free(block, &size), SmallBlockHeap::kFreed);
    blocks.clear();
}
} // namespace

TEST(SmallBlockHeap, SizeClassesCoverEveryRequestTightly)
{
    unsigned previous = 0;
    for (size_t need = kHeaderSize + 1; need <= kMaxNeed; ++need)
    {
        unsigned sizeClass = ClassOf(need);
        ASSERT_EQ(sizeClass, ClassOfAnySize(need)) << need;
        ASSERT_LT(sizeClass, unsigned(kClassCount)) << need;
        ASSERT_GE(StrideOf(sizeClass), need) << need;
        ASSERT_EQ(StrideOf(sizeClass) % 16, 0u) << need;
        if (sizeClass > 0)
        {
            ASSERT_LT(StrideOf(sizeClass - 1), need) << need; // the smallest class that fits
        }
        ASSERT_GE(sizeClass, previous);
        previous = sizeClass;
    }
    // Worst case a quarter more than asked beyond 128 bytes.
    const struct { size_t need, stride; } cases[] = {{9, 16}, {72, 80}, {128, 128}, {129, 160}, {257, 320}, {1025, 1280}, {kMaxNeed, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(StrideOf(ClassOf(c.need)), c.stride) << c.need;
}

TEST(SmallBlockHeap, BlocksAreAlignedDisjointAndKeepTheirBytes)
{
    SmallBlockHeap heap(true);
    ASSERT_TRUE(heap.IsEnabled());
    std::mt19937 random(5);
    struct Live { void* block; size_t size; uint8_t value; };
    std::vector<Live> live;
    for (int i = 0; i < 3000; ++i)
    {
        size_t size = i % 10 == 0 ? 1 + random() % kMaxRequest : 1 + random() % 600;
        void* block = heap.Allocate(size);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(uintptr_t(block) % 16, 0u);
        ASSERT_EQ(LoadHeader(block), uint64_t(size) << 1);
        ASSERT_TRUE(heap.Contains(block));
        Fill(block, size, uint8_t(i));
        live.push_back({block, size, uint8_t(i)});
        // Free one in three again, so freed slots are handed out anew.
        if (random() % 3 == 0)
        {
            size_t pick = random() % live.size();
            ASSERT_TRUE(Holds(live[pick].block, live[pick].size, live[pick].value));
            size_t freedSize = 0;
            ASSERT_EQ(heap.Free(live[pick].block, &freedSize), SmallBlockHeap::kFreed);
            ASSERT_EQ(freedSize, live[pick].size);
            live[pick] = live.back();
            live.pop_back();
        }
    }
    std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.block < b.block; });
    for (size_t i = 0; i < live.size(); ++i)
    {
        ASSERT_TRUE(Holds(live[i].block, live[i].size, live[i].value)) << "block " << i << " was overwritten";
        if (i + 1 < live.size())
        {
            ASSERT_LE(static_cast<char*>(live[i].block) + live[i].size + kHeaderSize, static_cast<char*>(live[i + 1].block));
        }
    }
    size_t size;
    for (const Live& entry : live)
        ASSERT_EQ(heap.Free(entry.block, &size), SmallBlockHeap::kFreed);
}

TEST(SmallBlockHeap, RefusesWhatIsNotOneOfItsLiveBlocks)
{
    SmallBlockHeap heap(true);
    SmallBlockHeap other(true);
    char* block = static_cast<char*>(heap.Allocate(100));
    char* neighbour = static_cast<char*>(heap.Allocate(100));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(neighbour, nullptr);
    void* foreign = std::malloc(64);
    int onStack = 0;
    size_t size;

    EXPECT_FALSE(heap.Contains(block + 16)) << "inside a block";
    EXPECT_FALSE(heap.Contains(block - 16)) << "the header's granule";
    EXPECT_FALSE(other.Contains(block));
    EXPECT_EQ(heap.Free(block + 16, &size), SmallBlockHeap::kRefused);
    EXPECT_EQ(other.Free(block, &size), SmallBlockHeap::kRefused);
    EXPECT_EQ(heap.Free(foreign, &size), SmallBlockHeap::kNotInSegments);
    EXPECT_EQ(heap.Free(&onStack, &size), SmallBlockHeap::kNotInSegments);
    // Slots never handed out: one already carved onto the free list, and
    // one past the blocks carved so far, though inside the run.
    const size_t stride = StrideOf(ClassOf(108));
    for (char* slot : {neighbour + 4 * stride, neighbour + 200 * stride})
    {
        EXPECT_FALSE(heap.Contains(slot));
        EXPECT_EQ(heap.Free(slot, &size), SmallBlockHeap::kRefused);
    }

    EXPECT_EQ(heap.Free(block, &size), SmallBlockHeap::kFreed);
    EXPECT_FALSE(heap.Contains(block));
    EXPECT_EQ(heap.Free(block, &size), SmallBlockHeap::kRefused) << "a second free";
    EXPECT_TRUE(heap.Contains(neighbour));
    EXPECT_EQ(heap.Free(neighbour, &size), SmallBlockHeap::kFreed);
    std::free(foreign);
}

TEST(SmallBlockHeap, EmptiedRunsGoBackAndTheCurrentOneStays)
{
    SmallBlockHeap heap(true);
    const size_t size = 1000; // 1,024-byte slots: 63 in a one-page run
    std::vector<void*> blocks;
    for (int i = 0; i < 63 * 4; ++i)
        blocks.push_back(heap.Allocate(size));
    EXPECT_EQ(heap.GetRunCount(), 4u);
    // The older runs empty out and are returned; the current one is kept.
    FreeAll(heap, blocks);
    EXPECT_EQ(heap.GetRunCount(), 1u);
    for (int i = 0; i < 63; ++i)
        blocks.push_back(heap.Allocate(size));
    EXPECT_EQ(heap.GetRunCount(), 1u) << "freed slots of the current run are used again";
    FreeAll(heap, blocks);
}

namespace
{
void FreeFully(SmallBlockHeap& heap, void* block)
{
    size_t size;
    ASSERT_EQ(heap.Free(block, &size), SmallBlockHeap::kFreed);
}

// The allocators free through the common path first and take the full
// free only when it declines.
void FreeCommonFirst(SmallBlockHeap& heap, void* block)
{
    if (!heap.TryFreeToOwnRun(block))
        FreeFully(heap, block);
}
} // namespace

TEST(SmallBlockHeap, UsedUpRunsThatGainRoomAreTakenAgainOldestFirst)
{
    const struct
    {
        const char* name;
        void (*free)(SmallBlockHeap&, void*);
    } paths[] = {{"full free", FreeFully}, {"common path first", FreeCommonFirst}};
    for (const auto& path : paths)
    {
        SCOPED_TRACE(path.name);
        SmallBlockHeap heap(true);
        const size_t size = 1000; // 1,024-byte slots: 63 in a one-page run
        const int perRun = 63;
        std::vector<void*> blocks;
        for (int i = 0; i < perRun * 4; ++i)
            blocks.push_back(heap.Allocate(size));
        ASSERT_EQ(heap.GetRunCount(), 4u);
        // Runs 0-2 are used up; each gains one slot, in the order 1, 0, 2.
        // The current run (3) gains one too.
        for (int run : {1, 0, 2, 3})
            path.free(heap, blocks[run * perRun + 5]);
        // The current run's slot first, then the others as they gained room.
        for (int run : {3, 1, 0, 2})
        {
            void* block = heap.Allocate(size);
            EXPECT_EQ(block, blocks[run * perRun + 5]) << "expected the slot of run " << run;
            blocks[run * perRun + 5] = block;
        }
        // Every run is used up again; one that gains room now is still found
        // (the partial list was emptied from both ends above).
        path.free(heap, blocks[7]);
        void* again = heap.Allocate(size);
        EXPECT_EQ(again, blocks[7]);
        blocks[7] = again;
        EXPECT_EQ(heap.GetRunCount(), 4u) << "a run with room was passed over for a new one";
        // Run 0 is current now: the used-up runs gain room, empty out and
        // go back; it stays.
        for (void* block : blocks)
            path.free(heap, block);
        EXPECT_EQ(heap.GetRunCount(), 1u);
    }
}

TEST(SmallBlockHeap, ACurrentRunStaysCurrentHoweverManyFreesItTakes)
{
    SmallBlockHeap heap(true);
    const size_t size = 1000; // 63 slots a run
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(heap.Allocate(size));
    // As after 2^31 frees into the current run: its count runs out now.
    SmallBlocks::Run* run = FindRun(uintptr_t(blocks[0]));
    ASSERT_NE(run, nullptr);
    run->quietFrees = 3;
    for (void* block : blocks)
        FreeCommonFirst(heap, block);
    blocks.clear();
    // Still current and nowhere else: using it up takes a new run that
    // has room, and every block is distinct.
    std::set<void*> distinct;
    for (int i = 0; i < 63 * 2 + 1; ++i)
    {
        void* block = heap.Allocate(size);
        ASSERT_NE(block, nullptr) << i;
        EXPECT_TRUE(distinct.insert(block).second) << i;
        blocks.push_back(block);
    }
    EXPECT_EQ(FindRun(uintptr_t(blocks[0])), run);
    EXPECT_EQ(heap.GetRunCount(), 3u);
    for (void* block : blocks)
        FreeCommonFirst(heap, block);
}

TEST(SmallBlockHeap, EmptiedSegmentsGiveTheirMemoryBackBeyondAFewKept)
{
    SmallBlockHeap heap(true);
    // 65,536-byte slots, eight to a run, seven runs to a segment.
    const size_t size = 60000;
    const size_t systemPage = size_t(sysconf(_SC_PAGESIZE));
    std::vector<void*> blocks;
    std::set<uintptr_t> segments;
    while (segments.size() < 6)
    {
        void* block = heap.Allocate(size);
        ASSERT_NE(block, nullptr);
        Fill(block, size, 0x11); // resident
        blocks.push_back(block);
        segments.insert(uintptr_t(block) & ~uintptr_t(kSegmentSize - 1));
    }
    FreeAll(heap, blocks);
    auto resident = [&](uintptr_t segment) {
        std::vector<unsigned char> pages((kSegmentSize - kPageSize) / systemPage);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(segment + kPageSize), kSegmentSize - kPageSize, pages.data()), 0);
        return std::any_of(pages.begin(), pages.end(), [](unsigned char page) { return (page & 1) != 0; });
    };
    // The segment of the run still current stays in use; of the others only
    // the few kept may hold memory.
    size_t holding = size_t(std::count_if(segments.begin(), segments.end(), resident));
    EXPECT_LE(holding, 1u + kKeptEmptySegments) << "of " << segments.size() << " segments";
}

TEST(SmallBlockHeap, BlocksFreedOnOtherThreadsAreUsedAgainByTheirOwner)
{
    SmallBlockHeap heap(true);
    const size_t size = 200;
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i)
        blocks.push_back(heap.Allocate(size));
    size_t runs = heap.GetRunCount();
    std::thread([&] {
        size_t freedSize;
        for (void* block : blocks)
            ASSERT_EQ(heap.Free(block, &freedSize), SmallBlockHeap::kFreed);
        // A second free from here is refused as well.
        EXPECT_EQ(heap.Free(blocks[0], &freedSize), SmallBlockHeap::kRefused);
    }).join();
    for (void* block : blocks)
        EXPECT_FALSE(heap.Contains(block));
    blocks.clear();
    for (int i = 0; i < 1000; ++i)
        blocks.push_back(heap.Allocate(size));
    EXPECT_LE(heap.GetRunCount(), runs) << "remote frees were not taken back";
    FreeAll(heap, blocks);
}

TEST(SmallBlockHeap, AThreadsRunsPassToTheNextThread)
{
    SmallBlockHeap heap(true);
    std::vector<void*> blocks;
    std::thread([&] {
        for (int i = 0; i < 500; ++i)
            blocks.push_back(heap.Allocate(48));
    }).join();
    size_t runs = heap.GetRunCount();
    ASSERT_GT(runs, 0u);
    // The thread is gone: its blocks are still live and free from here.
    size_t size;
    for (void* block : blocks)
    {
        EXPECT_TRUE(heap.Contains(block));
        ASSERT_EQ(heap.Free(block, &size), SmallBlockHeap::kFreed);
    }
    blocks.clear();
    std::thread([&] {
        for (int i = 0; i < 500; ++i)
            blocks.push_back(heap.Allocate(48));
    }).join();
    EXPECT_EQ(heap.GetRunCount(), runs) << "the next thread did not take over the runs";
    FreeAll(heap, blocks);
}

TEST(SmallBlockHeap, DestroyingAHeapReturnsItsRunsAndFreesItsSlot)
{
    std::vector<std::unique_ptr<SmallBlockHeap>> heaps;
    // Take every free slot: the heap after them serves nothing.
    while (heaps.size() <= kMaxHeaps)
    {
        heaps.push_back(std::make_unique<SmallBlockHeap>(true));
        if (!heaps.back()->IsEnabled())
            break;
    }
    ASSERT_FALSE(heaps.back()->IsEnabled());
    EXPECT_EQ(heaps.back()->Allocate(64), nullptr);
    heaps.pop_back();

    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(heaps.back()->Allocate(64 + i % 512));
    size_t segments = GetSegmentCount();
    heaps.pop_back(); // with its blocks still live
    auto next = std::make_unique<SmallBlockHeap>(true);
    EXPECT_TRUE(next->IsEnabled()) << "the slot was not given back";
    size_t size;
    EXPECT_EQ(next->Free(blocks[0], &size), SmallBlockHeap::kRefused) << "a block of a destroyed heap";
    for (int i = 0; i < 2000; ++i)
        blocks[i] = next->Allocate(64 + i % 512);
    EXPECT_EQ(GetSegmentCount(), segments) << "the destroyed heap's pages were not reused";
    FreeAll(*next, blocks);
}

TEST(SmallBlockHeap, AChildOfForkCanTakeNewRunsWhileAnotherThreadWasTakingThem)
{
    SmallBlockHeap heap(true);
    ASSERT_NE(heap.Allocate(64), nullptr) << "the forking thread has its caches";
    // 60,000 bytes: eight blocks a run, so the worker takes and gives back
    // runs (under the heap's lock) all the time.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::vector<void*> blocks;
        size_t size;
        while (!stop.load())
        {
            for (int i = 0; i < 16; ++i)
                blocks.push_back(heap.Allocate(60000));
            for (void* block : blocks)
                heap.Free(block, &size);
            blocks.clear();
        }
    });
    int stuck = 0;
    for (int i = 0; i < 100 && stuck == 0; ++i)
    {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
        {
            // A size class the parent never used: a new run.
            void* block = heap.Allocate(30000 + size_t(i) * 16);
            _exit(block != nullptr ? 0 : 1);
        }
        int status = 0;
        pid_t done = 0;
        for (int wait = 0; wait < 500 && (done = waitpid(child, &status, WNOHANG)) == 0; ++wait)
            usleep(10000);
        if (done == 0)
        {
            ++stuck;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        else
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    stop.store(true);
    worker.join();
    EXPECT_EQ(stuck, 0) << "a child waited for the lock a thread of its parent held";
}

TEST(SmallBlockHeap, ThreadsTakeRunsFromSegmentsOfTheirOwn)
{
    SmallBlockHeap heap(true);
    const int kThreads = 3;
    std::barrier allTook(kThreads);
    std::vector<std::set<uintptr_t>> segments(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            // Several size classes, while the other threads hold theirs.
            std::vector<void*> blocks;
            for (size_t size : {24u, 200u, 1000u, 5000u, 30000u})
                for (int i = 0; i < 20; ++i)
                    blocks.push_back(heap.Allocate(size));
            for (void* block : blocks)
                segments[t].insert(uintptr_t(block) & ~uintptr_t(kSegmentSize - 1));
            allTook.arrive_and_wait();
            size_t size;
            for (void* block : blocks)
                heap.Free(block, &size);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b)
            for (uintptr_t segment : segments[a])
                EXPECT_EQ(segments[b].count(segment), 0u) << "threads " << a << " and " << b << " share a segment";
}

TEST(VelmoDefaultAllocator, SmallAndSystemBlocksSideBySide)
{
    if (!kSmallBlockHeapAvailable)
        GTEST_SKIP() << "every block comes from the C heap in this build";
    DefaultHeap heap("test");
    DefaultHeap other("other");
    char* small = static_cast<char*>(heap.Allocate(100, 16));
    char* large = static_cast<char*>(heap.Allocate(kMaxRequest + 1, 16));
    char* aligned = static_cast<char*>(heap.Allocate(100, 64));
    for (char* block : {small, large, aligned})
    {
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(heap.Contains(block));
        EXPECT_FALSE(other.Contains(block));
        EXPECT_FALSE(other.TryDeallocate(block));
    }
    EXPECT_TRUE(InOurSegments(uintptr_t(small)));
    EXPECT_FALSE(InOurSegments(uintptr_t(large)));
    EXPECT_EQ(uintptr_t(aligned) % 64, 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 100u + kMaxRequest + 1 + 100u);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 3);

    // Within the size class the block stays; beyond it the bytes move.
    std::memset(small, 0x3C, 100);
    EXPECT_EQ(heap.Reallocate(small, 104, 16), small);
    EXPECT_EQ(heap.GetPtrSize(small), 104u);
    char* moved = static_cast<char*>(heap.Reallocate(small, 100000, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(InOurSegments(uintptr_t(moved)));
    EXPECT_FALSE(heap.Contains(small));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(moved[i], 0x3C);
    EXPECT_TRUE(heap.TryDeallocate(moved));
    // A refused growth leaves the small block as it was.
    char* back = static_cast<char*>(heap.Allocate(50, 16));
    std::memset(back, 0x5D, 50);
    EXPECT_EQ(heap.Reallocate(back, size_t(1) << 62, 16), nullptr);
    EXPECT_TRUE(heap.Contains(back));
    EXPECT_EQ(back[49], 0x5D);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 50u + kMaxRequest + 1 + 100u);

    for (char* block : {back, large, aligned})
        EXPECT_TRUE(heap.TryDeallocate(block));
    EXPECT_FALSE(heap.TryDeallocate(back)) << "a second free";
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(VelmoDefaultAllocator, CountsAreExactOverThreadsThatEndedAndSlotsUsedAgain)
{
    if (!kSmallBlockHeapAvailable)
        GTEST_SKIP() << "every block comes from the C heap in this build";
    std::vector<void*> blocks;
    {
        DefaultHeap heap("first");
        // Counted in a thread's caches, which outlive the thread.
        std::thread([&] {
            for (int i = 0; i < 500; ++i)
                blocks.push_back(heap.Allocate(48, 16));
            blocks.push_back(heap.Allocate(kMaxRequest + 1, 16));
        }).join();
        EXPECT_EQ(heap.GetNumberOfAllocations(), 501);
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 500u * 48u + kMaxRequest + 1);
        // Freed here: the counts move between threads' counters.
        for (size_t i = 0; i < 250; ++i)
            EXPECT_TRUE(heap.TryDeallocate(blocks[i]));
        EXPECT_EQ(heap.GetNumberOfAllocations(), 251);
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 250u * 48u + kMaxRequest + 1);
        EXPECT_TRUE(heap.TryDeallocate(blocks.back()));
        blocks.erase(blocks.begin(), blocks.begin() + 250);
        blocks.pop_back();
        // Destroyed with 250 small blocks live: lost with it.
    }
    DefaultHeap next("next");
    EXPECT_EQ(next.GetNumberOfAllocations(), 0) << "counts of the heap that had the slot before";
    EXPECT_EQ(next.GetAllocatedMemorySize(), 0u);
    void* block = next.Allocate(100, 16);
    EXPECT_EQ(next.GetNumberOfAllocations(), 1);
    EXPECT_EQ(next.GetAllocatedMemorySize(), 100u);
    EXPECT_EQ(next.GetPeakAllocatedMemorySize(), 100u);
    EXPECT_TRUE(next.TryDeallocate(block));
    EXPECT_EQ(next.GetNumberOfAllocations(), 0);
}
