// Control IDs, Tab cycling and the event filters over the native state alone.
#include <gtest/gtest.h>

#include "Runtime/ImmediateGUI/GUIState.h"

namespace
{
// Checks the native GUI state directly: how control IDs are handed out and replayed, which
// controls record a rectangle, how Tab moves the keyboard control, and which event types reach
// which control. A pass is BeginOnGUI with a list, some GetControlID calls, then EndOnGUI, and the
// type of the state's current event has to be set before it starts. The list keeps its entries
// from pass to pass, while new IDs come from one counter in the shared state, so the expected
// numbers depend on the exact calls made before.
class GUIStateFixture : public ::testing::Test
{
protected:
    // Declared before state because members are built in declaration order and state's constructor
    // takes it.
    SharedGUIState shared;
    GUIState state{0, shared};
    ControlIDList list;

    void SetType(int type) { state.CurrentEvent().type = type; }
};
}

TEST_F(GUIStateFixture, TheFirstIDIsOneAndReplayKeepsSkippedControlsIDs)
{
    // Takes ID 1 from the shared counter and leaves no entry in the list, which is why the first
    // control of the pass below gets 2.
    EXPECT_EQ(state.GetControlID(5, 0, nullptr), 1) << "outside a pass the shared counter answers";
    SetType(kGUIEventRepaint);
    state.BeginOnGUI(list);
    const int a = state.GetControlID(10, 0, nullptr);
    const int b = state.GetControlID(20, 0, nullptr);
    const int c = state.GetControlID(30, 0, nullptr);
    state.EndOnGUI();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 4);

    // The next event skips the control with hint 20: hint 30 is found past it.
    state.BeginOnGUI(list);
    EXPECT_EQ(state.GetControlID(10, 0, nullptr), a);
    EXPECT_EQ(state.GetControlID(30, 0, nullptr), c);
    state.EndOnGUI();
    // A skipped control keeps its entry: this pass searches from the start of the list again, so
    // hint 20 still gives 3.
    state.BeginOnGUI(list);
    EXPECT_EQ(state.GetControlID(10, 0, nullptr), a);
    EXPECT_EQ(state.GetControlID(20, 0, nullptr), b);
    state.EndOnGUI();
    // One ID taken outside a pass and three inside leave 5 as the next one.
    EXPECT_EQ(shared.nextControlID, 5) << "replayed IDs take nothing from the counter";

    SetType(kGUIEventUsed);
    state.BeginOnGUI(list);
    EXPECT_EQ(state.GetControlID(10, 0, nullptr), -1);
    EXPECT_EQ(state.GetControlID(99, 1, nullptr), -1);
    state.EndOnGUI();
    EXPECT_EQ(list.entries.size(), 3u) << "a used event records nothing";
}

TEST_F(GUIStateFixture, RectanglesAreRecordedForFocusableControlsOutsideLayout)
{
    const Rectf rect(1, 2, 3, 4);
    SetType(kGUIEventLayout);
    state.BeginOnGUI(list);
    state.GetControlID(1, 1, &rect);
    state.EndOnGUI();
    // The layout pass creates the entry but leaves the rectangle at -1 on every side; the repaint
    // pass finds the same entry by its hint and fills it in.
    EXPECT_EQ(list.entries[0].rect, Rectf(-1, -1, -1, -1));
    SetType(kGUIEventRepaint);
    state.BeginOnGUI(list);
    state.GetControlID(1, 1, &rect);
    state.GetControlID(2, 2, &rect);
    state.EndOnGUI();
    EXPECT_EQ(list.entries[0].rect, rect);
    EXPECT_EQ(list.entries[1].rect, Rectf(-1, -1, -1, -1)) << "focus type 2 is not focusable";
}

// Two behaviours' lists with two focusable controls each; a key-down pass
// runs the focus scan, then Tab cycling picks the new keyboard control.
TEST(GUIStateTab, TabWrapsForwardAndBackAndNothingFocusableGivesZero)
{
    struct Case
    {
        int keyboardControl;
        bool forward;
        int expected;
    };
    // Focusable IDs: list 0 holds 1, 2; list 1 holds 4, 5 (3 and 6 are not).
    const Case cases[] = {
        {1, true, 2}, {2, true, 4}, {5, true, 1}, {0, true, 1},
        {4, false, 2}, {1, false, 5}, {0, false, 5}, {2, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "keyboard " << c.keyboardControl << " forward " << c.forward);
        // A new shared state for each case restarts the counter at 1, as the IDs in the table
        // require.
        SharedGUIState shared;
        GUIState state(0, shared);
        ControlIDList lists[2];
        // Has to be set before the passes, because they run the focus scan that looks for this
        // control.
        state.keyboardControl = c.keyboardControl;
        state.CurrentEvent().type = kGUIEventKeyDown;
        for (ControlIDList& list : lists)
        {
            state.BeginOnGUI(list);
            state.GetControlID(7, 1, nullptr);
            state.GetControlID(8, 1, nullptr);
            state.GetControlID(9, 0, nullptr); // not focusable
            state.EndOnGUI();
        }
        ControlIDList* pointers[2] = {&lists[0], &lists[1]};
        // From 2, forward skips the unfocusable 3 and lands on 4 in the next list; from 5 it wraps
        // to 1. With no keyboard control, forward starts at 1 and backward at 5.
        state.CycleKeyboardFocus(pointers, 2, c.forward);
        EXPECT_EQ(state.keyboardControl, c.expected);
    }

    SharedGUIState shared;
    GUIState state(0, shared);
    ControlIDList list;
    state.keyboardControl = 5;
    state.CurrentEvent().type = kGUIEventKeyDown;
    state.BeginOnGUI(list);
    state.GetControlID(7, 0, nullptr);
    state.EndOnGUI();
    ControlIDList* pointer = &list;
    state.CycleKeyboardFocus(&pointer, 1, true);
    EXPECT_EQ(state.keyboardControl, 0);
}

TEST(GUIStateFilter, MouseKindsOutsideTheClipReadAsIgnoreExceptForTheHotAndKeyboardControls)
{
    SharedGUIState shared;
    GUIState state(0, shared);
    InputEvent& event = state.CurrentEvent();
    event.mousePosition = Vector2f(50, 50);
    event.type = kGUIEventRepaint;
    state.clip.Begin(event);
    state.clip.Push(event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    ASSERT_FALSE(state.clip.IsMouseInsideClip());
    for (int type : {0, 1, 9, 10, 16})
    {
        event.type = type;
        EXPECT_EQ(GetEventType(state, event), kGUIEventIgnore) << type;
    }
    // These types come back unchanged although the mouse is still outside the clip.
    for (int type : {2, 3, 4, 6, 7})
    {
        event.type = type;
        EXPECT_EQ(GetEventType(state, event), type) << type;
    }
    // The hot control lives in the shared state, the keyboard control in this state; different IDs
    // show which of the two lets an event through.
    shared.hotControl = 5;
    state.keyboardControl = 6;
    event.type = kGUIEventMouseUp;
    EXPECT_EQ(GetEventTypeForControl(state, event, 5), kGUIEventMouseUp) << "the hot control gets its mouse up";
    EXPECT_EQ(GetEventTypeForControl(state, event, 6), kGUIEventIgnore);
    event.type = kGUIEventKeyDown;
    EXPECT_EQ(GetEventTypeForControl(state, event, 6), kGUIEventKeyDown) << "the keyboard control gets its key";
    EXPECT_EQ(GetEventTypeForControl(state, event, 7), kGUIEventIgnore);
    event.type = kGUIEventRepaint;
    EXPECT_EQ(GetEventTypeForControl(state, event, 7), kGUIEventRepaint);
}
