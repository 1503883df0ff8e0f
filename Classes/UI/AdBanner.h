#pragma once
// The shell's ad wrappers: a banner placed in a parent view by a layout code
// and kept placed across rotations, and a full-screen ad presented from a view
// controller that loads the next one. Their events reach the scripts through
// the engine's pending platform events.
#include <memory>

#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include "Platform/iAd/iAd.h"

class VelmoADBanner final : public ADBannerViewDelegate, public ViewControllerNotificationObserver
{
public:
    VelmoADBanner(UIView* parent, int layout, int adType = 0);
    ~VelmoADBanner() override;

    ADBannerView* View() const { return m_View.get(); }
    bool AdVisible() const { return m_ShowingBanner; }
    void LayoutBanner(int layout);
    void PositionForUserLayout(CGPoint center);
    void ShowBanner(bool show);

    // Centre of the banner for a layout code, ad type, parent and banner sizes.
    static float LayoutX(int layout, int adType, CGPoint userCenter, CGSize parent, CGSize banner);
    static float LayoutY(int layout, int adType, CGPoint userCenter, CGSize parent, CGSize banner, bool showing);

    void InterfaceWillChangeOrientation() override;
    void InterfaceDidChangeOrientation() override;
    bool BannerViewActionShouldBegin(ADBannerView*, bool willLeaveApplication) override;
    void BannerViewActionDidFinish(ADBannerView*) override;
    void BannerViewDidLoadAd(ADBannerView*) override;
    void BannerViewDidFailToReceiveAd(ADBannerView*, const char* errorDescription) override;

private:
    void LayoutBannerImpl();

    std::unique_ptr<ADBannerView> m_View;
    CGPoint m_UserLayoutCenter = {0, 0};
    int m_BannerLayout;
    bool m_ShowingBanner = false;
};

class VelmoInterstitialAd final : public ADInterstitialAdDelegate, public ViewControllerNotificationObserver
{
public:
    VelmoInterstitialAd(UIViewController* presentController, bool autoReload);
    ~VelmoInterstitialAd() override;

    ADInterstitialAd* Interstitial() const { return m_Interstitial.get(); }
    void ReloadAD();
    void Show();
    void ViewDidDisappear() override;
    void ViewWillAppear() override;

    bool InterstitialAdActionShouldBegin(ADInterstitialAd*, bool willLeaveApplication) override;
    void InterstitialAdDidFail(ADInterstitialAd*, const char* errorDescription) override;
    void InterstitialAdDidLoad(ADInterstitialAd*) override;
    void InterstitialAdDidUnload(ADInterstitialAd*) override;
    void InterstitialAdActionDidFinish(ADInterstitialAd*) override;

private:
    void LoadAD();
    void UnloadAD();
    void OnReload();

    std::unique_ptr<ADInterstitialAd> m_Interstitial;
    UIViewController* m_PresentController;
    bool m_AutoReload;
    bool m_DidShowAd = false;
    // Cleared when the wrapper goes: a reload posted for the next turn then does nothing.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// Engine-to-shell: the script side gives up its wrapper.
void VelmoReleaseBanner(VelmoADBanner* banner);
void VelmoReleaseInterstitial(VelmoInterstitialAd* interstitial); // null does nothing
