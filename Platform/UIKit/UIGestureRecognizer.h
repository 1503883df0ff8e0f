#pragma once
// Tap recognizers: attached to a view, they see the touches of that view and
// of the views inside it before the views do. A finger that lifts within
// 10 points of where it went down, on a recognizer that is enabled, ends a
// tap: the state becomes ended, the action runs, and the recognizer waits for
// the next tap. The touches still reach the views. Main thread.
#include <cstdint>
#include <functional>
#include <memory>

struct UITouch;
class UIView;

enum UIGestureRecognizerState
{
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
};

class UITapGestureRecognizer
{
public:
    using Action = std::function<void(UITapGestureRecognizer& sender)>;
    static constexpr float kMovementTolerance = 10.0f;

    explicit UITapGestureRecognizer(Action action) : m_Action(std::move(action)) {}

    bool IsEnabled() const { return m_Enabled; }
    // Disabling drops a tap in progress.
    void SetEnabled(bool enabled);
    int State() const { return m_State; }
    UIView* View() const { return m_View; }

    // The view's touch delivery calls these; phases as UITouch's.
    void HandleTouches(int phase, const UITouch* touches, int count);

private:
    friend class UIView;
    Action m_Action;
    UIView* m_View = nullptr;
    bool m_Enabled = true;
    int m_State = UIGestureRecognizerStatePossible;
    uint64_t m_Finger = 0;
    float m_StartX = 0, m_StartY = 0;
};
typedef std::shared_ptr<UITapGestureRecognizer> UITapGestureRecognizerRef;

// Tells the recognizers of the view and of its superviews about the touches
// (the event delivery calls it before handing the touches to the view).
void NotifyGestureRecognizers(UIView& view, int phase, const UITouch* touches, int count);
