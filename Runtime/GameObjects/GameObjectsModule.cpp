/*
 * Ties the GameObject and Component classes to the class system's start-up and shutdown, so that
 * the active lists exist exactly as long as the GameObject class is set up.
 */
#include "Runtime/GameObjects/GameObjectsModule.h"

#include "Runtime/BaseClasses/ObjectRegistration.h"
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

void CleanupComponentClass()
{
    // The tables are built from the class registry, which goes away next.
    CleanupComponentRequirements();
}
}

void RegisterGameObjectsClassCallbacks()
{
    // Only registers the functions; the lists are made when the GameObject callback runs.
    RegisterClassCallbacks(GameObject::kClassID, &InitializeGameObjectClass, nullptr, nullptr, &CleanupGameObjectClass);
    RegisterClassCallbacks(Component::kClassID, &RegisterObjectClass<Component>, nullptr, nullptr, &CleanupComponentClass);
    RegisterGameObjectUnusedAssetScans();
}
