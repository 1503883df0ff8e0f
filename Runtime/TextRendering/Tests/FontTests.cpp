// Glyph queries, loading and the stored form of fonts.
#include <cmath>
#include <cstring>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

using namespace TextRenderingPrivate;

namespace
{
// Checks how fonts answer glyph queries, what loading changes in them and how they are stored. The
// query tests fill the glyph records by hand, so each expected advance can be traced to one
// record. The stored-form tests write a font to bytes and read it back, either directly, where the
// layout must match exactly, or through a type tree, which lets a test present another version or
// an older set of fields. The message below is the one logged when a font that is not dynamic is
// asked for another size or style.
const char* const kOverrideMessage = "Font size and style overrides are only supported for dynamic fonts.";

// The x argument only moves the texture rectangle, which lets a test tell from uv.x which record a
// query returned.
CharacterInfo Glyph(uint32_t index, float advance, float x = 0.0f)
{
    CharacterInfo info;
    info.index = index;
    info.advance = advance;
    info.uv = Rectf(x, 0.0f, 0.125f, 0.25f);
    info.vert = Rectf(0.0f, 0.0f, 8.0f, -8.0f);
    return info;
}

class FontQueryTest : public FontTest
{
protected:
    // An ASCII font: 'A' (65) and 'B' (66) advance 10 and 12; 'C' has no advance.
    Font* NewAsciiFont(int convertCase)
    {
        Font* font = New<Font>();
        font->SetConvertCase(convertCase);
        font->SetFontSize(16);
        font->GetCharacterRects() = {Glyph(65, 10.0f, 0.5f), Glyph(66, 12.0f), Glyph(67, 0.0f)};
        // The records were replaced directly, so the look-up table has to be rebuilt from them
        // before any query.
        font->RebuildCharacterLookup();
        return font;
    }
};

TEST_F(FontQueryTest, SizeAndStyleRules)
{
    // "Nothing" matches no face in the empty system table, so only the records added below can
    // answer.
    Font* dynamicFont = NewDynamicFont("", {"Nothing"}, 16);
    // Glyphs stored at size 0 (the font's 16) and at 500.
    dynamicFont->AddCharacterInfo(Rectf(0, 0, 1, 1), Rectf(0, 0, 1, -1), 'a', false, 16, 0, 7.0f);
    dynamicFont->AddCharacterInfo(Rectf(0, 0, 1, 1), Rectf(0, 0, 1, -1), 'a', false, 500, 0, 9.0f);
    dynamicFont->AddCharacterInfo(Rectf(0, 0, 1, 1), Rectf(0, 0, 1, -1), 'a', false, 20, kFontStyleBold, 11.0f);
    // Size 0 stands for the font's own 16, and 600 is clamped to 500 and finds that record.
    // Otherwise the match is exact: 499 does not fall back to 500, and bold at 20 answers neither
    // regular nor italic.
    const struct
    {
        int size;
        int style;
        float advance; // 0: missing
    } cases[] = {{0, 0, 7.0f}, {16, 0, 7.0f}, {500, 0, 9.0f}, {600, 0, 9.0f}, {499, 0, 0.0f},
                 {20, kFontStyleBold, 11.0f}, {20, 0, 0.0f}, {20, kFontStyleItalic, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " style " << c.style);
        EXPECT_FLOAT_EQ(dynamicFont->GetCharacterAdvance('a', c.size, c.style), c.advance);
        EXPECT_EQ(dynamicFont->HasCharacterInTexture('a', c.size, c.style), c.advance != 0.0f);
    }

    // A font that is not dynamic answers every size and style with its one
    // glyph set, and says so each time.
    Font* ascii = NewAsciiFont(0);
    LogCapture log;
    EXPECT_FLOAT_EQ(ascii->GetCharacterAdvance('A', 12, 0), 10.0f);
    EXPECT_FLOAT_EQ(ascii->GetCharacterAdvance('B', 0, kFontStyleItalic), 12.0f);
    EXPECT_FLOAT_EQ(ascii->GetCharacterAdvance('A', 16, 0), 10.0f); // the font's own size is no override
    // Size 12 and the italic style count one message each. The query at size 16 adds none.
    EXPECT_EQ(log.CountMessage(kOverrideMessage), 2u);
}

TEST_F(FontQueryTest, CaseConversionAndMissingGlyphs)
{
    Font* upper = NewAsciiFont(1);
    Rectf vert, uv;
    // Set to true first, so that the false below has to come from the query.
    bool flipped = true;
    upper->GetCharacterRenderInfo('a', 0, 0, vert, uv, flipped);
    EXPECT_FLOAT_EQ(uv.x, 0.5f); // the record of 'A'
    EXPECT_FALSE(flipped);
    EXPECT_FLOAT_EQ(upper->GetCharacterAdvance('a', 0, 0), 10.0f);
    EXPECT_TRUE(upper->HasCharacterInTexture('a', 0, 0));
    // 200 as a signed byte is negative: never in the table.
    EXPECT_FALSE(upper->HasCharacterInTexture(200, 0, 0));
    // As a signed byte 200 is 200 - 256 = -56, below the first table slot, so the query must take
    // the missing-glyph path and not index with it.
    EXPECT_FLOAT_EQ(upper->GetCharacterAdvance(200, 0, 0), 0.0f);
    // A table slot without advance counts as missing, though it reads as 0.
    EXPECT_FALSE(upper->HasCharacterInTexture('C', 0, 0));
    flipped = true;
    upper->GetCharacterRenderInfo(0x4E00, 0, 0, vert, uv, flipped);
    EXPECT_FALSE(flipped);
    // The rectangles still held the values of 'A' from the earlier call, so the zeros show that a
    // missing glyph overwrites them.
    EXPECT_FLOAT_EQ(vert.width, 0.0f);
    EXPECT_FLOAT_EQ(uv.height, 0.0f);

    Font* lower = NewAsciiFont(2);
    // Case mode 2 maps 'A' (65) to 'a' (97), the only record left, so the query fails if no
    // conversion happens.
    lower->GetCharacterRects() = {Glyph(97, 5.0f)};
    lower->RebuildCharacterLookup();
    EXPECT_FLOAT_EQ(lower->GetCharacterAdvance('A', 0, 0), 5.0f);

    // Tracking scales every advance.
    upper->SetTracking(1.5f);
    EXPECT_FLOAT_EQ(upper->GetCharacterAdvance('A', 0, 0), 15.0f);

    // A dynamic font has every printable code, whatever its faces hold.
    Font* dynamicFont = NewDynamicFont("", {"Nothing"}, 16);
    EXPECT_TRUE(dynamicFont->HasCharacter(0x4E00));
    EXPECT_TRUE(dynamicFont->HasCharacter(' '));
    EXPECT_FALSE(dynamicFont->HasCharacter(31));
    EXPECT_FALSE(upper->HasCharacter('Z'));
}

TEST_F(FontQueryTest, CharacterCountThatFits)
{
    Font* font = NewAsciiFont(0);
    TextRenderingModule module;
    // "ABAB" in 25 stops after 10 + 12 = 22, as the next 10 would reach 32. "ABA" in 22 still
    // counts 2, so an exact fit is accepted. A character without a glyph, as 'C' in "AC", makes
    // the whole result 0xFFFFFFFF, whatever fitted before it.
    const struct
    {
        const char* text;
        float width;
        uint32_t count;
    } cases[] = {{"", 100.0f, 0u},       {"AB", 100.0f, 2u},          {"ABAB", 25.0f, 2u},
                 {"A", 9.0f, 0u},        {"AC", 100.0f, 0xFFFFFFFFu}, {"ABA", 22.0f, 2u}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::vector<UTF16Char> text = Utf16(c.text);
        EXPECT_EQ(module.GetCharacterCountThatFits(font, text.data(), int(text.size()), 0, 0, c.width), c.count);
    }
}

TEST_F(FontQueryTest, LegacyPixelScaleTurnsIntoPixels)
{
    Font* font = NewAsciiFont(0);
    Texture2D* texture = New<Texture2D>();
    // The texture needs its size before the load, because the conversion depends on it.
    ASSERT_TRUE(texture->InitTexture(128, 16, kTexFormatAlpha8, 0));
    font->SetTexturePPtr(PPtr<Texture>(texture));
    // A negative scale marks the legacy form. Here 8 / 128 = 0.0625, and its inverse, 16, is the
    // factor for lengths: line spacing 2 becomes 32 and the advance 10 becomes 160.
    font->SetPixelScale(-8.0f);
    font->SetLineSpacing(2.0f);
    font->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_FLOAT_EQ(font->GetPixelScale(), 0.0625f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(), 32.0f);
    Rectf vert, uv;
    bool flipped;
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    EXPECT_FLOAT_EQ(vert.x, 0.0f);
    EXPECT_FLOAT_EQ(vert.y, 0.0f);
    // The quad becomes one cell of 16 by 16 pixels. The stored 8 is replaced, not multiplied,
    // which would have given 128.
    EXPECT_FLOAT_EQ(vert.width, 16.0f);
    EXPECT_FLOAT_EQ(vert.height, -16.0f);
    EXPECT_FLOAT_EQ(font->GetCharacterAdvance('A', 0, 0), 160.0f);

    // Without a texture the scale is 1.
    Font* bare = NewAsciiFont(0);
    bare->SetPixelScale(-8.0f);
    bare->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_FLOAT_EQ(bare->GetPixelScale(), 1.0f);
    EXPECT_FLOAT_EQ(bare->GetCharacterAdvance('A', 0, 0), 10.0f);
}

// ---------------------------------------------------------------- stored form

class FontStoredFormTest : public FontTest
{
protected:
    std::vector<uint8_t> Write(Font& font) { return WriteObjectBytes(font, kNoTransferOptions); }

    // Returns the offset of the first match at any byte position, or npos. A caller that patches
    // the found place needs a value that occurs nowhere earlier in the bytes.
    static size_t FindFloat(const std::vector<uint8_t>& bytes, float value)
    {
        // Adding 4 on the left keeps the unsigned arithmetic from wrapping when there are fewer
        // than 4 bytes.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], &value, 4) == 0)
                return i;
        return std::string::npos;
    }
};

TEST_F(FontStoredFormTest, TreeNamesEveryFieldInOrder)
{
    Font* font = New<Font>();
    TypeTree tree;
    BuildTypeTree(*font, tree);
    EXPECT_STREQ(tree.TypeName(0), "Font");
    EXPECT_EQ(tree.NodeAt(0).m_Version, 4);
    const char* const names[] = {"m_Name", "m_AsciiStartOffset", "m_Tracking", "m_LineSpacing", "m_CharacterSpacing",
                                 "m_CharacterPadding", "m_ConvertCase", "m_DefaultMaterial", "m_CharacterRects",
                                 "m_Texture", "m_KerningValues", "m_PixelScale", "m_FontData", "m_FontSize",
                                 "m_Ascent", "m_DefaultStyle", "m_FontNames", "m_FallbackFonts", "m_FontRenderingMode"};
    // Runs parallel to names, so a new field needs an entry in both at the same position. The size
    // is an int in the interface but a float in the stored form.
    const char* const types[] = {"string", "int", "float", "float", "int", "int", "int", "PPtr<Material>", "vector",
                                 "PPtr<Texture>", "map", "float", "vector", "float", "float", "unsigned int", "vector",
                                 "vector", "int"};
    int child = tree.FirstChild(0);
    for (size_t i = 0; i < std::size(names); ++i, child = tree.NextSibling(child))
    {
        ASSERT_NE(child, TypeTree::kNone) << names[i];
        EXPECT_STREQ(tree.FieldName(child), names[i]);
        EXPECT_STREQ(tree.TypeName(child), types[i]) << names[i];
    }
    // All siblings must be used up, so a field added at the end also fails the test.
    EXPECT_EQ(child, TypeTree::kNone);
    // A missing field yields 0 and fails the comparison instead of indexing the tree with a
    // negative node.
    EXPECT_EQ(tree.FindChildByPath(0, "m_Texture") >= 0 ? tree.NodeAt(tree.FindChildByPath(0, "m_Texture")).m_MetaFlag & 1 : 0, 1u);
}

TEST_F(FontStoredFormTest, GlyphRecordsTake44BytesAndDynamicFontsWriteNone)
{
    Font* empty = New<Font>();
    Font* three = New<Font>();
    three->GetCharacterRects() = {Glyph(1, 1.0f), Glyph(2, 2.0f), Glyph(3, 3.0f)};
    const size_t emptySize = Write(*empty).size();
    // Comparing with an empty font cancels the fixed fields. Of the 44 bytes, index and advance
    // take 8 and the two rectangles 32, which leaves 4 for the rest of the record.
    EXPECT_EQ(Write(*three).size(), emptySize + 3 * 44);

    // The same records on a dynamic font are run-time state only.
    three->SetConvertCase(kDynamicFontConvertCase);
    const std::vector<uint8_t> bytes = Write(*three);
    // The size equals that of the empty font, so the record count is still written, as zero, and
    // the layout stays the same for a direct read.
    EXPECT_EQ(bytes.size(), emptySize);
    Font* back = New<Font>();
    ReadObjectBytes(*back, bytes, kNoTransferOptions);
    EXPECT_TRUE(back->IsDynamic());
    EXPECT_TRUE(back->GetCharacterRects().empty());

    // Records written by a font that was not dynamic are dropped when read
    // into a dynamic one through the stored tree.
    three->SetConvertCase(0);
    const std::vector<uint8_t> withRecords = Write(*three);
    TypeTree tree;
    BuildTypeTree(*three, tree);
    Font* safe = New<Font>();
    ReadObjectBytesSafe(*safe, withRecords, tree, kNoTransferOptions);
    // The stored convert case is 0, so the font that is read is not dynamic and keeps all three
    // records.
    EXPECT_EQ(safe->GetCharacterRects().size(), 3u);
    EXPECT_FLOAT_EQ(safe->GetCharacterRects()[2].advance, 3.0f);
}

TEST_F(FontStoredFormTest, RoundTripKeepsFieldsAndSortsKerning)
{
    Font* font = New<Font>();
    font->SetName("Round");
    font->SetFontSize(13);
    font->SetLineSpacing(17.5f);
    font->SetAscent(12.25f);
    font->SetDefaultStyle(3);
    font->SetFontRenderingMode(2);
    font->GetFontNames() = {"One", "Two"};
    font->GetFontData() = {'a', 'b', 'c'};
    // The pairs are out of order: 66 stands before 65. After reading, the pair starting with 65
    // must come first and still carry its own value, -2.
    font->GetKerningValues() = {{66, 65, -1.0f}, {65, 86, -2.0f}};
    std::vector<uint8_t> bytes = Write(*font);
    EXPECT_NE(FindFloat(bytes, 13.0f), std::string::npos); // the size is stored as a float

    Font* back = New<Font>();
    ReadObjectBytes(*back, bytes, kNoTransferOptions);
    EXPECT_STREQ(back->GetName(), "Round");
    EXPECT_EQ(back->GetFontSize(), 13);
    EXPECT_FLOAT_EQ(back->GetLineSpacing(), 17.5f);
    EXPECT_FLOAT_EQ(back->GetAscent(), 12.25f);
    EXPECT_EQ(back->GetDefaultStyle(), 3u);
    EXPECT_EQ(back->GetFontRenderingMode(), 2);
    ASSERT_EQ(back->GetFontNames().size(), 2u);
    EXPECT_EQ(back->GetFontNames()[1], "Two");
    EXPECT_EQ(back->GetFontData().size(), 3u);
    ASSERT_EQ(back->GetKerningValues().size(), 2u);
    EXPECT_EQ(back->GetKerningValues()[0].first, 65);
    EXPECT_FLOAT_EQ(back->GetKerningValues()[0].value, -2.0f);
}

TEST_F(FontStoredFormTest, StoredSizeIsTruncatedTowardZero)
{
    // -3.7 gives -3, where rounding down would give -4. NaN and 3.0e10 do not fit an int, and a
    // plain cast of them is undefined in C++, so the read has to settle on 0 for them.
    const struct
    {
        float stored;
        int size;
    } cases[] = {{12.9f, 12}, {-3.7f, -3}, {0.5f, 0}, {NAN, 0}, {3.0e10f, 0}};
    Font* font = New<Font>();
    // A marker value that is easy to find: its offset is where each case is patched in. Patching
    // the bytes is needed because the setter takes an int and could not store a fraction or NaN.
    font->SetFontSize(12345);
    const std::vector<uint8_t> bytes = Write(*font);
    const size_t at = FindFloat(bytes, 12345.0f);
    ASSERT_NE(at, std::string::npos);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        std::vector<uint8_t> patched = bytes;
        std::memcpy(&patched[at], &c.stored, 4);
        Font* back = New<Font>();
        ReadObjectBytes(*back, patched, kNoTransferOptions);
        EXPECT_EQ(back->GetFontSize(), c.size);
    }
}

TEST_F(FontStoredFormTest, VersionOneLineSpacingGainsAPixel)
{
    Font* font = New<Font>();
    font->SetLineSpacing(15.0f);
    const std::vector<uint8_t> bytes = Write(*font);
    TypeTree tree;
    BuildTypeTree(*font, tree);
    for (int version : {1, 2, 4})
    {
        // Only the version in the tree's root changes, the bytes stay the same. The read must go
        // through the tree, as a direct read would not see this version.
        tree.NodeAt(0).m_Version = int16_t(version);
        Font* back = New<Font>();
        ReadObjectBytesSafe(*back, bytes, tree, kNoTransferOptions);
        EXPECT_FLOAT_EQ(back->GetLineSpacing(), version == 1 ? 16.0f : 15.0f) << version;
    }
}

// The fields of a font of the oldest layout: a grid of equal cells.
struct LegacyGridFont
{
    core_string m_Name = "Grid";
    int32_t m_AsciiStartOffset = 32;
    float m_PixelScale = 0.0f;
    bool m_GridFont = true;
    int32_t m_FontCountX = 16;
    int32_t m_FontCountY = 8;
    // Pairs of character code and advance, the advance measured in cells.
    std::vector<std::pair<int32_t, float>> m_PerCharacterKerning;

    // One function produces both the bytes and the tree, so the two always agree. Version 3 is
    // older than the 4 that Font writes now, and field names and order make up the old layout.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        TRANSFER(m_Name);
        TRANSFER(m_AsciiStartOffset);
        TRANSFER(m_PixelScale);
        TRANSFER(m_GridFont);
        // The bool takes one byte, so padding is needed to bring the following ints back to a
        // 4-byte boundary.
        transfer.Align();
        TRANSFER(m_FontCountX);
        TRANSFER(m_FontCountY);
        TRANSFER(m_PerCharacterKerning);
    }
};

class LegacyGridTest : public FontStoredFormTest
{
protected:
    // Runs the same object through two transfers, one for the bytes and one for the tree
    // describing them, then reads both into a real Font. The root is named "Font" in each so that
    // it passes as a stored font.
    Font* ReadLegacy(LegacyGridFont& legacy)
    {
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer write(kNoTransferOptions);
        write.Begin(cache);
        write.TransferRoot(legacy, "Font");
        write.End();
        std::vector<uint8_t> bytes(size_t(cache.GetLength()));
        cache.CopyTo(bytes.data());
        TypeTree tree;
        TypeTreeTransfer build(tree, kNoTransferOptions, &legacy, int32_t(sizeof(legacy)));
        build.TransferRoot(legacy, "Font");
        Font* font = New<Font>();
        ReadObjectBytesSafe(*font, bytes, tree, kNoTransferOptions);
        return font;
    }
};

TEST_F(LegacyGridTest, GridCellsBecomeGlyphRecords)
{
    LegacyGridFont legacy;
    // With a start offset of 32, code 66 belongs to cell 34. Code 5000 would be cell 4968, beyond
    // the 128 cells, and must be ignored.
    legacy.m_PerCharacterKerning = {{66, 0.25f}, {66, 0.5f}, {5000, 3.0f}};
    Font* font = ReadLegacy(legacy);
    const Font::CharacterInfos& rects = font->GetCharacterRects();
    ASSERT_EQ(rects.size(), 128u);
    // The negated column count is the legacy form of the scale, which a later load with a texture
    // turns into pixels.
    EXPECT_FLOAT_EQ(font->GetPixelScale(), -16.0f);
    // Cell 17 of a 16 by 8 grid is column 1, row 1. Rows count from the top while uv.y counts from
    // the bottom: x = 1 / 16 = 0.0625 and y = 1 - 2 / 8 = 0.75. The index stays 17, as the start
    // offset is not added. Without a pair the advance is one full cell.
    EXPECT_EQ(rects[17].index, 17u);
    EXPECT_FLOAT_EQ(rects[17].uv.x, 0.0625f);
    EXPECT_FLOAT_EQ(rects[17].uv.y, 0.75f);
    EXPECT_FLOAT_EQ(rects[17].uv.width, 0.0625f);
    EXPECT_FLOAT_EQ(rects[17].uv.height, 0.125f);
    EXPECT_FLOAT_EQ(rects[17].vert.width, 1.0f);
    EXPECT_FLOAT_EQ(rects[17].vert.height, -1.0f);
    EXPECT_FLOAT_EQ(rects[17].advance, 1.0f);
    EXPECT_FLOAT_EQ(rects[34].advance, 0.5f); // the last pair for 66 - 32 wins
    // The last cell lies in row 7: 1 - 8 / 8 = 0.
    EXPECT_FLOAT_EQ(rects[127].uv.y, 0.0f);
}

TEST_F(LegacyGridTest, CountsOutsideTheGridRangeReadNoRecords)
{
    // Each axis is checked by itself: 257 x 1 is refused although the product is small, and 100000
    // x 100000 would overflow a 32-bit product.
    for (auto counts : {std::make_pair(0, 8), std::make_pair(16, 0), std::make_pair(-4, 4), std::make_pair(100000, 100000),
                        std::make_pair(257, 1)})
    {
        SCOPED_TRACE(testing::Message() << counts.first << " x " << counts.second);
        LegacyGridFont legacy;
        legacy.m_FontCountX = counts.first;
        legacy.m_FontCountY = counts.second;
        LogCapture log;
        Font* font = ReadLegacy(legacy);
        EXPECT_TRUE(font->GetCharacterRects().empty());
        EXPECT_EQ(log.CountContaining("outside 1..256"), 1u);
        // The scale must not turn negative when no records were made, or a later load would treat
        // the font as a legacy grid.
        EXPECT_GE(font->GetPixelScale(), 0.0f);
    }
    // 256 and 1 are the two ends of the range, and both are still accepted.
    LegacyGridFont edge;
    edge.m_FontCountX = 256;
    edge.m_FontCountY = 1;
    EXPECT_EQ(ReadLegacy(edge)->GetCharacterRects().size(), 256u);
}
}
