/*
 * Carries a rotation from the system to the application delegate, the keyboard and the observers,
 * and answers the system's questions about status bar, screen edges and allowed orientations. A
 * size change takes one of two routes, chosen when the controller is constructed:
 * TransitionHandler, or the older pair of will-rotate and did-rotate calls. Both do their first
 * half at once and queue the second half as a completion. Status bar answers, the animation switch
 * and the deferred edges are file-level state shared by all controllers, so they outlast a change
 * of root controller.
 */
#include "Classes/UI/VelmoViewControllerBaseiOS.h"

#include <string>

#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/VelmoAppController.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"

namespace
{
const char kSourceFile[] = "Classes/UI/VelmoViewControllerBaseiOS";

// Both caches hold -1 until the bundle has been read, then the answer.
int gStatusBarHidden = -1;
int gStatusBarStyle = -1;
RotationAnimationsSetting gRotationAnimationsSetting = nullptr;
bool gAnimationsEnabled = true;
int gDeferredScreenEdges = 0;

bool RotationAnimationsEnabled()
{
    // Rotations are animated unless a setting is installed and returns 0.
    return gRotationAnimationsSetting == nullptr || gRotationAnimationsSetting() != 0;
}

void Post(const char* name)
{
    VelmoPostRootNotification(name);
}
}

void SetRotationAnimationsSetting(RotationAnimationsSetting setting)
{
    gRotationAnimationsSetting = setting;
}

void UIViewSetAnimationsEnabled(bool enabled)
{
    gAnimationsEnabled = enabled;
}

bool UIViewAreAnimationsEnabled()
{
    return gAnimationsEnabled;
}

void SetDeferredScreenEdges(int edges)
{
    gDeferredScreenEdges = edges;
}

int VelmoViewControllerBase::PreferredScreenEdgesDeferringSystemGestures() const
{
    return gDeferredScreenEdges;
}

// Makes the next status bar query read the bundle again.
void ResetStatusBarCache()
{
    gStatusBarHidden = gStatusBarStyle = -1;
}

VelmoViewControllerBase::VelmoViewControllerBase() : m_UseTransitionHandler(gOSVersion8_0)
{
}

bool VelmoViewControllerBase::PrefersStatusBarHidden() const
{
    if (gStatusBarHidden < 0)
    {
        // The bar counts as hidden unless the lookup writes something else.
        bool hidden = true;
        NSBundle::MainBundle().BoolForInfoKey("UIStatusBarHidden", hidden);
        gStatusBarHidden = hidden ? 1 : 0;
    }
    return gStatusBarHidden != 0;
}

int VelmoViewControllerBase::PreferredStatusBarStyle() const
{
    if (gStatusBarStyle < 0)
    {
        std::string style;
        NSBundle::MainBundle().StringForInfoKey("UIStatusBarStyle", style);
        // The two black styles give 1; any other text, or none, gives 0.
        gStatusBarStyle = style == "UIStatusBarStyleBlackOpaque" || style == "UIStatusBarStyleBlackTranslucent" ? 1 : 0;
    }
    return gStatusBarStyle;
}

void VelmoViewControllerBase::ViewWillAppear(bool animated)
{
    // In the five view callbacks the base class goes first, so observers are told after it has
    // done its part.
    UIViewController::ViewWillAppear(animated);
    Post("kVelmoViewWillAppear");
}

void VelmoViewControllerBase::ViewDidAppear(bool animated)
{
    UIViewController::ViewDidAppear(animated);
    Post("kVelmoViewDidAppear");
}

void VelmoViewControllerBase::ViewWillDisappear(bool animated)
{
    UIViewController::ViewWillDisappear(animated);
    Post("kVelmoViewWillDisappear");
}

void VelmoViewControllerBase::ViewDidDisappear(bool animated)
{
    UIViewController::ViewDidDisappear(animated);
    Post("kVelmoViewDidDisappear");
}

void VelmoViewControllerBase::ViewDidLayoutSubviews()
{
    UIViewController::ViewDidLayoutSubviews();
    Post("kVelmoViewDidLayoutSubviews");
}

// The target orientation is not passed in; it is worked out by applying the transform to the
// controller's present orientation.
void VelmoViewControllerBase::ViewWillTransitionToSize(CGSize size, const CGAffineTransform& targetTransform,
                                                       std::vector<std::function<void()>>& completions)
{
    if (m_UseTransitionHandler)
    {
        TransitionHandler(size, targetTransform, completions);
        return;
    }
    // Before 8.0 the system sends the rotation pair instead.
    const int from = ControllerInterfaceOrientation(*this);
    const int to = OrientationAfterTransform(from, targetTransform);
    // Orientation n is bit n of the mask. With 1 and 3 allowed the mask is 2 + 8 = 10, so a turn
    // to 4 (bit value 16) is dropped before anything has changed.
    if ((SupportedInterfaceOrientations() & (1 << to)) == 0)
        return;
    WillRotateToInterfaceOrientation(to);
    // The starting orientation is captured by value, as it can no longer be read from the
    // interface once the turn is done. The controller must stay alive until the completion runs.
    completions.push_back([this, from] { DidRotateFromInterfaceOrientation(from); });
}

// Does the whole rotation in one call: animations, keyboard and delegate are prepared now and
// finished in the completion. A refused orientation returns before any of this, so
// StartReorientation is not left without its FinishReorientation.
void VelmoViewControllerBase::TransitionHandler(CGSize size, const CGAffineTransform& targetTransform,
                                                std::vector<std::function<void()>>& completions)
{
    const int from = ControllerInterfaceOrientation(*this);
    const int to = OrientationAfterTransform(from, targetTransform);
    if ((SupportedInterfaceOrientations() & (1 << to)) == 0)
        return;
    UIViewSetAnimationsEnabled(RotationAnimationsEnabled());
    KeyboardDelegate::StartReorientation();
    if (VelmoAppController* app = VelmoAppController::Instance())
        app->InterfaceWillChangeOrientationTo(to);
    completions.push_back([this, from] {
        // Layout has to come before the delegate is told: it lets the game view notice its new
        // size, and DidRotate rebuilds the surface only if that was noticed.
        if (View() != nullptr)
            View()->LayoutIfNeeded();
        if (VelmoAppController* app = VelmoAppController::Instance())
            app->InterfaceDidChangeOrientationFrom(from);
        KeyboardDelegate::FinishReorientation();
        UIViewSetAnimationsEnabled(true);
    });
    // Called last, so the completion above is queued ahead of any the base class adds.
    UIViewController::ViewWillTransitionToSize(size, targetTransform, completions);
}

void VelmoViewControllerBase::WillRotateToInterfaceOrientation(int orientation)
{
    UIViewSetAnimationsEnabled(RotationAnimationsEnabled());
    if (VelmoAppController* app = VelmoAppController::Instance())
        app->InterfaceWillChangeOrientationTo(orientation);
    KeyboardDelegate::StartReorientation();
    Post("kVelmoInterfaceWillChangeOrientation");
}

// Second half of the older route, undoing what the first half set up. The layout runs first for
// the same reason as in TransitionHandler, and observers are told last, when the keyboard and
// animations are back to normal.
void VelmoViewControllerBase::DidRotateFromInterfaceOrientation(int orientation)
{
    if (View() != nullptr)
        View()->LayoutIfNeeded();
    if (VelmoAppController* app = VelmoAppController::Instance())
        app->InterfaceDidChangeOrientationFrom(orientation);
    KeyboardDelegate::FinishReorientation();
    UIViewSetAnimationsEnabled(true);
    Post("kVelmoInterfaceDidChangeOrientation");
}

// Builds the mask afresh from the engine's current permissions on each call, so a change takes
// effect at the next query. If none of the four is allowed the result is 0, and both rotation
// routes then refuse every turn.
int VelmoDefaultViewController::SupportedInterfaceOrientations()
{
    if (!IsAutorotating())
        NSHandleFailureInMethod("supportedInterfaceOrientations", kSourceFile, 150,
                                "VelmoDefaultViewController should be used only if velmo is set to autorotate");
    int mask = 0;
    for (int orientation = 1; orientation <= 4; ++orientation)
    {
        if (IsAutorotationAllowed(orientation))
            mask |= 1 << orientation;
    }
    return mask;
}

void VelmoOrientationLockedViewController::ViewWillAppear(bool animated)
{
    // The delegate gets the locked orientation before the base class posts its notification, so
    // observers already find the new value.
    if (VelmoAppController* app = VelmoAppController::Instance())
        app->UpdateAppOrientation(m_Orientation);
    VelmoViewControllerBase::ViewWillAppear(animated);
}

// The callbacks hold the plain observer pointer, so the observer must call
// StopObservingViewControllerNotifications before it is destroyed. Layout notifications are
// opt-in, and the question is asked once, here; a later change of the answer has no effect.
void ObserveViewControllerNotifications(ViewControllerNotificationObserver* observer)
{
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    if (observer->ObservesViewDidLayoutSubviews())
        center.AddObserver(observer, "kVelmoViewDidLayoutSubviews", [observer](const NSNotification&) { observer->ViewDidLayoutSubviews(); });
    center.AddObserver(observer, "kVelmoViewDidDisappear", [observer](const NSNotification&) { observer->ViewDidDisappear(); });
    center.AddObserver(observer, "kVelmoViewWillDisappear", [observer](const NSNotification&) { observer->ViewWillDisappear(); });
    center.AddObserver(observer, "kVelmoViewDidAppear", [observer](const NSNotification&) { observer->ViewDidAppear(); });
    center.AddObserver(observer, "kVelmoViewWillAppear", [observer](const NSNotification&) { observer->ViewWillAppear(); });
    center.AddObserver(observer, "kVelmoInterfaceWillChangeOrientation",
                       [observer](const NSNotification&) { observer->InterfaceWillChangeOrientation(); });
    center.AddObserver(observer, "kVelmoInterfaceDidChangeOrientation",
                       [observer](const NSNotification&) { observer->InterfaceDidChangeOrientation(); });
}

// The stand-in's notification centre removes an observer for every name at
// once, so the layout notification goes too.
void StopObservingViewControllerNotifications(ViewControllerNotificationObserver* observer)
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(observer);
}
