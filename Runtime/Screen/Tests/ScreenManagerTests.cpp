/*
 * Checks the screen manager's shared logic through a fake platform that records the calls it
 * receives. Most tests put a fake on the stack and drive it directly, without the global manager;
 * one goes through the factory and the global pointer. The rotation callback and the factory are
 * global state, so the tests that set them put null back at the end. The blit texture test needs
 * the object system and therefore runs on its own fixture.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
class FakeScreenManager final : public ScreenManager
{
public:
    // GetWidth and GetHeight are not virtual and read the base's fields, so the fake has to report
    // its size through SetSize. The numbers match QueryCurrentResolution.
    FakeScreenManager() { SetSize(1024, 768); }
    Resolution QueryCurrentResolution() const override { return Resolution{1024, 768, 60}; }
    // Records the values without changing the fake's size. It answers false, which lets the tests
    // show that a request counts as applied whatever the platform returns.
    bool SetResolutionNow(int width, int height, bool fullScreen, int refreshRate) override
    {
        ++setCalls;
        set = Resolution{width, height, refreshRate};
        setFullScreen = fullScreen;
        return false;
    }
    int GetCursorLockState() const override { return locked ? 1 : 0; }
    void SetCursorLocked(bool value) override { locked = value; }
    // IsCursorShown is not overridden and stays true, so the recorded values depend on the lock
    // state alone.
    void SetCursorShown(bool value) override { shownCalls.push_back(value); }

    int setCalls = 0;
    Resolution set = {};
    bool setFullScreen = false;
    bool locked = false;
    std::vector<bool> shownCalls;
};

// The callback is a plain function pointer and cannot carry state, so the count lives in a global
// that the test resets before use.
int gRotationAttempts = 0;
void CountRotationAttempt()
{
    ++gRotationAttempts;
}
}

TEST(ScreenManager, FrameWithoutRequestChangesNothing)
{
    FakeScreenManager manager;
    EXPECT_FALSE(manager.ApplyRequestedResolution());
    EXPECT_EQ(0, manager.setCalls);
}

TEST(ScreenManager, RequestsKeepCurrentValuesForUnsetFields)
{
    struct Case
    {
        int width, height, fullScreen, refresh;
        Resolution expected;
        // Kept apart from expected because Resolution has no full-screen field.
        bool expectedFullScreen;
    } cases[] = {
        {-1, 600, -1, -1, {1024, 600, 60}, false}, // height only
        {800, -1, -1, -1, {800, 768, 60}, false},
        {640, 480, 1, 30, {640, 480, 30}, true},
        {-1, -1, 0, -1, {1024, 768, 60}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fs " << c.fullScreen << " @" << c.refresh);
        FakeScreenManager manager;
        manager.RequestResolution(c.width, c.height, c.fullScreen, c.refresh);
        // True although the fake's SetResolutionNow answered false.
        EXPECT_TRUE(manager.ApplyRequestedResolution());
        EXPECT_EQ(1, manager.setCalls);
        EXPECT_EQ(c.expected.width, manager.set.width);
        EXPECT_EQ(c.expected.height, manager.set.height);
        EXPECT_EQ(c.expected.refreshRate, manager.set.refreshRate);
        EXPECT_EQ(c.expectedFullScreen, manager.setFullScreen);
        // Applied once: the request is gone.
        EXPECT_FALSE(manager.ApplyRequestedResolution());
        // The second call found all four fields back at -1 and returned before reaching the
        // platform.
        EXPECT_EQ(1, manager.setCalls);
    }
}

TEST(ScreenManager, DefaultOrientationSettingMapsToRequest)
{
    // Settings 4, -1 and 7 match no case, so the request keeps its initial 0, kOrientationUnknown.
    // A fresh manager per row keeps one row's request from showing up in the next.
    const int table[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 0}, {-1, 0}, {7, 0}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row[0]);
        FakeScreenManager manager;
        manager.RequestDefaultOrientation(row[0]);
        EXPECT_EQ(row[1], manager.GetLastRequestedOrientation());
    }
}

TEST(ScreenManager, AutorotationMaskFromPlayerSettingsAndReevaluatesEveryTime)
{
    gRotationAttempts = 0;
    SetAttemptRotationCallback(&CountRotationAttempt);
    FakeScreenManager manager;
    PlayerSettingsFields settings;
    settings.allowedAutorotateToPortrait = true;
    settings.allowedAutorotateToPortraitUpsideDown = false;
    settings.allowedAutorotateToLandscapeRight = true;
    settings.allowedAutorotateToLandscapeLeft = false;
    manager.InitAutorotationFromPlayerSettings(settings);
    // Landscape right is bit 8, landscape left bit 4.
    EXPECT_EQ(1 | 8, manager.GetAutorotationMask());
    // One attempt for each of the four settings, including the two that cleared bits which were
    // not set.
    EXPECT_EQ(4, gRotationAttempts);

    manager.SetAllowedAutorotation(1, true); // already set: still re-evaluated
    EXPECT_EQ(5, gRotationAttempts);
    manager.SetAllowedAutorotation(8, false);
    // The mask was 1 | 8 = 9; clearing 8 leaves 1.
    EXPECT_EQ(1, manager.GetAutorotationMask());
    SetAttemptRotationCallback(nullptr);
}

TEST(ScreenManager, CursorInsideWindowHidesCursorWhileLocked)
{
    FakeScreenManager manager;
    manager.SetCursorInsideWindow(true);
    manager.locked = true;
    manager.SetCursorInsideWindow(false);
    // The first call ran unlocked and showed the cursor. The second ran locked and hid it, though
    // the window flag had changed as well.
    EXPECT_EQ((std::vector<bool>{true, false}), manager.shownCalls);
    manager.SetCursorLockAllowed(false);
    // The lock set by hand above is released by withdrawing the permission.
    EXPECT_FALSE(manager.locked);
    EXPECT_FALSE(manager.IsCursorLockAllowed());
}

TEST(ScreenManager, BaseDefaults)
{
    // The fake overrides none of the three getters checked here, so the answers come from the base
    // class.
    FakeScreenManager manager;
    EXPECT_EQ(1, manager.GetScreenOrientation());
    EXPECT_FALSE(manager.IsFullScreen());
    EXPECT_EQ(0.0f, manager.GetDPI());
}

TEST(ScreenManagerGlobal, FactoryMakesAndDestroyReleases)
{
    SetScreenManagerFactory([]() -> ScreenManager* { return new FakeScreenManager; });
    CreateScreenManager();
    ASSERT_NE(nullptr, GetScreenManagerPtr());
    EXPECT_EQ(1024, GetScreenManager().GetWidth());
    DestroyScreenManager();
    EXPECT_EQ(nullptr, GetScreenManagerPtr());
    // Without a factory, creation has to leave the global null instead of keeping or making a
    // manager.
    SetScreenManagerFactory(nullptr);
    CreateScreenManager();
    EXPECT_EQ(nullptr, GetScreenManagerPtr());
}

class ScreenManagerBlitTexture : public ObjectModelTest
{
};

TEST_F(ScreenManagerBlitTexture, MadeOnceHiddenAndRegistered)
{
    FakeScreenManager manager;
    LowerResBlitTexture* texture = manager.GetBlitTexture();
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture, manager.GetBlitTexture());
    EXPECT_EQ(61, texture->GetHideFlags());
    // 4 is the number behind kAwakeCreated, which GetBlitTexture passes down to
    // InitializeAfterLoad.
    EXPECT_EQ(4, texture->GetInitializedMode());
    EXPECT_EQ(2, texture->GetDimension());
    EXPECT_EQ(texture, FindObjectInMap(texture->GetInstanceID()));
    // The manager's destructor leaves the texture alone, so the test destroys it itself.
    DestroySingleObject(texture);
}
