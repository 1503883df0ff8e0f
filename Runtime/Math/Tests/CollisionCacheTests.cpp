#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

#include "Runtime/Math/CollisionCache.h"

namespace
{
CollisionCacheEntry MakeEntry(float seed, int32_t a = 0, int32_t b = 0)
{
    CollisionCacheEntry e;
    e.plane = Plane(Vector3f(seed, seed + 1, seed + 2), seed + 3);
    e.userData[0] = a;
    e.userData[1] = b;
    return e;
}

bool SameBits(const CollisionCacheEntry& a, const CollisionCacheEntry& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}

TEST(CollisionCache, Cells)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Vector3f position;
        float voxel;
        int32_t x, y, z;
    };
    const Case cases[] = {
        {Vector3f(0.5f, 3.9f, 0.5f), 1.0f, 0, 0, 0},
        {Vector3f(0.5f, 0.1f, 0.5f), 1.0f, 0, 0, 0},
        {Vector3f(0.5f, 4.0f, 0.5f), 1.0f, 0, 1, 0},
        {Vector3f(-0.5f, 0.0f, 0.0f), 1.0f, -1, 0, 0},
        {Vector3f(1.2f, -0.1f, 3.0f), 0.5f, 2, -1, 6},
        {Vector3f(1e30f, -1e30f, 3e9f), 1.0f, INT_MAX, INT_MIN, INT_MAX},
        {Vector3f(nan, 0.0f, 0.0f), 1.0f, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position.x << ", " << c.position.y << ", " << c.position.z);
        int32_t cell[3];
        CalculateCollisionCacheCell(c.position, c.voxel, cell);
        EXPECT_EQ(c.x, cell[0]);
        EXPECT_EQ(c.y, cell[1]);
        EXPECT_EQ(c.z, cell[2]);
    }
}

TEST(CollisionCache, Directions)
{
    struct Case
    {
        Vector3f movement;
        int direction;
    };
    const Case cases[] = {
        {Vector3f(1, 0, 0), 0},   {Vector3f(-1, 0, 0), 1},    {Vector3f(0, 0, 0), 1},
        {Vector3f(1, 1, 0), 0},   {Vector3f(-1, 1, 1), 1},    {Vector3f(0, 2, -2), 2},
        {Vector3f(0, -2, 2), 3},  {Vector3f(0, 0, 3), 4},     {Vector3f(0, 1, -3), 5},
        {Vector3f(0.5f, -0.7f, 0.1f), 3}, {Vector3f(-0.0f, 0, 0), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.movement.x << ", " << c.movement.y << ", " << c.movement.z);
        EXPECT_EQ(c.direction, CalculateCollisionCacheDirection(c.movement));
    }
}

TEST(CollisionCache, Keys)
{
    Vector3f a(0.2f, 0.3f, 0.4f), b(0.9f, 3.5f, 0.1f);
    // Same cell, same dominant axis and sign: same key.
    EXPECT_EQ(CalculateCollisionCacheKey(a, Vector3f(0, -5, 1), 1.0f), CalculateCollisionCacheKey(b, Vector3f(0.1f, -1, 0), 1.0f));
    // Flipping that component's sign changes it by the direction bits.
    uint64_t down = CalculateCollisionCacheKey(a, Vector3f(0, -5, 1), 1.0f);
    uint64_t up = CalculateCollisionCacheKey(a, Vector3f(0, 5, 1), 1.0f);
    EXPECT_NE(down, up);
    EXPECT_EQ(3u ^ 2u, down ^ up);
    // Another cell: another hash.
    EXPECT_NE(CalculateCollisionCacheKey(a, Vector3f(1, 0, 0), 1.0f), CalculateCollisionCacheKey(a + Vector3f(0, 4, 0), Vector3f(1, 0, 0), 1.0f));
}

TEST(CollisionCache, InsertLookupAndReplace)
{
    CollisionCache cache;
    EXPECT_EQ(32u, cache.GetBucketCount());
    CollisionCacheEntry out = MakeEntry(-1.0f, 7, 7);
    EXPECT_FALSE(CollisionCacheLookup(cache, Vector3f(0, 0, 0), Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_TRUE(SameBits(MakeEntry(-1.0f, 7, 7), out)); // untouched

    // Cell (0, 0, 0) moving towards +x.
    EXPECT_TRUE(CollisionCacheInsert(cache, Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0, 0), MakeEntry(1.0f, 1, 2), 1.0f));
    ASSERT_TRUE(CollisionCacheLookup(cache, Vector3f(0.9f, 3.9f, 0.9f), Vector3f(2, 1, 1), 1.0f, out));
    EXPECT_TRUE(SameBits(MakeEntry(1.0f, 1, 2), out));
    EXPECT_FALSE(CollisionCacheLookup(cache, Vector3f(0.1f, 0.1f, 0.1f), Vector3f(-1, 0, 0), 1.0f, out));

    EXPECT_TRUE(CollisionCacheInsert(cache, Vector3f(0.5f, 0.5f, 0.5f), Vector3f(1, 0, 0), MakeEntry(5.0f, 3, 4), 1.0f));
    EXPECT_EQ(1u, cache.GetSize());
    ASSERT_TRUE(CollisionCacheLookup(cache, Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_TRUE(SameBits(MakeEntry(5.0f, 3, 4), out));

    // The entry comes back bit for bit, NaN payloads included.
    CollisionCacheEntry odd = MakeEntry(0.0f, INT_MIN, -1);
    uint32_t nanBits = 0x7FC01234u;
    std::memcpy(&odd.plane.distance, &nanBits, sizeof(nanBits));
    cache.Insert(99, odd);
    ASSERT_NE(nullptr, cache.Find(99));
    EXPECT_TRUE(SameBits(odd, *cache.Find(99)));
}

TEST(CollisionCache, GrowsAtHalfLoad)
{
    CollisionCache cache;
    for (uint64_t i = 0; i < 16; ++i)
        cache.Insert(i * 0x9E3779B97F4A7C15ull, MakeEntry((float)i));
    EXPECT_EQ(32u, cache.GetBucketCount());
    cache.Insert(16 * 0x9E3779B97F4A7C15ull, MakeEntry(16.0f));
    EXPECT_EQ(64u, cache.GetBucketCount());
    EXPECT_EQ(17u, cache.GetSize());
    for (uint64_t i = 0; i <= 16; ++i)
    {
        ASSERT_NE(nullptr, cache.Find(i * 0x9E3779B97F4A7C15ull)) << i;
        EXPECT_TRUE(SameBits(MakeEntry((float)i), *cache.Find(i * 0x9E3779B97F4A7C15ull)));
    }
}

TEST(CollisionCache, KeysSharingAStartBucket)
{
    // Equal upper halves start at the same bucket: probing must still find
    // every key, across growth.
    CollisionCache cache;
    for (uint64_t i = 0; i < 100; ++i)
        ASSERT_TRUE(cache.Insert((0x12345678ull << 32) | i, MakeEntry((float)i)));
    for (uint64_t i = 0; i < 100; ++i)
        ASSERT_NE(nullptr, cache.Find((0x12345678ull << 32) | i)) << i;
    EXPECT_EQ(nullptr, cache.Find((0x12345678ull << 32) | 100));
}

TEST(CollisionCache, MarkerKeysAreStoredLikeAnyOther)
{
    CollisionCache cache;
    // Cell (INT_MAX, INT_MAX, INT_MAX) moving towards +x has exactly the key
    // that marks free buckets.
    const Vector3f farAway(3e9f, 4.0f * 3e9f, 3e9f);
    ASSERT_EQ(cache.GetEmptyKey(), CalculateCollisionCacheKey(farAway, Vector3f(1, 0, 0), 1.0f));
    EXPECT_TRUE(CollisionCacheInsert(cache, farAway, Vector3f(1, 0, 0), MakeEntry(1.0f), 1.0f));
    EXPECT_TRUE(cache.Insert(cache.GetDeletedKey(), MakeEntry(2.0f)));
    for (uint64_t i = 1; i <= 40; ++i)
        cache.Insert(i, MakeEntry(100.0f + i));

    CollisionCacheEntry out;
    ASSERT_TRUE(CollisionCacheLookup(cache, farAway, Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_TRUE(SameBits(MakeEntry(1.0f), out));
    ASSERT_NE(nullptr, cache.Find(cache.GetDeletedKey()));
    EXPECT_TRUE(SameBits(MakeEntry(2.0f), *cache.Find(cache.GetDeletedKey())));
    EXPECT_EQ(42u, cache.GetSize());
    for (uint64_t i = 1; i <= 40; ++i)
        ASSERT_NE(nullptr, cache.Find(i)) << i;

    EXPECT_TRUE(cache.Erase(cache.GetEmptyKey()));
    EXPECT_FALSE(CollisionCacheLookup(cache, farAway, Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_FALSE(cache.Erase(cache.GetEmptyKey()));
    EXPECT_NE(nullptr, cache.Find(cache.GetDeletedKey()));
}

TEST(CollisionCache, EraseReusesAndShrinks)
{
    CollisionCache cache;
    for (uint64_t i = 0; i < 200; ++i)
        cache.Insert(i * 0x9E3779B97F4A7C15ull + 1, MakeEntry((float)i));
    EXPECT_EQ(512u, cache.GetBucketCount());

    for (uint64_t i = 0; i < 195; ++i)
        ASSERT_TRUE(cache.Erase(i * 0x9E3779B97F4A7C15ull + 1));
    EXPECT_FALSE(cache.Erase(1));
    EXPECT_EQ(5u, cache.GetSize());
    EXPECT_EQ(32u, cache.GetBucketCount());
    for (uint64_t i = 195; i < 200; ++i)
        ASSERT_NE(nullptr, cache.Find(i * 0x9E3779B97F4A7C15ull + 1)) << i;
    EXPECT_EQ(nullptr, cache.Find(1));
}

TEST(CollisionCache, RandomOperationsMatchReferenceMap)
{
    std::mt19937_64 rng(77);
    CollisionCache cache;
    std::unordered_map<uint64_t, float> reference;
    for (int op = 0; op < 30000; ++op)
    {
        // A small key space forces overwrites and erasures of present keys.
        uint64_t key = (rng() % 600) * 0xC2B2AE3D27D4EB4Full;
        int action = (int)(rng() % 10);
        if (action < 6)
        {
            float value = (float)op;
            ASSERT_TRUE(cache.Insert(key, MakeEntry(value)));
            reference[key] = value;
        }
        else if (action < 8)
        {
            ASSERT_EQ(reference.erase(key) == 1, cache.Erase(key)) << op;
        }
        else
        {
            const CollisionCacheEntry* found = cache.Find(key);
            auto it = reference.find(key);
            ASSERT_EQ(it != reference.end(), found != nullptr) << op;
            if (found)
            {
                ASSERT_TRUE(SameBits(MakeEntry(it->second), *found)) << op;
            }
        }
        ASSERT_EQ(reference.size(), cache.GetSize());
        ASSERT_LE(cache.GetSize() * 2, cache.GetBucketCount());
    }
}
