/*
 * Spreads index loops over job threads in three ways: as ranges fixed before scheduling, as chunks
 * that jobs claim from a shared counter, and as a stream whose items may still be published while
 * helpers run them. A separate builder cuts arrays into fixed-size blocks and schedules nothing.
 * Jobs get pointers to state such as the batches or the stream itself, so that state must stay in
 * place until the fence is synced.
 */
#include "Runtime/Jobs/JobRanges.h"

#include <atomic>
#include <chrono>

#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/AtomicPair.h"

// Takes the smaller of a worker limit and a size limit, capped at kMaxJobRanges. With count 100,
// minimumPerJob 30 and 4 workers the limits are 10 and 4, so the answer is 4. A minimum of zero or
// less gives 0 when there are workers, which makes ScheduleJobForEachBatched run a plain loop.
int CalculateJobCountForRange(int count, int minimumPerJob, int workerCount)
{
    if (workerCount <= 0)
        return 1;
    if (minimumPerJob <= 0)
        return 0;
    int byWorkers = 2 * workerCount + 2;
    int bySize = (int)(((long long)count + minimumPerJob - 1) / minimumPerJob);
    int jobs = byWorkers < bySize ? byWorkers : bySize;
    return jobs < kMaxJobRanges ? jobs : kMaxJobRanges;
}

int CalculateJobCountForRange(int count, int minimumPerJob)
{
    return CalculateJobCountForRange(count, minimumPerJob, GetJobQueueThreadCount());
}

// Rounding perJob up can leave fewer ranges than jobCount, never more: count 10 with jobCount 6
// gives perJob 2 and 5 ranges. Room for jobCount entries is therefore enough.
int BuildJobRangesForJobCount(JobRange* ranges, int count, int jobCount)
{
    if (count <= 0 || jobCount <= 0)
        return 0;
    int perJob = (count + jobCount - 1) / jobCount;
    int rangeCount = (count + perJob - 1) / perJob;
    for (int i = 0; i < rangeCount; ++i)
    {
        int start = i * perJob;
        int size = count - start < perJob ? count - start : perJob;
        ranges[i].start = (size_t)start;
        ranges[i].count = (size_t)size;
        ranges[i].rangeCount = (size_t)rangeCount;
    }
    return rangeCount;
}

int BuildJobRanges(JobRange* ranges, int count, int minimumPerJob)
{
    return BuildJobRangesForJobCount(ranges, count, CalculateJobCountForRange(count, minimumPerJob));
}

namespace
{
void RunBatch(void* userData, unsigned index)
{
    const JobForEachBatches& batches = *static_cast<const JobForEachBatches*>(userData);
    const JobRange& range = batches.ranges[index];
    for (size_t i = range.start; i < range.start + range.count; ++i)
        batches.function(batches.userData, unsigned(i));
}
}

// The fence is set only when there are two or more ranges; otherwise all items have run on the
// calling thread by the return.
void ScheduleJobForEachBatched(JobFence& fence, JobForEachBatches& batches, JobForEachFunc function, void* userData,
                               int count, int minimumPerJob)
{
    batches.function = function;
    batches.userData = userData;
    batches.rangeCount = count > 0 && GetJobQueue() != nullptr ? BuildJobRanges(batches.ranges, count, minimumPerJob) : 0;
    if (batches.rangeCount > 1)
    {
        ScheduleJobForEach(fence, &RunBatch, &batches, batches.rangeCount, nullptr);
        return;
    }
    for (int i = 0; i < count; ++i)
        function(userData, unsigned(i));
}

void RunJobForEachBatched(JobForEachFunc function, void* userData, int count, int minimumPerJob)
{
    JobForEachBatches batches;
    JobFence fence;
    ScheduleJobForEachBatched(fence, batches, function, userData, count, minimumPerJob);
    SyncFence(fence);
}

namespace
{
struct SharedItems
{
    JobForEachFunc function;
    void* userData;
    int count;
    int grain;
    // Apart from the fields every helper only reads.
    alignas(64) std::atomic<int> next{0};
};

void RunSharedItems(void* userData, unsigned)
{
    SharedItems& items = *static_cast<SharedItems*>(userData);
    for (;;)
    {
        // Relaxed is enough because the counter only hands out distinct starts. It ends up beyond
        // count, as each job's last claim fails.
        const int start = items.next.fetch_add(items.grain, std::memory_order_relaxed);
        if (start >= items.count)
            return;
        const int end = items.count - start < items.grain ? items.count : start + items.grain;
        for (int i = start; i < end; ++i)
            items.function(items.userData, unsigned(i));
    }
}
}

void RunJobForEachShared(JobForEachFunc function, void* userData, int count, int grain)
{
    if (count <= 0)
        return;
    if (grain < 1)
        grain = 1;
    const int workers = GetJobQueue() != nullptr ? GetJobQueueThreadCount() : 0;
    const int chunks = int((static_cast<long long>(count) + grain - 1) / grain);
    // One more than the workers, since the thread waiting for the group runs jobs too. With count
    // 10, grain 4 and 3 workers there are 3 chunks, so 3 jobs.
    const int jobs = chunks < workers + 1 ? chunks : workers + 1;
    if (jobs <= 1)
    {
        for (int i = 0; i < count; ++i)
            function(userData, unsigned(i));
        return;
    }
    SharedItems items{function, userData, count, grain};
    JobFence fence;
    ScheduleJobForEach(fence, &RunSharedItems, &items, jobs, nullptr);
    SyncFence(fence);
}

JobItemStream::~JobItemStream()
{
    if (m_Open)
        Finish(m_Published.load(std::memory_order_relaxed));
    // Finish waits for the items, not for the helpers: one may still be looping in Help and
    // reading this object.
    WaitForHelpers();
}

void JobItemStream::WaitForHelpers()
{
    SyncFence(m_Fence);
}

void JobItemStream::Open(JobForEachFunc function, void* userData, int grain)
{
    if (m_Open)
        Finish(m_Published.load(std::memory_order_relaxed));
    WaitForHelpers();
    m_Function = function;
    m_UserData = userData;
    m_Grain = grain < 1 ? 1 : grain;
    // The open end lets m_Published alone limit RunSome until Finish lowers the back to the final
    // count.
    m_Taken.store(PackTaken(0, kOpenEnd), std::memory_order_relaxed);
    m_Published.store(0, std::memory_order_relaxed);
    m_Done.store(0, std::memory_order_relaxed);
    m_Finished.store(false, std::memory_order_relaxed);
    m_Open = true;
    const int workers = GetJobQueue() != nullptr ? GetJobQueueThreadCount() : 0;
    m_Helped = workers > 0;
    if (workers > 0)
        ScheduleJobForEach(m_Fence, &JobItemStream::Help, this, workers, nullptr);
}

// Claims up to m_Grain items at the front. With front 8, 13 published and grain 4 it runs 8 to 11,
// and the next call runs 12. False means nothing can be taken now, not that the stream is over.
bool JobItemStream::RunSome()
{
    uint64_t taken = m_Taken.load(std::memory_order_relaxed);
    for (;;)
    {
        const int start = TakenFront(taken);
        const int published = m_Published.load(std::memory_order_acquire);
        const int limit = published < TakenBack(taken) ? published : TakenBack(taken);
        if (start >= limit)
            return false;
        const int end = limit - start < m_Grain ? limit : start + m_Grain;
        // Front and back are exchanged as one value, so a claim at either end fails if the other
        // end moved; the failed exchange reloads taken and the limits are worked out anew.
        if (m_Taken.compare_exchange_weak(taken, PackTaken(end, TakenBack(taken)), std::memory_order_relaxed))
        {
            for (int i = start; i < end; ++i)
                m_Function(m_UserData, unsigned(i));
            // Release: Finish reads what the items wrote.
            m_Done.fetch_add(end - start, std::memory_order_release);
            return true;
        }
    }
}

// Does not look at m_Published, so it may run only after Finish has set the back to the final
// count. From front 8 and back 13 with grain 4 it runs 9 to 12, then 8.
bool JobItemStream::RunSomeFromBack()
{
    uint64_t taken = m_Taken.load(std::memory_order_relaxed);
    for (;;)
    {
        const int front = TakenFront(taken);
        const int back = TakenBack(taken);
        if (back <= front)
            return false;
        const int start = back - front < m_Grain ? front : back - m_Grain;
        if (m_Taken.compare_exchange_weak(taken, PackTaken(front, start), std::memory_order_relaxed))
        {
            for (int i = start; i < back; ++i)
                m_Function(m_UserData, unsigned(i));
            m_Done.fetch_add(back - start, std::memory_order_relaxed);
            return true;
        }
    }
}

void JobItemStream::Help(void* userData, unsigned)
{
    JobItemStream& stream = *static_cast<JobItemStream*>(userData);
    // A millisecond of nothing new: the producer is held up (or preempted),
    // and a helper spinning on would only take its processor.
    constexpr std::chrono::microseconds kPatience{1000};
    constexpr int kClockRounds = 64;
    int idle = 0;
    std::chrono::steady_clock::time_point idleSince;
    for (;;)
    {
        // Read before RunSome: if it was already true, an empty RunSome proves that no items are
        // left to take.
        const bool finished = stream.m_Finished.load(std::memory_order_acquire);
        if (stream.RunSome())
        {
            idle = 0;
            continue;
        }
        if (finished)
            return;
        // The clock is read on the first idle round, then on every 64th. Leaving early loses no
        // item, since Finish runs whatever is left.
        if (idle++ == 0)
            idleSince = std::chrono::steady_clock::now();
        else if (idle % kClockRounds == 0 && std::chrono::steady_clock::now() - idleSince > kPatience)
            return;
        SpinWaitHint();
    }
}

// count is the total for the stream, not an addition to what was published. Returns once all items
// have run; a second call does nothing.
void JobItemStream::Finish(int count)
{
    if (!m_Open)
        return;
    Publish(count);
    if (m_Helped)
    {
        // The helpers take from the front; the caller takes the rest from
        // the back: the items it published last, whose data is still in
        // its cache, and none next to one a helper is writing.
        uint64_t taken = m_Taken.load(std::memory_order_relaxed);
        while (!m_Taken.compare_exchange_weak(taken, PackTaken(TakenFront(taken), count), std::memory_order_relaxed))
        {
        }
        m_Finished.store(true, std::memory_order_release);
        while (RunSomeFromBack())
        {
        }
    }
    else
    {
        m_Finished.store(true, std::memory_order_release);
        while (RunSome())
        {
        }
    }
    // Nothing more can be taken: only the items a helper runs now are left.
    while (m_Done.load(std::memory_order_acquire) < count)
        SpinWaitHint();
    m_Open = false;
}

// A block size of zero would leave AddArray looping forever, as no block would ever have room.
BlockRangeBuilder::BlockRangeBuilder(size_t itemsPerBlock)
    : m_ItemsPerBlock(itemsPerBlock > 0 ? itemsPerBlock : 1)
{
}

// Fills the block the previous array left open before starting another. With 4 items per block,
// arrays of 6 and 3 give ranges of 4, 2, 2 and 1 in blocks 0, 1, 1 and 2; the calls answer (0, 2)
// and (2, 2), first range and number of ranges. An empty array adds no range but still uses up an
// array index.
std::pair<size_t, size_t> BlockRangeBuilder::AddArray(size_t itemCount)
{
    size_t firstRange = m_Ranges.size();
    int arrayIndex = m_ArrayCount++;
    size_t start = 0;
    while (start < itemCount)
    {
        if (m_BlockCount == 0 || m_ItemsInBlock == m_ItemsPerBlock)
        {
            ++m_BlockCount;
            m_ItemsInBlock = 0;
        }
        size_t room = m_ItemsPerBlock - m_ItemsInBlock;
        size_t count = itemCount - start < room ? itemCount - start : room;
        m_Ranges.push_back(Range{start, count, arrayIndex, m_BlockCount - 1});
        m_ItemsInBlock += count;
        start += count;
    }
    return std::make_pair(firstRange, m_Ranges.size() - firstRange);
}
