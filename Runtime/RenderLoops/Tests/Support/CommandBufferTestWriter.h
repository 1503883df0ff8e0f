/*
 * Builds a stream of render commands as raw bytes for tests to read back. Most methods append one
 * command through Begin, which reserves its fixed size in zeroes and stores the ID first, and then
 * fill fields through Put at offsets from RenderCommandLayout. Commands lie one after another in
 * call order. Block extends the command written last with variable data, and RunPluginCallback
 * lays out its own bytes because of its alignment.
 */
#pragma once
// Test-only: writes command bytes in the layout of CommandBufferLayout.h
// (nothing in the engine records commands).
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/RenderLoops/CommandBufferLayout.h"

// Commands are addressed by offset, not by pointer, because appending can reallocate the vector.
// An offset from Begin stays usable while later commands are added.
class CommandBufferTestWriter
{
public:
    // A zeroed command of the fixed size; returns its start.
    uint32_t Begin(uint32_t id)
    {
        // The old end of the stream becomes the command's start, so it has to be read before the
        // resize. The ID indexes the size table without a range check and must be a valid command.
        const uint32_t start = uint32_t(bytes.size());
        bytes.resize(start + kRenderCommandSizes[id], 0);
        Put(start, 0, id);
        return start;
    }
    // Writes as many bytes as the argument's own type has, so callers must pass exactly the
    // field's width: an int where an int16_t belongs would overwrite the next field. The target
    // range must already exist, as Put never grows the vector. Copying with memcpy allows any
    // alignment.
    template<class T>
    void Put(uint32_t start, uint32_t offset, const T& value)
    {
        std::memcpy(bytes.data() + start + offset, &value, sizeof(T));
    }
    // Appends a property block of the given bytes, its size stored in the command.
    void Block(uint32_t start, uint32_t sizeOffset, const std::vector<uint8_t>& block, int32_t declared)
    {
        // The declared size is stored as given and not taken from the block, so the two may
        // differ.
        Put(start, sizeOffset, declared);
        // The block goes to the end of the stream, so this must be called before another command
        // is begun.
        bytes.insert(bytes.end(), block.begin(), block.end());
        // Pads with zeroes to a multiple of 4, so a stream of 69 bytes grows to 72 and the next
        // command starts aligned.
        bytes.resize(AlignCommandOffset(uint32_t(bytes.size()), 4), 0);
    }

    void ClearTarget(uint32_t flags, float r, float g, float b, float a, float depth = 1.0f, uint32_t stencil = 0)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandClearTarget);
        const float color[4] = {r, g, b, a};
        std::memcpy(bytes.data() + at + L::kClearColor, color, sizeof(color));
        Put(at, L::kClearFlags, flags);
        Put(at, L::kClearDepth, depth);
        Put(at, L::kClearStencil, stencil);
    }
    // The target is described by texture, builtin and name together. All three are written as
    // given, with no choice made here; global textures, shadow sampling and blits take similar
    // groups.
    void SetRenderTarget(int32_t texture, int32_t builtin, int32_t name, int32_t mip = 0, int32_t face = -1)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandSetRenderTarget);
        Put(at, L::kTargetTexture, texture);
        Put(at, L::kTargetBuiltin, builtin);
        Put(at, L::kTargetName, name);
        Put(at, L::kTargetMip, mip);
        Put(at, L::kTargetFace, face);
    }
    void Acquire(int32_t name, int32_t width, int32_t height, int32_t format = 0, int32_t depthBits = 0,
                 int32_t filter = 1)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandAcquireTemporaryTexture);
        Put(at, L::kAcquireName, name);
        Put(at, L::kAcquireWidth, width);
        Put(at, L::kAcquireHeight, height);
        Put(at, L::kAcquireFormat, format);
        Put(at, L::kAcquireDepthBits, depthBits);
        Put(at, L::kAcquireFilter, filter);
        // Written explicitly because the zero fill would leave 0. The cast fixes the width at four
        // bytes.
        Put(at, L::kAcquireAntiAliasing, int32_t(1));
    }
    void ReleaseTemporary(int32_t name)
    {
        // Begin runs while the arguments are evaluated, so the command's bytes exist before Put
        // writes into them.
        Put(Begin(kRenderCommandReleaseTemporaryTexture), RenderCommandLayout::kReleaseName, name);
    }
    void SetGlobalTexture(int32_t name, int32_t texture, int32_t builtin, int32_t temporaryName)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandSetGlobalTexture);
        Put(at, L::kGlobalTexName, name);
        Put(at, L::kGlobalTexTexture, texture);
        Put(at, L::kGlobalTexBuiltin, builtin);
        Put(at, L::kGlobalTexTempName, temporaryName);
    }
    void SetGlobalFloat(int32_t name, float value)
    {
        const uint32_t at = Begin(kRenderCommandSetGlobalFloat);
        Put(at, RenderCommandLayout::kGlobalName, name);
        Put(at, RenderCommandLayout::kGlobalValue, value);
    }
    void SetGlobalVector(int32_t name, float x, float y, float z, float w)
    {
        const uint32_t at = Begin(kRenderCommandSetGlobalVector);
        Put(at, RenderCommandLayout::kGlobalName, name);
        const float value[4] = {x, y, z, w};
        // Uses the same value offset as SetGlobalFloat. The command ID tells whether 4 or 16 bytes
        // follow there.
        std::memcpy(bytes.data() + at + RenderCommandLayout::kGlobalValue, value, sizeof(value));
    }
    void SetShadowSampling(int32_t texture, int32_t builtin, int32_t name, int32_t mode)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandSetShadowSampling);
        Put(at, L::kShadowTexture, texture);
        Put(at, L::kShadowBuiltin, builtin);
        Put(at, L::kShadowName, name);
        Put(at, L::kShadowMode, mode);
    }
    // Subset and pass are int16_t because their type sets how many bytes Put writes.
    void DrawRenderer(int32_t renderer, int32_t material, int16_t subset, int16_t pass)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandDrawRenderer);
        Put(at, L::kRendererRenderer, renderer);
        Put(at, L::kRendererMaterial, material);
        Put(at, L::kRendererSubset, subset);
        Put(at, L::kRendererPass, pass);
    }
    // A mesh draw with the identity matrix and an optional block.
    uint32_t DrawMesh(int32_t mesh, int32_t material, int16_t subset, int16_t pass)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandDrawMesh);
        // The identity reads the same by rows and by columns, so the matrix order does not matter.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(bytes.data() + at + L::kMeshMatrix, identity, sizeof(identity));
        Put(at, L::kMeshMesh, mesh);
        Put(at, L::kMeshMaterial, material);
        Put(at, L::kMeshSubset, subset);
        Put(at, L::kMeshPass, pass);
        // The start is returned so that a caller can pass it to Block. Without a block the size
        // field keeps its zero.
        return at;
    }
    void Blit(int32_t source, int32_t sourceBuiltin, int32_t sourceName, int32_t dest, int32_t destBuiltin,
              int32_t destName, int32_t material, int16_t pass)
    {
        namespace L = RenderCommandLayout;
        const uint32_t at = Begin(kRenderCommandBlit);
        Put(at, L::kBlitSource, source);
        Put(at, L::kBlitSourceBuiltin, sourceBuiltin);
        Put(at, L::kBlitSourceName, sourceName);
        Put(at, L::kBlitDest, dest);
        Put(at, L::kBlitDestBuiltin, destBuiltin);
        Put(at, L::kBlitDestName, destName);
        Put(at, L::kBlitMaterial, material);
        Put(at, L::kBlitPass, pass);
    }
    // The callback's address at the next 8-byte-aligned position after the ID.
    void RunPluginCallback(void (*callback)(int), int32_t eventID)
    {
        const uint32_t position = uint32_t(bytes.size());
        // At position 12 the payload starts at 16, right after the ID. At position 16 the ID ends
        // at 20 and the payload starts at 24, with four zero bytes between. The alignment is that
        // of the offset in the stream.
        const uint32_t start = AlignCommandOffset(position + 4, 8);
        // The table size is counted from the aligned start, not from the ID, so Begin cannot be
        // used here.
        bytes.resize(start + kRenderCommandSizes[kRenderCommandRunPluginCallback], 0);
        Put(position, 0, uint32_t(kRenderCommandRunPluginCallback));
        // Stores the function pointer itself, so its width follows the platform and the bytes have
        // meaning only within this process.
        Put(start, RenderCommandLayout::kPluginCallback, callback);
        Put(start, RenderCommandLayout::kPluginEvent, eventID);
    }
    // Appends four bytes with no command size or padding, so the caller decides what the word
    // means at that place in the stream.
    void Raw(uint32_t value)
    {
        const uint32_t at = uint32_t(bytes.size());
        bytes.resize(at + 4);
        Put(at, 0, value);
    }

    std::vector<uint8_t> bytes;
};
