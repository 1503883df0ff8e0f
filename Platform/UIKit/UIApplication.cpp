/*
 * Holds the single application object and drives its life cycle, run-loop work, timers, display
 * links and recorded URL opens. UIApplicationMain launches and activates the application, hands
 * control to the frame driver, and terminates when the driver returns. Queued work, timers and
 * display links advance only when RunQueuedWork, AdvanceClock and TickDisplayLinks are called.
 * Each of these takes a snapshot before calling out, so callbacks may add or remove entries. Only
 * the posted queue is shared between threads, under its mutex; everything else relies on the main
 * thread.
 */
#include "Platform/UIKit/UIApplication.h"

#include <algorithm>
#include <cctype>

#include "Platform/UIKit/CADisplayLink.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/UIView.h"

const char* const UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const UIApplicationLaunchOptionsLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";
const char* const UIApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

UIApplicationDelegate::~UIApplicationDelegate() = default;

const std::vector<UIWindow*>& UIApplication::Windows() const
{
    return UIWindow::AllWindows();
}

UIApplication& UIApplication::SharedApplication()
{
    static UIApplication application;
    return application;
}

void UIApplication::Post(const char* name)
{
    NSNotificationCenter::DefaultCenter().PostNotification(name, this);
}

void UIApplication::Launch(const NSDictionary* options)
{
    m_State = UIApplicationState::Inactive;
    if (m_Delegate != nullptr)
    {
        // Both answers are ignored: a delegate that returns false does not stop the launch or the
        // notification.
        m_Delegate->WillFinishLaunching(*this, options);
        m_Delegate->DidFinishLaunching(*this, options);
    }
    Post(UIApplicationDidFinishLaunchingNotification);
}

void UIApplication::BecomeActive()
{
    m_State = UIApplicationState::Active;
    if (m_Delegate != nullptr)
        m_Delegate->DidBecomeActive(*this);
    Post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::ResignActive()
{
    m_State = UIApplicationState::Inactive;
    if (m_Delegate != nullptr)
        m_Delegate->WillResignActive(*this);
    Post(UIApplicationWillResignActiveNotification);
}

void UIApplication::EnterBackground()
{
    m_State = UIApplicationState::Background;
    if (m_Delegate != nullptr)
        m_Delegate->DidEnterBackground(*this);
    Post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::EnterForeground()
{
    m_State = UIApplicationState::Inactive;
    if (m_Delegate != nullptr)
        m_Delegate->WillEnterForeground(*this);
    Post(UIApplicationWillEnterForegroundNotification);
}

void UIApplication::ReceiveMemoryWarning()
{
    if (m_Delegate != nullptr)
        m_Delegate->DidReceiveMemoryWarning(*this);
}

void UIApplication::Terminate()
{
    if (m_Delegate != nullptr)
        m_Delegate->WillTerminate(*this);
    Post(UIApplicationWillTerminateNotification);
    // Set last, so the delegate and the observers still read the state from before termination.
    // The other life-cycle calls that change the state do so before calling out.
    m_State = UIApplicationState::NotRunning;
}

void UIApplication::PerformNextTurn(std::function<void()> work)
{
    m_Queued.push_back(std::move(work));
}

void UIApplication::PostToMainThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_PostedMutex);
    m_Posted.push_back(std::move(work));
}

size_t UIApplication::QueuedWorkCount() const
{
    // The lock is for m_Posted, which another thread may be growing; m_Queued is touched by the
    // main thread alone.
    std::lock_guard<std::mutex> lock(m_PostedMutex);
    return m_Queued.size() + m_Posted.size();
}

int UIApplication::RunQueuedWork()
{
    // Both queues are emptied before anything runs, so an item that queues more work fills them
    // for the next turn and never grows the list being walked. Work from PerformNextTurn runs
    // ahead of posted work, whichever was queued first.
    std::vector<std::function<void()>> work;
    work.swap(m_Queued);
    {
        std::lock_guard<std::mutex> lock(m_PostedMutex);
        for (std::function<void()>& posted : m_Posted)
            work.push_back(std::move(posted));
        m_Posted.clear();
    }
    // The mutex is already released here. An item may itself call PostToMainThread, which would
    // otherwise lock a mutex this thread holds.
    for (std::function<void()>& item : work)
        item();
    return int(work.size());
}

void UIApplication::AdvanceClock(double seconds)
{
    if (seconds > 0)
        m_Clock += seconds;
    // Only the timers due now: one that a firing timer makes waits for the next advance.
    std::vector<Timer> due;
    // The list is sorted by due time, so the loop can stop at the first timer still ahead. With
    // the clock at 2.0, timers due at 1.5 and 2.0 are taken and one due at 2.5 stays.
    while (!m_Timers.empty() && m_Timers.front().due <= m_Clock)
    {
        due.push_back(std::move(m_Timers.front()));
        m_Timers.erase(m_Timers.begin());
    }
    for (Timer& timer : due)
        timer.work();
}

uint64_t UIApplication::ScheduleTimer(double delaySeconds, std::function<void()> work)
{
    Timer timer{m_Clock + (delaySeconds > 0 ? delaySeconds : 0), m_NextTimerId++, std::move(work)};
    // The upper bound places a new timer behind those with the same due time, so equal timers fire
    // in the order they were scheduled. Into 1, 2, 2, 3 a new 2 goes just before the 3.
    // AdvanceClock depends on this order.
    auto at = std::upper_bound(m_Timers.begin(), m_Timers.end(), timer.due,
                               [](double due, const Timer& other) { return due < other.due; });
    const uint64_t id = timer.id;
    m_Timers.insert(at, std::move(timer));
    return id;
}

void UIApplication::CancelTimer(uint64_t id)
{
    m_Timers.erase(std::remove_if(m_Timers.begin(), m_Timers.end(), [id](const Timer& timer) { return timer.id == id; }),
                   m_Timers.end());
}

int UIApplication::TickDisplayLinks()
{
    int fired = 0;
    // A copy: a target may add or invalidate links.
    const std::vector<CADisplayLink*> links = m_DisplayLinks;
    for (CADisplayLink* link : links)
    {
        // The copied pointer is looked up in the live list before it is used: a link removed by an
        // earlier target in this tick may be gone, and must not be dereferenced. Links added
        // during the tick wait for the next one.
        if (std::find(m_DisplayLinks.begin(), m_DisplayLinks.end(), link) != m_DisplayLinks.end() && link->Tick())
            ++fired;
    }
    return fired;
}

int UIApplication::FirstDisplayLinkInterval() const
{
    return m_DisplayLinks.empty() ? 1 : m_DisplayLinks.front()->FrameInterval();
}

void UIApplication::AddDisplayLink(CADisplayLink* link)
{
    if (std::find(m_DisplayLinks.begin(), m_DisplayLinks.end(), link) == m_DisplayLinks.end())
        m_DisplayLinks.push_back(link);
}

void UIApplication::RemoveDisplayLink(CADisplayLink* link)
{
    m_DisplayLinks.erase(std::remove(m_DisplayLinks.begin(), m_DisplayLinks.end(), link), m_DisplayLinks.end());
}

namespace
{
std::string LowerScheme(const std::string& url)
{
    const size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}
}

bool UIApplication::CanOpenURL(const std::string& url) const
{
    const std::string scheme = LowerScheme(url);
    if (scheme.empty())
        return false;
    for (const std::string& known : m_OpenableSchemes)
        if (LowerScheme(known + ":") == scheme)
            return true;
    return false;
}

bool UIApplication::OpenURL(const std::string& url)
{
    if (LowerScheme(url).empty())
        return false;
    // An address with a scheme is recorded and accepted even if CanOpenURL would answer false for
    // it.
    m_OpenedURLs.push_back(url);
    return true;
}

int UIApplication::StatusBarOrientation() const
{
    // Zero means not set. A 480 by 320 screen then gives 3, while 320 by 480 or a square one gives
    // 1.
    if (m_StatusBarOrientation != 0)
        return m_StatusBarOrientation;
    const CGRect bounds = UIScreen::MainScreen().Bounds();
    return bounds.width > bounds.height ? 3 : 1;
}

void UIApplication::Reset()
{
    m_StatusBarOrientation = 0;
    m_DeviceOrientation = 0;
    // Walks a copy, so the loop stays valid if invalidating a link takes it out of m_DisplayLinks.
    const std::vector<CADisplayLink*> links = m_DisplayLinks;
    for (CADisplayLink* link : links)
        link->Invalidate();
    m_Delegate = nullptr;
    m_State = UIApplicationState::NotRunning;
    m_Queued.clear();
    {
        std::lock_guard<std::mutex> lock(m_PostedMutex);
        m_Posted.clear();
    }
    // m_NextTimerId is not rewound, so an id kept from before the reset cannot cancel a timer made
    // after it.
    m_Timers.clear();
    m_Clock = 0;
    m_KeyWindow = nullptr;
    m_OpenableSchemes.clear();
    m_OpenedURLs.clear();
    m_StopRequested = false;
    m_StatusBarHidden = true;
}

FrameDriverResult UIApplicationMain(UIApplicationDelegate& delegate, FrameDriver& driver)
{
    UIApplication& application = UIApplication::SharedApplication();
    application.SetDelegate(&delegate);
    application.Launch();
    application.BecomeActive();
    const FrameDriverResult result = driver.Run(application);
    application.Terminate();
    return result;
}

FrameDriver::~FrameDriver() = default;
