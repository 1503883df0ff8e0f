#include "Runtime/Jobs/JobQueue.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Jobs/JobsInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/MemoryBarrier.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Free lists shared by every queue. A record may be reached through a stale
// fence or a racing pop at any time, so records are freed only when the last
// queue is gone, not when one of several queues shuts down.
NonRecursiveMutex g_FreeListLock;
int g_FreeListUsers = 0;
AtomicStack* g_FreeGroupNodes = nullptr;
AtomicStack* g_FreeJobs = nullptr;

void AcquireFreeLists()
{
    NonRecursiveMutex::AutoLock lock(g_FreeListLock);
    if (g_FreeListUsers++ == 0)
    {
        g_FreeGroupNodes = CreateAtomicStack();
        g_FreeJobs = CreateAtomicStack();
    }
}

void ReleaseFreeLists()
{
    NonRecursiveMutex::AutoLock lock(g_FreeListLock);
    VELMO_ASSERT(g_FreeListUsers > 0);
    if (--g_FreeListUsers == 0)
    {
        while (AtomicNode* popped = g_FreeGroupNodes->Pop())
        {
            AtomicQueueNode* node = static_cast<AtomicQueueNode*>(popped);
            JobGroup* group = reinterpret_cast<JobGroup*>(AtomicQueueNodeGetPayload(node, 0));
            group->~JobGroup();
            FreeWithLabel(group, kMemThread);
            node->~AtomicQueueNode();
            FreeWithLabel(node, kMemThread);
        }
        while (AtomicNode* popped = g_FreeJobs->Pop())
        {
            JobInfo* job = static_cast<JobInfo*>(popped);
            job->~JobInfo();
            FreeWithLabel(job, kMemThread);
        }
        DestroyAtomicStack(g_FreeGroupNodes);
        DestroyAtomicStack(g_FreeJobs);
        g_FreeGroupNodes = nullptr;
        g_FreeJobs = nullptr;
    }
}

JobInfo* AllocateJob()
{
    if (AtomicNode* recycled = g_FreeJobs->Pop())
        return static_cast<JobInfo*>(recycled);
    return new (MallocWithLabel(sizeof(JobInfo), 16, kMemThread, kAllocateDefault, "", __LINE__)) JobInfo();
}

AtomicQueueNode* AllocateGroupNode()
{
    if (AtomicNode* recycled = g_FreeGroupNodes->Pop())
        return static_cast<AtomicQueueNode*>(recycled);
    AtomicQueueNode* node =
        new (MallocWithLabel(sizeof(AtomicQueueNode), 16, kMemThread, kAllocateDefault, "", __LINE__)) AtomicQueueNode();
    JobGroup* group = new (MallocWithLabel(sizeof(JobGroup), 16, kMemThread, kAllocateDefault, "", __LINE__)) JobGroup();
    AtomicQueueNodeSetPayload(node, 0, reinterpret_cast<uint64_t>(group));
    return node;
}

JobGroup* GroupOfNode(const AtomicQueueNode* node)
{
    return reinterpret_cast<JobGroup*>(AtomicQueueNodeGetPayload(node, 0));
}

void RecycleGroup(JobGroup* group)
{
    g_FreeGroupNodes->Push(group->node);
}

int GroupMode(const JobGroup* group)
{
    return group->mode.load(std::memory_order_relaxed);
}

bool TagIsPendingOrRunning(uint64_t tag, uint32_t version)
{
    uint32_t tag32 = (uint32_t)tag;
    return tag32 == version - 2 || tag32 == version - 1;
}

enum { kWorkerIdleSpinRounds = 32, kTakerSpinFactor = 8 };

thread_local int t_WorkerIndex = -1;

// Sleeps on a futex word until it no longer holds seen, or the timeout.
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, long timeoutNanoseconds)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    timespec timeout = {0, timeoutNanoseconds};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The groups whose jobs this thread is running, innermost first (a job's
// wait runs other jobs). Kept only where asserts are checked.
class RunningGroupScope
{
public:
    explicit RunningGroupScope([[maybe_unused]] const JobGroup* group)
    {
#if VELMO_ASSERTS_ENABLED
        m_Group = group;
        m_Outer = s_Innermost;
        s_Innermost = this;
#endif
    }
    ~RunningGroupScope()
    {
#if VELMO_ASSERTS_ENABLED
        s_Innermost = m_Outer;
#endif
    }
    RunningGroupScope(const RunningGroupScope&) = delete;
    RunningGroupScope& operator=(const RunningGroupScope&) = delete;

    static bool IsRunningOnThisThread([[maybe_unused]] const JobGroup* group)
    {
#if VELMO_ASSERTS_ENABLED
        for (const RunningGroupScope* scope = s_Innermost; scope != nullptr; scope = scope->m_Outer)
        {
            if (scope->m_Group == group)
                return true;
        }
#endif
        return false;
    }

private:
#if VELMO_ASSERTS_ENABLED
    const JobGroup* m_Group = nullptr;
    const RunningGroupScope* m_Outer = nullptr;
    static thread_local const RunningGroupScope* s_Innermost;
#endif
};

#if VELMO_ASSERTS_ENABLED
thread_local const RunningGroupScope* RunningGroupScope::s_Innermost = nullptr;
#endif

void CallJob(const JobInfo* job)
{
    if (job->index & kJobIndexFlag)
        reinterpret_cast<JobForEachFunc>(job->function)(job->userData, job->index & ~kJobIndexFlag);
    else
        reinterpret_cast<JobFunc>(job->function)(job->userData);
}
}

// A thread waiting for another one spins through a short window, then
// sleeps until the queue makes progress (jobs pushed, a group completed).
// The window is what a wake-up costs: on a virtual machine a sleeping thread
// takes well over 100 us to run again, longer when a busy thread holds its
// processor, and the jobs it waits for mostly end sooner than that. Beyond
// it, on a loaded machine the thread it waits for may be preempted, and a
// waiter that keeps spinning or yielding competes with it for the processor
// (a yielding thread may not be picked again for several milliseconds); a
// sleeping one wakes as soon as there is something to do. The progress
// count is read one round ahead, so progress made while the caller looked
// is not slept through.
class JobQueue::IdleBackoff
{
public:
    explicit IdleBackoff(JobQueue& queue) : m_Queue(queue) {}
    ~IdleBackoff() { Reset(); }
    IdleBackoff(const IdleBackoff&) = delete;
    IdleBackoff& operator=(const IdleBackoff&) = delete;

    void Wait()
    {
        if (!m_Sleeps)
        {
            SpinWaitHint();
            if (m_Window.Expired(++m_Rounds, WorkerIdlePolicy::kLingerWindow, [] { return WorkerIdlePolicy::Clock::now(); }))
            {
                m_Sleeps = true;
                m_Queue.m_SleepingHelpers.fetch_add(1);
            }
        }
        else
        {
            // The timeout only bounds the cost of progress nobody announced.
            FutexWait(m_Queue.m_Progress, m_Seen, kSleepNanoseconds);
        }
        m_Seen = m_Queue.m_Progress.load();
    }
    void Reset()
    {
        if (m_Sleeps)
            m_Queue.m_SleepingHelpers.fetch_sub(1);
        m_Sleeps = false;
        m_Rounds = 0;
    }

private:
    static constexpr long kSleepNanoseconds = 1000000;
    JobQueue& m_Queue;
    SpinWindow m_Window;
    int m_Rounds = 0;
    bool m_Sleeps = false;
    uint32_t m_Seen = 0;
};

JobQueue::JobQueue(int workerCount, int firstProcessor, int flags, const char* groupName, const char* threadName)
    : m_Flags(flags)
    , m_GroupName(groupName)
    , m_ThreadName(threadName)
{
    if (workerCount < 0)
        workerCount = 0;
    if (workerCount > kMaxWorkerCount)
        workerCount = kMaxWorkerCount;
    AcquireFreeLists();
    m_ReadyJobs = CreateAtomicStack();
    m_SharedQueue = CreateAtomicQueue();
    m_MainThreadQueue = CreateAtomicQueue();

    // The root group is never scheduled: depending on it means no dependency.
    JobGroup* root = BuildGroup(0, JobFence(), kJobNoDefaultDependency);
    m_RootFence.group = root;
    m_RootFence.version = (uint32_t)(AtomicPairLoadTag(&root->state) + 2);

    m_WorkerCount = workerCount;
    if (workerCount == 0)
        return;
    m_Threads.Create(kMemThread, size_t(workerCount));
    for (int i = 0; i < workerCount; ++i)
    {
        Thread* thread = &m_Threads[i];
        thread->SetName(threadName);
        int processor = -1;
        if (firstProcessor >= 0 && firstProcessor + i < 31)
            processor = 1 << (firstProcessor + i);
        thread->Run(&JobQueue::WorkerLoop, this, 0, processor);
    }
}

JobQueue::~JobQueue()
{
    Shutdown(kQuitAsSoonAsPossible);
}

// ---------------------------------------------------------------------------
// Building and scheduling

JobGroup* JobQueue::BuildGroup(int jobCount, const JobFence& dependsOn, int flags)
{
    AtomicQueueNode* node = AllocateGroupNode();
    JobGroup* group = GroupOfNode(node);
    AtomicNodeSetNext(node, nullptr);
    group->node = node;

    JobInfo* first = nullptr;
    JobInfo* last = nullptr;
    for (int i = 0; i < jobCount; ++i)
    {
        JobInfo* job = AllocateJob();
        AtomicNodeSetNext(job, nullptr);
        job->group = group;
        if (last != nullptr)
            AtomicNodeSetNext(last, job);
        else
            first = job;
        last = job;
    }

    group->remaining.store((uint32_t)jobCount, std::memory_order_relaxed);
    group->completion = nullptr;
    group->completionData = nullptr;
    group->lastJob = last;
    if (dependsOn.HasGroup())
    {
        group->dependency = dependsOn.group;
        group->dependencyVersion = dependsOn.version;
    }
    else if ((flags & kJobNoDefaultDependency) == 0)
    {
        group->dependency = m_RootFence.group;
        group->dependencyVersion = m_RootFence.version;
    }
    else
    {
        group->dependency = nullptr;
        group->dependencyVersion = 0;
    }
    group->mode.store(flags & ~kJobNoDefaultDependency, std::memory_order_relaxed);
    // The tag is kept: fences of earlier uses stay answered as complete.
    AtomicPairStore(&group->state, first, AtomicPairLoadTag(&group->state));
    return group;
}

JobFence JobQueue::ScheduleGroup(JobGroup* group, int mode)
{
    void* firstPointer;
    uint64_t tag;
    AtomicPairLoad(&group->state, firstPointer, tag);
    JobInfo* first = static_cast<JobInfo*>(firstPointer);
    if (first == nullptr)
        return JobFence();

    group->mode.store(mode, std::memory_order_relaxed);
    JobFence fence;
    fence.group = group;
    fence.version = (uint32_t)(tag + 2);
    int jobCount = (int)(group->remaining.load(std::memory_order_relaxed) & kGroupCountMask);

    // Once published the group may complete and be reused at any moment, so
    // nothing of it is read afterwards.
    if (mode == kJobModeImmediate)
    {
        JobInfo* last = group->lastJob;
        AtomicPairStore(&group->state, nullptr, tag + 1);
        if (IsLiveDependency(group->dependency, group->dependencyVersion))
            LinkChainBehindDependency(group, first, last);
        else
            m_ReadyJobs->PushAll(first, last);
        WakeWorkers(jobCount);
    }
    else if (mode == kJobModeMainThread)
    {
        group->remaining.fetch_or(kGroupQueueEntry, std::memory_order_seq_cst);
        m_MainThreadQueue->Enqueue(group->node);
    }
    else
    {
        group->remaining.fetch_or(kGroupQueueEntry, std::memory_order_seq_cst);
        m_SharedQueue->Enqueue(group->node);
        WakeWorkers(jobCount);
    }
    return fence;
}

JobFence JobQueue::ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn, int flags)
{
    JobGroup* group = BuildGroup(1, dependsOn, flags);
    JobInfo* job = group->lastJob;
    job->function = reinterpret_cast<void*>(function);
    job->userData = userData;
    job->index = 0;
    return ScheduleGroup(group, flags & ~kJobNoDefaultDependency);
}

JobFence JobQueue::ScheduleJobForEach(JobForEachFunc function, void* userData, int count, JobFunc completion,
                                      const JobFence& dependsOn, int flags)
{
    if (count <= 0)
        return JobFence();
    JobGroup* group = BuildGroup(count, dependsOn, flags);
    void* chain = AtomicPairLoadPointer(&group->state);
    uint32_t index = 0;
    for (JobInfo* job = static_cast<JobInfo*>(chain); job != nullptr;
         job = static_cast<JobInfo*>(AtomicNodeGetNext(job)), ++index)
    {
        job->function = reinterpret_cast<void*>(function);
        job->userData = userData;
        job->index = index | kJobIndexFlag;
    }
    group->completion = completion;
    group->completionData = userData;
    return ScheduleGroup(group, flags & ~kJobNoDefaultDependency);
}

JobFence JobQueue::ScheduleDifferentJobs(const JobFuncAndData* jobs, int count, const JobFence& dependsOn, int flags)
{
    if (count <= 0)
        return JobFence();
    JobGroup* group = BuildGroup(count, dependsOn, flags);
    void* chain = AtomicPairLoadPointer(&group->state);
    int i = 0;
    for (JobInfo* job = static_cast<JobInfo*>(chain); job != nullptr;
         job = static_cast<JobInfo*>(AtomicNodeGetNext(job)), ++i)
    {
        job->function = reinterpret_cast<void*>(jobs[i].function);
        job->userData = jobs[i].userData;
        job->index = 0;
    }
    return ScheduleGroup(group, flags & ~kJobNoDefaultDependency);
}

// ---------------------------------------------------------------------------
// Dependencies

bool JobQueue::IsLiveDependency(const JobGroup* dependency, uint32_t version) const
{
    if (dependency == nullptr || dependency == m_RootFence.group)
        return false;
    return TagIsPendingOrRunning(AtomicPairLoadTag(&dependency->state), version);
}

// Places the released chain first..last of group so that it runs after the
// group's dependency: as the dependency's waiting chain while it runs, or on
// the ready stack once it is complete. A dependency still pending is
// released here and its own jobs placed the same way.
void JobQueue::LinkChainBehindDependency(JobGroup* group, JobInfo* first, JobInfo* last)
{
    for (;;)
    {
        JobGroup* dependency = group->dependency;
        uint32_t version = group->dependencyVersion;
        if (dependency == nullptr || dependency == m_RootFence.group)
        {
            PushReadyChain(first, last, -1);
            return;
        }
        void* pointer;
        uint64_t tag;
        AtomicPairLoad(&dependency->state, pointer, tag);
        uint32_t tag32 = (uint32_t)tag;
        if (tag32 == version - 2)
        {
            // On failure the state moved on: look again rather than guess.
            if (!AtomicPairCompareExchange(&dependency->state, pointer, tag, nullptr, tag + 1))
                continue;
            if (!AtomicPairLinkIfTag(&dependency->state, first, last, tag + 1))
                PushReadyChain(first, last, -1);
            if (pointer == nullptr)
                return; // a main-thread group that the main thread is running
            group = dependency;
            first = static_cast<JobInfo*>(pointer);
            last = dependency->lastJob;
            continue;
        }
        if (tag32 == version - 1)
        {
            if (!AtomicPairLinkIfTag(&dependency->state, first, last, tag))
                PushReadyChain(first, last, -1);
            return;
        }
        PushReadyChain(first, last, -1);
        return;
    }
}

void JobQueue::PushReadyChain(JobInfo* first, JobInfo* last, int jobCount)
{
    if (jobCount < 0)
    {
        jobCount = 1;
        for (JobInfo* job = first; job != last; job = static_cast<JobInfo*>(AtomicNodeGetNext(job)))
            ++jobCount;
    }
    m_ReadyJobs->PushAll(first, last);
    WakeWorkers(jobCount);
}

void JobQueue::PushWaitingChain(JobInfo* first)
{
    JobInfo* last = first;
    int count = 1;
    while (JobInfo* next = static_cast<JobInfo*>(AtomicNodeGetNext(last)))
    {
        last = next;
        ++count;
    }
    PushReadyChain(first, last, count);
}

void JobQueue::HelpDependency(JobGroup* group)
{
    JobGroup* dependency = group->dependency;
    uint32_t version = group->dependencyVersion;
    if (dependency == nullptr || dependency == m_RootFence.group)
        return;
    IdleBackoff backoff(*this);
    for (;;)
    {
        void* pointer;
        uint64_t tag;
        AtomicPairLoad(&dependency->state, pointer, tag);
        if (!TagIsPendingOrRunning(tag, version))
            return;
        if ((uint32_t)tag == version - 2 && pointer != nullptr)
        {
            if (TakeAndRunGroup(dependency, static_cast<JobInfo*>(pointer), tag, 1) == 1)
                return;
            continue;
        }
        if (HelpWhileWaiting(dependency, backoff))
            return;
    }
}

bool JobQueue::HelpWhileWaiting(const JobGroup* target, IdleBackoff& backoff)
{
    int ran = RunOneReadyJob(target);
    if (ran == 2)
        return true;
    if (ran == 1)
    {
        backoff.Reset();
        return false;
    }
    if (m_WorkerCount == 0)
        ReleaseOneQueuedGroup();
    backoff.Wait();
    return false;
}

// ---------------------------------------------------------------------------
// Running

bool JobQueue::ExecuteJob(JobInfo* job, uint64_t completionTag, uint32_t decrement)
{
    JobGroup* group = job->group;
    HelpDependency(group);
    {
        RunningGroupScope running(group);
        CallJob(job);
    }

    uint32_t before = group->remaining.fetch_sub(decrement, std::memory_order_seq_cst);
    // More finished jobs than the group has, or its queue entry processed
    // twice, would complete the group twice and recycle it while in use.
    VELMO_ASSERT((before & kGroupCountMask) >= (decrement & kGroupCountMask));
    VELMO_ASSERT((decrement & kGroupQueueEntry) == 0 || (before & kGroupQueueEntry) != 0);
    uint32_t result = before - decrement;
    bool finished = (result & kGroupCountMask) == 0;
    if (finished)
    {
        if (group->completion != nullptr)
            group->completion(group->completionData);
        JobInfo* waiting = static_cast<JobInfo*>(AtomicPairExchangeClear(&group->state, completionTag));
        if (waiting != nullptr)
            PushWaitingChain(waiting);
        else
            AnnounceProgress();
        // With a queue entry outstanding, the thread that dequeues it recycles.
        if (result == 0)
            RecycleGroup(group);
    }
    g_FreeJobs->Push(job);
    return finished;
}

int JobQueue::TakeAndRunGroup(JobGroup* group, JobInfo* first, uint64_t pendingTag, uint32_t decrement)
{
    if (first != nullptr && AtomicPairTryTake(&group->state, first, pendingTag) != nullptr)
    {
        if (IsLiveDependency(group->dependency, group->dependencyVersion))
        {
            LinkChainBehindDependency(group, first, group->lastJob);
        }
        else
        {
            if (AtomicNodeGetNext(first) == nullptr)
            {
                ExecuteJob(first, pendingTag + 2, decrement);
                return 1;
            }
            // Every job goes onto the ready stack, the first too: waking the
            // workers may preempt this thread, and a job it kept would wait
            // with it. The queue entry keeps the group from being recycled
            // until it is cleared below.
            int count = (int)(group->remaining.load(std::memory_order_relaxed) & kGroupCountMask);
            PushReadyChain(first, group->lastJob, count > 0 ? count : 1);
            if (decrement & kGroupQueueEntry)
                ClearQueueEntry(group);
            return -1;
        }
    }
    if (decrement & kGroupQueueEntry)
        ClearQueueEntry(group);
    return 0;
}

void JobQueue::ClearQueueEntry(JobGroup* group)
{
    // Adding the flag bit clears it (it is set, unless the entry was
    // processed twice).
    uint32_t before = group->remaining.fetch_add(kGroupQueueEntry, std::memory_order_seq_cst);
    VELMO_ASSERT((before & kGroupQueueEntry) != 0);
    uint32_t result = before + kGroupQueueEntry;
    if (result != 0)
        return;
    // The last job has finished; wait until it has marked the group complete.
    IdleBackoff backoff(*this);
    while (AtomicPairLoadTag(&group->state) & 1)
        backoff.Wait();
    RecycleGroup(group);
}

int JobQueue::RunOneReadyJob(const JobGroup* target)
{
    JobInfo* job = static_cast<JobInfo*>(m_ReadyJobs->Pop());
    if (job == nullptr)
        return 0;
    JobGroup* group = job->group;
    uint64_t tag = AtomicPairLoadTag(&group->state);
    bool finished = ExecuteJob(job, tag + 1, 1);
    return finished && group == target ? 2 : 1;
}

bool JobQueue::ExecuteOneJob()
{
    return RunOneReadyJob(nullptr) != 0;
}

bool JobQueue::ExecuteOneQueuedGroup()
{
    // Idle threads poll here: looking costs no write, so they neither fight
    // over the takers' cache line nor keep each other spinning.
    if (m_SharedQueue->IsEmpty())
        return false;
    m_Takers.fetch_add(1);
    AtomicQueueNode* node = m_SharedQueue->Dequeue();
    if (node == nullptr)
    {
        m_Takers.fetch_sub(1);
        return false;
    }
    JobGroup* group = GroupOfNode(node);
    group->node = node;
    void* pointer;
    uint64_t tag;
    AtomicPairLoad(&group->state, pointer, tag);
    if (pointer != nullptr && (tag & 1) == 0)
        TakeAndRunGroup(group, static_cast<JobInfo*>(pointer), tag, kGroupQueueEntry | 1);
    else
        ClearQueueEntry(group);
    m_Takers.fetch_sub(1);
    return true;
}

// Runs the whole chain, so a main-thread group of several jobs completes too.
bool JobQueue::ExecuteOneMainThreadGroup()
{
    AtomicQueueNode* node = m_MainThreadQueue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = GroupOfNode(node);
    group->node = node;
    void* pointer;
    uint64_t tag;
    AtomicPairLoad(&group->state, pointer, tag);
    if (pointer != nullptr && (tag & 1) == 0 && AtomicPairCompareExchange(&group->state, pointer, tag, nullptr, tag))
    {
        uint32_t decrement = kGroupQueueEntry | 1;
        JobInfo* job = static_cast<JobInfo*>(pointer);
        while (job != nullptr)
        {
            JobInfo* next = static_cast<JobInfo*>(AtomicNodeGetNext(job));
            ExecuteJob(job, tag + 2, decrement);
            decrement = 1;
            job = next;
        }
    }
    else
    {
        ClearQueueEntry(group);
    }
    return true;
}

// Without workers nobody else takes queued entries: a waiter releases one
// group's jobs onto the ready stack and processes its entry.
void JobQueue::ReleaseOneQueuedGroup()
{
    AtomicQueueNode* node = m_SharedQueue->Dequeue();
    if (node == nullptr)
        return;
    JobGroup* group = GroupOfNode(node);
    group->node = node;
    void* pointer;
    uint64_t tag;
    AtomicPairLoad(&group->state, pointer, tag);
    if (pointer != nullptr && (tag & 1) == 0 && AtomicPairTryTake(&group->state, pointer, tag) != nullptr)
    {
        JobInfo* first = static_cast<JobInfo*>(pointer);
        if (IsLiveDependency(group->dependency, group->dependencyVersion))
            LinkChainBehindDependency(group, first, group->lastJob);
        else
            PushReadyChain(first, group->lastJob, -1);
    }
    ClearQueueEntry(group);
}

bool JobQueue::IsGroupDone(JobGroup* group, uint32_t version) const
{
    VELMO_ASSERT((version & 1) == 0); // an open fence list is no group
    // The root group is never scheduled: it stands for no dependency.
    if (group == nullptr || group == m_RootFence.group)
        return true;
    return !TagIsPendingOrRunning(AtomicPairLoadTag(&group->state), version);
}

void JobQueue::WaitForJobGroup(JobGroup* group, uint32_t version, bool mainThreadHelps)
{
    VELMO_ASSERT((version & 1) == 0); // an open fence list is no group
    if (group == m_RootFence.group)
        group = nullptr;
    // A job waiting for its own group (directly or from a job its wait ran)
    // would wait forever: the group completes only after the job returns.
    bool waitsForItself = group != nullptr && RunningGroupScope::IsRunningOnThisThread(group) &&
                          !IsGroupDone(group, version);
    VELMO_ASSERT(!waitsForItself);
    if (waitsForItself)
        return;
    IdleBackoff backoff(*this);
    while (group != nullptr)
    {
        void* pointer;
        uint64_t tag;
        AtomicPairLoad(&group->state, pointer, tag);
        uint32_t tag32 = (uint32_t)tag;
        int mode = GroupMode(group);

        if (tag32 == version - 2 && mode != kJobModeMainThread)
        {
            if (pointer != nullptr && TakeAndRunGroup(group, static_cast<JobInfo*>(pointer), tag, 1) == 1)
                break;
            continue;
        }
        if (mode == kJobModeMainThread && TagIsPendingOrRunning(tag, version))
        {
            if (IsMainThread() && ExecuteOneMainThreadGroup())
                continue;
            if (HelpWhileWaiting(group, backoff))
                break;
            continue;
        }
        if (tag32 != version - 1)
            break;
        if (mainThreadHelps && IsMainThread())
            ExecuteOneMainThreadGroup();
        if (HelpWhileWaiting(group, backoff))
            break;
    }
    if (m_WorkerCount == 0)
        ReleaseOneQueuedGroup();
}

// ---------------------------------------------------------------------------
// Workers

// The wake count stores at most one wake-up per worker; below 0 it counts
// sleeping workers.
void JobQueue::SignalWork()
{
    int count = m_WakeCount.load();
    for (;;)
    {
        if (count >= m_WorkerCount)
            return;
        if (m_WakeCount.compare_exchange_weak(count, count + 1))
        {
            if (count < 0)
            {
                m_WakeAsked.store(WorkerIdlePolicy::Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
                m_WakeSemaphore.Signal();
            }
            return;
        }
    }
}

bool JobQueue::WaitForWork()
{
    int count = m_WakeCount.load();
    for (;;)
    {
        if (count == INT_MIN + 1)
            break;
        if (m_WakeCount.compare_exchange_weak(count, count - 1))
            break;
    }
    const bool sleeps = count <= 0;
    if (sleeps)
        m_WakeSemaphore.WaitForSignal();
    FullMemoryBarrier();
    return sleeps;
}

// Wakes one worker; a woken worker that finds work left wakes two more
// (WorkerLoop). So the scheduling thread makes at most one wake-up call:
// each call may hand its processor to the woken thread, and on a loaded
// machine the scheduler then comes back to it only after a slice.
void JobQueue::WakeWorkers(int jobCount)
{
    if (jobCount > 0)
        SignalWork();
    AnnounceProgress();
}

void JobQueue::AnnounceProgress()
{
    if (m_SleepingHelpers.load() == 0)
        return;
    m_Progress.fetch_add(1);
    FutexWakeAll(m_Progress);
}

void* JobQueue::WorkerLoop(void* data)
{
    JobQueue* queue = static_cast<JobQueue*>(data);
    t_WorkerIndex = queue->m_StartedWorkers.fetch_add(1);
    int idleRounds = 0;
    WorkerIdlePolicy policy;
    bool idle = false;
    while (queue->m_QuitMode.load() != kQuitAsSoonAsPossible)
    {
        if (queue->ExecuteOneJob() || queue->ExecuteOneQueuedGroup())
        {
            if (idle)
                policy.FoundWork(WorkerIdlePolicy::Clock::now());
            idle = false;
            idleRounds = 0;
            continue;
        }
        idle = true;
        // Look a little before sleeping: work scheduled in quick succession
        // then costs no wake-up round trip each. A thread taking a group may
        // be about to push its jobs: look longer then, but not for ever: when
        // it is preempted, spinning only takes the processor it waits for
        // (pushing the jobs wakes a sleeper anyway).
        ++idleRounds;
        const int spinRounds =
            queue->m_Takers.load() == 0 ? kWorkerIdleSpinRounds : kWorkerIdleSpinRounds * kTakerSpinFactor;
        if (policy.ShouldSleep(idleRounds, spinRounds, [] { return WorkerIdlePolicy::Clock::now(); }))
        {
            if (queue->m_QuitMode.load() == kQuitWhenIdle)
                break;
            const bool slept = queue->WaitForWork();
            idleRounds = 0;
            if (slept)
            {
                const WorkerIdlePolicy::Clock::time_point woke = WorkerIdlePolicy::Clock::now();
                const WorkerIdlePolicy::Clock::time_point asked{
                    WorkerIdlePolicy::Clock::duration(queue->m_WakeAsked.load(std::memory_order_relaxed))};
                // One asked since (for another sleeper) is after this wake-up.
                policy.Woke(asked < woke ? asked : woke, woke);
            }
            // Passed on to every sleeper at once: the scheduling thread made
            // one wake-up call only, and on a loaded machine each further
            // hop waits for a processor before it can wake the next.
            if (!queue->m_ReadyJobs->IsEmpty() || !queue->m_SharedQueue->IsEmpty())
            {
                for (int sleeping = -queue->m_WakeCount.load(); sleeping > 0; --sleeping)
                    queue->SignalWork();
            }
        }
        else
        {
            SpinWaitHint();
        }
    }
    return nullptr;
}

int JobQueue::GetCurrentWorkerIndex()
{
    return t_WorkerIndex;
}

void JobQueue::SetWorkerPriority(int priority)
{
    for (Thread& thread : m_Threads)
        thread.SetPriority(priority);
}

void JobQueue::Shutdown(QuitMode quitMode)
{
    QuitMode expected = kQuitNone;
    if (quitMode == kQuitNone || !m_QuitMode.compare_exchange_strong(expected, quitMode))
        return;

    for (int i = 0; i < m_WorkerCount; ++i)
        SignalWork();
    for (Thread& thread : m_Threads)
        thread.WaitForExit(true);
    m_Threads.Reset();

    while (ExecuteOneMainThreadGroup())
    {
    }

    // Work dropped by an early quit is abandoned with its records; the
    // queues' own nodes are freed below. An entry whose group has no jobs
    // left (it ran behind its dependency, or by a waiter) is cleared as a
    // taker would have, which recycles the group.
    while (AtomicQueueNode* node = m_SharedQueue->Dequeue())
    {
        JobGroup* group = GroupOfNode(node);
        group->node = node;
        ClearQueueEntry(group);
    }
    while (m_ReadyJobs->PopAll() != nullptr)
    {
    }

    RecycleGroup(m_RootFence.group);
    m_RootFence = JobFence();
    DestroyAtomicQueue(m_SharedQueue);
    DestroyAtomicQueue(m_MainThreadQueue);
    DestroyAtomicStack(m_ReadyJobs);
    m_SharedQueue = nullptr;
    m_MainThreadQueue = nullptr;
    m_ReadyJobs = nullptr;
    ReleaseFreeLists();
}
