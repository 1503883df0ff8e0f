/*
 * Ties the creation and teardown of the object model's shared state to static initialisation, and
 * lists the class callbacks of this module. The registration at order 0 hands over both functions
 * through thin adapters that drop the unused pointer argument. The class callbacks are only stored
 * here; they run later, from InitializeAllClasses.
 */
#include "Runtime/BaseClasses/BaseClassesModule.h"

#include "Runtime/Allocator/StaticInitCleanup.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectEventsInternal.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/TagManager.h"

void InitializeObjectModelStatics()
{
    CreateClassRegistry();
    CreateInstanceIDMap();
    CreateEventCallbackPool();
    ResetManagerContext();
    ResetRuntimeInstanceIDCounter();
}

void CleanupObjectModelStatics()
{
    // Takes things down in the reverse order of their creation. The context is emptied first,
    // while the map and the registry still exist.
    ResetManagerContext();
    DestroyEventCallbackPool();
    DestroyInstanceIDMap();
    DestroyClassRegistry();
}

namespace
{
void InitializeObjectModelStatic(void*)
{
    InitializeObjectModelStatics();
}

void CleanupObjectModelStatic(void*)
{
    CleanupObjectModelStatics();
}

// The registry, the map and the event pool exist before any initialiser of
// a higher order makes objects.
const int s_ObjectModelStatics = RegisterStaticInitCleanup(0, &InitializeObjectModelStatic, &CleanupObjectModelStatic, 0);
}

// The order of these calls does not matter: the table is indexed by class ID and run in ascending
// order, so LevelGameManager (3) comes first and NamedObject (130) last. Only the init callback is
// given.
void RegisterBaseClassesClassCallbacks()
{
    RegisterClassCallbacks(LevelGameManager::kClassID, &RegisterObjectClass<LevelGameManager>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GlobalGameManager::kClassID, &RegisterObjectClass<GlobalGameManager>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GameManager::kClassID, &RegisterObjectClass<GameManager>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(EditorExtension::kClassID, &RegisterObjectClass<EditorExtension>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(TagManager::kClassID, &RegisterObjectClass<TagManager>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(NamedObject::kClassID, &RegisterObjectClass<NamedObject>, nullptr, nullptr, nullptr);
}
