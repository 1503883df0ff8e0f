#pragma once
// A device client over the recording fake device: created through
// CreateMainGfxDevice with the fake registered as the back end of renderer 11.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"

class ThreadedTestRig
{
public:
    typedef FakeGfxDevice* (*NewFake)(int renderer);

    // ringSize 0: the default ring. newFake makes a recording device of a
    // derived kind; null: a plain FakeGfxDevice.
    explicit ThreadedTestRig(uint32_t flags, uint32_t ringSize = 4096, int renderer = kGfxRendererOpenGLES3x,
                             NewFake newFake = nullptr);
    ~ThreadedTestRig();
    ThreadedTestRig(const ThreadedTestRig&) = delete;
    ThreadedTestRig& operator=(const ThreadedTestRig&) = delete;

    // The worker has run everything written so far.
    void Sync();

    GfxDevice* device = nullptr;
    GfxDeviceClient* client = nullptr;
    FakeGfxDevice* fake = nullptr; // the real device behind the client

    static GfxDevice* MakeFake(int renderer, uint32_t flags);
};
