#pragma once
// Static script methods recorded by the build to run when the first scene
// loads (context slot 19): the engine assembly's, then the game's, once
// before the scene's objects wake up and once after. Methods are found by
// assembly, namespace, class and method name through the script host, which
// installs its lookups later; without a host the calls are skipped. Main
// thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/GameManager.h"

// What running a recorded method needs from the script host. Handles are
// the host's own (null: not found).
struct InitializeOnLoadScriptHost
{
    // Core library first, then the loaded script assemblies; the assembly
    // name may be ignored.
    void* (*findClass)(const char* assemblyName, const char* namespaceName, const char* className);
    // A method of that name with any number of parameters.
    void* (*findMethod)(void* scriptClass, const char* methodName);
    // Its parameter count: a method that takes any cannot be called without
    // arguments and is skipped with a warning.
    int (*getParameterCount)(void* method);
    // Runs it statically without arguments; an exception is logged by the
    // host and the caller goes on.
    void (*invokeStatic)(void* method);
};
VELMO_SERVICE_RECORD(InitializeOnLoadScriptHost,
                     VELMO_SLOT(InitializeOnLoadScriptHost, findClass, kSlotScripts),
                     VELMO_SLOT(InitializeOnLoadScriptHost, findMethod, kSlotScripts),
                     VELMO_SLOT(InitializeOnLoadScriptHost, getParameterCount, kSlotScripts),
                     VELMO_SLOT(InitializeOnLoadScriptHost, invokeStatic, kSlotScripts));
// Not owned; null removes the host (the calls are then skipped silently).
void SetInitializeOnLoadScriptHost(const InitializeOnLoadScriptHost* host);
const InitializeOnLoadScriptHost* GetInitializeOnLoadScriptHost();

struct InitializeOnLoadClassInfo
{
    int m_AssemblyNameIndex = 0;
    int m_NamespaceIndex = 0;
    core_string m_ClassName;
    int m_NumOfMethods = 0;
    int m_MethodIndex = 0;
    bool m_IsVelmoClass = false;

    static constexpr bool kMightContainPPtr = false;
    static const char* GetTypeString() { return "ClassInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct InitializeOnLoadMethodInfo
{
    int m_ClassIndex = 0;
    core_string m_MethodName;
    int m_OrderNumber = 0;

    static constexpr bool kMightContainPPtr = false;
    static const char* GetTypeString() { return "ClassMethodInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(RuntimeInitializeOnLoadManager, GlobalGameManager, kClassRuntimeInitializeOnLoadManager, false);

    typedef dynamic_array<int, kMemManager> OrderList;

    explicit RuntimeInitializeOnLoadManager(MemoryLabel label) : GlobalGameManager(label) {}

    // before: the two before lists (engine, then game); else the after lists.
    void ExecuteMethods(bool before);
    // Runs the methods a copy of the list names, in order; entries that name
    // no recorded method, class or script method are skipped silently, script
    // methods that take parameters with a warning.
    void ExecuteMethodList(const OrderList& list);

    dynamic_array<core_string, kMemManager> m_AssemblyNames;
    dynamic_array<core_string, kMemManager> m_NamespaceNames;
    dynamic_array<InitializeOnLoadClassInfo, kMemManager> m_ClassInfos;
    dynamic_array<InitializeOnLoadMethodInfo, kMemManager> m_ClassMethodInfos;
    OrderList m_BeforeVelmoMethodExecutionOrders;
    OrderList m_AfterVelmoMethodExecutionOrders;
    OrderList m_BeforeMethodExecutionOrders;
    OrderList m_AfterMethodExecutionOrders;
};

// Class callbacks: the scene-load hooks are registered at engine
// initialisation and removed at clean-up.
void InitializeRuntimeInitializeOnLoadManagerClass();
void CleanupRuntimeInitializeOnLoadManagerClass();
