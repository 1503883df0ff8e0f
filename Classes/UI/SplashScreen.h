#pragma once
// The launch screen shown while the engine starts and loads its first scene:
// the bundle's launch nib or one of its launch images, picked by device,
// screen size, system version, scale and orientation, with its own controller
// that allows the orientations the bundle declares; and the optional
// activity indicator over it. Main thread only.
#include <memory>
#include <string>

#include "Classes/UI/VelmoViewControllerBaseiOS.h"

// The launch-image choice.
struct LaunchImageQuery
{
    bool iPad;
    bool iOS7;                  // 7.0 or later
    bool orientationSpecific;   // the picture changes with the orientation
    bool portraitSupported;     // either portrait flag
    bool landscapeSupported;    // either landscape flag
    int orientation;
    float width, height;        // main screen bounds in points
    float scale;
};
// The asset-catalog name tried first on 7.0 and later.
std::string LaunchImageAssetName(const LaunchImageQuery& query);
// "-Portrait", "-Landscape" or "" (no orientation-specific images).
std::string LaunchImageOrientationText(const LaunchImageQuery& query);
// The png resource name (without ".png").
std::string LaunchImageFileName(const LaunchImageQuery& query);

class SplashScreen final : public UIView
{
public:
    explicit SplashScreen(const CGRect& frame) : UIView(frame) {}
    static SplashScreen* Instance();

    void UpdateOrientation(int orientation);
    void LayoutSubviews() override;
    void FreeSubviews();

    // What is shown: the nib's view, or the image view with the image path
    // ("" when the image was not found: the launch screen is blank).
    UIView* ImageView() const { return m_ImageView.get(); }
    const std::string& ImageName() const { return m_ImageName; }
    const std::string& ImagePath() const { return m_ImagePath; }

private:
    std::unique_ptr<UIView> m_ImageView;
    std::unique_ptr<UIView> m_XibView;
    std::string m_ImageName;
    std::string m_ImagePath;
};

class SplashScreenController final : public VelmoViewControllerBase
{
public:
    static SplashScreenController* Instance();
    void Create(UIWindow& window);
    int SupportedInterfaceOrientations() override;
    void WillRotateToInterfaceOrientation(int orientation) override;
    void DidRotateFromInterfaceOrientation(int orientation) override;

protected:
    void TransitionHandler(CGSize size, const CGAffineTransform& targetTransform,
                           std::vector<std::function<void()>>& completions) override;
};

class ActivityIndicator final : public UIView
{
public:
    ActivityIndicator(int style) : UIView(CGRect{0, 0, 20, 20}), m_Style(style) {}
    void Show(UIView& parent);
    void LayoutSubviews() override;
    void StopAnimating() { m_Animating = false; }
    bool IsAnimating() const { return m_Animating; }
    int Style() const { return m_Style; }

private:
    UIView* m_Parent = nullptr;
    int m_Style;
    bool m_Animating = false;
};

void PresentLaunchScreen(UIWindow& window);
void RemoveLaunchScreen();
void ShowLoadingIndicator(UIView& parent, int style);
void HideLoadingIndicator();
ActivityIndicator* CurrentActivityIndicator();
