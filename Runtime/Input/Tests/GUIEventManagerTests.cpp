/*
 * Exercises the GUI event queue through its public calls: filtering on push, popping in push
 * order, searching from the back by display, removal by index, and the shared instance for the
 * process. The tests before the last build local queues, so events don't carry over between them.
 */
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Input/GUIEventManager.h"

namespace
{
InputEvent Event(int type, int display, const char* command = "")
{
    InputEvent event = InputEvent::Cleared(display);
    event.type = type;
    event.commandName = command;
    return event;
}

TEST(GUIEventManager, IgnoreAndType16AreDropped)
{
    GUIEventManager queue;
    for (int type : {11, 16})
        queue.Push(Event(type, 0));
    EXPECT_EQ(queue.GetCount(), 0);
    // These types pass the filter, so the count of 6 shows that types 11 and 16 are refused by
    // value, not by position in the queue.
    for (int type : {0, 1, 2, 3, 7, 12})
        queue.Push(Event(type, 0));
    EXPECT_EQ(queue.GetCount(), 6);
}

TEST(GUIEventManager, FindLastForDisplaySearchesFromTheBack)
{
    GUIEventManager queue;
    queue.Push(Event(0, 0, "first"));
    queue.Push(Event(1, 0, "second"));
    queue.Push(Event(2, 1, "other"));
    ASSERT_NE(queue.FindLastForDisplay(0), nullptr);
    EXPECT_EQ(queue.FindLastForDisplay(0)->commandName, "second");
    EXPECT_EQ(queue.FindLastForDisplay(1)->commandName, "other");
    EXPECT_EQ(queue.FindLastForDisplay(2), nullptr);
}

TEST(GUIEventManager, PopsInPushOrderWithOwnCommandNames)
{
    GUIEventManager queue;
    for (int i = 0; i < 100; ++i)
        queue.Push(Event(i % 4, 0, ("command " + std::to_string(i)).c_str()));
    // A name is already in place, so the first pop has to replace it.
    InputEvent out = Event(0, 0, "left over");
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out.commandName, ("command " + std::to_string(i)).c_str());
    }
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out.commandName, "command 99") << "an empty pop leaves out alone";
}

TEST(GUIEventManager, RemoveAtKeepsTheOrderOfTheRest)
{
    GUIEventManager queue;
    for (int i = 0; i < 6; ++i)
        queue.Push(Event(0, i));
    // The higher index goes first and doesn't shift the lower one: 0 1 2 3 4 5 becomes 0 1 2 3 5,
    // then 0 2 3 5.
    queue.RemoveAt(4);
    queue.RemoveAt(1);
    const int expected[] = {0, 2, 3, 5};
    ASSERT_EQ(queue.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue.GetAt(i).displayIndex, expected[i]);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(GUIEventManager, TheProcessQueueExists)
{
    GUIEventManager& queue = GetGUIEventQueue();
    EXPECT_EQ(&queue, &GetGUIEventQueue());
}
}
