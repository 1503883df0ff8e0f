/*
 * Drives bound playable graphs through the frame loop and manages the life of script-created
 * nodes. The time hooks step the clock of each listed binding; the stage hooks call RunStage,
 * which drains the queues, walks that stage's graphs in jobs and on the calling thread, then runs
 * the grouped player callbacks. AddBinding copies one entry per player into the stage lists and
 * the callback lists, so removal has to search both. Bindings and nodes queued for removal or
 * release are deleted in DrainQueues, which runs before a stage schedules its jobs. A static
 * registration creates and destroys the shared manager and ties its clean-up to scene unload and
 * leaving play mode.
 */
#include "Runtime/Director/DirectorManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Jobs/JobRanges.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
DirectorManager* g_Director = nullptr;
const DirectorTimeSource* g_TimeSource = nullptr;

// Removes the first match by moving the last element into its place, so order is lost: removing A
// from [A, B, C] leaves [C, B]. Use it only for lists whose order carries no meaning. The result
// tells the caller whether the value was listed, which RemoveBinding and DrainQueues depend on.
template<class T>
bool SwapRemove(dynamic_array<T, kMemDirector>& array, const T& value)
{
    auto it = std::find(array.begin(), array.end(), value);
    if (it == array.end())
        return false;
    *it = array.back();
    array.pop_back();
    return true;
}

// Unlike SwapRemove this keeps the remaining entries in order, so main-thread walks and callbacks
// still see them in the order they were added.
template<class Predicate>
void RemoveEntriesIf(StageEntryList& entries, Predicate predicate)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), predicate), entries.end());
}

// One entry's prepare walk; a changed topology hash tells the player.
void PrepareEntry(StageEntry& entry)
{
    DirectorBinding& binding = *entry.binding;
    PlayableWalk walk;
    walk.callback = &PlayablePrepareCallback;
    walk.followPlaying = true;
    walk.frame = &binding.frame;
    walk.outputPort = entry.outputPort;
    walk.Run(entry.root);
    if (walk.hash != entry.topologyHash)
    {
        // The flag stays set until AdvanceJob clears the binding's flags at its next time step.
        binding.frameFlags |= kDirectorTopologyChanged;
        // For entries in a job list this call comes from a job, so an override of
        // OnGraphTopologyChanged must not assume the main thread.
        entry.player->OnGraphTopologyChanged(binding.frame, entry.root, entry.outputPort);
        // Storing the new hash makes the notice fire once per change. Only the entry in the job or
        // main list is updated; the copy in the callback's list keeps the hash it was added with.
        entry.topologyHash = walk.hash;
    }
}

// The next walk's root, asked for while this walk runs (an address only:
// this walk may run code that changes the next graph).
void PrefetchRootAfter(const StageEntryList& entries, size_t i)
{
    if (i + 1 < entries.size())
        __builtin_prefetch(entries[i + 1].root);
}

void PrepareEntryJob(void* userData, unsigned index)
{
    PrepareEntry((*static_cast<StageEntryList*>(userData))[index]);
}

// Shared by one whole time step and only read by the jobs. The bindings pointer names either the
// frame or the fixed list, and `fixed` says which delta applies.
struct AdvanceJobData
{
    dynamic_array<DirectorBinding*, kMemDirector>* bindings;
    double scaledDelta;
    double unscaledDelta;
    double fixedDelta;
    float timeScale;
    bool fixed;
};

// A fixed step ignores the binding's time mode. Otherwise both scaled modes share one delta, the
// unscaled delta is rounded to float precision first, and manual or unknown modes stand still.
double DeltaFor(const DirectorBinding& binding, const AdvanceJobData& data)
{
    if (data.fixed)
        return data.fixedDelta;
    switch (binding.timeMode)
    {
        case kDirectorTimeScaled:
        case kDirectorTimeScaledToo:
            return data.scaledDelta;
        case kDirectorTimeUnscaled:
            return double(float(data.unscaledDelta));
        default:
            return 0.0;
    }
}

// Each index touches only its own binding, which is what lets the steps run in parallel. lastTime
// has to be taken before time moves: at time 1.0 with a delta of 0.5 the frame ends with lastTime
// 1.0 and time 1.5. updateId goes up even when the delta is 0.
void AdvanceJob(void* userData, unsigned index)
{
    const AdvanceJobData& data = *static_cast<AdvanceJobData*>(userData);
    DirectorBinding& binding = *(*data.bindings)[index];
    FrameData& frame = binding.frame;
    binding.frameFlags = 0;
    frame.timeScale = data.timeScale;
    frame.updateId += 1;
    frame.lastTime = frame.time;
    frame.time += DeltaFor(binding, data);
}

void RunForEach(JobForEachFunc function, void* userData, int count)
{
    // A time step is a few stores: one job takes many.
    RunJobForEachBatched(function, userData, count, 256);
}

void CleanUpDirector()
{
    if (g_Director != nullptr)
        g_Director->CleanUp();
}
// Adapter for the sceneUnloaded event, whose callbacks take an int that is not needed here.
void CleanUpDirectorAfterUnload(int)
{
    CleanUpDirector();
}

// Can run again without harm to existing state: an installed manager is kept, and each callback is
// registered only if it is not registered yet.
void CreateDirectorManager(void*)
{
    if (g_Director == nullptr)
        g_Director = VELMO_NEW(DirectorManager, kMemDirector)();
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    if (!events.sceneUnloaded.IsRegistered(&CleanUpDirectorAfterUnload))
        events.sceneUnloaded.Register(&CleanUpDirectorAfterUnload);
    if (!events.exitPlayMode.IsRegistered(&CleanUpDirector))
        events.exitPlayMode.Register(&CleanUpDirector);
}

// The events are unregistered first so that neither can reach a deleted manager. The manager's
// destructor runs CleanUp, which deletes the live script nodes, and only after that is the
// connection pool purged.
void DestroyDirectorManager(void*)
{
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    events.sceneUnloaded.Unregister(&CleanUpDirectorAfterUnload);
    events.exitPlayMode.Unregister(&CleanUpDirector);
    VELMO_DELETE(g_Director, kMemDirector);
    g_Director = nullptr;
    PlayableConnectionPool::Purge();
}

// The variable exists so that its initialiser registers the create and destroy pair during static
// initialisation.
const int s_DirectorRegistered = RegisterStaticInitCleanup(0, &CreateDirectorManager, &DestroyDirectorManager, 0);

// Goes from the queue's base node back to the link type that derives from it. T must be the type
// that was pushed, as nothing checks the cast.
template<class T>
T* OwnerOfLink(AtomicNode* link)
{
    return static_cast<T*>(link);
}

// Matches by name and namespace, so no class pointer has to be looked up or kept across script
// reloads.
bool IsScriptPlayableClass(ScriptingClass* klass)
{
    return std::strcmp(scripting::GetClassName(klass), "Playable") == 0 &&
           std::strcmp(scripting::GetClassNamespace(klass), "VelmoEngine.Experimental.Director") == 0;
}

// The order must match PlayableScriptMethod, because the index of a name here is also the slot its
// method gets in PlayableScriptCallbacks.
const char* const kScriptMethodNames[kPlayableScriptMethodCount] = {"PrepareFrame", "ProcessFrame", "OnSetTime", "OnSetPlayState"};
} // namespace

DirectorManager* GetDirectorManagerPtr()
{
    return g_Director;
}

DirectorManager& GetDirectorManager()
{
    return *g_Director;
}

// Only swaps the pointer. The previous manager is not deleted, so a caller that wants it back has
// to keep it.
void SetDirectorManager(DirectorManager* manager)
{
    g_Director = manager;
}

DirectorManager::DirectorManager() = default;

DirectorManager::~DirectorManager()
{
    CleanUp();
}

// --- Bindings

void DirectorManager::AddBinding(DirectorBinding* binding)
{
    // Stage 0 runs on fixed time; all other stages advance once a frame. A binding without players
    // still gets its time advanced but adds no stage entries.
    if (binding->stage == 0)
        m_FixedTimeBindings.push_back(binding);
    else
        m_FrameTimeBindings.push_back(binding);
    // Stages past the end fall into the last one: a value of 9 becomes 6.
    const uint32_t stage = std::min<uint32_t>(binding->stage, kDirectorStageCount - 1);
    // players, outputPorts, roots and topologyHashes are parallel arrays, so they must have equal
    // length before a binding gets here.
    for (size_t j = 0; j < binding->players.size(); ++j)
    {
        StageEntry entry{binding, binding->players[j], binding->outputPorts[j], binding->roots[j], binding->topologyHashes[j]};
        m_Requests.clear();
        binding->players[j]->CollectStageCallbacks(m_Requests);
        for (const StageCallbackRequest& request : m_Requests)
            if (request.stage == stage && request.prepareHooks != nullptr)
                entry.prepareHooks = request.prepareHooks;
        (binding->prepareInJob ? m_JobStages : m_MainStages)[stage].push_back(entry);
        for (const StageCallbackRequest& request : m_Requests)
        {
            // A request is dropped when out of range, whereas the binding's own stage is clamped.
            if (request.stage >= kDirectorStageCount)
                continue;
            dynamic_array<StageCallback, kMemDirector>& callbacks = m_StageCallbacks[request.stage];
            // Callbacks are grouped by function pointer: ten players asking for the same function
            // at one stage share one call with ten entries. The group keeps the hooks of the
            // request that created it, and groups run in the order of their creation.
            auto it = std::find_if(callbacks.begin(), callbacks.end(),
                                   [&](const StageCallback& c) { return c.callback == request.callback; });
            if (it == callbacks.end())
            {
                callbacks.emplace_back();
                callbacks.back().callback = request.callback;
                callbacks.back().prepareHooks = request.prepareHooks;
                it = callbacks.end() - 1;
            }
            it->entries.push_back(entry);
        }
    }
}

void DirectorManager::RemoveBinding(DirectorBinding* binding)
{
    // The non-short-circuit `|` makes both lists get searched, whatever the first search returns.
    const bool listed = SwapRemove(m_FrameTimeBindings, binding) | SwapRemove(m_FixedTimeBindings, binding);
    // A binding that RemovePlayer already took out comes through here again when its queued
    // removal is drained, and the scans are skipped. A callback group that loses its last entry
    // stays in place, so callbacks have to accept an empty list.
    if (!listed)
        return;
    auto names = [binding](const StageEntry& entry) { return entry.binding == binding; };
    for (uint32_t s = 0; s < kDirectorStageCount; ++s)
    {
        RemoveEntriesIf(m_JobStages[s], names);
        RemoveEntriesIf(m_MainStages[s], names);
        for (StageCallback& callback : m_StageCallbacks[s])
            RemoveEntriesIf(callback.entries, names);
    }
}

void DirectorManager::RemovePlayer(DirectorPlayer* player)
{
    // Matches are collected first because RemoveBinding reorders and shrinks the very lists being
    // searched. Bindings shared by two or more players are left alone.
    dynamic_array<DirectorBinding*, kMemDirector> owned;
    for (auto* list : {&m_FrameTimeBindings, &m_FixedTimeBindings})
        for (DirectorBinding* binding : *list)
            if (binding->registered && binding->players.size() < 2 &&
                std::find(binding->players.begin(), binding->players.end(), player) != binding->players.end())
                owned.push_back(binding);
    for (DirectorBinding* binding : owned)
        RemoveBinding(binding);
}

void DirectorManager::ForgetRoot(Playable* root)
{
    auto names = [root](const StageEntry& entry) { return entry.root == root; };
    for (uint32_t s = 0; s < kDirectorStageCount; ++s)
    {
        RemoveEntriesIf(m_JobStages[s], names);
        RemoveEntriesIf(m_MainStages[s], names);
        for (StageCallback& callback : m_StageCallbacks[s])
            RemoveEntriesIf(callback.entries, names);
    }
    // The binding stays in its time list and its clock keeps running; only its references to the
    // destroyed root are cleared.
    for (auto* list : {&m_FrameTimeBindings, &m_FixedTimeBindings})
        for (DirectorBinding* binding : *list)
            for (Playable*& bound : binding->roots)
                if (bound == root)
                    bound = nullptr;
}

void DirectorManager::QueueBindingRemoval(DirectorBinding* binding)
{
    // The link lives inside the binding, so queueing allocates nothing, but the binding must not
    // be pushed again before a drain has popped it.
    m_RemovalQueue.Push(&binding->removalLink);
}

void DirectorManager::QueuePlayableAdd(Playable* playable)
{
    // Add and release use separate links, so one node can sit in both queues at once.
    m_AddQueue.Push(&playable->addLink);
}

void DirectorManager::QueuePlayableRelease(Playable* playable)
{
    m_ReleaseQueue.Push(&playable->releaseLink);
}

// --- Frame work

void DirectorManager::AdvanceFrameTime(double scaledDelta, double unscaledDelta, float timeScale)
{
    PlayableConnectionPool::Refill();
    AdvanceJobData data{&m_FrameTimeBindings, scaledDelta, unscaledDelta, 0.0, timeScale, false};
    RunForEach(&AdvanceJob, &data, int(m_FrameTimeBindings.size()));
}

void DirectorManager::AdvanceFixedTime(double fixedDelta, float timeScale)
{
    AdvanceJobData data{&m_FixedTimeBindings, 0.0, 0.0, fixedDelta, timeScale, true};
    RunForEach(&AdvanceJob, &data, int(m_FixedTimeBindings.size()));
}

void DirectorManager::DrainQueues()
{
    for (AtomicNode* link = m_RemovalQueue.PopAll(); link != nullptr;)
    {
        AtomicNode* next = AtomicNodeGetNext(link);
        // This cast holds only while removalLink is the first member of DirectorBinding. The next
        // pointer is read beforehand because the binding, link included, may be deleted below.
        DirectorBinding* binding = reinterpret_cast<DirectorBinding*>(link);
        RemoveBinding(binding);
        if (binding->dying)
            VELMO_DELETE(binding, kMemDirector);
        link = next;
    }
    // Adds are drained before releases, so a node that was created and released since the last
    // drain is found in the live list and destroyed in this one.
    for (AtomicNode* link = m_AddQueue.PopAll(); link != nullptr;)
    {
        AtomicNode* next = AtomicNodeGetNext(link);
        m_LiveScriptPlayables.push_back(OwnerOfLink<Playable::QueueLink>(link)->owner);
        link = next;
    }
    AtomicNode* deferred = nullptr;
    for (AtomicNode* link = m_ReleaseQueue.PopAll(); link != nullptr;)
    {
        AtomicNode* next = AtomicNodeGetNext(link);
        Playable* playable = OwnerOfLink<Playable::QueueLink>(link)->owner;
        // A release that overtook its own add waits for the add's drain.
        if (!SwapRemove(m_LiveScriptPlayables, playable))
        {
            // The link's own next pointer chains the postponed nodes, which works because the
            // following link was saved above.
            AtomicNodeSetNext(link, deferred);
            deferred = link;
        }
        else
        {
            // A node made from a script class still owns its object: the object lets go of it.
            ScriptingObject* object = playable->GetScriptObject();
            // The slot right after the object header is the script object's pointer to its native
            // node. It is cleared before the node is deleted so the object cannot follow it, and
            // is left alone once the script runtime is down.
            if (object != nullptr && scripting::IsScriptRuntimeInitialized())
                *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize) = nullptr;
            playable->ReleaseScriptHandle();
            VELMO_DELETE(playable, kMemDirector);
        }
        link = next;
    }
    while (deferred != nullptr)
    {
        AtomicNode* next = AtomicNodeGetNext(deferred);
        m_ReleaseQueue.Push(deferred);
        deferred = next;
    }
}

void DirectorManager::RunStage(uint32_t stage)
{
    if (stage >= kDirectorStageCount)
        return;
    // Draining comes before scheduling because it edits the entry lists, which the jobs then read
    // by address until the fence is synced.
    DrainQueues();
    StageEntryList& jobs = m_JobStages[stage];
    // Entries of a few microseconds each: several to a job, or the wake-ups
    // cost more than the work.
    JobFence fence;
    JobForEachBatches batches;
    ScheduleJobForEachBatched(fence, batches, &PrepareEntryJob, &jobs, int(jobs.size()), 8);
    if (const StagePrepareHooks* hooks = UsablePrepareHooks(stage))
    {
        // `starts` receives the callback's whole list, which includes entries whose walks run in
        // jobs, while `prepared` below receives only main-thread entries.
        hooks->starts(m_StageCallbacks[stage].front().entries);
        StageEntryList& main = m_MainStages[stage];
        for (size_t i = 0; i < main.size(); ++i)
        {
            PrefetchRootAfter(main, i);
            PrepareEntry(main[i]);
            hooks->prepared(main[i]);
        }
    }
    else
    {
        StageEntryList& main = m_MainStages[stage];
        for (size_t i = 0; i < main.size(); ++i)
        {
            PrefetchRootAfter(main, i);
            PrepareEntry(main[i]);
        }
    }
    // Callbacks need every graph prepared, so the jobs must finish first. The fence and batches
    // are also locals of this call and must not go away under running jobs.
    SyncFence(fence);
    for (StageCallback& callback : m_StageCallbacks[stage])
        callback.callback(callback.entries);
}

const StagePrepareHooks* DirectorManager::UsablePrepareHooks(uint32_t stage) const
{
    // Any other walk on this thread may run script code that reaches the
    // entries whose work has started; an earlier callback may too.
    const StageEntryList& main = m_MainStages[stage];
    // Hooks are used for all main-thread walks of the stage or for none: if two entries carry the
    // hooks and a third has null or different ones, the stage runs without them.
    if (main.empty() || m_StageCallbacks[stage].empty())
        return nullptr;
    const StagePrepareHooks* hooks = m_StageCallbacks[stage].front().prepareHooks;
    if (hooks == nullptr)
        return nullptr;
    for (const StageEntry& entry : main)
        if (entry.prepareHooks != hooks)
            return nullptr;
    return hooks;
}

// --- Script callbacks

int16_t DirectorManager::LookUpScriptCallbacks(ScriptingClass* klass)
{
    if (klass == nullptr)
        return -1;
    auto found = m_ClassMap.find(klass);
    // Failed lookups are stored as -1 too, so a class without callbacks is searched by name only
    // once until CleanUp clears the map.
    if (found != m_ClassMap.end())
        return found->second;
    PlayableScriptCallbacks callbacks;
    bool any = false;
    for (int m = 0; m < kPlayableScriptMethodCount; ++m)
    {
        ScriptingMethod* method = scripting::GetMethodByName(klass, kScriptMethodNames[m], -1);
        // The script Playable's own empty methods do not count.
        if (method != nullptr && !IsScriptPlayableClass(scripting::GetMethodClass(method)))
        {
            callbacks.methods[m] = method;
            any = true;
        }
    }
    // The limit keeps the index within int16_t: with 32766 cached classes the next one gets 32767,
    // the largest value, and any later class is treated as having no callbacks.
    if (!any || m_CallbacksCache.size() >= 0x7fff)
    {
        m_ClassMap[klass] = -1;
        return -1;
    }
    m_CallbacksCache.push_back(callbacks);
    // Taken after the push, so the first class gets index 1 for slot 0, and GetScriptCallbacks
    // subtracts the one again.
    const int16_t index = int16_t(m_CallbacksCache.size());
    m_ClassMap[klass] = index;
    return index;
}

// Returns null for 0, negative and out-of-range indices. The pointer leads into the cache, so do
// not hold it across a LookUpScriptCallbacks that may add a class, or across CleanUp.
const PlayableScriptCallbacks* DirectorManager::GetScriptCallbacks(int16_t index) const
{
    if (index <= 0 || size_t(index) > m_CallbacksCache.size())
        return nullptr;
    return &m_CallbacksCache[size_t(index) - 1];
}

void DirectorManager::CleanUp()
{
    // The map's values are indices into the cache, so the two have to be cleared together.
    m_ClassMap.clear();
    m_CallbacksCache.clear();
    // This first drain moves pending adds into the live list so that the loop below reaches them
    // as well.
    DrainQueues();
    // After the runtime's shutdown (the engine's last clean-up) no script object is left to touch.
    const bool scriptsLive = scripting::IsScriptRuntimeInitialized();
    for (Playable* playable : m_LiveScriptPlayables)
    {
        ScriptingObject* object = playable->GetScriptObject();
        if (object != nullptr && scriptsLive)
            *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize) = nullptr;
        playable->DetachScriptObject();
        // The old index refers to the cache that was just emptied.
        playable->SetScriptCallbacksIndex(-1);
        // Nodes are queued, not deleted here, because deletion removes them from the list this
        // loop is walking. The second drain then destroys them.
        QueuePlayableRelease(playable);
    }
    DrainQueues();
}

// --- Hooks

void SetDirectorTimeSource(const DirectorTimeSource* source)
{
    g_TimeSource = source;
}

const DirectorTimeSource* GetDirectorTimeSource()
{
    return g_TimeSource;
}

// Without a time source the step still runs, with deltas of 0 and a scale of 1, so update ids
// advance while time stands still.
void DirectorTimeHook()
{
    if (g_Director == nullptr)
        return;
    const DirectorTimeSource* time = g_TimeSource;
    g_Director->AdvanceFrameTime(time != nullptr ? time->deltaTime() : 0.0, time != nullptr ? time->unscaledDeltaTime() : 0.0,
                                 time != nullptr ? time->timeScale() : 1.0f);
}

void DirectorFixedTimeHook()
{
    if (g_Director == nullptr)
        return;
    const DirectorTimeSource* time = g_TimeSource;
    g_Director->AdvanceFixedTime(time != nullptr ? time->fixedDeltaTime() : 0.0, time != nullptr ? time->timeScale() : 1.0f);
}

// Frame-loop hooks take no arguments, so each stage needs a function of its own with the number
// built in. The expansions must cover 0 to kDirectorStageCount - 1; RunStage ignores anything
// higher.
#define VELMO_DIRECTOR_STAGE_HOOK(n)          \
    void DirectorStage##n()                   \
    {                                         \
        if (g_Director != nullptr)            \
            g_Director->RunStage(n);          \
    }
VELMO_DIRECTOR_STAGE_HOOK(0)
VELMO_DIRECTOR_STAGE_HOOK(1)
VELMO_DIRECTOR_STAGE_HOOK(2)
VELMO_DIRECTOR_STAGE_HOOK(3)
VELMO_DIRECTOR_STAGE_HOOK(4)
VELMO_DIRECTOR_STAGE_HOOK(5)
VELMO_DIRECTOR_STAGE_HOOK(6)
#undef VELMO_DIRECTOR_STAGE_HOOK
