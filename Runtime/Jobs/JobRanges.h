#pragma once
// Splitting a count of items into job ranges.
#include <cstddef>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Jobs/JobTypes.h"

enum { kMaxJobRanges = 16 };

// min(2 × workers + 2, ceil(count / minimumPerJob), 16) in signed 32-bit
// arithmetic; 1 without workers, 0 for a minimum of 0.
int CalculateJobCountForRange(int count, int minimumPerJob, int workerCount);
// The same with the global queue's worker count.
int CalculateJobCountForRange(int count, int minimumPerJob);

// Fills ranges[0..n) for jobCount jobs: each ceil(count / jobCount) items,
// the last taking what is left; answers n (ranges needs jobCount entries).
int BuildJobRangesForJobCount(JobRange* ranges, int count, int jobCount);
// The same with CalculateJobCountForRange (ranges needs kMaxJobRanges entries).
int BuildJobRanges(JobRange* ranges, int count, int minimumPerJob);

// function over items 0..count-1 in a few jobs of consecutive items (as
// BuildJobRanges splits them): for items of a few microseconds, where a job
// per item costs more in wake-ups than its work. The batches must outlive the
// fence; with a single range the items run here and the fence stays clear.
struct JobForEachBatches
{
    JobForEachFunc function = nullptr;
    void* userData = nullptr;
    int rangeCount = 0;
    JobRange ranges[kMaxJobRanges];
};
void ScheduleJobForEachBatched(JobFence& fence, JobForEachBatches& batches, JobForEachFunc function, void* userData,
                               int count, int minimumPerJob);
// The same, waiting for the jobs.
void RunJobForEachBatched(JobForEachFunc function, void* userData, int count, int minimumPerJob);
// function over items 0..count-1, waiting: one job per thread that can help
// (the workers and the caller), each taking the next `grain` items from a
// shared counter until none are left. For items whose cost varies or whose
// helpers start late (a sleeping worker): the threads finish within about
// one grain of each other, where fixed ranges leave the caller waiting for
// the last one. A single job's worth runs inline.
void RunJobForEachShared(JobForEachFunc function, void* userData, int count, int grain);

// Packs the items of several arrays into blocks of at most itemsPerBlock
// items (one job per block); a block may hold ranges of several arrays.
class BlockRangeBuilder
{
public:
    struct Range
    {
        size_t start; // within its array
        size_t count;
        int arrayIndex;
        int blockIndex;
    };

    explicit BlockRangeBuilder(size_t itemsPerBlock);

    // Adds the next array of itemCount items; answers (first range added,
    // number of ranges added).
    std::pair<size_t, size_t> AddArray(size_t itemCount);

    const dynamic_array<Range, kMemTempJobAlloc>& GetRanges() const { return m_Ranges; }
    int GetBlockCount() const { return m_BlockCount; }
    int GetArrayCount() const { return m_ArrayCount; }

private:
    dynamic_array<Range, kMemTempJobAlloc> m_Ranges;
    size_t m_ItemsPerBlock;
    size_t m_ItemsInBlock = 0;
    int m_BlockCount = 0;
    int m_ArrayCount = 0;
};
