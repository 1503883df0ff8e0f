#pragma once
// Long-running background work on a job queue of its own ("Background
// Workers", threads "BackgroundWorker", one per processor, lowest priority),
// with a list of callbacks that background work leaves for the main thread.
// The frame loop drains that list once per frame, so results are
// integrated on the main thread at a fixed point of the frame.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Base/Mutex.h"

class JobQueue;

class BackgroundJobQueue
{
public:
    BackgroundJobQueue(); // creates the workers
    ~BackgroundJobQueue(); // shuts down; callbacks still listed are dropped
    BackgroundJobQueue(const BackgroundJobQueue&) = delete;
    BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

    bool CreateWorkers(); // false when already created
    // Stops the workers; work not started yet is dropped. Harmless twice.
    void Shutdown();
    bool IsCreated() const { return m_Created; }

    // Runs job on a background worker. Refused, with an error, once shut down.
    void ScheduleJob(JobFunc job, void* userData);
    // Any thread: callback runs on the main thread at the next drain.
    void ScheduleMainThreadJob(JobFunc callback, void* userData);
    // Main thread, once per frame: runs the callbacks queued so far, in
    // order. Callbacks queued meanwhile run at the next drain.
    void ExecuteMainThreadJobs();

private:
    struct MainThreadJob
    {
        JobFunc function;
        void* userData;
    };

    JobQueue* m_Queue = nullptr;
    dynamic_array<MainThreadJob, kMemDynamicArray> m_MainThreadJobs;
    Mutex m_Mutex;
    bool m_Created = false;
};

// Main thread: the process-wide object, made on the first call.
BackgroundJobQueue& GetBackgroundJobQueue();
// Static clean-up: destroys the object when it was made.
void CleanupBackgroundJobQueue();
