// The application delegate driven through the stand-in platform against a
// recording engine: start-up order, pause and resume, termination, the
// rendering-API choice and the display link.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/CADisplayLink.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Stands in for the engine and appends a word to calls for the steps the tests compare, so an
// expectation is a whole sequence and not a set of counters. IsPaused, GetRenderingAPIs,
// GetResignActiveBehavior and ShowPendingKeyboard leave no entry and so do not show up in the
// expected lists.
class RecordingEngine : public ShellEngine
{
public:
    std::vector<std::string> calls;
    std::vector<int> renderingAPIs = {apiOpenGLES3};
    bool paused = false;
    int resignBehavior = 0;
    int targetFrameRate = -1;

    void InitApplicationNoGraphics(const char* bundlePath) override { calls.push_back(std::string("NoGraphics ") + bundlePath); }
    void InitApplicationGraphics() override { calls.push_back("Graphics"); }
    void UpdateDisplayList() override { calls.push_back("DisplayList"); }
    void LoadApplication() override { calls.push_back("FirstScene"); }
    void ShowPendingKeyboard() override {}
    void RenderFrame() override { calls.push_back("Frame"); }
    void Cleanup() override { calls.push_back("Cleanup"); }
    void SetPlayerFocus(bool focused) override { calls.push_back(focused ? "Focus" : "Unfocus"); }
    // Keeps the state besides the entry, because IsPaused() answers from it. A test that sets
    // paused directly therefore imitates a pause that did not come through the shell.
    void Pause(bool pause) override
    {
        paused = pause;
        calls.push_back(pause ? "Pause" : "Resume");
    }
    bool IsPaused() override { return paused; }
    void QueueApplicationPause() override { calls.push_back("QueuePause"); }
    void QueueApplicationResume() override { calls.push_back("QueueResume"); }
    int GetResignActiveBehavior() override { return resignBehavior; }
    // Logged so that the start-up sequence shows at which point the shell asks for the rate.
    int GetTargetFrameRate() override
    {
        calls.push_back("TargetFrameRate");
        return targetFrameRate;
    }
    // Writes no more than capacity entries, drops the rest and returns the number written: a list
    // of two with a capacity of one gives one entry and returns 1.
    int GetRenderingAPIs(int capacity, int* outAPIs) override
    {
        int count = 0;
        for (int api : renderingAPIs)
        {
            if (count < capacity)
                outAPIs[count++] = api;
        }
        return count;
    }
};

// RecordAssertion is a free function without a fixture to write to, so the reports land here.
// SetUp empties the list for each test.
std::vector<std::string> gAssertions;
// Joins the parts into "method file:line description", so one string comparison covers all of
// them.
void RecordAssertion(const char* method, const char* file, int line, const char* description)
{
    gAssertions.push_back(std::string(method) + " " + file + ":" + std::to_string(line) + " " + description);
}

// The application object, shell flags, version level, probe and assertion handler belong to the
// process, so the fixture resets them around each test. The engine is a member and outlives the
// controllers, which are locals of the test bodies.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIApplication::SharedApplication().Reset();
        ResetShellFlags();
        // The level for tests that do not choose their own; the rendering-API table replaces it
        // row by row.
        VelmoSetVersionFlags("9.1");
        SetRenderingAPIProbe(nullptr);
        gAssertions.clear();
        m_PreviousHandler = NSSetAssertionHandler(&RecordAssertion);
    }
    void TearDown() override
    {
        NSSetAssertionHandler(m_PreviousHandler);
        SetRenderingAPIProbe(nullptr);
        UIApplication::SharedApplication().Reset();
        ResetShellFlags();
    }

    // Launch, first activation and the deferred start; the calls so far are cleared.
    void Start(VelmoAppController& controller)
    {
        UIApplication& application = UIApplication::SharedApplication();
        application.SetDelegate(&controller);
        application.Launch();
        application.BecomeActive();
        // The activation only queued the start; until this runs, gAppReady stays false and there
        // is no engine graphics.
        application.RunQueuedWork();
        ASSERT_TRUE(gAppReady);
        // This clears the fixture's engine. A controller built on another engine keeps that
        // engine's start-up calls.
        engine.calls.clear();
    }

    // One tick is one screen refresh, not one frame: at a link interval of 2, six ticks draw three
    // frames.
    static void Tick(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            UIApplication::SharedApplication().TickDisplayLinks();
    }

    RecordingEngine engine;
    NSAssertionHandlerFunction m_PreviousHandler = nullptr;
};

TEST_F(ShellTest, StartUpRunsInOrderAndTheDeferredStartIsScheduledOnce)
{
    VelmoAppController controller(engine, "/bundle");
    UIApplication& application = UIApplication::SharedApplication();
    application.SetDelegate(&controller);
    application.Launch();
    // Launch alone reaches the engine once, without graphics, yet the rendering API, the window
    // and the view are already there before the first activation.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"NoGraphics /bundle"}));
    EXPECT_EQ(controller.RenderingAPI(), apiOpenGLES3);
    ASSERT_NE(controller.Window(), nullptr);
    EXPECT_EQ(controller.VelmoView(), controller.RootView());

    application.BecomeActive();
    EXPECT_EQ(application.QueuedWorkCount(), 1u) << "the start waits for the next turn";
    EXPECT_FALSE(gAppReady);
    // Activations before the start ran schedule nothing more.
    application.ResignActive();
    application.BecomeActive();
    EXPECT_EQ(application.QueuedWorkCount(), 1u);
    // Resigning before the start has run tells the engine nothing: no Unfocus and no Pause joined
    // the launch entry.
    EXPECT_EQ(engine.calls.size(), 1u);

    // The rate is asked for after the first scene and both frames, so a rate that a script sets
    // while the scene loads is in time for the new link.
    application.RunQueuedWork();
    // Showing the game draws a frame that is not presented, then one that is.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"NoGraphics /bundle", "Graphics", "DisplayList", "FirstScene",
                                                      "Frame", "Frame", "TargetFrameRate", "Focus"}));
    EXPECT_TRUE(gAppReady);
    EXPECT_TRUE(controller.Window()->IsKeyWindow());
    ASSERT_NE(controller.DisplayLink(), nullptr);
    EXPECT_EQ(controller.DisplayLink()->FrameInterval(), 2) << "target -1 runs at 30 frames per second";

    engine.calls.clear();
    Tick(6);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Frame", "Frame", "Frame"}));

    // A later activation only restores focus.
    engine.calls.clear();
    // No resign came before this activation, so there is no pause to undo and neither Resume nor
    // QueueResume appears.
    application.BecomeActive();
    EXPECT_EQ(application.QueuedWorkCount(), 0u);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Focus"}));
    EXPECT_TRUE(gAssertions.empty());
}

TEST_F(ShellTest, ResignPausesAfterOneMoreFrameWithASnapshotAndActivationResumes)
{
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    UIApplication& application = UIApplication::SharedApplication();

    application.ResignActive();
    // The pause message is queued before the last frame and the player pauses after it, so that
    // frame runs with the message already waiting.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Unfocus", "QueuePause", "Frame", "Pause"}));
    ASSERT_NE(controller.SnapshotView(), nullptr);
    EXPECT_EQ(controller.SnapshotView()->Superview(), controller.RootView());
    engine.calls.clear();
    // Ten refreshes at interval 2 would draw five frames if the link still repainted.
    Tick(10);
    EXPECT_TRUE(engine.calls.empty()) << "no frames while inactive";

    application.BecomeActive();
    EXPECT_EQ(controller.SnapshotView(), nullptr);
    // The player runs again before the resume message is queued, and focus comes back last.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Resume", "QueueResume", "Focus"}));
    engine.calls.clear();
    Tick(2);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Frame"}));
}

TEST_F(ShellTest, ResignWhilePausedByAScriptTakesNoSnapshotAndActivationDoesNotResume)
{
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    UIApplication& application = UIApplication::SharedApplication();
    engine.paused = true; // a script paused the player

    application.ResignActive();
    // The player was already paused, so the shell queues no pause message, draws no last frame and
    // leaves the engine's state alone.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Unfocus"}));
    EXPECT_EQ(controller.SnapshotView(), nullptr);
    // Remembers that the pause was not the shell's own; the activation below has to leave it in
    // place.
    EXPECT_TRUE(gWasPausedExternally);
    engine.calls.clear();
    application.BecomeActive();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Focus"}));
    EXPECT_TRUE(engine.paused);
}

TEST_F(ShellTest, AnotherBackgroundBehaviourKeepsRunningButTheLinkStopsRepainting)
{
    VelmoAppController controller(engine, "/bundle");
    // Any pausing on resign is tied to this value: with the default 0 the tests above see Pause,
    // with 2 the player stays unpaused.
    engine.resignBehavior = 2;
    Start(controller);
    UIApplication::SharedApplication().ResignActive();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"Unfocus"}));
    EXPECT_FALSE(engine.paused);
    engine.calls.clear();
    Tick(6);
    // The engine is not paused, so the missing frames come from the inactive application and not
    // from the player's pause state.
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(ShellTest, TerminateCleansUpLastAndNoFrameFollows)
{
    VelmoAppController controller(engine, "/bundle");
    FrameDriverOptions options;
    options.frameLimit = 4;
    options.realTime = false;
    std::unique_ptr<FrameDriver> driver = CreateHeadlessFrameDriver(options);
    // The controller goes straight to UIApplicationMain, which runs launch, activation, frames and
    // termination, so no SetDelegate call is needed first.
    const FrameDriverResult result = UIApplicationMain(controller, *driver);
    // The count matches the four frames after Focus. The two drawn while the game is first shown
    // come before the driver's frames and are not in it.
    EXPECT_EQ(result.frames, 4);
    const std::vector<std::string> expected = {"NoGraphics /bundle", "Graphics", "DisplayList", "FirstScene", "Frame", "Frame",
                                               "TargetFrameRate", "Focus", "Frame", "Frame", "Frame", "Frame", "Cleanup"};
    EXPECT_EQ(engine.calls, expected);
    // Termination took the link out of the run loop, which is why the ticks below add nothing
    // after Cleanup.
    EXPECT_FALSE(controller.DisplayLink()->IsInRunLoop());
    Tick(10);
    EXPECT_EQ(engine.calls.back(), "Cleanup");
}

TEST_F(ShellTest, StartingTwiceIsReportedWithMethodFileAndLine)
{
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    controller.StartVelmo(UIApplication::SharedApplication());
    ASSERT_EQ(gAssertions.size(), 1u);
    // The method, file and number in this text are the ones the shell reports. Whoever changes
    // that report has to change this string with it.
    EXPECT_EQ(gAssertions[0], "startVelmo: Classes/VelmoAppController:115 [VelmoAppController startVelmo:] called after "
                              "Velmo has been initialized");
    // Launch made the choice already, so this single call is the second one for this controller.
    controller.SelectRenderingAPI();
    ASSERT_EQ(gAssertions.size(), 2u);
    EXPECT_EQ(gAssertions[1], "selectRenderingAPI Classes/VelmoAppController+Rendering:104 [VelmoAppController "
                              "selectRenderingApi] called twice");
}

// Probe for rows with a Metal device. With no probe set Metal is passed over, while the OpenGL ES
// entries are still chosen.
bool EveryAPIWorks(int)
{
    return true;
}

TEST_F(ShellTest, RenderingAPIChoiceFollowsListVersionLevelAndProbe)
{
    // The list is in order of preference and the first usable entry wins. At "7.1" Metal needs 8.0
    // and is skipped, OpenGL ES 3 needs 7.0 and is taken. The unknown number 7 is skipped in the
    // same way, and a list with nothing usable gives apiNone.
    const struct
    {
        std::vector<int> apis;
        const char* version;
        bool metalExists;
        int expected;
    } cases[] = {
        {{apiOpenGLES3, apiOpenGLES2}, "9.1", false, apiOpenGLES3},
        {{apiOpenGLES3, apiOpenGLES2}, "6.1", false, apiOpenGLES2}, // below 7.0: no OpenGL ES 3
        {{apiMetal, apiOpenGLES3}, "9.1", true, apiMetal},
        {{apiMetal, apiOpenGLES3}, "7.1", true, apiOpenGLES3},      // below 8.0: Metal skipped
        {{apiMetal, apiOpenGLES3}, "9.1", false, apiOpenGLES3},     // no Metal device here
        {{apiMetal}, "9.1", false, apiNone},
        {{7, apiOpenGLES2}, "9.1", false, apiOpenGLES2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.apis) + " " + c.version);
        engine.renderingAPIs = c.apis;
        VelmoSetVersionFlags(c.version);
        SetRenderingAPIProbe(c.metalExists ? &EveryAPIWorks : nullptr);
        // A new controller for each row: a second choice on the same one would be reported and
        // break the empty-list check after the loop.
        VelmoAppController controller(engine, "/bundle");
        controller.SelectRenderingAPI();
        EXPECT_EQ(controller.RenderingAPI(), c.expected);
        EXPECT_EQ(VelmoSelectedRenderingAPI(), c.expected);
    }
    EXPECT_TRUE(gAssertions.empty());

    // The choice belongs to the controller. Others have chosen by now, yet a new one that is asked
    // too early answers apiNone and reports it.
    VelmoAppController unchosen(engine, "/bundle");
    EXPECT_EQ(unchosen.RenderingAPI(), apiNone);
    ASSERT_EQ(gAssertions.size(), 1u);
    EXPECT_NE(gAssertions[0].find("called before [VelmoAppController selectRenderingApi]"), std::string::npos);
}

TEST_F(ShellTest, ATargetFrameRateChangeSetsTheLinkInterval)
{
    VelmoAppController controller(engine, "/bundle");
    Start(controller);
    // The interval is 60 divided by the rate, rounded down and at least 1: 25 gives 2.4 and so 2,
    // 1000 gives 0 and so 1. Rates of 0 or less also give 1.
    const struct
    {
        int rate;
        int interval;
    } cases[] = {{20, 3}, {0, 1}, {-5, 1}, {60, 1}, {25, 2}, {1000, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        VelmoFramerateChangeCallback(c.rate);
        EXPECT_EQ(controller.DisplayLink()->FrameInterval(), c.interval);
    }
}

// The game's scripts set their frame rate while the first scene loads, before
// the display link exists; the link then starts at the rate the frame loop kept.
class ScriptRateEngine : public RecordingEngine
{
public:
    // Must be set before the controller starts, because LoadApplication calls it without a check.
    void (*setTargetFrameRate)(int32_t) = nullptr;
    int rateAtLoad = -1;

    void LoadApplication() override
    {
        RecordingEngine::LoadApplication();
        setTargetFrameRate(rateAtLoad);
    }
    // Answers from the frame loop and not from the member, so the link sees what the script set.
    // No "TargetFrameRate" entry is logged here.
    int GetTargetFrameRate() override { return VelmoGetTargetFrameRate(); }
};

// Application.targetFrameRate through the shell's wiring: the frame loop keeps
// the rate (the link's rate at creation) and tells the link of later changes.
TEST_F(ShellTest, AScriptTargetFrameRateIsKeptByTheFrameLoopAndPacesTheLink)
{
    const PlayerServices savedPlayer = GetPlayerServices();
    const ScriptPlatformServices* savedScripts = GetScriptPlatformServices();
    const char* const kSetter = "VelmoEngine.Application::set_targetFrameRate(System.Int32)";
    // Bindings stay registered for the whole process, so they are registered only if no earlier
    // test did it.
    if (scripting::ResolveInternalCall(kSetter) == nullptr)
        RegisterScriptBindings();
    const auto setTargetFrameRate = reinterpret_cast<void (*)(int32_t)>(scripting::ResolveInternalCall(kSetter));
    ASSERT_NE(setTargetFrameRate, nullptr);
    WireHostServices();
    // The two rules differ at 0: at load it counts as 30 and gives 60 / 30 = 2, as a later change
    // it gives 1. At load 75 is held to 60 and gives 1.
    const struct
    {
        int atLoad;
        int startInterval; // the link's own rule: 30 to 60 frames a second
        int later;
        int laterInterval; // the change callback's rule
    } cases[] = {{60, 1, 30, 2}, {30, 2, 60, 1}, {-1, 2, 20, 3}, {0, 2, 0, 1}, {75, 1, 25, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.atLoad);
        // SetUp ran once for the whole test, so each row repeats its resets to get a first launch
        // of its own.
        UIApplication::SharedApplication().Reset();
        ResetShellFlags();
        VelmoSetVersionFlags("9.1");
        ScriptRateEngine rateEngine;
        rateEngine.setTargetFrameRate = setTargetFrameRate;
        rateEngine.rateAtLoad = c.atLoad;
        VelmoAppController controller(rateEngine, "/bundle");
        Start(controller);
        // The frame loop keeps the number as the script gave it; 0 and 75 are limited only when
        // the interval is worked out.
        EXPECT_EQ(GetTargetFrameRate(), c.atLoad);
        ASSERT_NE(controller.DisplayLink(), nullptr);
        EXPECT_EQ(controller.DisplayLink()->FrameInterval(), c.startInterval);
        setTargetFrameRate(c.later);
        EXPECT_EQ(GetTargetFrameRate(), c.later);
        EXPECT_EQ(controller.DisplayLink()->FrameInterval(), c.laterInterval);
    }
    // The last row left 25 in the frame loop, which outlives this test.
    SetTargetFrameRate(-1);
    GetPlayerServices() = savedPlayer;
    SetScriptPlatformServices(savedScripts);
}

TEST_F(ShellTest, AScriptQuitGoesToTheQuitHandler)
{
    VelmoAppController controller(engine, "/bundle");
    int quits = 0;
    controller.SetQuitHandler([&] { ++quits; });
    VelmoQuitHandler();
    EXPECT_EQ(quits, 1);
    // Quitting also marks the application as resigned, although ResignActive was not called here.
    EXPECT_TRUE(gDidResignActive);
}

TEST_F(ShellTest, OpenURLPostsOnlyTheValuesItHas)
{
    VelmoAppController controller(engine, "/bundle");
    NSDictionary received;
    // The address of received serves only as the key by which the observer is removed. The block
    // captures locals by reference, so it has to be removed before the test ends.
    NSNotificationCenter::DefaultCenter().AddObserver(&received, "kVelmoOnOpenURL", [&](const NSNotification& n) {
        EXPECT_EQ(n.object, &controller);
        received = *n.userInfo;
    });
    EXPECT_TRUE(controller.OpenURL(UIApplication::SharedApplication(), "velmo://x", nullptr, "note"));
    NSNotificationCenter::DefaultCenter().RemoveObserver(&received);
    // The null argument leaves no key at all, rather than a key with an empty value.
    EXPECT_EQ(received, (NSDictionary{{"url", "velmo://x"}, {"annotation", "note"}}));
}
}
