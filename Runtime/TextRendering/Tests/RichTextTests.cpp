/*
 * Feeds short marked-up strings to the rich text parser and compares the tag records it returns. A
 * record gives the place of a tag in the text, flags for its kind and whether it closes, and the
 * values read from it. The tests go from markup that is rejected as a whole, through pairing and
 * values, to quads, which produce their own closing record. Parse and Shape turn strings into
 * records and records into plain integers that compare easily.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/TextRendering/RichText.h"

using namespace TextRenderingPrivate;

namespace
{
// Widens each char to one UTF-16 unit, so the test strings have to stay ASCII. The units carry no
// terminator, so the parser has only the count to tell it where the text ends.
TagRecordList Parse(const std::string& text)
{
    const std::vector<UTF16Char> units(text.begin(), text.end());
    TagRecordList records;
    ParseRichTextTags(units.data(), int(units.size()), records);
    return records;
}

// Start, length and flags of each record.
std::vector<std::vector<int>> Shape(const TagRecordList& records)
{
    std::vector<std::vector<int>> shape;
    for (const TagRecord& record : records)
        shape.push_back({record.start, record.length, record.flags});
    return shape;
}

TEST(RichText, MarkupThatDoesNotNestDropsEveryTag)
{
    const char* const texts[] = {
        "<b>open",              // never closed
        "<b>bold</i>",          // closed by another tag
        "a <x> b",              // attribute name used as a tag
        "<b>a</b></b>",         // closing without opening
        "<b><i>x</b></i>",      // closed out of order
        "<quad></quad>",        // a quad closes itself
        "<color=red>c<b>d</color></b>",
    };
    // Rejection is all or nothing: in the last string of the list the color tag has a partner, yet
    // no record survives because the b tag crosses it.
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Parse(text).empty());
    }
}

TEST(RichText, TagsPairIgnoringAsciiCaseAndRecordTheirSpan)
{
    const struct
    {
        const char* text;
        std::vector<std::vector<int>> shape;
    } cases[] = {
        {"<B>x</b>", {{0, 3, kTagBold}, {4, 4, kTagBold | kTagClosing}}},
        {"a<I><b>c</B></i>", {{1, 3, kTagItalic}, {4, 3, kTagBold}, {8, 4, kTagBold | kTagClosing}, {12, 4, kTagItalic | kTagClosing}}},
        {"<size=20>x</size>", {{0, 9, kTagSize}, {10, 7, kTagSize | kTagClosing}}},
        {"<b >x</b>", {}},   // a blank after a name other than quad is no tag
        {"<bold>x</bold>", {}},
        {"x<", {}},          // '<' as the last character
    };
    // Positions count the markup itself. In the first case the opening tag fills 0 to 2, the x
    // sits at 3, and the closing tag starts at 4 with length 4.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shape(Parse(c.text)), c.shape);
    }
}

TEST(RichText, ValuesAreReadAndQuotesStripped)
{
    const struct
    {
        const char* text;
        ColorRGBA32 colour;
        int size;
        int material;
    } cases[] = {
        {"<color=#ff0000>r</color>", ColorRGBA32(255, 0, 0, 255), 0, 0},
        {"<color=\"#00ff00\">g</color>", ColorRGBA32(0, 255, 0, 255), 0, 0},
        {"<color='blue'>b</color>", ColorRGBA32(0, 0, 255, 255), 0, 0},
        {"<color=\"\">w</color>", ColorRGBA32(255, 255, 255, 255), 0, 0}, // two quotes stay, and do not parse
        {"<color=nonsense>w</color>", ColorRGBA32(255, 255, 255, 255), 0, 0},
        {"<size=  -12px>s</size>", ColorRGBA32(255, 255, 255, 255), -12, 0},
        {"<size>s</size>", ColorRGBA32(255, 255, 255, 255), 0, 0},
        {"<size='30'>s</size>", ColorRGBA32(255, 255, 255, 255), 30, 0},
        {"<material=3>m</material>", ColorRGBA32(255, 255, 255, 255), 0, 3},
    };
    // The expected values belong to the opening record. White, size 0 and material 0 are what a
    // record holds when its tag sets no such value or the value cannot be read.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const TagRecordList records = Parse(c.text);
        // Has to be fatal, because records[0] is read next; the two records are the opening and
        // the closing tag.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].colour.GetUInt32(), c.colour.GetUInt32());
        EXPECT_EQ(records[0].size, c.size);
        EXPECT_EQ(records[0].material, c.material);
    }
}

TEST(RichText, QuadsReadTheirAttributesAndCloseThemselves)
{
    TagRecordList plain = Parse("a<quad>b");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].flags, kTagQuad);
    EXPECT_EQ(plain[0].length, 6);
    EXPECT_FLOAT_EQ(plain[0].quadX, 0.0f);
    EXPECT_FLOAT_EQ(plain[0].quadY, 0.0f);
    EXPECT_FLOAT_EQ(plain[0].quadWidth, 1.0f);
    EXPECT_FLOAT_EQ(plain[0].quadHeight, 1.0f);
    // The closing record that a quad adds for itself covers no text, hence the length 0.
    EXPECT_EQ(plain[1].flags, kTagQuad | kTagClosing);
    EXPECT_EQ(plain[1].length, 0);

    const std::string text = "<quad material=2 size=40 x=0.25 y=0.5 width=0.5 height=bad color=#0000ff>";
    TagRecordList full = Parse(text);
    ASSERT_EQ(full.size(), 2u);
    // Material, size and colour each add a flag to the quad; position, width and height change
    // only their fields.
    EXPECT_EQ(full[0].flags, kTagQuad | kTagMaterial | kTagSize | kTagColor);
    EXPECT_EQ(full[0].material, 2);
    EXPECT_EQ(full[0].size, 40);
    EXPECT_FLOAT_EQ(full[0].quadX, 0.25f);
    EXPECT_FLOAT_EQ(full[0].quadY, 0.5f);
    EXPECT_FLOAT_EQ(full[0].quadWidth, 0.5f);
    EXPECT_FLOAT_EQ(full[0].quadHeight, 1.0f); // unreadable: the default stays
    EXPECT_EQ(full[0].colour.GetUInt32(), ColorRGBA32(0, 0, 255, 255).GetUInt32());
    EXPECT_EQ(full[0].length, int(text.size())); // '<' to '>'
    EXPECT_EQ(full[1].flags, full[0].flags | kTagClosing);
}

// The text has 13 characters, 0 to 12. The length is counted as if a '>' stood at index 13, which
// gives 14, and the value 12 is still read.
TEST(RichText, AnUnterminatedTagSpansToOnePastTheText)
{
    // The record is kept as the markup rules give it; users of the length
    // must not read past the text (see the glyph requests).
    const TagRecordList records = Parse("<quad size=12");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].start + records[0].length, 14);
    EXPECT_EQ(records[0].size, 12);
}
}
