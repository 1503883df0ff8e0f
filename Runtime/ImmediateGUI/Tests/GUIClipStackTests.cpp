// The clip stack without a device: records, mouse re-expression, messages,
// and the clip-texture matrix.
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
InputEvent EventAt(int type, float x, float y, float dx = 0.0f, float dy = 0.0f)
{
    InputEvent event = InputEvent::Cleared(0);
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.delta = Vector2f(dx, dy);
    return event;
}

void ExpectRect(const Rectf& actual, const Rectf& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}
}

TEST(GUIClipStack, PushesCutToTheParentAndCorrectTheScroll)
{
    struct Case
    {
        const char* what;
        Rectf push;
        Rectf screenRect;
        Vector2f scroll;
    };
    // Parent: (100, 100, 200, 100) in screen points.
    const Case cases[] = {
        {"inside", Rectf(10, 20, 30, 40), Rectf(110, 120, 30, 40), Vector2f(0, 0)},
        {"5 left of the parent", Rectf(-5, 0, 30, 40), Rectf(100, 100, 25, 40), Vector2f(-5, 0)},
        {"7 above the parent", Rectf(0, -7, 30, 40), Rectf(100, 100, 30, 33), Vector2f(0, -7)},
        {"past the right edge", Rectf(190, 0, 30, 40), Rectf(290, 100, 10, 40), Vector2f(0, 0)},
        {"wholly outside", Rectf(400, 0, 30, 40), Rectf(500, 100, 0, 40), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GUIClipStack clip;
        InputEvent event = EventAt(kGUIEventMouseDown, 120, 130);
        clip.Begin(event);
        clip.Push(event, Rectf(100, 100, 200, 100), Vector2f(0, 0), Vector2f(0, 0), false);
        clip.Push(event, c.push, Vector2f(0, 0), Vector2f(0, 0), false);
        ExpectRect(clip.GetTop().screenRect, c.screenRect);
        EXPECT_FLOAT_EQ(clip.GetTop().scrollOffset.x, c.scroll.x);
        EXPECT_FLOAT_EQ(clip.GetTop().scrollOffset.y, c.scroll.y);
        EXPECT_GE(clip.GetTop().screenRect.width, 0.0f);
    }
}

TEST(GUIClipStack, TheMouseFollowsTheTopRecordAndEndRestoresScreenPoints)
{
    GUIClipStack clip;
    InputEvent event = EventAt(kGUIEventMouseDrag, 120, 130, 4, 6);
    clip.Begin(event);
    EXPECT_FLOAT_EQ(event.mousePosition.x, 120.0f) << "the bottom record maps screen points to themselves";
    EXPECT_TRUE(clip.IsMouseInsideClip());
    clip.Push(event, Rectf(100, 100, 50, 50), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_FLOAT_EQ(event.mousePosition.x, 20.0f);
    EXPECT_FLOAT_EQ(event.mousePosition.y, 30.0f);
    EXPECT_FLOAT_EQ(event.delta.x, 4.0f);
    clip.Push(event, Rectf(40, 0, 5, 5), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_FALSE(clip.IsMouseInsideClip());
    clip.Pop(event);
    EXPECT_TRUE(clip.IsMouseInsideClip());

    // A scroll wheel keeps its delta through pushes.
    InputEvent wheel = EventAt(kGUIEventScrollWheel, 120, 130, 0, 3);
    GUIClipStack wheelClip;
    wheelClip.Begin(wheel);
    wheelClip.Push(wheel, Rectf(100, 100, 50, 50), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_FLOAT_EQ(wheel.delta.y, 3.0f);

    // One push too many: one message at End, the screen position back.
    LogCapture log;
    clip.End(event);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(log.GetEntries()[0].message,
              core_string("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)"));
    EXPECT_FLOAT_EQ(event.mousePosition.x, 120.0f);
    EXPECT_FLOAT_EQ(event.mousePosition.y, 130.0f);
    EXPECT_FLOAT_EQ(event.delta.y, 6.0f);
}

TEST(GUIClipStack, MisuseLogsItsMessageAndChangesNothing)
{
    struct Case
    {
        const char* message;
        void (*misuse)(GUIClipStack& clip, InputEvent& event);
    };
    const Case cases[] = {
        {"GUIClip pushing empty stack not allowed.",
         [](GUIClipStack& clip, InputEvent& event) {
             clip.Clear();
             clip.Push(event, Rectf(0, 0, 1, 1), Vector2f(0, 0), Vector2f(0, 0), false);
         }},
        {"Invalid GUIClip stack popping", [](GUIClipStack& clip, InputEvent& event) { clip.Pop(event); }},
        {"Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?",
         [](GUIClipStack& clip, InputEvent& event) {
             Matrix4x4f flat;
             flat.SetIdentity();
             flat.Get(2, 2) = 0.0f;
             clip.SetMatrix(event, flat);
         }},
        {"GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)",
         [](GUIClipStack& clip, InputEvent& event) {
             clip.Clear();
             clip.End(event);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        GUIClipStack clip;
        InputEvent event = EventAt(kGUIEventMouseDown, 10, 10);
        clip.Begin(event);
        const int records = clip.GetRecordCount();
        LogCapture log;
        c.misuse(clip, event);
        ASSERT_EQ(log.GetEntries().size(), 1u);
        EXPECT_EQ(log.GetEntries()[0].message, core_string(c.message));
        EXPECT_LE(clip.GetRecordCount(), records);
        EXPECT_FLOAT_EQ(clip.GetMatrix()[10], 1.0f) << "the matrix stays";
    }
    GUIClipStack empty;
    const Vector2f unclipped = empty.Unclip(Vector2f(5, 6));
    EXPECT_EQ(unclipped.x, 0.0f);
    EXPECT_EQ(unclipped.y, 0.0f);
}

TEST(GUIClipStack, ClipTextureMatrixMapsEdgesToTheOpaqueTexelsAndEmptyRectanglesStayFinite)
{
    const Rectf rect(10, 20, 100, 50);
    const Matrix4x4f m = MakeGUIClipTextureMatrix(rect);
    auto u = [&](float x) { return m.Get(0, 0) * x + m.Get(0, 3); };
    auto v = [&](float y) { return m.Get(1, 1) * y + m.Get(1, 3); };
    EXPECT_FLOAT_EQ(u(10), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(u(110), 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(v(20), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(v(70), 15.0f / 16.0f);

    for (const Rectf& empty : {Rectf(0, 0, 0, 10), Rectf(0, 0, 10, 0), Rectf(5, 5, -3, -3)})
    {
        const Matrix4x4f e = MakeGUIClipTextureMatrix(empty);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(e[i])) << i;
        // The empty side sends every point to texel 0, a transparent one.
        const float side = empty.width > 0.0f ? e.Get(1, 1) * 7.0f + e.Get(1, 3) : e.Get(0, 0) * 7.0f + e.Get(0, 3);
        EXPECT_LT(side * 16.0f, 1.0f);
    }
}
