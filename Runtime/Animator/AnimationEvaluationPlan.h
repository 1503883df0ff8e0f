#pragma once
// The flat evaluation plan of the graph below a mixer or layer mixer: its
// nodes in depth-first order with their kinds and the plan index of every
// input, built when the graph's shape changed (the director's graph
// generation) and walked without virtual calls, connection-record loads or
// per-node kind checks. Weights, layer records, scratch blocks and each
// clip's own state are read live at every evaluation, so a weight change
// needs no new plan. It covers values-only evaluations (no root motion or
// human pose asked for); a node it does not know (script and pose playables,
// a controller) evaluates itself, and a mixer asked for motion or poses
// takes its own walk. Results are those of the walk, bit for bit.
//
// Beside the shape, the plan keeps what each clip's binding and the value
// layout decide (whether a clip takes the direct add, binds every value,
// samples straight into the values), derived again when a clip, mixer or
// layer mixer gets or frees its evaluation memory, or the output, its layout,
// the default values or the avatar change. Blocks of differing layouts (a
// layer block's mask included) keep every check live.
//
// Where the whole graph takes the dense road (a floats-only layout, every
// input a clip added straight into its mixer's sum or a mixer that writes
// every value, a layer mixer at the root; or a quaternions-only layout whose
// clips all sample whole quaternions, with no nested sum), the plan also
// compiles the walk's steps into a flat list of sample-and-add, finish and
// layer-blend ops for the current road: which inputs weigh nothing, exactly
// 1 or in between, the layers' additive flags and the clips' own flags. An
// evaluation reads that road off the graph and, while it is the compiled
// one, runs the ops, which read the weights, times and layer records (their
// masks too) live (the clips' sample times are worked out once, before the
// road is read); what they write into and each clip's memory and constant
// are taken at compile, so they go with the facts. A layer whose road is one
// clip sampled into its block is one op: while the layer blends densely at a
// partial override weight, the clip's samples are blended over the output as
// they are stored into the block; otherwise it samples, then blends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Kinetra/ValueArray.h"

struct AnimatorEvaluationConstant;
struct AnimationPlayableInput;
struct PlayablePort;
class AnimationPlayable;
class AnimationClipPlayable;
class AnimationLayerMixerPlayable;
namespace kinetra
{
struct AvatarConstant;
struct ClipMemory;
struct ClipMuscleConstant;
struct ClipOutputBlock;
}

class AnimationEvaluationPlan
{
public:
    // Evaluates root's graph from the plan, building it first when the graph
    // changed; false, with nothing done, when the plan does not apply (the
    // caller then walks).
    bool Evaluate(AnimationPlayable& root, const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                  kinetra::ClipOutputBlock& output);
    // The plan matches root's graph as it is now.
    bool IsCurrent(const AnimationPlayable& root) const;
    // The last evaluation ran the compiled ops (not the plan's own walk).
    bool RanOps() const { return m_RanOps; }

    // Process-wide, on by default; off, every graph evaluates through the
    // nodes' walk (what the plan is checked against), and clips whose samples
    // are the values sample into a sample array first, as the walk always did.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    // A clip, mixer or layer mixer got or freed its evaluation memory (main
    // thread): every plan derives its clip and layout facts again.
    static void NoteMemoryChanged();

    // What a clip's binding decides for the plan's layout (ClipFact bits).
    enum ClipFact : uint8_t
    {
        kClipDirect = 1,             // TakesDirectAdd's bound parts (not the loop flags, which are read live)
        kClipBindsAll = 2,           // BindsEveryValueOf the layout
        kClipSamplesAreValues = 4,   // SamplesAreValuesOf the layout
        kClipSamplesAreQuaternions = 8,
        kClipWritesAll = 16,         // WritesEveryValue, given default values
        kClipPlainValues = 32,       // bound, and the samples are the values
        kClipPlainQuaternions = 64,  // bound, and the samples are the quaternions
    };

private:
    enum class Kind : uint8_t
    {
        kClip,
        kMixer,
        kLayerMixer,
        kOther, // evaluates itself
    };
    // What an evaluation left in its output's mask.
    enum class Coverage : uint8_t
    {
        kMask,       // the mask says which values were written
        kEveryValue, // every value written; the mask set only when asked for
    };
    struct Node
    {
        AnimationPlayable* playable = nullptr;
        const PlayablePort* ports = nullptr; // the record's input ports (replaced only by an edit)
        uint32_t firstInput = 0;             // in m_Inputs: the node index of each port, -1 when empty
        uint32_t inputCount = 0;
        Kind kind = Kind::kOther;
        uint8_t facts = 0; // a clip's ClipFact bits, while m_Facts holds
    };
    // What the facts were derived for.
    struct FactsKey
    {
        uint64_t memory = 0; // NoteMemoryChanged's count
        const kinetra::ValueArray* values = nullptr;
        uint32_t counts[5] = {};
        const kinetra::ValueArray* defaults = nullptr;
        const kinetra::AvatarConstant* avatar = nullptr;
        int32_t rootMotionBone = -1;
        bool human = false;
    };

    // One step of the compiled road; weights are read through their ports.
    enum class OpKind : uint8_t
    {
        kMaskClear,   // out's mask cleared (a mixer with no input weighing anything)
        kClipValues,  // the clip's samples into out's values (PlanEvaluateValues)
        kDenseAdd,    // the clip's samples added into out's sum (PlanDenseAdd)
        kClipQuaternions, // the clip's samples into out's quaternions (PlanEvaluateQuaternions)
        kDenseAddValues, // PlanDenseAdd of a clip whose samples are the values, the sampler called here
        kDenseAddAfter, // the put-off block, then the clip's samples, into out's sum (PlanDenseAddAfter)
        kPutOffAdd,   // the put-off block added into out's floats
        kPutOffWeight, // a nested sum's weight counted, its add put off
        kDenseFinish, // out's sum finished; its mask set when asked for
        kDenseFinishPutOff, // kDenseFinish of a nested sum, then kPutOffWeight of the sum it goes into
        kLayer,       // a layer block masked and blended into out
        kLayerFinish, // the layer blend finished into out and its mask
        kLayerClip,   // kClipValues into a layer's block, then its kLayer (in one pass where the blend allows)
    };
    // Pointers are resolved at compile from blocks and clip memory that stay
    // while the facts hold; out null: the evaluation's output, read per run.
    struct Op
    {
        OpKind kind = OpKind::kMaskClear;
        bool flag = false;           // kPutOff*, kDenseAddAfter: the put-off add was the sum's first; kDenseFinish, kLayerFinish: write the mask; kLayer, kLayerClip: the block writes every value
        uint8_t facts = 0;           // kDenseAdd: the clip's facts
        uint32_t index = 0;          // the clip node, the dense sum, or the layer
        uint32_t layer = 0;          // kLayerClip: the layer
        uint32_t sum = 0;            // the dense sum
        uint32_t putOffSum = 0;      // kDenseFinishPutOff: the sum whose weight it counts (op.weight)
        uint32_t time = 0;           // kClipValues, kLayerClip, kDenseAddValues, kDenseAddAfter: the clip's time in m_Times
        kinetra::ClipOutputBlock* out = nullptr; // null: the evaluation's output
        const kinetra::ClipOutputBlock* source = nullptr; // the put-off block (scratch) or the layer's block
        const float* weight = nullptr;
        const float* sourceWeight = nullptr; // the put-off add's weight
        // Resolved by ResolveOps.
        AnimationClipPlayable* clip = nullptr;
        const kinetra::ClipMuscleConstant* muscle = nullptr; // the clip's (its curves read live)
        kinetra::ClipMemory* memory = nullptr;               // the clip's
        kinetra::DenseBlendSum* dense = nullptr;
        kinetra::DenseBlendSum* putOffDense = nullptr;
        float* floats = nullptr;        // out's floats; null: the evaluation output's
        const float* before = nullptr;  // the put-off block's floats
    };
    enum class Compiled : uint8_t
    {
        kMask,
        kEveryValue,
        kNo, // the road leaves what the ops cover: the plan's own walk runs
    };
    // Whether the graph's road now differs from the compiled one.
    bool RoadChanged(const AnimationPlayableInput& input) const;
    // The graph's road now as the compiled one.
    void KeepRoad(const AnimationPlayableInput& input);
    void Compile(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input);
    Compiled CompileNode(uint32_t node, kinetra::ClipOutputBlock* out, bool writeMask, bool additive,
                         const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input);
    Compiled CompileMixer(uint32_t node, kinetra::ClipOutputBlock* out, bool writeMask, bool additive,
                          const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input);
    Compiled CompileLayers(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input);
    void ResolveOps();
    // The timed clips' sample times into m_Times.
    void SampleTimes();
    void RunOps(const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input, kinetra::ClipOutputBlock& output);
    // The road class of a connected mixer port (0: left out, 1: in between,
    // 2: exactly 1) and of a connected layer port (0: left out, 2: 1 or more).
    // (A mixer port's from the weight's bits, no float compares: above 0 are
    // the bits from 1 up to infinity's, NaN and -0 not among them; 1 is its bits.)
    static uint8_t MixerClass(const float& w) { return uint8_t(MixerClassOfBits(WeightBits(w))); }
    static uint32_t MixerClassOfBits(uint32_t bits) { return uint32_t(bits - 1u < 0x7f800000u) + uint32_t(bits == 0x3f800000u); }
    static uint32_t WeightBits(const float& w)
    {
        uint32_t bits;
        std::memcpy(&bits, &w, sizeof bits);
        return bits;
    }
    static uint8_t LayerClass(float w) { return uint8_t(uint8_t(!(w <= 0.0f)) + uint8_t(w >= 1.0f)); }

    void Build(AnimationPlayable& root);
    int32_t Add(AnimationPlayable* playable, uint32_t depth);
    // writeMask false: a result that covers every value may leave the mask unwritten.
    Coverage Run(uint32_t node, const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                 kinetra::ClipOutputBlock& output, bool writeMask);
    Coverage RunMixer(const Node& node, const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                      kinetra::ClipOutputBlock& output, bool writeMask);
    Coverage RunLayerMixer(const Node& node, const AnimatorEvaluationConstant& constant, const AnimationPlayableInput& input,
                           kinetra::ClipOutputBlock& output, bool writeMask);
    // The mixer's one positive input, at weight exactly 1, or -1.
    int32_t FullWeightInput(const Node& mixer) const;
    // The node below node reached through mixers that only pass one input on at weight 1.
    uint32_t PassedOnLeaf(uint32_t node) const;
    static FactsKey KeyOf(const AnimatorEvaluationConstant& constant, const kinetra::ClipOutputBlock& output);
    void DeriveFacts(const AnimatorEvaluationConstant& constant, const kinetra::ClipOutputBlock& output, const FactsKey& key);

    std::vector<Node> m_Nodes; // m_Nodes[0]: the root
    std::vector<int32_t> m_Inputs;
    const AnimationPlayable* m_Root = nullptr;
    uint64_t m_Generation = 0; // generations start at 1
    bool m_Usable = false;
    // Every block the plan writes has the output's layout and the clip facts hold.
    bool m_Facts = false;
    bool m_FactsDerived = false; // for the nodes as built
    bool m_FloatsOnly = false; // the layout holds floats only
    bool m_QuaternionsOnly = false; // the layout holds quaternions only
    FactsKey m_FactsKey;
    // The compiled road, whether the ops cover it, the ops and the dense
    // sums they use. The road is read from the probes gathered by Build: the
    // root input, each connected mixer port's weight, each connected layer
    // port (its weight, mixer and index) and each clip (an empty port is
    // left out whatever it weighs); each keeps its class on the compiled road.
    struct PortProbe
    {
        const float* weight;
        uint32_t road;
    };
    struct LayerProbe
    {
        const float* weight;
        const AnimationLayerMixerPlayable* mixer;
        uint32_t index;
        uint32_t road;
    };
    struct ClipProbe
    {
        const AnimationClipPlayable* clip;
        uint32_t road;
    };
    static uint32_t LayerRoad(const LayerProbe& port);
    uint32_t m_InputRoad = 0;
    std::vector<PortProbe> m_PortProbes;
    std::vector<LayerProbe> m_LayerProbes;
    std::vector<ClipProbe> m_ClipProbes;
    bool m_RoadCompiled = false; // the probes' roads and m_Ops are for these nodes and facts
    bool m_OpsCover = false;
    bool m_RanOps = false;
    std::vector<Op> m_Ops;
    std::vector<kinetra::DenseBlendSum> m_Sums;
    // The clips whose sample times the ops take from m_Times, worked out
    // together before the road is read (their divisions overlap it and each
    // other, not each holding up its clip's sampling).
    struct TimedClip
    {
        const AnimationClipPlayable* clip;
        const kinetra::ClipMuscleConstant* muscle;
    };
    std::vector<TimedClip> m_TimedClips;
    std::vector<float> m_Times;
};
