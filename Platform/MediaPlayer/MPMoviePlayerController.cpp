/*
 * Plays a movie as time alone: a probed length, a position worked out from the application's clock
 * and one timer for the end. Play probes through PrepareToPlay and arms the timer; Pause stores
 * the position and cancels it, and a later Play arms it for what is left. The timer, Stop, the
 * full-screen exit and a failed probe all lead to Finish, which takes effect once per player and
 * is final. Notifications pass through Post, which, like the timer, reaches the player through a
 * weak token, so a callback that outlives the player does nothing.
 */
#include "Platform/MediaPlayer/MPMoviePlayerController.h"

#include <algorithm>
#include <filesystem>

#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

const char* const MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
const char* const MPMoviePlayerPlaybackStateDidChangeNotification = "MPMoviePlayerPlaybackStateDidChangeNotification";
const char* const MPMoviePlayerDidExitFullscreenNotification = "MPMoviePlayerDidExitFullscreenNotification";
const char* const MPMoviePlayerPlaybackDidFinishReasonUserInfoKey = "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
const char* const MPMoviePlayerPlaybackErrorUserInfoKey = "error";

MPMoviePlayerController::MPMoviePlayerController(const std::string& contentURL)
    : m_URL(contentURL)
    , m_View(std::make_unique<UIView>(CGRect{0, 0, 0, 0}))
    , m_BackgroundView(std::make_unique<UIView>(CGRect{0, 0, 0, 0}))
    , m_Alive(std::make_shared<MPMoviePlayerController*>(this))
{
    m_View->AddSubview(m_BackgroundView.get());
    m_BackgroundView->SetAutoresizingMask(18); // flexible width and height
}

// Clearing the token covers a callback that already holds it locked, where the weak pointers alone
// would not show the player gone.
MPMoviePlayerController::~MPMoviePlayerController()
{
    *m_Alive = nullptr;
    CancelEnd();
}

void MPMoviePlayerController::PrepareToPlay()
{
    if (m_Prepared)
        return;
    // Set before the checks, so a failed probe is not repeated: m_Error keeps its reason for Play.
    m_Prepared = true;
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::AssetWithURL(m_URL);
    if (!asset)
    {
        m_Error = "The movie has no address";
        return;
    }
    // Checked before the asset loads anything, because opening a pipe can block; a folder or a
    // pipe gets this reason too.
    if (URLIsFileURL(m_URL) && !std::filesystem::is_regular_file(URLPath(m_URL)))
    {
        m_Error = "The movie file does not exist: " + URLPath(m_URL);
        return;
    }
    asset->LoadValuesAsynchronously({"tracks", "playable"}, [] {});
    NSError error;
    // The status is read straight after the load call, so a value still loading here counts as a
    // failure.
    if (asset->StatusOfValue("playable", &error) != AVKeyValueStatusLoaded || !asset->IsPlayable())
    {
        m_Error = error.localizedDescription.empty() ? "The movie cannot be played" : error.localizedDescription;
        return;
    }
    // A negative length becomes 0, and so does NaN, since max returns its first argument when the
    // comparison is false.
    m_Duration = std::max(0.0, CMTimeGetSeconds(asset->Duration()));
}

double MPMoviePlayerController::CurrentPlaybackTime() const
{
    double position = m_Position;
    if (m_State == MPMoviePlaybackStatePlaying)
        position += UIApplication::SharedApplication().ClockSeconds() - m_ClockAtPosition;
    return std::min(position, m_Duration);
}

void MPMoviePlayerController::Play()
{
    PrepareToPlay();
    // The background fills the player's view, wherever its owner put it.
    m_BackgroundView->SetFrame(CGRect{0, 0, m_View->Bounds().width, m_View->Bounds().height});
    if (m_Finished || m_State == MPMoviePlaybackStatePlaying)
        return;
    if (!m_Error.empty())
    {
        Finish(MPMovieFinishReasonPlaybackError);
        return;
    }
    // Only a start from stopped uses the initial time; a resume keeps the position Pause stored. A
    // start past the end is cut to the length, leaving a timer of 0 s.
    if (m_State == MPMoviePlaybackStateStopped)
        m_Position = std::min(m_InitialTime, m_Duration);
    m_ClockAtPosition = UIApplication::SharedApplication().ClockSeconds();
    SetState(MPMoviePlaybackStatePlaying);
    std::weak_ptr<MPMoviePlayerController*> alive = m_Alive;
    // With a length of 1 s and a start at 0.75 the timer runs 0.25 s. Its callback clears
    // m_EndTimer first, so that Finish does not cancel a timer that has already fired.
    m_EndTimer = UIApplication::SharedApplication().ScheduleTimer(m_Duration - m_Position, [alive] {
        std::shared_ptr<MPMoviePlayerController*> player = alive.lock();
        if (player && *player != nullptr)
        {
            (*player)->m_EndTimer = 0;
            (*player)->Finish(MPMovieFinishReasonPlaybackEnded);
        }
    });
}

void MPMoviePlayerController::Pause()
{
    if (m_State != MPMoviePlaybackStatePlaying)
        return;
    // Taken before the state changes: CurrentPlaybackTime adds the elapsed time only while
    // playing.
    m_Position = CurrentPlaybackTime();
    CancelEnd();
    SetState(MPMoviePlaybackStatePaused);
}

void MPMoviePlayerController::Stop()
{
    if (m_Finished)
        return;
    Finish(MPMovieFinishReasonPlaybackEnded);
}

bool MPMoviePlayerController::StandInTapDone()
{
    if (m_Finished || m_ControlStyle != MPMovieControlStyleFullscreen)
        return false;
    Post(MPMoviePlayerDidExitFullscreenNotification, {});
    Finish(MPMovieFinishReasonUserExited);
    return true;
}

void MPMoviePlayerController::SetState(int state)
{
    if (m_State == state)
        return;
    m_State = state;
    Post(MPMoviePlayerPlaybackStateDidChangeNotification, {});
}

void MPMoviePlayerController::Finish(int reason)
{
    if (m_Finished)
        return;
    m_Finished = true;
    m_Position = CurrentPlaybackTime();
    CancelEnd();
    // Queues a state change ahead of the finish, but none when playback never started, as after a
    // failed probe.
    SetState(MPMoviePlaybackStateStopped);
    NSDictionary info = {{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, std::to_string(reason)}};
    if (reason == MPMovieFinishReasonPlaybackError)
        info[MPMoviePlayerPlaybackErrorUserInfoKey] = m_Error;
    Post(MPMoviePlayerPlaybackDidFinishNotification, info);
}

void MPMoviePlayerController::Post(const char* name, const NSDictionary& info)
{
    std::weak_ptr<MPMoviePlayerController*> alive = m_Alive;
    // The dictionary is copied into the closure, but the name stays a bare pointer, so it must
    // outlive the turn, as the constants above do.
    UIApplication::SharedApplication().PerformNextTurn([alive, name, info] {
        std::shared_ptr<MPMoviePlayerController*> player = alive.lock();
        // A player dropped meanwhile tells nobody.
        if (player && *player != nullptr)
            NSNotificationCenter::DefaultCenter().PostNotification(name, *player, &info);
    });
}

void MPMoviePlayerController::CancelEnd()
{
    if (m_EndTimer != 0)
        UIApplication::SharedApplication().CancelTimer(m_EndTimer);
    m_EndTimer = 0;
}
