// Text layout on a fixed-metric font made in code (glyphs 10 wide, space 5,
// size 20, line spacing 20, ascent 15, kerning "AV" -3) and on DejaVu Sans.
#include <cmath>
#include <memory>
#include <string>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"
#include "Runtime/TextRendering/TextLayout.h"

using namespace TextRenderingPrivate;

namespace
{
// The defaults describe unbounded plain text: a width limit of 0 turns wrapping off and the height
// limit is the largest float. A base size of 0 leaves the font's own size in use.
struct LayoutSettings
{
    float widthLimit = 0.0f;
    float heightLimit = 3.4028235e38f;
    bool richText = false;
    int alignment = 0;
    int tabSize = 4;
    bool layoutPastBounds = false;
    bool alignToGlyphs = false;
    int baseSize = 0;
};

// Keeps a layout together with the vertex array it was given. The array is declared first, so it
// is destroyed after the layout, and the run lives on the heap, so the array's address stays the
// same when the owning pointer moves.
struct LayoutRun
{
    dynamic_array<UIVertex> vertices;
    std::unique_ptr<TextLayout> layout;
    bool prepared = false;
    // Stays false when the preparation fails, because Layout is then not called.
    bool fits = false;

    // Each character owns four vertices in text order, markup and blanks included, so corner 2 of
    // character 1 is vertex 6.
    const UIVertex& Vertex(int character, int corner) const { return vertices[size_t(character) * 4 + corner]; }
    // There is one cursor more than there are characters kept; the last one stands at the end of
    // the text.
    Vector2f Cursor(int character) const { return layout->GetCursorPositions()[size_t(character)]; }
};
}

class TextLayoutTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_Font = New<Font>();
        m_Font->SetFontSize(20);
        m_Font->SetLineSpacing(20.0f);
        m_Font->SetAscent(15.0f);
        // The range also takes in the punctuation between 'Z' and 'a', but not digits or '<'. The
        // rectangle is y up: it starts 15 above the baseline and its height of -20 takes it to 5
        // below.
        for (int code = 'A'; code <= 'z'; ++code)
            m_Font->AddCharacterInfo(Rectf(0.0f, 0.0f, 0.1f, 0.1f), Rectf(0.0f, 15.0f, 10.0f, -20.0f), uint32_t(code),
                                     false, 0, 0, 10.0f);
        // A space moves the cursor by 5 and has an empty rectangle, so it draws nothing. Tab stops
        // are multiples of this advance.
        m_Font->AddCharacterInfo(Rectf(0, 0, 0, 0), Rectf(0, 0, 0, 0), ' ', false, 0, 0, 5.0f);
        m_Font->GetKerningValues().push_back(KerningEntry{'A', 'V', -3.0f});
    }

    std::unique_ptr<LayoutRun> Run(const std::string& text, const LayoutSettings& s = LayoutSettings(),
                                   Font* font = nullptr, size_t vertexCount = 0)
    {
        auto run = std::make_unique<LayoutRun>();
        // Four vertices per character and four for the end of the text, so "ab" gets 12. A test
        // can pass a smaller count to see the text cut.
        run->vertices.resize(vertexCount != 0 ? vertexCount : text.size() * 4 + 4);
        const UTF16String utf16(text.c_str());
        run->layout = std::make_unique<TextLayout>(utf16, font != nullptr ? *font : *m_Font, ColorRGBA32(1, 2, 3, 4),
                                                   s.baseSize, s.widthLimit, s.heightLimit, s.richText, 0, 1.0f,
                                                   1.0f, 1.0f, 1.0f, s.alignment, s.tabSize, true,
                                                   s.layoutPastBounds, s.alignToGlyphs, run->vertices);
        // Layout depends on a successful Prepare. Callers that expect a failure check prepared and
        // leave fits alone.
        run->prepared = run->layout->Prepare();
        if (run->prepared)
            run->fits = run->layout->Layout();
        return run;
    }

    Font* m_Font = nullptr;
};

TEST_F(TextLayoutTest, EmptyTextIsOneLineWithTheEndOfText)
{
    auto run = Run("");
    ASSERT_TRUE(run->prepared);
    EXPECT_TRUE(run->fits);
    // The four vertices are the quad of the end of the text, which exists even without characters.
    EXPECT_EQ(run->layout->GetVertexCount(), 4);
    ASSERT_EQ(run->layout->GetCursorPositions().size(), 1u);
    EXPECT_EQ(run->Cursor(0).x, 0.0f);
    EXPECT_EQ(run->Cursor(0).y, 0.0f);
    ASSERT_EQ(run->layout->GetLines().size(), 1u);
    EXPECT_EQ(run->layout->GetLines()[0].height, 20);
    const Rectf bounds = run->layout->GetBounds();
    EXPECT_EQ(bounds.width, 0.0f);
    EXPECT_EQ(bounds.height, 20.0f);
}

TEST_F(TextLayoutTest, GlyphQuadsSitOnTheBaselineWithColourAndIndices)
{
    auto run = Run("ab");
    ASSERT_TRUE(run->fits);
    // Top at -y = -15, then moved down by the ascent 15: the quad spans 0..20.
    EXPECT_EQ(run->Vertex(1, 0).position.x, 10.0f);
    EXPECT_EQ(run->Vertex(1, 0).position.y, 0.0f);
    EXPECT_EQ(run->Vertex(1, 2).position.x, 20.0f);
    EXPECT_EQ(run->Vertex(1, 2).position.y, 20.0f);
    // The top corner takes the far edge of the uv rectangle, y 0 plus height 0.1.
    EXPECT_EQ(run->Vertex(1, 0).uv0.y, 0.1f);
    EXPECT_EQ(run->Vertex(1, 0).color.GetUInt32(), ColorRGBA32(1, 2, 3, 4).GetUInt32());
    // Each quad is two triangles, 1 2 0 and 2 3 0, offset by four for every character before it.
    // The end of the text has vertices but no indices.
    const std::vector<uint16_t> expected = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    EXPECT_EQ(std::vector<uint16_t>(run->layout->GetIndices(0).begin(), run->layout->GetIndices(0).end()), expected);
    EXPECT_EQ(run->Cursor(2).x, 20.0f);
    EXPECT_EQ(run->layout->GetBounds(), Rectf(0, 0, 20, 20));
}

TEST_F(TextLayoutTest, MarkupCharactersAreEmptyQuadsOfNoAdvance)
{
    LogCapture log; // bold is an override on a font that is not dynamic
    LayoutSettings s;
    s.richText = true;
    const std::string text = "a<b>b</b>c";
    auto run = Run(text, s);
    ASSERT_TRUE(run->fits);
    EXPECT_EQ(run->layout->GetVertexCount(), int(4 * (text.size() + 1)));
    EXPECT_EQ(run->layout->GetIndices(0).size(), 18u); // three glyphs
    // In the ten characters the glyphs are 0, 4 and 9; these seven are the markup between them.
    // Each keeps its four vertices, so the character-to-vertex mapping holds, but they collapse to
    // one x.
    for (int i : {1, 2, 3, 5, 6, 7, 8})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(run->layout->GetAdvances()[size_t(i)], 0.0f);
        for (int corner = 1; corner < 4; ++corner)
            EXPECT_EQ(run->Vertex(i, corner).position.x, run->Vertex(i, 0).position.x);
    }
    // The markup adds no width, so each glyph starts where the previous one ended: 10, 20, and 30
    // at the end.
    EXPECT_EQ(run->Cursor(4).x, 10.0f);
    EXPECT_EQ(run->Cursor(9).x, 20.0f);
    EXPECT_EQ(run->Cursor(10).x, 30.0f);
}

// The size gives the height, 20, and the width follows from the aspect 2 / 1, giving 40. The uv
// runs to 2 across for the same reason. The whole advance sits on the first character of the tag.
TEST_F(TextLayoutTest, QuadTagDrawsAnImageOfItsAspect)
{
    LayoutSettings s;
    s.richText = true;
    auto run = Run("<quad size=20 width=2 height=1>", s);
    ASSERT_TRUE(run->fits);
    const UIVertex* v = &run->vertices[0];
    EXPECT_EQ(v[1].position.x - v[0].position.x, 40.0f);
    EXPECT_EQ(v[2].position.y - v[1].position.y, 20.0f);
    EXPECT_EQ(v[0].uv0.x, 0.0f);
    EXPECT_EQ(v[0].uv0.y, 1.0f);
    EXPECT_EQ(v[1].uv0.x, 2.0f);
    EXPECT_EQ(v[2].uv0.y, 0.0f);
    EXPECT_EQ(run->layout->GetAdvances()[0], 40.0f);
    EXPECT_EQ(run->layout->GetIndices(0).size(), 6u);
}

// The aspect divides width by height, so a height of 0 could spread infinities or NaN into each
// later position. The quad counts as 0 wide instead, which leaves the 10 of the letter as the
// bounds.
TEST_F(TextLayoutTest, QuadOfNoHeightIsNoWide)
{
    LayoutSettings s;
    s.richText = true;
    auto run = Run("<quad width=2 height=0>a", s);
    ASSERT_TRUE(run->fits);
    for (int k = 0; k < run->layout->GetVertexCount(); ++k)
    {
        EXPECT_TRUE(std::isfinite(run->vertices[size_t(k)].position.x)) << k;
        EXPECT_TRUE(std::isfinite(run->vertices[size_t(k)].position.y)) << k;
    }
    EXPECT_EQ(run->vertices[1].position.x, run->vertices[0].position.x);
    EXPECT_EQ(run->layout->GetBounds().width, 10.0f);
}

TEST_F(TextLayoutTest, TabsMoveToTheNextStop)
{
    // The expected lists have one entry more than the text has characters, for the end of the
    // text.
    struct Case
    {
        std::string text;
        int tabSize;
        std::vector<float> cursors;
        std::vector<float> advances;
    };
    // Space advance 5: tab size 4 makes stops every 20; a tab size of 0 has no stops.
    const Case cases[] = {
        {"\t\t", 4, {0, 20, 40}, {20, 20, 0}},
        {"a\t", 4, {0, 10, 20}, {10, 10, 0}},
        {"aaa\t", 0, {0, 10, 20, 30, 0}, {10, 10, 10, -30, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LayoutSettings s;
        s.tabSize = c.tabSize;
        auto run = Run(c.text, s);
        ASSERT_TRUE(run->fits);
        // A tab's advance is the distance to its stop: after "a" the cursor is at 10 and the stop
        // at 20, so it advances 10. Without stops the tab returns to 0, which after three letters
        // is an advance of -30.
        for (size_t i = 0; i < c.cursors.size(); ++i)
        {
            EXPECT_EQ(run->Cursor(int(i)).x, c.cursors[i]) << i;
            EXPECT_EQ(run->layout->GetAdvances()[i], c.advances[i]) << i;
        }
    }
}

TEST_F(TextLayoutTest, MaterialsAboveSevenFallBackToTheFirst)
{
    LayoutSettings s;
    s.richText = true;
    LogCapture log;
    auto run = Run("<material=8>a</material><material=2>b</material>", s);
    ASSERT_TRUE(run->fits);
    EXPECT_EQ(log.CountMessage("Only 8 materials are allowed per TextMesh."), 1u);
    // Index 8 is reported and drawn with material 0. The count of 3 covers indices 0 to 2,
    // although nothing here uses 1.
    EXPECT_EQ(run->layout->GetMaterialCount(), 3);
    EXPECT_EQ(run->layout->GetIndices(0).size(), 6u);
    EXPECT_EQ(run->layout->GetIndices(2).size(), 6u);
}

// Three letters end at 30 and the fourth would end at 40, past 35, so character 3 starts the
// second line. Splitting a word counts as not fitting, although the height is unlimited.
TEST_F(TextLayoutTest, AWordWiderThanTheLimitBreaksBeforeTheCrossingCharacter)
{
    LayoutSettings s;
    s.widthLimit = 35.0f;
    auto run = Run("aaaaa", s);
    ASSERT_TRUE(run->prepared);
    EXPECT_FALSE(run->fits);
    ASSERT_EQ(run->layout->GetLines().size(), 2u);
    EXPECT_EQ(run->layout->GetLines()[1].firstCharIndex, 3);
    EXPECT_EQ(run->Cursor(3).x, 0.0f);
    EXPECT_EQ(run->Cursor(3).y, 20.0f);
    EXPECT_EQ(run->Vertex(4, 0).position.x, 10.0f);
    EXPECT_EQ(run->Vertex(4, 0).position.y, 20.0f);
    EXPECT_EQ(run->layout->GetBounds(), Rectf(0, 0, 30, 40));
}

// Alignment 2 puts the right edge of each line at x 0, so a line starts at minus its counted
// width. "aa" counts 20 when wrapped, and 20 + 3 * 5 = 35 when a line feed ends the line.
TEST_F(TextLayoutTest, WrapsAtWordStartsAndTrailingSpacesPassTheLimit)
{
    LayoutSettings s;
    s.widthLimit = 25.0f;
    s.alignment = 2;
    // Wrapped: the spaces neither wrap nor count for the right edge.
    auto wrapped = Run("aa   bb", s);
    EXPECT_TRUE(wrapped->fits);
    ASSERT_EQ(wrapped->layout->GetLines().size(), 2u);
    // The second word would run from 35 to 55, so it moves down as a whole; its first letter is
    // character 5, after the three spaces.
    EXPECT_EQ(wrapped->layout->GetLines()[1].firstCharIndex, 5);
    EXPECT_EQ(wrapped->Cursor(0).x, -20.0f);
    EXPECT_EQ(wrapped->Cursor(4).x, 10.0f); // the last space ends at 35, past the limit
    EXPECT_EQ(wrapped->Cursor(5).x, -20.0f);
    EXPECT_EQ(wrapped->Cursor(5).y, 20.0f);
    // Ended by a line feed: the trailing spaces count.
    s.widthLimit = 0.0f;
    auto fed = Run("aa   \nbb", s);
    EXPECT_EQ(fed->Cursor(0).x, -35.0f);
    EXPECT_EQ(fed->Cursor(6).x, -20.0f);
}

TEST_F(TextLayoutTest, HeightLimitCutsLines)
{
    struct Case
    {
        std::string text;
        bool pastBounds;
        bool fits;
        int vertices;
        size_t cursors;
    };
    const Case cases[] = {
        {"a\na\na", false, false, 8, 2}, // the second line leaves: ends after the first
        {"a\na", false, true, 8, 2},     // the last line leaves: still reported as fitting
        {"a\na\na", true, true, 24, 6},  // past bounds: all lines stay
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text + (c.pastBounds ? " past bounds" : ""));
        LayoutSettings s;
        s.heightLimit = 30.0f;
        s.layoutPastBounds = c.pastBounds;
        auto run = Run(c.text, s);
        ASSERT_TRUE(run->prepared);
        EXPECT_EQ(run->fits, c.fits);
        // Text that is cut keeps the first letter and its line feed, so there are 8 vertices and 2
        // cursors with no extra entry for the end. Uncut, five characters and the end make 24 and
        // 6.
        EXPECT_EQ(run->layout->GetVertexCount(), c.vertices);
        EXPECT_EQ(run->layout->GetCursorPositions().size(), c.cursors);
    }
    // Overflow from a wrap is reported even past bounds.
    LayoutSettings s;
    s.heightLimit = 30.0f;
    s.widthLimit = 25.0f;
    s.layoutPastBounds = true;
    // Each word is 20 wide and a second one would end at 45, so each takes a line. All three lines
    // are kept, but the result still tells the caller that the text overflowed.
    auto wrapped = Run("aa aa aa", s);
    EXPECT_FALSE(wrapped->fits);
    EXPECT_EQ(wrapped->layout->GetLines().size(), 3u);
}

// A single line needs 20, so a limit of 19 fails before anything is laid out. Callers may still
// index the cursor lists, which have the two characters and the end.
TEST_F(TextLayoutTest, HeightLimitUnderOneLineFailsThePreparation)
{
    LayoutSettings s;
    s.heightLimit = 19.0f;
    auto run = Run("ab", s);
    EXPECT_FALSE(run->prepared);
    // The cursor lists are sized and hold zeros.
    ASSERT_EQ(run->layout->GetCursorPositions().size(), 3u);
    EXPECT_EQ(run->Cursor(2).x, 0.0f);
    EXPECT_EQ(run->layout->GetAdvances()[2], 0.0f);
}

// The pair is formed by the last glyph drawn and the next one, whatever stands between. "A V"
// gives 10 + 5 - 3 = 12, and after a line feed the V starts at 0 - 3 = -3. "BV" is not in the
// table and stays at 10.
TEST_F(TextLayoutTest, KerningCrossesBlanksAndLineEnds)
{
    struct Case
    {
        std::string text;
        int v;
        float x;
    };
    const Case cases[] = {{"AV", 1, 7.0f}, {"A V", 2, 12.0f}, {"A\nV", 2, -3.0f}, {"BV", 1, 10.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LayoutSettings s;
        s.alignment = 9; // unaligned, so the kerning shows at the line start
        auto run = Run(c.text, s);
        EXPECT_EQ(run->Vertex(c.v, 0).position.x, c.x);
    }
}

// 16382 characters and the end of the text make 16383 quads, or 65532 vertices, within the 65536
// that 16-bit indices can address. The indices of a quad finish on its first vertex, so the last
// one is 4 * 16381.
TEST_F(TextLayoutTest, LongTextIsCutToWhatSixteenBitIndicesAddress)
{
    LogCapture log;
    auto run = Run(std::string(20000, 'a'));
    EXPECT_EQ(log.CountMessage("String too long for TextMeshGenerator. Cutting off characters."), 1u);
    EXPECT_EQ(run->layout->GetCharacterLimit(), 16382);
    EXPECT_EQ(run->layout->GetVertexCount(), 65532);
    EXPECT_EQ(run->layout->GetIndices(0).back(), 4 * 16381); // the last glyph's first vertex
}

// Twelve vertices are three quads and one is reserved for the end of the text, so only two of the
// six characters are kept.
TEST_F(TextLayoutTest, SmallVertexArrayBoundsTheCharacters)
{
    auto run = Run("abcdef", LayoutSettings(), nullptr, 12);
    EXPECT_EQ(run->layout->GetCharacterLimit(), 2);
    EXPECT_EQ(run->layout->GetVertexCount(), 12);
}

// The cursors step by 11, 16 and 11, whole pixels throughout, and their sum of 38 is the width of
// the bounds.
TEST_F(TextLayoutTest, DejaVuSansAtSixteenUsesRoundedAdvances)
{
    Font* dejaVu = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    auto run = Run("AWA", LayoutSettings(), dejaVu);
    ASSERT_TRUE(run->fits);
    EXPECT_EQ(run->Cursor(0).x, 0.0f);
    EXPECT_EQ(run->Cursor(1).x, 11.0f);
    EXPECT_EQ(run->Cursor(2).x, 27.0f);
    EXPECT_EQ(run->Cursor(3).x, 38.0f);
    EXPECT_EQ(run->layout->GetBounds(), Rectf(0, 0, 38, 19));
    EXPECT_EQ(run->layout->GetIndices(0).size(), 18u);
}

// The script text generator on the fixed-metric font, whose line height at a
// size equals the size.
class TextGeneratorTest : public TextLayoutTest
{
protected:
    // The size equals the font's own, so no size override is needed, and the extents are far
    // larger than the texts. A test that asks for another size holds a LogCapture for the message
    // this font gives.
    TextGenerationSettings Settings(const char* text)
    {
        TextGenerationSettings s;
        s.text = text;
        s.font = m_Font;
        s.fontSize = 20;
        s.extents = Vector2f(1000.0f, 1000.0f);
        return s;
    }
};

// The search keeps the largest size known to fit and the smallest known to fail, at first one past
// the maximum, and tries their midpoint rounded up. For height 25: 20 fits, 31 fails, 26 fails, 23
// fits, 25 fits, and 25 and 26 are neighbours. The last entry is the size used for the final
// generation, so a size that was tried and chosen appears twice.
TEST_F(TextGeneratorTest, BestFitHalvesTheSizeRange)
{
    struct Case
    {
        float height;
        std::vector<int32_t> tries;
        int lines; // at the final size
    };
    const Case cases[] = {
        {1000.0f, {20, 31, 36, 39, 40, 40}, 1}, // every size fits
        {25.0f, {20, 31, 26, 23, 25, 25}, 1},   // sizes up to 25 fit
        {5.0f, {20, 15, 13, 12, 11, 10}, 0},    // none fits: the smallest, with no line laid out
    };
    LogCapture log; // size overrides on a font that is not dynamic
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        TextGenerationSettings s = Settings("ab");
        s.bestFit = true;
        s.bestFitMinSize = 10;
        s.bestFitMaxSize = 40;
        s.extents = Vector2f(1000.0f, c.height);
        TextGeneratorData data;
        // Populate succeeds even when no size fits; the line count of 0 is what shows it.
        EXPECT_TRUE(data.Populate(s));
        EXPECT_EQ(std::vector<int32_t>(data.GetTriedSizes().begin(), data.GetTriedSizes().end()), c.tries);
        ASSERT_EQ(data.GetLineCount(), c.lines);
        // With no line laid out there is no first element to read.
        if (c.lines == 1)
        {
            EXPECT_EQ(data.GetLines()[0].height, c.tries.back());
        }
    }
}

TEST_F(TextGeneratorTest, BestFitBoundsAndWhenItIsOff)
{
    LogCapture log;
    TextGeneratorData data;
    TextGenerationSettings s = Settings("ab");
    s.bestFit = true;
    s.bestFitMinSize = 30;
    s.bestFitMaxSize = 12; // the minimum wins, no search
    data.Populate(s);
    EXPECT_EQ(std::vector<int32_t>(data.GetTriedSizes().begin(), data.GetTriedSizes().end()), std::vector<int32_t>{30});
    s.bestFitMinSize = 10;
    s.bestFitMaxSize = 40;
    s.verticalOverflow = s.horizontalOverflow = 1; // both unbounded: no best fit
    data.Populate(s);
    EXPECT_EQ(std::vector<int32_t>(data.GetTriedSizes().begin(), data.GetTriedSizes().end()), std::vector<int32_t>{20});
    s.bestFit = false;
    s.fontSize = 600;
    data.Populate(s);
    // A requested size of 600 is capped at 500 when best fit is off.
    EXPECT_EQ(data.GetTriedSizes().back(), 500);
}

// The scale factor applies to the extents and to the font size: 100 by 20 becomes 200 by 40, each
// with 0.0001 added.
TEST_F(TextGeneratorTest, ExtentsScaleIntoLimitsAndRect)
{
    TextGeneratorData data;
    TextGenerationSettings s = Settings("ab");
    s.extents = Vector2f(100.0f, 20.0f);
    s.scaleFactor = 2.0f;
    s.fontSize = 10; // 20 after scaling
    LogCapture log;
    ASSERT_TRUE(data.Populate(s));
    EXPECT_EQ(data.GetRectExtents().width, 200.0001f);
    EXPECT_EQ(data.GetRectExtents().height, 40.0001f);
    // Fitting the rectangle to the text on an unbounded side.
    s.verticalOverflow = 1;
    s.fitRectToText = true;
    s.text = "ab\nab";
    ASSERT_TRUE(data.Populate(s));
    // The height now comes from the text, two lines of 20, and so is exactly 40 without the added
    // 0.0001.
    EXPECT_EQ(data.GetRectExtents().height, 40.0f);
}

// Anchor 4 centres the text in the rectangle and the pivot puts the origin at the rectangle's
// centre. Text 20 by 20 therefore spans -10 to 10 both ways, with the gap between the letters at x
// 0.
TEST_F(TextGeneratorTest, AnchorAndPivotPlaceTheTextYUp)
{
    TextGeneratorData data;
    TextGenerationSettings s = Settings("ab");
    s.anchor = 4;
    s.pivot = Vector2f(0.5f, 0.5f);
    s.extents = Vector2f(100.0f, 100.0f);
    ASSERT_TRUE(data.Populate(s));
    ASSERT_EQ(data.GetLineCount(), 1);
    EXPECT_NEAR(data.GetLines()[0].top, 10.0f, 1e-4f);
    const dynamic_array<UIVertex>& v = data.GetVertices();
    // Vertex 0 is on the left edge of the first letter and vertex 5, corner 1 of the second quad,
    // on the right edge of the last, so their mean is the middle of the text.
    EXPECT_NEAR((v[0].position.x + v[5].position.x) / 2.0f, 0.0f, 1e-4f);
    EXPECT_NEAR(v[0].position.y, 10.0f, 1e-4f); // the glyph's top, y up
    EXPECT_NEAR(v[3].position.y, -10.0f, 1e-4f);
    EXPECT_EQ(data.GetVertexCount(), 12);
    EXPECT_EQ(data.GetCharacterCount(), 3);
    // Taking off the four vertices of the end of the text leaves the two visible characters.
    EXPECT_EQ((data.GetVertexCount() - 4) / 4, 2);
    EXPECT_NEAR(data.GetCharacters()[1].position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(data.GetCharacters()[1].position.y, 10.0f, 1e-4f);
}

TEST_F(TextGeneratorTest, AnchorOffsetTable)
{
    struct Case
    {
        int anchor;
        Vector2f pivot;
        Vector3f expected;
    };
    // Rectangle 101 x 50, free height 31.
    const Case cases[] = {
        {0, Vector2f(0, 1), Vector3f(0, 0, 0)},
        {4, Vector2f(0, 1), Vector3f(51, 16, 0)},
        {8, Vector2f(0, 1), Vector3f(101, 31, 0)},
        {8, Vector2f(1, 0), Vector3f(0, -19, 0)},
        {9, Vector2f(0, 1), Vector3f(0, 0, 0)},
    };
    // Anchors 0 to 8 run by rows of three. Anchor 4 takes half of each side, 50.5 and 15.5,
    // rounded to 51 and 16. Pivot (1, 0) then takes off the full rectangle, so anchor 8 gives 101
    // - 101 = 0 and 31 - 50 = -19. Anchor 9 is outside the grid and adds nothing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        const Vector3f offset = GetAnchorOffset(Vector2f(101, 50), c.anchor, c.pivot, true, 31.0f);
        EXPECT_EQ(offset.x, c.expected.x);
        EXPECT_EQ(offset.y, c.expected.y);
    }
}

// The same object is first filled, three letters and the end making 16 vertices, so the empty
// lists afterwards show that the failure cleared them.
TEST_F(TextGeneratorTest, FailedGenerationEmptiesTheLists)
{
    TextGeneratorData data;
    TextGenerationSettings s = Settings("abc");
    ASSERT_TRUE(data.Populate(s));
    ASSERT_EQ(data.GetVertices().size(), 16u);
    s.font = nullptr;
    EXPECT_FALSE(data.Populate(s));
    EXPECT_FALSE(data.IsValid());
    EXPECT_EQ(data.GetVertexCount(), 0);
    EXPECT_TRUE(data.GetVertices().empty());
    EXPECT_TRUE(data.GetCharacters().empty());
    EXPECT_TRUE(data.GetLines().empty());
}

TEST_F(TextGeneratorTest, VerticesKeepTheDefaultsTheLayoutDoesNotWrite)
{
    TextGeneratorData data;
    ASSERT_TRUE(data.Populate(Settings("a b")));
    // Vertex 4 is the first of character 1, the space. Nothing is drawn for it, so its normal,
    // colour and tangent show the values the vertices had before the layout ran.
    const UIVertex& space = data.GetVertices()[4];
    EXPECT_EQ(space.normal.z, -1.0f);
    EXPECT_EQ(space.color.GetUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(space.tangent.w, -1.0f);
    EXPECT_EQ(data.GetVertices()[0].color.GetUInt32(), 0xFFFFFFFFu);
}
