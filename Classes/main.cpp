// Program entry of the player: prepares the process and runs the application
// with VelmoAppController as its delegate. Headless by default: a frame clock
// stands in for the display link; -window opens a window when a display exists.
//
//   VelmoPlayer [-dataFolder <folder>] [-frames <count>] [-runTime <seconds>]
//               [-window] [-deviceModel <model text>] [-screenSize <width>x<height>]
//               [-safeAreaInsets <top>,<left>,<bottom>,<right>]
//               [-touchScript <file>] [-touchLog <file>]
//               [-screenshot <file.png>] [-screenshotEvery <count>] [-screenshotScale <factor>]
//               [-screenshotFrames <n>,<n>,...] [-captureFramerate <rate>] [-jobWorkers <count>]
//               [-firstScene <build index>] [-randomSeed <n>] [-force-metal] [-threadedGfxDevice]
//               [-gameClock "<yyyy-MM-dd HH:mm>"] [-synchronousGI] [-audiowav <file.wav>]
//               [-checkArguments]
//
// -screenSize is the headless screen in points (default 1024x768, landscape);
// -safeAreaInsets gives it cut-outs (the views' safe-area insets, in points).
// Without -dataFolder the data folder is "Data" beside the executable. The
// limits end the run as the system ending the application would (terminate).
// -touchScript replays timed touches (format in Platform/UIKit/TouchScript.h);
// a bad line stops the player with status 2 before it starts. -touchLog
// writes the touches published to scripts, one line per touch and frame.
// -screenshot writes the last presented frame as PNG when the player ends;
// with -screenshotEvery n also every n-th frame, to the same name with
// "-<frame number>" before the extension, at -screenshotScale times the
// screen size (default 1). -screenshotFrames names the frames to write the
// same way. Frames are those of the display link, counted from 1 as -frames
// counts them, the paused ones (the intro movie) included; a frame asked for
// that presented nothing, or lay past the run's end, is named on the console
// at the end with the reason. -captureFramerate makes game time advance
// 1/rate a frame from the first scene on, so frame N is at the same game
// time on any machine, and times the touch script in game seconds (frames /
// rate) in place of the 60 Hz frame clock; it also makes each frame
// await the loading thread, so an asynchronous load takes the same frames,
// and mixes the null audio output
// by the frame clock. -jobWorkers fixes the job system's worker count (0: none)
// in place of one per processor. -firstScene starts from that build index
// in place of 0 (an index the build lacks stops the player with status 2 once
// the engine has read the build's scenes, before anything is drawn).
// -randomSeed seeds the scripts' random numbers, so seeded runs repeat.
// -gameClock pins the game's local date and time. -synchronousGI solves the
// realtime GI to completion every frame, so frames do not depend on the GI worker threads' timing. -force-metal renders through the second GPU
// API's device into its recording stand-in (no pixels) and prints what the
// committed frames held. -threadedGfxDevice (read by the engine) runs the
// device calls on a graphics worker thread. -audiowav (read by the engine)
// mixes the audio into a WAV file by the frame clock instead of the null
// output. -checkArguments, given first, only checks the other arguments as a
// run would (status 0 or 2) and plays nothing. -help (or -h) prints every option,
// the engine's own among them, and exits; an unknown option, or a value that
// does not parse, stops the player with status 2 before anything starts.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "Classes/Notifications.h"
#include "Classes/LifeCycleListener.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/TouchInput.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/RealtimeGI/Module/RealtimeGIModule.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/RandomState.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
struct Options
{
    std::string dataFolder;
    std::string deviceModel;
    int screenWidth = 1024;
    int screenHeight = 768;
    std::string touchScript;
    std::string touchLog;
    int frameLimit = -1;
    double timeLimit = -1.0;
    bool window = false;
    std::string screenshot;
    int screenshotEvery = 0;
    int screenshotScale = 1;
    std::set<int> screenshotFrames;
    int captureFramerate = 0;
    int jobWorkers = -1;
    int firstScene = 0;
    int randomSeed = -1;
    std::string gameClock; // "yyyy-MM-dd HH:mm", or empty
    bool synchronousGI = false;
    bool checkArguments = false;
    float safeAreaInsets[4] = {0, 0, 0, 0}; // top, left, bottom, right
};

// Why a frame asked for was not written.
enum class MissReason
{
    kPaused,       // the engine was paused in it
    kInactive,     // the application was inactive in it
    kNotPresented, // the engine ran it but presented nothing
};

// Frames asked for and not written, one after another, for one reason.
struct MissedFrames
{
    int first = 0;
    int last = 0;
    int count = 0;
    MissReason reason = MissReason::kPaused;
};

// At most this many runs of missed frames are named at the end; the rest are
// counted.
const size_t kMaxMissedRuns = 32;

// The screen shots a run writes: the frames asked for (numbered as the frame
// limit counts them) and the last.
struct ScreenshotRun
{
    std::string path;
    int every = 0;
    std::set<int> frames;
    int scale = 1;
    // With a scale, the frame limit's frame is captured at that scale for the
    // last frame's picture (the presented layer is at screen size); 0: none.
    int scaledLast = 0;
    std::atomic<bool> lastScaled = false; // that capture was requested
    int shotFrame = 0;    // the frame written last (where presents run)
    int lastFrame = 0;    // the display link's last frame (main thread)
    int issuedFrame = 0;  // the frame that issued a present last (main thread)
    std::atomic<bool> noPixels = false; // a device without pixels presents (-force-metal)
    // The frames of the presents issued and not yet run, oldest first: the
    // graphics worker may present a frame after the main thread has begun
    // the next. At most kMaxPendingPresents.
    std::mutex pendingMutex;
    std::deque<int> pendingPresents;
    std::vector<MissedFrames> missed;
    int missedUnlisted = 0; // missed frames past kMaxMissedRuns runs
    bool extendsMiss = false; // no frame asked for was written since the last miss
    // The main display's layer holds the frame presented last; kept past the
    // engine's clean-up.
    std::shared_ptr<VelmoGLESLayer> layer;
};

std::string NumberedPath(const std::string& path, int number)
{
    const std::filesystem::path original(path);
    std::filesystem::path numbered = original;
    numbered.replace_filename(original.stem().string() + "-" + std::to_string(number) + original.extension().string());
    return numbered.string();
}

bool IsFrameAskedFor(const ScreenshotRun& run, int frame)
{
    return (run.every > 0 && frame % run.every == 0) || run.frames.count(frame) != 0;
}

int CurrentFrame()
{
    const VelmoAppController* controller = VelmoAppController::Instance();
    return controller != nullptr ? controller->DisplayLinkFrames() : 0;
}

// The threaded device runs a few frames behind at most.
const size_t kMaxPendingPresents = 64;
ScreenshotRun* gScreenshotRun = nullptr;

// On the main thread, as the player loop issues a present.
void OnPresentIssued(int beforePresent)
{
    if (beforePresent == 0 || gScreenshotRun == nullptr)
        return;
    ScreenshotRun& run = *gScreenshotRun;
    // The recording stand-in has no pixels to write: a black picture would
    // pass for a frame.
    if (VelmoSelectedRenderingAPI() == apiMetal)
        run.noPixels = true;
    run.issuedFrame = CurrentFrame();
    const std::lock_guard<std::mutex> lock(run.pendingMutex);
    run.pendingPresents.push_back(run.issuedFrame);
    if (run.pendingPresents.size() > kMaxPendingPresents)
        run.pendingPresents.pop_front();
}

// Where the device presents: the main thread, or the graphics worker.
void OnPresent(void* userData, const VelmoFrameStats*, bool shown)
{
    ScreenshotRun& run = *static_cast<ScreenshotRun*>(userData);
    if (shown)
        if (DisplayConnection* main = DisplayManager::Instance().MainDisplay())
            run.layer = main->GLESLayer();
    int frame = 0;
    {
        const std::lock_guard<std::mutex> lock(run.pendingMutex);
        if (!run.pendingPresents.empty())
        {
            frame = run.pendingPresents.front();
            run.pendingPresents.pop_front();
        }
    }
    // A frame presented twice (a repaint as the application resigns) keeps
    // its first picture.
    if (!shown || run.noPixels || frame == 0 || frame == run.shotFrame)
        return;
    const bool asked = IsFrameAskedFor(run, frame);
    const bool last = run.scaledLast != 0 && frame == run.scaledLast;
    if (!asked && !last)
        return;
    run.shotFrame = frame;
    if (last)
        run.lastScaled = true;
    // A last frame asked for too is numbered, and copied to the last frame's name at the end.
    RequestScreenshot((asked ? NumberedPath(run.path, frame) : run.path).c_str(), run.scale);
}

void OnDisplayLinkFrame(void* userData, int frame, DisplayLinkFrameKind kind)
{
    ScreenshotRun& run = *static_cast<ScreenshotRun*>(userData);
    run.lastFrame = frame;
    if (!IsFrameAskedFor(run, frame) || run.noPixels)
        return;
    if (frame == run.issuedFrame)
    {
        run.extendsMiss = false;
        return;
    }
    const MissReason reason = kind == DisplayLinkFrameKind::kRendered   ? MissReason::kNotPresented
                              : kind == DisplayLinkFrameKind::kInactive ? MissReason::kInactive
                                                                        : MissReason::kPaused;
    if (run.extendsMiss && !run.missed.empty() && run.missed.back().reason == reason)
    {
        run.missed.back().last = frame;
        ++run.missed.back().count;
    }
    else if (run.missed.size() < kMaxMissedRuns)
        run.missed.push_back(MissedFrames{frame, frame, 1, reason});
    else
        ++run.missedUnlisted;
    run.extendsMiss = true;
}

const char* MissText(MissReason reason)
{
    switch (reason)
    {
    case MissReason::kPaused:
        return "the engine was paused (a full-screen movie, ad or web view over the game), nothing was drawn";
    case MissReason::kInactive:
        return "the application was inactive, nothing was drawn";
    case MissReason::kNotPresented:
        return "the engine ran the frame but presented nothing";
    }
    return "";
}

// The frames asked for that were not written, and why, on the console.
void ReportMissedFrames(const ScreenshotRun& run)
{
    if (run.noPixels)
    {
        std::printf("VelmoPlayer: no screen shots written: -force-metal renders into the second GPU API's recording "
                    "stand-in, which holds no pixels\n");
        return;
    }
    for (const MissedFrames& missed : run.missed)
    {
        if (missed.count == 1)
            std::printf("VelmoPlayer: frame %d was not written: %s\n", missed.first, MissText(missed.reason));
        else
            std::printf("VelmoPlayer: frames %d-%d (%d asked for) were not written: %s\n", missed.first, missed.last,
                        missed.count, MissText(missed.reason));
    }
    if (run.missedUnlisted > 0)
        std::printf("VelmoPlayer: %d more frames asked for were not written\n", run.missedUnlisted);
    std::string late;
    int lateCount = 0;
    for (auto frame = run.frames.upper_bound(run.lastFrame); frame != run.frames.end(); ++frame, ++lateCount)
    {
        if (lateCount < 10)
            late += (lateCount == 0 ? "" : ", ") + std::to_string(*frame);
        else if (lateCount == 10)
            late += ", ...";
    }
    if (lateCount > 0)
        std::printf("VelmoPlayer: %s %s %s not written: the run ended after frame %d\n", lateCount == 1 ? "frame" : "frames",
                    late.c_str(), lateCount == 1 ? "was" : "were", run.lastFrame);
}

// The last presented frame, from the layer's contents, through the store.
void WriteLastFrame(const ScreenshotRun& run)
{
    if (run.noPixels)
        return;
    if (run.lastScaled)
    {
        WaitForScreenshotStore();
        std::error_code error;
        if (!IsFrameAskedFor(run, run.scaledLast) ||
            std::filesystem::copy_file(NumberedPath(run.path, run.scaledLast), run.path,
                                       std::filesystem::copy_options::overwrite_existing, error))
            return;
    }
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (run.layer == nullptr || !CopyPresentedLayerContents(*run.layer, rgba, width, height))
    {
        std::printf("VelmoPlayer: no presented frame for %s\n", run.path.c_str());
        return;
    }
    Image* image = new Image(width, height, kTexFormatRGBA32);
    std::memcpy(image->GetImageData(), rgba.data(), rgba.size());
    StoreScreenshotImage(run.path.c_str(), image);
    WaitForScreenshotStore();
    if (run.scale > 1)
        std::printf("VelmoPlayer: %s is the last frame at screen size: -screenshotScale renders it larger only when "
                    "the run ends at its -frames limit\n",
                    run.path.c_str());
}

// "<width>x<height>", both whole numbers from 1 to 16384.
bool ParseScreenSize(const char* text, int& outWidth, int& outHeight)
{
    char* end = nullptr;
    const long width = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* rest = end + 1;
    const long height = std::strtol(rest, &end, 10);
    if (end == rest || *end != '\0' || width < 1 || height < 1 || width > 16384 || height > 16384)
        return false;
    outWidth = int(width);
    outHeight = int(height);
    return true;
}

// A whole number from low to high, nothing after it.
bool ParseWholeNumber(const char* text, long low, long high, int& outValue)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high)
        return false;
    outValue = int(value);
    return true;
}

// "<n>,<n>,...": whole numbers from 1 to 1e9.
bool ParseFrameList(const char* text, std::set<int>& outFrames)
{
    outFrames.clear();
    const char* at = text;
    while (true)
    {
        char* end = nullptr;
        const long frame = std::strtol(at, &end, 10);
        if (end == at || frame < 1 || frame > 1000000000L)
            return false;
        outFrames.insert(int(frame));
        if (*end == '\0')
            return true;
        if (*end != ',')
            return false;
        at = end + 1;
    }
}

// --- Command line

// Checks a value and stores it; false when it does not parse.
typedef bool (*OptionSetter)(const char* value, Options& options);

struct OptionSpec
{
    const char* name;
    const char* value = nullptr;   // the value's form in the usage; null for a switch
    const char* meaning = nullptr; // the usage's line
    const char* expects = nullptr; // what a checked value must be
    OptionSetter set = nullptr;    // checks and stores a value
    std::string Options::* text = nullptr; // or takes any text
    bool Options::* flag = nullptr;        // or is a switch of the player's
    // The engine matches its own options (neither stored here nor set) as
    // "-name" in any case; the player's take "-" or "--" and their exact case.
    bool engine = false;
};

bool SetFrames(const char* value, Options& options)
{
    return ParseWholeNumber(value, 0, INT32_MAX, options.frameLimit);
}

bool SetRunTime(const char* value, Options& options)
{
    char* end = nullptr;
    const double seconds = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0)
        return false;
    options.timeLimit = seconds;
    return true;
}

bool SetScreenSize(const char* value, Options& options)
{
    return ParseScreenSize(value, options.screenWidth, options.screenHeight);
}

// "<top>,<left>,<bottom>,<right>": four numbers of points from 0 to 16384.
bool SetSafeAreaInsets(const char* value, Options& options)
{
    const char* at = value;
    for (int i = 0; i < 4; ++i)
    {
        char* end = nullptr;
        const double inset = std::strtod(at, &end);
        if (end == at || !std::isfinite(inset) || inset < 0.0 || inset > 16384.0 || *end != (i < 3 ? ',' : '\0'))
            return false;
        options.safeAreaInsets[i] = float(inset);
        at = end + 1;
    }
    return true;
}

bool SetScreenshotEvery(const char* value, Options& options)
{
    return ParseWholeNumber(value, 1, 1000000000L, options.screenshotEvery);
}

bool SetScreenshotScale(const char* value, Options& options)
{
    return ParseWholeNumber(value, 1, 16, options.screenshotScale);
}

bool SetScreenshotFrames(const char* value, Options& options)
{
    return ParseFrameList(value, options.screenshotFrames);
}

bool SetCaptureFramerate(const char* value, Options& options)
{
    return ParseWholeNumber(value, 0, 1000, options.captureFramerate);
}

bool SetJobWorkers(const char* value, Options& options)
{
    return ParseWholeNumber(value, 0, 1000, options.jobWorkers);
}

bool SetRandomSeed(const char* value, Options& options)
{
    return ParseWholeNumber(value, 0, INT32_MAX, options.randomSeed);
}

// A calendar date and a time of day, "yyyy-MM-dd HH:mm" exactly.
bool SetGameClock(const char* value, Options& options)
{
    static const char kPattern[] = "dddd-dd-dd dd:dd";
    if (std::strlen(value) != sizeof(kPattern) - 1)
        return false;
    for (size_t i = 0; kPattern[i] != '\0'; ++i)
        if (kPattern[i] == 'd' ? (value[i] < '0' || value[i] > '9') : value[i] != kPattern[i])
            return false;
    const auto number = [value](int first, int count) {
        int result = 0;
        for (int i = first; i < first + count; ++i)
            result = result * 10 + (value[i] - '0');
        return result;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59)
        return false;
    options.gameClock = value;
    return true;
}

bool SetFirstScene(const char* value, Options& options)
{
    return ParseWholeNumber(value, 0, 65535, options.firstScene);
}

// The engine reads the value itself; a value it would pass over is refused here.
bool CheckStackTraceLogType(const char* value, Options&)
{
    return std::strcmp(value, "None") == 0 || std::strcmp(value, "ScriptOnly") == 0 || std::strcmp(value, "Full") == 0;
}

bool CheckNonEmpty(const char* value, Options&)
{
    return value[0] != '\0';
}

bool CheckDebugLevel(const char* value, Options&)
{
    char* end = nullptr;
    const long level = std::strtol(value, &end, 10);
    return end != value && *end == '\0' && level >= 0;
}

const OptionSpec kHelpOption = {.name = "help", .meaning = "print this text and exit (also -h)"};

const OptionSpec kOptionSpecs[] = {
    kHelpOption,
    {.name = "dataFolder", .value = "<folder>", .meaning = "the player data (default: \"Data\" beside the executable)",
     .text = &Options::dataFolder},
    {.name = "frames", .value = "<count>", .meaning = "stop after this many frames (numbered from 1 as below)",
     .expects = "a whole number from 0 to 2147483647", .set = &SetFrames},
    {.name = "runTime", .value = "<seconds>", .meaning = "stop after this many seconds of wall time",
     .expects = "a number of 0 or more", .set = &SetRunTime},
    {.name = "window", .meaning = "open a window when a display exists (headless otherwise)", .flag = &Options::window},
    {.name = "deviceModel", .value = "<model text>", .meaning = "the device model the platform reports",
     .text = &Options::deviceModel},
    {.name = "screenSize", .value = "<width>x<height>", .meaning = "the screen in points (default 1024x768)",
     .expects = "a size like 1024x768, each side from 1 to 16384", .set = &SetScreenSize},
    {.name = "safeAreaInsets", .value = "<top>,<left>,<bottom>,<right>", .meaning = "the screen's cut-outs in points (default none)",
     .expects = "four numbers of 0 or more like 44,0,34,0", .set = &SetSafeAreaInsets},
    {.name = "touchScript", .value = "<file>", .meaning = "replay the timed touches of this file",
     .text = &Options::touchScript},
    {.name = "touchLog", .value = "<file>", .meaning = "write the touches each frame publishes to this file, by frame number",
     .text = &Options::touchLog},
    {.name = "screenshot", .value = "<file.png>", .meaning = "write the last presented frame to this PNG",
     .text = &Options::screenshot},
    {.name = "screenshotEvery", .value = "<count>", .meaning = "also write every n-th frame as <name>-<frame>.png",
     .expects = "a whole number from 1 to 1000000000", .set = &SetScreenshotEvery},
    {.name = "screenshotScale", .value = "<factor>", .meaning = "screen shots at this many times the screen size (the last frame's at the -frames limit)",
     .expects = "a whole number from 1 to 16", .set = &SetScreenshotScale},
    {.name = "screenshotFrames", .value = "<n>,<n>,...", .meaning = "also write these frames as <name>-<frame>.png",
     .expects = "frame numbers from 1 to 1000000000 like 1,20,60", .set = &SetScreenshotFrames},
    {.name = "captureFramerate", .value = "<rate>", .meaning = "game time advances 1/rate a frame, touch script times count in it (0: the wall clock)",
     .expects = "a whole number from 0 to 1000", .set = &SetCaptureFramerate},
    {.name = "jobWorkers", .value = "<count>", .meaning = "the job system's workers (0: none)",
     .expects = "a whole number from 0 to 1000", .set = &SetJobWorkers},
    {.name = "firstScene", .value = "<build index>", .meaning = "start from this scene of the build (default 0)",
     .expects = "a whole number from 0 to 65535", .set = &SetFirstScene},
    {.name = "randomSeed", .value = "<n>", .meaning = "seed the scripts' random numbers (default: the clock)",
     .expects = "a whole number from 0 to 2147483647", .set = &SetRandomSeed},
    {.name = "gameClock", .value = "\"<yyyy-MM-dd HH:mm>\"", .meaning = "pin the game's local date and time",
     .expects = "a date and time like \"2026-12-19 10:15\"", .set = &SetGameClock},
    {.name = "synchronousGI", .meaning = "solve the realtime GI to completion every frame", .flag = &Options::synchronousGI},
    {.name = "checkArguments", .meaning = "check the other arguments as a run would, then exit (0, or 2: refused); give it first",
     .flag = &Options::checkArguments},
    {.name = "force-metal", .meaning = "render through the second GPU API's recording device", .engine = true},
    {.name = "threadedGfxDevice", .meaning = "run the graphics device calls on a worker thread", .engine = true},
    {.name = "batchmode", .meaning = "a batch run: not interactive", .engine = true},
    {.name = "automated", .meaning = "an automated run: not interactive", .engine = true},
    {.name = "runNativeTests", .meaning = "the native-tests flag the render code reads", .engine = true},
    {.name = "stackTraceLogType", .value = "<type>", .meaning = "the stack traces logs carry",
     .expects = "None, ScriptOnly or Full", .set = &CheckStackTraceLogType, .engine = true},
    {.name = "audiowav", .value = "<file.wav>", .meaning = "mix the audio into this WAV file by the frame clock",
     .expects = "a file name", .set = &CheckNonEmpty, .engine = true},
    {.name = "fmoddebuglevel", .value = "<level>", .meaning = "the audio kit's debug level",
     .expects = "a whole number of 0 or more", .set = &CheckDebugLevel, .engine = true},
    {.name = "verbose", .meaning = "also log the graphics extensions by name and the start-up's diagnostic lines", .engine = true},
    {.name = "no-extensions", .meaning = "the OpenGL ES device answers no extension", .engine = true},
    {.name = "force-clamped", .meaning = "read by the OpenGL ES device's capability set-up", .engine = true},
    {.name = "force-desktop-glcontext", .meaning = "read by the OpenGL ES device's capability set-up", .engine = true},
};

void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: VelmoPlayer [options]\n\nThe player's options (\"-name\" or \"--name\"):\n");
    bool engine = false;
    for (const OptionSpec& spec : kOptionSpecs)
    {
        if (spec.engine && !engine)
        {
            std::fprintf(out, "\nRead by the engine (\"-name\", any case):\n");
            engine = true;
        }
        char form[64];
        std::snprintf(form, sizeof(form), "-%s%s%s", spec.name, spec.value != nullptr ? " " : "",
                      spec.value != nullptr ? spec.value : "");
        std::fprintf(out, "  %-36s %s%s%s\n", form, spec.meaning, spec.expects != nullptr ? ": " : "",
                     spec.expects != nullptr ? spec.expects : "");
    }
    std::fprintf(out, "\nFrames: -frames, -screenshotEvery, -screenshotFrames and -touchLog number the display link's frames\n"
                      "from 1, those the game is paused in (its intro movie) included; a frame asked for and not written\n"
                      "is named at the end with the reason. A touch script's times are seconds of the 60 Hz frame clock,\n"
                      "or with -captureFramerate <rate> game seconds: a touch at t s falls in frame t x rate + 1.\n");
    std::fprintf(out, "\nExit status: 0 when the run ends normally, 1 when the engine cannot start, 2 for a refused\n"
                      "option or value, touch script or touch log.\n");
}

const OptionSpec* FindOption(const char* argument)
{
    if (argument[0] != '-')
        return nullptr;
    const bool doubleDash = argument[1] == '-';
    const char* name = argument + (doubleDash ? 2 : 1);
    if (!doubleDash && std::strcmp(name, "h") == 0)
        return &kHelpOption;
    for (const OptionSpec& spec : kOptionSpecs)
    {
        if (spec.engine ? !doubleDash && strcasecmp(name, spec.name) == 0 : std::strcmp(name, spec.name) == 0)
            return &spec;
    }
    return nullptr;
}

enum class CommandLine
{
    kRun,
    kHelp,
    kChecked, // -checkArguments: the rest would run
    kRefused,
};

// What the command line must hold beyond each option's own value, named on
// stderr when it does not. A help option is answered only once what came
// before it holds too. A wrapper has the player judge a command line whole
// with -checkArguments given first (given last, an option without its value
// would take it as the value), before it announces or clears anything.
bool OptionsHoldTogether(const Options& options)
{
    // The numbered frames are named after the last frame's file: without one
    // they would silently go nowhere.
    const char* needsScreenshot = options.screenshotEvery > 0           ? "-screenshotEvery"
                                  : !options.screenshotFrames.empty() ? "-screenshotFrames"
                                  : options.screenshotScale != 1      ? "-screenshotScale"
                                                                      : nullptr;
    if (needsScreenshot != nullptr && options.screenshot.empty())
    {
        std::fprintf(stderr, "VelmoPlayer: %s refused: it needs -screenshot <file.png>, the name its frames are numbered after\n",
                     needsScreenshot);
        return false;
    }
    // Read here as well as where it is replayed, so a malformed line stops
    // the player before anything starts.
    if (!options.touchScript.empty())
    {
        TouchScript touchScript;
        std::string error;
        if (!touchScript.Load(options.touchScript.c_str(), error))
        {
            std::fprintf(stderr, "VelmoPlayer: touch script refused: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// Every argument must be a known option with a value that parses; the first
// that is not is named on stderr.
CommandLine ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        const OptionSpec* spec = FindOption(argument);
        if (spec == nullptr)
        {
            std::fprintf(stderr, "VelmoPlayer: unknown %s \"%s\"\n", argument[0] == '-' ? "option" : "argument", argument);
            return CommandLine::kRefused;
        }
        if (std::strcmp(spec->name, kHelpOption.name) == 0)
            return OptionsHoldTogether(options) ? CommandLine::kHelp : CommandLine::kRefused;
        if (spec->value == nullptr)
        {
            if (spec->flag != nullptr)
                options.*spec->flag = true;
            continue;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "VelmoPlayer: %s needs a value %s\n", argument, spec->value);
            return CommandLine::kRefused;
        }
        const char* value = argv[++i];
        if (spec->text != nullptr)
            options.*spec->text = value;
        else if (spec->set != nullptr && !spec->set(value, options))
        {
            std::fprintf(stderr, "VelmoPlayer: %s \"%s\" refused: expected %s\n", argument, value, spec->expects);
            return CommandLine::kRefused;
        }
    }
    if (!OptionsHoldTogether(options))
        return CommandLine::kRefused;
    return options.checkArguments ? CommandLine::kChecked : CommandLine::kRun;
}

std::filesystem::path ExecutableFolder(const char* argv0)
{
    std::error_code error;
    std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        executable = std::filesystem::absolute(argv0, error);
    return executable.parent_path();
}

const int kRegisteredModules = 0;

// The touches each frame publishes: "<frame> <finger id> <phase> <x> <y> <dx> <dy> <taps>".
// Numbered by the frame they are published in, as -frames counts.
struct TouchLog
{
    std::FILE* file = nullptr;
};

void WriteTouchLog(void* user)
{
    TouchLog& log = *static_cast<TouchLog*>(user);
    for (uint32_t i = 0; i < GetTouchCount(); ++i)
    {
        Touch touch = {};
        GetTouch(i, touch);
        std::fprintf(log.file, "%d %d %d %.9g %.9g %.9g %.9g %d\n", CurrentFrame(), touch.fingerId, touch.phase, touch.position.x,
                     touch.position.y, touch.deltaPosition.x, touch.deltaPosition.y, touch.tapCount);
    }
    // A frame's touches are in the file by its end: a run that is watched
    // (a window's clicks) or that ends abnormally loses none.
    if (GetTouchCount() != 0)
        std::fflush(log.file);
}

// Everything between the runtime's set-up and clean-up, so the shell's objects
// are released before the memory manager goes.
int RunShell(int argc, char** argv)
{
    Options options;
    ParseOptions(argc, argv, options); // checked before the runtime started
    // Both take effect when the engine starts: the job system is made then,
    // and the first scene resets the time manager.
    if (options.jobWorkers >= 0)
        SetForcedProcessorCount(options.jobWorkers + 1);
    SetFirstLevelCaptureFramerate(options.captureFramerate);
    SetFirstLevelBuildIndex(options.firstScene);
    // The process-wide state the scripts' random numbers advance: a seed
    // makes a run repeat another.
    if (options.randomSeed >= 0)
        GetGlobalRandomState() = MakeRandomState(uint32_t(options.randomSeed));
    // The game's scripts read their clock from here.
    if (!options.gameClock.empty())
        setenv("VELMO_GAME_CLOCK", options.gameClock.c_str(), 1);
    SetRealtimeGISynchronous(options.synchronousGI);
    UIScreen::MainScreen().SetBounds(CGRect{0, 0, float(options.screenWidth), float(options.screenHeight)});
    UIScreen::MainScreen().SetSafeAreaInsets(
        UIEdgeInsets{options.safeAreaInsets[0], options.safeAreaInsets[1], options.safeAreaInsets[2], options.safeAreaInsets[3]});
    if (!options.deviceModel.empty())
        UIDevice::CurrentDevice().SetModelOverride(options.deviceModel);

    std::filesystem::path dataFolder = options.dataFolder.empty() ? ExecutableFolder(argv[0]) / "Data"
                                                                  : std::filesystem::absolute(options.dataFolder);
    dataFolder = dataFolder.lexically_normal();
    if (!dataFolder.has_filename())
        dataFolder = dataFolder.parent_path();
    const std::string bundlePath = dataFolder.parent_path().string();
    VelmoSetDataFolderOverride(dataFolder.c_str());

    TouchScript touchScript;
    if (!options.touchScript.empty())
    {
        std::string error;
        if (!touchScript.Load(options.touchScript.c_str(), error))
        {
            std::fprintf(stderr, "VelmoPlayer: touch script refused: %s\n", error.c_str());
            return 2;
        }
    }
    TouchLog touchLog;
    if (!options.touchLog.empty())
    {
        touchLog.file = std::fopen(options.touchLog.c_str(), "w");
        if (touchLog.file == nullptr)
        {
            std::fprintf(stderr, "VelmoPlayer: cannot write the touch log %s\n", options.touchLog.c_str());
            return 2;
        }
        SetTouchAdvanceObserver(&WriteTouchLog, &touchLog);
    }

    FrameDriverOptions driverOptions;
    if (!options.touchScript.empty())
        driverOptions.touchScript = &touchScript;
    driverOptions.frameLimit = options.frameLimit;
    driverOptions.timeLimit = options.timeLimit;
    // With a capture frame rate game time is frames / rate: the touch
    // script's seconds are that time too.
    driverOptions.touchFrameRate = options.captureFramerate;
    std::unique_ptr<FrameDriver> driver;
    if (options.window)
    {
        std::string error;
        driver = CreateWindowFrameDriver(driverOptions, "Velmo", error);
        if (!driver)
        {
            // Out at once: whoever waits for the window learns why there is none.
            std::printf("VelmoPlayer: no window (%s), running headless\n", error.c_str());
            std::fflush(stdout);
        }
    }
    if (!driver)
        driver = CreateHeadlessFrameDriver(driverOptions);

    ScreenshotRun screenshots;
    if (!options.screenshot.empty())
    {
        screenshots.path = options.screenshot;
        screenshots.every = options.screenshotEvery;
        screenshots.frames = options.screenshotFrames;
        screenshots.scale = options.screenshotScale;
        screenshots.scaledLast = options.screenshotScale > 1 && options.frameLimit > 0 ? options.frameLimit : 0;
        gScreenshotRun = &screenshots;
        SetPlayerPresentHook(&OnPresentIssued);
        SetPresentObserver(&OnPresent, &screenshots);
        SetDisplayLinkFrameObserver(&OnDisplayLinkFrame, &screenshots);
    }

    VelmoAppController controller(GetShellEngine(), bundlePath.c_str());
    // A script quit has cleaned up already; the run loop just ends.
    controller.SetQuitHandler([] { UIApplication::SharedApplication().StopRunLoop(); });
    const FrameDriverResult result = UIApplicationMain(controller, *driver);
    std::printf("VelmoPlayer: %d frames in %.2f s\n", result.frames, result.seconds);
    const IOSScreenState& screen = GetIOSScreenState();
    std::printf("VelmoPlayer: screen %dx%d, orientation %d\n", screen.screenWidth, screen.screenHeight,
                screen.contentOrientation);
    // One line per camera the render manager listed.
    for (const char* line = VelmoGetCameraListing(); *line != '\0';)
    {
        const char* end = std::strchr(line, '\n');
        const int length = end != nullptr ? int(end - line) : int(std::strlen(line));
        std::printf("VelmoPlayer: %.*s\n", length, line);
        line += end != nullptr ? length + 1 : length;
    }
    if (VelmoSelectedRenderingAPI() == apiMetal)
    {
        const MetalFrameSummary& metal = VelmoGetMetalFrameSummary();
        std::printf("VelmoPlayer: Metal: %d command buffers, %d render passes, %d draws, %d drawables presented, "
                    "%d calls refused\n",
                    metal.commandBuffers, metal.renderPasses, metal.draws, metal.presents, metal.validationErrors);
    }
    if (!options.screenshot.empty())
    {
        SetPresentObserver(nullptr, nullptr);
        SetDisplayLinkFrameObserver(nullptr, nullptr);
        SetPlayerPresentHook(nullptr);
        gScreenshotRun = nullptr;
        WriteLastFrame(screenshots);
        ReportMissedFrames(screenshots);
    }
    std::fflush(stdout);
    UIApplication::SharedApplication().Reset();
    VelmoSetDataFolderOverride(nullptr);
    if (touchLog.file != nullptr)
    {
        SetTouchAdvanceObserver(nullptr, nullptr);
        std::fclose(touchLog.file);
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    // The command line is checked whole before anything starts. The options
    // the shell uses are read again inside the runtime's lifetime: their
    // memory comes from the memory manager.
    {
        Options checked;
        switch (ParseOptions(argc, argv, checked))
        {
        case CommandLine::kHelp:
            PrintUsage(stdout);
            return 0;
        case CommandLine::kChecked:
            return 0;
        case CommandLine::kRefused:
            PrintUsage(stderr);
            return 2;
        case CommandLine::kRun:
            break;
        }
    }

    // What the platform knows before the application starts.
    VelmoSetVersionFlags(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    NotificationTablesInit(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    std::printf("\n");

    VelmoInitRuntime(argc, const_cast<const char**>(argv));
    VelmoDeferRuntimeCleanup();
    // A diagnostic address: only when asked for.
    if (HasCommandLineArgument("verbose"))
        std::fprintf(stderr, "-> registered mono modules %p\n", static_cast<const void*>(&kRegisteredModules));
    VelmoSetDefaultFeatureFlags();
    std::signal(SIGPIPE, SIG_IGN);

    const int status = RunShell(argc, argv);
    RuntimeCleanup();
    return status;
}
