// Display surfaces on Mesa (OpenGL ES through the host's EGL context): which
// buffers a rebuild makes, resolve and copy at present, screen shots at
// present (plain and super-sampled, written as PNG and read back with
// libpng), the store thread at shutdown (the second GPU API's surface:
// MetalDisplayTests).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Classes/ScreenManagerIPhone.h"
#include "Classes/Tests/DisplayTestDevice.h"
#include "Classes/Tests/DisplayTestReports.h"
#include "Classes/Tests/PNGTestReader.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Textures/Image.h"

namespace
{
// The fixture's device, for DrawTilePattern: the player services take it as a plain function,
// which cannot reach the fixture. Set in SetUp and cleared in TearDown.
GfxDevice* gDevice = nullptr;

// The process ID in the name keeps test processes running side by side off each other's files. The
// file itself is not created here.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

// The test's PNG writer (the engine's goes through the file system, which
// these tests do not start): RGB24 rows, last row in memory first.
bool WritePNG(const ImageReference& image, const char* path)
{
    if (image.GetFormat() != kTexFormatRGB24)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. Both structures and the file are
    // released here, and the caller sees an ordinary false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(image.GetWidth()), png_uint_32(image.GetHeight()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores the top row first while row 0 of the image is the bottom one, so a 384-row image
    // is written from row 383 down to 0.
    for (int y = image.GetHeight() - 1; y >= 0; --y)
        png_write_row(png, image.GetRowPtr(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last bytes, so a disk error that shows up only here still makes the
    // write fail.
    return std::fclose(file) == 0;
}

// A main display over a fresh OpenGL ES device of the host's context.
class DisplaySurfaceTest : public ::testing::Test
{
protected:
    // The order matters: the device exists before rendering is initialised, the screen manager
    // before a surface reports its size, and the screen's bounds are set before the view and
    // window copy them. The frame opened at the end is closed by TearDown.
    void SetUp() override
    {
        BeginDisplayTest();
        SetScreenshotPNGWriter(&WritePNG);
        device = CreateDisplayTestDevice();
        ASSERT_NE(device, nullptr);
        gDevice = device;
        // Installed before CreateScreenManager, which takes the manager from this factory.
        SetScreenManagerFactory([]() -> ScreenManager* { return new ScreenManagerIPhone; });
        CreateScreenManager();
        VelmoForceSelectedRenderingAPIForTests(apiOpenGLES3);
        InitRenderingGLES(3);
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        view = std::make_unique<UIView>(UIScreen::MainScreen().Bounds());
        window = std::make_unique<UIWindow>(UIScreen::MainScreen().Bounds());
        main = DisplayManager::Instance().MainDisplay();
        ASSERT_NE(main, nullptr);
        main->CreateWithWindowAndView(window.get(), view.get());
        main->InitRendering();
        device->BeginFrame();
    }
    // googletest calls this even after a failed assertion in SetUp, so the device may be null
    // here.
    void TearDown() override
    {
        if (device != nullptr)
        {
            device->EndFrame();
            // The displays go while the device still exists, because their surfaces hold buffers
            // that belong to it.
            DisplayManager::Destroy();
            DestroyDisplayTestDevice(device);
            gDevice = nullptr;
        }
        DestroyScreenManager();
        SetScreenManagerFactory(nullptr);
        SetGLESExtensionQuery(nullptr);
        SetScreenshotPNGWriter(nullptr);
        VelmoForceSelectedRenderingAPIForTests(apiNone);
        EndDisplayTest();
        ResetShellFlags();
    }
    VelmoDisplaySurfaceGLES& Surface() { return *main->SurfaceGLES(); }
    // Rebuilds the surface and then reports it to the engine, which takes over the new screen
    // size. A width and height of 0 stand for the layer's own size, so Recreate(0, 0, 0) gives a
    // 1024 x 768 target with the fixture's bounds.
    void Recreate(int samples, int width, int height, int srgb = 0, int noDepth = 0, int cache = 0)
    {
        main->RecreateSurface({samples, width, height, srgb, noDepth, cache});
        OnDisplaySurfaceRecreated(main->Surface());
    }
    // Clears the engine's colour surface (the frame's target).
    void ClearFrame(float r, float g, float b)
    {
        // Bound anew for each clear, because a rebuild can replace the buffers and a test may have
        // bound another target for reading.
        SetDisplayBackBuffer(Surface().engineColorBuffer, Surface().engineDepthBuffer);
        device->Clear(kGfxClearAll, ColorRGBAf(r, g, b, 1), 1.0f, 0);
    }
    // Four bytes per pixel in rows of systemWidth: with a width of 1024, pixel (10, 10) starts at
    // byte (10 * 1024 + 10) * 4 = 41000. Coordinates are those of the layer, not of a smaller
    // target, and are not range-checked.
    const uint8_t* LayerPixel(int x, int y) { return Surface().layer->contents.data() + (size_t(y) * Surface().systemWidth + x) * 4; }

    GfxDeviceGLES* device = nullptr;
    std::unique_ptr<UIView> view;
    std::unique_ptr<UIWindow> window;
    DisplayConnection* main = nullptr;
};
}

TEST_F(DisplaySurfaceTest, DrawableSizeTargetRendersStraightIntoTheLayer)
{
    Recreate(0, 0, 0);
    VelmoDisplaySurfaceGLES& s = Surface();
    EXPECT_EQ(s.systemWidth, 1024u);
    EXPECT_EQ(s.targetWidth, 1024u);
    EXPECT_EQ(s.targetFramebuffer, 0u) << "no intermediate target";
    EXPECT_EQ(s.targetColorTexture, 0u);
    EXPECT_EQ(s.msaaFramebuffer, 0u);
    EXPECT_NE(s.depthRenderbuffer, 0u);
    // The engine's colour buffer is the layer's own here, so there is no second system buffer to
    // copy into at present.
    EXPECT_EQ(s.systemColorBuffer, nullptr);
    EXPECT_EQ(s.engineColorBuffer->width, 1024);
    EXPECT_EQ(GetScreenManager().GetWidth(), 1024) << "the target size becomes the screen size";

    ClearFrame(0, 1, 0);
    main->Present();
    ASSERT_EQ(s.layer->presents, 1);
    EXPECT_EQ(LayerPixel(10, 10)[1], 255);
    EXPECT_EQ(LayerPixel(1000, 700)[0], 0);
    // An empty list means that no shell assertion fired during the rebuild or the present.
    EXPECT_TRUE(DisplayTestReports().empty());
}

// The window copies the main display's frame presented last, at the size it
// was presented at, and shows nothing before the first present.
TEST_F(DisplaySurfaceTest, WindowCopiesTheFramePresentedLast)
{
    Recreate(0, 0, 0);
    const WindowContentsSource source = GetWindowContentsSource();
    ASSERT_NE(source, nullptr) << "the display manager hands the window its frames";
    WindowContents contents;
    EXPECT_FALSE(source(contents)) << "nothing presented yet";
    // Two frames with red and green swapped: a source stuck on the first frame would pass with one
    // colour but fails on the second.
    const struct
    {
        float r, g;
    } frames[] = {{0, 1}, {1, 0}};
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.r);
        ClearFrame(frame.r, frame.g, 0);
        main->Present();
        ASSERT_TRUE(source(contents));
        ASSERT_EQ(contents.width, 1024);
        ASSERT_EQ(contents.height, 768);
        ASSERT_EQ(contents.rgba.size(), size_t(1024) * 768 * 4);
        // A pixel near the far corner, so that a copy with a wrong row length or a missing tail
        // shows up.
        EXPECT_EQ(contents.rgba[(size_t(700) * 1024 + 1000) * 4 + 0], uint8_t(frame.r * 255));
        EXPECT_EQ(contents.rgba[(size_t(700) * 1024 + 1000) * 4 + 1], uint8_t(frame.g * 255));
    }
    // A copy: the next present leaves it as it was.
    ClearFrame(0, 0, 1);
    main->Present();
    // Still the second frame's red, although the layer has been given a blue frame since.
    EXPECT_EQ(contents.rgba[2], 0);
    EXPECT_EQ(contents.rgba[0], 255);
}

TEST_F(DisplaySurfaceTest, ChangingOnlySRGBRebuildsNothing)
{
    Recreate(4, 512, 384);
    VelmoDisplaySurfaceGLES& s = Surface();
    // The GL names of the surface's buffers, compared as one list. Entry 1, the system colour
    // renderbuffer, is used again after the size change.
    const std::vector<uint32_t> before = {s.systemFramebuffer, s.systemColorRenderbuffer, s.targetFramebuffer,
                                          s.targetColorTexture, s.msaaFramebuffer, s.msaaColorRenderbuffer,
                                          s.depthRenderbuffer};
    RenderSurfaceBase* color = s.engineColorBuffer;
    // Same samples and size as before; only the fourth argument, srgb, differs.
    Recreate(4, 512, 384, 1);
    const std::vector<uint32_t> after = {s.systemFramebuffer, s.systemColorRenderbuffer, s.targetFramebuffer,
                                         s.targetColorTexture, s.msaaFramebuffer, s.msaaColorRenderbuffer,
                                         s.depthRenderbuffer};
    EXPECT_EQ(before, after);
    EXPECT_EQ(s.engineColorBuffer, color);
    EXPECT_EQ(s.srgb, 1) << "kept for the next rebuild";

    // A changed target size rebuilds target and depth, not the system side.
    Recreate(4, 256, 192, 1);
    EXPECT_EQ(s.systemColorRenderbuffer, before[1]);
    EXPECT_EQ(s.targetWidth, 256u);
}

// With 4 samples and a size other than the layer's, a frame passes through three buffers: the
// multisampled one it is drawn into, the target texture it is resolved into, and the layer's
// renderbuffer it is scaled into. The test looks at the last two.
TEST_F(DisplaySurfaceTest, MultisampledTargetResolvesThenCopiesIntoTheLayer)
{
    Recreate(4, 512, 384);
    VelmoDisplaySurfaceGLES& s = Surface();
    ASSERT_NE(s.msaaFramebuffer, 0u);
    ASSERT_NE(s.targetFramebuffer, 0u);
    ASSERT_NE(s.resolvedColorBuffer, nullptr);
    ASSERT_NE(s.systemColorBuffer, nullptr);
    EXPECT_EQ(s.engineColorBuffer->samples, 4);
    EXPECT_EQ(s.sampleCount, 4);

    ClearFrame(0, 0, 1);
    main->Present();
    // Resolved into the target texture (the read target of a screen shot) ...
    Image target(512, 384, kTexFormatRGBA32);
    // Reading goes through the resolved buffer because OpenGL ES does not read pixels from a
    // multisampled framebuffer.
    SetDisplayRenderTarget(s.resolvedColorBuffer, nullptr);
    ASSERT_TRUE(device->ReadbackImage(target, 0, 0, 512, 384, 0, 0));
    EXPECT_EQ(target.GetRowPtr(100)[4 * 100 + 2], 255);
    // ... then scaled into the layer's renderbuffer.
    EXPECT_EQ(LayerPixel(1023, 767)[2], 255);
    EXPECT_EQ(LayerPixel(0, 0)[2], 255);
    EXPECT_EQ(LayerPixel(500, 400)[1], 0);
}

TEST_F(DisplaySurfaceTest, ReleasingTheWrappedBuffersFreesTheirRecords)
{
    // This setup has both an engine and a system colour record, which gives the release two colour
    // records to free.
    Recreate(4, 512, 384);
    ASSERT_NE(Surface().engineColorBuffer, nullptr);
    ASSERT_NE(Surface().systemColorBuffer, nullptr);
    const BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(kMemGfxDevice);
    ASSERT_NE(allocator, nullptr);
    // Taken directly before the release, so that the difference comes from the release alone.
    const size_t before = allocator->GetAllocatedMemorySize();
    ReleaseWrappedBuffersGLES(&Surface());
    EXPECT_EQ(Surface().engineColorBuffer, nullptr);
    EXPECT_EQ(Surface().systemColorBuffer, nullptr);
    // Two colour records at least; kept records were never freed at shutdown.
    EXPECT_LE(allocator->GetAllocatedMemorySize() + 2 * sizeof(RenderSurfaceGLES), before);
}

TEST_F(DisplaySurfaceTest, TextureTargetKeepsItsIDAcrossRebuildsAndTheIDNamesTheCurrentTexture)
{
    // The device hands out the GL texture name in the form of a pointer, so it is cast back to a
    // number to compare it with the surface's name.
    auto nameOf = [this](TextureID id) { return uint32_t(uintptr_t(device->GetNativeTexturePointer(id))); };
    Recreate(0, 512, 384);
    ASSERT_NE(Surface().targetColorTexture, 0u);
    const TextureID id = Surface().engineColorBuffer->textureID;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(nameOf(id), Surface().targetColorTexture);

    // A new size forces a new texture. The engine's ID has to stay the same while the GL name
    // behind it follows, or whoever holds the ID would draw from a deleted texture.
    Recreate(0, 640, 480);
    ASSERT_NE(Surface().targetColorTexture, 0u);
    EXPECT_EQ(Surface().engineColorBuffer->textureID, id);
    EXPECT_EQ(nameOf(id), Surface().targetColorTexture);

    // The multisampled target's resolve texture is a second surface of its own ID.
    Recreate(4, 512, 384);
    ASSERT_NE(Surface().resolvedColorBuffer, nullptr);
    const TextureID resolved = Surface().resolvedColorBuffer->textureID;
    ASSERT_NE(resolved, 0u);
    EXPECT_NE(resolved, id);
    EXPECT_EQ(nameOf(resolved), Surface().targetColorTexture);
}

// The depth record itself still exists, so binding the back buffer gets a valid pointer; only its
// renderbuffer is 0.
TEST_F(DisplaySurfaceTest, WithoutDepthAndStencilTheDepthSurfaceIsEmpty)
{
    Recreate(0, 0, 0, 0, 1);
    EXPECT_EQ(Surface().depthRenderbuffer, 0u);
    ASSERT_NE(Surface().engineDepthBuffer, nullptr);
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(Surface().engineDepthBuffer)->renderbuffer, 0u);
}

TEST_F(DisplaySurfaceTest, OpenGLES2WithoutMultisampleExtensionStoresNoSamples)
{
    // The query is replaced before InitRenderingGLES, which is run again after each change so that
    // the shell's capabilities follow the new answers.
    SetGLESExtensionQuery([](const char* name) { return std::string(name) == "GL_OES_packed_depth_stencil"; });
    InitRenderingGLES(2);
    EXPECT_FALSE(DisplayMultisamplingSupported());
    EXPECT_FALSE(GLESDiscardSupported());
    // Four samples are asked for and 0 are stored, so code reading sampleCount sees what the
    // surface really has. The intermediate target remains because 512 x 384 is not the layer's
    // size.
    Recreate(4, 512, 384);
    EXPECT_EQ(Surface().sampleCount, 0);
    EXPECT_EQ(Surface().msaaFramebuffer, 0u);
    EXPECT_NE(Surface().targetFramebuffer, 0u);
    EXPECT_EQ(Surface().depthFormat, uint32_t(GL_DEPTH24_STENCIL8));

    SetGLESExtensionQuery([](const char*) { return false; });
    InitRenderingGLES(2);
    Recreate(0, 256, 192);
    EXPECT_EQ(Surface().depthFormat, uint32_t(GL_DEPTH_COMPONENT24)) << "24-bit depth only";

    // 4 is neither of the two accepted versions. The recording handler notes the failed assertion
    // and lets the test go on; a count of exactly one also shows that the steps before it reported
    // nothing.
    InitRenderingGLES(4);
    ASSERT_EQ(DisplayTestReports().size(), 1u);
    EXPECT_EQ(DisplayTestReports()[0], "api == apiOpenGLES2 || api == apiOpenGLES3");
}

TEST_F(DisplaySurfaceTest, TextureCacheTargetFallsBackToAPlainTextureWhenTheCacheFails)
{
    // The last argument asks for the texture cache. It brings an intermediate target even at the
    // layer's own size, where the target is otherwise left out.
    Recreate(0, 0, 0, 0, 0, 1);
    ASSERT_NE(Surface().cvTextureCache, nullptr) << "a target of the drawable size through the cache";
    EXPECT_NE(Surface().targetPixelBuffer, nullptr);
    EXPECT_EQ(Surface().targetColorTexture, GetGLTextureFromCVTextureCache(Surface().cvTextureCacheTexture));
    EXPECT_EQ(Surface().targetPixelBuffer->attributes.pixelFormat, uint32_t(kCVPixelFormatType_32BGRA));
    EXPECT_TRUE(Surface().targetPixelBuffer->attributes.openGLESCompatible);

    // Set directly before the rebuild, because it applies to the next cache creation.
    CVStandInFailNextCacheCreation();
    testing::internal::CaptureStdout();
    // The size changes as well, so that the target is rebuilt and a cache has to be created again.
    Recreate(0, 512, 384, 0, 0, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error at CVOpenGLESTextureCacheCreate: -6660"), std::string::npos) << printed;
    EXPECT_EQ(Surface().cvTextureCache, nullptr);
    EXPECT_NE(Surface().targetColorTexture, 0u) << "a plain texture";
    // A frame is presented through the fallback, since a texture name alone would not show that
    // the target can be drawn into and copied.
    ClearFrame(1, 0, 0);
    main->Present();
    EXPECT_EQ(LayerPixel(7, 7)[0], 255);
}

TEST_F(DisplaySurfaceTest, ResizeFollowsTheViewAndCamerasGetTheNewSize)
{
    Recreate(0, 0, 0);
    view->SetBounds(CGRect{0, 0, 768, 1024});
    // The arguments are the same as in the first call; what changed is the view, so the rebuild
    // must compare against the view's present size.
    Recreate(0, 0, 0);
    EXPECT_EQ(Surface().systemWidth, 768u);
    EXPECT_EQ(Surface().systemHeight, 1024u);
    EXPECT_EQ(Surface().layer->width, 768);
    EXPECT_EQ(GetScreenManager().GetHeight(), 1024);
    // Noted now and applied after the frame, so the clear below still draws at the old size and
    // Present shows it before the buffers are replaced.
    main->RequestRenderingResolution(384, 512);
    ClearFrame(1, 1, 0);
    main->Present();
    EXPECT_EQ(Surface().targetWidth, 384u) << "rebuilt at the end of present";
    EXPECT_NE(Surface().targetFramebuffer, 0u);
}

// --- Screen shots at present.

namespace
{
// Counts the calls of DrawTilePattern, so it has to be set to 0 before each request that relies on
// tile colours.
int gTile = 0;
// The frame's content: red = 60 x the tile number, the right half blue.
void DrawTilePattern(int)
{
    GfxDevice& device = *gDevice;
    const int width = GetScreenManager().GetWidth(), height = GetScreenManager().GetHeight();
    device.DisableScissor();
    device.Clear(kGfxClearAll, ColorRGBAf(float(gTile * 60) / 255.0f, 0, 0, 1), 1.0f, 0);
    RectInt right;
    right.x = width / 2;
    // Taken as the remainder, so an odd width leaves no column uncovered.
    right.width = width - width / 2;
    right.height = height;
    device.SetScissorRect(right);
    device.Clear(kGfxClearColor, ColorRGBAf(float(gTile * 60) / 255.0f, 0, 1, 1), 1.0f, 0);
    device.DisableScissor();
    ++gTile;
}
}

TEST_F(DisplaySurfaceTest, SuperSampledScreenshotInterleavesTheShiftedRenders)
{
    Recreate(4, 0, 0); // multisampled, the drawable's size: resolved into the layer
    Surface().allowScreenshot = 1;
    PlayerServices& services = GetPlayerServices();
    // Copied whole and put back after the store has finished, because the services are shared by
    // the process and later tests would otherwise draw the pattern.
    PlayerServices saved = services;
    services.renderCameras = &DrawTilePattern;
    gTile = 0;
    const std::string path = TempPath("SuperSampledScreenshot") + ".png";
    RequestScreenshot(path.c_str(), 2);
    // The frame on screen is black, so colours in the file can only come from the extra renders.
    ClearFrame(0, 0, 0);
    main->Present();
    // The file is written on the store thread; reading it before this returns could find it
    // missing or half written.
    WaitForScreenshotStore();
    services = saved;
    EXPECT_FALSE(IsScreenshotRequested());
    EXPECT_EQ(gTile, 4) << "n x n renders";

    PNGFile png;
    ASSERT_TRUE(ReadPNG(path, png));
    std::filesystem::remove(path);
    EXPECT_EQ(png.width, 2048);
    EXPECT_EQ(png.height, 1536);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB) << "no alpha";
    int wrong = 0;
    // Both steps are odd, so the sampled rows and columns alternate between even and odd and all
    // four tiles are met.
    for (int y = 0; y < png.height; y += 37)
    {
        const int imageRow = png.height - 1 - y; // bottom row first in the image
        for (int x = 0; x < png.width; x += 29)
        {
            // Each 2 x 2 block holds one pixel of each render. For x = 29, y = 0 the image row is
            // 1535, so the tile is 1 * 2 + 1 = 3 and red must be 180; 29 / 2 = 14 lies in the left
            // half, so blue must be 0.
            const int tile = (imageRow % 2) * 2 + (x % 2);
            const uint8_t* p = png.At(x, y);
            const int blue = x / 2 >= 512 ? 255 : 0;
            // One step of tolerance on red allows for rounding between the float clear colour and
            // 8 bits; green and blue are 0 or 255 and must match exactly.
            if (std::abs(p[0] - tile * 60) > 1 || p[1] != 0 || p[2] != blue)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(DisplaySurfaceTest, ScreenshotAtScreenSizeAndOnlyFromTheMainDisplay)
{
    Recreate(0, 512, 384);
    const std::string path = TempPath("PlainScreenshot") + ".png";
    RequestScreenshot(path.c_str(), 1);
    Surface().allowScreenshot = 0; // another display never takes it
    ClearFrame(0, 1, 0);
    main->Present();
    // The request stays pending after a present that may not take it, so the display that is
    // allowed to can still serve it.
    EXPECT_TRUE(IsScreenshotRequested());
    Surface().allowScreenshot = 1;
    main->Present();
    WaitForScreenshotStore();
    PNGFile png;
    ASSERT_TRUE(ReadPNG(path, png));
    std::filesystem::remove(path);
    // The file has the target's size, 512 x 384, and not the layer's 1024 x 768.
    EXPECT_EQ(png.width, 512);
    EXPECT_EQ(png.height, 384);
    EXPECT_EQ(png.At(3, 3)[1], 255);
}

// Uses no fixture, and so no display or device: the store takes a finished image, and the capture
// at the end relies on there being no device.
TEST(ScreenshotStore, WaitingEndsAfterTheFileIsWrittenAndFailuresAreLogged)
{
    // Static because the writer is a plain function pointer: a lambda converts to one only without
    // captures.
    static std::string written;
    SetScreenshotPNGWriter([](const ImageReference& image, const char* path) {
        // The delay makes a wait that returns too early visible: the string would still be empty
        // when it is compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        written = std::string(path) + " " + std::to_string(image.GetWidth()) + " " + std::to_string(image.GetFormat());
        return true;
    });
    // Handed over to the store, which outlives this call on its thread; the test does not delete
    // it.
    Image* image = new Image(8, 4, kTexFormatRGBA32);
    StoreScreenshotImage("slow.png", image);
    WaitForScreenshotStore();
    EXPECT_EQ(written, "slow.png 8 3") << "written completely, as RGB";
    WaitForScreenshotStore(); // none running: returns at once

    SetScreenshotPNGWriter(nullptr); // the engine's PNG writer
    LogCapture capture;
    // The folder is not created, so the writer cannot open the file, and the failure has to reach
    // the log from the store thread.
    StoreScreenshotImage((TempPath("NoSuchFolder") + "/shot.png").c_str(), new Image(8, 4, kTexFormatRGBA32));
    WaitForScreenshotStore();
    EXPECT_EQ(capture.CountContaining("Failed to store screen shot"), 1u);

    // Without a device nothing can be read back.
    RequestScreenshot("never.png", 1);
    CaptureRequestedScreenshot();
    // A failed capture drops its request too, so it is not tried again at the next present.
    EXPECT_FALSE(IsScreenshotRequested());
    EXPECT_EQ(capture.CountContaining("Failed to capture screen shot"), 1u);
}
