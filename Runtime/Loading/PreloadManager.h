#pragma once
// The loading thread ("VelmoPreload") and the operations it runs.
//
// Operations are queued from the main thread. The loading thread takes them
// one at a time, highest priority first (the earliest queued among equals),
// moves each to the integration queue and runs its Perform. The main thread
// integrates them strictly in the order taken, once per frame within a time
// budget (2, 4, 10, 4, 50 ms for the loading thread's priorities 0-4, 4 ms
// otherwise): the front operation holds back all later ones until it may be
// integrated.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

class PreloadManagerOperation : public AsyncOperation
{
public:
    enum State : int32_t
    {
        kQueued = 0,
        kPerformed = 1, // the loading thread's part is done; waiting for integration
        kDone = 2,
    };

    // State 0, priority 0, progress 0, reference count 1.
    explicit PreloadManagerOperation(MemoryLabel label);

    bool IsDone() const override { return GetState() == kDone; }
    float GetProgress() const override { return m_Progress.load(std::memory_order_relaxed); }
    int GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    // Loading thread: the work.
    virtual void Perform() = 0;
    // Main thread: whether it may be integrated now, with the milliseconds
    // left of this frame's budget.
    virtual bool CanIntegrate(int remainingMilliseconds)
    {
        (void)remainingMilliseconds;
        return true;
    }
    // Main thread: the finishing work.
    virtual void IntegrateMainThread() {}
    // True makes the next frame complete every queued operation at once.
    virtual bool MustCompleteNextFrame() const { return false; }
    // False makes the loading thread wait, after performing this operation,
    // until the main thread has integrated it.
    virtual bool AllowParallelExecution() const { return true; }

    int GetState() const { return m_State.load(std::memory_order_seq_cst); }
    // Written behind a full barrier: a reader that sees the state also sees
    // the results.
    void SetState(State state) { m_State.store(state, std::memory_order_seq_cst); }
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_relaxed); }

protected:
    // Written by the loading thread, read by scripts.
    std::atomic<float> m_Progress{0.0f};

private:
    std::atomic<int32_t> m_State{kQueued};
    std::atomic<int32_t> m_Priority{0};
};

class PreloadManager
{
public:
    enum IntegrateFlags
    {
        kShuttingDown = 1,
        kCompletingAll = 2,
    };

    // The thread is not started until there is work.
    PreloadManager();
    // Stops first.
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Main thread: takes a reference and wakes the loading thread.
    void Enqueue(PreloadManagerOperation* operation);
    // Main thread, once per frame: completes everything when an operation
    // asks for it, else integrates within the budget.
    void Update();
    // Main thread: blocks until every queued operation is performed and
    // integrated, activation or not.
    void CompleteAll();
    bool HasWork();
    // Main thread: ends the thread. Performed operations are integrated
    // (activation or not); operations never taken are released with their
    // completion callbacks cancelled.
    void Stop();

    // Integrates the front operation when it may be; false otherwise.
    bool IntegrateOne(int flags, int remainingMilliseconds);
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    void SetThreadPriority(int priority) { m_Thread.SetPriority(priority); }
    // Milliseconds a frame may integrate for at the loading thread's priority.
    static int GetIntegrationBudget(int threadPriority);
    // Pinned runs: each frame waits for the loading thread to finish what it
    // was given before integrating, without a time budget, so a load takes
    // the same frames on any machine. Off by default.
    static void SetAwaitsLoadingThread(bool awaits);
    static bool AwaitsLoadingThread();

private:
    void EnsureThread(bool block);
    // Blocks until every queued operation is performed, or the loading
    // thread waits for the integration of one that runs alone.
    void WaitForLoadingThreadIdle();
    static void* ThreadEntry(void* self);
    void Run();
    void PerformNext();
    PreloadManagerOperation* TakeNext();

    Thread m_Thread;
    Semaphore m_WorkSemaphore;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueLock;
    dynamic_array<PreloadManagerOperation*, kMemManager> m_Pending;
    dynamic_array<PreloadManagerOperation*, kMemManager> m_Integration;
    void* m_ScriptDomain = nullptr;
};

// Made on first use; the thread starts with the first work.
PreloadManager& GetPreloadManager();
// Player shutdown: stops the manager when it exists / stops and destroys it.
void StopPreloadManager();
void DestroyPreloadManager();
