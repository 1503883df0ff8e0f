// Camera presets and frame rates, ad placement and the web view controller.
#include <gtest/gtest.h>

#include "Classes/UI/AdBanner.h"
#include "Classes/UI/WebViewController.h"
#include "Classes/Velmo/CameraCapture.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Player/Player.h"

#include <vector>

namespace
{
TEST(CameraCaptureTest, PresetNearestTheRequestedWidth)
{
    CameraCaptureController controller;
    struct Case
    {
        int width;
        const char* preset;
    };
    // The preset whose width lies nearest wins, and widths beyond either end take the outermost
    // one. 496 is 144 away from both 352 and 640, and a tie does not move the choice upwards; 1100
    // is 180 from 1280.
    const Case cases[] = {
        {800, AVCaptureSessionPreset640x480},    // 160 against 480
        {496, AVCaptureSessionPreset352x288},    // halfway: the smaller one stays
        {100, AVCaptureSessionPreset352x288},
        {5000, AVCaptureSessionPreset1920x1080},
        {1100, AVCaptureSessionPreset1280x720},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(controller.PickPresetFromWidth(c.width, 0), c.preset) << c.width;

    // Presets the session does not accept are passed over however near they are, so 800 ends up at
    // 1920. With none accepted, the general high preset is the last resort.
    AVCaptureSession::StandInSetAcceptedPresets({AVCaptureSessionPreset1920x1080});
    EXPECT_STREQ(controller.PickPresetFromWidth(800, 0), AVCaptureSessionPreset1920x1080);
    AVCaptureSession::StandInSetAcceptedPresets({});
    EXPECT_STREQ(controller.PickPresetFromWidth(800, 0), AVCaptureSessionPresetHigh);
    // The accepted list is static, so the full set is put back for the tests that follow.
    AVCaptureSession::StandInSetAcceptedPresets({AVCaptureSessionPreset352x288, AVCaptureSessionPreset640x480,
                                                 AVCaptureSessionPreset1280x720, AVCaptureSessionPreset1920x1080,
                                                 AVCaptureSessionPresetHigh});
}

TEST(CameraCaptureTest, FrameRateRangeAndFallbacks)
{
    AVCaptureStandInSetAuthorizationStatus(3);
    auto device = std::make_shared<AVCaptureDevice>();
    // Two ranges, up to 30 and up to 60 frames a second. A request for 60 needs the second, index
    // 1, and sets the shortest frame duration to 1/60 s.
    device->videoSupportedFrameRateRanges = {{1, 30, CMTimeMake(1, 30), CMTimeMake(1, 1)},
                                             {1, 60, CMTimeMake(1, 60), CMTimeMake(1, 1)}};
    {
        CameraCaptureController controller;
        ASSERT_TRUE(controller.InitCapture(device, 640, 480, 60));
        EXPECT_EQ(controller.PickFrameRateRange(60), 1);
        EXPECT_EQ(device->activeVideoMinFrameDuration.timescale, 60);
        EXPECT_TRUE(controller.Output()->alwaysDiscardsLateVideoFrames);
        // The device is locked for configuration once and released once; a lock left open would
        // show as unequal counts.
        EXPECT_EQ(device->lockCount, 1);
        EXPECT_EQ(device->unlockCount, 1);
    }
    // Neither range reaches 60 now, so the one that comes nearest is taken: 30 at index 0, ahead
    // of 24.
    device->videoSupportedFrameRateRanges = {{1, 30, CMTimeMake(1, 30), CMTimeMake(1, 1)},
                                             {1, 24, CMTimeMake(1, 24), CMTimeMake(1, 1)}};
    {
        CameraCaptureController controller;
        ASSERT_TRUE(controller.InitCapture(device, 640, 480, 60));
        EXPECT_EQ(controller.PickFrameRateRange(60), 0);
    }
    // Without an active format to configure, the rate goes to the output instead, as a shortest
    // frame duration of 1/60 s.
    device->answersActiveFormat = false;
    {
        CameraCaptureController controller;
        ASSERT_TRUE(controller.InitCapture(device, 640, 480, 60));
        EXPECT_EQ(controller.Output()->minFrameDuration.value, 1);
        EXPECT_EQ(controller.Output()->minFrameDuration.timescale, 60);
    }
    AVCaptureStandInSetAuthorizationStatus(2);
    {
        CameraCaptureController controller;
        EXPECT_FALSE(controller.InitCapture(device, 640, 480, 30));
    }
    // Authorization is granted again first; otherwise the refusal below would come from the status
    // and not from the missing input.
    AVCaptureStandInSetAuthorizationStatus(3);
    device->inputCanBeMade = false;
    CameraCaptureController controller;
    EXPECT_FALSE(controller.InitCapture(device, 640, 480, 30));
}

TEST(AdBannerTest, LayoutCodes)
{
    // The layout functions answer the centre of the ad, not its corner. That is why half the ad's
    // size appears in the results: 300 / 2 = 150 and 250 / 2 = 125.
    const CGSize parent = {1024, 768};
    const CGSize rectangle = {300, 250};
    const CGSize banner = {320, 50};
    const CGPoint user = {100, 200};
    // Medium rectangle, code 5: right and bottom.
    EXPECT_EQ(VelmoADBanner::LayoutX(5, 1, user, parent, rectangle), 1024 - 150);
    EXPECT_EQ(VelmoADBanner::LayoutY(5, 1, user, parent, rectangle, true), 768 - 125);
    // Code -1 takes the position given by the user, here x = 100.
    EXPECT_EQ(VelmoADBanner::LayoutX(-1, 1, user, parent, rectangle), 100);
    // The values fit two bits per axis, the low pair vertical and the next pair horizontal. 5 is
    // 01 01, bottom and right; 10 is 10 10, whose upper pair means the middle, 1024 / 2 = 512.
    EXPECT_EQ(VelmoADBanner::LayoutX(10, 1, user, parent, rectangle), 512);
    EXPECT_EQ(VelmoADBanner::LayoutY(2, 1, user, parent, rectangle, true), 384);
    // The ordinary banner reads bit 0 only and stays centred.
    EXPECT_EQ(VelmoADBanner::LayoutY(2, 0, user, parent, banner, true), 25);
    // 3 has bit 0 set, so the banner sits at the bottom, half its height of 50 above the edge; 2
    // above has it clear and gives the top.
    EXPECT_EQ(VelmoADBanner::LayoutY(3, 0, user, parent, banner, true), 768 - 25);
    EXPECT_EQ(VelmoADBanner::LayoutX(5, 0, user, parent, banner), 512);
    EXPECT_EQ(VelmoADBanner::LayoutY(-1, 0, user, parent, banner, true), 200);
    // Not showing: below the visible area.
    EXPECT_EQ(VelmoADBanner::LayoutY(0, 0, user, parent, banner, false), 768 + 50);
}

TEST(AdBannerTest, ShowingAndFailure)
{
    UIApplication::SharedApplication().Reset();
    UIView parent(CGRect{0, 0, 1024, 768});
    // Made with new and given up through VelmoReleaseBanner; the pointer must not be used after
    // that call.
    auto* banner = new VelmoADBanner(&parent, 1, 0);
    EXPECT_FALSE(banner->AdVisible());
    banner->ShowBanner(true);
    EXPECT_FLOAT_EQ(banner->View()->Center().y, 768 - 25);
    EXPECT_FLOAT_EQ(banner->View()->Center().x, 512);
    banner->ShowBanner(false);
    // The banner is put away by moving it below the parent, not by hiding the view. Its centre
    // goes to 768 + 50, so its frame starts at 793.
    EXPECT_FALSE(banner->View()->IsHidden());
    EXPECT_GT(banner->View()->Frame().y, 768);
    banner->ShowBanner(true);
    // A failed load puts away a banner that was already showing, as ShowBanner(false) would.
    banner->BannerViewDidFailToReceiveAd(banner->View(), "no fill");
    EXPECT_FALSE(banner->AdVisible());
    EXPECT_GT(banner->View()->Frame().y, 768);
    VelmoReleaseBanner(banner);
    EXPECT_EQ(parent.Subviews().size(), 1u); // removed on the next run-loop turn
    UIApplication::SharedApplication().RunQueuedWork();
    EXPECT_TRUE(parent.Subviews().empty());
}

TEST(AdBannerTest, InterstitialReloadsAfterFailureEvenWithoutAutoReload)
{
    UIViewController controller;
    auto* ad = new VelmoInterstitialAd(&controller, false);
    // The counter covers the whole process, so the test compares with the value before the failure
    // and not with a fixed number.
    const int made = ADInterstitialAd::CreatedCount();
    ad->InterstitialAdDidFail(ad->Interstitial(), "no fill");
    EXPECT_EQ(ADInterstitialAd::CreatedCount(), made + 1);
    ASSERT_NE(ad->Interstitial(), nullptr);
    ad->InterstitialAdDidUnload(ad->Interstitial()); // no auto reload: none loaded
    EXPECT_EQ(ad->Interstitial(), nullptr);
    ad->ReloadAD();
    ad->Show();
    // Finishing the action posts a reload to the queue. Releasing the ad before the queue runs
    // checks that the posted work copes with an ad that is gone.
    ad->InterstitialAdActionDidFinish(ad->Interstitial());
    VelmoReleaseInterstitial(ad); // before the posted reload runs
    UIApplication::SharedApplication().RunQueuedWork();
    VelmoReleaseInterstitial(nullptr);
}

TEST(WebViewControllerTest, ErrorTextIsEscapedInThePage)
{
    WebViewController controller;
    controller.Load("https://example.invalid/");
    controller.WebViewDidFailLoad(controller.WebView(), "<script>alert('x')</script> & more");
    // The ampersand has to be replaced before the other characters; done later, it would turn a
    // fresh "&lt;" into "&amp;lt;" and the page would show the code instead of the sign.
    EXPECT_EQ(controller.WebView()->LoadedHTML(),
              "<html><center><font size=+5 color='red'>An error occurred:<br>"
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; more</font></center></html>");
    controller.Action();
}

// The lambdas below capture nothing, so the state they read and the requests they record live out
// here.
int gPauseState = 0;
std::vector<int> gPauseRequests;
const WebViewPlayerPause kFakePause = {[] { return gPauseState; },
                                       [](int state) {
                                           gPauseRequests.push_back(state);
                                           gPauseState = state;
                                       }};

TEST(WebViewControllerTest, CloseResumesOnlyAPauseOfItsOwn)
{
    // Puts the fake in place of the real player's pause; it is removed again at the end so that
    // later tests do not reach it.
    SetWebViewPlayerPause(&kFakePause);
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    UIWindow window(CGRect{0, 0, 320, 480});
    application.SetKeyWindow(&window);

    gPauseState = kPlayerRunning;
    {
        WebViewController controller;
        controller.Load("https://example.invalid/");
        EXPECT_EQ(window.Subviews().size(), 2u);
        // Opening the page shows the status bar and pauses the player; closing has to undo both.
        EXPECT_FALSE(application.IsStatusBarHidden());
        EXPECT_EQ(gPauseState, kPlayerPaused);
        EXPECT_EQ(controller.CloseButton()->title, "Close");
        controller.CloseButton()->SendTouchUpInside(); // while still loading
        EXPECT_TRUE(window.Subviews().empty());
        EXPECT_TRUE(application.IsStatusBarHidden());
        EXPECT_EQ(gPauseState, kPlayerRunning);
    }
    // Paused by someone else before it opened: Close leaves it paused.
    gPauseState = kPlayerPaused;
    // Drops the requests recorded by the first block, so the empty list expected below speaks for
    // the second controller alone.
    gPauseRequests.clear();
    {
        WebViewController controller;
        controller.Load("https://example.invalid/");
        controller.Action();
        EXPECT_EQ(gPauseState, kPlayerPaused);
        // Checking the state alone would miss a needless pause request, since the player was
        // paused already; the empty list proves that nothing was asked.
        EXPECT_TRUE(gPauseRequests.empty());
    }
    SetWebViewPlayerPause(nullptr);
    application.Reset();
}
}
