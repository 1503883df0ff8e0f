#pragma once
// What runs the application's run loop: the headless driver (the default:
// tests, CI, scripted runs) ticks the display links on a clock; the window
// driver opens an SDL2 window, turns its events into life-cycle events and the
// mouse into one finger. Both stop when the run loop is stopped or a limit is
// reached.
#include <memory>
#include <string>
#include <vector>

class TouchScript;
class UIApplication;

struct FrameDriverOptions
{
    int frameLimit = -1;      // frames the display links fire; -1: no limit
    double timeLimit = -1.0;  // seconds; -1: no limit
    bool realTime = true;     // false: tick as fast as possible (tests)
    bool offscreenWindow = false; // window driver only: an off-screen window, no display needed (tests)
    // Touches delivered on the frame clock: before each tick once the first
    // display link runs, the entries due at (ticks so far) / 60 s. Not owned.
    TouchScript* touchScript = nullptr;
    // With a rate the script's seconds are game time instead, which the
    // player steps 1/rate a display-link frame (its capture frame rate): each
    // tick adds 1 / (rate x the link's frame interval).
    int touchFrameRate = 0;
};

struct FrameDriverResult
{
    int frames;     // display-link frames fired
    double seconds; // wall time of the run
};

class FrameDriver
{
public:
    virtual ~FrameDriver();
    // Turns of the run loop until it stops or a limit is reached.
    virtual FrameDriverResult Run(UIApplication& application) = 0;
};

std::unique_ptr<FrameDriver> CreateHeadlessFrameDriver(const FrameDriverOptions& options);
// Null, with the reason in `error`, when no display is available (no DISPLAY
// or WAYLAND_DISPLAY, or the video system does not start).
std::unique_ptr<FrameDriver> CreateWindowFrameDriver(const FrameDriverOptions& options, const char* title, std::string& error);

// What the window shows after each frame: the main display's presented
// pixels (RGBA8, bottom row first, width x height). The window driver asks
// the source after every frame; the source copies the frame into `out`, as
// another thread (the graphics worker) may be presenting the next one, and
// answers false when nothing was presented yet: the window then shows a
// plain background.
struct WindowContents
{
    std::vector<unsigned char> rgba;
    int width = 0;
    int height = 0;
};
typedef bool (*WindowContentsSource)(WindowContents& out);
void SetWindowContentsSource(WindowContentsSource source);
WindowContentsSource GetWindowContentsSource();

// Where the window's keyboard goes: each key press and release (not the
// repeats of a held key) by the key's name as the window system gives it
// ("D", "Space", "Left Shift"). Without a sink keys are dropped.
typedef void (*WindowKeySink)(const char* name, bool pressed);
void SetWindowKeySink(WindowKeySink sink);
WindowKeySink GetWindowKeySink();
