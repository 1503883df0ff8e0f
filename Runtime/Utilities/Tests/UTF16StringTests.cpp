#include "Runtime/Utilities/UTF16String.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<UTF16Char> Units(const UTF16String& s)
{
    return std::vector<UTF16Char>(s.GetText(), s.GetText() + s.GetLength());
}

TEST(UTF16StringTest, ConvertsValidAndRejectsInvalidUTF8)
{
    struct Case
    {
        const char* utf8;
        std::vector<UTF16Char> units;
    };
    const Case cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        // Invalid: lone continuation, truncated, overlong, surrogate, past U+10FFFF.
        {"\x80", {}},
        {"a\xC3", {}},
        {"\xC0\xAF", {}},
        {"\xED\xA0\x80", {}},
        {"\xF4\x90\x80\x80", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        UTF16String s(c.utf8);
        EXPECT_TRUE(s.IsOwned());
        EXPECT_EQ(c.units, Units(s));
    }
    UTF16String empty("");
    EXPECT_FALSE(empty.IsOwned());
    EXPECT_EQ(0, empty.GetLength());
}

TEST(UTF16StringTest, CopiesOwnAndExternalTextIsNeverFreed)
{
    UTF16String a("hello");
    UTF16String b(a);
    EXPECT_TRUE(b.IsOwned());
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_EQ(Units(a), Units(b));

    const UTF16Char script[] = {'s', 'c', 'r', 0};
    {
        UTF16String external("owned first");
        external.AssignExternal(script, 3);
        EXPECT_FALSE(external.IsOwned());
        EXPECT_EQ(script, external.GetText());
        UTF16String copy(external);
        EXPECT_TRUE(copy.IsOwned());
        EXPECT_EQ((std::vector<UTF16Char>{'s', 'c', 'r'}), Units(copy));
    }
    EXPECT_EQ('s', script[0]);
    UTF16String none("x");
    none.AssignExternal(nullptr, 4);
    EXPECT_EQ(0, none.GetLength());
}
}
