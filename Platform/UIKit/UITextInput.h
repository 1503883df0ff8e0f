#pragma once
// Text editors of the stand-in platform and the system keyboard that edits
// them: an editor that becomes first responder brings the keyboard up
// (posting UIKeyboardWillShowNotification and UIKeyboardDidShowNotification
// with the keyboard's start and end frames, animation duration and curve),
// one that resigns sends it away (UIKeyboardWillHideNotification, then
// UIKeyboardDidHideNotification; a text field also posts
// UITextFieldTextDidEndEditingNotification). A tap makes an editor first
// responder. Typed text reaches
// the first responder through InsertText, which asks the editor's delegate
// first. Main thread only.
#include <string>

#include "Platform/UIKit/NSNotificationCenter.h"

#include "Platform/UIKit/UIView.h"

extern const char* const UIKeyboardWillShowNotification;
extern const char* const UIKeyboardDidShowNotification;
extern const char* const UIKeyboardDidHideNotification;
extern const char* const UIKeyboardWillHideNotification;
extern const char* const UIKeyboardDidChangeFrameNotification;
extern const char* const UITextFieldTextDidEndEditingNotification;
// User-information keys of the keyboard notifications: the end frame as
// "x y width height" in the key window's coordinates.
extern const char* const UIKeyboardFrameEndUserInfoKey;
extern const char* const UIKeyboardFrameBeginUserInfoKey;
// Seconds ("0.25") and the animation curve number ("7").
extern const char* const UIKeyboardAnimationDurationUserInfoKey;
extern const char* const UIKeyboardAnimationCurveUserInfoKey;
// The keyboard's animation: its duration and curve number.
const double kSystemKeyboardAnimationDuration = 0.25;
const int kSystemKeyboardAnimationCurve = 7;
// The length of UTF-8 text in UTF-16 units (the unit of edit ranges).
int UTF16Length(const std::string& text);
// A keyboard frame of a notification ("x y width height"); zero when absent.
CGRect KeyboardFrameFromUserInfo(const NSDictionary* info, const char* key);

struct UITextInputTraits
{
    int keyboardType = 0;
    int autocorrectionType = 0;
    bool secureTextEntry = false;
    int keyboardAppearance = 0;
    int autocapitalizationType = 2;
    int returnKeyType = 0;
};

class UITextInputView;

class UITextInputDelegate
{
public:
    virtual ~UITextInputDelegate() = default;
    // The replacement of the range [location, location + length) (UTF-16 units).
    virtual bool ShouldChangeCharacters(UITextInputView&, int /*location*/, int /*length*/, const std::string&) { return true; }
    // The return key of a single-line field; true: the field handled it.
    virtual bool ShouldReturn(UITextInputView&) { return true; }
    virtual bool ShouldBeginEditing(UITextInputView&) { return true; }
};

class UITextInputView : public UIView
{
public:
    UITextInputView(const CGRect& frame, bool multiline) : UIView(frame), m_Multiline(multiline) {}

    const std::string& Text() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    const std::string& Placeholder() const { return m_Placeholder; }
    void SetPlaceholder(const std::string& placeholder) { m_Placeholder = placeholder; }
    UITextInputTraits& Traits() { return m_Traits; }
    const UITextInputTraits& Traits() const { return m_Traits; }
    void SetDelegate(UITextInputDelegate* delegate) { m_Delegate = delegate; } // not owned
    UIView* InputAccessoryView() const { return m_Accessory; }
    void SetInputAccessoryView(UIView* view) { m_Accessory = view; }

    bool BecomeFirstResponder() override;
    bool ResignFirstResponder() override;

    // Text typed on the keyboard: in a single-line field "\n" is the return
    // key; everything else is appended when the delegate agrees. False when
    // the text was refused.
    bool InsertText(const std::string& text);
    // The delete key: the last character goes when the delegate agrees.
    bool DeleteBackward();

    // Edit actions the field offers (select, copy, paste ...); all by default.
    enum EditAction
    {
        kSelect,
        kSelectAll,
        kCut,
        kCopy,
        kPaste,
        kDelete,
    };
    virtual bool CanPerformAction(EditAction) const { return true; }
    // A paste of the text: refused unless the action is offered and the
    // delegate agrees.
    bool Paste(const std::string& text);
    // Where the text is drawn, and while it is edited.
    virtual CGRect TextRectForBounds(const CGRect& bounds) const { return bounds; }
    virtual CGRect EditingRectForBounds(const CGRect& bounds) const { return bounds; }

    // A tap (a touch ending inside) starts editing.
    void TouchesBegan(const UITouch*, int) override {}
    void TouchesMoved(const UITouch*, int) override {}
    void TouchesEnded(const UITouch* touches, int count) override;
    void TouchesCancelled(const UITouch*, int) override {}

private:
    std::string m_Text;
    std::string m_Placeholder;
    UITextInputTraits m_Traits;
    UITextInputDelegate* m_Delegate = nullptr;
    UIView* m_Accessory = nullptr;
    bool m_Multiline;
};

class UITextField : public UITextInputView
{
public:
    explicit UITextField(const CGRect& frame) : UITextInputView(frame, false) {}
};

class UITextView final : public UITextInputView
{
public:
    explicit UITextView(const CGRect& frame) : UITextInputView(frame, true) {}
};

class UIToolbar final : public UIView
{
public:
    explicit UIToolbar(const CGRect& frame) : UIView(frame) {}
};

// The system keyboard's frame in the key window: the lower part of the main
// screen (its height a third of the screen's, rounded).
CGRect SystemKeyboardFrame();
// Moves the shown keyboard (a frame change), posting UIKeyboardDidChangeFrameNotification.
void SystemKeyboardChangeFrame(const CGRect& frame);
bool IsSystemKeyboardShown();
// Typed text for the first responder when it is an editor (through its
// delegate); false when no editor has the focus.
bool TypeIntoFirstResponder(const std::string& text);
