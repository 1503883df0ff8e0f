#include "Classes/Tests/DisplayTestDevice.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

namespace
{
// No encoder, command buffer or pass is left from an earlier device.
void ResetFrameContext()
{
    MetalContext& context = GetMetalContext();
    if (context.encoder != nullptr)
        context.encoder->EndEncoding();
    context.encoder = nullptr;
    context.pass = RenderPassStateMetal();
    context.commandBuffer = nullptr;
    context.frameNumber = 0;
}
}

GfxDeviceMetal* CreateDisplayTestDeviceMTL()
{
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
    SetMetalHostServices(nullptr);
    ResetGraphicsCapabilities();
}
