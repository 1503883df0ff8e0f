// The corner tiles over a window: placement, fades and slides on the run
// loop's clock, the promo picture's download and cache, and taps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZTileViewController.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginBundleFixture.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/RecordingMessageReceiver.h"
#include "Classes/PlatformImageDecoding.h"
#include "Platform/ImageCache/ImageCache.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Tests/PictureGenerators.h"

namespace
{

// Drives the tile controllers in a 375 x 812 window whose clock moves only when a test moves it. A
// test creates a tile, which attaches itself to the root controller, then lets a loopback server
// answer its download: WaitForDownloads turns the run loop without moving time, and Advance plays
// the animations frame by frame. Taps go in as touch scripts and come out as queued messages, read
// with DeliverQueuedToRecorder. The application, screen, cache folder and decoder belong to the
// process, so SetUp puts each in a known state and tests that swap the decoder reinstall the usual
// one.
class TileTest : public testing::Test
{
protected:
    // The screen bounds are set before any tile exists, because the promo tile's anchor comes from
    // them, and the window is key with its root controller in place because the tile factories
    // take no parent argument.
    void SetUp() override
    {
        RuntimeInitialize();
        InstallPlatformImageDecoder();
        AppBundleWithPluginBundle();
        UIApplication::SharedApplication().Reset();
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 375, 812});
        m_Cache = std::filesystem::temp_directory_path() / ("KavoGrowToolTileCache." + std::to_string(getpid()));
        // Starts with an empty cache; a picture left by an earlier test would change the request
        // counts that tests compare.
        std::filesystem::remove_all(m_Cache);
        ImageCache::SetCacheFolder(m_Cache.string());
        window = std::make_unique<UIWindow>(CGRect{0, 0, 375, 812});
        game = std::make_unique<UIView>(CGRect{0, 0, 375, 812});
        root.SetView(game.get());
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
        // Throws away messages that earlier tests left in the shared queue, so a tap test sees its
        // own only.
        DeliverQueuedToRecorder();
    }
    // Releases the tiles while the window and root controller they are attached to still exist,
    // then gives the shared screen, cache and application plain values for the tests that follow.
    void TearDown() override
    {
        parents.reset();
        promo.reset();
        window.reset();
        UIScreen::MainScreen().SetSafeAreaInsets(UIEdgeInsets{0, 0, 0, 0});
        UIScreen::MainScreen().SetScale(1);
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        ImageCache::SetCacheFolder("");
        UIApplication::SharedApplication().Reset();
        std::filesystem::remove_all(m_Cache);
    }

    // Plays whole frames of 1/60 s, so 0.1 s is 6 frames and 0.25 s is 15. Adding 0.5 before the
    // cast rounds to the nearest frame, as a product slightly under a whole number would otherwise
    // lose one.
    static void Advance(double seconds)
    {
        UIApplication& application = UIApplication::SharedApplication();
        for (int frame = 0; frame < int(seconds * 60 + 0.5); ++frame)
        {
            application.AdvanceClock(1.0 / 60);
            application.RunQueuedWork();
        }
    }
    // Turns of the run loop until the downloads have answered (bounded).
    static void WaitForDownloads()
    {
        // Gives up after 500 turns of 10 ms, about 5 s, so a stuck download fails the test's
        // expectations instead of hanging it. The clock is left alone, which is why a slide that
        // starts here has not moved on when the function returns.
        for (int turn = 0; turn < 500 && ImageCache::PendingDownloads() > 0; ++turn)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            UIApplication::SharedApplication().RunQueuedWork();
        }
        // The pending count can reach zero while work is still queued; two more turns run it, the
        // second for what the first may have queued.
        UIApplication::SharedApplication().RunQueuedWork();
        UIApplication::SharedApplication().RunQueuedWork();
    }
    // A press and a release at the same point, delivered at once. A failed ASSERT in here leaves
    // only this helper, and the calling test goes on.
    static void Tap(float x, float y)
    {
        TouchScript script;
        std::string error;
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        ASSERT_TRUE(script.Parse("0 0 began " + at + "\n0 0 ended " + at + "\n", "tap", error)) << error;
        script.DeliverDue(UIApplication::SharedApplication(), 1);
    }
    // A server answering "/promo.png" with a picture of that size, else 404.
    void ServePicture(int width, int height)
    {
        const std::vector<uint8_t> png = PngOfSize(width, height);
        const std::string body(png.begin(), png.end());
        // The handler takes the body by copy, since it runs after this function and its locals are
        // gone.
        ASSERT_TRUE(server.Start([body](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
            if (request.target == "/promo.png")
                exchange.Respond(200, "OK", {{"Content-Type", "image/png"}}, body);
            else
                exchange.Respond(404, "Not Found", {}, "no");
        }));
    }

    std::filesystem::path m_Cache;
    std::unique_ptr<UIWindow> window;
    // Owned here; root receives only the raw pointer.
    std::unique_ptr<UIView> game;
    UIViewController root;
    std::unique_ptr<KZParentsTileViewController> parents;
    std::unique_ptr<KZPromoTileViewController> promo;
    LoopbackHttpServer server;
};

TEST_F(TileTest, TilesAreMadeHiddenAsChildrenOfTheRootControllerOnTopOfItsView)
{
    parents = KZTileViewController::createParentsTile();
    promo = KZTileViewController::createPromoTile();
    // Children stand in order of creation, and the promo tile, made last, is also the last subview
    // and so lies on top.
    EXPECT_EQ(root.ChildViewControllers(), (std::vector<UIViewController*>{parents.get(), promo.get()}));
    EXPECT_EQ(game->Subviews().back(), promo->View());
    for (KZTileViewController* tile : std::vector<KZTileViewController*>{parents.get(), promo.get()})
    {
        EXPECT_TRUE(tile->View()->IsHidden());
        EXPECT_FLOAT_EQ(tile->View()->Frame().width, 0);
        EXPECT_FALSE(tile->button()->IsUserInteractionEnabled());
    }
    EXPECT_EQ(parents->callback(), "OnParentsTap");
    EXPECT_EQ(promo->callback(), "OnPromoTap");
    EXPECT_FLOAT_EQ(promo->anchor().x, 375);
    EXPECT_FLOAT_EQ(promo->anchor().y, 812);
}

TEST_F(TileTest, TheParentsTileSitsAtTheSafeAreasCornerAndThePromoCornerIgnoresIt)
{
    // Insets are top, left, bottom, right. The parents tile must therefore start at x 12, y 44,
    // while the promo anchor stays at 812; it would be 778 if it respected the bottom inset of 34.
    UIScreen::MainScreen().SetSafeAreaInsets(UIEdgeInsets{44, 12, 34, 0});
    parents = KZTileViewController::createParentsTile();
    promo = KZTileViewController::createPromoTile();
    parents->showParents(true);
    const CGRect frame = parents->View()->Frame();
    EXPECT_FLOAT_EQ(frame.x, 12);
    EXPECT_FLOAT_EQ(frame.y, 44);
    EXPECT_FLOAT_EQ(frame.width, 6 + 30) << "the picture plus 30 by 20";
    EXPECT_FLOAT_EQ(frame.height, 3 + 20);
    EXPECT_FLOAT_EQ(parents->button()->Frame().width, frame.width) << "the button fills the tile";
    EXPECT_FLOAT_EQ(promo->anchor().x, 375);
    EXPECT_FLOAT_EQ(promo->anchor().y, 812);
}

TEST_F(TileTest, TheParentsTileFadesInFromZeroEachShowAndHidesAfterItsFadeUnlessAShowInterrupts)
{
    parents = KZTileViewController::createParentsTile();
    UIButton& button = *parents->button();
    parents->showParents(true);
    EXPECT_FALSE(parents->View()->IsHidden());
    EXPECT_TRUE(button.IsUserInteractionEnabled());
    EXPECT_EQ(button.AnimationCount(), 1) << "fading in";
    // The second show falls in the middle of the first fade, so a count of 2 would mean that fades
    // pile up.
    Advance(0.1);
    parents->showParents(true);
    EXPECT_EQ(button.AnimationCount(), 1) << "the first fade was removed, a new one runs";
    Advance(0.25);
    EXPECT_EQ(button.AnimationCount(), 0);
    EXPECT_FLOAT_EQ(button.Alpha(), 1);

    parents->hideParents(true);
    // Alpha holds the end value as soon as the fade begins, so it says nothing about progress; the
    // animation count and the hidden flag do.
    EXPECT_FLOAT_EQ(button.Alpha(), 0);
    Advance(0.1);
    EXPECT_FALSE(parents->View()->IsHidden()) << "still fading out";
    // 0.1 s and 0.15 s make 0.25 s, past the end of the 0.2 s fade.
    Advance(0.15);
    EXPECT_TRUE(parents->View()->IsHidden()) << "hidden after 0.2 s";
    EXPECT_FALSE(button.IsUserInteractionEnabled());

    parents->showParents(true);
    Advance(0.3);
    parents->hideParents(true);
    Advance(0.1);
    parents->showParents(true);
    // The interrupted hide would have ended 0.1 s after this show. Waiting 0.5 s gives its
    // completion every chance to run and hide the tile by mistake.
    Advance(0.5);
    EXPECT_FALSE(parents->View()->IsHidden()) << "the interrupted hide leaves the tile visible";
    EXPECT_TRUE(button.IsUserInteractionEnabled());
    EXPECT_FLOAT_EQ(button.Alpha(), 1);
}

TEST_F(TileTest, ThePromoPictureSlidesUpPixelForPixelAndASecondShowComesFromTheCache)
{
    ServePicture(300, 150);
    // At scale 2 the 300 x 150 pixels cover 150 x 75 points, which puts the tile's corner at x
    // 225, y 737.
    UIScreen::MainScreen().SetScale(2);
    promo = KZTileViewController::createPromoTile();
    promo->showPromoWithURL(server.Url("/promo.png"));
    // The visible state records the request, not the picture: it is true from the call on, while
    // the view stays hidden until the download succeeds.
    EXPECT_TRUE(promo->stateVisible());
    EXPECT_TRUE(promo->View()->IsHidden()) << "nothing before the picture";
    WaitForDownloads();
    ASSERT_FALSE(promo->View()->IsHidden());
    // The frame is the slide's destination from its first moment, so the position can be checked
    // before the animation ends.
    const CGRect end = promo->View()->Frame();
    EXPECT_FLOAT_EQ(end.x, 375 - 150);
    EXPECT_FLOAT_EQ(end.y, 812 - 75);
    EXPECT_FLOAT_EQ(end.width, 150);
    EXPECT_FLOAT_EQ(end.height, 75);
    EXPECT_EQ(promo->View()->AnimationCount(), 1) << "sliding";
    Advance(0.15);
    EXPECT_EQ(promo->View()->AnimationCount(), 1);
    Advance(0.1);
    EXPECT_EQ(promo->View()->AnimationCount(), 0) << "in 0.2 s";
    ASSERT_TRUE(promo->button()->ImageForState(UIButton::kNormal));
    EXPECT_EQ(promo->button()->ImageForState(UIButton::kNormal)->PixelWidth(), 300);

    // Without animation the hide takes effect at once: y goes from 737 by the height of 75 to 812,
    // just below the screen.
    promo->hidePromoAnimated(false);
    EXPECT_TRUE(promo->View()->IsHidden());
    EXPECT_FLOAT_EQ(promo->View()->Frame().y, 812) << "moved down by its height";
    promo->showPromoWithURL(server.Url("/promo.png"));
    WaitForDownloads();
    EXPECT_FALSE(promo->View()->IsHidden());
    EXPECT_EQ(server.RequestCount(), 1u) << "the second show hits the cache";
}

TEST_F(TileTest, APromoHiddenWhileDownloadingNeverShowsAndAFailedOneRetriesOnTheNextShow)
{
    ServePicture(40, 20);
    promo = KZTileViewController::createPromoTile();
    promo->showPromoWithURL(server.Url("/promo.png"));
    // Comes before any turn of the run loop, so the answer finds a tile that is no longer wanted.
    promo->hidePromoAnimated(false);
    WaitForDownloads();
    EXPECT_TRUE(promo->View()->IsHidden()) << "hidden meanwhile";

    LogCapture log;
    promo->showPromoWithURL(server.Url("/missing.png"));
    WaitForDownloads();
    EXPECT_TRUE(promo->View()->IsHidden());
    // The reason at the end of the line is the status text of the server's 404 answer.
    EXPECT_EQ(log.CountContaining("Couldnt load promo image, not showing button: Not Found"), 1u);
    promo->showPromoWithURL(server.Url("/missing.png"));
    WaitForDownloads();
    // One request for the promo picture and two for the missing one.
    EXPECT_EQ(server.RequestCount(), 3u) << "a failed picture is fetched again";

    promo->showPromoWithURL(server.Url("/promo.png"));
    WaitForDownloads();
    EXPECT_FALSE(promo->View()->IsHidden());
    // The scale is 1 here, so 20 pixels are 20 points and the tile's top is at 792.
    EXPECT_FLOAT_EQ(promo->View()->Frame().y, 812 - 20);
    promo->hidePromoAnimated(true);
    Advance(0.1);
    EXPECT_FALSE(promo->View()->IsHidden()) << "still sliding down";
    Advance(0.15);
    EXPECT_TRUE(promo->View()->IsHidden());
    EXPECT_FLOAT_EQ(promo->View()->Frame().y, 812);
}

namespace
{
// Reads in binary mode, so no byte is translated. A file that can't be opened gives an empty
// string, which the size checks in the test catch.
std::string ImageFixtureText(const char* name)
{
    std::ifstream in(std::string(VELMO_IMAGE_FIXTURE_DIR "/") + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The side bound each decode was given, around the shell's decoder.
std::vector<int> g_DecodeBounds;
// Notes the bound and passes the call on unchanged, so the picture is accepted or refused just as
// without it. Tests clear the list before a show and read it after WaitForDownloads.
bool RecordingPlatformDecoder(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    g_DecodeBounds.push_back(maxDimension);
    return DecodePlatformImage(data, size, maxDimension, outImage);
}
}

// Hostile answers end the promo's download as a failure, not the player: the
// fuzzed picture declaring 1,000,000 x 1,000,000 pixels in 3,956 bytes, the
// JPEG seed declaring 8192 x 8192 in 754, a whole 1-bit PNG of 8192 x 8192 in
// 8,229 (a picture, but 256 MiB of pixels for a corner tile), one pixel past
// the tile's side, and a body announced larger than a tile's picture may be
// (never sent whole). Each is refused from its header, under the tile's
// bound, and the log line says which bound.
TEST_F(TileTest, APromoPictureTooLargeToDecodeOrToDownloadFailsAndIsNotCached)
{
    const std::string fuzzed = ImageFixtureText("promo-png-1000000x1000000.png");
    // The expected log lines quote 3956 and 754 bytes, so a changed fixture stops the test here
    // and not at a puzzling text mismatch.
    ASSERT_EQ(fuzzed.size(), 3956u);
    const std::string jpeg = ImageFixtureText("jpeg-8192x8192.jpg");
    ASSERT_EQ(jpeg.size(), 754u);
    const std::string oneBit = ImageFixtureText("png-8192x8192-1bit.png");
    ASSERT_EQ(oneBit.size(), 8229u);
    // One pixel high, so the byte count stays small and the width is the only ground for a
    // refusal.
    const std::vector<uint8_t> wide = PngOfSize(kPromoTileMaxDimension + 1, 1);
    const std::string pastTheSide(wide.begin(), wide.end());
    ASSERT_TRUE(server.Start([fuzzed, jpeg, oneBit, pastTheSide](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        if (request.target == "/fuzzed.png")
            exchange.Respond(200, "OK", {{"Content-Type", "image/png"}}, fuzzed);
        else if (request.target == "/seed.jpg")
            exchange.Respond(200, "OK", {{"Content-Type", "image/jpeg"}}, jpeg);
        else if (request.target == "/one-bit.png")
            exchange.Respond(200, "OK", {{"Content-Type", "image/png"}}, oneBit);
        else if (request.target == "/wide.png")
            exchange.Respond(200, "OK", {{"Content-Type", "image/png"}}, pastTheSide);
        else
            exchange.Write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                           std::to_string(UIImageMaxBytesForDimension(kPromoTileMaxDimension) + 1) +
                           "\r\n\r\n\x89PNG");
    }));
    // Replaces the decoder that SetUp installed; the usual one is put back once the cases are
    // through.
    SetUIImageDecoder(&RecordingPlatformDecoder);
    struct Case
    {
        const char* path;
        const char* reason;
        // Whether the decoder is called at all. The oversized body is refused by the download
        // itself, so for that case the list of bounds must stay empty.
        bool decoded;
    };
    const std::string side = std::to_string(kPromoTileMaxDimension);
    const std::string fuzzedReason = "the download is a PNG of 1000000 x 1000000 pixels, more than its 3956 bytes can hold";
    const std::string seedReason = "the download is a JPEG of 8192 x 8192 pixels, more than its 754 bytes can hold";
    const std::string oneBitReason = "the download is a picture of 8192 x 8192 pixels, over the bound of " + side + " on a side";
    const std::string wideReason = "the download is a picture of " + std::to_string(kPromoTileMaxDimension + 1) +
                                   " x 1 pixels, over the bound of " + side + " on a side";
    const std::string tooLarge = "Response body exceeds the limit of " +
                                 std::to_string(UIImageMaxBytesForDimension(kPromoTileMaxDimension)) + " bytes";
    for (const Case& c : {Case{"/fuzzed.png", fuzzedReason.c_str(), true}, Case{"/seed.jpg", seedReason.c_str(), true},
                          Case{"/one-bit.png", oneBitReason.c_str(), true}, Case{"/wide.png", wideReason.c_str(), true},
                          Case{"/huge.png", tooLarge.c_str(), false}})
    {
        SCOPED_TRACE(c.path);
        g_DecodeBounds.clear();
        // The new tile is made before the assignment destroys the previous one. Each case thus
        // starts from a tile that has not been shown.
        promo = KZTileViewController::createPromoTile();
        // A capture for each case, so the count of one line below can't be met by an earlier
        // refusal.
        LogCapture log;
        promo->showPromoWithURL(server.Url(c.path));
        WaitForDownloads();
        // Longer than the 0.2 s slide, so a tile that was wrongly shown would be in place by now.
        Advance(0.25);
        EXPECT_TRUE(promo->View()->IsHidden());
        EXPECT_EQ(log.CountContaining((std::string("Couldnt load promo image, not showing button: ") + c.reason).c_str()), 1u);
        // One entry means the picture was decoded once, with the tile's own bound passed down to
        // the decoder.
        EXPECT_EQ(g_DecodeBounds, c.decoded ? std::vector<int>{kPromoTileMaxDimension} : std::vector<int>{});
    }
    InstallPlatformImageDecoder();
    // Holds both when the cache folder was not created and when it is empty. The existence check
    // goes first because is_empty throws on a missing path.
    EXPECT_FALSE(std::filesystem::exists(m_Cache) && !std::filesystem::is_empty(m_Cache)) << "nothing was cached";

    // The tile's side itself still shows.
    server.Stop();
    // Together with the picture one pixel wider above, this pins the bound as inclusive.
    ServePicture(kPromoTileMaxDimension, 1);
    promo = KZTileViewController::createPromoTile();
    promo->showPromoWithURL(server.Url("/promo.png"));
    WaitForDownloads();
    Advance(0.25);
    EXPECT_FALSE(promo->View()->IsHidden());
}

TEST_F(TileTest, APromoPictureMayComeFromAFileAndAMissingFileFails)
{
    // Lies beside the cache folder, not in it, so TearDown does not remove it and the test does so
    // itself.
    const std::filesystem::path picture = m_Cache.parent_path() / ("KavoGrowToolPromo." + std::to_string(getpid()) + ".png");
    WriteFile(picture, PngOfSize(60, 30));
    promo = KZTileViewController::createPromoTile();
    LogCapture log;
    // Adds a suffix to the path, so the URL is well formed but names no file.
    promo->showPromoWithURL("file://" + picture.string() + ".missing");
    WaitForDownloads();
    EXPECT_TRUE(promo->View()->IsHidden());
    EXPECT_EQ(log.CountContaining("Couldnt load promo image, not showing button: "), 1u);

    promo->showPromoWithURL("file://" + picture.string());
    WaitForDownloads();
    Advance(0.25);
    EXPECT_FALSE(promo->View()->IsHidden());
    EXPECT_FLOAT_EQ(promo->View()->Frame().x, 375 - 60);
    EXPECT_FLOAT_EQ(promo->View()->Frame().y, 812 - 30);

    // A file is read again on the next show: a changed one is never stale.
    WriteFile(picture, PngOfSize(80, 40));
    promo->showPromoWithURL("file://" + picture.string());
    WaitForDownloads();
    Advance(0.25);
    // The new 80 x 40 picture gives x 295, y 772; a copy kept from the first show would leave the
    // tile at 315, 782.
    EXPECT_FLOAT_EQ(promo->View()->Frame().x, 375 - 80);
    EXPECT_FLOAT_EQ(promo->View()->Frame().y, 812 - 40);
    std::filesystem::remove(picture);
}

TEST_F(TileTest, ATapOnAShownTileSendsItsCallbackAndAHiddenTileTakesNone)
{
    ServePicture(40, 20);
    parents = KZTileViewController::createParentsTile();
    promo = KZTileViewController::createPromoTile();
    // The two points lie inside the tiles as they will be when shown: the parents tile covers 36 x
    // 23 from the top left corner, and the promo tile spans x 335 to 375 and y 792 to 812.
    Tap(10, 10);
    Tap(370, 800);
    EXPECT_TRUE(DeliverQueuedToRecorder().empty()) << "hidden tiles take no touch";

    parents->showParents(true);
    promo->showPromoWithURL(server.Url("/promo.png"));
    WaitForDownloads();
    Advance(0.3);
    Tap(10, 10);
    Tap(370, 800);
    // Each entry ends in a space because the recorder puts one before the argument, and the
    // argument is empty.
    EXPECT_EQ(DeliverQueuedToRecorder(), (std::vector<std::string>{"KavoGrowTool.OnParentsTap ", "KavoGrowTool.OnPromoTap "}));

    parents->hideParents(true);
    Advance(0.3);
    Tap(10, 10);
    EXPECT_TRUE(DeliverQueuedToRecorder().empty());
}

// What the shell's decoder saw of the frame loop for one picture.
struct DecodeWatch
{
    // Compared with the test's own thread to show that the decode ran elsewhere.
    std::thread::id thread;
    // True only if three frames were counted before the decoder's wait ran out.
    bool framesWentOn = false;
};
// Counted up by the test's frame loop and read by the decoding thread, hence atomic. It is not
// reset between pictures, so a decode compares it with the value at its own start.
std::atomic<int> g_Frames{0};
std::mutex g_WatchMutex;
std::vector<DecodeWatch> g_Watches;

// The shell's decoder, then a wait (at most 20 s) for three more frames
// since it began: off the main thread they come, on it they could not.
bool WatchingPlatformDecoder(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    DecodeWatch watch;
    watch.thread = std::this_thread::get_id();
    // Read before decoding, so frames that pass during the decode count too.
    const int start = g_Frames.load();
    const bool decoded = DecodePlatformImage(data, size, maxDimension, outImage);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline matters if decoding ever moves to the main thread: that thread also counts the
    // frames, so without a limit this loop would wait for itself forever.
    while (g_Frames.load() < start + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reads the counter again, because the loop also ends at the deadline.
    watch.framesWentOn = g_Frames.load() >= start + 3;
    std::lock_guard<std::mutex> lock(g_WatchMutex);
    g_Watches.push_back(watch);
    return decoded;
}

// The costliest pictures the bounds let through, served to the promo tile
// over loopback: a 2048 x 2048 JPEG of the most scans, and a 2048 x 2048 PNG
// filling the tile's whole byte bound with zTXt chunks (7.9 MB of text each,
// 18 GB had libpng kept them). Each decodes off the main thread while the
// frames go on, shows, and shows again from its cached copy the same way.
// One scan more, or a CMYK JPEG, is refused with its reason and not cached.
TEST_F(TileTest, TheCostliestPicturesWithinTheBoundsDecodeWhileTheFramesGoOn)
{
    const int side = kPromoTileMaxDimension;
    const size_t bytesBound = UIImageMaxBytesForDimension(side);
    const size_t plainPng = PictureGenerators::TextChunkPng(side, 0).size();
    // The room left by a PNG without text, divided by the size of a chunk and rounded down. The
    // two checks below confirm that this many chunks fit the bound and that one more would not.
    const int chunks = int((bytesBound - plainPng) / PictureGenerators::TextChunkBytes());
    const std::vector<uint8_t> textPng = PictureGenerators::TextChunkPng(side, chunks);
    ASSERT_LE(textPng.size(), bytesBound);
    ASSERT_GT(textPng.size() + PictureGenerators::TextChunkBytes(), bytesBound) << "the whole bound";
    // The CMYK picture is only 256 on a side, so its colour kind is the only thing to refuse; the
    // JPEG of too many scans differs from the accepted one by a single scan.
    const std::map<std::string, std::vector<uint8_t>> pictures = {
        {"/scans.jpg", PictureGenerators::ManyScanJpeg(side, kMaxJpegScans)},
        {"/text.png", textPng},
        {"/more-scans.jpg", PictureGenerators::ManyScanJpeg(side, kMaxJpegScans + 1)},
        {"/cmyk.jpg", PictureGenerators::InkJpeg(256, JCS_CMYK)},
    };
    ASSERT_TRUE(server.Start([pictures](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        const auto found = pictures.find(request.target);
        if (found == pictures.end())
            exchange.Respond(404, "Not Found", {}, "no");
        else
            exchange.Respond(200, "OK", {}, std::string(found->second.begin(), found->second.end()));
    }));
    SetUIImageDecoder(&WatchingPlatformDecoder);
    // Frames of the run loop, one every 5 ms, until the tile's picture has answered.
    const auto runFrames = [] {
        UIApplication& application = UIApplication::SharedApplication();
        for (int frame = 0; frame < 4000 && ImageCache::PendingDownloads() > 0; ++frame)
        {
            application.AdvanceClock(1.0 / 60);
            application.RunQueuedWork();
            ++g_Frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Tells an answered download from a loop that ran out of its 4000 frames.
        EXPECT_EQ(ImageCache::PendingDownloads(), 0);
    };
    struct Case
    {
        const char* path;
        const char* reason; // null: it shows
    };
    const std::string cmykReason =
        "the download is a CMYK JPEG, which does not decode into RGB (greyscale and colour JPEGs do)";
    const std::string scansReason = "the download is a JPEG of more than " + std::to_string(kMaxJpegScans) + " scans";
    // The first two paths come twice: the first round fills the cache and the second must be
    // served from it. The refused pictures come last.
    const Case cases[] = {{"/scans.jpg", nullptr},
                          {"/text.png", nullptr},
                          {"/scans.jpg", nullptr},
                          {"/text.png", nullptr},
                          {"/more-scans.jpg", scansReason.c_str()},
                          {"/cmyk.jpg", cmykReason.c_str()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        {
            // Locked because the decoder adds to the list from its own thread.
            std::lock_guard<std::mutex> lock(g_WatchMutex);
            g_Watches.clear();
        }
        promo = KZTileViewController::createPromoTile();
        LogCapture log;
        promo->showPromoWithURL(server.Url(c.path));
        runFrames();
        Advance(0.25);
        {
            std::lock_guard<std::mutex> lock(g_WatchMutex);
            // Exactly one decode for each show, also when the picture comes from the cache, since
            // the cache still hands its copy to the decoder.
            ASSERT_EQ(g_Watches.size(), 1u);
            EXPECT_NE(g_Watches[0].thread, std::this_thread::get_id());
            EXPECT_TRUE(g_Watches[0].framesWentOn);
        }
        if (c.reason == nullptr)
        {
            EXPECT_FALSE(promo->View()->IsHidden());
            ASSERT_TRUE(promo->button()->ImageForState(UIButton::kNormal));
            // The picture keeps its full width in pixels; it was not scaled down to be let
            // through.
            EXPECT_EQ(promo->button()->ImageForState(UIButton::kNormal)->PixelWidth(), side);
        }
        else
        {
            EXPECT_TRUE(promo->View()->IsHidden());
            EXPECT_EQ(log.CountContaining((std::string("Couldnt load promo image, not showing button: ") + c.reason).c_str()), 1u);
        }
    }
    // Six shows but four requests: one for each of the two accepted pictures and one for each
    // refused one.
    EXPECT_EQ(server.RequestCount(), 4u) << "the second shows came from the cache, the refusals were not kept";
    InstallPlatformImageDecoder();
}

// Switches what the server returns for the same URL. Atomic because the handler reads it while
// answering and the test writes it.
std::atomic<bool> g_ServeManyScans{false};

// The promo picture of many scans an earlier build let through and cached:
// at the next launch the cached copy is decoded once (refused at the scan
// past the bound, off the main thread), removed, and fetched again, which is
// refused too and not kept; the launch after decodes nothing from the cache.
TEST_F(TileTest, APromoPictureCachedBeforeTheScanBoundIsDroppedAtTheNextLaunch)
{
    const std::vector<uint8_t> plain = PngOfSize(40, 20);
    const std::vector<uint8_t> manyScans = PictureGenerators::ManyScanJpeg(kPromoTileMaxDimension, 1001);
    g_ServeManyScans = false;
    ASSERT_TRUE(server.Start([plain, manyScans](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        const std::vector<uint8_t>& body = g_ServeManyScans ? manyScans : plain;
        exchange.Respond(200, "OK", {}, std::string(body.begin(), body.end()));
    }));
    promo = KZTileViewController::createPromoTile();
    // An ordinary small picture is cached first, so the cache itself chooses the file's name and
    // place.
    promo->showPromoWithURL(server.Url("/promo"));
    WaitForDownloads();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_Cache))
        files.push_back(entry.path());
    // The test takes the only file for the promo's cached copy, so a second one would make
    // files[0] ambiguous.
    ASSERT_EQ(files.size(), 1u);
    // Keeps the name and replaces the content, so the cache takes the many scans for its own copy
    // of this URL.
    WriteFile(files[0], manyScans);
    g_ServeManyScans = true;

    g_DecodeBounds.clear();
    SetUIImageDecoder(&RecordingPlatformDecoder);
    // A new tile plays the part of the next launch; the process and the cache folder stay the
    // same.
    promo = KZTileViewController::createPromoTile();
    LogCapture log;
    promo->showPromoWithURL(server.Url("/promo"));
    WaitForDownloads();
    EXPECT_TRUE(promo->View()->IsHidden());
    // One line although two decodes are refused: the cached copy's refusal leads to a new
    // download, and only that download's failure is reported.
    EXPECT_EQ(log.CountContaining(("Couldnt load promo image, not showing button: the download is a JPEG of more than " +
                                   std::to_string(kMaxJpegScans) + " scans").c_str()),
              1u);
    EXPECT_EQ(g_DecodeBounds.size(), 2u) << "the cached copy, then the download";
    // The first picture and the download that followed the dropped copy.
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_FALSE(std::filesystem::exists(files[0])) << "dropped, and the download not kept";

    g_DecodeBounds.clear();
    promo = KZTileViewController::createPromoTile();
    promo->showPromoWithURL(server.Url("/promo"));
    WaitForDownloads();
    // A copy still in the cache would have been decoded first and made this 2.
    EXPECT_EQ(g_DecodeBounds.size(), 1u) << "the download only";
    EXPECT_EQ(server.RequestCount(), 3u);
    InstallPlatformImageDecoder();
}
}
