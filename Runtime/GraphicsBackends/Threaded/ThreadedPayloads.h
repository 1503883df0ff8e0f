#pragma once
// Payload records of the hand-written commands that travel as one field: the
// client fills them, the worker reads them in place. Plain data of native
// byte order. (The table's regular commands lay out their fields with
// ThreadedCommandFields.h.)
#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"

class DynamicBatchVertexSource;
class CreateGpuProgramOutput;

namespace ThreadedPayload
{
struct TextureParams
{
    uint32_t texture;
    int32_t dim, filterMode, wrapMode, anisoLevel;
    float mipBias;
    uint32_t hasMipMap; // first byte
    uint32_t colorSpace;
    uint32_t unused;
};
static_assert(sizeof(TextureParams) == 36, "");

struct CreateGpuProgram
{
    uint32_t programType;
    uint32_t pad0;
    const char* source;
    uint32_t sourceLength;
    uint32_t pad1;
    CreateGpuProgramOutput* output;
    GpuProgram** result;
};
static_assert(sizeof(CreateGpuProgram) == 40, "");

struct Shaders
{
    GpuProgram* programs[kShaderTypeCount];
    const GpuProgramParameterList* parameters[kShaderTypeCount];
};
static_assert(sizeof(Shaders) == 96, "");

struct DrawBuffers
{
    IndexBuffer* indexBuffer;
    uint32_t streamCount;
    uint32_t rangeCount;
    VertexDeclaration* declaration;
    ChannelAssigns channels;
    uint32_t pad;
};
static_assert(sizeof(DrawBuffers) == 64, "");
static_assert(sizeof(VertexStreamSource) == 16, "");

struct DynamicBatchMesh
{
    Matrix4x4f world;
    const DynamicBatchVertexSource* vertices;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t transformFlags;
};

struct SkinOnGPU
{
    GpuSkinningInfo info;
    void* poseBuffer;
    VertexBuffer* destination;
};

struct UpdateBuffer
{
    GfxBuffer* buffer;
    int32_t usage;
    int32_t mode;
    uint64_t size;
    uint32_t flags;
    uint32_t hasData;
};
static_assert(sizeof(UpdateBuffer) == 32, "");

struct BufferWrite
{
    GfxBuffer* buffer;
    uint64_t offset;
    uint64_t size;
};
static_assert(sizeof(BufferWrite) == 24, "");

struct Upload2D
{
    uint32_t texture, dim, size, width, height, format, mipCount, uploadFlags, usage, colorSpace;
};
static_assert(sizeof(Upload2D) == 40, "");

struct UploadSub2D
{
    uint32_t texture, size, mipLevel, x, y, width, height, format, colorSpace;
};
static_assert(sizeof(UploadSub2D) == 36, "");

struct UploadCube
{
    uint32_t texture, size, faceDataSize, side, format, mipCount, uploadFlags, colorSpace;
};
static_assert(sizeof(UploadCube) == 32, "");

struct Upload3D
{
    uint32_t texture, size, width, height, depth, format, mipCount, uploadFlags;
};
static_assert(sizeof(Upload3D) == 32, "");

struct SparseTexture
{
    uint32_t texture, width, height, format, mipCount, colorSpace;
    SparseTextureInfo* result;
};
static_assert(sizeof(SparseTexture) == 32, "");

struct SparseTile
{
    uint32_t texture, tileX, tileY, mip, size, rowBytes;
};
static_assert(sizeof(SparseTile) == 24, "");

// Followed by the frame's timings when hasTimings is set (the main thread's
// copy, which the worker hands its device before it presents).
struct Present
{
    uint8_t signal;
    uint8_t hasRect;
    uint8_t hasTimings;
    uint8_t pad;
    uint32_t presentCount;
};
static_assert(sizeof(Present) == 8, "");

struct ImmediateBegin
{
    uint32_t type;
    uint32_t hasInputs; // first byte
};
static_assert(sizeof(ProgramVertexInputs) == 36, "");

struct CaptureScreenshot
{
    int32_t left, bottom, width, height;
    uint8_t* rgba32;
    bool* result;
};
static_assert(sizeof(CaptureScreenshot) == 32, "");

struct ReadbackImage
{
    ImageReference* image;
    int32_t left, bottom, width, height, destX, destY;
    bool* result;
};
static_assert(sizeof(ReadbackImage) == 40, "");

struct NamedObject
{
    const void* object;
    uint32_t length;
    uint32_t pad;
};
static_assert(sizeof(NamedObject) == 16, "");

// The kernel's reflected resources land in the caller's record (the call waits).
struct ResolveCompute
{
    void* program; // the client's program cell
    ComputeProgramResources* resources;
    uint64_t unused[2];
    uint32_t preResolved; // first byte
    uint32_t pad;
};
static_assert(sizeof(ResolveCompute) == 40, "");

struct NamedTexture
{
    uint32_t texture;
    uint32_t length;
};

struct SyncUpload
{
    void* request;
    uint64_t fence;
};
}
