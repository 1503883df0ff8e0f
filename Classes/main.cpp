// Program entry of the player: prepares the process and runs the application
// with VelmoAppController as its delegate. Headless by default: a frame clock
// stands in for the display link; -window opens a window when a display exists.
//
//   VelmoPlayer [-dataFolder <folder>] [-frames <count>] [-runTime <seconds>]
//               [-window] [-deviceModel <model text>] [-screenSize <width>x<height>]
//               [-touchScript <file>] [-touchLog <file>]
//               [-screenshot <file.png>] [-screenshotEvery <count>] [-screenshotScale <factor>]
//               [-screenshotFrames <n>,<n>,...] [-captureFramerate <rate>] [-jobWorkers <count>]
//               [-force-metal] [-threadedGfxDevice]
//
// -screenSize is the headless screen in points (default 1024x768, landscape).
// Without -dataFolder the data folder is "Data" beside the executable. The
// limits end the run as the system ending the application would (terminate).
// -touchScript replays timed touches (format in Platform/UIKit/TouchScript.h);
// a bad line stops the player with status 2 before it starts. -touchLog
// writes the touches published to scripts, one line per touch and frame.
// -screenshot writes the last presented frame as PNG when the player ends;
// with -screenshotEvery n also every n-th presented frame, to the same name
// with "-<present number>" before the extension, at -screenshotScale times
// the screen size (default 1). -screenshotFrames names the presented frames
// to write the same way (counted from 1). -captureFramerate makes game time
// advance 1/rate a frame from the first scene on, so frame N is at time N/rate
// on any machine. -jobWorkers fixes the job system's worker count (0: none)
// in place of one per processor. -force-metal renders through the second GPU
// API's device into its recording stand-in (no pixels) and prints what the
// committed frames held. -threadedGfxDevice (read by the engine) runs the
// device calls on a graphics worker thread.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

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
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Threads/ProcessorCount.h"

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
};

// The screen shots a run writes: every n-th presented frame and the last.
struct ScreenshotRun
{
    std::string path;
    int every = 0;
    std::set<int> frames;
    int scale = 1;
    int presents = 0;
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

void OnPresent(void* userData)
{
    ScreenshotRun& run = *static_cast<ScreenshotRun*>(userData);
    ++run.presents;
    if (DisplayConnection* main = DisplayManager::Instance().MainDisplay())
        run.layer = main->GLESLayer();
    if ((run.every > 0 && run.presents % run.every == 0) || run.frames.count(run.presents) != 0)
        RequestScreenshot(NumberedPath(run.path, run.presents).c_str(), run.scale);
}

// The last presented frame, from the layer's contents, through the store.
void WriteLastFrame(const ScreenshotRun& run)
{
    const VelmoGLESLayer* layer = run.layer.get();
    if (layer == nullptr || layer->presents == 0 ||
        layer->contents.size() != size_t(layer->width) * size_t(layer->height) * 4)
    {
        std::printf("VelmoPlayer: no presented frame for %s\n", run.path.c_str());
        return;
    }
    Image* image = new Image(layer->width, layer->height, kTexFormatRGBA32);
    std::memcpy(image->GetImageData(), layer->contents.data(), layer->contents.size());
    StoreScreenshotImage(run.path.c_str(), image);
    WaitForScreenshotStore();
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

bool ParseNumber(const char* text, double& outValue)
{
    char* end = nullptr;
    outValue = std::strtod(text, &end);
    return end != text && *end == '\0' && outValue >= 0.0;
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

// Options start with "-" or "--"; unknown ones are left to the engine's command line.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* name = argv[i];
        if (name[0] != '-')
            continue;
        name += name[1] == '-' ? 2 : 1;
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0.0;
        if (std::strcmp(name, "window") == 0)
            options.window = true;
        else if (std::strcmp(name, "dataFolder") == 0 && value != nullptr)
            options.dataFolder = argv[++i];
        else if (std::strcmp(name, "deviceModel") == 0 && value != nullptr)
            options.deviceModel = argv[++i];
        else if (std::strcmp(name, "screenSize") == 0)
        {
            if (value == nullptr || !ParseScreenSize(value, options.screenWidth, options.screenHeight))
                return false;
            ++i;
        }
        else if (std::strcmp(name, "touchScript") == 0 && value != nullptr)
            options.touchScript = argv[++i];
        else if (std::strcmp(name, "touchLog") == 0 && value != nullptr)
            options.touchLog = argv[++i];
        else if (std::strcmp(name, "screenshot") == 0 && value != nullptr)
            options.screenshot = argv[++i];
        else if (std::strcmp(name, "screenshotEvery") == 0)
        {
            if (value == nullptr || !ParseNumber(value, number) || number < 1.0 || number > 1e9)
                return false;
            options.screenshotEvery = int(number);
            ++i;
        }
        else if (std::strcmp(name, "screenshotScale") == 0)
        {
            if (value == nullptr || !ParseNumber(value, number) || number < 1.0 || number > 16.0)
                return false;
            options.screenshotScale = int(number);
            ++i;
        }
        else if (std::strcmp(name, "screenshotFrames") == 0)
        {
            if (value == nullptr || !ParseFrameList(value, options.screenshotFrames))
                return false;
            ++i;
        }
        else if (std::strcmp(name, "captureFramerate") == 0 || std::strcmp(name, "jobWorkers") == 0)
        {
            if (value == nullptr || !ParseNumber(value, number) || number > 1000.0 || number != double(int(number)))
                return false;
            ++i;
            (name[0] == 'c' ? options.captureFramerate : options.jobWorkers) = int(number);
        }
        else if (std::strcmp(name, "frames") == 0 || std::strcmp(name, "runTime") == 0)
        {
            if (value == nullptr || !ParseNumber(value, number))
                return false;
            ++i;
            if (name[0] == 'f')
                options.frameLimit = int(number);
            else
                options.timeLimit = number;
        }
    }
    return true;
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
struct TouchLog
{
    std::FILE* file = nullptr;
    int frame = 0;
};

void WriteTouchLog(void* user)
{
    TouchLog& log = *static_cast<TouchLog*>(user);
    ++log.frame;
    for (uint32_t i = 0; i < GetTouchCount(); ++i)
    {
        Touch touch = {};
        GetTouch(i, touch);
        std::fprintf(log.file, "%d %d %d %.9g %.9g %.9g %.9g %d\n", log.frame, touch.fingerId, touch.phase, touch.position.x,
                     touch.position.y, touch.deltaPosition.x, touch.deltaPosition.y, touch.tapCount);
    }
}

// Everything between the runtime's set-up and clean-up, so the shell's objects
// are released before the memory manager goes.
int RunShell(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "VelmoPlayer: -frames and -runTime take a number of 0 or more, "
                             "-screenSize a size like 1024x768, -screenshotEvery a count of 1 or more, "
                             "-screenshotScale a factor from 1 to 16, -screenshotFrames frame numbers "
                             "like 1,20,60, -captureFramerate and -jobWorkers a whole number from 0 to 1000\n");
        return 2;
    }
    // Both take effect when the engine starts: the job system is made then,
    // and the first scene resets the time manager.
    if (options.jobWorkers >= 0)
        SetForcedProcessorCount(options.jobWorkers + 1);
    SetFirstLevelCaptureFramerate(options.captureFramerate);
    UIScreen::MainScreen().SetBounds(CGRect{0, 0, float(options.screenWidth), float(options.screenHeight)});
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
    std::unique_ptr<FrameDriver> driver;
    if (options.window)
    {
        std::string error;
        driver = CreateWindowFrameDriver(driverOptions, "Velmo", error);
        if (!driver)
            std::printf("VelmoPlayer: no window (%s), running headless\n", error.c_str());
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
        SetPresentObserver(&OnPresent, &screenshots);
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
        WriteLastFrame(screenshots);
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
    // What the platform knows before the application starts.
    VelmoSetVersionFlags(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    NotificationTablesInit(UIDevice::CurrentDevice().FeatureLevelVersion().c_str());
    std::printf("\n");

    VelmoInitRuntime(argc, const_cast<const char**>(argv));
    VelmoDeferRuntimeCleanup();
    std::fprintf(stderr, "-> registered mono modules %p\n", static_cast<const void*>(&kRegisteredModules));
    VelmoSetDefaultFeatureFlags();
    std::signal(SIGPIPE, SIG_IGN);

    const int status = RunShell(argc, argv);
    RuntimeCleanup();
    return status;
}
