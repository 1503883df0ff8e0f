/*
 * Sorts script-supplied spheres into distance bands, tests them against a camera and reports the
 * states that changed. CullCullingGroups drives one camera's step: it destroys queued groups,
 * splits the spheres into jobs, waits for them, then compares states with previousStates to build
 * events. A state byte holds the band in its low seven bits and visibility in the top bit. The
 * jobs work on raw pointers into the groups, which must not be resized or destroyed until the
 * fence is synced.
 */
#include "Runtime/RenderLoops/CullingGroup.h"

#include <cmath>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
CullingGroupManager* s_Manager = nullptr;

void InitializeCullingGroupManager(void*)
{
    CreateCullingGroupManager();
}

void CleanupCullingGroupManager(void*)
{
    DestroyCullingGroupManager();
}

int s_Registered = (RegisterStaticInitCleanup(&InitializeCullingGroupManager, &CleanupCullingGroupManager, 0), 0);

enum
{
    kModeVisibility = 1,
    kModeDistance = 2,
};

// One group as its jobs see it (temporary job memory).
struct GroupJobEntry
{
    const Sphere* spheres;
    int mode;
    Vector3f referencePoint;
    const float* thresholds;
    int bandCount;
    bool clamp;
    uint8_t* states;
};

struct GroupRun
{
    int group;
    size_t start;
    size_t count;
};

struct CullingGroupJobData
{
    const SceneCullingParameters* parameters;
    dynamic_array<GroupJobEntry, kMemTempJobAlloc> entries;
    dynamic_array<GroupRun, kMemTempJobAlloc> runs;
    dynamic_array<size_t, kMemTempJobAlloc> jobFirstRun; // job count + 1 entries
};

// Counts the thresholds below the squared centre distance minus the squared radius. A sphere 10
// away with radius 2 gives 100 - 4 = 96, so thresholds 25, 81 and 225 put it in band 2. A value
// equal to a threshold stays in the lower band; one past the last gets band bandCount.
void UpdateDistanceBands(const GroupJobEntry& entry, size_t start, size_t count)
{
    for (size_t i = start; i < start + count; ++i)
    {
        const Sphere& sphere = entry.spheres[i];
        const float value = SqrMagnitude(sphere.center - entry.referencePoint) - sphere.radius * sphere.radius;
        int band = 0;
        for (int b = 0; b < entry.bandCount; ++b)
            band += entry.thresholds[b] < value ? 1 : 0;
        entry.states[i] = uint8_t(band);
    }
}

void CullingGroupJob(void* userData, unsigned jobIndex)
{
    CullingGroupJobData& data = *static_cast<CullingGroupJobData*>(userData);
    for (size_t r = data.jobFirstRun[jobIndex]; r < data.jobFirstRun[jobIndex + 1]; ++r)
    {
        const GroupRun& run = data.runs[r];
        const GroupJobEntry& entry = data.entries[size_t(run.group)];
        uint8_t* states = entry.states + run.start;
        if ((entry.mode & kModeDistance) != 0)
            UpdateDistanceBands(entry, run.start, run.count);
        // Has to follow the band update, which overwrites the whole byte, visible bit included. A
        // group not tested for this camera loses the bit instead.
        if ((entry.mode & kModeVisibility) != 0)
            CullSpheresByPlanes(*data.parameters, entry.spheres + run.start, states, run.count, true);
        else
            for (size_t i = 0; i < run.count; ++i)
                states[i] &= kCullingGroupBandMask;
        // Band bandCount means beyond the last threshold: such a sphere keeps its band but loses
        // the visible bit. With 3 thresholds, 0x83 becomes 0x03.
        if (entry.clamp)
            for (size_t i = 0; i < run.count; ++i)
                if ((states[i] & kCullingGroupBandMask) >= entry.bandCount)
                    states[i] &= kCullingGroupBandMask;
    }
}

void CullingGroupJobCleanup(void* userData)
{
    VELMO_DELETE(static_cast<CullingGroupJobData*>(userData), kMemTempJobAlloc);
}

// Records each reported state at once, so a visible pass followed by a full pass sends a change
// only once. A sphere going from 0x81 to 0x01 is skipped by the first pass and sent by the second.
void SendChangedEvents(CullingGroup& group, bool visibleOnly)
{
    dynamic_array<CullingGroupEvent, kMemTempAlloc> events;
    for (uint32_t i = 0; i < group.sphereCount; ++i)
    {
        const uint8_t current = group.states[i];
        if (current == group.previousStates[i] || (visibleOnly && (current & kCullingGroupVisibleBit) == 0))
            continue;
        CullingGroupEvent event = {};
        event.index = int32_t(i);
        event.previousState = group.previousStates[i];
        event.currentState = current;
        events.push_back(event);
        group.previousStates[i] = current;
    }
    // The hook is called even without changes, with a count of 0; the events live only until it
    // returns.
    if (GetCullingGroupScriptServices().sendEvents != nullptr)
        GetCullingGroupScriptServices().sendEvents(group, events.data(), int(events.size()));
}

// The native group behind a script object ("m_Ptr"), or null.
CullingGroup** NativeSlot(ScriptingObject* self)
{
    if (self == nullptr)
        return nullptr;
    ScriptingField* field = scripting::GetFieldByName(scripting::GetObjectClass(self), "m_Ptr");
    if (field == nullptr)
        return nullptr;
    // Returns the field's address rather than its value, so that the disposal calls can clear it.
    return reinterpret_cast<CullingGroup**>(reinterpret_cast<char*>(self) + scripting::GetFieldOffset(field));
}
}

// Stores the pointer without copying, so the array has to outlive its use by the group. Spheres
// that stay keep their old states for the next comparison.
void CullingGroup::SetSpheres(const Sphere* newSpheres, uint32_t count)
{
    spheres = newSpheres;
    sphereCount = count;
    states.resize(count, 0);
    previousStates.resize(count, 0);
}

CullingGroupManager::~CullingGroupManager()
{
    // Queued groups may still be in the list; destroying them takes them out, so the loop below
    // does not meet them again.
    DrainPendingDestruction();
    // DestroyCullingGroup shrinks m_Groups through s_Manager, which is what ends this loop, so
    // s_Manager must still point to this manager.
    while (!m_Groups.empty())
        DestroyCullingGroup(m_Groups.back());
}

void CullingGroupManager::AddGroup(CullingGroup* group)
{
    group->managerIndex = int32_t(m_Groups.size());
    m_Groups.push_back(group);
}

void CullingGroupManager::RemoveGroup(CullingGroup* group)
{
    const int32_t index = group->managerIndex;
    if (index < 0 || size_t(index) >= m_Groups.size() || m_Groups[size_t(index)] != group)
        return;
    // Removal takes constant time but changes the order: removing index 0 of 3 moves the group at
    // 2 to 0.
    m_Groups[size_t(index)] = m_Groups.back();
    m_Groups[size_t(index)]->managerIndex = index;
    m_Groups.pop_back();
    // Has to come last: when the group is itself the last one, the index update above has just
    // written to it.
    group->managerIndex = -1;
}

void CullingGroupManager::QueueDestruction(CullingGroup* group)
{
    NonRecursiveMutex::AutoLock lock(m_PendingLock);
    m_PendingDestruction.push_back(group);
}

void CullingGroupManager::DrainPendingDestruction()
{
    // Takes the queue over under the lock and destroys outside it, so the non-recursive mutex is
    // not held while script handles are freed.
    dynamic_array<CullingGroup*, kMemCulling> pending;
    {
        NonRecursiveMutex::AutoLock lock(m_PendingLock);
        pending.swap(m_PendingDestruction);
    }
    for (CullingGroup* group : pending)
        DestroyCullingGroup(group);
}

size_t CullingGroupManager::GetPendingDestructionCount()
{
    NonRecursiveMutex::AutoLock lock(m_PendingLock);
    return m_PendingDestruction.size();
}

CullingGroupManager* GetCullingGroupManagerPtr()
{
    return s_Manager;
}

void CreateCullingGroupManager()
{
    if (s_Manager == nullptr)
        s_Manager = VELMO_NEW(CullingGroupManager, kMemCulling)();
}

void DestroyCullingGroupManager()
{
    if (s_Manager == nullptr)
        return;
    CullingGroupManager* manager = s_Manager;
    // s_Manager is cleared only after the delete, because the destructor needs it to take groups
    // out of the list.
    VELMO_DELETE(manager, kMemCulling);
    s_Manager = nullptr;
}

void DestroyCullingGroup(CullingGroup* group)
{
    if (group == nullptr)
        return;
    if (group->managerIndex != -1 && s_Manager != nullptr)
        s_Manager->RemoveGroup(group);
    if (group->scriptObject != 0)
        scripting::FreeGCHandle(group->scriptObject);
    if (group->extraHandle != 0)
        scripting::FreeGCHandle(group->extraHandle);
    VELMO_DELETE(group, kMemCulling);
}

CullingGroupScriptServices& GetCullingGroupScriptServices()
{
    static CullingGroupScriptServices services = {};
    return services;
}

void SendCullingGroupEventsToScript(CullingGroup& group, const CullingGroupEvent* events, int count)
{
    static ScriptingMethod* method = nullptr;
    if (method == nullptr)
        method = TryFindManagedMethod("VelmoEngine.dll", "VelmoEngine", "CullingGroup", "SendEvents");
    // The script object may be gone while the native group remains; its events are then dropped.
    ScriptingObject* object = group.scriptObject != 0 ? scripting::GetGCHandleTarget(group.scriptObject) : nullptr;
    if (method == nullptr || object == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.arguments.AddObject(object);
    invocation.arguments.AddIntPtr(reinterpret_cast<intptr_t>(events));
    invocation.arguments.AddInt(count);
    invocation.Invoke();
}

// Captures each group into a job entry, splits the spheres into blocks and schedules them, or runs
// them here without a job queue. In that case, and without spheres, the fence is left untouched.
// parameters is kept by address and must outlive the jobs.
void ScheduleCullingGroupJobs(JobFence& fence, const SceneCullingParameters& parameters, InstanceID camera,
                              CullingGroupManager& manager, const JobFence& dependency)
{
    const auto& groups = manager.GetGroups();
    if (groups.empty())
        return;
    CullingGroupJobData* data = VELMO_NEW(CullingGroupJobData, kMemTempJobAlloc)();
    data->parameters = &parameters;
    size_t total = 0;
    for (CullingGroup* group : groups)
    {
        GroupJobEntry entry = {};
        entry.spheres = group->spheres;
        entry.bandCount = int(group->bandThresholds.size());
        entry.mode = entry.bandCount > 0 ? (kModeVisibility | kModeDistance) : kModeVisibility;
        // Bands are updated whichever camera culls, visibility only for the group's own camera.
        if (group->targetCamera != camera)
            entry.mode &= ~kModeVisibility;
        entry.referencePoint = group->referencePoint;
        // Resolved here so that the jobs read a plain position and touch no scene object.
        if ((entry.mode & kModeDistance) != 0 && group->referenceTransform != 0)
            if (Transform* transform = ObjectCast<Transform>(DereferenceInstanceID(group->referenceTransform)))
                entry.referencePoint = transform->GetPosition();
        entry.thresholds = group->bandThresholds.data();
        // Only groups with bands have a last band to be beyond.
        entry.clamp = !group->visibleBeyondLastBand && entry.bandCount > 0;
        entry.states = group->states.data();
        data->entries.push_back(entry);
        total += group->sphereCount;
    }
    if (total == 0)
    {
        CullingGroupJobCleanup(data);
        return;
    }
    const int jobCount = CalculateJobCountForRange(int(total), kMinRenderersPerCullingJob);
    // Rounded up so that the blocks cover the total: 1000 spheres in 3 jobs give a quota of 334.
    const size_t quota = (total + size_t(jobCount) - 1) / size_t(jobCount);
    BlockRangeBuilder builder(quota);
    for (CullingGroup* group : groups)
        builder.AddArray(group->sphereCount);
    data->jobFirstRun.resize(size_t(builder.GetBlockCount()) + 1, 0);
    for (const BlockRangeBuilder::Range& range : builder.GetRanges())
    {
        data->runs.push_back({range.arrayIndex, range.start, range.count});
        // Ends as the run count after the block's last range, which is where the next block
        // starts. One range in block 0 and two in block 1 give 0, 1, 3.
        data->jobFirstRun[size_t(range.blockIndex) + 1] = data->runs.size();
    }
    const int blocks = builder.GetBlockCount();
    if (GetJobQueue() == nullptr)
    {
        for (int j = 0; j < blocks; ++j)
            CullingGroupJob(data, unsigned(j));
        CullingGroupJobCleanup(data);
        return;
    }
    // The data now belongs to the jobs; the cleanup callback frees it.
    ScheduleJobForEachDepends(fence, &CullingGroupJob, data, blocks, dependency, &CullingGroupJobCleanup);
}

void SendVisibleChangedEvents(CullingGroup& group)
{
    SendChangedEvents(group, true);
}

void SendOtherChangedEvents(CullingGroup& group)
{
    SendChangedEvents(group, false);
}

void CullCullingGroups(CullingGroupManager& manager, const SceneCullingParameters& parameters, InstanceID camera,
                       CullResults& results)
{
    // Done before scheduling, since the jobs get pointers into the groups' arrays.
    manager.DrainPendingDestruction();
    JobFence fence;
    ScheduleCullingGroupJobs(fence, parameters, camera, manager, results.occlusionJobs);
    // The states may be read only after this wait; the fence has no group when the work ran inline
    // or there was none.
    if (fence.HasGroup())
        SyncFence(fence);
    // A script may dispose groups while it hears its events: walk a copy.
    dynamic_array<CullingGroup*, kMemTempAlloc> groups(manager.GetGroups().begin(), manager.GetGroups().end());
    for (CullingGroup* group : groups)
    {
        if (group->targetCamera != camera || group->managerIndex == -1)
            continue;
        SendVisibleChangedEvents(*group);
        SendOtherChangedEvents(*group);
    }
}

void CullingGroupFinalizerFailure(CullingGroup* group)
{
    ErrorString("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will "
                "likely result in a crash.");
    if (group == nullptr)
        return;
    // The finaliser thread must not touch the list the main thread walks.
    if (s_Manager != nullptr)
        s_Manager->QueueDestruction(group);
    else
        DestroyCullingGroup(group);
}

void CullingGroup_Dispose(ScriptingObject* self)
{
    if (CullingGroup** slot = NativeSlot(self))
    {
        // The slot is cleared afterwards, so a second Dispose passes null and does nothing.
        DestroyCullingGroup(*slot);
        *slot = nullptr;
    }
}

void CullingGroup_FinalizerFailure(ScriptingObject* self)
{
    CullingGroup** slot = NativeSlot(self);
    CullingGroupFinalizerFailure(slot != nullptr ? *slot : nullptr);
    if (slot != nullptr)
        *slot = nullptr;
}

void RegisterCullingGroupInternalCalls()
{
    scripting::RegisterInternalCall("VelmoEngine.CullingGroup::Dispose", reinterpret_cast<const void*>(&CullingGroup_Dispose));
    scripting::RegisterInternalCall("VelmoEngine.CullingGroup::FinalizerFailure",
                                    reinterpret_cast<const void*>(&CullingGroup_FinalizerFailure));
}
