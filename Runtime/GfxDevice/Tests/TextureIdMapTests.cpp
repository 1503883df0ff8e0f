/*
 * Checks the open-addressing ID map through its public calls: lookups in a fresh map, overwriting
 * and erasing, the two refused keys, growing and shrinking. A long random run then compares the
 * map with std::unordered_map at each step, reaching mixes of tombstones and rehashes that the
 * small cases do not. The last test covers the process-wide instance and leaves none installed.
 */
#include "Runtime/GfxDevice/TextureIdMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "Runtime/Logging/LogCapture.h"

namespace
{
// Makes a recognisable fake pointer from a number. The map only stores and returns it, so it never
// has to point at anything.
void* Native(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

TEST(TextureIdMap, FreshMapHas32BucketsAndFindsNothing)
{
    TextureIdMap map;
    EXPECT_EQ(32u, map.GetBucketCount());
    EXPECT_EQ(0u, map.GetCount());
    for (TextureID id : {0u, 1u, 31u, 32u, 1000000u, 0x7FFFFFFFu})
        EXPECT_EQ(nullptr, map.Find(id)) << id;
}

TEST(TextureIdMap, InsertOverwritesAndEraseForgets)
{
    TextureIdMap map;
    EXPECT_TRUE(map.Insert(5, Native(50)));
    EXPECT_TRUE(map.Insert(5, Native(51)));
    EXPECT_EQ(1u, map.GetCount());
    EXPECT_EQ(Native(51), map.Find(5));
    EXPECT_TRUE(map.Erase(5));
    EXPECT_FALSE(map.Erase(5));
    EXPECT_EQ(nullptr, map.Find(5));
    EXPECT_EQ(0u, map.GetCount());
}

TEST(TextureIdMap, ReservedKeysAreRefused)
{
    TextureIdMap map;
    LogCapture capture;
    EXPECT_FALSE(map.Insert(TextureID(-1), Native(1)));
    EXPECT_FALSE(map.Insert(TextureID(-2), Native(1)));
    EXPECT_EQ(2u, capture.GetCount());
    EXPECT_EQ(0u, map.GetCount());
    // Find does not check for reserved keys. Here it stops at an empty bucket; a tombstone would
    // give null as well, because it is stored with a null value.
    EXPECT_EQ(nullptr, map.Find(TextureID(-2)));
}

TEST(TextureIdMap, GrowsPastHalfFillAndShrinksBelowAFifth)
{
    TextureIdMap map;
    for (TextureID id = 1; id <= 16; ++id)
        map.Insert(id, Native(id));
    EXPECT_EQ(32u, map.GetBucketCount());
    // Sixteen entries fill exactly half of 32 buckets, which is still allowed. The seventeenth
    // would need 17 * 2 = 34, so the table doubles first.
    map.Insert(17, Native(17));
    EXPECT_EQ(64u, map.GetBucketCount());
    for (TextureID id = 18; id <= 1000; ++id)
        map.Insert(id, Native(id));
    EXPECT_GE(map.GetBucketCount(), 2000u);
    const uint32_t grown = map.GetBucketCount();
    for (TextureID id = 1; id <= 1000; ++id)
        ASSERT_EQ(Native(id), map.Find(id)) << id;
    // The table halves whenever fewer than a fifth of its buckets are live: 2048 becomes 1024 at
    // 409 entries (409 * 5 = 2045), and 64 becomes 32 at 12.
    for (TextureID id = 1; id <= 990; ++id)
        map.Erase(id);
    EXPECT_LT(map.GetBucketCount(), grown);
    EXPECT_GE(map.GetBucketCount(), 32u);
    for (TextureID id = 991; id <= 1000; ++id)
        ASSERT_EQ(Native(id), map.Find(id)) << id;
    for (TextureID id = 991; id <= 1000; ++id)
        map.Erase(id);
    EXPECT_EQ(32u, map.GetBucketCount());
}

// Random inserts, overwrites, erases and lookups against a reference map:
// tombstones, rehashes and probe chains across the table's end all occur.
TEST(TextureIdMap, AgreesWithAReferenceMapUnderChurn)
{
    TextureIdMap map;
    std::unordered_map<TextureID, void*> reference;
    // The fixed seed makes each run replay the same sequence, so a step number printed by a
    // failure can be reproduced.
    std::mt19937 random(1234);
    for (int step = 0; step < 200000; ++step)
    {
        const TextureID id = TextureID(random() % 3000) + (step % 7 == 0 ? 0x40000000u : 0u);
        switch (random() % 4)
        {
            case 0:
            case 1:
                map.Insert(id, Native(step + 1));
                // step + 1 keeps the stored value non-null even at step 0; a null value would look
                // like a missing ID.
                reference[id] = Native(step + 1);
                break;
            case 2:
                ASSERT_EQ(reference.erase(id) == 1, map.Erase(id)) << step;
                break;
            default:
            {
                auto found = reference.find(id);
                ASSERT_EQ(found == reference.end() ? nullptr : found->second, map.Find(id)) << step;
            }
        }
        ASSERT_EQ(reference.size(), map.GetCount());
        ASSERT_LE(map.GetCount() * 2, map.GetBucketCount());
    }
    for (const auto& entry : reference)
        ASSERT_EQ(entry.second, map.Find(entry.first));
}

TEST(TextureIdMap, ProcessWideMapIsCreatedAndDestroyed)
{
    DestroyTextureIDMap();
    EXPECT_EQ(nullptr, GetTextureIDMap());
    CreateTextureIDMap();
    ASSERT_NE(nullptr, GetTextureIDMap());
    EXPECT_EQ(32u, GetTextureIDMap()->GetBucketCount());
    DestroyTextureIDMap();
    EXPECT_EQ(nullptr, GetTextureIDMap());
}
}
