/*
 * Keeps the engine's surface in step with the view's size and orientation. A layout reports the
 * size in pixels and only marks the surface as outdated when the size changed; the rebuild follows
 * in DidRotate, in RecreateGLESSurfaceIfNeeded or by a direct call to RecreateGLESSurface, which
 * clears the mark. Rotations come as a pair, WillRotateToOrientation before the layout and
 * DidRotate after it. Touches are passed straight to the engine's input code.
 */
#include "Classes/UI/VelmoView.h"

#include "Classes/ScreenManagerIPhone.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoInterface.h"
#include "Classes/VelmoAppController.h"
#include "Classes/LifeCycleListener.h"
#include "Platform/UIKit/UIEvent.h"
#include "Runtime/Settings/PlayerSettings.h"

VelmoView::VelmoView(const CGRect& frame, float scale) : UIView(frame)
{
    // The scale must be set before the size is reported, because OnUpdateSurfaceSize multiplies by
    // it.
    SetContentScaleFactor(scale);
    OnUpdateSurfaceSize(CGSize{frame.width, frame.height});
}

std::unique_ptr<VelmoView> VelmoView::CreateFromMainScreen()
{
    const UIScreen& screen = UIScreen::MainScreen();
    return std::make_unique<VelmoView>(screen.Bounds(), screen.Scale());
}

void VelmoView::OnUpdateSurfaceSize(CGSize size)
{
    m_SurfaceSize = size;
    // Converts points to whole pixels, dropping any fraction: 375 points at scale 2 give 750.
    const unsigned width = unsigned(size.width * ContentScaleFactor());
    const unsigned height = unsigned(size.height * ContentScaleFactor());
    // The engine gets the current orientation and its answer replaces it, so the member can change
    // here without a rotation.
    m_CurOrientation = VelmoUpdateSurfaceSize(width, height, m_CurOrientation);
}

void VelmoView::LayoutSubviews()
{
    const CGRect bounds = Bounds();
    // Compare before OnUpdateSurfaceSize, which overwrites m_SurfaceSize; afterwards the sizes
    // would always match and no rebuild would be marked.
    if (m_SurfaceSize.width != bounds.width || m_SurfaceSize.height != bounds.height)
        m_RecreateView = true;
    OnUpdateSurfaceSize(CGSize{bounds.width, bounds.height});
    for (UIView* view : Subviews())
    {
        if (auto* listener = dynamic_cast<VelmoViewLayoutListener*>(view))
            listener->OnVelmoUpdateViewLayout();
    }
    UIView::LayoutSubviews();
}

void VelmoView::WillRotateToOrientation(int to, int from)
{
    to = ClampOrientation(to);
    from = ClampOrientation(from);
    // Without a starting orientation there is no turn to compute, so the target is taken as it is.
    // Otherwise the view's own orientation is turned by the angle between the two, which keeps any
    // difference between it and the interface's.
    if (from == 0)
        m_CurOrientation = to;
    else
        m_CurOrientation = OrientationAfterTransform(m_CurOrientation, RotationBetweenOrientations(from, to));
}

void VelmoView::DidRotate()
{
    // A half turn, such as 3 to 4, leaves the size alone, so usually there is nothing to rebuild.
    if (!m_RecreateView)
        return;
    RecreateGLESSurface();
    VelmoAppController* app = VelmoAppController::Instance();
    // RecreateGLESSurface draws its frame with gSkipPresent set; this one is drawn after the flag
    // is cleared.
    if (gAppReady && app != nullptr && !app->IsPaused())
        app->RenderFrame();
}

void VelmoView::RecreateGLESSurfaceIfNeeded()
{
    int width = 0, height = 0;
    GetRequestedRenderingSize(&width, &height);
    const IOSScreenState& state = GetIOSScreenState();
    // Catches a rendering size the engine changed by itself, with no layout to mark it.
    if (m_RecreateView || width != state.screenWidth || height != state.screenHeight)
        RecreateGLESSurface();
}

void VelmoView::RecreateGLESSurface()
{
    if (gRenderingInited)
    {
        RenderingSurfaceParams params = {};
        params.sampleCount = GetDisplayAntiAliasing(0);
        GetRequestedRenderingSize(&params.renderWidth, &params.renderHeight);
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        // Without player settings both flags stay 0.
        params.srgb = settings != nullptr && settings->GetDesiredColorSpace() == 1 ? 1 : 0;
        params.noDepthAndStencil = settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
        VelmoAppController* app = VelmoAppController::Instance();
        RenderPluginDelegate* delegate = app != nullptr ? app->RenderDelegate() : nullptr;
        if (delegate != nullptr && (delegate->ImplementedEvents() & kBeforeMainDisplaySurfaceRecreate) != 0)
            delegate->OnBeforeMainDisplaySurfaceRecreate(params);
        DisplayConnection* main = DisplayManager::Instance().MainDisplay();
        // The display's surface is rebuilt only if the main display shows this very view and a
        // rendering API is selected.
        if (main != nullptr && main->View() == this && VelmoSelectedRenderingAPI() != apiNone)
        {
            main->RecreateSurface(params);
            OnDisplaySurfaceRecreated(main->Surface());
        }
        else
            SetScreenSize(params.renderWidth, params.renderHeight); // no display surface: the size alone
        ++m_RecreateCount;
        if (delegate != nullptr && (delegate->ImplementedEvents() & kAfterMainDisplaySurfaceRecreate) != 0)
            delegate->OnAfterMainDisplaySurfaceRecreate();
        if (gAppReady && app != nullptr)
        {
            gSkipPresent = true;
            if (!app->IsPaused())
                app->RenderFrame();
            gSkipPresent = false;
        }
    }
    // Cleared even when rendering is not initialised yet and nothing was rebuilt.
    m_RecreateView = false;
}

UIView* VelmoGetView()
{
    VelmoAppController* app = VelmoAppController::Instance();
    return app != nullptr ? app->VelmoView() : nullptr;
}

void VelmoAttemptRotationToDeviceOrientation()
{
    UIViewController::AttemptRotationToDeviceOrientation();
}

// The four touch methods forward their arguments unchanged, together with the current event, and
// keep no state here.
void VelmoView::TouchesBegan(const UITouch* touches, int count)
{
    VelmoSendTouchesBegin(touches, count, CurrentTouchEvent());
}

void VelmoView::TouchesMoved(const UITouch* touches, int count)
{
    VelmoSendTouchesMoved(touches, count, CurrentTouchEvent());
}

void VelmoView::TouchesEnded(const UITouch* touches, int count)
{
    VelmoSendTouchesEnded(touches, count, CurrentTouchEvent());
}

void VelmoView::TouchesCancelled(const UITouch* touches, int count)
{
    VelmoSendTouchesCancelled(touches, count, CurrentTouchEvent());
}
