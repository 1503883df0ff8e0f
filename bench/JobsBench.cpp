// The job system against a plain std::thread pool with a mutex-guarded queue,
// both with the same number of worker threads: scheduling and syncing many
// tiny jobs, and a parallel loop over 1,000,000 items. The loop also runs
// against TBB's parallel_for (when the build found TBB) and on one thread,
// all on a loaded machine: a busy thread per processor at the lowest
// priority runs beside each loop benchmark, as a game's other processes do.
// Compare medians of interleaved repetitions, e.g.
//   JobsBench --benchmark_filter=ForEach --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(VELMO_BENCH_HAVE_TBB)
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
const int kTinyJobs = 1000;
const int kItems = 1000000;
const int kMinimumItemsPerJob = 1000;

// The argument of each benchmark is its worker count; the job system's
// waiting (main) thread helps, the pool's does not.
int WorkerCount(const benchmark::State& state)
{
    return (int)state.range(0);
}

// The peer: workers take std::function tasks from a deque under one mutex;
// waiting for a batch blocks on a condition variable.
class MutexThreadPool
{
public:
    explicit MutexThreadPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_Threads.emplace_back([this] { Run(); });
    }
    ~MutexThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_WorkReady.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
    }

    void Submit(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Tasks.push_back(std::move(task));
            ++m_Pending;
        }
        m_WorkReady.notify_one();
    }

    void WaitAll()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_AllDone.wait(lock, [this] { return m_Pending == 0; });
    }

private:
    void Run()
    {
        for (;;)
        {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_WorkReady.wait(lock, [this] { return m_Quit || !m_Tasks.empty(); });
                if (m_Tasks.empty())
                    return;
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            task();
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Pending == 0)
                m_AllDone.notify_all();
        }
    }

    std::vector<std::thread> m_Threads;
    std::deque<std::function<void()>> m_Tasks;
    std::mutex m_Mutex;
    std::condition_variable m_WorkReady;
    std::condition_variable m_AllDone;
    int m_Pending = 0;
    bool m_Quit = false;
};

// The load: one thread per processor spinning at nice 19 for as long as the
// object lives. A thread of ours that is preempted comes back only after the
// scheduler's slice, so a loop that waits for one range held by such a
// thread shows it.
class LoadedMachine
{
public:
    LoadedMachine()
    {
        unsigned processors = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < (processors > 0 ? processors : 1); ++i)
            m_Threads.emplace_back([this] { Spin(); });
    }
    ~LoadedMachine()
    {
        m_Quit.store(true);
        for (std::thread& thread : m_Threads)
            thread.join();
    }

private:
    void Spin()
    {
        // On Linux the nice value is per thread.
        setpriority(PRIO_PROCESS, (id_t)gettid(), 19);
        unsigned value = 1;
        while (!m_Quit.load(std::memory_order_relaxed))
        {
            for (int i = 0; i < 1000; ++i)
                value = value * 1664525u + 1013904223u;
            benchmark::DoNotOptimize(value);
        }
    }

    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_Quit{false};
};

struct JobSystemScope
{
    explicit JobSystemScope(int workers)
    {
        SetForcedProcessorCount(workers + 1);
        CreateJobQueue("Velmo Job System", "Worker Thread");
    }
    ~JobSystemScope()
    {
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
};

void TinyJob(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed);
}

struct LoopData
{
    std::vector<float> input;
    std::vector<float> output;
    JobRange ranges[kMaxJobRanges];
    LoopData() : input(kItems), output(kItems)
    {
        for (int i = 0; i < kItems; ++i)
            input[i] = (float)i * 0.001f;
    }
};

void ProcessRange(LoopData& data, size_t start, size_t count)
{
    for (size_t i = start; i < start + count; ++i)
        data.output[i] = std::sqrt(data.input[i]) * 1.5f + 0.25f;
}

void ProcessRangeJob(void* userData, unsigned index)
{
    LoopData* data = static_cast<LoopData*>(userData);
    ProcessRange(*data, data->ranges[index].start, data->ranges[index].count);
}
}

static void BM_JobSystem_TinyJobs(benchmark::State& state)
{
    JobSystemScope scope(WorkerCount(state));
    std::atomic<int> counter{0};
    std::vector<JobFence> fences(kTinyJobs);
    for (auto _ : state)
    {
        for (JobFence& fence : fences)
            ScheduleJob(fence, &TinyJob, &counter);
        for (JobFence& fence : fences)
            SyncFence(fence);
    }
    state.SetItemsProcessed(state.iterations() * kTinyJobs);
}
BENCHMARK(BM_JobSystem_TinyJobs)->Arg(3)->Arg(7)->UseRealTime();

static void BM_MutexPool_TinyJobs(benchmark::State& state)
{
    MutexThreadPool pool(WorkerCount(state));
    std::atomic<int> counter{0};
    for (auto _ : state)
    {
        for (int i = 0; i < kTinyJobs; ++i)
            pool.Submit([&counter] { TinyJob(&counter); });
        pool.WaitAll();
    }
    state.SetItemsProcessed(state.iterations() * kTinyJobs);
}
BENCHMARK(BM_MutexPool_TinyJobs)->Arg(3)->Arg(7)->UseRealTime();

static void BM_JobSystem_ForEachMillion(benchmark::State& state)
{
    JobSystemScope scope(WorkerCount(state));
    LoopData data;
    LoadedMachine load;
    for (auto _ : state)
    {
        int ranges = BuildJobRanges(data.ranges, kItems, kMinimumItemsPerJob);
        JobFence fence;
        ScheduleJobForEach(fence, &ProcessRangeJob, &data, ranges, nullptr);
        SyncFence(fence);
        benchmark::DoNotOptimize(data.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_JobSystem_ForEachMillion)->Arg(3)->Arg(7)->UseRealTime();

static void BM_MutexPool_ForEachMillion(benchmark::State& state)
{
    MutexThreadPool pool(WorkerCount(state));
    LoopData data;
    LoadedMachine load;
    for (auto _ : state)
    {
        // The same split as the job system's.
        int ranges = BuildJobRangesForJobCount(data.ranges, kItems,
                                               CalculateJobCountForRange(kItems, kMinimumItemsPerJob, WorkerCount(state)));
        for (int i = 0; i < ranges; ++i)
        {
            JobRange range = data.ranges[i];
            pool.Submit([&data, range] { ProcessRange(data, range.start, range.count); });
        }
        pool.WaitAll();
        benchmark::DoNotOptimize(data.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_MutexPool_ForEachMillion)->Arg(3)->Arg(7)->UseRealTime();

#if defined(VELMO_BENCH_HAVE_TBB)
// TBB's own splitting (its default partitioner over the whole range), in an
// arena of the workers plus the waiting thread, which takes part in TBB too.
static void BM_Tbb_ForEachMillion(benchmark::State& state)
{
    tbb::task_arena arena(WorkerCount(state) + 1);
    LoopData data;
    LoadedMachine load;
    for (auto _ : state)
    {
        arena.execute([&data] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, kItems), [&data](const tbb::blocked_range<size_t>& range) {
                ProcessRange(data, range.begin(), range.size());
            });
        });
        benchmark::DoNotOptimize(data.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Tbb_ForEachMillion)->Arg(3)->Arg(7)->UseRealTime();
#endif

static void BM_Serial_ForEachMillion(benchmark::State& state)
{
    LoopData data;
    LoadedMachine load;
    for (auto _ : state)
    {
        ProcessRange(data, 0, kItems);
        benchmark::DoNotOptimize(data.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Serial_ForEachMillion)->UseRealTime();
