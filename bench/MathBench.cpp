// Engine math against the same operations written with glm, in one run:
// matrix products, TRS composition, quaternion slerp and curve evaluation
// (advancing times that hit the segment cache, and random times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Times engine math and its glm counterpart over the same batches of 1024 inputs, so each reported
// item is one operation and the two rates compare directly. The matrix, TRS and slerp benchmarks
// read one shared set of transforms from GetInputs, while the curve benchmarks build their own
// keys and sample times. Input building and conversion to glm types happen ahead of the timed
// loops. The engine versions of TRS, slerp and curve evaluation first compare their results with
// glm's and skip with an error if they differ, so those timings stand only when both sides compute
// the same thing.
const int kBatch = 1024;

// Source data for the matrix, TRS and slerp benchmarks: entry i of each array belongs together as
// one case. The generator has a fixed seed, so repeated runs of one build time the same numbers.
struct Inputs
{
    std::vector<Vector3f> positions, scales;
    std::vector<Quaternionf> rotations, targets;
    std::vector<float> weights;

    Inputs()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kBatch; ++i)
        {
            positions.push_back(Vector3f(u(rng) * 10, u(rng) * 10, u(rng) * 10));
            // With u in [-1, 1) each factor falls in [0.5, 2.5), so no scale is zero or negative
            // and no matrix collapses or mirrors.
            scales.push_back(Vector3f(1.5f + u(rng), 1.5f + u(rng), 1.5f + u(rng)));
            // Four independent draws do not form a unit quaternion, and both the rotation matrices
            // and the slerp check below rely on unit length.
            rotations.push_back(Normalize(Quaternionf(u(rng), u(rng), u(rng), u(rng))));
            targets.push_back(Normalize(Quaternionf(u(rng), u(rng), u(rng), u(rng))));
            // Maps [-1, 1) to [0, 1): a draw of -1 gives weight 0 and a draw of 0 gives 0.5, so
            // slerp never extrapolates.
            weights.push_back(0.5f + 0.5f * u(rng));
        }
    }
};

const Inputs& GetInputs()
{
    // Built on the first call and constant afterwards. The benchmarks call this before their timed
    // loop, so the construction is not measured.
    static Inputs inputs;
    return inputs;
}

glm::quat ToGlm(const Quaternionf& q)
{
    // The glm constructor takes w first. Passing x, y, z, w would still compile, but would give a
    // different rotation.
    return glm::quat(q.w, q.x, q.y, q.z);
}

glm::vec3 ToGlm(const Vector3f& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// ---- Matrix products ----

void BM_MatrixMultiply_Engine(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<Matrix4x4f> a(kBatch), b(kBatch), out(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        a[i].SetTRS(in.positions[i], in.rotations[i], in.scales[i]);
        // The second factor takes its position and scale from the other end of the batch, so a[0]
        // is paired with entry 1023. As 1023 is odd, i never equals 1023 - i, and the two factors
        // never share an entry.
        b[i].SetTRS(in.positions[kBatch - 1 - i], in.targets[i], in.scales[kBatch - 1 - i]);
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            MultiplyMatrices4x4(a[i], b[i], out[i]);
        // The results are never read, so the pointer is exposed and memory is marked as used.
        // Without this pair the compiler could drop the stores and the work behind them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MatrixMultiply_Engine);

void BM_MatrixMultiply_Glm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::mat4> a(kBatch), b(kBatch), out(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        // Translation times rotation times scale applies the scale first. BM_ComposeTRS_Engine
        // checks this same product against SetTRS, so both multiply benchmarks work on matching
        // operands.
        a[i] = glm::translate(glm::mat4(1.0f), ToGlm(in.positions[i])) * glm::mat4_cast(ToGlm(in.rotations[i])) *
               glm::scale(glm::mat4(1.0f), ToGlm(in.scales[i]));
        b[i] = glm::translate(glm::mat4(1.0f), ToGlm(in.positions[kBatch - 1 - i])) * glm::mat4_cast(ToGlm(in.targets[i])) *
               glm::scale(glm::mat4(1.0f), ToGlm(in.scales[kBatch - 1 - i]));
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MatrixMultiply_Glm);

// ---- TRS composition ----

void BM_ComposeTRS_Engine(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    // Checks the whole batch before timing starts. Returning ahead of the state loop means that a
    // mismatch yields an error and no timing.
    for (int i = 0; i < kBatch; ++i)
    {
        Matrix4x4f e;
        e.SetTRS(in.positions[i], in.rotations[i], in.scales[i]);
        glm::mat4 g = glm::translate(glm::mat4(1.0f), ToGlm(in.positions[i])) * glm::mat4_cast(ToGlm(in.rotations[i])) *
                      glm::scale(glm::mat4(1.0f), ToGlm(in.scales[i]));
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                // glm indexes the column first, hence the swapped indices: the x translation is
                // g[3][0] and is compared with Get(0, 3).
                if (std::fabs(e.Get(r, c) - g[c][r]) > 1e-4f)
                {
                    state.SkipWithError("glm TRS disagrees with the engine TRS");
                    return;
                }
            }
        }
    }
    std::vector<Matrix4x4f> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i].SetTRS(in.positions[i], in.rotations[i], in.scales[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ComposeTRS_Engine);

// How glm code usually composes: three matrices multiplied together.
void BM_ComposeTRS_GlmProducts(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    // Converted up front, so that the loop times only glm's own work and not the change of types.
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions, scales;
    for (int i = 0; i < kBatch; ++i)
    {
        rotations.push_back(ToGlm(in.rotations[i]));
        positions.push_back(ToGlm(in.positions[i]));
        scales.push_back(ToGlm(in.scales[i]));
    }
    std::vector<glm::mat4> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::translate(glm::mat4(1.0f), positions[i]) * glm::mat4_cast(rotations[i]) * glm::scale(glm::mat4(1.0f), scales[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ComposeTRS_GlmProducts);

// The fastest glm form: rotation matrix, scaled columns, translation set.
void BM_ComposeTRS_GlmDirect(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions, scales;
    for (int i = 0; i < kBatch; ++i)
    {
        rotations.push_back(ToGlm(in.rotations[i]));
        positions.push_back(ToGlm(in.positions[i]));
        scales.push_back(ToGlm(in.scales[i]));
    }
    std::vector<glm::mat4> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            // Scaling the columns of the rotation equals multiplying by a scale matrix on the
            // right, without the full product. A scale x of 2 doubles m[0], the image of the x
            // axis. The translation then replaces the last column, whose w must be 1.
            glm::mat4 m = glm::mat4_cast(rotations[i]);
            m[0] *= scales[i].x;
            m[1] *= scales[i].y;
            m[2] *= scales[i].z;
            m[3] = glm::vec4(positions[i], 1.0f);
            out[i] = m;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ComposeTRS_GlmDirect);

// ---- Quaternion slerp ----

void BM_Slerp_Engine(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    for (int i = 0; i < kBatch; ++i)
    {
        Quaternionf e = QuaternionSlerp(in.rotations[i], in.targets[i], in.weights[i]);
        glm::quat g = glm::slerp(ToGlm(in.rotations[i]), ToGlm(in.targets[i]), in.weights[i]);
        // The dot product of two unit quaternions is 1 or -1 when they describe the same rotation,
        // since q and -q rotate alike. The inner fabs accepts both signs: if g is -e, the dot is
        // -1 and the difference 0. The tolerance of 1e-4 admits a rotation difference of about 1.6
        // degrees.
        if (std::fabs(std::fabs(e.x * g.x + e.y * g.y + e.z * g.z + e.w * g.w) - 1.0f) > 1e-4f)
        {
            state.SkipWithError("glm slerp disagrees with the engine slerp");
            return;
        }
    }
    std::vector<Quaternionf> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = QuaternionSlerp(in.rotations[i], in.targets[i], in.weights[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Slerp_Engine);

void BM_Slerp_Glm(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    std::vector<glm::quat> a, b;
    for (int i = 0; i < kBatch; ++i)
    {
        a.push_back(ToGlm(in.rotations[i]));
        b.push_back(ToGlm(in.targets[i]));
    }
    std::vector<glm::quat> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::slerp(a[i], b[i], in.weights[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Slerp_Glm);

// ---- Curve evaluation ----

const int kCurveKeys = 64;

// Puts 64 keys at times 0 to 63, one unit apart, with unrelated slopes on either side of each key.
// The seed is fixed, so every call returns an equal curve, and the checked, engine and glm curves
// all hold the same keys.
AnimationCurve MakeCurve()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    AnimationCurve curve;
    for (int k = 0; k < kCurveKeys; ++k)
    {
        Keyframe key((float)k, u(rng));
        key.inSlope = u(rng);
        key.outSlope = u(rng);
        curve.AddKey(key);
    }
    return curve;
}

// Advancing: 1024 samples walking through the curve, as an animation plays.
std::vector<float> AdvancingTimes()
{
    std::vector<float> times;
    // Steps by 63 / 1024, about 0.06, so roughly 16 samples in a row fall in each segment. The
    // last time is about 62.94, just short of the final key.
    for (int i = 0; i < kBatch; ++i)
        times.push_back((kCurveKeys - 1) * (float)i / kBatch);
    return times;
}

// Draws times over the same 0 to 63 range in no order, so neighbouring samples mostly land in
// different segments.
std::vector<float> RandomTimes()
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, (float)(kCurveKeys - 1));
    std::vector<float> times;
    for (int i = 0; i < kBatch; ++i)
        times.push_back(u(rng));
    return times;
}

// The glm peer: keys searched with upper_bound, the segment evaluated with
// glm's cubic Hermite (slopes scaled by the segment length).
struct GlmCurve
{
    std::vector<float> times;
    // One-component vectors rather than floats, because glm's hermite takes the type of its
    // parameter from the vector's value_type.
    std::vector<glm::vec1> values, inSlopes, outSlopes;

    explicit GlmCurve(const AnimationCurve& curve)
    {
        for (int k = 0; k < curve.GetKeyCount(); ++k)
        {
            const Keyframe& key = curve.GetKey(k);
            times.push_back(key.time);
            values.push_back(glm::vec1(key.value));
            inSlopes.push_back(glm::vec1(key.inSlope));
            outSlopes.push_back(glm::vec1(key.outSlope));
        }
    }

    // Needs at least one key, and times in ascending order for the binary search. Times outside
    // the keys hold the end values.
    float Evaluate(float t) const
    {
        t = glm::clamp(t, times.front(), times.back());
        // Finds the first key after t, so a time exactly on a key starts the next segment: t = 5
        // gives right 6, left 5 and s = 0. At t = 63 the search returns 64, which is cut to 63,
        // giving the last segment with s = 1.
        size_t right = std::upper_bound(times.begin(), times.end(), t) - times.begin();
        right = std::min(right, times.size() - 1);
        size_t left = right == 0 ? 0 : right - 1;
        float dx = times[right] - times[left];
        // With a single key left and right are both 0, so this returns its value instead of
        // dividing by zero.
        if (dx <= 0.0f)
            return values[left].x;
        float s = (t - times[left]) / dx;
        // Hermite tangents are measured over s from 0 to 1, but key slopes over time. Over a
        // segment 2 long, a slope of 3 becomes a tangent of 6.
        return glm::hermite(values[left], outSlopes[left] * dx, values[right], inSlopes[right] * dx, s).x;
    }
};

// Both sides must compute the same curve for the timing to mean anything.
bool PeerAgrees(const std::vector<float>& times)
{
    // These curves are separate from the one timed later, so the check leaves no cached segment in
    // the timed object.
    AnimationCurve curve = MakeCurve();
    GlmCurve peer(curve);
    for (float t : times)
    {
        if (std::fabs(curve.Evaluate(t) - peer.Evaluate(t)) > 1e-4f)
            return false;
    }
    return true;
}

// Expects at least kBatch times, as the loop indexes them without a bounds check.
void CurveEngine(benchmark::State& state, const std::vector<float>& times)
{
    if (!PeerAgrees(times))
    {
        state.SkipWithError("glm curve disagrees with the engine curve");
        return;
    }
    AnimationCurve curve = MakeCurve();
    std::vector<float> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = curve.Evaluate(times[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void CurveGlm(benchmark::State& state, const std::vector<float>& times)
{
    // The temporary engine curve may go away after this line, since GlmCurve copies its keys.
    GlmCurve curve(MakeCurve());
    std::vector<float> out(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = curve.Evaluate(times[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Both sides of a pair build their times from the same function, so they evaluate identical
// samples in the same order.
void BM_CurveAdvancing_Engine(benchmark::State& state) { CurveEngine(state, AdvancingTimes()); }
void BM_CurveAdvancing_Glm(benchmark::State& state) { CurveGlm(state, AdvancingTimes()); }
void BM_CurveRandom_Engine(benchmark::State& state) { CurveEngine(state, RandomTimes()); }
void BM_CurveRandom_Glm(benchmark::State& state) { CurveGlm(state, RandomTimes()); }
BENCHMARK(BM_CurveAdvancing_Engine);
BENCHMARK(BM_CurveAdvancing_Glm);
BENCHMARK(BM_CurveRandom_Engine);
BENCHMARK(BM_CurveRandom_Glm);
}
