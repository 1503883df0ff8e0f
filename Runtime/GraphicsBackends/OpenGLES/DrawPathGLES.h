#pragma once
// The OpenGL ES device's draw-side state: vertex declarations, the current
// GLSL program with its parameter layout, uniform blocks, memory-barrier
// bookkeeping, random-write targets and compute buffers. One per device,
// owned by GfxDeviceGLES.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"

class ApiWrapperGLES;
class GfxDevice;
class GfxDeviceGLES;
struct DrawPathStateGLES;
class GlslGpuProgramGLES;
class GpuProgramParameterList;
class VertexBuffer;
class IndexBuffer;
class BufferBindingGLES;
struct ConstantBufferParameters;

// The eight channel records of a layout; immutable.
class VertexDeclarationGLES : public VertexDeclaration
{
public:
    explicit VertexDeclarationGLES(const VertexChannelsLayout& layout) : layout(layout) {}
    VertexChannelsLayout layout;
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheGLES() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

// The draw path reads vertex and index buffers through BufferBindingGLES.
BufferBindingGLES* GetBufferBinding(VertexBuffer* buffer);
BufferBindingGLES* GetBufferBinding(IndexBuffer* buffer);

// Barrier kinds 0-12 map to the GL barrier bits of the same names.
enum MemoryBarrierKindGLES
{
    kBarrierVertexAttribArray = 0,
    kBarrierElementArray,
    kBarrierUniform,
    kBarrierTextureFetch,
    kBarrierShaderImageAccess,
    kBarrierCommand,
    kBarrierPixelBuffer,
    kBarrierTextureUpdate,
    kBarrierBufferUpdate,
    kBarrierFramebuffer,
    kBarrierTransformFeedback,
    kBarrierAtomicCounter,
    kBarrierShaderStorage,
    kBarrierKindCount
};
uint32_t GetBarrierBitGL(int kind);

// Lazy memory barriers: a resource written by a shader carries the barrier
// counter of its write; a later use needing a barrier of some kind marks it
// pending only when the last barrier of that kind is older.
struct MemoryBarrierStateGLES
{
    enum : uint32_t
    {
        kDrawSet = 0x3C2F,
        kIndirectDrawSet = 0x3C6F,
        kDispatchSet = 0x382C,
    };
    uint64_t counter = 1;
    uint64_t lastBarrier[kBarrierKindCount] = {};
    uint32_t pending = 0; // GL bits
    uint32_t required = kDrawSet;

    void MarkIfNeeded(int kind, uint64_t stamp)
    {
        if (stamp > lastBarrier[kind])
            pending |= GetBarrierBitGL(kind);
    }
    // Issues the kind's barrier at once when the stamp is newer than its last one.
    void IssueIfWritten(ApiWrapperGLES& api, int kind, uint64_t stamp);
    void FlushPending(ApiWrapperGLES& api);
};

struct ComputeBufferGLES
{
    uint32_t buffer = 0; // GL name
    size_t size = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
    size_t count = 0, stride = 0;
    uint32_t flags = 0; // bit 8: indirect arguments
    uint64_t writeStamp = 0;
};

struct ComputeProgramGLES
{
    uint32_t program = 0;
};

struct DrawPathStateGLES
{
    VertexDeclarationCacheGLES declarations;
    GlslGpuProgramGLES* program = nullptr;
    const GpuProgramParameterList* layout = nullptr;
    // Uniform blocks of the current programs: one CPU copy and pooled GL
    // buffer per block name and size, uploaded when changed.
    ConstantBufferSetGLES uniformBlocks;
    MemoryBarrierStateGLES barriers;
    // Random-write targets of draws: per index a texture or a compute buffer.
    int highestTarget = -1;
    TextureID targetTextures[8] = {};
    ComputeBufferID targetBuffers[8] = {};
    std::map<ComputeBufferID, ComputeBufferGLES> computeBuffers;
    uint32_t counterBuffers[8] = {};
    std::vector<uint32_t> programBuffers; // GL names of CreateComputeConstantBuffers
    dynamic_array<uint8_t> sheetValues;
    uint32_t geometryMismatchLogged = 0;
};

// Marks texture fetch pending when a texture written by a shader is sampled.
void MarkTextureFetchBarrier(DrawPathStateGLES* state, uint64_t textureStamp);

// Where a channel placed in the stream after the last given one reads from:
// the device's default stream of a kind (1 for normals and tangents, 0 for
// others) holding at least vertexCount vertices.
struct DefaultStreamProviderGLES
{
    VertexStreamSource (*get)(void* context, int kind, int vertexCount);
    void* context;
};
DefaultStreamProviderGLES DeviceDefaultStreams(GfxDevice& device);

// Attribute setup of one draw; used by DrawBuffers and transform-feedback skinning.
void SetVertexAttribsGLES(ApiWrapperGLES& api, const DefaultStreamProviderGLES& defaults,
                          const ProgramVertexInputs& inputs, const VertexChannelsLayout& layout,
                          const VertexStreamSource* streams, int baseVertex, int streamCount, int maxVertexCount);

// Random-write texture of a draw or dispatch at an image unit.
void BindRandomWriteTexture(GfxDeviceGLES& device, TextureID texture, int unit);
void ReleaseComputeResources(ApiWrapperGLES& api, DrawPathStateGLES& state);
// Primitive count of n elements of a topology.
int PrimitiveCountOf(int topology, int elements);
