#pragma once
// The graphics worker: owns the real device behind the device client, and
// replays the client's command stream on it in the order it was written, on
// its own thread "VelmoGfxDeviceWorker" or, without a thread, wherever it is
// driven. Proxies in the payloads are replaced by the real objects they hold.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/Threads/Semaphore.h"

class CommandStreamBuffer;
class GfxDevice;
class Thread;
class ThreadedDisplayList;

class GfxDeviceWorker
{
public:
    GfxDeviceWorker(int maxDepth, CommandStreamBuffer* mainStream);
    virtual ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    // Logs the unknown command and stops the process: the size of its
    // payload is unknown, so nothing after it can be read.
    virtual void CommandNotHandled(uint32_t lastCommand, uint32_t command, CommandStreamBuffer& stream);
    virtual int GetThreadProcessorMask() { return -1; }
    virtual int GetThreadPriority() { return 2; }
    // Runs commands until the quit command.
    virtual void Run();

    // Creates the real device for the renderer through the back-end factory,
    // installs it as the executing device and, when asked, starts the
    // thread. Null (nothing changed) when no device could be made.
    GfxDevice* Startup(int renderer, bool startThread, bool factoryHint);
    // Reads and runs exactly one command of the stream.
    void RunCommand(CommandStreamBuffer& stream);
    // Plays a list to its end on the calling thread.
    void CallDisplayList(ThreadedDisplayList* list);

    void WaitForSignal() { m_AckSemaphore.WaitForSignal(); }
    void WaitForPresent() { m_PresentSemaphore.WaitForSignal(); }
    // Returns once the worker has passed the fence.
    void WaitOnCPUFence(uint32_t fence);

    GfxDevice* GetRealDevice() const { return m_RealDevice; }
    Thread* GetThread() const { return m_Thread; }
    CommandStreamBuffer* GetCurrentStream() const { return m_CurrentStream; }
    int GetDepth() const { return m_Depth; }
    int32_t GetFencesPassed() const { return m_FencesPassed.load(std::memory_order_acquire); }
    int32_t GetLastPresented() const { return m_LastPresented.load(std::memory_order_acquire); }
    bool OwnsDevice() const { return m_OwnsDevice.load(std::memory_order_acquire); }
    bool HasQuit() const { return m_Quit.load(std::memory_order_acquire); }
    // Id of the last command any worker ran.
    static uint32_t GetLastCommand();

private:
    static void* ThreadEntry(void* self);
    void PushList(ThreadedDisplayList* list);
    void PopList();
    // How a command's read ends: released along with the commands after it,
    // or settled by the command itself (released at once, or a list stream
    // entered or left).
    enum ReadEnd
    {
        kReadLater,
        kReadDone,
    };
    bool InList() const { return m_Depth > 0; }
    // Runs one command: the table's regular ones through Replay, the others
    // through their Run handlers (GfxDeviceWorkerCommands.cpp).
    void Execute(uint32_t command, CommandStreamBuffer& stream);
    template<uint32_t Id>
    void Replay(GfxDevice& device, CommandStreamBuffer& stream);
#define GFX_COMMAND(...)
#define GFX_CUSTOM(Name, Id, ...) ReadEnd Run##Name(GfxDevice& device, CommandStreamBuffer& stream);
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"
    ReadEnd CreateSurfaceObject(GfxDevice& device, CommandStreamBuffer& stream, bool color);

    dynamic_array<uint8_t, kMemGfxThread> m_Scratch;
    dynamic_array<uint8_t, kMemGfxThread> m_BatchVertices; // of the dynamic-batch mesh being added
    Semaphore m_PresentSemaphore;
    Semaphore m_FenceSemaphore;
    Semaphore m_AckSemaphore;
    GfxDevice* m_RealDevice = nullptr;
    Thread* m_Thread = nullptr;
    CommandStreamBuffer* m_CurrentStream;
    CommandStreamBuffer* m_MainStream;
    CommandStreamBuffer** m_ListStreams;
    ThreadedDisplayList** m_ListStack;
    int32_t m_Depth = 0;
    int32_t m_MaxDepth;
    std::atomic<int32_t> m_FencesPassed{0};
    std::atomic<int32_t> m_LastPresented{0};
    std::atomic<bool> m_OwnsDevice{true};
    std::atomic<bool> m_Quit{false};
};
