#pragma once
// GLSL programs of the OpenGL ES device. A shader variant arrives as one text
// holding every stage between "#ifdef VERTEX" / "#ifdef FRAGMENT" / ... blocks;
// the program splits it, patches what the context needs, compiles and links
// it with the engine's vertex inputs at fixed attribute locations, and reads
// the linked program's uniforms, blocks, samplers, images, counters and
// storage blocks into a parameter list. The shader helpers are shared with the
// device's own programs (skinning, compute).
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"

class ApiWrapperGLES;
class GfxDeviceGLES;
class GpuProgramParameterList;

enum GlslStageGLES
{
    kGlslVertex = 0,
    kGlslHull = 1,
    kGlslDomain = 2,
    kGlslGeometry = 3,
    kGlslFragment = 4,
    kGlslCompute = 5,
};

// --- Shader and program objects (deleted names become -1; 0 and -1 are ignored by deletes).
uint32_t CreateShaderGLES(ApiWrapperGLES& api, GlslStageGLES stage, const char* source);
// True when compiled; otherwise prints the source and stage (or logs that
// there is no info log), deletes the shader and returns false.
bool CheckShaderGLES(ApiWrapperGLES& api, uint32_t& shader);
uint32_t CreateGraphicsProgramGLES(ApiWrapperGLES& api, uint32_t vertex, uint32_t hull, uint32_t domain,
                                   uint32_t geometry, uint32_t fragment);
uint32_t CreateComputeProgramGLES(ApiWrapperGLES& api, uint32_t compute);
void LinkProgramGLES(ApiWrapperGLES& api, uint32_t program);
// True when linked; otherwise logs the link error, deletes the program, false.
bool CheckProgramGLES(ApiWrapperGLES& api, uint32_t& program);
// Deletes a program; when current, GL's program becomes 0 first.
void DeleteProgramGLES(ApiWrapperGLES& api, uint32_t& program);

// --- Source handling.
struct GlslStageSources
{
    std::string vertex, fragment, geometry, hull, domain;
};
GlslStageSources SplitStageSources(const char* source);
// At ES 2.0 a fragment text without a float precision gets one after its
// leading directive lines (highp on Tegra and Adreno, else mediump).
std::string PatchFragmentPrecision(int level, const std::string& fragment);
// Binds the engine's attribute names found in the vertex text to their fixed
// locations and records the shader channel of each input slot.
void BindAttributeLocations(ApiWrapperGLES& api, const std::string& vertexSource, ProgramVertexInputs& inputs,
                            uint32_t program);

// GL uniform types: vector kind (0 float, 1 int, 2 bool, 5 unsigned) and
// component count (false for other types); texture dimension of a sampler
// type (-1 for others); image types.
bool GlslVectorType(uint32_t type, int& dataType, int& columns);
int GlslSamplerDimension(uint32_t type);
bool IsGlslImageType(uint32_t type);

// Atomic-counter and storage-block facts the reflection keeps per program.
struct GlslCounterInfo
{
    int32_t name; // property name without "_counter"
    int32_t binding;
    int32_t offset;
};

// A shader-storage block and its binding.
struct GlslBlockBinding
{
    std::string name;
    int32_t binding;
};
std::vector<GlslBlockBinding> ReadStorageBlocksGLES(ApiWrapperGLES& api, uint32_t program);

// An image uniform and the image unit it reads.
struct GlslImageInfo
{
    int32_t name;
    int32_t unit;
};

// Reads the linked program's resources into list (the program is current);
// counters and images, which the list has no place for, go to the vectors.
void FillParametersGLES(ApiWrapperGLES& api, uint32_t program, GpuProgramParameterList& list,
                        std::vector<GlslCounterInfo>* counters, std::vector<GlslImageInfo>* images);

// One vec4 of bit patterns per uniform location; skips unchanged uploads.
class UniformCacheGLES
{
public:
    void Reset(int locationCount);
    // components 1-4; integer uploads convert to int (toward zero).
    void SetUniform(ApiWrapperGLES& api, int components, bool integer, int location, const float* values);
    int Size() const { return int(m_Values.size() / 4); }

private:
    std::vector<uint32_t> m_Values;
};

class GlslGpuProgramGLES : public GpuProgram
{
public:
    // An empty source makes a program with nothing to bind.
    GlslGpuProgramGLES(GfxDeviceGLES& device, const char* source, const char* shaderName,
                       GpuProgramParameterList& parameters, ProgramVertexInputs& vertexInputs);
    ~GlslGpuProgramGLES() override;

    void ApplyGpuProgram(const uint8_t* parameterBuffer) override;
    void ApplyGpuProgram(const GpuProgramParameterList& list, const uint8_t* parameterBuffer);

    uint32_t GetGLName() const { return m_Program; }
    bool HasStage(int shaderType) const;
    bool HasGeometry() const { return m_HasGeometry; }
    bool HasTessellation() const { return m_HasHull || m_HasDomain; }
    int GetGeometryInputTopology() const { return m_GeometryTopology; }
    const std::vector<GlslCounterInfo>& GetCounters() const { return m_Counters; }
    const GpuProgramParameterList* GetParameters() const { return m_Parameters; }

private:
    bool CompileAndLink(const GlslStageSources& stages, ProgramVertexInputs& inputs);

    GfxDeviceGLES& m_Device;
    GpuProgramParameterList* m_Parameters;
    uint32_t m_Program = 0;
    uint32_t m_Shaders[6] = {}; // slot 0 unused; vertex, fragment, geometry, hull, domain
    bool m_HasVertex = false, m_HasFragment = false, m_HasGeometry = false, m_HasHull = false, m_HasDomain = false;
    int m_GeometryTopology = -1;
    int m_PatchVertices = 0;
    UniformCacheGLES m_UniformCache;
    std::vector<GlslCounterInfo> m_Counters;
    std::vector<GlslImageInfo> m_Images;
};
