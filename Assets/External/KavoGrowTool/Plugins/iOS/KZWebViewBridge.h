#pragma once
// The parents' area page's handlers on the web view's script bridge: loads
// and outside opens, analytics events, the page's preferences (Base64 of a
// compact JSON object in the user defaults under
// "kavoGrowToolWebClientPreferences"), scrolling, staying open on
// resign-active, and actions ("closeAction", "linkAction", "eventAction",
// "storeAction", "videoAction"). Main thread.
#include <memory>
#include <string>

#include "Platform/UIKit/PlatformObject.h"
#include "Platform/WebViewBridge/WebViewBridge.h"

class UIWebView;

// What the page may ask of its screen.
class KZWebViewBridgeDelegate
{
public:
    virtual ~KZWebViewBridgeDelegate() = default;
    virtual void enableScroll(bool enabled) = 0;
    virtual void closeWebView() = 0;
    virtual bool shouldDismissWebViewWhenPaused() const = 0;
    virtual void setShouldDismissWebViewWhenPaused(bool dismiss) = 0;
    // Whether links out of the app must pass the birth-year gate first (a
    // page the child reaches without it, like the promotion page).
    virtual bool outsideLinksNeedGate() const { return false; }
};

class KZWebViewBridge
{
public:
    static constexpr const char* kPreferencesKey = "kavoGrowToolWebClientPreferences";
    enum ActionType
    {
        kCloseAction = 0,
        kEventAction = 1,
        kLinkAction = 2,
        kStoreAction = 3,
        kVideoAction = 4,
        kUnknownAction = 5,
        kNoAction = 6,
    };

    // Takes the web view's delegate role over, passing its calls on to the
    // delegate the view had (the screen). The delegate must outlive the bridge.
    KZWebViewBridge(UIWebView* webView, KZWebViewBridgeDelegate* delegate);
    ~KZWebViewBridge();
    KZWebViewBridge(const KZWebViewBridge&) = delete;
    KZWebViewBridge& operator=(const KZWebViewBridge&) = delete;

    void registerHandlersWithWebView(UIWebView* webView);
    WebViewBridge& bridge() { return *m_Bridge; }

    // The stored preferences as JSON text; empty when none or unreadable.
    static std::string getPreferences();
    // Merges the action's "save_to_preferences" object over the stored one.
    static void saveWebClientPreferences(const PlatformObject& action);
    static bool JSONObjectHasKey(const PlatformObject& object, const char* key);
    static int getActionType(const PlatformObject& action);

    void closeAction(const PlatformObject& action);
    static void eventAction(const PlatformObject& action);
    void urlExternalAction(const PlatformObject& action);
    void openStoreAction(const PlatformObject& action);
    static void videoAction(const PlatformObject& action);
    // Opens outside the app; "file", "javascript" and "data" addresses are
    // refused. Behind the birth-year gate when the screen asks for it: a
    // refusal opens nothing.
    void openExternalUrl(const std::string& url);

private:
    UIWebView* m_WebView;
    KZWebViewBridgeDelegate* m_Delegate;
    std::unique_ptr<WebViewBridge> m_Bridge;
};

// Base64, standard alphabet, no line breaks. Decoding answers false for a
// text that is no Base64.
namespace KZBase64
{
std::string encode(const std::string& bytes);
bool decode(const std::string& text, std::string& bytes);
}
