#pragma once
// The one GUI manager: which behaviours have an OnGUI (the listener list, in
// registration order) and the dispatch of each GUI event to them. Its two
// frame hooks: ProcessInputEvents once per frame (every queued event but
// mouse moves; events an OnGUI used leave the queue) and RepaintDisplay once
// per active display (one repaint event). Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/ImmediateGUI/GUIState.h"

class PoolAllocator;
class ScriptBehaviour;

class GUIManager
{
public:
    GUIManager();
    ~GUIManager();
    GUIManager(const GUIManager&) = delete;
    GUIManager& operator=(const GUIManager&) = delete;

    // Unlinks the node from any list and appends it to the listener list.
    void AddGUIListener(BehaviourListNode& node);
    bool HasListeners() const { return m_Listeners.next != &m_Listeners; }

    // Dispatches one event; its type becomes what it ended with (12 used).
    void HandleEvent(InputEvent& event, bool isInput);

    float GetLastInputTime(int display) const { return m_LastInputTime[display]; }
    int GetSavedKeyboardControl(int display) const { return m_SavedKeyboardControl[display]; }
    bool GetLastMouseUsed() const { return m_LastMouseUsed; }

    // The hooks.
    static void ProcessInputEvents();
    static void RepaintDisplay(int display);

private:
    struct CallEntry
    {
        CallEntry* next;
        ScriptBehaviour* behaviour;
        InstanceID id; // the behaviour is called only while this still finds it
    };

    bool CallBehaviour(ScriptBehaviour& behaviour, int layoutType, int display);
    void ClearCallList();
    ScriptBehaviour* LiveBehaviour(const CallEntry& entry) const;

    BehaviourListNode m_Listeners;
    bool m_LastMouseUsed = false;
    // Rebuilt by every layout pass; nodes from a fixed-size pool.
    CallEntry* m_CallFirst = nullptr;
    CallEntry* m_CallLast = nullptr;
    int m_CallCount = 0;
    float m_LastInputTime[kGUIDisplayCount] = {};
    InputEvent m_LastEvent[kGUIDisplayCount];
    int m_SavedKeyboardControl[kGUIDisplayCount] = {};
    PoolAllocator* m_CallPool;
    dynamic_array<ScriptBehaviour*, kMemEditorGui> m_Receivers;
    dynamic_array<ControlIDList*, kMemEditorGui> m_TabLists;
    dynamic_array<CallEntry*, kMemEditorGui> m_ReverseCalls;
};

// Installs both hooks, makes the manager and the eight GUI states.
void CreateGUIManager();
// Removes the hooks, frees the states and the manager.
void DestroyGUIManager();
GUIManager* GetGUIManagerPtr();

// The behaviour's ControlIDList in its GUI state block, built on first request.
ControlIDList& GetBehaviourControlIDList(ScriptBehaviour& behaviour);
ControlIDList& ControlIDListInBlock(void* guiStateBlock);
