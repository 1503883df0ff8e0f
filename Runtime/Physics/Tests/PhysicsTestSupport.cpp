/*
 * Brings the object model and the physics classes up before a test and takes them down after it.
 * SetUp drops kit call replacements, lets a derived fixture act in BeforeStartUp, then starts the
 * engine parts; ShutDown works from users to what they use: raw kit actors, objects, the manager,
 * then the class tables. Logged messages pass through a plain function hook into file-level
 * storage, which PhysicsLogCapture reads and clears under one mutex.
 */
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// Guards s_Entries, since the hook runs on whichever thread logs. The mutex is not recursive: code
// that holds it must not log, or the hook would lock it again on the same thread.
std::mutex s_LogMutex;
// Shared by all PhysicsLogCapture objects, which hold no data themselves. A second capture would
// clear the entries of the first, so keep one alive at a time.
std::vector<CapturedLog> s_Entries;

bool QuietConsole(int, const char*, va_list)
{
    return false;
}

void CaptureHook(const char* message, LogHookString&, LogHookString&, int, LogHookString& file, int& line, int mode,
                 int)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    s_Entries.push_back({message != nullptr ? message : "", std::string(file.c_str()), line, mode});
}
} // namespace

PhysicsLogCapture::PhysicsLogCapture()
{
    // Cleared before the hook goes in, so that a message logged right after installation is kept.
    Clear();
    SetLogMessageHook(&CaptureHook);
    SetConsoleOutputHook(&QuietConsole);
}

PhysicsLogCapture::~PhysicsLogCapture()
{
    SetLogMessageHook(nullptr);
    SetConsoleOutputHook(nullptr);
    Clear();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<CapturedLog> PhysicsLogCapture::Entries() const
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    return s_Entries;
}

size_t PhysicsLogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    size_t n = 0;
    // The whole message must be equal: counting "Gone." does not find "Gone. Scene hierarchy
    // path".
    for (const CapturedLog& e : s_Entries)
        n += e.message == text;
    return n;
}

void PhysicsLogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    s_Entries.clear();
}

void PhysicsWorldTest::SetUp()
{
    // Comes before BeforeStartUp, otherwise it would wipe the replacements a fixture installs
    // there.
    ResetPhysicsKitCalls();
    BeforeStartUp();
    StartUp();
}

void PhysicsWorldTest::StartUp()
{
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
    // The services point at members of this fixture, so ShutDown has to detach them before the
    // fixture is destroyed.
    sceneServices.active = &scene;
    SetTransformSceneServices(&sceneServices);
    started = true;
}

PhysicsManager* PhysicsWorldTest::MakeManager()
{
    manager = static_cast<PhysicsManager*>(ProduceObject(kClassPhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kPhysicsManagerSlot, manager);
    return manager;
}

void PhysicsWorldTest::ShutDown()
{
    // Makes a second call do nothing, so a test may shut down by itself before TearDown does.
    if (!started)
        return;
    for (kit::RigidActor* actor : actors)
    {
        if (GetPhysicsScene() != nullptr && actor->getScene() != nullptr)
            GetPhysicsScene()->removeActor(*actor);
        actor->release();
    }
    actors.clear();
    // Colliders release their shapes while the scene still exists.
    dynamic_array<Object*> remaining;
    // Objects are collected first and deleted afterwards, so the map is not changed while it is
    // walked. The manager is held back to go last.
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) {
            if (object != manager)
                remaining.push_back(object);
        });
    for (Object* object : remaining)
        DeleteObject(object);
    if (manager != nullptr)
    {
        DeleteObject(manager);
        manager = nullptr;
    }
    SetTransformSceneServices(nullptr);
    DestroyMessageRegistry();
    CleanupAllClasses();
    CleanupFieldRenames();
    ResetManagerContext();
    CleanupObjectModelStatics();
    ResetPhysicsKitCalls();
    started = false;
}

void PhysicsWorldTest::TearDown()
{
    ShutDown();
}

namespace
{
// Reads one shape, so the actor must already have its box attached; otherwise shape stays null.
// The actor kind goes into the simulation data only.
void SetFilter(kit::RigidActor& actor, uint32_t layer, uint32_t kind)
{
    kit::Shape* shape = nullptr;
    actor.getShapes(&shape, 1);
    shape->setSimulationFilterData(kit::FilterData(layer, 0, kind, 0));
    shape->setQueryFilterData(kit::FilterData(layer, 0, 0, 0));
}
} // namespace

kit::RigidStatic* PhysicsWorldTest::AddStaticBox(const kit::Vec3& position, const kit::Vec3& halfExtents, uint32_t layer)
{
    kit::RigidStatic* actor = GetPhysicsSDK()->createRigidStatic(kit::Transform(position));
    kit::Material* material = GetKitDefaultMaterial();
    actor->createShape(kit::BoxGeometry(halfExtents), &material, 1);
    SetFilter(*actor, layer, kFilterActorStatic);
    GetPhysicsScene()->addActor(*actor);
    actors.push_back(actor);
    return actor;
}

kit::RigidDynamic* PhysicsWorldTest::AddDynamicBox(const kit::Vec3& position, const kit::Vec3& halfExtents,
                                                   uint32_t layer)
{
    kit::RigidDynamic* actor = GetPhysicsSDK()->createRigidDynamic(kit::Transform(position));
    kit::Material* material = GetKitDefaultMaterial();
    actor->createShape(kit::BoxGeometry(halfExtents), &material, 1);
    // Follows createShape because the inertia is worked out from the attached shape.
    kit::RigidBodyExt::setMassAndUpdateInertia(*actor, 1.0f);
    SetFilter(*actor, layer, kFilterActorDynamic);
    GetPhysicsScene()->addActor(*actor);
    actors.push_back(actor);
    return actor;
}

GameObject* PhysicsWorldTest::MakeObject(const char* name, const Vector3f& position, const char* component)
{
    GameObject* gameObject = CreateGameObject(name, "Transform", nullptr);
    gameObject->GetTransformComponent()->SetPosition(position);
    if (component != nullptr)
        AddComponentsByName(gameObject, component, nullptr);
    return gameObject;
}

// Owned by the object map, not by the caller: the sweep in ShutDown deletes it.
Collider& PhysicsWorldTest::NewDetachedCollider()
{
    return *static_cast<Collider*>(ProduceObject(kClassBoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
}
