// The OpenGL ES device on Mesa behind the client and its worker thread: the
// worker takes the EGL context over, and the pixels equal those of the direct
// device for the same calls.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"
#include "Runtime/Math/Color.h"

namespace
{
int SelectedES3() { return 3; }

// The main-thread device on the Mesa display stand-in, for one test's time.
struct MesaDevice
{
    explicit MesaDevice(uint32_t flags)
    {
        services.getSelectedRenderingAPI = &SelectedES3;
        SetGfxHostServices(&services);
        ResetGraphicsCapabilities();
        GetGLESOptions() = GLESOptions();
        SetGLESDisplaySize(64, 64);
        RegisterGfxDeviceGLESFactories();
        device = CreateMainGfxDevice(kGfxRendererOpenGLES3x, flags);
        if (GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device))
        {
            EXPECT_NE(client->GetWorker()->GetThread(), nullptr);
        }
    }
    ~MesaDevice()
    {
        if (device != nullptr)
            VELMO_DELETE(device, kMemGfxDevice);
        GetGLESOptions() = GLESOptions();
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
    GfxHostServices services = {};
    GfxDevice* device = nullptr;
};

std::vector<uint8_t> DrawAndRead(uint32_t flags)
{
    MesaDevice mesa(flags);
    GfxDevice* device = mesa.device;
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    EXPECT_NE(device, nullptr);
    if (device == nullptr)
        return pixels;
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 64, 64});
    device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    device->SetScissorRect(RectInt{8, 8, 16, 16});
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    GfxBlendState additive;
    additive.targets[0].dstBlend = 1;
    device->SetBlendState(device->CreateBlendState(additive));
    device->SetScissorRect(RectInt{40, 40, 8, 8});
    device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    device->DisableScissor();
    EXPECT_TRUE(device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
    device->EndFrame();
    return pixels;
}

TEST(ThreadedMesa, WorkerThreadDrawsTheSamePixelsAsTheDirectDevice)
{
    const std::vector<uint8_t> direct = DrawAndRead(kGfxCreateDirect);
    const std::vector<uint8_t> threaded = DrawAndRead(kGfxCreateThreaded);
    EXPECT_EQ(threaded, direct);
    const uint8_t* green = &direct[(10 * 64 + 10) * 4];
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    const uint8_t* blue = &direct[(42 * 64 + 42) * 4];
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[1], 0);
    EXPECT_EQ(blue[2], 255);
}

// The context changes hands between the bind of a render texture and the
// next clear (the main thread takes the device mid-frame for the display's
// buffers): the clear must still land in the render texture, though the
// display binds a framebuffer of its own when it makes the context current.
TEST(ThreadedMesa, HandOverBetweenBindAndClearKeepsTheRenderTarget)
{
    for (const uint32_t flags : {uint32_t(kGfxCreateDirect), uint32_t(kGfxCreateThreaded)})
    {
        SCOPED_TRACE(flags == kGfxCreateDirect ? "direct" : "threaded");
        MesaDevice mesa(flags);
        GfxDevice* device = mesa.device;
        ASSERT_NE(device, nullptr);
        device->BeginFrame();
        RenderSurface* color = device->CreateRenderColorSurface(device->CreateTextureID(), 32, 32, 1, 1, 2, 0, 0);
        ASSERT_EQ(color->flags & kSurfaceCreateFailed, 0u);
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 32, 32});
        device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
        if (flags == kGfxCreateThreaded)
        {
            // The main thread takes the context from the worker and gives it back.
            device->AcquireThreadOwnership();
            device->ReleaseThreadOwnership();
        }
        else
        {
            // The context goes away from this thread and comes back.
            device->ReleaseThreadOwnership();
            device->AcquireThreadOwnership();
        }
        device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        std::vector<uint8_t> pixels(32 * 32 * 4, 0);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, 32, 32, pixels.data()));
        for (const int at : {0, 16 * 32 + 16, 32 * 32 - 1})
        {
            EXPECT_EQ(pixels[size_t(at) * 4 + 0], 0) << "pixel " << at;
            EXPECT_EQ(pixels[size_t(at) * 4 + 1], 255) << "pixel " << at;
        }
        device->EndFrame();
        device->DestroyRenderSurface(color);
    }
}
}
