#pragma once
// Collects one-job groups and hands them to the global queue's workers in
// batches, one queue operation per batch. Not shared between threads.
#include "Runtime/Jobs/JobTypes.h"

struct AtomicQueueNode;
class JobQueue;

class JobBatchDispatcher
{
public:
    enum
    {
        kBatchExplicitKick = -1, // only KickJobs hands jobs out
        kBatchWorkerCount = -2,  // a batch as large as the worker count (at least 1)
    };

    // flags: kJobNoDefaultDependency or 0.
    explicit JobBatchDispatcher(int flags = 0, int batchSize = kBatchWorkerCount);
    ~JobBatchDispatcher(); // kicks what is pending
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    // Waits for the work fence still names, then adds one job after
    // dependsOn (or the default dependency) and stores its fence. The fence
    // may be waited for before the batch is kicked.
    void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, JobFence dependsOn);
    void KickJobs();

    int GetPendingCount() const { return m_PendingGroups; }

private:
    JobQueue* m_Queue;
    AtomicQueueNode* m_First = nullptr;
    AtomicQueueNode* m_Last = nullptr;
    int m_PendingGroups = 0;
    int m_BatchSize;
    int m_Flags;
};
