#pragma once
// Script culling groups: spheres a script hands over, tested against one
// target camera's frustum and sorted into distance bands around a reference
// point while that camera culls; changed states go back to the script
// through its static "SendEvents". The manager's list, events and disposal
// belong to the main thread; the jobs write only the state bytes of their
// own runs.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Scripting/ScriptingTypes.h"

enum : uint8_t
{
    kCullingGroupVisibleBit = 0x80,
    kCullingGroupBandMask = 0x7F,
};

struct CullingGroup
{
    ScriptingGCHandle scriptObject = 0;
    int32_t managerIndex = -1;
    InstanceID targetCamera = 0;
    const Sphere* spheres = nullptr; // the script's, not owned
    uint32_t sphereCount = 0;
    dynamic_array<uint8_t, kMemCulling> states;
    dynamic_array<uint8_t, kMemCulling> previousStates;
    Vector3f referencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    InstanceID referenceTransform = 0; // its world position wins when it resolves
    dynamic_array<float, kMemCulling> bandThresholds; // squared distances, ascending
    bool visibleBeyondLastBand = false;
    ScriptingGCHandle extraHandle = 0;

    // Sets the spheres and sizes both state arrays (new states are 0).
    void SetSpheres(const Sphere* newSpheres, uint32_t count);
};

// 8 bytes as the script side reads them.
struct CullingGroupEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t padding[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "the script side reads 8 bytes");

class CullingGroupManager
{
public:
    ~CullingGroupManager();
    // Takes the group into the list (its index set).
    void AddGroup(CullingGroup* group);
    // Moves the last group into the gap; the index becomes -1.
    void RemoveGroup(CullingGroup* group);
    const dynamic_array<CullingGroup*, kMemCulling>& GetGroups() const { return m_Groups; }

    // From any thread: the group is destroyed on the main thread before the
    // next culling (DrainPendingDestruction).
    void QueueDestruction(CullingGroup* group);
    void DrainPendingDestruction();
    size_t GetPendingDestructionCount();

private:
    dynamic_array<CullingGroup*, kMemCulling> m_Groups;
    dynamic_array<CullingGroup*, kMemCulling> m_PendingDestruction;
    NonRecursiveMutex m_PendingLock;
};

CullingGroupManager* GetCullingGroupManagerPtr();
void CreateCullingGroupManager();
void DestroyCullingGroupManager();

// Scripts cannot create groups in this system (only the disposal calls
// are bound). Removes the group from the manager, frees its handles and arrays.
void DestroyCullingGroup(CullingGroup* group);

// How "SendEvents" reaches the script class; the player installs the
// script invocation, tests a recorder. Null: events are dropped.
struct CullingGroupScriptServices
{
    void (*sendEvents)(CullingGroup& group, const CullingGroupEvent* events, int count);
};

VELMO_SERVICE_RECORD(CullingGroupScriptServices,
                     VELMO_SLOT(CullingGroupScriptServices, sendEvents, kSlotEngine));
CullingGroupScriptServices& GetCullingGroupScriptServices();
// The invocation of the script class's static "SendEvents" (the default
// the player installs).
void SendCullingGroupEventsToScript(CullingGroup& group, const CullingGroupEvent* events, int count);

// Schedules the jobs of every group after dependency (nothing without
// spheres); fence names them.
void ScheduleCullingGroupJobs(JobFence& fence, const SceneCullingParameters& parameters, InstanceID camera,
                              CullingGroupManager& manager, const JobFence& dependency);
void SendVisibleChangedEvents(CullingGroup& group);
void SendOtherChangedEvents(CullingGroup& group);
// The culling step of one camera: pending destructions, the jobs after the
// occlusion fence, then the events of the groups that target the camera.
void CullCullingGroups(CullingGroupManager& manager, const SceneCullingParameters& parameters, InstanceID camera,
                       CullResults& results);

// The two disposal calls of the script class.
void CullingGroup_Dispose(ScriptingObject* self);
void CullingGroup_FinalizerFailure(ScriptingObject* self);
void RegisterCullingGroupInternalCalls();
// What FinalizerFailure does with the native group (the script object's
// pointer is cleared by the caller).
void CullingGroupFinalizerFailure(CullingGroup* group);
