/*
 * Runs the application in an SDL desktop window, or in SDL's off-screen driver when the options
 * ask for it. CreateWindowFrameDriver starts SDL's video, checks which driver it chose and gives
 * the window to the driver object. Run then alternates between draining SDL's events, turning the
 * frame loop and copying the newest picture into the window. Mouse events become the touches of a
 * single finger, window events become application state changes, and keys go to the installed
 * sink.
 */
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/FrameDriverLoop.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIEvent.h"
#include "Platform/UIKit/UIView.h"

namespace
{
// Owns the window and one initialisation of SDL's video subsystem, both made by
// CreateWindowFrameDriver.
class WindowFrameDriver final : public FrameDriver
{
public:
    WindowFrameDriver(const FrameDriverOptions& options, SDL_Window* window) : m_Options(options), m_Window(window) {}

    ~WindowFrameDriver() override
    {
        // The window goes first, while the video subsystem that made it is still up.
        SDL_DestroyWindow(m_Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    FrameDriverResult Run(UIApplication& application) override
    {
        FrameDriverLoop loop(m_Options);
        for (;;)
        {
            PumpEvents(application);
            // Events are pumped before the turn, so input is delivered ahead of the frame that
            // follows it. The window is redrawn only when the turn has raised the frame count.
            const int before = loop.Frames();
            if (!loop.Turn(application))
                break;
            if (loop.Frames() != before)
                Show();
        }
        return loop.Result();
    }

private:
    // The main display's presented pixels, scaled to the window; a plain
    // background while there are none.
    void Show()
    {
        // Fetched anew for each picture, because SDL invalidates a window's surface when the
        // window changes size.
        SDL_Surface* surface = SDL_GetWindowSurface(m_Window);
        if (surface == nullptr)
            return;
        // The source fills m_Contents, which is used only if its byte count fits its size: 640 x
        // 480 needs 640 * 480 * 4 = 1228800 bytes. This keeps the row copies below inside the
        // buffer.
        const WindowContentsSource source = GetWindowContentsSource();
        if (source == nullptr || !source(m_Contents) || m_Contents.width <= 0 || m_Contents.height <= 0 ||
            m_Contents.rgba.size() != size_t(m_Contents.width) * size_t(m_Contents.height) * 4)
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 32, 32, 40));
        else
        {
            // Rows come bottom first; the window's go top first.
            const int width = m_Contents.width, height = m_Contents.height;
            m_Flipped.resize(m_Contents.rgba.size());
            const size_t row = size_t(width) * 4;
            for (int y = 0; y < height; ++y)
                std::memcpy(m_Flipped.data() + row * y, m_Contents.rgba.data() + row * (height - 1 - y), row);
            // SDL borrows m_Flipped's memory here instead of copying it, so the buffer must not be
            // resized until the frame is freed. The format's byte order on a little-endian machine
            // is red, green, blue, alpha.
            if (SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(m_Flipped.data(), width, height, 32, int(row),
                                                                        SDL_PIXELFORMAT_ABGR8888))
            {
                // A copy, not a blend: the frame's alpha is not the window's.
                SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
                // A frame of another size is stretched over the whole window; its proportions are
                // not kept.
                if (frame->w == surface->w && frame->h == surface->h)
                    SDL_BlitSurface(frame, nullptr, surface, nullptr);
                else
                    SDL_BlitScaled(frame, nullptr, surface, nullptr);
                SDL_FreeSurface(frame);
            }
        }
        SDL_UpdateWindowSurface(m_Window);
    }

    // Takes x and y in window points. A begin picks the view and fixes the offset between window
    // and view; later phases reuse both, so a drag that leaves the view still reports to it.
    void Deliver(UIApplication& application, int phase, float x, float y)
    {
        UIWindow* window = application.KeyWindow();
        if (window == nullptr)
            return;
        if (phase == UITouchPhaseBegan)
        {
            // A new finger; its touch stays with the view it began in.
            const UITouch began = MakeWindowTouch(*window, 0, x, y, x, y, SDL_GetTicks() / 1000.0, NextTouchIdentity());
            m_Finger = began;
            m_FingerView = UIViewHandle(began.view);
            // A press at window x 300 that the view sees as 40 gives an offset of 260; a later
            // move to 310 is then reported as 50.
            m_OffsetX = x - began.x;
            m_OffsetY = y - began.y;
            m_LastX = x;
            m_LastY = y;
        }
        // Starts from the touch as it began, so identity and tap count stay the same through the
        // later phases.
        UITouch touch = m_Finger;
        // Replaces the raw pointer saved at the begin, which may point to a view destroyed since;
        // the handle gives null in that case and the touch is dropped below.
        touch.view = m_FingerView.Get();
        touch.phase = phase;
        touch.x = x - m_OffsetX;
        touch.y = y - m_OffsetY;
        // On a begin the last position was just set to the current one, so previous and current
        // are equal.
        touch.previousX = m_LastX - m_OffsetX;
        touch.previousY = m_LastY - m_OffsetY;
        touch.timestamp = SDL_GetTicks() / 1000.0;
        m_LastX = x;
        m_LastY = y;
        if (touch.view == nullptr)
            return;
        UIEvent event;
        event.allTouches.push_back(touch);
        DeliverTouches(*touch.view, phase, &touch, 1, event);
    }

    void PumpEvents(UIApplication& application)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            switch (event.type)
            {
                case SDL_QUIT:
                    // Only asks the application to stop; Run goes on until the loop's Turn returns
                    // false.
                    application.StopRunLoop();
                    break;
                case SDL_WINDOWEVENT:
                    WindowEvent(application, event.window.event);
                    break;
                // The mouse is one finger: the left button down is a touch.
                case SDL_MOUSEBUTTONDOWN:
                    if (event.button.button == SDL_BUTTON_LEFT)
                    {
                        m_FingerDown = true;
                        Deliver(application, UITouchPhaseBegan, float(event.button.x), float(event.button.y));
                    }
                    break;
                case SDL_MOUSEMOTION:
                    // Motion without the button held is mere hovering and makes no touch.
                    if (m_FingerDown)
                        Deliver(application, UITouchPhaseMoved, float(event.motion.x), float(event.motion.y));
                    break;
                case SDL_MOUSEBUTTONUP:
                    // A release counts only if its press was seen, so the view never gets an end
                    // without a begin.
                    if (event.button.button == SDL_BUTTON_LEFT && m_FingerDown)
                    {
                        m_FingerDown = false;
                        Deliver(application, UITouchPhaseEnded, float(event.button.x), float(event.button.y));
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    // The system's auto-repeat is filtered out: a held key is reported once down
                    // and once up. The name's memory belongs to SDL, so a sink that keeps it must
                    // copy it.
                    if (event.key.repeat == 0)
                        if (WindowKeySink sink = GetWindowKeySink())
                            sink(SDL_GetKeyName(event.key.keysym.sym), event.type == SDL_KEYDOWN);
                    break;
                default:
                    break;
            }
        }
    }

    void WindowEvent(UIApplication& application, Uint8 type)
    {
        // Window systems may send focus and minimise events in either order, so each case checks
        // the current state first.
        const bool active = application.State() == UIApplicationState::Active;
        switch (type)
        {
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (active)
                    application.ResignActive();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (application.State() == UIApplicationState::Inactive)
                    application.BecomeActive();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                // The application resigns active before it enters the background; if a lost focus
                // has already done that, the step is not repeated.
                if (active)
                    application.ResignActive();
                application.EnterBackground();
                break;
            case SDL_WINDOWEVENT_RESTORED:
                // Restoring a window that was only maximised also comes here and must leave the
                // state alone.
                if (application.State() == UIApplicationState::Background)
                {
                    application.EnterForeground();
                    application.BecomeActive();
                }
                break;
            default:
                break;
        }
    }

    FrameDriverOptions m_Options;
    SDL_Window* m_Window;
    WindowContents m_Contents;
    // The picture with its top row first. Kept between frames so its memory is reused.
    std::vector<unsigned char> m_Flipped;
    bool m_FingerDown = false;
    // The touch as it began, the pattern for the later phases of the same finger.
    UITouch m_Finger = {};
    UIViewHandle m_FingerView;
    // Window position minus view position, fixed at the begin.
    float m_OffsetX = 0.0f;
    float m_OffsetY = 0.0f;
    // The finger's last position in window points, from which the next touch's previous position
    // is worked out.
    float m_LastX = 0.0f;
    float m_LastY = 0.0f;
};

// Both hooks are read at each use, so a new one takes effect with the next picture or key; with
// null, the window shows a plain background and keys are ignored.
WindowContentsSource s_ContentsSource = nullptr;
WindowKeySink s_KeySink = nullptr;

// A variable that is set but empty counts as unset.
bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}
}

// Returns null with the reason in error when a step fails, undoing the steps before it. The driver
// hint has to be set before SDL's video starts, which is when SDL reads it.
std::unique_ptr<FrameDriver> CreateWindowFrameDriver(const FrameDriverOptions& options, const char* title, std::string& error)
{
    if (options.offscreenWindow)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    else if (!HasDisplay())
    {
        error = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    // The window's surface is plain memory put to the screen, never SDL's GL
    // renderer: the engine's EGL context is current on the rendering thread,
    // and a thread with one window-system API's context current is refused
    // another's (an X error, BadAccess on GLX MakeCurrent, which ends the
    // process). The frame reaches the window as pixels the display presented.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        error = SDL_GetError();
        return nullptr;
    }
    // Only a desktop display: SDL would otherwise fall back to a console or
    // off-screen video driver.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The hint is only a request, since SDL's own environment variable can override it, so the
    // driver actually chosen is checked against the kind the options ask for.
    const bool desktop = driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    const bool offscreen = driver != nullptr && std::strcmp(driver, "offscreen") == 0;
    if (options.offscreenWindow ? !offscreen : !desktop)
    {
        // The message is built before the shutdown, while the driver's name is still valid.
        error = std::string("no desktop display (video driver ") + (driver != nullptr ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The window is as large as the main screen in points, 1024 x 768 by default, so mouse
    // positions can serve as touch positions without scaling.
    const CGRect bounds = UIScreen::MainScreen().Bounds();
    SDL_Window* window = SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(bounds.width), int(bounds.height), SDL_WINDOW_SHOWN);
    if (window == nullptr)
    {
        // Copied before the shutdown, which may replace SDL's last error.
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<WindowFrameDriver>(options, window);
}

void SetWindowContentsSource(WindowContentsSource source) { s_ContentsSource = source; }
WindowContentsSource GetWindowContentsSource() { return s_ContentsSource; }
void SetWindowKeySink(WindowKeySink sink) { s_KeySink = sink; }
WindowKeySink GetWindowKeySink() { return s_KeySink; }
