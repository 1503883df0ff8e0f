// Faces of dynamic fonts: embedded and system faces, the face chosen for a
// character, metrics and glyphs against FreeType called directly.
#include <cstring>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"

using namespace TextRenderingPrivate;

namespace
{
// Loads dynamic fonts, renders single characters and compares the face map, names, metrics and
// bitmaps with expected values. NewDynamicFont does the whole load, so tests that need other
// values in place first build the font by hand and call InitializeAfterLoad themselves. The
// fixture starts with an empty system table, so a face comes from the embedded file unless
// UseDejaVuTable is called, and that has to happen before the font is made because loading already
// looks families up. One test also installs a built-in font resolver, which TearDown clears.
class FontFacesTest : public FontTest
{
protected:
    // The system as a table: DejaVu Sans in its four styles and Mono.
    static void UseDejaVuTable()
    {
        SetFontLookupTable({
            {"DejaVu Sans", "Book", false, false, DejaVuPath("DejaVuSans.ttf"), 0},
            {"DejaVu Sans", "Bold", true, false, DejaVuPath("DejaVuSans-Bold.ttf"), 0},
            {"DejaVu Sans", "Oblique", false, true, DejaVuPath("DejaVuSans-Oblique.ttf"), 0},
            {"DejaVu Sans Mono", "Book", false, false, DejaVuPath("DejaVuSansMono.ttf"), 0},
        });
    }
};

// The resolver is installed as a plain function without an argument, so the font it returns and
// its call count live at namespace scope. The test must set both before the first render.
Font* s_BuiltinFont = nullptr;
int s_BuiltinAsked = 0;
Font* CountingBuiltinFont()
{
    ++s_BuiltinAsked;
    return s_BuiltinFont;
}

TEST_F(FontFacesTest, EmbeddedBoldFaceServesItsFamilyInBothStyles)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans-Bold.ttf"), {"Title Font"}, 16);
    ASSERT_EQ(font->GetFontNames().size(), 2u);
    EXPECT_EQ(font->GetFontNames()[0], "DejaVu Sans"); // the face's family goes first
    EXPECT_EQ(font->GetFontNames()[1], "Title Font");
    FaceMap& faces = font->GetFaceMap();
    // The size is checked before the entries are read, because operator[] on a map adds a null
    // entry for a missing key and would change the count.
    ASSERT_EQ(faces.size(), 2u);
    ASSERT_NE(faces[(FaceKey{"DejaVu Sans", kFontStyleBold})], nullptr);
    ASSERT_NE(faces[(FaceKey{"DejaVu Sans", 0})], nullptr);
    // With the system table empty, the style 0 entry can only come from the embedded bold data. It
    // must be a face of its own, not the bold pointer stored under a second key.
    EXPECT_NE(faces[(FaceKey{"DejaVu Sans", kFontStyleBold})], faces[(FaceKey{"DejaVu Sans", 0})]);

    // A regular face is stored once, and names already led by the family stay.
    Font* regular = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {"DejaVu Sans"}, 16);
    EXPECT_EQ(regular->GetFontNames().size(), 1u);
    EXPECT_EQ(regular->GetFaceMap().size(), 1u);
}

TEST_F(FontFacesTest, StyleSuffixOfANameIsTriedAsTheStyledFamily)
{
    UseDejaVuTable();
    // No file is embedded, so the glyph below can only come from the table, which lists the family
    // "DejaVu Sans" and has no family called "DejaVu Sans Bold".
    Font* font = NewDynamicFont("", {"DejaVu Sans Bold"}, 16);
    GlyphBitmap glyph;
    ASSERT_TRUE(font->RenderGlyph('A', 0, 0, 1.0f, glyph));
    FaceMap& faces = font->GetFaceMap();
    auto bold = faces.find(FaceKey{"DejaVu Sans", kFontStyleBold});
    // The entry is looked up with find, which leaves the map as it was. The count of the unsplit
    // name below would mean little if a check could add keys.
    ASSERT_NE(bold, faces.end());
    ASSERT_NE(bold->second, nullptr);
    EXPECT_EQ(StyleOfFace(bold->second), kFontStyleBold);
    EXPECT_EQ(faces.count(FaceKey{"DejaVu Sans Bold", 0}), 0u); // the system has no such family
}

TEST_F(FontFacesTest, CharactersNoFaceHasEndAtTheBuiltinFontAndMissingFamiliesAreAskedOnce)
{
    UseDejaVuTable();
    s_BuiltinFont = NewDynamicFont(DejaVuPath("DejaVuSansMono.ttf"), {"DejaVu Sans Mono"}, 16);
    s_BuiltinAsked = 0;
    SetBuiltinFontResolver(&CountingBuiltinFont);
    // The query count is cumulative, so the start value is taken after the built-in font has
    // loaded and its own look-ups stay out of the difference.
    const int before = GetFontLookupQueryCount();
    Font* font = NewDynamicFont("", {"No Such Family"}, 16);
    GlyphBitmap glyph;
    EXPECT_FALSE(font->RenderGlyph(0x4E00, 0, 0, 1.0f, glyph));
    EXPECT_EQ(s_BuiltinAsked, 1);
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_EQ(glyph.width, 0u);
    // A second missing character asks the resolver again but sends no new query to the platform:
    // the resolver's answer is not kept, while the families found missing are.
    EXPECT_FALSE(font->RenderGlyph(0x4E01, 0, 0, 1.0f, glyph));
    // Every family (its own name and each fallback) was asked of the
    // platform once, by the metrics look-up at load, and never again.
    EXPECT_EQ(GetFontLookupQueryCount() - before, int(1 + GetOSFallbackFontNames().size()));

    // A character the built-in font has is rendered with its face.
    EXPECT_TRUE(font->RenderGlyph('A', 0, 0, 1.0f, glyph));
    EXPECT_NE(glyph.pixels, nullptr);
    // One call for each of the three renders: 0x4E00, 0x4E01 and 'A'.
    EXPECT_EQ(s_BuiltinAsked, 3);
}

TEST_F(FontFacesTest, UnreadableEmbeddedDataIsReported)
{
    LogCapture log;
    Font* font = New<Font>();
    font->SetConvertCase(kDynamicFontConvertCase);
    // 64 bytes of 'x' are no font format, so FreeType cannot open them. With no face to give a
    // family and no names listed, the load reports both problems and falls back to the single name
    // "Arial".
    font->GetFontData().assign(64, 'x');
    font->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(log.CountMessage("Failed to load font from memory"), 1u);
    EXPECT_EQ(log.CountMessage("Font does not contain font names!"), 1u);
    ASSERT_EQ(font->GetFontNames().size(), 1u);
    EXPECT_EQ(font->GetFontNames()[0], "Arial");
    EXPECT_TRUE(font->GetFaceMap().empty() || font->GetFaceMap().begin()->first.family == "Arial");
}

TEST_F(FontFacesTest, MetricsAndGlyphsMatchFreeType)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    // Ascent and line spacing keep their fractions at size 16 and are not rounded to whole pixels.
    EXPECT_NEAR(font->GetAscent(), 14.851562f, 1e-5f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(), 18.625f);

    GlyphBitmap glyph;
    ASSERT_TRUE(font->RenderGlyph('A', 0, 0, 1.0f, glyph));
    EXPECT_EQ(glyph.width, 11u);
    EXPECT_EQ(glyph.height, 12u);
    EXPECT_FLOAT_EQ(glyph.advance, 11.0f);
    EXPECT_FLOAT_EQ(glyph.vert.x, 0.0f);
    // The quad starts at its top edge and has a negative height: from y = 12 down by 12 ends at 0,
    // so the 'A' stands on the baseline.
    EXPECT_FLOAT_EQ(glyph.vert.y, 12.0f);
    EXPECT_FLOAT_EQ(glyph.vert.width, 11.0f);
    EXPECT_FLOAT_EQ(glyph.vert.height, -12.0f);

    // The same glyph from FreeType directly, byte for byte.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, DejaVuPath("DejaVuSans.ttf").c_str(), 0, &face), 0);
    // The height is in 1/64 points: 16 * 64 at 72 dpi gives 16 pixels, and a width of 0 means the
    // same as the height.
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    // The bitmap belongs to the face's glyph slot, so it must be compared before the face is
    // released. Rows are compared by width, each side stepping by its own pitch, since row padding
    // may differ.
    const FT_Bitmap& peer = face->glyph->bitmap;
    ASSERT_EQ(peer.width, glyph.width);
    ASSERT_EQ(peer.rows, glyph.height);
    for (unsigned row = 0; row < peer.rows; ++row)
        EXPECT_EQ(0, std::memcmp(peer.buffer + row * peer.pitch, glyph.pixels + row * glyph.pitch, peer.width)) << row;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // A space has metrics but no pixels.
    ASSERT_TRUE(font->RenderGlyph(' ', 0, 0, 1.0f, glyph));
    // The same GlyphBitmap held the pixels of 'A' before, so null here also shows that a render
    // clears the previous result.
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_GT(glyph.advance, 0.0f);

    // Twice the scale: the bitmap doubles, the quad stays in the size's pixels.
    GlyphBitmap scaled;
    ASSERT_TRUE(font->RenderGlyph('A', 0, 0, 2.0f, scaled));
    // Pixel rounding may add or drop a column. A bitmap of 23 columns still gives a quad of 23 / 2
    // = 11.5, within the tolerance below.
    EXPECT_NEAR(float(scaled.width), 22.0f, 1.0f);
    EXPECT_NEAR(scaled.vert.width, 11.0f, 0.5f);
    EXPECT_FLOAT_EQ(scaled.advance, 11.0f);
}

TEST_F(FontFacesTest, RenderingModesAndSyntheticStyles)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 32);
    GlyphBitmap regular;
    ASSERT_TRUE(font->RenderGlyph('H', 0, 0, 1.0f, regular));
    const uint32_t regularWidth = regular.width;

    font->SetFontRenderingMode(2);
    GlyphBitmap mono;
    ASSERT_TRUE(font->RenderGlyph('g', 0, 0, 1.0f, mono));
    ASSERT_NE(mono.pixels, nullptr);
    std::set<int> values;
    for (uint32_t row = 0; row < mono.height; ++row)
        for (uint32_t x = 0; x < mono.width; ++x)
            values.insert(mono.pixels[row * mono.pitch + x]);
    // Mode 2 has no grey levels. The sets must be equal, so both full and empty pixels have to
    // occur, and padding beyond the width is not looked at.
    EXPECT_EQ(values, (std::set<int>{0, 255}));

    font->SetFontRenderingMode(0);
    GlyphBitmap bold;
    ASSERT_TRUE(font->RenderGlyph('H', 0, kFontStyleBold, 1.0f, bold));
    // Only the regular face is available, so bold is synthesized by widening. A regular width of
    // 20 would accept 23 to 27 here.
    EXPECT_NEAR(float(bold.width), 1.25f * float(regularWidth), 2.0f);
    GlyphBitmap italic;
    ASSERT_TRUE(font->RenderGlyph('H', 0, kFontStyleItalic, 1.0f, italic));
    EXPECT_GT(italic.width, regularWidth); // sheared by a quarter of the height

    LogCapture log;
    font->SetFontRenderingMode(9);
    GlyphBitmap unknown;
    EXPECT_TRUE(font->RenderGlyph('H', 0, 0, 1.0f, unknown));
    // An unknown mode still renders, at the regular width, and is reported once.
    EXPECT_EQ(unknown.width, regularWidth);
    EXPECT_EQ(log.CountMessage("Unknown font rendering mode."), 1u);
}

TEST_F(FontFacesTest, StoredAscentKeepsStoredLineSpacing)
{
    Font* font = New<Font>();
    font->SetConvertCase(kDynamicFontConvertCase);
    font->SetFontSize(16);
    // Both values must be set before the load. A stored ascent that is not 0 keeps the load from
    // taking the face's own metrics, which at this size would be about 14.85 and 18.625.
    font->SetAscent(3.0f);
    font->SetLineSpacing(4.0f);
    const std::vector<char> data = ReadFile(DejaVuPath("DejaVuSans.ttf"));
    font->GetFontData().assign(data.begin(), data.end());
    font->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_FLOAT_EQ(font->GetAscent(), 3.0f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(), 4.0f);
}
}
