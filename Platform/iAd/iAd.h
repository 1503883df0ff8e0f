#pragma once
// Stand-in of the host's ad framework. No ad network exists here: banners and
// full-screen ads stay empty until a test delivers load, failure and action
// events through their delegates.
#include <functional>
#include <memory>

#include "Platform/UIKit/UIView.h"

class ADBannerView;
class ADInterstitialAd;

class ADBannerViewDelegate
{
public:
    virtual ~ADBannerViewDelegate() = default;
    virtual bool BannerViewActionShouldBegin(ADBannerView*, bool willLeaveApplication) = 0;
    virtual void BannerViewActionDidFinish(ADBannerView*) = 0;
    virtual void BannerViewDidLoadAd(ADBannerView*) = 0;
    virtual void BannerViewDidFailToReceiveAd(ADBannerView*, const char* errorDescription) = 0;
};

// Type 0: the ordinary banner (320 x 50 points, the parent's width when wider
// would not fit); type 1: the medium rectangle (300 x 250).
class ADBannerView : public UIView
{
public:
    explicit ADBannerView(int adType);
    int AdType() const { return m_AdType; }
    ADBannerViewDelegate* Delegate() const { return m_Delegate; }
    void SetDelegate(ADBannerViewDelegate* delegate) { m_Delegate = delegate; }
    CGSize SizeThatFits(CGSize size) const;
    CGRect Center() const; // x, y of the centre (width and height 0)
    void SetCenter(float x, float y);
    void LayoutSubviews() override;

private:
    int m_AdType;
    ADBannerViewDelegate* m_Delegate = nullptr;
    int m_LayoutRequests = 0;
};

class ADInterstitialAdDelegate
{
public:
    virtual ~ADInterstitialAdDelegate() = default;
    virtual bool InterstitialAdActionShouldBegin(ADInterstitialAd*, bool willLeaveApplication) = 0;
    virtual void InterstitialAdDidFail(ADInterstitialAd*, const char* errorDescription) = 0;
    virtual void InterstitialAdDidLoad(ADInterstitialAd*) = 0;
    virtual void InterstitialAdDidUnload(ADInterstitialAd*) = 0;
    virtual void InterstitialAdActionDidFinish(ADInterstitialAd*) = 0;
};

class ADInterstitialAd
{
public:
    ADInterstitialAd();
    ~ADInterstitialAd();
    ADInterstitialAdDelegate* Delegate() const { return m_Delegate; }
    void SetDelegate(ADInterstitialAdDelegate* delegate) { m_Delegate = delegate; }
    // Presents the ad from a view controller; false when none is loaded.
    bool PresentFromViewController(UIViewController* controller);
    bool IsPresented() const { return m_Presented; }
    // Ads made since the process started (tests count reloads).
    static int CreatedCount();

private:
    ADInterstitialAdDelegate* m_Delegate = nullptr;
    bool m_Loaded = false;
    bool m_Presented = false;
};

// The search-ads attribution client. The framework here has none: the class
// is absent (SharedClient answers null) until a test installs one. Its answer
// may come on any thread.
struct PlatformObject;
struct ADClientError
{
    int code; // 0 try again later, 1 ad tracking limited, others
};
class ADClient
{
public:
    // details: the attribution dictionary; error: null on success. Either
    // may be answered on another thread.
    typedef std::function<void(std::shared_ptr<const PlatformObject> details, const ADClientError* error)> AttributionHandler;

    virtual ~ADClient();
    // Null when the class does not exist at run time (the default).
    static ADClient* SharedClient();
    // Installs the shared client (not owned); null removes it.
    static void SetSharedClient(ADClient* client);
    // Whether the client answers the attribution request (older systems lack it).
    virtual bool RespondsToRequestAttributionDetails() const { return true; }
    virtual void RequestAttributionDetails(AttributionHandler handler) = 0;
};
