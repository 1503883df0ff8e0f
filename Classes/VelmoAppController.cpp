/*
 * Turns the application's life-cycle events into engine calls. Launch starts the engine without
 * graphics and builds the window and views; the first activation defers StartVelmo, which brings
 * up graphics, loads the first scene and starts the display link. Resigning and becoming active
 * work as a pair through gWasPausedExternally, so an activation undoes only a pause made by
 * resigning. Notifications, tokens and opened URLs are posted to the notification centre. The free
 * functions at the end reach the delegate through gInstance and have to cope with it being null.
 */
#include "Classes/VelmoAppController.h"

#include <cstdio>
#include <cstdlib>

#include "Classes/LifeCycleListener.h"
#include "Classes/Notifications.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/TouchInput.h"
#include "Classes/VelmoInterface.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/UIKit/CADisplayLink.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UIEvent.h"
#include "Platform/UIKit/UIView.h"

bool gOSVersion7_0, gOSVersion8_0, gOSVersion8_1, gOSVersion8_2, gOSVersion9_0, gOSVersion9_1;
bool gRenderingInited, gAppReady, gWasPausedExternally, gSkipPresent, gDidResignActive, gFirstActivationDone;

namespace
{
const char kSourceFile[] = "Classes/VelmoAppController";

VelmoAppController* gInstance = nullptr;

void Print(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
}

void ResetShellFlags()
{
    gOSVersion7_0 = gOSVersion8_0 = gOSVersion8_1 = gOSVersion8_2 = gOSVersion9_0 = gOSVersion9_1 = false;
    gRenderingInited = gAppReady = gWasPausedExternally = gSkipPresent = gDidResignActive = gFirstActivationDone = false;
    ResetIOSScreenState();
}

void VelmoSetVersionFlags(const char* systemVersion)
{
    const std::string version = systemVersion != nullptr ? systemVersion : "";
    const struct
    {
        bool* flag;
        const char* level;
    } levels[] = {
        {&gOSVersion7_0, "7.0"}, {&gOSVersion8_0, "8.0"}, {&gOSVersion8_1, "8.1"},
        {&gOSVersion8_2, "8.2"}, {&gOSVersion9_0, "9.0"}, {&gOSVersion9_1, "9.1"},
    };
    // Each flag is assigned, not just raised, so a later call with a lower version clears flags
    // again. "8.1" sets 7.0, 8.0 and 8.1 and clears 8.2, 9.0 and 9.1.
    for (const auto& level : levels)
        *level.flag = UIDevice::CompareVersions(version, level.level) >= 0;
}

// The engine is held by reference and must outlive the controller; the path is copied.
VelmoAppController::VelmoAppController(ShellEngine& engine, const char* bundlePath)
    : m_Engine(engine), m_BundlePath(bundlePath != nullptr ? bundlePath : "")
{
    gInstance = this;
}

VelmoAppController::~VelmoAppController()
{
    if (m_DisplayLink)
        m_DisplayLink->Invalidate();
    // The root view was handed a raw pointer to the snapshot, so it is detached before its owner
    // frees it.
    if (m_SnapshotView)
        m_SnapshotView->RemoveFromSuperview();
    // A controller constructed later has already replaced the pointer, and destroying the older
    // one must not clear it.
    if (gInstance == this)
        gInstance = nullptr;
}

VelmoAppController* VelmoAppController::Instance()
{
    return gInstance;
}

bool VelmoAppController::WillFinishLaunching(UIApplication&, const NSDictionary*)
{
    return true;
}

bool VelmoAppController::DidFinishLaunching(UIApplication&, const NSDictionary* options)
{
    Print("-> applicationDidFinishLaunching()");
    // The stand-in's launch options carry a notification as its alert text.
    if (options != nullptr)
    {
        if (auto local = options->find(UIApplicationLaunchOptionsLocalNotificationKey); local != options->end())
            VelmoDidReceiveLocalNotification(LocalNotificationFromTexts({{"alertBody", local->second}}));
        // The remote text is nested the way a push payload is: "Hi" becomes {"aps": {"alert":
        // "Hi"}}.
        if (auto remote = options->find(UIApplicationLaunchOptionsRemoteNotificationKey); remote != options->end())
            VelmoDidReceiveRemoteNotification(PlatformDictionaryWithTextKeys(
                {{"aps", PlatformDictionaryWithTextKeys({{"alert", PlatformString(remote->second)}})}}));
    }
    // Comes before the API choice because the engine's list of APIs is read from the build
    // settings, with a built-in default while there are none. The shell's own engine exits with
    // status 1 when this stage fails, so there is no result to check.
    m_Engine.InitApplicationNoGraphics(m_BundlePath.c_str());
    SelectRenderingAPI();
    m_Window = std::make_unique<UIWindow>(UIScreen::MainScreen().Bounds());
    m_VelmoView = CreateVelmoView();
    CreateUI();
    PreStartVelmo();
    return true;
}

void VelmoAppController::DidBecomeActive(UIApplication& application)
{
    Print("-> applicationDidBecomeActive()");
    if (m_SnapshotView)
    {
        m_SnapshotView->RemoveFromSuperview();
        m_SnapshotView.reset();
    }
    if (gAppReady)
    {
        // A game that was already paused when the application resigned stays paused here; only
        // focus comes back to it.
        if (m_Engine.IsPaused() && !gWasPausedExternally)
        {
            m_Engine.Pause(false);
            m_Engine.QueueApplicationResume();
        }
        m_Engine.SetPlayerFocus(true);
    }
    else if (!gFirstActivationDone)
    {
        // The start waits for the next turn of the run loop, once.
        gFirstActivationDone = true;
        // The lambda keeps this controller and the application by reference, so both must still
        // exist on the next turn.
        application.PerformNextTurn([this, &application] { StartVelmo(application); });
    }
    gDidResignActive = false;
}

void VelmoAppController::WillResignActive(UIApplication&)
{
    Print("-> applicationWillResignActive()");
    if (gAppReady)
    {
        m_Engine.SetPlayerFocus(false);
        // Sampled before the pause below. Taken afterwards, it would count the shell's own pause
        // as external and the next activation would not resume the game.
        gWasPausedExternally = m_Engine.IsPaused();
        if (!gWasPausedExternally)
        {
            const int behavior = m_Engine.GetResignActiveBehavior();
            // With other values the engine keeps its running state, and the next activation finds
            // nothing to resume.
            if (behavior == 0 || behavior == 1)
            {
                // One more frame delivers "OnApplicationPause" before the pause.
                m_Engine.QueueApplicationPause();
                Repaint();
                m_Engine.Pause(true);
                m_SnapshotView = CreateSnapshotView();
                if (m_SnapshotView && m_RootView)
                    m_RootView->AddSubview(m_SnapshotView.get());
            }
        }
    }
    // Set last, so the Repaint above runs before this event marks the application inactive.
    gDidResignActive = true;
}

void VelmoAppController::DidEnterBackground(UIApplication&)
{
    Print("-> applicationDidEnterBackground()");
}

void VelmoAppController::WillEnterForeground(UIApplication&)
{
    Print("-> applicationWillEnterForeground()");
}

void VelmoAppController::DidReceiveMemoryWarning(UIApplication&)
{
    Print("WARNING -> applicationDidReceiveMemoryWarning()");
}

void VelmoAppController::WillTerminate(UIApplication&)
{
    Print("-> applicationWillTerminate()");
    // The shell's own engine accepts a second cleanup, as after a script quit that already ran
    // one.
    m_Engine.Cleanup();
    VelmoStopMotionUpdates();
    // No frame may reach the cleaned-up engine.
    if (m_DisplayLink)
        m_DisplayLink->Invalidate();
}

int VelmoAppController::SupportedInterfaceOrientations(UIApplication&, UIWindow*)
{
    return 30;
}

void VelmoAppController::DidReceiveLocalNotification(UIApplication&, const NSDictionary& notification)
{
    // Observers get the raw texts first; the engine's queue then gets its own converted form.
    NSNotificationCenter::DefaultCenter().PostNotification("kVelmoDidReceiveLocalNotification", this, &notification);
    VelmoDidReceiveLocalNotification(LocalNotificationFromTexts(notification));
}

void VelmoAppController::DidReceiveRemoteNotification(UIApplication&, const NSDictionary& notification)
{
    NSNotificationCenter::DefaultCenter().PostNotification("kVelmoDidReceiveRemoteNotification", this, &notification);
    VelmoDidReceiveRemoteNotification(PlatformDictionaryFromTexts(notification));
}

void VelmoAppController::DidRegisterForRemoteNotifications(UIApplication&, const std::string& token)
{
    const NSDictionary info = {{"deviceToken", token}};
    // The dictionary is a local, so the pointer passed here is good only until this method
    // returns.
    NSNotificationCenter::DefaultCenter().PostNotification("kVelmoDidRegisterForRemoteNotificationsWithDeviceToken", this, &info);
    // Characters become bytes one for one, without hex decoding: "ab" gives 0x61, 0x62.
    VelmoDidRegisterForRemoteNotifications(std::vector<uint8_t>(token.begin(), token.end()));
}

void VelmoAppController::DidFailToRegisterForRemoteNotifications(UIApplication&, const std::string& error)
{
    const NSDictionary info = {{"error", error}};
    NSNotificationCenter::DefaultCenter().PostNotification("kVelmoDidFailToRegisterForRemoteNotificationsWithError", this, &info);
    VelmoDidFailToRegisterForRemoteNotifications(error.empty() ? nullptr : error.c_str());
}

bool VelmoAppController::OpenURL(UIApplication&, const char* url, const char* sourceApplication, const char* annotation)
{
    // A null argument leaves its key out, so observers must test for presence. The result is true
    // whether or not anyone observes.
    NSDictionary info;
    if (url != nullptr)
        info["url"] = url;
    if (sourceApplication != nullptr)
        info["sourceApplication"] = sourceApplication;
    if (annotation != nullptr)
        info["annotation"] = annotation;
    NSNotificationCenter::DefaultCenter().PostNotification("kVelmoOnOpenURL", this, &info);
    return true;
}

void VelmoAppController::StartVelmo(UIApplication&)
{
    if (gAppReady)
        NSHandleFailureInMethod("startVelmo:", kSourceFile, 115,
                                "[VelmoAppController startVelmo:] called after Velmo has been initialized");
    // The order matters: graphics set up the main display, the display list then reports the
    // displays that exist, and the scene loads after both. The display link comes after the scene,
    // so no link frame runs before there is something to play.
    m_Engine.InitApplicationGraphics();
    m_Engine.UpdateDisplayList();
    m_Engine.LoadApplication();
    ShowGameUI();
    CreateDisplayLink();
    // The activation that scheduled this start skipped the focus call because gAppReady was still
    // false.
    m_Engine.SetPlayerFocus(true);
}

std::unique_ptr<UIView> VelmoAppController::CreateSnapshotView()
{
    return std::make_unique<UIView>(UIScreen::MainScreen().Bounds());
}

bool VelmoAppController::IsPaused() const
{
    return m_Engine.IsPaused();
}

void VelmoAppController::SetPaused(bool paused)
{
    // The shell's own engine also saves the player preferences on every call, pausing or resuming.
    // gWasPausedExternally is untouched, so a pause set here survives a resign and reactivation.
    m_Engine.Pause(paused);
}

// --- Engine-to-shell functions

UIViewController* VelmoGetRootViewController()
{
    VelmoAppController* controller = VelmoAppController::Instance();
    return controller != nullptr ? controller->RootViewController() : nullptr;
}

void VelmoQuitHandler()
{
    // The player loop calls this after the engine's cleanup, so a quit handler must not count on a
    // live engine.
    gDidResignActive = true;
    VelmoAppController* controller = VelmoAppController::Instance();
    // exit does not return, so the call below has both a controller and a handler. If that handler
    // returns, control goes back to the player loop's caller.
    if (controller == nullptr || !controller->QuitHandler())
        std::exit(0);
    controller->QuitHandler()();
}

void VelmoPostRootNotification(const char* name)
{
    VelmoAppController* controller = VelmoAppController::Instance();
    NSNotificationCenter::DefaultCenter().PostNotification(name != nullptr ? name : "",
                                                           controller != nullptr ? controller->RootViewController() : nullptr);
}
