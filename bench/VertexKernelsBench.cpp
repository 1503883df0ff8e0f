// CPU vertex kernels against a plain scalar loop of the same formulas, in one
// run: four-bone skinning of position, normal and tangent, two-bone skinning
// of position and normal (100,000 vertices, 64 bones), and batch
// transformation of position and normal with two extra words.
//
// The peers are scalar loops: GCC's vectorizer, which would turn the
// 16-entry blend into vector code, is off for them (VELMO_SCALAR_PEER). Run
// with VELMO_BENCH_VECTORIZED_PEERS defined to compare with it on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/TransformBatchVertices.h"
#include "Runtime/Meshes/VertexKernels.h"

#if defined(__GNUC__) && !defined(__clang__) && !defined(VELMO_BENCH_VECTORIZED_PEERS)
// noinline keeps the loop a real call, as the kernel is, so it can't be specialised for the
// caller's constant count. The optimize attribute is GCC's own, hence the test that leaves clang
// out.
#define VELMO_SCALAR_PEER __attribute__((noinline, optimize("no-tree-vectorize")))
#else
// Here only inlining is off: whether the loops are vectorized is up to the compiler and its flags.
#define VELMO_SCALAR_PEER __attribute__((noinline))
#endif

namespace
{
const int kVertices = 100000;
const int kBones = 64;

// Inputs shared by the skinning kernels and their scalar peers. The generator's seed is fixed, and
// the order of the draws below decides the values, so moving a fill changes all data after it.
struct SkinInputs
{
    std::vector<Matrix4x4f> bones;
    std::vector<float> pnt; // 10 floats per vertex, 16 spare bytes after
    std::vector<float> pn;  // 6 floats per vertex, 16 spare bytes after
    std::vector<BoneInfluence> four;
    std::vector<BoneInfluence2> two;

    SkinInputs()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // Both ends are inclusive, so indices run from 0 to 63 and stay inside `bones`.
        std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
        bones.resize(kBones);
        for (Matrix4x4f& m : bones)
            for (float& f : m.m_Data)
                f = u(rng);
        // The 4 extra floats are the 16 spare bytes: 1,000,004 floats for 100,000 vertices. The
        // fill below covers them too, so no element is left at zero.
        pnt.resize(10 * kVertices + 4);
        pn.resize(6 * kVertices + 4);
        for (float& f : pnt)
            f = u(rng);
        for (float& f : pn)
            f = u(rng);
        four.resize(kVertices);
        two.resize(kVertices);
        for (int i = 0; i < kVertices; ++i)
        {
            // The weights of each vertex sum to 1, in both tables. Bones are drawn independently,
            // so one vertex may name the same bone twice.
            four[i] = {{0.4f, 0.3f, 0.2f, 0.1f}, {bone(rng), bone(rng), bone(rng), bone(rng)}};
            two[i] = {{0.75f, 0.25f}, {bone(rng), bone(rng)}};
        }
    }
};

const SkinInputs& Inputs()
{
    // Built on the first call, which each benchmark makes before its timed loop, then shared
    // read-only by the later ones.
    static SkinInputs inputs;
    return inputs;
}

// The formulas as written: blend all 16 entries, then apply.
VELMO_SCALAR_PEER void ScalarSkin4PNT(const Matrix4x4f* bones, const float* in, const BoneInfluence* skin, float* out, int count)
{
    for (int v = 0; v < count; ++v, in += 10, out += 10)
    {
        float b[16];
        // All 16 entries are blended, though the code below reads only the first three rows (not
        // 3, 7, 11 and 15).
        for (int e = 0; e < 16; ++e)
            b[e] = skin[v].weight[0] * bones[skin[v].boneIndex[0]].m_Data[e] + skin[v].weight[1] * bones[skin[v].boneIndex[1]].m_Data[e] +
                   skin[v].weight[2] * bones[skin[v].boneIndex[2]].m_Data[e] + skin[v].weight[3] * bones[skin[v].boneIndex[3]].m_Data[e];
        for (int r = 0; r < 3; ++r)
        {
            // Only the position takes the translation. With an identity blend but b[12] = 5,
            // position (1, 2, 3) becomes (6, 2, 3), while normal and tangent keep their values.
            // Neither direction is renormalized.
            out[r] = b[r] * in[0] + b[4 + r] * in[1] + b[8 + r] * in[2] + b[12 + r];
            out[3 + r] = b[r] * in[3] + b[4 + r] * in[4] + b[8 + r] * in[5];
            out[6 + r] = b[r] * in[6] + b[4 + r] * in[7] + b[8 + r] * in[8];
        }
        // The tangent's fourth component is no part of the direction, so it passes through
        // unchanged.
        out[9] = in[9];
    }
}

// The same blend and transform with two influences and 6 floats per vertex: position at 0, normal
// at 3.
VELMO_SCALAR_PEER void ScalarSkin2PN(const Matrix4x4f* bones, const float* in, const BoneInfluence2* skin, float* out, int count)
{
    for (int v = 0; v < count; ++v, in += 6, out += 6)
    {
        float b[16];
        for (int e = 0; e < 16; ++e)
            b[e] = skin[v].weight[0] * bones[skin[v].boneIndex[0]].m_Data[e] + skin[v].weight[1] * bones[skin[v].boneIndex[1]].m_Data[e];
        for (int r = 0; r < 3; ++r)
        {
            out[r] = b[r] * in[0] + b[4 + r] * in[1] + b[8 + r] * in[2] + b[12 + r];
            out[3 + r] = b[r] * in[3] + b[4 + r] * in[4] + b[8 + r] * in[5];
        }
    }
}

// Position, normal and two words per vertex (32 bytes), as a batch source.
VELMO_SCALAR_PEER void ScalarBatchPN2(const Matrix4x4f& m, const uint8_t* source, int count, uint8_t* out)
{
    const float* c = m.m_Data;
    for (int v = 0; v < count; ++v, source += 32, out += 32)
    {
        float in[6];
        // The buffers are bytes, so the 24 bytes of position and normal are copied to floats and
        // back, which needs no alignment and breaks no aliasing rule.
        std::memcpy(in, source, 24);
        float result[6];
        for (int r = 0; r < 3; ++r)
        {
            result[r] = c[r] * in[0] + c[4 + r] * in[1] + c[8 + r] * in[2] + c[12 + r];
            result[3 + r] = c[r] * in[3] + c[4 + r] * in[4] + c[8 + r] * in[5];
        }
        std::memcpy(out, result, 24);
        // The two extra words are copied bit for bit, never treated as numbers.
        std::memcpy(out + 24, source + 24, 8);
    }
}

void BM_SkinVertices4PNT(benchmark::State& state)
{
    const SkinInputs& inputs = Inputs();
    // Allocated once outside the timed loop, so the rows measure skinning and not the allocator.
    std::vector<float> out(10 * kVertices);
    for (auto _ : state)
    {
        // The kernel gets the end of the input instead of a count. That end is 10 * kVertices
        // floats in, before the spare ones, so both rows skin the same 100,000 vertices.
        SkinVertices4PNT(inputs.bones.data(), inputs.pnt.data(), inputs.pnt.data() + 10 * kVertices, inputs.four.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        // Together with the escaped pointer above, this makes the compiler treat `out` as read, so
        // the stores can't be dropped.
        benchmark::ClobberMemory();
    }
    // An item is one vertex, so the kernel's rate and the scalar loop's compare directly.
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinVertices4PNT)->Unit(benchmark::kMicrosecond);

void BM_SkinVertices4PNT_ScalarLoop(benchmark::State& state)
{
    const SkinInputs& inputs = Inputs();
    std::vector<float> out(10 * kVertices);
    for (auto _ : state)
    {
        ScalarSkin4PNT(inputs.bones.data(), inputs.pnt.data(), inputs.four.data(), out.data(), kVertices);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinVertices4PNT_ScalarLoop)->Unit(benchmark::kMicrosecond);

void BM_SkinVertices2PN(benchmark::State& state)
{
    const SkinInputs& inputs = Inputs();
    std::vector<float> out(6 * kVertices);
    for (auto _ : state)
    {
        // The end again leaves out the spare floats, here after 6 per vertex.
        SkinVertices2PN(inputs.bones.data(), inputs.pn.data(), inputs.pn.data() + 6 * kVertices, inputs.two.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinVertices2PN)->Unit(benchmark::kMicrosecond);

void BM_SkinVertices2PN_ScalarLoop(benchmark::State& state)
{
    const SkinInputs& inputs = Inputs();
    std::vector<float> out(6 * kVertices);
    for (auto _ : state)
    {
        ScalarSkin2PN(inputs.bones.data(), inputs.pn.data(), inputs.two.data(), out.data(), kVertices);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinVertices2PN_ScalarLoop)->Unit(benchmark::kMicrosecond);

struct BatchInputs
{
    std::vector<uint8_t> source; // 32-byte vertices, 16 spare bytes
    Matrix4x4f matrix;
    BatchInputs() : source(32 * kVertices + 16)
    {
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // Every 4-byte word gets a float, the extra words and the spare bytes included. The size,
        // 3,200,016, divides by 4, so the last write starts at 3,200,012 and ends exactly at the
        // end.
        for (size_t i = 0; i + 4 <= source.size(); i += 4)
        {
            const float f = u(rng);
            std::memcpy(source.data() + i, &f, 4);
        }
        // Continues the same random sequence, so the matrix depends on how many words the source
        // took.
        for (float& f : matrix.m_Data)
            f = u(rng);
    }
};

const BatchInputs& Batch()
{
    static BatchInputs inputs;
    return inputs;
}

void BM_TransformBatchVertices(benchmark::State& state)
{
    const BatchInputs& inputs = Batch();
    std::vector<uint8_t> out(32 * kVertices);
    for (auto _ : state)
    {
        // The numbers follow the 32-byte vertex: the normal starts at byte 12, the 8 bytes of
        // extra words at byte 24, and the next vertex 32 bytes on. They must change together with
        // ScalarBatchPN2, which has the same layout written in.
        TransformBatchVertices(out.data(), inputs.matrix, kVertices, inputs.source.data(), 12, -1, 32, inputs.source.data() + 24, 8, 32, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_TransformBatchVertices)->Unit(benchmark::kMicrosecond);

void BM_TransformBatchVertices_ScalarLoop(benchmark::State& state)
{
    const BatchInputs& inputs = Batch();
    std::vector<uint8_t> out(32 * kVertices);
    for (auto _ : state)
    {
        ScalarBatchPN2(inputs.matrix, inputs.source.data(), kVertices, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_TransformBatchVertices_ScalarLoop)->Unit(benchmark::kMicrosecond);
}
