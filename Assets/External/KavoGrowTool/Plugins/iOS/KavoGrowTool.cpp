/*
 * Owns the screens, tiles and movie player shown over the app's root view, and ties them to the
 * application's life cycle through notifications. One shared object holds at most one web screen
 * and one movie; starting another ends the one before it. Movies pause the engine when they start
 * and resume it when they finish, with their taps, timers and notifications all leading back to
 * endMovie. Tiles are made on first show and kept until the application terminates.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZBlockingView.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZFonts.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTileViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewController.h"
#include "Platform/MediaPlayer/MPMoviePlayerController.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>
#include <filesystem>

namespace
{
const char* const kAppClosed = "App Closed";

// Null when there is no key window; callers have to check both the controller and its view.
UIViewController* RootViewController()
{
    UIWindow* window = UIApplication::SharedApplication().KeyWindow();
    return window != nullptr ? window->RootViewController() : nullptr;
}

// "mp4" for a name without an extension (or with an empty one).
std::string WithMovieExtension(const std::string& name)
{
    // "intro" and "intro." both become "intro.mp4", while "intro.mov" stays as it is. An empty
    // name gives ".mp4".
    const std::filesystem::path path(name);
    if (path.has_extension() && path.extension() != ".")
        return name;
    return (name.empty() || name.back() != '.' ? name + "." : name) + "mp4";
}

// Only logs: the callers go on to create the player even when the file is missing.
void WarnIfMissing(const std::string& path)
{
    if (!std::filesystem::exists(path))
        LogStringFormat("WARNING! Couldn't find intro movie at path: %s. The movie file should be located in the "
                        "StreamingAssets folder in the Velmo project.",
                        path.c_str());
}

// How long an intro movie plays before a tap can skip it.
const double kSkipDelaySeconds = 1.0;

// A movie takes the key window's root view's bounds and goes on top of it.
void ShowOverRootView(UIView* view)
{
    UIViewController* root = RootViewController();
    UIView* rootView = root != nullptr ? root->View() : nullptr;
    if (rootView == nullptr)
        return;
    view->SetFrame(rootView->Bounds());
    rootView->AddSubview(view);
}
}

KavoGrowTool& KavoGrowTool::sharedInstance()
{
    // Never destroyed: at exit its views would go after the platform objects
    // they reach (the application's timers). It drops them when the
    // application terminates.
    static KavoGrowTool* const instance = new KavoGrowTool();
    return *instance;
}

KavoGrowTool::KavoGrowTool()
{
    KZFonts::registerPluginFonts();
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    center.AddObserver(this, UIApplicationDidEnterBackgroundNotification,
                       [this](const NSNotification&) { didEnterBackground(); });
    center.AddObserver(this, UIApplicationDidBecomeActiveNotification,
                       [this](const NSNotification&) { didBecomeActive(); });
    // The views go while the application still runs: this object outlives
    // it (a static), and views cancel their animations' timers as they go.
    center.AddObserver(this, UIApplicationWillTerminateNotification, [this](const NSNotification&) { dropViews(); });
}

KavoGrowTool::~KavoGrowTool()
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
}

void KavoGrowTool::openURL(const std::string& url, bool modally, const std::string& messagePrefix)
{
    // Two screens on top of each other would leave the first unreachable.
    if (m_WebViewController)
        m_WebViewController->closeWebView();
    auto screen = std::make_shared<KZWebViewController>();
    m_WebViewController = screen;
    // The view is made here, before setPrefix, because making it resets the prefix.
    UIViewController* root = RootViewController();
    UIView* rootView = root != nullptr ? root->View() : nullptr;
    if (rootView != nullptr)
        screen->view()->SetFrame(rootView->Bounds());
    else
        screen->view();
    screen->setIsModal(modally);
    screen->setPrefix(messagePrefix);
    // The block is stored inside the screen, so capturing the shared pointer would make the screen
    // own itself and never be freed. The raw pointer is used only for comparison.
    KZWebViewController* raw = screen.get();
    screen->setDeallocateBlock([this, raw] {
        KZDebug::log("Deallocating webview controller from KavoGrowTool");
        // A screen that is no longer the current one must not drop its successor.
        if (m_WebViewController.get() != raw)
            return;
        // The screen is still on the stack that closed it: it goes on the next turn.
        std::shared_ptr<KZWebViewController> closed = std::move(m_WebViewController);
        UIApplication::SharedApplication().PostToMainThread([closed] {});
    });
    screen->openURL(url);
    KZDebug::log(std::string("Is modal? ") + (modally ? "YES" : "NO"));
    // The load has already begun and the screen stays in m_WebViewController, so closeWebView
    // still works on it although it was never shown.
    if (root == nullptr || rootView == nullptr)
    {
        KZDebug::log("No root view controller to show the web view on");
        return;
    }
    if (modally)
        root->PresentViewController(screen.get(), false);
    else
    {
        // As a child, the screen gets its appearance calls from here by hand. ViewWillAppear comes
        // before the view is added, so the scripts hear of the screen before it is visible.
        root->AddChildViewController(screen.get());
        screen->ViewWillAppear(false);
        rootView->AddSubview(screen->view());
        screen->DidMoveToParentViewController(root);
        screen->ViewDidAppear(false);
    }
}

// Does nothing when no screen is open, since the deallocate block clears the pointer on closing.
void KavoGrowTool::closeWebView()
{
    if (m_WebViewController)
        m_WebViewController->closeWebView();
}

void KavoGrowTool::showPromoTileWithURL(const std::string& url)
{
    if (!m_PromoTile)
        m_PromoTile = KZTileViewController::createPromoTile();
    m_PromoTile->showPromoWithURL(url);
}

void KavoGrowTool::hidePromoTileAnimated(bool animated)
{
    // Hiding a tile that was never shown does not create it.
    if (m_PromoTile)
        m_PromoTile->hidePromoAnimated(animated);
}

void KavoGrowTool::showParentsTileAnimated(bool animated)
{
    if (!m_ParentsTile)
        m_ParentsTile = KZTileViewController::createParentsTile();
    m_ParentsTile->showParents(animated);
}

void KavoGrowTool::hideParentsTileAnimated(bool animated)
{
    if (m_ParentsTile)
        m_ParentsTile->hideParents(animated);
}

void KavoGrowTool::showMoviePlayer(const std::string& path)
{
    // endMovie is used rather than didFinishPlayingMovie so that the engine stays paused between
    // the two movies.
    if (m_MoviePlayer)
        endMovie(); // one movie at a time: the old one's views and observers go first
    m_MoviePlayer = std::make_unique<MPMoviePlayerController>("file://" + path);
    // The token's value is never read; only its lifetime counts. It lets a timer tell whether the
    // movie it was started for is still the current one.
    m_MovieToken = std::make_shared<int>(0);
}

// Plays a movie from the bundle's Data/Raw folder without controls, on white. A
// transparent-to-the-caller layer over the player takes the taps, and a tap skips the movie once
// the delay has passed.
void KavoGrowTool::playIntroMovie(const std::string& name)
{
    KZVelmo::pause();
    KZDebug::log("Play intro movie: " + name);
    const std::string path = NSBundle::MainBundle().BundlePath() + "/Data/Raw/" + WithMovieExtension(name);
    WarnIfMissing(path);
    showMoviePlayer(path);
    MPMoviePlayerController& player = *m_MoviePlayer;
    player.SetControlStyle(MPMovieControlStyleNone);
    player.View()->SetBackgroundColor(UIColor::ColorWithWhite(1, 1));
    player.BackgroundView()->SetBackgroundColor(UIColor::ColorWithWhite(1, 1));
    player.SetFullscreen(true);
    player.SetScalingMode(MPMovieScalingModeAspectFit);
    player.PrepareToPlay();
    ShowOverRootView(player.View());
    // Read after ShowOverRootView, which gives the player's view its size, so the blocking view
    // covers all of it.
    const CGRect bounds = player.View()->Bounds();
    m_BlockingView = std::make_unique<KZBlockingView>(CGRect{0, 0, bounds.width, bounds.height});
    m_TapGestureRecognizer = std::make_shared<UITapGestureRecognizer>([this](UITapGestureRecognizer& sender) { handleTap(sender); });
    m_TapGestureRecognizer->SetEnabled(false);
    m_BlockingView->AddGestureRecognizer(m_TapGestureRecognizer);
    std::weak_ptr<int> movie = m_MovieToken;
    // If the first movie ends at 0.5 s and another starts at 0.6 s, the first timer fires at 1.0
    // s, finds its token expired and leaves the second movie's recognizer disabled until 1.6 s.
    UIApplication::SharedApplication().ScheduleTimer(kSkipDelaySeconds, [this, movie] {
        if (!movie.expired() && m_TapGestureRecognizer)
            m_TapGestureRecognizer->SetEnabled(true);
    });
    player.View()->AddSubview(m_BlockingView.get());
    // The player is the observer key, so endMovie removes all of a movie's observers with one
    // call.
    NSNotificationCenter::DefaultCenter().AddObserver(&player, MPMoviePlayerPlaybackDidFinishNotification,
                                                      [this](const NSNotification&) { didFinishPlayingMovie(); });
    player.Play();
}

// Plays a movie with the full-screen controls. Unlike playIntroMovie, the path is used as given,
// with no bundle folder put before it, and there is no tap layer because the controls let the user
// leave.
void KavoGrowTool::playMovie(const std::string& path, UIColorRef backgroundColor, double startTime, bool aspectFit)
{
    KZVelmo::pause();
    char line[512];
    // snprintf cuts the text to the buffer, so a very long path shortens the log line only; the
    // player gets the full path.
    std::snprintf(line, sizeof(line), "Play movie with path: %s, backgroundColor: %s, startTime: %g, aspectFit: %d", path.c_str(),
                  backgroundColor ? "set" : "(null)", startTime, aspectFit ? 1 : 0);
    KZDebug::log(line);
    const std::string file = WithMovieExtension(path);
    WarnIfMissing(file);
    showMoviePlayer(file);
    MPMoviePlayerController& player = *m_MoviePlayer;
    player.SetControlStyle(MPMovieControlStyleFullscreen);
    player.View()->SetBackgroundColor(backgroundColor);
    player.BackgroundView()->SetBackgroundColor(backgroundColor);
    player.SetInitialPlaybackTime(startTime);
    player.SetFullscreen(true);
    player.SetScalingMode(aspectFit ? MPMovieScalingModeAspectFit : MPMovieScalingModeAspectFill);
    player.PrepareToPlay();
    ShowOverRootView(player.View());
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    center.AddObserver(&player, MPMoviePlayerPlaybackStateDidChangeNotification, [](const NSNotification&) {});
    center.AddObserver(&player, MPMoviePlayerDidExitFullscreenNotification, [this](const NSNotification&) { didFinishPlayingMovie(); });
    center.AddObserver(&player, MPMoviePlayerPlaybackDidFinishNotification, [this](const NSNotification&) { didFinishPlayingMovie(); });
    player.Play();
}

// Only stops the player; the views and the engine are left to the playback-finished observer.
void KavoGrowTool::handleTap(UITapGestureRecognizer& sender)
{
    if (&sender == m_TapGestureRecognizer.get() && sender.State() == UIGestureRecognizerStateEnded && m_MoviePlayer)
        m_MoviePlayer->Stop();
}

void KavoGrowTool::didFinishPlayingMovie()
{
    // Leaving through the controls tells twice (exit, then finish): the movie ends once.
    if (!m_MoviePlayer)
        return;
    KZDebug::log("Did finish playing movie");
    // The player is gone before the engine resumes, and the cleared pointer is what makes a second
    // notification return early.
    endMovie();
    KZVelmo::resume();
}

// Tears the movie down without resuming the engine, which is left to the caller. Observers go
// first so that stopping or removing the player cannot lead back into didFinishPlayingMovie. The
// blocking view goes before the player whose view contains it, and dropping the token disarms a
// pending skip timer.
void KavoGrowTool::endMovie()
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(m_MoviePlayer.get());
    if (m_TapGestureRecognizer && m_BlockingView)
        m_BlockingView->RemoveGestureRecognizer(m_TapGestureRecognizer.get());
    m_TapGestureRecognizer.reset();
    m_BlockingView.reset();
    if (m_MoviePlayer)
        m_MoviePlayer->View()->RemoveFromSuperview();
    m_MoviePlayer.reset();
    m_MovieToken.reset();
}

void KavoGrowTool::didEnterBackground()
{
    if (m_MoviePlayer)
        m_MoviePlayer->Pause();
    // Pairs with timeEvent in didBecomeActive: timing starts on activation and the event is
    // tracked when the application goes to the background.
    KZMixpanel::trackEvent(kAppClosed);
}

void KavoGrowTool::didBecomeActive()
{
    if (m_MoviePlayer)
    {
        // The shell resumed the engine on activation: a movie keeps it paused.
        KZVelmo::pause();
        m_MoviePlayer->Play();
    }
    KZMixpanel::timeEvent(kAppClosed);
}

// Drops the views but leaves the notification observers registered, so the shared object goes on
// working afterwards.
void KavoGrowTool::ResetForTests()
{
    dropViews();
}

// Screens are destroyed here without being closed, so no disappearance message is sent and no
// deallocate block runs. A movie in progress ends without resuming the engine.
void KavoGrowTool::dropViews()
{
    endMovie();
    m_WebViewController.reset();
    m_PromoTile.reset();
    m_ParentsTile.reset();
}
