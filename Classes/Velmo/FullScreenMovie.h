#pragma once
// Full-screen movie playback over the media kit's player view controller
// (looked up at run time) with the video player, optionally covered by a view
// that ends the movie when a touch ends on it. The engine is paused while a
// full-screen movie plays.
#include <functional>
#include <memory>
#include <string>

#include "Classes/Velmo/VideoPlayer.h"
#include "Platform/UIKit/UIView.h"

// Swallows touches that begin, move or are cancelled; a touch that ends runs the block.
class CancelOnTouchView final : public UIView
{
public:
    explicit CancelOnTouchView(std::function<void()> onTouch);
    void TouchesBegan(const UITouch*, int) override {}
    void TouchesMoved(const UITouch*, int) override {}
    void TouchesCancelled(const UITouch*, int) override {}
    void TouchesEnded(const UITouch*, int) override;
    // The main view laid out: this view and its subviews take its bounds.
    void OnVelmoUpdateViewLayout();

private:
    std::function<void()> m_OnTouch;
};

// The player view controller the media kit provides.
struct AVPlayerViewController
{
    AVPlayerRef player;
    bool showsPlaybackControls = true;
    std::string videoGravity;
    UIView view{CGRect{0, 0, 0, 0}};
    bool presented = false;
};

extern const char* const AVLayerVideoGravityResizeAspect;
extern const char* const AVLayerVideoGravityResizeAspectFill;

class AVKitVideoPlayback final : public VideoPlayerDelegate
{
public:
    // Whether the media kit's player view controller class exists (looked up once).
    static bool IsSupported();
    // Tests: whether the class lookup finds it (it does by default).
    static void StandInSetClassPresent(bool present);

    // Pauses the engine and starts the movie on the next run-loop turn.
    AVKitVideoPlayback(const std::string& url, bool showControls, const char* videoGravity, bool cancelOnTouch);
    ~AVKitVideoPlayback() override;
    static AVKitVideoPlayback* Current();

    void Finish();
    void OnPlayerReady() override;
    void OnPlayerDidFinishPlayingVideo() override { Finish(); }
    void OnPlayerError(const NSError*) override { Finish(); }

    AVPlayerViewController* ViewController() const { return m_VideoViewController.get(); }
    VideoPlayer* Player() const { return m_VideoPlayer.get(); }
    CancelOnTouchView* CancelView() const { return m_CancelOnTouchView.get(); }

private:
    void ActuallyStartTheMovie(const std::string& url);

    std::unique_ptr<AVPlayerViewController> m_VideoViewController;
    std::unique_ptr<VideoPlayer> m_VideoPlayer;
    std::unique_ptr<CancelOnTouchView> m_CancelOnTouchView;
    bool m_ShowControls;
    std::string m_VideoGravity;
    bool m_CancelOnTouch;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};
