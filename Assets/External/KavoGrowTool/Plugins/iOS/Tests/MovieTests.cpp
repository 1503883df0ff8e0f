// The shared object's movies: the intro movie from the bundle's raw data
// folder, skippable by a tap after its first second; the general movie left
// through its controls; backgrounding pauses a movie and activation plays it
// on with the engine kept paused; a missing file warns and still ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZBlockingView.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginTestApp.h"
#include "Platform/AVFoundation/MovieWriter.h"
#include "Platform/MediaPlayer/MPMoviePlayerController.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
class MovieTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The writer is given a path inside this folder, so the folder is made first.
        std::filesystem::create_directories(m_App.Folder() / "Data" / "Raw");
        std::string error;
        ASSERT_TRUE(AVStandInWriteGreyMovie((m_App.Folder() / "Data" / "Raw" / "intro.mp4").string(), 32, 32, 20, 10, error))
            << error; // two seconds
        window = std::make_unique<UIWindow>(CGRect{0, 0, 400, 300});
        game = std::make_unique<UIView>(CGRect{0, 0, 400, 300});
        root.SetView(game.get());
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override
    {
        // The shared object outlives the test, so it is reset while the window and the game's view
        // still exist.
        KavoGrowTool::sharedInstance().ResetForTests();
        window.reset();
    }
    static void Advance(double seconds)
    {
        UIApplication& application = UIApplication::SharedApplication();
        // Adding 0.5 rounds to the nearest whole turn. A bare int() cuts down, so a product that
        // comes out just under a whole number would lose a turn. Advance(1.0 / 60) is exactly one
        // turn.
        for (int turn = 0; turn < int(seconds * 60 + 0.5); ++turn)
        {
            // Timers come before queued work, so what a timer queues still runs in the same turn,
            // while what a tap queues between two calls waits for the next one.
            application.AdvanceClock(1.0 / 60);
            application.RunQueuedWork();
        }
    }
    static void Tap(float x, float y)
    {
        TouchScript script;
        std::string error;
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        // Both halves of the tap go out in one delivery. A failed ASSERT leaves this helper but
        // not the test that called it.
        ASSERT_TRUE(script.Parse("0 0 began " + at + "\n0 0 ended " + at + "\n", "tap", error)) << error;
        script.DeliverDue(UIApplication::SharedApplication(), 1);
    }

    PluginTestApp m_App{"MovieTest", {{"CFBundleIdentifier", "com.example.salon"}}};
    std::unique_ptr<UIWindow> window;
    std::unique_ptr<UIView> game;
    UIViewController root;
};
}

TEST_F(MovieTest, TheIntroMovieComesFromTheRawFolderAndATapSkipsItOnlyAfterItsFirstSecond)
{
    KavoGrowTool& plugin = KavoGrowTool::sharedInstance();
    // The name has no extension, so ".mp4" is added and the file is looked for in Data/Raw of the
    // bundle.
    KZPlayIntroMovie("intro");
    MPMoviePlayerController* player = plugin.moviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->ContentURL(), "file://" + (m_App.Folder() / "Data" / "Raw" / "intro.mp4").string());
    EXPECT_EQ(player->ControlStyle(), MPMovieControlStyleNone);
    EXPECT_EQ(player->ScalingMode(), MPMovieScalingModeAspectFit);
    EXPECT_EQ(player->View()->Superview(), game.get()) << "over the game";
    EXPECT_EQ(player->View()->Frame().width, 400);
    ASSERT_EQ(player->View()->Subviews().size(), 2u);
    EXPECT_NE(dynamic_cast<KZBlockingView*>(player->View()->Subviews().back()), nullptr) << "the touches stop on top";

    // The first tap falls at 0.5 seconds and is ignored, the second at 0.5 + 0.1 + 0.5 = 1.1
    // seconds. The movie lasts two seconds, so the end seen after the second tap cannot be the
    // movie's own.
    Advance(0.5);
    Tap(200, 150);
    Advance(0.1);
    EXPECT_EQ(plugin.moviePlayer(), player) << "a tap in the first second does nothing";
    Advance(0.5);
    Tap(200, 150);
    EXPECT_EQ(plugin.moviePlayer(), player) << "the end comes on the next turn";
    Advance(1.0 / 60);
    EXPECT_EQ(plugin.moviePlayer(), nullptr) << "a later tap ends it";
    EXPECT_EQ(plugin.tapGestureRecognizer(), nullptr);
    EXPECT_TRUE(game->Subviews().empty()) << "the player's view is gone";

    // A name with its own extension keeps it; a missing file warns and still ends.
    KZPlayIntroMovie("missing.mov");
    // The player is made even though the file is missing. The end arrives a turn later by the same
    // road as for a real movie, so a caller waiting for it is not left hanging.
    ASSERT_NE(plugin.moviePlayer(), nullptr);
    EXPECT_EQ(plugin.moviePlayer()->ContentURL(), "file://" + (m_App.Folder() / "Data" / "Raw" / "missing.mov").string());
    Advance(1.0 / 60);
    EXPECT_EQ(plugin.moviePlayer(), nullptr) << "ended when the player reported its end";
}

TEST_F(MovieTest, TheGeneralMovieEndsOnceThroughItsControlsAndBackgroundingPausesIt)
{
    KavoGrowTool& plugin = KavoGrowTool::sharedInstance();
    // A full path without an extension: the general entry point adds ".mp4" too, but does not put
    // the raw folder in front.
    const std::string movie = (m_App.Folder() / "Data" / "Raw" / "intro").string();
    KZPlayMovie(movie.c_str(), 0, 0.5f, 0.25f, 0, 1, 0.5f);
    MPMoviePlayerController* player = plugin.moviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->ContentURL(), "file://" + movie + ".mp4");
    EXPECT_EQ(player->ControlStyle(), MPMovieControlStyleFullscreen);
    EXPECT_EQ(player->ScalingMode(), MPMovieScalingModeAspectFill) << "aspect fit 0 fills";
    EXPECT_EQ(plugin.tapGestureRecognizer(), nullptr) << "no skip tap";
    Advance(0.5);
    // A start at 0.5 plus half a second of play.
    EXPECT_NEAR(player->CurrentPlaybackTime(), 1.0, 1e-6) << "from the start time";

    // Background and back: paused, then playing on with the engine kept paused.
    UIApplication& application = UIApplication::SharedApplication();
    NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationDidEnterBackgroundNotification, &application);
    EXPECT_EQ(player->PlaybackState(), MPMoviePlaybackStatePaused);
    // The movie stands at 1.0 of its two seconds, so three seconds would be more than enough for
    // it to end if it were still running.
    Advance(3.0);
    EXPECT_EQ(plugin.moviePlayer(), player) << "a paused movie does not end";
    NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationDidBecomeActiveNotification, &application);
    EXPECT_EQ(player->PlaybackState(), MPMoviePlaybackStatePlaying) << "activation plays on";

    // Leaving through the controls tells of the exit and of the finish: the movie ends once.
    ASSERT_TRUE(player->StandInTapDone());
    Advance(1.0 / 60);
    EXPECT_EQ(plugin.moviePlayer(), nullptr) << "left through the controls";
    EXPECT_TRUE(game->Subviews().empty());

    // A movie replaced before its end notifications arrive: they never reach the new one.
    KZPlayMovie(movie.c_str(), 0, 0, 0, 0, 1, 0);
    // No turn runs between this tap and the next KZPlayMovie, so the first movie's end
    // notifications are still waiting when the second takes its place.
    ASSERT_TRUE(plugin.moviePlayer()->StandInTapDone());
    KZPlayMovie(movie.c_str(), 1, 0, 0, 0, 1, 0);
    MPMoviePlayerController* second = plugin.moviePlayer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ScalingMode(), MPMovieScalingModeAspectFit);
    EXPECT_EQ(game->Subviews().size(), 1u) << "the first movie's view went with it";
    // The turns in this second deliver whatever the first movie left behind, and the second movie
    // survives them. With the next 1.1 seconds it has had 2.1, more than its length, and ends by
    // itself.
    Advance(1.0);
    EXPECT_EQ(plugin.moviePlayer(), second) << "still playing";
    Advance(1.1);
    EXPECT_EQ(plugin.moviePlayer(), nullptr) << "played to its end";
}
