#pragma once
// The process-wide 3D physics kit objects and the engine's kit callbacks:
// start-up and shutdown (class 55's initialise and clean-up callbacks), the
// main scene with its vehicle bookkeeping, the allocator (label 35), error
// stream, job dispatcher and completion task.
//
// A null physics object means no physics: every operation that needs the
// kit tests GetPhysicsSDK first. Start-up, shutdown and every scene call run
// on the main thread; kit tasks run as engine jobs.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Platform/PhysicsKit/PhysicsKitVehicles.h"
#include "Runtime/Base/ServiceSlots.h"

class Collider;
class PhysicsManager;

class NovodexAllocator : public kit::AllocatorCallback
{
public:
    void* allocate(size_t size, const char* typeName, const char* file, int line) override;
    void deallocate(void* ptr) override;
    // Allocations not given back yet.
    long GetOutstanding() const { return m_Outstanding.load(std::memory_order_relaxed); }

private:
    std::atomic<long> m_Outstanding{0};
};

class ErrorStream : public kit::ErrorCallback
{
public:
    // 2 and 128 are dropped, 1 is a plain log line, the rest errors with
    // the kit's file and line.
    void reportError(uint32_t code, const char* message, const char* file, int line) override;
};

class PhysxJobDispatcher : public kit::CpuDispatcher
{
public:
    // One engine job per task; it runs the task, then releases it.
    void submitTask(kit::BaseTask& task) override;
    uint32_t getWorkerCount() const override;
    long GetSubmittedCount() const { return m_Submitted.load(std::memory_order_relaxed); }

private:
    std::atomic<long> m_Submitted{0};
};

class CompletionTask : public kit::LightCpuTask
{
public:
    void run() override;
    // Signals done after the base release (the dispatcher's last touch).
    void release() override;
    const char* getName() const override { return "Completion Task"; }
    // Before a simulation: count 1, not done, bound to the scene's task manager.
    void Reset(kit::Scene& scene);
    bool IsDone() const { return m_Done.load(std::memory_order_acquire) != 0; }
    // Blocks until run has set done (only while no queued job is left).
    void WaitUntilDone();
    kit::Scene* GetScene() const { return m_Scene; }

private:
    // Written by whichever thread runs the task, read by the waiting one.
    std::atomic<uint8_t> m_Done{0};
    kit::Scene* m_Scene = nullptr;
};

// The frame steps the player calls: the poses before the first fixed step,
// one fixed step of the main scene, the interpolation of rigid-body poses,
// the time-scale-zero step (nothing) and the cloth. Each does nothing while
// no physics settings are loaded.
void FetchPhysicsPoses();
void StepPhysics(float fixedDeltaTime);
void InterpolatePhysicsPoses();
void PhysicsTimeScaleZero();
void UpdatePhysicsCloth();

// The frame's times as the player hands them over before each frame step.
struct PhysicsFrameTime
{
    double currentTime = 0.0;
    double fixedTime = 0.0;
    float fixedDeltaTime = 0.02f;
    float inverseDeltaTime = 0.0f;
    float deltaTime = 0.0f; // the frame's, for the cloth step
};
PhysicsFrameTime& GetPhysicsFrameTime();

// The kit entry points start-up and shutdown call, replaceable by tests to
// record the order or to make a step fail.
struct PhysicsKitCalls
{
    kit::Foundation* (*createFoundation)(uint32_t version, kit::AllocatorCallback&, kit::ErrorCallback&);
    kit::Physics* (*createPhysics)(uint32_t version, kit::Foundation&, const kit::TolerancesScale&, bool);
    bool (*initExtensions)(kit::Physics&);
    void (*closeExtensions)();
    kit::Cooking* (*createCooking)(uint32_t version, kit::Foundation&, const kit::CookingParams&);
    bool (*initVehicleSDK)(kit::Physics&, void*);
    void (*closeVehicleSDK)(void*);
    kit::ControllerManager* (*createControllerManager)(kit::Scene&);
    // The static actor every collider without a body hangs on.
    kit::RigidStatic* (*createRigidStatic)(kit::Physics&, const kit::Transform& pose);
    // The dynamic actor of every rigid body.
    kit::RigidDynamic* (*createRigidDynamic)(kit::Physics&, const kit::Transform& pose);
};
// Filled with the kit's own entry points at load; tests replace entries.
VELMO_SERVICE_RECORD(PhysicsKitCalls,
                     VELMO_SLOT(PhysicsKitCalls, createFoundation, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, createPhysics, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, initExtensions, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, closeExtensions, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, createCooking, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, initVehicleSDK, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, closeVehicleSDK, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, createControllerManager, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, createRigidStatic, kSlotEngine),
                     VELMO_SLOT(PhysicsKitCalls, createRigidDynamic, kSlotEngine));
PhysicsKitCalls& GetPhysicsKitCalls();
void ResetPhysicsKitCalls();

// The wheel raycast block's header, followed by capacity results and hits.
struct WheelRaycastBlock
{
    kit::RaycastQueryResult* results;
    kit::RaycastHit* hits;
    kit::BatchQueryPreFilterShader preFilter;
    kit::BatchQueryPostFilterShader postFilter;
    uint32_t zero[2];
    uint32_t capacity;
};

struct WheelQueryResultEntry
{
    kit::WheelQueryResult* results;
    uint32_t wheelCount;
};

// The vehicle bookkeeping of the main scene.
struct VehicleBookkeeping
{
    std::vector<kit::VehicleWheels*> vehicles;
    std::vector<WheelQueryResultEntry> wheelQueryResults;
    std::vector<uint32_t> dirtyVehicles;
    // Dirty bits of vehicle numbers (label 5 words).
    uint32_t* dirtyBits = nullptr;
    uint32_t dirtyBitCount = 0;
    uint32_t dirtyWordCount = 0;
    uint32_t requiredWheelCount = 0;
    WheelRaycastBlock* raycastBlock = nullptr;
    kit::BatchQuery* batchQuery = nullptr;
    kit::VehicleDrivableSurfaceToTireFrictionPairs* frictionPairs = nullptr;
};

// class 55's initialise and clean-up callbacks.
void InitializePhysics();
void CleanupPhysics();
void CreatePhysicsScene(bool adaptiveForce);
void ReleasePhysicsScene();
// After a scene unload: rebuilds the main scene when it holds no actor.
void RecreateSceneIfEmpty(PhysicsManager* manager);

kit::Foundation* GetPhysicsFoundation();
kit::Physics* GetPhysicsSDK();
kit::Scene* GetPhysicsScene();
kit::Cooking* GetPhysicsCooking();
kit::ControllerManager* GetControllerManager();
kit::Material* GetKitDefaultMaterial();
NovodexAllocator& GetPhysicsAllocator();
PhysxJobDispatcher& GetPhysicsDispatcher();
CompletionTask& GetCompletionTask();
VehicleBookkeeping& GetVehicleBookkeeping();

// One simulation of dt on the main scene: simulate with the completion task,
// run queued jobs until it has run, then fetch the results (events are
// delivered here). False when nothing was simulated.
bool SimulatePhysicsScene(float dt);
// The same for another scene of the physics object (the cloth scene).
bool SimulateKitScene(kit::Scene& scene, float dt);

void MarkVehicleDirty(uint32_t vehicle);
// A new wheel raycast block and batch query for capacity wheels.
void ReplaceWheelRaycastBlock(uint32_t capacity);
// Every wheel result touching the shape loses its contact and is in the air.
void ClearWheelContactsWith(const kit::Shape* colliderShape);
kit::QueryHitType WheelRaycastPreFilter(kit::FilterData queryFilterData, kit::FilterData objectFilterData,
                                        const void* constantBlock, uint32_t constantBlockSize, uint16_t& hitFlags);

// Registers class 55 with its callbacks and the collider classes (56, 65,
// 135); class 55's initialisation fills the IPhysics and IRaycast slots.
void RegisterPhysicsClassCallbacks();
// class 55's post-initialisation: the misspelt field name of old settings.
void RegisterPhysicsFieldRenames();
