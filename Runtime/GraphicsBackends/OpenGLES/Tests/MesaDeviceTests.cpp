// The device on Mesa's OpenGL ES through the display stand-in's EGL context:
// creation and detection as the player gets them, and pixels read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
int s_API = 3;
int API() { return s_API; }

class MesaDevice : public ::testing::Test
{
protected:
    void Open(int selectedAPI)
    {
        s_API = selectedAPI;
        GfxHostServices services = {};
        services.getSelectedRenderingAPI = &API;
        SetGfxHostServices(&services);
        ResetGraphicsCapabilities();
        GetGLESOptions() = GLESOptions();
        GetGLESOptions().checkErrors = true;
        SetGLESDisplaySize(64, 64);
        device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            EXPECT_EQ(device->Api().GetErrorCount(), 0) << "GL reported errors";
            VELMO_DELETE(device, kMemGfxDevice);
        }
        GetGLESOptions() = GLESOptions();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }

    std::vector<uint8_t> ReadBack(int& width, int& height)
    {
        device->RenderTargets().ApplyPendingRenderTarget();
        width = device->RenderTargets().DefaultColor()->width;
        height = device->RenderTargets().DefaultColor()->height;
        width = width > 0 ? width : 64;
        height = height > 0 ? height : 64;
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        device->Api().BindFramebufferGL(1, device->RenderTargets().DefaultFramebuffer());
        device->Api().ReadPixelsGL(0, 0, width, height, pixels.data());
        return pixels;
    }

    GfxDeviceGLES* device = nullptr;
};

struct Expect
{
    int x, y;
    uint8_t rgba[4];
};

void ComparePixels(const std::vector<uint8_t>& pixels, int width, int height, const std::vector<Expect>& expected,
                   const char* name)
{
    bool ok = true;
    for (const Expect& e : expected)
    {
        const uint8_t* p = &pixels[(size_t(e.y) * width + e.x) * 4];
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(p[c]) - int(e.rgba[c])) > 2)
                ok = false;
        EXPECT_TRUE(ok) << name << " at " << e.x << "," << e.y << ": " << int(p[0]) << " " << int(p[1]) << " "
                        << int(p[2]) << " " << int(p[3]);
    }
    if (!ok)
        ADD_FAILURE() << "frame written to " << WriteFramePNG(pixels, width, height, name);
}
}

TEST_F(MesaDevice, CreationAtTheSelectedES3Level)
{
    LogCapture log;
    Open(3);
    ASSERT_NE(device, nullptr);
    const std::string console = log.GetConsoleText().c_str();
    EXPECT_EQ(device->GetDeviceLevel(), 2);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererOpenGLES3x);
    EXPECT_NE(console.find("GLES:     3\n"), std::string::npos) << console;
    EXPECT_NE(console.find("OPENGL LOG: Creating OpenGL ES 3.2 graphics device\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("GfxDevice: creating device client"), std::string::npos) << "the direct path logs nothing of a client";
    EXPECT_EQ(log.GetCount(), 0u) << "direct creation logs nothing";
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    EXPECT_EQ(caps.maxVertexAttributes, 11) << "Mesa reports 16";
    const GraphicsCapabilities& common = GetGraphicsCapabilities();
    for (int f : {10, 11, 12})
        EXPECT_TRUE(common.supportsTextureFormat[f]) << "DXT " << f;
    for (int f = 41; f <= 47; ++f)
        EXPECT_TRUE(common.supportsTextureFormat[f]) << "ETC2 " << f;
    for (int f = 48; f <= 59; ++f)
        EXPECT_TRUE(common.supportsTextureFormat[f]) << "ASTC " << f;
    for (int f = 30; f <= 33; ++f)
        EXPECT_FALSE(common.supportsTextureFormat[f]) << "PVRTC " << f;
    EXPECT_TRUE(common.supportsRenderTextureFormat[0]);
    EXPECT_NE(device->RenderTargets().DefaultFramebuffer(), 0u) << "the display's offscreen framebuffer is the default one";
}

// The start-up log names the extensions' count; the names themselves (over a
// hundred on Mesa), one a line, only with "-verbose" on the command line.
TEST_F(MesaDevice, StartUpLogCountsTheExtensionsAndListsThemOnRequest)
{
    static const char* const kPlain[] = {"MesaDeviceTests"};
    static const char* const kVerbose[] = {"MesaDeviceTests", "-verbose"};
    for (const bool listed : {false, true})
    {
        SCOPED_TRACE(listed ? "listed" : "counted");
        SetupCommandLine(listed ? 2 : 1, const_cast<const char**>(listed ? kVerbose : kPlain));
        LogCapture log;
        Open(3);
        ASSERT_NE(device, nullptr);
        const std::string console = log.GetConsoleText().c_str();
        const size_t countLine = console.find("Extensions: ");
        const size_t nameLine = console.find("\nGL_EXT_");
        if (listed)
        {
            EXPECT_EQ(countLine, std::string::npos) << console;
            EXPECT_NE(nameLine, std::string::npos) << console;
        }
        else
        {
            ASSERT_NE(countLine, std::string::npos) << console;
            EXPECT_GT(std::atoi(console.c_str() + countLine + 12), 20) << console;
            EXPECT_NE(console.find(" (-verbose lists them)\n", countLine), std::string::npos) << console;
            EXPECT_EQ(nameLine, std::string::npos) << console;
        }
        TearDown();
        device = nullptr;
    }
    SetupCommandLine(1, const_cast<const char**>(kPlain));
}

TEST_F(MesaDevice, NoSelectedAPIGivesLevelFour)
{
    Open(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceLevel(), 4);
}

TEST_F(MesaDevice, UnknownRendererGivesNothing)
{
    Open(3);
    ASSERT_NE(device, nullptr);
    VELMO_DELETE(device, kMemGfxDevice);
    device = nullptr;
    EXPECT_EQ(CreateGfxDeviceGLES(kGfxRendererNone), nullptr);
}

TEST_F(MesaDevice, ScissoredClearUnderMaskZeroBlend)
{
    Open(3);
    ASSERT_NE(device, nullptr);
    device->BeginFrame();
    device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    GfxBlendState nothing;
    nothing.targets[0].writeMask = 0;
    device->SetBlendState(device->CreateBlendState(nothing));
    device->SetScissorRect(RectInt{8, 8, 16, 16});
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    device->DisableScissor();
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadBack(width, height);
    ComparePixels(pixels, width, height,
                  {{10, 10, {0, 255, 0, 255}}, {23, 23, {0, 255, 0, 255}}, {4, 4, {255, 0, 0, 255}},
                   {30, 12, {255, 0, 0, 255}}, {63, 63, {255, 0, 0, 255}}},
                  "scissored-clear");
    device->EndFrame();
}

TEST_F(MesaDevice, BlitterDrawsATexture)
{
    Open(3);
    ASSERT_NE(device, nullptr);
    device->BeginFrame();
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, 2, texels, sizeof(texels), 2, 2, 4, 1, 0, 0, 0);
    device->BlitTexture(texture);
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadBack(width, height);
    // Rows are bottom first: texel row 0 is the bottom half.
    ComparePixels(pixels, width, height,
                  {{8, 8, {255, 0, 0, 255}}, {56, 8, {0, 255, 0, 255}}, {8, 56, {0, 0, 255, 255}},
                   {56, 56, {255, 255, 255, 255}}},
                  "blitter");
    device->DeleteTexture(texture);
    device->EndFrame();
}

TEST_F(MesaDevice, RenderTextureRoundTrip)
{
    Open(3);
    ASSERT_NE(device, nullptr);
    device->BeginFrame();
    const TextureID texture = device->CreateTextureID();
    RenderSurface* color = device->CreateRenderColorSurface(texture, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_EQ(color->flags & kSurfaceCreateFailed, 0u);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    RenderTargetSetup back;
    back.color[0] = device->RenderTargets().DefaultColor();
    back.colorCount = 1;
    device->SetRenderTargets(back);
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    device->BlitTexture(texture);
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadBack(width, height);
    ComparePixels(pixels, width, height, {{32, 32, {0, 0, 255, 255}}}, "render-texture");
    device->DestroyRenderSurface(color);
    device->EndFrame();
}
