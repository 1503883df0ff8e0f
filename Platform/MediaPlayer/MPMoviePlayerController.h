#pragma once
// Stand-in of the host's full-screen movie player. The movie file is probed
// through AVFoundation (its duration, whether it plays); playback runs on the
// run loop's clock, so a driven run ends a movie after the same turns every
// time. Nothing is drawn: the player's view and its background view carry
// the colours and sizes a real player would show. Notifications go through
// the default notification center with the player as their object, on the
// run loop's next turn after what caused them (never inside the caller's
// call). Main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/AVFoundation/AVFoundation.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIView.h"

extern const char* const MPMoviePlayerPlaybackDidFinishNotification;
extern const char* const MPMoviePlayerPlaybackStateDidChangeNotification;
extern const char* const MPMoviePlayerDidExitFullscreenNotification;
// The finish notification's user information: the reason as a number, and
// for an error its description.
extern const char* const MPMoviePlayerPlaybackDidFinishReasonUserInfoKey;
extern const char* const MPMoviePlayerPlaybackErrorUserInfoKey;

enum MPMovieControlStyle
{
    MPMovieControlStyleNone = 0,
    MPMovieControlStyleEmbedded = 1,
    MPMovieControlStyleFullscreen = 2,
};

enum MPMovieScalingMode
{
    MPMovieScalingModeNone = 0,
    MPMovieScalingModeAspectFit = 1,
    MPMovieScalingModeAspectFill = 2,
    MPMovieScalingModeFill = 3,
};

enum MPMoviePlaybackState
{
    MPMoviePlaybackStateStopped = 0,
    MPMoviePlaybackStatePlaying = 1,
    MPMoviePlaybackStatePaused = 2,
};

enum MPMovieFinishReason
{
    MPMovieFinishReasonPlaybackEnded = 0,
    MPMovieFinishReasonPlaybackError = 1,
    MPMovieFinishReasonUserExited = 2,
};

class MPMoviePlayerController
{
public:
    // A file address ("file://..." or a path); anything else fails to play.
    explicit MPMoviePlayerController(const std::string& contentURL);
    ~MPMoviePlayerController();
    MPMoviePlayerController(const MPMoviePlayerController&) = delete;
    MPMoviePlayerController& operator=(const MPMoviePlayerController&) = delete;

    const std::string& ContentURL() const { return m_URL; }
    // The player's view, and the view behind the picture inside it.
    UIView* View() const { return m_View.get(); }
    UIView* BackgroundView() const { return m_BackgroundView.get(); }

    int ControlStyle() const { return m_ControlStyle; }
    void SetControlStyle(int style) { m_ControlStyle = style; }
    int ScalingMode() const { return m_ScalingMode; }
    void SetScalingMode(int mode) { m_ScalingMode = mode; }
    void SetFullscreen(bool fullscreen) { m_Fullscreen = fullscreen; }
    void SetInitialPlaybackTime(double seconds) { m_InitialTime = seconds > 0 ? seconds : 0; }

    // Probes the file once; a missing or damaged file is noted, and playing
    // it finishes with an error.
    void PrepareToPlay();
    bool IsPreparedToPlay() const { return m_Prepared && m_Error.empty(); }
    void Play();
    void Pause();
    // Ends playback: the finish notification follows (reason: ended).
    void Stop();
    int PlaybackState() const { return m_State; }
    // Seconds into the movie; the movie's length once prepared (0 before).
    double CurrentPlaybackTime() const;
    double Duration() const { return m_Duration; }
    // Why the file cannot be played; empty when it can.
    const std::string& ErrorReason() const { return m_Error; }

    // The user leaves the movie through the full-screen controls (only when
    // the player shows them): the exit and finish notifications follow.
    bool StandInTapDone();

private:
    void SetState(int state);
    void Finish(int reason);
    void Post(const char* name, const NSDictionary& info);
    void CancelEnd();

    std::string m_URL;
    std::unique_ptr<UIView> m_View;
    std::unique_ptr<UIView> m_BackgroundView;
    int m_ControlStyle = MPMovieControlStyleEmbedded;
    int m_ScalingMode = MPMovieScalingModeAspectFit;
    bool m_Fullscreen = false;
    double m_InitialTime = 0;
    bool m_Prepared = false;
    std::string m_Error;
    double m_Duration = 0;
    int m_State = MPMoviePlaybackStateStopped;
    double m_Position = 0;     // seconds, when the state last changed
    double m_ClockAtPosition = 0;
    bool m_Finished = false;
    uint64_t m_EndTimer = 0;
    // Lets queued notifications see whether the player still exists.
    std::shared_ptr<MPMoviePlayerController*> m_Alive;
};
