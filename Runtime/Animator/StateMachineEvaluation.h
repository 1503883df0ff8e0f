#pragma once
// One state machine of a controller running as a playable sub-graph: per
// motion set a motion-set mixer whose input 0 holds the current state's mixer
// and input 1 the next state's during a transition; each state mixer holds
// one clip playable per clip leaf of the state's blend tree. Once a frame
// EvaluateStateMachineGraph keeps the states' times, tests transitions and
// their conditions, resolves entry and exit selectors, performs goto
// requests, cross-fades and swaps the mixers, and hands the clip playables
// their behaviour-message codes. Main thread only (it edits the graph).
#include <array>
#include <cstdint>
#include <vector>

#include "Runtime/Animator/AnimationPlayable.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Animator/StateMachineBehaviourSender.h"

namespace kinetra
{
// The source index of a transition taken from the any-state list.
constexpr uint32_t kAnyStateSource = 0xFFFFFFFEu;

struct StateMachineStepCache;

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
    // Set when a transition consumed a trigger (null: not told).
    bool* m_TriggerMarked = nullptr;
    // The machine's record of its last step; null: every step goes the whole way.
    StateMachineStepCache* m_StepCache = nullptr;
    // Set by a caller that vouches that what the record's key names, every
    // parameter value and the timing weights are as at this machine's last
    // step with this record: a replay then compares only the machine's own
    // fields and the states' speeds. It has also seen the behaviour sender bound.
    bool m_InputsAsLastStep = false;
};

// A step that only moved time (no goto, no transition fired, started or
// ended, no swap, no graph edit) is recorded here, and the next step while
// everything it depends on is unchanged replays it with the new delta: the
// clips' times, the state and transition times and the cross-fade weights
// (the clips' codes, flags and state descriptions stay as the recorded step
// left them: only the step writes them), checking only the exit times of
// the transitions whose conditions held. What it
// depends on is compared, not announced: every parameter value (so writes of
// any kind, curve-driven or trigger, count), the machine's state, transition
// and goto fields (so Play, CrossFade and GotoState count), the speed
// factor, the first-evaluation mark, the motion sets' timing weights and the
// records it was made for. Times are read where they live, so a time set
// between steps is taken as is. The graph is edited only by the step itself
// (which then records again) and by a rebind (which starts a new cache).
// The controller's stored data is read-only, but for the states' speeds.
struct StateMachineStepCache
{
    struct Side
    {
        bool advanced = false;
        float speed = 0.0f; // the state's speed with its parameter and the factor
        float cycle = 1.0f;
        float duration = 0.0f;
        float speedModifier = 1.0f;
        float stateSpeed = 0.0f;
        // The state's own speed and speed parameter are compared too: they
        // are the state fields edited in place (the rest is read-only data).
        const StateConstant* state = nullptr;
        uint32_t speedParameter = 0;
        uint32_t firstClip = 0; // the side's clips, in clips
        uint32_t endClip = 0;
    };
    struct MotionSet
    {
        AnimationMixerPlayable* playable = nullptr;
        bool twoInputs = false;
        bool hasCurrent = false;
        bool hasNext = false;
        float autoWeight = 0.0f;
    };
    struct Candidate
    {
        const TransitionConstant* transition = nullptr;
    };
    struct Pass
    {
        bool destination = false;
        uint32_t firstCandidate = 0;
        uint32_t endCandidate = 0;
    };
    // The machine fields a step's road depends on (times excluded), as words:
    // the state indices, the transition and its source, the states'
    // durations, the transition's duration with the last two flags, the
    // first four flags.
    using Shape = std::array<uint64_t, 5>;
    // What the record was made for: the records it reads (machine, memory,
    // graph, workspace, parameter list and values, clip lengths, timing
    // weights, goto request, behaviours) and the clip count, speed factor and
    // first-evaluation mark, as words.
    using Key = std::array<uintptr_t, 13>;

    bool valid = false;
    Key key;
    Shape shape;
    bool inTransition = false;
    bool fixed = false;
    // The transition's progress per step is (speed x delta / unit + overshoot
    // term) / duration; the term is 0 x the overshoot scale, as the step adds it.
    float transitionUnit = 1.0f;
    float overshootTerm = 0.0f;
    bool hasCandidates = false;
    // A replay's quotients for the delta they were last computed for (most
    // steps repeat the delta): each side's normalized step and the
    // transition's progress; stepDeltaKnown is cleared with every record.
    bool stepDeltaKnown = false;
    uint32_t stepDelta = 0;
    float sideSteps[2] = {};
    float transitionStep = 0.0f;
    uint32_t ikOnFeet = 0;
    Side sides[2];
    std::vector<AnimationClipPlayable*> clips;
    std::vector<MotionSet> motionSets;
    std::vector<Candidate> candidates;
    Pass passes[3];
    uint32_t passCount = 0;
    // The parameter values (bools; integers then floats as words) and the timing weights.
    uint32_t boolCount = 0, intCount = 0, floatCount = 0;
    std::vector<uint8_t> parameterBools;
    std::vector<uint32_t> parameterWords;
    std::vector<float> timingWeights;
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
// One machine of a controller as its replays straight from the record see it.
struct StateMachineReplaySlot
{
    StateMachineStepCache* cache = nullptr;
    StateMachineGraph* graph = nullptr;
    StateMachineMemoryBlock* memory = nullptr;
};
// The steps of EvaluateStateMachineGraph of machines 0.., in order, while
// each replays its record, for a caller that vouches for the inputs
// (m_InputsAsLastStep; m_StepCache is not read); each replayed machine's
// ikOnFeet is or-ed into flags. Returns the first machine that would take
// the whole step (nothing done for it), or count.
uint32_t ReplayStateMachineSteps(const StateMachineEvaluationInput& input, const StateMachineReplaySlot* slots, uint32_t count,
                                 uint32_t& flags);

// The records of a controller's machines laid out for one pass over them
// all: what the replays compare, then what they write, machine after
// machine. Made from valid records and good while none of them changes.
struct ControllerStepReplay
{
    struct Machine
    {
        StateMachineStepCache::Shape shape;
        StateMachineMemoryBlock* memory = nullptr;
        StateMachineGraph* graph = nullptr;
        const StateMachineStepCache* cache = nullptr; // its transition candidates
        // The stepping sides' states with the speed and speed parameter
        // recorded (out of a transition side 1 repeats side 0).
        const StateConstant* states[2] = {};
        uint32_t stateSpeeds[2] = {};
        uint32_t speedParameters[2] = {};
        float speeds[2] = {};
        float cycles[2] = {};
        float durations[2] = {};
        float speedModifiers[2] = {};
        float transitionUnit = 1.0f;
        float overshootTerm = 0.0f;
        float transitionDuration = 0.0f;
        uint32_t ikOnFeet = 0;
        uint32_t setCount = 0;
        // The automatic weights the sets write, and how many of them there are.
        float* autoWeights = nullptr;
        uint32_t autoCount = 0;
        // Whether the recorded durations differ from the machine's fields it compares.
        bool writeDurations = true;
        // Its clips in clips: side 0's, then side 1's during a transition.
        uint32_t clipCounts[2] = {};
        bool inTransition = false;
        bool hasCandidates = false;
    };
    struct MotionSet
    {
        AnimationMixerPlayable* playable = nullptr;
        float autoWeight = 0.0f;
        // During a transition with both sides connected: the sides blend.
        bool blend = false;
        bool hasCurrent = false;
        bool hasNext = false;
    };

    bool valid = false;
    // Whether a replay of this record has written the machines' graph fields.
    bool graphsWritten = false;
    uint32_t ikOnFeet = 0; // every machine's, or-ed
    std::vector<Machine> machines;
    std::vector<MotionSet> motionSets;
    std::vector<AnimationClipPlayable*> clips;
    uint32_t machineCount = 0;
    // The quotients of the delta they were last computed for (a word no
    // delta has before the first): per machine each side's normalized step
    // and the transition's progress.
    static constexpr uint64_t kNoDelta = ~uint64_t(0);
    uint64_t stepDelta = kNoDelta;
    std::vector<float> steps;
};
// From the records of machines 0..count-1, each valid.
void BuildControllerStepReplay(ControllerStepReplay& replay, const StateMachineReplaySlot* slots, uint32_t count);
// What ReplayStateMachineSteps does, for the same caller, from this record.
uint32_t ReplayControllerStep(ControllerStepReplay& replay, const StateMachineEvaluationInput& input, uint32_t& flags);
}
