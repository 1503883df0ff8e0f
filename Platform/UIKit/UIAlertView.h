#pragma once
// The system's alert box: a title, a message and buttons. Shown alerts stay
// on the visible list until a test or the user dismisses one with a button;
// the delegate hears of it on a later turn of the main run loop (when both
// still live). Main thread.
#include <memory>
#include <string>
#include <vector>

class UIAlertView;

class UIAlertViewDelegate
{
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void AlertViewDidDismissWithButtonIndex(UIAlertView* alertView, int buttonIndex) = 0;
};

class UIAlertView
{
public:
    UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate, std::string cancelButtonTitle);
    ~UIAlertView();
    UIAlertView(const UIAlertView&) = delete;
    UIAlertView& operator=(const UIAlertView&) = delete;

    const std::string& Title() const { return m_Title; }
    const std::string& Message() const { return m_Message; }
    const std::vector<std::string>& ButtonTitles() const { return m_Buttons; }
    void SetDelegate(UIAlertViewDelegate* delegate) { m_Delegate = delegate; }

    void Show();
    bool IsVisible() const;
    // Takes the alert off the screen; an index outside the buttons is ignored.
    void DismissWithClickedButtonIndex(int index);
    // Shown alerts, oldest first.
    static const std::vector<UIAlertView*>& VisibleAlerts();

private:
    std::string m_Title, m_Message;
    std::vector<std::string> m_Buttons;
    UIAlertViewDelegate* m_Delegate;
    std::shared_ptr<UIAlertView*> m_Alive;
};
