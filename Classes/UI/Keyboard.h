#pragma once
// The on-screen keyboard: scripts open it through the engine; the shell edits
// the text in a hidden single-line field (in a toolbar with Done and Cancel)
// or a multi-line text view (with the toolbar as its accessory), and reports
// the text and the active, done and canceled states back. Emoji are refused
// in the single-line field. Hiding is deferred to the next run-loop turn.
// Main thread only.
#include <memory>
#include <string>

#include "Platform/UIKit/UITextInput.h"

struct NSNotification;

struct KeyboardShowParam
{
    const char* text;
    const char* placeholder;
    int keyboardType;
    int autocorrectionType; // 0 default, 1 none
    int keyboardAppearance; // 1 alert
    bool multiline;
    bool secure;
};

class KeyboardDelegate final : public UITextInputDelegate
{
public:
    // Creates the shared instance; a second call is reported and keeps the first.
    static void Initialize();
    // The shared instance, created on demand.
    static KeyboardDelegate& Instance();
    static KeyboardDelegate* InstancePtr();
    // Tests only: drops the shared instance.
    static void Destroy();
    static void StartReorientation();
    static void FinishReorientation();

    ~KeyboardDelegate() override;

    void SetKeyboardParams(const KeyboardShowParam& param);
    void Show();
    void Hide();
    CGRect QueryArea() const;
    std::string GetText() const;
    void SetText(const std::string& text);
    bool Active() const { return m_Active; }
    bool Done() const { return m_Done; }
    bool Canceled() const { return m_Canceled; }
    bool InputHidden() const { return m_InputHidden; }
    void UpdateInputHidden();

    // Toolbar buttons.
    void TextInputDone();
    void TextInputCancel();

    UITextField& TextField() { return *m_TextField; }
    UITextView& TextView() { return *m_TextView; }
    UIView* EditView() const { return m_EditView; }
    UITextInputView* InputView() const { return m_InputView; }

    bool ShouldChangeCharacters(UITextInputView& view, int location, int length, const std::string& text) override;
    bool ShouldReturn(UITextInputView& view) override;
    bool ShouldBeginEditing(UITextInputView& view) override;

private:
    KeyboardDelegate();
    void ShowUI();
    void HideUI();
    void SystemHideKeyboard();
    void ShouldHideInput(bool hide);
    void PositionInput(const CGRect& keyboard, float x, float y);
    void KeyboardDidShow(const NSNotification& notification);
    void KeyboardWillHide(const NSNotification& notification);
    void KeyboardDidChangeFrame(const NSNotification& notification);
    void CreateToolbar(std::unique_ptr<UIToolbar>& toolbar, UIView* view);

    std::unique_ptr<UITextView> m_TextView;
    std::unique_ptr<UIToolbar> m_ViewToolbar;
    std::unique_ptr<UITextField> m_TextField;
    std::unique_ptr<UIToolbar> m_FieldToolbar;
    UITextInputView* m_InputView = nullptr;
    UIView* m_EditView = nullptr;
    CGRect m_Area = {0, 0, 0, 0};
    std::string m_InitialText;
    int m_KeyboardType = 0;
    bool m_Multiline = false;
    bool m_InputHidden = false;
    bool m_Active = false;
    bool m_Done = false;
    bool m_Canceled = false;
    bool m_Rotating = false;
    // Hides queued for the next turn check both before they run.
    std::shared_ptr<bool> m_Alive;
    int m_UIChanges = 0;
};

// Whether a replacement text holds an emoji (the single-line field refuses them).
bool TextContainsEmoji(const std::string& utf8);

// Typed text for the open keyboard, as the touch script or a test gives it:
// inserted into the editor in use ("\n" is the return key of the single-line
// field, which closes it as Done). False when no keyboard is open or the
// editor refused the text.
bool KeyboardTypeText(const char* utf8);

// Engine-to-shell functions.
void VelmoSetKeyboardParams(int keyboardType, int autocorrection, int multiline, int secure, int alert,
                            const char* text, const char* placeholder);
void VelmoShowKeyboard();
void VelmoHideKeyboard();
void VelmoSetKeyboardText(const char* text);
// Valid until the next keyboard call.
const char* VelmoGetKeyboardText();
int VelmoIsKeyboardActive();
int VelmoIsKeyboardDone();
int VelmoIsKeyboardCanceled();
void VelmoSetKeyboardInputHidden(int hidden);
// Shown at the next repaint (VelmoShowPendingKeyboard).
void VelmoShowKeyboardDeferred();
