#include "Platform/UIKit/UIView.h"

#include <algorithm>

#include "Platform/UIKit/UIApplication.h"

UIScreen& UIScreen::MainScreen()
{
    static UIScreen screen;
    return screen;
}

const std::vector<UIScreen*>& UIScreen::Screens()
{
    static const std::vector<UIScreen*> screens = {&MainScreen()};
    return screens;
}

UIView::UIView(const CGRect& frame) : m_Frame(frame)
{
}

UIView::~UIView()
{
    RemoveFromSuperview();
    for (UIView* view : m_Subviews)
        view->m_Superview = nullptr;
}

void UIView::AddSubview(UIView* view)
{
    if (view == nullptr || view == this)
        return;
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(view);
}

void UIView::RemoveFromSuperview()
{
    if (m_Superview == nullptr)
        return;
    std::vector<UIView*>& siblings = m_Superview->m_Subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_Superview = nullptr;
}

void UIView::TouchesBegan(const UITouch*, int) {}
void UIView::TouchesMoved(const UITouch*, int) {}
void UIView::TouchesEnded(const UITouch*, int) {}
void UIView::TouchesCancelled(const UITouch*, int) {}

UIViewController::~UIViewController() = default;

void UIWindow::SetRootViewController(UIViewController* controller)
{
    m_RootViewController = controller;
    if (controller != nullptr && controller->View() != nullptr)
        AddSubview(controller->View());
}

void UIWindow::MakeKeyAndVisible()
{
    SetHidden(false);
    UIApplication::SharedApplication().SetKeyWindow(this);
}

bool UIWindow::IsKeyWindow() const
{
    return UIApplication::SharedApplication().KeyWindow() == this;
}

UIView* UIWindow::TouchTarget()
{
    if (m_RootViewController != nullptr && m_RootViewController->View() != nullptr)
        return m_RootViewController->View();
    return this;
}
