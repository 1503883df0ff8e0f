#pragma once
// The byte layout of a rendering command buffer: the one description both the
// interpreter and anything that writes commands use.
//
// Each command starts at a 4-byte-aligned position with its ID (uint32); the
// payload sits at fixed offsets from the command's start. Object references
// are instance IDs (int32), names are interned property names (-1: none). A
// command with a property block stores the block's size in its payload; the
// block follows at the next 4-byte-aligned position and takes its size
// rounded up to 4 (a size below 1: no block). The plug-in callback command
// puts its payload at the next 8-byte-aligned position after the ID.
#include <cstddef>
#include <cstdint>

enum RenderCommandID : uint32_t
{
    kRenderCommandDrawRenderer = 0,
    kRenderCommandDrawMesh = 1,
    kRenderCommandDrawProcedural = 2,
    kRenderCommandDrawProceduralIndirect = 3,
    kRenderCommandSetRenderTarget = 4,
    kRenderCommandSetRenderTargetMulti = 5,
    kRenderCommandBlit = 6,
    kRenderCommandClearTarget = 7,
    kRenderCommandAcquireTemporaryTexture = 8,
    kRenderCommandReleaseTemporaryTexture = 9,
    kRenderCommandSetGlobalFloat = 10,
    kRenderCommandSetGlobalVector = 11,
    kRenderCommandSetGlobalMatrix = 12,
    kRenderCommandSetGlobalTexture = 13,
    kRenderCommandSetShadowSampling = 14,
    kRenderCommandRunPluginCallback = 15,
    kRenderCommandCount = 16,
};

// Fixed sizes (ID included) of the commands; a property block comes on top.
// The plug-in callback's size counts from its 8-byte-aligned payload start.
constexpr uint32_t kRenderCommandSizes[kRenderCommandCount] = {16, 84, 92, 92, 24, 124, 36, 32,
                                                               36, 8,  12, 24, 72, 20, 20, 24};

constexpr uint32_t AlignCommandOffset(uint32_t offset, uint32_t alignment)
{
    return (offset + alignment - 1) & ~(alignment - 1);
}

// Payload offsets from a command's start.
namespace RenderCommandLayout
{
// DrawRenderer
constexpr uint32_t kRendererRenderer = 4, kRendererMaterial = 8, kRendererSubset = 12, kRendererPass = 14;
// DrawMesh
constexpr uint32_t kMeshMatrix = 4, kMeshMesh = 68, kMeshMaterial = 72, kMeshSubset = 76, kMeshPass = 78,
                   kMeshBlockSize = 80;
// DrawProcedural and DrawProceduralIndirect
constexpr uint32_t kProcMatrix = 4, kProcMaterial = 68, kProcPass = 72, kProcTopology = 76, kProcVertexCount = 80,
                   kProcInstanceCount = 84, kProcArgsBuffer = 80, kProcArgsOffset = 84, kProcBlockSize = 88;
// SetRenderTarget
constexpr uint32_t kTargetTexture = 4, kTargetBuiltin = 8, kTargetName = 12, kTargetMip = 16, kTargetFace = 20;
// SetRenderTargetMulti
constexpr uint32_t kMultiCount = 4, kMultiTextures = 8, kMultiBuiltins = 40, kMultiNames = 72, kMultiDepthTexture = 104,
                   kMultiDepthBuiltin = 108, kMultiDepthName = 112, kMultiMip = 116, kMultiFace = 120;
constexpr uint32_t kMultiMaxColors = 8;
// Blit
constexpr uint32_t kBlitSource = 4, kBlitSourceBuiltin = 8, kBlitSourceName = 12, kBlitDest = 16,
                   kBlitDestBuiltin = 20, kBlitDestName = 24, kBlitMaterial = 28, kBlitPass = 32;
// ClearTarget
constexpr uint32_t kClearColor = 4, kClearFlags = 20, kClearDepth = 24, kClearStencil = 28;
// AcquireTemporaryTexture
constexpr uint32_t kAcquireName = 4, kAcquireWidth = 8, kAcquireHeight = 12, kAcquireFormat = 16,
                   kAcquireDepthBits = 20, kAcquireFilter = 24, kAcquireReadWrite = 28, kAcquireAntiAliasing = 32;
// ReleaseTemporaryTexture
constexpr uint32_t kReleaseName = 4;
// SetGlobalFloat / Vector / Matrix
constexpr uint32_t kGlobalName = 4, kGlobalValue = 8;
// SetGlobalTexture
constexpr uint32_t kGlobalTexName = 4, kGlobalTexTexture = 8, kGlobalTexBuiltin = 12, kGlobalTexTempName = 16;
// SetShadowSampling
constexpr uint32_t kShadowTexture = 4, kShadowBuiltin = 8, kShadowName = 12, kShadowMode = 16;
// RunPluginCallback, from the 8-byte-aligned payload start
constexpr uint32_t kPluginCallback = 0, kPluginEvent = 8;
}

// The property block size field of a command, 0 for commands without one.
constexpr uint32_t RenderCommandBlockSizeOffset(uint32_t id)
{
    return id == kRenderCommandDrawMesh ? RenderCommandLayout::kMeshBlockSize
         : (id == kRenderCommandDrawProcedural || id == kRenderCommandDrawProceduralIndirect)
             ? RenderCommandLayout::kProcBlockSize
             : 0;
}
