#pragma once
// The engine as the 3D physics benchmarks start it: the object model, the
// physics classes with their start-up, the message tables and a physics
// manager in its slot; root transforms go nowhere (no scene is kept).
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/Player.h"

class PhysicsBenchNoScene : public TransformSceneServices
{
public:
    SceneRecord* GetActiveOrLoadingScene() override { return nullptr; }
    SceneRecord* GetLoadingOrActiveScene() override { return nullptr; }
    TransformRootList* GetRootList(SceneRecord*) override { return nullptr; }
};

// Starts the engine once per process; the answer is the manager in slot 9.
inline PhysicsManager* StartPhysicsBenchEngine()
{
    static PhysicsBenchNoScene scene;
    static PhysicsManager* manager = nullptr;
    if (manager != nullptr)
        return manager;
    RuntimeInitialize();
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterPhysicsClassCallbacks();
    InitializeAllClasses();
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    InitializeManagerContextClassIDs();
    SetTransformSceneServices(&scene);
    manager = static_cast<PhysicsManager*>(ProduceObject(kClassPhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kPhysicsManagerSlot, manager);
    return manager;
}
