/*
 * Builds one-job groups on the global queue and chains their nodes privately until KickJobs
 * publishes the whole chain at once. ScheduleJobDepends kicks when the chain reaches the batch
 * size, and the destructor kicks the rest. Until then no worker can dequeue the jobs, though a
 * waiter can run one through its fence.
 */
#include "Runtime/Jobs/JobBatchDispatcher.h"

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Jobs/JobsInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicQueue.h"

JobBatchDispatcher::JobBatchDispatcher(int flags, int batchSize)
    : m_Queue(GetJobQueue())
    , m_BatchSize(batchSize)
    , m_Flags(flags & kJobNoDefaultDependency)
{
    if (m_BatchSize == kBatchWorkerCount)
    {
        int workers = m_Queue != nullptr ? m_Queue->GetWorkerCount() : 0;
        // Eight workers give batches of eight; with one worker or none, each job is kicked at
        // once.
        m_BatchSize = workers > 1 ? workers : 1;
    }
}

JobBatchDispatcher::~JobBatchDispatcher()
{
    KickJobs();
}

void JobBatchDispatcher::ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, JobFence dependsOn)
{
    // The fence is overwritten below, which would lose the only handle given here to its earlier
    // work.
    if (fence.group != nullptr)
        SyncFence(fence);
    if (m_Queue == nullptr)
    {
        AssertString("JobBatchDispatcher: no job queue exists; the job runs on the calling thread");
        function(userData);
        return;
    }
    if (dependsOn.HoldsFenceList())
    {
        AssertString("JobBatchDispatcher: a job after an open fence list; the list is closed and waited for first");
        SyncFence(dependsOn);
    }

    JobGroup* group = m_Queue->BuildGroup(1, dependsOn, m_Flags);
    JobInfo* job = group->lastJob;
    job->function = reinterpret_cast<void*>(function);
    job->userData = userData;
    job->index = 0;
    // Marked as queued now: a waiter may take the group before the kick, and
    // the entry is processed (and the group recycled) when it is dequeued.
    group->remaining.fetch_or(kGroupQueueEntry, std::memory_order_seq_cst);
    fence.group = group;
    // The state tag counts up by two per use: at tag 4 the fence gets version 6, so 4 reads as
    // pending, 5 as running and 6 as complete.
    fence.version = (uint32_t)(AtomicPairLoadTag(&group->state) + 2);

    AtomicQueueNode* node = group->node;
    if (m_Last != nullptr)
        AtomicNodeSetNext(m_Last, node);
    else
        m_First = node;
    m_Last = node;
    ++m_PendingGroups;
    // A batch size of zero or below never kicks here.
    if (m_BatchSize > 0 && m_PendingGroups >= m_BatchSize)
        KickJobs();
}

void JobBatchDispatcher::KickJobs()
{
    if (m_First == nullptr)
        return;
    m_Queue->m_SharedQueue->EnqueueAll(m_First, m_Last);
    m_Queue->WakeWorkers(m_PendingGroups);
    m_First = nullptr;
    m_Last = nullptr;
    m_PendingGroups = 0;
}
