/*
 * Backs vertex and index buffers with pooled GL buffers and implements the device calls that
 * create, fill, write and delete them. Data arrives whole through Update, or through a BeginWrite
 * and EndWrite pair that maps the GL buffer where ranges can be mapped and uses a CPU staging
 * array otherwise. Both ways get their GL buffer from EnsureStorage, which swaps out one that is
 * too small or in flight. A write can therefore change the GL name, so fetch it again before
 * drawing.
 */
#include "Runtime/GraphicsBackends/OpenGLES/DrawBufferGLES.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"

// Mode 3, a copy usage for vertex buffers, has no index counterpart and becomes dynamic.
int IndexBufferUsageMapperGLES::Map(int usageMode)
{
    switch (usageMode)
    {
    case 0: return kDataBufferStaticIndex;
    case 2: return kDataBufferStreamIndex;
    default: return kDataBufferDynamicIndex;
    }
}

int VertexBufferUsageMapperGLES::Map(int usageMode)
{
    switch (usageMode)
    {
    case 0: return kDataBufferStaticVertex;
    case 2: return kDataBufferStreamVertex;
    case 3: return kDataBufferStaticCopy;
    default: return kDataBufferDynamicVertex;
    }
}

template<class Kind, class Mapper>
DrawBufferGLES<Kind, Mapper>::~DrawBufferGLES()
{
    ReleaseDataBuffer();
}

template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::ReleaseDataBuffer()
{
    if (m_DataBuffer != nullptr)
        m_DataBuffer->Release();
    m_DataBuffer = nullptr;
}

template<class Kind, class Mapper>
uint32_t DrawBufferGLES<Kind, Mapper>::GetGLBuffer() const
{
    return m_DataBuffer != nullptr ? m_DataBuffer->GetBuffer() : 0;
}

template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::MarkUsed()
{
    if (m_DataBuffer != nullptr)
        m_DataBuffer->MarkUsed();
}

// The recorded size only grows here: with 500 bytes recorded, asking for 200 keeps 500.
template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::EnsureGLStorage(size_t size)
{
    EnsureStorage(size);
    if (m_Size < size)
        m_Size = size;
}

template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::EnsureStorage(size_t required)
{
    if (m_DataBuffer != nullptr)
    {
        // A buffer the GPU may still read is swapped, never overwritten.
        if (m_DataBuffer->GetSize() < required || m_DataBuffer->IsInFlight())
            ReleaseDataBuffer();
        else
        {
            // Other usages can wait for the first Upload or Map to make the GL store. Copy buffers
            // have it from here on, so GetGLBuffer returns a name before any data is written.
            if (m_DataUsage == kDataBufferStaticCopy)
                m_DataBuffer->EnsureSize(uint32_t(required));
            return;
        }
    }
    m_DataBuffer = BufferPoolGLES::Get().Acquire(uint32_t(required), m_DataUsage, false);
    if (m_DataUsage == kDataBufferStaticCopy)
        m_DataBuffer->EnsureSize(uint32_t(required));
}

template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::Update(int usageMode, uint32_t value, size_t size, const void* data)
{
    m_Value = value;
    if (usageMode != m_UsageMode)
    {
        m_UsageMode = usageMode;
        m_DataUsage = Mapper::Map(usageMode);
        // The pool sorts buffers by usage, so one acquired for the old mode goes back under its
        // own usage and EnsureStorage takes another.
        ReleaseDataBuffer();
    }
    m_Size = size;
    EnsureStorage(size);
    m_DataBuffer->Upload(0, uint32_t(size), data);
}

template<class Kind, class Mapper>
void* DrawBufferGLES<Kind, Mapper>::BeginWrite(size_t offset, size_t length)
{
    // Zero length means the rest of the buffer: with 1000 bytes and offset 200, that is 800.
    if (length == 0)
        length = m_Size > offset ? m_Size - offset : 0;
    m_WriteOffset = offset;
    if (GetGraphicsCapsGLES().hasMapBufferRange)
    {
        m_Mapped = true;
        uint32_t access = 0;
        if (m_UsageMode == 1)
        {
            // The unsynchronized mapping below does not wait for the GPU, so it relies on this
            // call to swap out a buffer in flight.
            EnsureStorage(offset + length);
            access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        }
        else if (m_UsageMode == 2)
        {
            // A write at 0 starts over, in another buffer if this one is in flight. Later offsets
            // go into the same buffer without synchronization, so they must not touch bytes that
            // issued draws still read.
            if (offset == 0)
                EnsureStorage(m_Size);
            access = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        }
        else
        {
            // Where ranges can be mapped, modes other than 1 and 2 get null, not a staging
            // pointer.
            m_Mapped = false;
            return nullptr;
        }
        if (m_DataBuffer == nullptr)
            EnsureStorage(offset + length);
        void* mapped = m_DataBuffer->Map(uint32_t(offset), uint32_t(length), access);
        // Keeps EndWrite from flushing and unmapping a buffer that was never mapped.
        if (mapped == nullptr)
            m_Mapped = false;
        return mapped;
    }
    m_Mapped = false;
    // The whole buffer, or more when the write reaches past its end.
    const size_t needed = std::max(m_Size, offset + length);
    if (m_Staging.size() < needed)
        m_Staging.resize(needed);
    return m_Staging.data() + offset;
}

template<class Kind, class Mapper>
void DrawBufferGLES<Kind, Mapper>::EndWrite(size_t bytesWritten)
{
    if (m_Mapped)
    {
        if (m_DataBuffer != nullptr)
        {
            // GL counts the flush offset from the start of the mapped range, so 0 stands for the
            // offset given to BeginWrite.
            m_DataBuffer->FlushMapped(0, uint32_t(bytesWritten));
            m_DataBuffer->Unmap();
        }
        m_Mapped = false;
        return;
    }
    if (m_WriteOffset + bytesWritten > m_Staging.size())
        return;
    EnsureStorage(m_WriteOffset + bytesWritten);
    m_DataBuffer->Upload(uint32_t(m_WriteOffset), uint32_t(bytesWritten), m_Staging.data() + m_WriteOffset);
    // Mode 0 gives its staging memory back; other modes keep it for the next write.
    if (m_UsageMode == 0)
    {
        m_Staging.clear();
        m_Staging.shrink_to_fit();
    }
}

// The template bodies live in this .cpp, so other sources can link only against these two
// instantiations.
template class DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES>;
template class DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES>;

// --- The device's buffer slots.

IndexBuffer* GfxDeviceGLES::CreateIndexBuffer()
{
    IndexBufferGLES* buffer = VELMO_NEW(IndexBufferGLES, kMemGfxDevice)();
    LinkBuffer(buffer);
    return buffer;
}

VertexBuffer* GfxDeviceGLES::CreateVertexBuffer()
{
    VertexBufferGLES* buffer = VELMO_NEW(VertexBufferGLES, kMemGfxDevice)();
    LinkBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t)
{
    if (buffer == nullptr)
        return;
    // The kind decides the cast; whatever is not a vertex buffer is taken for an index buffer.
    if (buffer->GetKind() == kGfxBufferVertex)
        static_cast<VertexBufferGLES*>(buffer)->Update(usage, uint32_t(mode), size, data);
    else
        static_cast<IndexBufferGLES*>(buffer)->Update(usage, uint32_t(mode), size, data);
}

void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    if (buffer->GetKind() == kGfxBufferVertex)
        return static_cast<VertexBufferGLES*>(buffer)->BeginWrite(offset, size);
    return static_cast<IndexBufferGLES*>(buffer)->BeginWrite(offset, size);
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    if (buffer->GetKind() == kGfxBufferVertex)
        static_cast<VertexBufferGLES*>(buffer)->EndWrite(bytesWritten);
    else
        static_cast<IndexBufferGLES*>(buffer)->EndWrite(bytesWritten);
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Unlinking needs the live object, so it comes before the delete.
    UnlinkBuffer(buffer);
    if (buffer->GetKind() == kGfxBufferVertex)
        VELMO_DELETE(static_cast<VertexBufferGLES*>(buffer), kMemGfxDevice);
    else
        VELMO_DELETE(static_cast<IndexBufferGLES*>(buffer), kMemGfxDevice);
}

DynamicVBO* GfxDeviceGLES::CreateDynamicVBO()
{
    // The same capability makes BeginWrite choose mapping over staging.
    if (GetGraphicsCapsGLES().hasMapBufferRange)
        return new GenericDynamicVBO(*this, 2, 0x100000, 0x10000);
    return new GenericDynamicVBO(*this, 1, 0, 0);
}
