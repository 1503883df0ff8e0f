// The time step of a state side: its speed and duration, goto and
// transition-start offsets, the clips' times and message codes, a pose
// playable where a state without clips keeps the pose.
#include "Runtime/Animator/StateMachineEvaluationInternal.h"

#include <cmath>
#include <limits>

namespace kinetra
{
namespace
{
// Stands for the duration of a state that does not move. The branches below test for it with isinf
// and drop the time offset.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// References to one side's fields, so a single body of code steps either the current or the next
// state and writes straight into the memory block and the graph.
struct SideFields
{
    float& previousTime;
    float& duration;
    float& speedModifier;
    uint32_t& message;
};

SideFields Side(StateMachineMemoryBlock& memory, StateMachineGraph& graph, uint32_t side)
{
    if (side == 0)
        return {memory.m_CurrentStatePreviousTime, memory.m_CurrentStateDuration, memory.m_CurrentStateSpeedModifier,
                graph.currentMessage};
    return {memory.m_NextStatePreviousTime, memory.m_NextStateDuration, memory.m_NextStateSpeedModifier, graph.nextMessage};
}
}

namespace state_machine
{
// One side's step; true when it only moved time (no jump, no graph edit),
// with what a replay needs in record.
bool AdvanceStateTime(const StateMachineConstant& stateMachine, uint32_t stateIndex, StateMachineGraph& graph,
                      StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace,
                      const StateMachineEvaluationInput& input, uint32_t side, bool start, StateMachineStepCache::Side& record)
{
    // Without such a state there is nothing to step: the side's clips lose their message codes,
    // while the memory fields and the record stay as they were.
    if (stateIndex >= stateMachine.m_StateConstantCount)
    {
        SetSideCodes(graph, stateMachine.m_MotionSetCount, side, kStateMessageNone);
        return false;
    }
    const StateConstant& state = *stateMachine.m_StateConstantArray[stateIndex];
    SideFields fields = Side(memory, graph, side);

    // Runs before the clip loop below, which reads the port weights set here to choose the message
    // codes.
    const float d = UpdateStateClips(stateMachine, state, graph, side, workspace, input);
    float g = 1.0f;
    if (state.m_SpeedParamID != 0)
        FloatParameter(input, state.m_SpeedParamID, g);
    fields.speedModifier = g;
    // The state's own speed counts by magnitude, so a state at speed -2 still moves its normalized
    // time forward at 2; the sign reaches the clips through SetSpeed in UpdateStateClips. A
    // negative modifier or input speed does turn the time back.
    const float s = g * std::fabs(state.m_Speed) * input.m_Speed;
    // A state of zero length counts as one unit long, which keeps the divisions below finite.
    const float cycle = d != 0.0f ? d : 1.0f;
    const float duration = s == 0.0f ? kInfinity : cycle / std::fabs(s);
    fields.duration = duration;
    // The step is in normalized time. With a length of 2, s of 0.5 and a delta of 0.1, the
    // duration is 4 and the step 0.025.
    const float step = s * input.m_DeltaTime / cycle;

    record.speed = s;
    record.cycle = cycle;
    record.duration = duration;
    record.speedModifier = g;
    record.stateSpeed = state.m_Speed;
    record.state = &state;
    record.speedParameter = state.m_SpeedParamID;
    bool plain = false;
    GotoRequest* request = input.m_GotoRequest;
    float time;
    float previous;
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID == 0)
    {
        // A goto sets the time outright instead of adding a step: a normalized time of 0.25 with
        // an offset of 1 over a duration of 4 gives 0.5. Clearing the flag and the offset uses the
        // request up, so the next step moves on from there.
        time = request->m_NormalizedTime + (std::isinf(duration) ? 0.0f : request->m_TimeOffset / duration);
        memory.m_ActiveGotoState = false;
        request->m_TimeOffset = 0.0f;
        previous = time - step;
    }
    else if (start && request != nullptr)
    {
        // A starting state keeps the time already stored for it and adds only the request's
        // offset. As with a goto, the previous time is set one step back, so the clips still see
        // an interval of normal size.
        time = fields.previousTime + (std::isinf(duration) ? 0.0f : request->m_TimeOffset / duration);
        request->m_TimeOffset = 0.0f;
        previous = time - step;
    }
    else
    {
        previous = fields.previousTime;
        time = previous + step;
        // Of the three branches, only this one can be replayed from a record; adding a pose
        // playable below takes that back.
        plain = true;
    }

    // Every clip of the side gets this step's code here (none without weight).
    const uint32_t weightedCode = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    for (uint32_t i = 0; i < stateMachine.m_MotionSetCount; ++i)
    {
        AnimationPlayable* mixer = SideMixer(graph, i, side);
        if (mixer == nullptr)
            continue;
        bool hasClip = false;
        const PlayablePort* const ports = mixer->Connections().inputs.ports;
        const uint32_t portCount = mixer->GetInputCount();
        for (uint32_t k = 0; k < portCount; ++k)
        {
            auto* node = static_cast<AnimationPlayable*>(ports[k].playable);
            AnimationClipPlayable* clip = node != nullptr ? node->AsClipPlayable() : nullptr;
            if (clip == nullptr)
                continue;
            hasClip = true;
            // A playable without a clip has no length to scale by, so it gets no code and no
            // times, yet it still counts as a clip of the state.
            if (clip->GetClip() == nullptr)
            {
                clip->SetStateMessageCode(kStateMessageNone);
                continue;
            }
            clip->SetStateMessageCode(ports[k].weight > 0.0f ? weightedCode : kStateMessageNone);
            const float length = clip->ClipLength();
            // Clips with zero weight are moved too, so they are at the right time if they gain
            // weight later. The normalized time is not wrapped: 1.25 over a clip of length 2 is
            // passed on as 2.5.
            clip->SetTimes(time * length, previous * length);
            clip->SetWriteDefaultValues(state.m_WriteDefaultValues);
            AnimationClipStateDescription& description = clip->StateDescription();
            description.m_StateMachineMemory = &memory;
            description.m_NormalizedTime = time;
            description.m_Duration = duration;
            description.m_Speed = state.m_Speed;
            description.m_SpeedModifier = g;
        }
        // The test for zero inputs keeps this to once per mixer: after the pose is connected the
        // mixer has an input, and later steps can be plain again.
        if (!hasClip && mixer->GetInputCount() == 0 && !state.m_WriteDefaultValues)
        {
            AnimationPosePlayable* pose = NewAnimationPlayable<AnimationPosePlayable>(*input.m_PlayableAllocator);
            pose->SetReplacement(true);
            ConnectAnimationPlayables(pose, mixer, 0, -1);
            plain = false;
        }
    }
    // A message already set for this side is kept; the default code only fills an empty one.
    if (fields.message == kStateMessageNone)
        fields.message = input.m_FirstEval == 1 ? kStateMessageEnterCode : kStateMessageUpdateCode;
    fields.previousTime = time;
    return plain;
}
}
}
