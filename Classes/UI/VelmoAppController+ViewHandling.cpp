// The application delegate's view handling: the game view, the root view
// controller chosen by the engine's requested orientation, the launch screen
// at start, the game view once the first scene is loaded, and the engine's
// orientation requests carried out on every repaint.
#include <cstdlib>
#include <string>

#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/UI/VelmoView.h"
#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include "Classes/VelmoAppController.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
const char kSourceFile[] = "Classes/UI/VelmoAppController+ViewHandling";

// The cast gives null both for a missing view and for a view of another class, so callers test the
// result and skip the game view's steps.
VelmoView* GameView(UIView* view)
{
    return dynamic_cast<VelmoView*>(view);
}
}

std::unique_ptr<UIView> VelmoAppController::CreateVelmoView()
{
    return VelmoView::CreateFromMainScreen();
}

std::unique_ptr<UIViewController> VelmoAppController::CreateAutorotatingVelmoViewController()
{
    return std::make_unique<VelmoDefaultViewController>();
}

std::unique_ptr<UIViewController> VelmoAppController::CreateVelmoViewControllerForOrientation(int orientation)
{
    // The case numbers are also the indexes of m_ViewControllerForOrientation: 1 portrait, 2
    // upside down, 3 landscape right, 4 landscape left. Renumbering one side without the other
    // would install the wrong controller.
    switch (orientation)
    {
        case 1: return std::make_unique<VelmoPortraitOnlyViewController>();
        case 2: return std::make_unique<VelmoPortraitUpsideDownOnlyViewController>();
        case 3: return std::make_unique<VelmoLandscapeRightOnlyViewController>();
        case 4: return std::make_unique<VelmoLandscapeLeftOnlyViewController>();
        default:
            NSHandleFailureInMethod("createVelmoViewControllerForOrientation:", kSourceFile, 42, "bad UIInterfaceOrientation provided");
            return nullptr;
    }
}

// Builds a fixed-orientation controller the first time its orientation is asked for and returns
// the same one afterwards. The array keeps ownership, so the caller gets a borrowed pointer and
// must not delete it. Null comes back when the clamped orientation is below 1.
UIViewController* VelmoAppController::CreateRootViewControllerForOrientation(int orientation)
{
    if (orientation == 0)
        NSHandleFailureInMethod("createRootViewControllerForOrientation:", kSourceFile, 51, "Bad UIInterfaceOrientation provided");
    orientation = ClampOrientation(orientation);
    // Slot 0 belongs to the autorotating controller, so orientation 0 must not get as far as the
    // array lookup.
    if (orientation < 1)
        return nullptr;
    if (!m_ViewControllerForOrientation[orientation])
        m_ViewControllerForOrientation[orientation] = CreateVelmoViewControllerForOrientation(orientation);
    return m_ViewControllerForOrientation[orientation].get();
}

UIViewController* VelmoAppController::CreateRootViewController()
{
    UIViewController* controller = nullptr;
    if (IsAutorotating())
    {
        if (!m_ViewControllerForOrientation[0])
            m_ViewControllerForOrientation[0] = CreateAutorotatingVelmoViewController();
        controller = m_ViewControllerForOrientation[0].get();
    }
    else
    {
        // Before any request or size report, the interface's own orientation.
        const int requested = GetRequestedOrientation();
        // A request of 0 means the engine has not asked for an orientation; passing it on would
        // trip the assertion in CreateRootViewControllerForOrientation, so the status bar's
        // orientation stands in.
        controller = CreateRootViewControllerForOrientation(
            requested != 0 ? requested : UIApplication::SharedApplication().StatusBarOrientation());
    }
    // An m_CurOrientation of 0 means none has been recorded yet. The first controller sets it
    // here; later calls leave the known value alone.
    if (m_CurOrientation == 0 && controller != nullptr)
        UpdateAppOrientation(ControllerInterfaceOrientation(*controller));
    return controller;
}

// Works on the members and ignores its argument, so m_RootController has to be assigned before the
// call. m_RootView becomes a borrowed pointer to the view m_VelmoView owns.
void VelmoAppController::WillStartWithViewController(UIViewController*)
{
    if (m_VelmoView)
    {
        m_VelmoView->SetContentScaleFactor(UIScreen::MainScreen().Scale());
        m_VelmoView->SetAutoresizingMask(18);
    }
    m_RootView = m_VelmoView.get();
    if (m_RootController != nullptr)
    {
        m_RootController->SetView(m_RootView);
        m_RootController->SetWantsFullScreenLayout(true);
    }
    // The first layout reports the view's size to the engine.
    if (m_RootView != nullptr)
        m_RootView->LayoutIfNeeded();
}

// All root controllers share the one game view, so the old controller lets go of it before the new
// one takes it. Either pointer may be null, and when both name the same controller the view is
// simply detached and attached again.
void VelmoAppController::WillTransitionToViewController(UIViewController* to, UIViewController* from)
{
    if (from != nullptr)
        from->SetView(nullptr);
    if (to != nullptr)
        to->SetView(m_RootView);
}

// The old orientation is saved before the member is overwritten, because the view needs both ends
// to work out the turn. Going from 1 to 3, the view gets to = 3 and from = 1.
void VelmoAppController::InterfaceWillChangeOrientationTo(int orientation)
{
    const int old = m_CurOrientation;
    m_CurOrientation = orientation;
    if (::VelmoView* view = GameView(m_VelmoView.get()))
        view->WillRotateToOrientation(orientation, old);
}

void VelmoAppController::InterfaceDidChangeOrientationFrom(int)
{
    if (::VelmoView* view = GameView(m_VelmoView.get()))
        view->DidRotate();
}

// Sets the orientation outright, without a turn: a from value of 0 makes the view adopt the new
// orientation directly. DidRotate then rebuilds the surface if a layout has marked it as outdated.
void VelmoAppController::UpdateAppOrientation(int orientation)
{
    m_CurOrientation = orientation;
    if (::VelmoView* view = GameView(m_VelmoView.get()))
    {
        view->WillRotateToOrientation(orientation, 0);
        view->DidRotate();
    }
}

void VelmoAppController::CreateUI()
{
    if (!m_VelmoView)
        NSHandleFailureInMethod("createUI", kSourceFile, 150, "_velmoView should be inited at this point");
    if (!m_Window)
        NSHandleFailureInMethod("createUI", kSourceFile, 151, "_window should be inited at this point");
    if (KeyboardDelegate::InstancePtr() == nullptr)
        KeyboardDelegate::Initialize();

    // The assignment must come first, since WillStartWithViewController reads m_RootController to
    // hand it the view.
    m_RootController = CreateRootViewController();
    WillStartWithViewController(m_RootController);
    if (m_RootView == nullptr)
        NSHandleFailureInMethod("createUI", kSourceFile, 156, "_rootView  should be inited at this point");
    if (m_RootController == nullptr)
        NSHandleFailureInMethod("createUI", kSourceFile, 157, "_rootController should be inited at this point");

    if (m_Window)
        m_Window->MakeKeyAndVisible();
    // ShowGameUI switches animations on again as its last step.
    UIViewSetAnimationsEnabled(false);

    if (m_Window)
        PresentLaunchScreen(*m_Window);
    // The style stays -1 when the bundle has no such key. Text that does not start with a number
    // becomes 0 through atoi.
    int style = -1;
    std::string value;
    if (NSBundle::MainBundle().StringForInfoKey("Velmo_LoadingActivityIndicatorStyle", value))
        style = std::atoi(value.c_str());
    if (SplashScreen* splash = SplashScreen::Instance())
        ShowLoadingIndicator(*splash, style);
}

// Replaces the launch screen with the game. The surface is rebuilt while gAppReady is still unset
// on the first call, so RecreateGLESSurface draws no frame of its own; the first frame is drawn
// below, once the game view is in the window.
void VelmoAppController::ShowGameUI()
{
    HideLoadingIndicator();
    RemoveLaunchScreen();
    if (::VelmoView* view = GameView(m_VelmoView.get()))
        view->RecreateGLESSurface();
    if (m_Window)
    {
        m_Window->AddSubview(m_RootView);
        m_Window->SetRootViewController(m_RootController);
        m_Window->BringSubviewToFront(m_RootView);
    }
    gAppReady = true;
    // The flag covers just this one frame and is cleared before Repaint. A paused application
    // skips the frame but still goes through Repaint.
    gSkipPresent = true;
    if (!IsPaused())
        RenderFrame();
    gSkipPresent = false;
    Repaint();
    UIViewSetAnimationsEnabled(true);
}

// Moves the view while m_RootController still names the old controller, and only then stores the
// new one. A null controller leaves the game view detached from both.
void VelmoAppController::TransitionToViewController(UIViewController* controller)
{
    WillTransitionToViewController(controller, m_RootController);
    m_RootController = controller;
    if (m_Window)
        m_Window->SetRootViewController(controller);
    if (m_RootView != nullptr)
        m_RootView->LayoutIfNeeded();
}

void VelmoAppController::OrientInterface(int orientation)
{
    // An unchanged orientation is not enough to stop here. If the autorotating controller from
    // slot 0 is installed, a request for the current orientation must still swap in the locked
    // controller, or the interface would go on rotating.
    if (orientation == m_CurOrientation && m_RootController != m_ViewControllerForOrientation[0].get())
        return;
    // The graphics device hears of the orientation change once it exists.
    KeyboardDelegate::StartReorientation();
    // Saved now because the next call overwrites m_CurOrientation, while
    // InterfaceDidChangeOrientationFrom at the end needs the earlier value.
    const int old = m_CurOrientation;
    InterfaceWillChangeOrientationTo(orientation);
    TransitionToViewController(CreateRootViewControllerForOrientation(orientation));
    // The stand-in turns the main screen with the interface, as the system does.
    if (m_Window && orientation != UIApplication::SharedApplication().StatusBarOrientation())
    {
        const CGRect bounds = UIScreen::MainScreen().Bounds();
        const bool wasLandscape = bounds.width > bounds.height;
        const bool landscape = orientation == 3 || orientation == 4;
        UIApplication::SharedApplication().SetStatusBarOrientation(orientation);
        // Width and height are swapped only between portrait and landscape. Bounds of 320 x 480
        // going from 1 to 3 become 480 x 320; going from 3 to 4 they stay as they are.
        if (wasLandscape != landscape)
        {
            const CGRect turned = {0, 0, bounds.height, bounds.width};
            UIScreen::MainScreen().SetBounds(turned);
            m_Window->SetFrame(turned);
            if (m_RootView != nullptr)
                m_RootView->SetFrame(turned);
        }
    }
    InterfaceDidChangeOrientationFrom(old);
    // Covers the case where the block above was skipped for lack of a window.
    UIApplication::SharedApplication().SetStatusBarOrientation(orientation);
    KeyboardDelegate::FinishReorientation();
}

void VelmoAppController::OrientVelmo(int orientation)
{
    OrientInterface(orientation);
}

void VelmoAppController::CheckOrientationRequest()
{
    if (IsAutorotating())
    {
        // The null test matters: with no root controller and an empty slot 0 the two pointers
        // would compare equal, and no controller would be created.
        if (m_RootController != nullptr && m_RootController == m_ViewControllerForOrientation[0].get())
            return;
        TransitionToViewController(CreateRootViewController());
        // The new controller may allow the device's present orientation where the locked one did
        // not, so the platform is asked to check again.
        UIViewController::AttemptRotationToDeviceOrientation();
        return;
    }
    const int requested = GetRequestedOrientation();
    if (requested == 0)
        return;
    // A request that repeats the current orientation ends at the early return in OrientInterface
    // once a locked controller is installed, so this can run on each repaint.
    OrientVelmo(ClampOrientation(requested));
}
