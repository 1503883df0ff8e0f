/*
 * Runs jobs that fill vertex and index memory, and closes that memory once they are done. Schedule
 * gives a job its own mapped buffer ranges and a table entry, found by the low 24 bits of its
 * handle; ScheduleDynamicVBO splits one dynamic chunk among its jobs and tracks them all under the
 * first job's entry. End waits for the entry's fence, then ends the buffer writes or releases the
 * chunk. The table remembers one dynamic chunk at a time, so End must come before the next
 * ScheduleDynamicVBO.
 */
#include "Runtime/GfxDevice/GeometryJobs.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/JobBatchDispatcher.h"
#include "Runtime/Jobs/Jobs.h"

namespace
{
void RunGeometryJob(void* userData)
{
    GeometryJobData* data = static_cast<GeometryJobData*>(userData);
    data->function(data);
}

uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}
}

// Least common multiple, found from the greatest common divisor: 24 and 36 share 12, giving 24 /
// 12 * 36 = 72. Dividing first keeps the intermediate value small.
uint32_t CommonVertexStride(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
        return 0;
    uint32_t x = a, y = b;
    while (y != 0)
    {
        const uint32_t t = x % y;
        x = y;
        y = t;
    }
    return a / x * b;
}

// The fence goes in after the end, so waiting on it covers the end as well.
void EndGeometryJobOfThisFrame(GfxDevice& device, GeometryJobHandle handle)
{
    device.EndGeometryJob(handle);
    // A device that runs its commands later answers the fence only once its
    // worker has passed the end; the others answer at once.
    device.WaitOnCPUFence(device.InsertCPUFence());
}

// The table never shrinks here. Growing past the capacity can move the entries, so no reference to
// one may be kept across a call.
void GeometryJobTable::Grow(uint32_t size)
{
    if (m_Entries.capacity() < kReserve)
        m_Entries.reserve(kReserve);
    if (m_Entries.size() < size)
        m_Entries.resize(size);
}

void GeometryJobTable::Schedule(GfxDevice& device, GeometryJobFunc function, GeometryJobData* jobs, int count)
{
    if (count <= 0)
        return;
    // The whole table first: the dispatcher keeps the entries' fences by reference.
    uint32_t highest = 0;
    for (int i = 0; i < count; ++i)
        highest = std::max(highest, jobs[i].handle & 0x00FFFFFFu);
    Grow(highest + 1);

    const bool workers = GetJobQueue() != nullptr;
    JobBatchDispatcher batch(0, kBatchSize);
    for (int i = 0; i < count; ++i)
    {
        // Handles within a call must name different entries, as a repeated one would replace the
        // record an earlier job may still be reading.
        Entry& entry = m_Entries[jobs[i].handle & 0x00FFFFFFu];
        // One record per entry here; the job reads the table's copy.
        entry.records.assign(jobs + i, jobs + i + 1);
        GeometryJobData& job = entry.records[0];
        GeometryJobOutput& output = *job.output;
        output = GeometryJobOutput();
        if (job.vertexBuffer != nullptr)
        {
            output.vertices = device.BeginBufferWrite(job.vertexBuffer, job.vertexOffset, job.vertexBytes);
            // The entry notes a buffer only when its write was opened, so End closes just those.
            // The job still runs with a null pointer and must check for it.
            if (output.vertices != nullptr)
            {
                entry.vertexBuffer = job.vertexBuffer;
                entry.vertexBytes = job.vertexBytes;
            }
            // This is a size in bytes, as is indexCount below; ScheduleDynamicVBO puts element
            // counts in the same fields.
            output.vertexCount = job.vertexBytes;
        }
        if (job.indexBuffer != nullptr)
        {
            output.indices = static_cast<uint16_t*>(device.BeginBufferWrite(job.indexBuffer, job.indexOffset, job.indexBytes));
            if (output.indices != nullptr)
            {
                entry.indexBuffer = job.indexBuffer;
                entry.indexBytes = job.indexBytes;
            }
            output.indexCount = job.indexBytes;
        }
        job.function = function;
        if (workers)
            batch.ScheduleJobDepends(entry.fence, &RunGeometryJob, &job, job.dependsOn);
        else
        {
            // With no workers the job runs right here, so what it depends on must be finished
            // first.
            SyncFence(entry.fence);
            SyncFence(job.dependsOn);
            RunGeometryJob(&job);
        }
    }
    batch.KickJobs();
}

void GeometryJobTable::ScheduleDynamicVBO(GfxDevice& device, GeometryJobFunc function, GeometryJobData* jobs,
                                          int count, int topology, DynamicVBOChunkHandle& chunk)
{
    if (count <= 0)
        return;
    JobFuncAndData stackList[kStackJobs];
    JobFuncAndData* list = count <= kStackJobs
                               ? stackList
                               : static_cast<JobFuncAndData*>(VELMO_MALLOC(kMemTempAlloc, sizeof(JobFuncAndData) * count));

    uint32_t stride = jobs[0].vertexStride;
    for (int i = 1; i < count; ++i)
        stride = CommonVertexStride(stride, jobs[i].vertexStride);
    // Each job's vertices start at a multiple of its own stride.
    uint32_t end = 0, indexCount = 0;
    // One vertex of stride 24 and then two of stride 36 end at 36 + 72 = 108 bytes. The common
    // stride 72 makes that 2 chunk vertices, 144 bytes; a chunk starting at a multiple of 72 suits
    // both strides.
    for (int i = 0; i < count; ++i)
    {
        end = RoundUp(end, jobs[i].vertexStride) + jobs[i].vertexStride * jobs[i].vertexCount;
        indexCount += jobs[i].indexCount;
    }
    const uint32_t vertexCount = stride != 0 ? (end + stride - 1) / stride : 0;
    if (vertexCount != 0 || indexCount != 0)
        device.GetDynamicVBO().GetChunk(stride, vertexCount, indexCount, topology, chunk);
    else
        chunk.vbPtr = chunk.ibPtr = nullptr;
    m_CurrentChunk = chunk;

    uint32_t highest = jobs[0].handle & 0x00FFFFFFu;
    Grow(highest + 1);
    Entry& first = m_Entries[highest];
    // The counts tell End to release the chunk; they are not set when no memory was given.
    if (chunk.vbPtr != nullptr || chunk.ibPtr != nullptr)
    {
        first.vertexCount = vertexCount;
        first.indexCount = indexCount;
    }

    // The jobs read the table's copies: the caller's array may go before End.
    first.records.assign(jobs, jobs + count);
    uint32_t offset = 0, indicesBefore = 0;
    for (int i = 0; i < count; ++i)
    {
        GeometryJobData& job = first.records[size_t(i)];
        // Must round as the sizing loop did, or the jobs could run past the chunk. In the example
        // above the second job starts at byte 36.
        offset = RoundUp(offset, job.vertexStride);
        GeometryJobOutput& output = *job.output;
        output.vertices = job.vertexCount != 0 && chunk.vbPtr != nullptr ? static_cast<uint8_t*>(chunk.vbPtr) + offset
                                                                         : nullptr;
        output.indices = job.indexCount != 0 && chunk.ibPtr != nullptr
                             ? static_cast<uint16_t*>(chunk.ibPtr) + indicesBefore
                             : nullptr;
        output.vertexCount = job.vertexCount;
        output.indexCount = job.indexCount;
        offset += job.vertexStride * job.vertexCount;
        indicesBefore += job.indexCount;
        job.function = function;
        list[i] = JobFuncAndData{&RunGeometryJob, &job};
    }
    if (GetJobQueue() != nullptr)
        ScheduleDifferentJobsConcurrent(first.fence, list, count);
    else
    {
        SyncFence(first.fence);
        for (int i = 0; i < count; ++i)
            list[i].function(list[i].userData);
    }
    if (list != stackList)
        VELMO_FREE(kMemTempAlloc, list);
}

void GeometryJobTable::End(GfxDevice& device, uint32_t index)
{
    if (index >= m_Entries.size())
        return;
    Entry& entry = m_Entries[index];
    // Jobs given no memory still run and read their records: wait for them
    // too, or the caller may free what they point at.
    if (entry.fence.group != nullptr)
        SyncFence(entry.fence);
    // Cleared only after the wait, since the running jobs read these records.
    entry.records.clear();
    if (entry.vertexBuffer != nullptr || entry.indexBuffer != nullptr)
    {
        if (entry.vertexBuffer != nullptr)
            device.EndBufferWrite(entry.vertexBuffer, entry.vertexBytes);
        if (entry.indexBuffer != nullptr)
            device.EndBufferWrite(entry.indexBuffer, entry.indexBytes);
        entry.vertexBuffer = entry.indexBuffer = nullptr;
        return;
    }
    if (entry.vertexCount != 0 || entry.indexCount != 0)
    {
        // The frame may have moved on since scheduling, and a stale chunk is not released. The
        // counts are cleared either way, so a second End does nothing.
        if (device.HasDynamicVBO() && IsDynamicVBOChunkHandleValid(device.GetDynamicVBO(), m_CurrentChunk))
        {
            device.GetDynamicVBO().ReleaseChunk(m_CurrentChunk, entry.vertexCount, entry.indexCount);
            m_CurrentChunk = DynamicVBOChunkHandle();
        }
        entry.vertexCount = entry.indexCount = 0;
    }
}

void GeometryJobTable::EndAll(GfxDevice& device)
{
    for (uint32_t index = 0; index < m_Entries.size(); ++index)
        End(device, index);
}
