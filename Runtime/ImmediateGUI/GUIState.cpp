/*
 * Holds the state a running GUI pass works with and hands out control IDs that stay the same from
 * one event to the next. A pushed display index selects the current state, BeginOnGUI attaches a
 * behaviour's list, and GetControlID walks that list in call order until EndOnGUI detaches it. On
 * a key-down event the same walk notes the focusable neighbours of the keyboard control, which
 * CycleKeyboardFocus reads afterwards to move the focus. All states point to one shared record, so
 * the ID counter and the hot control span the displays.
 */
#include "Runtime/ImmediateGUI/GUIState.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
SharedGUIState* s_Shared = nullptr;
GUIState* s_States[kGUIDisplayCount] = {};

int s_DisplayStack[kGUIDisplayStackDepth];
// Index of the innermost entry; -1 means the stack is empty.
int s_DisplayTop = -1;

bool IsMouseFiltered(int type)
{
    return type == kGUIEventMouseDown || type == kGUIEventMouseUp || type == 9 || type == 10 || type == 16;
}
}

// Resets the walk but keeps the entries, because the next pass finds its old IDs in them.
void ControlIDList::Rewind()
{
    cursor = 0;
    scanState = 1;
    firstFocusable = lastFocusable = previousFocusable = nextFocusable = -1;
    holdsKeyboardControl = 0;
}

GUIState::GUIState(int display, SharedGUIState& sharedState)
    : shared(&sharedState), displayIndex(display), m_OwnEvent(InputEvent::Cleared(display)), m_CurrentEvent(&m_OwnEvent)
{
}

void GUIState::SetEvent(InputEvent* record)
{
    // The state's own record stays a member; it is simply no longer read.
    if (record != nullptr && record != m_CurrentEvent)
        m_CurrentEvent = record;
}

// Must run while the record is still readable: its contents are copied first, so code in the
// middle of an event goes on seeing the same event.
void GUIState::ForgetEvent(const InputEvent* record)
{
    if (record == m_CurrentEvent && record != &m_OwnEvent)
    {
        m_OwnEvent = *record;
        m_CurrentEvent = &m_OwnEvent;
    }
}

// Leaves keyboardControl alone, since focus has to outlast the pass. Pair each call with EndOnGUI,
// which takes guiDepth back down.
void GUIState::BeginOnGUI(ControlIDList& list)
{
    controlIDList = &list;
    backgroundColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    changed = 0;
    list.Rewind();
    ++guiDepth;
}

void GUIState::EndOnGUI()
{
    controlIDList = nullptr;
    --guiDepth;
}

int GUIState::GetControlID(int hint, int focusType, const Rectf* rect)
{
    if (controlIDList == nullptr)
        return shared->nextControlID++;
    const int type = CurrentEvent().type;
    // Returns before the cursor moves, so a used event neither consumes nor adds an entry.
    if (type == kGUIEventUsed)
        return -1;
    ControlIDList& list = *controlIDList;
    const bool focusable = IsKeyboardFocusable(focusType);
    int id = 0;
    int matched = -1;
    // Searches forward from the cursor, so skipped controls do not disturb later ones. With hints
    // A, B, C stored and A skipped this time, a request for B matches entry 1 and sets the cursor
    // to 2, where C is found next.
    for (int i = list.cursor; i < int(list.entries.size()); ++i)
    {
        if (list.entries[i].hint != hint)
            continue;
        if (list.entries[i].id != 0)
        {
            id = list.entries[i].id;
            matched = i;
            list.cursor = i + 1;
        }
        break;
    }
    if (matched < 0)
    {
        id = shared->nextControlID++;
        list.entries.push_back({hint, id, uint8_t(focusable ? 1 : 0), Rectf(-1.0f, -1.0f, -1.0f, -1.0f)});
        matched = int(list.entries.size()) - 1;
        list.cursor = int(list.entries.size());
    }

    // Focus scan for Tab. With focusable IDs 5, 6, 7 and keyboard control 6: 5 becomes first and
    // previous, 6 sets scanState 2, 7 becomes next and sets scanState 3, and last ends as 7.
    if (type == kGUIEventKeyDown && focusable)
    {
        if (list.scanState == 2)
        {
            list.nextFocusable = id;
            list.scanState = 3;
        }
        else if (list.scanState == 1)
        {
            if (list.firstFocusable == -1)
                list.firstFocusable = id;
            if (id == keyboardControl)
            {
                list.scanState = 2;
                list.holdsKeyboardControl = 1;
            }
            else
                list.previousFocusable = id;
        }
        list.lastFocusable = id;
    }
    if (rect != nullptr && focusable && type != kGUIEventLayout)
        list.entries[matched].rect = *rect;
    return id;
}

// Needs lists whose latest pass was a key-down event, as other events leave the scan fields at -1.
void GUIState::CycleKeyboardFocus(ControlIDList* const* lists, int n, bool forward)
{
    int c = -1;
    for (int i = 0; i < n; ++i)
    {
        if (lists[i]->holdsKeyboardControl)
        {
            c = i;
            break;
        }
    }
    int result = 0;
    if (forward)
    {
        if (c >= 0 && lists[c]->nextFocusable != -1)
            result = lists[c]->nextFocusable;
        else
        {
            // Starts after list c and comes back to it last, which wraps the focus within a single
            // list too. With n = 3 and c = 1 the order is 2, 0, 1; going backward it is 0, 2, 1.
            const int start = c >= 0 ? (c + 1) % n : 0;
            for (int k = 0; k < n; ++k)
            {
                const ControlIDList& list = *lists[(start + k) % n];
                if (list.firstFocusable != -1)
                {
                    result = list.firstFocusable;
                    break;
                }
            }
        }
    }
    else
    {
        if (c >= 0 && lists[c]->previousFocusable != -1)
            result = lists[c]->previousFocusable;
        else
        {
            // From the list before c down to and including c, cyclically.
            const int start = c >= 0 ? (c - 1 + n) % n : n - 1;
            for (int k = 0; k < n; ++k)
            {
                const ControlIDList& list = *lists[(start - k + n) % n];
                if (list.lastFocusable != -1)
                {
                    result = list.lastFocusable;
                    break;
                }
            }
        }
    }
    // Stays 0, meaning no focus, when no list has a focusable control.
    keyboardControl = result;
}

int GetEventType(const GUIState& state, const InputEvent& event)
{
    const int type = event.type;
    if (IsMouseFiltered(type) && !state.clip.IsMouseInsideClip())
        return kGUIEventIgnore;
    return type;
}

// With hot control 5 and the mouse outside the clip, a drag reads as 3 for control 5 and as ignore
// for control 6.
int GetEventTypeForControl(const GUIState& state, const InputEvent& event, int id)
{
    const int hot = state.shared->hotControl;
    if (hot == 0)
        return GetEventType(state, event);
    const int type = event.type;
    const bool inside = state.clip.IsMouseInsideClip();
    if (type >= 0 && type <= 3)
        return inside || id == hot ? type : kGUIEventIgnore;
    if (type >= 4 && type <= 6)
        return inside || id == hot || id == state.keyboardControl ? type : kGUIEventIgnore;
    return type;
}

// The shared record comes first because each state stores a pointer to it. Existing objects are
// kept, so a repeated call changes nothing.
void CreateGUIStates()
{
    if (s_Shared == nullptr)
        s_Shared = VELMO_NEW(SharedGUIState, kMemEditorGui)();
    for (int i = 0; i < kGUIDisplayCount; ++i)
        if (s_States[i] == nullptr)
            s_States[i] = VELMO_NEW(GUIState, kMemEditorGui)(i, *s_Shared);
}

void DestroyGUIStates()
{
    for (GUIState*& state : s_States)
    {
        if (state != nullptr)
            VELMO_DELETE(state, kMemEditorGui);
        state = nullptr;
    }
    if (s_Shared != nullptr)
        VELMO_DELETE(s_Shared, kMemEditorGui);
    s_Shared = nullptr;
    s_DisplayTop = -1;
}

bool HaveGUIStates()
{
    return s_Shared != nullptr;
}

// Creates the states on first use. The index is not checked here, so it must already be 0 to 7.
GUIState& GetGUIState(int display)
{
    if (s_Shared == nullptr)
        CreateGUIStates();
    return *s_States[display];
}

SharedGUIState& GetSharedGUIState()
{
    if (s_Shared == nullptr)
        CreateGUIStates();
    return *s_Shared;
}

// On false nothing was pushed, so the caller must not pop.
bool PushDisplayIndex(int display)
{
    if (!IsValidGUIDisplay(display))
    {
        ErrorStringFormat("GUI event for display %d not dispatched: displays are 0 to %d", display, kGUIDisplayCount - 1);
        return false;
    }
    if (s_DisplayTop + 1 >= kGUIDisplayStackDepth)
    {
        ErrorStringFormat("GUI events nested deeper than %d: the event for display %d is not dispatched",
                          kGUIDisplayStackDepth, display);
        return false;
    }
    s_DisplayStack[++s_DisplayTop] = display;
    return true;
}

void PopDisplayIndex()
{
    if (s_DisplayTop >= 0)
        --s_DisplayTop;
}

int GetCurrentDisplayIndex()
{
    return s_DisplayTop >= 0 ? s_DisplayStack[s_DisplayTop] : 0;
}

GUIState& GetCurrentGUIState()
{
    return GetGUIState(GetCurrentDisplayIndex());
}
