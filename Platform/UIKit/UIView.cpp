/*
 * Keeps the view tree, the controller links and the windows in plain pointers, and plays
 * animations as timers: a change takes effect at once, and what runs for the duration is a record
 * in gRunning that ends in a completion call. The setters note the views they touch while Animate
 * runs its changes, and layer animations also count towards the innermost open transaction.
 * Windows connect this to UIApplication, which holds the key window, the orientation and the
 * timers. First responder, running animations, live views and windows are globals without a lock,
 * so calls belong on one thread. Objects don't own each other here, so each destructor cuts the
 * links that point back at it.
 */
#include "Platform/UIKit/UIView.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Platform/UIKit/UIApplication.h"

const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

// The angle is in radians. A point maps as x' = a*x + c*y + tx and y' = b*x + d*y + ty, so (1, 0)
// lands on (cos, sin).
CGAffineTransform CGAffineTransformMakeRotation(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return CGAffineTransform{c, s, -s, c, 0, 0};
}

// Applies t1 first and t2 second, so the order matters: a move by (10, 0) followed by a quarter
// turn (a 0, b 1, c -1, d 0) gives tx 0 and ty 10, while the opposite order keeps tx 10 and ty 0.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2)
{
    return CGAffineTransform{t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
                             t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
                             t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t)
{
    // A zero determinant means the transform flattens the plane and has no inverse; the input then
    // comes back unchanged, so a caller can't tell this case from the result alone.
    const float det = t.a * t.d - t.b * t.c;
    if (det == 0.0f)
        return t;
    const float a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    // The new translation is the old one sent through the inverted 2x2 part and negated. A pure
    // move by (10, 5) inverts to a move by (-10, -5).
    return CGAffineTransform{a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

// The smallest rectangle around both, assuming widths and heights that aren't negative. An empty
// rectangle still counts with its origin: {0,0,0,0} with {10,10,5,5} gives {0,0,15,15}.
CGRect CGRectUnion(const CGRect& r1, const CGRect& r2)
{
    const float x0 = std::min(r1.x, r2.x), y0 = std::min(r1.y, r2.y);
    const float x1 = std::max(r1.x + r1.width, r2.x + r2.width), y1 = std::max(r1.y + r1.height, r2.y + r2.height);
    return CGRect{x0, y0, x1 - x0, y1 - y0};
}

// Built on first use, so it can be called during the start-up of other globals.
UIScreen& UIScreen::MainScreen()
{
    static UIScreen screen;
    return screen;
}

const char* const UIScreenDidConnectNotification = "UIScreenDidConnectNotification";
const char* const UIScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";

// The list holds the main screen alone and is built once; callers may keep the reference.
const std::vector<UIScreen*>& UIScreen::Screens()
{
    static const std::vector<UIScreen*> screens = {&MainScreen()};
    return screens;
}

namespace
{
// The one view with the focus, shared by all windows. Not owned: the view's destructor clears it.
UIView* gFirstResponder = nullptr;
bool gAnimationsEnabled = true;
// Windows in the order they were made; the constructor and destructor of UIWindow maintain the
// list.
std::vector<UIWindow*> gWindows;
std::vector<const UIView*> gAlertViews;

// A running animation: the views it changes, its timer, its completion.
struct RunningAnimation
{
    // Identifies the animation for its timer and for removal. The position in gRunning can't
    // serve, as it shifts when other entries are erased.
    uint64_t id;
    uint64_t timer;
    std::vector<const UIView*> views;
    std::function<void(bool)> completion;
    // True when AddLayerAnimation made it; the key then tells it apart from the view's other layer
    // animations.
    bool layer;
    std::string key;
};
std::vector<RunningAnimation> gRunning;
uint64_t gNextAnimationId = 1;
// The animation whose changes are being made, or null.
std::vector<const UIView*>* gRecording = nullptr;

// Layer transactions: the completion waits for the animations added inside.
struct Transaction
{
    std::function<void()> completion;
    // Animations added while this transaction was innermost and not finished yet.
    int pending = 0;
};
// The open transactions as a stack, the innermost last. They are shared because the animations
// inside still need theirs after Commit has popped it.
std::vector<std::shared_ptr<Transaction>> gOpenTransactions;

// Does nothing outside a change block. A view is noted once however many of its properties change,
// so the view list of an animation has no duplicates.
void RecordChange(const UIView* view)
{
    if (gRecording != nullptr && std::find(gRecording->begin(), gRecording->end(), view) == gRecording->end())
        gRecording->push_back(view);
}

// Ends an animation, either from its timer (finished true) or early (finished false). An id that
// is no longer running is ignored, so the completion runs at most once.
void FinishAnimation(uint64_t id, bool finished)
{
    auto it = std::find_if(gRunning.begin(), gRunning.end(), [id](const RunningAnimation& a) { return a.id == id; });
    if (it == gRunning.end())
        return;
    // The record leaves gRunning before the completion is called: a completion may start or end
    // animations, which would move the entries and make the iterator invalid.
    RunningAnimation animation = std::move(*it);
    gRunning.erase(it);
    // A finished animation was ended by its own timer, so a timer is left to cancel just when it
    // ends early.
    if (!finished)
        UIApplication::SharedApplication().CancelTimer(animation.timer);
    if (animation.completion)
        animation.completion(finished);
}

uint64_t StartAnimation(double seconds, std::vector<const UIView*> views, std::function<void(bool)> completion, bool layer,
                        const std::string& key)
{
    const uint64_t id = gNextAnimationId++;
    // The timer captures the id and not the record, so it finds the right animation even after
    // gRunning has grown or shrunk.
    const uint64_t timer = UIApplication::SharedApplication().ScheduleTimer(seconds, [id] { FinishAnimation(id, true); });
    gRunning.push_back(RunningAnimation{id, timer, std::move(views), std::move(completion), layer, key});
    return id;
}
}

void UIView::SetAlpha(float alpha)
{
    // Noted before the change so that Animate knows this view takes part. Without it,
    // AnimationCount and RemoveAllAnimations would miss the view.
    RecordChange(this);
    m_Alpha = alpha;
}

// Climbs from this view to its window, then takes off the same sums for the target; a null target
// leaves window points. Bounds origins act as scroll offsets: a view at y 20 in a parent at y 100
// whose bounds start at y 5 has its top at 20 - 5 + 100 = 115. Transforms play no part, and two
// views in different windows are treated as if the windows shared an origin.
void UIView::ConvertPoint(float x, float y, const UIView* to, float& outX, float& outY) const
{
    // Both into window points: a window's own frame is its origin.
    float wx = x, wy = y;
    for (const UIView* view = this; view != nullptr && view->Superview() != nullptr; view = view->Superview())
    {
        wx += view->Frame().x - view->Superview()->Bounds().x;
        wy += view->Frame().y - view->Superview()->Bounds().y;
    }
    for (const UIView* view = to; view != nullptr && view->Superview() != nullptr; view = view->Superview())
    {
        wx -= view->Frame().x - view->Superview()->Bounds().x;
        wy -= view->Frame().y - view->Superview()->Bounds().y;
    }
    outX = wx;
    outY = wy;
}

// Runs the changes immediately and collects the views they touch, then keeps the animation alive
// for delay plus duration: 0.25 after a delay of 0.1 ends at 0.35 seconds. The values are final
// from the start, so code that reads a frame during the animation sees its end state.
void UIView::Animate(double duration, double delay, int, const std::function<void()>& changes,
                     std::function<void(bool)> completion)
{
    std::vector<const UIView*> views;
    // Saved so that an Animate call inside the changes records into its own list and the outer one
    // carries on afterwards.
    std::vector<const UIView*>* outer = gRecording;
    gRecording = &views;
    if (changes)
        changes();
    gRecording = outer;
    if (!gAnimationsEnabled)
    {
        // With animations off the changes still apply, and the completion comes on the next turn
        // instead of inside this call, so callers see the same order as with a real animation.
        if (completion)
            UIApplication::SharedApplication().PerformNextTurn([completion] { completion(true); });
        return;
    }
    // Negative times count as zero.
    StartAnimation(std::max(0.0, duration) + std::max(0.0, delay), std::move(views), std::move(completion), false, "");
}

void UIView::SetAnimationsEnabled(bool enabled)
{
    gAnimationsEnabled = enabled;
}

// Ends the animations this view takes part in, with finished false. An animation shared with other
// views ends for them too, since it has one timer and one completion.
void UIView::RemoveAllAnimations()
{
    m_LayerAnimations.clear();
    // The ids are gathered first because FinishAnimation erases from gRunning, which must not
    // happen while the loop walks it.
    std::vector<uint64_t> removed;
    for (const RunningAnimation& animation : gRunning)
    {
        if (std::find(animation.views.begin(), animation.views.end(), this) != animation.views.end())
            removed.push_back(animation.id);
    }
    for (uint64_t id : removed)
        FinishAnimation(id, false);
}

// Counts view animations and layer animations alike.
int UIView::AnimationCount() const
{
    int count = 0;
    for (const RunningAnimation& animation : gRunning)
        count += std::find(animation.views.begin(), animation.views.end(), this) != animation.views.end() ? 1 : 0;
    return count;
}

// Adds a keyed animation to this view's layer and counts it in the innermost open transaction. The
// values are stored for lookup and don't change any property here.
void UIView::AddLayerAnimation(const std::string& key, const std::string& keyPath, std::vector<float> values,
                               double duration, float repeatCount, bool autoreverses)
{
    // The same key replaces the earlier animation.
    for (const RunningAnimation& animation : gRunning)
    {
        if (animation.layer && animation.key == key && animation.views.front() == this)
        {
            // The earlier animation has to end before the new entry is stored, because its
            // completion erases by key and would take the new entry with it. The loop must stop
            // here: gRunning has just changed under it.
            FinishAnimation(animation.id, false);
            break;
        }
    }
    m_LayerAnimations.erase(std::remove_if(m_LayerAnimations.begin(), m_LayerAnimations.end(),
                                           [&key](const LayerAnimation& a) { return a.key == key; }),
                            m_LayerAnimations.end());
    m_LayerAnimations.push_back(LayerAnimation{key, keyPath, std::move(values)});
    // The time of all runs together: 0.5 seconds repeated 3 times with autoreverse takes 0.5 * 3 *
    // 2 = 3 seconds. A repeat count below 1 counts as one run.
    const double total = std::max(0.0, duration) * std::max(1.0f, repeatCount) * (autoreverses ? 2.0 : 1.0);
    std::shared_ptr<Transaction> transaction = gOpenTransactions.empty() ? nullptr : gOpenTransactions.back();
    if (transaction)
        ++transaction->pending;
    // The completion uses this without a handle. That holds because the view's destructor ends its
    // animations first. It ignores the finished flag, so a removed or replaced animation also
    // lowers the transaction's count.
    StartAnimation(total, {this}, [this, key, transaction](bool) {
        m_LayerAnimations.erase(std::remove_if(m_LayerAnimations.begin(), m_LayerAnimations.end(),
                                               [&key](const LayerAnimation& a) { return a.key == key; }),
                                m_LayerAnimations.end());
        if (transaction && --transaction->pending == 0 && transaction->completion)
            transaction->completion();
    }, true, key);
}

// The reference stays good until the view's layer animations change; for an unknown key it refers
// to a static string, never to a temporary.
const std::string& UIView::LayerAnimationKeyPath(const std::string& key) const
{
    static const std::string none;
    for (const LayerAnimation& animation : m_LayerAnimations)
    {
        if (animation.key == key)
            return animation.keyPath;
    }
    return none;
}

// Null for an unknown key. The pointer goes stale as soon as a layer animation of this view is
// added or ends.
const std::vector<float>* UIView::LayerAnimationValues(const std::string& key) const
{
    for (const LayerAnimation& animation : m_LayerAnimations)
    {
        if (animation.key == key)
            return &animation.values;
    }
    return nullptr;
}

namespace CATransaction
{
void Begin()
{
    gOpenTransactions.push_back(std::make_shared<Transaction>());
}

void SetAnimationDuration(double)
{
    // Each animation here carries its own duration.
}

// Applies to the innermost open transaction, and is dropped without effect when none is open.
void SetCompletionBlock(std::function<void()> completion)
{
    if (!gOpenTransactions.empty())
        gOpenTransactions.back()->completion = std::move(completion);
}

// Closes the innermost transaction. With nothing pending the completion runs right here; otherwise
// it is left to the animation that brings the count to zero.
void Commit()
{
    if (gOpenTransactions.empty())
        return;
    std::shared_ptr<Transaction> transaction = gOpenTransactions.back();
    // Popped before the completion runs, so animations or transactions started there don't join
    // the closed one.
    gOpenTransactions.pop_back();
    if (transaction->pending == 0 && transaction->completion)
        transaction->completion();
}
}

namespace
{
// Every live view with the serial it was made with: an address a new view
// reuses gets a new serial, so an old handle never reaches the new view.
std::unordered_map<const UIView*, uint64_t> gLiveViews;
uint64_t gLastViewSerial = 0;
}

// Looks the address up without touching the view, so a null or already destroyed view simply
// yields an empty handle.
UIViewHandle::UIViewHandle(UIView* view) : m_View(view)
{
    const auto live = gLiveViews.find(view);
    if (live != gLiveViews.end())
        m_Serial = live->second;
    else
        m_View = nullptr;
}

// Needs both the address and the serial to match: a handle made at serial 5 returns null once
// serial 9 lives at the same address.
UIView* UIViewHandle::Get() const
{
    if (m_View == nullptr)
        return nullptr;
    const auto live = gLiveViews.find(m_View);
    return live != gLiveViews.end() && live->second == m_Serial ? m_View : nullptr;
}

// The bounds start at the origin with the frame's size. The serial is raised before use, so the
// first view gets 1.
UIView::UIView(const CGRect& frame) : m_Frame(frame), m_Bounds{0, 0, frame.width, frame.height}
{
    gLiveViews[this] = ++gLastViewSerial;
}

UIView::~UIView()
{
    // Goes first: completions run by RemoveAllAnimations below then find that handles to this view
    // return null.
    gLiveViews.erase(this);
    RemoveAllAnimations();
    // Catches animations that still name this view, such as one started by a completion just now,
    // so that no record keeps the dead address.
    for (RunningAnimation& animation : gRunning)
        animation.views.erase(std::remove(animation.views.begin(), animation.views.end(), this), animation.views.end());
    gAlertViews.erase(std::remove(gAlertViews.begin(), gAlertViews.end(), this), gAlertViews.end());
    if (gFirstResponder == this)
        gFirstResponder = nullptr;
    RemoveFromSuperview();
    // Subviews aren't owned; they live on without a parent.
    for (UIView* view : m_Subviews)
        view->m_Superview = nullptr;
    // A recognizer may be referenced elsewhere and outlive the view, so its back pointer is
    // cleared.
    for (const UITapGestureRecognizerRef& recognizer : m_GestureRecognizers)
        recognizer->m_View = nullptr;
}

// A recognizer belongs to one view at a time, so it leaves its earlier view first. Adding it again
// to the same view moves it to the end of the list.
void UIView::AddGestureRecognizer(UITapGestureRecognizerRef recognizer)
{
    if (!recognizer)
        return;
    if (recognizer->m_View != nullptr)
        recognizer->m_View->RemoveGestureRecognizer(recognizer.get());
    recognizer->m_View = this;
    m_GestureRecognizers.push_back(std::move(recognizer));
}

void UIView::RemoveGestureRecognizer(const UITapGestureRecognizer* recognizer)
{
    for (auto it = m_GestureRecognizers.begin(); it != m_GestureRecognizers.end(); ++it)
    {
        if (it->get() == recognizer)
        {
            (*it)->m_View = nullptr;
            // Comes after the back pointer is cleared, as the erase may drop the last reference.
            // It also invalidates the iterator, hence the return.
            m_GestureRecognizers.erase(it);
            return;
        }
    }
}

// Takes the view from its old parent and puts it last, which is the front; adding an existing
// subview thus brings it forward. The view must not be an ancestor of this one, since the loops
// that climb the superviews end at a view without a parent.
void UIView::AddSubview(UIView* view)
{
    if (view == nullptr || view == this)
        return;
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(view);
}

// Lays out on a change of size, not on a plain move. The bounds take the new size but keep their
// origin, so a scroll offset survives. Frames set by LayoutSubviews inside an Animate block are
// recorded with the same animation.
void UIView::SetFrame(const CGRect& frame)
{
    RecordChange(this);
    const bool resized = frame.width != m_Frame.width || frame.height != m_Frame.height;
    m_Frame = frame;
    if (resized)
    {
        m_Bounds.width = frame.width;
        m_Bounds.height = frame.height;
        LayoutSubviews();
    }
}

// Moving the origin alone scrolls the content without a layout. The frame stays as it is.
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

// Harmless for a view without the focus: another view's focus is left alone.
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

// The last subview is the front one. A view that isn't a direct subview is ignored.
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

// The responder chain: unhandled touches go up to the superview.
void UIView::TouchesBegan(const UITouch* touches, int count)
{
    if (m_Superview != nullptr)
        m_Superview->TouchesBegan(touches, count);
}
void UIView::TouchesMoved(const UITouch* touches, int count)
{
    if (m_Superview != nullptr)
        m_Superview->TouchesMoved(touches, count);
}
void UIView::TouchesEnded(const UITouch* touches, int count)
{
    if (m_Superview != nullptr)
        m_Superview->TouchesEnded(touches, count);
}
void UIView::TouchesCancelled(const UITouch* touches, int count)
{
    if (m_Superview != nullptr)
        m_Superview->TouchesCancelled(touches, count);
}

// Unhooks the controller from both sides of a presentation and from its parent and children. No
// appearance callbacks are sent.
UIViewController::~UIViewController()
{
    if (m_Presented != nullptr)
        m_Presented->m_Presenting = nullptr;
    if (m_Presenting != nullptr)
        m_Presenting->m_Presented = nullptr;
    for (UIViewController* child : m_Children)
        child->m_Parent = nullptr;
    if (m_Parent != nullptr)
    {
        auto& siblings = m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void UIViewController::RemoveFromParentViewController()
{
    if (m_Parent == nullptr)
        return;
    // Told while the parent link still stands, so an override can still reach the parent it is
    // leaving.
    WillMoveToParentViewController(nullptr);
    auto& siblings = m_Parent->m_Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_Parent = nullptr;
}

// Ignored when this controller already presents one or when the other is already presented, so
// presentations form a simple chain.
void UIViewController::PresentViewController(UIViewController* controller, bool)
{
    if (controller == nullptr || controller == this || m_Presented != nullptr || controller->m_Presenting != nullptr)
        return;
    // The view goes to the top of the tree and not into this controller's view, so it also lies
    // over the surrounding containers.
    UIView* top = m_View;
    while (top != nullptr && top->Superview() != nullptr)
        top = top->Superview();
    m_Presented = controller;
    controller->m_Presenting = this;
    controller->ViewWillAppear(false);
    if (top != nullptr && controller->View() != nullptr)
        top->AddSubview(controller->View());
    controller->ViewDidAppear(false);
}

// Works from either end: a controller that presents dismisses what it shows, and otherwise it
// dismisses itself. In a chain A, B, C, a call on B removes C.
void UIViewController::DismissViewController(bool)
{
    UIViewController* presenting = m_Presented != nullptr ? this : m_Presenting;
    if (presenting == nullptr || presenting->m_Presented == nullptr)
        return;
    UIViewController* presented = presenting->m_Presented;
    presented->ViewWillDisappear(false);
    if (presented->View() != nullptr)
        presented->View()->RemoveFromSuperview();
    // Both links are cut before ViewDidDisappear, so that callback may already present something
    // new.
    presenting->m_Presented = nullptr;
    presented->m_Presenting = nullptr;
    presented->ViewDidDisappear(false);
}

// Moves the child from any earlier parent, so it is listed under one parent only. Adding it again
// to the same parent changes nothing, not even its position.
void UIViewController::AddChildViewController(UIViewController* child)
{
    if (child == nullptr || child == this || child->m_Parent == this)
        return;
    child->WillMoveToParentViewController(this);
    if (child->m_Parent != nullptr)
    {
        auto& siblings = child->m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->m_Parent = this;
    m_Children.push_back(child);
}

UIWindow::UIWindow(const CGRect& frame) : UIView(frame)
{
    gWindows.push_back(this);
}

UIWindow::~UIWindow()
{
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
    // The application must not keep a key window that is gone; no other window is picked in its
    // place.
    if (UIApplication::SharedApplication().KeyWindow() == this)
        UIApplication::SharedApplication().SetKeyWindow(nullptr);
}

const std::vector<UIWindow*>& UIWindow::AllWindows()
{
    return gWindows;
}

bool UIWindow::IsSystemAlertView(const UIView* view)
{
    return std::find(gAlertViews.begin(), gAlertViews.end(), view) != gAlertViews.end();
}

// Clears an earlier mark first, so marking twice leaves one entry. The view's destructor removes
// the mark as well.
void UIWindow::MarkSystemAlertView(const UIView* view, bool alert)
{
    gAlertViews.erase(std::remove(gAlertViews.begin(), gAlertViews.end(), view), gAlertViews.end());
    if (alert)
        gAlertViews.push_back(view);
}

int UIViewController::InterfaceOrientation() const
{
    return UIApplication::SharedApplication().StatusBarOrientation();
}

void UIViewController::ViewWillTransitionToSize(CGSize, const CGAffineTransform&, std::vector<std::function<void()>>&)
{
}

// Turns the key window to the device's orientation if the root controller allows it. Bit n of the
// mask stands for orientation n, from 1 to 4.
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
    // A device orientation outside 1 to 4, or one the mask excludes, falls back to the current
    // interface orientation.
    if (target < 1 || target > 4 || (mask & (1 << target)) == 0)
        target = current;
    // Runs when the current orientation isn't allowed either, and stops at the first allowed one.
    // With a mask of 16 it passes 1, 2 and 3 and ends at 4. An empty mask also ends at 4, which
    // the check below then rejects.
    for (int orientation = 1; (mask & (1 << target)) == 0 && orientation <= 4; ++orientation)
        target = orientation;
    if (target != current && (mask & (1 << target)) != 0)
        window->RotateInterface(target);
}

// The callbacks nest as will-disappear, will-appear, did-disappear, did-appear, with the new view
// added in the middle. Setting the same controller again does nothing.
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
        // The window turns just when the current orientation is excluded, and takes the lowest
        // allowed number. An empty mask leaves it unturned.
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

// Out-of-range values and the current orientation are ignored. Going from 1 to 3 turns by 1.5708 -
// 0, a quarter turn, and a 320 by 480 screen becomes 480 by 320; going from 1 to 2 keeps the size.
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
    // The controller hears of the new size while the screen and window still have the old one, and
    // may add completions, which run after everything is resized.
    if (m_RootViewController != nullptr)
        m_RootViewController->ViewWillTransitionToSize(CGSize{bounds.width, bounds.height}, transform, completions);
    // The orientation and the screen bounds change before the frames, because SetFrame triggers a
    // layout that may read them.
    application.SetStatusBarOrientation(orientation);
    UIScreen::MainScreen().SetBounds(bounds);
    SetFrame(bounds);
    if (m_RootViewController != nullptr && m_RootViewController->View() != nullptr)
        m_RootViewController->View()->SetFrame(bounds);
    for (auto& completion : completions)
        completion();
}

// The view of the last controller in the presentation chain gets the touches, so what lies beneath
// a presented controller gets none. If that controller has no view, the root's view is used, and
// the window itself comes last.
UIView* UIWindow::TouchTarget()
{
    UIViewController* shown = m_RootViewController;
    while (shown != nullptr && shown->PresentedViewController() != nullptr)
        shown = shown->PresentedViewController();
    if (shown != m_RootViewController && shown->View() != nullptr)
        return shown->View();
    if (m_RootViewController != nullptr && m_RootViewController->View() != nullptr)
        return m_RootViewController->View();
    return this;
}
