#pragma once
// What the OpenGL ES capability detection found: the GL-specific block of the
// capabilities record. The engine-wide fields (GraphicsCapabilities) are
// filled beside it; everything in the back end reads these instead of
// asking GL again. Zeroed before each detection.
#include <cstdint>
#include <string>

class ApiWrapperGLES;
struct GraphicsCapabilities;

struct GraphicsCapsGLES
{
    int32_t apiLevel = 0;
    int32_t glMajorVersion = 0;
    int32_t glMinorVersion = 0;
    int32_t glesMajorVersion = 0;
    int32_t shaderCapsLevel = 0;
    std::string driverVersionString;
    std::string fullVersionString;
    bool forceClamped = false;

    bool isPowerVR = false, isMali = false, isAdreno = false, isTegra = false, isIntel = false, isAMD = false;
    bool isVivante = false, isNVIDIA = false;
    bool hasDebugLabels = false, hasNVDepthNonlinear = false, hasNVCoverageSample = false;
    bool hasStereo = false;

    bool hasComputeShaders = false, hasDrawIndirect = false, hasBaseVertex = false, hasMultiDrawIndirect = false;
    bool hasInstancing = false, hasDirectStateAccess = false, needsAMDBlitWorkaround = false;
    int32_t bufferCopyTarget = 1;
    int32_t maxStorageBufferBindings = 0, maxAtomicCounterBufferBindings = 0;
    bool hasMultisampledRenderToTexture = false, hasMultisampleRenderTargets = false;
    int32_t maxAASamples = 1;
    bool hasSRGBTextures = false, hasSRGBDecode = false, hasSRGBCompressedDXT = false, hasSRGBPVRTC = false;
    bool isDesktopGL = false, hasMipLevelControl = false, hasNonES2Textures = false;
    bool hasTextureStorage = false, hasMultisampleTextures = false, hasSparseTextures = false;
    int32_t textureSwizzleSupport = 0; // 0 none, 1 BGRA8888 extension, 2 swizzle
    bool has3DTextures = false, hasHalfFloatFiltering = false, hasFloatFiltering = false;
    bool useDesktopContext = false, hasStencilTexturing = false, hasSamplerObjects = false;
    int32_t maxTextureImageUnits = 0;
    bool hasVertexTextures = false;
    bool hasAnisotropicFiltering = false;
    bool hasStencilAttachment = false, hasDepthTextures = false, hasPackedDepthStencil = false;
    bool hasDepthStencilTextures = false, hasInvalidateFramebuffer = false, hasBlitFramebuffer = false;
    bool hasBlitOrAppleResolve = false, hasBlitScaled = false, hasDrawBuffers = false, hasDepth24 = false;
    bool hasRenderToCubemap = false, hasRenderToMipLevels = true;
    bool hasSRGBWriteControl = false, hasClearDepthf = false, hasShadowSamplers = false;
    bool hasMapBufferRange = false, hasCopyBuffer = false, hasVertexArrayObjects = false;
    bool hasIndirectParameters = false, hasQueryBufferObject = false, hasClearBufferObject = false;
    bool hasFences = false, hasGeometryShaders = false, hasProgramPointSize = false, hasTessellation = false;
    int32_t maxTransformFeedbackBuffers = 0;
    bool hasTransformFeedback = false;
    bool hasUniformBuffers = false, useUniformBuffers = false;
    int32_t maxUniformBufferBindings = 0;
    int32_t maxVertexAttributes = 0;
    bool hasBlendMinMax = false, hasAdvancedBlend = false, hasAdvancedBlendCoherent = false;
    bool hasPolygonMode = false, hasTimerQuery = false, hasS3TC = false, hasSeamlessCubeMap = false;
    bool linearRendering = false, srgbFollowsTargets = false, zeroColorMaskUnusable = false;
    uint32_t drawFramebufferTarget = 0;
    bool hasETC2 = false, hasASTC = false, hasPVRTC = false;
};

GraphicsCapsGLES& GetGraphicsCapsGLES();

// Fills both records from the context behind the wrapper; writes the final
// level back. False with a message naming the problem when the context is
// below the requested ES version.
bool DetectCapabilitiesGLES(ApiWrapperGLES& api, GraphicsCapsGLES& caps, GraphicsCapabilities& common, int& level,
                            std::string* error);
// The render-texture format table (run after the format tables are built).
void DetectRenderTextureFormatsGLES(ApiWrapperGLES& api, GraphicsCapsGLES& caps, GraphicsCapabilities& common);
bool IsRenderTextureFormatRenderable(ApiWrapperGLES& api, int renderTextureFormat);

inline bool IsDesktopLevel(int level) { return level >= 6 && level <= 13; }
inline bool IsESLevel(int level) { return level >= 1 && level <= 4; }
inline bool IsES3Level(int level) { return level >= 2 && level <= 4; }
