#pragma once
// What the state machine and the behaviour dispatcher need of a controller
// playable: whether its controller is still bound, its behaviour instances
// and the controller's description of which behaviours belong to which state.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

class AnimatorControllerPlayable;
class Object;
struct StateMachineBehaviourVectorDescription;

class IStateMachineBehaviourSender
{
public:
    virtual bool IsControllerBound() const = 0;
    virtual bool HasBehaviourInstances() const = 0;
    virtual const std::vector<InstanceID>& GetBehaviourInstances() const = 0;
    // Null without a controller.
    virtual const StateMachineBehaviourVectorDescription* GetBehaviourVectorDescription() const = 0;

protected:
    ~IStateMachineBehaviourSender() = default;
};

// Whom a behaviour message is about and who sends it.
struct BehaviourTarget
{
    Object* m_Animator = nullptr;
    AnimatorControllerPlayable* m_Playable = nullptr;
    IStateMachineBehaviourSender* m_Sender = nullptr;
};

// The sender's IsControllerBound; false without a sender.
inline bool IsBehaviourTargetBound(const BehaviourTarget& target)
{
    return target.m_Sender != nullptr && target.m_Sender->IsControllerBound();
}

// Message kinds, one bit each.
enum StateMachineBehaviourMessage : uint32_t
{
    kOnStateEnter = 1,
    kOnStateExit = 2,
    kOnStateUpdate = 4,
    kOnStateMove = 8,
    kOnStateIK = 16,
    kOnStateMachineEnter = 32,
    kOnStateMachineExit = 64,
};
