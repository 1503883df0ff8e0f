// The dynamic glyph texture: packing, orientation, padding, blocks, growth
// and the notifications of a rebuild, over the recording device.
#include <algorithm>
#include <random>
#include <set>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/TextRendering/Tests/FontTestSupport.h"

using namespace TextRenderingPrivate;

namespace
{
const char* const kTooLargeMessage =
    "Failed to update dynamic font (Test Font) texture; all the needed characters do not fit onto a single texture "
    "(max size 4096). Try using less text or a smaller font size.";

class DynamicFontTextureTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_Device = std::make_unique<ScopedFakeGfxDevice>();
        GetGraphicsCapabilities().maxTextureSize = 4096;
        GetGraphicsCapabilities().cpuFontTextures = false;
    }
    void TearDown() override
    {
        GetGraphicsCapabilities().cpuFontTextures = false;
        FontTest::TearDown();
        m_Device.reset();
    }

    bool Request(Font& font, const std::string& text, int size = 0, int style = 0,
                 const TagRecordList* tags = nullptr)
    {
        const std::vector<UTF16Char> units = Utf16(text);
        return font.RequestCharactersInTexture(units.data(), int(units.size()), size, style, tags, 1.0f);
    }
    const CharacterInfo& Last(Font& font) { return font.GetCharacterRects().back(); }
    // x, y, width, height of the last glyph upload.
    std::vector<double> LastUpload()
    {
        const FakeGfxCall* call = (*m_Device)->FindLastCall("UploadTextureSubData2D");
        return call != nullptr ? std::vector<double>{call->args[3], call->args[4], call->args[5], call->args[6]}
                               : std::vector<double>{};
    }

    std::unique_ptr<ScopedFakeGfxDevice> m_Device;
};

TEST_F(DynamicFontTextureTest, ResetClearsTheWholeTextureAndSizesTheBlock)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    EXPECT_EQ(LastUpload(), (std::vector<double>{0, 0, 256, 256}));
    EXPECT_EQ(font->GetBlockSize(), 128u);
    Texture2D* texture = ObjectCast<Texture2D>(font->GetTexturePPtr().GetObjectUnchecked());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_FALSE(texture->IsReadable());

    font->GrowTexture(40);
    EXPECT_EQ(font->GetTexWidth(), 256u);
    EXPECT_EQ(font->GetTexHeight(), 512u);
    EXPECT_EQ(font->GetBlockSize(), 256u); // 160 rounds up to 256, within the width
    font->GrowTexture(40);
    EXPECT_EQ(font->GetTexWidth(), 512u);
    EXPECT_EQ(font->GetTexHeight(), 512u);
}

TEST_F(DynamicFontTextureTest, WideGlyphsAreStoredRotated)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    GlyphBitmap w;
    ASSERT_TRUE(font->RenderGlyph('W', 0, 0, 1.0f, w));
    EXPECT_EQ(w.width, 16u);
    EXPECT_EQ(w.height, 12u);
    ASSERT_GT(w.width, w.height);
    ASSERT_TRUE(Request(*font, "W"));
    const CharacterInfo& info = Last(*font);
    EXPECT_TRUE(info.flipped);
    EXPECT_EQ(LastUpload(), (std::vector<double>{0, 0, double(w.height), double(w.width)}));
    EXPECT_FLOAT_EQ(info.uv.width, float(w.height) / 256.0f);
    EXPECT_FLOAT_EQ(info.uv.height, -float(w.width) / 256.0f);
    EXPECT_FLOAT_EQ(info.vert.width, float(w.width)); // the quad keeps the glyph's own shape

    ASSERT_TRUE(Request(*font, "l"));
    EXPECT_FALSE(Last(*font).flipped);
}

TEST_F(DynamicFontTextureTest, PaddingAndSpacingShapeTheCells)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    font->SetCharacterPadding(2);
    font->SetCharacterSpacing(1);
    GlyphBitmap a;
    ASSERT_TRUE(font->RenderGlyph('A', 0, 0, 1.0f, a));
    ASSERT_LE(a.width, a.height);
    ASSERT_TRUE(Request(*font, "A"));
    const CharacterInfo first = Last(*font);
    // Cell (w + 5) x (h + 5); pixels 2 inside it; uv over (w + 4) x (h + 4).
    EXPECT_EQ(LastUpload(), (std::vector<double>{2, 2, double(a.width), double(a.height)}));
    EXPECT_FLOAT_EQ(first.uv.x, 0.0f);
    EXPECT_FLOAT_EQ(first.uv.y, float(a.height + 4) / 256.0f);
    EXPECT_FLOAT_EQ(first.uv.width, float(a.width + 4) / 256.0f);
    EXPECT_FLOAT_EQ(first.uv.height, -float(a.height + 4) / 256.0f);
    EXPECT_FLOAT_EQ(first.vert.x, a.vert.x - 2.0f);
    EXPECT_FLOAT_EQ(first.vert.y, a.vert.y + 2.0f);
    EXPECT_FLOAT_EQ(first.vert.width, a.vert.width + 4.0f);
    EXPECT_FLOAT_EQ(first.vert.height, a.vert.height - 4.0f);

    // The next candidates are (cell width, 0) and (0, cell height): the
    // smaller x + y goes first.
    ASSERT_TRUE(Request(*font, "A"));
    EXPECT_EQ(font->GetCharacterRects().size(), 1u); // present: nothing new
    ASSERT_TRUE(Request(*font, "B"));
    EXPECT_FLOAT_EQ(Last(*font).uv.x, float(a.width + 5) / 256.0f);
    EXPECT_EQ(LastUpload()[1], 2.0);
}

TEST_F(DynamicFontTextureTest, ControlCharactersAndTagsAreNotPacked)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    ASSERT_TRUE(Request(*font, "\n\tA\r"));
    EXPECT_EQ(font->GetCharacterRects().size(), 1u);

    // Sizes and styles follow the markup; tag characters are skipped.
    const std::vector<UTF16Char> text = Utf16("a<size=40>b</size><b>c</b>");
    TagRecordList tags;
    ParseRichTextTags(text.data(), int(text.size()), tags);
    ASSERT_EQ(tags.size(), 4u);
    ASSERT_TRUE(font->RequestCharactersInTexture(text.data(), int(text.size()), 0, 0, &tags, 1.0f));
    EXPECT_TRUE(font->HasCharacterInTexture('a', 0, 0));
    EXPECT_TRUE(font->HasCharacterInTexture('b', 40, 0));
    EXPECT_FALSE(font->HasCharacterInTexture('b', 0, 0));
    EXPECT_TRUE(font->HasCharacterInTexture('c', 0, kFontStyleBold));
    EXPECT_FALSE(font->HasCharacterInTexture('<', 0, 0));

    // A tag running to the end of the text leaves nothing after it to read:
    // the character past the end ('Z') is never requested.
    const std::vector<UTF16Char> buffer = Utf16("xy<Z");
    TagRecordList open = {TagRecord{}};
    open[0].start = 2;
    open[0].length = 1;
    open[0].flags = kTagBold;
    ASSERT_TRUE(font->RequestCharactersInTexture(buffer.data(), 3, 0, 0, &open, 1.0f));
    EXPECT_TRUE(font->HasCharacterInTexture('y', 0, 0));
    EXPECT_FALSE(font->HasCharacterInTexture('Z', 0, kFontStyleBold));
    EXPECT_FALSE(font->HasCharacterInTexture('Z', 0, 0));
}

TEST_F(DynamicFontTextureTest, ATextureThatCannotGrowFurtherFailsTheRequest)
{
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    font->SetTexSize(4096, 4096);
    ASSERT_TRUE(font->ResetCachedTexture());
    ASSERT_EQ(font->GetBlockSize(), 128u);
    LogCapture log;
    // A 500-pixel glyph fits no 128 block: the texture grows past the maximum.
    EXPECT_FALSE(Request(*font, "W", 500));
    EXPECT_EQ(log.CountMessage(kTooLargeMessage), 1u);
    EXPECT_EQ(font->GetTexWidth(), 4096u);
    EXPECT_EQ(font->GetTexHeight(), 4096u);
    // The grown block now takes the glyph at the maximum size.
    EXPECT_TRUE(Request(*font, "W", 500));
    EXPECT_TRUE(font->HasCharacterInTexture('W', 500, 0));
}

// With the CPU-side flag, glyphs are written into the texture's image and a
// request that added any uploads the rows it wrote once; a request whose
// glyphs are all present uploads nothing.
TEST_F(DynamicFontTextureTest, CPUSideGlyphsAreWrittenToTheImageAndUploadedOncePerRequest)
{
    GetGraphicsCapabilities().cpuFontTextures = true;
    Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    font->SetCharacterPadding(1);
    Texture2D* texture = ObjectCast<Texture2D>(font->GetTexturePPtr().GetObjectUnchecked());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsReadable());
    const uint8_t* image = texture->GetWritableImageData(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::count(image, image + 256 * 256, 0), 256 * 256); // cleared, not the 205 fill

    (*m_Device)->ClearCalls();
    ASSERT_TRUE(Request(*font, "AgW"));
    EXPECT_EQ((*m_Device)->CountCalls("UploadTexture2D"), 0);
    ASSERT_EQ((*m_Device)->CountCalls("UploadTextureSubData2D"), 1);
    // Whole rows from the top of the first cell to the bottom of the lowest.
    float lowest = 0.0f;
    for (const CharacterInfo& info : font->GetCharacterRects())
        lowest = std::max(lowest, info.uv.y * 256.0f);
    EXPECT_EQ(LastUpload(), (std::vector<double>{0, 1, 256, double(int(lowest + 0.5f) - 2)}));
    image = texture->GetWritableImageData(0);

    // 'g' is stored as rendered (taller than wide), one texel inside its cell.
    GlyphBitmap g;
    ASSERT_TRUE(font->RenderGlyph('g', 0, 0, 1.0f, g));
    ASSERT_LE(g.width, g.height);
    std::vector<uint8_t> want;
    for (uint32_t row = 0; row < g.height; ++row)
        want.insert(want.end(), g.pixels + row * g.pitch, g.pixels + row * g.pitch + g.width);
    Rectf vert, uv;
    bool flipped = true;
    font->GetCharacterRenderInfo('g', 0, 0, vert, uv, flipped);
    EXPECT_FALSE(flipped);
    const int u = int(uv.x * 256.0f + 0.5f) + 1;
    const int v = int((uv.y + uv.height) * 256.0f + 0.5f) + 1;
    std::vector<uint8_t> got;
    for (uint32_t row = 0; row < g.height; ++row)
        got.insert(got.end(), image + (v + int(row)) * 256 + u, image + (v + int(row)) * 256 + u + int(g.width));
    EXPECT_EQ(got, want);
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint8_t b) { return b != 0; }), 20);

    (*m_Device)->ClearCalls();
    ASSERT_TRUE(Request(*font, "gAW"));
    EXPECT_EQ((*m_Device)->CountCalls("UploadTexture2D"), 0);
    EXPECT_EQ((*m_Device)->CountCalls("UploadTextureSubData2D"), 0);
}

std::vector<Font*> s_Rebuilt;
Font* s_NestedFont = nullptr;
void RecordRebuilt(Font& font)
{
    s_Rebuilt.push_back(&font);
}
void RequestOnNestedFont()
{
    if (s_NestedFont == nullptr)
        return;
    Font* font = s_NestedFont;
    s_NestedFont = nullptr; // once
    const std::vector<UTF16Char> text = Utf16("MNOHW");
    font->RequestCharactersInTexture(text.data(), int(text.size()), 110, 0, nullptr, 1.0f);
}

TEST_F(DynamicFontTextureTest, OverflowRefillsWithThisFramesGlyphsAndTellsListenersOnce)
{
    TextCacheCallbacks& callbacks = GetTextCacheCallbacks();
    callbacks.fontTextureRebuilt.Register(&RecordRebuilt);
    callbacks.rebuildTextMeshes.Register(&RequestOnNestedFont);
    s_Rebuilt.clear();

    Font* outer = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    Font* inner = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, 16);
    s_Rebuilt.clear(); // the loads told listeners too

    // Four 110-pixel glyphs, over 64 pixels each way, fill the four 128
    // blocks of 256 x 256; the fifth overflows: the texture is refilled with
    // the frame's glyphs, grown.
    EXPECT_TRUE(Request(*outer, "MNOH", 110));
    EXPECT_TRUE(s_Rebuilt.empty());
    s_NestedFont = inner; // the refresh of the outer rebuild overflows the inner font
    EXPECT_TRUE(Request(*outer, "W", 110));
    EXPECT_EQ(outer->GetTexHeight(), 512u);
    for (char c : std::string("MNOHW"))
        EXPECT_TRUE(outer->HasCharacterInTexture(c, 110, 0)) << c;
    EXPECT_EQ(inner->GetTexHeight(), 512u);
    EXPECT_EQ(s_Rebuilt, (std::vector<Font*>{outer}));

    callbacks.fontTextureRebuilt.Unregister(&RecordRebuilt);
    callbacks.rebuildTextMeshes.Unregister(&RequestOnNestedFont);
}

// The packing rules taken literally: candidate corners in (x + y, x) order
// from a cursor, a cell slid one pixel at a time, blocks tiling the texture.
struct ModelPacker
{
    struct Corner
    {
        int x, y;
        bool operator<(const Corner& o) const { return x + y != o.x + o.y ? x + y < o.x + o.y : x != o.x ? x < o.x : y < o.y; }
    };
    int side = 0, blocks = 0, block = 0;
    std::vector<PackRect> placed;
    std::set<Corner> corners{Corner{0, 0}};
    std::set<Corner>::iterator cursor = corners.begin();

    bool Free(const PackRect& r) const
    {
        if (r.x < 0 || r.y < 0 || r.x + r.width > side || r.y + r.height > side)
            return false;
        for (const PackRect& p : placed)
            if (r.x < p.x + p.width && p.x < r.x + r.width && r.y < p.y + p.height && p.y < r.y + r.height)
                return false;
        return true;
    }
    bool Place(PackRect& cell)
    {
        for (;;)
        {
            const bool fromFirst = cursor == corners.begin();
            for (auto it = cursor; it != corners.end(); ++it)
            {
                cell.x = it->x;
                cell.y = it->y;
                if (!Free(cell))
                    continue;
                for (PackRect moved = cell; --moved.x >= 1 && Free(moved);)
                    cell.x = moved.x;
                for (PackRect moved = cell; --moved.y >= 1 && Free(moved);)
                    cell.y = moved.y;
                placed.push_back(cell);
                cursor = corners.erase(it);
                corners.insert(Corner{cell.x + cell.width, cell.y});
                corners.insert(Corner{cell.x, cell.y + cell.height});
                return true;
            }
            if (!fromFirst)
            {
                cursor = corners.begin();
                continue;
            }
            if (++block >= blocks)
                return false;
            placed.clear();
            corners = {Corner{0, 0}};
            cursor = corners.begin();
        }
    }
};

// Cells of random sizes fill every block of the texture, with blocks small
// enough to keep occupancy maps (font sizes 16 and 32) and larger (64 over a
// 1024 texture): each lands where the literal rules put it.
TEST_F(DynamicFontTextureTest, CellsLandWhereTheLiteralPackingRulesPutThem)
{
    struct Case
    {
        int fontSize;
        uint32_t texSize;
        int maxCell;
    };
    for (const Case& c : {Case{16, 256, 24}, Case{32, 256, 40}, Case{8, 256, 12}, Case{64, 1024, 90}})
    {
        SCOPED_TRACE(c.fontSize);
        Font* font = NewDynamicFont(DejaVuPath("DejaVuSans.ttf"), {}, c.fontSize);
        font->SetTexSize(c.texSize, c.texSize);
        ASSERT_TRUE(font->ResetCachedTexture());
        const int side = int(font->GetBlockSize());
        ModelPacker model;
        model.side = side;
        model.blocks = int((c.texSize / uint32_t(side)) * (c.texSize / uint32_t(side)));
        std::mt19937 random(uint32_t(c.fontSize * 7));
        std::uniform_int_distribution<int> length(1, c.maxCell);
        int placed = 0;
        for (;; ++placed)
        {
            const int w = length(random), h = length(random);
            PackRect engine{0, 0, w, h}, expected{0, 0, w, h};
            const bool engineFits = font->PlaceCell(engine);
            const bool modelFits = model.Place(expected);
            ASSERT_EQ(engineFits, modelFits) << "cell " << placed;
            if (!modelFits)
                break;
            ASSERT_EQ(int(font->GetBlockIndex()), model.block) << "cell " << placed;
            ASSERT_EQ(engine.x, expected.x) << "cell " << placed << " (" << w << " x " << h << ")";
            ASSERT_EQ(engine.y, expected.y) << "cell " << placed << " (" << w << " x " << h << ")";
        }
        EXPECT_GT(placed, 40);
    }
}
}
