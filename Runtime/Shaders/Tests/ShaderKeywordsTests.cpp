/*
 * Checks how keyword texts turn into numbers, and numbers into bits of a ShaderKeywordSet.
 * Requests by single name, by space-separated list and by batch go to one process-wide registry,
 * so a name has the same number whichever way it is asked for. The fixture rebuilds that registry
 * before each test, which is why exact numbers can be expected: built-ins hold 0 to 31 and new
 * names count up from 32. Two tests register names from four threads at once and compare the
 * numbers after joining them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// A registry holding only the 32 built-ins.
class ShaderKeywordsTest : public testing::Test
{
protected:
    // The registry outlives a test, so names left by the previous one are dropped first; otherwise
    // the first new keyword would not get number 32.
    void SetUp() override
    {
        DestroyShaderKeywordRegistry();
        CreateShaderKeywordRegistry();
    }
};
}

TEST_F(ShaderKeywordsTest, BuiltinsThenNewNumbers)
{
    EXPECT_EQ(1, GetOrCreateShaderKeyword("DIRECTIONAL"));
    EXPECT_EQ(31, GetOrCreateShaderKeyword("ETC1_EXTERNAL_ALPHA"));
    EXPECT_EQ(32, GetOrCreateShaderKeyword("VELMO_COLORSPACE_GAMMA"));
    EXPECT_EQ(32, GetOrCreateShaderKeyword("VELMO_COLORSPACE_GAMMA"));
    EXPECT_EQ(33, GetOrCreateShaderKeyword("_NORMALMAP"));
    EXPECT_STREQ("_NORMALMAP", GetShaderKeywordName(33));
    EXPECT_STREQ("", GetShaderKeywordName(34));
}

TEST_F(ShaderKeywordsTest, KeywordBeyondTheLimitIsIgnoredNotAliased)
{
    std::vector<std::string> all = {
        "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF", "SHADOWS_DEPTH",
        "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
        "SHADOWS_SINGLE_CASCADE", "LIGHTMAP_OFF", "LIGHTMAP_ON", "DIRLIGHTMAP_OFF", "DIRLIGHTMAP_COMBINED",
        "DIRLIGHTMAP_SEPARATE", "DYNAMICLIGHTMAP_OFF", "DYNAMICLIGHTMAP_ON", "FOG_LINEAR", "FOG_EXP", "FOG_EXP2",
        "_EMISSION", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "HDR_LIGHT_PREPASS_ON", "ENABLE_LOD_FADE", "VELMO_HDR_ON",
        "LOD_FADE_PERCENTAGE", "LOD_FADE_CROSSFADE", "ETC1_EXTERNAL_ALPHA"};
    // 96 new names on top of the 32 built-ins fill the registry to its limit of 128: KW_999 gets
    // 32 and the last, KW_904, gets 127.
    for (int i = 0; i < 96; ++i)
    {
        // Descending texts, so registry (strcmp) order differs from number order.
        const std::string name = "KW_" + std::to_string(999 - i);
        ASSERT_EQ(32 + i, GetOrCreateShaderKeyword(name.c_str()));
        all.push_back(name);
    }
    // The message lists names in byte order, not number order. An underscore sorts after capital
    // letters, so _EMISSION ends the list, and KW_904 comes before KW_999.
    std::sort(all.begin(), all.end());
    std::string expected =
        "Maximum number (128) of shader keywords exceeded, keyword KW_OVERFLOW will be ignored.\nYou will have to "
        "delete some shaders or make them use less keywords.\nKeywords used in project now:";
    for (const std::string& name : all)
        expected += " " + name;

    LogCapture capture;
    EXPECT_EQ(-1, GetOrCreateShaderKeyword("KW_OVERFLOW"));
    // A second refusal returns -1 again but logs nothing more: one matching message, and one
    // message in total.
    EXPECT_EQ(-1, GetOrCreateShaderKeyword("KW_OVERFLOW"));
    EXPECT_EQ(1u, capture.CountMessage(expected.c_str()));
    EXPECT_EQ(1u, capture.GetCount());

    // The ignored keyword sets no bit, in particular not number 127's.
    ShaderKeywordSet set;
    ParseShaderKeywordList("KW_OVERFLOW DIRECTIONAL", set);
    EXPECT_EQ(1, CountShaderKeywords(set));
    EXPECT_TRUE(set.IsEnabled(1));
    EXPECT_FALSE(set.IsEnabled(127));
}

TEST_F(ShaderKeywordsTest, ParseListOnSpacesOnly)
{
    struct Case
    {
        const char* text;
        std::vector<int> bits;
    };
    const Case cases[] = {
        {"  FOG_LINEAR   _EMISSION  ", {20, 23}},
        {"", {}},
        {"   ", {}},
        {"DIRECTIONAL", {1}},
        {"SPOT SPOT", {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ShaderKeywordSet set;
        set.Enable(100); // cleared first
        ParseShaderKeywordList(c.text, set);
        ShaderKeywordSet expected;
        for (int bit : c.bits)
            expected.Enable(bit);
        EXPECT_TRUE(expected == set);
    }
    // A tab is part of a keyword, not a separator.
    ShaderKeywordSet set;
    // The whole text becomes one new keyword, so the single bit set is its own and FOG_EXP, number
    // 21, stays off.
    ParseShaderKeywordList("FOG_EXP\tPOINT", set);
    EXPECT_EQ(1, CountShaderKeywords(set));
    EXPECT_FALSE(set.IsEnabled(21));
}

TEST_F(ShaderKeywordsTest, SetToStringSortsNames)
{
    ShaderKeywordSet set;
    set.Enable(GetOrCreateShaderKeyword("VERTEXLIGHT_ON"));
    set.Enable(GetOrCreateShaderKeyword("FOG_EXP"));
    set.Enable(GetOrCreateShaderKeyword("DIRECTIONAL"));
    core_string text;
    ShaderKeywordSetToString(set, text);
    EXPECT_STREQ("DIRECTIONAL FOG_EXP VERTEXLIGHT_ON", text.c_str());
    ShaderKeywordSetToString(ShaderKeywordSet(), text);
    EXPECT_STREQ("", text.c_str());

    // Round trip through the text, with a number above 63.
    ShaderKeywordSet wide;
    // WIDE_0 to WIDE_39 take 32 to 71, so WIDE_39 is 71. Number 5 is SHADOWS_OFF, and the text
    // parsed back is "SHADOWS_OFF WIDE_39".
    for (int i = 0; i < 40; ++i)
        GetOrCreateShaderKeyword(("WIDE_" + std::to_string(i)).c_str());
    wide.Enable(GetOrCreateShaderKeyword("WIDE_39"));
    wide.Enable(5);
    ShaderKeywordSetToString(wide, text);
    ShaderKeywordSet back;
    ParseShaderKeywordList(text.c_str(), back);
    EXPECT_TRUE(wide == back);
}

TEST_F(ShaderKeywordsTest, ConcurrentRequestsAgreeOnNumbers)
{
    const int kNames = 60;
    std::vector<std::vector<int>> seen(4, std::vector<int>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i)
            {
                ShaderKeywordSet set;
                // 7 and 60 share no factor, so each thread asks for each name once, from its own
                // starting point: thread 0 takes 0, 7, 14 and thread 1 takes 1, 8, 15.
                const std::string name = "THREAD_KW_" + std::to_string((i * 7 + t) % kNames);
                ParseShaderKeywordList(name.c_str(), set);
                seen[size_t(t)][size_t((i * 7 + t) % kNames)] = GetOrCreateShaderKeyword(name.c_str());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<bool> used(128, false);
    for (int i = 0; i < kNames; ++i)
    {
        for (int t = 1; t < 4; ++t)
            ASSERT_EQ(seen[0][size_t(i)], seen[size_t(t)][size_t(i)]);
        // Checked before the number is used as an index below, since a refused name would give -1.
        ASSERT_GE(seen[0][size_t(i)], 32);
        ASSERT_FALSE(used[size_t(seen[0][size_t(i)])]);
        used[size_t(seen[0][size_t(i)])] = true;
    }
}

TEST_F(ShaderKeywordsTest, BatchFindsKnownNamesAndRegistersTheRest)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte inside the fourth text, so that view is 12 characters
    // long, yet the name ends at the zero and counts as BATCH_A again.
    const std::string_view names[] = {"DIRECTIONAL"sv, "BATCH_A"sv, "FOG_LINEAR"sv, "BATCH_A\0tail"sv, "BATCH_B"sv};
    const int expected[] = {1, 32, 20, 32, 33};
    // The first pass registers the two new names, the second does so in a new registry, and the
    // third only finds them. The numbers agree because a new registry starts again at 32.
    for (bool fresh : {false, true, false})
    {
        SCOPED_TRACE(fresh ? "after the registry was destroyed" : "registry in place");
        if (fresh)
            DestroyShaderKeywordRegistry(); // the batch creates it again
        // -2 is neither a keyword number nor the -1 of a refusal, so a slot the batch did not
        // write shows up.
        int numbers[5] = {-2, -2, -2, -2, -2};
        GetOrCreateShaderKeywords(names, 5, numbers);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(expected[i], numbers[i]) << names[i];
        EXPECT_STREQ("BATCH_B", GetShaderKeywordName(33));
    }
}

TEST_F(ShaderKeywordsTest, ConcurrentBatchesAgreeOnNumbers)
{
    // Each thread asks for overlapping batches while the others register
    // names: finding a name without the lock must never see a half-added one.
    const int kNames = 64;
    std::vector<std::string> texts;
    for (int i = 0; i < kNames; ++i)
        texts.push_back("BATCH_KW_" + std::to_string(i));
    std::vector<std::vector<int>> seen(4, std::vector<int>(kNames, -2));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &seen, &texts] {
            for (int round = 0; round < kNames; ++round)
            {
                std::string_view batch[3];
                int at[3];
                for (int k = 0; k < 3; ++k)
                {
                    // The threads step through the names by 1, 2, 3 and 4. In round 3, thread 0
                    // asks for 3, 8, 13 and thread 1 for 6, 11, 16.
                    at[k] = (round * (t + 1) + k * 5) % kNames;
                    batch[k] = texts[size_t(at[k])];
                }
                int numbers[3];
                GetOrCreateShaderKeywords(batch, 3, numbers);
                for (int k = 0; k < 3; ++k)
                {
                    int& slot = seen[size_t(t)][size_t(at[k])];
                    if (slot == -2)
                        slot = numbers[k];
                    else if (slot != numbers[k])
                        slot = -3; // one thread saw two numbers for a name
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kNames; ++i)
    {
        const int number = GetOrCreateShaderKeyword(texts[size_t(i)].c_str());
        ASSERT_GE(number, 32);
        // -2 stays where a thread did not ask for the name: thread 3 moves in steps of 4 and so
        // skips indices 3, 7, 11 and so on. A -3 matches neither side and fails.
        for (int t = 0; t < 4; ++t)
            EXPECT_TRUE(seen[size_t(t)][size_t(i)] == -2 || seen[size_t(t)][size_t(i)] == number) << texts[size_t(i)];
    }
}
