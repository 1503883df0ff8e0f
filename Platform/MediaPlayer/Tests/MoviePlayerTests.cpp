// The movie player stand-in on the run loop's clock: a real movie file's
// length ends playback, pausing holds the position, stopping and the
// full-screen controls end it at once, and a missing or damaged file, or a
// pipe in its place, ends with an error. Notifications come on the turn after
// their cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AVFoundation/AVFoundation.h"
#include "Platform/AVFoundation/MovieWriter.h"
#include "Platform/MediaPlayer/MPMoviePlayerController.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
// Opens the other end of a pipe when the test still runs after 20 s: a reader
// that waits on the pipe is let go, and the test fails instead of hanging.
class PipeWatchdog
{
public:
    explicit PipeWatchdog(const std::string& path)
        : m_Thread([this, path] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              // The predicate is checked before waiting too, so a Finish that came before this
              // thread got here still ends it at once.
              if (m_Wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_Finished; }))
                  return;
              m_Fired = true;
              for (int i = 0; i < 2; ++i)
                  if (const int other = open(path.c_str(), O_RDWR | O_NONBLOCK); other >= 0)
                      close(other);
          })
    {
    }
    ~PipeWatchdog()
    {
        // A test that leaves early through a failed assertion still joins here, as destroying a
        // joinable thread would terminate the process. After an explicit Finish the thread is no
        // longer joinable and nothing is left to do.
        if (m_Thread.joinable())
            Finish();
    }
    // True when it had to let a reader go.
    bool Finish()
    {
        {
            // The flag changes under the lock, so the wake-up cannot fall between the thread's
            // check of it and its sleep.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Wake.notify_all();
        // Once joined, the thread can no longer write m_Fired, so it is read below without the
        // lock.
        m_Thread.join();
        return m_Fired;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Finished = false;
    bool m_Fired = false;
    // Declared last because the thread starts in the initialiser list and uses the members above
    // at once; they must be constructed by then.
    std::thread m_Thread;
};

// Gives each test a fresh application, a one-second movie in a folder named after the process, and
// a list of the notifications heard. The fixture itself is the observer key, so one
// RemoveObserver(this) drops what a test registered.
class MoviePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UIApplication::SharedApplication().Reset();
        m_Folder = std::filesystem::temp_directory_path() / ("velmo-movies-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Folder);
        std::string error;
        // Ten frames at ten a second: one second.
        ASSERT_TRUE(AVStandInWriteGreyMovie(Movie(), 32, 32, 10, 10, error)) << error;
    }
    void TearDown() override
    {
        // The handlers capture the fixture, so they must be gone before it is, also when a test
        // stopped at a failed assertion.
        NSNotificationCenter::DefaultCenter().RemoveObserver(this);
        std::filesystem::remove_all(m_Folder);
        UIApplication::SharedApplication().Reset();
    }
    std::string Movie() const { return (m_Folder / "one-second.mp4").string(); }

    // Records the player's notifications: name and, for the finish, its reason.
    void Observe(const MPMoviePlayerController& player)
    {
        NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
        for (const char* name : {MPMoviePlayerPlaybackDidFinishNotification, MPMoviePlayerPlaybackStateDidChangeNotification,
                                 MPMoviePlayerDidExitFullscreenNotification})
        {
            // The handler keeps a reference to the player. A test must remove it before the player
            // goes, or at least before another player posts, or the object check would compare
            // against a dead player's address.
            center.AddObserver(this, name, [this, &player](const NSNotification& n) {
                EXPECT_EQ(n.object, &player);
                std::string line = n.name;
                if (n.name == MPMoviePlayerPlaybackDidFinishNotification && n.userInfo != nullptr)
                    line += " " + n.userInfo->at(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey);
                heard.push_back(line);
            });
        }
    }
    // Turns of the run loop at 60 a second.
    static void Advance(double seconds)
    {
        UIApplication& application = UIApplication::SharedApplication();
        // Rounds to the nearest whole turn, so that a product just under a whole number does not
        // lose one: 0.45 s is 27 turns, 0.1 s is 6 and 1.0 / 60 is exactly 1.
        for (int turn = 0; turn < int(seconds * 60 + 0.5); ++turn)
        {
            application.AdvanceClock(1.0 / 60);
            application.RunQueuedWork();
        }
    }
    int Finishes(const char* reason) const
    {
        int count = 0;
        // Compares the whole line, name and reason, so state changes and finishes for other
        // reasons do not count.
        for (const std::string& line : heard)
            count += line == std::string(MPMoviePlayerPlaybackDidFinishNotification) + " " + reason;
        return count;
    }

    std::filesystem::path m_Folder;
    std::vector<std::string> heard;
};
}

TEST_F(MoviePlayerTest, AMovieEndsAfterItsLengthOnTheRunLoopClockAndPausingHoldsIt)
{
    MPMoviePlayerController player(Movie());
    Observe(player);
    player.PrepareToPlay();
    ASSERT_TRUE(player.IsPreparedToPlay()) << player.ErrorReason();
    EXPECT_NEAR(player.Duration(), 1.0, 1e-6);
    player.Play();
    EXPECT_EQ(player.PlaybackState(), MPMoviePlaybackStatePlaying);
    EXPECT_TRUE(heard.empty()) << "told on the next turn, not inside Play";
    Advance(0.5);
    EXPECT_NEAR(player.CurrentPlaybackTime(), 0.5, 1e-6);
    player.Pause();
    // Four times the half second that was left, so an end timer surviving the pause would show up
    // as a finish.
    Advance(2.0);
    EXPECT_NEAR(player.CurrentPlaybackTime(), 0.5, 1e-6) << "paused: the position holds";
    EXPECT_EQ(Finishes("0"), 0);
    player.Play();
    Advance(0.45);
    EXPECT_EQ(Finishes("0"), 0) << "half a second was left";
    // 27 + 6 turns make 0.55 s since the resume. The 0.5 s left runs out around turn 30, which
    // leaves turns for the finish notification, sent one turn after the timer.
    Advance(0.1);
    EXPECT_EQ(Finishes("0"), 1) << "ended once it had played its length";
    EXPECT_EQ(player.PlaybackState(), MPMoviePlaybackStateStopped);
    EXPECT_NEAR(player.CurrentPlaybackTime(), 1.0, 1e-6);
    // Both calls return early on a finished player; had Play restarted it, the 2 s below would
    // bring a second finish.
    player.Stop();
    player.Play();
    Advance(2.0);
    EXPECT_EQ(Finishes("0"), 1) << "a finished player stays finished";
}

TEST_F(MoviePlayerTest, StopAndTheFullScreenControlsEndAtOnceAndAStartTimeShortensThePlay)
{
    {
        MPMoviePlayerController player(Movie());
        Observe(player);
        player.SetInitialPlaybackTime(0.75);
        player.Play();
        // 12 turns of the 15 that a quarter of a second takes; the 6 after them pass the end and
        // the turn the notification needs.
        Advance(0.2);
        EXPECT_EQ(Finishes("0"), 0);
        Advance(0.1);
        EXPECT_EQ(Finishes("0"), 1) << "a quarter of a second from 0.75";
        NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    }
    heard.clear();
    {
        MPMoviePlayerController player(Movie());
        Observe(player);
        player.Play();
        player.Stop();
        // One turn is enough, because Stop queues the finish itself and waits for no timer.
        Advance(1.0 / 60);
        EXPECT_EQ(Finishes("0"), 1) << "stopping ends playback";
        NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    }
    heard.clear();
    {
        MPMoviePlayerController player(Movie());
        Observe(player);
        player.Play();
        // A new player has the embedded style, so the tap is refused and playback goes on.
        EXPECT_FALSE(player.StandInTapDone()) << "no controls shown";
        player.SetControlStyle(MPMovieControlStyleFullscreen);
        EXPECT_TRUE(player.StandInTapDone());
        Advance(1.0 / 60);
        EXPECT_EQ(Finishes("2"), 1) << "the user left";
        const std::vector<std::string>::const_iterator exit =
            std::find(heard.begin(), heard.end(), MPMoviePlayerDidExitFullscreenNotification);
        EXPECT_NE(exit, heard.end());
        EXPECT_FALSE(player.StandInTapDone()) << "once";
        // Longer than the whole movie: the end timer armed by Play must have been cancelled when
        // the user left.
        Advance(2.0);
        EXPECT_EQ(Finishes("0") + Finishes("2"), 1) << "no second end";
        NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    }
}

TEST_F(MoviePlayerTest, AMissingOrDamagedFileFinishesWithItsErrorAndADroppedPlayerTellsNobody)
{
    {
        std::ofstream(m_Folder / "damaged.mp4") << "not a movie";
    }
    ASSERT_EQ(mkfifo((m_Folder / "pipe.mp4").c_str(), 0644), 0);
    // Nothing ever writes to the pipe, so a plain open for reading would wait for good; the
    // watchdog covers the loop and the asset check after it.
    PipeWatchdog watchdog((m_Folder / "pipe.mp4").string());
    for (const std::string& file :
         {(m_Folder / "missing.mp4").string(), (m_Folder / "damaged.mp4").string(), (m_Folder / "pipe.mp4").string()})
    {
        SCOPED_TRACE(file);
        heard.clear();
        std::string error;
        MPMoviePlayerController player("file://" + file);
        // Registered by hand rather than through Observe, since this test also needs the error
        // text, which only an error finish carries.
        NSNotificationCenter::DefaultCenter().AddObserver(this, MPMoviePlayerPlaybackDidFinishNotification,
                                                          [&](const NSNotification& n) {
                                                              heard.push_back(n.userInfo->at(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey));
                                                              error = n.userInfo->at(MPMoviePlayerPlaybackErrorUserInfoKey);
                                                          });
        player.PrepareToPlay();
        EXPECT_FALSE(player.IsPreparedToPlay());
        EXPECT_FALSE(player.ErrorReason().empty());
        player.Play();
        // A single turn: Play finishes at once on the noted error, so exactly one "1" is heard.
        Advance(1.0 / 60);
        EXPECT_EQ(heard, std::vector<std::string>{"1"});
        EXPECT_EQ(error, player.ErrorReason());
        NSNotificationCenter::DefaultCenter().RemoveObserver(this);
    }
    // The media framework below is refused the pipe too, for its other users.
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::AssetWithURL("file://" + (m_Folder / "pipe.mp4").string());
    ASSERT_TRUE(asset);
    asset->LoadValuesAsynchronously({"playable"}, [] {});
    NSError error;
    EXPECT_EQ(asset->StatusOfValue("playable", &error), AVKeyValueStatusFailed);
    EXPECT_NE(error.localizedDescription.find("pipe.mp4 is not a regular file"), std::string::npos) << error.localizedDescription;
    // Comes after the last use of the pipe, since it also ends the watch.
    EXPECT_FALSE(watchdog.Finish()) << "the player or the asset waited on the pipe";
    heard.clear();
    {
        auto player = std::make_unique<MPMoviePlayerController>(Movie());
        Observe(*player);
        player->Play();
        player->Stop();
        // The player goes while its state changes and its finish are still queued. The observer
        // stays registered until TearDown, as without it the empty list would prove nothing.
        player.reset();
        Advance(2.0);
        EXPECT_TRUE(heard.empty()) << "queued notifications of a dropped player are not sent";
    }
}
