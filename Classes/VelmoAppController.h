#pragma once
// The application delegate: turns the application's life-cycle events into
// the engine's start-up stages, pause and resume, and shutdown; owns the
// window, the views, the display link that clocks every frame and the
// rendering-API choice. Main thread only.
#include <functional>
#include <memory>

#include "Platform/UIKit/UIApplication.h"

class CADisplayLink;
class RenderPluginDelegate;
class ShellEngine;
class UIView;
class UIViewController;
class UIWindow;
struct VelmoFrameStats;

// Shell-wide flags, false at start.
extern bool gOSVersion7_0, gOSVersion8_0, gOSVersion8_1, gOSVersion8_2, gOSVersion9_0, gOSVersion9_1;
extern bool gRenderingInited, gAppReady, gWasPausedExternally, gSkipPresent, gDidResignActive, gFirstActivationDone;
// Back to the start values (tests run several applications in one process).
void ResetShellFlags();

// Sets the version flags from the platform's version text (numeric
// comparison: a flag is set when the version is not lower than its level).
void VelmoSetVersionFlags(const char* systemVersion);

// Whether a rendering API can be created here. The stand-in answers without
// probing a GPU: OpenGL ES 2 and 3 (Mesa), no Metal. Tests install their own.
typedef bool (*RenderingAPIProbe)(int api);
void SetRenderingAPIProbe(RenderingAPIProbe probe); // null: the stand-in's

// The display link's interval when it is created: the target frame rate taken
// as 30 when 0 or less and as at most 60, 60 divided by it.
int DisplayLinkFrameInterval(int targetFrameRate);
// The interval after a later change of the target frame rate: 1 for 0 or
// less, else 60 divided by it, at least 1 (no 30-60 clamp).
int FramerateChangeFrameInterval(int rate);

class VelmoAppController : public UIApplicationDelegate
{
public:
    explicit VelmoAppController(ShellEngine& engine, const char* bundlePath);
    ~VelmoAppController() override;

    // The delegate of the running application, or null.
    static VelmoAppController* Instance();

    // --- Application delegate
    bool WillFinishLaunching(UIApplication&, const NSDictionary*) override;
    bool DidFinishLaunching(UIApplication& application, const NSDictionary* options) override;
    void DidBecomeActive(UIApplication& application) override;
    void WillResignActive(UIApplication& application) override;
    void DidEnterBackground(UIApplication& application) override;
    void WillEnterForeground(UIApplication& application) override;
    void DidReceiveMemoryWarning(UIApplication& application) override;
    void WillTerminate(UIApplication& application) override;
    int SupportedInterfaceOrientations(UIApplication&, UIWindow*) override;
    void DidReceiveLocalNotification(UIApplication&, const NSDictionary& notification) override;
    void DidReceiveRemoteNotification(UIApplication&, const NSDictionary& notification) override;
    void DidRegisterForRemoteNotifications(UIApplication&, const std::string& token) override;
    void DidFailToRegisterForRemoteNotifications(UIApplication&, const std::string& error) override;
    bool OpenURL(UIApplication&, const char* url, const char* sourceApplication, const char* annotation) override;

    // The deferred start after the first activation.
    void StartVelmo(UIApplication& application);
    // Hooks for subclasses.
    virtual void ShouldAttachRenderDelegate() {}
    virtual void PreStartVelmo() {}

    // --- Rendering
    void SelectRenderingAPI();
    int RenderingAPI() const;
    void CreateDisplayLink();
    void RepaintDisplayLink();
    void Repaint();
    void RenderFrame();
    void CallbackGfxInited();
    void CallbackPresent(const VelmoFrameStats* stats);
    void CallbackFramerateChange(int rate);
    // The display link's frames so far: inside its call, the number of the
    // frame running (from 1), the count the driver's frame limit counts.
    int DisplayLinkFrames() const { return m_DisplayLinkFrames; }

    // --- Views (the game view, the root controller and the snapshot;
    // Classes/UI/VelmoAppController+ViewHandling)
    std::unique_ptr<UIView> CreateVelmoView();
    void CreateUI();
    void ShowGameUI();
    std::unique_ptr<UIView> CreateSnapshotView();
    std::unique_ptr<UIViewController> CreateAutorotatingVelmoViewController();
    std::unique_ptr<UIViewController> CreateVelmoViewControllerForOrientation(int orientation);
    // Slot `orientation` (1-4), made on first use.
    UIViewController* CreateRootViewControllerForOrientation(int orientation);
    // Slot 0 while the engine auto-rotates, else the locked controller.
    UIViewController* CreateRootViewController();
    void WillStartWithViewController(UIViewController* controller);
    void WillTransitionToViewController(UIViewController* to, UIViewController* from);
    void InterfaceWillChangeOrientationTo(int orientation);
    void InterfaceDidChangeOrientationFrom(int orientation);
    void UpdateAppOrientation(int orientation);
    void TransitionToViewController(UIViewController* controller);
    void OrientInterface(int orientation);
    void OrientVelmo(int orientation);
    // The first step of every repaint: the engine's orientation request.
    void CheckOrientationRequest();
    int InterfaceOrientation() const { return m_CurOrientation; }
    UIViewController* ViewControllerForOrientation(int slot) const { return m_ViewControllerForOrientation[slot].get(); }

    // --- Properties
    bool IsPaused() const;
    void SetPaused(bool paused);
    CADisplayLink* DisplayLink() const { return m_DisplayLink.get(); }
    UIWindow* Window() const { return m_Window.get(); }
    UIView* RootView() const { return m_RootView; }
    UIViewController* RootViewController() const { return m_RootController; }
    UIView* VelmoView() const { return m_VelmoView.get(); }
    UIView* SnapshotView() const { return m_SnapshotView.get(); }
    RenderPluginDelegate* RenderDelegate() const { return m_RenderDelegate; }
    const std::function<void()>& QuitHandler() const { return m_QuitHandler; }
    void SetQuitHandler(std::function<void()> handler) { m_QuitHandler = std::move(handler); }

private:
    ShellEngine& m_Engine;
    std::string m_BundlePath;
    std::unique_ptr<UIView> m_VelmoView;
    std::unique_ptr<CADisplayLink> m_DisplayLink;
    std::unique_ptr<UIWindow> m_Window;
    UIView* m_RootView = nullptr;               // the game view
    UIViewController* m_RootController = nullptr; // one of the slots
    std::unique_ptr<UIViewController> m_ViewControllerForOrientation[5];
    int m_CurOrientation = 0;
    std::unique_ptr<UIView> m_SnapshotView;
    RenderPluginDelegate* m_RenderDelegate = nullptr;
    std::function<void()> m_QuitHandler;
    int m_RenderingAPI = apiNoneChosen;
    int m_RenderedFrames = 0;
    int m_DisplayLinkFrames = 0;

    static constexpr int apiNoneChosen = -1;
};

// The running delegate's root view controller; null before the views exist.
UIViewController* VelmoGetRootViewController();

// Engine-to-shell functions of the delegate.
void VelmoQuitHandler(); // a script quit: the quit handler, or exit with status 0
void VelmoGfxInitedCallback();
// The device's present, with the frame's statistics (null when it has none).
void VelmoPresentCallback(const VelmoFrameStats* stats);
void VelmoFramerateChangeCallback(int rate);
int VelmoSelectedRenderingAPI();
// Called for every present of the device before it reaches the displays (a
// screen shot requested there is taken from that frame), with the statistics
// the device handed the present (null when it gave none); `shown` is false
// for a present the shell keeps from the displays (a start-up frame, an
// inactive application). Null removes it.
typedef void (*PresentObserver)(void* userData, const VelmoFrameStats* stats, bool shown);
void SetPresentObserver(PresentObserver observer, void* userData);
// Called at the end of every display-link frame with its number (from 1) and
// what the engine did in it; null removes it.
enum class DisplayLinkFrameKind
{
    kRendered, // the engine ran its frame
    kPaused,   // the engine was paused (a full-screen movie, an ad, a web view)
    kInactive, // the application was inactive
};
typedef void (*DisplayLinkFrameObserver)(void* userData, int frame, DisplayLinkFrameKind kind);
void SetDisplayLinkFrameObserver(DisplayLinkFrameObserver observer, void* userData);
// Tests only: the display surfaces of another API than the one chosen.
void VelmoForceSelectedRenderingAPIForTests(int api);
void VelmoPostRootNotification(const char* name);
