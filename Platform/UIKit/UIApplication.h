#pragma once
// The application of the stand-in platform: its delegate and life cycle
// (launch, become active, resign active, background, foreground, terminate),
// the main run loop with work "run next turn", the display links it ticks, the
// key window and the idle timer. Life-cycle events call the delegate, then
// post the matching notification. Main thread only.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/UIKit/NSNotificationCenter.h"

class CADisplayLink;
class FrameDriver;
struct FrameDriverResult;
class UIApplication;
class UIWindow;

// The notification names posted after each life-cycle call of the delegate.
extern const char* const UIApplicationDidFinishLaunchingNotification;
extern const char* const UIApplicationDidBecomeActiveNotification;
extern const char* const UIApplicationWillResignActiveNotification;
extern const char* const UIApplicationDidEnterBackgroundNotification;
extern const char* const UIApplicationWillEnterForegroundNotification;
extern const char* const UIApplicationWillTerminateNotification;

// The options key under which a launch passes a notification.
extern const char* const UIApplicationLaunchOptionsLocalNotificationKey;
extern const char* const UIApplicationLaunchOptionsRemoteNotificationKey;

class UIApplicationDelegate
{
public:
    virtual ~UIApplicationDelegate();
    virtual bool WillFinishLaunching(UIApplication&, const NSDictionary*) { return true; }
    virtual bool DidFinishLaunching(UIApplication&, const NSDictionary*) { return true; }
    virtual void DidBecomeActive(UIApplication&) {}
    virtual void WillResignActive(UIApplication&) {}
    virtual void DidEnterBackground(UIApplication&) {}
    virtual void WillEnterForeground(UIApplication&) {}
    virtual void DidReceiveMemoryWarning(UIApplication&) {}
    virtual void WillTerminate(UIApplication&) {}
    // Bit mask of interface orientations (bit n = orientation n).
    virtual int SupportedInterfaceOrientations(UIApplication&, UIWindow*) { return 30; }
    virtual void DidReceiveLocalNotification(UIApplication&, const NSDictionary&) {}
    virtual void DidReceiveRemoteNotification(UIApplication&, const NSDictionary&) {}
    virtual void DidRegisterForRemoteNotifications(UIApplication&, const std::string&) {}
    virtual void DidFailToRegisterForRemoteNotifications(UIApplication&, const std::string&) {}
    // Null texts are absent values.
    virtual bool OpenURL(UIApplication&, const char*, const char*, const char*) { return false; }
};

enum class UIApplicationState
{
    NotRunning,
    Inactive,
    Active,
    Background,
};

class UIApplication
{
public:
    static UIApplication& SharedApplication();

    UIApplicationDelegate* Delegate() const { return m_Delegate; }
    void SetDelegate(UIApplicationDelegate* delegate) { m_Delegate = delegate; } // not owned
    UIApplicationState State() const { return m_State; }

    // Life-cycle events, as the system (a driver or a test) sends them.
    void Launch(const NSDictionary* options = nullptr);
    void BecomeActive();
    void ResignActive();
    void EnterBackground();
    void EnterForeground();
    void ReceiveMemoryWarning();
    void Terminate();

    // Runs the function on the next turn of the main run loop (a delay of 0):
    // work queued during a turn waits for the following one.
    void PerformNextTurn(std::function<void()> work);
    // Runs the work queued before this call, that posted from other threads
    // included; answers how much ran.
    int RunQueuedWork();
    size_t QueuedWorkCount() const;
    // Queues work for the next turn of the main run loop from any thread (a
    // dispatch to the main queue).
    void PostToMainThread(std::function<void()> work);

    // The run loop's clock: seconds it has run, advanced by the driver 1/60 s a
    // turn (tests advance it themselves). One-shot timers fire on it in due
    // order, each once, when the clock reaches their time; a timer made by a
    // firing timer waits for a later advance if its time is past already.
    double ClockSeconds() const { return m_Clock; }
    void AdvanceClock(double seconds);
    // Answers the timer's id (never 0). Negative delays are taken as 0.
    uint64_t ScheduleTimer(double delaySeconds, std::function<void()> work);
    void CancelTimer(uint64_t id);
    size_t PendingTimerCount() const { return m_Timers.size(); }

    // One 60 Hz tick of every display link in the run loop; answers the number
    // of links that fired.
    int TickDisplayLinks();
    void AddDisplayLink(CADisplayLink* link);
    void RemoveDisplayLink(CADisplayLink* link);
    size_t DisplayLinkCount() const { return m_DisplayLinks.size(); }
    // The first display link's frame interval (ticks a frame); 1 without one.
    int FirstDisplayLinkInterval() const;

    // Ends the run loop after the current turn; the driver then terminates.
    void StopRunLoop() { m_StopRequested = true; }
    bool IsStopRequested() const { return m_StopRequested; }

    // Whether an app that handles the address's scheme ("name:" or "name://",
    // letter case ignored) is installed: here, the schemes a test or the
    // player set. Outside opens are recorded, not performed.
    bool CanOpenURL(const std::string& url) const;
    void SetOpenableURLSchemes(std::vector<std::string> schemes) { m_OpenableSchemes = std::move(schemes); }
    bool OpenURL(const std::string& url);
    const std::vector<std::string>& OpenedURLs() const { return m_OpenedURLs; }

    UIWindow* KeyWindow() const { return m_KeyWindow; }
    // Every live window, oldest first.
    const std::vector<UIWindow*>& Windows() const;
    void SetKeyWindow(UIWindow* window) { m_KeyWindow = window; }

    // The interface orientation (1-4); until set, the main screen's shape
    // decides: wider than high is landscape right (3), else portrait (1).
    int StatusBarOrientation() const;
    void SetStatusBarOrientation(int orientation) { m_StatusBarOrientation = orientation; }
    // The physical device orientation (1-4); 0 unknown.
    int DeviceOrientation() const { return m_DeviceOrientation; }
    void SetDeviceOrientation(int orientation) { m_DeviceOrientation = orientation; }

    bool IsStatusBarHidden() const { return m_StatusBarHidden; }
    void SetStatusBarHidden(bool hidden) { m_StatusBarHidden = hidden; }

    // Back to the state before launch (tests run several applications).
    void Reset();

private:
    void Post(const char* name);

    UIApplicationDelegate* m_Delegate = nullptr;
    UIApplicationState m_State = UIApplicationState::NotRunning;
    struct Timer
    {
        double due;
        uint64_t id;
        std::function<void()> work;
    };
    std::vector<std::function<void()>> m_Queued;
    mutable std::mutex m_PostedMutex;
    std::vector<std::function<void()>> m_Posted; // from any thread, under m_PostedMutex
    std::vector<Timer> m_Timers; // sorted by due time, then id
    double m_Clock = 0;
    uint64_t m_NextTimerId = 1;
    std::vector<CADisplayLink*> m_DisplayLinks;
    UIWindow* m_KeyWindow = nullptr;
    std::vector<std::string> m_OpenableSchemes, m_OpenedURLs;
    bool m_StopRequested = false;
    bool m_StatusBarHidden = true;
    int m_StatusBarOrientation = 0;
    int m_DeviceOrientation = 0;
};

// The program's run: the delegate is installed, the application launches and
// becomes active, the driver runs frames until the run loop stops (or its
// limits are reached), then the application terminates. Answers the frames
// the display links fired and the time the run took.
FrameDriverResult UIApplicationMain(UIApplicationDelegate& delegate, FrameDriver& driver);
