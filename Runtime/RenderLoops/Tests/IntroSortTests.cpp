/*
 * Compares the parallel intro sort with std::sort and checks how many jobs it uses. Records carry
 * their starting index as payload, so the tests can tell a correct order from lost or doubled
 * records. The sort works in place and reports through a fence: records and stats are read only
 * after SyncFence. Inputs with distinct keys are compared record by record, while inputs with ties
 * are compared by key and by the set of payloads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/RenderLoops/IntroSort.h"

namespace
{
struct Record
{
    uint32_t key;
    uint32_t payload;
};

struct Ascending
{
    bool operator()(const Record& a, const Record& b) const { return a.key < b.key; }
};
struct Descending
{
    bool operator()(const Record& a, const Record& b) const { return a.key > b.key; }
};

// Keys are 3, 10, 17 and so on, all different, so only one sorted order is right. The payload is
// the index before shuffling, and a fixed seed makes a run repeatable with the same library.
std::vector<Record> DistinctShuffled(size_t count, uint32_t seed)
{
    std::vector<Record> records(count);
    for (size_t i = 0; i < count; ++i)
        records[i] = Record{uint32_t(i * 7 + 3), uint32_t(i)};
    std::mt19937 random(seed);
    std::shuffle(records.begin(), records.end(), random);
    return records;
}

// The keys must be distinct: std::sort is not stable, so with ties the payloads could differ
// between two correct results. The records come by value, which leaves the caller's list as it
// was.
template<class Less>
void ExpectSameAsStdSort(std::vector<Record> records, const Less& less, size_t ninther = kIntroSortNintherThreshold)
{
    std::vector<Record> expected = records;
    std::sort(expected.begin(), expected.end(), less);
    JobFence fence;
    ParallelIntroSort(fence, records.data(), records.size(), less, ninther);
    SyncFence(fence);
    for (size_t i = 0; i < records.size(); ++i)
    {
        ASSERT_EQ(expected[i].key, records[i].key) << "at " << i << " of " << records.size();
        ASSERT_EQ(expected[i].payload, records[i].payload) << "at " << i;
    }
}

TEST(IntroSort, JobLimitGrowsWithTheLogarithmOfTheCount)
{
    // The pairs sit on both sides of each step. The values follow the whole part of log2(count)
    // minus 5, held to 0..4: 64 gives 6 - 5 = 1, 512 gives 9 - 5 = 4, and 100000 would give 11 but
    // stays at 4.
    const std::pair<size_t, int> cases[] = {{0, 0},   {1, 0},   {63, 0},  {64, 1},   {127, 1},
                                            {128, 2}, {255, 2}, {256, 3}, {511, 3},  {512, 4},
                                            {100000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, GetIntroSortJobLimit(c.first)) << c.first;
}

TEST(IntroSort, JobsStayWithinTheLimit)
{
    struct Case
    {
        size_t count;
        int limit;
    };
    for (const Case& c : {Case{63, 0}, Case{64, 1}, Case{256, 3}, Case{512, 4}, Case{50000, 4}})
    {
        std::vector<Record> records = DistinctShuffled(c.count, 11);
        IntroSortStats stats;
        JobFence fence;
        ParallelIntroSort(fence, records.data(), records.size(), Ascending(), kIntroSortNintherThreshold, &stats);
        SyncFence(fence);
        EXPECT_EQ(c.limit, stats.jobLimit) << c.count;
        // Only an upper bound, because the number of jobs depends on how the pivots split the
        // list.
        EXPECT_LE(stats.jobsScheduled, c.limit) << c.count;
        EXPECT_TRUE(std::is_sorted(records.begin(), records.end(), Ascending())) << c.count;
    }
    // A large shuffled list always finds parts big enough for every slot.
    std::vector<Record> large = DistinctShuffled(50000, 5);
    IntroSortStats stats;
    JobFence fence;
    ParallelIntroSort(fence, large.data(), large.size(), Ascending(), kIntroSortNintherThreshold, &stats);
    SyncFence(fence);
    EXPECT_EQ(4, stats.jobsScheduled);
}

// A main-thread caller may have the join run in its own wait: the slots are
// still used, the records are sorted and the stats filled once the fence is
// waited for, whether the records need jobs or not.
TEST(IntroSort, JoinOnTheWaitingMainThreadFinishesTheSort)
{
    ASSERT_TRUE(IsMainThread());
    for (size_t count : {size_t(40), size_t(2000), size_t(50000)})
    {
        SCOPED_TRACE(count);
        std::vector<Record> records = DistinctShuffled(count, uint32_t(count) + 3);
        std::vector<Record> expected = records;
        std::sort(expected.begin(), expected.end(), Ascending());
        IntroSortStats stats;
        // Values the sort can't report, so stats that were never filled in fail the checks below,
        // even for 40 records, where both numbers have to be 0.
        stats.jobLimit = -1;
        stats.jobsScheduled = -1;
        JobFence fence;
        ParallelIntroSort(fence, records.data(), records.size(), Ascending(), kIntroSortNintherThreshold, &stats,
                          kJobModeMainThread);
        SyncFence(fence);
        EXPECT_TRUE(IsFenceDone(fence));
        EXPECT_EQ(GetIntroSortJobLimit(count), stats.jobLimit);
        // The limit for 40 records is 0, so this and the next check pin the job count to 0. For
        // 2000 and 50000 records it must lie in 1..4.
        EXPECT_GE(stats.jobsScheduled, count >= 512 ? 1 : 0);
        EXPECT_LE(stats.jobsScheduled, stats.jobLimit);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(expected[i].payload, records[i].payload) << "at " << i;
    }
}

TEST(IntroSort, EqualsStdSortOnDistinctKeysInBothOrders)
{
    // Includes the counts just around 32 and 64, where an off-by-one at a size limit would show,
    // and the single record.
    for (size_t count : {size_t(1), size_t(2), size_t(31), size_t(32), size_t(33), size_t(64), size_t(65),
                         size_t(1000), size_t(4097), size_t(100000)})
    {
        SCOPED_TRACE(count);
        ExpectSameAsStdSort(DistinctShuffled(count, uint32_t(count)), Ascending());
        ExpectSameAsStdSort(DistinctShuffled(count, uint32_t(count) + 1), Descending());
        // The other pivot cut-off the shadow casters use.
        ExpectSameAsStdSort(DistinctShuffled(count, uint32_t(count) + 2), Ascending(), 65);
    }
}

TEST(IntroSort, AdversarialInputsStaySorted)
{
    const size_t count = 20000;
    std::vector<Record> ascending(count), descending(count), organ(count), equal(count), few(count);
    for (size_t i = 0; i < count; ++i)
    {
        ascending[i] = Record{uint32_t(i), uint32_t(i)};
        descending[i] = Record{uint32_t(count - i), uint32_t(i)};
        // Rises to 10000 at the middle and falls again to 1, so the keys 1 to 9999 each appear
        // twice.
        organ[i] = Record{uint32_t(i < count / 2 ? i : count - i), uint32_t(i)};
        equal[i] = Record{7, uint32_t(i)};
        // Only the keys 0, 1 and 2 occur, so nearly every comparison within a part meets long runs
        // of ties.
        few[i] = Record{uint32_t(i * 2654435761u % 3), uint32_t(i)};
    }
    for (std::vector<Record>* records : {&ascending, &descending, &organ, &equal, &few})
    {
        std::vector<uint32_t> keys;
        for (const Record& r : *records)
            keys.push_back(r.key);
        std::sort(keys.begin(), keys.end());
        JobFence fence;
        ParallelIntroSort(fence, records->data(), records->size(), Ascending());
        SyncFence(fence);
        // Ties may come in any order: compare keys, and that no record was lost.
        std::vector<uint32_t> sortedKeys, payloads;
        for (const Record& r : *records)
        {
            sortedKeys.push_back(r.key);
            payloads.push_back(r.payload);
        }
        EXPECT_EQ(keys, sortedKeys);
        std::sort(payloads.begin(), payloads.end());
        // The sorted payloads must be exactly 0 to count - 1. A record copied over another with
        // the same key would pass the key comparison but fail here.
        std::vector<uint32_t> all(count);
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(all, payloads);
    }
}
}
