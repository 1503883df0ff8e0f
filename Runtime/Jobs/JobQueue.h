#pragma once
// A pool of worker threads running short jobs, lock-free. Work is scheduled
// in groups of one or more jobs that may depend on one earlier group; a
// thread that waits for a group runs queued jobs meanwhile, so with no
// workers at all the waiting thread does the work itself.
//
// The engine's global queue is reached through the functions of Jobs.h; the
// background workers own a second queue.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/LabelledArray.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Threads/Semaphore.h"

class AtomicStack;
class AtomicQueue;
class Thread;
struct JobInfo;
class JobBatchDispatcher;

class JobQueue
{
public:
    enum QuitMode : int32_t
    {
        kQuitNone = 0,
        kQuitAsSoonAsPossible = 1, // queued work that has not started is dropped
        kQuitWhenIdle = 2,
    };
    enum { kMaxWorkerCount = 128 };

    // firstProcessor -1: any processor. The names are kept by pointer.
    JobQueue(int workerCount, int firstProcessor, int flags, const char* groupName, const char* threadName);
    ~JobQueue(); // Shutdown(kQuitAsSoonAsPossible)
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Scheduling. flags: a kJobMode* value, optionally with
    // kJobNoDefaultDependency. A dependency fence without a group means none.
    // The answered fence names the new group (clear when there were no jobs).
    JobFence ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn, int flags);
    // count jobs with indices 0..count-1; completion (may be null) runs once,
    // with userData, after the last job and before the fence reads as done.
    JobFence ScheduleJobForEach(JobForEachFunc function, void* userData, int count, JobFunc completion,
                                const JobFence& dependsOn, int flags);
    JobFence ScheduleDifferentJobs(const JobFuncAndData* jobs, int count, const JobFence& dependsOn, int flags);

    // Waits until the group's use named by version is complete, running
    // other jobs meanwhile. mainThreadHelps: the main thread also runs
    // main-thread groups while it waits.
    void WaitForJobGroup(JobGroup* group, uint32_t version, bool mainThreadHelps);
    bool IsGroupDone(JobGroup* group, uint32_t version) const;

    bool ExecuteOneJob();         // one ready job; false when there was none
    bool ExecuteOneQueuedGroup(); // takes one group from the shared queue
    bool ExecuteOneMainThreadGroup();

    // Stops the workers (once; later calls do nothing), runs the main-thread
    // groups left and releases the queue's records.
    void Shutdown(QuitMode quitMode);
    void SetWorkerPriority(int priority);

    int GetWorkerCount() const { return m_WorkerCount; }
    // The calling worker's index within its queue; -1 off the workers.
    static int GetCurrentWorkerIndex();
    JobFence GetRootFence() const { return m_RootFence; }
    const char* GetGroupName() const { return m_GroupName; }

private:
    friend class JobBatchDispatcher;
    class IdleBackoff;

    JobGroup* BuildGroup(int jobCount, const JobFence& dependsOn, int flags);
    JobFence ScheduleGroup(JobGroup* group, int mode);
    bool IsLiveDependency(const JobGroup* dependency, uint32_t version) const;
    void LinkChainBehindDependency(JobGroup* group, JobInfo* first, JobInfo* last);
    void PushReadyChain(JobInfo* first, JobInfo* last, int jobCount);
    void PushWaitingChain(JobInfo* first);
    bool ExecuteJob(JobInfo* job, uint64_t completionTag, uint32_t decrement);
    void HelpDependency(JobGroup* group);
    int TakeAndRunGroup(JobGroup* group, JobInfo* first, uint64_t pendingTag, uint32_t decrement);
    void ClearQueueEntry(JobGroup* group);
    int RunOneReadyJob(const JobGroup* target); // 0 none, 1 ran one, 2 ran one that finished target
    // One round of a thread waiting for target: runs a ready job (true when
    // it finished target) or, with none, backs off.
    bool HelpWhileWaiting(const JobGroup* target, IdleBackoff& backoff);
    void ReleaseOneQueuedGroup();

    void WakeWorkers(int jobCount); // also announces progress
    void AnnounceProgress();            // wakes threads sleeping in IdleBackoff
    void SignalWork();
    bool WaitForWork(); // true when it slept (no wake-up was stored)
    static void* WorkerLoop(void* queue);

    AtomicStack* m_ReadyJobs = nullptr;
    AtomicQueue* m_SharedQueue = nullptr;
    AtomicQueue* m_MainThreadQueue = nullptr;
    JobFence m_RootFence;
    int m_WorkerCount = 0;
    std::atomic<int> m_StartedWorkers{0}; // hands out the worker indices
    LabelledArray<Thread> m_Threads;
    // Workers and schedulers change these all the time: one cache line each.
    alignas(64) std::atomic<int> m_WakeCount{0};
    // When a sleeper was last asked to wake (steady clock ticks).
    std::atomic<int64_t> m_WakeAsked{0};
    alignas(64) std::atomic<int> m_Takers{0};
    alignas(64) std::atomic<QuitMode> m_QuitMode{kQuitNone};
    // Waiting threads sleep on m_Progress (a futex word) while nothing is
    // ready; announcing progress costs only a load while none sleeps.
    alignas(64) std::atomic<uint32_t> m_Progress{0};
    std::atomic<int> m_SleepingHelpers{0};
    Semaphore m_WakeSemaphore;
    int m_Flags = 0;
    const char* m_GroupName = nullptr;
    const char* m_ThreadName = nullptr;
};
