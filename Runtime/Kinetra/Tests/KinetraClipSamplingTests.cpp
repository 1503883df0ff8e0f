// Clip curve sampling: the streamed seek and cache, the dense and constant
// groups, their order in the output, single curves, and stored data that
// does not hold what it claims (curve indices, truncated streams, short
// dense blocks). Fixtures are written word by word into arrays of exactly
// their size, so a read past them shows under the address sanitizer.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Kinetra/ValueArray.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
// One key in the stored word order: the curve index, then the cubic's coefficients from the third
// power down to the constant, five words or 20 bytes in all.
struct Key
{
    uint32_t curve;
    float a, b, c, d;
};

// A streamed byte stream: frames of keys, in the stored layout.
class Stream
{
public:
    // Appends two header words (time, key count) and five words per key, so a frame of two keys is
    // 12 words. A nonzero claimedCount is written in place of the real count, to make a header
    // that promises more keys than follow; 0 means the real count.
    Stream& Frame(float time, std::vector<Key> keys, uint32_t claimedCount = 0)
    {
        Word(time);
        // The cast picks the integer overload of Word; the count must be stored as an integer, not
        // as the bits of a float.
        Word(claimedCount != 0 ? claimedCount : uint32_t(keys.size()));
        for (const Key& k : keys)
        {
            Word(k.curve);
            Word(k.a), Word(k.b), Word(k.c), Word(k.d);
        }
        return *this;
    }
    // Ends the stream with a frame at the largest finite float, which the times sampled in these
    // tests never reach. Its single key is for curve 0 and would turn that curve to 0 if it were
    // applied.
    Stream& Terminate() { return Frame(FLT_MAX, {{0, 0, 0, 0, 0}}); }
    std::vector<uint32_t> words;

private:
    void Word(uint32_t u) { words.push_back(u); }
    // Stores the float's bit pattern; memcpy does this without breaking the aliasing rules.
    void Word(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        words.push_back(u);
    }
};

// A Clip over heap arrays of exactly the data's size.
struct ClipFixture
{
    // Holds raw pointers into the arrays below, so the fixture must outlive each evaluation of the
    // clip.
    Clip clip;
    std::unique_ptr<uint32_t[]> streamWords;
    std::unique_ptr<float[]> dense;
    std::unique_ptr<float[]> constants;

    // A copied clip would still point into the first fixture's arrays. Declaring this constructor
    // also removes the implicit default one, which is why the next line asks for it back.
    ClipFixture(const ClipFixture&) = delete;
    ClipFixture() = default;

    // Replaces the stream and points the clip at the new words. dataSize counts words, while the
    // memory's m_ReadOffset counts bytes, so the tests multiply by four to compare them. With no
    // words the pointer is still not null; a test that wants null sets it itself.
    void SetStream(const std::vector<uint32_t>& words, uint32_t curves)
    {
        streamWords.reset(new uint32_t[words.size()]);
        if (!words.empty()) // an empty vector's data() may be null
            std::memcpy(streamWords.get(), words.data(), words.size() * sizeof(uint32_t));
        clip.m_StreamedClip.data = streamWords.get();
        clip.m_StreamedClip.dataSize = uint32_t(words.size());
        clip.m_StreamedClip.curveCount = curves;
    }
    // samples frame-major; sampleCount may claim less than frames x curves.
    void SetDense(int32_t frames, uint32_t curves, float rate, float begin, const std::vector<float>& samples)
    {
        dense.reset(new float[samples.size()]);
        std::copy(samples.begin(), samples.end(), dense.get());
        clip.m_DenseClip.m_FrameCount = frames;
        clip.m_DenseClip.m_CurveCount = curves;
        clip.m_DenseClip.m_SampleRate = rate;
        clip.m_DenseClip.m_BeginTime = begin;
        // The real length of the array, whatever the frame and curve counts promise: three frames
        // of two curves with five samples given is stored as 5, not 6.
        clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
        clip.m_DenseClip.m_SampleArray = dense.get();
    }
    void SetConstants(const std::vector<float>& values)
    {
        constants.reset(new float[values.size()]);
        std::copy(values.begin(), values.end(), constants.get());
        clip.m_ConstantClip.data = constants.get();
        clip.m_ConstantClip.dataSize = uint32_t(values.size());
    }
};

// The reference for streamed curves, with dt counted from the key's own time. The nested form is
// kept because results are compared exactly, and another order of operations could round
// differently. For coefficients 1, 2, 3, 4 and dt 0.5: 2.5, then 4.25, then 6.125.
float Cubic(const Key& k, float dt)
{
    return k.d + dt * (k.c + dt * (k.b + dt * k.a));
}

// Curves 0 and 1 keyed at 0, curve 0 and 2 at 1, curve 1 at 2.
const Key kC0At0{0, 1, 2, 3, 4};
// A straight line that starts at -1 and rises by 2 per second, so it is 0 at time 0.5.
const Key kC1At0{1, 0, 0, 2, -1};
// Replaces curve 0's first key; at time 2.25 its dt is 1.25, which gives 5 + 1.5625 = 6.5625.
const Key kC0At1{0, 0, 1, 0, 5};
// Constant, so curve 2 reads 7 at any dt, negative ones included, once this key is in the cache.
const Key kC2At1{2, 0, 0, 0, 7};
const Key kC1At2{1, 0.5f, 0, 0, 3};

// In bytes the frames take 48, 48 and 28, then 28 for the terminator. A read offset of 48
// therefore means that only the frame at time 0 has been applied.
std::vector<uint32_t> ThreeCurveStream()
{
    Stream s;
    s.Frame(0.0f, {kC0At0, kC1At0}).Frame(1.0f, {kC0At1, kC2At1}).Frame(2.0f, {kC1At2}).Terminate();
    return s.words;
}

// The framework builds a new fixture for each test, so the allocator's counts start from nothing
// every time.
class ClipSamplingTest : public testing::Test
{
protected:
    CheckingAllocator allocator;
};

// Walks one memory forward through the stream: inside the first frame's span, again at the same
// time, then over two frames in one step.
TEST_F(ClipSamplingTest, SeekAppliesFramesUpToTheTimeAndLeavesUnkeyedCurvesAtZero)
{
    ClipFixture f;
    f.SetStream(ThreeCurveStream(), 3);
    // The bound count equals the three streamed curves, which leaves no room for constants.
    ClipMemory* memory = CreateClipMemory(f.clip, 3, allocator);
    ClipOutput* output = CreateClipOutput(f.clip, allocator);

    EvaluateClip(f.clip, 0.5f, *memory, *output);
    EXPECT_EQ(Cubic(kC0At0, 0.5f), output->m_Values[0]);
    EXPECT_EQ(Cubic(kC1At0, 0.5f), output->m_Values[1]);
    EXPECT_EQ(0.0f, output->m_Values[2]) << "before its first key a curve is 0";
    EXPECT_EQ(0.5f, memory->m_LastTime);
    const uint32_t offset = memory->m_ReadOffset;
    // Two header words are 8 bytes and each of the two keys is 20, so the offset is 48, where the
    // frame at time 1 begins.
    EXPECT_EQ(8u + 2u * 20u, offset) << "the first frame not yet applied";

    // The same time again: no stream work, the same values.
    const std::vector<float> first(output->m_Values, output->m_Values + 3);
    // Overwrites the output so that the second call has to write all three values again; with the
    // old ones left in place, a call that did nothing would pass.
    std::fill(output->m_Values, output->m_Values + 3, -99.0f);
    EvaluateClip(f.clip, 0.5f, *memory, *output);
    EXPECT_EQ(offset, memory->m_ReadOffset);
    EXPECT_EQ(first, std::vector<float>(output->m_Values, output->m_Values + 3));

    // Crosses the frames at 1 and 2 in one call. Each curve measures dt from its own latest key:
    // 1.25 for curve 0, keyed at 1, and 0.25 for curve 1, keyed at 2.
    EvaluateClip(f.clip, 2.25f, *memory, *output);
    EXPECT_EQ(Cubic(kC0At1, 1.25f), output->m_Values[0]);
    EXPECT_EQ(Cubic(kC1At2, 0.25f), output->m_Values[1]);
    EXPECT_EQ(7.0f, output->m_Values[2]);

    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
}

// Takes one memory past all the keys and back to 0.75, then compares it with a memory that has
// only ever seen 0.75.
TEST_F(ClipSamplingTest, AnEarlierTimeReplaysFromTheFirstFrame)
{
    ClipFixture f;
    f.SetStream(ThreeCurveStream(), 3);
    ClipMemory* memory = CreateClipMemory(f.clip, 3, allocator);
    ClipMemory* fresh = CreateClipMemory(f.clip, 3, allocator);
    ClipOutput* output = CreateClipOutput(f.clip, allocator);
    ClipOutput* freshOutput = CreateClipOutput(f.clip, allocator);

    EvaluateClip(f.clip, 2.5f, *memory, *output);
    EvaluateClip(f.clip, 0.75f, *memory, *output);
    EvaluateClip(f.clip, 0.75f, *fresh, *freshOutput);
    // The replay started over and stopped after the first frame; without it the offset would still
    // lie past the frame at time 2.
    EXPECT_EQ(8u + 2u * 20u, memory->m_ReadOffset);
    EXPECT_EQ(0.75f, memory->m_LastTime);
    // Curves keyed at or before 0.75 match a fresh memory bit for bit.
    EXPECT_EQ(0, std::memcmp(output->m_Values, freshOutput->m_Values, 2 * sizeof(float)));
    // The cache is not cleared: curve 2 keeps the key it received at 1.
    EXPECT_EQ(Cubic(kC2At1, -0.25f), output->m_Values[2]);
    // The fresh memory never reached the frame at time 1, so curve 2 has no key there. The two
    // memories differ in this curve, which is why the byte comparisons cover the first two only.
    EXPECT_EQ(0.0f, freshOutput->m_Values[2]);

    // After a NaN time any time replays, so nothing later than it stays applied.
    EvaluateClip(f.clip, 2.5f, *memory, *output);
    // Every ordering comparison with NaN is false, so a plain "earlier than the last time" test
    // would let the next call go on from here, with curve 0's key from 1 and curve 1's key from 2
    // still in the cache.
    EvaluateClip(f.clip, std::numeric_limits<float>::quiet_NaN(), *memory, *output);
    EvaluateClip(f.clip, 0.75f, *memory, *output);
    EXPECT_EQ(0, std::memcmp(output->m_Values, freshOutput->m_Values, 2 * sizeof(float)));

    DestroyClipOutput(freshOutput, allocator);
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(fresh, allocator);
    DestroyClipMemory(memory, allocator);
}

// The frame position is f = (time - begin) * rate. From 0 up to the last frame the two neighbours
// are blended, between -1 and 0 the first two frames are extended backwards, and everything else
// clamps to the first or last frame.
TEST_F(ClipSamplingTest, DenseFramesInterpolateClampAndExtrapolateOneFrameBeforeTheBegin)
{
    ClipFixture f;
    // Three frames at 10 fps from 1 s, two curves.
    f.SetDense(3, 2, 10.0f, 1.0f, {10, 100, 20, 300, 40, 500});
    struct Case
    {
        float time;
        float curve0, curve1;
        const char* what;
    };
    // At 1.05 s f is 0.5: 10 + 0.5 * 10 = 15 and 100 + 0.5 * 200 = 200. At 0.95 s f is -0.5: 10 -
    // 5 = 5 and 100 - 100 = 0. From f = -1 down the result is frame 0 itself again.
    const Case cases[] = {
        {1.0f, 10, 100, "frame 0"},
        {1.05f, 15, 200, "half way to frame 1"},
        {1.15f, 30, 400, "half way to frame 2"},
        {0.95f, 5, 0, "-1 < f < 0: frames 0 and 1 with the negative fraction"},
        {0.9f, 10, 100, "f = -1: frame 0"},
        {0.0f, 10, 100, "far before: frame 0"},
        {1.2f, 40, 500, "the last frame"},
        {9.0f, 40, 500, "after the end: the last frame"},
        {1e30f, 40, 500, "huge times clamp before converting"},
    };
    ClipMemory* memory = CreateClipMemory(f.clip, 2, allocator);
    ClipOutput* output = CreateClipOutput(f.clip, allocator);
    for (const Case& c : cases)
    {
        EvaluateClip(f.clip, c.time, *memory, *output);
        // A tolerance is needed because times such as 1.05 have no exact float, and curve 1
        // multiplies the error in f by 200 per frame.
        EXPECT_NEAR(c.curve0, output->m_Values[0], 1e-3f) << c.what;
        EXPECT_NEAR(c.curve1, output->m_Values[1], 1e-3f) << c.what;
        // Exact, unlike the checks above: both forms get the same rounded time and must do the
        // same arithmetic.
        EXPECT_EQ(output->m_Values[1], EvaluateClipCurve(f.clip, c.time, *memory, 1)) << c.what;
    }
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
}

// The stored values run from 1 to 9 in output order, so a group that landed in the wrong place
// shows up as a number out of sequence.
TEST_F(ClipSamplingTest, GroupsLandStreamedDenseConstantAndTheConstantCountFollowsTheBoundCount)
{
    ClipFixture f;
    Stream s;
    s.Frame(0.0f, {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 2}}).Terminate();
    f.SetStream(s.words, 2);
    // With a single frame every time gives that frame, so 0.5 s reads 3, 4 and 5 unchanged.
    f.SetDense(1, 3, 30.0f, 0.0f, {3, 4, 5});
    f.SetConstants({6, 7, 8, 9});
    // Counts every stored constant (2 + 3 + 4), whatever number of curves is bound later.
    EXPECT_EQ(9u, ClipCurveCount(f.clip));

    struct Case
    {
        // With two streamed and three dense curves, 7 bound leaves 2 constants, 3 would leave -2
        // and is kept at 0, and 20 would leave 15 and is cut to the 4 stored.
        int32_t bound;
        uint32_t constants;
    };
    // bound - streamed - dense, kept within [0, the stored constants].
    for (const Case c : {Case{7, 2}, Case{9, 4}, Case{5, 0}, Case{3, 0}, Case{20, 4}})
    {
        ClipMemory* memory = CreateClipMemory(f.clip, c.bound, allocator);
        EXPECT_EQ(c.constants, memory->m_ConstantCount) << "bound " << c.bound;
        ClipOutput* output = CreateClipOutput(f.clip, allocator);
        // -1 is not a stored value, so it marks the slots that the evaluation must leave alone:
        // those past the memory's constant count.
        std::fill(output->m_Values, output->m_Values + 9, -1.0f);
        EvaluateClip(f.clip, 0.5f, *memory, *output);
        std::vector<float> expected = {1, 2, 3, 4, 5, -1, -1, -1, -1};
        for (uint32_t i = 0; i < c.constants; ++i)
            expected[5 + i] = 6.0f + float(i);
        // The single-curve loop below is not limited by the constant count: curve 8 answers 9 even
        // when the bound count leaves no constants.
        EXPECT_EQ(expected, std::vector<float>(output->m_Values, output->m_Values + 9)) << "bound " << c.bound;
        // The single-curve index space is the same, constants included.
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(i < 5 ? expected[i] : 6.0f + float(i - 5), EvaluateClipCurve(f.clip, 0.5f, *memory, i));
        DestroyClipOutput(output, allocator);
        DestroyClipMemory(memory, allocator);
    }
}

// Eleven streamed and seven dense curves each leave three over after the groups of four, so the
// four-lane path and the remainder are both compared with the single-curve form.
TEST_F(ClipSamplingTest, FourLaneAndSingleCurveFormsAgreeBitForBit)
{
    ClipFixture f;
    std::vector<Key> keys;
    // Coefficients that mostly have no exact float value, so that a different order of operations
    // would show in the last bits.
    for (uint32_t c = 0; c < 11; ++c)
        keys.push_back({c, 0.37f * float(c) - 1.1f, 1.0f / float(c + 3), -0.731f * float(c), 3.3f + float(c) / 7.0f});
    Stream s;
    s.Frame(0.1f, keys).Terminate();
    f.SetStream(s.words, 11);
    // Seven dense curves over three frames.
    std::vector<float> samples;
    for (int i = 0; i < 21; ++i)
        samples.push_back(std::sin(float(i)) * 3.0f);
    f.SetDense(3, 7, 24.0f, 0.05f, samples);
    // Two memories, so that the single-curve form does its own seek and takes nothing from the
    // cache the full evaluation filled.
    ClipMemory* all = CreateClipMemory(f.clip, 18, allocator);
    ClipMemory* single = CreateClipMemory(f.clip, 18, allocator);
    ClipOutput* output = CreateClipOutput(f.clip, allocator);
    // 0.0123 is earlier than the time before it and also earlier than the only key at 0.1. The
    // replay then applies no frame, but the cache keeps its keys, so Cubic with a dt of about
    // -0.088 is still the expected value.
    for (float time : {0.1f, 0.2371f, 0.0123f, 1.9f, 13.7f})
    {
        EvaluateClip(f.clip, time, *all, *output);
        for (uint32_t c = 0; c < 18; ++c)
        {
            const float one = EvaluateClipCurve(f.clip, time, *single, c);
            // Compares bytes, because == would take 0 and -0 as equal.
            EXPECT_EQ(0, std::memcmp(&one, &output->m_Values[c], sizeof one)) << "curve " << c << " at " << time;
            if (c < 11)
            {
                EXPECT_EQ(Cubic(keys[c], time - 0.1f), one);
            }
        }
    }
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(single, allocator);
    DestroyClipMemory(all, allocator);
}

// The samples added straight into a dense sum, alone or after another
// input's add in the same pass, are the stored samples added by
// DenseAddFloatRun, bit for bit: streamed curves (four-lane groups and the
// rest), dense and constant groups, a first add and a later one, a short
// cache, weights 0, 1 and between. Stored while blended over a base as a
// partial override layer, they are the stored samples and their blend by
// BlendDenseValueArrayLayerOver, over another block or the output itself
// (a negative zero sample over a negative zero base included).
TEST_F(ClipSamplingTest, WeightedAddIntoASumAddsTheStoredSamplesBitForBit)
{
    // Seven streamed, five dense and four constant curves, 16 in all. Seven and five are not
    // multiples of four, so both groups have a remainder.
    ClipFixture f;
    std::vector<Key> keys;
    for (uint32_t c = 0; c < 6; ++c)
        keys.push_back({c, 0.29f * float(c) - 0.7f, 1.0f / float(c + 2), -0.413f * float(c), 1.3f - float(c) / 3.0f});
    Stream s;
    s.Frame(0.05f, keys).Terminate();
    f.SetStream(s.words, 7); // curve 6 has no key: it samples 0
    std::vector<float> samples;
    for (int i = 0; i < 15; ++i)
        samples.push_back(std::cos(float(i) * 0.7f) * 2.5f);
    f.SetDense(3, 5, 30.0f, 0.0f, samples);
    // The negative zero comes last, so only a bound count of 16 takes it in; 15 stops one constant
    // short of it.
    f.SetConstants({0.125f, -3.75f, 9.5f, -0.0f});

    struct Case
    {
        const char* name;
        int32_t bound; // the constant count follows it
        float time;
        float w;
        bool first;
    };
    // The bound counts 12, 13, 15 and 16 give 0, 1, 3 and 4 constants.
    const Case cases[] = {
        {"first add, every group", 15, 0.0371f, 0.3f, true},
        {"later add, every group", 15, 0.0613f, 0.7f, false},
        {"later add without constants", 12, 0.02f, 0.45f, false},
        {"weight 1, first", 13, 0.5f, 1.0f, true},
        {"weight 0, later", 15, 0.09f, 0.0f, false},
        {"a negative zero constant", 16, 0.0447f, 0.3f, true},
        {"weight just below 1", 16, 0.0712f, std::nextafter(1.0f, 0.0f), false},
    };
    for (const Case& c : cases)
    {
        // One memory for each way of evaluating, so that each has to seek from its own empty
        // state.
        ClipMemory* stored = CreateClipMemory(f.clip, c.bound, allocator);
        ClipMemory* added = CreateClipMemory(f.clip, c.bound, allocator);
        const uint32_t count = ClipSampleCount(f.clip, *stored);
        EXPECT_EQ(12u + stored->m_ConstantCount, count) << c.name;
        ClipOutput* output = CreateClipOutput(f.clip, allocator);
        // Both sums start from the same nonzero values, so a form that kept or dropped the old sum
        // at the wrong time would differ from the other.
        std::vector<float> expected(count), actual(count);
        for (uint32_t i = 0; i < count; ++i)
            expected[i] = actual[i] = std::sin(float(i)) * 4.0f - 1.0f;
        // The reference in two steps: store the samples, then add them. The call after it does
        // both in one pass and must give the same bits.
        EvaluateClip(f.clip, c.time, *stored, *output);
        DenseAddFloatRun(count, expected.data(), output->m_Values, c.w, c.first);
        EvaluateClipWeightedAdd(f.clip, c.time, *added, actual.data(), c.w, c.first);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(0, std::memcmp(&expected[i], &actual[i], sizeof(float)))
                << c.name << ", curve " << i << ": " << expected[i] << " vs " << actual[i];

        // After another input's add of the same values, in the same pass.
        std::vector<float> before(count), expectedAfter(count), actualAfter(count);
        // Fills the other input's values and a new pair of equal starting sums for the two-input
        // form.
        for (uint32_t i = 0; i < count; ++i)
        {
            before[i] = 2.0f - std::cos(float(i) * 1.3f) * 3.0f;
            expectedAfter[i] = actualAfter[i] = float(i) * 0.37f - 2.0f;
        }
        // The other input goes in first and takes the first flag; the samples follow as a later
        // add, with false. Passing c.first to both could make the second add discard the first.
        DenseAddFloatRun(count, expectedAfter.data(), before.data(), 1.0f - c.w, c.first);
        DenseAddFloatRun(count, expectedAfter.data(), output->m_Values, c.w, false);
        ClipMemory* after = CreateClipMemory(f.clip, c.bound, allocator);
        // The arguments follow the order of the adds: the other input with its weight and first
        // flag, then the clip's own weight.
        EvaluateClipWeightedAddAfter(f.clip, c.time, *after, actualAfter.data(), before.data(), 1.0f - c.w, c.first, c.w);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(0, std::memcmp(&expectedAfter[i], &actualAfter[i], sizeof(float)))
                << c.name << ", after another add, curve " << i << ": " << expectedAfter[i] << " vs " << actualAfter[i];
        DestroyClipMemory(after, allocator);

        // Blended over a base as a layer below full weight, stored as well.
        if (c.w < 1.0f)
        {
            std::vector<float> defaults(count), base(count), expectedOver(count), expectedInPlace(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                // EvaluateClipLayerOver takes no defaults. These differ from the base and the
                // samples so that a default mixed into the reference blend would break the match.
                defaults[i] = float(i) - 7.0f;
                // With 16 bound curves the last sample is a negative zero as well. Adding a
                // positive zero anywhere in the blend would turn the result into +0, which only a
                // byte comparison notices.
                base[i] = i + 1 == count ? -0.0f : 1.5f - std::sin(float(i) * 0.9f) * 2.0f;
            }
            expectedInPlace = base;
            // Wraps a vector's floats as a float-only value array. It points into the vector, so
            // the vector must not be resized while the array is in use.
            const auto array = [count](float* floats) {
                ValueArray v;
                v.m_FloatCount = count;
                v.m_FloatValues = floats;
                return v;
            };
            ValueArray defaultValues = array(defaults.data()), baseValues = array(base.data());
            ValueArray storedValues = array(output->m_Values), over = array(expectedOver.data());
            ValueArray inPlace = array(expectedInPlace.data());
            BlendDenseValueArrayLayerOver(defaultValues, baseValues, storedValues, false, over, c.w);
            // The same array is base and output, so each base value must be read before its slot
            // is written.
            BlendDenseValueArrayLayerOver(defaultValues, inPlace, storedValues, false, inPlace, c.w);
            // 99 marks slots that were never written, both in the stored samples and in the blend.
            std::vector<float> samples(count, 99.0f), samplesInPlace(count, 99.0f), actualOver(count, 99.0f);
            std::vector<float> actualInPlace = base;
            ClipMemory* layered = CreateClipMemory(f.clip, c.bound, allocator);
            ClipMemory* layeredInPlace = CreateClipMemory(f.clip, c.bound, allocator);
            EvaluateClipLayerOver(f.clip, c.time, *layered, samples.data(), base.data(), actualOver.data(), c.w);
            // The base and the output are one pointer here, as in the reference blend in place.
            EvaluateClipLayerOver(f.clip, c.time, *layeredInPlace, samplesInPlace.data(), actualInPlace.data(),
                                  actualInPlace.data(), c.w);
            // Checks both results of each call: the raw samples, which must not carry any
            // blending, and the blended values.
            for (uint32_t i = 0; i < count; ++i)
            {
                EXPECT_EQ(0, std::memcmp(&output->m_Values[i], &samples[i], sizeof(float)))
                    << c.name << ", stored sample " << i << ": " << output->m_Values[i] << " vs " << samples[i];
                EXPECT_EQ(0, std::memcmp(&output->m_Values[i], &samplesInPlace[i], sizeof(float)))
                    << c.name << ", stored sample " << i << " in place";
                EXPECT_EQ(0, std::memcmp(&expectedOver[i], &actualOver[i], sizeof(float)))
                    << c.name << ", over a base, curve " << i << ": " << expectedOver[i] << " vs " << actualOver[i];
                EXPECT_EQ(0, std::memcmp(&expectedInPlace[i], &actualInPlace[i], sizeof(float)))
                    << c.name << ", in place, curve " << i << ": " << expectedInPlace[i] << " vs " << actualInPlace[i];
            }
            DestroyClipMemory(layeredInPlace, allocator);
            DestroyClipMemory(layered, allocator);
        }
        DestroyClipOutput(output, allocator);
        DestroyClipMemory(added, allocator);
        DestroyClipMemory(stored, allocator);
    }
}

// Samples that are whole quaternions (two streamed, one dense, one
// constant), stored into or added to their slots: what the
// stored samples give through the value tables, bit for bit, in any order of
// slots, on either hemisphere, and through a dense block that samples zeros.
TEST_F(ClipSamplingTest, WholeQuaternionSamplesLandInTheirSlotsAsThroughTheTables)
{
    // Eight streamed, four dense and four constant curves make 2 + 1 + 1 quaternions, with every
    // group ending on a multiple of four.
    ClipFixture f;
    std::vector<Key> keys;
    for (uint32_t c = 0; c < 8; ++c)
        keys.push_back({c, 0.21f * float(c) - 0.5f, 0.3f / float(c + 1), -0.37f * float(c), 0.9f - float(c) / 5.0f});
    Stream s;
    s.Frame(0.0f, keys).Terminate();
    f.SetStream(s.words, 8);
    std::vector<float> samples;
    for (int i = 0; i < 12; ++i)
        samples.push_back(std::sin(float(i) * 0.9f) * 1.5f);
    f.SetConstants({0.25f, -0.5f, 0.75f, -0.125f});
    constexpr uint32_t kQuaternions = 4;
    const uint16_t slots[kQuaternions] = {2, 0, 3, 1}; // group k is quaternion slots[k]
    // The inverse of slots, in curves: group 0 goes to quaternion 2, so curveOf[2] is 0, and
    // likewise curveOf[0] is 4, curveOf[3] is 8 and curveOf[1] is 12. The tables want the first
    // curve of a quaternion, the direct forms want the quaternion of a group.
    int16_t curveOf[kQuaternions];
    for (uint32_t k = 0; k < kQuaternions; ++k)
        curveOf[slots[k]] = int16_t(4 * k);
    ClipCurveBindingTables tables;
    tables.m_QuaternionCurveIndex = curveOf;

    struct Case
    {
        const char* name;
        float time;
        float w;
        bool first;
        // A positive factor starts the sum on the samples' side, a negative one on the opposite
        // side, where the sign of the dot product flips.
        float sumSign; // the sum before the add: the samples times this (0: far from them)
        bool shortDense;
    };
    const Case cases[] = {
        {"first add", 0.037f, 0.3f, true, 1.0f, false},
        {"later add on the samples' hemisphere", 0.061f, 0.7f, false, 0.5f, false},
        {"later add on the other hemisphere", 0.02f, 0.45f, false, -0.8f, false},
        {"later add, unrelated sums", 0.09f, 1.0f, false, 0.0f, false},
        {"a dense block too small: zeros", 0.05f, 0.6f, false, -1.0f, true},
    };
    ValueArrayConstant* layout = CreateValueArrayConstant(0, kQuaternions, allocator);
    for (uint32_t i = 0; i < kQuaternions; ++i)
    {
        layout->m_ValueArray[i].m_Type = 7;
        layout->m_ValueArray[i].m_Index = i;
    }
    ValueArray* expected = CreateValueArray(*layout, allocator);
    ValueArray* actual = CreateValueArray(*layout, allocator);
    for (const Case& c : cases)
    {
        // Set again for every case, because the last one keeps only 5 of the 12 samples that three
        // frames of four curves need. The memories are made afterwards, so none has seen another
        // case's block.
        f.SetDense(3, 4, 30.0f, 0.0f, c.shortDense ? std::vector<float>(samples.begin(), samples.begin() + 5) : samples);
        ClipMemory* stored = CreateClipMemory(f.clip, 16, allocator);
        ClipMemory* straight = CreateClipMemory(f.clip, 16, allocator);
        ASSERT_EQ(16u, ClipSampleCount(f.clip, *stored)) << c.name;
        // The quaternion forms handle samples in fours, so the test goes on only when no group
        // ends inside a quaternion.
        ASSERT_TRUE(ClipGroupsHoldWholeQuaternions(f.clip, *stored)) << c.name;
        ClipOutput* output = CreateClipOutput(f.clip, allocator);
        {
            LogCapture log; // the short block's error
            EvaluateClip(f.clip, c.time, *stored, *output);
            float4 into[kQuaternions];
            // Every component starts at 99, so a slot that no group writes fails the comparison.
            std::fill_n(into, kQuaternions, MakeFloat4(99.0f, 99.0f, 99.0f, 99.0f));
            EvaluateClipQuaternions(f.clip, c.time, *straight, into, slots);
            for (uint32_t k = 0; k < kQuaternions; ++k)
                EXPECT_EQ(0, std::memcmp(&into[slots[k]], output->m_Values + 4 * k, sizeof(float4))) << c.name << ", stored group " << k;
        }
        for (uint32_t q = 0; q < kQuaternions; ++q)
        {
            const float* sample = output->m_Values + curveOf[q];
            // The small shift in w keeps the sum from being an exact multiple of the sample. In
            // the short dense case the sample is all zeros, so the sum is zero but for w = -0.01
            // and the dot product is 0, on neither side.
            const float4 before = c.sumSign != 0.0f ? MakeFloat4(sample[0] * c.sumSign, sample[1] * c.sumSign, sample[2] * c.sumSign,
                                                                 sample[3] * c.sumSign - 0.01f)
                                                    : MakeFloat4(0.3f, -0.2f, float(q), 0.5f);
            expected->m_QuaternionValues[q] = actual->m_QuaternionValues[q] = before;
        }
        // The reference route: stored samples, found through curveOf and added to the quaternions.
        // The direct form below uses slots and a memory of its own.
        DenseBlendAddCurveSamples(output->m_Values, tables, *expected, c.first, c.w);
        ClipMemory* added = CreateClipMemory(f.clip, 16, allocator);
        {
            LogCapture log;
            EvaluateClipQuaternionsWeightedAdd(f.clip, c.time, *added, actual->m_QuaternionValues.Get(), slots, c.w, c.first);
        }
        for (uint32_t q = 0; q < kQuaternions; ++q)
            EXPECT_EQ(0, std::memcmp(&expected->m_QuaternionValues[q], &actual->m_QuaternionValues[q], sizeof(float4)))
                << c.name << ", quaternion " << q << ": " << expected->m_QuaternionValues[q].w << " vs "
                << actual->m_QuaternionValues[q].w;
        DestroyClipMemory(added, allocator);
        DestroyClipOutput(output, allocator);
        DestroyClipMemory(straight, allocator);
        DestroyClipMemory(stored, allocator);
    }
    DestroyValueArray(actual, allocator);
    DestroyValueArray(expected, allocator);
    DestroyValueArrayConstant(layout, allocator);

    // A group that ends inside a quaternion: the samples are not whole quaternions.
    struct Groups
    {
        uint32_t streamed, dense;
        int32_t bound;
        bool whole;
    };
    // Six streamed curves end inside the second quaternion, two dense curves fill half of one, and
    // 14 bound curves leave only 2 constants. With 12 bound there are no constants, and an empty
    // group counts as whole.
    const Groups groups[] = {{8, 4, 16, true}, {6, 4, 16, false}, {8, 2, 16, false}, {8, 4, 14, false}, {8, 4, 12, true}};
    for (const Groups& g : groups)
    {
        // A shallow copy: it shares the fixture's arrays and only its counts are changed. It is
        // never evaluated, so counts that do not fit the data do no harm.
        Clip clip = f.clip;
        clip.m_StreamedClip.curveCount = g.streamed;
        clip.m_DenseClip.m_CurveCount = g.dense;
        ClipMemory* memory = CreateClipMemory(clip, g.bound, allocator);
        EXPECT_EQ(g.whole, ClipGroupsHoldWholeQuaternions(clip, *memory))
            << g.streamed << " streamed, " << g.dense << " dense, " << memory->m_ConstantCount << " constant";
        DestroyClipMemory(memory, allocator);
    }
}

// Curve 2 is the first index past a cache of two, and 70000 is far past it. Each sits in front of
// a valid key for curve 1, so skipping must still step over the bad key's 20 bytes for the next
// one to be read correctly.
TEST_F(ClipSamplingTest, KeysForCurvesOutsideTheCacheAreSkippedWithOneError)
{
    ClipFixture f;
    Stream s;
    s.Frame(0.0f, {{0, 0, 0, 0, 1}, {2, 0, 0, 0, 9}, {1, 0, 0, 0, 2}})
        .Frame(1.0f, {{70000, 0, 0, 0, 9}, {1, 0, 0, 0, 3}})
        .Terminate();
    f.SetStream(s.words, 2);
    LogCapture log;
    ClipMemory* memory = CreateClipMemory(f.clip, 2, allocator);
    // Named before the first evaluation, so that the error raised there can carry the name.
    SetClipMemoryName(*memory, "Walk");
    ClipOutput* output = CreateClipOutput(f.clip, allocator);
    EvaluateClip(f.clip, 0.5f, *memory, *output);
    EXPECT_EQ(1.0f, output->m_Values[0]);
    EXPECT_EQ(2.0f, output->m_Values[1]);
    EvaluateClip(f.clip, 1.5f, *memory, *output);
    EXPECT_EQ(3.0f, output->m_Values[1]);
    // Going back to 0 replays the first frame and meets the key for curve 2 again; the error must
    // not be logged a second time.
    EvaluateClip(f.clip, 0.0f, *memory, *output);
    EXPECT_EQ(1u, log.CountContaining("Walk")) << "one error per clip";
    EXPECT_EQ(1u, log.CountContaining("curve index"));
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
}

// Each stream ends without a terminating frame, and most also break off or claim too much. The
// seek has to apply the keys that are whole, stop at the last word, and log an error only where
// keys are missing.
TEST_F(ClipSamplingTest, TheSeekStopsAtTheEndOfTheDataWords)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        float curve0; // at time 5
        size_t errors;
    };
    Stream complete;
    // Two keys for one curve in the same frame: they are applied in order, so the later one wins
    // and the value is 3.
    complete.Frame(0.0f, {{0, 0, 0, 0, 1}}).Frame(1.0f, {{0, 0, 0, 0, 2}, {0, 0, 0, 0, 3}});
    Stream overclaimed;
    // One key is present out of the million claimed. It is applied before the seek stops, so the
    // curve reads 2.
    overclaimed.Frame(0.0f, {{0, 0, 0, 0, 1}}).Frame(1.0f, {{0, 0, 0, 0, 2}}, 1000000);
    Stream hugeCount;
    // The keys would start at byte 36, and 36 + 20 * 0xFFFFFFFF in 32 bits wraps round to 16. An
    // end computed that way would lie before the read position and look as if it fitted.
    hugeCount.Frame(0.0f, {{0, 0, 0, 0, 1}}).Frame(1.0f, {}, 0xFFFFFFFFu);
    // complete: frame 0 is 7 words, frame 1 is 12.
    std::vector<uint32_t> keyCut(complete.words.begin(), complete.words.begin() + 12); // frame 1's first key cut short
    // Frame 0 takes 7 words, so 8 words leave a time without a count. This is treated as the end
    // of the stream, with no error, unlike the 12-word cut, which has a full header and three of a
    // key's five words.
    std::vector<uint32_t> headerCut(complete.words.begin(), complete.words.begin() + 8); // frame 1's time alone
    const Case cases[] = {
        {"no terminating frame", complete.words, 3.0f, 0},
        {"a key count past the words", overclaimed.words, 2.0f, 1},
        {"the largest key count", hugeCount.words, 1.0f, 1},
        {"a key cut short", keyCut, 1.0f, 1},
        {"half a frame header", headerCut, 1.0f, 0},
        {"no words", {}, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        ClipFixture f;
        f.SetStream(c.words, 1);
        if (c.words.empty())
            f.clip.m_StreamedClip.data = nullptr;
        LogCapture log;
        ClipMemory* memory = CreateClipMemory(f.clip, 1, allocator);
        EXPECT_EQ(c.curve0, EvaluateClipCurve(f.clip, 5.0f, *memory, 0)) << c.what;
        // The offset is in bytes, four to a word; it may reach the end but not pass it.
        EXPECT_LE(memory->m_ReadOffset, 4u * c.words.size()) << c.what;
        // Later seeks stay inside the words too.
        EXPECT_EQ(c.curve0, EvaluateClipCurve(f.clip, 6.0f, *memory, 0)) << c.what;
        // Going back forces a replay, and the next call runs into the same end once more. The
        // error count checked below must still be at most one.
        EvaluateClipCurve(f.clip, 0.5f, *memory, 0);
        EvaluateClipCurve(f.clip, 7.0f, *memory, 0);
        EXPECT_EQ(c.errors, log.GetCount()) << c.what;
        DestroyClipMemory(memory, allocator);
    }
}

// A dense block is usable only if it holds frames x curves samples. When it does not, its curves
// read 0 at every time, and the rest of the clip is unaffected.
TEST_F(ClipSamplingTest, ADenseBlockTooSmallForItsFramesSamplesZerosWithOneErrorNamingTheClip)
{
    struct Case
    {
        const char* what;
        int32_t frames;
        std::vector<float> samples;
    };
    // Three frames of two curves need 6 samples and only 5 are there. The other two cases have
    // samples but a frame count that cannot index them.
    const Case cases[] = {
        {"fewer samples than frames x curves", 3, {1, 2, 3, 4, 5}},
        {"no frames", 0, {1, 2}},
        {"a negative frame count", -4, {1, 2}},
    };
    for (const Case& c : cases)
    {
        ClipFixture f;
        f.SetDense(c.frames, 2, 10.0f, 0.0f, c.samples);
        // Lands in slot 2, after the two dense curves: 3 bound - 0 streamed - 2 dense leaves one
        // constant.
        f.SetConstants({42});
        LogCapture log;
        ClipMemory* memory = CreateClipMemory(f.clip, 3, allocator);
        SetClipMemoryName(*memory, "Jump");
        ClipOutput* output = CreateClipOutput(f.clip, allocator);
        for (float time : {0.0f, 0.25f, 10.0f})
        {
            // With -1 in every slot, the zeros checked below must have been written by the
            // evaluation rather than left from creation.
            std::fill(output->m_Values, output->m_Values + 3, -1.0f);
            EvaluateClip(f.clip, time, *memory, *output);
            EXPECT_EQ(0.0f, output->m_Values[0]) << c.what;
            EXPECT_EQ(0.0f, output->m_Values[1]) << c.what;
            EXPECT_EQ(42.0f, output->m_Values[2]) << c.what << ": the other groups still sample";
            EXPECT_EQ(0.0f, EvaluateClipCurve(f.clip, time, *memory, 1)) << c.what;
        }
        // Three times through both forms make six evaluations of the bad block, and they share one
        // error because they share one memory.
        EXPECT_EQ(1u, log.GetCount()) << c.what;
        EXPECT_EQ(1u, log.CountContaining("'Jump'")) << c.what;
        DestroyClipOutput(output, allocator);
        DestroyClipMemory(memory, allocator);
    }
}

// Checks the records as they are before any evaluation, then that creation and destruction
// balance, also for a clip with nothing in it.
TEST_F(ClipSamplingTest, RecordsComeFromTheAllocatorZeroedAndGoBackWhole)
{
    ClipFixture f;
    f.SetStream(ThreeCurveStream(), 3);
    ClipMemory* memory = CreateClipMemory(f.clip, 3, allocator);
    ClipOutput* output = CreateClipOutput(f.clip, allocator);
    // Two records and their two arrays, the key cache and the output values.
    EXPECT_EQ(4u, allocator.LiveCount());
    EXPECT_EQ(3u, memory->m_CacheCount);
    // Negative infinity is below every finite time, so the first evaluation counts as a step
    // forward and not as a return to an earlier time.
    EXPECT_TRUE(std::isinf(memory->m_LastTime) && memory->m_LastTime < 0.0f);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(0.0f, memory->m_Cache[i].time);
        EXPECT_EQ(0.0f, memory->m_Cache[i].d);
        EXPECT_EQ(0.0f, output->m_Values[i]);
    }
    const std::vector<size_t> alignments = allocator.Alignments();
    // A record at 8, then its float-aligned array at 4, first for the memory and then for the
    // output.
    EXPECT_EQ((std::vector<size_t>{8, 4, 8, 4}), alignments);
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
    // Both destroy functions accept null and do nothing.
    DestroyClipMemory(nullptr, allocator);
    DestroyClipOutput(nullptr, allocator);

    // A clip without curves has no arrays.
    Clip empty;
    memory = CreateClipMemory(empty, 0, allocator);
    output = CreateClipOutput(empty, allocator);
    EXPECT_EQ(nullptr, memory->m_Cache);
    EXPECT_EQ(nullptr, output->m_Values);
    // Must not touch the arrays, since both pointers are null here.
    EvaluateClip(empty, 1.0f, *memory, *output);
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
    // Covers both pairs: had either Destroy freed its record but not the array, something would
    // still be live.
    EXPECT_EQ(0u, allocator.LiveCount());
}
}
