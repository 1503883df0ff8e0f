/*
 * Brings up a GLES device for a test and takes it down again, either as a gtest fixture on a real
 * driver or as a plain object whose GL calls go to a recording stub. Both ways install the host
 * services and reset the global options before the device exists, and remove the services after it
 * is gone. The graphics capabilities are global too and are reset at both ends, so one test's
 * values do not reach the next.
 */
#pragma once
// Devices for the resource tests: one on Mesa's OpenGL ES 3 through the
// display stand-in (GL errors counted; a test names the errors it causes),
// and one over the recording stub with a driver profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"

namespace resource_test
{
inline int& SelectedAPI()
{
    // The host services take a plain function pointer, which can carry no state, so the answer is
    // kept in this static.
    static int api = 3;
    return api;
}
inline int AnswerSelectedAPI() { return SelectedAPI(); }

inline void InstallHostServices(int selectedAPI)
{
    SelectedAPI() = selectedAPI;
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &AnswerSelectedAPI;
    SetGfxHostServices(&services);
    ResetGraphicsCapabilities();
}

inline void RemoveHostServices()
{
    SetGfxHostServices(nullptr);
    ResetGraphicsCapabilities();
}
}

class MesaResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resource_test::InstallHostServices(3);
        GetGLESOptions() = GLESOptions();
        GetGLESOptions().checkErrors = true;
        SetGLESDisplaySize(64, 64);
        device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        ASSERT_NE(device, nullptr);
        savedCaps = GetGraphicsCapsGLES();
        device->BeginFrame();
    }
    void TearDown() override
    {
        // A failed assertion in SetUp skips the test body but still runs TearDown, so the device
        // may be null here.
        if (device != nullptr)
        {
            // Put back before the frame ends and the device goes, so a test may change the caps
            // without affecting its teardown.
            GetGraphicsCapsGLES() = savedCaps;
            device->EndFrame();
            // Compared for equality, so an announced error that does not occur fails the test as
            // well.
            EXPECT_EQ(device->Api().GetErrorCount(), expectedGLErrors) << "GL errors";
            VELMO_DELETE(device, kMemGfxDevice);
        }
        GetGLESOptions() = GLESOptions();
        resource_test::RemoveHostServices();
    }

    // RGBA8 pixels of the read framebuffer's rectangle, bottom row first.
    std::vector<uint8_t> ReadPixels(int x, int y, int width, int height)
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, width, height, pixels.data()));
        return pixels;
    }

    GfxDeviceGLES* device = nullptr;
    GraphicsCapsGLES savedCaps;
    int expectedGLErrors = 0;
};

// A device over the recording stub.
struct StubResourceDevice
{
    explicit StubResourceDevice(const DriverProfile& profile) : stub(profile)
    {
        resource_test::InstallHostServices(3);
        InstallStubGLESHost();
        saved = GetGLESOptions();
        GetGLESOptions() = GLESOptions();
        device = VELMO_NEW(GfxDeviceGLES, kMemGfxDevice)();
        const int level = profile.version.find("ES 2.") != std::string::npos ? 1 : 2;
        if (!device->Init(level))
        {
            VELMO_DELETE(device, kMemGfxDevice);
            // The constructor cannot report failure, so tests assert that this is not null before
            // they go on.
            device = nullptr;
        }
        // Drops the calls recorded during Init, so a test counts from zero.
        stub.Clear();
    }
    ~StubResourceDevice()
    {
        if (device != nullptr)
            VELMO_DELETE(device, kMemGfxDevice);
        GetGLESOptions() = saved;
        SetGLESHost(nullptr);
        resource_test::RemoveHostServices();
    }

    // Declared first and so destroyed last, after the destructor body has deleted the device that
    // records into it.
    RecordingGLStub stub;
    GLESOptions saved;
    GfxDeviceGLES* device = nullptr;
};

inline DriverProfile StubES3Profile(std::vector<std::string> extensions)
{
    DriverProfile p;
    p.version = "OpenGL ES 3.0 Stub";
    p.extensions = std::move(extensions);
    return p;
}

inline bool PixelNear(const uint8_t* p, const uint8_t (&expected)[4], int tolerance = 2)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(p[c]) - int(expected[c])) > tolerance)
            return false;
    return true;
}
