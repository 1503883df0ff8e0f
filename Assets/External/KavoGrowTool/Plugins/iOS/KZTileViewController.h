#pragma once
// The corner tiles floating over the game: a child view controller of the key
// window's root controller holding one borderless button, anchored in its
// corner. A tap sends the tile's callback to the script object "KavoGrowTool".
// The parents tile (top left, "OnParentsTap") fades; the promo tile (bottom
// right, "OnPromoTap") shows a downloaded picture sliding up from below the
// screen. Tiles are made hidden and kept for the life of the app. Main thread.
#include <memory>
#include <string>

#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIView.h"

class KZParentsTileViewController;
class KZPromoTileViewController;

class KZTileViewController : public UIViewController
{
public:
    enum Alignment
    {
        kTopLeft = 0,
        kTopRight = 1,
        kBottomLeft = 2,
        kBottomRight = 3,
    };
    KZTileViewController(int alignment, std::string callback);
    ~KZTileViewController() override;
    KZTileViewController(const KZTileViewController&) = delete;
    KZTileViewController& operator=(const KZTileViewController&) = delete;

    // New tiles adopted by the key window's root view controller (their views
    // on top of its view); not adopted without a key window or root controller.
    static std::unique_ptr<KZParentsTileViewController> createParentsTile();
    static std::unique_ptr<KZPromoTileViewController> createPromoTile();
    static void setupTileViewController(KZTileViewController& tile);

    void buttonTapped();
    // The screen without the status bar.
    static CGSize applicationSize();
    void WillMoveToParentViewController(UIViewController* parent) override;

    const std::string& callback() const { return m_Callback; }
    int tileAlignment() const { return m_Alignment; }
    UIButton* button() const { return m_Button.get(); }
    CGPoint anchor() const { return m_Anchor; }

protected:
    UIView* tileView() const { return m_View.get(); }

private:
    class TileView;
    std::string m_Callback;
    int m_Alignment;
    std::unique_ptr<UIView> m_View;
    std::shared_ptr<UIButton> m_Button;
    CGPoint m_Anchor = {0, 0};
};

class KZParentsTileViewController : public KZTileViewController
{
public:
    KZParentsTileViewController() : KZTileViewController(kTopLeft, "OnParentsTap") {}
    // The flag is taken and not used: both always animate (0.2 s fades).
    void showParents(bool animated);
    void hideParents(bool animated);
};

// The promo picture shows pixel for pixel in a corner of the screen: no side
// needs more than the largest screen's shorter side, 2048 pixels (16 MiB of
// RGBA pixels, 17 MiB of download). A larger picture fails like a broken one.
const int kPromoTileMaxDimension = 2048;

class KZPromoTileViewController : public KZTileViewController
{
public:
    KZPromoTileViewController() : KZTileViewController(kBottomRight, "OnPromoTap") {}
    // Loads the picture; the tile slides in when it arrives, unless hidden
    // meanwhile. A failed download leaves it hidden (the next show retries).
    void showPromoWithURL(const std::string& url);
    void hidePromoAnimated(bool animated);
    bool stateVisible() const { return m_StateVisible; }
    void setStateVisible(bool visible) { m_StateVisible = visible; }

private:
    bool m_StateVisible = false;
    // Answers from a download that outlives the tile are dropped.
    std::shared_ptr<KZPromoTileViewController*> m_Alive = std::make_shared<KZPromoTileViewController*>(this);
};
