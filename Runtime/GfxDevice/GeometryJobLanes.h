#pragma once
// Geometry jobs grouped in lanes. The jobs of a call are split into
// contiguous lanes, one per thread that can fill: the calling thread and
// each worker of the job queue. A thread takes the jobs of the lane its
// index names from the front, then what is left of the others from the back.
// Work cut the same way every frame so lands on the same threads: each
// writes the same part of the chunk frame after frame, and that memory stays
// in its own cache instead of moving between cores.
//
// Use: cut the work in jobs, set up the lanes (one geometry job each, with
// the lane's vertex and index counts), schedule the lane jobs with a job
// function that calls RunGeometryJobLanes.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/Jobs/Jobs.h"

struct alignas(64) GeometryJobLane
{
    GeometryJobOutput output; // the lane's part of the chunk
    const void* userData;     // the caller's, the same for every lane
    GeometryJobLane* lanes;   // all lanes of the call
    uint32_t laneCount;
    uint32_t firstJob;          // the lane's first job
    std::atomic<uint64_t> left; // the lane's jobs not taken: first | end << 32
};

// Threads that can fill: the calling thread and the workers.
inline uint32_t GetGeometryJobLaneThreads()
{
    return uint32_t(GetJobQueueThreadCount()) + 1;
}

// Lanes for jobCount jobs: one per thread, never more than jobs.
inline uint32_t GetGeometryJobLaneCount(uint32_t jobCount)
{
    return std::min(GetGeometryJobLaneThreads(), jobCount);
}

// The first job of lane l; lane l ends where lane l + 1 starts, the last at jobCount.
inline uint32_t GetGeometryJobLaneFirst(uint32_t jobCount, uint32_t l, uint32_t laneCount)
{
    return uint32_t(uint64_t(jobCount) * l / laneCount);
}

// Readies lane l for jobs first to end and the geometry job that runs it.
// Consecutive lanes take consecutive jobs, so with lane jobs scheduled in
// order the chunk is laid out as if each job had its own part.
inline void SetUpGeometryJobLane(GeometryJobLane* lanes, uint32_t l, uint32_t laneCount, uint32_t first, uint32_t end,
                                 const void* userData, GeometryJobHandle handle, uint32_t vertexStride,
                                 uint32_t vertexCount, uint32_t indexCount, GeometryJobData& job)
{
    GeometryJobLane& lane = lanes[l];
    lane.userData = userData;
    lane.lanes = lanes;
    lane.laneCount = laneCount;
    lane.firstJob = first;
    lane.left.store(uint64_t(end) << 32 | first, std::memory_order_relaxed);
    job = GeometryJobData();
    job.handle = handle;
    job.output = &lane.output;
    job.userData = &lane;
    job.vertexStride = vertexStride;
    job.vertexCount = vertexCount;
    job.indexCount = indexCount;
}

// Takes one job of the lane: from the front (its own thread) or the back.
inline bool TakeGeometryJobLaneJob(GeometryJobLane& lane, bool front, uint32_t& taken)
{
    uint64_t left = lane.left.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint32_t first = uint32_t(left), end = uint32_t(left >> 32);
        if (first >= end)
            return false;
        const uint64_t rest = front ? (left + 1) : (uint64_t(end - 1) << 32 | first);
        if (lane.left.compare_exchange_weak(left, rest, std::memory_order_relaxed))
        {
            taken = front ? first : end - 1;
            return true;
        }
    }
}

// The body of every lane job: fills the calling thread's own lane, then
// helps the others until no job is left. fill(lane, job) fills one job into
// the lane's output. Whichever lane job a thread runs, it starts at its own
// lane: the calling thread (no worker) at the first, worker i at the next.
template <class Fill>
void RunGeometryJobLanes(GeometryJobData* job, Fill&& fill)
{
    const GeometryJobLane& scheduled = *static_cast<const GeometryJobLane*>(job->userData);
    GeometryJobLane* lanes = scheduled.lanes;
    const uint32_t laneCount = scheduled.laneCount;
    const uint32_t home = uint32_t(GetCurrentJobWorkerIndex() + 1) % laneCount;
    for (uint32_t step = 0; step < laneCount; ++step)
    {
        GeometryJobLane& lane = lanes[(home + step) % laneCount];
        uint32_t taken;
        while (TakeGeometryJobLaneJob(lane, step == 0, taken))
            fill(static_cast<const GeometryJobLane&>(lane), taken);
    }
}
