/*
 * Keeps one process-wide JobQueue behind an atomic pointer and puts the free scheduling functions
 * in front of it. The plain Schedule functions forward to their Depends forms with an empty
 * dependency; those wait for what the fence still holds, settle a dependency that is an open fence
 * list, and store the fence the queue answers. Without a queue the work runs on the caller and the
 * fence stays clear. A fence list borrows the fence's group pointer for its own record until
 * CloseFenceList hands that record to a job, which frees it.
 */
#include "Runtime/Jobs/Jobs.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobsInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Stored with release once the queue is built and read with acquire by the schedulers, so a thread
// that sees the pointer also sees a constructed queue.
std::atomic<JobQueue*> g_JobQueue{nullptr};

// Scheduling without a queue is a programmer error; the work still runs,
// on the calling thread, so nothing is lost.
JobQueue* QueueFor(const char* caller)
{
    JobQueue* queue = g_JobQueue.load(std::memory_order_acquire);
    if (queue == nullptr)
    {
        AssertStringFormat("%s: no job queue exists; the work runs on the calling thread", caller);
    }
    return queue;
}

void WaitForFenceListEntries(const JobFenceList* list)
{
    JobQueue* queue = g_JobQueue.load(std::memory_order_acquire);
    if (queue == nullptr)
        return;
    // The order of the waits does not matter: the loop ends only when the slowest entry is done.
    for (int i = 0; i < list->count; ++i)
        queue->WaitForJobGroup(list->entries[i].group, list->entries[i].version, false);
}

JobFenceList* FenceListOf(const JobFence& fence)
{
    // Valid only while HoldsFenceList is true; with an even version the same pointer is a real
    // JobGroup.
    return reinterpret_cast<JobFenceList*>(fence.group);
}

// A dependency that is still an open fence list (misuse): wait for its
// entries now so the order is kept, then depend on nothing.
JobFence ResolveDependency(const JobFence& dependsOn)
{
    if (!dependsOn.HoldsFenceList())
        return dependsOn;
    AssertString("Job scheduled after an open fence list; its entries are waited for first");
    WaitForFenceListEntries(FenceListOf(dependsOn));
    return JobFence();
}

// Tests the pointer alone, so an open fence list counts as work too and SyncFence closes it
// instead of dropping its record.
void SyncIfHoldsWork(JobFence& fence)
{
    if (fence.group != nullptr)
        SyncFence(fence);
}

void WaitFenceListJob(void* userData)
{
    JobFenceList* list = static_cast<JobFenceList*>(userData);
    WaitForFenceListEntries(list);
    // This job owns the list since CloseFenceList, and frees it last because the wait above reads
    // its entries.
    FreeWithLabel(list, kMemTempJobAlloc);
}
}

void CreateJobQueue(const char* groupName, const char* threadName)
{
    if (g_JobQueue.load() != nullptr)
    {
        ErrorString("CreateJobQueue: the job queue already exists");
        return;
    }
    // One processor is left to the threads that wait: 4 processors give 3 workers, 1 gives none.
    int workers = GetProcessorCountForJobs() - 1;
    if (workers > JobQueue::kMaxWorkerCount)
        workers = JobQueue::kMaxWorkerCount;
    if (workers < 0)
        workers = 0;
    JobQueue* queue = VELMO_NEW(JobQueue, kMemJobScheduler)(workers, -1, 0, groupName, threadName);
    g_JobQueue.store(queue, std::memory_order_release);
}

void DestroyJobQueue()
{
    JobQueue* queue = g_JobQueue.load();
    if (queue == nullptr)
        return;
    // The pointer stays set during Shutdown, so jobs still running can reach the queue; it is
    // cleared before the delete, so later calls find none.
    queue->Shutdown(JobQueue::kQuitAsSoonAsPossible);
    g_JobQueue.store(nullptr);
    VELMO_DELETE(queue, kMemJobScheduler);
}

JobQueue* GetJobQueue()
{
    return g_JobQueue.load(std::memory_order_acquire);
}

int GetJobQueueThreadCount()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr ? queue->GetWorkerCount() : 0;
}

int GetCurrentJobWorkerIndex()
{
    return JobQueue::GetCurrentWorkerIndex();
}

bool ExecuteOneJobOrGroup()
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
        return false;
    // A queued group is taken only when no job was ready.
    return queue->ExecuteOneJob() || queue->ExecuteOneQueuedGroup();
}

bool ExecuteOneMainThreadJobGroup()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr && queue->ExecuteOneMainThreadGroup();
}

void ClearFence(JobFence& fence)
{
    fence = JobFence();
}

void SyncFence(JobFence& fence)
{
    if (fence.HoldsFenceList())
    {
        // Not closed by its owner: close it now so nothing is lost.
        AssertString("SyncFence: the fence holds an open fence list; it is closed first");
        // Replaces the list by the fence of the closing job, or by a clear fence without a queue,
        // so the wait below never takes a list for a group.
        CloseFenceList(fence, kJobModeQueued);
    }
    if (fence.group != nullptr)
    {
        if (JobQueue* queue = GetJobQueue())
            queue->WaitForJobGroup(fence.group, fence.version, false);
    }
    ClearFence(fence);
}

bool IsFenceDone(const JobFence& fence)
{
    if (fence.group == nullptr)
        return true;
    if (fence.HoldsFenceList())
        return false;
    JobQueue* queue = GetJobQueue();
    return queue == nullptr || queue->IsGroupDone(fence.group, fence.version);
}

void ScheduleJob(JobFence& fence, JobFunc function, void* userData, int flags)
{
    ScheduleJobDepends(fence, function, userData, JobFence(), flags);
}

void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, JobFence dependsOn, int flags)
{
    // dependsOn is a copy, so the caller may pass the same fence for both: it is waited for and
    // cleared here, and the copy then names completed work.
    SyncIfHoldsWork(fence);
    dependsOn = ResolveDependency(dependsOn);
    JobQueue* queue = QueueFor("ScheduleJob");
    if (queue == nullptr)
    {
        function(userData);
        return;
    }
    // A worker may start the job before this store; a job that reads its own fence needs a signal
    // that it was stored.
    fence = queue->ScheduleJob(function, userData, dependsOn, flags);
}

void ScheduleDifferentJobsConcurrent(JobFence& fence, const JobFuncAndData* jobs, int count, int flags)
{
    ScheduleDifferentJobsConcurrentDepends(fence, jobs, count, JobFence(), flags);
}

void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const JobFuncAndData* jobs, int count, JobFence dependsOn,
                                            int flags)
{
    // Returns before the fence is touched, unlike ScheduleJobForEachDepends, which waits for and
    // clears it even for count 0.
    if (count <= 0)
        return;
    SyncIfHoldsWork(fence);
    dependsOn = ResolveDependency(dependsOn);
    JobQueue* queue = QueueFor("ScheduleDifferentJobsConcurrent");
    if (queue == nullptr)
    {
        for (int i = 0; i < count; ++i)
            jobs[i].function(jobs[i].userData);
        return;
    }
    fence = queue->ScheduleDifferentJobs(jobs, count, dependsOn, flags);
}

void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion,
                        int flags)
{
    ScheduleJobForEachDepends(fence, function, userData, count, JobFence(), completion, flags);
}

void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, int count,
                               JobFence dependsOn, JobFunc completion, int flags)
{
    SyncIfHoldsWork(fence);
    if (count <= 0)
        return;
    dependsOn = ResolveDependency(dependsOn);
    JobQueue* queue = QueueFor("ScheduleJobForEach");
    if (queue == nullptr)
    {
        for (int i = 0; i < count; ++i)
            function(userData, (unsigned)i);
        if (completion != nullptr)
            completion(userData);
        return;
    }
    fence = queue->ScheduleJobForEach(function, userData, count, completion, dependsOn, flags);
}

void CreateFenceList(JobFence& fence, int capacity)
{
    SyncIfHoldsWork(fence);
    if (capacity < 0)
        capacity = 0;
    // With 8-byte pointers a JobFence takes 16 bytes and the four header fields 16 more, so the 32
    // cover the header and the one declared entry: capacity 3 gives 48 + 32 = 80 bytes.
    size_t bytes = (size_t)capacity * sizeof(JobFence) + 32;
    JobFenceList* list = static_cast<JobFenceList*>(
        MallocWithLabel(bytes, 16, kMemTempJobAlloc, kAllocateDefault, "", __LINE__));
    list->capacity = capacity;
    list->count = 0;
    list->closed = 0;
    list->reserved = 0;
    fence.group = reinterpret_cast<JobGroup*>(list);
    // An odd version is what marks the pointer as a list.
    fence.version = 1;
}

void AddToFenceList(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFence dependsOn,
                    JobFunc completion, int flags)
{
    JobFence added;
    // Scheduled before the list is checked, so the work runs even when the list turns out to be
    // missing or full.
    ScheduleJobForEachDepends(added, function, userData, count, dependsOn, completion, flags);
    if (!fence.HoldsFenceList())
    {
        AssertString("AddToFenceList: the fence holds no open fence list; the work is waited for at once");
        SyncFence(added);
        return;
    }
    // Count 0, or work already run for lack of a queue, takes no entry.
    if (!added.HasGroup())
        return;
    JobFenceList* list = FenceListOf(fence);
    if (list->count >= list->capacity)
    {
        ErrorStringFormat("AddToFenceList: the fence list is full (capacity %d); the work is waited for at once", list->capacity);
        SyncFence(added);
        return;
    }
    list->entries[list->count++] = added;
}

void CloseFenceList(JobFence& fence, int flags)
{
    if (!fence.HoldsFenceList())
        return;
    JobFenceList* list = FenceListOf(fence);
    fence = JobFence();
    list->closed = 1;
    // Depending on the first entry keeps the closing job from occupying a thread until that group
    // is done; it waits for the others itself.
    JobFence first = list->count > 0 ? list->entries[0] : JobFence();
    JobQueue* queue = QueueFor("CloseFenceList");
    if (queue == nullptr)
    {
        FreeWithLabel(list, kMemTempJobAlloc);
        return;
    }
    fence = queue->ScheduleJob(&WaitFenceListJob, list, first, flags);
}
