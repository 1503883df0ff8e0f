/*
 * Keeps the shown alerts on one process-wide list of raw pointers and reports a dismissal to the
 * delegate later, as work posted to the application. Showing adds an alert at most once;
 * dismissing or destroying it takes it off, so the list keeps no pointer to a destroyed alert. The
 * list owns nothing.
 */
#include "Platform/UIKit/UIAlertView.h"

#include <algorithm>

#include "Platform/UIKit/UIApplication.h"

namespace
{
std::vector<UIAlertView*>& Visible()
{
    static std::vector<UIAlertView*> alerts;
    return alerts;
}
}

UIAlertView::UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                         std::string cancelButtonTitle)
    : m_Title(std::move(title)), m_Message(std::move(message)), m_Delegate(delegate),
      m_Alive(std::make_shared<UIAlertView*>(this))
{
    if (!cancelButtonTitle.empty())
        m_Buttons.push_back(std::move(cancelButtonTitle));
}

UIAlertView::~UIAlertView()
{
    *m_Alive = nullptr;
    auto& alerts = Visible();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
}

void UIAlertView::Show()
{
    if (!IsVisible())
        Visible().push_back(this);
}

bool UIAlertView::IsVisible() const
{
    const auto& alerts = Visible();
    return std::find(alerts.begin(), alerts.end(), this) != alerts.end();
}

void UIAlertView::DismissWithClickedButtonIndex(int index)
{
    if (!IsVisible() || index < 0 || index >= int(m_Buttons.size()))
        return;
    auto& alerts = Visible();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
    // The posted work can outlive the alert, so it holds a weak pointer to the cell that the
    // destructor nulls. The delegate is read when the work runs, so a SetDelegate in between takes
    // effect.
    std::weak_ptr<UIAlertView*> alive = m_Alive;
    UIApplication::SharedApplication().PostToMainThread([alive, index] {
        const auto alert = alive.lock();
        if (alert && *alert && (*alert)->m_Delegate != nullptr)
            (*alert)->m_Delegate->AlertViewDidDismissWithButtonIndex(*alert, index);
    });
}

const std::vector<UIAlertView*>& UIAlertView::VisibleAlerts()
{
    return Visible();
}
