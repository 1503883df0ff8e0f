// Global new and delete with the process-wide label table active: label 8's
// allocator serves them on its common paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Allocator/Tests/LabelTable/LabelCounts.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
class GlobalNewDeleteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { MemoryManager::ThreadInitialize(); }
    static BaseAllocator* NewDelete() { return GetMemoryManager().GetAllocatorForLabel(kMemNewDelete); }
    static void* Owner(const void* block) { return GetMemoryManager().GetAllocatorContainingPtr(block); }
};

// The delete expression's entry, out of sight of the compiler, which
// would otherwise pair it with the new and drop both, and refuse to build
// the bad deletes.
__attribute__((noinline)) void GlobalDelete(void* block)
{
    asm volatile("" : "+r"(block));
    ::operator delete(block);
}
} // namespace

TEST_F(GlobalNewDeleteTest, EveryBlockIsLabel8sAndTheOtherLabelsCountsStayExact)
{
    ASSERT_TRUE(GetMemoryManager().IsLabelTableActive());
    ASSERT_STREQ(NewDelete()->GetName(), "IOS new_delete");
    LabelCounts before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = LabelCounts::Of(kTestLabels[i]);
    LabelCounts defaults = LabelCounts::Of(kMemDefault);

    struct alignas(64) Wide
    {
        char bytes[100];
    };
    const size_t sizes[] = {0, 8, 64, 1000, 65528, 65529, 200000};
    std::vector<char*> blocks;
    std::vector<Wide*> wide;
    for (int round = 0; round < 40; ++round)
    {
        for (size_t size : sizes)
        {
            char* block = static_cast<char*>(::operator new(size));
            ASSERT_EQ(Owner(block), NewDelete()) << size << " bytes";
            ASSERT_GE(NewDelete()->GetPtrSize(block), size == 0 ? 4 : size);
            std::memset(block, int(blocks.size() & 0xFF), size == 0 ? 4 : size);
            blocks.push_back(block);
        }
        wide.push_back(new Wide);
        EXPECT_EQ(uintptr_t(wide.back()) % 64, 0u);
        EXPECT_EQ(Owner(wide.back()), NewDelete());
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LabelCounts::Of(kTestLabels[i]), before[i]) << kTestLabels[i];
    EXPECT_EQ(LabelCounts::Of(kMemDefault), defaults);

    LogCapture capture;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        size_t size = sizes[i % (sizeof(sizes) / sizeof(sizes[0]))];
        ASSERT_EQ(static_cast<unsigned char>(blocks[i][size == 0 ? 3 : size - 1]), i & 0xFF) << "block " << i << " was overwritten";
        GlobalDelete(blocks[i]);
        EXPECT_FALSE(NewDelete()->Contains(blocks[i]));
    }
    for (Wide* block : wide)
        delete block;
    EXPECT_EQ(capture.GetCount(), 0u);
}

TEST_F(GlobalNewDeleteTest, DeletesOnOtherThreadsAndBlocksOfEndedThreads)
{
    std::vector<void*> fromMain;
    for (int i = 0; i < 3000; ++i)
        fromMain.push_back(::operator new(size_t(16 + (i % 40) * 24)));
    std::vector<void*> fromWorker;
    LogCapture capture;
    std::thread([&] {
        for (void* block : fromMain)
            GlobalDelete(block);
        for (int i = 0; i < 3000; ++i)
            fromWorker.push_back(::operator new(size_t(16 + (i % 40) * 24)));
    }).join();
    for (void* block : fromMain)
        EXPECT_FALSE(NewDelete()->Contains(block));
    for (void* block : fromWorker)
    {
        ASSERT_EQ(Owner(block), NewDelete());
        GlobalDelete(block);
        EXPECT_FALSE(NewDelete()->Contains(block));
    }
    EXPECT_EQ(capture.GetCount(), 0u);
}

TEST_F(GlobalNewDeleteTest, BadDeletesAreReportedAndLeftAlone)
{
    char* live = static_cast<char*>(::operator new(48));
    char* freed = static_cast<char*>(::operator new(48));
    GlobalDelete(freed);
    void* foreign = std::malloc(64);
    std::memset(foreign, 0x11, 64);
    {
        LogCapture capture;
        GlobalDelete(freed);     // a second delete
        GlobalDelete(live + 16); // inside a live block
        GlobalDelete(foreign);   // never ours: the C heap must not get it
        EXPECT_EQ(capture.CountContaining("belongs to no allocator"), 3u);
    }
    EXPECT_TRUE(NewDelete()->Contains(live));
    EXPECT_EQ(static_cast<unsigned char*>(foreign)[63], 0x11);
    // The freed slot is handed out once only.
    void* first = ::operator new(48);
    void* second = ::operator new(48);
    EXPECT_NE(first, second);
    for (void* block : {first, second, static_cast<void*>(live)})
        GlobalDelete(block);
    std::free(foreign);
}

// With the address sanitizer the small-block heap must be off: its blocks sit
// inside segments of its own, where the checker sees neither their ends nor
// their frees. Each case dies in a child process with the checker's report.
TEST_F(GlobalNewDeleteTest, TheAddressSanitizerReportsSmallBlockFaults)
{
#if defined(VELMO_ADDRESS_SANITIZER)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        void (*fault)();
        const char* report;
    };
    const Case cases[] = {
        {"a write one past a 24-byte block",
         [] {
             volatile char* block = static_cast<char*>(::operator new(24));
             block[24] = 1;
         },
         "AddressSanitizer: heap-buffer-overflow"},
        {"a read of a freed 24-byte block",
         [] {
             char* block = static_cast<char*>(::operator new(24));
             GlobalDelete(block);
             volatile char* freed = block;
             (void)freed[0];
         },
         "AddressSanitizer: heap-use-after-free"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        EXPECT_DEATH(entry.fault(), entry.report);
    }
#else
    GTEST_SKIP() << "built without the address sanitizer";
#endif
}
