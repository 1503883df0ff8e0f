// Compute programs, compute buffers with their counters, random-write
// targets and the lazy memory barriers between shader writes and later uses.
#include <algorithm>
#include <cstring>
#include <string>

#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
// Creates, binds and runs compute work, and orders GPU writes against later uses. A write stamps
// its resource with the barrier counter plus one; a later use compares that stamp with the last
// barrier of its own kind and either issues a barrier at once or marks it pending.
// UpdateComputeResources binds inputs and outputs and collects these marks, so it has to run
// before DispatchComputeProgram, which flushes them and starts the shader.
// ResolveComputeProgramResources supplies the names, locations and binding points the other calls
// work with. Buffers, counters, targets and barrier state live in the device's shared draw state.
enum
{
    kTargetCopyWrite = 2,
    kTargetCopyRead = 3,
    kTargetUniform = 10,
    kTargetStorage = 12,
    kTargetAtomicCounter = 13,
    kIndirectArgumentsFlag = 1u << 8,
    kCounterBufferBytes = 1024,
};

// Returns null for id 0 and for unknown ids, which callers treat as nothing to do. The pointer
// leads into the map, so it must not be used after the entry is erased.
ComputeBufferGLES* FindComputeBuffer(DrawPathStateGLES& state, ComputeBufferID id)
{
    auto found = state.computeBuffers.find(id);
    return id != 0 && found != state.computeBuffers.end() ? &found->second : nullptr;
}

// Uploads explicit zeros, since GL leaves the contents undefined when storage is created without
// data. The caller owns the returned name.
uint32_t NewZeroedBuffer(ApiWrapperGLES& api, int target, size_t size, uint32_t usage)
{
    const uint32_t buffer = api.GenBufferGL();
    std::string zeros(size, '\0');
    api.BufferDataGL(target, buffer, size, zeros.data(), usage);
    return buffer;
}
}

// The table is indexed by barrier kind, so its order has to match the kind constants. A kind out
// of range gives 0, which asks for no barrier.
uint32_t GetBarrierBitGL(int kind)
{
    static const uint32_t kBits[kBarrierKindCount] = {
        GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,   GL_UNIFORM_BARRIER_BIT,
        GL_TEXTURE_FETCH_BARRIER_BIT,       GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
        GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT,  GL_BUFFER_UPDATE_BARRIER_BIT,
        GL_FRAMEBUFFER_BARRIER_BIT,         GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT,
        GL_SHADER_STORAGE_BARRIER_BIT};
    return kind >= 0 && kind < kBarrierKindCount ? kBits[kind] : 0;
}

// Issues a barrier at once, for operations the CPU starts right away such as copies and mappings.
// With counter 4 a write is stamped 5; if the last barrier of this kind is 4, one is issued and 5
// is recorded, so a second call with the same stamp returns early. A stamp of 0 never causes a
// barrier.
void MemoryBarrierStateGLES::IssueIfWritten(ApiWrapperGLES& api, int kind, uint64_t stamp)
{
    if (lastBarrier[kind] >= stamp)
        return;
    GLES_CALL(api, glMemoryBarrier, GLbitfield(GetBarrierBitGL(kind)));
    lastBarrier[kind] = ++counter;
    // The barrier just issued also satisfies an earlier mark of this kind, so a flush need not
    // repeat it.
    pending &= ~GetBarrierBitGL(kind);
}

// Issues the marked barriers the coming draw or dispatch needs, in a single GL call. The required
// set goes back to the draw set on both ways out, so a dispatch has to choose its own set before
// each flush.
void MemoryBarrierStateGLES::FlushPending(ApiWrapperGLES& api)
{
    if (pending == 0)
    {
        required = kDrawSet;
        return;
    }
    // A write stamped counter + 1 is covered by the barrier issued next.
    ++counter;
    // Marks outside the required set stay pending for a later flush. If buffer-update is pending
    // but not required, its bit survives and its last barrier number stays old.
    const uint32_t issue = pending & required;
    if (issue != 0)
    {
        GLES_CALL(api, glMemoryBarrier, GLbitfield(issue));
        for (int kind = 0; kind < kBarrierKindCount; ++kind)
            if (issue & GetBarrierBitGL(kind))
                lastBarrier[kind] = counter;
        pending &= ~issue;
    }
    required = kDrawSet;
}

// Only marks the barrier; the next flush that requires texture fetches issues it. A null state is
// ignored.
void MarkTextureFetchBarrier(DrawPathStateGLES* state, uint64_t textureStamp)
{
    if (state != nullptr)
        state->barriers.MarkIfNeeded(kBarrierTextureFetch, textureStamp);
}

// Counter buffers are created on first use, so slots that are still 0 have nothing to delete.
void ReleaseComputeResources(ApiWrapperGLES& api, DrawPathStateGLES& state)
{
    for (auto& entry : state.computeBuffers)
        api.DeleteBufferGL(entry.second.buffer);
    state.computeBuffers.clear();
    for (uint32_t& buffer : state.counterBuffers)
        if (buffer != 0)
            api.DeleteBufferGL(buffer);
}

// --- Compute buffers.

void GfxDeviceGLES::CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags)
{
    // An id already in use keeps its existing buffer and contents; the second request is ignored.
    if (!GetGraphicsCapsGLES().hasComputeShaders || id == 0 || m_DrawState->computeBuffers.count(id) != 0)
        return;
    ComputeBufferGLES record;
    record.size = count * stride;
    record.count = count;
    record.stride = stride;
    record.flags = flags;
    // 100 elements of 16 bytes give 1600 zeroed bytes, so shaders never read undefined memory from
    // a new buffer.
    record.buffer = NewZeroedBuffer(m_Api, kTargetStorage, record.size, GL_DYNAMIC_COPY);
    m_DrawState->computeBuffers.emplace(id, record);
}

// The counter values are not deleted here, because they sit in counter buffers shared by every
// compute buffer on the same binding.
void GfxDeviceGLES::DestroyComputeBuffer(ComputeBufferID id)
{
    ComputeBufferGLES* record = FindComputeBuffer(*m_DrawState, id);
    if (record == nullptr)
        return;
    m_Api.DeleteBufferGL(record->buffer);
    m_DrawState->computeBuffers.erase(id);
}

// Replaces the first size bytes and keeps the rest if the data is shorter than the buffer. Longer
// data makes the buffer grow, while the recorded count and stride stay as created.
void GfxDeviceGLES::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size)
{
    ComputeBufferGLES* record = FindComputeBuffer(*m_DrawState, id);
    if (record == nullptr)
        return;
    MemoryBarrierStateGLES& barriers = m_DrawState->barriers;
    if (record->size < size)
    {
        // Growing swaps the GL buffer, so binding points set earlier have to be set again. No
        // barrier is needed on this path, as no shader has written the new storage.
        m_Api.DeleteBufferGL(record->buffer);
        record->buffer = NewZeroedBuffer(m_Api, kTargetStorage, size, GL_DYNAMIC_COPY);
        record->size = size;
    }
    else
        barriers.IssueIfWritten(m_Api, kBarrierBufferUpdate, record->writeStamp);
    m_Api.BindBufferGL(kTargetCopyWrite, record->buffer);
    GLES_CALL(m_Api, glBufferSubData, GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), GLsizeiptr(size), data);
    // The upload counts as a write, so later uses of other kinds find a stamp newer than their
    // last barrier.
    record->writeStamp = barriers.counter + 1;
    if (barriers.lastBarrier[kBarrierBufferUpdate] < record->writeStamp)
        barriers.pending |= GetBarrierBitGL(kBarrierBufferUpdate);
}

// Reads the buffer back and may stall until the GPU has finished with it. Requests beyond the
// buffer are cut: 4096 bytes from a 1600-byte buffer copy 1600 and leave the rest of the
// destination untouched, as does a failed mapping.
void GfxDeviceGLES::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size)
{
    ComputeBufferGLES* record = FindComputeBuffer(*m_DrawState, id);
    // A size of 0 stops here because GL refuses to map an empty range.
    if (record == nullptr || size == 0)
        return;
    // Mapping falls under the buffer-update barrier, which has to precede it for shader writes to
    // be visible to the CPU.
    m_DrawState->barriers.IssueIfWritten(m_Api, kBarrierBufferUpdate, record->writeStamp);
    if (size > record->size)
        size = record->size;
    m_Api.BindBufferGL(kTargetCopyRead, record->buffer);
    void* mapped = GLES_CALL(m_Api, glMapBufferRange, GLenum(GL_COPY_READ_BUFFER), GLintptr(0), GLsizeiptr(size),
                             GLbitfield(GL_MAP_READ_BIT));
    if (mapped == nullptr)
        return;
    memcpy(destination, mapped, size);
    GLES_CALL(m_Api, glUnmapBuffer, GLenum(GL_COPY_READ_BUFFER));
}

// Copies the 4-byte counter of one buffer into another at a byte offset. The counter's place is
// the one recorded by the last BindComputeBufferForDispatch that named a counter, so a source
// never bound that way is ignored.
void GfxDeviceGLES::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    ComputeBufferGLES* from = FindComputeBuffer(*m_DrawState, source);
    ComputeBufferGLES* to = FindComputeBuffer(*m_DrawState, destination);
    if (from == nullptr || to == nullptr || from->counterBinding < 0 || from->counterBinding >= 8 ||
        m_DrawState->counterBuffers[from->counterBinding] == 0)
        return;
    MemoryBarrierStateGLES& barriers = m_DrawState->barriers;
    barriers.IssueIfWritten(m_Api, kBarrierBufferUpdate, from->writeStamp);
    // The source is checked for both kinds because its count is written through atomic counter
    // operations but read by a buffer copy.
    barriers.IssueIfWritten(m_Api, kBarrierAtomicCounter, from->writeStamp);
    barriers.IssueIfWritten(m_Api, kBarrierBufferUpdate, to->writeStamp);
    m_Api.BindBufferGL(kTargetCopyRead, m_DrawState->counterBuffers[from->counterBinding]);
    m_Api.BindBufferGL(kTargetCopyWrite, to->buffer);
    GLES_CALL(m_Api, glCopyBufferSubData, GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER),
              GLintptr(from->counterOffset), GLintptr(offset), GLsizeiptr(4));
}

// Binds a buffer as shader storage, records the barriers its earlier writes call for, and attaches
// its counter if it has one. Nothing is issued here; the marks wait for the flush in
// DispatchComputeProgram.
void GfxDeviceGLES::BindComputeBufferForDispatch(ComputeBufferID id, int binding, int counterBinding,
                                                 int counterOffset, bool resetCounter, bool, bool written)
{
    ComputeBufferGLES* record = FindComputeBuffer(*m_DrawState, id);
    if (record == nullptr)
        return;
    MemoryBarrierStateGLES& barriers = m_DrawState->barriers;
    GLES_CALL(m_Api, glBindBufferBase, GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(binding), GLuint(record->buffer));
    barriers.MarkIfNeeded(kBarrierShaderStorage, record->writeStamp);
    // Such a buffer may also supply the arguments of an indirect call, which needs a barrier kind
    // of its own.
    if (record->flags & kIndirectArgumentsFlag)
        barriers.MarkIfNeeded(kBarrierCommand, record->writeStamp);
    // Stamped only after the marks above, which have to compare against the previous write and not
    // this one.
    if (written)
        record->writeStamp = barriers.counter + 1;
    // Without a valid counter, binding 0 to 7, the record keeps the counter place from an earlier
    // bind.
    if (counterBinding < 0 || counterOffset < 0 || counterBinding >= 8)
        return;
    record->counterBinding = counterBinding;
    record->counterOffset = counterOffset;
    uint32_t& counters = m_DrawState->counterBuffers[counterBinding];
    // One buffer serves all counters of a binding and is made on first use. Its 1024 bytes hold
    // 256 counters of 4 bytes, so counterOffset has to stay at or below 1020.
    if (counters == 0)
        counters = NewZeroedBuffer(m_Api, kTargetAtomicCounter, kCounterBufferBytes, GL_DYNAMIC_COPY);
    if (resetCounter)
    {
        const uint32_t zero = 0;
        m_Api.BindBufferGL(kTargetCopyWrite, counters);
        // Only this counter is cleared; others in the same buffer keep their values.
        GLES_CALL(m_Api, glBufferSubData, GLenum(GL_COPY_WRITE_BUFFER), GLintptr(counterOffset), GLsizeiptr(4), &zero);
    }
    GLES_CALL(m_Api, glBindBufferBase, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(counterBinding), GLuint(counters));
}

void BindRandomWriteTexture(GfxDeviceGLES& device, TextureID texture, int unit)
{
    if (texture == 0)
        return;
    uint64_t* stamp = device.GetTextureWriteStamp(texture);
    const uint32_t name = device.GetTextureName(texture);
    // A texture the device has no stamp or name for is skipped, and the image unit keeps its
    // previous binding.
    if (stamp == nullptr || name == 0)
        return;
    MemoryBarrierStateGLES& barriers = device.DrawState().barriers;
    // The mark has to use the old stamp, since the next statement overwrites it for the coming
    // write.
    barriers.MarkIfNeeded(kBarrierShaderImageAccess, *stamp);
    *stamp = barriers.counter + 1;
    // The device's textures are RGBA8 until render-texture formats reach it.
    GLES_CALL(device.Api(), glBindImageTexture, GLuint(unit), GLuint(name), GLint(0), GLboolean(GL_TRUE), GLint(0),
              GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
}

// --- Random-write targets.

namespace
{
// Stores a texture or a buffer id at a target index (the other kind is cleared).
void SetRandomWriteTarget(DrawPathStateGLES& state, int index, TextureID texture, ComputeBufferID buffer)
{
    // Indices 0 to 7 are valid; any other reports an error and changes nothing.
    if (index < 0 || index > 7)
    {
        ErrorString("Random write target index out of bounds");
        return;
    }
    // This only ever rises. Storing 0 at index 3 leaves it at 3, so HasRandomWriteTargets stays
    // true until ClearRandomWriteTargets resets it.
    state.highestTarget = std::max(state.highestTarget, index);
    state.targetTextures[index] = texture;
    state.targetBuffers[index] = buffer;
}
}

void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    SetRandomWriteTarget(*m_DrawState, index, texture, 0);
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    SetRandomWriteTarget(*m_DrawState, index, 0, buffer);
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    DrawPathStateGLES& state = *m_DrawState;
    // With no targets set the highest index is -1 and the loop does not run.
    for (int i = 0; i <= state.highestTarget; ++i)
        state.targetTextures[i] = state.targetBuffers[i] = 0;
    state.highestTarget = -1;
}

bool GfxDeviceGLES::HasRandomWriteTargets() { return m_DrawState->highestTarget != -1; }

// --- Compute programs.

ComputeProgramHandle GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, size_t size)
{
    if (!GetGraphicsCapsGLES().hasComputeShaders || code == nullptr)
        return nullptr;
    // The code comes with a length and need not end in a zero, so it is copied into a string that
    // does.
    const std::string text(reinterpret_cast<const char*>(code), size);
    uint32_t shader = CreateShaderGLES(m_Api, kGlslCompute, text.c_str());
    if (!CheckShaderGLES(m_Api, shader))
        return nullptr;
    uint32_t program = CreateComputeProgramGLES(m_Api, shader);
    m_Api.DeleteShaderGL(shader); // the program keeps it
    if (!CheckProgramGLES(m_Api, program))
    {
        ErrorString("ERROR: Unable to link compute shader!");
        return nullptr;
    }
    // The caller owns this heap object and returns it through DestroyComputeProgram, which also
    // nulls the caller's handle.
    ComputeProgramGLES* handle = new ComputeProgramGLES();
    handle->program = program;
    return handle;
}

void GfxDeviceGLES::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (program == nullptr)
        return;
    ComputeProgramGLES* handle = static_cast<ComputeProgramGLES*>(program);
    DeleteProgramGLES(m_Api, handle->program);
    delete handle;
    program = nullptr;
}

// The handle is the GL buffer name itself stored in a pointer type, so it must never be
// dereferenced. Without compute support every handle is null, which the update and destroy calls
// skip.
void GfxDeviceGLES::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers)
{
    const bool compute = GetGraphicsCapsGLES().hasComputeShaders;
    for (int i = 0; i < count; ++i)
    {
        outBuffers[i] = nullptr;
        if (!compute)
            continue;
        const uint32_t buffer = NewZeroedBuffer(m_Api, kTargetUniform, sizes[i], GL_DYNAMIC_DRAW);
        outBuffers[i] = reinterpret_cast<ConstantBufferHandle>(uintptr_t(buffer));
    }
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers)
{
    for (int i = 0; i < count; ++i)
    {
        uint32_t buffer = uint32_t(reinterpret_cast<uintptr_t>(buffers[i]));
        if (buffer != 0)
            m_Api.DeleteBufferGL(buffer);
        buffers[i] = nullptr;
    }
}

// Uploads changed constant buffers and binds each one that has a binding point. The mask has one
// bit for each buffer, which limits count to 32.
void GfxDeviceGLES::UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                                 const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                                 const int* bindPoints)
{
    for (int i = 0; i < count; ++i)
    {
        const uint32_t buffer = uint32_t(reinterpret_cast<uintptr_t>(buffers[i]));
        if (bindPoints[i] < 0 || buffer == 0)
            continue;
        // A mask of 5 uploads buffers 0 and 2, while buffer 1 is only bound. data holds all
        // blocks, and offsets gives the byte where each starts.
        if (dirtyMask & (1u << i))
            m_Api.BufferDataGL(kTargetUniform, buffer, sizes[i], data + offsets[i], GL_DYNAMIC_DRAW);
        GLES_CALL(m_Api, glBindBufferBase, GLenum(GL_UNIFORM_BUFFER), GLuint(bindPoints[i]), GLuint(buffer));
    }
}

// Sets a uniform directly on the program, so the program need not be current. Sizes are compared
// in 4-byte elements before anything is sent.
void GfxDeviceGLES::SetComputeUniform(ComputeProgramHandle program, const ComputeUniformParam& param, size_t byteSize,
                                      const void* data)
{
    if (program == nullptr)
        return;
    const GLuint p = static_cast<ComputeProgramGLES*>(program)->program;
    // An array of 3 four-component vectors expects 1 * 4 * 3 = 12 elements, or 48 bytes. 64 bytes
    // give 16 and only bring a warning; 32 bytes give 8 and nothing is set, since GL would read
    // past the data.
    const int expected = param.rows * param.columns * param.arrayCount;
    const int given = int(byteSize / 4);
    if (given > expected)
        WarningStringFormat("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The "
                            "excess data is being discarded.",
                            given, expected);
    else if (given < expected)
    {
        ErrorStringFormat("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not "
                          "set uniform.",
                          given, expected);
        return;
    }
    const GLint at = param.location;
    // The count comes from the parameter and not from byteSize, which is how excess data is
    // dropped.
    const GLsizei n = GLsizei(param.arrayCount);
    const float* f = static_cast<const float*>(data);
    const GLint* i = static_cast<const GLint*>(data);
    const GLuint* u = static_cast<const GLuint*>(data);
    const int c = param.columns, r = param.rows;
    if (param.type == 0 && r == 1)
    {
        switch (c)
        {
            case 1: GLES_CALL(m_Api, glProgramUniform1fv, p, at, n, f); break;
            case 2: GLES_CALL(m_Api, glProgramUniform2fv, p, at, n, f); break;
            case 3: GLES_CALL(m_Api, glProgramUniform3fv, p, at, n, f); break;
            default: GLES_CALL(m_Api, glProgramUniform4fv, p, at, n, f); break;
        }
    }
    else if (param.type == 0)
    {
        const GLboolean no = GL_FALSE;
        const int key = r * 10 + c;
        switch (key)
        {
            case 22: GLES_CALL(m_Api, glProgramUniformMatrix2fv, p, at, n, no, f); break;
            case 33: GLES_CALL(m_Api, glProgramUniformMatrix3fv, p, at, n, no, f); break;
            case 44: GLES_CALL(m_Api, glProgramUniformMatrix4fv, p, at, n, no, f); break;
            case 23: GLES_CALL(m_Api, glProgramUniformMatrix2x3fv, p, at, n, no, f); break;
            case 32: GLES_CALL(m_Api, glProgramUniformMatrix3x2fv, p, at, n, no, f); break;
            case 24: GLES_CALL(m_Api, glProgramUniformMatrix2x4fv, p, at, n, no, f); break;
            case 42: GLES_CALL(m_Api, glProgramUniformMatrix4x2fv, p, at, n, no, f); break;
            case 34: GLES_CALL(m_Api, glProgramUniformMatrix3x4fv, p, at, n, no, f); break;
            case 43: GLES_CALL(m_Api, glProgramUniformMatrix4x3fv, p, at, n, no, f); break;
            default: break;
        }
    }
    else if (param.type == 1)
    {
        // GL has no integer matrix uniforms, so the column count alone picks the call here and in
        // the unsigned branch.
        switch (c)
        {
            case 1: GLES_CALL(m_Api, glProgramUniform1iv, p, at, n, i); break;
            case 2: GLES_CALL(m_Api, glProgramUniform2iv, p, at, n, i); break;
            case 3: GLES_CALL(m_Api, glProgramUniform3iv, p, at, n, i); break;
            default: GLES_CALL(m_Api, glProgramUniform4iv, p, at, n, i); break;
        }
    }
    else
    {
        switch (c)
        {
            case 1: GLES_CALL(m_Api, glProgramUniform1uiv, p, at, n, u); break;
            case 2: GLES_CALL(m_Api, glProgramUniform2uiv, p, at, n, u); break;
            case 3: GLES_CALL(m_Api, glProgramUniform3uiv, p, at, n, u); break;
            default: GLES_CALL(m_Api, glProgramUniform4uiv, p, at, n, u); break;
        }
    }
}

// Binds textures and buffers a kernel reads, then its outputs. Outputs come last so that a buffer
// bound as both is checked as an input against its earlier write, not against the stamp of the
// coming dispatch.
void GfxDeviceGLES::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    MemoryBarrierStateGLES& barriers = m_DrawState->barriers;
    for (int t = 0; t < bindings.textureCount; ++t)
    {
        const ComputeTextureBinding& b = bindings.textures[t];
        if (uint64_t* stamp = GetTextureWriteStamp(b.texture))
            barriers.MarkIfNeeded(kBarrierTextureFetch, *stamp);
        SetTexture(GetTextureName(b.texture), 2, b.unit, b.samplerKind);
    }
    for (int k = 0; k < bindings.bufferCount; ++k)
    {
        const ComputeBufferBinding& b = bindings.buffers[k];
        BindComputeBufferForDispatch(b.buffer, b.binding, b.counterBinding, b.counterOffset, false, true, false);
    }
    for (int k = 0; k < bindings.targetCount; ++k)
    {
        const ComputeTargetBinding& b = bindings.targets[k];
        // The sign bit tells textures from buffers, and the other 31 bits hold the image unit:
        // 0x80000002 is a texture on unit 2. Non-negative bindings are storage buffers.
        if (b.binding < 0)
            BindRandomWriteTexture(*this, b.id, int(uint32_t(b.binding) & 0x7FFFFFFFu));
        else
            BindComputeBufferForDispatch(b.id, b.binding, b.counterBinding, b.counterOffset, false, false, true);
    }
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z)
{
    if (program == nullptr)
        return;
    SetProgram(static_cast<ComputeProgramGLES*>(program)->program, false, 0);
    // This has to be set before the flush, which would otherwise use the draw set and leave marks
    // only a dispatch needs.
    m_DrawState->barriers.required = MemoryBarrierStateGLES::kDispatchSet;
    m_DrawState->barriers.FlushPending(m_Api);
    GLES_CALL(m_Api, glDispatchCompute, GLuint(x), GLuint(y), GLuint(z));
}

// --- Kernel reflection.

namespace
{
// Rows and columns of a float matrix type; false for others.
bool MatrixShapeOf(GLenum type, int& rows, int& columns)
{
    struct Row
    {
        GLenum type;
        int rows, columns;
    };
    // GL names matrices by columns first, so GL_FLOAT_MAT2x3 has 3 rows and 2 columns.
    static const Row kRows[] = {{GL_FLOAT_MAT2, 2, 2},   {GL_FLOAT_MAT3, 3, 3},   {GL_FLOAT_MAT4, 4, 4},
                                {GL_FLOAT_MAT2x3, 3, 2}, {GL_FLOAT_MAT3x2, 2, 3}, {GL_FLOAT_MAT2x4, 4, 2},
                                {GL_FLOAT_MAT4x2, 2, 4}, {GL_FLOAT_MAT3x4, 4, 3}, {GL_FLOAT_MAT4x3, 3, 4}};
    for (const Row& row : kRows)
        if (row.type == type)
        {
            rows = row.rows;
            columns = row.columns;
            return true;
        }
    return false;
}

template<class T>
T* FindByName(dynamic_array<T>& list, int32_t name)
{
    // The result points into the list, so it is valid only until the list grows or shrinks.
    for (T& entry : list)
        if (entry.name == name)
            return &entry;
    return nullptr;
}
}

// Reads a linked program's blocks, uniforms, samplers, images and storage buffers into r. A first
// call fills the lists from scratch; an update keeps textures, images and buffers and matches them
// by name, so existing entries hold their place. Constant buffer bindings and plain uniforms are
// rebuilt in both cases, while descriptions are only ever added to.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& r,
                                                   bool update)
{
    if (program == nullptr || !GetGraphicsCapsGLES().hasComputeShaders)
        return;
    const GLuint p = static_cast<ComputeProgramGLES*>(program)->program;
    if (!update)
    {
        r.textures.clear();
        r.buffers.clear();
        r.bufferSizes.clear();
        r.images.clear();
    }
    r.constantBuffers.clear();
    r.uniforms.clear();
    SetProgram(p, false, 0);
    char text[1024];

    GLint blocks = 0;
    GLES_CALL(m_Api, glGetProgramiv, p, GLenum(GL_ACTIVE_UNIFORM_BLOCKS), &blocks);
    std::vector<int32_t> blockNames;
    for (GLint i = 0; i < blocks; ++i)
    {
        GLsizei length = 0;
        GLES_CALL(m_Api, glGetActiveUniformBlockName, p, GLuint(i), GLsizei(sizeof(text)), &length, text);
        GLint size = 0;
        GLES_CALL(m_Api, glGetActiveUniformBlockiv, p, GLuint(i), GLenum(GL_UNIFORM_BLOCK_DATA_SIZE), &size);
        // Block i gets binding point i, and the same number is stored with its name below, so
        // callers can bind by the recorded value.
        GLES_CALL(m_Api, glUniformBlockBinding, p, GLuint(i), GLuint(i));
        const int32_t name = FastPropertyName::IndexOf(text);
        blockNames.push_back(name);
        // Kernels that share a block share its description; the first one seen sets the size.
        if (FindByName(r.descriptions, name) == nullptr)
        {
            ComputeConstantBufferDesc description;
            description.name = name;
            description.byteSize = size;
            r.descriptions.push_back(description);
        }
        r.constantBuffers.push_back({name, int32_t(i)});
    }
    // Block members fill a description that has no values yet.
    std::vector<bool> fillBlock(blockNames.size());
    // This has to be settled before the uniform loop. The first member added makes the list
    // non-empty, and a test made there would turn away the block's remaining members. The lookup
    // cannot fail, as the loop above added each name.
    for (size_t b = 0; b < blockNames.size(); ++b)
        fillBlock[b] = FindByName(r.descriptions, blockNames[b])->values.empty();

    GLint uniforms = 0;
    GLES_CALL(m_Api, glGetProgramiv, p, GLenum(GL_ACTIVE_UNIFORMS), &uniforms);
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum type = 0;
        GLES_CALL(m_Api, glGetActiveUniform, p, GLuint(i), GLsizei(sizeof(text)), &length, &arraySize, &type, text);
        if (strncmp(text, "gl_", 3) == 0)
            continue;
        const GLint location = GLES_CALL(m_Api, glGetUniformLocation, p, text);
        std::string base = text;
        // GL reports an array uniform as its first element, so "weights[0]" is stored as
        // "weights". The location was looked up before this cut.
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        const int32_t name = FastPropertyName::IndexOf(base.c_str());

        ComputeKernelUniform uniform;
        uniform.name = name;
        uniform.location = location;
        uniform.arrayCount = arraySize;
        int dataType = 0, columns = 0, rows = 0;
        const bool value = GlslVectorType(type, dataType, columns) || MatrixShapeOf(type, rows, columns);
        if (value)
        {
            // A vector leaves rows at 0 and is stored as one row, the shape SetComputeUniform
            // tests for.
            uniform.rows = rows > 0 ? rows : 1;
            uniform.columns = columns;
            // The stored type is 0 for float, 1 for signed and 2 for unsigned uploads, as
            // SetComputeUniform expects; data types 1 and 2 both become 1.
            uniform.type = dataType == 0 ? 0 : dataType == 1 || dataType == 2 ? 1 : 2;
        }
        // Members of uniform blocks have no location of their own. Other uniforms without one,
        // such as atomic counters, report block index -1 and are dropped below.
        if (location == -1)
        {
            const GLuint index = GLuint(i);
            GLint blockIndex = -1, offset = 0;
            GLES_CALL(m_Api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_UNIFORM_BLOCK_INDEX), &blockIndex);
            GLES_CALL(m_Api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_UNIFORM_OFFSET), &offset);
            if (value && blockIndex >= 0 && size_t(blockIndex) < blockNames.size() && fillBlock[size_t(blockIndex)])
            {
                // For block members this field holds the byte offset inside the block, not a GL
                // location.
                uniform.location = offset;
                FindByName(r.descriptions, blockNames[size_t(blockIndex)])->values.push_back(uniform);
            }
            continue;
        }
        if (value)
        {
            r.uniforms.push_back(uniform);
            continue;
        }
        GLint unit = 0;
        const int dimension = GlslSamplerDimension(type);
        if (dimension >= 0)
        {
            // The sampler's current value is its texture unit, so the unit chosen in the shader is
            // taken over.
            GLES_CALL(m_Api, glGetUniformiv, p, location, &unit);
            // On an update a known name gets its unit and dimension refreshed in place; an unknown
            // one is appended.
            ComputeKernelTexture* entry = update ? FindByName(r.textures, name) : nullptr;
            if (entry == nullptr)
            {
                r.textures.push_back(ComputeKernelTexture());
                entry = &r.textures.back();
                entry->name = name;
            }
            entry->unit = unit;
            entry->samplerUnit = -1;
            entry->dimension = dimension;
        }
        else if (IsGlslImageType(type))
        {
            GLES_CALL(m_Api, glGetUniformiv, p, location, &unit);
            ComputeKernelBinding* entry = update ? FindByName(r.images, name) : nullptr;
            if (entry != nullptr)
                entry->binding = unit;
            else
                r.images.push_back({name, unit});
        }
    }

    std::vector<ComputeKernelBinding> found;
    for (const GlslBlockBinding& block : ReadStorageBlocksGLES(m_Api, p))
        found.push_back({FastPropertyName::IndexOf(block.name.c_str()), block.binding});
    if (!update)
    {
        for (const ComputeKernelBinding& buffer : found)
        {
            // Every buffer owns two entries in bufferSizes, at 2k and 2k + 1, so both lists have
            // to be changed together.
            r.buffers.push_back(buffer);
            r.bufferSizes.push_back(4);
            r.bufferSizes.push_back(0);
        }
        return;
    }
    // Update: rebind by name; buffers the program no longer has go, with their sizes.
    for (size_t k = r.buffers.size(); k-- > 0;)
    {
        const ComputeKernelBinding* now = nullptr;
        for (const ComputeKernelBinding& buffer : found)
            if (buffer.name == r.buffers[k].name)
                now = &buffer;
        if (now != nullptr)
            r.buffers[k].binding = now->binding;
        else
        {
            r.buffers.erase(r.buffers.begin() + std::ptrdiff_t(k));
            // Dropping buffer 1 removes size entries 2 and 3. The length test guards against a
            // size list shorter than the buffer list.
            if (r.bufferSizes.size() >= 2 * k + 2)
                r.bufferSizes.erase(r.bufferSizes.begin() + std::ptrdiff_t(2 * k), r.bufferSizes.begin() + std::ptrdiff_t(2 * k + 2));
        }
    }
}
