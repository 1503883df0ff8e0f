#pragma once
// The small types callers of the job system pass around.
#include <cstddef>
#include <cstdint>

struct JobGroup;

typedef void (*JobFunc)(void* userData);
typedef void (*JobForEachFunc)(void* userData, unsigned index);

// Names a scheduled job group and the use of it: a group is recycled after it
// completes, and a fence from an earlier use then reads as complete. A fence
// without a group is clear (nothing to wait for). Between CreateFenceList and
// CloseFenceList a fence holds a fence list instead (an odd version).
struct JobFence
{
    JobGroup* group = nullptr;
    uint32_t version = 0;

    bool HasGroup() const { return group != nullptr && (version & 1) == 0; }
    bool HoldsFenceList() const { return group != nullptr && (version & 1) != 0; }
};

struct JobFuncAndData
{
    JobFunc function;
    void* userData;
};

// Scheduling flags: the mode in the low bits, plus kJobNoDefaultDependency.
enum JobScheduleFlags : int
{
    kJobModeQueued = 0,     // through the shared queue (the usual mode)
    kJobModeImmediate = 1,  // straight onto the ready stack
    kJobNoDefaultDependency = 2,
    kJobModeMainThread = 4, // one job, run by the main thread
};

// One range of a split: items [start, start + count) of rangeCount ranges.
struct JobRange
{
    size_t start;
    size_t count;
    size_t rangeCount;
};
