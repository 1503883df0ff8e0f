#include "Platform/UIKit/UIControls.h"

namespace
{
bool Inside(const UIView& view, const UITouch& touch)
{
    const CGRect bounds = view.Bounds();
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
    int characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
    return CGSize{float(characters) * font.pointSize * 0.55f, font.pointSize};
}
