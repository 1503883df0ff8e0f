// The screen side of the shell: the engine's screen manager on this
// platform, orientation arithmetic, the launch-image choice and launch screen,
// and the view controllers chosen by the engine's orientation requests.
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Runtime/Base/Tests/TempFolder.h"
#include "Classes/Tests/QuietShellEngine.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/UI/VelmoView.h"
#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
std::vector<std::string> gReports;
void RecordReport(const char*, const char*, int, const char* description)
{
    gReports.push_back(description);
}

std::string MakeTempFolder()
{
    return MakeTestTempFolder("ScreenTests");
}

CGAffineTransform Degrees(float degrees)
{
    return CGAffineTransformMakeRotation(degrees * 3.14159265f / 180.0f);
}

// Fresh screen record, screen, application and flags around each test.
class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetShellFlags();
        UIApplication::SharedApplication().Reset();
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        UIScreen::MainScreen().SetScale(1.0f);
        gReports.clear();
        m_Previous = NSSetAssertionHandler(&RecordReport);
        SetScreenManagerFactory([]() -> ScreenManager* { return new ScreenManagerIPhone; });
        CreateScreenManager();
    }
    void TearDown() override
    {
        DestroyScreenManager();
        SetScreenManagerFactory(nullptr);
        NSSetAssertionHandler(m_Previous);
        UIApplication::SharedApplication().Reset();
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        UIDevice::CurrentDevice().SetUserInterfaceIdiom(0);
        ResetShellFlags();
    }
    NSAssertionHandlerFunction m_Previous = nullptr;
};
}

// --- The screen manager of this platform

TEST_F(ScreenTest, SizeReportsCorrectTheOrientationToTheShape)
{
    const struct
    {
        unsigned width, height;
        int orientation, expected;
    } cases[] = {
        {2048, 1536, 1, 3}, {2048, 1536, 2, 4}, {1536, 2048, 3, 2}, {1536, 2048, 4, 1},
        {2048, 1536, 3, 3}, {1536, 2048, 1, 1}, {1024, 1024, 2, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
        ResetIOSScreenState();
        EXPECT_EQ(c.expected, UpdateSurfaceSize(c.width, c.height, c.orientation));
        EXPECT_EQ(c.expected, GetScreenManager().GetScreenOrientation());
        EXPECT_EQ(int(c.width), GetScreenManager().GetWidth());
        EXPECT_EQ(int(c.height), GetScreenManager().GetHeight());
        EXPECT_EQ(c.expected, GetRequestedOrientation());
    }
}

TEST_F(ScreenTest, UnknownOrientationLeavesTheScreenSizeAlone)
{
    UpdateSurfaceSize(2048, 1536, 3);
    EXPECT_EQ(0, UpdateSurfaceSize(640, 480, 0));
    EXPECT_EQ(2048, GetScreenManager().GetWidth());
    EXPECT_EQ(1536, GetScreenManager().GetHeight());
    EXPECT_EQ(640, GetIOSScreenState().surfaceWidth);
}

// The manager keeps the size itself: one made after a report starts with it,
// and a reset of the record reaches the live one.
TEST_F(ScreenTest, AManagerFollowsTheRecordedSizeFromItsCreation)
{
    UpdateSurfaceSize(2048, 1536, 3);
    CreateScreenManager();
    EXPECT_EQ(2048, GetScreenManager().GetWidth());
    EXPECT_EQ(1536, GetScreenManager().GetHeight());
    SetScreenSize(640, 480);
    EXPECT_EQ(640, GetScreenManager().GetWidth());
    ResetIOSScreenState();
    EXPECT_EQ(0, GetScreenManager().GetWidth());
    EXPECT_EQ(0, GetScreenManager().GetHeight());
}

TEST_F(ScreenTest, RequestedResolutionIsFittedToTheOrientation)
{
    UpdateSurfaceSize(768, 1024, 1);
    GetScreenManager().RequestResolution(1024, 768, 1, 60);
    int width = 0, height = 0;
    GetRequestedRenderingSize(&width, &height);
    EXPECT_EQ(768, width);
    EXPECT_EQ(1024, height);
    // The screen answers the request at the next size report.
    UpdateSurfaceSize(1536, 2048, 1);
    EXPECT_EQ(768, GetScreenManager().GetWidth());
    EXPECT_EQ(1024, GetScreenManager().GetHeight());
    EXPECT_TRUE(GetScreenManager().ApplyRequestedResolution());
    EXPECT_FALSE(GetScreenManager().ApplyRequestedResolution());

    // A landscape orientation request turns it back.
    GetScreenManager().RequestOrientation(3);
    GetRequestedRenderingSize(&width, &height);
    EXPECT_EQ(1024, width);
    EXPECT_EQ(768, height);

    // Only one side requested: nothing is swapped, the other side follows the surface.
    ResetIOSScreenState();
    UpdateSurfaceSize(768, 1024, 1);
    GetScreenManager().RequestResolution(1024, -1, -1, -1);
    GetRequestedRenderingSize(&width, &height);
    EXPECT_EQ(1024, width);
    EXPECT_EQ(1024, height);
}

TEST_F(ScreenTest, AutoRotationKeepsItsRequestThroughSizeReports)
{
    UpdateSurfaceSize(1024, 768, 3);
    GetScreenManager().RequestOrientation(5);
    EXPECT_TRUE(IsAutorotating());
    EXPECT_EQ(3, GetRequestedOrientation());
    UpdateSurfaceSize(768, 1024, 1);
    EXPECT_TRUE(IsAutorotating());
    EXPECT_EQ(1, GetRequestedOrientation());
    GetScreenManager().RequestOrientation(4);
    EXPECT_FALSE(IsAutorotating());
    EXPECT_EQ(4, GetRequestedOrientation());
}

TEST_F(ScreenTest, TheOrientationAndRefreshRateFollowTheView)
{
    UpdateSurfaceSize(1024, 768, 4);
    EXPECT_EQ(4, GetScreenManager().GetScreenOrientation());
    EXPECT_EQ(60, GetScreenManager().QueryCurrentResolution().refreshRate);
}

TEST_F(ScreenTest, LaunchRequestsFollowTheDefaultOrientationSetting)
{
    // No player settings: the default setting 4 asks for auto-rotation with every orientation allowed.
    RequestLaunchOrientation();
    EXPECT_TRUE(IsAutorotating());
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_EQ(1, IsAutorotationAllowed(orientation)) << orientation;
    EXPECT_EQ(0, IsAutorotationAllowed(5));

    const int table[][2] = {{2, 4}, {3, 3}, {0, 1}, {1, 2}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row[0]);
        ResetIOSScreenState();
        GetScreenManager().RequestDefaultOrientation(row[0]);
        EXPECT_EQ(row[1], GetRequestedOrientation());
        EXPECT_FALSE(IsAutorotating());
    }
}

TEST_F(ScreenTest, ScreenServicesAnswerForThePlayer)
{
    InstallScreenServices();
    UpdateSurfaceSize(1024, 768, 3);
    EXPECT_NE(GetOperatingSystemDescription().find(' '), std::string::npos);
    EXPECT_EQ(GetScreenManager().GetWidth(), 1024);
}

// --- Orientation arithmetic

TEST(OrientationSupport, OrientationAfterTransformTable)
{
    const struct
    {
        float degrees;
        int results[4]; // from 1, 2, 3, 4
    } table[] = {
        {0, {1, 2, 3, 4}},     {180, {2, 1, 4, 3}}, {-180, {2, 1, 4, 3}},
        {90, {3, 4, 2, 1}},    {-90, {4, 3, 1, 2}},
    };
    for (const auto& row : table)
    {
        for (int from = 1; from <= 4; ++from)
        {
            SCOPED_TRACE(testing::Message() << row.degrees << " degrees from " << from);
            EXPECT_EQ(row.results[from - 1], OrientationAfterTransform(from, Degrees(row.degrees)));
        }
    }
    // Outside 1-4 the orientation comes back unchanged.
    EXPECT_EQ(0, OrientationAfterTransform(0, Degrees(90)));
    EXPECT_EQ(7, OrientationAfterTransform(7, Degrees(180)));
}

TEST(OrientationSupport, AnAngleThatIsNoQuarterTurnIsReported)
{
    gReports.clear();
    const NSAssertionHandlerFunction previous = NSSetAssertionHandler(&RecordReport);
    EXPECT_EQ(1, OrientationAfterTransform(1, Degrees(45)));
    NSSetAssertionHandler(previous);
    ASSERT_EQ(1u, gReports.size());
    EXPECT_EQ("rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180", gReports[0]);
}

TEST(OrientationSupport, RotationBetweenOrientationsLeadsToTheTarget)
{
    for (int from = 1; from <= 4; ++from)
    {
        for (int to = 1; to <= 4; ++to)
        {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            EXPECT_EQ(to, OrientationAfterTransform(from, RotationBetweenOrientations(from, to)));
        }
    }
    EXPECT_EQ(1, ClampOrientation(5));
    EXPECT_EQ(4, ClampOrientation(4));
}

TEST_F(ScreenTest, ApplyOrientationTransformTurnsTheBounds)
{
    gOSVersion8_0 = true;
    VelmoPortraitOnlyViewController controller; // the interface is landscape right (3)
    UIView view(CGRect{0, 0, 1024, 768});
    ApplyOrientationTransform(controller, view, 1);
    EXPECT_NEAR(768.0f, view.Bounds().width, 0.01f);
    EXPECT_NEAR(1024.0f, view.Bounds().height, 0.01f);
    EXPECT_EQ(-90, int(std::lround(std::atan2(view.Transform().b, view.Transform().a) * 57.29577951308232)));
}

// --- Launch image and launch screen

TEST(LaunchImage, NamesFollowDeviceSizeScaleAndOrientation)
{
    const struct
    {
        LaunchImageQuery query;
        const char* asset;
        const char* file;
    } cases[] = {
        // 667-point phone at scale 3: "-800", no orientation text, "@2x".
        {{false, true, false, true, true, 1, 375, 667, 3}, "LaunchImage~667h", "LaunchImage-800-667h@2x"},
        {{false, true, true, true, true, 1, 414, 736, 3}, "LaunchImage~736h", "LaunchImage-800-Portrait-736h@3x"},
        {{true, true, true, true, true, 3, 1024, 768, 2}, "LaunchImage~iPad", "LaunchImage-700-Landscape@2x~ipad"},
        {{true, false, true, true, false, 3, 1024, 768, 1}, "LaunchImage~iPad", "LaunchImage-Portrait~ipad"},
        {{false, true, false, true, true, 1, 320, 568, 2}, "LaunchImage~568h", "LaunchImage-700-568h@2x"},
        {{false, false, false, true, false, 1, 320, 480, 1}, "LaunchImage", "LaunchImage"},
        {{false, true, false, true, false, 1, 320, 480, 4}, "LaunchImage", "LaunchImage-700@3x"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.asset, LaunchImageAssetName(c.query));
        EXPECT_EQ(c.file, LaunchImageFileName(c.query));
    }
}

TEST_F(ScreenTest, LaunchScreenLoadsTheBundlesImageAndAllowsOneFamily)
{
    const std::string bundle = MakeTempFolder();
    std::ofstream(bundle + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>UISupportedInterfaceOrientations</key><array>"
           "<string>UIInterfaceOrientationPortrait</string>"
           "<string>UIInterfaceOrientationLandscapeRight</string>"
           "<string>UIInterfaceOrientationLandscapeLeft</string></array>"
           "</dict></plist>\n";
    std::ofstream(bundle + "/LaunchImage-800-667h@2x.png") << "png";
    ASSERT_TRUE(NSBundle::MainBundle().SetBundlePath(bundle));
    gOSVersion7_0 = gOSVersion8_0 = true;
    UIScreen::MainScreen().SetBounds(CGRect{0, 0, 375, 667});
    UIScreen::MainScreen().SetScale(3.0f);

    UIWindow window(UIScreen::MainScreen().Bounds());
    PresentLaunchScreen(window);
    ASSERT_NE(SplashScreen::Instance(), nullptr);
    EXPECT_EQ("LaunchImage-800-667h@2x", SplashScreen::Instance()->ImageName());
    EXPECT_EQ(bundle + "/LaunchImage-800-667h@2x.png", SplashScreen::Instance()->ImagePath());
    EXPECT_EQ(window.RootViewController(), SplashScreenController::Instance());
    // Portrait and landscape declared on a phone: only portrait remains.
    EXPECT_EQ(1 << 1, SplashScreenController::Instance()->SupportedInterfaceOrientations());

    ShowLoadingIndicator(*SplashScreen::Instance(), 2);
    ActivityIndicator* indicator = CurrentActivityIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->IsAnimating());
    ShowLoadingIndicator(*SplashScreen::Instance(), 1); // one at a time
    EXPECT_EQ(indicator, CurrentActivityIndicator());
    EXPECT_EQ(2, CurrentActivityIndicator()->Style());

    HideLoadingIndicator();
    EXPECT_EQ(CurrentActivityIndicator(), nullptr);
    ShowLoadingIndicator(*SplashScreen::Instance(), -1);
    EXPECT_EQ(CurrentActivityIndicator(), nullptr) << "a negative style shows none";
    RemoveLaunchScreen();
    EXPECT_EQ(SplashScreen::Instance(), nullptr);
    EXPECT_EQ(SplashScreenController::Instance(), nullptr);
    UIScreen::MainScreen().SetScale(1.0f);
    NSBundle::MainBundle().SetBundlePath("");
}

TEST_F(ScreenTest, AMissingLaunchImageLeavesTheLaunchScreenBlank)
{
    const std::string bundle = MakeTempFolder();
    ASSERT_TRUE(NSBundle::MainBundle().SetBundlePath(bundle));
    UIDevice::CurrentDevice().SetUserInterfaceIdiom(1);
    gOSVersion7_0 = true;
    UIWindow window(UIScreen::MainScreen().Bounds());
    PresentLaunchScreen(window);
    ASSERT_NE(SplashScreen::Instance(), nullptr);
    // A tablet: orientation-specific images, the interface is landscape; nothing declared: "-Landscape".
    EXPECT_EQ("LaunchImage-700-Landscape~ipad", SplashScreen::Instance()->ImageName());
    EXPECT_EQ("", SplashScreen::Instance()->ImagePath());
    EXPECT_NE(SplashScreen::Instance()->ImageView(), nullptr);
    RemoveLaunchScreen();
    NSBundle::MainBundle().SetBundlePath("");
}

// --- Views and view controllers

namespace
{
class ViewHandlingTest : public ScreenTest
{
protected:
    void Start(VelmoAppController& controller)
    {
        UIApplication& application = UIApplication::SharedApplication();
        application.SetDelegate(&controller);
        application.Launch();
        application.BecomeActive();
        application.RunQueuedWork();
        ASSERT_TRUE(gAppReady);
    }
    QuietShellEngine engine;
};
}

TEST_F(ViewHandlingTest, AutoRotationStartsWithTheAutorotatingControllerAndTheLandscapeScreen)
{
    GetScreenManager().InitAutorotationFromPlayerSettings();
    GetScreenManager().RequestOrientation(5);
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    EXPECT_EQ(controller.RootViewController(), controller.ViewControllerForOrientation(0));
    EXPECT_EQ(controller.RootView(), controller.VelmoView());
    EXPECT_EQ(controller.Window()->RootViewController(), controller.RootViewController());
    EXPECT_EQ(SplashScreen::Instance(), nullptr) << "the game replaced the launch screen";
    EXPECT_EQ(3, controller.InterfaceOrientation());
    EXPECT_EQ(1024, GetScreenManager().GetWidth());
    EXPECT_EQ(768, GetScreenManager().GetHeight());
    EXPECT_EQ(3, GetScreenManager().GetScreenOrientation());
    EXPECT_GE(engine.frames, 2) << "the game shows with a drawn frame";
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ViewHandlingTest, AFixedOrientationRequestSwitchesToTheLockedControllerAndTurnsTheScreen)
{
    GetScreenManager().InitAutorotationFromPlayerSettings();
    GetScreenManager().RequestOrientation(5);
    VelmoAppController controller(engine, "/bundle");
    Start(controller);

    GetScreenManager().RequestOrientation(1);
    controller.Repaint();
    EXPECT_EQ(controller.RootViewController(), controller.ViewControllerForOrientation(1));
    EXPECT_EQ(1, controller.InterfaceOrientation());
    EXPECT_EQ(1, UIApplication::SharedApplication().StatusBarOrientation());
    EXPECT_EQ(768, GetScreenManager().GetWidth());
    EXPECT_EQ(1024, GetScreenManager().GetHeight());
    EXPECT_EQ(1, GetScreenManager().GetScreenOrientation());

    // Already in effect with a locked controller: no transition.
    UIViewController* locked = controller.RootViewController();
    const int frames = engine.frames;
    controller.CheckOrientationRequest();
    EXPECT_EQ(locked, controller.RootViewController());
    EXPECT_EQ(frames, engine.frames);

    // Back to auto-rotation: the autorotating controller, and the platform re-evaluates at once.
    UIApplication::SharedApplication().SetDeviceOrientation(4);
    GetScreenManager().RequestOrientation(5);
    controller.CheckOrientationRequest();
    EXPECT_EQ(controller.RootViewController(), controller.ViewControllerForOrientation(0));
    EXPECT_EQ(4, UIApplication::SharedApplication().StatusBarOrientation());
    EXPECT_EQ(4, controller.InterfaceOrientation());
    EXPECT_EQ(1024, GetScreenManager().GetWidth());
    EXPECT_EQ(4, GetScreenManager().GetScreenOrientation());
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ViewHandlingTest, TheRotationHandlerIgnoresOrientationsTheControllerDoesNotAllow)
{
    PlayerSettingsFields settings;
    settings.allowedAutorotateToPortrait = false;
    settings.allowedAutorotateToPortraitUpsideDown = false;
    GetScreenManager().InitAutorotationFromPlayerSettings(settings);
    GetScreenManager().RequestOrientation(5);
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    UIApplication::SharedApplication().SetDeviceOrientation(1);
    UIViewController::AttemptRotationToDeviceOrientation();
    EXPECT_EQ(3, UIApplication::SharedApplication().StatusBarOrientation()) << "portrait is not allowed";
    UIApplication::SharedApplication().SetDeviceOrientation(4);
    UIViewController::AttemptRotationToDeviceOrientation();
    EXPECT_EQ(4, controller.InterfaceOrientation());
}

TEST_F(ViewHandlingTest, BadOrientationsAreReported)
{
    VelmoAppController controller(engine, "/bundle");
    EXPECT_EQ(controller.CreateVelmoViewControllerForOrientation(7), nullptr);
    EXPECT_EQ(controller.CreateRootViewControllerForOrientation(0), nullptr);
    EXPECT_EQ((std::vector<std::string>{"bad UIInterfaceOrientation provided", "Bad UIInterfaceOrientation provided"}), gReports);
    // Above 4 is portrait.
    EXPECT_EQ(controller.CreateRootViewControllerForOrientation(9), controller.CreateRootViewControllerForOrientation(1));
}

TEST_F(ViewHandlingTest, LayoutMarksTheSurfaceOnlyWhenTheSizeChanged)
{
    VelmoView view(CGRect{0, 0, 1024, 768}, 2.0f);
    EXPECT_EQ(2048, GetIOSScreenState().surfaceWidth);
    view.LayoutSubviews();
    EXPECT_FALSE(view.NeedsSurfaceRecreate());
    view.SetFrame(CGRect{0, 0, 768, 1024});
    EXPECT_TRUE(view.NeedsSurfaceRecreate());
    // Before rendering is up a rebuild only clears the mark.
    view.DidRotate();
    EXPECT_FALSE(view.NeedsSurfaceRecreate());
    EXPECT_EQ(0, view.SurfaceRecreateCount());
    gRenderingInited = true;
    view.SetFrame(CGRect{0, 0, 1024, 768});
    view.DidRotate();
    EXPECT_EQ(1, view.SurfaceRecreateCount());
}

TEST_F(ViewHandlingTest, StatusBarAnswersComeFromTheInfoPlist)
{
    const std::string bundle = MakeTempFolder();
    ASSERT_TRUE(NSBundle::MainBundle().SetBundlePath(bundle));
    ResetStatusBarCache();
    VelmoPortraitOnlyViewController controller;
    EXPECT_TRUE(controller.PrefersStatusBarHidden()) << "absent key: hidden";
    EXPECT_EQ(0, controller.PreferredStatusBarStyle());
    std::ofstream(bundle + "/Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                             "<key>UIStatusBarHidden</key><false/>"
                                             "<key>UIStatusBarStyle</key><string>UIStatusBarStyleBlackOpaque</string>"
                                             "</dict></plist>\n";
    ASSERT_TRUE(NSBundle::MainBundle().SetBundlePath(bundle));
    ResetStatusBarCache();
    EXPECT_FALSE(controller.PrefersStatusBarHidden());
    EXPECT_EQ(1, controller.PreferredStatusBarStyle());
    NSBundle::MainBundle().SetBundlePath("");
    ResetStatusBarCache();
}

TEST_F(ViewHandlingTest, LockedControllersAllowTheirOneOrientation)
{
    VelmoPortraitOnlyViewController portrait;
    VelmoPortraitUpsideDownOnlyViewController upsideDown;
    VelmoLandscapeRightOnlyViewController right;
    VelmoLandscapeLeftOnlyViewController left;
    EXPECT_EQ(2, portrait.SupportedInterfaceOrientations());
    EXPECT_EQ(4, upsideDown.SupportedInterfaceOrientations());
    EXPECT_EQ(8, right.SupportedInterfaceOrientations());
    EXPECT_EQ(16, left.SupportedInterfaceOrientations());
    VelmoDefaultViewController autorotating;
    GetScreenManager().RequestOrientation(1);
    autorotating.SupportedInterfaceOrientations();
    EXPECT_EQ((std::vector<std::string>{"VelmoDefaultViewController should be used only if velmo is set to autorotate"}), gReports);
}

TEST_F(ViewHandlingTest, ARequestedResolutionBecomesTheScreenSizeAtTheNextRepaint)
{
    GetScreenManager().RequestOrientation(5);
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    gRenderingInited = true;
    GetScreenManager().RequestResolution(480, 640, -1, -1); // fitted to landscape
    const int frames = engine.frames;
    controller.Repaint();
    EXPECT_EQ(640, GetScreenManager().GetWidth());
    EXPECT_EQ(480, GetScreenManager().GetHeight());
    EXPECT_EQ(frames + 2, engine.frames) << "the rebuilt surface's unshown frame, then the repaint's";
    auto* view = dynamic_cast<VelmoView*>(controller.VelmoView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(1, view->SurfaceRecreateCount());
    controller.Repaint();
    EXPECT_EQ(1, view->SurfaceRecreateCount()) << "nothing more to rebuild";
}
