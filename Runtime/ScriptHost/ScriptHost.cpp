#include "Runtime/ScriptHost/ScriptHost.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
bool g_Running = false;

core_string& AssemblyFolder()
{
    static core_string folder;
    return folder;
}

// What game objects and components ask of scripts. Script assets and script
// behaviours come with their own classes; until then no asset exists and no
// behaviour has a script class.
class ScriptHostComponentServices : public ComponentScriptServices
{
public:
    Object* FindScriptAssetByClassName(const char*) override { return nullptr; }
    Object* GetScriptAssetOfClass(ScriptingClass*) override { return nullptr; }
    Object* CreateScriptAssetForClass(ScriptingClass*) override { return nullptr; }
    ScriptingClass* GetScriptAssetClass(Object*) override { return nullptr; }
    int GetScriptAssetLoadState(Object*) override { return -1; }
    bool IsEditorOnlyScript(Object*) override { return false; }

    const char* GetClassName(ScriptingClass* klass) override { return scripting::GetClassName(klass); }
    const char* GetClassNamespace(ScriptingClass* klass) override { return scripting::GetClassNamespace(klass); }
    bool ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent) override
    {
        return scripting::ClassIsSubclassOf(klass, parent);
    }
    ScriptingClass* GetManagedClassOfEngineClass(ClassID classID) override
    {
        ScriptManager* manager = GetScriptManagerPtr();
        if (manager == nullptr || classID < 0 || static_cast<size_t>(classID) >= manager->GetClassTableSize())
            return nullptr;
        return manager->GetManagedClassForClassID(classID);
    }
    bool IsScriptBehaviourClass(ScriptingClass* klass) override
    {
        ScriptingClass* behaviour = GetCommonScriptingClasses().scriptBehaviour;
        return behaviour != nullptr && scripting::ClassIsSubclassOf(klass, behaviour);
    }
    ScriptingClass* GetClassFromTypeObject(ScriptingObject* type) override { return scripting::GetClassFromTypeObject(type); }

    ScriptingClass* GetParentTypeDisallowingMultipleInclusion(ScriptingClass* klass) override
    {
        ScriptingMethod* method = GetCommonScriptingClasses().getParentTypeDisallowingMultipleInclusion;
        if (method == nullptr)
            return nullptr;
        ScriptingInvocation invocation(method);
        invocation.arguments.AddObject(scripting::GetTypeObjectOfClass(klass));
        return scripting::GetClassFromTypeObject(invocation.Invoke());
    }
    void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& out) override
    {
        ScriptingMethod* method = GetCommonScriptingClasses().getRequiredComponents;
        if (method == nullptr)
            return;
        ScriptingInvocation invocation(method);
        invocation.arguments.AddObject(scripting::GetTypeObjectOfClass(klass));
        ScriptingObject* types = invocation.Invoke();
        const size_t count = scripting::GetManagedArrayLength(types);
        for (size_t i = 0; i < count; ++i)
            if (ScriptingClass* required = scripting::GetClassFromTypeObject(scripting::GetManagedArrayReference(types, i)))
                out.push_back(required);
    }

    ScriptingClass* GetBehaviourClass(Component&) override { return nullptr; }
    int GetScriptExecutionOrder(Object&) override { return 0; }
    void BindScript(Component& behaviour, Object*, ScriptingClass* klass) override
    {
        ErrorStringObjectFormat(behaviour.GetInstanceID(), "The script behaviour of class '%s' cannot be bound: this build has no script behaviours",
                                klass != nullptr ? scripting::GetClassName(klass) : "");
    }
    ScriptingObject* GetManagedWrapper(Object& object) override { return ::GetManagedWrapper(&object); }
    void SendReapplyDrivenProperties(Component& rectTransform) override
    {
        InvokeStaticWithEngineObject(GetCommonScriptingClasses().sendReapplyDrivenProperties, &rectTransform);
    }
};

ScriptHostComponentServices g_ComponentServices;

// The exceptions are pending on the calling script's thread and thrown when
// the native call returns.
void RaiseNullReference(const char* message)
{
    RaiseNullReferenceException("%s", message);
}

void RaiseEngine(const char* message)
{
    RaiseEngineException("%s", message);
}

void* CaptureScriptDomain()
{
    return scripting::IsScriptRuntimeInitialized() ? scripting::GetScriptDomain() : nullptr;
}

void AttachThreadToScriptDomain(void* domain)
{
    if (domain != nullptr)
        scripting::AttachScriptThread(static_cast<ScriptingDomain*>(domain));
}

void DetachThreadFromScriptDomain()
{
    if (scripting::IsScriptRuntimeInitialized())
        scripting::DetachScriptThread(scripting::GetCurrentScriptThread());
}
}

bool InitializeScriptHost(const char* assemblyFolder)
{
    if (g_Running)
        return true;
    const char* arguments[] = {""};
    if (!scripting::InitializeScriptRuntime(assemblyFolder, assemblyFolder, 1, arguments))
        return false;
    AssemblyFolder() = assemblyFolder;
    InstallObjectScriptingHooks();
    SetComponentScriptServices(&g_ComponentServices);
    GameObjectUtilityScriptHooks& utility = GetGameObjectUtilityScriptHooks();
    utility.raiseNullReferenceException = &RaiseNullReference;
    utility.raiseEngineException = &RaiseEngine;
    LoadingHooks& loading = GetLoadingHooks();
    loading.captureScriptDomain = &CaptureScriptDomain;
    loading.attachThreadToScriptDomain = &AttachThreadToScriptDomain;
    loading.detachThreadFromScriptDomain = &DetachThreadFromScriptDomain;
    g_Running = true;
    return true;
}

void ShutdownScriptHost()
{
    if (!g_Running)
        return;
    g_Running = false;
    const int liveHandles = scripting::GetLiveGCHandleCount();
    if (liveHandles != 0)
        ErrorStringFormat("Script host shutdown: %d GC handles of script objects are still alive", liveHandles);
    RemoveScriptStackTraceLogHook();
    RunScriptingClassReleaseCallbacks();
    SetLoadedScriptImages(dynamic_array<ScriptingImage*>());
    LoadingHooks& loading = GetLoadingHooks();
    loading.captureScriptDomain = nullptr;
    loading.attachThreadToScriptDomain = nullptr;
    loading.detachThreadFromScriptDomain = nullptr;
    GetGameObjectUtilityScriptHooks() = GameObjectUtilityScriptHooks();
    if (GetComponentScriptServices() == &g_ComponentServices)
        SetComponentScriptServices(nullptr);
    RemoveObjectScriptingHooks();
    scripting::ShutdownScriptRuntime();
}

bool IsScriptHostRunning()
{
    return g_Running;
}

core_string GetScriptAssemblyFolder()
{
    return AssemblyFolder();
}

void RegisterScriptHostClassCallbacks()
{
    RegisterClassCallbacks(ScriptManager::kClassID, &RegisterObjectClass<ScriptManager>, nullptr, nullptr, nullptr);
}
