#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"

namespace
{
FakeGfxDevice* s_LastFake = nullptr;
}

GfxDevice* ThreadedTestRig::MakeFake(int renderer, uint32_t)
{
    FakeGfxDevice* device = VELMO_NEW(FakeGfxDevice, kMemGfxDevice)(renderer);
    device->SetGenericDynamicVBO(true);
    s_LastFake = device;
    return device;
}

ThreadedTestRig::ThreadedTestRig(uint32_t flags, uint32_t ringSize, int renderer)
{
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeFake);
    s_LastFake = nullptr;
    device = CreateMainGfxDeviceWithRing(renderer, flags, ringSize);
    client = dynamic_cast<GfxDeviceClient*>(device);
    fake = s_LastFake;
}

ThreadedTestRig::~ThreadedTestRig()
{
    VELMO_DELETE(device, kMemGfxDevice);
    UnregisterGfxDeviceFactory(kGfxRendererOpenGLES3x);
}

void ThreadedTestRig::Sync()
{
    if (client == nullptr || client->GetWorker() == nullptr)
        return;
    if (client->GetWorker()->GetThread() == nullptr)
    {
        client->RunQueuedCommands();
        return;
    }
    const uint32_t fence = client->InsertCPUFence();
    client->WaitOnCPUFence(fence);
}
