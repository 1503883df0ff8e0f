// Program binding, property sheets, uniform blocks and the per-draw update of
// built-in matrices, blocks, random-write targets and barriers.
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/SkinningGLES.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The factory callback gets no device argument, so the device set by InitDrawPath is kept here;
// while it is null, CreateGlslProgram returns null.
GfxDeviceGLES* s_ProgramDevice = nullptr;

GpuProgram* CreateGlslProgram(int, const char* source, size_t length, CreateGpuProgramOutput& output)
{
    if (s_ProgramDevice == nullptr)
        return nullptr;
    // A null source becomes an empty text, since building a std::string from a null pointer is
    // undefined. The copy stops at length and adds the terminator that c_str() hands on.
    const std::string text(source != nullptr ? source : "", source != nullptr ? length : 0);
    return new GlslGpuProgramGLES(*s_ProgramDevice, text.c_str(), output.shaderName, GetOrCreateParameters(output),
                                  output.GetOrCreateVertexInputs());
}
}

// --- Draw-path state.

void GfxDeviceGLES::InitDrawPath()
{
    m_DrawState = new DrawPathStateGLES();
    DetectSkinningLimitsGLES(m_Api);
    s_ProgramDevice = this;
    SetGlslProgramFactory(&CreateGlslProgram);
}

// Can be called again: the first call nulls m_DrawState and later ones return at once. The compute
// resources and uniform blocks are released through the state, so this has to happen before the
// delete.
void GfxDeviceGLES::ReleaseDrawPath()
{
    if (m_DrawState == nullptr)
        return;
    ReleaseSkinningPrograms(m_Api);
    ReleaseComputeResources(m_Api, *m_DrawState);
    m_DrawState->uniformBlocks.Clear();
    delete m_DrawState;
    m_DrawState = nullptr;
    // Another device may have registered itself since; its factory entry must then stay in place.
    if (s_ProgramDevice == this)
    {
        s_ProgramDevice = nullptr;
        SetGlslProgramFactory(nullptr);
    }
}

// --- Programs.

void GfxDeviceGLES::SetProgram(uint32_t program, bool hasTessellation, int patchVertices)
{
    // A program that was not current has none of the built-in matrices yet.
    if (!m_Api.IsCacheValid() || m_Api.GetCurrentProgram() != program)
        m_MatrixDirty |= 7;
    m_Api.UseProgramGL(program, hasTessellation);
    if (hasTessellation && patchVertices > 0)
        m_Api.SetPatchVertices(patchVertices);
}

GlslGpuProgramGLES* GfxDeviceGLES::GetCurrentProgram() const { return m_DrawState->program; }

// The vertex entry stands for the whole linked GLSL program. Program and layout are set or cleared
// as a pair, which is why the other methods test both before they use either.
void GfxDeviceGLES::SetShadersThreadable(const GpuProgramsOfPass& programs)
{
    GpuProgram* program = programs.programs[kShaderVertex];
    const GpuProgramParameterList* layout = programs.parameters[kShaderVertex];
    // The static_cast below relies on this check: programs reporting any code but 6 never reach
    // it.
    if (program == nullptr || program->GetImplementationCode() != 6 || layout == nullptr)
    {
        m_DrawState->program = nullptr;
        m_DrawState->layout = nullptr;
        return;
    }
    GlslGpuProgramGLES* glsl = static_cast<GlslGpuProgramGLES*>(program);
    m_DrawState->program = glsl;
    m_DrawState->layout = layout;
    glsl->ApplyGpuProgram(*layout, programs.parameterBuffers[kShaderVertex]);
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    DrawPathStateGLES& state = *m_DrawState;
    if (state.program == nullptr || state.layout == nullptr)
        return;
    // The scratch buffer is reused from sheet to sheet, so the values of the last one are removed
    // before the new ones are prepared.
    state.sheetValues.clear();
    // The layout only sorts itself once here; the program's list is otherwise read-only.
    const_cast<GpuProgramParameterList*>(state.layout)
        ->PrepareValues(&properties, nullptr, state.sheetValues, 0, nullptr, nullptr);
    state.program->ApplyGpuProgram(*state.layout, state.sheetValues.data());
}

bool GfxDeviceGLES::IsShaderActive(ShaderType stage) const
{
    return m_DrawState->program != nullptr && m_DrawState->program->HasStage(stage);
}

// The draw state's pointers are dropped before the delete, or the next BeforeDrawCall would read a
// freed program. The comparison reads m_DrawState, so a non-null program has to be destroyed
// before ReleaseDrawPath.
void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    if (program != nullptr && program == m_DrawState->program)
    {
        m_DrawState->program = nullptr;
        m_DrawState->layout = nullptr;
    }
    delete program;
}

void GfxDeviceGLES::SetConstantBufferInfo(int id, int size) { m_DrawState->uniformBlocks.Add(id, uint32_t(size)); }

// --- Uniform blocks.

namespace
{
// Binds the blocks of the current program's list at their slots, uploading
// the changed ones; a block the program does not list keeps no binding.
void BindProgramUniformBlocks(ConstantBufferSetGLES& set, const dynamic_array<ConstantBufferParameters>& blocks)
{
    // Cleared first so that slots filled for the previous program do not carry over into the list
    // built below.
    set.ClearBindings();
    for (const ConstantBufferParameters& cb : blocks)
        set.Find(cb.name, uint32_t(cb.byteSize), cb.bindSlot);
    set.UploadAndBind();
    set.MarkUsed();
}
}

// --- Before each draw.

void GfxDeviceGLES::BeforeDrawCall()
{
    // Has to come first: the depth check below asks about the active target, which must already be
    // the one this draw renders to.
    RenderTargets().ApplyPendingRenderTarget();
    // The target may have changed since the depth state was set (a state set
    // while a colour-only target was active fell back to the default).
    if (m_RequestedDepth != nullptr)
    {
        const DeviceDepthState* wanted = ActiveDepthHasNoStorage() ? m_DefaultDepth : m_RequestedDepth;
        if (wanted != m_CurrentDepth)
            ApplyDepth(wanted);
    }
    DrawPathStateGLES& state = *m_DrawState;
    // A copy taken before the bits are cleared, because the matrix loop still tests them. Bits 1
    // and 2 cover the world and view matrices, bit 4 the projection.
    const uint32_t dirty = m_MatrixDirty;
    if (dirty & 3)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~3u; // the projection bit stays: the full transform goes every draw
    }
    if (state.program != nullptr && state.layout != nullptr)
    {
        for (int entry = 0; entry < int(kBuiltinPerObjectMatrixCount); ++entry)
        {
            const PerObjectMatrixSlot& slot = state.layout->GetPerObjectMatrix(entry);
            if (slot.location < 0)
                continue;
            // Dirty bits that make each entry worth sending again. With only the projection bit
            // left, dirty is 4: entry 0 passes (4 & 7 is 4), while the entries with 3 or 1 give 0
            // and are skipped.
            static const uint32_t kNeeds[kBuiltinPerObjectMatrixCount] = {7, 3, 1, 1, 3, 3};
            if ((dirty & kNeeds[entry]) == 0)
                continue;
            const Matrix4x4f m = BuiltinPerObjectMatrix(entry, m_Projection, m_WorldView, m_World);
            // Without a constant buffer the location is a uniform location; otherwise it is the
            // place of the matrix inside the block, handed to SetData.
            if (slot.constantBufferInfo == 0)
                GLES_CALL(m_Api, glUniformMatrix4fv, slot.location, GLsizei(1), GLboolean(GL_FALSE), m.m_Data);
            else
            {
                // Name 5 with size 256 is stored as 16777221: the low 16 bits give back 5 and the
                // shift gives 256. The unsigned cast keeps sizes from 32768 up from turning
                // negative in the shift.
                const uint32_t key = uint32_t(slot.constantBufferInfo); // name | size << 16
                const int block = state.uniformBlocks.Find(int(key & 0xFFFF), key >> 16, -1);
                if (block >= 0 && slot.location >= 0)
                    state.uniformBlocks.SetData(block, uint32_t(slot.location), m.m_Data, sizeof(m.m_Data));
            }
        }
        // Follows the matrix loop so that matrices just written into blocks are uploaded for this
        // draw.
        BindProgramUniformBlocks(state.uniformBlocks, state.layout->GetConstantBuffers());
    }
    if (GetGraphicsCapsGLES().hasComputeShaders)
    {
        // highestTarget is itself a used index, hence the inclusive bound. Where an index has both
        // a texture and a buffer, the texture is bound.
        for (int index = 0; index <= state.highestTarget; ++index)
        {
            if (state.targetTextures[index] != 0)
                BindRandomWriteTexture(*this, state.targetTextures[index], index);
            else if (state.targetBuffers[index] != 0)
            {
                // The binding stays -1 unless the program declares a counter at this index. If
                // several counters share the binding, the offset of the last one listed is passed.
                int counterBinding = -1, counterOffset = 0;
                if (state.program != nullptr)
                    for (const GlslCounterInfo& c : state.program->GetCounters())
                        if (c.binding == index)
                        {
                            counterBinding = c.binding;
                            counterOffset = c.offset;
                        }
                BindComputeBufferForDispatch(state.targetBuffers[index], index, counterBinding, counterOffset, true,
                                             false, true);
            }
        }
        // Comes after the targets are bound and before the caller issues its draw, so whatever is
        // pending by now takes effect ahead of that draw.
        state.barriers.FlushPending(m_Api);
    }
}
