#pragma once
// A touch event: every finger on the screen at the time, of which a view is
// handed the ones in one phase. Drivers deliver through DeliverTouches, so a
// view's touch callbacks can ask for the event they belong to.
#include <vector>

#include "Platform/UIKit/UIView.h"

struct UIEvent
{
    std::vector<UITouch> allTouches;
};

// Calls the view's callback for the phase (cancelled for any phase above 3,
// nothing for stationary) with event as the current event.
void DeliverTouches(UIView& view, int phase, const UITouch* touches, int count, const UIEvent& event);
// The event being delivered; null outside DeliverTouches.
const UIEvent* CurrentTouchEvent();

// A new finger's identity: 1, 2, 3 ... for the process.
uint64_t NextTouchIdentity();
// The deepest visible view under the window point (x, y), from the window's
// touch target down; null when the point is outside it. outX/outY: the point
// in that view.
UIView* HitTestTouchView(UIWindow& window, float x, float y, float& outX, float& outY);
// A touch at window points (x, y), previously (previousX, previousY), measured
// in the view under it (view null when there is none); tap count 1.
UITouch MakeWindowTouch(UIWindow& window, int phase, float x, float y, float previousX, float previousY, double timestamp,
                        uint64_t identity);
