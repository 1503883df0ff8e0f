/*
 * Connects native listeners to the application's notifications and passes display and frame events
 * on to render plug-ins. Registration turns a listener's event mask into one observer per matching
 * life-cycle bit, with the listener as the key by which they are removed again. A render delegate
 * registers itself when it first hears of the main display and unregisters in its destructor. The
 * array delegate is such a delegate too, and hands what it receives to its members, filtered by
 * their own masks.
 */
#include "Classes/LifeCycleListener.h"

#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/UIApplication.h"

bool gEnableGyroscope = false;
bool gEnablePreciseTouches = false;

LifeCycleListener::~LifeCycleListener() = default;

// The observers hold the raw pointer, so the listener has to be unregistered before it dies. A
// null listener is ignored.
void VelmoRegisterLifeCycleListener(LifeCycleListener* listener)
{
    if (listener == nullptr)
        return;
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    const unsigned events = listener->ImplementedEvents();
    // A mask of kDidBecomeActive | kWillTerminate, 2 + 32 = 34, matches two rows and adds two
    // observers. The bits from kBeforeMainDisplaySurfaceRecreate up have no row, so they add none.
    const struct
    {
        unsigned event;
        const char* name;
        void (LifeCycleListener::*method)(const NSNotification&);
    } table[] = {
        {kDidFinishLaunching, UIApplicationDidFinishLaunchingNotification, &LifeCycleListener::DidFinishLaunching},
        {kDidBecomeActive, UIApplicationDidBecomeActiveNotification, &LifeCycleListener::DidBecomeActive},
        {kWillResignActive, UIApplicationWillResignActiveNotification, &LifeCycleListener::WillResignActive},
        {kDidEnterBackground, UIApplicationDidEnterBackgroundNotification, &LifeCycleListener::DidEnterBackground},
        {kWillEnterForeground, UIApplicationWillEnterForegroundNotification, &LifeCycleListener::WillEnterForeground},
        {kWillTerminate, UIApplicationWillTerminateNotification, &LifeCycleListener::WillTerminate},
    };
    for (const auto& entry : table)
    {
        if ((events & entry.event) == 0)
            continue;
        // Copied out of the table, which is gone once this function returns while the observer
        // lives on. The member pointers name virtual methods, so the call reaches the listener's
        // own override.
        auto method = entry.method;
        center.AddObserver(listener, entry.name, [listener, method](const NSNotification& notification) {
            (listener->*method)(notification);
        });
    }
}

void VelmoUnregisterLifeCycleListener(LifeCycleListener* listener)
{
    NSNotificationCenter::DefaultCenter().RemoveObserver(listener);
}

// A later call replaces the surface pointer but does not register a second time.
void RenderPluginDelegate::MainDisplayInited(void* mainDisplaySurface)
{
    m_MainDisplaySurface = mainDisplaySurface;
    if (!m_Registered)
    {
        VelmoRegisterLifeCycleListener(this);
        m_Registered = true;
    }
}

RenderPluginDelegate::~RenderPluginDelegate()
{
    if (m_Registered)
        VelmoUnregisterLifeCycleListener(this);
}

// The bits add up to 510, which lacks kDidFinishLaunching (1); this class has no override to
// forward that event. The mask does not depend on the members, which Forward asks one by one.
unsigned RenderPluginArrayDelegate::ImplementedEvents() const
{
    return kDidBecomeActive | kWillResignActive | kDidEnterBackground | kWillEnterForeground | kWillTerminate |
           kBeforeMainDisplaySurfaceRecreate | kAfterMainDisplaySurfaceRecreate | kFrameResolved;
}

namespace
{
template<typename Call>
void Forward(const std::vector<RenderPluginDelegate*>& delegates, unsigned event, Call call)
{
    for (RenderPluginDelegate* delegate : delegates)
    {
        if (delegate != nullptr && (delegate->ImplementedEvents() & event) != 0)
            call(*delegate);
    }
}
}

void RenderPluginArrayDelegate::MainDisplayInited(void* mainDisplaySurface)
{
    RenderPluginDelegate::MainDisplayInited(mainDisplaySurface);
    // This call has no event bit, so the members get it without a test of their masks.
    for (RenderPluginDelegate* delegate : m_Delegates)
    {
        if (delegate != nullptr)
            delegate->MainDisplayInited(mainDisplaySurface);
    }
}

void RenderPluginArrayDelegate::OnBeforeMainDisplaySurfaceRecreate(const RenderingSurfaceParams& params)
{
    Forward(m_Delegates, kBeforeMainDisplaySurfaceRecreate, [&](RenderPluginDelegate& d) { d.OnBeforeMainDisplaySurfaceRecreate(params); });
}

void RenderPluginArrayDelegate::OnAfterMainDisplaySurfaceRecreate()
{
    Forward(m_Delegates, kAfterMainDisplaySurfaceRecreate, [](RenderPluginDelegate& d) { d.OnAfterMainDisplaySurfaceRecreate(); });
}

void RenderPluginArrayDelegate::OnFrameResolved()
{
    Forward(m_Delegates, kFrameResolved, [](RenderPluginDelegate& d) { d.OnFrameResolved(); });
}

void RenderPluginArrayDelegate::DidBecomeActive(const NSNotification& n)
{
    Forward(m_Delegates, kDidBecomeActive, [&](RenderPluginDelegate& d) { d.DidBecomeActive(n); });
}

void RenderPluginArrayDelegate::WillResignActive(const NSNotification& n)
{
    Forward(m_Delegates, kWillResignActive, [&](RenderPluginDelegate& d) { d.WillResignActive(n); });
}

void RenderPluginArrayDelegate::DidEnterBackground(const NSNotification& n)
{
    Forward(m_Delegates, kDidEnterBackground, [&](RenderPluginDelegate& d) { d.DidEnterBackground(n); });
}

void RenderPluginArrayDelegate::WillEnterForeground(const NSNotification& n)
{
    Forward(m_Delegates, kWillEnterForeground, [&](RenderPluginDelegate& d) { d.WillEnterForeground(n); });
}

void RenderPluginArrayDelegate::WillTerminate(const NSNotification& n)
{
    Forward(m_Delegates, kWillTerminate, [&](RenderPluginDelegate& d) { d.WillTerminate(n); });
}

void VelmoSetDefaultFeatureFlags()
{
    gEnableGyroscope = false;
    gEnablePreciseTouches = false;
}
