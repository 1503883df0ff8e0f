/*
 * Owns the real device and runs the loop that plays commands on it. Startup creates the device and
 * can start a thread, which takes over the API context and enters Run; the loop there feeds
 * m_CurrentStream to RunCommand until the quit command sets m_Quit. Display lists form a stack:
 * PushList points m_CurrentStream at a list's bytes and PopList goes back to the enclosing list or
 * the main stream, so the loop itself needs no case for lists.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"

#include <cstdlib>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDisplayList.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/CommandStreamBuffer.h"
#include "Runtime/Threads/Thread.h"

using namespace ThreadedStream;

namespace
{
constexpr uint32_t kPrefetchDistance = 1024;
std::atomic<uint32_t> s_LastCommand{0};
}

uint32_t GfxDeviceWorker::GetLastCommand() { return s_LastCommand.load(std::memory_order_relaxed); }

GfxDeviceWorker::GfxDeviceWorker(int maxDepth, CommandStreamBuffer* mainStream)
    : m_CurrentStream(mainStream)
    , m_MainStream(mainStream)
    , m_MaxDepth(maxDepth)
{
    m_ListStreams = static_cast<CommandStreamBuffer**>(
        VELMO_MALLOC(kMemGfxThread, sizeof(CommandStreamBuffer*) * size_t(maxDepth)));
    m_ListStack = static_cast<ThreadedDisplayList**>(
        VELMO_MALLOC(kMemGfxThread, sizeof(ThreadedDisplayList*) * size_t(maxDepth)));
    for (int i = 0; i < maxDepth; ++i)
    {
        m_ListStreams[i] = VELMO_NEW(CommandStreamBuffer, kMemGfxThread)();
        m_ListStack[i] = nullptr;
    }
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_Thread != nullptr)
    {
        // Run's loop ends only once m_Quit is set, so the quit command has to be in the stream
        // before this wait.
        m_Thread->WaitForExit(true);
        VELMO_DELETE(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
    }
    if (m_RealDevice != nullptr)
    {
        SetExecutingGfxDeviceThread();
        // RunQuit gave the context up on the worker thread; this thread has to own it before it
        // destroys the device.
        m_RealDevice->AcquireThreadOwnership();
        DestroyExecutingGfxDevice();
        m_RealDevice = nullptr;
    }
    for (int i = 0; i < m_MaxDepth; ++i)
        VELMO_DELETE(m_ListStreams[i], kMemGfxThread);
    VELMO_FREE(kMemGfxThread, m_ListStreams);
    VELMO_FREE(kMemGfxThread, m_ListStack);
}

GfxDevice* GfxDeviceWorker::Startup(int renderer, bool startThread, bool factoryHint)
{
    GfxDevice* device = CreateGfxDeviceForRenderer(renderer, factoryHint ? kGfxCreateFactoryHint : 0u);
    if (device == nullptr)
        return nullptr;
    m_RealDevice = device;
    SetExecutingGfxDevice(device);
    if (startThread)
    {
        m_Thread = VELMO_NEW(Thread, kMemGfxThread)();
        m_Thread->SetName("VelmoGfxDeviceWorker");
        // The creating thread lets the API context go; the worker takes it.
        device->ReleaseThreadOwnership();
        m_Thread->Run(&GfxDeviceWorker::ThreadEntry, this, 0, GetThreadProcessorMask());
        m_Thread->SetPriority(GetThreadPriority());
    }
    return device;
}

void* GfxDeviceWorker::ThreadEntry(void* self)
{
    GfxDeviceWorker& worker = *static_cast<GfxDeviceWorker*>(self);
    worker.m_RealDevice->AcquireThreadOwnership();
    SetExecutingGfxDeviceThread();
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(worker.m_RealDevice))
        threadable->OnDeviceCreated();
    worker.Run();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    while (!m_Quit.load(std::memory_order_acquire))
        RunCommand(*m_CurrentStream);
}

void GfxDeviceWorker::CommandNotHandled(uint32_t lastCommand, uint32_t command, CommandStreamBuffer&)
{
    // The payload's size is unknown, so nothing after it can be read.
    FatalErrorStringFormat("Gfx command not handled: %d (Last command: %d)", int(command), int(lastCommand));
    std::abort();
}

void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    // The unsigned difference is read as signed, so the test survives wrap-around: fence 2 with
    // 0xFFFFFFFF passed gives 3 and waits, fence 5 with 7 passed gives -2 and returns. The loop
    // tests again after each signal, as it may belong to an earlier fence.
    while (int32_t(fence - uint32_t(GetFencesPassed())) > 0)
        m_FenceSemaphore.WaitForSignal();
}

void GfxDeviceWorker::PushList(ThreadedDisplayList* list)
{
    // Writes the slot at m_Depth unchecked, so callers compare m_Depth with m_MaxDepth first. The
    // stack takes over one reference to the list, which PopList drops.
    m_ListStack[m_Depth] = list;
    CommandStreamBuffer* stream = m_ListStreams[m_Depth];
    stream->CreateReadOnly(list->GetData(), list->GetSize());
    m_CurrentStream = stream;
    ++m_Depth;
}

void GfxDeviceWorker::PopList()
{
    if (m_Depth == 0)
        return;
    --m_Depth;
    if (ThreadedDisplayList* list = m_ListStack[m_Depth])
    {
        ThreadSharedObject::Release(list, kMemGfxDevice);
        m_ListStack[m_Depth] = nullptr;
    }
    // Going from depth 2 to 1 resumes m_ListStreams[0]; going from 1 to 0 resumes the main stream
    // where it stopped.
    m_CurrentStream = m_Depth >= 1 ? m_ListStreams[m_Depth - 1] : m_MainStream;
}

void GfxDeviceWorker::CallDisplayList(ThreadedDisplayList* list)
{
    if (list == nullptr)
        return;
    if (m_Depth >= m_MaxDepth)
    {
        ErrorStringFormat("Display lists nested deeper than %d levels are not played", m_MaxDepth);
        return;
    }
    // PopList releases a reference when the list ends; taking one here leaves the caller's own
    // reference untouched.
    list->Retain();
    PushList(list);
    while (m_Depth > 0 && !HasQuit())
        RunCommand(*m_CurrentStream);
}

void GfxDeviceWorker::RunCommand(CommandStreamBuffer& stream)
{
    // About ten commands ahead: a frame's stream is read once, in order.
    stream.PrefetchRead(kPrefetchDistance);
    const uint32_t command = Get<uint32_t>(stream);
    if (!IsGfxCommand(command))
    {
        CommandNotHandled(GetLastCommand(), command, stream);
        // Reached only when an override of CommandNotHandled returns, since the one here aborts.
        s_LastCommand.store(command, std::memory_order_relaxed);
        return;
    }
    Execute(command, stream);
    s_LastCommand.store(command, std::memory_order_relaxed);
}
