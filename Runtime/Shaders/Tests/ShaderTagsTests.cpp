/*
 * Checks the tag registry, the render queue parser and the light mode lookup. The registry is
 * shared by the whole process, so its tests either reset it first or rely only on fixed ids and on
 * relations between ids. The parser and light mode tests need no order among themselves.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Shaders/ShaderTags.h"

TEST(ShaderTags, FixedIdsAndCaseInsensitiveLookup)
{
    EXPECT_EQ(7, GetShaderTagID("queue"));
    EXPECT_EQ(0, GetShaderTagID("LightMode"));
    EXPECT_EQ(11, GetShaderTagID("ShadowSupport"));
    EXPECT_EQ("QUEUE", std::string(GetShaderTagName(7).c_str()));
    EXPECT_EQ("<unknown tag>", std::string(GetShaderTagName(100000).c_str()));
}

TEST(ShaderTags, FirstNewTagAfterInitialisationIsTwelve)
{
    // Drops the names that earlier tests registered. Ids 0 to 11 are then taken by the built-in
    // tags, which makes 12 the next one given out.
    CleanupShaderTags();
    InitShaderTags();
    EXPECT_EQ(12, GetShaderTagID("RenderType"));
    EXPECT_EQ(12, GetShaderTagID("RENDERTYPE"));
    EXPECT_EQ(13, GetShaderTagID("Opaque"));
}

TEST(ShaderTags, ConcurrentRegistrationGivesDenseUniqueIds)
{
    const int kTags = 400;
    std::vector<std::vector<int>> seen(3, std::vector<int>(kTags));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTags; ++i)
                seen[size_t(t)][size_t(i)] = GetShaderTagID(("ConcurrentTag" + std::to_string(i)).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Tags registered earlier push the new ids above 400, so the table has 1000 spare slots for
    // them.
    std::vector<bool> used(size_t(kTags) + 1000, false);
    for (int i = 0; i < kTags; ++i)
    {
        // Whichever thread registers a name first, the other two must get the same id. The table
        // then shows that no two names share one.
        ASSERT_EQ(seen[0][size_t(i)], seen[1][size_t(i)]);
        ASSERT_EQ(seen[0][size_t(i)], seen[2][size_t(i)]);
        ASSERT_FALSE(used[size_t(seen[0][size_t(i)])]);
        used[size_t(seen[0][size_t(i)])] = true;
    }
}

TEST(ParseRenderQueue, NamesAndOffsets)
{
    struct Case
    {
        const char* text;
        bool ok;
        int queue;
    };
    // A sign needs a digit right after it, but text behind the digits is ignored: "Geometry+5abc"
    // is 2000 + 5 = 2005.
    const Case cases[] = {
        {"Transparent+1", true, 3001},
        {"geometry-10", true, 1990},
        {"Overlay", true, 4000},
        {"Geometry+5abc", true, 2005},
        {"AlphaTest", true, 2450},
        {"Background +7", true, 1007},
        {"Background+ 7", false, 0},
        {"Geometry+", false, 0},
        {"Opaque", false, 0},
        // Offsets beyond the int range clamp instead of wrapping.
        {"Geometry+99999999999", true, INT_MAX},
        {"Geometry-99999999999", true, INT_MIN},
        {"Overlay+2147483647", true, INT_MAX},
        {"Background+999999999999999999999999", true, INT_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // This marker value must survive a failed parse, which may not touch the output.
        int queue = -12345;
        EXPECT_EQ(c.ok, ParseRenderQueue(c.text, queue));
        EXPECT_EQ(c.ok ? c.queue : -12345, queue);
    }
}

TEST(ShaderLightModes, CaseInsensitiveWithRenderPaths)
{
    EXPECT_EQ(4, FindShaderLightMode("ForwardBase"));
    EXPECT_EQ(4, FindShaderLightMode("FORWARDBASE"));
    EXPECT_EQ(-1, FindShaderLightMode("Forward"));
    // The lookup result is used directly as an index, so only names that are known to be found may
    // appear here.
    EXPECT_EQ(2, kShaderLightModeRenderPath[FindShaderLightMode("forwardbase")]);
    EXPECT_EQ(4, kShaderLightModeRenderPath[FindShaderLightMode("Deferred")]);
    EXPECT_EQ(-1, kShaderLightModeRenderPath[FindShaderLightMode("ShadowCaster")]);
}
