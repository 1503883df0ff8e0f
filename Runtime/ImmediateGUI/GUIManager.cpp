/*
 * Delivers input and repaint events to the script behaviours that listen for GUI.
 * ProcessInputEvents sends copies of queued events through HandleEvent and removes the used ones;
 * RepaintDisplay sends a repaint built from the display's last event. HandleEvent calls behaviours
 * without GUI layout directly, gives the others a layout pass that builds the call list, then runs
 * that list with the real event: in listener order for input until one uses it, in reverse for
 * repaint. Keyboard focus per display and the mouse-used flag carry over between events. Without
 * CreateGUIManager both entry points return at once.
 */
#include "Runtime/ImmediateGUI/GUIManager.h"

#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/PoolAllocator.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
GUIManager* s_Manager = nullptr;

static_assert(sizeof(ControlIDList) <= sizeof(ScriptGUIStateBlock::storage), "the list fits the behaviour's block");
static_assert(alignof(ControlIDList) <= 16, "the block's storage is 16-byte aligned");

// Destroys the list in place, because the memory belongs to the block. The null release pointer
// marks the block as empty again, so ControlIDListInBlock would construct a new list.
void ReleaseControlIDList(ScriptGUIStateBlock& block)
{
    reinterpret_cast<ControlIDList*>(block.storage)->~ControlIDList();
    block.release = nullptr;
}

// Inserting before the head of a circular list makes the node the last one. The node must be
// unlinked first, or its old neighbours would still point to it.
void AppendNode(BehaviourListNode& head, BehaviourListNode& node)
{
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

void InitHead(BehaviourListNode& head)
{
    head.previous = head.next = &head;
}

float RealtimeSinceStartup()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? float(time->GetRealtimeSinceStartup()) : 0.0f;
}

// The script side is told only the display index and is skipped when its class or method is
// missing; the native state receives the event either way.
void MakeEventCurrent(GUIState& state, const InputEvent& event)
{
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    if (classes != nullptr && classes->makeMasterEventCurrent != nullptr)
    {
        ScriptingInvocation invocation(classes->makeMasterEventCurrent);
        invocation.Arguments().AddInt(event.displayIndex);
        invocation.Invoke();
    }
    state.AssignCurrentEvent(event);
}

bool IsInputTimeEvent(int type)
{
    return type == kGUIEventMouseDown || type == kGUIEventMouseUp || type == kGUIEventKeyDown;
}
}

ControlIDList& ControlIDListInBlock(void* guiStateBlock)
{
    auto* block = static_cast<ScriptGUIStateBlock*>(guiStateBlock);
    // The release pointer doubles as the flag for a constructed list, so the list is made on first
    // access and kept between events.
    if (block->release == nullptr)
    {
        new (block->storage) ControlIDList();
        block->release = &ReleaseControlIDList;
    }
    return *reinterpret_cast<ControlIDList*>(block->storage);
}

ControlIDList& GetBehaviourControlIDList(ScriptBehaviour& behaviour)
{
    return ControlIDListInBlock(behaviour.GetGUIState());
}

GUIManager::GUIManager()
{
    InitHead(m_Listeners);
    for (int i = 0; i < kGUIDisplayCount; ++i)
        m_LastEvent[i] = InputEvent::Cleared(i);
    m_CallPool = VELMO_NEW(PoolAllocator, kMemEditorGui)(false, "mempoolalloc", 48, 32768, kMemEditorGui);
    static_assert(sizeof(CallEntry) <= 48, "call entries fit the pool's blocks");
}

GUIManager::~GUIManager()
{
    // The entries go back to the pool, so this has to run before the pool is deleted.
    ClearCallList();
    // Behaviours still registered keep their nodes, unlinked.
    while (m_Listeners.next != &m_Listeners)
        m_Listeners.next->Unlink();
    m_Listeners.previous = m_Listeners.next = nullptr;
    VELMO_DELETE(m_CallPool, kMemEditorGui);
}

void GUIManager::AddGUIListener(BehaviourListNode& node)
{
    // Unlinking first means that adding a registered node again moves it to the end instead of
    // corrupting the list.
    node.Unlink();
    AppendNode(m_Listeners, node);
}

void GUIManager::ClearCallList()
{
    for (CallEntry* entry = m_CallFirst; entry != nullptr;)
    {
        // Read before the entry is freed, as the link lies inside the freed block.
        CallEntry* next = entry->next;
        m_CallPool->Deallocate(entry);
        entry = next;
    }
    m_CallFirst = m_CallLast = nullptr;
    m_CallCount = 0;
}

// The stored pointer is only compared, never dereferenced, until the ID is seen to resolve to that
// same object.
ScriptBehaviour* GUIManager::LiveBehaviour(const CallEntry& entry) const
{
    // An OnGUI may destroy another behaviour of the list.
    return FindObjectInMap(entry.id) == entry.behaviour ? entry.behaviour : nullptr;
}

bool GUIManager::CallBehaviour(ScriptBehaviour& behaviour, int layoutType, int display)
{
    // The skin mode is always 0 here.
    return behaviour.DoGUI(layoutType, 0, display) != 0;
}

void GUIManager::HandleEvent(InputEvent& event, bool isInput)
{
    const int d = event.displayIndex;
    // Once this succeeds, every way out of the function has to call PopDisplayIndex.
    if (!PushDisplayIndex(d))
        return;
    GUIState& S = GetGUIState(d);
    MakeEventCurrent(S, event);
    S.keyboardControl = m_SavedKeyboardControl[d];
    S.pixelsPerPoint = 1.0f;

    // No permission request ever is pending here: the authorization dialog
    // never takes the event.
    if (!HasListeners())
    {
        m_SavedKeyboardControl[d] = S.keyboardControl;
        m_LastMouseUsed = false;
        PopDisplayIndex();
        return;
    }

    InputEvent& current = S.CurrentEvent();
    int tabDirection = 0;
    // Decided before any script runs, since OnGUI code can change the event's type. The direction
    // comes from the modifier bit alone, whichever of the two characters arrived.
    if (current.type == kGUIEventKeyDown && (current.character == 9 || current.character == 25))
        tabDirection = (current.modifiers & 1) != 0 ? -1 : 1;

    // The walk moves each node back to the manager's list just before it is
    // visited, so OnGUI code may enable and disable listeners meanwhile.
    bool used = false;
    m_Receivers.clear();
    // The temporary head takes over the whole chain and m_Listeners starts again empty. A listener
    // added during the walk goes to m_Listeners, so it is not visited for this event.
    BehaviourListNode pending;
    pending.next = m_Listeners.next;
    pending.previous = m_Listeners.previous;
    pending.next->previous = &pending;
    pending.previous->next = &pending;
    InitHead(m_Listeners);
    while (pending.next != &pending)
    {
        BehaviourListNode& node = *pending.next;
        node.Unlink();
        AppendNode(m_Listeners, node);
        auto* behaviour = static_cast<ScriptBehaviour*>(node.behaviour);
        // The GUI mode is a bit mask of displays: display 2 tests the bit with value 4. A
        // behaviour skipped here stays registered.
        if (behaviour == nullptr || (behaviour->GetGUIMode() & (1 << d)) == 0)
            continue;
        // Behaviours with layout are only collected here. The others get the real event at once,
        // ahead of them, and as soon as one uses it the rest of these are not called.
        if (behaviour->GetUseGUILayout())
            m_Receivers.push_back(behaviour);
        else if (!used)
            used = CallBehaviour(*behaviour, 0, d);
    }
    pending.previous = pending.next = nullptr;

    ClearCallList();
    if (!m_Receivers.empty())
    {
        // Put aside for the layout pass and written back after it, so whatever scripts do to the
        // type during layout does not reach the real pass.
        const int type = S.CurrentEvent().type;
        S.CurrentEvent().type = kGUIEventLayout;
        for (ScriptBehaviour* behaviour : m_Receivers)
        {
            // Read before the call, because the behaviour's own OnGUI may destroy it and
            // LiveBehaviour needs the ID later.
            const InstanceID id = behaviour->GetInstanceID();
            CallBehaviour(*behaviour, 1, d);
            auto* entry = static_cast<CallEntry*>(m_CallPool->Allocate());
            *entry = CallEntry{nullptr, behaviour, id};
            if (m_CallLast != nullptr)
                m_CallLast->next = entry;
            else
                m_CallFirst = entry;
            m_CallLast = entry;
            ++m_CallCount;
        }
        S.CurrentEvent().type = type;
    }

    if (!isInput)
    {
        S.mouseUsed = 0;
        m_LastMouseUsed = false;
        // The first registered paints last and so ends up on top.
        m_ReverseCalls.clear();
        for (CallEntry* entry = m_CallFirst; entry != nullptr; entry = entry->next)
            m_ReverseCalls.push_back(entry);
        // The index is tested before it is decremented, so the unsigned count ends cleanly at
        // zero: three entries are called as 2, 1, 0.
        for (size_t i = m_ReverseCalls.size(); i-- > 0;)
            if (ScriptBehaviour* behaviour = LiveBehaviour(*m_ReverseCalls[i]))
                CallBehaviour(*behaviour, 1, d);
    }
    else
    {
        // Input starts from the flag the previous event left, whereas a repaint clears it.
        S.mouseUsed = m_LastMouseUsed ? 1 : 0;
        if (!used)
        {
            for (CallEntry* entry = m_CallFirst; entry != nullptr; entry = entry->next)
            {
                ScriptBehaviour* behaviour = LiveBehaviour(*entry);
                if (behaviour != nullptr && CallBehaviour(*behaviour, 1, d))
                {
                    used = true;
                    break;
                }
            }
        }
        // A click on empty space takes the keyboard focus away.
        if (event.type == kGUIEventMouseDown && !used)
            S.keyboardControl = 0;
        // Only mouse button events can raise the flag here, and one that is already set stays set.
        if (event.type == kGUIEventMouseDown || event.type == kGUIEventMouseUp)
            S.mouseUsed = used || S.mouseUsed ? 1 : 0;
    }

    // Tab moves the focus only if no behaviour used the key, and only among the lists of
    // behaviours in the call list that are still alive.
    if (tabDirection != 0 && !used && m_CallCount > 0)
    {
        m_TabLists.clear();
        for (CallEntry* entry = m_CallFirst; entry != nullptr; entry = entry->next)
            if (ScriptBehaviour* behaviour = LiveBehaviour(*entry))
                m_TabLists.push_back(&GetBehaviourControlIDList(*behaviour));
        if (!m_TabLists.empty())
            S.CycleKeyboardFocus(m_TabLists.data(), int(m_TabLists.size()), tabDirection == 1);
    }

    m_SavedKeyboardControl[d] = S.keyboardControl;
    m_LastMouseUsed = S.mouseUsed != 0;
    // GUI code took the mouse: the next mouse-message pass must not hit-test under it.
    ScriptingMethod* setMouseMoved = GetCommonScriptingClasses().sendMouseEventsSetMouseMoved;
    if (m_LastMouseUsed && setMouseMoved != nullptr)
    {
        ScriptingInvocation invocation(setMouseMoved);
        invocation.Invoke();
    }
    // Hands the outcome back to the caller; ProcessInputEvents recognises used events by this
    // type.
    event.type = S.CurrentEvent().type;
    PopDisplayIndex();
}

void GUIManager::ProcessInputEvents()
{
    GUIManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    GUIEventManager& queue = GetGUIEventQueue();
    // Done before dispatch, so events skipped below, such as mouse moves, can still supply the
    // data for the next repaint.
    for (int d = 0; d < kGUIDisplayCount; ++d)
        if (const InputEvent* last = queue.FindLastForDisplay(d))
            manager->m_LastEvent[d] = *last;

    dynamic_array<int, kMemEditorGui> usedPositions;
    const int count = queue.GetCount();
    // The count is fixed at the start, so events queued by GUI code wait for the next call. The
    // second test covers a queue that shrinks during the loop.
    for (int i = 0; i < count && i < queue.GetCount(); ++i)
    {
        InputEvent copy = queue.GetAt(i);
        if (copy.type == kGUIEventMouseMove)
            continue;
        if (!IsValidGUIDisplay(copy.displayIndex))
        {
            // The per-display tables have eight slots.
            ErrorStringFormat("GUI event for display %d not dispatched: displays are 0 to %d", copy.displayIndex,
                              kGUIDisplayCount - 1);
            continue;
        }
        if (IsInputTimeEvent(copy.type))
            manager->m_LastInputTime[copy.displayIndex] = RealtimeSinceStartup();
        manager->HandleEvent(copy, true);
        if (copy.type == kGUIEventUsed)
            usedPositions.push_back(i);
    }
    // Removed from the back so the remaining positions stay right. With 1 and 3 used, removing 1
    // first would move the event at 3 to position 2.
    for (size_t k = usedPositions.size(); k-- > 0;)
        if (usedPositions[k] < queue.GetCount())
            queue.RemoveAt(usedPositions[k]);
}

void GUIManager::RepaintDisplay(int display)
{
    GUIManager* manager = s_Manager;
    if (manager == nullptr)
        return;
    if (!IsValidGUIDisplay(display))
    {
        ErrorStringFormat("GUI repaint for display %d not dispatched: displays are 0 to %d", display, kGUIDisplayCount - 1);
        return;
    }
    if (InputManager* input = GetInputManagerPtr())
        input->SetInputResetRequest(false);
    // A copy, so the repaint carries the last event's other values, such as the mouse position,
    // and the stored event keeps its own type.
    InputEvent repaint = manager->m_LastEvent[display];
    repaint.type = kGUIEventRepaint;
    repaint.displayIndex = display;
    manager->HandleEvent(repaint, false);
}

void CreateGUIManager()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = VELMO_NEW(GUIManager, kMemEditorGui)();
    CreateGUIStates();
}

void DestroyGUIManager()
{
    if (s_Manager == nullptr)
        return;
    // The states go while the manager still exists; the pointer is cleared last, after which
    // GetGUIManagerPtr returns null and a new manager can be created.
    DestroyGUIStates();
    VELMO_DELETE(s_Manager, kMemEditorGui);
    s_Manager = nullptr;
}

GUIManager* GetGUIManagerPtr()
{
    return s_Manager;
}
