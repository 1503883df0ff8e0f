#pragma once
// Builds controller constant data from a plain description (parameters,
// layers, state machines, states, transitions, conditions, blend trees), for
// tools and tests, and the one-state constant an animator assembles at run
// time to play a single clip. Names become their CRC-32 hashes; the
// gradient-band pair data of two-dimensional nodes is computed here.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Animator/ControllerConstant.h"

namespace kinetra
{
struct ParameterDescription
{
    std::string name;
    uint32_t type = kFloatType; // kFloatType, kIntType, kBoolType or kTriggerType
    float defaultFloat = 0.0f;
    int32_t defaultInt = 0;
    bool defaultBool = false;
};

struct ConditionDescription
{
    uint32_t mode = 1;
    std::string parameter;
    float threshold = 0.0f;
    float exitTime = 0.0f;
};

struct TransitionDescription
{
    uint32_t destination = 0; // a state index, or kSelectorStateOffset + a selector index
    float duration = 0.0f;
    float offset = 0.0f;
    float exitTime = 0.9f;
    bool hasExitTime = false;
    bool hasFixedDuration = false;
    int32_t interruptionSource = 0;
    bool orderedInterruption = true;
    bool canTransitionToSelf = false;
    std::vector<ConditionDescription> conditions;
};

struct BlendNodeDescription
{
    uint32_t blendType = kBlend1d;
    std::string parameter;  // x axis ("" for none)
    std::string parameterY; // y axis
    std::vector<uint32_t> children;
    std::vector<float> thresholds;           // 1D
    std::vector<Vector2f> positions;         // 2D
    std::vector<std::string> directParameters; // direct
    bool normalizedBlendValues = false;
    uint32_t clip = kNoClip; // a leaf's clip index
    float duration = 1.0f;
    float cycleOffset = 0.0f;
    bool mirror = false;
};

struct StateDescription
{
    std::string name;
    float speed = 1.0f;
    float cycleOffset = 0.0f;
    bool loop = false;
    bool mirror = false;
    std::vector<TransitionDescription> transitions;
    // One tree per motion set; an empty tree list plays nothing.
    std::vector<std::vector<BlendNodeDescription>> blendTrees;
};

struct StateMachineDescription
{
    std::string name;
    std::vector<StateDescription> states;
    std::vector<TransitionDescription> anyStateTransitions;
    uint32_t defaultState = 0;
    uint32_t motionSetCount = 1;
};

struct LayerDescription
{
    uint32_t stateMachine = 0;
    uint32_t motionSet = 0;
    float defaultWeight = 1.0f;
    int32_t blendingMode = 0;
    bool ikPass = true;
};

struct ControllerDescription
{
    std::vector<ParameterDescription> parameters;
    std::vector<LayerDescription> layers;
    std::vector<StateMachineDescription> stateMachines;
};

uint32_t ControllerNameHash(const std::string& name);

// The whole constant in the allocator (normally the controller's chained allocator).
ControllerConstant* BuildControllerConstant(const ControllerDescription& description, memory::Allocator& allocator);

// One layer, one state machine with one state whose blend tree is one leaf
// playing clip 0, no parameters: the form an animator makes to play a clip
// and releases with DestroyRuntimeControllerConstant.
ControllerConstant* BuildSingleClipControllerConstant(float clipDuration, memory::Allocator& allocator);
}
