// Scene loads in the running player, through the runtime scene manager and
// the player's scene-loading operation, from written data folders whose
// "level0" holds game objects with a probe behaviour. Like the lifecycle
// cases, each runs the whole engine in a child process of its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectEventsInternal.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Platform/NetKit/Peer.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Animation/AnimationInterface.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Animation/AnimationInterface.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerSampleTextureChecks.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Threads/Thread.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "Runtime/Utilities/Hash128.h"
#include "tools/DataBuilder/BuiltinShaders.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/SampleAnimation.h"
#include "tools/DataBuilder/SampleTextures.h"

namespace
{
enum : ClassID
{
    kClassSceneProbe = 310, // no engine class uses it
};

// What the probe saw, one letter per call: F fixed update, U update (from the
// behaviour manager and again from the update manager), L late update, D its
// delayed call, | end of a frame, Q "OnApplicationQuit", W<build index>
// "OnLevelWasLoaded", X told of its destruction.
std::string s_Calls;
// Atomic because destructors may run on the batch delete thread while the main thread reads the
// count. The call record is a plain string, so neither constructor nor destructor may write to it.
std::atomic<int> s_Destructions{0};
std::atomic<bool> s_DestroyedOnMainThread{false};
// While armed, the first probe made records the progress of the load in
// s_ProgressSource (-1 before). The loading thread may reach the probe before
// the main thread has the load's handle: it waits for it.
std::atomic<bool> s_ProgressArmed{false};
// Set by the main thread once it has the load's handle. Storing it releases a probe constructor
// that waits on the loading thread.
std::atomic<AsyncOperation*> s_ProgressSource{nullptr};
std::atomic<float> s_ProgressAtFirstProbe{-1.0f};

// Has no use for its arguments: only the place of the letter in the record matters to the checks.
void RecordDelayedCall(Object*, void*)
{
    s_Calls += 'D';
}

// Behaviour that writes down what the engine does with it. It sits in four manager lists through
// one node each, and two of these lists call Update, so a normal frame shows two U around one L.
class SceneProbe : public Behaviour
{
    VELMO_OBJECT_CLASS(SceneProbe, Behaviour, kClassSceneProbe, false);

    explicit SceneProbe(MemoryLabel label)
        : Behaviour(label), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this), m_UpdateManagerNode(this)
    {
        // Made on the loading thread, right after the load counted it.
        float none = -1.0f;
        // The flag is raised only around one load, so at other times, including while the data
        // folder is written, making a probe neither waits nor records.
        if (s_ProgressArmed.load())
        {
            AsyncOperation* source = nullptr;
            // Waiting is meant for the loading thread. The main thread publishes the handle
            // itself, so if it waited here it would never get to do so. Clearing the flag also
            // ends the wait.
            while (s_ProgressArmed.load() && (source = s_ProgressSource.load()) == nullptr && !IsMainThread())
                std::this_thread::yield();
            // Writes only while the value is still -1, so the first probe made decides and later
            // ones leave the number alone.
            if (source != nullptr)
                s_ProgressAtFirstProbe.compare_exchange_strong(none, source->GetProgress());
        }
    }
    // Runs on whichever thread frees the memory; touches no engine object.
    ~SceneProbe() override
    {
        // Holds the thread of the last probe freed, which is a clear answer only where a single
        // probe exists.
        s_DestroyedOnMainThread = IsMainThread();
        ++s_Destructions;
    }

    void Update() override
    {
        s_Calls += 'U';
        if (!m_ScheduledDelayedCall)
        {
            // Update runs twice a frame and again in later frames. The flag makes the first call
            // the only one that schedules, which is why the record may contain just one D.
            m_ScheduledDelayedCall = true;
            ScheduleDelayedCall(&RecordDelayedCall, GetInstanceID(), nullptr, nullptr, kDelayedCallAfterUpdate, 0.0f, 0.0f);
        }
    }
    void FixedUpdate() override { s_Calls += 'F'; }
    void LateUpdate() override { s_Calls += 'L'; }
    void RegisterWithManagers() override
    {
        // The first and the last of these lists both call Update. The expected record of a frame,
        // ULU, comes from that: behaviour manager, late update, update manager.
        GetBehaviourManager().AddBehaviour(m_UpdateNode, 0);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, 0);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, 0);
        GetUpdateManager().AddBehaviour(m_UpdateManagerNode, 0);
    }
    void UnregisterFromManagers() override
    {
        // The nodes are members of the probe. One still linked when the probe is freed would leave
        // a manager list pointing into freed memory.
        m_UpdateNode.Unlink();
        m_FixedNode.Unlink();
        m_LateNode.Unlink();
        m_UpdateManagerNode.Unlink();
    }
    void WillDestroyComponent() override { s_Calls += 'X'; }
    void OnApplicationQuit() { s_Calls += 'Q'; }
    // Appends the letter and the build index, for instance W3. The scene tests count these groups
    // to learn how many probes were told and of which level.
    void OnLevelWasLoaded(MessageData& data) { s_Calls += "W" + std::to_string(data.intValue); }

private:
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
    BehaviourListNode m_UpdateManagerNode;
    bool m_ScheduledDelayedCall = false;
};

template<class TransferFunction>
void SceneProbe::Transfer(TransferFunction& transfer)
{
    // The probe has no stored fields of its own, so a loaded one starts with its delayed call not
    // yet scheduled.
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SceneProbe)

void RegisterSceneProbeHandlers()
{
    // The messages reach the probe through handlers registered for its class ID, not through
    // virtual functions. The second handler needs its parameter type stated, as it reads an
    // integer.
    RegisterMessageHandler(kClassSceneProbe, kOnApplicationQuit,
                           &MemberMessageHandlerNoData<SceneProbe, &SceneProbe::OnApplicationQuit>);
    RegisterMessageHandler(kClassSceneProbe, kOnLevelWasLoaded,
                           &MemberMessageHandler<SceneProbe, &SceneProbe::OnLevelWasLoaded>, kMessageParamInt);
}

// Joins the engine's class list of the next class initialisation.
void RegisterSceneProbeClass()
{
    RegisterClassCallbacks(kClassSceneProbe, &RegisterObjectClass<SceneProbe>, &RegisterSceneProbeHandlers, nullptr, nullptr);
}

// Ends each frame's record with '|' and keeps each frame's fixed-step count.
class FrameRecorder : public PlayerLoopFrameObserver
{
public:
    // One entry for each frame, in order. The number of fixed steps depends on elapsed time, so
    // the expected record is built from these counts rather than from a constant.
    std::vector<int> fixedSteps;

    void OnFrameStep() override
    {
        // Called after the late update and again after the update manager.
        if (m_Steps++ % 2 == 0)
            fixedSteps.push_back(GetPlayerFrameTimings().fixedUpdateCount);
        else
            s_Calls += '|';
    }

private:
    // Only whether it is even or odd matters, which relies on exactly two calls a frame. The even
    // call stores the step count, the odd one closes the frame with a bar.
    int m_Steps = 0;
};

// Counts of {2, 0} give "FFULU|ULU|": the fixed steps first, then update, late update and the
// update manager's second update.
std::string ExpectedFrames(const std::vector<int>& fixedSteps)
{
    std::string expected;
    for (int steps : fixedSteps)
        expected += std::string(static_cast<size_t>(steps), 'F') + "ULU|";
    return expected;
}

std::string WithoutDelayedCalls(std::string calls)
{
    // The delayed call happens in one frame only and is checked on its own, so it is taken out
    // before the regular frames are compared.
    calls.erase(std::remove(calls.begin(), calls.end(), 'D'), calls.end());
    return calls;
}

// Used both for writing the scene and for checking it, so the two cannot drift apart.
const char* const kRootName = "Probe Holder";

InstanceID SceneManagerID(const SceneRecord& scene, int slot)
{
    // The array starts at the first manager slot rather than at slot zero, so the slot number is
    // shifted. The slot must not lie below the first one.
    return scene.managers[slot - int(SceneRecord::kFirstManagerSlot)];
}

// The first scene's shared assets hold the sample meshes: plain ones exactly
// as built, level-1 ones within the 20-bit position quantisation.
void CheckSampleMeshes()
{
    PersistentManager& manager = GetPersistentManager();
    for (size_t i = 0; i < kSampleMeshCount; ++i)
    {
        const SampleMesh& sample = kSampleMeshes[i];
        // The meshes begin at path ID 2, so mesh 0 has ID 2 and mesh 1 has ID 3. The textures and
        // after them the clips follow directly, and their checks add these counts up.
        const InstanceID id = manager.GetInstanceIDForPath("sharedassets0.assets", LocalIdentifierInFileType(i + 2));
        Mesh* loaded = dynamic_cast<Mesh*>(FindObjectInMap(id));
        Mesh* built = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        sample.build(*built);
        // The null test leads the chain, so nothing is read from a mesh that did not load. Index
        // buffer and counts have to be equal even for compressed meshes; only positions get a
        // tolerance.
        bool same = loaded != nullptr && std::string(loaded->GetName()) == sample.name && loaded->GetMeshCompression() == sample.compression &&
                    loaded->GetVertexCount() == built->GetVertexCount() && loaded->GetChannelMask() == built->GetChannelMask() &&
                    loaded->GetSharedData().m_IndexBuffer == built->GetSharedData().m_IndexBuffer &&
                    loaded->GetBoneWeights().size() == built->GetBoneWeights().size() && loaded->GetSubMeshCount() == built->GetSubMeshCount();
        if (same)
        {
            // Filled only after the vertex counts were found equal, so one index runs through both
            // arrays.
            std::vector<Vector3f> a(built->GetVertexCount()), b(loaded->GetVertexCount());
            built->GetVertices(a.data());
            loaded->GetVertices(b.data());
            // One step of a 20-bit range 32 units wide, about 0.00003. Uncompressed meshes get
            // zero and so have to match exactly.
            const float tolerance = sample.compression == 0 ? 0.0f : 32.0f / float(1u << 20);
            for (size_t v = 0; v < a.size(); ++v)
                same = same && std::abs(a[v].x - b[v].x) <= tolerance && std::abs(a[v].y - b[v].y) <= tolerance &&
                       std::abs(a[v].z - b[v].z) <= tolerance;
        }
        // Deleted before the result is reported, because each case ends by checking that no object
        // is left.
        DeleteObject(built);
        ProcessCheck(same, (std::string("the sample mesh \"") + sample.name + "\" loads from the shared assets").c_str());
    }
}

// The sample clips follow the textures: the plain one exactly as built, the
// compressed one within its hundredths of a second and 9-10 bit components.
void CheckSampleClips()
{
    PersistentManager& manager = GetPersistentManager();
    for (size_t i = 0; i < kSampleClipCount; ++i)
    {
        const SampleAnimationClip& sample = kSampleClips[i];
        // Meshes and textures come first in the file, so clip 0 has the path ID meshes + textures
        // + 2. A new sample kind stored in between would shift it.
        const InstanceID id = manager.GetInstanceIDForPath("sharedassets0.assets", LocalIdentifierInFileType(kSampleMeshCount + kSampleTextureCount + 2 + i));
        AnimationClip* loaded = dynamic_cast<AnimationClip*>(FindObjectInMap(id));
        AnimationClip* built = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        BuildSpinClip(*built, sample.compressed);
        // These values describe the spin clip itself: two seconds long, one event at second 1, one
        // rotation and one position curve. A change to the clip's builder has to be repeated here.
        bool same = loaded != nullptr && std::string(loaded->GetName()) == sample.name && loaded->IsLegacy() && loaded->GetWrapMode() == 2 &&
                    loaded->GetRange() == std::make_pair(0.0f, 2.0f) && loaded->GetEvents().size() == 1 && loaded->GetEvents()[0].time == 1.0f &&
                    loaded->GetRotationCurves().size() == 1 && loaded->GetPositionCurves().size() == 1;
        if (same)
        {
            const auto& a = built->GetRotationCurves()[0].m_Curve.m_Curve;
            const auto& b = loaded->GetRotationCurves()[0].m_Curve.m_Curve;
            // Times may be off by one hundredth of a second. Nine bits spread over -1 to 1 give
            // steps of 2 / 511, about 0.0039, so 0.005 leaves a little room for rounding.
            const float timeTolerance = sample.compressed ? 0.01f : 0.0f;
            const float valueTolerance = sample.compressed ? 0.005f : 0.0f;
            // The key counts are compared first, since the loop below uses one index for both
            // curves and stops at the first difference.
            same = a.size() == b.size();
            for (size_t k = 0; same && k < a.size(); ++k)
                same = std::abs(a[k].time - b[k].time) <= timeTolerance && std::abs(a[k].value.y - b[k].value.y) <= valueTolerance &&
                       std::abs(a[k].value.w - b[k].value.w) <= valueTolerance;
            same = same && loaded->GetPositionCurves()[0].curve.m_Curve.size() == built->GetPositionCurves()[0].curve.m_Curve.size();
        }
        DeleteObject(built);
        ProcessCheck(same, (std::string("the sample clip \"") + sample.name + "\" loads from the shared assets").c_str());
    }
}

// The module entry holds the custom bindings the classes registered as
// they started: blend shapes (20), renderer materials (21, 22), sprites (23)
// and script behaviours' enabled flag (24).
void CheckAnimationBindings()
{
    const CurveBindingCache* cache = CurveBindingCache::Get();
    // The null test guards the loop: while it is false no binding is asked for, and the check
    // fails instead of crashing.
    bool all = GetIAnimation() != nullptr && cache != nullptr;
    for (int index = 20; all && index <= 24; ++index)
        all = cache->GetCustomBinding(index) != nullptr;
    ProcessCheck(all, "the animation module holds the blend-shape, renderer, sprite and script bindings");
    // A curve claimed by a custom binding carries that binding's index as its type: the blend
    // shape weight has to come back with 20, the enabled flag with 24.
    const GenericBinding weight = cache != nullptr ? cache->MakeGenericBinding("Strand", kClassSkinnedMeshRenderer, 0, "blendShape.Curl", false)
                                                   : GenericBinding();
    const GenericBinding enabled = cache != nullptr ? cache->MakeGenericBinding("", kClassScriptBehaviour, 0, "m_Enabled", false)
                                                    : GenericBinding();
    ProcessCheck(weight.customType == 20 && enabled.customType == 24, "blend-shape and enabled curves are claimed by their bindings");
}

void CheckFirstScene()
{
    // These checks read the first scene's shared assets through the persistent manager, so the
    // scene has to be loaded before this function is called.
    CheckAnimationBindings();
    CheckSampleMeshes();
    CheckSampleClips();
    const std::string textures = CheckSampleTexturesLoaded("sharedassets0.assets", kSampleMeshCount + 2);
    // The helper returns the first difference it finds, and that text becomes the failed check's
    // message. An empty string means that all textures match.
    ProcessCheck(textures.empty(), textures.empty() ? "the sample textures load from the shared assets" : textures.c_str());
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    SceneRecord* active = scenes.GetActiveScene();
    ProcessCheck(scenes.GetSceneCount() == 1, "the first scene replaced the empty start-up scene");
    ProcessCheck(active != nullptr && scenes.GetSceneCount() == 1 && scenes.GetSceneAt(0) == active,
                 "the first scene is the active scene");
    if (active == nullptr)
        return;
    ProcessCheck(active->loadState == SceneRecord::kLoaded, "the first scene is loaded");
    ProcessCheck(active->buildIndex == 0, "the first scene has build index 0");
    // The builder's build settings name the scene the player starts with.
    const BuildSettings* build = GetBuildSettingsPtr();
    ProcessCheck(build != nullptr && build->GetSceneCount() == 1 && active->path == build->GetScenePath(0),
                 "the first scene is scene 0 of the build settings");
    ProcessCheck(active->path == "Assets/Scenes/Salon.velmo" && active->name == "Salon", "the first scene's path and name");
    ProcessCheck(active->sharedAssetsFile == "sharedassets0.assets", "the first scene's shared assets");
    ProcessCheck(active->roots.Count() == 1, "the first scene has one root");
    // The managers stored in the scene file must be the very objects installed in the global
    // context, so the instance IDs are compared. Zero would mean that the scene brought none.
    for (int slot : {kRenderSettingsSlot, kLightmapSettingsSlot})
    {
        const InstanceID manager = SceneManagerID(*active, slot);
        ProcessCheck(manager != 0 && GetManagerFromContext(slot) != nullptr &&
                         GetManagerFromContext(slot)->GetInstanceID() == manager,
                     "the first scene's settings managers are installed");
    }
    Transform* root = active->roots.GetFirst();
    GameObject* holder = root != nullptr ? root->GetGameObjectPtr() : nullptr;
    ProcessCheck(holder != nullptr && std::string(holder->GetName()) == kRootName, "the root is the written game object");
    // The written class IDs decide which components exist, so the probe is found by its exact
    // class. Being registered shows that the scene was woken up, not only read.
    Behaviour* probe = holder != nullptr ? static_cast<Behaviour*>(holder->FindComponentExactClassID(kClassSceneProbe)) : nullptr;
    ProcessCheck(probe != nullptr && probe->IsRegistered(), "the probe is registered with its managers");
}

// Writes a data folder whose first scene holds the given roots, starts the
// engine, runs the case (which ends with the player's shutdown), and checks
// that nothing was logged, no object is left and start-up's allocations were
// all freed. Runs between the runtime's set-up and clean-up: its locals are
// freed before the memory manager goes.
void RunEngineCaseInRuntime(const dynamic_array<PlayerDataGameObject>& roots, const std::function<void()>& body,
                            const PlayerDataOptions& options = PlayerDataOptions())
{
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    core_string error;
    // Needed here for the writer, which makes probes to store them, and again below, where the
    // engine builds its class list anew.
    RegisterSceneProbeClass();
    ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options), "the data folder is written");
    // The writer made and freed probes of its own.
    s_Calls.clear();
    s_Destructions = 0;
    // From here on a leak report is noticed. RunEngineCase asks for the result after
    // RuntimeCleanup, which is when a report can still come.
    WatchForLeakReports();

    // This and the next calls create what is made once and then kept. Doing it before the first
    // snapshot puts it into both, so it does not look like a leak.
    InitPersistentManager();
    CleanupPersistentManager();
    MakeShaderFrontEndTables();
    MakeRenderSettingsGlobals();
    // The object-event pool keeps its first block until the runtime goes.
    FreeEventCallbackNode(AllocateEventCallbackNode());
    const std::vector<int> before = SnapshotAllocationCounts();
    size_t errors = 0;
    {
        // The capture ends with this block, before the second snapshot, so its own entries are not
        // counted as memory the engine kept.
        LogCapture capture;
        RegisterSceneProbeClass();
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        // The case has to call PlayerCleanup itself. The object and allocation checks below assume
        // that the player is down.
        body();
        for (const LogCapture::Entry& entry : capture.GetEntries())
        {
            // Plain log lines are allowed; warnings, errors and all other kinds count. Each is
            // printed, because the check below only tells that there were some.
            if (entry.logType != kLogTypeLog)
            {
                std::fprintf(stderr, "logged: %s\n", entry.message.c_str());
                ++errors;
            }
        }
    }
    ProcessCheck(errors == 0, "no error or warning was logged");
    // Shutdown may have removed the map itself, which is as good as an empty one.
    ProcessCheck(GetInstanceIDMap() == nullptr || GetInstanceIDMap()->GetLiveCount() == 0, "no object is left");

    // The job queue outlives the player's shutdown, so it is taken down before the second
    // snapshot, where its memory would otherwise show up.
    CleanupBackgroundJobQueue();
    const std::vector<int> after = SnapshotAllocationCounts();
    // The snapshots are compared entry by entry, which only makes sense when both list the same
    // allocators.
    ProcessCheck(before.size() == after.size(), "same allocators");
    ProcessCheck(CompareAllocationCounts(before, after), "shutdown frees what start-up allocated");

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

int RunEngineCase(const dynamic_array<PlayerDataGameObject>& roots, const std::function<void()>& body,
                  const PlayerDataOptions& options = PlayerDataOptions())
{
    // The result is meant as the exit code of a child process. The runtime is cleaned up first and
    // the leak report read afterwards, since the clean-up is what makes it.
    RuntimeInitialize();
    RunEngineCaseInRuntime(roots, body, options);
    RuntimeCleanup();
    ProcessCheck(!WasLeakReported(), "no leak reported at runtime clean-up");
    return FinishProcessChecks();
}

dynamic_array<PlayerDataGameObject> ProbeHolders(std::initializer_list<const char*> names)
{
    dynamic_array<PlayerDataGameObject> roots;
    // One root for each name, in the given order, each with a single probe. The cases rely on this
    // order when they pick roots by position.
    for (const char* name : names)
        roots.push_back(PlayerDataGameObject{name, {kClassSceneProbe}, {}});
    return roots;
}

void RunFirstScene(bool asynchronous, int frames)
{
    ProcessCheck(IsBatchDeleteThreadRunning(), "the batch delete thread runs");
    if (asynchronous)
    {
        // The handle belongs to the caller and stays valid after the load is done, until it is
        // released below.
        AsyncOperation* operation = LoadFirstLevel(true);
        ProcessCheck(operation != nullptr && !operation->IsDone(), "the asynchronous load is queued");
        ProcessCheck(GetRuntimeSceneManager().GetSceneCount() == 2, "the empty scene stays while the first one loads");
        // Each round sleeps a hundredth of a second, so the load gets at least five seconds before
        // the check fails. Without the bound a stuck load would hang the child.
        for (int i = 0; i < 500 && operation != nullptr && !operation->IsDone(); ++i)
        {
            PlayerLoop(false, true, nullptr);
            Thread::Sleep(0.01);
        }
        ProcessCheck(operation != nullptr && operation->IsDone() && operation->GetProgress() == 1.0f,
                     "the frames complete the load");
        ReleaseAsyncOperation(operation);
    }
    else
        ProcessCheck(PlayerLoadFirstScene() == nullptr, "the synchronous load has finished on return");
    CheckFirstScene();

    // An asynchronous load may have run the probe in the frame that activated it.
    const size_t framesStart = s_Calls.size();
    FrameRecorder recorder;
    for (int i = 0; i < frames; ++i)
        PlayerLoop(false, true, &recorder);
    // Built after the frames have run, from the fixed steps they really made. A slow machine thus
    // changes both strings alike.
    const std::string expected = ExpectedFrames(recorder.fixedSteps);
    const std::string calls = WithoutDelayedCalls(s_Calls.substr(framesStart));
    if (calls != expected)
        std::fprintf(stderr, "calls \"%s\", expected \"%s\"\n", calls.c_str(), expected.c_str());
    ProcessCheck(calls == expected, "every frame runs the probe's updates through the behaviour managers");
    // Scheduled in the probe's first update, due in the pass right after it.
    const size_t delayedCall = s_Calls.find('D');
    // Within its frame the call has to stand between the first U and the L. The whole record is
    // searched, not only the part after framesStart, because the first update may have happened in
    // the frame that activated the scene.
    ProcessCheck(delayedCall != std::string::npos && delayedCall > 0 && s_Calls.find('D', delayedCall + 1) == std::string::npos &&
                     s_Calls.compare(delayedCall - 1, 3, "UDL") == 0 && s_Calls.find('U') == delayedCall - 1,
                 "the probe's delayed call runs once, after its first update");

    // Cleared so that the record holds only what shutdown causes: the quit message and then the
    // destruction.
    s_Calls.clear();
    ProcessCheck(PlayerCleanup(true), "shutdown");
    ProcessCheck(s_Calls == "QX", "the probe hears the quit, then is destroyed through the checked path");
    // The writer's probes were taken out of the count earlier, so exactly one remains. The value
    // is read right after shutdown, so the deleting thread must have finished by then.
    ProcessCheck(s_Destructions == 1 && !s_DestroyedOnMainThread, "the probe is freed on the batch delete thread");
    ProcessCheck(!IsBatchDeleteThreadRunning(), "the batch delete thread has stopped");
}

std::vector<std::string> RootNames(const SceneRecord* scene)
{
    std::vector<std::string> names;
    // A null scene gives an empty list, which then fails the comparison with the expected names.
    if (scene != nullptr)
        scene->roots.ForEach([&](Transform& root) { names.push_back(root.GetGameObject().GetName()); });
    return names;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Goes on behind each hit, so hits do not overlap: "W3W3W3" holds "W3" three times. The part
    // must not be empty, or the search would never move on.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The audio module's scene-change call: seen once per replacing load, with
// the kept root already shielded and nothing of the old scene destroyed yet.
class SceneChangeAudio : public IAudio
{
public:
    // These calls are part of the interface but play no role here. The object is installed only
    // while scenes are loaded, so they do nothing.
    void SetPausedSecondary(bool) override {}
    void SetPaused(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    void StopAllSources() override {}
    void AfterSkinning() override {}
    // Notes the state at the moment of the call. The kept root must already carry the flag, and
    // the count of X shows whether anything of the old scene has gone by then.
    void AfterSceneObjectsMarked() override
    {
        ++calls;
        keptShielded = kept != nullptr && (kept->GetHideFlags() & kHideDontSave) != 0;
        destroyedBefore = Count(s_Calls, "X");
    }
    GameObject* kept = nullptr;
    int calls = 0;
    bool keptShielded = false;
    size_t destroyedBefore = 0;
};

// "level0" loaded again: replacing, with one root kept, then additively.
void ReplaceThenAddScenes()
{
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    // The scene holds two probes. The replacing load leaves the kept one and adds two, the
    // additive load adds two more: 3 and then 5 are the numbers checked below.
    PlayerLoadFirstScene();
    SceneRecord* first = scenes.GetActiveScene();
    ProcessCheck(RootNames(first) == std::vector<std::string>{"Kept", "Dropped"}, "the first scene's roots");
    GameObject* kept = first != nullptr && first->roots.GetFirst() != nullptr ? first->roots.GetFirst()->GetGameObjectPtr() : nullptr;
    ProcessCheck(kept != nullptr && scenes.DontDestroyOnLoad(kept), "one root is kept");
    // Remembered as an ID, so that after the load the map can tell whether the object still exists
    // before the pointer is used.
    const InstanceID keptID = kept != nullptr ? kept->GetInstanceID() : 0;

    s_Calls.clear();
    SceneChangeAudio audio;
    audio.kept = kept;
    // The test's audio object lives on the stack. The installed one is put back before the next
    // frame and before shutdown, which would otherwise call the wrong object.
    IAudio* const installedAudio = GetIAudio();
    SetIAudio(&audio);
    ProcessCheck(scenes.LoadSceneSynchronously("Scenes/Again", "level0", "sharedassets0.assets", Hash128(), 3, kSceneLoadReplace),
                 "the replacing load runs");
    ProcessCheck(audio.calls == 1 && audio.keptShielded && audio.destroyedBefore == 0,
                 "the audio module hears of the change after the kept root is marked, before the old scene goes");
    SceneRecord* replaced = scenes.GetActiveScene();
    ProcessCheck(scenes.GetSceneCount() == 1 && replaced != nullptr && replaced != first && replaced->name == "Again",
                 "the replacing scene is the only and active scene");
    // Both names come from the new scene's own file. The kept object of the old scene does not
    // appear among these roots, although it is still alive.
    ProcessCheck(RootNames(replaced) == std::vector<std::string>{"Kept", "Dropped"}, "the replacing scene's roots");
    ProcessCheck(Count(s_Calls, "X") == 1, "the dropped root of the old scene was destroyed");
    ProcessCheck(FindObjectInMap(keptID) == kept && kept->GetHideFlags() == 0 && kept->IsActiveInHierarchy(),
                 "the kept root survives with its hide flags");
    // Three probes hear the message: the kept one and the two just loaded. The second count makes
    // sure that no other index was sent.
    ProcessCheck(Count(s_Calls, "W3") == 3 && Count(s_Calls, "W") == 3,
                 "every active probe hears that the level with build index 3 was loaded");
    // Kept for the additive load as well: after that one the context has to hold this same
    // pointer.
    const Object* renderSettings = GetManagerFromContext(kRenderSettingsSlot);
    ProcessCheck(replaced != nullptr && renderSettings != nullptr &&
                     renderSettings->GetInstanceID() == SceneManagerID(*replaced, kRenderSettingsSlot),
                 "the replacing scene's managers are installed");

    s_Calls.clear();
    ProcessCheck(scenes.LoadSceneSynchronously("Scenes/Extra", "level0", "sharedassets0.assets", Hash128(), 4, kSceneLoadAdditive),
                 "the additive load runs");
    ProcessCheck(scenes.GetSceneCount() == 2 && scenes.GetActiveScene() == replaced, "the additive scene joins the active one");
    ProcessCheck(RootNames(scenes.GetSceneAt(1)) == std::vector<std::string>{"Kept", "Dropped"}, "the additive scene's roots");
    ProcessCheck(GetManagerFromContext(kRenderSettingsSlot) == renderSettings, "an additive load leaves the installed managers");
    ProcessCheck(s_Calls.empty(), "an additive load destroys nothing and sends no level message");
    ProcessCheck(audio.calls == 1, "an additive load tells the audio module nothing");
    SetIAudio(installedAudio);

    PlayerLoop(false, true, nullptr);
    // L is counted because each probe gets it once a frame, whereas U comes twice.
    ProcessCheck(Count(s_Calls, "L") == 5, "all five probes run");
    s_Calls.clear();
    ProcessCheck(PlayerCleanup(true), "shutdown");
    // The five living probes die now. Together with the one dropped by the replacing load that
    // makes six destructions since the engine started.
    ProcessCheck(Count(s_Calls, "X") == 5 && s_Destructions == 6, "shutdown destroys every probe");
}

// Build scene 1 ("level1") holds one probe holder; every scene file also
// stores a quality-settings object after its game objects.
PlayerDataOptions TwoSceneOptions()
{
    PlayerDataOptions options;
    // Added to the list that already names the first scene, so this path gets build index 1. Entry
    // 0 of laterScenes belongs to it.
    options.scenePaths.push_back("Assets/Scenes/Second.velmo");
    options.laterScenes.resize(1);
    options.laterScenes[0].push_back(PlayerDataGameObject{"Second", {kClassSceneProbe}, {}});
    options.sceneGlobalManagerSlot = kQualitySettingsSlot;
    return options;
}

size_t CountObjectsOfClass(ClassID classID)
{
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(classID, objects, false);
    return objects.size();
}

// Runs frames until the operation is done; checks on the way that it never
// activates in the frame in which its loading-thread part finished.
bool RunFramesUntilDone(AsyncOperation* operation, bool& activatedInItsLoadFrame)
{
    // The operation must not be null and has to be a preload operation, as the cast is not
    // checked. The flag is only ever set, so one variable can watch several loads in a row.
    PreloadManagerOperation* load = static_cast<PreloadManagerOperation*>(operation);
    for (int i = 0; i < 3000 && !load->IsDone(); ++i)
    {
        // Read before the frame. If the operation is done after the frame without having been in
        // the performed state before it, loading and activation fell into one frame.
        const int stateBefore = load->GetState();
        PlayerLoop(false, true, nullptr);
        if (load->IsDone() && stateBefore != PreloadManagerOperation::kPerformed)
            activatedInItsLoadFrame = true;
        Thread::Sleep(0.01);
    }
    return load->IsDone();
}

// Additive loads of scene 1 (without shared assets, held by its activation
// flag, and one queued behind it), then a replacing load of scene 1 with
// two kept roots, one of which already carries hide flag 4.
void LaterScenesFollowTheLoadRules()
{
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    // Taken from the manager context, so the test does not name the class itself.
    const ClassID qualityClass = GetManagerContext().classIDs[kQualitySettingsSlot];
    PlayerLoadFirstScene();
    // One object is the one loaded with the global managers. A second would mean that the copy in
    // the scene file had been loaded too.
    ProcessCheck(CountObjectsOfClass(qualityClass) == 1, "the global manager stored in the first scene is not loaded");
    SceneRecord* first = scenes.GetActiveScene();
    ProcessCheck(RootNames(first) == std::vector<std::string>{"Kept", "Flagged", "Dropped"}, "the first scene's roots");
    std::vector<GameObject*> roots;
    if (first != nullptr)
        first->roots.ForEach([&](Transform& root) { roots.push_back(root.GetGameObjectPtr()); });
    // Picked by position only when all three are there, so a failed load gives null pointers and
    // an early return instead of a bad index.
    GameObject* kept = roots.size() == 3 ? roots[0] : nullptr;
    GameObject* flagged = roots.size() == 3 ? roots[1] : nullptr;
    ProcessCheck(flagged != nullptr && scenes.DontDestroyOnLoad(kept) && scenes.DontDestroyOnLoad(flagged), "two roots are kept");
    if (flagged == nullptr)
        return;
    // Set by hand to give this root the flag before the scene change gives the same flag to all
    // kept roots. Afterwards it must still be there, while the other root has to lose it.
    flagged->SetHideFlags(kHideDontSave);
    // Static, so that the lambda can count without capturing anything.
    static int s_KeyboardHides = 0;
    GetPlayerServices().hideOnScreenKeyboard = [] { ++s_KeyboardHides; };

    // No shared assets: the progress counts the scene file's kept objects
    // only (game object, transform, probe, render settings; not the global
    // manager among them).
    s_ProgressAtFirstProbe = -1.0f;
    // Armed before the load starts, because the loading thread may make the probe before LoadScene
    // has returned here.
    s_ProgressArmed = true;
    SceneRecord* heldScene = nullptr;
    PreloadManagerOperation* held =
        scenes.LoadScene("Assets/Scenes/Second.velmo", "level1", "", Hash128(), 1, kSceneLoadAdditive, false, &heldScene);
    ProcessCheck(held != nullptr, "the held load starts");
    if (held == nullptr)
    {
        // No handle will be published, so a probe made later on the loading thread would otherwise
        // wait for it without end.
        s_ProgressArmed = false;
        return;
    }
    // Comes in time although the load already runs, since activation takes place in a player frame
    // and none has run since.
    held->SetAllowSceneActivation(false);
    // Lets a waiting probe constructor go on; it then reads the progress from this operation.
    s_ProgressSource = held;
    // Loads the same scene a second time by its build index. It has to stay behind the held one,
    // whether or not its own file has been read.
    AsyncOperation* behind = LoadSceneAsyncNameIndexInternal(nullptr, 1, true, false);
    ProcessCheck(behind != nullptr, "a second load queues behind it");
    // Frames run until the held load has read everything (a loaded machine
    // may take many), then a few more: it must stay held.
    for (int i = 0; i < 3000 && held->GetProgress() < 0.9f; ++i)
    {
        PlayerLoop(false, true, nullptr);
        Thread::Sleep(0.01);
    }
    // Five more frames after everything has been read: enough for an activation that ignored the
    // hold to show.
    for (int i = 0; i < 5; ++i)
    {
        PlayerLoop(false, true, nullptr);
        Thread::Sleep(0.01);
    }
    // From here on probes are made without waiting. The source is cleared as well, because the
    // operation is released further down.
    s_ProgressArmed = false;
    s_ProgressSource = nullptr;
    // The probe is made while its game object, the first of the four, is
    // read: 0.9 * 1/4 (with the global manager counted it would be 0.9 * 1/5).
    ProcessCheck(std::abs(s_ProgressAtFirstProbe.load() - 0.225f) < 1e-6f, "the progress total is the scene's four kept objects");
    ProcessCheck(held->GetProgress() == 0.9f && !held->IsDone(), "a held load stays at 0.9 and is not done");
    ProcessCheck(behind != nullptr && !behind->IsDone(), "the load behind it waits");
    // The count takes in scenes that are still loading: the first scene, the held one and the one
    // queued behind it.
    ProcessCheck(heldScene != nullptr && heldScene->loadState == SceneRecord::kLoading && scenes.GetSceneCount() == 3,
                 "both scenes are still loading");

    held->SetAllowSceneActivation(true);
    bool earlyActivation = false;
    // The held load is waited for first, as the second one cannot finish before it. Both report
    // into the same flag.
    ProcessCheck(RunFramesUntilDone(held, earlyActivation) && behind != nullptr && RunFramesUntilDone(behind, earlyActivation),
                 "both loads complete once activation is allowed");
    ProcessCheck(!earlyActivation, "no load activates in the frame its loading finished");
    ProcessCheck(held->GetProgress() == 1.0f, "progress 1 after activation");
    ProcessCheck(scenes.GetSceneCount() == 3 && scenes.GetSceneAt(1) == heldScene && heldScene->loadState == SceneRecord::kLoaded,
                 "the held scene activated first");
    // The record has not been cleared since the first scene was loaded, so that load has sent no
    // level message either.
    ProcessCheck(s_Calls.find('W') == std::string::npos && s_Calls.find('X') == std::string::npos && s_KeyboardHides == 0,
                 "additive loads destroy nothing, send no level message and leave the keyboard");
    ReleaseAsyncOperation(held);
    ReleaseAsyncOperation(behind);

    // The running loading thread takes a new load without a frame; the first
    // frame after it finished integrates it, only the next one activates it.
    ProcessCheck(GetPreloadManager().IsThreadRunning(), "the loading thread runs");
    // No frame runs while this load is read, so reaching the performed state shows that the
    // loading thread works without the main thread.
    PreloadManagerOperation* timed = static_cast<PreloadManagerOperation*>(LoadSceneAsyncNameIndexInternal(nullptr, 1, true, false));
    for (int i = 0; i < 2000 && timed != nullptr && timed->GetState() != PreloadManagerOperation::kPerformed; ++i)
        Thread::Sleep(0.001);
    ProcessCheck(timed != nullptr && timed->GetState() == PreloadManagerOperation::kPerformed, "the loading thread performs it");
    if (timed == nullptr)
        return;
    // The load is already performed, and still this frame must not activate it. The second call
    // below is the one that does.
    PlayerLoop(false, true, nullptr);
    ProcessCheck(!timed->IsDone(), "not activated in the first frame after loading");
    PlayerLoop(false, true, nullptr);
    // Four scenes now: the first and three additive copies of scene 1.
    ProcessCheck(timed->IsDone() && scenes.GetSceneCount() == 4, "activated one frame later");
    ReleaseAsyncOperation(timed);

    s_Calls.clear();
    {
        // A capture of its own, so that the console text holds only this load's output.
        LogCapture console;
        AsyncOperation* single = LoadSceneAsyncNameIndexInternal(nullptr, 1, false, false);
        bool unused = false;
        ProcessCheck(single != nullptr && RunFramesUntilDone(single, unused), "the replacing load completes");
        ReleaseAsyncOperation(single);
        const std::string text = console.GetConsoleText().c_str();
        // Searches for the unit behind the label, so a line that is cut off after the label does
        // not pass.
        ProcessCheck(Count(text, "UnloadTime: ") == 1 && text.find(" ms\n", text.find("UnloadTime: ")) != std::string::npos,
                     "the replacing load prints one unload time");
    }
    SceneRecord* second = scenes.GetActiveScene();
    ProcessCheck(scenes.GetSceneCount() == 1 && second != nullptr && second->buildIndex == 1 &&
                     RootNames(second) == std::vector<std::string>{"Second"},
                 "scene 1 replaced every scene");
    // Three roots and three additive probes existed. The two kept roots stay, which leaves one
    // root and three additive probes to be destroyed.
    ProcessCheck(Count(s_Calls, "X") == 4, "the dropped root and the three additive scenes' probes were destroyed");
    ProcessCheck(s_KeyboardHides == 1, "the replacing load hides the on-screen keyboard");
    GetPlayerServices().hideOnScreenKeyboard = nullptr;
    // The three are the new scene's probe and the two kept ones. W1 is counted along with W so
    // that no other index can hide among them.
    ProcessCheck(Count(s_Calls, "W1") == 3 && Count(s_Calls, "W") == 3, "the new and the kept probes hear of level 1 once each");
    ProcessCheck(kept->GetHideFlags() == 0, "hide flag 4 given for the change is taken away again");
    ProcessCheck(flagged->GetHideFlags() == kHideDontSave, "hide flag 4 the object carried before stays");
    ProcessCheck(CountObjectsOfClass(qualityClass) == 1, "global managers stored in later scenes are never loaded");
    // Not destroyed by the scene change, so shutdown must find it.
    flagged->SetHideFlags(0);
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// A stand-in script host: a class handle is the class name, a method handle
// the method name; a call records the name and whether the scene's probe
// was awake (registered with its managers) by then.
std::vector<std::string> s_InitializeOnLoadCalls;

bool IsProbeAwake()
{
    dynamic_array<Object*> probes;
    FindObjectsOfClassID(kClassSceneProbe, probes, false);
    // Judges by the first probe found. That is enough for the first load, where there is only one,
    // and without any probe the answer is asleep.
    return !probes.empty() && static_cast<Behaviour*>(probes[0])->IsRegistered();
}

// The handles are the name pointers themselves with their constness cast away, so they are valid
// only as long as the strings they came from. The last entry stands for the call and records name
// and state.
const InitializeOnLoadScriptHost kRecordingScriptHost = {
    [](const char*, const char*, const char* className) -> void* { return const_cast<char*>(className); },
    [](void*, const char* methodName) -> void* { return const_cast<char*>(methodName); },
    [](void*) { return 0; },
    [](void* method) {
        s_InitializeOnLoadCalls.push_back(std::string(static_cast<const char*>(method)) + (IsProbeAwake() ? " awake" : " asleep"));
    },
};

// The recorded methods of the first scene load, in the stored order around
// the wake-up; later loads run none.
void RunInitializeOnLoadMethods()
{
    RuntimeInitializeOnLoadManager* manager =
        ObjectCast<RuntimeInitializeOnLoadManager>(GetManagerFromContext(kRuntimeInitializeOnLoadManagerSlot));
    ProcessCheck(manager != nullptr, "the initialise-on-load manager is loaded");
    if (manager == nullptr)
        return;
    // The manager's lists are filled by hand. The four methods all belong to class 0, and the
    // order lists below hold positions in the method list: 2 stands for "Two".
    manager->m_AssemblyNames = {"Assembly-CSharp.dll"};
    manager->m_NamespaceNames = {""};
    manager->m_ClassInfos.resize(1);
    manager->m_ClassInfos[0].m_ClassName = "Boot";
    const char* names[] = {"Zero", "One", "Two", "Three"};
    for (const char* name : names)
        manager->m_ClassMethodInfos.push_back(InitializeOnLoadMethodInfo{0, name, 0});
    // Before the wake-up run {2} and then {0, 1}, after it {3} and then {0}. Method 0 is listed on
    // both sides and so appears twice among the five calls.
    manager->m_BeforeVelmoMethodExecutionOrders = {2};
    manager->m_BeforeMethodExecutionOrders = {0, 1};
    manager->m_AfterVelmoMethodExecutionOrders = {3};
    manager->m_AfterMethodExecutionOrders = {0};
    // Installed before the first load, which is the only one that calls it. It is taken out again
    // before shutdown.
    SetInitializeOnLoadScriptHost(&kRecordingScriptHost);
    s_InitializeOnLoadCalls.clear();

    PlayerLoadFirstScene();
    ProcessCheck(s_InitializeOnLoadCalls == std::vector<std::string>{"Two asleep", "Zero asleep", "One asleep",
                                                                     "Three awake", "Zero awake"},
                 "the before lists run before the wake-up, the after lists after it");
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    ProcessCheck(scenes.LoadSceneSynchronously("Scenes/Extra", "level0", "sharedassets0.assets", Hash128(), 0, kSceneLoadAdditive),
                 "the additive load runs");
    ProcessCheck(scenes.LoadSceneSynchronously("Scenes/Again", "level0", "sharedassets0.assets", Hash128(), 0, kSceneLoadReplace),
                 "the replacing load runs");
    // Neither the additive nor the replacing load may add to the five calls, even though both read
    // the same scene file again.
    ProcessCheck(s_InitializeOnLoadCalls.size() == 5, "later loads run no recorded method");
    SetInitializeOnLoadScriptHost(nullptr);
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// Scripts name build scenes the way the build settings find them: the
// scene's file name or its path below the first folder, any ASCII case.
// A capture frame rate set for the first level survives its time reset:
// every frame then advances game time by exactly 1/rate.
void FirstLevelCaptureFramerateFixesFrameTimes()
{
    // Set before the load because the first level takes it over, and put back to 0 right after, so
    // that the setting does not outlive this load.
    SetFirstLevelCaptureFramerate(30);
    PlayerLoadFirstScene();
    SetFirstLevelCaptureFramerate(0);
    ProcessCheck(GetTimeManager().GetCaptureFramerate() == 30, "the first level keeps the capture frame rate");
    for (int frame = 1; frame <= 6; ++frame)
    {
        PlayerLoop(false, true, nullptr);
        // Real time goes by here that the game time must not follow. After frame 6 the clock has
        // to show 0.2 seconds, however long the frames took.
        Thread::Sleep(0.01);
        const double expected = frame / 30.0;
        ProcessCheck(std::fabs(GetTimeManager().GetDynamicTime() - expected) < 1e-9, "frame N is at time N/30");
    }
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// A strand of two segments whose three bones are written as a chain of child
// transforms: the loaded renderer lists them in order with the first as its
// root bone, and skins to where they are: with the middle bone turned a
// quarter about z, the tip (bone 2 alone) swings to the left of the middle.
dynamic_array<PlayerDataGameObject> SkinnedStrandRoots(int badParent)
{
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = "Strand";
    roots[0].componentClassIDs.push_back(kClassSkinnedMeshRenderer);
    // Two segments need three bones, which is why three children follow. A change to the segment
    // count has to go along with the list of children.
    roots[0].buildMesh = [](Mesh& mesh) { BuildStrandMesh(mesh, 2); };
    // A parent of -1 hangs the child under the object itself. Other numbers are positions in this
    // list and have to name an earlier child.
    roots[0].children.push_back(PlayerDataChild{"Bone0", -1, Vector3f(0, 0, 0)});
    // With 0 the bones form the chain 0, 1, 2. With 2 this bone names a child that comes after it,
    // which the writer has to refuse.
    roots[0].children.push_back(PlayerDataChild{"Bone1", badParent, Vector3f(0, 1, 0)});
    roots[0].children.push_back(PlayerDataChild{"Bone2", 1, Vector3f(0, 1, 0)});
    roots[0].childrenAreBones = true;
    return roots;
}

void SkinsToTheWrittenBoneChain()
{
    PlayerLoadFirstScene();
    SceneRecord* active = GetRuntimeSceneManager().GetActiveScene();
    ProcessCheck(active != nullptr && active->roots.Count() == 1, "the bones are no roots of the scene");
    Transform* root = active != nullptr ? active->roots.GetFirst() : nullptr;
    SkinnedMeshRenderer* renderer =
        root != nullptr ? ObjectCast<SkinnedMeshRenderer>(root->GetGameObject().FindComponentExactClassID(kClassSkinnedMeshRenderer)) : nullptr;
    ProcessCheck(renderer != nullptr && renderer->GetBones().size() == 3, "the renderer lists three bones");
    if (renderer == nullptr || renderer->GetBones().size() != 3)
        return;
    // Begins with the object and moves down one bone a round, so each bone is compared with the
    // one found just before it.
    Transform* parent = root;
    for (int i = 0; i < 3; ++i)
    {
        Transform* bone = ObjectCast<Transform>(FindObjectInMap(renderer->GetBones()[size_t(i)]));
        const std::string name = "Bone" + std::to_string(i);
        ProcessCheck(bone != nullptr && name == bone->GetGameObject().GetName() && bone->GetParent() == parent,
                     "each bone hangs under the one before");
        parent = bone;
    }
    ProcessCheck(renderer->GetActualRootBone() != nullptr &&
                     renderer->GetActualRootBone()->GetInstanceID() == renderer->GetBones()[0],
                 "the first bone is the root bone");
    Transform* middle = ObjectCast<Transform>(FindObjectInMap(renderer->GetBones()[1]));
    if (middle != nullptr)
        middle->SetLocalEulerAngles(Vector3f(0, 0, 90));
    // The identity matrix leaves the result in world space. The returned information belongs to
    // the caller and is freed below.
    SkinMeshInfo* info = renderer->PrepareSkinForSampling(Matrix4x4f::identity);
    ProcessCheck(info != nullptr && info->boneCount == 3, "the strand skins to its bones");
    if (info != nullptr)
    {
        // The tip lies (0.1, 1) from the middle bone at (0, 1). A quarter turn about z makes that
        // (-1, 0.1), and adding the bone's place gives (-1, 1.1).
        const Vector3f tip = info->cachedPose[2].MultiplyPoint3(Vector3f(0.1f, 2, 0));
        ProcessCheck(std::fabs(tip.x + 1) < 1e-4f && std::fabs(tip.y - 1.1f) < 1e-4f && std::fabs(tip.z) < 1e-4f,
                     "the tip follows the turned middle bone");
        // Bone 0 hangs above the turned one in the chain, so its points must not move.
        const Vector3f foot = info->cachedPose[0].MultiplyPoint3(Vector3f(0.1f, 0, 0));
        ProcessCheck(std::fabs(foot.x - 0.1f) < 1e-4f && std::fabs(foot.y) < 1e-4f, "the foot stays");
        FreeSkinMeshInfo(info);
    }
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// A cube whose Animation plays "Spin" (stored in the scene file) from its
// own start-up: every frame of a fixed 1/30 s the loaded cube turns to the
// clip's pose at that frame's time, whatever the frame loop did before.
InstanceID s_SpinClip = 0;

void MakeSpinClip(dynamic_array<Object*>& assets)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    // Runs while the data folder is written. The clip goes into the list of assets to store, and
    // its ID is noted for the hook that sets up the component afterwards.
    BuildSpinClip(*clip, false);
    assets.push_back(clip);
    s_SpinClip = clip->GetInstanceID();
}

void PlaySpinClip(Component& component)
{
    // The hook is offered every component, so other kinds pass through untouched. The clip's ID
    // must be known by now, so the asset hook has to have run before.
    if (Animation* animation = ObjectCast<Animation>(&component))
    {
        // Made the default clip, which plays at start-up, and also added to the clip list.
        animation->SetClip(static_cast<AnimationClip*>(FindObjectInMap(s_SpinClip)));
        animation->AddClip(static_cast<AnimationClip*>(FindObjectInMap(s_SpinClip)));
    }
}

dynamic_array<PlayerDataGameObject> SpinningCubeRoots()
{
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = "Spinning Cube";
    roots[0].componentClassIDs.push_back(kClassAnimation);
    return roots;
}

PlayerDataOptions SpinningCubeOptions()
{
    PlayerDataOptions options;
    options.makeFirstSceneAssets = &MakeSpinClip;
    options.configureComponent = &PlaySpinClip;
    return options;
}

void CubeFollowsTheSpinClip()
{
    // With a fixed frame time, frame N is at N / 30 seconds, which is what makes the pose of each
    // frame predictable.
    SetFirstLevelCaptureFramerate(30);
    PlayerLoadFirstScene();
    SetFirstLevelCaptureFramerate(0);
    SceneRecord* active = GetRuntimeSceneManager().GetActiveScene();
    Transform* cube = active != nullptr && active->roots.Count() == 1 ? active->roots.GetFirst() : nullptr;
    Animation* animation = cube != nullptr ? ObjectCast<Animation>(cube->GetGameObject().FindComponentExactClassID(kClassAnimation)) : nullptr;
    ProcessCheck(animation != nullptr && animation->IsPlaying("Spin"), "the cube's Animation plays Spin from its start-up");
    if (animation == nullptr)
        return;
    // Built anew rather than taken from the loaded scene, so that a clip loaded wrongly does not
    // confirm itself.
    AnimationClip* reference = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    BuildSpinClip(*reference, false);
    bool follows = true;
    float largestTurn = 0.0f;
    // 75 frames are 2.5 seconds, so the two-second loop is passed at frame 60. Frame 61 has to
    // show the pose of 1/30 second again.
    for (int frame = 1; frame <= 75; ++frame)
    {
        PlayerLoop(false, true, nullptr);
        // The clip loops over two seconds.
        const float time = std::fmod(float(frame) / 30.0f, 2.0f);
        // A lone state drives the cube fully; the written rotation is normalised.
        const Quaternionf expected = Normalize(reference->GetRotationCurves()[0].m_Curve.Evaluate(time));
        const Vector3f expectedPosition = reference->GetPositionCurves()[0].curve.Evaluate(time);
        const Quaternionf actual = cube->GetLocalRotation();
        // A quaternion and its negative are the same rotation, so the sign of the product is
        // dropped. A value near 1 means that both point the same way.
        const float dot = std::fabs(expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w);
        follows = follows && dot > 0.999999f && std::fabs(cube->GetLocalPosition().y - expectedPosition.y) < 1e-4f;
        // Remembers how far the cube got. Without it, a cube and a reference that both stood still
        // would also agree in every frame.
        largestTurn = std::max(largestTurn, std::fabs(actual.y));
    }
    DeleteObject(reference);
    ProcessCheck(follows, "each frame the cube holds Spin's pose at frame x 1/30 s");
    ProcessCheck(largestTurn > 0.99f, "the cube really turns (half a turn and more)");
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// An animator controller stored among the first scene's assets, playing the
// Spin clip stored before it: the player reads its constant, resolves its
// clip and, after load, links the clip and builds the bindings.
void MakeSpinController(dynamic_array<Object*>& assets)
{
    // Called first, so that the clip stands before the controller in the assets and its ID is
    // known when the controller refers to it.
    MakeSpinClip(assets);
    AnimatorController* controller =
        static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    controller->SetName("Spinner");
    kinetra::ControllerDescription description;
    description.parameters = {{"Speed", kinetra::kFloatType, 1.0f}};
    description.layers = {kinetra::LayerDescription{}};
    kinetra::StateMachineDescription machine;
    machine.name = "Base";
    kinetra::StateDescription spin;
    spin.name = "Spin";
    kinetra::BlendNodeDescription leaf;
    // The position in the controller's clip list, to which exactly one clip is added below.
    leaf.clip = 0;
    spin.blendTrees = {{leaf}};
    machine.states = {spin};
    description.stateMachines = {machine};
    // The constant is built with the controller's own allocator, the one that the controller uses
    // for its data.
    controller->SetControllerConstant(kinetra::BuildControllerConstant(description, controller->GetAllocator()), 1024);
    // The constant refers to the state by the hash of its name. This table is what turns the hash
    // back into text after loading.
    controller->GetTOS()[kinetra::ControllerNameHash("Spin")] = "Spin";
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(static_cast<AnimationClip*>(FindObjectInMap(s_SpinClip))));
    assets.push_back(controller);
}

void ControllerLoadsWithItsClip()
{
    PlayerLoadFirstScene();
    AnimatorController* controller = nullptr;
    // The controller is an asset and hangs under no root, so it is looked for among all living
    // objects. The scene holds one, so it does not matter that the last one found wins.
    GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) {
        if (AnimatorController* found = ObjectCast<AnimatorController>(object))
            controller = found;
    });
    ProcessCheck(controller != nullptr && std::string(controller->GetName()) == "Spinner", "the controller loads with the scene");
    if (controller == nullptr)
        return;
    const kinetra::ControllerConstant* constant = controller->GetControllerConstant();
    // The layer count is tested before the first state machine is read.
    ProcessCheck(constant != nullptr && constant->m_LayerCount == 1 && constant->m_StateMachineArray[0]->m_StateConstantCount == 1,
                 "its constant data is read whole");
    ProcessCheck(controller->StringFromID(kinetra::ControllerNameHash("Spin")) == "Spin", "its name table is read");
    AnimationClip* clip = controller->GetAnimationClips().size() == 1 ? controller->GetAnimationClips()[0].Get() : nullptr;
    ProcessCheck(clip != nullptr && std::string(clip->GetName()) == "Spin", "its clip resolves to the loaded Spin clip");
    // The single user is the controller, which joins the clip's user list after load. The bindings
    // have to point at the very clip that the reference resolves to.
    ProcessCheck(clip != nullptr && clip->GetUserList().GetUserCount() == 1 && controller->GetClipBindings() != nullptr &&
                     controller->GetClipBindings()->m_Clips[0].m_Clip == clip,
                 "after load the clip is linked and bound");
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// Culled by its renderer: a cube nobody sees is left out of the frame
// updates; the moment its renderer becomes visible it is posed at the
// current time, then follows the clip until it is out of view again.
void PlaySpinClipCulled(Component& component)
{
    // Sets the clip as in the other cube test and then changes the culling type, so the two cases
    // differ in that setting and in the added renderer.
    PlaySpinClip(component);
    if (Animation* animation = ObjectCast<Animation>(&component))
        animation->SetCullingType(1);
}

dynamic_array<PlayerDataGameObject> CulledCubeRoots()
{
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = "Spinning Cube";
    roots[0].componentClassIDs.push_back(kClassMeshRenderer);
    roots[0].componentClassIDs.push_back(kClassAnimation);
    return roots;
}

PlayerDataOptions CulledCubeOptions()
{
    // Keeps the asset hook that stores the clip and replaces only the component hook.
    PlayerDataOptions options = SpinningCubeOptions();
    options.configureComponent = &PlaySpinClipCulled;
    return options;
}

void CulledCubeWaitsForItsRenderer()
{
    SetFirstLevelCaptureFramerate(30);
    PlayerLoadFirstScene();
    SetFirstLevelCaptureFramerate(0);
    SceneRecord* active = GetRuntimeSceneManager().GetActiveScene();
    Transform* cube = active != nullptr && active->roots.Count() == 1 ? active->roots.GetFirst() : nullptr;
    Animation* animation = cube != nullptr ? ObjectCast<Animation>(cube->GetGameObject().FindComponentExactClassID(kClassAnimation)) : nullptr;
    Renderer* renderer = cube != nullptr ? ObjectCast<Renderer>(cube->GetGameObject().FindComponentDerivedFrom(kClassRenderer)) : nullptr;
    ProcessCheck(animation != nullptr && renderer != nullptr && animation->GetCullingRenderers().size() == 1,
                 "the cube's renderer decides its culling");
    if (animation == nullptr || renderer == nullptr)
        return;
    for (int frame = 1; frame <= 5; ++frame)
        PlayerLoop(false, true, nullptr);
    // Compared with exactly zero: the start rotation must not have been written at all in these
    // five frames.
    ProcessCheck(!animation->IsInUpdateList() && cube->GetLocalRotation().y == 0.0f, "unseen, the cube is not animated");
    AnimationClip* reference = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    BuildSpinClip(*reference, false);
    // Holds the reference clip by reference, so it must not be used after the clip is deleted
    // below.
    auto poseAt = [&](double time) { return Normalize(reference->GetRotationCurves()[0].m_Curve.Evaluate(float(time))).y; };
    // No frame runs between this call and the check, so the pose has to come from the call itself.
    // Five frames have passed, hence the time 5/30.
    renderer->RendererBecameVisible();
    ProcessCheck(animation->IsInUpdateList() && std::fabs(cube->GetLocalRotation().y - poseAt(5.0 / 30.0)) < 1e-5f,
                 "coming into view poses it at once");
    // The sixth frame. The clip's time ran on while the cube was unseen, so the pose is that of
    // 6/30 and not of the first frame in view.
    PlayerLoop(false, true, nullptr);
    ProcessCheck(std::fabs(cube->GetLocalRotation().y - poseAt(6.0 / 30.0)) < 1e-5f, "in view it follows the clip");
    renderer->RendererBecameInvisible();
    // The comparison after the next frame is exact, since a cube out of view is not written to at
    // all.
    const float held = cube->GetLocalRotation().y;
    PlayerLoop(false, true, nullptr);
    ProcessCheck(!animation->IsInUpdateList() && cube->GetLocalRotation().y == held, "out of view it holds still");
    DeleteObject(reference);
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// A child naming a later child as its parent is refused with a message.
int RefuseChildBeforeItsParent()
{
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        core_string error;
        // The engine is never started here: the writer alone has to refuse the data, and the error
        // text has to name the child and its object.
        ProcessCheck(!WritePlayerDataFolder((folder + "/Data").c_str(), error, SkinnedStrandRoots(2)), "the write fails");
        ProcessCheck(error.find("the child Bone1 of Strand has no parent to hang under") != core_string::npos,
                     "the message names the child");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}

void LoadBuildScenesByName()
{
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    PlayerLoadFirstScene();
    // Both spellings stand for "Assets/Scenes/Salon.velmo": the bare file name, and the path below
    // the first folder without its extension. The second load replaces the scene that the first
    // one made.
    for (const char* name : {"SALON", "Scenes/salon"})
    {
        // With an index of -1 the name alone decides which scene is loaded.
        AsyncOperation* operation = LoadSceneAsyncNameIndexInternal(name, -1, false, false);
        ProcessCheck(operation != nullptr, name);
        for (int i = 0; i < 500 && operation != nullptr && !operation->IsDone(); ++i)
        {
            PlayerLoop(false, true, nullptr);
            Thread::Sleep(0.01);
        }
        ProcessCheck(operation != nullptr && operation->IsDone(), "the load by name completes");
        if (operation != nullptr)
            ReleaseAsyncOperation(operation);
        SceneRecord* active = scenes.GetActiveScene();
        ProcessCheck(scenes.GetSceneCount() == 1 && active != nullptr && active->buildIndex == 0 &&
                         active->path == "Assets/Scenes/Salon.velmo" && active->sharedAssetsFile == "sharedassets0.assets",
                     "the name resolves to build index 0 and its files");
        // Path and files come from the build settings, but the scene's name is the requested text
        // as spelled, so "SALON" stays in capitals.
        ProcessCheck(active != nullptr && active->name == name, "a scene loaded by name takes that name");
    }
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// Without a readable "level0" (missing, or cut short) the load says so in one
// line and leaves an empty first scene; the player runs on.
int RunWithoutFirstSceneFile(bool cutShort)
{
    RuntimeInitialize();
    {
        // Locals freed before the memory manager goes.
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
        std::error_code ignored;
        const std::string scene = dataFolder + "/level0";
        // Cutting the file reports only through the error code, so this starts as true. The
        // removal also returns whether there was a file, and that answer replaces it.
        bool damaged = true;
        if (cutShort)
            std::filesystem::resize_file(scene, 19, ignored);
        else
            damaged = std::filesystem::remove(scene, ignored);
        ProcessCheck(damaged && !ignored, "the first scene file is damaged");
        {
            LogCapture capture;
            ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
            ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
            PlayerLoadFirstScene();
            // The two ways to damage the file give two different messages. Both name the full
            // path, so the text is put together from it.
            const std::string report = cutShort ? "Invalid serialized file header. File: \"" + scene + "\"."
                                                : "The data file '" + scene + "' is missing: the objects stored in it cannot be loaded.";
            ProcessCheck(capture.CountMessage(report.c_str()) == 1, "the unreadable scene file is reported");
            RuntimeSceneManager& scenes = GetRuntimeSceneManager();
            SceneRecord* active = scenes.GetActiveScene();
            ProcessCheck(scenes.GetSceneCount() == 1 && active != nullptr && active->buildIndex == 0 && active->roots.IsEmpty(),
                         "an empty first scene is active");
            for (int i = 0; i < 3; ++i)
                PlayerLoop(false, true, nullptr);
            ProcessCheck(PlayerCleanup(true), "shutdown");
            // Looked at after frames and shutdown, so the one report has to remain the only
            // message of the whole run.
            ProcessCheck(capture.GetCount() == 1, "nothing else is logged");
        }
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}

struct FirstSceneCase
{
    const char* name;
    bool asynchronous;
};

// Readable parameters in the test names.
void PrintTo(const FirstSceneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerFirstScene : public testing::TestWithParam<FirstSceneCase>
{
protected:
    // Runs before each parameter's test body, so the style is set when the death test starts.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(PlayerFirstScene, RunsTheSceneBehaviourEachFrameAndDestroysItAtShutdown)
{
    // Copied out, so that the lambda below captures a plain value and not the test object.
    const bool asynchronous = GetParam().asynchronous;
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({kRootName}), [=] { RunFirstScene(asynchronous, 12); })),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

// The last argument makes the test names end in the case name instead of a number. Such names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Loads, PlayerFirstScene,
                         testing::Values(FirstSceneCase{"Synchronous", false}, FirstSceneCase{"Asynchronous", true}),
                         [](const testing::TestParamInfo<FirstSceneCase>& info) { return std::string(info.param.name); });

TEST(PlayerFirstSceneFile, MissingFileIsReportedAndThePlayerRunsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWithoutFirstSceneFile(false)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerFirstSceneFile, FileCutShortIsReportedOnceAndThePlayerRunsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWithoutFirstSceneFile(true)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, RunsTheRecordedMethodsAroundTheFirstWakeUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({kRootName}), &RunInitializeOnLoadMethods)), testing::ExitedWithCode(0),
                "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, FirstLevelCaptureFramerateFixesFrameTimes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({kRootName}), &FirstLevelCaptureFramerateFixesFrameTimes)),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, AnimatedCubeTurnsWithItsClipEachFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunEngineCase(SpinningCubeRoots(), &CubeFollowsTheSpinClip, SpinningCubeOptions())),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, AnimatorControllerLoadsWithItsClip)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlayerDataOptions options;
    // Only the assets are changed. The scene itself needs nothing that uses the controller, which
    // gets loaded because it is stored with the scene.
    options.makeFirstSceneAssets = &MakeSpinController;
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({kRootName}), &ControllerLoadsWithItsClip, options)),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, CulledAnimationWaitsForItsRendererToBeSeen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunEngineCase(CulledCubeRoots(), &CulledCubeWaitsForItsRenderer, CulledCubeOptions())),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

// A shader and a material using it, both among the first scene's assets, and
// a renderer drawing with the material: once loaded, the material's
// properties come from that shader, not from the error shader.
const char kTintShaderName[] = "Test/Tint";
// Differs from the shader's default of white in three channels, so a material that lost its stored
// value would be noticed.
const ColorRGBAf kTint(0.2f, 0.4f, 0.6f, 1.0f);
InstanceID s_TintMaterial = 0;

void MakeTintAssets(dynamic_array<Object*>& assets)
{
    // One source text serves both stages, each part switched on by its own define. That is why
    // both programs in the script below name program index 0.
    static const char* const kProgram = "#version 300 es\n#ifdef VERTEX\nuniform mat4 glstate_matrix_mvp;\n"
                                        "in vec4 in_POSITION0;\n"
                                        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
                                        "#ifdef FRAGMENT\nprecision highp float;\nuniform vec4 _Color;\nout vec4 color;\n"
                                        "void main() { color = _Color; }\n#endif\n";
    StoredShaderFields fields;
    fields.name = kTintShaderName;
    fields.script = core_string("Shader \"") + kTintShaderName +
                    "\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } SubShader { Pass { "
                    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                    "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }";
    Object* shader = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
    // Leaves without adding anything. The renderer then has no stored material, and the case fails
    // at its first material check.
    if (shader == nullptr || !CompressBuiltinPrograms({kProgram}, fields))
        return;
    shader->SetName(kTintShaderName);
    dynamic_array<uint8_t, kMemSerialization> bytes;
    WriteStoredShaderFields(fields, bytes);
    // The shader is stored from these prepared bytes, so the object itself only has to supply
    // class, name and identity.
    PlayerDataStoreRawObject(*shader, bytes);
    assets.push_back(shader);

    Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    material->ResetToDefaults();
    material->SetName("Tint");
    material->SetShader(static_cast<Shader*>(shader));
    // Put straight into the saved properties, the part of the material that is written to the
    // file.
    material->GetSavedProperties().m_Colors[FastPropertyName(FastPropertyName::IndexOf("_Color"))] = kTint;
    assets.push_back(material);
    s_TintMaterial = material->GetInstanceID();
}

void DrawWithTint(Component& component)
{
    // Called for each component. Only the renderer is changed, and the material's ID must have
    // been noted by the asset hook before.
    if (Renderer* renderer = ObjectCast<Renderer>(&component))
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, s_TintMaterial);
    }
}

void MakeLaterTintAssets(size_t, dynamic_array<Object*>& assets)
{
    // The scene number is ignored, because only one later scene is written.
    MakeTintAssets(assets);
}

dynamic_array<PlayerDataGameObject> TintedRoots()
{
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = "Tinted";
    roots[0].componentClassIDs = {kClassMeshFilter, kClassMeshRenderer};
    return roots;
}

// buildIndex: the scene holding the tinted renderer and its assets, loaded
// after the first one when it is a later scene.
void TintMaterialUsesItsStoredShader(int buildIndex)
{
    PlayerLoadFirstScene();
    // Scene 0 is already loaded by the line above. A later scene replaces it, so in both cases the
    // active scene is the one with the tinted root.
    if (buildIndex > 0)
    {
        AsyncOperation* load = LoadSceneAsyncNameIndexInternal(nullptr, buildIndex, false, false);
        bool unused = false;
        ProcessCheck(load != nullptr && RunFramesUntilDone(load, unused), "the later scene loads");
        if (load != nullptr)
            ReleaseAsyncOperation(load);
    }
    SceneRecord* active = GetRuntimeSceneManager().GetActiveScene();
    Transform* root = active != nullptr && active->roots.Count() == 1 ? active->roots.GetFirst() : nullptr;
    Renderer* renderer = root != nullptr ? ObjectCast<Renderer>(root->GetGameObject().FindComponentExactClassID(kClassMeshRenderer)) : nullptr;
    Material* material = renderer != nullptr && renderer->GetMaterialCount() == 1
                             ? ObjectCast<Material>(DereferenceInstanceID(renderer->GetMaterial(0)))
                             : nullptr;
    ProcessCheck(material != nullptr, "the renderer draws with the stored material");
    if (material != nullptr)
    {
        // The shader that the properties were built from. Had they been built before the stored
        // shader was ready, another shader's name would stand here.
        const Shader* built = material->GetSharedMaterialData().shader;
        ProcessCheck(built != nullptr && std::string(built->GetName()) == kTintShaderName,
                     "the material's properties were built from its own shader");
        const int32_t colour = FastPropertyName::IndexOf("_Color");
        // Without the property the value becomes all zero, whose alpha already differs from the
        // expected 1, so the check below fails.
        const ColorRGBAf stored = material->HasProperty(colour) ? material->GetColor(colour) : ColorRGBAf(0, 0, 0, 0);
        // Compared exactly: the colour is stored as floats and has to come back unchanged.
        ProcessCheck(stored.r == kTint.r && stored.g == kTint.g && stored.b == kTint.b && stored.a == kTint.a,
                     "the material has the shader's colour property with its stored value");
    }
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

// The shader and the material stored among the assets of the scene file, of
// the first scene and of a later one.
TEST(PlayerSceneLoad, SceneMaterialBuildsFromItsStoredShader)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int buildIndex : {0, 1})
    {
        // Adds the scene index to a failure message, as both rounds fail at the same place in the
        // code.
        SCOPED_TRACE(buildIndex);
        PlayerDataOptions options;
        options.configureComponent = &DrawWithTint;
        dynamic_array<PlayerDataGameObject> firstRoots = TintedRoots();
        if (buildIndex == 0)
            options.makeFirstSceneAssets = &MakeTintAssets;
        else
        {
            // The first scene gets an ordinary probe, and the tinted root moves to build scene 1
            // along with the hook that makes its assets.
            firstRoots = ProbeHolders({kRootName});
            options.scenePaths.push_back("Assets/Scenes/Tinted.velmo");
            options.laterScenes.push_back(TintedRoots());
            options.makeLaterSceneAssets = &MakeLaterTintAssets;
        }
        // The child runs this test from its beginning and builds roots and options again, so they
        // must not depend on anything that differs between two runs.
        EXPECT_EXIT(std::exit(RunEngineCase(firstRoots, [=] { TintMaterialUsesItsStoredShader(buildIndex); }, options)),
                    testing::ExitedWithCode(0), "LIFECYCLE OK");
    }
}

void GiveSceneViewID(Component& component)
{
    // Gives the view a fixed scene identifier while the data is written. The case looks the loaded
    // view up under the same number.
    if (NetworkView* view = ObjectCast<NetworkView>(&component))
        view->SetViewIDRaw(NetworkViewID::Scene(1));
}

// The stored network manager runs idle each frame, and a loaded scene view
// is found under its stored identifier.
void SceneViewIsFoundThroughTheLoadedManager()
{
    PlayerLoadFirstScene();
    NetworkManager* manager = GetNetworkManagerPtr();
    ProcessCheck(manager != nullptr, "globalgamemanagers holds the network manager");
    if (manager == nullptr)
    {
        // The case ends here, but the player still has to be shut down, since the caller checks
        // for leftover objects and memory.
        PlayerCleanup(true);
        return;
    }
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop(false, true, nullptr);
    // Looked at after three frames, so the manager's work in each frame must neither connect nor
    // start the peer.
    ProcessCheck(manager->GetPeerType() == kDisconnected && !manager->GetPeer().IsActive(), "the manager stays idle");
    NetworkView* view = manager->FindNetworkView(NetworkViewID::Scene(1));
    ProcessCheck(view != nullptr && std::string(view->GetGameObject().GetName()) == kRootName, "the scene view is found");
    ProcessCheck(view != nullptr && view->IsInAllViewsList(), "the view joined the all-views list when it loaded");
    ProcessCheck(PlayerCleanup(true), "shutdown");
}

TEST(PlayerSceneLoad, LoadedSceneViewsJoinTheNetworkManager)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlayerDataOptions options;
    options.configureComponent = &GiveSceneViewID;
    dynamic_array<PlayerDataGameObject> roots;
    // The root carries a network view and no probe, so the record of calls stays unused in this
    // case.
    roots.push_back(PlayerDataGameObject{kRootName, {kClassNetworkView}, {}});
    EXPECT_EXIT(std::exit(RunEngineCase(roots, &SceneViewIsFoundThroughTheLoadedManager, options)),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, SkinnedRendererBonesAreChildTransformsOfItsObject)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Parent 0 gives a proper chain and runs the whole engine. The second child uses parent 2 and
    // stops at the writer.
    EXPECT_EXIT(std::exit(RunEngineCase(SkinnedStrandRoots(0), &SkinsToTheWrittenBoneChain)), testing::ExitedWithCode(0),
                "LIFECYCLE OK");
    EXPECT_EXIT(std::exit(RefuseChildBeforeItsParent()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, LoadsBuildScenesByName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({kRootName}), &LoadBuildScenesByName)), testing::ExitedWithCode(0),
                "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, LaterScenesFollowTheLoadRules)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The case picks its roots by position, the first two to be kept and the last to be dropped,
    // so this order has to stay.
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({"Kept", "Flagged", "Dropped"}), &LaterScenesFollowTheLoadRules, TwoSceneOptions())),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerSceneLoad, ReplacesKeepingMarkedRootsAndAddsScenes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The kept root has to come first, because the case takes the first root of the scene.
    EXPECT_EXIT(std::exit(RunEngineCase(ProbeHolders({"Kept", "Dropped"}), &ReplaceThenAddScenes)),
                testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}
