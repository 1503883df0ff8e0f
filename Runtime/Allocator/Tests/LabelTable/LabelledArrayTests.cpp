/*
 * Drives LabelledArray through creation, move, replacement and destruction, once for each label in
 * kTestLabels. Pinned elements append to g_Order as they are built and destroyed, and the
 * allocator's live counts are compared with those SetUp took, so both the element order and the
 * release of the block are checked. The order log and the id counter are globals, which SetUp has
 * to restart for each run.
 */
#include "Runtime/Allocator/LabelledArray.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Runtime/Allocator/Tests/LabelTable/LabelCounts.h"

namespace
{
// Neither copyable nor movable, like a thread; records its construction and
// destruction order.
std::vector<int> g_Order;
int g_NextID = 0;
struct Pinned
{
    Pinned() : id(g_NextID++) { g_Order.push_back(id); }
    // -1 - id keeps destructions apart from constructions even for id 0: ids 0, 1 and 2 log -1, -2
    // and -3.
    ~Pinned() { g_Order.push_back(-1 - id); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    int id;
    char payload[100] = {};
};

class LabelledArrayTest : public ::testing::TestWithParam<MemoryLabel>
{
protected:
    static void SetUpTestSuite() { MemoryManager::ThreadInitialize(); }
    void SetUp() override
    {
        g_Order.clear();
        g_NextID = 0;
        m_Start = LabelCounts::Of(GetParam());
    }
    LabelCounts Now() const { return LabelCounts::Of(GetParam()); }
    LabelCounts m_Start;
};
}

TEST_P(LabelledArrayTest, CreatesInOrderDestroysLastFirstAndFreesUnderItsLabel)
{
    {
        LabelledArray<Pinned> items;
        EXPECT_TRUE(items.Empty());
        items.Create(GetParam(), 3);
        ASSERT_EQ(3u, items.Size());
        EXPECT_EQ(2, items[2].id);
        EXPECT_EQ(m_Start.blocks + 1, Now().blocks);
        EXPECT_GE(Now().bytes, m_Start.bytes + 3 * sizeof(Pinned));
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, -3, -2, -1}), g_Order);
    EXPECT_EQ(m_Start, Now());
}

TEST_P(LabelledArrayTest, MoveHandsTheBlockOverOnceAndCreateReplaces)
{
    LabelledArray<Pinned> first;
    first.Create(GetParam(), 2);
    LabelledArray<Pinned> second = std::move(first);
    EXPECT_TRUE(first.Empty());
    EXPECT_EQ(2u, second.Size());
    first.Reset(); // empty: nothing
    // Still one block: the move allocated nothing, and resetting the emptied array freed nothing.
    EXPECT_EQ(m_Start.blocks + 1, Now().blocks);

    second.Create(GetParam(), 1); // the two are destroyed before the new one is made
    EXPECT_EQ((std::vector<int>{0, 1, -2, -1, 2}), g_Order);
    second.Create(GetParam(), 0);
    EXPECT_TRUE(second.Empty());
    EXPECT_EQ(m_Start, Now());
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelledArrayTest, ::testing::ValuesIn(kTestLabels));
