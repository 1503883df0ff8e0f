/*
 * Creates, fills and recycles GL buffer objects, and keeps CPU copies of uniform blocks that are
 * uploaded through them. Acquire reuses a free buffer of the right usage or makes a new one;
 * Release files it as free or, while the GPU may still read it, as pending. This rests on the
 * pool's frame counters: MarkUsed stamps a buffer with the current frame, and AdvanceFrame learns
 * which frames are complete, frees pending buffers and trims idle ones. A buffer that a draw reads
 * must be marked used, or it counts as idle.
 */
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
BufferPoolGLES* s_Pool = nullptr;

ApiWrapperGLES& Api() { return *GetCurrentApiWrapperGLES(); }

uint32_t UsageHintGL(int usage)
{
    switch (usage)
    {
    case 0: case 4: case 7: return GL_STATIC_DRAW;
    case 2: case 6: return GL_STREAM_DRAW;
    case 3: return GL_STATIC_COPY;
    default: return GL_DYNAMIC_DRAW;
    }
}

BufferTargetGLES UploadTarget(int usage)
{
    if (usage >= 0 && usage <= 2)
        return kBufferTargetArray;
    if (usage >= 4 && usage <= 6)
        return kBufferTargetElementArray;
    return GetGraphicsCapsGLES().hasCopyBuffer ? kBufferTargetCopyWrite : kBufferTargetArray;
}
}

// --- DataBufferGLES.

DataBufferGLES::DataBufferGLES(BufferPoolGLES& pool, uint32_t size, int usage, bool clearToZero)
    : m_Pool(pool), m_Size(size), m_Usage(usage)
{
    // A bad usage is replaced, not just reported, because AddFree later indexes m_Free with it.
    if (usage < 0 || usage >= kDataBufferUsageCount)
    {
        PrintfConsole("ERROR: Invalid DataBufferGLES usage: %d\n", usage);
        m_Usage = kDataBufferDynamicVertex;
        m_UsageHint = GL_DYNAMIC_DRAW;
    }
    else
        m_UsageHint = UsageHintGL(usage);
    m_Target = UploadTarget(m_Usage);
    // Without clearToZero no GL object exists yet: the name stays 0 until the first Allocate,
    // which Upload, Map, CopyFrom and EnsureSize run when needed.
    if (clearToZero)
    {
        Allocate(size, nullptr);
        if (GetGraphicsCapsGLES().hasClearBufferObject)
            Api().ClearBufferGL(m_Buffer, m_Target);
        else
            Api().ClearBufferRange(m_Buffer, m_Target, 0, size);
    }
}

DataBufferGLES::~DataBufferGLES()
{
    if (ApiWrapperGLES* api = GetCurrentApiWrapperGLES())
        api->DeleteBufferGL(m_Buffer);
}

void DataBufferGLES::Allocate(uint32_t size, const void* data)
{
    // Both 0 and ~0u count as having no GL object yet.
    if (m_Buffer != 0 && m_Buffer != ~0u)
        Api().BufferDataGL(m_Buffer, m_Target, size, data, m_UsageHint);
    else
        m_Buffer = Api().CreateBufferGL(m_Target, size, data, m_UsageHint);
    m_Size = size;
    m_AllocationFrame = m_Pool.m_CurrentFrame;
    m_Allocated = true;
}

void DataBufferGLES::EnsureSize(uint32_t size)
{
    if (!m_Allocated || m_Size < size)
        Allocate(size, nullptr);
}

void DataBufferGLES::Upload(uint32_t offset, uint32_t size, const void* data)
{
    // A first write covering the whole buffer creates the store and fills it in one call. A
    // partial one, say 16 bytes at offset 32 of 64, needs the full 64-byte store first.
    if (!m_Allocated)
    {
        if (offset == 0 && size == m_Size)
        {
            Allocate(size, data);
            m_LastUpdateFrame = m_Pool.m_CurrentFrame;
            return;
        }
        Allocate(m_Size, nullptr);
    }
    if (data != nullptr)
        Api().BufferSubDataGL(m_Buffer, m_Target, offset, size, data);
    m_LastUpdateFrame = m_Pool.m_CurrentFrame;
}

void* DataBufferGLES::Map(uint32_t offset, uint32_t length, uint32_t access)
{
    if (!m_Allocated)
        Allocate(m_Size, nullptr);
    // Kept for Unmap, so that a read-only mapping does not count as an update.
    m_MappedReadOnly = (access & GL_MAP_READ_BIT) != 0 && (access & GL_MAP_WRITE_BIT) == 0;
    return Api().MapBufferGL(m_Buffer, m_Target, offset, length, access);
}

void DataBufferGLES::FlushMapped(uint32_t offset, uint32_t length)
{
    if (GetGraphicsCapsGLES().hasMapBufferRange)
        Api().FlushMappedBufferGL(m_Buffer, m_Target, offset, length);
}

void DataBufferGLES::Unmap()
{
    Api().UnmapBufferGL(m_Buffer, m_Target);
    if (!m_MappedReadOnly)
        m_LastUpdateFrame = m_Pool.m_CurrentFrame;
    m_MappedReadOnly = false;
}

void DataBufferGLES::CopyFrom(DataBufferGLES& source, uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size)
{
    if (!m_Allocated)
        Allocate(m_Size, nullptr);
    Api().CopyBufferSubDataGL(source.m_Buffer, m_Buffer, sourceOffset, destinationOffset, size);
    m_LastUpdateFrame = m_Pool.m_CurrentFrame;
}

void DataBufferGLES::MarkUpdated() { m_LastUpdateFrame = m_Pool.m_CurrentFrame; }
void DataBufferGLES::MarkUsed() { m_LastUseFrame = m_Pool.m_CurrentFrame; }

// A buffer last used in frame 10 is in flight until the last completed frame reaches 10. A last
// use of 0 means never marked used, as frames start at 4, and is never in flight.
bool DataBufferGLES::IsInFlight() const
{
    return m_Pool.m_CurrentFrame >= m_LastUseFrame && m_Pool.m_LastCompletedFrame < m_LastUseFrame;
}

void DataBufferGLES::Release() { m_Pool.Release(this); }

// --- BufferPoolGLES.

BufferPoolGLES& BufferPoolGLES::Get()
{
    if (s_Pool == nullptr)
        s_Pool = VELMO_NEW(BufferPoolGLES, kMemGfxDevice)();
    return *s_Pool;
}

// Buffers still held elsewhere keep a reference to the pool, so they must be released before this
// runs.
void BufferPoolGLES::Destroy()
{
    if (s_Pool == nullptr)
        return;
    VELMO_DELETE(s_Pool, kMemGfxDevice);
    s_Pool = nullptr;
}

BufferPoolGLES::BufferPoolGLES() = default;

BufferPoolGLES::~BufferPoolGLES()
{
    DeleteAll();
    if (ApiWrapperGLES* api = GetCurrentApiWrapperGLES())
        for (const Fence& fence : m_Fences)
            GLES_CALL(*api, glDeleteSync, static_cast<GLsync>(fence.sync));
    m_Fences.clear();
}

void BufferPoolGLES::DeleteBuffer(DataBufferGLES* buffer) { VELMO_DELETE(buffer, kMemGfxDevice); }

DataBufferGLES* BufferPoolGLES::Acquire(uint32_t size, int usage, bool clearToZero)
{
    if (usage >= 0 && usage < kDataBufferUsageCount)
    {
        FreeSet& free = m_Free[usage];
        // Finds the smallest buffer that fits; the upper limit keeps small requests from tying up
        // big buffers. For 1000 bytes, sizes 1000 to 1499 are accepted.
        auto found = free.lower_bound(size);
        if (found != free.end() && found->first < size * 3 / 2)
        {
            DataBufferGLES* buffer = found->second;
            free.erase(found);
            if (clearToZero)
                Api().ClearBufferRange(buffer->GetBuffer(), buffer->GetTarget(), 0, buffer->GetSize());
            return buffer;
        }
    }
    return VELMO_NEW(DataBufferGLES, kMemGfxDevice)(*this, size, usage, clearToZero);
}

void BufferPoolGLES::AddFree(DataBufferGLES* buffer) { m_Free[buffer->GetUsage()].emplace(buffer->GetSize(), buffer); }

// Call this once per Acquire: a second call would list the buffer twice, and DeleteAll would then
// delete it twice.
void BufferPoolGLES::Release(DataBufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    if (buffer->IsInFlight())
        m_Pending.push_back(buffer);
    else
        AddFree(buffer);
}

void BufferPoolGLES::AdvanceFrame()
{
    ApiWrapperGLES* api = GetCurrentApiWrapperGLES();
    // Without fences the completed frame trails the current one by the starting gap of 4: a buffer
    // used in frame 10 is reusable from frame 14.
    if (GetGraphicsCapsGLES().hasFences && api != nullptr && api->Functions().glFenceSync != nullptr)
    {
        size_t done = 0;
        // Fences sit in frame order, so the first one not yet signaled ends the scan.
        for (; done < m_Fences.size(); ++done)
        {
            GLsync sync = static_cast<GLsync>(m_Fences[done].sync);
            if (GLES_CALL(*api, glClientWaitSync, sync, GLbitfield(0), GLuint64(0)) != GL_ALREADY_SIGNALED)
                break;
            m_LastCompletedFrame = m_Fences[done].frame;
            GLES_CALL(*api, glDeleteSync, sync);
        }
        m_Fences.erase(m_Fences.begin(), m_Fences.begin() + ptrdiff_t(done));
        // This fence closes the current frame, so it is issued before the counter moves on; the
        // next call is the first to poll it.
        GLsync sync = GLES_CALL(*api, glFenceSync, GLenum(GL_SYNC_GPU_COMMANDS_COMPLETE), GLbitfield(0));
        m_Fences.push_back(Fence{sync, m_CurrentFrame});
    }
    else
        ++m_LastCompletedFrame;
    ++m_CurrentFrame;

    for (size_t i = 0; i < m_Pending.size();)
    {
        if (m_Pending[i]->IsInFlight())
        {
            ++i;
            continue;
        }
        AddFree(m_Pending[i]);
        // The last pending buffer fills the gap, and i stays put so that it is tested too.
        m_Pending[i] = m_Pending.back();
        m_Pending.pop_back();
    }

    if (m_CurrentFrame % 10 != 0)
        return;
    // Big buffers go first: a buffer lives 59 frames after its last use,
    // less one frame per 6000 bytes, at least 9.
    for (FreeSet& free : m_Free)
        for (auto it = free.begin(); it != free.end();)
        {
            DataBufferGLES* buffer = it->second;
            const uint32_t idle = m_CurrentFrame - buffer->GetLastUseFrame();
            // A 60000-byte buffer goes after 49 idle frames; from 300000 bytes on, the cap of 50
            // leaves 9. As trimming runs every tenth frame, deletion can come up to 9 frames
            // later.
            if (idle + std::min(buffer->GetSize() / 6000u, 50u) >= 59 && !buffer->IsInFlight())
            {
                DeleteBuffer(buffer);
                it = free.erase(it);
            }
            else
                ++it;
        }
}

void BufferPoolGLES::DeleteAll()
{
    for (FreeSet& free : m_Free)
    {
        for (auto& entry : free)
            DeleteBuffer(entry.second);
        free.clear();
    }
    for (DataBufferGLES* buffer : m_Pending)
        DeleteBuffer(buffer);
    m_Pending.clear();
}

size_t BufferPoolGLES::GetFreeCount(int usage) const
{
    return usage >= 0 && usage < kDataBufferUsageCount ? m_Free[usage].size() : 0;
}

// --- ConstantBufferSetGLES.

namespace
{
// Name 5 with 64 bytes gives 0x400005. Keys stay distinct only while names and sizes are below
// 65536.
uint32_t ConstantKey(int nameId, uint32_t size) { return uint32_t(nameId) | (size << 16); }
}

void ConstantBufferSetGLES::Add(int nameId, uint32_t size)
{
    const uint32_t key = ConstantKey(nameId, size);
    if (std::find(m_Keys.begin(), m_Keys.end(), key) != m_Keys.end())
        return;
    // Keys and entries are added in step, so an index into one is valid for the other. An entry
    // starts dirty, so its zeros are uploaded by the first UploadAndBind.
    Entry entry;
    entry.size = size;
    entry.data = static_cast<uint8_t*>(VELMO_MALLOC(kMemGfxDevice, size > 0 ? size : 1));
    memset(entry.data, 0, size);
    entry.buffer = BufferPoolGLES::Get().Acquire(size, kDataBufferUniform, false);
    m_Keys.push_back(key);
    m_Entries.push_back(entry);
}

int ConstantBufferSetGLES::Find(int nameId, uint32_t size, int bindingIndex)
{
    const auto found = std::find(m_Keys.begin(), m_Keys.end(), ConstantKey(nameId, size));
    if (found == m_Keys.end())
        return -1;
    const int index = int(found - m_Keys.begin());
    if (bindingIndex >= 0)
        m_Entries[index].binding = int16_t(bindingIndex);
    return index;
}

void ConstantBufferSetGLES::SetData(int entryIndex, uint32_t offset, const void* data, uint32_t size)
{
    Entry& entry = m_Entries[entryIndex];
    // Subtracting instead of adding avoids 32-bit wraparound: in a 64-byte entry, offset 48 leaves
    // room for 16 bytes. A write that does not fit is dropped whole.
    if (offset > entry.size || size > entry.size - offset)
        return;
    uint8_t* at = entry.data + offset;
    if (memcmp(at, data, size) == 0)
        return;
    memcpy(at, data, size);
    entry.dirty = true;
}

void ConstantBufferSetGLES::UploadAndBind()
{
    for (Entry& entry : m_Entries)
    {
        if (entry.dirty)
        {
            // Writing to a buffer the GPU may still read could stall the driver, so another one
            // takes its place. The released buffer becomes pending, so Acquire cannot hand it
            // straight back. The replacement holds unrelated bytes, hence the upload of the whole
            // block.
            if (entry.buffer->IsInFlight())
            {
                const int usage = entry.buffer->GetUsage();
                entry.buffer->Release();
                entry.buffer = BufferPoolGLES::Get().Acquire(entry.size, usage, false);
            }
            entry.buffer->Upload(0, entry.size, entry.data);
        }
        // Clean entries are bound again too. This follows the upload, which may have changed the
        // GL name.
        if (entry.binding >= 0)
            Api().BindUniformBufferGL(entry.binding, entry.buffer->GetBuffer());
        entry.dirty = false;
    }
}

void ConstantBufferSetGLES::ClearBindings()
{
    for (Entry& entry : m_Entries)
        entry.binding = -1;
}

// Without this stamp after binding, the next UploadAndBind would take the buffers for idle and
// overwrite them in place.
void ConstantBufferSetGLES::MarkUsed()
{
    for (Entry& entry : m_Entries)
        if (entry.binding >= 0)
            entry.buffer->MarkUsed();
}

// Buffers return to the pool they came from, so this must run before BufferPoolGLES::Destroy.
void ConstantBufferSetGLES::Clear()
{
    for (Entry& entry : m_Entries)
    {
        VELMO_FREE(kMemGfxDevice, entry.data);
        if (entry.buffer != nullptr)
            entry.buffer->Release();
    }
    m_Entries.clear();
    m_Keys.clear();
}
