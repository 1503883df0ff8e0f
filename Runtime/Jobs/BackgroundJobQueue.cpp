/*
 * Runs low-priority work on a JobQueue of its own and carries results back to the main thread.
 * ScheduleJob passes work to the workers; a job may then leave a callback through
 * ScheduleMainThreadJob, which waits in a mutex-guarded list until ExecuteMainThreadJobs runs it.
 * Shutdown clears m_Created, which stops scheduling and draining, while callbacks can still be
 * added to the list.
 */
#include "Runtime/Jobs/BackgroundJobQueue.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/Thread.h"

namespace
{
BackgroundJobQueue* g_BackgroundJobQueue = nullptr;

void CleanupBackgroundJobQueueRegistered(void*)
{
    CleanupBackgroundJobQueue();
}

// No initialiser: the object is made by the first GetBackgroundJobQueue.
int g_CleanupRegistration = (RegisterStaticInitCleanup(nullptr, &CleanupBackgroundJobQueueRegistered, 0), 0);
}

BackgroundJobQueue::BackgroundJobQueue()
{
    CreateWorkers();
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    Shutdown();
}

bool BackgroundJobQueue::CreateWorkers()
{
    if (m_Created)
        return false;
    int workers = GetProcessorCount();
    // With -1 as first processor the queue builds no processor mask, so no worker is tied to one
    // processor.
    m_Queue = VELMO_NEW(JobQueue, kMemJobScheduler)(workers, -1, 0, "Background Workers", "BackgroundWorker");
    m_Queue->SetWorkerPriority(Thread::kLowPriority);
    m_Created = true;
    return true;
}

void BackgroundJobQueue::Shutdown()
{
    if (!m_Created)
        return;
    // This joins the worker threads, so a job already running finishes before the queue is
    // deleted.
    m_Queue->Shutdown(JobQueue::kQuitAsSoonAsPossible);
    VELMO_DELETE(m_Queue, kMemJobScheduler);
    m_Queue = nullptr;
    m_Created = false;
}

void BackgroundJobQueue::ScheduleJob(JobFunc job, void* userData)
{
    if (!m_Created)
    {
        ErrorString("BackgroundJobQueue::ScheduleJob: the background workers are shut down; the job is not run");
        return;
    }
    // The empty fence means no dependency. The returned fence is dropped, so callers cannot wait
    // for the job.
    m_Queue->ScheduleJob(job, userData, JobFence(), kJobModeQueued);
}

void BackgroundJobQueue::ScheduleMainThreadJob(JobFunc callback, void* userData)
{
    Mutex::AutoLock lock(m_Mutex);
    m_MainThreadJobs.push_back(MainThreadJob{callback, userData});
}

void BackgroundJobQueue::ExecuteMainThreadJobs()
{
    if (!m_Created)
        return;
    // Swapped out under the lock; the callbacks run without it.
    dynamic_array<MainThreadJob, kMemDynamicArray> jobs;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_MainThreadJobs.empty())
            return;
        // A callback that schedules another one appends to the emptied member list, not to the
        // array being iterated.
        jobs.swap(m_MainThreadJobs);
    }
    for (const MainThreadJob& job : jobs)
        job.function(job.userData);
}

BackgroundJobQueue& GetBackgroundJobQueue()
{
    if (g_BackgroundJobQueue == nullptr)
        g_BackgroundJobQueue = VELMO_NEW(BackgroundJobQueue, kMemJobScheduler)();
    return *g_BackgroundJobQueue;
}

void CleanupBackgroundJobQueue()
{
    VELMO_DELETE(g_BackgroundJobQueue, kMemJobScheduler);
    g_BackgroundJobQueue = nullptr;
}
