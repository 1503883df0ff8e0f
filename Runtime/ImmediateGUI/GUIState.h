#pragma once
// The GUI state a running OnGUI pass reads and writes: one GUIState per
// display (0-7), the SharedGUIState of all displays (hot control, control-ID
// counter), the per-behaviour ControlIDList that keeps control IDs stable from
// one event to the next, keyboard focus with its Tab cycling, and the filters
// that tell a control which event type it sees. Main thread only.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

enum
{
    kGUIDisplayCount = 8,
    kGUIDisplayStackDepth = 128,
};

// Event types the GUI treats by number beyond those InputEvent names.
enum GUIEventType
{
    kGUIEventMouseDown = 0,
    kGUIEventMouseUp = 1,
    kGUIEventMouseMove = 2,
    kGUIEventMouseDrag = 3,
    kGUIEventKeyDown = 4,
    kGUIEventKeyUp = 5,
    kGUIEventScrollWheel = 6,
    kGUIEventRepaint = 7,
    kGUIEventLayout = 8,
    kGUIEventIgnore = 11,
    kGUIEventUsed = 12,
};

inline bool IsValidGUIDisplay(int display)
{
    return display >= 0 && display < kGUIDisplayCount;
}

// Focus types 1 and anything above 2 (unsigned) take keyboard focus.
inline bool IsKeyboardFocusable(int focusType)
{
    return uint32_t(focusType) == 1u || uint32_t(focusType) > 2u;
}

struct SharedGUIState
{
    int nextControlID = 1; // only grows
    int hotControl = 0;    // 0: none; the control that owns the mouse
};

// One behaviour's control IDs. Entries are never removed; a control skipped
// in one event keeps its entry and its ID.
struct ControlIDList
{
    struct Entry
    {
        int hint;
        int id;
        uint8_t focusable;
        Rectf rect; // -1 each until recorded
    };

    int scanState = 1; // 1 before the keyboard control, 2 right after it, 3 past the next
    int firstFocusable = -1;
    int lastFocusable = -1;
    int previousFocusable = -1;
    int nextFocusable = -1;
    uint8_t holdsKeyboardControl = 0;
    dynamic_array<Entry, kMemDynamicArray> entries;
    int cursor = 0;

    void Rewind();
};

class GUIState
{
public:
    explicit GUIState(int displayIndex, SharedGUIState& shared);

    int keyboardControl = 0;
    ColorRGBAf backgroundColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    int changed = 0;
    ControlIDList* controlIDList = nullptr; // of the running pass
    GUIClipStack clip;
    int mouseUsed = 0;
    SharedGUIState* shared;
    int guiDepth = 0;
    float pixelsPerPoint = 1.0f;
    int displayIndex;

    // The event GUI calls read: the state's own until the script side
    // installs its record (SetEvent), then that record (not owned).
    InputEvent& CurrentEvent() { return *m_CurrentEvent; }
    const InputEvent& CurrentEvent() const { return *m_CurrentEvent; }
    void SetEvent(InputEvent* record);
    // Copies the event into the current record (after the script side made
    // its master event current).
    void AssignCurrentEvent(const InputEvent& event) { *m_CurrentEvent = event; }
    // A record about to be freed: when current, the state reads its own again.
    void ForgetEvent(const InputEvent* record);

    void BeginOnGUI(ControlIDList& list);
    void EndOnGUI();
    // Rect only with withRect; outside a pass the shared counter answers.
    int GetControlID(int hint, int focusType, const Rectf* rect);
    // Sets keyboardControl from the lists' focus scans.
    void CycleKeyboardFocus(ControlIDList* const* lists, int count, bool forward);

private:
    InputEvent m_OwnEvent;
    InputEvent* m_CurrentEvent;
};

// An event's type as the GUI sees it with the state's clip and controls:
// mouse down, up, 9, 10 and 16 read as ignore while the mouse is outside
// the current clip.
int GetEventType(const GUIState& state, const InputEvent& event);
// As the control with that ID sees it: the hot control still gets the mouse,
// the keyboard control its keys, wherever the mouse is.
int GetEventTypeForControl(const GUIState& state, const InputEvent& event, int id);

// The per-display states; made by CreateGUIStates (with the GUI manager).
void CreateGUIStates();
void DestroyGUIStates();
bool HaveGUIStates();
GUIState& GetGUIState(int display); // display 0-7
SharedGUIState& GetSharedGUIState();

// The displays whose events are being handled, innermost on top.
// PushDisplayIndex logs an error and answers false beyond 128 entries or for
// a display outside 0-7.
bool PushDisplayIndex(int display);
void PopDisplayIndex();
int GetCurrentDisplayIndex(); // 0 when empty
GUIState& GetCurrentGUIState(); // display 0's when empty
