#pragma once
// What the draw path, skinning and compute read from a device vertex or index
// buffer: the GL buffer holding its data, where the data starts in it, and
// the frame bookkeeping the buffer pool needs. The device's buffer classes
// implement it; a buffer without it is skipped by the draw path.
#include <cstddef>
#include <cstdint>

class BufferBindingGLES
{
public:
    virtual ~BufferBindingGLES() {}
    virtual uint32_t GetGLBufferName() const = 0;
    // Byte offset of the buffer's data inside the GL buffer.
    virtual intptr_t GetGLBufferOffset() const = 0;
    // Makes at least size bytes of GL storage exist (skinning writes into it).
    virtual void EnsureGLStorage(size_t size) = 0;
    // The GPU reads the buffer in the current frame.
    virtual void MarkUsedThisFrame() {}
    // The GPU wrote the buffer.
    virtual void MarkUpdated() {}
};
