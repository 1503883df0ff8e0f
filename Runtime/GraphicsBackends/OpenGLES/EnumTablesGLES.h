#pragma once
// Every translation from an engine value to a GL enum: the GL format rows and
// the maps from texture, render-texture and depth formats to them, and the
// constant tables (compare functions, blend factors, topologies, ...).
// Engine values GL cannot express give kInvalidGLEnum, which GL rejects.
#include <cstdint>

struct GraphicsCapsGLES;

enum : uint32_t { kInvalidGLEnum = 0xBEEFBEEFu };

enum { kGLFormatCount = 73, kGLCapabilityCount = 27 };

// Buffer binding targets, the indices of GetBufferTargetGL.
enum BufferTargetGLES : int
{
    kBufferTargetElementArray = 0,
    kBufferTargetArray = 1,
    kBufferTargetCopyWrite = 2,
    kBufferTargetCopyRead = 3,
    kBufferTargetPixelPack = 4,
    kBufferTargetPixelUnpack = 5,
    kBufferTargetDispatchIndirect = 6,
    kBufferTargetDrawIndirect = 7,
    kBufferTargetParameter = 8,
    kBufferTargetQuery = 9,
    kBufferTargetUniform = 10,
    kBufferTargetTransformFeedback = 11,
    kBufferTargetStorage = 12,
    kBufferTargetAtomicCounter = 13,
};

struct FormatDescGLES
{
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    uint32_t flags; // 1 compressed, 2 block minimum, 4 immutable storage, 8 depth, 0x10 stencil, 0x20 float, 0x40 half, 0x80 integer
    uint32_t swizzle;
    uint32_t bytes;
};

enum GLCapability
{
    kGLBlend = 0, kGLCullFace = 2, kGLDepthTest = 6, kGLDither = 7, kGLFramebufferSRGB = 8, kGLLineSmooth = 9,
    kGLMultisample = 10, kGLPolygonOffsetFill = 11, kGLPolygonOffsetLine = 12, kGLSampleAlphaToCoverage = 18,
    kGLScissorTest = 23, kGLStencilTest = 24, kGLTextureCubeMapSeamless = 25,
};

struct EnumTablesGLES
{
    // Built once detection has run (texture storage, sRGB, BGRA kind, depth kinds).
    void Init(int level, const GraphicsCapsGLES& caps);

    FormatDescGLES formats[kGLFormatCount] = {};
    uint32_t framebufferTargets[2] = {};
    uint32_t textureTargets[6] = {};
    uint32_t vertexComponentTypes[5] = {};
    uint32_t labelNamespaces[11] = {};

    int GetTextureFormatIndex(int textureFormat, bool srgb) const;
    int GetRenderTextureFormatIndex(int renderTextureFormat, bool srgb) const;
    int GetDepthFormatIndex(int depthFormat) const;
};

bool IsDepthStencilFormat(const FormatDescGLES& row);
bool IsFloatFormat(const FormatDescGLES& row);
bool IsIntegerFormat(const FormatDescGLES& row);
int GetSRGBFormatIndex(int row);
int FormatIndexFromInternalFormat(uint32_t internalFormat);
const uint32_t* GetSwizzle(int index); // four GL enums

uint32_t GetCompareFunctionGL(int compare);
uint32_t GetStencilOpGL(int op);
uint32_t GetBlendFactorGL(int factor);
uint32_t GetBlendOpGL(int op);
uint32_t GetTopologyGL(int topology);
uint32_t GetCapabilityGL(int capability);
uint32_t GetBufferTargetGL(int target);
uint32_t GetBufferMaskGL(int index);
// 0 none, 1 invalid (the read buffer is left alone), 2 back, 3 to 10 colour attachments 0 to 7.
uint32_t GetAttachmentBufferGL(int index);
// Sampling: wrap 0 repeat, 1 clamp, 2 mirror, 3 mirror once; filter 0 point,
// 1 bilinear, 2 trilinear.
uint32_t GetWrapModeGL(int wrap);
uint32_t GetMagFilterGL(int filter);
uint32_t GetMinFilterGL(int filter, bool hasMipmaps);
