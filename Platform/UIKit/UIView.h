#pragma once
// Screens, views, windows and view controllers of the stand-in platform: the
// hierarchy and sizes the shell builds and the touches a driver delivers.
// Nothing is drawn here. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

struct CGRect
{
    float x, y, width, height;
};

class UIView;

// UIKit's touch phases: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled.
struct UITouch
{
    int phase;
    float x, y;              // in view points
    float previousX, previousY;
    double timestamp;        // seconds
    int tapCount;
    // The finger this touch follows, the same from began to ended; never 0
    // for a delivered touch.
    uint64_t identity = 0;
    UIView* view = nullptr;  // the view x and y are measured in; not owned
    int type = 0;            // 0 direct, 1 indirect, 2 stylus
    float force = 0.0f;
    float maximumPossibleForce = 0.0f;
    float majorRadius = 0.0f;
    float majorRadiusTolerance = 0.0f;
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
