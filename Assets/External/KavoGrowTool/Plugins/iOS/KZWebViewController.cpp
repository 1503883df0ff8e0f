/*
 * Builds and runs one full-screen web page: the views are made in code on first use, the page is
 * loaded from the network or the app's bundle, and the scripts are told when the screen comes and
 * goes. Web view callbacks, the alert, the close button and the resign-active notification all
 * feed into closeWebView, which runs its work once, guarded by m_Closed. The root view has to
 * exist before a load, and the prefix has to be set after the root view is made. A modal screen
 * keeps its web view after closing, while a child screen releases it, so most methods check for
 * null.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewController.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDeviceInfo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/NSURL+QueryItems.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIColor+HTMLColors.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
const char* const kScriptObject = "KavoGrowTool";
const float kCloseSize = 44;
const float kIndicatorSize = 37;

// An address without a scheme names a file of the app's bundle (the
// configuration's "Data/Raw/parents.html"): the page is carried in the app.
std::string AddressInBundle(const std::string& url)
{
    const size_t colon = url.find(':');
    if (url.empty() || (colon != std::string::npos && colon < url.find('/')))
        return url;
    // The bundle's own path is escaped; the relative part is already an address.
    std::string address = "file://";
    for (char c : NSBundle::MainBundle().BundlePath())
    {
        static const char kHex[] = "0123456789ABCDEF";
        // A space is 0x20, so its high half gives '2' and its low half '0', making "%20". The
        // percent sign is escaped too, otherwise a folder whose name contains "%20" would be read
        // back as a space.
        if (c == ' ' || c == '%' || c == '#' || c == '?')
            address += {'%', kHex[(unsigned char)c >> 4], kHex[c & 15]};
        else
            address += c;
    }
    address += "/" + url;
    return address;
}

// The pattern must contain "%@", since replace throws when find has no match. With "Promo",
// "InvokeOn%@WebViewWillAppear" becomes "InvokeOnPromoWebViewWillAppear"; an empty prefix just
// removes the mark.
std::string Replaced(std::string pattern, const std::string& prefix)
{
    pattern.replace(pattern.find("%@"), 2, prefix);
    return pattern;
}
}

// The screen's root view places its parts whenever its size changes.
class KZWebViewController::ScreenView final : public UIView
{
public:
    ScreenView(const CGRect& frame, KZWebViewController& owner) : UIView(frame), m_Owner(owner) {}
    void LayoutSubviews() override { m_Owner.layoutViews(); }

private:
    // A plain reference is enough because the controller owns this view.
    KZWebViewController& m_Owner;
};

KZWebViewController::KZWebViewController() = default;

// Each part is checked because layout can run after the loading indicator has been removed or the
// web view released. In bounds of 320 by 480 the indicator's origin is (141.5, 221.5) and the
// close button's x is 276, with its top just below the safe area inset.
void KZWebViewController::layoutViews()
{
    const CGRect bounds = m_View->Bounds();
    if (m_WebView)
        m_WebView->SetFrame(CGRect{0, 0, bounds.width, bounds.height});
    if (m_LoadingIndicator)
        m_LoadingIndicator->SetFrame(CGRect{(bounds.width - kIndicatorSize) / 2, (bounds.height - kIndicatorSize) / 2,
                                            kIndicatorSize, kIndicatorSize});
    if (m_CloseButton)
        m_CloseButton->SetFrame(CGRect{bounds.width - kCloseSize, UIScreen::MainScreen().SafeAreaInsets().top, kCloseSize,
                                       kCloseSize});
}

// Destroying a screen that was not closed sends no disappearance message and does not run the
// deallocate block. The observer goes first because its callback captures this, and the bridge
// goes while the web view it works on still exists.
KZWebViewController::~KZWebViewController()
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    m_Bridge.reset();
    if (m_WebView)
        m_WebView->SetDelegate(nullptr);
    if (m_View)
        m_View->RemoveFromSuperview();
}

UIView* KZWebViewController::view()
{
    if (!m_View)
        viewDidLoad();
    return m_View.get();
}

void KZWebViewController::viewDidLoad()
{
    const CGRect bounds = UIScreen::MainScreen().Bounds();
    m_View = std::make_unique<ScreenView>(CGRect{0, 0, bounds.width, bounds.height}, *this);
    m_View->SetAutoresizingMask(18);
    SetView(m_View.get());
    m_WebView = std::make_unique<UIWebView>(CGRect{0, 0, 0, 0});
    m_WebView->SetAutoresizingMask(18);
    // Subviews added later lie on top, so the close button is added last to stay reachable over
    // the page and the indicator.
    m_View->AddSubview(m_WebView.get());
    m_LoadingIndicator = std::make_unique<UIActivityIndicatorView>(CGRect{0, 0, 0, 0});
    m_View->AddSubview(m_LoadingIndicator.get());
    m_CloseButton = std::make_unique<UIButton>(CGRect{0, 0, 0, 0});
    m_CloseButton->title = "Close";
    m_CloseButton->clearBackground = true;
    m_CloseButton->touchUpInside = [this] { close(); };
    m_View->AddSubview(m_CloseButton.get());
    layoutViews();

    // Making the views resets the prefix to empty, so a caller's setPrefix has to come after the
    // first view() call or it is lost.
    setPrefix("");
    SetWantsFullScreenLayout(true);
    m_WebView->dataDetectorTypes = 0;
    m_WebView->ScrollView().decelerationRate = 0.998f;
    m_LoadingIndicator->color = UIColor::ColorWithRed(74 / 255.0, 190 / 255.0, 251 / 255.0, 1.0);
    // The delegate must be set before the bridge is made: the bridge takes the role over and
    // passes calls on to the delegate it finds there.
    m_WebView->SetDelegate(this);
    if (!m_Bridge)
        m_Bridge = std::make_unique<KZWebViewBridge>(m_WebView.get(), this);
}

void KZWebViewController::setPrefix(const std::string& prefix)
{
    KZDebug::log("Setting webview callback prefix: " + prefix);
    m_Prefix = prefix;
    m_DidAppearCallback = Replaced("InvokeOn%@WebViewWillAppear", prefix);
    m_DidDisappearCallback = Replaced("InvokeOn%@WebViewDidDisappear", prefix);
}

void KZWebViewController::openURL(const std::string& url)
{
    // Makes the views if needed, since the web view is used below without a check. Call this on a
    // screen that has not closed.
    view();
    const std::string address = NSURLQueryItems::kz_URLByAddingQueryParams(
        AddressInBundle(url), {{"showHomeButton", "true"}, {"in_app", "true"}, {"lang", KZDeviceInfo::language()}});
    m_WebView->LoadRequest(address);
    if (m_LoadingIndicator)
        m_LoadingIndicator->StartAnimating();
}

void KZWebViewController::ViewWillAppear(bool)
{
    KZDebug::log("Sending a message to Velmo as KavoGrowTool." + m_DidAppearCallback + "()");
    KZVelmo::sendMessageToGameObject(kScriptObject, m_DidAppearCallback, "");
    NSNotificationCenter::DefaultCenter().AddObserver(this, UIApplicationWillResignActiveNotification,
                                                      [this](const NSNotification&) { applicationWillResignActive(); });
    // Set on each appearance, so a page that wants to survive resign-active has to ask after the
    // screen has appeared.
    m_ShouldDismissWhenPaused = true;
}

void KZWebViewController::ViewDidAppear(bool)
{
    KZDebug::log("viewDidAppear");
}

void KZWebViewController::enableScroll(bool enabled)
{
    if (!m_WebView)
        return;
    m_WebView->ScrollView().bounces = enabled;
    m_WebView->ScrollView().scrollEnabled = enabled;
}

UIColorRef KZWebViewController::backgroundColorFromWebView(UIWebView& webView)
{
    const std::string answer = webView.StringByEvaluatingJavaScriptFromString(kBackgroundScript);
    if (answer.empty())
        return UIColor::ColorWithWhite(1.0, 1.0);
    return UIColorHTMLColors::colorWithCSS(answer);
}

// The indicator serves the first load only: once that finishes or fails it is destroyed, and later
// calls do nothing.
void KZWebViewController::removeLoadingIndicator()
{
    if (!m_LoadingIndicator)
        return;
    m_LoadingIndicator->StopAnimating();
    m_LoadingIndicator->RemoveFromSuperview();
    m_LoadingIndicator.reset();
}

void KZWebViewController::WebViewDidFinishLoad(UIWebView* webView)
{
    if (m_Closed)
        return;
    KZDebug::log("Page loaded successfully");
    const UIColorRef background = backgroundColorFromWebView(*webView);
    webView->SetBackgroundColor(background);
    m_View->SetBackgroundColor(background);
    removeLoadingIndicator();
}

void KZWebViewController::WebViewDidFailLoadWithError(UIWebView*, int code, const char* localizedDescription)
{
    // A closed modal screen keeps its web view: a late answer changes nothing.
    if (m_Closed)
        return;
    const std::string description = localizedDescription != nullptr ? localizedDescription : "";
    // A page the app carries (a file URL into its bundle) that will not load
    // is named even without the debug log; network pages fail as they may.
    const std::string& url = m_WebView != nullptr ? m_WebView->RequestedURL() : description;
    if (url.compare(0, 7, "file://") == 0)
    {
        const std::string path = url.substr(7, url.find_first_of("?#", 7) - 7);
        if (code == kUIWebViewErrorFileDoesNotExist)
            ReportMissingBundleFileOnce(path);
        else
            ReportUnusableBundleFileOnce(path, "the page \"" + path + "\" cannot be shown: " + description);
    }
    KZDebug::log("Could not load the web page");
    KZDebug::log("Reason: " + description + " (" + std::to_string(code) + ")");
    // Set before the cancelled check, so a cancelled load also makes the disappearance message
    // carry "error", although it shows no alert and leaves the screen open.
    m_ErrorWhenLoading = true;
    removeLoadingIndicator();
    if (code == kUIWebViewErrorCancelled)
        return;
    m_Alert = std::make_unique<UIAlertView>("Oh no!", description, this, "OK");
    m_Alert->Show();
}

// The alert has a single button, so the index is not needed: dismissing it closes the screen.
void KZWebViewController::AlertViewDidDismissWithButtonIndex(UIAlertView*, int)
{
    closeWebView();
}

bool KZWebViewController::WebViewShouldStartLoad(UIWebView*, const std::string& url, int navigationType)
{
    // Only tapped links are examined; the page's first load and navigations of other kinds go
    // through.
    if (navigationType != UIWebViewNavigationTypeLinkClicked)
        return true;
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (scheme == "http" || scheme == "https")
        return true;
    // Sent before closing, so the scripts receive the link ahead of the disappearance message. A
    // tapped "mailto:" link, for example, ends up here.
    KZVelmo::sendMessageToGameObject(kScriptObject, "OnWebViewCustomLink", url);
    closeWebView();
    return false;
}

void KZWebViewController::applicationWillResignActive()
{
    if (m_ShouldDismissWhenPaused)
        closeWebView();
}

void KZWebViewController::closeWebView()
{
    if (m_Closed)
        return;
    // Set before any teardown, so a callback or second close arriving during the steps below finds
    // the screen already closed.
    m_Closed = true;
    NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    if (m_IsModal)
    {
        if (m_WebView)
            m_WebView->RemoveFromSuperview();
        DismissViewController(true);
    }
    else
    {
        // The bridge goes before the web view is released, because it holds a plain pointer to
        // that view.
        m_Bridge.reset();
        if (m_View)
            m_View->RemoveFromSuperview();
        if (m_WebView)
        {
            m_WebView->LoadHTMLString("", nullptr);
            m_WebView->StopLoading();
            m_WebView->SetDelegate(nullptr);
            m_WebView->RemoveFromSuperview();
            m_WebView.reset();
        }
        RemoveFromParentViewController();
    }
    KZDebug::log("Sending a message to Velmo as KavoGrowTool." + m_DidDisappearCallback + "()");
    KZVelmo::sendMessageToGameObject(kScriptObject, m_DidDisappearCallback, m_ErrorWhenLoading ? "error" : "");
    if (!m_DeallocateBlock)
    {
        KZDebug::log("Deallocate block was nil");
        return;
    }
    KZDebug::log("Running deallocateBlock");
    // The block may drop this screen: it runs from a copy, after the field is cleared.
    const std::function<void()> block = std::move(m_DeallocateBlock);
    m_DeallocateBlock = nullptr;
    block();
}
