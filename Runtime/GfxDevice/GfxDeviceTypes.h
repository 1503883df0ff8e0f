#pragma once
// Plain values that cross the graphics device interface: handles, enums,
// draw ranges, vertex layouts and the descriptions of the device state
// objects. No engine header beyond <cstdint>: everything that renders
// includes this.
#include <cstddef>
#include <cstdint>

typedef uint32_t TextureID;        // 0: none
typedef uint32_t ComputeBufferID;  // 0: none
typedef uint32_t GeometryJobHandle; // bits 0-23 index the device's geometry-job table

// Renderer numbers the device keeps; 4 means "no device exists for the API".
enum GfxDeviceRenderer : int32_t
{
    kGfxRendererNone = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
};

// Flags of CreateGfxDevice / the back-end factory.
enum GfxDeviceCreationFlags : uint32_t
{
    kGfxCreateThreadedHint = 1u << 0,
    kGfxCreateThreaded = kGfxCreateThreadedHint, // the client records for a worker thread
    kGfxCreateFactoryHint = 1u << 1,   // passed on to the back-end factory
    kGfxCreateDirect = 1u << 2,        // executing device made directly, no recording client
    kGfxCreateClientOnly = 1u << 3,    // a client without worker and without real device
    kGfxCreateNoWorkerThread = 1u << 4, // the worker exists but its thread is not started
    kGfxCreateDontInstall = 1u << 5,   // the caller installs the device itself
    kGfxCreateNoWait = kGfxCreateDontInstall, // the client never waits for a worker
    // CreateGfxDevice only: make the main-thread device through the registered
    // client creator (the threaded device) instead of the back end directly.
    kGfxCreateWithClient = 1u << 8,
};

// Device events sent to plug-ins and the device-event list.
enum GfxDeviceEventType : int32_t
{
    kGfxDeviceEventInitialize = 0,
    kGfxDeviceEventShutdown = 1,
};

enum GfxPrimitiveType : int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

enum ShaderType : int32_t
{
    kShaderNone = 0,
    kShaderVertex = 1,
    kShaderFragment = 2,
    kShaderTypeCount = 6,
};

// Clear flags (GfxDevice::Clear).
enum GfxClearFlags : uint32_t
{
    kGfxClearColor = 1u << 0,
    kGfxClearDepth = 1u << 1,
    kGfxClearStencil = 1u << 2,
    kGfxClearAll = kGfxClearColor | kGfxClearDepth | kGfxClearStencil,
};

// Texture and surface enums travel as their numbers; their tables belong to
// the texture code and the back ends.
typedef int32_t TextureDimension;
// The texture dimension codes (5: any); one table for textures and shaders.
enum TextureDimensionCode : int32_t
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDimCUBE = kTexDimCube,
    kTexDimCodeCount = 6,
};   // 5: any
typedef int32_t TextureFormat;
typedef int32_t RenderTextureFormat;
typedef int32_t DepthBufferFormat;
typedef int32_t TextureUsageMode;
typedef int32_t TextureColorSpace;

enum { kTexDimAny = 5 };

// Pixel rectangle {x, y, width, height}.
struct RectInt
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RectInt& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// One texture binding of SetTextures: unit, a word neither back end reads, ID.
struct GfxTextureBinding
{
    int32_t textureUnit = 0;
    int32_t samplerUnit = 0;
    TextureID texture = 0;
};

// One range of DrawBuffers. firstIndexByte is a byte offset (2 bytes per
// index). An indexed draw uses firstIndexByte, indexCount and baseVertex; a
// draw without index buffer firstVertex and vertexCount. instanceCount 0 and
// 1 draw once.
struct DrawBuffersRange
{
    int32_t topology = kPrimitiveTriangles; // GfxPrimitiveType
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    int32_t baseVertex = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t instanceCount = 0;
};
static_assert(sizeof(DrawBuffersRange) == 28, "seven int32");

class VertexBuffer;

// A vertex buffer bound at a stream slot of DrawBuffers.
struct VertexStreamSource
{
    VertexBuffer* buffer = nullptr;
    uint32_t stride = 0;
};

constexpr int kShaderChannelCount = 8;
constexpr int kMaxVertexStreams = 4;

// How one of the eight shader channels is fed: stream (0-3), byte offset
// inside a vertex of its stream, format, component count (0-4; 0: channel
// absent, and then the record is all zero). The same record describes a
// mesh's stored layout (VertexData.h gives its stored form and sizes).
struct ChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    bool IsValid() const { return dimension != 0; }
    // Bytes of the channel in one vertex (Runtime/Meshes/VertexData.cpp).
    uint32_t GetDataSize() const;
    bool operator==(const ChannelInfo&) const = default;

    static const char* GetTypeString() { return "ChannelInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static constexpr bool kMightContainPPtr = false;
};

// The 32-byte key of a vertex declaration. Compared byte-wise over all 32
// bytes, channels without data included.
struct VertexChannelsLayout
{
    ChannelInfo channels[kShaderChannelCount] = {};
};
static_assert(sizeof(VertexChannelsLayout) == 32, "the declaration key is 32 bytes");

// Which vertex inputs a program reads: a mask of fed input slots, a mask of
// read shader channels and, per input slot, the channel feeding it (0xFF
// unused).
struct ProgramVertexInputs
{
    enum { kInputSlotCount = 28 };
    uint32_t inputSlotMask = 0;
    uint32_t channelMask = 0;
    uint8_t slotChannels[kInputSlotCount];

    ProgramVertexInputs() { Reset(); }
    void Reset()
    {
        inputSlotMask = 0;
        channelMask = 0;
        for (uint8_t& channel : slotChannels)
            channel = 0xFF;
    }
    // Slot -1 records only that the channel is read.
    void Add(int channel, int slot)
    {
        if (slot >= 0 && slot < kInputSlotCount)
        {
            slotChannels[slot] = uint8_t(channel);
            inputSlotMask |= 1u << slot;
        }
        channelMask |= 1u << channel;
    }
};

// --- Descriptions of the immutable device state objects. Equal descriptions
// give the same object from the device's Create*State.

enum { kMaxColorTargets = 8 };

struct GfxBlendTargetState
{
    uint8_t writeMask = 0xF;
    uint8_t srcBlend = 1;   // one
    uint8_t dstBlend = 0;   // zero
    uint8_t srcBlendAlpha = 1;
    uint8_t dstBlendAlpha = 0;
    uint8_t blendOp = 0;    // add
    uint8_t blendOpAlpha = 0;
    uint8_t padding = 0;
};

struct GfxBlendState
{
    GfxBlendTargetState targets[kMaxColorTargets];
    uint8_t separateMRTBlend = 0;
    uint8_t alphaToMask = 0;
    uint8_t padding[2] = {};
};

// Two bytes: depth write and the compare function.
struct GfxDepthState
{
    uint8_t depthWrite = 1;
    uint8_t depthFunc = 4; // less-equal
};
static_assert(sizeof(GfxDepthState) == 2, "the depth description is two bytes");

struct GfxStencilState
{
    uint8_t stencilEnable = 0;
    uint8_t readMask = 0xFF;
    uint8_t writeMask = 0xFF;
    uint8_t padding = 0;
    uint8_t stencilFuncFront = 8, stencilPassOpFront = 0, stencilFailOpFront = 0, stencilZFailOpFront = 0;
    uint8_t stencilFuncBack = 8, stencilPassOpBack = 0, stencilFailOpBack = 0, stencilZFailOpBack = 0;
};

// {cull mode, depth bias, slope-scaled depth bias}.
struct GfxRasterState
{
    int32_t cullMode = 2; // back
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
};

// Opaque device-owned state objects; only the back end knows their layout.
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;
