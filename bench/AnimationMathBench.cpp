// The animation runtime's math against the same work written with glm on
// plain arrays, in one run. The glm loops are the floor: only the arithmetic
// the result needs, no masks, no touched flags, no per-value weight sums.
//   - a mixer: 4 weighted inputs added and finished over 64 positions,
//     quaternions and scales and 128 floats (hemisphere flips, normalising),
//     against glm with the four inputs in registers (Glm) and with one pass
//     per input, as the mixer receives them (GlmPerInput);
//   - a layer mixer: an override layer then an additive layer;
//   - local to global over a 100-node skeleton.
// Run with medians of interleaved repetitions:
//   AnimationMathBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Runtime/Kinetra/Skeleton.h"
#include "Runtime/Kinetra/ValueArray.h"

using namespace kinetra;

namespace
{
// There are 64 positions, 64 quaternions and 64 scales besides the 128 floats, so one value array
// holds 64 * 3 + 128 = 320 values; that is the item count each blend row reports per iteration.
constexpr uint32_t kVectors = 64;
constexpr uint32_t kFloats = 128;
constexpr int kInputs = 4;
// The weights add up to 1, which is why the glm mixer loops can skip dividing positions, scales
// and floats by a weight sum.
constexpr float kWeights[kInputs] = {0.1f, 0.2f, 0.3f, 0.4f};

// Allocations of the set-up only.
class BenchAllocator final : public memory::Allocator
{
public:
    void* Allocate(size_t size, size_t alignment) override
    {
        // Alignments below 8 are raised to 8, so a request for 4 gets 8 and one for 16 stays 16.
        // This form of operator new throws on failure and does not return null.
        return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment));
    }
    void Deallocate(void*) override {} // the benchmark's records live to the end
};

// The benchmarks create their records from this allocator before their timed loops, so its cost
// stays out of the measured iterations.
BenchAllocator g_Allocator;

float4 RandomQuaternion(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // C++ leaves the evaluation order of arguments open, so which draw lands in which component
    // may differ between compilers. Within one run both sides still work on equal values, because
    // the glm arrays are copied from the finished ones.
    float4 q = MakeFloat4(u(rng), u(rng), u(rng), u(rng));
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return MakeFloat4(q.x / n, q.y / n, q.z / n, q.w / n);
}

// The layout is built on the first call and then shared: the value arrays, weights and masks here
// are all created from it, so their indices agree.
const ValueArrayConstant& Constant()
{
    static ValueArrayConstant* constant = [] {
        // The float entries depend on the type passed here, because the last loop sets only their
        // index.
        ValueArrayConstant* c = CreateValueArrayConstant(kFloatType, kVectors * 3 + kFloats, g_Allocator);
        uint32_t i = 0;
        // The index n restarts for each type while i runs on through the whole table: entry 64 is
        // quaternion 0, entry 128 is scale 0 and entry 192 is float 0.
        for (uint32_t type : {kPositionType, kQuaternionType, kScaleType})
            for (uint32_t n = 0; n < kVectors; ++n, ++i)
            {
                c->m_ValueArray[i].m_Type = type;
                c->m_ValueArray[i].m_Index = n;
            }
        for (uint32_t n = 0; n < kFloats; ++n, ++i)
            c->m_ValueArray[i].m_Index = n;
        return c;
    }();
    return *constant;
}

ValueArray* RandomArray(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    ValueArray* v = CreateValueArray(Constant(), g_Allocator);
    for (uint32_t i = 0; i < kVectors; ++i)
    {
        v->m_PositionValues[i] = MakeFloat4(u(rng), u(rng), u(rng), 0.0f);
        v->m_QuaternionValues[i] = RandomQuaternion(rng);
        // Scales are drawn between 0.5 and 1.5, so none is zero or negative.
        v->m_ScaleValues[i] = MakeFloat4(1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f, 1.0f);
    }
    for (uint32_t i = 0; i < kFloats; ++i)
        v->m_FloatValues[i] = u(rng);
    return v;
}

// The glm side's plain arrays of the same values.
struct PlainArrays
{
    std::vector<glm::vec4> positions, scales;
    std::vector<glm::quat> rotations;
    std::vector<float> floats;

    explicit PlainArrays(const ValueArray& v)
    {
        for (uint32_t i = 0; i < kVectors; ++i)
        {
            const float4& p = v.m_PositionValues[i];
            const float4& q = v.m_QuaternionValues[i];
            const float4& s = v.m_ScaleValues[i];
            positions.emplace_back(p.x, p.y, p.z, p.w);
            // The glm constructor takes w first, while float4 keeps it last; passing x, y, z, w in
            // order would compile and give a different rotation.
            rotations.emplace_back(q.w, q.x, q.y, q.z);
            scales.emplace_back(s.x, s.y, s.z, s.w);
        }
        floats.assign(v.m_FloatValues.Get(), v.m_FloatValues.Get() + kFloats);
    }
};

struct MixerInputs
{
    std::vector<ValueArray*> inputs;
    std::vector<PlainArrays> plain;
    MixerInputs()
    {
        // The fixed seed gives the same inputs on every run of one build. The four arrays draw
        // from one generator in turn, so they differ from each other, and plain[k] holds the same
        // values as inputs[k].
        std::mt19937 rng(7);
        for (int k = 0; k < kInputs; ++k)
        {
            inputs.push_back(RandomArray(rng));
            plain.emplace_back(*inputs.back());
        }
    }
};

const MixerInputs& Inputs()
{
    static MixerInputs inputs;
    return inputs;
}

void BM_MixerBlend_Kinetra(benchmark::State& state)
{
    const MixerInputs& in = Inputs();
    ValueArray* acc = CreateValueArray(Constant(), g_Allocator);
    ValueArrayWeight* sums = CreateValueArrayWeight(Constant(), g_Allocator);
    ValueArrayMask* touched = CreateValueArrayMask(Constant(), g_Allocator);
    ValueArrayMask* all = CreateValueArrayMask(Constant(), g_Allocator);
    ValueArrayMaskSet(*all, true);
    for (auto _ : state)
    {
        // Only the touched mask is reset per iteration. The accumulator and the weight sums keep
        // their old contents, so the blend has to tell from this mask which values the current
        // iteration has not yet written.
        ValueArrayMaskClear(*touched);
        for (int k = 0; k < kInputs; ++k)
            ValueArrayBlendAdd(*acc, *sums, *touched, *in.inputs[k], *all, kWeights[k]);
        ValueArrayBlendFinish(*acc, *touched, *sums, nullptr);
        benchmark::DoNotOptimize(acc->m_QuaternionValues.Get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kVectors * 3 + kFloats));
}

void BM_MixerBlend_Glm(benchmark::State& state)
{
    const MixerInputs& in = Inputs();
    // The copy of input 0 only gives the output its sizes; each element is overwritten in every
    // iteration.
    PlainArrays out(*in.inputs[0]);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kVectors; ++i)
        {
            glm::vec4 p = in.plain[0].positions[i] * kWeights[0];
            glm::vec4 s = in.plain[0].scales[i] * kWeights[0];
            glm::quat q = in.plain[0].rotations[i] * kWeights[0];
            for (int k = 1; k < kInputs; ++k)
            {
                p += in.plain[k].positions[i] * kWeights[k];
                s += in.plain[k].scales[i] * kWeights[k];
                const glm::quat x = in.plain[k].rotations[i] * kWeights[k];
                // q and -q are the same rotation, so an input on the far side is subtracted. With
                // w parts 0.1 so far and -1 at weight 0.2, the dot is -0.1 and the result is 0.1 +
                // 0.2 = 0.3, where plain adding would cancel to -0.1. The unweighted input is
                // enough for the test, as a positive weight does not change the sign.
                q = glm::dot(q, in.plain[k].rotations[i]) < 0.0f ? q - x : q + x;
            }
            out.positions[i] = p;
            out.scales[i] = s;
            out.rotations[i] = glm::normalize(q);
        }
        for (uint32_t i = 0; i < kFloats; ++i)
        {
            float f = in.plain[0].floats[i] * kWeights[0];
            for (int k = 1; k < kInputs; ++k)
                f += in.plain[k].floats[i] * kWeights[k];
            out.floats[i] = f;
        }
        benchmark::DoNotOptimize(out.rotations.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kVectors * 3 + kFloats));
}

// The same sums as the mixer must run them: one pass per input (each input
// arrives in its own call), then the normalising pass.
void BM_MixerBlend_GlmPerInput(benchmark::State& state)
{
    const MixerInputs& in = Inputs();
    PlainArrays out(*in.inputs[0]);
    for (auto _ : state)
    {
        for (int k = 0; k < kInputs; ++k)
        {
            const PlainArrays& x = in.plain[k];
            const float w = kWeights[k];
            // The first input multiplies the previous iteration's output by 0, which stands in for
            // a separate clearing pass; later inputs keep the running sum.
            const float keep = k == 0 ? 0.0f : 1.0f;
            for (uint32_t i = 0; i < kVectors; ++i)
            {
                out.positions[i] = out.positions[i] * keep + x.positions[i] * w;
                out.scales[i] = out.scales[i] * keep + x.scales[i] * w;
                const glm::quat q = out.rotations[i] * keep;
                const glm::quat r = x.rotations[i] * w;
                // In the first pass q is all zero, so the dot is 0, not below it, and the input is
                // added unflipped.
                out.rotations[i] = glm::dot(q, x.rotations[i]) < 0.0f ? q - r : q + r;
            }
            for (uint32_t i = 0; i < kFloats; ++i)
                out.floats[i] = out.floats[i] * keep + x.floats[i] * w;
        }
        // Normalising has to wait until every input is in: doing it between passes would stretch
        // the partial sum and change the weight of the inputs still to come.
        for (uint32_t i = 0; i < kVectors; ++i)
            out.rotations[i] = glm::normalize(out.rotations[i]);
        benchmark::DoNotOptimize(out.rotations.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kVectors * 3 + kFloats));
}

// Layer 0: override at 0.7 over the defaults; layer 1: additive at 0.5.
constexpr float kOverrideWeight = 0.7f;
constexpr float kAdditiveWeight = 0.5f;

void BM_LayerBlend_Kinetra(benchmark::State& state)
{
    const MixerInputs& in = Inputs();
    // Input 0 plays the defaults, input 1 the override layer and input 2 the additive layer, the
    // same roles as d, a and b in the glm version.
    const ValueArray& defaults = *in.inputs[0];
    ValueArray* out = CreateValueArray(Constant(), g_Allocator);
    ValueArrayMask* untouched = CreateValueArrayMask(Constant(), g_Allocator);
    ValueArrayMask* all = CreateValueArrayMask(Constant(), g_Allocator);
    ValueArrayMaskSet(*all, true);
    for (auto _ : state)
    {
        // The mask is passed to both layer calls and the output is never cleared, so it must be
        // set to all untouched again before each iteration's first layer.
        ValueArrayMaskSet(*untouched, true);
        BlendValueArrayLayer(defaults, *in.inputs[1], *all, false, *out, *untouched, kOverrideWeight);
        BlendValueArrayLayer(defaults, *in.inputs[2], *all, true, *out, *untouched, kAdditiveWeight);
        benchmark::DoNotOptimize(out->m_QuaternionValues.Get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kVectors * 3 + kFloats));
}

void BM_LayerBlend_Glm(benchmark::State& state)
{
    const MixerInputs& in = Inputs();
    const PlainArrays& d = in.plain[0];
    const PlainArrays& a = in.plain[1];
    const PlainArrays& b = in.plain[2];
    PlainArrays out(*in.inputs[0]);
    const float w0 = kOverrideWeight, w1 = kAdditiveWeight;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kVectors; ++i)
        {
            // With a default of 1 and an override of 2 this gives 1 + 0.7 * 1 = 1.7; an additive
            // value of 0.4 then adds 0.5 * 0.4 for 1.9.
            const glm::vec4 p = d.positions[i] + w0 * (a.positions[i] - d.positions[i]);
            out.positions[i] = w1 * b.positions[i] + p;
            const glm::vec4 s = d.scales[i] + w0 * (a.scales[i] - d.scales[i]);
            out.scales[i] = w1 * b.scales[i] + s;
            const glm::quat base = d.rotations[i];
            // The override is flipped to the default's side before the interpolation, so the blend
            // takes the shorter way round.
            const glm::quat src = glm::dot(base, a.rotations[i]) < 0.0f ? -a.rotations[i] : a.rotations[i];
            const glm::quat q = glm::normalize(base + w0 * (src - base));
            const glm::quat add = b.rotations[i];
            // Scaling x, y and z but not w, then normalising, fades the rotation towards identity.
            // It does not scale the angle exactly: a 90 degree turn at weight 0.5 becomes about 53
            // degrees, since the tangent of the half angle is what gets halved.
            const glm::quat weighted = glm::normalize(glm::quat(add.w, w1 * add.x, w1 * add.y, w1 * add.z));
            // The additive rotation is on the right, so it acts in the frame of the blended base;
            // swapping the factors would give another result.
            out.rotations[i] = q * weighted;
        }
        for (uint32_t i = 0; i < kFloats; ++i)
            out.floats[i] = w1 * b.floats[i] + (w0 * a.floats[i] + (1.0f - w0) * d.floats[i]);
        benchmark::DoNotOptimize(out.rotations.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kVectors * 3 + kFloats));
}

constexpr uint32_t kNodes = 100;

// The skeleton and the two poses hold raw pointers into this struct's own vectors. The vectors
// must not be resized after construction, and a copy of the struct would still point into the
// original's storage.
struct Hierarchy
{
    std::vector<SkeletonNode> nodes;
    std::vector<uint32_t> ids;
    Skeleton skeleton;
    std::vector<xform> local, global;
    SkeletonPose localPose, globalPose;
    std::vector<int> parents;

    Hierarchy() : nodes(kNodes), ids(kNodes), local(kNodes), global(kNodes), parents(kNodes)
    {
        std::mt19937 rng(100);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (uint32_t i = 0; i < kNodes; ++i)
        {
            // A body-like tree: mostly chains, some branches.
            parents[i] = i == 0 ? -1 : int(i) - 1 - int(std::uniform_int_distribution<int>(0, std::min<int>(i - 1, 3))(rng));
            // The parent lies one to four places before its node: node 1 gets parent 0, node 10
            // one of 6 to 9. A parent thus always has the lower index, which the single forward
            // pass of the glm version needs.
            nodes[i].m_ParentId = parents[i];
            ids[i] = i;
            local[i].t = MakeFloat4(u(rng), u(rng), u(rng), 0.0f);
            local[i].q = RandomQuaternion(rng);
            local[i].s = MakeFloat4(1 + 0.1f * u(rng), 1 + 0.1f * u(rng), 1 + 0.1f * u(rng), 1.0f);
        }
        skeleton.m_Count = kNodes;
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        localPose.m_Count = globalPose.m_Count = kNodes;
        localPose.m_X = local.data();
        globalPose.m_X = global.data();
    }
};

void BM_LocalToGlobal_Kinetra(benchmark::State& state)
{
    Hierarchy h;
    for (auto _ : state)
    {
        LocalToGlobalPose(h.skeleton, h.localPose, h.globalPose);
        // The results land in this vector because globalPose points at its storage.
        benchmark::DoNotOptimize(h.global.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_LocalToGlobal_Glm(benchmark::State& state)
{
    Hierarchy h;
    struct X
    {
        glm::vec3 t;
        glm::quat q;
        glm::vec3 s;
    };
    // The local transforms are converted to the glm layout before timing starts, so the loop
    // measures only the hierarchy pass.
    std::vector<X> local(kNodes), global(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        const xform& x = h.local[i];
        local[i] = {glm::vec3(x.t.x, x.t.y, x.t.z), glm::quat(x.q.w, x.q.x, x.q.y, x.q.z), glm::vec3(x.s.x, x.s.y, x.s.z)};
    }
    for (auto _ : state)
    {
        // The root's parent is -1, so it is copied here and the loop starts at 1; indexing with
        // its parent would read outside the vector.
        global[0] = local[0];
        for (uint32_t i = 1; i < kNodes; ++i)
        {
            const X& p = global[h.parents[i]];
            // The child's offset is scaled, then rotated, then moved by the parent: with parent
            // position 1, scale 2 and no rotation, an offset of 3 ends at 1 + 2 * 3 = 7.
            global[i].t = p.t + p.q * (p.s * local[i].t);
            // Normalising at each node keeps rounding errors from growing down the chains.
            global[i].q = glm::normalize(p.q * local[i].q);
            global[i].s = p.s * local[i].s;
        }
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
    // Items are nodes here, 100 per iteration, so this rate compares only with the other local to
    // global row.
    state.SetItemsProcessed(state.iterations() * kNodes);
}
}

// The blend rows share one set of inputs that they only read, so the order in which repetitions
// are interleaved does not change their data.
BENCHMARK(BM_MixerBlend_Kinetra);
BENCHMARK(BM_MixerBlend_Glm);
BENCHMARK(BM_MixerBlend_GlmPerInput);
BENCHMARK(BM_LayerBlend_Kinetra);
BENCHMARK(BM_LayerBlend_Glm);
BENCHMARK(BM_LocalToGlobal_Kinetra);
BENCHMARK(BM_LocalToGlobal_Glm);
