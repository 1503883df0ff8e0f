/*
 * Finds the view under a finger and hands touches to it. A driver makes a touch with
 * MakeWindowTouch, which hit-tests from the window's touch target down, then passes it to
 * DeliverTouches, which tells the gesture recognizers before the view. The current event and the
 * last identity are plain process-wide variables without locking.
 */
#include "Platform/UIKit/UIEvent.h"

#include "Platform/UIKit/UIGestureRecognizer.h"

namespace
{
const UIEvent* s_CurrentEvent = nullptr;
uint64_t s_LastIdentity = 0;

// The right and bottom edges lie outside, so a point on the edge shared by two neighbours belongs
// to one of them only.
bool Contains(const CGRect& frame, float x, float y)
{
    return x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;
}

// (x, y) in view's superview's points.
UIView* HitTest(UIView& view, float x, float y, float& outX, float& outY)
{
    const CGRect frame = view.Frame();
    // Hidden, transparent and non-interactive views hand the touch below.
    if (view.IsHidden() || view.Alpha() < 0.01f || !view.IsUserInteractionEnabled() || !Contains(frame, x, y))
        return nullptr;
    // The bounds origin is added for scrolled content: x 50 in a view at 20 with bounds starting
    // at 100 becomes 130.
    const float localX = x - frame.x + view.Bounds().x;
    const float localY = y - frame.y + view.Bounds().y;
    // Later subviews are on top.
    const std::vector<UIView*>& subviews = view.Subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    {
        if (UIView* hit = HitTest(**it, localX, localY, outX, outY))
            return hit;
    }
    outX = localX;
    outY = localY;
    return &view;
}
}

uint64_t NextTouchIdentity()
{
    // Incremented first, so 0 is not the first identity; tap recognizers use 0 for no finger.
    return ++s_LastIdentity;
}

UIView* HitTestTouchView(UIWindow& window, float x, float y, float& outX, float& outY)
{
    UIView* target = window.TouchTarget();
    if (target == nullptr)
        return nullptr;
    // The target's frame is in window points unless it is the window itself.
    if (target == &window)
    {
        // HitTest takes the frame origin off again, so it is added here to keep the point in
        // window points.
        const CGRect frame = window.Frame();
        return HitTest(window, x + frame.x, y + frame.y, outX, outY);
    }
    return HitTest(*target, x, y, outX, outY);
}

UITouch MakeWindowTouch(UIWindow& window, int phase, float x, float y, float previousX, float previousY, double timestamp,
                        uint64_t identity)
{
    UITouch touch = {};
    touch.phase = phase;
    touch.timestamp = timestamp;
    touch.tapCount = 1;
    touch.identity = identity;
    touch.view = HitTestTouchView(window, x, y, touch.x, touch.y);
    // The previous location in the same view's points.
    touch.previousX = touch.x + (previousX - x);
    // Only the movement is carried over: from 90 to 100 in the window, with 40 in the view, gives
    // 30.
    touch.previousY = touch.y + (previousY - y);
    return touch;
}

void DeliverTouches(UIView& view, int phase, const UITouch* touches, int count, const UIEvent& event)
{
    // Kept and put back, so a callback that delivers touches itself does not lose the outer event.
    const UIEvent* outer = s_CurrentEvent;
    s_CurrentEvent = &event;
    NotifyGestureRecognizers(view, phase, touches, count);
    switch (phase)
    {
        case UITouchPhaseBegan: view.TouchesBegan(touches, count); break;
        case UITouchPhaseMoved: view.TouchesMoved(touches, count); break;
        case UITouchPhaseStationary: break;
        case UITouchPhaseEnded: view.TouchesEnded(touches, count); break;
        default: view.TouchesCancelled(touches, count); break;
    }
    s_CurrentEvent = outer;
}

const UIEvent* CurrentTouchEvent()
{
    return s_CurrentEvent;
}
