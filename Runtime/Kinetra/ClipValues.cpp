/*
 * Turns the flat curve samples of a clip into typed values (positions, rotations, scales, floats,
 * integers) and moves such values to and from skeleton poses. Binding tables give each value its
 * first curve, with -1 for an unbound value; rotations come from four quaternion curves or from
 * three Euler curves. FindClipCurveRuns finds stretches where values and curves advance together,
 * and the sampling paths use those runs to work in blocks. Samples are either written with
 * defaults filled in, added with a weight while tracking which values were touched, or added
 * densely when everything is bound. The last functions copy values between bindings and a pose,
 * for a whole skeleton or for one parent chain.
 */
#include "Runtime/Kinetra/ClipValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
namespace
{
// Lane signs per rotation order: the first set goes with the cosine of the half y angle, the
// second with its sine. EulerToQuaternion uses one formula for all orders, and these signs are the
// only difference between them.
const EulerRotationOrder kEulerOrders[kEulerRotationOrderCount] = {
    {MakeFloat4(1, 1, 1, 1), MakeFloat4(-1, 1, -1, 1)},  {MakeFloat4(1, 1, 1, 1), MakeFloat4(1, 1, -1, -1)},
    {MakeFloat4(1, -1, 1, 1), MakeFloat4(-1, 1, 1, 1)},  {MakeFloat4(1, 1, 1, 1), MakeFloat4(-1, 1, 1, -1)},
    {MakeFloat4(1, -1, 1, 1), MakeFloat4(1, 1, -1, 1)},  {MakeFloat4(1, -1, 1, 1), MakeFloat4(1, 1, 1, -1)},
};

constexpr float kPi = 3.14159265358979f;

// p(u) = u (76.03546 u^4 - 41.283184 u^2 + 6.2831855): sin(2 pi u) on [-0.25, 0.25].
float TurnPolynomial(float u)
{
    const float u2 = u * u;
    // Evaluated in u squared, so the result is odd in u. At the upper end, u = 0.25, the bracket
    // comes to about 4 and the result to 1, as a quarter turn should. Outside the stated range the
    // polynomial no longer follows the sine, so callers must fold their angle first.
    return u * ((76.03546f * u2 - 41.283184f) * u2 + 6.2831855f);
}

float4 Vector3(const float* s, int32_t c, float w)
{
    // Reads three neighbouring curves from c on. The caller supplies the fourth lane, 0 for
    // positions and 1 for scales throughout this code.
    return MakeFloat4(s[c], s[c + 1], s[c + 2], w);
}

float4 DeltaStart3(const ValueDelta* d, int32_t c, float w)
{
    return MakeFloat4(d[c].m_Start, d[c + 1].m_Start, d[c + 2].m_Start, w);
}

float4 DeltaStop3(const ValueDelta* d, int32_t c, float w)
{
    return MakeFloat4(d[c].m_Stop, d[c + 1].m_Stop, d[c + 2].m_Stop, w);
}

// The stored start, stop and reference values of a clip, bounds-checked:
// a value whose curves lie past the stored deltas is skipped, one past the
// reference pose takes its start value.
struct ClipDeltaSource
{
    // A null array is given a count of 0 by ClipDeltaValues, so the two checks below also keep
    // null pointers from being read.
    const ValueDelta* d;
    uint32_t dCount;
    const float* r;
    uint32_t rCount;

    // The sign is tested before the cast, so an unbound curve (-1) is refused here as well. With
    // 10 deltas, three curves from 7 fit (7 + 3 = 10) and three from 8 do not.
    bool HasDeltas(int32_t c, int32_t n) const { return c >= 0 && uint32_t(c) + uint32_t(n) <= dCount; }
    bool HasReference(int32_t c, int32_t n) const { return c >= 0 && uint32_t(c) + uint32_t(n) <= rCount; }
};
}

const EulerRotationOrder& EulerRotationOrderEntry(int32_t order)
{
    // An order outside the table falls back to entry 0, so a bad stored order still yields a
    // rotation.
    return kEulerOrders[order >= 0 && order < kEulerRotationOrderCount ? order : 0];
}

void WholeTurnSinCos(float turns, float& sine, float& cosine)
{
    // Subtracting the nearest whole number leaves at most half a turn, and its absolute value is
    // enough because cosine is even. 0.25 minus that lies in [-0.25, 0.25], the polynomial's
    // range, and sin(2 pi (0.25 - x)) equals cos(2 pi x). For 1.125 turns the rest is 0.125, and
    // the result is about 0.7071.
    cosine = TurnPolynomial(0.25f - std::fabs(turns - std::nearbyint(turns)));
    // The sine is the cosine a quarter turn earlier, so the same folding serves both. For 1.125
    // turns, 0.875 lies 0.125 from the nearest whole turn, which again gives about 0.7071.
    const float shifted = turns - 0.25f;
    sine = TurnPolynomial(0.25f - std::fabs(shifted - std::nearbyint(shifted)));
}

float4 EulerToQuaternion(float xDegrees, float yDegrees, float zDegrees, int32_t order)
{
    // Half angles in radians, then in whole turns.
    const auto turns = [](float degrees) { return degrees * (kPi / 180.0f) * 0.5f / (2.0f * kPi); };
    float sx, cx, sy, cy, sz, cz;
    WholeTurnSinCos(turns(xDegrees), sx, cx);
    WholeTurnSinCos(turns(yDegrees), sy, cy);
    WholeTurnSinCos(turns(zDegrees), sz, cz);
    using V = math::vec4;
    const EulerRotationOrder& entry = EulerRotationOrderEntry(order);
    // The two vectors hold the sine and cosine products of x and z, and the y terms and order
    // signs are multiplied in below. For 90 degrees about x alone with order 0, sx and cx are
    // about 0.7071, cz and cy are 1 and the rest about 0, so the quaternion is about (0.7071, 0,
    // 0, 0.7071).
    const V first = V::Set(sx * cz, sx * sz, cx * sz, cx * cz);
    const V second = V::Set(cx * sz, cx * cz, sx * cz, sx * sz);
    const V q = V::Load(entry.h) * V::Splat(cy) * first + V::Load(entry.k) * V::Splat(sy) * second;
    float4 result;
    q.Store(result);
    return result;
}

uint32_t FindClipCurveRuns(const int16_t* index, uint32_t count, uint32_t stride, ClipCurveRun* out)
{
    // Without an index table there are no runs, and callers then go value by value.
    if (index == nullptr)
        return 0;
    // `out` needs room for up to count entries, because runs are written before it is known
    // whether they are worth keeping. Its contents mean nothing when 0 is returned.
    uint32_t runs = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // An unbound value belongs to no run and also ends the current one, since the next bound
        // value no longer follows on from it.
        if (index[i] < 0)
            continue;
        // Before the first run this refers to out[0], which has not been filled yet; the runs > 0
        // test below comes first so that it is not read.
        ClipCurveRun& last = out[runs > 0 ? runs - 1 : 0];
        // A value extends the run if it is the next value and its curve is the next one too. With
        // stride 4, indices 0, 4, 8, 12 form a single run of 4 values from curve 0.
        if (runs > 0 && last.m_Value + last.m_Count == i && last.m_Curve + last.m_Count * stride == uint32_t(index[i]))
            ++last.m_Count;
        else
            out[runs++] = ClipCurveRun{i, uint32_t(index[i]), 1};
    }
    // Short runs cost more as blocks than value by value.
    return runs != 0 && runs * 4 <= count ? runs : 0;
}

namespace
{
// Each run copied as a block, each value between runs (all of them without
// runs) through `single`, which handles defaults and Euler curves.
template<class T, class Single>
void CopyRuns(const ClipCurveRun* runs, uint32_t runCount, uint32_t runValueCount, uint32_t count, const float* samples, T* out,
              uint8_t* flags, Single single)
{
    // Runs found for another layout are not used.
    if (runValueCount != count)
        runCount = 0;
    // The first value not yet handled. Runs must come in ascending order without overlap, as
    // FindClipCurveRuns writes them, or values would be handled twice.
    uint32_t next = 0;
    // One pass more than there are runs: the last pass has no block and just handles the values
    // after the final run. With 8 values and one run of 4 from value 2, values 0 and 1 go singly,
    // 2 to 5 as a block, then 6 and 7 singly.
    for (uint32_t r = 0; r <= runCount; ++r)
    {
        const uint32_t start = r < runCount ? runs[r].m_Value : count;
        for (; next < start; ++next)
            single(next);
        if (r == runCount)
            break;
        // The block copy holds only if a value is exactly its curves laid side by side: one sample
        // for a float, four for a quaternion. Runs must have been found with the matching stride.
        std::memcpy(static_cast<void*>(out + start), samples + runs[r].m_Curve, runs[r].m_Count * sizeof(T));
        // Values in a run are bound, so they get the mark 1 directly, and the default mark is left
        // to `single`.
        std::memset(flags + start, 1, runs[r].m_Count);
        next = start + runs[r].m_Count;
    }
}
}

namespace
{
// One sampled value into the running sum, as the mixer's weighted add does it
// (a first touch starts from 0).
template<bool hemisphere>
inline void AddSampledVector(const float4& sample, float4& acc, float& sum, uint8_t& touched, const math::vec4& w)
{
    using V = math::vec4;
    // The old contents of acc and sum are ignored on a first touch, so the caller needs to clear
    // just the flags, not the sums.
    if (!touched)
    {
        (V::Zero() + V::Load(sample) * w).Store(acc);
        sum = 0.0f + w.x();
        touched = 1;
        return;
    }
    const V a = V::Load(acc);
    // q and -q are the same rotation, but adding them would cancel out. Rotations are therefore
    // brought to the running sum's side first; positions and scales are added as they are.
    const V x = hemisphere ? math::same_hemisphere(a, V::Load(sample)) : V::Load(sample);
    (a + x * w).Store(acc);
    // The weight sum is kept per value because inputs may bind different values, so each value can
    // end up with a different total.
    sum += w.x();
}
}

bool BlendAddCurveSamples(const float* samples, const ClipCurveBindingTables& tables, ValueArray& accumulator,
                          ValueArrayWeight& weightSums, ValueArrayMask& touched, float w)
{
    // Integer values have no weighted sum here. The check comes before any write, so after a false
    // return the accumulator, weights and flags are as they were.
    if (accumulator.m_IntCount != 0)
        return false;
    const math::vec4 wv = math::vec4::Splat(w);
    // Unbound values are left out entirely: neither their sum nor their weight nor their flag
    // changes, so a missing curve does not pull the result towards 0 or a default.
    const auto vectors = [&](uint32_t count, const int16_t* index, float4* acc, float* sums, uint8_t* flags, float lastLane) {
        if (index == nullptr)
            return;
        for (uint32_t i = 0; i < count; ++i)
            if (const int32_t c = index[i]; c != -1)
                AddSampledVector<false>(Vector3(samples, c, lastLane), acc[i], sums[i], flags[i], wv);
    };
    // The three arrays may differ in length, and the shortest one sets how many values are
    // visited, here and for the other kinds below.
    vectors(std::min({accumulator.m_PositionCount, weightSums.m_PositionCount, touched.m_PositionCount}),
            tables.m_PositionCurveIndex, accumulator.m_PositionValues.Get(), weightSums.m_PositionValues.Get(),
            touched.m_PositionValues.Get(), 0.0f);
    vectors(std::min({accumulator.m_ScaleCount, weightSums.m_ScaleCount, touched.m_ScaleCount}), tables.m_ScaleCurveIndex,
            accumulator.m_ScaleValues.Get(), weightSums.m_ScaleValues.Get(), touched.m_ScaleValues.Get(), 1.0f);
    {
        const uint32_t count = std::min({accumulator.m_QuaternionCount, weightSums.m_QuaternionCount, touched.m_QuaternionCount});
        float4* acc = accumulator.m_QuaternionValues.Get();
        float* sums = weightSums.m_QuaternionValues.Get();
        uint8_t* flags = touched.m_QuaternionValues.Get();
        for (uint32_t i = 0; i < count; ++i)
        {
            const int32_t q = tables.m_QuaternionCurveIndex != nullptr ? tables.m_QuaternionCurveIndex[i] : -1;
            const int32_t e = tables.m_EulerCurveIndex != nullptr ? tables.m_EulerCurveIndex[i] : -1;
            // Quaternion curves win if a value has both kinds bound. Euler samples are converted
            // first and then added as quaternions, so both kinds mix in one sum.
            if (q != -1)
                AddSampledVector<true>(MakeFloat4(samples[q], samples[q + 1], samples[q + 2], samples[q + 3]), acc[i], sums[i],
                                       flags[i], wv);
            else if (e != -1)
                AddSampledVector<true>(EulerToQuaternion(samples[e], samples[e + 1], samples[e + 2], tables.m_EulerRotationOrder[i]),
                                       acc[i], sums[i], flags[i], wv);
        }
    }
    {
        const uint32_t count = std::min({accumulator.m_FloatCount, weightSums.m_FloatCount, touched.m_FloatCount});
        float* acc = accumulator.m_FloatValues.Get();
        float* sums = weightSums.m_FloatValues.Get();
        uint8_t* flags = touched.m_FloatValues.Get();
        const int16_t* index = tables.m_FloatCurveIndex;
        const auto add = [&](uint32_t i, float sample) {
            // The same first-touch rule as AddSampledVector. The flag is set last, because both
            // lines above still need its old state.
            acc[i] = (flags[i] ? acc[i] : 0.0f) + sample * w;
            sums[i] = (flags[i] ? sums[i] : 0.0f) + w;
            flags[i] = 1;
        };
        // Runs count as valid only for the layout they were found for. Gaps between them need no
        // work, because a value left out of the runs by FindClipCurveRuns is unbound and would be
        // skipped anyway.
        if (tables.m_FloatRunCount != 0 && tables.m_FloatRunValueCount == count)
        {
            for (uint32_t r = 0; r < tables.m_FloatRunCount; ++r)
            {
                const ClipCurveRun& run = tables.m_FloatRuns[r];
                BlendAddFloatRun(run.m_Count, acc + run.m_Value, sums + run.m_Value, flags + run.m_Value, samples + run.m_Curve, w);
            }
        }
        else if (index != nullptr)
        {
            for (uint32_t i = 0; i < count; ++i)
                if (index[i] != -1)
                    add(i, samples[index[i]]);
        }
    }
    return true;
}

bool TablesBindEveryValue(const ClipCurveBindingTables& tables, uint32_t positions, uint32_t quaternions, uint32_t scales,
                          uint32_t floats)
{
    const auto all = [](const int16_t* index, uint32_t n) {
        // A kind without values passes even if its table is null.
        if (n == 0)
            return true;
        if (index == nullptr)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (index[i] == -1)
                return false;
        return true;
    };
    // A rotation counts as bound through either of its two tables, so these are checked together
    // and not with the lambda above.
    for (uint32_t i = 0; i < quaternions; ++i)
    {
        const bool quaternion = tables.m_QuaternionCurveIndex != nullptr && tables.m_QuaternionCurveIndex[i] != -1;
        const bool euler = tables.m_EulerCurveIndex != nullptr && tables.m_EulerCurveIndex[i] != -1;
        if (!quaternion && !euler)
            return false;
    }
    // True means that no value of the four kinds falls back to a default, which is what
    // DenseBlendAddCurveSamples relies on when it indexes without testing for -1.
    return all(tables.m_PositionCurveIndex, positions) && all(tables.m_ScaleCurveIndex, scales) &&
           all(tables.m_FloatCurveIndex, floats);
}

void DenseBlendAddCurveSamples(const float* samples, const ClipCurveBindingTables& tables, ValueArray& accumulator,
                               bool first, float w)
{
    // Expects each value to have a curve (see TablesBindEveryValue). With that given, one weight
    // sum and one `first` flag serve the whole accumulator in place of per-value arrays.
    const math::vec4 wv = math::vec4::Splat(w);
    // AddSampledVector's sum and flag stand for the dense sum's (kept by the caller).
    const auto add = [&](const float4& sample, float4& acc, bool hemisphere) {
        // Both locals are thrown away afterwards. `touched` only selects between starting from 0
        // and adding, and `sum` is there because the shared function wants one.
        float sum = 0.0f;
        uint8_t touched = first ? 0 : 1;
        if (hemisphere)
            AddSampledVector<true>(sample, acc, sum, touched, wv);
        else
            AddSampledVector<false>(sample, acc, sum, touched, wv);
    };
    float4* positions = accumulator.m_PositionValues.Get();
    for (uint32_t i = 0; i < accumulator.m_PositionCount; ++i)
        add(Vector3(samples, tables.m_PositionCurveIndex[i], 0.0f), positions[i], false);
    float4* scales = accumulator.m_ScaleValues.Get();
    for (uint32_t i = 0; i < accumulator.m_ScaleCount; ++i)
        add(Vector3(samples, tables.m_ScaleCurveIndex[i], 1.0f), scales[i], false);
    float4* rotations = accumulator.m_QuaternionValues.Get();
    for (uint32_t i = 0; i < accumulator.m_QuaternionCount; ++i)
    {
        const int32_t q = tables.m_QuaternionCurveIndex != nullptr ? tables.m_QuaternionCurveIndex[i] : -1;
        if (q != -1)
            add(MakeFloat4(samples[q], samples[q + 1], samples[q + 2], samples[q + 3]), rotations[i], true);
        else
        {
            // No test for -1: with everything bound, a value without quaternion curves must have
            // Euler curves.
            const int32_t e = tables.m_EulerCurveIndex[i];
            add(EulerToQuaternion(samples[e], samples[e + 1], samples[e + 2], tables.m_EulerRotationOrder[i]), rotations[i],
                true);
        }
    }
    const uint32_t count = accumulator.m_FloatCount;
    float* acc = accumulator.m_FloatValues.Get();
    // With each float bound, the runs together cover the whole array, so no pass over the gaps is
    // needed.
    if (tables.m_FloatRunCount != 0 && tables.m_FloatRunValueCount == count)
    {
        for (uint32_t r = 0; r < tables.m_FloatRunCount; ++r)
        {
            const ClipCurveRun& run = tables.m_FloatRuns[r];
            DenseAddFloatRun(run.m_Count, acc + run.m_Value, samples + run.m_Curve, w, first);
        }
    }
    else
    {
        // The slower path for scattered curves or runs found for another layout. It computes the
        // same sums one value at a time.
        for (uint32_t i = 0; i < count; ++i)
            acc[i] = (first ? 0.0f : acc[i]) + samples[tables.m_FloatCurveIndex[i]] * w;
    }
}

void CurveSamplesToValues(const ValueArray& defaults, const float* samples, const ClipCurveBindingTables& tables,
                          uint32_t integerStride, ValueArray& values, ValueArrayMask& mask, uint8_t defaultMark)
{
    // Positions and scales: three curves, the fourth lane w.
    const auto vectors = [&](uint32_t count, const int16_t* index, const float4* fallback, float4* out,
                             uint8_t* flags, float w) {
        for (uint32_t i = 0; i < count; ++i)
        {
            // A missing table is treated like a table full of -1, so all values of that kind take
            // their default.
            const int32_t c = index != nullptr ? index[i] : -1;
            out[i] = c == -1 ? fallback[i] : Vector3(samples, c, w);
            // The mask tells sampled values (1) from defaulted ones, which get whatever mark the
            // caller chose.
            flags[i] = c == -1 ? defaultMark : 1;
        }
    };
    vectors(values.m_PositionCount, tables.m_PositionCurveIndex, defaults.m_PositionValues.Get(),
            values.m_PositionValues.Get(), mask.m_PositionValues.Get(), 0.0f);
    vectors(values.m_ScaleCount, tables.m_ScaleCurveIndex, defaults.m_ScaleValues.Get(), values.m_ScaleValues.Get(),
            mask.m_ScaleValues.Get(), 1.0f);
    {
        float4* out = values.m_QuaternionValues.Get();
        uint8_t* flags = mask.m_QuaternionValues.Get();
        const float4* fallback = defaults.m_QuaternionValues.Get();
        const auto single = [&](uint32_t i) {
            const int32_t q = tables.m_QuaternionCurveIndex != nullptr ? tables.m_QuaternionCurveIndex[i] : -1;
            const int32_t e = tables.m_EulerCurveIndex != nullptr ? tables.m_EulerCurveIndex[i] : -1;
            if (q != -1)
                out[i] = MakeFloat4(samples[q], samples[q + 1], samples[q + 2], samples[q + 3]);
            else if (e != -1)
                out[i] = EulerToQuaternion(samples[e], samples[e + 1], samples[e + 2], tables.m_EulerRotationOrder[i]);
            else
                out[i] = fallback[i];
            // Marked as default only when neither kind of curve is bound.
            flags[i] = q == -1 && e == -1 ? defaultMark : 1;
        };
        // Runs cover rotations with quaternion curves, each copied as four floats. Euler and
        // unbound rotations lie between the runs and reach `single`.
        CopyRuns(tables.m_QuaternionRuns, tables.m_QuaternionRunCount, tables.m_QuaternionRunValueCount,
                 values.m_QuaternionCount, samples, out, flags, single);
    }
    {
        // Plain pointers: stores through the self-relative ones would reload them every value.
        float* out = values.m_FloatValues.Get();
        uint8_t* flags = mask.m_FloatValues.Get();
        const float* fallback = defaults.m_FloatValues.Get();
        const int16_t* index = tables.m_FloatCurveIndex;
        const auto single = [&](uint32_t i) {
            const int32_t c = index != nullptr ? index[i] : -1;
            out[i] = c == -1 ? fallback[i] : samples[c];
            flags[i] = c == -1 ? defaultMark : 1;
        };
        CopyRuns(tables.m_FloatRuns, tables.m_FloatRunCount, tables.m_FloatRunValueCount, values.m_FloatCount, samples, out,
                 flags, single);
    }
    // Counted across the loop and logged once at the end, so a clip with many bad samples gives
    // one message per call.
    uint32_t outside = 0;
    for (uint32_t i = 0; i < values.m_IntCount; ++i)
    {
        const int32_t c = tables.m_IntegerCurveIndex != nullptr ? tables.m_IntegerCurveIndex[i] : -1;
        bool sampled = false;
        if (c != -1)
        {
            // An integer curve does not hold the value itself but a position in the clip's table,
            // stored as a float.
            const float sample = samples[c];
            // Negative, NaN or past the table: not an entry.
            if (sample >= 0.0f && double(sample) < double(tables.m_IntegerValueCount) &&
                tables.m_IntegerValueTable != nullptr)
            {
                // The fraction is dropped, so a sample of 2.7 picks entry 2.
                const uint32_t n = uint32_t(sample);
                int32_t entry;
                // integerStride is the distance in bytes between entries, and the first four bytes
                // of an entry are read. With a stride of 8, entry 2 is read from byte 16. Copying
                // the bytes works whatever the table's alignment.
                std::memcpy(&entry, static_cast<const uint8_t*>(tables.m_IntegerValueTable) + size_t(n) * integerStride,
                            sizeof entry);
                values.m_IntValues[i] = entry;
                sampled = true;
            }
            else
            {
                ++outside;
            }
        }
        if (!sampled)
            values.m_IntValues[i] = defaults.m_IntValues[i];
        // A sample outside the table is marked like an unbound value, matching the default stored
        // for it.
        mask.m_IntValues[i] = sampled ? 1 : defaultMark;
    }
    if (outside != 0)
        ErrorStringFormat("Animation clip sampling: %u object reference sample(s) lie outside the clip's %u "
                          "reference(s); their values keep the default",
                          outside, tables.m_IntegerValueCount);
}

void ClipDeltaValues(const ClipMuscleConstant& constant, const ClipCurveBindingTables& tables,
                     const ValueArrayMask& mask, ValueArray& startValues, ValueArray& stopValues,
                     ValueArray& referenceValues)
{
    // A null array gets a count of 0 whatever count the clip stores, which makes the range checks
    // refuse it.
    const ClipDeltaSource src{constant.m_ValueArrayDelta.Get(), constant.m_ValueArrayDelta.IsNull()
                                                                     ? 0u
                                                                     : constant.m_ValueArrayDeltaCount,
                              constant.m_ValueArrayReferencePose.Get(),
                              constant.m_ValueArrayReferencePose.IsNull() ? 0u
                                                                          : constant.m_ValueArrayReferencePoseCount};
    // A three-curve vector kind (positions, scales: w is the fourth lane).
    const auto vectors = [&](uint32_t count, const int16_t* index, const uint8_t* flags, float4* start, float4* stop,
                             float4* reference, float w) {
        for (uint32_t i = 0; i < count; ++i)
        {
            const int32_t c = index != nullptr ? index[i] : -1;
            // Values masked out, unbound or beyond the stored deltas are left untouched in all
            // three outputs, so the caller must have put something meaningful there beforehand.
            if (flags[i] == 0 || !src.HasDeltas(c, 3))
                continue;
            start[i] = DeltaStart3(src.d, c, w);
            stop[i] = DeltaStop3(src.d, c, w);
            // Without a stored reference the start value is used, so the difference between start
            // and reference is 0 for that value.
            reference[i] = src.HasReference(c, 3) ? Vector3(src.r, c, w) : start[i];
        }
    };
    vectors(startValues.m_PositionCount, tables.m_PositionCurveIndex, mask.m_PositionValues.Get(),
            startValues.m_PositionValues.Get(), stopValues.m_PositionValues.Get(),
            referenceValues.m_PositionValues.Get(), 0.0f);
    vectors(startValues.m_ScaleCount, tables.m_ScaleCurveIndex, mask.m_ScaleValues.Get(),
            startValues.m_ScaleValues.Get(), stopValues.m_ScaleValues.Get(), referenceValues.m_ScaleValues.Get(), 1.0f);

    // The start array sets the count for each kind; the stop and reference arrays and the mask are
    // indexed with it and must be at least as long.
    for (uint32_t i = 0; i < startValues.m_QuaternionCount; ++i)
    {
        if (mask.m_QuaternionValues[i] == 0)
            continue;
        const int32_t q = tables.m_QuaternionCurveIndex != nullptr ? tables.m_QuaternionCurveIndex[i] : -1;
        const int32_t e = tables.m_EulerCurveIndex != nullptr ? tables.m_EulerCurveIndex[i] : -1;
        if (q != -1)
        {
            // A quaternion needs four deltas, an Euler rotation further down three.
            if (!src.HasDeltas(q, 4))
                continue;
            const ValueDelta* d = src.d + q;
            startValues.m_QuaternionValues[i] = MakeFloat4(d[0].m_Start, d[1].m_Start, d[2].m_Start, d[3].m_Start);
            stopValues.m_QuaternionValues[i] = MakeFloat4(d[0].m_Stop, d[1].m_Stop, d[2].m_Stop, d[3].m_Stop);
            referenceValues.m_QuaternionValues[i] = src.HasReference(q, 4)
                ? MakeFloat4(src.r[q], src.r[q + 1], src.r[q + 2], src.r[q + 3])
                : startValues.m_QuaternionValues[i];
        }
        else if (e != -1)
        {
            if (!src.HasDeltas(e, 3))
                continue;
            const int32_t order = tables.m_EulerRotationOrder[i];
            const ValueDelta* d = src.d + e;
            // Start, stop and reference are each converted with the value's own rotation order, so
            // the outputs hold quaternions whichever kind of curve was stored.
            startValues.m_QuaternionValues[i] = EulerToQuaternion(d[0].m_Start, d[1].m_Start, d[2].m_Start, order);
            stopValues.m_QuaternionValues[i] = EulerToQuaternion(d[0].m_Stop, d[1].m_Stop, d[2].m_Stop, order);
            referenceValues.m_QuaternionValues[i] = src.HasReference(e, 3)
                ? EulerToQuaternion(src.r[e], src.r[e + 1], src.r[e + 2], order)
                : startValues.m_QuaternionValues[i];
        }
    }
    for (uint32_t i = 0; i < startValues.m_FloatCount; ++i)
    {
        const int32_t c = tables.m_FloatCurveIndex != nullptr ? tables.m_FloatCurveIndex[i] : -1;
        // An unbound float has c = -1, which HasDeltas refuses, so it needs no test of its own.
        if (mask.m_FloatValues[i] == 0 || !src.HasDeltas(c, 1))
            continue;
        startValues.m_FloatValues[i] = src.d[c].m_Start;
        stopValues.m_FloatValues[i] = src.d[c].m_Stop;
        referenceValues.m_FloatValues[i] = src.HasReference(c, 1) ? src.r[c] : src.d[c].m_Start;
    }
}

void DefaultPoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings,
                         ValueArray& values)
{
    // Bindings and pose are both indexed by skeleton node, so each needs an entry for all m_Count
    // nodes.
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
    {
        const TransformValueBinding& b = bindings[i];
        const xform& x = pose.m_X[i];
        // A node may have any of its three parts bound. An unbound part has no slot among the
        // values and is left out.
        if (b.m_PositionIndex != TransformValueBinding::kNone)
            values.m_PositionValues[b.m_PositionIndex] = x.t;
        if (b.m_QuaternionIndex != TransformValueBinding::kNone)
            values.m_QuaternionValues[b.m_QuaternionIndex] = x.q;
        if (b.m_ScaleIndex != TransformValueBinding::kNone)
            values.m_ScaleValues[b.m_ScaleIndex] = x.s;
    }
}

void ValuesToPoseChain(const Skeleton& chain, const SkeletonPose& defaultPose, const ValueArray& values,
                       const TransformValueBinding* bindings, const int32_t* nodeMap, SkeletonPose& pose, int32_t node,
                       int32_t stop)
{
    // The end of the chain: above the root, or at `stop`, which is itself not written. A `stop` of
    // -1 therefore covers the whole chain up to and including the root.
    if (node < 0 || node == stop)
        return;
    // Parents are handled before their children. For a chain 5, 3, 1, 0 with stop 1, node 3 is
    // written first and then node 5. The depth of the recursion equals the number of nodes on the
    // way.
    ValuesToPoseChain(chain, defaultPose, values, bindings, nodeMap, pose, chain.m_Node[node].m_ParentId, stop);
    // Two index spaces meet here: `node` addresses the chain and its pose, while the mapped index
    // addresses the bindings and the default pose.
    const int32_t a = nodeMap[node];
    // A node without a counterpart keeps what the pose already holds; its ancestors have been
    // written by the call above.
    if (a < 0)
        return;
    const TransformValueBinding& b = bindings[a];
    const xform& fallback = defaultPose.m_X[a];
    xform& x = pose.m_X[node];
    // Unlike in the reverse direction, unbound parts are written too, from the default pose, so a
    // mapped node is fully set afterwards.
    x.t = b.m_PositionIndex != TransformValueBinding::kNone ? values.m_PositionValues[b.m_PositionIndex] : fallback.t;
    x.q = b.m_QuaternionIndex != TransformValueBinding::kNone ? values.m_QuaternionValues[b.m_QuaternionIndex]
                                                              : fallback.q;
    x.s = b.m_ScaleIndex != TransformValueBinding::kNone ? values.m_ScaleValues[b.m_ScaleIndex] : fallback.s;
}

void PoseChainToValues(const Skeleton& chain, const SkeletonPose& pose, const TransformValueBinding* bindings,
                       const int32_t* nodeMap, ValueArray& values, int32_t node, int32_t stop)
{
    // Walks the same nodes in the same order as ValuesToPoseChain, so the two can be used as a
    // pair around an edit of the chain.
    if (node < 0 || node == stop)
        return;
    PoseChainToValues(chain, pose, bindings, nodeMap, values, chain.m_Node[node].m_ParentId, stop);
    // Should two nodes map to the same index, the one further down the chain is written later and
    // its values remain.
    const int32_t a = nodeMap[node];
    if (a < 0)
        return;
    const TransformValueBinding& b = bindings[a];
    const xform& x = pose.m_X[node];
    // Parts without a slot are dropped, so a change to them in the pose does not reach the values.
    if (b.m_PositionIndex != TransformValueBinding::kNone)
        values.m_PositionValues[b.m_PositionIndex] = x.t;
    if (b.m_QuaternionIndex != TransformValueBinding::kNone)
        values.m_QuaternionValues[b.m_QuaternionIndex] = x.q;
    if (b.m_ScaleIndex != TransformValueBinding::kNone)
        values.m_ScaleValues[b.m_ScaleIndex] = x.s;
}
}
