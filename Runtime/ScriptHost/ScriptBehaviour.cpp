/*
 * Binds one script object to an engine component and drives the script's methods from the
 * component's life events. Loading and the setters end in RebuildScriptInstance, which swaps the
 * class's shared method cache and the script object together; calls then read the cache's slot
 * table through Method, where an empty slot means nothing to call. Registration joins the frame
 * lists and runs Awake and OnEnable, the first update or a delayed call runs Main and Start, and
 * unregistering and destruction run the closing methods. Script code may destroy the behaviour
 * during a call, so callers keep the script object in a local and test its binding before they go
 * on.
 */
#include "Runtime/ScriptHost/ScriptBehaviour.h"

#include <cstring>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
// Whether script code run meanwhile destroyed the engine object.
bool IsBound(ScriptingObject* instance)
{
    // The test needs just the script object, so it works after the behaviour itself is gone.
    // Callers fetch the pointer before they run script code and pass that same pointer here
    // afterwards.
    return instance != nullptr && GetCachedPtrFromScriptingObject(instance) != nullptr;
}
}

ScriptBehaviour::ScriptBehaviour(MemoryLabel label)
    : Behaviour(label), m_UpdateNode(this), m_FixedUpdateNode(this), m_LateUpdateNode(this), m_GUINode(this), m_RenderObjectNode(this)
{
}

ScriptBehaviour::~ScriptBehaviour()
{
    ForgetDeferredScriptReferences(GetInstanceID());
    FreeScriptGUIState(m_GUIState);
}

// On reading, the script reference comes first because it decides the class, and with it the
// object and the field layout that the remaining data is read into.
template<class TransferFunction>
void ScriptBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The reference goes through a local, leaving m_Script at its old value. SetScript compares
    // the two, and would take a new script for the current one if the transfer wrote to the member
    // directly.
    PPtr<ScriptAsset> script = PPtr<ScriptAsset>::FromInstanceID(m_Script);
    transfer.Transfer(script, "m_Script");
    // A remap pass deals with object references, and the name holds none.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_Name, "m_Name");
    if constexpr (TransferFunction::IsReading())
    {
        // A changed ID makes a new script object here, before TransferScriptFields needs one; an
        // unchanged ID keeps the present object and the fields are read into it.
        SetScript(script.GetInstanceID(), nullptr);
        // Fields read earlier in this load may be waiting for this script object.
        FillDeferredScriptReferences(GetInstanceID(), GetScriptObject());
        // The previous owner is kept and put back afterwards, so a read nested inside another one
        // leaves the outer read's owner as it found it.
        const int32_t previousOwner = SetScriptFieldReadOwner(GetInstanceID());
        TransferScriptFields(transfer, GetScriptObject(), GetClass(), m_ScriptCache);
        SetScriptFieldReadOwner(previousOwner);
        return;
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // A pass that merely visits references must not rebind. When IDs are written back, the
        // rebind comes before the field transfer below, which therefore works on the object bound
        // at that point.
        if (transfer.IsWritingBack())
            SetScript(script.GetInstanceID(), nullptr);
    }
    // The script object's serialized fields follow the engine fields.
    TransferScriptFields(transfer, GetScriptObject(), GetClass(), m_ScriptCache);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ScriptBehaviour)

ScriptAsset* ScriptBehaviour::GetScriptAsset() const
{
    if (m_Script == 0)
        return nullptr;
    if (IsMainThread())
        return ObjectCast<ScriptAsset>(DereferenceInstanceID(m_Script));
    // Read while loading too: the map is looked up under its lock, beside the
    // main thread's inserts, and a script not found there is loaded as before.
    Object* script = FindObjectThreadSafe(m_Script, kFindObjectLockedLookup);
    // An ID that resolves to an object of another type yields null, as does one that cannot be
    // loaded, so callers have to handle null even when m_Script is set.
    return ObjectCast<ScriptAsset>(script != nullptr ? script : LoadPersistentObject(m_Script));
}

ScriptingClass* ScriptBehaviour::GetClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

int ScriptBehaviour::GetScriptKind() const
{
    // The fallback is a negative kind, so IsValidScriptKind refuses a behaviour that has no cache
    // yet.
    return m_ScriptCache != nullptr ? m_ScriptCache->GetKind() : kScriptKindNotInitialized;
}

// The asset's answer wins over the bound class. From the class, namespace "Game" and name "Door"
// give "Game.Door", and an empty namespace gives plain "Door". With neither asset nor class the
// result is empty.
core_string ScriptBehaviour::GetScriptFullClassName() const
{
    if (ScriptAsset* script = GetScriptAsset())
        return script->GetFullClassName();
    if (ScriptingClass* klass = GetClass())
    {
        const char* nameSpace = scripting::GetClassNamespace(klass);
        if (nameSpace[0] == '\0')
            return scripting::GetClassName(klass);
        return core_string(nameSpace) + "." + scripting::GetClassName(klass);
    }
    return core_string();
}

namespace
{
// Whether name reads "nameSpace.className" (or className alone when the
// namespace is empty).
bool IsFullClassName(std::string_view name, std::string_view nameSpace, std::string_view className)
{
    if (nameSpace.empty())
        return name == className;
    // For "Game.Door" the length test is 9 == 4 + 1 + 4, then "Game", the dot at index 4 and
    // "Door" are compared. The length test must stay first: it guarantees that index 4 and the
    // substring after it lie inside the name.
    return name.size() == nameSpace.size() + 1 + className.size() && name.substr(0, nameSpace.size()) == nameSpace &&
           name[nameSpace.size()] == '.' && name.substr(nameSpace.size() + 1) == className;
}
}

bool ScriptBehaviour::HasScriptFullClassName(std::string_view name) const
{
    if (ScriptAsset* script = GetScriptAsset())
        return IsFullClassName(name, script->GetNamespace(), script->GetScriptClassName());
    // The cache holds the class's names: look-ups by name ask for them on
    // every script of a game object.
    if (m_ScriptCache != nullptr && m_ScriptCache->GetClass() != nullptr)
        return IsFullClassName(name, m_ScriptCache->GetClassNamespace(), m_ScriptCache->GetClassName());
    // With no script and no class the full name is empty, so an empty query matches here just as
    // it would against GetScriptFullClassName.
    return name.empty();
}

core_string ScriptBehaviour::GetScriptClassName() const
{
    if (ScriptAsset* script = GetScriptAsset())
        return script->GetScriptClassName();
    if (ScriptingClass* klass = GetClass())
        return scripting::GetClassName(klass);
    return core_string();
}

// A behaviour on a game object takes its name from the base class; m_Name serves those without
// one, such as scriptable objects. The returned pointer refers to the member's own buffer, so it
// does not outlive a later SetName.
const char* ScriptBehaviour::GetName() const
{
    if (GetGameObjectPtr() != nullptr)
        return Super::GetName();
    return m_Name.c_str();
}

void ScriptBehaviour::SetName(const char* name)
{
    if (GetGameObjectPtr() != nullptr)
        Super::SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

// Answers null while no valid class is bound, which lets callers treat "no script" and "method not
// written" alike. The slot is not range-checked here, so pass a ScriptMethodSlot value below the
// table's size.
ScriptingMethod* ScriptBehaviour::Method(int slot) const
{
    return m_Methods != nullptr ? m_Methods[slot].method : nullptr;
}

// False for one case: a state-machine behaviour that is persistent and not shared between
// animators. Such an object gets no registration and no update calls. A behaviour without a cache
// counts as runnable, so callers test the script object separately.
bool ScriptBehaviour::IsRunnable() const
{
    return !(m_ScriptCache != nullptr && m_ScriptCache->IsStateMachineBehaviour() && !m_ScriptCache->IsSharedBetweenAnimators() &&
             IsPersistent());
}

bool ScriptBehaviour::FollowsScriptableObjectLifecycle() const
{
    if (m_ScriptCache == nullptr)
        return false;
    // The flag is tested before the kind, since for state-machine behaviours the answer depends on
    // sharing and persistence. A persistent unshared one answers false, a persistent shared one
    // true, and a non-persistent one true either way.
    if (m_ScriptCache->IsStateMachineBehaviour())
        return m_ScriptCache->IsSharedBetweenAnimators() || !IsPersistent();
    const int kind = m_ScriptCache->GetKind();
    return kind == kScriptKindScriptableObject || kind == kScriptKindScriptableObjectAlt;
}

void ScriptBehaviour::CheckMissingScript()
{
    // Silent outside play mode, where a behaviour may stay without a class.
    if (GetClass() != nullptr || !IsGamePlaying())
        return;
    GameObject* gameObject = GetGameObjectPtr();
    const char* name = gameObject != nullptr && gameObject->GetName() != nullptr ? gameObject->GetName() : "<null>";
    WarningStringObjectFormat(GetInstanceID(), "The referenced script on this Behaviour (Game Object '%s') is missing!", name);
}

// Setting the ID already held rebuilds nothing, and a passed object is not adopted then; the call
// just repeats the missing-script warning. A different ID replaces the script object and the
// method table.
void ScriptBehaviour::SetScript(InstanceID scriptID, ScriptingObject* object)
{
    if (scriptID == m_Script)
    {
        CheckMissingScript();
        return;
    }
    // Stored before the look-up, because GetScriptAsset and the rebuild below both resolve the
    // script through this member.
    m_Script = scriptID;
    // Without a script runtime (data tools) only the reference is kept.
    if (!scripting::IsScriptRuntimeInitialized())
        return;
    ScriptAsset* script = GetScriptAsset();
    // An ID without a loadable asset still goes through the rebuild with a null class, so the old
    // script's object and methods do not stay bound under the new ID.
    RebuildScriptInstance(script != nullptr ? script->GetClass() : nullptr, object);
}

// Prefers the script asset that describes the class, so that m_Script gets a reference which can
// be saved. A class without such an asset is bound directly and m_Script keeps its value. A null
// class changes no binding.
void ScriptBehaviour::SetScriptFromClass(ScriptingClass* klass, ScriptingObject* object)
{
    if (klass == nullptr)
    {
        CheckMissingScript();
        return;
    }
    if (ScriptAsset* script = FindScriptByClass(klass))
    {
        if (IsValidScriptKind(script->GetScriptKind()))
        {
            if (script->GetClass() != nullptr)
            {
                SetScript(script->GetInstanceID(), object);
                return;
            }
            ErrorStringFormat("Instance of %s couldn't be created. All script needs to successfully compile first!", scripting::GetClassName(klass));
        }
        else
            ErrorStringFormat("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.",
                              scripting::GetClassName(klass));
    }
    RebuildScriptInstance(klass, object);
}

// Exchanges class and object as one step, framed by unregistering and registering when the
// behaviour was in the managers. m_DidAwake and m_DidStart are left alone, so on a behaviour that
// has already awoken the new object gets OnEnable but not Awake.
void ScriptBehaviour::RebuildScriptInstance(ScriptingClass* klass, ScriptingObject* object)
{
    const bool wasRegistered = IsRegistered();
    // Must come before anything is dropped: OnDisable is found through the old method table and
    // called on the old object.
    if (wasRegistered)
        UnregisterFromManagers();

    if (GetScriptObject() != nullptr)
        SetScriptObject(nullptr);
    // The table belongs to the cache released below, so this pointer has to go first.
    m_Methods = nullptr;
    if (m_ScriptCache != nullptr)
    {
        ScriptAssetCache* old = m_ScriptCache;
        m_ScriptCache = nullptr;
        old->Release();
    }

    // When m_Script resolves to an asset, the asset's class replaces the one passed in. The
    // argument counts for behaviours that have no asset.
    if (ScriptAsset* script = GetScriptAsset())
    {
        // A script read after this behaviour (same file) has no cache yet.
        if (script->GetCache() == nullptr)
            script->RebuildCache();
        klass = script->GetClass();
    }
    // Takes one reference, given back by the next rebuild or by CleanupBeforeDestroy. A null class
    // gets a cache too, which is why the kind below is read without a null test.
    m_ScriptCache = AcquireScriptCache(klass, this);

    const int kind = m_ScriptCache->GetKind();
    if (IsGamePlaying() && !IsValidScriptKind(kind))
        WarningStringObject(GetScriptKindErrorText(kind, GetScriptFullClassName().c_str()).c_str(), GetInstanceID());
    // With an invalid kind m_Methods stays null and no object is made or adopted, so the later
    // lifecycle calls find nothing to do.
    if (IsValidScriptKind(kind))
    {
        m_Methods = m_ScriptCache->GetMethods();
        // An adopted object is just bound; its constructor is not run here.
        if (object != nullptr)
            BindManagedWrapper(object, this);
        else if (ScriptingObject* made = scripting::NewManagedObject(m_ScriptCache->GetClass()))
        {
            // Bound before the constructor so the constructor reaches its engine object.
            BindManagedWrapper(made, this);
            // A constructor that throws is logged, and the object stays bound to the behaviour.
            ScriptingObject* exception = nullptr;
            scripting::RunDefaultConstructorCatching(made, &exception);
            if (exception != nullptr)
                LogManagedException(exception, GetInstanceIDFromScriptingObject(made));
        }
        else if (IsGamePlaying())
            WarningStringObjectFormat(GetInstanceID(), "The script behaviour '%s' could not be instantiated!", GetScriptFullClassName().c_str());
    }

    // Last, because registering needs the new methods and object in place and may run the new
    // script's OnEnable at once.
    if (wasRegistered)
        RegisterWithManagers();
}

// After the invocation just the local record is read, not the behaviour, since the method may have
// destroyed it. Callers that go on using the behaviour must check the binding themselves.
bool ScriptBehaviour::CallMethod(ScriptingMethod* method)
{
    ScriptingObject* instance = GetScriptObject();
    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.objectInstanceIDContextForException = GetInstanceIDFromScriptingObject(instance);
    invocation.logException = true;
    invocation.TrimArguments();
    invocation.InvokeChecked();
    return invocation.exception == nullptr;
}

// The shorter path, used for the update family and OnEnable. It tells the caller nothing about an
// exception, so use CallMethod where the outcome matters, as CallAwake does.
void ScriptBehaviour::CallDirect(ScriptingMethod* method, ScriptingObject* instance)
{
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = instance;
    invocation.objectInstanceIDContextForException = GetInstanceID();
    invocation.Invoke();
}

// Searches the script object's class rather than the slot table, so it also finds methods that
// have no slot.
ScriptingMethod* ScriptBehaviour::FindMethodByName(const char* name) const
{
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr)
        return nullptr;
    return scripting::FindMethodWithFlags(scripting::GetObjectClass(instance), name, -1, kSearchInstanceOnly);
}

// True means the method was found and called, even if it threw; false means there was no script
// object or no matching method.
bool ScriptBehaviour::CallMethodByName(const char* name)
{
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr)
        return false;
    ScriptingMethod* method = scripting::FindMethodWithFlags(scripting::GetObjectClass(instance), name, 0, kSearchNoParameters);
    if (method == nullptr)
        return false;
    CallMethod(method);
    return true;
}

void ScriptBehaviour::CallAwake()
{
    // Set before the call, so anything Awake triggers that comes back to this behaviour does not
    // run Awake a second time.
    m_DidAwake = true;
    // An Awake that threw switches the behaviour off, provided the object map still gives this
    // object for its ID. RegisterWithManagers sees the result in GetEnabled and skips OnEnable.
    if (ScriptingMethod* awake = Method(kSlotAwake))
        if (!CallMethod(awake) && FindObjectInMap(GetInstanceID()) == this)
            SetEnabled(false);
}

// Main runs before Start, and either may turn into a coroutine. The flag is raised first so that a
// nested update or delayed call does not start the script again. Main may destroy the behaviour,
// hence the check before Start is looked up.
void ScriptBehaviour::CallStart(ScriptingObject* instance)
{
    m_DidStart = true;
    if (ScriptingMethod* main = Method(kSlotMain))
        CallMethodOrCoroutine(*this, main, nullptr);
    if (!IsBound(instance))
        return;
    if (ScriptingMethod* start = Method(kSlotStart))
        CallMethodOrCoroutine(*this, start, nullptr);
}

bool ScriptBehaviour::RunStartStep()
{
    ScriptingObject* instance = GetScriptObject();
    // Covers two cases at once: without a script object the answer is false, and an already
    // started script answers true without a call.
    if (m_DidStart || instance == nullptr)
        return instance != nullptr;
    CallStart(instance);
    return IsBound(instance);
}

// Starts scripts that no update has started yet. Whichever of this call and the first update comes
// first does the work, and m_DidStart turns the other into a no-op.
void ScriptBehaviour::DelayedStartCall(Object* object, void*)
{
    ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(object);
    if (!behaviour->m_DidStart && behaviour->GetScriptObject() != nullptr)
        behaviour->CallStart(behaviour->GetScriptObject());
}

// Start is guaranteed to come before the first update method, even if the delayed start call has
// not run yet.
void ScriptBehaviour::CallUpdateMethod(int slot)
{
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr || !IsRunnable())
        return;
    if (!m_DidStart)
    {
        CallStart(instance);
        if (!IsBound(instance))
            return;
    }
    // Looked up after the start step, because Main or Start may have deactivated the game object;
    // the update is then skipped in the same frame.
    ScriptingMethod* method = Method(slot);
    GameObject* gameObject = GetGameObjectPtr();
    if (method == nullptr || gameObject == nullptr || !gameObject->IsActiveInHierarchy())
        return;
    CallDirect(method, instance);
}

void ScriptBehaviour::Update()
{
    CallUpdateMethod(kSlotUpdate);
}

void ScriptBehaviour::LateUpdate()
{
    CallUpdateMethod(kSlotLateUpdate);
}

void ScriptBehaviour::FixedUpdate()
{
    CallUpdateMethod(kSlotFixedUpdate);
}

// Decides whether Awake is due here. An enabled, active, runnable behaviour goes straight to the
// base class, as RegisterWithManagers makes its own Awake call. The others are awoken below if
// they qualify.
void ScriptBehaviour::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->RefreshNotificationMask();
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr)
    {
        Super::InitializeAfterLoad(mode);
        return;
    }
    const bool runnable = IsRunnable();
    const bool active = IsGameObjectActiveInHierarchy();
    if ((mode & 0x10) != 0 && active && runnable)
        if (ScriptingMethod* applied = Method(kSlotOnDidApplyAnimationProperties))
            CallDirect(applied, instance);
    if (runnable && GetEnabled() && active)
    {
        Super::InitializeAfterLoad(mode);
        return;
    }
    // A disabled component on an active game object gets Awake now and no OnEnable. A scriptable
    // object has no enabling step to wait for, so it gets Awake and then OnEnable, whatever its
    // game object state.
    const bool awakeWhileDisabled = runnable && !m_DidAwake && active;
    const bool awakeAsAsset = !m_DidAwake && FollowsScriptableObjectLifecycle();
    if (awakeWhileDisabled || awakeAsAsset)
    {
        CallAwake();
        // Returns without calling the base class, since Awake may have destroyed this behaviour.
        if (!IsBound(instance))
            return;
        if (awakeAsAsset)
            if (ScriptingMethod* enable = Method(kSlotOnEnable))
            {
                CallMethod(enable);
                if (!IsBound(instance))
                    return;
            }
    }
    Super::InitializeAfterLoad(mode);
}

// The lists are joined before Awake runs, so an Awake that disables the behaviour can take it out
// of them again through the normal unregistering. OnEnable comes last and needs a behaviour that
// survived Awake and is still enabled.
void ScriptBehaviour::RegisterWithManagers()
{
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr || !IsRunnable())
        return;
    // Scheduled just for classes with something to start. The call carries the instance ID rather
    // than a pointer, and UnregisterFromManagers cancels it by that ID and function.
    if (Method(kSlotStart) != nullptr || Method(kSlotMain) != nullptr)
        ScheduleDelayedCall(&ScriptBehaviour::DelayedStartCall, GetInstanceID(), nullptr, nullptr, kDelayedCallStartFlags, -10.0f, 0.0f);

    ScriptAsset* script = GetScriptAsset();
    const int order = script != nullptr ? script->GetExecutionOrder() : 0;
    // A class without the method stays out of the list, so it costs nothing in that phase of the
    // frame. The same holds for the two lists below.
    if (Method(kSlotUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (Method(kSlotFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (Method(kSlotLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
    AddToLists();
    AttachImageFilter();

    if (!m_DidAwake)
    {
        CallAwake();
        if (!IsBound(instance) || !GetEnabled())
            return;
    }
    // The active state is asked again here because Awake may have deactivated the game object.
    if (ScriptingMethod* enable = Method(kSlotOnEnable))
        if (IsGameObjectActiveInHierarchy())
            CallDirect(enable, instance);
}

// Runs no script method itself, which lets CleanupBeforeDestroy use it as well. The nodes may be
// unlinked already, for instance after an earlier unregistering.
void ScriptBehaviour::LeaveLists()
{
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    RemoveFromLists();
}

// Leaving the lists comes before the early return, so a behaviour without a script object is taken
// out too.
void ScriptBehaviour::UnregisterFromManagers()
{
    LeaveLists();
    ScriptingObject* instance = GetScriptObject();
    if (instance == nullptr || !IsRunnable())
        return;
    DetachImageFilter();
    // The disable methods are paired with Awake: a script that never awoke is not told that it was
    // disabled. The binding is tested again before the second method, as the first may have
    // destroyed the behaviour.
    if (m_DidAwake)
    {
        if (ScriptingMethod* disable = Method(kSlotOnDisable))
            if (IsBound(instance))
                CallMethod(disable);
        if (ScriptingMethod* disableInternal = Method(kSlotOnDisableInternal))
            if (IsBound(instance))
                CallMethod(disableInternal);
    }
    // A pending start must not fire while the behaviour is out of the managers. Registering again
    // schedules a new one, which does nothing if the script has started by then.
    if (IsBound(instance) && (Method(kSlotStart) != nullptr || Method(kSlotMain) != nullptr))
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CancelCalls(GetInstanceID(), &ScriptBehaviour::DelayedStartCall);
}

// Coroutines stop here and not in UnregisterFromManagers, so unregistering by itself leaves them
// running.
void ScriptBehaviour::Deactivate(DeactivateMode mode)
{
    StopAllCoroutines();
    Super::Deactivate(mode);
}

void ScriptBehaviour::WillDestroyComponent()
{
    RunDestroySteps(true);
}

void ScriptBehaviour::WillDestroyAfterDisable()
{
    RunDestroySteps(false);
}

// Runs the script's closing methods once. The parameter is false after DisableScriptableObject,
// which has already called the disable methods; passing true there would run them twice.
void ScriptBehaviour::RunDestroySteps(bool disableScriptableObject)
{
    // Script code in OnDisable or OnDestroy can ask for the same destruction again. The flag is
    // raised before any of it runs, so the nested request ends here with an error.
    if (m_IsDestroying)
    {
        ErrorString("DestroyImmediate should not be called on the same game object when destroying a ScriptBehaviour");
        return;
    }
    m_IsDestroying = true;
    ScriptingObject* instance = GetScriptObject();
    // Without Awake there is no OnDestroy either.
    if (instance == nullptr || !m_DidAwake)
        return;
    const int kind = GetScriptKind();
    // Components get their disable calls from UnregisterFromManagers; for the scriptable-object
    // kinds they are made here.
    if (disableScriptableObject && (kind == kScriptKindScriptableObject || kind == kScriptKindScriptableObjectAlt))
    {
        if (ScriptingMethod* disable = Method(kSlotOnDisable))
            CallMethod(disable);
        if (ScriptingMethod* disableInternal = Method(kSlotOnDisableInternal))
            if (IsBound(instance))
                CallMethod(disableInternal);
    }
    if (ScriptingMethod* destroy = Method(kSlotOnDestroy))
        if (IsBound(instance))
            CallMethod(destroy);
}

void ScriptBehaviour::CleanupBeforeDestroy()
{
    // No script code runs here: the records only drop their references.
    StopAllCoroutines();
    ReleaseHooks();
    // UnregisterFromManagers would call OnDisable, so just the list part is used.
    LeaveLists();
    m_Methods = nullptr;
    if (m_ScriptCache != nullptr)
    {
        ScriptAssetCache* cache = m_ScriptCache;
        m_ScriptCache = nullptr;
        cache->Release();
    }
    Super::CleanupBeforeDestroy();
}

// The script's own "Reset" is for editing and is not called during play.
void ScriptBehaviour::Reset()
{
    if (GetScriptObject() != nullptr && !IsGamePlaying())
        CallMethodByName("Reset");
}

// Having nothing to disable counts as success: without a script asset or script object the answer
// is true. False means that the disable methods left the object unbound, so the caller must not go
// on using the behaviour.
bool ScriptBehaviour::DisableScriptableObject()
{
    ScriptingObject* instance = GetScriptObject();
    if (GetScriptAsset() == nullptr || instance == nullptr)
        return true;
    if (FollowsScriptableObjectLifecycle())
    {
        if (ScriptingMethod* disable = Method(kSlotOnDisable))
            CallMethod(disable);
        if (ScriptingMethod* disableInternal = Method(kSlotOnDisableInternal))
            if (IsBound(instance))
                CallMethod(disableInternal);
    }
    return IsBound(instance);
}

void ResetAndAwakeObject(Object& object, bool awake)
{
    // Engine defaults come first, so the script's Reset can override them, and InitializeAfterLoad
    // then sees the final values.
    object.ResetToDefaults();
    object.Reset();
    if (awake)
        object.InitializeAfterLoad(kAwakeCreated);
}

void DestroyObjectImmediateFromScript(Object* object, bool)
{
    if (object == nullptr)
        return;
    // Assets are never destroyed from scripts: that would lose data.
    if (object->IsPersistent())
    {
        ErrorStringObject("Destroying assets is not permitted to avoid data loss.", object->GetInstanceID());
        return;
    }
    DestroyObjectChecked(object, false);
}

bool ScriptBehaviourPropertyBinding::Bind(const char* attribute, bool objectCurve) const
{
    // Accepts the one attribute "m_Enabled", and just for float curves: an object curve or a null
    // name is refused, as the object accessors of this binding do nothing.
    return !objectCurve && attribute != nullptr && std::strcmp(attribute, "m_Enabled") == 0;
}

const ScriptBehaviourPropertyBinding& GetScriptBehaviourPropertyBinding()
{
    // The binding holds no data, so one instance, made on first use, serves all callers.
    static const ScriptBehaviourPropertyBinding binding;
    return binding;
}

namespace
{
// After class initialisation, like the other renames: the player's clean-up
// drops them, and data tools that only initialise classes leave none behind.
void RegisterScriptBehaviourRenames()
{
    RegisterScriptBehaviourMessageHandler();
    RegisterFieldRename("GUISkin", "customStyles", "m_CustomStyles");
    RegisterFieldRename("ScriptBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier");
}
}

void RegisterScriptBehaviourClassCallbacks()
{
    RegisterClassCallbacks(ScriptBehaviour::kClassID, &RegisterObjectClass<ScriptBehaviour>, &RegisterScriptBehaviourRenames, nullptr, nullptr);
}
