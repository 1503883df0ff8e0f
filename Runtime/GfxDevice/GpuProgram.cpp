/*
 * Decides which back end may build a program from a numbered type and looks after the memory that
 * creation hands over. The executing device's renderer is looked up first, the type is checked
 * against it and, for GLSL, against the context's capabilities, and what passes goes to a factory
 * held in a file-level pointer. These pointers and the sub-program destroyer start null, so they
 * must be installed before creation or destruction has any effect.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
GlslProgramFactory s_GlslFactory = nullptr;
MetalProgramFactory s_MetalFactory = nullptr;

bool IsOpenGLFamily(int renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
           renderer == kGfxRendererOpenGLCore;
}

int ExecutingRenderer()
{
    // Without a main-thread device the answer is kGfxRendererNone: creation then returns null for
    // every type, while IsGpuProgramTypeUnusable rules none out.
    return HasMainThreadGfxDevice() ? GraphicsDeviceForExecution().GetRenderer() : int(kGfxRendererNone);
}

// Whether a GLSL program of type 2-8 can run on the context.
bool GlslTypeAllowed(int programType, const GraphicsCapabilities& caps)
{
    // Types 2 to 5 accept a range of levels, or any level when their compatibility flag is set;
    // types 6 to 8 have no such flag. At level 8, type 4 needs hasES3Compatibility, type 6 runs,
    // and type 8 is refused.
    const int level = caps.level;
    switch (programType)
    {
        case 2: return level == 4 || caps.hasES31Compatibility;
        case 3: return (level >= 3 && level <= 4) || caps.hasES31Compatibility;
        case 4: return (level >= 2 && level <= 4) || caps.hasES3Compatibility;
        case 5: return (level >= 1 && level <= 4) || caps.hasThirdCompatibility;
        case 6: return level >= 6 && level <= 13;
        case 7: return level >= 9 && level <= 13;
        case 8: return level >= 11 && level <= 13;
        default: return false;
    }
}
}

GpuProgram::~GpuProgram() = default;

CreateGpuProgramOutput::~CreateGpuProgramOutput()
{
    if (m_Parameters != nullptr && m_DestroyParameters != nullptr)
        m_DestroyParameters(m_Parameters);
    if (m_VertexInputs != nullptr)
        VELMO_DELETE(m_VertexInputs, kMemGfxDevice);
}

ProgramVertexInputs& CreateGpuProgramOutput::GetOrCreateVertexInputs()
{
    if (m_VertexInputs == nullptr)
        m_VertexInputs = VELMO_NEW(ProgramVertexInputs, kMemGfxDevice)();
    return *m_VertexInputs;
}

void CreateGpuProgramOutput::SetParameters(GpuProgramParameterList* parameters,
                                           void (*destroyParameters)(GpuProgramParameterList*))
{
    // Installing the same pointer again must not free it, or the record would keep a dead list. A
    // different pointer frees the old list through the old function, so this has to run before
    // both members are overwritten.
    if (m_Parameters != nullptr && m_DestroyParameters != nullptr && m_Parameters != parameters)
        m_DestroyParameters(m_Parameters);
    m_Parameters = parameters;
    m_DestroyParameters = destroyParameters;
}

void SetGlslProgramFactory(GlslProgramFactory factory)
{
    s_GlslFactory = factory;
}

void SetMetalProgramFactory(MetalProgramFactory factory)
{
    s_MetalFactory = factory;
}

GpuProgram* CreateGpuProgramForType(int programType, const char* source, size_t length, CreateGpuProgramOutput& output)
{
    const int renderer = ExecutingRenderer();
    if (programType >= 1 && programType <= 22)
    {
        // Type 1 is turned away here as well, because GlslTypeAllowed has no case for it. These
        // refusals log nothing.
        if (programType > 8 || !IsOpenGLFamily(renderer) || !GlslTypeAllowed(programType, GetGraphicsCapabilities()))
            return nullptr;
        return s_GlslFactory != nullptr ? s_GlslFactory(programType, source, length, output) : nullptr;
    }
    if (programType == 23 || programType == 24)
    {
        if (renderer != kGfxRendererMetal)
            return nullptr;
        return s_MetalFactory != nullptr ? s_MetalFactory(programType, source, length, output) : nullptr;
    }
    LogMessageToFile("GpuProgram creation error: shader program type is unrecognised. You might have a precompiled "
                     "shader asset from an old Velmo version.",
                     0, "", __LINE__, 0x200);
    return nullptr;
}

bool IsGpuProgramTypeUnusable(int programType)
{
    const int renderer = ExecutingRenderer();
    if (renderer == kGfxRendererNone)
        return false;
    if (programType == 1 || (programType >= 9 && programType <= 22))
        return true;
    if (programType >= 2 && programType <= 8)
        return !IsOpenGLFamily(renderer) || !GlslTypeAllowed(programType, GetGraphicsCapabilities());
    if (programType == 23 || programType == 24)
        return renderer != kGfxRendererMetal;
    // Types outside 1 to 24 are not reported as unusable; the message about them comes from
    // CreateGpuProgramForType.
    return false;
}

namespace
{
SubProgramDestroyFunc s_DestroySubProgram = nullptr;
}

void SetSubProgramDestroyFunc(SubProgramDestroyFunc destroy)
{
    s_DestroySubProgram = destroy;
}

void DestroySubProgramObject(SubProgram* subProgram)
{
    if (subProgram != nullptr && s_DestroySubProgram != nullptr)
        s_DestroySubProgram(subProgram);
}
