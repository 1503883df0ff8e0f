/*
 * Flattens the playable graph below a root into an array of nodes and an array of input indices,
 * then evaluates it by recursion over those indices. Evaluate refuses first, rebuilds when the
 * root or the graph generation differs, and runs node 0. Each run returns a Coverage, which tells
 * the parent whether it has to read the child's mask. Mixers and layer mixers borrow scratch
 * blocks, weights and layer records from their playables, so evaluating changes those objects as
 * well as the output.
 */
#include "Runtime/Animation/AnimationEvaluationPlan.h"

#include <atomic>
#include <cstring>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/ContributingPorts.h"

using namespace kinetra;

namespace
{
// Relaxed order is enough because the flag publishes no other data; an evaluation that reads the
// old value merely takes the other route.
std::atomic<bool> g_PlansEnabled{true};

// Deeper or larger graphs than any animator builds evaluate through the walk.
constexpr uint32_t kMaxDepth = 64;
// Nodes are counted per path: Add keeps no record of playables already seen, so one reached
// through two parents is stored twice.
constexpr size_t kMaxNodes = 4096;

// One non-null pointer is enough. The mixers ask again for the block they are given, because it
// may be a parent's scratch or layer block rather than the caller's output.
bool AsksForMotionOrPoses(const ClipOutputBlock& output)
{
    return output.m_MotionResult != nullptr || output.m_HumanPose != nullptr || output.m_HumanPoseBase != nullptr;
}

// ValueArrayMaskSet, a floats-only mask (the common layout) in one fill.
inline void SetWholeMask(ValueArrayMask& mask, bool flag)
{
    // The OR is zero only when all four counts are zero, which leaves floats as the only values to
    // mark.
    if ((mask.m_IntCount | mask.m_PositionCount | mask.m_QuaternionCount | mask.m_ScaleCount) != 0)
    {
        ValueArrayMaskSet(mask, flag);
        return;
    }
    // A count of zero skips memset, which needs a valid pointer even for zero bytes.
    if (mask.m_FloatCount != 0)
        std::memset(mask.m_FloatValues.Get(), flag ? 1 : 0, mask.m_FloatCount);
}
}

void AnimationEvaluationPlan::SetEnabled(bool enabled)
{
    g_PlansEnabled.store(enabled, std::memory_order_relaxed);
}

bool AnimationEvaluationPlan::IsEnabled()
{
    return g_PlansEnabled.load(std::memory_order_relaxed);
}

// The root is null until the first build and so equals no playable, which makes a new plan build
// itself on first use.
bool AnimationEvaluationPlan::IsCurrent(const AnimationPlayable& root) const
{
    return m_Root == &root && m_Generation == PlayableGraphGeneration();
}

bool AnimationEvaluationPlan::Evaluate(AnimationPlayable& root, const AnimatorEvaluationConstant& constant,
                                       const AnimationPlayableInput& input, ClipOutputBlock& output)
{
    if (!IsEnabled() || AsksForMotionOrPoses(output))
        return false;
    if (!IsCurrent(root))
        Build(root);
    // A plan that hit a limit still counts as current, so it is refused here without a rebuild
    // until the graph changes.
    if (!m_Usable)
        return false;
    // The caller gets no Coverage, only the output, so the mask has to be written.
    Run(0, constant, input, output, true);
    return true;
}

void AnimationEvaluationPlan::Build(AnimationPlayable& root)
{
    // Read first: an edit made while building leaves the plan out of date.
    m_Generation = PlayableGraphGeneration();
    m_Root = &root;
    m_Nodes.clear();
    m_Inputs.clear();
    // Add only ever lowers this flag, so it is raised before the traversal starts.
    m_Usable = true;
    Add(&root, 0);
}

// Stores a node before its children. A root mixer with a clip A, an empty port and a mixer B of
// clips C and D gives the nodes root, A, B, C, D and the inputs 1, -1, 2, 3, 4: the first three
// belong to the root, the last two to B.
int32_t AnimationEvaluationPlan::Add(AnimationPlayable* playable, uint32_t depth)
{
    if (depth > kMaxDepth || m_Nodes.size() >= kMaxNodes)
    {
        // The -1 would read as an empty port and drop the branch, so the whole plan is marked
        // unusable instead of running in part.
        m_Usable = false;
        return -1;
    }
    Playable* base = playable;
    Node node;
    node.playable = playable;
    if (dynamic_cast<AnimationClipPlayable*>(base) != nullptr)
        node.kind = Kind::kClip;
    else if (dynamic_cast<AnimationMixerPlayable*>(base) != nullptr)
        node.kind = Kind::kMixer;
    else if (dynamic_cast<AnimationLayerMixerPlayable*>(base) != nullptr)
        node.kind = Kind::kLayerMixer;
    const int32_t index = int32_t(m_Nodes.size());
    m_Nodes.push_back(node);
    // Only the mixers' inputs are evaluated by the plan; a clip's are passed
    // over by its evaluation and another node evaluates its own.
    if (node.kind != Kind::kMixer && node.kind != Kind::kLayerMixer)
        return index;
    const uint32_t count = playable->GetInputCount();
    const uint32_t first = uint32_t(m_Inputs.size());
    // The node's whole block is reserved before any child is added, which keeps its ports
    // contiguous while nested mixers append theirs behind it.
    m_Inputs.resize(first + count, -1);
    // Nodes are addressed by index because adding children can grow and move the array.
    m_Nodes[size_t(index)].ports = playable->Connections().inputs.ports;
    m_Nodes[size_t(index)].firstInput = first;
    m_Nodes[size_t(index)].inputCount = count;
    for (uint32_t i = 0; i < count && m_Usable; ++i)
        if (AnimationPlayable* child = playable->GetAnimationInput(i))
            m_Inputs[first + i] = Add(child, depth + 1);
    return index;
}

// Uses the same test by which RunMixer hands its output straight to one child. Weights 0, 1, 0
// give the middle input; 1 and 0.25 give -1, as does a mixer with no positive input. Empty ports
// are ignored whatever their weight.
int32_t AnimationEvaluationPlan::FullWeightInput(const Node& mixer) const
{
    int32_t only = -1;
    for (uint32_t i = 0; i < mixer.inputCount; ++i)
    {
        const int32_t child = m_Inputs[mixer.firstInput + i];
        const float w = mixer.ports[i].weight;
        if (child < 0 || !(w > 0.0f))
            continue;
        if (only >= 0 || w != 1.0f)
            return -1;
        only = child;
    }
    return only;
}

AnimationEvaluationPlan::Coverage AnimationEvaluationPlan::Run(uint32_t index, const AnimatorEvaluationConstant& constant,
                                                               const AnimationPlayableInput& input, ClipOutputBlock& output,
                                                               bool writeMask)
{
    const Node& node = m_Nodes[index];
    switch (node.kind)
    {
    case Kind::kClip:
    {
        AnimationClipPlayable& clip = *static_cast<AnimationClipPlayable*>(node.playable);
        clip.Evaluate(constant, input, output);
        return clip.WritesEveryValue(constant, input, *output.m_Values) ? Coverage::kEveryValue : Coverage::kMask;
    }
    case Kind::kMixer:
        return RunMixer(node, constant, input, output, writeMask);
    case Kind::kLayerMixer:
        return RunLayerMixer(node, constant, input, output, writeMask);
    case Kind::kOther:
        break;
    }
    // The plan knows nothing of what such a node wrote, so the parent has to go by the mask.
    node.playable->Evaluate(constant, input, output);
    return Coverage::kMask;
}

// AnimationMixerPlayable::EvaluateWalk for a values-only output, step for step.
AnimationEvaluationPlan::Coverage AnimationEvaluationPlan::RunMixer(const Node& node, const AnimatorEvaluationConstant& constant,
                                                                    const AnimationPlayableInput& input, ClipOutputBlock& output,
                                                                    bool writeMask)
{
    // The kind came from a dynamic_cast in Add, which is what permits the static_cast.
    AnimationMixerPlayable& mixer = *static_cast<AnimationMixerPlayable*>(node.playable);
    if (AsksForMotionOrPoses(output))
    {
        mixer.EvaluateWalk(constant, input, output);
        return Coverage::kMask;
    }
    ContributingPorts ports;
    for (uint32_t i = 0; i < node.inputCount; ++i)
        if (m_Inputs[node.firstInput + i] >= 0 && node.ports[i].weight > 0.0f)
            ports.Add(i);
    const uint32_t count = ports.Count();
    if (count == 0)
    {
        // No values are written here; the cleared mask is what tells the parent so.
        ValueArrayMaskClear(*output.m_ValueMask);
        return Coverage::kMask;
    }
    // At exactly 1 the child writes straight into the output, and its coverage and the writeMask
    // request pass through unchanged.
    if (count == 1 && node.ports[ports[0]].weight == 1.0f)
        return Run(uint32_t(m_Inputs[node.firstInput + ports[0]]), constant, input, output, writeMask);
    if (mixer.m_Scratch == nullptr)
    {
        mixer.EvaluateWalk(constant, input, output); // blends through temporary blocks
        return Coverage::kMask;
    }
    ClipOutputBlock& scratch = *mixer.m_Scratch;
    ValueArrayWeight& weights = *mixer.m_Weights;
    DenseBlendSum dense;
    // The sum starts dense, with one weight for all values. The first input that cannot be added
    // that way switches it to a weight per value, and it does not switch back within the
    // evaluation.
    bool perValue = false;
    // A nested sum's add into a floats-only sum is put off while its scratch
    // stays as it is, so that a clip added next takes it in the same pass.
    ValueArray& sum = *output.m_Values;
    const bool floatsOnly = sum.m_PositionCount == 0 && sum.m_QuaternionCount == 0 && sum.m_ScaleCount == 0 &&
                            sum.m_IntCount == 0 && sum.m_FloatCount != 0;
    // Holds a pointer into the scratch block, not a copy, so it has to be used before the scratch
    // is written again. The member first keeps whether the sum was empty before this input, since
    // dense is updated at once and the floats later.
    struct PutOff
    {
        const float* values = nullptr;
        float w = 0.0f;
        bool first = false;
    } putOff;
    // Adds only the floats, as the weight is already counted in dense. Clearing the pointer keeps
    // them from being added twice.
    const auto addPutOff = [&] {
        if (putOff.values == nullptr)
            return;
        DenseAddFloatRun(sum.m_FloatCount, sum.m_FloatValues.Get(), putOff.values, putOff.w, putOff.first);
        putOff.values = nullptr;
    };
    // Held floats go in first, so floats are pending only while the sum is still dense.
    const auto toPerValue = [&] {
        if (perValue)
            return;
        addPutOff();
        ValueArrayDenseToPerValue(dense, weights, *output.m_ValueMask);
        perValue = true;
    };
    for (uint32_t k = 0; k < count; ++k)
    {
        const float w = node.ports[ports[k]].weight;
        const uint32_t child = uint32_t(m_Inputs[node.firstInput + ports[k]]);
        uint32_t leaf = child;
        // Looks through mixers that merely pass one input on: a clip below two such mixers, under
        // a port of weight 0.3, can be added directly with 0.3 and skip the scratch block.
        while (m_Nodes[leaf].kind == Kind::kMixer && m_Nodes[leaf].inputCount != 0)
        {
            const int32_t only = FullWeightInput(m_Nodes[leaf]);
            if (only < 0)
                break;
            leaf = uint32_t(only);
        }
        if (m_Nodes[leaf].kind == Kind::kClip)
        {
            AnimationClipPlayable& clip = *static_cast<AnimationClipPlayable*>(m_Nodes[leaf].playable);
            if (clip.TakesDirectAdd(constant, input, *output.m_Values))
            {
                // Tries to add the held floats and this clip in one pass; on success both are in
                // the sum, so nothing stays pending.
                if (putOff.values != nullptr &&
                    clip.DenseBlendAddAfter(sum, dense, w, putOff.values, putOff.w, putOff.first))
                {
                    putOff.values = nullptr;
                    continue;
                }
                addPutOff();
                if (!perValue && clip.DenseBlendAddTaken(*output.m_Values, dense, w))
                    continue;
                // If the clip also declines the per-value add below, it is evaluated into the
                // scratch block, and the sum stays per value.
                toPerValue();
                if (clip.BlendAddInto(constant, input, *output.m_Values, weights, *output.m_ValueMask, w))
                    continue;
            }
        }
        addPutOff(); // (the scratch is about to be written)
        // Runs the child and not the leaf; the mixers in between pass the result through. The mask
        // is not requested, since a result covering every value is usually added without it.
        const Coverage coverage = Run(child, constant, input, scratch, false);
        if (!perValue)
        {
            if (coverage == Coverage::kEveryValue && ValueArrayCoversLayout(*scratch.m_Values, *output.m_Values))
            {
                if (floatsOnly)
                {
                    // ValueArrayDenseBlendAddCovered, its pass put off.
                    putOff = {scratch.m_Values->m_FloatValues.Get(), w, dense.m_Empty};
                    // An empty sum ignores its stored weight: inputs of 0.25 and 0.5 give 0.25,
                    // then 0.75.
                    dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + w;
                    dense.m_Empty = false;
                }
                else
                    ValueArrayDenseBlendAddCovered(*output.m_Values, dense, *scratch.m_Values, w);
                continue;
            }
            // The mask may be read only for kMask. A child that covered every value but has
            // another layout may have left it unwritten, and goes to the per-value add instead.
            if (coverage == Coverage::kMask &&
                ValueArrayDenseBlendAdd(*output.m_Values, dense, *scratch.m_Values, *scratch.m_ValueMask, w))
                continue;
        }
        // The per-value add reads the mask, which the child was allowed to leave unset.
        if (coverage == Coverage::kEveryValue)
            ValueArrayMaskSet(*scratch.m_ValueMask, true);
        toPerValue();
        ValueArrayBlendAdd(*output.m_Values, weights, *output.m_ValueMask, *scratch.m_Values, *scratch.m_ValueMask, w);
    }
    // The last input may still be held, and finishing needs the complete sum.
    addPutOff();
    // Defaults given with the input take precedence over those of the constant.
    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    if (perValue)
    {
        ValueArrayBlendFinish(*output.m_Values, *output.m_ValueMask, weights, defaults);
        return Coverage::kMask;
    }
    ValueArrayDenseBlendFinish(*output.m_Values, dense, defaults);
    // An empty sum writes its mask even when not asked, because it returns kMask and the parent
    // will read it.
    if (dense.m_Empty || writeMask)
        SetWholeMask(*output.m_ValueMask, !dense.m_Empty);
    return dense.m_Empty ? Coverage::kMask : Coverage::kEveryValue;
}

// AnimationLayerMixerPlayable::EvaluateWalk for a values-only output, step for step.
AnimationEvaluationPlan::Coverage AnimationEvaluationPlan::RunLayerMixer(const Node& node,
                                                                         const AnimatorEvaluationConstant& constant,
                                                                         const AnimationPlayableInput& input,
                                                                         ClipOutputBlock& output, bool writeMask)
{
    AnimationLayerMixerPlayable& mixer = *static_cast<AnimationLayerMixerPlayable*>(node.playable);
    if (AsksForMotionOrPoses(output))
    {
        mixer.EvaluateWalk(constant, input, output);
        return Coverage::kMask;
    }
    const uint32_t count = node.inputCount;
    // Grown before data() is taken, since a resize can move the records; afterwards each port has
    // one.
    if (mixer.m_Layers.size() < count)
        mixer.m_Layers.resize(count);
    const AnimationLayerRecord* records = mixer.m_Layers.data();
    const auto layerInput = [&](uint32_t i) { return AnimationLayerMixerPlayable::LayerInput(records[i], input); };

    // A single layer runs straight into the output, and its port weight is not read.
    if (count == 1)
    {
        const int32_t only = m_Inputs[node.firstInput];
        const AnimationPlayableInput copy = layerInput(0);
        if (only < 0)
        {
            ValueArrayMaskClear(*output.m_ValueMask);
            return Coverage::kMask;
        }
        Run(uint32_t(only), constant, copy, output, true);
        if (records[0].m_ValueMask != nullptr)
            ValueArrayMaskAnd(*output.m_ValueMask, *records[0].m_ValueMask);
        // Copied after the mask has been narrowed, so the layer's own block holds the same masked
        // result as the output.
        if (ClipOutputBlock* own = mixer.GetLayerOutput(0))
            CopyClipOutputBlock(output, *own, false, false, copy.m_HumanPoseMask);
        return Coverage::kMask;
    }

    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    using LayerCoverage = AnimationLayerMixerPlayable::LayerCoverage;
    AnimationLayerMixerPlayable::LayerBlend blend;
    blend.deferFull = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float w = node.ports[i].weight;
        const int32_t layer = m_Inputs[node.firstInput + i];
        ClipOutputBlock* block = mixer.GetLayerOutput(i);
        // A skipped layer is not evaluated, and its block keeps what it held.
        if (layer < 0 || w <= 0.0f || block == nullptr)
            continue;
        const AnimationPlayableInput copy = layerInput(i);
        // The layer blocks keep their masks: the pose playable captures them.
        const Coverage coverage = Run(uint32_t(layer), constant, copy, *block, true);
        const bool masked = records[i].m_ValueMask != nullptr;
        if (masked)
            ValueArrayMaskAnd(*block->m_ValueMask, *records[i].m_ValueMask);
        // Without defaults the layers still run and fill their blocks, but nothing is blended into
        // the output. A layer with a record mask does not count as full even when its input wrote
        // every value, as the mask may have removed some.
        if (defaults != nullptr)
            AnimationLayerMixerPlayable::BlendLayerValues(*defaults, *block, records[i].m_Additive,
                                                          coverage == Coverage::kEveryValue && !masked, output, blend, w);
    }
    // The coverage is read only after this call has completed the blend.
    AnimationLayerMixerPlayable::FinishLayerValues(blend, output);
    const LayerCoverage written = blend.coverage;
    if (written == LayerCoverage::kPerValue)
    {
        // Per-value blending leaves the mask in the opposite sense; inverted, it marks the written
        // values, as kMask promises.
        ValueArrayMaskInvert(*output.m_ValueMask);
        return Coverage::kMask;
    }
    // With nothing blended the mask is cleared whether asked for or not, because the parent reads
    // it; a full result sets it only on request.
    if (written == LayerCoverage::kNone || writeMask)
        SetWholeMask(*output.m_ValueMask, written == LayerCoverage::kAll);
    return written == LayerCoverage::kAll ? Coverage::kEveryValue : Coverage::kMask;
}
