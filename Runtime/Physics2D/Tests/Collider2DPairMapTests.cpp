// The collider-pair map: keys ordered by instance ID, growth and shrinking
// around erasures, and erasing while iterating.
#include <set>

#include "Runtime/Physics2D/Collider2DPairMap.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

namespace
{
class Collider2DPairMapTest : public Physics2DTest
{
protected:
    void MakeColliders(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Colliders.push_back(AddCircle(*MakeObject("C", 100.0f * static_cast<float>(i), 0.0f), 0.5f));
    }
    Collider2DPair Pair(int a, int b) { return MakeCollider2DPair(m_Colliders[a], m_Colliders[b]); }

    std::vector<Collider2D*> m_Colliders;
};

TEST_F(Collider2DPairMapTest, PairsAreTheSameEitherWayRound)
{
    MakeColliders(2);
    EXPECT_EQ(Pair(0, 1), Pair(1, 0));
    EXPECT_LT(Pair(1, 0).first->GetInstanceID(), Pair(1, 0).second->GetInstanceID());
}

TEST_F(Collider2DPairMapTest, GrowsShrinksAndKeepsEveryLiveEntry)
{
    // 30 colliders give 30 * 29 / 2 = 435 pairs. Staying at most half full then takes at least 870
    // buckets, far beyond the first 32.
    MakeColliders(30);
    Collider2DPairMap<int> map;
    EXPECT_EQ(map.BucketCount(), 32u);
    int inserted = 0;
    // The value encodes the pair as a * 100 + b, so (3, 17) stores 317. For collider 0 it is just
    // b, which the lookups after the erasure rely on.
    for (int a = 0; a < 30; ++a)
        for (int b = a + 1; b < 30; ++b)
            map.FindOrInsert(Pair(a, b)) = a * 100 + b, ++inserted;
    EXPECT_EQ(map.Size(), static_cast<size_t>(inserted));
    EXPECT_GE(map.BucketCount(), 2 * map.Size()) << "never more than half full";
    // Erase all but the pairs of collider 0 while iterating.
    map.ForEach([&](const Collider2DPair& key, int&) { return !key.Contains(m_Colliders[0]); });
    // The callback answers true to erase. That held for the 406 pairs without collider 0, which
    // leaves 435 - 406 = 29.
    EXPECT_EQ(map.Size(), 29u);
    for (int b = 1; b < 30; ++b)
    {
        ASSERT_NE(map.Find(Pair(b, 0)), nullptr) << b;
        EXPECT_EQ(*map.Find(Pair(0, b)), b);
    }
    EXPECT_EQ(map.Find(Pair(1, 2)), nullptr);
    const size_t large = map.BucketCount();
    map.FindOrInsert(Pair(1, 2)) = 7; // the first insertion after the erasures shrinks
    EXPECT_LT(map.BucketCount(), large);
    EXPECT_GE(map.BucketCount(), 32u);
    EXPECT_EQ(*map.Find(Pair(2, 1)), 7);
    EXPECT_EQ(*map.Find(Pair(0, 29)), 29);
    // The first call removes the pair and the second finds nothing: erasing an absent key answers
    // false and is no error.
    EXPECT_TRUE(map.Erase(Pair(1, 2)));
    EXPECT_FALSE(map.Erase(Pair(1, 2)));
}
}
