// A nine-slice screen texture over the golden scene's frame: the player runs
// the golden data in this process at 320x240 with capture frame rate 30 and
// no job workers (as the golden runs do) for three frames; the camera then
// renders the frame into a 320x240 target, and a 12x12 texture with 4-texel
// borders is drawn over it in pixel coordinates into a larger rectangle.
// The frame is read back, written as PNG beside the test output and
// compared with its committed reference; beside that, the borders keep their
// colours and pixel widths, the middle stretches the centre texels, and
// outside the rectangle the frame is the plain golden frame. Runs the whole
// engine in a process of its own. VELMO_UPDATE_GOLDEN=1 replaces the
// reference instead of comparing with it (never in CI).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "tools/GoldenCompare/GoldenCompare.h"

namespace
{
int g_GoldenOverlayFailures = 0;

void GoldenOverlayCheck(bool condition, const std::string& what)
{
    if (!condition)
    {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_GoldenOverlayFailures;
    }
}

const int kFrameWidth = 320;
const int kFrameHeight = 240;
const int kTolerance = 2;

// The overlay's rectangle in pixels, y down from the top, and the texture's
// border in texels (= pixels on screen).
const int kRectX = 56, kRectY = 40, kRectWidth = 150, kRectHeight = 90;
const int kBorder = 4;
const int kTextureSize = 12;

struct GoldenOverlayColour
{
    uint8_t r, g, b;
};
const GoldenOverlayColour kBottomLeft = {255, 0, 0};
const GoldenOverlayColour kBottomRight = {0, 255, 0};
const GoldenOverlayColour kTopLeft = {0, 0, 255};
const GoldenOverlayColour kTopRight = {255, 255, 0};
const GoldenOverlayColour kLeftEdge = {255, 255, 255};
const GoldenOverlayColour kRightEdge = {0, 0, 0};
const GoldenOverlayColour kTopEdge = {0, 255, 255};
const GoldenOverlayColour kBottomEdge = {255, 0, 255};
const GoldenOverlayColour kCentreLeft = {255, 128, 0};
const GoldenOverlayColour kCentreRight = {128, 0, 255};

// Texel (x, y), row 0 at the bottom: each corner, each edge and each half
// of the centre its own colour.
GoldenOverlayColour OverlayTexel(int x, int y)
{
    const bool left = x < kBorder, right = x >= kTextureSize - kBorder;
    const bool bottom = y < kBorder, top = y >= kTextureSize - kBorder;
    if (bottom)
        return left ? kBottomLeft : right ? kBottomRight : kBottomEdge;
    if (top)
        return left ? kTopLeft : right ? kTopRight : kTopEdge;
    if (left)
        return kLeftEdge;
    if (right)
        return kRightEdge;
    return x < kTextureSize / 2 ? kCentreLeft : kCentreRight;
}

template<class T>
T* NewGoldenOverlayObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

Texture2D* MakeOverlayTexture()
{
    Texture2D* texture = NewGoldenOverlayObject<Texture2D>();
    if (!texture->InitTexture(kTextureSize, kTextureSize, kTexFormatARGB32, 0))
        return nullptr;
    std::vector<ColorRGBA32> texels;
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
        {
            const GoldenOverlayColour c = OverlayTexel(x, y);
            texels.push_back(ColorRGBA32(c.r, c.g, c.b, 255));
        }
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    texture->SetFilterMode(0);
    texture->Apply(false, false);
    return texture;
}

// The current target read back as an RGBA image, top row first.
GoldenImage ReadFrame()
{
    GoldenImage image;
    Texture2D* copy = NewGoldenOverlayObject<Texture2D>();
    std::vector<ColorRGBA32> pixels(size_t(kFrameWidth) * kFrameHeight);
    if (copy->InitTexture(kFrameWidth, kFrameHeight, kTexFormatARGB32, 0))
    {
        copy->ReadPixels(0, 0, 0, kFrameWidth, kFrameHeight, 0, 0, false, false);
        copy->GetPixels32(0, pixels.data(), int(pixels.size()));
        image.width = kFrameWidth;
        image.height = kFrameHeight;
        image.channels = 4;
        image.rgba.resize(pixels.size() * 4);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
            {
                const ColorRGBA32& p = pixels[size_t(kFrameHeight - 1 - y) * kFrameWidth + size_t(x)];
                uint8_t* out = &image.rgba[(size_t(y) * kFrameWidth + size_t(x)) * 4];
                out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = 255;
            }
    }
    DestroySingleObject(copy);
    return image;
}

int Difference(const uint8_t* p, const GoldenOverlayColour& c)
{
    return std::max({std::abs(int(p[0]) - c.r), std::abs(int(p[1]) - c.g), std::abs(int(p[2]) - c.b)});
}

const uint8_t* PixelAt(const GoldenImage& image, int x, int y)
{
    return &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

// Every pixel of the block [x0, x1) x [y0, y1) (y down) within tolerance of
// the colour; the first one off is named.
void CheckBlock(const GoldenImage& frame, int x0, int y0, int x1, int y1, const GoldenOverlayColour& colour,
                const char* what)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = PixelAt(frame, x, y);
            if (Difference(p, colour) > kTolerance)
            {
                GoldenOverlayCheck(false, std::string(what) + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                                              " is " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                                              std::to_string(p[2]));
                return;
            }
        }
}

// The overlay's own checks, independent of the reference.
void CheckOverlay(const GoldenImage& frame, const GoldenImage& plain)
{
    const int left = kRectX, top = kRectY, right = kRectX + kRectWidth, bottom = kRectY + kRectHeight;
    const int middle = left + kRectWidth / 2;
    struct Block
    {
        int x0, y0, x1, y1;
        GoldenOverlayColour colour;
        const char* what;
    };
    const Block blocks[] = {
        // Corners: 4x4 pixels each, their colour right up to the next slice.
        {left, top, left + kBorder, top + kBorder, kTopLeft, "the top-left corner"},
        {right - kBorder, top, right, top + kBorder, kTopRight, "the top-right corner"},
        {left, bottom - kBorder, left + kBorder, bottom, kBottomLeft, "the bottom-left corner"},
        {right - kBorder, bottom - kBorder, right, bottom, kBottomRight, "the bottom-right corner"},
        // Edges: 4 pixels thick, stretched along the rectangle.
        {left + kBorder, top, right - kBorder, top + kBorder, kTopEdge, "the top edge"},
        {left + kBorder, bottom - kBorder, right - kBorder, bottom, kBottomEdge, "the bottom edge"},
        {left, top + kBorder, left + kBorder, bottom - kBorder, kLeftEdge, "the left edge"},
        {right - kBorder, top + kBorder, right, bottom - kBorder, kRightEdge, "the right edge"},
        // The middle: the centre's two halves, each stretched over half the
        // middle (a pixel of slack at the split).
        {left + kBorder, top + kBorder, middle - 1, bottom - kBorder, kCentreLeft, "the middle's left half"},
        {middle + 1, top + kBorder, right - kBorder, bottom - kBorder, kCentreRight, "the middle's right half"},
    };
    for (const Block& block : blocks)
        CheckBlock(frame, block.x0, block.y0, block.x1, block.y1, block.colour, block.what);

    // Outside the rectangle the overlay changed nothing: the plain frame.
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
        {
            if (x >= left && x < right && y >= top && y < bottom)
                continue;
            const uint8_t* p = PixelAt(frame, x, y);
            const uint8_t* q = PixelAt(plain, x, y);
            const GoldenOverlayColour want = {q[0], q[1], q[2]};
            if (Difference(p, want) > kTolerance)
            {
                GoldenOverlayCheck(false, "outside the rectangle pixel " + std::to_string(x) + "," + std::to_string(y) +
                                              " differs from the plain golden frame");
                return;
            }
        }
}

// Writes the frame beside the test output and compares it with the
// reference (or replaces the reference when asked to).
void CompareWithReference(const GoldenImage& frame)
{
    const std::string name = "golden-overlay-3";
    const std::filesystem::path outputDir = GOLDEN_OVERLAY_OUTPUT_DIR;
    std::error_code made;
    std::filesystem::create_directories(outputDir, made);
    const std::string written = (outputDir / (name + ".png")).string();
    const std::string difference = (outputDir / (name + "-difference.png")).string();
    const std::string reference = std::string(GOLDEN_REFERENCE_DIR) + "/" + name + ".png";
    std::error_code ignored;
    std::filesystem::remove(difference, ignored);
    std::string error;
    GoldenOverlayCheck(WriteGoldenPNG(written, frame, error), "the frame is written: " + error);
    if (const char* update = std::getenv("VELMO_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
    {
        std::error_code copied;
        std::filesystem::copy_file(written, reference, std::filesystem::copy_options::overwrite_existing, copied);
        GoldenOverlayCheck(!copied, "the reference " + reference + " is replaced");
        std::fprintf(stderr, "reference %s updated\n", reference.c_str());
        return;
    }
    const GoldenComparison comparison = CompareGoldenFrames(reference, written, kTolerance, difference);
    std::fprintf(stderr, "%s\n", comparison.message.c_str());
    GoldenOverlayCheck(comparison.passed, name + " differs from its reference (difference image " + difference + ")");
}

int DrawOverlayInThePlayer()
{
    // As the golden runs: one llvmpipe thread, no job workers, game time
    // fixed to the frame number.
    setenv("LP_NUM_THREADS", "1", 1);
    SetForcedProcessorCount(1);
    SetFirstLevelCaptureFramerate(30);
    RuntimeInitialize();
    // The data holds audio clips: audio runs as in the player, on the null output.
    RegisterAudioModule();
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    LogCapture log;
    const std::string bundle = std::filesystem::temp_directory_path().string() + "/GoldenOverlay." +
                               std::to_string(::getpid());
    // The built-in resources live in the application folder's data.
    std::filesystem::create_directories(bundle + "/Data");
    std::error_code copied;
    std::filesystem::copy_file(GOLDEN_BUILTIN_RESOURCES, bundle + "/Data/velmo default resources", copied);
    GoldenOverlayCheck(!copied, "the built-in resources are beside the application");
    GoldenOverlayCheck(PlayerInitEngineNoGraphics(GOLDEN_DATA_DIR, bundle.c_str()), "start-up without graphics");
    GoldenOverlayCheck(PlayerInitEngineGraphics(), "start-up with graphics");
    GoldenOverlayCheck(PlayerLoadFirstScene() == nullptr, "the golden scene loads");
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop(false, true, nullptr);

    dynamic_array<Camera*, kMemRenderer> cameras;
    GetRenderManager().GetAllCameras(cameras);
    GoldenOverlayCheck(HasMainThreadGfxDevice(), "an OpenGL ES device");
    GoldenOverlayCheck(cameras.size() == 1, "one camera");
    if (HasMainThreadGfxDevice() && cameras.size() == 1)
    {
        Camera& camera = *cameras[0];
        RenderTexture* target = NewGoldenOverlayObject<RenderTexture>();
        target->SetWidth(kFrameWidth);
        target->SetHeight(kFrameHeight);
        target->SetColorFormat(kRTFormatARGB32);
        target->SetDepthFormat(kDepthFormat24);
        target->InitializeAfterLoad(kAwakeCreated);
        camera.SetTargetTexture(target);
        camera.RenderFromScript(kRenderFlagSetTarget, nullptr, "");
        camera.SetTargetTexture(nullptr);

        GfxDevice& device = GetGfxDevice();
        RenderTexture* previous = RenderTexture::GetActive(0);
        GoldenOverlayCheck(RenderTexture::MakeCurrentTarget(target), "the frame becomes the target");
        const GoldenImage plain = ReadFrame();

        Texture2D* texture = MakeOverlayTexture();
        GoldenOverlayCheck(texture != nullptr, "the overlay texture is made");
        GoldenOverlayCheck(GetGUITextureMaterial() != nullptr, "the built-in GUI texture shader loads");
        if (texture != nullptr)
        {
            // Pixel coordinates, y down from the top.
            device.SetViewport(RectInt{0, 0, kFrameWidth, kFrameHeight});
            Matrix4x4f projection;
            projection.SetOrtho(0.0f, float(kFrameWidth), float(kFrameHeight), 0.0f, -1.0f, 100.0f);
            device.SetProjectionMatrix(projection);
            device.SetViewMatrix(Matrix4x4f::identity);
            device.SetWorldMatrix(Matrix4x4f::identity);
            DrawGUITexture(Rectf(float(kRectX), float(kRectY), float(kRectWidth), float(kRectHeight)), texture,
                           kBorder, kBorder, kBorder, kBorder, 0xFFFFFFFFu, nullptr);
        }
        const GoldenImage frame = ReadFrame();
        RenderTexture::MakeCurrentTarget(previous);

        GoldenOverlayCheck(frame.width == kFrameWidth && plain.width == kFrameWidth, "the frames read back");
        if (frame.width == kFrameWidth && plain.width == kFrameWidth)
        {
            // The camera's frame here is the player's golden frame.
            GoldenImage golden;
            std::string error;
            GoldenOverlayCheck(ReadGoldenPNG(std::string(GOLDEN_REFERENCE_DIR) + "/golden-2.png", golden, error), error);
            GoldenImage unused;
            const GoldenComparison same = CompareGoldenImages(golden, plain, kTolerance, unused);
            GoldenOverlayCheck(same.passed, "the camera's frame is the plain golden frame: " + same.message);
            if (same.passed)
                CheckOverlay(frame, golden);
            CompareWithReference(frame);
        }
        if (texture != nullptr)
            DestroySingleObject(texture);
        DestroySingleObject(target);
    }
    GoldenOverlayCheck(PlayerCleanup(true), "shutdown");
    for (const LogCapture::Entry& entry : log.GetEntries())
        if (entry.logType == kLogTypeError || entry.logType == kLogTypeException || entry.logType == kLogTypeAssert)
            GoldenOverlayCheck(false, std::string("logged: ") + entry.message.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(bundle, ignored);
    RuntimeCleanup();
    std::fprintf(stderr, g_GoldenOverlayFailures == 0 ? "OVERLAY OK\n" : "OVERLAY FAILED\n");
    return g_GoldenOverlayFailures == 0 ? 0 : 1;
}
} // namespace

TEST(GoldenOverlay, ANineSliceScreenTextureOverTheGoldenFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(DrawOverlayInThePlayer()), testing::ExitedWithCode(0), "OVERLAY OK");
}
