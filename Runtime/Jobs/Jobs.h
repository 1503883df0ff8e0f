#pragma once
// The engine's global job queue ("Velmo Job System", threads "Worker Thread"):
// one worker fewer than the processors (at most 128; none on one processor,
// where waiting threads do all the work). Every function here may be called
// from any thread, including from inside a running job.
//
// Scheduling into a fence first waits for the work the fence still names,
// then overwrites it with the new group's fence. flags: a kJobMode* value,
// optionally with kJobNoDefaultDependency.
#include "Runtime/Jobs/JobTypes.h"

class JobQueue;

// Created by the engine's graphics start-up; the worker count comes from
// GetProcessorCountForJobs (Runtime/Threads/ProcessorCount.h).
void CreateJobQueue(const char* groupName, const char* threadName);
void DestroyJobQueue();
JobQueue* GetJobQueue(); // null before CreateJobQueue and after DestroyJobQueue
int GetJobQueueThreadCount();
// 0 to GetJobQueueThreadCount() - 1 on a worker of the queue, -1 on any
// other thread. A worker keeps its index for its life, so work split the
// same way every frame can go to the same threads and caches.
int GetCurrentJobWorkerIndex();
// Runs one ready job or takes one queued group; false when there was none.
// For threads that wait for something outside the job system.
bool ExecuteOneJobOrGroup();
// Runs one main-thread group; the frame loop calls it once per frame.
bool ExecuteOneMainThreadJobGroup();

void ClearFence(JobFence& fence);
// Waits (running queued jobs) until the fence's work is complete, then clears it.
void SyncFence(JobFence& fence);
bool IsFenceDone(const JobFence& fence);

void ScheduleJob(JobFence& fence, JobFunc function, void* userData, int flags = kJobModeQueued);
void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, JobFence dependsOn,
                        int flags = kJobModeQueued);
// One group of count jobs, each with its own function and data. Count 0
// does nothing (the fence keeps its value).
void ScheduleDifferentJobsConcurrent(JobFence& fence, const JobFuncAndData* jobs, int count,
                                     int flags = kJobModeQueued);
void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const JobFuncAndData* jobs, int count, JobFence dependsOn,
                                            int flags = kJobModeQueued);
// count jobs called with indices 0..count-1; completion (may be null) runs
// once with userData on the thread that finishes the last job, before the
// fence reads as done. Count 0 leaves a clear fence and runs nothing.
void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion,
                        int flags = kJobModeQueued);
void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, int count,
                               JobFence dependsOn, JobFunc completion, int flags = kJobModeQueued);

// Fence lists: several groups under one fence. Between CreateFenceList and
// CloseFenceList the fence holds the list and is passed only to
// AddToFenceList; CloseFenceList schedules one job that waits for every
// entry, and the fence then names that job.
void CreateFenceList(JobFence& fence, int capacity);
void AddToFenceList(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFence dependsOn,
                    JobFunc completion, int flags = kJobModeQueued);
void CloseFenceList(JobFence& fence, int flags = kJobModeQueued);
