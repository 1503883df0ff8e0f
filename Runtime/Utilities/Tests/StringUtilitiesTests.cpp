#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> ToStd(const dynamic_array<core_string>& pieces)
{
    return std::vector<std::string>(pieces.begin(), pieces.end());
}
typedef std::vector<std::string> Pieces;

TEST(PathNameTest, AppendPathName)
{
    const char* cases[][3] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"},     {"a", "", "a"},     {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},  {"", "", ""},      {"/", "/", "/"},    {"a//", "/b", "a//b"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c[2], AppendPathName(c[0], c[1])) << '"' << c[0] << "\" + \"" << c[1] << '"';
    EXPECT_EQ("file.txt", AppendPathNameExtension("file", "txt"));
    EXPECT_EQ("file", AppendPathNameExtension("file", ""));
}

TEST(PathNameTest, ExtensionsAndComponents)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* withoutExtension;
        const char* last;
    };
    const Case cases[] = {
        {"dir.d/file", "", "dir.d/file", "file"},
        {"archive.tar.gz", "gz", "archive.tar", "archive.tar.gz"},
        {"a/b/c.txt", "txt", "a/b/c", "c.txt"},
        {"noext", "", "noext", "noext"},
        {"trailing.", "", "trailing", "trailing."},
        {"/abs/x.y", "y", "/abs/x", "x.y"},
        {"dir/", "", "dir/", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.extension, GetPathNameExtension(c.path));
        EXPECT_EQ(c.withoutExtension, DeletePathNameExtension(c.path));
        EXPECT_EQ(c.last, GetLastPathNameComponent(c.path));
    }
}

TEST(PathNameTest, DeleteLastPathNameComponent)
{
    const char* parents[][2] = {{"a/b/c", "a/b"}, {"a/b//", "a"}, {"a//b", "a"}, {"/a", "/"}, {"a", ""},
                                {"/", ""},        {"", ""},       {"//a", "/"},  {"/a/b/", "/a"}};
    for (auto& c : parents)
        EXPECT_EQ(c[1], DeleteLastPathNameComponent(c[0])) << c[0];
}

TEST(PathNameTest, Prefixes)
{
    const char* path = "mem://Foo/Bar";
    EXPECT_STREQ("Foo/Bar", SkipPathPrefix(path, "mem:", 4, true));
    EXPECT_STREQ("x/mem:/Foo", SkipPathPrefix("x/mem:/Foo", "mem:", 4, true));
    EXPECT_STREQ("Foo", SkipPathPrefix("x/mem:/Foo", "mem:", 4, false));
    EXPECT_STREQ("other", SkipPathPrefix("//other", "mem:", 4, false));
}

TEST(StringTest, ComparisonsAndTests)
{
    EXPECT_TRUE(BeginsWith("hello", ""));
    EXPECT_TRUE(BeginsWith("hello", "he"));
    EXPECT_FALSE(BeginsWith("he", "hello"));
    EXPECT_TRUE(EndsWithCaseInsensitive("file~", "~"));
    EXPECT_FALSE(EndsWithCaseInsensitive("~", "file~"));
    EXPECT_TRUE(EndsWithCaseInsensitive("Photo.PNG", ".png"));

    EXPECT_EQ(0, StrICmp("A", "a"));
    EXPECT_EQ(0, StrICmp("BatchMode", "batchmode"));
    EXPECT_NE(0, StrICmp("\xC3\x89", "\xC3\xA9")); // only ASCII letters fold
    EXPECT_NE(0, StrICmp("[", "{"));
    EXPECT_LT(StrICmp("abc", "ABD"), 0);
    EXPECT_GT(StrICmp("abcd", "ABC"), 0);
    EXPECT_LT(StrCmp("B", "a"), 0);
}

TEST(StringTest, BuildingSplittingTrimming)
{
    EXPECT_EQ("a, b", JoinWithSeparator("a", ", ", "b"));
    EXPECT_EQ("b", JoinWithSeparator("", ", ", "b"));
    EXPECT_EQ("a", JoinWithSeparator("a", ", ", ""));

    EXPECT_EQ((Pieces{"a", "b"}), ToStd(SplitString(",a,,b,", ',')));
    EXPECT_EQ((Pieces{}), ToStd(SplitString(",,,", ',')));
    EXPECT_EQ((Pieces{"abc"}), ToStd(SplitString("abc", ',')));

    EXPECT_EQ("hi", Trim("xxhixx", "x"));
    EXPECT_EQ("", Trim("xxx", "x"));
    EXPECT_EQ("a b", Trim("  a b\t\n"));
}

TEST(StringTest, NumberFormattingAndParsing)
{
    EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
    EXPECT_EQ("4294967295", UnsignedToString(UINT32_MAX));
    EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
    EXPECT_EQ("18446744073709551615", UInt64ToString(UINT64_MAX));
    EXPECT_EQ("0.500000", DoubleToString(0.5));
    EXPECT_EQ(-42, StringToInt("-42abc"));
    EXPECT_EQ(0, StringToInt("abc"));
    EXPECT_EQ(0, StringToInt(nullptr));

    struct Case
    {
        const char* text;
        float value;
        int used;
    };
    const Case cases[] = {
        {"-12.5", -12.5f, 5}, {"7.x", 7.0f, 2}, {"abc", 0.0f, 0}, {"+3", 3.0f, 2},  {".25", 0.25f, 3},
        {"1e5", 1.0f, 1},     {" 4", 0.0f, 0},  {"-", 0.0f, 0},   {"0x10", 0.0f, 1}, {"", 0.0f, 0},
        {"123456789.125", 123456789.125f, 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int used = -1;
        EXPECT_FLOAT_EQ(c.value, StringToFloat(c.text, &used));
        EXPECT_EQ(c.used, used);
    }
    EXPECT_FLOAT_EQ(2.5f, StringToFloat("2.5", nullptr));
}

TEST(StringTest, FormatStringCutsAtItsLimit)
{
    EXPECT_EQ("7 apples and pears", FormatString("%d %s and %s", 7, "apples", "pears"));
    const std::string big(20000, 'z');
    const core_string formatted = FormatString("%s!", big.c_str());
    EXPECT_EQ(size_t(kMaxFormattedLength), formatted.size());
    EXPECT_EQ(std::string(kMaxFormattedLength, 'z'), std::string(formatted.c_str()));
    const TempString temp = FormatStringTemp("%05.1f", 3.14159);
    EXPECT_EQ("003.1", std::string(temp.c_str()));
    EXPECT_EQ(kMemTempAlloc, temp.get_allocator().GetLabel());
}

TEST(StringTest, HexConversions)
{
    const uint8_t bytes[2] = {0x0A, 0xFF};
    EXPECT_EQ("0aff", BytesToHexString(bytes, 2));

    char chars[4] = {'#', '#', '#', '#'};
    const uint8_t one = 0xB7;
    BytesToHexString(&one, 1, chars);
    EXPECT_EQ('b', chars[0]);
    EXPECT_EQ('7', chars[1]);
    EXPECT_EQ('#', chars[2]); // no terminator written
}

TEST(StringTest, VersionStringToNumber)
{
    struct Case
    {
        const char* text;
        uint32_t packed;
    };
    const Case cases[] = {
        {"4.6.2f1", 0x04628001},   {"", 0},                    {"10.2.3b4", 0x10236004}, {"4", 0x04008000},
        {"4.", 0x04008000},        {"4.6.", 0x04608000},       {"4.6", 0x04608000},     {"5.0.0p12", 0x0500A012},
        {"5.0.0P12", 0x0500A012},  {"4.6.2d1", 0x04622001}, {"4.6.2a1", 0x04624001},
        {"4.6.2r1", 0x04628001},   {"4.6.2x1", 0x04620001},    {"4.6.2f1234", 0x04628123}, {"4.6.2f", 0x04628000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, VersionStringToNumber(c.text)) << c.text << std::hex << " got 0x" << VersionStringToNumber(c.text);

    // Later versions compare greater, release kinds in the order d, a, b, f, p.
    const char* ordered[] = {"4.5.9p9", "4.6.2d1", "4.6.2a1", "4.6.2b1", "4.6.2b2", "4.6.2f1", "4.6.2p1", "4.6.3f1", "5.0.0f1", "10.0.0a1"};
    for (size_t i = 1; i < sizeof(ordered) / sizeof(ordered[0]); ++i)
        EXPECT_LT(VersionStringToNumber(ordered[i - 1]), VersionStringToNumber(ordered[i])) << ordered[i - 1] << " < " << ordered[i];
}
}
