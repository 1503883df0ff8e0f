/*
 * Connects the engine to the embedded script runtime and takes the connection apart again.
 * Starting registers the native bodies of internal calls, brings the runtime up, then puts
 * function pointers and service objects into the engine's hook slots. From then on engine code
 * reaches scripts through the small adapters here, which cast an engine object to its script type
 * and forward the question. Stopping runs finalizers while the hooks still work, then clears the
 * slots and shuts the runtime down. One running flag turns a repeated start or stop into a no-op.
 */
#include "Runtime/ScriptHost/ScriptHost.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptComponentQueries.h"
#include "Runtime/ScriptHost/ScriptMeshBindings.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptObjectOperations.h"
#include "Runtime/ScriptHost/ScriptPlatformQueries.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/ScriptHost/ScriptUnusedAssetRoots.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"

namespace
{
// Set as the last step of a start that succeeded and cleared as the first step of a stop, so it is
// true only while all the hooks are in place.
bool g_Running = false;

core_string& AssemblyFolder()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // constructed. It stays empty until the runtime has started, and a stop does not clear it.
    static core_string folder;
    return folder;
}

// What game objects and components ask of scripts.
class ScriptHostComponentServices : public ComponentScriptServices
{
public:
    Object* FindScriptAssetByClassName(const char* className) override { return FindScriptByClassName(className); }
    Object* GetScriptAssetOfClass(ScriptingClass* klass) override { return FindScriptByClass(klass); }
    Object* CreateScriptAssetForClass(ScriptingClass* klass) override { return ::CreateScriptAssetForClass(klass); }
    ScriptingClass* GetScriptAssetClass(Object* scriptAsset) override
    {
        ScriptAsset* script = ObjectCast<ScriptAsset>(scriptAsset);
        return script != nullptr ? script->GetClass() : nullptr;
    }
    // A missing class reads as not compiled yet; a scriptable object as not a behaviour.
    int GetScriptAssetLoadState(Object* scriptAsset) override
    {
        ScriptAsset* script = ObjectCast<ScriptAsset>(scriptAsset);
        // A null asset, or an object that is no script asset, counts as a script without a class
        // and so ends up as -1 below.
        const int kind = script != nullptr ? script->GetScriptKind() : kScriptKindNoClass;
        if (kind == kScriptKindNoClass || kind == kScriptKindNotInitialized)
            return -1;
        // Every positive kind folds into the one wrong-base answer; zero and the remaining
        // negative kinds pass through unchanged.
        if (kind > 0)
            return kScriptKindWrongBase;
        return kind;
    }
    bool IsEditorOnlyScript(Object* scriptAsset) override
    {
        ScriptAsset* script = ObjectCast<ScriptAsset>(scriptAsset);
        return script != nullptr && script->IsEditorScript();
    }

    const char* GetClassName(ScriptingClass* klass) override { return scripting::GetClassName(klass); }
    const char* GetClassNamespace(ScriptingClass* klass) override { return scripting::GetClassNamespace(klass); }
    bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent) override
    {
        return scripting::ClassIsSubclassOf(klass, parent);
    }
    ScriptingClass* GetManagedClassOfEngineClass(ClassID classID) override
    {
        ScriptManager* manager = GetScriptManagerPtr();
        // The class ID indexes the manager's table directly, and that table ends at the largest ID
        // found when it was built. With a table of 200 entries, ID 199 is answered and ID 200
        // gives null.
        if (manager == nullptr || classID < 0 || static_cast<size_t>(classID) >= manager->GetClassTableSize())
            return nullptr;
        return manager->GetManagedClassForClassID(classID);
    }
    bool IsScriptBehaviourClass(ScriptingClass* klass) override
    {
        // Until the core classes have been looked up this is null, and then no class counts as a
        // behaviour.
        ScriptingClass* behaviour = GetCommonScriptingClasses().scriptBehaviour;
        return behaviour != nullptr && scripting::ClassIsSubclassOf(klass, behaviour);
    }
    ScriptingClass* GetClassFromTypeObject(ScriptingObject* type) override { return scripting::GetClassFromTypeObject(type); }

    ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass* klass) override
    {
        // The rule lives in script code: the class goes in as its type object and the type object
        // that comes back is turned into a class again. Without the script method the answer is
        // null, the same as for no such parent.
        ScriptingMethod* method = GetCommonScriptingClasses().getParentTypeDisallowingMultipleInclusion;
        if (method == nullptr)
            return nullptr;
        ScriptingInvocation invocation(method);
        invocation.arguments.AddObject(scripting::GetTypeObjectOfClass(klass));
        return scripting::GetClassFromTypeObject(invocation.Invoke());
    }
    // Appends to out without clearing it, so the caller decides whether results add up. Entries
    // that resolve to no class are left out, so fewer classes than array elements may be added.
    void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& out) override
    {
        ScriptingObject* types = GetRequiredComponentTypes(klass);
        const size_t count = scripting::GetManagedArrayLength(types);
        for (size_t i = 0; i < count; ++i)
            if (ScriptingClass* required = scripting::GetClassFromTypeObject(scripting::GetManagedArrayReference(types, i)))
                out.push_back(required);
    }

    ScriptingClass* GetBehaviourClass(Component& behaviour) override
    {
        ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(&behaviour);
        return script != nullptr ? script->GetClass() : nullptr;
    }
    // Anything without a script asset sorts at order 0: another kind of object as well as a
    // behaviour whose script cannot be found.
    int GetScriptExecutionOrder(Object& behaviour) override
    {
        ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(&behaviour);
        ScriptAsset* asset = script != nullptr ? script->GetScriptAsset() : nullptr;
        return asset != nullptr ? asset->GetExecutionOrder() : 0;
    }
    void BindScript(Component& behaviour, Object* scriptAsset, ScriptingClass* klass) override
    {
        ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(&behaviour);
        if (script == nullptr)
            return;
        // The asset wins when there is one, and klass is then ignored. The class is used only for
        // a behaviour that has no asset to refer to by instance ID.
        if (ScriptAsset* asset = ObjectCast<ScriptAsset>(scriptAsset))
            script->SetScript(asset->GetInstanceID(), nullptr);
        else
            script->SetScriptFromClass(klass, nullptr);
    }
    ScriptingObject* GetManagedWrapper(Object& object) override { return ::GetManagedWrapper(&object); }
    void SendReapplyDrivenProperties(Component& rectTransform) override
    {
        InvokeStaticWithEngineObject(GetCommonScriptingClasses().sendReapplyDrivenProperties, &rectTransform);
    }
};

// Holds no state of its own. Its address also serves as the mark by which shutdown recognizes that
// the installed services are this host's.
ScriptHostComponentServices g_ComponentServices;

// The exceptions are pending on the calling script's thread and thrown when
// the native call returns.
void RaiseNullReference(const char* message)
{
    // The message goes in as an argument, not as the format, so a percent sign in it, as in "100%
    // done", is printed as it stands.
    RaiseNullReferenceException("%s", message);
}

void RaiseEngine(const char* message)
{
    RaiseEngineException("%s", message);
}

// The domain travels through the loading hooks as an untyped pointer and comes back to the attach
// function below. Null stands for no runtime, and attaching then does nothing.
void* CaptureScriptDomain()
{
    return scripting::IsScriptRuntimeInitialized() ? scripting::GetScriptDomain() : nullptr;
}

// The loading thread and workers take a slot of the script thread registry.
void AttachThreadToScriptDomain(void* domain)
{
    if (domain != nullptr)
        AttachCurrentThreadToScripts(static_cast<ScriptingDomain*>(domain));
}

void DetachThreadFromScriptDomain()
{
    DetachCurrentThreadFromScripts();
}

// A behaviour read from a file: bound now only when its script is complete
// (read and resolved); otherwise reading its m_Script binds it.
void BindScriptBehaviour(Object& behaviour, InstanceID scriptID, Object* scriptAsset)
{
    ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(&behaviour);
    ScriptAsset* asset = ObjectCast<ScriptAsset>(scriptAsset);
    if (script != nullptr && asset != nullptr && asset->GetClass() != nullptr)
        script->SetScript(scriptID, nullptr);
}

// The layout-mismatch message names the behaviour's script when it is
// already loaded; the lookup loads nothing.
const char* LoadedScriptClassName(Object& behaviour)
{
    const ScriptBehaviour* script = ObjectCast<ScriptBehaviour>(&behaviour);
    const ScriptAsset* asset = script != nullptr ? ObjectCast<ScriptAsset>(FindObjectInMap(script->GetScriptID())) : nullptr;
    return asset != nullptr ? asset->GetScriptClassName().c_str() : nullptr;
}

void* FindInitializeOnLoadClass(const char* assemblyName, const char* namespaceName, const char* className)
{
    return FindManagedClass(assemblyName, namespaceName, className);
}

void* FindInitializeOnLoadMethod(void* klass, const char* methodName)
{
    // The lookup goes by name, with -1 in place of a parameter count; the caller learns the real
    // count through the next function.
    return scripting::GetMethodByName(static_cast<ScriptingClass*>(klass), methodName, -1);
}

int GetInitializeOnLoadParameterCount(void* method)
{
    return scripting::GetMethodParameterCount(static_cast<ScriptingMethod*>(method));
}

void InvokeInitializeOnLoadMethod(void* method)
{
    // Passes no arguments, so a method must have been found to take none before it is handed in
    // here.
    ScriptingInvocationNoArgs invocation(static_cast<ScriptingMethod*>(method));
    invocation.Invoke();
}

// Installed by address, so it must outlive the registration; shutdown compares the same address
// before removing it.
const InitializeOnLoadScriptHost kInitializeOnLoadHost = {&FindInitializeOnLoadClass, &FindInitializeOnLoadMethod,
                                                          &GetInitializeOnLoadParameterCount, &InvokeInitializeOnLoadMethod};
}

bool InitializeScriptHost(const char* assemblyFolder)
{
    // A second start succeeds without looking at its argument: the folder of the first start stays
    // in force.
    if (g_Running)
        return true;
    // The registry is complete before the runtime starts, so no assembly can
    // bind a member before its body is there.
    RegisterScriptObjectInternalCalls();
    RegisterScriptPlatformInternalCalls();
    RegisterCoroutineInternalCalls();
    RegisterScriptMessageInternalCalls();
    RegisterComponentQueryInternalCalls();
    RegisterMeshFilterInternalCalls();
    RegisterSkinnedMeshRendererInternalCalls();
    const char* arguments[] = {""};
    // On failure no hook has been installed and the folder is not recorded; only the internal
    // calls above stay registered.
    if (!scripting::InitializeScriptRuntime(assemblyFolder, assemblyFolder, 1, arguments))
        return false;
    // Recorded before the hooks go in, because the script manager later asks for this folder to
    // open its assemblies.
    AssemblyFolder() = assemblyFolder;
    InstallObjectScriptingHooks();
    SetComponentScriptServices(&g_ComponentServices);
    // These hooks, like those of the loader below, are fields of a shared record that is filled in
    // place, not an object handed over as a whole.
    GameObjectUtilityScriptHooks& utility = GetGameObjectUtilityScriptHooks();
    utility.raiseNullReferenceException = &RaiseNullReference;
    utility.raiseEngineException = &RaiseEngine;
    LoadingHooks& loading = GetLoadingHooks();
    loading.captureScriptDomain = &CaptureScriptDomain;
    loading.attachThreadToScriptDomain = &AttachThreadToScriptDomain;
    loading.detachThreadFromScriptDomain = &DetachThreadFromScriptDomain;
    loading.bindScriptBehaviour = &BindScriptBehaviour;
    SetScriptBehaviourClassNameQuery(&LoadedScriptClassName);
    SetInitializeOnLoadScriptHost(&kInitializeOnLoadHost);
    SetUnusedAssetScriptServices(&GetScriptUnusedAssetServices());
    // Comes last, so nobody is told that the host runs while some hook is still missing.
    g_Running = true;
    return true;
}

void ShutdownScriptHost()
{
    if (!g_Running)
        return;
    // Cleared before anything is torn down, so code that runs during the steps below, finalizers
    // included, already sees the host as stopped.
    g_Running = false;
    // Dead script objects give back the native records their finalizers
    // free while the engine's hooks are still in place.
    scripting::FinalizeScriptGarbage();
    // Finalizers may have queued coroutine releases; they are worked off before the handles are
    // counted.
    ProcessPendingCoroutineReleases();
    // The count only feeds the message. Shutdown goes on with handles left over, since the caller
    // cannot be told: this function returns nothing.
    const int liveHandles = scripting::GetLiveGCHandleCount();
    if (liveHandles != 0)
        ErrorStringFormat("Script host shutdown: %d GC handles of script objects are still alive", liveHandles);
    // Goes before the images and the runtime, so that messages logged from here on no longer ask
    // for a script stack trace.
    RemoveScriptStackTraceLogHook();
    RunScriptingClassReleaseCallbacks();
    ClearScriptCacheRegistry();
    ReleaseScriptFormerFieldNames();
    SetLoadedScriptImages(dynamic_array<ScriptingImage*>());
    // Removed only while it is still this host's own record; one installed by someone else in the
    // meantime stays. The unused-asset and component services below follow the same rule.
    if (GetInitializeOnLoadScriptHost() == &kInitializeOnLoadHost)
        SetInitializeOnLoadScriptHost(nullptr);
    if (GetUnusedAssetScriptServices() == &GetScriptUnusedAssetServices())
        SetUnusedAssetScriptServices(nullptr);
    LoadingHooks& loading = GetLoadingHooks();
    // Unlike the services compared by address, the loading hooks are cleared whoever set them
    // last.
    loading.captureScriptDomain = nullptr;
    loading.attachThreadToScriptDomain = nullptr;
    loading.detachThreadFromScriptDomain = nullptr;
    loading.bindScriptBehaviour = nullptr;
    SetScriptBehaviourClassNameQuery(nullptr);
    // Assigning a fresh record resets every hook in it at once, including ones that the start
    // above does not set.
    GetGameObjectUtilityScriptHooks() = GameObjectUtilityScriptHooks();
    if (GetComponentScriptServices() == &g_ComponentServices)
        SetComponentScriptServices(nullptr);
    // The object hooks are the last to go, and the runtime stops only after them, so the engine
    // has no way left through these hooks into a runtime that is shutting down.
    RemoveObjectScriptingHooks();
    scripting::ShutdownScriptRuntime();
    // Coroutine handles finalized on the runtime's own thread while it shut
    // down left their records here.
    ProcessPendingCoroutineReleases();
}

bool IsScriptHostRunning()
{
    return g_Running;
}

core_string GetScriptAssemblyFolder()
{
    // Returns a copy, so the caller's string does not change with a later start.
    return AssemblyFolder();
}

// Needs no running script host: it only fills the class registry.
void RegisterScriptHostClassCallbacks()
{
    RegisterClassCallbacks(ScriptManager::kClassID, &RegisterObjectClass<ScriptManager>, nullptr, nullptr, nullptr);
    RegisterScriptAssetClassCallbacks();
    RegisterScriptBehaviourClassCallbacks();
}
