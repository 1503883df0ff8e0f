#pragma once
// Splitting a count of items into job ranges.
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Items handed to the workers while the caller is still producing them: Open
// schedules one job per worker, each taking the next `grain` published items
// (never one past the published count) and waiting for more until the stream
// is finished; a helper that sees no new item for a while leaves the rest to
// the caller. Finish publishes the final count, runs what is left on the
// caller (from the back, while the helpers go on from the front) and waits
// for the items the helpers have taken, not for the helpers
// themselves: a helper preempted between items would otherwise hold the
// caller for the rest of its time slice. Its job returns without taking
// anything once the stream is finished; WaitForHelpers waits for that (so do
// the next Open and the destructor). Call it before the job queue may go.
// Without workers Finish runs every item. One producer (the thread that
// opened it).
class JobItemStream
{
public:
    JobItemStream() = default;
    ~JobItemStream();
    JobItemStream(const JobItemStream&) = delete;
    JobItemStream& operator=(const JobItemStream&) = delete;

    void Open(JobForEachFunc function, void* userData, int grain);
    bool IsOpen() const { return m_Open; }
    // Items below count may run from now on (what they read is written first).
    void Publish(int count) { m_Published.store(count, std::memory_order_release); }
    void Finish(int count);
    void WaitForHelpers();

private:
    // Before Finish the back end is open; Finish closes it at the count.
    static constexpr int kOpenEnd = 0x7FFFFFFF;
    static uint64_t PackTaken(int front, int back) { return uint64_t(uint32_t(front)) | (uint64_t(uint32_t(back)) << 32); }
    static int TakenFront(uint64_t taken) { return int(uint32_t(taken)); }
    static int TakenBack(uint64_t taken) { return int(uint32_t(taken >> 32)); }

    static void Help(void* userData, unsigned);
    // Runs the next grain of published items from the front; false when none is left.
    bool RunSome();
    // Runs the last grain of the items not taken yet (after Finish closed the back).
    bool RunSomeFromBack();

    JobForEachFunc m_Function = nullptr;
    void* m_UserData = nullptr;
    int m_Grain = 1;
    bool m_Open = false;
    bool m_Helped = false; // helpers were scheduled by Open
    JobFence m_Fence;
    // Apart: the helpers take from one, the producer writes the other.
    // Items taken: [0, front) by the helpers, [back, count) by the caller.
    alignas(64) std::atomic<uint64_t> m_Taken{0};
    alignas(64) std::atomic<int> m_Published{0};
    std::atomic<bool> m_Finished{false};
    alignas(64) std::atomic<int> m_Done{0}; // items run to their end
};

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
