// The motion weights of a state side: its blend trees evaluated (their
// results kept while the inputs stay), the leaves' weights on the mixers'
// ports, the clips' speed, mirror and cycle offset, the timed duration.
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Animator/BlendTree.h"

namespace kinetra
{
namespace
{
float TimingWeight(const StateMachineEvaluationInput& input, uint32_t motionSet)
{
    if (input.m_MotionSetTimingWeights != nullptr)
        return input.m_MotionSetTimingWeights[motionSet];
    return motionSet == 0 ? 1.0f : 0.0f;
}
}

namespace state_machine
{
// The side results stay while the float parameters, the parameter list and
// the clip lengths are those they were computed from; anything else drops
// them all. (A tree reads only float parameters and the clip lengths.)
void RefreshBlendTreeResults(StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input)
{
    BlendTreeResultSources& sources = workspace.m_ResultSources;
    const ValueArray* values = input.m_ValueArray;
    const uint32_t floats = values != nullptr ? values->m_FloatCount : 0u;
    const uint32_t clipCount = input.m_ClipLengths != nullptr ? input.m_ClipCount : 0u;
    const bool same = sources.m_Valid && sources.m_Values == input.m_Values && sources.m_ValueArray == values &&
                      sources.m_ClipLengths == input.m_ClipLengths && sources.m_ClipCount == clipCount &&
                      sources.m_FloatCount == floats &&
                      (floats == 0 || std::memcmp(sources.m_Floats, values->m_FloatValues.Get(), floats * sizeof(float)) == 0);
    if (same)
        return;
    std::fill_n(workspace.m_SideTrees, 2 * workspace.m_MotionSetCount, nullptr);
    sources.m_Valid = floats <= sources.m_FloatCapacity;
    if (!sources.m_Valid)
        return;
    sources.m_Values = input.m_Values;
    sources.m_ValueArray = values;
    sources.m_ClipLengths = input.m_ClipLengths;
    sources.m_ClipCount = clipCount;
    sources.m_FloatCount = floats;
    if (floats != 0)
        std::memcpy(sources.m_Floats, values->m_FloatValues.Get(), floats * sizeof(float));
}

// Sets the clip playables of one side's state; returns its effective duration.
float UpdateStateClips(const StateMachineConstant& stateMachine, const StateConstant& state, const StateMachineGraph& graph,
                       uint32_t side, StateMachineWorkspace& workspace, const StateMachineEvaluationInput& input)
{
    bool mirror = state.m_Mirror;
    bool mirrorParameter = false;
    if (BoolParameter(input, state.m_MirrorParamID, mirrorParameter))
        mirror = mirrorParameter;
    float cycleOffset = state.m_CycleOffset;
    if (state.m_CycleOffsetParamID != 0)
        FloatParameter(input, state.m_CycleOffsetParamID, cycleOffset);
    cycleOffset = std::clamp(cycleOffset, 0.0f, 1.0f);

    const BlendTreeClipLengths lengths{input.m_ClipLengths, input.m_ClipLengths != nullptr ? input.m_ClipCount : 0u};
    // Only the sets in use are cleared: this runs for every state side of every step.
    float durations[64];
    bool hasTree[64];
    const uint32_t sets = std::min<uint32_t>(stateMachine.m_MotionSetCount, 64);
    std::fill_n(durations, sets, 0.0f);
    std::fill_n(hasTree, sets, false);
    for (uint32_t i = 0; i < sets && i < workspace.m_MotionSetCount; ++i)
    {
        const BlendTreeConstant* tree = StateBlendTree(state, i);
        AnimationPlayable* mixer = SideMixer(graph, i, side);
        if (tree == nullptr || mixer == nullptr)
            continue;
        hasTree[i] = true;
        // The ports once: the stores below would otherwise have every access
        // load the connections again.
        PlayablePort* const ports = mixer->Connections().inputs.ports;
        const uint32_t portCount = mixer->GetInputCount();
        for (uint32_t k = 0; k < portCount; ++k)
            ports[k].weight = 0.0f;
        const uint32_t slot = 2 * i + side;
        BlendTreeOutput& output = *workspace.m_SideOutputs[slot];
        if (workspace.m_SideTrees[slot] != tree)
        {
            BlendTreeInput& treeInput = *workspace.m_BlendTreeInputs[i];
            treeInput.m_Values = input.m_Values;
            treeInput.m_ValueArray = input.m_ValueArray;
            EvaluateBlendTree(*tree, treeInput, output, *workspace.m_BlendTreeWorkspaces[i], lengths);
            workspace.m_SideTrees[slot] = tree;
        }
        durations[i] = output.m_Duration;
        for (uint32_t l = 0; l < output.m_Capacity && output.m_Leaves[l].m_ClipIndex != -1; ++l)
        {
            const BlendTreeLeaf& leaf = output.m_Leaves[l];
            if (leaf.m_LeafOrdinal >= portCount)
                continue;
            // (A leaf's weight is above 0: the weight check of SetInputWeight would pass.)
            ports[leaf.m_LeafOrdinal].weight = leaf.m_Weight;
            auto* node = static_cast<AnimationPlayable*>(ports[leaf.m_LeafOrdinal].playable);
            AnimationClipPlayable* clip = node != nullptr ? node->AsClipPlayable() : nullptr;
            if (clip == nullptr)
                continue;
            clip->SetSpeed(state.m_Speed * leaf.m_SpeedFactor);
            const bool clipMirror = mirror != leaf.m_Mirror;
            clip->SetMirror(clipMirror);
            clip->SetCycleOffset((clipMirror ? 0.5f : 0.0f) + cycleOffset + leaf.m_CycleOffset);
            AnimationClipStateDescription& description = clip->StateDescription();
            description.m_NameID = state.m_NameID;
            description.m_PathID = state.m_PathID;
            description.m_FullPathID = state.m_FullPathID;
            description.m_TagID = state.m_TagID;
            description.m_Loop = state.m_Loop;
        }
    }
    float duration = 0.0f;
    for (uint32_t i = 0; i < sets; ++i)
    {
        if (!hasTree[i])
            continue;
        float later = 1.0f;
        for (uint32_t m = i + 1; m < sets; ++m)
            if (hasTree[m])
                later *= 1.0f - TimingWeight(input, m);
        duration += durations[i] * TimingWeight(input, i) * later;
    }
    return duration;
}
}
}
