#pragma once
// Buttons, image views and labels of the stand-in platform. A button fires
// touch-up-inside when a touch that began on it ends inside it; image views
// and labels take no touches (they pass them below) unless switched on.
#include <functional>
#include <string>

#include "Platform/UIKit/UIImage.h"
#include "Platform/UIKit/UIView.h"

class UIButton : public UIView
{
public:
    using UIView::UIView;
    enum State
    {
        kNormal = 0,
        kHighlighted = 1,
        kDisabled = 2,
    };
    std::string title;
    bool clearBackground = false;
    std::function<void()> touchUpInside;
    void SendTouchUpInside()
    {
        if (touchUpInside)
            touchUpInside();
    }
    // The picture of a state; a state without one shows the normal picture.
    void SetImage(UIImageRef image, int state);
    UIImageRef ImageForState(int state) const;

    void TouchesBegan(const UITouch* touches, int count) override;
    void TouchesMoved(const UITouch* touches, int count) override;
    void TouchesEnded(const UITouch* touches, int count) override;
    void TouchesCancelled(const UITouch* touches, int count) override;

private:
    UIImageRef m_Images[3];
    bool m_Tracking = false;
};

class UIImageView : public UIView
{
public:
    // At the picture's size (zero without one).
    explicit UIImageView(UIImageRef image);
    UIImageRef Image() const { return m_Image; }

private:
    UIImageRef m_Image;
};

// A font by name and size: the stand-in measures text in it.
struct UIFont
{
    std::string name;
    float pointSize = 12.0f;
};

class UILabel : public UIView
{
public:
    explicit UILabel(const CGRect& frame);
    std::string text;
    UIFont font;
    UIColorRef textColor;
    int textAlignment = 0; // 0 left, 1 centre, 2 right
    int numberOfLines = 1;
    // Resizes the label to its text in its font, keeping the origin.
    void SizeToFit();
};

// The size of one line of UTF-8 text in the font, set with FreeType: the face
// registered for the process under the font's name, else the system family of
// that name, else the system's default sans face; the line height of the
// face high, both in whole points. A font found nowhere (no font files on the
// machine) measures zero by zero.
CGSize UIFontMeasureText(const UIFont& font, const std::string& text);

// A spinning wheel: only whether it spins and its colour.
class UIActivityIndicatorView : public UIView
{
public:
    using UIView::UIView;
    void StartAnimating() { m_Animating = true; }
    void StopAnimating() { m_Animating = false; }
    bool IsAnimating() const { return m_Animating; }
    UIColorRef color;

private:
    bool m_Animating = false;
};
