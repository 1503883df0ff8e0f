#pragma once
// Geometry written by worker jobs straight into GPU-visible memory. The
// device hands each job writable vertex and index memory (from buffers the
// caller names, or from one dynamic-VBO chunk a group of jobs shares),
// schedules the jobs, and commits the memory when the job is ended before
// drawing. Scheduling, ending and the table are used on the thread that owns
// the device; only the job functions run on workers, each writing only the
// memory its output record names.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobTypes.h"

class GfxBuffer;
class GfxDevice;

// Filled by the device before the job runs. The counts are vertex and index
// counts on the dynamic-VBO path and byte sizes on the buffer path.
struct GeometryJobOutput
{
    void* vertices = nullptr;   // null without vertices or when no memory was had
    uint16_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

struct GeometryJobData;
typedef void (*GeometryJobFunc)(GeometryJobData* data);

// One job, filled by the caller; it must stay alive until the job is ended.
struct GeometryJobData
{
    GeometryJobHandle handle = 0; // bits 0-23 index the device's job table
    GeometryJobOutput* output = nullptr;
    void* userData = nullptr;     // the job's own
    // Dynamic-VBO path.
    uint32_t vertexStride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    // Buffer path.
    GfxBuffer* vertexBuffer = nullptr;
    uint32_t vertexOffset = 0;
    uint32_t vertexBytes = 0;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexOffset = 0;
    uint32_t indexBytes = 0;
    // Buffer path: the job starts only after this fence's work (clear: at
    // once), so it never waits inside a worker for work still queued. The
    // dynamic-VBO path runs its group at once and ignores it.
    JobFence dependsOn;
    // Set by the device: what the worker calls.
    GeometryJobFunc function = nullptr;
};

class GeometryJobTable
{
public:
    enum
    {
        kReserve = 128,
        kBatchSize = 64,
        kStackJobs = 124,
    };

    void Schedule(GfxDevice& device, GeometryJobFunc function, GeometryJobData* jobs, int count);
    void ScheduleDynamicVBO(GfxDevice& device, GeometryJobFunc function, GeometryJobData* jobs, int count,
                            int topology, DynamicVBOChunkHandle& chunk);
    void End(GfxDevice& device, uint32_t index);
    void EndAll(GfxDevice& device);
    size_t GetSize() const { return m_Entries.size(); }

    struct Entry
    {
        GfxBuffer* vertexBuffer = nullptr;
        GfxBuffer* indexBuffer = nullptr;
        uint32_t vertexBytes = 0;
        uint32_t indexBytes = 0;
        JobFence fence;
        uint32_t vertexCount = 0; // reserved in the shared chunk
        uint32_t indexCount = 0;
        // The table's own copies of the scheduled records, which the jobs
        // read until End: a caller's array may go first (the threaded
        // device's worker reads its records into a temporary one).
        dynamic_array<GeometryJobData, kMemGfxDevice> records;
    };
    const Entry& GetEntry(uint32_t index) const { return m_Entries[index]; }

private:
    void Grow(uint32_t size);

    dynamic_array<Entry, kMemGfxDevice> m_Entries;
    DynamicVBOChunkHandle m_CurrentChunk;
};

// Least common multiple of two strides by Euclid's algorithm; 0 when either is 0.
uint32_t CommonVertexStride(uint32_t a, uint32_t b);

// Ends the jobs of a handle whose records, data or output live in the
// caller's frame or in arrays it frees after the call. The threaded device
// ends jobs in order on its worker, which may run them later: this waits
// until the worker has ended them. Callers whose jobs own what they read and
// write (the particle renderer's) end them with EndGeometryJob and go on.
void EndGeometryJobOfThisFrame(GfxDevice& device, GeometryJobHandle handle);
