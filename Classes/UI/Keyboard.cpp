#include "Classes/UI/Keyboard.h"

#include <cstdio>
#include <vector>

#include "Classes/DeviceInfo.h"
#include "Classes/UI/VelmoView.h"
#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include "Classes/VelmoAppController.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
const char kSourceFile[] = "Classes/UI/Keyboard";

KeyboardDelegate* gInstance = nullptr;
bool gInputHiddenSetting = false;
bool gInputHiddenPending = false;
std::string gTextCopy;

const float kToolbarHeight = 64.0f;

int StatusBarHeight()
{
    // The shell's controllers hide the status bar unless the bundle asks otherwise.
    VelmoDefaultViewController probe;
    return probe.PrefersStatusBarHidden() ? 0 : 20;
}

bool ParseFrame(const NSNotification& notification, CGRect& outFrame)
{
    if (notification.userInfo == nullptr)
        return false;
    auto it = notification.userInfo->find(UIKeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo->end())
        return false;
    return std::sscanf(it->second.c_str(), "%f %f %f %f", &outFrame.x, &outFrame.y, &outFrame.width, &outFrame.height) == 4;
}

// UTF-8 into UTF-16 units; false for malformed input.
bool ToUTF16(const std::string& utf8, std::vector<uint16_t>& out)
{
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, extra = 3;
        else
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += 1 + extra;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 + (cp >> 10)));
            out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(uint16_t(cp));
    }
    return true;
}

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Units that extend the character before them: combining marks, variation
// selectors, the keycap mark, skin-tone modifiers, and a joiner with the
// character it joins.
bool Extends(const std::vector<uint16_t>& units, size_t i, size_t& outLength)
{
    const uint16_t u = units[i];
    outLength = 1;
    if ((u >= 0x0300 && u <= 0x036F) || (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F))
        return true;
    if (u == 0xD83C && i + 1 < units.size() && units[i + 1] >= 0xDFFB && units[i + 1] <= 0xDFFF)
    {
        outLength = 2;
        return true;
    }
    if (u == 0x200D && i + 1 < units.size())
    {
        outLength = IsHighSurrogate(units[i + 1]) && i + 2 < units.size() ? 3 : 2;
        return true;
    }
    return false;
}
}

bool TextContainsEmoji(const std::string& utf8)
{
    std::vector<uint16_t> units;
    if (!ToUTF16(utf8, units))
        return false;
    for (size_t start = 0; start < units.size();)
    {
        size_t end = start + (IsHighSurrogate(units[start]) && start + 1 < units.size() ? 2 : 1);
        size_t length = 0;
        while (end < units.size() && Extends(units, end, length))
            end += length;
        const uint16_t a = units[start];
        const size_t count = end - start;
        if (IsHighSurrogate(a))
        {
            if (count >= 2)
            {
                const uint32_t cp = 0x10000 + ((uint32_t(a) - 0xD800) << 10) + (uint32_t(units[start + 1]) - 0xDC00);
                if (cp >= 0x1D000 && cp <= 0x1F9FF)
                    return true;
            }
        }
        else if (count >= 2)
        {
            if (units[start + 1] == 0x20E3 || (a >= 0x270A && a <= 0x270D))
                return true;
        }
        else if ((a >= 0x2100 && a <= 0x27FF) || (a >= 0x2900 && a <= 0x297F) || (a >= 0x2B05 && a <= 0x2BFF))
            return true;
        start = end;
    }
    return false;
}

void KeyboardDelegate::Initialize()
{
    if (gInstance != nullptr)
    {
        NSHandleFailureInMethod("Initialize", kSourceFile, 198, "[KeyboardDelegate Initialize] called after creating keyboard");
        return;
    }
    gInstance = new KeyboardDelegate();
}

KeyboardDelegate& KeyboardDelegate::Instance()
{
    if (gInstance == nullptr)
        gInstance = new KeyboardDelegate();
    return *gInstance;
}

KeyboardDelegate* KeyboardDelegate::InstancePtr()
{
    return gInstance;
}

void KeyboardDelegate::Destroy()
{
    delete gInstance;
    gInstance = nullptr;
    gInputHiddenSetting = gInputHiddenPending = false;
}

KeyboardDelegate::KeyboardDelegate() : m_Alive(std::make_shared<bool>(true))
{
    m_TextView = std::make_unique<UITextView>(CGRect{0, 480, 480, 30});
    m_TextView->SetDelegate(this);
    m_TextView->SetHidden(true);
    m_TextField = std::make_unique<UITextField>(CGRect{0, 0, 120, 30});
    m_TextField->SetDelegate(this);
    CreateToolbar(m_ViewToolbar, nullptr);
    CreateToolbar(m_FieldToolbar, m_TextField.get());

    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    center.AddObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification& n) { KeyboardDidShow(n); });
    center.AddObserver(this, UIKeyboardWillHideNotification, [this](const NSNotification& n) { KeyboardWillHide(n); });
    // Only the field in use: a field left behind by a newer keyboard ends quietly.
    center.AddObserver(this, UITextFieldTextDidEndEditingNotification, [this](const NSNotification& n) {
        if (n.object == m_InputView)
            TextInputDone();
    });
    center.AddObserver(this, UIKeyboardDidChangeFrameNotification, [this](const NSNotification& n) { KeyboardDidChangeFrame(n); });
}

KeyboardDelegate::~KeyboardDelegate()
{
    *m_Alive = false;
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    if (m_InputView != nullptr)
        m_InputView->ResignFirstResponder();
    if (m_EditView != nullptr)
        m_EditView->RemoveFromSuperview();
}

// The toolbar's touches are the keyboard's, not the game's; its items are
// the editor (when given), Done and Cancel.
void KeyboardDelegate::CreateToolbar(std::unique_ptr<UIToolbar>& toolbar, UIView* view)
{
    toolbar = std::make_unique<UIToolbar>(CGRect{0, 160, 320, kToolbarHeight});
    toolbar->SetHidden(false);
    if (view != nullptr)
        toolbar->AddSubview(view);
}

void KeyboardDelegate::SetKeyboardParams(const KeyboardShowParam& param)
{
    if (m_Active)
        Hide();
    m_InitialText = param.text != nullptr ? param.text : "";
    m_Multiline = param.multiline;
    m_KeyboardType = param.keyboardType;
    const int capitalization = (param.keyboardType | 4) == 7 ? 0 : 2;
    UITextInputView& editor = m_Multiline ? static_cast<UITextInputView&>(*m_TextView) : *m_TextField;
    editor.SetText(m_InitialText);
    if (!m_Multiline)
        m_TextField->SetPlaceholder(param.placeholder != nullptr ? param.placeholder : "");
    UITextInputTraits& traits = editor.Traits();
    traits.keyboardType = param.keyboardType;
    traits.autocorrectionType = param.autocorrectionType;
    traits.secureTextEntry = param.secure;
    traits.keyboardAppearance = param.keyboardAppearance;
    traits.autocapitalizationType = capitalization;
    m_InputView = &editor;
    m_EditView = m_Multiline ? static_cast<UIView*>(m_TextView.get()) : m_FieldToolbar.get();
    ShouldHideInput(gInputHiddenSetting);
    m_Done = m_Canceled = false;
    m_Active = true;
}

void KeyboardDelegate::Show()
{
    ShowUI();
}

void KeyboardDelegate::ShowUI()
{
    ++m_UIChanges;
    if (m_EditView == nullptr || m_InputView == nullptr)
        return;
    m_EditView->SetHidden(true);
    if (UIView* main = VelmoGetView())
        main->AddSubview(m_EditView);
    m_InputView->BecomeFirstResponder();
}

void KeyboardDelegate::Hide()
{
    HideUI();
    m_Done = true;
}

// Hides the editor shown now, even when new parameters arrive before the turn.
void KeyboardDelegate::HideUI()
{
    std::weak_ptr<bool> alive = m_Alive;
    UITextInputView* input = m_InputView;
    UIView* edit = m_EditView;
    const int token = ++m_UIChanges;
    UIApplication::SharedApplication().PerformNextTurn([this, alive, input, edit, token] {
        const std::shared_ptr<bool> live = alive.lock();
        // A show since then wins (a rotation hides and shows within one turn).
        if (!live || !*live || token != m_UIChanges)
            return;
        if (input != nullptr)
            input->ResignFirstResponder();
        if (edit != nullptr)
        {
            edit->RemoveFromSuperview();
            edit->SetHidden(true);
        }
    });
}

void KeyboardDelegate::SystemHideKeyboard()
{
    m_Active = m_EditView != nullptr && m_EditView->IsFirstResponder();
    if (m_EditView != nullptr)
        m_EditView->SetHidden(true);
    m_Area = CGRect{0, 0, 0, 0};
}

void KeyboardDelegate::KeyboardDidShow(const NSNotification& notification)
{
    CGRect frame;
    if (!ParseFrame(notification, frame) || m_InputView == nullptr)
        return;
    PositionInput(frame, frame.x, frame.y);
    m_Active = true;
}

void KeyboardDelegate::KeyboardWillHide(const NSNotification&)
{
    SystemHideKeyboard();
}

void KeyboardDelegate::KeyboardDidChangeFrame(const NSNotification& notification)
{
    m_Active = true;
    CGRect frame;
    if (!ParseFrame(notification, frame))
        return;
    UIView* main = VelmoGetView();
    const float viewHeight = main != nullptr ? main->Bounds().height : UIScreen::MainScreen().Bounds().height;
    if (frame.y >= viewHeight)
        SystemHideKeyboard();
    else
        PositionInput(frame, frame.x, frame.y);
}

void KeyboardDelegate::PositionInput(const CGRect& keyboard, float x, float y)
{
    if (m_EditView == nullptr || m_InputView == nullptr)
        return;
    if (m_Multiline)
    {
        const float height = VelmoGetScreenDPI() > 300.0f ? 75.0f : 100.0f;
        m_EditView->SetFrame(CGRect{0, y - kToolbarHeight, keyboard.width, height});
    }
    else
    {
        const float statusBar = float(StatusBarHeight());
        m_EditView->SetFrame(CGRect{0, y - kToolbarHeight - statusBar, keyboard.width, kToolbarHeight});
        const CGRect input = m_InputView->Frame();
        m_InputView->SetFrame(CGRect{input.x, input.y, keyboard.width - 154.0f, input.height});
    }
    m_Area = CGRect{x, y, keyboard.width, keyboard.height};
    UpdateInputHidden();
}

void KeyboardDelegate::UpdateInputHidden()
{
    if (gInputHiddenPending)
    {
        ShouldHideInput(gInputHiddenSetting);
        gInputHiddenPending = false;
    }
    m_TextField->Traits().returnKeyType = m_InputHidden ? 9 : 0;
    if (m_EditView != nullptr)
        m_EditView->SetHidden(m_InputHidden);
    if (m_InputView != nullptr)
        m_InputView->SetHidden(m_InputHidden);
}

// Number and phone pads (4, 5, 6) always keep their input visible.
void KeyboardDelegate::ShouldHideInput(bool hide)
{
    const int type = m_KeyboardType;
    m_InputHidden = hide && (type == 0 || type == 1 || type == 2 || type == 3 || type == 7);
}

CGRect KeyboardDelegate::QueryArea() const
{
    if (m_EditView == nullptr || m_EditView->IsHidden())
        return m_Area;
    return CGRectUnion(m_Area, m_EditView->Frame());
}

std::string KeyboardDelegate::GetText() const
{
    if (m_Canceled)
        return m_InitialText;
    if (m_InputView != nullptr)
        return m_InputView->Text();
    return m_Multiline ? m_TextView->Text() : m_TextField->Text();
}

void KeyboardDelegate::SetText(const std::string& text)
{
    // The whole-document replacement of 7.x systems is the same plain set here.
    UITextInputView& editor = m_Multiline ? static_cast<UITextInputView&>(*m_TextView) : *m_TextField;
    editor.SetText(text);
}

void KeyboardDelegate::TextInputDone()
{
    Hide();
}

void KeyboardDelegate::TextInputCancel()
{
    m_Canceled = true;
    Hide();
}

bool KeyboardDelegate::ShouldReturn(UITextInputView&)
{
    Hide();
    return true;
}

bool KeyboardDelegate::ShouldBeginEditing(UITextInputView& view)
{
    if (&view == m_TextView.get())
        m_TextView->SetInputAccessoryView(m_ViewToolbar.get());
    return true;
}

bool KeyboardDelegate::ShouldChangeCharacters(UITextInputView& view, int, int, const std::string& text)
{
    if (&view != m_TextField.get())
        return true;
    return !TextContainsEmoji(text);
}

void KeyboardDelegate::StartReorientation()
{
    if (gInstance != nullptr && gInstance->m_Active)
    {
        gInstance->HideUI();
        gInstance->m_Rotating = true;
    }
}

void KeyboardDelegate::FinishReorientation()
{
    if (gInstance != nullptr && gInstance->m_Rotating)
    {
        gInstance->ShowUI();
        gInstance->m_Rotating = false;
    }
}

bool KeyboardTypeText(const char* utf8)
{
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    if (keyboard == nullptr || utf8 == nullptr || keyboard->InputView() == nullptr || !keyboard->InputView()->IsFirstResponder())
        return false;
    return keyboard->InputView()->InsertText(utf8);
}

void VelmoSetKeyboardParams(int keyboardType, int autocorrection, int multiline, int secure, int alert, const char* text,
                            const char* placeholder)
{
    KeyboardShowParam param = {text, placeholder, keyboardType, autocorrection ? 0 : 1, alert ? 1 : 0, multiline != 0, secure != 0};
    KeyboardDelegate::Instance().SetKeyboardParams(param);
}

void VelmoShowKeyboard()
{
    if (KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr())
        keyboard->Show();
}

void VelmoHideKeyboard()
{
    if (KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr())
        keyboard->Hide();
}

void VelmoSetKeyboardText(const char* text)
{
    KeyboardDelegate::Instance().SetText(text != nullptr ? text : "");
}

const char* VelmoGetKeyboardText()
{
    gTextCopy = KeyboardDelegate::Instance().GetText();
    return gTextCopy.c_str();
}

int VelmoIsKeyboardActive()
{
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    return keyboard != nullptr && keyboard->Active() ? 1 : 0;
}

int VelmoIsKeyboardDone()
{
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    return keyboard != nullptr && keyboard->Done() ? 1 : 0;
}

int VelmoIsKeyboardCanceled()
{
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    return keyboard != nullptr && keyboard->Canceled() ? 1 : 0;
}

void VelmoSetKeyboardInputHidden(int hidden)
{
    gInputHiddenSetting = hidden != 0;
    gInputHiddenPending = true;
    KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr();
    if (keyboard != nullptr && keyboard->Active())
        keyboard->UpdateInputHidden();
}

