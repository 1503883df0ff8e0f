// GUI styles drawn in the player on the OpenGL ES device (Mesa) through the
// clip materials of the built-in resources, into a render texture read back:
// the clip texture's texels, a nine-slice background cut by the clip, a word
// inside its generator's extents, the cursor and selection at the
// generator's positions; and the records script objects leave behind. One
// process: the engine starts once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIRecords.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
const int kSize = 100;
const ColorRGBA32 kRed(255, 0, 0, 255);
const ColorRGBA32 kGreen(0, 255, 0, 255);
const ColorRGBA32 kBlue(0, 0, 255, 255);
const ColorRGBA32 kYellow(255, 255, 0, 255);
const ColorRGBA32 kGrey(128, 128, 128, 255);
const ColorRGBA32 kWhite(255, 255, 255, 255);

template<class T>
T* NewObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

// 16x16 with 4-texel corners red (bottom left), green (bottom right), blue
// (top left), yellow (top right) and grey elsewhere; row 0 at the bottom.
Texture2D* MakeNineSliceTexture()
{
    Texture2D* texture = NewObject<Texture2D>();
    if (!texture->InitTexture(16, 16, kTexFormatARGB32, 0))
        return nullptr;
    std::vector<ColorRGBA32> texels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool left = x < 4, right = x >= 12, bottom = y < 4, top = y >= 12;
            texels.push_back(left && bottom ? kRed : right && bottom ? kGreen : left && top ? kBlue : right && top ? kYellow : kGrey);
        }
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    texture->SetFilterMode(0);
    texture->Apply(false, false);
    return texture;
}

// DejaVu Sans as a dynamic font at 16, its glyphs rendered on request.
TextRenderingPrivate::Font* NewDejaVuFont()
{
    auto* font = NewObject<TextRenderingPrivate::Font>();
    font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
    font->SetFontSize(16);
    font->GetFontNames().push_back("DejaVu Sans");
    std::ifstream in(VELMO_DEJAVU_DIR "/DejaVuSans.ttf", std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    font->GetFontData().assign(data.begin(), data.end());
    font->SetTexturePPtr(PPtr<Texture>(NewObject<Texture2D>()));
    font->InitializeAfterLoad(kAwakeFromLoad);
    return font;
}

class GUIStyleMesa : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One rasteriser thread: the pixels do not depend on the split, and
        // the leak check at exit does not meet Mesa's workers mid-frame.
        setenv("LP_NUM_THREADS", "1", 1);
        RuntimeInitialize();
        s_Folder = std::filesystem::temp_directory_path() / ("GUIStyleMesa." + std::to_string(getpid()));
        std::filesystem::create_directories(s_Folder);
        const std::string data = (s_Folder / "Data").string();
        core_string error;
        // The modules join after the write, which starts and cleans up the
        // classes it knows of.
        s_Started = WritePlayerDataFolder(data.c_str(), error);
        RegisterTextRenderingModule();
        RegisterIMGUIModule();
        s_Started = s_Started && PlayerInitEngineNoGraphics(data.c_str(), s_Folder.c_str()) && PlayerInitEngineGraphics();
        if (!s_Started)
            std::fprintf(stderr, "start-up failed: %s\n", error.c_str());
    }
    static void TearDownTestSuite()
    {
        if (s_Started)
            PlayerCleanup(true);
        std::error_code ignored;
        std::filesystem::remove_all(s_Folder, ignored);
        RuntimeCleanup();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_Started);
        ASSERT_NE(GetScriptGUIModule(), nullptr);
        m_Target = NewObject<RenderTexture>();
        m_Target->SetWidth(kSize);
        m_Target->SetHeight(kSize);
        m_Target->SetColorFormat(kRTFormatARGB32);
        m_Target->InitializeAfterLoad(kAwakeCreated);
        ASSERT_TRUE(m_Target->Create());
        GetGfxDevice().BeginFrame();
    }
    void TearDown() override
    {
        GetGUIState(0).clip.Clear();
        RenderTexture::MakeCurrentTarget(nullptr);
        GetGfxDevice().EndFrame();
        DestroySingleObject(m_Target);
    }

    // A repaint pass on the target cleared black, with a clip pushed; the
    // draw runs inside it. Pixels come back with row 0 at the GUI's top.
    template<class Draw>
    std::vector<ColorRGBA32> Repaint(const Rectf& clip, Draw draw)
    {
        GfxDevice& device = GetGfxDevice();
        RenderTexture::MakeCurrentTarget(m_Target);
        device.SetViewport(RectInt{0, 0, kSize, kSize});
        device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        GUIState& state = GetGUIState(0);
        InputEvent& event = state.CurrentEvent();
        event = InputEvent::Cleared(0);
        event.type = kGUIEventRepaint;
        state.clip.Begin(event);
        state.clip.Push(event, clip, Vector2f(0, 0), Vector2f(0, 0), false);
        draw(state);
        state.clip.Pop(event);
        state.clip.End(event);

        Texture2D* copy = NewObject<Texture2D>();
        std::vector<ColorRGBA32> bottomUp(size_t(kSize) * kSize), pixels(bottomUp.size());
        if (copy->InitTexture(kSize, kSize, kTexFormatARGB32, 0))
        {
            copy->ReadPixels(0, 0, 0, kSize, kSize, 0, 0, false, false);
            copy->GetPixels32(0, bottomUp.data(), int(bottomUp.size()));
        }
        DestroySingleObject(copy);
        for (int row = 0; row < kSize; ++row)
            for (int x = 0; x < kSize; ++x)
                pixels[size_t(row) * kSize + size_t(x)] = bottomUp[size_t(kSize - 1 - row) * kSize + size_t(x)];
        return pixels;
    }

    static bool Same(const ColorRGBA32& a, const ColorRGBA32& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
    static bool Black(const ColorRGBA32& p) { return p.r < 8 && p.g < 8 && p.b < 8; }

    static bool s_Started;
    static std::filesystem::path s_Folder;
    RenderTexture* m_Target = nullptr;
};
bool GUIStyleMesa::s_Started = false;
std::filesystem::path GUIStyleMesa::s_Folder;

TEST_F(GUIStyleMesa, TheClipTextureIsOneTransparentRingRoundOpaqueTexelsSharedByBothMaterials)
{
    Texture2D* clip = GetGUIClipTexture();
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetDataWidth(), kGUIClipTextureSize);
    const uint8_t* texels = clip->GetWritableImageData(0);
    ASSERT_NE(texels, nullptr);
    int opaque = 0, ring = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool inner = x > 0 && x < 15 && y > 0 && y < 15;
            const uint8_t texel = texels[y * 16 + x];
            opaque += inner && texel == 255;
            ring += !inner && texel == 0;
        }
    EXPECT_EQ(opaque, 196);
    EXPECT_EQ(ring, 60);
    EXPECT_NE(GetGUITextureClipMaterial(), nullptr);
    EXPECT_NE(GetGUITextClipMaterial(), nullptr);
    EXPECT_EQ(GetGUIClipTexture(), clip);
}

TEST_F(GUIStyleMesa, ARepaintClipSetsTheWholeTargetViewportAndTheClipsProjectionThroughTheGUIMatrix)
{
    GfxDevice& device = GetGfxDevice();
    RenderTexture::MakeCurrentTarget(m_Target);
    device.SetViewport(RectInt{3, 4, 10, 10});
    GUIState& state = GetGUIState(0);
    InputEvent& event = state.CurrentEvent();
    event = InputEvent::Cleared(0);
    event.type = kGUIEventRepaint;
    state.clip.Begin(event);
    // Scaled and shifted by fractions, so the clip's top edge is no whole
    // number and the projection's y edges must come out exactly as given.
    Matrix4x4f gui;
    gui.SetIdentity();
    gui.Get(0, 0) = 1.5f;
    gui.Get(1, 1) = 1.25f;
    gui.Get(0, 3) = 3.25f;
    gui.Get(1, 3) = 7.1f;
    state.clip.SetMatrix(event, gui);
    state.clip.Push(event, Rectf(10.3f, 20.7f, 50.0f, 30.0f), Vector2f(0.0f, 2.6f), Vector2f(0.0f, 0.0f), false);

    const RectInt viewport = device.GetViewport();
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, kSize);
    EXPECT_EQ(viewport.height, kSize);

    // The projection of the clip's area, y growing downwards, times K x matrix.
    const GUIClipRecord& top = state.clip.GetTop();
    const float w = top.screenRect.width, h = top.screenRect.height, W = float(kSize), H = float(kSize);
    const Vector2f p = TransformGUIPoint(gui, Vector2f(top.screenRect.x - top.renderOffset.x,
                                                       top.screenRect.y - top.renderOffset.y));
    Matrix4x4f K;
    K.SetIdentity();
    K[0] = w / W;
    K[5] = h / H;
    K[12] = w / W * p.x;
    K[13] = h / H * p.y;
    const Vector2f q = TransformGUIPoint(gui, Vector2f(-top.scrollOffset.x, -top.scrollOffset.y));
    const float ql = w / W * q.x, qt = h / H * q.y;
    const float ppp = state.pixelsPerPoint;
    ASSERT_NE(qt, std::floor(qt));
    Matrix4x4f ortho;
    ortho.SetOrtho(ql, ql + top.screenRect.width / ppp, qt + top.screenRect.height / ppp, qt, -1.0f, 100.0f);
    const Matrix4x4f expected = ortho * (K * gui);
    const Matrix4x4f& actual = device.GetProjectionMatrix();
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i], expected[i]);
    }

    state.clip.Pop(event);
    Matrix4x4f identity;
    identity.SetIdentity();
    state.clip.SetMatrix(event, identity);
    state.clip.End(event);
}

TEST_F(GUIStyleMesa, ABackgroundKeepsItsBorderTexelsAndStopsAtTheClip)
{
    Texture2D* texture = MakeNineSliceTexture();
    ASSERT_NE(texture, nullptr);
    GUIStyle style;
    style.m_Normal.background = texture->GetInstanceID();
    style.m_Border = GUIRectOffset{4, 4, 4, 4};
    LogCapture log;
    const std::vector<ColorRGBA32> pixels = Repaint(Rectf(0, 0, 40, 100), [&](GUIState& state) {
        style.Draw(state, Rectf(8, 8, 64, 32), GUIContentRecord(), false, false, false, false);
    });
    auto at = [&](int x, int y) { return pixels[size_t(y) * kSize + size_t(x)]; };
    // The GUI's y runs down: the texture's top row (blue, yellow) is at y 8.
    EXPECT_TRUE(Same(at(8, 8), kBlue));
    EXPECT_TRUE(Same(at(11, 11), kBlue));
    EXPECT_TRUE(Same(at(8, 39), kRed));
    EXPECT_TRUE(Same(at(11, 36), kRed));
    EXPECT_TRUE(Same(at(12, 20), kGrey));
    EXPECT_TRUE(Same(at(39, 20), kGrey)) << "the last column inside the clip";
    int shownRightOfClip = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 40; x < kSize; ++x)
            shownRightOfClip += !Black(at(x, y));
    EXPECT_EQ(shownRightOfClip, 0);
    EXPECT_TRUE(Black(at(7, 20)));
    EXPECT_TRUE(Black(at(20, 40)));
    EXPECT_EQ(log.GetCount(), 0u);
    DestroySingleObject(texture);
}

TEST_F(GUIStyleMesa, AWordLiesInsideItsGeneratorsExtents)
{
    GUIStyle style;
    TextRenderingPrivate::Font* font = NewDejaVuFont();
    style.m_Font = font->GetInstanceID();
    style.m_Normal.textColor = ColorRGBAf(1, 1, 1, 1);
    style.m_FontSize = 20;
    GUIContentRecord content;
    content.text = UTF16String("Velmo");
    const Rectf rect(10, 30, 80, 40);
    Rectf extents(0, 0, 0, 0);
    const std::vector<ColorRGBA32> pixels = Repaint(Rectf(0, 0, 100, 100), [&](GUIState& state) {
        TextRenderingPrivate::TextMeshGenerator* generator =
            style.GetTextGenerator(state, rect, content, style.m_Normal.textColor);
        ASSERT_NE(generator, nullptr);
        const Vector2f origin = GetTextOrigin(*generator, rect);
        extents = Rectf(origin.x + generator->GetBounds().x, origin.y + generator->GetBounds().y,
                        generator->GetBounds().width, generator->GetBounds().height);
        style.Draw(state, rect, content, false, false, false, false);
    });
    ASSERT_GT(extents.width, 10.0f);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            if (Black(pixels[size_t(y) * kSize + size_t(x)]))
                continue;
            const bool in = x >= int(extents.x) - 1 && x <= int(extents.GetXMax()) + 1 && y >= int(extents.y) - 1 &&
                            y <= int(extents.GetYMax()) + 1;
            (in ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 40) << "the word shows";
    EXPECT_EQ(outside, 0) << "extents " << extents.x << "," << extents.y << " " << extents.width << "x"
                          << extents.height;

    // Middle-centre text starts half the rectangle across and centres its
    // height, snapped to whole points.
    GUIState& state = GetGUIState(0);
    style.m_Alignment = 4;
    TextRenderingPrivate::TextMeshGenerator* centred =
        style.GetTextGenerator(state, Rectf(0, 0, 100, 40), content, style.m_Normal.textColor);
    ASSERT_NE(centred, nullptr);
    const float th = centred->GetBounds().height;
    EXPECT_EQ(GetTextOrigin(*centred, Rectf(0, 0, 100, 40)), Vector2f(50.0f, std::floor((40.0f - th) * 0.5f + 0.5f)));

    // Word wrap lets the minimum width fall to 32 points (plus padding).
    style.m_Padding = GUIRectOffset{3, 4, 0, 0};
    float minWidth = 0.0f, maxWidth = 0.0f;
    style.CalcMinMaxWidth(state, content, minWidth, maxWidth);
    EXPECT_GT(maxWidth, 39.0f);
    EXPECT_EQ(minWidth, maxWidth);
    style.m_WordWrap = 1;
    style.CalcMinMaxWidth(state, content, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 39.0f);
    EXPECT_GT(maxWidth, minWidth);
    DestroySingleObject(font);
}
}

namespace
{
void Collect(const GUIDrawRecord& record, void* draws)
{
    static_cast<std::vector<GUIDrawRecord>*>(draws)->push_back(record);
}

TEST_F(GUIStyleMesa, CursorSelectionAndCompositionFollowTheGeneratorsCursorPositions)
{
    GUIStyle style;
    TextRenderingPrivate::Font* font = NewDejaVuFont();
    style.m_Font = font->GetInstanceID();
    style.m_Padding = GUIRectOffset{4, 4, 2, 2};
    GUIContentRecord content;
    content.text = UTF16String("Velmo");
    const Rectf rect(10, 20, 120, 30);
    const ColorRGBAf cursor(1, 0, 0, 1), selection(0, 0, 1, 1);
    std::vector<GUIDrawRecord> draws;
    Repaint(Rectf(0, 0, 100, 100), [&](GUIState& state) {
        const float lineHeight = style.GetLineHeight();
        ASSERT_GT(lineHeight, 10.0f);
        const Vector2f p1 = style.GetCursorPixelPosition(state, rect, content, 1);
        const Vector2f p3 = style.GetCursorPixelPosition(state, rect, content, 3);
        EXPECT_GT(p3.x, p1.x);
        EXPECT_EQ(p1.y, p3.y);
        EXPECT_GE(p1.x, rect.x + 4.0f) << "positions lie in the padded rectangle";
        EXPECT_EQ(style.GetCursorStringIndex(state, rect, content, p3 + Vector2f(0.5f, 1.0f)), 3);

        SetGUIDrawRecorder(&Collect, &draws);
        // Focus, no selection: one bar a point wide and a line high.
        style.DrawWithTextSelection(state, rect, content, false, false, false, true, false, 3, 3, cursor, selection);
        ASSERT_EQ(draws.size(), 2u); // the bar, then the text
        EXPECT_EQ(draws[0].rect, Rectf(p3.x, p3.y, 1.0f, lineHeight));
        EXPECT_EQ(draws[0].color.r, 255);
        EXPECT_TRUE(draws[1].text);

        // A selection on one line reaches one point past its end.
        draws.clear();
        style.DrawWithTextSelection(state, rect, content, false, false, false, true, false, 3, 1, cursor, selection);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].rect, Rectf(p1.x, p1.y, p3.x - p1.x + 1.0f, lineHeight));
        EXPECT_EQ(draws[0].color.b, 255);

        // Composition: the underline in the text colour below the line, then the bar at its end.
        draws.clear();
        style.m_Normal.textColor = ColorRGBAf(0, 1, 0, 1);
        style.DrawWithTextSelection(state, rect, content, false, false, false, true, true, 1, 3, cursor, selection);
        ASSERT_EQ(draws.size(), 3u);
        const float thickness = std::max(lineHeight * 0.03f, 1.0f);
        EXPECT_EQ(draws[0].rect, Rectf(p1.x, p1.y + lineHeight * 0.95f - thickness, p3.x - p1.x + 1.0f, thickness));
        EXPECT_EQ(draws[0].color.g, 255);
        EXPECT_EQ(draws[1].rect, Rectf(p3.x, p3.y, 1.0f, lineHeight));

        // Without keyboard focus nothing but the text.
        draws.clear();
        style.DrawWithTextSelection(state, rect, content, false, false, false, false, false, 1, 3, cursor, selection);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_TRUE(draws[0].text);
        SetGUIDrawRecorder(nullptr, nullptr);
    });
    SetGUIDrawRecorder(nullptr, nullptr);
    DestroySingleObject(font);
}
}

namespace
{
int g_Freed = 0;
void CountFree(void*)
{
    ++g_Freed;
}

// No script runtime runs here: owners are left alone, records are freed once.
TEST_F(GUIStyleMesa, RecordsLeftByScriptObjectsAreFreedOnceWithTheModule)
{
    alignas(8) unsigned char owner[kScriptObjectHeaderSize + sizeof(void*)] = {};
    int records[3] = {};
    for (int& record : records)
        TrackGUIRecord(&record, reinterpret_cast<ScriptingObject*>(owner), &CountFree);
    g_Freed = 0;
    EXPECT_TRUE(UntrackGUIRecord(&records[1])); // a finaliser that ran: the owner frees it
    FreeLiveGUIRecords();
    EXPECT_EQ(g_Freed, 2);
    // A finaliser running after the module went finds nothing to free.
    EXPECT_FALSE(UntrackGUIRecord(&records[0]));
    EXPECT_FALSE(UntrackGUIRecord(&records[2]));
    FreeLiveGUIRecords();
    EXPECT_EQ(g_Freed, 2);
}
}
