#pragma once
// Stand-in for the host's second GPU API and its layer: devices, command
// queues and buffers with render and blit encoders, buffers and textures that
// keep their bytes, libraries made from source text, pipeline, depth-stencil
// and sampler states, descriptor classes looked up by name, and the layer
// that hands out a drawable per frame. Nothing is drawn: objects record what
// was asked of them, and calls the real API refuses (an encoder used after
// endEncoding, a draw without a pipeline, regions or ranges out of bounds,
// a second commit) are recorded in the validation log instead.
//
// Objects are shared (strong references). Plain records that cannot hold a
// shared reference keep a raw pointer with MTLRetain / MTLRelease. Every call
// is made on the main thread except the completion handlers, which run in
// commit order on the stand-in's own completion thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum MTLPixelFormat : int
{
    MTLPixelFormatInvalid = 0,
    MTLPixelFormatA8Unorm = 1,
    MTLPixelFormatR8Unorm = 10,
    MTLPixelFormatR8Unorm_sRGB = 11,
    MTLPixelFormatR16Unorm = 20,
    MTLPixelFormatR16Float = 25,
    MTLPixelFormatB5G6R5Unorm = 40,
    MTLPixelFormatA1BGR5Unorm = 41,
    MTLPixelFormatABGR4Unorm = 42,
    MTLPixelFormatR32Sint = 54,
    MTLPixelFormatR32Float = 55,
    MTLPixelFormatRG16Float = 65,
    MTLPixelFormatRGBA8Unorm = 70,
    MTLPixelFormatRGBA8Unorm_sRGB = 71,
    MTLPixelFormatBGRA8Unorm = 80,
    MTLPixelFormatBGRA8Unorm_sRGB = 81,
    MTLPixelFormatRGB10A2Unorm = 90,
    MTLPixelFormatRG11B10Float = 92,
    MTLPixelFormatRG32Sint = 104,
    MTLPixelFormatRG32Float = 105,
    MTLPixelFormatRGBA16Float = 115,
    MTLPixelFormatRGBA32Sint = 124,
    MTLPixelFormatRGBA32Float = 125,
    MTLPixelFormatPVRTC_RGB_2BPP = 160,
    MTLPixelFormatPVRTC_RGB_2BPP_sRGB = 161,
    MTLPixelFormatPVRTC_RGB_4BPP = 162,
    MTLPixelFormatPVRTC_RGB_4BPP_sRGB = 163,
    MTLPixelFormatPVRTC_RGBA_2BPP = 164,
    MTLPixelFormatPVRTC_RGBA_2BPP_sRGB = 165,
    MTLPixelFormatPVRTC_RGBA_4BPP = 166,
    MTLPixelFormatPVRTC_RGBA_4BPP_sRGB = 167,
    MTLPixelFormatEAC_R11Unorm = 170,
    MTLPixelFormatEAC_R11Snorm = 172,
    MTLPixelFormatEAC_RG11Unorm = 174,
    MTLPixelFormatEAC_RG11Snorm = 176,
    MTLPixelFormatEAC_RGBA8 = 178,
    MTLPixelFormatEAC_RGBA8_sRGB = 179,
    MTLPixelFormatETC2_RGB8 = 180,
    MTLPixelFormatETC2_RGB8_sRGB = 181,
    MTLPixelFormatETC2_RGB8A1 = 182,
    MTLPixelFormatETC2_RGB8A1_sRGB = 183,
    MTLPixelFormatASTC_4x4_sRGB = 186,
    MTLPixelFormatASTC_5x5_sRGB = 188,
    MTLPixelFormatASTC_6x6_sRGB = 190,
    MTLPixelFormatASTC_8x8_sRGB = 194,
    MTLPixelFormatASTC_10x10_sRGB = 198,
    MTLPixelFormatASTC_12x12_sRGB = 200,
    MTLPixelFormatASTC_4x4_LDR = 204,
    MTLPixelFormatASTC_5x5_LDR = 206,
    MTLPixelFormatASTC_6x6_LDR = 208,
    MTLPixelFormatASTC_8x8_LDR = 212,
    MTLPixelFormatASTC_10x10_LDR = 216,
    MTLPixelFormatASTC_12x12_LDR = 218,
    MTLPixelFormatDepth32Float = 252,
    MTLPixelFormatStencil8 = 253,
};

enum MTLTextureType : int
{
    MTLTextureType2D = 2,
    MTLTextureType2DMultisample = 4,
    MTLTextureTypeCube = 5,
    MTLTextureType3D = 7,
};

// Block size in texels and bytes per block (1x1 blocks for plain formats);
// 0 bytes for Invalid and formats the stand-in does not know.
struct MTLPixelFormatInfo
{
    int blockWidth = 1, blockHeight = 1, bytesPerBlock = 0;
};
MTLPixelFormatInfo MTLGetPixelFormatInfo(int pixelFormat);

// --- Validation log: what the real API would have refused, one line each.
void MTLReportValidationError(const std::string& message);
std::vector<std::string> MTLTakeValidationErrors();

// --- Reference counting for plain records.
struct MTLObject : std::enable_shared_from_this<MTLObject>
{
    virtual ~MTLObject() = default;
    std::string label;
    // Strong references taken by MTLRetain (the object keeps itself alive).
    std::vector<std::shared_ptr<MTLObject>> retains;
};
// Returns the raw pointer and takes one reference; MTLRelease drops one
// (null is ignored by both).
template<class T>
T* MTLRetain(const std::shared_ptr<T>& object)
{
    if (object != nullptr)
        object->retains.push_back(object);
    return object.get();
}
template<class T>
T* MTLRetainRaw(T* object)
{
    if (object != nullptr)
        object->retains.push_back(object->shared_from_this());
    return object;
}
void MTLRelease(MTLObject* object);
// A shared reference to an object held raw.
template<class T>
std::shared_ptr<T> MTLShared(T* object)
{
    return object != nullptr ? std::static_pointer_cast<T>(object->shared_from_this()) : nullptr;
}

// --- Descriptor classes: the framework bundle answers them by name; each
// counts the descriptors made from it.
struct MTLClass
{
    const char* name;
    std::atomic<int> instancesMade{0};
};
struct MTLBundle
{
    // Null for a name the framework does not have.
    MTLClass* ClassNamed(const char* name);
};
MTLBundle* MTLFrameworkBundle();

// --- Buffers and textures.
struct MTLBuffer : MTLObject
{
    std::vector<uint8_t> bytes;
    void* Contents() { return bytes.data(); }
    size_t Length() const { return bytes.size(); }
};
typedef std::shared_ptr<MTLBuffer> MTLBufferRef;

struct MTLOrigin
{
    int x = 0, y = 0, z = 0;
};
struct MTLSize
{
    int width = 0, height = 0, depth = 1;
};
struct MTLRegion
{
    MTLOrigin origin;
    MTLSize size;
};
inline MTLRegion MTLRegionMake2D(int x, int y, int w, int h)
{
    return MTLRegion{{x, y, 0}, {w, h, 1}};
}

struct MTLTextureDescriptor
{
    int textureType = MTLTextureType2D;
    int pixelFormat = MTLPixelFormatBGRA8Unorm;
    int width = 1, height = 1, depth = 1;
    int mipmapLevelCount = 1, arrayLength = 1, sampleCount = 1;
};

struct MTLTexture : MTLObject
{
    MTLTextureDescriptor descriptor;
    int replaceCount = 0;
    int mipmapsGenerated = 0;
    // The row and image strides of the last ReplaceRegion as given.
    size_t lastBytesPerRow = 0, lastBytesPerImage = 0;

    int Slices() const;
    // Bytes of one row and one image of a level (whole blocks).
    size_t RowBytes(int level) const;
    size_t ImageBytes(int level) const;
    // The stored bytes of (level, slice), all zero until written; null out of range.
    const uint8_t* LevelBytes(int level, int slice);
    // Out-of-range levels, slices or regions are refused with a validation
    // error; bytesPerRow 0 means tightly packed rows.
    bool ReplaceRegion(const MTLRegion& region, int level, int slice, const void* bytes, size_t bytesPerRow,
                       size_t bytesPerImage);
    bool GetBytes(void* out, size_t bytesPerRow, const MTLRegion& region, int level, int slice);

private:
    bool CheckRegion(const char* call, const MTLRegion& region, int level, int slice) const;
    std::vector<std::vector<uint8_t>> m_Images; // [slice * levels + level], made on first write
};
typedef std::shared_ptr<MTLTexture> MTLTextureRef;

// --- Libraries and functions.
struct MTLFunction : MTLObject
{
    std::string name;
    // Set by a "[[velmo_pipeline_error]]" marker in the source: pipelines
    // using the function fail.
    bool failsPipeline = false;
};
typedef std::shared_ptr<MTLFunction> MTLFunctionRef;

struct MTLLibrary : MTLObject
{
    std::string source;
    std::vector<std::string> functionNames;
    bool failsPipeline = false;
    // Null when the library has no function of that name.
    MTLFunctionRef NewFunction(const char* name);
};
typedef std::shared_ptr<MTLLibrary> MTLLibraryRef;

// The error object of a failed creation (null fields: none given).
struct MTLError
{
    std::string localizedDescription;
    std::string localizedFailureReason;
    bool hasDescription = true;
};

// --- State descriptors and objects.
enum MTLCompareFunction : int
{
    MTLCompareFunctionNever = 0,
    MTLCompareFunctionLess = 1,
    MTLCompareFunctionEqual = 2,
    MTLCompareFunctionLessEqual = 3,
    MTLCompareFunctionGreater = 4,
    MTLCompareFunctionNotEqual = 5,
    MTLCompareFunctionGreaterEqual = 6,
    MTLCompareFunctionAlways = 7,
};
enum MTLStencilOperation : int
{
    MTLStencilOperationKeep = 0,
    MTLStencilOperationZero,
    MTLStencilOperationReplace,
    MTLStencilOperationIncrementClamp,
    MTLStencilOperationDecrementClamp,
    MTLStencilOperationInvert,
    MTLStencilOperationIncrementWrap,
    MTLStencilOperationDecrementWrap,
};
enum MTLBlendFactor : int
{
    MTLBlendFactorZero = 0,
    MTLBlendFactorOne,
    MTLBlendFactorSourceColor,
    MTLBlendFactorOneMinusSourceColor,
    MTLBlendFactorSourceAlpha,
    MTLBlendFactorOneMinusSourceAlpha,
    MTLBlendFactorDestinationColor,
    MTLBlendFactorOneMinusDestinationColor,
    MTLBlendFactorDestinationAlpha,
    MTLBlendFactorOneMinusDestinationAlpha,
    MTLBlendFactorSourceAlphaSaturated,
};
enum MTLBlendOperation : int
{
    MTLBlendOperationAdd = 0,
    MTLBlendOperationSubtract,
    MTLBlendOperationReverseSubtract,
    MTLBlendOperationMin,
    MTLBlendOperationMax,
};
enum MTLVertexFormat : int
{
    MTLVertexFormatInvalid = 0,
    MTLVertexFormatUChar2 = 1,
    MTLVertexFormatUChar3 = 2,
    MTLVertexFormatUChar4 = 3,
    MTLVertexFormatUChar4Normalized = 9,
    MTLVertexFormatHalf2 = 25,
    MTLVertexFormatHalf3 = 26,
    MTLVertexFormatHalf4 = 27,
    MTLVertexFormatFloat = 28,
    MTLVertexFormatFloat2 = 29,
    MTLVertexFormatFloat3 = 30,
    MTLVertexFormatFloat4 = 31,
};
enum MTLVertexStepFunction : int
{
    MTLVertexStepFunctionConstant = 0,
    MTLVertexStepFunctionPerVertex = 1,
};
enum MTLPrimitiveType : int
{
    MTLPrimitiveTypePoint = 0,
    MTLPrimitiveTypeLine,
    MTLPrimitiveTypeLineStrip,
    MTLPrimitiveTypeTriangle,
    MTLPrimitiveTypeTriangleStrip,
};
enum MTLCullMode : int
{
    MTLCullModeNone = 0,
    MTLCullModeFront,
    MTLCullModeBack,
};
enum MTLWinding : int
{
    MTLWindingClockwise = 0,
    MTLWindingCounterClockwise = 1,
};
enum MTLTriangleFillMode : int
{
    MTLTriangleFillModeFill = 0,
    MTLTriangleFillModeLines = 1,
};
enum MTLSamplerFilter : int
{
    MTLSamplerMinMagFilterNearest = 0,
    MTLSamplerMinMagFilterLinear = 1,
};
enum MTLSamplerMipFilter : int
{
    MTLSamplerMipFilterNotMipmapped = 0,
    MTLSamplerMipFilterNearest = 1,
    MTLSamplerMipFilterLinear = 2,
};
enum MTLSamplerAddressMode : int
{
    MTLSamplerAddressModeClampToEdge = 0,
    MTLSamplerAddressModeRepeat = 2,
};
enum MTLLoadAction : int
{
    MTLLoadActionDontCare = 0,
    MTLLoadActionLoad = 1,
    MTLLoadActionClear = 2,
};
enum MTLStoreAction : int
{
    MTLStoreActionDontCare = 0,
    MTLStoreActionStore = 1,
    MTLStoreActionMultisampleResolve = 2,
};
enum MTLIndexType : int
{
    MTLIndexTypeUInt16 = 0,
    MTLIndexTypeUInt32 = 1,
};

struct MTLStencilDescriptor
{
    int stencilCompareFunction = MTLCompareFunctionAlways;
    int stencilFailureOperation = MTLStencilOperationKeep;
    int depthFailureOperation = MTLStencilOperationKeep;
    int depthStencilPassOperation = MTLStencilOperationKeep;
    uint32_t readMask = 0xFFFFFFFF, writeMask = 0xFFFFFFFF;
};
struct MTLDepthStencilDescriptor
{
    int depthCompareFunction = MTLCompareFunctionAlways;
    bool depthWriteEnabled = false;
    // Absent: that face does no stencil test.
    std::shared_ptr<MTLStencilDescriptor> frontFaceStencil, backFaceStencil;
    std::string label;
};
struct MTLDepthStencilState : MTLObject
{
    MTLDepthStencilDescriptor descriptor;
};
typedef std::shared_ptr<MTLDepthStencilState> MTLDepthStencilStateRef;

struct MTLSamplerDescriptor
{
    int minFilter = MTLSamplerMinMagFilterNearest, magFilter = MTLSamplerMinMagFilterNearest;
    int mipFilter = MTLSamplerMipFilterNotMipmapped;
    int maxAnisotropy = 1;
    int sAddressMode = MTLSamplerAddressModeClampToEdge, tAddressMode = MTLSamplerAddressModeClampToEdge,
        rAddressMode = MTLSamplerAddressModeClampToEdge;
    std::string label;
};
struct MTLSamplerState : MTLObject
{
    MTLSamplerDescriptor descriptor;
};
typedef std::shared_ptr<MTLSamplerState> MTLSamplerStateRef;

struct MTLVertexAttributeDescriptor
{
    int format = MTLVertexFormatInvalid;
    int offset = 0;
    int bufferIndex = 0;
};
struct MTLVertexBufferLayoutDescriptor
{
    int stride = 0;
    int stepFunction = MTLVertexStepFunctionPerVertex;
    int stepRate = 1;
};
struct MTLVertexDescriptor
{
    enum { kMaxAttributes = 31, kMaxLayouts = 31 };
    MTLVertexAttributeDescriptor attributes[kMaxAttributes];
    MTLVertexBufferLayoutDescriptor layouts[kMaxLayouts];
};

struct MTLRenderPipelineColorAttachmentDescriptor
{
    int pixelFormat = MTLPixelFormatInvalid;
    bool blendingEnabled = false;
    int sourceRGBBlendFactor = MTLBlendFactorOne, destinationRGBBlendFactor = MTLBlendFactorZero;
    int sourceAlphaBlendFactor = MTLBlendFactorOne, destinationAlphaBlendFactor = MTLBlendFactorZero;
    int rgbBlendOperation = MTLBlendOperationAdd, alphaBlendOperation = MTLBlendOperationAdd;
    uint32_t writeMask = 15;
};
struct MTLRenderPipelineDescriptor
{
    MTLFunctionRef vertexFunction, fragmentFunction;
    MTLVertexDescriptor vertexDescriptor;
    bool hasVertexDescriptor = false;
    MTLRenderPipelineColorAttachmentDescriptor colorAttachments[8];
    int depthAttachmentPixelFormat = MTLPixelFormatInvalid;
    int stencilAttachmentPixelFormat = MTLPixelFormatInvalid;
    int sampleCount = 1;
    std::string label;
};
struct MTLRenderPipelineState : MTLObject
{
    MTLRenderPipelineDescriptor descriptor;
    // Buffer indices the vertex attributes read (bit per index).
    uint32_t requiredVertexBuffers = 0;
};
typedef std::shared_ptr<MTLRenderPipelineState> MTLRenderPipelineStateRef;

struct MTLRenderPassAttachmentDescriptor
{
    MTLTextureRef texture;
    int level = 0, slice = 0;
    int loadAction = MTLLoadActionDontCare;
    int storeAction = MTLStoreActionDontCare;
    MTLTextureRef resolveTexture;
};
struct MTLRenderPassColorAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    double clearColor[4] = {0, 0, 0, 1};
};
struct MTLRenderPassDepthAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    double clearDepth = 1.0;
};
struct MTLRenderPassStencilAttachmentDescriptor : MTLRenderPassAttachmentDescriptor
{
    uint32_t clearStencil = 0;
};
struct MTLRenderPassDescriptor
{
    MTLRenderPassColorAttachmentDescriptor colorAttachments[8];
    MTLRenderPassDepthAttachmentDescriptor depthAttachment;
    MTLRenderPassStencilAttachmentDescriptor stencilAttachment;
};

// --- Encoders: each records its commands; use after EndEncoding is refused.
struct MTLViewport
{
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct MTLRenderCommand
{
    enum Kind : int
    {
        kSetPipeline,
        kSetDepthStencil,
        kSetStencilReference,
        kSetCullMode,
        kSetFrontFacing,
        kSetDepthBias,
        kSetFillMode,
        kSetVertexBuffer,
        kSetFragmentBuffer,
        kSetVertexTexture,
        kSetFragmentTexture,
        kSetVertexSampler,
        kSetFragmentSampler,
        kSetViewport,
        kSetScissor,
        kDraw,
        kDrawIndexed,
    };
    Kind kind = kDraw;
    int index = 0;     // buffer, texture or sampler index; the primitive of a draw
    int64_t value = 0; // offset, reference, cull mode, winding, fill mode, count
    int64_t start = 0; // first vertex or index-buffer offset
    float floats[3] = {}; // depth bias, slope scale, clamp
    MTLViewport viewport; // viewport, or the scissor as x, y, width, height
    std::shared_ptr<MTLObject> object; // pipeline, state, buffer, texture or sampler
};

struct MTLCommandBuffer;

struct MTLCommandEncoder : MTLObject
{
    bool ended = false;
    MTLCommandBuffer* commandBuffer = nullptr;
    void EndEncoding();

protected:
    bool CheckOpen(const char* call) const;
};

struct MTLRenderCommandEncoder : MTLCommandEncoder
{
    MTLRenderPassDescriptor pass;
    std::vector<MTLRenderCommand> commands;

    void SetRenderPipelineState(const MTLRenderPipelineStateRef& state);
    void SetDepthStencilState(const MTLDepthStencilStateRef& state);
    void SetStencilReferenceValue(uint32_t value);
    void SetCullMode(int mode);
    void SetFrontFacingWinding(int winding);
    void SetDepthBias(float bias, float slopeScale, float clamp);
    void SetTriangleFillMode(int mode);
    void SetVertexBuffer(const MTLBufferRef& buffer, size_t offset, int index);
    void SetFragmentBuffer(const MTLBufferRef& buffer, size_t offset, int index);
    void SetVertexTexture(const MTLTextureRef& texture, int index);
    void SetFragmentTexture(const MTLTextureRef& texture, int index);
    void SetVertexSamplerState(const MTLSamplerStateRef& sampler, int index);
    void SetFragmentSamplerState(const MTLSamplerStateRef& sampler, int index);
    void SetViewport(const MTLViewport& viewport);
    void SetScissorRect(int x, int y, int width, int height);
    void DrawPrimitives(int primitive, int vertexStart, int vertexCount);
    void DrawIndexedPrimitives(int primitive, int indexCount, int indexType, const MTLBufferRef& indexBuffer,
                               size_t indexBufferOffset);

    int DrawCount() const;
    // The commands of one kind, in order.
    std::vector<const MTLRenderCommand*> Commands(MTLRenderCommand::Kind kind) const;

private:
    bool CheckDraw(const char* call);
    MTLRenderPipelineStateRef m_Pipeline;
    MTLBufferRef m_VertexBuffers[31];
};
typedef std::shared_ptr<MTLRenderCommandEncoder> MTLRenderCommandEncoderRef;

struct MTLBlitCommand
{
    enum Kind : int
    {
        kCopyTexture,
        kGenerateMipmaps,
    };
    Kind kind = kCopyTexture;
    MTLTextureRef source, destination;
    int sourceSlice = 0, sourceLevel = 0, destinationSlice = 0, destinationLevel = 0;
    MTLOrigin sourceOrigin, destinationOrigin;
    MTLSize size;
};

struct MTLBlitCommandEncoder : MTLCommandEncoder
{
    std::vector<MTLBlitCommand> commands;
    // Copies the bytes at once (the stand-in has no queue of GPU work).
    void CopyFromTexture(const MTLTextureRef& source, int sourceSlice, int sourceLevel, MTLOrigin sourceOrigin,
                         MTLSize size, const MTLTextureRef& destination, int destinationSlice, int destinationLevel,
                         MTLOrigin destinationOrigin);
    void GenerateMipmapsForTexture(const MTLTextureRef& texture);
};
typedef std::shared_ptr<MTLBlitCommandEncoder> MTLBlitCommandEncoderRef;

struct MTLDrawable : MTLObject
{
    MTLTextureRef texture;
};
typedef std::shared_ptr<MTLDrawable> MTLDrawableRef;

enum MTLCommandBufferStatus : int
{
    MTLCommandBufferStatusNotEnqueued = 0,
    MTLCommandBufferStatusCommitted = 2,
    MTLCommandBufferStatusCompleted = 4,
};

struct MTLCommandBuffer : MTLObject
{
    std::vector<MTLDrawableRef> presentedDrawables;
    std::vector<std::shared_ptr<MTLCommandEncoder>> encoders;
    bool committed = false;

    // Refused while another encoder of this buffer is open or after commit.
    MTLRenderCommandEncoderRef RenderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& pass);
    MTLBlitCommandEncoderRef BlitCommandEncoder();
    void PresentDrawable(const MTLDrawableRef& drawable);
    // Runs on the completion thread after the buffer completed.
    void AddCompletedHandler(std::function<void(MTLCommandBuffer*)> handler);
    // Hands the buffer to the completion thread; a second commit or an open
    // encoder is refused.
    void Commit();
    void WaitUntilCompleted();
    int Status() const { return m_Status.load(std::memory_order_acquire); }

    // The render encoders, in order.
    std::vector<MTLRenderCommandEncoder*> RenderEncoders() const;

private:
    friend struct MTLCompletionThread;
    bool CheckNoOpenEncoder(const char* call) const;
    std::vector<std::function<void(MTLCommandBuffer*)>> m_Handlers;
    std::atomic<int> m_Status{MTLCommandBufferStatusNotEnqueued};
    std::mutex m_Mutex;
    std::condition_variable m_Completed;
};
typedef std::shared_ptr<MTLCommandBuffer> MTLCommandBufferRef;

struct MTLDevice;
struct MTLCommandQueue : MTLObject
{
    MTLDevice* device = nullptr;
    // The last few buffers made (older ones are let go so a long run does
    // not keep every frame's commands), and how many were made in all.
    std::vector<MTLCommandBufferRef> buffers;
    int buffersMade = 0;
    MTLCommandBufferRef NewCommandBuffer();
};
typedef std::shared_ptr<MTLCommandQueue> MTLCommandQueueRef;

struct MTLDevice : MTLObject
{
    std::string name = "Velmo Recording GPU";
    int texturesMade = 0;
    int buffersMade = 0;
    int pipelinesMade = 0;
    int depthStencilStatesMade = 0;
    int samplersMade = 0;

    std::shared_ptr<MTLCommandQueue> NewCommandQueue();
    MTLTextureRef NewTexture(const MTLTextureDescriptor& descriptor);
    MTLBufferRef NewBuffer(size_t length);
    MTLBufferRef NewBuffer(const void* bytes, size_t length);
    // Functions are the ones the source declares as vertex, fragment or
    // kernel functions; a line with "#error" fails compilation (null library
    // and an error), one with "#warning" gives the library and an error.
    MTLLibraryRef NewLibraryWithSource(const std::string& source, std::shared_ptr<MTLError>* error);
    // Refused (null and an error) without a vertex function or when a
    // function carries the pipeline-error marker.
    MTLRenderPipelineStateRef NewRenderPipelineState(const MTLRenderPipelineDescriptor& descriptor,
                                                     std::shared_ptr<MTLError>* error);
    MTLDepthStencilStateRef NewDepthStencilState(const MTLDepthStencilDescriptor& descriptor);
    MTLSamplerStateRef NewSamplerState(const MTLSamplerDescriptor& descriptor);
};
typedef std::shared_ptr<MTLDevice> MTLDeviceRef;

// The layer of a view that shows the API's drawables.
struct CAMetalLayer
{
    bool presentsWithTransaction = true;
    bool drawsAsynchronously = false;
    float backgroundColor[4] = {0, 0, 0, 0};
    MTLDeviceRef device;
    int pixelFormat = MTLPixelFormatBGRA8Unorm;
    bool framebufferOnly = true;
    int drawableWidth = 0, drawableHeight = 0;
    // Tests take drawables away (a frame without one) or leave them textureless.
    bool drawablesAvailable = true;
    bool drawablesHaveTexture = true;
    int drawablesHandedOut = 0;
    // Null when none can be had.
    MTLDrawableRef NextDrawable();
};
typedef std::shared_ptr<CAMetalLayer> CAMetalLayerRef;

// The system's default device (one per process).
MTLDeviceRef MTLCreateSystemDefaultDevice();
