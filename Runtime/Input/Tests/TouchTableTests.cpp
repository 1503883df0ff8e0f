/*
 * Feeds made-up finger reports into the touch table and checks what an advance publishes. Send
 * plays the part of a platform event, TouchTableAdvance ends the collecting and publishes a
 * snapshot, and the getters read that snapshot. An advance also drives the emulated mouse, so the
 * tests look at the input manager's keys and position and at the GUI queue as well. The table, the
 * queue and the screen callbacks are global, and the fixture therefore resets them around each
 * test.
 */
#include <cfloat>
#include <vector>

#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/MotionState.h"
#include "Runtime/Input/Tests/InputTestSupport.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
int ScreenWidth() { return 1024; }
int ScreenHeight() { return 768; }

// Reports in a 512 x 384 point view: one point is two pixels.
class TouchTableTest : public InputTest
{
protected:
    // The base class goes first, since the mouse emulation finds its manager through the context.
    // The screen size is set before touches arrive, as positions are scaled by it.
    void SetUp() override
    {
        InputTest::SetUp();
        GetTouchScreenServices() = TouchScreenServices{&ScreenWidth, &ScreenHeight};
        TouchTableInit();
        GetGUIEventQueue().Clear();
    }
    void TearDown() override
    {
        ClearTouchTable();
        GetGUIEventQueue().Clear();
        // Without these functions the screen size reads as 0, which is how the table is left for
        // other tests.
        GetTouchScreenServices() = TouchScreenServices{nullptr, nullptr};
        InputTest::TearDown();
    }

    static TouchReport Report(uint64_t owner, int phase, float x, float y, double time, float px, float py)
    {
        TouchReport report = {};
        report.owner = owner;
        report.phase = phase;
        report.timestamp = time;
        report.location = Vector2f(x, y);
        report.previousLocation = Vector2f(px, py);
        report.viewWidth = 512;
        report.viewHeight = 384;
        report.tapCount = 1;
        // With hasType on, the zeroed type is written into the slot. Without it, a reused slot
        // would keep the type of the finger that had it before.
        report.hasType = true;
        return report;
    }
    // One event: these touches, with the live ones as the event's set.
    void Send(std::vector<TouchReport> touches, std::vector<uint64_t> live = {})
    {
        for (const TouchReport& t : touches)
        {
            bool listed = false;
            // Touches that are sent also count as live, so only fingers absent from both lists go
            // stale. With live left empty, earlier fingers not in this event are cancelled.
            for (uint64_t owner : live)
                listed = listed || owner == t.owner;
            if (!listed)
                live.push_back(t.owner);
        }
        TouchTableUpdate(touches.data(), int(touches.size()), live.data(), int(live.size()));
    }
    Touch Visible(uint32_t index)
    {
        Touch touch = {};
        EXPECT_TRUE(GetTouch(index, touch));
        return touch;
    }
    // End of frame for the input manager and the GUI queue, as the player loop does.
    void EndFrame()
    {
        // Clears the mouse delta. If it stayed, the next advance would queue another mouse event
        // without any motion.
        m_Input->InputEndFrame();
        GetGUIEventQueue().Clear();
    }
};

TEST_F(TouchTableTest, ATapWithinOneFramePublishesBeganThenEndedAndFreesItsSlot)
{
    // Both reports arrive before the first advance. The end can't replace the unpublished begin,
    // so it waits in the slot: the first advance shows began, the second ended, and the third
    // finds the slot free.
    Send({Report(1, kTouchBegan, 100, 50, 1.0, 100, 50)});
    Send({Report(1, kTouchEnded, 100, 50, 1.01, 100, 50)});
    struct Expected
    {
        uint32_t count;
        int phase;
    };
    const Expected frames[] = {{1, kTouchBegan}, {1, kTouchEnded}, {0, 0}};
    for (const Expected& frame : frames)
    {
        TouchTableAdvance();
        ASSERT_EQ(GetTouchCount(), frame.count);
        if (frame.count == 0)
            continue;
        const Touch touch = Visible(0);
        EXPECT_EQ(touch.fingerId, 0);
        EXPECT_EQ(touch.phase, frame.phase);
        EXPECT_EQ(touch.position, Vector2f(200, 768 - 100));
        if (frame.phase == kTouchEnded)
        {
            EXPECT_EQ(touch.deltaPosition, Vector2f(0, 0));
        }
        EndFrame();
    }
    Touch untouched = {};
    untouched.fingerId = 77;
    EXPECT_FALSE(GetTouch(0, untouched)) << "index equal to the count";
    EXPECT_EQ(untouched.fingerId, 77);
}

TEST_F(TouchTableTest, MovesWithinOneFrameSumAndUnreportedFingersAreStationary)
{
    Send({Report(1, kTouchBegan, 10, 10, 1.0, 10, 10)});
    TouchTableAdvance();
    // The delta sums both moves: x goes from 10 to 25, 15 points or 30 pixels, and y from 10 to
    // 12, 2 points down or -4 pixels. The times 0.01 and 0.02 add up to 0.03.
    Send({Report(1, kTouchMoved, 15, 10, 1.01, 10, 10)});
    Send({Report(1, kTouchMoved, 25, 12, 1.03, 15, 10)});
    TouchTableAdvance();
    Touch touch = Visible(0);
    EXPECT_EQ(touch.phase, kTouchMoved);
    EXPECT_EQ(touch.deltaPosition, Vector2f(30, -4)) << "two points are four pixels, y upwards";
    EXPECT_NEAR(touch.timeDelta, 0.03f, 1e-4f);
    TouchTableAdvance();
    touch = Visible(0);
    EXPECT_EQ(touch.phase, kTouchStationary);
    EXPECT_EQ(touch.deltaPosition, Vector2f(0, 0));
    EXPECT_NEAR(touch.timeDelta, 0.03f, 1e-4f) << "kept";
    EXPECT_EQ(touch.tapCount, 1);
}

TEST_F(TouchTableTest, TheLowestFreeIdIsReused)
{
    Send({Report(1, kTouchBegan, 1, 1, 1, 1, 1), Report(2, kTouchBegan, 2, 2, 1, 2, 2)});
    TouchTableAdvance();
    // Finger 2 sends no report but is listed as live; otherwise it would be cancelled here.
    Send({Report(1, kTouchEnded, 1, 1, 1.1, 1, 1)}, {1, 2});
    TouchTableAdvance();
    TouchTableAdvance();
    // Slot 0 was freed when its end was published, so owner 3 takes it and gets finger ID 0, ahead
    // of the unused slot 2.
    Send({Report(3, kTouchBegan, 3, 3, 1.2, 3, 3)}, {2, 3});
    TouchTableAdvance();
    ASSERT_EQ(GetTouchCount(), 2u);
    EXPECT_EQ(Visible(0).fingerId, 0);
    EXPECT_EQ(Visible(0).phase, kTouchBegan);
    EXPECT_EQ(Visible(1).fingerId, 1);
    EXPECT_EQ(Visible(1).phase, kTouchStationary);
}

TEST_F(TouchTableTest, The129thTouchIsOutOfFreeTouches)
{
    std::vector<TouchReport> touches;
    // Owners start at 1, because owner 0 marks a free slot and such a report is skipped.
    for (uint64_t owner = 1; owner <= 129; ++owner)
        touches.push_back(Report(owner, kTouchBegan, 5, 5, 1, 5, 5));
    LogCapture log;
    Send(touches);
    EXPECT_EQ(log.CountMessage("Out of free touches!"), 1u);
    TouchTableAdvance();
    EXPECT_EQ(GetTouchCount(), 128u);
    EXPECT_EQ(Visible(127).fingerId, 127);
}

TEST_F(TouchTableTest, ATouchMissingFromTheEventIsStale)
{
    Send({Report(1, kTouchBegan, 5, 5, 1, 5, 5), Report(2, kTouchBegan, 6, 6, 1, 6, 6)});
    TouchTableAdvance();
    LogCapture log;
    Send({Report(2, kTouchMoved, 7, 7, 1.1, 6, 6)}, {2}); // finger 1 is gone
    EXPECT_EQ(log.CountMessage("Stale touch detected!"), 1u);
    TouchTableAdvance();
    EXPECT_EQ(Visible(0).phase, kTouchCanceled);
    TouchTableAdvance();
    // The cancelled touch is published once and then dropped. Finger 1 moves up to index 0, so an
    // index is not a finger ID.
    ASSERT_EQ(GetTouchCount(), 1u);
    EXPECT_EQ(Visible(0).fingerId, 1);
}

TEST_F(TouchTableTest, CornersMapToScreenPixelsFromTheBottomLeft)
{
    // The view's y runs down and the screen's y runs up: the point (0, 0) gives 768 * (1 - 0 /
    // 384) = 768, the top edge.
    const struct
    {
        Vector2f point;
        Vector2f pixels;
    } cases[] = {{Vector2f(0, 0), Vector2f(0, 768)}, {Vector2f(512, 384), Vector2f(1024, 0)},
                 {Vector2f(256, 192), Vector2f(512, 384)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(TouchPositionToScreen(c.point, 512, 384), c.pixels);
    }
}

TEST_F(TouchTableTest, ATouchWithoutAViewIsSkipped)
{
    TouchReport noView = Report(1, kTouchBegan, 5, 5, 1, 5, 5);
    // A size of 0 would be a divisor when the position is converted, so the report is refused
    // before it takes a slot.
    noView.viewWidth = 0;
    noView.viewHeight = 0;
    Send({noView});
    TouchTableAdvance();
    EXPECT_EQ(GetTouchCount(), 0u);
}

// Press: a move (the mouse moved) then a press; from the next advance on,
// drags; the release comes in the advance that publishes the end, at the
// last position, followed by a release far off every control.
TEST_F(TouchTableTest, TheEmulatedMouseFollowsOneFinger)
{
    struct Frame
    {
        int phase;       // -1: no report
        float x, y;      // points
        bool held;       // "mouse 0"
        std::vector<int> events; // GUI event types, in order
    };
    // The first frame starts from a mouse at (0, 0), so reaching (200, 568) counts as a move, and
    // the press follows it. The 10 points in the second frame are 20 pixels and give a drag. The
    // third has no motion and no event. The end is reported without moving, so only the two
    // releases remain.
    const Frame frames[] = {
        {kTouchBegan, 100, 100, true, {2, 0}},
        {kTouchMoved, 110, 100, true, {3}},
        {-1, 0, 0, true, {}},
        {kTouchEnded, 110, 100, false, {1, 1}},
        {-1, 0, 0, false, {}},
    };
    float lastX = 100, lastY = 100;
    double time = 1.0;
    int index = 0;
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(index++);
        if (frame.phase >= 0)
        {
            Send({Report(1, frame.phase, frame.x, frame.y, time, lastX, lastY)}, frame.phase == kTouchEnded ? std::vector<uint64_t>{} : std::vector<uint64_t>{1});
            lastX = frame.x;
            lastY = frame.y;
        }
        time += 0.02;
        TouchTableAdvance();
        EXPECT_EQ(m_Input->GetKey(kMouseButtonKey0), frame.held);
        GUIEventManager& queue = GetGUIEventQueue();
        ASSERT_EQ(queue.GetCount(), int(frame.events.size()));
        for (int i = 0; i < queue.GetCount(); ++i)
        {
            EXPECT_EQ(queue.GetAt(i).type, frame.events[size_t(i)]) << i;
            EXPECT_EQ(queue.GetAt(i).button, 0);
        }
        if (frame.phase == kTouchEnded)
        {
            EXPECT_TRUE(m_Input->GetMouseButtonUp(0));
            // The mouse is at (220, 568) from the bottom, and 768 - 568 = 200 from the top.
            EXPECT_EQ(queue.GetAt(0).mousePosition, Vector2f(220, 200)) << "GUI y from the top";
            EXPECT_EQ(queue.GetAt(1).mousePosition, Vector2f(FLT_MAX, FLT_MAX));
            EXPECT_EQ(queue.GetAt(1).mousePosition.x, 3.4028235e38f);
        }
        EndFrame();
    }
    EXPECT_EQ(m_Input->GetMousePosition(), Vector2f(220, 568));
}

// An indirect touch adds nothing to the mean and does not divide it.
TEST_F(TouchTableTest, IndirectTouchesDoNotPullTheMousePosition)
{
    // The indirect touch lies at pixel (0, 768). Counted in the mean, it would pull the mouse to
    // (100, 668).
    TouchReport indirect = Report(2, kTouchBegan, 0, 0, 1, 0, 0);
    indirect.type = kTouchIndirect;
    Send({Report(1, kTouchBegan, 100, 100, 1, 100, 100), indirect});
    TouchTableAdvance();
    EXPECT_EQ(m_Input->GetMousePosition(), Vector2f(200, 568));
    EXPECT_EQ(CountDirectTouchesDown(), 1);
    EXPECT_TRUE(m_Input->GetKey(kMouseButtonKey0));
    EXPECT_FALSE(m_Input->GetKey(kMouseButtonKey0 + 1));
    EndFrame();

    // Only indirect touches: the mouse stays where it was.
    Send({Report(1, kTouchEnded, 100, 100, 1.1, 100, 100)}, {2});
    TouchTableAdvance();
    // The first advance still publishes the ended finger, which counts towards the mean; the
    // second has nothing but the indirect touch.
    TouchTableAdvance();
    EXPECT_EQ(GetTouchCount(), 1u);
    EXPECT_EQ(m_Input->GetMousePosition(), Vector2f(200, 568));
}

TEST_F(TouchTableTest, FingersHoldMouseButtonsZeroToTwo)
{
    for (int fingers = 1; fingers <= 4; ++fingers)
    {
        SCOPED_TRACE(fingers);
        // The live list may name fingers that haven't begun, since it is only compared with slots
        // already taken.
        Send({Report(uint64_t(fingers), kTouchBegan, 1, 1, 1, 1, 1)}, {1, 2, 3, 4});
        TouchTableAdvance();
        // A fourth finger presses nothing further: there are three emulated buttons.
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(m_Input->GetKey(kMouseButtonKey0 + b), b < fingers) << b;
        EndFrame();
    }
    m_Input->SetSimulateMouseWithTouches(false);
    Send({Report(1, kTouchEnded, 1, 1, 2, 1, 1), Report(2, kTouchEnded, 1, 1, 2, 1, 1), Report(3, kTouchEnded, 1, 1, 2, 1, 1),
          Report(4, kTouchEnded, 1, 1, 2, 1, 1)}, {});
    TouchTableAdvance();
    EXPECT_TRUE(m_Input->GetKey(kMouseButtonKey0)) << "buttons stay while the emulation is off";
}

TEST_F(TouchTableTest, AccelerationSamplesQueuePerFrameUpToOneHundredTwenty)
{
    QueueAccelerationEvent(0.1f, 0.2f, 0.3f, 5.0);
    QueueAccelerationEvent(0.1f, 0.2f, 0.3f, 5.0167);
    AccelerationSample samples[kMaxAccelerationSamples];
    ASSERT_EQ(GetAccelerationSamples(samples, kMaxAccelerationSamples), 2);
    // The first sample has no earlier one to measure from, so its time step is 0.
    EXPECT_EQ(samples[0].deltaTime, 0.0f);
    EXPECT_NEAR(samples[1].deltaTime, 0.0167f, 1e-5f);
    TouchTableAdvance(); // a new frame starts a new queue
    // Samples 0 to 119 fill the queue, and 120 to 129 are dropped.
    for (int i = 0; i < 130; ++i)
        QueueAccelerationEvent(float(i), 0, 0, 6.0 + i * 0.001);
    EXPECT_EQ(GetAccelerationSamples(samples, kMaxAccelerationSamples), kMaxAccelerationSamples);
    EXPECT_EQ(samples[0].x, 0.0f);
    EXPECT_EQ(samples[119].x, 119.0f);
    EXPECT_EQ(GetLastAcceleration().x, 129.0f) << "dropped samples still update the last acceleration";
    ResetMotionFeeds();
    EXPECT_EQ(GetAccelerationSamples(samples, 0), 0);
    EXPECT_EQ(GetLastAcceleration().x, 0.0f);
}
}
