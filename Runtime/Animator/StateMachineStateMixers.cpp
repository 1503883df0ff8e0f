// The state mixers in a state machine's graph: one mixer per motion set and
// side holding a clip playable per clip leaf of the state's blend tree,
// built when a state starts, released when it ends, with the clips' codes.
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include "Runtime/Animation/AnimationClip.h"

namespace kinetra
{
namespace
{
// Releases a whole node tree in two passes: DeallocateTree runs while the nodes still exist, then
// DestroyTree ends them through the allocator. The allocator has to be the one the nodes were made
// from, and the node pointer is dead afterwards. A null node is ignored.
void ReleaseSubtree(AnimationPlayable* node, memory::Allocator& allocator)
{
    if (node == nullptr)
        return;
    DeallocateTree(node);
    node->DestroyTree(allocator);
}

// Turns a clip index into the clip to play, or null when there is no clip table or the index is
// past its end. The first override pair whose original ID matches ends the search, so a
// replacement is not itself looked up again; a pair with a null replacement keeps the original
// clip.
AnimationClip* ResolveClip(const StateMachineEvaluationInput& input, uint32_t clipIndex)
{
    if (input.m_Clips == nullptr || clipIndex >= input.m_ClipCount)
        return nullptr;
    AnimationClip* clip = input.m_Clips[clipIndex];
    if (clip != nullptr && input.m_ClipOverrides != nullptr)
    {
        for (uint32_t i = 0; i < input.m_ClipOverrides->m_Count; ++i)
        {
            const AnimationClipOverride& pair = input.m_ClipOverrides->m_Pairs[i];
            if (pair.m_OriginalClip != clip->GetInstanceID())
                continue;
            if (AnimationClip* replacement = pair.m_Replacement)
                clip = replacement;
            break;
        }
    }
    return clip;
}

AnimationMixerPlayable* BuildStateMixer(const StateConstant& state, uint32_t motionSet, const StateMachineEvaluationInput& input)
{
    memory::Allocator& allocator = *input.m_PlayableAllocator;
    AnimationMixerPlayable* mixer = NewAnimationPlayable<AnimationMixerPlayable>(allocator);
    const BlendTreeConstant* tree = StateBlendTree(state, motionSet);
    if (tree == nullptr)
        return mixer;
    // Adds one port per clip node, in node order. UpdateStateClips later uses a leaf's ordinal as
    // the port index, so nodes without a clip are skipped without taking a port: clips at nodes 1,
    // 2 and 4 get ports 0, 1 and 2.
    for (uint32_t n = 0; n < tree->m_NodeCount; ++n)
    {
        const BlendTreeNodeConstant& node = *tree->m_NodeArray[n];
        if (node.m_ClipID == kNoClip)
            continue;
        // The clip may resolve to null here. The playable is still connected, because dropping it
        // would shift the ports of the leaves after it.
        AnimationClipPlayable* clip = NewAnimationPlayable<AnimationClipPlayable>(allocator, ResolveClip(input, node.m_ClipID));
        ConnectAnimationPlayables(clip, mixer, 0, -1);
        // Paused because the state machine gives the clip its times itself, through SetTimes in
        // each step or replay.
        clip->SetPlayState(kPlayStatePaused);
    }
    return mixer;
}
}

namespace state_machine
{
void SetSideCodes(const StateMachineGraph& graph, uint32_t motionSetCount, uint32_t side, uint32_t code)
{
    ForEachSideClip(graph, motionSetCount, side, [code](AnimationClipPlayable& clip) { clip.SetStateMessageCode(code); });
}

// Disconnects and releases input `side` of motion-set playable i.
void ReleaseSide(const StateMachineGraph& graph, uint32_t i, uint32_t side, memory::Allocator& allocator)
{
    AnimationMixerPlayable* set = MotionSet(graph, i);
    if (set == nullptr || side >= set->GetInputCount())
        return;
    AnimationPlayable* old = set->GetAnimationInput(side);
    if (old == nullptr)
        return;
    // Disconnects first, so the set does not keep a port that points into a destroyed tree.
    DisconnectAnimationInput(set, int(side));
    ReleaseSubtree(old, allocator);
}

void BuildStateMixers(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                      const StateMachineGraph& graph, uint32_t stateIndex, uint32_t side)
{
    if (stateIndex >= stateMachine.m_StateConstantCount)
        return;
    const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
    for (uint32_t i = 0; i < stateMachine.m_MotionSetCount; ++i)
    {
        AnimationMixerPlayable* set = MotionSet(graph, i);
        if (set == nullptr)
            continue;
        if (side == 1)
            ReleaseSide(graph, i, 1, *input.m_PlayableAllocator);
        else
            ReleaseSide(graph, i, 0, *input.m_PlayableAllocator);
        // Makes sure port `side` exists before the mixer is connected to it: a set without inputs
        // gets two empty ports for side 1.
        while (set->GetInputCount() <= side)
            set->SetInputConnection(nullptr, -1);
        AnimationMixerPlayable* mixer = BuildStateMixer(state, i, input);
        ConnectAnimationPlayables(mixer, set, 0, int(side));
    }
}
}
}
