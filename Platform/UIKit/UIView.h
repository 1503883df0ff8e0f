#pragma once
// Screens, views, windows and view controllers of the stand-in platform: the
// hierarchy and sizes the shell builds and the touches a driver delivers.
// Nothing is drawn here. Main thread only.
#include <memory>
#include <vector>

struct CGRect
{
    float x, y, width, height;
};

// UIKit's touch phases: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled.
struct UITouch
{
    int phase;
    float x, y;              // in view points
    float previousX, previousY;
    double timestamp;        // seconds
    int tapCount;
};

class UIScreen
{
public:
    // The main screen; its bounds are the window's size (headless: 1024 x 768).
    static UIScreen& MainScreen();
    // Every connected screen; the main screen first.
    static const std::vector<UIScreen*>& Screens();

    CGRect Bounds() const { return m_Bounds; }
    float Scale() const { return m_Scale; }
    void SetBounds(const CGRect& bounds) { m_Bounds = bounds; }
    void SetScale(float scale) { m_Scale = scale; }

private:
    CGRect m_Bounds = {0, 0, 1024, 768};
    float m_Scale = 1.0f;
};

class UIView
{
public:
    explicit UIView(const CGRect& frame);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    CGRect Frame() const { return m_Frame; }
    void SetFrame(const CGRect& frame) { m_Frame = frame; }
    bool IsHidden() const { return m_Hidden; }
    void SetHidden(bool hidden) { m_Hidden = hidden; }

    // Not owned: the caller keeps the subview alive while it is attached.
    void AddSubview(UIView* view);
    void RemoveFromSuperview();
    UIView* Superview() const { return m_Superview; }
    const std::vector<UIView*>& Subviews() const { return m_Subviews; }

    // Touches of one event, all fingers in the same phase.
    virtual void TouchesBegan(const UITouch* touches, int count);
    virtual void TouchesMoved(const UITouch* touches, int count);
    virtual void TouchesEnded(const UITouch* touches, int count);
    virtual void TouchesCancelled(const UITouch* touches, int count);

private:
    CGRect m_Frame;
    bool m_Hidden = false;
    UIView* m_Superview = nullptr;
    std::vector<UIView*> m_Subviews;
};

class UIViewController
{
public:
    virtual ~UIViewController();
    UIView* View() const { return m_View; }
    void SetView(UIView* view) { m_View = view; } // not owned

private:
    UIView* m_View = nullptr;
};

class UIWindow : public UIView
{
public:
    explicit UIWindow(const CGRect& frame) : UIView(frame) {}

    UIViewController* RootViewController() const { return m_RootViewController; }
    void SetRootViewController(UIViewController* controller); // not owned
    // Makes this the application's key window (the one drivers deliver touches to).
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;

    // Delivers touches to the root view controller's view, or to the window.
    UIView* TouchTarget();

private:
    UIViewController* m_RootViewController = nullptr;
};
