// Screen textures drawn in the player on the OpenGL ES device (Mesa) through
// the built-in GUI texture shader of the built-in resources, into a render
// texture read back: nine-slice borders keep their texel size, plain quads
// stretch, and a padded non-power-of-two texture shows only its data.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
const int kTargetWidth = 80;
const int kTargetHeight = 48;
const ColorRGBA32 kBlack(0, 0, 0, 255);
const ColorRGBA32 kRed(255, 0, 0, 255);
const ColorRGBA32 kGreen(0, 255, 0, 255);
const ColorRGBA32 kBlue(0, 0, 255, 255);
const ColorRGBA32 kYellow(255, 255, 0, 255);
const ColorRGBA32 kGrey(128, 128, 128, 255);
const ColorRGBA32 kOrange(255, 128, 0, 255);
const ColorRGBA32 kPurple(128, 0, 255, 255);

template<class T>
T* NewObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

// A point-filtered texture of the colours the function gives texel (x, y),
// row 0 at the bottom.
template<class Colour>
Texture2D* MakeTexture(int width, int height, Colour colour)
{
    Texture2D* texture = NewObject<Texture2D>();
    if (!texture->InitTexture(width, height, kTexFormatARGB32, 0))
        return nullptr;
    std::vector<ColorRGBA32> texels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels.push_back(colour(x, y));
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    texture->SetFilterMode(0);
    texture->Apply(false, false);
    return texture;
}

// 16x16: 4-texel corners red (bottom left), green (bottom right), blue (top
// left) and yellow (top right), grey edges, and a middle orange on its left
// half and purple on its right.
ColorRGBA32 NineSliceTexel(int x, int y)
{
    const bool left = x < 4, right = x >= 12, bottom = y < 4, top = y >= 12;
    if (left && bottom)
        return kRed;
    if (right && bottom)
        return kGreen;
    if (left && top)
        return kBlue;
    if (right && top)
        return kYellow;
    if (left || right || bottom || top)
        return kGrey;
    return x < 8 ? kOrange : kPurple;
}

// Draws into an 80x48 target cleared black, screen y downwards from the top
// (the GUI's pixel space), and answers its pixels, bottom row first.
std::vector<ColorRGBA32> DrawIntoTarget(RenderTexture* target, void (*draw)())
{
    GfxDevice& device = GetGfxDevice();
    RenderTexture::MakeCurrentTarget(target);
    device.SetViewport(RectInt{0, 0, kTargetWidth, kTargetHeight});
    device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, float(kTargetWidth), float(kTargetHeight), 0.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    draw();
    Texture2D* copy = NewObject<Texture2D>();
    std::vector<ColorRGBA32> pixels(size_t(kTargetWidth) * kTargetHeight);
    if (copy->InitTexture(kTargetWidth, kTargetHeight, kTexFormatARGB32, 0))
    {
        copy->ReadPixels(0, 0, 0, kTargetWidth, kTargetHeight, 0, 0, false, false);
        copy->GetPixels32(0, pixels.data(), int(pixels.size()));
    }
    DestroySingleObject(copy);
    RenderTexture::MakeCurrentTarget(nullptr);
    return pixels;
}

bool Same(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

struct Expected
{
    int x, row; // row from the bottom of the target
    ColorRGBA32 colour;
    const char* what;
};

void CheckPixels(const std::vector<ColorRGBA32>& pixels, const std::vector<Expected>& expected)
{
    for (const Expected& e : expected)
    {
        const ColorRGBA32& p = pixels[size_t(e.row) * kTargetWidth + size_t(e.x)];
        if (!Same(p, e.colour))
            std::fprintf(stderr, "at %d,%d: %d %d %d\n", e.x, e.row, p.r, p.g, p.b);
        ProcessCheck(Same(p, e.colour), e.what);
    }
}

Texture2D* g_Texture = nullptr;

int DrawScreenTexturesInThePlayer()
{
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        dynamic_array<PlayerDataGameObject> roots;
        ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error, roots), "the data folder is written");
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        ProcessCheck(GetGUITextureMaterial() != nullptr, "the built-in GUI texture shader loads");
        GfxDevice& device = GetGfxDevice();
        device.BeginFrame();
        LogCapture log;
        RenderTexture* target = NewObject<RenderTexture>();
        target->SetWidth(kTargetWidth);
        target->SetHeight(kTargetHeight);
        target->SetColorFormat(kRTFormatARGB32);
        target->InitializeAfterLoad(kAwakeCreated);
        ProcessCheck(target->Create(), "the target is made");

        // Nine-slice: 16x16 with 4-texel borders into 64x32 at (8, 8). The
        // quad covers columns 8..71 and rows 8..39; the corners stay 4
        // pixels, the middle (columns 12..67, rows 12..35) stretches.
        g_Texture = MakeTexture(16, 16, &NineSliceTexel);
        ProcessCheck(g_Texture != nullptr, "the nine-slice texture is made");
        std::vector<ColorRGBA32> pixels = DrawIntoTarget(target, [] {
            DrawGUITexture(Rectf(8, 8, 64, 32), g_Texture, 4, 4, 4, 4, 0xFFFFFFFFu, nullptr);
        });
        CheckPixels(pixels, {
                                {8, 8, kRed, "nine-slice: the bottom-left corner's first pixel"},
                                {11, 11, kRed, "nine-slice: the bottom-left corner's last pixel"},
                                {12, 10, kGrey, "nine-slice: the bottom edge right after the corner"},
                                {10, 12, kGrey, "nine-slice: the left edge right above the corner"},
                                {68, 8, kGreen, "nine-slice: the bottom-right corner"},
                                {71, 11, kGreen, "nine-slice: the bottom-right corner's last pixel"},
                                {67, 10, kGrey, "nine-slice: the bottom edge before the right corner"},
                                {8, 39, kBlue, "nine-slice: the top-left corner"},
                                {11, 36, kBlue, "nine-slice: the top-left corner's inner pixel"},
                                {71, 39, kYellow, "nine-slice: the top-right corner"},
                                {68, 36, kYellow, "nine-slice: the top-right corner's inner pixel"},
                                {13, 24, kOrange, "nine-slice: the middle starts orange"},
                                {38, 24, kOrange, "nine-slice: orange stretched to the middle"},
                                {41, 24, kPurple, "nine-slice: purple from the middle"},
                                {66, 34, kPurple, "nine-slice: purple up to the right border"},
                                {7, 24, kBlack, "nine-slice: nothing left of the quad"},
                                {72, 24, kBlack, "nine-slice: nothing right of the quad"},
                                {40, 7, kBlack, "nine-slice: nothing below the quad"},
                                {40, 40, kBlack, "nine-slice: nothing above the quad"},
                            });

        // A plain quad stretches the whole texture: each corner block
        // covers a quarter of the 64x32 quad's width and height.
        pixels = DrawIntoTarget(target, [] { DrawGUITexture(Rectf(8, 8, 64, 32), g_Texture, 0xFFFFFFFFu, nullptr); });
        CheckPixels(pixels, {
                                {8, 8, kRed, "plain: bottom-left corner"},
                                {23, 15, kRed, "plain: the corner block stretched to 16x8"},
                                {24, 10, kGrey, "plain: the bottom edge after the stretched corner"},
                                {24, 16, kOrange, "plain: the middle diagonally after it"},
                                {71, 8, kGreen, "plain: bottom-right"},
                                {8, 39, kBlue, "plain: top-left"},
                                {71, 39, kYellow, "plain: top-right"},
                                {72, 24, kBlack, "plain: nothing right of the quad"},
                            });
        DestroySingleObject(g_Texture);

        // Without non-power-of-two textures a 12x12 texture is stored at
        // 16x16 on the device; the quad shows its 12x12 data only, so the
        // red-green split (texel 6) lands in the quad's middle (pixel 40).
        // The data in the corner of a padded 16x16 image, drawn whole,
        // would split at 6/16 of the width (pixel 32).
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        const int savedNPOT = caps.npotSupport;
        caps.npotSupport = 0;
        g_Texture = MakeTexture(12, 12, [](int x, int) { return x < 6 ? kRed : kGreen; });
        ProcessCheck(g_Texture != nullptr && g_Texture->GetGLWidth() == 16 && g_Texture->GetDataWidth() == 12,
                     "padded: the device copy is 16 wide, the data 12");
        pixels = DrawIntoTarget(target, [] { DrawGUITexture(Rectf(8, 8, 64, 32), g_Texture, 0xFFFFFFFFu, nullptr); });
        // The device copy is resampled to its size: allow the blend a few
        // pixels either side of the split.
        auto mostly = [&](int x, int row, bool red) {
            const ColorRGBA32& p = pixels[size_t(row) * kTargetWidth + size_t(x)];
            const int want = red ? p.r : p.g, other = red ? p.g : p.r;
            if (want < 200 || other > 60)
                std::fprintf(stderr, "at %d,%d: %d %d %d\n", x, row, p.r, p.g, p.b);
            return want >= 200 && other <= 60;
        };
        ProcessCheck(mostly(9, 24, true), "padded: red at the left");
        ProcessCheck(mostly(34, 24, true), "padded: still red short of the middle (a drawn padding: green from 32)");
        ProcessCheck(mostly(46, 24, false), "padded: green after the middle");
        ProcessCheck(mostly(70, 38, false), "padded: green at the top right");
        caps.npotSupport = savedNPOT;
        DestroySingleObject(g_Texture);
        g_Texture = nullptr;
        DestroySingleObject(target);
        device.EndFrame();
        for (const LogCapture::Entry& entry : log.GetEntries())
            if (entry.logType == kLogTypeError || entry.logType == kLogTypeException || entry.logType == kLogTypeAssert)
                std::fprintf(stderr, "logged: %s\n", entry.message.c_str());
        ProcessCheck(log.GetCount() == 0, "drawing logs nothing");
        ProcessCheck(PlayerCleanup(true), "shutdown");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}
}

TEST(PlayerGUITexture, ScreenTexturesDrawThroughTheBuiltinGUIShader)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(DrawScreenTexturesInThePlayer()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
