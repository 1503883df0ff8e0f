#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZFonts.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTileViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZWebViewController.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
const char* const kAppClosed = "App Closed";

UIViewController* RootViewController()
{
    UIWindow* window = UIApplication::SharedApplication().KeyWindow();
    return window != nullptr ? window->RootViewController() : nullptr;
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
    UIViewController* root = RootViewController();
    UIView* rootView = root != nullptr ? root->View() : nullptr;
    if (rootView != nullptr)
        screen->view()->SetFrame(rootView->Bounds());
    else
        screen->view();
    screen->setIsModal(modally);
    screen->setPrefix(messagePrefix);
    KZWebViewController* raw = screen.get();
    screen->setDeallocateBlock([this, raw] {
        KZDebug::log("Deallocating webview controller from KavoGrowTool");
        if (m_WebViewController.get() != raw)
            return;
        // The screen is still on the stack that closed it: it goes on the next turn.
        std::shared_ptr<KZWebViewController> closed = std::move(m_WebViewController);
        UIApplication::SharedApplication().PostToMainThread([closed] {});
    });
    screen->openURL(url);
    KZDebug::log(std::string("Is modal? ") + (modally ? "YES" : "NO"));
    if (root == nullptr || rootView == nullptr)
    {
        KZDebug::log("No root view controller to show the web view on");
        return;
    }
    if (modally)
        root->PresentViewController(screen.get(), false);
    else
    {
        root->AddChildViewController(screen.get());
        screen->ViewWillAppear(false);
        rootView->AddSubview(screen->view());
        screen->DidMoveToParentViewController(root);
        screen->ViewDidAppear(false);
    }
}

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

void KavoGrowTool::didEnterBackground()
{
    KZMixpanel::trackEvent(kAppClosed);
}

void KavoGrowTool::didBecomeActive()
{
    KZMixpanel::timeEvent(kAppClosed);
}

void KavoGrowTool::ResetForTests()
{
    dropViews();
}

void KavoGrowTool::dropViews()
{
    m_WebViewController.reset();
    m_PromoTile.reset();
    m_ParentsTile.reset();
}
