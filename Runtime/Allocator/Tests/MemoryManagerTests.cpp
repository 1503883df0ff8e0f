/*
 * Exercises a MemoryManager from its fallback state through start, use and cleanup: how a label
 * picks an allocator, how a block gets back to its owner whatever label frees it, and what is
 * logged when a request or a free is refused. The MemoryManagerTest cases build a manager each;
 * calling Initialize gives it the label table and its allocators, and TearDown cleans up the
 * thread if the table is still active. The two GlobalMemoryManager tests use the process-wide
 * manager and need it uninitialised. Log captures show what was reported, live counts what was
 * freed.
 */
#include "Runtime/Allocator/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/TLSAllocator.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Logging/LogCapture.h"

#if defined(VELMO_SANITIZE)
// The tests make the system heap refuse huge requests; the sanitizers'
// heaps must answer null for them as the C library does.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((used)) const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace
{
// A manager of the test's own: the process-wide one stays in its
// fallback state in this test program.
class MemoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Manager = std::make_unique<MemoryManager>(); }
    void TearDown() override
    {
        // Tests that never initialise, or that clean up by themselves, leave the table inactive; a
        // cleanup here is then not due.
        if (m_Manager->IsLabelTableActive())
            m_Manager->CleanupThread();
        m_Manager.reset();
    }

    void Initialize() { m_Manager->InitializeThread(0); }
    BaseAllocator* For(MemoryLabel label) const { return m_Manager->GetAllocatorForLabel(label); }
    StackAllocator* MainStack() const
    {
        // The allocator behind the label answers for the calling thread, so this is the main stack
        // only on the main thread. On a worker the same lookup gives the worker's stack, or null
        // once that has been cleaned up.
        return static_cast<TLSAllocator<StackAllocator>*>(For(kMemTempAlloc))->GetCurrentAllocator();
    }
    // Takes the label before the alignment, the other way round from MemoryManager::Allocate,
    // which lets a call leave the alignment at 16.
    void* Alloc(size_t size, MemoryLabel label, size_t alignment = 16, int flags = kAllocateDefault)
    {
        return m_Manager->Allocate(size, alignment, label, flags, "", __LINE__);
    }

    std::unique_ptr<MemoryManager> m_Manager;
};

size_t Position(const std::string& text, const std::string& part)
{
    return text.find(part);
}
} // namespace

TEST_F(MemoryManagerTest, AlignmentIsRoundedUpToAMultipleOf16)
{
    // Alignments that the rule would make a multiple of 16 but not a power
    // of two (33 -> 48) go up to the next power of two.
    const struct { size_t requested, effective; } cases[] = {{1, 16}, {8, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {100, 128}, {4096, 4096}};
    // One manager goes through both passes: the first is served by the fallback heap, the second
    // by the allocators that Initialize sets up.
    for (bool initialized : {false, true})
    {
        if (initialized)
            Initialize();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "alignment " << c.requested << (initialized ? " with allocators" : " before start"));
            // Several blocks, so a block aligned by luck cannot pass.
            void* blocks[12];
            for (void*& block : blocks)
            {
                block = Alloc(24, kMemDefault, c.requested);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(uintptr_t(block) % c.effective, 0u);
            }
            // Freed only after all twelve exist. Freeing each at once could hand out the same
            // address twelve times.
            for (void* block : blocks)
                m_Manager->Deallocate(block, kMemDefault);
        }
    }
}

TEST_F(MemoryManagerTest, SizeZeroGivesDistinctFreeableBlocks)
{
    Initialize();
    int baseline = For(kMemDefault)->GetNumberOfAllocations(); // the main thread's stack allocator object
    for (MemoryLabel label : {kMemDefault, kMemTempAlloc, kMemTempJobAlloc, kMemNewDelete})
    {
        SCOPED_TRACE(label);
        void* a = Alloc(0, label);
        void* b = Alloc(0, label);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        m_Manager->Deallocate(b, label);
        m_Manager->Deallocate(a, label);
    }
    // The heap for new and delete keeps no statistics, so these counts cover the default heap and
    // the stack.
    EXPECT_EQ(For(kMemDefault)->GetNumberOfAllocations(), baseline);
    EXPECT_EQ(For(kMemTempAlloc)->GetNumberOfAllocations(), 0);
}

TEST_F(MemoryManagerTest, SizeNearTheTopOfTheAddressSpaceFailsWithOverflowMessage)
{
    for (bool initialized : {false, true})
    {
        if (initialized)
            Initialize();
        LogCapture capture;
        // 2^64 - 65000 bytes. Any header or rounding added to a size this near the top could wrap
        // round to a small one, so the request has to be refused by its size alone.
        void* block = Alloc(~size_t(0) - 65000 + 1, kMemDefault);
        EXPECT_EQ(block, nullptr);
        void* existing = Alloc(64, kMemDefault);
        // A refused reallocation answers null and leaves the old block live and owned by the
        // caller, which the write and the free below depend on.
        EXPECT_EQ(m_Manager->Reallocate(existing, ~size_t(0) - 100, 16, kMemDefault), nullptr);
        EXPECT_EQ(capture.CountMessage("Overflow in memory allocator"), 2u);
        EXPECT_EQ(capture.CountContaining("System out of memory"), 0u);
        for (const auto& entry : capture.GetEntries())
            EXPECT_EQ(entry.mode, 0x11);
        // The old block survived the refused reallocation.
        std::memset(existing, 1, 64);
        m_Manager->Deallocate(existing, kMemDefault);
        // What stays after Initialize is the main thread's StackAllocator object, which lives in
        // the default heap; before it the fallback heap must be back at 0.
        EXPECT_EQ(For(kMemDefault)->GetAllocatedMemorySize(), initialized ? sizeof(StackAllocator) : 0u);
    }
}

TEST_F(MemoryManagerTest, FailedAllocationReportsLabelSizeAlignmentAndEveryAllocatorInOrder)
{
    Initialize();
    // 2^62 bytes get past the overflow check of the test above and fail as out of memory. The
    // texture case asks for alignment 20 and must report the 32 in effect; the custom slot fails
    // for want of an allocator, though 64 bytes are there to be had.
    const struct { MemoryLabel label; size_t size; size_t alignment, effective; const char* name; } cases[] = {
        {kMemDefault, size_t(1) << 62, 1, 16, "Default"},
        {kMemTexture, size_t(1) << 62, 20, 32, "Texture"},
        {200, 64, 16, 16, "Custom"}, // a custom slot without an allocator
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_EQ(m_Manager->Allocate(c.size, c.alignment, c.label, kAllocateDefault, "Caller.cpp", 321), nullptr);
        std::string console(capture.GetConsoleText().c_str());
        // Compared byte for byte, so a change of wording in the manager needs the same change
        // here. The line number and file name are those passed in the call.
        std::string expectedHead = "Could not allocate memory: System out of memory!\nTrying to allocate: " + std::to_string(c.size) + "B with " +
            std::to_string(c.effective) + " alignment. MemoryLabel: " + c.name + "\nAllocation happend at: Line:321 in Caller.cpp\nMemory overview\n\n";
        EXPECT_EQ(console.substr(0, expectedHead.size()), expectedHead);
        size_t previous = 0;
        for (const char* name : {"ALLOC_DEFAULT", "ALLOC_TEMP_JOB", "IOS new_delete", "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER", "ALLOC_TEMP_THREAD"})
        {
            // at has to grow from name to name, which fixes the order of the allocators in the
            // overview. Starting from 0 works because the head text comes before the first entry.
            size_t at = Position(console, std::string("[ ") + name + " ] used: ");
            ASSERT_NE(at, std::string::npos) << name;
            EXPECT_GT(at, previous) << name;
            previous = at;
        }
        ASSERT_EQ(capture.GetCount(), 1u);
        EXPECT_EQ(capture.GetEntries()[0].mode, 0x8011);
        // The console text begins with the head, while the log entry need only contain it.
        EXPECT_NE(std::string(capture.GetEntries()[0].message.c_str()).find(expectedHead), std::string::npos);
    }
}

TEST_F(MemoryManagerTest, AllowNullResultFailsSilently)
{
    Initialize();
    LogCapture capture;
    EXPECT_EQ(Alloc(size_t(1) << 62, kMemDefault, 16, kAllowNullResult), nullptr);
    // A size that could be served: this one fails because of its label.
    EXPECT_EQ(Alloc(64, 300, 16, kAllowNullResult), nullptr);
    EXPECT_EQ(capture.GetCount(), 0u);
    EXPECT_TRUE(capture.GetConsoleText().empty());
}

TEST_F(MemoryManagerTest, BlocksFromBeforeStartReachTheFallbackHeapAfterwards)
{
    BaseAllocator* fallback = m_Manager->GetFallbackAllocator();
    // Neither the label nor the size matters before Initialize: stack, job and heap labels and a
    // 3000000-byte request all land in the fallback heap.
    void* early[] = {Alloc(100, kMemDefault), Alloc(100, kMemTempAlloc), Alloc(100, kMemTempJobAlloc), Alloc(3000000, kMemString)};
    for (void* block : early)
        EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(block), fallback);
    EXPECT_EQ(fallback->GetNumberOfAllocations(), 4);

    Initialize();
    ASSERT_TRUE(m_Manager->IsLabelTableActive());
    // Freed under regular labels whose allocators never saw them.
    m_Manager->Deallocate(early[0], kMemDefault);
    m_Manager->Deallocate(early[1], kMemTexture);
    m_Manager->Deallocate(early[3], kMemString);
    // A reallocation moves the block to the label's allocator, bytes kept.
    std::memset(early[2], 0x3C, 100);
    char* moved = static_cast<char*>(m_Manager->Reallocate(early[2], 200, 16, kMemDefault));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(moved), For(kMemDefault));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(moved[i], 0x3C);
    // Three Deallocate calls and the Reallocate account for the four early blocks, so the move
    // also has to free the old block.
    EXPECT_EQ(fallback->GetNumberOfAllocations(), 0);
    EXPECT_EQ(fallback->GetAllocatedMemorySize(), 0u);
    m_Manager->Deallocate(moved, kMemDefault);
}

TEST_F(MemoryManagerTest, BlocksFreedUnderAnotherLabelReachTheirOwner)
{
    Initialize();
    // The first label decides the heap the block comes from, the second is the wrong one it is
    // freed under. The manager has to look for the real owner whenever the second label's
    // allocator does not hold the block.
    const struct { MemoryLabel allocated, freed; } cases[] = {
        {kMemDefault, kMemTexture},   // default heap, freed through the graphics heap's label
        {kMemTexture, kMemDefault},
        {kMemBaseObject, kMemProfiler},
        {kMemNewDelete, kMemString},
        {kMemString, kMemNewDelete},
        {kMemDefault, kMemTempAlloc}, // not in the stack: falls to label 3
        {kMemDefault, kMemTempOverflow},
        {kMemTexture, kMemTempOverflow}, // label 3's heap is not the owner
        {kMemNewDelete, kMemTempAlloc},
        {kMemProfiler, kMemTempLabels},
        {kMemTempOverflow, kMemBaseObject},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.allocated << " freed as " << c.freed);
        BaseAllocator* owner = For(c.allocated);
        int before = owner->GetNumberOfAllocations();
        void* block = Alloc(48, c.allocated);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(owner->Contains(block));
        LogCapture capture;
        m_Manager->Deallocate(block, c.freed);
        // Asked of the real owner: a free swallowed by the wrong allocator would leave the block
        // in place here.
        EXPECT_FALSE(owner->Contains(block));
        if (c.allocated != kMemNewDelete) // that one keeps no statistics
        {
            EXPECT_EQ(owner->GetNumberOfAllocations(), before);
        }
        EXPECT_EQ(capture.GetCount(), 0u);
    }
}

TEST_F(MemoryManagerTest, EachHeapCountsOnlyTheBlocksOfItsLabels)
{
    Initialize();
    const struct { MemoryLabel label; const char* heap; } cases[] = {
        {kMemDefault, "ALLOC_DEFAULT"}, {kMemTempLabels, "ALLOC_DEFAULT"}, {kMemTempOverflow, "ALLOC_DEFAULT"}, {kMemEditorMetric, "ALLOC_DEFAULT"},
        {kMemBaseObject, "ALLOC_GAMEOBJECT"}, {kMemDynamicGeometry, "ALLOC_GFX"}, {kMemTexture, "ALLOC_GFX"}, {kMemMemoryProfilerString, "ALLOC_PROFILER"},
    };
    const char* const heaps[] = {"ALLOC_DEFAULT", "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER"};
    // Looks heaps up by name because several labels share one. Gives null for an unknown name,
    // which the ASSERT_NE below catches before the result is used.
    auto find = [this](const char* name) {
        for (int i = 0; i < m_Manager->GetAllocatorCount(); ++i)
            if (std::strcmp(m_Manager->GetAllocator(i)->GetName(), name) == 0)
                return m_Manager->GetAllocator(i);
        return static_cast<BaseAllocator*>(nullptr);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        size_t used[4];
        int count[4];
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_NE(find(heaps[i]), nullptr);
            used[i] = find(heaps[i])->GetAllocatedMemorySize();
            count[i] = find(heaps[i])->GetNumberOfAllocations();
        }
        void* blocks[] = {Alloc(10, c.label), Alloc(300, c.label), Alloc(5000, c.label), Alloc(0, c.label)};
        for (int i = 0; i < 4; ++i)
        {
            bool owner = std::strcmp(heaps[i], c.heap) == 0;
            // 10 + 300 + 5000 = 5310, and the request for 0 bytes counts as 1, hence 5311. The
            // counts follow the sizes asked for, not the room the heap sets aside.
            EXPECT_EQ(find(heaps[i])->GetAllocatedMemorySize(), used[i] + (owner ? 5311u : 0u)) << heaps[i];
            EXPECT_EQ(find(heaps[i])->GetNumberOfAllocations(), count[i] + (owner ? 4 : 0)) << heaps[i];
        }
        for (void* block : blocks)
            m_Manager->Deallocate(block, c.label);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(find(heaps[i])->GetAllocatedMemorySize(), used[i]) << heaps[i];
            EXPECT_EQ(find(heaps[i])->GetNumberOfAllocations(), count[i]) << heaps[i];
        }
    }
}

TEST_F(MemoryManagerTest, PointerNobodyOwnsIsReportedAndNotFreed)
{
    Initialize();
    // If the manager handed this to the C heap, the free below would be a
    // double free.
    void* foreign = std::malloc(64);
    std::memset(foreign, 0x11, 64);
    {
        LogCapture capture;
        m_Manager->Deallocate(foreign, kMemDefault);
        m_Manager->Deallocate(foreign, kMemNewDelete);
        EXPECT_EQ(m_Manager->Reallocate(foreign, 128, 16, kMemString), nullptr);
        // Two Deallocate calls and one Reallocate, each reported once. With no owner there is no
        // known size to copy by, so the Reallocate answers null.
        EXPECT_EQ(capture.CountContaining("belongs to no allocator"), 3u);
    }
    EXPECT_EQ(static_cast<unsigned char*>(foreign)[63], 0x11);
    std::free(foreign);
}

TEST_F(MemoryManagerTest, SecondFreeOrInnerPointerOfAHeapBlockIsReportedAndChangesNothing)
{
    Initialize();
    // offset is added to the pointer of the bad free, and freedFirst says whether the block was
    // properly freed before. An offset of 16 keeps the usual alignment, so alignment alone cannot
    // give the inner pointer away.
    const struct { size_t size; size_t offset; bool freedFirst; } cases[] = {
        {48, 0, true},     // a second free of a small block
        {3000, 0, true},   // of a medium one
        {48, 16, false},   // inside a live block
        {200000, 0, true}, // a block from the system heap
    };
    for (MemoryLabel label : {kMemDefault, kMemNewDelete})
    {
        BaseAllocator* heap = For(label);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "label " << label << ", " << c.size << " bytes, offset " << c.offset);
            // Neighbours keep the run in use and its state as it is.
            void* neighbours[] = {Alloc(c.size, label), Alloc(c.size, label)};
            char* block = static_cast<char*>(Alloc(c.size, label));
            ASSERT_NE(block, nullptr);
            if (c.freedFirst)
                m_Manager->Deallocate(block, label);
            // Taken after the proper free and before the bad one, so the comparison below sees the
            // bad one alone. For kMemNewDelete both stay 0, and the report and the two fresh
            // blocks carry the test.
            size_t used = heap->GetAllocatedMemorySize();
            int count = heap->GetNumberOfAllocations();
            {
                LogCapture capture;
                m_Manager->Deallocate(block + c.offset, label);
                EXPECT_EQ(capture.CountContaining("belongs to no allocator"), 1u);
            }
            EXPECT_EQ(heap->GetAllocatedMemorySize(), used);
            EXPECT_EQ(heap->GetNumberOfAllocations(), count);
            // The slot is handed out once only: two new blocks never share it.
            void* first = Alloc(c.size, label);
            void* second = Alloc(c.size, label);
            EXPECT_NE(first, second);
            for (void* live : {first, second, neighbours[0], neighbours[1]})
                m_Manager->Deallocate(live, label);
            // After an inner-pointer free the block is still live and has to go back here. Where
            // it was freed first, its slot may already have served first or second.
            if (!c.freedFirst)
                m_Manager->Deallocate(block, label);
        }
    }
}

TEST_F(MemoryManagerTest, NewDeleteBlocksAreItsOwnAndLeaveTheOtherHeapsCountsAlone)
{
    Initialize();
    BaseAllocator* newDelete = For(kMemNewDelete);
    int count[4];
    size_t used[4];
    const MemoryLabel heaps[] = {kMemDefault, kMemBaseObject, kMemTexture, kMemProfiler};
    for (int i = 0; i < 4; ++i)
    {
        count[i] = For(heaps[i])->GetNumberOfAllocations();
        used[i] = For(heaps[i])->GetAllocatedMemorySize();
    }
    // Small, medium, the largest small-block size and beyond, and wide alignments.
    const struct { size_t size, alignment; } cases[] = {{1, 16}, {64, 16}, {1000, 16}, {65528, 16}, {65529, 16}, {300000, 16}, {100, 64}, {5000, 4096}};
    std::vector<char*> blocks;
    for (int round = 0; round < 50; ++round)
    {
        for (const auto& c : cases)
        {
            char* block = static_cast<char*>(Alloc(c.size, kMemNewDelete, c.alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(uintptr_t(block) % c.alignment, 0u);
            EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(block), newDelete);
            EXPECT_GE(newDelete->GetPtrSize(block), c.size);
            // The fill byte comes from the block's index, so blocks that overlap show up in the
            // check before the free.
            std::memset(block, int(blocks.size() & 0xFF), c.size);
            blocks.push_back(block);
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(For(heaps[i])->GetNumberOfAllocations(), count[i]) << heaps[i];
        EXPECT_EQ(For(heaps[i])->GetAllocatedMemorySize(), used[i]) << heaps[i];
    }
    EXPECT_EQ(newDelete->GetNumberOfAllocations(), 0); // keeps no statistics
    EXPECT_EQ(newDelete->GetAllocatedMemorySize(), 0u);
    LogCapture capture;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Blocks were added in the order of cases, so the index gives the size back: for block 13,
        // 13 % 8 = 5 is the 300000-byte case.
        size_t size = cases[i % (sizeof(cases) / sizeof(cases[0]))].size;
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][size - 1]), i & 0xFF) << "block " << i << " was overwritten";
        m_Manager->Deallocate(blocks[i], kMemNewDelete);
        EXPECT_FALSE(newDelete->Contains(blocks[i]));
    }
    EXPECT_EQ(capture.GetCount(), 0u);
}

TEST_F(MemoryManagerTest, NewDeleteBlocksFreedOnAnotherThreadAreTakenBack)
{
    Initialize();
    BaseAllocator* newDelete = For(kMemNewDelete);
    const size_t sizes[] = {16, 64, 200, 3000, 40000};
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(Alloc(sizes[i % 5], kMemNewDelete));
    std::vector<void*> fromWorker;
    // Catches the worker's reports as well, and stays open to the end, so the final count covers
    // the later frees too.
    LogCapture capture;
    std::thread([&] {
        for (void* block : blocks)
            m_Manager->Deallocate(block, kMemNewDelete);
        for (int i = 0; i < 2000; ++i)
            fromWorker.push_back(Alloc(sizes[i % 5], kMemNewDelete));
        // A second free from here is refused.
        m_Manager->Deallocate(blocks[0], kMemNewDelete);
    }).join();
    // The one report is the worker's second free of blocks[0]; its 2000 first frees, of blocks
    // another thread allocated, gave none.
    EXPECT_EQ(capture.CountContaining("belongs to no allocator"), 1u);
    for (void* block : blocks)
        EXPECT_FALSE(newDelete->Contains(block));
    // The worker has ended; its blocks are still live and free from here,
    // and the blocks it freed are handed out again here.
    std::vector<void*> again;
    for (int i = 0; i < 2000; ++i)
        again.push_back(Alloc(sizes[i % 5], kMemNewDelete));
    // Sorted for the binary search below. The pointers are compared as addresses and not followed,
    // since these blocks were freed.
    std::sort(blocks.begin(), blocks.end());
    size_t reused = 0;
    for (void* block : again)
        reused += std::binary_search(blocks.begin(), blocks.end(), block) ? 1 : 0;
    // Fresh room of the current runs is handed out first, so not all. (The
    // sanitizer's heap, which serves every block there, holds freed blocks back.)
    if (kSmallBlockHeapAvailable)
    {
        // More than 500 of the 2000 new blocks have to sit where a block freed by the worker was.
        EXPECT_GT(reused, blocks.size() / 4) << "remote frees were not taken back";
    }
    for (void* block : fromWorker)
    {
        EXPECT_TRUE(newDelete->Contains(block));
        m_Manager->Deallocate(block, kMemNewDelete);
    }
    for (void* block : again)
        m_Manager->Deallocate(block, kMemNewDelete);
    EXPECT_EQ(capture.CountContaining("belongs to no allocator"), 1u);
}

TEST_F(MemoryManagerTest, NewDeleteReallocationKeepsTheBytes)
{
    Initialize();
    BaseAllocator* newDelete = For(kMemNewDelete);
    // What the pointer must do: change, stay the same, or either where the system heap is free to
    // choose.
    enum Place { kMoves, kStays, kSystemDecides };
    const struct { size_t from, to, alignment; Place place; } cases[] = {
        {50, 56, 16, kSmallBlockHeapAvailable ? kStays : kSystemDecides}, // the same size class
        {40, 200, 16, kMoves},             // another one
        {3000, 100, 16, kMoves},           // smaller
        {100, 100000, 16, kMoves},         // to the system heap
        {100000, 64, 16, kSystemDecides},  // a system block stays one
        {100, 300, 64, kMoves},            // a wider alignment
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " bytes, alignment " << c.alignment);
        char* block = static_cast<char*>(Alloc(c.from, kMemNewDelete));
        ASSERT_NE(block, nullptr);
        // The pattern differs from byte to byte, so contents shifted by a few places show up, as
        // they would not with a constant fill.
        for (size_t i = 0; i < c.from; ++i)
            block[i] = char(i * 7);
        char* moved = static_cast<char*>(m_Manager->Reallocate(block, c.to, c.alignment, kMemNewDelete));
        ASSERT_NE(moved, nullptr);
        if (c.place != kSystemDecides)
        {
            EXPECT_EQ(moved == block, c.place == kStays);
        }
        EXPECT_EQ(uintptr_t(moved) % c.alignment, 0u);
        EXPECT_GE(newDelete->GetPtrSize(moved), c.to);
        for (size_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(moved[i], char(i * 7)) << "byte " << i;
        if (moved != block)
        {
            // Nothing was taken from this heap since the move, so the old slot cannot have been
            // handed out again and must count as free.
            EXPECT_FALSE(newDelete->Contains(block));
        }
        // Goes to the allocator directly, past the manager: size 0 has to free at this level too.
        EXPECT_EQ(newDelete->Reallocate(moved, 0, 16), nullptr); // size 0 frees
        EXPECT_FALSE(newDelete->Contains(moved));
    }
}

TEST_F(MemoryManagerTest, NewDeleteBlocksOutliveTheAllocators)
{
    Initialize();
    // As objects made with new may outlive the engine's shutdown.
    const size_t sizes[] = {24, 500, 60000};
    std::vector<char*> survivors;
    std::vector<void*> freed;
    for (int i = 0; i < 300; ++i)
    {
        char* block = static_cast<char*>(Alloc(sizes[i % 3], kMemNewDelete));
        std::memset(block, 0x5A, sizes[i % 3]);
        if (i % 10 == 0)
            survivors.push_back(block);
        else
            freed.push_back(block);
    }
    for (void* block : freed)
        m_Manager->Deallocate(block, kMemNewDelete);
    // Cleaned up by hand while 30 blocks are live; TearDown then finds the table inactive and does
    // not clean up again.
    m_Manager->CleanupThread();

    // Another manager's heaps fill the freed memory, never the survivors'.
    MemoryManager next;
    next.InitializeThread(0);
    std::vector<void*> fresh;
    for (MemoryLabel label : {kMemNewDelete, kMemDefault})
    {
        for (int i = 0; i < 3000; ++i)
        {
            void* block = next.Allocate(sizes[i % 3], 16, label);
            std::memset(block, 0x11, sizes[i % 3]);
            fresh.push_back(block);
        }
    }
    for (size_t i = 0; i < survivors.size(); ++i)
    {
        // Survivor i was block i * 10 of the first loop: survivor 1 is block 10, and 10 % 3 = 1
        // gives 500 bytes.
        size_t size = sizes[(i * 10) % 3];
        for (size_t at : {size_t(0), size / 2, size - 1})
            ASSERT_EQ(static_cast<unsigned char>(survivors[i][at]), 0x5A) << "survivor " << i << " byte " << at;
    }
    {
        // Freed late, without a report: blocks of the C heap go back to it
        // (the sanitizer's build serves them all from there, and its leak
        // check fails the test for any kept), the others are left alone.
        LogCapture capture;
        for (char* block : survivors)
            m_Manager->Deallocate(block, kMemNewDelete);
        EXPECT_EQ(capture.GetCount(), 0u);
    }
    // The first 3000 were made under kMemNewDelete and the next 3000 under kMemDefault, in the
    // order of the label loop.
    for (size_t i = 0; i < fresh.size(); ++i)
        next.Deallocate(fresh[i], i < 3000 ? kMemNewDelete : kMemDefault);
    next.CleanupThread();
}

TEST_F(MemoryManagerTest, FreesThatEmptyOrRefillRunsKeepBlocksApartAndCountsExact)
{
    Initialize();
    BaseAllocator* heap = For(kMemDefault);
    size_t used = heap->GetAllocatedMemorySize();
    int count = heap->GetNumberOfAllocations();
    // Several runs of one size (about 300 blocks each), freed every other
    // block first (used-up runs gain room, in turn) and then the rest (runs
    // empty out), twice over.
    std::vector<char*> blocks;
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 2000; ++i)
        {
            char* block = static_cast<char*>(Alloc(200, kMemDefault));
            ASSERT_NE(block, nullptr);
            std::memset(block, i & 0xFF, 200);
            blocks.push_back(block);
        }
        for (size_t i = 0; i < blocks.size(); i += 2)
            m_Manager->Deallocate(blocks[i], kMemDefault);
        // The freed slots are handed out again without touching live blocks.
        for (size_t i = 0; i < blocks.size(); i += 2)
        {
            // The slots may come back in another order, so the refill writes index i again to
            // match the check below.
            blocks[i] = static_cast<char*>(Alloc(200, kMemDefault));
            std::memset(blocks[i], i & 0xFF, 200);
        }
        for (size_t i = 0; i < blocks.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(blocks[i][199]), i & 0xFF) << "block " << i << " was overwritten";
        EXPECT_EQ(heap->GetNumberOfAllocations(), count + 2000);
        // Counted by requested size: 2000 * 200 = 400000 bytes over the start.
        EXPECT_EQ(heap->GetAllocatedMemorySize(), used + 2000 * 200);
        for (char* block : blocks)
            m_Manager->Deallocate(block, kMemDefault);
        // Empty again for round two, whose fill bytes are the loop index and are checked against
        // the position in blocks.
        blocks.clear();
        EXPECT_EQ(heap->GetNumberOfAllocations(), count);
        EXPECT_EQ(heap->GetAllocatedMemorySize(), used);
    }
}

TEST_F(MemoryManagerTest, ReallocateAllocatesFreesAndMovesAcrossLabels)
{
    Initialize();
    int baseline = For(kMemDefault)->GetNumberOfAllocations();
    // A null block makes it an allocation, and a new size of 0 makes it a free that answers null.
    void* fresh = m_Manager->Reallocate(nullptr, 40, 16, kMemDefault);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(For(kMemDefault)->Contains(fresh));
    EXPECT_EQ(m_Manager->Reallocate(fresh, 0, 16, kMemDefault), nullptr);
    EXPECT_FALSE(For(kMemDefault)->Contains(fresh));
    EXPECT_EQ(For(kMemDefault)->GetNumberOfAllocations(), baseline);

    // Growing under the right label keeps the bytes; under another label the
    // block moves to that label's allocator.
    char* block = static_cast<char*>(Alloc(16, kMemDefault));
    // 15 characters and the terminator fill the 16 bytes exactly, so EXPECT_STREQ after each move
    // covers the whole old block.
    std::memcpy(block, "labelled memory", 16);
    block = static_cast<char*>(m_Manager->Reallocate(block, 100000, 16, kMemDefault));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "labelled memory");
    // Shrinks from 100000 to 64 bytes and changes heap at once; the 16 bytes of text still fit.
    block = static_cast<char*>(m_Manager->Reallocate(block, 64, 16, kMemTexture));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(For(kMemTexture)->Contains(block));
    EXPECT_FALSE(For(kMemDefault)->Contains(block));
    EXPECT_STREQ(block, "labelled memory");
    m_Manager->Deallocate(block, kMemTexture);
}

TEST_F(MemoryManagerTest, CleanupReturnsToTheFallbackHeap)
{
    Initialize();
    EXPECT_EQ(m_Manager->GetAllocatorCount(), 7);
    EXPECT_STREQ(For(kMemTempJobAlloc)->GetName(), "ALLOC_TEMP_JOB");
    EXPECT_STREQ(For(kMemNewDelete)->GetName(), "IOS new_delete");
    EXPECT_STREQ(For(kMemBaseObject)->GetName(), "ALLOC_GAMEOBJECT");
    EXPECT_STREQ(For(kMemGeometry)->GetName(), "ALLOC_GFX");
    EXPECT_STREQ(For(kMemMemoryProfiler)->GetName(), "ALLOC_PROFILER");
    EXPECT_STREQ(For(kMemTempAlloc)->GetName(), "ALLOC_TEMP_THREAD");
    EXPECT_STREQ(For(kMemTempOverflow)->GetName(), "ALLOC_DEFAULT");
    // No allocator stands behind a custom label here, so callers of For have to expect null.
    EXPECT_EQ(For(kMemFirstCustomLabel), nullptr);
    ASSERT_NE(MainStack(), nullptr);
    // The main thread gets 1 MiB and overflows into the job allocator. A worker started with the
    // same argument gets 64 KiB and overflows to label 3, as the worker test below shows.
    EXPECT_EQ(MainStack()->GetBlockSize(), 1024u * 1024u);
    EXPECT_EQ(MainStack()->GetOverflowLabel(), kMemTempJobAlloc);

    m_Manager->CleanupThread();
    EXPECT_FALSE(m_Manager->IsLabelTableActive());
    EXPECT_EQ(m_Manager->GetAllocatorCount(), 0);
    // With the table gone a label lookup gives the fallback heap, so the names checked above no
    // longer apply.
    EXPECT_EQ(For(kMemTexture), m_Manager->GetFallbackAllocator());
    void* late = Alloc(32, kMemTempAlloc);
    EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(late), m_Manager->GetFallbackAllocator());
    m_Manager->Deallocate(late, kMemTempAlloc);
}

TEST_F(MemoryManagerTest, StackFreesOutOfOrderMoveTheTopBack)
{
    Initialize();
    StackAllocator* stack = MainStack();
    void* a = Alloc(100, kMemTempAlloc);
    void* b = Alloc(200, kMemTempAlloc);
    void* c = Alloc(300, kMemTempAlloc);
    EXPECT_TRUE(stack->Contains(a) && stack->Contains(b) && stack->Contains(c));
    EXPECT_LT(uintptr_t(a), uintptr_t(b));
    EXPECT_LT(uintptr_t(b), uintptr_t(c));
    EXPECT_EQ(stack->GetTop(), c);

    m_Manager->Deallocate(b, kMemTempAlloc);
    EXPECT_EQ(stack->GetTop(), c); // b is only marked
    // a and c: 100 + 300. b's 200 bytes leave the count at once, though its room stays taken until
    // the top moves past it.
    EXPECT_EQ(stack->GetAllocatedMemorySize(), 400u);
    m_Manager->Deallocate(c, kMemTempAlloc);
    EXPECT_EQ(stack->GetTop(), a); // past b as well
    m_Manager->Deallocate(a, kMemTempAlloc);
    EXPECT_EQ(stack->GetTop(), nullptr);
    EXPECT_EQ(stack->GetNumberOfAllocations(), 0);
    // The stack starts over at its beginning.
    void* again = Alloc(100, kMemTempAlloc);
    EXPECT_EQ(again, a);
    m_Manager->Deallocate(again, kMemTempAlloc);
}

TEST_F(MemoryManagerTest, StackReallocatesTheTopInPlace)
{
    Initialize();
    char* a = static_cast<char*>(Alloc(64, kMemTempAlloc));
    std::memset(a, 7, 64);
    char* grown = static_cast<char*>(m_Manager->Reallocate(a, 4096, 16, kMemTempAlloc));
    EXPECT_EQ(grown, a);
    EXPECT_EQ(MainStack()->GetPtrSize(grown), 4096u);
    void* b = Alloc(16, kMemTempAlloc);
    // Not the top any more: growing moves it, bytes kept.
    char* moved = static_cast<char*>(m_Manager->Reallocate(grown, 8192, 16, kMemTempAlloc));
    EXPECT_NE(moved, grown);
    // The last of the 64 bytes written before either reallocation.
    EXPECT_EQ(moved[63], 7);
    m_Manager->Deallocate(moved, kMemTempAlloc);
    m_Manager->Deallocate(b, kMemTempAlloc);
    // Null only if the move also released the old place of grown, below b; otherwise the top would
    // stop there.
    EXPECT_EQ(MainStack()->GetTop(), nullptr);
}

TEST_F(MemoryManagerTest, StackBlocksAndTheirHeadersStayAlignedForSmallAlignments)
{
    // Callers that ask the stack directly (not through the manager, which
    // raises every alignment to 16) may ask for less than a pointer's.
    Initialize();
    // Takes the manager as an argument and, as a local, is gone before TearDown destroys it.
    StackAllocator stack(4096, kMemTempOverflow, "test stack", m_Manager.get());
    for (int alignment : {1, 2, 4, 8, 16})
    {
        SCOPED_TRACE(alignment);
        // A pointer's alignment is the floor: 1, 2 and 4 give 8, while 16 stays 16.
        const size_t expected = size_t(std::max(alignment, 8));
        // Odd sizes leave the end of the stack at every offset.
        std::vector<void*> blocks;
        for (size_t size : {3u, 1u, 6u, 13u})
        {
            void* block = stack.Allocate(size, alignment);
            ASSERT_TRUE(block != nullptr && stack.Contains(block));
            EXPECT_EQ(uintptr_t(block) % expected, 0u) << "size " << size;
            EXPECT_EQ(stack.GetPtrSize(block), size);
            blocks.push_back(block);
        }
        // Freed out of order: the top walks back over the headers.
        stack.Deallocate(blocks[1]);
        stack.Deallocate(blocks[2]);
        EXPECT_EQ(stack.GetTop(), blocks[3]);
        stack.Deallocate(blocks[3]);
        // Freeing the top block jumps over 2 and 1, which were only marked, to 0. A misplaced
        // header would send the walk astray.
        EXPECT_EQ(stack.GetTop(), blocks[0]);
        stack.Deallocate(blocks[0]);
        EXPECT_EQ(stack.GetTop(), nullptr);
        EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    }
}

TEST_F(MemoryManagerTest, WorkerStackOverflowsToLabel3AndGrowsAtTheNextQuietMoment)
{
    Initialize();
    BaseAllocator* overflowHeap = For(kMemTempOverflow);
    int baseline = overflowHeap->GetNumberOfAllocations();
    // Written by the worker and read after join, so they need no lock.
    size_t grownSize = 0;
    int64_t peakOverflow = 0;
    bool servedByOverflow = false;
    std::thread worker([&] {
        // A thread has no stack until it initialises itself; the main thread's Initialize does not
        // cover it.
        m_Manager->InitializeThread(0);
        StackAllocator* stack = static_cast<TLSAllocator<StackAllocator>*>(For(kMemTempAlloc))->GetCurrentAllocator();
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->GetBlockSize(), 64u * 1024u);
        EXPECT_EQ(stack->GetOverflowLabel(), kMemTempOverflow);
        void* big = Alloc(100 * 1024, kMemTempAlloc);
        servedByOverflow = overflowHeap->Contains(big);
        peakOverflow = stack->GetPeakOverflowBytes();
        m_Manager->RunThreadFrameMaintenance(); // still live: no growth
        EXPECT_EQ(stack->GetBlockSize(), 64u * 1024u);
        m_Manager->Deallocate(big, kMemTempAlloc);
        m_Manager->RunThreadFrameMaintenance();
        grownSize = stack->GetBlockSize();
        void* fits = Alloc(100 * 1024, kMemTempAlloc);
        // Both halves matter: the stack must claim the block, and the overflow heap must not be
        // the one behind it.
        EXPECT_TRUE(stack->Contains(fits) && !overflowHeap->Contains(fits));
        m_Manager->Deallocate(fits, kMemTempAlloc);
        m_Manager->CleanupThread();
        EXPECT_EQ(static_cast<TLSAllocator<StackAllocator>*>(For(kMemTempAlloc))->GetCurrentAllocator(), nullptr);
    });
    worker.join();
    EXPECT_TRUE(servedByOverflow);
    EXPECT_EQ(peakOverflow, 100 * 1024);
    // The 64 KiB stack plus 100 KiB of overflow needs 164 KiB; doubling goes 64, 128, 256 KiB,
    // which is 262144 bytes.
    EXPECT_EQ(grownSize, 262144u);
    EXPECT_EQ(overflowHeap->GetNumberOfAllocations(), baseline); // the worker's stack object is gone too
}

TEST_F(MemoryManagerTest, TemporaryRequestOnAThreadWithoutStackGoesToLabel3)
{
    Initialize();
    BaseAllocator* overflowHeap = For(kMemTempOverflow);
    // The worker never calls InitializeThread, so no stack stands behind its kMemTempAlloc.
    std::thread worker([&] {
        void* block = Alloc(64, kMemTempAlloc);
        EXPECT_TRUE(overflowHeap->Contains(block));
        m_Manager->Deallocate(block, kMemTempAlloc);
        EXPECT_FALSE(overflowHeap->Contains(block));
    });
    worker.join();
}

TEST_F(MemoryManagerTest, MainStackOverflowGoesToTheJobAllocator)
{
    Initialize();
    auto* jobs = static_cast<ThreadsafeLinearAllocator*>(For(kMemTempJobAlloc));
    // The request takes two steps: the stack passes it to the job allocator, and that, with blocks
    // of 256 KiB, passes it on to label 3. The job allocator still counts as the owner, while the
    // stack keeps its own tally of the overflow.
    void* big = Alloc(2 * 1024 * 1024, kMemTempAlloc); // over the 1 MiB stack and a job block
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(MainStack()->GetTop(), nullptr);
    EXPECT_TRUE(jobs->Contains(big));
    EXPECT_EQ(m_Manager->GetAllocatorContainingPtr(big), jobs);
    EXPECT_EQ(jobs->GetOverflowCount(), 1);
    EXPECT_EQ(MainStack()->GetOverflowBytes(), 2 * 1024 * 1024);
    m_Manager->Deallocate(big, kMemTempAlloc);
    EXPECT_EQ(jobs->GetOverflowCount(), 0);
    EXPECT_EQ(MainStack()->GetOverflowBytes(), 0);
    m_Manager->RunFrameMaintenance(false);
    EXPECT_EQ(MainStack()->GetBlockSize(), 3u * 1024u * 1024u); // doubled up to 2 MiB, then +1 MiB
}

namespace
{
// Virtual size of the process in bytes, from the VmSize line that Linux gives in kB: 2048 kB
// becomes 2097152. The result is 0 when the file cannot be opened or has no such line.
size_t CurrentAddressSpace()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    size_t kilobytes = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr)
        if (std::sscanf(line, "VmSize: %zu kB", &kilobytes) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    return kilobytes * 1024;
}
} // namespace

TEST_F(MemoryManagerTest, StackGrowthRefusedByTheSystemKeepsTheOldBlock)
{
#if defined(VELMO_SANITIZE)
    GTEST_SKIP() << "sanitizer allocators reserve address space of their own";
#endif
    Initialize();
    // 64 MiB is above the largest block the C heap keeps after a free, so
    // the grown block (65 MiB) needs fresh address space.
    constexpr size_t kOverflow = 64 * 1024 * 1024;
    void* big = Alloc(kOverflow, kMemTempAlloc); // overflows the 1 MiB stack
    ASSERT_NE(big, nullptr);
    m_Manager->Deallocate(big, kMemTempAlloc);
    // The peak outlasts the free, and maintenance sizes the new block by it.
    ASSERT_EQ(MainStack()->GetPeakOverflowBytes(), int64_t(kOverflow));
    // In a child whose address space cannot take the grown block, the
    // maintenance must leave the stack working with the block it has.
    auto growUnderLimit = [this] {
        // 1 MiB above what is in use leaves room for small requests but not for the 65 MiB block.
        rlimit limit{CurrentAddressSpace() + 1024 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        m_Manager->RunFrameMaintenance(false);
        StackAllocator* stack = MainStack();
        char* block = static_cast<char*>(Alloc(1000, kMemTempAlloc));
        // The old size, a served request and a top that equals it together show that the 1 MiB
        // block is still in use.
        bool works = stack->GetBlockSize() == 1024u * 1024u && block != nullptr && stack->GetTop() == block;
        if (works)
            std::memset(block, 1, 1000);
        // Leaves the child at once, without running destructors or exit handlers under the tight
        // limit; the code carries the result to the parent.
        _exit(works ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the limit does not reach the other tests.
    EXPECT_EXIT(growUnderLimit(), testing::ExitedWithCode(0), "");
}

TEST_F(MemoryManagerTest, SecondThreadInitializeKeepsTheFirstStack)
{
    Initialize();
    StackAllocator* first = MainStack();
    m_Manager->InitializeThread(0);
    EXPECT_EQ(MainStack(), first);
    // A second stack object would make this 2, even if the first stayed in use.
    EXPECT_EQ(For(kMemManager)->GetNumberOfAllocations(), 1); // one stack allocator object
}

TEST(GlobalMemoryManager, OperatorNewAndDeleteGoThroughTheManager)
{
    MemoryManager& manager = GetMemoryManager();
    EXPECT_EQ(&manager, &GetMemoryManager());
    // This test program never initialises the main thread: all requests,
    // whatever their label, are served by the fallback heap.
    ASSERT_FALSE(manager.IsLabelTableActive());
    BaseAllocator* fallback = manager.GetFallbackAllocator();
    EXPECT_STREQ(fallback->GetName(), "ALLOC_FALLBACK");
    // The rest of the program, the test framework included, allocates here too, so only
    // differences from this count mean anything.
    int before = fallback->GetNumberOfAllocations();
    int* values = new int[25];
    EXPECT_EQ(manager.GetAllocatorContainingPtr(values), fallback);
    EXPECT_EQ(fallback->GetNumberOfAllocations(), before + 1);
    delete[] values;
    EXPECT_EQ(fallback->GetNumberOfAllocations(), before);

    // An alignment above the default sends new and delete to their aligned overloads.
    struct alignas(64) Wide { char bytes[64]; };
    Wide* wide = new Wide;
    EXPECT_EQ(uintptr_t(wide) % 64, 0u);
    delete wide;

    void* labelled = VELMO_MALLOC(kMemString, 10);
    EXPECT_EQ(manager.GetAllocatorContainingPtr(labelled), fallback);
    VELMO_FREE(kMemString, labelled);
    EXPECT_EQ(fallback->GetNumberOfAllocations(), before);
}

TEST(GlobalMemoryManager, FailingNewThrowsInsteadOfAnsweringNull)
{
    LogCapture capture;
    EXPECT_THROW((void)::operator new(size_t(1) << 62), std::bad_alloc);
    EXPECT_EQ(::operator new(size_t(1) << 62, std::nothrow), nullptr);
    // Counts log entries, of which there must be none with this text; the message goes to the
    // console text, checked below.
    EXPECT_EQ(capture.CountContaining("DynamicHeapAllocator out of memory - Could not get memory for large allocation"), 0u);
    std::string console(capture.GetConsoleText().c_str());
    EXPECT_NE(console.find("DynamicHeapAllocator allocation probe 4 failed - Could not get memory for large allocation 4611686018427387904.\n"),
              std::string::npos);
    EXPECT_NE(console.find("DynamicHeapAllocator out of memory - Could not get memory for large allocation 4611686018427387904!\n"),
              std::string::npos);
}
