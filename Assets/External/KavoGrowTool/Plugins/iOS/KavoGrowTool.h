#pragma once
// The native plug-in's one shared object, made by the first flat function
// that needs it and kept: it opens and closes the parents' area and
// promotion web view, shows and hides the corner tiles (made on their first
// show), registers the plug-in's fonts on its creation and reports each
// period of use as "App Closed" (timed from the activation before). Main
// thread.
#include <memory>
#include <string>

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

    void didEnterBackground();
    void didBecomeActive();

    // Tests: drops the screens and tiles at once.
    void ResetForTests();

private:
    KavoGrowTool();
    void dropViews();

    std::shared_ptr<KZWebViewController> m_WebViewController;
    std::unique_ptr<KZPromoTileViewController> m_PromoTile;
    std::unique_ptr<KZParentsTileViewController> m_ParentsTile;
};
