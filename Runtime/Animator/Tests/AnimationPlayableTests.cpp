/*
 * Builds small graphs of clip, mixer, layer and pose nodes over curves with known values,
 * evaluates them into output blocks and compares the result with blends worked out by hand. The
 * fixture owns the nodes that have no parent, so connecting a node must also take it out of that
 * list. A test typically makes clips, binds them, connects nodes, allocates their memory and then
 * evaluates. The later tests evaluate the same graph twice, by the nodes' own walk and by the
 * compiled plan, and want identical bytes. The plan is turned on and off by a process-wide switch,
 * which must be on again when a test ends.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/KinetraAnimation.h"
#include "Runtime/Animator/Tests/PlayableTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
// Writes one float value into whatever block it is evaluated into, and
// remembers that block.
class ProbePlayable final : public AnimationPlayable
{
public:
    ProbePlayable(uint32_t slot, float value) : m_Slot(slot), m_Value(value) {}
    void Evaluate(const AnimatorEvaluationConstant&, const AnimationPlayableInput& input, ClipOutputBlock& output) override
    {
        // The mask is cleared first so that the one slot below is the only value this node counts
        // as having written.
        ValueArrayMaskClear(*output.m_ValueMask);
        output.m_Values->m_FloatValues.Get()[m_Slot] = m_Value;
        output.m_ValueMask->m_FloatValues.Get()[m_Slot] = 1;
        lastOutput = &output;
        lastAdditive = input.m_Additive;
    }
    // Null until the first Evaluate, which is how a test sees that an input was skipped.
    ClipOutputBlock* lastOutput = nullptr;
    bool lastAdditive = false;

private:
    uint32_t m_Slot;
    float m_Value;
};
}

TEST(InPlaceAllocatorTest, PiecesAreAlignedAndStopAtTheBlockEnd)
{
    // The block itself must start on a multiple of 16. Otherwise the piece aligned to 16 would not
    // be sure to land at offset 16: 3 bytes are taken, the cursor moves from 3 to 16, and 8 more
    // bring it to 24.
    alignas(16) uint8_t block[64];
    memory::InPlaceAllocator allocator(block, sizeof(block));
    void* a = allocator.Allocate(3, 1);
    void* b = allocator.Allocate(8, 16);
    EXPECT_EQ(block, a);
    EXPECT_EQ(block + 16, b) << "the cursor moves up to the next multiple of the alignment";
    EXPECT_EQ(nullptr, allocator.Allocate(41, 1)) << "24 + 41 passes the 64-byte block";
    EXPECT_EQ(block + 24, allocator.Allocate(40, 1)) << "a refused piece leaves the cursor where it was; 40 fits exactly";
    // The cursor now stands at 64, the end of the block, so even a single byte is refused.
    EXPECT_EQ(nullptr, allocator.Allocate(1, 1));
}

// Owns the nodes a test creates. m_Roots holds those without a parent; a connected node is
// destroyed through the root above it, so it must not stay in the list as well.
class AnimationPlayableTest : public PlayableTest
{
protected:
    // Registers the new node as a root, so a node that is never connected is still destroyed in
    // TearDown.
    template<class T, class... Args>
    T* New(Args&&... args)
    {
        T* node = NewAnimationPlayable<T>(nodeAllocator, static_cast<Args&&>(args)...);
        m_Roots.push_back(node);
        return node;
    }
    void TearDown() override
    {
        for (AnimationPlayable* root : m_Roots)
        {
            // Evaluation memory is released first, while the tree is still whole and can be walked
            // to reach it. Destroying from the root then takes the connected nodes along.
            DeallocateTree(root);
            root->DestroyTree(nodeAllocator);
        }
        m_Roots.clear();
        PlayableTest::TearDown();
    }
    // Detaches a node from the roots to destroy (it now lives below another).
    void Adopt(AnimationPlayable* child, AnimationPlayable* parent)
    {
        // Port -1 appends an input, so children get ports 0, 1, 2 in the order they are adopted,
        // and the weights set later rely on that. A failed connection returns here, and the child
        // then stays a root.
        ASSERT_TRUE(ConnectAnimationPlayables(child, parent, 0, -1));
        // The child must still be in the list: erasing the end iterator that find gives for a
        // missing node is undefined.
        m_Roots.erase(std::find(m_Roots.begin(), m_Roots.end(), child));
    }

    memory::KinetraAllocator nodeAllocator{kMemAnimation};
    AnimationPlayableInput input;
    std::vector<AnimationPlayable*> m_Roots;
};

TEST_F(AnimationPlayableTest, MixerWeightsDecideWhatReachesTheOutput)
{
    AnimationClip* a = MakeClip({{2.0f, 2.0f}});
    AnimationClip* b = MakeClip({{10.0f, 10.0f}});
    BindClips();
    AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
    AnimationClipPlayable* clipA = New<AnimationClipPlayable>(a);
    AnimationClipPlayable* clipB = New<AnimationClipPlayable>(b);
    Adopt(clipA, mixer);
    Adopt(clipB, mixer);
    AllocateTree(mixer, constant);
    ClipOutputBlock& out = NewOutput();

    struct Case
    {
        float wa, wb;
        bool written;
        float expected;
    };
    // With inputs of 2 and 10 the second case gives 0.6 + 7 = 7.6. In the third the weights sum to
    // 0.5, so it gives 0.4 + 3 + 0.5 x kDefault.
    const Case cases[] = {
        {0.0f, 0.0f, false, 0.0f},
        {0.3f, 0.7f, true, 0.3f * 2.0f + 0.7f * 10.0f},
        {0.2f, 0.3f, true, 0.2f * 2.0f + 0.3f * 10.0f + 0.5f * kDefault}, // the missing half from the defaults
        {1.0f, 0.0f, true, 2.0f},
    };
    for (const Case& c : cases)
    {
        // The flags start set, so the case without weight passes only if the mixer itself clears
        // them.
        ValueArrayMaskSet(*out.m_ValueMask, true);
        SetInputWeight(mixer, 0, c.wa);
        SetInputWeight(mixer, 1, c.wb);
        mixer->Evaluate(constant, input, out);
        EXPECT_EQ(c.written, Written(out, 0)) << c.wa << " " << c.wb;
        if (c.written)
        {
            EXPECT_NEAR(c.expected, Float(out, 0), 1e-5f) << c.wa << " " << c.wb;
        }
    }
}

// Every input with weight counts, however many a mixer has: 70 clips at
// equal weights give their mean, with the plan and through the walk alike.
TEST_F(AnimationPlayableTest, AMixerOfManyInputsBlendsEveryOne)
{
    constexpr uint32_t kInputs = 70;
    std::vector<AnimationClip*> clips;
    for (uint32_t i = 0; i < kInputs; ++i)
        clips.push_back(MakeClip({{float(i), float(i)}}));
    BindClips();
    AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
    for (AnimationClip* clip : clips)
        Adopt(New<AnimationClipPlayable>(clip), mixer);
    AllocateTree(mixer, constant);
    ClipOutputBlock& out = NewOutput();
    // Clip i holds the constant i, so the expected mean is (0 + 1 + ... + 69) / 70 = 34.5. An
    // input left out or counted twice would move it.
    for (uint32_t i = 0; i < kInputs; ++i)
        SetInputWeight(mixer, i, 1.0f / float(kInputs));
    for (const bool plan : {true, false})
    {
        AnimationEvaluationPlan::SetEnabled(plan);
        mixer->Evaluate(constant, input, out);
        EXPECT_TRUE(Written(out, 0)) << plan;
        EXPECT_NEAR(float(kInputs - 1) / 2.0f, Float(out, 0), 1e-4f) << plan;
    }
    // The loop ends with the plan switched off. The switch is static, so without this line later
    // tests would run without the plan.
    AnimationEvaluationPlan::SetEnabled(true);
}

TEST_F(AnimationPlayableTest, OneFullWeightInputIsEvaluatedInPlace)
{
    // The clip is not played. It gives the binding a layout with one float value, which the probes
    // then write.
    MakeClip({{1.0f, 1.0f}});
    BindClips();
    AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
    ProbePlayable* first = New<ProbePlayable>(FloatIndex(0), 4.0f);
    ProbePlayable* second = New<ProbePlayable>(FloatIndex(0), 8.0f);
    Adopt(first, mixer);
    Adopt(second, mixer);
    ClipOutputBlock& out = NewOutput();

    // Input 0 keeps the weight it got on connection, which is 1; the in-place case below depends
    // on it.
    SetInputWeight(mixer, 1, 0.0f);
    mixer->Evaluate(constant, input, out);
    EXPECT_EQ(&out, first->lastOutput) << "a single input at weight exactly 1 writes the mixer's own output";
    EXPECT_EQ(nullptr, second->lastOutput) << "inputs at weight 0 are not evaluated";

    SetInputWeight(mixer, 0, 0.5f);
    SetInputWeight(mixer, 1, 0.5f);
    mixer->Evaluate(constant, input, out);
    EXPECT_NE(&out, first->lastOutput) << "blending goes through a scratch block";
    // 0.5 x 4 + 0.5 x 8 = 6. Both probes write the same slot, so this also shows that the second
    // did not overwrite the first.
    EXPECT_FLOAT_EQ(6.0f, Float(out, 0));
}

// Clips that write every value and one that writes only some, mixed in one
// graph: each sum and layer gives what the value-by-value blends give, in
// whichever order the partial clip comes.
TEST_F(AnimationPlayableTest, ClipsWritingEveryValueAndOnesThatDoNotBlendAlike)
{
    // Clip d binds just the first three of the six values, so each sum below has slots where one
    // input is absent.
    constexpr uint32_t kValues = 6, kPartial = 3;
    std::vector<TestCurve> a, b, c, d;
    for (uint32_t k = 0; k < kValues; ++k)
    {
        const float f = float(k);
        a.push_back({1.0f + f, 1.0f + f});
        b.push_back({10.0f - f, 10.0f - f});
        c.push_back({0.5f * f - 2.0f, 0.5f * f - 1.0f});
        if (k < kPartial)
            d.push_back({7.0f + 2.0f * f, 7.0f + 2.0f * f});
    }
    AnimationClip* clips[4] = {MakeClip(a), MakeClip(b), MakeClip(c), MakeClip(d)};
    BindClips();
    // What a clip gives at time 0, the start of its curve. A value the clip does not bind reads 0
    // here, and the callers leave such slots out of their sums.
    const auto value = [&](uint32_t clip, uint32_t k) {
        const std::vector<TestCurve>* curves[4] = {&a, &b, &c, &d};
        return k < curves[clip]->size() ? (*curves[clip])[k].from : 0.0f;
    };

    // Mixers: the partial clip first, in the middle and last.
    struct MixerCase
    {
        const char* name;
        uint32_t order[3];
        float weights[3];
    };
    // In the first case value 0 is 0.3 x 7 + 0.5 x 1 + 0.2 x 10 = 4.6. At value 3 the partial clip
    // is absent, leaving 0.5 x 4 + 0.2 x 7 = 3.4 at weight 0.7, so 0.3 of the default is added.
    const MixerCase mixers[] = {
        {"partial first", {3, 0, 1}, {0.3f, 0.5f, 0.2f}},
        {"partial in the middle", {0, 3, 1}, {0.5f, 0.3f, 0.1f}},
        {"partial last", {0, 1, 3}, {0.4f, 0.4f, 0.4f}},
        {"every value", {0, 1, 2}, {0.2f, 0.3f, 0.1f}},
    };
    for (const MixerCase& m : mixers)
    {
        AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
        for (uint32_t i = 0; i < 3; ++i)
        {
            AnimationClipPlayable* clip = New<AnimationClipPlayable>(clips[m.order[i]]);
            Adopt(clip, mixer);
            SetInputWeight(mixer, int(i), m.weights[i]);
        }
        AllocateTree(mixer, constant);
        ClipOutputBlock& out = NewOutput();
        ValueArrayMaskClear(*out.m_ValueMask);
        mixer->Evaluate(constant, input, out);
        for (uint32_t k = 0; k < kValues; ++k)
        {
            float sum = 0.0f, weight = 0.0f;
            for (uint32_t i = 0; i < 3; ++i)
                if (m.order[i] != 3 || k < kPartial)
                {
                    sum += m.weights[i] * value(m.order[i], k);
                    weight += m.weights[i];
                }
            // The weight is summed for each value on its own, because the partial clip counts for
            // some values and not for others. A sum past 1 is not scaled back: "partial last"
            // weighs 1.2 at value 0 and gives 0.4 x (1 + 10 + 7) = 7.2.
            const float expected = weight < 1.0f ? sum + (1.0f - weight) * kDefault : sum;
            EXPECT_NEAR(expected, Float(out, k), 1e-5f) << m.name << ", value " << k;
            EXPECT_TRUE(Written(out, k)) << m.name << ", value " << k;
        }
    }

    // Layers: a full base (a nested mixer: a blend of two clips cross-fading
    // into a third), a partial override, an additive layer that writes every value.
    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    AnimationMixerPlayable* fade = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* blend = New<AnimationMixerPlayable>();
    AnimationClipPlayable* blendA = New<AnimationClipPlayable>(clips[0]);
    AnimationClipPlayable* blendB = New<AnimationClipPlayable>(clips[1]);
    Adopt(blendA, blend);
    Adopt(blendB, blend);
    // The two weights sum to 0.9, so this nested mixer takes 0.1 of the defaults before its result
    // enters the fade.
    SetInputWeight(blend, 0, 0.6f);
    SetInputWeight(blend, 1, 0.3f);
    AnimationMixerPlayable* single = New<AnimationMixerPlayable>();
    Adopt(New<AnimationClipPlayable>(clips[2]), single);
    Adopt(blend, fade);
    Adopt(single, fade);
    SetInputWeight(fade, 0, 0.75f);
    SetInputWeight(fade, 1, 0.25f);
    Adopt(fade, layers);
    Adopt(New<AnimationClipPlayable>(clips[3]), layers);
    // Halfway through: as an additive layer it writes its rise since the start.
    AnimationClipPlayable* rising = New<AnimationClipPlayable>(clips[2]);
    rising->SetTime(0.5);
    Adopt(rising, layers);
    AllocateTree(layers, constant);
    struct LayerCase
    {
        const char* name;
        float weights[3];
        bool additive[3];
    };
    // First case, value 0, with D for kDefault: the blend gives 3.6 + 0.1 D and the fade with clip
    // c at -2 gives 2.2 + 0.075 D. The partial clip at 0.5 makes that 4.6 + 0.0375 D, and the
    // additive layer adds 0.4 x 0.5 = 0.2.
    const LayerCase cases[] = {
        {"full base, partial override, additive", {1.0f, 0.5f, 0.4f}, {false, false, true}},
        {"half base, additive, partial override", {0.5f, 0.4f, 0.0f}, {false, true, false}},
        {"only the partial layer", {0.0f, 0.8f, 0.0f}, {false, false, false}},
        {"additive over nothing", {0.0f, 0.0f, 0.7f}, {false, false, true}},
        {"a partial override halfway over the base", {1.0f, 0.6f, 0.0f}, {false, false, false}},
        {"the rising clip as an override", {0.0f, 0.0f, 0.3f}, {false, false, false}},
    };
    ClipOutputBlock& out = NewOutput();
    for (const LayerCase& l : cases)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            SetInputWeight(layers, int(i), l.weights[i]);
            layers->GetLayerRecord(i)->m_Additive = l.additive[i];
        }
        // Cleared before each case, since flags left by the one before would hide a value that no
        // layer wrote.
        ValueArrayMaskClear(*out.m_ValueMask);
        layers->Evaluate(constant, input, out);
        for (uint32_t k = 0; k < kValues; ++k)
        {
            const float tree = 0.6f * value(0, k) + 0.3f * value(1, k) + 0.1f * kDefault;
            const float layerValue[3] = {0.75f * tree + 0.25f * value(2, k), value(3, k), value(2, k) + 0.5f};
            // As additive layers: the rise since the clip's start (d is level).
            const float difference[3] = {0.0f, 0.0f, 0.5f};
            bool written = false;
            // The layers build on the default value: a first override at 0.5 is mixed half with
            // it, and an additive layer over nothing gives kDefault + 0.7 x 0.5.
            float result = kDefault;
            for (uint32_t i = 0; i < 3; ++i)
            {
                const float w = l.weights[i];
                // A layer without weight, or the partial clip where it binds nothing, leaves both
                // value and flag alone. The level partial clip used as an additive layer adds 0
                // but still marks its values as written.
                if (w <= 0.0f || (i == 1 && k >= kPartial))
                    continue;
                if (l.additive[i])
                    result = w * difference[i] + result;
                else
                    result = w >= 1.0f ? layerValue[i] : w * layerValue[i] + (1.0f - w) * result;
                written = true;
            }
            EXPECT_EQ(written, Written(out, k)) << l.name << ", value " << k;
            // The number is compared only where a layer wrote it; in an unwritten slot its content
            // is not part of the contract tested here.
            if (written)
            {
                EXPECT_NEAR(result, Float(out, k), 1e-5f) << l.name << ", value " << k;
            }
        }
    }
}

TEST_F(AnimationPlayableTest, ClipSamplesItsCurvesAtItsTime)
{
    AnimationClip* clip = MakeClip({{0.0f, 4.0f}, {1.0f, 1.0f}}, 2.0f);
    BindClips();
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    AllocateTree(playable, constant);
    ClipOutputBlock& out = NewOutput();
    // Times are in the clip's own time, not a fraction of its length: the curve climbs from 0 to 4
    // over 2, so 0.5 gives 1. The second curve is level at 1.
    playable->SetTimes(0.5f, 0.0f);
    playable->Evaluate(constant, input, out);
    EXPECT_NEAR(1.0f, Float(out, 0), 1e-5f);
    EXPECT_NEAR(1.0f, Float(out, 1), 1e-5f);
    EXPECT_TRUE(Written(out, 0));

    // Without a bound clip: write-default-values clears the mask, otherwise the input's defaults are copied.
    AnimationClipPlayable* unbound = New<AnimationClipPlayable>(nullptr);
    // The output still holds the flags of the evaluation above, so a false here means that they
    // were cleared.
    unbound->Evaluate(constant, input, out);
    EXPECT_FALSE(Written(out, 0));
    unbound->SetWriteDefaultValues(false);
    AnimationPlayableInput withDefaults = input;
    withDefaults.m_DefaultValues = constant.m_DefaultValues;
    unbound->Evaluate(constant, withDefaults, out);
    EXPECT_TRUE(Written(out, 0));
    EXPECT_FLOAT_EQ(kDefault, Float(out, 0));
}

TEST_F(AnimationPlayableTest, ClipFillsPositionsAndFloatsThroughItsBindings)
{
    // Curves 0-2 and 3-5 two transforms' positions, curve 6 a float.
    AnimationClip* clip = MakeClip({{1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}, {5.0f, 5.0f}, {6.0f, 6.0f}, {7.0f, 7.0f},
                                    {4.0f, 4.0f}});
    GenericBinding first;
    first.path = 77;
    first.classID = 4;
    first.attribute = 1;
    // Copied from the first binding and then given another path, so the two bindings differ in the
    // transform alone.
    GenericBinding second = first;
    second.path = 78;
    GenericBinding value;
    value.classID = 114;
    value.attribute = 1000;
    BindClips(nullptr, {}, {first, second, value});
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    AllocateTree(playable, constant);
    ClipOutputBlock& out = NewOutput();
    playable->Evaluate(constant, input, out);
    ASSERT_EQ(2u, out.m_Values->m_PositionCount);
    float sums[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Each source triple rises by 1 per axis, so these two checks hold only if x, y and z came
        // from neighbouring curves in the right order.
        const float4 p = out.m_Values->m_PositionValues.Get()[i];
        EXPECT_FLOAT_EQ(p.x + 1.0f, p.y) << i;
        EXPECT_FLOAT_EQ(p.x + 2.0f, p.z) << i;
        EXPECT_EQ(1, out.m_ValueMask->m_PositionValues.Get()[i]);
        sums[i] = p.x + p.y + p.z;
    }
    // Which transform gets slot 0 is left open, so the sums are put in order before comparing: 1 +
    // 2 + 3 = 6 and 5 + 6 + 7 = 18.
    EXPECT_EQ((std::vector<float>{6.0f, 18.0f}), (std::vector<float>{std::min(sums[0], sums[1]), std::max(sums[0], sums[1])}))
        << "each position from its own three curves";
    EXPECT_FLOAT_EQ(4.0f, Float(out, 0));
}

TEST_F(AnimationPlayableTest, GenericRootMotionNodeIsExpressedRelativeToTheMotion)
{
    // "Hips" (path 77) at (5, 1, 0) below the root; the clip's motion moves 2 along x.
    AnimationClip* clip = NewClip();
    ClipBuilder builder;
    // Two keys with the same value and no slope make a level curve. The returned curve index is
    // what SetHumanCurve ties to a motion channel below.
    auto constantCurve = [&builder](float value) { return builder.AddStreamedCurve({{0.0f, value, 0.0f, 0.0f}, {1.0f, value, 0.0f, 0.0f}}); };
    for (float v : {5.0f, 1.0f, 0.0f})
        constantCurve(v);
    const char* motion[] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y", "MotionQ.z", "MotionQ.w"};
    const float motionValues[] = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(builder.SetHumanCurve(motion[i], constantCurve(motionValues[i])));
    builder.SetTimeRange(0.0f, 1.0f);
    clip->GetOrCreateMuscleClip(64) = *builder.Build(clip->GetAllocator());
    // Ten curves: three for the position of the hips and seven for the motion's translation and
    // rotation.
    AddClip(clip, 10);
    GenericBinding hips;
    hips.path = 77;
    hips.classID = 4;
    hips.attribute = 1;
    BindClips(nullptr, {}, {hips});

    memory::ChainedAllocator shapes;
    Skeleton* skeleton = MakeSkeleton({0, 77}, shapes);
    SkeletonPose* defaults = CreateSkeletonPose(*skeleton, shapes);
    AvatarConstant* avatar = CreateAvatarConstant(skeleton, nullptr, defaults, nullptr, skeleton, 1, xform(), shapes);
    TransformValueBinding bindings[2];
    // Skeleton node 1 is path 77. Its slot is looked up in the bound layout rather than assumed,
    // and the check of the position below reads the same slot.
    bindings[1].m_PositionIndex = constant.m_Values->m_ValueArray.Get()[FindValueIndex(constant.m_Values, 77)].m_Index;
    constant.m_Avatar = avatar;
    // The constant keeps a plain pointer to this local array, so the array must outlive the
    // evaluations below.
    constant.m_SkeletonBindings = bindings;
    constant.m_GenericRootMotion = true;

    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    AllocateTree(playable, constant);
    ClipOutputBlock& out = NewOutput(true, false);
    playable->SetTimes(0.5f, 0.25f);
    playable->Evaluate(constant, input, out);
    const float4 motionT = out.m_MotionResult->m_MotionX.t;
    const float4 p = out.m_Values->m_PositionValues.Get()[bindings[1].m_PositionIndex];
    // The node stands at 5 and the motion at 2, so 3 is left for the node. Adding the two gives
    // the original place again, which is what keeps the character from moving twice.
    EXPECT_NEAR(5.0f - motionT.x, p.x, 1e-5f);
    EXPECT_NEAR(1.0f - motionT.y, p.y, 1e-5f);
    EXPECT_NEAR(2.0f, motionT.x, 1e-5f) << "the motion transform the chain now hangs from";

    AnimationPlayableInput additive = input;
    additive.m_Additive = true;
    playable->Evaluate(constant, additive, out);
    EXPECT_FLOAT_EQ(0.0f, out.m_MotionResult->m_MotionX.t.x) << "under an additive layer the motion is reset";
}

TEST_F(AnimationPlayableTest, AdditiveLayersAndLoopBlendingWriteDifferences)
{
    AnimationClip* clip = MakeClip({{1.0f, 3.0f}});
    BindClips();
    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    Adopt(playable, layers);
    AllocateTree(layers, constant);
    ClipOutputBlock& out = NewOutput();
    // Halfway along a curve from 1 to 3, the plain value is 2 and the additive one 2 - 1 = 1.
    playable->SetTimes(0.5f, 0.5f);

    layers->Evaluate(constant, input, out);
    EXPECT_NEAR(2.0f, Float(out, 0), 1e-5f);
    layers->GetLayerRecord(0)->m_Additive = true;
    layers->Evaluate(constant, input, out);
    EXPECT_NEAR(1.0f, Float(out, 0), 1e-5f) << "the difference from the start value (no reference pose)";

    // Loop blending at cycle 2: f(0.25) + 2 (start - stop).
    layers->GetLayerRecord(0)->m_Additive = false;
    ClipMuscleConstant& muscle = *clip->GetMuscleClip();
    muscle.m_LoopTime = true;
    muscle.m_LoopBlend = true;
    playable->SetTimes(2.25f, 2.25f);
    layers->Evaluate(constant, input, out);
    // Time 2.25 is a quarter into cycle 2. The curve gives 1.5 there and each finished cycle
    // shifts it by 1 - 3 = -2, so the result is -2.5.
    EXPECT_NEAR(1.5f + 2.0f * (1.0f - 3.0f), Float(out, 0), 1e-4f);
}

TEST_F(AnimationPlayableTest, LayerMixerAppliesWeightsMasksAndAdditiveFlags)
{
    // Two curves are bound although the probes write just the first, which leaves value 1 for the
    // check that an unwritten value stays so.
    MakeClip({{0.0f, 0.0f}, {0.0f, 0.0f}});
    BindClips();
    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    ProbePlayable* base = New<ProbePlayable>(FloatIndex(0), 10.0f);
    ProbePlayable* over = New<ProbePlayable>(FloatIndex(0), 20.0f);
    Adopt(base, layers);
    Adopt(over, layers);
    AllocateTree(layers, constant);
    ClipOutputBlock& out = NewOutput();

    SetInputWeight(layers, 1, 0.25f);
    layers->Evaluate(constant, input, out);
    EXPECT_FLOAT_EQ(12.5f, Float(out, 0)) << "override: 10 blended towards 20 by 0.25";
    EXPECT_TRUE(Written(out, 0));
    EXPECT_FALSE(Written(out, 1)) << "a value no layer wrote stays unwritten";

    layers->GetLayerRecord(1)->m_Additive = true;
    layers->Evaluate(constant, input, out);
    EXPECT_FLOAT_EQ(15.0f, Float(out, 0)) << "additive: 10 + 0.25 x 20";
    EXPECT_TRUE(over->lastAdditive) << "the layer's inputs are evaluated as additive";
    EXPECT_FALSE(base->lastAdditive);

    // A mask with its flags cleared blocks the whole layer, so the result is the base's 10 again
    // even though the layer keeps its weight and additive flag.
    ValueArrayMask* mask = CreateValueArrayMask(*constant.m_Values, allocator);
    ValueArrayMaskClear(*mask);
    layers->GetLayerRecord(1)->m_ValueMask = mask;
    layers->Evaluate(constant, input, out);
    EXPECT_FLOAT_EQ(10.0f, Float(out, 0)) << "a layer's value mask keeps it out";
    DestroyValueArrayMask(mask, allocator);
}

TEST_F(AnimationPlayableTest, PosePlayableReplaysThePoseItCaptured)
{
    MakeClip({{0.0f, 0.0f}});
    BindClips();
    AnimationPosePlayable* pose = New<AnimationPosePlayable>();
    AllocateTree(pose, constant);
    ClipOutputBlock& previous = NewOutput();
    ClipOutputBlock& out = NewOutput();
    ValueArrayMaskSet(*previous.m_ValueMask, true);
    // This value is what the pose should capture. It is changed to 9 after the capture, so
    // replaying 3.5 shows that the pose holds a copy and that the second preparation did not
    // capture again.
    previous.m_Values->m_FloatValues.Get()[FloatIndex(0)] = 3.5f;

    pose->PrepareEvaluation(constant, previous);
    EXPECT_FALSE(Written(out, 0));
    pose->Evaluate(constant, input, out);
    EXPECT_FALSE(Written(out, 0)) << "nothing captured without the replacement flag";

    pose->SetReplacement(true);
    pose->PrepareEvaluation(constant, previous);
    EXPECT_FALSE(pose->GetReplacement()) << "the capture happens once";
    previous.m_Values->m_FloatValues.Get()[FloatIndex(0)] = 9.0f;
    pose->PrepareEvaluation(constant, previous);
    pose->Evaluate(constant, input, out);
    EXPECT_TRUE(Written(out, 0));
    EXPECT_FLOAT_EQ(3.5f, Float(out, 0));

    // Below two mixers (as an interrupted state's stands in the controller's
    // graph) the walk from the top reaches it.
    AnimationMixerPlayable* top = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* state = New<AnimationMixerPlayable>();
    AnimationPosePlayable* nested = New<AnimationPosePlayable>();
    Adopt(nested, state);
    Adopt(state, top);
    AllocateTree(top, constant);
    // The request is made on the nested node, but the preparation is started at the top, so it
    // succeeds only if both mixers pass it down.
    nested->SetReplacement(true);
    top->PrepareEvaluation(constant, previous);
    EXPECT_FALSE(nested->GetReplacement());
    top->Evaluate(constant, input, out);
    EXPECT_TRUE(Written(out, 0));
    // The earlier change left 9 in the previous block, so that is what this second pose captures;
    // the first one still holds 3.5.
    EXPECT_FLOAT_EQ(9.0f, Float(out, 0)) << "the nested pose captured the values it was prepared with";
}

TEST_F(AnimationPlayableTest, HumanGravityWeightFollowsLoopBlendPositionY)
{
    AnimationClip* clip = MakeClip({{0.0f, 1.0f}});
    BindClips();
    constant.m_IsHuman = true;
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    AllocateTree(playable, constant);
    ClipOutputBlock& out = NewOutput(true, true);
    for (bool loopBlendY : {false, true})
    {
        clip->GetMuscleClip()->m_LoopBlendPositionY = loopBlendY;
        // 0.5 is neither expected result, so a weight the evaluation left alone would fail in both
        // rounds.
        out.m_MotionResult->m_GravityWeight = 0.5f;
        playable->SetTimes(0.25f, 0.0f);
        playable->Evaluate(constant, input, out);
        EXPECT_FLOAT_EQ(loopBlendY ? 1.0f : 0.0f, out.m_MotionResult->m_GravityWeight);
    }
}

TEST_F(AnimationPlayableTest, EventRangesOfEnteringClips)
{
    AnimationClip* clip = MakeClip({{0.0f, 1.0f}});
    AnimationEvent event;
    // The event lies exactly at time 0, the hardest place for a range that starts there.
    event.time = 0.0f;
    event.functionName = "Step";
    clip->GetEvents().push_back(event);
    BindClips();
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    AllocateTree(playable, constant);

    struct Case
    {
        uint32_t code;
        float time, previous, weight;
        size_t ranges;
        float expectedPrevious;
    };
    // On entering, the range starts just below 0 whatever the previous time was, so an event at 0
    // falls inside it. An ordinary update keeps its previous time, and at weight 0 it reports no
    // range.
    const Case cases[] = {
        {kStateMessageEnterCode, 0.0f, 0.0f, 1.0f, 1, -0.000001f},
        {kStateMessageEnterCode, 0.0f, 0.0f, 0.0f, 1, -0.000001f}, // entering reports even at weight 0
        {kStateMessageEnterCode, 0.4f, 0.0f, 1.0f, 1, -0.000001f},
        {kStateMessageUpdateCode, 0.4f, 0.2f, 1.0f, 1, 0.2f},
        {kStateMessageUpdateCode, 0.4f, 0.2f, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<AnimationEventRange> ranges;
        playable->SetStateMessageCode(c.code);
        playable->SetTimes(c.time, c.previous);
        playable->CollectAnimationEvents(ranges, c.weight);
        // Must stop the test on a mismatch, since the checks below read ranges[0].
        ASSERT_EQ(c.ranges, ranges.size()) << c.code << " " << c.time;
        if (c.ranges == 1)
        {
            EXPECT_FLOAT_EQ(c.time, ranges[0].m_Time);
            EXPECT_FLOAT_EQ(c.expectedPrevious, ranges[0].m_PreviousTime) << c.code << " " << c.time;
            EXPECT_EQ(clip, ranges[0].m_Clip);
        }
    }
}

TEST_F(AnimationPlayableTest, TreesReportStructureChangesAndCollectTheirClips)
{
    AnimationClip* a = MakeClip({{0.0f, 1.0f}});
    AnimationClip* b = MakeClip({{0.0f, 1.0f}});
    BindClips();
    AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
    AnimationClipPlayable* clipA = New<AnimationClipPlayable>(a);
    AnimationClipPlayable* clipB = New<AnimationClipPlayable>(b);
    Adopt(clipA, mixer);
    EXPECT_FALSE(mixer->HasStructureChanged()) << "connecting through the helper clears the flags";
    // Appends an empty port and leaves the change flag set, which the connecting helper would have
    // cleared. The preparation below then has something to clear.
    mixer->SetInputConnection(nullptr, -1);
    EXPECT_TRUE(mixer->HasStructureChanged());
    ClipOutputBlock& out = NewOutput();
    mixer->PrepareEvaluation(constant, out);
    EXPECT_FALSE(mixer->HasStructureChanged());
    // Fills the empty port 1 instead of appending, which Adopt cannot do, so the node is taken out
    // of the roots by hand.
    ConnectAnimationPlayables(clipB, mixer, 0, 1);
    m_Roots.erase(std::find(m_Roots.begin(), m_Roots.end(), clipB));

    std::vector<AnimationClip*> collected;
    mixer->CollectAnimationClips(collected);
    // Clips come out in port order, a before b.
    EXPECT_EQ((std::vector<AnimationClip*>{a, b}), collected);

    AllocateTree(mixer, constant);
    EXPECT_TRUE(clipA->IsMemoryAllocated() && clipB->IsMemoryAllocated() && mixer->IsMemoryAllocated());
    DeallocateTree(mixer);
    EXPECT_FALSE(clipA->IsMemoryAllocated() || clipB->IsMemoryAllocated() || mixer->IsMemoryAllocated());
}

TEST_F(AnimationPlayableTest, ClipPlayableAdvancesOncePerFrameWhilePlaying)
{
    AnimationClip* clip = MakeClip({{0.0f, 1.0f}});
    AnimationClipPlayable* playable = New<AnimationClipPlayable>(clip);
    playable->SetPlaybackSpeed(2.0f);
    FrameData frame;
    frame.updateId = 5;
    frame.lastTime = 1.0;
    frame.time = 1.25;
    playable->PrepareFrame(frame);
    playable->PrepareFrame(frame);
    // 0.25 of frame time at speed 2 is 0.5. The second call carries the same update id, so it must
    // not step to 1.
    EXPECT_FLOAT_EQ(0.5f, float(playable->GetTime())) << "the same update id steps once";
    EXPECT_FLOAT_EQ(0.0f, playable->GetPreviousTime());
    playable->SetPlayState(kPlayStatePaused);
    // A new id would permit a step, so the unchanged time below is due to the pause alone.
    frame.updateId = 6;
    playable->PrepareFrame(frame);
    EXPECT_FLOAT_EQ(0.5f, float(playable->GetTime()));
}

TEST_F(AnimationPlayableTest, SkinBonesBindToTheAvatarSkeleton)
{
    memory::ChainedAllocator shapes;
    Skeleton* skeleton = MakeSkeleton({11, 22, 33}, shapes);
    AvatarConstant* avatar = CreateAvatarConstant(skeleton, nullptr, nullptr, nullptr, nullptr, -1, xform(), shapes);
    SkinBoneSource source;
    source.hasTransformHierarchy = false;
    source.avatar = avatar;
    source.avatarName = "Hero";
    uint16_t out[3] = {};

    const uint32_t found[] = {33, 11};
    EXPECT_TRUE(BindSkinBones(source, found, 2, out));
    // The results are positions in the skeleton, in the order asked for: 33 is node 2 and 11 is
    // node 0.
    EXPECT_EQ(2, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_TRUE(BindSkinBones(source, found, 0, out)) << "zero bones";
    {
        LogCapture log;
        // Two of these three are unknown, yet the count below allows a single message for the
        // whole call.
        const uint32_t missing[] = {11, 44, 55};
        EXPECT_FALSE(BindSkinBones(source, missing, 3, out));
        EXPECT_EQ(1u, log.CountContaining("The input bones do not match the skeleton of the Avatar(Hero).\nPlease check if the "
                                          "Avatar is generated in optimized mode"));
        EXPECT_EQ(1u, log.GetCount());
    }
    source.hasTransformHierarchy = true;
    EXPECT_FALSE(BindSkinBones(source, found, 2, out));
    source.hasTransformHierarchy = false;
    source.avatar = nullptr;
    EXPECT_FALSE(BindSkinBones(source, found, 2, out));
}

namespace
{
// Evaluations in this scope take the nodes' walk, not the graph's plan.
struct WalkOnly
{
    WalkOnly() { AnimationEvaluationPlan::SetEnabled(false); }
    // Turns the plan on whatever the setting was before, so these scopes must not be nested: the
    // end of the inner one would switch the plan on for the rest of the outer one.
    ~WalkOnly() { AnimationEvaluationPlan::SetEnabled(true); }
};

// memcmp with an empty run's null pointer is undefined.
bool SameBytes(const void* a, const void* b, size_t bytes)
{
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

// Every value and every flag alike, bit for bit.
bool SameBlock(const ClipOutputBlock& a, const ClipOutputBlock& b)
{
    // Counts are compared before contents, so SameBytes does not read past the shorter array.
    // Floats and quaternions are compared; positions, scales and ints are not looked at. Comparing
    // bytes is stricter than comparing numbers: 0 and -0 differ, while NaNs with equal bits match.
    const ValueArray& x = *a.m_Values;
    const ValueArray& y = *b.m_Values;
    const ValueArrayMask& m = *a.m_ValueMask;
    const ValueArrayMask& n = *b.m_ValueMask;
    return x.m_FloatCount == y.m_FloatCount && m.m_FloatCount == n.m_FloatCount &&
           SameBytes(x.m_FloatValues.Get(), y.m_FloatValues.Get(), x.m_FloatCount * sizeof(float)) &&
           SameBytes(m.m_FloatValues.Get(), n.m_FloatValues.Get(), m.m_FloatCount) &&
           x.m_QuaternionCount == y.m_QuaternionCount && m.m_QuaternionCount == n.m_QuaternionCount &&
           SameBytes(x.m_QuaternionValues.Get(), y.m_QuaternionValues.Get(), x.m_QuaternionCount * sizeof(float4)) &&
           SameBytes(m.m_QuaternionValues.Get(), n.m_QuaternionValues.Get(), m.m_QuaternionCount);
}

// Fills a block with set flags and values unlikely in a result, so a slot that one evaluation
// skips and the other writes makes the blocks differ.
void Scribble(ClipOutputBlock& block)
{
    ValueArrayMaskSet(*block.m_ValueMask, true);
    std::fill_n(block.m_Values->m_FloatValues.Get(), block.m_Values->m_FloatCount, 123.0f);
    std::fill_n(block.m_Values->m_QuaternionValues.Get(), block.m_Values->m_QuaternionCount, MakeFloat4(5.0f, 6.0f, 7.0f, 8.0f));
}

// The graph evaluated by the walk into walked and by the plan into planned,
// every block scribbled first; walkedLayers keeps the walk's layer blocks.
template<class Scribbler>
void EvaluateBothWays(AnimationLayerMixerPlayable& layers, const AnimatorEvaluationConstant& constant,
                      const AnimationPlayableInput& input, ClipOutputBlock& walked, ClipOutputBlock& planned,
                      ClipOutputBlock* const (&walkedLayers)[2], const Scribbler& scribble)
{
    scribble(walked);
    scribble(planned);
    for (uint32_t i = 0; i < 2; ++i)
        scribble(*layers.GetLayerOutput(i));
    {
        // The inner braces end the walk-only scope before the second evaluation; without them both
        // runs would take the walk and the comparison would prove nothing.
        WalkOnly walk;
        layers.Evaluate(constant, input, walked);
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Both runs write the same layer blocks, so the walk's are copied out before the plan
        // overwrites them.
        CopyClipOutputBlock(*layers.GetLayerOutput(i), *walkedLayers[i], false, false, FullHumanPoseMask());
        // Scribbled again so that what the walk left behind cannot pass for something the plan
        // wrote.
        scribble(*layers.GetLayerOutput(i));
    }
    // The plan runs last. Callers depend on that when they read the layer blocks and ask the plan
    // whether it ran its ops.
    layers.Evaluate(constant, input, planned);
}
}

// The graph's plan against the walk on one graph under a table of weights,
// layer flags and masks, before and after an input is emptied: the same
// values and flags, bit for bit.
TEST_F(AnimationPlayableTest, PlannedEvaluationMatchesTheWalk)
{
    constexpr uint32_t kValues = 6, kPartial = 3;
    std::vector<TestCurve> a, b, c, d;
    for (uint32_t k = 0; k < kValues; ++k)
    {
        const float f = float(k);
        a.push_back({1.0f + f, 2.0f + f});
        b.push_back({10.0f - f, 9.0f - 2.0f * f});
        c.push_back({0.5f * f - 2.0f, 0.5f * f - 1.0f});
        if (k < kPartial)
            d.push_back({7.0f + 2.0f * f, 5.0f + f});
    }
    AnimationClip* clipA = MakeClip(a);
    AnimationClip* clipB = MakeClip(b);
    AnimationClip* clipC = MakeClip(c);
    AnimationClip* clipD = MakeClip(d);
    BindClips();

    // Layer 0: a blend of three clips (one binds only some values) cross-fading
    // into a mixer of one clip; layer 1: the partial clip; layer 2: a mixer of
    // a probe, a pose playable, a clip and a mixer of two clips.
    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    AnimationMixerPlayable* fade = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* blend = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* single = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* others = New<AnimationMixerPlayable>();
    AnimationClipPlayable* blendB = New<AnimationClipPlayable>(clipB);
    Adopt(New<AnimationClipPlayable>(clipA), blend);
    Adopt(blendB, blend);
    Adopt(New<AnimationClipPlayable>(clipD), blend);
    Adopt(New<AnimationClipPlayable>(clipC), single);
    Adopt(blend, fade);
    Adopt(single, fade);
    Adopt(New<ProbePlayable>(FloatIndex(1), 40.0f), others);
    Adopt(New<AnimationPosePlayable>(), others);
    AnimationClipPlayable* late = New<AnimationClipPlayable>(clipC);
    // At half its length this clip differs from its start, so the layer still adds something when
    // it is additive.
    late->SetTime(0.5);
    Adopt(late, others);
    AnimationMixerPlayable* pair = New<AnimationMixerPlayable>();
    Adopt(New<AnimationClipPlayable>(clipA), pair);
    Adopt(New<AnimationClipPlayable>(clipB), pair);
    // These weights stay at 0.75 in total for the whole table, so the nested mixer keeps filling a
    // quarter from the defaults.
    SetInputWeight(pair, 0, 0.5f);
    SetInputWeight(pair, 1, 0.25f);
    Adopt(pair, others);
    Adopt(fade, layers);
    Adopt(New<AnimationClipPlayable>(clipD), layers);
    Adopt(others, layers);
    AllocateTree(layers, constant);
    ValueArrayMask* mask = CreateValueArrayMask(*constant.m_Values, allocator);
    ValueArrayMaskSet(*mask, true);
    // Blocks value 0 and lets the rest through, so a masked case has both kinds of slot within one
    // layer.
    mask->m_FloatValues.Get()[FloatIndex(0)] = 0;

    struct Case
    {
        const char* name;
        float blend[3], fade[2], others[4], layers[3];
        bool additive[3];
        bool masked;
    };
    // The weights pick the special routes of a blend: an input at exactly 1, inputs at 0, sums
    // below and above 1, an empty mixer inside a weighted layer, and layers with and without a
    // full base beneath them.
    const Case cases[] = {
        {"weights in between", {0.6f, 0.3f, 0.1f}, {0.75f, 0.25f}, {0.2f, 0.3f, 0.4f, 0.3f}, {1.0f, 0.5f, 0.4f}, {false, false, true}, false},
        {"one full clip through two mixers", {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {}, false},
        {"the partial clip alone, masked layer", {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.4f, 0.3f}, {}, true},
        {"an empty blend", {0.0f, 0.0f, 0.0f}, {0.3f, 0.3f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.7f, 0.0f, 0.5f}, {}, false},
        {"sums past 1, additive middle", {0.8f, 0.8f, 0.0f}, {0.6f, 0.6f}, {0.5f, 0.0f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}, {false, true, false}, true},
        {"only the additive layer", {0.5f, 0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.7f}, {false, false, true}, false},
        {"the base alone at weight 1", {0.2f, 0.7f, 0.0f}, {0.4f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {}, false},
        {"a clip and a nested mixer, both dense", {0.2f, 0.7f, 0.0f}, {0.4f, 0.6f}, {0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.6f}, {}, false},
        {"a full base, then the partial clip", {0.2f, 0.7f, 0.0f}, {0.4f, 0.6f}, {0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.4f, 0.0f}, {}, true},
        {"a dense layer at full weight last", {0.2f, 0.7f, 0.0f}, {0.4f, 0.6f}, {0.0f, 0.0f, 0.5f, 0.5f}, {0.6f, 0.0f, 1.0f}, {}, false},
        {"two full dense layers", {0.5f, 0.3f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f, 0.25f, 0.75f}, {1.0f, 0.0f, 1.0f}, {}, false},
        {"additive over a full base", {0.5f, 0.5f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.7f}, {false, false, true}, false},
        {"weights summing below 1", {0.3f, 0.2f, 0.0f}, {0.5f, 0.25f}, {0.0f, 0.0f, 0.2f, 0.3f}, {1.0f, 0.0f, 0.5f}, {}, false},
        {"no layer weighs anything", {0.5f, 0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {}, false},
    };
    ClipOutputBlock& walked = NewOutput();
    ClipOutputBlock& planned = NewOutput();
    for (const char* stage : {"connected", "after emptying a blend input"})
    {
        for (const Case& t : cases)
        {
            for (int i = 0; i < 3; ++i)
            {
                SetInputWeight(blend, i, t.blend[i]);
                SetInputWeight(layers, i, t.layers[i]);
                layers->GetLayerRecord(uint32_t(i))->m_Additive = t.additive[i];
            }
            for (int i = 0; i < 2; ++i)
                SetInputWeight(fade, i, t.fade[i]);
            for (int i = 0; i < 4; ++i)
                SetInputWeight(others, i, t.others[i]);
            // Set in each case, null included, because the record keeps the mask of the case
            // before.
            layers->GetLayerRecord(1)->m_ValueMask = t.masked ? mask : nullptr;
            Scribble(walked);
            Scribble(planned);
            {
                WalkOnly walk;
                layers->Evaluate(constant, input, walked);
            }
            layers->Evaluate(constant, input, planned);
            // Shows that a plan exists for the graph as it stands. Had the evaluation fallen back
            // to the walk, the two blocks would match without testing anything.
            EXPECT_TRUE(layers->GetPlan().IsCurrent(*layers)) << stage << ", " << t.name;
            EXPECT_TRUE(SameBlock(walked, planned)) << stage << ", " << t.name;
            // Adds no stricter check than the one above, but names the value that differs.
            for (uint32_t k = 0; k < kValues; ++k)
                EXPECT_EQ(Float(walked, k), Float(planned, k)) << stage << ", " << t.name << ", value " << k;
        }
        // Runs at the end of the first stage, so the second goes through the whole table with port
        // 1 of the blend empty and a plan that has to be rebuilt.
        DisconnectAnimationInput(blend, 1);
    }
    layers->GetLayerRecord(1)->m_ValueMask = nullptr;
    DestroyValueArrayMask(mask, allocator);
    // This node was adopted, so it left the roots, and then disconnected, so no tree reaches it.
    // TearDown cannot find it and the test has to free it.
    DeallocateTree(blendB);
    blendB->DestroyTree(nodeAllocator);
}

// Each edit of the graph leaves its plan out of date, and the next
// evaluation follows the graph as edited; a weight changes no plan.
TEST_F(AnimationPlayableTest, GraphEditsReplaceThePlanAndWeightsDoNot)
{
    AnimationClip* clipA = MakeClip({{2.0f, 2.0f}, {1.0f, 3.0f}});
    AnimationClip* clipB = MakeClip({{10.0f, 10.0f}, {-4.0f, 4.0f}});
    AnimationClip* clipC = MakeClip({{-3.0f, -3.0f}, {6.0f, 0.0f}});
    BindClips();

    // root: [clip A 0.5, mixer [clip B] 0.5, empty port 0.3]
    struct Graph
    {
        AnimationMixerPlayable* root;
        AnimationMixerPlayable* inner;
        AnimationClipPlayable* b;
        AnimationClipPlayable* c; // not connected
    };
    // Each edit gets a new graph, so no edit works on what another one left behind.
    const auto build = [&] {
        Graph g;
        g.root = New<AnimationMixerPlayable>();
        g.inner = New<AnimationMixerPlayable>();
        g.b = New<AnimationClipPlayable>(clipB);
        g.c = New<AnimationClipPlayable>(clipC);
        Adopt(New<AnimationClipPlayable>(clipA), g.root);
        Adopt(g.b, g.inner);
        Adopt(g.inner, g.root);
        // Adds port 2 without a node. Its weight of 0.3 is set in advance, so connecting clip C
        // there changes the result at once.
        g.root->SetInputConnection(nullptr, -1);
        // Connecting through the port directly leaves the change flag set. It is cleared here so
        // that the edit under test is the first change the graph reports.
        g.root->ClearInputsChanged();
        SetInputWeight(g.root, 0, 0.5f);
        SetInputWeight(g.root, 1, 0.5f);
        SetInputWeight(g.root, 2, 0.3f);
        AllocateTree(g.root, constant);
        // Clip C is outside the root's tree, so allocating the root does not reach it. Edits that
        // connect it need its memory ready.
        AllocateTree(g.c, constant);
        return g;
    };
    // For a node connected to a chosen port. Adopt does this itself, but it can only append.
    const auto unroot = [&](AnimationPlayable* node) { m_Roots.erase(std::find(m_Roots.begin(), m_Roots.end(), node)); };
    struct Edit
    {
        const char* name;
        bool structural;
        std::function<void(Graph&)> apply;
    };
    const Edit edits[] = {
        {"connect into the empty port", true,
         [&](Graph& g) {
             ASSERT_TRUE(ConnectAnimationPlayables(g.c, g.root, 0, 2));
             unroot(g.c);
         }},
        {"disconnect", true, [&](Graph& g) { DisconnectAnimationInput(g.root, 0); }},
        {"add an input", true,
         [&](Graph& g) {
             Adopt(g.c, g.inner);
             // The new input passes through the inner mixer's weight as well: value 0 moves by 0.5
             // x 0.25 x -3 = -0.375.
             SetInputWeight(g.inner, 1, 0.25f);
         }},
        {"destroy a node", true,
         [&](Graph& g) {
             // Clip B left the roots when it was adopted, so destroying it here does not leave
             // TearDown with a dead pointer. The graph has to notice the loss of its input by
             // itself.
             DeallocateTree(g.b);
             g.b->DestroyTree(nodeAllocator);
         }},
        {"change a weight", false, [&](Graph& g) { SetInputWeight(g.root, 0, 0.2f); }},
    };
    for (const Edit& edit : edits)
    {
        Graph g = build();
        ClipOutputBlock& before = NewOutput();
        ClipOutputBlock& walked = NewOutput();
        ClipOutputBlock& planned = NewOutput();
        g.root->Evaluate(constant, input, before);
        // The plan must be current before the edit, or finding it out of date afterwards would say
        // nothing about the edit.
        ASSERT_TRUE(g.root->GetPlan().IsCurrent(*g.root)) << edit.name;
        edit.apply(g);
        // Asked before the next evaluation, which would bring the plan up to date and hide the
        // answer. A weight is read on evaluation, so changing it leaves the plan current.
        EXPECT_EQ(!edit.structural, g.root->GetPlan().IsCurrent(*g.root)) << edit.name;
        Scribble(walked);
        Scribble(planned);
        {
            WalkOnly walk;
            g.root->Evaluate(constant, input, walked);
        }
        g.root->Evaluate(constant, input, planned);
        // Guards the comparison that follows: if an edit did not change the result, an outdated
        // plan would give the right values too.
        EXPECT_FALSE(SameBlock(before, walked)) << edit.name << ": the edit changes what the graph gives";
        EXPECT_TRUE(SameBlock(walked, planned)) << edit.name;
        EXPECT_EQ(Float(walked, 0), Float(planned, 0)) << edit.name;
        EXPECT_EQ(Float(walked, 1), Float(planned, 1)) << edit.name;
        EXPECT_TRUE(g.root->GetPlan().IsCurrent(*g.root)) << edit.name;
    }
}

// The preparation walk stops at a subtree prepared since the last edit,
// unless that subtree holds a node preparing something of its own.
TEST_F(AnimationPlayableTest, PreparationAfterAnEditClearsNewFlagsAndAlwaysReachesPoses)
{
    AnimationClip* clip = MakeClip({{1.0f, 1.0f}});
    BindClips();
    AnimationMixerPlayable* top = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* state = New<AnimationMixerPlayable>();
    Adopt(New<AnimationClipPlayable>(clip), state);
    Adopt(state, top);
    ClipOutputBlock& out = NewOutput();
    top->PrepareEvaluation(constant, out);
    // The second call finds everything prepared, the situation in which the walk may stop early.
    // The edit below must undo that.
    top->PrepareEvaluation(constant, out);

    AnimationClipPlayable* added = New<AnimationClipPlayable>(clip);
    ASSERT_TRUE(ConnectPlayables(added, state, 0, -1)); // leaves the inputs-changed flag set
    m_Roots.erase(std::find(m_Roots.begin(), m_Roots.end(), added));
    // The edit is one level down, in state, and has to be visible from the top.
    EXPECT_TRUE(top->HasStructureChanged());
    top->PrepareEvaluation(constant, out);
    EXPECT_FALSE(top->HasStructureChanged()) << "the edit sends the walk down again";

    AnimationMixerPlayable* other = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* inner = New<AnimationMixerPlayable>();
    AnimationPosePlayable* pose = New<AnimationPosePlayable>();
    Adopt(pose, inner);
    Adopt(inner, other);
    AllocateTree(other, constant);
    for (int pass = 0; pass < 3; ++pass)
    {
        // No edit happens between the passes, so from the second on a walk that skipped prepared
        // subtrees would leave this request standing.
        pose->SetReplacement(true);
        other->PrepareEvaluation(constant, out);
        EXPECT_FALSE(pose->GetReplacement()) << "pass " << pass << ": the pose below two mixers is prepared every time";
    }
}

// Root motion and human poses are blended by the walk: an output asking for
// them builds no plan, and gives what the walk gives.
TEST_F(AnimationPlayableTest, OutputsAskingForMotionTakeTheWalk)
{
    AnimationClip* a = MakeClip({{2.0f, 4.0f}});
    AnimationClip* b = MakeClip({{10.0f, 6.0f}});
    BindClips();
    // Generic root motion together with an output made for motion is what sends the evaluation to
    // the walk.
    constant.m_GenericRootMotion = true;
    AnimationMixerPlayable* mixer = New<AnimationMixerPlayable>();
    Adopt(New<AnimationClipPlayable>(a), mixer);
    Adopt(New<AnimationClipPlayable>(b), mixer);
    SetInputWeight(mixer, 0, 0.25f);
    SetInputWeight(mixer, 1, 0.5f);
    AllocateTree(mixer, constant);
    ClipOutputBlock& walked = NewOutput(true);
    ClipOutputBlock& planned = NewOutput(true);
    {
        WalkOnly walk;
        mixer->Evaluate(constant, input, walked);
    }
    mixer->Evaluate(constant, input, planned);
    // Must be asked here: the values-only evaluation further down builds a plan for the same
    // mixer.
    EXPECT_FALSE(mixer->GetPlan().IsCurrent(*mixer));
    EXPECT_TRUE(SameBlock(walked, planned));

    ClipOutputBlock& values = NewOutput();
    mixer->Evaluate(constant, input, values);
    EXPECT_TRUE(mixer->GetPlan().IsCurrent(*mixer)) << "a values-only output of the same graph is planned";
    // The weights sum to 0.75, so a quarter of the default joins 0.5 + 5.
    EXPECT_NEAR(0.25f * 2.0f + 0.5f * 10.0f + 0.25f * kDefault, Float(values, 0), 1e-5f);
}

// A controller-shaped graph (layer 0 fading from a blend of clips into a
// one-clip mixer, layer 1 one clip) taken through a run of changes that each
// leave the compiled road of the one before out of date: weights moved to 0,
// 1 and in between, a layer's flags, a clip's own flags, its binding and
// memory, the default values, the graph, a clip's loop, range, offsets and
// direction at times past and before its cycle. After each, the plan gives what the walk gives, bit for bit (the
// output and the layer blocks, which a pose playable captures), from the
// compiled ops where the road is the dense one.
TEST_F(AnimationPlayableTest, CompiledRoadFollowsWhatChangedSinceItWasCompiled)
{
    constexpr uint32_t kValues = 5;
    std::vector<TestCurve> a, b, c, d, partial;
    for (uint32_t k = 0; k < kValues; ++k)
    {
        const float f = float(k);
        a.push_back({1.0f + f, 3.0f + f});
        b.push_back({8.0f - f, 2.0f * f});
        c.push_back({-4.0f + f, 0.5f * f});
        d.push_back({6.0f, 1.0f - f});
        if (k < 2)
            partial.push_back({20.0f + f, 30.0f});
    }
    AnimationClip* clips[] = {MakeClip(a), MakeClip(b), MakeClip(c), MakeClip(d), MakeClip(partial)};
    BindClips();

    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    AnimationMixerPlayable* fade = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* blend = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* single = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* upper = New<AnimationMixerPlayable>();
    // The partial clip sits on port 3 of the blend. Its weight alone decides whether the blend is
    // made up of clips that write every value.
    AnimationClipPlayable* leaves[] = {New<AnimationClipPlayable>(clips[0]), New<AnimationClipPlayable>(clips[1]),
                                       New<AnimationClipPlayable>(clips[2]), New<AnimationClipPlayable>(clips[4])};
    for (AnimationClipPlayable* leaf : leaves)
        Adopt(leaf, blend);
    Adopt(New<AnimationClipPlayable>(clips[3]), single);
    AnimationClipPlayable* top = New<AnimationClipPlayable>(clips[3]);
    Adopt(top, upper);
    Adopt(blend, fade);
    Adopt(single, fade);
    Adopt(fade, layers);
    Adopt(upper, layers);
    AllocateTree(layers, constant);
    // Times 0.1, 0.3, 0.5 and 0.7 differ so that a clip sampled at another clip's time would show.
    for (uint32_t i = 0; i < 4; ++i)
        leaves[i]->SetTimes(0.1f + 0.2f * float(i), 0.0f);
    top->SetTimes(0.65f, 0.0f);
    ValueArrayMask* mask = CreateValueArrayMask(*constant.m_Values, allocator);
    ValueArrayMaskSet(*mask, true);
    mask->m_FloatValues.Get()[FloatIndex(1)] = 0;
    AnimatorEvaluationConstant unbound = constant;
    unbound.m_ClipCount = 0; // no clip finds its binding
    const ValueArray* defaults = constant.m_DefaultValues;

    // Takes eight weights: 0 to 3 for the blend, 4 and 5 for the fade, 6 and 7 for the layers. A
    // shorter list would be read past its end.
    const auto weights = [&](std::vector<float> w) {
        for (int i = 0; i < 4; ++i)
            SetInputWeight(blend, i, w[size_t(i)]);
        SetInputWeight(fade, 0, w[4]);
        SetInputWeight(fade, 1, w[5]);
        SetInputWeight(layers, 0, w[6]);
        SetInputWeight(layers, 1, w[7]);
    };
    // Clip memory is made for a given constant, so it has to be released and made again for
    // another binding to take hold.
    const auto rebind = [&](AnimationClipPlayable* leaf, const AnimatorEvaluationConstant& with) {
        DeallocateTree(leaf);
        AllocateTree(leaf, with);
    };
    // Blocks made again while the freed ones' places are taken, so the new
    // ones lie elsewhere and what still points at the old ones shows.
    memory::KinetraAllocator holeAllocator{kMemAnimation};
    std::vector<ClipOutputBlock*> blockHoles;
    std::vector<ClipMemory*> memoryHoles;
    ClipOutputBlock& walked = NewOutput();
    ClipOutputBlock& planned = NewOutput();
    ClipOutputBlock& previous = NewOutput();
    ClipOutputBlock* walkedLayers[] = {&NewOutput(), &NewOutput()};
    const auto blockHole = [&] { blockHoles.push_back(CreateClipOutputBlock(*constant.m_Values, false, false, false, holeAllocator)); };
    // Steps build on one another: each one changes the graph as the last one left it, so their
    // order matters and some begin by taking back the change before.
    struct Step
    {
        const char* name;
        std::function<void()> apply;
        bool ops;          // the road is one the ops cover
        bool shows = true; // the values change (a clip binding every value fills no default)
    };
    const Step steps[] = {
        {"weights in between", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 0.5f}); }, true},
        {"one blend clip at full weight", [&] { weights({1.0f, 0.0f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 0.5f}); }, true},
        {"the fade's target alone", [&] { weights({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f}); }, true},
        {"nothing in the fade", [&] { weights({1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f}); }, true},
        {"upper layer at 0", [&] { weights({0.3f, 0.3f, 0.4f, 0.0f, 0.5f, 0.25f, 1.0f, 0.0f}); }, true},
        {"upper layer at full weight", [&] { weights({0.3f, 0.3f, 0.4f, 0.0f, 0.5f, 0.25f, 0.8f, 1.0f}); }, true},
        {"the partial clip weighs in", [&] { weights({0.5f, 0.25f, 0.0f, 0.25f, 0.7f, 0.3f, 1.0f, 0.5f}); }, false},
        {"the partial clip out, upper layer masked later",
         [&] {
             weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 0.5f});
             // Changed together with the weights, so the ops must pick up a new mask as well as a
             // new set of clips.
             layers->GetLayerRecord(1)->m_ValueMask = mask;
         },
         true},
        {"upper layer additive", [&] { layers->GetLayerRecord(1)->m_Additive = true; }, false},
        {"a blend clip keeps no defaults",
         [&] {
             layers->GetLayerRecord(1)->m_Additive = false;
             leaves[1]->SetWriteDefaultValues(false);
         },
         true},
        {"a blend clip loop-blends",
         [&] {
             leaves[1]->SetWriteDefaultValues(true);
             clips[0]->GetMuscleClip()->m_LoopTime = true;
             clips[0]->GetMuscleClip()->m_LoopBlend = true;
             // 0.3 into the second cycle, where loop blending adds an offset for the finished
             // cycle. In the first cycle it might not show.
             leaves[0]->SetTimes(1.3f, 0.0f); // into the second cycle
         },
         false},
        {"that clip bound to nothing",
         [&] {
             clips[0]->GetMuscleClip()->m_LoopTime = false;
             clips[0]->GetMuscleClip()->m_LoopBlend = false;
             rebind(leaves[0], unbound);
         },
         false},
        {"that clip bound again", [&] { rebind(leaves[0], constant); }, true},
        {"that clip's memory freed", [&] { DeallocateTree(leaves[0]); }, false},
        {"and given again", [&] { AllocateTree(leaves[0], constant); }, true},
        {"the constant without default values", [&] { constant.m_DefaultValues = nullptr; }, false},
        {"and with them again", [&] { constant.m_DefaultValues = defaults; }, true},
        {"the fade's scratch made again",
         [&] {
             fade->DeallocateMemory();
             // Taken between freeing and allocating, so the new scratch block cannot get the old
             // address. A compiled pointer to the old block then gives wrong results instead of
             // working by luck.
             blockHole();
             fade->AllocateMemory(constant);
         },
         true, false},
        {"the layer blocks made again",
         [&] {
             layers->DeallocateMemory();
             // Two layer blocks were freed, so two places are taken.
             blockHole();
             blockHole();
             layers->AllocateMemory(constant);
         },
         true, false},
        {"a blend clip's memory made again",
         [&] {
             DeallocateTree(leaves[1]);
             // Sized like the memory just freed, so that it is likely to take its place.
             memoryHoles.push_back(CreateClipMemory(*clips[1]->GetMuscleClip()->m_Clip, int32_t(kValues), holeAllocator));
             AllocateTree(leaves[1], constant);
         },
         true, false},
        {"a layer block's mask short of the layout",
         [&] {
             // A mask one flag shorter than the values must send the evaluation to the walk. The
             // kept copy is shortened too, since SameBlock compares counts.
             layers->GetLayerOutput(1)->m_ValueMask->m_FloatCount -= 1;
             walkedLayers[1]->m_ValueMask->m_FloatCount -= 1; // (compared with it)
             // The count was edited in place, which no allocation reports, so the plan is told by
             // hand to look at the blocks again.
             AnimationEvaluationPlan::NoteMemoryChanged(); // as a block made anew would
         },
         false, false},
        {"and whole again",
         [&] {
             layers->GetLayerOutput(1)->m_ValueMask->m_FloatCount += 1;
             walkedLayers[1]->m_ValueMask->m_FloatCount += 1;
             AnimationEvaluationPlan::NoteMemoryChanged();
         },
         true, false},
        {"a blend input emptied", [&] { DisconnectAnimationInput(blend, 1); }, true},
        {"a blend clip loops, played backwards from a cycle offset",
         [&] {
             // Time 1.45, two cycle offsets and reversed play are combined, so the ops must apply
             // them in the same order as the walk to land on the same sample.
             clips[0]->GetMuscleClip()->m_LoopTime = true;
             clips[0]->GetMuscleClip()->m_CycleOffset = 0.15f;
             leaves[0]->SetSpeed(-1.0f);
             leaves[0]->SetCycleOffset(0.3f);
             leaves[0]->SetTimes(1.45f, 0.0f);
         },
         true},
        {"at a time before its start, in a shorter range",
         [&] {
             clips[0]->GetMuscleClip()->m_StartTime = 0.2f;
             // A time below 0 tests the wrap to a cycle before the first, now within a range that
             // starts at 0.2.
             leaves[0]->SetTimes(-0.35f, 0.0f);
         },
         true},
        {"the same range and time, forwards, not looping",
         [&] {
             // Takes back looping and direction but keeps the time at -0.35, now outside the range
             // with nothing to wrap it.
             clips[0]->GetMuscleClip()->m_LoopTime = false;
             leaves[0]->SetSpeed(1.0f);
         },
         true},
        {"that clip's range edited alone", [&] { clips[0]->GetMuscleClip()->m_StartTime = 0.1f; }, true},
        // Weights written straight into the ports, past SetInputWeight's checks.
        {"a blend weight written as NaN", [&] { blend->Connections().inputs[2].weight = std::nanf(""); }, true, false},
        {"and as infinity", [&] { blend->Connections().inputs[2].weight = INFINITY; }, true},
        // The upper layer's one clip over each base the blend can leave it.
        {"the blend weights back, the upper layer unmasked",
         [&] {
             // Also puts a finite weight back on port 2 after the infinity. Port 1 was emptied
             // earlier, so its 0.4 no longer brings in a clip.
             weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 0.5f});
             layers->GetLayerRecord(1)->m_ValueMask = nullptr;
         },
         true},
        {"the lower layer in between", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 0.8f, 0.5f}); }, true},
        {"the lower layer at 0", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 0.0f, 0.3f}); }, true},
        {"upper layer just below full weight",
         [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, std::nextafter(1.0f, 0.0f)}); }, true},
        {"upper layer at full weight again", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 1.0f}); }, true},
        {"upper layer past full weight", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 1.5f}); }, true, false},
        {"and back in between", [&] { weights({0.6f, 0.4f, 0.0f, 0.0f, 0.7f, 0.3f, 1.0f, 0.5f}); }, true},
        {"upper layer masked again", [&] { layers->GetLayerRecord(1)->m_ValueMask = mask; }, true},
        {"and unmasked", [&] { layers->GetLayerRecord(1)->m_ValueMask = nullptr; }, true},
        {"upper layer additive again", [&] { layers->GetLayerRecord(1)->m_Additive = true; }, false},
        {"and override", [&] { layers->GetLayerRecord(1)->m_Additive = false; }, true},
    };
    for (const Step& step : steps)
    {
        step.apply();
        EvaluateBothWays(*layers, constant, input, walked, planned, walkedLayers, Scribble);
        // Tells which route ran. Equal results alone would also pass if the ops had silently
        // stopped being used, or had run where they do not apply.
        EXPECT_EQ(step.ops, layers->GetPlan().RanOps()) << step.name;
        EXPECT_TRUE(SameBlock(walked, planned)) << step.name;
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_TRUE(SameBlock(*walkedLayers[i], *layers->GetLayerOutput(i))) << step.name << ", layer " << i;
        for (uint32_t k = 0; k < kValues; ++k)
            EXPECT_EQ(Float(walked, k), Float(planned, k)) << step.name << ", value " << k;
        if (step.shows)
        {
            EXPECT_FALSE(SameBlock(previous, walked)) << step.name << ": the change shows in what the graph gives";
        }
        // Kept for the next step, whose own result is compared with it to show that the change had
        // an effect.
        CopyClipOutputBlock(walked, previous, false, false, FullHumanPoseMask());
    }
    // The record is cleared before the mask is destroyed, so the layer does not keep a pointer to
    // freed memory.
    layers->GetLayerRecord(1)->m_ValueMask = nullptr;
    DestroyValueArrayMask(mask, allocator);
    for (ClipOutputBlock* hole : blockHoles)
        DestroyClipOutputBlock(hole, holeAllocator);
    for (ClipMemory* hole : memoryHoles)
        DestroyClipMemory(hole, holeAllocator);
}

// The compiled ops' mask writes over floats-only layouts of many lengths
// (the output's, a dense sum's block and a clip's own block): every flag
// written, as the walk writes them, over masks cleared before.
TEST_F(AnimationPlayableTest, CompiledRoadWritesMasksOfEveryLength)
{
    // The lengths include exact multiples of 16 and counts just past or short of them, so writes
    // in groups also have remainders of different sizes to finish.
    for (const uint32_t count : {16u, 23u, 32u, 33u, 47u, 64u, 65u})
    {
        std::vector<TestCurve> a, b;
        for (uint32_t k = 0; k < count; ++k)
        {
            a.push_back({float(k), 2.0f * float(k)});
            b.push_back({1.0f - float(k), 3.0f});
        }
        AnimationClip* clipA = MakeClip(a);
        AnimationClip* clipB = MakeClip(b);
        // Each round binds again for a longer layout, so the set from the round before is released
        // first. The first round has none.
        if (set != nullptr)
            DestroyAnimationSetBindings(set, allocator);
        BindClips(); // (the layout of the longest clip so far: this one)
        AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
        AnimationMixerPlayable* fade = New<AnimationMixerPlayable>();
        AnimationMixerPlayable* upper = New<AnimationMixerPlayable>();
        Adopt(New<AnimationClipPlayable>(clipA), fade);
        Adopt(New<AnimationClipPlayable>(clipB), fade);
        Adopt(New<AnimationClipPlayable>(clipB), upper);
        Adopt(fade, layers);
        Adopt(upper, layers);
        AllocateTree(layers, constant);
        SetInputWeight(fade, 0, 0.25f);
        SetInputWeight(fade, 1, 0.75f);
        // Layer 0 keeps its connection weight of 1, so the upper clip is blended halfway over a
        // full base.
        SetInputWeight(layers, 1, 0.5f);
        ClipOutputBlock& walked = NewOutput();
        ClipOutputBlock& planned = NewOutput();
        ClipOutputBlock* walkedLayers[] = {&NewOutput(), &NewOutput()};
        const auto cleared = [](ClipOutputBlock& block) {
            Scribble(block);
            // Scribble leaves the flags set, which would hide a flag the ops forgot. Cleared ones
            // show it as 0.
            ValueArrayMaskClear(*block.m_ValueMask);
        };
        EvaluateBothWays(*layers, constant, input, walked, planned, walkedLayers, cleared);
        // Confirms that the layout has the length under test; a smaller one would make the checks
        // below pass for another size.
        ASSERT_EQ(count, planned.m_ValueMask->m_FloatCount);
        EXPECT_TRUE(layers->GetPlan().RanOps()) << count << " values";
        EXPECT_TRUE(SameBlock(walked, planned)) << count << " values";
        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(SameBlock(*walkedLayers[i], *layers->GetLayerOutput(i))) << count << " values, layer " << i;
            EXPECT_TRUE(ValueArrayMaskCoversAll(*layers->GetLayerOutput(i)->m_ValueMask, *planned.m_Values))
                << count << " values, layer " << i;
        }
        EXPECT_TRUE(ValueArrayMaskCoversAll(*planned.m_ValueMask, *planned.m_Values)) << count << " values";
    }
}

// The same controller shape over a rotations-only rig whose clips sample
// whole quaternions: the compiled ops give what the walk gives, bit for bit,
// across cross-fades, sums short of 1, layer weights at 0 and 1 and a layer
// mask; a clip whose samples are not whole quaternions, an additive layer or
// a clip keeping no defaults leave the ops to the walk.
TEST_F(AnimationPlayableTest, CompiledRoadOfQuaternionSamplesMatchesTheWalk)
{
    constexpr uint32_t kBones = 2;
    // Clip c turns bone b about z from angle c + b to twice that; constantTail:
    // the last three curves are constants, so the groups of four break.
    const auto makeClip = [&](float c, bool constantTail) {
        AnimationClip* clip = NewClip();
        ClipBuilder builder;
        for (uint32_t b = 0; b < kBones; ++b)
        {
            // For clip 1 and bone 0, z runs from sin 0.2 to sin 0.4 and w from cos 0.2 to cos 0.4
            // in straight lines. Between the keys the sample is therefore not of unit length, and
            // both routes must treat that alike.
            const float from = 0.2f * (c + float(b)), to = 0.4f * (c + float(b));
            const auto line = [&](float x, float y) {
                // Both keys carry the slope y - x over a span of 1, which makes the curve an exact
                // straight line.
                return std::vector<ClipBuilderKey>{{0.0f, x, y - x, y - x}, {1.0f, y, y - x, y - x}};
            };
            const bool tail = constantTail && b + 1 == kBones;
            builder.AddStreamedCurve(line(0.0f, 0.1f * c));
            if (tail)
            {
                // Only x of the last bone stays streamed. Its other three components are held at
                // the starting angle, so one quaternion is split between two kinds of curve.
                builder.AddConstantCurve(0.0f);
                builder.AddConstantCurve(std::sin(from));
                builder.AddConstantCurve(std::cos(from));
                continue;
            }
            builder.AddStreamedCurve(line(0.0f, 0.0f));
            builder.AddStreamedCurve(line(std::sin(from), std::sin(to)));
            builder.AddStreamedCurve(line(std::cos(from), std::cos(to)));
        }
        builder.SetTimeRange(0.0f, 1.0f);
        ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
        muscle = *builder.Build(clip->GetAllocator());
        AddClip(clip, 4 * kBones);
        return clip;
    };
    AnimationClip* whole[] = {makeClip(1.0f, false), makeClip(2.0f, false), makeClip(3.0f, false)};
    AnimationClip* broken = makeClip(4.0f, true);
    std::vector<GenericBinding> rotations;
    for (uint32_t b = 0; b < kBones; ++b)
    {
        GenericBinding rotation;
        rotation.path = 100 + b;
        rotation.classID = 4;
        rotation.attribute = 2;
        rotations.push_back(rotation);
    }
    BindClips(nullptr, {}, rotations);
    // The fixture hands the defaults out as const. They are made identity rotations so that a
    // weight sum below 1 blends towards a valid rotation.
    ValueArray& defaults = const_cast<ValueArray&>(*constant.m_DefaultValues);
    ASSERT_EQ(kBones, defaults.m_QuaternionCount);
    // Proves that the layout holds rotations and nothing else, which this test is about.
    ASSERT_EQ(0u, defaults.m_FloatCount + defaults.m_PositionCount + defaults.m_ScaleCount + defaults.m_IntCount);
    for (uint32_t b = 0; b < kBones; ++b)
        defaults.m_QuaternionValues.Get()[b] = MakeFloat4(0.0f, 0.0f, 0.0f, 1.0f);

    // Layer 0: a blend of the two whole clips and the broken one; layer 1: a mixer of the third.
    AnimationLayerMixerPlayable* layers = New<AnimationLayerMixerPlayable>();
    AnimationMixerPlayable* fade = New<AnimationMixerPlayable>();
    AnimationMixerPlayable* upper = New<AnimationMixerPlayable>();
    AnimationClipPlayable* leaves[] = {New<AnimationClipPlayable>(whole[0]), New<AnimationClipPlayable>(whole[1]),
                                       New<AnimationClipPlayable>(broken)};
    for (AnimationClipPlayable* leaf : leaves)
        Adopt(leaf, fade);
    AnimationClipPlayable* top = New<AnimationClipPlayable>(whole[2]);
    Adopt(top, upper);
    Adopt(fade, layers);
    Adopt(upper, layers);
    AllocateTree(layers, constant);
    for (uint32_t i = 0; i < 3; ++i)
        leaves[i]->SetTimes(0.2f + 0.3f * float(i), 0.0f);
    top->SetTimes(0.45f, 0.0f);
    ValueArrayMask* mask = CreateValueArrayMask(*constant.m_Values, allocator);
    ValueArrayMaskSet(*mask, true);
    // Shuts out bone 1 and lets bone 0 through, so a masked layer has both kinds.
    mask->m_QuaternionValues.Get()[1] = 0;

    // Takes five weights: three for the fade, the broken clip last, then two for the layers.
    const auto weights = [&](std::vector<float> w) {
        for (int i = 0; i < 3; ++i)
            SetInputWeight(fade, i, w[size_t(i)]);
        SetInputWeight(layers, 0, w[3]);
        SetInputWeight(layers, 1, w[4]);
    };
    ClipOutputBlock& walked = NewOutput();
    ClipOutputBlock& planned = NewOutput();
    ClipOutputBlock& previous = NewOutput();
    ClipOutputBlock* walkedLayers[] = {&NewOutput(), &NewOutput()};
    struct Step
    {
        const char* name;
        std::function<void()> apply;
        bool ops;          // the road is one the ops cover
        bool shows = true; // the values change (a clip binding every value fills no default)
    };
    const Step steps[] = {
        {"a cross-fade", [&] { weights({0.6f, 0.4f, 0.0f, 1.0f, 0.5f}); }, true},
        {"a sum short of 1", [&] { weights({0.3f, 0.2f, 0.0f, 1.0f, 0.5f}); }, true},
        {"one clip at full weight", [&] { weights({1.0f, 0.0f, 0.0f, 1.0f, 0.5f}); }, true},
        {"nothing in the fade", [&] { weights({0.0f, 0.0f, 0.0f, 1.0f, 0.5f}); }, true},
        {"upper layer at 0", [&] { weights({0.25f, 0.75f, 0.0f, 1.0f, 0.0f}); }, true},
        {"upper layer at 1", [&] { weights({0.7f, 0.3f, 0.0f, 0.8f, 1.0f}); }, true},
        {"upper layer masked", [&] {
             weights({0.5f, 0.25f, 0.0f, 1.0f, 0.6f});
             layers->GetLayerRecord(1)->m_ValueMask = mask;
         },
         true},
        {"upper layer additive", [&] { layers->GetLayerRecord(1)->m_Additive = true; }, false},
        {"a clip of broken groups weighs in",
         [&] {
             // Clears the additive flag and the mask of the earlier steps, so the broken clip is
             // the one reason left for the walk.
             layers->GetLayerRecord(1)->m_Additive = false;
             layers->GetLayerRecord(1)->m_ValueMask = nullptr;
             weights({0.5f, 0.25f, 0.25f, 1.0f, 0.5f});
         },
         false},
        {"that clip alone", [&] { weights({0.0f, 0.0f, 1.0f, 1.0f, 0.5f}); }, false},
        {"a whole clip keeps no defaults",
         [&] {
             weights({0.6f, 0.4f, 0.0f, 1.0f, 0.5f});
             // In the float graph the ops stay in use after this same change; here the step
             // expects the walk.
             leaves[1]->SetWriteDefaultValues(false);
         },
         false},
        {"and writes them again", [&] { leaves[1]->SetWriteDefaultValues(true); }, true, false},
    };
    // Flags left set by the step before, or cleared: either way a flag not written shows.
    bool cleared = false;
    const auto scribble = [&](ClipOutputBlock& block) {
        Scribble(block);
        if (cleared)
            ValueArrayMaskClear(*block.m_ValueMask);
    };
    for (const Step& step : steps)
    {
        step.apply();
        // Flipped once per step, before both evaluations, so walk and plan start from the same
        // state. The first step runs on cleared flags.
        cleared = !cleared;
        EvaluateBothWays(*layers, constant, input, walked, planned, walkedLayers, scribble);
        EXPECT_EQ(step.ops, layers->GetPlan().RanOps()) << step.name;
        EXPECT_TRUE(SameBlock(walked, planned)) << step.name;
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_TRUE(SameBlock(*walkedLayers[i], *layers->GetLayerOutput(i))) << step.name << ", layer " << i;
        if (step.shows)
        {
            EXPECT_FALSE(SameBlock(previous, walked)) << step.name << ": the change shows in what the graph gives";
        }
        CopyClipOutputBlock(walked, previous, false, false, FullHumanPoseMask());
    }
    // No layer points at the mask any more: the step that weighs in the broken clip took it off.
    DestroyValueArrayMask(mask, allocator);
}
