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
#include <cstdint>
#include <vector>

struct AnimatorEvaluationConstant;
struct AnimationPlayableInput;
struct PlayablePort;
class AnimationPlayable;
namespace kinetra
{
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

    // Process-wide, on by default; off, every graph evaluates through the
    // nodes' walk (what the plan is checked against), and clips whose samples
    // are the values sample into a sample array first, as the walk always did.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();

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
    };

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

    std::vector<Node> m_Nodes; // m_Nodes[0]: the root
    std::vector<int32_t> m_Inputs;
    const AnimationPlayable* m_Root = nullptr;
    uint64_t m_Generation = 0; // generations start at 1
    bool m_Usable = false;
};
