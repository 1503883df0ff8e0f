#include "Runtime/Player/PlayerGfxDevice.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Textures/RingTextureUploader.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
core_string s_UnsupportedMessage;

GfxDevice& Device()
{
    return GetGfxDevice();
}
}

void UploadAsyncResourcesForQuality()
{
    if (!HasMainThreadGfxDevice())
        return;
    // The quality defaults until the settings are loaded.
    int timeSliceMs = 2, bufferSizeMB = 4;
    if (QualitySettings* quality = GetQualitySettingsPtr())
    {
        timeSliceMs = quality->GetCurrent().asyncUploadTimeSlice;
        bufferSizeMB = quality->GetCurrent().asyncUploadBufferSize;
    }
    Device().AsyncResourceUpload(timeSliceMs, bufferSizeMB);
}

bool PlayerInitGfxDevice()
{
    if (HasMainThreadGfxDevice())
        return true;
    // The OpenGL ES back end serves renderers 8, 11 and 17 unless another
    // factory was registered for them first.
    RegisterGfxDeviceGLESFactories();
    RegisterGfxDeviceMetalFactory();
    const int renderer = RendererForRenderingAPI(GetGfxHostServices().getSelectedRenderingAPI());
    if (!HasGfxDeviceFactory(renderer))
        return true;
    // "-threadedGfxDevice": the device client records the calls and the
    // graphics worker thread runs them on the real device.
    uint32_t flags = 0;
    if (HasCommandLineArgument("threadedGfxDevice"))
    {
        RegisterThreadedGfxDeviceCreator();
        flags |= kGfxCreateWithClient;
    }
    // The back end names what failed; the caller says what it means for the start.
    return CreateGfxDevice(flags) != nullptr;
}

const char* GetGfxDeviceUnsupportedMessage()
{
    s_UnsupportedMessage.clear();
    if (HasMainThreadGfxDevice())
        s_UnsupportedMessage = CheckRequiredGraphicsAPI(GetGraphicsCapabilities());
    return s_UnsupportedMessage.c_str();
}

void PlayerCleanupGfxDevice()
{
    UnwireGraphicsDeviceServices();
    DestroyMainThreadGfxDevice();
    s_UnsupportedMessage = core_string();
}
