/*
 * Checks the intrusive reference count of RefCounted and its RefPtr handles under each label in
 * kTestLabels. MakeRefCounted starts an object at one reference; copies, Retain and RefPtr(T*) add
 * one, while moves, Detach and Adopt pass one on unchanged. Shared bumps a counter in the fixture
 * when destroyed, and the label's live counts must return to those of SetUp, so a lost, doubled or
 * early free shows. The concurrent test does the same with releases racing on eight threads.
 */
#include "Runtime/Allocator/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "Runtime/Allocator/Tests/LabelTable/LabelCounts.h"

namespace
{
struct Shared : RefCounted
{
    explicit Shared(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    // Atomic because in the threaded test the last release, and so this destructor, may run on any
    // of the threads.
    ~Shared() override { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
    char payload[300] = {};
};

// RefCounted is its second base: the object is not at the start of its block.
struct OtherCounted
{
    virtual ~OtherCounted() = default;
    int64_t other[3] = {};
};
struct SharedSecond : OtherCounted, Shared
{
    using Shared::Shared;
};

class RefCountedTest : public ::testing::TestWithParam<MemoryLabel>
{
protected:
    static void SetUpTestSuite() { MemoryManager::ThreadInitialize(); }
    void SetUp() override { m_Start = LabelCounts::Of(GetParam()); }
    LabelCounts Now() const { return LabelCounts::Of(GetParam()); }

    LabelCounts m_Start;
    std::atomic<int> m_Destroyed{0};
};

TEST_P(RefCountedTest, LastReleaseFreesOnceUnderItsLabel)
{
    const MemoryLabel label = GetParam();
    RefPtr<Shared> creator = MakeRefCounted<Shared>(label, &m_Destroyed);
    Shared* object = creator.Get();
    EXPECT_EQ(1, object->GetRefCount());
    EXPECT_EQ(label, object->GetMemoryLabel());
    EXPECT_EQ(m_Start.blocks + 1, Now().blocks);

    object->Retain();
    RefPtr<Shared> copy = creator;
    // One reference each for creator, the bare Retain and copy.
    EXPECT_EQ(3, object->GetRefCount());
    creator.Reset();
    // Pairs with the bare Retain above; no handle would drop that reference.
    object->Release();
    EXPECT_EQ(1, object->GetRefCount());
    EXPECT_EQ(0, m_Destroyed.load());
    EXPECT_EQ(m_Start.blocks + 1, Now().blocks);

    copy.Reset();
    EXPECT_EQ(1, m_Destroyed.load());
    EXPECT_EQ(m_Start, Now());
}

TEST_P(RefCountedTest, HandleCopiesAddReferencesAndMovesPassThemOn)
{
    const MemoryLabel label = GetParam();
    {
        RefPtr<Shared> first = MakeRefCounted<Shared>(label, &m_Destroyed);
        Shared* object = first.Get();
        RefPtr<Shared> moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(1, object->GetRefCount());

        RefPtr<Shared> copied;
        copied = moved;
        EXPECT_EQ(2, object->GetRefCount());
        copied = copied; // self-assignment keeps the reference
        EXPECT_EQ(2, object->GetRefCount());

        // Assigning over a handle drops the reference it held.
        RefPtr<Shared> other = MakeRefCounted<Shared>(label, &m_Destroyed);
        other = std::move(copied);
        EXPECT_EQ(1, m_Destroyed.load());
        // moved holds one and other took over the one copied had; the object other was made with
        // is gone.
        EXPECT_EQ(2, object->GetRefCount());

        // Adopt takes over a reference; the RefPtr(T*) constructor adds one.
        Shared* raw = moved.Detach();
        RefPtr<Shared> adopted = RefPtr<Shared>::Adopt(raw);
        RefPtr<Shared> added(raw);
        // raw's own reference went to adopted, other still holds one and added brings the third.
        EXPECT_EQ(3, object->GetRefCount());
        EXPECT_EQ(1, m_Destroyed.load());
    }
    EXPECT_EQ(2, m_Destroyed.load());
    EXPECT_EQ(m_Start, Now());
}

TEST_P(RefCountedTest, ObjectNotAtTheStartOfItsBlockIsFreedWhole)
{
    {
        RefPtr<Shared> base = MakeRefCounted<SharedSecond>(GetParam(), &m_Destroyed);
        ASSERT_NE(static_cast<void*>(base.Get()), dynamic_cast<void*>(base.Get()));
        EXPECT_EQ(GetParam(), base->GetMemoryLabel());
    }
    EXPECT_EQ(1, m_Destroyed.load());
    EXPECT_EQ(m_Start, Now());
}

// Every thread holds references of its own and drops them at the same
// moment as the others: the object must be destroyed exactly once, by
// whichever release comes last, and only after all of them.
TEST_P(RefCountedTest, ConcurrentReleasesFreeExactlyOnce)
{
    const MemoryLabel label = GetParam();
    const int kThreads = 8;
    const int kReferencesPerThread = 64;
    const int kRounds = 20;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        // The rounds share the fixture's counter, so each starts it again from 0.
        m_Destroyed = 0;
        RefPtr<Shared> creator = MakeRefCounted<Shared>(label, &m_Destroyed);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> sawDestroyedEarly{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            // The copies are made here, before the thread starts, so the count is complete before
            // a release can happen. Moving the vector into the lambda hands over its handles
            // without touching the count.
            std::vector<RefPtr<Shared>> held(kReferencesPerThread, creator);
            threads.emplace_back([&, held = std::move(held)]() mutable {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                for (RefPtr<Shared>& reference : held)
                {
                    // reference is still held at this point, so a destruction seen now came too
                    // early.
                    if (m_Destroyed.load() != 0)
                        sawDestroyedEarly.fetch_add(1);
                    reference.Reset();
                }
            });
        }
        while (ready.load() != kThreads)
            std::this_thread::yield();
        // 1 + 8 * 64 = 513. The count can be read exactly only because the threads are all waiting
        // for go.
        EXPECT_EQ(1 + kThreads * kReferencesPerThread, creator->GetRefCount());
        go = true;
        creator.Reset(); // the creator's reference goes in the middle of the others
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(0, sawDestroyedEarly.load());
        ASSERT_EQ(1, m_Destroyed.load());
        ASSERT_EQ(m_Start, Now());
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, RefCountedTest, ::testing::ValuesIn(kTestLabels));
} // namespace
