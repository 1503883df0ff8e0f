#pragma once
// The process-wide record of what the graphics hardware supports. Defaults at
// static initialisation; the back end fills it while its device initialises,
// CreateGfxDevice finalises it once; everything else reads it.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

enum
{
    kTextureFormatCount = 64,
    kRenderTextureFormatCount = 32,
    kGraphicsCapsTableBytes = 188,
};

struct GraphicsCapabilities
{
    GraphicsCapabilities();

    core_string rendererString;     // GPU name; shown in the required-version messages
    core_string vendorString;
    core_string versionString;
    core_string apiNameAndVersion;
    core_string driverVersionString;

    int32_t shaderLevel = 20;
    uint32_t defaultStreamChannels = 4; // channels a missing mesh channel is fed for (4: colour)
    bool hasGPUSkinning = false;        // SkinOnGPU works (OpenGL ES: transform feedback)
    float videoMemoryMB = 16.0f;
    int32_t maxAnisotropy = 1;
    int32_t maxTextureUnits = 8;
    int32_t maxTextureUnitsVertex = 1;
    int32_t maxTextureUnitsCompute = 1;
    int32_t maxTextureSize = 256;
    int32_t maxCubeMapSize = 64;
    int32_t maxRenderTextureSize = 128;
    int32_t maxMRTs = 1;

    bool hasBlendSquare = false;
    bool hasSeparateAlphaBlend = false;
    bool hasBlendSub = false;
    bool hasBlendMinMax = false;
    bool hasBlendLogicOps = false;
    bool hasAdvancedBlendOps = false;
    bool hasAdvancedBlendCoherent = false;

    bool supportsTextureFormat[kTextureFormatCount];             // formats 2-23 by default
    bool supportsRenderTextureFormat[kRenderTextureFormatCount]; // 7 and 9 by default
    uint8_t backEndTable[kGraphicsCapsTableBytes];               // all 0xFF; filled by the back end

    bool hasNativeQuads = false;
    bool hasInstancing = false;   // instanced draws
    bool hasIndirectDraw = false; // draws with arguments from a GPU buffer
    int32_t npotSupport = 0;            // 0 none, 1 restricted, 2 full
    int32_t npotRenderTextureLevel = 0;
    bool has3DTextures = false; // volume textures
    // Compressed textures need power-of-two sizes even where others do not.
    bool requiresPowerOfTwoCompressedTextures = false;
    bool supportsRenderTextures = false;
    // Render textures: multisampled targets and the largest sample count per
    // colour format (the sRGB variants share it) and per depth format.
    bool supportsMultisampledRenderTextures = false;
    int32_t renderTextureFormatMaxSamples[kRenderTextureFormatCount];
    int32_t depthFormatMaxSamples[3] = {1, 1, 1};
    // The device resolves multisampled targets into their texture itself.
    bool resolvesMultisampledIntoTextures = false;
    bool hasRenderToCubemap = false;
    bool hasRenderTo3D = false;
    bool hasMipMappedRenderTextures = false;
    // Render-texture depth can be sampled as a texture.
    bool canSampleRenderTextureDepth = false;
    // Render textures are stored upside down relative to the back buffer, so
    // rendering into them flips the projection.
    bool renderTexturesFlipVertically = false;
    bool immediateUsesDynamicVBO = true;
    // Dynamic fonts write glyphs into the texture's CPU image and upload it
    // once per request, instead of one sub-rectangle upload per glyph.
    bool cpuFontTextures = false;
    bool altVertexInputSlots = false;

    // Vertex formats meshes may keep on the device: 16-bit float and 8-bit
    // components (others are converted to 32-bit float), and whether 32-bit
    // vertex colours are sent in the device's own byte order.
    bool has16BitFloatVertex = false;
    bool has8BitVertex = false;
    bool vertexColorsInDeviceOrder = false;

    // With supportsRenderTextures and supportsRenderTextureFormat[1], the two
    // further conditions of rendering path 2.
    bool hasStencil = false;
    bool hasRenderTargetStencil = false;

    // Full-screen projections shift by half a texel (LoadFullScreenOrthoMatrix).
    bool needsHalfTexelOffset = false;
    // Clears always go to the device, even for a partial viewport; both back
    // ends leave it off and clear a partial viewport with a quad.
    bool clearThroughDevice = false;

    bool supportsRenderingPath2 = false; // set by FinalizeGraphicsCapabilities
    bool supportsRenderingPath3 = false;
    // Depth-compare sampling of shadow maps; variants compiled for it
    // ("SHADOWS_NATIVE") are left out without it.
    bool hasNativeShadowMap = false;

    // OpenGL ES back end: 1 ES 2.0, 2 ES 3.0, 3 and 4 ES 3.1, 6-13 desktop 3.2 and up.
    int32_t level = 0;
    bool hasES3Compatibility = false;   // "GL_ARB_ES3_compatibility"
    bool hasES31Compatibility = false;  // "GL_ARB_ES3_1_compatibility"
    bool hasThirdCompatibility = false; // left false by the OpenGL ES device
    int32_t defaultRTFormat = 0;
    bool dynamicVBOSubAllocates = false;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
};

GraphicsCapabilities& GetGraphicsCapabilities();
// Puts the record back to its defaults (tests, and a device re-creation).
void ResetGraphicsCapabilities();

// Rendering path 2 needs shader level 30, the four capability flags and at
// least 450 MB of physical memory (0: unknown, accepted); path 3 never.
void FinalizeGraphicsCapabilities(GraphicsCapabilities& caps, int physicalMemoryMB);
void FinalizeGraphicsCapabilities(GraphicsCapabilities& caps);

// Empty when the driver is new enough for the renderer, else the message to
// show (with the GPU name and the version the driver reported).
core_string CheckRequiredGraphicsAPI(const GraphicsCapabilities& caps, int renderer);
core_string CheckRequiredGraphicsAPI(const GraphicsCapabilities& caps);
