// The player with a graphics device, and the module callback lists. Whole
// engine runs happen in child processes of their own (death-test machinery).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// --- Module callback lists.

std::string g_Order;
// Each of these four callbacks appends its own letter to g_Order, so the string shows which ones
// ran, how often and in what order.
void StaticInitializer(void*) { g_Order += "S"; }
void RunOnce(GlobalCallbacks&) { g_Order += "R"; }
void Initialize() { g_Order += "I"; }
void Cleanup() { g_Order += "C"; }

// Preparing means running the static initialisers and then the run-once list. Whichever of the two
// invoke functions comes first does it, and later calls skip it.
TEST(GlobalCallbacks, CleanupListRunFirstStillPreparesOnceBeforeIt)
{
    GlobalCallbacks callbacks;
    g_Order.clear();
    // Registered through a free function and not on the callbacks object, yet its S has to come
    // before the R of the object's own list.
    RegisterStaticInitCleanup(&StaticInitializer, nullptr, 0);
    callbacks.runOnce.Register(&RunOnce);
    callbacks.initialize.Register(&Initialize);
    callbacks.cleanup.Register(&Cleanup);

    InvokeCleanupCallbacks(callbacks);
    EXPECT_EQ("SRC", g_Order);
    EXPECT_TRUE(callbacks.prepared);
    InvokeInitializeCallbacks(callbacks);
    InvokeInitializeCallbacks(callbacks);
    // Two initialise calls add two I's and no further S or R: the initialise list runs each time,
    // the preparation does not.
    EXPECT_EQ("SRCII", g_Order);
}

TEST(GlobalCallbacks, SixtyFifthRegistrationIsRefused)
{
    GlobalCallbacks callbacks;
    // The same function 64 times: duplicates are kept, and each takes a place of its own.
    for (int i = 0; i < 64; ++i)
        callbacks.initialize.Register(&Initialize);
    LogCapture capture;
    // A function not yet in the list, so IsRegistered can tell below that the refused call stored
    // nothing.
    callbacks.initialize.Register(&Cleanup);
    EXPECT_EQ(1u, capture.CountMessage("Callback registration failed. Increase kMaxCallback."));
    EXPECT_EQ(64u, callbacks.initialize.GetNumRegistered());
    EXPECT_FALSE(callbacks.initialize.IsRegistered(&Cleanup));
}

// --- The player with a device.

int StartPlayerWithFakeDevice(int major, int minor, int frames)
{
    // Serves both outcomes: a negative frame count expects graphics start-up to be refused for the
    // given version, otherwise that many frames are run and counted on the fake device.
    RuntimeInitialize();
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    core_string error;
    ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
    // Has to be in place before PlayerInitEngineGraphics, so that the player's device is the fake
    // one whose calls are counted.
    RegisterFakeGfxDeviceFactory(kGfxRendererOpenGLES3x);
    ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
    // What the back end would detect while it initialises.
    FillFakeGraphicsCapabilities(GetGraphicsCapabilities(), 3, major, minor);

    bool started = false;
    std::string console;
    {
        // The capture covers graphics start-up alone. Its text is copied into console, which
        // outlives this block.
        LogCapture capture;
        started = PlayerInitEngineGraphics();
        console = capture.GetConsoleText().c_str();
    }
    FakeGfxDevice* device = GetLastCreatedFakeGfxDevice();
    // Holds in the refused run too: the device exists even though start-up then fails on its
    // version.
    ProcessCheck(device != nullptr && HasMainThreadGfxDevice(), "the device is made from the back end");
    if (frames < 0)
    {
        ProcessCheck(!started, "graphics start-up fails");
        ProcessCheck(console.find("PlayerInitEngineGraphics: GPU not supported; OpenGL ES 3.1 is required. Your GPU "
                                  "(Fake GPU) or OpenGL ES drivers only supports OpenGL 3.0\n") != std::string::npos,
                     "the unsupported line names the GPU and version");
    }
    else
    {
        ProcessCheck(started, "graphics start-up");
        ProcessCheck(GetPlayerServices().isDeviceValid != nullptr, "the device services are installed");
        PlayerLoadFirstScene();
        // Drops the calls made by start-up and scene loading, so the counts below belong to the
        // frames alone.
        device->ClearCalls();
        for (int i = 0; i < frames; ++i)
            PlayerLoop(false, true, nullptr);
        ProcessCheck(device->CountCalls("BeginFrame") == frames, "each frame begins on the device");
        ProcessCheck(device->CountCalls("EndFrame") == frames, "each frame ends on the device");
        ProcessCheck(device->CountCalls("PresentFrame") == frames, "each frame is presented");
        ProcessCheck(device->GetFakeDynamicVBO() != nullptr &&
                         int(device->GetFakeDynamicVBO()->frames.size()) == frames,
                     "the dynamic geometry advances each frame");
        const std::vector<uint32_t>& ended = device->GetFakeDynamicVBO()->frames;
        bool consecutive = true;
        // Starts at 1 because each entry is compared with the one before it. An empty list would
        // leave the flag true, hence the separate test for empty. Three frames that ended as n, n
        // + 1 and n + 2 leave the counter at n + 3.
        for (size_t i = 1; i < ended.size(); ++i)
            consecutive &= ended[i] == ended[i - 1] + 1;
        ProcessCheck(consecutive && !ended.empty() && ended.back() + 1 == GetDynamicVBOFrameNumber(),
                     "the ended frames are the dynamic VBO counter's, one after the other");

        // Each present hands the device the frame's timings as the loop has
        // them when it presents (it clears its record right after).
        static std::vector<PlayerFrameTimings> s_AtPresent;
        // The list is static so that the hook below can reach it without capturing anything.
        s_AtPresent.clear();
        SetPlayerPresentHook([](int before) {
            // The hook acts only when it is passed 1, so each frame leaves one record to set
            // against its one PresentFrame call.
            if (before == 1)
                s_AtPresent.push_back(GetPlayerFrameTimings());
        });
        device->ClearCalls();
        for (int i = 0; i < frames; ++i)
            PlayerLoop(false, true, nullptr);
        SetPlayerPresentHook(nullptr);
        std::vector<std::vector<double>> carried;
        for (const FakeGfxCall& call : device->GetCalls())
            if (call.name == "PresentFrame")
                carried.push_back(call.args);
        // The sizes are compared before the loop, so the index stays within both lists; the loop
        // ends at the first mismatch.
        bool same = carried.size() == s_AtPresent.size() && int(carried.size()) == frames;
        uint64_t stepTicks = 0;
        for (size_t i = 0; same && i < carried.size(); ++i)
        {
            const PlayerFrameTimings& t = s_AtPresent[i];
            // The eight values stand in the order of PresentFrame's arguments, so a change to that
            // order has to be made here too. Both sides come from the same record, which is why
            // they can be compared exactly.
            same = carried[i] == std::vector<double>{double(t.fixedBehaviourTime), double(t.fixedPhysicsTime),
                                                     double(t.behaviourTime),      double(t.delayedCallTime),
                                                     double(t.skinningTime),       double(t.animationTime),
                                                     double(t.renderTime),         double(t.fixedUpdateCount)};
            stepTicks += t.behaviourTime + t.delayedCallTime;
        }
        ProcessCheck(same, "each present carries the frame's timings to the device");
        // Records full of zeros would also match each other, so some time must have been measured
        // in the behaviour or delayed-call steps.
        ProcessCheck(stepTicks > 0, "the timed steps ran before the presents");

        // A lost device skips rendering until it recovers.
        device->SetValidState(false);
        // Invalid and not recoverable: the next frame can only skip its drawing.
        device->SetRecoverable(false);
        device->ClearCalls();
        PlayerLoop(false, true, nullptr);
        ProcessCheck(device->CountCalls("BeginFrame") == 0, "a lost device draws nothing");
        device->SetRecoverable(true);
        PlayerLoop(false, true, nullptr);
        // The calls are not cleared between the two frames, so 1 is the sum of 0 from the lost
        // frame and 1 from this one. The device therefore recovers and draws within the same
        // frame.
        ProcessCheck(device->CountCalls("BeginFrame") == 1, "a recovered device draws again");

        ProcessCheck(PlayerCleanup(true), "shutdown");
        // Asked of the engine and not through the device pointer, which is no longer valid once
        // the device is destroyed.
        ProcessCheck(!HasMainThreadGfxDevice(), "the device is destroyed");
        ProcessCheck(GetPlayerServices().isDeviceValid == nullptr, "the device services are cleared");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return FinishProcessChecks();
}

class PlayerGfxDevice : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PlayerGfxDevice, OldDriverStopsGraphicsStartUpWithTheMessage)
{
    // Version 3.0 lies below the required 3.1, and -1 picks the branch that expects the refusal.
    EXPECT_EXIT(std::exit(StartPlayerWithFakeDevice(3, 0, -1)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST_F(PlayerGfxDevice, FramesRunThroughTheDevice)
{
    // The 3 is used twice, for the counted and for the timed frames; with the two lost-device
    // frames the loop runs 3 + 3 + 2 = 8 times.
    EXPECT_EXIT(std::exit(StartPlayerWithFakeDevice(3, 1, 3)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}
