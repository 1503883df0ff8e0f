// The keyboard, notification, ad, device and input bodies over a recording
// host, called through the registry as the runtime calls them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Runtime/ScriptBindings/PlatformServiceBindings.h"
#include "Runtime/ScriptBindings/Tests/ScriptBindingsTestSupport.h"
#include "Runtime/Base/CurrentThread.h"

namespace
{
// Installs itself as the script platform host for its lifetime and records what the bodies ask of
// it. The callbacks are captureless lambdas stored in the host table, so they cannot hold this and
// reach the recorder through s_Current instead. That allows one live instance at a time.
struct PlatformBindingsTestHost
{
    static PlatformBindingsTestHost* s_Current;
    std::vector<int> opened; // type, autocorrection, multiline, secure, alert
    int shows = 0, hides = 0;
    // Holds addresses for comparison only: the ints behind them are already deleted.
    std::vector<void*> destroyedLocals;
    std::vector<void*> releasedBanners;
    std::vector<void*> releasedInterstitials;
    // Folded with && by the local and banner callbacks, so a single call off the main thread
    // leaves it false for good.
    bool releasedOnMainThread = true;
    // Value-initialised, so a callback the constructor does not assign stays null.
    ScriptPlatformHost host = {};

    PlatformBindingsTestHost()
    {
        s_Current = this;
        host.keyboardOpen = [](int type, int autocorrection, int multiline, int secure, int alert, const char*, const char*) {
            s_Current->opened = {type, autocorrection, multiline, secure, alert};
        };
        host.keyboardShow = [] { ++s_Current->shows; };
        host.keyboardHide = [] { ++s_Current->hides; };
        host.keyboardIsActive = [] { return 1; };
        host.keyboardIsDone = [] { return 1; };
        // A fresh allocation gives each notification a non-null record of its own, which
        // localDestroy below must delete.
        host.localInit = [](void** handle) { *handle = new int(7); };
        host.localDestroy = [](void** handle) {
            s_Current->releasedOnMainThread = s_Current->releasedOnMainThread && IsMainThread();
            // The address is recorded before the delete and the reset, because afterwards the
            // handle no longer holds it.
            s_Current->destroyedLocals.push_back(*handle);
            delete static_cast<int*>(*handle);
            *handle = nullptr;
        };
        host.releaseBanner = [](void* banner) {
            s_Current->releasedOnMainThread = s_Current->releasedOnMainThread && IsMainThread();
            s_Current->releasedBanners.push_back(banner);
        };
        host.releaseInterstitial = [](void* interstitial) { s_Current->releasedInterstitials.push_back(interstitial); };
        // Non-zero on purpose for the last test, where 0 is the answer without a host.
        host.deviceGeneration = [] { return 21; };
        SetScriptPlatformHost(&host);
    }
    ~PlatformBindingsTestHost()
    {
        // Drains first, while the host is still installed and s_Current still points here, so
        // releases left behind by a test that stopped early reach this recorder. Clearing
        // s_Current earlier would make those callbacks write through null.
        ReleaseQueuedPlatformObjects();
        SetScriptPlatformHost(nullptr);
        s_Current = nullptr;
    }
};
PlatformBindingsTestHost* PlatformBindingsTestHost::s_Current = nullptr;

// Handed to the create body by pointer, so the order and width of these fields must match what
// that body reads.
struct KeyboardArguments
{
    uint32_t type, autocorrection, multiline, secure, alert;
};
// A function type, not a pointer: Body adds the pointer itself.
typedef void KeyboardCreate(ScriptingObject*, const KeyboardArguments*, ScriptingObject*, ScriptingObject*);

TEST(PlatformServiceBindings, KeyboardTypesOutsideTheTableOpenTheDefaultKeyboard)
{
    PlatformBindingsTestHost recording;
    auto* create = Body<KeyboardCreate>("VelmoEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper");
    auto* destroy = Body<void(ScriptingObject*)>("VelmoEngine.TouchScreenKeyboard::Destroy");
    // Types 0, 4 and 7 open unchanged, while 8, 9 and the largest value open type 0, so 7 is the
    // last one accepted. 0xFFFFFFFF would be -1 as a signed int and would pass a check that only
    // compared it with an upper limit.
    const struct
    {
        uint32_t type;
        int opened;
    } cases[] = {{0, 0}, {4, 4}, {7, 7}, {8, 0}, {9, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Starts with a null record, so the non-null one seen after create was stored by create.
        FakeHandleObject keyboard(nullptr);
        const KeyboardArguments arguments = {c.type, 1, 0, 5, 0};
        create(keyboard.Get(), &arguments, nullptr, nullptr);
        ASSERT_NE(keyboard.Record(), nullptr);
        // The secure argument goes in as 5 and arrives as 1: flags are reduced to 0 or 1 before
        // they reach the host, while the type is mapped separately.
        EXPECT_EQ(recording.opened, (std::vector<int>{c.opened, 1, 0, 1, 0}));
        destroy(keyboard.Get());
        EXPECT_EQ(keyboard.Record(), nullptr);
    }
}

TEST(PlatformServiceBindings, ADestroyedKeyboardAnswersNeutrallyAndShowsNothing)
{
    PlatformBindingsTestHost recording;
    auto* create = Body<KeyboardCreate>("VelmoEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper");
    auto* destroy = Body<void(ScriptingObject*)>("VelmoEngine.TouchScreenKeyboard::Destroy");
    auto* setActive = Body<void(ScriptingObject*, ScriptingBool)>("VelmoEngine.TouchScreenKeyboard::set_active");
    auto* getActive = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.TouchScreenKeyboard::get_active");
    auto* getDone = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.TouchScreenKeyboard::get_done");
    FakeHandleObject keyboard(nullptr);
    const KeyboardArguments arguments = {0, 0, 0, 0, 0};
    create(keyboard.Get(), &arguments, nullptr, nullptr);
    // The host answers 1 to both questions, so the zeros expected after destroy cannot have come
    // from it.
    EXPECT_EQ(getActive(keyboard.Get()), 1);
    EXPECT_EQ(getDone(keyboard.Get()), 1);
    setActive(keyboard.Get(), 0);
    setActive(keyboard.Get(), 1);
    EXPECT_EQ(recording.hides, 1);
    EXPECT_EQ(recording.shows, 1);
    destroy(keyboard.Get());
    destroy(keyboard.Get()); // already clear: nothing
    setActive(keyboard.Get(), 1);
    setActive(keyboard.Get(), 0);
    // Still one show and one hide, the counts from before destroy: a cleared handle no longer
    // reaches the host.
    EXPECT_EQ(recording.shows, 1);
    EXPECT_EQ(recording.hides, 1);
    EXPECT_EQ(getActive(keyboard.Get()), 0);
    EXPECT_EQ(getDone(keyboard.Get()), 0);
    setActive(nullptr, 1);
    EXPECT_EQ(getActive(nullptr), 0);
}

// Finalisers call the release bodies on the collector's thread: the platform
// objects wait there for the main thread, and the handle is clear at once.
TEST(PlatformServiceBindings, ReleasesOffTheMainThreadWaitForIt)
{
    PlatformBindingsTestHost recording;
    auto* init = Body<void(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::InitWrapper");
    auto* destroyLocal = Body<void(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::Destroy");
    auto* destroyBanner = Body<void(void*)>("VelmoEngine.iOS.ADBannerView::Native_DestroyBanner");
    auto* destroyInterstitial = Body<void(void*)>("VelmoEngine.iOS.ADInterstitialAd::Native_DestroyInterstitial");
    FakeHandleObject notification(nullptr);
    init(notification.Get());
    // Kept because destroy clears the handle, and the address is needed later to check which
    // record the host was given.
    void* record = notification.Record();
    ASSERT_NE(record, nullptr);
    // Only the address matters. It serves as both banner and interstitial, since the host
    // callbacks store the pointer without reading through it.
    int banner = 0;
    std::thread finaliser([&] {
        destroyLocal(notification.Get());
        destroyBanner(&banner);
        destroyBanner(nullptr); // no banner: nothing to queue
        destroyInterstitial(&banner);
    });
    // The recorder has no locking, so its vectors are read only after the thread has ended.
    finaliser.join();
    EXPECT_EQ(notification.Record(), nullptr);
    EXPECT_TRUE(recording.destroyedLocals.empty());
    EXPECT_TRUE(recording.releasedBanners.empty());
    // One notification, one banner and one interstitial; the null banner added nothing.
    EXPECT_EQ(GetQueuedPlatformReleaseCount(), 3u);

    // The return value is the number of objects released, and the queue is empty afterwards, which
    // is why the later call returns 0.
    EXPECT_EQ(ReleaseQueuedPlatformObjects(), 3);
    EXPECT_EQ(recording.destroyedLocals, std::vector<void*>{record});
    EXPECT_EQ(recording.releasedBanners, std::vector<void*>{&banner});
    EXPECT_EQ(recording.releasedInterstitials, std::vector<void*>{&banner});
    EXPECT_TRUE(recording.releasedOnMainThread);
    EXPECT_EQ(ReleaseQueuedPlatformObjects(), 0);

    // On the main thread the release runs at once.
    destroyBanner(&banner);
    // One release from the queue plus this one, with no drain in between.
    EXPECT_EQ(recording.releasedBanners.size(), 2u);
}

TEST(PlatformServiceBindings, WithoutAHostEveryBodyIsNeutral)
{
    SetScriptPlatformHost(nullptr);
    auto* init = Body<void(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::InitWrapper");
    auto* fireDate = Body<double(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::GetFireDate");
    auto* badge = Body<int32_t(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::get_applicationIconBadgeNumber");
    auto* body = Body<ScriptingObject*(ScriptingObject*)>("VelmoEngine.iOS.LocalNotification::get_alertBody");
    auto* generation = Body<int32_t()>("VelmoEngine.iOS.Device::get_generation");
    FakeHandleObject notification(nullptr);
    init(notification.Get());
    // With no host to create a record the handle stays null, so the getters below face both a null
    // record and a missing host.
    EXPECT_EQ(notification.Record(), nullptr);
    EXPECT_EQ(fireDate(notification.Get()), 0.0);
    EXPECT_EQ(badge(notification.Get()), 0);
    EXPECT_EQ(body(notification.Get()), nullptr);
    EXPECT_EQ(generation(), 0);
    // The same function pointer now answers 21, so the body looks the host up on each call instead
    // of keeping the one it first saw.
    PlatformBindingsTestHost recording;
    EXPECT_EQ(generation(), 21);
}
}
