/*
 * Recognizes taps by following one finger from touch-down to lift. NotifyGestureRecognizers
 * collects the recognizers from the touched view outwards and passes the touches to each;
 * HandleTouches keeps the tracked finger in m_Finger, where 0 means no tap is in progress.
 */
#include "Platform/UIKit/UIGestureRecognizer.h"

#include <cmath>
#include <vector>

#include "Platform/UIKit/UIView.h"

void UITapGestureRecognizer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    if (!enabled)
    {
        m_Finger = 0;
        m_State = UIGestureRecognizerStatePossible;
    }
}

void UITapGestureRecognizer::HandleTouches(int phase, const UITouch* touches, int count)
{
    if (!m_Enabled || m_View == nullptr || count <= 0)
        return;
    // Only the first touch of the batch is looked at.
    const UITouch& touch = touches[0];
    // Measured in the recognizer's view, so moving views do not count as moves.
    float x = 0, y = 0;
    if (touch.view != nullptr)
        touch.view->ConvertPoint(touch.x, touch.y, m_View, x, y);
    switch (phase)
    {
        case UITouchPhaseBegan:
            m_Finger = touch.identity;
            m_StartX = x;
            m_StartY = y;
            m_State = UIGestureRecognizerStatePossible;
            break;
        case UITouchPhaseMoved:
            // Straying too far ends the attempt for good, even if the finger comes back. A move by
            // (6, 8) is exactly 10 and still counts; (8, 8) is about 11.3 and does not.
            if (touch.identity == m_Finger && std::hypot(x - m_StartX, y - m_StartY) > kMovementTolerance)
                m_Finger = 0;
            break;
        case UITouchPhaseEnded:
            // Identity 0 is ruled out because it would match an idle recognizer. The distance is
            // tested again since the lift may be away from the last move.
            if (touch.identity != 0 && touch.identity == m_Finger &&
                std::hypot(x - m_StartX, y - m_StartY) <= kMovementTolerance)
            {
                m_Finger = 0;
                m_State = UIGestureRecognizerStateEnded;
                // The action may drop the recognizer: keep a copy of it.
                const Action action = m_Action;
                if (action)
                    action(*this);
                m_State = UIGestureRecognizerStatePossible;
            }
            break;
        default:
            m_Finger = 0;
            break;
    }
}

void NotifyGestureRecognizers(UIView& view, int phase, const UITouch* touches, int count)
{
    // Copies: an action may take views or recognizers away.
    std::vector<UITapGestureRecognizerRef> recognizers;
    for (UIView* v = &view; v != nullptr; v = v->Superview())
        for (const UITapGestureRecognizerRef& recognizer : v->GestureRecognizers())
            recognizers.push_back(recognizer);
    for (const UITapGestureRecognizerRef& recognizer : recognizers)
        recognizer->HandleTouches(phase, touches, count);
}
