#pragma once
// Records some device operations take: the programs of a pass with their
// prepared parameters, the vertex inputs a draw feeds, one GPU skinning job
// and the resources a compute dispatch binds. Plain data; the device reads
// them during the call only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GpuProgram;
class GpuProgramParameterList;
class VertexBuffer;

// Per stage (ShaderType): the program, its parameter layout and the value
// stream prepared for it. Null entries are stages the pass does not use.
struct GpuProgramsOfPass
{
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameterList* parameters[kShaderTypeCount] = {};
    const uint8_t* parameterBuffers[kShaderTypeCount] = {};
    // Bytes of each prepared value stream (a recording device copies them).
    uint32_t parameterBufferSizes[kShaderTypeCount] = {};
};

// The vertex inputs of the program a draw feeds: input slot -> shader channel.
class ChannelAssigns : public ProgramVertexInputs
{
};

// One skinning job: source vertices (position, then normal and/or tangent as
// floats), the bone-influence stream, and what to write.
struct GpuSkinningInfo
{
    VertexBuffer* sourceBuffer = nullptr;
    uint32_t sourceStride = 0;
    VertexBuffer* boneInfluences = nullptr;
    int32_t vertexCount = 0;
    int32_t bonesPerVertex = 1; // 1, 2 or 4
    uint32_t channelMask = 1;   // shader-channel bits: 0 position, 1 normal, 7 tangent
    bool flush = true;          // run every queued job now
};

// What a compute dispatch binds (UpdateComputeResources).
struct ComputeTextureBinding
{
    TextureID texture = 0;
    int32_t unit = 0;
    int32_t samplerKind = 4; // 0-3 built-in samplers, 4 the texture's own settings
};

struct ComputeBufferBinding
{
    ComputeBufferID buffer = 0;
    int32_t binding = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
};

// A random-write target of a dispatch: binding with the top bit set names an
// image unit for a texture, otherwise a storage-buffer binding.
struct ComputeTargetBinding
{
    uint32_t id = 0; // TextureID or ComputeBufferID
    int32_t binding = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
};

struct ComputeResourceBindings
{
    const ComputeTextureBinding* textures = nullptr;
    int32_t textureCount = 0;
    const ComputeBufferBinding* buffers = nullptr;
    int32_t bufferCount = 0;
    const ComputeTargetBinding* targets = nullptr;
    int32_t targetCount = 0;
};

// Types of a compute uniform (SetComputeUniform): 0 float, 1 int, others unsigned.
struct ComputeUniformParam
{
    int32_t type = 0;
    int32_t location = -1;
    int32_t arrayCount = 1;
    int32_t columns = 1;
    int32_t rows = 1;
};

// What a compute kernel reads, as the device reflects it from the program
// (ResolveComputeProgramResources). Names are property-name values.
struct ComputeKernelUniform
{
    int32_t name = -1;
    int32_t location = -1;
    int32_t rows = 1;
    int32_t columns = 1;
    int32_t arrayCount = 1;
    int32_t type = 0; // as ComputeUniformParam
};

struct ComputeKernelBinding
{
    int32_t name = -1;
    int32_t binding = -1;
};

struct ComputeKernelTexture
{
    int32_t name = -1;
    int32_t unit = -1;
    int32_t samplerUnit = -1;
    int32_t dimension = 2;
};

struct ComputeConstantBufferDesc
{
    int32_t name = -1;
    int32_t byteSize = 0;
    dynamic_array<ComputeKernelUniform> values;
};

struct ComputeProgramResources
{
    dynamic_array<ComputeKernelUniform> uniforms;
    dynamic_array<ComputeKernelBinding> constantBuffers; // the blocks' uniform-buffer bindings
    dynamic_array<ComputeConstantBufferDesc> descriptions;
    dynamic_array<ComputeKernelTexture> textures;
    dynamic_array<ComputeKernelBinding> buffers;
    dynamic_array<uint32_t> bufferSizes; // two words per buffer: {4, 0} when first seen
    dynamic_array<ComputeKernelBinding> images;
};
