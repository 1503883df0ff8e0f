// Albedo and emissive buffers from textures in the output layout, and the
// dynamic emission of instances.
#include <algorithm>
#include <cstring>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace Enlighten
{
namespace
{
// Ends a lookup list. As the largest 32-bit value it can't be below a point count, so it is never
// taken for a valid point index.
constexpr uint32_t kLookupEnd = 0xFFFFFFFFu;

// The workspace: per point 4 floats of flags (x: dynamic), then per point
// 4 floats of dynamic colour.
uint32_t WorkspacePoints(const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input)
{
    if (albedo == nullptr || input == nullptr)
        return 0;
    const uint32_t points = input->PointCount();
    // Both material blocks must hold 16 bytes per point before anything is indexed by point. A
    // mismatch gives 0, which the callers treat as failure.
    return albedo->blocks[0].Count(16) >= points && albedo->blocks[1].Count(16) >= points ? points : 0;
}
float* Flags(void* workspace) { return static_cast<float*>(workspace); }
float* Colours(void* workspace, const ClusterAlbedoWorkspaceMaterialData* albedo)
{
    // The colours start where the flags end, at the byte length of albedo block 0, so a workspace
    // must be used with the same albedo layout on each call.
    return reinterpret_cast<float*>(static_cast<uint8_t*>(workspace) + albedo->blocks[0].length);
}

// The point's texel, or null when the texture does not hold it.
const uint8_t* PointTexel(const InputWorkspace* input, const AlbedoTexture& texture, uint32_t point)
{
    const uint16_t* texels = input->AlbedoTexels();
    const int32_t x = texels[size_t(point) * 2], y = texels[size_t(point) * 2 + 1];
    // The coordinates are unsigned 16-bit values, so only the upper bounds need a test.
    if (x >= texture.width || y >= texture.height)
        return nullptr;
    return texture.data + size_t(y) * size_t(texture.rowPitch) + size_t(x) * 4;
}

bool TextureUsable(const AlbedoTexture& texture)
{
    // Texels are 4 bytes wide and rows may be padded: a width of 100 needs a pitch of at least
    // 400, and 512 also passes.
    return texture.data != nullptr && texture.width > 0 && texture.height > 0 && texture.rowPitch >= texture.width * 4;
}
} // namespace

bool InitialiseAlbedoBufferFromTexture(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                       const AlbedoTexture& texture, void* albedoBuffer)
{
    const uint32_t points = WorkspacePoints(albedo, input);
    if (dynamicWorkspace == nullptr || albedoBuffer == nullptr || points == 0 || !TextureUsable(texture))
        return false;
    float* out = static_cast<float*>(albedoBuffer);
    for (uint32_t i = 0; i < points; ++i)
    {
        const uint8_t* texel = PointTexel(input, texture, i);
        // One point outside the texture fails the whole call; the points before it have already
        // been written.
        if (texel == nullptr)
            return false;
        for (int c = 0; c < 3; ++c)
            out[size_t(i) * 4 + c] = texel[c] / 255.0f;
        out[size_t(i) * 4 + 3] = 1.0f;
    }
    return true;
}

bool InitialiseEmissiveBufferFromTexture(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                         const AlbedoTexture& texture, void* emissiveBuffer, float maxValue)
{
    const uint32_t points = WorkspacePoints(albedo, input);
    if (dynamicWorkspace == nullptr || emissiveBuffer == nullptr || points == 0 || !TextureUsable(texture))
        return false;
    const float* area = albedo->blocks[1].As<float>();
    float* out = static_cast<float*>(emissiveBuffer);
    for (uint32_t i = 0; i < points; ++i)
    {
        const uint8_t* texel = PointTexel(input, texture, i);
        if (texel == nullptr)
            return false;
        // Alpha acts as a shared intensity. With alpha 51 and maxValue 10 the scale is 0.2 * 10 =
        // 2, so a channel of 102 becomes 0.4 * 2 = 0.8.
        const float scale = texel[3] / 255.0f * maxValue;
        for (int c = 0; c < 3; ++c)
            out[size_t(i) * 4 + c] = texel[c] / 255.0f * scale;
        // The fourth float is not a colour: it carries the point's area over from the material
        // data.
        out[size_t(i) * 4 + 3] = area[size_t(i) * 4 + 3];
    }
    // Runs last so that points flagged dynamic get their workspace colour in place of the
    // texture's.
    return UpdateEmissiveBuffer(dynamicWorkspace, albedo, input, emissiveBuffer);
}

size_t CalcMaterialGuidsLookupWorkspaceSize(const InputWorkspace* input)
{
    // One entry per point plus one for the end mark, which covers the case where all points belong
    // to one instance.
    return input == nullptr ? 0 : (size_t(input->PointCount()) + 1) * sizeof(uint32_t);
}

bool InitialiseMaterialEmissiveAsDynamic(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                         uint64_t instanceHash, void* lookup)
{
    const uint32_t points = WorkspacePoints(albedo, input);
    if (dynamicWorkspace == nullptr || lookup == nullptr || points == 0)
        return false;
    const uint64_t* instances = input->InstanceHashes();
    uint32_t* list = static_cast<uint32_t*>(lookup);
    size_t found = 0;
    for (uint32_t i = 0; i < points; ++i)
    {
        if (instances[i] != instanceHash)
            continue;
        list[found++] = i;
        // The flag makes UpdateEmissiveBuffer take this point's colour from the workspace. Flags
        // of other instances stay as they are, so several instances can be made dynamic in turn.
        Flags(dynamicWorkspace)[size_t(i) * 4] = 1.0f;
    }
    // Written even when nothing matched, so the list can still be walked and is simply empty.
    list[found] = kLookupEnd;
    return found > 0;
}

bool SetMaterialEmissiveColour(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                               uint64_t instanceHash, const float colour[3], const void* lookup)
{
    const uint32_t points = WorkspacePoints(albedo, input);
    if (dynamicWorkspace == nullptr || lookup == nullptr || points == 0)
        return false;
    const uint64_t* instances = input->InstanceHashes();
    float* colours = Colours(dynamicWorkspace, albedo);
    bool any = false;
    // Walks the list built by InitialiseMaterialEmissiveAsDynamic. The bound on points also stops
    // the walk at an index too large for this input.
    for (const uint32_t* p = static_cast<const uint32_t*>(lookup); *p != kLookupEnd && *p < points; ++p)
    {
        if (instances[*p] != instanceHash)
            continue;
        // Changes the workspace only; the emissive buffer follows at the next UpdateEmissiveBuffer
        // call.
        std::copy(colour, colour + 3, colours + size_t(*p) * 4);
        any = true;
    }
    return any;
}

bool UpdateEmissiveBuffer(const void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                          void* emissiveBuffer)
{
    const uint32_t points = WorkspacePoints(albedo, input);
    if (dynamicWorkspace == nullptr || emissiveBuffer == nullptr || points == 0)
        return false;
    // The cast only fits the shared accessors, which take a mutable pointer; the workspace is just
    // read here.
    void* workspace = const_cast<void*>(dynamicWorkspace);
    const float* flags = Flags(workspace);
    const float* colours = Colours(workspace, albedo);
    float* out = static_cast<float*>(emissiveBuffer);
    // Points without the flag keep what the buffer holds, and three floats are copied so the area
    // in the fourth survives.
    for (uint32_t i = 0; i < points; ++i)
        if (flags[size_t(i) * 4] != 0.0f)
            std::copy(colours + size_t(i) * 4, colours + size_t(i) * 4 + 3, out + size_t(i) * 4);
    return true;
}
} // namespace Enlighten
