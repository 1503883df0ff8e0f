// Program entry of the player: runtime set-up, engine start without and with
// graphics, the first scene, frames until a quit (or the optional limits
// below), shutdown. Headless: a frame clock stands in for the display link.
//
//   VelmoPlayer [-dataFolder <folder>] [-frames <count>] [-runTime <seconds>]
//
// Without -dataFolder the data folder is "Data" beside the executable.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
void FailStartup(const char* message)
{
    std::printf("   %s\n", message);
    std::fflush(stdout);
    std::exit(1);
}

std::filesystem::path DefaultBundlePath(const char* argv0)
{
    std::error_code error;
    std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        executable = std::filesystem::absolute(argv0, error);
    return executable.parent_path();
}

// The display link's frame interval in 60 Hz ticks: the target frame rate
// taken as 30 when 0 or less and as at most 60.
double FramePeriodSeconds()
{
    int rate = GetTargetFrameRate();
    if (rate <= 0)
        rate = 30;
    if (rate > 60)
        rate = 60;
    const int interval = 60 / rate;
    return interval / 60.0;
}

// Everything between the runtime's set-up and clean-up; its locals (paths,
// command-line texts) are freed before the memory manager goes.
int RunPlayer(int argc, char** argv)
{
    SetupCommandLine(argc, const_cast<const char**>(argv));
    std::signal(SIGPIPE, SIG_IGN);

    std::filesystem::path dataFolder;
    const core_string dataFolderArgument = GetFirstCommandLineValue("dataFolder");
    if (!dataFolderArgument.empty())
        dataFolder = std::filesystem::absolute(dataFolderArgument.c_str());
    else
        dataFolder = DefaultBundlePath(argv[0]) / "Data";
    dataFolder = dataFolder.lexically_normal();
    if (!dataFolder.has_filename())
        dataFolder = dataFolder.parent_path();
    const std::filesystem::path bundlePath = dataFolder.parent_path();

    // Both limits are optional; without them the player runs until a quit.
    const core_string framesArgument = GetFirstCommandLineValue("frames");
    const core_string runTimeArgument = GetFirstCommandLineValue("runTime");
    const int frameLimit = framesArgument.empty() ? -1 : StringToInt(framesArgument.c_str());
    const double timeLimit = runTimeArgument.empty() ? -1.0 : double(StringToFloat(runTimeArgument.c_str()));
    if ((!framesArgument.empty() && frameLimit < 0) || (!runTimeArgument.empty() && !(timeLimit >= 0.0)))
    {
        std::fprintf(stderr, "VelmoPlayer: -frames and -runTime take a number of 0 or more\n");
        return 2;
    }

    if (!PlayerInitEngineNoGraphics(dataFolder.c_str(), bundlePath.c_str()))
        FailStartup("engine intialization failed");
    if (!PlayerInitEngineGraphics())
        FailStartup("gfx intialization failed");
    PlayerLoadFirstScene();

    const double start = GetTimeSinceStartup();
    double nextFrame = start;
    int frames = 0;
    for (;;)
    {
        if (frameLimit >= 0 && frames >= frameLimit)
            break;
        if (timeLimit >= 0.0 && GetTimeSinceStartup() - start >= timeLimit)
            break;
        PlayerLoop(false, true, nullptr);
        ++frames;
        if (IsQuitRequested())
            break;
        nextFrame += FramePeriodSeconds();
        const double wait = nextFrame - GetTimeSinceStartup();
        if (wait > 0.0)
            Thread::Sleep(wait);
        else
            nextFrame = GetTimeSinceStartup();
    }
    const double elapsed = GetTimeSinceStartup() - start;
    std::printf("VelmoPlayer: %d frames in %.2f s\n", frames, elapsed);
    std::fflush(stdout);

    PlayerCleanup(true);
    return 0;
}
}

int main(int argc, char** argv)
{
    RuntimeInitialize();
    const int status = RunPlayer(argc, argv);
    RuntimeCleanup();
    return status;
}
