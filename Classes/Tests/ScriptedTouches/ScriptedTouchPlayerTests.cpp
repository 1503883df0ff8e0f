// The player with a scene behaviour reading Input.touches, replaying a touch
// script: the touches reach the script through the shell's game view, the
// touch table and the script API, frame by frame.
#include <cstdio>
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
    const std::string output = RunPlayerCommand(std::string(VELMO_PLAYER_PATH) + " -dataFolder " + dataFolder.string() +
                                         " -frames 40 -touchScript " + script.string() + " 2>&1");
    std::filesystem::remove_all(folder);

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
