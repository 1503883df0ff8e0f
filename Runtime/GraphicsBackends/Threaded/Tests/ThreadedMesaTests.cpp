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

std::vector<uint8_t> DrawAndRead(uint32_t flags)
{
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &SelectedES3;
    SetGfxHostServices(&services);
    ResetGraphicsCapabilities();
    GetGLESOptions() = GLESOptions();
    SetGLESDisplaySize(64, 64);
    RegisterGfxDeviceGLESFactories();
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    GfxDevice* device = CreateMainGfxDevice(kGfxRendererOpenGLES3x, flags);
    EXPECT_NE(device, nullptr);
    if (device == nullptr)
        return pixels;
    if (GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device))
    {
        EXPECT_NE(client->GetWorker()->GetThread(), nullptr);
    }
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
    VELMO_DELETE(device, kMemGfxDevice);
    GetGLESOptions() = GLESOptions();
    SetGfxHostServices(nullptr);
    ResetGraphicsCapabilities();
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
}
