#pragma once
// Screens, views, windows and view controllers of the stand-in platform: the
// hierarchy and sizes the shell builds and the touches a driver delivers.
// Nothing is drawn here. Main thread only.
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"

struct CGRect
{
    float x, y, width, height;
};

struct CGSize
{
    float width, height;
};

struct CGPoint
{
    float x, y;
};

// Distances from a rectangle's edges, in points.
struct UIEdgeInsets
{
    float top, left, bottom, right;
};

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct CGAffineTransform
{
    float a, b, c, d, tx, ty;
};
extern const CGAffineTransform CGAffineTransformIdentity;
CGAffineTransform CGAffineTransformMakeRotation(float angle);
// t1 followed by t2.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2);
// The transform unchanged when it cannot be inverted.
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t);
CGRect CGRectUnion(const CGRect& r1, const CGRect& r2);
class UIView;

// UIKit's touch phases, the values UITouch::phase and every touch delivery
// carry (the shell turns them into the engine's TouchPhase).
enum UITouchPhase
{
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

struct UITouch
{
    int phase; // a UITouchPhase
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

// A view held across a touch's phases. It reads null once the view is gone,
// so a view closed mid-touch (a loader's, a dismissed screen's) gets none of
// the touch's later phases. Main thread.
class UIViewHandle
{
public:
    UIViewHandle() = default;
    explicit UIViewHandle(UIView* view);
    UIView* Get() const;

private:
    UIView* m_View = nullptr;
    uint64_t m_Serial = 0;
};

// Posted with the screen as the object when a screen is attached or detached.
extern const char* const UIScreenDidConnectNotification;
extern const char* const UIScreenDidDisconnectNotification;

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
    // The parts of the screen that cut-outs and system bars cover (none by
    // default; a run stands in for a device that has them).
    UIEdgeInsets SafeAreaInsets() const { return m_SafeAreaInsets; }
    void SetSafeAreaInsets(const UIEdgeInsets& insets) { m_SafeAreaInsets = insets; }

private:
    CGRect m_Bounds = {0, 0, 1024, 768};
    float m_Scale = 1.0f;
    UIEdgeInsets m_SafeAreaInsets = {0, 0, 0, 0};
};

class UIView
{
public:
    explicit UIView(const CGRect& frame);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    CGRect Frame() const { return m_Frame; }
    // The bounds follow the frame's size; a changed size lays the view out.
    void SetFrame(const CGRect& frame);
    CGRect Bounds() const { return m_Bounds; }
    void SetBounds(const CGRect& bounds);
    CGAffineTransform Transform() const { return m_Transform; }
    void SetTransform(const CGAffineTransform& transform) { m_Transform = transform; }
    bool IsHidden() const { return m_Hidden; }
    void SetHidden(bool hidden) { m_Hidden = hidden; }
    // 0 transparent .. 1 opaque; a view below 0.01 takes no touches.
    float Alpha() const { return m_Alpha; }
    void SetAlpha(float alpha);
    // Null: no background. A pattern colour repeats a picture.
    UIColorRef BackgroundColor() const { return m_BackgroundColor; }
    void SetBackgroundColor(UIColorRef color) { m_BackgroundColor = std::move(color); }
    float CornerRadius() const { return m_CornerRadius; }
    void SetCornerRadius(float radius) { m_CornerRadius = radius; }
    // A view that does not take touches hands them, and its subviews', to
    // the views below it.
    bool IsUserInteractionEnabled() const { return m_UserInteraction; }
    void SetUserInteractionEnabled(bool enabled) { m_UserInteraction = enabled; }
    // The point (x, y) of this view in another view of the same window (or in
    // the window's points when `to` is null).
    void ConvertPoint(float x, float y, const UIView* to, float& outX, float& outY) const;

    // Animated changes: `changes` sets the end values at once (what the view
    // reads from then on); the animation runs on the run loop's clock and
    // `completion` hears true when it ran to its end, false when it was
    // removed. Curve: 0 ease in-out, 1 ease in, 2 ease out, 3 linear.
    static void Animate(double duration, double delay, int curve, const std::function<void()>& changes,
                        std::function<void(bool)> completion = nullptr);
    // Off: animations end at once (completing on the next turn, finished).
    static void SetAnimationsEnabled(bool enabled);
    // Removes the view's running animations (its layer's too); each one's
    // completion hears false.
    void RemoveAllAnimations();
    // Running animations of the view (block and layer animations).
    int AnimationCount() const;
    // A key-frame animation of the view's layer (repeats and reversals
    // included), under a key that replaces an earlier one of that key; it ends
    // the current layer transaction's wait when it is the last to finish.
    void AddLayerAnimation(const std::string& key, const std::string& keyPath, std::vector<float> values, double duration,
                           float repeatCount, bool autoreverses);
    const std::string& LayerAnimationKeyPath(const std::string& key) const;
    const std::vector<float>* LayerAnimationValues(const std::string& key) const;
    float ContentScaleFactor() const { return m_ContentScale; }
    void SetContentScaleFactor(float scale) { m_ContentScale = scale; }
    // The main screen's safe-area insets: every view here covers the screen.
    UIEdgeInsets SafeAreaInsets() const { return UIScreen::MainScreen().SafeAreaInsets(); }
    // Bit 1 flexible width, bit 4 flexible height (18 both).
    void SetAutoresizingMask(int mask) { m_AutoresizingMask = mask; }

    // Lays out the subviews (runs at once: the stand-in has no layout pass).
    virtual void LayoutSubviews() {}
    void LayoutIfNeeded() { LayoutSubviews(); }

    // One view at a time holds the keyboard focus.
    virtual bool BecomeFirstResponder();
    virtual bool ResignFirstResponder();
    bool IsFirstResponder() const;
    static UIView* FirstResponder();

    // Not owned: the caller keeps the subview alive while it is attached.
    void AddSubview(UIView* view);
    void RemoveFromSuperview();
    UIView* Superview() const { return m_Superview; }
    const std::vector<UIView*>& Subviews() const { return m_Subviews; }
    void BringSubviewToFront(UIView* view);

    // Tap recognizers see the touches of this view and the views inside it
    // first (Platform/UIKit/UIGestureRecognizer.h).
    void AddGestureRecognizer(UITapGestureRecognizerRef recognizer);
    void RemoveGestureRecognizer(const UITapGestureRecognizer* recognizer);
    const std::vector<UITapGestureRecognizerRef>& GestureRecognizers() const { return m_GestureRecognizers; }

    // Touches of one event, all fingers in the same phase. A view that does
    // not handle them passes them to its superview.
    virtual void TouchesBegan(const UITouch* touches, int count);
    virtual void TouchesMoved(const UITouch* touches, int count);
    virtual void TouchesEnded(const UITouch* touches, int count);
    virtual void TouchesCancelled(const UITouch* touches, int count);

private:
    std::vector<UITapGestureRecognizerRef> m_GestureRecognizers;
    CGRect m_Frame;
    CGRect m_Bounds;
    CGAffineTransform m_Transform = {1, 0, 0, 1, 0, 0};
    float m_ContentScale = 1.0f;
    int m_AutoresizingMask = 0;
    bool m_Hidden = false;
    float m_Alpha = 1.0f;
    UIColorRef m_BackgroundColor;
    float m_CornerRadius = 0.0f;
    bool m_UserInteraction = true;
    struct LayerAnimation
    {
        std::string key, keyPath;
        std::vector<float> values;
    };
    std::vector<LayerAnimation> m_LayerAnimations;
    UIView* m_Superview = nullptr;
    std::vector<UIView*> m_Subviews;
};

// One group of layer animations with one completion, which runs when the
// last animation added inside Begin ... Commit has finished (at once when
// none was added).
namespace CATransaction
{
void Begin();
void SetAnimationDuration(double seconds);
void SetCompletionBlock(std::function<void()> completion);
void Commit();
}

class UIViewController
{
public:
    virtual ~UIViewController();
    UIView* View() const { return m_View; }
    void SetView(UIView* view) { m_View = view; } // not owned

    // Bit n set: orientation n allowed (30: all four).
    virtual int SupportedInterfaceOrientations() { return 30; }
    virtual bool ShouldAutorotate() { return true; }
    // The application's interface orientation.
    int InterfaceOrientation() const;
    // Modal presentation: the presented controller's view goes on top of the
    // presenting view's window, which hands it the touches; the presented
    // controller hears it appear and, on dismissal, disappear. Animation is
    // taken and not run. One presented controller at a time (not owned).
    UIViewController* PresentedViewController() const { return m_Presented; }
    UIViewController* PresentingViewController() const { return m_Presenting; }
    void PresentViewController(UIViewController* controller, bool animated);
    // Sent to either side: dismisses what the presenting controller shows.
    void DismissViewController(bool animated);
    // Child view controllers (not owned): adoption only records the child;
    // the caller adds its view.
    void AddChildViewController(UIViewController* child);
    const std::vector<UIViewController*>& ChildViewControllers() const { return m_Children; }
    // Leaves the parent (told with null first); the caller removes the view.
    void RemoveFromParentViewController();
    UIViewController* ParentViewController() const { return m_Parent; }
    // Called with the new parent before adoption (null before removal).
    virtual void WillMoveToParentViewController(UIViewController*) {}
    virtual void DidMoveToParentViewController(UIViewController*) {}
    void SetWantsFullScreenLayout(bool wants) { m_WantsFullScreenLayout = wants; }

    virtual void ViewWillAppear(bool) {}
    virtual void ViewDidAppear(bool) {}
    virtual void ViewWillDisappear(bool) {}
    virtual void ViewDidDisappear(bool) {}
    virtual void ViewDidLayoutSubviews() {}
    // A rotation of the interface: the target transform, then completions
    // the caller runs once the views have their new size.
    virtual void ViewWillTransitionToSize(CGSize size, const CGAffineTransform& targetTransform,
                                          std::vector<std::function<void()>>& completions);

    // Lets the platform rotate the key window's interface to the device's
    // orientation, or to one the root controller allows.
    static void AttemptRotationToDeviceOrientation();

private:
    UIView* m_View = nullptr;
    bool m_WantsFullScreenLayout = false;
    UIViewController* m_Parent = nullptr;
    std::vector<UIViewController*> m_Children;
    UIViewController* m_Presented = nullptr;
    UIViewController* m_Presenting = nullptr;
};

class UIWindow : public UIView
{
public:
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;
    // Every live window, oldest first (the application's window list).
    static const std::vector<UIWindow*>& AllWindows();

    UIViewController* RootViewController() const { return m_RootViewController; }
    void SetRootViewController(UIViewController* controller); // not owned
    // Makes this the application's key window (the one drivers deliver touches to).
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;

    // Rotates the interface as the system does when the device turns: the
    // root controller hears of the transition, the status bar, the main
    // screen's bounds and the root view take the new orientation, then the
    // transition's completions run.
    void RotateInterface(int orientation);

    // Delivers touches to the root view controller's view, or to the window.
    UIView* TouchTarget();
    // The system's alert view stand-in: a window topped by one is skipped
    // by views that attach themselves to the first free window.
    static bool IsSystemAlertView(const UIView* view);
    static void MarkSystemAlertView(const UIView* view, bool alert);

private:
    UIViewController* m_RootViewController = nullptr;
};
