/*
 * Converts triangle strips to triangle lists with 16-bit and 32-bit output and checks that the
 * count predicts exactly what is written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Meshes/TriangleStrip.h"

TEST(TriangleStrip, ConvertsWithParityKeptAcrossDegenerates)
{
    struct Case
    {
        std::vector<uint16_t> strip;
        std::vector<uint16_t> triangles;
    };
    // In {0, 1, 2, 2, 3, 4} the windows (1, 2, 2) and (2, 2, 3) repeat an index and are dropped
    // but still counted. So (2, 3, 4) is the fourth window, an odd position, and its first two
    // indices swap to 3, 2, 4.
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
        {{5, 5, 5}, {}},
        {{0, 1, 0}, {}},
        {{0, 1}, {}},
        {{}, {}},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {{0, 1, 2, 2, 2, 3, 4, 5}, {0, 1, 2, 2, 3, 4, 4, 3, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.strip));
        const size_t count = CountStripTriangles(c.strip.data(), c.strip.size());
        ASSERT_EQ(c.triangles.size(), 3 * count);

        std::vector<uint16_t> out16(3 * count + 1, 0xBEEF);
        StripToTriangles(c.strip.data(), c.strip.size(), out16.data());
        EXPECT_EQ(0xBEEF, out16.back()) << "exactly 3 * count values";
        out16.pop_back();
        EXPECT_EQ(c.triangles, out16);

        // The values already there must stay in front.
        dynamic_array<uint32_t> appended = {7, 8};
        AppendStripAsTriangles(c.strip.data(), c.strip.size(), appended);
        std::vector<uint32_t> expected = {7, 8};
        expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
        EXPECT_EQ(expected, std::vector<uint32_t>(appended.begin(), appended.end()));
    }
}
