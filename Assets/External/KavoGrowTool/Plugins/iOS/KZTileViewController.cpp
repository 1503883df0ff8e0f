/*
 * Places button tiles in the corners of the game's view, shows and hides them with short
 * animations and turns a tap into a message for the scripts. A factory makes the tile hidden and
 * hands it to the root controller; the anchor for its corner is worked out on that move, and the
 * show methods place the frame by it. Showing and hiding first remove running animations, and a
 * hide's finish block acts only when its animation ran to the end, so an interrupted hide cannot
 * take away a tile shown again.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTileViewController.h"

#include <cstdio>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIImage+Bundle.h"
#include "Platform/ImageCache/ImageCache.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
const double kTileAnimationSeconds = 0.2;
const float kParentsTilePaddingWidth = 30.0f;
const float kParentsTilePaddingHeight = 20.0f;
// The status bar's height while it shows.
const float kStatusBarHeight = 20.0f;

// Four %g numbers of at most 13 characters and 12 of punctuation come to 64, so 96 bytes are
// enough.
std::string FrameText(const CGRect& r)
{
    char text[96];
    std::snprintf(text, sizeof(text), "{{%g, %g}, {%g, %g}}", r.x, r.y, r.width, r.height);
    return text;
}
}

// The button stretches with the view.
class KZTileViewController::TileView : public UIView
{
public:
    explicit TileView(UIButton& button) : UIView(CGRect{0, 0, 0, 0}), m_Button(button) {}
    // The show methods set only the tile view's frame and rely on this to size the button.
    void LayoutSubviews() override
    {
        const CGRect bounds = Bounds();
        m_Button.SetFrame(CGRect{0, 0, bounds.width, bounds.height});
    }

private:
    UIButton& m_Button;
};

// The tile starts both hidden and deaf to touches; a show has to undo the two together.
KZTileViewController::KZTileViewController(int alignment, std::string callback)
    : m_Callback(std::move(callback)), m_Alignment(alignment), m_Button(std::make_shared<UIButton>(CGRect{0, 0, 0, 0}))
{
    m_View = std::make_unique<TileView>(*m_Button);
    m_View->SetHidden(true);
    m_Button->clearBackground = true;
    m_Button->SetAutoresizingMask(18);
    m_Button->SetUserInteractionEnabled(false);
    m_Button->touchUpInside = [this] { buttonTapped(); };
    m_View->AddSubview(m_Button.get());
    SetView(m_View.get());
}

KZTileViewController::~KZTileViewController()
{
    // The tap closure holds a plain pointer to this tile while the button is shared, so the
    // closure must go before the tile does.
    m_Button->touchUpInside = nullptr;
}

void KZTileViewController::setupTileViewController(KZTileViewController& tile)
{
    UIWindow* window = UIApplication::SharedApplication().KeyWindow();
    UIViewController* root = window != nullptr ? window->RootViewController() : nullptr;
    if (root == nullptr || root->View() == nullptr)
        return;
    // UIKit's order for adopting a child: controller first, then its view, then the did-move call.
    // The root gets a plain pointer; the factory's caller owns the tile.
    root->AddChildViewController(&tile);
    root->View()->AddSubview(tile.View());
    tile.DidMoveToParentViewController(root);
}

std::unique_ptr<KZParentsTileViewController> KZTileViewController::createParentsTile()
{
    auto tile = std::make_unique<KZParentsTileViewController>();
    setupTileViewController(*tile);
    return tile;
}

std::unique_ptr<KZPromoTileViewController> KZTileViewController::createPromoTile()
{
    auto tile = std::make_unique<KZPromoTileViewController>();
    setupTileViewController(*tile);
    return tile;
}

void KZTileViewController::buttonTapped()
{
    KZVelmo::sendMessageToGameObject("KavoGrowTool", m_Callback, "");
}

CGSize KZTileViewController::applicationSize()
{
    // The stand-in is a current system: sizes follow the interface's turn.
    const CGRect screen = UIScreen::MainScreen().Bounds();
    // A 1024 x 768 screen gives 1024 x 748 with the bar showing and the full 768 without it.
    const float bar = UIApplication::SharedApplication().IsStatusBarHidden() ? 0.0f : kStatusBarHeight;
    return CGSize{screen.width, screen.height - bar};
}

// The only place the anchor is set, so it reflects the screen, status bar and insets at the time
// of this call. An alignment outside the four leaves it as it was, at first 0, 0.
void KZTileViewController::WillMoveToParentViewController(UIViewController* parent)
{
    const UIEdgeInsets insets = parent != nullptr && parent->View() != nullptr ? parent->View()->SafeAreaInsets()
                                                                                : UIEdgeInsets{0, 0, 0, 0};
    const CGSize size = applicationSize();
    switch (m_Alignment)
    {
        case kTopLeft: m_Anchor = CGPoint{insets.left, insets.top}; break;
        case kTopRight: m_Anchor = CGPoint{size.width - insets.right, insets.top}; break;
        case kBottomLeft: m_Anchor = CGPoint{0, size.height}; break;
        case kBottomRight: m_Anchor = CGPoint{size.width, size.height}; break;
        default: break;
    }
}

void KZParentsTileViewController::showParents(bool)
{
    const UIImageRef picture = UIImageBundle::bundleImageNamed("for_parents_button");
    // A missing picture counts as 0 x 0, so a 30 x 20 tile still shows; a 100 x 40 picture gives
    // 130 x 60.
    const CGSize size = picture ? picture->Size() : CGSize{0, 0};
    tileView()->SetFrame(CGRect{anchor().x, anchor().y, size.width + kParentsTilePaddingWidth,
                                size.height + kParentsTilePaddingHeight});
    button()->SetImage(picture, UIButton::kNormal);
    tileView()->SetHidden(false);
    button()->SetUserInteractionEnabled(true);
    // A running fade (a hide) ends unfinished, so it leaves the tile shown.
    tileView()->RemoveAllAnimations();
    button()->RemoveAllAnimations();
    button()->SetAlpha(0);
    UIView::Animate(kTileAnimationSeconds, 0, 0, [this] { button()->SetAlpha(1); });
}

// The button still takes taps while it fades; it is hidden and switched off only once the fade has
// finished.
void KZParentsTileViewController::hideParents(bool)
{
    tileView()->RemoveAllAnimations();
    button()->RemoveAllAnimations();
    UIView::Animate(kTileAnimationSeconds, 0, 0, [this] { button()->SetAlpha(0); }, [this](bool finished) {
        if (!finished)
            return;
        tileView()->SetHidden(true);
        button()->SetUserInteractionEnabled(false);
    });
}

void KZPromoTileViewController::showPromoWithURL(const std::string& url)
{
    KZDebug::log("Showing promo with URL: " + url);
    // Set before the request, as the answer is dropped when it finds this flag off.
    m_StateVisible = true;
    std::weak_ptr<KZPromoTileViewController*> alive = m_Alive;
    // This pointer aims at the button but shares its count with m_Alive, so it expires with the
    // promo tile even if something else still holds the button.
    ImageCache::SetButtonImageFromURL(std::weak_ptr<UIButton>(std::shared_ptr<UIButton>(m_Alive, button())), url,
                                      kPromoTileMaxDimension, [alive](UIImageRef image, const std::string& error) {
        std::shared_ptr<KZPromoTileViewController*> tile = alive.lock();
        if (!tile)
            return;
        KZPromoTileViewController& self = **tile;
        if (!self.m_StateVisible)
        {
            KZDebug::log("State is hidden - won't show promo tile");
            return;
        }
        if (!image)
        {
            LogStringFormat("Couldnt load promo image, not showing button: %s", error.c_str());
            return;
        }
        // Pixel for pixel on the screen.
        const float scale = UIScreen::MainScreen().Scale();
        // A 400 x 300 pixel picture on a screen of scale 2 becomes 200 x 150 points.
        const float w = float(image->PixelWidth()) / scale, h = float(image->PixelHeight()) / scale;
        // The start frame lies wholly below the anchor and the end frame stands on it. With the
        // anchor at 1024, 748 and a 200 x 150 tile, it slides from 824, 748 to 824, 598.
        const CGRect start = {self.anchor().x - w, self.anchor().y, w, h};
        const CGRect end = {start.x, start.y - h, w, h};
        self.tileView()->RemoveAllAnimations();
        self.tileView()->SetHidden(false);
        self.button()->SetUserInteractionEnabled(true);
        self.tileView()->SetFrame(start);
        KZDebug::log("Animate promo tile from: " + FrameText(start) + " to: " + FrameText(end));
        UIView::Animate(kTileAnimationSeconds, 0, 0, [&self, end] { self.tileView()->SetFrame(end); });
    });
}

void KZPromoTileViewController::hidePromoAnimated(bool animated)
{
    // Cleared first, so a picture that arrives from now on is not shown.
    m_StateVisible = false;
    CGRect target = tileView()->Frame();
    // One tile height down undoes the slide in: from y 598 with height 150 back to 748.
    target.y += target.height;
    tileView()->RemoveAllAnimations();
    if (!animated)
    {
        tileView()->SetFrame(target);
        tileView()->SetHidden(true);
        button()->SetUserInteractionEnabled(false);
        return;
    }
    UIView::Animate(kTileAnimationSeconds, 0, 0, [this, target] { tileView()->SetFrame(target); }, [this](bool finished) {
        if (!finished)
            return;
        tileView()->SetHidden(true);
        button()->SetUserInteractionEnabled(false);
    });
}
