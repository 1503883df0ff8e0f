/*
 * Makes an OpenGL ES 3 device the main thread's and takes it down again. The host's API answer,
 * the reset capabilities and the display size are in place before the device is created.
 */
#include "Classes/Tests/DisplayTestDevice.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"

namespace
{
int AnswerOpenGLES3() { return 3; }
}

GfxDeviceGLES* CreateDisplayTestDevice()
{
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &AnswerOpenGLES3;
    SetGfxHostServices(&services);
    ResetGraphicsCapabilities();
    SetGLESDisplaySize(64, 64);
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    if (device != nullptr)
        SetMainThreadGfxDevice(device);
    return device;
}

void DestroyDisplayTestDevice(GfxDeviceGLES* device)
{
    // Unset before the deletion, so the thread keeps no pointer to a freed device.
    SetMainThreadGfxDevice(nullptr);
    VELMO_DELETE(device, kMemGfxDevice);
    SetGfxHostServices(nullptr);
    ResetGraphicsCapabilities();
}
