/*
 * Answers a forced count when one is set, otherwise a system count that is queried on first need
 * and then reused.
 */
#include "Runtime/Threads/ProcessorCount.h"

#include <atomic>
#include <sched.h>
#include <unistd.h>

namespace
{
std::atomic<int> g_ForcedProcessorCount{0};
std::atomic<int> g_SystemProcessorCount{0};

int QuerySystemProcessorCount()
{
    // The affinity mask honours cpusets (containers, taskset); the online
    // count is the fallback.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}
}

int GetProcessorCount()
{
    int forced = g_ForcedProcessorCount.load(std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    int count = g_SystemProcessorCount.load(std::memory_order_relaxed);
    // 0 means not queried yet. Threads racing here may each run the query and store a result;
    // relaxed order is enough because no other data hangs on the number.
    if (count <= 0)
    {
        count = QuerySystemProcessorCount();
        g_SystemProcessorCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

int GetProcessorCountForJobs()
{
    return GetProcessorCount();
}

void SetForcedProcessorCount(int count)
{
    // Negative counts are stored as 0, the value that stands for no forcing.
    g_ForcedProcessorCount.store(count > 0 ? count : 0, std::memory_order_relaxed);
}
