#pragma once
// A view that swallows touches: its handlers do nothing, so touches on it go
// no further (tap recognizers attached to it still see them). It lies over
// the intro movie. Main thread.
#include "Platform/UIKit/UIView.h"

class KZBlockingView final : public UIView
{
public:
    using UIView::UIView;
    void TouchesBegan(const UITouch*, int) override {}
    void TouchesMoved(const UITouch*, int) override {}
    void TouchesEnded(const UITouch*, int) override {}
    void TouchesCancelled(const UITouch*, int) override {}
};
