/*
 * Carries shader properties, GPU programs, compute buffers and compute programs from the calling
 * thread to the real device. Most methods ask Records() first: when it is true they write a
 * command and its payload into the current stream, otherwise they call the real device at once.
 * The order and width of the values written form the contract with the code that reads the stream,
 * so both sides must change together. Compute programs and constant buffers are handed out as heap
 * cells that start with the real handle, which lets a handle be returned before the real object
 * exists. Recorded calls that give a result back to the caller wait for the worker.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

using namespace ThreadedClient;
using namespace ThreadedStream;
namespace P = ThreadedPayload;

// --- Shader properties and GPU programs.

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (!Records())
    {
        Real().SetShaderPropertiesCopied(properties);
        return;
    }
    WriteCommand(kGfxCmd_SetShaderPropertiesCopied);
    const uint64_t size = properties.GetFlatSize();
    // The size goes first, even when it is 0, so the reader knows how many bytes follow.
    PutA8<uint64_t>(S(), size);
    // An empty sheet asks for no space and writes nothing more. Any other sheet is flattened
    // straight into the stream, so the caller may change it as soon as this returns.
    void* destination = size != 0 ? S().GetWriteDataPointer(uint32_t(size), 4) : nullptr;
    if (destination != nullptr)
        properties.WriteFlat(destination);
}

// Passes the sheet by address instead of flattening it. That costs less than the copied form, but
// the sheet's contents must stay unchanged until the worker has used them.
void GfxDeviceClient::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    if (!Records())
    {
        Real().SetShaderPropertiesShared(properties);
        return;
    }
    // The worker drops this reference once it has used the sheet.
    const_cast<ShaderPropertySheet&>(properties).Retain();
    // The reference has to be taken before the command is written. In the other order the worker
    // could drop a reference that had not been added yet.
    WriteCommand(kGfxCmd_SetShaderPropertiesShared);
    PutA8<const void*>(S(), &properties);
}

// Blocks until the worker has made the program, because the caller needs both the returned pointer
// and the filled output at once. Without threading, a worker or a real device there is nothing to
// wait for: the real device is called directly, or null is returned when there is none.
GpuProgram* GfxDeviceClient::CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                              CreateGpuProgramOutput& output)
{
    if (!m_Threaded || m_Real == nullptr || m_Worker == nullptr)
        return m_Real != nullptr ? m_Real->CreateGpuProgram(programType, source, sourceLength, output) : nullptr;
    // Always on the main stream, never into a display list.
    CommandStreamBuffer& main = *m_Slots[0].stream;
    GpuProgram* result = nullptr;
    Put<uint32_t>(main, kGfxCmd_CreateGpuProgram);
    // The payload holds the addresses of the caller's source and output and of a local on this
    // stack. They stay valid only because the method does not return until WaitForWorker() has;
    // without that wait the worker could write into a stack frame that is gone.
    const P::CreateGpuProgram payload = {uint32_t(programType), 0, source, uint32_t(sourceLength), 0, &output, &result};
    PutA8(main, payload);
    // The command must be submitted before the wait, or the worker would not see it and result
    // would still be null afterwards.
    main.SubmitWrite();
    WaitForWorker();
    return result;
}

void GfxDeviceClient::SetShadersMainThread(const GpuProgramsOfPass& programs)
{
    SetShadersThreadable(programs);
}

// Notes in the current slot which stages are active, then hands the programs on. The flags are set
// on both paths, so IsShaderActive() can answer without asking the device.
void GfxDeviceClient::SetShadersThreadable(const GpuProgramsOfPass& programs)
{
    RecordingSlot& slot = *m_CurrentSlot;
    // The flags are cleared in a loop of their own because one GLSL program sets two of them. With
    // such a program in the vertex entry and null in the fragment entry, both flags must end up
    // true; clearing stage by stage in the loop below could wipe the fragment flag again.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        slot.stageActive[stage] = false;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        GpuProgram* program = programs.programs[stage];
        if (program == nullptr)
            continue;
        slot.stageActive[stage] = true;
        // A GLSL program holds the vertex and the fragment stage together.
        if (program->GetImplementationCode() == 6)
            slot.stageActive[kShaderVertex] = slot.stageActive[kShaderFragment] = true;
    }
    slot.hasShaderState = true;
    if (!Records())
    {
        // A device that offers the threadable interface takes the programs through it; for the
        // others the main-thread entry point does the same job.
        if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(m_Real))
            threadable->SetShadersThreadable(programs);
        else
            Real().SetShadersMainThread(programs);
        return;
    }
    WriteCommand(kGfxCmd_SetShaders);
    P::Shaders payload;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        payload.programs[stage] = programs.programs[stage];
        // A stage without a program gets null parameters whatever the pass holds, so the payload
        // carries no pointer that belongs to no program.
        payload.parameters[stage] = programs.programs[stage] != nullptr ? programs.parameters[stage] : nullptr;
    }
    PutA8(S(), payload);
    // One length and its bytes follow for each stage that has a program, in stage order. Stages
    // without one write nothing, not even a zero, so the reader has to skip them by the null
    // programs in the payload. Two programs, the first with 64 bytes and the second with no
    // buffer, give 64, the 64 bytes, then 0.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        const uint32_t length = programs.parameterBuffers[stage] != nullptr ? programs.parameterBufferSizes[stage] : 0;
        Put<uint32_t>(S(), length);
        PutBytes(S(), programs.parameterBuffers[stage], length);
    }
}

bool GfxDeviceClient::IsShaderActive(ShaderType stage) const
{
    // The range is tested before the array is read, so a stage outside it simply counts as
    // inactive.
    return stage >= 0 && stage < kShaderTypeCount && m_CurrentSlot->stageActive[stage];
}

void GfxDeviceClient::RestoreShaderStageFlags(const bool* stageActive)
{
    // The byte count comes from the slot's array, so the caller must pass at least
    // kShaderTypeCount flags. Only the client's flags change; no command is written.
    std::memcpy(m_CurrentSlot->stageActive, stageActive, sizeof(m_CurrentSlot->stageActive));
}

void GfxDeviceClient::DestroySubProgram(SubProgram* subProgram)
{
    MarkUnrecordable();
    Send<kGfxCmd_DestroySubProgram>(subProgram);
}

// Chooses by thread rather than by Records(). A threaded client writes the command unless the
// caller is already the device thread, which calls the real device directly. With neither a worker
// nor a real device the call does nothing.
void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    if (m_Threaded && m_Worker != nullptr && !IsExecutingGfxDeviceThread())
        Write<kGfxCmd_DestroyGpuProgram>(program);
    else if (m_Real != nullptr)
        m_Real->DestroyGpuProgram(program);
}

void GfxDeviceClient::SetConstantBufferInfo(int id, int size) { Send<kGfxCmd_SetConstantBufferInfo>(id, size); }

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetGpuProgramName(program, name);
        return;
    }
    WriteCommand(kGfxCmd_SetGpuProgramName);
    // The name is copied into the stream, so the caller's string need not outlive the call. A null
    // name is written as an empty one with length 1, for its closing zero.
    WriteNamedObject(S(), program, name);
}

// --- Compute buffers and random-write targets.

void GfxDeviceClient::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetComputeBufferData(id, data, size);
        return;
    }
    WriteCommand(kGfxCmd_SetComputeBufferData);
    Put<uint32_t>(S(), id);
    PutA8<uint64_t>(S(), size);
    WriteChunkedBlock(S(), data, uint32_t(size));
}

void GfxDeviceClient::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size)
{
    if (!Records())
    {
        Real().GetComputeBufferData(id, destination, size);
        return;
    }
    WriteCommand(kGfxCmd_GetComputeBufferData);
    Put<uint32_t>(S(), id);
    PutA8<uint64_t>(S(), size);
    PutA8<void*>(S(), destination);
    // The command carries only the address of the destination. The wait makes the data readable on
    // return and keeps the worker from writing into memory the caller has since released.
    SubmitAndWait();
}

void GfxDeviceClient::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination,
                                             uint32_t destinationOffset)
{
    Send<kGfxCmd_CopyComputeBufferCount>(source, destination, destinationOffset);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    // Kept on the client so that HasRandomWriteTargets() needs no trip to the device. Any call
    // sets it, whatever the index or texture, and it stays set until ClearRandomWriteTargets().
    m_RandomWriteTargets = true;
    Send<kGfxCmd_SetRandomWriteTargetTexture>(index, texture);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_RandomWriteTargets = true;
    Send<kGfxCmd_SetRandomWriteTargetBuffer>(index, buffer);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    m_RandomWriteTargets = false;
    Send<kGfxCmd_ClearRandomWriteTargets>();
}

bool GfxDeviceClient::HasRandomWriteTargets()
{
    return m_RandomWriteTargets;
}

void GfxDeviceClient::CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags)
{
    Send<kGfxCmd_CreateComputeBuffer>(id, count, stride, flags);
}

void GfxDeviceClient::DestroyComputeBuffer(ComputeBufferID id)
{
    // Id 0 stands for no buffer, so nothing is sent for it.
    if (id != 0)
        Send<kGfxCmd_DestroyComputeBuffer>(id);
}

// --- Compute programs.

ComputeProgramHandle GfxDeviceClient::CreateComputeProgram(const uint8_t* code, size_t size)
{
    MarkUnrecordable();
    // The caller's handle is this cell, not the real program. It lives on the heap because a
    // recorded create fills it after this method has returned; until then it holds null.
    void** cell = static_cast<void**>(VELMO_MALLOC_ALIGNED(kMemGfxThread, 8, 16));
    *cell = nullptr;
    if (!Records())
    {
        *cell = Real().CreateComputeProgram(code, size);
        return cell;
    }
    WriteCommand(kGfxCmd_CreateComputeProgram);
    PutA8<void*>(S(), cell);
    PutA8<uint64_t>(S(), size);
    WriteChunkedBlock(S(), code, uint32_t(size));
    return cell;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (program == nullptr)
        return;
    void** cell = static_cast<void**>(program);
    // Cleared on both paths, so a second destroy through the same variable ends at the null test
    // above.
    program = nullptr;
    if (!Records())
    {
        ComputeProgramHandle real = *cell;
        Real().DestroyComputeProgram(real);
        VELMO_FREE(kMemGfxThread, cell);
        return;
    }
    // The cell is not freed on this path: commands already in the stream may still name it, and
    // the real handle has to be read from it when this command runs.
    WriteCommand(kGfxCmd_DestroyComputeProgram);
    PutA8<void*>(S(), cell);
}

void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers)
{
    if (count <= 0)
        return;
    if (count > kGfxMaxComputeListEntries)
    {
        ErrorStringFormat("CreateComputeConstantBuffers: %d buffers, at most %d are supported", count,
                          int(kGfxMaxComputeListEntries));
        // Every output is set to null, so that a caller who ignores the error does not go on with
        // uninitialised handles.
        for (int i = 0; i < count; ++i)
            outBuffers[i] = nullptr;
        return;
    }
    // The real handle must stay the first member: the other methods cast a constant buffer handle
    // to void** and read the real one from there.
    struct Cell
    {
        void* real;
        uint64_t size;
    };
    for (int i = 0; i < count; ++i)
    {
        Cell* cell = static_cast<Cell*>(VELMO_MALLOC_ALIGNED(kMemGfxThread, sizeof(Cell), 16));
        cell->real = nullptr;
        cell->size = sizes[i];
        outBuffers[i] = cell;
    }
    if (!Records())
    {
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        Real().CreateComputeConstantBuffers(count, sizes, real);
        for (int i = 0; i < count; ++i)
            static_cast<Cell*>(outBuffers[i])->real = real[i];
        return;
    }
    WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
    // Sizes are not written to the stream. Each cell already holds its own, and the cells'
    // addresses are enough to find them.
    Put<uint32_t>(S(), uint32_t(count));
    for (int i = 0; i < count; ++i)
        PutA8<void*>(S(), outBuffers[i]);
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers)
{
    if (count <= 0)
        return;
    if (count > kGfxMaxComputeListEntries)
    {
        ErrorStringFormat("DestroyComputeConstantBuffers: %d buffers, at most %d are supported", count,
                          int(kGfxMaxComputeListEntries));
        return;
    }
    if (!Records())
    {
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        // The real handle has to be read before its cell is freed. A null entry leaves null at the
        // same index, so the list passed on keeps its length and positions. The caller's array is
        // not cleared, and its pointers must not be used again.
        for (int i = 0; i < count; ++i)
        {
            if (buffers[i] == nullptr)
                continue;
            real[i] = *static_cast<void**>(buffers[i]);
            VELMO_FREE(kMemGfxThread, buffers[i]);
        }
        Real().DestroyComputeConstantBuffers(count, real);
        return;
    }
    WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
    Put<uint32_t>(S(), uint32_t(count));
    for (int i = 0; i < count; ++i)
        PutA8<void*>(S(), buffers[i]);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                                   const uint8_t* data, const uint32_t* sizes,
                                                   const uint32_t* offsets, const int* bindPoints)
{
    // A negative count is treated as 0, and the call still goes through with an empty list.
    if (count < 0)
        count = 0;
    if (!Records())
    {
        if (count > kGfxMaxComputeListEntries)
        {
            ErrorStringFormat("UpdateComputeConstantBuffers: %d buffers, at most %d are supported", count,
                              int(kGfxMaxComputeListEntries));
            return;
        }
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        for (int i = 0; i < count; ++i)
            real[i] = buffers[i] != nullptr ? *static_cast<void**>(buffers[i]) : nullptr;
        Real().UpdateComputeConstantBuffers(count, real, dirtyMask, data, sizes, offsets, bindPoints);
        return;
    }
    // Finds the end of the furthest range, which is how much of data has to travel. Offsets 0 and
    // 256 with sizes 64 and 100 give 64, then 356, so 356 bytes are sent, gaps included. The sum
    // is made in 64 bits so that it cannot wrap. Every range counts here, whatever dirtyMask says.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        if (uint64_t(offsets[i]) + sizes[i] > total)
            total = uint64_t(offsets[i]) + sizes[i];
    WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
    Put<uint32_t>(S(), uint32_t(count));
    Put<uint32_t>(S(), dirtyMask);
    for (int i = 0; i < count; ++i)
    {
        PutA8<void*>(S(), buffers[i]);
        Put<uint32_t>(S(), sizes[i]);
        Put<uint32_t>(S(), offsets[i]);
        Put<int32_t>(S(), bindPoints[i]);
    }
    PutA8<uint64_t>(S(), total);
    WriteChunkedBlock(S(), data, uint32_t(total));
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                                     bool preResolved)
{
    if (program == nullptr)
        return;
    if (!Records())
    {
        Real().ResolveComputeProgramResources(*static_cast<void**>(program), resources, preResolved);
        return;
    }
    WriteCommand(kGfxCmd_ResolveComputeProgramResources);
    P::ResolveCompute payload = {};
    // The cell is written rather than the real handle, which a recorded create may not have filled
    // in yet.
    payload.program = program;
    payload.resources = &resources;
    payload.preResolved = preResolved ? 1u : 0u;
    PutA8(S(), payload);
    SubmitAndWait();
}

void GfxDeviceClient::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    if (!Records())
    {
        Real().UpdateComputeResources(bindings);
        return;
    }
    WriteCommand(kGfxCmd_UpdateComputeResources);
    // Each list starts with its count. The values themselves are written, not the address of
    // bindings, so the caller may reuse its arrays after the call and no wait is needed.
    Put<uint32_t>(S(), uint32_t(bindings.textureCount));
    for (int i = 0; i < bindings.textureCount; ++i)
    {
        const ComputeTextureBinding& t = bindings.textures[i];
        const uint32_t values[3] = {t.texture, uint32_t(t.unit), uint32_t(t.samplerKind)};
        for (uint32_t value : values)
            Put<uint32_t>(S(), value);
    }
    // Samplers travel with their textures here.
    Put<uint32_t>(S(), 0u);
    Put<uint32_t>(S(), uint32_t(bindings.bufferCount));
    for (int i = 0; i < bindings.bufferCount; ++i)
    {
        const ComputeBufferBinding& b = bindings.buffers[i];
        Put<uint32_t>(S(), b.buffer);
        Put<uint32_t>(S(), uint32_t(b.binding));
        // Packs the counter's binding into the low half and its offset into the high half. The
        // casts to uint32_t stop a negative binding from spreading its sign over the offset:
        // binding -1 with offset 16 gives 0x00000010FFFFFFFF.
        Put<uint64_t>(S(), uint64_t(uint32_t(b.counterBinding)) | uint64_t(uint32_t(b.counterOffset)) << 32);
    }
    Put<uint32_t>(S(), uint32_t(bindings.targetCount));
    for (int i = 0; i < bindings.targetCount; ++i)
    {
        const ComputeTargetBinding& t = bindings.targets[i];
        const uint32_t values[4] = {t.id, uint32_t(t.binding), uint32_t(t.counterBinding), uint32_t(t.counterOffset)};
        for (uint32_t value : values)
            Put<uint32_t>(S(), value);
        Put<uint64_t>(S(), 0u);
    }
}

void GfxDeviceClient::PrepareComputeProgram(ComputeProgramHandle& program)
{
    if (program == nullptr)
        return;
    if (!Records())
    {
        ComputeProgramHandle real = *static_cast<void**>(program);
        Real().PrepareComputeProgram(real);
        return;
    }
    WriteCommand(kGfxCmd_PrepareComputeProgram);
    PutA8<void*>(S(), program);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z)
{
    Send<kGfxCmd_DispatchComputeProgram>(program, x, y, z);
}
