#pragma once
// What the engine keeps per script class to call it quickly: the class's kind,
// the methods it calls by fixed name (lifecycle methods, then one slot per
// engine message) and the state-machine flags. Built once per class and
// shared through the script manager's registry by every behaviour and script
// asset of the class; counted by reference. Signature errors are reported when
// the cache is built and leave the method's slot empty.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Object;

enum ScriptMethodSlot : int
{
    kSlotUpdate = 0,
    kSlotLateUpdate = 1,
    kSlotFixedUpdate = 2,
    kSlotAwake = 3,
    kSlotStartNoCoroutine = 4,
    kSlotMainNoCoroutine = 5,
    kSlotOnRenderObject = 6,
    kSlotOnEnable = 7,
    kSlotOnDisable = 8,
    kSlotOnDisableInternal = 9,
    kSlotStart = 10,
    kSlotMain = 11,
    kSlotOnRenderImage = 12,
    kSlotOnDrawGizmos = 13,
    kSlotOnGUI = 14,
    kSlotOnValidate = 15,
    kSlotOnSerializeNetworkView = 16,
    kSlotOnNetworkInstantiate = 17,
    kSlotOnDestroy = 18,
    kSlotOnAudioFilterRead = 19,
    kSlotOnDidApplyAnimationProperties = 20,
    kFixedMethodSlotCount = 28,
};

// Kinds a build gives a class.
enum ScriptKind : int
{
    kScriptKindBehaviour = 0,
    kScriptKindScriptableObject = 1,
    kScriptKindScriptableObjectAlt = 2,
    kScriptKindNotInitialized = -1,
    kScriptKindWrongBase = -2,
    kScriptKindNotFound = -3,
    kScriptKindAbstract = -4,
    kScriptKindInterface = -5,
    kScriptKindGeneric = -6,
    kScriptKindNoClass = -7,
};
inline bool IsValidScriptKind(int kind)
{
    return kind >= 0 && kind <= 2;
}

struct ScriptMethodEntry
{
    ScriptingMethod* method = nullptr;
    uint8_t flags = 0;
};

class ScriptAssetCache
{
public:
    ScriptingClass* GetClass() const { return m_Class; }
    int GetKind() const { return m_Kind; }
    const core_string& GetKey() const { return m_Key; }
    // The class's namespace and name as the runtime gives them, read once.
    const core_string& GetClassNamespace() const { return m_ClassNamespace; }
    const core_string& GetClassName() const { return m_ClassName; }
    bool IsStateMachineBehaviour() const { return m_IsStateMachineBehaviour; }
    bool IsSharedBetweenAnimators() const { return m_SharedBetweenAnimators; }
    const ScriptMethodEntry* GetMethods() const { return m_Methods.data(); }
    ScriptingMethod* GetMethod(int slot) const
    {
        return static_cast<size_t>(slot) < m_Methods.size() ? m_Methods[static_cast<size_t>(slot)].method : nullptr;
    }
    int GetReferenceCount() const { return m_ReferenceCount.load(); }
    // The class's serialization commands, published once by script-field
    // serialization.
    std::atomic<void*>& CommandCache() { return m_CommandCache; }

    // A new cache with count 1; owner's instance ID goes into the build's log entries.
    static ScriptAssetCache* Build(const core_string& key, ScriptingClass* klass, Object* owner);
    // Atomic increment, then entry into the registry.
    void Retain();
    // Atomic decrement; the registry's reference goes with the last holder's.
    void Release();

private:
    ScriptAssetCache() = default;
    ~ScriptAssetCache() = default;

    std::atomic<int> m_ReferenceCount{1};
    ScriptingClass* m_Class = nullptr;
    dynamic_array<ScriptMethodEntry, kMemScriptManager> m_Methods;
    int m_Kind = kScriptKindNotInitialized;
    uint32_t m_KeyHash = 0;
    core_string m_Key;
    core_string m_ClassNamespace;
    core_string m_ClassName;
    bool m_IsStateMachineBehaviour = false;
    bool m_SharedBetweenAnimators = false;
    std::atomic<void*> m_CommandCache{nullptr};
};

// "Image:Namespace:Outer+Inner"; "ClassNotFound" for null.
core_string GetScriptClassKey(ScriptingClass* klass);
uint32_t HashScriptClassKey(const core_string& key);
// The registered cache of the class, else a new one; no reference is added
// for the caller (use AcquireScriptCache to take one).
ScriptAssetCache* GetScriptCache(ScriptingClass* klass, Object* owner);
// Look-up or build plus Retain, under the registry lock: the caller holds one
// reference. Main and loading thread.
ScriptAssetCache* AcquireScriptCache(ScriptingClass* klass, Object* owner);
core_string GetScriptKindErrorText(int kind, const char* className);

// A slot's parameter checker: the method to store, or null after logging why.
typedef ScriptingMethod* (*ScriptMethodChecker)(ScriptingMethod* method, ScriptingClass* klass, Object* owner);
// Start-up only (the animation module fills slots 21-27).
void RegisterScriptMessageSlot(int slot, ScriptMethodChecker checker, const char* name);
// Exactly count parameters, each of a class expected[i] derives from (or the
// core Object). Logs and answers false otherwise.
bool CheckMessageMethodParameters(ScriptingMethod* method, ScriptingClass* klass, ScriptingClass* const* expected, int count,
                                  Object* owner);
typedef void (*RPCMethodRegistrar)(const char* methodName, uint8_t flags);
void SetRPCMethodRegistrar(RPCMethodRegistrar registrar);

// The registry (one per process, locked: the main and the loading thread bind
// scripts). Entries are keyed by the full class key: two classes whose keys
// share a 32-bit hash never share a cache.
ScriptAssetCache* FindScriptCache(const core_string& key);
// Enters the cache unless one is registered under its key (the registry then
// holds one reference).
void AddScriptCache(ScriptAssetCache* cache);
// Removes and releases the cache registered under the key when nothing but the
// registry holds it.
void ReleaseScriptCache(const core_string& key);
size_t GetScriptCacheRegistrySize();
// Drops every registry reference (script host shutdown).
void ClearScriptCacheRegistry();
