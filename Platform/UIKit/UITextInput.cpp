/*
 * Simulates the system keyboard and text editing at the end of a text. Gaining focus shows the
 * keyboard and losing it hides it, each with notifications that carry the frames as text;
 * KeyboardFrameFromUserInfo turns that text back into a rectangle. Insertions, deletions and
 * pastes ask the delegate, when there is one, before the text changes. Whether the keyboard is up
 * is one process-wide flag shared by all text views.
 */
#include "Platform/UIKit/UITextInput.h"

#include <cmath>
#include <cstdio>

#include "Platform/UIKit/NSNotificationCenter.h"

const char* const UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
const char* const UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const char* const UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
const char* const UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
const char* const UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
const char* const UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
const char* const UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
const char* const UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

namespace
{
bool gKeyboardShown = false;

std::string FrameText(const CGRect& frame)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%g %g %g %g", frame.x, frame.y, frame.width, frame.height);
    return text;
}

// With begin the info also carries the start frame and the animation values; without it, as for a
// frame change, only the end frame.
void PostKeyboard(const char* name, const CGRect& frame, const CGRect* begin = nullptr)
{
    NSDictionary info = {{UIKeyboardFrameEndUserInfoKey, FrameText(frame)}};
    if (begin != nullptr)
    {
        info[UIKeyboardFrameBeginUserInfoKey] = FrameText(*begin);
        info[UIKeyboardAnimationDurationUserInfoKey] = std::to_string(kSystemKeyboardAnimationDuration);
        info[UIKeyboardAnimationCurveUserInfoKey] = std::to_string(kSystemKeyboardAnimationCurve);
    }
    NSNotificationCenter::DefaultCenter().PostNotification(name, nullptr, &info);
}

// The keyboard's frame below the screen's bottom edge.
CGRect OffscreenKeyboardFrame()
{
    CGRect frame = SystemKeyboardFrame();
    frame.y = UIScreen::MainScreen().Bounds().height;
    return frame;
}
}

// Counts the lead bytes of UTF-8 and skips continuation bytes (10xxxxxx). A lead byte from F0 up
// starts a four-byte character, which takes two UTF-16 units: C3 A9 counts 1, F0 9F 98 80 counts
// 2.
int UTF16Length(const std::string& text)
{
    int units = 0;
    for (unsigned char c : text)
    {
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

CGRect KeyboardFrameFromUserInfo(const NSDictionary* info, const char* key)
{
    CGRect frame = {0, 0, 0, 0};
    if (info == nullptr)
        return frame;
    auto it = info->find(key);
    // All four numbers must be read; otherwise a zero frame is returned instead of a half-filled
    // one.
    if (it == info->end() || std::sscanf(it->second.c_str(), "%f %f %f %f", &frame.x, &frame.y, &frame.width, &frame.height) != 4)
        return CGRect{0, 0, 0, 0};
    return frame;
}

bool TypeIntoFirstResponder(const std::string& text)
{
    // The cast gives null both when nothing has focus and when the focused view takes no text.
    auto* editor = dynamic_cast<UITextInputView*>(UIView::FirstResponder());
    if (editor == nullptr)
        return false;
    editor->InsertText(text);
    // True means that a text view had the focus; the delegate may still have refused the text.
    return true;
}

CGRect SystemKeyboardFrame()
{
    const CGRect screen = UIScreen::MainScreen().Bounds();
    // Rounded to whole points: a screen 568 high gives a keyboard 189 high, starting at y 379.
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
    // The delegate is asked before the focus moves, so a refusal leaves everything as it was.
    if (m_Delegate != nullptr && !m_Delegate->ShouldBeginEditing(*this))
        return false;
    UIView::BecomeFirstResponder();
    // When the focus arrives with the keyboard already up, no show notifications are posted.
    if (gKeyboardShown)
        return true;
    // Set before posting, so an observer that asks sees the keyboard as shown, and one that moves
    // the focus to another text view does not post the show notifications again.
    gKeyboardShown = true;
    const CGRect begin = OffscreenKeyboardFrame();
    PostKeyboard(UIKeyboardWillShowNotification, SystemKeyboardFrame(), &begin);
    PostKeyboard(UIKeyboardDidShowNotification, SystemKeyboardFrame(), &begin);
    return true;
}

bool UITextInputView::ResignFirstResponder()
{
    if (!IsFirstResponder())
        return true;
    UIView::ResignFirstResponder();
    // The keyboard goes only when no view holds the focus any more.
    if (gKeyboardShown && UIView::FirstResponder() == nullptr)
    {
        gKeyboardShown = false;
        const CGRect begin = SystemKeyboardFrame();
        PostKeyboard(UIKeyboardWillHideNotification, OffscreenKeyboardFrame(), &begin);
        PostKeyboard(UIKeyboardDidHideNotification, OffscreenKeyboardFrame(), &begin);
    }
    // Posted after the keyboard notifications and only for single-line input, with this view as
    // the sender.
    if (!m_Multiline)
        NSNotificationCenter::DefaultCenter().PostNotification(UITextFieldTextDidEndEditingNotification, this);
    return true;
}

bool UITextInputView::InsertText(const std::string& text)
{
    // Only a text that is exactly one line break acts as the return key; it goes to the delegate,
    // whose answer is not used, and is not inserted.
    if (!m_Multiline && text == "\n")
    {
        if (m_Delegate != nullptr)
            m_Delegate->ShouldReturn(*this);
        return true;
    }
    // The range is the end of the text, in UTF-16 units.
    if (m_Delegate != nullptr && !m_Delegate->ShouldChangeCharacters(*this, UTF16Length(m_Text), 0, text))
        return false;
    m_Text += text;
    return true;
}

bool UITextInputView::DeleteBackward()
{
    if (m_Text.empty())
        return false;
    // Walks back over continuation bytes to the lead byte, so a whole character is removed: for 61
    // C3 A9 it stops at index 1.
    size_t start = m_Text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(m_Text[start]) & 0xC0) == 0x80)
        --start;
    const std::string last = m_Text.substr(start);
    const int length = UTF16Length(last);
    // The range is in UTF-16 units: for "a" followed by a four-byte character, the text has 3
    // units, so the range starts at 1 and is 2 long.
    if (m_Delegate != nullptr && !m_Delegate->ShouldChangeCharacters(*this, UTF16Length(m_Text) - length, length, ""))
        return false;
    m_Text.erase(start);
    return true;
}

bool UITextInputView::Paste(const std::string& text)
{
    if (!CanPerformAction(kPaste))
        return false;
    // Unlike in InsertText, a lone line break is pasted as text here, even into single-line input.
    if (m_Delegate != nullptr && !m_Delegate->ShouldChangeCharacters(*this, UTF16Length(m_Text), 0, text))
        return false;
    m_Text += text;
    return true;
}

void UITextInputView::TouchesEnded(const UITouch* touches, int count)
{
    if (count <= 0)
        return;
    const CGRect bounds = Bounds();
    const UITouch& touch = touches[count - 1];
    // The last touch decides, and it must lift inside the bounds; the delegate can still refuse
    // the focus.
    if (touch.x >= bounds.x && touch.y >= bounds.y && touch.x < bounds.x + bounds.width && touch.y < bounds.y + bounds.height)
        BecomeFirstResponder();
}
