/*
 * Keeps banners, full-screen ads and the shared attribution client as plain state, with nothing
 * drawn or requested here. Banner geometry is derived from the view's frame, and presenting an ad
 * only sets a flag.
 */
#include "Platform/iAd/iAd.h"

#include <atomic>

namespace
{
int gInterstitialsCreated = 0;
}

ADBannerView::ADBannerView(int adType) : UIView(CGRect{0, 0, 0, 0}), m_AdType(adType) {}

// Type 1 ignores the offered size. Other types take the offered width up to 320: 280 gives 280 x
// 50.
CGSize ADBannerView::SizeThatFits(CGSize size) const
{
    if (m_AdType == 1)
        return CGSize{300, 250};
    return CGSize{size.width < 320 ? size.width : 320, 50};
}

CGRect ADBannerView::Center() const
{
    const CGRect frame = Frame();
    return CGRect{frame.x + frame.width / 2, frame.y + frame.height / 2, 0, 0};
}

// Moves the origin and keeps the size: centring a 300 x 250 frame on (160, 145) puts it at (10,
// 20).
void ADBannerView::SetCenter(float x, float y)
{
    CGRect frame = Frame();
    frame.x = x - frame.width / 2;
    frame.y = y - frame.height / 2;
    SetFrame(frame);
}

void ADBannerView::LayoutSubviews()
{
    ++m_LayoutRequests;
    UIView::LayoutSubviews();
}

ADInterstitialAd::ADInterstitialAd()
{
    ++gInterstitialsCreated;
}

ADInterstitialAd::~ADInterstitialAd() = default;

bool ADInterstitialAd::PresentFromViewController(UIViewController* controller)
{
    if (!m_Loaded || controller == nullptr)
        return false;
    m_Presented = true;
    return true;
}

int ADInterstitialAd::CreatedCount()
{
    return gInterstitialsCreated;
}

namespace
{
std::atomic<ADClient*> g_SharedADClient{nullptr};
}

ADClient::~ADClient() = default;

ADClient* ADClient::SharedClient()
{
    return g_SharedADClient.load();
}

void ADClient::SetSharedClient(ADClient* client)
{
    g_SharedADClient.store(client);
}
