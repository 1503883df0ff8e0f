/*
 * Samples one clip at a time by walking its streamed, dense and constant curve groups in that
 * order and handing each sample to a small sink object. The sink decides what happens to a sample
 * (store, weighted add, blend over a base, write into quaternions), so the evaluation loops exist
 * once and are instantiated per sink. The streamed group depends on state: StreamedClipSeek
 * replays keys into the cache held by ClipMemory, and evaluation then reads that cache. A
 * ClipMemory must therefore come from CreateClipMemory for the same clip, and evaluating through
 * it moves its cursor. The dense and constant groups are computed from the clip and the time
 * alone.
 */
#include "Runtime/Kinetra/ClipSampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Logging/LogAssert.h"

namespace kinetra
{
namespace
{
// A frame starts with its time (float) and its key count (uint32), and that many keys follow
// directly.
constexpr uint32_t kFrameHeaderBytes = 8;
// A key is a curve index (uint32) and the four coefficients a, b, c, d. A frame of 2 keys thus
// takes 8 + 2 * 20 = 48 bytes.
constexpr uint32_t kKeyBytes = 20;

const char* DisplayName(const ClipMemory& memory)
{
    return memory.m_Name[0] != '\0' ? memory.m_Name : "(unnamed clip)";
}

// True the first time a fault of this kind reaches this memory.
bool FirstReport(ClipMemory* memory, ClipFault fault)
{
    // Without a memory there is nowhere to remember the report, so the caller logs on each call.
    if (memory == nullptr)
        return true;
    if ((memory->m_ReportedFaults & fault) != 0)
        return false;
    // The bit is set by the query itself, so callers must test for the fault first and call this
    // second; otherwise a clean pass would use up the one report.
    memory->m_ReportedFaults |= fault;
    return true;
}

float ReadFloat(const uint8_t* p)
{
    float f;
    // Copying the bytes avoids reading a float through a pointer to another type, which the
    // aliasing rules forbid, and needs no alignment.
    std::memcpy(&f, p, sizeof f);
    return f;
}

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t u;
    std::memcpy(&u, p, sizeof u);
    return u;
}

float Cubic(const StreamedCacheKey& key, float time)
{
    // The polynomial runs in time since the key, not in clip time, so d is the value at the key
    // itself. With key time 1, a = b = 0, c = 3 and d = 2, time 1.5 gives 2 + 0.5 * 3 = 3.5. A
    // zeroed cache entry gives 0 at any finite time.
    const float dt = time - key.time;
    return key.d + dt * (key.c + dt * (key.b + dt * key.a));
}

bool DenseIsWellFormed(const DenseClip& clip)
{
    // No curves means nothing to read, so a missing sample array is fine here.
    if (clip.m_CurveCount == 0)
        return true;
    // The frame count is signed and must be known positive before it is widened to unsigned. The
    // product is taken in 64 bits so that a large frame and curve count cannot wrap to a small
    // number and pass. 30 frames of 5 curves need 150 samples.
    return clip.m_FrameCount > 0 && !clip.m_SampleArray.IsNull() &&
           uint64_t(clip.m_SampleArraySize) >= uint64_t(clip.m_FrameCount) * clip.m_CurveCount;
}

void ReportDense(const DenseClip& clip, ClipMemory* memory)
{
    if (FirstReport(memory, kClipFaultDenseSize))
        ErrorStringFormat("Animation clip '%s': its dense block holds %u sample(s) for %d frame(s) of %u curve(s); "
                          "those curves sample as 0",
                          memory != nullptr ? DisplayName(*memory) : "(unnamed clip)", clip.m_SampleArraySize,
                          clip.m_FrameCount, clip.m_CurveCount);
}

// The two frames around `time` and the fraction between them.
struct DenseFrames
{
    // Both pointers address the first curve of a frame's row; curve c of that frame is a[c] or
    // b[c].
    const float* a;
    const float* b;
    float u;
};

// Requires a clip that passed DenseIsWellFormed with at least one curve, since the pointers are
// formed without further checks. With 10 frames at 30 per second from time 0, time 0.05 gives f =
// 1.5: frames 1 and 2, fraction 0.5.
DenseFrames LocateDenseFrames(const DenseClip& clip, float time)
{
    const float f = (time - clip.m_BeginTime) * clip.m_SampleRate;
    float k = std::trunc(f);
    const float u = f - k;
    const float last = float(clip.m_FrameCount - 1);
    // Kept in float until clamped, so huge or NaN times convert safely.
    if (!(k >= -1.0f))
        k = -1.0f;
    // At or past the end both frames become the last one, so the difference between them is 0 and
    // a finite fraction has no effect. With 10 frames, f = 12.4 gives k = 9 and frame 9 twice.
    if (k > last)
        k = last;
    const int32_t ki = int32_t(k);
    const int32_t lastFrame = clip.m_FrameCount - 1;
    const int32_t frameA = std::clamp(ki, 0, lastFrame);
    // k = -1 stands for any time a whole frame or more before the start, and both frames are then
    // frame 0.
    const int32_t frameB = ki + 1 <= 0 ? 0 : std::min(ki + 1, lastFrame);
    const float* samples = clip.m_SampleArray.Get();
    // Samples are stored frame by frame, one value per curve, so a frame's row starts at frame *
    // curve count. The size_t cast keeps that product from wrapping in 32 bits.
    return {samples + size_t(frameA) * clip.m_CurveCount, samples + size_t(frameB) * clip.m_CurveCount, u};
}
}

uint32_t ClipCurveCount(const Clip& clip)
{
    // Counts each stored constant, while ClipSampleCount counts just the constants the memory was
    // bound for. Buffers sized with this one hold either.
    return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + clip.m_ConstantClip.dataSize;
}

uint32_t ClipCurveCount(const ClipMuscleConstant& constant)
{
    return constant.m_Clip.IsNull() ? 0 : ClipCurveCount(*constant.m_Clip);
}

ClipMemory* CreateClipMemory(const Clip& clip, int32_t boundCurveCount, memory::Allocator& allocator)
{
    // The memory and its cache are two separate allocations; DestroyClipMemory must get the same
    // allocator to release both.
    ClipMemory* memory = ::new (allocator.Allocate(sizeof(ClipMemory), 8)) ClipMemory();
    memory->m_CacheCount = clip.m_StreamedClip.curveCount;
    if (memory->m_CacheCount != 0)
    {
        const size_t bytes = sizeof(StreamedCacheKey) * memory->m_CacheCount;
        memory->m_Cache = static_cast<StreamedCacheKey*>(allocator.Allocate(bytes, 4));
        // Curves that have not met a key yet evaluate through these zeros and so sample as 0.
        std::memset(memory->m_Cache, 0, bytes);
    }
    // Any ordinary first time lies after minus infinity, so the first seek reads forward from
    // offset 0 without needing a special case.
    memory->m_LastTime = -std::numeric_limits<float>::infinity();
    memory->m_ReadOffset = 0;
    // A negative or oversized count would copy outside the constants and the output.
    const int64_t constants = int64_t(boundCurveCount) - clip.m_StreamedClip.curveCount - clip.m_DenseClip.m_CurveCount;
    // With 4 streamed and 3 dense curves, a bound count of 10 leaves 3 constants, while a bound
    // count of 5 gives -2, which becomes 0. The 64-bit difference lets the negative result show
    // instead of wrapping.
    memory->m_ConstantCount = uint32_t(std::clamp<int64_t>(constants, 0, clip.m_ConstantClip.dataSize));
    return memory;
}

void DestroyClipMemory(ClipMemory* memory, memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    // The cache goes first, because its pointer lives in the block released last.
    if (memory->m_Cache != nullptr)
        allocator.Deallocate(memory->m_Cache);
    memory->~ClipMemory();
    allocator.Deallocate(memory);
}

void SetClipMemoryName(ClipMemory& memory, const char* name)
{
    // A null name counts as an empty one, and one byte is kept back for the terminator. An empty
    // name makes DisplayName fall back to its placeholder.
    const size_t length = name != nullptr ? std::min(std::strlen(name), sizeof(memory.m_Name) - 1) : 0;
    std::memcpy(memory.m_Name, name != nullptr ? name : "", length);
    memory.m_Name[length] = '\0';
}

ClipOutput* CreateClipOutput(const Clip& clip, memory::Allocator& allocator)
{
    ClipOutput* output = ::new (allocator.Allocate(sizeof(ClipOutput), 8)) ClipOutput();
    // Sized for all stored constants, so EvaluateClip fits whatever constant count the memory
    // carries. Values past that count keep the zeros written here.
    const uint32_t count = ClipCurveCount(clip);
    if (count != 0)
    {
        output->m_Values = static_cast<float*>(allocator.Allocate(sizeof(float) * count, 4));
        std::memset(output->m_Values, 0, sizeof(float) * count);
    }
    return output;
}

void DestroyClipOutput(ClipOutput* output, memory::Allocator& allocator)
{
    if (output == nullptr)
        return;
    if (output->m_Values != nullptr)
        allocator.Deallocate(output->m_Values);
    allocator.Deallocate(output);
}

void StreamedClipSeek(const StreamedClip& clip, ClipMemory& memory, float time)
{
    // Repeated evaluations at one time cost a single comparison, which is what makes reading
    // several curves one by one affordable.
    if (time == memory.m_LastTime)
        return;
    // An earlier time replays; so does any time after a NaN one, which
    // compares with nothing.
    if (!(time >= memory.m_LastTime))
    {
        // Keys overwrite cache entries and are not kept, so going back means starting over from
        // the first frame. Old entries stay in the cache until the replay overwrites them.
        memory.m_LastTime = -std::numeric_limits<float>::infinity();
        memory.m_ReadOffset = 0;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(clip.data.Get());
    // The stream size is stored in 4-byte words. Null data gives an end of 0, so the loop below
    // does not run.
    const uint64_t end = data != nullptr ? uint64_t(clip.dataSize) * 4u : 0u;
    uint64_t offset = memory.m_ReadOffset;
    uint32_t badCurves = 0;
    bool truncated = false;
    while (offset + kFrameHeaderBytes <= end)
    {
        const uint8_t* frame = data + offset;
        const float frameTime = ReadFloat(frame);
        // Frames are in time order, so the first later one ends the walk, and the offset stays on
        // it for the next seek. Written negated so that a NaN on either side also stops.
        if (!(frameTime <= time))
            break;
        const uint64_t keyCount = ReadU32(frame + 4);
        // How many whole keys fit before the end. With 60 bytes left the header takes 8, and 52 /
        // 20 allows 2 keys, so a frame claiming 3 is cut to 2. The subtraction cannot wrap, as the
        // loop condition has already made room for the header.
        const uint64_t available = (end - offset - kFrameHeaderBytes) / kKeyBytes;
        const uint64_t applied = std::min(keyCount, available);
        const uint8_t* key = frame + kFrameHeaderBytes;
        for (uint64_t i = 0; i < applied; ++i, key += kKeyBytes)
        {
            const uint32_t curve = ReadU32(key);
            // The index comes from the stream and addresses the cache, so it is checked for each
            // key. A bad key is passed over and the rest of its frame still applies.
            if (curve >= memory.m_CacheCount)
            {
                ++badCurves;
                continue;
            }
            StreamedCacheKey& entry = memory.m_Cache[curve];
            entry.time = frameTime;
            // Fills a, b, c and d in one copy, relying on the four floats lying next to each other
            // in both the stream and the entry.
            std::memcpy(&entry.a, key + 4, 4 * sizeof(float));
        }
        if (applied < keyCount)
        {
            truncated = true;
            // The start of a next frame cannot be found after a cut one, so the cursor moves to
            // the end and later forward seeks read nothing more.
            offset = end;
            break;
        }
        offset += kFrameHeaderBytes + kKeyBytes * keyCount;
    }
    // A stream without its terminating frame ends at the end of its words.
    memory.m_ReadOffset = uint32_t(std::min(offset, end));
    memory.m_LastTime = time;
    // Bad keys are counted over the whole seek and reported after it, so one message covers them
    // and the loop does no logging.
    if (badCurves != 0 && FirstReport(&memory, kClipFaultCurveIndex))
        ErrorStringFormat("Animation clip '%s': skipped %u streamed key(s) whose curve index lies at or past its %u "
                          "streamed curve(s)",
                          DisplayName(memory), badCurves, memory.m_CacheCount);
    if (truncated && FirstReport(&memory, kClipFaultTruncated))
        ErrorStringFormat("Animation clip '%s': a streamed frame runs past the %u data word(s); the stream stops there",
                          DisplayName(memory), clip.dataSize);
}

namespace
{
// Where the samples go: stored as they are, or added with a weight into a
// dense sum (as DenseAddFloatRun adds them, value by value).
struct StoreSamples
{
    float* out;
    // A sink takes samples either four at a time (Group) or singly (One). The index is relative to
    // the start of the clip group, because the pointers were already moved there when the sink was
    // made.
    void Group(uint32_t i, const float* lanes) const { std::memcpy(out + i, lanes, 4 * sizeof(float)); }
    void One(uint32_t i, float sample) const { out[i] = sample; }
};

struct AddSamples
{
    float* acc;
    float w;
    bool first;
    void Group(uint32_t i, const float* lanes) const
    {
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
        // On the first input the mask clears the old sum. Multiplying it by 0 would not do, since
        // a NaN or infinity left in an uninitialised buffer would survive as NaN.
        const __m128 keep = first ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_and_ps(keep, _mm_loadu_ps(acc + i)), _mm_mul_ps(_mm_loadu_ps(lanes), _mm_set1_ps(w))));
#else
        for (uint32_t k = 0; k < 4; ++k)
            One(i + k, lanes[k]);
#endif
    }
    void One(uint32_t i, float sample) const { acc[i] = (first ? 0.0f : acc[i]) + sample * w; }
};

// AddSamples after another input's add of the same values (before, with
// its own weight and first flag), both in one pass.
struct AddSamplesAfter
{
    // With first set, before = 2 at weight 0.25 and a sample of 4 at weight 0.75 give 0 + 0.5 + 3
    // = 3.5.
    float* acc;
    const float* before;
    float beforeWeight;
    bool first;
    float w;
    void Group(uint32_t i, const float* lanes) const
    {
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
        const __m128 keep = first ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
        // The earlier input is added before the new one, the order two separate passes would use,
        // so float rounding comes out the same.
        const __m128 sum = _mm_add_ps(_mm_and_ps(keep, _mm_loadu_ps(acc + i)),
                                      _mm_mul_ps(_mm_loadu_ps(before + i), _mm_set1_ps(beforeWeight)));
        _mm_storeu_ps(acc + i, _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(lanes), _mm_set1_ps(w))));
#else
        for (uint32_t k = 0; k < 4; ++k)
            One(i + k, lanes[k]);
#endif
    }
    void One(uint32_t i, float sample) const
    {
        const float sum = (first ? 0.0f : acc[i]) + before[i] * beforeWeight;
        acc[i] = sum + sample * w;
    }
};

// The four-lane loop reads (time, a, b, c) of a key as one row.
static_assert(sizeof(StreamedCacheKey) == 5 * sizeof(float) && offsetof(StreamedCacheKey, c) == 3 * sizeof(float));

template<class Sink>
void StreamedClipEvaluateInto(const StreamedClip& clip, ClipMemory& memory, float time, const Sink& sink)
{
    StreamedClipSeek(clip, memory, time);
    // Bounds the cache reads even if the memory was made for fewer curves than the clip has.
    const uint32_t count = std::min(clip.curveCount, memory.m_CacheCount);
    const StreamedCacheKey* cache = memory.m_Cache;
    using V = math::vec4;
    const V t = V::Splat(time);
    uint32_t i = 0;
    // Six curves go through one block of four and then two single ones, so a sink must give the
    // same result through either path.
    for (; i + 4 <= count; i += 4)
    {
        const StreamedCacheKey* k = cache + i;
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
        // Each key's (time, a, b, c) is one row; four rows turned into columns
        // cost fewer moves than gathering every lane.
        __m128 r0 = _mm_loadu_ps(&k[0].time), r1 = _mm_loadu_ps(&k[1].time);
        __m128 r2 = _mm_loadu_ps(&k[2].time), r3 = _mm_loadu_ps(&k[3].time);
        // After the transpose the rows hold the four times, then the four a, b and c values. d is
        // the fifth float of a key, outside the loaded row, so it is gathered lane by lane below.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const V keyTime{r0}, a{r1}, b{r2}, c{r3};
#else
        const V keyTime = V::Set(k[0].time, k[1].time, k[2].time, k[3].time);
        const V a = V::Set(k[0].a, k[1].a, k[2].a, k[3].a);
        const V b = V::Set(k[0].b, k[1].b, k[2].b, k[3].b);
        const V c = V::Set(k[0].c, k[1].c, k[2].c, k[3].c);
#endif
        const V d = V::Set(k[0].d, k[1].d, k[2].d, k[3].d);
        const V dt = t - keyTime;
        alignas(16) float lanes[4];
        (d + dt * (c + dt * (b + dt * a))).Store(lanes);
        sink.Group(i, lanes);
    }
    for (; i < count; ++i)
        sink.One(i, Cubic(cache[i], time));
    // Curves without a cache entry are still sent, as 0, so that the sink touches each index of
    // the group.
    for (; i < clip.curveCount; ++i)
        sink.One(i, 0.0f);
}

template<class Sink>
void DenseClipEvaluateInto(const DenseClip& clip, float time, const Sink& sink, ClipMemory* memory)
{
    const uint32_t count = clip.m_CurveCount;
    if (count == 0)
        return;
    if (!DenseIsWellFormed(clip))
    {
        ReportDense(clip, memory);
        // The zeros go through the sink and are not skipped: a first weighted add must still
        // overwrite the old sum, and a blend must still take its share of the base.
        for (uint32_t c = 0; c < count; ++c)
            sink.One(c, 0.0f);
        return;
    }
    const DenseFrames frames = LocateDenseFrames(clip, time);
    using V = math::vec4;
    const V u = V::Splat(frames.u);
    uint32_t c = 0;
    for (; c + 4 <= count; c += 4)
    {
        const float* a = frames.a + c;
        const float* b = frames.b + c;
        const V va = V::Set(a[0], a[1], a[2], a[3]);
        alignas(16) float lanes[4];
        (va + u * (V::Set(b[0], b[1], b[2], b[3]) - va)).Store(lanes);
        sink.Group(c, lanes);
    }
    for (; c < count; ++c)
        sink.One(c, frames.a[c] + frames.u * (frames.b[c] - frames.a[c]));
}

template<class Sink>
void ConstantClipEvaluateInto(const ConstantClip& clip, uint32_t count, const Sink& sink)
{
    // Plain storing can copy the constants as one block. The test is made at compile time because
    // other sinks need not have an `out` member of this type.
    if constexpr (std::is_same_v<Sink, StoreSamples>)
    {
        ConstantClipEvaluateAll(clip, count, sink.out);
        return;
    }
    const uint32_t copied = clip.data.IsNull() ? 0 : std::min(count, clip.dataSize);
    // Constants reach the remaining sinks one at a time, which is why the quaternion adder has to
    // collect single lanes.
    for (uint32_t c = 0; c < copied; ++c)
        sink.One(c, clip.data[c]);
    for (uint32_t c = copied; c < count; ++c)
        sink.One(c, 0.0f);
}

// Stored as they are and blended over base into out in the same pass, as
// a partial override layer blends its stored samples: out = w s + (1 - w) b.
// base may be out (each value is read before it is written).
struct StoreAndBlendOver
{
    // With w = 0.25, a sample of 8 over a base of 4 gives 0.25 * 8 + 0.75 * 4 = 5, and samples
    // keeps the 8.
    float* samples;
    const float* base;
    float* out;
    float w;
    float rest; // 1 - w
    void Group(uint32_t i, const float* lanes) const
    {
#if defined(__SSE2__) && !defined(KINETRA_SCALAR_MATH)
        const __m128 s = _mm_loadu_ps(lanes);
        _mm_storeu_ps(samples + i, s);
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w), s), _mm_mul_ps(_mm_set1_ps(rest), _mm_loadu_ps(base + i))));
#else
        for (uint32_t k = 0; k < 4; ++k)
            One(i + k, lanes[k]);
#endif
    }
    void One(uint32_t i, float sample) const
    {
        samples[i] = sample;
        out[i] = w * sample + rest * base[i];
    }
};

// Sinks for samples that are whole quaternions: sample group k (the four
// curves from 4k) is quaternion slot[k]; `first` is the sample index of the
// clip group the sink is given to.
struct StoreQuaternions
{
    float4* out;
    const uint16_t* slot;
    uint32_t first;
    void Group(uint32_t i, const float* lanes) const
    {
        // Writes all four lanes at once, which is right only if first + i is a multiple of 4, as
        // ClipGroupsHoldWholeQuaternions ensures.
        std::memcpy(reinterpret_cast<float*>(&out[slot[(first + i) >> 2]]), lanes, 4 * sizeof(float));
    }
    void One(uint32_t i, float sample) const
    {
        // For a group starting at sample 8, its sample 5 is sample 13 overall: lane 1 of
        // quaternion slot[3].
        const uint32_t at = first + i;
        reinterpret_cast<float*>(&out[slot[at >> 2]])[at & 3] = sample;
    }
};

// Added as DenseBlendAddCurveSamples adds a sampled quaternion: from 0 for
// the first input, else on the sum's hemisphere. Single samples wait for
// their quaternion's last lane (the groups start on whole quaternions).
// Lanes come 16-aligned.
struct AddQuaternions
{
    float4* acc;
    const uint16_t* slot;
    uint32_t first;
    float w;
    bool firstAdd;
    // Mutable because sinks are passed as const. It belongs to one sink, and each clip group gets
    // its own, so lanes cannot carry over from one group to the next.
    alignas(16) mutable float pending[4] = {};
    void Group(uint32_t i, const float* lanes) const
    {
        using V = math::vec4;
        float4& a = acc[slot[(first + i) >> 2]];
        const V wv = V::Splat(w);
        const V x = V::Load(lanes);
        if (firstAdd)
            (V::Zero() + x * wv).Store(a);
        else
        {
            const V sum = V::Load(a);
            (sum + math::same_hemisphere(sum, x) * wv).Store(a);
        }
    }
    void One(uint32_t i, float sample) const
    {
        const uint32_t lane = (first + i) & 3;
        pending[lane] = sample;
        // Lanes must arrive in order 0 to 3. i - 3 is the index of lane 0, from which Group finds
        // the quaternion again.
        if (lane == 3)
            Group(i - 3, pending);
    }
};

// Streamed, then dense, then the first constant-count constants, each group
// right after the previous one (sinkAt: the sink for a group starting at
// that sample index).
template<class SinkAt>
void EvaluateClipGroups(const Clip& clip, float time, ClipMemory& memory, SinkAt sinkAt)
{
    const uint32_t streamed = clip.m_StreamedClip.curveCount;
    // Skipped without streamed curves, so such a clip does no seek and leaves the cursor alone.
    if (streamed != 0)
        StreamedClipEvaluateInto(clip.m_StreamedClip, memory, time, sinkAt(0u));
    DenseClipEvaluateInto(clip.m_DenseClip, time, sinkAt(streamed), &memory);
    if (memory.m_ConstantCount != 0)
        ConstantClipEvaluateInto(clip.m_ConstantClip, memory.m_ConstantCount, sinkAt(streamed + clip.m_DenseClip.m_CurveCount));
}
}

float StreamedClipEvaluateCurve(const StreamedClip& clip, ClipMemory& memory, uint32_t curve, float time)
{
    // The seek updates all streamed curves, not just this one, so further curves at the same time
    // need no more stream reading.
    StreamedClipSeek(clip, memory, time);
    return curve < memory.m_CacheCount ? Cubic(memory.m_Cache[curve], time) : 0.0f;
}

float DenseClipEvaluateCurve(const DenseClip& clip, uint32_t curve, float time, ClipMemory* memory)
{
    if (curve >= clip.m_CurveCount)
        return 0.0f;
    if (!DenseIsWellFormed(clip))
    {
        ReportDense(clip, memory);
        return 0.0f;
    }
    const DenseFrames frames = LocateDenseFrames(clip, time);
    return frames.a[curve] + frames.u * (frames.b[curve] - frames.a[curve]);
}

float ConstantClipValue(const ConstantClip& clip, uint32_t curve)
{
    return curve < clip.dataSize && !clip.data.IsNull() ? clip.data[curve] : 0.0f;
}

void ConstantClipEvaluateAll(const ConstantClip& clip, uint32_t count, float* output)
{
    const uint32_t copied = clip.data.IsNull() ? 0 : std::min(count, clip.dataSize);
    // The check keeps a null source out of memcpy, which does not allow one even for 0 bytes.
    if (copied != 0)
        std::memcpy(output, clip.data.Get(), sizeof(float) * copied);
    std::fill(output + copied, output + count, 0.0f);
}

void EvaluateClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output)
{
    // The buffer must have room for ClipSampleCount values; one from CreateClipOutput for this
    // clip does.
    float* out = output.m_Values;
    EvaluateClipGroups(clip, time, memory, [out](uint32_t at) { return StoreSamples{out + at}; });
}

uint32_t ClipSampleCount(const Clip& clip, const ClipMemory& memory)
{
    return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + memory.m_ConstantCount;
}

void EvaluateClipWeightedAdd(const Clip& clip, float time, ClipMemory& memory, float* acc, float w, bool first)
{
    EvaluateClipGroups(clip, time, memory, [acc, w, first](uint32_t at) { return AddSamples{acc + at, w, first}; });
}

void EvaluateClipWeightedAddAfter(const Clip& clip, float time, ClipMemory& memory, float* acc, const float* before,
                                  float beforeWeight, bool first, float w)
{
    EvaluateClipGroups(clip, time, memory, [&](uint32_t at) {
        return AddSamplesAfter{acc + at, before + at, beforeWeight, first, w};
    });
}

void EvaluateClipLayerOver(const Clip& clip, float time, ClipMemory& memory, float* samples, const float* base, float* out,
                           float w)
{
    // Computed once, so that all groups blend with exactly the same complement.
    const float rest = 1.0f - w;
    EvaluateClipGroups(clip, time, memory, [=](uint32_t at) {
        return StoreAndBlendOver{samples + at, base + at, out + at, w, rest};
    });
}

bool ClipGroupsHoldWholeQuaternions(const Clip& clip, const ClipMemory& memory)
{
    // Each group is tested, not the sum: 6 streamed and 2 dense curves make 8 samples, but the
    // second quaternion would be split between two groups.
    return clip.m_StreamedClip.curveCount % 4 == 0 && clip.m_DenseClip.m_CurveCount % 4 == 0 && memory.m_ConstantCount % 4 == 0;
}

void EvaluateClipQuaternions(const Clip& clip, float time, ClipMemory& memory, float4* out, const uint16_t* slot)
{
    EvaluateClipGroups(clip, time, memory, [out, slot](uint32_t at) { return StoreQuaternions{out, slot, at}; });
}

void EvaluateClipQuaternionsWeightedAdd(const Clip& clip, float time, ClipMemory& memory, float4* acc, const uint16_t* slot,
                                        float w, bool first)
{
    EvaluateClipGroups(clip, time, memory, [=](uint32_t at) { return AddQuaternions{acc, slot, at, w, first}; });
}

float EvaluateClipCurve(const Clip& clip, float time, ClipMemory& memory, uint32_t curve)
{
    const uint32_t streamed = clip.m_StreamedClip.curveCount;
    if (curve < streamed)
        return StreamedClipEvaluateCurve(clip.m_StreamedClip, memory, curve, time);
    // The index is rebased group by group. With 4 streamed and 3 dense curves, curve 8 becomes 4,
    // which is past the dense group, and then constant 1.
    const uint32_t dense = curve - streamed;
    if (dense < clip.m_DenseClip.m_CurveCount)
        return DenseClipEvaluateCurve(clip.m_DenseClip, dense, time, &memory);
    const uint32_t constant = dense - clip.m_DenseClip.m_CurveCount;
    // Checked against the stored constants and not the memory's constant count, so a constant
    // beyond the bound count can still be read here.
    if (constant < clip.m_ConstantClip.dataSize)
        return ConstantClipValue(clip.m_ConstantClip, constant);
    if (FirstReport(&memory, kClipFaultCurveOutside))
        ErrorStringFormat("Animation clip '%s': curve %u lies outside its %u curve(s); it samples as 0",
                          DisplayName(memory), curve, ClipCurveCount(clip));
    return 0.0f;
}
}
