/*
 * Loads a scene in two halves: the file reading happens in Perform on the loading thread, and the
 * switch to the new scene happens in IntegrateMainThread. Perform sorts what it reads into two
 * outlets: assets go to m_IDQueue for integration one by one, and scene objects go to m_AwakeQueue
 * to wake together. In between, CanIntegrate decides when the main thread may go on. The scene
 * record is borrowed from the scene manager: activation brackets its work with PushLoadingScene
 * and PopLoadingScene, then drops the pointer. The services class at the end is how the scene
 * manager gets these operations and the build's scene list.
 */
#include "Runtime/Scene/LoadSceneOperation.h"

#include <algorithm>

#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/BaseClasses/ReferenceCollector.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Perform tries the object with this path ID in the shared-assets file as the preload list; an
// object of another type there is ignored by the cast.
const LocalIdentifierInFileType kPreloadDataPathID = 1;
// The rest is reported only at the end of IntegrateMainThread, so a load that waits for activation
// stands at 0.9.
const float kLoadedProgress = 0.9f;

// Assets stored in a scene file are integrated one by one like any asset;
// everything else is the scene proper and wakes together at activation.
bool IsSceneAssetClass(ClassID classID)
{
    // Derived classes count as well, so a class derived from kClassTexture is treated as an asset
    // without being listed here.
    for (ClassID asset : {kClassMaterial, kClassSprite, kClassAnimationClip, kClassTexture, kClassMesh})
    {
        if (IsDerivedFrom(classID, asset))
            return true;
    }
    return false;
}

// The lock covers the lookup alone. The pointer is used after its release, so a caller must know
// that nothing destroys the object in the meantime.
Object* FindRegisteredObject(InstanceID id)
{
    ObjectMapAutoLock lock;
    return FindObjectInMap(id);
}

int RegisterFile(PersistentManager& manager, const core_string& path)
{
    PersistentManager::FileLock lock(manager);
    return manager.FileIndexOfPath(path.c_str(), true);
}

// Zeroed at start, so each hook is null until it is filled in, and CallHook skips null entries.
SceneReplaceHooks gReplaceHooks = {};

void CallHook(void (*hook)())
{
    if (hook != nullptr)
        hook();
}
}

SceneReplaceHooks& GetSceneReplaceHooks()
{
    return gReplaceHooks;
}

// Appends to out without clearing it. ReplaceLoadedScenes depends on the hide-flag test here:
// setting the flag on a kept object is what keeps it off the list of objects to destroy.
void CollectSceneGameObjects(dynamic_array<InstanceID>& out)
{
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameObject, ids, false);
    for (InstanceID id : ids)
    {
        Object* object = FindObjectInMap(id);
        if (object != nullptr && !object->IsPersistent() && (object->GetHideFlags() & kHideDontSave) == 0)
            out.push_back(id);
    }
}

// A null scene file becomes an empty path. The record must stay alive until activation or until
// this operation is destroyed, since only its pointer is stored.
LoadSceneOperation::LoadSceneOperation(SceneRecord& record, const char* sceneFile, int loadMode, bool mustCompleteNextFrame,
                                       MemoryLabel label)
    : LoadOperation(label)
    , m_Record(&record)
    , m_ScenePath(sceneFile != nullptr ? sceneFile : "")
    , m_SharedAssetsPath(record.sharedAssetsFile)
    , m_AwakeQueue(label)
    , m_LoadMode(loadMode)
    , m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}

LoadSceneOperation::~LoadSceneOperation()
{
    // After activation the pointer is null, so a finished load leaves its record with the manager.
    // The pointer form of the getter is used because the manager may already be gone when a queued
    // load is destroyed.
    if (m_Record != nullptr)
    {
        if (RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr())
            manager->RemoveLoadingScene(m_Record);
    }
}

bool LoadSceneOperation::IsAdditive() const
{
    // Any other mode takes the replacing path in IntegrateMainThread.
    return m_LoadMode == kSceneLoadAdditive || m_LoadMode == kSceneLoadAdditiveOther;
}

// ---- Loading thread ------------------------------------------------------------------

void LoadSceneOperation::Perform()
{
    PersistentManager& manager = GetPersistentManager();
    // Each file is looked up once, where it is first needed (so files are
    // registered in the order they are read); the calls below take its index.
    const int sharedAssetsFile = m_SharedAssetsPath.empty() ? -1 : RegisterFile(manager, m_SharedAssetsPath);

    dynamic_array<InstanceID, kMemManager> preloadAssets;
    if (sharedAssetsFile != -1)
    {
        // The preload object may be in memory already, so the ID map is asked first and the file
        // is read only on a miss.
        const InstanceID preloadID = manager.GetInstanceIDForFile(sharedAssetsFile, kPreloadDataPathID);
        Object* object = FindRegisteredObject(preloadID);
        if (object == nullptr)
            object = manager.LoadObjectFromFile(preloadID);
        if (PreloadData* preloadData = ObjectCast<PreloadData>(object))
        {
            dynamic_array<InstanceID> ids;
            for (const PPtr<Object>& asset : preloadData->GetAssets())
                ids.push_back(asset.GetInstanceID());
            // Scripts first, then file by file in stored order; assets of
            // loaded bundles the scene depends on bring their own preload lists.
            GetAssetBundleManager().CollectAssetsToLoad(preloadData->GetDependencies(), false, ids);
            preloadAssets.assign(ids.begin(), ids.end());
        }
    }

    const int sceneFile = RegisterFile(manager, m_ScenePath);
    // Neither this error nor the one below stops the load. Perform has no result to return, so a
    // scene with an unreadable file still goes on to activation with whatever could be read.
    const core_string loadError = manager.GetLoadErrorMessage(sceneFile);
    if (!loadError.empty())
        ErrorString(loadError.c_str());

    // scenePathIDs holds each object to read, and sceneObjectPositions the indices in it of those
    // that are not assets. For a file listing a game object, a texture, a transform and a global
    // manager, the first gets three entries and the second {0, 2}.
    dynamic_array<LocalIdentifierInFileType, kMemManager> scenePathIDs;
    dynamic_array<size_t, kMemManager> sceneObjectPositions;
    {
        dynamic_array<LocalIdentifierInFileType, kMemManager> listedPathIDs;
        dynamic_array<ClassID, kMemManager> listedClassIDs;
        bool opened = false;
        {
            // The open state is read under the same lock as the listing, so it belongs to this
            // attempt to read the file.
            PersistentManager::FileLock lock(manager);
            manager.ListLoadableObjectsWithClasses(sceneFile, listedPathIDs, listedClassIDs);
            opened = manager.IsStreamOpen(sceneFile);
        }
        // The persistent manager has no text for a file that is not there.
        if (!opened && loadError.empty())
        {
            core_string message = FormatString("The scene file '%s' could not be opened.", m_ScenePath.c_str());
            ErrorString(message.c_str());
        }
        for (size_t i = 0; i < listedPathIDs.size(); ++i)
        {
            // Global managers come from "globalgamemanagers" only.
            if (IsDerivedFrom(listedClassIDs[i], kClassGlobalGameManager))
                continue;
            // Taken before the push below, the size is the index this object is about to get.
            if (!IsSceneAssetClass(listedClassIDs[i]))
                sceneObjectPositions.push_back(scenePathIDs.size());
            scenePathIDs.push_back(listedPathIDs[i]);
        }
    }

    // The total is the preload list plus the scene's objects; those of the shared-assets file are
    // not counted in it.
    LoadProgress progress;
    progress.output = &m_Progress;
    progress.scale = kLoadedProgress;
    progress.total = static_cast<float>(preloadAssets.size() + scenePathIDs.size());
    progress.callbacks.push_back(std::make_pair(&LoadOperation::OnObjectLoaded, static_cast<void*>(this)));

    manager.LoadObjects(preloadAssets.data(), preloadAssets.size(), progress);
    // Swapping with a temporary gives the memory back now; the array would otherwise live until
    // Perform ends.
    dynamic_array<InstanceID, kMemManager>().swap(preloadAssets);
    if (sharedAssetsFile != -1)
        manager.LoadFileObjects(sharedAssetsFile, nullptr, nullptr, -1, false, progress);

    // Textures still uploading reach the main thread through the upload queue only.
    std::sort(m_UploadIDs.begin(), m_UploadIDs.end());
    // Assets read so far are queued here, before the scene's own objects are loaded.
    manager.QueueLoadedObjectIDs(m_IDQueue, m_UploadIDs.data(), m_UploadIDs.size());

    {
        // The lock is held from loading the scene's objects until they are sorted into their
        // queues, so no other holder of the file lock sees them in between.
        PersistentManager::FileLock lock(manager);
        dynamic_array<InstanceID, kMemManager> sceneIDs;
        // Sized beforehand because LoadFileObjects writes through the raw pointer. Each ID lands
        // at the index of its path ID, which is what makes the stored positions usable.
        sceneIDs.assign(scenePathIDs.size(), 0);
        // A result other than 0 skips the move, and the awake queue then stays empty.
        if (!scenePathIDs.empty() &&
            manager.LoadFileObjects(sceneFile, scenePathIDs.data(), sceneIDs.data(), static_cast<int>(scenePathIDs.size()),
                                    true, progress) == 0)
        {
            dynamic_array<InstanceID, kMemManager> sceneObjects;
            sceneObjects.reserve(sceneObjectPositions.size());
            for (size_t position : sceneObjectPositions)
                sceneObjects.push_back(sceneIDs[position]);
            // This must come before the QueueLoadedObjectIDs call below: scene objects have to
            // leave for the awake queue before the rest is queued as assets.
            manager.MoveLoadedObjectsToQueue(sceneObjects.data(), sceneObjects.size(), m_AwakeQueue);
        }
        // Sorted again because reading the scene file may have added IDs. The list is not cleared
        // after the first use, so the earlier IDs are passed once more.
        std::sort(m_UploadIDs.begin(), m_UploadIDs.end());
        manager.QueueLoadedObjectIDs(m_IDQueue, m_UploadIDs.data(), m_UploadIDs.size());
        if (!m_ScenePath.empty())
            manager.CloseStreamUnlessExternal(sceneFile, true);
        manager.CloseStreamUnlessExternal(sharedAssetsFile, true);
    }

    // The operation can wait a long time for activation, so the list is freed here instead of with
    // the object.
    dynamic_array<InstanceID, kMemManager>().swap(m_UploadIDs);
    // Sets the exact value even if fewer objects were reported than the total foresaw.
    SetProgress(kLoadedProgress);
}

// ---- Main thread -----------------------------------------------------------------------

bool LoadSceneOperation::CanIntegrate(int remainingMilliseconds)
{
    // A refusal by the base class leaves the flag alone, so the extra call is counted only from
    // the first time the base class agrees.
    if (!LoadOperation::CanIntegrate(remainingMilliseconds))
        return false;
    // Before kPerformed the answer is true at once, which lets assets be integrated while reading
    // goes on. In kPerformed the first call sets the flag and returns false, and the next one gets
    // here and returns true.
    if (m_ActivationDelayed || GetState() != kPerformed)
        return true;
    m_ActivationDelayed = true;
    return false;
}

void LoadSceneOperation::IntegrateMainThread()
{
    RuntimeSceneManager& sceneManager = GetRuntimeSceneManager();
    // Pushed before anything is integrated, so that GetLoadingOrActiveScene answers with this
    // scene while its objects arrive. Each push here needs the PopLoadingScene below.
    sceneManager.PushLoadingScene(m_Record);
    LoadOperation::IntegrateMainThread();

    if (IsAdditive())
    {
        // An additive load destroys nothing, so its objects can enter the ID map at once. The
        // replacing path has to wait with this step.
        m_AwakeQueue.RegisterObjectsInIDMap();
        IntegrateScene();
    }
    else
    {
        ReplaceLoadedScenes();
        if (m_LoadMode == kSceneLoadFirstScene)
        {
            if (Object* physicsManager = GetManagerFromContext(kPhysicsManagerSlot))
                physicsManager->InitializeAfterLoad(kAwakeDefault);
        }
    }

    // The pop marks the record as loaded and makes it active if no scene is. Only then is the
    // pointer dropped, which tells the destructor that the record belongs to the manager for good.
    sceneManager.PopLoadingScene();
    m_Record = nullptr;
    m_AwakeQueue.Clear();
    SetProgress(1.0f);
}

// Shields the kept objects, destroys the old scenes, lifts the shield and wakes the new scene, in
// that order. UnloadAllScenes clears the active scene on the way, so the later PopLoadingScene can
// activate the new one.
void LoadSceneOperation::ReplaceLoadedScenes()
{
    RuntimeSceneManager& sceneManager = GetRuntimeSceneManager();
    CallHook(gReplaceHooks.hideOnScreenKeyboard);

    // Kept objects are shielded by hide flag 4 while the old scenes go; only
    // the flags of the objects themselves change, not their components'.
    InstanceIDSet kept;
    sceneManager.CollectKeptObjects(kept);
    dynamic_array<Object*, kMemTempAlloc> shielded;
    for (InstanceID id : kept)
    {
        // Objects that carry the flag already are left out of the list, or the loop that lifts the
        // shield would strip a flag that was not set here.
        Object* object = FindRegisteredObject(id);
        if (object == nullptr || (object->GetHideFlags() & kHideDontSave) != 0)
            continue;
        object->Object::SetHideFlags(object->GetHideFlags() | kHideDontSave);
        shielded.push_back(object);
    }
    // The audio module hears of the change once the kept objects are marked.
    CallHook(gReplaceHooks.afterSceneObjectsMarked);

    DestroyPreviousSceneObjects();

    // These pointers were held across the destruction above, so nothing in it may destroy a
    // shielded object.
    for (Object* object : shielded)
        object->Object::SetHideFlags(object->GetHideFlags() & ~kHideDontSave);

    // Registered only now: with the new objects in the ID map any earlier, CollectSceneGameObjects
    // would have found them and they would have been destroyed with the old scenes.
    m_AwakeQueue.RegisterObjectsInIDMap();
    IntegrateScene();
    // The per-level resets and the delayed calls due once a scene has loaded.
    CallHook(gReplaceHooks.resetEngineForSceneLoad);

    // The first scene sends no such message. A scene from an asset bundle has no build index, so
    // -1 is sent for it.
    if (m_LoadMode != kSceneLoadFirstScene)
    {
        MessageData data = MessageData::FromInt(m_Record->buildIndex);
        SendMessageToAllActiveGameObjects(kOnLevelWasLoaded, data);
    }
    // The record is still in the loading state here and becomes the active scene only after this
    // method returns; until then GetActiveOrLoadingScene finds it on the loading stack.
    GetGlobalEventCallbacks().didLoadScene.Invoke();
    CallHook(gReplaceHooks.didLoadScene);
    // New textures and renderers arrived: texture and level-of-detail values again.
    if (m_LoadMode == kSceneLoadReplace || m_LoadMode == kSceneLoadFirstScene)
    {
        if (QualitySettings* quality = GetQualitySettingsPtr())
            quality->ApplySettings();
    }
}

void LoadSceneOperation::DestroyPreviousSceneObjects()
{
    const uint64_t start = GetCurrentTicks();
    dynamic_array<InstanceID> ids;
    CollectSceneGameObjects(ids);
    // Roots first, so each hierarchy goes with its root.
    for (InstanceID id : ids)
    {
        // Each ID is looked up afresh because an earlier destruction may have taken the object
        // along. With child B and root A listed as {B, A}, B is passed over for having a parent,
        // and A then takes B with it.
        GameObject* gameObject = ObjectCast<GameObject>(FindRegisteredObject(id));
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
        if (gameObject != nullptr && (transform == nullptr || transform->GetParent() == nullptr))
            DestroyObjectChecked(gameObject);
    }
    // Takes what the first pass left, such as a child whose parent was not collected because of
    // its hide flag.
    for (InstanceID id : ids)
    {
        if (Object* object = FindRegisteredObject(id))
            DestroyObjectChecked(object);
    }
    // Records in the loading state survive this call, and the scene being activated is one of
    // them.
    GetRuntimeSceneManager().UnloadAllScenes();
    GetGlobalEventCallbacks().didUnloadScene.Invoke();
    // Nanoseconds divided by a million: 2,500,000 ns is printed as 2.500000 ms.
    PrintfConsole("UnloadTime: %f ms\n", static_cast<double>(TicksToNanoseconds(GetCurrentTicks() - start)) / 1.0e6);
}

void LoadSceneOperation::IntegrateScene()
{
    RuntimeSceneManager& sceneManager = GetRuntimeSceneManager();
    dynamic_array<LoadedSceneObject, kMemTempAlloc> objects;
    objects.reserve(m_AwakeQueue.GetCount());
    for (int bucket = 0; bucket < AwakeQueue::kBucketCount; ++bucket)
    {
        for (const AwakeQueue::Entry& entry : m_AwakeQueue.GetBucket(bucket))
            objects.push_back(LoadedSceneObject{entry.instanceID, entry.classID});
    }
    // Managers are settled before any object wakes. An additive scene only records its own and
    // leaves the active scene's installed, until SetActiveScene chooses it.
    sceneManager.AssignSceneManagers(*m_Record, objects.data(), objects.size());
    if (!IsAdditive())
        sceneManager.InstallSceneManagers(*m_Record);

    GlobalEventCallbacks& callbacks = GetGlobalEventCallbacks();
    // Both callbacks get the same queue, so it has to keep its entries until IntegrateMainThread
    // clears it.
    callbacks.beforeSceneAwake.Invoke(m_Record->handle, m_AwakeQueue, m_LoadMode);
    m_AwakeQueue.InitializeSortedByID();
    callbacks.afterSceneAwake.Invoke(m_Record->handle, m_AwakeQueue, m_LoadMode);
}

// ---- Scene-loading services ----------------------------------------------------------------

namespace
{
// Holds no state: the build settings are fetched anew on each query, so the answers change as soon
// as they are loaded.
class BuildSceneLoadingServices final : public SceneLoadingServices
{
public:
    PreloadManagerOperation* CreateLoadSceneOperation(SceneRecord& record, const char* sceneFile, int loadMode,
                                                      bool mustCompleteNextFrame) override
    {
        return VELMO_NEW(LoadSceneOperation, kMemManager)(record, sceneFile, loadMode, mustCompleteNextFrame, kMemManager);
    }
    // The build settings' scene list; empty while they are not loaded.
    int GetBuildSceneCount() override
    {
        BuildSettings* settings = GetBuildSettingsPtr();
        return settings != nullptr ? settings->GetSceneCount() : 0;
    }
    core_string GetBuildScenePath(int index) override
    {
        BuildSettings* settings = GetBuildSettingsPtr();
        return settings != nullptr ? settings->GetScenePath(index) : core_string();
    }
    core_string GetBuildSceneFile(int index) override
    {
        BuildSettings* settings = GetBuildSettingsPtr();
        return settings != nullptr ? settings->GetLevelFileName(index) : core_string();
    }
    // ResolveScenePath reads -1 as "not in the build settings", so missing settings and an unknown
    // name end in the same error.
    int GetBuildSceneIndexByName(const char* name) override
    {
        BuildSettings* settings = GetBuildSettingsPtr();
        return settings != nullptr ? settings->GetSceneBuildIndex(name) : -1;
    }
    core_string FindAssetBundleScenePath(const char* sceneName) override { return GetAssetBundleManager().GetScenePath(sceneName); }
    bool CanOpenFile(const char* path) override
    {
        // Tests the path as the persistent manager remaps it, so the answer concerns the file that
        // would really be opened.
        PersistentManager* manager = GetPersistentManagerPtr();
        return path != nullptr && manager != nullptr && FileExists(manager->RemapPath(path).c_str());
    }
};

BuildSceneLoadingServices gBuildSceneLoadingServices;
}

SceneLoadingServices& GetBuildSceneLoadingServices()
{
    return gBuildSceneLoadingServices;
}
