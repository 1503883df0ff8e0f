#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/Logging/LogAssert.h"

GfxDevice* CreateMainGfxDevice(int renderer, uint32_t flags)
{
    return CreateMainGfxDeviceWithRing(renderer, flags, 0);
}

GfxDevice* CreateMainGfxDeviceWithRing(int renderer, uint32_t flags, uint32_t ringSize)
{
    if (flags & kGfxCreateDirect)
        return CreateGfxDeviceForRenderer(renderer, flags & kGfxCreateFactoryHint);
    if ((flags & kGfxCreateNoWait) != 0 && (flags & kGfxCreateClientOnly) == 0)
    {
        // Without a worker there is nobody to start the real device.
        ErrorString("GfxDevice: a device client that does not wait needs no real device (client only)");
        return nullptr;
    }
    const bool threaded = (flags & kGfxCreateThreaded) != 0;
    PrintfConsole("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
    GfxDeviceClient* client = VELMO_NEW(GfxDeviceClient, kMemGfxDevice)(threaded, flags, ringSize);
    if (flags & kGfxCreateClientOnly)
    {
        client->SetClientOnlyIdentity();
        return client;
    }
    const bool startThread = (flags & (kGfxCreateThreaded | kGfxCreateNoWorkerThread)) == kGfxCreateThreaded;
    GfxDevice* real = client->GetWorker()->Startup(renderer, startThread, (flags & kGfxCreateFactoryHint) != 0);
    if (real == nullptr)
    {
        VELMO_DELETE(client, kMemGfxDevice);
        return nullptr;
    }
    client->AttachRealDevice(real);
    client->AcquireThreadOwnership();
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(real))
        threadable->OnDeviceCreated();
    client->ReleaseThreadOwnership();
    return client;
}

void RegisterThreadedGfxDeviceCreator()
{
    SetGfxDeviceClientCreator(&CreateMainGfxDevice);
}
