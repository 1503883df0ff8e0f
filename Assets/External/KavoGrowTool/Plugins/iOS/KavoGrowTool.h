#pragma once
// The native plug-in's one shared object, made by the first flat function
// that needs it and kept: it opens and closes the parents' area and
// promotion web view, shows and hides the corner tiles (made on their first
// show), plays movies over the game while the engine is paused, registers
// the plug-in's fonts on its creation and reports each period of use as "App
// Closed" (timed from the activation before). Main thread.
#include <memory>
#include <string>

#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIGestureRecognizer.h"

class KZBlockingView;
class MPMoviePlayerController;

class KZWebViewController;
class KZParentsTileViewController;
class KZPromoTileViewController;

class KavoGrowTool
{
public:
    static KavoGrowTool& sharedInstance();
    ~KavoGrowTool();
    KavoGrowTool(const KavoGrowTool&) = delete;
    KavoGrowTool& operator=(const KavoGrowTool&) = delete;

    // A new screen over the key window's root view, its callbacks named with
    // the prefix; a screen still open is closed first (its scripts told).
    void openURL(const std::string& url, bool modally, const std::string& messagePrefix);
    void openURL(const std::string& url, bool modally) { openURL(url, modally, ""); }
    // Closes the open screen; nothing without one.
    void closeWebView();
    KZWebViewController* webViewController() const { return m_WebViewController.get(); }

    void showPromoTileWithURL(const std::string& url);
    void hidePromoTileAnimated(bool animated);
    void showParentsTileAnimated(bool animated);
    void hideParentsTileAnimated(bool animated);
    KZPromoTileViewController* promoTileViewController() const { return m_PromoTile.get(); }
    KZParentsTileViewController* parentsTileViewController() const { return m_ParentsTile.get(); }

    // The movie "<bundle>/Data/Raw/<name>" ("mp4" added without an
    // extension), white, fitted, without controls; a tap after its first
    // second skips it.
    void playIntroMovie(const std::string& name);
    // A movie file ("mp4" added without an extension) with full-screen
    // controls, in the colour, from the start time, fitted or filling.
    void playMovie(const std::string& path, UIColorRef backgroundColor, double startTime, bool aspectFit);
    MPMoviePlayerController* moviePlayer() const { return m_MoviePlayer.get(); }
    UITapGestureRecognizer* tapGestureRecognizer() const { return m_TapGestureRecognizer.get(); }

    void didEnterBackground();
    void didBecomeActive();

    // Tests: drops the screens and tiles at once.
    void ResetForTests();

private:
    KavoGrowTool();
    void dropViews();
    void showMoviePlayer(const std::string& path);
    void handleTap(UITapGestureRecognizer& sender);
    void didFinishPlayingMovie();
    void endMovie();

    std::shared_ptr<KZWebViewController> m_WebViewController;
    std::unique_ptr<KZPromoTileViewController> m_PromoTile;
    std::unique_ptr<KZParentsTileViewController> m_ParentsTile;
    std::unique_ptr<MPMoviePlayerController> m_MoviePlayer;
    std::unique_ptr<KZBlockingView> m_BlockingView;
    UITapGestureRecognizerRef m_TapGestureRecognizer;
    // Lets the delayed enabling of the skip tap see whether its movie is still on.
    std::shared_ptr<int> m_MovieToken;
};
