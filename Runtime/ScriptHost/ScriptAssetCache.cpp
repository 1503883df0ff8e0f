#include "Runtime/ScriptHost/ScriptAssetCache.h"

#include <map>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Utilities/Hashes.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char* const kCacheLogFile = "Runtime/Scripting/ScriptAssetCache";
const uint32_t kClassKeySeed = 0xd00dd00d;

struct SlotDefinition
{
    const char* name;
    ScriptMethodChecker checker;
};

ScriptingClass* CoreClass(const char* name)
{
    return scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", name);
}

ScriptingClass* ParameterClass(ScriptingMethod* method, int index)
{
    return scripting::GetClassFromType(scripting::GetMethodParameterType(method, index));
}

int ScriptManagerInstanceID()
{
    ScriptManager* manager = GetScriptManagerPtr();
    return manager != nullptr ? manager->GetInstanceID() : 0;
}

void LogCacheError(const core_string& message, Object* owner)
{
    LogMessageToFile(message.c_str(), 0, kCacheLogFile, 0, kLogModeScriptingError, owner != nullptr ? owner->GetInstanceID() : 0,
                     ScriptManagerInstanceID());
}

ScriptingMethod* CheckTwoRenderTextures(ScriptingMethod* method, ScriptingClass* klass, Object* owner)
{
    ScriptingClass* renderTexture = FindEngineManagedClassByName("RenderTexture");
    ScriptingClass* expected[2] = {renderTexture, renderTexture};
    return CheckMessageMethodParameters(method, klass, expected, 2, owner) ? method : nullptr;
}

ScriptingMethod* CheckSerializeNetworkView(ScriptingMethod* method, ScriptingClass* klass, Object* owner)
{
    ScriptingClass* expected[2] = {FindEngineManagedClassByName("BitStream"), FindEngineManagedClassByName("NetworkMessageInfo")};
    const int count = scripting::GetMethodParameterCount(method) == 1 ? 1 : 2;
    return CheckMessageMethodParameters(method, klass, expected, count, owner) ? method : nullptr;
}

ScriptingMethod* CheckNetworkInstantiate(ScriptingMethod* method, ScriptingClass* klass, Object* owner)
{
    ScriptingClass* expected[1] = {FindEngineManagedClassByName("NetworkMessageInfo")};
    return CheckMessageMethodParameters(method, klass, expected, 1, owner) ? method : nullptr;
}

ScriptingMethod* CheckAudioFilterRead(ScriptingMethod* method, ScriptingClass* klass, Object* owner)
{
    ScriptingClass* single = CoreClass("Single");
    ScriptingClass* expected[2] = {single != nullptr ? scripting::GetArrayClass(single, 1) : nullptr, CoreClass("Int32")};
    return CheckMessageMethodParameters(method, klass, expected, 2, owner) ? method : nullptr;
}

SlotDefinition g_Slots[kFixedMethodSlotCount] = {
    {"Update", nullptr},
    {"LateUpdate", nullptr},
    {"FixedUpdate", nullptr},
    {"Awake", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderObject", nullptr},
    {"OnEnable", nullptr},
    {"OnDisable", nullptr},
    {"OnDisableINTERNAL", nullptr},
    {"Start", nullptr},
    {"Main", nullptr},
    {"OnRenderImage", &CheckTwoRenderTextures},
    {"OnDrawGizmos", nullptr},
    {"OnGUI", nullptr},
    {"OnValidate", nullptr},
    {"OnSerializeNetworkView", &CheckSerializeNetworkView},
    {"OnNetworkInstantiate", &CheckNetworkInstantiate},
    {"OnDestroy", nullptr},
    {"OnAudioFilterRead", &CheckAudioFilterRead},
    {"OnDidApplyAnimationProperties", nullptr},
};

RPCMethodRegistrar g_RPCRegistrar = nullptr;

// The registry: full key -> cache. The lock is recursive: a build may log,
// and nothing in a build takes the lock again, but Release inside the lock
// must be safe.
Mutex& RegistryLock()
{
    static Mutex* lock = new Mutex();
    return *lock;
}
typedef std::map<core_string, ScriptAssetCache*> CacheMap;
CacheMap& Registry()
{
    static CacheMap* map = new CacheMap();
    return *map;
}

void CollectMethods(ScriptingClass* klass, dynamic_array<ScriptingMethod*>& out)
{
    ScriptingClass* objectClass = GetCommonScriptingClasses().object;
    for (ScriptingClass* current = klass; current != nullptr; current = scripting::GetClassParent(current))
    {
        scripting::GetClassMethods(current, out);
        if (current == objectClass)
            break;
    }
}

bool ReturnsEnumerator(ScriptingMethod* method)
{
    ScriptingClass* enumerator = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System.Collections", "IEnumerator");
    ScriptingType* returnType = scripting::GetMethodReturnType(method);
    return enumerator != nullptr && returnType != nullptr && scripting::GetClassFromType(returnType) == enumerator;
}

core_string MessageHeader(const char* messageName)
{
    return core_string("Script error: ") + messageName + "\n";
}

// Whether a one-parameter method may receive the message.
bool AcceptsMessageParameter(const EngineMessage& message, ScriptingClass* parameter)
{
    if (message.scriptParameterType != nullptr && message.scriptParameterType[0] != '\0')
    {
        ScriptingClass* named = FindClassInLoadedAssemblies("VelmoEngine.dll", "VelmoEngine", message.scriptParameterType);
        if (named != nullptr && named == parameter)
            return true;
    }
    if (parameter != nullptr && parameter == CoreClass("Object"))
        return true;
    ScriptManager* manager = GetScriptManagerPtr();
    const ClassID parameterID = manager != nullptr && parameter != nullptr ? manager->GetClassIDForManagedClass(parameter) : -1;
    if (message.parameterClass >= 100000 && message.parameterClass == parameterID)
        return true;
    if (message.parameterClass > 0 && message.parameterClass < 100000 && parameterID >= 0 && parameterID < 100000 &&
        IsDerivedFrom(parameterID, message.parameterClass))
        return true;
    return message.parameterClass == kMessageParamControllerColliderHit;
}

ScriptingMethod* CheckMessageMethod(const EngineMessage& message, ScriptingMethod* method, Object* owner)
{
    const int parameters = scripting::GetMethodParameterCount(method);
    if (parameters == 0)
        return method;
    if (parameters >= 2)
    {
        LogCacheError(MessageHeader(message.name) + "The message must have 0 or 1 parameters.\n" + "The message will be ignored.", owner);
        return nullptr;
    }
    if (!message.HasParameter())
    {
        LogCacheError(MessageHeader(message.name) + "The message may not have any parameters.\n" + "The message will be ignored.", owner);
        return nullptr;
    }
    if (AcceptsMessageParameter(message, ParameterClass(method, 0)))
        return method;
    const char* typeName = "";
    if (message.parameterClass > 0 && message.parameterClass < 100000)
        typeName = GetClassNameByID(message.parameterClass);
    else if (message.scriptParameterType != nullptr)
        typeName = message.scriptParameterType;
    LogCacheError(MessageHeader(message.name) + "This message parameter has to be of type: " + typeName + "\n" +
                      "The message will be ignored.",
                  owner);
    return nullptr;
}

int DecideKind(ScriptingClass* klass)
{
    if (klass == nullptr)
        return kScriptKindNoClass;
    if (scripting::ClassIsAbstract(klass))
        return kScriptKindAbstract;
    if (scripting::ClassIsGenericDefinition(klass) || scripting::ClassIsGenericInstance(klass))
        return kScriptKindGeneric;
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    if (common.scriptBehaviour != nullptr && scripting::ClassIsSubclassOf(klass, common.scriptBehaviour))
        return kScriptKindBehaviour;
    if (common.scriptableObject != nullptr && scripting::ClassIsSubclassOf(klass, common.scriptableObject))
        return kScriptKindScriptableObject;
    return kScriptKindWrongBase;
}
}

core_string GetScriptClassKey(ScriptingClass* klass)
{
    if (klass == nullptr)
        return "ClassNotFound";
    core_string name = scripting::GetClassName(klass);
    ScriptingClass* outermost = klass;
    for (ScriptingClass* outer = scripting::GetClassDeclaringType(klass); outer != nullptr;
         outer = scripting::GetClassDeclaringType(outer))
    {
        name = core_string(scripting::GetClassName(outer)) + "+" + name;
        outermost = outer;
    }
    const char* image = scripting::GetImageName(scripting::GetClassImage(klass));
    return FormatString("%s:%s:%s", image != nullptr ? image : "", scripting::GetClassNamespace(outermost), name.c_str());
}

uint32_t HashScriptClassKey(const core_string& key)
{
    return MurmurHash2A(key.data(), key.size(), kClassKeySeed);
}

core_string GetScriptKindErrorText(int kind, const char* className)
{
    const char* name = className != nullptr && className[0] != '\0' ? className : "Unknown";
    switch (kind)
    {
        case kScriptKindNotInitialized: return FormatString("The class named '%s' is not yet initialized!", name);
        case kScriptKindWrongBase: return FormatString("The class named '%s' is not derived from ScriptBehaviour or ScriptableObject!", name);
        case kScriptKindNotFound: return FormatString("The class named '%s' does not exist!", name);
        case kScriptKindAbstract: return FormatString("The class named '%s' is abstract. The script class can't be abstract!", name);
        case kScriptKindInterface: return FormatString("The class named '%s' is an interface. The script can't be an interface!", name);
        case kScriptKindGeneric: return FormatString("The class named '%s' is generic. Generic ScriptBehaviours are not supported!", name);
        case kScriptKindNoClass: return "The referenced script on this Behaviour is missing!";
        default: return "";
    }
}

void RegisterScriptMessageSlot(int slot, ScriptMethodChecker checker, const char* name)
{
    if (slot < 0 || slot >= kFixedMethodSlotCount)
        return;
    g_Slots[slot].name = name;
    g_Slots[slot].checker = checker;
}

void SetRPCMethodRegistrar(RPCMethodRegistrar registrar)
{
    g_RPCRegistrar = registrar;
}

bool CheckMessageMethodParameters(ScriptingMethod* method, ScriptingClass* klass, ScriptingClass* const* expected, int count,
                                  Object* owner)
{
    const char* className = scripting::GetClassName(klass);
    const char* methodName = scripting::GetMethodName(method);
    if (scripting::GetMethodParameterCount(method) != count)
    {
        LogCacheError(FormatString("%sThe function must have exactly %i parameters.\n%s",
                                   FormatString("Script error (%s): %s.\n", className, methodName).c_str(), count,
                                   "The function will be ignored."),
                      owner);
        return false;
    }
    ScriptingClass* anyObject = CoreClass("Object");
    for (int i = 0; i < count; ++i)
    {
        ScriptingClass* parameter = ParameterClass(method, i);
        if (parameter != nullptr && (parameter == anyObject || (expected[i] != nullptr && scripting::ClassIsSubclassOf(expected[i], parameter))))
            continue;
        core_string names;
        for (int n = 0; n < count; ++n)
        {
            if (n != 0)
                names += " and ";
            names += expected[n] != nullptr ? scripting::GetClassName(expected[n]) : "";
        }
        LogCacheError(FormatString("Script error(%s): %s.\n", className, methodName) + "The function parameters have to be of type: " + names +
                          "." + "\n" + "The function will be ignored.",
                      owner);
        return false;
    }
    return true;
}

ScriptAssetCache* ScriptAssetCache::Build(const core_string& key, ScriptingClass* klass, Object* owner)
{
    void* memory = MallocWithLabel(sizeof(ScriptAssetCache), alignof(ScriptAssetCache), kMemScriptManager, kAllocateDefault, "", __LINE__);
    ScriptAssetCache* cache = new (memory) ScriptAssetCache();
    cache->m_Class = klass;
    cache->m_Key = key;
    cache->m_KeyHash = HashScriptClassKey(key);
    if (klass != nullptr)
    {
        const char* nameSpace = scripting::GetClassNamespace(klass);
        const char* name = scripting::GetClassName(klass);
        cache->m_ClassNamespace = nameSpace != nullptr ? nameSpace : "";
        cache->m_ClassName = name != nullptr ? name : "";
    }
    cache->m_Kind = DecideKind(klass);
    if (!IsValidScriptKind(cache->m_Kind))
        return cache;

    const MessageRegistry& messages = GetMessageRegistry();
    cache->m_Methods.resize(kFixedMethodSlotCount + static_cast<size_t>(messages.GetMessageCount()));

    dynamic_array<ScriptingMethod*> methods;
    CollectMethods(klass, methods);
    // The first method of a name in collected order wins: the most derived
    // class's, and within a class its first overload.
    std::map<core_string, ScriptingMethod*> byName;
    for (size_t i = methods.size(); i-- > 0;)
        if (scripting::MethodIsInstance(methods[i]))
            byName[scripting::GetMethodName(methods[i])] = methods[i];
    auto find = [&byName](const char* name) -> ScriptingMethod* {
        auto found = byName.find(name);
        return found != byName.end() ? found->second : nullptr;
    };

    const char* className = scripting::GetClassName(klass);
    for (int slot = 0; slot < kFixedMethodSlotCount; ++slot)
    {
        const SlotDefinition& definition = g_Slots[slot];
        if (definition.name == nullptr)
            continue;
        ScriptingMethod* method = find(definition.name);
        if (method == nullptr)
            continue;
        if (definition.checker != nullptr)
        {
            cache->m_Methods[static_cast<size_t>(slot)].method = definition.checker(method, klass, owner);
            continue;
        }
        if (scripting::GetMethodParameterCount(method) != 0)
        {
            LogCacheError(core_string("Script error (") + className + "): " + definition.name + "() can not take parameters.", owner);
            continue;
        }
        if (slot != kSlotStart && slot != kSlotMain && ReturnsEnumerator(method))
        {
            if (slot != kSlotStartNoCoroutine && slot != kSlotMainNoCoroutine)
                LogCacheError(core_string("Script error (") + className + "): " + definition.name + "() can not be a coroutine.", owner);
            continue;
        }
        cache->m_Methods[static_cast<size_t>(slot)].method = method;
    }

    for (int i = 0; i < messages.GetMessageCount(); ++i)
    {
        const EngineMessage& message = messages.GetMessageEntry(i);
        if ((message.options & kMessageSendToScripts) == 0 || message.name == nullptr)
            continue;
        if (ScriptingMethod* method = find(message.name))
            cache->m_Methods[kFixedMethodSlotCount + static_cast<size_t>(i)].method = CheckMessageMethod(message, method, owner);
    }

    if (g_RPCRegistrar != nullptr)
    {
        if (ScriptingClass* rpc = FindEngineManagedClassByName("RPC"))
            for (ScriptingMethod* method : methods)
                if (scripting::MethodIsInstance(method) && scripting::MethodHasAttribute(method, rpc))
                    g_RPCRegistrar(scripting::GetMethodName(method), 0);
    }

    if (ScriptingClass* stateMachine = FindEngineManagedClassByName("StateMachineBehaviour"))
        cache->m_IsStateMachineBehaviour = scripting::ClassIsSubclassOf(klass, stateMachine);
    if (ScriptingClass* shared = FindEngineManagedClassByName("SharedBetweenAnimatorsAttribute"))
        cache->m_SharedBetweenAnimators = scripting::ClassHasAttribute(klass, shared);
    return cache;
}

void ScriptAssetCache::Retain()
{
    m_ReferenceCount.fetch_add(1);
    AddScriptCache(this);
}

void ScriptAssetCache::Release()
{
    if (m_ReferenceCount.fetch_sub(1) - 1 != 0)
    {
        ReleaseScriptCache(m_Key);
        return;
    }
    DestroyScriptFieldCommandCache(m_CommandCache.load());
    this->~ScriptAssetCache();
    FreeWithLabel(this, kMemScriptManager);
}

ScriptAssetCache* FindScriptCache(const core_string& key)
{
    Mutex::AutoLock lock(RegistryLock());
    auto found = Registry().find(key);
    return found != Registry().end() ? found->second : nullptr;
}

void AddScriptCache(ScriptAssetCache* cache)
{
    Mutex::AutoLock lock(RegistryLock());
    Registry().emplace(cache->GetKey(), cache);
}

void ReleaseScriptCache(const core_string& key)
{
    ScriptAssetCache* release = nullptr;
    {
        Mutex::AutoLock lock(RegistryLock());
        auto found = Registry().find(key);
        if (found == Registry().end() || found->second->GetReferenceCount() > 1)
            return;
        release = found->second;
        Registry().erase(found);
    }
    release->Release();
}

size_t GetScriptCacheRegistrySize()
{
    Mutex::AutoLock lock(RegistryLock());
    return Registry().size();
}

void ClearScriptCacheRegistry()
{
    CacheMap entries;
    {
        Mutex::AutoLock lock(RegistryLock());
        entries.swap(Registry());
    }
    for (auto& entry : entries)
        entry.second->Release();
}

ScriptAssetCache* GetScriptCache(ScriptingClass* klass, Object* owner)
{
    const core_string key = GetScriptClassKey(klass);
    if (ScriptAssetCache* found = FindScriptCache(key))
        return found;
    return ScriptAssetCache::Build(key, klass, owner);
}

ScriptAssetCache* AcquireScriptCache(ScriptingClass* klass, Object* owner)
{
    Mutex::AutoLock lock(RegistryLock());
    ScriptAssetCache* cache = GetScriptCache(klass, owner);
    cache->Retain();
    return cache;
}
