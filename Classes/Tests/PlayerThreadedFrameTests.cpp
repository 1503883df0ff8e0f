// The player with the threaded device (-threadedGfxDevice): the device
// client records every call and the graphics worker thread runs it on the
// OpenGL ES device; the frame it presents is the one of the direct device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Classes/Tests/PNGTestReader.h"

namespace
{
struct PlayerRun
{
    int status = -1;
    std::string log;
    PNGFile frame;
    bool hasFrame = false;
};

PlayerRun RunPlayer(const char* name, const char* extraArguments)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = std::string("PlayerThreadedFrame-") + name + "-" + std::to_string(getpid());
    const std::string shot = (folder / (stem + ".png")).string();
    const std::string log = (folder / (stem + ".log")).string();
    // One rasteriser thread: llvmpipe is deterministic for a fixed count; a
    // fixed frame time makes the hair's ticks fall the same in both runs, and
    // one seed its dots' sizes; the realtime GI solves to completion each frame.
    const std::string command = std::string("LP_NUM_THREADS=1 '") + VELMO_PLAYER_PATH + "' -dataFolder '" +
                                VELMO_SAMPLE_DATA_PATH + "' -frames 3 -captureFramerate 30 -randomSeed 7 -synchronousGI -screenSize 320x240 -screenshot '" +
                                shot + "' " + extraArguments + " > '" + log + "' 2>&1";
    PlayerRun run;
    run.status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    run.hasFrame = ReadPNG(shot, run.frame);
    std::filesystem::remove(shot);
    std::filesystem::remove(log);
    return run;
}

TEST(PlayerThreadedFrame, WorkerThreadDrawsTheSameFrameAsTheDirectDevice)
{
    const PlayerRun direct = RunPlayer("direct", "");
    const PlayerRun threaded = RunPlayer("threaded", "-threadedGfxDevice");
    ASSERT_EQ(direct.status, 0) << direct.log;
    ASSERT_EQ(threaded.status, 0) << threaded.log;
    EXPECT_EQ(direct.log.find("creating device client"), std::string::npos);
    EXPECT_NE(threaded.log.find("GfxDevice: creating device client; threaded=1"), std::string::npos) << threaded.log;
    EXPECT_EQ(threaded.log.find("OpenGLES error"), std::string::npos) << threaded.log;
    EXPECT_EQ(threaded.log.find("Gfx command not handled"), std::string::npos) << threaded.log;
    ASSERT_TRUE(direct.hasFrame) << direct.log;
    ASSERT_TRUE(threaded.hasFrame) << threaded.log;
    ASSERT_EQ(threaded.frame.width, direct.frame.width);
    ASSERT_EQ(threaded.frame.height, direct.frame.height);
    ASSERT_EQ(threaded.frame.rows.size(), direct.frame.rows.size());
    size_t differing = 0;
    for (size_t i = 0; i < direct.frame.rows.size(); ++i)
        differing += direct.frame.rows[i] != threaded.frame.rows[i];
    EXPECT_EQ(differing, 0u) << "bytes differ between the direct and the threaded frame";
    // Not a blank frame that would match trivially: the sprite is there.
    const uint8_t* middle = direct.frame.At(160, 130);
    const uint8_t* corner = direct.frame.At(300, 220);
    EXPECT_NE(std::abs(int(middle[0]) - int(corner[0])) + std::abs(int(middle[1]) - int(corner[1])), 0);
}
}
