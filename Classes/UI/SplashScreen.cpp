#include "Classes/UI/SplashScreen.h"

#include <algorithm>
#include <cstdio>

#include "Classes/UI/OrientationSupport.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSBundle.h"

namespace
{
std::unique_ptr<SplashScreen> gSplash;
std::unique_ptr<SplashScreenController> gController;
std::unique_ptr<ActivityIndicator> gIndicator;
bool gPortrait, gPortraitUpsideDown, gLandscapeRight, gLandscapeLeft;
bool gOrientationSpecific, gNibInUse, gLandscapeOnlyNib;

bool IsIPad()
{
    return CurrentUserInterfaceIdiom() != 0;
}

const char* NibName()
{
    return IsIPad() ? "LaunchScreen-iPad" : "LaunchScreen-iPhone";
}

int UprightOrientation()
{
    return gLandscapeOnlyNib ? 3 : 1;
}
}

std::string LaunchImageAssetName(const LaunchImageQuery& q)
{
    if (q.iPad)
        return "LaunchImage~iPad";
    for (int size : {568, 667, 736})
    {
        if (q.height == float(size) || q.width == float(size))
            return "LaunchImage~" + std::to_string(size) + "h";
    }
    return "LaunchImage";
}

std::string LaunchImageOrientationText(const LaunchImageQuery& q)
{
    if (!q.orientationSpecific)
        return "";
    if ((q.orientation == 1 || q.orientation == 2) && q.portraitSupported)
        return "-Portrait";
    if ((q.orientation == 3 || q.orientation == 4) && q.landscapeSupported)
        return "-Landscape";
    return q.portraitSupported ? "-Portrait" : "-Landscape";
}

std::string LaunchImageFileName(const LaunchImageQuery& q)
{
    std::string system = q.iOS7 ? "-700" : "";
    const std::string orientation = LaunchImageOrientationText(q);
    char name[128];
    if (q.iPad)
    {
        const char* scale = std::min(q.scale, 2.0f) > 1.0f ? "@2x" : "";
        std::snprintf(name, sizeof(name), "LaunchImage%s%s%s~ipad", system.c_str(), orientation.c_str(), scale);
        return name;
    }
    const float capped = std::min(q.scale, 3.0f);
    std::string scale = capped > 2.0f ? "@3x" : capped > 1.0f ? "@2x" : "";
    std::string size;
    auto matches = [&q](float dimension) { return q.height == dimension || q.width == dimension; };
    if (matches(568))
        size = "-568h";
    else if (matches(667))
    {
        size = "-667h";
        system = "-800";
        if (q.scale > 2.0f)
            scale = "@2x";
    }
    else if (matches(736))
    {
        size = "-736h";
        system = "-800";
    }
    std::snprintf(name, sizeof(name), "LaunchImage%s%s%s%s", system.c_str(), orientation.c_str(), size.c_str(), scale.c_str());
    return name;
}

SplashScreen* SplashScreen::Instance()
{
    return gSplash.get();
}

void SplashScreen::UpdateOrientation(int orientation)
{
    const CGRect bounds = UIScreen::MainScreen().Bounds();
    LaunchImageQuery query = {IsIPad(), gOSVersion7_0, gOrientationSpecific, gPortrait || gPortraitUpsideDown,
                              gLandscapeRight || gLandscapeLeft, orientation, bounds.width, bounds.height,
                              UIScreen::MainScreen().Scale()};
    const NSBundle& bundle = NSBundle::MainBundle();
    if (!bundle.PathForResource(NibName(), "nib").empty() && gNibInUse)
    {
        if (!m_XibView)
        {
            m_XibView = std::make_unique<UIView>(Bounds());
            AddSubview(m_XibView.get());
        }
        return;
    }
    std::string path;
    if (gOSVersion7_0)
    {
        // Asset-catalog images are looked up by name among the bundle's pngs.
        m_ImageName = LaunchImageAssetName(query);
        path = bundle.PathForResource(m_ImageName, "png");
    }
    if (path.empty())
    {
        m_ImageName = LaunchImageFileName(query);
        path = bundle.PathForResource(m_ImageName, "png");
    }
    m_ImagePath = path;
    if (!m_ImageView)
    {
        m_ImageView = std::make_unique<UIView>(Bounds());
        AddSubview(m_ImageView.get());
    }
}

void SplashScreen::LayoutSubviews()
{
    if (m_XibView)
        m_XibView->SetFrame(Bounds());
    else if (m_ImageView)
        m_ImageView->SetFrame(Bounds());
}

void SplashScreen::FreeSubviews()
{
    m_ImageView.reset();
    m_XibView.reset();
}

SplashScreenController* SplashScreenController::Instance()
{
    return gController.get();
}

void SplashScreenController::Create(UIWindow& window)
{
    const std::vector<std::string> orientations = NSBundle::MainBundle().StringArrayForInfoKey("UISupportedInterfaceOrientations");
    auto has = [&orientations](const char* name) {
        return std::find(orientations.begin(), orientations.end(), name) != orientations.end();
    };
    gPortrait = has("UIInterfaceOrientationPortrait");
    gPortraitUpsideDown = has("UIInterfaceOrientationPortraitUpsideDown");
    gLandscapeRight = has("UIInterfaceOrientationLandscapeRight");
    gLandscapeLeft = has("UIInterfaceOrientationLandscapeLeft");

    const UIScreen& screen = UIScreen::MainScreen();
    const CGRect bounds = screen.Bounds();
    gOrientationSpecific = IsIPad() || bounds.height == 736 || bounds.width == 736;
    const char* storyboard = GetLaunchStoryboardName();
    gNibInUse = storyboard != nullptr && gOSVersion8_0 && std::string(storyboard) == NibName();
    gLandscapeOnlyNib = gNibInUse && !gPortrait && !gPortraitUpsideDown;

    gSplash = std::make_unique<SplashScreen>(bounds);
    gSplash->SetContentScaleFactor(screen.Scale());
    if (gOrientationSpecific)
        gSplash->SetAutoresizingMask(18);
    else
    {
        // One family of orientations only.
        if (gPortrait || gPortraitUpsideDown)
            gLandscapeRight = gLandscapeLeft = false;
        if (gLandscapeRight && gNibInUse)
            gLandscapeLeft = false;
    }
    SetView(gSplash.get());
    SetWantsFullScreenLayout(true);
    window.AddSubview(gSplash.get());
    window.SetRootViewController(this);
    window.BringSubviewToFront(gSplash.get());
    gSplash->UpdateOrientation(ControllerInterfaceOrientation(*this));
    ApplyOrientationTransform(*this, *gSplash, gOrientationSpecific ? ControllerInterfaceOrientation(*this) : UprightOrientation());
}

int SplashScreenController::SupportedInterfaceOrientations()
{
    return (gPortrait ? 1 << 1 : 0) | (gPortraitUpsideDown ? 1 << 2 : 0) | (gLandscapeRight ? 1 << 3 : 0) |
           (gLandscapeLeft ? 1 << 4 : 0);
}

void SplashScreenController::TransitionHandler(CGSize size, const CGAffineTransform& targetTransform,
                                               std::vector<std::function<void()>>& completions)
{
    const int from = ControllerInterfaceOrientation(*this);
    const int to = OrientationAfterTransform(from, targetTransform);
    if (gOrientationSpecific && gSplash)
        gSplash->UpdateOrientation(to);
    completions.push_back([this] {
        if (!gOrientationSpecific && gSplash)
            ApplyOrientationTransform(*this, *gSplash, UprightOrientation());
    });
    UIViewController::ViewWillTransitionToSize(size, targetTransform, completions);
}

void SplashScreenController::WillRotateToInterfaceOrientation(int orientation)
{
    if (gOrientationSpecific && gSplash)
        gSplash->UpdateOrientation(ClampOrientation(orientation));
}

void SplashScreenController::DidRotateFromInterfaceOrientation(int)
{
    if (!gOrientationSpecific && gSplash)
        ApplyOrientationTransform(*this, *gSplash, UprightOrientation());
}

void ActivityIndicator::Show(UIView& parent)
{
    m_Parent = &parent;
    parent.AddSubview(this);
    m_Animating = true;
    LayoutSubviews();
}

void ActivityIndicator::LayoutSubviews()
{
    if (m_Parent == nullptr)
        return;
    const CGRect bounds = m_Parent->Bounds();
    const CGRect frame = Frame();
    // Centred: the centre at half the parent's width and height.
    SetFrame(CGRect{bounds.width / 2 - frame.width / 2, bounds.height / 2 - frame.height / 2, frame.width, frame.height});
}

void PresentLaunchScreen(UIWindow& window)
{
    gController = std::make_unique<SplashScreenController>();
    gController->Create(window);
}

void RemoveLaunchScreen()
{
    if (!gSplash)
        return;
    gSplash->RemoveFromSuperview();
    gSplash->FreeSubviews();
    if (gController)
    {
        gController->SetView(nullptr);
        if (UIWindow* window = VelmoAppController::Instance() != nullptr ? VelmoAppController::Instance()->Window() : nullptr)
        {
            if (window->RootViewController() == gController.get())
                window->SetRootViewController(nullptr);
        }
    }
    gSplash.reset();
    gController.reset();
}

void ShowLoadingIndicator(UIView& parent, int style)
{
    if (gIndicator || style < 0)
        return;
    gIndicator = std::make_unique<ActivityIndicator>(style);
    gIndicator->SetContentScaleFactor(UIScreen::MainScreen().Scale());
    gIndicator->Show(parent);
}

void HideLoadingIndicator()
{
    if (!gIndicator)
        return;
    gIndicator->StopAnimating();
    gIndicator->RemoveFromSuperview();
    gIndicator.reset();
}

ActivityIndicator* CurrentActivityIndicator()
{
    return gIndicator.get();
}
