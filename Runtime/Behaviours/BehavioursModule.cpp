/*
 * Hands the class registry one set of callbacks for each of two classes, pairing the creation of
 * the update managers with their destruction.
 */
#include "Runtime/Behaviours/BehavioursModule.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"

namespace
{
// The behaviour update managers live as long as the Behaviour class.
void InitializeBehaviourClass()
{
    RegisterObjectClass<Behaviour>();
    CreateBehaviourManagers();
}
}

void RegisterBehavioursClassCallbacks()
{
    RegisterClassCallbacks(Behaviour::kClassID, &InitializeBehaviourClass, nullptr, nullptr, &DestroyBehaviourManagers);
    // Registering the class is this one's whole initialisation, and it has no clean-up callback.
    RegisterClassCallbacks(DelayedCallManager::kClassID, &RegisterObjectClass<DelayedCallManager>, nullptr, nullptr,
                           nullptr);
}
