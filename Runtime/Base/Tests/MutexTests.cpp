/*
 * Runs the same exclusion and counting tests over both lock types, then checks where they differ:
 * a second lock attempt by the thread that already holds the lock. Exclusion is probed from a
 * fresh thread, because the recursive type would let its own holder in again.
 */
#include "Runtime/Base/Mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
template<typename M>
bool OtherThreadCanLock(M& mutex)
{
    bool took = false;
    std::thread([&] {
        // The result is read only after the join, so the plain bool needs no lock. A lock that was
        // taken is given back, leaving the mutex as it was found.
        took = mutex.TryLock();
        if (took)
            mutex.Unlock();
    }).join();
    return took;
}

template<typename M>
class MutexTest : public testing::Test
{
};

typedef testing::Types<Mutex, NonRecursiveMutex> MutexTypes;
TYPED_TEST_SUITE(MutexTest, MutexTypes);
}

TYPED_TEST(MutexTest, ExcludesOtherThreadsUntilUnlocked)
{
    TypeParam mutex;
    mutex.Lock();
    EXPECT_FALSE(OtherThreadCanLock(mutex));
    mutex.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(mutex));
    {
        typename TypeParam::AutoLock lock(mutex);
        EXPECT_FALSE(OtherThreadCanLock(mutex));
    }
    EXPECT_TRUE(OtherThreadCanLock(mutex));
}

TYPED_TEST(MutexTest, KeepsConcurrentIncrementsWhole)
{
    TypeParam mutex;
    long counter = 0; // plain on purpose: only the lock orders the updates
    enum { kThreads = 4, kIncrements = 20000 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i)
            {
                typename TypeParam::AutoLock lock(mutex);
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads times 20000 steps must give exactly 80000; one lost update makes it less.
    EXPECT_EQ(counter, long(kThreads) * kIncrements);
}

TEST(NonRecursiveMutex, RefusesTryLockFromTheThreadThatHoldsIt)
{
    NonRecursiveMutex plain;
    NonRecursiveMutex::AutoLock lock(plain);
    EXPECT_FALSE(plain.TryLock());

    Mutex recursive;
    Mutex::AutoLock outer(recursive);
    EXPECT_TRUE(recursive.TryLock());
    // Undoes the inner TryLock only; the level held by outer is released at scope end.
    recursive.Unlock();
}
