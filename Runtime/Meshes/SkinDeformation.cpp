/*
 * Deforms mesh vertices on the CPU: blend shape deltas are added first, then each vertex is
 * transformed by its weighted bone matrices. DeformSkinnedMesh drives this from one SkinMeshInfo,
 * a single block that also holds the matrices and shape weights. It waits for the info's fence,
 * tries the packed kernels, and falls back to generic loops for other layouts. Those loops read
 * and write 16 bytes for a 12-byte channel, so the order of channels and vertices matters.
 */
#include "Runtime/Meshes/SkinDeformation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/VertexKernels.h"

namespace
{
// Weights at or below this count as none. The tests are written as !(weight > epsilon) so that NaN
// is skipped too.
constexpr float kBlendShapeEpsilon = 0.0001f;
constexpr size_t kMatrixAreaAlignment = 64;
// Kernels read 16 bytes from a 12-byte channel: blocks they read carry these.
constexpr size_t kReadPadding = 16;

size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// --- Blend shapes.

// Inlined: a call per delta channel costs more than the add itself.
[[gnu::always_inline]] inline void AddScaled(uint8_t* vertex, int offset, const Vector3f& delta, float weight)
{
    // Three scalar loads and stores: a 12-byte block copy goes through the
    // stack and stalls on store forwarding.
    uint8_t* at = vertex + offset;
    float x, y, z;
    std::memcpy(&x, at, 4);
    std::memcpy(&y, at + 4, 4);
    std::memcpy(&z, at + 8, 4);
    x += delta.x * weight;
    y += delta.y * weight;
    z += delta.z * weight;
    std::memcpy(at, &x, 4);
    std::memcpy(at + 4, &y, 4);
    std::memcpy(at + 8, &z, 4);
}

// One loop per channel set, so the per-delta work holds no tests but the index check.
template<bool kNormals, bool kTangents>
void AddFrameDeltas(const BlendShapeVertex* deltas, uint32_t count, const SkinMeshInfo& info, float weight, uint8_t* destination)
{
    const uint32_t vertexCount = uint32_t(info.vertexCount);
    const size_t stride = size_t(info.inStride);
    const int normalOffset = info.normalOffset, tangentOffset = info.tangentOffset;
    for (uint32_t k = 0; k < count; ++k)
    {
        const BlendShapeVertex& delta = deltas[k];
        // An index outside the vertices would write past the destination, so that delta alone is
        // skipped.
        if (delta.index >= vertexCount)
            continue;
        uint8_t* vertex = destination + size_t(delta.index) * stride;
        AddScaled(vertex, 0, delta.vertex, weight);
        if constexpr (kNormals)
            AddScaled(vertex, normalOffset, delta.normal, weight);
        if constexpr (kTangents)
            AddScaled(vertex, tangentOffset, delta.tangent, weight);
    }
}

void ApplyFrame(const SkinMeshInfo& info, const BlendShapeData& data, uint32_t frame, float weight, uint8_t* destination)
{
    if (!(weight > kBlendShapeEpsilon) || frame >= data.shapes.size())
        return;
    // ApplyBlendShapes relies on this cap for weights beyond the last frame.
    weight = std::min(weight, 1.0f);
    const MeshBlendShape& shape = data.shapes[frame];
    // A frame whose run leaves the delta array is skipped whole.
    if (uint64_t(shape.firstVertex) + shape.vertexCount > data.vertices.size())
        return;
    const bool normals = info.hasNormals && shape.hasNormals;
    // Tangent deltas apply only together with normal deltas; a mesh with tangents but no normals
    // gets position deltas alone.
    const bool tangents = normals && info.hasTangents && shape.hasTangents;
    const BlendShapeVertex* deltas = data.vertices.data() + shape.firstVertex;
    if (tangents)
        AddFrameDeltas<true, true>(deltas, shape.vertexCount, info, weight, destination);
    else if (normals)
        AddFrameDeltas<true, false>(deltas, shape.vertexCount, info, weight, destination);
    else
        AddFrameDeltas<false, false>(deltas, shape.vertexCount, info, weight, destination);
}

// --- Generic kernels.

enum GenericChannels
{
    kChannelsP,
    kChannelsPN,
    kChannelsPNT,
    kChannelsPT,
};

template<int kBones>
void BlendBoneMatrix(const Matrix4x4f* bones, const void* influences, size_t vertex, float out[16])
{
    if constexpr (kBones == 1)
    {
        const int32_t index = static_cast<const int32_t*>(influences)[vertex];
        std::memcpy(out, bones[index].m_Data, sizeof(float) * 16);
    }
    else
    {
        typedef typename std::conditional<kBones == 2, BoneInfluence2, BoneInfluence>::type Record;
        const Record& record = static_cast<const Record*>(influences)[vertex];
        for (int e = 0; e < 16; ++e)
        {
            float sum = 0.0f;
            for (int k = 0; k < kBones; ++k)
                sum += record.weight[k] * bones[record.boneIndex[k]].m_Data[e];
            out[e] = sum;
        }
    }
}

// Four floats in, four out: xyz by the matrix (w = 1 adds the translation),
// the fourth float passed through.
void TransformFour(const float m[16], const uint8_t* in, uint8_t* out, float w)
{
    // Sixteen bytes are read even for a three-float channel, so the fourth float is whatever
    // follows it; for a tangent it is the tangent's own w.
    float v[4];
    std::memcpy(v, in, sizeof(v));
    float r[4];
    // Matrices are column-major: elements 12 to 14 are the translation, which w = 0 drops for
    // normals and tangents.
    for (int row = 0; row < 3; ++row)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * w;
    r[3] = v[3];
    std::memcpy(out, r, sizeof(r));
}

template<int kBones, int kChannels>
void SkinOneVertex(const SkinMeshInfo& info, const uint8_t* in, uint8_t* out, size_t vertex)
{
    float m[16];
    BlendBoneMatrix<kBones>(info.cachedPose, info.influences, vertex, m);
    // Position, normal, tangent in that order: each 16-byte store may spill
    // into the next channel, which is written after it.
    TransformFour(m, in, out, 1.0f);
    if constexpr (kChannels == kChannelsPN || kChannels == kChannelsPNT)
        TransformFour(m, in + info.normalOffset, out + info.normalOffset, 0.0f);
    if constexpr (kChannels == kChannelsPNT || kChannels == kChannelsPT)
        TransformFour(m, in + info.tangentOffset, out + info.tangentOffset, 0.0f);
}

template<int kBones, int kChannels>
void SkinGenericLoop(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    const size_t count = size_t(info.vertexCount);
    const size_t inStride = size_t(info.inStride), outStride = size_t(info.outStride);
    // Runs upward because a store may spill four bytes into the next vertex, which is written
    // afterwards. With stride 12, the position store of vertex 0 also covers the x of vertex 1.
    for (size_t v = 0; v + 1 < count; ++v)
        SkinOneVertex<kBones, kChannels>(info, input + v * inStride, output + v * outStride, v);
    // The last vertex through local copies with room for the wide accesses.
    alignas(16) uint8_t localIn[256 + kReadPadding] = {};
    // The 256 matches the stride limit in SkinVerticesGeneric, which also ensures the one vertex
    // that count - 1 needs.
    alignas(16) uint8_t localOut[256 + kReadPadding] = {};
    const size_t last = count - 1;
    std::memcpy(localIn, input + last * inStride, inStride);
    std::memcpy(localOut, localIn, std::min(inStride, outStride));
    SkinOneVertex<kBones, kChannels>(info, localIn, localOut, last);
    // Copies just the stride, so spilled bytes stay in localOut and do not run past the end of the
    // output.
    std::memcpy(output + last * outStride, localOut, outStride);
}

template<int kBones>
void SkinGenericForBones(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    if (!info.hasNormals && info.hasTangents)
        SkinGenericLoop<kBones, kChannelsPT>(info, input, output);
    else if (!info.hasNormals)
        SkinGenericLoop<kBones, kChannelsP>(info, input, output);
    else if (info.hasTangents)
        SkinGenericLoop<kBones, kChannelsPNT>(info, input, output);
    else
        SkinGenericLoop<kBones, kChannelsPN>(info, input, output);
}

// The packed-layout kernels; false when the layout is not theirs.
bool SkinOptimized(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    if (info.hasTangents && !info.hasNormals)
        return false;
    const int channels = info.hasTangents ? 2 : info.hasNormals ? 1 : 0;
    static const int kStrides[3] = {12, 24, 40};
    // The packed layouts are position at 0, normal at 12 and a four-float tangent at 24, giving
    // strides 12, 24 and 40 with no room for other channels.
    if (info.inStride != kStrides[channels] || info.outStride != kStrides[channels] ||
        (info.hasNormals && info.normalOffset != 12) || (info.hasTangents && info.tangentOffset != 24))
        return false;
    static const SkinVerticesFunction kKernels[3][3] = {
        {&SkinVertices1P, &SkinVertices1PN, &SkinVertices1PNT},
        {&SkinVertices2P, &SkinVertices2PN, &SkinVertices2PNT},
        {&SkinVertices4P, &SkinVertices4PN, &SkinVertices4PNT},
    };
    // Rows follow the bone count and columns the channels, so 2 bones with normals picks
    // kKernels[1][1]. Other bone counts go to the generic path.
    const int row = info.bonesPerVertex == 1 ? 0 : info.bonesPerVertex == 2 ? 1 : info.bonesPerVertex == 4 ? 2 : -1;
    if (row < 0)
        return false;
    const uint8_t* end = input + size_t(info.vertexCount) * size_t(info.inStride);
    kKernels[row][channels](info.cachedPose, input, end, info.influences, output);
    return true;
}
} // namespace

int BonesPerVertexForQuality(int quality, int qualityLevelBlendWeights)
{
    // Quality 0 defers to the quality level; after that everything except 1 and 2 becomes 4, so 3
    // gives four bones.
    const int bones = quality == 0 ? qualityLevelBlendWeights : quality;
    return bones == 1 || bones == 2 ? bones : 4;
}

SkinMeshInfo* AllocateSkinMeshInfo(int boneCount, int blendShapeCount)
{
    // With neither bones nor shapes one matrix is still reserved, so cachedPose is set; with
    // shapes alone it is left as constructed.
    const int sizedBones = boneCount == 0 && blendShapeCount == 0 ? 1 : boneCount;
    const size_t header = AlignUp(sizeof(SkinMeshInfo), kMatrixAreaAlignment);
    // Header, matrices and weights share one block in that order: 3 bones and 2 shapes add 192 and
    // 8 bytes to the rounded header. Nothing here fills the two arrays; the caller must do so
    // before deforming.
    const size_t bytes = header + size_t(sizedBones) * sizeof(Matrix4x4f) + size_t(blendShapeCount) * sizeof(float);
    uint8_t* block = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, bytes, kMatrixAreaAlignment));
    SkinMeshInfo* info = new (block) SkinMeshInfo();
    if (sizedBones >= 1)
        info->cachedPose = reinterpret_cast<Matrix4x4f*>(block + header);
    if (blendShapeCount > 0)
        info->blendshapeWeights = reinterpret_cast<float*>(block + header + size_t(sizedBones) * sizeof(Matrix4x4f));
    info->freeAfterDeformation = true;
    return info;
}

void FreeSkinMeshInfo(SkinMeshInfo* info)
{
    if (info == nullptr)
        return;
    // The wait comes first: fenced work may still be using this block or the held mesh data, which
    // are given up next.
    if (info->dependsOn.group != nullptr)
        SyncFence(info->dependsOn);
    if (info->heldMeshData != nullptr)
        ThreadSharedObject::Release(info->heldMeshData, kMemVertexData);
    info->~SkinMeshInfo();
    VELMO_FREE(kMemTempJobAlloc, info);
}

// Copies the undeformed vertices, then adds one or two frames per active channel, so channels
// accumulate. The destination keeps the input layout and needs vertexCount times inStride bytes;
// blendshapes must not be null.
void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* destination)
{
    std::memcpy(destination, info.inVertices, size_t(info.vertexCount) * size_t(info.inStride));
    const BlendShapeData& data = *info.blendshapes;
    const size_t channelCount = std::min(size_t(info.blendshapeCount), data.channels.size());
    for (size_t i = 0; i < channelCount; ++i)
    {
        const float weight = info.blendshapeWeights[i];
        if (!(weight > kBlendShapeEpsilon))
            continue;
        const MeshBlendShapeChannel& channel = data.channels[i];
        // Frame ranges outside the frames or their full weights are skipped.
        if (channel.frameIndex < 0 || channel.frameCount <= 0)
            continue;
        const uint64_t first = uint64_t(channel.frameIndex), count = uint64_t(channel.frameCount);
        if (first + count > data.shapes.size() || first + count > data.fullWeights.size())
            continue;
        const float* full = data.fullWeights.data() + first;
        // Below the first frame the shape fades in from the base mesh: full weight 50 and weight
        // 25 give 0.5. A lone frame takes this path at any weight.
        if (weight < full[0] || count == 1)
        {
            ApplyFrame(info, data, uint32_t(first), weight / full[0], destination);
            continue;
        }
        // Stays at the last pair when no frame's full weight reaches the channel's weight.
        uint32_t j = uint32_t(count - 2);
        for (uint32_t k = 0; k + 1 < count; ++k)
        {
            if (full[k + 1] >= weight)
            {
                j = k;
                break;
            }
        }
        const float low = full[j], high = full[j + 1];
        if (high == low)
        {
            // Two frames of the same full weight: the later one holds it all.
            ApplyFrame(info, data, uint32_t(first + j + 1), 1.0f, destination);
            continue;
        }
        // With full weights 50 and 100, weight 75 gives both frames 0.5. Weight 120 gives t = 1.4:
        // ApplyFrame skips the earlier frame's -0.4 and caps the later one at 1.
        const float t = (weight - low) / (high - low);
        ApplyFrame(info, data, uint32_t(first + j), 1.0f - t, destination);
        ApplyFrame(info, data, uint32_t(first + j + 1), t, destination);
    }
}

void SkinVerticesGeneric(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    // The output stays unwritten when there are no vertices or a stride exceeds the local buffers
    // of SkinGenericLoop.
    if (info.vertexCount <= 0 || info.inStride > 256 || info.outStride > 256)
        return;
    switch (info.bonesPerVertex)
    {
    case 1:
        SkinGenericForBones<1>(info, input, output);
        break;
    case 2:
        SkinGenericForBones<2>(info, input, output);
        break;
    default:
        SkinGenericForBones<4>(info, input, output);
        break;
    }
}

void DeformSkinnedMesh(SkinMeshInfo& info)
{
    if (info.dependsOn.group != nullptr)
        SyncFence(info.dependsOn);
    if (info.outVertices == nullptr || info.vertexCount <= 0)
        return;
    const size_t bytes = size_t(info.vertexCount) * size_t(info.inStride);
    uint8_t* output = static_cast<uint8_t*>(info.outVertices);
    const bool blend = info.blendshapeCount > 0 && info.blendshapes != nullptr;
    const bool skin = info.boneCount > 0 && info.cachedPose != nullptr && info.influences != nullptr;
    if (!blend && !skin)
    {
        // The copy uses the input stride, so the output must share that layout here and in the
        // blend-only case.
        std::memcpy(output, info.inVertices, bytes);
        return;
    }
    if (blend && !skin)
    {
        // Nothing reads the blended copy but the output: blend in place there.
        ApplyBlendShapes(info, output);
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(info.inVertices);
    uint8_t* blended = nullptr;
    if (blend)
    {
        // Skinning reads the blended vertices, so they need a buffer apart from the output. The
        // zeroed padding gives wide reads at the last vertex defined bytes to land on.
        blended = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempJobAlloc, bytes + kReadPadding, 16));
        std::memset(blended + bytes, 0, kReadPadding);
        ApplyBlendShapes(info, blended);
        source = blended;
    }
    if (skin && !SkinOptimized(info, source, output))
        SkinVerticesGeneric(info, source, output);
    if (blended != nullptr)
        VELMO_FREE(kMemTempJobAlloc, blended);
}
