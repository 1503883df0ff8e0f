/*
 * Checks what SortedHashedSet promises its users: keys stay unique, order is unsigned, and hashes
 * depend on content alone. The tests fill sets through Insert and read them back by index, lookup,
 * hash or difference. Only the first two call Sort, so the hash and difference tests also demand
 * correct answers from sets that were filled out of order and never sorted by the caller.
 */
#include <gtest/gtest.h>

#include "Runtime/RealtimeGI/RadiosityDataManager.h"

namespace
{
GuidEntry G(uint64_t a, uint64_t b = 0)
{
    return GuidEntry{Hash128(a, b)};
}

// Carries a payload next to its key, so a test can tell which of two entries with equal keys
// survived.
struct LightKey
{
    Hash128 key;
    int instanceID;
};
} // namespace

TEST(SortedHashedSet, DuplicatesCollapseAndKeysOrderByBothHalvesUnsigned)
{
    GuidSet set;
    set.Insert(G(~0ull, 1));
    set.Insert(G(5, 9));
    set.Insert(G(5, 2));
    set.Insert(G(5, 9));
    set.Sort();
    ASSERT_EQ(set.Size(), 3u);
    EXPECT_TRUE(set[0].guid == Hash128(5, 2));
    EXPECT_TRUE(set[1].guid == Hash128(5, 9));
    EXPECT_TRUE(set[2].guid == Hash128(~0ull, 1)); // unsigned: largest last
    EXPECT_NE(set.Find(Hash128(5, 9)), nullptr);
    EXPECT_EQ(set.Find(Hash128(5, 3)), nullptr);
    EXPECT_TRUE(set.Erase(Hash128(5, 2)));
    EXPECT_FALSE(set.Erase(Hash128(5, 2)));
    EXPECT_EQ(set.Size(), 2u);
    EXPECT_NE(set.Find(Hash128(~0ull, 1)), nullptr);
}

TEST(SortedHashedSet, FirstOfEqualKeysStays)
{
    SortedHashedSet<LightKey> set;
    set.Insert(LightKey{Hash128(1, 1), 10});
    set.Insert(LightKey{Hash128(0, 1), 5});
    set.Insert(LightKey{Hash128(1, 1), 20});
    set.Sort();
    ASSERT_EQ(set.Size(), 2u);
    // 10 came with the first Insert of this key; 20 would mean that a later duplicate had replaced
    // it.
    EXPECT_EQ(set.Find(Hash128(1, 1))->instanceID, 10);
}

TEST(SortedHashedSet, HashesFollowContentNotOrder)
{
    GuidSet empty;
    EXPECT_TRUE(empty.Hash() == Hash128(0, 0));
    GuidSet a, b;
    for (uint64_t i = 1; i <= 5; ++i)
        a.Insert(G(i, i * 7));
    for (uint64_t i = 5; i >= 1; --i)
        b.Insert(G(i, i * 7));
    b.Insert(G(3, 21)); // a duplicate changes nothing
    EXPECT_TRUE(a.HashEquals(b));
    EXPECT_FALSE(a.Hash() == Hash128(0, 0));
    std::vector<GuidEntry> added, removed;
    EXPECT_EQ(GuidSet::Difference(a, b, &added, &removed), 0u);
    EXPECT_TRUE(added.empty() && removed.empty());
    b.Erase(Hash128(3, 21));
    EXPECT_FALSE(a.HashEquals(b));
}

TEST(SortedHashedSet, DifferenceReportsAddedAndRemovedKeys)
{
    GuidSet oldSet, newSet;
    for (uint64_t k : {1, 2, 4})
        oldSet.Insert(G(k));
    for (uint64_t k : {2, 3, 4, 5})
        newSet.Insert(G(k));
    std::vector<GuidEntry> added, removed;
    // The result counts both lists together: 3 and 5 are added and 1 is removed, so 2 + 1 = 3. The
    // shared keys 2 and 4 count for nothing.
    EXPECT_EQ(GuidSet::Difference(oldSet, newSet, &added, &removed), 3u);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0].guid == Hash128(3, 0) && added[1].guid == Hash128(5, 0));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].guid == Hash128(1, 0));
}
