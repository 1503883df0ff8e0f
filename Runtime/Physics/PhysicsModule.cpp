/*
 * Owns the physics kit's life: it creates the foundation, physics, cooking and main scene, steps
 * the scene, and takes everything down in reverse dependency. The kit objects sit in one static
 * state struct, which the accessors hand out and which is null where creation failed or after
 * clean-up. The manager class's registration callbacks start and stop it, and a scene unload may
 * rebuild the kit scene when it has no actors left. A step runs the kit's tasks through the
 * engine's job queue while the calling thread helps until the completion task signals the end. The
 * rest keeps the vehicle bookkeeping and forwards the frame hooks to the manager.
 */
#include "Runtime/Physics/PhysicsModule.h"

#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// Rays that the first wheel block can hold; ReplaceWheelRaycastBlock makes one of another size.
constexpr uint32_t kWheelBlockCapacity = 128;
// Must stay a multiple of 32, because CreatePhysicsScene divides it into 32-bit words: 256 bits
// take 8 words.
constexpr uint32_t kVehicleReserve = 256;

// Holds plain pointers without a destructor that releases the kit objects, so CleanupPhysics must
// release them by hand before it assigns a fresh struct over this one.
struct PhysicsState
{
    kit::Foundation* foundation = nullptr;
    kit::Physics* physics = nullptr;
    kit::Cooking* cooking = nullptr;
    kit::Scene* scene = nullptr;
    kit::ControllerManager* controllerManager = nullptr;
    kit::Material* defaultMaterial = nullptr;
    VehicleBookkeeping vehicles;
    IRaycast* raycast = nullptr;
};

PhysicsState s_State;
// These stay outside PhysicsState: the kit keeps references to the allocator, error stream and
// dispatcher, so they must outlive the foundation and must not be touched when the state is reset.
NovodexAllocator s_Allocator;
ErrorStream s_ErrorStream;
PhysxJobDispatcher s_Dispatcher;
CompletionTask s_CompletionTask;

kit::Foundation* CreateFoundationCall(uint32_t version, kit::AllocatorCallback& a, kit::ErrorCallback& e)
{
    return kit::CreateFoundation(version, a, e);
}

// The call table holds plain function pointers, which a member function of the kit's physics
// object cannot be, hence this wrapper and the next.
kit::RigidStatic* CreateRigidStaticCall(kit::Physics& physics, const kit::Transform& pose)
{
    return physics.createRigidStatic(pose);
}

kit::RigidDynamic* CreateRigidDynamicCall(kit::Physics& physics, const kit::Transform& pose)
{
    return physics.createRigidDynamic(pose);
}

// The entries are positional and must follow the member order of PhysicsKitCalls.
const PhysicsKitCalls kDefaultKitCalls = {
    &CreateFoundationCall,
    &kit::CreatePhysics,
    &kit::InitExtensions,
    &kit::CloseExtensions,
    &kit::CreateCooking,
    &kit::InitVehicleSDK,
    &kit::CloseVehicleSDK,
    &kit::CreateControllerManager,
    &CreateRigidStaticCall,
    &CreateRigidDynamicCall,
};
// The copy that start-up, scene creation and clean-up call through. Entries can be replaced by way
// of GetPhysicsKitCalls, and ResetPhysicsKitCalls brings the defaults back.
PhysicsKitCalls s_KitCalls = kDefaultKitCalls;

PhysicsManager* ManagerFromSlot()
{
    return GetPhysicsManager();
}

PhysicsFrameTime s_FrameTime;


// The argument is ignored: the main kit scene is judged by its own actor counts, whichever scene
// was unloaded.
void OnSceneUnloaded(int)
{
    RecreateSceneIfEmpty(ManagerFromSlot());
}

// The kit expects whoever runs a task to release it afterwards, which lets the tasks depending on
// it start. The task may be reused or gone after release, so nothing may touch it from then on.
void RunKitTask(void* userData)
{
    kit::BaseTask* task = static_cast<kit::BaseTask*>(userData);
    task->run();
    task->release();
}

// Makes one allocation holding the header, then capacity results, then capacity hits, so that a
// single FreeWithLabel gives it all back. No destructors run at that point, so the elements must
// not own anything. The caller owns the block.
WheelRaycastBlock* AllocateWheelBlock(uint32_t capacity)
{
    const size_t bytes =
        sizeof(WheelRaycastBlock) + capacity * (sizeof(kit::RaycastQueryResult) + sizeof(kit::RaycastHit));
    void* memory = MallocWithLabel(bytes, 16, kMemPhysics, kAllocateDefault, "", __LINE__);
    WheelRaycastBlock* block = static_cast<WheelRaycastBlock*>(memory);
    uint8_t* cursor = static_cast<uint8_t*>(memory) + sizeof(WheelRaycastBlock);
    block->results = reinterpret_cast<kit::RaycastQueryResult*>(cursor);
    // The memory is raw, so each result and hit is constructed in place before the kit sees it.
    for (uint32_t i = 0; i < capacity; ++i)
        new (&block->results[i]) kit::RaycastQueryResult();
    cursor += capacity * sizeof(kit::RaycastQueryResult);
    block->hits = reinterpret_cast<kit::RaycastHit*>(cursor);
    for (uint32_t i = 0; i < capacity; ++i)
        new (&block->hits[i]) kit::RaycastHit();
    block->preFilter = &WheelRaycastPreFilter;
    block->postFilter = nullptr;
    block->zero[0] = block->zero[1] = 0;
    block->capacity = capacity;
    return block;
}

// The query writes into the block's own arrays, so the block must stay allocated while the query
// is in use. There is one touch slot per ray, and no room for sweeps or overlaps.
kit::BatchQuery* CreateWheelBatchQuery(kit::Scene& scene, WheelRaycastBlock& block)
{
    kit::BatchQueryDesc desc(block.capacity, 0, 0);
    desc.raycastResultBuffer = block.results;
    desc.raycastTouchBuffer = block.hits;
    desc.raycastTouchBufferSize = block.capacity;
    desc.preFilterShader = block.preFilter;
    desc.postFilterShader = block.postFilter;
    return scene.createBatchQuery(desc);
}

void ReleaseMaterialsAndCallback()
{
    // Physic materials give back their kit materials here once they exist.
    if (s_State.scene != nullptr)
        s_State.scene->setSimulationEventCallback(nullptr, 0);
}
} // namespace

// ---- Callbacks -------------------------------------------------------------

void* NovodexAllocator::allocate(size_t size, const char*, const char*, int)
{
    // The kit requires 16-byte alignment from its allocator.
    void* memory = MallocWithLabel(size, 16, kMemPhysics, kAllocateDefault, "", __LINE__);
    // Only successful allocations count, which matches deallocate ignoring null. Relaxed order is
    // enough, as the counter guards no other data.
    if (memory != nullptr)
        m_Outstanding.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void NovodexAllocator::deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    m_Outstanding.fetch_sub(1, std::memory_order_relaxed);
    FreeWithLabel(ptr, kMemPhysics);
}

void ErrorStream::reportError(uint32_t code, const char* message, const char* file, int line)
{
    // InitializePhysics masks these two kinds in the foundation as well; this test drops them even
    // if the error level is changed.
    if (code == kit::kErrorDebugWarning || code == kit::kErrorPerfWarning)
        return;
    if (code == kit::kErrorDebugInfo)
    {
        // Information goes to the log as a plain message, without the kit's source file and line.
        LogMessageToFile(message, 0, "", 0, kLogModeLog);
        return;
    }
    LogMessageToFile(message, 0, file != nullptr ? file : "", line, kLogModeError);
}

void PhysxJobDispatcher::submitTask(kit::BaseTask& task)
{
    m_Submitted.fetch_add(1, std::memory_order_relaxed);
    // Without a job queue (no graphics start-up) the caller runs the task.
    if (GetJobQueue() == nullptr)
    {
        // The task then runs inside the submitting call, and tasks that its release makes ready
        // can nest deeper in the same way.
        RunKitTask(&task);
        return;
    }
    // The fence is not waited for: the task runs whenever a worker (or a
    // waiting main thread) takes it.
    JobFence fence;
    ScheduleJob(fence, &RunKitTask, &task, kJobModeImmediate);
    ClearFence(fence);
}

uint32_t PhysxJobDispatcher::getWorkerCount() const
{
    return static_cast<uint32_t>(GetJobQueueThreadCount());
}

// The end of a step has nothing to compute; the signal is given in release, which follows.
void CompletionTask::run() {}

void CompletionTask::release()
{
    // The dispatcher releases the task after running it: done is signalled
    // last, so the main thread never resets a task a worker still touches.
    kit::LightCpuTask::release();
    m_Done.store(1, std::memory_order_release);
    // Wakes a thread that is sleeping in WaitUntilDone.
    m_Done.notify_all();
}

// Returns at once when the flag is already 1. The atomic wait compares the value itself, so a
// signal given just before the call is not lost. Acquire pairs with the release store, which makes
// the workers' writes visible here.
void CompletionTask::WaitUntilDone()
{
    m_Done.wait(0, std::memory_order_acquire);
}

// Call it only when the previous step has ended. Setting the continuation takes a reference on the
// task, which keeps it from running until the caller drops that reference with removeReference.
void CompletionTask::Reset(kit::Scene& scene)
{
    m_Done.store(0, std::memory_order_relaxed);
    m_Scene = &scene;
    setContinuation(*scene.getTaskManager(), nullptr);
}

// ---- Kit calls -------------------------------------------------------------

PhysicsKitCalls& GetPhysicsKitCalls()
{
    return s_KitCalls;
}

void ResetPhysicsKitCalls()
{
    s_KitCalls = kDefaultKitCalls;
}

// ---- Start-up and shutdown -------------------------------------------------

void InitializePhysics()
{
    // The field rename is registered by the class's post-initialisation
    // (RegisterPhysicsFieldRenames), with the other classes' renames, so that
    // a class set-up without the engine's clean-up leaves no table behind.
    s_State.raycast = CreateRaycastInterface();

    // The foundation comes first because physics and cooking are made from it. The allocator and
    // error stream handed over here stay in use until it is released.
    s_State.foundation = s_KitCalls.createFoundation(kit::kKitVersion, s_Allocator, s_ErrorStream);
    if (s_State.foundation == nullptr)
        ErrorString("Couldn't load physics");
    else
    {
        s_State.foundation->setErrorLevel(kit::kErrorMaskAll & ~(kit::kErrorDebugWarning | kit::kErrorPerfWarning));
        kit::TolerancesScale scale;
        // The tolerances below and in CreatePhysicsScene are multiples of these values, so
        // changing the scale shifts all of them.
        scale.length = 1;
        scale.mass = 1000;
        scale.speed = 10;
        s_State.physics = s_KitCalls.createPhysics(kit::kKitVersion, *s_State.foundation, scale, false);
        if (s_State.physics == nullptr)
            ErrorString("Couldn't load physics");
        else
        {
            // These optional features have to be registered before the first scene is made, which
            // happens further down.
            s_State.physics->registerArticulations();
            s_State.physics->registerHeightFields();
            s_State.physics->registerCloth();
            s_State.physics->registerParticles();
        }
    }

    // Every later step needs both objects: stop here without them.
    if (s_State.physics != nullptr)
    {
        // A failure is only logged and the start-up goes on.
        if (!s_KitCalls.initExtensions(*s_State.physics))
            ErrorString("PxInitExtensions failed!");

        const kit::TolerancesScale& scale = s_State.physics->getTolerancesScale();
        kit::CookingParams params(scale);
        params.targetPlatform = 3;
        // Lengths scale with the length and areas with its square: for length 1 the skin width is
        // 0.025 and the area epsilon 0.06.
        params.skinWidth = 0.025f * scale.length;
        params.areaTestEpsilon = 0.06f * scale.length * scale.length;
        params.suppressTriangleMeshRemapTable = false;
        params.buildTriangleAdjacencies = false;
        params.meshPreprocessParams = 0;
        params.meshWeldTolerance = 0;
        params.meshCookingHint = 0;
        params.meshSizePerformanceTradeOff = 0.55f;
        s_State.cooking = s_KitCalls.createCooking(kit::kKitVersion, *s_State.foundation, params);

        s_KitCalls.initVehicleSDK(*s_State.physics, nullptr);
        // The first scene starts without adaptive force. The manager's switch takes effect when
        // RecreateSceneIfEmpty builds a later scene.
        CreatePhysicsScene(false);
        // CreatePhysicsScene only replaces a controller manager that already exists, so the first
        // one is made here.
        if (s_State.scene != nullptr)
            s_State.controllerManager = s_KitCalls.createControllerManager(*s_State.scene);
    }

    // The module object and the raycast object even when the kit failed: the
    // frame steps and the unload check test for physics themselves.
    CreatePhysicsModule();
    SetIRaycast(s_State.raycast);
    InstallParticleRaycasts(true);
    GetGlobalEventCallbacks().sceneUnloaded.Register(&OnSceneUnloaded);
}

void CleanupPhysics()
{
    // Goes first, so that no unload can rebuild the scene while its parts are being released.
    GetGlobalEventCallbacks().sceneUnloaded.Unregister(&OnSceneUnloaded);
    // Meshes give their shared kit meshes back while the kit and the module
    // interface they release through still exist.
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([](InstanceID, Object* object) {
            // The map holds objects of every class; the cast gives null for those that are not
            // meshes.
            if (Mesh* mesh = ObjectCast<Mesh>(object))
                mesh->GetCollisionData().Release();
        });
    // The slots let go of the module and the raycast object before it dies.
    InstallParticleRaycasts(false);
    SetIRaycast(nullptr);
    DestroyPhysicsModule();
    DestroyRaycastInterface(s_State.raycast);
    s_State.raycast = nullptr;
    if (s_State.physics != nullptr)
    {
        // Controllers have actors in the scene, so their manager must go before the scene does.
        if (s_State.controllerManager != nullptr)
            s_State.controllerManager->release();
        s_State.controllerManager = nullptr;
        ReleaseMaterialsAndCallback();
        ReleaseClothScene();
        ReleasePhysicsScene();
        VehicleBookkeeping& v = s_State.vehicles;
        // ReleasePhysicsScene has only cleared these vectors, which keeps their capacity; swapping
        // with an empty one gives the memory back now.
        std::vector<kit::VehicleWheels*>().swap(v.vehicles);
        std::vector<WheelQueryResultEntry>().swap(v.wheelQueryResults);
        std::vector<uint32_t>().swap(v.dirtyVehicles);
        if (s_State.cooking != nullptr)
            s_State.cooking->release();
        // Extensions, vehicle SDK and default material all depend on the physics object and go
        // before it, and the foundation goes last because everything was made from it.
        s_KitCalls.closeExtensions();
        s_KitCalls.closeVehicleSDK(nullptr);
        if (s_State.defaultMaterial != nullptr)
            s_State.defaultMaterial->release();
        s_State.physics->release();
    }
    if (s_State.foundation != nullptr)
        s_State.foundation->release();
    // The accessors now return null, which the null checks elsewhere take as physics being off,
    // and InitializePhysics can start again from here.
    s_State = PhysicsState();
}

// Builds the main scene and what belongs to it: the default material's values, the vehicle lists
// and the wheel query. It does not release an earlier scene, so ReleasePhysicsScene must have run
// before a rebuild. If the kit makes no scene, the pointer stays null and the vehicle parts are
// not made.
void CreatePhysicsScene(bool adaptiveForce)
{
    kit::Physics* physics = s_State.physics;
    if (physics == nullptr)
        return;
    const kit::TolerancesScale& scale = physics->getTolerancesScale();
    kit::SceneDesc desc(scale);
    desc.gravity = kit::Vec3(0, -9.81f, 0);
    desc.filterShader = &PhysicsFilterShader;
    desc.filterShaderData = nullptr;
    desc.filterShaderDataSize = 0;
    desc.broadPhaseType = 0;
    desc.meshContactMargin = 0.01f * scale.length;
    desc.frictionType = 0;
    desc.contactCorrelationDistance = 0.025f * scale.length;
    // With speed 10 this gives 2, the same as a new manager's bounce threshold;
    // InitializeAfterLoad overwrites it with the stored setting.
    desc.bounceThresholdVelocity = 0.2f * scale.speed;
    desc.frictionOffsetThreshold = 0.04f * scale.length;
    // Continuous collision detection is on for the scene in every case; only adaptive force
    // depends on the caller.
    desc.flags = kit::kSceneEnableCCD | (adaptiveForce ? kit::kSceneAdaptiveForce : 0u);
    desc.cpuDispatcher = &s_Dispatcher;
    desc.staticStructure = 1;
    desc.dynamicStructure = 1;
    desc.dynamicTreeRebuildRateHint = 100;
    desc.solverBatchSize = 128;
    desc.nbContactDataBlocks = 0;
    desc.maxNbContactDataBlocks = 65536;
    desc.contactReportStreamBufferSize = 8192;
    desc.ccdMaxPasses = 1;
    desc.wakeCounterResetValue = 0.4f;
    s_State.scene = physics->createScene(desc);
    if (s_State.scene == nullptr)
        return;

    if (s_State.controllerManager != nullptr)
    {
        s_State.controllerManager->release();
        s_State.controllerManager = s_KitCalls.createControllerManager(*s_State.scene);
    }
    s_State.scene->setGravity(kit::Vec3(0, -9.81f, 0));

    // The material belongs to the physics object and survives a scene rebuild, so an existing one
    // only gets its values set back. The manager's ApplyDefaultMaterial may replace them
    // afterwards.
    if (s_State.defaultMaterial == nullptr)
        s_State.defaultMaterial = physics->createMaterial(1.0f, 1.0f, 0.01f);
    else
    {
        s_State.defaultMaterial->setStaticFriction(1.0f);
        s_State.defaultMaterial->setDynamicFriction(1.0f);
        s_State.defaultMaterial->setRestitution(0.01f);
    }

    VehicleBookkeeping& v = s_State.vehicles;
    v.vehicles.reserve(kVehicleReserve);
    v.wheelQueryResults.reserve(kVehicleReserve);
    v.dirtyVehicles.reserve(kVehicleReserve);
    // ReleasePhysicsScene leaves the count at 0, so a rebuild makes a new set of 256 clear bits
    // here.
    if (v.dirtyBitCount != kVehicleReserve)
    {
        const uint32_t words = kVehicleReserve / 32;
        uint32_t* bits = static_cast<uint32_t*>(
            MallocWithLabel(words * sizeof(uint32_t), 4, kMemDefault, kAllocateDefault, "", __LINE__));
        std::memset(bits, 0, words * sizeof(uint32_t));
        if (v.dirtyBits != nullptr)
        {
            // Bits that exist remain; those past the old count start clear.
            const uint32_t keep = v.dirtyBitCount < kVehicleReserve ? v.dirtyBitCount : kVehicleReserve;
            // Bit i lives in word i / 32 at position i % 32: vehicle 37 is bit 5 of word 1.
            for (uint32_t i = 0; i < keep; ++i)
                if (v.dirtyBits[i / 32] & (1u << (i % 32)))
                    bits[i / 32] |= 1u << (i % 32);
            FreeWithLabel(v.dirtyBits, kMemDefault);
        }
        v.dirtyBits = bits;
        v.dirtyBitCount = kVehicleReserve;
        v.dirtyWordCount = words;
    }
    v.requiredWheelCount = 0;
    v.raycastBlock = AllocateWheelBlock(kWheelBlockCapacity);
    v.batchQuery = CreateWheelBatchQuery(*s_State.scene, *v.raycastBlock);
    // The table has room for one tire type and one surface type.
    v.frictionPairs = kit::VehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
    const kit::Material* surfaceMaterials[1] = {nullptr};
    kit::VehicleDrivableSurfaceType surfaceTypes[1];
    surfaceTypes[0].type = 0;
    v.frictionPairs->setup(1, 1, surfaceMaterials, surfaceTypes);
}

// Each pointer is tested before use and nulled afterwards, so a scene that was only partly made,
// or a second call, does no harm. The default material and the controller manager are left alone.
void ReleasePhysicsScene()
{
    VehicleBookkeeping& v = s_State.vehicles;
    if (v.raycastBlock != nullptr)
        FreeWithLabel(v.raycastBlock, kMemPhysics);
    v.raycastBlock = nullptr;
    if (v.batchQuery != nullptr)
        v.batchQuery->release();
    v.batchQuery = nullptr;
    if (v.frictionPairs != nullptr)
        v.frictionPairs->release();
    v.frictionPairs = nullptr;
    // The scene does not own the vehicles, so they are freed here, before clear forgets the
    // pointers.
    for (kit::VehicleWheels* vehicle : v.vehicles)
        vehicle->free();
    v.vehicles.clear();
    v.wheelQueryResults.clear();
    v.dirtyVehicles.clear();
    if (v.dirtyBits != nullptr)
        FreeWithLabel(v.dirtyBits, kMemDefault);
    v.dirtyBits = nullptr;
    v.dirtyBitCount = 0;
    v.dirtyWordCount = 0;
    v.requiredWheelCount = 0;
    if (s_State.scene != nullptr)
        s_State.scene->release();
    s_State.scene = nullptr;
}

void RecreateSceneIfEmpty(PhysicsManager* manager)
{
    if (s_State.physics == nullptr || s_State.scene == nullptr)
        return;
    // The pair sets are keyed by shape pointers that an unload can invalidate, so they are emptied
    // even when the scene itself is kept.
    if (manager != nullptr)
        manager->ClearTriggerPairSets();
    s_State.scene->fetchResults(true);
    const uint32_t dynamicCount = s_State.scene->getNbActors(kit::kActorTypeRigidDynamic);
    const uint32_t staticCount = s_State.scene->getNbActors(kit::kActorTypeRigidStatic);
    // A single remaining actor of either kind keeps the scene, since a rebuild would pull it out
    // from under its owner.
    if (dynamicCount != 0 || staticCount != 0)
        return;
    ReleaseMaterialsAndCallback();
    ReleasePhysicsScene();
    CreatePhysicsScene(manager != nullptr && manager->m_EnableAdaptiveForce);
    if (manager != nullptr && s_State.scene != nullptr)
    {
        // The new scene has no callback and only built-in values, so the manager registers again
        // and writes its gravity, bounce threshold and default material.
        s_State.scene->setSimulationEventCallback(manager, 0);
        manager->InitializeAfterLoad(kAwakeDefault);
    }
}

bool SimulatePhysicsScene(float dt)
{
    kit::Scene* scene = s_State.scene;
    if (s_State.physics == nullptr || scene == nullptr)
        return false;
    return SimulateKitScene(*scene, dt);
}

// Runs one whole step and returns only after the results are fetched; false means that no step
// took place. All scenes stepped through here share the one completion task, so two steps must
// never overlap.
bool SimulateKitScene(kit::Scene& sceneToStep, float dt)
{
    kit::Scene* scene = &sceneToStep;
    if (s_State.physics == nullptr)
        return false;
    CompletionTask& task = s_CompletionTask;
    task.Reset(*scene);
    if (!scene->simulate(dt, &task))
    {
        // The reference taken in Reset has to be dropped on this path too, or the task would keep
        // it although no step follows.
        task.removeReference();
        return false;
    }
    // The kit holds its own reference during the step. With this one gone, the completion task
    // becomes ready as soon as the kit's last task ends.
    task.removeReference();
    // Keep the kit's tasks moving on this thread; block only when there is
    // nothing to run and a worker still holds the step.
    while (!task.IsDone())
    {
        // With nothing queued a worker holds the step: sleep until it ends.
        if (!ExecuteOneJobOrGroup() && GetJobQueueThreadCount() > 0)
            task.WaitUntilDone();
    }
    // Makes the new poses readable and calls the event callbacks on this thread. The step has
    // already ended, so the blocking form does not wait for long.
    scene->fetchResults(true);
    return true;
}

// ---- Accessors -------------------------------------------------------------

kit::Foundation* GetPhysicsFoundation() { return s_State.foundation; }
// Null before a successful start-up and after clean-up; the manager uses it as the test for
// whether physics runs.
kit::Physics* GetPhysicsSDK() { return s_State.physics; }
// RecreateSceneIfEmpty can replace the scene, so do not keep this pointer across a scene unload.
kit::Scene* GetPhysicsScene() { return s_State.scene; }
kit::Cooking* GetPhysicsCooking() { return s_State.cooking; }
kit::ControllerManager* GetControllerManager() { return s_State.controllerManager; }
kit::Material* GetKitDefaultMaterial() { return s_State.defaultMaterial; }
NovodexAllocator& GetPhysicsAllocator() { return s_Allocator; }
PhysicsFrameTime& GetPhysicsFrameTime() { return s_FrameTime; }
PhysxJobDispatcher& GetPhysicsDispatcher() { return s_Dispatcher; }
CompletionTask& GetCompletionTask() { return s_CompletionTask; }
VehicleBookkeeping& GetVehicleBookkeeping() { return s_State.vehicles; }

// ---- Vehicles --------------------------------------------------------------

void MarkVehicleDirty(uint32_t vehicle)
{
    // The list holds the vehicles in the order they were marked, and the bit set keeps each of
    // them from entering it twice.
    VehicleBookkeeping& v = s_State.vehicles;
    // Marking vehicle 300 with 256 bits present gives 300 / 32 + 1 = 10 words, hence 320 bits.
    if (vehicle >= v.dirtyBitCount)
    {
        // Grow the bit set to cover the number; existing bits remain.
        const uint32_t words = vehicle / 32 + 1;
        uint32_t* bits = static_cast<uint32_t*>(
            MallocWithLabel(words * sizeof(uint32_t), 4, kMemDefault, kAllocateDefault, "", __LINE__));
        std::memset(bits, 0, words * sizeof(uint32_t));
        if (v.dirtyBits != nullptr)
        {
            // The old count is a multiple of 32 and not above the vehicle number, so the new set
            // has more words than the old one and the copy fits.
            std::memcpy(bits, v.dirtyBits, v.dirtyWordCount * sizeof(uint32_t));
            FreeWithLabel(v.dirtyBits, kMemDefault);
        }
        v.dirtyBits = bits;
        v.dirtyWordCount = words;
        v.dirtyBitCount = words * 32;
    }
    const uint32_t mask = 1u << (vehicle % 32);
    if (v.dirtyBits[vehicle / 32] & mask)
        return;
    v.dirtyVehicles.push_back(vehicle);
    v.dirtyBits[vehicle / 32] |= mask;
}

// Wheel results keep the shape and actor they last touched. This clears both for the given shape
// and reports the wheel as in the air, so that no result still points to that shape.
void ClearWheelContactsWith(const kit::Shape* colliderShape)
{
    // A wheel without contact holds a null shape, so a null argument would match all of those.
    if (colliderShape == nullptr)
        return;
    for (WheelQueryResultEntry& entry : s_State.vehicles.wheelQueryResults)
    {
        for (uint32_t i = 0; i < entry.wheelCount; ++i)
        {
            kit::WheelQueryResult& wheel = entry.results[i];
            if (wheel.tireContactShape != colliderShape)
                continue;
            wheel.tireContactShape = nullptr;
            wheel.tireContactActor = nullptr;
            wheel.isInAir = true;
        }
    }
}

kit::QueryHitType WheelRaycastPreFilter(kit::FilterData q, kit::FilterData o, const void*, uint32_t, uint16_t&)
{
    // The upper 16 bits of word2 tag the vehicle, with 0 for none. A ray tagged 5 passes through
    // shapes tagged 5, so a wheel does not come to rest on its own vehicle.
    const uint32_t vehicleTag = q.word2 >> 16;
    if ((vehicleTag != 0 && vehicleTag == (o.word2 >> 16)) || (q.word1 == 0 && q.word3 == 0))
        return kit::QueryHitType::None;
    // Triggers do not hold a wheel up. Only collider kinds that support the switch are asked for
    // it.
    const Collider* collider = GetColliderFromFilterData(o);
    if (collider != nullptr && collider->SupportsIsTrigger() && collider->GetIsTrigger())
        return kit::QueryHitType::None;
    const PhysicsManager* manager = GetPhysicsManager();
    // The low byte of word0 is the layer. Without a manager there is no matrix, and no layer is
    // ignored.
    const bool layersIgnored =
        manager != nullptr && manager->GetIgnoreLayerCollision(int(q.word0 & 0xFF), int(o.word0 & 0xFF));
    // Detection switched off on either side is enough to let the ray pass.
    if (layersIgnored || CollidersIgnoreEachOther(q, o) || (q.word2 & kFilterDetectionOff) ||
        (o.word2 & kFilterDetectionOff))
        return kit::QueryHitType::None;
    return kit::QueryHitType::Block;
}

// Block and query are replaced together because the query is bound to the block's arrays. Results
// in the old block are lost, so pointers into it must not be kept.
void ReplaceWheelRaycastBlock(uint32_t capacity)
{
    VehicleBookkeeping& v = s_State.vehicles;
    if (s_State.scene == nullptr)
        return;
    if (v.raycastBlock != nullptr)
        FreeWithLabel(v.raycastBlock, kMemPhysics);
    if (v.batchQuery != nullptr)
        v.batchQuery->release();
    v.raycastBlock = AllocateWheelBlock(capacity);
    v.batchQuery = CreateWheelBatchQuery(*s_State.scene, *v.raycastBlock);
}

// ---- Registration ----------------------------------------------------------

namespace
{
// Start-up is part of the class's initialisation, so a manager constructed later already finds the
// SDK and scene that its constructor asks for.
void InitializePhysicsManagerClass()
{
    RegisterObjectClass<PhysicsManager>();
    InitializePhysics();
}
} // namespace

void RegisterPhysicsFieldRenames()
{
    // Old data spelt the bounce threshold without the h.
    RegisterFieldRename("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
}

// Like the other frame hooks below, it does nothing while no manager is in the slot, so callers
// need no test of their own.
void FetchPhysicsPoses()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->RestorePosesBeforeFixedStep();
}

void StepPhysics(float fixedDeltaTime)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->FixedStep(fixedDeltaTime);
}

void InterpolatePhysicsPoses()
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->InterpolatePoses();
}

void PhysicsTimeScaleZero() {}

void UpdatePhysicsCloth()
{
    if (PhysicsManager* manager = GetPhysicsManager())
    {
        // The order matters: the cloth step skins and simulates first, and only then is the
        // skinned data handed on.
        manager->StepCloth();
        manager->FinishClothSkinning();
    }
}

void RegisterPhysicsClassCallbacks()
{
    RegisterColliderClassCallbacks();
    RegisterRigidbodyClassCallbacks();
    // Ties the kit's life to this class: its initialisation starts physics and its clean-up runs
    // CleanupPhysics, while the field rename has its own callback in between.
    RegisterClassCallbacks(PhysicsManager::kClassID, &InitializePhysicsManagerClass, &RegisterPhysicsFieldRenames,
                           nullptr, &CleanupPhysics);
}
