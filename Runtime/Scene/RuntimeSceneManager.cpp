/*
 * Owns the list of scene records and takes each scene from creation through loading to unloading.
 * LoadScene lists a record and queues an operation for it; when that operation activates, it
 * pushes the record on the loading stack, lets AssignSceneManagers pick the scene's managers from
 * the loaded objects, and pops it as loaded. One loaded scene at a time is active, and
 * SetActiveScene puts its managers into the global manager context. Records also hold the scene's
 * root transforms, while objects kept across loads are remembered separately by instance ID. The
 * free functions at the end work on a single process-wide manager.
 */
#include "Runtime/Scene/RuntimeSceneManager.h"

#include <algorithm>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Borrowed: setting another service just replaces the pointer, and nothing here deletes it. While
// it is null, LoadScene fails with an error.
SceneLoadingServices* gLoadingServices = nullptr;
RuntimeSceneManager* gSceneManager = nullptr;

// kSceneLoadFirstScene is not among them, so the first scene load does not queue an unload of
// unused assets.
bool IsReplacingLoad(int loadMode)
{
    return loadMode == kSceneLoadReplace || loadMode == kSceneLoadReplaceOther;
}

void CreateRuntimeSceneManagerStatic(void*)
{
    CreateRuntimeSceneManager();
}

void DestroyRuntimeSceneManagerStatic(void*)
{
    DestroyRuntimeSceneManager();
}

// Exists for its side effect: the comma expression registers the two functions during static
// initialization and then yields 0.
const int s_SceneManagerStatics =
    (RegisterStaticInitCleanup(&CreateRuntimeSceneManagerStatic, &DestroyRuntimeSceneManagerStatic, 0), 0);
}

void SetSceneLoadingServices(SceneLoadingServices* services)
{
    gLoadingServices = services;
}

SceneLoadingServices* GetSceneLoadingServices()
{
    return gLoadingServices;
}

namespace
{
// Every scene's per-scene managers are roots of the unused-asset collection.
void MarkSceneManagersAsRoots(GarbageCollectorMarker& marker)
{
    // The callback is a plain function with no context, so it has to fetch the manager itself.
    RuntimeSceneManager* manager = GetRuntimeSceneManagerPtr();
    if (manager == nullptr)
        return;
    dynamic_array<InstanceID, kMemTempAlloc> ids;
    manager->CollectSceneManagerIDs(ids);
    for (InstanceID id : ids)
        marker.MarkRootReachable(id);
}
}

RuntimeSceneManager::RuntimeSceneManager()
{
    // From here on transform code reaches its scenes through this manager; the destructor
    // withdraws it again.
    SetTransformSceneServices(this);
    CallbackArray<void(GarbageCollectorMarker&)>& roots = GetGlobalEventCallbacks().collectUnusedAssetRoots;
    // The check keeps the function from being registered twice, which would mark the same roots
    // twice.
    if (!roots.IsRegistered(&MarkSceneManagersAsRoots))
        roots.Register(&MarkSceneManagersAsRoots);
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    GetGlobalEventCallbacks().collectUnusedAssetRoots.Unregister(&MarkSceneManagersAsRoots);
    // Withdrawn only if still ours, so services set by someone else in the meantime stay in place.
    if (GetTransformSceneServices() == this)
        SetTransformSceneServices(nullptr);
    // Frees the records only; the manager objects their IDs name are not destroyed here.
    // FreeRecord leaves m_Scenes alone, which is why it can be called while walking the list.
    for (SceneRecord* record : m_Scenes)
        FreeRecord(record);
    m_Scenes.clear();
    m_LoadingStack.clear();
    m_ActiveScene = nullptr;
}

// ---- Records -------------------------------------------------------------------------

SceneRecord* RuntimeSceneManager::MakeRecord(const char* path, const char* sharedAssetsFile, const Hash128& identifier,
                                             int buildIndex)
{
    // The new record is not in m_Scenes yet; the caller adds it.
    SceneRecord* record = VELMO_NEW(SceneRecord, kMemSceneManager)();
    record->handle = GetNextRuntimeInstanceID();
    record->path = path != nullptr ? path : "";
    // "Assets/Levels/Intro.unity" gives the name "Intro". A load by name replaces it later with
    // the text the caller passed.
    record->name = DeletePathNameExtension(GetLastPathNameComponent(record->path));
    record->sharedAssetsFile = sharedAssetsFile != nullptr ? sharedAssetsFile : "";
    record->identifier = identifier;
    record->buildIndex = buildIndex;
    record->loadState = SceneRecord::kNotLoaded;
    return record;
}

// Clears the manager's other references to the record, but not its entry in m_Scenes: each caller
// has to remove that itself, or the list keeps a dangling pointer.
void RuntimeSceneManager::FreeRecord(SceneRecord* record)
{
    if (record == nullptr)
        return;
    if (m_ActiveScene == record)
        m_ActiveScene = nullptr;
    m_LoadingStack.erase(std::remove(m_LoadingStack.begin(), m_LoadingStack.end(), record), m_LoadingStack.end());
    // Transforms are linked into a list that lives inside the record, so they must be unlinked
    // before the memory goes.
    RemoveAllRootTransforms(*record);
    VELMO_DELETE(record, kMemSceneManager);
}

// Compares pointers without reading through them, so it can be asked about a record that may
// already be freed. Returns -1 if the record is not listed.
int RuntimeSceneManager::IndexOf(const SceneRecord* record) const
{
    auto found = std::find(m_Scenes.begin(), m_Scenes.end(), record);
    return found != m_Scenes.end() ? static_cast<int>(found - m_Scenes.begin()) : -1;
}

void RuntimeSceneManager::RemoveFromList(SceneRecord* record)
{
    m_Scenes.erase(std::remove(m_Scenes.begin(), m_Scenes.end(), record), m_Scenes.end());
}

SceneRecord* RuntimeSceneManager::FindSceneByHandle(int handle) const
{
    for (SceneRecord* record : m_Scenes)
    {
        if (record->handle == handle)
            return record;
    }
    return nullptr;
}

// ---- Loading -----------------------------------------------------------------------------

PreloadManagerOperation* RuntimeSceneManager::LoadScene(const char* path, const char* sceneFile,
                                                        const char* sharedAssetsFile, const Hash128& identifier,
                                                        int buildIndex, int loadMode, bool mustCompleteNextFrame,
                                                        SceneRecord** outRecord)
{
    // Cleared first, so the caller finds null on each failure path.
    if (outRecord != nullptr)
        *outRecord = nullptr;
    if (gLoadingServices == nullptr)
    {
        core_string message = FormatString("LoadScene: no scene-loading operation is available; '%s' is not loaded.",
                                           path != nullptr ? path : "");
        ErrorString(message.c_str());
        return nullptr;
    }

    SceneRecord* record = MakeRecord(path, sharedAssetsFile, identifier, buildIndex);
    // Listed before the operation exists, so a failed creation has to undo both steps: remove the
    // entry, then free the record.
    m_Scenes.push_back(record);
    PreloadManagerOperation* operation =
        gLoadingServices->CreateLoadSceneOperation(*record, sceneFile != nullptr ? sceneFile : "", loadMode, mustCompleteNextFrame);
    if (operation == nullptr)
    {
        RemoveFromList(record);
        FreeRecord(record);
        return nullptr;
    }
    // Set before the operation is queued, because RemoveLoadingScene and UnloadAllScenes recognise
    // a pending load by this state.
    record->loadState = SceneRecord::kLoading;
    GetPreloadManager().Enqueue(operation);
    // Queued after the load itself, so that the assets of the replaced scenes are collected once
    // they are no longer used. Nobody waits for this second operation, hence its reference is
    // released at once.
    if (IsReplacingLoad(loadMode))
        ReleaseAsyncOperation(QueueUnloadUnusedAssets(true));
    if (outRecord != nullptr)
        *outRecord = record;
    return operation;
}

// True means that the load was queued and run to its end. Errors in the scene's files are logged
// by the operation and do not change the result.
bool RuntimeSceneManager::LoadSceneSynchronously(const char* path, const char* sceneFile, const char* sharedAssetsFile,
                                                 const Hash128& identifier, int buildIndex, int loadMode)
{
    PreloadManagerOperation* operation =
        LoadScene(path, sceneFile, sharedAssetsFile, identifier, buildIndex, loadMode, true, nullptr);
    if (operation == nullptr)
        return false;
    // Finishes everything in the preload queue, including loads queued earlier by others. The
    // operation is released only afterwards, since it has to live until it is done.
    GetPreloadManager().CompleteAll();
    ReleaseAsyncOperation(operation);
    return true;
}

// An index of -1 means a lookup by name, first among the loaded bundles and then in the build
// settings; any other value is taken as a build index and the name serves only for the error text.
// With five scenes in the build, index 3 yields outBuildIndex 3 and "sharedassets3.assets".
bool RuntimeSceneManager::ResolveScenePath(const char* nameOrPath, int buildIndex, core_string& outPath,
                                           core_string& outSceneFile, core_string& outSharedAssetsFile, int& outBuildIndex)
{
    const char* text = nameOrPath != nullptr ? nameOrPath : "";
    outPath.clear();
    outSceneFile.clear();
    outSharedAssetsFile.clear();
    outBuildIndex = -1;
    SceneLoadingServices* services = gLoadingServices;

    if (buildIndex == -1)
    {
        if (services != nullptr)
        {
            core_string bundlePath = services->FindAssetBundleScenePath(text);
            // A bundle path that cannot be opened is passed over, and the name is then looked up
            // in the build settings.
            if (!bundlePath.empty() && services->CanOpenFile(bundlePath.c_str()))
            {
                // The build index stays -1 for a bundle scene, and its shared assets are named
                // after the bundle path instead of a number.
                outPath = bundlePath;
                outSceneFile = bundlePath;
                outSharedAssetsFile = bundlePath + ".sharedAssets";
                return true;
            }
            outBuildIndex = services->GetBuildSceneIndexByName(text);
        }
    }
    else
    {
        const int count = services != nullptr ? services->GetBuildSceneCount() : 0;
        // An index past the end fails without a message. With no services the count is 0, so each
        // non-negative index ends here.
        if (buildIndex >= count)
            return false;
        // A negative index other than -1 names no scene: the error below.
        if (buildIndex >= 0)
            outBuildIndex = buildIndex;
    }
    if (outBuildIndex >= 0 && services != nullptr)
    {
        outPath = services->GetBuildScenePath(outBuildIndex);
        outSceneFile = services->GetBuildSceneFile(outBuildIndex);
    }

    // The strings are filled only for a build index of 0 or more, so past this check the number in
    // the shared-assets name is never negative.
    if (outPath.empty() && outSceneFile.empty())
    {
        core_string message = FormatString(
            "Scene '%s' (%d) couldn't be loaded because it has not been added to the build settings or the AssetBundle "
            "has not been loaded.\nTo add a scene to the build settings use the menu File->Build Settings...",
            text, buildIndex);
        ErrorString(message.c_str());
        return false;
    }
    outSharedAssetsFile = FormatString("sharedassets%d.assets", outBuildIndex);
    return true;
}

// ---- Scenes -------------------------------------------------------------------------------

SceneRecord* RuntimeSceneManager::CreateEmptyScene()
{
    SceneRecord* record = MakeRecord("", "", Hash128(), -1);
    m_Scenes.push_back(record);
    // With no loaded objects to choose from, this creates a default manager for each slot that has
    // a class.
    AssignSceneManagers(*record, nullptr, 0);
    // The scene must be marked as loaded before CreateAndActivateEmptyScene can activate it, since
    // SetActiveScene refuses other states.
    record->loadState = SceneRecord::kLoaded;
    return record;
}

SceneRecord* RuntimeSceneManager::CreateAndActivateEmptyScene()
{
    SceneRecord* record = CreateEmptyScene();
    SetActiveScene(record);
    return record;
}

bool RuntimeSceneManager::SetActiveScene(SceneRecord* record)
{
    // False means that nothing changed, also when the scene is already active; no event is sent
    // then.
    if (record == nullptr || record->loadState != SceneRecord::kLoaded || record == m_ActiveScene)
        return false;
    SceneRecord* previous = m_ActiveScene;
    m_ActiveScene = record;
    InstallSceneManagers(*record);
    // Sent after the pointer and the managers are switched, so listeners already see the new
    // scene. Handle 0 stands for no previous scene.
    GetGlobalEventCallbacks().activeSceneChanged.Invoke(previous != nullptr ? previous->handle : 0, record->handle);
    return true;
}

void RuntimeSceneManager::InstallSceneManagers(SceneRecord& record)
{
    for (int i = 0; i < SceneRecord::kManagerCount; ++i)
    {
        // An ID that no longer resolves leaves whatever manager the context already has in that
        // slot.
        if (Object* manager = DereferenceInstanceID(record.managers[i]))
            SetManagerInContext(SceneRecord::kFirstManagerSlot + i, manager);
    }
}

// The manager context is not updated here; it changes only when InstallSceneManagers runs for
// another scene. IDs are zeroed so that a later pass does not take them for live managers.
void RuntimeSceneManager::DestroySceneManagers(SceneRecord& record)
{
    for (InstanceID& id : record.managers)
    {
        if (Object* manager = DereferenceInstanceID(id))
            DestroyObjectChecked(manager);
        id = 0;
    }
}

// Does the work as well as the check: true means that the contents are gone and the record may be
// freed. A scene that is not loaded has nothing to destroy and passes at once, while one still
// loading is refused because its operation holds the record.
bool RuntimeSceneManager::CanUnloadAndDestroyContents(SceneRecord& record)
{
    if (IndexOf(&record) < 0)
        return false;
    if (record.loadState == SceneRecord::kNotLoaded)
        return true;
    if (record.loadState == SceneRecord::kLoading)
        return false;

    // At least one other loaded scene must remain; one that is still loading does not count.
    SceneRecord* otherLoaded = nullptr;
    for (SceneRecord* other : m_Scenes)
    {
        if (other != &record && other->loadState == SceneRecord::kLoaded)
        {
            otherLoaded = other;
            break;
        }
    }
    if (otherLoaded == nullptr)
    {
        core_string message = FormatString(
            "Unloading the last scene %s(build index: %d), is not supported. Please use "
            "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
            record.path.c_str(), record.buildIndex);
        WarningString(message.c_str());
        return false;
    }
    // Switched before the destruction, so the context no longer points at the managers destroyed
    // below.
    if (m_ActiveScene == &record)
        SetActiveScene(otherLoaded);

    // The first root is fetched again on each turn, because destroying one object can change the
    // list in ways an iterator would not survive.
    while (Transform* root = record.roots.GetFirst())
    {
        // Saved beforehand, as the root may be gone after the call below.
        const InstanceID rootID = root->GetInstanceID();
        if (GameObject* gameObject = root->GetGameObjectPtr())
            DestroyObjectChecked(gameObject);
        // A refused destruction leaves the root in place: it leaves the scene
        // instead, or this loop would never end.
        if (FindObjectInMap(rootID) == root && root->GetScene() == &record)
            TransformRootList::Unlink(*root);
    }

    // Listeners run after the roots are gone but while the record is still listed, marked as
    // loaded and in possession of its managers.
    GetGlobalEventCallbacks().sceneUnloaded.Invoke(record.handle);
    DestroySceneManagers(record);
    record.loadState = SceneRecord::kNotLoaded;
    return true;
}

// After a result of true the record is freed, and the caller's pointer must not be used again.
bool RuntimeSceneManager::UnloadScene(SceneRecord* record)
{
    if (record == nullptr || !CanUnloadAndDestroyContents(*record))
        return false;
    RemoveFromList(record);
    FreeRecord(record);
    return true;
}

void RuntimeSceneManager::UnloadAllScenes()
{
    // The list is copied: callbacks may ask the manager about scenes.
    dynamic_array<SceneRecord*, kMemTempAlloc> scenes(m_Scenes.begin(), m_Scenes.end());
    // Each loaded scene is announced before any record is freed, so a listener can still look up
    // the others.
    for (SceneRecord* record : scenes)
    {
        if (record->loadState == SceneRecord::kLoaded)
            GetGlobalEventCallbacks().sceneUnloaded.Invoke(record->handle);
    }

    dynamic_array<SceneRecord*, kMemDynamicArray> kept;
    for (SceneRecord* record : scenes)
    {
        // Pending loads keep their records, because their operations still point at them. The
        // scene that is replacing the others is in this state too.
        if (record->loadState == SceneRecord::kLoading)
        {
            kept.push_back(record);
            continue;
        }
        if (record->loadState == SceneRecord::kLoaded)
            DestroySceneManagers(*record);
        FreeRecord(record);
    }
    m_Scenes.swap(kept);
    // With no active scene left, PopLoadingScene makes the incoming scene the active one.
    m_ActiveScene = nullptr;
}

void RuntimeSceneManager::RemoveLoadingScene(SceneRecord* record)
{
    // The list is checked before the state is read, since the caller may hold a record that is
    // already freed. A scene that has finished loading is left alone.
    if (record == nullptr || IndexOf(record) < 0 || record->loadState != SceneRecord::kLoading)
        return;
    RemoveFromList(record);
    FreeRecord(record);
}

// Drops the records, the loading stack and the kept objects without announcing an unload or
// destroying manager objects. The swaps also give the arrays' memory back, and the manager itself
// stays usable.
void RuntimeSceneManager::ReleaseAllScenes()
{
    for (SceneRecord* record : m_Scenes)
        FreeRecord(record);
    dynamic_array<SceneRecord*, kMemDynamicArray>().swap(m_Scenes);
    dynamic_array<SceneRecord*, kMemDynamicArray>().swap(m_LoadingStack);
    dynamic_array<InstanceID, kMemSceneManager>().swap(m_KeptObjects);
    m_ActiveScene = nullptr;
}

// ---- Integration -------------------------------------------------------------------------

void RuntimeSceneManager::PushLoadingScene(SceneRecord* record)
{
    // A stack, so that one activation may start inside another; the innermost scene is at the
    // back.
    if (record != nullptr)
        m_LoadingStack.push_back(record);
}

void RuntimeSceneManager::PopLoadingScene()
{
    if (m_LoadingStack.empty())
        return;
    SceneRecord* record = m_LoadingStack.back();
    m_LoadingStack.pop_back();
    // Must come before the call below, since SetActiveScene turns down a scene that is not loaded.
    // After an additive load the active scene stays as it was.
    record->loadState = SceneRecord::kLoaded;
    if (m_ActiveScene == nullptr)
        SetActiveScene(record);
}

// Works in two passes: the first adopts managers that came with the scene, the second creates
// defaults for slots still empty. Earlier IDs are zeroed first without destroying their objects,
// so a scene that already has managers would lose track of them.
void RuntimeSceneManager::AssignSceneManagers(SceneRecord& record, const LoadedSceneObject* objects, size_t count)
{
    const ManagerContext& context = GetManagerContext();
    for (InstanceID& id : record.managers)
        id = 0;

    for (int i = 0; i < SceneRecord::kManagerCount; ++i)
    {
        const int slot = SceneRecord::kFirstManagerSlot + i;
        const ClassID classID = context.classIDs[slot];
        if (classID == kNoClassID)
            continue;
        for (size_t j = 0; j < count; ++j)
        {
            // The class must match exactly; an object of a derived class is not taken.
            if (objects[j].classID != classID)
                continue;
            // The first object that resolves wins. If two of the same class were loaded, the
            // second is reported and left out; if the first no longer resolves, the second takes
            // its place.
            if (record.managers[i] != 0 && DereferenceInstanceID(record.managers[i]) != nullptr)
            {
                core_string message = FormatString("Multiple managers are loaded of type: %s", GetManagerContextSlotClassName(slot));
                ErrorString(message.c_str());
                continue;
            }
            const InstanceID id = objects[j].instanceID;
            // An object that is not a LevelGameManager leaves the slot at 0, and the second pass
            // then fills it with a default.
            record.managers[i] = ObjectCast<LevelGameManager>(DereferenceInstanceID(id)) != nullptr ? id : 0;
        }
    }

    for (int i = 0; i < SceneRecord::kManagerCount; ++i)
    {
        const ClassID classID = context.classIDs[SceneRecord::kFirstManagerSlot + i];
        if (classID == kNoClassID || DereferenceInstanceID(record.managers[i]) != nullptr)
            continue;
        Object* manager = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        // The slot stays at 0, which InstallSceneManagers skips.
        if (manager == nullptr)
            continue;
        // Nothing was read from a file, so the defaults have to be set before the manager is
        // initialized as if it had been loaded.
        manager->ResetToDefaults();
        manager->InitializeAfterLoad(kAwakeDefault);
        manager->SetName(GetClassNameByID(classID));
        record.managers[i] = manager->GetInstanceID();
    }
}

// ---- Kept objects -------------------------------------------------------------------------

bool RuntimeSceneManager::DontDestroyOnLoad(Object* object)
{
    // A component stands for its game object. A game object without a transform is accepted, as it
    // cannot have a parent.
    GameObject* target = nullptr;
    if (Component* component = ObjectCast<Component>(object))
        target = component->GetGameObjectPtr();
    else
        target = ObjectCast<GameObject>(object);
    Transform* transform = target != nullptr ? target->GetTransformComponent() : nullptr;
    if (target == nullptr || (transform != nullptr && transform->GetParent() != nullptr))
    {
        WarningString("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects.");
        return false;
    }
    // Stored as an ID, so an object destroyed later is noticed when it no longer resolves. Calling
    // this twice adds the ID twice, which does no harm because CollectKeptObjects gathers into a
    // set.
    m_KeptObjects.push_back(target->GetInstanceID());
    // Out of its scene's root list, the object is no longer reached when that scene alone is
    // unloaded.
    if (transform != nullptr)
        TransformRootList::Unlink(*transform);
    return true;
}

void RuntimeSceneManager::CollectKeptObjects(InstanceIDSet& out)
{
    out.clear();
    // The index advances only past live entries. With {5, 8, 9} and 8 destroyed, 9 moves to index
    // 1 and is checked there next, leaving {5, 9}. The order of the list is therefore not kept.
    for (size_t i = 0; i < m_KeptObjects.size();)
    {
        if (Object* object = DereferenceInstanceID(m_KeptObjects[i]))
        {
            CollectReferencedIDs(object, out);
            ++i;
            continue;
        }
        m_KeptObjects[i] = m_KeptObjects.back();
        m_KeptObjects.pop_back();
    }
}

// ---- Root transforms -----------------------------------------------------------------------

SceneRecord* RuntimeSceneManager::GetActiveOrLoadingScene()
{
    // While scene B is added to active scene A, this returns A and GetLoadingOrActiveScene returns
    // B. They agree on B during a replacing load, once the old scenes are gone.
    if (m_ActiveScene != nullptr)
        return m_ActiveScene;
    return m_LoadingStack.empty() ? nullptr : m_LoadingStack.back();
}

SceneRecord* RuntimeSceneManager::GetLoadingOrActiveScene()
{
    return m_LoadingStack.empty() ? m_ActiveScene : m_LoadingStack.back();
}

TransformRootList* RuntimeSceneManager::GetRootList(SceneRecord* record)
{
    return record != nullptr ? &record->roots : nullptr;
}

void RuntimeSceneManager::RemoveAllRootTransforms(SceneRecord& record)
{
    record.roots.UnlinkAll();
}

void RuntimeSceneManager::CollectSceneManagerIDs(dynamic_array<InstanceID, kMemTempAlloc>& out) const
{
    // Covers the scenes that are not active too; their managers are not in the context, yet must
    // survive a collection.
    for (const SceneRecord* record : m_Scenes)
    {
        for (InstanceID id : record->managers)
        {
            if (id != 0)
                out.push_back(id);
        }
    }
}

// ---- Process-wide instance and script entry points -------------------------------------------

RuntimeSceneManager* GetRuntimeSceneManagerPtr()
{
    return gSceneManager;
}

RuntimeSceneManager& GetRuntimeSceneManager()
{
    // Not checked for null: valid only between CreateRuntimeSceneManager and
    // DestroyRuntimeSceneManager. Code that may run outside that span uses the pointer form.
    return *gSceneManager;
}

void CreateRuntimeSceneManager()
{
    // A repeated call keeps the existing manager and its scenes.
    if (gSceneManager == nullptr)
        gSceneManager = VELMO_NEW(RuntimeSceneManager, kMemSceneManager)();
}

void DestroyRuntimeSceneManager()
{
    VELMO_DELETE(gSceneManager, kMemSceneManager);
    // Cleared after the delete, so the getters still return the manager while its destructor runs.
    gSceneManager = nullptr;
}

int GetActiveSceneHandle()
{
    // While a replacing load is waking its scene, this already gives the new scene's handle. The
    // result is 0 if there is no scene at all.
    SceneRecord* record = gSceneManager != nullptr ? gSceneManager->GetActiveOrLoadingScene() : nullptr;
    return record != nullptr ? record->handle : 0;
}

AsyncOperation* LoadSceneAsyncNameIndexInternal(const char* sceneName, int buildIndex, bool additive,
                                                bool mustCompleteNextFrame)
{
    if (gSceneManager == nullptr)
        return nullptr;
    core_string path, sceneFile, sharedAssetsFile;
    int resolvedIndex = -1;
    if (!gSceneManager->ResolveScenePath(sceneName, buildIndex, path, sceneFile, sharedAssetsFile, resolvedIndex))
        return nullptr;
    SceneRecord* record = nullptr;
    PreloadManagerOperation* operation =
        gSceneManager->LoadScene(path.c_str(), sceneFile.c_str(), sharedAssetsFile.c_str(), Hash128(), resolvedIndex,
                                 additive ? kSceneLoadAdditive : kSceneLoadReplace, mustCompleteNextFrame, &record);
    // The queued operation's Perform does not read the record, so it can still be renamed here. A
    // load by index keeps the name taken from the path.
    if (record != nullptr && buildIndex == -1 && sceneName != nullptr)
        record->name = sceneName;
    return operation;
}

int GetSceneBuildIndex(int handle)
{
    SceneRecord* record = gSceneManager != nullptr ? gSceneManager->FindSceneByHandle(handle) : nullptr;
    // -1 covers both an unknown handle and a scene without a build index, such as an empty or a
    // bundle scene.
    return record != nullptr ? record->buildIndex : -1;
}
