/*
 * Builds a threaded or direct device over a fake back end and lets a test wait until its commands
 * have run. The factory is a plain function pointer, so file-level variables carry the chosen
 * maker in and the created fake out.
 */
#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"

namespace
{
FakeGfxDevice* s_LastFake = nullptr;
ThreadedTestRig::NewFake s_NewFake = nullptr;
}

GfxDevice* ThreadedTestRig::MakeFake(int renderer, uint32_t)
{
    FakeGfxDevice* device =
        s_NewFake != nullptr ? s_NewFake(renderer) : VELMO_NEW(FakeGfxDevice, kMemGfxDevice)(renderer);
    device->SetGenericDynamicVBO(true);
    s_LastFake = device;
    return device;
}

ThreadedTestRig::ThreadedTestRig(uint32_t flags, uint32_t ringSize, int renderer, NewFake newFake)
{
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeFake);
    // Cleared so that fake stays null if creation never reaches the factory.
    s_LastFake = nullptr;
    s_NewFake = newFake;
    device = CreateMainGfxDeviceWithRing(renderer, flags, ringSize);
    s_NewFake = nullptr;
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
    // A direct device has no client and queues nothing.
    if (client == nullptr || client->GetWorker() == nullptr)
        return;
    if (client->GetWorker()->GetThread() == nullptr)
    {
        client->RunQueuedCommands();
        return;
    }
    // The fence is queued behind everything written so far, so passing it means those commands
    // have run.
    const uint32_t fence = client->InsertCPUFence();
    client->WaitOnCPUFence(fence);
}
