#pragma once
// The base of the back ends' compiled shader variants, the record a program
// creation fills, and the creation switch from a numbered program type to a
// back end's program. The parameter list itself belongs to the shader code.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GpuProgramParameterList;
class SubProgram;

class GpuProgram
{
public:
    GpuProgram() = default;
    virtual ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    // Binds the program and its parameters (each back end).
    virtual void ApplyGpuProgram(const uint8_t* parameterBuffer) = 0;
    virtual bool IsSupported() const { return !m_NotSupported; }

    int32_t GetImplementationCode() const { return m_ImplementationCode; }
    void SetNotSupported(bool notSupported) { m_NotSupported = notSupported; }

protected:
    int32_t m_ImplementationCode = -1; // the GLSL program sets 6
    bool m_NotSupported = false;
    bool m_SecondFlag = false;
    int32_t m_BackEndValue = 0;        // the Metal program sets 2
};

// Filled while a program is created: the parameter list and vertex inputs
// (made on first request), an opaque value the back end passes on, and the
// shader's name for messages.
class CreateGpuProgramOutput
{
public:
    CreateGpuProgramOutput() = default;
    ~CreateGpuProgramOutput();
    CreateGpuProgramOutput(const CreateGpuProgramOutput&) = delete;
    CreateGpuProgramOutput& operator=(const CreateGpuProgramOutput&) = delete;

    ProgramVertexInputs& GetOrCreateVertexInputs();
    const ProgramVertexInputs* GetVertexInputs() const { return m_VertexInputs; }
    // The shader code installs the parameter list it owns from then on;
    // destroyParameters frees it with the record.
    void SetParameters(GpuProgramParameterList* parameters, void (*destroyParameters)(GpuProgramParameterList*));
    GpuProgramParameterList* GetParameters() const { return m_Parameters; }

    uint64_t backEndValue = 0;
    const char* shaderName = "";
    // The owning pass's property names, which the parameter list extends
    // (null: not collected).
    dynamic_array<int32_t>* usedPropertyNames = nullptr;

private:
    GpuProgramParameterList* m_Parameters = nullptr;
    void (*m_DestroyParameters)(GpuProgramParameterList*) = nullptr;
    ProgramVertexInputs* m_VertexInputs = nullptr;
};

// Program makers the back ends register: a GLSL program of level 2-8, a
// Metal program of type 23 or 24.
typedef GpuProgram* (*GlslProgramFactory)(int level, const char* source, size_t length, CreateGpuProgramOutput& output);
typedef GpuProgram* (*MetalProgramFactory)(int programType, const char* source, size_t length,
                                           CreateGpuProgramOutput& output);
void SetGlslProgramFactory(GlslProgramFactory factory);
void SetMetalProgramFactory(MetalProgramFactory factory);

// The renderer kind and capabilities of the executing device decide: types
// 2-8 make one GLSL program when the context level (or compatibility flag)
// allows, 23 and 24 a Metal program on renderer 16; 1 and 9-22 nothing; 0 and
// 25 and up nothing with the "unrecognised" warning.
GpuProgram* CreateGpuProgramForType(int programType, const char* source, size_t length, CreateGpuProgramOutput& output);
// The same table as a test; with renderer 4 every type is usable.
bool IsGpuProgramTypeUnusable(int programType);

// Sub-programs belong to the shader code, which installs how one is
// destroyed; devices' DestroySubProgram frees through it (null is ignored,
// and so is every sub-program while nothing is installed).
typedef void (*SubProgramDestroyFunc)(SubProgram* subProgram);
void SetSubProgramDestroyFunc(SubProgramDestroyFunc destroy);
void DestroySubProgramObject(SubProgram* subProgram);
