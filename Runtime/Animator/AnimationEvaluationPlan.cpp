/*
 * Evaluates a tree of animation playables from a flattened list of nodes. State is kept in three
 * stages, each dropped when what it rests on changes: the nodes while the root and the graph
 * generation stay the same, facts about clips and blocks while their key holds, and a linear list
 * of ops while the weight classes and flags seen by the probes do. If the ops cover the whole
 * graph, RunOps executes them in order; otherwise Run interprets the nodes and reports to its
 * caller how much of a block was written. Evaluate moves through these stages and returns false,
 * with the output untouched, when the plan does not apply.
 */
#include "Runtime/Animator/AnimationEvaluationPlan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/ContributingPorts.h"
#include "Runtime/Kinetra/ClipSampling.h"

using namespace kinetra;

namespace
{
// Process-wide switch, read at the start of each Evaluate. Relaxed order is enough because no
// other data is published through it.
std::atomic<bool> g_PlansEnabled{true};
// Plans keep the count they last saw and compare for inequality, so one increment makes every plan
// derive its facts again at its next evaluation, whichever graph the change belonged to.
std::atomic<uint64_t> g_MemoryChanges{0};

// Deeper or larger graphs than any animator builds evaluate through the walk.
constexpr uint32_t kMaxDepth = 64;
constexpr size_t kMaxNodes = 4096;

// The plan's own roads write values and masks only. Evaluate turns such outputs away at the root,
// while the two mixers' run and compile steps ask again for the block they are given.
bool AsksForMotionOrPoses(const ClipOutputBlock& output)
{
    return output.m_MotionResult != nullptr || output.m_HumanPose != nullptr || output.m_HumanPoseBase != nullptr;
}

// The default values a clip's evaluation fills from (its Evaluate's choice).
inline const ValueArray* ClipDefaults(const AnimationClipPlayable& clip, const AnimatorEvaluationConstant& constant,
                                      const AnimationPlayableInput& input)
{
    // A clip that writes defaults uses the constant's, even when the input brings its own. The
    // result is null if the chosen source is null, which callers test before taking a plain road.
    return (clip.GetWriteDefaultValues() || input.m_DefaultValues == nullptr) ? constant.m_DefaultValues : input.m_DefaultValues;
}

// count flags of value, up to 64 of them in at most four overlapping
// 16-byte stores (no call), more through memset.
inline void FillFlags(uint8_t* flags, uint32_t count, uint8_t value)
{
    // Below 16 flags, a 16-byte store would run past the array. For 20 flags the two stores cover
    // 0 to 15 and 4 to 19; for 40 the four cover 0 to 15, 24 to 39, 16 to 31 and 8 to 23.
    if (count < 16 || count > 64)
    {
        if (count != 0) // (an empty mask's flags may be null)
            std::memset(flags, value, count);
        return;
    }
    uint8_t block[16];
    std::memset(block, value, sizeof block);
    std::memcpy(flags, block, 16);
    std::memcpy(flags + count - 16, block, 16);
    if (count > 32)
    {
        std::memcpy(flags + 16, block, 16);
        std::memcpy(flags + count - 32, block, 16);
    }
}

// ValueArrayMaskSet, a floats-only mask (the common layout) in one fill.
[[gnu::always_inline]] inline void SetWholeMask(ValueArrayMask& mask, bool flag)
{
    // Or-ing the counts tests all four for zero with one branch. A mask with no values at all also
    // passes, and FillFlags then does nothing.
    if ((mask.m_IntCount | mask.m_PositionCount | mask.m_QuaternionCount | mask.m_ScaleCount) != 0)
    {
        ValueArrayMaskSet(mask, flag);
        return;
    }
    FillFlags(mask.m_FloatValues.Get(), mask.m_FloatCount, flag ? 1 : 0);
}

// ValueArrayDenseBlendFinish, not called for a floats-only sum it leaves as
// it is (nothing added, no default values, or weighing 1 or more).
inline void FinishDenseSum(ValueArray& values, const DenseBlendSum& dense, const ValueArray* defaults, bool floatsOnly)
{
    // A sum weighing 0.75 with defaults present still goes to the finish, one weighing 1.0 returns
    // here. The negated comparison makes a NaN weight return as well.
    if (floatsOnly && (dense.m_Empty || defaults == nullptr || !(dense.m_Weight < 1.0f)))
        return;
    ValueArrayDenseBlendFinish(values, dense, defaults);
}
}

// Plans are not dropped when this is turned off. Evaluate just returns false until it is turned on
// again, and an old plan is then checked against the graph generation as usual.
void AnimationEvaluationPlan::SetEnabled(bool enabled)
{
    g_PlansEnabled.store(enabled, std::memory_order_relaxed);
}

bool AnimationEvaluationPlan::IsEnabled()
{
    return g_PlansEnabled.load(std::memory_order_relaxed);
}

// Has to be called when an output block or a clip's memory is made or freed. The ops hold raw
// pointers into both, and without the new count the next evaluation would run them on the old
// addresses.
void AnimationEvaluationPlan::NoteMemoryChanged()
{
    g_MemoryChanges.fetch_add(1, std::memory_order_relaxed);
}

// Collects everything the facts are derived from. Evaluate compares the same fields one by one
// without building a key, so a field added here needs its comparison there too, or a change in it
// goes unnoticed.
AnimationEvaluationPlan::FactsKey AnimationEvaluationPlan::KeyOf(const AnimatorEvaluationConstant& constant,
                                                                 const ClipOutputBlock& output)
{
    FactsKey key;
    // Taken before DeriveFacts looks at any block: a change that arrives while the facts are being
    // derived leaves the kept count behind, and the next evaluation derives them again.
    key.memory = g_MemoryChanges.load(std::memory_order_relaxed);
    const ValueArray& values = *output.m_Values;
    key.values = &values;
    key.counts[0] = values.m_IntCount;
    key.counts[1] = values.m_FloatCount;
    key.counts[2] = values.m_PositionCount;
    key.counts[3] = values.m_QuaternionCount;
    key.counts[4] = values.m_ScaleCount;
    key.defaults = constant.m_DefaultValues;
    key.avatar = constant.m_Avatar;
    // Kept beside the avatar pointer so that a new index in the same avatar is noticed. Evaluate
    // uses the same -1 when there is no avatar.
    key.rootMotionBone = constant.m_Avatar != nullptr ? constant.m_Avatar->m_RootMotionBoneIndex : -1;
    key.human = constant.m_IsHuman;
    return key;
}

namespace
{
// Compares how many values of each type there are, not what they are bound to.
bool SameLayout(const ValueArray& a, const ValueArray& b)
{
    return a.m_IntCount == b.m_IntCount && a.m_FloatCount == b.m_FloatCount && a.m_PositionCount == b.m_PositionCount &&
           a.m_QuaternionCount == b.m_QuaternionCount && a.m_ScaleCount == b.m_ScaleCount;
}

bool SameMaskLayout(const ValueArrayMask& a, const ValueArray& b)
{
    return a.m_IntCount == b.m_IntCount && a.m_FloatCount == b.m_FloatCount && a.m_PositionCount == b.m_PositionCount &&
           a.m_QuaternionCount == b.m_QuaternionCount && a.m_ScaleCount == b.m_ScaleCount;
}
}

// Asks each clip what it can promise for the output's layout and checks that the mixers' own
// blocks share that layout. The clip facts are used by Run only while m_Facts holds; without it,
// Run asks the clips again at each evaluation.
void AnimationEvaluationPlan::DeriveFacts(const AnimatorEvaluationConstant& constant, const ClipOutputBlock& output,
                                          const FactsKey& key)
{
    m_FactsKey = key;
    m_FactsDerived = true;
    const ValueArray& layout = *output.m_Values;
    bool uniform = true;
    for (Node& node : m_Nodes)
    {
        node.facts = 0;
        switch (node.kind)
        {
        case Kind::kClip:
            node.facts = static_cast<const AnimationClipPlayable*>(node.playable)->PlanFacts(constant, layout);
            break;
        case Kind::kMixer:
            // A mixer without a scratch block does not spoil the facts. CompileMixer and RunMixer
            // deal with that case when they need the block.
            if (const ClipOutputBlock* scratch = static_cast<const AnimationMixerPlayable*>(node.playable)->m_Scratch)
                uniform = uniform && SameLayout(*scratch->m_Values, layout);
            break;
        case Kind::kLayerMixer:
            // The masks too: the layer ops take a block writing every value as covering the layout.
            for (const ClipOutputBlock* block : static_cast<const AnimationLayerMixerPlayable*>(node.playable)->m_Outputs)
                if (block != nullptr)
                    uniform = uniform && SameLayout(*block->m_Values, layout) && SameMaskLayout(*block->m_ValueMask, layout);
            break;
        case Kind::kOther:
            break;
        }
    }
    // One block of another layout turns the facts off for the whole plan, since the roads built on
    // them copy and add whole runs without comparing counts.
    m_Facts = uniform;
    // The count must not be zero, so an empty layout is neither floats-only nor quaternions-only
    // and Evaluate sends it to Run.
    m_FloatsOnly = layout.m_PositionCount == 0 && layout.m_QuaternionCount == 0 && layout.m_ScaleCount == 0 &&
                   layout.m_IntCount == 0 && layout.m_FloatCount != 0;
    m_QuaternionsOnly = layout.m_PositionCount == 0 && layout.m_FloatCount == 0 && layout.m_ScaleCount == 0 &&
                        layout.m_IntCount == 0 && layout.m_QuaternionCount != 0;
    // The ops were chosen by the old facts and point into the old blocks, so they may not run
    // again before a new compile.
    m_RoadCompiled = false;
}

namespace
{
// The road classes of what the probes read (compared at every evaluation, kept at compile).
inline uint32_t InputRoad(const AnimationPlayableInput& input)
{
    // One bit per flag, so xor with the kept road is nonzero if either changed. An input that is
    // not additive but has default values gives 2.
    return uint32_t((input.m_Additive ? 1 : 0) | (input.m_DefaultValues != nullptr ? 2 : 0));
}

inline uint32_t ClipRoad(const AnimationClipPlayable& clip)
{
    // Both flags decide which op a clip may become: a direct add into a mixer's sum needs the
    // first set and the second clear.
    return uint32_t((clip.GetWriteDefaultValues() ? 1 : 0) | (clip.LoopBlends() ? 2 : 0));
}
}

inline uint32_t AnimationEvaluationPlan::LayerRoad(const LayerProbe& port)
{
    // Records the evaluation has yet to add start zeroed; masks are read by the ops.
    const std::vector<AnimationLayerRecord>& records = port.mixer->m_Layers;
    // (Bounded in bytes: no division by the record size.)
    const size_t bytes = size_t(reinterpret_cast<const char*>(records.data() + records.size()) -
                                reinterpret_cast<const char*>(records.data()));
    const bool additive = size_t(port.index) * sizeof(AnimationLayerRecord) < bytes && records[port.index].m_Additive;
    // The weight class takes the low two bits and additive the third, so LayerClass has to stay
    // below 4 for the two not to mix.
    return uint32_t(LayerClass(*port.weight)) | (additive ? 4u : 0u);
}

// Inline: read at every evaluation, from Evaluate only.
[[gnu::always_inline]] inline bool AnimationEvaluationPlan::RoadChanged(const AnimationPlayableInput& input) const
{
    // Most evaluations change nothing: every probe is read, and one test at the end.
    uint32_t difference = InputRoad(input) ^ m_InputRoad;
    // Only the class of a weight is compared. Ops keep a pointer to the weight and read it as they
    // run, so a weight moving within its class needs no compile. MixerClassOfBits must agree with
    // the MixerClass that KeepRoad stores, or the plan would compile at every evaluation.
    for (const PortProbe& port : m_PortProbes)
        difference |= MixerClassOfBits(WeightBits(*port.weight)) ^ port.road;
    for (const LayerProbe& port : m_LayerProbes)
        difference |= LayerRoad(port) ^ port.road;
    for (const ClipProbe& probe : m_ClipProbes)
        difference |= ClipRoad(*probe.clip) ^ probe.road;
    return difference != 0;
}

// Has to visit the same probes with the same class functions as RoadChanged. A probe left out here
// would keep the zero Build gave it and could report a change each time.
void AnimationEvaluationPlan::KeepRoad(const AnimationPlayableInput& input)
{
    m_InputRoad = InputRoad(input);
    for (PortProbe& port : m_PortProbes)
        port.road = MixerClass(*port.weight);
    for (LayerProbe& port : m_LayerProbes)
        port.road = LayerRoad(port);
    for (ClipProbe& probe : m_ClipProbes)
        probe.road = ClipRoad(*probe.clip);
}

// Out of line: a loop small enough for the time arithmetic to be inlined.
void AnimationEvaluationPlan::SampleTimes()
{
    // Slot k belongs to the op whose time field is k. ResolveOps hands out the slots and sizes the
    // array, so this must run after it and before RunOps.
    float* const times = m_Times.data();
    for (size_t k = 0; k < m_TimedClips.size(); ++k)
        times[k] = m_TimedClips[k].clip->PlanSampleTime(*m_TimedClips[k].muscle);
}

void AnimationEvaluationPlan::Compile(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input)
{
    // Kept even if no ops come out of the compile. Evaluate then goes to Run without trying again
    // until the road or the facts change.
    KeepRoad(input);
    m_RoadCompiled = true;
    m_Ops.clear();
    m_Sums.clear();
    // Layer mixers have ops at the root only, because the layer ops blend straight into the
    // evaluation's output. A null out stands for that output, which may be passed in anew at each
    // evaluation.
    const Compiled result = m_Nodes[0].kind == Kind::kLayerMixer ? CompileLayers(constant, input)
                                                                 : CompileNode(0, nullptr, true, input.m_Additive, constant, input);
    m_OpsCover = result != Compiled::kNo;
    // A node without ops can be met after others have already added theirs. Such a half list must
    // not run, so it is thrown away whole.
    if (!m_OpsCover)
        m_Ops.clear();
    // Comes last because m_Sums may move while nested mixers add to it. The compile steps keep
    // indices, and pointers are taken once the vector has its final size.
    ResolveOps();
}

// The ops' blocks, sums and clip memory, fixed while the facts hold (a
// block or clip memory made or freed derives them again and recompiles).
void AnimationEvaluationPlan::ResolveOps()
{
    m_TimedClips.clear();
    for (Op& op : m_Ops)
    {
        // Null stays null for ops that write the evaluation's output; RunOps puts the output's
        // floats in its place.
        op.floats = op.out != nullptr ? op.out->m_Values->m_FloatValues.Get() : nullptr;
        // The scratch floats whose add was put off. These two ops read them while writing the
        // sum's block.
        if (op.kind == OpKind::kPutOffAdd || op.kind == OpKind::kDenseAddAfter)
            op.before = op.source->m_Values->m_FloatValues.Get();
        if (op.kind == OpKind::kDenseAdd || op.kind == OpKind::kDenseAddValues || op.kind == OpKind::kDenseAddAfter ||
            op.kind == OpKind::kPutOffWeight || op.kind == OpKind::kDenseFinish || op.kind == OpKind::kDenseFinishPutOff)
            op.dense = &m_Sums[op.sum];
        if (op.kind == OpKind::kDenseFinishPutOff)
            op.putOffDense = &m_Sums[op.putOffSum];
        if (op.kind == OpKind::kClipValues || op.kind == OpKind::kLayerClip || op.kind == OpKind::kDenseAdd ||
            op.kind == OpKind::kDenseAddValues || op.kind == OpKind::kDenseAddAfter || op.kind == OpKind::kClipQuaternions)
        {
            // What index means depends on the kind: a node for the clip ops, a layer number for
            // kLayer. That is why kLayer is not in this list and kLayerClip, which needs both, has
            // a separate layer field.
            op.clip = static_cast<AnimationClipPlayable*>(m_Nodes[op.index].playable);
            op.muscle = op.clip->m_ClipConstant;
            op.memory = op.clip->m_ClipMemory;
            // These four kinds sample in RunOps with a time from m_Times. kDenseAdd and
            // kClipQuaternions call the clip's own methods and take no slot, so slot numbers can
            // differ from op numbers.
            if (op.kind == OpKind::kClipValues || op.kind == OpKind::kLayerClip || op.kind == OpKind::kDenseAddValues ||
                op.kind == OpKind::kDenseAddAfter)
            {
                op.time = uint32_t(m_TimedClips.size());
                m_TimedClips.push_back({op.clip, op.muscle});
            }
        }
    }
    // Only sizes the array and clears it. Evaluate calls SampleTimes after a compile to fill in
    // the real times.
    m_Times.assign(m_TimedClips.size(), 0.0f);
}

// Run's steps for one node, as ops; out null: the evaluation's output (which asks for no motion).
AnimationEvaluationPlan::Compiled AnimationEvaluationPlan::CompileNode(uint32_t index, ClipOutputBlock* out, bool writeMask,
                                                                       bool additive, const AnimatorEvaluationConstant& constant,
                                                                       const AnimationPlayableInput& input)
{
    const Node& node = m_Nodes[index];
    if (node.kind == Kind::kMixer)
        return CompileMixer(index, out, writeMask, additive, constant, input);
    // Nested layer mixers and other playables have no ops. The answer travels up through the
    // callers and sends the whole graph to Run.
    if (node.kind != Kind::kClip)
        return Compiled::kNo;
    const AnimationClipPlayable& clip = *static_cast<const AnimationClipPlayable*>(node.playable);
    const bool defaults = ClipDefaults(clip, constant, input) != nullptr;
    // The clip ops stand for the plain road only, under the same conditions Run checks before
    // PlanEvaluateValues. A null out needs no test for motion, as Evaluate has already refused
    // outputs that ask for it.
    if (!defaults || additive || (out != nullptr && out->m_MotionResult != nullptr) || clip.LoopBlends())
        return Compiled::kNo;
    Op op;
    if ((node.facts & kClipPlainValues) != 0)
        op.kind = OpKind::kClipValues;
    else if ((node.facts & kClipPlainQuaternions) != 0)
        op.kind = OpKind::kClipQuaternions;
    else
        return Compiled::kNo;
    op.index = index;
    op.out = out;
    m_Ops.push_back(op);
    // kEveryValue lets a mixer add the block without looking at its mask; kMask says that the mask
    // must be read to know what was written.
    return (node.facts & kClipWritesAll) != 0 ? Compiled::kEveryValue : Compiled::kMask;
}

// RunMixer's dense road, as ops.
AnimationEvaluationPlan::Compiled AnimationEvaluationPlan::CompileMixer(uint32_t index, ClipOutputBlock* out, bool writeMask,
                                                                        bool additive, const AnimatorEvaluationConstant& constant,
                                                                        const AnimationPlayableInput& input)
{
    const Node& node = m_Nodes[index];
    ClipOutputBlock* scratch = static_cast<AnimationMixerPlayable*>(node.playable)->m_Scratch;
    if (out != nullptr && AsksForMotionOrPoses(*out))
        return Compiled::kNo;
    // Counts the contributing ports and remembers the first. Weights 0, 0.4 and 0.6 on connected
    // ports give count 2 and first 1, and the loop below starts there.
    uint32_t count = 0, first = 0;
    for (uint32_t i = 0; i < node.inputCount; ++i)
        if (m_Inputs[node.firstInput + i] >= 0 && MixerClass(node.ports[i].weight) != 0 && count++ == 0)
            first = i;
    // Nothing contributes, so the mask is cleared and the values stay as they were. An enclosing
    // mixer gets kMask and gives up on ops, because it could not add this block without reading
    // the mask.
    if (count == 0)
    {
        Op op;
        op.kind = OpKind::kMaskClear;
        op.out = out;
        m_Ops.push_back(op);
        return Compiled::kMask;
    }
    // The child writes straight into this mixer's block, with no sum and no scratch. The test is
    // made at compile time, so a weight leaving exactly 1 has to change its MixerClass for the ops
    // to follow.
    if (count == 1 && node.ports[first].weight == 1.0f)
        return CompileNode(uint32_t(m_Inputs[node.firstInput + first]), out, writeMask, additive, constant, input);
    if (scratch == nullptr)
        return Compiled::kNo;
    // An index, not a reference: compiling a nested mixer below can grow m_Sums and move it.
    const uint32_t sum = uint32_t(m_Sums.size());
    m_Sums.emplace_back();
    bool empty = true;
    struct
    {
        const float* weight = nullptr; // null: nothing put off
        bool first = false;
    } putOff;
    // Emits the add that was put off, if there is one. It has to come before an op that overwrites
    // the scratch and before a later add, so that inputs enter the sum in port order.
    const auto flush = [&] {
        if (putOff.weight == nullptr)
            return;
        Op op;
        op.kind = OpKind::kPutOffAdd;
        op.flag = putOff.first;
        op.out = out;
        op.source = scratch;
        op.weight = putOff.weight;
        m_Ops.push_back(op);
        putOff.weight = nullptr;
    };
    for (uint32_t i = first; i < node.inputCount; ++i)
    {
        const int32_t port = m_Inputs[node.firstInput + i];
        if (port < 0 || MixerClass(node.ports[i].weight) == 0)
            continue;
        const float* w = &node.ports[i].weight;
        const uint32_t child = uint32_t(port);
        // Looks through mixers that merely hand on one input at full weight, so a clip below them
        // can be added directly. If no direct add is possible, child is compiled and not leaf, and
        // CompileMixer does the passing on itself.
        const uint32_t leaf = PassedOnLeaf(child);
        if (m_Nodes[leaf].kind == Kind::kClip)
        {
            const AnimationClipPlayable& clip = *static_cast<const AnimationClipPlayable*>(m_Nodes[leaf].playable);
            const uint8_t facts = m_Nodes[leaf].facts;
            if ((facts & kClipDirect) != 0 && clip.GetWriteDefaultValues() && !additive && !clip.LoopBlends())
            {
                constexpr uint8_t kAfter = kClipBindsAll | kClipSamplesAreValues;
                Op op;
                op.index = leaf;
                op.sum = sum;
                op.out = out;
                op.weight = w;
                // Both facts are needed, hence the comparison with kAfter rather than with zero.
                // For a nested mixer followed by such a clip, one pass over the floats takes both
                // inputs instead of a kPutOffAdd and a kDenseAddValues.
                if (putOff.weight != nullptr && (facts & kAfter) == kAfter)
                {
                    op.kind = OpKind::kDenseAddAfter;
                    op.flag = putOff.first;
                    op.source = scratch;
                    op.sourceWeight = putOff.weight;
                    m_Ops.push_back(op);
                    // The scratch is consumed by the op just added, so a later flush must not add
                    // it again. empty needs no update here: putting the add off has already made
                    // it false.
                    putOff.weight = nullptr;
                    continue;
                }
                flush();
                if ((facts & kClipBindsAll) == 0)
                    return Compiled::kNo; // the per-value road
                if (m_QuaternionsOnly && (facts & kClipSamplesAreQuaternions) == 0)
                    return Compiled::kNo;
                // kDenseAddValues samples inline in RunOps with a time from m_Times. kDenseAdd
                // leaves the work to PlanDenseAdd, which is why it carries the facts along.
                op.kind = (facts & kClipSamplesAreValues) != 0 ? OpKind::kDenseAddValues : OpKind::kDenseAdd;
                op.facts = facts;
                m_Ops.push_back(op);
                empty = false;
                continue;
            }
        }
        if (!m_FloatsOnly)
            return Compiled::kNo; // the put-off adds are of floats
        flush(); // (the scratch is about to be written)
        // No mask is requested, since an input accepted here has written the whole scratch and the
        // add does not look at flags.
        if (CompileNode(child, scratch, false, additive, constant, input) != Compiled::kEveryValue)
            return Compiled::kNo; // a masked input's add reads its mask
        putOff.weight = w;
        // Tells the later add whether it is the first into the sum. It is noted now, because empty
        // turns false on the next line although no float has been added yet.
        putOff.first = empty;
        empty = false;
        // Comparing out with the scratch makes sure this finish belongs to the child just
        // compiled. A child that ends in a clip op instead gets a kPutOffWeight of its own below.
        if (m_Ops.back().kind == OpKind::kDenseFinish && m_Ops.back().out == scratch)
        {
            // The nested sum's finish counts the weight too: one op less to run.
            Op& finish = m_Ops.back();
            finish.kind = OpKind::kDenseFinishPutOff;
            finish.putOffSum = sum;
            finish.weight = w;
            continue;
        }
        // The weight is counted now and the floats are added later, so the ops that do the put-off
        // add must leave this weight out.
        Op op;
        op.kind = OpKind::kPutOffWeight;
        op.sum = sum;
        op.weight = w;
        m_Ops.push_back(op);
    }
    // If the last contributing input went through the scratch, no clip came after it to take the
    // add along.
    flush();
    Op op;
    op.kind = OpKind::kDenseFinish;
    // Without writeMask the block's mask is left alone, unless the sum turns out empty when it is
    // finished.
    op.flag = writeMask;
    op.sum = sum;
    op.out = out;
    m_Ops.push_back(op);
    // Holds because an input that covered less has already returned kNo above.
    return Compiled::kEveryValue;
}

// RunLayerMixer's blend of several layers at the root, as ops.
AnimationEvaluationPlan::Compiled AnimationEvaluationPlan::CompileLayers(const AnimatorEvaluationConstant& constant,
                                                                         const AnimationPlayableInput& input)
{
    const Node& node = m_Nodes[0];
    AnimationLayerMixerPlayable& mixer = *static_cast<AnimationLayerMixerPlayable*>(node.playable);
    // A single layer is evaluated into the output and then copied to its own block, which
    // RunLayerMixer does; there are no ops for it.
    if (node.inputCount == 1)
        return Compiled::kNo;
    for (uint32_t i = 0; i < node.inputCount; ++i)
    {
        const int32_t layer = m_Inputs[node.firstInput + i];
        ClipOutputBlock* block = mixer.GetLayerOutput(i);
        // Decided at compile time for layers that do not contribute. A weight that changes class
        // alters the layer's probe, and a block that is made changes the memory count, so both
        // lead back here.
        if (layer < 0 || LayerClass(node.ports[i].weight) == 0 || block == nullptr)
            continue;
        const bool additive = i < mixer.m_Layers.size() && mixer.m_Layers[i].m_Additive;
        const size_t first = m_Ops.size();
        // The layer's additive flag takes the place of the input's. The mask is requested because
        // RunOps may combine it with the layer's own mask.
        const Compiled coverage = CompileNode(uint32_t(layer), block, true, additive, constant, input);
        if (coverage == Compiled::kNo)
            return Compiled::kNo;
        // One clip whose samples are every float of the block: sampled and blended as one op.
        if (coverage == Compiled::kEveryValue && !additive && m_FloatsOnly && m_Ops.size() == first + 1 &&
            m_Ops.back().kind == OpKind::kClipValues && m_Ops.back().out == block)
        {
            // Rewritten in place: index still names the clip's node and out the layer's block, so
            // ResolveOps finds the clip, its time slot and its floats as before.
            Op& op = m_Ops.back();
            op.kind = OpKind::kLayerClip;
            op.flag = true;
            op.layer = i;
            op.source = block;
            op.weight = &node.ports[i].weight;
            continue;
        }
        Op op;
        op.kind = OpKind::kLayer;
        // Lets RunOps take the dense blend. If the layer carries a mask when the op runs, the flag
        // is overruled there.
        op.flag = coverage == Compiled::kEveryValue;
        op.index = i;
        op.source = block;
        op.weight = &node.ports[i].weight;
        m_Ops.push_back(op);
    }
    Op op;
    op.kind = OpKind::kLayerFinish;
    op.flag = true;
    m_Ops.push_back(op);
    // How much the layers cover is known only when they run. Compile tests this result against kNo
    // and nothing else.
    return Compiled::kMask;
}

void AnimationEvaluationPlan::RunOps(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                                     ClipOutputBlock& output)
{
    // Assigned in place, not cleared and added again: the ops hold pointers to these elements.
    for (DenseBlendSum& sum : m_Sums)
        sum = DenseBlendSum();
    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    AnimationLayerMixerPlayable::LayerBlend blend;
    blend.deferFull = true;
    const AnimationLayerRecord* records = nullptr;
    if (m_Nodes[0].kind == Kind::kLayerMixer)
    {
        AnimationLayerMixerPlayable& mixer = *static_cast<AnimationLayerMixerPlayable*>(m_Nodes[0].playable);
        // Grown before the pointer to the records is taken, since growing may move them. After
        // this, each layer number in the ops has a record.
        if (mixer.m_Layers.size() < m_Nodes[0].inputCount)
            mixer.m_Layers.resize(m_Nodes[0].inputCount);
        records = mixer.m_Layers.data();
    }
    float* const outputFloats = output.m_Values->m_FloatValues.Get();
    // Every block the ops write has the output's layout (the facts).
    const uint32_t floatCount = output.m_Values->m_FloatCount;
    // What BlendLayerValues checks of the defaults, once for every layer.
    const bool defaultsCover = defaults != nullptr && ValueArrayCoversLayout(*defaults, *output.m_Values);
    const float* const times = m_Times.data();
    using LayerCoverage = AnimationLayerMixerPlayable::LayerCoverage;
    // PlanEvaluateValues.
    const auto clipValues = [&](const Op& op) {
        const ClipMuscleConstant& muscle = *op.muscle;
        ClipOutput direct{op.floats != nullptr ? op.floats : outputFloats};
        // Samples go straight into the block's floats, and FillFlags then marks the first
        // m_SampleFloats of them as written. The memory passed in is the clip's own sampling
        // state, found by ResolveOps.
        EvaluateClip(*muscle.m_Clip, times[op.time], *op.memory, direct);
        FillFlags((op.out != nullptr ? *op.out : output).m_ValueMask->m_FloatValues.Get(), op.clip->m_SampleFloats, 1);
    };
    // BlendLayerValues' checks, those the facts prove left out; the dense
    // blend while the layer carries no mask and every layer so far was dense.
    const auto dense = [&](const AnimationLayerRecord& record, bool everyValue) {
        return record.m_ValueMask == nullptr && everyValue && defaultsCover && blend.coverage != LayerCoverage::kPerValue;
    };
    const auto layer = [&](const AnimationLayerRecord& record, const ClipOutputBlock& block, bool everyValue, float w) {
        ClipOutputBlock& out = output; // (layers blend at the root)
        if (dense(record, everyValue))
        {
            AnimationLayerMixerPlayable::BlendDenseLayerValues(*defaults, *block.m_Values, record.m_Additive, out, blend, w);
            return;
        }
        // The block's mask is narrowed even if there are no defaults to blend with, so the layer's
        // block ends up in the same state either way. After that it no longer counts as writing
        // every value, whatever the op's flag says.
        const bool masked = record.m_ValueMask != nullptr;
        if (masked)
            ValueArrayMaskAnd(*block.m_ValueMask, *record.m_ValueMask);
        if (defaults != nullptr)
            AnimationLayerMixerPlayable::BlendLayerValues(*defaults, block, record.m_Additive, everyValue && !masked, out, blend, w);
    };
    // The order is part of the result: ops share scratch blocks and sums, and one may read what
    // the op before it left there.
    for (const Op& op : m_Ops)
    {
        // (Taken in the cases that write floats only.)
        const auto floats = [&] { return op.floats != nullptr ? op.floats : outputFloats; };
        switch (op.kind)
        {
        case OpKind::kMaskClear:
            ValueArrayMaskClear(*(op.out != nullptr ? *op.out : output).m_ValueMask);
            break;
        case OpKind::kClipValues:
            clipValues(op);
            break;
        case OpKind::kDenseAdd:
            op.clip->PlanDenseAdd(*(op.out != nullptr ? *op.out : output).m_Values, *op.dense, *op.weight, op.facts);
            break;
        case OpKind::kClipQuaternions:
            // (Out of line: the float roads above keep their sampling inlined.)
            op.clip->PlanEvaluateQuaternions(op.out != nullptr ? *op.out : output);
            break;
        case OpKind::kDenseAddValues:
        {
            // PlanDenseAdd's first road.
            const ClipMuscleConstant& muscle = *op.muscle;
            DenseBlendSum& dense = *op.dense;
            const float weight = *op.weight;
            // Sampling reads m_Empty to learn whether it is the first into the sum, so the flag
            // may be cleared only afterwards.
            EvaluateClipWeightedAdd(*muscle.m_Clip, times[op.time], *op.memory, floats(), weight, dense.m_Empty);
            // An empty sum starts from 0 whatever m_Weight holds. Weights 0.25 and 0.75 leave 0.25
            // after the first op and 1.0 after the second.
            dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + weight;
            dense.m_Empty = false;
            break;
        }
        case OpKind::kDenseAddAfter:
        {
            // PlanDenseAddAfter.
            const ClipMuscleConstant& muscle = *op.muscle;
            const float weight = *op.weight;
            // One pass adds the scratch at sourceWeight and the clip's samples at weight. flag
            // says whether the scratch is the first into the sum.
            EvaluateClipWeightedAddAfter(*muscle.m_Clip, times[op.time], *op.memory, floats(), op.before,
                                         *op.sourceWeight, op.flag, weight);
            // Only the clip's weight is added. The scratch's was counted earlier by kPutOffWeight
            // or kDenseFinishPutOff, and for the same reason the sum cannot be empty here.
            op.dense->m_Weight += weight;
            break;
        }
        case OpKind::kPutOffAdd:
            // Floats only; this op does not touch the sum's weight, which has been counted
            // already.
            DenseAddFloatRun(floatCount, floats(), op.before, *op.weight, op.flag);
            break;
        case OpKind::kPutOffWeight:
        {
            DenseBlendSum& dense = *op.dense;
            dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + *op.weight;
            dense.m_Empty = false;
            break;
        }
        case OpKind::kDenseFinish:
        {
            ClipOutputBlock& out = op.out != nullptr ? *op.out : output;
            const DenseBlendSum& dense = *op.dense;
            FinishDenseSum(*out.m_Values, dense, defaults, m_FloatsOnly);
            // An empty sum clears the mask even when none was requested, since nothing valid was
            // written and the mask is what shows it.
            if (dense.m_Empty || op.flag)
                SetWholeMask(*out.m_ValueMask, !dense.m_Empty);
            break;
        }
        case OpKind::kDenseFinishPutOff:
        {
            // out is set for this op: CompileMixer makes it from a finish into a scratch block,
            // not from one into the evaluation's output.
            ClipOutputBlock& out = *op.out;
            const DenseBlendSum& dense = *op.dense;
            FinishDenseSum(*out.m_Values, dense, defaults, m_FloatsOnly);
            if (dense.m_Empty || op.flag)
                SetWholeMask(*out.m_ValueMask, !dense.m_Empty);
            // Counts the finished block in the enclosing mixer's sum, as kPutOffWeight would. Its
            // floats follow with a later kDenseAddAfter or kPutOffAdd.
            DenseBlendSum& into = *op.putOffDense;
            into.m_Weight = (into.m_Empty ? 0.0f : into.m_Weight) + *op.weight;
            into.m_Empty = false;
            break;
        }
        case OpKind::kLayer:
            layer(records[op.index], *op.source, op.flag, *op.weight);
            break;
        case OpKind::kLayerClip:
        {
            const AnimationLayerRecord& record = records[op.layer];
            const float w = *op.weight;
            // BlendDenseLayerValues' partial override (the road holds the layer not additive),
            // blended as the samples are stored; a full weight keeps its put-off copy.
            if (dense(record, op.flag) && w < 1.0f)
            {
                // The base is what the earlier layers left, or the defaults side of the blend, as
                // DenseLayerBase decides from blend. It has to be asked before blend is changed
                // below.
                const ValueArray& base = AnimationLayerMixerPlayable::DenseLayerBase(*defaults, output, blend);
                EvaluateClipLayerOver(*op.muscle->m_Clip, times[op.time], *op.memory, op.floats, base.m_FloatValues.Get(),
                                      outputFloats, w);
                FillFlags(op.out->m_ValueMask->m_FloatValues.Get(), op.clip->m_SampleFloats, 1);
                // The output now holds the blended result, so a copy put off by an earlier layer
                // must not be made over it at the finish.
                blend.pending = nullptr;
                blend.coverage = LayerCoverage::kAll;
                break;
            }
            // At full weight, or when the dense blend is ruled out, the op falls apart into its
            // two steps: sample into the layer's block, then blend the block like any kLayer.
            clipValues(op);
            layer(record, *op.source, op.flag, w);
            break;
        }
        case OpKind::kLayerFinish:
        {
            ClipOutputBlock& out = output;
            AnimationLayerMixerPlayable::FinishLayerValues(blend, out);
            const LayerCoverage written = blend.coverage;
            // Per-value blending leaves the mask in the opposite sense, so it is flipped. In the
            // other cases the mask is filled whole, set if the layers covered everything and
            // cleared if none wrote.
            if (written == LayerCoverage::kPerValue)
                ValueArrayMaskInvert(*out.m_ValueMask);
            else if (written == LayerCoverage::kNone || op.flag)
                SetWholeMask(*out.m_ValueMask, written == LayerCoverage::kAll);
            break;
        }
        }
    }
}

// The generation catches edits anywhere in the graph, the pointer a plan being asked about another
// root.
bool AnimationEvaluationPlan::IsCurrent(const AnimationPlayable& root) const
{
    return m_Root == &root && m_Generation == PlayableGraphGeneration();
}

// A true result means the output has been evaluated. On false nothing was written to it, and the
// caller still has to evaluate the graph.
bool AnimationEvaluationPlan::Evaluate(AnimationPlayable& root, const AnimatorEvaluationConstant& constant,
                                       const AnimationPlayableInput& input, ClipOutputBlock& output)
{
    m_RanOps = false;
    if (!IsEnabled() || AsksForMotionOrPoses(output))
        return false;
    if (!IsCurrent(root))
        Build(root);
    if (!m_Usable)
        return false;
    // The facts' key compared in place (no key is built while it holds).
    const FactsKey& held = m_FactsKey;
    const ValueArray& values = *output.m_Values;
    const AvatarConstant* avatar = constant.m_Avatar;
    if (!m_FactsDerived || held.memory != g_MemoryChanges.load(std::memory_order_relaxed) || held.values != &values ||
        held.counts[0] != values.m_IntCount || held.counts[1] != values.m_FloatCount || held.counts[2] != values.m_PositionCount ||
        held.counts[3] != values.m_QuaternionCount || held.counts[4] != values.m_ScaleCount ||
        held.defaults != constant.m_DefaultValues || held.avatar != avatar || held.human != constant.m_IsHuman ||
        held.rootMotionBone != (avatar != nullptr ? avatar->m_RootMotionBoneIndex : -1))
        DeriveFacts(constant, output, KeyOf(constant, output));
    // Ops exist for these two layouts. Mixed ones go to Run, which still uses the facts where they
    // hold.
    if (m_Facts && (m_FloatsOnly || m_QuaternionsOnly))
    {
        // The clips' times first (nothing the ops do moves them): their
        // arithmetic runs on while the road is read.
        const bool compiled = m_RoadCompiled;
        if (compiled)
            SampleTimes();
        // A compile hands out the time slots anew and clears the array, so times sampled before it
        // are lost and have to be sampled again.
        if (!compiled || RoadChanged(input))
        {
            Compile(constant, input);
            SampleTimes();
        }
        if (m_OpsCover)
        {
            RunOps(constant, input, output);
            m_RanOps = true;
            return true;
        }
    }
    Run(0, constant, input, output, true);
    return true;
}

// Flattens the graph and sets up the probes. Facts and ops are merely marked as out of date, and
// Evaluate derives them when it needs them.
void AnimationEvaluationPlan::Build(AnimationPlayable& root)
{
    // Read first: an edit made while building leaves the plan out of date.
    m_Generation = PlayableGraphGeneration();
    m_Root = &root;
    m_Nodes.clear();
    m_Inputs.clear();
    // Assumed until Add meets one of the limits. An unusable plan is kept for this generation, so
    // a graph that is too large is not flattened again at every evaluation.
    m_Usable = true;
    m_Facts = false;
    m_FactsDerived = false;
    m_RoadCompiled = false;
    Add(&root, 0);
    m_PortProbes.clear();
    m_LayerProbes.clear();
    m_ClipProbes.clear();
    for (const Node& node : m_Nodes)
    {
        if (node.kind == Kind::kClip)
            m_ClipProbes.push_back({static_cast<const AnimationClipPlayable*>(node.playable), 0});
        // Unconnected ports get no probe, as their weight cannot alter the result. The roads start
        // at 0, which nobody compares before KeepRoad has run, because m_RoadCompiled is false.
        for (uint32_t i = 0; i < node.inputCount; ++i)
            if (m_Inputs[node.firstInput + i] < 0)
                continue;
            else if (node.kind == Kind::kMixer)
                m_PortProbes.push_back({&node.ports[i].weight, 0});
            else if (node.kind == Kind::kLayerMixer)
                m_LayerProbes.push_back({&node.ports[i].weight, static_cast<const AnimationLayerMixerPlayable*>(node.playable), i, 0});
    }
}

// Appends a node and then its inputs, depth first, so the root is node 0 and children have higher
// numbers than their parent. A playable reached through two ports is added twice.
int32_t AnimationEvaluationPlan::Add(AnimationPlayable* playable, uint32_t depth)
{
    // Since no record of visited playables is kept, the depth limit is also what ends the
    // recursion if the connections form a loop.
    if (depth > kMaxDepth || m_Nodes.size() >= kMaxNodes)
    {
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
    // Reserves the node's slots in one run before its children add theirs. A mixer with three
    // ports, the middle one empty and clips on the others, gets 1, -1, 2 when it is the root.
    m_Inputs.resize(first + count, -1);
    // Written through the index, not through a reference, because the recursion below grows
    // m_Nodes. The ports pointer is kept so that weights can be read live at each evaluation.
    m_Nodes[size_t(index)].ports = playable->Connections().inputs.ports;
    m_Nodes[size_t(index)].firstInput = first;
    m_Nodes[size_t(index)].inputCount = count;
    // Stops at the first limit hit. In the assignment, Add finishes before the slot is looked up
    // (C++17 evaluates the right side first), so growth of m_Inputs does no harm.
    for (uint32_t i = 0; i < count && m_Usable; ++i)
        if (AnimationPlayable* child = playable->GetAnimationInput(i))
            m_Inputs[first + i] = Add(child, depth + 1);
    return index;
}

// Returns the child of the sole contributing port if its weight is exactly 1, else -1. Weights 0,
// 1, 0 on connected ports give the middle child; 1 and 0.2 give -1, and so does a lone 0.5.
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

// Ends at the first node that does more than hand on an input, which may itself be a mixer. The
// loop terminates because children have higher numbers than their parents.
uint32_t AnimationEvaluationPlan::PassedOnLeaf(uint32_t node) const
{
    while (m_Nodes[node].kind == Kind::kMixer && m_Nodes[node].inputCount != 0)
    {
        const int32_t only = FullWeightInput(m_Nodes[node]);
        if (only < 0)
            break;
        node = uint32_t(only);
    }
    return node;
}

// Returns how the caller may read the block. With kEveryValue and writeMask false the flags may be
// stale, so a caller that needs them has to set them first; with kMask they tell what was written.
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
        if (!m_Facts)
        {
            // Without facts the clip checks everything itself, and is asked afterwards whether it
            // covered this layout.
            clip.Evaluate(constant, input, output);
            return clip.WritesEveryValue(constant, input, *output.m_Values) ? Coverage::kEveryValue : Coverage::kMask;
        }
        const bool defaults = ClipDefaults(clip, constant, input) != nullptr;
        if ((node.facts & kClipPlainValues) != 0 && defaults && !input.m_Additive && output.m_MotionResult == nullptr &&
            !clip.LoopBlends())
            clip.PlanEvaluateValues(output);
        else
            clip.Evaluate(constant, input, output);
        return (node.facts & kClipWritesAll) != 0 && defaults ? Coverage::kEveryValue : Coverage::kMask;
    }
    case Kind::kMixer:
        return RunMixer(node, constant, input, output, writeMask);
    case Kind::kLayerMixer:
        return RunLayerMixer(node, constant, input, output, writeMask);
    case Kind::kOther:
        break;
    }
    node.playable->Evaluate(constant, input, output);
    return Coverage::kMask;
}

// AnimationMixerPlayable::EvaluateWalk for a values-only output, step for step.
AnimationEvaluationPlan::Coverage AnimationEvaluationPlan::RunMixer(const Node& node, const AnimatorEvaluationConstant& constant,
                                                                    const AnimationPlayableInput& input, ClipOutputBlock& output,
                                                                    bool writeMask)
{
    AnimationMixerPlayable& mixer = *static_cast<AnimationMixerPlayable*>(node.playable);
    if (AsksForMotionOrPoses(output))
    {
        mixer.EvaluateWalk(constant, input, output);
        return Coverage::kMask;
    }
    ContributingPorts ports;
    // A port contributes if it is connected and its weight is above zero; negative and NaN weights
    // fail the comparison.
    for (uint32_t i = 0; i < node.inputCount; ++i)
        if (m_Inputs[node.firstInput + i] >= 0 && node.ports[i].weight > 0.0f)
            ports.Add(i);
    const uint32_t count = ports.Count();
    if (count == 0)
    {
        ValueArrayMaskClear(*output.m_ValueMask);
        return Coverage::kMask;
    }
    if (count == 1 && node.ports[ports[0]].weight == 1.0f)
        return Run(uint32_t(m_Inputs[node.firstInput + ports[0]]), constant, input, output, writeMask);
    if (mixer.m_Scratch == nullptr)
    {
        mixer.EvaluateWalk(constant, input, output); // blends through temporary blocks
        return Coverage::kMask;
    }
    ClipOutputBlock& scratch = *mixer.m_Scratch;
    ValueArrayWeight& weights = *mixer.m_Weights;
    // The dense sum keeps one weight for all values, which is correct only while each input covers
    // the whole layout. perValue marks the change to a weight per value, and for this evaluation
    // there is no way back.
    DenseBlendSum dense;
    bool perValue = false;
    // A nested sum's add into a floats-only sum is put off while its scratch
    // stays as it is, so that a clip added next takes it in the same pass.
    ValueArray& sum = *output.m_Values;
    const bool known = m_Facts; // the clip facts and the layout checks hold
    const bool floatsOnly = known ? m_FloatsOnly
                                  : sum.m_PositionCount == 0 && sum.m_QuaternionCount == 0 && sum.m_ScaleCount == 0 &&
                                        sum.m_IntCount == 0 && sum.m_FloatCount != 0;
    struct PutOff
    {
        const float* values = nullptr;
        float w = 0.0f;
        bool first = false;
    } putOff;
    const auto addPutOff = [&] {
        if (putOff.values == nullptr)
            return;
        DenseAddFloatRun(sum.m_FloatCount, sum.m_FloatValues.Get(), putOff.values, putOff.w, putOff.first);
        putOff.values = nullptr;
    };
    // The put-off add comes first: dense already counts its weight, and the conversion would
    // otherwise give that weight to values that lack the floats. Later calls do nothing.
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
        const uint32_t leaf = PassedOnLeaf(child);
        if (m_Nodes[leaf].kind == Kind::kClip && known)
        {
            AnimationClipPlayable& clip = *static_cast<AnimationClipPlayable*>(m_Nodes[leaf].playable);
            const uint8_t facts = m_Nodes[leaf].facts;
            if ((facts & kClipDirect) != 0 && clip.GetWriteDefaultValues() && !input.m_Additive && !clip.LoopBlends())
            {
                constexpr uint8_t kAfter = kClipBindsAll | kClipSamplesAreValues;
                // No test of perValue is needed. An add is put off only while the sum is dense,
                // and toPerValue completes it before switching.
                if (putOff.values != nullptr && (facts & kAfter) == kAfter)
                {
                    clip.PlanDenseAddAfter(sum, dense, w, putOff.values, putOff.w, putOff.first);
                    putOff.values = nullptr;
                    continue;
                }
                addPutOff();
                if (!perValue && (facts & kClipBindsAll) != 0)
                {
                    clip.PlanDenseAdd(sum, dense, w, facts);
                    continue;
                }
                // The clip does not bind every value, or an earlier input did not. If BlendAddInto
                // declines, the input goes through the scratch below like any other.
                toPerValue();
                if (clip.BlendAddInto(constant, input, *output.m_Values, weights, *output.m_ValueMask, w))
                    continue;
            }
        }
        else if (m_Nodes[leaf].kind == Kind::kClip)
        {
            AnimationClipPlayable& clip = *static_cast<AnimationClipPlayable*>(m_Nodes[leaf].playable);
            // The same choices as above, but without facts the clip has to compare layouts and
            // bindings at each evaluation.
            if (clip.TakesDirectAdd(constant, input, *output.m_Values))
            {
                if (putOff.values != nullptr &&
                    clip.DenseBlendAddAfter(sum, dense, w, putOff.values, putOff.w, putOff.first))
                {
                    putOff.values = nullptr;
                    continue;
                }
                addPutOff();
                if (!perValue && clip.DenseBlendAddTaken(*output.m_Values, dense, w))
                    continue;
                toPerValue();
                if (clip.BlendAddInto(constant, input, *output.m_Values, weights, *output.m_ValueMask, w))
                    continue;
            }
        }
        addPutOff(); // (the scratch is about to be written)
        // Runs child, not leaf, so mixers in between are evaluated as usual. Their full-weight
        // test passes the scratch on to the leaf.
        const Coverage coverage = Run(child, constant, input, scratch, false);
        if (!perValue)
        {
            if (coverage == Coverage::kEveryValue && (known || ValueArrayCoversLayout(*scratch.m_Values, *output.m_Values)))
            {
                if (floatsOnly)
                {
                    // ValueArrayDenseBlendAddCovered, its pass put off.
                    putOff = {scratch.m_Values->m_FloatValues.Get(), w, dense.m_Empty};
                    // Counted at once although the floats come later. putOff has taken the old
                    // m_Empty just above, so the late add still knows whether it is the first.
                    dense.m_Weight = (dense.m_Empty ? 0.0f : dense.m_Weight) + w;
                    dense.m_Empty = false;
                }
                else
                    ValueArrayDenseBlendAddCovered(*output.m_Values, dense, *scratch.m_Values, w);
                continue;
            }
            // A masked input may still fit the dense sum. If the add reports false, the input is
            // blended per value below.
            if (coverage == Coverage::kMask &&
                ValueArrayDenseBlendAdd(*output.m_Values, dense, *scratch.m_Values, *scratch.m_ValueMask, w))
                continue;
        }
        // Run was told not to write the mask, and the per-value blend reads it, so it is filled
        // here for a block that was written completely.
        if (coverage == Coverage::kEveryValue)
            ValueArrayMaskSet(*scratch.m_ValueMask, true);
        toPerValue();
        ValueArrayBlendAdd(*output.m_Values, weights, *output.m_ValueMask, *scratch.m_Values, *scratch.m_ValueMask, w);
    }
    addPutOff();
    const ValueArray* defaults = input.m_DefaultValues != nullptr ? input.m_DefaultValues : constant.m_DefaultValues;
    if (perValue)
    {
        ValueArrayBlendFinish(*output.m_Values, *output.m_ValueMask, weights, defaults);
        return Coverage::kMask;
    }
    ValueArrayDenseBlendFinish(*output.m_Values, dense, defaults);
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
    // Grown before the pointer below is taken, because growing may move the records.
    if (mixer.m_Layers.size() < count)
        mixer.m_Layers.resize(count);
    const AnimationLayerRecord* records = mixer.m_Layers.data();
    const auto layerInput = [&](uint32_t i) { return AnimationLayerMixerPlayable::LayerInput(records[i], input); };

    if (count == 1)
    {
        const int32_t only = m_Inputs[node.firstInput];
        const AnimationPlayableInput copy = layerInput(0);
        if (only < 0)
        {
            ValueArrayMaskClear(*output.m_ValueMask);
            return Coverage::kMask;
        }
        // With a single layer the port's weight is not read: the layer goes into the output as it
        // is. The mask is requested because the layer's mask may be applied to it next.
        Run(uint32_t(only), constant, copy, output, true);
        if (records[0].m_ValueMask != nullptr)
            ValueArrayMaskAnd(*output.m_ValueMask, *records[0].m_ValueMask);
        // The layer's own block receives a copy after masking, so it matches the output.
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
        // Skipped layers leave their block and blend unchanged, so they have no part in the
        // coverage at the end.
        if (layer < 0 || w <= 0.0f || block == nullptr)
            continue;
        const AnimationPlayableInput copy = layerInput(i);
        // The layer blocks keep their masks: the pose playable captures them.
        const Coverage coverage = Run(uint32_t(layer), constant, copy, *block, true);
        const bool masked = records[i].m_ValueMask != nullptr;
        if (masked)
            ValueArrayMaskAnd(*block->m_ValueMask, *records[i].m_ValueMask);
        // A layer's mask rules out the dense blend even if the input wrote every value, since some
        // of those flags may just have been cleared.
        if (defaults != nullptr)
            AnimationLayerMixerPlayable::BlendLayerValues(*defaults, *block, records[i].m_Additive,
                                                          coverage == Coverage::kEveryValue && !masked, output, blend, w);
    }
    AnimationLayerMixerPlayable::FinishLayerValues(blend, output);
    const LayerCoverage written = blend.coverage;
    if (written == LayerCoverage::kPerValue)
    {
        ValueArrayMaskInvert(*output.m_ValueMask);
        return Coverage::kMask;
    }
    // With nothing written the mask is cleared regardless of writeMask, because the caller gets
    // kMask and will read it.
    if (written == LayerCoverage::kNone || writeMask)
        SetWholeMask(*output.m_ValueMask, written == LayerCoverage::kAll);
    return written == LayerCoverage::kAll ? Coverage::kEveryValue : Coverage::kMask;
}
