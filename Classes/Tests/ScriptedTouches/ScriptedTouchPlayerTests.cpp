// The player with a scene behaviour reading Input.touches, replaying a touch
// script: the touches reach the script through the shell's game view, the
// touch table and the script API, frame by frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Classes/Tests/PlayerProcessOutput.h"
#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{

std::vector<std::string> ScriptTouchLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.rfind("script touch: ", 0) == 0)
            lines.push_back(line.substr(14));
        start = end + 1;
    }
    return lines;
}

// A data folder whose one scene holds a game object with the behaviour.
void WriteProbeData(const std::filesystem::path& dataFolder, const char* behaviour)
{
    RuntimeInitialize();
    core_string error;
    dynamic_array<PlayerDataGameObject> roots(1);
    roots[0].name = behaviour;
    roots[0].scripts.push_back({behaviour, "VelmoSample", "ScriptedTouchSample.dll", {}});
    PlayerDataOptions options;
    options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
    options.scriptAssemblies.push_back(SCRIPTED_TOUCH_SAMPLE_ASSEMBLY);
    EXPECT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    RuntimeCleanup();
}

struct ClockFrame
{
    double time = 0;
    double delta = 0;
    bool touchBegan = false;
};

// The probe's "frame clock: time <t> delta <d> touches <phase>..." lines.
std::vector<ClockFrame> ClockFrames(const std::string& output)
{
    std::vector<ClockFrame> frames;
    size_t at = 0;
    while ((at = output.find("frame clock: time ", at)) != std::string::npos)
    {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ClockFrame frame;
        char* next = nullptr;
        frame.time = std::strtod(line.c_str() + 18, &next);
        const size_t delta = line.find(" delta ");
        const size_t touches = line.find(" touches");
        if (delta != std::string::npos && touches != std::string::npos)
        {
            frame.delta = std::strtod(line.c_str() + delta + 7, nullptr);
            frame.touchBegan = line.find(" 0", touches + 8) != std::string::npos;
            frames.push_back(frame);
        }
        at += 18;
    }
    return frames;
}

// The first frame of the touch log holding a touch in that phase; 0 when none.
int FirstLoggedFrame(const std::filesystem::path& log, int phase)
{
    std::ifstream in(log);
    int frame = 0, finger = 0, logged = 0;
    std::string rest;
    while (in >> frame >> finger >> logged && std::getline(in, rest))
        if (logged == phase)
            return frame;
    return 0;
}
}

TEST(ScriptedTouchPlayer, ATouchScriptReachesTheScenesScriptFrameByFrame)
{
    RuntimeInitialize();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ScriptedTouchPlayer." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path dataFolder = folder / "Data";
    {
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(1);
        roots[0].name = "Touch reporter";
        roots[0].scripts.push_back({"TouchReporter", "VelmoSample", "ScriptedTouchSample.dll", {}});
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
        options.scriptAssemblies.push_back(SCRIPTED_TOUCH_SAMPLE_ASSEMBLY);
        ASSERT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    }
    RuntimeCleanup();
    const std::filesystem::path script = folder / "touches.txt";
    {
        std::ofstream out(script);
        // Down in one frame, still for some, a move, still again, then up.
        out << "0 0 began 512 384\n0.2 0 moved 532 384\n0.4 0 ended 532 384\n";
    }
    const PlayerRun run = RunPlayerCommand(std::string(VELMO_PLAYER_PATH) + " -dataFolder " + dataFolder.string() +
                                           " -frames 40 -touchScript " + script.string() + " 2>&1");
    std::filesystem::remove_all(folder);
    const std::string& output = run.output;
    EXPECT_EQ(run.exitStatus, 0) << output;

    // What the script read, frame by frame, with runs of equal frames merged
    // (how many frames a run lasts follows the frame clock).
    std::vector<std::string> runs;
    for (const std::string& line : ScriptTouchLines(output))
    {
        const size_t finger = line.find("finger ");
        ASSERT_NE(finger, std::string::npos) << line;
        if (runs.empty() || runs.back() != line.substr(finger))
            runs.push_back(line.substr(finger));
    }
    const std::vector<std::string> expected = {
        "finger 0 phase 0 at 512,384 moved 0,0 mouse True",
        "finger 0 phase 2 at 512,384 moved 0,0 mouse True",
        "finger 0 phase 1 at 532,384 moved 20,0 mouse True",
        "finger 0 phase 2 at 532,384 moved 0,0 mouse True",
        "finger 0 phase 3 at 532,384 moved 0,0 mouse False",
    };
    EXPECT_EQ(runs, expected) << output;
}

// A capture frame rate is the frame clock's rate: each frame steps game time
// by 1/rate, a touch timed at 1 s reaches the scripts when game time is about
// 1 s, and the touch log numbers its frame 1 x rate + 1 (frames of the display
// link from 1, as -frames counts them).
TEST(ScriptedTouchPlayer, TheCaptureFramerateTimesFramesAndTouches)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ScriptedClockPlayer." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    WriteProbeData(folder / "Data", "FrameClockReporter");
    const std::filesystem::path script = folder / "touches.txt";
    {
        std::ofstream out(script);
        out << "1.0 0 began 512 384\n1.5 0 ended 512 384\n";
    }
    for (const int rate : {30, 60})
    {
        SCOPED_TRACE("-captureFramerate " + std::to_string(rate));
        const std::filesystem::path log = folder / ("touches-" + std::to_string(rate) + ".txt");
        const PlayerRun run = RunPlayerCommand(std::string(VELMO_PLAYER_PATH) + " -dataFolder " + (folder / "Data").string() +
                                               " -frames " + std::to_string(2 * rate) + " -captureFramerate " +
                                               std::to_string(rate) + " -touchScript " + script.string() +
                                               " -touchLog " + log.string() + " 2>&1");
        const std::string& output = run.output;
        EXPECT_EQ(run.exitStatus, 0) << output;
        const std::vector<ClockFrame> frames = ClockFrames(output);
        ASSERT_GT(frames.size(), size_t(rate)) << output;
        for (size_t i = 1; i < frames.size(); ++i)
            ASSERT_NEAR(frames[i].delta, 1.0 / rate, 1e-4) << "frame " << i << " of the script's\n" << output;
        const auto began = std::find_if(frames.begin(), frames.end(), [](const ClockFrame& f) { return f.touchBegan; });
        ASSERT_NE(began, frames.end()) << output;
        EXPECT_NEAR(began->time, 1.0, 4.0 / rate) << "the touch at 1 s reached the script at game time " << began->time;
        EXPECT_EQ(FirstLoggedFrame(log, 0), rate + 1);
        EXPECT_EQ(FirstLoggedFrame(log, 3), rate * 3 / 2 + 1);
    }
    std::filesystem::remove_all(folder);
}
