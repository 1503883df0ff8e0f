/*
 * Tests a UIKit layer from the outside: stored preferences, bundle values, the application's life
 * cycle and queued work, display links, frame drivers, device facts, view geometry, rotation and
 * text input. Much of the state is process-wide (the shared application, the default notification
 * center, the main screen, SDL's event queue), so tests reset or restore what they touch and take
 * away observers and callbacks that refer to their locals. File tests write into fresh temporary
 * folders that a global object deletes at exit, and two of them fork a child to be stopped
 * mid-write. Window tests create the driver, queue SDL events or install a callback, run
 * UIApplicationMain up to a frame limit, and then compare what was recorded.
 */
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/UIKit/CADisplayLink.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UITextInput.h"
#include "Platform/UIKit/UIView.h"

namespace
{
// Folders made here go when the test program ends.
struct UIKitTestFolders
{
    std::vector<std::string> made;
    // Runs with the program's other static destructors. The forked children end by _exit or
    // SIGKILL, neither of which runs static destructors; a child that returned normally would
    // delete folders the parent still uses.
    ~UIKitTestFolders()
    {
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        for (const std::string& folder : made)
            std::filesystem::remove_all(folder, ignored);
    }
} gUIKitTestFolders;

std::string MakeTempFolder()
{
    // mkdtemp fills in the X's in place, so this must be a writable array and not a string
    // literal. It returns a pointer into this same array, which is why the path is copied into a
    // std::string before the function ends.
    char pattern[] = "/tmp/UIKitTests.XXXXXX";
    const char* folder = mkdtemp(pattern);
    EXPECT_NE(folder, nullptr);
    // The fallback is returned without being added to the list, so the clean-up at exit cannot
    // delete /tmp itself.
    if (folder == nullptr)
        return "/tmp";
    gUIKitTestFolders.made.push_back(folder);
    return folder;
}

// Gives an empty string for a file that cannot be opened, so a comparison with non-empty text also
// proves that the file exists. The extra parentheses around the first iterator keep the line from
// being parsed as a function declaration.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// True for anything stat can reach, folders included; any stat error counts as absent.
bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// --- User defaults

TEST(NSUserDefaults, ValuesOfEveryKindSurviveAReopen)
{
    const std::string path = MakeTempFolder() + "/prefs.plist";
    {
        // The block ends this object's life before the same path is opened again, so the second
        // object has to get its values from the file.
        NSUserDefaults defaults(path);
        defaults.SetInteger("negative", -5);
        // 2 to the power 40 has its low 32 bits all zero, so a value cut to 32 bits anywhere on
        // the way would come back as 0.
        defaults.SetInteger("large", int64_t(1) << 40);
        defaults.SetReal("real", 2.5);
        defaults.SetBool("flag", true);
        // Mixes a two-byte UTF-8 character with the characters that XML treats as markup, so both
        // the encoding and the escaping must survive the round trip.
        defaults.SetString("text", "h\xC3\xA9llo <&>");
        defaults.SetString("empty", "");
        ASSERT_TRUE(defaults.Synchronize()) << defaults.LastError();
    }
    NSUserDefaults reopened(path);
    EXPECT_EQ(reopened.ValueForKey("negative").integer, -5);
    EXPECT_EQ(reopened.ValueForKey("large").integer, int64_t(1) << 40);
    EXPECT_EQ(reopened.ValueForKey("real").kind, NSUserDefaults::Kind::Real);
    EXPECT_DOUBLE_EQ(reopened.ValueForKey("real").real, 2.5);
    EXPECT_TRUE(reopened.ValueForKey("flag").boolean);
    EXPECT_EQ(reopened.ValueForKey("text").text, "h\xC3\xA9llo <&>");
    EXPECT_EQ(reopened.ValueForKey("empty").kind, NSUserDefaults::Kind::String);
    EXPECT_TRUE(reopened.HasKey("empty"));
    // An absent key gives a value of kind None, so a caller can tell it from a stored value.
    EXPECT_EQ(reopened.ValueForKey("missing").kind, NSUserDefaults::Kind::None);
}

TEST(NSUserDefaults, AWriteIntoAnUnwritableFolderFailsAndKeepsTheChangesPending)
{
    const std::string folder = MakeTempFolder();
    // A regular file where the folder should be: no temporary file can be made.
    std::ofstream(folder + "/notAFolder") << "x";
    // The path runs through a regular file, so opening anything below it fails even for root, whom
    // permission bits on a folder would not stop.
    NSUserDefaults defaults(folder + "/notAFolder/prefs.plist");
    defaults.SetInteger("a", 1);
    EXPECT_FALSE(defaults.Synchronize());
    EXPECT_NE(defaults.LastError().find("prefs.plist"), std::string::npos) << defaults.LastError();
    // Still pending: a second try reports the failure again.
    EXPECT_FALSE(defaults.Synchronize());
}

// A child writes with a file-size limit below the new file's size (as a full
// disk would stop it): the write must report failure and the old file stay.
TEST(NSUserDefaults, AWriteThatRunsOutOfSpaceFailsAndThePreviousFileSurvives)
{
    const std::string path = MakeTempFolder() + "/prefs.plist";
    {
        NSUserDefaults defaults(path);
        defaults.SetString("key", "old");
        ASSERT_TRUE(defaults.Synchronize());
    }
    // The exact bytes are kept, so the check after the child's failed write covers the whole file
    // and not just the one key.
    const std::string before = ReadFile(path);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // SIGXFSZ ends a process by default. With the signal ignored, the write past the limit
        // fails with an error instead, and Synchronize gets the chance to return false.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 512 bytes per file while the new value alone is 4096 characters, so the
        // write cannot complete. It is set after the fork and therefore binds the child alone.
        struct rlimit limit = {512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        NSUserDefaults defaults(path);
        defaults.SetString("key", std::string(4096, 'n'));
        // _exit leaves without running static destructors or going back into the test runner,
        // which the child shares as a copy. The codes 10 and 20 tell success from failure and
        // differ from the usual 0 and 1.
        _exit(defaults.Synchronize() ? 10 : 20);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 20) << "the failed write was reported as success";
    EXPECT_EQ(ReadFile(path), before);
    NSUserDefaults reopened(path);
    EXPECT_EQ(reopened.ValueForKey("key").text, "old");
}

// A child rewrites the file in a loop and is killed at varying moments: the
// file must always read back as one whole earlier write.
TEST(NSUserDefaults, AKillDuringAWriteLeavesAWholeFile)
{
    const std::string path = MakeTempFolder() + "/prefs.plist";
    // Each round starts from the file the round before it left. A kill that comes before the new
    // child's first write therefore still leaves an older whole file to check.
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            NSUserDefaults defaults(path);
            // The loop has no way out, so the child cannot fall through into the parent's checks;
            // the SIGKILL below ends it.
            for (int64_t i = 1;; ++i)
            {
                defaults.SetInteger("counter", i);
                // The letter follows from the counter, for example 27 % 26 = 1 gives 'b'. A file
                // that mixed two writes would pair a counter with the wrong letter, and the large
                // size makes it likelier that a kill lands inside a write.
                defaults.SetString("payload", std::string(200000, char('a' + i % 26)));
                defaults.Synchronize();
            }
        }
        // Waits up to about five seconds for the first write. Without it the first round could
        // kill the child before any file existed, and the counter would be missing.
        for (int wait = 0; wait < 5000 && !FileExists(path); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The delay grows from 2 ms in round 0 to 47 ms in round 9, so the kills fall at different
        // points of the write loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + 5 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child, so it is certain to have stopped writing before the file is read.
        ASSERT_EQ(waitpid(child, &status, 0), child);

        NSUserDefaults reopened(path);
        EXPECT_EQ(reopened.LastError(), "");
        const NSUserDefaults::Value counter = reopened.ValueForKey("counter");
        const NSUserDefaults::Value payload = reopened.ValueForKey("payload");
        ASSERT_EQ(counter.kind, NSUserDefaults::Kind::Integer);
        ASSERT_EQ(payload.text.size(), 200000u);
        // Rebuilds the payload that belongs to the counter just read; equality shows that both
        // came from the same Synchronize.
        EXPECT_EQ(payload.text, std::string(200000, char('a' + counter.integer % 26)));
        EXPECT_FALSE(FileExists(path + ".broken"));
    }
}

TEST(NSUserDefaults, ABrokenFileIsSetAsideAndTheDefaultsStartEmpty)
{
    const std::string path = MakeTempFolder() + "/prefs.plist";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the defaults open it.
    std::ofstream(path) << "<plist><dict><key>a</key>";
    NSUserDefaults defaults(path);
    EXPECT_FALSE(defaults.HasKey("a"));
    EXPECT_NE(defaults.LastError(), "");
    EXPECT_EQ(ReadFile(path + ".broken"), "<plist><dict><key>a</key>");
    // The set-aside file must not block later work: the same path takes a new write, and a fresh
    // object reads it back.
    defaults.SetInteger("a", 3);
    EXPECT_TRUE(defaults.Synchronize());
    EXPECT_EQ(NSUserDefaults(path).ValueForKey("a").integer, 3);
}

// A second damaged file must not take the place of the first one's copy: each
// may be the only trace of what the player had.
TEST(NSUserDefaults, EachBrokenFileKeepsACopyOfItsOwn)
{
    const std::string path = MakeTempFolder() + "/prefs.plist";
    const int copies = NSUserDefaults::kMaxBrokenCopies;
    // Makes one more damaged file than there are places for copies. The first goes to ".broken",
    // the second to ".broken-2" and so on up to the limit; the one after that takes the last place
    // again.
    for (int i = 1; i <= copies + 1; ++i)
    {
        std::ofstream(path) << "<plist><dict><key>" << i << "</key>";
        NSUserDefaults defaults(path);
        EXPECT_NE(defaults.LastError().find("moved to"), std::string::npos) << i;
    }
    EXPECT_EQ(ReadFile(path + ".broken"), "<plist><dict><key>1</key>");
    // Stops short of the last place, because its first copy has been replaced by file number
    // copies + 1, which is checked next.
    for (int i = 2; i < copies; ++i)
        EXPECT_EQ(ReadFile(path + ".broken-" + std::to_string(i)), "<plist><dict><key>" + std::to_string(i) + "</key>");
    EXPECT_EQ(ReadFile(path + ".broken-" + std::to_string(copies)), "<plist><dict><key>" + std::to_string(copies + 1) + "</key>")
        << "past the row, the last copy is the one replaced";
    EXPECT_FALSE(FileExists(path + ".broken-" + std::to_string(copies + 1)));
}

// --- Bundle

TEST(NSBundle, ReadsInfoPlistValuesByKind)
{
    const std::string folder = MakeTempFolder();
    // The orientation array holds an integer between two strings on purpose, to show what a string
    // lookup does with an element of another kind.
    std::ofstream(folder + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>UILaunchStoryboardName</key><string>LaunchScreen</string>"
           "<key>UIStatusBarHidden</key><true/>"
           "<key>UISupportedInterfaceOrientations</key><array><string>UIInterfaceOrientationPortrait</string>"
           "<integer>3</integer><string>UIInterfaceOrientationLandscapeLeft</string></array>"
           "</dict></plist>";
    NSBundle bundle;
    ASSERT_TRUE(bundle.SetBundlePath(folder));
    std::string text;
    EXPECT_TRUE(bundle.StringForInfoKey("UILaunchStoryboardName", text));
    EXPECT_EQ(text, "LaunchScreen");
    bool flag = false;
    EXPECT_TRUE(bundle.BoolForInfoKey("UIStatusBarHidden", flag));
    EXPECT_TRUE(flag);
    // The key exists but holds a boolean, so asking for a string must fail rather than convert it.
    EXPECT_FALSE(bundle.StringForInfoKey("UIStatusBarHidden", text));
    // The integer is left out and the strings keep their order; one odd element does not spoil the
    // whole array.
    EXPECT_EQ(bundle.StringArrayForInfoKey("UISupportedInterfaceOrientations"),
              (std::vector<std::string>{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}));

    NSBundle empty;
    // A folder without an Info.plist is still accepted as a bundle; it is the lookups that fail.
    EXPECT_TRUE(empty.SetBundlePath(MakeTempFolder()));
    EXPECT_FALSE(empty.StringForInfoKey("UILaunchStoryboardName", text));
}

// --- Application, run loop, display link

struct RecordingDelegate : UIApplicationDelegate
{
    // One log for the life-cycle calls, so a test can check their order as well as that they
    // happened. Derived delegates call the base methods to keep it filled.
    std::vector<std::string> calls;
    bool DidFinishLaunching(UIApplication&, const NSDictionary*) override
    {
        calls.push_back("launch");
        return true;
    }
    void DidBecomeActive(UIApplication&) override { calls.push_back("active"); }
    void WillResignActive(UIApplication&) override { calls.push_back("resign"); }
    void WillTerminate(UIApplication&) override { calls.push_back("terminate"); }
};

TEST(UIApplication, LifeCycleCallsTheDelegateThenPostsTheNotification)
{
    UIApplication& application = UIApplication::SharedApplication();
    // The application is shared by the whole program, so state left by an earlier test has to go
    // before this one starts.
    application.Reset();
    RecordingDelegate delegate;
    application.SetDelegate(&delegate);
    int observed = 0;
    // The address of the local counter serves as the observer's identity, and the same address is
    // used below to remove it.
    NSNotificationCenter::DefaultCenter().AddObserver(&observed, UIApplicationWillResignActiveNotification,
                                                      [&](const NSNotification&) {
                                                          // This runs while the notification is being posted.
                                                          // Finding "resign" already last in the log proves
                                                          // that the delegate was called first.
                                                          EXPECT_EQ(delegate.calls.back(), "resign");
                                                          ++observed;
                                                      });
    application.Launch();
    application.BecomeActive();
    application.ResignActive();
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(application.State(), UIApplicationState::Inactive);
    // The callback refers to locals of this test, so it must be gone from the shared center before
    // they are.
    NSNotificationCenter::DefaultCenter().RemoveObserver(&observed);
    application.Reset();
}

TEST(UIApplication, WorkForTheNextTurnRunsThereAndWorkItQueuesWaitsAnotherTurn)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    std::vector<int> order;
    // The inner call is made while the queue is being run. It must not join the current turn, or
    // work that queues itself again would keep one turn going for ever.
    application.PerformNextTurn([&] {
        order.push_back(1);
        application.PerformNextTurn([&] { order.push_back(3); });
    });
    application.PerformNextTurn([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // The count covers the items run in this turn: 1 and 2 here, while 3 is left for the next
    // call.
    EXPECT_EQ(application.RunQueuedWork(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(application.RunQueuedWork(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    application.Reset();
}

TEST(CADisplayLink, FiresEveryIntervalTicksAndNotWhilePaused)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    int fired = 0;
    CADisplayLink link([&] { ++fired; });
    link.SetFrameInterval(3);
    link.AddToRunLoop(application);
    // With an interval of 3, nine ticks give 9 / 3 = 3 calls.
    for (int i = 0; i < 9; ++i)
        application.TickDisplayLinks();
    EXPECT_EQ(fired, 3);
    link.SetPaused(true);
    for (int i = 0; i < 9; ++i)
        application.TickDisplayLinks();
    EXPECT_EQ(fired, 3);
    link.SetPaused(false);
    link.SetFrameInterval(0); // taken as 1
    // One tick at an interval of 1 is enough to fire, taking the count from 3 to 4.
    application.TickDisplayLinks();
    EXPECT_EQ(fired, 4);
    link.Invalidate();
    application.TickDisplayLinks();
    EXPECT_EQ(fired, 4);
    application.Reset();
}

TEST(FrameDriver, HeadlessRunStopsAtItsFrameLimitThenTerminates)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    // Starts its display link a turn after activation and not inside the callback, so the test
    // also covers queued work being run by the driver's loop.
    struct Delegate : RecordingDelegate
    {
        std::unique_ptr<CADisplayLink> link;
        int frames = 0;
        void DidBecomeActive(UIApplication& app) override
        {
            // Logs "active" before the work is queued, which gives the expected order of "active"
            // and then "start".
            RecordingDelegate::DidBecomeActive(app);
            app.PerformNextTurn([this, &app] {
                calls.push_back("start");
                link = std::make_unique<CADisplayLink>([this] { ++frames; });
                // With an interval of 2 the run must still report 5 frames and the callback must
                // also have run 5 times, so a frame here is not the same as one display tick.
                link->SetFrameInterval(2);
                link->AddToRunLoop(app);
            });
        }
    } delegate;
    FrameDriverOptions options;
    options.frameLimit = 5;
    options.realTime = false;
    std::unique_ptr<FrameDriver> driver = CreateHeadlessFrameDriver(options);
    EXPECT_EQ(UIApplicationMain(delegate, *driver).frames, 5);
    EXPECT_EQ(delegate.frames, 5);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "start", "terminate"}));
    application.Reset();
}

TEST(FrameDriver, WindowDriverIsRefusedWithoutADisplay)
{
    const char* display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may no longer be valid once the variable
    // is unset. Afterwards the pointer is used just for its null test, which tells an unset
    // variable from one set to an empty text.
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland != nullptr ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    // Refusal is reported by a null driver and a text in error. The environment is put back
    // afterwards, since it belongs to the whole process.
    EXPECT_EQ(CreateWindowFrameDriver(FrameDriverOptions(), "test", error), nullptr);
    EXPECT_NE(error.find("no display"), std::string::npos);
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    if (wayland != nullptr)
        setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

// The window driver on an off-screen window: the mouse is one finger on the
// key window's view, and focus changes become life-cycle events.
TEST(FrameDriver, WindowMouseIsOneFingerAndFocusIsTheLifeCycle)
{
#if defined(VELMO_SANITIZE)
    // SDL's off-screen video loads and unloads the GL driver, whose allocations
    // the leak checker then reports from a library it can no longer name.
    GTEST_SKIP() << "off-screen SDL video under the leak checker";
#endif
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    struct TouchView : UIView
    {
        using UIView::UIView;
        std::vector<std::string> touches;
        // The coordinates are cut to whole numbers, so the expected entries stay short, such as
        // "began 10,20". A failed ASSERT leaves this helper alone and not the test that started
        // the run.
        void Record(const char* phase, const UITouch* t, int count)
        {
            ASSERT_EQ(count, 1);
            touches.push_back(std::string(phase) + " " + std::to_string(int(t->x)) + "," + std::to_string(int(t->y)));
        }
        void TouchesBegan(const UITouch* t, int n) override { Record("began", t, n); }
        void TouchesMoved(const UITouch* t, int n) override { Record("moved", t, n); }
        void TouchesEnded(const UITouch* t, int n) override { Record("ended", t, n); }
    };
    struct Delegate : RecordingDelegate
    {
        std::unique_ptr<CADisplayLink> link;
        // The window, view and controller are members, so they live as long as the delegate and
        // are still there when the queued events are delivered during the run.
        UIWindow window{CGRect{0, 0, 64, 64}};
        TouchView view{CGRect{0, 0, 64, 64}};
        UIViewController controller;
        bool DidFinishLaunching(UIApplication& app, const NSDictionary* options) override
        {
            // The controller gets its view before it becomes the window's root, and the window is
            // made key so that there is a key window for the mouse to act on.
            controller.SetView(&view);
            window.SetRootViewController(&controller);
            window.MakeKeyAndVisible();
            link = std::make_unique<CADisplayLink>([] {});
            link->AddToRunLoop(app);
            return RecordingDelegate::DidFinishLaunching(app, options);
        }
    } delegate;

    FrameDriverOptions options;
    options.frameLimit = 5;
    options.realTime = false;
    options.offscreenWindow = true;
    std::string error;
    // The test does not initialise SDL itself, so the driver is created before the first event is
    // pushed.
    std::unique_ptr<FrameDriver> driver = CreateWindowFrameDriver(options, "test", error);
    ASSERT_NE(driver, nullptr) << error;

    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION; // no finger down yet: ignored
    event.motion.x = 1;
    SDL_PushEvent(&event);
    // SDL_Event is a union, so it is zeroed before each reuse; otherwise fields of the previous
    // event could show through in the next one.
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 10;
    event.button.y = 20;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = 12;
    event.motion.y = 22;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 13;
    event.button.y = 23;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);

    // The events pushed above have been waiting in SDL's queue and are taken up during this run.
    EXPECT_EQ(UIApplicationMain(delegate, *driver).frames, 5);
    EXPECT_EQ(delegate.view.touches, (std::vector<std::string>{"began 10,20", "moved 12,22", "ended 13,23"}));
    // Losing focus gives the "resign". It does not end the run, which still reaches its 5 frames
    // and then terminates.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "active", "resign", "terminate"}));
    driver.reset();
    application.Reset();
}

// Key presses and releases reach the window's key sink by name; a held
// key's repeats do not, and without a sink keys are dropped.
std::vector<std::string> g_WindowKeys;

TEST(FrameDriver, WindowKeysGoToTheSinkWithoutRepeats)
{
#if defined(VELMO_SANITIZE)
    GTEST_SKIP() << "off-screen SDL video under the leak checker";
#endif
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    RecordingDelegate delegate;
    FrameDriverOptions options;
    options.frameLimit = 3;
    options.realTime = false;
    options.offscreenWindow = true;
    std::string error;
    std::unique_ptr<FrameDriver> driver = CreateWindowFrameDriver(options, "test", error);
    ASSERT_NE(driver, nullptr) << error;
    // The log is global and would otherwise still hold the keys of an earlier pass when tests are
    // repeated in one process.
    g_WindowKeys.clear();
    // The lambda captures nothing and writes to the global log, so the installed sink holds no
    // reference to this test's locals.
    SetWindowKeySink([](const char* name, bool pressed) { g_WindowKeys.push_back(std::string(name) + (pressed ? " down" : " up")); });
    // (type, key, repeat)
    const struct
    {
        Uint32 type;
        SDL_Keycode key;
        Uint8 repeat;
    } keys[] = {{SDL_KEYDOWN, SDLK_d, 0}, {SDL_KEYDOWN, SDLK_d, 1}, {SDL_KEYUP, SDLK_d, 0}, {SDL_KEYDOWN, SDLK_SPACE, 0}};
    // Four events give three entries: the second press of D is marked as a repeat and is dropped.
    // Space is pressed but not released, so it has no "up" entry.
    for (const auto& key : keys)
    {
        SDL_Event event = {};
        event.type = key.type;
        event.key.keysym.sym = key.key;
        event.key.repeat = key.repeat;
        SDL_PushEvent(&event);
    }
    UIApplicationMain(delegate, *driver);
    SetWindowKeySink(nullptr);
    // The names come from the key and not from typed text: SDLK_d arrives as "D" although no shift
    // key is involved.
    EXPECT_EQ(g_WindowKeys, (std::vector<std::string>{"D down", "D up", "Space down"}));
    driver.reset();
    application.Reset();
}

TEST(FrameDriver, WindowShowsThePresentedPixelsTopRowFirst)
{
#if defined(VELMO_SANITIZE)
    GTEST_SKIP() << "off-screen SDL video under the leak checker";
#endif
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    // Two rows: bottom red, top blue with alpha 0 (a frame's alpha is not
    // the window's: the colour is copied, never blended away).
    static const unsigned char kPixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0};
    // Static, like the pixels, so the lambda below can use both without capturing anything. It is
    // set to 0 separately because the initialiser runs just once in the life of the program.
    static int s_Asked = 0;
    s_Asked = 0;
    SetWindowContentsSource([](WindowContents& contents) {
        ++s_Asked;
        // Two by two pixels of four bytes make the 16 bytes of the array. The bottom row comes
        // first, so the red half must end up at the bottom of the window.
        contents.rgba.assign(std::begin(kPixels), std::end(kPixels));
        contents.width = contents.height = 2;
        return true;
    });
    struct Delegate : RecordingDelegate
    {
        std::unique_ptr<CADisplayLink> link;
        bool DidFinishLaunching(UIApplication& app, const NSDictionary* options) override
        {
            link = std::make_unique<CADisplayLink>([] {});
            link->AddToRunLoop(app);
            return RecordingDelegate::DidFinishLaunching(app, options);
        }
    } delegate;
    FrameDriverOptions options;
    options.frameLimit = 2;
    options.realTime = false;
    options.offscreenWindow = true;
    std::string error;
    std::unique_ptr<FrameDriver> driver = CreateWindowFrameDriver(options, "test", error);
    ASSERT_NE(driver, nullptr) << error;
    EXPECT_EQ(UIApplicationMain(delegate, *driver).frames, 2);
    // Asks for at least one request and not for an exact number, so how often the driver fetches
    // contents is left open.
    EXPECT_GE(s_Asked, 1);
    SDL_Window* window = nullptr;
    // The driver gives out no window handle, so the window is looked up by id. SDL counts ids
    // upwards as windows are made, so windows of earlier tests can push this one's id above 1.
    for (Uint32 id = 1; id < 64 && window == nullptr; ++id)
        window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_NE(surface, nullptr);
    Uint8 r = 0, g = 0, b = 0;
    // Reads one pixel in whatever format the surface has. Rows are pitch bytes apart, which can be
    // more than width times pixel size, and SDL_GetRGB turns the packed value into r, g and b.
    auto pixel = [&](int x, int y) {
        const Uint8* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
        Uint32 value = 0;
        std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
        SDL_GetRGB(value, surface->format, &r, &g, &b);
    };
    // A point near the top edge must be blue. Its source alpha was 0, so full 255 here also shows
    // that the colour was not weakened by blending.
    pixel(1, 1);
    EXPECT_EQ(int(b), 255) << "top row first";
    EXPECT_EQ(int(r), 0);
    pixel(1, surface->h - 2);
    EXPECT_EQ(int(r), 255);
    // The source is process-wide and would otherwise go on feeding these pixels to windows of
    // later tests.
    SetWindowContentsSource(nullptr);
    driver.reset();
    application.Reset();
}

// --- Device

TEST(UIDevice, VersionsCompareNumericallyPartByPart)
{
    // Each pair guards one rule: "9.10" is above "9.9" because 10 > 9, where a text comparison
    // would say the reverse; "8" equals "8.0" because a missing part counts as 0; "6.1.0-18-amd64"
    // is below "7.0" by its first part, whatever follows.
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"9.1", "9.1", 0}, {"9.10", "9.9", 1}, {"8", "8.0", 0}, {"7.0", "8.0", -1}, {"6.1.0-18-amd64", "7.0", -1}, {"", "0", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(UIDevice::CompareVersions(c.a, c.b), c.expected);
        // Swapping the sides must flip the sign, so every row checks both directions.
        EXPECT_EQ(UIDevice::CompareVersions(c.b, c.a), -c.expected);
    }
}

TEST(UIDevice, ModelOverrideWinsAndClears)
{
    UIDevice& device = UIDevice::CurrentDevice();
    const std::string machine = device.Model();
    EXPECT_EQ(machine, device.Architecture());
    device.SetModelOverride("iPad9,1");
    EXPECT_EQ(device.Model(), "iPad9,1");
    // The override sits in the shared device and would change the model seen by later tests, so it
    // is taken off again here.
    device.SetModelOverride("");
    EXPECT_EQ(device.Model(), machine);
    EXPECT_GE(device.ProcessorCount(), 1);
    EXPECT_GT(device.PhysicalMemoryBytes(), 0);
}

TEST(UIDevice, ProcessorCountFollowsTheCoresTheProcessMayUse)
{
    // A process pinned to one core (taskset, a cpuset) is a one-processor device.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(before), &before));
    // Looks for the first core the process may use instead of assuming core 0, which the starting
    // mask may leave out.
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));
    // The result is stored and the old mask restored before anything is checked, so a wrong count
    // cannot leave later tests pinned to one core.
    const int pinned = UIDevice::CurrentDevice().ProcessorCount();
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(before), &before));
    EXPECT_EQ(1, pinned);
    // Asking again after the mask is restored shows that the count follows the current mask and is
    // not remembered from an earlier call.
    EXPECT_EQ(CPU_COUNT(&before), UIDevice::CurrentDevice().ProcessorCount());
}
}

TEST(UIView, TransformsComposeAndInvert)
{
    // Half of pi in radians, a quarter turn. Two of them make a half turn, with cosine -1 in a and
    // sine 0 in b; the checks allow 1e-5 for float rounding.
    const CGAffineTransform quarter = CGAffineTransformMakeRotation(1.57079633f);
    const CGAffineTransform half = CGAffineTransformConcat(quarter, quarter);
    EXPECT_NEAR(-1.0f, half.a, 1e-5f);
    EXPECT_NEAR(0.0f, half.b, 1e-5f);
    // A transform joined with its own inverse must give the identity, so a is 1 and c is 0.
    const CGAffineTransform back = CGAffineTransformConcat(quarter, CGAffineTransformInvert(quarter));
    EXPECT_NEAR(1.0f, back.a, 1e-5f);
    EXPECT_NEAR(0.0f, back.c, 1e-5f);
    // The second rectangle ends at x = 5 + 10 = 15 and y = 20 + 5 = 25, and the first starts at 0,
    // 0, so the union is 15 by 25.
    const CGRect u = CGRectUnion(CGRect{0, 0, 10, 10}, CGRect{5, 20, 10, 5});
    EXPECT_EQ(15.0f, u.width);
    EXPECT_EQ(25.0f, u.height);
}

namespace
{
class RotationProbe final : public UIViewController
{
public:
    // One bit per orientation number: 30 = 2 + 4 + 8 + 16, bits 1 to 4, so orientations 1 to 4 are
    // all allowed.
    int mask = 30;
    std::vector<std::string> events;
    int SupportedInterfaceOrientations() override { return mask; }
    void ViewWillAppear(bool) override { events.push_back("willAppear"); }
    void ViewDidAppear(bool) override { events.push_back("didAppear"); }
    void ViewWillDisappear(bool) override { events.push_back("willDisappear"); }
    void ViewWillTransitionToSize(CGSize size, const CGAffineTransform& transform,
                                  std::vector<std::function<void()>>& completions) override
    {
        // For a rotation, b is the sine of the angle: near 1 for +90 degrees, near -1 for -90, and
        // near 0 for both 0 and 180, which therefore share a label.
        events.push_back("transition " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) +
                         (transform.b > 0.5f ? " +90" : transform.b < -0.5f ? " -90" : " 0/180"));
        // Captures this, so the probe must still exist when the window runs the completions.
        completions.push_back([this] { events.push_back("completed"); });
    }
};
}

TEST(UIWindow, RotationTurnsTheScreenAndTheRootViewAndRespectsTheRootsMask)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.Reset();
    UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
    EXPECT_EQ(3, application.StatusBarOrientation()) << "wider than high: landscape";
    UIWindow window(UIScreen::MainScreen().Bounds());
    window.MakeKeyAndVisible();
    UIView rootView(window.Bounds());
    RotationProbe controller;
    controller.SetView(&rootView);
    // The window is already key and visible, so setting the root makes it appear at once, with
    // both calls made before this returns.
    window.SetRootViewController(&controller);
    EXPECT_EQ((std::vector<std::string>{"willAppear", "didAppear"}), controller.events);

    controller.events.clear();
    // From landscape 3 to portrait 1. The screen goes from 1024x768 to 768x1024, the root is told
    // the new size, and the completion has run by the time the call returns.
    window.RotateInterface(1);
    EXPECT_EQ((std::vector<std::string>{"transition 768x1024 -90", "completed"}), controller.events);
    EXPECT_EQ(1, controller.InterfaceOrientation());
    EXPECT_EQ(768.0f, UIScreen::MainScreen().Bounds().width);
    EXPECT_EQ(1024.0f, rootView.Bounds().height);

    // The device turns to an orientation the root does not allow: nothing happens.
    controller.events.clear();
    // Allows orientation 1 alone. The device then turns to 4, whose bit is 16, and 2 & 16 is 0, so
    // the attempt must leave the interface as it is.
    controller.mask = 1 << 1;
    application.SetDeviceOrientation(4);
    UIViewController::AttemptRotationToDeviceOrientation();
    EXPECT_TRUE(controller.events.empty());
    // The device orientation was remembered although the first attempt changed nothing, so
    // widening the mask and trying again is enough to reach 4.
    controller.mask = 30;
    UIViewController::AttemptRotationToDeviceOrientation();
    EXPECT_EQ(4, application.StatusBarOrientation());

    // A root that cannot show the current orientation turns the interface at once.
    RotationProbe portraitOnly;
    // Bit 2 allows orientation 2 alone while the interface stands at 4, so installing this root
    // has to turn it.
    portraitOnly.mask = 1 << 2;
    window.SetRootViewController(&portraitOnly);
    EXPECT_EQ(2, application.StatusBarOrientation());
    // portraitOnly is declared after the window and so is destroyed before it; detaching it first
    // keeps the window from holding a root that is gone.
    window.SetRootViewController(nullptr);
    application.Reset();
    UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
}

namespace
{
class RefusingDelegate final : public UITextInputDelegate
{
public:
    int returns = 0;
    bool ShouldChangeCharacters(UITextInputView&, int location, int, const std::string& text) override
    {
        // The location is logged before the answer is given, so refused edits appear in the list
        // as well.
        locations.push_back(location);
        return text != "no";
    }
    bool ShouldReturn(UITextInputView&) override
    {
        ++returns;
        return true;
    }
    std::vector<int> locations;
};
}

TEST(UITextInput, FirstResponderBringsTheKeyboardAndTypedTextAsksTheDelegate)
{
    std::vector<std::string> posted;
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    // Its value is not used; its address identifies these observers, so one call at the end
    // removes all five.
    int observer = 0;
    std::vector<CGRect> begins, ends;
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, UIKeyboardWillHideNotification,
                             UIKeyboardDidHideNotification, UITextFieldTextDidEndEditingNotification})
        center.AddObserver(&observer, name, [&](const NSNotification& n) {
            posted.push_back(n.name);
            // This notification is about the field and not the keyboard, so no frames are read
            // from it. begins and ends therefore get four entries while posted gets five.
            if (n.name == UITextFieldTextDidEndEditingNotification)
                return;
            begins.push_back(KeyboardFrameFromUserInfo(n.userInfo, UIKeyboardFrameBeginUserInfoKey));
            ends.push_back(KeyboardFrameFromUserInfo(n.userInfo, UIKeyboardFrameEndUserInfoKey));
            EXPECT_EQ(n.userInfo->at(UIKeyboardAnimationCurveUserInfoKey), "7");
        });

    UITextField field(CGRect{0, 0, 100, 30});
    RefusingDelegate delegate;
    field.SetDelegate(&delegate);
    EXPECT_TRUE(field.BecomeFirstResponder());
    EXPECT_TRUE(IsSystemKeyboardShown());
    // Two characters in three UTF-8 bytes, asked for at location 0. The refused "no" is asked for
    // at 2 and changes nothing, so the emoji is also asked for at 2 and "!" then at 4.
    EXPECT_TRUE(field.InsertText("h\xC3\xA9"));
    EXPECT_FALSE(field.InsertText("no"));
    EXPECT_TRUE(field.InsertText("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(field.InsertText("!"));
    EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80!", field.Text());
    // Locations in UTF-16 units: "hé" is 2, the emoji 2 more.
    EXPECT_EQ((std::vector<int>{0, 2, 2, 4}), delegate.locations);
    // A line break goes to ShouldReturn. InsertText still returns true, although the field's text
    // stays as it was.
    EXPECT_TRUE(field.InsertText("\n"));
    EXPECT_EQ(1, delegate.returns);
    EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80!", field.Text()) << "return is no text in a field";
    // The first call removes "!" and the second the whole emoji, four bytes in UTF-8; removing
    // single bytes would leave a broken character behind.
    EXPECT_TRUE(field.DeleteBackward());
    EXPECT_TRUE(field.DeleteBackward());
    EXPECT_EQ("h\xC3\xA9", field.Text()) << "whole characters go";
    EXPECT_EQ(delegate.locations.back(), 2) << "the emoji's range starts after \"h\xC3\xA9\"";

    field.ResignFirstResponder();
    EXPECT_FALSE(IsSystemKeyboardShown());
    EXPECT_EQ((std::vector<std::string>{UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                                        UIKeyboardWillHideNotification, UIKeyboardDidHideNotification,
                                        UITextFieldTextDidEndEditingNotification}),
              posted);
    // Showing comes up from below the screen; hiding goes back down.
    const CGRect shown = SystemKeyboardFrame();
    const float below = UIScreen::MainScreen().Bounds().height;
    // Stops the test here if a notification is missing, because the loop below indexes up to entry
    // 3.
    ASSERT_EQ(begins.size(), 4u);
    // Entries 0 and 1 are the will and did of showing, and entries 2 and 3, reached by i + 2,
    // those of hiding. Hiding has the same two positions with begin and end exchanged.
    for (int i : {0, 1})
    {
        EXPECT_FLOAT_EQ(begins[i].y, below);
        EXPECT_FLOAT_EQ(ends[i].y, shown.y);
        EXPECT_FLOAT_EQ(begins[i + 2].y, shown.y);
        EXPECT_FLOAT_EQ(ends[i + 2].y, below);
        EXPECT_FLOAT_EQ(begins[i].height, shown.height);
    }
    // The callbacks write into vectors local to this test, so they must leave the shared center
    // before the test returns.
    center.RemoveObserver(&observer);
}
