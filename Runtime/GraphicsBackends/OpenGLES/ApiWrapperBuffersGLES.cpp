// Buffer objects through the binding caches of the GL layer: uploads go
// through one generic target unless the driver wants buffers on their own
// targets, and a deleted buffer is unbound everywhere the caches name it.
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"

#include <algorithm>
#include <iterator>

#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"

namespace
{
// Or-ed as a whole into the mask behind m_MatrixDirtyBits when the element array binding changes,
// so its three low bits are raised together.
const uint32_t kIndexedMatrixDirty = 7;
}

// Binds for an upload or a mapping and returns the GL enum of the target really used. Callers must
// hand that result to the next GL call, not their own target: on a non-Mali driver with copy
// buffers, a request for kBufferTargetUniform ends up on kBufferTargetCopyWrite.
uint32_t ApiWrapperGLES::BindBufferGL(uint32_t buffer, BufferTargetGLES target)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    // Only some drivers want vertex and index data uploaded on their own targets.
    if (!caps.isMali || (target != kBufferTargetArray && target != kBufferTargetElementArray))
        target = caps.hasCopyBuffer ? kBufferTargetCopyWrite : kBufferTargetArray;
    // Reached with the element array target only on Mali, since the test above replaces that
    // target elsewhere. It takes the path that also raises the dirty bits.
    if (target == kBufferTargetElementArray)
        BindElementArrayBufferGL(buffer);
    else
        BindBufferGL(int(target), buffer);
    return GetBufferTargetGL(target);
}

// Makes the same cache test as BindBufferGL before calling it, because the dirty bits may be
// raised only when the binding really changes.
void ApiWrapperGLES::BindElementArrayBufferGL(uint32_t buffer)
{
    if (m_CacheValid && m_Buffers[kBufferTargetElementArray] == buffer)
        return;
    BindBufferGL(int(kBufferTargetElementArray), buffer);
    if (m_MatrixDirtyBits != nullptr)
        *m_MatrixDirtyBits |= kIndexedMatrixDirty;
}


namespace
{
// Decides whether an indexed bind can be left out, and records the buffer if it can't. N comes
// from the array itself, so the bound follows the size of the cache: with 4 slots, index 4 is
// skipped.
template<size_t N>
bool SkipIndexed(bool cacheValid, uint32_t (&cache)[N], int index, uint32_t buffer)
{
    // An index outside the cache is dropped with no GL call and no word to the caller.
    if (index < 0 || size_t(index) >= N)
        return true;
    if (cacheValid && cache[index] == buffer)
        return true;
    // The cache now claims the new buffer, so a caller that gets false must issue the bind or
    // cache and GL drift apart.
    cache[index] = buffer;
    return false;
}
}

void ApiWrapperGLES::BindUniformBufferGL(int index, uint32_t buffer)
{
    if (!SkipIndexed(m_CacheValid, m_UniformBuffers, index, buffer))
        GLES_CALL(*this, glBindBufferBase, GLenum(GL_UNIFORM_BUFFER), GLuint(index), GLuint(buffer));
}

void ApiWrapperGLES::BindTransformFeedbackBufferGL(int index, uint32_t buffer)
{
    if (!SkipIndexed(m_CacheValid, m_TransformFeedbackBuffers, index, buffer))
        GLES_CALL(*this, glBindBufferBase, GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(index), GLuint(buffer));
}

void ApiWrapperGLES::BindStorageBuffer(int index, uint32_t buffer)
{
    if (!SkipIndexed(m_CacheValid, m_StorageBuffers, index, buffer))
        GLES_CALL(*this, glBindBufferBase, GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(index), GLuint(buffer));
}

void ApiWrapperGLES::BindAtomicCounterBufferGL(int index, uint32_t buffer)
{
    if (!SkipIndexed(m_CacheValid, m_AtomicCounterBuffers, index, buffer))
        GLES_CALL(*this, glBindBufferBase, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(index), GLuint(buffer));
}

// Touches only the caches, not GL. As ~0u equals no real buffer name, the next bind of each slot
// reaches GL even while m_CacheValid is set.
void ApiWrapperGLES::ForgetIndexedBuffers()
{
    std::fill(std::begin(m_UniformBuffers), std::end(m_UniformBuffers), ~0u);
    std::fill(std::begin(m_TransformFeedbackBuffers), std::end(m_TransformFeedbackBuffers), ~0u);
    std::fill(std::begin(m_StorageBuffers), std::end(m_StorageBuffers), ~0u);
    std::fill(std::begin(m_AtomicCounterBuffers), std::end(m_AtomicCounterBuffers), ~0u);
}

// Answers from the caches without asking GL. ~0u can mean a bad index, a target without indexed
// slots, or a slot whose binding isn't known. The limits 64, 4, 24 and 8 are also the loop bounds
// in DeleteBufferGL, so they have to change together.
uint32_t ApiWrapperGLES::GetBoundIndexedBuffer(BufferTargetGLES target, int index) const
{
    switch (target)
    {
    case kBufferTargetUniform: return index >= 0 && index < 64 ? m_UniformBuffers[index] : ~0u;
    case kBufferTargetTransformFeedback: return index >= 0 && index < 4 ? m_TransformFeedbackBuffers[index] : ~0u;
    case kBufferTargetStorage: return index >= 0 && index < 24 ? m_StorageBuffers[index] : ~0u;
    case kBufferTargetAtomicCounter: return index >= 0 && index < 8 ? m_AtomicCounterBuffers[index] : ~0u;
    default: return ~0u;
    }
}

// The target only steers the upload; the buffer can later be bound anywhere. It stays bound on the
// upload target afterwards. Null data reserves the storage without filling it.
uint32_t ApiWrapperGLES::CreateBufferGL(BufferTargetGLES target, size_t size, const void* data, uint32_t usageHint)
{
    const uint32_t buffer = GenBufferGL();
    BufferDataGL(buffer, target, size, data, usageHint);
    return buffer;
}

void ApiWrapperGLES::BufferDataGL(uint32_t buffer, BufferTargetGLES target, size_t size, const void* data, uint32_t usageHint)
{
    const uint32_t gl = BindBufferGL(buffer, target);
    GLES_CALL(*this, glBufferData, GLenum(gl), GLsizeiptr(size), data, GLenum(usageHint));
}

// Offset and size are in bytes and must lie within storage that BufferDataGL has already given the
// buffer.
void ApiWrapperGLES::BufferSubDataGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t size, const void* data)
{
    const uint32_t gl = BindBufferGL(buffer, target);
    GLES_CALL(*this, glBufferSubData, GLenum(gl), GLintptr(offset), GLsizeiptr(size), data);
}

// Null means either that the entry point is absent or that the driver refused the mapping, so the
// result has to be tested before writing.
void* ApiWrapperGLES::MapBufferGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t length, uint32_t access)
{
    if (m_Gl.glMapBufferRange == nullptr)
        return nullptr;
    const uint32_t gl = BindBufferGL(buffer, target);
    return GLES_CALL(*this, glMapBufferRange, GLenum(gl), GLintptr(offset), GLsizeiptr(length), GLbitfield(access));
}

// Binds the buffer again by name, because other uploads may have taken over the shared target
// since MapBufferGL.
void ApiWrapperGLES::UnmapBufferGL(uint32_t buffer, BufferTargetGLES target)
{
    if (m_Gl.glUnmapBuffer == nullptr)
        return;
    const uint32_t gl = BindBufferGL(buffer, target);
    GLES_CALL(*this, glUnmapBuffer, GLenum(gl));
}

// GL counts this offset from the start of the mapped range, not of the buffer, and accepts the
// call only for a mapping made with GL_MAP_FLUSH_EXPLICIT_BIT.
void ApiWrapperGLES::FlushMappedBufferGL(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t length)
{
    if (m_Gl.glFlushMappedBufferRange == nullptr)
        return;
    const uint32_t gl = BindBufferGL(buffer, target);
    GLES_CALL(*this, glFlushMappedBufferRange, GLenum(gl), GLintptr(offset), GLsizeiptr(length));
}

// Uses the two copy targets directly and not the upload target chooser, since source and
// destination must be bound at the same time.
void ApiWrapperGLES::CopyBufferSubDataGL(uint32_t source, uint32_t destination, size_t sourceOffset,
                                         size_t destinationOffset, size_t size)
{
    BindBufferGL(int(kBufferTargetCopyWrite), destination);
    BindBufferGL(int(kBufferTargetCopyRead), source);
    GLES_CALL(*this, glCopyBufferSubData, GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER),
              GLintptr(sourceOffset), GLintptr(destinationOffset), GLsizeiptr(size));
}

// GL repeats the single zero word over the whole store. Without the entry point the buffer keeps
// its contents.
void ApiWrapperGLES::ClearBufferGL(uint32_t buffer, BufferTargetGLES target)
{
    if (m_Gl.glClearBufferData == nullptr)
        return;
    const uint32_t gl = BindBufferGL(buffer, target);
    const uint32_t zero = 0;
    GLES_CALL(*this, glClearBufferData, GLenum(gl), GLenum(GL_R32UI), GLenum(GL_RED), GLenum(GL_UNSIGNED_INT), &zero);
}

// Clears through GL where it can and otherwise maps the range and writes zeros. The data is
// handled as 32-bit words, so offset and size should be multiples of 4: a size of 16 writes four
// words.
void ApiWrapperGLES::ClearBufferRange(uint32_t buffer, BufferTargetGLES target, size_t offset, size_t size)
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const uint32_t zero = 0;
    if (caps.hasClearBufferObject && m_Gl.glClearBufferSubData != nullptr)
    {
        const uint32_t gl = BindBufferGL(buffer, target);
        GLES_CALL(*this, glClearBufferSubData, GLenum(gl), GLenum(GL_R32UI), GLintptr(offset), GLsizeiptr(size),
                  GLenum(GL_RED), GLenum(GL_UNSIGNED_INT), &zero);
        return;
    }
    // GL rejects a mapping of length zero, so an empty range ends here.
    if (!caps.hasMapBufferRange || size == 0)
        return;
    uint32_t* words = static_cast<uint32_t*>(
        MapBufferGL(buffer, target, offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (words == nullptr)
        return;
    for (size_t i = 0; i < size / 4; ++i)
        words[i] = zero;
    UnmapBufferGL(buffer, target);
}

// Unbinds through the cached setters first and deletes last, so no cache entry keeps a name that
// GL may hand out again. The caller's variable becomes ~0u, which makes a second call return at
// the first test.
void ApiWrapperGLES::DeleteBufferGL(uint32_t& buffer)
{
    if (buffer == 0 || buffer == ~0u)
        return;
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (m_Buffers[kBufferTargetArray] == buffer)
        BindBufferGL(int(kBufferTargetArray), 0);
    if (m_Buffers[kBufferTargetElementArray] == buffer)
    {
        BindBufferGL(int(kBufferTargetElementArray), 0);
        // The bind above bypasses BindElementArrayBufferGL, so the dirty bits have to be raised
        // here.
        if (m_MatrixDirtyBits != nullptr)
            *m_MatrixDirtyBits |= kIndexedMatrixDirty;
    }
    // Pairs a target with the capability that brings it, so no bind is issued with an enum the
    // context doesn't know.
    struct Gated
    {
        BufferTargetGLES target;
        bool capability;
    };
    const Gated gated[] = {{kBufferTargetQuery, caps.hasQueryBufferObject},
                           {kBufferTargetParameter, caps.hasIndirectParameters},
                           {kBufferTargetCopyRead, caps.hasCopyBuffer},
                           {kBufferTargetCopyWrite, caps.hasCopyBuffer},
                           {kBufferTargetDispatchIndirect, caps.hasComputeShaders},
                           {kBufferTargetDrawIndirect, caps.hasDrawIndirect}};
    for (const Gated& g : gated)
        if (g.capability && m_Buffers[g.target] == buffer)
            BindBufferGL(int(g.target), 0);
    for (int i = 0; i < 64; ++i)
        if (m_UniformBuffers[i] == buffer)
            BindUniformBufferGL(i, 0);
    for (int i = 0; i < 4; ++i)
        if (m_TransformFeedbackBuffers[i] == buffer)
            BindTransformFeedbackBufferGL(i, 0);
    for (int i = 0; i < 24; ++i)
        if (m_StorageBuffers[i] == buffer)
            BindStorageBuffer(i, 0);
    for (int i = 0; i < 8; ++i)
        if (m_AtomicCounterBuffers[i] == buffer)
            BindAtomicCounterBufferGL(i, 0);
    // Whatever the caches still hold of it is forgotten (untrusted entries).
    for (uint32_t& bound : m_Buffers)
        if (bound == buffer)
            bound = ~0u;
    GLuint name = buffer;
    GLES_CALL(*this, glDeleteBuffers, GLsizei(1), &name);
    buffer = ~0u;
}
