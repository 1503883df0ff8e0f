/*
 * Implements a button's touch tracking and state images, the sizing of image views and labels, and
 * text measurement. A button fires on release if a touch began on it, was not cancelled, and ended
 * inside its bounds. Labels size themselves through UIFontMeasureText, which finds a font file and
 * measures with it.
 */
#include "Platform/UIKit/UIControls.h"

#include "Platform/FontLookup/FontLookup.h"

namespace
{
bool Inside(const UIView& view, const UITouch& touch)
{
    const CGRect bounds = view.Bounds();
    // The right and bottom edges are outside: in a button 100 wide from 0, x 99.5 counts and 100
    // does not.
    return touch.x >= bounds.x && touch.y >= bounds.y && touch.x < bounds.x + bounds.width &&
           touch.y < bounds.y + bounds.height;
}
}

void UIButton::SetImage(UIImageRef image, int state)
{
    if (state >= 0 && state < 3)
        m_Images[state] = std::move(image);
}

UIImageRef UIButton::ImageForState(int state) const
{
    // A state without its own image, or one out of range, falls back to the normal image, which
    // may itself be null.
    if (state > 0 && state < 3 && m_Images[state])
        return m_Images[state];
    return m_Images[kNormal];
}

void UIButton::TouchesBegan(const UITouch*, int count)
{
    m_Tracking = count > 0;
}

void UIButton::TouchesMoved(const UITouch*, int) {}

void UIButton::TouchesEnded(const UITouch* touches, int count)
{
    // Leaving the button does not end tracking, so a finger may slide out and back. Only the last
    // touch's end point decides.
    const bool fire = m_Tracking && count > 0 && Inside(*this, touches[count - 1]);
    m_Tracking = false;
    if (fire && IsUserInteractionEnabled() && !IsHidden())
        SendTouchUpInside();
}

void UIButton::TouchesCancelled(const UITouch*, int)
{
    m_Tracking = false;
}

UIImageView::UIImageView(UIImageRef image)
    : UIView(CGRect{0, 0, image ? image->Size().width : 0.0f, image ? image->Size().height : 0.0f}),
      m_Image(std::move(image))
{
    SetUserInteractionEnabled(false);
}

UILabel::UILabel(const CGRect& frame) : UIView(frame)
{
    SetUserInteractionEnabled(false);
}

void UILabel::SizeToFit()
{
    const CGSize size = UIFontMeasureText(font, text);
    const CGRect frame = Frame();
    SetFrame(CGRect{frame.x, frame.y, size.width, size.height});
}

CGSize UIFontMeasureText(const UIFont& font, const std::string& text)
{
    std::string path;
    int faceIndex = 0;
    const SystemFontEntry registered = FindRegisteredFont(font.name.c_str());
    if (!registered.path.empty())
    {
        path = registered.path;
        faceIndex = registered.faceIndex;
    }
    else
    {
        path = FindSystemFontFile(font.name.c_str(), false, false).path;
        // A registered font wins over a system one; DejaVu Sans is the last resort. If no file is
        // found or measuring fails, the size is zero.
        if (path.empty())
            path = FindSystemFontFile("DejaVu Sans", false, false).path;
    }
    FontTextExtent extent;
    if (path.empty() || !MeasureFontText(path, faceIndex, font.pointSize, text, extent))
        return CGSize{0, 0};
    return CGSize{extent.width, extent.height};
}
