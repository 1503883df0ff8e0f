/*
 * Runs UniqueLabelledPtr through its ownership changes under each label in kTestLabels: reset,
 * move, assignment, detach and adoption. Tracked reports each destruction through a counter in the
 * fixture, and the allocator's live counts are compared with those taken in SetUp, so a test sees
 * both that the destructor ran and that the block went back. Derived puts Tracked behind another
 * base, to check that freeing starts from the block and not from the held pointer.
 */
#include "Runtime/Allocator/LabelledPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "Runtime/Allocator/Tests/LabelTable/LabelCounts.h"

namespace
{
// Counts its destructions; large enough that a leak shows in the bytes.
struct Tracked
{
    explicit Tracked(int* destroyed, int value = 0) : destroyed(destroyed), value(value) {}
    virtual ~Tracked() { ++*destroyed; }
    int* destroyed;
    int value;
    char payload[200] = {};
};

// Tracked is its second base, so a Tracked* is not the start of the block.
struct Other
{
    virtual ~Other() = default;
    int64_t other[5] = {};
};
struct Derived : Other, Tracked
{
    using Tracked::Tracked;
};

class UniqueLabelledPtrTest : public ::testing::TestWithParam<MemoryLabel>
{
protected:
    static void SetUpTestSuite() { MemoryManager::ThreadInitialize(); }
    void SetUp() override { m_Start = LabelCounts::Of(GetParam()); }
    LabelCounts Now() const { return LabelCounts::Of(GetParam()); }

    LabelCounts m_Start;
    int m_Destroyed = 0;
};

TEST_P(UniqueLabelledPtrTest, FreesUnderItsLabelWhenResetOrDestroyed)
{
    const MemoryLabel label = GetParam();
    {
        UniqueLabelledPtr<Tracked> owner = MakeUniqueLabelled<Tracked>(label, &m_Destroyed, 7);
        ASSERT_TRUE(owner);
        EXPECT_EQ(label, owner.GetLabel());
        EXPECT_EQ(7, owner->value);
        EXPECT_EQ(m_Start.blocks + 1, Now().blocks);
        EXPECT_GE(Now().bytes, m_Start.bytes + sizeof(Tracked));
    }
    EXPECT_EQ(1, m_Destroyed);
    EXPECT_EQ(m_Start, Now());

    UniqueLabelledPtr<Tracked> owner = MakeUniqueLabelled<Tracked>(label, &m_Destroyed);
    owner.Reset();
    EXPECT_FALSE(owner);
    EXPECT_EQ(2, m_Destroyed);
    EXPECT_EQ(m_Start, Now());
    owner.Reset(); // empty: nothing more
    owner = nullptr;
    EXPECT_EQ(2, m_Destroyed);
}

TEST_P(UniqueLabelledPtrTest, MovesTransferOwnershipOnce)
{
    const MemoryLabel label = GetParam();
    {
        UniqueLabelledPtr<Tracked> first = MakeUniqueLabelled<Tracked>(label, &m_Destroyed, 1);
        Tracked* object = first.Get();
        UniqueLabelledPtr<Tracked> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(object, second.Get());
        EXPECT_EQ(label, second.GetLabel());

        // Assigning over an owner frees what it held, once.
        UniqueLabelledPtr<Tracked> third = MakeUniqueLabelled<Tracked>(kMemDefault, &m_Destroyed, 3);
        // third was made under kMemDefault, second under the tested label: the label has to travel
        // with the pointer, since the later free goes by it.
        third = std::move(second);
        EXPECT_EQ(1, m_Destroyed);
        EXPECT_FALSE(second);
        EXPECT_EQ(object, third.Get());
        EXPECT_EQ(label, third.GetLabel());

        // Moving through an alias keeps compilers from warning about a plain self-move. The owner
        // must neither free the object nor end up empty.
        UniqueLabelledPtr<Tracked>& alias = third;
        third = std::move(alias);
        EXPECT_EQ(object, third.Get());
        EXPECT_EQ(1, m_Destroyed);
    }
    EXPECT_EQ(2, m_Destroyed);
    EXPECT_EQ(m_Start, Now());
}

TEST_P(UniqueLabelledPtrTest, DerivedObjectIsFreedFromTheStartOfItsBlock)
{
    const MemoryLabel label = GetParam();
    {
        UniqueLabelledPtr<Tracked> base = MakeUniqueLabelled<Derived>(label, &m_Destroyed, 4);
        // dynamic_cast to void* gives the start of the complete object. The two pointers have to
        // differ here, or the case would not test a pointer into the middle of a block.
        ASSERT_NE(static_cast<void*>(base.Get()), dynamic_cast<void*>(base.Get()));
        EXPECT_EQ(4, base->value);
        EXPECT_EQ(label, base.GetLabel());
    }
    EXPECT_EQ(1, m_Destroyed);
    EXPECT_EQ(m_Start, Now());
}

TEST_P(UniqueLabelledPtrTest, DetachGivesUpOwnershipWithoutFreeing)
{
    const MemoryLabel label = GetParam();
    Tracked* object = nullptr;
    {
        UniqueLabelledPtr<Tracked> owner = MakeUniqueLabelled<Tracked>(label, &m_Destroyed);
        object = owner.Detach();
        EXPECT_FALSE(owner);
    }
    EXPECT_EQ(0, m_Destroyed);
    // The object outlives its owner: no destructor ran and its block still counts as live.
    EXPECT_EQ(m_Start.blocks + 1, Now().blocks);

    // A raw pointer carries no label, so the adopter is given the one used for the allocation.
    UniqueLabelledPtr<Tracked> adopted(object, label);
    adopted.Reset();
    EXPECT_EQ(1, m_Destroyed);
    EXPECT_EQ(m_Start, Now());
}

INSTANTIATE_TEST_SUITE_P(Labels, UniqueLabelledPtrTest, ::testing::ValuesIn(kTestLabels));
} // namespace
