#include "Platform/UIKit/UITextInput.h"

#include <cmath>
#include <cstdio>

#include "Platform/UIKit/NSNotificationCenter.h"

const char* const UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
const char* const UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
const char* const UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

namespace
{
bool gKeyboardShown = false;

void PostKeyboard(const char* name, const CGRect& frame)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %g", frame.x, frame.y, frame.width, frame.height);
    const NSDictionary info = {{UIKeyboardFrameEndUserInfoKey, text}};
    NSNotificationCenter::DefaultCenter().PostNotification(name, nullptr, &info);
}
}

CGRect SystemKeyboardFrame()
{
    const CGRect screen = UIScreen::MainScreen().Bounds();
    const float height = std::round(screen.height / 3.0f);
    return CGRect{0, screen.height - height, screen.width, height};
}

void SystemKeyboardChangeFrame(const CGRect& frame)
{
    if (gKeyboardShown)
        PostKeyboard(UIKeyboardDidChangeFrameNotification, frame);
}

bool IsSystemKeyboardShown()
{
    return gKeyboardShown;
}

bool UITextInputView::BecomeFirstResponder()
{
    if (m_Delegate != nullptr && !m_Delegate->ShouldBeginEditing(*this))
        return false;
    UIView::BecomeFirstResponder();
    gKeyboardShown = true;
    PostKeyboard(UIKeyboardDidShowNotification, SystemKeyboardFrame());
    return true;
}

bool UITextInputView::ResignFirstResponder()
{
    if (!IsFirstResponder())
        return true;
    UIView::ResignFirstResponder();
    if (gKeyboardShown && UIView::FirstResponder() == nullptr)
    {
        gKeyboardShown = false;
        PostKeyboard(UIKeyboardWillHideNotification, SystemKeyboardFrame());
    }
    if (!m_Multiline)
        NSNotificationCenter::DefaultCenter().PostNotification(UITextFieldTextDidEndEditingNotification, this);
    return true;
}

bool UITextInputView::InsertText(const std::string& text)
{
    if (!m_Multiline && text == "\n")
    {
        if (m_Delegate != nullptr)
            m_Delegate->ShouldReturn(*this);
        return true;
    }
    // The range is the end of the text, in UTF-16 units.
    int units = 0;
    for (unsigned char c : m_Text)
    {
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    if (m_Delegate != nullptr && !m_Delegate->ShouldChangeCharacters(*this, units, 0, text))
        return false;
    m_Text += text;
    return true;
}
