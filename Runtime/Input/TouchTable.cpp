/*
 * Collects finger reports in a table of slots and publishes them once per frame. TouchTableUpdate
 * may run several times between two advances and merges what it gets into the working slots.
 * TouchTableAdvance settles the phases, copies the owned slots into a visible snapshot, frees the
 * finished ones, and then emulates a mouse from that snapshot. The getters read the snapshot, so
 * their answers don't change while new reports come in. The state is global and has no locking
 * here.
 */
#include "Runtime/Input/TouchTable.h"

#include <cfloat>

#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/MotionState.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// One finger's record. Its index in the table is the finger ID, and a finished touch keeps its
// slot until an advance has published it.
struct TouchSlot
{
    Touch touch;
    uint64_t owner;      // 0: free
    // The frame of the last change. It tells the first report of a frame from later ones that must
    // be merged.
    uint32_t stamp;
    float lastTimestamp;
    // An end that arrived in the same frame as the begin and waits for the next advance.
    int pendingEnd;      // 0, kTouchEnded or kTouchCanceled
};

struct TouchTableState
{
    TouchSlot slots[kMaxTouchCount];
    // One past the highest owned slot, which bounds the loops; there may be free slots below it.
    uint32_t usedCount = 0;
    // Starts at 1, so the stamp 0 of a cleared slot doesn't look like the current frame.
    uint32_t frame = 1;
    // A packed copy without gaps, so an index here can differ from the finger ID.
    TouchSlot visible[kMaxTouchCount];
    uint32_t visibleCount = 0;

    // Emulated-mouse memory.
    int previousDirectDown = 0;
    Vector2f previousMousePosition = Vector2f(0.0f, 0.0f);
    // What the GUI queue was last told about buttons 0 and 1. It is kept apart from the key
    // states, which can be left alone while events are still sent.
    bool reportedPressed[2] = {false, false};
};

TouchTableState s_Table = {};
TouchScreenServices s_Screen = {};
void (*s_JoystickPoll)() = nullptr;

float ScreenWidth()
{
    return s_Screen.screenWidth != nullptr ? float(s_Screen.screenWidth()) : 0.0f;
}

float ScreenHeight()
{
    return s_Screen.screenHeight != nullptr ? float(s_Screen.screenHeight()) : 0.0f;
}

bool IsFinished(int phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

bool StampedThisFrame(const TouchSlot& slot)
{
    return slot.stamp == s_Table.frame;
}

// Clears what is gathered per frame. The position, type, radius and lastTimestamp stay, so the
// next time step still runs from the previous report.
void ResetSlot(TouchSlot& slot, int phase)
{
    slot.touch.deltaPosition = Vector2f(0.0f, 0.0f);
    slot.touch.timeDelta = 0.0f;
    slot.touch.tapCount = 0;
    slot.touch.phase = phase;
    slot.pendingEnd = 0;
    slot.touch.pressure = 1.0f;
    slot.touch.maximumPossiblePressure = 1.0f;
    slot.touch.altitudeAngle = 0.0f;
    slot.touch.azimuthAngle = 0.0f;
}

// The live slot of the owner, else a newly taken free one; null when all 128
// are owned.
TouchSlot* FindOrTakeSlot(uint64_t owner)
{
    for (uint32_t i = 0; i < s_Table.usedCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        // Passes over a slot whose end is waiting or was reported in this frame. If owner 7 ends
        // and begins again before the next advance, its old slot keeps the end to be published and
        // the new touch takes another.
        if (slot.owner == owner && slot.pendingEnd == 0 && (!StampedThisFrame(slot) || !IsFinished(slot.touch.phase)))
            return &slot;
    }
    // Searches from the bottom, so the lowest free finger ID is reused first.
    for (uint32_t i = 0; i < kMaxTouchCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        if (slot.owner != 0)
            continue;
        slot.owner = owner;
        slot.touch.fingerId = int32_t(i);
        if (s_Table.usedCount < i + 1)
            s_Table.usedCount = i + 1;
        return &slot;
    }
    return nullptr;
}

// Folds the reports of one frame into one phase. The first report of a frame sets the phase
// outright. Later ones can turn stationary into moved or finish the touch, so a begin followed by
// a move is still published as began.
void MergePhase(TouchSlot& slot, const TouchReport& report)
{
    const int p = report.phase;
    if (p == kTouchBegan)
    {
        // The slot may hold the time of an earlier touch; starting from this report keeps that gap
        // out of timeDelta.
        slot.lastTimestamp = float(report.timestamp);
        ResetSlot(slot, p);
    }
    else if (!StampedThisFrame(slot))
        ResetSlot(slot, p);
    else if (p == kTouchMoved && slot.touch.phase == kTouchStationary)
        slot.touch.phase = kTouchMoved;
    else if (IsFinished(p))
    {
        // A touch that began in this frame is still published once as began.
        if (slot.touch.phase == kTouchBegan)
            slot.pendingEnd = p;
        else
            slot.touch.phase = p;
    }
}

void Record(TouchSlot& slot, const TouchReport& report)
{
    // Must come first: it tests the stamp that is set further down, and its reset would wipe the
    // angles, deltas and pressure written below.
    MergePhase(slot, report);
    if (report.hasType)
        slot.touch.type = report.type;
    if (report.hasStylusAngles)
    {
        slot.touch.altitudeAngle = report.altitudeAngle;
        slot.touch.azimuthAngle = report.azimuthAngle;
    }
    const Vector2f position = TouchPositionToScreen(report.location, report.viewWidth, report.viewHeight);
    const Vector2f previous = TouchPositionToScreen(report.previousLocation, report.viewWidth, report.viewHeight);
    slot.touch.position = position;
    slot.touch.rawPosition = report.location;
    // Summed, not assigned, so several moves within a frame add up to the whole distance.
    slot.touch.deltaPosition += position - previous;
    if (report.hasRadius)
    {
        slot.touch.radius = report.majorRadius;
        slot.touch.radiusVariance = report.majorRadiusTolerance;
    }
    slot.touch.tapCount = report.tapCount;
    const float d = float(report.timestamp - double(slot.lastTimestamp));
    // A report with an older or equal time adds nothing.
    if (d > 0.0f)
        slot.touch.timeDelta += d;
    slot.lastTimestamp = float(report.timestamp);
    slot.stamp = s_Table.frame;
    if (report.hasForce)
    {
        slot.touch.pressure = report.force;
        slot.touch.maximumPossiblePressure = report.maximumPossibleForce;
    }
    if (slot.touch.timeDelta < 0.0f)
        slot.touch.timeDelta = 0.0f;
    if (slot.lastTimestamp < 0.0f)
        slot.lastTimestamp = 0.0f;
}

bool Contains(const uint64_t* owners, int count, uint64_t owner)
{
    for (int i = 0; i < count; ++i)
    {
        if (owners[i] == owner)
            return true;
    }
    return false;
}

InputEvent MakeMouseEvent(const InputManager& input, int displayIndex, int type, int button)
{
    InputEvent event = InputEvent::Cleared(displayIndex);
    event.type = type;
    event.button = button;
    event.mousePosition = input.GetMousePosition();
    // The input manager measures y from the bottom and GUI events from the top: with a height of
    // 768, 568 becomes 200.
    event.mousePosition.y = ScreenHeight() - event.mousePosition.y;
    event.delta = input.GetMouseDelta();
    event.pressure = 1.0f;
    // On a release with no finger left the loop below doesn't run, and the count stays 1.
    int clicks = 1;
    const int down = CountDirectTouchesDown();
    for (int i = 0; i < down && i < int(s_Table.visibleCount); ++i)
    {
        if (s_Table.visible[i].touch.tapCount > clicks)
            clicks = s_Table.visible[i].touch.tapCount;
    }
    event.clickCount = clicks;
    return event;
}

// Presses one button per direct finger, up to three, puts the mouse at the mean position, and
// queues the matching GUI events. It reads the visible snapshot, so it has to run after
// publishing.
void EmulateMouse(int displayIndex)
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    const int n = CountDirectTouchesDown();
    bool down[3];
    for (int b = 0; b < 3; ++b)
    {
        // Filled in before the setting is checked, because the GUI events below use it even when
        // the key states are left alone.
        down[b] = b < n;
        if (!input->GetSimulateMouseWithTouches())
            continue;
        // Held buttons are set again in each frame. A release is sent only for buttons that
        // fingers held in the previous frame, which leaves other mouse button states alone.
        if (down[b])
            input->SetKeyState(kMouseButtonKey0 + b, true);
        else if (b < s_Table.previousDirectDown)
            input->SetKeyState(kMouseButtonKey0 + b, false);
    }
    s_Table.previousDirectDown = n;

    // The mean of the positions summed: indirect touches add nothing and do
    // not count in the divisor either.
    Vector2f sum(0.0f, 0.0f);
    int summed = 0;
    for (uint32_t i = 0; i < s_Table.visibleCount; ++i)
    {
        if (s_Table.visible[i].touch.type == kTouchIndirect)
            continue;
        sum += s_Table.visible[i].touch.position;
        ++summed;
    }
    if (summed > 0)
    {
        const Vector2f mean = sum / float(summed);
        input->SetMousePosition(mean);
        // Measured between means, so a second finger landing far away moves the mouse although
        // neither finger has moved.
        input->SetMouseDelta(mean - s_Table.previousMousePosition);
        input->SetScrollDelta(Vector2f(0.0f, 0.0f));
        s_Table.previousMousePosition = mean;
    }

    GUIEventManager& queue = GetGUIEventQueue();
    // Compares squared lengths: with no scrolling, a motion of up to 0.001 pixels counts as none.
    if (SqrMagnitude(input->GetMouseDelta()) + SqrMagnitude(input->GetScrollDelta()) > 1e-6f)
    {
        int type = InputEvent::kMouseMove;
        int button = 0;
        // A drag needs a press that was already reported. In the frame of the press this is still
        // a plain move, queued ahead of the button event, so the pointer arrives before it clicks.
        if (down[0] && s_Table.reportedPressed[0])
            type = InputEvent::kMouseDrag;
        if (down[1] && s_Table.reportedPressed[1])
        {
            type = InputEvent::kMouseDrag;
            button = 1;
        }
        queue.Push(MakeMouseEvent(*input, displayIndex, type, button));
    }
    // Only changes are queued, and only for buttons 0 and 1; a third finger shows in the key
    // states alone.
    for (int b = 0; b < 2; ++b)
    {
        if (down[b] == s_Table.reportedPressed[b])
            continue;
        queue.Push(MakeMouseEvent(*input, displayIndex, down[b] ? InputEvent::kMouseDown : InputEvent::kMouseUp, b));
        if (!down[b])
        {
            // Moves the GUI pointer off every control.
            InputEvent away = InputEvent::Cleared(displayIndex);
            away.type = InputEvent::kMouseUp;
            away.mousePosition = Vector2f(FLT_MAX, FLT_MAX);
            queue.Push(away);
        }
        s_Table.reportedPressed[b] = down[b];
    }
}
}

Vector2f TouchPositionToScreen(const Vector2f& point, float viewWidth, float viewHeight)
{
    // Scales view points to pixels and turns y upwards. On a 1024 x 768 screen with a 512 x 384
    // view, (100, 50) becomes (200, 668). The view size must not be 0.
    return Vector2f(ScreenWidth() * (point.x / viewWidth), ScreenHeight() * (1.0f - point.y / viewHeight));
}

void TouchTableUpdate(const TouchReport* touches, int count, const uint64_t* allOwners, int allCount)
{
    for (int i = 0; i < count; ++i)
    {
        const TouchReport& report = touches[i];
        // Without a view there are no bounds to measure the touch in.
        if (!(report.viewWidth > 0.0f) || !(report.viewHeight > 0.0f) || report.owner == 0)
            continue;
        TouchSlot* slot = FindOrTakeSlot(report.owner);
        if (slot == nullptr)
        {
            ErrorString("Out of free touches!");
            continue;
        }
        Record(*slot, report);
    }
    // Runs after the reports are recorded, so allOwners must also name the touches that began in
    // this event, or they are cancelled at once.
    for (uint32_t i = 0; i < s_Table.usedCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        if (slot.owner == 0 || IsFinished(slot.touch.phase) || slot.pendingEnd != 0)
            continue;
        if (Contains(allOwners, allCount, slot.owner))
            continue;
        // The slot stays owned. The next advance leaves a finished phase as it is, publishes it
        // once and then frees the slot.
        slot.touch.phase = kTouchCanceled;
        ErrorString("Stale touch detected!");
    }
}

void TouchTableInit()
{
    s_Table.frame = 1;
    s_Table.previousDirectDown = 0;
    s_Table.previousMousePosition = Vector2f(0.0f, 0.0f);
    s_Table.reportedPressed[0] = s_Table.reportedPressed[1] = false;
    ClearTouchTable();
    ResetMotionFeeds();
}

void TouchTableAdvance()
{
    const uint32_t frame = s_Table.frame;
    for (uint32_t i = 0; i < s_Table.usedCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        // Slots reported in this frame already have their phase, and finished ones must keep
        // theirs.
        if (slot.owner == 0 || slot.stamp == frame || IsFinished(slot.touch.phase))
            continue;
        // The begin was published by the previous advance, so the waiting end can now take its
        // place.
        if (slot.pendingEnd != 0)
        {
            slot.touch.phase = slot.pendingEnd;
            slot.pendingEnd = 0;
        }
        else
            slot.touch.phase = kTouchStationary;
        slot.touch.deltaPosition = Vector2f(0.0f, 0.0f);
        slot.stamp = frame;
    }
    uint32_t published = 0;
    for (uint32_t i = 0; i < s_Table.usedCount; ++i)
    {
        // Copied before the finished slots are freed below, so an ended touch is seen for one
        // frame.
        if (s_Table.slots[i].owner != 0)
            s_Table.visible[published++] = s_Table.slots[i];
    }
    s_Table.visibleCount = published;
    // From here on, reports belong to the next frame, and the first one for a slot resets its
    // deltas.
    s_Table.frame = frame + 1;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < s_Table.usedCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        // A touch with a waiting end still has the phase began, so it isn't freed yet.
        if (slot.owner == 0 || IsFinished(slot.touch.phase))
            slot.owner = 0;
        else
            highest = i + 1;
    }
    s_Table.usedCount = highest;
    EmulateMouse(0);
    if (s_JoystickPoll != nullptr)
        s_JoystickPoll();
}

void ClearTouchTable()
{
    s_Table.usedCount = 0;
    s_Table.visibleCount = 0;
    // Goes over the whole table, not just the used part. The frame counter and the mouse memory
    // are left alone; TouchTableInit resets those.
    for (uint32_t i = 0; i < kMaxTouchCount; ++i)
    {
        TouchSlot& slot = s_Table.slots[i];
        slot.touch.fingerId = int32_t(i);
        slot.owner = 0;
        slot.stamp = 0;
        slot.touch.phase = kTouchCanceled;
        slot.pendingEnd = 0;
    }
}

void ShutdownInputPlatform()
{
    ClearTouchTable();
    ResetMotionFeeds();
}

uint32_t GetTouchCount()
{
    return s_Table.visibleCount;
}

bool GetTouch(uint32_t index, Touch& out)
{
    // On failure out is left as it was.
    if (index >= s_Table.visibleCount)
        return false;
    out = s_Table.visible[index].touch;
    return true;
}

int CountDirectTouchesDown()
{
    int count = 0;
    for (uint32_t i = 0; i < s_Table.visibleCount; ++i)
    {
        const TouchSlot& entry = s_Table.visible[i];
        // A finger whose end is being published no longer counts, so its button is released in
        // that same advance.
        if (entry.owner != 0 && !IsFinished(entry.touch.phase) && entry.touch.type != kTouchIndirect)
            ++count;
    }
    return count;
}

uint32_t GetTouchFrameCounter()
{
    return s_Table.frame;
}

bool IsMousePresent()
{
    return false;
}

TouchScreenServices& GetTouchScreenServices()
{
    // Returned by reference for the platform to fill in; a null function makes that dimension 0.
    return s_Screen;
}

void SetJoystickPollCallback(void (*poll)())
{
    // The callback runs at the end of each advance, after the mouse emulation; null turns it off.
    s_JoystickPoll = poll;
}
