#pragma once
// The OpenGL ES device's vertex and index buffers. A DrawBufferGLES owns no
// GL object for good: it borrows a DataBufferGLES from the process-wide pool
// and gives it back whenever it needs a bigger or an idle one, so writing
// new data never waits for the GPU to finish reading the old.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"

class DataBufferGLES;

// Engine usage mode (0 static, 1 dynamic, 2 stream, 3 copy) to data-buffer usage.
struct IndexBufferUsageMapperGLES
{
    enum { kInitialUsage = 4 };
    static int Map(int usageMode);
};
struct VertexBufferUsageMapperGLES
{
    enum { kInitialUsage = 0 };
    static int Map(int usageMode);
};

template<class Kind, class Mapper>
class DrawBufferGLES : public Kind, public BufferBindingGLES
{
public:
    DrawBufferGLES() = default;
    ~DrawBufferGLES() override;

    // UpdateBuffer: a usage mode change gives the data buffer back; size
    // bytes of storage, filled when data is given.
    void Update(int usageMode, uint32_t value, size_t size, const void* data);
    // Memory for bytes [offset, offset + length) (length 0: to the end), or
    // null for usage modes 0 and 3 when the driver maps buffers.
    void* BeginWrite(size_t offset, size_t length);
    void EndWrite(size_t bytesWritten);
    // A draw reads the buffer this frame: the pool keeps it from reuse
    // until the GPU is past it.
    void MarkUsed();
    // Gives the data buffer back (the device does it to every live buffer
    // before the pool goes).
    void ReleaseDataBuffer();

    // What the draw path binds: the GL buffer name (0 before the first
    // update), the byte offset of the data in it (always 0) and the usage.
    uint32_t GetGLBuffer() const;
    uint32_t GetDataOffset() const { return 0; }
    int GetDataBufferUsage() const { return m_DataUsage; }
    size_t GetSize() const { return m_Size; }
    DataBufferGLES* GetDataBuffer() const { return m_DataBuffer; }
    size_t GetStagingSize() const { return m_Staging.size(); }

    // What the draw path, skinning and compute read through BufferBindingGLES.
    uint32_t GetGLBufferName() const override { return GetGLBuffer(); }
    intptr_t GetGLBufferOffset() const override { return GetDataOffset(); }
    // Skinning writes size bytes: storage for them, the size grown to match.
    void EnsureGLStorage(size_t size) override;
    void MarkUsedThisFrame() override { MarkUsed(); }

private:
    void EnsureStorage(size_t required);

    int m_UsageMode = 0;
    uint32_t m_Value = 0;
    size_t m_Size = 0;
    DataBufferGLES* m_DataBuffer = nullptr;
    int m_DataUsage = Mapper::kInitialUsage;
    dynamic_array<uint8_t, kMemDynamicArray> m_Staging;
    bool m_Mapped = false;
    size_t m_WriteOffset = 0;
};

typedef DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES> VertexBufferGLES;
typedef DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES> IndexBufferGLES;

extern template class DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES>;
extern template class DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES>;
