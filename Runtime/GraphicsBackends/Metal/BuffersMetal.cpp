// Vertex and index buffers over shared-storage buffers: one slot for static
// data, four rotating slots for data rewritten every frame; and the vertex
// declarations interned by their 32-byte layout.
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

// The casts are unchecked, so the buffer's kind must match its real class. Going through the
// concrete class lets the compiler find the storage part at its proper address. The buffer must
// not be null; callers test that first.
BufferStorageMetal& StorageOf(GfxBuffer* buffer)
{
    if (buffer->GetKind() == kGfxBufferIndex)
        return *static_cast<IndexBufferMetal*>(static_cast<IndexBuffer*>(buffer));
    return *static_cast<VertexBufferMetal*>(static_cast<VertexBuffer*>(buffer));
}

IndexBuffer* GfxDeviceMetal::CreateIndexBuffer()
{
    IndexBufferMetal* buffer = VELMO_NEW(IndexBufferMetal, kMemGfxDevice)();
    // DeleteBuffer undoes this link before it frees the buffer.
    LinkBuffer(buffer);
    return buffer;
}

VertexBuffer* GfxDeviceMetal::CreateVertexBuffer()
{
    VertexBufferMetal* buffer = VELMO_NEW(VertexBufferMetal, kMemGfxDevice)();
    LinkBuffer(buffer);
    return buffer;
}

void GfxDeviceMetal::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkBuffer(buffer);
    if (buffer->GetKind() == kGfxBufferIndex)
    {
        // Deleted as the concrete class and under the memory label it was created with.
        IndexBufferMetal* index = static_cast<IndexBufferMetal*>(static_cast<IndexBuffer*>(buffer));
        VELMO_DELETE(index, kMemGfxDevice);
    }
    else
    {
        VertexBufferMetal* vertex = static_cast<VertexBufferMetal*>(static_cast<VertexBuffer*>(buffer));
        VELMO_DELETE(vertex, kMemGfxDevice);
    }
}

void GfxDeviceMetal::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t)
{
    if (buffer == nullptr)
        return;
    BufferStorageMetal& storage = StorageOf(buffer);
    MetalContext& context = GetMetalContext();
    // Both frame numbers are read once, so the slots below are all judged against the same values.
    const int32_t frame = context.frameNumber.load(std::memory_order_acquire);
    const int32_t completed = context.lastCompletedFrame.load(std::memory_order_acquire);
    // Existing buffers can be kept only for usages 1 and 2, and only while the usage is unchanged.
    // A static buffer (usage 0) gets a new one on each update.
    const bool recreate = usage != storage.usage || (usage != 1 && usage != 2);
    storage.dynamic = usage != 0;
    const int slotCount = storage.dynamic ? 4 : 1;
    // A dynamic buffer receives the data in all four slots, so whichever slot the rotation reaches
    // next starts with a full copy.
    for (int i = 0; i < slotCount; ++i)
    {
        BufferSlotMetal& slot = storage.slots[i];
        // A slot a frame in flight may still read gets a buffer of its own
        // rather than having its bytes changed under the GPU.
        const bool inFlight = slot.lastUse > completed;
        if (slot.buffer != nullptr && slot.buffer->Length() == size && !recreate && !inFlight)
        {
            if (data != nullptr)
            {
                slot.mappedOffset = 0;
                slot.mappedSize = int64_t(size);
                std::memcpy(slot.buffer->Contents(), data, size);
                // -1 in both fields means that no range is being written.
                slot.mappedOffset = slot.mappedSize = -1;
            }
        }
        else
        {
            slot.buffer = data != nullptr ? context.device->NewBuffer(data, size) : context.device->NewBuffer(size);
        }
        slot.lastUse = frame;
        storage.size = slot.buffer->Length();
    }
    // Static storage uses slot 0 alone. The others are reset, and current returns to 0 because
    // earlier dynamic use may have left it at 1 to 3.
    if (usage == 0)
        for (int i = 1; i < 4; ++i)
            storage.slots[i] = BufferSlotMetal();
    if (!storage.dynamic)
        storage.current = 0;
    storage.usage = usage;
    storage.secondValue = mode;
    // Counted once per call, not per slot: 1000 bytes written to four slots add 1000.
    if (data != nullptr)
    {
        if (buffer->GetKind() == kGfxBufferIndex)
        {
            ++m_Stats.indexUploads;
            m_Stats.indexUploadBytes += int32_t(size);
        }
        else
        {
            ++m_Stats.vertexUploads;
            m_Stats.vertexUploadBytes += int32_t(size);
        }
    }
}

void* GfxDeviceMetal::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    BufferStorageMetal& storage = StorageOf(buffer);
    MetalContext& context = GetMetalContext();
    const int32_t frame = context.frameNumber.load(std::memory_order_acquire);
    // Only the first write of a frame moves to the next slot; later writes in that frame go to the
    // same buffer. Static storage never moves.
    if (storage.dynamic && storage.lastAdvanceFrame != frame)
    {
        storage.lastAdvanceFrame = frame;
        // Taken before current moves on, as the fallback source when the next slot has no buffer
        // yet.
        const MTLBufferRef previous = storage.Current();
        // Wraps round: slot 3 is followed by slot 0.
        storage.current = (storage.current + 1) % 4;
        BufferSlotMetal& slot = storage.slots[storage.current];
        // A slot that has no buffer, or one the GPU may still be reading, gets a new buffer here.
        // A finished slot is reused with the bytes it has.
        if (slot.buffer == nullptr || slot.lastUse > context.lastCompletedFrame.load(std::memory_order_acquire))
        {
            // This may refer to slot.buffer itself; its contents and length are read before the
            // assignment replaces it.
            const MTLBufferRef& source = slot.buffer != nullptr ? slot.buffer : previous;
            slot.buffer = source != nullptr ? context.device->NewBuffer(source->Contents(), source->Length())
                                            : context.device->NewBuffer(storage.size);
        }
        slot.lastUse = frame;
    }
    BufferSlotMetal& slot = storage.slots[storage.current];
    // A range may end exactly at the buffer's end: offset 192 with size 64 fits 256 bytes, size 65
    // gives null. The slot may already have advanced by then, but no range is opened and nothing
    // is counted.
    if (slot.buffer == nullptr || offset + size > slot.buffer->Length())
        return nullptr;
    slot.mappedOffset = int64_t(offset);
    slot.mappedSize = int64_t(size);
    if (buffer->GetKind() == kGfxBufferIndex)
    {
        ++m_Stats.indexUploads;
        m_Stats.indexUploadBytes += int32_t(storage.size);
    }
    else
    {
        ++m_Stats.vertexUploads;
        m_Stats.vertexUploadBytes += int32_t(storage.size);
    }
    return static_cast<uint8_t*>(slot.buffer->Contents()) + offset;
}

void GfxDeviceMetal::EndBufferWrite(GfxBuffer* buffer, size_t)
{
    if (buffer == nullptr)
        return;
    // Closes the range on the current slot, so it must run before a write in a later frame
    // advances the rotation.
    BufferSlotMetal& slot = StorageOf(buffer).slots[StorageOf(buffer).current];
    slot.mappedOffset = slot.mappedSize = -1;
}

VertexDeclaration* GfxDeviceMetal::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    // On a miss the cache calls back into CreateVertexDeclaration below; on a hit the existing
    // pointer is shared, so callers must not delete it.
    return m_Declarations.GetVertexDeclaration(layout);
}

VertexDeclaration* VertexDeclarationCacheMetal::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    return VELMO_NEW(VertexDeclarationMetal, kMemGfxDevice)(layout);
}

void VertexDeclarationCacheMetal::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    // The cast holds because this cache stores only what its own CreateVertexDeclaration made.
    VertexDeclarationMetal* metal = static_cast<VertexDeclarationMetal*>(declaration);
    VELMO_DELETE(metal, kMemGfxDevice);
}

DynamicVBO* GfxDeviceMetal::CreateDynamicVBO()
{
    // Uses the generic implementation, which is handed this device.
    return VELMO_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, 2, 4194304u, 65536u);
}
