/*
 * Connects script calls for the screen, scenes, resources, asynchronous operations, asset bundles
 * and quality settings to the engine's native services. The functions are listed in kBindings,
 * which RegisterApplicationServiceBindings hands over as one table. Operations reach script
 * through NewOperationHandle, which stores the native pointer in the handle's slot. The operation
 * calls read it back from there, and AsyncOperation_InternalDestroy empties the slot and releases
 * the operation. The asset bundle calls use the same slot and narrow the pointer to the kind they
 * need. A missing manager or operation yields zero, false or null, or makes a setter do nothing.
 */
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <algorithm>

#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"
#include "Runtime/AssetBundles/AssetBundleRequest.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/ScriptHost/ScriptComponentQueries.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// --- VelmoEngine.Screen (0 without a screen manager)

int32_t Screen_GetWidth()
{
    // The manager is looked up on each call and never kept, so a manager that appears or goes away
    // between two calls is noticed.
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t Screen_GetHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}

float Screen_GetDpi()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetDPI() : 0.0f;
}

int32_t Screen_GetOrientation()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetScreenOrientation() : 0;
}

// --- VelmoEngine.SceneManagement

void SceneManager_GetActiveScene(int32_t* scene)
{
    *scene = GetActiveSceneHandle();
}

ScriptingObject* SceneManager_LoadSceneAsyncNameIndexInternal(ScriptingObject* sceneName, int32_t buildIndex, ScriptingBool additive,
                                                              ScriptingBool mustCompleteNextFrame)
{
    // The copy lives until the function returns, which keeps c_str() valid during the load call. A
    // null scene name is still passed on as a null pointer, so the callee can tell a missing name
    // from a given one and has buildIndex to go by.
    const core_string name = ManagedStringArg{sceneName}.ToStringCopy();
    AsyncOperation* operation = LoadSceneAsyncNameIndexInternal(sceneName != nullptr ? name.c_str() : nullptr, buildIndex, additive != 0, mustCompleteNextFrame != 0);
    // From here the handle owns the operation. If no handle can be made, NewOperationHandle has
    // already released it, so nothing is left to clean up here.
    return operation != nullptr ? NewOperationHandle("AsyncOperation", operation) : nullptr;
}

int32_t Scene_GetBuildIndexInternal(int32_t handle)
{
    // A scene crosses as a plain integer, like the one SceneManager_GetActiveScene writes, so
    // there is no script object to check for null.
    return GetSceneBuildIndex(handle);
}

// --- VelmoEngine.Resources

struct ResourceSearch
{
    // One search request, passed through FindResourceByPath as user data. Both type and klass
    // describe the wanted type: klass is compared with the class of a wrapper, while type goes
    // into the component query. The result starts as null and is filled by MatchResource, so it
    // stays null when nothing fits.
    ScriptingObject* type;
    ScriptingClass* klass;
    ScriptingObject* result;
};

// The resource itself when its script class fits, else a fitting component
// of a game-object resource.
Object* MatchResource(Object& candidate, void* userData)
{
    ResourceSearch& search = *static_cast<ResourceSearch*>(userData);
    ScriptingObject* wrapper = GetManagedWrapper(&candidate);
    // A candidate without a wrapper is not rejected here, because it may still be a game object
    // that carries a fitting component.
    if (wrapper != nullptr && scripting::ClassIsSubclassOf(scripting::GetObjectClass(wrapper), search.klass))
    {
        search.result = wrapper;
        return &candidate;
    }
    GameObject* gameObject = ObjectCast<GameObject>(&candidate);
    if (gameObject == nullptr)
        return nullptr;
    // When script asks for a component type and the candidate is a game object, the two answers
    // differ: result becomes the component's script object, while the return value is the game
    // object that was matched.
    ComponentQuery query;
    query.gameObject = gameObject;
    query.type = search.type;
    search.result = FindComponentsForScript(query);
    return search.result != nullptr ? &candidate : nullptr;
}

ScriptingObject* Resources_Load(ScriptingObject* path, ScriptingObject* type)
{
    // The class is resolved before the path is touched, so an unusable type raises an exception
    // and no search is started.
    ScriptingClass* klass = scripting::GetClassFromTypeObject(type);
    if (klass == nullptr)
    {
        RaiseNullReferenceException("(null)");
        return nullptr;
    }
    scripting::ManagedStringUTF8 resourcePath(path);
    // Resource paths are looked up with forward slashes, so UI\Icons becomes UI/Icons. The swap
    // works byte by byte in place, which is sound for UTF-8 because a backslash byte is never part
    // of a longer character.
    std::replace(resourcePath.data(), resourcePath.data() + resourcePath.size(), '\\', '/');
    ResourceSearch search = {type, klass, nullptr};
    FindResourceByPath(resourcePath.c_str(), &MatchResource, &search);
    // A loaded procedural material is generated before the script sees it.
    LoadingHooks& hooks = GetLoadingHooks();
    // Blocks the calling thread until the hook reports no more work, with a short sleep between
    // passes. Both hooks must be set, otherwise the loop is skipped. They are tested again on each
    // pass, and the wait also happens when the search found nothing.
    while (hooks.proceduralMaterialsHaveWork != nullptr && hooks.updateProceduralMaterials != nullptr &&
           hooks.proceduralMaterialsHaveWork())
    {
        hooks.updateProceduralMaterials(false);
        Thread::Sleep(0.001);
    }
    return search.result;
}

// --- VelmoEngine.AsyncOperation

// Runs on the finaliser thread: a handle never filled (an operation made by
// script) has nothing to release, and nothing may raise there.
void AsyncOperation_InternalDestroy(ScriptingObject* self)
{
    if (self == nullptr)
        return;
    // The pointer is taken out and the slot cleared before the release, so the handle never refers
    // to an operation that has been given up. A second call finds null and does nothing.
    AsyncOperation* operation = static_cast<AsyncOperation*>(*HandleSlot(self));
    *HandleSlot(self) = nullptr;
    if (operation != nullptr)
        ReleaseAsyncOperation(operation);
}

ScriptingBool AsyncOperation_GetIsDone(ScriptingObject* self)
{
    AsyncOperation* operation = GetRef<AsyncOperation>(self);
    // A handle without an operation reads as not done, so a script polling it keeps seeing false.
    return operation != nullptr && operation->IsDone();
}

float AsyncOperation_GetProgress(ScriptingObject* self)
{
    AsyncOperation* operation = GetRef<AsyncOperation>(self);
    return operation != nullptr ? operation->GetProgress() : 0.0f;
}

int32_t AsyncOperation_GetPriority(ScriptingObject* self)
{
    AsyncOperation* operation = GetRef<AsyncOperation>(self);
    return operation != nullptr ? operation->GetPriority() : 0;
}

void AsyncOperation_SetPriority(ScriptingObject* self, int32_t priority)
{
    AsyncOperation* operation = GetRef<AsyncOperation>(self);
    if (operation == nullptr)
        return;
    // Negative values are logged and then raised to zero instead of being refused: -5 still sets
    // the priority, to 0. The handle was checked first, so an empty one logs nothing here.
    if (priority < 0)
    {
        ErrorString("Priority can't be set to negative value");
        priority = 0;
    }
    operation->SetPriority(priority);
}

ScriptingBool AsyncOperation_GetAllowSceneActivation(ScriptingObject* self)
{
    AsyncOperation* operation = GetRef<AsyncOperation>(self);
    return operation != nullptr && operation->GetAllowSceneActivation();
}

void AsyncOperation_SetAllowSceneActivation(ScriptingObject* self, ScriptingBool allow)
{
    if (AsyncOperation* operation = GetRef<AsyncOperation>(self))
        operation->SetAllowSceneActivation(allow != 0);
}

// --- VelmoEngine.AssetBundleCreateRequest and AssetBundleRequest

// The operation of a handle made for another kind answers nothing.
template<class Operation>
Operation* GetOperation(ScriptingObject* self)
{
    // The slot holds an untyped pointer that was stored as an AsyncOperation, so it has to be read
    // back as exactly that type before the checked cast to the derived one. Reading it directly as
    // Operation would skip the check and could misread the object.
    return dynamic_cast<Operation*>(GetRef<AsyncOperation>(self));
}

ScriptingObject* AssetBundleCreateRequest_GetAssetBundle(ScriptingObject* self)
{
    const AssetBundleLoadFromAsyncOperation* operation = GetOperation<AssetBundleLoadFromAsyncOperation>(self);
    // The operation gives the bundle as an instance ID, not a pointer, so the script object is
    // found through the ID.
    return operation != nullptr ? GetManagedWrapperFromInstanceID(operation->GetResultBundle()) : nullptr;
}

void AssetBundleCreateRequest_DisableCompatibilityChecks(ScriptingObject* self)
{
    if (AssetBundleLoadFromAsyncOperation* operation = GetOperation<AssetBundleLoadFromAsyncOperation>(self))
        operation->SetCompatibilityChecks(false);
}

ScriptingObject* AssetBundleRequest_GetAsset(ScriptingObject* self)
{
    const AssetBundleRequest* request = GetOperation<AssetBundleRequest>(self);
    if (request == nullptr)
        return nullptr;
    // The request fills a whole list even though only its first entry is wanted. An empty list
    // gives null.
    dynamic_array<Object*> assets(kMemTempAlloc);
    request->GetLoadedAssets(assets);
    return assets.empty() ? nullptr : GetManagedWrapper(assets[0]);
}

ScriptingObject* AssetBundleRequest_GetAllAssets(ScriptingObject* self)
{
    const AssetBundleRequest* request = GetOperation<AssetBundleRequest>(self);
    dynamic_array<Object*> assets(kMemTempAlloc);
    // Three cases are told apart. A matching request fills the list; a null self or an empty slot
    // returns null; a handle holding another kind of operation falls through with an empty list,
    // so script gets an array of length zero.
    if (request != nullptr)
        request->GetLoadedAssets(assets);
    else if (self == nullptr || *HandleSlot(self) == nullptr)
        return nullptr; // raised already
    ScriptingObject* array = scripting::NewManagedArray(FindEngineManagedClassByName("Object"), assets.size());
    // The array test sits in the loop condition, so a failed allocation skips the filling and null
    // is returned.
    for (size_t i = 0; array != nullptr && i < assets.size(); ++i)
        scripting::SetManagedArrayReference(array, i, GetManagedWrapper(assets[i]));
    return array;
}

// --- VelmoEngine.QualitySettings

void QualitySettings_SetAntiAliasing(int32_t samples)
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->SetAntiAliasing(samples);
}

// Each entry pairs the full script method name with its native function. The two signatures must
// agree, so a changed parameter list needs the same change on the script side.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.QualitySettings::set_antiAliasing", QualitySettings_SetAntiAliasing),
    VELMO_SCRIPT_BINDING("VelmoEngine.Screen::get_width", Screen_GetWidth),
    VELMO_SCRIPT_BINDING("VelmoEngine.Screen::get_height", Screen_GetHeight),
    VELMO_SCRIPT_BINDING("VelmoEngine.Screen::get_dpi", Screen_GetDpi),
    VELMO_SCRIPT_BINDING("VelmoEngine.Screen::get_orientation", Screen_GetOrientation),
    VELMO_SCRIPT_BINDING("VelmoEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetActiveScene", SceneManager_GetActiveScene),
    VELMO_SCRIPT_BINDING("VelmoEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal", SceneManager_LoadSceneAsyncNameIndexInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.SceneManagement.Scene::GetBuildIndexInternal", Scene_GetBuildIndexInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Resources::Load", Resources_Load),
    VELMO_SCRIPT_BINDING("VelmoEngine.AssetBundleCreateRequest::get_assetBundle", AssetBundleCreateRequest_GetAssetBundle),
    VELMO_SCRIPT_BINDING("VelmoEngine.AssetBundleCreateRequest::DisableCompatibilityChecks", AssetBundleCreateRequest_DisableCompatibilityChecks),
    VELMO_SCRIPT_BINDING("VelmoEngine.AssetBundleRequest::get_asset", AssetBundleRequest_GetAsset),
    VELMO_SCRIPT_BINDING("VelmoEngine.AssetBundleRequest::get_allAssets", AssetBundleRequest_GetAllAssets),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::InternalDestroy", AsyncOperation_InternalDestroy),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::get_isDone", AsyncOperation_GetIsDone),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::get_progress", AsyncOperation_GetProgress),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::get_priority", AsyncOperation_GetPriority),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::set_priority", AsyncOperation_SetPriority),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::get_allowSceneActivation", AsyncOperation_GetAllowSceneActivation),
    VELMO_SCRIPT_BINDING("VelmoEngine.AsyncOperation::set_allowSceneActivation", AsyncOperation_SetAllowSceneActivation),
};
}

// Takes over the operation whatever happens: on success the new handle's slot holds it until
// AsyncOperation_InternalDestroy, and on failure it is released here. After a null return the
// caller must not touch the operation again.
ScriptingObject* NewOperationHandle(const char* className, AsyncOperation* operation)
{
    ScriptingClass* klass = FindEngineManagedClassByName(className);
    ScriptingObject* handle = klass != nullptr ? scripting::NewManagedObject(klass) : nullptr;
    if (handle == nullptr)
    {
        ReleaseAsyncOperation(operation);
        return nullptr;
    }
    *HandleSlot(handle) = operation;
    return handle;
}

void RegisterApplicationServiceBindings()
{
    RegisterScriptBindingTable(kBindings);
}
