#include "Runtime/GameObjects/GameObjectsModule.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/GameObjects/Behaviour.h"
#include "Runtime/GameObjects/ComponentRequirements.h"
#include "Runtime/GameObjects/GameObject.h"

namespace
{
void InitializeGameObjectClass()
{
    RegisterObjectClass<GameObject>();
    GameObject::CreateActiveLists();
}

void CleanupGameObjectClass()
{
    GameObject::DestroyActiveLists();
}

// The behaviour update managers live as long as the Behaviour class.
void InitializeBehaviourClass()
{
    RegisterObjectClass<Behaviour>();
    CreateBehaviourManagers();
}

void CleanupComponentClass()
{
    // The tables are built from the class registry, which goes away next.
    CleanupComponentRequirements();
}
}

void RegisterGameObjectsClassCallbacks()
{
    RegisterClassCallbacks(GameObject::kClassID, &InitializeGameObjectClass, nullptr, nullptr, &CleanupGameObjectClass);
    RegisterClassCallbacks(Component::kClassID, &RegisterObjectClass<Component>, nullptr, nullptr, &CleanupComponentClass);
    RegisterClassCallbacks(Behaviour::kClassID, &InitializeBehaviourClass, nullptr, nullptr, &DestroyBehaviourManagers);
}
