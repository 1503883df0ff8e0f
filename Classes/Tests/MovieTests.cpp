// Movies decoded for real: the test writes a short movie with the encoder,
// then the video player plays it frame by frame into textures on a manual
// clock. Also the camera capture's frames, which take the same texture road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Classes/Velmo/CameraCapture.h"
#include "Classes/Velmo/VideoPlayer.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/AVFoundation/MovieWriter.h"
#include "Platform/GLES/HeadlessGLContext.h"

namespace
{
// Twelve frames at ten a second make a movie of 1.2 seconds, with frame k due at k / 10; the clock
// steps in the tests below are chosen against these figures.
const int kWidth = 64, kHeight = 48, kFrames = 12, kRate = 10;

bool WriteTestMovie(const std::string& path)
{
    std::string error;
    return AVStandInWriteGreyMovie(path, kWidth, kHeight, kFrames, kRate, error);
}

// The frame index a decoded picture shows (from its grey level).
int FrameIndexOf(const CVPixelBufferRef& pixels)
{
    // Four bytes a pixel and rows without padding: the centre is row 24, column 32, so it starts
    // at byte (24 * 64 + 32) * 4 = 6272. Byte 1 of the pixel will do because the colour channels
    // of a grey picture are equal.
    const uint8_t* centre = pixels->bytes.data() + ((kHeight / 2) * kWidth + kWidth / 2) * 4;
    // Maps the full-range grey back to video luma, where black is 16 and neighbouring frames lie
    // 16 apart. A grey of 56 gives 16 + 48.1 = 64.1, then (64.1 - 16) / 16 = 3.006, so frame 3;
    // the rounding absorbs coding losses below half a step.
    const double luma = 16 + centre[1] * 219.0 / 255.0;
    return static_cast<int>(std::lround((luma - 16) / 16));
}

// Time moves only when a test writes here, so the frames shown do not depend on how fast the
// machine runs.
double gClockSeconds = 0;
double ManualClock()
{
    return gClockSeconds;
}

// Counts the callbacks so that a test can require exactly one, and keeps the error texts in the
// order they came.
class RecordingDelegate final : public VideoPlayerDelegate
{
public:
    void OnPlayerReady() override { ++ready; }
    void OnPlayerDidFinishPlayingVideo() override { ++finished; }
    // The error object may be null; a marker text is stored then, so the length of the list still
    // equals the number of reports.
    void OnPlayerError(const NSError* error) override { errors.push_back(error != nullptr ? error->localizedDescription : "(text)"); }
    int ready = 0, finished = 0;
    std::vector<std::string> errors;
};

// Gives each test its own movie file, a current GL context and a clock standing at 100 seconds.
// The clock hook, the selected rendering API and the route flag are global state, so SetUp puts
// them into a known state before the body runs.
class MovieTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_Context.Create(16, 16, &error)) << error;
        ASSERT_TRUE(m_Context.MakeCurrent());
        VelmoForceSelectedRenderingAPIForTests(apiOpenGLES3);
        gClockSeconds = 100;
        AVPlayerStandInSetClock(&ManualClock);
        AudioRouteChangedFlag = false;
        // The test name and the process id keep the folders apart when several test processes run
        // at the same time.
        m_Folder = std::filesystem::temp_directory_path() /
                   ("MovieTest_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                    std::to_string(getpid()));
        std::filesystem::create_directories(m_Folder / "Data" / "Raw");
        m_Movie = (m_Folder / "Data" / "Raw" / "intro.mp4").string();
        ASSERT_TRUE(WriteTestMovie(m_Movie));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal assertion in SetUp, so these steps also
        // have to work on a half-made fixture.
        AVPlayerStandInSetClock(nullptr);
        VelmoForceSelectedRenderingAPIForTests(apiNone);
        std::filesystem::remove_all(m_Folder);
    }

    // A fixture member outlives the locals of the test body, so a player destroyed at the end of a
    // test still finds the context alive.
    HeadlessGLContext m_Context;
    std::filesystem::path m_Folder;
    std::string m_Movie;
};

TEST_F(MovieTest, PlaysFrameByFrameWithTheRightCountAndTiming)
{
    VideoPlayer player;
    RecordingDelegate delegate;
    player.SetDelegate(&delegate);
    EXPECT_EQ(player.DurationSeconds(), 0); // before ready
    ASSERT_TRUE(player.LoadVideo("file://" + m_Movie));
    ASSERT_TRUE(player.ReadyToPlay());
    EXPECT_EQ(delegate.ready, 1);
    EXPECT_EQ(player.VideoSize().width, kWidth);
    EXPECT_NEAR(player.DurationSeconds(), 1.2, 0.05);
    ASSERT_TRUE(player.PlayToTexture());

    // 60 rendered frames a second; the texture shows the first frame whose
    // time lies after the playback time.
    std::vector<int> shown;
    int lastCount = 0;
    // Eighty ticks reach 1.33 seconds, past the end at 1.2. Tick 1 (0.017 s) brings frame 1, due
    // at 0.1; at tick 6 the playback time is 0.1 itself, frame 1 no longer lies after it, and
    // frame 2 follows.
    for (int tick = 1; tick <= 80; ++tick)
    {
        gClockSeconds = 100 + tick / 60.0;
        const intptr_t texture = player.CurFrameTexture();
        // About six ticks share one frame. A rise in the count marks the calls that brought a new
        // picture; the other ticks are not checked.
        if (player.TexturedFrameCount() != lastCount)
        {
            lastCount = player.TexturedFrameCount();
            ASSERT_NE(texture, 0);
            const int index = FrameIndexOf(player.LastFramePixels());
            shown.push_back(index);
            // Frame k (time k / 10) appears while the playback time is in [(k-1)/10, k/10).
            const double playback = tick / 60.0;
            // The small allowance covers ticks that fall exactly on a frame boundary, where tick /
            // 60.0 and index / 10.0 may round differently.
            EXPECT_GE(playback + 1e-9, (index - 1) / double(kRate)) << "frame " << index;
            EXPECT_LT(playback, index / double(kRate) + 1e-9) << "frame " << index;
            EXPECT_NEAR(CMTimeGetSeconds(player.LastFrameTimestamp()), index / double(kRate), 1e-6);
        }
    }
    // Frame 0 is due at time 0 and playback has already passed that at the first tick, so the list
    // runs from 1 to 11.
    std::vector<int> expected;
    for (int k = 1; k < kFrames; ++k)
        expected.push_back(k);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(player.CurFrameTexture(), 0); // the reader ran dry
    // Polling went on for several ticks after the last frame, yet the end may be reported just
    // once.
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(delegate.errors.empty());
}

// A delegate that unloads the player when the movie ends, as a full-screen
// playback does.
class UnloadingDelegate final : public VideoPlayerDelegate
{
public:
    // Needs a player that already exists and outlives it, since it keeps a reference. The
    // unloading happens inside a callback, while the player's own method is still running.
    explicit UnloadingDelegate(VideoPlayer& player) : m_Player(player) {}
    void OnPlayerReady() override {}
    void OnPlayerDidFinishPlayingVideo() override { m_Player.UnloadPlayer(); }
    void OnPlayerError(const NSError*) override { m_Player.UnloadPlayer(); }

private:
    VideoPlayer& m_Player;
};

TEST_F(MovieTest, UnloadingAtTheEndFromTheDelegateIsSafe)
{
    VideoPlayer player;
    UnloadingDelegate delegate(player);
    player.SetDelegate(&delegate);
    ASSERT_TRUE(player.LoadVideo(m_Movie));
    ASSERT_TRUE(player.PlayToTexture());
    gClockSeconds += 0.5;
    EXPECT_NE(player.CurFrameTexture(), 0);
    // The end is noticed inside the next CurFrameTexture call, which therefore has to survive
    // losing its movie halfway and answer 0. The later calls check that the unloaded state lasts.
    gClockSeconds += 5; // past the end
    EXPECT_EQ(player.CurFrameTexture(), 0);
    EXPECT_FALSE(player.ReadyToPlay());
    EXPECT_EQ(player.CurFrameTexture(), 0);
}

TEST_F(MovieTest, SameTimeAnswersTheSameTextureWithoutReading)
{
    VideoPlayer player;
    ASSERT_TRUE(player.LoadVideo(m_Movie));
    ASSERT_TRUE(player.PlayToTexture());
    // A quarter of a second in, the frame due at 0.3 is shown. The clock then stands still, so a
    // second call must not take another frame from the reader.
    gClockSeconds += 0.25;
    const intptr_t first = player.CurFrameTexture();
    ASSERT_NE(first, 0);
    const int count = player.TexturedFrameCount();
    EXPECT_EQ(player.CurFrameTexture(), first);
    EXPECT_EQ(player.TexturedFrameCount(), count);
}

TEST_F(MovieTest, RouteChangeRestartsAPausedPlaybackOnlyOnce)
{
    VideoPlayer player;
    ASSERT_TRUE(player.LoadVideo(m_Movie));
    ASSERT_TRUE(player.PlayToTexture());
    gClockSeconds += 0.05;
    player.CurFrameTexture();
    // The post merely raises the global flag; the next CurFrameTexture call acts on it and clears
    // it. Without the clearing, the deliberate pause further down would be undone on the following
    // frame.
    AVAudioSessionPostRouteChange();
    EXPECT_TRUE(AudioRouteChangedFlag);
    player.Pause();
    player.CurFrameTexture(); // handles the route change: playback runs again
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(AudioRouteChangedFlag);
    player.Pause(); // paused on purpose afterwards: stays paused
    for (int i = 0; i < 3; ++i)
    {
        gClockSeconds += 1 / 60.0;
        player.CurFrameTexture();
        EXPECT_FALSE(player.IsPlaying());
    }
}

TEST_F(MovieTest, DamagedMoviesEndWithAnError)
{
    const std::string garbage = (m_Folder / "Data" / "Raw" / "garbage.mp4").string();
    {
        std::ofstream out(garbage, std::ios::binary);
        // A fixed formula instead of random bytes, so a failure can be repeated: i = 1 gives 7919
        // & 0xff = 239.
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 7919) & 0xff));
    }
    VideoPlayer player;
    RecordingDelegate delegate;
    player.SetDelegate(&delegate);
    // Loading accepts the file because the damage shows up later: the player does not become ready
    // and the delegate hears of it once.
    EXPECT_TRUE(player.LoadVideo(garbage));
    EXPECT_FALSE(player.ReadyToPlay());
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_FALSE(player.PlayToTexture());
    EXPECT_EQ(player.CurFrameTexture(), 0);

    // A movie cut in the middle plays what it has and ends without a crash.
    const std::string cut = (m_Folder / "Data" / "Raw" / "cut.mp4").string();
    std::filesystem::copy_file(m_Movie, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 3);
    VideoPlayer second;
    RecordingDelegate secondDelegate;
    second.SetDelegate(&secondDelegate);
    // Whether a cut file still opens depends on which part of it was lost, so both outcomes are
    // allowed: it plays to an end, or it reports an error.
    if (second.LoadVideo(cut) && second.ReadyToPlay() && second.PlayToTexture())
    {
        for (int tick = 1; tick <= 90; ++tick)
        {
            gClockSeconds += 1 / 60.0;
            second.CurFrameTexture();
        }
        EXPECT_EQ(second.CurFrameTexture(), 0);
        EXPECT_LT(second.TexturedFrameCount(), kFrames);
    }
    else
        EXPECT_FALSE(secondDelegate.errors.empty());
}

TEST_F(MovieTest, NetworkMoviesCannotPlayToTexture)
{
    // The .invalid domain is reserved and does not resolve, so no real server can be involved.
    EXPECT_FALSE(VideoPlayer::CanPlayToTexture("https://example.invalid/movie.mp4"));
    EXPECT_TRUE(VideoPlayer::CanPlayToTexture("file:///tmp/a.mp4"));
    VideoPlayer player;
    RecordingDelegate delegate;
    player.SetDelegate(&delegate);
    player.LoadVideo("https://example.invalid/movie.mp4");
    EXPECT_FALSE(player.PlayToTexture());
    EXPECT_FALSE(delegate.errors.empty());
    EXPECT_FALSE(player.SetAudioVolume(0.5f)); // not ready
}

TEST_F(MovieTest, AspectFillOnlyForMatchingShapes)
{
    EXPECT_TRUE(VideoPlayer::CheckScalingModeAspectFill({1280, 720}, {1280, 720}));
    // Shapes match within a small tolerance: 1920 / 1080 is 1.7778 and 1334 / 750 is 1.7787, which
    // passes, while 1136 / 640 is 1.7750 and already too far off.
    EXPECT_TRUE(VideoPlayer::CheckScalingModeAspectFill({1920, 1080}, {1334, 750}));
    EXPECT_FALSE(VideoPlayer::CheckScalingModeAspectFill({1920, 1080}, {1136, 640}));
    EXPECT_FALSE(VideoPlayer::CheckScalingModeAspectFill({1080, 1920}, {1334, 750}));
}

TEST_F(MovieTest, CameraFramesBecomeTextures)
{
    AVCaptureStandInSetAuthorizationStatus(3);
    auto device = std::make_shared<AVCaptureDevice>();
    // One range from 1 to 30 frames a second, given also as the shortest and longest frame
    // durations, 1/30 s and 1 s.
    device->videoSupportedFrameRateRanges = {{1, 30, CMTimeMake(1, 30), CMTimeMake(1, 1)}};
    CameraCaptureController controller;
    std::vector<intptr_t> textures;
    controller.SetUserData([&](intptr_t texture) { textures.push_back(texture); });
    ASSERT_TRUE(controller.InitCapture(device, 800, 600, 30));
    EXPECT_EQ(controller.Session()->SessionPreset(), AVCaptureSessionPreset640x480);
    EXPECT_EQ(controller.Output()->pixelFormat, 1111970369u);
    auto frame = std::make_shared<CMSampleBuffer>();
    CVPixelBufferAttributes attributes;
    attributes.width = 640;
    attributes.height = 480;
    ASSERT_EQ(CVPixelBufferCreate(640, 480, kCVPixelFormatType_32BGRA, attributes, &frame->imageBuffer), kCVReturnSuccess);
    // A frame offered before Start is refused. The callback must not see it either, which is why
    // exactly one texture is expected after the second delivery.
    EXPECT_FALSE(controller.Session()->StandInDeliverFrame(frame)); // not running
    controller.Start();
    EXPECT_TRUE(controller.Session()->StandInDeliverFrame(frame));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_NE(textures[0], 0);
    // The size comes from the delivered frame, not from the 800 by 600 that was asked for.
    EXPECT_EQ(controller.Width(), 640u);
    EXPECT_EQ(controller.Height(), 480u);
    controller.Stop();
    EXPECT_EQ(controller.Session(), nullptr);
}
}

#include "Classes/Velmo/FullScreenMovie.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
TEST_F(MovieTest, FullScreenPlaybackStartsNextTurnAndEndsOnTouch)
{
    UIApplication& application = UIApplication::SharedApplication();
    // The application object is shared by all tests in the process, so work queued by an earlier
    // one is dropped before the queue is run here.
    application.Reset();
    ASSERT_TRUE(AVKitVideoPlayback::IsSupported());
    {
        // The constructor registers the playback as the current one at once but leaves making the
        // player to queued work. With these arguments the controls are hidden and a view that
        // catches touches is added.
        AVKitVideoPlayback playback("file://" + m_Movie, false, AVLayerVideoGravityResizeAspect, true);
        EXPECT_EQ(AVKitVideoPlayback::Current(), &playback);
        EXPECT_EQ(playback.Player(), nullptr); // the next run-loop turn starts it
        application.RunQueuedWork();
        ASSERT_NE(playback.Player(), nullptr);
        EXPECT_TRUE(playback.Player()->IsPlaying());
        ASSERT_NE(playback.ViewController(), nullptr);
        EXPECT_FALSE(playback.ViewController()->showsPlaybackControls);
        ASSERT_NE(playback.CancelView(), nullptr);

        // Began and moved touches do nothing; lifting the finger ends the movie.
        playback.CancelView()->TouchesBegan(nullptr, 0);
        playback.CancelView()->TouchesMoved(nullptr, 0);
        EXPECT_NE(playback.ViewController(), nullptr);
        playback.CancelView()->TouchesEnded(nullptr, 0);
        EXPECT_EQ(playback.ViewController(), nullptr);
        EXPECT_EQ(AVKitVideoPlayback::Current(), nullptr);
        playback.Finish(); // again: nothing left to release
    }
    // Runs what is still queued after the playback object is gone; such work must not rely on it.
    application.RunQueuedWork();

    // A movie that ends by itself finishes the playback.
    {
        AVKitVideoPlayback playback(m_Movie, true, AVLayerVideoGravityResizeAspect, false);
        application.RunQueuedWork();
        ASSERT_NE(playback.Player(), nullptr);
        // Five seconds is well past the 1.2 second movie, so the next look at the time finds it
        // over.
        gClockSeconds += 5;
        const AVPlayerRef player = playback.Player()->Player(); // the end unloads the video player
        // The result is not needed: asking for the time is what makes the player notice the end
        // and tell its delegate.
        player->CurrentTime();
        EXPECT_EQ(playback.ViewController(), nullptr);
    }
    application.RunQueuedWork();

    // The switch is static, so it is turned back on below; otherwise later tests would find
    // full-screen playback unsupported.
    AVKitVideoPlayback::StandInSetClassPresent(false);
    EXPECT_FALSE(AVKitVideoPlayback::IsSupported());
    AVKitVideoPlayback::StandInSetClassPresent(true);
    application.Reset();
}
}
