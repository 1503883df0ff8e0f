/*
 * Shows banner and full-screen ads over the player's view and pauses the player while an ad covers
 * it. The banner is placed by a centre point computed from a layout code, and is put away by
 * moving it below its parent. The full-screen ad is held by one object that loads, presents and
 * replaces it as its delegate calls arrive. Both classes listen to view controller notifications
 * and must detach from them and from their ad before they go.
 */
#include "Classes/UI/AdBanner.h"

#include <cstdio>

#include "Classes/TouchInput.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/UIApplication.h"

VelmoADBanner::VelmoADBanner(UIView* parent, int layout, int adType) : m_BannerLayout(layout)
{
    ObserveViewControllerNotifications(this);
    m_View = std::make_unique<ADBannerView>(adType);
    m_View->SetContentScaleFactor(UIScreen::MainScreen().Scale());
    m_View->SetBounds(parent->Bounds());
    m_View->SetAutoresizingMask(18);
    m_View->SetDelegate(this);
    // Set before the first layout, so the new banner starts below the parent's bottom edge until
    // ShowBanner(true).
    m_ShowingBanner = false;
    // The layout reads the parent's bounds and does nothing for a view without a superview, so the
    // view is added first.
    parent->AddSubview(m_View.get());
    LayoutBannerImpl();
    VelmoSetViewTouchMode(m_View.get(), 1);
}

VelmoADBanner::~VelmoADBanner()
{
    // Notifications, touch mode and delegate are detached while the view still exists, since it
    // outlives this object and must not call back into it.
    StopObservingViewControllerNotifications(this);
    VelmoClearViewTouchMode(m_View.get());
    m_View->SetDelegate(nullptr);
    // The removal runs on the main thread's next turn; the view lives until then.
    ADBannerView* view = m_View.release();
    UIApplication::SharedApplication().PerformNextTurn([view] {
        view->RemoveFromSuperview();
        delete view;
    });
}

// Returns the banner's centre, not its left edge. For ad type 1, bits 2 and 3 of the layout choose
// left, right, middle or the user's centre: layout 6 gives 1, so a 320 wide banner in a 400 wide
// parent is centred at 240. Other types are always centred.
float VelmoADBanner::LayoutX(int layout, int adType, CGPoint userCenter, CGSize parent, CGSize banner)
{
    if (adType != 1)
        return parent.width / 2;
    if (layout == -1)
        return static_cast<float>(userCenter.x);
    switch ((layout >> 2) & 3)
    {
        case 0: return banner.width / 2;
        case 1: return parent.width - banner.width / 2;
        case 2: return parent.width / 2;
        default: return static_cast<float>(userCenter.x);
    }
}

float VelmoADBanner::LayoutY(int layout, int adType, CGPoint userCenter, CGSize parent, CGSize banner, bool showing)
{
    // A hidden banner's centre lies a full banner height below the parent: 850 for a 50 high
    // banner in an 800 high parent, which puts its top at 825.
    if (!showing)
        return parent.height + banner.height;
    if (layout == -1)
        return static_cast<float>(userCenter.y);
    // Ad type 1 uses two bits, so layout 6 gives 2, the middle. Other types use one bit and can
    // only be at the top or bottom.
    const int vertical = adType == 1 ? (layout & 3) : (layout & 1);
    switch (vertical)
    {
        case 0: return banner.height / 2;
        case 1: return parent.height - banner.height / 2;
        case 2: return parent.height / 2;
        default: return static_cast<float>(userCenter.y);
    }
}

void VelmoADBanner::LayoutBannerImpl()
{
    UIView* parent = m_View->Superview();
    if (parent == nullptr)
        return;
    const CGRect parentBounds = parent->Bounds();
    const CGRect bannerBounds = m_View->Bounds();
    const CGSize parentSize = {parentBounds.width, parentBounds.height};
    const CGSize bannerSize = {bannerBounds.width, bannerBounds.height};
    const float x = LayoutX(m_BannerLayout, m_View->AdType(), m_UserLayoutCenter, parentSize, bannerSize);
    const float y = LayoutY(m_BannerLayout, m_View->AdType(), m_UserLayoutCenter, parentSize, bannerSize, m_ShowingBanner);
    const CGSize fitted = m_View->SizeThatFits(parentSize);
    // Turns the centre into a frame: centre (200, 775) with a fitted size of 320 by 50 gives the
    // origin (40, 750).
    m_View->SetFrame(CGRect{x - fitted.width / 2, y - fitted.height / 2, fitted.width, fitted.height});
    parent->LayoutIfNeeded();
    m_View->LayoutIfNeeded();
}

void VelmoADBanner::LayoutBanner(int layout)
{
    m_BannerLayout = layout;
    LayoutBannerImpl();
}

void VelmoADBanner::PositionForUserLayout(CGPoint center)
{
    m_UserLayoutCenter = center;
    LayoutBannerImpl();
}

void VelmoADBanner::ShowBanner(bool show)
{
    // Unhidden even when show is false, because the layout puts the banner away by position.
    m_View->SetHidden(false);
    m_ShowingBanner = show;
    LayoutBannerImpl();
}

void VelmoADBanner::InterfaceWillChangeOrientation()
{
    // Hidden only for the rotation; m_ShowingBanner keeps the wanted state for when it ends.
    m_View->SetHidden(true);
}

void VelmoADBanner::InterfaceDidChangeOrientation()
{
    if (m_ShowingBanner)
        m_View->SetHidden(false);
    // Runs for a put-away banner too, as its place below the edge depends on the parent's new
    // height.
    LayoutBannerImpl();
}

bool VelmoADBanner::BannerViewActionShouldBegin(ADBannerView*, bool willLeaveApplication)
{
    // An action that leaves the application does not pause the player here.
    if (!willLeaveApplication)
        VelmoPause(1);
    return true;
}

void VelmoADBanner::BannerViewActionDidFinish(ADBannerView*)
{
    VelmoPause(0);
    VelmoBannerActionFinished();
}

void VelmoADBanner::BannerViewDidLoadAd(ADBannerView*)
{
    VelmoBannerDidLoad();
}

void VelmoADBanner::BannerViewDidFailToReceiveAd(ADBannerView*, const char* errorDescription)
{
    std::printf("ADBannerView error: %s\n", errorDescription != nullptr ? errorDescription : "");
    // Cleared before the layout, which then moves the failed banner out of sight.
    m_ShowingBanner = false;
    VelmoBannerDidFail();
    LayoutBannerImpl();
}

// --- Full-screen ads

VelmoInterstitialAd::VelmoInterstitialAd(UIViewController* presentController, bool autoReload)
    : m_PresentController(presentController), m_AutoReload(autoReload)
{
    LoadAD();
}

VelmoInterstitialAd::~VelmoInterstitialAd()
{
    *m_Alive = false;
    StopObservingViewControllerNotifications(this);
    UnloadAD();
}

void VelmoInterstitialAd::LoadAD()
{
    m_Interstitial = std::make_unique<ADInterstitialAd>();
    m_Interstitial->SetDelegate(this);
}

void VelmoInterstitialAd::UnloadAD()
{
    // The delegate goes first, so the ad cannot call into this object while it is being destroyed.
    if (m_Interstitial)
        m_Interstitial->SetDelegate(nullptr);
    m_Interstitial.reset();
}

void VelmoInterstitialAd::ReloadAD()
{
    UnloadAD();
    LoadAD();
}

// Drops the used ad and loads another only with auto reload. Otherwise none is held, which is why
// Show checks for one. ReloadAD, used after a failure, loads regardless.
void VelmoInterstitialAd::OnReload()
{
    UnloadAD();
    if (m_AutoReload)
        LoadAD();
}

void VelmoInterstitialAd::Show()
{
    // Observed only from here until the presenting view is about to appear again; in between, its
    // disappearing pauses the player.
    ObserveViewControllerNotifications(this);
    m_DidShowAd = true;
    if (m_Interstitial)
        m_Interstitial->PresentFromViewController(m_PresentController);
}

void VelmoInterstitialAd::ViewDidDisappear()
{
    VelmoPause(1);
}

void VelmoInterstitialAd::ViewWillAppear()
{
    VelmoPause(0);
    StopObservingViewControllerNotifications(this);
}

bool VelmoInterstitialAd::InterstitialAdActionShouldBegin(ADInterstitialAd*, bool)
{
    VelmoInterstitialActionBegins();
    return true;
}

void VelmoInterstitialAd::InterstitialAdDidFail(ADInterstitialAd*, const char* errorDescription)
{
    std::printf("ADInterstitialAd error: %s\n", errorDescription != nullptr ? errorDescription : "");
    ReloadAD();
}

void VelmoInterstitialAd::InterstitialAdDidLoad(ADInterstitialAd*)
{
    VelmoInterstitialDidLoad();
}

void VelmoInterstitialAd::InterstitialAdDidUnload(ADInterstitialAd*)
{
    OnReload();
}

void VelmoInterstitialAd::InterstitialAdActionDidFinish(ADInterstitialAd*)
{
    if (m_DidShowAd)
        m_DidShowAd = false;
    // The reload waits for the next turn, after this callback has returned. This object may be
    // deleted by then, so the task holds its own copy of the alive flag, which the destructor
    // clears, and reads that before touching any member.
    UIApplication::SharedApplication().PerformNextTurn([this, alive = m_Alive] {
        if (*alive)
            OnReload();
    });
}

void VelmoReleaseBanner(VelmoADBanner* banner)
{
    // Null is allowed. The banner's view itself is removed and deleted a turn later.
    delete banner;
}

void VelmoReleaseInterstitial(VelmoInterstitialAd* interstitial)
{
    delete interstitial;
}
