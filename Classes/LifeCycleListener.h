#pragma once
// Hooks for native code that lives beside the engine: life-cycle listeners of
// the application, render-plug-in delegates that hear about the main display
// and each resolved frame, and the shell's feature flags. In this game nobody
// registers, but the shell calls them at their points.
#include <vector>

struct NSNotification;

// The events a listener or delegate implements, as bits.
enum LifeCycleEvent : unsigned
{
    kDidFinishLaunching = 1u << 0,
    kDidBecomeActive = 1u << 1,
    kWillResignActive = 1u << 2,
    kDidEnterBackground = 1u << 3,
    kWillEnterForeground = 1u << 4,
    kWillTerminate = 1u << 5,
    // Render-plug-in delegate extras.
    kBeforeMainDisplaySurfaceRecreate = 1u << 6,
    kAfterMainDisplaySurfaceRecreate = 1u << 7,
    kFrameResolved = 1u << 8,
};

class LifeCycleListener
{
public:
    virtual ~LifeCycleListener();
    // The events this object answers; only those are registered or forwarded.
    virtual unsigned ImplementedEvents() const = 0;
    virtual void DidFinishLaunching(const NSNotification&) {}
    virtual void DidBecomeActive(const NSNotification&) {}
    virtual void WillResignActive(const NSNotification&) {}
    virtual void DidEnterBackground(const NSNotification&) {}
    virtual void WillEnterForeground(const NSNotification&) {}
    virtual void WillTerminate(const NSNotification&) {}
};

// Observes the application notification of each implemented life-cycle event.
void VelmoRegisterLifeCycleListener(LifeCycleListener* listener);
void VelmoUnregisterLifeCycleListener(LifeCycleListener* listener);

// The six ints by which a display surface is built or rebuilt.
struct RenderingSurfaceParams
{
    int sampleCount, renderWidth, renderHeight, srgb, noDepthAndStencil, useTextureCache;
};

class RenderPluginDelegate : public LifeCycleListener
{
public:
    // Keeps the surface and registers as a life-cycle listener.
    virtual void MainDisplayInited(void* mainDisplaySurface);
    virtual void OnBeforeMainDisplaySurfaceRecreate(const RenderingSurfaceParams&) {}
    virtual void OnAfterMainDisplaySurfaceRecreate() {}
    virtual void OnFrameResolved() {}
    void* MainDisplaySurface() const { return m_MainDisplaySurface; }
    ~RenderPluginDelegate() override;

private:
    void* m_MainDisplaySurface = nullptr;
    bool m_Registered = false;
};

// Forwards every call to the members that implement it, in order.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    unsigned ImplementedEvents() const override;
    void SetDelegateArray(std::vector<RenderPluginDelegate*> delegates) { m_Delegates = std::move(delegates); } // not owned
    void MainDisplayInited(void* mainDisplaySurface) override;
    void OnBeforeMainDisplaySurfaceRecreate(const RenderingSurfaceParams& params) override;
    void OnAfterMainDisplaySurfaceRecreate() override;
    void OnFrameResolved() override;
    void DidBecomeActive(const NSNotification& notification) override;
    void WillResignActive(const NSNotification& notification) override;
    void DidEnterBackground(const NSNotification& notification) override;
    void WillEnterForeground(const NSNotification& notification) override;
    void WillTerminate(const NSNotification& notification) override;

private:
    std::vector<RenderPluginDelegate*> m_Delegates;
};

// Feature flags of the shell: gyroscope updates and precise stylus touches.
extern bool gEnableGyroscope;
extern bool gEnablePreciseTouches;
// Both off: the program entry calls this before the application starts.
void VelmoSetDefaultFeatureFlags();
