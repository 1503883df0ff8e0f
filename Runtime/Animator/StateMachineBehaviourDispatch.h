#pragma once
// Delivery of one state-machine behaviour message: the behaviours registered
// for a (state, layer) key, the script method of the message kind from the
// class's method cache, the arguments of the two message forms and the
// handling of script exceptions. Main thread only (it calls scripts).
#include <cstdint>
#include <utility>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animator/StateMachineBehaviourSender.h"

struct StateMachineBehaviourVectorDescription;

// The method-cache slots of the seven messages ("OnStateEnter" at 21 ...
// "OnStateMachineExit" at 27).
enum : int
{
    kFirstStateMachineBehaviourSlot = 21,
};

// The cache slot of a message kind, or -1 for a value that is not one kind.
int StateMachineBehaviourSlot(uint32_t kind);

// Registers the seven slots with their finders; at class registration of the animator.
void RegisterStateMachineBehaviourMessageSlots();

// (start, count) of the range stored for exactly this key, or (0, 0).
std::pair<uint32_t, uint32_t> FindBehaviourRange(const StateMachineBehaviourVectorDescription& description, uint32_t stateID,
                                                 int32_t layer);

// True when a behaviour method ran and returned without a script exception.
bool SendStateBehaviourMessage(const BehaviourTarget& target, const AnimatorStateInfo& state, int32_t layer, uint32_t kind);
bool SendStateMachineBehaviourMessage(const BehaviourTarget& target, uint32_t stateMachineID, int32_t layer, uint32_t kind);
