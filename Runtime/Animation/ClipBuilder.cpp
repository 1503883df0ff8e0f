/*
 * Collects animation curves as keys, evenly spaced samples or constants and bakes them into one
 * clip constant in allocator memory. The add methods return a handle of group and position,
 * because the final curve index is known only when all curves are in; Build resolves the handles
 * and fills the stream, the dense table and the constants. It then samples the finished clip for
 * its start and stop values. Build leaves the builder unchanged, and its result must go to
 * DestroyBuiltClip with the same allocator.
 */
#include "Runtime/Animation/ClipBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Utilities/Hashes.h"

namespace kinetra
{
namespace
{
// Coefficients of a*t^3 + b*t^2 + c*t + d, with t counted from the key's own time. The zero
// defaults with only d set hold a constant value.
struct Cubic
{
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

// The Hermite segment from k0 to k1 as a cubic in (t - k0.time).
Cubic HermiteSegment(const ClipBuilderKey& k0, const ClipBuilderKey& k1)
{
    Cubic cubic;
    cubic.d = k0.value;
    const double dt = double(k1.time) - double(k0.time);
    // Catches infinite and NaN slopes, and keys that share a time or run backwards, which would
    // otherwise divide by zero or give a segment of negative length.
    if (!std::isfinite(k0.outSlope) || !std::isfinite(k1.inSlope) || !(dt > 0.0))
        return cubic; // a step: hold k0's value
    const double m0 = k0.outSlope, m1 = k1.inSlope;
    // What is left of the climb after following the first slope. Keys (0, 0) and (2, 4) with flat
    // slopes give rise 4, a = -8 / 8 = -1 and b = 12 / 4 = 3; at t = 2 that is -8 + 12 = 4, the
    // second key's value.
    const double rise = double(k1.value) - double(k0.value) - m0 * dt;
    cubic.c = float(m0);
    cubic.a = float(((m1 - m0) * dt - 2.0 * rise) / (dt * dt * dt));
    cubic.b = float((3.0 * rise - (m1 - m0) * dt) / (dt * dt));
    return cubic;
}

// One key of one curve on its way into the stream; its cubic applies from this time until the
// curve's next key.
struct StreamKey
{
    float time;
    uint32_t curve;
    Cubic cubic;
};

// Zero-filled memory, or null for a count of 0, so callers must expect null. T must be a type for
// which all-zero bytes are a valid value.
template<class T>
T* AllocateArray(memory::Allocator& allocator, size_t count, size_t alignment)
{
    if (count == 0)
        return nullptr;
    T* p = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignment));
    std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
    return p;
}

void AppendWord(std::vector<uint32_t>& words, uint32_t u) { words.push_back(u); }
void AppendWord(std::vector<uint32_t>& words, float f)
{
    uint32_t u;
    // Copies the bits instead of converting the number: 1.0f is stored as 0x3F800000, not as 1.
    std::memcpy(&u, &f, sizeof u);
    words.push_back(u);
}
}

ClipCurveHandle ClipBuilder::AddStreamedCurve(std::vector<ClipBuilderKey> keys)
{
    // Gives an empty curve one default key, so that every streamed curve appears in the stream at
    // least once.
    if (keys.empty())
        keys.push_back(ClipBuilderKey());
    m_Streamed.push_back(std::move(keys));
    return {ClipCurveGroup::kStreamed, uint32_t(m_Streamed.size() - 1)};
}

ClipCurveHandle ClipBuilder::AddDenseCurve(std::vector<float> samples)
{
    m_Dense.push_back(std::move(samples));
    return {ClipCurveGroup::kDense, uint32_t(m_Dense.size() - 1)};
}

ClipCurveHandle ClipBuilder::AddConstantCurve(float value)
{
    m_Constants.push_back(value);
    return {ClipCurveGroup::kConstant, uint32_t(m_Constants.size() - 1)};
}

void ClipBuilder::SetDenseSampling(float sampleRate, float beginTime)
{
    m_SampleRate = sampleRate;
    m_BeginTime = beginTime;
}

void ClipBuilder::SetTimeRange(float startTime, float stopTime)
{
    m_StartTime = startTime;
    m_StopTime = stopTime;
}

bool ClipBuilder::SetHumanCurve(int32_t humanCurve, ClipCurveHandle curve)
{
    // Refusing the index here keeps the write to m_IndexArray in Build within bounds.
    if (humanCurve < 0 || humanCurve >= int32_t(ClipMuscleConstant::kIndexArrayCount))
        return false;
    m_HumanCurves.emplace_back(humanCurve, curve);
    return true;
}

bool ClipBuilder::SetHumanCurve(const char* name, ClipCurveHandle curve)
{
    // The name is looked up by its CRC32; if the lookup yields an index outside the array, the
    // overload returns false.
    const uint32_t id = CRC32Done(CRC32Feed(CRC32Begin(), name, std::strlen(name)));
    return SetHumanCurve(HumanCurveIndexFromId(id), curve);
}

// Curves are numbered streamed first, then dense, then constant. With 2 streamed and 3 dense
// curves, dense curve 1 is 3 and constant curve 0 is 5. A streamed curve added later shifts both,
// so an index is good only once adding is over.
uint32_t ClipBuilder::CurveIndex(ClipCurveHandle curve) const
{
    switch (curve.group)
    {
    case ClipCurveGroup::kStreamed:
        return curve.index;
    case ClipCurveGroup::kDense:
        return uint32_t(m_Streamed.size()) + curve.index;
    case ClipCurveGroup::kConstant:
        break;
    }
    return uint32_t(m_Streamed.size() + m_Dense.size()) + curve.index;
}

uint32_t ClipBuilder::CurveCount() const
{
    return uint32_t(m_Streamed.size() + m_Dense.size() + m_Constants.size());
}

ClipMuscleConstant* ClipBuilder::Build(memory::Allocator& allocator) const
{
    ClipMuscleConstant* constant = CreateClipMuscleConstant(allocator);
    Clip* clip = ::new (allocator.Allocate(sizeof(Clip), 16)) Clip();
    constant->m_Clip = clip;
    constant->m_StartTime = m_StartTime;
    constant->m_StopTime = m_StopTime;

    // Streamed: one key per curve key, grouped into frames by time.
    std::vector<StreamKey> keys;
    for (uint32_t curve = 0; curve < m_Streamed.size(); ++curve)
    {
        const std::vector<ClipBuilderKey>& curveKeys = m_Streamed[curve];
        for (size_t i = 0; i < curveKeys.size(); ++i)
        {
            Cubic cubic;
            cubic.d = curveKeys[i].value;
            // The last key has no segment after it, so its cubic keeps only d and the curve holds
            // that value.
            if (i + 1 < curveKeys.size())
                cubic = HermiteSegment(curveKeys[i], curveKeys[i + 1]);
            keys.push_back({curveKeys[i].time, curve, cubic});
        }
    }
    // Stable, so keys at the same time stay in curve order, and two keys of one curve at the same
    // time keep the order they were given in.
    std::stable_sort(keys.begin(), keys.end(), [](const StreamKey& x, const StreamKey& y) { return x.time < y.time; });
    std::vector<uint32_t> words;
    for (size_t first = 0; first < keys.size();)
    {
        size_t last = first;
        // Times are compared exactly: keys that differ by the smallest step land in separate
        // frames.
        while (last < keys.size() && keys[last].time == keys[first].time)
            ++last;
        // A frame is its time, its key count and five words per key. Two curves that both have a
        // key at time 0 make a first frame of 2 + 2 * 5 = 12 words.
        AppendWord(words, keys[first].time);
        AppendWord(words, uint32_t(last - first));
        for (size_t i = first; i < last; ++i)
        {
            AppendWord(words, keys[i].curve);
            AppendWord(words, keys[i].cubic.a);
            AppendWord(words, keys[i].cubic.b);
            AppendWord(words, keys[i].cubic.c);
            AppendWord(words, keys[i].cubic.d);
        }
        first = last;
    }
    if (!keys.empty())
    {
        // Terminating frame: later than any sampled time, so no seek passes it.
        AppendWord(words, std::numeric_limits<float>::max());
        AppendWord(words, 1u);
        // The closing frame still needs one complete key: it repeats the last key's curve with a
        // constant cubic at that key's value.
        AppendWord(words, keys.back().curve);
        for (int i = 0; i < 3; ++i)
            AppendWord(words, 0.0f);
        AppendWord(words, keys.back().cubic.d);
    }
    uint32_t* data = AllocateArray<uint32_t>(allocator, words.size(), 4);
    if (data != nullptr)
        std::memcpy(data, words.data(), sizeof(uint32_t) * words.size());
    clip->m_StreamedClip.data = data;
    // Counted in 32-bit words, not bytes.
    clip->m_StreamedClip.dataSize = uint32_t(words.size());
    clip->m_StreamedClip.curveCount = uint32_t(m_Streamed.size());

    // Dense: frame-major, every curve padded to the longest.
    size_t frames = 0;
    for (const std::vector<float>& samples : m_Dense)
        frames = std::max(frames, samples.size());
    const size_t denseCurves = m_Dense.size();
    // Dense curves that all lack samples still get one frame, filled with zeros below.
    if (denseCurves != 0 && frames == 0)
        frames = 1;
    float* dense = AllocateArray<float>(allocator, frames * denseCurves, 4);
    for (size_t c = 0; c < denseCurves; ++c)
    {
        const std::vector<float>& samples = m_Dense[c];
        // A shorter curve repeats its last sample: {1, 2} over four frames becomes 1, 2, 2, 2.
        // With two dense curves, frame 3 of curve 1 is at 3 * 2 + 1 = 7.
        for (size_t f = 0; f < frames; ++f)
            dense[f * denseCurves + c] = samples.empty() ? 0.0f : samples[std::min(f, samples.size() - 1)];
    }
    clip->m_DenseClip.m_FrameCount = int32_t(denseCurves != 0 ? frames : 0);
    clip->m_DenseClip.m_CurveCount = uint32_t(denseCurves);
    clip->m_DenseClip.m_SampleRate = m_SampleRate;
    clip->m_DenseClip.m_BeginTime = m_BeginTime;
    clip->m_DenseClip.m_SampleArraySize = uint32_t(frames * denseCurves);
    clip->m_DenseClip.m_SampleArray = dense;

    float* constants = AllocateArray<float>(allocator, m_Constants.size(), 4);
    if (constants != nullptr)
        std::memcpy(constants, m_Constants.data(), sizeof(float) * m_Constants.size());
    clip->m_ConstantClip.data = constants;
    clip->m_ConstantClip.dataSize = uint32_t(m_Constants.size());

    // Entries are applied in the order they were set, so a human curve set twice ends up with the
    // later handle.
    for (const auto& [humanCurve, curve] : m_HumanCurves)
        constant->m_IndexArray[humanCurve] = int32_t(CurveIndex(curve));

    // Start and stop values, sampled from the built clip itself.
    const uint32_t count = CurveCount();
    ValueDelta* deltas = AllocateArray<ValueDelta>(allocator, count, 4);
    if (count != 0)
    {
        // Possible only now that all three parts are in the clip, because the evaluation reads
        // them. This memory is scratch and not part of the result.
        ClipMemory* memory = CreateClipMemory(*clip, int32_t(count), allocator);
        for (uint32_t c = 0; c < count; ++c)
        {
            deltas[c].m_Start = EvaluateClipCurve(*clip, m_StartTime, *memory, c);
            deltas[c].m_Stop = EvaluateClipCurve(*clip, m_StopTime, *memory, c);
        }
        DestroyClipMemory(memory, allocator);
    }
    constant->m_ValueArrayDelta = deltas;
    constant->m_ValueArrayDeltaCount = count;
    return constant;
}

// Frees from the inside out, because the clip and the constant hold the pointers to the inner
// blocks. Null is accepted.
void DestroyBuiltClip(ClipMuscleConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    if (Clip* clip = constant->m_Clip.Get())
    {
        for (void* p : {static_cast<void*>(clip->m_StreamedClip.data.Get()),
                        static_cast<void*>(clip->m_DenseClip.m_SampleArray.Get()),
                        static_cast<void*>(clip->m_ConstantClip.data.Get())})
        {
            // Null where the group was empty and Build allocated no array.
            if (p != nullptr)
                allocator.Deallocate(p);
        }
        allocator.Deallocate(clip);
    }
    if (constant->m_ValueArrayDelta.Get() != nullptr)
        allocator.Deallocate(constant->m_ValueArrayDelta.Get());
    allocator.Deallocate(constant);
}
}
