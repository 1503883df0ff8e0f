#pragma once
// The GUI input-event queue: mouse events the touch emulation queues once per
// frame, taken by the immediate-mode GUI and by scripts during the frame,
// emptied at its end. First in, first out, with indexed access; storage in
// fixed blocks, so appending or removing at either end moves no other event.
// Main thread only.
#include <cstdint>
#include <deque>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector2.h"

// The GUI's event record.
struct InputEvent
{
    enum Type
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kRepaint = 7,
        kIgnore = 11,
        kUsed = 12,
        kDropped16 = 16, // a GUI kind the queue never carries
    };

    int type = kIgnore;
    Vector2f mousePosition = Vector2f(0.0f, 0.0f); // pixels, y from the top
    Vector2f delta = Vector2f(0.0f, 0.0f);
    int button = 0;
    int modifiers = 0;
    float pressure = 0.0f;
    int clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    int displayIndex = 0;
    core_string commandName; // empty: none

    // An event cleared for a display: ignore, everything zero.
    static InputEvent Cleared(int displayIndex);
};

class GUIEventManager
{
public:
    // Appends a copy; events of type 11 (ignore) and 16 are dropped.
    void Push(const InputEvent& event);
    // False when empty (out unchanged); else the front event moves into out.
    bool Pop(InputEvent& out);
    int GetCount() const { return static_cast<int>(m_Events.size()); }
    // Index below the count.
    const InputEvent& GetAt(int index) const;
    // Index below the count; the events behind move up and keep their order.
    void RemoveAt(int index);
    // The most recent event of that display, or null.
    const InputEvent* FindLastForDisplay(int displayIndex) const;
    void Clear();

private:
    std::deque<InputEvent, stl_allocator<InputEvent, kMemInput>> m_Events;
};

// The process-wide queue ("GUIEventManager", label Input), made by the static
// initialisers, or on first use before they ran.
GUIEventManager& GetGUIEventQueue();
