#pragma once
// The full-screen web view of the parents' area and promotion pages: loads
// the page with "showHomeButton", "in_app" and "lang" added to its query,
// tells the script object "KavoGrowTool" when it appears
// ("InvokeOn<prefix>WebViewWillAppear") and when it has gone
// ("InvokeOn<prefix>WebViewDidDisappear", "error" after a failed load),
// alerts on load failures, sends tapped links of other schemes to the
// scripts ("OnWebViewCustomLink") and closes on resign-active unless the page
// asked to stay. Its views (web view, loading indicator, close control) are
// made in code. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewBridge.h"
#include "Platform/UIKit/UIAlertView.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIWebView.h"

class KZWebViewController final : public UIViewController,
                                  public KZWebViewBridgeDelegate,
                                  public UIWebViewDelegate,
                                  public UIAlertViewDelegate
{
public:
    // The script that reads the page's background colour.
    static constexpr const char* kBackgroundScript =
        "function gc() { var c = document.getElementById('container-wrap'); if (!c) return null; var s = "
        "window.getComputedStyle(c); return s.backgroundColor; } gc();";

    KZWebViewController();
    ~KZWebViewController() override;
    KZWebViewController(const KZWebViewController&) = delete;
    KZWebViewController& operator=(const KZWebViewController&) = delete;

    // The screen's root view, made (with the screen set-up) on first call.
    UIView* view();

    void setPrefix(const std::string& prefix);
    const std::string& webViewDidAppearCallback() const { return m_DidAppearCallback; }
    const std::string& webViewDidDisappearCallback() const { return m_DidDisappearCallback; }
    bool isModal() const { return m_IsModal; }
    void setIsModal(bool modal) { m_IsModal = modal; }
    bool errorWhenLoading() const { return m_ErrorWhenLoading; }
    // Runs once, when the screen closes.
    void setDeallocateBlock(std::function<void()> block) { m_DeallocateBlock = std::move(block); }
    bool shouldDismissWebViewWhenPaused() const override { return m_ShouldDismissWhenPaused; }
    // The promotion page is reached without the gate: its links out pass it.
    bool outsideLinksNeedGate() const override { return m_Prefix == "Promo"; }
    void setShouldDismissWebViewWhenPaused(bool dismiss) override { m_ShouldDismissWhenPaused = dismiss; }

    void openURL(const std::string& url);
    // Tears the screen down, tells the scripts and runs the deallocate block;
    // a screen that has closed stays closed (a second call does nothing).
    void closeWebView() override;
    bool isClosed() const { return m_Closed; }
    void close() { closeWebView(); }
    void enableScroll(bool enabled) override;
    // The page's "container-wrap" colour: white when the page answers
    // nothing, none when the answer is no CSS colour.
    UIColorRef backgroundColorFromWebView(UIWebView& webView);
    void removeLoadingIndicator();
    void applicationWillResignActive();

    void ViewWillAppear(bool animated) override;
    void ViewDidAppear(bool animated) override;

    bool WebViewShouldStartLoad(UIWebView* webView, const std::string& url, int navigationType) override;
    void WebViewDidFinishLoad(UIWebView* webView) override;
    void WebViewDidFailLoadWithError(UIWebView* webView, int code, const char* localizedDescription) override;
    void AlertViewDidDismissWithButtonIndex(UIAlertView* alertView, int buttonIndex) override;

    UIWebView* webView() const { return m_WebView.get(); }
    UIActivityIndicatorView* loadingIndicator() const { return m_LoadingIndicator.get(); }
    UIButton* closeButton() const { return m_CloseButton.get(); }
    UIAlertView* alert() const { return m_Alert.get(); }
    KZWebViewBridge* bridge() const { return m_Bridge.get(); }

private:
    class ScreenView;
    void viewDidLoad();
    void layoutViews();

    std::unique_ptr<UIView> m_View;
    std::unique_ptr<UIWebView> m_WebView;
    std::unique_ptr<UIActivityIndicatorView> m_LoadingIndicator;
    std::unique_ptr<UIButton> m_CloseButton;
    std::unique_ptr<KZWebViewBridge> m_Bridge;
    std::unique_ptr<UIAlertView> m_Alert;
    std::function<void()> m_DeallocateBlock;
    std::string m_DidAppearCallback, m_DidDisappearCallback;
    std::string m_Prefix;
    bool m_IsModal = false;
    bool m_ErrorWhenLoading = false;
    bool m_ShouldDismissWhenPaused = false;
    bool m_Closed = false;
};
