#pragma once
// The base of the shell's view controllers: status-bar appearance from the
// Info.plist, appearance notifications, and the rotation handlers chosen by
// the system version (a size transition from 8.0 on, else the will/did
// rotate pair). The autorotating controller and four controllers locked to
// one orientation derive from it. Main thread only.
#include "Platform/UIKit/UIView.h"

class VelmoViewControllerBase : public UIViewController
{
public:
    VelmoViewControllerBase();

    bool ShouldAutorotate() override { return true; }
    // The screen edges (bit mask: 1 top, 2 left, 4 bottom, 8 right) whose
    // system gestures need a second swipe while the game is shown.
    int PreferredScreenEdgesDeferringSystemGestures() const;
    bool PrefersStatusBarHidden() const;
    int PreferredStatusBarStyle() const;

    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void ViewDidLayoutSubviews() override;

    void ViewWillTransitionToSize(CGSize size, const CGAffineTransform& targetTransform,
                                  std::vector<std::function<void()>>& completions) override;
    // The rotation pair of systems before 8.0.
    virtual void WillRotateToInterfaceOrientation(int orientation);
    virtual void DidRotateFromInterfaceOrientation(int orientation);

protected:
    // The size-transition handler of this class (the launch screen has its own).
    virtual void TransitionHandler(CGSize size, const CGAffineTransform& targetTransform,
                                   std::vector<std::function<void()>>& completions);

private:
    bool m_UseTransitionHandler;
};

class VelmoDefaultViewController final : public VelmoViewControllerBase
{
public:
    int SupportedInterfaceOrientations() override;
};

// Locked to one orientation: tells the application delegate on appearing.
class VelmoOrientationLockedViewController : public VelmoViewControllerBase
{
public:
    explicit VelmoOrientationLockedViewController(int orientation) : m_Orientation(orientation) {}
    int SupportedInterfaceOrientations() override { return 1 << m_Orientation; }
    void ViewWillAppear(bool animated) override;

private:
    int m_Orientation;
};

class VelmoPortraitOnlyViewController final : public VelmoOrientationLockedViewController
{
public:
    VelmoPortraitOnlyViewController() : VelmoOrientationLockedViewController(1) {}
};
class VelmoPortraitUpsideDownOnlyViewController final : public VelmoOrientationLockedViewController
{
public:
    VelmoPortraitUpsideDownOnlyViewController() : VelmoOrientationLockedViewController(2) {}
};
class VelmoLandscapeRightOnlyViewController final : public VelmoOrientationLockedViewController
{
public:
    VelmoLandscapeRightOnlyViewController() : VelmoOrientationLockedViewController(3) {}
};
class VelmoLandscapeLeftOnlyViewController final : public VelmoOrientationLockedViewController
{
public:
    VelmoLandscapeLeftOnlyViewController() : VelmoOrientationLockedViewController(4) {}
};

// Plug-in views hear of appearance and rotation through these notifications.
class ViewControllerNotificationObserver
{
public:
    virtual ~ViewControllerNotificationObserver() = default;
    virtual bool ObservesViewDidLayoutSubviews() const { return false; }
    virtual void ViewDidLayoutSubviews() {}
    virtual void ViewDidDisappear() {}
    virtual void ViewWillDisappear() {}
    virtual void ViewDidAppear() {}
    virtual void ViewWillAppear() {}
    virtual void InterfaceWillChangeOrientation() {}
    virtual void InterfaceDidChangeOrientation() {}
};
void ObserveViewControllerNotifications(ViewControllerNotificationObserver* observer);
void StopObservingViewControllerNotifications(ViewControllerNotificationObserver* observer);

// The maker's plug-in's rotation-animation setting: read before each rotation
// and passed to the views' animation switch. The plug-in installs its reader
// at start-up; without one rotations animate. Null removes it.
typedef int (*RotationAnimationsSetting)();
void SetRotationAnimationsSetting(RotationAnimationsSetting setting);
// Whether UIView animations run (the stand-in only records it).
void UIViewSetAnimationsEnabled(bool enabled);
bool UIViewAreAnimationsEnabled();
// The status-bar answers are cached once per process; tests forget them.
void ResetStatusBarCache();

// The edges every shell view controller defers (0 at start; the maker's plug-in sets all four).
void SetDeferredScreenEdges(int edges);
