#pragma once
// The director: owns every binding of a player to a playable graph, advances
// each binding's time once a frame (or per fixed step) and runs seven stages
// of the frame loop, each a prepare walk over the bound graphs followed by
// the players' own stage callbacks. Also the script callbacks of script
// playables and the deferred add/release of script-created nodes.
// Main thread except where a function says otherwise.
#include <cstdint>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Director/Playable.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Threads/AtomicStack.h"

class DirectorPlayer;

enum { kDirectorStageCount = 7 };

enum DirectorTimeMode : uint32_t
{
    kDirectorTimeScaled = 0,
    kDirectorTimeScaledToo = 1,
    kDirectorTimeUnscaled = 2,
    kDirectorTimeManual = 3, // never advanced, never evaluated by the director
};

enum { kDirectorTopologyChanged = 1u << 0 };

struct DirectorBinding
{
    AtomicNode removalLink;
    uint32_t timeMode = kDirectorTimeScaled;
    dynamic_array<DirectorPlayer*, kMemDirector> players;
    dynamic_array<Playable*, kMemDirector> roots;
    dynamic_array<uint64_t, kMemDirector> topologyHashes;
    dynamic_array<int32_t, kMemDirector> outputPorts;
    FrameData frame;
    bool prepareInJob = true;
    uint32_t frameFlags = 0;
    ScriptingObject* customData = nullptr;
    uint32_t stage = 2;
    bool registered = false;
    bool dying = false;
    ScriptingGCHandle customDataHandle = 0;
};

struct StagePrepareHooks;

struct StageEntry
{
    DirectorBinding* binding = nullptr;
    DirectorPlayer* player = nullptr;
    int32_t outputPort = 0;
    Playable* root = nullptr;
    uint64_t topologyHash = 0;
    // The hooks of the player's callback at the binding's stage (or null).
    const StagePrepareHooks* prepareHooks = nullptr;
};
typedef dynamic_array<StageEntry, kMemDirector> StageEntryList;

// Optional hooks of a stage callback whose players' prepare walks reach only
// their own graphs and run no script code: `starts` before the stage's
// prepare walks (with the callback's entries), `prepared` after each
// main-thread walk of one of its entries, in order. They let the pass start
// an entry's own work while later walks still run; the callback itself runs
// after every walk, as always. The director calls them only while the
// callback is the stage's first and every main-thread walk of the stage is
// one of its entries.
struct StagePrepareHooks
{
    void (*starts)(StageEntryList& entries);
    void (*prepared)(StageEntry& entry);
};

// A player's stage callback: called once a stage run with every entry that
// registered it for that stage.
typedef void (*DirectorStageFunction)(StageEntryList& entries);
struct StageCallback
{
    DirectorStageFunction callback = nullptr;
    const StagePrepareHooks* prepareHooks = nullptr;
    StageEntryList entries;
};

struct StageCallbackRequest
{
    DirectorStageFunction callback;
    uint32_t stage;
    const StagePrepareHooks* prepareHooks = nullptr;
};
typedef dynamic_array<StageCallbackRequest, kMemDirector> StageCallbackRequests;

enum PlayableScriptMethod
{
    kPlayableScriptPrepareFrame,
    kPlayableScriptProcessFrame,
    kPlayableScriptOnSetTime,
    kPlayableScriptOnSetPlayState,
    kPlayableScriptMethodCount,
};

struct PlayableScriptCallbacks
{
    ScriptingMethod* methods[kPlayableScriptMethodCount] = {};
};

class DirectorManager
{
public:
    DirectorManager();
    ~DirectorManager();

    // Binding life: after Play registers it, Stop queues it; it leaves the
    // lists at the next stage run.
    void AddBinding(DirectorBinding* binding);
    void RemoveBinding(DirectorBinding* binding);
    // A player being destroyed: bindings it owns alone leave at once.
    void RemovePlayer(DirectorPlayer* player);
    // Any thread.
    void QueueBindingRemoval(DirectorBinding* binding);

    // Any thread: the node joins the live script playables / is destroyed at
    // the next drain.
    void QueuePlayableAdd(Playable* playable);
    void QueuePlayableRelease(Playable* playable);

    // The frame hooks.
    void AdvanceFrameTime(double scaledDelta, double unscaledDelta, float timeScale);
    void AdvanceFixedTime(double fixedDelta, float timeScale);
    void RunStage(uint32_t stage);

    // 1-based index of the class's callbacks, or -1 when it has none of the four.
    int16_t LookUpScriptCallbacks(ScriptingClass* klass);
    const PlayableScriptCallbacks* GetScriptCallbacks(int16_t index) const;

    // Scene unloaded or play mode ended: every script playable is released.
    void CleanUp();

    // Inspection (tests and diagnostics).
    const StageEntryList& GetJobStageList(uint32_t stage) const { return m_JobStages[stage]; }
    const StageEntryList& GetMainStageList(uint32_t stage) const { return m_MainStages[stage]; }
    const dynamic_array<StageCallback, kMemDirector>& GetStageCallbacks(uint32_t stage) const { return m_StageCallbacks[stage]; }
    const dynamic_array<DirectorBinding*, kMemDirector>& GetFrameTimeBindings() const { return m_FrameTimeBindings; }
    const dynamic_array<Playable*, kMemDirector>& GetLiveScriptPlayables() const { return m_LiveScriptPlayables; }

    // Drops every stage entry naming the root (a node destroyed while bound).
    void ForgetRoot(Playable* root);

private:
    void DrainQueues();
    // The hooks the stage's prepare walks may call (see StagePrepareHooks), or null.
    const StagePrepareHooks* UsablePrepareHooks(uint32_t stage) const;

    StageEntryList m_JobStages[kDirectorStageCount];
    StageEntryList m_MainStages[kDirectorStageCount];
    dynamic_array<StageCallback, kMemDirector> m_StageCallbacks[kDirectorStageCount];
    dynamic_array<DirectorBinding*, kMemDirector> m_FrameTimeBindings;
    dynamic_array<DirectorBinding*, kMemDirector> m_FixedTimeBindings;
    std::map<ScriptingClass*, int16_t> m_ClassMap;
    dynamic_array<PlayableScriptCallbacks, kMemDirector> m_CallbacksCache;
    dynamic_array<Playable*, kMemDirector> m_LiveScriptPlayables;
    StageCallbackRequests m_Requests; // reused by AddBinding

    AtomicStack m_RemovalQueue;
    AtomicStack m_ReleaseQueue;
    AtomicStack m_AddQueue;
};

// The engine's director: made by its static initialiser, null before and
// after. Tests may install one of their own.
DirectorManager* GetDirectorManagerPtr();
DirectorManager& GetDirectorManager();
void SetDirectorManager(DirectorManager* manager);

// The frame-loop hooks. Time reads the engine time through the source below.
void DirectorTimeHook();
void DirectorFixedTimeHook();
void DirectorStage0();
void DirectorStage1();
void DirectorStage2();
void DirectorStage3();
void DirectorStage4();
void DirectorStage5();
void DirectorStage6();

// Where the time hooks read the frame's deltas (the player installs its
// time manager's); without one the deltas are 0.
struct DirectorTimeSource
{
    double (*deltaTime)();
    double (*unscaledDeltaTime)();
    double (*fixedDeltaTime)();
    float (*timeScale)();
};
VELMO_SERVICE_RECORD(DirectorTimeSource,
                     VELMO_SLOT(DirectorTimeSource, deltaTime, kSlotEngine),
                     VELMO_SLOT(DirectorTimeSource, unscaledDeltaTime, kSlotEngine),
                     VELMO_SLOT(DirectorTimeSource, fixedDeltaTime, kSlotEngine),
                     VELMO_SLOT(DirectorTimeSource, timeScale, kSlotEngine));
void SetDirectorTimeSource(const DirectorTimeSource* source);
const DirectorTimeSource* GetDirectorTimeSource(); // null: none set
