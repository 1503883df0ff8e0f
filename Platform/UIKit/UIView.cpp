#include "Platform/UIKit/UIView.h"

#include <algorithm>
#include <cmath>

#include "Platform/UIKit/UIApplication.h"

const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

CGAffineTransform CGAffineTransformMakeRotation(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return CGAffineTransform{c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2)
{
    return CGAffineTransform{t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
                             t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
                             t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t)
{
    const float det = t.a * t.d - t.b * t.c;
    if (det == 0.0f)
        return t;
    const float a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    return CGAffineTransform{a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

CGRect CGRectUnion(const CGRect& r1, const CGRect& r2)
{
    const float x0 = std::min(r1.x, r2.x), y0 = std::min(r1.y, r2.y);
    const float x1 = std::max(r1.x + r1.width, r2.x + r2.width), y1 = std::max(r1.y + r1.height, r2.y + r2.height);
    return CGRect{x0, y0, x1 - x0, y1 - y0};
}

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

namespace
{
UIView* gFirstResponder = nullptr;
}

UIView::UIView(const CGRect& frame) : m_Frame(frame), m_Bounds{0, 0, frame.width, frame.height}
{
}

UIView::~UIView()
{
    if (gFirstResponder == this)
        gFirstResponder = nullptr;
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

void UIView::SetFrame(const CGRect& frame)
{
    const bool resized = frame.width != m_Frame.width || frame.height != m_Frame.height;
    m_Frame = frame;
    if (resized)
    {
        m_Bounds.width = frame.width;
        m_Bounds.height = frame.height;
        LayoutSubviews();
    }
}

void UIView::SetBounds(const CGRect& bounds)
{
    const bool resized = bounds.width != m_Bounds.width || bounds.height != m_Bounds.height;
    m_Bounds = bounds;
    if (resized)
        LayoutSubviews();
}

bool UIView::BecomeFirstResponder()
{
    if (gFirstResponder != nullptr && gFirstResponder != this)
        gFirstResponder->ResignFirstResponder();
    gFirstResponder = this;
    return true;
}

bool UIView::ResignFirstResponder()
{
    if (gFirstResponder == this)
        gFirstResponder = nullptr;
    return true;
}

bool UIView::IsFirstResponder() const
{
    return gFirstResponder == this;
}

UIView* UIView::FirstResponder()
{
    return gFirstResponder;
}

void UIView::BringSubviewToFront(UIView* view)
{
    auto it = std::find(m_Subviews.begin(), m_Subviews.end(), view);
    if (it == m_Subviews.end())
        return;
    m_Subviews.erase(it);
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

int UIViewController::InterfaceOrientation() const
{
    return UIApplication::SharedApplication().StatusBarOrientation();
}

void UIViewController::ViewWillTransitionToSize(CGSize, const CGAffineTransform&, std::vector<std::function<void()>>&)
{
}

void UIViewController::AttemptRotationToDeviceOrientation()
{
    UIApplication& application = UIApplication::SharedApplication();
    UIWindow* window = application.KeyWindow();
    UIViewController* root = window != nullptr ? window->RootViewController() : nullptr;
    if (root == nullptr || !root->ShouldAutorotate())
        return;
    const int mask = root->SupportedInterfaceOrientations();
    const int current = application.StatusBarOrientation();
    int target = application.DeviceOrientation();
    if (target < 1 || target > 4 || (mask & (1 << target)) == 0)
        target = current;
    for (int orientation = 1; (mask & (1 << target)) == 0 && orientation <= 4; ++orientation)
        target = orientation;
    if (target != current && (mask & (1 << target)) != 0)
        window->RotateInterface(target);
}

void UIWindow::SetRootViewController(UIViewController* controller)
{
    if (controller == m_RootViewController)
        return;
    UIViewController* old = m_RootViewController;
    if (old != nullptr)
        old->ViewWillDisappear(false);
    if (controller != nullptr)
        controller->ViewWillAppear(false);
    m_RootViewController = controller;
    if (controller != nullptr && controller->View() != nullptr)
        AddSubview(controller->View());
    if (old != nullptr)
        old->ViewDidDisappear(false);
    if (controller != nullptr)
        controller->ViewDidAppear(false);
    // The interface turns to an orientation the new root allows.
    if (controller != nullptr && controller->ShouldAutorotate())
    {
        const int mask = controller->SupportedInterfaceOrientations();
        if ((mask & (1 << UIApplication::SharedApplication().StatusBarOrientation())) == 0)
        {
            for (int orientation = 1; orientation <= 4; ++orientation)
            {
                if ((mask & (1 << orientation)) != 0)
                {
                    RotateInterface(orientation);
                    break;
                }
            }
        }
    }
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

void UIWindow::RotateInterface(int orientation)
{
    UIApplication& application = UIApplication::SharedApplication();
    const int from = application.StatusBarOrientation();
    if (orientation < 1 || orientation > 4 || orientation == from)
        return;
    auto landscape = [](int o) { return o == 3 || o == 4; };
    // The quarter turns from one orientation to the other (UIKit's angles).
    static const float kAngles[] = {0.0f, 3.14159265f, 1.57079633f, -1.57079633f};
    const float angle = kAngles[orientation - 1] - kAngles[from - 1];
    CGAffineTransform transform = CGAffineTransformMakeRotation(angle);
    CGRect bounds = UIScreen::MainScreen().Bounds();
    if (landscape(orientation) != landscape(from))
        bounds = CGRect{0, 0, bounds.height, bounds.width};
    std::vector<std::function<void()>> completions;
    if (m_RootViewController != nullptr)
        m_RootViewController->ViewWillTransitionToSize(CGSize{bounds.width, bounds.height}, transform, completions);
    application.SetStatusBarOrientation(orientation);
    UIScreen::MainScreen().SetBounds(bounds);
    SetFrame(bounds);
    if (m_RootViewController != nullptr && m_RootViewController->View() != nullptr)
        m_RootViewController->View()->SetFrame(bounds);
    for (auto& completion : completions)
        completion();
}

UIView* UIWindow::TouchTarget()
{
    if (m_RootViewController != nullptr && m_RootViewController->View() != nullptr)
        return m_RootViewController->View();
    return this;
}
