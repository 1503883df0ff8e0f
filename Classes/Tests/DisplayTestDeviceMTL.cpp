/*
 * Sets up and takes down the Metal device of the display tests. Both directions clear the shared
 * frame context first, so no open encoder or frame count passes from one device to the next.
 */
#include "Classes/Tests/DisplayTestDevice.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/GraphicsBackends/Metal/Tests/MetalTestFrameContext.h"

namespace
{
// No encoder, command buffer or pass is left from an earlier device, and
// frames count from the start.
void ResetFrameContext()
{
    EndMetalTestFrameContext();
    GetMetalContext().frameNumber = 0;
}
}

GfxDeviceMetal* CreateDisplayTestDeviceMTL()
{
    // Made once if missing; destroying the device leaves it in place.
    if (GetTextureIDMap() == nullptr)
        CreateTextureIDMap();
    ResetFrameContext();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal());
    if (device != nullptr)
    {
        SetMainThreadGfxDevice(device);
        SetExecutingGfxDevice(device);
    }
    return device;
}

void DestroyDisplayTestDeviceMTL(GfxDeviceMetal* device)
{
    ResetFrameContext();
    if (device != nullptr)
    {
        SetExecutingGfxDevice(nullptr);
        SetMainThreadGfxDevice(nullptr);
        VELMO_DELETE(device, kMemGfxDevice);
    }
    // Also runs for a null device, so the host's answers are cleared after a failed creation.
    SetMetalHostServices(nullptr);
    ResetGraphicsCapabilities();
}
