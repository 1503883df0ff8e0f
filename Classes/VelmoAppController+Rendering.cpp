// The rendering side of the application delegate: the rendering-API choice,
// the display link that clocks frames, one engine frame per tick, and the
// engine's graphics-start, present and frame-rate callbacks.
#include "Classes/LifeCycleListener.h"
#include "Classes/UI/VelmoView.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/CADisplayLink.h"
#include "Platform/UIKit/NSAssertionHandler.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
const char kSourceFile[] = "Classes/VelmoAppController+Rendering";

// Default probe: accepts the two GLES versions only, so Metal is chosen just with force-metal or
// when another probe has been set.
bool StandInProbe(int api)
{
    return api == apiOpenGLES2 || api == apiOpenGLES3;
}

RenderingAPIProbe gProbe = &StandInProbe;
PresentObserver gPresentObserver = nullptr;
void* gPresentObserverData = nullptr;
DisplayLinkFrameObserver gDisplayLinkFrameObserver = nullptr;
void* gDisplayLinkFrameObserverData = nullptr;
// Kept beside the controller's own m_RenderingAPI so that free functions can read it without a
// controller.
int gSelectedRenderingAPI = apiNone;
}

void SetRenderingAPIProbe(RenderingAPIProbe probe)
{
    // Null restores the default, so gProbe can be called without a check.
    gProbe = probe != nullptr ? probe : &StandInProbe;
}

// Screen refreshes per frame, on a base of 60 per second: a clamped rate of 30 gives 2. The clamp
// has to keep the divisor above zero.
int DisplayLinkFrameInterval(int targetFrameRate)
{
    return 60 / VelmoClampTargetFrameRate(targetFrameRate);
}

// Integer division rounds the interval down, so a rate of 25 gives 2, which is 30 ticks a second.
// A rate of 120 gives 0 and is raised to 1; zero and negative rates also give 1 and never reach
// the division.
int FramerateChangeFrameInterval(int rate)
{
    if (rate <= 0)
        return 1;
    const int interval = 60 / rate;
    return interval < 1 ? 1 : interval;
}

// Picks the first API in the engine's order that both the OS version and the probe accept; the
// loop ends with the first match. If none fits, the result is apiNone, which differs from
// apiNoneChosen, the value that means no selection has been made yet.
void VelmoAppController::SelectRenderingAPI()
{
    if (m_RenderingAPI != apiNoneChosen)
        NSHandleFailureInMethod("selectRenderingAPI", kSourceFile, 104, "[VelmoAppController selectRenderingApi] called twice");
    int apis[3] = {};
    int count = m_Engine.GetRenderingAPIs(3, apis);
    int chosen = apiNone;
    // "-force-metal": the second API (its recording stand-in here) whatever
    // the build settings list.
    if (HasCommandLineArgument("force-metal"))
    {
        apis[0] = apiMetal;
        count = 1;
    }
    for (int i = 0; i < count && chosen == apiNone; ++i)
    {
        switch (apis[i])
        {
            case apiOpenGLES2:
                if (gProbe(apiOpenGLES2))
                    chosen = apiOpenGLES2;
                break;
            case apiOpenGLES3:
                if (gOSVersion7_0 && gProbe(apiOpenGLES3))
                    chosen = apiOpenGLES3;
                break;
            case apiMetal:
                // The switch replaces the probe's answer but not the OS check, so below that
                // version even a forced Metal ends in apiNone.
                if (gOSVersion8_0 && (gProbe(apiMetal) || HasCommandLineArgument("force-metal")))
                    chosen = apiMetal;
                break;
            default:
                break;
        }
    }
    m_RenderingAPI = chosen;
    gSelectedRenderingAPI = chosen;
}

int VelmoAppController::RenderingAPI() const
{
    if (m_RenderingAPI == apiNoneChosen)
    {
        NSHandleFailureInMethod("renderingAPI", kSourceFile, 110,
                                "[VelmoAppController renderingAPI] called before [VelmoAppController selectRenderingApi]");
        return apiNone;
    }
    return m_RenderingAPI;
}

void VelmoAppController::CreateDisplayLink()
{
    // Read once from the engine; later changes of the rate come through CallbackFramerateChange.
    const int interval = DisplayLinkFrameInterval(m_Engine.GetTargetFrameRate());
    if (interval < 1)
        NSHandleFailureInMethod("createDisplayLink", kSourceFile, 37, "animationFrameInterval >= 1");
    m_DisplayLink = std::make_unique<CADisplayLink>([this] { RepaintDisplayLink(); });
    m_DisplayLink->SetFrameInterval(interval);
    m_DisplayLink->AddToRunLoop(UIApplication::SharedApplication());
}

void VelmoAppController::RepaintDisplayLink()
{
    ++m_DisplayLinkFrames;
    // Remembered so that the observer can be told whether Repaint really drew a frame. The
    // inactive state is also taken beforehand, as it may change while the frame runs.
    const int rendered = m_RenderedFrames;
    const bool inactive = gDidResignActive;
    // Paused for the length of the repaint, so the link cannot fire into a frame that is still
    // being drawn.
    m_DisplayLink->SetPaused(true);
    // While inactive the link still fires but nothing is drawn.
    if (!inactive)
        Repaint();
    m_DisplayLink->SetPaused(false);
    if (gDisplayLinkFrameObserver != nullptr)
        gDisplayLinkFrameObserver(gDisplayLinkFrameObserverData, m_DisplayLinkFrames,
                                  m_RenderedFrames != rendered ? DisplayLinkFrameKind::kRendered
                                  : inactive                   ? DisplayLinkFrameKind::kInactive
                                                               : DisplayLinkFrameKind::kPaused);
}

// Orientation and surface changes come before the frame, so that it is drawn on the surface that
// will be shown. These steps and the keyboard also run while the engine is paused; only the
// drawing is skipped.
void VelmoAppController::Repaint()
{
    CheckOrientationRequest();
    if (auto* view = dynamic_cast<::VelmoView*>(m_VelmoView.get()))
        view->RecreateGLESSurfaceIfNeeded();
    m_Engine.ShowPendingKeyboard();
    if (!m_Engine.IsPaused())
        RenderFrame();
}

void VelmoAppController::RenderFrame()
{
    ++m_RenderedFrames;
    m_Engine.RenderFrame();
}

void VelmoAppController::CallbackGfxInited()
{
    // The main display's surface: the application's window and view, the
    // API form's graphics start, then the record.
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    if (main != nullptr && m_Window && m_VelmoView)
        main->CreateWithWindowAndView(m_Window.get(), m_VelmoView.get());
    if (gSelectedRenderingAPI == apiMetal)
        InitDisplayRenderingMTL();
    else if (gSelectedRenderingAPI == apiOpenGLES2 || gSelectedRenderingAPI == apiOpenGLES3)
        InitRenderingGLES(gSelectedRenderingAPI);
    // Stays null when there is no main display or no API was chosen, and the render delegate below
    // is given that null.
    VelmoDisplaySurfaceBase* surface = nullptr;
    if (main != nullptr && gSelectedRenderingAPI != apiNone)
    {
        // The surface record is fetched after InitRendering, which has to have created it, since
        // it is used without a check.
        main->InitRendering();
        surface = main->Surface();
        // Marks the main display as the one to capture from; PreparePresentMTL tests this before
        // it takes a requested screenshot.
        surface->allowScreenshot = 1;
    }
    gRenderingInited = true;
    ShouldAttachRenderDelegate();
    if (m_RenderDelegate != nullptr)
        m_RenderDelegate->MainDisplayInited(surface);
}

// The observer hears of every present, with a flag telling whether it reaches the screen, while
// the displays present only when it does.
void VelmoAppController::CallbackPresent(const VelmoFrameStats* stats)
{
    const bool shown = !gSkipPresent && !gDidResignActive;
    if (gPresentObserver != nullptr)
        gPresentObserver(gPresentObserverData, stats, shown);
    if (shown)
        DisplayManager::Instance().Present();
}

void VelmoAppController::CallbackFramerateChange(int rate)
{
    // Before the display link exists the new rate is not stored here; CreateDisplayLink asks the
    // engine for its own.
    if (m_DisplayLink)
        m_DisplayLink->SetFrameInterval(FramerateChangeFrameInterval(rate));
}

// This and the next two functions are plain entry points for the engine. They forward to the
// controller and do nothing while there is none.
void VelmoGfxInitedCallback()
{
    if (VelmoAppController* controller = VelmoAppController::Instance())
        controller->CallbackGfxInited();
}

void VelmoPresentCallback(const VelmoFrameStats* stats)
{
    if (VelmoAppController* controller = VelmoAppController::Instance())
        controller->CallbackPresent(stats);
}

void VelmoFramerateChangeCallback(int rate)
{
    if (VelmoAppController* controller = VelmoAppController::Instance())
        controller->CallbackFramerateChange(rate);
}

int VelmoSelectedRenderingAPI()
{
    return gSelectedRenderingAPI;
}

void SetPresentObserver(PresentObserver observer, void* userData)
{
    gPresentObserver = observer;
    gPresentObserverData = userData;
}

void SetDisplayLinkFrameObserver(DisplayLinkFrameObserver observer, void* userData)
{
    gDisplayLinkFrameObserver = observer;
    gDisplayLinkFrameObserverData = userData;
}

// Changes only the shared value that the callbacks read. The controller's RenderingAPI() keeps its
// own answer.
void VelmoForceSelectedRenderingAPIForTests(int api)
{
    gSelectedRenderingAPI = api;
}
