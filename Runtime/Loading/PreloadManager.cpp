/*
 * Passes operations from the main thread to a loading thread and back through two arrays,
 * m_Pending and m_Integration, both guarded by m_QueueLock. Enqueue takes a reference and signals
 * m_WorkSemaphore; PerformNext moves one operation across and performs it; IntegrateOne finishes
 * it on the main thread and gives the reference back. Setting kPerformed is the hand-over, after
 * which the loading thread leaves the operation alone. Update, CompleteAll and Stop differ mainly
 * in how long they keep calling IntegrateOne and what they let it skip.
 */
#include "Runtime/Loading/PreloadManager.h"

#include <climits>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Base/GlobalEventCallbacks.h"

namespace
{
PreloadManager* gPreloadManager = nullptr;
// Relaxed access is enough, as the flag stands alone and publishes no other data.
std::atomic<bool> gAwaitsLoadingThread{false};

const size_t kLoadingThreadTempAllocatorSize = 256 * 1024;
#if defined(VELMO_SANITIZE)
// Sanitizer instrumentation multiplies stack use.
const uint32_t kLoadingThreadStackSize = 1024 * 1024;
#else
const uint32_t kLoadingThreadStackSize = 128 * 1024;
#endif

double MillisecondsSince(uint64_t startTicks)
{
    return static_cast<double>(TicksToNanoseconds(GetCurrentTicks() - startTicks)) / 1.0e6;
}
}

PreloadManagerOperation::PreloadManagerOperation(MemoryLabel label)
    : AsyncOperation(label)
{
}

PreloadManager::PreloadManager()
{
    m_Thread.SetName("VelmoPreload");
    m_Thread.SetPriority(Thread::kBelowNormalPriority);
}

PreloadManager::~PreloadManager()
{
    Stop();
}

int PreloadManager::GetIntegrationBudget(int threadPriority)
{
    static const int kBudgets[] = {2, 4, 10, 4, 50};
    return threadPriority >= 0 && threadPriority <= 4 ? kBudgets[threadPriority] : 4;
}

void PreloadManager::SetAwaitsLoadingThread(bool awaits)
{
    gAwaitsLoadingThread.store(awaits, std::memory_order_relaxed);
}

bool PreloadManager::AwaitsLoadingThread()
{
    return gAwaitsLoadingThread.load(std::memory_order_relaxed);
}

void PreloadManager::Enqueue(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    // The reference is taken before the loading thread can see the operation. The semaphore gets
    // one count per operation, and counts given before the thread runs wait for it.
    Mutex::AutoLock lock(m_QueueLock);
    RetainAsyncOperation(operation);
    m_Pending.push_back(operation);
    m_WorkSemaphore.Signal();
}

bool PreloadManager::HasWork()
{
    Mutex::AutoLock lock(m_QueueLock);
    return !m_Pending.empty() || !m_Integration.empty();
}

// Starts the thread when there is something pending. Passing block as true prevents that, which
// Stop relies on: otherwise its own calls of IntegrateOne could start the thread again.
void PreloadManager::EnsureThread(bool block)
{
    if (block || m_Thread.IsRunning())
        return;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Pending.empty())
            return;
    }
    LoadingHooks& hooks = GetLoadingHooks();
    // Captured before the thread starts, because Run reads m_ScriptDomain as soon as it begins. It
    // may be null, in which case the thread is not attached.
    m_ScriptDomain = hooks.captureScriptDomain != nullptr ? hooks.captureScriptDomain() : nullptr;
    m_Thread.Run(&PreloadManager::ThreadEntry, this, kLoadingThreadStackSize);
}

void* PreloadManager::ThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

void PreloadManager::Run()
{
    MemoryManager::SetThreadTempAllocatorSize(kLoadingThreadTempAllocatorSize);
    LoadingHooks& hooks = GetLoadingHooks();
    if (hooks.attachThreadToScriptDomain != nullptr && m_ScriptDomain != nullptr)
        hooks.attachThreadToScriptDomain(m_ScriptDomain);
    m_ScriptDomain = nullptr;
    for (;;)
    {
        m_WorkSemaphore.WaitForSignal();
        GetGlobalEventCallbacks().loadingThreadWokeUp.Invoke();
        // Tested after each wake-up and before any work is taken, so operations still pending at
        // shutdown are left for Stop to cancel.
        if (m_Thread.IsQuitSignaled())
        {
            if (hooks.detachThreadFromScriptDomain != nullptr)
                hooks.detachThreadFromScriptDomain();
            return;
        }
        PerformNext();
        MemoryManager::ThreadFrameMaintenance();
    }
}

PreloadManagerOperation* PreloadManager::TakeNext()
{
    Mutex::AutoLock lock(m_QueueLock);
    if (m_Pending.empty())
        return nullptr;
    // The strict comparison keeps the earliest among equals: priorities 1, 3, 3 pick index 1.
    size_t best = 0;
    for (size_t i = 1; i < m_Pending.size(); ++i)
    {
        if (m_Pending[i]->GetPriority() > m_Pending[best]->GetPriority())
            best = i;
    }
    PreloadManagerOperation* operation = m_Pending[best];
    // Both moves happen under one lock, so HasWork cannot run in between and find the operation in
    // neither array.
    m_Pending.erase(m_Pending.begin() + static_cast<ptrdiff_t>(best));
    m_Integration.push_back(operation);
    return operation;
}

void PreloadManager::PerformNext()
{
    PreloadManagerOperation* operation = TakeNext();
    if (operation == nullptr)
        return;
    operation->Perform();
    const bool parallel = operation->AllowParallelExecution();
    // From here the main thread may integrate and release the operation: it
    // is not touched again.
    operation->SetState(PreloadManagerOperation::kPerformed);
    // Matched by the one Signal in IntegrateOne. AllowParallelExecution is asked on both sides and
    // has to answer the same each time, or a count would be missing or left over.
    if (!parallel)
        m_IntegrationSemaphore.WaitForSignal();
}

// Tries the front operation once. False means that nothing was integrated, either because the
// queue is empty or because the front one has to wait; callers simply try again later.
bool PreloadManager::IntegrateOne(int flags, int remainingMilliseconds)
{
    EnsureThread((flags & kShuttingDown) != 0);
    LoadingHooks& hooks = GetLoadingHooks();
    if (hooks.asyncUploadTimeSlice != nullptr)
        hooks.asyncUploadTimeSlice();
    if (hooks.proceduralMaterialsHaveWork != nullptr && hooks.updateProceduralMaterials != nullptr && hooks.proceduralMaterialsHaveWork())
        hooks.updateProceduralMaterials((flags & kShuttingDown) != 0);

    PreloadManagerOperation* operation;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Integration.empty())
            return false;
        operation = m_Integration.front();
    }
    // Read before CanIntegrate: a performed state seen here means everything
    // the loading thread produced is visible to CanIntegrate.
    const int state = operation->GetState();
    // Also asked while the operation is still being performed, so an override has to cope with
    // unfinished results.
    if (!operation->CanIntegrate(remainingMilliseconds))
        return false;
    const bool allowActivation = operation->GetAllowSceneActivation();
    // Shutting down or completing all overrides a withheld activation, but neither the performed
    // state nor a refusal by CanIntegrate.
    const bool forced = (flags & (kShuttingDown | kCompletingAll)) != 0;
    if (state != PreloadManagerOperation::kPerformed || !(forced || allowActivation))
        return false;
    {
        Mutex::AutoLock lock(m_QueueLock);
        // Still the operation read above: the loading thread only appends at the back, and removal
        // happens only here on the main thread.
        m_Integration.erase(m_Integration.begin());
    }
    operation->IntegrateMainThread();
    // Signalled after the integration, so the loading thread starts nothing new while an operation
    // that runs alone is being finished.
    if (!operation->AllowParallelExecution())
        m_IntegrationSemaphore.Signal();
    // Done is set before the callback, which therefore sees IsDone as true. The release comes last
    // because it may free the operation.
    operation->SetState(PreloadManagerOperation::kDone);
    operation->InvokeCompletionCallback();
    ReleaseAsyncOperation(operation);
    return true;
}

void PreloadManager::WaitForLoadingThreadIdle()
{
    EnsureThread(false);
    for (;;)
    {
        {
            Mutex::AutoLock lock(m_QueueLock);
            bool idle = true;
            bool heldBack = false;
            for (PreloadManagerOperation* operation : m_Integration)
            {
                if (operation->GetState() != PreloadManagerOperation::kPerformed)
                {
                    idle = false;
                    break;
                }
                if (!operation->AllowParallelExecution())
                {
                    heldBack = true;
                    break;
                }
            }
            // A performed operation that runs alone ends the wait even with others pending: the
            // loading thread is blocked until it is integrated, and only the caller can do that.
            if (idle && (heldBack || m_Pending.empty()))
                return;
            if (!m_Thread.IsRunning())
                return; // nothing will perform them
        }
        // Sleeps with the lock released, so the loading thread can take its next operation.
        Thread::Sleep(0.0005);
    }
}

void PreloadManager::Update()
{
    bool completeAll = false;
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (PreloadManagerOperation* operation : m_Pending)
            completeAll = completeAll || operation->MustCompleteNextFrame();
        for (PreloadManagerOperation* operation : m_Integration)
            completeAll = completeAll || operation->MustCompleteNextFrame();
    }
    if (completeAll)
    {
        CompleteAll();
        return;
    }
    if (AwaitsLoadingThread())
    {
        // Integrating one may let the loading thread take the next: wait again.
        do
            WaitForLoadingThreadIdle();
        while (IntegrateOne(0, INT_MAX));
        return;
    }
    const int budget = GetIntegrationBudget(m_Thread.GetPriority());
    const uint64_t start = GetCurrentTicks();
    for (;;)
    {
        // The cast drops fractions: with a budget of 4 ms and 3.9 ms gone, 1 ms remains. The first
        // attempt is made whatever it may cost; if it takes 6 ms, the check below gets -2 and ends
        // the frame's work.
        const int remaining = budget - static_cast<int>(MillisecondsSince(start));
        if (!IntegrateOne(0, remaining))
            return;
        if (budget - static_cast<int>(MillisecondsSince(start)) <= 0)
            return;
    }
}

void PreloadManager::CompleteAll()
{
    const int previousPriority = m_Thread.GetPriority();
    m_Thread.SetPriority(Thread::kHighestPriority);
    // Ends only when both arrays are empty, so an operation whose CanIntegrate keeps refusing
    // keeps this loop going.
    while (HasWork())
    {
        IntegrateOne(kCompletingAll, INT_MAX);
        Thread::Sleep(0.010);
        Thread::Sleep(0.001);
    }
    m_Thread.SetPriority(previousPriority);
}

void PreloadManager::Stop()
{
    // Quit is signalled before the semaphore, so that the thread finds it set when this signal
    // wakes it.
    m_Thread.SignalQuit();
    m_WorkSemaphore.Signal();
    for (;;)
    {
        bool integrating;
        {
            Mutex::AutoLock lock(m_QueueLock);
            integrating = !m_Integration.empty();
        }
        if (!m_Thread.IsRunning() && !integrating)
            break;
        // The thread may be blocked until an operation that runs alone is integrated. Waiting for
        // its exit without integrating here would then never end.
        IntegrateOne(kShuttingDown, INT_MAX);
        Thread::Sleep(0.010);
    }
    m_Thread.WaitForExit(false);
    // Discards counts left by operations that were never taken, which would wake a later thread
    // for nothing.
    m_WorkSemaphore.Reset();

    dynamic_array<PreloadManagerOperation*, kMemManager> neverTaken;
    {
        Mutex::AutoLock lock(m_QueueLock);
        neverTaken.swap(m_Pending);
        m_ScriptDomain = nullptr;
    }
    // Callbacks and releases run outside the lock: a clean-up may queue again.
    for (PreloadManagerOperation* operation : neverTaken)
    {
        // Cancelled before the release, which gives back the reference taken by Enqueue.
        operation->CancelCompletionCallback();
        ReleaseAsyncOperation(operation);
    }
}

PreloadManager& GetPreloadManager()
{
    if (gPreloadManager == nullptr)
        gPreloadManager = VELMO_NEW(PreloadManager, kMemManager)();
    return *gPreloadManager;
}

void StopPreloadManager()
{
    if (gPreloadManager != nullptr)
        gPreloadManager->Stop();
}

void DestroyPreloadManager()
{
    if (gPreloadManager == nullptr)
        return;
    gPreloadManager->Stop();
    VELMO_DELETE(gPreloadManager, kMemManager);
    // Cleared so that a later GetPreloadManager makes a new manager instead of returning the
    // deleted one.
    gPreloadManager = nullptr;
}
