#pragma once
// ScriptBehaviour (class 114): the component carrying one script object, also
// the native body of scriptable objects. It names its script asset, holds the
// class's method cache, makes or adopts the script object and calls the
// script's lifecycle methods ("Awake", "OnEnable", "Main"/"Start", the update
// family, "OnDisable", "OnDestroy") at fixed points of the object lifecycle
// and the frame. "Awake" and "Start" run at most once per behaviour. Main
// thread, except the transfers (which rebind on the reading thread).
#include <string_view>

#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptAsset;
class ScriptAssetCache;
struct ScriptMethodEntry;
struct Coroutine;
struct MessageData;

// The behaviour's running coroutines in start order; the list holds no
// reference on them.
struct CoroutineList
{
    Coroutine* first = nullptr;
    Coroutine* last = nullptr;
    bool IsEmpty() const { return first == nullptr; }
};

class ScriptBehaviour : public Behaviour
{
    VELMO_OBJECT_CLASS(ScriptBehaviour, Behaviour, kClassScriptBehaviour, false);

    explicit ScriptBehaviour(MemoryLabel label);
    ~ScriptBehaviour() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    void WillDestroyComponent() override;
    void Deactivate(DeactivateMode mode) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // Binding. The optional object is adopted instead of making one.
    void SetScript(InstanceID scriptID, ScriptingObject* object = nullptr);
    void SetScriptFromClass(ScriptingClass* klass, ScriptingObject* object = nullptr);
    void RebuildScriptInstance(ScriptingClass* klass, ScriptingObject* object);

    InstanceID GetScriptID() const { return m_Script; }
    ScriptAsset* GetScriptAsset() const;
    ScriptingClass* GetClass() const;
    int GetScriptKind() const;
    ScriptAssetCache* GetCache() const { return m_ScriptCache; }
    core_string GetScriptFullClassName() const;
    // GetScriptFullClassName() == name, without building the name.
    bool HasScriptFullClassName(std::string_view name) const;
    core_string GetScriptClassName() const;
    ScriptingObject* GetInstance() const { return GetScriptObject(); }

    // True when it completed without exception.
    bool CallMethod(ScriptingMethod* method);
    bool CallMethodByName(const char* name);
    ScriptingMethod* FindMethodByName(const char* name) const;
    void CallUpdateMethod(int slot);
    void CallAwake();
    static void DelayedStartCall(Object* behaviour, void* userData);
    // Before unused assets are destroyed; whether the script object is still bound.
    bool DisableScriptableObject();
    // WillDestroyComponent without its scriptable-object disable, for a
    // behaviour DisableScriptableObject has already disabled.
    void WillDestroyAfterDisable();

    bool IsRunnable() const;
    bool FollowsScriptableObjectLifecycle() const;
    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }
    bool IsInUpdateList() const { return m_UpdateNode.IsLinked(); }
    bool IsInFixedUpdateList() const { return m_FixedUpdateNode.IsLinked(); }
    bool IsInLateUpdateList() const { return m_LateUpdateNode.IsLinked(); }

    // Coroutines (ScriptCoroutines.cpp). Start calls answer a record or
    // null (finished in its first step, not startable, inactive game object).
    Coroutine* CreateCoroutine(ScriptingObject* enumerator, ScriptingMethod* startedMethod);
    ScriptingObject* StartCoroutine(ScriptingObject* enumerator);
    ScriptingObject* StartCoroutine(const char* methodName, ScriptingObject* argument);
    void StopCoroutine(const char* methodName);
    void StopCoroutineViaEnumerator(ScriptingObject* enumerator);
    void StopCoroutineByHandle(Coroutine* coroutine);
    void StopAllCoroutines();
    CoroutineList& GetActiveCoroutines() { return m_ActiveCoroutines; }

    // Engine messages through the class's catch-all (ScriptMessages.cpp).
    bool CanHandleNotification(int messageIndex) const;
    void HandleNotification(int messageIndex, MessageData& data);
    uint32_t GetNotificationMask() override;

    // GUI, render and audio hooks (ScriptBehaviourHooks.cpp).
    void* GetGUIState();
    int DoGUI(int first, int second, int third);
    void CallRenderObject();
    static void RenderImageFilter(Object* behaviour, Object* source, Object* destination);
    void* GetAudioFilter();
    void* GetAudioFilterDSP();
    void SetAudioFilterBypass(bool bypass);
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }
    int GetGUIMode() const { return m_GUIMode; }
    bool IsInGUIList() const { return m_GUINode.IsLinked(); }
    bool IsInRenderObjectList() const { return m_RenderObjectNode.IsLinked(); }
    // "Main" and "Start" when not started yet; false when script code run
    // meanwhile destroyed the behaviour.
    bool RunStartStep();
    ScriptingMethod* GetMethodInSlot(int slot) const { return Method(slot); }

private:
    void AddToLists();
    void RemoveFromLists();
    void AttachImageFilter();
    void DetachImageFilter();
    void ReleaseHooks();

    ScriptingMethod* Method(int slot) const;
    void CallStart(ScriptingObject* instance);
    void CallDirect(ScriptingMethod* method, ScriptingObject* instance);
    void LeaveLists();
    void CheckMissingScript();
    void RunDestroySteps(bool disableScriptableObject);

    InstanceID m_Script = 0;
    core_string m_Name;
    ScriptAssetCache* m_ScriptCache = nullptr;
    const ScriptMethodEntry* m_Methods = nullptr;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    bool m_DidAwake = false;
    bool m_DidStart = false;
    bool m_IsDestroying = false;

    CoroutineList m_ActiveCoroutines;
    BehaviourListNode m_GUINode;
    BehaviourListNode m_RenderObjectNode;
    void* m_GUIState = nullptr;
    void* m_AudioFilter = nullptr;
    int m_GUIMode = 1;
    bool m_UseGUILayout = true;
};

// ResetToDefaults, Reset, then with awake InitializeAfterLoad (created).
void ResetAndAwakeObject(Object& object, bool awake);
// Destroys at once; assets are never destroyed from here, whatever the flag.
void DestroyObjectImmediateFromScript(Object* object, bool allowDestroyingAssets);

// How animation clips switch a script behaviour's m_Enabled (binding kind 24
// for class 114); the animation module registers it when present.
class ScriptBehaviourPropertyBinding
{
public:
    enum { kBindingKind = 24, kValueType = 100001 };
    float GetFloatValue(ScriptBehaviour& behaviour) const { return behaviour.GetEnabled() ? 1.0f : 0.0f; }
    void SetFloatValue(ScriptBehaviour& behaviour, float value) const { behaviour.SetEnabled(value > 0.001f || value < -0.001f); }
    void SetObjectValue(ScriptBehaviour&, Object*) const {}
    Object* GetObjectValue(ScriptBehaviour&) const { return nullptr; }
    bool Bind(const char* attribute, bool objectCurve) const;
};
const ScriptBehaviourPropertyBinding& GetScriptBehaviourPropertyBinding();

void RegisterScriptBehaviourClassCallbacks();
