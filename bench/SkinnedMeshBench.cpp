// Skin deformation against plain loops written with glm, in one run: 10,000
// vertices with position, normal and tangent skinned by four bones, and
// blend shapes (3 channels, 2,000 deltas) added to the vertices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinDeformation.h"
#include "Runtime/Meshes/VertexKernels.h"

namespace
{
// Times DeformSkinnedMesh against hand-written glm loops on identical input, once for bone
// skinning and once for blend shapes. A single constant Input supplies vertices, influences, bones
// and shapes to all four rows, and its Info method packs them into the job description that the
// engine rows run. Each row writes to its own output buffer, and input and job are prepared before
// timing starts.
constexpr int kVertices = 10000;
constexpr int kBones = 32;
// 12 bytes of position, 12 of normal and 16 of tangent; the offsets in Info and the float indices
// in the glm loops depend on this layout.
constexpr int kStride = 40; // position, normal, tangent

// Pseudo-random data from a fixed seed, so all rows work on the same values. The draws come from
// one generator in sequence: adding one in the middle changes everything filled after it.
struct Input
{
    // The 16 bytes past the last vertex keep a wide load near the end inside the allocation.
    std::vector<uint8_t> vertices = std::vector<uint8_t>(size_t(kVertices) * kStride + 16);
    std::vector<BoneInfluence> influences = std::vector<BoneInfluence>(kVertices);
    std::vector<Matrix4x4f> bones = std::vector<Matrix4x4f>(kBones);
    BlendShapeData shapes;

    Input()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::uniform_int_distribution<int> bone(0, kBones - 1);
        // Fills the spare bytes too. Values are plain random floats, so normals and tangents are
        // not unit length.
        for (size_t i = 0; i + 4 <= vertices.size(); i += 4)
        {
            const float f = value(random);
            std::memcpy(&vertices[i], &f, 4);
        }
        for (Matrix4x4f& m : bones)
            for (float& e : m.m_Data)
                e = value(random);
        for (BoneInfluence& influence : influences)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                // Shifts the range to 0 to 2 so that no weight is negative. The division below
                // then makes the four add up to 1: 1, 0.5, 0.5 and 2 have the sum 4 and become
                // 0.25, 0.125, 0.125 and 0.5.
                influence.weight[k] = value(random) + 1.0f;
                influence.boneIndex[k] = bone(random);
                sum += influence.weight[k];
            }
            for (float& w : influence.weight)
                w /= sum;
        }
        std::uniform_int_distribution<uint32_t> vertex(0, kVertices - 1);
        for (int c = 0; c < 3; ++c)
        {
            MeshBlendShape shape;
            // All shapes share one delta array, so each records where its part begins: 0, 667 and
            // 1334, for 2,000 deltas in total.
            shape.firstVertex = uint32_t(shapes.vertices.size());
            shape.vertexCount = c == 2 ? 666 : 667;
            shape.hasNormals = shape.hasTangents = true;
            // The target vertex is random and may repeat within a shape; deltas are added, so
            // repeats accumulate. Braced initialisers evaluate left to right, which keeps the
            // order of draws fixed.
            for (uint32_t k = 0; k < shape.vertexCount; ++k)
                shapes.vertices.push_back(BlendShapeVertex{Vector3f(value(random), 0, 0), Vector3f(0, value(random), 0),
                                                           Vector3f(0, 0, value(random)), vertex(random)});
            shapes.shapes.push_back(shape);
            MeshBlendShapeChannel channel;
            // Each channel has a single frame, so channel c uses shape c. Full weight is 100, so a
            // weight of 40 means 0.4 of the delta.
            channel.frameIndex = c;
            channel.frameCount = 1;
            shapes.channels.push_back(channel);
            shapes.fullWeights.push_back(100.0f);
        }
    }

    // Describes one deformation job. The caller releases it with FreeSkinMeshInfo, and this Input
    // and the output buffer must outlive it, since the job points into both. The bones parameter
    // hides the member of that name, hence this->bones.
    SkinMeshInfo* Info(void* output, bool bones, bool blend) const
    {
        SkinMeshInfo* info = AllocateSkinMeshInfo(bones ? kBones : 0, blend ? 3 : 0);
        info->boneCount = bones ? kBones : 0;
        if (bones)
            std::memcpy(static_cast<void*>(info->cachedPose), this->bones.data(), sizeof(Matrix4x4f) * kBones);
        info->bonesPerVertex = 4;
        info->influences = influences.data();
        info->inVertices = vertices.data();
        info->outVertices = output;
        info->inStride = info->outStride = kStride;
        info->normalOffset = 12;
        info->tangentOffset = 24;
        info->hasNormals = info->hasTangents = true;
        info->vertexCount = kVertices;
        if (blend)
        {
            info->blendshapeCount = 3;
            info->blendshapes = &shapes;
            // Gives 40, 60 and 80, which match the factors 0.4, 0.6 and 0.8 in the glm row.
            for (int c = 0; c < 3; ++c)
                info->blendshapeWeights[c] = 40.0f + 20.0f * float(c);
        }
        return info;
    }
};

// Built on the first call and read-only afterwards, so no row can disturb another's input.
const Input& GetInput()
{
    static const Input input;
    return input;
}

void BM_DeformSkinnedMesh_Engine(benchmark::State& state)
{
    const Input& in = GetInput();
    std::vector<uint8_t> out(size_t(kVertices) * kStride);
    SkinMeshInfo* info = in.Info(out.data(), true, false);
    for (auto _ : state)
    {
        DeformSkinnedMesh(*info);
        benchmark::DoNotOptimize(out.data());
    }
    FreeSkinMeshInfo(info);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DeformSkinnedMesh_Engine);

void BM_DeformSkinnedMesh_Glm(benchmark::State& state)
{
    const Input& in = GetInput();
    std::vector<glm::mat4> bones(kBones);
    // Copies the 16 floats as they lie; glm reads them column by column.
    for (int b = 0; b < kBones; ++b)
        std::memcpy(&bones[size_t(b)], in.bones[size_t(b)].m_Data, 64);
    std::vector<uint8_t> out(size_t(kVertices) * kStride);
    for (auto _ : state)
    {
        for (int v = 0; v < kVertices; ++v)
        {
            const BoneInfluence& s = in.influences[size_t(v)];
            // Blends the four matrices first and transforms once. By linearity this equals the
            // weighted sum of four transformed points.
            const glm::mat4 m = bones[size_t(s.boneIndex[0])] * s.weight[0] + bones[size_t(s.boneIndex[1])] * s.weight[1] +
                                bones[size_t(s.boneIndex[2])] * s.weight[2] + bones[size_t(s.boneIndex[3])] * s.weight[3];
            const float* src = reinterpret_cast<const float*>(in.vertices.data() + size_t(v) * kStride);
            float* dst = reinterpret_cast<float*>(out.data() + size_t(v) * kStride);
            const glm::vec4 p = m * glm::vec4(src[0], src[1], src[2], 1.0f);
            // The 3x3 part drops the translation, which must not move directions. The results are
            // not normalised again.
            const glm::mat3 r(m);
            const glm::vec3 n = r * glm::vec3(src[3], src[4], src[5]);
            const glm::vec3 t = r * glm::vec3(src[6], src[7], src[8]);
            dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
            dst[3] = n.x, dst[4] = n.y, dst[5] = n.z;
            // The tangent's fourth float is copied unchanged.
            dst[6] = t.x, dst[7] = t.y, dst[8] = t.z, dst[9] = src[9];
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DeformSkinnedMesh_Glm);

void BM_BlendShapes_Engine(benchmark::State& state)
{
    const Input& in = GetInput();
    std::vector<uint8_t> out(size_t(kVertices) * kStride);
    // No bones are requested, so the job carries blend shapes only.
    SkinMeshInfo* info = in.Info(out.data(), false, true);
    for (auto _ : state)
    {
        DeformSkinnedMesh(*info);
        benchmark::DoNotOptimize(out.data());
    }
    FreeSkinMeshInfo(info);
}
BENCHMARK(BM_BlendShapes_Engine);

void BM_BlendShapes_Glm(benchmark::State& state)
{
    const Input& in = GetInput();
    std::vector<uint8_t> out(size_t(kVertices) * kStride);
    const float weights[3] = {0.4f, 0.6f, 0.8f};
    for (auto _ : state)
    {
        // Deltas are added in place, so each iteration starts again from the input; otherwise they
        // would pile up. The size is that of the output, which leaves out the input's 16 spare
        // bytes.
        std::memcpy(out.data(), in.vertices.data(), out.size());
        for (int c = 0; c < 3; ++c)
        {
            const MeshBlendShape& shape = in.shapes.shapes[size_t(c)];
            for (uint32_t k = 0; k < shape.vertexCount; ++k)
            {
                const BlendShapeVertex& d = in.shapes.vertices[shape.firstVertex + k];
                // Views the vertex as three packed vec3 at bytes 0, 12 and 24, so the tangent's
                // last float stays untouched.
                glm::vec3* v = reinterpret_cast<glm::vec3*>(out.data() + size_t(d.index) * kStride);
                v[0] += glm::vec3(d.vertex.x, d.vertex.y, d.vertex.z) * weights[c];
                v[1] += glm::vec3(d.normal.x, d.normal.y, d.normal.z) * weights[c];
                v[2] += glm::vec3(d.tangent.x, d.tangent.y, d.tangent.z) * weights[c];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BlendShapes_Glm);
} // namespace
