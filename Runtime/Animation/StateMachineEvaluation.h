#pragma once
// One state machine of a controller running as a playable sub-graph: per
// motion set a motion-set mixer whose input 0 holds the current state's mixer
// and input 1 the next state's during a transition; each state mixer holds
// one clip playable per clip leaf of the state's blend tree. Once a frame
// EvaluateStateMachineGraph keeps the states' times, tests transitions and
// their conditions, resolves entry and exit selectors, performs goto
// requests, cross-fades and swaps the mixers, and hands the clip playables
// their behaviour-message codes. Main thread only (it edits the graph).
#include <cstdint>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/RuntimeMemoryBlocks.h"
#include "Runtime/Animation/StateMachineBehaviourSender.h"

namespace kinetra
{
// The source index of a transition taken from the any-state list.
constexpr uint32_t kAnyStateSource = 0xFFFFFFFEu;

struct StateMachineEvaluationInput
{
    float m_DeltaTime = 0.0f;
    float m_Speed = 1.0f;
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_ValueArray = nullptr;
    uint8_t* m_TriggerConsumed = nullptr; // per bool value
    GotoRequest* m_GotoRequest = nullptr; // of the layer that owns motion set 0
    AnimationClip* const* m_Clips = nullptr;
    const float* m_ClipLengths = nullptr; // per clip, for the blend trees' durations
    uint32_t m_ClipCount = 0;
    const AnimationClipOverrides* m_ClipOverrides = nullptr;
    memory::Allocator* m_PlayableAllocator = nullptr;
    const BehaviourTarget* m_Behaviours = nullptr; // null: no messages, never aborted
    int32_t m_LayerIndex = 0;
    const float* m_MotionSetTimingWeights = nullptr; // per motion set; null: 1 for set 0, else 0
    uint32_t m_FirstEval = 0;
    // Names the controller in errors about its stored data; the flag keeps
    // that to one error per binding.
    const char* m_ControllerName = "";
    bool* m_ReportedDataError = nullptr;
};

bool CheckCondition(const ConditionConstant& condition, const ValueArrayConstant* constant, const ValueArray* values);

struct TransitionCheck
{
    bool fired = false;
    float overshoot = 0.0f;
};
TransitionCheck CheckTransition(const TransitionConstant& transition, float previousTime, float currentTime,
                                const ValueArrayConstant* constant, const ValueArray* values);
bool AllConditionsHold(const SelectorTransitionConstant& transition, const ValueArrayConstant* constant,
                       const ValueArray* values);
void MarkConsumedTriggers(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const StateMachineEvaluationInput& input);

// True when the behaviour sender says the controller is no longer bound.
bool IsEvaluationAborted(const StateMachineEvaluationInput& input);

// A state index for a destination (following selector states); aborted is
// set when the behaviour sender stopped the search. A cycle of selectors or
// an index outside the state machine gives state 0 with one error.
uint32_t ResolveSelectorDestination(const StateMachineConstant& stateMachine, StateMachineMemoryBlock& memory,
                                    const StateMachineEvaluationInput& input, uint32_t destination, bool& aborted);

// The index of the state with this name, path or full-path ID, or kNoIndex.
uint32_t FindStateById(const StateMachineConstant& stateMachine, uint32_t id);

void EvaluateStateMachineGraph(const StateMachineConstant& stateMachine, const StateMachineEvaluationInput& input,
                               StateMachineGraph& graph, StateMachineMemoryBlock& memory, StateMachineWorkspace& workspace);

// Releases both sides' mixers of every motion set (through the allocator).
void ReleaseStateMachineGraph(StateMachineGraph& graph, uint32_t motionSetCount, memory::Allocator& allocator);
}
