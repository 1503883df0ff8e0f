/*
 * Runs the static script methods listed in the loaded data when a scene event reports one of two
 * load modes. The scene callbacks pass through a load mode filter, fetch the manager from its
 * context slot and let ExecuteMethods run one order list after another. An entry is resolved step
 * by step: to a method record, its class record, the assembly and namespace texts, and at last to
 * script handles from the installed host. Transfer fills the arrays that this chain walks, so both
 * the data and the host must be in place before the scene event arrives, or nothing is called.
 */
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const int kRuntimeInitializeOnLoadManagerVersion = 1;
// Load modes whose scene runs the recorded methods: the player's first scene.
const int kFirstSceneLoadMode = 2;
const int kOtherFirstSceneLoadMode = 4;

// Borrowed, not owned: the record has to stay alive for as long as it is installed, because each
// list run reads its functions through this pointer.
const InitializeOnLoadScriptHost* s_ScriptHost = nullptr;

RuntimeInitializeOnLoadManager* GetManager()
{
    return ObjectCast<RuntimeInitializeOnLoadManager>(GetManagerFromContext(kRuntimeInitializeOnLoadManagerSlot));
}

void RunOnFirstSceneLoad(int loadMode, bool before)
{
    // Modes 2 and 4 go on; a scene reported with mode 3, for example, leaves here before the
    // manager is even looked up.
    if (loadMode != kFirstSceneLoadMode && loadMode != kOtherFirstSceneLoadMode)
        return;
    if (RuntimeInitializeOnLoadManager* manager = GetManager())
        manager->ExecuteMethods(before);
}

void BeforeSceneAwake(int, AwakeQueue&, int loadMode)
{
    RunOnFirstSceneLoad(loadMode, true);
}

void AfterSceneAwake(int, AwakeQueue&, int loadMode)
{
    RunOnFirstSceneLoad(loadMode, false);
}

// Gives null for an index outside the list: with three entries, 2 gives the last text while 3 and
// -1 give null. An empty text is still a valid pointer, so a class without a namespace is not
// mistaken for a bad index. The pointer borrows the list's storage.
template<class List>
const char* TextAt(const List& list, int index)
{
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].c_str() : nullptr;
}
}

void SetInitializeOnLoadScriptHost(const InitializeOnLoadScriptHost* host)
{
    s_ScriptHost = host;
}

const InitializeOnLoadScriptHost* GetInitializeOnLoadScriptHost()
{
    return s_ScriptHost;
}

template<class TransferFunction>
void InitializeOnLoadClassInfo::Transfer(TransferFunction& transfer)
{
    // The order of fields and Align calls is the stored layout. A file without a type tree is read
    // by position, so a field moved here would misread existing data.
    TRANSFER(m_AssemblyNameIndex);
    TRANSFER(m_NamespaceIndex);
    transfer.Align();
    TRANSFER(m_ClassName);
    transfer.Align();
    TRANSFER(m_NumOfMethods);
    TRANSFER(m_MethodIndex);
    transfer.Align();
    TRANSFER(m_IsVelmoClass);
    transfer.Align();
}

template<class TransferFunction>
void InitializeOnLoadMethodInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ClassIndex);
    TRANSFER(m_MethodName);
    transfer.Align();
    // Carried with the record only; what runs first is decided by the position in the order lists,
    // not by this number.
    TRANSFER(m_OrderNumber);
    transfer.Align();
}

void RuntimeInitializeOnLoadManager::ExecuteMethods(bool before)
{
    // Copies: a method may change the manager's lists while they run.
    if (before)
    {
        // The temporary copy lives until the call returns. The second list is copied after the
        // first has run, so a change made to it by the first group of methods still takes effect.
        ExecuteMethodList(OrderList(m_BeforeVelmoMethodExecutionOrders));
        ExecuteMethodList(OrderList(m_BeforeMethodExecutionOrders));
    }
    else
    {
        ExecuteMethodList(OrderList(m_AfterVelmoMethodExecutionOrders));
        ExecuteMethodList(OrderList(m_AfterMethodExecutionOrders));
    }
}

void RuntimeInitializeOnLoadManager::ExecuteMethodList(const OrderList& list)
{
    // Read once per list: a method that installs another host affects the next list, not the rest
    // of this one.
    const InitializeOnLoadScriptHost* host = s_ScriptHost;
    if (host == nullptr || host->findClass == nullptr || host->findMethod == nullptr || host->invokeStatic == nullptr)
        return;
    // For the entry 1, with m_ClassMethodInfos[1] naming class 0 and m_ClassInfos[0] holding
    // assembly index 0 and namespace index 2, the lookup uses m_AssemblyNames[0] and
    // m_NamespaceNames[2].
    for (int entry : list)
    {
        // Indices come from the file: one that names nothing is skipped.
        if (entry < 0 || static_cast<size_t>(entry) >= m_ClassMethodInfos.size())
            continue;
        // Taken by value, like the class record below, so their names stay valid if a call into
        // the host changes the arrays. The sizes are read again for each entry for the same
        // reason.
        const InitializeOnLoadMethodInfo method = m_ClassMethodInfos[static_cast<size_t>(entry)];
        if (method.m_ClassIndex < 0 || static_cast<size_t>(method.m_ClassIndex) >= m_ClassInfos.size())
            continue;
        const InitializeOnLoadClassInfo info = m_ClassInfos[static_cast<size_t>(method.m_ClassIndex)];
        const char* assembly = TextAt(m_AssemblyNames, info.m_AssemblyNameIndex);
        const char* namespaceName = TextAt(m_NamespaceNames, info.m_NamespaceIndex);
        if (assembly == nullptr || namespaceName == nullptr)
            continue;
        void* scriptClass = host->findClass(assembly, namespaceName, info.m_ClassName.c_str());
        if (scriptClass == nullptr)
            continue;
        void* scriptMethod = host->findMethod(scriptClass, method.m_MethodName.c_str());
        if (scriptMethod == nullptr)
            continue;
        // Called without arguments, a method with parameters would read garbage.
        if (host->getParameterCount != nullptr && host->getParameterCount(scriptMethod) != 0)
        {
            const core_string message =
                FormatString("The method %s.%s runs when the game loads but takes parameters; it is not called.",
                             info.m_ClassName.c_str(), method.m_MethodName.c_str());
            WarningString(message.c_str());
            continue;
        }
        host->invokeStatic(scriptMethod);
    }
}

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kRuntimeInitializeOnLoadManagerVersion);
    TRANSFER(m_AssemblyNames);
    TRANSFER(m_NamespaceNames);
    transfer.Align();
    TRANSFER(m_ClassInfos);
    transfer.Align();
    TRANSFER(m_ClassMethodInfos);
    transfer.Align();
    // Stored as engine before, engine after, game before, game after, which is not the order of
    // running: ExecuteMethods pairs the first with the third and the second with the fourth.
    TRANSFER(m_BeforeVelmoMethodExecutionOrders);
    TRANSFER(m_AfterVelmoMethodExecutionOrders);
    TRANSFER(m_BeforeMethodExecutionOrders);
    TRANSFER(m_AfterMethodExecutionOrders);
    transfer.Align();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RuntimeInitializeOnLoadManager)

void InitializeRuntimeInitializeOnLoadManagerClass()
{
    GetGlobalEventCallbacks().beforeSceneAwake.Register(&BeforeSceneAwake);
    GetGlobalEventCallbacks().afterSceneAwake.Register(&AfterSceneAwake);
}

void CleanupRuntimeInitializeOnLoadManagerClass()
{
    // Has to name the same two functions that were registered, since they are the only key by
    // which the callbacks are found again.
    GetGlobalEventCallbacks().beforeSceneAwake.Unregister(&BeforeSceneAwake);
    GetGlobalEventCallbacks().afterSceneAwake.Unregister(&AfterSceneAwake);
}
