/*
 * Runs player frames with hooks, services and audio replaced by functions that append a name to
 * one shared list, then compares that list with the expected order of calls. The main fixture
 * clears the list and installs the recorders before each test, so a test changes single hooks or
 * services only after that. Tests steer the device through file-level flags, call the loop, the
 * renderer or the presenter, and empty the list between frames to look at one alone. Further tests
 * use a plainer fixture for the frame rate rules and for a frame with nothing installed.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// Entries stand in the order of the calls, so comparing the whole list checks order, number and
// absence of calls at once.
std::vector<std::string> s_Events;

void Record(std::string event)
{
    s_Events.push_back(std::move(event));
}

// Pairs a pointer to a hook member with its name, so hooks can be set by table index and told
// apart by text.
struct NamedHook
{
    PlayerLoopHook PlayerLoopCallbacks::*member;
    const char* name;
};

// Member and text come from one word and cannot drift apart: VELMO_HOOK(windUpdate) gives
// {&PlayerLoopCallbacks::windUpdate, "windUpdate"}.
#define VELMO_HOOK(name) {&PlayerLoopCallbacks::name, #name}
// The order here is not the order of calls, which ExpectedFrame holds. A position only ties an
// entry to its RecordHook function.
const NamedHook kHooks[] = {
    VELMO_HOOK(afterMouseEvents), VELMO_HOOK(afterUpdateDelayedCalls), VELMO_HOOK(physicsFixedStep),
    VELMO_HOOK(physicsInterpolate), VELMO_HOOK(timeScaleZero), VELMO_HOOK(physicsClothUpdate),
    VELMO_HOOK(physicsFetchPoses), VELMO_HOOK(physics2DInterpolate), VELMO_HOOK(physics2DFixedStep),
    VELMO_HOOK(legacyAnimationUnused), VELMO_HOOK(legacyAnimationUpdate), VELMO_HOOK(canvasWorldSpace),
    VELMO_HOOK(canvasCameraSpace), VELMO_HOOK(canvasFitToScreens), VELMO_HOOK(canvasPlaceCameraSpace),
    VELMO_HOOK(canvasWillRender), VELMO_HOOK(frameBeginSecond), VELMO_HOOK(frameBeginFirst),
    VELMO_HOOK(textCacheUpdate), VELMO_HOOK(particlesUpdate), VELMO_HOOK(particlesLateUpdate),
    VELMO_HOOK(afterAudioUpdate), VELMO_HOOK(directorAfterUpdate), VELMO_HOOK(directorAfterLateUpdate),
    VELMO_HOOK(directorAfterFixedBehaviour), VELMO_HOOK(directorBeforeAnimation), VELMO_HOOK(directorAfterAnimation),
    VELMO_HOOK(directorAfterFixedPhysics), VELMO_HOOK(directorBeforeRender), VELMO_HOOK(directorBeginFrame),
    VELMO_HOOK(directorFixedStep), VELMO_HOOK(windUpdate), VELMO_HOOK(giUpdate), VELMO_HOOK(afterDeviceCheckFirst),
    VELMO_HOOK(afterDeviceCheckSecond), VELMO_HOOK(afterNetworkUpdate), VELMO_HOOK(afterFixedAnimation),
    VELMO_HOOK(lateUpdateFirst), VELMO_HOOK(afterRecursionGuard), VELMO_HOOK(lateUpdateSecond), VELMO_HOOK(endOfFrame),
    VELMO_HOOK(guiInputEvents),
};
#undef VELMO_HOOK
constexpr size_t kHookCount = sizeof(kHooks) / sizeof(kHooks[0]);
// The two left out are canvasRenderOverlays and guiRepaint, which take a display number and are
// installed by hand. If the count grows without a new table entry, this stops the build instead of
// leaving a hook unrecorded.
static_assert(kHookCount == kPlayerLoopCallbackCount - 2, "every no-argument hook is listed");

// A hook gets no argument that says which one it is, so each table index has a function of its
// own; RecordHook<0> records "afterMouseEvents".
template<size_t Index>
void RecordHook()
{
    Record(kHooks[Index].name);
}

template<size_t... Indices>
void InstallRecordingHooks(std::index_sequence<Indices...>)
{
    ((GetPlayerLoopCallbacks().*(kHooks[Indices].member) = &RecordHook<Indices>), ...);
    // The display number becomes part of the name, so drawing display 0 records
    // "canvasRenderOverlays0" and another display would show up as a different event.
    GetPlayerLoopCallbacks().canvasRenderOverlays = [](int display) { Record("canvasRenderOverlays" + std::to_string(display)); };
    GetPlayerLoopCallbacks().guiRepaint = [](int display) { Record("guiRepaint" + std::to_string(display)); };
}

// Audio module that only notes its calls. SetPausedSecondary leaves no entry, so a call to it
// cannot be seen in the list.
class RecordingAudio : public IAudio
{
public:
    void SetPausedSecondary(bool) override {}
    void SetPaused(bool paused) override { Record(paused ? "Audio.Pause" : "Audio.Resume"); }
    void FixedUpdate() override { Record("Audio.FixedUpdate"); }
    void Update() override { Record("Audio.Update"); }
    void StopAllSources() override { Record("Audio.Stop"); }
    void AfterSkinning() override { Record("Audio.AfterSkinning"); }
};

bool s_DeviceValid = true;
// Only the answer recovery gives; it does not change s_DeviceValid. A test can thus have a device
// that claims to have recovered while it is still invalid.
bool s_DeviceRecovers = false;
int s_DisplayCount = 1;

// The lambdas read the flags when they are called, so a test can change the device state or the
// display count between frames without installing anything again.
void InstallRecordingServices()
{
    PlayerServices& services = GetPlayerServices();
    services.isDeviceValid = [] { return s_DeviceValid; };
    services.recoverDevice = [] { return s_DeviceRecovers; };
    services.presentDeviceFrame = [] { Record("Present"); };
    services.renderCameras = [](int display) { Record("RenderCameras" + std::to_string(display)); };
    services.getDisplayCount = [] { return s_DisplayCount; };
    services.fixedBehaviourUpdate = [] { Record("FixedUpdate"); };
    services.behaviourUpdate = [] { Record("Update"); };
    services.lateBehaviourUpdate = [] { Record("LateUpdate"); };
    // The mode is kept in the name because one frame runs delayed calls at several points: 4
    // early, 1 in each fixed step, 2 twice around the update and 32 after drawing.
    services.runDelayedCalls = [](int mode) { Record("DelayedCalls" + std::to_string(mode)); };
    services.inputBeginFrame = [] { Record("InputBeginFrame"); };
    services.inputEndFrame = [] { Record("InputEndFrame"); };
}

class PlayerLoopTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        s_Events.clear();
        s_DeviceValid = true;
        s_DeviceRecovers = false;
        s_DisplayCount = 1;
        // Fills every hook, so a test that wants one empty or different must set it after this.
        InstallRecordingHooks(std::make_index_sequence<kHookCount>());
        InstallRecordingServices();
        SetIAudio(&m_Audio);
        Time().ResetTime(true);
    }
    void TearDown() override
    {
        // The audio pointer refers to a member of this fixture, so it is withdrawn before the
        // fixture object is destroyed.
        SetIAudio(nullptr);
        PlayerTest::TearDown();
    }

    // Each update advances exactly one fixed step of 0.02.
    void UseFixedFrameTime() { Time().SetCaptureFramerate(50); }

    // Compares whole names, so "DelayedCalls2" does not also count "DelayedCalls32". Each
    // comparison adds 0 or 1.
    static size_t Count(const char* event)
    {
        size_t count = 0;
        for (const std::string& recorded : s_Events)
            count += recorded == event;
        return count;
    }

    RecordingAudio m_Audio;
};

// Events of one fixed step. The poses are fetched only in the first step of a frame, right after
// directorFixedStep, so that step has 11 entries and a later one 10.
std::vector<std::string> FixedStepEvents(bool first)
{
    std::vector<std::string> events = {"directorFixedStep"};
    if (first)
        events.push_back("physicsFetchPoses");
    for (const char* event : {"Audio.FixedUpdate", "FixedUpdate", "directorAfterFixedBehaviour", "legacyAnimationUpdate",
                              "afterFixedAnimation", "physicsFixedStep", "physics2DFixedStep", "directorAfterFixedPhysics",
                              "DelayedCalls1"})
        events.push_back(event);
    return events;
}

// Builds the full list for a rendered frame with the given number of fixed steps; two steps put 11
// + 10 = 21 entries in the middle. Some names repeat on purpose: canvasFitToScreens and
// DelayedCalls2 occur twice, and legacyAnimationUpdate runs once more after the steps.
std::vector<std::string> ExpectedFrame(int fixedSteps)
{
    std::vector<std::string> events = {"frameBeginFirst", "frameBeginSecond", "afterRecursionGuard",
                                       "afterDeviceCheckFirst", "afterDeviceCheckSecond", "textCacheUpdate",
                                       "canvasFitToScreens", "InputBeginFrame", "DelayedCalls4", "directorBeginFrame"};
    for (int step = 0; step < fixedSteps; ++step)
    {
        const std::vector<std::string> fixed = FixedStepEvents(step == 0);
        events.insert(events.end(), fixed.begin(), fixed.end());
    }
    // afterNetworkUpdate is left empty: it must be skipped.
    for (const char* event :
         {"physicsInterpolate", "physics2DInterpolate", "guiInputEvents", "afterMouseEvents", "windUpdate", "Update",
          "directorAfterUpdate", "DelayedCalls2", "afterUpdateDelayedCalls", "directorBeforeAnimation",
          "legacyAnimationUpdate", "directorAfterAnimation", "particlesUpdate", "LateUpdate", "lateUpdateFirst",
          "lateUpdateSecond", "directorAfterLateUpdate", "DelayedCalls2", "canvasFitToScreens", "canvasPlaceCameraSpace",
          "canvasWillRender", "Audio.Update", "afterAudioUpdate", "physicsClothUpdate", "particlesLateUpdate", "giUpdate",
          "Audio.AfterSkinning", "directorBeforeRender", "canvasWorldSpace", "canvasCameraSpace", "RenderCameras0",
          "canvasRenderOverlays0", "guiRepaint0", "DelayedCalls32", "endOfFrame", "Present", "InputEndFrame"})
        events.push_back(event);
    return events;
}

TEST_F(PlayerLoopTest, AFrameCallsHooksAndServicesInStepOrder)
{
    // Has to follow SetUp, which installs this hook; the frame must then pass over the null
    // pointer.
    GetPlayerLoopCallbacks().afterNetworkUpdate = nullptr;
    UseFixedFrameTime();

    // First frame: the fixed step at time 0 and the one at 0.02.
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(s_Events, ExpectedFrame(2));
    EXPECT_EQ(GetPlayerFrameTimings().fixedUpdateCount, 0); // cleared by the present

    // Second frame: one fixed step, which again fetches the poses.
    s_Events.clear();
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(s_Events, ExpectedFrame(1));
    EXPECT_EQ(Count("physicsFetchPoses"), 1u);
    // This hook is installed like the others, so a count of 0 means that the loop does not call
    // it, not that it was empty.
    EXPECT_EQ(Count("legacyAnimationUnused"), 0u);
    EXPECT_EQ(Time().GetFrameCount(), 2);
}

TEST_F(PlayerLoopTest, AFrameWithoutADueFixedStepRunsNoFixedUpdate)
{
    // Time scale 0: only the very first fixed step is due, and the
    // time-scale hook runs every frame.
    Time().SetTimeScale(0.0f);
    // Uses up the one fixed step that is due, so that the next frame, recorded from an empty list,
    // has none.
    PlayerLoop(false, true, nullptr);
    s_Events.clear();
    PlayerLoop(false, false, nullptr);
    EXPECT_EQ(Count("FixedUpdate"), 0u);
    // These delayed calls belong to the fixed step, so their absence is a second sign that no step
    // ran.
    EXPECT_EQ(Count("DelayedCalls1"), 0u);
    EXPECT_EQ(Count("timeScaleZero"), 1u);
    // This frame does not present, so nothing cleared the count at its end; 0 means that no step
    // was counted.
    EXPECT_EQ(GetPlayerFrameTimings().fixedUpdateCount, 0);
    // Without rendering nothing is drawn or presented.
    EXPECT_EQ(Count("RenderCameras0"), 0u);
    EXPECT_EQ(Count("Present"), 0u);
}

TEST_F(PlayerLoopTest, ANestedFrameLogsTheRecursionErrorAndReturns)
{
    static int s_Updates = 0;
    // A static keeps its value when the test is repeated in the same process, so it is set back by
    // hand.
    s_Updates = 0;
    GetPlayerServices().behaviourUpdate = [] {
        ++s_Updates;
        // Calls the loop from inside its own update. If the guard let the nested frame reach the
        // update, this would call itself without end.
        PlayerLoop(false, true, nullptr);
    };
    LogCapture capture;
    PlayerLoop(false, true, nullptr);

    EXPECT_EQ(capture.CountMessage("An abnormal situation has occurred: the PlayerLoop internal function has been "
                                   "called recursively. Please contact Customer Support with a sample project so that "
                                   "we can reproduce the problem and troubleshoot it."),
              1u);
    EXPECT_EQ(s_Updates, 1);
    // The outer frame went on to its end.
    EXPECT_EQ(Count("LateUpdate"), 1u);
    // The last event of a frame, so the outer frame ran through to its end after the nested call
    // had returned.
    EXPECT_EQ(Count("InputEndFrame"), 1u);

    // The guard is released: the next frame runs normally.
    capture.Clear();
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(s_Updates, 2); // the nested attempt stops before the update
    // The capture was cleared before this frame, so the 1 belongs to its own nested attempt alone.
    EXPECT_EQ(capture.CountContaining("called recursively"), 1u);
}

TEST_F(PlayerLoopTest, AnInvalidDeviceSkipsTheFrameUnlessItRecovers)
{
    struct Case
    {
        bool recovers;
        bool frameRuns;
    };
    // The device stays invalid in both rounds, so only the answer from recovery decides: false
    // skips the frame with a message, true lets it run without one.
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.recovers);
        s_Events.clear();
        s_DeviceValid = false;
        s_DeviceRecovers = c.recovers;
        // Both rounds share one fixture, so the count is compared with its value before the frame
        // and not with a fixed number.
        const int framesBefore = Time().GetFrameCount();
        LogCapture capture;
        PlayerLoop(false, false, nullptr);

        EXPECT_EQ(capture.CountMessage("Skipped frame because GfxDevice is in invalid state (device lost)"), c.frameRuns ? 0u : 1u);
        EXPECT_EQ(Count("Update"), c.frameRuns ? 1u : 0u);
        // This hook comes before the device check, so it is called even in the skipped frame.
        EXPECT_EQ(Count("afterRecursionGuard"), 1u);
        // Time advanced before the device check either way.
        EXPECT_EQ(Time().GetFrameCount(), framesBefore + 1);
    }
}

TEST_F(PlayerLoopTest, RenderingSkipsALostDeviceAndDrawsOnlyTheMainDisplay)
{
    s_DisplayCount = 3;
    PlayerRender(true);
    // Three displays are reported, yet only display 0 is drawn. Called directly, the renderer adds
    // none of the frame's other steps, which leaves exactly these four events.
    EXPECT_EQ(s_Events, (std::vector<std::string>{"RenderCameras0", "canvasRenderOverlays0", "guiRepaint0", "Present"}));

    s_Events.clear();
    s_DeviceValid = false;
    LogCapture capture;
    PlayerRender(true);
    // Recovery answers false here, as set by SetUp, so neither the drawing nor the present may
    // happen.
    EXPECT_TRUE(s_Events.empty());
    EXPECT_EQ(capture.CountMessage("Skipped rendering frame because GfxDevice is in invalid state (device lost)"), 1u);
}

TEST_F(PlayerLoopTest, ADeviceThatRecoversButStaysInvalidIsNotRetriedForEver)
{
    static int s_Recoveries = 0;
    s_Recoveries = 0;
    // Claims success each time while s_DeviceValid stays false, which would keep a loop of
    // "recover, then check again" running for ever.
    GetPlayerServices().recoverDevice = [] {
        ++s_Recoveries;
        return true;
    };
    const char* stuck = "Skipped rendering frame because GfxDevice stays in invalid state after recovering";
    s_DeviceValid = false;
    LogCapture capture;
    PlayerRender(true);
    PlayerRender(true);
    EXPECT_TRUE(s_Events.empty()) << "nothing is drawn into an invalid device";
    EXPECT_GT(s_Recoveries, 0);
    // Only a limit is checked, not an exact number: six attempts over the two renders, or three
    // for each if they are shared evenly.
    EXPECT_LE(s_Recoveries, 6);
    // Two renders in a row hit the same stuck device, but the message is logged only for the
    // first.
    EXPECT_EQ(capture.CountMessage(stuck), 1u);

    // Once valid again, a new stuck spell is reported again.
    s_DeviceValid = true;
    PlayerRender(true);
    s_DeviceValid = false;
    PlayerRender(true);
    // The capture was not cleared, so 2 is the first message plus one new one. The valid render in
    // between is what allowed it to be logged again.
    EXPECT_EQ(capture.CountMessage(stuck), 2u);
}

TEST_F(PlayerLoopTest, PresentWithZeroHappensOnceBetweenResolutionChanges)
{
    static bool s_ResolutionChanged = false;
    GetPlayerServices().applyRequestedResolution = [] { return s_ResolutionChanged; };
    // The flag is true for just one unrendered frame, so each call of this helper stands for a
    // single resolution change.
    auto changeResolution = [] {
        s_ResolutionChanged = true;
        PlayerLoop(true, false, nullptr);
        s_ResolutionChanged = false;
    };
    changeResolution();
    s_Events.clear();

    // The first call uses up the present allowed by the change; the other two do nothing.
    for (int i = 0; i < 3; ++i)
        PresentFrameIfNeeded(0);
    EXPECT_EQ(Count("Present"), 1u);
    PresentFrameIfNeeded(2); // other values present nothing
    EXPECT_EQ(Count("Present"), 1u);
    PresentFrameIfNeeded(1); // 1 always presents
    EXPECT_EQ(Count("Present"), 2u);

    changeResolution();
    PresentFrameIfNeeded(0);
    PresentFrameIfNeeded(0);
    // The list still holds the two earlier presents, so 3 means the second change allowed exactly
    // one more.
    EXPECT_EQ(Count("Present"), 3u);
}

TEST_F(PlayerLoopTest, ADeviceThatDoesNotPresentImmediatelyGetsTheFramePresentedNextFrame)
{
    static bool s_ResolutionChanged = true;
    GetPlayerServices().applyRequestedResolution = [] { return s_ResolutionChanged; };
    PlayerLoop(true, false, nullptr);
    s_ResolutionChanged = false;
    // Installed only after the resolution change, so the change is handled by a frame without this
    // service and the kept frame is seen in the frames that follow.
    GetPlayerServices().devicePresentsImmediately = [] { return false; };

    s_Events.clear();
    PlayerLoop(false, true, nullptr); // the first render after the change is presented at once
    EXPECT_EQ(Count("Present"), 1u);
    s_Events.clear();
    PlayerLoop(false, true, nullptr); // rendered, kept
    EXPECT_EQ(Count("Present"), 0u);
    s_Events.clear();
    PlayerLoop(false, true, nullptr); // the kept frame goes out first
    // An ASSERT, because the next statement uses the position of this event as an index and needs
    // it to be there.
    ASSERT_EQ(Count("Present"), 1u);
    // The entry right behind the present is looked at: the kept frame goes out before the text
    // cache update, ahead of the new frame's own work.
    EXPECT_EQ(s_Events[size_t(std::find(s_Events.begin(), s_Events.end(), "Present") - s_Events.begin()) + 1],
              "textCacheUpdate");
}

TEST_F(PlayerLoopTest, FrameTimingsCountFixedStepsUntilThePresent)
{
    static int s_PresentCalls = 0;
    // Starts at -1 so that a hook which never ran cannot be mistaken for one that saw a count of
    // 0.
    static int s_FixedCountAtPresent = -1;
    s_PresentCalls = 0;
    SetPlayerPresentHook([](int before) {
        // The hook is given a number and only the calls with 1 are used. There the count is still
        // intact, while after the frame it reads 0.
        if (before == 1)
        {
            ++s_PresentCalls;
            s_FixedCountAtPresent = GetPlayerFrameTimings().fixedUpdateCount;
        }
    });
    UseFixedFrameTime();
    PlayerLoop(false, true, nullptr);
    // The hook is not part of this fixture's set-up, so it is taken out here before it can reach
    // other tests.
    SetPlayerPresentHook(nullptr);
    EXPECT_EQ(s_PresentCalls, 1);
    // Two, because the first frame runs the step at time 0 and the one at 0.02.
    EXPECT_EQ(s_FixedCountAtPresent, 2);
}

struct FrameRateCase
{
    int vSyncCount;
    int refreshRate; // 0: the screen does not know it
    int targetFrameRate;
    float expected;
};

// Readable parameters in the test names.
void PrintTo(const FrameRateCase& c, std::ostream* os)
{
    *os << "vSync " << c.vSyncCount << ", refresh " << c.refreshRate << ", target " << c.targetFrameRate;
}

class FrameRateRuleTest : public PlayerTest, public testing::WithParamInterface<FrameRateCase>
{
};

int s_RefreshRate = 0;

// Checks the calculated rate first, then what UpdateTargetFrameRate stores from the same settings.
TEST_P(FrameRateRuleTest, FollowsVSyncOrTheTargetFrameRate)
{
    const FrameRateCase& c = GetParam();
    s_RefreshRate = c.refreshRate;
    GetPlayerServices().getScreenRefreshRate = [] { return s_RefreshRate; };
    SetTargetFrameRate(c.targetFrameRate);
    EXPECT_FLOAT_EQ(CalculateTargetFrameRate(c.vSyncCount), c.expected);

    static int s_VSync = 0;
    s_VSync = c.vSyncCount;
    GetPlayerServices().getVSyncCount = [] { return s_VSync; };
    UpdateTargetFrameRate();
    // The field gets the rate only when vertical sync is on: {3, 60, 45} stores 20, while {0, 60,
    // 45} stores 0 although the calculated rate is 45.
    EXPECT_EQ(Time().GetTargetFrameRateField(), c.vSyncCount >= 1 ? int(c.expected) : 0);
    // No player frame runs in this test, so the 1 comes from the rate update itself, which
    // advances the time.
    EXPECT_EQ(Time().GetFrameCount(), 1);
    // The target rate would otherwise carry over into the next case.
    SetTargetFrameRate(-1);
}

// With sync on, the rate is refresh divided by sync count and the target is ignored: 60 / 3 = 20
// despite a target of 45. An unknown refresh counts as 60, so 2 gives 30. With sync off the target
// is used, and -1 or 0 means 1000. The upper limit is 1000 either way, as targets of 5000 and a
// refresh of 2000 show.
INSTANTIATE_TEST_SUITE_P(Player, FrameRateRuleTest,
                         testing::Values(FrameRateCase{2, 60, -1, 30.0f}, FrameRateCase{2, 0, -1, 30.0f},
                                         FrameRateCase{1, 120, -1, 120.0f}, FrameRateCase{3, 60, 45, 20.0f},
                                         FrameRateCase{0, 60, -1, 1000.0f}, FrameRateCase{0, 60, 0, 1000.0f},
                                         FrameRateCase{0, 60, 45, 45.0f}, FrameRateCase{0, 60, 5000, 1000.0f},
                                         FrameRateCase{1, 2000, -1, 1000.0f}));

TEST_F(PlayerTest, SetTargetFrameRateTellsTheShell)
{
    static int s_Told = 0;
    GetPlayerServices().setTargetFrameRateCallback = [](int rate) { s_Told = rate; };
    SetTargetFrameRate(24);
    EXPECT_EQ(GetTargetFrameRate(), 24);
    EXPECT_EQ(s_Told, 24);
    SetTargetFrameRate(-1);
}

TEST_F(PlayerTest, AFrameWithoutAnyModuleOrDeviceRuns)
{
    // Nothing installed: every hook and service is skipped.
    PlayerLoop(false, true, nullptr);
    // The second call swaps both flags, so the frame without rendering is covered with nothing
    // installed as well.
    PlayerLoop(true, false, nullptr);
    EXPECT_EQ(Time().GetFrameCount(), 2);
}

// A request's continuation runs in the frame after the update's delayed
// calls, once the request is done, and only once.
TEST_F(PlayerLoopTest, DoneWebRequestsContinueAfterTheUpdate)
{
    // The file does not exist; the request is still expected to end up done, since a failure
    // finishes it too.
    WWW* request = WWW::Create("file:///nonexistent/velmo-player-loop-test", nullptr, -1, {});
    // Waits at most 2000 times 5 ms, about 10 seconds, so a request that never finishes fails the
    // ASSERT below instead of hanging the test.
    for (int i = 0; i < 2000 && !request->IsDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(request->IsDone());
    WWW::CallWhenDone(request, [](Object*, void*) { Record("WebRequestDone"); }, nullptr, nullptr, nullptr);
    // The test gives up its own reference before the frame, so the waiting continuation has to
    // work without it.
    request->Release();

    PlayerLoop(false, true, nullptr);
    ASSERT_EQ(Count("WebRequestDone"), 1u);
    // Finds the first occurrence, so "DelayedCalls2" means the run right after the update and not
    // the later one in the same frame.
    const auto position = [](const char* event) {
        return std::find(s_Events.begin(), s_Events.end(), event) - s_Events.begin();
    };
    EXPECT_GT(position("WebRequestDone"), position("DelayedCalls2"));
    EXPECT_LT(position("WebRequestDone"), position("LateUpdate"));
    s_Events.clear();
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(Count("WebRequestDone"), 0u);
}
}
