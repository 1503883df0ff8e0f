#pragma once
// The OpenGL ES device's GL buffer objects. Every buffer (vertex and index
// data, dynamic geometry, uniform blocks, compute buffers) is a
// DataBufferGLES; buffers no longer needed go back to the process-wide
// BufferPoolGLES, which hands them out again to requests of the same usage
// and a similar size once the GPU can no longer be reading them. All of it
// runs on the thread that owns the GL context; nothing here locks.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GraphicsBackends/OpenGLES/EnumTablesGLES.h"

// Picks the GL usage hint and the upload target (0-2 vertex data, 4-6 index
// data, 3 copy, 7 static general, 8-10 dynamic general).
enum DataBufferUsageGLES : int32_t
{
    kDataBufferStaticVertex = 0,
    kDataBufferDynamicVertex = 1,
    kDataBufferStreamVertex = 2,
    kDataBufferStaticCopy = 3,
    kDataBufferStaticIndex = 4,
    kDataBufferDynamicIndex = 5,
    kDataBufferStreamIndex = 6,
    kDataBufferStaticGeneral = 7,
    kDataBufferUniform = 8,
    kDataBufferDynamicGeneral9 = 9,
    kDataBufferDynamicGeneral10 = 10,
    kDataBufferUsageCount = 11,
};

class BufferPoolGLES;

class DataBufferGLES
{
public:
    // A usage above 10 prints an error and takes the DYNAMIC_DRAW hint. With
    // clearToZero the GL store is made at once and zeroed.
    DataBufferGLES(BufferPoolGLES& pool, uint32_t size, int usage, bool clearToZero);
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    // (Re)makes the GL store (orphaning an old one) with optional data.
    void Allocate(uint32_t size, const void* data);
    // Re-allocates, without data, unless allocated with at least size bytes.
    void EnsureSize(uint32_t size);
    // Writes size bytes at offset (null data only makes sure the store exists).
    void Upload(uint32_t offset, uint32_t size, const void* data);
    // Null when the driver cannot map buffers.
    void* Map(uint32_t offset, uint32_t length, uint32_t access);
    void FlushMapped(uint32_t offset, uint32_t length);
    void Unmap();
    void CopyFrom(DataBufferGLES& source, uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size);
    void MarkUpdated();
    void MarkUsed();
    // The GPU may still read it: used no earlier than the current frame's
    // fence window and not yet known completed.
    bool IsInFlight() const;
    // Hands the buffer back to its pool; the caller must not touch it again.
    void Release();

    // The GL name to bind for drawing or copying; 0 before the first allocation.
    uint32_t GetBuffer() const { return m_Buffer; }
    uint32_t GetSize() const { return m_Size; }
    int GetUsage() const { return m_Usage; }
    uint32_t GetUsageHint() const { return m_UsageHint; }
    BufferTargetGLES GetTarget() const { return m_Target; }
    uint32_t GetLastUseFrame() const { return m_LastUseFrame; }

private:
    BufferPoolGLES& m_Pool;
    uint32_t m_Buffer = 0;
    uint32_t m_Size = 0;
    int m_Usage = 0;
    uint32_t m_UsageHint = 0;
    BufferTargetGLES m_Target = kBufferTargetArray;
    bool m_Allocated = false;
    bool m_MappedReadOnly = false;
    uint32_t m_AllocationFrame = 0;
    uint32_t m_LastUpdateFrame = 0;
    uint32_t m_LastUseFrame = 0;
};

class BufferPoolGLES
{
public:
    // The process-wide pool, created on first use.
    static BufferPoolGLES& Get();
    // Deletes every buffer and the process-wide pool (device shutdown).
    static void Destroy();

    BufferPoolGLES();
    ~BufferPoolGLES();
    BufferPoolGLES(const BufferPoolGLES&) = delete;
    BufferPoolGLES& operator=(const BufferPoolGLES&) = delete;

    // The smallest free buffer of the usage with at least size bytes and
    // less than 1.5 times it, else a new one.
    DataBufferGLES* Acquire(uint32_t size, int usage, bool clearToZero);
    void Release(DataBufferGLES* buffer);
    // Once per frame: polls the fences (never waits), moves idle pending
    // buffers to the free sets and trims idle buffers every tenth frame.
    void AdvanceFrame();
    // Deletes every pooled and pending buffer; the pool stays.
    void DeleteAll();

    uint32_t GetCurrentFrame() const { return m_CurrentFrame; }
    uint32_t GetLastCompletedFrame() const { return m_LastCompletedFrame; }
    size_t GetFreeCount(int usage) const;
    size_t GetPendingCount() const { return m_Pending.size(); }
    size_t GetFenceCount() const { return m_Fences.size(); }

private:
    friend class DataBufferGLES;
    typedef std::multimap<uint32_t, DataBufferGLES*, std::less<uint32_t>,
                          stl_allocator<std::pair<const uint32_t, DataBufferGLES*>, kMemGfxDevice>>
        FreeSet;
    struct Fence
    {
        void* sync;
        uint32_t frame;
    };
    void AddFree(DataBufferGLES* buffer);
    static void DeleteBuffer(DataBufferGLES* buffer);

    uint32_t m_CurrentFrame = 4;
    uint32_t m_LastCompletedFrame = 0;
    FreeSet m_Free[kDataBufferUsageCount];
    std::vector<DataBufferGLES*, stl_allocator<DataBufferGLES*, kMemGfxDevice>> m_Pending;
    std::vector<Fence, stl_allocator<Fence, kMemGfxDevice>> m_Fences;
};

// The device's uniform blocks: one CPU copy and one pooled buffer per
// (name, size) key, uploaded when changed.
class ConstantBufferSetGLES
{
public:
    ~ConstantBufferSetGLES() { Clear(); }
    void Add(int nameId, uint32_t size);
    // The entry of the key or -1; bindingIndex >= 0 is stored in the entry.
    int Find(int nameId, uint32_t size, int bindingIndex);
    void SetData(int entry, uint32_t offset, const void* data, uint32_t size);
    void UploadAndBind();
    // Forgets every entry's binding index (a new program binds its own).
    void ClearBindings();
    void MarkUsed();
    void Clear();

    bool IsDirty(int entry) const { return m_Entries[entry].dirty; }
    const DataBufferGLES* GetBuffer(int entry) const { return m_Entries[entry].buffer; }
    size_t Count() const { return m_Keys.size(); }

private:
    struct Entry
    {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        DataBufferGLES* buffer = nullptr;
        int16_t binding = -1;
        bool dirty = true;
    };
    std::vector<uint32_t, stl_allocator<uint32_t, kMemGfxDevice>> m_Keys;
    std::vector<Entry, stl_allocator<Entry, kMemGfxDevice>> m_Entries;
};
