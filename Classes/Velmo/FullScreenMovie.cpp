/*
 * Plays one movie over the root view while the engine is paused. The constructor pauses and queues
 * the start for the next run-loop turn. The start builds the view controller, the optional touch
 * cover and the player, and the player's ready call then attaches the view and begins playback.
 * The end of the movie, a player error, a touch on the cover and destruction lead to Finish, which
 * takes the views down and resumes the engine. The file-wide gCurrent pointer lets the touch block
 * find the running playback.
 */
#include "Classes/Velmo/FullScreenMovie.h"

#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/UIApplication.h"

const char* const AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
const char* const AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

namespace
{
bool gClassPresent = true;
bool gClassLookedUp = false;
bool gClassFound = false;
AVKitVideoPlayback* gCurrent = nullptr;

CGRect RootViewBounds()
{
    VelmoAppController* controller = VelmoAppController::Instance();
    UIView* root = controller != nullptr ? controller->RootView() : nullptr;
    return root != nullptr ? root->Bounds() : UIScreen::MainScreen().Bounds();
}

UIView* RootView()
{
    VelmoAppController* controller = VelmoAppController::Instance();
    return controller != nullptr ? controller->RootView() : nullptr;
}
}

// The view starts with the root view's bounds, or the main screen's when there is no controller or
// root view yet.
CancelOnTouchView::CancelOnTouchView(std::function<void()> onTouch) : UIView(RootViewBounds()), m_OnTouch(std::move(onTouch)) {}

void CancelOnTouchView::TouchesEnded(const UITouch*, int)
{
    if (m_OnTouch)
        m_OnTouch();
}

void CancelOnTouchView::OnVelmoUpdateViewLayout()
{
    const CGRect bounds = RootViewBounds();
    SetFrame(bounds);
    for (UIView* subview : Subviews())
        subview->SetFrame(bounds);
}

bool AVKitVideoPlayback::IsSupported()
{
    // The answer is cached after the first call, so a later change of gClassPresent shows up only
    // once gClassLookedUp is cleared.
    if (!gClassLookedUp)
    {
        gClassLookedUp = true;
        gClassFound = gClassPresent;
    }
    return gClassFound;
}

void AVKitVideoPlayback::StandInSetClassPresent(bool present)
{
    gClassPresent = present;
    // Drops the cached answer so that the next IsSupported call looks again.
    gClassLookedUp = false;
}

// A null videoGravity falls back to aspect fit, which OnPlayerReady may still turn into aspect
// fill.
AVKitVideoPlayback::AVKitVideoPlayback(const std::string& url, bool showControls, const char* videoGravity, bool cancelOnTouch)
    : m_ShowControls(showControls), m_VideoGravity(videoGravity != nullptr ? videoGravity : AVLayerVideoGravityResizeAspect),
      m_CancelOnTouch(cancelOnTouch)
{
    gCurrent = this;
    VelmoPause(1);
    // The block holds its own reference to the m_Alive flag, so the flag can still be read after
    // this object is gone. The destructor sets it to false, and the queued start then does
    // nothing.
    UIApplication::SharedApplication().PerformNextTurn([this, alive = m_Alive, url] {
        if (*alive)
            ActuallyStartTheMovie(url);
    });
}

AVKitVideoPlayback::~AVKitVideoPlayback()
{
    *m_Alive = false;
    Finish();
}

AVKitVideoPlayback* AVKitVideoPlayback::Current()
{
    return gCurrent;
}

void AVKitVideoPlayback::ActuallyStartTheMovie(const std::string& url)
{
    if (!IsSupported())
    {
        // Without the controller class there is nothing to show, but the constructor has already
        // paused the engine, so Finish must run to resume it.
        Finish();
        return;
    }
    m_VideoViewController = std::make_unique<AVPlayerViewController>();
    m_VideoViewController->showsPlaybackControls = m_ShowControls;
    m_VideoViewController->videoGravity = m_VideoGravity;
    m_VideoViewController->view.SetFrame(RootViewBounds());
    if (m_CancelOnTouch)
    {
        m_CancelOnTouchView = std::make_unique<CancelOnTouchView>([] {
            if (AVKitVideoPlayback* current = AVKitVideoPlayback::Current())
                current->Finish();
        });
        m_VideoViewController->view.AddSubview(m_CancelOnTouchView.get());
    }
    m_VideoPlayer = std::make_unique<VideoPlayer>();
    // The delegate is set before loading so that a ready or error call raised by the load reaches
    // this object.
    m_VideoPlayer->SetDelegate(this);
    m_VideoPlayer->LoadVideo(url);
}

void AVKitVideoPlayback::OnPlayerReady()
{
    if (!m_VideoViewController || !m_VideoPlayer)
        return;
    m_VideoViewController->player = m_VideoPlayer->Player();
    const CGRect bounds = RootViewBounds();
    // Only aspect fit is upgraded to fill; any other gravity the caller chose is kept.
    if (VideoPlayer::CheckScalingModeAspectFill(m_VideoPlayer->VideoSize(), CGSize{bounds.width, bounds.height}) &&
        m_VideoViewController->videoGravity == AVLayerVideoGravityResizeAspect)
        m_VideoViewController->videoGravity = AVLayerVideoGravityResizeAspectFill;
    m_VideoPlayer->PlayVideoPlayer();
    // A repeated ready call restarts playback without adding the view a second time.
    if (!m_VideoViewController->presented)
    {
        if (UIView* root = RootView())
            root->AddSubview(&m_VideoViewController->view);
        m_VideoViewController->presented = true;
    }
}

// Each step checks its own state, so a second call, such as the destructor's after a normal end,
// finds nothing left to take down.
void AVKitVideoPlayback::Finish()
{
    if (m_VideoViewController && m_VideoViewController->presented)
    {
        m_VideoViewController->view.RemoveFromSuperview();
        m_VideoViewController->presented = false;
    }
    if (m_CancelOnTouchView)
        m_CancelOnTouchView->RemoveFromSuperview();
    // The player may be the caller (its delegate call ended the movie): it
    // goes on the next run-loop turn.
    if (m_VideoPlayer)
    {
        // Detached before unloading, so the unload cannot call back into this object halfway
        // through its teardown.
        m_VideoPlayer->SetDelegate(nullptr);
        m_VideoPlayer->UnloadPlayer();
        VideoPlayer* player = m_VideoPlayer.release();
        UIApplication::SharedApplication().PerformNextTurn([player] { delete player; });
    }
    m_CancelOnTouchView.reset();
    m_VideoViewController.reset();
    // A newer playback may have replaced this one as current; its pointer is left alone.
    if (gCurrent == this)
        gCurrent = nullptr;
    if (VelmoIsPaused())
        VelmoPause(0);
}
