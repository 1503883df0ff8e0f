#pragma once
// Records of the job system, private to Runtime/Jobs. Groups and jobs are
// recycled through process-wide free lists and freed only when the last
// queue shuts down, so a stale pointer always reaches a live record.
#include <atomic>
#include <cstdint>

#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Threads/AtomicQueue.h"

enum : uint32_t
{
    kJobIndexFlag = 0x80000000u,  // in a job's index word: call with the index
    kGroupQueueEntry = 0x80000000u, // in a group's remaining count: an unprocessed queue entry
    kGroupCountMask = 0x7FFFFFFFu,
};

struct JobInfo : AtomicNode
{
    void* function = nullptr; // JobFunc, or JobForEachFunc with kJobIndexFlag
    void* userData = nullptr;
    uint32_t index = 0;
    JobGroup* group = nullptr;
};

// State pair by tag (T even when the group is built):
//   T     pending:  pointer = first job of the group's own chain
//   T + 1 released: pointer = chain of other groups' jobs waiting for this one
//   T + 2 complete: pointer = null
// The fence of the use is {group, T + 2}. A main-thread group keeps T while
// the main thread runs it.
struct alignas(16) JobGroup
{
    AtomicPair state;
    std::atomic<uint32_t> remaining{0}; // jobs left, plus kGroupQueueEntry
    JobInfo* lastJob = nullptr;
    JobFunc completion = nullptr;
    void* completionData = nullptr;
    AtomicQueueNode* node = nullptr; // carries the group through queues and the free list
    JobGroup* dependency = nullptr;
    uint32_t dependencyVersion = 0;
    std::atomic<int32_t> mode{0}; // read through stale fences
};

// Job groups recorded under one fence; the fence then holds the list.
struct JobFenceList
{
    int32_t capacity;
    int32_t count;
    int32_t closed;
    int32_t reserved;
    JobFence entries[1]; // capacity entries
};
