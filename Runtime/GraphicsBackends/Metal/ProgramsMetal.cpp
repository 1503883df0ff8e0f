// Programs from shading-language source, the constant ring every draw's
// uniform block is carved from, program binding, property sheets and the
// built-in matrices written before each draw.
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/HalfFloat.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

// --- Programs.
MTLLibraryRef CreateLibraryMTL(const char* source, size_t length)
{
    // A null source becomes an empty string whatever length says, so the compiler reports the
    // failure instead of a null pointer being read.
    std::string text(source != nullptr ? source : "", source != nullptr ? length : 0);
    // Lengths that count the terminating zero.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::shared_ptr<MTLError> error;
    MTLLibraryRef library = GetMetalContext().device->NewLibraryWithSource(text, &error);
    // The error is tested apart from the library, because Metal can return warnings along with a
    // usable library. Callers must judge success by the returned library, not by what was logged.
    if (error != nullptr)
    {
        PrintfConsole("%s\n%s\n\n", error->hasDescription ? error->localizedDescription.c_str() : "<unknown>",
                      error->localizedFailureReason.c_str());
        PrintConsoleLines(text.c_str());
    }
    return library;
}

void GpuProgramMetal::CreateFromSource(int programType, const char* source, size_t length)
{
    // Only 23 selects the vertex stage; every other value falls through to fragment.
    m_Stage = programType == 23 ? kShaderVertex : kShaderFragment;
    // SetShadersThreadable and SetShaderPropertiesCopied compare against this 2 before they cast
    // to GpuProgramMetal. With a different value here the program's uniforms would never be
    // written.
    m_ImplementationCode = 2;
    MTLLibraryRef library = CreateLibraryMTL(source, length);
    if (library != nullptr)
    {
        m_Function = library->NewFunction("xlatMtlMain");
        if (m_Function == nullptr)
            PrintfConsole("Metal: Failed to get shader entry point '%s'\n", "xlatMtlMain");
    }
    // One test covers both failures: no library, or a library without the entry point.
    if (m_Function == nullptr)
        m_NotSupported = true;
}

void GpuProgramMetal::ApplyGpuProgram(const uint8_t* parameterBuffer)
{
    if (m_Params != nullptr)
        ApplyGpuProgram(*m_Params, parameterBuffer);
}

namespace
{
// Skips one value section of the stream (index, 16 or 64 bytes; -1 ends it).
const uint8_t* SkipSection(const uint8_t* at, const dynamic_array<ValueParameter>& list)
{
    // The stream holds no sizes, so the list must be the one the stream was built from. A vector,
    // a matrix and the end mark take 4 + 16 + 4 + 64 + 4 = 92 bytes; even a single scalar occupies
    // 16.
    for (;;)
    {
        int32_t index;
        std::memcpy(&index, at, 4);
        at += 4;
        if (index < 0)
            return at;
        const ValueParameter& p = list[size_t(index)];
        at += (p.isMatrix != 0 || p.arraySize > 1) ? 64 : 16;
    }
}

int32_t Truncate(float v) { return int32_t(v); }

// n values in the parameter's element type. 16-bit integers are signed in
// vectors; in matrices they are unsigned and negative values become 0.
void WriteValues(uint8_t* out, int type, int n, const float* v, bool matrix)
{
    for (int i = 0; i < n; ++i)
        switch (type)
        {
            case 0: std::memcpy(out + 4 * i, &v[i], 4); break;
            case 2: out[i] = v[i] != 0.0f ? 1 : 0; break;
            case 3:
            {
                const uint16_t h = FloatToHalf(v[i]);
                std::memcpy(out + 2 * i, &h, 2);
                break;
            }
            case 4:
            {
                // In a matrix -3.0 is stored as 0, while in a vector it stays -3. A matrix value
                // of 40000.0 wraps to the bit pattern 0x9C40, which reads back as 40000 when taken
                // as unsigned.
                const int16_t s = matrix && v[i] <= 0.0f ? 0 : int16_t(Truncate(v[i]));
                std::memcpy(out + 2 * i, &s, 2);
                break;
            }
            default:
            {
                const int32_t s = Truncate(v[i]);
                std::memcpy(out + 4 * i, &s, 4);
                break;
            }
        }
}
}

// The stream is read strictly in order: loose values, one section per constant buffer, then
// textures. Values go straight into the ring's current block, so the layout must be finished
// before this is called.
void GpuProgramMetal::ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* buffer)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr || buffer == nullptr)
        return;
    const uint8_t* at = SkipSection(buffer, params.GetValueParams());
    const dynamic_array<ConstantBufferParameters>& blocks = params.GetConstantBuffers();
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // Only the first constant buffer has room in the ring. The others are still walked,
        // because the texture section starts where the last of them ends.
        if (b != 0)
        {
            at = SkipSection(at, blocks[b].values);
            continue;
        }
        uint8_t* destination = device->Ring().StageData(m_Stage);
        const uint32_t stageBytes = device->Ring().GetStageSize(m_Stage);
        for (;;)
        {
            int32_t index;
            std::memcpy(&index, at, 4);
            at += 4;
            if (index < 0)
                break;
            const ValueParameter& p = blocks[0].values[size_t(index)];
            const bool matrix = p.isMatrix != 0 || p.arraySize > 1;
            float values[16];
            std::memcpy(values, at, matrix ? 64 : 16);
            // The cursor moves before the range check below, so a rejected value does not put the
            // rest of the stream out of step.
            at += matrix ? 64 : 16;
            // A value outside the stage's part of the block would land in
            // another stage's or the next draw's uniforms.
            const int components = matrix ? 16 : (p.columns < 1 ? 1 : p.columns > 4 ? 4 : p.columns);
            const uint32_t elementBytes = p.dataType == 2 ? 1 : (p.dataType == 3 || p.dataType == 4) ? 2 : 4;
            // Three half values at location 60 end at 60 + 3 * 2 = 66, so a 64-byte stage skips
            // them. A stage that got no space has size 0 and skips everything.
            if (p.location < 0 || uint32_t(p.location) + uint32_t(components) * elementBytes > stageBytes)
                continue;
            WriteValues(destination + p.location, p.dataType, components, values, matrix);
        }
    }
    ApplyTextureBindingsFromStream(*device, ShaderType(m_Stage), at);
}

// --- The ring.
void ConstantBufferRingMetal::NextFrame()
{
    // Four slots are used in turn, so a buffer normally rests for three frames before it is needed
    // again.
    m_Slot = (m_Slot + 1) % 4;
    Acquire();
    for (uint32_t& offset : m_StageOffsets)
        offset = 0;
    for (uint32_t& size : m_StageSizes)
        size = 0;
    // With no layout left over, Commit does nothing and draws write no matrices until shaders are
    // set again in the new frame.
    m_BlockSize = 0;
}

void ConstantBufferRingMetal::Acquire()
{
    MetalContext& context = GetMetalContext();
    const int32_t frame = context.frameNumber.load(std::memory_order_acquire);
    const int32_t completed = context.lastCompletedFrame.load(std::memory_order_acquire);
    // A slot the GPU may still read is replaced; the command buffers that
    // used the old buffer keep it alive.
    if (m_Buffers[m_Slot] == nullptr || m_LastUse[m_Slot] > completed)
    {
        m_Buffers[m_Slot] = context.device->NewBuffer(kMetalConstantBufferSize);
        m_Buffers[m_Slot]->label = "ConstBuffer_" + std::to_string(frame);
    }
    m_LastUse[m_Slot] = frame;
    // The pointer must change together with the buffer, as Commit copies through it.
    m_Contents = static_cast<uint8_t*>(m_Buffers[m_Slot]->Contents());
    m_FrameOffset = 0;
}

void ConstantBufferRingMetal::BeginLayout()
{
    // Steps past the previous block, whose bytes earlier draws may still refer to.
    m_FrameOffset += m_BlockSize;
    m_BlockSize = 0;
    for (uint32_t& offset : m_StageOffsets)
        offset = 0;
    for (uint32_t& size : m_StageSizes)
        size = 0;
}

// On failure the stage keeps the size 0 set by BeginLayout, which makes the later writers skip it.
// Testing size by itself first also keeps the sum from wrapping around.
bool ConstantBufferRingMetal::AddStage(int stage, uint32_t size)
{
    // A block that cannot fit one buffer would be written past its end.
    if (stage < 0 || stage >= kShaderTypeCount || size > kMetalConstantBufferSize ||
        m_BlockSize + size > kMetalConstantBufferSize)
    {
        ErrorString(("Metal: constant buffer of " + std::to_string(size) + " bytes does not fit the " +
                     std::to_string(int(kMetalConstantBufferSize)) + "-byte constant ring; stage " +
                     std::to_string(stage) + " gets no uniforms")
                        .c_str());
        return false;
    }
    m_StageOffsets[stage] = m_BlockSize;
    m_StageSizes[stage] = size;
    // Each stage starts on a multiple of 256. Stages of 100 and 300 bytes get offsets 0 and 256,
    // and the block grows to 256 and then 768.
    m_BlockSize = (m_BlockSize + size + 255u) & ~255u;
    return true;
}

void ConstantBufferRingMetal::EndLayout()
{
    m_BlockSize = (m_BlockSize + 255u) & ~255u;
    // Acquire restarts at offset 0 and copies nothing, so this move has to happen before any
    // uniform is written to the block.
    if (m_FrameOffset + m_BlockSize > kMetalConstantBufferSize)
        Acquire();
}

void ConstantBufferRingMetal::Bind(int stage, MTLRenderCommandEncoder& encoder)
{
    // Any stage other than vertex is bound with the fragment offset.
    if (stage == kShaderVertex)
        encoder.SetVertexBuffer(m_Buffers[m_Slot], m_FrameOffset + m_StageOffsets[kShaderVertex], 0);
    else
        encoder.SetFragmentBuffer(m_Buffers[m_Slot], m_FrameOffset + m_StageOffsets[kShaderFragment], 0);
}

void ConstantBufferRingMetal::Commit()
{
    if (m_BlockSize == 0)
        return;
    const uint8_t* old = m_Contents + m_FrameOffset;
    // Acquire may drop the ring's reference to this buffer while the copy below still reads from
    // it; this reference keeps it alive until then.
    MTLBufferRef keep = m_Buffers[m_Slot];
    // The GPU reads the block after the CPU has moved on, so later writes must go to a new one.
    m_FrameOffset += m_BlockSize;
    if (m_FrameOffset + m_BlockSize > kMetalConstantBufferSize)
        Acquire();
    // The next draw starts from this draw's uniforms.
    std::memmove(m_Contents + m_FrameOffset, old, m_BlockSize);
    m_CopiedBytes += m_BlockSize;
}

void ConstantBufferRingMetal::Release()
{
    for (MTLBufferRef& buffer : m_Buffers)
        buffer = nullptr;
    // This pointed into a buffer just given up. Acquire sees the empty slot and allocates again
    // before the next use.
    m_Contents = nullptr;
}

// --- Binding.
void GfxDeviceMetal::SetShadersThreadable(const GpuProgramsOfPass& programs)
{
    EnsureRenderPassMTL();
    m_Ring.BeginLayout();
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        m_Programs[stage] = programs.programs[stage];
        m_Params[stage] = programs.parameters[stage];
        // Reserves space for the first constant buffer only, matching what ApplyGpuProgram writes.
        if (m_Programs[stage] != nullptr && m_Params[stage] != nullptr && !m_Params[stage]->GetConstantBuffers().empty())
            m_Ring.AddStage(stage, uint32_t(m_Params[stage]->GetConstantBuffers()[0].byteSize));
    }
    m_Ring.EndLayout();
    // Values are written in a second pass, because stage offsets and even the buffer itself are
    // settled only by EndLayout.
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
        if (m_Programs[stage] != nullptr && m_Params[stage] != nullptr && m_Programs[stage]->GetImplementationCode() == 2)
            static_cast<GpuProgramMetal*>(m_Programs[stage])->ApplyGpuProgram(*m_Params[stage], programs.parameterBuffers[stage]);
}

void GfxDeviceMetal::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    // No new layout is made: the values land in the current block, which after a draw is the copy
    // made by Commit. Uniforms of draws already recorded stay as they were.
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr || m_Programs[stage]->GetImplementationCode() != 2)
            continue;
        dynamic_array<uint8_t> values;
        const_cast<GpuProgramParameterList*>(m_Params[stage])->PrepareValues(&properties, nullptr, values, 0, nullptr, nullptr);
        static_cast<GpuProgramMetal*>(m_Programs[stage])->ApplyGpuProgram(*m_Params[stage], values.data());
    }
}

bool GfxDeviceMetal::IsShaderActive(ShaderType stage) const
{
    return stage >= 0 && stage < kShaderTypeCount && m_Programs[stage] != nullptr;
}

void GfxDeviceMetal::DestroySubProgram(SubProgram* subProgram) { DestroySubProgramObject(subProgram); }

void GfxDeviceMetal::DestroyGpuProgram(GpuProgram* program)
{
    // Bindings are cleared before the delete, so a later draw cannot reach the freed program or
    // its parameters.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        if (m_Programs[stage] == program)
        {
            m_Programs[stage] = nullptr;
            m_Params[stage] = nullptr;
        }
    delete program;
}

void GfxDeviceMetal::BeforeDrawCall()
{
    GetWorldViewMatrix();
    EnsureRenderPassMTL();
    MTLRenderCommandEncoder* encoder = GetMetalContext().encoder.get();
    // Each built-in matrix is computed once per draw, whichever stages use it.
    Matrix4x4f matrices[kBuiltinPerObjectMatrixCount];
    uint32_t computed = 0;
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        const GpuProgramParameterList& params = *m_Params[stage];
        const uint32_t blockSize = m_Ring.GetStageSize(stage);
        uint8_t* block = m_Ring.StageData(stage);
        for (int entry = 0; entry < int(kBuiltinPerObjectMatrixCount); ++entry)
        {
            const PerObjectMatrixSlot& slot = params.GetPerObjectMatrix(entry);
            // A negative location means the shader has no place for this matrix. In a 256-byte
            // stage, 192 is the last location where 64 bytes fit.
            if (slot.location < 0 || uint32_t(slot.location) + 64 > blockSize)
                continue;
            Matrix4x4f& m = matrices[entry];
            // One bit per entry marks matrices already computed, so the count must not exceed 32.
            // The vertex stage may fill entry 3 and set bit value 8; the fragment stage then only
            // copies it.
            if ((computed & (1u << entry)) == 0)
            {
                computed |= 1u << entry;
                m = BuiltinPerObjectMatrix(entry, m_DeviceProjection, m_WorldView, m_World);
            }
            std::memcpy(block + slot.location, m.m_Data, 64);
        }
        // Binding is repeated for each draw because Commit moved the block's offset after the last
        // one.
        if (encoder != nullptr && blockSize != 0)
            m_Ring.Bind(stage, *encoder);
    }
    // Must come after every stage is bound: it advances the offset, and a later Bind would point
    // at the next draw's block.
    m_Ring.Commit();
}

// --- The program maker for types 23 and 24.
namespace
{
GpuProgram* CreateMetalProgram(int programType, const char* source, size_t length, CreateGpuProgramOutput& output)
{
    // The program is returned even if compilation failed, marked as not supported. The caller
    // receives a raw pointer, which DestroyGpuProgram deletes.
    GpuProgramMetal* program = new GpuProgramMetal();
    program->CreateFromSource(programType, source, length);
    program->SetOwnParameters(&GetOrCreateParameters(output));
    return program;
}
}

void InstallMetalProgramMaker(bool install) { SetMetalProgramFactory(install ? &CreateMetalProgram : nullptr); }
